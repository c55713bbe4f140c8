#pragma once

#include "platform/linux/Application.h"

/**
 * @brief The game's application: sets the GL context attributes, prepares the search paths, the
 * packed bundle and the frame rate at launch, and maps background and foreground onto the
 * Director and the background music. Its end ends the simple audio engine. Exactly one exists, a
 * static object of the host program.
 */
class AppDelegate : private mica::Application {
public:
    AppDelegate();
    ~AppDelegate() override;

    void initGLContextAttrs() override;
    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
};
