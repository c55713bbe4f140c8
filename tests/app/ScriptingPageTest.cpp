#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "AppDelegate.h"
#include "AppTest.h"
#include "GameResources.h"
#include "core/frame/Director.h"
#include "linux/AppController.h"
#include "platform/linux/FrameDriver.h"
#include "platform/linux/Injection.h"
#include "scene/Scene.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

/// The `index`th Lua example (from 0) of the section `heading` of the script authors' page.
std::string pageExample(const std::string& heading, int index)
{
    std::ifstream file(MICA_TESTS_SOURCE_DIR "/../docs/scripting.md", std::ios::binary);
    const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t at = page.find("\n## " + heading + "\n");
    const std::size_t end = at == std::string::npos ? at : page.find("\n## ", at + 1);
    for (int i = 0; at != std::string::npos && i <= index; ++i) {
        at = page.find("```lua\n", at + 1);
        if (at == std::string::npos || at > end)
            return {};
    }
    if (at == std::string::npos)
        return {};
    at += 7;
    return page.substr(at, page.find("```", at) - at);
}

class ScriptingPageTest : public test::AppTest {};

// The page's way of panning a level on a game camera by a drag, played by a finger: the level
// follows the finger one to one, and the release is turned into the world point under it.
TEST_F(ScriptingPageTest, TheCameraExampleFollowsAFinger)
{
    const std::string example = pageExample("Cameras", 1);
    ASSERT_NE(example.find("EVENT_TOUCH_MOVED"), std::string::npos) << example;
    test::GameResources resources(example.c_str());
    test::LogCapture log;
    AppDelegate app;
    AppController controller(HostOptions{});
    ASSERT_TRUE(controller.didFinishLaunching());
    Director* director = Director::getInstance();
    for (int frame = 0; frame < 100 && !(director->getRunningScene() && director->getRunningScene()->isRunning());
         ++frame)
        FrameDriver::getInstance()->tick();
    FrameDriver::getInstance()->tick();

    // 100 points to the left in ten moves, a frame between each, as a finger gives them.
    const Size bounds = controller.getView()->getBoundsSize();
    const float x = bounds.width / 2, y = bounds.height / 2;
    ASSERT_TRUE(Injection::touchesBegan({{1, x, y}}));
    for (int step = 1; step <= 10; ++step) {
        FrameDriver::getInstance()->tick();
        ASSERT_TRUE(Injection::touchesMoved({{1, x - 10.0f * step, y}}));
    }
    ASSERT_TRUE(Injection::touchesEnded({{1, x - 100, y}}));
    FrameDriver::getInstance()->tick();

    // Released at window x - 100 with the camera moved 100 to the right: over the world's x.
    const Size win = director->getWinSize();
    const std::string expected = "[LUA-print] released over the world at " +
                                 std::to_string(static_cast<int>(win.width / 2)) + " " +
                                 std::to_string(static_cast<int>(win.height / 2)) + "\n";
    EXPECT_TRUE(log.contains(expected)) << testing::PrintToString(log.lines());
}

} // namespace
} // namespace mica
