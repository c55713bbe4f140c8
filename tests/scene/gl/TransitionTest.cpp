#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "actions/gl/GridTestFixture.h"
#include "core/base/Clock.h"
#include "core/frame/Scheduler.h"
#include "core/image/Image.h"
#include "core/event/EventListenerCustom.h"
#include "physics/PhysicsBody.h"
#include "scene/Layer.h"
#include "scene/Transition.h"
#include "scene/TransitionPageTurn.h"
#include "scene/ProgressTimer.h"
#include "scene/TransitionProgress.h"
#include "support/AllocatedBytes.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "support/TraceScene.h"
#include "actions/ActionGrid3D.h"
#include "actions/ActionTiledGrid.h"
#include "actions/CallFunc.h"
#include "actions/DelayTime.h"
#include "actions/Repeat.h"
#include "actions/RotateBy.h"
#include "actions/Sequence.h"
#include "actions/Grid.h"
#include "scene/Camera.h"
#include "scene/ClippingNode.h"
#include "scene/ClippingRectangleNode.h"
#include "scene/NodeGrid.h"
#include "scene/RenderTexture.h"
#include "scene/Sprite.h"

namespace mica {
namespace {

using test::Trace;
using test::TraceScene;


// Records the transition's own calls through the node callbacks (cleanup has none).
void recordTransition(TransitionScene* t, Trace* trace)
{
    t->setOnEnterCallback([trace] { trace->push_back("T enter"); });
    t->setonEnterTransitionDidFinishCallback([trace] { trace->push_back("T enterTransitionFinish"); });
    t->setonExitTransitionDidStartCallback([trace] { trace->push_back("T exitTransitionStart"); });
    t->setOnExitCallback([trace] { trace->push_back("T exit"); });
}

constexpr int kWidth = 96;
constexpr int kHeight = 64;

class TransitionTest : public test::GridTestFixture {
protected:
    void SetUp() override
    {
        test::GridTestFixture::SetUp();
        useWindow(kWidth, kHeight);
        Clock::setManual(true);
        // The first frame only sets the clock's start.
        director->setNextDeltaTimeZero(true);
        director->mainLoop();
        Clock::advanceSeconds(1.0 / 60);
        director->mainLoop();
        trace.clear();
    }
    void TearDown() override
    {
        Clock::setManual(false);
        test::GridTestFixture::TearDown();
    }

    void frame(double seconds = 0.125)
    {
        Clock::advanceSeconds(seconds);
        director->mainLoop();
    }

    // Ends a case on a plain scene (the scenes it held leave the Director) and lets go of `held`.
    void endOnAPlainScene(std::initializer_list<Scene*> held)
    {
        director->replaceScene(Scene::create());
        frame(1.0 / 60);
        for (Scene* scene : held)
            scene->release();
    }

    // As endOnAPlainScene, once the plain scene runs: nothing but the test holds the left scenes.
    void expectLeftAndLetGo(std::initializer_list<Scene*> held)
    {
        director->replaceScene(Scene::create());
        frame(1.0 / 60);
        frame(1.0 / 60);
        for (Scene* scene : held) {
            EXPECT_EQ(scene->getReferenceCount(), 1u) << "nothing but the test holds a left scene";
            scene->release();
        }
    }

    // Frames until `scene` runs (at most `limit`); the number of frames taken, or -1.
    int runUntilRunning(Scene* scene, int limit = 40)
    {
        for (int i = 1; i <= limit; ++i) {
            frame();
            if (director->getRunningScene() == scene)
                return i;
        }
        return -1;
    }

    // A scene filled with one colour and a marker square in its bottom-left corner, so that a
    // picture turned upside down or mirrored shows.
    static Scene* paintedScene(const Color4B& fill, const Color4B& marker)
    {
        Scene* s = Scene::create();
        s->addChild(LayerColor::create(fill, kWidth, kHeight));
        LayerColor* square = LayerColor::create(marker, 16, 16);
        square->setPosition(8, 8);
        s->addChild(square);
        return s;
    }

    std::vector<uint8_t> pixels() const { return test::glTestContext().readPixels(0, 0, kWidth, kHeight); }

    // RGB of the pixel at (x, y), y up.
    std::vector<int> pixel(const std::vector<uint8_t>& p, int x, int y) const
    {
        const size_t i = (static_cast<size_t>(kHeight - 1 - y) * kWidth + static_cast<size_t>(x)) * 4;
        return {p[i], p[i + 1], p[i + 2]};
    }

    // The frames seen match those expected one for one, each compared as `name` + "_" + its index
    // (spaces written as '_').
    static void expectSameFrames(const std::string& name, const std::vector<std::vector<uint8_t>>& expected,
                                 const std::vector<std::vector<uint8_t>>& seen)
    {
        ASSERT_EQ(expected.size(), seen.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            std::string frameName = name + "_" + std::to_string(i);
            std::replace(frameName.begin(), frameName.end(), ' ', '_');
            EXPECT_TRUE(test::framesMatch(frameName, kWidth, kHeight, expected[i], seen[i], {8, 0.01}))
                << "frame " << i;
        }
    }

    Trace trace;
};

TEST_F(TransitionTest, ReplacingThroughATransitionHandsTheLifeCycleOver)
{
    Scene* a = TraceScene::create(&trace, "A");
    director->replaceScene(a);
    frame();
    trace.clear();
    Scene* b = TraceScene::create(&trace, "B");

    TransitionScene* t = TransitionFade::create(0.5f, b);
    recordTransition(t, &trace);
    EXPECT_EQ(t->getOutScene(), a);
    director->replaceScene(t);
    frame();
    EXPECT_EQ(trace, (Trace{"T enter", "A exitTransitionStart", "B enter", "T enterTransitionFinish"}))
        << "the outgoing scene does not exit when the transition starts";
    trace.clear();

    ASSERT_GT(runUntilRunning(b), 0);
    EXPECT_EQ(trace, (Trace{"T exitTransitionStart", "T exit", "A exit", "B enterTransitionFinish", "A cleanup"}))
        << "the incoming scene is not entered a second time; a replaced scene is cleaned up";
    EXPECT_TRUE(b->isRunning());
    EXPECT_EQ(director->getSceneStackSize(), 1);
}

TEST_F(TransitionTest, PushingATransitionKeepsTheOutgoingSceneForItsReturn)
{
    Scene* a = TraceScene::create(&trace, "A");
    director->replaceScene(a);
    frame();
    trace.clear();
    Scene* b = TraceScene::create(&trace, "B");

    TransitionScene* t = TransitionMoveInL::create(0.5f, b);
    recordTransition(t, &trace);
    director->pushScene(t);
    ASSERT_GT(runUntilRunning(b), 0);
    EXPECT_EQ(trace, (Trace{"T enter", "A exitTransitionStart", "B enter", "T enterTransitionFinish",
                            "T exitTransitionStart", "T exit", "A exit", "B enterTransitionFinish"}))
        << "a pushed-over scene is exited but not cleaned up";
    EXPECT_EQ(director->getSceneStackSize(), 2);
    EXPECT_TRUE(a->isVisible()) << "the hand-over shows the outgoing scene again for its return";

    trace.clear();
    director->popScene();
    frame();
    EXPECT_EQ(trace, (Trace{"B exitTransitionStart", "B exit", "B cleanup", "A enter", "A enterTransitionFinish"}));
}

TEST_F(TransitionTest, WithoutARunningSceneTheOutgoingSceneIsAnEmptyOne)
{
    director->purgeDirector();
    director = Director::getInstance();
    ASSERT_EQ(director->getRunningScene(), nullptr);
    Scene* b = Scene::create();
    TransitionScene* t = TransitionScene::create(1, b);
    ASSERT_NE(t->getOutScene(), nullptr);
    EXPECT_NE(t->getOutScene(), b);
    EXPECT_EQ(t->getInScene(), b);
}

TEST_F(TransitionTest, InputIsOffWhileATransitionRuns)
{
    int delivered = 0;
    dispatcher->addCustomEventListener("poke", [&](EventCustom*) { ++delivered; });
    Scene* b = Scene::create();
    director->replaceScene(TransitionCrossFade::create(0.5f, b));
    frame();
    ASSERT_NE(director->getRunningScene(), b);
    EXPECT_FALSE(dispatcher->isEnabled());
    dispatcher->dispatchCustomEvent("poke");
    EXPECT_EQ(delivered, 0) << "events are dropped while the transition runs";

    ASSERT_GT(runUntilRunning(b), 0);
    EXPECT_TRUE(dispatcher->isEnabled());
    dispatcher->dispatchCustomEvent("poke");
    EXPECT_EQ(delivered, 1);
}

struct TransitionCase {
    const char* name;
    std::function<TransitionScene*(float, Scene*)> create;
};

const TransitionCase kEveryTransition[] = {
    {"TransitionScene", [](float d, Scene* s) -> TransitionScene* { return TransitionScene::create(d, s); }},
    {"RotoZoom", [](float d, Scene* s) -> TransitionScene* { return TransitionRotoZoom::create(d, s); }},
    {"JumpZoom", [](float d, Scene* s) -> TransitionScene* { return TransitionJumpZoom::create(d, s); }},
    {"MoveInL", [](float d, Scene* s) -> TransitionScene* { return TransitionMoveInL::create(d, s); }},
    {"MoveInR", [](float d, Scene* s) -> TransitionScene* { return TransitionMoveInR::create(d, s); }},
    {"MoveInT", [](float d, Scene* s) -> TransitionScene* { return TransitionMoveInT::create(d, s); }},
    {"MoveInB", [](float d, Scene* s) -> TransitionScene* { return TransitionMoveInB::create(d, s); }},
    {"SlideInL", [](float d, Scene* s) -> TransitionScene* { return TransitionSlideInL::create(d, s); }},
    {"SlideInR", [](float d, Scene* s) -> TransitionScene* { return TransitionSlideInR::create(d, s); }},
    {"SlideInT", [](float d, Scene* s) -> TransitionScene* { return TransitionSlideInT::create(d, s); }},
    {"SlideInB", [](float d, Scene* s) -> TransitionScene* { return TransitionSlideInB::create(d, s); }},
    {"ShrinkGrow", [](float d, Scene* s) -> TransitionScene* { return TransitionShrinkGrow::create(d, s); }},
    {"FlipX", [](float d, Scene* s) -> TransitionScene* { return TransitionFlipX::create(d, s); }},
    {"FlipX left over",
     [](float d, Scene* s) -> TransitionScene* {
         return TransitionFlipX::create(d, s, TransitionScene::Orientation::LEFT_OVER);
     }},
    {"FlipY", [](float d, Scene* s) -> TransitionScene* { return TransitionFlipY::create(d, s); }},
    {"FlipAngular", [](float d, Scene* s) -> TransitionScene* { return TransitionFlipAngular::create(d, s); }},
    {"ZoomFlipX", [](float d, Scene* s) -> TransitionScene* { return TransitionZoomFlipX::create(d, s); }},
    {"ZoomFlipY", [](float d, Scene* s) -> TransitionScene* { return TransitionZoomFlipY::create(d, s); }},
    {"ZoomFlipAngular",
     [](float d, Scene* s) -> TransitionScene* { return TransitionZoomFlipAngular::create(d, s); }},
    {"Fade", [](float d, Scene* s) -> TransitionScene* { return TransitionFade::create(d, s); }},
    {"CrossFade", [](float d, Scene* s) -> TransitionScene* { return TransitionCrossFade::create(d, s); }},
    {"TurnOffTiles", [](float d, Scene* s) -> TransitionScene* { return TransitionTurnOffTiles::create(d, s); }},
    {"SplitCols", [](float d, Scene* s) -> TransitionScene* { return TransitionSplitCols::create(d, s); }},
    {"SplitRows", [](float d, Scene* s) -> TransitionScene* { return TransitionSplitRows::create(d, s); }},
    {"FadeTR", [](float d, Scene* s) -> TransitionScene* { return TransitionFadeTR::create(d, s); }},
    {"FadeBL", [](float d, Scene* s) -> TransitionScene* { return TransitionFadeBL::create(d, s); }},
    {"FadeUp", [](float d, Scene* s) -> TransitionScene* { return TransitionFadeUp::create(d, s); }},
    {"FadeDown", [](float d, Scene* s) -> TransitionScene* { return TransitionFadeDown::create(d, s); }},
    {"PageTurn", [](float d, Scene* s) -> TransitionScene* { return TransitionPageTurn::create(d, s, false); }},
    {"PageTurn backwards",
     [](float d, Scene* s) -> TransitionScene* { return TransitionPageTurn::create(d, s, true); }},
    {"Progress", [](float d, Scene* s) -> TransitionScene* { return TransitionProgress::create(d, s); }},
    {"ProgressRadialCCW",
     [](float d, Scene* s) -> TransitionScene* { return TransitionProgressRadialCCW::create(d, s); }},
    {"ProgressRadialCW",
     [](float d, Scene* s) -> TransitionScene* { return TransitionProgressRadialCW::create(d, s); }},
    {"ProgressHorizontal",
     [](float d, Scene* s) -> TransitionScene* { return TransitionProgressHorizontal::create(d, s); }},
    {"ProgressVertical",
     [](float d, Scene* s) -> TransitionScene* { return TransitionProgressVertical::create(d, s); }},
    {"ProgressInOut", [](float d, Scene* s) -> TransitionScene* { return TransitionProgressInOut::create(d, s); }},
    {"ProgressOutIn", [](float d, Scene* s) -> TransitionScene* { return TransitionProgressOutIn::create(d, s); }},
};

TEST_F(TransitionTest, EveryTransitionRunsToItsEndAndHandsOver)
{
    for (const TransitionCase& c : kEveryTransition) {
        SCOPED_TRACE(c.name);
        trace.clear();
        director->replaceScene(TraceScene::create(&trace, "A"));
        frame();
        trace.clear();
        Scene* b = TraceScene::create(&trace, "B");

        TransitionScene* t = c.create(1.0f, b);
        ASSERT_NE(t, nullptr);
        director->replaceScene(t);
        const int frames = runUntilRunning(b);
        // A plain transition has no actions, so nothing ever finishes it.
        if (std::string(c.name) == "TransitionScene") {
            EXPECT_EQ(frames, -1);
            t->finish();
            ASSERT_GT(runUntilRunning(b), 0);
        } else {
            ASSERT_GT(frames, 0) << "the transition never handed over";
            // The base transition has no progress node and hands over at once.
            if (std::string(c.name) == "Progress")
                EXPECT_LE(frames, 3);
            else
                EXPECT_GE(frames, 8) << "1 s of 1/8 s frames";
        }
        EXPECT_TRUE(b->isRunning());
        EXPECT_TRUE(b->isVisible());
        EXPECT_EQ(b->getPosition(), Vec2::ZERO);
        EXPECT_EQ(b->getScale(), 1.0f);
        EXPECT_EQ(b->getRotation(), 0.0f);
        EXPECT_TRUE(dispatcher->isEnabled());
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "B enter"), 1);
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "A exit"), 1);
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "A cleanup"), 1);
        // A few more frames: nothing left over from the transition may act on the scenes.
        frame();
        frame();
        EXPECT_EQ(director->getRunningScene(), b);
    }
}


