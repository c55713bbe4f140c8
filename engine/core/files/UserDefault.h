#pragma once

#include <string>

namespace mica {

/**
 * @brief The engine's persistent preferences: small values under string keys that survive
 * restarts. Every value lives in the platform's preference store (`PreferenceStore`), so the
 * singleton holds no state and destroying it loses nothing.
 *
 * Integers are stored as their decimal text. A null key is ignored by the setters and makes the
 * getters answer their default; a key without a value always gives the default.
 */
class UserDefault {
public:
    static UserDefault* getInstance();
    static void destroyInstance();

    bool getBoolForKey(const char* key);
    bool getBoolForKey(const char* key, bool defaultValue);
    /// The stored text read as `atoi` does (0 when it has no digits); the default when the text
    /// is empty or absent.
    int getIntegerForKey(const char* key);
    int getIntegerForKey(const char* key, int defaultValue);
    float getFloatForKey(const char* key);
    float getFloatForKey(const char* key, float defaultValue);
    double getDoubleForKey(const char* key);
    double getDoubleForKey(const char* key, double defaultValue);
    std::string getStringForKey(const char* key);
    std::string getStringForKey(const char* key, const std::string& defaultValue);

    void setBoolForKey(const char* key, bool value);
    void setIntegerForKey(const char* key, int value);
    void setFloatForKey(const char* key, float value);
    void setDoubleForKey(const char* key, double value);
    void setStringForKey(const char* key, const std::string& value);

    /// Writes pending changes to the disk now: returns with them on the disk, the file and its
    /// folder synced, unless another copy of the game holds the folder's lock past a bounded wait
    /// (`PreferenceStore::flush`); then the store's writer writes them once it lets go.
    void flush();

    /// The XML file other platforms keep; this one has none, so the path is empty.
    static const std::string& getXMLFilePath();
    static bool isXMLFileExist();

    /// Disarms the object scripts were given: a script that kept it gets a Lua error, not a call
    /// into the deleted singleton.
    ~UserDefault();

private:
    UserDefault() = default;

    static std::string _filePath;
};

} // namespace mica
