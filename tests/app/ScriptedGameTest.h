#pragma once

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

namespace mica::test {

/// The real game shell with its script engine, started as a game's main.lua leaves it (a scene
/// running): what a game developer's scripts run in.
class ScriptedGameTest : public testing::Test {
protected:
    static constexpr const char* kMainLua = R"(
function __G__TRACKBACK__(message) return message end
mc.Director:getInstance():runWithScene(mc.Scene:create())
)";

    void SetUp() override
    {
        ConfigParser::purge();
        sdk::MessagingService::reset();
        resources = std::make_unique<GameResources>(kMainLua);
        app = std::make_unique<AppDelegate>();
        controller = std::make_unique<AppController>(HostOptions{});
        ASSERT_TRUE(controller->didFinishLaunching());
        frames(3);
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

    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            FrameDriver::getInstance()->tick();
    }

    /// Runs a chunk; "" when it ran, else its error.
    std::string run(const std::string& code)
    {
        std::string error;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=case") || lua_pcall(L, 0, 0, 0))
            error = text(-1, "(error)");
        lua_settop(L, 0);
        return error;
    }

    /// The value of a Lua expression as text, or "error: ...".
    std::string eval(const std::string& expression)
    {
        const std::string code = "return tostring(" + expression + ")";
        std::string out;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=eval") || lua_pcall(L, 0, 1, 0))
            out = "error: " + text(-1, "(error)");
        else
            out = text(-1, "");
        lua_settop(L, 0);
        return out;
    }

    /// The string at `index` of the Lua stack, or `otherwise` when it is none.
    std::string text(int index, const char* otherwise) const
    {
        const char* value = lua_tostring(L, index);
        return value ? value : otherwise;
    }

    std::unique_ptr<GameResources> resources;
    std::unique_ptr<AppDelegate> app;
    std::unique_ptr<AppController> controller;
    lua_State* L{nullptr};
};

} // namespace mica::test
