/*
 * Keeps one process-wide list of name, owner and callback entries behind a mutex, and runs the
 * matching callbacks inside post. Registration does not look for duplicates, so an owner added
 * twice under one name is called twice, while removal drops all of that owner's entries whatever
 * their names.
 */
#include "audio/linux/SANotificationCenter.h"

#include <algorithm>

namespace SimpleAudio {

const char* const kCDN_AudioManagerInitialised = "kCDN_AudioManagerInitialised";
const char* const kCDN_AsynchLoadComplete = "kCDN_AsynchLoadComplete";
const char* const kCDN_BadAlContext = "kCDN_BadAlContext";

SANotificationCenter* SANotificationCenter::getInstance()
{
    // Never destroyed: audio may end from the application object's static destructor.
    static SANotificationCenter* center = new SANotificationCenter();
    return center;
}

void SANotificationCenter::addObserver(const std::string& name, const void* owner, const std::function<void()>& callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observers.push_back({name, owner, callback});
}

void SANotificationCenter::removeObserver(const void* owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observers.erase(std::remove_if(m_observers.begin(), m_observers.end(),
                                     [owner](const Observer& o) { return o.owner == owner; }),
                      m_observers.end());
}

void SANotificationCenter::post(const std::string& name)
{
    // The callbacks are copied because the mutex is not recursive. A copy taken just before
    // removeObserver can still run after it.
    std::vector<std::function<void()>> targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& o : m_observers)
            if (o.name == name)
                targets.push_back(o.callback);
    }
    for (auto& callback : targets)
        callback();
}

} // namespace SimpleAudio
