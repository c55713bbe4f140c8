// Asynchronous texture loading from scripts: the Lua callback runs once, on the main thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/files/FileUtils.h"
#include "core/image/Image.h"
#include "scripting/gl/LuaGLFixture.h"
#include "support/TempDir.h"

namespace mica {
namespace {

// Written by SetUp and read by onMainThread, which is a plain C function and so has no fixture to
// ask.
std::thread::id g_mainThread;

int onMainThread(lua_State* L)
{
    lua_pushboolean(L, std::this_thread::get_id() == g_mainThread);
    return 1;
}

class ScriptTextureLoadTest : public test::LuaGLTest {
protected:
    void SetUp() override
    {
        test::LuaGLTest::SetUp();
        g_mainThread = std::this_thread::get_id();
        lua_register(L, "onMainThread", onMainThread);
        ASSERT_TRUE(folder.valid());
        // Taken before the temporary folder is added, so that TearDown can put the shared
        // FileUtils back as it was.
        searchPaths = FileUtils::getInstance()->getSearchPaths();
        FileUtils::getInstance()->addSearchPath(folder.path().string());
        // 64 bytes: 4 by 4 pixels of four channels, all 200. The width of 4 is what the callback
        // reports back.
        std::vector<unsigned char> pixels(4 * 4 * 4, 200);
        auto* image = new Image();
        ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 4, 4, 8));
        ASSERT_TRUE(image->saveToFile((folder.path() / "a.png").string(), false));
        image->release();
    }
    void TearDown() override
    {
        FileUtils::getInstance()->setSearchPaths(searchPaths);
        test::LuaGLTest::TearDown();
    }

    test::TempDir folder;
    std::vector<std::string> searchPaths;
};

TEST_F(ScriptTextureLoadTest, CallbackRunsOnceOnTheMainThread)
{
    // A line holds the name, the type or nil, whether the callback ran on the main thread, and the
    // width; a failed load passes no texture, so it reads "missing nil true 0".
    run(R"(
        cache = mc.Director:getInstance():getTextureCache()
        local function record(name)
            return function(texture)
                calls[#calls + 1] = name .. " " .. (texture and lbind.type(texture) or "nil") .. " "
                    .. tostring(onMainThread()) .. " " .. (texture and texture:getPixelsWide() or 0)
            end
        end
        cache:addImageAsync("a.png", record("a"))
        cache:addImageAsync("missing.png", record("missing"))
    )");
    EXPECT_TRUE(takeCalls().empty()) << "nothing before a frame";
    std::vector<std::string> calls;
    // The two results may come in different frames and takeCalls hands a line over once, so the
    // lines are gathered in calls until both are there.
    ASSERT_TRUE(runFramesUntil([&] {
        for (std::string& call : takeCalls())
            calls.push_back(std::move(call));
        return calls.size() == 2;
    }));
    EXPECT_EQ(calls, (std::vector<std::string>{"a mc.Texture2D true 4", "missing nil true 0"}));

    run(R"(cache:addImageAsync("a.png", function(texture) calls[#calls + 1] = "cached " .. lbind.type(texture) end))");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"cached mc.Texture2D"}) << "a cached texture comes at once";
    // Three more frames give a repeated callback the chance to show itself.
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_TRUE(takeCalls().empty()) << "each callback runs once";
}

} // namespace
} // namespace mica
