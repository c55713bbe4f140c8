#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AppDelegate.h"
#include "ConfigParser.h"
#include "GameResources.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "linux/AppController.h"
#include "platform/linux/FrameDriver.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "sdk/MessagingService.h"

namespace mica {
namespace {

constexpr const char* kMainLua = R"(
function __G__TRACKBACK__(message) return message end
mc.Director:getInstance():runWithScene(mc.Scene:create())
)";

/// The game shell with its script engine, driving the sweep of tests/app/readback/readback.lua.
class ScriptReadbackTest : public testing::Test {
protected:
    void SetUp() override
    {
        ConfigParser::purge();
        sdk::MessagingService::reset();
        resources = std::make_unique<test::GameResources>(kMainLua);
        app = std::make_unique<AppDelegate>();
        controller = std::make_unique<AppController>(HostOptions{});
        ASSERT_TRUE(controller->didFinishLaunching());
        for (int i = 0; i < 3; ++i)
            frame();
        ASSERT_NE(Director::getInstance()->getRunningScene(), nullptr);
        L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
    }
    void TearDown() override
    {
        controller.reset();
        app.reset();
        resources.reset();
        ConfigParser::purge();
        sdk::MessagingService::reset();
        FileUtils::destroyInstance();
    }

    void frame() { FrameDriver::getInstance()->tick(); }

    /// The value of a Lua expression as text, or "error: ...".
    std::string eval(const std::string& expression)
    {
        const std::string code = "return tostring(" + expression + ")";
        std::string out;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=eval") || lua_pcall(L, 0, 1, 0))
            out = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error)");
        else
            out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        return out;
    }

    std::unique_ptr<test::GameResources> resources;
    std::unique_ptr<AppDelegate> app;
    std::unique_ptr<AppController> controller;
    lua_State* L{nullptr};
};

// Every setter of every node class, with a sane argument: every getter of the node, of a widget
// child placed by percent and of the renderers and title it hands out reads the same straight
// after the setter as after the next frame.
TEST_F(ScriptReadbackTest, GettersAfterEverySetterReadWhatTheNextFrameShows)
{
    const std::string res = std::string(MICA_TESTS_SOURCE_DIR) + "/../res/";
    ASSERT_EQ(eval("(function() readback = dofile('" + std::string(MICA_TESTS_SOURCE_DIR) +
                   "/app/readback/readback.lua') return '' end)()"),
              "");
    ASSERT_EQ(eval("(function() readback.setup(dofile('" + std::string(MICA_TORTURE_LIST) + "'), { font = '" + res +
                   "fonts/DejaVuSans-Bold.ttf', image = '" + res + "tour/crane.png' }) return '' end)()"),
              "");
    const int count = std::stoi(eval("readback.plan()"));
    ASSERT_GT(count, 500) << "the cases come from the binding tables";

    int made = 0;
    std::string stale;
    for (int i = 1; i <= count; ++i) {
        const std::string index = std::to_string(i);
        const std::string name = eval("readback.name(" + index + ")");
        const std::string before = eval("readback.before(" + index + ")");
        ASSERT_EQ(before.find("error: "), std::string::npos) << name << ": " << before;
        frame();
        const std::string set = eval("readback.set(" + index + ")");
        ASSERT_EQ(set.find("error: "), std::string::npos) << name << ": " << set;
        if (set.empty())
            ++made;
        frame();
        const std::string report = eval("readback.after(" + index + ")");
        ASSERT_EQ(report.find("error: "), std::string::npos) << name << ": " << report;
        if (!report.empty())
            stale += report + "\n";
        if (!Director::getInstance()->getRunningScene()) {
            eval("mc.Director:getInstance():runWithScene(mc.Scene:create())");
            frame();
        }
    }
    EXPECT_GT(made, count / 2);
    EXPECT_TRUE(stale.empty()) << "getters that read otherwise after the next frame:\n" << stale;
    std::printf("readback sweep: %d setters of %d cases called\n", made, count);
}

} // namespace
} // namespace mica
