/*
 * Ties a callback to one manager by listening under an event name made from LISTENER_ID and the
 * manager's address. Events arriving there are cast to EventAssetsManagerEx before the callback
 * sees them. Both create and clone go through init and return an autoreleased listener, or null on
 * failure.
 */
#include "assets/EventListenerAssetsManagerEx.h"

#include <cstdio>
#include <new>

#include "assets/EventAssetsManagerEx.h"

namespace mica::extension {

const std::string EventListenerAssetsManagerEx::LISTENER_ID = "__mc_assets_manager_";

EventListenerAssetsManagerEx* EventListenerAssetsManagerEx::create(
    AssetsManagerEx* manager, const std::function<void(EventAssetsManagerEx*)>& callback)
{
    auto* ret = new (std::nothrow) EventListenerAssetsManagerEx();
    if (ret && ret->init(manager, callback)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool EventListenerAssetsManagerEx::init(const AssetsManagerEx* manager,
                                        const std::function<void(EventAssetsManagerEx*)>& callback)
{
    m_AssetsManagerEx = manager;
    m_onAssetsManagerExEvent = callback;
    char id[64];
    std::snprintf(id, sizeof(id), "%p", static_cast<const void*>(manager));
    // The lambda reads the callback through this, so it belongs to this listener alone.
    return EventListenerCustom::init(LISTENER_ID + id, [this](EventCustom* event) {
        // Only the manager raises events under this name; anything else is not passed on.
        auto* assetsEvent = dynamic_cast<EventAssetsManagerEx*>(event);
        if (assetsEvent && m_onAssetsManagerExEvent)
            m_onAssetsManagerExEvent(assetsEvent);
    });
}

bool EventListenerAssetsManagerEx::checkAvailable()
{
    // A null manager or an empty callback does not fail init here; it is this check that reports
    // such a listener as unusable.
    return EventListenerCustom::checkAvailable() && m_AssetsManagerEx && m_onAssetsManagerExEvent;
}

// Runs init again instead of copying the base, because a copied lambda would still point at the
// original listener.
EventListenerAssetsManagerEx* EventListenerAssetsManagerEx::clone()
{
    auto* ret = new (std::nothrow) EventListenerAssetsManagerEx();
    if (ret && ret->init(m_AssetsManagerEx, m_onAssetsManagerExEvent)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

} // namespace mica::extension
