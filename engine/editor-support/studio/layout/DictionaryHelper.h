#pragma once

#include <rapidjson/document.h>

namespace studio {

/**
 * @brief Typed getters with defaults over parsed JSON, shared by every editor JSON reader.
 *
 * A member is present when the value read from is not null and the member exists and is not
 * null; a missing or null member gives the default. A present member of another type than the
 * getter reads also gives the default, and an index outside the array gives the default (the
 * sub-dictionary getters: a null value), so no document can make a getter read past what it
 * holds. Stateless: safe from any thread.
 */
class DictionaryHelper {
public:
    static DictionaryHelper* getInstance();
    static void destroyInstance();

    const rapidjson::Value& getSubDictionary_json(const rapidjson::Value& root, const char* key);
    const rapidjson::Value& getSubDictionary_json(const rapidjson::Value& root, const char* key, int idx);
    const rapidjson::Value& getSubDictionary_json(const rapidjson::Value& root, int idx);

    int getIntValue_json(const rapidjson::Value& root, const char* key, int def = 0);
    float getFloatValue_json(const rapidjson::Value& root, const char* key, float def = 0.0f);
    /// True exactly for JSON true (a number 1 or the string "true" give false).
    bool getBooleanValue_json(const rapidjson::Value& root, const char* key, bool def = false);
    /// Points into the document; `def` may be null.
    const char* getStringValue_json(const rapidjson::Value& root, const char* key, const char* def = nullptr);
    int getArrayCount_json(const rapidjson::Value& root, const char* key, int def = 0);

    const char* getStringValueFromArray_json(const rapidjson::Value& root, const char* arrayKey, int idx,
                                             const char* def = nullptr);
    float getFloatValueFromArray_json(const rapidjson::Value& root, const char* arrayKey, int idx, float def = 0.0f);
    const rapidjson::Value& getDictionaryFromArray_json(const rapidjson::Value& root, const char* key, int idx);

    bool checkObjectExist_json(const rapidjson::Value& root);
    /// True also for a member whose value is null.
    bool checkObjectExist_json(const rapidjson::Value& root, const char* key);
    bool checkObjectExist_json(const rapidjson::Value& root, int index);

private:
    DictionaryHelper() = default;
};

} // namespace studio
