/*
 * Checks how two audio engines share one OpenAL device and context through AudioDevice, and how
 * the device behaves where there is no sound output. The first test follows the context while one
 * engine and then the other lets go of it. The second turns loopback off and acquires the device
 * directly, with the log and stderr captured, then gives it back with release.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "AudioTestSupport.h"
#include "audio/AudioEngine.h"
#include "audio/linux/AudioDevice.h"
#include "audio/linux/SASoundEngine.h"
#include "support/LogCapture.h"

namespace mica::test {
namespace {

using SharedDeviceTest = LoopbackAudioTest;

/// What is written to the process's stderr (by any library) while it lives.
class StderrCapture {
public:
    // Redirects the file descriptor itself, so text from C libraries is caught as well. Flushing
    // first sends older buffered text to the real stderr. If no temporary file can be made, stderr
    // stays as it is and text() returns nothing.
    StderrCapture()
    {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        m_file = std::tmpfile();
        if (m_file)
            dup2(fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Ends the capture, so later output is not included. A second call returns the same text, as
    // restore() then does nothing and the file is read from its start again.
    std::string text()
    {
        restore();
        std::string out;
        if (!m_file)
            return out;
        // The duplicated descriptor shares its offset with the file, and the writes left it at the
        // end: without the rewind nothing would be read.
        std::rewind(m_file);
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, m_file)) > 0;)
            out.append(chunk, n);
        return out;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        // Must come before the dup2, while the descriptor still leads to the temporary file, or
        // buffered text would miss the capture.
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }

    int m_saved{-1};
    std::FILE* m_file{nullptr};
};

TEST_F(SharedDeviceTest, BothEnginesShareOneDeviceAndContext)
{
    auto effects = std::make_unique<SimpleAudio::SASoundEngine>();
    ASSERT_TRUE(effects->init());
    ALCcontext* context = alcGetCurrentContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(effects->openALContext(), context);

    const std::string path = wav("shared.wav", 0.1);
    ASSERT_NE(experimental::AudioEngine::play2d(path), experimental::AudioEngine::INVAILD_AUDIO_ID);
    EXPECT_EQ(alcGetCurrentContext(), context) << "the second engine did not make a context of its own";
    EXPECT_EQ(effects->sourceTotal(), 32) << "each engine has its own sources";

    // The engine that was set up first goes first, which shows that the device belongs to its
    // users together and not to the one that opened it.
    effects.reset();
    EXPECT_EQ(alcGetCurrentContext(), context) << "still in use by the other engine";
    EXPECT_NE(audio::AudioDevice::device(), nullptr);
    experimental::AudioEngine::end();
    EXPECT_EQ(audio::AudioDevice::device(), nullptr) << "closed with its last user";
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

TEST(AudioDeviceTest, WithoutASoundCardTheGameRunsSilent)
{
    audio::AudioDevice::setLoopback(false);
    LogCapture log;
    StderrCapture stderrText;
    const bool acquired = audio::AudioDevice::acquire();
    // The sound libraries' own probing (OpenAL's backends, alsa-lib under them) says nothing: the
    // engine's one line is all a run without a sound card prints.
    const std::string printed = stderrText.text();
    EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("AL lib"), std::string::npos) << printed;
    ASSERT_TRUE(acquired) << "a real device, or the silent fallback";
    EXPECT_FALSE(audio::AudioDevice::isLoopback()) << "not the tests' hand-driven device";
    if (audio::AudioDevice::isSilent()) {
        EXPECT_EQ(log.lines(), std::vector<std::string>{"AudioDevice: no sound output device, audio runs silent\n"});
        // Time still passes: a short sound ends by itself.
        std::vector<int16_t> pcm(441, 0);
        ALuint buffer = 0, source = 0;
        alGenBuffers(1, &buffer);
        // 441 samples at 44100 Hz last 10 ms. The size is given in bytes, two for each sample.
        alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), static_cast<ALsizei>(pcm.size() * 2), 44100);
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcePlay(source);
        // No test code renders here, so the silent device has to move time on by itself.
        EXPECT_TRUE(waitUntil([source] { return sourceState(source) == AL_STOPPED; }));
        // The source goes first, because OpenAL refuses to delete a buffer that is still attached
        // to a source.
        alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
    }
    audio::AudioDevice::release();
    EXPECT_EQ(audio::AudioDevice::device(), nullptr);
}

} // namespace
} // namespace mica::test
