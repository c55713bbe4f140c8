/*
 * Checks how ConfigParser turns config.json into window size, view name, orientation, ports and
 * simulator screens, and which defaults remain when a value is missing or unusable. The first
 * fixture passes JSON straight to parseConfig; the second writes real files into temporary folders
 * and lets the parser find them. The parser is a process-wide instance that reads its file once,
 * so a test that wants a fresh state calls purge and then getInstance. A separate table covers the
 * in-place string helper replaceAll.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigParser.h"
#include "ReplaceAll.h"
#include "support/LogCapture.h"

namespace {

/// A fresh parser that has read nothing (no config.json on the search paths of the test run).
class ConfigParserTest : public testing::Test {
protected:
    void SetUp() override
    {
        ConfigParser::purge();
        parser = ConfigParser::getInstance();
    }
    void TearDown() override { ConfigParser::purge(); }

    // Belongs to the singleton and is valid only until the next purge. Tests that purge inside a
    // loop therefore fetch a pointer of their own.
    ConfigParser* parser{nullptr};
};

TEST_F(ConfigParserTest, DefaultsWithoutAFile)
{
    EXPECT_EQ(parser->getInitViewName(), "korvath");
    EXPECT_EQ(parser->getEntryFile(), "main.lua");
    EXPECT_FLOAT_EQ(parser->getInitViewSize().width, 960.0f);
    EXPECT_FLOAT_EQ(parser->getInitViewSize().height, 640.0f);
    EXPECT_TRUE(parser->isLanscape());
    EXPECT_FALSE(parser->isWindowTop());
    EXPECT_EQ(parser->getConsolePort(), 6010);
    EXPECT_EQ(parser->getUploadPort(), 6020);
    EXPECT_EQ(parser->getScreenSizeCount(), 0);
}

TEST_F(ConfigParserTest, ViewSizesThatAreNoWholeNumbersAreRefusedWithOneLine)
{
    struct Case {
        const char* json;
        bool refused;
        const char* line; // the one log line, when refused
        float width, height;
    };
    // A refused width or height leaves the whole default size of 960 x 640 in place. 800.0 passes
    // because its value is whole, and 1e12 is accepted but limited to 1e9. The quoted "-5" is a
    // wrong type, not a refused number: it is skipped without a log line, and the valid height of
    // 600 beside it is not used either.
    const Case cases[] = {
        {R"({"init_cfg":{"width":-5,"height":640}})", true, "config.json: init_cfg width -5 is not a whole number of points", 960, 640},
        {R"({"init_cfg":{"width":960.5,"height":640}})", true, "config.json: init_cfg width 960.5 is not a whole number of points", 960, 640},
        {R"({"init_cfg":{"width":960,"height":-0.25}})", true, "config.json: init_cfg height -0.25 is not a whole number of points", 960, 640},
        {R"({"init_cfg":{"width":800.0,"height":600}})", false, nullptr, 800, 600},
        {R"({"init_cfg":{"width":1e12,"height":600}})", false, nullptr, 1e9f, 600},
        {R"({"init_cfg":{"width":"-5","height":600}})", false, nullptr, 960, 640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        ConfigParser::purge();
        auto* p = ConfigParser::getInstance();
        // Capturing starts after getInstance, so anything logged while the instance is created
        // does not count towards the one line expected from parseConfig.
        mica::test::LogCapture log;
        p->parseConfig(c.json, "config.json");
        EXPECT_EQ(p->isInitViewSizeRefused(), c.refused);
        const std::vector<std::string> lines = log.lines();
        // An ASSERT, because lines[0] is read next and must exist.
        ASSERT_EQ(lines.size(), c.line ? 1u : 0u);
        if (c.line) {
            // rfind with position 0 matches only at the start of the line, so more text may follow
            // the expected part.
            EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
        }
        EXPECT_FLOAT_EQ(p->getInitViewSize().width, c.width);
        EXPECT_FLOAT_EQ(p->getInitViewSize().height, c.height);
    }
}

// A misspelt key is said, naming the key and the ones the host reads; a known one is taken quietly.
TEST_F(ConfigParserTest, AnUnknownInitConfigKeyIsSaid)
{
    struct Case {
        const char* json;
        const char* key; // the key the one line names, or none
    };
    // Key names are case-sensitive: isLandScape, with one capital too many, is reported as
    // unknown. The last entry holds only known keys and must log nothing.
    const Case cases[] = {
        {R"({"init_cfg":{"width":960,"height":640,"savesFoldr":"com.example.game"}})", "\"savesFoldr\""},
        {R"({"init_cfg":{"isLandScape":false}})", "\"isLandScape\""},
        {R"({"init_cfg":{"width":960,"height":640,"name":"g","savesFolder":"com.example.game","isLandscape":true,)"
         R"("consolePort":6010,"uploadPort":6020,"isWindowTop":false}})",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        ConfigParser::purge();
        auto* p = ConfigParser::getInstance();
        mica::test::LogCapture log;
        p->parseConfig(c.json, "config.json");
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), c.key ? 1u : 0u);
        if (c.key) {
            EXPECT_NE(lines[0].find(c.key), std::string::npos) << lines[0];
            // The line also has to offer the correct spelling, here savesFolder, and mention the
            // default.
            EXPECT_NE(lines[0].find("savesFolder"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("default"), std::string::npos) << lines[0];
        }
    }
}

TEST_F(ConfigParserTest, InitConfigMembers)
{
    struct Case {
        const char* name;
        const char* json;
        float width, height;
        const char* viewName;
        bool landscape;
        int consolePort, uploadPort;
        bool windowTop;
    };
    // Landscape is the default, so a size of 640 x 960 is turned to 960 x 640. Ports below 1, such
    // as 0 and -5, fall back to 6010 and 6020, as do a quoted port and the fractional 1.5. A width
    // with no height changes nothing, and each value of a wrong type is skipped without an error.
    const Case cases[] = {
        {"portrait size is turned", R"({"init_cfg":{"width":640,"height":960}})", 960, 640, "korvath", true, 6010,
         6020, false},
        {"all members", R"({"init_cfg":{"width":1136,"height":640,"name":"game","isLandscape":false,
           "consolePort":7000,"uploadPort":7001,"isWindowTop":true,"entry":"other.lua"}})",
         1136, 640, "game", false, 7000, 7001, true},
        {"ports below 1 take the defaults", R"({"init_cfg":{"consolePort":0,"uploadPort":-5}})", 960, 640,
         "korvath", true, 6010, 6020, false},
        {"negative console port", R"({"init_cfg":{"consolePort":-1,"uploadPort":0}})", 960, 640, "korvath", true,
         6010, 6020, false},
        {"width without height is ignored", R"({"init_cfg":{"width":100}})", 960, 640, "korvath", true, 6010, 6020,
         false},
        {"wrong types are skipped",
         R"({"init_cfg":{"width":"640","height":960,"name":5,"isLandscape":"no","consolePort":"7000",
           "uploadPort":1.5,"isWindowTop":1}})",
         960, 640, "korvath", true, 6010, 6020, false},
        {"negative or fractional sizes keep the default", R"({"init_cfg":{"width":-640,"height":960.5}})", 960, 640,
         "korvath", true, 6010, 6020, false},
        {"init_cfg not an object", R"({"init_cfg":[1,2]})", 960, 640, "korvath", true, 6010, 6020, false},
        {"top level not an object", R"([{"init_cfg":{"name":"x"}}])", 960, 640, "korvath", true, 6010, 6020, false},
    };
    for (const auto& c : cases) {
        ConfigParser::purge();
        auto* p = ConfigParser::getInstance();
        p->parseConfig(c.json, "config.json");
        EXPECT_FLOAT_EQ(p->getInitViewSize().width, c.width) << c.name;
        EXPECT_FLOAT_EQ(p->getInitViewSize().height, c.height) << c.name;
        EXPECT_EQ(p->getInitViewName(), c.viewName) << c.name;
        EXPECT_EQ(p->isLanscape(), c.landscape) << c.name;
        EXPECT_EQ(p->getConsolePort(), c.consolePort) << c.name;
        EXPECT_EQ(p->getUploadPort(), c.uploadPort) << c.name;
        EXPECT_EQ(p->isWindowTop(), c.windowTop) << c.name;
        // The entry file is fixed: the "entry" key in the second case has no effect.
        EXPECT_EQ(p->getEntryFile(), "main.lua") << c.name;
    }
}

// Only entries with a text title and whole-number width and height are kept. Four of the six are
// dropped, and the rest close up in file order, so the iPad, last in the list, gets index 1.
TEST_F(ConfigParserTest, SimulatorScreenSizes)
{
    parser->parseConfig(R"({"simulator_screen_size":[
        {"title":"iPhone","width":640,"height":960},
        {"title":"no height","width":1},
        {"title":7,"width":1,"height":2},
        {"title":"fraction","width":1.5,"height":2},
        "not an object",
        {"title":"iPad","width":2048,"height":1536}]})",
                        "config.json");
    // Stops the test before getScreenSize is called with an index that does not exist.
    ASSERT_EQ(parser->getScreenSizeCount(), 2);
    EXPECT_EQ(parser->getScreenSize(0).title, "iPhone");
    EXPECT_EQ(parser->getScreenSize(0).width, 640);
    EXPECT_EQ(parser->getScreenSize(0).height, 960);
    EXPECT_EQ(parser->getScreenSize(1).title, "iPad");
}

// The text breaks off after a complete name member, yet the name stays at its default: a file that
// fails to parse contributes nothing, not even the part before the error.
TEST_F(ConfigParserTest, MalformedFileLogsAndKeepsDefaults)
{
    mica::test::LogCapture log;
    parser->parseConfig(R"({"init_cfg":{"name":"x",)", "/res/config.json");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // Only the start of the message is compared, as the reason after it is the JSON reader's own
    // wording.
    EXPECT_EQ(lines[0].rfind("read json file /res/config.json failed because of ", 0), 0u) << lines[0];
    EXPECT_EQ(parser->getInitViewName(), "korvath");
}

TEST_F(ConfigParserTest, DeepNestingIsRefusedWithoutCrashing)
{
    // 100,000 arrays inside one another. A reader that recursed once per level without a limit
    // could exhaust the stack, so coming back with the defaults is the result wanted here.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    parser->parseConfig(deep, "config.json");
    EXPECT_EQ(parser->getInitViewName(), "korvath");
}

TEST(ReplaceAllTest, ReplacesWithoutRescanning)
{
    struct Case {
        std::string text, from, to, expected;
    };
    // Inserted text is not searched again: "aaa" with "a" replaced by "aa" gives six letters,
    // where rescanning would never finish. An empty replacement deletes the matches, and an empty
    // text stays empty.
    const Case cases[] = {
        {"a\\b\\", "\\", "/", "a/b/"},
        {"abc", "\\", "/", "abc"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"xyxy", "xy", "", ""},
        {"", "a", "b", ""},
    };
    // Each case is copied because replaceAll edits its first argument in place and the table is
    // const.
    for (auto c : cases) {
        std::string& result = replaceAll(c.text, c.from, c.to);
        // The returned reference must be the caller's own string, not a changed copy.
        EXPECT_EQ(&result, &c.text);
        EXPECT_EQ(result, c.expected) << c.expected;
    }
}

} // namespace

#include <filesystem>
#include <fstream>

#include "FileServer.h"
#include "core/files/FileUtils.h"
#include "platform/linux/FileUtilsLinux.h"
#include "support/TempDir.h"

namespace {

/// A resource root and a writable folder of its own, with config.json files placed per test.
class ConfigFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = m_dir.path();
        std::filesystem::create_directories(m_root / "res");
        std::filesystem::create_directories(m_root / "writable" / "debugruntime");
        m_oldRoot = mica::FileUtilsLinux::getResourceRoot();
        mica::FileUtilsLinux::setResourceRoot((m_root / "res").string() + "/");
        mica::FileUtilsLinux::setWritableFolder((m_root / "writable").string() + "/");
        // The singletons are dropped only after both folders are set, so that the instances
        // created next start with the test's folders.
        mica::FileUtils::destroyInstance();
        FileServer::destroyInstance();
        ConfigParser::purge();
    }
    // Objects created with the temporary folders go first, then the earlier resource root returns
    // for later tests. The temporary folder itself outlives this method, being a member of the
    // fixture.
    void TearDown() override
    {
        ConfigParser::purge();
        FileServer::destroyInstance();
        mica::FileUtils::destroyInstance();
        mica::FileUtilsLinux::setResourceRoot(m_oldRoot);
        mica::FileUtilsLinux::setWritableFolder("");
    }
    // Replaces an existing file, and the temporary stream closes it before the call returns. It
    // creates no folders, so path must lie in one that SetUp made.
    void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }
    std::filesystem::path resources() const { return m_root / "res"; }
    std::filesystem::path runtime() const { return m_root / "writable" / "debugruntime"; }

private:
    mica::test::TempDir m_dir{"mica-config-parser"};
    std::filesystem::path m_root;
    std::string m_oldRoot;
};

TEST_F(ConfigFileTest, WritePathOfTheDeveloperRuntime)
{
    // The path is the writable folder plus debugruntime, with a closing slash.
    EXPECT_EQ(FileServer::getShareInstance()->getWritePath(), runtime().string() + "/");
}

TEST_F(ConfigFileTest, ReadFromTheSearchPathsAndRestoresThem)
{
    write(resources() / "config.json", R"({"init_cfg":{"name":"from resources"}})");
    mica::FileUtils::getInstance()->setSearchPaths({"extra"});
    // Read back instead of being compared with "extra", so the check holds whatever form FileUtils
    // stores the path in.
    const std::vector<std::string> before = mica::FileUtils::getInstance()->getSearchPaths();
    // The first getInstance after SetUp's purge is what searches for the file and reads it; the
    // search paths must be the same afterwards.
    EXPECT_EQ(ConfigParser::getInstance()->getInitViewName(), "from resources");
    EXPECT_EQ(mica::FileUtils::getInstance()->getSearchPaths(), before);
}

TEST_F(ConfigFileTest, DebugRuntimeFolderComesFirst)
{
    write(runtime() / "config.json", R"({"init_cfg":{"name":"from runtime"}})");
    EXPECT_EQ(ConfigParser::getInstance()->getInitViewName(), "from runtime");
    // Without this purge the second check would only repeat the value already read, and would say
    // nothing about which of the two files wins.
    ConfigParser::purge();
    write(resources() / "config.json", R"({"init_cfg":{"name":"from resources"}})");
    EXPECT_EQ(ConfigParser::getInstance()->getInitViewName(), "from runtime");
}

TEST_F(ConfigFileTest, PurgeReadsTheFileAgain)
{
    write(resources() / "config.json", R"({"init_cfg":{"isLandscape":false}})");
    EXPECT_FALSE(ConfigParser::getInstance()->isLanscape());
    // The file changes underneath a living instance, which must go on answering false until it is
    // purged.
    write(resources() / "config.json", R"({"init_cfg":{"isLandscape":true}})");
    EXPECT_FALSE(ConfigParser::getInstance()->isLanscape()) << "read once per instance";
    ConfigParser::purge();
    EXPECT_TRUE(ConfigParser::getInstance()->isLanscape());
}

// A file that exists but holds no bytes is not valid JSON, and must leave the parser as usable as
// having no file at all.
TEST_F(ConfigFileTest, EmptyFileKeepsTheDefaults)
{
    write(resources() / "config.json", "");
    EXPECT_EQ(ConfigParser::getInstance()->getInitViewName(), "korvath");
}

} // namespace
