// Reads arbitrary bytes as a bitmap-font descriptor (text or binary form) and walks what it read.
#include <cstdint>

#include "text/BMFontConfiguration.h"

// Parses the bytes into a new configuration, then compares the returned character set with the
// glyph hash table. An entry whose id is missing from the set traps, and so does a table with
// fewer entries than the set.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* configuration = new mica::BMFontConfiguration();
    if (const std::set<unsigned int>* characters = configuration->parseConfigData(data, size, "/fonts/fuzz.fnt")) {
        size_t seen = 0;
        mica::tFontDefHashElement* element = nullptr;
        mica::tFontDefHashElement* next = nullptr;
        mica::tFontDefHashElement* table = configuration->getFontDefDictionary();
        HASH_ITER(hh, table, element, next)
        {
            if (!characters->count(element->fontDef.charID))
                __builtin_trap();
            ++seen;
        }
        // More entries than characters pass: 3 entries for 2 distinct ids are accepted.
        if (seen < characters->size())
            __builtin_trap();
    }
    configuration->release();
    return 0;
}
