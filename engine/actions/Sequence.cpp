#include "actions/Sequence.h"

#include <new>
#include <typeinfo>

#include "actions/detail/TwoActionChain.h"
#include "actions/detail/ZeroTimeRuns.h"

namespace mica {

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two)
{
    // A composite of nothing could only crash later, when it is run.
    if (!one || !two)
        return nullptr;
    auto* ret = new (std::nothrow) Sequence();
    if (ret && ret->initWithTwoActions(one, two)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

Sequence* Sequence::create(FiniteTimeAction* first, ...)
{
    va_list args;
    va_start(args, first);
    Sequence* ret = createWithVariableList(first, args);
    va_end(args);
    return ret;
}

Sequence* Sequence::createWithVariableList(FiniteTimeAction* first, va_list args)
{
    return detail::chainFromVariableList<Sequence>(first, args);
}

Sequence* Sequence::create(const Vector<FiniteTimeAction*>& actions)
{
    return detail::chainFromList<Sequence>(actions);
}

bool Sequence::initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two)
{
    initWithDuration(one->getDuration() + two->getDuration());
    one->retain();
    two->retain();
    m_actions[0] = one;
    m_actions[1] = two;
    for (int i = 0; i < 2; ++i)
        m_isMoveBy[i] = typeid(*m_actions[i]) == typeid(MoveBy);
    return true;
}

Sequence::~Sequence()
{
    for (FiniteTimeAction* action : m_actions) {
        if (action)
            action->release();
    }
}

Sequence* Sequence::clone() const
{
    return createWithTwoActions(m_actions[0]->clone(), m_actions[1]->clone());
}

Sequence* Sequence::reverse() const
{
    FiniteTimeAction* second = m_actions[1]->reverse();
    FiniteTimeAction* first = m_actions[0]->reverse();
    return createWithTwoActions(second, first);
}

void Sequence::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    m_split = m_actions[0]->getDuration() / m_duration;
    m_last = -1;
}

void Sequence::stop()
{
    if (m_last != -1)
        m_actions[m_last]->stop();
    ActionInterval::stop();
}

void Sequence::switchAction(int found, float newTime)
{
    using detail::ZeroTimeRuns;
    if (ZeroTimeRuns::overran())
        return;
    // A switch may run both actions at one instant; those of zero duration are counted, so that
    // Sequences nested in each other cannot multiply them past the step's share. Both are taken
    // before either runs: a step cut short leaves the Sequence as it was.
    ZeroTimeRuns::Scope scope;
    FiniteTimeAction* const left = m_actions[found == 0 ? 1 : 0];
    if ((found == 0 ? m_last == 1 : m_last != 1) && !ZeroTimeRuns::take(left))
        return;
    FiniteTimeAction* const action = m_actions[found];
    if (!ZeroTimeRuns::take(action))
        return;

    if (found == 0) {
        if (m_last == 1) {
            // Played backwards into the first action.
            m_actions[1]->update(0);
            m_actions[1]->stop();
        }
    } else {
        if (m_last == -1) {
            // One large step skipped the first action: run it whole so it is never lost.
            m_actions[0]->startWithTarget(m_target);
            m_actions[0]->update(1);
            m_actions[0]->stop();
        } else if (m_last == 0) {
            m_actions[0]->update(1);
            m_actions[0]->stop();
        }
    }

    if (found == m_last && action->isDone())
        return;
    if (found != m_last)
        action->startWithTarget(m_target);
    action->update(newTime);
    m_last = found;
}

} // namespace mica
