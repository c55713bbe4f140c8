#include "core/base/Settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>

#include <unistd.h>

#include "core/base/Log.h"

namespace mica {
namespace {

Settings* g_instance = nullptr;

// Every key the engine and the host read (docs/limits.md lists them): a key of a settings file
// outside this list is a slip no setting would ever see. Sorted.
const char* const kKnownKeys[] = {
    "ads.app_id",
    "ads.app_secret",
    "app.version",
    "armature.max_bone_depth",
    "atlas.max_quads",
    "audio.max_decoded_bytes",
    "builder.max_bytes",
    "builder.max_node_depth",
    "builder.max_nodes",
    "console.address",
    "container.aes_iv",
    "container.rsa_private_key",
    "csloader.max_file_depth",
    "csloader.max_node_depth",
    "csloader.max_nodes",
    "device.idiom",
    "device.scale",
    "draw.max_segments",
    "editbox.max_text_length",
    "image.max_pixels",
    "image.max_side",
    "image.scramble_byte",
    "label.max_length",
    "label.max_outline_size",
    "malloc.mmap_threshold",
    "malloc.trim_threshold",
    "messaging.app_id",
    "network.ca_bundle",
    "network.max_download_bytes",
    "network.max_extracted_bytes",
    "network.max_redirects",
    "network.max_response_bytes",
    "network.max_websocket_message_bytes",
    "particles.max_particles",
    "physics.max_substeps",
    "rendertexture.max_pixels",
    "rendertexture.max_saves_per_frame",
    "repeat.max_times",
    "script.xxtea_key",
    "script.xxtea_sign",
    "share.page_url",
    "skeleton.json_max_depth",
    "skeleton.max_timeline_values",
    "skeleton.max_tracks",
    "tableview.max_rows",
    "text.max_bitmap_bytes",
    "tilemapatlas.max_cells",
    "tmx.max_layer_cells",
    "tmx.max_map_cells",
    "tmx.max_object_points",
    "userdefault.flush_wait_ms",
    "userdefault.max_file_bytes",
    "video.max_frame_pixels",
    "video.max_queued_bytes",
    "video.open_timeout_ms",
    "video.read_timeout_ms",
    "view.max_pixels",
    "view.max_side",
    "zip.entry_max_length",
    "zip.inflate_max_length",
    "zip.mcz_key",
    "zip.mcz_max_length",
};

std::mutex g_instanceMutex;

std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

/// The settings file's path; `named` tells whether MICA_SETTINGS asked for it.
std::string settingsPath(bool& named)
{
    named = false;
    if (const char* explicitPath = std::getenv("MICA_SETTINGS")) {
        named = true;
        return explicitPath;
    }
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/mica/settings.conf";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/mica/settings.conf";
    return {};
}

/// Reads the whole file: 0, or the errno of what failed.
int readFile(const std::string& path, std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return errno != 0 ? errno : EIO;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    const int error = std::ferror(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(file);
    return error;
}

/// Whether what is wrong with the file at `path` (or a variable) is yet to be said: once per path
/// and process, so that a Settings made again (after destroyInstance) does not repeat itself.
bool firstWordAbout(const std::string& path)
{
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> lock(mutex);
    return said.insert(path).second;
}

/// Says each MICA_SETTING_ variable that no known key maps to (a misspelt name would otherwise be
/// ignored without a word); its value may be a secret and is never said.
void sayUnknownVariables()
{
    static const std::string prefix = "MICA_SETTING_";
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        if (text.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string name(text.substr(0, text.find('=')));
        const bool known = std::any_of(std::begin(kKnownKeys), std::end(kKnownKeys),
                                       [&](const char* key) { return Settings::environmentName(key) == name; });
        // Keyed apart from the files' paths: no path holds a NUL.
        if (!known && firstWordAbout(std::string(1, '\0') + name))
            log("Settings: the variable %s names no setting: ignored", name.c_str());
    }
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
    // No file asked for and none at the usual place is the usual case: nothing to say.
    sayUnknownVariables();
    bool named = false;
    const std::string path = settingsPath(named);
    if (path.empty())
        return;
    std::string text;
    if (const int error = readFile(path, text)) {
        const bool absent = error == ENOENT || error == ENOTDIR;
        if ((named || !absent) && firstWordAbout(path))
            log("Settings: cannot read the settings file %s (%s): every setting keeps its default (or its "
                "MICA_SETTING_ variable)",
                path.c_str(), std::strerror(error));
        return;
    }
    parse(text);
    if (!firstWordAbout(path))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_values) {
        if (!isKnownKey(entry.first))
            log("Settings: %s names '%s', which is no setting: ignored", path.c_str(), entry.first.c_str());
    }
}

bool Settings::isKnownKey(const std::string& key)
{
    return std::binary_search(std::begin(kKnownKeys), std::end(kKnownKeys), key,
                              [](const auto& a, const auto& b) { return std::string_view(a) < std::string_view(b); });
}

std::vector<std::string> Settings::knownKeys()
{
    return {std::begin(kKnownKeys), std::end(kKnownKeys)};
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
