#include "core/base/Settings.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "core/base/Log.h"

namespace mica {
namespace {

Settings* g_instance = nullptr;
std::mutex g_instanceMutex;

std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

std::string settingsPath()
{
    if (const char* explicitPath = std::getenv("MICA_SETTINGS"))
        return explicitPath;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/mica/settings.conf";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/mica/settings.conf";
    return {};
}

/// Whether the missing file at `path` is yet to be said: once per path and process, so that a
/// Settings made again (after destroyInstance) does not repeat what the first one said.
bool firstWordOfMissing(const std::string& path)
{
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> lock(mutex);
    return said.insert(path).second;
}

} // namespace

Settings* Settings::getInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance)
        g_instance = new Settings();
    return g_instance;
}

void Settings::destroyInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    delete g_instance;
    g_instance = nullptr;
}

Settings::Settings()
{
    const std::string path = settingsPath();
    if (path.empty()) {
        if (firstWordOfMissing(path))
            log("Settings: no settings file (neither MICA_SETTINGS, XDG_CONFIG_HOME nor HOME is set): every setting "
                "keeps its default");
        return;
    }
    std::ifstream in(path);
    if (!in) {
        if (firstWordOfMissing(path))
            log("Settings: no settings file at %s: every setting keeps its default (or its MICA_SETTING_ variable)",
                path.c_str());
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    parse(text.str());
}

void Settings::parse(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        const auto eq = t.find('=');
        if (eq == std::string::npos || trim(t.substr(0, eq)).empty()) {
            // The line may hold a secret: report where, never what.
            log("Settings: line %d is not 'key = value', ignored", lineNumber);
            continue;
        }
        m_values[trim(t.substr(0, eq))] = trim(t.substr(eq + 1));
    }
}

namespace {

void writeEnvironmentName(const std::string& key, std::string& name)
{
    name = "MICA_SETTING_";
    for (unsigned char c : key)
        name += std::isalnum(c) ? static_cast<char>(std::toupper(c)) : '_';
}

} // namespace

std::string Settings::environmentName(const std::string& key)
{
    std::string name;
    writeEnvironmentName(key, name);
    return name;
}

bool Settings::lookup(const std::string& key, std::string& value) const
{
    // Some settings are read on every frame (a label's length cap): the name's buffer is kept.
    thread_local std::string name;
    writeEnvironmentName(key, name);
    if (const char* env = std::getenv(name.c_str())) {
        value = env;
        return true;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return false;
    value = it->second;
    return true;
}

std::string Settings::getString(const std::string& key, const std::string& defaultValue) const
{
    std::string value;
    return lookup(key, value) ? value : defaultValue;
}

int Settings::getInt(const std::string& key, int defaultValue) const
{
    std::string value;
    if (!lookup(key, value))
        return defaultValue;
    errno = 0;
    char* end = nullptr;
    long n = std::strtol(value.c_str(), &end, 0);
    if (errno != 0 || end == value.c_str() || *end != '\0' || n < INT_MIN || n > INT_MAX) {
        log("Settings: '%s' is not an integer, using the default", key.c_str());
        return defaultValue;
    }
    return static_cast<int>(n);
}

bool Settings::has(const std::string& key) const
{
    std::string value;
    return lookup(key, value);
}

void Settings::set(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values[key] = value;
}

void Settings::unset(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.erase(key);
}

} // namespace mica
