#pragma once

#include <cctype>
#include <cstddef>
#include <string>

namespace mica::detail {

/// Where a number written in `text` starts: past leading white space and one optional sign.
/// `negative` tells whether that sign was '-'. Independent of the process locale.
inline std::size_t skipBlanksAndSign(const std::string& text, bool& negative)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    return i;
}

} // namespace mica::detail
