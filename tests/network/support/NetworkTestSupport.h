#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "core/base/Settings.h"
#include "core/frame/Scheduler.h"

namespace mica::test {

/// The Scheduler that network results are posted to (the Director's; a bare one in thread tests).
Scheduler* networkMainScheduler();

/// Runs frames of the main-thread Scheduler until `done` holds; false after `timeoutMs`.
template <class Predicate>
bool pumpUntil(Predicate done, int timeoutMs = 60000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        networkMainScheduler()->update(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

/// Runs frames for about `ms` milliseconds.
inline void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

/// Sets a setting for the length of a scope.
class ScopedSetting {
public:
    ScopedSetting(const std::string& key, const std::string& value)
        : m_key(key)
    {
        Settings::getInstance()->set(key, value);
    }
    ~ScopedSetting() { Settings::getInstance()->unset(m_key); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    std::string m_key;
};

} // namespace mica::test
