/*
 * Pins the easing curves to known numbers. tweenTo picks a curve by its type and passes on
 * optional parameters; the tests compare it with a table of values, check for monotonic rise,
 * match it against direct calls to the curve functions, and then probe those functions at their
 * ends and at odd parameters. The tests share no state and need no scene. Comparisons are exact
 * where the result should be, and use a small tolerance where float rounding enters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "actions/TweenFunction.h"

namespace mica {
namespace {

using namespace tweenfunc;

TEST(TweenFunctionTest, EveryTypeAtEndpointsAndQuarters)
{
    // Some curves do not meet 0 and 1: ExpoEaseIn stops at 0.999, because it subtracts 0.001 from
    // 2^(10(t − 1)), and ExpoEaseInOut runs from 2^-11 to 1 − 2^-11. At 0.5 the former gives
    // 0.03125 − 0.001 = 0.03025.
    struct Case {
        TweenType type;
        float at[5]; // values at 0, 0.25, 0.5, 0.75, 1
    };
    // Values of the curves evaluated in double precision, independently of the float code.
    const Case cases[] = {
        {Linear, {0, 0.25f, 0.5f, 0.75f, 1}},
        {SineEaseIn, {0, 0.07612047f, 0.2928932f, 0.6173166f, 1}},
        {SineEaseOut, {0, 0.3826834f, 0.7071068f, 0.9238795f, 1}},
        {SineEaseInOut, {0, 0.1464466f, 0.5f, 0.8535534f, 1}},
        {QuadEaseIn, {0, 0.0625f, 0.25f, 0.5625f, 1}},
        {QuadEaseOut, {0, 0.4375f, 0.75f, 0.9375f, 1}},
        {QuadEaseInOut, {0, 0.125f, 0.5f, 0.875f, 1}},
        {CubicEaseIn, {0, 0.015625f, 0.125f, 0.421875f, 1}},
        {CubicEaseOut, {0, 0.578125f, 0.875f, 0.984375f, 1}},
        {CubicEaseInOut, {0, 0.0625f, 0.5f, 0.9375f, 1}},
        {QuartEaseIn, {0, 0.00390625f, 0.0625f, 0.3164062f, 1}},
        {QuartEaseOut, {0, 0.6835938f, 0.9375f, 0.9960938f, 1}},
        {QuartEaseInOut, {0, 0.03125f, 0.5f, 0.96875f, 1}},
        {QuintEaseIn, {0, 0.0009765625f, 0.03125f, 0.2373047f, 1}},
        {QuintEaseOut, {0, 0.7626953f, 0.96875f, 0.9990234f, 1}},
        {QuintEaseInOut, {0, 0.015625f, 0.5f, 0.984375f, 1}},
        {ExpoEaseIn, {0, 0.004524272f, 0.03025f, 0.1757767f, 0.999f}},
        {ExpoEaseOut, {0, 0.8232233f, 0.96875f, 0.9944757f, 1}},
        {ExpoEaseInOut, {0.00048828125f, 0.015625f, 0.5f, 0.984375f, 0.99951171875f}},
        {CircEaseIn, {0, 0.03175416f, 0.1339746f, 0.3385622f, 1}},
        {CircEaseOut, {0, 0.6614378f, 0.8660254f, 0.9682458f, 1}},
        {CircEaseInOut, {0, 0.0669873f, 0.5f, 0.9330127f, 1}},
        {ElasticEaseIn, {0, -0.005524272f, -0.015625f, 0.08838835f, 1}},
        {ElasticEaseOut, {0, 0.9116117f, 1.015625f, 1.005524f, 1}},
        {ElasticEaseInOut, {0, -0.0078125f, 0.5f, 1.007812f, 1}},
        {BackEaseIn, {0, -0.06413656f, -0.0876975f, 0.1825903f, 1}},
        {BackEaseOut, {0, 0.8174097f, 1.087697f, 1.064137f, 1}},
        {BackEaseInOut, {0, -0.09968184f, 0.5f, 1.099682f, 1}},
        {BounceEaseIn, {0, 0.02734375f, 0.234375f, 0.5273438f, 1}},
        {BounceEaseOut, {0, 0.4726562f, 0.765625f, 0.9726562f, 1}},
        {BounceEaseInOut, {0, 0.1171875f, 0.5f, 0.8828125f, 1}},
    };
    const float times[5] = {0, 0.25f, 0.5f, 0.75f, 1};
    for (const Case& c : cases) {
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " at " << times[i]);
            // Null parameters give the elastic curves their default period, for which the table
            // holds.
            EXPECT_NEAR(tweenTo(times[i], c.type, nullptr), c.at[i], 2e-6f);
        }
    }
}

TEST(TweenFunctionTest, CurvesThatShouldNotTurnBackRiseMonotonically)
{
    // The elastic, back and bounce curves are left out because they dip, overshoot or turn back on
    // the way.
    const TweenType monotonic[] = {Linear,         SineEaseIn,     SineEaseOut,  SineEaseInOut, QuadEaseIn,
                                   QuadEaseOut,    QuadEaseInOut,  CubicEaseIn,  CubicEaseOut,  CubicEaseInOut,
                                   QuartEaseIn,    QuartEaseOut,   QuartEaseInOut, QuintEaseIn, QuintEaseOut,
                                   QuintEaseInOut, ExpoEaseIn,     ExpoEaseOut,  ExpoEaseInOut, CircEaseIn,
                                   CircEaseOut,    CircEaseInOut};
    for (TweenType type : monotonic) {
        SCOPED_TRACE(int(type));
        float previous = tweenTo(0, type, nullptr);
        for (int i = 1; i <= 200; ++i) {
            float value = tweenTo(i / 200.0f, type, nullptr);
            // Equal neighbours are allowed; only a step downwards fails.
            EXPECT_GE(value, previous) << "at " << i / 200.0f;
            previous = value;
        }
    }
}

TEST(TweenFunctionTest, TypeSelectsItsFunction)
{
    // Four control points as x, y pairs. The 9s are x values that the curve does not read.
    float params[8] = {9, 0.1f, 9, 0.7f, 9, 0.2f, 9, 0.9f};
    // A period other than the default 0.3 shows that the parameter is really passed on.
    float period[1] = {0.6f};
    const float t = 0.37f;
    EXPECT_EQ(tweenTo(t, CustomEasing, params), customEase(t, params));
    EXPECT_EQ(tweenTo(t, CustomEasing, nullptr), t) << "custom without parameters is linear";
    EXPECT_EQ(tweenTo(t, ElasticEaseIn, period), elasticEaseIn(t, 0.6f));
    EXPECT_EQ(tweenTo(t, ElasticEaseOut, period), elasticEaseOut(t, 0.6f));
    EXPECT_EQ(tweenTo(t, ElasticEaseInOut, period), elasticEaseInOut(t, 0.6f));
    EXPECT_EQ(tweenTo(t, ElasticEaseIn, nullptr), elasticEaseIn(t, 0.3f)) << "elastic defaults to 0.3";
    EXPECT_EQ(tweenTo(t, ElasticEaseOut, nullptr), elasticEaseOut(t, 0.3f));
    EXPECT_EQ(tweenTo(t, ElasticEaseInOut, nullptr), elasticEaseInOut(t, 0.3f));

    // Types from data files outside the table fall back to the sine in-out curve.
    for (int unknown : {31, 100, -2, -1000})
        for (float time : {0.1f, 0.5f, 0.8f})
            EXPECT_EQ(tweenTo(time, static_cast<TweenType>(unknown), nullptr), tweenTo(time, SineEaseInOut, nullptr))
                << "type " << unknown;
}

TEST(TweenFunctionTest, ExactValuesAndEdges)
{
    struct Case {
        const char* name;
        float actual;
        float expected;
    };
    // The y values 0, 0.5, 0.5, 1 give (0 + 3 × 0.5 + 3 × 0.5 + 1) / 8 = 0.5 at the midpoint. The
    // wild x values would show up in the result if they were used.
    float points[8] = {42, 0, -7, 0.5f, 1e6f, 0.5f, 3, 1};
    const Case cases[] = {
        {"customEase ignores the x values", customEase(0.5f, points), 0.5f},
        {"expoEaseIn(0)", expoEaseIn(0), 0},
        {"expoEaseIn(1)", expoEaseIn(1), 0.999f},
        {"expoEaseOut(1)", expoEaseOut(1), 1},
        {"expoEaseOut(0)", expoEaseOut(0), 0},
        {"expoEaseInOut(0)", expoEaseInOut(0), 0.00048828125f},
        {"expoEaseInOut(1)", expoEaseInOut(1), 0.99951171875f},
        {"bounceTime(0)", bounceTime(0), 0},
        {"bounceTime(1)", bounceTime(1), 1},
        {"backEaseIn(1)", backEaseIn(1), 1},
        {"backEaseOut(1)", backEaseOut(1), 1},
        {"easeInOut(0.5, 3)", easeInOut(0.5f, 3), 0.5f},
        {"easeInOut(0.5, 0.2)", easeInOut(0.5f, 0.2f), 0.5f},
        {"quadraticIn is not clamped", quadraticIn(2), 4},
        {"quadraticOut is not clamped", quadraticOut(-1), -3},
        {"bezierat at 0", bezieratFunction(0.2f, 5, 6, 0.9f, 0), 0.2f},
        {"bezierat at 1", bezieratFunction(0.2f, 5, 6, 0.9f, 1), 0.9f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;

    EXPECT_NEAR(backEaseOut(0), 0, 1e-6f);
    EXPECT_LT(backEaseIn(0.1f), 0) << "back in dips below the start";
    EXPECT_GT(backEaseOut(0.9f), 1) << "back out overshoots the end";
    // With rate 2 the curve is t to the power 1/2: 0.09 gives 0.3 and 0.25 gives 0.5.
    for (float t : {0.0f, 0.09f, 0.25f, 0.6f, 1.0f})
        EXPECT_FLOAT_EQ(easeOut(t, 2), std::sqrt(t)) << t;
}

TEST(TweenFunctionTest, ElasticEndsAreExactAndPeriodZeroStaysFinite)
{
    // The ends have to come out exact whatever the period, so that a finished tween rests on its
    // end value.
    for (float period : {0.0f, 0.1f, 0.3f, 0.45f, 2.0f}) {
        SCOPED_TRACE(period);
        EXPECT_EQ(elasticEaseIn(0, period), 0);
        EXPECT_EQ(elasticEaseIn(1, period), 1);
        EXPECT_EQ(elasticEaseOut(0, period), 0);
        EXPECT_EQ(elasticEaseOut(1, period), 1);
        EXPECT_EQ(elasticEaseInOut(0, period), 0);
        EXPECT_EQ(elasticEaseInOut(1, period), 1);
    }
    for (float t : {0.1f, 0.4f, 0.7f, 0.95f}) {
        SCOPED_TRACE(t);
        // A period of 0 selects a default: 0.45 for in-out, 0.3 for the other two. tweenTo without
        // parameters uses 0.3 for all three, so the in-out curve differs between the two routes.
        EXPECT_EQ(elasticEaseInOut(t, 0), elasticEaseInOut(t, 0.45f));
        // A period of 0 from armature data must not turn a node's position into NaN.
        EXPECT_TRUE(std::isfinite(elasticEaseIn(t, 0)));
        EXPECT_TRUE(std::isfinite(elasticEaseOut(t, 0)));
        EXPECT_EQ(elasticEaseIn(t, 0), elasticEaseIn(t, 0.3f));
        EXPECT_EQ(elasticEaseOut(t, 0), elasticEaseOut(t, 0.3f));
    }
}

TEST(TweenFunctionTest, BounceTouchesTheGroundAtEachBreakpointAndPeaksBetween)
{
    // The ground is the value 1; between these landings the result drops below 1 and returns.
    for (double at : {1 / 2.75, 2 / 2.75, 2.5 / 2.75, 1.0})
        EXPECT_NEAR(bounceTime(static_cast<float>(at)), 1, 1e-6f) << "ground at " << at;
    struct Peak {
        float at;
        float height;
    };
    // Each peak lies midway between two landings, as 1.5 does between 1 and 2. Its distance from 1
    // shrinks to a quarter each time: 0.25, 0.0625, 0.015625.
    for (Peak p : {Peak{1.5f / 2.75f, 0.75f}, Peak{2.25f / 2.75f, 0.9375f}, Peak{2.625f / 2.75f, 0.984375f}}) {
        EXPECT_NEAR(bounceTime(p.at), p.height, 1e-6f) << "peak at " << p.at;
        // A peak is a low point of the value, so both neighbours must be larger. The 0.01 step
        // stays inside the last and narrowest arc, which reaches about 0.045 to either side.
        EXPECT_GT(bounceTime(p.at - 0.01f), p.height);
        EXPECT_GT(bounceTime(p.at + 0.01f), p.height);
    }
}

} // namespace
} // namespace mica
