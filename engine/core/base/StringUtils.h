#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "core/base/StringFormat.h"

namespace mica {
namespace StringUtils {

/// A number's text as a default-formatted output stream writes it (whole floats without a fraction).
template <typename T>
std::string toString(T value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

/**
 * @brief Strict UTF-8 to UTF-16 conversion.
 *
 * Empty input gives an empty output and true. A malformed, overlong or truncated sequence, an
 * encoded surrogate or a code point above U+10FFFF fails and leaves the output unchanged. The result
 * ends at its first zero code unit.
 */
bool UTF8ToUTF16(const std::string& utf8, std::u16string& outUtf16);

/**
 * @brief Strict UTF-16 to UTF-8 conversion.
 *
 * A leading 0xFFFE marks byte-swapped input, which is swapped first; a leading byte-order mark is
 * skipped. An unpaired surrogate fails: the output is cleared and the result is false.
 */
bool UTF16ToUTF8(const std::u16string& utf16, std::string& outUtf8);

/// Appends the UTF-8 encoding of one code point (at most U+10FFFF; the caller checks).
void appendUTF8(std::string& out, char32_t cp);

/// Number of code points of the text up to its first zero byte; 0 when any sequence is ill-formed.
long getCharacterCountInUTF8String(const std::string& utf8);

bool isUnicodeSpace(char16_t ch);
bool isCJKUnicode(char16_t ch);

/// Removes the trailing run of white space (as isUnicodeSpace) in place.
void trimUTF16Vector(std::vector<char16_t>& str);

/// Index of the last element that differs from `ch`; -1 when there is none.
int getIndexOfLastNotChar16(const std::vector<char16_t>& str, char16_t ch);

} // namespace StringUtils
} // namespace mica
