#include <gtest/gtest.h>

#include <string>

#include "AudioTestSupport.h"
#include "audio/linux/AudioDecoder.h"
#include "audio/linux/SASoundEngine.h"
#include "support/LogCapture.h"

namespace mica::test {
namespace {

using namespace SimpleAudio;

class SoundLoaderTest : public testing::Test {
protected:
    std::string file(const std::string& name) const { return (dir.path() / name).string(); }
    TempDir dir{"mica-audio-loader"};
};

TEST_F(SoundLoaderTest, FormatsSizesAndRates)
{
    struct Case {
        const char* name;
        int format;
        int channels;
        int rate;
        ALenum expected;
        int bytesPerFrame; // 0: refused
    };
    const Case cases[] = {
        {"u8mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 11025, AL_FORMAT_MONO8, 1},
        {"u8stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 22050, AL_FORMAT_STEREO8, 2},
        {"s16mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, AL_FORMAT_MONO16, 2},
        {"s16stereo.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, AL_FORMAT_STEREO16, 4},
        {"noextension", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, AL_FORMAT_MONO16, 2},
        // Not the WAV loader's: everything else comes out 16-bit.
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, AL_FORMAT_STEREO16, 4},
        {"u8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 1, 22050, AL_FORMAT_MONO16, 2},
        {"flac.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 16000, AL_FORMAT_MONO16, 2},
        // Refused: float WAV, big-endian WAV, and more than two channels for either loader.
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, 0, 0},
        {"rifx.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 1, 44100, 0, 0},
        {"six.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 44100, 0, 0},
        {"six.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 6, 44100, 0, 0},
    };
    const std::int64_t frames = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name);
        ASSERT_TRUE(writeSound(path, c.format, c.channels, c.rate, frames));
        LogCapture log;
        int size = -1;
        ALenum format = 0;
        int freq = 0;
        const auto data = SAGetOpenALAudioData(path, size, format, freq);
        if (c.bytesPerFrame == 0) {
            EXPECT_TRUE(data.empty());
            EXPECT_EQ(log.lines().size(), 1u) << "one line says why";
            continue;
        }
        EXPECT_EQ(size, static_cast<int>(frames) * c.bytesPerFrame);
        EXPECT_EQ(data.size(), static_cast<std::size_t>(size));
        EXPECT_EQ(format, c.expected);
        EXPECT_EQ(freq, c.rate);
    }
}

TEST_F(SoundLoaderTest, BrokenFilesAreRefusedWithoutLargeAllocations)
{
    // A WAV header that claims 2 GB of data in a 52-byte file.
    std::string header("RIFF\xf0\xff\xff\x7f" "WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0"
                       "data\xf0\xff\xff\x7f", 44);
    header.append(8, '\0');
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.wav", ""},
        {"garbage.ogg", "OggS not really"},
        {"truncated.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16)},
        {"claims2gb.wav", header},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name);
        writeBytes(path, c.bytes);
        int size = -1;
        ALenum format = 0;
        int freq = 0;
        const auto data = SAGetOpenALAudioData(path, size, format, freq);
        EXPECT_LE(data.size(), c.bytes.size()) << "never more than the file holds";
        EXPECT_EQ(data.size(), static_cast<std::size_t>(std::max(size, 0)));
    }
    int size = -1;
    ALenum format = 0;
    int freq = 0;
    EXPECT_TRUE(SAGetOpenALAudioData(file("missing.wav"), size, format, freq).empty());
    EXPECT_TRUE(SAGetOpenALAudioData(dir.path().string(), size, format, freq).empty()) << "a folder";
}

TEST_F(SoundLoaderTest, DecoderReadsAndSeeks)
{
    const std::string path = file("ramp.wav");
    ASSERT_TRUE(writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, 800));
    audio::AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(path));
    EXPECT_EQ(decoder.channels(), 2);
    EXPECT_EQ(decoder.sampleRate(), 8000);
    EXPECT_EQ(decoder.frames(), 800);
    std::vector<int16_t> all(1600), tail(200);
    EXPECT_EQ(decoder.readFrames(all.data(), 1000), 800);
    EXPECT_EQ(decoder.readFrames(all.data(), 10), 0) << "at the end";
    ASSERT_TRUE(decoder.seek(700));
    EXPECT_EQ(decoder.readFrames(tail.data(), 100), 100);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), all.begin() + 1400));
    EXPECT_FALSE(decoder.seek(-1));
}

} // namespace
} // namespace mica::test
