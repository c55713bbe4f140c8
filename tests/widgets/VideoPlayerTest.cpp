/*
 * Runs the video player against real files and test servers, checking the frame time it shows, the
 * events it sends and the pixels it draws. The bars video is encoded once for the suite, and
 * players made by the fixture's helper report into one shared event list, which tests clear before
 * a new part. Playback moves as update is called: a local file answers each step at once, while a
 * streamed one is filled by a worker, so those tests wait out the buffering. Tests with slow or
 * silent servers set their own timeouts and bound their loops by real time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VideoFiles.h"
#include "VideoServer.h"
#include "actions/ActionManager.h"
#include "actions/MoveBy.h"
#include "core/base/Clock.h"
#include "core/base/PoolManager.h"
#include "core/base/Settings.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerTouch.h"
#include "core/frame/Scheduler.h"
#include "renderer/GLFunctions.h"
#include "renderer/gl/SpriteGLFixture.h"
#include "scene/Component.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "support/SilentServer.h"
#include "support/SizedView.h"
#include "support/TempDir.h"
#include "widgets/VideoPlayer.h"

namespace mica {
namespace {

using experimental::ui::VideoPlayer;
using Event = VideoPlayer::EventType;
using Events = std::vector<Event>;

/// Ten frames (one second) of colour bars written at run time, and players drawn into the 64 x 64 frame.
class VideoPlayerTest : public test::SpriteGLFixture {
protected:
    // The directory is created before the assertion, so TearDownTestSuite can delete it whether or
    // not the encoding worked. Tests that need other files write them into the same directory.
    static void SetUpTestSuite()
    {
        s_dir = new test::TempDir("mica-video");
        s_video = (s_dir->path() / "bars.mp4").string();
        ASSERT_TRUE(test::writeColourBarsVideo(s_video, 10));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    // With the anchor at zero, x and y are the player's lower left corner. The listener captures
    // the fixture and appends to its events, so two players made here write into the same list.
    // The caller gets no reference of its own: a test that takes the player out of the scene or
    // clears the pool must retain it first.
    VideoPlayer* player(float x, float y, float width, float height)
    {
        VideoPlayer* p = VideoPlayer::create();
        p->ignoreContentAdaptWithSize(false);
        p->setContentSize(Size(width, height));
        p->setAnchorPoint(Vec2::ZERO);
        p->setPosition(Vec2(x, y));
        p->addEventListener([this](Ref*, Event e) { events.push_back(e); });
        return p;
    }
    static void advance(VideoPlayer* p, float seconds)
    {
        // The slack keeps rounding in the summed t from adding a step: 0.25 s gives exactly five
        // updates. Meant for local files, whose frames are there as soon as they are due.
        for (float t = 0; t < seconds - 1e-4f; t += 0.05f)
            p->update(0.05f);
    }
    // This is the start time of the frame on view, not the clock. With frames 0.1 s apart, a clock
    // at 0.25 s gives 0.2.
    static double shown(VideoPlayer* p) { return p->getVideoView()->getShownFrameTime(); }
    /// Updates without moving the clock until the frame due has come from the network.
    static void settle(VideoPlayer* p)
    {
        // An update of zero seconds lets the view take in what the worker has delivered. The wait
        // ends after 10000 rounds of 2 ms, at least 20 s, without reporting anything, so a frame
        // that never comes shows up in the caller's next check.
        for (int i = 0; i < 10000 && p->getVideoView()->isBuffering(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            p->update(0.0f);
        }
    }
    /// advance() for a streamed source: each step once the frames it needs have come.
    static void advanceStreamed(VideoPlayer* p, float seconds)
    {
        // The settle before the step makes sure its 0.05 s is not spent on buffering, and the one
        // after it makes shown() report the frame due at the new time.
        for (float t = 0; t < seconds - 1e-4f; t += 0.05f) {
            settle(p);
            p->update(0.05f);
            settle(p);
        }
    }

    static test::TempDir* s_dir;
    static std::string s_video;
    Events events;
};
test::TempDir* VideoPlayerTest::s_dir = nullptr;
std::string VideoPlayerTest::s_video;

using test::FileServer;
using test::SilentServer;

std::string silentURL(const SilentServer& server)
{
    return "http://127.0.0.1:" + std::to_string(server.port()) + "/x.mp4";
}

/// Sets a setting for one scope.
struct ScopedSetting {
    // The key is kept as a pointer, so the string must outlive the scope; the callers pass
    // constants. Leaving the scope unsets the key and does not bring back a value it had before.
    ScopedSetting(const char* key, const char* value) : key(key) { Settings::getInstance()->set(key, value); }
    ~ScopedSetting() { Settings::getInstance()->unset(key); }
    const char* key;
};

// Both players take the same 64 pixel wide picture. The first stretches it over its box, while the
// second is 48 wide and scales both axes by 48 / 64 = 0.75, which leaves black strips above and
// below.
TEST_F(VideoPlayerTest, FrameDueAtTheClockIsDrawnStretchedOrLetterboxed)
{
    Node* root = Node::create();
    VideoPlayer* fill = player(0, 32, 64, 32);
    VideoPlayer* keep = player(8, 0, 48, 32);
    keep->setKeepAspectRatioEnabled(true); // before the source: the player made later keeps it
    root->addChild(fill);
    root->addChild(keep);
    for (VideoPlayer* p : {fill, keep}) {
        p->setFileName(s_video);
        p->play();
        advance(p, 0.25f);
        EXPECT_NEAR(shown(p), 0.2, 1e-6) << "frame 2 is due from 0.2 s to 0.3 s";
    }
    EXPECT_FLOAT_EQ(keep->getVideoView()->getSprite()->getScaleX(), 0.75f);
    EXPECT_FLOAT_EQ(keep->getVideoView()->getSprite()->getScaleY(), 0.75f);
    drawFrame(root);
    // The point lies in the upper player, which covers y from 32 to 63, and close enough to its
    // left edge to be in the first bar. The tolerance of 12 allows for the codec's loss.
    const test::Rgba first = pixel(3, 48);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(first[k], test::kBarColours[2][k], 12) << "frame 2 starts with the third colour";
    EXPECT_EQ(pixel(32, 2), (test::Rgba{0, 0, 0, 255})) << "letterbox below the kept-ratio picture";
    EXPECT_TRUE(test::matchesGolden("widgets/goldens/video_frames.png", kFrame, kFrame, frame(), {8, 0.01}));
}

// Walks one player through its states and compares the whole event list, so an event too many
// fails as surely as a missing one.
TEST_F(VideoPlayerTest, PlaybackEvents)
{
    VideoPlayer* p = player(0, 0, 64, 32);
    p->retain();
    p->play();
    p->resume();
    EXPECT_TRUE(events.empty()) << "nothing happens without a source";

    p->setFileName(s_video);
    EXPECT_NEAR(shown(p), 0.0, 1e-6) << "the first frame waits";
    p->play();
    EXPECT_TRUE(p->isPlaying());
    // Resuming a video that already plays must send nothing: the list below has a single PLAYING
    // before PAUSED.
    p->resume();
    advance(p, 0.3f);
    p->pause();
    EXPECT_FALSE(p->isPlaying());
    const double held = shown(p);
    advance(p, 0.5f);
    EXPECT_EQ(shown(p), held) << "pause holds the frame";
    p->resume();
    advance(p, 0.2f);
    EXPECT_NEAR(shown(p), 0.5, 1e-6);
    p->stop();
    // Two seconds are twice the video's length, so a clock still running after stop would send
    // COMPLETED. The second stop checks that stopping twice gives one STOPPED.
    advance(p, 2.0f);
    p->stop();
    EXPECT_EQ(events, (Events{Event::PLAYING, Event::PAUSED, Event::PLAYING, Event::STOPPED}))
        << "stop sends STOPPED and no COMPLETED";

    events.clear();
    p->play();
    EXPECT_NEAR(shown(p), 0.0, 1e-6) << "a stopped video starts again from the beginning";
    // 19 steps bring the clock to 0.95 s, inside the last frame, so PLAYING is still the sole
    // event. The two steps that follow take it to 1.05 s, past the end at 1.0 s.
    advance(p, 0.95f);
    EXPECT_TRUE(events.size() == 1u);
    advance(p, 0.1f);
    EXPECT_EQ(events, (Events{Event::PLAYING, Event::COMPLETED})) << "the end sends COMPLETED";
    EXPECT_NEAR(shown(p), 0.9, 1e-6) << "the last frame stays";
    EXPECT_FALSE(p->isPlaying());

    // Seeking works after the end as well: 0.55 s falls in the frame that starts at 0.5 s.
    p->seekTo(0.55f);
    EXPECT_NEAR(shown(p), 0.5, 1e-6);
    p->release();
}

// "Tap the video to resume": the widget's own listeners, timers and actions run on while the
// video is paused.
TEST_F(VideoPlayerTest, PauseAndResumeLeaveTheNodesOwnWorkRunning)
{
    VideoPlayer* p = player(0, 0, 64, 32);
    p->retain();
    auto* tap = EventListenerTouchOneByOne::create();
    tap->onTouchBegan = [](Touch*, mica::Event*) { return true; };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(tap, p);
    // The player is in no scene here, so the test calls onEnter and onExit itself, in pairs, to
    // start and stop the node's own work.
    p->onEnter();
    EXPECT_FALSE(tap->isPaused()) << "entering the scene starts the node's own work, as for any node";
    p->setFileName(s_video);
    p->play();
    // The node's per-frame update reaches its components.
    struct Ticks : Component {
        int count{0};
        void update(float) override { ++count; }
    };
    auto* ticks = new Ticks();
    ASSERT_TRUE(p->addComponent(ticks));
    // Drops the reference from new. The player holds the component from here on, which keeps ticks
    // valid for the count read below.
    ticks->release();
    p->runAction(MoveBy::create(1.0f, Vec2(10, 0)));
    ActionManager* actions = director->getActionManager();
    actions->update(0.0f); // an action's first step takes no time

    p->pause();
    EXPECT_FALSE(p->isPlaying());
    // Half of a one second move by 10 gives x = 5, although the video was paused before this step.
    // The other half, after the resume, gives 10.
    actions->update(0.5f);
    EXPECT_FLOAT_EQ(p->getPositionX(), 5) << "a slide-in started before the pause goes on";
    director->getScheduler()->update(0.1f);
    EXPECT_EQ(ticks->count, 1) << "the node's scheduled work runs";
    EXPECT_FALSE(tap->isPaused()) << "a tap can still resume the video";
    p->resume();
    EXPECT_TRUE(p->isPlaying());
    actions->update(0.5f);
    EXPECT_FLOAT_EQ(p->getPositionX(), 10);
    // Stopping first means that the exit finds no video playing, and clearing the events lets the
    // next part start from an empty list.
    p->stop();
    p->onExit();
    EXPECT_TRUE(tap->isPaused()) << "leaving the scene stops it";
    p->onEnter();
    events.clear();

    // The source is set afresh for the second half, where the video is playing when the node
    // leaves. Only then is there something for the exit to pause and the next enter to play again.
    p->setFileName(s_video);
    p->play();
    p->onExit();
    EXPECT_EQ(events, (Events{Event::PLAYING, Event::PAUSED})) << "leaving the scene pauses the video";
    p->onEnter();
    EXPECT_TRUE(p->isPlaying()) << "entering plays it again";
    p->onExit();
    p->release();
}

/// A WAV file of `seconds` of a 440 Hz tone, 8 kHz mono: a source with sound and no picture.
std::string waveFile(double seconds)
{
    const uint32_t rate = 8000;
    const uint32_t samples = static_cast<uint32_t>(seconds * rate);
    std::string out;
    // Writes the low byte first, as WAV wants it: put(16, 4) gives the bytes 10 00 00 00 in hex.
    // With fewer bytes than four, the high part of the value is dropped.
    const auto put = [&out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    out += "RIFF";
    // The size counts what follows this field: 36 bytes of headers and two bytes for each sample.
    // Half a second is 4000 samples, so 8000 bytes of data and 8036 here.
    put(36 + samples * 2, 4);
    out += "WAVEfmt ";
    // The length of the format block that follows, six fields from the PCM tag to the bits per
    // sample.
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // mono
    put(rate, 4);
    // Bytes per second, then bytes per sample frame, then bits per sample. With one channel of 16
    // bits these are 16000, 2 and 16, and they must agree with each other.
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    out += "data";
    put(samples * 2, 4);
    // The sine goes through int16_t first because converting a negative double straight to an
    // unsigned type is undefined. The peak of 8000 fits well within 16 bits.
    for (uint32_t i = 0; i < samples; ++i)
        put(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate))), 2);
    return out;
}

// Each bad source is given to a fresh player that fills the whole frame, so a black centre pixel
// means that nothing at all was drawn.
TEST_F(VideoPlayerTest, SourcesThatDoNotOpenReportAnErrorAndDrawNothing)
{
    // The good video is read whole so that damaged copies can be cut from it: one half of it, and
    // its first 40 bytes.
    std::ifstream in(s_video, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 100u);
    struct Case {
        const char* name;
        std::string bytes;
        const char* logged; // the one line saying why, when there is one to say
    } cases[] = {
        {"truncated.mp4", whole.substr(0, whole.size() / 2), nullptr},
        {"header_only.mp4", whole.substr(0, 40), nullptr},
        {"empty.mp4", "", nullptr},
        {"text.mp4", "this is not a video at all\n", nullptr},
        {"sound_only.wav", waveFile(0.5), "VideoDecoder: the source has no picture, only sound\n"},
    };
    for (const Case& c : cases) {
        const std::string path = (s_dir->path() / c.name).string();
        std::ofstream(path, std::ios::binary) << c.bytes;
        events.clear();
        test::LogCapture log;
        Node* root = Node::create();
        VideoPlayer* p = player(0, 0, 64, 64);
        root->addChild(p);
        p->setFileName(path);
        p->play();
        advance(p, 0.5f);
        // The error comes from setting the source. Neither play nor the half second of updates
        // after it may repeat it.
        EXPECT_EQ(events, (Events{Event::ERROR})) << c.name << ": one ERROR, play adds none";
        if (c.logged != nullptr)
            EXPECT_EQ(log.lines(), std::vector<std::string>{c.logged}) << c.name;
        drawFrame(root);
        EXPECT_EQ(pixel(32, 32), (test::Rgba{0, 0, 0, 255})) << c.name;
    }
    // One player is given two bad sources in a row, and each reports its own ERROR. The second URL
    // names a local file by scheme, which is refused whether or not the file exists.
    events.clear();
    VideoPlayer* missing = player(0, 0, 8, 8);
    missing->setFileName((s_dir->path() / "missing.mp4").string());
    missing->setURL("file:///etc/hostname");
    EXPECT_EQ(events, (Events{Event::ERROR, Event::ERROR})) << "a URL is read only over HTTP(S)";
}

TEST_F(VideoPlayerTest, LeavingTheSceneAndComingBackPlaysOnToTheEnd)
{
    // Each case supplies a way out of the running scene and the matching way back. The lambdas
    // capture nothing, so they convert to plain function pointers and get what they need as
    // arguments.
    struct Case {
        const char* name;
        void (*leave)(Director*, VideoPlayer*, Scene*);
        void (*back)(Director*, VideoPlayer*, Scene*);
    } cases[] = {
        {"a pause menu pushed and popped",
         [](Director* d, VideoPlayer*, Scene*) { d->pushScene(Scene::create()); d->setNextScene(); },
         [](Director* d, VideoPlayer*, Scene*) { d->popScene(); d->setNextScene(); }},
        {"taken out and added again", [](Director*, VideoPlayer* p, Scene*) { p->removeFromParentAndCleanup(false); },
         [](Director*, VideoPlayer* p, Scene* s) { s->addChild(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        VideoPlayer* p = player(0, 0, 64, 32);
        // Removing the player drops the scene's reference, so this one keeps it alive until it is
        // added again.
        p->retain();
        scene->addChild(p);
        p->setFileName(s_video);
        p->play();
        // The frames as the engine runs them: the scheduler calls the player's update.
        const auto frames = [this](int n) {
            for (int i = 0; i < n; ++i)
                director->getScheduler()->update(0.05f);
        };
        // Five steps put the clock at 0.25 s, in frame 2. The ten steps spent away would carry a
        // running clock to 0.75 s, so a shown time still at 0.2 proves the pause.
        frames(5);
        EXPECT_NEAR(shown(p), 0.2, 1e-6);
        c.leave(director, p, scene);
        frames(10);
        EXPECT_NEAR(shown(p), 0.2, 1e-6) << "held while away";
        c.back(director, p, scene);
        EXPECT_TRUE(p->isPlaying());
        // Four more steps from 0.25 s reach 0.45 s, which shows frame 4. The twenty after them
        // pass the end at 1.0 s and bring COMPLETED.
        frames(4);
        EXPECT_NEAR(shown(p), 0.4, 1e-6) << "moving again";
        frames(20);
        EXPECT_EQ(events, (Events{Event::PLAYING, Event::PAUSED, Event::PLAYING, Event::COMPLETED}));
        p->removeFromParent();
        p->release();
    }
}

// The view's rectangle is worked out during visit, hence a visit with a dirty transform after each
// change. Its y runs down from the top of the window, while nodes count up from the bottom: 320 -
// 20 - 50 = 250 for the second position.
TEST_F(VideoPlayerTest, FrameCoversTheWindowInViewPoints)
{
    auto* view = new test::SizedView(480, 320);
    director->setOpenGLView(view);
    view->release();
    VideoPlayer* p = player(0, 0, 480, 320);
    p->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    const auto* v = p->getVideoView();
    EXPECT_EQ((std::vector<int>{v->left(), v->top(), v->width(), v->height()}), (std::vector<int>{0, 0, 480, 320}));
    p->setPosition(Vec2(10, 20));
    p->setContentSize(Size(100, 50));
    p->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    EXPECT_EQ((std::vector<int>{v->left(), v->top(), v->width(), v->height()}), (std::vector<int>{10, 250, 100, 50}))
        << "top left, y down";
}

// Each case brings about one event, and the callback answers it by releasing the last reference.
// The player is then destroyed while its own method is still on the stack, and that method must
// not touch its members afterwards.
TEST_F(VideoPlayerTest, TheEventCallbackMayLetThePlayerGo)
{
    struct Case {
        const char* name;
        Event on;
        void (*act)(VideoPlayer*, const std::string&);
    };
    const Case cases[] = {
        {"playing", Event::PLAYING, [](VideoPlayer* p, const std::string& v) { p->setFileName(v); p->play(); }},
        {"paused", Event::PAUSED, [](VideoPlayer* p, const std::string& v) { p->setFileName(v); p->play(); p->pause(); }},
        {"stopped", Event::STOPPED, [](VideoPlayer* p, const std::string& v) { p->setFileName(v); p->play(); p->stop(); }},
        {"error", Event::ERROR, [](VideoPlayer* p, const std::string&) { p->setFileName("no such video.mp4"); }},
        {"completed", Event::COMPLETED, [](VideoPlayer* p, const std::string& v) { p->setFileName(v); p->play(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoPlayer* p = VideoPlayer::create();
        ASSERT_NE(p, nullptr);
        // The retain followed by clearing the pool leaves exactly one reference, the test's.
        // Without the clearing, the release in the callback would not destroy anything.
        p->retain();
        PoolManager::getInstance()->getCurrentPool()->clear();
        bool gone = false;
        p->addEventListener([&gone, &c](Ref* sender, Event e) {
            // The flag lets the release happen once, even if the same event came again. It is a
            // local of the test, so it can be read after the player is gone.
            if (e == c.on && !gone) {
                gone = true;
                sender->release();
            }
        });
        // From here p may already be destroyed, so the loop checks gone before each update. The
        // completed case is the one that needs the loop, and 100 steps of 0.05 s are five times
        // the video's length.
        c.act(p, s_video);
        // Played on until the callback lets the player go.
        for (int i = 0; i < 100 && !gone; ++i)
            p->update(0.05f);
        EXPECT_TRUE(gone);
    }
}

TEST_F(VideoPlayerTest, UrlThatNeverAnswersReportsAnErrorAfterTheTimeoutWhileFramesGoOn)
{
    SilentServer server;
    ASSERT_TRUE(server.listening());
    // The open timeout is 300 ms, short enough to wait for in real time.
    const ScopedSetting timeout(experimental::ui::VideoView::kOpenTimeoutSetting, "300");
    Node* root = Node::create();
    VideoPlayer* p = player(0, 0, 64, 64);
    root->addChild(p);
    const auto start = std::chrono::steady_clock::now();
    p->setURL(silentURL(server));
    p->play();
    EXPECT_TRUE(events.empty()) << "the open goes on without the caller";
    EXPECT_TRUE(p->getVideoView()->isOpening());
    // Bounded well past the timeout; each frame returns while the server keeps silent.
    int frames = 0;
    while (events.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        p->update(0.05f);
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The lower bound shows that the error came from the timeout and not from a connection refused
    // at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_GE(frames, 3) << "frames ran while the open was pending";
    EXPECT_EQ(events, (Events{Event::ERROR}));
    EXPECT_TRUE(server.accepted(0)) << "the player did reach the server";
    EXPECT_FALSE(p->getVideoView()->isOpening());
    EXPECT_TRUE(p->getVideoView()->hasFailed());
    EXPECT_FALSE(p->getVideoView()->hasPlayer());
    drawFrame(root);
    EXPECT_EQ(pixel(32, 32), (test::Rgba{0, 0, 0, 255}));
}

TEST_F(VideoPlayerTest, UrlOpensOnAWorkerAndPlaysOnceItIsReady)
{
    std::ifstream in(s_video, std::ios::binary);
    FileServer server(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    ASSERT_TRUE(server.listening());
    VideoPlayer* p = player(0, 0, 64, 64);
    p->setURL(server.url());
    p->play(); // before the open ends: playback starts with it
    const auto start = std::chrono::steady_clock::now();
    // The updates made while the open is pending must not count as playing time: the frame shown
    // once it is ready is still the first one.
    while (p->getVideoView()->isOpening() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        p->update(0.05f);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(p->getVideoView()->hasPlayer());
    EXPECT_EQ(events, (Events{Event::PLAYING}));
    settle(p);
    EXPECT_NEAR(shown(p), 0.0, 1e-6) << "the clock waits for the first frame";
    advanceStreamed(p, 0.25f);
    EXPECT_NEAR(shown(p), 0.2, 1e-6);
    // The new frame has to come from the worker, so shown() is read after settling. From there 0.6
    // s more leads past the end at 1.0 s, which completes the video.
    p->seekTo(0.55f);
    settle(p);
    EXPECT_NEAR(shown(p), 0.5, 1e-6) << "the worker seeks";
    advanceStreamed(p, 0.6f);
    EXPECT_EQ(events, (Events{Event::PLAYING, Event::COMPLETED}));
}

/// Ten seconds of bars with the index first, served up to 60 % of the file and then silent (or
/// then `trickle` bytes at a time).
/// Time moves only when a test moves it, for as long as this lives.
struct ManualClock {
    // The switch is global to the process, so one object at a time may hold it. Copies are ruled
    // out because the first one destroyed would turn the manual clock off under the others.
    ManualClock() { Clock::setManual(true); }
    ~ManualClock() { Clock::setManual(false); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
};

class StalledStream {
public:
    explicit StalledStream(const test::TempDir& dir, size_t trickle = 0)
    {
        test::ColourBars bars;
        bars.frames = 100;
        // With the index at the front, the player can open and start the video from the first
        // bytes. Otherwise it would need the end of the file, which the server does not send in
        // time.
        bars.indexFirst = true;
        const std::string path = (dir.path() / "stalled.mp4").string();
        // A failed write leaves server null, which ready() reports, so tests must assert ready()
        // before they use the stream.
        if (!test::writeColourBars(path, bars))
            return;
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Taken while bytes still holds the file, since the next line moves it into the server.
        const size_t stallAt = bytes.size() * 6 / 10;
        server = std::make_unique<FileServer>(std::move(bytes), stallAt, trickle);
    }
    bool ready() const { return server && server->listening(); }

    std::unique_ptr<FileServer> server;
};

TEST_F(VideoPlayerTest, StreamThatStallsMidPlaybackEndsWithAnErrorWhileFramesGoOn)
{
    StalledStream stream(*s_dir);
    ASSERT_TRUE(stream.ready());
    const ScopedSetting timeout(experimental::ui::VideoDecoder::kReadTimeoutSetting, "1500");
    // The read timeout runs on the engine's clock, moved here 5 ms a pass: the silence lasts 300
    // passes however slow the machine is, while the picture moves 50 ms a pass.
    const ManualClock clock;
    test::LogCapture log;
    VideoPlayer* p = player(0, 0, 64, 64);
    p->retain();
    p->setURL(stream.server->url());
    p->play();
    // Starts below any frame time. Buffering is counted once reached is above zero, which leaves
    // out the wait for the first frames.
    double reached = -1;
    int bufferingUpdates = 0;
    const auto start = std::chrono::steady_clock::now();
    // Ends with the ERROR event; the 60 s of real time only stop the test from hanging if that
    // never comes.
    while (std::find(events.begin(), events.end(), Event::ERROR) == events.end() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        p->update(0.05f);
        reached = std::max(reached, shown(p));
        if (p->getVideoView()->isBuffering() && reached > 0)
            ++bufferingUpdates;
        Clock::advance(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(events, (Events{Event::PLAYING, Event::ERROR}));
    // The server stops at 60 % of a ten second video, so playback gets some way past 3 s but not
    // as far as 6 s. The wide range allows for bytes not being spread evenly over the frames.
    EXPECT_GT(reached, 3.0) << "it played up to the stall";
    EXPECT_LT(reached, 6.0);
    EXPECT_GE(bufferingUpdates, 3) << "frames ran while the stream was silent";
    EXPECT_TRUE(log.contains("sent nothing for 1500 ms, playback ends (setting \"video.read_timeout_ms\")"));
    EXPECT_TRUE(p->getVideoView()->hasFailed());
    EXPECT_FALSE(p->getVideoView()->hasPlayer());
    p->release();
    // Asks the server whether the connection it held was closed by the other side, so a reader
    // left behind after the error would be noticed.
    EXPECT_TRUE(stream.server->heldHungUp(20000)) << "the connection is given up";
}

TEST_F(VideoPlayerTest, StreamThatSlowsDownIsNotCutOffWhileBytesCome)
{
    // A few bytes every 50 ms: a frame takes longer than the timeout to come, each byte less.
    StalledStream stream(*s_dir, 8);
    ASSERT_TRUE(stream.ready());
    const ScopedSetting timeout(experimental::ui::VideoDecoder::kReadTimeoutSetting, "400");
    VideoPlayer* p = player(0, 0, 64, 64);
    p->retain();
    p->setURL(stream.server->url());
    p->play();
    double slowFrom = -1;
    const auto start = std::chrono::steady_clock::now();
    // The loop ends in one of three ways: a second event, which would be the unwanted ERROR or an
    // early end; enough slow frames shown; or 60 s gone by. The checks after it accept the second
    // alone.
    while (events.size() < 2 && (slowFrom < 0 || shown(p) < slowFrom + 0.25) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        p->update(0.05f);
        // Set once, at the first buffering beyond 3 s, so the wait at the start is not taken for
        // the slow part. Frames are 0.1 s apart, so showing 0.25 s more takes at least three of
        // them: from 5.8 to 6.1, for example.
        if (slowFrom < 0 && p->getVideoView()->isBuffering() && shown(p) > 3.0)
            slowFrom = shown(p);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(events, (Events{Event::PLAYING}));
    EXPECT_GT(slowFrom, 3.0);
    EXPECT_GE(shown(p), slowFrom + 0.25) << "frames that came slowly were shown";
    p->release();
}

TEST_F(VideoPlayerTest, DestroyingAPlayerWhoseStreamStallsEndsItsReadingAtOnce)
{
    StalledStream stream(*s_dir);
    ASSERT_TRUE(stream.ready());
    // Far longer than the test may take: the end comes from the destruction, not the timeout.
    const ScopedSetting timeout(experimental::ui::VideoDecoder::kReadTimeoutSetting, "600000");
    VideoPlayer* p = player(0, 0, 64, 64);
    p->retain();
    // Leaves the test's reference as the only one, so the release below really destroys the
    // player.
    PoolManager::getInstance()->getCurrentPool()->clear();
    p->setURL(stream.server->url());
    p->play();
    const auto start = std::chrono::steady_clock::now();
    while (!(p->getVideoView()->isBuffering() && shown(p) > 3.0) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        p->update(0.05f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The loop above may also end by its time limit, so this makes sure the reader is waiting on
    // the server when the player is destroyed.
    ASSERT_TRUE(p->getVideoView()->isBuffering()) << "waiting on the silent server";
    const auto destroying = std::chrono::steady_clock::now();
    p->release();
    // The bound is half of the 600 s read timeout, so a destructor that waited for the timeout
    // would fail here even on a very slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - destroying, std::chrono::seconds(300)) << "well before the timeout";
    EXPECT_EQ(events, (Events{Event::PLAYING}));
    EXPECT_TRUE(stream.server->heldHungUp(20000));
}

TEST_F(VideoPlayerTest, DestroyingOrReplacingTheSourceDropsAPendingOpen)
{
    struct Case {
        const char* name;
        bool destroy;
    } cases[] = {{"destroyed", true}, {"given a file", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SilentServer server;
        ASSERT_TRUE(server.listening());
        events.clear();
        VideoPlayer* p = player(0, 0, 64, 64);
        p->retain();
        PoolManager::getInstance()->getCurrentPool()->clear();
        p->setURL(silentURL(server));
        p->play();
        // Waits until the worker has connected, so the open being dropped is truly under way and
        // the server has a connection to see closed.
        ASSERT_TRUE(server.accepted(20000));
        p->update(0.05f);
        if (c.destroy) {
            p->release();
        } else {
            p->setFileName(s_video);
            p->play();
            advance(p, 0.25f);
            EXPECT_NEAR(shown(p), 0.2, 1e-6);
            // The play asked for while the URL was opening sent no event, since playback had not
            // begun. The single PLAYING belongs to the file.
            EXPECT_EQ(events, (Events{Event::PLAYING})) << "the dropped open reports nothing";
            p->release();
        }
        EXPECT_TRUE(server.hungUp(20000)) << "the worker gave up the connection";
    }
}

// The copy takes over the file name, the ratio setting and the listener, but opens nothing. Its
// play is therefore as silent as that of a player without a source.
TEST_F(VideoPlayerTest, CloneCopiesSettingsWithoutLoading)
{
    VideoPlayer* p = player(0, 0, 64, 32);
    p->setKeepAspectRatioEnabled(true);
    p->setFileName(s_video);
    auto* copy = dynamic_cast<VideoPlayer*>(p->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getFileName(), s_video);
    EXPECT_TRUE(copy->isKeepAspectRatioEnabled());
    EXPECT_FALSE(copy->getVideoView()->hasPlayer()) << "its own view has no player until a source is set";
    copy->play();
    EXPECT_TRUE(events.empty());
    // An empty name cannot be opened, and the resulting ERROR lands in this fixture's list
    // although no listener was added to the copy itself.
    copy->setFileName("");
    EXPECT_EQ(events, (Events{Event::ERROR})) << "the copied callback hears the copy";
}

// A player of odd width next to one of a usual size: each frame of the odd one is uploaded after
// the other made its texture, which leaves the unpack alignment of its own rows (8 for 64 pixels).
TEST_F(VideoPlayerTest, PlayersOfOddWidthsUploadTheirOwnRows)
{
    // Both widths give rows that are no multiple of 8 bytes. At four bytes a pixel, 17 pixels take
    // 68 bytes, which an alignment of 8 would read as 72, and 63 take 252, read as 256.
    struct Case {
        const char* name;
        int width;
        int height;
    } cases[] = {{"17 x 13", 17, 13}, {"63 x 47", 63, 47}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ColourBars spec;
        spec.width = c.width;
        spec.height = c.height;
        const std::string odd = (s_dir->path() / (std::to_string(c.width) + ".mp4")).string();
        ASSERT_TRUE(test::writeColourBars(odd, spec));
        VideoPlayer* first = player(0, 0, 32, 32);
        VideoPlayer* usual = player(32, 0, 32, 32);
        Node* root = Node::create();
        root->addChild(first);
        root->addChild(usual);
        // The order matters: the odd texture is made first, then the usual one changes the
        // alignment, and only then does the odd one get a new frame. Playing them one after the
        // other to the end would not show a stale alignment.
        first->setFileName(odd);
        first->play();
        advance(first, 0.05f);
        usual->setFileName(s_video);
        usual->play();
        advance(usual, 0.05f);
        advance(first, 0.2f); // frame 2, an update of the first player's texture
        ASSERT_NEAR(shown(first), 0.2, 1e-6);

        Texture2D* texture = first->getVideoView()->getSprite()->getTexture();
        ASSERT_EQ(texture->getPixelsWide(), c.width);
        // The texture is attached to a temporary framebuffer so that its own pixels can be read at
        // full size, without the scaling that drawing the 32 x 32 player would add.
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getName(), 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        std::vector<unsigned char> back(static_cast<size_t>(c.width) * c.height * 4);
        // Rows must be packed tightly, because the index below assumes exactly width * 4 bytes for
        // each of them.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, c.width, c.height, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        // The bars run down the whole picture, so every row is the first one again (within the
        // codec's error); rows read at a wider stride drift right by a pixel a row.
        int wrong = 0;
        for (int y = 1; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                for (int k = 0; k < 3; ++k) {
                    const size_t at = (static_cast<size_t>(y) * c.width + x) * 4 + k;
                    // The comparison adds 0 or 1, so wrong counts colour channels that differ by
                    // more than 64 from the same column in row 0. Alpha is left out.
                    wrong += std::abs(back[at] - back[static_cast<size_t>(x) * 4 + k]) > 64;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        // Equal rows alone would also pass for a blank picture, so the first pixel is checked
        // against the colour that frame 2 must start with.
        const unsigned char* corner = &back[0];
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(corner[k], test::kBarColours[2][k], 12) << "frame 2 starts with the third colour";
        first->stop();
        usual->stop();
    }
}

} // namespace
} // namespace mica
