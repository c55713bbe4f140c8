/*
 * Maps linear progress to eased progress with pure functions that keep no state. A dispatcher
 * picks the curve from a type value, and the curves can also be called directly. In most families
 * the out form is the in form turned about the centre, and the in-out form plays each at half
 * size, one per half of the time. Results may leave the range 0 to 1, notably for the back and
 * elastic curves.
 */
#include "actions/TweenFunction.h"

#include <cmath>

namespace mica::tweenfunc {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kDefaultElasticPeriod = 0.3f;
constexpr float kBackOvershoot = 1.70158f;
constexpr float kBackInOutOvershoot = 2.5949094f; // kBackOvershoot × 1.525

} // namespace

// Only the custom and elastic types read easingParam. The elastic ones need one float, the period,
// and the custom one needs at least eight. Null is accepted: it selects the default period, or
// leaves the time unchanged for the custom type.
float tweenTo(float time, TweenType type, float* easingParam)
{
    switch (type) {
    case CustomEasing:
        return customEase(time, easingParam);
    case Linear:
        return time;

    case SineEaseIn:
        return sineEaseIn(time);
    case SineEaseOut:
        return sineEaseOut(time);
    case SineEaseInOut:
        return sineEaseInOut(time);

    case QuadEaseIn:
        return quadraticIn(time);
    case QuadEaseOut:
        return quadraticOut(time);
    case QuadEaseInOut:
        return quadraticInOut(time);

    case CubicEaseIn:
        return cubicEaseIn(time);
    case CubicEaseOut:
        return cubicEaseOut(time);
    case CubicEaseInOut:
        return cubicEaseInOut(time);

    case QuartEaseIn:
        return quartEaseIn(time);
    case QuartEaseOut:
        return quartEaseOut(time);
    case QuartEaseInOut:
        return quartEaseInOut(time);

    case QuintEaseIn:
        return quintEaseIn(time);
    case QuintEaseOut:
        return quintEaseOut(time);
    case QuintEaseInOut:
        return quintEaseInOut(time);

    case ExpoEaseIn:
        return expoEaseIn(time);
    case ExpoEaseOut:
        return expoEaseOut(time);
    case ExpoEaseInOut:
        return expoEaseInOut(time);

    case CircEaseIn:
        return circEaseIn(time);
    case CircEaseOut:
        return circEaseOut(time);
    case CircEaseInOut:
        return circEaseInOut(time);

    case ElasticEaseIn:
        return elasticEaseIn(time, easingParam ? easingParam[0] : kDefaultElasticPeriod);
    case ElasticEaseOut:
        return elasticEaseOut(time, easingParam ? easingParam[0] : kDefaultElasticPeriod);
    case ElasticEaseInOut:
        return elasticEaseInOut(time, easingParam ? easingParam[0] : kDefaultElasticPeriod);

    case BackEaseIn:
        return backEaseIn(time);
    case BackEaseOut:
        return backEaseOut(time);
    case BackEaseInOut:
        return backEaseInOut(time);

    case BounceEaseIn:
        return bounceEaseIn(time);
    case BounceEaseOut:
        return bounceEaseOut(time);
    case BounceEaseInOut:
        return bounceEaseInOut(time);
    }
    // Types come from data files: an unknown one still eases.
    return sineEaseInOut(time);
}

float easeIn(float time, float rate)
{
    return powf(time, rate);
}

float easeOut(float time, float rate)
{
    // The inverse of easeIn at the same rate, which must not be 0. With rate 2, 0.25 becomes 0.5,
    // and easeIn takes 0.5 back to 0.25.
    return powf(time, 1 / rate);
}

float easeInOut(float time, float rate)
{
    // Doubling gives each half its own unit range. With rate 2, 0.25 gives 0.5 × 0.5² = 0.125, and
    // 0.75 gives 1 - 0.5 × 0.5² = 0.875.
    time *= 2;
    if (time < 1)
        return 0.5f * powf(time, rate);
    return 1.0f - 0.5f * powf(2 - time, rate);
}

float sineEaseIn(float time)
{
    // A quarter of a cosine wave: flat at 0 and steepest at 1. Half way gives about 0.293.
    return 1 - cosf(time * kHalfPi);
}

