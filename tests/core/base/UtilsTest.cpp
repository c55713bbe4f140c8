#include <gtest/gtest.h>

#include <string>

#include "core/base/Utils.h"

namespace mica {
namespace {

TEST(UtilsTest, AtofKeepsSevenDecimals)
{
    const struct {
        const char* name;
        const char* text;
        double expected;
    } cases[] = {
        {"plain", "3.5", 3.5},
        {"seven decimals kept", "1.1234567", 1.1234567},
        {"eighth decimal dropped", "1.123456789", 1.1234567},
        {"exponent after decimals dropped", "1.23456789e2", 1.2345678},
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
    EXPECT_DOUBLE_EQ(utils::atof(late.c_str()), 2.123456);

    // Point at index 247: cut after seven decimals, exactly at the limit.
    std::string edge = std::string(246, '0') + "2.123456789";
    EXPECT_DOUBLE_EQ(utils::atof(edge.c_str()), 2.1234567);
}

TEST(UtilsTest, NextPowerOfTwo)
{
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
    EXPECT_GT(now, 1.6e9);
    EXPECT_LE(now, utils::gettime());
}

} // namespace
} // namespace mica
