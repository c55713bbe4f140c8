// The project's own game (src/main.lua with res/) driven in this process: injected touches on its
// menus change the scene through the transitions, and the second scene draws as its golden.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "AppDelegate.h"
#include "ConfigParser.h"
#include "DemoGame.h"
#include "GameResources.h"
#include "core/base/Clock.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "linux/AppController.h"
#include "platform/linux/FrameDriver.h"
#include "platform/linux/GLViewImpl.h"
#include "platform/linux/Injection.h"
#include "scene/MenuItem.h"
#include "scene/Scene.h"
#include "scene/Transition.h"
#include "sdk/MessagingService.h"
#include "support/LogCapture.h"
#include "widgets/Slider.h"

namespace mica {
namespace {

class DemoGameTest : public testing::Test {
protected:
    void SetUp() override
    {
        ConfigParser::purge();
        sdk::MessagingService::reset();
        // Frames 1/60 s apart whatever the machine's speed, as the headless host runs them.
        Clock::setManual(true);
    }
    void TearDown() override
    {
        Clock::setManual(false);
        ConfigParser::purge();
        sdk::MessagingService::reset();
        FileUtils::destroyInstance();
    }

    static void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            Clock::advanceSeconds(1.0 / FrameDriver::kRefreshRate);
            FrameDriver::getInstance()->tick();
        }
    }

    /// The running scene's name once no transition runs, "transition" while one does.
    static std::string sceneName()
    {
        Scene* scene = Director::getInstance()->getRunningScene();
        if (!scene)
            return "none";
        return dynamic_cast<TransitionScene*>(scene) ? "transition" : scene->getName();
    }

    /// Taps the view point (y down) that shows the named item of the running scene's menu.
    static void tapItem(const AppController& controller, const char* name)
    {
        Node* menu = Director::getInstance()->getRunningScene()->getChildByName("menu");
        ASSERT_NE(menu, nullptr);
        auto* item = dynamic_cast<MenuItem*>(menu->getChildByName(name));
        ASSERT_NE(item, nullptr) << name;
        const Size size = item->getContentSize();
        const Vec2 gl = item->convertToWorldSpace(Vec2(size.width / 2, size.height / 2));
        const Vec2 view = Director::getInstance()->convertToUI(gl) / controller.getView()->getContentScaleFactor();
        tap(view.x, view.y);
    }

    static void tap(float x, float y)
    {
        static intptr_t id = 0;
        ++id;
        ASSERT_TRUE(Injection::touchesBegan({{id, x, y}}));
        ASSERT_TRUE(Injection::touchesEnded({{id, x, y}}));
    }
};

TEST_F(DemoGameTest, TheMenusChangeTheSceneThroughTransitions)
{
    test::GameResources resources(nullptr);
    test::copyDemoGame(resources.path());
    test::LogCapture log;
    AppDelegate app;
    AppController controller(HostOptions{});
    ASSERT_TRUE(controller.didFinishLaunching());
    EXPECT_EQ(ConfigParser::getInstance()->getInitViewName(), "mica") << "the demo names its window";
    for (int i = 0; i < 10 && sceneName() != "title"; ++i)
        frames(1);
    ASSERT_EQ(sceneName(), "title");
    frames(20);

    // A tap beside the menu item changes nothing.
    tap(10, 10);
    frames(2);
    EXPECT_EQ(sceneName(), "title");

    tapItem(controller, "play");
    frames(2);
    EXPECT_EQ(sceneName(), "transition") << "Play fades to the second scene";
    // A tap on the fading scenes is not answered.
    tap(controller.getView()->getBoundsSize().width / 2, controller.getView()->getBoundsSize().height / 2);
    frames(58);
    ASSERT_EQ(sceneName(), "second");
    const std::vector<uint8_t> pixels = controller.getGLView()->readPixels();
    const int width = static_cast<int>(controller.getView()->getWidth());
    const int height = static_cast<int>(controller.getView()->getHeight());
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width) * height * 4);
    EXPECT_TRUE(test::matchesGolden("app/goldens/demo_second_scene.png", width / 2, height / 2,
                                    test::halfSize(pixels, width, height), test::kDemoTolerance));

    tapItem(controller, "back");
    frames(2);
    EXPECT_EQ(sceneName(), "transition") << "Back slides the title in";
    frames(40);
    EXPECT_EQ(sceneName(), "title");

    std::string taps;
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("LUA ERROR"), std::string::npos) << line;
        if (line.find("tapped") != std::string::npos)
            taps += line.substr(line.find("mica demo:"), line.find("tapped") + 6 - line.find("mica demo:")) + "|";
    }
    EXPECT_EQ(taps, "mica demo: play tapped|mica demo: back tapped|");
}

