/*
 * Checks Value, a holder for one of several kinds: nothing, numbers, a boolean, text or a
 * container. The first tests fix what each getter returns for each kind, including values outside
 * the target's range. The next ones cover ownership: copies are independent, moves empty the
 * source, and a value may be assigned from something it contains. The rest deal with container
 * access on the wrong kind and with the printed description.
 */
#include <gtest/gtest.h>

#include <string>
#include <limits>
#include <type_traits>
#include <utility>

#include "core/base/Value.h"

namespace mica {
namespace {

// One row gives a value and the expected result of six getters, so a rule for one kind can be read
// across a single line.
struct ConversionCase {
    const char* name;
    Value value;
    unsigned char asByte;
    int asInt;
    float asFloat;
    double asDouble;
    bool asBool;
    std::string asString;
};

TEST(ValueTest, ConversionTable)
{
    // A byte is the low eight bits of the integer result: 300 gives 300 - 256 = 44, -2 gives 254,
    // and 1e10 is first limited to 2147483647 and so gives 255. Numbers in text lose decimals past
    // the seventh, though asString returns the text unchanged. As a boolean, text is false just
    // for "0" and "false"; "False", empty text and a null C string, which is stored as empty text,
    // are true. Containers convert to zero, false and empty text, even when they have elements.
    const ConversionCase cases[] = {
        {"none", Value(), 0, 0, 0.0f, 0.0, false, ""},
        {"byte", Value(static_cast<unsigned char>(65)), 65, 65, 65.0f, 65.0, true, "A"},
        {"byte zero", Value(static_cast<unsigned char>(0)), 0, 0, 0.0f, 0.0, false, std::string(1, '\0')},
        {"integer", Value(300), 44, 300, 300.0f, 300.0, true, "300"},
        {"negative integer", Value(-2), 254, -2, -2.0f, -2.0, true, "-2"},
        {"integer zero", Value(0), 0, 0, 0.0f, 0.0, false, "0"},
        {"float", Value(3.99f), 3, 3, 3.99f, static_cast<double>(3.99f), true, "3.99"},
        {"negative float", Value(-3.99f), 253, -3, -3.99f, static_cast<double>(-3.99f), true, "-3.99"},
        {"float third", Value(1.0f / 3.0f), 0, 0, 1.0f / 3.0f, static_cast<double>(1.0f / 3.0f), true, "0.3333333"},
        {"float whole", Value(100.0f), 100, 100, 100.0f, 100.0, true, "100"},
        {"float large", Value(1.0e10f), 255, 2147483647, 1.0e10f, 1.0e10, true, "1e+10"},
        {"double half", Value(0.5), 0, 0, 0.5f, 0.5, true, "0.5"},
        {"double third", Value(1.0 / 3.0), 0, 0, static_cast<float>(1.0 / 3.0), 1.0 / 3.0, true,
         "0.3333333333333333"},
        {"double 300.7", Value(300.7), 44, 300, 300.7f, 300.7, true, "300.7"},
        {"bool true", Value(true), 1, 1, 1.0f, 1.0, true, "true"},
        {"bool false", Value(false), 0, 0, 0.0f, 0.0, false, "false"},
        {"string number", Value("300.5"), 44, 300, 300.5f, 300.5, true, "300.5"},
        {"string long decimals", Value("1.123456789"), 1, 1, 1.1234567f, 1.1234567, true, "1.123456789"},
        {"string text", Value("abc"), 0, 0, 0.0f, 0.0, true, "abc"},
        {"string empty", Value(""), 0, 0, 0.0f, 0.0, true, ""},
        {"string zero", Value("0"), 0, 0, 0.0f, 0.0, false, "0"},
        {"string false", Value("false"), 0, 0, 0.0f, 0.0, false, "false"},
        {"string False", Value("False"), 0, 0, 0.0f, 0.0, true, "False"},
        {"null C string", Value(static_cast<const char*>(nullptr)), 0, 0, 0.0f, 0.0, true, ""},
        {"vector", Value(ValueVector{Value(1)}), 0, 0, 0.0f, 0.0, false, ""},
        {"map", Value(ValueMap{{"a", Value(1)}}), 0, 0, 0.0f, 0.0, false, ""},
        {"int-key map", Value(ValueMapIntKey{{1, Value(1)}}), 0, 0, 0.0f, 0.0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.asByte(), c.asByte);
        EXPECT_EQ(c.value.asInt(), c.asInt);
        // Floating results are compared with a small tolerance; the integer, byte, boolean and
        // text results have to match exactly.
        EXPECT_FLOAT_EQ(c.value.asFloat(), c.asFloat);
        EXPECT_DOUBLE_EQ(c.value.asDouble(), c.asDouble);
        EXPECT_EQ(c.value.asBool(), c.asBool);
        EXPECT_EQ(c.value.asString(), c.asString);
    }
}

TEST(ValueTest, NonFiniteFloatsConvertWithoutOverflow)
{
    // Converting such a value to int by a plain cast is undefined in C++. Here not-a-number
    // becomes 0 and the others stop at the nearest int limit. The minimum is written as a
    // subtraction because 2147483648 alone does not fit an int.
    const struct {
        const char* name;
        Value value;
        int asInt;
    } cases[] = {
        {"nan", Value(std::numeric_limits<double>::quiet_NaN()), 0},
        {"+inf", Value(std::numeric_limits<float>::infinity()), 2147483647},
        {"-huge", Value(-1.0e300), -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.asInt(), c.asInt);
    }
}

TEST(ValueTest, TextOutOfRangeConvertsWithoutOverflow)
{
    // Text beyond the int range stops at the limits, and the byte follows from that: the maximum
    // ends in FF and the minimum in 00. "  -12abc" shows that leading blanks are skipped and
    // parsing stops at the first letter; -12 as a byte is 256 - 12 = 244, or F4.
    const struct {
        const char* text;
        int asInt;
        unsigned char asByte;
    } cases[] = {
        {"2147483647", 2147483647, 0xFF},
        {"2147483648", 2147483647, 0xFF},
        {"99999999999999999999999", 2147483647, 0xFF},
        {"-2147483649", -2147483647 - 1, 0},
        {"-99999999999999999999999", -2147483647 - 1, 0},
        {"  -12abc", -12, 0xF4},
        {"300", 300, 44},
        {"x", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Value(c.text).asInt(), c.asInt);
        EXPECT_EQ(Value(c.text).asByte(), c.asByte);
    }
}

TEST(ValueTest, CopiesAreDeep)
{
    Value source(ValueMap{{"k", Value(ValueVector{Value(1), Value("x")})}});
    Value copy(source);
    // Writes two levels down and then adds a key at the top, so a copy that shared either the map
    // or the inner vector would show in the source.
    copy.asValueMap()["k"].asValueVector()[0] = 2;
    copy.asValueMap()["new"] = Value(true);
    EXPECT_EQ(source.asValueMap().size(), 1u);
    EXPECT_EQ(source.asValueMap().at("k").asValueVector()[0].asInt(), 1);

    Value assigned;
    assigned = source;
    // Copy assignment is checked separately from the copy constructor, since the two can differ in
    // what they share.
    assigned.asValueMap().clear();
    EXPECT_EQ(source.asValueMap().size(), 1u);

    ValueVector vector{Value(1)};
    Value fromVector(vector);
    fromVector.asValueVector().push_back(Value(2));
    EXPECT_EQ(vector.size(), 1u);
}

TEST(ValueTest, MoveLeavesSourceEmpty)
{
    Value source("text");
    Value moved(std::move(source));
    // Reading a moved-from Value is part of what is tested: it must hold the NONE kind and not
    // just some unspecified state.
    EXPECT_EQ(source.getType(), Value::Type::NONE);
    EXPECT_EQ(source.asString(), "");
    EXPECT_EQ(moved.asString(), "text");

    Value target(ValueVector{Value(1)});
    // The target held a vector, so the assignment has to release that and take over the text and
    // its kind together.
    target = std::move(moved);
    EXPECT_EQ(moved.getType(), Value::Type::NONE);
    EXPECT_EQ(target.getType(), Value::Type::STRING);
    EXPECT_EQ(target.asString(), "text");

    ValueMap map{{"a", Value(1)}};
    Value fromTemporary(std::move(map));
    EXPECT_EQ(fromTemporary.asValueMap().size(), 1u);
}

TEST(ValueTest, AssignmentChangesKind)
{
    // A single object goes through the kinds, so each step must release what was held and record
    // the new kind. The literals also check which overload is chosen: true must be stored as a
    // boolean and the cast 9 as a byte, not as integers.
    Value v("text");
    v = 7;
    EXPECT_EQ(v.getType(), Value::Type::INTEGER);
    v = 2.5f;
    EXPECT_EQ(v.getType(), Value::Type::FLOAT);
    v = true;
    EXPECT_EQ(v.getType(), Value::Type::BOOLEAN);
    v = static_cast<unsigned char>(9);
    EXPECT_EQ(v.getType(), Value::Type::BYTE);
    v = ValueVector{Value(1), Value(2)};
    EXPECT_EQ(v.asValueVector().size(), 2u);
    v = ValueMap{{"a", Value(1)}};
    EXPECT_EQ(v.getType(), Value::Type::MAP);
    v.clear();
    EXPECT_EQ(v.getType(), Value::Type::NONE);
}

// Assigning from a value held inside the target must not read freed memory.
TEST(ValueTest, AssignmentFromOwnElement)
{
    Value copied(ValueMap{{"inner", Value(ValueVector{Value("deep")})}});
    // The right-hand side lives in the map that this assignment throws away, so its content has to
    // be secured before the old map is released.
    copied = copied.asValueMap().at("inner");
    ASSERT_EQ(copied.getType(), Value::Type::VECTOR);
    EXPECT_EQ(copied.asValueVector()[0].asString(), "deep");

    Value moved(ValueVector{Value("only")});
    // The same hazard with a move: the element is owned by the vector being replaced.
    moved = std::move(moved.asValueVector()[0]);
    EXPECT_EQ(moved.asString(), "only");

    Value self(ValueVector{Value(1)});
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wself-assign-overloaded"
    self = self; // deliberately: self-assignment must keep the value
#pragma GCC diagnostic pop
    // Passes a reference to the value's own vector through the container assignment, where
    // comparing the addresses of two Value objects would not detect the overlap.
    self = self.asValueVector();
    EXPECT_EQ(self.asValueVector().size(), 1u);
}

TEST(ValueTest, ContainerAccessOnOtherKind)
{
    // Being const matters here: access to a container of another kind yields an empty one and
    // leaves the integer in place.
    const Value constInt(5);
    EXPECT_TRUE(constInt.asValueVector().empty());
    EXPECT_TRUE(constInt.asValueMap().empty());
    EXPECT_TRUE(constInt.asIntKeyMap().empty());
    EXPECT_EQ(constInt.asInt(), 5);

    Value v;
    // On a non-const Value the same access changes the kind and drops what was there. The map with
    // "a" is lost when asIntKeyMap is called, so code that merely wants to look should go through
    // a const reference.
    v.asValueMap()["a"] = Value(1);
    EXPECT_EQ(v.getType(), Value::Type::MAP);
    v.asIntKeyMap()[3] = Value(2);
    EXPECT_EQ(v.getType(), Value::Type::INT_KEY_MAP);
    EXPECT_EQ(v.asIntKeyMap().size(), 1u);
}

TEST(ValueTest, Description)
{
    // The text starts and ends with a newline, and each level of nesting adds one tab. Vector
    // elements are labelled by index, and an inner container opens on a new line after its label,
    // which leaves a blank behind "1:". The maps have one entry, so the expected text does not
    // depend on their order.
    const struct {
        const char* name;
        Value value;
        const char* expected;
    } cases[] = {
        {"scalar", Value(3), "\n3\n"},
        {"map", Value(ValueMap{{"a", Value(1)}}), "\n{\n\ta: 1\n}\n"},
        {"int-key map", Value(ValueMapIntKey{{7, Value("x")}}), "\n{\n\t7: x\n}\n"},
        {"nested vector", Value(ValueVector{Value(1), Value(ValueVector{Value(true)})}),
         "\n[\n\t0: 1\n\t1: \n\t[\n\t\t0: true\n\t]\n]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.getDescription(), c.expected);
    }
}

TEST(ValueTest, NullConstantsAreEmpty)
{
    EXPECT_EQ(Value::Null.getType(), Value::Type::NONE);
    EXPECT_TRUE(ValueVectorNull.empty());
    EXPECT_TRUE(ValueMapNull.empty());
    EXPECT_TRUE(ValueMapIntKeyNull.empty());
}

// A growing std::vector moves its elements only if that cannot throw and otherwise copies them,
// which for nested values would mean deep copies. The check happens at compile time.
static_assert(std::is_nothrow_move_constructible<Value>::value, "Value moves without throwing");

} // namespace
} // namespace mica
