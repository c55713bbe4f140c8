/*
 * Drives AudioEngine's play, pause, seek and stop calls on a loopback device, where sound advances
 * when a test calls render. A typical test plays a file, waits in started() until the background
 * decode has it playing, renders past its end and then runs one update, which reaps the ended
 * sounds and calls their finish callbacks. AudioEngineTestAccess gives the tests the
 * implementation behind the static front end, so that they can look at caches and sources. The
 * engine outlives a single test unless it is ended, so TearDown ends it and puts the instance
 * limit back. The last test uses the thread pool alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "audio/AudioEngine.h"
#include "audio/linux/AudioEngineImpl.h"
#include "audio/linux/AudioEngineThreadPool.h"
#include "core/base/Clock.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "support/LogCapture.h"

namespace mica::experimental {
/// Reaches the front end's implementation (tests only).
class AudioEngineTestAccess {
public:
    // Null once AudioEngine::end() has run, and a later play makes a new object, so fetch the
    // pointer afresh and do not keep it across end().
    static AudioEngineImpl* impl() { return AudioEngine::_audioEngineImpl; }
};
} // namespace mica::experimental

namespace mica::test {
namespace {

using experimental::AudioEngine;
using experimental::AudioProfile;

class AudioEngineTest : public LoopbackAudioTest {
protected:
    // Ends the engine before the base class tears down, so sounds and callbacks left by a test are
    // gone by then. The limit of 32 is what the tests below count on.
    void TearDown() override
    {
        AudioEngine::end();
        AudioEngine::setMaxAudioInstance(32);
        LoopbackAudioTest::TearDown();
    }

    /// One pass of the scheduler, as the frame loop would run it.
    static void update() { Director::getInstance()->getScheduler()->update(0.05f); }
    /// One pass of the periodic reaping update itself.
    static void updateNow() { impl()->update(0.05f); }

    // Decoding happens on another thread, so play2d can return an id before its sound is playing.
    // Calls that need a running source or a known duration have to wait here first.
    static bool started(int id)
    {
        return waitUntil([id] { return AudioEngine::getState(id) == AudioEngine::kAudioStatePlaying; });
    }

    static experimental::AudioEngineImpl* impl() { return experimental::AudioEngineTestAccess::impl(); }
};

TEST_F(AudioEngineTest, ShortSoundPlaysToItsEndAndReportsOnTheMainThread)
{
    const std::string path = wav("beep.wav", 0.2);
    const int id = AudioEngine::play2d(path);
    ASSERT_NE(id, AudioEngine::INVAILD_AUDIO_ID);
    EXPECT_EQ(id, 0) << "ids start at 0";
    ASSERT_TRUE(started(id));
    EXPECT_NEAR(AudioEngine::getDuration(id), 0.2f, 1e-4f);
    EXPECT_TRUE(impl()->isUpdateScheduled());

    std::vector<std::pair<int, std::string>> finished;
    // Setting the callback after the start loses nothing: the end of the sound is reported from an
    // update, and none has run yet.
    AudioEngine::setFinishCallback(id, [&finished](int audioID, const std::string& file) {
        finished.emplace_back(audioID, file);
    });
    std::vector<int16_t> mixed;
    // A tenth of a second out of 0.2 s, so the update that follows must find the sound half way
    // and leave it alone.
    ASSERT_TRUE(audio::AudioDevice::render(kRate / 10, &mixed));
    int peak = 0;
    for (int16_t sample : mixed)
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    EXPECT_GT(peak, 1000) << "a short sound is heard, not left silent";
    update();
    EXPECT_TRUE(finished.empty()) << "still playing";
    EXPECT_NEAR(AudioEngine::getCurrentTime(id), 0.1f, 0.01f);
    // Together with the 0.1 s above this makes 0.25 s, past the end of the 0.2 s file.
    render(0.15);
    // Goes through the scheduler and not straight to the implementation, so it also shows that
    // playing a sound scheduled the reaping.
    update();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].first, id);
    EXPECT_EQ(finished[0].second, path);
    EXPECT_EQ(AudioEngine::getState(id), -1) << "a reaped id is forgotten";
    EXPECT_FALSE(impl()->isUpdateScheduled()) << "no instance left: the update stops";

    const int again = AudioEngine::play2d(path);
    EXPECT_EQ(again, 1) << "ids are never reused";
    // No wait is needed this time: the data is cached, so play2d starts the source itself.
    EXPECT_EQ(AudioEngine::getState(again), AudioEngine::kAudioStatePlaying) << "decoded already: starts at once";
    EXPECT_TRUE(impl()->isUpdateScheduled());
}

// A finish callback that ends the audio engine: the engine that is reaping its sounds lives until
// the reaping returns, the other sound's callback is still called, and a later play starts anew.
TEST_F(AudioEngineTest, AFinishCallbackMayEndTheAudioEngine)
{
    const std::string path = wav("short.wav", 0.05);
    std::vector<int> finished;
    const int first = AudioEngine::play2d(path);
    const int second = AudioEngine::play2d(path);
    ASSERT_TRUE(started(first));
    ASSERT_TRUE(started(second));
    // Both callbacks call end(), so the second call comes when the engine has already been ended
    // and must do no harm.
    for (int id : {first, second}) {
        AudioEngine::setFinishCallback(id, [&finished](int audioID, const std::string&) {
            finished.push_back(audioID);
            AudioEngine::end();
        });
    }
    render(0.1);
    updateNow();
    EXPECT_THAT(finished, ::testing::UnorderedElementsAre(first, second));
    EXPECT_EQ(impl(), nullptr);
    EXPECT_TRUE(started(AudioEngine::play2d(path)));
}

TEST_F(AudioEngineTest, AMissingFileIsSaidOnce)
{
    LogCapture log;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(AudioEngine::play2d("no/such/click.wav"), AudioEngine::INVAILD_AUDIO_ID);
    // Compares the whole log, so three failed plays have to leave exactly one line.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"AudioEngine: cannot play no/such/click.wav, no such file\n"});
}

TEST_F(AudioEngineTest, InstanceLimitsOfEngineAndProfiles)
{
    const std::string path = wav("loop.wav", 0.1);
    LogCapture log;
    std::vector<int> ids;
    // The sounds loop so that none can end and free its place before the 33rd play is tried.
    for (int i = 0; i < 32; ++i)
        ids.push_back(AudioEngine::play2d(path, true));
    for (int id : ids)
        ASSERT_NE(id, AudioEngine::INVAILD_AUDIO_ID);
    EXPECT_EQ(AudioEngine::play2d(path, true), AudioEngine::INVAILD_AUDIO_ID);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back(), "Fail to play " + path + " cause by limited max instance of AudioEngine\n");

    // The accepted range is 1 to 32. A refused value leaves the current limit as it was.
    for (int bad : {0, 33, -1})
        EXPECT_FALSE(AudioEngine::setMaxAudioInstance(bad)) << bad;
    EXPECT_EQ(AudioEngine::getMaxAudioInstance(), 32);
    // Stopping forgets the ids at once, without an update, which also clears the engine's limit
    // for the profile checks that follow.
    AudioEngine::stopAll();
    EXPECT_EQ(AudioEngine::getState(ids[0]), -1);

    AudioProfile profile;
    profile.name = "pair";
    profile.maxInstances = 2;
    // Playing with a profile also registers it under its name, which is how getProfile("pair")
    // finds it below.
    const int a = AudioEngine::play2d(path, false, 1.0f, &profile);
    const int b = AudioEngine::play2d(path, false, 1.0f, &profile);
    ASSERT_NE(a, AudioEngine::INVAILD_AUDIO_ID);
    ASSERT_NE(b, AudioEngine::INVAILD_AUDIO_ID);
    EXPECT_EQ(AudioEngine::play2d(path, false, 1.0f, &profile), AudioEngine::INVAILD_AUDIO_ID);
    EXPECT_EQ(log.lines().back(), "Fail to play " + path + " cause by limited max instance of AudioProfile\n");
    ASSERT_NE(AudioEngine::getProfile("pair"), nullptr);
    // The pointers are compared, so the lookup by id and the one by name must lead to the same
    // stored profile.
    EXPECT_EQ(AudioEngine::getProfile(a), AudioEngine::getProfile("pair"));

    ASSERT_TRUE(started(a) && started(b));
    // These two sounds do not loop, and 0.15 s is past their length of 0.1 s.
    render(0.15);
    updateNow();
    EXPECT_EQ(AudioEngine::getState(a), -1);
    EXPECT_NE(AudioEngine::play2d(path, false, 1.0f, &profile), AudioEngine::INVAILD_AUDIO_ID)
        << "room again once one has ended and been reaped";
}

TEST_F(AudioEngineTest, ProfileMinimumDelayUsesTheEngineClock)
{
    const std::string path = wav("tick.wav", 0.05);
    // From here on time moves only by advanceSeconds, so the gaps between plays are exact however
    // slowly the test runs.
    Clock::setManual(true);
    AudioProfile profile;
    profile.name = "spaced";
    profile.minDelay = 0.5;
    LogCapture log;
    EXPECT_NE(AudioEngine::play2d(path, false, 1.0f, &profile), AudioEngine::INVAILD_AUDIO_ID)
        << "the first play is never delayed";
    Clock::advanceSeconds(0.2);
    EXPECT_EQ(AudioEngine::play2d(path, false, 1.0f, &profile), AudioEngine::INVAILD_AUDIO_ID);
    EXPECT_EQ(log.lines().back(), "Fail to play " + path + " cause by limited minimum delay\n");
    // Now 0.6 s have passed since the first play but only 0.4 s since the refused one. With a
    // minimum of 0.5 s the next play succeeds only because a refused play does not restart the
    // wait.
    Clock::advanceSeconds(0.4);
    EXPECT_NE(AudioEngine::play2d(path, false, 1.0f, &profile), AudioEngine::INVAILD_AUDIO_ID);

    // Without a profile the default one applies once it exists (no limits until set).
    AudioEngine::getDefaultProfile()->maxInstances = 1;
    // The earlier sounds were played under "spaced" and do not count here, so the default profile
    // still has its one place free.
    EXPECT_NE(AudioEngine::play2d(path), AudioEngine::INVAILD_AUDIO_ID);
    EXPECT_EQ(AudioEngine::play2d(path), AudioEngine::INVAILD_AUDIO_ID);
}

TEST_F(AudioEngineTest, VolumeLoopAndPauseResumeRules)
{
    const std::string path = wav("tone.wav", 0.5);
    // Volumes are clamped to the range 0 to 1: 1.5 is stored as 1.0, and the -1.0 set below
    // becomes 0.0.
    const int id = AudioEngine::play2d(path, false, 1.5f);
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(id), 1.0f);
    // When the decode thread starts the sound is not in the test's hands: wait for it.
    ASSERT_TRUE(started(id));
    // Resuming a sound that is not paused changes nothing.
    AudioEngine::resume(id);
    EXPECT_EQ(AudioEngine::getState(id), AudioEngine::kAudioStatePlaying);
    AudioEngine::setVolume(id, -1.0f);
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(id), 0.0f);
    // Starts at a value that no clamped volume can have, so a query that fails to write the gain
    // cannot pass for the expected 0.
    float gain = -1.0f;
    alGetSourcef(impl()->sourceOf(id), AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.0f);

    AudioEngine::pause(id);
    EXPECT_EQ(AudioEngine::getState(id), AudioEngine::kAudioStatePaused);
    // Twice the length of the 0.5 s file: if the pause did not hold the source, the sound would
    // have ended and been reaped.
    render(1.0);
    updateNow();
    EXPECT_EQ(AudioEngine::getState(id), AudioEngine::kAudioStatePaused) << "a paused sound does not end";
    AudioEngine::resume(id);
    AudioEngine::setLoop(id, true);
    EXPECT_TRUE(AudioEngine::isLoop(id));
    // More than two full passes of the file, so the sound has had to wrap around.
    render(1.2);
    updateNow();
    EXPECT_EQ(AudioEngine::getState(id), AudioEngine::kAudioStatePlaying) << "looping";

    LogCapture log;
    // With an unknown id, isLoop and getVolume log a line and return false and 0, while stop and
    // getState stay silent. The log below therefore holds exactly two lines.
    EXPECT_FALSE(AudioEngine::isLoop(999));
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(999), 0.0f);
    AudioEngine::stop(999);
    EXPECT_EQ(AudioEngine::getState(999), -1);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "AudioEngine::isLoop-->The audio instance 999 is non-existent\n",
                               "AudioEngine::getVolume-->The audio instance 999 is non-existent\n"}));
}

TEST_F(AudioEngineTest, OneMebibyteIsOneBufferOneFrameMoreStreams)
{
    struct Case {
        const char* name;
        int channels;
        int rate;
        std::int64_t frames;
        bool streamed;
        std::uint32_t bufferFrames;
    };
    // 262144 frames of 2 channels at 2 bytes a sample are 1,048,576 bytes, exactly 1 MiB, and fit
    // one buffer. One frame more makes 1,048,580 bytes and streams. The mono file streams as well,
    // with 1,200,000 bytes. A stream's buffer holds a tenth of a second: 44100 / 10 = 4410 frames,
    // 22050 / 10 = 2205.
    const Case cases[] = {
        {"exact.wav", 2, 44100, 262144, false, 0},
        {"over.wav", 2, 44100, 262145, true, 4410},
        {"mono22k.wav", 1, 22050, 600000, true, 2205},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name);
        ASSERT_TRUE(writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.channels, c.rate, c.frames));
        const int id = AudioEngine::play2d(path);
        ASSERT_TRUE(started(id));
        // Asked for only after the sound has started, because the decode is what settles whether
        // the file is streamed.
        const auto cache = impl()->cacheOf(path);
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(cache->isStreamed(), c.streamed);
        EXPECT_EQ(cache->queueBufferFrames(), c.bufferFrames);
        // For over.wav that is 4410 * 2 * 2 = 17,640 bytes. A sound that is not streamed has no
        // queue, and both values are 0.
        EXPECT_EQ(cache->queueBufferBytes(), c.bufferFrames * 2u * static_cast<unsigned>(c.channels));
        if (!c.streamed) {
            EXPECT_EQ(cache->dataSize(), 1048576);
        }
        AudioEngine::stop(id);
    }
}

TEST_F(AudioEngineTest, StreamedSoundSeeksPlaysOutAndLoops)
{
    // 6.5 s of 44100 Hz stereo is more than 1 MiB: streamed.
    const std::string path = wav("music.wav", 6.5, 2);
    const int once = AudioEngine::play2d(path);
    ASSERT_TRUE(started(once));
    ASSERT_TRUE(impl()->cacheOf(path)->isStreamed());
    EXPECT_FLOAT_EQ(AudioEngine::getCurrentTime(once), 0.0f);
    render(0.3);
    const float t = AudioEngine::getCurrentTime(once);
    EXPECT_GT(t, 0.0f);
    // For a streamed sound the time counts whole queue buffers of 0.1 s, so ten times the time
    // must be close to a whole number.
    EXPECT_NEAR(t * 10.0f, std::round(t * 10.0f), 1e-3f) << "advances in steps of 0.1 s: " << t;
    EXPECT_FALSE(AudioEngine::setCurrentTime(once, 6.5f)) << "the duration itself is outside";
    // Leaves 0.5 s to play, and the 1.5 s rendered next go well past that.
    EXPECT_TRUE(AudioEngine::setCurrentTime(once, 6.0f));
    render(1.5);
    updateNow();
    EXPECT_EQ(AudioEngine::getState(once), -1) << "sought near the end, played out, stopped and reaped";

    const int looped = AudioEngine::play2d(path, true);
    ASSERT_TRUE(started(looped));
    // From 6.2 s the end comes after 0.3 s, so of the 1.2 s rendered about 0.9 s fall into the
    // second pass, which is why the time must be below 1.0.
    ASSERT_TRUE(AudioEngine::setCurrentTime(looped, 6.2f));
    render(1.2);
    updateNow();
    EXPECT_EQ(AudioEngine::getState(looped), AudioEngine::kAudioStatePlaying);
    EXPECT_LT(AudioEngine::getCurrentTime(looped), 1.0f) << "wrapped to the start";
    ASSERT_TRUE(AudioEngine::setCurrentTime(looped, 6.0f));
    // Turned off while the stream is running: the change has to reach the sound in play, not just
    // the next one, for the remaining 0.5 s to be its last.
    AudioEngine::setLoop(looped, false);
    render(1.5);
    updateNow();
    EXPECT_EQ(AudioEngine::getState(looped), -1) << "ends once looping is turned off";
}

TEST_F(AudioEngineTest, FilesThatCannotPlayAreReapedAndGiveTheirSourceBack)
{
    const std::string bad = file("bad.wav");
    writeBytes(bad, "RIFF\x10\0\0\0WAVEjunkjunkjunk");
    // Six channels in an otherwise valid file, so that the failure comes from the channel check
    // and not from a broken header.
    const std::string surround = file("surround.wav");
    ASSERT_TRUE(writeSound(surround, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 44100, 4410));

    LogCapture log;
    std::vector<int> finished;
    // A damaged file still gets a valid id, since its contents are looked at only by the
    // background decode. Callers learn of the failure from the finish callback, which is called
    // for sounds that never played too.
    const int first = AudioEngine::play2d(bad);
    ASSERT_NE(first, AudioEngine::INVAILD_AUDIO_ID);
    AudioEngine::setFinishCallback(first, [&finished](int id, const std::string&) { finished.push_back(id); });
    const int six = AudioEngine::play2d(surround);
    AudioEngine::setFinishCallback(six, [&finished](int id, const std::string&) { finished.push_back(id); });
    // Waits for the message first, so that the loop after it only has to cover the short gap until
    // the failure is marked.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& line : log.lines())
            if (line.find("Unsupported Format, channel count is greater than stereo") != std::string::npos)
                return true;
        return false;
    }));
    // The decode thread logs before it marks the cache failed: update until both are reaped.
    ASSERT_TRUE(waitUntil([&] { updateNow(); return finished.size() >= 2; }));
    // The two decodes run on the pool side by side: either may fail first.
    EXPECT_THAT(finished, ::testing::UnorderedElementsAre(first, six));
    for (int id : {first, six})
        EXPECT_EQ(AudioEngine::getState(id), -1) << id;

    // The failure is remembered: no second decode, even once the file has become playable.
    ASSERT_NE(impl()->cacheOf(bad), nullptr);
    EXPECT_TRUE(impl()->cacheOf(bad)->hasFailed());
    // The file is now good, so the refusal below can only come from the remembered failure.
    ASSERT_TRUE(writeSound(bad, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 4410));
    // Counts the lines before the retry: a second decode, or a second report, would add to them.
    const std::size_t lines = log.lines().size();
    EXPECT_EQ(AudioEngine::play2d(bad), AudioEngine::INVAILD_AUDIO_ID);
    EXPECT_EQ(log.lines().size(), lines) << "refused at once, without decoding";
    AudioEngine::uncache(bad);
    EXPECT_TRUE(started(AudioEngine::play2d(bad))) << "uncaching forgets the failure";
    AudioEngine::stopAll();

    // Every source is free again: 32 instances fit.
    const std::string good = wav("good.wav", 0.1);
    // Takes all 32 places with looping sounds. A source lost to one of the failed files would
    // leave too few for the last plays.
    for (int i = 0; i < 32; ++i)
        ASSERT_NE(AudioEngine::play2d(good, true), AudioEngine::INVAILD_AUDIO_ID) << i;
}

TEST_F(AudioEngineTest, SoundsCutShortPlayWhatDecodes)
{
    // 1 s of mono is one buffer; 7 s of stereo streams. Neither tells its length.
    const struct {
        const char* name;
        double seconds;
        int channels;
        bool streamed;
    } cases[] = {
        {"short.ogg", 1.0, 1, false},
        {"long.ogg", 7.0, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = cutOgg(c.name, c.seconds, c.channels);
        // The expected length is taken by decoding the file, because the cut file does not tell
        // it.
        const std::int64_t frames = decodableFrames(path);
        const int id = AudioEngine::play2d(path);
        ASSERT_TRUE(started(id));
        const auto cache = impl()->cacheOf(path);
        EXPECT_EQ(cache->isStreamed(), c.streamed);
        EXPECT_NEAR(AudioEngine::getDuration(id), static_cast<double>(frames) / kRate, 1e-3)
            << "the duration is what decodes";
        std::vector<int16_t> mixed;
        // Listens to the first 0.1 s, so that a sound which reports a duration but plays only
        // silence is caught.
        ASSERT_TRUE(audio::AudioDevice::render(kRate / 10, &mixed));
        int peak = 0;
        for (int16_t sample : mixed)
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        EXPECT_GT(peak, 1000);
        // Half a second more than the length before the cut, and so past the end of whatever part
        // decodes.
        render(c.seconds + 0.5);
        updateNow();
        EXPECT_EQ(AudioEngine::getState(id), -1) << "played out and reaped";
    }
}

TEST_F(AudioEngineTest, UncacheStopsThePathsInstancesAndEndStartsAfresh)
{
    const std::string path = wav("twice.wav", 0.3);
    const int a = AudioEngine::play2d(path);
    const int b = AudioEngine::play2d(path);
    // Both instances must be running first, so that uncache has sounds in play to stop and not
    // just pending ones.
    ASSERT_TRUE(started(a) && started(b));
    const auto cache = impl()->cacheOf(path);
    AudioEngine::uncache(path);
    // No update has run since uncache, so the instances are stopped and forgotten inside that
    // call.
    EXPECT_EQ(AudioEngine::getState(a), -1);
    EXPECT_EQ(AudioEngine::getState(b), -1);
    EXPECT_EQ(impl()->cacheOf(path), nullptr);
    const int c = AudioEngine::play2d(path);
    ASSERT_TRUE(started(c));
    // A different cache object shows that the old data was dropped and not handed out again.
    EXPECT_NE(impl()->cacheOf(path), cache) << "decoded again";

    AudioEngine::end();
    EXPECT_EQ(AudioEngine::getState(c), -1);
    // An id is unique only within the life of one implementation. An id kept from before end() may
    // name another sound afterwards.
    EXPECT_EQ(AudioEngine::play2d(path), 0) << "a fresh implementation numbers from 0";
    EXPECT_EQ(AudioEngine::play2d(file("missing.wav")), AudioEngine::INVAILD_AUDIO_ID);
}

TEST(AudioEngineThreadPoolTest, GrowsByOneWorkerWhenAllAreBusy)
{
    experimental::AudioEngineThreadPool pool;
    EXPECT_EQ(pool.workerCount(), 6);
    std::mutex gate;
    // The test holds the gate while the tasks are added, so each task that begins keeps its worker
    // busy until hold.unlock().
    std::unique_lock<std::mutex> hold(gate);
    std::atomic<int> running{0};
    for (int i = 0; i < 7; ++i)
        pool.addTask([&] {
            // Counted before the lock is tried, so the number tells how many tasks have begun,
            // including those blocked on the gate.
            ++running;
            std::lock_guard<std::mutex> wait(gate);
        });
    // Six workers are blocked by six tasks, so the count can reach 7 only if addTask made another
    // worker. With a fixed pool the seventh task would stay in the queue and this wait would fail.
    EXPECT_TRUE(waitUntil([&] { return running.load() == 7; })) << "the seventh task got a worker of its own";
    EXPECT_EQ(pool.workerCount(), 7);
    // Has to come before destroy(), as the workers are still blocked on the gate. The mutex and
    // the counter they use are locals of this test, so the tasks must be done before it returns.
    hold.unlock();
    pool.destroy();
    // Still 7 after the pool is gone: no task was dropped or run twice.
    EXPECT_EQ(running.load(), 7);
}

} // namespace
} // namespace mica::test
