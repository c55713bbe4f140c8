#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace SimpleAudio {

/// Notification names of the simple audio engine's platform side.
extern const char* const kCDN_AudioManagerInitialised;
extern const char* const kCDN_AsynchLoadComplete;
extern const char* const kCDN_BadAlContext;

/**
 * @brief Delivers the simple audio engine's named notifications to their observers, on the thread
 * that posts them. Safe from any thread; observers run outside the lock and may post in turn.
 */
class SANotificationCenter {
public:
    static SANotificationCenter* getInstance();

    /// `owner` identifies the observer for removeObserver.
    void addObserver(const std::string& name, const void* owner, const std::function<void()>& callback);
    void removeObserver(const void* owner);
    void post(const std::string& name);

private:
    struct Observer {
        std::string name;
        const void* owner;
        std::function<void()> callback;
    };
    std::mutex m_mutex;
    std::vector<Observer> m_observers;
};

} // namespace SimpleAudio
