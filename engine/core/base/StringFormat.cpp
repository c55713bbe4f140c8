/*
 * Formats printf-style text through a temporary heap buffer, giving an empty string when
 * allocation or formatting fails.
 */
#include "core/base/StringFormat.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

namespace mica {
namespace StringUtils {

std::string format(const char* format, ...)
{
    std::unique_ptr<char[]> buf(new (std::nothrow) char[kMaxFormatLength + 1]);
    if (!buf)
        return {};
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buf.get(), kMaxFormatLength + 1, format, args);
    va_end(args);
    if (n < 0)
        return {};
    // `vsnprintf` returns the untruncated length, so a result of 200000 is cut to 102399.
    std::size_t len = static_cast<std::size_t>(n) > kMaxFormatLength ? kMaxFormatLength : static_cast<std::size_t>(n);
    return std::string(buf.get(), len);
}

} // namespace StringUtils
} // namespace mica
