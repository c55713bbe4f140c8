/*
 * Reads typed values out of parsed RapidJSON trees and falls back to a default or a shared null
 * value when the data does not fit. Keyed lookups mostly go through `member` and indexed ones
 * through `element`; array-by-key getters chain the two, so a failed first step passes through as
 * a null pointer. RapidJSON asserts on accessors used with the wrong type, so the type is tested
 * before a value is read. The only mutable state is the singleton pointer, guarded by a mutex.
 */
#include "editor-support/studio/layout/DictionaryHelper.h"

#include <mutex>
#include <new>

namespace studio {

namespace {

// Guards the pointer itself, not the use of the object: a pointer obtained earlier dangles once
// `destroyInstance` has run.
std::mutex g_instanceMutex;
DictionaryHelper* g_instance = nullptr;

const rapidjson::Value& nullValue()
{
    // Static because getters return it by reference; it must outlive the call.
    static const rapidjson::Value value;
    return value;
}

/// The member when present (see the class comment), else null.
const rapidjson::Value* member(const rapidjson::Value& root, const char* key)
{
    if (key == nullptr || !root.IsObject())
        return nullptr;
    auto it = root.FindMember(key);
    if (it == root.MemberEnd() || it->value.IsNull())
        return nullptr;
    return &it->value;
}

const rapidjson::Value* element(const rapidjson::Value* array, int idx)
{
    // The null and type tests must precede `Size()`. With three elements, indexes 0 to 2 pass,
    // while 3 and -1 give null.
    if (array == nullptr || !array->IsArray() || idx < 0 || static_cast<rapidjson::SizeType>(idx) >= array->Size())
        return nullptr;
    return &(*array)[static_cast<rapidjson::SizeType>(idx)];
}

} // namespace

DictionaryHelper* DictionaryHelper::getInstance()
{
    // The armature loader thread may make the first call.
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // A failed allocation returns null, and the next call tries again.
    if (g_instance == nullptr)
        g_instance = new (std::nothrow) DictionaryHelper();
    return g_instance;
}

void DictionaryHelper::destroyInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    delete g_instance;
    // Resetting the pointer lets a later `getInstance` create a fresh object.
    g_instance = nullptr;
}

const rapidjson::Value& DictionaryHelper::getSubDictionary_json(const rapidjson::Value& root, const char* key)
{
    if (key == nullptr || !root.IsObject())
        return nullValue();
    auto it = root.FindMember(key);
    // An explicit null member is returned as itself, so callers see a null value either way.
    return it == root.MemberEnd() ? nullValue() : it->value;
}

const rapidjson::Value& DictionaryHelper::getSubDictionary_json(const rapidjson::Value& root, const char* key, int idx)
{
    const rapidjson::Value* found = element(member(root, key), idx);
    return found ? *found : nullValue();
}

const rapidjson::Value& DictionaryHelper::getSubDictionary_json(const rapidjson::Value& root, int idx)
{
    const rapidjson::Value* found = element(&root, idx);
    return found ? *found : nullValue();
}

int DictionaryHelper::getIntValue_json(const rapidjson::Value& root, const char* key, int def)
{
    const rapidjson::Value* value = member(root, key);
    // `IsInt` rejects 2.0 and 3000000000, so both give `def`.
    return value && value->IsInt() ? value->GetInt() : def;
}

float DictionaryHelper::getFloatValue_json(const rapidjson::Value& root, const char* key, float def)
{
    const rapidjson::Value* value = member(root, key);
    // Integers are accepted too; narrowing to float can round, as 16777217 becomes 16777216.
    return value && value->IsNumber() ? static_cast<float>(value->GetDouble()) : def;
}

bool DictionaryHelper::getBooleanValue_json(const rapidjson::Value& root, const char* key, bool def)
{
    const rapidjson::Value* value = member(root, key);
    // `def` covers only a missing or null member: with `def` true, a member holding 1 still gives
    // false.
    return value ? value->IsTrue() : def;
}

const char* DictionaryHelper::getStringValue_json(const rapidjson::Value& root, const char* key, const char* def)
{
    const rapidjson::Value* value = member(root, key);
    return value && value->IsString() ? value->GetString() : def;
}

int DictionaryHelper::getArrayCount_json(const rapidjson::Value& root, const char* key, int def)
{
    const rapidjson::Value* value = member(root, key);
    // An empty array gives 0, not `def`, so a `def` of -1 tells it from a missing one.
    return value && value->IsArray() ? static_cast<int>(value->Size()) : def;
}

const char* DictionaryHelper::getStringValueFromArray_json(const rapidjson::Value& root, const char* arrayKey, int idx,
                                                           const char* def)
{
    const rapidjson::Value* value = element(member(root, arrayKey), idx);
    return value && value->IsString() ? value->GetString() : def;
}

float DictionaryHelper::getFloatValueFromArray_json(const rapidjson::Value& root, const char* arrayKey, int idx,
                                                    float def)
{
    const rapidjson::Value* value = element(member(root, arrayKey), idx);
    return value && value->IsNumber() ? static_cast<float>(value->GetDouble()) : def;
}

const rapidjson::Value& DictionaryHelper::getDictionaryFromArray_json(const rapidjson::Value& root, const char* key,
                                                                     int idx)
{
    return getSubDictionary_json(root, key, idx);
}

bool DictionaryHelper::checkObjectExist_json(const rapidjson::Value& root) { return !root.IsNull(); }

bool DictionaryHelper::checkObjectExist_json(const rapidjson::Value& root, const char* key)
{
    return key != nullptr && root.IsObject() && root.HasMember(key);
}

bool DictionaryHelper::checkObjectExist_json(const rapidjson::Value& root, int index)
{
    // A null element within range counts as existing, since `element` checks only the bounds.
    return element(&root, index) != nullptr;
}

} // namespace studio
