/*
 * Decodes hexadecimal text in pairs of digits, high half first, into a buffer that replaces the
 * caller's only on success.
 */
#include "core/base/Bytes.h"

#include <utility>

namespace mica {

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool hexToBytes(const std::string& text, std::string& bytes)
{
    // An even length also guarantees that text[i + 1] exists in the loop below.
    if (text.size() % 2 != 0)
        return false;
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        // For "4f" this is 4 << 4 | 15, or 79.
        out += static_cast<char>(high << 4 | low);
    }
    bytes = std::move(out);
    return true;
}

} // namespace mica
