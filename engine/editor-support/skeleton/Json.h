#pragma once

#include <cstdint>

/**
 * @file
 * @brief The skeleton runtime's small JSON parser: text into a tree of `Json` nodes, looked up by
 * key ignoring letter case. Numbers keep a float and a truncated integer.
 */

namespace mica {
namespace skeleton {

enum JsonType {
    Json_False = 0,
    Json_True = 1,
    Json_NULL = 2,
    Json_Number = 3,
    Json_String = 4,
    Json_Array = 5,
    Json_Object = 6,
};

struct Json {
    Json* next;
    Json* child;
    int32_t type;
    int32_t size;
    char* valueString;
    int32_t valueInt;
    float valueFloat;
    char* name;
};

/**
 * @brief Parses `text` (zero-terminated); null for a null text or malformed JSON, with
 * `*errorPosition` (when given) the place in `text` where parsing stopped, else null. Text after
 * the root value is ignored. Nesting deeper than the setting `skeleton.json_max_depth` (default
 * 512) is malformed.
 */
Json* Json_createWithError(const char* text, const char** errorPosition);
/// As `Json_createWithError`; the error position is kept for `Json_getError` on this thread.
Json* Json_create(const char* text);
/// Where the calling thread's last `Json_create` stopped with an error; null after a success.
const char* Json_getError();
/// Frees the node, its children and every following sibling.
void Json_dispose(Json* node);

Json* Json_getItem(Json* object, const char* name);
/// Null for a member that is not a string; `defaultValue` when there is no such member.
const char* Json_getString(Json* object, const char* name, const char* defaultValue);
float Json_getFloat(Json* object, const char* name, float defaultValue);
int32_t Json_getInt(Json* object, const char* name, int32_t defaultValue);

} // namespace skeleton
} // namespace mica
