/*
 * Runs the Linux host with a game or a small probe in place of the game, and watches it from
 * outside. An Application is constructed first, then an AppController, whose didFinishLaunching
 * makes the view and launches the game. After that the tests send life cycle events, URLs, touches
 * and text through Injection, which reaches the view of the running controller, and advance frames
 * with step or runLoop. The results are read from the Director, the log or a captured picture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "AppTest.h"
#include "ConfigParser.h"
#include "GameResources.h"
#include "core/base/Settings.h"
#include "core/event/EventCustom.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerCustom.h"
#include "core/event/EventListenerTouch.h"
#include "core/event/IMEDispatcher.h"
#include "core/event/Touch.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "linux/AppController.h"
#include "platform/linux/FrameDriver.h"
#include "platform/linux/GLViewImpl.h"
#include "platform/linux/Injection.h"
#include "platform/linux/PngWriter.h"
#include "scene/Layer.h"
#include "scene/Scene.h"
#include "sdk/MessagingService.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

std::string tempFile(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

class AppControllerTest : public test::AppTest {
protected:
    // Runs the host headless for three frames with --capture (showing the scene `shown` makes once
    // the host runs, else what the game's launch shows) and reads the captured frame back.
    void runAndReadCapture(const std::function<Scene*()>& shown, int& width, int& height, std::vector<uint8_t>& pixels)
    {
        const std::string capture = tempFile("mica_host_frame.png");
        // Removes a picture left by an earlier run, which could otherwise be read back as the
        // result of this one.
        std::filesystem::remove(capture);
        // The controller is never handed the application. It has to exist before the launch, which
        // then finds it.
        AppDelegate app;
        HostOptions options;
        std::string error;
        // A failed ASSERT leaves only this helper, and it needs a function returning void. That is
        // why the results come back through references and the callers check HasFatalFailure
        // before they use them.
        ASSERT_TRUE(HostOptions::parse({"--frames", "3", "--capture", capture}, options, error)) << error;
        AppController controller(options);
        ASSERT_TRUE(controller.didFinishLaunching());
        // The scene is made only now because its nodes need the director and the GL view that the
        // launch has set up. It is in place before the first frame is run.
        if (shown)
            Director::getInstance()->replaceScene(shown());
        EXPECT_EQ(controller.runLoop(), 0);
        EXPECT_EQ(controller.getPresentedFrames(), 3);
        ASSERT_TRUE(PngWriter::readRGBA(capture, width, height, pixels));
        // Four bytes to a pixel, with no padding between rows. The callers rely on this when they
        // index the pixels.
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        std::filesystem::remove(capture);
    }

    // The game's launch runs "src/main.lua".
    test::GameResources resources;
};

/// Notes, at the moment the game's launch runs, what the host has already set up.
class LaunchProbe : public Application {
public:
    // Takes its notes during the call. Asking afterwards couldn't tell whether the host had set
    // things up before or after the launch.
    bool applicationDidFinishLaunching() override
    {
        hadGLView = Director::getInstance()->getOpenGLView() != nullptr;
        wasRegistered = sdk::MessagingService::isRegistered();
        attrsAtLaunch = GLView::getGLContextAttrs();
        return true;
    }
    void initGLContextAttrs() override
    {
        // The fifth and sixth values are the depth and stencil bits, 24 and 8, which the test
        // expects to find again at launch.
        GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
        GLView::setGLContextAttrs(attrs);
        attrsSet = true;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}

    bool attrsSet{false};
    bool hadGLView{false};
    bool wasRegistered{false};
    GLContextAttrs attrsAtLaunch{};
};

TEST_F(AppControllerTest, LaunchSequenceOrder)
{
    LaunchProbe app;
    {
        // The inner scope ends the controller before the test does, so that the last check can see
        // its view withdrawn from Injection.
        AppController controller(HostOptions{});
        ASSERT_TRUE(controller.didFinishLaunching());
        EXPECT_TRUE(app.attrsSet);
        EXPECT_TRUE(app.hadGLView) << "the GL view is installed before the game launches";
        EXPECT_TRUE(app.wasRegistered) << "the messaging service is registered before the game launches";
        EXPECT_EQ(app.attrsAtLaunch.depthBits, 24);
        EXPECT_EQ(app.attrsAtLaunch.stencilBits, 8);
        EXPECT_EQ(Director::getInstance()->getOpenGLView(), controller.getGLView());
        EXPECT_EQ(Injection::view(), controller.getView());
        EXPECT_TRUE(FrameDriver::getInstance()->isMainLoopRunning());
        const Size frame = controller.getGLView()->getFrameSize();
        EXPECT_FLOAT_EQ(frame.width, 960.0f) << "landscape by default";
        EXPECT_FLOAT_EQ(frame.height, 640.0f);
    }
    EXPECT_EQ(Injection::view(), nullptr);
}

TEST_F(AppControllerTest, GameLaunchPreparesFilesAndFrameRate)
{
    AppDelegate app;
    AppController controller(HostOptions{});
    ASSERT_TRUE(controller.didFinishLaunching());
    const auto& paths = FileUtils::getInstance()->getSearchPaths();
    ASSERT_GE(paths.size(), 2u);
    // Only the end of each path is compared, since the part before it depends on where the
    // resources lie. The size check comes first because p.size() - 4 would wrap around for a
    // shorter path.
    const auto src = std::find_if(paths.begin(), paths.end(), [](const std::string& p) {
        return p.size() >= 4 && p.compare(p.size() - 4, 4, "src/") == 0;
    });
    const auto res = std::find_if(paths.begin(), paths.end(), [](const std::string& p) {
        return p.size() >= 4 && p.compare(p.size() - 4, 4, "res/") == 0;
    });
    ASSERT_NE(src, paths.end());
    ASSERT_NE(res, paths.end());
    // Both iterators point into the same vector, so the smaller one is the path that is searched
    // earlier.
    EXPECT_LT(src, res) << "\"src\" is searched before \"res\"";
    // An interval of 0.025 seconds is 40 frames a second.
    EXPECT_DOUBLE_EQ(Director::getInstance()->getAnimationInterval(), 0.025);
    EXPECT_EQ(FrameDriver::getInstance()->getInterval(), 1);
}

TEST_F(AppControllerTest, LifeCycleMapping)
{
    AppDelegate app;
    AppController controller(HostOptions{});
    ASSERT_TRUE(controller.didFinishLaunching());
    Director* director = Director::getInstance();

    // Collects the events in the order they arrive, so that a single comparison checks both which
    // events came and their order.
    std::vector<std::string> heard;
    auto* events = director->getEventDispatcher();
    auto* beforeEnd = events->addCustomEventListener("director_before_end", [&heard](EventCustom*) {
        heard.push_back("director_before_end");
    });
    auto* resume = events->addCustomEventListener("director_resume", [&heard](EventCustom*) {
        heard.push_back("director_resume");
    });

    // Losing focus only pauses the director. It must send neither of the two events, which the
    // first comparison of the list below confirms.
    ASSERT_TRUE(Injection::resignActive());
    EXPECT_TRUE(director->isPaused());
    ASSERT_TRUE(Injection::becomeActive());
    EXPECT_FALSE(director->isPaused());

    const int before = controller.getPresentedFrames();
    ASSERT_TRUE(Injection::enterBackground());
    EXPECT_EQ(heard, std::vector<std::string>{"director_before_end"});
    EXPECT_FALSE(director->isPurgeRequested()) << "the background is not the end";
    // The steps are made all the same, and the count of presented frames shows that they draw
    // nothing.
    for (int i = 0; i < 3; ++i)
        controller.step();
    EXPECT_EQ(controller.getPresentedFrames(), before) << "no frames in the background";
    ASSERT_TRUE(Injection::enterForeground());
    EXPECT_EQ(heard, (std::vector<std::string>{"director_before_end", "director_resume"}));
    for (int i = 0; i < 3; ++i)
        controller.step();
    EXPECT_GT(controller.getPresentedFrames(), before) << "frames run again in the foreground";

    EXPECT_TRUE(Injection::memoryWarning());
    EXPECT_TRUE(Injection::terminate());
    // The listeners write to the local list, which is destroyed before the controller is. Left in
    // place, they could be called during the shutdown with the list already gone.
    events->removeEventListener(beforeEnd);
    events->removeEventListener(resume);
}

TEST_F(AppControllerTest, CallbackURLsAreLoggedByWhereTheyPoint)
{
    AppDelegate app;
    AppController controller(HostOptions{});
    ASSERT_TRUE(controller.didFinishLaunching());
    // Starts after the launch, so that the captured lines are those of the two URLs.
    test::LogCapture log;
    EXPECT_TRUE(Injection::openURL("wx0000000000000000://resp?errCode=0&token=secret"));
    EXPECT_FALSE(Injection::openURL("https://evil.example/path?token=secret"));
    std::string all;
    for (const auto& line : log.lines())
        all += line;
    // The first URL is logged with app in place of its scheme and without its query. The second
    // keeps scheme and host but loses path and query, and isSuc repeats the value that openURL
    // returned.
    EXPECT_NE(all.find("url app://resp isSuc 1\n"), std::string::npos) << all;
    EXPECT_NE(all.find("url https://evil.example isSuc 0\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("secret"), std::string::npos);
    EXPECT_EQ(all.find("wx0000000000000000"), std::string::npos);
}

TEST_F(AppControllerTest, RunsHeadlessAndCapturesTheClearedFrame)
{
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    runAndReadCapture(nullptr, width, height, pixels);
    // The size and the pixels may be unset if the helper stopped early, and indexing an empty
    // vector would crash the test.
    if (HasFatalFailure())
        return;
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 640);
    // Looks at the first, the middle and the last pixel. Half of 960 * 640 * 4 bytes is 1228800, a
    // multiple of 4, so the middle offset falls on the start of a pixel.
    for (std::size_t at : {std::size_t{0}, pixels.size() / 2, pixels.size() - 4}) {
        EXPECT_EQ(pixels[at + 0], 0);
        EXPECT_EQ(pixels[at + 1], 0);
        EXPECT_EQ(pixels[at + 2], 0);
        EXPECT_EQ(pixels[at + 3], 255) << "the Director's opaque black clear colour";
    }
}

// Under a half-transparent layer the capture is the frame as the screen shows it: opaque, the
// layer's colour laid over what is beneath.
TEST_F(AppControllerTest, TheCaptureIsOpaqueUnderAHalfTransparentLayer)
{
    // A function and not a ready scene, because the helper calls it once the host is running.
    const auto layered = [] {
        Scene* scene = Scene::create();
        scene->addChild(LayerColor::create(Color4B(200, 0, 0, 128)));
        return scene;
    };
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    runAndReadCapture(layered, width, height, pixels);
    if (HasFatalFailure())
        return;
    for (std::size_t at : {std::size_t{0}, pixels.size() / 2, pixels.size() - 4}) {
        // 200 * 128 / 255 is about 100.4. The tolerance of 2 leaves room for rounding in the
        // blending.
        EXPECT_NEAR(pixels[at + 0], 100, 2) << "half the layer's red over black";
        EXPECT_EQ(pixels[at + 3], 255);
    }
}

TEST_F(AppControllerTest, TouchesReachListenersInPixelsOfTheSurface)
{
    // The scale has to be set before the launch creates the view. It is unset right after, so that
    // later tests get the default scale again.
    Settings::getInstance()->set("device.scale", "2");
    AppDelegate app;
    AppController controller(HostOptions{});
    ASSERT_TRUE(controller.didFinishLaunching());
    Settings::getInstance()->unset("device.scale");
    EXPECT_EQ(controller.getView()->getWidth(), 960);
    // The surface keeps its 960 pixels, and at scale 2 that makes the view 480 points wide.
    EXPECT_FLOAT_EQ(controller.getView()->getBoundsSize().width, 480.0f);
    EXPECT_FLOAT_EQ(controller.getGLView()->getContentScaleFactor(), 2.0f) << "the host view's scale";
    EXPECT_TRUE(controller.getGLView()->isRetinaDisplay());

    std::vector<Vec2> began;
    auto* listener = EventListenerTouchAllAtOnce::create();
    listener->onTouchesBegan = [&began](const std::vector<Touch*>& touches, Event*) {
        // Both touches arrive in one call, in the order they were injected, which the checks by
        // index rely on.
        for (Touch* t : touches)
            began.push_back(t->getLocationInView());
    };
    auto* events = Director::getInstance()->getEventDispatcher();
    events->addEventListenerWithFixedPriority(listener, 1);
    // Positions are injected in points and arrive multiplied by the scale: (10, 20) becomes (20,
    // 40), and x = 100 becomes 200.
    ASSERT_TRUE(Injection::touchesBegan({{11, 10.0f, 20.0f}, {12, 100.0f, 50.0f}}));
    ASSERT_TRUE(Injection::touchesEnded({{11, 10.0f, 20.0f}, {12, 100.0f, 50.0f}}));
    // The callback holds a reference to the local vector, so the listener must not outlive it.
    events->removeEventListener(listener);
    ASSERT_EQ(began.size(), 2u);
    EXPECT_FLOAT_EQ(began[0].x, 20.0f);
    EXPECT_FLOAT_EQ(began[0].y, 40.0f);
    EXPECT_FLOAT_EQ(began[1].x, 200.0f);
}

/// A text field's side of the input method.
class TextField : public IMEDelegate {
public:
    bool canAttachWithIME() override { return true; }
    bool canDetachWithIME() override { return true; }
    // Appends by length, as the text comes with its size and need not be read up to a terminating
    // zero.
    void insertText(const char* text, std::size_t len) override { typed.append(text, len); }
    // Keeps the rectangle the keyboard has when it has finished opening.
    void keyboardDidShow(IMEKeyboardNotificationInfo& info) override { shownAt = info.end; }
    std::string typed;
    Rect shownAt;
};

TEST_F(AppControllerTest, OpeningTheKeyboardThroughTheGLView)
{
    AppDelegate app;
    AppController controller(HostOptions{});
    ASSERT_TRUE(controller.didFinishLaunching());
    TextField field;
    // The field must be attached before the keyboard opens, because the attached delegate is the
    // one told where the keyboard appears and given the typed text.
    ASSERT_TRUE(field.attachWithIME());
    controller.getGLView()->setIMEKeyboardState(true);
    EXPECT_TRUE(controller.getView()->isKeyboardShown());
    EXPECT_FLOAT_EQ(field.shownAt.origin.y, 0.0f);
    EXPECT_FLOAT_EQ(field.shownAt.size.height, HostView::kDefaultKeyboardHeight);
    EXPECT_FLOAT_EQ(field.shownAt.size.width, 960.0f);

    // Marked text is still being composed. Unmarking commits it, so "ab" reaches the field once,
    // and the plain "c" follows it.
    Injection::setMarkedText("ab");
    Injection::unmarkText();
    Injection::insertText("c");
    EXPECT_EQ(field.typed, "abc");
    controller.getGLView()->setIMEKeyboardState(false);
    EXPECT_FALSE(controller.getView()->isKeyboardShown());
    ASSERT_TRUE(field.detachWithIME());
}

} // namespace
} // namespace mica
