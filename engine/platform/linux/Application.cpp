#include "platform/linux/Application.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/Log.h"
#include "core/base/ScriptEngineManager.h"
#include "platform/linux/FrameDriver.h"
#include "platform/linux/Screen.h"
#include "platform/linux/UrlText.h"

extern char** environ;

namespace mica {
namespace {

Application* g_application = nullptr;
char g_languageCode[3] = {0, 0, 0};
// xdg-open processes started and not reaped yet. Main thread.
std::vector<pid_t> g_openers;

} // namespace

Application::Application() { g_application = this; }

Application::~Application()
{
    ScriptEngineManager::removeScriptObjectByAddress(this);
    if (g_application == this)
        g_application = nullptr;
}

Application* Application::getInstance() { return g_application; }

int Application::run()
{
    if (applicationDidFinishLaunching())
        startMainLoop();
    return 0;
}

void Application::setAnimationInterval(double seconds)
{
    m_animationInterval = seconds;
    FrameDriver::getInstance()->setAnimationInterval(seconds);
}

void Application::startMainLoop()
{
    m_mainLoopStarted = true;
    FrameDriver::getInstance()->startMainLoop();
}

std::string Application::preferredLocale()
{
    if (const char* languages = std::getenv("LANGUAGE"); languages && *languages) {
        std::string first(languages);
        first = first.substr(0, first.find(':'));
        if (!first.empty())
            return first;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return {};
}

std::string Application::languageCodeOf(const std::string& locale)
{
    // The C and POSIX locales carry no language: their messages are English.
    const std::string name = locale.substr(0, locale.find_first_of(".@"));
    if (name == "C" || name == "POSIX")
        return "en";
    std::string code;
    for (char c : locale) {
        if (code.size() == 2 || !std::isalpha(static_cast<unsigned char>(c)))
            break;
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return code;
}

int Application::languageFromCode(const std::string& code)
{
    static const struct {
        const char* code;
        int language;
    } table[] = {{"zh", 1}, {"en", 0}, {"fr", 2}, {"it", 3},  {"de", 4},  {"es", 5},  {"nl", 6}, {"ru", 7},
                 {"ko", 8}, {"ja", 9}, {"hu", 10}, {"pt", 11}, {"ar", 12}, {"nb", 13}, {"pl", 14}};
    for (const auto& row : table)
        if (code == row.code)
            return row.language;
    return 0;
}

const char* Application::getCurrentLanguageCode()
{
    const std::string code = languageCodeOf(preferredLocale());
    std::memset(g_languageCode, 0, sizeof g_languageCode);
    std::memcpy(g_languageCode, code.data(), code.size() < 2 ? code.size() : 2);
    return g_languageCode;
}

int Application::getCurrentLanguage() { return languageFromCode(getCurrentLanguageCode()); }

int Application::getTargetPlatform() { return Screen::idiom() == DeviceIdiom::Tablet ? 5 : 4; }

bool Application::openURL(const std::string& url)
{
    if (!UrlText::hasScheme(url)) {
        log("Application: not opening a text that is not a URL");
        return false;
    }
    if (m_headless) {
        log("Application: headless, not opening %s", UrlText::schemeAndHost(url).c_str());
        return false;
    }
    // The URL is one argument of the opener: no shell ever sees it, and its scheme keeps it from
    // being read as an option.
    char opener[] = "xdg-open";
    std::string argument = url;
    char* argv[] = {opener, argument.data(), nullptr};
    pid_t pid = 0;
    g_openers.erase(std::remove_if(g_openers.begin(), g_openers.end(),
                                   [](pid_t opener) { return waitpid(opener, nullptr, WNOHANG) != 0; }),
                    g_openers.end());
    // The opener, and the browser it may start, outlive the game: they get the standard three
    // descriptors and none of the game's files or sockets (a transfer's connection would stay open).
    posix_spawn_file_actions_t actions;
    bool spawned = posix_spawn_file_actions_init(&actions) == 0;
    if (spawned) {
        spawned = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0
                  && posix_spawnp(&pid, opener, &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    if (!spawned) {
        log("Application: cannot start xdg-open for %s", UrlText::schemeAndHost(url).c_str());
        return false;
    }
    // No thread waits for the opener (one would outlive the game): finished openers are reaped
    // at the next call, and the system reaps the rest when the game ends.
    g_openers.push_back(pid);
    return true;
}

void Application::applicationScreenSizeChanged(int, int) {}

} // namespace mica
