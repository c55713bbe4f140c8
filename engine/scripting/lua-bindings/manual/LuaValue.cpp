/*
 * Creates, copies and frees a tagged union in which m_type decides which member may be read. Each
 * factory sets the tag and its member on a local value and returns it. The copy constructor and
 * assignment go through copy(), assignment and the destructor through clear(). Because copy()
 * overwrites the union without freeing it, it may only run on a value that owns nothing.
 */
#include "scripting/lua-bindings/manual/LuaValue.h"

#include "core/base/Ref.h"

namespace mica {

LuaValue LuaValue::intValue(int value)
{
    LuaValue v;
    v.m_type = LuaValueType::Int;
    v.m_int = value;
    return v;
}

LuaValue LuaValue::floatValue(float value)
{
    LuaValue v;
    v.m_type = LuaValueType::Float;
    v.m_float = value;
    return v;
}

LuaValue LuaValue::booleanValue(bool value)
{
    LuaValue v;
    v.m_type = LuaValueType::Boolean;
    v.m_boolean = value;
    return v;
}

LuaValue LuaValue::stringValue(const char* value) { return stringValue(std::string(value ? value : "")); }

LuaValue LuaValue::stringValue(const std::string& value)
{
    LuaValue v;
    v.m_type = LuaValueType::String;
    v.m_string = new std::string(value);
    return v;
}

LuaValue LuaValue::dictValue(const LuaValueDict& dict)
{
    LuaValue v;
    v.m_type = LuaValueType::Dict;
    v.m_dict = new LuaValueDict(dict);
    return v;
}

LuaValue LuaValue::arrayValue(const LuaValueArray& array)
{
    LuaValue v;
    v.m_type = LuaValueType::Array;
    v.m_array = new LuaValueArray(array);
    return v;
}

LuaValue LuaValue::ccobjectValue(Ref* object, const char* objectTypename)
{
    LuaValue v;
    v.m_type = LuaValueType::Object;
    v.m_object = object;
    // This reference is given back by clear(), and copy() takes a further one for each copy.
    if (object)
        object->retain();
    v.m_objectTypename = objectTypename ? objectTypename : "";
    return v;
}

LuaValue::LuaValue(const LuaValue& rhs) { copy(rhs); }

LuaValue& LuaValue::operator=(const LuaValue& rhs)
{
    if (this != &rhs) {
        // Copy first: rhs may live inside what clear() frees.
        LuaValue tmp(rhs);
        // With v = v.arrayValue()[0], this deletes the array that holds rhs, so from here on only
        // tmp may be read.
        clear();
        copy(tmp);
    }
    return *this;
}

LuaValue::~LuaValue() { clear(); }

void LuaValue::copy(const LuaValue& rhs)
{
    m_type = rhs.m_type;
    switch (m_type) {
    case LuaValueType::Int: m_int = rhs.m_int; break;
    case LuaValueType::Float: m_float = rhs.m_float; break;
    case LuaValueType::Boolean: m_boolean = rhs.m_boolean; break;
    case LuaValueType::String: m_string = new std::string(*rhs.m_string); break;
    // Copying the map copies each nested value in turn; objects inside are not duplicated but
    // retained once more.
    case LuaValueType::Dict: m_dict = new LuaValueDict(*rhs.m_dict); break;
    case LuaValueType::Array: m_array = new LuaValueArray(*rhs.m_array); break;
    case LuaValueType::Object:
        m_object = rhs.m_object;
        if (m_object)
            m_object->retain();
        m_objectTypename = rhs.m_objectTypename;
        break;
    }
}

void LuaValue::clear()
{
    switch (m_type) {
    case LuaValueType::String: delete m_string; break;
    case LuaValueType::Dict: delete m_dict; break;
    case LuaValueType::Array: delete m_array; break;
    case LuaValueType::Object:
        if (m_object)
            m_object->release();
        m_objectTypename.clear();
        break;
    default: break;
    }
    // Returning to integer zero drops the freed pointer, so a second clear() frees nothing.
    m_type = LuaValueType::Int;
    m_int = 0;
}

} // namespace mica
