// Conversions between engine values and Lua values.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>

#include "LuaTestSupport.h"
#include "core/files/FileUtils.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "support/LogCapture.h"

namespace mica::test {
namespace {

// Checks the readers that turn Lua values into engine values and the writers that go the other
// way, for scalars, records, fonts, arrays, Value trees and bound objects. Most tests are tables
// of cases: a Lua expression is evaluated onto the stack, a reader is run on it, and the result is
// compared with an expected value or text. Output variables are usually seeded with odd values
// first, so that a failed read that wrote something, or a successful one that did not, shows up.
// Many tests also compare the stack height before and after, and they empty the stack between
// cases because positive indexes such as 1 count from its bottom.
class ConversionsTest : public LuaTest {
protected:
    /// Pushes the value of a Lua expression.
    void push(const std::string& expr)
    {
        // The prefix turns a bare expression into a chunk that returns it, so '{x = 1}' or '1/0'
        // can be written as a case without being a statement of its own.
        const std::string code = "return " + expr;
        // A fatal assertion leaves just this helper, not the test that called it. After a bad
        // expression the caller carries on with nothing, or an error message, where its value
        // should be, so look at the first failure reported.
        ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0) << expr;
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    }
};

// Stream output with default formatting, so 3.5 gives "3.5" and 12.0 gives "12". The plain
// overloads below win over this template for exact argument types: bool prints as a word, and
// strings are quoted so that an empty string is still visible in a comparison.
template <class T>
std::string text(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}
std::string text(bool value) { return value ? "true" : "false"; }
std::string text(const std::string& value) { return "'" + value + "'"; }
std::string text(unsigned short value) { return std::to_string(value); }

/// Reads the top with a reader into a sentinel; "fail" when the read failed and left the sentinel,
/// "fail+touched" when it failed and wrote anyway, else the value's text.
template <class T, bool (*Reader)(lua_State*, int, T*, const char*)>
std::string readTop(lua_State* L, const T& sentinel)
{
    // The reader works on a copy of the sentinel, and the comparison further down tells a clean
    // failure from one that had already written. A reader that leaves an extra value behind, or
    // removes one, is reported before its result is looked at.
    T out = sentinel;
    const int top = lua_gettop(L);
    const bool ok = Reader(L, -1, &out, "test");
    if (lua_gettop(L) != top)
        return "stack changed";
    if (!ok)
        return out == sentinel ? "fail" : "fail+touched";
    return text(out);
}

// One row of the scalar table: an expression, the adapter that reads it, and the text that adapter
// should return.
struct ScalarCase {
    const char* name;
    const char* expr;
    std::function<std::string(lua_State*)> read;
    // Owns its text on purpose. Some rows pass c_str() of a temporary made by std::to_string,
    // which is gone once the table is built; a plain pointer here would dangle by the time the
    // loop compares.
    std::string expected;
};

// These adapters fix the type, reader and sentinel of readTop, so that readers with different
// output types share one signature and fit in the same table. The numeric sentinels are values
// that no row expects as a result, so a success that wrote nothing cannot pass.
std::string asNumber(lua_State* L) { return readTop<double, luaval_to_number>(L, -777.0); }
std::string asInt32(lua_State* L) { return readTop<int, luaval_to_int32>(L, -777); }
std::string asUint32(lua_State* L) { return readTop<unsigned int, luaval_to_uint32>(L, 777u); }
std::string asLong(lua_State* L) { return readTop<long, luaval_to_long>(L, -777L); }
std::string asUlong(lua_State* L) { return readTop<unsigned long, luaval_to_ulong>(L, 777UL); }
std::string asUshort(lua_State* L) { return readTop<unsigned short, luaval_to_ushort>(L, 777); }
// The sentinel is true, so the nil row, which expects false, proves that reading nil really writes
// a result and does not merely succeed.
std::string asBool(lua_State* L) { return readTop<bool, luaval_to_boolean>(L, true); }
std::string asString(lua_State* L) { return readTop<std::string, luaval_to_std_string>(L, std::string("sentinel")); }

TEST_F(ConversionsTest, ScalarReaders)
{
    // Out-of-range numbers clamp to the nearest limit for the int and long readers: 1e10 becomes
    // 2147483647, and -5 read as unsigned becomes 0. The unsigned short reader instead keeps the
    // low 16 bits of the int32 result: 65537 - 65536 = 1, -1 becomes 65535, and 1e12 first clamps
    // to 2147483647, whose low 16 bits are 65535. NaN has no nearest limit and reads as 0.
    const ScalarCase cases[] = {
        {"number", "3.5", asNumber, "3.5"},
        {"number from numeric string", "'12'", asNumber, "12"},
        {"number from other string", "'x'", asNumber, "fail"},
        {"number from nil", "nil", asNumber, "fail"},
        {"number from table", "{}", asNumber, "fail"},
        {"int32 from numeric string", "'12'", asInt32, "12"},
        {"int32 toward zero", "2.9", asInt32, "2"},
        {"int32 negative toward zero", "-2.9", asInt32, "-2"},
        {"int32 saturates high", "1e10", asInt32, "2147483647"},
        {"int32 saturates low", "-1e10", asInt32, "-2147483648"},
        {"int32 from inf", "1/0", asInt32, "2147483647"},
        {"int32 from nan", "0/0", asInt32, "0"},
        {"int32 from boolean", "true", asInt32, "fail"},
        {"int32 from nil", "nil", asInt32, "fail"},
        {"uint32 negative", "-5", asUint32, "0"},
        {"uint32 too large", "5e9", asUint32, "4294967295"},
        {"uint32 from string", "'7'", asUint32, "7"},
        {"long large", "2^40", asLong, "1099511627776"},
        {"long saturates high", "1e19", asLong, std::to_string(LONG_MAX).c_str()},
        {"long saturates low", "-1e19", asLong, std::to_string(LONG_MIN).c_str()},
        {"ulong negative", "-1", asUlong, "0"},
        {"ulong too large", "1e20", asUlong, std::to_string(ULONG_MAX).c_str()},
        {"ushort low bits", "65537", asUshort, "1"},
        {"ushort negative", "-1", asUshort, "65535"},
        {"ushort from saturated int", "1e12", asUshort, "65535"},
        {"boolean true", "true", asBool, "true"},
        {"boolean from nil", "nil", asBool, "false"},
        {"boolean from number", "1", asBool, "fail"},
        {"boolean from string", "'true'", asBool, "fail"},
        {"string", "'abc'", asString, "'abc'"},
        {"string from nil", "nil", asString, "''"},
        {"string from number", "3", asString, "'3'"},
        {"string from fraction", "0.5", asString, "'0.5'"},
        {"string from boolean", "true", asString, "fail"},
        {"string from table", "{}", asString, "fail"},
    };
    for (const ScalarCase& c : cases) {
        SCOPED_TRACE(c.name);
        push(c.expr);
        EXPECT_EQ(c.read(L), c.expected);
        lua_settop(L, 0);
    }
}

TEST_F(ConversionsTest, StringReaderKeepsEmbeddedZerosAndLeavesNumbersAsNumbers)
{
    // The doubled backslash leaves the escape for Lua to interpret, so the Lua string is the three
    // bytes a, zero, b.
    push("'a\\0b'");
    std::string out;
    ASSERT_TRUE(luaval_to_std_string(L, 1, &out));
    // The explicit length matters: built from the bare literal, the expected string would stop at
    // the zero byte and be just "a".
    EXPECT_EQ(out, std::string("a\0b", 3));
    lua_settop(L, 0);
    lua_pushnumber(L, 3);
    ASSERT_TRUE(luaval_to_std_string(L, 1, &out));
    // lua_tolstring changes a number into a string in its stack slot. Applied to a key during
    // lua_next, that breaks the traversal, so the reader has to convert without altering the
    // caller's slot.
    EXPECT_EQ(lua_type(L, 1), LUA_TNUMBER);
    lua_settop(L, 0);
}

TEST_F(ConversionsTest, AbsentArgumentsAndNullPlacesFail)
{
    lua_settop(L, 0);
    // With this single value on the stack, 1 and -1 are the valid indexes. The loop therefore
    // tries 2 and 50 above it, -2 and -50 below it, and 0, which names no slot.
    lua_pushnumber(L, 1);
    double number = -1;
    std::string textValue = "untouched";
    Vec2 point(9, 9);
    Value value(7);
    // Above the top, and far below the bottom of the frame.
    for (int lo : {2, 50, -2, -50, 0}) {
        SCOPED_TRACE(lo);
        EXPECT_FALSE(luaval_to_number(L, lo, &number));
        EXPECT_FALSE(luaval_to_std_string(L, lo, &textValue));
        EXPECT_FALSE(luaval_to_vec2(L, lo, &point));
        EXPECT_TRUE(luaval_to_mcvalue(L, lo, &value)); // no Value form: true, untouched
        EXPECT_FALSE(luaval_is_usertype(L, lo, "test.Node", 0));
    }
    // Checked after the whole loop, so a write by one of the failed reads at one of the five
    // indexes would still show here.
    EXPECT_EQ(number, -1);
    EXPECT_EQ(textValue, "untouched");
    EXPECT_EQ(point, Vec2(9, 9));
    EXPECT_EQ(value.asInt(), 7);
    // Index 1 holds a good number, so the null output pointer is the sole reason for this failure;
    // the next line does the same for a null state. The Value reader, which accepts absent
    // arguments above, still refuses a null output.
    EXPECT_FALSE(luaval_to_number(L, 1, nullptr));
    EXPECT_FALSE(luaval_to_number(nullptr, 1, &number));
    EXPECT_FALSE(luaval_to_mcvalue(L, 1, nullptr));
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
}

std::string vec2Text(const Vec2& v) { return text(v.x) + "," + text(v.y); }

TEST_F(ConversionsTest, RecordReaders)
{
    Color3B color(1, 2, 3);
    // Colour channels wrap to 8 bits: 300 - 256 = 44 and -1 becomes 255. The missing b reads as 0
    // and does not keep the 3 the colour started with, so a successful read replaces the whole
    // record.
    push("{r = 300, g = -1}");
    ASSERT_TRUE(luaval_to_color3b(L, -1, &color));
    EXPECT_EQ(color, Color3B(44, 255, 0));
    lua_settop(L, 0);

    Color4B color4(1, 1, 1, 1);
    // One channel for each kind of input: 256 wraps to 0, the numeric string '7' converts to 7,
    // the other string 'x' counts as 0, and 255.9 is cut to 255.
    push("{r = 256, g = '7', b = 'x', a = 255.9}");
    ASSERT_TRUE(luaval_to_color4b(L, 1, &color4));
    EXPECT_EQ(color4, Color4B(0, 7, 0, 255));
    lua_settop(L, 0);

    Vec2 point(9, 9);
    // A single known field is enough for success. The absent y becomes 0, replacing the 9 set
    // beforehand.
    push("{x = '5'}");
    ASSERT_TRUE(luaval_to_vec2(L, 1, &point));
    EXPECT_EQ(vec2Text(point), "5,0");
    lua_settop(L, 0);
    push("5");
    point = Vec2(9, 9);
    EXPECT_FALSE(luaval_to_vec2(L, 1, &point));
    EXPECT_EQ(point, Vec2(9, 9));
    lua_settop(L, 0);

    // Fields go through ordinary access, and a negative index is relative to the top.
    push("setmetatable({}, {__index = {x = 1, y = 2, width = 3, height = 4}})");
    // The extra number puts the table at -2. A reader that pushes a field and then uses -2 again
    // would be looking at a different slot, so the index must be made absolute or adjusted while
    // fields are fetched.
    lua_pushnumber(L, 0);
    Rect rect;
    ASSERT_TRUE(luaval_to_rect(L, -2, &rect));
    EXPECT_EQ(rect.origin, Vec2(1, 2));
    EXPECT_EQ(rect.size, Size(3, 4));
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);