// The transitions that draw their own pictures, caught in the last frame they draw: what the player
// sees just before the incoming scene takes over must already be that scene, the right way up.
TEST_F(TransitionTest, TheLastFrameOfATransitionShowsTheIncomingScene)
{
    struct Case {
        const char* name;
        std::function<TransitionScene*(float, Scene*)> create;
    };
    const Case cases[] = {
        {"Fade",
         [](float d, Scene* s) -> TransitionScene* { return TransitionFade::create(d, s, Color3B(0, 0, 255)); }},
        {"CrossFade",
         [](float d, Scene* s) -> TransitionScene* { return TransitionCrossFade::create(d, s); }},
        {"ProgressRadialCW",
         [](float d, Scene* s) -> TransitionScene* { return TransitionProgressRadialCW::create(d, s); }},
        {"ProgressInOut",
         [](float d, Scene* s) -> TransitionScene* { return TransitionProgressInOut::create(d, s); }},
        {"TurnOffTiles",
         [](float d, Scene* s) -> TransitionScene* { return TransitionTurnOffTiles::create(d, s); }},
        {"PageTurn",
         [](float d, Scene* s) -> TransitionScene* { return TransitionPageTurn::create(d, s, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        director->replaceScene(paintedScene(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255)));
        frame();
        Scene* b = paintedScene(Color4B(0, 255, 0, 255), Color4B(255, 255, 255, 255));
        director->replaceScene(c.create(1.0f, b));
        std::vector<uint8_t> last;
        for (int i = 0; i < 40 && director->getRunningScene() != b; ++i) {
            last = pixels();
            frame();
        }
        // The frame before the switch is the transition's last.
        ASSERT_EQ(director->getRunningScene(), b);
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(pixel(last, 50, 40), (std::vector<int>{0, 255, 0}));
        EXPECT_EQ(pixel(last, 12, 12), (std::vector<int>{255, 255, 255})) << "the marker stays bottom left";
        // Filtering at tile and texture edges may shift a few pixels by a step or two.
        EXPECT_TRUE(test::matchesGolden("scene/gl/goldens/transition_end.png", kWidth, kHeight, last, {4, 0.01}));
    }
}


// A wipe starts from the whole outgoing picture: its first frames show the out scene, not the in
// scene behind it (the timer is set up full and then turned, which must not leave it undrawn).
TEST_F(TransitionTest, AWipeStartsFromTheWholeOutgoingScene)
{
    const TransitionCase cases[] = {
        {"ProgressRadialCW",
         [](float d, Scene* s) -> TransitionScene* { return TransitionProgressRadialCW::create(d, s); }},
        {"ProgressRadialCCW",
         [](float d, Scene* s) -> TransitionScene* { return TransitionProgressRadialCCW::create(d, s); }},
    };
    const std::vector<int> red{255, 0, 0};
    const std::vector<int> blue{0, 0, 255};
    for (const TransitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        director->replaceScene(paintedScene(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255)));
        frame();
        Scene* b = paintedScene(Color4B(0, 255, 0, 255), Color4B(255, 255, 255, 255));
        director->replaceScene(c.create(1.0f, b));
        frame(); // enters the transition
        std::vector<uint8_t> p = pixels();
        EXPECT_EQ(pixel(p, 50, 40), red);
        EXPECT_EQ(pixel(p, kWidth - 10, 40), red);
        EXPECT_EQ(pixel(p, 12, 12), blue);
        frame(); // the first eighth wiped: the bottom left is still the out scene
        p = pixels();
        EXPECT_EQ(pixel(p, 12, 12), blue);
        EXPECT_EQ(pixel(p, kWidth / 2, 10), red);
        ASSERT_GT(runUntilRunning(b), 0);
    }
}

// Half-way pictures: the out scene is red with a blue marker, the in scene green with a white one.
TEST_F(TransitionTest, HalfWayPictures)
{
    struct Case {
        const char* name;
        const char* golden; // null: checked by pixels only
        std::function<TransitionScene*(float, Scene*)> create;
        std::function<void(const std::vector<uint8_t>&)> check;
    };
    const std::vector<int> red{255, 0, 0};
    const std::vector<int> green{0, 255, 0};
    const std::vector<int> blue{0, 0, 255};
    const Case cases[] = {
        {"Fade", nullptr,
         [](float d, Scene* s) -> TransitionScene* { return TransitionFade::create(d, s, Color3B(0, 0, 255)); },
         [&](const std::vector<uint8_t>& p) {
             // Fully covered in the fade colour when the scenes swap.
             EXPECT_EQ(pixel(p, 50, 40), blue);
             EXPECT_EQ(pixel(p, 12, 12), blue);
         }},
        {"CrossFade", "scene/gl/goldens/transition_crossfade_half.png",
         [](float d, Scene* s) -> TransitionScene* { return TransitionCrossFade::create(d, s); },
         [&](const std::vector<uint8_t>& p) {
             const std::vector<int> mixed = pixel(p, 50, 40);
             // The out picture at half opacity over the in picture.
             EXPECT_NEAR(mixed[0], 128, 4);
             EXPECT_NEAR(mixed[1], 128, 4);
             EXPECT_EQ(mixed[2], 0);
         }},
        {"ProgressHorizontal", nullptr,
         [](float d, Scene* s) -> TransitionScene* { return TransitionProgressHorizontal::create(d, s); },
         [&](const std::vector<uint8_t>& p) {
             // The out picture's bar shrinks towards its midpoint on the right.
             EXPECT_EQ(pixel(p, 10, 40), green);
             EXPECT_EQ(pixel(p, kWidth - 10, 40), red);
         }},
        {"ProgressInOut", nullptr,
         [](float d, Scene* s) -> TransitionScene* { return TransitionProgressInOut::create(d, s); },
         [&](const std::vector<uint8_t>& p) {
             // The in picture grows from the centre over the out scene.
             EXPECT_EQ(pixel(p, kWidth / 2, kHeight / 2), green);
             EXPECT_EQ(pixel(p, 2, 2), red);
         }},
        {"ProgressRadialCW", "scene/gl/goldens/transition_radial_cw_half.png",
         [](float d, Scene* s) -> TransitionScene* { return TransitionProgressRadialCW::create(d, s); },
         nullptr},
        {"TurnOffTiles", "scene/gl/goldens/transition_turnofftiles_half.png",
         [](float d, Scene* s) -> TransitionScene* { return TransitionTurnOffTiles::create(d, s); }, nullptr},
        {"PageTurn", "scene/gl/goldens/transition_pageturn_half.png",
         [](float d, Scene* s) -> TransitionScene* { return TransitionPageTurn::create(d, s, false); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        director->replaceScene(paintedScene(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255)));
        frame();
        Scene* b = paintedScene(Color4B(0, 255, 0, 255), Color4B(255, 255, 255, 255));
        director->replaceScene(c.create(1.0f, b));
        frame(); // enters the transition
        frame(); // the actions' first step
        for (int i = 0; i < 4; ++i)
            frame();
        ASSERT_NE(director->getRunningScene(), b);
        const std::vector<uint8_t> p = pixels();
        if (c.check) {
            c.check(p);
        }
        if (c.golden) {
            EXPECT_TRUE(test::matchesGolden(c.golden, kWidth, kHeight, p, {4, 0.01}));
        }
        ASSERT_GT(runUntilRunning(b), 0);
    }
}


// A window too small for a render texture: the snapshot transitions cannot draw, and must not leave
// the game with input switched off for good.
TEST_F(TransitionTest, ASnapshotTransitionWithoutARenderTextureHandsOverAtOnce)
{
    const TransitionCase cases[] = {
        {"CrossFade", [](float d, Scene* s) -> TransitionScene* { return TransitionCrossFade::create(d, s); }},
        {"ProgressRadialCCW",
         [](float d, Scene* s) -> TransitionScene* { return TransitionProgressRadialCCW::create(d, s); }},
        {"ProgressInOut", [](float d, Scene* s) -> TransitionScene* { return TransitionProgressInOut::create(d, s); }},
    };
    useWindow(0.5f, 0.5f);
    for (const TransitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        Scene* b = Scene::create();
        director->replaceScene(c.create(5.0f, b));
        EXPECT_GT(runUntilRunning(b, 3), 0) << "a 5 s transition ends within a few frames";
        EXPECT_TRUE(b->isVisible());
        EXPECT_TRUE(dispatcher->isEnabled());
        EXPECT_TRUE(log.contains("no render texture")) << "the failure is reported";
    }
}

TEST_F(TransitionTest, ATransitionReplacedBeforeItsEndLeavesTheNewSceneRunning)
{
    for (const TransitionCase& c : kEveryTransition) {
        // The plain progress transition has already handed over by then.
        if (std::string(c.name) == "Progress")
            continue;
        SCOPED_TRACE(c.name);
        director->replaceScene(TraceScene::create(&trace, "A"));
        frame();
        Scene* b = TraceScene::create(&trace, "B");
        director->replaceScene(c.create(1.0f, b));
        frame();
        frame();
        trace.clear();

        Scene* next = TraceScene::create(&trace, "C");
        director->replaceScene(next);
        frame();
        EXPECT_EQ(director->getRunningScene(), next);
        EXPECT_TRUE(next->isRunning()) << "a scene that was not the transition's incoming one is entered";
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "C enter"), 1);
        EXPECT_TRUE(dispatcher->isEnabled());

        // What the destroyed transition left running on its scenes must not call into it.
        for (int i = 0; i < 12; ++i)
            frame();
        EXPECT_EQ(director->getRunningScene(), next);
    }
}

// A game asking for a second scene change while the first transition runs (a button tapped
// twice): the scene asked for last is the one left running, at the host's 1/60 s frames, whether
// the second request comes early, as the first transition ends or while it hands over.
TEST_F(TransitionTest, ASecondTransitionStartedDuringTheFirstEndsInItsScene)
{
    const auto kind = [](const std::string& name) {
        return std::find_if(std::begin(kEveryTransition), std::end(kEveryTransition),
                            [&](const TransitionCase& c) { return c.name == name; });
    };
    const TransitionCase& fade = *kind("Fade");
    const TransitionCase& crossFade = *kind("CrossFade");
    const std::pair<const TransitionCase*, const TransitionCase*> kinds[] = {
        {&fade, &crossFade}, {&crossFade, &fade}, {&fade, &fade}, {&crossFade, &crossFade}};
    // The first transition lasts 30 frames; its hand-over follows a frame after its end.
    const int secondAfterFrames[] = {1, 15, 29, 30, 31, 32};
    for (const auto& [first, second] : kinds) {
        for (const int after : secondAfterFrames) {
            SCOPED_TRACE(std::string(first->name) + " then " + second->name + " after "
                         + std::to_string(after) + " frames");
            Scene* a = TraceScene::create(&trace, "A");
            director->replaceScene(a);
            frame(1.0 / 60);
            a->retain();
            Scene* b = TraceScene::create(&trace, "B");
            b->retain();
            // Something of B's own still going when it is left must not keep it alive.
            b->runAction(RepeatForever::create(RotateBy::create(1.0f, 10.0f)));
            Scene* c = TraceScene::create(&trace, "C");
            c->retain();
            trace.clear();

            TransitionScene* t1 = first->create(0.5f, b);
            t1->setOnEnterCallback([this] { trace.push_back("T1 enter"); });
            t1->setOnExitCallback([this] { trace.push_back("T1 exit"); });
            t1->setonExitTransitionDidStartCallback([this] { trace.push_back("T1 exitTransitionStart"); });
            director->replaceScene(t1);
            for (int i = 0; i < after; ++i)
                frame(1.0 / 60);
            director->replaceScene(second->create(0.5f, c));
            for (int i = 0; i < 90 && director->getRunningScene() != c; ++i)
                frame(1.0 / 60);
            for (int i = 0; i < 30; ++i)
                frame(1.0 / 60);

            EXPECT_EQ(director->getRunningScene(), c);
            EXPECT_TRUE(c->isRunning());
            EXPECT_TRUE(c->isVisible());
            EXPECT_FALSE(a->isRunning());
            EXPECT_FALSE(b->isRunning());
            EXPECT_TRUE(dispatcher->isEnabled());
            const auto count = [this](const char* call) { return std::count(trace.begin(), trace.end(), call); };
            EXPECT_EQ(count("C enter"), 1);
            EXPECT_EQ(count("C exit"), 0);
            EXPECT_EQ(count("C cleanup"), 0);
            for (const char* left : {"A", "B"}) {
                SCOPED_TRACE(left);
                const std::string name = left;
                EXPECT_EQ(count((name + " exit").c_str()), count((name + " enter").c_str()) + (name == "A" ? 1 : 0))
                    << "every scene entered is left once";
                EXPECT_LE(count((name + " enter").c_str()), 1);
                EXPECT_EQ(count((name + " cleanup").c_str()), 1);
            }
            EXPECT_EQ(count("T1 enter"), 1);
            EXPECT_LE(count("T1 exitTransitionStart"), 1);
            EXPECT_EQ(count("T1 exit"), 1);
            EXPECT_EQ(a->getReferenceCount(), 1u) << "nothing but the test holds a left scene";
            EXPECT_EQ(b->getReferenceCount(), 1u) << "nothing but the test holds a left scene";
            a->release();
            b->release();
            c->release();
        }
    }
}

const TransitionCase& transitionKind(const std::string& name)
{
    const TransitionCase* found = std::find_if(std::begin(kEveryTransition), std::end(kEveryTransition),
                                               [&](const TransitionCase& c) { return c.name == name; });
    EXPECT_NE(found, std::end(kEveryTransition)) << name;
    return *found;
}

// A traced scene that fills the window with one colour.
Scene* filledTraceScene(Trace* trace, const char* name, const Color4B& fill)
{
    Scene* s = TraceScene::create(trace, name);
    s->addChild(LayerColor::create(fill, kWidth, kHeight));
    return s;
}

// filledTraceScene, held by the test (which releases it) so that it outlives the Director's use.
Scene* heldTraceScene(Trace* trace, const char* name, const Color4B& fill)
{
    Scene* s = filledTraceScene(trace, name, fill);
    s->retain();
    return s;
}

long countOf(const Trace& trace, const std::string& call) { return std::count(trace.begin(), trace.end(), call); }

// The scene stands where the game put it, unmoved, unturned, unscaled (to a float's last steps: the
// last step of an easing may land after the hand-over put it back).
bool isWhole(Node* scene)
{
    const Mat4& m = scene->getNodeToParentTransform();
    for (int i = 0; i < 16; ++i) {
        if (std::abs(m.m[i] - ((i % 5 == 0) ? 1.0f : 0.0f)) > 1e-3f)
            return false;
    }
    return true;
}

// A scene asked for by a handler that the hand-over itself calls: a splash scene whose
// enter-finished handler moves on at once, or a level whose exit handler picks the next one. The
// change is made over the incoming scene, as after a plain replacement: the scene asked for is
// entered and runs, and a scene pushed there (a dialog) leaves the incoming one to come back to,
// while the outgoing one is still cleaned up as the replacement asked.
TEST_F(TransitionTest, ASceneChangeAskedFromTheHandOversHandlersRuns)
{
    enum class Hook { InSceneEnterFinished, OutSceneExit };
    const std::pair<Hook, const char*> hooks[] = {{Hook::InSceneEnterFinished, "in scene's enter finished"},
                                                  {Hook::OutSceneExit, "out scene's exit"}};
    struct Request {
        const char* kind; // null: the plain scene
        bool push;        // pushed over the incoming scene (a dialog), not in its place
    };
    const Request requests[] = {{nullptr, false}, {"Fade", false}, {"SlideInL", false}, {nullptr, true}, {"Fade", true}};
    const char* firsts[] = {"Fade", "SlideInL", "CrossFade", "TurnOffTiles", "PageTurn", "ProgressRadialCW", "SplitCols"};
    for (const auto& [hook, hookName] : hooks) {
        for (const auto& [request, push] : requests) {
            for (const char* first : firsts) {
                SCOPED_TRACE(std::string(first) + ", " + hookName + (push ? " pushes " : " asks for ")
                             + (request ? request : "a plain scene"));
                Scene* a = heldTraceScene(&trace, "A", Color4B(255, 0, 0, 255));
                director->replaceScene(a);
                frame(1.0 / 60);
                Scene* b = heldTraceScene(&trace, "B", Color4B(0, 255, 0, 255));
                Scene* c = heldTraceScene(&trace, "C", Color4B(0, 0, 255, 255));
                bool asked = false;
                const auto ask = [this, c, request = request, push = push, &asked] {
                    if (asked)
                        return;
                    asked = true;
                    Scene* next = request ? transitionKind(request).create(0.5f, c) : c;
                    if (push)
                        director->pushScene(next);
                    else
                        director->replaceScene(next);
                };
                if (hook == Hook::InSceneEnterFinished)
                    b->setonEnterTransitionDidFinishCallback(ask);
                else
                    a->setOnExitCallback(ask);
                trace.clear();

                director->replaceScene(transitionKind(first).create(0.5f, b));
                for (int i = 0; i < 120; ++i)
                    frame(1.0 / 60);
                a->setOnExitCallback(nullptr);
                b->setonEnterTransitionDidFinishCallback(nullptr);

                EXPECT_EQ(director->getRunningScene(), c);
                EXPECT_TRUE(c->isRunning());
                EXPECT_EQ(pixel(pixels(), 50, 40), (std::vector<int>{0, 0, 255}));
                EXPECT_TRUE(dispatcher->isEnabled());
                EXPECT_EQ(countOf(trace, "C enter"), 1);
                EXPECT_EQ(countOf(trace, "C enterTransitionFinish"), 1);
                EXPECT_EQ(countOf(trace, "C exit"), 0);
                for (const char* left : {"A", "B"}) {
                    SCOPED_TRACE(left);
                    const std::string name = left;
                    // A scene pushed over is left to come back to: not cleaned up.
                    const bool under = push && name == "B";
                    EXPECT_EQ(countOf(trace, name + " enter"), name == "B" ? 1 : 0);
                    EXPECT_EQ(countOf(trace, name + " exit"), 1);
                    EXPECT_EQ(countOf(trace, name + " cleanup"), under ? 0 : 1);
                    EXPECT_FALSE((name == "A" ? a : b)->isRunning());
                }
                EXPECT_EQ(a->getReferenceCount(), 1u) << "nothing but the test holds a left scene";
                EXPECT_EQ(b->getReferenceCount(), push ? 2u : 1u) << "the test (and the stack under a pushed scene)";
                if (push) {
                    director->popScene();
                    frame(1.0 / 60);
                    EXPECT_EQ(director->getRunningScene(), b);
                    EXPECT_TRUE(b->isRunning());
                }
                a->release();
                b->release();
                c->release();
            }
        }
    }
}

// A transition left before its end, on each road a game takes there: the scene that runs next (or
// later) is shown whole, where the game had it, with nothing of the transition still moving it.
TEST_F(TransitionTest, AScenePutBackFromATransitionLeftBeforeItsEndIsShownWhole)
{
    enum class Road { OutSceneAgain, PoppedWhilePushed, InSceneAtOnce, InSceneLater, OutSceneLater };
    const std::pair<Road, const char*> roads[] = {
        {Road::OutSceneAgain, "the out scene asked for again"},
        {Road::PoppedWhilePushed, "the pushed transition popped"},
        {Road::InSceneAtOnce, "the in scene asked for at once"},
        {Road::InSceneLater, "the in scene shown later, after another scene took over"},
        {Road::OutSceneLater, "the out scene shown later, after another scene took over"},
    };
    const std::vector<int> red{255, 0, 0};
    const std::vector<int> green{0, 255, 0};
    for (const auto& [road, roadName] : roads) {
        for (const TransitionCase& c : kEveryTransition) {
            for (const int after : {1, 15}) {
                SCOPED_TRACE(std::string(roadName) + ", " + c.name + " after " + std::to_string(after) + " frames");
                Scene* a = heldTraceScene(&trace, "A", Color4B(255, 0, 0, 255));
                // The level's own action, which goes on under a scene pushed over it.
                Action* own = RepeatForever::create(Sequence::create(DelayTime::create(1.0f), nullptr));
                own->setTag(7);
                a->runAction(own);
                director->replaceScene(a);
                frame(1.0 / 60);
                Scene* b = heldTraceScene(&trace, "B", Color4B(0, 255, 0, 255));
                TransitionScene* t = c.create(0.5f, b);
                if (road == Road::PoppedWhilePushed)
                    director->pushScene(t);
                else
                    director->replaceScene(t);
                for (int i = 0; i < after; ++i)
                    frame(1.0 / 60);

                Scene* shown = a;
                switch (road) {
                case Road::OutSceneAgain:
                    director->replaceScene(a);
                    break;
                case Road::PoppedWhilePushed:
                    director->popScene();
                    break;
                case Road::InSceneAtOnce:
                    director->replaceScene(b);
                    shown = b;
                    break;
                case Road::InSceneLater:
                case Road::OutSceneLater:
                    director->replaceScene(Scene::create());
                    frame(1.0 / 60);
                    shown = road == Road::InSceneLater ? b : a;
                    director->replaceScene(shown);
                    break;
                }
                for (int i = 0; i < 60; ++i)
                    frame(1.0 / 60);

                EXPECT_EQ(director->getRunningScene(), shown);
                EXPECT_TRUE(shown->isRunning());
                EXPECT_TRUE(shown->isVisible());
                EXPECT_EQ(shown->getPosition(), Vec2::ZERO);
                EXPECT_EQ(shown->getScale(), 1.0f);
                EXPECT_EQ(shown->getRotation(), 0.0f);
                // A pushed-over level was never cleaned up: its own action goes on, and only that.
                const bool keepsItsOwn = road == Road::PoppedWhilePushed;
                EXPECT_EQ(shown->getNumberOfRunningActions(), keepsItsOwn ? 1u : 0u)
                    << "nothing of the transition moves it on";
                if (keepsItsOwn)
                    EXPECT_EQ(shown->getActionByTag(7), own);
                EXPECT_TRUE(dispatcher->isEnabled());
                const std::vector<uint8_t> p = pixels();
                for (const auto& [x, y] : {std::pair{2, 2}, std::pair{50, 40}, std::pair{kWidth - 3, kHeight - 3}})
                    EXPECT_EQ(pixel(p, x, y), shown == a ? red : green) << "at " << x << ", " << y;
                endOnAPlainScene({a, b});
            }
        }
    }
}

