/*
 * Runs an inner interval action on a reshaped clock: an ease's update turns its own progress into
 * a curve value and hands that to the inner action, while start and stop are passed through.
 * Creation goes through initWithAction, which must succeed before the ease is used, since start,
 * stop and update reach for the inner action without a null check. Clones and reverses build a
 * fresh ease around a clone or reverse of the inner action, and come out null when the inner
 * action cannot supply one.
 */
#include "actions/ActionEase.h"

#include "actions/detail/RetainedSlot.h"

namespace mica {

namespace {

/// A new ease of type T around the reverse of `inner`; null when the inner action has none.
template <class T, class... Param>
T* easeOfReverse(const ActionInterval* inner, Param... param)
{
    // The reversed action is a new one, which the ease built around it retains; the original inner
    // action is left as it was.
    ActionInterval* reversed = inner->reverse();
    return reversed ? T::create(reversed, param...) : nullptr;
}

} // namespace

// --- ActionEase ---------------------------------------------------------------------------------

bool ActionEase::initWithAction(ActionInterval* action)
{
    // Checked before anything is touched, so a refused ease keeps its old duration and inner
    // action.
    if (!action)
        return false;
    initWithDuration(action->getDuration());
    detail::replaceRetained(m_inner, action);
    return true;
}

ActionEase::~ActionEase()
{
    // Null when initialisation never succeeded, as create can drop an ease that was refused a null
    // action.
    if (m_inner)
        m_inner->release();
}

ActionInterval* ActionEase::getInnerAction()
{
    return m_inner;
}

ActionEase* ActionEase::clone() const
{
    return nullptr;
}

ActionEase* ActionEase::reverse() const
{
    return nullptr;
}

void ActionEase::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // The inner action keeps a target of its own, so it needs its own start; otherwise its updates
    // would have no node to work on.
    m_inner->startWithTarget(target);
}

void ActionEase::stop()
{
    m_inner->stop();
    ActionInterval::stop();
}

void ActionEase::update(float time)
{
    // The base passes progress through unchanged; the concrete eases override this to apply their
    // curve.
    m_inner->update(time);
}

bool EaseRateAction::initWithAction(ActionInterval* action, float rate)
{
    // The base refuses a null action, and the rate is then left alone.
    if (!ActionEase::initWithAction(action))
        return false;
    m_rate = rate == 0 ? 1 : rate;
    return true;
}

bool EaseElastic::initWithAction(ActionInterval* action, float period)
{
    if (!ActionEase::initWithAction(action))
        return false;
    // Stored as given: unlike a rate, a period of 0 is not replaced.
    m_period = period;
    return true;
}

// --- Power curves -------------------------------------------------------------------------------

EaseIn* EaseIn::create(ActionInterval* action, float rate)
{
    auto* ret = new (std::nothrow) EaseIn();
    // The test of ret comes first because the nothrow new yields null when memory runs out; a
    // failed init also makes create return null.
    return autoreleaseIfInit(ret, ret && ret->initWithAction(action, rate));
}

EaseIn* EaseIn::clone() const
{
    // The inner action is cloned too, so the copy can run on another node without disturbing this
    // one. A null inner clone is refused by initWithAction, which makes this clone null as well.
    return create(m_inner->clone(), m_rate);
}

EaseIn* EaseIn::reverse() const
{
    // A rate of 2 becomes 0.5, so at time 0.25 the reversed inner action receives 0.5.
    return easeOfReverse<EaseIn>(m_inner, 1 / m_rate);
}

void EaseIn::update(float time)
{
    // With rate 2, time 0.5 puts the inner action at 0.25, which makes for a slow start.
    m_inner->update(tweenfunc::easeIn(time, m_rate));
}

EaseOut* EaseOut::create(ActionInterval* action, float rate)
{
    auto* ret = new (std::nothrow) EaseOut();
    return autoreleaseIfInit(ret, ret && ret->initWithAction(action, rate));
}

EaseOut* EaseOut::clone() const
{
    return create(m_inner->clone(), m_rate);
}

EaseOut* EaseOut::reverse() const
{
    return easeOfReverse<EaseOut>(m_inner, 1 / m_rate);
}

void EaseOut::update(float time)
{
    // With rate 2, time 0.25 puts the inner action at 0.5, which makes for a fast start.
    m_inner->update(tweenfunc::easeOut(time, m_rate));
}

EaseInOut* EaseInOut::create(ActionInterval* action, float rate)
{
    auto* ret = new (std::nothrow) EaseInOut();
    return autoreleaseIfInit(ret, ret && ret->initWithAction(action, rate));
}

