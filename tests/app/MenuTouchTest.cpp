/*
 * Sends injected touches through the app controller to a C++ menu item, and checks that its
 * callback runs for a touch that ends on the item and not for one dragged away first.
 */
#include <gtest/gtest.h>

#include "AppTest.h"
#include "ConfigParser.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "linux/AppController.h"
#include "platform/linux/Application.h"
#include "platform/linux/FrameDriver.h"
#include "platform/linux/Injection.h"
#include "scene/Menu.h"
#include "scene/MenuItem.h"
#include "scene/Scene.h"
#include "sdk/MessagingService.h"

namespace mica {
namespace {

// Reports a successful launch without starting a scene, which leaves the test free to run its own
// once the controller is up.
class QuietApp : public Application {
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

class MenuTouchTest : public test::AppTest {};

TEST_F(MenuTouchTest, InjectedTouchesReachAMenuItemsCallback)
{
    QuietApp app;
    AppController controller(HostOptions{});
    ASSERT_TRUE(controller.didFinishLaunching());

    int activations = 0;
    Node* image = Node::create();
    image->setContentSize(Size(100, 60));
    // The callback counts through a reference to the local variable, so the assertions below see
    // each activation directly.
    MenuItemSprite* item = MenuItemSprite::create(image, nullptr, [&](Ref*) { ++activations; });
    Scene* scene = Scene::create();
    scene->addChild(Menu::create(item, nullptr));
    Director::getInstance()->runWithScene(scene);
    // The first frame after starting may be skipped as too close to the last one.
    for (int frame = 0; frame < 100 && !scene->isRunning(); ++frame)
        FrameDriver::getInstance()->tick();
    ASSERT_TRUE(scene->isRunning());

    // The item sits at the window's centre; view points are y down.
    const Size bounds = controller.getView()->getBoundsSize();
    const float cx = bounds.width / 2, cy = bounds.height / 2;
    // The item reaches 50 points sideways and 30 points up and down from its centre, so a finger
    // that slides 10 points each way is still on it when it lifts.
    ASSERT_TRUE(Injection::touchesBegan({{1, cx, cy}}));
    ASSERT_TRUE(Injection::touchesMoved({{1, cx + 10, cy + 10}}));
    ASSERT_TRUE(Injection::touchesEnded({{1, cx + 10, cy + 10}}));
    EXPECT_EQ(activations, 1);

    // This touch starts on the item too, so only the place where it ends differs. The counter is
    // not reset and must stay at 1.
    ASSERT_TRUE(Injection::touchesBegan({{2, cx, cy}}));
    ASSERT_TRUE(Injection::touchesMoved({{2, 5, 5}}));
    ASSERT_TRUE(Injection::touchesEnded({{2, 5, 5}}));
    EXPECT_EQ(activations, 1) << "moved off the item before the end";
}

} // namespace
} // namespace mica
