#pragma once

/**
 * @file
 * @brief The easing curves: pure functions from a normalised time (0 at the start of a motion,
 * 1 at its end) to an eased progress.
 *
 * Nothing is clamped: times outside 0..1 go through the same formulas. No state, no allocation.
 */

namespace mica::tweenfunc {

/**
 * @brief Selector of a curve for `tweenTo`. The numbers are stored in armature data files, so
 * they never change. Any value outside −1..30 selects `SineEaseInOut`.
 */
enum TweenType : int {
    CustomEasing = -1,
    Linear = 0,

    SineEaseIn = 1,
    SineEaseOut = 2,
    SineEaseInOut = 3,

    QuadEaseIn = 4,
    QuadEaseOut = 5,
    QuadEaseInOut = 6,

    CubicEaseIn = 7,
    CubicEaseOut = 8,
    CubicEaseInOut = 9,

    QuartEaseIn = 10,
    QuartEaseOut = 11,
    QuartEaseInOut = 12,

    QuintEaseIn = 13,
    QuintEaseOut = 14,
    QuintEaseInOut = 15,

    ExpoEaseIn = 16,
    ExpoEaseOut = 17,
    ExpoEaseInOut = 18,

    CircEaseIn = 19,
    CircEaseOut = 20,
    CircEaseInOut = 21,

    ElasticEaseIn = 22,
    ElasticEaseOut = 23,
    ElasticEaseInOut = 24,

    BackEaseIn = 25,
    BackEaseOut = 26,
    BackEaseInOut = 27,

    BounceEaseIn = 28,
    BounceEaseOut = 29,
    BounceEaseInOut = 30,
};

/**
 * @brief The curve of `type` at `time`.
 *
 * `easingParam` (owned by the caller, may be null) is read only by the custom curve (eight
 * floats, four x/y control points) and by the elastic curves (element 0 is the period, 0.3 when
 * null).
 */
float tweenTo(float time, TweenType type, float* easingParam);

float easeIn(float time, float rate);
float easeOut(float time, float rate);
float easeInOut(float time, float rate);

float sineEaseIn(float time);
float sineEaseOut(float time);
float sineEaseInOut(float time);

float quadraticIn(float time);
float quadraticOut(float time);
float quadraticInOut(float time);

float cubicEaseIn(float time);
float cubicEaseOut(float time);
float cubicEaseInOut(float time);

float quartEaseIn(float time);
float quartEaseOut(float time);
float quartEaseInOut(float time);

float quintEaseIn(float time);
float quintEaseOut(float time);
float quintEaseInOut(float time);

float expoEaseIn(float time);
float expoEaseOut(float time);
float expoEaseInOut(float time);

float circEaseIn(float time);
float circEaseOut(float time);
float circEaseInOut(float time);

/// Exactly 0 at time 0 and 1 at time 1. A period of 0 means the default period 0.3.
float elasticEaseIn(float time, float period);
/// Exactly 0 at time 0 and 1 at time 1. A period of 0 means the default period 0.3.
float elasticEaseOut(float time, float period);
/// Exactly 0 at time 0 and 1 at time 1. A period of 0 means 0.45.
float elasticEaseInOut(float time, float period);

float backEaseIn(float time);
float backEaseOut(float time);
float backEaseInOut(float time);

/// The bounce shape the three bounce curves are built from.
float bounceTime(float time);
float bounceEaseIn(float time);
float bounceEaseOut(float time);
float bounceEaseInOut(float time);

/// Cubic Bezier of four scalar control values.
float bezieratFunction(float a, float b, float c, float d, float t);
/// Cubic Bezier over the y values (elements 1, 3, 5, 7) of four control points; time unchanged
/// when `easingParam` is null.
float customEase(float time, float* easingParam);

} // namespace mica::tweenfunc
