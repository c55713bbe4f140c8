/*
 * Steps two actions side by side on one target with the same progress value. That works only
 * because both last equally long, which is arranged once at the pairing by wrapping the shorter
 * one in a Sequence with a delay. Starting, stopping and updating then simply go to both, the
 * first one before the second.
 */
#include "actions/Spawn.h"

#include <new>

#include "actions/DelayTime.h"
#include "actions/Sequence.h"
#include "actions/detail/TwoActionChain.h"
#include "actions/detail/ZeroTimeRuns.h"

namespace mica {

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two)
{
    // A composite of nothing could only crash later, when it is run.
    if (!one || !two)
        return nullptr;
    auto* ret = new (std::nothrow) Spawn();
    if (ret && ret->initWithTwoActions(one, two)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

Spawn* Spawn::create(FiniteTimeAction* first, ...)
{
    va_list args;
    va_start(args, first);
    Spawn* ret = createWithVariableList(first, args);
    va_end(args);
    return ret;
}

Spawn* Spawn::createWithVariableList(FiniteTimeAction* first, va_list args)
{
    return detail::chainFromVariableList<Spawn>(first, args);
}

Spawn* Spawn::create(const Vector<FiniteTimeAction*>& actions)
{
    return detail::chainFromList<Spawn>(actions);
}

bool Spawn::initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two)
{
    float d1 = one->getDuration();
    float d2 = two->getDuration();
    // The longer duration becomes the Spawn's own. With 2 and 5 seconds, the first action becomes
    // a Sequence of itself and a 3 second delay, so it finishes at progress 0.4 and waits out the
    // rest.
    initWithDuration(d1 > d2 ? d1 : d2);

    if (d1 > d2)
        two = Sequence::createWithTwoActions(two, DelayTime::create(d1 - d2));
    else if (d1 < d2)
        one = Sequence::createWithTwoActions(one, DelayTime::create(d2 - d1));
    // A failed padding ends here before anything is retained; both members are still null, so the
    // destructor releases nothing.
    if (!one || !two)
        return false;

    m_one = one;
    m_two = two;
    m_one->retain();
    m_two->retain();
    return true;
}

Spawn::~Spawn()
{
    if (m_one)
        m_one->release();
    if (m_two)
        m_two->release();
}

Spawn* Spawn::clone() const
{
    FiniteTimeAction* one = m_one->clone();
    FiniteTimeAction* two = m_two->clone();
    return createWithTwoActions(one, two);
}

Spawn* Spawn::reverse() const
{
    // A padded action is a Sequence, whose reverse swaps its halves: the delay then comes first
    // and the short action runs at the end.
    FiniteTimeAction* one = m_one->reverse();
    FiniteTimeAction* two = m_two->reverse();
    return createWithTwoActions(one, two);
}

void Spawn::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    m_one->startWithTarget(target);
    m_two->startWithTarget(target);
}

void Spawn::stop()
{
    m_one->stop();
    m_two->stop();
    ActionInterval::stop();
}

void Spawn::update(float time)
{
    if (detail::ZeroTimeRuns::overran())
        return;
    // Spawns of zero duration nested in each other fan out at one instant: their runs are counted.
    detail::ZeroTimeRuns::Scope scope;
    // Both runs are counted before either action is updated, so a refusal never leaves one action
    // a step ahead of the other.
    if (!detail::ZeroTimeRuns::take(m_one) || !detail::ZeroTimeRuns::take(m_two))
        return;
    m_one->update(time);
    m_two->update(time);
}

} // namespace mica
