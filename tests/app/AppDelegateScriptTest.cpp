/*
 * Launches the host with different main.lua scripts and judges each start by the result of
 * didFinishLaunching and by the captured log. Every launch needs its game folder first, then the
 * log capture, then the app and its controller. Tests that launch several times put app and
 * controller in an inner block and reset the singletons after it, because the fixture cleans up
 * only around a whole test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "AppTest.h"
#include "ConfigParser.h"
#include "GameResources.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/Settings.h"
#include "core/files/FileUtils.h"
#include "linux/AppController.h"
#include "scripting/LuaTestSupport.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "sdk/MessagingService.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

class AppDelegateScriptTest : public test::AppTest {
protected:
    // Lines are run together with no separator, so a search does not depend on how a message was
    // split into lines.
    static std::string joined(const test::LogCapture& log)
    {
        std::string all;
        for (const std::string& line : log.lines())
            all += line;
        return all;
    }
};

TEST_F(AppDelegateScriptTest, RunsMainLuaHeadless)
{
    test::GameResources resources("release_print('hello from', 'main.lua')\nstarted = true");
    test::LogCapture log;
    AppDelegate app;
    HostOptions options;
    options.frames = 2;
    AppController controller(options);
    ASSERT_TRUE(controller.didFinishLaunching()) << joined(log);
    // release_print puts a tab between its arguments, so the two strings appear as one text.
    EXPECT_NE(joined(log).find("[LUA-print] hello from\tmain.lua"), std::string::npos) << joined(log);
    auto* engine = LuaEngine::getInstance();
    EXPECT_EQ(ScriptEngineManager::getInstance()->getScriptEngine(), engine);
    // The engine hands back Lua's true as 1. Reading the global also shows that main.lua ran in
    // this same Lua state.
    EXPECT_EQ(engine->executeString("return started"), 1);
    EXPECT_EQ(engine->executeString("return __G__TRACKBACK__ == nil"), 1)
        << "the start-up error handler does not outlive the start-up";
    EXPECT_EQ(controller.runLoop(), 0);
}

TEST_F(AppDelegateScriptTest, StartUpFailuresNameTheFile)
{
    struct Case {
        const char* name;
        // Null stands for a game folder with no main.lua.
        const char* mainLua;
        std::vector<const char*> expected;
    };
    // Runtime errors must carry a traceback that names the failing function, here inner. In the
    // last case the script defines the global handler before it raises, and both that handler's
    // output and the host's own report have to appear.
    const Case cases[] = {
        {"missing main.lua", nullptr, {"\"main.lua\" was not found"}},
        {"syntax error", "local = 1", {"\"main.lua\" failed: [string \"src/main.lua\"]:1: '<name>' expected near '='"}},
        {"runtime error", "local function inner() error('broken start') end\ninner()",
         {"\"main.lua\" failed", "broken start", "stack traceback:", "inner"}},
        {"error after installing its own handler",
         "function __G__TRACKBACK__(m) release_print('script saw: ' .. tostring(m)) return m end\nerror('late')",
         {"\"main.lua\" failed", "late", "stack traceback:", "script saw: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::GameResources resources(c.mainLua);
        test::LogCapture log;
        {
            AppDelegate app;
            AppController controller(HostOptions{});
            EXPECT_FALSE(controller.didFinishLaunching());
        }
        // Read after app and controller are destroyed, so that lines logged during shutdown are
        // searched too.
        const std::string all = joined(log);
        for (const char* text : c.expected)
            EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
        // The engine's own calls into the chunk tell a reader nothing.
        EXPECT_EQ(all.find("[C]: ?"), std::string::npos) << all;
        // Nor does a traceback header with no line under it, after a chunk that does not compile.
        if (c.mainLua && std::string(c.mainLua) == "local = 1")
            EXPECT_EQ(all.find("stack traceback"), std::string::npos) << all;
        ConfigParser::purge();
        sdk::MessagingService::reset();
        FileUtils::destroyInstance();
    }
}

// A game with strict globals (reading an undefined name raises) starts like any other: the host
// reads what it needs past the globals' metamethods, and a start-up error is still reported.
TEST_F(AppDelegateScriptTest, StrictGlobalsStartAndReportErrors)
{
    // __index runs only for names missing from _G, so defined globals still read normally. Level 2
    // makes the error point at the code that read the name.
    const char* strict = "setmetatable(_G, {__index = function(_, k) error('undefined global ' .. tostring(k), 2) end})\n";
    struct Case {
        const char* name;
        std::string mainLua;
        bool starts;
        std::vector<const char*> expected;
    };
    // The first script removes the handler before going strict, so a plain lookup of
    // __G__TRACKBACK__ by the host would itself raise. The second keeps a handler that can be
    // found, and the third reads an undefined name during start-up.
    const Case cases[] = {
        {"no handler", std::string("__G__TRACKBACK__ = nil\n") + strict + "started = true", true, {}},
        {"handler of its own", std::string("function __G__TRACKBACK__(m) return m end\n") + strict, true, {}},
        {"error after going strict", std::string(strict) + "local x = notDefined", false,
         {"\"main.lua\" failed", "undefined global notDefined", "stack traceback:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::GameResources resources(c.mainLua.c_str());
        test::LogCapture log;
        {
            AppDelegate app;
            HostOptions options;
            options.frames = 2;
            AppController controller(options);
            EXPECT_EQ(controller.didFinishLaunching(), c.starts) << joined(log);
            if (c.starts)
                EXPECT_EQ(controller.runLoop(), 0) << joined(log);
        }
        const std::string all = joined(log);
        for (const char* text : c.expected)
            EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
        // Lua's panic handler runs when an error is raised outside a protected call, which is what
        // a careless global lookup from C++ would cause.
        EXPECT_EQ(all.find("PANIC"), std::string::npos) << all;
        ConfigParser::purge();
        sdk::MessagingService::reset();
        FileUtils::destroyInstance();
    }
}

TEST_F(AppDelegateScriptTest, ScriptKeyComesFromTheSettings)
{
    const std::string key = "a-deployment-key-of-29-chars!";
    test::GameResources resources(nullptr);
    // The temporary stream closes at the end of the statement, so the encrypted script is complete
    // on disk before the first launch. Both cases then start from this same file.
    std::ofstream(resources.path() / "src" / "main.lua", std::ios::binary)
        << test::encryptScript("release_print('decrypted with the configured key')", key);
    struct Case {
        const char* name;
        std::string key;
        bool starts;
    };
    for (const Case& c : {Case{"configured key", key, true}, Case{"no key", "", false}}) {
        SCOPED_TRACE(c.name);
        // Set before the launch, since main.lua is decrypted while didFinishLaunching runs.
        Settings::getInstance()->set(LuaStack::kScriptKeySetting, c.key);
        test::LogCapture log;
        {
            AppDelegate app;
            AppController controller(HostOptions{});
            EXPECT_EQ(controller.didFinishLaunching(), c.starts) << joined(log);
        }
        // The script's text must be in the log exactly when the start succeeds: found with the
        // key, absent without it.
        EXPECT_EQ(joined(log).find("decrypted with the configured key") != std::string::npos, c.starts);
        EXPECT_EQ(joined(log).find(key), std::string::npos) << "the key never reaches the log";
        ConfigParser::purge();
        sdk::MessagingService::reset();
        FileUtils::destroyInstance();
    }
    Settings::getInstance()->set(LuaStack::kScriptKeySetting, "");
}

} // namespace
} // namespace mica
