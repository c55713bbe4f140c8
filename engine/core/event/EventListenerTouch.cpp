/*
 * Sets up two kinds of touch listener over the EventListener base: one that keeps a list of
 * claimed touches and one that takes touches in groups. Both are made by a static create that runs
 * init, which passes the kind and its listener ID to the base with a null callback. The claim list
 * holds plain pointers and, in this code, changes through claimTouch, releaseTouch and clone.
 */
#include "core/event/EventListenerTouch.h"

#include <algorithm>
#include <new>

namespace mica {

const std::string EventListenerTouchOneByOne::LISTENER_ID = "__mc_touch_one_by_one";
const std::string EventListenerTouchAllAtOnce::LISTENER_ID = "__mc_touch_all_at_once";

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create()
{
    return autoreleaseIfInit(new (std::nothrow) EventListenerTouchOneByOne(), [&](auto* l) { return l->init(); });
}

bool EventListenerTouchOneByOne::init()
{
    // The dispatcher drives the four touch callbacks itself.
    return EventListener::init(Type::TOUCH_ONE_BY_ONE, LISTENER_ID, nullptr);
}

void EventListenerTouchOneByOne::claimTouch(Touch* touch)
{
    // Null and already claimed touches are ignored, so a touch claimed twice here is listed once
    // and a single releaseTouch drops it.
    if (touch != nullptr && std::find(m_claimedTouches.begin(), m_claimedTouches.end(), touch) == m_claimedTouches.end())
        m_claimedTouches.push_back(touch);
}

void EventListenerTouchOneByOne::releaseTouch(const Touch* touch)
{
    // Only the address is compared, never the touch behind it. Releasing an unclaimed touch
    // changes nothing.
    const auto found = std::find(m_claimedTouches.begin(), m_claimedTouches.end(), touch);
    if (found != m_claimedTouches.end())
        m_claimedTouches.erase(found);
}

bool EventListenerTouchOneByOne::checkAvailable()
{
    // The began answer decides which touches the listener claims.
    return static_cast<bool>(onTouchBegan);
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone()
{
    auto* ret = EventListenerTouchOneByOne::create();
    if (!ret)
        return nullptr;
    ret->onTouchBegan = onTouchBegan;
    ret->onTouchMoved = onTouchMoved;
    ret->onTouchEnded = onTouchEnded;
    ret->onTouchCancelled = onTouchCancelled;
    // The copy starts with the same live claims as the original.
    ret->m_claimedTouches = m_claimedTouches;
    ret->m_needSwallow = m_needSwallow;
    return ret;
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::create()
{
    return autoreleaseIfInit(new (std::nothrow) EventListenerTouchAllAtOnce(),
                             [&](auto* l) { return l->init(); });
}

bool EventListenerTouchAllAtOnce::init()
{
    return EventListener::init(Type::TOUCH_ALL_AT_ONCE, LISTENER_ID, nullptr);
}

bool EventListenerTouchAllAtOnce::checkAvailable()
{
    // One callback of the four is enough, unlike the one-by-one listener, which depends on
    // onTouchBegan.
    return onTouchesBegan || onTouchesMoved || onTouchesEnded || onTouchesCancelled;
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::clone()
{
    auto* ret = EventListenerTouchAllAtOnce::create();
    if (!ret)
        return nullptr;
    ret->onTouchesBegan = onTouchesBegan;
    ret->onTouchesMoved = onTouchesMoved;
    ret->onTouchesEnded = onTouchesEnded;
    ret->onTouchesCancelled = onTouchesCancelled;
    return ret;
}

} // namespace mica
