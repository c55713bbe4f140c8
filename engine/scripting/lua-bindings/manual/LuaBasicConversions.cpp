/*
 * Converts values between the Lua stack and the engine's C++ types, in both directions. Readers
 * resolve the caller's stack index once, check the type, and report success as a bool, while
 * writers leave their result on top of the stack. Small records go through shared key-to-member
 * tables, so reading and writing one type use the same field names. Dynamic values take a
 * recursive route: ValueReader turns Lua tables into Value trees and pushValue turns them back,
 * each growing the Lua stack level by level. Helpers pop what they push, because the code around
 * them relies on fixed offsets such as -3 for the table being filled.
 */
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "core/base/Log.h"

namespace {

/// The absolute position of lo, or 0 when lo names no value on the stack. Negative indexes past
/// the bottom must never reach the Lua API: it would read below the function's frame.
int stackIndex(lua_State* L, int lo)
{
    // With three values on the stack, -1 gives 3 and -3 gives 1, while 4, 0 and -4 all give 0. The
    // result stays valid while a reader pushes temporaries, which a negative index would not.
    const int top = lua_gettop(L);
    if (lo > 0)
        return lo <= top ? lo : 0;
    // The registry and the pseudo-indexes below it are not stack slots, so they pass through
    // unchanged. This test has to come before the depth test, which would reject them as lying far
    // below the bottom.
    if (lo <= LUA_REGISTRYINDEX)
        return lo;
    if (lo == 0 || -lo > top)
        return 0;
    return top + lo + 1;
}

// Zero stands for both no such value and not a table, so table readers need a single test before
// they touch the Lua API.
int tableIndex(lua_State* L, int lo)
{
    const int index = stackIndex(L, lo);
    return index != 0 && lua_istable(L, index) ? index : 0;
}

// Casts of out-of-range doubles are undefined behaviour, so every narrowing saturates first.
int toInt32(double d)
{
    if (std::isnan(d))
        return 0;
    // Both bounds are exact as doubles, so only values that fit reach the cast, which truncates
    // toward zero: 2.9 gives 2, -2.9 gives -2 and 3e9 gives INT_MAX.
    if (d >= 2147483647.0)
        return INT_MAX;
    if (d <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(d);
}

long toInt64(double d)
{
    if (std::isnan(d))
        return 0;
    // A double cannot hold 9223372036854775807, so the literal rounds up to 2^63. Testing with >=
    // therefore catches 2^63 itself, which a signed 64-bit integer cannot represent, and the
    // largest double below it still goes through the cast.
    if (d >= 9223372036854775807.0)
        return LONG_MAX;
    if (d <= -9223372036854775808.0)
        return LONG_MIN;
    return static_cast<long>(d);
}

// Doubles beyond the float range become infinities instead of being cast. NaN fails both
// comparisons and passes through as NaN, unlike in the integer conversions, where it becomes 0.
float toFloat(double d)
{
    if (d > FLT_MAX)
        return INFINITY;
    if (d < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(d);
}

// Keeps the low eight bits, so bytes wrap rather than clamp: 256 gives 0, 300 gives 44 and -1
// gives 255. The step through unsigned makes the mask well defined for negative numbers.
uint8_t toByte(double d) { return static_cast<uint8_t>(static_cast<unsigned int>(toInt32(d)) & 0xFFu); }

/// The number in field key of the table at t: nil gives def, a non-number 0.
double numberField(lua_State* L, int t, const char* key, double def = 0.0)
{
    // lua_getfield honours an __index metamethod, so fields supplied by a metatable are found too.
    // The key must be pushed against an absolute t, since the push would shift a relative index.
    lua_getfield(L, t, key);
    const double value = lua_isnil(L, -1) ? def : lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

float floatField(lua_State* L, int t, const char* key) { return toFloat(numberField(L, t, key)); }

// Tells a missing field from one holding false or 0, which matters where a default may be replaced
// only by a field that is really there.
bool hasField(lua_State* L, int t, const char* key)
{
    lua_getfield(L, t, key);
    const bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return present;
}

/// The text of the string or number on top (converted on the stack slot only).
std::string topText(lua_State* L)
{
    // The explicit length keeps text with embedded zero bytes whole. Because a number is turned
    // into a string in its slot, callers must have a temporary on top, never a key that lua_next
    // still needs.
    std::size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    return text ? std::string(text, length) : std::string();
}

std::string textField(lua_State* L, int t, const char* key)
{
    lua_getfield(L, t, key);
    std::string text;
    // Only strings and numbers have text here; any other kind, nil and booleans included, gives an
    // empty string.
    const int kind = lua_type(L, -1);
    if (kind == LUA_TSTRING || kind == LUA_TNUMBER)
        text = topText(L);
    lua_pop(L, 1);
    return text;
}

// Expects the target table on top. After the key and value are pushed the table sits at -3, and
// lua_rawset removes both, so the table is on top again for the next field. Being raw, it bypasses
// any __newindex.
void setNumber(lua_State* L, const char* key, double value)
{
    lua_pushstring(L, key);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
}

void setBoolean(lua_State* L, const char* key, bool value)
{
    lua_pushstring(L, key);
    lua_pushboolean(L, value);
    lua_rawset(L, -3);
}

void setString(lua_State* L, const char* key, const std::string& value)
{
    lua_pushstring(L, key);
    lua_pushlstring(L, value.data(), value.size());
    lua_rawset(L, -3);
}

/// Reads a nested record in field key with reader; a missing field or a failed read leaves *out.
template <class T>
void readRecordField(lua_State* L, int t, const char* key, T* out, bool (*reader)(lua_State*, int, T*, const char*))
{
    lua_getfield(L, t, key);
    // The reader gets an absolute index and its result is ignored on purpose: a value of the wrong
    // type behaves like an absent one, and the default already in *out stands.
    if (!lua_isnil(L, -1))
        reader(L, lua_gettop(L), out, "");
    lua_pop(L, 1);
}

/// As readRecordField for a nested point, size or colour: a table there with none of the
/// record's fields raises an error naming the field and its form instead of leaving *out.
template <class T>
void readRecordField(lua_State* L, int t, const char* key, T* out, bool (*reader)(lua_State*, int, T*, const char*),
                     const char* form)
{
    lua_getfield(L, t, key);
    // The order of tests matters: the reader runs first, and only its failure on a table raises
    // the error. For a colour, {255, 0, 0} raises it, {} reads as black, and a string leaves *out
    // alone.
    if (!lua_isnil(L, -1) && !reader(L, lua_gettop(L), out, "") && lua_istable(L, -1))
        luaL_error(L, "field '%s' must be %s, got a table with none of those fields", key, form);
    lua_pop(L, 1);
}

// The writer must push exactly one value, since lua_rawset at -3 counts on the key and that value
// lying directly above the table.
template <class T>
void setRecord(lua_State* L, const char* key, const T& value, void (*writer)(lua_State*, const T&))
{
    lua_pushstring(L, key);
    writer(L, value);
    lua_rawset(L, -3);
}

/// One named number of a record: the records' readers and writers share one list of them.
template <class Record, class Member>
struct Field {
    const char* key;
    // A pointer to member, so one constexpr list can serve every instance of the record, for
    // assignment through out->*member as well as for reading.
    Member Record::*member;
};

// Picks the narrowing by the member's type at compile time: floats saturate to infinity and bytes
// wrap. Another member type stops the build, so a record with such members can use the writers but
// not readFields.
template <class Member>
Member fromNumber(double d)
{
    if constexpr (std::is_same_v<Member, float>) {
        return toFloat(d);
    } else {
        static_assert(std::is_same_v<Member, uint8_t>, "records hold floats or bytes");
        return toByte(d);
    }
}

bool isEmptyTable(lua_State* L, int t)
{
    // A nil key starts the traversal. On an empty table lua_next consumes that key and pushes
    // nothing, so the stack is already level; otherwise a key and a value have to be popped. The
    // traversal is raw and does not see fields supplied by a metatable.
    lua_pushnil(L);
    if (lua_next(L, t) == 0)
        return true;
    lua_pop(L, 2);
    return false;
}

/// True when the table at t has one of the keys, or nothing at all ({} reads as zeros).
bool hasAnyFieldOrIsEmpty(lua_State* L, int t, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        if (hasField(L, t, key))
            return true;
    return isEmptyTable(L, t);
}

/// Reads the fields of the table at lo; a missing field reads as 0. A table that holds something
/// but none of the fields (an array such as {10, 20}, or a size given for a point) fails: read as
/// zeros it would hide the slip. An empty table is zeros, as it always was.
template <class Record, class Member, std::size_t N>
[[nodiscard]] bool readFields(lua_State* L, int lo, Record* out, const Field<Record, Member> (&fields)[N],
                              bool needsOne = true)
{
    const int t = L && out ? tableIndex(L, lo) : 0;
    if (t == 0)
        return false;
    // Values are gathered before anything is stored, so a refused table leaves *out exactly as it
    // was.
    double values[N];
    bool any = false;
    for (std::size_t i = 0; i < N; ++i) {
        lua_getfield(L, t, fields[i].key);
        // Presence counts, not type: a field holding a non-numeric string makes the table
        // acceptable and itself reads as 0.
        any = any || !lua_isnil(L, -1);
        values[i] = lua_isnil(L, -1) ? 0.0 : lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    // With needsOne, {10, 20} read as a point has neither x nor y but is not empty, so it fails,
    // whereas {x = 10} gives (10, 0) and {} gives (0, 0). Without needsOne the same array reads as
    // zeros.
    if (!any && needsOne && !isEmptyTable(L, t))
        return false;
    for (std::size_t i = 0; i < N; ++i)
        out->*fields[i].member = fromNumber<Member>(values[i]);
    return true;
}

/// Sets the fields into the table on top.
template <class Record, class Member, std::size_t N>
void setFields(lua_State* L, const Record& value, const Field<Record, Member> (&fields)[N])
{
    // Adds to whatever table is on top instead of creating one, which lets two field lists fill
    // one flat table, as the rectangle writer does.
    for (const auto& field : fields)
        setNumber(L, field.key, static_cast<double>(value.*field.member));
}

template <class Record, class Member, std::size_t N>
void pushFields(lua_State* L, const Record& value, const Field<Record, Member> (&fields)[N])
{
    if (!L)
        return;
    lua_newtable(L);
    setFields(L, value, fields);
}

using mica::AffineTransform;
using mica::Color3B;
using mica::Color4B;
using mica::Color4F;
using mica::BlendFunc;
using mica::PhysicsMaterial;
using mica::Size;
using mica::Vec2;
using mica::Vec3;

constexpr Field<Vec2, float> kVec2Fields[] = {{"x", &Vec2::x}, {"y", &Vec2::y}};
constexpr Field<Vec3, float> kVec3Fields[] = {{"x", &Vec3::x}, {"y", &Vec3::y}, {"z", &Vec3::z}};
// Vec4 and Quaternion share the four keys, so a single variable template describes both.
template <class T>
constexpr Field<T, float> kXyzwFields[] = {{"x", &T::x}, {"y", &T::y}, {"z", &T::z}, {"w", &T::w}};
constexpr Field<Size, float> kSizeFields[] = {{"width", &Size::width}, {"height", &Size::height}};
constexpr Field<Color3B, uint8_t> kColor3BFields[] = {{"r", &Color3B::r}, {"g", &Color3B::g}, {"b", &Color3B::b}};
constexpr Field<Color4B, uint8_t> kColor4BFields[] = {
    {"r", &Color4B::r}, {"g", &Color4B::g}, {"b", &Color4B::b}, {"a", &Color4B::a}};
constexpr Field<Color4F, float> kColor4FFields[] = {
    {"r", &Color4F::r}, {"g", &Color4F::g}, {"b", &Color4F::b}, {"a", &Color4F::a}};
constexpr Field<AffineTransform, float> kAffineFields[] = {
    {"a", &AffineTransform::a}, {"b", &AffineTransform::b},   {"c", &AffineTransform::c},
    {"d", &AffineTransform::d}, {"tx", &AffineTransform::tx}, {"ty", &AffineTransform::ty}};
constexpr Field<PhysicsMaterial, float> kMaterialFields[] = {{"density", &PhysicsMaterial::density},
                                                              {"restitution", &PhysicsMaterial::restitution},
                                                              {"friction", &PhysicsMaterial::friction}};
// Used for writing only: its uint32_t members would trip the assertion in fromNumber if the list
// were given to readFields.
constexpr Field<BlendFunc, uint32_t> kBlendFuncFields[] = {{"src", &BlendFunc::src}, {"dst", &BlendFunc::dst}};

/// Reads the number at lo for the scalar readers.
bool scalarNumber(lua_State* L, int lo, double* out)
{
    const int index = stackIndex(L, lo);
    // lua_isnumber also accepts strings that convert to a number, so "12" passes for every scalar
    // reader built on this. Nil and booleans do not.
    if (index == 0 || !lua_isnumber(L, index))
        return false;
    *out = lua_tonumber(L, index);
    return true;
}

} // namespace

// --- scalars ---

bool luaval_to_number_checked(lua_State* L, int lo, double* outValue)
{
    double value = 0;
    if (!L || !outValue || !scalarNumber(L, lo, &value))
        return false;
    *outValue = value;
    return true;
}

// Saturates rather than fails on range: 1e12 gives INT_MAX and NaN gives 0, both with a true
// result. False means only a null pointer, a missing argument or a non-number.
bool luaval_to_int32_checked(lua_State* L, int lo, int* outValue)
{
    double value = 0;
    if (!L || !outValue || !scalarNumber(L, lo, &value))
        return false;
    *outValue = toInt32(value);
    return true;
}

bool luaval_to_uint32(lua_State* L, int lo, unsigned int* outValue, const char*)
{
    double value = 0;
    if (!L || !outValue || !scalarNumber(L, lo, &value))
        return false;
    // Negative numbers clamp to 0 here, so -1 gives 0. luaval_to_uint32_bits treats the same input
    // as a bit pattern.
    if (std::isnan(value) || value <= 0)
        *outValue = 0;
    else if (value >= 4294967295.0)
        *outValue = UINT_MAX;
    else
        *outValue = static_cast<unsigned int>(value);
    return true;
}

// For masks and packed values, where scripts may hold the same 32 bits as a signed or an unsigned
// number. Both -1 and 4294967295 give 0xFFFFFFFF, and -2147483648 gives 0x80000000.
bool luaval_to_uint32_bits(lua_State* L, int lo, uint32_t* outValue, const char*)
{
    double value = 0;
    if (!L || !outValue || !scalarNumber(L, lo, &value))
        return false;
    // Below the int32 range there is no 32-bit pattern to keep, so the result is 0. The test also
    // guards the signed cast further down.
    if (std::isnan(value) || value < -2147483648.0)
        *outValue = 0;
    else if (value >= 4294967295.0)
        *outValue = UINT32_MAX;
    else if (value < 0)
        *outValue = static_cast<uint32_t>(static_cast<int32_t>(value));
    else
        *outValue = static_cast<uint32_t>(value);
    return true;
}

bool luaval_to_long(lua_State* L, int lo, long* outValue, const char*)
{
    double value = 0;
    if (!L || !outValue || !scalarNumber(L, lo, &value))
        return false;
    *outValue = toInt64(value);
    return true;
}

bool luaval_to_ssize(lua_State* L, int lo, long* outValue, const char* funcName)
{
    return luaval_to_long(L, lo, outValue, funcName);
}

bool luaval_to_ulong(lua_State* L, int lo, unsigned long* outValue, const char*)
{
    double value = 0;
    if (!L || !outValue || !scalarNumber(L, lo, &value))
        return false;
    if (std::isnan(value) || value <= 0)
        *outValue = 0;
    else if (value >= 18446744073709551615.0)
        *outValue = ULONG_MAX;
    else
        *outValue = static_cast<unsigned long>(value);
    return true;
}

// Saturates to int first and then keeps the low sixteen bits: 70000 gives 4464, -1 gives 65535,
// and 3e9 also gives 65535 because INT_MAX ends in sixteen set bits.
bool luaval_to_ushort(lua_State* L, int lo, unsigned short* outValue, const char*)
{
    double value = 0;
    if (!L || !outValue || !scalarNumber(L, lo, &value))
        return false;
    *outValue = static_cast<unsigned short>(static_cast<unsigned int>(toInt32(value)) & 0xFFFFu);
    return true;
}

bool luaval_to_uint16(lua_State* L, int lo, uint16_t* outValue, const char* funcName)
{
    return luaval_to_ushort(L, lo, outValue, funcName);
}

bool luaval_to_boolean(lua_State* L, int lo, bool* outValue, const char*)
{
    if (!L || !outValue)
        return false;
    const int index = stackIndex(L, lo);
    // Stricter than Lua's own truth test: nil reads as false, but numbers, strings and tables are
    // refused, so 0 cannot slip through as true.
    if (index == 0 || !(lua_isnil(L, index) || lua_isboolean(L, index)))
        return false;
    *outValue = lua_toboolean(L, index) != 0;
    return true;
}

bool luaval_to_std_string(lua_State* L, int lo, std::string* outValue, const char*)
{
    if (!L || !outValue)
        return false;
    const int index = stackIndex(L, lo);
    if (index == 0)
        return false;
    switch (lua_type(L, index)) {
    case LUA_TNIL:
        // An explicit nil is accepted and empties the string, whereas an argument beyond the top
        // of the stack has already failed above.
        outValue->clear();
        return true;
    case LUA_TSTRING:
    case LUA_TNUMBER:
        // A copy: converting a number in place would change the caller's argument.
        lua_pushvalue(L, index);
        *outValue = topText(L);
        lua_pop(L, 1);
        return true;
    default:
        return false;
    }
}

// --- fixed records ---

bool luaval_to_vec2(lua_State* L, int lo, mica::Vec2* outValue, const char*)
{
    return readFields(L, lo, outValue, kVec2Fields);
}

// Passes false for needsOne, as the four-component readers do, so a table without any of the named
// fields reads as zeros. The point, size and colour readers reject such a table.
bool luaval_to_vec3(lua_State* L, int lo, mica::Vec3* outValue, const char*)
{
    return readFields(L, lo, outValue, kVec3Fields, false);
}

bool luaval_to_vec4(lua_State* L, int lo, mica::Vec4* outValue, const char*)
{
    return readFields(L, lo, outValue, kXyzwFields<mica::Vec4>, false);
}

bool luaval_to_quaternion(lua_State* L, int lo, mica::Quaternion* outValue, const char*)
{
    return readFields(L, lo, outValue, kXyzwFields<mica::Quaternion>, false);
}

bool luaval_to_size(lua_State* L, int lo, mica::Size* outValue, const char*)
{
    return readFields(L, lo, outValue, kSizeFields);
}

bool luaval_to_rect(lua_State* L, int lo, mica::Rect* outValue, const char*)
{
    // Any one of the four fields makes a rectangle: {width = 10, height = 5} starts at 0, 0.
    const int t = L && outValue ? tableIndex(L, lo) : 0;
    // The check comes before any write because floatField cannot report a missing field: {10, 20,
    // 30, 40} would otherwise read as an empty rectangle at the origin.
    if (t == 0 || !hasAnyFieldOrIsEmpty(L, t, {"x", "y", "width", "height"}))
        return false;
    outValue->origin = mica::Vec2(floatField(L, t, "x"), floatField(L, t, "y"));
    outValue->size = mica::Size(floatField(L, t, "width"), floatField(L, t, "height"));
    return true;
}

bool luaval_to_color3b(lua_State* L, int lo, mica::Color3B* outValue, const char*)
{
    return readFields(L, lo, outValue, kColor3BFields);
}

bool luaval_to_color4b(lua_State* L, int lo, mica::Color4B* outValue, const char*)
{
    return readFields(L, lo, outValue, kColor4BFields);
}

bool luaval_to_color4f(lua_State* L, int lo, mica::Color4F* outValue, const char*)
{
    return readFields(L, lo, outValue, kColor4FFields);
}

bool luaval_to_affinetransform(lua_State* L, int lo, mica::AffineTransform* outValue, const char*)
{
    const int t = L && outValue ? tableIndex(L, lo) : 0;
    if (t == 0)
        return false;
    // Unlike the other records every field is required.
    for (const auto& field : kAffineFields) {
        lua_getfield(L, t, field.key);
        // Only nil counts as missing; a present value that is not a number is stored as 0.
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        outValue->*field.member = toFloat(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return true;
}

bool luaval_to_mat4(lua_State* L, int lo, mica::Mat4* outValue, const char*)
{
    const int t = L && outValue ? tableIndex(L, lo) : 0;
    // The length must be exactly sixteen. Elements are copied straight into m in storage order,
    // the same order mat4_to_luaval writes, so a matrix survives a round trip without transposing.
    if (t == 0 || lua_objlen(L, t) != 16)
        return false;
    for (int i = 0; i < 16; ++i) {
        lua_pushinteger(L, i + 1);
        lua_gettable(L, t);
        outValue->m[i] = toFloat(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return true;
}

bool luaval_to_fontdefinition(lua_State* L, int lo, mica::FontDefinition* outValue, const char*)
{
    const int t = L && outValue ? tableIndex(L, lo) : 0;
    if (t == 0)
        return false;
    // These defaults are set before any field is read, because the nested readers leave their
    // target alone when a field is absent. The caller's object may be reused, so old flags and
    // colour must not carry over.
    outValue->shadow.shadowEnabled = false;
    outValue->stroke.strokeEnabled = false;
    outValue->fontFillColor = mica::Color3B(255, 255, 255);

    outValue->fontName = textField(L, t, "fontName");
    // An absent size gives 32, but a present non-number gives 0, since numberField applies its
    // default to nil only.
    outValue->fontSize = toInt32(numberField(L, t, "fontSize", 32));
    outValue->alignment = static_cast<mica::TextHAlignment>(toInt32(numberField(L, t, "fontAlignmentH")));
    outValue->vertAlignment = static_cast<mica::TextVAlignment>(toInt32(numberField(L, t, "fontAlignmentV")));
    readRecordField(L, t, "fontFillColor", &outValue->fontFillColor, luaval_to_color3b, "table {r, g, b}");
    readRecordField(L, t, "fontDimensions", &outValue->dimensions, luaval_to_size, "table {width, height}");

    // The presence of the key opens the whole block: the other shadow fields are read even when it
    // is false, and ignored when it is absent.
    if (hasField(L, t, "shadowEnabled")) {
        readRecordField(L, t, "shadowEnabled", &outValue->shadow.shadowEnabled, luaval_to_boolean);
        // Fills in the defaults first so the reads below can override them one by one:
        // {shadowEnabled = true, shadowBlur = 3} ends with offset 5 by 5, blur 3 and opacity 1.
        if (outValue->shadow.shadowEnabled) {
            outValue->shadow.shadowOffset = mica::Size(5, 5);
            outValue->shadow.shadowBlur = 1;
            outValue->shadow.shadowOpacity = 1;
        }
        readRecordField(L, t, "shadowOffset", &outValue->shadow.shadowOffset, luaval_to_size, "table {width, height}");
        if (hasField(L, t, "shadowBlur"))
            outValue->shadow.shadowBlur = floatField(L, t, "shadowBlur");
        if (hasField(L, t, "shadowOpacity"))
            outValue->shadow.shadowOpacity = floatField(L, t, "shadowOpacity");
    }

    if (hasField(L, t, "strokeEnabled")) {
        readRecordField(L, t, "strokeEnabled", &outValue->stroke.strokeEnabled, luaval_to_boolean);
        // Unlike the shadow fields, stroke colour and size are looked at only when the flag is
        // true. The defaults are blue and a size of 1, again set ahead of the overrides.
        if (outValue->stroke.strokeEnabled) {
            outValue->stroke.strokeSize = 1;
            outValue->stroke.strokeColor = mica::Color3B(0, 0, 255);
            readRecordField(L, t, "strokeColor", &outValue->stroke.strokeColor, luaval_to_color3b, "table {r, g, b}");
            if (hasField(L, t, "strokeSize"))
                outValue->stroke.strokeSize = floatField(L, t, "strokeSize");
        }
    }
    return true;
}

bool luaval_to_physics_material(lua_State* L, int lo, mica::PhysicsMaterial* outValue, const char*)
{
    // A material's fields are all optional tunings.
    return readFields(L, lo, outValue, kMaterialFields, false);
}

bool luaval_to_ttfconfig(lua_State* L, int lo, mica::_ttfConfig* outValue, const char*)
{
    const int t = L && outValue ? tableIndex(L, lo) : 0;
    if (t == 0)
        return false;
    // Differs from numberField in its fallback: anything that is not numeric, not just nil, gives
    // def. A glyphs field holding a table therefore reads as 1 rather than 0.
    auto intField = [&](const char* key, int def) {
        lua_getfield(L, t, key);
        const int value = lua_isnumber(L, -1) ? toInt32(lua_tonumber(L, -1)) : def;
        lua_pop(L, 1);
        return value;
    };
    outValue->fontFilePath = textField(L, t, "fontFilePath");
    outValue->fontSize = intField("fontSize", 0);
    outValue->glyphs = static_cast<mica::GlyphCollection>(intField("glyphs", 1));

    outValue->customGlyphs = "";
    lua_getfield(L, t, "customGlyphs");
    if (lua_type(L, -1) == LUA_TSTRING) {
        // The table the caller passed keeps the string alive for the call.
        outValue->customGlyphs = lua_tostring(L, -1);
    } else if (lua_type(L, -1) == LUA_TNUMBER) {
        // The text of a number exists only on this stack slot: anchor it so that the pointer
        // outlives the pop.
        lua_tostring(L, -1);
        // The conversion has already changed this slot to a string, so the copy put in the
        // registry is that same string object, and the pointer taken afterwards refers to the
        // anchored text.
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, "mica_ttfconfig_glyphs");
        outValue->customGlyphs = lua_tostring(L, -1);
    }
    lua_pop(L, 1);

    lua_getfield(L, t, "distanceFieldEnabled");
    // Only a real boolean true enables it; 1 or "true" reads as false.
    outValue->distanceFieldEnabled = lua_isboolean(L, -1) && lua_toboolean(L, -1);
    lua_pop(L, 1);
    outValue->outlineSize = intField("outlineSize", 0);
    return true;
}

// On success with points, the array comes from new[] and belongs to the caller, who must release
// it with delete[]. An empty table also returns true but leaves both outputs untouched, so callers
// need to initialise them.
bool luaval_to_array_of_vec2(lua_State* L, int lo, mica::Vec2** points, int* numPoints, const char*)
{
    const int t = L && points && numPoints ? tableIndex(L, lo) : 0;
    if (t == 0)
        return false;
    const std::size_t length = lua_objlen(L, t);
    if (length == 0)
        return true;
    // The count is handed back as an int, so a longer table is refused before the loop begins.
    if (length > static_cast<std::size_t>(INT_MAX))
        return false;
    // Collected before the array is made: a table's length can name far more entries than it
    // holds, and the first entry that is not a point ends the read.
    std::vector<mica::Vec2> read;
    for (std::size_t i = 1; i <= length; ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_gettable(L, t);
        mica::Vec2 point;
        // The element is on top, so -1 is resolved by the point reader before it pushes anything.
        // A missing entry is nil and ends the read, with nothing allocated yet.
        const bool ok = lua_istable(L, -1) && luaval_to_vec2(L, -1, &point, "");
        lua_pop(L, 1);
        if (!ok)
            return false;
        read.push_back(point);
    }
    // Allocated only after every element has been read, so none of the failure returns has an
    // array to free.
    auto* array = new mica::Vec2[read.size()];
    std::copy(read.begin(), read.end(), array);
    *points = array;
    *numPoints = static_cast<int>(read.size());
    return true;
}

namespace {

// Walks 1 to the table's length and hands each element to convert at the top of the stack; convert
// must leave the stack as it found it, because one pop follows. Results are appended, so entries
// already in *ret stay.
template <class Entry, class Convert>
bool readArray(lua_State* L, int lo, std::vector<Entry>* ret, Convert convert)
{
    const int t = L && ret ? tableIndex(L, lo) : 0;
    if (t == 0)
        return false;
    const std::size_t length = lua_objlen(L, t);
    for (std::size_t i = 1; i <= length; ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_gettable(L, t);
        convert(*ret);
        lua_pop(L, 1);
    }
    return true;
}

} // namespace

bool luaval_to_std_vector_string(lua_State* L, int lo, std::vector<std::string>* ret, const char*)
{
    return readArray(L, lo, ret, [L](std::vector<std::string>& out) {
        const int kind = lua_type(L, -1);
        if (kind == LUA_TSTRING || kind == LUA_TNUMBER)
            out.push_back(topText(L));
    });
}

bool luaval_to_std_vector_int(lua_State* L, int lo, std::vector<int>* ret, const char*)
{
    // Unconvertible entries are skipped without a gap, so positions can shift: {1, "a", 3} gives a
    // vector of 1 and 3.
    return readArray(L, lo, ret, [L](std::vector<int>& out) {
        if (lua_isnumber(L, -1))
            out.push_back(toInt32(lua_tonumber(L, -1)));
    });
}

bool luaval_to_std_vector_float(lua_State* L, int lo, std::vector<float>* ret, const char*)
{
    return readArray(L, lo, ret, [L](std::vector<float>& out) {
        if (lua_isnumber(L, -1))
            out.push_back(toFloat(lua_tonumber(L, -1)));
    });
}

// --- writers ---

void vec2_to_luaval(lua_State* L, const mica::Vec2& vec2) { pushFields(L, vec2, kVec2Fields); }

void vec3_to_luaval(lua_State* L, const mica::Vec3& vec3) { pushFields(L, vec3, kVec3Fields); }

void vec4_to_luaval(lua_State* L, const mica::Vec4& vec4) { pushFields(L, vec4, kXyzwFields<mica::Vec4>); }

void quaternion_to_luaval(lua_State* L, const mica::Quaternion& inValue)
{
    pushFields(L, inValue, kXyzwFields<mica::Quaternion>);
}

void size_to_luaval(lua_State* L, const mica::Size& sz) { pushFields(L, sz, kSizeFields); }

// Writes one flat table with x, y, width and height, the shape luaval_to_rect reads, rather than
// nested origin and size tables.
void rect_to_luaval(lua_State* L, const mica::Rect& rt)
{
    if (!L)
        return;
    lua_newtable(L);
    setFields(L, rt.origin, kVec2Fields);
    setFields(L, rt.size, kSizeFields);
}

void color3b_to_luaval(lua_State* L, const mica::Color3B& cc) { pushFields(L, cc, kColor3BFields); }

void color4b_to_luaval(lua_State* L, const mica::Color4B& cc) { pushFields(L, cc, kColor4BFields); }

void color4f_to_luaval(lua_State* L, const mica::Color4F& cc) { pushFields(L, cc, kColor4FFields); }

void affinetransform_to_luaval(lua_State* L, const mica::AffineTransform& inValue)
{
    pushFields(L, inValue, kAffineFields);
}

void blendfunc_to_luaval(lua_State* L, const mica::BlendFunc& func) { pushFields(L, func, kBlendFuncFields); }

void mat4_to_luaval(lua_State* L, const mica::Mat4& mat)
{
    if (!L)
        return;
    lua_createtable(L, 16, 0);
    for (int i = 0; i < 16; ++i) {
        lua_pushnumber(L, mat.m[i]);
        // Lua arrays count from 1, so m[0] lands at index 1 and m[15] at 16. lua_rawseti pops the
        // number, which brings the table back to the top.
        lua_rawseti(L, -2, i + 1);
    }
}

// Writes every field, the shadow and stroke ones included, even when their flags are false, using
// the keys luaval_to_fontdefinition reads.
void fontdefinition_to_luaval(lua_State* L, const mica::FontDefinition& inValue)
{
    if (!L)
        return;
    lua_newtable(L);
    setString(L, "fontName", inValue.fontName);
    setNumber(L, "fontSize", inValue.fontSize);
    setNumber(L, "fontAlignmentH", static_cast<int>(inValue.alignment));
    setNumber(L, "fontAlignmentV", static_cast<int>(inValue.vertAlignment));
    setRecord(L, "fontFillColor", inValue.fontFillColor, color3b_to_luaval);
    setRecord(L, "fontDimensions", inValue.dimensions, size_to_luaval);
    setBoolean(L, "shadowEnabled", inValue.shadow.shadowEnabled);
    setRecord(L, "shadowOffset", inValue.shadow.shadowOffset, size_to_luaval);
    setNumber(L, "shadowBlur", inValue.shadow.shadowBlur);
    setNumber(L, "shadowOpacity", inValue.shadow.shadowOpacity);
    setBoolean(L, "strokeEnabled", inValue.stroke.strokeEnabled);
    setRecord(L, "strokeColor", inValue.stroke.strokeColor, color3b_to_luaval);
    setNumber(L, "strokeSize", inValue.stroke.strokeSize);
}

namespace {

/// A program's attribute or uniform: its first field names what locates it.
void pushProgramInput(lua_State* L, const char* firstKey, double first, GLint size, GLenum type,
                      const std::string& name)
{
    if (!L)
        return;
    lua_newtable(L);
    setNumber(L, firstKey, first);
    setNumber(L, "size", size);
    setNumber(L, "type", type);
    setString(L, "name", name);
}

} // namespace

void uniform_to_luaval(lua_State* L, const mica::Uniform& uniform)
{
    pushProgramInput(L, "location", uniform.location, uniform.size, uniform.type, uniform.name);
}

void vertexattrib_to_luaval(lua_State* L, const mica::VertexAttrib& attrib)
{
    pushProgramInput(L, "index", attrib.index, attrib.size, attrib.type, attrib.name);
}

void ttfconfig_to_luaval(lua_State* L, const mica::_ttfConfig& config)
{
    if (!L)
        return;
    lua_newtable(L);
    setString(L, "fontFilePath", config.fontFilePath);
    setNumber(L, "fontSize", config.fontSize);
    setNumber(L, "glyphs", static_cast<int>(config.glyphs));
    // The pointer may be null, and building a std::string from null is undefined, so null is
    // written as an empty string.
    setString(L, "customGlyphs", config.customGlyphs ? config.customGlyphs : "");
    setBoolean(L, "distanceFieldEnabled", config.distanceFieldEnabled);
    setNumber(L, "outlineSize", config.outlineSize);
}

void physics_material_to_luaval(lua_State* L, const mica::PhysicsMaterial& material)
{
    pushFields(L, material, kMaterialFields);
}

void physics_raycastinfo_to_luaval(lua_State* L, const mica::PhysicsRayCastInfo& info)
{
    if (!L)
        return;
    lua_newtable(L);
    lua_pushstring(L, "shape");
    object_to_luaval<mica::PhysicsShape>(L, "mc.PhysicsShape", info.shape);
    lua_rawset(L, -3);
    // Pointers into info avoid copying the points, and they last as long as the loop needs them.
    // The key is "ended" because end is a reserved word in Lua, where info.end would not parse.
    const std::pair<const char*, const mica::Vec2*> points[] = {
        {"start", &info.start}, {"ended", &info.end}, {"contact", &info.contact}, {"normal", &info.normal}};
    for (const auto& [key, point] : points) {
        lua_pushstring(L, key);
        vec2_to_luaval(L, *point);
        lua_rawset(L, -3);
    }
    setNumber(L, "fraction", info.fraction);
}

void physics_contactdata_to_luaval(lua_State* L, const mica::PhysicsContactData* data)
{
    if (!L || !data)
        return;
    lua_newtable(L);
    lua_pushstring(L, "points");
    // The count is clamped to 0 through POINT_MAX, so the loop in vec2_array_to_luaval never runs
    // past that limit whatever the field holds.
    const int count = std::min(std::max(data->count, 0), static_cast<int>(mica::PhysicsContactData::POINT_MAX));
    vec2_array_to_luaval(L, data->points, count);
    lua_rawset(L, -3);
    lua_pushstring(L, "normal");
    vec2_to_luaval(L, data->normal);
    lua_rawset(L, -3);
    setNumber(L, "POINT_MAX", mica::PhysicsContactData::POINT_MAX);
}

void vec2_array_to_luaval(lua_State* L, const mica::Vec2* points, int count)
{
    if (!L)
        return;
    // A negative count is turned into a zero size hint, and null points skip the loop, so both
    // give an empty table and the caller still gets one value.
    lua_createtable(L, count > 0 ? count : 0, 0);
    for (int i = 0; points && i < count; ++i) {
        vec2_to_luaval(L, points[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

void mcvector_std_string_to_luaval(lua_State* L, const std::vector<std::string>& inValue)
{
    if (!L)
        return;
    lua_createtable(L, static_cast<int>(inValue.size()), 0);
    int index = 1;
    for (const std::string& text : inValue) {
        lua_pushlstring(L, text.data(), text.size());
        lua_rawseti(L, -2, index++);
    }
}

namespace {

// Elements are widened to lua_Number and stored from index 1; an empty vector gives an empty
// table, not nil.
template <class T>
void pushNumberArray(lua_State* L, const std::vector<T>& values)
{
    if (!L)
        return;
    lua_createtable(L, static_cast<int>(values.size()), 0);
    int index = 1;
    for (T value : values) {
        lua_pushnumber(L, static_cast<lua_Number>(value));
        lua_rawseti(L, -2, index++);
    }
}

} // namespace

void std_vector_int_to_luaval(lua_State* L, const std::vector<int>& inValue) { pushNumberArray(L, inValue); }

void std_vector_float_to_luaval(lua_State* L, const std::vector<float>& inValue) { pushNumberArray(L, inValue); }

// --- Value and its containers ---

namespace {

/// Lua's own limit on nested C calls; deeper tables are not data a game hands over.
constexpr int kMaxValueDepth = 200;

/// Converts Lua values into Values, remembering the tables being converted so that a table
/// containing itself ends instead of recursing without bound.
class ValueReader {
public:
    explicit ValueReader(lua_State* L) : m_L(L) {}

    /// Converts the value on top; false (out untouched) when it has no Value form.
    bool convertTop(mica::Value* out)
    {
        lua_State* L = m_L;
        switch (lua_type(L, -1)) {
        case LUA_TTABLE: {
            const int t = lua_gettop(L);
            // The value at index 1 decides the form of a table: anything but nil there makes it a
            // vector, and its named fields are then dropped. {5, name = "a"} becomes a vector of
            // one, while {} and {[2] = 5} become maps.
            lua_pushinteger(L, 1);
            lua_gettable(L, t);
            const bool isVector = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (isVector) {
                mica::ValueVector vector;
                // Fails only when the table cannot be entered, being nested too deeply or already
                // open further up. The enclosing table then skips this one entry and goes on.
                if (!readVector(t, &vector))
                    return false;
                *out = mica::Value(vector);
            } else {
                mica::ValueMap map;
                if (!readMap(t, &map))
                    return false;
                *out = mica::Value(std::move(map));
            }
            return true;
        }
        case LUA_TSTRING: {
            std::size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            *out = mica::Value(std::string(text, length));
            return true;
        }
        case LUA_TBOOLEAN:
            *out = mica::Value(lua_toboolean(L, -1) != 0);
            return true;
        case LUA_TNUMBER:
            *out = mica::Value(static_cast<double>(lua_tonumber(L, -1)));
            return true;
        default:
            return false;
        }
    }

    // Entries with no Value form, such as nil holes and functions, are left out and later ones
    // move up: {1, print, 3} gives two elements.
    bool readVector(int t, mica::ValueVector* out)
    {
        if (!enter(t))
            return false;
        const std::size_t length = lua_objlen(m_L, t);
        for (std::size_t i = 1; i <= length; ++i) {
            lua_pushinteger(m_L, static_cast<lua_Integer>(i));
            lua_gettable(m_L, t);
            mica::Value value;
            if (convertTop(&value))
                out->push_back(std::move(value));
            lua_pop(m_L, 1);
        }
        leave();
        return true;
    }

    // keyOf turns the key's text into the map's key type, which lets string-keyed and
    // integer-keyed maps share one traversal. The stack must hold just the key again before each
    // lua_next, so every path in the loop removes the value and any copy.
    template <class Map, class KeyOf>
    bool readMap(int t, Map* out, KeyOf keyOf)
    {
        if (!enter(t))
            return false;
        lua_pushnil(m_L);
        while (lua_next(m_L, t)) {
            const int kind = lua_type(m_L, -2);
            // Keys of other kinds, such as booleans and tables, are skipped. Number and string
            // keys with the same text, like 7 and "7", fall on one entry, and whichever lua_next
            // visits later wins.
            if (kind == LUA_TSTRING || kind == LUA_TNUMBER) {
                // A copy of the key: converting the key itself to text would break lua_next.
                lua_pushvalue(m_L, -2);
                const std::string key = topText(m_L);
                lua_pop(m_L, 1);
                mica::Value value;
                if (convertTop(&value))
                    (*out)[keyOf(key)] = std::move(value);
            }
            lua_pop(m_L, 1);
        }
        leave();
        return true;
    }

    bool readMap(int t, mica::ValueMap* out)
    {
        return readMap(t, out, [](const std::string& key) { return key; });
    }

private:
    // Admits a table by its identity. Every success must be matched by one leave(), and a refusal
    // adds nothing to the path, so the callers return at once without leaving.
    bool enter(int t)
    {
        const void* table = lua_topointer(m_L, t);
        // Four slots cover one level at its fullest: in a map, the key and value plus one
        // temporary. Reserving them per level keeps deep nesting from running past the Lua stack.
        if (static_cast<int>(m_path.size()) >= kMaxValueDepth || !lua_checkstack(m_L, 4))
            return false;
        // Only tables still open are compared, so a table that contains itself is refused, while
        // one referenced twice side by side is converted both times.
        for (const void* open : m_path) {
            if (open == table)
                return false;
        }
        m_path.push_back(table);
        return true;
    }

    void leave() { m_path.pop_back(); }

    lua_State* m_L;
    std::vector<const void*> m_path;
};

int tableArgument(lua_State* L, int lo, const void* ret) { return L && ret ? tableIndex(L, lo) : 0; }

} // namespace

bool luaval_to_mcvalue(lua_State* L, int lo, mica::Value* ret, const char*)
{
    if (!L || !ret)
        return false;
    // Nothing at that index counts as success and leaves *ret alone, so an omitted argument keeps
    // the caller's default. A value without a Value form is likewise not reported as a failure.
    const int index = stackIndex(L, lo);
    if (index == 0)
        return true;
    lua_pushvalue(L, index);
    ValueReader(L).convertTop(ret);
    lua_pop(L, 1);
    return true;
}

bool luaval_to_mcvaluevector(lua_State* L, int lo, mica::ValueVector* ret, const char*)
{
    const int t = tableArgument(L, lo, ret);
    if (t == 0)
        return false;
    // Appends to *ret without clearing it. The result is true for any table, and elements that
    // could not be converted are just absent.
    ValueReader(L).readVector(t, ret);
    return true;
}

bool luaval_to_mcvaluemap(lua_State* L, int lo, mica::ValueMap* ret, const char*)
{
    const int t = tableArgument(L, lo, ret);
    if (t == 0)
        return false;
    ValueReader(L).readMap(t, ret);
    return true;
}

bool luaval_to_mcvaluemapintkey(lua_State* L, int lo, mica::ValueMapIntKey* ret, const char*)
{
    const int t = tableArgument(L, lo, ret);
    if (t == 0)
        return false;
    // atoi reads the leading digits only, so the key "12" gives 12, 1.5 gives 1 and a key with no
    // number gives 0. Keys that end up equal overwrite each other.
    ValueReader(L).readMap(t, ret, [](const std::string& key) { return std::atoi(key.c_str()); });
    return true;
}

bool luavals_variadic_to_mcvaluevector(lua_State* L, int argc, mica::ValueVector* ret)
{
    if (!L || !ret || argc <= 0)
        return false;
    const int top = lua_gettop(L);
    // Slot 1 is skipped and argc counts the values after it, so argc 2 reads slots 2 and 3. The
    // test against top stops early when fewer were passed.
    for (int i = 2; i <= argc + 1 && i <= top; ++i) {
        lua_pushvalue(L, i);
        mica::Value value;
        if (ValueReader(L).convertTop(&value))
            ret->push_back(std::move(value));
        lua_pop(L, 1);
    }
    return true;
}

namespace {

/// Pushes the Lua form of value, or nothing (false) for a none or byte value or when the Lua
/// stack cannot grow for another level.
bool pushValue(lua_State* L, const mica::Value& value);

bool pushVector(lua_State* L, const mica::ValueVector& vector)
{
    // Checked before the table is created, so a false result always means nothing was pushed. The
    // callers depend on that to know whether a value needs storing.
    if (!lua_checkstack(L, 3))
        return false;
    lua_createtable(L, static_cast<int>(vector.size()), 0);
    int index = 1;
    for (const mica::Value& element : vector) {
        // The index advances only for elements that were pushed, so a none or byte value leaves no
        // hole and the Lua array stays dense: its length is the number of elements kept.
        if (pushValue(L, element))
            lua_rawseti(L, -2, index++);
    }
    return true;
}

// The three slots are for the table, a key and a value; a nested container reserves its own when
// it is reached.
bool pushMap(lua_State* L, const mica::ValueMap& map)
{
    if (!lua_checkstack(L, 3))
        return false;
    lua_createtable(L, 0, static_cast<int>(map.size()));
    for (const auto& [key, element] : map) {
        lua_pushlstring(L, key.data(), key.size());
        if (pushValue(L, element))
            lua_rawset(L, -3);
        else
            lua_pop(L, 1);
    }
    return true;
}

bool pushIntKeyMap(lua_State* L, const mica::ValueMapIntKey& map)
{
    if (!lua_checkstack(L, 3))
        return false;
    lua_createtable(L, 0, static_cast<int>(map.size()));
    for (const auto& [key, element] : map) {
        // Integer keys are written as text, so a script finds the entry for 7 under "7" and not
        // under the number 7. readMap takes either form when the table comes back.
        const std::string text = std::to_string(key);
        lua_pushlstring(L, text.data(), text.size());
        if (pushValue(L, element))
            lua_rawset(L, -3);
        else
            lua_pop(L, 1);
    }
    return true;
}

bool pushValue(lua_State* L, const mica::Value& value)
{
    using Type = mica::Value::Type;
    switch (value.getType()) {
    // Every numeric kind becomes a plain Lua number, so a value that began as an integer is read
    // back by ValueReader as a double.
    case Type::INTEGER: lua_pushnumber(L, value.asInt()); return true;
    case Type::FLOAT: lua_pushnumber(L, value.asFloat()); return true;
    case Type::DOUBLE: lua_pushnumber(L, value.asDouble()); return true;
    case Type::BOOLEAN: lua_pushboolean(L, value.asBool()); return true;
    case Type::STRING: {
        const std::string text = value.asString();
        lua_pushlstring(L, text.data(), text.size());
        return true;
    }
    case Type::VECTOR: return pushVector(L, value.asValueVector());
    case Type::MAP: return pushMap(L, value.asValueMap());
    case Type::INT_KEY_MAP: return pushIntKeyMap(L, value.asIntKeyMap());
    case Type::NONE:
    case Type::BYTE: break;
    }
    return false;
}

} // namespace

void mcvalue_to_luaval(lua_State* L, const mica::Value& inValue)
{
    // Turns a refusal into nil, so the caller finds exactly one value on the stack. Inside
    // containers the same refusal drops the entry instead.
    if (L && !pushValue(L, inValue))
        lua_pushnil(L);
}

void mcvaluevector_to_luaval(lua_State* L, const mica::ValueVector& inValue)
{
    if (L && !pushVector(L, inValue))
        lua_pushnil(L);
}

void mcvaluemap_to_luaval(lua_State* L, const mica::ValueMap& inValue)
{
    if (L && !pushMap(L, inValue))
        lua_pushnil(L);
}

void mcvaluemapintkey_to_luaval(lua_State* L, const mica::ValueMapIntKey& inValue)
{
    if (L && !pushIntKeyMap(L, inValue))
        lua_pushnil(L);
}

// --- engine objects ---

bool luaval_is_usertype(lua_State* L, int lo, const char* type, int optional)
{
    if (!L)
        return false;
    const int index = stackIndex(L, lo);
    // Beyond the top means the argument was omitted, which is fine only when optional. A zero or a
    // negative index that resolves to nothing fails either way, since it is not greater than the
    // top.
    if (index == 0)
        return optional != 0 && lo > lua_gettop(L);
    // Nil passes for every type, even a null one, so a true result does not promise an object and
    // callers still have to handle null.
    if (lua_isnil(L, index))
        return true;
    if (!type)
        return false;
    // On a copy: the runtime's test swaps a table carrying an instance for the instance.
    lua_pushvalue(L, index);
    const bool ok = lbind_isusertype(L, lua_gettop(L), type, 0, nullptr) != 0;
    lua_pop(L, 1);
    return ok;
}

namespace mica::detail {

void* luaObjectAddress(lua_State* L, int lo)
{
    const int index = stackIndex(L, lo);
    if (index == 0)
        return nullptr;
    // Works on a copy, like the type test above, so the caller's slot and stack height stay as
    // they were.
    lua_pushvalue(L, index);
    void* address = lbind_tousertype(L, lua_gettop(L), nullptr);
    lua_pop(L, 1);
    return address;
}

void logInvalidNativeObject(const char* file, int line)
{
    // The file and line are those passed in by the caller, while the function name is fixed text,
    // so the line number is what identifies the call.
    mica::log("lua: ERROR: File %s: Line: %d, Function: %s", file, line, "luaval_to_object");
    mica::log("Invalid Native Object");
}

void pushRefObject(lua_State* L, Ref* object, const char* type)
{
    if (!object) {
        lua_pushnil(L);
        return;
    }
    // The height is remembered so the end of the function can tell whether the push really added a
    // value.
    const int top = lua_gettop(L);
    // The id goes in through a pointer and is stored back afterwards, so an id set during the push
    // stays with the object for its next one.
    int luaId = object->getLuaId();
    lbindfix_pushusertype_mcobject(L, static_cast<int>(object->getObjectId()), &luaId, object, type);
    object->setLuaId(luaId);
    // An unbound type pushes nothing; the writer still owes its caller one value.
    if (lua_gettop(L) == top)
        lua_pushnil(L);
}

const char* registeredLuaType(const std::type_info& type) { return g_luaType.lookup(type); }

} // namespace mica::detail
