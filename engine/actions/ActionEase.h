#pragma once

#include <new>

#include "actions/ActionInterval.h"
#include "actions/TweenFunction.h"

namespace mica {

/**
 * @brief Wraps an interval action and feeds it an eased progress: each update with t updates
 * the inner action with curve(t).
 *
 * The ease takes the inner action's duration once, at initialisation, and is stepped and finishes
 * by its own clock; the inner action is only started, updated and stopped, never stepped. The
 * inner action is retained for the ease's lifetime. The base eases nothing and neither clones
 * nor reverses; the concrete eases below do.
 */
class ActionEase : public ActionInterval {
public:
    /// False for a null action; otherwise takes its duration, retains it and returns true.
    bool initWithAction(ActionInterval* action);
    ~ActionEase() override;

    virtual ActionInterval* getInnerAction();

    /// Null: only the concrete eases clone.
    ActionEase* clone() const override;
    /// Null: only the concrete eases reverse.
    ActionEase* reverse() const override;
    void startWithTarget(Node* target) override;
    /// Stops the inner action first.
    void stop() override;
    void update(float time) override;

protected:
    ActionEase() = default;

    ActionInterval* m_inner{nullptr};
};

/// Base of the power-curve eases; the rate is read at every update.
class EaseRateAction : public ActionEase {
public:
    void setRate(float rate) { m_rate = rate; }
    float getRate() const { return m_rate; }

protected:
    EaseRateAction() = default;
    /// A rate of 0 would make the curve a jump (or divide by zero): it becomes 1, no easing.
    bool initWithAction(ActionInterval* action, float rate);

    float m_rate{1};
};

/// Base of the elastic eases; the period is read at every update.
class EaseElastic : public ActionEase {
public:
    void setPeriod(float period) { m_period = period; }
    float getPeriod() const { return m_period; }

protected:
    EaseElastic() = default;
    bool initWithAction(ActionInterval* action, float period = 0.3f);

    float m_period{0.3f};
};

/// Base of the bounce eases.
class EaseBounce : public ActionEase {
protected:
    EaseBounce() = default;
};

namespace detail {

/// One ease over a curve without parameters: creation and the eased update.
template <class Self, class Base, float (*Curve)(float)>
class CurveEase : public Base {
public:
    /// Null when `action` is null.
    static Self* create(ActionInterval* action)
    {
        auto* ret = new (std::nothrow) Self();
        return autoreleaseIfInit(ret, ret && ret->initWithAction(action));
    }

