/*
 * Drives the Director against a scene that the fixture already has running, and checks what shows
 * outside: which scene is current, which events go out, the order of updates and the GL calls
 * made. Scene changes are requested first and take effect on setNextScene, so tests call the two
 * in pairs. GL tests put a recorder in place before the calls they inspect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/Action.h"
#include "actions/ActionManager.h"
#include "core/event/EventCustom.h"
#include "core/event/EventDispatcher.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "renderer/GLStateCache.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "support/GLCallRecorder.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

// Never reports itself done, so it stays eligible for stepping for as long as its node runs it.
// The log is borrowed and must outlive the action.
class LoggingAction : public Action {
public:
    explicit LoggingAction(std::vector<std::string>* log) : m_log(log) {}
    void step(float) override { m_log->push_back("action"); }
    bool isDone() const override { return false; }

private:
    std::vector<std::string>* m_log;
};

class LoggingTarget : public Ref {
public:
    explicit LoggingTarget(std::vector<std::string>* log) : m_log(log) {}
    void update(float) { m_log->push_back("update"); }

private:
    std::vector<std::string>* m_log;
};

using DirectorTest = test::RunningSceneFixture;

TEST_F(DirectorTest, ActionsStepBeforeEveryOtherUpdate)
{
    std::vector<std::string> log;
    LoggingTarget early(&log);
    // Scheduled first and with priority -1000, yet the action is still expected ahead of it, so
    // the order comes from neither registration time nor this priority.
    director->getScheduler()->scheduleUpdate(&early, -1000, false);

    Node* node = Node::create();
    scene->addChild(node);
    auto* action = new LoggingAction(&log);
    node->runAction(action);
    // Gives up the reference from new; the update below relies on the one kept by the running
    // action.
    action->release();

    director->getScheduler()->update(0.016f);
    EXPECT_EQ(log, (std::vector<std::string>{"action", "update"}));
    // The target lives on the stack, so the scheduler must let go of it before the function
    // returns.
    director->getScheduler()->unscheduleUpdate(&early);
}

TEST_F(DirectorTest, NextSceneSwitchExitsTheOldAndEntersTheNew)
{
    Scene* next = Scene::create();
    director->pushScene(next);
    EXPECT_EQ(director->getRunningScene(), scene) << "the switch waits for setNextScene";
    director->setNextScene();
    EXPECT_EQ(director->getRunningScene(), next);
    EXPECT_FALSE(scene->isRunning());
    EXPECT_TRUE(next->isRunning());

    director->popScene();
    director->setNextScene();
    EXPECT_EQ(director->getRunningScene(), scene);
    EXPECT_TRUE(scene->isRunning());
}

TEST_F(DirectorTest, PoppingTheLastSceneEndsTheDirector)
{
    std::vector<std::string> events;
    dispatcher->addCustomEventListener(Director::EVENT_GAME_EXIT, [&](EventCustom* e) { events.push_back(e->getEventName()); });
    // With no scene left beneath, the pop announces the exit at once but only requests the purge;
    // the test never runs the purge itself.
    director->popScene();
    EXPECT_TRUE(director->isPurgeRequested());
    EXPECT_EQ(events, std::vector<std::string>{"director_before_end"});
}

TEST_F(DirectorTest, PurgeExitsTheSceneAndStartsAfresh)
{
    director->purgeDirector();
    EXPECT_FALSE(scene->isRunning());
    // Fetched again instead of reusing the fixture's pointer, which was obtained before the purge.
    Director* fresh = Director::getInstance();
    EXPECT_EQ(fresh->getRunningScene(), nullptr);
    EXPECT_FALSE(fresh->getEventDispatcher()->isEnabled()) << "dispatching starts with the GL view";
}

TEST_F(DirectorTest, BlendingGoesThroughTheStateCacheAndDepthTestToGL)
{
    using test::GLCall;
    test::GLCallRecorder recorder(test::GLCallRecorder::Mode::RecordOnly);
    // Forgets whatever blend state earlier code left cached, so the first enable is certain to
    // reach GL.
    GL::invalidateStateCache();
    director->setAlphaBlending(true);
    director->setAlphaBlending(true);
    director->setAlphaBlending(false);
    director->setDepthTest(true);
    director->setDepthTest(false);
    // The second setAlphaBlending(true) leaves no trace because the cache already holds that
    // state. Enabling depth testing also sets the clear depth and compare function, while
    // disabling it issues a single call.
    EXPECT_EQ(recorder.calls(), (std::vector<GLCall>{{"glEnable", {GL_BLEND}},
                                                     {"glBlendFunc", {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}},
                                                     {"glDisable", {GL_BLEND}},
                                                     {"glClearDepthf", {1}},
                                                     {"glEnable", {GL_DEPTH_TEST}},
                                                     {"glDepthFunc", {GL_LEQUAL}},
                                                     {"glDisable", {GL_DEPTH_TEST}}}));
}

TEST_F(DirectorTest, PurgeInvalidatesTheGLStateCache)
{
    test::GLCallRecorder recorder(test::GLCallRecorder::Mode::RecordOnly);
    GL::useProgram(9);
    director->purgeDirector();
    // Repeating the same program would normally be absorbed by the cache, giving a count of 1; the
    // second call shows that the purge emptied it.
    GL::useProgram(9);
    EXPECT_EQ(recorder.count("glUseProgram"), 2);
}

} // namespace
} // namespace mica