// A scene pushed over a running transition (a pause screen, a dialog, plainly or through a
// transition of its own) and popped again: the transition comes back, starts over and hands over
// to its incoming scene, with each scene entered and left in pairs.
TEST_F(TransitionTest, ATransitionComingBackFromUnderAPushedSceneRunsToItsEnd)
{
    const char* pushes[] = {nullptr, "Fade", "SlideInL"};
    for (const char* push : pushes) {
        for (const TransitionCase& c : kEveryTransition) {
            // The base transition never ends by itself; the plain progress one has ended by then.
            if (std::string(c.name) == "TransitionScene" || std::string(c.name) == "Progress")
                continue;
            SCOPED_TRACE(std::string(c.name) + " under " + (push ? push : "a plain scene"));
            Scene* a = filledTraceScene(&trace, "A", Color4B(255, 0, 0, 255));
            director->replaceScene(a);
            frame(1.0 / 60);
            Scene* b = heldTraceScene(&trace, "B", Color4B(0, 255, 0, 255));
            Scene* d = heldTraceScene(&trace, "D", Color4B(0, 0, 255, 255));
            trace.clear();
            director->replaceScene(c.create(0.5f, b));
            for (int i = 0; i < 10; ++i)
                frame(1.0 / 60);
            director->pushScene(push ? transitionKind(push).create(0.5f, d) : d);
            for (int i = 0; i < 60; ++i)
                frame(1.0 / 60);
            director->popScene();
            for (int i = 0; i < 60 && director->getRunningScene() != b; ++i)
                frame(1.0 / 60);
            frame(1.0 / 60);

            EXPECT_EQ(director->getRunningScene(), b);
            EXPECT_TRUE(b->isRunning());
            EXPECT_TRUE(dispatcher->isEnabled());
            EXPECT_EQ(pixel(pixels(), 50, 40), (std::vector<int>{0, 255, 0}));
            // A ran before the trace began.
            EXPECT_EQ(countOf(trace, "A exit"), countOf(trace, "A enter") + 1) << "A is left once per entry";
            EXPECT_LE(countOf(trace, "A exitTransitionStart"), countOf(trace, "A enter") + 1)
                << "A is told of its exit only while it runs";
            EXPECT_EQ(countOf(trace, "A cleanup"), 1);
            EXPECT_EQ(countOf(trace, "B enter"), countOf(trace, "B exit") + 1) << "B runs, entered once more than left";
            EXPECT_EQ(countOf(trace, "B cleanup"), 0);
            EXPECT_EQ(countOf(trace, "D enter"), 1);
            EXPECT_EQ(countOf(trace, "D exit"), 1);
            EXPECT_EQ(countOf(trace, "D cleanup"), 1);
            endOnAPlainScene({b, d});
        }
    }
}

// Back to the title while a transition pushed over a level still runs: the level, popped off the
// stack with it, is left once, and the scene popped to runs.
TEST_F(TransitionTest, PoppingToTheRootUnderAPushedTransitionLeavesEachSceneOnce)
{
    for (const TransitionCase& c : kEveryTransition) {
        for (const int after : {1, 15}) {
            SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(after) + " frames");
            Scene* root = filledTraceScene(&trace, "R", Color4B(255, 255, 0, 255));
            director->replaceScene(root);
            frame(1.0 / 60);
            Scene* a = filledTraceScene(&trace, "A", Color4B(255, 0, 0, 255));
            director->pushScene(a);
            frame(1.0 / 60);
            Scene* b = filledTraceScene(&trace, "B", Color4B(0, 255, 0, 255));
            trace.clear();
            director->pushScene(c.create(0.5f, b));
            for (int i = 0; i < after; ++i)
                frame(1.0 / 60);
            director->popToRootScene();
            for (int i = 0; i < 30; ++i)
                frame(1.0 / 60);

            EXPECT_EQ(director->getRunningScene(), root);
            EXPECT_TRUE(root->isRunning());
            EXPECT_TRUE(dispatcher->isEnabled());
            EXPECT_EQ(pixel(pixels(), 50, 40), (std::vector<int>{255, 255, 0}));
            EXPECT_EQ(director->getSceneStackSize(), 1);
            for (const char* left : {"A", "B"}) {
                SCOPED_TRACE(left);
                const std::string name = left;
                // A ran before the trace began.
                EXPECT_EQ(countOf(trace, name + " exit"), countOf(trace, name + " enter") + (name == "A" ? 1 : 0))
                    << "left once per entry";
                EXPECT_EQ(countOf(trace, name + " cleanup"), countOf(trace, name + " exit") > 0 ? 1 : 0);
            }
        }
    }
}

// A second transition, asked for while the first runs, to one of the first one's own scenes: back
// to the scene being left (a level that finds on entering that it cannot start), or again to the
// scene being entered. That scene runs at the end, entered once and told once that its transition
// finished; the other is left once.
TEST_F(TransitionTest, ASecondTransitionToTheFirstOnesOwnSceneRunsItOnce)
{
    const char* firsts[] = {"Fade", "SlideInL", "CrossFade", "TurnOffTiles", "MoveInL", "FlipX", "PageTurn"};
    const char* seconds[] = {"Fade", "SlideInL", "CrossFade"};
    for (const bool back : {true, false}) {
        for (const char* first : firsts) {
            for (const char* second : seconds) {
                for (const int after : {1, 15, 29}) {
                    SCOPED_TRACE(std::string(first) + " then " + second + (back ? " back to its out scene" : " to its in scene")
                                 + " after " + std::to_string(after) + " frames");
                    Scene* a = heldTraceScene(&trace, "A", Color4B(255, 0, 0, 255));
                    director->replaceScene(a);
                    frame(1.0 / 60);
                    Scene* b = heldTraceScene(&trace, "B", Color4B(0, 255, 0, 255));
                    trace.clear();
                    director->replaceScene(transitionKind(first).create(0.5f, b));
                    for (int i = 0; i < after; ++i)
                        frame(1.0 / 60);
                    Scene* target = back ? a : b;
                    director->replaceScene(transitionKind(second).create(0.5f, target));
                    for (int i = 0; i < 90; ++i)
                        frame(1.0 / 60);

                    EXPECT_EQ(director->getRunningScene(), target);
                    EXPECT_TRUE(target->isRunning());
                    EXPECT_TRUE(dispatcher->isEnabled());
                    EXPECT_EQ(pixel(pixels(), 50, 40), (std::vector<int>{back ? 255 : 0, back ? 0 : 255, 0}));
                    // A ran before the trace began.
                    const std::string shown = back ? "A" : "B";
                    const std::string left = back ? "B" : "A";
                    EXPECT_EQ(countOf(trace, shown + " enter"), back ? 0 : 1);
                    EXPECT_EQ(countOf(trace, shown + " exit"), 0);
                    EXPECT_EQ(countOf(trace, shown + " cleanup"), 0);
                    EXPECT_EQ(countOf(trace, shown + " enterTransitionFinish"), 1);
                    EXPECT_EQ(countOf(trace, left + " exit"), countOf(trace, left + " enter") + (back ? 0 : 1));
                    EXPECT_EQ(countOf(trace, left + " cleanup"), 1);
                    endOnAPlainScene({a, b});
                }
            }
        }
    }
}

// A game that asks for a scene change on every frame (ten transitions, each over the one before):
// the last scene asked for runs, and every scene in between is entered, left and cleaned up once.
TEST_F(TransitionTest, TenTransitionsAskedInConsecutiveFramesEndInTheLast)
{
    const char* kinds[] = {"Fade", "SlideInL", "CrossFade", "TurnOffTiles", "PageTurn", "ProgressRadialCW",
                           "SplitCols", "MoveInL", "FlipX", "ShrinkGrow"};
    const int count = static_cast<int>(std::size(kinds));
    for (int start = 0; start < count; ++start) {
        SCOPED_TRACE(std::string("starting with ") + kinds[start]);
        Scene* a = filledTraceScene(&trace, "A", Color4B(255, 0, 0, 255));
        director->replaceScene(a);
        frame(1.0 / 60);
        trace.clear();
        std::vector<Scene*> scenes;
        for (int i = 0; i < count; ++i) {
            const std::string name = "S" + std::to_string(i);
            scenes.push_back(filledTraceScene(&trace, name.c_str(), Color4B(0, 0, 255, 255)));
            scenes.back()->retain();
            director->replaceScene(transitionKind(kinds[(start + i) % count]).create(0.5f, scenes.back()));
            frame(1.0 / 60);
        }
        for (int i = 0; i < 90; ++i)
            frame(1.0 / 60);

        EXPECT_EQ(director->getRunningScene(), scenes.back());
        EXPECT_TRUE(dispatcher->isEnabled());
        EXPECT_EQ(pixel(pixels(), 50, 40), (std::vector<int>{0, 0, 255}));
        EXPECT_EQ(countOf(trace, "A exit"), 1);
        EXPECT_EQ(countOf(trace, "A cleanup"), 1);
        for (int i = 0; i < count; ++i) {
            const std::string name = "S" + std::to_string(i);
            const bool last = i == count - 1;
            SCOPED_TRACE(name);
            EXPECT_EQ(countOf(trace, name + " enter"), 1);
            EXPECT_EQ(countOf(trace, name + " enterTransitionFinish"), last ? 1 : 0);
            EXPECT_EQ(countOf(trace, name + " exit"), last ? 0 : 1);
            EXPECT_EQ(countOf(trace, name + " cleanup"), last ? 0 : 1);
            EXPECT_EQ(scenes[i]->getReferenceCount(), last ? 3u : 1u) << "held by the test (and the Director)";
        }
        director->replaceScene(Scene::create());
        frame(1.0 / 60);
        for (Scene* scene : scenes)
            scene->release();
    }
}

// The beginner's game-over check in an update (`if dead then replaceScene(Fade:create(1, over))`),
// which asks for a new transition on every frame until the scene asked for shows: it shows within
// about one transition's time of the first ask, however many asks came (60 at a second's
// transition, 600 at ten seconds'), with at most two transitions alive at once and the memory
// bounded; the level, the scene asked for and every scene in between are entered, left and
// cleaned up once, and the input is on again.
TEST_F(TransitionTest, AGameAskingForItsNextSceneOnEveryFrameReachesItWithinOneTransition)
{
    enum class Road { UpdateReplacesSame, UpdateReplacesNew, ActionReplacesSame, UpdatePushesNew };
    const std::pair<Road, const char*> roads[] = {{Road::UpdateReplacesSame, "an update replacing with one scene"},
                                                  {Road::UpdateReplacesNew, "an update replacing with a new scene"},
                                                  {Road::ActionReplacesSame, "an action's call replacing"},
                                                  {Road::UpdatePushesNew, "an update pushing a new scene"}};
    const char* kinds[] = {"Fade",         "CrossFade", "SlideInL", "MoveInR",   "TurnOffTiles", "SplitRows",
                           "FadeTR",       "PageTurn",  "FlipX",    "ShrinkGrow", "ProgressRadialCW",
                           "ProgressInOut"};
    for (const auto& [road, roadName] : roads) {
        for (const char* kind : kinds) {
            for (const float duration : {1.0f, 10.0f}) {
                // Ten seconds' transitions over each kind and road would make the suite slow.
                if (duration > 1.0f && std::string(kind) != "CrossFade" && std::string(kind) != "TurnOffTiles"
                    && road != Road::UpdateReplacesSame)
                    continue;
                SCOPED_TRACE(std::string(kind) + " of " + std::to_string(duration) + " s asked by " + roadName);
                const bool push = road == Road::UpdatePushesNew;
                const bool oneScene = road == Road::UpdateReplacesSame || road == Road::ActionReplacesSame;
                Scene* level = heldTraceScene(&trace, "L", Color4B(255, 0, 0, 255));
                director->replaceScene(level);
                frame(1.0 / 60);
                std::vector<Scene*> asked;
                std::vector<std::string> names;
                Scene* over = nullptr;
                const auto ask = [&] {
                    if (over && director->getRunningScene() == over)
                        return;
                    if (oneScene) {
                        if (asked.empty())
                            names.push_back("O");
                    } else {
                        names.push_back("O" + std::to_string(asked.size()));
                    }
                    if (names.size() > asked.size())
                        asked.push_back(heldTraceScene(&trace, names.back().c_str(), Color4B(0, 0, 255, 255)));
                    over = asked.back();
                    TransitionScene* t = transitionKind(kind).create(duration, over);
                    if (push)
                        director->pushScene(t);
                    else
                        director->replaceScene(t);
                };
                trace.clear();
                // The game's own update, or a call action of the level's.
                int key = 0;
                if (road == Road::ActionReplacesSame) {
                    level->runAction(RepeatForever::create(
                        Sequence::create(DelayTime::create(1.0f / 60), CallFunc::create(ask), nullptr)));
                } else if (oneScene) {
                    // A game-wide update: it goes on asking after the level was left.
                    director->getScheduler()->schedulePerFrame([&](float) { ask(); }, &key, 0, false);
                } else {
                    // The level's own update, which stops as the level is left.
                    director->getScheduler()->schedulePerFrame([&](float) { ask(); }, level, 0, false);
                }
                const int limit = static_cast<int>(duration * 60) + 8;
                long objectsAtStart = 0;
                long objectsMost = 0;
                int frames = 0;
                int deepest = 0;
                while (frames < limit && !(over && director->getRunningScene() == over)) {
                    frame(1.0 / 60);
                    ++frames;
                    int depth = 0;
                    for (auto* t = dynamic_cast<TransitionScene*>(director->getRunningScene()); t;
                         t = dynamic_cast<TransitionScene*>(t->getOutScene()))
                        ++depth;
                    deepest = std::max(deepest, depth);
                    if (frames == 10)
                        objectsAtStart = Ref::liveCount();
                    if (frames > 10)
                        objectsMost = std::max(objectsMost, Ref::liveCount());
                }
                director->getScheduler()->unscheduleAllForTarget(&key);
                director->getScheduler()->unscheduleUpdate(level);
                frame(1.0 / 60);

                ASSERT_NE(over, nullptr);
                EXPECT_EQ(director->getRunningScene(), over) << "after " << frames << " frames";
                EXPECT_LE(frames, limit);
                EXPECT_LE(deepest, 2) << "transitions over transitions";
                // The engine's objects: a transition kept a frame holds scenes, layers, actions and
                // pictures. (The heap's bytes swing by tens of megabytes with the software GL
                // driver's own caches, whatever the transitions do.)
                EXPECT_LT(objectsMost - objectsAtStart, 200) << "objects the frames kept";
                EXPECT_TRUE(over->isRunning());
                EXPECT_TRUE(isWhole(over));
                EXPECT_TRUE(dispatcher->isEnabled());
                EXPECT_EQ(pixel(pixels(), 50, 40), (std::vector<int>{0, 0, 255}));
                // The level ran before the trace began; pushed over, it stays on the stack.
                EXPECT_EQ(countOf(trace, "L exit"), 1);
                EXPECT_EQ(countOf(trace, "L cleanup"), push ? 0 : 1);
                EXPECT_EQ(countOf(trace, "L enter"), 0);
                for (size_t i = 0; i < asked.size(); ++i) {
                    const bool last = asked[i] == over;
                    const std::string& name = names[i];
                    SCOPED_TRACE(name);
                    EXPECT_EQ(countOf(trace, name + " enter"), 1);
                    EXPECT_EQ(countOf(trace, name + " exit"), last ? 0 : 1);
                    // Covered before they showed, pushed ones too: they leave the stack for good.
                    EXPECT_EQ(countOf(trace, name + " cleanup"), last ? 0 : 1);
                    EXPECT_EQ(countOf(trace, name + " enterTransitionFinish"), last ? 1 : 0);
                }
                if (push) {
                    EXPECT_EQ(director->getSceneStackSize(), 2) << "the level under the scene shown";
                    director->popToRootScene();
                    frame(1.0 / 60);
                    EXPECT_EQ(director->getRunningScene(), level);
                }
                for (Scene* s : asked)
                    s->release();
                endOnAPlainScene({level});
                trace.clear();
            }
        }
    }
}

