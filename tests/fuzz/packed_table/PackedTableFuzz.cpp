// Indexes arbitrary bytes as an inflated packed table and touches every indexed entry, so that
// any entry reaching past the table shows up under the sanitizers.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/files/PackedBundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes: reads past it are caught.
    std::vector<unsigned char> table(data, data + size);
    mica::PackedTable index;
    mica::readPackedFilePtrs(table.data(), static_cast<ssize_t>(table.size()), index);
    volatile unsigned sum = 0;
    for (const auto& entry : index) {
        const size_t length = mica::packedEntrySize(table.data(), entry.second);
        const unsigned char* bytes = mica::packedEntryData(table.data(), entry.second);
        if (entry.second + 4 + length + 1 > table.size())
            __builtin_trap();
        for (size_t i = 0; i < length; ++i)
            sum = sum + bytes[i];
    }
    return 0;
}
