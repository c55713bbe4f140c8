/*
 * Exercises the SimpleAudio manager on the loopback device with a fake audio session in place of
 * the real one. The fixture installs a new session before a test first asks for the shared
 * manager, and ends the manager before taking the session away. Tests act through manager calls,
 * session interruptions or posted notifications, then read the outcome from the session's
 * counters, the manager's state or OpenAL itself. Sound advances only while a test renders, and
 * music completion additionally needs a pass of the main thread queue.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "audio/linux/SAAudioManager.h"
#include "audio/linux/SANotificationCenter.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "support/LogCapture.h"

namespace mica::test {
namespace {

using namespace SimpleAudio;

/// A session that can report other audio, refuse activations, record the retry pauses and (through
/// raiseInterruption) interrupt.
class FakeSession : public SAAudioSession {
public:
    bool setCategory(const std::string& c) override
    {
        category = c;
        return true;
    }
    bool setActive(bool a) override
    {
        // Counts every request, including refused ones and those to deactivate, so tests compare
        // differences rather than totals.
        ++activations;
        // Only requests to activate use up a refusal. Deactivating succeeds even while refusals
        // are left, and a refused request leaves the active flag as it was.
        if (a && refusals > 0) {
            --refusals;
            return false;
        }
        active = a;
        return true;
    }
    bool isOtherAudioPlaying() override { return otherAudio; }
    std::string route() override { return routeName; }
    // Adds up the pauses without waiting, so a recovery that would take 5 s runs at once and can
    // still be measured.
    void sleep(double seconds) override { slept += seconds; }

    bool otherAudio{false};
    // How many of the next activations fail; it counts down to zero, after which they succeed.
    int refusals{0};
    int activations{0};
    double slept{0.0};
    bool active{false};
    std::string category;
    // An empty route makes the manager report the device as muted.
    std::string routeName{"Speaker"};
};

class SAAudioManagerTest : public LoopbackAudioTest {
protected:
    void SetUp() override
    {
        LoopbackAudioTest::SetUp();
        // Must come before the first sharedManager call in a test, so that the manager finds this
        // session from the start.
        SAAudioManager::setAudioSession(session);
    }
    void TearDown() override
    {
        // The manager ends while its session is still installed, and before the base class
        // switches loopback off.
        SAAudioManager::end();
        SAAudioManager::setAudioSession(nullptr);
        LoopbackAudioTest::TearDown();
    }

    /// Delivers what the streaming threads posted for the main thread.
    static void runMainThreadQueue() { Director::getInstance()->getScheduler()->update(0.0f); }

    // The fixture is built anew for each test, so the counters start at zero every time.
    std::shared_ptr<FakeSession> session{std::make_shared<FakeSession>()};
};

// Runs each mode against the session's answer about other audio. Only the unless-other-audio mode
// is tried with both answers. An unknown mode such as 42 is accepted and, with other audio
// playing, ends up ambient and without music.
TEST_F(SAAudioManagerTest, ModesChooseCategoryAndWhetherMusicPlays)
{
    struct Case {
        int mode;
        bool otherAudio;
        const char* category;
        bool music;
    };
    const Case cases[] = {
        {kCDAudioModeEffectsOnly, false, "AVAudioSessionCategoryAmbient", false},
        {kCDAudioModeEffectsAndMusic, true, "AVAudioSessionCategorySoloAmbient", true},
        {kCDAudioModeMusicUnlessOtherAudio, true, "AVAudioSessionCategoryAmbient", false},
        {kCDAudioModeMusicUnlessOtherAudio, false, "AVAudioSessionCategorySoloAmbient", true},
        {kCDAudioModeMediaPlayback, false, "AVAudioSessionCategoryPlayback", true},
        {kCDAudioModePlayAndRecord, false, "AVAudioSessionCategoryPlayAndRecord", true},
        {42, true, "AVAudioSessionCategoryAmbient", false},
    };
    SAAudioManager* manager = SAAudioManager::sharedManager();
    EXPECT_EQ(manager->mode(), kCDAudioModeMusicUnlessOtherAudio) << "the default mode";
    for (const Case& c : cases) {
        // Set before the mode, because the choice is made when the mode is set.
        session->otherAudio = c.otherAudio;
        manager->setMode(c.mode);
        EXPECT_EQ(session->category, c.category) << c.mode;
        EXPECT_EQ(manager->willPlayBackgroundMusic(), c.music) << c.mode;
    }

    // With another app's audio, music loads but stays silent.
    const std::string music = wav("music.wav", 1.0);
    manager->setMode(kCDAudioModeMusicUnlessOtherAudio);
    manager->playBackgroundMusic(music, true);
    EXPECT_EQ(manager->backgroundMusic()->state(), 1);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    session->otherAudio = false;
    // The same mode is set again so that the manager takes in the session's changed answer.
    manager->setMode(kCDAudioModeMusicUnlessOtherAudio);
    manager->playBackgroundMusic(music, true);
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
    // Looping is stored as -1 repeats; a play without looping stores 0.
    EXPECT_EQ(manager->backgroundMusic()->numberOfLoops(), -1);
    session->routeName.clear();
    EXPECT_TRUE(manager->isDeviceMuted());
}

TEST_F(SAAudioManagerTest, SharedManagerIsCreatedOnceAndAnnounced)
{
    int announced = 0;
    // Only its address matters: it identifies the observer for removal.
    const int owner = 0;
    SANotificationCenter::getInstance()->addObserver(kCDN_AudioManagerInitialised, &owner, [&] { ++announced; });
    SAAudioManager::configure(kCDAudioModeEffectsAndMusic);
    // Starts creation in the background, and the two calls below may arrive while it is still
    // running. All of them must end up with one manager and one announcement.
    SAAudioManager::initAsynchronously(kCDAudioModeEffectsAndMusic);
    SAAudioManager* a = SAAudioManager::sharedManager();
    SAAudioManager* b = SAAudioManager::sharedManager();
    ASSERT_TRUE(waitUntil([&] { return SAAudioManager::sharedManagerState() == kCDManagerStateInitialised; }));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->mode(), kCDAudioModeEffectsAndMusic);
    SAAudioManager::end();
    // The observer refers to a local counter, so it has to be gone before the test returns.
    SANotificationCenter::getInstance()->removeObserver(&owner);
    EXPECT_EQ(announced, 1);
    // The configured mode outlasts the manager, and another test expects this default in a new
    // one.
    SAAudioManager::configure(kCDAudioModeMusicUnlessOtherAudio);
}

// Takes one channel through play, pause, stop, rewind, a change of file and a failed load. The
// source id is kept from the first play to show later that replaying the same file reuses its
// player.
TEST_F(SAAudioManagerTest, BackgroundMusicTransport)
{
    SAAudioManager* manager = SAAudioManager::sharedManager();
    SALongAudioSource* channel = manager->backgroundMusic();
    const std::string music = wav("music.wav", 2.0);
    manager->playBackgroundMusic(music, false);
    EXPECT_EQ(channel->numberOfLoops(), 0);
    ASSERT_NE(channel->audioSourcePlayer(), nullptr);
    const ALuint source = channel->audioSourcePlayer()->source();
    render(0.25);
    ALfloat offset = 0, after = 0;
    alGetSourcef(source, AL_SEC_OFFSET, &offset);
    // Nothing is mixed between the two offset reads, so a difference could only come from a
    // restart.
    channel->resume();
    alGetSourcef(source, AL_SEC_OFFSET, &after);
    EXPECT_GT(offset, 0.0f);
    EXPECT_FLOAT_EQ(after, offset) << "resuming what plays does not restart it";

    manager->pauseBackgroundMusic();
    EXPECT_TRUE(channel->paused());
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    render(0.5);
    manager->resumeBackgroundMusic();
    EXPECT_TRUE(manager->isBackgroundMusicPlaying()) << "pause then resume continues";

    manager->stopBackgroundMusic();
    manager->resumeBackgroundMusic();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying()) << "a stopped channel is not resumed";
    manager->rewindBackgroundMusic();
    EXPECT_TRUE(manager->isBackgroundMusicPlaying()) << "rewind plays, even after a stop";
    alGetSourcef(source, AL_SEC_OFFSET, &offset);
    EXPECT_LT(offset, 0.01f) << "from the beginning";

    // Moves the position well away from zero, so that the restart by the next play is visible.
    render(0.5);
    manager->playBackgroundMusic(music, true);
    EXPECT_EQ(channel->audioSourcePlayer()->source(), source) << "the same file keeps its player";
    alGetSourcef(source, AL_SEC_OFFSET, &offset);
    EXPECT_LT(offset, 0.01f) << "and restarts it";

    const std::string other = wav("other.wav", 1.0);
    manager->preloadBackgroundMusic(other);
    EXPECT_EQ(channel->audioSourceFilePath(), other);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying()) << "a new file is only loaded";

    // Catches the message of the failed load; exactly one line is expected.
    LogCapture log;
    manager->playBackgroundMusic(file("missing.ogg"), false);
    EXPECT_EQ(channel->audioSourcePlayer(), nullptr);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(SAAudioManagerTest, MusicCompletionReachesTheMainThreadAndLoopsRepeat)
{
    SAAudioManager* manager = SAAudioManager::sharedManager();
    int completed = 0;
    manager->setBackgroundMusicCompletionListener([&completed] { ++completed; });
    const std::string music = wav("short.wav", 0.3, 2);
    manager->playBackgroundMusic(music, false);
    // Set after the play, which stores 0 repeats itself. One repeat of a 0.3 s sound lasts 0.6 s:
    // 0.5 s falls in the second pass, and 0.9 s is past the end.
    manager->backgroundMusic()->setNumberOfLoops(1);
    render(0.5);
    runMainThreadQueue();
    EXPECT_EQ(completed, 0) << "one loop left";
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
    render(0.4);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_EQ(completed, 0) << "not from the streaming thread";
    // The end was noticed on a streaming thread and is only queued; the listener runs when the
    // main thread's scheduler is updated.
    runMainThreadQueue();
    EXPECT_EQ(completed, 1);

    // Looping for ever never completes.
    manager->playBackgroundMusic(music, true);
    render(1.5);
    runMainThreadQueue();
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
}

// Master gain and music volume get different values, 0.8 and 0.6, so that each can be recognised
// when unmuting brings it back. Muting sets both the listener and the music source to zero. The
// music is paused first to show that a resume is ignored until the mute is lifted.
TEST_F(SAAudioManagerTest, MuteSilencesEverythingAndBlocksResume)
{
    SAAudioManager* manager = SAAudioManager::sharedManager();
    manager->soundEngine()->setMasterGain(0.8f);
    manager->playBackgroundMusic(wav("music.wav", 1.0), true);
    manager->backgroundMusic()->setVolume(0.6f);
    manager->pauseBackgroundMusic();
    manager->setMute(true);
    // A negative start value keeps a query that writes nothing from passing as silence.
    float gain = -1;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.0f);
    alGetSourcef(manager->backgroundMusic()->audioSourcePlayer()->source(), AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.0f);
    manager->resumeBackgroundMusic();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying()) << "ignored while muted";
    manager->setMute(false);
    EXPECT_FLOAT_EQ(manager->soundEngine()->masterGain(), 0.8f);
    alGetSourcef(manager->backgroundMusic()->audioSourcePlayer()->source(), AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.6f);
    manager->resumeBackgroundMusic();
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
}

TEST_F(SAAudioManagerTest, InterruptionsReleaseAndRestoreTheContext)
{
    SAAudioManager* manager = SAAudioManager::sharedManager();
    ALCcontext* context = alcGetCurrentContext();
    ASSERT_NE(context, nullptr);
    session->raiseInterruption(true);
    EXPECT_TRUE(manager->isInterrupted());
    EXPECT_FALSE(session->active);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);

    // A play while interrupted fails on the missing context and asks for recovery; the session
    // refuses activation eleven times, so recovery retries ten times 0.5 s apart.
    session->refusals = 11;
    // Beginning the interruption has already counted one request, so only the difference is
    // checked.
    const int before = session->activations;
    SANotificationCenter::getInstance()->post(kCDN_BadAlContext);
    EXPECT_EQ(session->activations - before, 11);
    EXPECT_DOUBLE_EQ(session->slept, 5.0);
    EXPECT_FALSE(manager->isInterrupted());
    EXPECT_EQ(alcGetCurrentContext(), context) << "the context is restored even so";

    session->slept = 0;
    session->raiseInterruption(true);
    // The first try and one retry fail and the second retry succeeds, which makes two pauses of
    // 0.5 s.
    session->refusals = 2;
    session->raiseInterruption(false);
    EXPECT_TRUE(session->active);
    EXPECT_DOUBLE_EQ(session->slept, 1.0) << "stops retrying at the first success";
    EXPECT_EQ(alcGetCurrentContext(), context);
}

TEST_F(SAAudioManagerTest, ResignPausesPlayingChannelsAndBecomingActiveRestartsThem)
{
    SAAudioManager* manager = SAAudioManager::sharedManager();
    // With true, the posted notifications alone drive the manager. Further down it is set to false
    // and the test calls the two handlers itself.
    manager->setResignBehavior(kCDResignPausePlaying, true);
    manager->playBackgroundMusic(wav("music.wav", 2.0), true);
    render(0.3);
    SANotificationCenter::getInstance()->post("UIApplicationWillResignActiveNotification");
    EXPECT_EQ(session->category, "AVAudioSessionCategoryAmbient");
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_TRUE(manager->backgroundMusic()->systemPaused());
    // Only channels that were playing are marked, and the mark is what distinguishes those to be
    // restarted from those that were idle.
    EXPECT_FALSE(manager->audioSourceForChannel(1)->systemPaused()) << "it was not playing";
    SANotificationCenter::getInstance()->post("UIApplicationDidBecomeActiveNotification");
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
    EXPECT_FALSE(manager->backgroundMusic()->systemPaused());
    EXPECT_EQ(session->category, "AVAudioSessionCategorySoloAmbient");

    manager->setResignBehavior(kCDResignStopAll, false);
    manager->applicationWillResignActive();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    manager->applicationDidBecomeActive();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying()) << "stopping is not undone";
    EXPECT_EQ(manager->audioSourceForChannel(2), nullptr);
}

TEST_F(SAAudioManagerTest, BufferIdsStayDenseAndReuseFreedOnes)
{
    SAAudioManager* manager = SAAudioManager::sharedManager();
    // A buffer manager of its own, so ids start at 0 whatever the shared manager has loaded.
    SABufferManager buffers(manager->soundEngine());
    const std::string a = wav("a.wav", 0.05), b = wav("b.wav", 0.05), c = wav("c.wav", 0.05);
    const std::string d = wav("d.wav", 0.05), e = wav("e.wav", 0.05);
    EXPECT_EQ(buffers.bufferForFile(a, true), 0);
    EXPECT_EQ(buffers.bufferForFile(b, true), 1);
    EXPECT_EQ(buffers.bufferForFile(c, true), 2);
    EXPECT_EQ(buffers.bufferForFile(a, true), 0) << "loaded once";
    // With false the file is only looked up, not loaded, and takes no id.
    EXPECT_EQ(buffers.bufferForFile(d, false), kCDBufferNone);
    buffers.releaseBufferForFile(b);
    // Releasing a file that was never loaded must change nothing; the next load still gets id 1,
    // freed by b.
    buffers.releaseBufferForFile(file("never.wav"));
    EXPECT_EQ(buffers.bufferForFile(d, true), 1) << "the freed id again";
    LogCapture log;
    EXPECT_EQ(buffers.bufferForFile(file("missing.wav"), true), kCDBufferNone);
    // Ids 0 to 2 are in use, so the missing file would have taken 3. Getting 3 here shows that the
    // failure left no gap.
    EXPECT_EQ(buffers.bufferForFile(e, true), 3) << "a failed load gives its id back";
}

} // namespace
} // namespace mica::test