// The same check pushing the game-over scene (a pause menu's road), from the level's update (the
// same scene, or a new one each time), a game-wide update that goes on asking, or a call action of
// the level's: it shows within about one transition's time of the first ask, with at most two
// transitions on the stack and the memory bounded however many asks came. The transitions taken
// over leave the stack: a pop returns to the level under the scene shown, a pop to the root to the
// title under the level, and each scene is entered, left and cleaned up once.
TEST_F(TransitionTest, AGamePushingItsNextSceneOnEveryFrameReachesItWithinOneTransition)
{
    enum class Road { LevelUpdateSame, LevelUpdateNew, GameUpdateSame, LevelActionSame };
    const std::pair<Road, const char*> roads[] = {{Road::LevelUpdateSame, "the level's update pushing one scene"},
                                                  {Road::LevelUpdateNew, "the level's update pushing a new scene"},
                                                  {Road::GameUpdateSame, "a game-wide update pushing one scene"},
                                                  {Road::LevelActionSame, "a call action of the level's"}};
    for (const auto& [road, roadName] : roads) {
        for (const char* kind : {"Fade", "CrossFade", "TurnOffTiles", "SlideInL"}) {
            for (const float duration : {1.0f, 10.0f}) {
                // Ten seconds' transitions where the asks go on (the level's stop as it is left).
                if (duration > 1.0f && road != Road::GameUpdateSame)
                    continue;
                for (const bool popFirst : {true, false}) {
                    if (duration > 1.0f && !popFirst)
                        continue;
                    SCOPED_TRACE(std::string(kind) + " of " + std::to_string(duration) + " s pushed by " + roadName
                                 + (popFirst ? ", popped, then popped to the root" : ", popped to the root"));
                    Scene* title = heldTraceScene(&trace, "R", Color4B(0, 255, 0, 255));
                    Scene* level = heldTraceScene(&trace, "L", Color4B(255, 0, 0, 255));
                    director->replaceScene(title);
                    frame(1.0 / 60);
                    director->pushScene(level);
                    frame(1.0 / 60);
                    trace.clear();
                    const bool oneScene = road != Road::LevelUpdateNew;
                    std::vector<Scene*> asked;
                    std::vector<std::string> names;
                    Scene* over = nullptr;
                    const auto ask = [&] {
                        if (over && director->getRunningScene() == over)
                            return;
                        if (asked.empty() || !oneScene) {
                            names.push_back(oneScene ? "O" : "O" + std::to_string(asked.size()));
                            asked.push_back(heldTraceScene(&trace, names.back().c_str(), Color4B(0, 0, 255, 255)));
                        }
                        over = asked.back();
                        director->pushScene(transitionKind(kind).create(duration, over));
                    };
                    int key = 0;
                    if (road == Road::LevelActionSame)
                        level->runAction(RepeatForever::create(
                            Sequence::create(DelayTime::create(1.0f / 60), CallFunc::create(ask), nullptr)));
                    else
                        director->getScheduler()->schedulePerFrame([&](float) { ask(); },
                                                                   road == Road::GameUpdateSame ? static_cast<void*>(&key) : level, 0,
                                                                   false);
                    const int limit = static_cast<int>(duration * 60) + 8;
                    long objectsAtStart = 0;
                    long objectsMost = 0;
                    ssize_t deepest = 0;
                    int frames = 0;
                    while (frames < limit && !(over && director->getRunningScene() == over)) {
                        frame(1.0 / 60);
                        ++frames;
                        deepest = std::max(deepest, director->getSceneStackSize());
                        if (frames == 10)
                            objectsAtStart = Ref::liveCount();
                        if (frames > 10)
                            objectsMost = std::max(objectsMost, Ref::liveCount());
                    }
                    // A game stops asking once its scene shows; the level's own asks would run again
                    // when it is back.
                    director->getScheduler()->unscheduleAllForTarget(&key);
                    director->getScheduler()->unscheduleUpdate(level);
                    level->stopAllActions();
                    frame(1.0 / 60);

                    ASSERT_NE(over, nullptr);
                    EXPECT_EQ(director->getRunningScene(), over) << "after " << frames << " frames";
                    EXPECT_LE(frames, limit);
                    EXPECT_LE(deepest, 4) << "the title, the level and two transitions";
                    // A transition kept on the stack held its picture of the screen and the scenes'
                    // objects: about ten a frame.
                    EXPECT_LT(objectsMost - objectsAtStart, 200) << "objects the frames kept";
                    EXPECT_EQ(director->getSceneStackSize(), 3) << "the title and the level under the scene shown";
                    EXPECT_TRUE(isWhole(over));
                    EXPECT_TRUE(dispatcher->isEnabled());
                    EXPECT_EQ(pixel(pixels(), 50, 40), (std::vector<int>{0, 0, 255}));
                    EXPECT_EQ(countOf(trace, "L exit"), 1);
                    EXPECT_EQ(countOf(trace, "L cleanup"), 0);
                    for (size_t i = 0; i < asked.size(); ++i) {
                        const bool last = asked[i] == over;
                        SCOPED_TRACE(names[i]);
                        EXPECT_EQ(countOf(trace, names[i] + " enter"), 1);
                        EXPECT_EQ(countOf(trace, names[i] + " enterTransitionFinish"), last ? 1 : 0);
                        EXPECT_EQ(countOf(trace, names[i] + " exit"), last ? 0 : 1);
                        EXPECT_EQ(countOf(trace, names[i] + " cleanup"), last ? 0 : 1);
                    }

                    if (popFirst) {
                        director->popScene();
                        frame(1.0 / 60);
                        EXPECT_EQ(director->getRunningScene(), level);
                        EXPECT_TRUE(isWhole(level));
                        EXPECT_EQ(pixel(pixels(), 50, 40), (std::vector<int>{255, 0, 0}));
                        EXPECT_EQ(countOf(trace, "L enter"), 1);
                        EXPECT_EQ(director->getSceneStackSize(), 2);
                    }
                    director->popToRootScene();
                    frame(1.0 / 60);
                    EXPECT_EQ(director->getRunningScene(), title);
                    EXPECT_EQ(pixel(pixels(), 50, 40), (std::vector<int>{0, 255, 0}));
                    EXPECT_EQ(director->getSceneStackSize(), 1);
                    EXPECT_EQ(countOf(trace, "R enter"), 1);
                    EXPECT_EQ(countOf(trace, "L enter"), popFirst ? 1 : 0);
                    EXPECT_EQ(countOf(trace, "L exit"), popFirst ? 2 : 1);
                    EXPECT_EQ(countOf(trace, "L cleanup"), 1);
                    EXPECT_EQ(countOf(trace, names.back() + " exit"), 1);
                    EXPECT_EQ(countOf(trace, names.back() + " cleanup"), 1);
                    std::vector<Scene*> held = asked;
                    held.push_back(level);
                    held.push_back(title);
                    director->replaceScene(Scene::create());
                    frame(1.0 / 60);
                    frame(1.0 / 60);
                    for (Scene* scene : held) {
                        EXPECT_EQ(scene->getReferenceCount(), 1u) << "nothing but the test holds a left scene";
                        scene->release();
                    }
                    trace.clear();
                }
            }
        }
    }
}

// A game-over check in a game-wide update that makes its scene at each ask and never stops asking,
// while every transition it made stays held (a script's boxes the collector has not reached): each
// chain of asks shows a scene asked for within about one transition's time, and the heap stays
// bounded however many asks came (a transition taken over lets go of its pictures and grids when
// it is left, not when its box goes). At 480x320 a picture kept per ask is 1.2 MB.
TEST_F(TransitionTest, AGameAskingWithoutEndKeepsItsMemoryBoundedAndSeesItsScenes)
{
    useWindow(480, 320);
    const auto heapBytes = [] {
#ifdef MICA_TEST_ASAN
        return test::allocatedBytes();
#else
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
#endif
    };
    // A picture kept over each ask (the same for every kind that is no grid), grids, and the push road.
    const std::pair<const char*, bool> cases[] = {
        {"Fade", false}, {"TurnOffTiles", false}, {"PageTurn", false}, {"Fade", true}};
    constexpr float kDuration = 0.5f;
    constexpr int kFrames = 80;
    for (const auto& c : cases) {
        const char* kind = c.first;
        const bool push = c.second;
        SCOPED_TRACE(std::string(kind) + (push ? " pushed" : " replacing"));
        Scene* level = heldTraceScene(&trace, "L", Color4B(255, 0, 0, 255));
        director->replaceScene(level);
        frame(1.0 / 60);
        trace.clear();
        std::vector<TransitionScene*> boxes;
        int asks = 0;
        int key = 0;
        director->getScheduler()->schedulePerFrame(
            [&](float) {
                Scene* over = filledTraceScene(&trace, ("O" + std::to_string(asks++)).c_str(), Color4B(0, 0, 255, 255));
                TransitionScene* t = transitionKind(kind).create(kDuration, over);
                t->retain();
                boxes.push_back(t);
                if (push)
                    director->pushScene(t);
                else
                    director->replaceScene(t);
            },
            &key, 0, false);
        std::size_t bytesAtStart = 0;
        std::size_t bytesMost = 0;
        int firstShown = -1;
        for (int i = 1; i <= kFrames; ++i) {
            frame(1.0 / 60);
            Scene* running = director->getRunningScene();
            if (firstShown < 0 && running != level && dynamic_cast<TransitionScene*>(running) == nullptr)
                firstShown = i;
            if (i == 10)
                bytesAtStart = heapBytes();
            if (i > 10)
                bytesMost = std::max(bytesMost, heapBytes());
        }
        director->getScheduler()->unscheduleAllForTarget(&key);

        EXPECT_GT(firstShown, 0) << "no scene asked for was shown in " << kFrames << " frames";
        EXPECT_LE(firstShown, static_cast<int>(kDuration * 60) + 8);
        EXPECT_LT(bytesMost - std::min(bytesMost, bytesAtStart), std::size_t{40} << 20) << "heap bytes the asks kept";
        // Each scene asked for and entered is left once.
        for (int n = 0; n < asks; ++n) {
            const std::string name = "O" + std::to_string(n);
            EXPECT_LE(countOf(trace, name + " enter"), 1) << name;
        }
        for (TransitionScene* t : boxes)
            t->release();
        endOnAPlainScene({level});
        trace.clear();
    }
}

// Asked on every frame, each new transition draws its pictures into the window-sized targets of
// the one it took over: a chain of asks makes a few targets, not a few a frame (each one's pixels,
// depth and the zeroed buffer it starts from are made and freed, and the heap grows by the holes).
// The cross-fade drawn into reused targets still blends the level into the scene asked for.
TEST_F(TransitionTest, AGameAskingOnEveryFrameDrawsIntoTheTargetsOfTheTransitionsTakenOver)
{
    const struct {
        const char* kind;
        bool blendsTheScenes; // the two scenes' colours add up to a full one on every frame
    } cases[] = {{"CrossFade", true}, {"Fade", false}, {"ProgressRadialCCW", false}, {"ProgressInOut", false}};
    constexpr int kAsks = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Scene* level = heldTraceScene(&trace, "L", Color4B(255, 0, 0, 255));
        director->replaceScene(level);
        frame(1.0 / 60);
        // Every target seen is marked, not held: a target held elsewhere is not drawn into again,
        // and a new one at a freed one's address carries no mark.
        size_t targets = 0;
        auto mark = [&](Node* target) {
            if (target->getName().empty()) {
                target->setName("seen");
                ++targets;
            }
        };
        std::function<void(Node*)> collect = [&](Node* node) {
            if (auto* target = dynamic_cast<RenderTexture*>(node))
                mark(target);
            // A progress transition shows its target only through the target's sprite.
            if (auto* progress = dynamic_cast<ProgressTimer*>(node))
                mark(progress->getSprite());
            for (Node* child : node->getChildren())
                collect(child);
            if (auto* t = dynamic_cast<TransitionScene*>(node))
                collect(t->getOutScene());
        };
        int lastRed = 255;
        for (int ask = 0; ask < kAsks; ++ask) {
            director->replaceScene(transitionKind(c.kind).create(1.0f, filledTraceScene(&trace, "O", Color4B(0, 0, 255, 255))));
            frame(1.0 / 60);
            collect(director->getRunningScene());
            if (!c.blendsTheScenes)
                continue;
            const std::vector<int> seen = pixel(pixels(), 50, 40);
            SCOPED_TRACE("ask " + std::to_string(ask));
            EXPECT_NEAR(seen[0] + seen[2], 255, 8);
            EXPECT_LE(seen[1], 4);
            // Each new cross-fade starts from the picture of the one it covers, as it was shown.
            EXPECT_LE(seen[0], lastRed + 4);
            lastRed = seen[0];
        }
        EXPECT_LE(targets, 6u) << "window-sized targets made over " << kAsks << " asks";
        for (int i = 0; i < 90 && dynamic_cast<TransitionScene*>(director->getRunningScene()); ++i)
            frame(1.0 / 60);
        EXPECT_EQ(pixel(pixels(), 50, 40), (std::vector<int>{0, 0, 255}));
        endOnAPlainScene({level});
        trace.clear();
    }
}

// Asked on every frame, progress kinds and the other families take one another over: each one
// drawn into a target another kind drew into shows only the level and the scene asked for (the
// cross-fade blends the two), and the chain ends on the scene asked for.
TEST_F(TransitionTest, ProgressKindsAndOtherFamiliesTakingOneAnotherOverShowOnlyTheirScenes)
{
    const char* progressKinds[] = {"ProgressRadialCCW", "ProgressRadialCW", "ProgressHorizontal",
                                   "ProgressVertical",  "ProgressInOut",    "ProgressOutIn"};
    const char* others[] = {"CrossFade", "SlideInL", "TurnOffTiles", "ProgressRadialCW"};
    for (const char* progress : progressKinds) {
        for (const char* other : others) {
            SCOPED_TRACE(std::string(progress) + " and " + other);
            Scene* level = heldTraceScene(&trace, "L", Color4B(255, 0, 0, 255));
            director->replaceScene(level);
            frame(1.0 / 60);
            for (int ask = 0; ask < 8; ++ask) {
                const char* kind = ask % 2 == 0 ? progress : other;
                director->replaceScene(
                    transitionKind(kind).create(1.0f, filledTraceScene(&trace, "O", Color4B(0, 0, 255, 255))));
                frame(1.0 / 60);
                const std::vector<uint8_t> seen = pixels();
                for (int y = 4; y < kHeight; y += 12) {
                    for (int x = 3; x < kWidth; x += 12) {
                        const std::vector<int> p = pixel(seen, x, y);
                        EXPECT_TRUE(p[1] <= 4 && std::abs(p[0] + p[2] - 255) <= 8)
                            << kind << " ask " << ask << " at " << x << "," << y << ": " << p[0] << " " << p[1]
                            << " " << p[2];
                    }
                }
            }
            for (int i = 0; i < 90 && dynamic_cast<TransitionScene*>(director->getRunningScene()); ++i)
                frame(1.0 / 60);
            EXPECT_EQ(pixel(pixels(), 50, 40), (std::vector<int>{0, 0, 255}));
            endOnAPlainScene({level});
            trace.clear();
        }
    }
}

// A progress chain asked on every frame whose window shrinks in the middle, or whose transitions
// take no time: the targets of the old size are not drawn into, and every frame shows only the
// level and the scene asked for, across the whole new window.
TEST_F(TransitionTest, AProgressChainThroughAWindowChangeOrOfNoTimeShowsOnlyItsScenes)
{
    const struct {
        const char* name;
        float duration;
        int resizeAt; // the ask before which the window shrinks, or -1
    } cases[] = {{"window shrinks", 1.0f, 3}, {"no time", 0.0f, -1}};
    for (const auto& c : cases) {
        for (const char* kind : {"ProgressRadialCCW", "ProgressInOut", "CrossFade"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + kind);
            useWindow(kWidth, kHeight);
            Scene* level = heldTraceScene(&trace, "L", Color4B(255, 0, 0, 255));
            director->replaceScene(level);
            frame(1.0 / 60);
            int width = kWidth, height = kHeight;
            for (int ask = 0; ask < 6; ++ask) {
                if (ask == c.resizeAt) {
                    width = kWidth * 2 / 3;
                    height = kHeight * 3 / 4;
                    useWindow(width, height);
                }
                // Progress kinds and cross-fades in turn: each takes over the other's targets.
                const char* asked = ask % 2 ? "ProgressRadialCW" : kind;
                director->replaceScene(transitionKind(asked).create(
                    c.duration, filledTraceScene(&trace, "O", Color4B(0, 0, 255, 255))));
                frame(1.0 / 60);
                const std::vector<uint8_t> seen = test::glTestContext().readPixels(0, 0, width, height);
                for (int y = 2; y < height; y += 9) {
                    for (int x = 2; x < width; x += 9) {
                        const size_t i = (static_cast<size_t>(y) * width + x) * 4;
                        const int r = seen[i], g = seen[i + 1], b = seen[i + 2];
                        EXPECT_TRUE(g <= 4 && std::abs(r + b - 255) <= 8)
                            << asked << " ask " << ask << " at " << x << "," << y << ": " << r << " " << g << " " << b;
                    }
                }
            }
            for (int i = 0; i < 90 && dynamic_cast<TransitionScene*>(director->getRunningScene()); ++i)
                frame(1.0 / 60);
            EXPECT_FALSE(dynamic_cast<TransitionScene*>(director->getRunningScene()));
            endOnAPlainScene({level});
            trace.clear();
        }
    }
    useWindow(kWidth, kHeight);
}

// A game that keeps what a progress transition shows (its node or the node's sprite, from the
// transition's children) as a freeze frame while it asks for new scenes on every frame: the
// transitions taking over never draw into the picture it kept.
TEST_F(TransitionTest, AProgressPictureAGameKeptIsNotDrawnIntoByTheOnesTakingItOver)
{
    for (const bool keepsTheSprite : {false, true}) {
        for (const char* next : {"ProgressRadialCCW", "CrossFade"}) {
            SCOPED_TRACE(std::string(keepsTheSprite ? "the sprite" : "the node") + " kept, then " + next);
            Scene* level = heldTraceScene(&trace, "L", Color4B(255, 0, 0, 255));
            director->replaceScene(level);
            frame(1.0 / 60);
            director->replaceScene(TransitionProgressRadialCW::create(
                1.0f, filledTraceScene(&trace, "O", Color4B(0, 0, 255, 255))));
            frame(1.0 / 60);
            auto* progress = dynamic_cast<ProgressTimer*>(
                director->getRunningScene()->getChildByTag(TransitionProgress::kSceneRadial));
            ASSERT_NE(progress, nullptr);
            Ref* kept = keepsTheSprite ? static_cast<Ref*>(progress->getSprite()) : progress;
            kept->retain();
            Texture2D* texture = progress->getSprite()->getTexture();
            for (int ask = 0; ask < 6; ++ask) {
                const Color4B fill = ask % 2 ? Color4B(0, 0, 255, 255) : Color4B(0, 255, 0, 255);
                director->replaceScene(transitionKind(next).create(1.0f, filledTraceScene(&trace, "O", fill)));
                frame(1.0 / 60);
            }
            // The kept picture still shows the red level it was drawn from.
            auto* sprite = Sprite::createWithTexture(texture);
            RenderTexture* check = RenderTexture::create(kWidth, kHeight);
            ASSERT_NE(check, nullptr);
            sprite->setPosition(kWidth / 2.0f, kHeight / 2.0f);
            check->beginWithClear(0, 0, 0, 1);
            sprite->visit();
            check->end();
            director->getRenderer()->render();
            Image* image = check->newImage(true);
            ASSERT_NE(image, nullptr);
            const size_t i = (static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2) * 4;
            EXPECT_EQ((std::vector<int>{image->getData()[i], image->getData()[i + 1], image->getData()[i + 2]}),
                      (std::vector<int>{255, 0, 0}));
            image->release();
            kept->release();
            endOnAPlainScene({level});
            trace.clear();
        }
    }
}

// A game that keeps the picture a cross-fade shows of the scene it leaves (a freeze frame for a
// pause menu: the target retained, or a sprite of its own made from the target's texture) while it
// asks for one new scene after another: the transitions taking over draw their pictures into
// targets of their own, never into the one the game kept, which still shows what it showed.
TEST_F(TransitionTest, APictureAGameKeptFromACrossFadeIsNotDrawnIntoByTheOnesTakingItOver)
{
    constexpr int kAsks = 5;
    for (const bool spriteOfItsOwn : {false, true}) {
        for (int keptAt = 0; keptAt < kAsks; ++keptAt) {
            SCOPED_TRACE(std::string(spriteOfItsOwn ? "a sprite of its own" : "the target retained") + ", kept at ask "
                         + std::to_string(keptAt));
            Scene* level = heldTraceScene(&trace, "L", Color4B(255, 0, 0, 255));
            director->replaceScene(level);
            frame(1.0 / 60);
            Ref* kept = nullptr;
            RenderTexture* keptTarget = nullptr;
            std::vector<int> keptColour;
            for (int ask = 0; ask < kAsks; ++ask) {
                const Color4B fill = ask % 2 ? Color4B(0, 0, 255, 255) : Color4B(0, 255, 0, 255);
                director->replaceScene(TransitionCrossFade::create(2.0f, filledTraceScene(&trace, "O", fill)));
                // A quarter of a second apart, each picture shows the fades at another point.
                for (int i = 0; i < 15; ++i)
                    frame(1.0 / 60);
                if (ask != keptAt)
                    continue;
                // The fade layer holds the picture of the scene coming in, then that of the one left.
                Node* layer = director->getRunningScene()->getChildByTag(TransitionFade::kSceneFade);
                ASSERT_NE(layer, nullptr);
                ASSERT_EQ(layer->getChildren().size(), 2u);
                keptTarget = dynamic_cast<RenderTexture*>(layer->getChildren().at(1));
                ASSERT_NE(keptTarget, nullptr);
                Image* image = keptTarget->newImage(true);
                ASSERT_NE(image, nullptr);
                const size_t i = (static_cast<size_t>(kHeight - 1 - 40) * kWidth + 50) * 4;
                keptColour = {image->getData()[i], image->getData()[i + 1], image->getData()[i + 2]};
                image->release();
                if (spriteOfItsOwn)
                    kept = Sprite::createWithTexture(keptTarget->getSprite()->getTexture());
                else
                    kept = keptTarget;
                kept->retain();
            }
            // Shown whole on a scene of its own.
            Sprite* shown = spriteOfItsOwn ? static_cast<Sprite*>(kept)
                                           : Sprite::createWithTexture(keptTarget->getSprite()->getTexture());
            shown->setFlippedY(true);
            shown->setPosition(kWidth / 2.0f, kHeight / 2.0f);
            Scene* pause = Scene::create();
            pause->addChild(shown);
            director->replaceScene(pause);
            frame(1.0 / 60);
            const std::vector<int> seen = pixel(pixels(), 50, 40);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(seen[k], keptColour[k], 2) << "channel " << k;
            kept->release();
            endOnAPlainScene({level});
            trace.clear();
        }
    }
}

