/*
 * Turns typed preference calls into reads and writes of the shared PreferenceStore. Booleans,
 * floats, doubles and strings go to the store's own typed calls, while integers travel through the
 * string getter and setter as text. The one-argument getters call the two-argument ones with
 * false, zero or an empty text. Setters only hand the value over; flush is what asks for it to be
 * on the disk at once.
 */
#include "core/files/UserDefault.h"

#include <cctype>
#include <climits>
#include <cstdio>

#include "core/base/ScriptEngineManager.h"
#include "core/base/StringFormat.h"
#include "core/files/PreferenceStore.h"
#include "core/files/detail/NumberText.h"

namespace mica {

std::string UserDefault::_filePath;

namespace {

UserDefault* s_sharedUserDefault = nullptr;

// atoi's reading without its undefined overflow: out-of-range values saturate.
int readInteger(const std::string& text)
{
    bool negative = false;
    std::size_t i = detail::skipBlanksAndSign(text, negative);
    long long value = 0;
    // Reading stops at the first other character, so 12abc gives 12.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping after each digit keeps the next multiplication far inside long long, however
        // long the text. The limit is one past INT_MAX so that -2147483648 still comes out exact;
        // 99999999999 ends at 2147483648 and is cut to INT_MAX below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    return static_cast<int>(value);
}

} // namespace

UserDefault* UserDefault::getInstance()
{
    if (!s_sharedUserDefault)
        s_sharedUserDefault = new UserDefault;
    return s_sharedUserDefault;
}

UserDefault::~UserDefault() { ScriptEngineManager::removeScriptObjectByAddress(this); }

void UserDefault::destroyInstance()
{
    // Deleting null does nothing, so a second call has no effect. The pointer is cleared so that
    // the next getInstance makes a new object instead of returning the deleted one.
    delete s_sharedUserDefault;
    s_sharedUserDefault = nullptr;
}

bool UserDefault::getBoolForKey(const char* key) { return getBoolForKey(key, false); }

bool UserDefault::getBoolForKey(const char* key, bool defaultValue)
{
    bool value = defaultValue;
    if (key)
        PreferenceStore::getInstance()->getBool(key, value);
    return value;
}

int UserDefault::getIntegerForKey(const char* key) { return getIntegerForKey(key, 0); }

int UserDefault::getIntegerForKey(const char* key, int defaultValue)
{
    const std::string text = getStringForKey(key, "");
    return text.empty() ? defaultValue : readInteger(text);
}

float UserDefault::getFloatForKey(const char* key) { return getFloatForKey(key, 0.0f); }

float UserDefault::getFloatForKey(const char* key, float defaultValue)
{
    double value = 0.0;
    if (key && PreferenceStore::getInstance()->getDouble(key, value))
        return PreferenceStore::toFloat(value);
    return defaultValue;
}

double UserDefault::getDoubleForKey(const char* key) { return getDoubleForKey(key, 0.0); }

double UserDefault::getDoubleForKey(const char* key, double defaultValue)
{
    double value = defaultValue;
    if (key)
        PreferenceStore::getInstance()->getDouble(key, value);
    return value;
}

std::string UserDefault::getStringForKey(const char* key) { return getStringForKey(key, ""); }

std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue)
{
    std::string value = defaultValue;
    if (key)
        PreferenceStore::getInstance()->getString(key, value);
    return value;
}

void UserDefault::setBoolForKey(const char* key, bool value)
{
    if (key)
        PreferenceStore::getInstance()->setBool(key, value);
}

void UserDefault::setIntegerForKey(const char* key, int value)
{
    // A null key is caught by setStringForKey. The text is plain decimal, so getStringForKey gives
    // 42 back as the text 42.
    setStringForKey(key, StringUtils::format("%d", value));
}

void UserDefault::setFloatForKey(const char* key, float value)
{
    if (key)
        PreferenceStore::getInstance()->setFloat(key, value);
}

void UserDefault::setDoubleForKey(const char* key, double value)
{
    if (key)
        PreferenceStore::getInstance()->setDouble(key, value);
}

void UserDefault::setStringForKey(const char* key, const std::string& value)
{
    if (key)
        PreferenceStore::getInstance()->setString(key, value);
}

void UserDefault::flush() { PreferenceStore::getInstance()->flush(); }

const std::string& UserDefault::getXMLFilePath() { return _filePath; }

bool UserDefault::isXMLFileExist()
{
    // Opening for reading is the test, so a file that exists but cannot be read counts as absent.
    FILE* file = _filePath.empty() ? nullptr : std::fopen(_filePath.c_str(), "r");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

} // namespace mica
