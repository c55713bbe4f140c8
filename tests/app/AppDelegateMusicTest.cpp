/*
 * Checks that background music pauses when the app goes to the background, resumes when it comes
 * back, and stays silent if the game had stopped it. The fixture writes a short tone into a
 * temporary WAV file; the test launches the host, plays the tone and sends the life-cycle events
 * through Injection. Loopback is set before the app is built and cleared once it is gone.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "ConfigParser.h"
#include "GameResources.h"
#include "audio/SimpleAudioEngine.h"
#include "audio/linux/AudioDevice.h"
#include "core/files/FileUtils.h"
#include "linux/AppController.h"
#include "platform/linux/Injection.h"
#include "sdk/MessagingService.h"
#include "support/TempDir.h"

namespace mica {
namespace {

/// The game's music follows the app into the background and back, on a loopback audio device.
class AppDelegateMusicTest : public testing::Test {
protected:
    void SetUp() override
    {
        audio::AudioDevice::setLoopback(true);
        ConfigParser::purge();
        sdk::MessagingService::reset();
        ASSERT_TRUE(dir.valid());
        music = (dir.path() / "theme.wav").string();
        SF_INFO info{};
        info.samplerate = 22050;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(music.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        // One second of mono sound at the file's 22050 Hz; the step of 0.05 radians per sample
        // gives a tone of about 175 Hz.
        std::vector<short> samples(22050);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>(4000.0 * std::sin(static_cast<double>(i) * 0.05));
        sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(file);
    }
    void TearDown() override
    {
        ConfigParser::purge();
        sdk::MessagingService::reset();
        FileUtils::destroyInstance();
        audio::AudioDevice::setLoopback(false);
    }

    test::TempDir dir{"mica-app-music"};
    test::GameResources resources;
    std::string music;
};

TEST_F(AppDelegateMusicTest, BackgroundPausesTheMusicAndForegroundResumesIt)
{
    {
        // The block destroys the controller, then the app, before the device is checked again.
        AppDelegate app;
        AppController controller(HostOptions{});
        ASSERT_TRUE(controller.didFinishLaunching());
        auto* audio = SimpleAudio::SimpleAudioEngine::getInstance();
        // Played looped, because the tone could otherwise run out and a false answer would not
        // prove the pause.
        audio->playBackgroundMusic(music.c_str(), true);
        ASSERT_TRUE(audio->isBackgroundMusicPlaying());

        ASSERT_TRUE(Injection::enterBackground());
        EXPECT_FALSE(audio->isBackgroundMusicPlaying());
        ASSERT_TRUE(Injection::enterForeground());
        EXPECT_TRUE(audio->isBackgroundMusicPlaying());

        // Music the game stopped itself stays stopped.
        audio->stopBackgroundMusic();
        ASSERT_TRUE(Injection::enterBackground());
        ASSERT_TRUE(Injection::enterForeground());
        EXPECT_FALSE(audio->isBackgroundMusicPlaying());
        // An open device here gives the null check after the block its meaning.
        EXPECT_NE(audio::AudioDevice::device(), nullptr);
    }
    EXPECT_EQ(audio::AudioDevice::device(), nullptr) << "the app's end releases the audio device";
}

} // namespace
} // namespace mica