// Asked on every frame from a red level to blue scenes, the chain's frames show only what its
// pictures hold, whatever target they were drawn into: through white, the level or the scene under
// a white veil (two channels equal, the third full); a slide, the two scenes side by side.
TEST_F(TransitionTest, EveryFrameOfAChainAskedOnEveryFrameShowsOnlyItsScenes)
{
    const struct {
        const char* kind;
        std::function<TransitionScene*(Scene*)> create;
        std::function<bool(const std::vector<int>&)> shows;
    } cases[] = {
        {"fade through white", [](Scene* s) { return TransitionFade::create(1.0f, s, Color3B::WHITE); },
         [](const std::vector<int>& p) {
             return (std::abs(p[1] - p[2]) <= 3 && p[0] >= 252) || (std::abs(p[0] - p[1]) <= 3 && p[2] >= 252);
         }},
        {"slide", [](Scene* s) { return TransitionSlideInL::create(1.0f, s); },
         [](const std::vector<int>& p) {
             return p[1] <= 3 && ((p[0] >= 252 && p[2] <= 3) || (p[0] <= 3 && p[2] >= 252));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Scene* level = heldTraceScene(&trace, "L", Color4B(255, 0, 0, 255));
        director->replaceScene(level);
        frame(1.0 / 60);
        for (int ask = 0; ask < 40; ++ask) {
            director->replaceScene(c.create(filledTraceScene(&trace, "O", Color4B(0, 0, 255, 255))));
            frame(1.0 / 60);
            const std::vector<uint8_t> seen = pixels();
            for (int x = 1; x < kWidth; x += 8) {
                const std::vector<int> p = pixel(seen, x, kHeight / 2);
                EXPECT_TRUE(c.shows(p)) << "ask " << ask << " x " << x << ": " << p[0] << " " << p[1] << " " << p[2];
            }
        }
        endOnAPlainScene({level});
        trace.clear();
    }
}

// A pause menu that a game-wide update pushes through a transition on every frame, also while the
// pause scene already runs: the transitions hand over to it without putting it on the stack a
// second time, and a pop or a pop to the root leaves and cleans it up once.
TEST_F(TransitionTest, APauseScenePushedOnEveryFrameWhileItRunsIsLeftOnce)
{
    for (const char* kind : {"Fade", "SlideInL", "CrossFade", "TurnOffTiles"}) {
        for (const bool popFirst : {true, false}) {
            SCOPED_TRACE(std::string(kind) + (popFirst ? ", popped" : ", popped to the root"));
            Scene* level = heldTraceScene(&trace, "L", Color4B(255, 0, 0, 255));
            Scene* pause = heldTraceScene(&trace, "P", Color4B(0, 0, 255, 255));
            director->replaceScene(level);
            frame(1.0 / 60);
            trace.clear();
            int key = 0;
            director->getScheduler()->schedulePerFrame(
                [&](float) { director->pushScene(transitionKind(kind).create(0.5f, pause)); }, &key, 0, false);
            // Past the first transition's time: the pause scene runs while the asks go on.
            for (int i = 0; i < 75; ++i)
                frame(1.0 / 60);
            director->getScheduler()->unscheduleAllForTarget(&key);
            for (int i = 0; i < 40 && director->getRunningScene() != pause; ++i)
                frame(1.0 / 60);

            EXPECT_EQ(director->getRunningScene(), pause);
            EXPECT_EQ(director->getSceneStackSize(), 2) << "the level under the pause scene";
            EXPECT_EQ(countOf(trace, "P enter"), 1);
            EXPECT_EQ(countOf(trace, "P exit"), 0);
            if (popFirst)
                director->popScene();
            else
                director->popToRootScene();
            frame(1.0 / 60);
            EXPECT_EQ(director->getRunningScene(), level);
            EXPECT_EQ(director->getSceneStackSize(), 1);
            EXPECT_EQ(pixel(pixels(), 50, 40), (std::vector<int>{255, 0, 0}));
            EXPECT_EQ(countOf(trace, "P enter"), 1);
            EXPECT_EQ(countOf(trace, "P exit"), 1);
            EXPECT_EQ(countOf(trace, "P cleanup"), 1);
            EXPECT_EQ(countOf(trace, "L enter"), 1);
            EXPECT_EQ(countOf(trace, "L cleanup"), 0);
            expectLeftAndLetGo({level, pause});
            trace.clear();
        }
    }
}

// A "Play" button tapped twice with a prepared scene: the second transition to the scene already
// coming in shows what one transition from the scene left to it shows, frame by frame, nothing
// black where neither scene is.
TEST_F(TransitionTest, ASecondAskOfTheSceneComingInLooksLikeOneTransition)
{
    // Grid kinds as well (those whose tiles do not fall in a random order), asked again once the
    // grid has moved.
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"SlideInL", {1, 15}}, {"SlideInR", {1, 15}}, {"SlideInT", {1, 15}}, {"SlideInB", {1, 15}},
        {"ShrinkGrow", {1, 15}}, {"MoveInL", {1, 15}}, {"SplitCols", {15}}, {"FadeTR", {15}}, {"PageTurn", {15}}};
    for (const auto& c : cases) {
        const char* kind = c.first;
        for (const int after : c.second) {
            SCOPED_TRACE(std::string(kind) + ", asked again after " + std::to_string(after) + " frames");
            Scene* a = paintedScene(Color4B(255, 0, 0, 255), Color4B(255, 255, 0, 255));
            Scene* b = paintedScene(Color4B(0, 255, 0, 255), Color4B(0, 0, 255, 255));
            a->retain();
            b->retain();
            const auto framesFrom = [&](bool twice) {
                director->replaceScene(a);
                frame(1.0 / 60);
                if (twice) {
                    director->replaceScene(transitionKind(kind).create(0.5f, b));
                    for (int i = 0; i < after; ++i)
                        frame(1.0 / 60);
                }
                director->replaceScene(transitionKind(kind).create(0.5f, b));
                std::vector<std::vector<uint8_t>> seen;
                for (int i = 0; i < 34; ++i) {
                    frame(1.0 / 60);
                    seen.push_back(pixels());
                }
                director->replaceScene(Scene::create());
                frame(1.0 / 60);
                return seen;
            };
            const std::vector<std::vector<uint8_t>> once = framesFrom(false);
            const std::vector<std::vector<uint8_t>> twice = framesFrom(true);
            expectSameFrames(std::string("second_ask_") + kind + "_" + std::to_string(after), once, twice);
            a->release();
            b->release();
        }
    }
}

// Turn-off tiles that show the picture their grid draws into.
class SeenTiles : public TransitionTurnOffTiles {
public:
    static SeenTiles* create(float t, Scene* scene)
    {
        auto* ret = new SeenTiles();
        if (!ret->initWithDuration(t, scene)) {
            delete ret;
            return nullptr;
        }
        ret->autorelease();
        return ret;
    }
    Texture2D* gridPicture() const
    {
        GridBase* grid = m_gridProxy->getGrid();
        return grid ? grid->getTexture() : nullptr;
    }
};

// Grid transitions asked on every frame, each one held by the game: each one taking over the one
// it covers draws its grid into that one's window picture rather than making another.
TEST_F(TransitionTest, GridTransitionsAskedOnEveryFrameDrawIntoOnePicture)
{
    Scene* level = paintedScene(Color4B(255, 0, 0, 255), Color4B(255, 255, 0, 255));
    director->replaceScene(level);
    frame(1.0 / 60);
    std::vector<SeenTiles*> held;
    std::vector<Texture2D*> pictures;
    for (int ask = 0; ask < 6; ++ask) {
        SeenTiles* t = SeenTiles::create(0.5f, paintedScene(Color4B(0, 0, 255, 255), Color4B(0, 255, 0, 255)));
        ASSERT_NE(t, nullptr);
        t->retain();
        held.push_back(t);
        director->replaceScene(t);
        frame(1.0 / 60);
        ASSERT_EQ(director->getRunningScene(), t);
        pictures.push_back(t->gridPicture());
        // A grid effect starts at the update after its transition entered.
        if (ask >= 2)
            EXPECT_NE(pictures.back(), nullptr) << "ask " << ask;
    }
    // The second one runs over the first on its own; from the third on, each takes over and is
    // handed the grid of the one it covers, whose effect has started by then.
    for (std::size_t ask = 2; ask < pictures.size(); ++ask) {
        if (ask > 2)
            EXPECT_EQ(pictures[ask], pictures[ask - 1]) << "ask " << ask;
        EXPECT_EQ(held[ask - 1]->gridPicture(), nullptr) << "ask " << ask << ": the one taken over kept a grid";
    }
    for (int i = 0; i < 40; ++i)
        frame(1.0 / 60);
    EXPECT_EQ(dynamic_cast<TransitionScene*>(director->getRunningScene()), nullptr);
    for (SeenTiles* t : held) {
        EXPECT_EQ(t->gridPicture(), nullptr);
        t->release();
    }
}

// The game ends (a Quit button, the window closed) while a transition runs, or while a second one
// runs over it: each scene entered is left and cleaned up once, and nothing is kept.
TEST_F(TransitionTest, TheDirectorEndingDuringATransitionLeavesEachSceneOnce)
{
    const char* kinds[] = {"Fade", "SlideInL", "CrossFade", "TurnOffTiles", "PageTurn", "ProgressRadialCW", "FlipX"};
    for (const char* kind : kinds) {
        for (const bool nested : {false, true}) {
            // The first transition lasts 30 frames and hands over at the 32nd.
            for (const int after : {1, 15, 29, 33}) {
                SCOPED_TRACE(std::string(kind) + (nested ? " under a second one" : "") + ", ended after "
                             + std::to_string(after) + " frames");
                director->replaceScene(filledTraceScene(&trace, "A", Color4B(255, 0, 0, 255)));
                frame(1.0 / 60);
                Scene* b = filledTraceScene(&trace, "B", Color4B(0, 255, 0, 255));
                Scene* c = heldTraceScene(&trace, "C", Color4B(0, 0, 255, 255));
                trace.clear();
                director->replaceScene(transitionKind(kind).create(0.5f, b));
                if (nested) {
                    frame(1.0 / 60);
                    director->replaceScene(transitionKind("Fade").create(0.5f, c));
                }
                for (int i = 0; i < after; ++i)
                    frame(1.0 / 60);
                // The host's shutdown: the end asked for, the purge run outside a frame.
                director->end();
                director->mainLoop();

                for (const char* name : {"A", "B", "C"}) {
                    SCOPED_TRACE(name);
                    const std::string scene = name;
                    // A ran before the trace began.
                    const long entered = countOf(trace, scene + " enter") + (scene == "A" ? 1 : 0);
                    EXPECT_EQ(countOf(trace, scene + " exit"), entered);
                    EXPECT_EQ(countOf(trace, scene + " cleanup"), entered);
                }
                trace.clear();
                director = Director::getInstance();
                dispatcher = director->getEventDispatcher();
                useWindow(kWidth, kHeight);
                director->replaceScene(Scene::create());
                director->setNextDeltaTimeZero(true);
                director->mainLoop();
                frame(1.0 / 60);
                c->release();
            }
        }
    }
}

// A node that calls a function when it is cleaned up, as a script's cleanup handler does.
class CleanupHook : public Node {
public:
    static CleanupHook* create(std::function<void()> hook)
    {
        auto* node = new CleanupHook();
        node->init();
        node->m_hook = std::move(hook);
        node->autorelease();
        return node;
    }
    void cleanup() override
    {
        Node::cleanup();
        if (m_hook)
            m_hook();
    }

private:
    std::function<void()> m_hook;
};

// A level replaced plainly whose own handlers pick the scene that comes next, through a
// transition: the scene's exit callback (while it still runs), a child's exit (as a script's exit
// handler sees it, the scene already stopped) or a child's cleanup. The level is left and cleaned
// up once, by the replacement, and the transition shows it going without entering it again.
TEST_F(TransitionTest, ATransitionAskedWhileTheRunningSceneIsLeftPlainlyLeavesItOnce)
{
    enum class Hook { SceneExit, ChildExit, ChildCleanup };
    const std::pair<Hook, const char*> hooks[] = {{Hook::SceneExit, "the scene's exit"},
                                                  {Hook::ChildExit, "a child's exit"},
                                                  {Hook::ChildCleanup, "a child's cleanup"}};
    struct Request {
        const char* kind;
        bool push;
    };
    const Request requests[] = {{"Fade", false},      {"SlideInL", false},         {"TurnOffTiles", false},
                                {"CrossFade", false}, {"ProgressRadialCW", false}, {"Fade", true}};
    for (const auto& [hook, hookName] : hooks) {
        for (const auto& [kind, push] : requests) {
            SCOPED_TRACE(std::string(hookName) + (push ? " pushes " : " asks for ") + kind);
            Scene* a = heldTraceScene(&trace, "A", Color4B(255, 0, 0, 255));
            director->replaceScene(a);
            frame(1.0 / 60);
            Scene* b = heldTraceScene(&trace, "B", Color4B(0, 255, 0, 255));
            Scene* c = heldTraceScene(&trace, "C", Color4B(0, 0, 255, 255));
            bool asked = false;
            const auto ask = [this, c, kind = kind, push = push, &asked] {
                if (asked)
                    return;
                asked = true;
                TransitionScene* t = transitionKind(kind).create(0.5f, c);
                if (push)
                    director->pushScene(t);
                else
                    director->replaceScene(t);
            };
            Node* child = nullptr;
            switch (hook) {
            case Hook::SceneExit:
                a->setOnExitCallback(ask);
                break;
            case Hook::ChildExit:
                child = Node::create();
                child->setOnExitCallback(ask);
                break;
            case Hook::ChildCleanup:
                child = CleanupHook::create(ask);
                break;
            }
            if (child)
                a->addChild(child);
            trace.clear();

            director->replaceScene(b);
            frame(1.0 / 60);
            EXPECT_GT(pixel(pixels(), 50, 40)[0], 128) << "the transition shows the level going";
            for (int i = 0; i < 90; ++i)
                frame(1.0 / 60);
            a->setOnExitCallback(nullptr);
            if (child)
                child->removeFromParent();

            EXPECT_TRUE(asked);
            EXPECT_EQ(director->getRunningScene(), c);
            EXPECT_TRUE(c->isRunning());
            EXPECT_TRUE(dispatcher->isEnabled());
            EXPECT_EQ(pixel(pixels(), 50, 40), (std::vector<int>{0, 0, 255}));
            EXPECT_EQ(countOf(trace, "C enter"), 1);
            EXPECT_EQ(countOf(trace, "C enterTransitionFinish"), 1);
            // A ran before the trace began.
            EXPECT_EQ(countOf(trace, "A enter"), 0) << "a scene already left is not entered again";
            EXPECT_EQ(countOf(trace, "A exitTransitionStart"), 1);
            EXPECT_EQ(countOf(trace, "A exit"), 1);
            EXPECT_EQ(countOf(trace, "A cleanup"), 1) << "cleaned up once, by the replacement that left it";
            EXPECT_FALSE(a->isRunning());
            // The plain scene asked for first gives way to the transition; pushed over, it waits.
            EXPECT_EQ(countOf(trace, "B enter"), 0);
            EXPECT_EQ(countOf(trace, "B cleanup"), push ? 0 : 1);
            EXPECT_EQ(a->getReferenceCount(), 1u) << "nothing but the test holds the left scene";
            if (push) {
                director->popScene();
                frame(1.0 / 60);
                EXPECT_EQ(director->getRunningScene(), b);
                EXPECT_EQ(countOf(trace, "B enter"), 1);
            }
            endOnAPlainScene({a, b, c});
        }
    }
}

// A transition made while a level ran and used only after a dialog was pushed over the level: the
// level waits on the stack, left by the push; the transition shows it but leaves it as it is, to
// be entered again, with its own actions, when the game comes back to it.
TEST_F(TransitionTest, ATransitionMadeBeforeItsOutgoingSceneWasPushedOverLeavesItOnTheStack)
{
    for (const char* kind : {"Fade", "SlideInL", "FlipX"}) {
        SCOPED_TRACE(kind);
        Scene* a = filledTraceScene(&trace, "A", Color4B(255, 0, 0, 255));
        Action* own = RepeatForever::create(RotateBy::create(1.0f, 10.0f));
        own->setTag(7);
        a->runAction(own);
        director->replaceScene(a);
        frame(1.0 / 60);
        Scene* c = filledTraceScene(&trace, "C", Color4B(0, 0, 255, 255));
        TransitionScene* t = transitionKind(kind).create(0.5f, c);
        t->retain();
        director->pushScene(filledTraceScene(&trace, "D", Color4B(0, 255, 0, 255)));
        frame(1.0 / 60);
        trace.clear();
        director->replaceScene(t);
        t->release();
        for (int i = 0; i < 60; ++i)
            frame(1.0 / 60);
        ASSERT_EQ(director->getRunningScene(), c);
        EXPECT_EQ(countOf(trace, "A enter"), 0);
        EXPECT_EQ(countOf(trace, "A exit"), 0);
        EXPECT_EQ(countOf(trace, "A cleanup"), 0) << "a scene still on the stack is not cleaned up";
        EXPECT_EQ(countOf(trace, "D cleanup"), 1);

        director->popScene();
        frame(1.0 / 60);
        EXPECT_EQ(director->getRunningScene(), a);
        EXPECT_TRUE(a->isRunning());
        EXPECT_EQ(a->getActionByTag(7), own) << "the level's own action goes on";
        EXPECT_EQ(countOf(trace, "A enter"), 1);
    }
}

