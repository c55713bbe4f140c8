#pragma once

#include <map>
#include <string>
#include <vector>

namespace mica {

class Ref;
class LuaValue;

using LuaValueDict = std::map<std::string, LuaValue>;
using LuaValueArray = std::vector<LuaValue>;

enum class LuaValueType : int {
    Int = 0,
    Float = 1,
    Boolean = 2,
    String = 3,
    Dict = 4,
    Array = 5,
    Object = 6,
};

/**
 * @brief A native value handed to a script as one Lua value: a number, a boolean, a text, a table
 * of further values, or an engine object.
 *
 * A value owns its text, dictionary and array (copies are deep) and holds one reference on its
 * object for as long as it exists.
 */
class LuaValue {
public:
    static LuaValue intValue(int value);
    static LuaValue floatValue(float value);
    static LuaValue booleanValue(bool value);
    /// A null text gives the empty text.
    static LuaValue stringValue(const char* value);
    static LuaValue stringValue(const std::string& value);
    static LuaValue dictValue(const LuaValueDict& dict);
    static LuaValue arrayValue(const LuaValueArray& array);
    /// Retains the object; objectTypename is the Lua type it is pushed as when its class is unbound.
    static LuaValue ccobjectValue(Ref* object, const char* objectTypename);

    LuaValue() = default;
    LuaValue(const LuaValue& rhs);
    LuaValue& operator=(const LuaValue& rhs);
    ~LuaValue();

    LuaValueType getType() const { return m_type; }
    const std::string& getObjectTypename() const { return m_objectTypename; }

    int intValue() const { return m_int; }
    float floatValue() const { return m_float; }
    bool booleanValue() const { return m_boolean; }
    const std::string& stringValue() const { return *m_string; }
    const LuaValueDict& dictValue() const { return *m_dict; }
    const LuaValueArray& arrayValue() const { return *m_array; }
    Ref* ccobjectValue() const { return m_object; }

private:
    void copy(const LuaValue& rhs);
    void clear();

    LuaValueType m_type{LuaValueType::Int};
    union {
        int m_int;
        float m_float;
        bool m_boolean;
        std::string* m_string;
        LuaValueDict* m_dict;
        LuaValueArray* m_array;
        Ref* m_object{nullptr};
    };
    std::string m_objectTypename;
};

} // namespace mica
