#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace mica {

class Value;

using ValueVector = std::vector<Value>;
using ValueMap = std::unordered_map<std::string, Value>;
using ValueMapIntKey = std::unordered_map<int, Value>;

/// Empty containers that functions return when they have nothing.
extern const ValueVector ValueVectorNull;
extern const ValueMap ValueMapNull;
extern const ValueMapIntKey ValueMapIntKeyNull;

/**
 * @brief The engine's variant: the element of property lists, configuration and script data.
 *
 * A value owns its string or container and releases it when it is cleared, reassigned to another
 * kind or destroyed; copies are deep. Conversions between kinds never fail: a kind that does not
 * convert gives zero, false or the empty string.
 */
class Value {
public:
    enum class Type {
        NONE = 0,
        BYTE,
        INTEGER,
        FLOAT,
        DOUBLE,
        BOOLEAN,
        STRING,
        VECTOR,
        MAP,
        INT_KEY_MAP,
    };

    /// The value of kind none that functions return when they have nothing.
    static const Value Null;

    Value() = default;
    explicit Value(unsigned char v);
    explicit Value(int v);
    explicit Value(float v);
    explicit Value(double v);
    explicit Value(bool v);
    /// A null pointer gives the empty string.
    explicit Value(const char* v);
    explicit Value(const std::string& v);
    explicit Value(const ValueVector& v);
    explicit Value(const ValueMap& v);
    explicit Value(ValueMap&& v);
    explicit Value(const ValueMapIntKey& v);
    Value(const Value& other);
    Value(Value&& other) noexcept;
    ~Value();

    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    Value& operator=(unsigned char v);
    Value& operator=(int v);
    Value& operator=(float v);
    Value& operator=(bool v);
    Value& operator=(const ValueVector& v);
    Value& operator=(const ValueMap& v);

    Type getType() const { return m_type; }

    unsigned char asByte() const;
    int asInt() const;
    float asFloat() const;
    double asDouble() const;
    bool asBool() const;
    std::string asString() const;

    /**
     * @brief The held container. On a value of another kind the modifiable forms first turn the
     * value into an empty container of the asked kind; the read-only forms return the empty
     * constant and leave the value alone.
     */
    ValueVector& asValueVector();
    const ValueVector& asValueVector() const;
    ValueMap& asValueMap();
    const ValueMap& asValueMap() const;
    ValueMapIntKey& asIntKeyMap();
    const ValueMapIntKey& asIntKeyMap() const;

    /// A readable dump: a line feed, then the value with containers indented by tabs.
    std::string getDescription() const;

    /// Releases the payload; the value becomes kind none.
    void clear();

private:
    union Field {
        unsigned char byteVal;
        int intVal;
        float floatVal;
        double doubleVal;
        bool boolVal;
        std::string* strVal;
        ValueVector* vectorVal;
        ValueMap* mapVal;
        ValueMapIntKey* intKeyMapVal;
    };

    void swap(Value& other) noexcept;
    // Clears a value of another kind and sets the new kind with an empty payload.
    void reset(Type type);

    Field m_field{};
    Type m_type{Type::NONE};
};

} // namespace mica
