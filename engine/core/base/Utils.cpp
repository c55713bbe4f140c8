/*
 * Small numeric, clock and text-parsing helpers that keep no state between calls. The text parsers
 * build on one another: splitWithForm cuts a braced pair into two pieces, PointFromString and
 * SizeFromString turn those pieces into floats through utils::atof, and RectFromString separates
 * its two inner pairs and gives each to splitWithForm. A failed parse yields a zero value, so a
 * caller cannot tell malformed text from a genuine zero.
 */
#include "core/base/Utils.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>
#include <string>
#include <utility>

namespace mica {

int mcNextPOT(int x)
{
    // Subtracting one first keeps an exact power of two: 64 becomes 63 and returns 64, while 65
    // becomes 64, fills to 127 and returns 128. For 0 the unsigned value wraps to all ones, and
    // the final addition wraps it back to 0.
    std::uint32_t v = static_cast<std::uint32_t>(x) - 1u;
    // Each step doubles the run of ones below the highest set bit, so five shifts fill all 32
    // bits.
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
    constexpr std::size_t kDecimals = 7;

    std::string buf(text, strnlen(text, kMaxRead));
    // Values kept in property lists were written with float precision; later digits are noise.
    // An exponent after them still counts.
    const std::size_t point = buf.find('.');
    if (point != std::string::npos) {
        std::size_t digitsEnd = point + 1;
        while (digitsEnd < buf.size() && buf[digitsEnd] >= '0' && buf[digitsEnd] <= '9')
            ++digitsEnd;
        // For "0.123456789" point is 1 and digitsEnd 11, so keep is 9 and the erase leaves
        // "0.1234567". With seven decimals or fewer, keep equals digitsEnd and nothing is removed.
        const std::size_t keep = std::min(digitsEnd, point + 1 + kDecimals);
        buf.erase(keep, digitsEnd - keep);
    }
    return std::atof(buf.c_str());
}

double gettime()
{
    // The wall clock can be set back, so the difference of two readings may be negative.
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0;
}

} // namespace utils

bool splitWithForm(const std::string& text, std::vector<std::string>& parts)
{
    parts.clear();
    if (text.empty())
        return false;

    // Both searches start at the front, so "}{1,2}" is rejected. Text outside the braces is
    // ignored.
    const std::size_t left = text.find('{');
    const std::size_t right = text.find('}');
    if (left == std::string::npos || right == std::string::npos || right < left)
        return false;
    const std::string content = text.substr(left + 1, right - left - 1);
    if (content.empty() || content.find('{') != std::string::npos)
        return false;

    std::vector<std::string> pieces;
    std::size_t start = 0;
    // A trailing comma produces an empty last piece, so "1," fails the check below just as "1,2,3"
    // does.
    for (;;) {
        const std::size_t comma = content.find(',', start);
        pieces.push_back(content.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (pieces.size() != 2 || pieces[0].empty() || pieces[1].empty())
        return false;
    parts = std::move(pieces);
    return true;
}

Vec2 PointFromString(const std::string& text)
{
    std::vector<std::string> parts;
    if (!splitWithForm(text, parts))
        return Vec2::ZERO;
    return Vec2(static_cast<float>(utils::atof(parts[0].c_str())), static_cast<float>(utils::atof(parts[1].c_str())));
}

Size SizeFromString(const std::string& text)
{
    std::vector<std::string> parts;
    if (!splitWithForm(text, parts))
        return Size::ZERO;
    return Size(static_cast<float>(utils::atof(parts[0].c_str())), static_cast<float>(utils::atof(parts[1].c_str())));
}

Rect RectFromString(const std::string& text)
{
    if (text.empty())
        return Rect::ZERO;

    const std::size_t left = text.find('{');
    if (left == std::string::npos)
        return Rect::ZERO;
    // Looks for the third "}", which closes the outer brace after those of the origin and the
    // size. In "{{1,2},{3,4}}" it is at index 12, which leaves "{1,2},{3,4}" as the content.
    std::size_t right = text.find('}');
    for (int i = 1; i < 3 && right != std::string::npos; ++i)
        right = text.find('}', right + 1);
    if (right == std::string::npos || right < left)
        return Rect::ZERO;

    const std::string content = text.substr(left + 1, right - left - 1);
    std::size_t pointEnd = content.find('}');
    if (pointEnd == std::string::npos)
        return Rect::ZERO;
    // Searching from the first inner "}" skips the comma inside the origin. In "{1,2},{3,4}" this
    // finds index 5, the comma between the pairs.
    pointEnd = content.find(',', pointEnd);
    if (pointEnd == std::string::npos)
        return Rect::ZERO;

    std::vector<std::string> origin;
    std::vector<std::string> size;
    if (!splitWithForm(content.substr(0, pointEnd), origin) || !splitWithForm(content.substr(pointEnd + 1), size))
        return Rect::ZERO;
    return Rect(static_cast<float>(utils::atof(origin[0].c_str())), static_cast<float>(utils::atof(origin[1].c_str())),
                static_cast<float>(utils::atof(size[0].c_str())), static_cast<float>(utils::atof(size[1].c_str())));
}

} // namespace mica
