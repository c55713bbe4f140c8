// Converts arbitrary bytes as UTF-8 to UTF-16 and back, and as UTF-16 to UTF-8.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/StringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string utf8(reinterpret_cast<const char*>(data), size);
    std::u16string utf16;
    const bool valid = mica::StringUtils::UTF8ToUTF16(utf8, utf16);
    const long count = mica::StringUtils::getCharacterCountInUTF8String(utf8);
    if (valid) {
        // A valid text converts back to itself up to its first zero byte.
        std::string back;
        if (!mica::StringUtils::UTF16ToUTF8(utf16, back) && !utf16.empty())
            std::abort();
        const std::string head = utf8.substr(0, std::strlen(utf8.c_str()));
        const bool startsWithMark = utf16.size() > 0 && (utf16[0] == 0xFEFF || utf16[0] == 0xFFFE);
        if (!startsWithMark && back != head)
            std::abort();
        if (!head.empty() && count == 0)
            std::abort();
    }

    std::u16string units(size / 2, u'\0');
    if (!units.empty())
        std::memcpy(&units[0], data, units.size() * 2);
    std::string converted;
    mica::StringUtils::UTF16ToUTF8(units, converted);
    return 0;
}
