/*
 * Checks that clampFloat and saturatedInt give a defined result for NaN, infinities and values out
 * of range. This matters most for the integer form, because in C++ converting a floating-point
 * value that does not fit the int is undefined behaviour.
 */
#include <gtest/gtest.h>

#include <climits>
#include <limits>

#include "core/math/SafeFloat.h"

namespace mica {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(SafeFloatTest, ClampGivesAValueInsideTheRangeForEveryInput)
{
    struct Case {
        const char* name;
        float value;
        float expected;
    };
    // NaN compares false with both bounds, so plain range tests could let it through; it must end
    // at the low bound.
    const Case cases[] = {
        {"inside", 42.5f, 42.5f},     {"low end", 0.0f, 0.0f},      {"high end", 100.0f, 100.0f},
        {"below", -3.0f, 0.0f},       {"above", 250.0f, 100.0f},    {"NaN", kNaN, 0.0f},
        {"-NaN", -kNaN, 0.0f},        {"+inf", kInf, 100.0f},       {"-inf", -kInf, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clampFloat(c.value, 0.0f, 100.0f), c.expected) << c.name;
}

TEST(SafeFloatTest, SaturatedIntTruncatesAndHoldsToTheIntRange)
{
    struct Case {
        const char* name;
        // A double holds 2147483647 exactly, whereas a float would round it up to 2147483648,
        // already past INT_MAX.
        double value;
        int expected;
    };
    const Case cases[] = {
        {"positive fraction", 7.9, 7},
        {"negative fraction", -7.9, -7},
        {"NaN", static_cast<double>(kNaN), 0},
        {"+inf", static_cast<double>(kInf), INT_MAX},
        {"-inf", -static_cast<double>(kInf), INT_MIN},
        {"just past the top", 2147483648.0, INT_MAX},
        {"far past the bottom", -1e30, INT_MIN},
        {"largest int", 2147483647.0, INT_MAX},
        {"smallest int", -2147483648.0, INT_MIN},
        {"float 1e10", static_cast<double>(1e10f), INT_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(saturatedInt(c.value), c.expected) << c.name;
}

} // namespace
} // namespace mica
