// "packed.bin" as the engine reads it: MCZ data inflated, then indexed as a packed table, then
// every entry copied out as a read would.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/files/PackedBundle.h"
#include "core/support/ZipUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // inflateMCZBuffer deciphers "MCZp" data in place: work on a copy of exactly `size` bytes.
    std::vector<unsigned char> bytes(data, data + size);
    unsigned char* inflated = nullptr;
    const int length = mica::ZipUtils::inflateMCZBuffer(bytes.data(), static_cast<long>(bytes.size()), &inflated);
    if (length > 0 && inflated) {
        mica::PackedTable index;
        if (mica::readPackedFilePtrs(inflated, length, index)) {
            volatile unsigned sum = 0;
            for (const auto& entry : index) {
                const size_t entryLength = mica::packedEntrySize(inflated, entry.second);
                if (entry.second + 4 + entryLength + 1 > static_cast<size_t>(length))
                    __builtin_trap();
                const unsigned char* entryBytes = mica::packedEntryData(inflated, entry.second);
                for (size_t i = 0; i < entryLength; ++i)
                    sum = sum + entryBytes[i];
            }
        }
    }
    std::free(inflated);
    return 0;
}
