#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

class SettingsTest : public testing::Test {
protected:
    void TearDown() override { Settings::destroyInstance(); }
};

TEST_F(SettingsTest, ParsesKeyValueLines)
{
    auto* s = Settings::getInstance();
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
    settings->parse("secret-without-equals\n");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Settings: line 1 is not 'key = value', ignored\n");
}

// A settings file that is not there is said once, with where it was looked for; the settings made
// again (as after destroyInstance) do not say it again.
TEST_F(SettingsTest, AMissingFileIsSaidWithItsPath)
{
    const char* previous = std::getenv("MICA_SETTINGS");
    const std::string kept = previous ? previous : "";
    setenv("MICA_SETTINGS", "/nonexistent/mica-settings.conf", 1);
    Settings::destroyInstance();
    test::LogCapture capture;
    Settings::getInstance();
    Settings::destroyInstance();
    Settings::getInstance();
    if (previous)
        setenv("MICA_SETTINGS", kept.c_str(), 1);
    else
        unsetenv("MICA_SETTINGS");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("no settings file at /nonexistent/mica-settings.conf"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("default"), std::string::npos) << lines[0];
}

TEST_F(SettingsTest, EnvironmentOverridesFile)
{
    auto* s = Settings::getInstance();
    s->set("sdk.app-id", "from-file");
    EXPECT_EQ(Settings::environmentName("sdk.app-id"), "MICA_SETTING_SDK_APP_ID");
    setenv("MICA_SETTING_SDK_APP_ID", "from-env", 1);
    EXPECT_EQ(s->getString("sdk.app-id", ""), "from-env");
    unsetenv("MICA_SETTING_SDK_APP_ID");
    EXPECT_EQ(s->getString("sdk.app-id", ""), "from-file");
}

TEST_F(SettingsTest, IntegersFallBackOnBadText)
{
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
