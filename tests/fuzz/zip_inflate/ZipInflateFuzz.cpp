// Inflates arbitrary bytes as zlib/gzip and as MCZ data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/support/ZipUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const long length = static_cast<long>(size);

    unsigned char* out = nullptr;
    const long inflated = mica::ZipUtils::inflateMemoryWithHint(data, length, &out, 64);
    if (inflated > 0 && out == nullptr)
        std::abort();
    std::free(out);

    mica::ZipUtils::isGZipBuffer(data, length);
    if (mica::ZipUtils::isMCZBuffer(data, length)) {
        // MCZp deciphers in place: work on a copy.
        std::vector<unsigned char> copy(data, data + size);
        unsigned char* mcz = nullptr;
        const int n = mica::ZipUtils::inflateMCZBuffer(copy.data(), length, &mcz);
        if (n < 0 && mcz != nullptr)
            std::abort();
        std::free(mcz);
    }
    return 0;
}
