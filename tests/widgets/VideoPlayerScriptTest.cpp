// The video player as scripts use it ("mcexp.VideoPlayer"): its functions with their results and
// exact error texts, a video played from Lua whose events reach the Lua listener in order, and the
// listener's handler going with the callback that holds it.
#include <gtest/gtest.h>

#include <string>

#include "scripting/gl/UIBindingsFixture.h"
#include "support/TempDir.h"
#include "widgets/VideoFiles.h"
#include "widgets/VideoPlayer.h"

namespace mica::test {
namespace {

using experimental::ui::VideoPlayer;

/// Ten frames (one second at 10 fps) of colour bars, known to scripts as "video".
class VideoPlayerScriptTest : public UIBindingsFixture {
protected:
    // Runs once for the suite, so the video is encoded a single time and shared by the tests.
    // s_dir is set before the assertion, so TearDownTestSuite has a directory to delete even when
    // the encoding fails.
    static void SetUpTestSuite()
    {
        s_dir = new TempDir("mica-video-script");
        s_video = (s_dir->path() / "bars.mp4").string();
        ASSERT_TRUE(writeColourBarsVideo(s_video, 10));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    // The base SetUp comes first because the two globals are put into the Lua state L that the
    // fixture provides. Scripts can then name the file as video without knowing the temporary
    // path.
    void SetUp() override
    {
        UIBindingsFixture::SetUp();
        lua_pushstring(L, s_video.c_str());
        lua_setglobal(L, "video");
        // Functions put in "alive" (weak keys, their names as values) stay there while referred to.
        run("alive = setmetatable({}, {__mode = 'k'})");
    }

    /// Plays the player held by global name for the seconds given, in steps of 0.05 s.
    void advance(const char* name, float seconds)
    {
        auto* player = global<VideoPlayer>(name);
        ASSERT_NE(player, nullptr);
        // Calls the player's update directly, without the scheduler. The 1e-4 slack absorbs
        // rounding in the summed t: for 0.3 s the steps start at 0, 0.05 and so on to 0.25, six in
        // all, and a sum just under 0.3 cannot add a seventh.
        for (float t = 0; t < seconds - 1e-4f; t += 0.05f)
            player->update(0.05f);
    }

    /// The names of the functions in "alive" that survive a full collection, sorted.
    std::string survivors()
    {
        // The collection runs before the walk, so entries whose function nothing else refers to
        // have already left the weak table. Sorting is needed because pairs gives no fixed order.
        return eval("collectgarbage() local names = {} for _, name in pairs(alive) do names[#names + 1] = name end "
                    "table.sort(names) return table.concat(names, ' ')");
    }

    static TempDir* s_dir;
    static std::string s_video;
};
TempDir* VideoPlayerScriptTest::s_dir = nullptr;
std::string VideoPlayerScriptTest::s_video;

TEST_F(VideoPlayerScriptTest, FunctionsAndErrors)
{
    // The rows share one player p and build on each other's state, so their order matters:
    // "stopped event" ends the playing that "playing event" began, and the listener set by the
    // recording row stays until the row that passes 7. A row gives the expected result after its
    // function, or the expected message as error or errorHas. The numbers passed to onPlayEvent
    // are the event values 0 playing, 1 paused, 2 stopped and 3 completed.
    expectCases(R"(
        local p = mcexp.VideoPlayer:create()
        cases = {
            {"create", function() return lbind.type(p) end, "mcexp.VideoPlayer"},
            {"a widget", function() return p.setTouchEnabled ~= nil and p.getChildrenCount ~= nil end, true},
            {"create with an argument", function() mcexp.VideoPlayer:create(1) end,
                error = "mcexp.VideoPlayer:create has wrong number of arguments: 1, was expecting 0\n "},
            {"the file is the URL", function() p:setFileName("clip.mp4") return p:getURL() end, "clip.mp4"},
            {"the URL is the file", function() p:setURL("http://127.0.0.1:9/none.mp4") return p:getFileName() end,
                "http://127.0.0.1:9/none.mp4"},
            {"play without a source", function()
                local q = mcexp.VideoPlayer:create() q:play() return q:isPlaying() end, false},
            {"playing event", function() p:onPlayEvent(0) return p:isPlaying() end, true},
            {"stopped event", function() p:onPlayEvent(2) return p:isPlaying() end, false},
            {"keep ratio", function() p:setKeepAspectRatioEnabled(true) return p:isKeepAspectRatioEnabled() end, true},
            {"full screen", function() p:setFullScreenEnabled(true) local f = p:isFullScreenEnabled()
                p:setFullScreenEnabled(false) return f end, true},
            {"seek to a word", function() p:seekTo("soon") end,
                error = "invalid arguments in function 'lua_mica_experimental_video_VideoPlayer_seekTo': argument #1 must be number, got string"},
            {"seek with two", function() p:seekTo(1, 2) end,
                error = "mcexp.VideoPlayer:seekTo has wrong number of arguments: 2, was expecting 1 \n"},
            {"play with one", function() p:play(1) end,
                error = "mcexp.VideoPlayer:play has wrong number of arguments: 1, was expecting 0 \n"},
            {"listener with two", function() p:addEventListener(print, 1) end,
                error = "mcexp.VideoPlayer:addEventListener has wrong number of arguments: 2, was expecting 1\n "},
            {"listener on a plain widget", function() p.addEventListener(mcui.Widget:create(), print) end,
                errorHas = "invalid 'self'"},
            {"listener gets the events a script reports", function()
                local got = {}
                p:addEventListener(function(sender, event) got[#got + 1] = lbind.type(sender) .. " " .. event end)
                p:onPlayEvent(1) p:onPlayEvent(3)
                return table.concat(got, ", ") end, "mcexp.VideoPlayer 1, mcexp.VideoPlayer 3"},
            {"a listener that is not a function calls nothing", function() p:addEventListener(7) p:onPlayEvent(1) end},
            {"the player plays on after the refusal", function() p:onPlayEvent(0) return p:isPlaying() end, true},
        }
    )");
}

// The whole second of bars: play, pause, resume, then the end.
TEST_F(VideoPlayerScriptTest, PlaybackEventsReachTheListenerInOrder)
{
    // The listener is added before the file is set and played, so the first event is already
    // recorded.
    run(R"(
        player = mcexp.VideoPlayer:create()
        player:setContentSize({width = 64, height = 32})
        scene:addChild(player)
        player:addEventListener(recorder())
        player:setFileName(video)
        player:play()
    )");
    // The clock reaches 0.3 s here, stands still through the 0.2 s spent paused, and then has 0.7
    // s of video left, which the last 1.0 s more than covers. That is why the list ends with 3,
    // completed.
    advance("player", 0.3f);
    run("player:pause()");
    advance("player", 0.2f);
    run("player:resume()");
    advance("player", 1.0f);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"mcexp.VideoPlayer 0", "mcexp.VideoPlayer 1",
                                                     "mcexp.VideoPlayer 0", "mcexp.VideoPlayer 3"}));
    EXPECT_EQ(eval("return player:isPlaying()"), "false");
    // No update runs between the two calls, so both events come from play and stop themselves. The
    // list holds just these two because the earlier takeCalls emptied it.
    run("player:play() player:stop()");
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"mcexp.VideoPlayer 0", "mcexp.VideoPlayer 2"}));
}