// Each tour item of the title menu fades to its scene, whose "Back" fades to the title again.
TEST_F(DemoGameTest, TheTourScenesAreReachedFromTheTitleMenu)
{
    test::GameResources resources(nullptr);
    test::copyDemoGame(resources.path());
    // Nothing listens on port 1: the HTTP scene's request fails at once.
    std::ofstream(resources.path() / "res" / "tour" / "server.txt") << "http://127.0.0.1:1/hello.txt\n";
    test::LogCapture log;
    AppDelegate app;
    AppController controller(HostOptions{});
    ASSERT_TRUE(controller.didFinishLaunching());
    for (int i = 0; i < 10 && sceneName() != "title"; ++i)
        frames(1);
    ASSERT_EQ(sceneName(), "title");

    for (const char* scene : {"widgets", "screen", "armature", "skeleton", "model", "particles", "physics", "http"}) {
        SCOPED_TRACE(scene);
        tapItem(controller, scene);
        frames(2);
        EXPECT_EQ(sceneName(), "transition");
        frames(40);
        ASSERT_EQ(sceneName(), scene);
        tapItem(controller, "back");
        frames(42);
        ASSERT_EQ(sceneName(), "title");
    }
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("LUA ERROR"), std::string::npos) << line;
}

// The widgets scene moves its slider by itself for a headless run; a player's drag is not undone
// by the next frame.
TEST_F(DemoGameTest, AWidgetsSceneDragIsKept)
{
    test::GameResources resources(nullptr);
    test::copyDemoGame(resources.path());
    AppDelegate app;
    HostOptions options;
    options.scene = "widgets";
    AppController controller(options);
    ASSERT_TRUE(controller.didFinishLaunching());
    for (int i = 0; i < 10 && sceneName() != "widgets"; ++i)
        frames(1);
    ASSERT_EQ(sceneName(), "widgets");
    frames(5);

    ui::Slider* slider = nullptr;
    Director::getInstance()->getRunningScene()->enumerateChildren("//.*", [&](Node* node) {
        slider = dynamic_cast<ui::Slider*>(node);
        return slider != nullptr;
    });
    ASSERT_NE(slider, nullptr);
    // View points (y down) of a point across the slider's track.
    const auto across = [&](float fraction) {
        const Size size = slider->getContentSize();
        const Vec2 gl = slider->convertToWorldSpace(Vec2(size.width * fraction, size.height / 2));
        return Director::getInstance()->convertToUI(gl) / controller.getView()->getContentScaleFactor();
    };
    // A drag takes hold on the knob, where the slider's percent puts it.
    const Vec2 from = across(slider->getPercent() / 100.0f), to = across(0.8f);
    ASSERT_TRUE(Injection::touchesBegan({{1, from.x, from.y}}));
    frames(1);
    ASSERT_TRUE(Injection::touchesMoved({{1, to.x, to.y}}));
    frames(1);
    ASSERT_TRUE(Injection::touchesEnded({{1, to.x, to.y}}));
    const int dragged = slider->getPercent();
    EXPECT_NEAR(dragged, 80, 3);
    frames(3);
    EXPECT_EQ(slider->getPercent(), dragged);
}

} // namespace
} // namespace mica
