/*
 * Runs a stored function on every update, whatever the time. The update goes through the virtual
 * execute, so the variant that passes the node along replaces that step and inherits the rest,
 * including the reference held on the callback object.
 */
#include "actions/CallFunc.h"

#include <new>

namespace mica {

CallFunc* CallFunc::create(const std::function<void()>& func)
{
    auto* ret = new (std::nothrow) CallFunc();
    if (!ret)
        return nullptr;
    ret->m_function = func;
    ret->autorelease();
    return ret;
}

CallFunc::~CallFunc()
{
    if (m_selectorTarget)
        m_selectorTarget->release();
}

bool CallFunc::initWithTarget(Ref* target)
{
    // Retaining first matters when the same object is passed again: releasing its last reference
    // first would destroy it before it is stored.
    if (target)
        target->retain();
    if (m_selectorTarget)
        m_selectorTarget->release();
    m_selectorTarget = target;
    return true;
}

void CallFunc::setTargetCallback(Ref* target)
{
    if (target != m_selectorTarget)
        initWithTarget(target);
}

void CallFunc::execute()
{
    if (m_function)
        m_function();
}

CallFunc* CallFunc::clone() const
{
    // The copy keeps the function even when a target callback is set: a clone has the same
    // settings, and the target callback alone calls nothing.
    CallFunc* copy = create(m_function);
    // Gives the copy its own reference, which its destructor releases.
    if (copy)
        copy->initWithTarget(m_selectorTarget);
    return copy;
}

CallFunc* CallFunc::reverse() const
{
    return clone();
}

void CallFunc::update(float /*time*/)
{
    execute();
}

CallFuncN* CallFuncN::create(const std::function<void(Node*)>& func)
{
    auto* ret = new (std::nothrow) CallFuncN();
    if (!ret)
        return nullptr;
    ret->m_functionN = func;
    ret->autorelease();
    return ret;
}

void CallFuncN::execute()
{
    // The target is read at call time, so one action run on different nodes passes the current
    // one.
    if (m_functionN)
        m_functionN(m_target);
}

CallFuncN* CallFuncN::clone() const
{
    CallFuncN* copy = create(m_functionN);
    if (copy)
        copy->initWithTarget(m_selectorTarget);
    return copy;
}

CallFuncN* CallFuncN::reverse() const
{
    return clone();
}

} // namespace mica
