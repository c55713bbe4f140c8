/*
 * Plays effects and music by file name through the public facade, then looks at the engine below
 * it to see what really happened. A name is resolved to a path through the search paths, the path
 * gets one buffer id, and each play returns an effect id of its own. The facade, the platform
 * engine and the file utilities are singletons, so state would carry over between tests without
 * the teardown here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "audio/SimpleAudioEngine.h"
#include "audio/linux/SAAudioManager.h"
#include "audio/linux/SASimpleAudioEngine.h"
#include "core/files/FileUtils.h"
#include "support/LogCapture.h"

namespace mica::test {
namespace {

using SimpleAudio::SimpleAudioEngine;

class SimpleAudioEngineTest : public LoopbackAudioTest {
protected:
    void SetUp() override
    {
        LoopbackAudioTest::SetUp();
        // Lets the tests name files without a folder, the way game code does.
        FileUtils::getInstance()->addSearchPath(dir.path().string(), true);
    }
    void TearDown() override
    {
        // Shuts the audio side down before the base fixture is torn down, in the reverse order of
        // SetUp. The file utilities go too, because their search path points into this test's
        // temporary folder.
        SimpleAudioEngine::end();
        FileUtils::getInstance()->purgeCachedEntries();
        FileUtils::destroyInstance();
        LoopbackAudioTest::TearDown();
    }

    // Looked up afresh on each call, since end() replaces the engine and a kept pointer would
    // dangle.
    static SimpleAudio::SASoundEngine* engine() { return SimpleAudio::SASimpleAudioEngine::sharedEngine()->soundEngine(); }
    static ALint effectState(unsigned int id) { return sourceState(engine()->sourceForEffect(id)); }
};

TEST_F(SimpleAudioEngineTest, VolumesAreClamped)
{
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    struct Case {
        float set;
        float expected;
    };
    // Values outside 0 to 1 are pulled to the nearer limit: -0.5 becomes 0 and 1.7 becomes 1,
    // while 0.3 passes unchanged. Music and effects follow the same rule.
    for (const Case& c : {Case{-0.5f, 0.0f}, Case{1.7f, 1.0f}, Case{0.3f, 0.3f}}) {
        audio->setBackgroundMusicVolume(c.set);
        EXPECT_FLOAT_EQ(audio->getBackgroundMusicVolume(), c.expected) << c.set;
        audio->setEffectsVolume(c.set);
        EXPECT_FLOAT_EQ(audio->getEffectsVolume(), c.expected) << c.set;
    }
}

TEST_F(SimpleAudioEngineTest, EffectsLoadOncePlayByNameAndStopByCurrentId)
{
    wav("hit.wav", 1.0);
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    const unsigned int first = audio->playEffect("hit.wav");
    ASSERT_NE(first, SimpleAudio::kCDPlayRefused);
    EXPECT_EQ(effectState(first), AL_PLAYING);
    // In a new engine the first file takes buffer id 0, so an empty slot 1 shows that nothing was
    // loaded twice.
    EXPECT_TRUE(engine()->validateBufferId(0));
    EXPECT_FALSE(engine()->validateBufferId(1)) << "one buffer for one file";

    std::vector<unsigned int> ids{first};
    // Uses the full path where the first play used the bare name. These 32 plays also bring the
    // total to 33, one more than the engine has sources.
    for (int i = 1; i < 33; ++i)
        ids.push_back(audio->playEffect((dir.path() / "hit.wav").string().c_str()));
    EXPECT_FALSE(engine()->validateBufferId(1)) << "named two ways, resolved to one path: still one buffer";
    audio->stopEffect(first);
    EXPECT_EQ(effectState(ids[32]), AL_PLAYING) << "the 33rd effect took over the first source; the old id is stale";
    audio->pauseEffect(ids[32]);
    EXPECT_EQ(effectState(ids[32]), AL_PAUSED);
    audio->resumeEffect(ids[32]);
    EXPECT_EQ(effectState(ids[32]), AL_PLAYING);
    audio->stopEffect(ids[32]);
    EXPECT_EQ(effectState(ids[32]), AL_STOPPED);
    // ids[5] is one of the effects that still own their source, unlike the stale first id.
    audio->pauseAllEffects();
    EXPECT_EQ(effectState(ids[5]), AL_PAUSED);
    audio->resumeAllEffects();
    EXPECT_EQ(effectState(ids[5]), AL_PLAYING);
    audio->stopAllEffects();
    EXPECT_EQ(effectState(ids[5]), AL_STOPPED);

    // The file lasts one second, so an effect still playing after 1.5 seconds must have looped.
    const unsigned int looping = audio->playEffect("hit.wav", true, 1.0f, 0.0f, 1.0f);
    render(1.5);
    EXPECT_EQ(effectState(looping), AL_PLAYING);
}

TEST_F(SimpleAudioEngineTest, UnplayableEffectsAreRefusedWithALine)
{
    writeBytes(file("broken.wav"), "RIFF....WAVEfmt nothing");
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    // The first name cannot be found and the second is found but cannot be decoded. Each gets its
    // own log capture, so a line from one cannot vouch for the other.
    for (const char* name : {"nothing-here.wav", "broken.wav"}) {
        LogCapture log;
        EXPECT_EQ(audio->playEffect(name), SimpleAudio::kCDPlayRefused) << name;
        bool said = false;
        for (const auto& line : log.lines())
            said = said || line.find("cannot play effect") != std::string::npos;
        EXPECT_TRUE(said) << name;
    }
    // Remembered until unloaded: the file is not decoded again on every play.
    wav("broken.wav", 0.1);
    {
        // The file on disk is valid by now, so the refusal can only come from the remembered
        // failure. The missing decode message shows that the file was not tried again.
        LogCapture log;
        EXPECT_EQ(audio->playEffect("broken.wav"), SimpleAudio::kCDPlayRefused);
        for (const auto& line : log.lines())
            EXPECT_EQ(line.find("cannot decode"), std::string::npos) << line;
    }
    // Unloading also forgets a failure, which gives a repaired file another chance.
    audio->unloadEffect("broken.wav");
    EXPECT_NE(audio->playEffect("broken.wav"), SimpleAudio::kCDPlayRefused);
}

TEST_F(SimpleAudioEngineTest, SoundCutShortPlaysAsEffectAndAsMusic)
{
    cutOgg("cut.ogg", 1.0, 2);
    // Counts the frames that can really be decoded, as the cut file may hold fewer than were
    // written. Stereo 16-bit then needs 4 bytes for each of them.
    const std::int64_t frames = decodableFrames(file("cut.ogg"));
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    const unsigned int effect = audio->playEffect("cut.ogg");
    ASSERT_NE(effect, SimpleAudio::kCDPlayRefused);
    EXPECT_EQ(engine()->bufferSizeInBytes(0), frames * 4);
    // Silences the effect, so that the peak measured below can only come from the music.
    audio->stopAllEffects();

    audio->playBackgroundMusic("cut.ogg", false);
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    std::vector<int16_t> mixed;
    ASSERT_TRUE(audio::AudioDevice::render(kRate / 10, &mixed));
    // Kept as an int because the magnitude of -32768 does not fit in 16 bits.
    int peak = 0;
    for (int16_t sample : mixed)
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    EXPECT_GT(peak, 1000) << "the music is heard";
}

TEST_F(SimpleAudioEngineTest, UnloadFreesTheIdAndEndStartsAfresh)
{
    wav("a.wav", 0.1);
    wav("b.wav", 0.1);
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    // Unloading a name that was never loaded must change nothing: the preload that follows still
    // gets id 0.
    audio->unloadEffect("a.wav");
    audio->preloadEffect("a.wav");
    EXPECT_TRUE(engine()->validateBufferId(0));
    audio->unloadEffect("a.wav");
    EXPECT_FALSE(engine()->validateBufferId(0));
    audio->preloadEffect("b.wav");
    EXPECT_TRUE(engine()->validateBufferId(0)) << "the freed id is reused";

    // The engine() call on the next line already builds the replacement, whose buffer slots are
    // empty.
    SimpleAudioEngine::end();
    EXPECT_FALSE(engine()->validateBufferId(0)) << "a new platform side loads afresh";
    EXPECT_NE(SimpleAudioEngine::getInstance()->playEffect("a.wav"), SimpleAudio::kCDPlayRefused);
    EXPECT_TRUE(engine()->validateBufferId(0));
}

TEST_F(SimpleAudioEngineTest, BackgroundMusicThroughTheFacade)
{
    wav("theme.wav", 2.0, 2);
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    EXPECT_TRUE(audio->willPlayBackgroundMusic());
    audio->playBackgroundMusic("theme.wav", true);
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    render(0.2);
    // Paused music counts as not playing, although it can be resumed.
    audio->pauseBackgroundMusic();
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    audio->resumeBackgroundMusic();
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    audio->stopBackgroundMusic(true);
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    // The track stays known after a stop, so rewinding starts it again without naming the file.
    audio->rewindBackgroundMusic();
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
}

} // namespace
} // namespace mica::test