    void update(float time) override { this->m_inner->update(Curve(time)); }

protected:
    CurveEase() = default;
};

} // namespace detail

// The rest of a curve ease: clone and reverse (typed as the class when it reverses into itself),
// and the constructor that the shared create calls.
#define MICA_CURVE_EASE_BODY(Self, Reversed)                                                        \
public:                                                                                           \
    Self* clone() const override { return create(m_inner->clone()); }                              \
    Reversed* reverse() const override;                                                            \
                                                                                                  \
protected:                                                                                        \
    template <class, class, float (*)(float)>                                                     \
    friend class detail::CurveEase;                                                               \
    Self() = default

// --- Power curves -------------------------------------------------------------------------------

/// powf(t, rate). Reverses into an EaseIn of rate 1/rate.
class EaseIn : public EaseRateAction {
public:
    static EaseIn* create(ActionInterval* action, float rate);
    EaseIn* clone() const override;
    EaseIn* reverse() const override;
    void update(float time) override;

protected:
    EaseIn() = default;
};

/// powf(t, 1/rate). Reverses into an EaseOut of rate 1/rate.
class EaseOut : public EaseRateAction {
public:
    static EaseOut* create(ActionInterval* action, float rate);
    EaseOut* clone() const override;
    EaseOut* reverse() const override;
    void update(float time) override;

protected:
    EaseOut() = default;
};

/// The power curve in, then out. Reverses into an EaseInOut of the same rate.
class EaseInOut : public EaseRateAction {
public:
    static EaseInOut* create(ActionInterval* action, float rate);
    EaseInOut* clone() const override;
    EaseInOut* reverse() const override;
    void update(float time) override;

protected:
    EaseInOut() = default;
};

// --- Exponential, sine and back: In and Out swap when reversed ----------------------------------

/// Reverses into EaseExponentialOut.
class EaseExponentialIn : public detail::CurveEase<EaseExponentialIn, ActionEase, tweenfunc::expoEaseIn> {
    MICA_CURVE_EASE_BODY(EaseExponentialIn, ActionEase);
};

/// Reverses into EaseExponentialIn.
class EaseExponentialOut : public detail::CurveEase<EaseExponentialOut, ActionEase, tweenfunc::expoEaseOut> {
    MICA_CURVE_EASE_BODY(EaseExponentialOut, ActionEase);
};

class EaseExponentialInOut
    : public detail::CurveEase<EaseExponentialInOut, ActionEase, tweenfunc::expoEaseInOut> {
    MICA_CURVE_EASE_BODY(EaseExponentialInOut, EaseExponentialInOut);
};

/// Reverses into EaseSineOut.
class EaseSineIn : public detail::CurveEase<EaseSineIn, ActionEase, tweenfunc::sineEaseIn> {
    MICA_CURVE_EASE_BODY(EaseSineIn, ActionEase);
};

/// Reverses into EaseSineIn.
class EaseSineOut : public detail::CurveEase<EaseSineOut, ActionEase, tweenfunc::sineEaseOut> {
    MICA_CURVE_EASE_BODY(EaseSineOut, ActionEase);
};

class EaseSineInOut : public detail::CurveEase<EaseSineInOut, ActionEase, tweenfunc::sineEaseInOut> {
    MICA_CURVE_EASE_BODY(EaseSineInOut, EaseSineInOut);
};

/// Reverses into EaseBackOut.
class EaseBackIn : public detail::CurveEase<EaseBackIn, ActionEase, tweenfunc::backEaseIn> {
    MICA_CURVE_EASE_BODY(EaseBackIn, ActionEase);
};

/// Reverses into EaseBackIn.
class EaseBackOut : public detail::CurveEase<EaseBackOut, ActionEase, tweenfunc::backEaseOut> {
    MICA_CURVE_EASE_BODY(EaseBackOut, ActionEase);
};

class EaseBackInOut : public detail::CurveEase<EaseBackInOut, ActionEase, tweenfunc::backEaseInOut> {
    MICA_CURVE_EASE_BODY(EaseBackInOut, EaseBackInOut);
};

// --- Elastic: In and Out swap when reversed, the period is kept ---------------------------------

class EaseElasticIn : public EaseElastic {
public:
    static EaseElasticIn* create(ActionInterval* action, float period);
    /// Period 0.3.
    static EaseElasticIn* create(ActionInterval* action);
    EaseElasticIn* clone() const override;
    ActionEase* reverse() const override; ///< An EaseElasticOut.
    void update(float time) override;

protected:
    EaseElasticIn() = default;
};

class EaseElasticOut : public EaseElastic {
public:
    static EaseElasticOut* create(ActionInterval* action, float period);
    /// Period 0.3.
    static EaseElasticOut* create(ActionInterval* action);
    EaseElasticOut* clone() const override;
    ActionEase* reverse() const override; ///< An EaseElasticIn.
    void update(float time) override;

protected:
    EaseElasticOut() = default;
};

class EaseElasticInOut : public EaseElastic {
public:
    static EaseElasticInOut* create(ActionInterval* action, float period);
    /// Period 0.3.
    static EaseElasticInOut* create(ActionInterval* action);
    EaseElasticInOut* clone() const override;
    EaseElasticInOut* reverse() const override;
    void update(float time) override;

protected:
    EaseElasticInOut() = default;
};

// --- Bounce: In and Out swap when reversed ------------------------------------------------------

/// Reverses into EaseBounceOut.
class EaseBounceIn : public detail::CurveEase<EaseBounceIn, EaseBounce, tweenfunc::bounceEaseIn> {
    MICA_CURVE_EASE_BODY(EaseBounceIn, ActionEase);
};

/// Reverses into EaseBounceIn.
class EaseBounceOut : public detail::CurveEase<EaseBounceOut, EaseBounce, tweenfunc::bounceEaseOut> {
    MICA_CURVE_EASE_BODY(EaseBounceOut, ActionEase);
};

class EaseBounceInOut : public detail::CurveEase<EaseBounceInOut, EaseBounce, tweenfunc::bounceEaseInOut> {
    MICA_CURVE_EASE_BODY(EaseBounceInOut, EaseBounceInOut);
};

// --- Bezier -------------------------------------------------------------------------------------

/**
 * @brief Eases through a cubic Bezier of four control values, set with `setBezierParamer`.
 *
 * Until they are set the control values are 0, 1/3, 2/3 and 1, which is no easing.
 */
class EaseBezierAction : public ActionEase {
public:
    static EaseBezierAction* create(ActionInterval* action);
    virtual void setBezierParamer(float p0, float p1, float p2, float p3);

