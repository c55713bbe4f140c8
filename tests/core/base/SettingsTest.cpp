/*
 * Exercises the Settings singleton: parsing text, choosing and loading a file, overriding by
 * environment variable, and converting to integers. Loading is tied to making the instance, so the
 * loading cases set the environment first, then destroy and remake it, and read the effect from
 * captured log lines or from getters. One test needs no instance: it scans the engine and host
 * sources and the limits page for key names and compares them with the static list of known keys.
 * Environment changes are process-wide, so they have to be undone before another test runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace mica {
namespace {

class SettingsTest : public testing::Test {
protected:
    // The instance outlives a test body, so without this the values set or parsed in one test
    // would still be there in the next.
    void TearDown() override { Settings::destroyInstance(); }
};

TEST_F(SettingsTest, ParsesKeyValueLines)
{
    auto* s = Settings::getInstance();
    // One text covers a comment, an indented line with blanks on both sides of the value, an empty
    // line and a value holding '='. The blanks are trimmed from key and value, and
    // "script.key=k=v" splits into "script.key" and "k=v".
    s->parse("# comment\n  container.aes_iv =  0123abcd \n\nscript.key=k=v\n");
    EXPECT_EQ(s->getString("container.aes_iv", "x"), "0123abcd");
    EXPECT_EQ(s->getString("script.key", "x"), "k=v") << "only the first '=' separates";
    EXPECT_EQ(s->getString("missing", "fallback"), "fallback");
    EXPECT_FALSE(s->has("missing"));
}

TEST_F(SettingsTest, BadLineIsReportedWithoutItsContent)
{
    auto* settings = Settings::getInstance();
    test::LogCapture capture;
    // The rejected text may itself be a secret typed without its key, so the whole log line is
    // compared: it gives the line number and nothing of the content.
    settings->parse("secret-without-equals\n");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Settings: line 1 is not 'key = value', ignored\n");
}

/// Sets (or, for null, unsets) an environment variable for a scope.
class ScopedEnvironment {
public:
    // Saves the present value before changing it. The text is copied because the pointer from
    // getenv may go stale once setenv or unsetenv runs.
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        if (const char* previous = std::getenv(name))
            m_previous = previous;
        // Kept apart from m_previous so that a variable set to empty text is restored as empty,
        // not removed.
        m_had = std::getenv(name) != nullptr;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts back the saved state. Nested objects for one variable unwind correctly because locals
    // are destroyed in reverse order of construction.
    ~ScopedEnvironment()
    {
        if (m_had)
            setenv(m_name.c_str(), m_previous.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_previous;
    bool m_had{false};
};

// What the settings say when they are loaded: nothing in the usual case (no file named, none at
// the usual place), one line for a named file that cannot be read, one line for each key or
// MICA_SETTING_ variable that no setting has; said once, however often the settings are made again.
TEST_F(SettingsTest, LoadingSaysOnlyWhatIsWrongWithTheFile)
{
    test::TempDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string home = dir.path().string();
    std::filesystem::create_directories(dir.path() / "config" / "mica");
    // Serves twice: as a path that exists but cannot be read as a file, and as a configuration
    // home without mica/settings.conf in it.
    std::filesystem::create_directories(dir.path() / "a-folder");
    {
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before a Settings instance reads it.
        std::ofstream(dir.path() / "misspelt.conf") << "lable.max_length = 77\nlabel.max_length = 20\n"
                                                    << "container.aes_iv = s3cret\n";
        std::ofstream(dir.path() / "config" / "mica" / "settings.conf") << "repeat.max_times = 9\n";
    }
    struct Case {
        const char* name;
        const char* settingsVariable; // MICA_SETTINGS, null for unset
        const char* configHome;       // XDG_CONFIG_HOME, null for unset
        std::vector<std::string> said; // a piece of each line, in order
    };
    // These strings must outlive the table below, which keeps bare c_str() pointers into them.
    const std::string missing = home + "/absent.conf";
    const std::string folder = home + "/a-folder";
    const std::string misspelt = home + "/misspelt.conf";
    const std::string emptyConfig = home + "/a-folder";
    const std::string config = home + "/config";
    const Case cases[] = {
        {"no file named, none at the usual place", nullptr, emptyConfig.c_str(), {}},
        {"no file named, the usual one read", nullptr, config.c_str(), {}},
        {"named file absent", missing.c_str(), nullptr,
         {"Settings: cannot read the settings file " + missing + " (No such file or directory)"}},
        {"named file unreadable", folder.c_str(), nullptr,
         {"Settings: cannot read the settings file " + folder + " (Is a directory)"}},
        {"named file with a misspelt key", misspelt.c_str(), nullptr,
         {"Settings: " + misspelt + " names 'lable.max_length', which is no setting: ignored"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment settings("MICA_SETTINGS", c.settingsVariable);
        ScopedEnvironment configHome("XDG_CONFIG_HOME", c.configHome);
        // Points HOME into the temporary folder, so that a lookup through it cannot pick up
        // settings of whoever runs the tests while XDG_CONFIG_HOME is unset.
        ScopedEnvironment homeVariable("HOME", home.c_str());
        // Drops an instance loaded under an earlier environment. The capture starts before the
        // next one is made, since loading is what logs.
        Settings::destroyInstance();
        test::LogCapture capture;
        Settings::getInstance();
        // The second round loads again under the same environment. A message repeated on reloading
        // would make two lines where the table expects one.
        Settings::destroyInstance();
        Settings::getInstance();
        const auto lines = capture.lines();
        // Stops here on a mismatch, because the loop below uses the index of a logged line to read
        // c.said.
        ASSERT_EQ(lines.size(), c.said.size()) << (lines.empty() ? "" : lines[0]);
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NE(lines[i].find(c.said[i]), std::string::npos) << lines[i];
            EXPECT_EQ(lines[i].find("s3cret"), std::string::npos) << "values are never logged";
        }
    }
    {
        // A misspelt variable is a slip like a misspelt key; the right one and its value say nothing.
        ScopedEnvironment settings("MICA_SETTINGS", nullptr);
        ScopedEnvironment configHome("XDG_CONFIG_HOME", emptyConfig.c_str());
        ScopedEnvironment misspeltVariable("MICA_SETTING_LABLE_MAX_LENGTH", "s3cret");
        ScopedEnvironment rightVariable("MICA_SETTING_LABEL_MAX_LENGTH", "s3cret");
        // Two variables and two loads must give a single line: the misspelt name is reported once,
        // and LABEL_MAX_LENGTH maps to the known label.max_length.
        Settings::destroyInstance();
        test::LogCapture capture;
        Settings::getInstance();
        Settings::destroyInstance();
        Settings::getInstance();
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "Settings: the variable MICA_SETTING_LABLE_MAX_LENGTH names no setting: ignored\n");
    }
    {
        ScopedEnvironment settings("MICA_SETTINGS", misspelt.c_str());
        Settings::destroyInstance();
        // The file has lable.max_length = 77 and label.max_length = 20. Getting 20 shows that the
        // bad key was skipped without ending the reading; 5 would mean the good key was lost.
        EXPECT_EQ(Settings::getInstance()->getInt("label.max_length", 5), 20) << "the other keys are read";
        // Overlays the outer object for the same variable. On leaving the block this one restores
        // the misspelt path first, then the outer one restores the state from before the test.
        ScopedEnvironment named("MICA_SETTINGS", nullptr);
        ScopedEnvironment configHome("XDG_CONFIG_HOME", config.c_str());
        Settings::destroyInstance();
        EXPECT_EQ(Settings::getInstance()->getInt("repeat.max_times", 5), 9) << "the usual file is read";
    }
}

// A key the engine reads but the list of settings lacks would be called a slip in every file
// that sets it: every key named where the engine or the host reads a setting, and every key the
// limits page lists, is one of the known settings, and the page lists them all.
TEST(SettingsKeysTest, EveryKeyReadIsAKnownSetting)
{
    // parent_path() strips the last component, so MICA_TESTS_SOURCE_DIR has to name the tests
    // folder without a trailing slash.
    const std::filesystem::path top = std::filesystem::path(MICA_TESTS_SOURCE_DIR).parent_path();
    // Recognises a line that reads or declares a setting. Matching is line by line, so a key is
    // found only if it stands on the same line as the call or the name containing "Setting".
    const std::regex reading(R"(Setting\w*\s*(=|\{)|Settings::getInstance\(\)->(getInt|getString|has)\()"
                             R"(|settings->(getInt|getString|has)\(|readThreshold\()");
    // Captures a quoted, dotted, lower-case name without its quotes, such as label.max_length. A
    // hyphen does not match, so a key like sdk.app-id is not collected here.
    const std::regex key(R"re("([a-z][a-z0-9_]*\.[a-z][a-z0-9_.]*)")re");
    std::set<std::string> read;
    for (const char* folder : {"engine", "app"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top / folder)) {
            const auto extension = entry.path().extension();
            if (extension != ".cpp" && extension != ".h")
                continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                // std::regex is slow: only lines that can read a setting go through it.
                if ((line.find("Setting") == std::string::npos && line.find("settings->") == std::string::npos &&
                     line.find("readThreshold(") == std::string::npos) ||
                    !std::regex_search(line, reading))
                    continue;
                for (std::sregex_iterator it(line.begin(), line.end(), key), end; it != end; ++it)
                    read.insert((*it)[1]);
            }
        }
    }
    // With an empty set the loop below would pass without checking anything, so a wrong folder has
    // to fail here.
    ASSERT_GT(read.size(), 10u) << "the engine's sources were not found under " << top;
    for (const std::string& k : read)
        EXPECT_TRUE(Settings::isKnownKey(k)) << k << " is read but no known setting";

    std::ifstream page(top / "docs" / "limits.md");
    ASSERT_TRUE(page.good());
    std::stringstream text;
    text << page.rdbuf();
    // A named string is needed because the regex iterators point into it for the whole loop.
    const std::string pageText = text.str();
    // A dotted lower-case name in backquotes on the page counts as a key, so even a file name
    // written like that would break the comparison below.
    const std::regex listed(R"(`([a-z][a-z0-9_]*\.[a-z][a-z0-9_.]*)`)");
    std::set<std::string> documented;
    for (std::sregex_iterator it(pageText.begin(), pageText.end(), listed), end; it != end; ++it)
        documented.insert((*it)[1]);
    const auto known = Settings::knownKeys();
    // Equality works both ways: a known key missing from the page fails, and so does a listed key
    // that is not known.
    EXPECT_EQ(documented, std::set<std::string>(known.begin(), known.end()));
    EXPECT_TRUE(std::is_sorted(known.begin(), known.end())) << "looked up by binary search";
}

TEST_F(SettingsTest, EnvironmentOverridesFile)
{
    auto* s = Settings::getInstance();
    s->set("sdk.app-id", "from-file");
    EXPECT_EQ(Settings::environmentName("sdk.app-id"), "MICA_SETTING_SDK_APP_ID");
    // Set after the instance was made, which shows that the variable is looked up when the value
    // is read, not copied at loading. Removing it uncovers the stored value again.
    setenv("MICA_SETTING_SDK_APP_ID", "from-env", 1);
    EXPECT_EQ(s->getString("sdk.app-id", ""), "from-env");
    unsetenv("MICA_SETTING_SDK_APP_ID");
    EXPECT_EQ(s->getString("sdk.app-id", ""), "from-file");
}

TEST_F(SettingsTest, IntegersFallBackOnBadText)
{
    // The text must be a number from start to end and fit an int. "0x10" is read as hexadecimal
    // 16, while "12abc", empty text and 99999999999 give the caller's default, 5.
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"42", 42}, {"0x10", 16}, {"-7", -7}, {"12abc", 5}, {"", 5}, {"99999999999", 5}};
    auto* s = Settings::getInstance();
    for (const auto& c : cases) {
        s->set("n", c.text);
        EXPECT_EQ(s->getInt("n", 5), c.expected) << c.text;
    }
}

} // namespace
} // namespace mica
