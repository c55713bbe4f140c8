/*
 * Keeps one lazily created centre holding a list of notification names with their script handlers.
 * The list is itself created on the first valid registration, and lookup scans it from the front,
 * so a name registered twice keeps both entries and yields the earlier handler.
 */
#include "core/legacy/DeprecatedNotificationCenter.h"

#include "core/legacy/DeprecatedArray.h"

namespace mica {

namespace {
__NotificationCenter* g_center = nullptr;
}

__NotificationCenter* __NotificationCenter::getInstance()
{
    if (!g_center)
        g_center = new __NotificationCenter();
    return g_center;
}

void __NotificationCenter::destroyInstance()
{
    if (g_center)
        g_center->release();
    g_center = nullptr;
}

__NotificationCenter::~__NotificationCenter()
{
    if (m_observers)
        m_observers->release();
}

void __NotificationCenter::addScriptObserver(const std::string& name, int handler)
{
    if (name.empty() || handler == 0)
        return;
    if (!m_observers) {
        m_observers = __Array::createWithCapacity(3);
        // Holds the centre's own reference to the list, which the destructor releases.
        m_observers->retain();
    }
    auto* observer = new __NotificationObserver(name, handler);
    m_observers->addObject(observer);
    // Drops the reference from new: the count goes 1, 2 on adding, then 1, leaving the array as
    // sole owner.
    observer->release();
}

int __NotificationCenter::getObserverHandlerByName(const std::string& name)
{
    if (name.empty() || !m_observers)
        return 0;
    for (ssize_t i = 0; i < m_observers->count(); ++i) {
        auto* observer = static_cast<__NotificationObserver*>(m_observers->getObjectAtIndex(i));
        if (!observer)
            break;
        if (observer->getName() == name)
            return observer->getHandler();
    }
    return 0;
}

} // namespace mica