    EaseBezierAction* clone() const override;
    /// The control values in reverse order around the reversed inner action.
    EaseBezierAction* reverse() const override;
    void update(float time) override;

protected:
    EaseBezierAction() = default;

    float m_p0{0};
    float m_p1{1.0f / 3};
    float m_p2{2.0f / 3};
    float m_p3{1};
};

// --- Polynomial and circle curves: each reverses into its own class -----------------------------

class EaseQuadraticActionIn
    : public detail::CurveEase<EaseQuadraticActionIn, ActionEase, tweenfunc::quadraticIn> {
    MICA_CURVE_EASE_BODY(EaseQuadraticActionIn, EaseQuadraticActionIn);
};

class EaseQuadraticActionOut
    : public detail::CurveEase<EaseQuadraticActionOut, ActionEase, tweenfunc::quadraticOut> {
    MICA_CURVE_EASE_BODY(EaseQuadraticActionOut, EaseQuadraticActionOut);
};

class EaseQuadraticActionInOut
    : public detail::CurveEase<EaseQuadraticActionInOut, ActionEase, tweenfunc::quadraticInOut> {
    MICA_CURVE_EASE_BODY(EaseQuadraticActionInOut, EaseQuadraticActionInOut);
};

class EaseQuarticActionIn : public detail::CurveEase<EaseQuarticActionIn, ActionEase, tweenfunc::quartEaseIn> {
    MICA_CURVE_EASE_BODY(EaseQuarticActionIn, EaseQuarticActionIn);
};

class EaseQuarticActionOut : public detail::CurveEase<EaseQuarticActionOut, ActionEase, tweenfunc::quartEaseOut> {
    MICA_CURVE_EASE_BODY(EaseQuarticActionOut, EaseQuarticActionOut);
};

class EaseQuarticActionInOut
    : public detail::CurveEase<EaseQuarticActionInOut, ActionEase, tweenfunc::quartEaseInOut> {
    MICA_CURVE_EASE_BODY(EaseQuarticActionInOut, EaseQuarticActionInOut);
};

class EaseQuinticActionIn : public detail::CurveEase<EaseQuinticActionIn, ActionEase, tweenfunc::quintEaseIn> {
    MICA_CURVE_EASE_BODY(EaseQuinticActionIn, EaseQuinticActionIn);
};

class EaseQuinticActionOut : public detail::CurveEase<EaseQuinticActionOut, ActionEase, tweenfunc::quintEaseOut> {
    MICA_CURVE_EASE_BODY(EaseQuinticActionOut, EaseQuinticActionOut);
};

class EaseQuinticActionInOut
    : public detail::CurveEase<EaseQuinticActionInOut, ActionEase, tweenfunc::quintEaseInOut> {
    MICA_CURVE_EASE_BODY(EaseQuinticActionInOut, EaseQuinticActionInOut);
};

class EaseCircleActionIn : public detail::CurveEase<EaseCircleActionIn, ActionEase, tweenfunc::circEaseIn> {
    MICA_CURVE_EASE_BODY(EaseCircleActionIn, EaseCircleActionIn);
};

class EaseCircleActionOut : public detail::CurveEase<EaseCircleActionOut, ActionEase, tweenfunc::circEaseOut> {
    MICA_CURVE_EASE_BODY(EaseCircleActionOut, EaseCircleActionOut);
};

class EaseCircleActionInOut
    : public detail::CurveEase<EaseCircleActionInOut, ActionEase, tweenfunc::circEaseInOut> {
    MICA_CURVE_EASE_BODY(EaseCircleActionInOut, EaseCircleActionInOut);
};

class EaseCubicActionIn : public detail::CurveEase<EaseCubicActionIn, ActionEase, tweenfunc::cubicEaseIn> {
    MICA_CURVE_EASE_BODY(EaseCubicActionIn, EaseCubicActionIn);
};

class EaseCubicActionOut : public detail::CurveEase<EaseCubicActionOut, ActionEase, tweenfunc::cubicEaseOut> {
    MICA_CURVE_EASE_BODY(EaseCubicActionOut, EaseCubicActionOut);
};

class EaseCubicActionInOut
    : public detail::CurveEase<EaseCubicActionInOut, ActionEase, tweenfunc::cubicEaseInOut> {
    MICA_CURVE_EASE_BODY(EaseCubicActionInOut, EaseCubicActionInOut);
};

#undef MICA_CURVE_EASE_BODY

} // namespace mica