// Back to the level while the transition leaving it still runs (a level that finds on entering
// that it cannot start), or again to the scene it enters: the second transition alone moves, turns,
// scales and shows that scene, frame by frame as it brings in a scene from a plain one, whatever the
// first one does meanwhile (its actions, its half-way swap, its end, which hides its outgoing scene).
TEST_F(TransitionTest, ASecondTransitionToTheFirstOnesOwnSceneAloneMovesIt)
{
    // The scene's state as drawn, each frame until it runs on its own.
    const auto states = [this](Scene* scene) {
        std::vector<std::string> seen;
        for (int i = 0; i < 60 && director->getRunningScene() != scene; ++i) {
            frame(1.0 / 60);
            const Mat4& m = scene->getNodeToParentTransform();
            char text[160];
            std::snprintf(text, sizeof(text), "%s %.2f %.2f %.3f %.3f %.3f", scene->isVisible() ? "shown" : "hidden",
                          m.m[12], m.m[13], m.m[0], m.m[1], m.m[5]);
            seen.emplace_back(text);
        }
        return seen;
    };
    const char* firsts[] = {"Fade", "SlideInL", "MoveInL", "ShrinkGrow", "FlipX", "ZoomFlipY", "RotoZoom", "CrossFade",
                            "TurnOffTiles"};
    const char* seconds[] = {"MoveInL", "SlideInL", "Fade", "ShrinkGrow"};
    for (const char* second : seconds) {
        director->replaceScene(Scene::create());
        frame(1.0 / 60);
        Scene* plain = Scene::create();
        director->replaceScene(transitionKind(second).create(0.5f, plain));
        const std::vector<std::string> expected = states(plain);
        for (const bool back : {true, false}) {
            for (const char* first : firsts) {
                for (const int after : {1, 8}) {
                    SCOPED_TRACE(std::string(first) + " then " + second + (back ? " back to its out scene" : " to its in scene")
                                 + " after " + std::to_string(after) + " frames");
                    Scene* a = filledTraceScene(&trace, "A", Color4B(255, 0, 0, 255));
                    director->replaceScene(a);
                    frame(1.0 / 60);
                    Scene* b = filledTraceScene(&trace, "B", Color4B(0, 255, 0, 255));
                    director->replaceScene(transitionKind(first).create(0.25f, b));
                    for (int i = 0; i < after; ++i)
                        frame(1.0 / 60);
                    Scene* target = back ? a : b;
                    director->replaceScene(transitionKind(second).create(0.5f, target));
                    EXPECT_EQ(states(target), expected);
                    EXPECT_EQ(director->getRunningScene(), target);
                }
            }
        }
    }
}

// A hundred scene changes in a row at the host's frame times, each asked by a handler of the
// hand-over before it (the incoming scene's enter finished, the outgoing scene's exit, the
// transition's own exit), through every kind in turn, replacing or pushing: the chain ends in its
// last scene within its frames, and every scene is entered, left and cleaned up once.
TEST_F(TransitionTest, AHundredTransitionsEachAskedByTheHandOverBeforeItEndInTheLast)
{
    enum class Hook { InSceneEnterFinished, OutSceneExit, TransitionExit };
    const std::pair<Hook, const char*> hooks[] = {{Hook::InSceneEnterFinished, "the in scene's enter finished"},
                                                  {Hook::OutSceneExit, "the out scene's exit"},
                                                  {Hook::TransitionExit, "the transition's exit"}};
    std::vector<const TransitionCase*> kinds;
    for (const TransitionCase& c : kEveryTransition) {
        // The base transition never ends by itself.
        if (std::string(c.name) != "TransitionScene")
            kinds.push_back(&c);
    }
    constexpr int kCount = 100;
    for (const auto& [hook, hookName] : hooks) {
        for (const bool push : {false, true}) {
            SCOPED_TRACE(std::string(hookName) + (push ? ", pushing" : ", replacing"));
            Scene* root = heldTraceScene(&trace, "R", Color4B(255, 255, 0, 255));
            director->replaceScene(root);
            frame(1.0 / 60);
            std::vector<Scene*> scenes;
            for (int i = 0; i < kCount; ++i) {
                const std::string name = "S" + std::to_string(i);
                scenes.push_back(filledTraceScene(&trace, name.c_str(), Color4B(0, 0, i % 2 ? 255 : 128, 255)));
                scenes.back()->retain();
            }
            trace.clear();
            int asked = 0;
            const Hook from = hook;
            const bool pushing = push;
            // The change to scene i, made from a handler of the change to scene i - 1.
            std::function<void()> askNext = [&] {
                if (asked >= kCount)
                    return;
                const int i = asked++;
                TransitionScene* t = kinds[static_cast<size_t>(i) % kinds.size()]->create(0.1f, scenes[i]);
                const int next = i + 1;
                if (next < kCount) {
                    const auto ask = [&, next] {
                        if (asked == next)
                            askNext();
                    };
                    switch (from) {
                    case Hook::InSceneEnterFinished:
                        scenes[i]->setonEnterTransitionDidFinishCallback(ask);
                        break;
                    case Hook::OutSceneExit:
                        (i == 0 ? root : scenes[i - 1])->setOnExitCallback(ask);
                        break;
                    case Hook::TransitionExit:
                        t->setOnExitCallback(ask);
                        break;
                    }
                }
                if (pushing)
                    director->pushScene(t);
                else
                    director->replaceScene(t);
            };
            askNext();
            int frames = 0;
            while (frames < kCount * 12 && director->getRunningScene() != scenes.back()) {
                frame(1.0 / 60);
                ++frames;
            }
            // A change the last hook asked would show here.
            for (int i = 0; i < 3; ++i)
                frame(1.0 / 60);
            root->setOnExitCallback(nullptr);
            for (Scene* scene : scenes) {
                scene->setOnExitCallback(nullptr);
                scene->setonEnterTransitionDidFinishCallback(nullptr);
            }

            EXPECT_EQ(asked, kCount);
            EXPECT_EQ(director->getRunningScene(), scenes.back()) << "after " << frames << " frames";
            EXPECT_LT(frames, kCount * 12) << "each change of a tenth of a second ends within a few frames of it";
            EXPECT_TRUE(dispatcher->isEnabled());
            EXPECT_EQ(director->getSceneStackSize(), push ? kCount + 1 : 1);
            if (push) {
                director->popToRootScene();
                frame(1.0 / 60);
                EXPECT_EQ(director->getRunningScene(), root);
            } else {
                director->replaceScene(Scene::create());
                frame(1.0 / 60);
            }
            EXPECT_EQ(countOf(trace, "R exit"), 1);
            EXPECT_EQ(countOf(trace, "R cleanup"), push ? 0 : 1);
            for (int i = 0; i < kCount; ++i) {
                const std::string name = "S" + std::to_string(i);
                SCOPED_TRACE(name);
                EXPECT_EQ(countOf(trace, name + " enter"), 1);
                EXPECT_EQ(countOf(trace, name + " enterTransitionFinish"), 1);
                EXPECT_EQ(countOf(trace, name + " exit"), 1);
                EXPECT_EQ(countOf(trace, name + " cleanup"), 1);
                EXPECT_EQ(scenes[i]->getReferenceCount(), 1u) << "nothing but the test holds a left scene";
            }
            for (Scene* scene : scenes)
                scene->release();
            endOnAPlainScene({root});
        }
    }
}

// A dialog pushed through a transition that closes at once (its enter finished pops it, or the
// level under it pops it as it is covered), or a level that goes back to the title from there:
// the scene popped to runs, and each scene is entered, left and cleaned up as plain pops do.
TEST_F(TransitionTest, APopAskedFromTheHandOversHandlersRuns)
{
    enum class Hook { InSceneEnterFinished, OutSceneExit };
    const std::pair<Hook, const char*> hooks[] = {{Hook::InSceneEnterFinished, "the in scene's enter finished"},
                                                  {Hook::OutSceneExit, "the out scene's exit"}};
    for (const auto& [hook, hookName] : hooks) {
        for (const bool toRoot : {false, true}) {
            for (const char* kind : {"Fade", "SlideInL", "TurnOffTiles", "ProgressInOut"}) {
                SCOPED_TRACE(std::string(kind) + ", " + hookName + (toRoot ? " pops to the root" : " pops"));
                Scene* root = heldTraceScene(&trace, "R", Color4B(255, 255, 0, 255));
                director->replaceScene(root);
                frame(1.0 / 60);
                Scene* a = heldTraceScene(&trace, "A", Color4B(255, 0, 0, 255));
                director->pushScene(a);
                frame(1.0 / 60);
                Scene* b = heldTraceScene(&trace, "B", Color4B(0, 255, 0, 255));
                bool asked = false;
                const bool root_ = toRoot;
                const auto ask = [this, &asked, root_] {
                    if (asked)
                        return;
                    asked = true;
                    if (root_)
                        director->popToRootScene();
                    else
                        director->popScene();
                };
                // A script's exit handler runs once the scene has stopped running.
                Node* child = Node::create();
                if (hook == Hook::InSceneEnterFinished)
                    b->setonEnterTransitionDidFinishCallback(ask);
                else
                    child->setOnExitCallback(ask);
                a->addChild(child);
                trace.clear();
                director->pushScene(transitionKind(kind).create(0.25f, b));
                for (int i = 0; i < 40; ++i)
                    frame(1.0 / 60);
                b->setonEnterTransitionDidFinishCallback(nullptr);
                child->setOnExitCallback(nullptr);

                EXPECT_TRUE(asked);
                Scene* shown = toRoot ? root : a;
                EXPECT_EQ(director->getRunningScene(), shown);
                EXPECT_TRUE(shown->isRunning());
                EXPECT_TRUE(shown->isVisible());
                EXPECT_TRUE(dispatcher->isEnabled());
                EXPECT_EQ(pixel(pixels(), 50, 40), toRoot ? (std::vector<int>{255, 255, 0}) : (std::vector<int>{255, 0, 0}));
                EXPECT_EQ(director->getSceneStackSize(), toRoot ? 1 : 2);
                EXPECT_EQ(countOf(trace, "B enter"), 1);
                EXPECT_EQ(countOf(trace, "B exit"), 1);
                EXPECT_EQ(countOf(trace, "B cleanup"), 1);
                // A ran before the trace began.
                EXPECT_EQ(countOf(trace, "A exit"), 1);
                EXPECT_EQ(countOf(trace, "A enter"), toRoot ? 0 : 1);
                EXPECT_EQ(countOf(trace, "A cleanup"), toRoot ? 1 : 0);
                EXPECT_EQ(b->getReferenceCount(), 1u);
                EXPECT_EQ(a->getReferenceCount(), toRoot ? 1u : 3u) << "the test (and the stack, and the Director running it)";
                director->popToRootScene();
                frame(1.0 / 60);
                endOnAPlainScene({root, a, b});
            }
        }
    }
}

// Levels with a physics world (a falling crate) changed on each road a game takes: the world of
// the level that ends up running steps on, its crate where the world has it.
TEST_F(TransitionTest, APhysicsLevelShownAfterEachRoadStepsItsWorld)
{
    enum class Road { Replace, PushedAndPopped, BackWhileLeaving, AskedFromTheExitOfAPlainReplacement };
    const std::pair<Road, const char*> roads[] = {
        {Road::Replace, "replaced"},
        {Road::PushedAndPopped, "pushed over and popped"},
        {Road::BackWhileLeaving, "back while the transition leaving it runs"},
        {Road::AskedFromTheExitOfAPlainReplacement, "asked from the exit of a plain replacement"},
    };
    // A level and its crate.
    const auto level = [](Node** crate) {
        Scene* s = Scene::createWithPhysics();
        *crate = Node::create();
        (*crate)->setPhysicsBody(PhysicsBody::createBox(Size(8, 8)));
        (*crate)->setPosition(kWidth / 2.0f, 10000.0f);
        s->addChild(*crate);
        return s;
    };
    for (const auto& [road, roadName] : roads) {
        for (const char* kind : {"Fade", "SlideInL", "ShrinkGrow", "TurnOffTiles", "FlipX"}) {
            SCOPED_TRACE(std::string(kind) + ", " + roadName);
            Node* crateA = nullptr;
            Node* crateB = nullptr;
            Scene* a = level(&crateA);
            Scene* b = level(&crateB);
            a->retain();
            b->retain();
            director->replaceScene(a);
            frame(1.0 / 60);
            Scene* shown = b;
            Node* crate = crateB;
            switch (road) {
            case Road::Replace:
                director->replaceScene(transitionKind(kind).create(0.25f, b));
                break;
            case Road::PushedAndPopped:
                director->pushScene(transitionKind(kind).create(0.25f, b));
                for (int i = 0; i < 30; ++i)
                    frame(1.0 / 60);
                director->popScene();
                shown = a;
                crate = crateA;
                break;
            case Road::BackWhileLeaving:
                director->replaceScene(transitionKind(kind).create(0.25f, b));
                frame(1.0 / 60);
                frame(1.0 / 60);
                director->replaceScene(transitionKind(kind).create(0.25f, a));
                shown = a;
                crate = crateA;
                break;
            case Road::AskedFromTheExitOfAPlainReplacement: {
                const std::string name = kind;
                a->setOnExitCallback([this, b, name] { director->replaceScene(transitionKind(name).create(0.25f, b)); });
                director->replaceScene(Scene::create());
                break;
            }
            }
            for (int i = 0; i < 40; ++i)
                frame(1.0 / 60);
            a->setOnExitCallback(nullptr);
            ASSERT_EQ(director->getRunningScene(), shown);
            const float y = crate->getPositionY();
            for (int i = 0; i < 10; ++i)
                frame(1.0 / 60);
            EXPECT_LT(crate->getPositionY(), y - 1.0f) << "the crate goes on falling";
            EXPECT_EQ(shown->getPosition(), Vec2::ZERO);
            EXPECT_EQ(shown->getScale(), 1.0f);
            endOnAPlainScene({a, b});
        }
    }
}

// A game's first scene shown through a transition (from the empty scene it makes up): every kind
// runs to its end and hands over.
TEST_F(TransitionTest, TheFirstSceneShownThroughATransitionRuns)
{
    for (const TransitionCase& c : kEveryTransition) {
        // The base transition never ends by itself.
        if (std::string(c.name) == "TransitionScene")
            continue;
        SCOPED_TRACE(c.name);
        director->purgeDirector();
        director = Director::getInstance();
        dispatcher = director->getEventDispatcher();
        useWindow(kWidth, kHeight);
        Scene* b = filledTraceScene(&trace, "B", Color4B(0, 255, 0, 255));
        trace.clear();
        director->runWithScene(c.create(0.25f, b));
        director->setNextDeltaTimeZero(true);
        director->mainLoop();
        for (int i = 0; i < 40 && director->getRunningScene() != b; ++i)
            frame(1.0 / 60);
        frame(1.0 / 60);
        EXPECT_EQ(director->getRunningScene(), b);
        EXPECT_TRUE(dispatcher->isEnabled());
        EXPECT_EQ(pixel(pixels(), 50, 40), (std::vector<int>{0, 255, 0}));
        EXPECT_EQ(trace, (Trace{"B enter", "B enterTransitionFinish"}));
    }
}

// Every family of transition as the first one, the second one back to one of its scenes, and a
// third over both to its other scene or to the same one: each scene ends whole, entered as often as
// left, and the game's own action on a scene keeps running through it all.
TEST_F(TransitionTest, TransitionsOverTransitionsToTheirOwnScenesLeaveEachSceneWholeAndItsActionsRunning)
{
    const char* kinds[] = {"Fade",      "SlideInL",  "ShrinkGrow",       "FlipX",        "ZoomFlipY",
                           "RotoZoom",  "JumpZoom",  "CrossFade",        "ProgressRadialCW", "TurnOffTiles",
                           "SplitCols", "PageTurn"};
    const int n = static_cast<int>(std::size(kinds));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            for (const bool back : {true, false}) {
                for (const int third : {0, 1, 2, 3}) {
                    const char* thirdKind = kinds[(i + j + third) % n];
                    SCOPED_TRACE(std::string(kinds[i]) + " then " + kinds[j] + (back ? " back" : " again")
                                 + (third == 0   ? ""
                                    : third == 1 ? std::string(", then ") + thirdKind + " to the other scene"
                                    : third == 2 ? std::string(", then ") + thirdKind + " to the same scene"
                                                 : std::string(", then ") + thirdKind + " to the other scene from its handler"));
                    Scene* a = filledTraceScene(&trace, "A", Color4B(255, 0, 0, 255));
                    Scene* b = filledTraceScene(&trace, "B", Color4B(0, 255, 0, 255));
                    a->retain();
                    b->retain();
                    int ticks[2] = {0, 0};
                    Scene* scenes[2] = {a, b};
                    for (int k = 0; k < 2; ++k) {
                        int* tick = &ticks[k];
                        scenes[k]->runAction(RepeatForever::create(
                            Sequence::create(DelayTime::create(1.0f / 60), CallFunc::create([tick] { ++*tick; }), nullptr)));
                    }
                    director->replaceScene(a);
                    frame(1.0 / 60);
                    trace.clear();
                    director->replaceScene(transitionKind(kinds[i]).create(0.25f, b));
                    frame(1.0 / 60);
                    frame(1.0 / 60);
                    Scene* target = back ? a : b;
                    Scene* other = target == a ? b : a;
                    bool asked = false;
                    if (third == 3) {
                        // Asked by the scene the second one hands over to, as it is told it came in.
                        target->setonEnterTransitionDidFinishCallback([this, thirdKind, other, &asked] {
                            if (asked)
                                return;
                            asked = true;
                            director->replaceScene(transitionKind(thirdKind).create(0.25f, other));
                        });
                    }
                    director->replaceScene(transitionKind(kinds[j]).create(0.25f, target));
                    frame(1.0 / 60);
                    frame(1.0 / 60);
                    if (third == 1 || third == 2) {
                        target = third == 1 ? other : target;
                        director->replaceScene(transitionKind(thirdKind).create(0.25f, target));
                    }
                    if (third == 3) {
                        for (int f = 0; f < 60 && !asked; ++f)
                            frame(1.0 / 60);
                        EXPECT_TRUE(asked);
                        target->setonEnterTransitionDidFinishCallback(nullptr);
                        target = other;
                    }
                    for (int f = 0; f < 60 && director->getRunningScene() != target; ++f)
                        frame(1.0 / 60);
                    frame(1.0 / 60);
                    ASSERT_EQ(director->getRunningScene(), target);
                    EXPECT_TRUE(target->isRunning());
                    EXPECT_TRUE(target->isVisible());
                    EXPECT_TRUE(isWhole(target));
                    EXPECT_TRUE(dispatcher->isEnabled());
                    const std::vector<int> colour = target == a ? std::vector<int>{255, 0, 0} : std::vector<int>{0, 255, 0};
                    EXPECT_EQ(pixel(pixels(), 50, 40), colour);
                    int& tick = ticks[target == a ? 0 : 1];
                    const int before = tick;
                    for (int f = 0; f < 5; ++f)
                        frame(1.0 / 60);
                    // Unless the scene was left and cleaned up on the way (asked for again as it was left).
                    if (countOf(trace, std::string(target == a ? "A" : "B") + " cleanup") == 0)
                        EXPECT_GE(tick, before + 4) << "the game's own action on the scene runs on";
                    for (Scene* s : {a, b}) {
                        const std::string name = s == a ? "A" : "B";
                        SCOPED_TRACE(name);
                        const long entered = countOf(trace, name + " enter") + (s == a ? 1 : 0);
                        EXPECT_EQ(countOf(trace, name + " exit") + (s->isRunning() ? 1 : 0), entered);
                        EXPECT_EQ(s->isRunning(), s == target);
                    }
                    expectLeftAndLetGo({a, b});
                }
            }
        }
    }
}