EaseInOut* EaseInOut::clone() const
{
    return create(m_inner->clone(), m_rate);
}

EaseInOut* EaseInOut::reverse() const
{
    // The curve eases at both ends, so the rate carries over instead of being inverted as in
    // EaseIn and EaseOut.
    return easeOfReverse<EaseInOut>(m_inner, m_rate);
}

void EaseInOut::update(float time)
{
    m_inner->update(tweenfunc::easeInOut(time, m_rate));
}

// --- Curve eases --------------------------------------------------------------------------------

ActionEase* EaseExponentialIn::reverse() const
{
    return easeOfReverse<EaseExponentialOut>(m_inner);
}

ActionEase* EaseExponentialOut::reverse() const
{
    return easeOfReverse<EaseExponentialIn>(m_inner);
}

EaseExponentialInOut* EaseExponentialInOut::reverse() const
{
    return easeOfReverse<EaseExponentialInOut>(m_inner);
}

// Swapping In for Out keeps the slow part at the same end of the path: a motion that leaves A
// slowly arrives back at A slowly.
ActionEase* EaseSineIn::reverse() const
{
    return easeOfReverse<EaseSineOut>(m_inner);
}

ActionEase* EaseSineOut::reverse() const
{
    return easeOfReverse<EaseSineIn>(m_inner);
}

EaseSineInOut* EaseSineInOut::reverse() const
{
    return easeOfReverse<EaseSineInOut>(m_inner);
}

// Back curves overshoot, so the inner action can receive progress outside 0 to 1; the swap keeps
// the overshoot at the same end of the path.
ActionEase* EaseBackIn::reverse() const
{
    return easeOfReverse<EaseBackOut>(m_inner);
}

ActionEase* EaseBackOut::reverse() const
{
    return easeOfReverse<EaseBackIn>(m_inner);
}

EaseBackInOut* EaseBackInOut::reverse() const
{
    return easeOfReverse<EaseBackInOut>(m_inner);
}

// The swap leaves the bounces where they were on the path, now at the end of the motion instead of
// its start.
ActionEase* EaseBounceIn::reverse() const
{
    return easeOfReverse<EaseBounceOut>(m_inner);
}

ActionEase* EaseBounceOut::reverse() const
{
    return easeOfReverse<EaseBounceIn>(m_inner);
}

EaseBounceInOut* EaseBounceInOut::reverse() const
{
    return easeOfReverse<EaseBounceInOut>(m_inner);
}

// From here to the cubic eases the same curve is applied to the reversed inner action, so an In
// ease starts slowly in both directions.
EaseQuadraticActionIn* EaseQuadraticActionIn::reverse() const
{
    return easeOfReverse<EaseQuadraticActionIn>(m_inner);
}

EaseQuadraticActionOut* EaseQuadraticActionOut::reverse() const
{
    return easeOfReverse<EaseQuadraticActionOut>(m_inner);
}

EaseQuadraticActionInOut* EaseQuadraticActionInOut::reverse() const
{
    return easeOfReverse<EaseQuadraticActionInOut>(m_inner);
}

EaseQuarticActionIn* EaseQuarticActionIn::reverse() const
{
    return easeOfReverse<EaseQuarticActionIn>(m_inner);
}

EaseQuarticActionOut* EaseQuarticActionOut::reverse() const
{
    return easeOfReverse<EaseQuarticActionOut>(m_inner);
}

EaseQuarticActionInOut* EaseQuarticActionInOut::reverse() const
{
    return easeOfReverse<EaseQuarticActionInOut>(m_inner);
}

EaseQuinticActionIn* EaseQuinticActionIn::reverse() const
{
    return easeOfReverse<EaseQuinticActionIn>(m_inner);
}

EaseQuinticActionOut* EaseQuinticActionOut::reverse() const
{
    return easeOfReverse<EaseQuinticActionOut>(m_inner);
}

EaseQuinticActionInOut* EaseQuinticActionInOut::reverse() const
{
    return easeOfReverse<EaseQuinticActionInOut>(m_inner);
}

EaseCircleActionIn* EaseCircleActionIn::reverse() const
{
    return easeOfReverse<EaseCircleActionIn>(m_inner);
}

EaseCircleActionOut* EaseCircleActionOut::reverse() const
{
    return easeOfReverse<EaseCircleActionOut>(m_inner);
}

EaseCircleActionInOut* EaseCircleActionInOut::reverse() const
{
    return easeOfReverse<EaseCircleActionInOut>(m_inner);
}

