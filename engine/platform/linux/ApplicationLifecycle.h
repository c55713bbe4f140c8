#pragma once

#include <string>

namespace mica {

/// The platform's life-cycle calls into the host, in place of the platform's application delegate.
class ApplicationLifecycle {
public:
    virtual ~ApplicationLifecycle() = default;
    virtual void applicationWillResignActive() = 0;
    virtual void applicationDidBecomeActive() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    virtual void applicationWillTerminate() = 0;
    virtual void applicationDidReceiveMemoryWarning() = 0;
    /// Another app returns to the game through a URL; answers whether it was handled.
    virtual bool handleOpenURL(const std::string& url) = 0;
};

} // namespace mica