// A second transition to one of the first one's own scenes, asked as a replacement or pushed, and
// the game then ended or sent back to a plain scene: each scene is left and cleaned up as often as
// it was entered.
TEST_F(TransitionTest, ASecondTransitionToTheFirstOnesOwnSceneLeavesEachSceneOnceHoweverItEnds)
{
    const char* kinds[] = {"Fade",     "SlideInL",         "ShrinkGrow",   "FlipX",     "ZoomFlipY", "RotoZoom",
                           "JumpZoom", "CrossFade", "ProgressRadialCW", "TurnOffTiles", "SplitCols", "PageTurn"};
    for (const char* first : kinds) {
        for (const char* second : {"Fade", "SlideInL", "CrossFade", "PageTurn", "TurnOffTiles"}) {
            for (const bool back : {true, false}) {
                for (const bool push : {false, true}) {
                    for (const bool end : {false, true}) {
                        SCOPED_TRACE(std::string(first) + " then " + second + (push ? " pushed" : "")
                                     + (back ? " back" : " again") + (end ? ", the game ended" : ", then a plain scene"));
                        Scene* a = filledTraceScene(&trace, "A", Color4B(255, 0, 0, 255));
                        director->replaceScene(a);
                        frame(1.0 / 60);
                        Scene* b = filledTraceScene(&trace, "B", Color4B(0, 255, 0, 255));
                        trace.clear();
                        director->replaceScene(transitionKind(first).create(0.25f, b));
                        frame(1.0 / 60);
                        frame(1.0 / 60);
                        TransitionScene* t = transitionKind(second).create(0.25f, back ? a : b);
                        if (push)
                            director->pushScene(t);
                        else
                            director->replaceScene(t);
                        for (int f = 0; f < 3; ++f)
                            frame(1.0 / 60);
                        if (end) {
                            director->end();
                            director->mainLoop();
                        } else {
                            for (int f = 0; f < 40; ++f)
                                frame(1.0 / 60);
                            if (push) {
                                director->popScene();
                                for (int f = 0; f < 40; ++f)
                                    frame(1.0 / 60);
                            }
                            director->replaceScene(Scene::create());
                            frame(1.0 / 60);
                            frame(1.0 / 60);
                        }
                        for (const char* name : {"A", "B"}) {
                            SCOPED_TRACE(name);
                            const std::string scene = name;
                            const long entered = countOf(trace, scene + " enter") + (scene == "A" ? 1 : 0);
                            EXPECT_EQ(countOf(trace, scene + " exit"), entered);
                            // Left by a push (the second transition pushed, its hand-over over the first),
                            // a scene comes back without a cleanup between.
                            if (push)
                                EXPECT_LE(countOf(trace, scene + " cleanup"), entered);
                            else
                                EXPECT_EQ(countOf(trace, scene + " cleanup"), entered);
                        }
                        trace.clear();
                        if (end) {
                            director = Director::getInstance();
                            dispatcher = director->getEventDispatcher();
                            useWindow(kWidth, kHeight);
                            director->replaceScene(Scene::create());
                            director->setNextDeltaTimeZero(true);
                            director->mainLoop();
                            frame(1.0 / 60);
                        }
                    }
                }
            }
        }
    }
}

// A level whose exit handler asks for a transition: the transition runs its actions on the level
// (only shown) itself. Replaced, pushed over, or the game ended before its end, it stops them and
// leaves the level whole, held by nothing it made.
TEST_F(TransitionTest, ATransitionShowingALeftSceneLetsItGoWhenLeftBeforeItsEnd)
{
    enum class Then { Replace, ReplaceThroughFade, PushAndPop, End, PoppedOff };
    const std::pair<Then, const char*> thens[] = {{Then::Replace, "replaced"},
                                                  {Then::ReplaceThroughFade, "replaced through a fade"},
                                                  {Then::PushAndPop, "pushed over and popped back"},
                                                  {Then::End, "the game ended"},
                                                  {Then::PoppedOff, "pushed by the handler and popped off"}};
    const char* kinds[] = {"SlideInL", "MoveInL", "ShrinkGrow", "FlipX", "ZoomFlipY", "RotoZoom", "JumpZoom",
                           "Fade", "CrossFade", "ProgressRadialCW", "TurnOffTiles", "SplitCols", "PageTurn"};
    for (const char* kind : kinds) {
        for (const auto& [then, thenName] : thens) {
            for (const int after : {1, 8}) {
                SCOPED_TRACE(std::string(kind) + " " + thenName + " after " + std::to_string(after) + " frames");
                Scene* a = heldTraceScene(&trace, "A", Color4B(255, 0, 0, 255));
                director->replaceScene(a);
                frame(1.0 / 60);
                Scene* c = filledTraceScene(&trace, "C", Color4B(0, 0, 255, 255));
                TransitionScene* t = nullptr;
                a->setOnExitCallback([this, kind = kind, c, &t, push = then == Then::PoppedOff] {
                    if (t)
                        return;
                    t = transitionKind(kind).create(0.5f, c);
                    if (push)
                        director->pushScene(t);
                    else
                        director->replaceScene(t);
                });
                director->replaceScene(filledTraceScene(&trace, "B", Color4B(0, 255, 0, 255)));
                for (int i = 0; i < after; ++i)
                    frame(1.0 / 60);
                a->setOnExitCallback(nullptr);
                ASSERT_NE(t, nullptr);
                ASSERT_EQ(director->getRunningScene(), t);
                trace.clear();
                Scene* d = filledTraceScene(&trace, "D", Color4B(255, 255, 0, 255));
                switch (then) {
                case Then::Replace:
                    director->replaceScene(d);
                    break;
                case Then::ReplaceThroughFade:
                    director->replaceScene(transitionKind("Fade").create(0.25f, d));
                    break;
                case Then::PushAndPop:
                    director->pushScene(d);
                    frame(1.0 / 60);
                    director->popScene();
                    break;
                case Then::End:
                    director->end();
                    director->mainLoop();
                    break;
                case Then::PoppedOff:
                    director->popScene();
                    break;
                }
                if (then != Then::End) {
                    for (int i = 0; i < 90; ++i)
                        frame(1.0 / 60);
                    Scene* expected = then == Then::PushAndPop ? c : then == Then::PoppedOff ? nullptr : d;
                    if (expected)
                        EXPECT_EQ(director->getRunningScene(), expected);
                    else
                        EXPECT_EQ(countOf(trace, "B enter"), 1) << "the scene pushed over comes back";
                    EXPECT_TRUE(dispatcher->isEnabled());
                }
                EXPECT_FALSE(a->isRunning());
                EXPECT_EQ(countOf(trace, "A enter"), 0);
                EXPECT_EQ(countOf(trace, "A exit"), 0);
                EXPECT_EQ(countOf(trace, "A cleanup"), 0);
                if (then != Then::End) {
                    EXPECT_TRUE(a->isVisible());
                    EXPECT_TRUE(isWhole(a));
                    EXPECT_EQ(a->getNumberOfRunningActions(), 0);
                    EXPECT_EQ(a->getReferenceCount(), 1u) << "nothing but the test holds the left scene";
                }
                trace.clear();
                if (then == Then::End) {
                    director = Director::getInstance();
                    dispatcher = director->getEventDispatcher();
                    useWindow(kWidth, kHeight);
                    director->replaceScene(Scene::create());
                    director->setNextDeltaTimeZero(true);
                    director->mainLoop();
                    frame(1.0 / 60);
                } else {
                    director->replaceScene(Scene::create());
                    frame(1.0 / 60);
                }
                EXPECT_EQ(a->getReferenceCount(), 1u);
                a->release();
            }
        }
    }
}

// The same level, its exit handler asking for a transition away, and the game then going back to
// it through a second transition (and a third over both): the transition showing the level lets it
// go, and the level comes back whole, entered once more, moved by no action of the first.
TEST_F(TransitionTest, ASecondTransitionBackToASceneOnlyShownBringsItInWhole)
{
    const char* kinds[] = {"SlideInL", "ShrinkGrow", "FlipX", "ZoomFlipY", "RotoZoom", "JumpZoom",
                           "Fade",     "CrossFade",  "ProgressRadialCW", "TurnOffTiles", "SplitCols", "PageTurn"};
    for (const char* first : kinds) {
        for (const char* second : {"Fade", "SlideInL", "RotoZoom", "PageTurn"}) {
            for (const bool third : {false, true}) {
                SCOPED_TRACE(std::string(first) + " then " + second + (third ? " then a fade to C" : ""));
                Scene* a = heldTraceScene(&trace, "A", Color4B(255, 0, 0, 255));
                director->replaceScene(a);
                frame(1.0 / 60);
                Scene* c = heldTraceScene(&trace, "C", Color4B(0, 0, 255, 255));
                bool asked = false;
                a->setOnExitCallback([this, first = first, c, &asked] {
                    if (asked)
                        return;
                    asked = true;
                    director->replaceScene(transitionKind(first).create(0.5f, c));
                });
                director->replaceScene(filledTraceScene(&trace, "B", Color4B(0, 255, 0, 255)));
                for (int i = 0; i < 4; ++i)
                    frame(1.0 / 60);
                a->setOnExitCallback(nullptr);
                trace.clear();
                director->replaceScene(transitionKind(second).create(0.25f, a));
                frame(1.0 / 60);
                frame(1.0 / 60);
                Scene* target = a;
                if (third) {
                    director->replaceScene(transitionKind("Fade").create(0.25f, c));
                    target = c;
                }
                for (int f = 0; f < 60 && director->getRunningScene() != target; ++f)
                    frame(1.0 / 60);
                for (int f = 0; f < 30; ++f)
                    frame(1.0 / 60);
                ASSERT_EQ(director->getRunningScene(), target);
                EXPECT_TRUE(target->isVisible());
                EXPECT_TRUE(isWhole(target));
                const std::vector<int> colour = target == a ? std::vector<int>{255, 0, 0} : std::vector<int>{0, 0, 255};
                EXPECT_EQ(pixel(pixels(), 50, 40), colour);
                EXPECT_EQ(target->getNumberOfRunningActions(), 0);
                for (const char* name : {"A", "C"}) {
                    SCOPED_TRACE(name);
                    const std::string scene = name;
                    Scene* s = scene == "A" ? a : c;
                    const long entered = countOf(trace, scene + " enter") + (scene == "C" ? 1 : 0);
                    EXPECT_EQ(countOf(trace, scene + " exit") + (s->isRunning() ? 1 : 0), entered);
                    EXPECT_EQ(s->isRunning(), s == target);
                }
                EXPECT_EQ(countOf(trace, "A enter"), 1);
                expectLeftAndLetGo({a, c});
            }
        }
    }
}

TEST_F(TransitionTest, ATransitionToTheRunningSceneItselfKeepsItRunning)
{
    Scene* a = TraceScene::create(&trace, "A");
    director->replaceScene(a);
    frame();
    trace.clear();
    director->replaceScene(TransitionFade::create(0.5f, a));
    ASSERT_GT(runUntilRunning(a), 0);
    EXPECT_TRUE(a->isRunning());
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(dispatcher->isEnabled());
    for (const char* call : {"A enter", "A exit", "A cleanup"})
        EXPECT_EQ(std::count(trace.begin(), trace.end(), call), 0) << call;
}


// A scrolling level: the world on the game's own camera (flag 2), moved and (perspective) turned,
// a HUD square on the default camera. `onScreen` draws the same picture with the default camera
// alone: the world carried by the change of view instead.
struct LevelView {
    const char* name;
    bool perspective;
    Director::Projection projection;
    // Frames between two compared ones: 1 of 1/8 s, or more of the host's 1/60 s.
    int framesPerPicture{1};
};

constexpr float kLookX = 120 + kWidth / 2.0f;
constexpr float kLookY = 60 + kHeight / 2.0f;

// What a scenario adds to a level's world (before its camera mask is set) and to its HUD.
using LevelExtras = std::function<void(Node* world, Node* hud)>;

Scene* levelScene(const Color4B& fill, const Color4B& marker, const LevelView& view, bool onScreen,
                  const LevelExtras& extras = nullptr)
{
    Director* director = Director::getInstance();
    Scene* s = Scene::create();
    Node* world = Node::create();
    LayerColor* field = LayerColor::create(fill, 3 * kWidth, 3 * kHeight);
    field->setPosition(kLookX - 1.5f * kWidth, kLookY - 1.5f * kHeight);
    world->addChild(field);
    LayerColor* square = LayerColor::create(marker, 16, 16);
    square->setPosition(kLookX - kWidth / 2.0f + 8, kLookY - kHeight / 2.0f + 8);
    world->addChild(square);
    s->addChild(world);
    LayerColor* hud = LayerColor::create(Color4B(255, 255, 0, 255), 10, 10);
    hud->setPosition(kWidth - 14, kHeight - 14);
    if (extras)
        extras(world, hud);

    Camera* camera = nullptr;
    if (view.perspective) {
        // The Director's own lens, so that the default camera can show the same picture.
        camera = Camera::createPerspective(60, static_cast<float>(kWidth) / kHeight, 10,
                                           director->getZEye() + kHeight / 2.0f);
        camera->setPosition3D(Vec3(kLookX + 40, kLookY - 20, 90));
        camera->lookAt(Vec3(kLookX, kLookY, 0));
    } else {
        camera = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
        camera->setPosition3D(Vec3(120, 60, 0));
    }
    if (onScreen && view.perspective) {
        Mat4 change = s->getDefaultCamera()->getNodeToParentTransform()
                      * camera->getNodeToParentTransform().getInversed();
        world->setAdditionalTransform(&change);
    } else if (onScreen) {
        // A flat world looks the same through any lens of the plane.
        world->setPosition(-120, -60);
    } else {
        camera->setCameraFlag(CameraFlag::USER1);
        s->addChild(camera);
        world->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1), true);
    }
    s->addChild(hud);
    return s;
}

// Each transition's frames of a level seen through the game's camera against the same level
// drawn on the default camera: the scenes change as the player saw them.
TEST_F(TransitionTest, AGameCamerasLevelChangesAsTheScreenShowedIt)
{
    const LevelView views[] = {
        {"orthographic_2d", false, Director::Projection::_2D},
        {"orthographic_2d_60_fps", false, Director::Projection::_2D, 8},
        {"orthographic_3d", false, Director::Projection::_3D},
        {"perspective_3d", true, Director::Projection::_3D},
    };
    // The default camera's world turns or moves in depth, where the view's planes cut it and its
    // perspective shifts it; a game camera's picture turns and moves whole. There the two agree
    // only while the scenes stand still: under the 3D projection a flip's first frames, and under
    // a perspective camera only the transitions that show pictures.
    const std::vector<std::string> showPictures = {
        "Fade", "CrossFade", "TurnOffTiles", "SplitCols", "SplitRows", "FadeTR", "FadeBL", "FadeUp", "FadeDown",
        "PageTurn", "PageTurn backwards", "ProgressRadialCCW", "ProgressRadialCW", "ProgressHorizontal",
        "ProgressVertical", "ProgressInOut", "ProgressOutIn"};
    for (const LevelView& view : views) {
        director->setProjection(view.projection);
        for (const TransitionCase& c : kEveryTransition) {
            const std::string name = c.name;
            if (name == "TransitionScene" || name == "Progress")
                continue;
            const bool showsPictures = std::find(showPictures.begin(), showPictures.end(), name) != showPictures.end();
            if (view.perspective && !showsPictures)
                continue;
            SCOPED_TRACE(std::string(view.name) + ", " + name);
            const bool flips = name.find("Flip") != std::string::npos;
            const int stillFrames = view.projection == Director::Projection::_3D && flips ? 2 : 7;
            const auto run = [&](bool onScreen) {
                std::vector<std::vector<uint8_t>> frames;
                director->replaceScene(levelScene(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255), view, onScreen));
                frame();
                frames.push_back(pixels());
                Scene* b = levelScene(Color4B(0, 255, 0, 255), Color4B(255, 255, 255, 255), view, onScreen);
                // The tiles go in the same order on both runs.
                std::srand(7);
                director->replaceScene(c.create(1.0f, b));
                for (int i = 0; i < stillFrames; ++i) {
                    for (int k = 0; k < view.framesPerPicture; ++k)
                        frame(view.framesPerPicture > 1 ? 1.0 / 60 : 0.125);
                    frames.push_back(pixels());
                }
                EXPECT_GT(runUntilRunning(b), 0);
                return frames;
            };
            const std::vector<std::vector<uint8_t>> expected = run(true);
            const std::vector<std::vector<uint8_t>> seen = run(false);
            ASSERT_NO_FATAL_FAILURE(
                expectSameFrames("transition-camera/" + std::string(view.name) + "_" + name, expected, seen));
        }
    }
    director->setProjection(Director::Projection::_2D);
}

// A node that takes the scene's game cameras away while it is drawn through one of them.
class CameraThief : public Node {
public:
    static CameraThief* create()
    {
        auto* node = new CameraThief();
        node->init();
        node->autorelease();
        return node;
    }
    void draw(Renderer* /*renderer*/, const Mat4& /*transform*/, uint32_t /*flags*/) override
    {
        Scene* scene = getScene();
        if (!scene)
            return;
        for (Camera* camera : std::vector<Camera*>(scene->getCameras())) {
            if (camera->getCameraFlag() != 1)
                camera->removeFromParent();
        }
    }
};

// Cameras taken away in the middle of a transition's passes: the passes go on with what they
// walk, and the transition ends as usual.
TEST_F(TransitionTest, CamerasRemovedWhileTheirPassesDrawLeaveTheTransitionRunning)
{
    for (const TransitionCase& c : kEveryTransition) {
        const std::string name = c.name;
        if (name == "TransitionScene" || name == "Progress")
            continue;
        SCOPED_TRACE(name);
        const LevelView view{"orthographic_2d", false, Director::Projection::_2D};
        Scene* a = levelScene(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255), view, false);
        for (int i = 0; i < 2; ++i) {
            Camera* extra = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
            extra->setCameraFlag(CameraFlag::USER2);
            a->addChild(extra);
        }
        a->retain();
        director->replaceScene(a);
        frame();
        Scene* b = paintedScene(Color4B(0, 255, 0, 255), Color4B(255, 255, 255, 255));
        director->replaceScene(c.create(1.0f, b));
        frame();
        CameraThief* thief = CameraThief::create();
        thief->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
        a->addChild(thief);
        EXPECT_GT(runUntilRunning(b), 0);
        for (Camera* camera : a->getCameras())
            EXPECT_EQ(camera->getCameraFlag(), 1);
        a->release();
    }
}

