/*
 * Substitutes text in place, scanning from left to right.
 */
#include "ReplaceAll.h"

std::string& replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // An empty pattern matches at every position, so the loop would never end.
    if (from.empty())
        return text;
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}