    Vec4 v4;
    push("{x = 1, y = 2, z = 3, w = 4}");
    ASSERT_TRUE(luaval_to_vec4(L, 1, &v4));
    EXPECT_EQ(v4.w, 4.0f);
    Quaternion q;
    // The same table serves both readers because a quaternion uses the same four field names as a
    // four-part vector.
    ASSERT_TRUE(luaval_to_quaternion(L, 1, &q));
    EXPECT_EQ(q.z, 3.0f);
    lua_settop(L, 0);

    // Floats saturate to infinity instead of overflowing the narrowing.
    Vec3 v3;
    // 1e300 fits a double but lies far beyond the largest float, about 3.4e38. C++ leaves a cast
    // of such a value undefined, so the reader has to pick infinity itself, with the sign kept.
    push("{x = 1e300, y = -1e300, z = 0.5}");
    ASSERT_TRUE(luaval_to_vec3(L, 1, &v3));
    EXPECT_EQ(v3.x, INFINITY);
    EXPECT_EQ(v3.y, -INFINITY);
    EXPECT_EQ(v3.z, 0.5f);
    lua_settop(L, 0);
}

// A table holding none of a record's fields is a slip ({10, 20} for a point, a size for a point):
// read as zeros it would put the node at the origin without a word; {} stays the zero value. The
// 3D vectors and materials take any table, since scripts pass them to be written or to tune a
// default.
TEST_F(ConversionsTest, RecordsOfNoneOfTheirFieldsFail)
{
    // Each lambda hides the record type behind one signature and throws the value away, since this
    // table is about acceptance alone. The test for a field is presence, not usefulness: {x =
    // false} is accepted as a point while {X = 1} is not. For a rect one of its four fields
    // suffices, whether from the origin or the size.
    const struct {
        const char* name;
        const char* expr;
        std::function<bool(lua_State*)> read;
        bool accepted;
    } cases[] = {
        {"point from an array", "{10, 20}", [](lua_State* s) { Vec2 v; return luaval_to_vec2(s, -1, &v); }, false},
        {"point from an empty table is the origin", "{}", [](lua_State* s) { Vec2 v; return luaval_to_vec2(s, -1, &v); },
         true},
        {"point from a misspelt field", "{X = 1}", [](lua_State* s) { Vec2 v; return luaval_to_vec2(s, -1, &v); }, false},
        {"point from a size", "{width = 1, height = 2}",
         [](lua_State* s) { Vec2 v; return luaval_to_vec2(s, -1, &v); }, false},
        {"point with y alone", "{y = 0}", [](lua_State* s) { Vec2 v; return luaval_to_vec2(s, -1, &v); }, true},
        {"point with a false field", "{x = false}", [](lua_State* s) { Vec2 v; return luaval_to_vec2(s, -1, &v); }, true},
        {"size from an array", "{100, 50}", [](lua_State* s) { Size v; return luaval_to_size(s, -1, &v); }, false},
        {"size from a point", "{x = 1, y = 2}", [](lua_State* s) { Size v; return luaval_to_size(s, -1, &v); }, false},
        {"size with width alone", "{width = 3}", [](lua_State* s) { Size v; return luaval_to_size(s, -1, &v); }, true},
        {"rect from an array", "{0, 0, 10, 10}", [](lua_State* s) { Rect v; return luaval_to_rect(s, -1, &v); }, false},
        {"rect from an empty table", "{}", [](lua_State* s) { Rect v; return luaval_to_rect(s, -1, &v); }, true},
        {"rect of a size alone", "{width = 4, height = 4}",
         [](lua_State* s) { Rect v; return luaval_to_rect(s, -1, &v); }, true},
        {"rect of an origin alone", "{x = 4}", [](lua_State* s) { Rect v; return luaval_to_rect(s, -1, &v); }, true},
        {"colour3 from an array", "{255, 0, 0}",
         [](lua_State* s) { Color3B v; return luaval_to_color3b(s, -1, &v); }, false},
        {"colour4 from an array", "{255, 0, 0, 255}",
         [](lua_State* s) { Color4B v; return luaval_to_color4b(s, -1, &v); }, false},
        {"colour4 with alpha alone", "{a = 0}", [](lua_State* s) { Color4B v; return luaval_to_color4b(s, -1, &v); }, true},
        {"float colour from an array", "{1, 1, 1, 1}",
         [](lua_State* s) { Color4F v; return luaval_to_color4f(s, -1, &v); }, false},
        {"vec3 to be written", "{}", [](lua_State* s) { Vec3 v; return luaval_to_vec3(s, -1, &v); }, true},
        {"quaternion to be written", "{}", [](lua_State* s) { Quaternion v; return luaval_to_quaternion(s, -1, &v); }, true},
        {"material of defaults", "{}",
         [](lua_State* s) { PhysicsMaterial v; return luaval_to_physics_material(s, -1, &v); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        push(c.expr);
        EXPECT_EQ(c.read(L), c.accepted);
        lua_settop(L, 0);
    }

    // A failed read leaves the value as it was.
    Color4B color(1, 2, 3, 4);
    push("{255, 0, 0, 255}");
    EXPECT_FALSE(luaval_to_color4b(L, 1, &color));
    EXPECT_EQ(color, Color4B(1, 2, 3, 4));
    lua_settop(L, 0);
}

TEST_F(ConversionsTest, AffineTransformNeedsAllSixFields)
{
    // The nines show how far a failed read got. Unlike the colour above, this reader stores fields
    // as it goes: with ty missing it returns false, yet a and tx already hold 1 and 5, and ty
    // still holds 9. A caller must not use the transform after a failure.
    AffineTransform t{9, 9, 9, 9, 9, 9};
    push("{a = 1, b = 2, c = 3, d = 4, tx = 5}");
    EXPECT_FALSE(luaval_to_affinetransform(L, 1, &t));
    EXPECT_EQ(t.a, 1.0f);
    EXPECT_EQ(t.tx, 5.0f);
    EXPECT_EQ(t.ty, 9.0f);
    lua_settop(L, 0);

    // Lua numbers are doubles and hold any float exactly, so the trip there and back must
    // reproduce the same bytes and memcmp is a fair comparison.
    const AffineTransform original{1.5f, -2, 3, 4.25f, 10, -20};
    affinetransform_to_luaval(L, original);
    AffineTransform back;
    ASSERT_TRUE(luaval_to_affinetransform(L, 1, &back));
    EXPECT_EQ(std::memcmp(&back, &original, sizeof back), 0);
    lua_settop(L, 0);
}

TEST_F(ConversionsTest, Mat4NeedsExactlySixteenEntries)
{
    Mat4 m;
    // A marker in the first element, which is where a reader that copied before counting would
    // write first. Fifteen entries, seventeen, none, and a value that is not a table must all
    // leave it at 42.
    m.m[0] = 42;
    for (const char* expr : {"{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15}", "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17}",
                             "{}", "16"}) {
        SCOPED_TRACE(expr);
        push(expr);
        EXPECT_FALSE(luaval_to_mat4(L, 1, &m));
        EXPECT_EQ(m.m[0], 42.0f);
        lua_settop(L, 0);
    }
    // Lua counts from 1 and the matrix array from 0, so the tenth entry 'abc' lands in m[9] as 0
    // and the fifteenth, '15', lands in m[14] as 15. The count must be exact, but an entry of the
    // wrong kind does not fail the read.
    push("{1,2,3,4,5,6,7,8,9,'abc',11,12,13,14,'15',16}");
    ASSERT_TRUE(luaval_to_mat4(L, 1, &m));
    EXPECT_EQ(m.m[0], 1.0f);
    EXPECT_EQ(m.m[9], 0.0f);
    EXPECT_EQ(m.m[14], 15.0f);
    EXPECT_EQ(m.m[15], 16.0f);
    lua_settop(L, 0);

    mat4_to_luaval(L, m);
    Mat4 back;
    ASSERT_TRUE(luaval_to_mat4(L, 1, &back));
    EXPECT_EQ(std::memcmp(back.m, m.m, sizeof m.m), 0);
    lua_settop(L, 0);
}

TEST_F(ConversionsTest, FontDefinitionReader)
{
    // Each row carries its own check function, since different rows look at different parts of the
    // definition.
    struct Case {
        const char* name;
        const char* expr;
        std::function<void(const FontDefinition&)> check;
    };
    // The two effects follow different rules. A shadowEnabled key that is present, even as false
    // or 1, makes the reader process the shadow keys, though just a real true switches the shadow
    // on. The stroke keys are read solely when strokeEnabled is true; otherwise strokeSize keeps
    // the 6 seeded in the loop below. Partial colours fill with zeros, so {g = 9} gives (0, 9, 0).
    const Case cases[] = {
        {"defaults", "{}",
         [](const FontDefinition& d) {
             EXPECT_EQ(d.fontName, "");
             EXPECT_EQ(d.fontSize, 32);
             EXPECT_EQ(d.alignment, TextHAlignment::LEFT);
             EXPECT_EQ(d.fontFillColor, Color3B(255, 255, 255));
             EXPECT_FALSE(d.shadow.shadowEnabled);
             EXPECT_EQ(d.shadow.shadowBlur, 7.0f); // no shadow key: left as the caller set it
             EXPECT_FALSE(d.stroke.strokeEnabled);
             EXPECT_EQ(d.dimensions, Size(70, 80));
         }},
        {"red fill, numeric name, size cut", "{fontFillColor = {r = 255, g = 0, b = 0}, fontName = 12, fontSize = 9.7}",
         [](const FontDefinition& d) {
             EXPECT_EQ(d.fontFillColor, Color3B(255, 0, 0));
             EXPECT_EQ(d.fontName, "12");
             EXPECT_EQ(d.fontSize, 9);
         }},
        {"fill colour of the wrong kind stays white", "{fontFillColor = 5, fontDimensions = {width = 1, height = 2}}",
         [](const FontDefinition& d) {
             EXPECT_EQ(d.fontFillColor, Color3B(255, 255, 255));
             EXPECT_EQ(d.dimensions, Size(1, 2));
         }},
        {"shadow on takes its defaults", "{shadowEnabled = true}",
         [](const FontDefinition& d) {
             EXPECT_TRUE(d.shadow.shadowEnabled);
             EXPECT_EQ(d.shadow.shadowOffset, Size(5, 5));
             EXPECT_EQ(d.shadow.shadowBlur, 1.0f);
             EXPECT_EQ(d.shadow.shadowOpacity, 1.0f);
         }},
        {"shadow off still reads its keys", "{shadowEnabled = false, shadowBlur = 3}",
         [](const FontDefinition& d) {
             EXPECT_FALSE(d.shadow.shadowEnabled);
             EXPECT_EQ(d.shadow.shadowBlur, 3.0f);
         }},
        {"shadow flag of another kind", "{shadowEnabled = 1, shadowOpacity = 0.5}",
         [](const FontDefinition& d) {
             EXPECT_FALSE(d.shadow.shadowEnabled);
             EXPECT_EQ(d.shadow.shadowOpacity, 0.5f);
         }},
        {"stroke off skips its keys", "{strokeEnabled = false, strokeSize = 2}",
         [](const FontDefinition& d) {
             EXPECT_FALSE(d.stroke.strokeEnabled);
             EXPECT_EQ(d.stroke.strokeSize, 6.0f);
         }},
        {"stroke on takes its defaults", "{strokeEnabled = true}",
         [](const FontDefinition& d) {
             EXPECT_TRUE(d.stroke.strokeEnabled);
             EXPECT_EQ(d.stroke.strokeSize, 1.0f);
             EXPECT_EQ(d.stroke.strokeColor, Color3B(0, 0, 255));
         }},
        {"stroke on with values", "{strokeEnabled = true, strokeColor = {g = 9}, strokeSize = 2.5}",
         [](const FontDefinition& d) {
             EXPECT_EQ(d.stroke.strokeSize, 2.5f);
             EXPECT_EQ(d.stroke.strokeColor, Color3B(0, 9, 0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh definition for each row, seeded with values that differ from the reader's
        // defaults. Seeing 70 by 80, a blur of 7 or a stroke size of 6 afterwards means the reader
        // left that field alone; a blur of 1 means it applied its default.
        FontDefinition d;
        d.dimensions = Size(70, 80);
        d.shadow.shadowBlur = 7;
        d.stroke.strokeSize = 6;
        push(c.expr);
        ASSERT_TRUE(luaval_to_fontdefinition(L, 1, &d));
        EXPECT_EQ(lua_gettop(L), 1);
        c.check(d);
        lua_settop(L, 0);
    }

    FontDefinition untouched;
    // An argument that is not a table is refused before the defaults are applied, otherwise the
    // size would now be 32.
    untouched.fontSize = 5;
    push("'font'");
    EXPECT_FALSE(luaval_to_fontdefinition(L, 1, &untouched));
    EXPECT_EQ(untouched.fontSize, 5);
    lua_settop(L, 0);
}

TEST_F(ConversionsTest, FontDefinitionRoundTrip)
{
    // Both settings are needed because the reader treats a disabled stroke differently from an
    // enabled one.
    for (bool stroke : {true, false}) {
        SCOPED_TRACE(stroke);
        FontDefinition d;
        d.fontName = "Marker Felt";
        d.fontSize = 24;
        d.alignment = TextHAlignment::RIGHT;
        d.vertAlignment = TextVAlignment::BOTTOM;
        d.dimensions = Size(100, 50);
        d.fontFillColor = Color3B(1, 2, 3);
        // The offset has parts of different sign, and blur and opacity differ, so two fields
        // swapped between writer and reader would be noticed.
        d.shadow = {true, Size(2, -2), 0.5f, 0.25f};
        d.stroke = {stroke, Color3B(4, 5, 6), 3};
        fontdefinition_to_luaval(L, d);
        FontDefinition back;
        ASSERT_TRUE(luaval_to_fontdefinition(L, 1, &back));
        EXPECT_EQ(back.fontName, d.fontName);
        EXPECT_EQ(back.fontSize, d.fontSize);
        EXPECT_EQ(back.alignment, d.alignment);
        EXPECT_EQ(back.vertAlignment, d.vertAlignment);
        EXPECT_EQ(back.dimensions, d.dimensions);
        EXPECT_EQ(back.fontFillColor, d.fontFillColor);
        EXPECT_EQ(back.shadow.shadowEnabled, true);
        EXPECT_EQ(back.shadow.shadowOffset, d.shadow.shadowOffset);
        EXPECT_EQ(back.shadow.shadowBlur, d.shadow.shadowBlur);
        EXPECT_EQ(back.shadow.shadowOpacity, d.shadow.shadowOpacity);
        EXPECT_EQ(back.stroke.strokeEnabled, stroke);
        // With the stroke off, the reader skips the colour and size, so they do not survive the
        // trip and there is nothing to compare.
        if (stroke) {
            EXPECT_EQ(back.stroke.strokeColor, d.stroke.strokeColor);
            EXPECT_EQ(back.stroke.strokeSize, d.stroke.strokeSize);
        }
        lua_settop(L, 0);
    }
}

TEST_F(ConversionsTest, TTFConfig)
{
    // Starts with other values in all six fields that are checked. The read of a table with just a
    // path must reset the other five, so settings from an earlier use of the same object do not
    // leak into the new one.
    _ttfConfig config("old.ttf", 40, GlyphCollection::CUSTOM, "abc", true, 3);
    push("{fontFilePath = 'a.ttf'}");
    ASSERT_TRUE(luaval_to_ttfconfig(L, 1, &config));
    EXPECT_EQ(config.fontFilePath, "a.ttf");
    EXPECT_EQ(config.fontSize, 0);
    EXPECT_EQ(config.glyphs, GlyphCollection::NEHE);
    EXPECT_STREQ(config.customGlyphs, "");
    EXPECT_FALSE(config.distanceFieldEnabled);
    EXPECT_EQ(config.outlineSize, 0);
    lua_settop(L, 0);

    // Numbers and strings convert into each other here: the path 7 becomes "7" and '18.9' becomes
    // 18. The distance field flag does not convert, so 1 counts as false and a real boolean is
    // required.
    push("{fontFilePath = 7, fontSize = '18.9', glyphs = 3, customGlyphs = 'xyz', distanceFieldEnabled = 1, "
         "outlineSize = 2}");
    ASSERT_TRUE(luaval_to_ttfconfig(L, 1, &config));
    EXPECT_EQ(config.fontFilePath, "7");
    EXPECT_EQ(config.fontSize, 18);
    EXPECT_EQ(config.glyphs, GlyphCollection::CUSTOM);
    EXPECT_STREQ(config.customGlyphs, "xyz");
    EXPECT_FALSE(config.distanceFieldEnabled);
    EXPECT_EQ(config.outlineSize, 2);
    lua_settop(L, 0);

    // Glyphs given as a number: the text made for it outlives the read.
    push("{customGlyphs = 12345, distanceFieldEnabled = true}");
    ASSERT_TRUE(luaval_to_ttfconfig(L, 1, &config));
    // customGlyphs is a bare pointer, and the table still on the stack holds the number 12345, not
    // its text. A string that Lua made for the conversion and nothing refers to could be freed by
    // this full collection, leaving the pointer dangling.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_STREQ(config.customGlyphs, "12345");
    EXPECT_TRUE(config.distanceFieldEnabled);
    lua_settop(L, 0);

    // The null glyph pointer has to be written as an empty string: concatenating a nil field in
    // the Lua line below would raise an error. The expected text is the path, then 20, the glyph
    // set as 2, the empty brackets, true and the outline 1.
    const _ttfConfig original("f.ttf", 20, GlyphCollection::ASCII, nullptr, true, 1);
    ttfconfig_to_luaval(L, original);
    lua_setglobal(L, "cfg");
    EXPECT_EQ(eval("return cfg.fontFilePath .. cfg.fontSize .. cfg.glyphs .. '[' .. cfg.customGlyphs .. ']' .. "
                   "tostring(cfg.distanceFieldEnabled) .. cfg.outlineSize"),
              "f.ttf202[]true1");
    lua_settop(L, 0);

    push("true");
    EXPECT_FALSE(luaval_to_ttfconfig(L, 1, &config));
    lua_settop(L, 0);
}

TEST_F(ConversionsTest, ArrayOfVec2)
{
    // An empty table counts as success but writes neither output, so callers must initialise both
    // the pointer and the count before the call.
    Vec2* points = nullptr;
    int count = -1;
    push("{}");
    EXPECT_TRUE(luaval_to_array_of_vec2(L, 1, &points, &count));
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(count, -1);
    lua_settop(L, 0);

    // A bad entry leaves no array behind (the leak checker would see one).
    push("{{x = 1, y = 2}, 5}");
    EXPECT_FALSE(luaval_to_array_of_vec2(L, 1, &points, &count));
    EXPECT_EQ(points, nullptr);
    lua_settop(L, 0);

    push("{{x = 1, y = 2}, {x = 3}}");
    ASSERT_TRUE(luaval_to_array_of_vec2(L, 1, &points, &count));
    // On success the array belongs to the caller and is released with delete[], which this owner
    // does even if a later assertion ends the test early.
    std::unique_ptr<Vec2[]> owned(points);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(points[0], Vec2(1, 2));
    EXPECT_EQ(points[1], Vec2(3, 0));
    lua_settop(L, 0);

    vec2_array_to_luaval(L, owned.get(), count);
    lua_setglobal(L, "pts");
    // The length 2, a colon, then x and y of both points: 1, 2, 3 and the 0 filled in for the
    // missing y.
    EXPECT_EQ(eval("return #pts .. ':' .. pts[1].x .. pts[1].y .. pts[2].x .. pts[2].y"), "2:1230");
}

TEST_F(ConversionsTest, ArrayOfVec2WithAHugeLengthAndFewEntries)
{
    // The length operator may report a border far beyond the entries a table holds; nothing
    // that large may be allocated before the entries are seen.
    // Keys 2^26 down to 2, then 1, all in the hash part: the length is then 2^26.
    ASSERT_EQ(run("big = {} for i = 26, 1, -1 do big[2^i] = {x = 0} end big[1] = {x = 1}"), "");
    lua_getglobal(L, "big");
    // Guards the premise of the test: were the reported length small, the read below would fail
    // without having shown anything about allocation.
    ASSERT_GT(lua_objlen(L, 1), 1000000u);
    Vec2* points = nullptr;
    int count = 0;
    // Entries 1 and 2 are good points, but there is no entry 3, since from 2 upwards the keys are
    // powers of two. The read has to stop there and hand nothing to the caller.
    EXPECT_FALSE(luaval_to_array_of_vec2(L, 1, &points, &count));
    EXPECT_EQ(points, nullptr);
    // Matters just when the expectation above has failed and an array was returned; deleting a
    // null pointer does nothing.
    delete[] points;
    lua_settop(L, 0);
}

TEST_F(ConversionsTest, StdVectors)
{
    // The 9 already present shows that results are appended and the vector is not cleared first.
    // Entries that do not convert are dropped without failing the read: 'x' and true vanish, '3'
    // becomes 3 and 4.7 is cut to 4, leaving 9, 1, 3, 4.
    std::vector<int> ints{9};
    push("{1, 'x', '3', 4.7, true}");
    ASSERT_TRUE(luaval_to_std_vector_int(L, 1, &ints));
    EXPECT_EQ(ints, (std::vector<int>{9, 1, 3, 4}));
    std::vector<float> floats;
    ASSERT_TRUE(luaval_to_std_vector_float(L, 1, &floats));
    EXPECT_EQ(floats, (std::vector<float>{1, 3, 4.7f}));
    // Reads the same table a third time. Had the integer or float reader changed the entries, the
    // original texts "x" and "4.7" would not come back here. Numbers are accepted as strings,
    // while the boolean is still dropped.
    std::vector<std::string> strings;
    ASSERT_TRUE(luaval_to_std_vector_string(L, 1, &strings));
    EXPECT_EQ(strings, (std::vector<std::string>{"1", "x", "3", "4.7"}));
    EXPECT_FALSE(luaval_to_std_vector_int(L, 2, &ints));
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);

    mcvector_std_string_to_luaval(L, {"a", "b"});
    lua_setglobal(L, "v");
    EXPECT_EQ(eval("return #v .. v[1] .. v[2]"), "2ab");
}

TEST_F(ConversionsTest, WritersPushOneTableWithTheNamedFields)
{
    struct Case {
        const char* name;
        std::function<void(lua_State*)> write;
        const char* expected;
    };
    const Case cases[] = {
        {"vec2", [](lua_State* s) { vec2_to_luaval(s, Vec2(1, 2)); }, "x=1 y=2"},
        {"vec3", [](lua_State* s) { vec3_to_luaval(s, Vec3(1, 2, 3)); }, "x=1 y=2 z=3"},
        {"vec4", [](lua_State* s) { vec4_to_luaval(s, Vec4(1, 2, 3, 4)); }, "w=4 x=1 y=2 z=3"},
        {"quaternion", [](lua_State* s) { quaternion_to_luaval(s, Quaternion(1, 2, 3, 4)); }, "w=4 x=1 y=2 z=3"},
        {"size", [](lua_State* s) { size_to_luaval(s, Size(5, 6)); }, "height=6 width=5"},
        {"rect", [](lua_State* s) { rect_to_luaval(s, Rect(1, 2, 3, 4)); }, "height=4 width=3 x=1 y=2"},
        {"color3b", [](lua_State* s) { color3b_to_luaval(s, Color3B(255, 0, 7)); }, "b=7 g=0 r=255"},
        {"color4b", [](lua_State* s) { color4b_to_luaval(s, Color4B(1, 2, 3, 255)); }, "a=255 b=3 g=2 r=1"},
        {"color4f", [](lua_State* s) { color4f_to_luaval(s, Color4F(0.5f, 0, 1, 0.25f)); }, "a=0.25 b=1 g=0 r=0.5"},
        {"blendfunc", [](lua_State* s) { blendfunc_to_luaval(s, BlendFunc{1, 771}); }, "dst=771 src=1"},
        {"uniform", [](lua_State* s) { uniform_to_luaval(s, Uniform{3, 2, 0x8B5C, "u_matrix"}); },
         "location=3 name=u_matrix size=2 type=35676"},
        {"vertexattrib", [](lua_State* s) { vertexattrib_to_luaval(s, VertexAttrib{1, 4, 0x1406, "a_color"}); },
         "index=1 name=a_color size=4 type=5126"},
    };
    // Lists a table's own fields as sorted key=value text. The sort is needed because pairs gives
    // no fixed order. As the whole list is compared, an extra or misspelt field fails a case just
    // as a missing one does.
    ASSERT_EQ(run("function fields(t) local k = {} for key, v in pairs(t) do k[#k + 1] = key .. '=' .. tostring(v) "
                  "end table.sort(k) return table.concat(k, ' ') end"),
              "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from an empty stack makes the height of 1 checked below the writer's own doing.
        // The two graphics records are written with hexadecimal numbers and expected in decimal:
        // 0x8B5C is 35676 and 0x1406 is 5126.
        lua_settop(L, 0);
        c.write(L);
        ASSERT_EQ(lua_gettop(L), 1);
        lua_setglobal(L, "w");
        EXPECT_EQ(eval("return fields(w)"), c.expected);
        // A null state is ignored.
        c.write(nullptr);
    }
}

// --- Value ---

std::string describe(const Value& v)
{
    // Turns a Value tree into one line of text, calling itself for nested values, so whole trees
    // can be compared as strings. The prefixes i, f and d keep an integer 1 apart from a double 1,
    // and quotes keep '12' apart from 12. Vectors use [ ], string-keyed maps { } and integer-keyed
    // maps #{ }, so even empty containers differ.
    switch (v.getType()) {
    case Value::Type::NONE: return "none";
    case Value::Type::BYTE: return "byte";
    case Value::Type::INTEGER: return "i" + std::to_string(v.asInt());
    case Value::Type::FLOAT: return "f" + text(v.asFloat());
    case Value::Type::DOUBLE: return "d" + text(v.asDouble());
    case Value::Type::BOOLEAN: return v.asBool() ? "true" : "false";
    case Value::Type::STRING: return "'" + v.asString() + "'";
    case Value::Type::VECTOR: {
        std::string out = "[";
        // The text starts as the single character "[", so a size above 1 means an element has been
        // written and a separator is due. The maps below use the same trick, with a threshold of 2
        // where the opening is "#{".
        for (const Value& e : v.asValueVector())
            out += (out.size() > 1 ? ", " : "") + describe(e);
        return out + "]";
    }
    case Value::Type::MAP: {
        std::vector<std::string> parts;
        for (const auto& [k, e] : v.asValueMap())
            parts.push_back(k + "=" + describe(e));
        // Sorting makes the text independent of the order in which the map hands out its entries.
        std::sort(parts.begin(), parts.end());
        std::string out = "{";
        for (const std::string& p : parts)
            out += (out.size() > 1 ? ", " : "") + p;
        return out + "}";
    }
    case Value::Type::INT_KEY_MAP: {
        std::vector<std::pair<int, std::string>> parts;
        for (const auto& [k, e] : v.asIntKeyMap())
            parts.emplace_back(k, describe(e));
        // Sorts while the keys are still integers, which puts -3 before 0 and 8 before 10; sorting
        // the finished text would not.
        std::sort(parts.begin(), parts.end());
        std::string out = "#{";
        for (const auto& [k, p] : parts)
            out += (out.size() > 2 ? ", " : "") + std::to_string(k) + "=" + p;
        return out + "}";
    }
    }
    return "?";
}

TEST_F(ConversionsTest, VectorOrMapRule)
{
    // A table with an entry 1 becomes a vector, otherwise a map with its keys turned to text, so
    // {[2] = 'b'} has the key "2". Values without an engine form are skipped and vectors close up
    // over the gap. The metatable row shows two different lookups: entry 1 is found through
    // __index and selects a vector, but just the table's own entries are copied, so the vector is
    // empty.
    struct Case {
        const char* name;
        const char* expr;
        const char* expected;
    };
    const Case cases[] = {
        {"mixed vector", "{1, 'a', true, {x = 2}}", "[d1, 'a', true, {x=d2}]"},
        {"empty table is a map", "{}", "{}"},
        {"entry 1 makes a vector, names dropped", "{[1] = 5, name = 'n'}", "[d5]"},
        {"no entry 1 makes a map", "{[2] = 'b'}", "{2='b'}"},
        {"hole closes up", "{1, nil, 3}", "[d1, d3]"},
        {"functions and userdata dropped", "{1, print, io.stdout, 2}", "[d1, d2]"},
        {"map drops values without a form", "{a = print, b = 'x', [true] = 1}", "{b='x'}"},
        {"numeric string stays a string", "'12'", "'12'"},
        {"number", "2.5", "d2.5"},
        {"boolean", "false", "false"},
        {"entry 1 through a metatable", "setmetatable({}, {__index = {7}})", "[]"},
        {"nested maps and vectors", "{k = {{1}, {}}}", "{k=[[d1], {}]}"},
        {"a table inside itself is dropped", "(function() local t = {} t[1] = t t[2] = 5 return t end)()", "[d5]"},
        {"a map inside itself is dropped", "(function() local t = {} t.me = t t.n = 1 return t end)()", "{n=d1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        push(c.expr);
        Value v;
        ASSERT_TRUE(luaval_to_mcvalue(L, -1, &v));
        EXPECT_EQ(lua_gettop(L), 1);
        EXPECT_EQ(describe(v), c.expected);
        lua_settop(L, 0);
    }
    // A function has no engine form, yet the read reports success and leaves the output as it was.
    // The return value alone therefore does not tell a caller that something was stored.
    Value untouched(3);
    push("print");
    ASSERT_TRUE(luaval_to_mcvalue(L, 1, &untouched));
    EXPECT_EQ(describe(untouched), "i3");
    lua_settop(L, 0);
}

TEST_F(ConversionsTest, DeepTablesEndWithoutExhaustingTheNativeStack)
{
    // Nests 100000 tables through entry 1, using a Lua loop so that building them needs no
    // recursion. A reader that called itself for each level without a limit could run out of
    // native stack.
    ASSERT_EQ(run("deep = {} local t = deep for i = 1, 100000 do t[1] = {} t = t[1] end"), "");
    lua_getglobal(L, "deep");
    Value v;
    ASSERT_TRUE(luaval_to_mcvalue(L, 1, &v));
    int depth = 0;
    // Follows the first element down and counts non-empty vectors, stopping at an empty one or
    // another kind of value.
    for (const Value* level = &v; level->getType() == Value::Type::VECTOR && !level->asValueVector().empty();
         level = &level->asValueVector()[0])
        ++depth;
    // Tolerates any cut-off between the two bounds, so the limit can be tuned. It cannot drop as
    // low as 51, though: the ValueWriters test needs 151 nested vectors to come back complete.
    EXPECT_GT(depth, 50);
    EXPECT_LT(depth, 100000);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
}

TEST_F(ConversionsTest, MapReaders)
{
    push("{[1.5] = 'x', name = 1}");
    ValueMap map;
    ASSERT_TRUE(luaval_to_mcvaluemap(L, 1, &map));
    EXPECT_EQ(describe(Value(map)), "{1.5='x', name=d1}");
    // The key on the stack keeps its kind: traversal goes on past number keys.
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);

    // Integer keys come from the leading number of a string key, after blanks and up to the first
    // other character: '  -3z' gives -3. A key without digits, such as 'x', gives 0, so several
    // such keys would meet in one slot.
    push("{['7'] = 'a', [8] = 'b', ['x'] = 'c', ['  -3z'] = 'd'}");
    ValueMapIntKey intMap;
    ASSERT_TRUE(luaval_to_mcvaluemapintkey(L, 1, &intMap));
    EXPECT_EQ(describe(Value(intMap)), "#{-3='d', 0='c', 7='a', 8='b'}");
    lua_settop(L, 0);

    // The vector reader appends after the existing integer 0 and takes the numbered entries alone;
    // the named x is dropped.
    push("{1, 2, x = 3}");
    ValueVector vector{Value(0)};
    ASSERT_TRUE(luaval_to_mcvaluevector(L, 1, &vector));
    EXPECT_EQ(describe(Value(vector)), "[i0, d1, d2]");
    lua_settop(L, 0);

    push("'not a table'");
    EXPECT_FALSE(luaval_to_mcvaluevector(L, 1, &vector));
    EXPECT_FALSE(luaval_to_mcvaluemap(L, 1, &map));
    EXPECT_FALSE(luaval_to_mcvaluemapintkey(L, 1, &intMap));
    lua_settop(L, 0);
}

TEST_F(ConversionsTest, VariadicArguments)
{
    ValueVector out;
    lua_settop(L, 0);
    EXPECT_FALSE(luavals_variadic_to_mcvaluevector(L, 0, &out));
    // Stands in the first slot, as the object does in a method call, and is not part of the
    // result. The count of 4 covers slots 2 to 5: the number, the string, the nil and the empty
    // table. The nil is skipped and the empty table becomes an empty map, leaving three values.
    push("'self'");
    lua_pushnumber(L, 3);
    lua_pushstring(L, "x");
    lua_pushnil(L);
    lua_newtable(L);
    ASSERT_TRUE(luavals_variadic_to_mcvaluevector(L, 4, &out));
    EXPECT_EQ(describe(Value(out)), "[d3, 'x', {}]");
    EXPECT_EQ(lua_gettop(L), 5);
    lua_settop(L, 0);
}

TEST_F(ConversionsTest, ValueWriters)
{
    ValueMapIntKey intMap;
    // Integer keys are written as strings, so a script finds this entry as im['5'] while im[5] is
    // nil. The integer-key reader accepts both kinds, which is why the trip back still yields the
    // same map.
    intMap[5] = Value("v");
    intMap[-3] = Value(true);
    mcvaluemapintkey_to_luaval(L, intMap);
    lua_setglobal(L, "im");
    EXPECT_EQ(eval("return tostring(im['5']) .. tostring(im[5]) .. tostring(im['-3'])"), "vniltrue");
    lua_getglobal(L, "im");
    ValueMapIntKey back;
    ASSERT_TRUE(luaval_to_mcvaluemapintkey(L, 1, &back));
    EXPECT_EQ(describe(Value(back)), describe(Value(intMap)));
    lua_settop(L, 0);

    // The empty value and the byte have no Lua form and are left out, with no holes in their
    // place. The result is a list of length 2 holding 1 and 's', hence "21s".
    mcvaluevector_to_luaval(L, ValueVector{Value(), Value(1), Value(static_cast<unsigned char>(4)), Value("s")});
    lua_setglobal(L, "vv");
    EXPECT_EQ(eval("return #vv .. vv[1] .. vv[2]"), "21s");

    ValueMap map;
    map["i"] = Value(2147483647);
    map["f"] = Value(0.5f);
    map["none"] = Value();
    map["nested"] = Value(ValueVector{Value(ValueMap{{"k", Value(false)}})});
    mcvaluemap_to_luaval(L, map);
    lua_setglobal(L, "m");
    EXPECT_EQ(eval("return m.i .. ' ' .. m.f .. ' ' .. tostring(m.none) .. ' ' .. tostring(m.nested[1].k)"),
              "2147483647 0.5 nil false");

    lua_settop(L, 0);
    // Outside a container the same two kinds push nil. The single-value writer thus leaves one
    // value whatever it is given, and callers can rely on the stack growing by one.
    mcvalue_to_luaval(L, Value());
    mcvalue_to_luaval(L, Value(static_cast<unsigned char>(1)));
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_TRUE(lua_isnil(L, 1));
    EXPECT_TRUE(lua_isnil(L, 2));
    lua_settop(L, 0);

    // Nesting deeper than the stack room a C function starts with.
    Value deep(ValueVector{Value(1.0)});
    // One vector plus 150 wrappers makes 151 levels. Lua guarantees a C function 20 free slots, so
    // a writer that keeps a table on the stack at each level has to ask for more room as it
    // descends. The innermost value is a double because numbers read back as doubles.
    for (int i = 0; i < 150; ++i)
        deep = Value(ValueVector{deep});
    mcvalue_to_luaval(L, deep);
    ASSERT_EQ(lua_gettop(L), 1);
    Value read;
    ASSERT_TRUE(luaval_to_mcvalue(L, 1, &read));
    EXPECT_EQ(describe(read), describe(deep));
    lua_settop(L, 0);
}

// --- engine objects ---

struct TestUnbound : TestNode {};

/// Not reference counted: announces its destruction as the engine's singletons do.
struct TestService {
    int value = 5;
    // Reports its own address so that the userdata scripts still hold for it can be set to null.
    // Without this a script could go on using a pointer to a destroyed object.
    ~TestService() { ScriptEngineManager::removeScriptObjectByAddress(this); }
};

TEST_F(ConversionsTest, UsertypeCheck)
{
    // Slots after the pushes: 1 the node, 2 the sprite, 3 a number, 4 nil, and 5 absent. The
    // sprite is pushed under the base name yet must pass as test.Sprite, so the box has to carry
    // the object's actual class.
    auto* node = new TestNode;
    auto* sprite = new TestSprite;
    stack->pushObject(node, "test.Node");
    stack->pushObject(sprite, "test.Node");
    lua_pushnumber(L, 1);
    lua_pushnil(L);
    struct Case {
        int index;
        const char* type;
        int optional;
        bool expected;
    };
    // A sprite passes as a node but not the reverse. Nil is accepted for an object even when the
    // argument is not optional, whereas an absent argument needs the optional flag. Index -4 is
    // the node again, seen from the top of the four values.
    const Case cases[] = {
        {1, "test.Node", 0, true},   {1, "test.Sprite", 0, false}, {2, "test.Node", 0, true},
        {2, "test.Sprite", 0, true}, {3, "test.Node", 0, false},   {4, "test.Sprite", 0, true},
        {5, "test.Node", 1, true},   {5, "test.Node", 0, false},   {-4, "test.Sprite", 0, false},
        {1, "test.Vec", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + c.type);
        EXPECT_EQ(luaval_is_usertype(L, c.index, c.type, c.optional), c.expected);
    }
    EXPECT_EQ(lua_gettop(L), 4);
    lua_settop(L, 0);
    // The test owns the reference that came with new; having the objects in Lua does not take it
    // over, so it is given back here after the stack is emptied.
    node->release();
    sprite->release();
}

TEST_F(ConversionsTest, ReadingObjects)
{
    auto* node = new TestNode;
    auto* sprite = new TestSprite;
    stack->pushObject(node, "test.Node");
    stack->pushObject(sprite, "test.Node");
    lua_pushnil(L);

    TestNode* asNode = nullptr;
    ASSERT_TRUE(luaval_to_object<TestNode>(L, 2, "test.Node", &asNode));
    EXPECT_EQ(asNode, sprite);
    // A marker address that is compared but never dereferenced. It proves that asking for a sprite
    // where there is a plain node leaves the output pointer alone, which a null start could not
    // distinguish from writing null.
    TestSprite* asSprite = reinterpret_cast<TestSprite*>(0x1);
    EXPECT_FALSE(luaval_to_object<TestSprite>(L, 1, "test.Sprite", &asSprite));
    EXPECT_EQ(asSprite, reinterpret_cast<TestSprite*>(0x1));
    ASSERT_TRUE(luaval_to_object<TestSprite>(L, -2, "test.Sprite", &asSprite));
    EXPECT_EQ(asSprite, sprite);
    const TestNode* constNode = nullptr;
    ASSERT_TRUE(luaval_to_object<const TestNode>(L, 1, "test.Node", &constNode));
    EXPECT_EQ(constNode, node);

    {
        LogCapture log;
        asNode = node;
        // Nil passes the type check, so the read succeeds, but it stores null and logs two lines.
        // Callers must test the pointer as well as the return value.
        ASSERT_TRUE(luaval_to_object<TestNode>(L, 3, "test.Node", &asNode));
        EXPECT_EQ(asNode, nullptr);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("lua: ERROR: File "), std::string::npos);
        EXPECT_NE(lines[0].find("Function: luaval_to_object"), std::string::npos);
        EXPECT_EQ(lines[1], "Invalid Native Object\n");
        log.clear();
        asNode = node;
        // An absent argument is treated differently from nil: the read fails, the old pointer
        // stays, and nothing is logged.
        EXPECT_FALSE(luaval_to_object<TestNode>(L, 4, "test.Node", &asNode));
        EXPECT_EQ(asNode, node);
        EXPECT_TRUE(log.lines().empty());
    }

    // A script object carrying an instance is read as the instance, and stays a table.
    lua_pushvalue(L, 2);
    lua_setglobal(L, "inner");
    // The brackets are needed because the key starts with a dot. The height of 4 checked below is
    // the node, the sprite, the nil and this table, so the reader has neither left the inner
    // object behind nor put it in the table's place.
    push("{['.c_instance'] = inner}");
    asNode = nullptr;
    ASSERT_TRUE(luaval_to_object<TestNode>(L, -1, "test.Node", &asNode));
    EXPECT_EQ(asNode, sprite);
    EXPECT_TRUE(lua_istable(L, -1));
    EXPECT_EQ(lua_gettop(L), 4);
    lua_settop(L, 0);
    node->release();
    sprite->release();
}

TEST_F(ConversionsTest, PushingObjects)
{
    auto* sprite = new TestSprite;
    auto* unbound = new TestUnbound;
    // Pushed twice to show that one object has one userdata: the raw comparison below would fail
    // for two boxes around the same pointer.
    object_to_luaval<TestNode>(L, "test.Node", sprite);
    object_to_luaval<TestNode>(L, "test.Node", sprite);
    // This class has no binding of its own, so the object is pushed under the name given by the
    // caller. The sprite above goes the other way: its registered class wins over the given base
    // name.
    object_to_luaval<TestNode>(L, "test.Node", unbound);
    object_to_luaval<TestNode>(L, "test.Node", nullptr);
    auto* unnamed = new TestUnbound;
    object_to_luaval<TestNode>(L, "no.Such", unnamed); // unknown name: nil, still one value
    ASSERT_EQ(lua_gettop(L), 5);
    EXPECT_STREQ(lbind_typename(L, 1), "test.Sprite");
    // Removes the value that lbind_typename leaves on the stack, so that slots 1 to 5 keep their
    // meaning for the checks that follow.
    lua_pop(L, 1);
    EXPECT_TRUE(lua_rawequal(L, 1, 2));
    EXPECT_STREQ(lbind_typename(L, 3), "test.Node");
    lua_pop(L, 1);
    EXPECT_TRUE(lua_isnil(L, 4));
    EXPECT_TRUE(lua_isnil(L, 5));
    lua_settop(L, 0);
    object_to_luaval<TestNode>(nullptr, "test.Node", sprite);
    sprite->release();
    unbound->release();
    unnamed->release();
}

TEST_F(ConversionsTest, ObjectsWithoutIdentityAreDisarmedWhenDestroyed)
{
    auto service = std::make_unique<TestService>();
    object_to_luaval<TestService>(L, "test.Plain", service.get());
    ASSERT_TRUE(lua_isuserdata(L, 1));
    lua_setglobal(L, "svc");
    TestService* read = nullptr;
    lua_getglobal(L, "svc");
    ASSERT_TRUE(luaval_to_object<TestService>(L, 1, "test.Plain", &read));
    EXPECT_EQ(read, service.get());
    lua_settop(L, 0);

    // Runs the destructor, which reports the address. The userdata survives in the global svc but
    // now holds null, and reading it behaves like reading nil: success with a null pointer,
    // replacing the marker.
    service.reset();
    EXPECT_EQ(eval("return lbind.isnull(svc)"), "true");
    lua_getglobal(L, "svc");
    LogCapture log;
    read = reinterpret_cast<TestService*>(0x1);
    ASSERT_TRUE(luaval_to_object<TestService>(L, 1, "test.Plain", &read));
    EXPECT_EQ(read, nullptr);
    lua_settop(L, 0);

    // An unregistered name pushes nil and records nothing.
    TestService other;
    object_to_luaval<TestService>(L, "no.Such", &other);
    EXPECT_TRUE(lua_isnil(L, 1));
    EXPECT_EQ(lbindfix_remove_object(L, &other), -2);
    lua_settop(L, 0);
}

TEST_F(ConversionsTest, DestroyedFileUtilsLeaveADisarmedBox)
{
    // The class has to be registered before the push, since an unknown name would give nil and
    // there would be no box to examine.
    lbind_beginmodule(L, nullptr);
    lbind_cclass(L, "Files", "test.Files", "", nullptr);
    lbind_endmodule(L);
    object_to_luaval<FileUtils>(L, "test.Files", FileUtils::getInstance());
    lua_setglobal(L, "files");
    EXPECT_EQ(eval("return lbind.isnull(files)"), "false");
    // Checking the box before and after this call shows that it is the destruction that empties
    // it, not a failed push.
    FileUtils::destroyInstance();
    EXPECT_EQ(eval("return lbind.isnull(files)"), "true");
}

TEST_F(ConversionsTest, ReadingObjectVectors)
{
    auto* node = new TestNode;
    auto* sprite = new TestSprite;
    auto* doomed = new TestNode;
    stack->pushObject(node, "test.Node");
    lua_setglobal(L, "node");
    stack->pushObject(sprite, "test.Node");
    lua_setglobal(L, "sprite");
    stack->pushObject(doomed, "test.Node");
    lua_setglobal(L, "doomed");
    // Gives up the reference from new, which destroys the object while the global doomed still
    // refers to its box. The list below thus contains a box with nothing behind it.
    doomed->release();
    ASSERT_EQ(run("vec = test.Plain.new()"), "");

    // Four of the six entries must be skipped: a number, a destroyed object, an object of an
    // unrelated class and a plain table. The node and the sprite remain and move together as
    // elements 0 and 1.
    push("{node, 5, doomed, vec, {}, sprite}");
    Vector<TestNode*> nodes;
    ASSERT_TRUE(luaval_to_mcvector(L, 1, &nodes));
    ASSERT_EQ(nodes.size(), 2);
    EXPECT_EQ(nodes.at(0), node);
    EXPECT_EQ(nodes.at(1), sprite);
    // One reference from new and one from the vector. The script's box adds none, so a script
    // reference alone does not keep an object alive.
    EXPECT_EQ(node->getReferenceCount(), 2u);

    // The element class is checked: a node is not a sprite.
    Vector<TestSprite*> sprites;
    ASSERT_TRUE(luaval_to_mcvector(L, 1, &sprites));
    ASSERT_EQ(sprites.size(), 1);
    EXPECT_EQ(sprites.at(0), sprite);
    EXPECT_EQ(lua_gettop(L), 1);

    // Elements of a class without a binding are never trusted.
    Vector<TestUnbound*> unbound;
    ASSERT_TRUE(luaval_to_mcvector(L, 1, &unbound));
    EXPECT_TRUE(unbound.empty());

    lua_pushnumber(L, 1);
    EXPECT_FALSE(luaval_to_mcvector(L, -1, &nodes));
    EXPECT_FALSE(luaval_to_mcvector<TestNode*>(L, 1, nullptr));
    lua_settop(L, 0);
    // Each vector holds references of its own. They go first, so that the releases below give up
    // the last ones and destroy the objects.
    nodes.clear();
    sprites.clear();
    node->release();
    sprite->release();
}

TEST_F(ConversionsTest, WritingObjectVectorsAndMaps)
{
    auto* node = new TestNode;
    auto* unbound = new TestUnbound;
    auto* sprite = new TestSprite;
    Vector<TestNode*> nodes;
    nodes.pushBack(node);
    // Placed in the middle so that a gap would show. The container writers get no fallback name,
    // unlike object_to_luaval, so an object of an unbound class is left out: the list closes up to
    // two elements, and the map has nil under "b".
    nodes.pushBack(unbound);
    nodes.pushBack(sprite);
    mcvector_to_luaval(L, nodes);
    lua_setglobal(L, "list");
    EXPECT_EQ(eval("return #list .. lbind.type(list[1]) .. lbind.type(list[2])"), "2test.Nodetest.Sprite");

    Map<std::string, TestNode*> map;
    map.insert("a", node);
    map.insert("b", unbound);
    map.insert("c", sprite);
    mcmap_string_key_to_luaval(L, map);
    lua_setglobal(L, "map");
    EXPECT_EQ(eval("return lbind.type(map.a) .. tostring(map.b) .. lbind.type(map.c)"), "test.Nodeniltest.Sprite");
    // The object reached through the map and through the list is the same userdata, so scripts can
    // compare objects no matter which container they came from.
    EXPECT_EQ(eval("return rawequal(map.a, list[1])"), "true");
    EXPECT_EQ(lua_gettop(L), 0);

    nodes.clear();
    map.clear();
    node->release();
    unbound->release();
    sprite->release();
}

TEST_F(ConversionsTest, TypeRegistryStartsEmptyForANewStack)
{
    // An entry left in the shared table from C++ type names to Lua class names. Creating a stack
    // must clear it, or objects could be pushed under a class the new Lua state has not
    // registered.
    g_luaType["leftover"] = "old.Class";
    LuaStack* other = LuaStack::create();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(g_luaType.count("leftover"), 0u);
    EXPECT_LE(g_luaType.max_load_factor(), 1.0f);
    // Put the test classes back for this fixture's own stack.
    g_luaType[typeid(TestNode).name()] = "test.Node";
    g_luaType[typeid(TestSprite).name()] = "test.Sprite";
    // Empties the current pool inside this test, once the registry is restored, so what was queued
    // in it here is not carried over to a later test.
    PoolManager::getInstance()->getCurrentPool()->clear();
}

} // namespace
} // namespace mica::test
