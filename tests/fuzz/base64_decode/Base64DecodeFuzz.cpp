// Decodes arbitrary bytes as base64 text.
#include <cstdint>
#include <cstdlib>

#include "core/support/Base64.h"

// Aborts when the decoded length is negative or above three quarters of the input: 8 characters
// may give at most 6 bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned char* out = nullptr;
    const int length = mica::base64Decode(data, static_cast<unsigned int>(size), &out);
    if (length < 0 || static_cast<size_t>(length) > size * 3 / 4)
        std::abort();
    // Nothing was decoded if out is still null, which free accepts.
    std::free(out);
    return 0;
}
