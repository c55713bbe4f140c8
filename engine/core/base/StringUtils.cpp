/*
 * Converts text between UTF-8 and UTF-16 and classifies or trims UTF-16 units. What reads UTF-8
 * goes through `decodeUTF8`, which takes one sequence at a time and returns 0 for a bad one, so
 * validity is decided in one place. The way back joins surrogate pairs and writes each code point
 * with `appendUTF8`. On ill-formed input `UTF8ToUTF16` leaves its output alone, while
 * `UTF16ToUTF8` empties it. The classifiers see a single unit, so they answer false for either
 * half of a surrogate pair.
 */
#include "core/base/StringUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace mica {
namespace StringUtils {

namespace {

bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

/**
 * Decodes one well-formed UTF-8 sequence (the Unicode standard's table of well-formed byte
 * sequences) at `s`; returns its length, or 0 when it is cut off or ill-formed.
 */
std::size_t decodeUTF8(const unsigned char* s, std::size_t available, char32_t& cp)
{
    // The first byte is read unconditionally: callers must have at least one byte left.
    const unsigned char lead = s[0];
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char secondMin = 0x80;
    unsigned char secondMax = 0xBF;
    // Leads 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which
    // take one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            secondMin = 0xA0; // overlong
        else if (lead == 0xED)
            secondMax = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0)
            secondMin = 0x90; // overlong
        else if (lead == 0xF4)
            secondMax = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    // Must come before the second byte is read, since the sequence may be cut off at the end of
    // the text.
    if (available < length)
        return 0;
    if (s[1] < secondMin || s[1] > secondMax)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(s[i]))
            return 0;
        // Each continuation byte adds six bits: for E4 BD A0, 0x4 becomes 0x13D and then 0x4F60.
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    return length;
}

bool isHighSurrogate(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool isLowSurrogate(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

// Encodes whatever it is given without checking, so callers must pass a valid code point. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void appendUTF8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool UTF8ToUTF16(const std::string& utf8, std::u16string& outUtf16)
{
    if (utf8.empty()) {
        outUtf16.clear();
        return true;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t length = utf8.size();
    // Checked first so that a bad text leaves the output as it was; written after into the
    // output's own storage, which a caller converting every frame keeps.
    for (std::size_t pos = 0; pos < length;) {
        char32_t cp = 0;
        const std::size_t n = decodeUTF8(s + pos, length - pos, cp);
        if (n == 0)
            return false;
        pos += n;
    }
    outUtf16.clear();
    // The first pass proved every sequence good, so the length is at least 1 here and the loop
    // always advances.
    for (std::size_t pos = 0; pos < length;) {
        char32_t cp = 0;
        pos += decodeUTF8(s + pos, length - pos, cp);
        // An encoded U+0000 ends the text, as it would in a zero-terminated buffer.
        if (cp == 0)
            break;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits give 0xD83D and whose low ten bits give
            // 0xDE00.
            cp -= 0x10000;
            outUtf16 += static_cast<char16_t>(0xD800 + (cp >> 10));
            outUtf16 += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            outUtf16 += static_cast<char16_t>(cp);
        }
    }
    return true;
}

bool UTF16ToUTF8(const std::u16string& utf16, std::string& outUtf8)
{
    if (utf16.empty()) {
        outUtf8.clear();
        return true;
    }
    std::u16string units = utf16;
    // 0xFFFE is a byte order mark read in the wrong byte order: all units are swapped, which turns
    // the mark into the 0xFEFF skipped below.
    if (units[0] == 0xFFFE) {
        for (auto& u : units)
            u = static_cast<char16_t>((u << 8) | (u >> 8));
    }
    std::size_t pos = units[0] == 0xFEFF ? 1 : 0;

    std::string result;
    // Three bytes per unit is the most needed: a surrogate pair takes four bytes for its two
    // units.
    result.reserve(units.size() * 3);
    for (; pos < units.size(); ++pos) {
        const char16_t u = units[pos];
        char32_t cp = u;
        if (isHighSurrogate(u)) {
            if (pos + 1 >= units.size() || !isLowSurrogate(units[pos + 1])) {
                outUtf8.clear();
                return false;
            }
            cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[pos + 1] - 0xDC00);
            ++pos;
        } else if (isLowSurrogate(u)) {
            outUtf8.clear();
            return false;
        }
        appendUTF8(result, cp);
    }
    outUtf8 = std::move(result);
    return true;
}

long getCharacterCountInUTF8String(const std::string& utf8)
{
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.c_str());
    // Counting stops at the first NUL, even when the string holds more after it.
    const std::size_t length = std::strlen(utf8.c_str());
    long count = 0;
    for (std::size_t pos = 0; pos < length; ++count) {
        char32_t cp = 0;
        const std::size_t n = decodeUTF8(s + pos, length - pos, cp);
        // Ill-formed text counts as 0, the same answer as for empty text.
        if (n == 0)
            return 0;
        pos += n;
    }
    return count;
}

bool isUnicodeSpace(char16_t ch)
{
    return (ch >= 0x0009 && ch <= 0x000D) || ch == 0x0020 || ch == 0x0085 || ch == 0x00A0 || ch == 0x1680 ||
           (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F || ch == 0x205F ||
           ch == 0x3000;
}

bool isCJKUnicode(char16_t ch)
{
    return (ch >= 0x4E00 && ch <= 0x9FBF) || (ch >= 0x2E80 && ch <= 0x2FDF) || (ch >= 0x2FF0 && ch <= 0x30FF) ||
           (ch >= 0x3100 && ch <= 0x31BF) || (ch >= 0x31C0 && ch <= 0x4DFF) || (ch >= 0xAC00 && ch <= 0xD7AF) ||
           (ch >= 0xF900 && ch <= 0xFAFF) || (ch >= 0xFE30 && ch <= 0xFE4F);
}

void trimUTF16Vector(std::vector<char16_t>& str)
{
    std::size_t end = str.size();
    // Only the end is trimmed; a text of nothing but spaces becomes empty.
    while (end > 0 && isUnicodeSpace(str[end - 1]))
        --end;
    str.erase(str.begin() + static_cast<std::ptrdiff_t>(end), str.end());
}

int getIndexOfLastNotChar16(const std::vector<char16_t>& str, char16_t ch)
{
    // The index is signed so that the loop can step below 0 and end; an empty text, or one made
    // only of `ch`, gives -1.
    for (int i = static_cast<int>(str.size()) - 1; i >= 0; --i) {
        if (str[static_cast<std::size_t>(i)] != ch)
            return i;
    }
    return -1;
}

} // namespace StringUtils
} // namespace mica
