#pragma once

#include <string>

namespace mica {

/// Helpers for handling URLs that come from outside without exposing what they carry.
class UrlText {
public:
    /// "scheme://host" of an absolute URL (user info, port, path, query and fragment dropped), for
    /// log lines; "scheme:" for a URL without an authority; "<invalid url>" when it has no scheme.
    static std::string schemeAndHost(const std::string& url);

    /// True when the text starts with a scheme (a letter, then letters, digits, '+', '-' or '.',
    /// then ':') and holds no control characters.
    static bool hasScheme(const std::string& url);
};

} // namespace mica