float sineEaseOut(float time)
{
    return sinf(time * kHalfPi);
}

float sineEaseInOut(float time)
{
    return -0.5f * (cosf(kPi * time) - 1);
}

float quadraticIn(float time)
{
    return time * time;
}

float quadraticOut(float time)
{
    return -time * (time - 2);
}

float quadraticInOut(float time)
{
    time *= 2;
    if (time < 1)
        return 0.5f * time * time;
    time -= 1;
    // The second half restarts from 0 after the shift: 0.75 becomes 0.5, and the result is 0.875.
    return -0.5f * (time * (time - 2) - 1);
}

float cubicEaseIn(float time)
{
    return time * time * time;
}

float cubicEaseOut(float time)
{
    // Shifting to -1 to 0 makes the cube rise from -1 to 0, and adding 1 lifts it into range: 0.5
    // gives 0.875.
    time -= 1;
    return time * time * time + 1;
}

float cubicEaseInOut(float time)
{
    time *= 2;
    if (time < 1)
        return 0.5f * time * time * time;
    time -= 2;
    return 0.5f * (time * time * time + 2);
}

float quartEaseIn(float time)
{
    return time * time * time * time;
}

float quartEaseOut(float time)
{
    time -= 1;
    // An even power loses the sign of the shifted time, so the term is negated here, unlike in the
    // cubic and quintic curves. 0.5 gives 1 - 0.0625 = 0.9375.
    return -(time * time * time * time - 1);
}

float quartEaseInOut(float time)
{
    time *= 2;
    if (time < 1)
        return 0.5f * time * time * time * time;
    time -= 2;
    return -0.5f * (time * time * time * time - 2);
}

float quintEaseIn(float time)
{
    return time * time * time * time * time;
}

float quintEaseOut(float time)
{
    time -= 1;
    return time * time * time * time * time + 1;
}

float quintEaseInOut(float time)
{
    time *= 2;
    if (time < 1)
        return 0.5f * time * time * time * time * time;
    time -= 2;
    return 0.5f * (time * time * time * time * time + 2);
}

float expoEaseIn(float time)
{
    // At the start the power is 2^-10, about 0.00098, which the subtracted 0.001 nearly cancels.
    // The same term makes the value at 1 come out as 0.999.
    return time == 0 ? 0 : exp2f(10 * (time - 1)) - 0.001f;
}

float expoEaseOut(float time)
{
    // The formula alone would stop at 1 - 2^-10, about 0.999, so the end is returned exactly.
    return time == 1 ? 1 : -exp2f(-10 * time) + 1;
}

float expoEaseInOut(float time)
{
    time *= 2;
    if (time < 1)
        return 0.5f * exp2f(10 * (time - 1));
    return 0.5f * (-exp2f(-10 * (time - 1)) + 2);
}

float circEaseIn(float time)
{
    // Follows a quarter circle: 0.6 gives 1 - 0.8 = 0.2. Time must stay within -1 to 1, or the
    // root of a negative number gives NaN.
    return static_cast<float>(-(std::sqrt(static_cast<double>(1 - time * time)) - 1.0));
}

float circEaseOut(float time)
{
    time -= 1;
    return sqrtf(1 - time * time);
}

float circEaseInOut(float time)
{
    time *= 2;
    if (time < 1)
        return static_cast<float>(-0.5 * (std::sqrt(static_cast<double>(1 - time * time)) - 1.0));
    time -= 2;
    return static_cast<float>(0.5 * (std::sqrt(static_cast<double>(1 - time * time)) + 1.0));
}

float elasticEaseIn(float time, float period)
{
    if (time == 0 || time == 1)
        return time;
    // A period of 0 (possible in armature data) would divide by zero and give NaN.
    if (period == 0)
        period = kDefaultElasticPeriod;
    // A quarter period of shift puts the sine at its peak when the shifted time is 0, so the
    // growing swing arrives at 1.
    float s = period / 4;
    time -= 1;
    return exp2f(10 * time) * sinf(-kPi * (time - s) * 2 / period);
}

