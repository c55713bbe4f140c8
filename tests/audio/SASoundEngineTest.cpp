/*
 * Drives the sound engine and reads the outcome back from OpenAL itself. Sounds are loaded into
 * numbered buffer slots, and a play call picks a source from a source group and returns an effect
 * id. The tests map that id to the current OpenAL source to see whether it plays, is paused or has
 * stopped. Ids, slots and sources are three separate number spaces, and much of what is checked
 * concerns how they part when sources are reused. Playback moves on through render, so a test
 * decides when a sound ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "audio/linux/SANotificationCenter.h"
#include "audio/linux/SASoundEngine.h"
#include "core/base/AutoreleasePool.h"
#include "core/base/PoolManager.h"
#include "support/LogCapture.h"

namespace mica::test {
namespace {

using namespace SimpleAudio;

class SASoundEngineTest : public LoopbackAudioTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the engine is built on the audio context that it
        // provides.
        LoopbackAudioTest::SetUp();
        engine = std::make_unique<SASoundEngine>();
        ASSERT_TRUE(engine->init());
        ASSERT_TRUE(engine->functioning());
    }
    void TearDown() override
    {
        // Sound source objects handed out by the engine can still be waiting in the autorelease
        // pool. Clearing the pool while the engine exists lets them go before the engine they came
        // from.
        PoolManager::getInstance()->getCurrentPool()->clear();
        engine.reset();
        LoopbackAudioTest::TearDown();
    }

    /// Loads `seconds` of mono 16-bit silence into a slot.
    bool loadSilence(int soundId, double seconds)
    {
        // One sample per frame, so 1.0 second gives kRate samples and twice that many bytes. A
        // fraction of a sample is dropped.
        std::vector<int16_t> pcm(static_cast<std::size_t>(seconds * kRate), 0);
        return engine->loadBufferFromData(soundId, pcm.data(), AL_FORMAT_MONO16,
                                          static_cast<int>(pcm.size() * 2), kRate);
    }

    // Effect ids are not OpenAL source names, so the id has to be mapped before OpenAL can be
    // asked.
    ALint stateOf(ALuint effectId) { return sourceState(engine->sourceForEffect(effectId)); }

    std::unique_ptr<SASoundEngine> engine;
};

TEST_F(SASoundEngineTest, FreshEngineTablesAndGrowth)
{
    EXPECT_EQ(engine->bufferTotal(), 64);
    EXPECT_EQ(engine->sourceTotal(), 32);
    EXPECT_EQ(engine->sourceGroupTotal(), 1);
    EXPECT_EQ(engine->openALContext(), alcGetCurrentContext());

    struct Growth {
        int soundId;
        int before;
        int after;
    };
    // Ids count from zero, so an id equal to the total is the first that does not fit. Each row
    // adds 16 slots: 64 becomes 80, 80 becomes 96, and id 100 takes 96 to 112. The rows depend on
    // their order, since each starts at the size the previous one left.
    for (const Growth& g : {Growth{64, 64, 80}, Growth{80, 80, 96}, Growth{100, 96, 112}}) {
        EXPECT_EQ(engine->bufferTotal(), g.before);
        EXPECT_TRUE(loadSilence(g.soundId, 0.01)) << g.soundId;
        EXPECT_EQ(engine->bufferTotal(), g.after) << g.soundId;
    }
    EXPECT_FALSE(loadSilence(-1, 0.01));
    EXPECT_FALSE(engine->loadBufferFromData(3, nullptr, AL_FORMAT_MONO16, 0, kRate));
    EXPECT_FALSE(engine->validateBufferId(3)) << "no data: the slot failed";
}

TEST_F(SASoundEngineTest, BufferSizesAndDurations)
{
    // The length is fixed, so only the frame size changes the duration. At 44100 Hz, 88200 bytes
    // last 2 seconds at one byte per frame, 1 second at two, and half a second at the four bytes
    // of 16-bit stereo.
    std::vector<unsigned char> pcm(88200, 0x80);
    struct Case {
        ALenum format;
        float seconds;
    };
    const Case cases[] = {{AL_FORMAT_MONO8, 2.0f}, {AL_FORMAT_MONO16, 1.0f}, {AL_FORMAT_STEREO8, 1.0f},
                          {AL_FORMAT_STEREO16, 0.5f}};
    // Slot 1 is loaded again without an unload in between, so the queries must describe the newest
    // data.
    for (const Case& c : cases) {
        ASSERT_TRUE(engine->loadBufferFromData(1, pcm.data(), c.format, 88200, 44100));
        EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(1), c.seconds) << c.format;
        EXPECT_EQ(engine->bufferSizeInBytes(1), 88200);
        EXPECT_EQ(engine->bufferFrequencyInHertz(1), 44100);
    }
    // One id below the range, one empty slot inside it, and the first id past the 64 slots. All
    // answer -1, which cannot be mistaken for a real size, rate or duration.
    for (int invalid : {-1, 2, 64}) {
        EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(invalid), -1.0f);
        EXPECT_EQ(engine->bufferSizeInBytes(invalid), -1);
        EXPECT_EQ(engine->bufferFrequencyInHertz(invalid), -1);
    }
    ASSERT_TRUE(engine->unloadBuffer(1));
    EXPECT_FALSE(engine->validateBufferId(1));
    EXPECT_EQ(engine->playSound(1, 0, 1, 0, 1, false), kCDPlayRefused);
}

TEST_F(SASoundEngineTest, RefusalsAndUnavailableSources)
{
    ASSERT_TRUE(loadSilence(0, 1.0));
    // Two results tell failures apart: kCDPlayRefused for an empty slot or something switched off,
    // kCDSourceUnavailable when the group cannot supply a source.
    EXPECT_EQ(engine->playSound(5, 0, 1, 0, 1, false), kCDPlayRefused) << "empty slot";
    EXPECT_EQ(engine->playSound(0, 7, 1, 0, 1, false), kCDSourceUnavailable) << "no such group";

    engine->setEnabled(false);
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), kCDPlayRefused);
    engine->setEnabled(true);

    // The two groups share out the 32 sources as 2 + 30 and replace the single default group. A
    // group of two can be filled with just two plays.
    engine->defineSourceGroups(std::vector<int>{2, 30});
    ASSERT_EQ(engine->sourceGroupTotal(), 2);
    // A source in this group is not taken over while it plays, so the third play fails. The
    // default behaviour, shown in the rotation test, would cut off the oldest sound instead.
    engine->setSourceGroupNonInterruptible(0, true);
    const ALuint a = engine->playSound(0, 0, 1, 0, 1, false);
    const ALuint b = engine->playSound(0, 0, 1, 0, 1, false);
    EXPECT_EQ(stateOf(a), AL_PLAYING);
    EXPECT_EQ(stateOf(b), AL_PLAYING);
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), kCDSourceUnavailable) << "both sources play";
    // Runs past the end of the 1.0 second sounds, which frees their sources.
    render(1.1);
    EXPECT_NE(engine->playSound(0, 0, 1, 0, 1, false), kCDSourceUnavailable) << "they have ended";

    const ALuint c = engine->playSound(0, 1, 1, 0, 1, true);
    // Acts on sounds already playing as well as on later ones: c stops at once, and group 1
    // refuses plays until the flag is cleared.
    engine->setSourceGroupEnabled(1, true);
    EXPECT_TRUE(engine->sourceGroupEnabled(1)) << "true silences the group";
    EXPECT_EQ(stateOf(c), AL_STOPPED);
    EXPECT_EQ(engine->playSound(0, 1, 1, 0, 1, false), kCDPlayRefused);
    engine->setSourceGroupEnabled(1, false);
    EXPECT_NE(engine->playSound(0, 1, 1, 0, 1, false), kCDPlayRefused);
}

TEST_F(SASoundEngineTest, RotationTakesOverTheOldestAndStaleIdsNoLongerAct)
{
    ASSERT_TRUE(loadSilence(0, 2.0));
    std::vector<ALuint> ids{engine->playSound(0, 0, 1, 0, 1, false)};
    const ALuint shared = engine->sourceForEffect(ids[0]);
    ASSERT_NE(shared, 0u);
    // Together with the first play this makes 33. The first 32 fill the sources one by one, and
    // the last wraps round to the source of ids[0] although its 2 second sound has not ended.
    for (int i = 1; i < 33; ++i)
        ids.push_back(engine->playSound(0, 0, 1, 0, 1, false));
    EXPECT_EQ(engine->sourceForEffect(ids[32]), shared) << "the 33rd play takes over the first source";
    EXPECT_NE(ids[0], ids[32]) << "under a new id";
    EXPECT_EQ(engine->sourceForEffect(ids[0]), 0u);

    engine->stopSound(ids[0]);
    engine->pauseSound(ids[0]);
    EXPECT_EQ(sourceState(shared), AL_PLAYING) << "a stale id leaves the new sound alone";
    engine->pauseSound(ids[32]);
    EXPECT_EQ(sourceState(shared), AL_PAUSED);
    engine->resumeSound(ids[32]);
    EXPECT_EQ(sourceState(shared), AL_PLAYING);
    engine->stopSound(ids[32]);
    EXPECT_EQ(sourceState(shared), AL_STOPPED);
    engine->resumeSound(ids[32]);
    EXPECT_EQ(sourceState(shared), AL_STOPPED) << "only paused sources resume";

    // A failed play returns a value of the same type as an effect id, so callers may pass it
    // straight on. It maps to source 0, meaning no source.
    for (ALuint sentinel : {kCDPlayRefused, kCDSourceUnavailable}) {
        engine->stopSound(sentinel);
        EXPECT_EQ(engine->sourceForEffect(sentinel), 0u);
    }
    // Watches ids[1] because it still owns its source, while ids[0] is stale and ids[32] has
    // already been stopped.
    engine->pauseAllSounds();
    EXPECT_EQ(stateOf(ids[1]), AL_PAUSED);
    engine->resumeAllSounds();
    EXPECT_EQ(stateOf(ids[1]), AL_PLAYING);
    engine->stopAllSounds();
    EXPECT_EQ(stateOf(ids[1]), AL_STOPPED);
}

TEST_F(SASoundEngineTest, MuteKeepsTheMasterGain)
{
    // Muting silences the OpenAL listener, whereas masterGain keeps reporting the stored value: 0
    // against 0.5 here.
    engine->setMasterGain(0.5f);
    engine->setMute(true);
    float listener = -1.0f;
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_FLOAT_EQ(listener, 0.0f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
    engine->setMasterGain(0.25f);
    engine->setMute(false);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.25f) << "a gain set while muted applies at unmute";
    EXPECT_TRUE(engine->getGainWorks());
}

TEST_F(SASoundEngineTest, ReservedSourcesAreSkippedUntilReleased)
{
    ASSERT_TRUE(loadSilence(0, 1.0));
    engine->defineSourceGroups(std::vector<int>{2});
    SASoundSource* reserved = engine->soundSourceForSound(0, 0);
    ASSERT_NE(reserved, nullptr);
    // Holds the source object beyond the pool's own reference. The release further down balances
    // it.
    reserved->retain();
    EXPECT_FLOAT_EQ(reserved->durationInSeconds(), 1.0f);
    // With one of two sources reserved, both plays must land on the other, the second cutting off
    // the first.
    const ALuint first = engine->sourceForEffect(engine->playSound(0, 0, 1, 0, 1, false));
    const ALuint second = engine->sourceForEffect(engine->playSound(0, 0, 1, 0, 1, false));
    EXPECT_EQ(second, first) << "only the free source rotates";
    EXPECT_NE(first, reserved->sourceId());

    reserved->setGain(0.4f);
    reserved->setMute(true);
    EXPECT_FLOAT_EQ(reserved->gain(), 0.4f);
    reserved->setMute(false);
    EXPECT_FLOAT_EQ(reserved->gain(), 0.4f);
    reserved->setPan(-1.0f);
    EXPECT_FLOAT_EQ(reserved->pan(), -1.0f);
    EXPECT_TRUE(reserved->play());
    EXPECT_TRUE(reserved->isPlaying());
    reserved->setEnabled(false);
    EXPECT_FALSE(reserved->isPlaying());
    EXPECT_FALSE(reserved->play()) << "disabled";
    // The source returns to the rotation once the last reference is gone, which takes both this
    // release and the pool's clearing.
    reserved->release();
    PoolManager::getInstance()->getCurrentPool()->clear();

    const ALuint a = engine->playSound(0, 0, 1, 0, 1, false);
    const ALuint b = engine->playSound(0, 0, 1, 0, 1, false);
    EXPECT_NE(engine->sourceForEffect(a), engine->sourceForEffect(b)) << "both sources rotate again";
}

TEST_F(SASoundEngineTest, AsynchronousLoadingReportsProgressAndCompletion)
{
    const std::string one = wav("one.wav", 0.1);
    const std::string two = wav("two.wav", 0.2);
    std::atomic<int> completions{0};
    // Only the address matters: it is the key by which the observer is removed again.
    const int owner = 0;
    SANotificationCenter::getInstance()->addObserver(kCDN_AsynchLoadComplete, &owner, [&] { ++completions; });
    // An empty request still completes and notifies, so a caller waiting for the notification does
    // not hang.
    engine->loadBuffersAsynchronously({});
    ASSERT_TRUE(waitUntil([&] { return completions.load() == 1; }));
    EXPECT_FLOAT_EQ(engine->asynchLoadProgress(), 1.0f);

    // One missing file does not hold up the batch: progress reaches 1 and the other two slots are
    // usable.
    engine->loadBuffersAsynchronously({{3, one}, {4, two}, {5, file("missing.wav")}});
    ASSERT_TRUE(waitUntil([&] { return completions.load() == 2; }));
    SANotificationCenter::getInstance()->removeObserver(&owner);
    EXPECT_FLOAT_EQ(engine->asynchLoadProgress(), 1.0f);
    EXPECT_TRUE(engine->validateBufferId(3));
    EXPECT_NEAR(engine->bufferDurationInSeconds(4), 0.2f, 1e-4f);
    EXPECT_FALSE(engine->validateBufferId(5)) << "a failed request leaves its slot failed";
}

TEST_F(SASoundEngineTest, InterruptGroupPassesMuteAndEnableOn)
{
    ASSERT_TRUE(loadSilence(0, 1.0));
    SAAudioInterruptTargetGroup group;
    group.setMute(true);
    group.addAudioInterruptTarget(engine.get());
    EXPECT_TRUE(engine->mute()) << "a new target takes the group's values";
    group.setMute(false);
    EXPECT_FALSE(engine->mute());
    group.setEnabled(false);
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), kCDPlayRefused);
    group.removeAudioInterruptTarget(engine.get());
    // The engine keeps the disabled state it had when it left the group.
    group.setEnabled(true);
    EXPECT_FALSE(engine->enabled()) << "removed targets hear nothing more";
}

TEST(SAFloatInterpolatorTest, Curves)
{
    struct Case {
        int type;
        float start, end, t, expected;
    };
    // Linear does not clamp t, so -0.5 gives -5. The S-curve values fit 3t² - 2t³: at 0.25 that is
    // 0.1875 - 0.03125 = 0.15625. The rising exponential fits 2^(10(t-1)) - 0.001, giving 0.03125
    // - 0.001 at one half, and jumps from 0.999 to exactly 1 at t = 1. The falling one fits
    // 2^(-10t). An unknown type yields 0, not the start value.
    const Case cases[] = {
        {kCDInterpolationLinear, 0, 10, 0.25f, 2.5f},
        {kCDInterpolationLinear, 0, 10, -0.5f, -5.0f},
        {kCDInterpolationSCurve, 0, 1, 0.5f, 0.5f},
        {kCDInterpolationSCurve, 0, 1, 0.25f, 0.15625f},
        {kCDInterpolationExponential, 0, 1, 0.0f, 0.0f},
        {kCDInterpolationExponential, 0, 1, 0.5f, 0.03025f},
        {kCDInterpolationExponential, 0, 1, 0.9999999f, 0.999f},
        {kCDInterpolationExponential, 0, 1, 1.0f, 1.0f},
        {kCDInterpolationExponential, 1, 0, 0.0f, 1.0f},
        {kCDInterpolationExponential, 1, 0, 0.5f, 0.03125f},
        {7, 3, 4, 0.5f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SAFloatInterpolator(c.type, c.start, c.end).interpolate(c.t), c.expected, 1e-4f)
            << c.type << " " << c.start << "->" << c.end << " at " << c.t;
}

TEST_F(SASoundEngineTest, EngineFaderEndsAtTheEndValueAndStopsTheSounds)
{
    ASSERT_TRUE(loadSilence(0, 1.0));
    const ALuint id = engine->playSound(0, 0, 1, 0, 1, true);
    SASoundEngineFader fader(engine.get(), kCDInterpolationLinear, 1.0f, 0.2f);
    // Halfway from 1.0 to 0.2 is 1.0 - 0.8 * 0.5 = 0.6.
    fader.modify(0.5f);
    EXPECT_NEAR(engine->masterGain(), 0.6f, 1e-5f);
    EXPECT_EQ(stateOf(id), AL_PLAYING);
    fader.stopTargetWhenComplete = true;
    // Past the end the fader holds the end value, although the linear curve alone would run on to
    // 1.0 - 0.8 * 1.5 = -0.2. Reaching the end is also what triggers the stop.
    fader.modify(1.5f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.2f);
    EXPECT_EQ(stateOf(id), AL_STOPPED);
}

} // namespace
} // namespace mica::test
