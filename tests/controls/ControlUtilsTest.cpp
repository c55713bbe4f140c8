/*
 * Checks the colour conversions between RGB and HSV in both directions, and the union of two
 * rectangles. Hues are in degrees, while the other parts run from 0 to 1. Colours without a hue
 * need care: black gives a hue of -1 and grey gives NaN, and the way back must accept both.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "controls/ControlUtils.h"

namespace mica {
namespace {

using extension::ControlUtils;
using extension::HSV;
using extension::RGBA;

struct HsvCase {
    const char* name;
    RGBA rgb;
    HSV hsv; // a hue of NAN means "not a number"
};

TEST(ControlUtilsTest, HsvFromRgb)
{
    // Rose shows a negative hue being brought into range: red is largest, so the hue is 60 * (0 -
    // 0.5) / 1 = -30, and adding 360 gives 330.
    const HsvCase cases[] = {
        {"red", {1, 0, 0, 1}, {0, 1, 1}},
        {"blue", {0, 0, 1, 1}, {240, 1, 1}},
        {"rose", {1, 0, 0.5, 1}, {330, 1, 1}},
        {"green, half", {0, 0.5, 0, 1}, {120, 1, 0.5}},
        {"black", {0, 0, 0, 1}, {-1, 0, 0}},
        {"mid grey", {0.5, 0.5, 0.5, 1}, {NAN, 0, 0.5}},
    };
    for (const HsvCase& c : cases) {
        const HSV hsv = ControlUtils::HSVfromRGB(c.rgb);
        // NaN equals nothing, itself included, so a plain comparison would fail even for the right
        // answer.
        if (std::isnan(c.hsv.h))
            EXPECT_TRUE(std::isnan(hsv.h)) << c.name;
        else
            EXPECT_DOUBLE_EQ(hsv.h, c.hsv.h) << c.name;
        EXPECT_DOUBLE_EQ(hsv.s, c.hsv.s) << c.name;
        EXPECT_DOUBLE_EQ(hsv.v, c.hsv.v) << c.name;
    }
}

TEST(ControlUtilsTest, RgbFromHsv)
{
    // A saturated colour with a NaN hue is treated as hue 0, red. The hue of -1e30 is far beyond
    // what an integer sector number can hold, so it must not be converted to one unchecked.
    const HsvCase cases[] = {
        {"hue 360 is red", {1, 0, 0, 1}, {360, 1, 1}},
        {"hue 0 is red", {1, 0, 0, 1}, {0, 1, 1}},
        {"green, half value", {0, 0.5, 0, 1}, {120, 1, 0.5}},
        {"blue", {0, 0, 1, 1}, {240, 1, 1}},
        {"magenta sector", {1, 0, 1, 1}, {300, 1, 1}},
        {"cyan sector", {0, 1, 1, 1}, {180, 1, 1}},
        {"yellow", {1, 1, 0, 1}, {60, 1, 1}},
        {"grey without hue", {0.5, 0.5, 0.5, 1}, {NAN, 0, 0.5}},
        {"grey whatever the hue", {0.5, 0.5, 0.5, 1}, {90, 0, 0.5}},
        {"black hue", {0.25, 0.25, 0.25, 1}, {-1, 0, 0.25}},
        {"no hue, saturated", {1, 0, 0, 1}, {NAN, 1, 1}},
        {"far negative hue takes the last sector", {1, 0, 1, 1}, {-1e30, 1, 1}},
    };
    for (const HsvCase& c : cases) {
        const RGBA rgb = ControlUtils::RGBfromHSV(c.hsv);
        EXPECT_NEAR(rgb.r, c.rgb.r, 1e-9) << c.name;
        EXPECT_NEAR(rgb.g, c.rgb.g, 1e-9) << c.name;
        EXPECT_NEAR(rgb.b, c.rgb.b, 1e-9) << c.name;
        EXPECT_EQ(rgb.a, 1.0) << c.name;
    }
}

TEST(ControlUtilsTest, RgbSurvivesTheRoundTrip)
{
    // The grey passes through a NaN hue and the black through -1, so the special values of one
    // function are fed to the other.
    for (const RGBA rgb : {RGBA{0.2, 0.4, 0.6, 1}, RGBA{0.9, 0.1, 0.3, 1}, RGBA{0.3, 0.3, 0.3, 1}, RGBA{0, 0, 0, 1}}) {
        const RGBA back = ControlUtils::RGBfromHSV(ControlUtils::HSVfromRGB(rgb));
        EXPECT_NEAR(back.r, rgb.r, 1e-9);
        EXPECT_NEAR(back.g, rgb.g, 1e-9);
        EXPECT_NEAR(back.b, rgb.b, 1e-9);
    }
}

TEST(ControlUtilsTest, RectUnion)
{
    // The edges run from 0 to 15 across and from -5 to 10 up, hence 15 x 15.
    EXPECT_EQ(ControlUtils::RectUnion(Rect(0, 0, 10, 10), Rect(5, -5, 10, 10)), Rect(0, -5, 15, 15));
    EXPECT_EQ(ControlUtils::RectUnion(Rect::ZERO, Rect(5, 5, 10, 10)), Rect(0, 0, 15, 15))
        << "a zero rectangle at the origin counts";
    EXPECT_EQ(ControlUtils::RectUnion(Rect(-4, -2, 8, 4), Rect(-10, -5, 20, 10)), Rect(-10, -5, 20, 10));
}

} // namespace
} // namespace mica