float elasticEaseOut(float time, float period)
{
    if (time == 0 || time == 1)
        return time;
    if (period == 0)
        period = kDefaultElasticPeriod;
    float s = period / 4;
    // The swing starts at -1, cancelling the added 1, and shrinks around 1: by half time its size
    // is at most 2^-5, about 0.03.
    return exp2f(-10 * time) * sinf(kPi * (time - s) * 2 / period) + 1;
}

float elasticEaseInOut(float time, float period)
{
    if (time == 0 || time == 1)
        return time;
    // Time now runs from -1 to 1 and the swing is largest at 0, where both branches meet at 0.5.
    time = time * 2 - 1;
    // Reached only for an explicit period of 0; a null parameter in tweenTo passes the default
    // period instead.
    if (period == 0)
        period = 0.45f;
    float s = period / 4;
    if (time < 0)
        return -0.5f * exp2f(10 * time) * sinf(kPi * (time - s) * 2 / period);
    return 0.5f * exp2f(-10 * time) * sinf(kPi * (time - s) * 2 / period) + 1;
}

float backEaseIn(float time)
{
    // Dips below 0 before rising: 0.5 gives about -0.088. Callers must accept values outside 0 to
    // 1.
    return time * time * ((kBackOvershoot + 1) * time - kBackOvershoot);
}

float backEaseOut(float time)
{
    time -= 1;
    return time * time * ((kBackOvershoot + 1) * time + kBackOvershoot) + 1;
}

float backEaseInOut(float time)
{
    time *= 2;
    if (time < 1)
        return 0.5f * time * time * ((kBackInOutOvershoot + 1) * time - kBackInOutOvershoot);
    time -= 2;
    return 0.5f * time * time * ((kBackInOutOvershoot + 1) * time + kBackInOutOvershoot) + 1;
}

// Four parabolas of equal steepness (7.5625 is 2.75²) meet at height 1, with low points at 0,
// 0.75, 0.9375 and 0.984375. For 0.5 the second applies: 7.5625 × 0.04545² + 0.75 = 0.765625.
float bounceTime(float time)
{
    // The thresholds are compared in double precision; the arithmetic stays in float.
    if (time < 1 / 2.75) {
        return 7.5625f * time * time;
    }
    if (time < 2 / 2.75) {
        time -= 0.54545456f; // 1.5 / 2.75
        return 7.5625f * time * time + 0.75f;
    }
    if (time < 2.5 / 2.75) {
        time -= 0.8181818f; // 2.25 / 2.75
        return 7.5625f * time * time + 0.9375f;
    }
    time -= 0.95454544f; // 2.625 / 2.75
    return 7.5625f * time * time + 0.984375f;
}

float bounceEaseIn(float time)
{
    return 1 - bounceTime(1 - time);
}

float bounceEaseOut(float time)
{
    return bounceTime(time);
}

float bounceEaseInOut(float time)
{
    // The first half is the mirrored bounce at half height, the second the plain one above 0.5:
    // 0.25 gives about 0.117 and 0.75 about 0.883.
    if (time < 0.5f)
        return (1 - bounceTime(1 - time * 2)) * 0.5f;
    return bounceTime(time * 2 - 1) * 0.5f + 0.5f;
}

float bezieratFunction(float a, float b, float c, float d, float t)
{
    // The four weights add up to 1, so the result is a at t = 0 and d at t = 1, with b and c
    // pulling the curve between them.
    return powf(1 - t, 3) * a + 3 * t * powf(1 - t, 2) * b + 3 * powf(t, 2) * (1 - t) * c + powf(t, 3) * d;
}

float customEase(float time, float* easingParam)
{
    if (!easingParam)
        return time;
    float u = 1 - time;
    // The same cubic blend, with time itself as the curve parameter; only entries 1, 3, 5 and 7
    // are read. The curve starts at entry 1 and ends at entry 7, so it runs from 0 to 1 only if
    // the data says so. Entries 0, 0, 1, 1 give 0.5 half way.
    return u * u * u * easingParam[1] + 3 * easingParam[3] * time * u * u + 3 * easingParam[5] * time * time * u +
           easingParam[7] * time * time * time;
}

} // namespace mica::tweenfunc
