// The preference file is read back at every start: any bytes must parse or be refused cleanly,
// and what parses (records this reader does not know included) must survive a write and a second
// read unchanged.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "core/files/PreferenceStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, mica::PreferenceStore::Entry> entries;
    mica::PreferenceStore::RawRecords unknown;
    if (!mica::PreferenceStore::parse(text, entries, &unknown))
        return 0;
    const std::string written = mica::PreferenceStore::serialize(entries, unknown);
    std::map<std::string, mica::PreferenceStore::Entry> again;
    mica::PreferenceStore::RawRecords unknownAgain;
    if (!mica::PreferenceStore::parse(written, again, &unknownAgain) || again.size() != entries.size() ||
        unknownAgain.size() != unknown.size())
        std::abort();
    if (mica::PreferenceStore::serialize(again, unknownAgain) != written)
        std::abort();
    return 0;
}