TEST_F(VideoPlayerScriptTest, ListenerHandlerGoesWithItsCallback)
{
    // The local goes out of scope when this chunk ends and the key in alive is weak, so from then
    // on the listener is what keeps the function from being collected.
    run(R"(
        player = mcexp.VideoPlayer:create()
        scene:addChild(player)
        local first = function() calls[#calls + 1] = "first" end
        alive[first] = "first"
        player:addEventListener(first)
    )");
    EXPECT_EQ(survivors(), "first");
    run(R"(
        local second = function() calls[#calls + 1] = "second" end
        alive[second] = "second"
        player:addEventListener(second)
    )");
    EXPECT_EQ(survivors(), "second") << "the replaced listener's function is let go";
    // Shows that the second listener took the place of the first instead of joining it: one event
    // gives one call.
    run("player:onPlayEvent(0)");
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"second"}));

    // A listener that replaces itself while it runs finishes its call.
    run(R"(
        player:addEventListener(function()
            player:addEventListener(function() calls[#calls + 1] = "next" end)
            calls[#calls + 1] = "replaced"
        end)
        player:onPlayEvent(1) player:onPlayEvent(2)
    )");
    // Event 1 runs the outer function, which installs its successor and still gets to record
    // "replaced" afterwards. Event 2 then reaches the successor, which records "next".
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"replaced", "next"}));

    // The scene and the global are the two references this test made to the player, and both are
    // dropped here. The function last can then survive only if something still holds the listener.
    run(R"(
        local last = function() end
        alive[last] = "last"
        player:addEventListener(last)
        player:removeFromParent()
        player = nil
    )");
    // A frame runs before the check, so that references held just until the end of a frame do not
    // count as survivors.
    frame();
    EXPECT_EQ(survivors(), "") << "the player's listener goes with the player";
}

} // namespace
} // namespace mica::test
