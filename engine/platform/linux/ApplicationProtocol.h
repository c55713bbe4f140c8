#pragma once

#include <string>

namespace mica {

/**
 * @brief The engine-side application object's interface. Destroying it destroys the script-engine
 * manager and then the autorelease pool manager.
 */
class ApplicationProtocol {
public:
    virtual ~ApplicationProtocol();

    /// Start-up of the game; false keeps the main loop from starting.
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    virtual void setAnimationInterval(double seconds) = 0;
    /// Sets the GL context attributes the platform view is created with; default nothing.
    virtual void initGLContextAttrs() {}
    virtual int getCurrentLanguage() = 0;
    virtual const char* getCurrentLanguageCode() = 0;
    virtual int getTargetPlatform() = 0;
    virtual bool openURL(const std::string& url) = 0;
    virtual void applicationScreenSizeChanged(int /*width*/, int /*height*/) {}
};

} // namespace mica
