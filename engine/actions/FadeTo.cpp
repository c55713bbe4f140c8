/*
 * Interpolates a node's opacity from the value read at start to a target value. FadeIn and FadeOut
 * reuse this with 255 and 0 as their targets, unless a linked action supplies one. Their reverse()
 * links the new fade to the one it came from and, at start, takes over the opacity recorded there.
 * The original therefore has to start before its reverse for that opacity to be the node's real
 * one.
 */
#include "actions/FadeTo.h"

#include <new>

#include "core/math/SafeFloat.h"
#include "scene/Node.h"

namespace mica {

namespace {

/// A fade's own reverse is linked without a reference: one to itself would keep it alive for good.
void relink(const FadeTo* self, FadeTo*& link, FadeTo* action)
{
    if (link == action)
        return;
    // Retain comes before release: dropping the old link first could destroy the new action if
    // only the old one kept it alive.
    if (action && action != self)
        action->retain();
    if (link && link != self)
        link->release();
    link = action;
}

void unlink(const FadeTo* self, FadeTo*& link)
{
    if (link && link != self)
        link->release();
    link = nullptr;
}

} // namespace

FadeTo* FadeTo::create(float duration, uint8_t opacity)
{
    auto* ret = new (std::nothrow) FadeTo();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, opacity));
}

bool FadeTo::initWithDuration(float duration, uint8_t opacity)
{
    ActionInterval::initWithDuration(duration);
    m_toOpacity = opacity;
    return true;
}

FadeTo* FadeTo::clone() const
{
    return create(m_duration, m_toOpacity);
}

FadeTo* FadeTo::reverse() const
{
    return nullptr;
}

void FadeTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target)
        m_fromOpacity = target->getOpacity();
}

// The byte operands are promoted to int, so the difference may be negative: from 200 to 0 at time
// 0.25 gives 200 - 200 * 0.25 = 150.
void FadeTo::update(float time)
{
    if (!m_target)
        return;
    // Through int: a float outside the byte's range may not be converted to it directly.
    auto value = saturatedInt(m_fromOpacity + (m_toOpacity - m_fromOpacity) * time);
    m_target->setOpacity(static_cast<uint8_t>(value));
}

FadeIn* FadeIn::create(float d)
{
    auto* ret = new (std::nothrow) FadeIn();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(d, 255));
}

FadeIn::~FadeIn()
{
    unlink(this, m_reverseAction);
}

void FadeIn::setReverseAction(FadeTo* ac)
{
    relink(this, m_reverseAction, ac);
}

FadeIn* FadeIn::clone() const
{
    return create(m_duration);
}

FadeTo* FadeIn::reverse() const
{
    FadeOut* action = FadeOut::create(m_duration);
    // The cast is needed because the link is a non-const pointer whose reference count changes.
    // Only the new fade refers to this one, so no cycle forms.
    if (action)
        action->setReverseAction(const_cast<FadeIn*>(this));
    return action;
}

void FadeIn::startWithTarget(Node* target)
{
    // Looked up at each start, since the linked fade may have run again from another opacity: if
    // it last started at 180, this one ends at 180, not 255.
    m_toOpacity = m_reverseAction ? m_reverseAction->m_fromOpacity : 255;
    FadeTo::startWithTarget(target);
}

FadeOut* FadeOut::create(float d)
{
    auto* ret = new (std::nothrow) FadeOut();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(d, 0));
}

FadeOut::~FadeOut()
{
    unlink(this, m_reverseAction);
}

void FadeOut::setReverseAction(FadeTo* ac)
{
    relink(this, m_reverseAction, ac);
}

FadeOut* FadeOut::clone() const
{
    return create(m_duration);
}

FadeTo* FadeOut::reverse() const
{
    FadeIn* action = FadeIn::create(m_duration);
    if (action)
        action->setReverseAction(const_cast<FadeOut*>(this));
    return action;
}

void FadeOut::startWithTarget(Node* target)
{
    m_toOpacity = m_reverseAction ? m_reverseAction->m_fromOpacity : 0;
    FadeTo::startWithTarget(target);
}

} // namespace mica
