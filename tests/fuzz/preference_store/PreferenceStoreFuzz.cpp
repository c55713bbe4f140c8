// The preference file is read back at every start: any bytes must parse or be refused cleanly,
// and what parses must survive a write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "core/PreferenceStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, mica::PreferenceStore::Entry> entries;
    if (!mica::PreferenceStore::parse(text, entries))
        return 0;
    const std::string written = mica::PreferenceStore::serialize(entries);
    std::map<std::string, mica::PreferenceStore::Entry> again;
    if (!mica::PreferenceStore::parse(written, again) || again.size() != entries.size())
        std::abort();
    if (mica::PreferenceStore::serialize(again) != written)
        std::abort();
    return 0;
}
