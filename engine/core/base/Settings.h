#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mica {

/**
 * @brief Deployment settings that must not live in the source tree: keys, initialisation vectors,
 * SDK ids and secrets. Each caller passes the built-in default, so a missing setting behaves as
 * before.
 *
 * Read once, on first use, from a `key = value` file outside the sources and resources: the path
 * in the environment variable MICA_SETTINGS, else $XDG_CONFIG_HOME/mica/settings.conf, else
 * ~/.config/mica/settings.conf. An environment variable MICA_SETTING_<KEY> (key upper-cased, every
 * character other than a letter or digit turned into '_') overrides the file. Values are never
 * logged. Safe from any thread. Nothing is said when no file was named and the usual one is absent;
 * a named file that cannot be read is said in one line, and so is each key of the file that no
 * setting has.
 */
class Settings {
public:
    static Settings* getInstance();
    static void destroyInstance();

    std::string getString(const std::string& key, const std::string& defaultValue) const;
    int getInt(const std::string& key, int defaultValue) const;
    bool has(const std::string& key) const;

    /// Test seams: set or remove a value in memory (nothing is written back).
    void set(const std::string& key, const std::string& value);
    void unset(const std::string& key);

    /// Parses `key = value` lines ('#' starts a comment line) into the settings; used by the loader.
    void parse(const std::string& text);

    /// Whether the engine or the host reads a setting of this name.
    static bool isKnownKey(const std::string& key);
    /// Every setting's name, sorted.
    static std::vector<std::string> knownKeys();

    /// The environment variable that overrides a key.
    static std::string environmentName(const std::string& key);

private:
    Settings();
    bool lookup(const std::string& key, std::string& value) const;

    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_values;
};

} // namespace mica
