/*
 * Checks the Director's main loop by recording what happens in a frame as a list of strings and
 * comparing the order. The view, the scenes and the Director's own events all append to one trace,
 * and the clock is manual, so the time between frames is exactly what a test passes to frame().
 * Ending is a two-step affair that the fixture relies on: end() only requests the purge, and the
 * next mainLoop() carries it out. Many tests run two frames after runWithScene, because the first
 * has no elapsed time and is skipped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/base/AllocationCounter.h"
#include "core/base/Clock.h"
#include "core/base/Log.h"
#include "core/event/EventCustom.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerCustom.h"
#include "core/frame/Director.h"
#include "core/frame/DisplayLinkDirector.h"
#include "core/frame/GLView.h"
#include "core/frame/Scheduler.h"
#include "platform/linux/FrameDriver.h"
#include "renderer/Renderer.h"
#include "scene/Scene.h"
#include "support/LogCapture.h"
#include "support/RefLeakCheck.h"
#include "support/TraceScene.h"

namespace mica {
namespace {

using test::Trace;
using test::TraceScene;

// 1.1566 / (2 tan 30°): how much the 3D projection's window plane overfills the clip square.
const float kEyeOverfill = 1.1566f / (2.0f * std::tan(3.14159265f / 6.0f));

// A view without a surface that writes what the Director asks of it into the trace.
class TraceView : public GLView {
public:
    // The trace is borrowed from the fixture and has to outlive the view. The fixture ensures this
    // by purging the Director in TearDown, before its members are destroyed.
    TraceView(Trace* trace, float width, float height) : m_trace(trace) { setFrameSize(width, height); }
    void end() override
    {
        m_trace->push_back("view end");
        // Gives up the reference that kept the view alive, so the view may be gone when this
        // returns and nothing may touch it afterwards.
        release();
    }
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override { m_trace->push_back("swap"); }
    void setIMEKeyboardState(bool) override {}
    void pollEvents() override { m_trace->push_back("poll"); }

private:
    Trace* m_trace;
};


// getInstance creates a Director if there is none, so this works in any state. It takes both
// calls, since end() on its own leaves everything alive until the loop runs.
void purgeDirectorNow()
{
    Director* director = Director::getInstance();
    director->end();
    director->mainLoop();
}

class DirectorLoopTest : public test::RefLeakCheck {
protected:
    void SetUp() override
    {
        // Clears away whatever an earlier test left in the Director before the base class sets up
        // its check, so that old objects are not mixed with this test's.
        purgeDirectorNow();
        test::RefLeakCheck::SetUp();
        Clock::setManual(true);
        director = Director::getInstance();
        view = new TraceView(&trace, 960, 640);
        director->setOpenGLView(view);
        // Drops the reference from new. The Director keeps the view alive from here on, and the
        // plain pointer in the fixture is good only until the purge.
        view->release();
        // Registered after the view is set, so events raised by setting it stay out of the trace.
        // EVENT_GAME_EXIT is the one that shows up in the traces as "director_before_end".
        for (const char* name : {Director::EVENT_AFTER_UPDATE, Director::EVENT_AFTER_VISIT, Director::EVENT_AFTER_DRAW,
                                 Director::EVENT_PROJECTION_CHANGED, Director::EVENT_GAME_EXIT}) {
            director->getEventDispatcher()->addCustomEventListener(name, [this, name](EventCustom* event) {
                trace.push_back(name);
                if (event->getUserData()) {
                    EXPECT_EQ(event->getUserData(), director);
                }
            });
        }
    }
    void TearDown() override
    {
        // A test may have requested the end already; asking again is avoided, but the loop must
        // still run once to carry out the purge. That has to come before the base class's
        // TearDown, while the references are still being counted.
        if (!director->isPurgeRequested())
            director->end();
        director->mainLoop();
        test::RefLeakCheck::TearDown();
    }

    // One frame 1/60 s after the previous one.
    void frame(double seconds = 1.0 / 60)
    {
        Clock::advanceSeconds(seconds);
        director->mainLoop();
    }

    Director* director = nullptr;
    TraceView* view = nullptr;
    Trace trace;
};

TEST_F(DirectorLoopTest, AFrameRunsInItsOrder)
{
    director->getScheduler()->schedulePerFrame([this](float) { trace.push_back("update"); }, this, 0, false);
    director->runWithScene(TraceScene::create(&trace, "a"));
    trace.clear();
    frame(); // the first frame after starting has no time: skipped
    EXPECT_TRUE(trace.empty());
    frame();
    // The scene given to runWithScene enters only in this frame, after the update and before it is
    // visited, so scheduled callbacks run before its enter. The skipped frame is not counted,
    // which leaves the total at 1.
    EXPECT_EQ(trace, (Trace{"poll", "update", "director_after_update", "a enter", "a enterTransitionFinish",
                            "director_after_visit", "director_after_draw", "swap"}));
    EXPECT_EQ(director->getTotalFrames(), 1u);
    EXPECT_FLOAT_EQ(director->getDeltaTime(), 1.0f / 60);
    director->getScheduler()->unscheduleUpdate(this);
}

TEST_F(DirectorLoopTest, WithoutARunningSceneThereIsNoAfterVisit)
{
    // Without runWithScene there is no start to skip, so a single frame is drawn at once.
    frame();
    EXPECT_EQ(trace, (Trace{"poll", "director_after_update", "director_after_draw", "swap"}));
}

TEST_F(DirectorLoopTest, SkippedFramesStillDrainTheAutoreleasePool)
{
    struct Case {
        const char* name;
        double seconds;
        bool drawn;
    };
    // A step of 1e-7 seconds is just below FLT_EPSILON, about 1.19e-7, and counts as no time at
    // all. Skipped frames leave no trace and do not raise the frame total, but they must release
    // autoreleased objects all the same.
    const Case cases[] = {
        {"normal frame", 1.0 / 60, true},
        {"closer than the float epsilon", 1e-7, false},
        {"clock running backwards", -1.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame(); // a known last-update time
        trace.clear();
        const long alive = Ref::liveCount();
        Scene::create(); // autoreleased
        EXPECT_EQ(Ref::liveCount(), alive + 3) << "the scene, its default camera and its projection listener";
        const unsigned int frames = director->getTotalFrames();
        frame(c.seconds);
        EXPECT_EQ(Ref::liveCount(), alive) << "the pool was drained";
        EXPECT_EQ(director->getTotalFrames(), frames + (c.drawn ? 1 : 0));
        EXPECT_EQ(trace.empty(), !c.drawn);
        if (c.seconds < 0) {
            EXPECT_EQ(director->getDeltaTime(), 0.0f) << "a negative delta becomes 0";
        }
    }
}

TEST_F(DirectorLoopTest, PauseSlowsTheFramesAndStopsTheScheduler)
{
    director->runWithScene(TraceScene::create(&trace, "a"));
    director->setAnimationInterval(0.025);
    // The driver counts in sixtieths of a second: 0.025 s is 1.5 of them and comes out as 1, while
    // the paused interval of 0.25 s is exactly 15.
    EXPECT_EQ(FrameDriver::getInstance()->getInterval(), 1);

    director->pause();
    EXPECT_TRUE(director->isPaused());
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 0.25);
    EXPECT_EQ(FrameDriver::getInstance()->getInterval(), 15);
    // This is the first frame since runWithScene and is skipped, so the one after it is the first
    // to be drawn, already paused.
    frame();
    trace.clear();
    frame(0.25);
    EXPECT_EQ(trace, (Trace{"poll", "a enter", "a enterTransitionFinish", "director_after_visit", "director_after_draw",
                            "swap"}))
        << "no update while paused, but the scene is drawn";

    director->resume();
    EXPECT_FALSE(director->isPaused());
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 0.025);
    EXPECT_EQ(FrameDriver::getInstance()->getInterval(), 1);
    trace.clear();
    // However long the pause was, the first frame after it is dropped, so the scheduler never sees
    // a step of five seconds.
    frame(5.0);
    EXPECT_TRUE(trace.empty()) << "the frame after resume is skipped";
    frame();
    EXPECT_EQ(trace.front(), "poll");
    EXPECT_EQ(trace[1], "director_after_update");

    director->resume(); // not paused: nothing
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 0.025);
}

TEST_F(DirectorLoopTest, SceneStack)
{
    auto* a = TraceScene::create(&trace, "a");
    director->runWithScene(a);
    // One skipped frame and one drawn frame, after which "a" is really running and can be exited
    // by what follows.
    frame();
    frame();
    EXPECT_EQ(director->getRunningScene(), a);

    trace.clear();
    director->pushScene(TraceScene::create(&trace, "b"));
    // A pushed scene covers the old one, which stays on the stack and must keep its state;
    // accordingly "a" gets an exit below but no cleanup.
    EXPECT_FALSE(director->isSendCleanupToScene());
    frame();
    EXPECT_EQ(director->getSceneStackSize(), 2);
    auto* c = TraceScene::create(&trace, "c");
    // Replacing swaps the top of the stack, so the size stays at 2 and "a" remains underneath for
    // the pop.
    director->replaceScene(c);
    frame();
    EXPECT_EQ(director->getRunningScene(), c);
    EXPECT_EQ(director->getSceneStackSize(), 2);
    director->popScene();
    frame();
    EXPECT_EQ(director->getRunningScene(), a);
    EXPECT_EQ(director->getSceneStackSize(), 1);

    // Keeps only the scenes' own entries. They are recognised by a space in second place, as in "a
    // enter", which works only while scenes have one-letter names; "poll" and
    // "director_after_update" drop out.
    Trace scenes;
    for (const auto& entry : trace)
        if (entry.size() > 1 && entry[1] == ' ')
            scenes.push_back(entry);
    EXPECT_EQ(scenes, (Trace{"a exitTransitionStart", "a exit", "b enter", "b enterTransitionFinish",                        // push
                             "b exitTransitionStart", "b exit", "b cleanup", "c enter", "c enterTransitionFinish",            // replace
                             "c exitTransitionStart", "c exit", "c cleanup", "a enter", "a enterTransitionFinish"}));         // pop
}

TEST_F(DirectorLoopTest, ReplacingWhileAReplacementIsPending)
{
    director->runWithScene(TraceScene::create(&trace, "a"));
    frame();
    frame();
    trace.clear();
    auto* b = TraceScene::create(&trace, "b");
    auto* c = TraceScene::create(&trace, "c");
    director->replaceScene(b);
    // A pending scene replaced by itself must not be cleaned up, since it is still the one to run
    // next.
    director->replaceScene(b); // already pending: nothing
    EXPECT_TRUE(trace.empty());
    director->replaceScene(c);
    EXPECT_EQ(trace, (Trace{"b cleanup"})) << "b never ran, so it gets no exit";
    frame();
    EXPECT_EQ(director->getRunningScene(), c);
    EXPECT_EQ(director->getSceneStackSize(), 1);
}

TEST_F(DirectorLoopTest, PopToSceneStackLevel)
{
    auto* a = TraceScene::create(&trace, "a");
    auto* b = TraceScene::create(&trace, "b");
    auto* c = TraceScene::create(&trace, "c");
    // All three calls come before the first frame, so only "c", the top, ever enters. "b" lies in
    // the middle of the stack without having run, which decides how it is treated below.
    director->runWithScene(a);
    director->pushScene(b);
    director->pushScene(c);
    frame();
    frame();
    EXPECT_EQ(director->getRunningScene(), c);
    trace.clear();

    director->popToSceneStackLevel(3); // not below the stack size: nothing
    EXPECT_EQ(director->getSceneStackSize(), 3);
    director->popToRootScene();
    EXPECT_EQ(director->getSceneStackSize(), 1);
    EXPECT_EQ(trace, (Trace{"b cleanup"})) << "the running top is only popped; b never ran";
    frame();
    EXPECT_EQ(director->getRunningScene(), a);
    // The cleanup of "b" happens at once inside popToRootScene. "c" is still running then and is
    // cleaned up only in the next frame, after the poll and the update.
    EXPECT_EQ((Trace{trace.begin(), trace.begin() + 3}), (Trace{"b cleanup", "poll", "director_after_update"}));
    EXPECT_NE(std::find(trace.begin(), trace.end(), "c cleanup"), trace.end());

    trace.clear();
    // Level 0 would leave no scene, so it ends the Director, just as popping the last scene does.
    director->popToSceneStackLevel(0);
    EXPECT_EQ(trace, (Trace{"director_before_end"}));
    EXPECT_TRUE(director->isPurgeRequested());
}

TEST_F(DirectorLoopTest, PoppingTheLastSceneEndsTheDirector)
{
    director->runWithScene(TraceScene::create(&trace, "a"));
    frame();
    frame();
    trace.clear();
    director->popScene();
    EXPECT_EQ(trace, (Trace{"director_before_end"})) << "raised at once";
    EXPECT_TRUE(director->isPurgeRequested());
    EXPECT_EQ(director->getRunningScene()->getReferenceCount(), 1u) << "the purge waits for the main loop";
}

TEST_F(DirectorLoopTest, RefusesNullScenesAndPoppingAnEmptyStack)
{
    test::LogCapture capture;
    director->runWithScene(nullptr);
    director->pushScene(nullptr);
    director->replaceScene(nullptr);
    // Popping from a stack that is already empty is only logged. It must not be mistaken for
    // popping the last scene, which would request the purge.
    director->popScene();
    director->popToSceneStackLevel(-1);
    director->setOpenGLView(nullptr);
    const std::vector<std::string> lines = capture.lines();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Director: runWithScene with a null scene\n",
                         "Director: pushScene with a null scene\n",
                         "Director: replaceScene with a null scene\n",
                         "Director: popScene with an empty scene stack\n",
                         "Director: popToSceneStackLevel with the level -1\n",
                         "Director: setOpenGLView with a null view\n",
                     }));
    EXPECT_FALSE(director->isPurgeRequested());
    EXPECT_EQ(director->getSceneStackSize(), 0);
    EXPECT_EQ(director->getOpenGLView(), view);
}

TEST_F(DirectorLoopTest, ReplacingAfterTheLastPopDoesNotCrash)
{
    director->runWithScene(TraceScene::create(&trace, "a"));
    frame();
    frame();
    director->popScene(); // empty stack, purge pending, "a" still running
    // With no top scene to swap out, the new scene simply becomes the only entry of the stack.
    director->replaceScene(TraceScene::create(&trace, "b"));
    EXPECT_EQ(director->getSceneStackSize(), 1);
}

TEST_F(DirectorLoopTest, PurgeSequence)
{
    auto* scene = TraceScene::create(&trace, "a");
    director->runWithScene(scene);
    frame();
    frame();
    // Scheduled just to show that it no longer runs: the purging pass of the loop replaces the
    // frame, so neither "update" nor "poll" may appear in the trace.
    director->getScheduler()->schedulePerFrame([this](float) { trace.push_back("update"); }, this, 0, false);
    trace.clear();
    director->end();
    EXPECT_EQ(trace, (Trace{"director_before_end"}));
    trace.clear();
    const long alive = Ref::liveCount();
    director->mainLoop();
    EXPECT_EQ(trace, (Trace{"a exit", "a cleanup", "view end"}));
    EXPECT_LT(Ref::liveCount(), alive) << "the Director and what it held are gone";

    // A new Director starts afresh: no scene, no view, the default projection.
    director = Director::getInstance();
    EXPECT_EQ(director->getRunningScene(), nullptr);
    EXPECT_EQ(director->getOpenGLView(), nullptr);
    EXPECT_EQ(director->getProjection(), Director::Projection::_3D);
    EXPECT_FALSE(director->getScheduler()->isScheduled("", this));
    trace.clear();
    director->end(); // for TearDown: nothing listens any more
    EXPECT_TRUE(trace.empty());
}

TEST_F(DirectorLoopTest, FrameTimeAverageWhileStatisticsAreShown)
{
    // Each frame's own work takes 10 ms of clock time.
    director->getScheduler()->schedulePerFrame([](float) { Clock::advanceSeconds(0.01); }, this, 0, false);
    frame();
    // The frame above did its 10 ms of work, but nothing is measured yet, so the average starts
    // from 0.
    EXPECT_EQ(director->getSecondsPerFrame(), 0.0f) << "only measured while statistics are shown";
    director->setDisplayStats(true);
    frame();
    // Each measurement enters the average with a weight of one tenth: 0.1 * 0.01 + 0.9 * 0 = 0.001
    // here, then 0.1 * 0.01 + 0.9 * 0.001 = 0.0019 after the next frame.
    EXPECT_NEAR(director->getSecondsPerFrame(), 0.001, 1e-6);
    frame();
    EXPECT_NEAR(director->getSecondsPerFrame(), 0.0019, 1e-6);
    director->getScheduler()->unscheduleUpdate(this);
}

TEST_F(DirectorLoopTest, FrameStatisticsOfTheLastFrameAndTheirSums)
{
    // A frame's allocations are what the counter moved by while it was drawn.
    director->getScheduler()->schedulePerFrame(
        [](float) {
            for (int i = 0; i < 3; ++i)
                AllocationCounter::add();
        },
        this, 0, false);
    director->runWithScene(TraceScene::create(&trace, "a"));
    frame(); // skipped: no time has passed
    EXPECT_EQ(director->getFrameStatisticsCount(), 0u);
    frame();
    frame();
    // A reference, so it always shows the most recent frame. Three allocations in each of the two
    // drawn frames make the sum of 6 checked below.
    const Director::FrameStatistics& last = director->getLastFrameStatistics();
    EXPECT_EQ(last.allocations, 3);
    EXPECT_EQ(last.drawCalls, director->getRenderer()->getDrawCallCount());
    EXPECT_EQ(last.vertices, director->getRenderer()->getDrawnVertexCount());
    EXPECT_GT(last.seconds, 0.0) << "the real time, not the simulated clock";
    EXPECT_EQ(director->getLastFrameAllocations(), 3u);
    EXPECT_FLOAT_EQ(director->getLastFrameTime(), static_cast<float>(last.seconds));
    EXPECT_EQ(director->getFrameStatisticsCount(), 2u);
    EXPECT_EQ(director->getFrameStatisticsTotal().allocations, 6);
    EXPECT_GE(director->getFrameStatisticsTotal().seconds, last.seconds);

    director->resetFrameStatistics();
    EXPECT_EQ(director->getFrameStatisticsCount(), 0u);
    EXPECT_EQ(director->getFrameStatisticsTotal().allocations, 0);
    EXPECT_EQ(director->getLastFrameAllocations(), 3u) << "the last frame stays";
    director->getScheduler()->unscheduleUpdate(this);
}

TEST_F(DirectorLoopTest, DrawsMadeInTheUpdateCountInTheirOwnFrame)
{
    director->runWithScene(TraceScene::create(&trace, "a"));
    frame();
    frame();
    // A copy, unlike a reference, keeps the figures of this frame while later frames overwrite the
    // Director's own.
    const Director::FrameStatistics before = director->getLastFrameStatistics();
    // A render texture drawn from the update draws at its end, before the scene is rendered.
    director->getScheduler()->schedulePerFrame([this](float) { director->getRenderer()->countDrawCall(6); }, this, 0,
                                               false);
    // Two frames are run so that counts left over from the first would show as two extra draws in
    // the second instead of one.
    frame();
    frame();
    EXPECT_EQ(director->getLastFrameStatistics().drawCalls, before.drawCalls + 1);
    EXPECT_EQ(director->getLastFrameStatistics().vertices, before.vertices + 6);
    director->getScheduler()->unscheduleUpdate(this);
    frame();
    EXPECT_EQ(director->getLastFrameStatistics().drawCalls, before.drawCalls) << "and in no later frame";
}

TEST_F(DirectorLoopTest, DefaultsFromTheConfiguration)
{
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60);
    EXPECT_FALSE(director->isDisplayStats());
    EXPECT_EQ(director->getProjection(), Director::Projection::_3D);
    EXPECT_EQ(director->getWinSize(), Size(960, 640));
    EXPECT_EQ(director->getVisibleSize(), Size(960, 640));
    // Only the size in pixels is multiplied by the factor; the window size, and with it the eye
    // distance of 640 / 1.1566, about 553.35, stays in points.
    director->setContentScaleFactor(2.0f);
    EXPECT_EQ(director->getWinSizeInPixels(), Size(1920, 1280));
    EXPECT_FLOAT_EQ(director->getZEye(), 640 / 1.1566f);
}

TEST_F(DirectorLoopTest, Projections)
{
    trace.clear();
    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(trace, (Trace{"director_projection_changed"}));
    Mat4 ortho;
    // One unit per point with the origin at the lower left, so the 960 x 640 view maps exactly
    // onto the clip square.
    Mat4::createOrthographicOffCenter(0, 960, 0, 640, -1024, 1024, &ortho);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION), ortho);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), Mat4::IDENTITY);

    director->setProjection(Director::Projection::_3D);
    const Mat4& projection = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    // The eye sits at height / 1.1566, a little closer than the 60-degree view would need, so the
    // window plane overfills the clip square by that ratio: centre to 0, corners to ±k.
    const float k = kEyeOverfill;
    // The corner (0, 0) lies 480 points left of the centre, while the view at that distance
    // reaches only about 479.2 to each side. The ratio gives k, about 1.0016.
    struct Case {
        Vec3 world;
        Vec2 clip;
    };
    for (const Case& c : {Case{Vec3(480, 320, 0), Vec2(0, 0)}, Case{Vec3(0, 0, 0), Vec2(-k, -k)},
                          Case{Vec3(960, 640, 0), Vec2(k, k)}}) {
        Vec4 clip = projection * Vec4(c.world.x, c.world.y, c.world.z, 1);
        EXPECT_NEAR(clip.x / clip.w, c.clip.x, 1e-5);
        EXPECT_NEAR(clip.y / clip.w, c.clip.y, 1e-5);
    }

    // A copy is needed because projection refers to the top of the stack, which the next line
    // overwrites. It serves to show that the two matrices differ, so that finding ortho afterwards
    // means something.
    const Mat4 custom = projection;
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, ortho);
    director->setProjection(Director::Projection::CUSTOM);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION), ortho) << "custom leaves the stacks";
    EXPECT_NE(custom, ortho);
}

TEST_F(DirectorLoopTest, ConversionsBetweenViewAndWorld)
{
    // In 3D the window plane is seen kEyeOverfill times larger than the view around its centre.
    const auto in3D = [](float x, float y) {
        // View coordinates run downwards and world coordinates upwards, hence the minus for y. The
        // lower right corner (960, 640) comes to about (959.21, 0.53), far enough from the plain
        // flip (960, 0) for the tolerance of 0.01 to notice.
        return Vec2(480 + (x - 480) / kEyeOverfill, 320 - (y - 320) / kEyeOverfill);
    };
    struct Case {
        Director::Projection projection;
        Vec2 ui;
        Vec2 gl;
    };
    const Case cases[] = {
        {Director::Projection::_2D, Vec2(0, 0), Vec2(0, 640)},
        {Director::Projection::_2D, Vec2(100, 40), Vec2(100, 600)},
        {Director::Projection::_3D, Vec2(480, 320), Vec2(480, 320)},
        {Director::Projection::_3D, Vec2(960, 640), in3D(960, 640)},
        {Director::Projection::_3D, Vec2(10, 630), in3D(10, 630)},
    };
    for (const auto& c : cases) {
        director->setProjection(c.projection);
        const Vec2 gl = director->convertToGL(c.ui);
        EXPECT_NEAR(gl.x, c.gl.x, 1e-2);
        EXPECT_NEAR(gl.y, c.gl.y, 1e-2);
        // Converts the expected point back, so each case also checks that the two functions undo
        // each other.
        const Vec2 ui = director->convertToUI(c.gl);
        EXPECT_NEAR(ui.x, c.ui.x, 1e-2);
        EXPECT_NEAR(ui.y, c.ui.y, 1e-2);
    }
}

TEST_F(DirectorLoopTest, MatrixStacks)
{
    const auto mv = MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW;
    const auto tex = MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE;
    Mat4 translate;
    Mat4::createTranslation(1, 2, 3, &translate);
    director->loadIdentityMatrix(tex);
    // Pushing duplicates the top, so the two translations change only the copy. They add up to (2,
    // 4, 6), and the pop brings the identity back.
    director->pushMatrix(tex);
    director->multiplyMatrix(tex, translate);
    director->multiplyMatrix(tex, translate);
    Mat4 twice;
    Mat4::createTranslation(2, 4, 6, &twice);
    EXPECT_EQ(director->getMatrix(tex), twice);
    director->popMatrix(tex);
    EXPECT_EQ(director->getMatrix(tex), Mat4::IDENTITY);

    director->loadMatrix(mv, translate);
    EXPECT_EQ(director->getMatrix(static_cast<MATRIX_STACK_TYPE>(7)), translate) << "unknown stacks read model-view";
    director->pushMatrix(static_cast<MATRIX_STACK_TYPE>(7)); // does nothing
    Mat4 clip;
    GLToClipTransform(&clip);
    // The transform is projection times model-view, in that order, so the translation is applied
    // to a point first. The null call after it only has to return quietly.
    EXPECT_EQ(clip, director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION) * translate);
    GLToClipTransform(nullptr);
    director->resetMatrixStack();
    EXPECT_EQ(director->getMatrix(mv), Mat4::IDENTITY);

    // The reset has left one matrix on the stack. Popping it would leave nothing to read, so it is
    // kept and the call is logged.
    test::LogCapture log;
    director->popMatrix(mv); // unbalanced: the only matrix stays
    EXPECT_EQ(director->getMatrix(mv), Mat4::IDENTITY);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Director: popMatrix without a matching pushMatrix\n"});
}

} // namespace
} // namespace mica
