/*
 * Picks a URL apart just far enough to find its scheme and host. Both public functions start from
 * schemeLength, where 0 means no scheme; schemeAndHost then narrows the authority step by step.
 */
#include "platform/linux/UrlText.h"

#include <cctype>

namespace mica {
namespace {

std::size_t schemeLength(const std::string& url)
{
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0])))
        return 0;
    for (std::size_t i = 1; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (c == ':')
            return i;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return 0;
}

} // namespace

bool UrlText::hasScheme(const std::string& url)
{
    if (schemeLength(url) == 0)
        return false;
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::string UrlText::schemeAndHost(const std::string& url)
{
    const std::size_t n = schemeLength(url);
    if (n == 0)
        return "<invalid url>";
    std::string scheme = url.substr(0, n);
    for (auto& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (url.compare(n, 3, "://") != 0)
        return scheme + ":";
    const std::size_t start = n + 3;
    std::size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos)
        end = url.size();
    std::string authority = url.substr(start, end - start);
    // Must precede the port cut, or the colon in "user:pw@host" would end the host at "user".
    if (const auto at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    std::string host;
    // A bracketed IPv6 address has colons of its own, so it ends at the bracket: "[::1]:80" gives
    // "[::1]".
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        host = close == std::string::npos ? authority : authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    for (auto& c : host)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return scheme + "://" + host;
}

} // namespace mica
