#include "core/base/Utils.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>

namespace mica {

int mcNextPOT(int x)
{
    std::uint32_t v = static_cast<std::uint32_t>(x) - 1u;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return static_cast<int>(v + 1u);
}

namespace utils {

double atof(const char* text)
{
    if (!text)
        return 0.0;

    constexpr std::size_t kMaxRead = 255;
    constexpr std::ptrdiff_t kMaxPointIndex = 248;
    constexpr int kDecimals = 7;

    char buf[kMaxRead + 1];
    std::strncpy(buf, text, kMaxRead);
    buf[kMaxRead] = '\0';

    // Values kept in property lists were written with float precision; later digits are noise.
    char* point = std::strchr(buf, '.');
    if (point && point - buf < kMaxPointIndex)
        point[kDecimals + 1] = '\0';
    return std::atof(buf);
}

double gettime()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0;
}

} // namespace utils
} // namespace mica
