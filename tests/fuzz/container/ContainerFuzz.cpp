// Feeds arbitrary bytes to the container check, and checks that any plaintext survives a
// round trip through a container made with a key generated for this run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../../core/legacy/ContainerMaker.h"
#include "core/files/ResourceContainer.h"

namespace {

std::string readThrough(const std::string& bytes)
{
    ssize_t length = static_cast<ssize_t>(bytes.size());
    auto* buffer = static_cast<unsigned char*>(std::malloc(bytes.size() + 1));
    if (!bytes.empty())
        std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = 0;
    mica::tryDecrypt(&buffer, &length, true);
    std::string out(reinterpret_cast<char*>(buffer), static_cast<size_t>(length));
    std::free(buffer);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (mica::test::ContainerMaker::shared().install(), true);
    (void)installed;
    const std::string input(reinterpret_cast<const char*>(data), size);
    readThrough(input);
    if (size <= 4096) {
        const std::string container = mica::test::ContainerMaker::shared().make(input);
        if (readThrough(container) != input)
            __builtin_trap();
    }
    return 0;
}
