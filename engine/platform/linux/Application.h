#pragma once

#include <string>

#include "platform/linux/ApplicationProtocol.h"

namespace mica {

/**
 * @brief The Linux application object. Its constructor records it as the one shared application
 * (`getInstance`, null before) and its destructor forgets it.
 *
 * The language comes from the locale environment (LANGUAGE's first entry, else LC_ALL, LC_MESSAGES,
 * LANG). URLs are opened by spawning the desktop opener with the URL as its one argument, never
 * through a shell; a headless host only logs the URL's scheme and host.
 */
class Application : public ApplicationProtocol {
public:
    Application();
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* getInstance();

    /// Runs applicationDidFinishLaunching and, when it answers true, starts the main loop.
    /// Returns 0 in both cases.
    int run();

    void setAnimationInterval(double seconds) override;
    int getCurrentLanguage() override;
    const char* getCurrentLanguageCode() override;
    /// 5 on a tablet idiom, else 4.
    int getTargetPlatform() override;
    bool openURL(const std::string& url) override;
    void applicationScreenSizeChanged(int width, int height) override;

    /// Set by the host: a headless host has no desktop to open URLs on.
    void setHeadless(bool headless) { m_headless = headless; }
    bool isHeadless() const { return m_headless; }

    /// The language code of a locale text such as "pt_BR.UTF-8" (at most two characters).
    static std::string languageCodeOf(const std::string& locale);
    /// Maps a two-letter language code to the engine's language number (0 for unknown).
    static int languageFromCode(const std::string& code);
    /// The locale text the language is taken from.
    static std::string preferredLocale();

    /// The interval last set (seconds), and whether run started the main loop.
    double getAnimationInterval() const { return m_animationInterval; }
    bool isMainLoopStarted() const { return m_mainLoopStarted; }

private:
    void startMainLoop();

    bool m_headless{true};
    bool m_mainLoopStarted{false};
    double m_animationInterval{1.0 / 60.0};
};

} // namespace mica