EaseCubicActionIn* EaseCubicActionIn::reverse() const
{
    return easeOfReverse<EaseCubicActionIn>(m_inner);
}

EaseCubicActionOut* EaseCubicActionOut::reverse() const
{
    return easeOfReverse<EaseCubicActionOut>(m_inner);
}

EaseCubicActionInOut* EaseCubicActionInOut::reverse() const
{
    return easeOfReverse<EaseCubicActionInOut>(m_inner);
}

// --- Elastic ------------------------------------------------------------------------------------

EaseElasticIn* EaseElasticIn::create(ActionInterval* action, float period)
{
    auto* ret = new (std::nothrow) EaseElasticIn();
    return autoreleaseIfInit(ret, ret && ret->initWithAction(action, period));
}

EaseElasticIn* EaseElasticIn::create(ActionInterval* action)
{
    // Goes through the other overload, so allocation and null handling stay in one place.
    return create(action, 0.3f);
}

EaseElasticIn* EaseElasticIn::clone() const
{
    return create(m_inner->clone(), m_period);
}

ActionEase* EaseElasticIn::reverse() const
{
    // The oscillation stays at the same end of the path, and with the period handed on it keeps
    // its spacing.
    return easeOfReverse<EaseElasticOut>(m_inner, m_period);
}

void EaseElasticIn::update(float time)
{
    m_inner->update(tweenfunc::elasticEaseIn(time, m_period));
}

EaseElasticOut* EaseElasticOut::create(ActionInterval* action, float period)
{
    auto* ret = new (std::nothrow) EaseElasticOut();
    return autoreleaseIfInit(ret, ret && ret->initWithAction(action, period));
}

EaseElasticOut* EaseElasticOut::create(ActionInterval* action)
{
    return create(action, 0.3f);
}

EaseElasticOut* EaseElasticOut::clone() const
{
    return create(m_inner->clone(), m_period);
}

ActionEase* EaseElasticOut::reverse() const
{
    return easeOfReverse<EaseElasticIn>(m_inner, m_period);
}

void EaseElasticOut::update(float time)
{
    m_inner->update(tweenfunc::elasticEaseOut(time, m_period));
}

EaseElasticInOut* EaseElasticInOut::create(ActionInterval* action, float period)
{
    auto* ret = new (std::nothrow) EaseElasticInOut();
    return autoreleaseIfInit(ret, ret && ret->initWithAction(action, period));
}

EaseElasticInOut* EaseElasticInOut::create(ActionInterval* action)
{
    return create(action, 0.3f);
}

EaseElasticInOut* EaseElasticInOut::clone() const
{
    return create(m_inner->clone(), m_period);
}

EaseElasticInOut* EaseElasticInOut::reverse() const
{
    return easeOfReverse<EaseElasticInOut>(m_inner, m_period);
}

void EaseElasticInOut::update(float time)
{
    m_inner->update(tweenfunc::elasticEaseInOut(time, m_period));
}

// --- Bezier -------------------------------------------------------------------------------------

EaseBezierAction* EaseBezierAction::create(ActionInterval* action)
{
    auto* ret = new (std::nothrow) EaseBezierAction();
    return autoreleaseIfInit(ret, ret && ret->initWithAction(action));
}

void EaseBezierAction::setBezierParamer(float p0, float p1, float p2, float p3)
{
    // Values are neither checked nor clamped, and a change made while running shows at the next
    // update.
    m_p0 = p0;
    m_p1 = p1;
    m_p2 = p2;
    m_p3 = p3;
}

EaseBezierAction* EaseBezierAction::clone() const
{
    EaseBezierAction* ret = create(m_inner->clone());
    // create leaves the default control values in place, so they must be copied over; it returns
    // null when the inner action has no clone.
    if (ret)
        ret->setBezierParamer(m_p0, m_p1, m_p2, m_p3);
    return ret;
}

EaseBezierAction* EaseBezierAction::reverse() const
{
    EaseBezierAction* ret = easeOfReverse<EaseBezierAction>(m_inner);
    if (ret)
        ret->setBezierParamer(m_p3, m_p2, m_p1, m_p0);
    return ret;
}

void EaseBezierAction::update(float time)
{
    // Control values 0, 0, 1, 1 turn time 0.25 into about 0.156 and leave 0.5 at 0.5. Values
    // outside 0 to 1 can push the inner progress out of that range.
    m_inner->update(tweenfunc::bezieratFunction(m_p0, m_p1, m_p2, m_p3, time));
}

} // namespace mica
