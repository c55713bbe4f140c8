#include <gtest/gtest.h>

#include <string>

#include "ScriptedGameTest.h"
#include "core/frame/Director.h"

namespace mica {
namespace {

/// The game shell driving the sweep of tests/app/readback/readback.lua.
class ScriptReadbackTest : public test::ScriptedGameTest {};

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
        frames(1);
        const std::string set = eval("readback.set(" + index + ")");
        ASSERT_EQ(set.find("error: "), std::string::npos) << name << ": " << set;
        if (set.empty())
            ++made;
        frames(1);
        const std::string report = eval("readback.after(" + index + ")");
        ASSERT_EQ(report.find("error: "), std::string::npos) << name << ": " << report;
        if (!report.empty())
            stale += report + "\n";
        if (!Director::getInstance()->getRunningScene()) {
            eval("mc.Director:getInstance():runWithScene(mc.Scene:create())");
            frames(1);
        }
    }
    EXPECT_GT(made, count / 2);
    EXPECT_TRUE(stale.empty()) << "getters that read otherwise after the next frame:\n" << stale;
    std::printf("readback sweep: %d setters of %d cases called\n", made, count);
}

// A skeleton, an armature, a 3D model and an editor layout, each playing: every getter reads the
// same straight after the node is made, and after each setter, as after the next frame with a
// zero step. What is posed lazily is posed before it is read.
TEST_F(ScriptReadbackTest, AnimatedNodesReadBeforeTheirFirstFrameWhatThatFrameShows)
{
    const std::string res = std::string(MICA_TESTS_SOURCE_DIR) + "/../res/";
    ASSERT_EQ(eval("(function() readback = dofile('" + std::string(MICA_TESTS_SOURCE_DIR) +
                   "/app/readback/readback.lua') return '' end)()"),
              "");
    ASSERT_EQ(eval("(function() readback.setup(dofile('" + std::string(MICA_TORTURE_LIST) + "'), { font = '" + res +
                   "fonts/DejaVuSans-Bold.ttf', image = '" + res + "tour/crane.png' }) return '' end)()"),
              "");
    eval("mc.FileUtils:getInstance():addSearchPath('" + res + "')");
    const int count = std::stoi(eval("readback.animatedPlan({ skeleton = 'tour/hopper.json', atlas = "
                                     "'tour/hopper.atlas', armature = 'tour/walker.ExportJson', armatureImage = "
                                     "'tour/walker.png', armaturePlist = 'tour/walker.plist', model = "
                                     "'tour/crane.c3t', layout = 'tour/screen.csb' })"));
    ASSERT_GT(count, 4);
    // Every frame of the sweep has a zero step: nothing moves on but what was not yet brought up to date.
    eval("mc.Director:getInstance():getScheduler():setTimeScale(0)");

    std::string stale;
    int made = 0;
    for (int i = 1; i <= count; ++i) {
        const std::string index = std::to_string(i);
        const std::string name = eval("readback.animatedName(" + index + ")");
        const std::string set = eval("readback.animatedMake(" + index + ")");
        ASSERT_EQ(set.find("error: "), std::string::npos) << name << ": " << set;
        if (set.empty())
            ++made;
        frames(1);
        const std::string report = eval("readback.animatedAfter(" + index + ")");
        ASSERT_EQ(report.find("error: "), std::string::npos) << name << ": " << report;
        if (!report.empty())
            stale += report + "\n";
        if (!Director::getInstance()->getRunningScene()) {
            eval("mc.Director:getInstance():runWithScene(mc.Scene:create())");
            frames(1);
        }
    }
    eval("mc.Director:getInstance():getScheduler():setTimeScale(1)");
    EXPECT_GT(made, count / 2);
    EXPECT_TRUE(stale.empty()) << "getters that read otherwise after a zero-step frame:\n" << stale;
}

} // namespace
} // namespace mica
