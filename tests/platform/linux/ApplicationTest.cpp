#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/Settings.h"
#include "platform/linux/Application.h"
#include "platform/linux/UrlText.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace mica {
namespace {

class TestApplication : public Application {
public:
    bool applicationDidFinishLaunching() override
    {
        ++launches;
        return launchResult;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}

    int launches{0};
    bool launchResult{true};
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_had{false};
};

TEST(ApplicationTest, SharedInstanceLifetime)
{
    EXPECT_EQ(Application::getInstance(), nullptr);
    {
        TestApplication app;
        EXPECT_EQ(Application::getInstance(), &app);
    }
    EXPECT_EQ(Application::getInstance(), nullptr);
}

TEST(ApplicationTest, RunStartsTheLoopOnlyAfterASuccessfulLaunch)
{
    TestApplication ok;
    EXPECT_EQ(ok.run(), 0);
    EXPECT_EQ(ok.launches, 1);
    EXPECT_TRUE(ok.isMainLoopStarted());
}

TEST(ApplicationTest, RunWithFailedLaunch)
{
    TestApplication failing;
    failing.launchResult = false;
    EXPECT_EQ(failing.run(), 0);
    EXPECT_FALSE(failing.isMainLoopStarted());
}

TEST(ApplicationTest, LanguageFromLocale)
{
    struct Case {
        const char* locale;
        const char* code;
        int language;
    };
    const Case cases[] = {
        {"pt_BR.UTF-8", "pt", 11}, {"sv_SE.UTF-8", "sv", 0}, {"zh_CN", "zh", 1},   {"en_US.UTF-8", "en", 0},
        {"fr", "fr", 2},           {"it_IT", "it", 3},       {"de_DE@euro", "de", 4}, {"es_ES", "es", 5},
        {"nl_NL", "nl", 6},        {"ru_RU", "ru", 7},       {"ko_KR", "ko", 8},   {"ja_JP", "ja", 9},
        {"hu_HU", "hu", 10},       {"ar_EG", "ar", 12},      {"nb_NO", "nb", 13},  {"pl_PL", "pl", 14},
        {"C", "en", 0},            {"", "", 0},              {"ZH_tw", "zh", 1},
        {"C.UTF-8", "en", 0},      {"POSIX", "en", 0},       {"Ca_ES", "ca", 0},
        {"cy_GB", "cy", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Application::languageCodeOf(c.locale), c.code) << c.locale;
        EXPECT_EQ(Application::languageFromCode(Application::languageCodeOf(c.locale)), c.language) << c.locale;
    }
}

TEST(ApplicationTest, CurrentLanguageReadsTheEnvironment)
{
    ScopedEnv language("LANGUAGE", "pt_BR:en");
    ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    TestApplication app;
    EXPECT_STREQ(app.getCurrentLanguageCode(), "pt");
    EXPECT_EQ(app.getCurrentLanguage(), 11);
    {
        ScopedEnv noLanguage("LANGUAGE", nullptr);
        EXPECT_STREQ(app.getCurrentLanguageCode(), "de");
        EXPECT_EQ(app.getCurrentLanguage(), 4);
        ScopedEnv c("LC_ALL", "C.UTF-8");
        EXPECT_STREQ(app.getCurrentLanguageCode(), "en");
    }
}

TEST(ApplicationTest, TargetPlatformFollowsTheIdiom)
{
    TestApplication app;
    EXPECT_EQ(app.getTargetPlatform(), 4);
    Settings::getInstance()->set("device.idiom", "tablet");
    EXPECT_EQ(app.getTargetPlatform(), 5);
    Settings::getInstance()->unset("device.idiom");
}

TEST(ApplicationTest, OpenURLHeadlessLogsOnlySchemeAndHost)
{
    test::LogCapture log;
    TestApplication app;
    EXPECT_FALSE(app.openURL("https://user:pw@example.org:8080/path?token=secret"));
    EXPECT_FALSE(app.openURL("--help"));
    EXPECT_FALSE(app.openURL("https://example.org/\n; rm -rf /"));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Application: headless, not opening https://example.org\n");
    EXPECT_EQ(lines[1], "Application: not opening a text that is not a URL\n");
    EXPECT_EQ(lines[2], lines[1]);
}

// The opener and the browser it starts outlive the game: a socket of the game's (an HTTP transfer's
// connection, made without close-on-exec) must not stay open in them.
TEST(ApplicationTest, OpenURLGivesTheOpenerNoneOfTheGamesDescriptors)
{
    test::TempDir dir("mica-opener");
    ASSERT_TRUE(dir.valid());
    const auto listing = dir.path() / "descriptors";
    const auto opener = dir.path() / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done > '" << listing.string()
                          << "'\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    ScopedEnv onPath("PATH", (dir.path().string() + ":" + (path ? path : "/usr/bin:/bin")).c_str());

    int sockets[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    struct stat info {};
    ASSERT_EQ(fstat(sockets[0], &info), 0);
    const std::string socketName = "socket:[" + std::to_string(info.st_ino) + "]";

    TestApplication app;
    app.setHeadless(false);
    const bool opened = app.openURL("https://example.org/page");
    int status = 0;
    while (opened && waitpid(-1, &status, 0) > 0) {
    }
    close(sockets[0]);
    close(sockets[1]);
    ASSERT_TRUE(opened);
    std::ifstream in(listing);
    ASSERT_TRUE(in) << "the opener did not run";
    for (std::string line; std::getline(in, line);)
        EXPECT_NE(line, socketName) << "the game's socket reached the opener";
}

TEST(UrlTextTest, SchemeAndHost)
{
    struct Case {
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        {"https://example.org/a?b=c#d", "https://example.org"},
        {"HTTP://Example.org", "http://Example.org"},
        {"wx123://resp?errCode=0", "wx123://resp"},
        {"https://user:secret@host.example:443/x", "https://host.example"},
        {"http://[::1]:8080/", "http://[::1]"},
        {"mailto:someone@example.org", "mailto:"},
        {"no scheme here", "<invalid url>"},
        {"-x", "<invalid url>"},
        {"", "<invalid url>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlText::schemeAndHost(c.url), c.shown) << c.url;
    EXPECT_TRUE(UrlText::hasScheme("https://example.org"));
    EXPECT_FALSE(UrlText::hasScheme("1http://x"));
    EXPECT_FALSE(UrlText::hasScheme("http://x\ty"));
}

} // namespace
} // namespace mica