// A level with clips in its world and its HUD, a transition started while another runs, a
// transition pushed over the level: each frame as the same level drawn on the default camera.
TEST_F(TransitionTest, AGameCamerasLevelChangesAsTheScreenShowedItOnEveryRoad)
{
    // A square window and a strip on the world and a clipped badge on the HUD: the stencil's own
    // passes run between the cameras' renders.
    const LevelExtras clips = [](Node* world, Node* hud) {
        LayerColor* window = LayerColor::create(Color4B(255, 255, 255, 255), 24, 24);
        window->setPosition(kLookX - 12, kLookY - 12);
        ClippingNode* clip = ClippingNode::create(window);
        clip->addChild(LayerColor::create(Color4B(255, 0, 255, 255), 3 * kWidth, 3 * kHeight));
        clip->getChildren().front()->setPosition(kLookX - 1.5f * kWidth, kLookY - 1.5f * kHeight);
        world->addChild(clip);
        // A scissor clip, cut through whichever projection the pass has.
        ClippingRectangleNode* strip = ClippingRectangleNode::create(Rect(kLookX + 16, kLookY - 30, 10, 60));
        strip->addChild(LayerColor::create(Color4B(0, 255, 255, 255), 3 * kWidth, 3 * kHeight));
        strip->getChildren().front()->setPosition(kLookX - 1.5f * kWidth, kLookY - 1.5f * kHeight);
        world->addChild(strip);
        LayerColor* badge = LayerColor::create(Color4B(255, 255, 255, 255), 6, 6);
        ClippingNode* hudClip = ClippingNode::create(badge);
        hudClip->addChild(LayerColor::create(Color4B(0, 255, 255, 255), 20, 20));
        hudClip->setPosition(-10, -10);
        hud->addChild(hudClip);
    };
    enum class Road { Replace, Nested, Pushed };
    struct RoadCase {
        const char* name;
        Road road;
        LevelExtras extras;
        // The transition already running, for a nested one.
        std::function<TransitionScene*(Scene*)> first;
    };
    const RoadCase roads[] = {
        {"clips", Road::Replace, clips, nullptr},
        {"nested", Road::Nested, nullptr, [](Scene* s) -> TransitionScene* { return TransitionFade::create(1.0f, s); }},
        {"nested_in_tiles", Road::Nested, nullptr,
         [](Scene* s) -> TransitionScene* { return TransitionTurnOffTiles::create(1.0f, s); }},
        {"pushed", Road::Pushed, nullptr, nullptr},
    };
    for (const Director::Projection projection : {Director::Projection::_2D, Director::Projection::_3D}) {
        director->setProjection(projection);
        const bool threeD = projection == Director::Projection::_3D;
        const LevelView view{threeD ? "orthographic_3d" : "orthographic_2d", false, projection};
        for (const RoadCase& road : roads) {
            for (const TransitionCase& c : kEveryTransition) {
                const std::string name = c.name;
                if (name == "TransitionScene" || name == "Progress")
                    continue;
                // At the 3D projection a flipping world on the default camera is cut by the view's
                // planes, where a camera's picture turns whole.
                if (threeD && name.find("Flip") != std::string::npos)
                    continue;
                SCOPED_TRACE(std::string(road.name) + ", " + name + (threeD ? ", 3D" : ""));
                const auto run = [&](bool onScreen) {
                    std::vector<std::vector<uint8_t>> frames;
                    director->replaceScene(levelScene(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255), view, onScreen,
                                                      road.extras));
                    frame();
                    frames.push_back(pixels());
                    Scene* b = levelScene(Color4B(0, 255, 0, 255), Color4B(255, 255, 255, 255), view, onScreen,
                                          road.extras);
                    std::srand(7);
                    Scene* last = b;
                    if (road.road == Road::Pushed) {
                        director->pushScene(c.create(1.0f, b));
                    } else if (road.road == Road::Nested) {
                        director->replaceScene(road.first(b));
                        frame();
                        frames.push_back(pixels());
                        last = levelScene(Color4B(0, 0, 255, 255), Color4B(255, 0, 0, 255), view, onScreen);
                        director->replaceScene(c.create(1.0f, last));
                    } else {
                        director->replaceScene(c.create(1.0f, b));
                    }
                    for (int i = 0; i < 5; ++i) {
                        frame();
                        frames.push_back(pixels());
                    }
                    if (road.road == Road::Nested) {
                        // The first transition's end hands over as well, and the scene it leaves
                        // running is no transition's picture: the frames above are what is compared.
                        for (int i = 0; i < 12; ++i)
                            frame();
                    } else {
                        EXPECT_GT(runUntilRunning(last), 0);
                        frames.push_back(pixels());
                    }
                    if (road.road == Road::Pushed) {
                        director->popScene();
                        frame();
                        frames.push_back(pixels());
                    }
                    return frames;
                };
                const std::vector<std::vector<uint8_t>> expected = run(true);
                const std::vector<std::vector<uint8_t>> seen = run(false);
                ASSERT_NO_FATAL_FAILURE(expectSameFrames(
                    "transition-camera-roads/" + std::string(view.name) + "_" + road.name + "_" + name, expected, seen));
            }
        }
    }
    director->setProjection(Director::Projection::_2D);
}

// A scene whose default camera the game moved: during a transition it shows what that camera
// showed, as the same picture drawn with the camera left in place and the content moved instead.
TEST_F(TransitionTest, AMovedDefaultCamerasSceneChangesAsTheScreenShowedIt)
{
    const auto scene = [](const Color4B& fill, const Color4B& marker, bool moved) {
        Scene* s = Scene::create();
        Node* content = Node::create();
        content->addChild(LayerColor::create(fill, kWidth, kHeight));
        LayerColor* square = LayerColor::create(marker, 16, 16);
        square->setPosition(8, 8);
        content->addChild(square);
        s->addChild(content);
        if (moved) {
            content->setPosition(30, 20);
            Camera* camera = s->getDefaultCamera();
            const Vec3 at = camera->getPosition3D();
            camera->setPosition3D(Vec3(at.x + 30, at.y + 20, at.z));
        }
        return s;
    };
    for (const TransitionCase& c : kEveryTransition) {
        const std::string name = c.name;
        if (name == "TransitionScene" || name == "Progress")
            continue;
        SCOPED_TRACE(name);
        const auto run = [&](bool moved) {
            std::vector<std::vector<uint8_t>> frames;
            director->replaceScene(scene(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255), moved));
            frame();
            frames.push_back(pixels());
            Scene* b = scene(Color4B(0, 255, 0, 255), Color4B(255, 255, 255, 255), moved);
            std::srand(7);
            director->replaceScene(c.create(1.0f, b));
            for (int i = 0; i < 5; ++i) {
                frame();
                frames.push_back(pixels());
            }
            EXPECT_GT(runUntilRunning(b), 0);
            frames.push_back(pixels());
            return frames;
        };
        const std::vector<std::vector<uint8_t>> expected = run(false);
        const std::vector<std::vector<uint8_t>> seen = run(true);
        ASSERT_NO_FATAL_FAILURE(expectSameFrames("transition-default-camera/" + name, expected, seen));
    }
}

// Each grid action on a level's world seen through the game's orthographic camera, at the host's
// frame rate and at both projections: every frame as the same world drawn on the default camera.
TEST_F(TransitionTest, EachGridActionOnAGameCamerasWorldShowsWhatTheCameraShows)
{
    struct GridCase {
        const char* name;
        std::function<ActionInterval*()> make;
    };
    const Size grid(6, 4);
    const Vec2 centre(kWidth / 2.0f, kHeight / 2.0f);
    const std::vector<GridCase> actions = {
        {"Waves3D", [&] { return Waves3D::create(1, grid, 2, 12); }},
        {"FlipX3D", [] { return FlipX3D::create(1); }},
        {"FlipY3D", [] { return FlipY3D::create(1); }},
        {"Lens3D", [&] { return Lens3D::create(1, grid, centre, 30); }},
        {"Ripple3D", [&] { return Ripple3D::create(1, grid, centre, 40, 2, 10); }},
        {"Shaky3D", [&] { return Shaky3D::create(1, grid, 3, false); }},
        {"Liquid", [&] { return Liquid::create(1, grid, 2, 6); }},
        {"Waves", [&] { return Waves::create(1, grid, 2, 6, true, true); }},
        {"Twirl", [&] { return Twirl::create(1, grid, centre, 1, 1); }},
        {"PageTurn3D", [&] { return PageTurn3D::create(1, grid); }},
        {"ShakyTiles3D", [&] { return ShakyTiles3D::create(1, grid, 3, false); }},
        {"ShatteredTiles3D", [&] { return ShatteredTiles3D::create(1, grid, 3, false); }},
        {"ShuffleTiles", [&] { return ShuffleTiles::create(1, grid, 7); }},
        {"FadeOutTRTiles", [&] { return FadeOutTRTiles::create(1, grid); }},
        {"FadeOutBLTiles", [&] { return FadeOutBLTiles::create(1, grid); }},
        {"TurnOffTiles", [&] { return TurnOffTiles::create(1, grid, 7); }},
        {"WavesTiles3D", [&] { return WavesTiles3D::create(1, grid, 2, 6); }},
        {"JumpTiles3D", [&] { return JumpTiles3D::create(1, grid, 2, 6); }},
        {"SplitRows", [] { return SplitRows::create(1, 4); }},
        {"SplitCols", [] { return SplitCols::create(1, 4); }},
    };
    for (const Director::Projection projection : {Director::Projection::_2D, Director::Projection::_3D}) {
        director->setProjection(projection);
        const LevelView view{"orthographic", false, projection};
        for (const GridCase& action : actions) {
            SCOPED_TRACE(std::string(action.name) + (projection == Director::Projection::_3D ? ", 3D" : ", 2D"));
            const auto run = [&](bool onScreen) {
                NodeGrid* effect = nullptr;
                const LevelExtras inGrid = [&effect](Node* world, Node* /*hud*/) {
                    effect = NodeGrid::create();
                    for (Node* child : std::vector<Node*>(world->getChildren().begin(), world->getChildren().end())) {
                        child->retain();
                        child->removeFromParent();
                        effect->addChild(child);
                        child->release();
                    }
                    world->addChild(effect);
                };
                std::vector<std::vector<uint8_t>> frames;
                director->replaceScene(
                    levelScene(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255), view, onScreen, inGrid));
                frame();
                std::srand(7);
                effect->runAction(action.make());
                for (int i = 0; i < 5; ++i) {
                    for (int k = 0; k < 8; ++k)
                        frame(1.0 / 60);
                    frames.push_back(pixels());
                }
                return frames;
            };
            const std::vector<std::vector<uint8_t>> expected = run(true);
            const std::vector<std::vector<uint8_t>> seen = run(false);
            ASSERT_NO_FATAL_FAILURE(expectSameFrames(std::string("grid-camera/") + action.name
                                                         + (projection == Director::Projection::_3D ? "_3d" : "_2d"),
                                                     expected, seen));
        }
    }
    director->setProjection(Director::Projection::_2D);
}

// A node drawn through a game camera's pass that starts another transition and takes itself and
// the camera away: the passes finish with what they walk, and the frames go on.
class TransitionStarter : public Node {
public:
    static TransitionStarter* create(std::function<TransitionScene*(Scene*)> next)
    {
        auto* node = new TransitionStarter();
        node->init();
        node->m_next = std::move(next);
        node->autorelease();
        return node;
    }
    void draw(Renderer* /*renderer*/, const Mat4& /*transform*/, uint32_t /*flags*/) override
    {
        Scene* scene = getScene();
        if (!scene || !m_next)
            return;
        const auto next = std::move(m_next);
        m_next = nullptr;
        Director::getInstance()->replaceScene(next(paintedScene()));
        for (Camera* camera : std::vector<Camera*>(scene->getCameras())) {
            if (camera->getCameraFlag() != 1)
                camera->removeFromParent();
        }
        removeFromParent();
    }

private:
    static Scene* paintedScene()
    {
        Scene* s = Scene::create();
        s->addChild(LayerColor::create(Color4B(0, 0, 255, 255), kWidth, kHeight));
        return s;
    }
    std::function<TransitionScene*(Scene*)> m_next;
};

TEST_F(TransitionTest, ATransitionStartedFromAGameCamerasPassLeavesTheFramesGoingOn)
{
    const LevelView view{"orthographic_2d", false, Director::Projection::_2D};
    for (const TransitionCase& c : kEveryTransition) {
        const std::string name = c.name;
        if (name == "TransitionScene" || name == "Progress")
            continue;
        SCOPED_TRACE(name);
        director->replaceScene(levelScene(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255), view, false));
        frame();
        Scene* b = levelScene(Color4B(0, 255, 0, 255), Color4B(255, 255, 255, 255), view, false);
        bool started = false;
        TransitionStarter* starter = TransitionStarter::create([&c, &started](Scene* next) {
            started = true;
            return c.create(0.5f, next);
        });
        starter->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
        b->addChild(starter);
        director->replaceScene(c.create(0.5f, b));
        for (int i = 0; i < 16; ++i)
            frame(1.0 / 60 * 4);
        EXPECT_TRUE(started);
        // Whatever the two hand-overs leave running is a scene, and it draws.
        ASSERT_NE(director->getRunningScene(), nullptr);
        frame();
    }
}

// Draws a node into a render texture while it is visited, as a draw handler's copy does.
class TargetCopier : public Node {
public:
    static TargetCopier* create(RenderTexture* target, Node* source)
    {
        auto* node = new TargetCopier();
        node->init();
        node->m_target = target;
        node->m_source = source;
        node->autorelease();
        return node;
    }
    void draw(Renderer* /*renderer*/, const Mat4& /*transform*/, uint32_t /*flags*/) override
    {
        m_target->beginWithClear(0, 0, 0, 1);
        m_source->visit();
        m_target->end();
    }

private:
    RenderTexture* m_target{nullptr};
    Node* m_source{nullptr};
};

// A grid drawn into a game's render texture smaller than the window shows there what its content
// shows without the grid, whether a game camera's pass or the default camera's draws the copy.
TEST_F(TransitionTest, AGridCopiedIntoATargetShowsTheSamePictureUnderEveryCamera)
{
    const auto copy = [&](bool gridActive, unsigned short mask) {
        Scene* s = Scene::create();
        Camera* camera = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
        camera->setCameraFlag(CameraFlag::USER1);
        s->addChild(camera);
        RenderTexture* target = RenderTexture::create(48, 32, Texture2D::PixelFormat::RGBA8888);
        s->addChild(target);
        target->setVisible(false);
        NodeGrid* source = NodeGrid::create();
        target->addChild(source);
        LayerColor* square = LayerColor::create(Color4B(0, 0, 255, 255), 16, 12);
        square->setPosition(20, 10);
        source->addChild(square);
        source->setGrid(Grid3D::create(Size(2, 2)));
        source->getGrid()->setActive(gridActive);
        // The copied nodes are the camera's own, as a minimap's are.
        source->setCameraMask(mask, true);
        TargetCopier* copier = TargetCopier::create(target, source);
        copier->setCameraMask(mask);
        s->addChild(copier);
        director->replaceScene(s);
        frame();
        frame();
        Image* image = target->newImage(true);
        std::vector<uint8_t> out(image->getData(), image->getData() + image->getDataLen());
        image->release();
        return out;
    };
    const std::vector<uint8_t> plain = copy(false, 1);
    for (const Director::Projection projection : {Director::Projection::_2D, Director::Projection::_3D}) {
        director->setProjection(projection);
        for (const unsigned short mask : {static_cast<unsigned short>(1), static_cast<unsigned short>(CameraFlag::USER1)}) {
            SCOPED_TRACE(std::string(mask == 1 ? "default camera" : "game camera")
                         + (projection == Director::Projection::_3D ? ", 3D" : ", 2D"));
            EXPECT_TRUE(test::framesMatch(std::string("grid-target/") + (mask == 1 ? "default" : "game")
                                              + (projection == Director::Projection::_3D ? "_3d" : "_2d"),
                                          48, 32, plain, copy(true, mask), {8, 0.01}));
        }
    }
    director->setProjection(Director::Projection::_2D);
}

// Reach the grid proxies of a tiled and a page-turn transition.
class TiledProbe : public TransitionTurnOffTiles {
public:
    static TiledProbe* create(float d, Scene* s)
    {
        auto* t = new TiledProbe();
        t->initWithDuration(d, s);
        t->autorelease();
        return t;
    }
    Size gridSize() const { return m_gridProxy->getGrid() ? m_gridProxy->getGrid()->getGridSize() : Size::ZERO; }
};

class PageTurnProbe : public TransitionPageTurn {
public:
    static PageTurnProbe* create(float d, Scene* s, bool backwards)
    {
        auto* t = new PageTurnProbe();
        t->initWithDuration(d, s, backwards);
        t->autorelease();
        return t;
    }
    Size gridSize() const
    {
        NodeGrid* turning = m_back ? m_inSceneProxy : m_outSceneProxy;
        return turning->getGrid() ? turning->getGrid()->getGridSize() : Size::ZERO;
    }
};

TEST_F(TransitionTest, GridSizesFollowTheWindowsShape)
{
    struct Case {
        float width, height;
        Size tiles, page;
    };
    const Case cases[] = {
        {960, 640, Size(18, 12), Size(16, 12)},
        {1024, 768, Size(16, 12), Size(16, 12)},
        {640, 960, Size(8, 12), Size(12, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        useWindow(c.width, c.height);
        for (bool backwards : {false, true}) {
            director->replaceScene(Scene::create());
            frame();
            TiledProbe* tiled = TiledProbe::create(1, Scene::create());
            director->replaceScene(tiled);
            frame();
            frame();
            EXPECT_EQ(tiled->gridSize(), c.tiles);
            ASSERT_GT(runUntilRunning(tiled->getInScene()), 0);

            PageTurnProbe* page = PageTurnProbe::create(1, Scene::create(), backwards);
            EXPECT_EQ(page->isInSceneOnTop(), backwards) << "the page that turns is drawn last";
            director->replaceScene(page);
            frame();
            frame();
            EXPECT_EQ(page->gridSize(), c.page);
            ASSERT_GT(runUntilRunning(page->getInScene()), 0);
        }
    }
}

} // namespace
} // namespace mica
