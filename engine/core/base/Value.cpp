/*
 * Implements a tagged union whose tag, m_type, decides which member of m_field is valid and
 * whether it points to heap data to delete. Constructors and reset set the two together, and clear
 * frees the payload and returns both to the empty state. Copy and move assignment build the new
 * content in a temporary and swap it in, so the old payload is freed last. The as… getters convert
 * by switching on the tag, and getDescription walks nested containers recursively.
 */
#include "core/base/Value.h"

#include <cmath>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "core/base/Utils.h"
#include "core/math/SafeFloat.h"

namespace mica {

// The read-only container getters return references to the shared empty containers below when the
// kind does not match, so a failed look-up allocates nothing.
const Value Value::Null;
const ValueVector ValueVectorNull;
const ValueMap ValueMapNull;
const ValueMapIntKey ValueMapIntKeyNull;

namespace {

// Decimal text as atoi reads it (blanks, a sign, digits), but a number out of range is clamped
// instead of being undefined.
int textToInt(const std::string& text)
{
    // strtol gives 0 when no digits are found and saturates at the limits of long. Where long is
    // wider than int, the checks below do the rest: "3000000000" gives INT_MAX.
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// The precision counts significant digits, not decimals. The default stream format drops trailing
// zeros and switches to an exponent for large numbers, so 1e10 at precision 7 reads "1e+10".
std::string numberText(double v, int precision)
{
    std::ostringstream out;
    out.precision(precision);
    out << v;
    return out.str();
}

void appendTabs(std::string& out, int depth)
{
    out.append(static_cast<std::size_t>(depth), '\t');
}

// Declared ahead because dumpMap and dump call each other.
void dump(const Value& v, int depth, std::string& out);

// Serves both map kinds, since a stream can write a string key or an int key. Entries come in the
// iteration order of an unordered_map, so the order of the lines must not be relied on.
template <typename Map>
void dumpMap(const Map& map, int depth, std::string& out)
{
    // A nested container follows its "key: " on the same line, so a line feed is needed before its
    // bracket. At depth 0 getDescription has already written one.
    if (depth >= 1)
        out += '\n';
    appendTabs(out, depth);
    out += "{\n";
    for (const auto& entry : map) {
        appendTabs(out, depth + 1);
        std::ostringstream key;
        key << entry.first;
        out += key.str();
        out += ": ";
        dump(entry.second, depth + 1, out);
    }
    appendTabs(out, depth);
    out += "}\n";
}

// Appends one value and always ends with a line feed, so the caller can start its next entry at
// once. The value is const, which selects the read-only getters; the modifiable ones could change
// its kind.
void dump(const Value& v, int depth, std::string& out)
{
    switch (v.getType()) {
    case Value::Type::VECTOR: {
        if (depth >= 1)
            out += '\n';
        appendTabs(out, depth);
        out += "[\n";
        int i = 0;
        for (const auto& element : v.asValueVector()) {
            appendTabs(out, depth + 1);
            out += std::to_string(i++);
            out += ": ";
            dump(element, depth + 1, out);
        }
        appendTabs(out, depth);
        out += "]\n";
        break;
    }
    case Value::Type::MAP:
        dumpMap(v.asValueMap(), depth, out);
        break;
    case Value::Type::INT_KEY_MAP:
        dumpMap(v.asIntKeyMap(), depth, out);
        break;
    default:
        out += v.asString();
        out += '\n';
        break;
    }
}

} // namespace

Value::Value(unsigned char v) : m_type(Type::BYTE)
{
    m_field.byteVal = v;
}

Value::Value(int v) : m_type(Type::INTEGER)
{
    m_field.intVal = v;
}

Value::Value(float v) : m_type(Type::FLOAT)
{
    m_field.floatVal = v;
}

Value::Value(double v) : m_type(Type::DOUBLE)
{
    m_field.doubleVal = v;
}

Value::Value(bool v) : m_type(Type::BOOLEAN)
{
    m_field.boolVal = v;
}

Value::Value(const char* v) : m_type(Type::STRING)
{
    m_field.strVal = new std::string(v ? v : "");
}

Value::Value(const std::string& v) : m_type(Type::STRING)
{
    m_field.strVal = new std::string(v);
}

Value::Value(const ValueVector& v) : m_type(Type::VECTOR)
{
    m_field.vectorVal = new ValueVector(v);
}

Value::Value(const ValueMap& v) : m_type(Type::MAP)
{
    m_field.mapVal = new ValueMap(v);
}

Value::Value(ValueMap&& v) : m_type(Type::MAP)
{
    // Takes over the entries of the source map instead of copying each value.
    m_field.mapVal = new ValueMap(std::move(v));
}

Value::Value(const ValueMapIntKey& v) : m_type(Type::INT_KEY_MAP)
{
    m_field.intKeyMapVal = new ValueMapIntKey(v);
}

// The tag is copied first, then the payload is duplicated by kind. Copying a container runs this
// constructor for each element, which makes the copy deep at every level.
Value::Value(const Value& other) : m_type(other.m_type)
{
    switch (other.m_type) {
    case Type::STRING:
        m_field.strVal = new std::string(*other.m_field.strVal);
        break;
    case Type::VECTOR:
        m_field.vectorVal = new ValueVector(*other.m_field.vectorVal);
        break;
    case Type::MAP:
        m_field.mapVal = new ValueMap(*other.m_field.mapVal);
        break;
    case Type::INT_KEY_MAP:
        m_field.intKeyMapVal = new ValueMapIntKey(*other.m_field.intKeyMapVal);
        break;
    default:
        // These kinds own nothing on the heap, so copying the whole union is enough.
        m_field = other.m_field;
        break;
    }
}

Value::Value(Value&& other) noexcept : m_field(other.m_field), m_type(other.m_type)
{
    // The source must give up its pointer and tag, or both destructors would delete the same
    // payload. Being noexcept also lets std::vector move values rather than copy them when it
    // grows.
    other.m_field = Field{};
    other.m_type = Type::NONE;
}

Value::~Value()
{
    clear();
}

Value& Value::operator=(const Value& other)
{
    // Copy first: the source may live inside this value's own container.
    if (this != &other) {
        // If the copy throws, this value is still unchanged. After the swap the temporary holds
        // the old payload and frees it on leaving the scope.
        Value copy(other);
        swap(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this != &other) {
        // Take the payload before clearing: the source may live inside this value's container.
        Value taken;
        taken.swap(other);
        swap(taken);
    }
    return *this;
}

Value& Value::operator=(unsigned char v)
{
    // Frees a string or container held before. When the kind is already right reset does nothing,
    // and only the field is overwritten; the other scalar assignments work the same way.
    reset(Type::BYTE);
    m_field.byteVal = v;
    return *this;
}

Value& Value::operator=(int v)
{
    reset(Type::INTEGER);
    m_field.intVal = v;
    return *this;
}

Value& Value::operator=(float v)
{
    reset(Type::FLOAT);
    m_field.floatVal = v;
    return *this;
}

Value& Value::operator=(bool v)
{
    reset(Type::BOOLEAN);
    m_field.boolVal = v;
    return *this;
}

Value& Value::operator=(const ValueVector& v)
{
    // The argument may be the very vector this value holds, or one nested in it, so it is copied
    // before the old payload is freed.
    Value copy(v);
    swap(copy);
    return *this;
}

Value& Value::operator=(const ValueMap& v)
{
    Value copy(v);
    swap(copy);
    return *this;
}

unsigned char Value::asByte() const
{
    switch (m_type) {
    case Type::BYTE:
        return m_field.byteVal;
    case Type::INTEGER:
        // Keeps the low eight bits: 300 gives 44 and -1 gives 255.
        return static_cast<unsigned char>(m_field.intVal);
    case Type::FLOAT:
        // Goes through int because converting a float outside the range of unsigned char directly
        // is undefined.
        return static_cast<unsigned char>(saturatedInt(m_field.floatVal));
    case Type::DOUBLE:
        return static_cast<unsigned char>(saturatedInt(m_field.doubleVal));
    case Type::BOOLEAN:
        return m_field.boolVal ? 1 : 0;
    case Type::STRING:
        return static_cast<unsigned char>(textToInt(*m_field.strVal));
    default:
        return 0;
    }
}

int Value::asInt() const
{
    switch (m_type) {
    case Type::BYTE:
        return m_field.byteVal;
    case Type::INTEGER:
        return m_field.intVal;
    case Type::FLOAT:
        return saturatedInt(m_field.floatVal);
    case Type::DOUBLE:
        return saturatedInt(m_field.doubleVal);
    case Type::BOOLEAN:
        return m_field.boolVal ? 1 : 0;
    case Type::STRING:
        return textToInt(*m_field.strVal);
    default:
        return 0;
    }
}

float Value::asFloat() const
{
    switch (m_type) {
    case Type::BYTE:
        return m_field.byteVal;
    case Type::INTEGER:
        return static_cast<float>(m_field.intVal);
    case Type::FLOAT:
        return m_field.floatVal;
    case Type::DOUBLE:
        return static_cast<float>(m_field.doubleVal);
    case Type::BOOLEAN:
        return m_field.boolVal ? 1.0f : 0.0f;
    case Type::STRING:
        return static_cast<float>(utils::atof(m_field.strVal->c_str()));
    default:
        return 0.0f;
    }
}

double Value::asDouble() const
{
    switch (m_type) {
    case Type::BYTE:
        return m_field.byteVal;
    case Type::INTEGER:
        return m_field.intVal;
    case Type::FLOAT:
        return m_field.floatVal;
    case Type::DOUBLE:
        return m_field.doubleVal;
    case Type::BOOLEAN:
        return m_field.boolVal ? 1.0 : 0.0;
    case Type::STRING:
        // utils::atof limits the decimals here too, so a string loses digits past the seventh even
        // when read as a double.
        return utils::atof(m_field.strVal->c_str());
    default:
        return 0.0;
    }
}

bool Value::asBool() const
{
    switch (m_type) {
    case Type::BYTE:
        return m_field.byteVal != 0;
    case Type::INTEGER:
        return m_field.intVal != 0;
    case Type::FLOAT:
        return m_field.floatVal != 0.0f;
    case Type::DOUBLE:
        return m_field.doubleVal != 0.0;
    case Type::BOOLEAN:
        return m_field.boolVal;
    case Type::STRING:
        // Just these two exact spellings are false; other text, such as "False" or "0.0", is true.
        return *m_field.strVal != "0" && *m_field.strVal != "false";
    default:
        return false;
    }
}

std::string Value::asString() const
{
    switch (m_type) {
    case Type::BYTE:
        // A byte becomes a single character, not its decimal digits: 65 gives "A".
        return std::string(1, static_cast<char>(m_field.byteVal));
    case Type::INTEGER:
        return std::to_string(m_field.intVal);
    case Type::FLOAT:
        // Few enough digits to hide binary rounding, so 0.1f reads "0.1". The text may therefore
        // not convert back to exactly the same number; the same holds for the 16 digits of a
        // double.
        return numberText(m_field.floatVal, 7);
    case Type::DOUBLE:
        return numberText(m_field.doubleVal, 16);
    case Type::BOOLEAN:
        return m_field.boolVal ? "true" : "false";
    case Type::STRING:
        return *m_field.strVal;
    default:
        return {};
    }
}

// Asking for the container through a non-const value of another kind discards what it held. The
// returned reference lasts until this value is cleared, assigned or destroyed. The other two
// modifiable getters follow the same rule.
ValueVector& Value::asValueVector()
{
    if (m_type != Type::VECTOR) {
        reset(Type::VECTOR);
    }
    return *m_field.vectorVal;
}

const ValueVector& Value::asValueVector() const
{
    return m_type == Type::VECTOR ? *m_field.vectorVal : ValueVectorNull;
}

ValueMap& Value::asValueMap()
{
    if (m_type != Type::MAP)
        reset(Type::MAP);
    return *m_field.mapVal;
}

const ValueMap& Value::asValueMap() const
{
    return m_type == Type::MAP ? *m_field.mapVal : ValueMapNull;
}

ValueMapIntKey& Value::asIntKeyMap()
{
    if (m_type != Type::INT_KEY_MAP)
        reset(Type::INT_KEY_MAP);
    return *m_field.intKeyMapVal;
}

const ValueMapIntKey& Value::asIntKeyMap() const
{
    return m_type == Type::INT_KEY_MAP ? *m_field.intKeyMapVal : ValueMapIntKeyNull;
}

std::string Value::getDescription() const
{
    std::string out = "\n";
    dump(*this, 0, out);
    return out;
}

void Value::clear()
{
    // The tag selects the matching delete. Deleting a container destroys its elements, and each of
    // them clears its own payload in turn.
    switch (m_type) {
    case Type::STRING:
        delete m_field.strVal;
        break;
    case Type::VECTOR:
        delete m_field.vectorVal;
        break;
    case Type::MAP:
        delete m_field.mapVal;
        break;
    case Type::INT_KEY_MAP:
        delete m_field.intKeyMapVal;
        break;
    default:
        break;
    }
    // Resetting the field and the tag makes a second clear, such as the one in the destructor, do
    // nothing.
    m_field = Field{};
    m_type = Type::NONE;
}

void Value::swap(Value& other) noexcept
{
    // Field and tag must change hands together, or a payload would be read and deleted as the
    // wrong kind. Just the union is exchanged, so pointers move and no container is copied.
    std::swap(m_field, other.m_field);
    std::swap(m_type, other.m_type);
}

void Value::reset(Type type)
{
    // An existing payload of the same kind is kept, not emptied.
    if (m_type == type)
        return;
    clear();
    m_type = type;
    // Kinds with a heap payload get an empty object at once, because the getters dereference the
    // pointer without checking it.
    switch (type) {
    case Type::STRING:
        m_field.strVal = new std::string();
        break;
    case Type::VECTOR:
        m_field.vectorVal = new ValueVector();
        break;
    case Type::MAP:
        m_field.mapVal = new ValueMap();
        break;
    case Type::INT_KEY_MAP:
        m_field.intKeyMapVal = new ValueMapIntKey();
        break;
    default:
        break;
    }
}

} // namespace mica
