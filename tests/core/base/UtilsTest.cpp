/*
 * Checks the number parsing, rounding to powers of two, the clock, and the parsers for points,
 * sizes and rectangles written in braces. The brace parsers share one rule: malformed text gives
 * an empty or zero result as a whole, not the parts that could be read. The limit of seven
 * decimals seen in utils::atof shows again in the point and size results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/Utils.h"

namespace mica {
namespace {

TEST(UtilsTest, AtofKeepsSevenDecimals)
{
    // Decimals past the seventh are cut, not rounded: 1.123456789 gives 1.1234567, where rounding
    // would give 1.1234568. An exponent after the cut digits still counts, so 1.23456789e2 is read
    // as 1.2345678e2, which is 123.45678.
    const struct {
        const char* name;
        const char* text;
        double expected;
    } cases[] = {
        {"plain", "3.5", 3.5},
        {"seven decimals kept", "1.1234567", 1.1234567},
        {"eighth decimal dropped", "1.123456789", 1.1234567},
        {"exponent after dropped decimals kept", "1.23456789e2", 123.45678},
        {"negative exponent after dropped decimals kept", "-9.87654321E-3", -0.0098765432},
        {"short exponent kept", "1.5e2", 150.0},
        {"no point", "42", 42.0},
        {"negative", "-0.00000019", -0.0000001},
        {"leading blanks", "  7.25", 7.25},
        {"not a number", "abc", 0.0},
        {"empty", "", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(utils::atof(c.text), c.expected);
    }
    EXPECT_EQ(utils::atof(nullptr), 0.0);
}

TEST(UtilsTest, AtofLongText)
{
    // Only the first 255 characters count; a point beyond 248 cuts nothing.
    std::string digits(300, '1');
    EXPECT_DOUBLE_EQ(utils::atof(digits.c_str()), std::stod(std::string(255, '1')));

    // Point at index 248: not cut, so the 255-character limit alone ends the number.
    std::string late = std::string(247, '0') + "2.123456789";
    // The '2' stands at index 247 and the point at 248, which leaves indexes 249 to 254 for six
    // decimals.
    EXPECT_DOUBLE_EQ(utils::atof(late.c_str()), 2.123456);

    // Point at index 247: cut after seven decimals, exactly at the limit.
    std::string edge = std::string(246, '0') + "2.123456789";
    // One zero fewer moves the point to 247, so indexes 248 to 254 hold seven decimals and both
    // limits end the number at the same place.
    EXPECT_DOUBLE_EQ(utils::atof(edge.c_str()), 2.1234567);
}

TEST(UtilsTest, NextPowerOfTwo)
{
    // A power of two is returned unchanged and 0 stays 0. The last case is the largest power of
    // two that an int can hold.
    const struct {
        int x;
        int expected;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {1000, 1024}, {1024, 1024}, {1025, 2048}, {1 << 30, 1 << 30}};
    for (const auto& c : cases)
        EXPECT_EQ(mcNextPOT(c.x), c.expected) << "x = " << c.x;
}

TEST(UtilsTest, GettimeIsWallClock)
{
    const double now = utils::gettime();
    // The bound separates seconds since 1970 from a clock that counts from boot or program start,
    // or one that uses another unit too coarse to reach it.
    EXPECT_GT(now, 1.6e9);
    // Equality is allowed because two calls may fall within the same clock step.
    EXPECT_LE(now, utils::gettime());
}

TEST(UtilsTest, SplitWithForm)
{
    // Exactly two non-empty pieces between one pair of braces are accepted. Text outside the
    // braces is ignored, and blanks inside stay in the pieces, so trimming is left to the caller.
    const struct {
        const char* name;
        const char* text;
        bool ok;
        const char* first;
        const char* second;
    } cases[] = {
        {"pair", "{3,4}", true, "3", "4"},
        {"blanks kept in pieces", "{ 3 , 4 }", true, " 3 ", " 4 "},
        {"text around braces", "x{1.5,2}y", true, "1.5", "2"},
        {"empty", "", false, "", ""},
        {"one piece", "{3}", false, "", ""},
        {"three pieces", "{3,4,5}", false, "", ""},
        {"empty first piece", "{,4}", false, "", ""},
        {"empty second piece", "{3,}", false, "", ""},
        {"empty content", "{}", false, "", ""},
        {"nested open brace", "{{3,4}", false, "", ""},
        {"close before open", "}3,4{", false, "", ""},
        {"no braces", "3,4", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with an old entry to show that the vector is replaced on success and emptied on
        // failure, not appended to.
        std::vector<std::string> parts{"stale"};
        EXPECT_EQ(splitWithForm(c.text, parts), c.ok);
        if (c.ok) {
            ASSERT_EQ(parts.size(), 2u);
            EXPECT_EQ(parts[0], c.first);
            EXPECT_EQ(parts[1], c.second);
        } else {
            EXPECT_TRUE(parts.empty());
        }
    }
}

TEST(UtilsTest, PointAndSizeFromString)
{
    // One table serves both parsers, with x and y standing for width and height. "{,4}" gives 0
    // and 0, not 0 and 4, so a zero result does not tell a caller whether the text was bad.
    const struct {
        const char* text;
        float x;
        float y;
    } cases[] = {
        {"{3,4}", 3, 4},
        {"{ 3 , 4 }", 3, 4},
        {"{-1.25,0.123456789}", -1.25f, 0.1234567f},
        {"{3}", 0, 0},
        {"{3,4,5}", 0, 0},
        {"{,4}", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Vec2 p = PointFromString(c.text);
        EXPECT_FLOAT_EQ(p.x, c.x);
        EXPECT_FLOAT_EQ(p.y, c.y);
        const Size s = SizeFromString(c.text);
        EXPECT_FLOAT_EQ(s.width, c.x);
        EXPECT_FLOAT_EQ(s.height, c.y);
    }
}

TEST(UtilsTest, RectFromString)
{
    // The first inner pair is the origin, the second the size. A fault in one of them discards the
    // other too: "{{1},{30,40}}" does not keep the size 30 by 40. Blanks between the braces and
    // around the comma are accepted.
    const struct {
        const char* name;
        const char* text;
        Rect expected;
    } cases[] = {
        {"rectangle", "{{1,2},{30,40}}", Rect(1, 2, 30, 40)},
        {"blanks", "{ {1, 2}, {30 ,40} }", Rect(1, 2, 30, 40)},
        {"decimals", "{{0.5,-2},{3.25,4}}", Rect(0.5f, -2, 3.25f, 4)},
        {"missing last brace", "{{1,2},{30,40}", Rect::ZERO},
        {"missing comma between", "{{1,2}{30,40}}", Rect::ZERO},
        {"bad origin", "{{1},{30,40}}", Rect::ZERO},
        {"bad size", "{{1,2},{30,40,50}}", Rect::ZERO},
        {"point only", "{1,2}", Rect::ZERO},
        {"empty", "", Rect::ZERO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect r = RectFromString(c.text);
        EXPECT_FLOAT_EQ(r.origin.x, c.expected.origin.x);
        EXPECT_FLOAT_EQ(r.origin.y, c.expected.origin.y);
        EXPECT_FLOAT_EQ(r.size.width, c.expected.size.width);
        EXPECT_FLOAT_EQ(r.size.height, c.expected.size.height);
    }
}

} // namespace
} // namespace mica
