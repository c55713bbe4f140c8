/*
 * Checks how sound files become the raw 8-bit or 16-bit samples that OpenAL takes, with no audio
 * device involved. Each test writes its own files to a temporary folder, then loads them whole
 * through the effects loaders or frame by frame through the decoder. The loaders return the bytes
 * and fill in size, format and rate through references, with empty data meaning refusal. Damaged,
 * oversized and overly loud input gets as much attention as valid files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AudioTestSupport.h"
#include "audio/linux/AudioDecoder.h"
#include "audio/linux/SASoundEngine.h"
#include "core/base/Settings.h"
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
    // The frame size follows from the format: 1000 frames of 16-bit stereo are 4000 bytes. Only
    // 8-bit WAV stays 8-bit, so the 8-bit AIFF doubles to 2 bytes per frame. An upper-case
    // extension, or none at all, must not keep a WAV from loading.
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
        // Starts after the file is written, so that only the loader's own lines are counted.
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
    // Adds 8 bytes of sample data to the 44 of the header, which makes the 52. The explicit length
    // above is needed because the literal contains zero bytes, and a plain C string would end at
    // the first of them.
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
        // Holds for these inputs because uncompressed audio cannot decode to more bytes than it
        // occupies. The file that claims 2 GB may therefore yield 52 bytes at most.
        EXPECT_LE(data.size(), c.bytes.size()) << "never more than the file holds";
        // A refusal may leave size at its initial -1, which counts as zero here to agree with the
        // empty data.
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
    // Buffers are sized in samples but the decoder counts frames. In stereo, 800 frames need 1600
    // samples and 100 frames need 200.
    std::vector<int16_t> all(1600), tail(200);
    // Asking for more than is left returns what there is, and the next read returns 0 instead of
    // an error.
    EXPECT_EQ(decoder.readFrames(all.data(), 1000), 800);
    EXPECT_EQ(decoder.readFrames(all.data(), 10), 0) << "at the end";
    // Frame 700 leaves exactly 100 frames to read, and they start at sample 700 * 2 = 1400 of the
    // full read.
    ASSERT_TRUE(decoder.seek(700));
    EXPECT_EQ(decoder.readFrames(tail.data(), 100), 100);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), all.begin() + 1400));
    EXPECT_FALSE(decoder.seek(-1));
}

TEST_F(SoundLoaderTest, LoudLossySoundsSaturateInsteadOfWrapping)
{
    // Decoded samples can exceed full scale in these formats. Without saturation a value of 1.1
    // would scale to 36043 and wrap to -29493 in 16 bits, which is heard as a loud crack.
    const struct {
        const char* name;
        int format;
        int rate;
    } cases[] = {
        {"loud.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
        {"loud.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
        {"loud.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
        {"loud-float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name);
        ASSERT_TRUE(writeLoudSound(path, c.format, 1, c.rate, c.rate));
        // What the decoder produces before any conversion, as the reference.
        SF_INFO info{};
        SNDFILE* reference = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(reference, nullptr);
        // Lossy formats may decode to more frames than were written, hence the spare room. The
        // resize then trims the vector to the frames actually read, which the later checks take as
        // the true length.
        std::vector<float> expected(static_cast<std::size_t>(c.rate) + 4096);
        expected.resize(static_cast<std::size_t>(sf_readf_float(reference, expected.data(),
                                                                static_cast<sf_count_t>(expected.size()))));
        sf_close(reference);

        audio::AudioDecoder decoder;
        ASSERT_TRUE(decoder.open(path));
        // Ten samples more than the reference, so a decoder that returned too many frames would be
        // noticed.
        std::vector<int16_t> decoded(expected.size() + 10);
        ASSERT_EQ(decoder.readFrames(decoded.data(), static_cast<std::int64_t>(decoded.size())),
                  static_cast<std::int64_t>(expected.size()));
        int flipped = 0;
        int atFullScale = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Only samples beyond half scale are compared, since close to zero a small rounding
            // difference could change the sign harmlessly.
            flipped += (expected[i] > 0.5f && decoded[i] < 0) || (expected[i] < -0.5f && decoded[i] > 0);
            // Accepts both -32767 and -32768 as the negative limit, because scaling by 32767 or by
            // 32768 leads to different ends.
            atFullScale += decoded[i] >= 32767 || decoded[i] <= -32767;
        }
        EXPECT_EQ(flipped, 0);
        EXPECT_GT(atFullScale, 1000) << "loud parts stay at full scale";

        int size = 0;
        ALenum format = 0;
        int freq = 0;
        // Called directly because the general loader refuses float WAV, which is one of the cases.
        // Mono 16-bit output means 2 bytes per reference frame.
        const auto data = CDloadCafAudioData(path, size, format, freq);
        ASSERT_EQ(data.size(), expected.size() * 2);
        EXPECT_EQ(std::memcmp(data.data(), decoded.data(), data.size()), 0) << "the effects loader decodes alike";
    }
}

TEST_F(SoundLoaderTest, SoundCutShortLoadsWhatDecodesWithinTheCap)
{
    const std::string path = file("cut.ogg");
    ASSERT_TRUE(writeLoudSound(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 44100));
    ASSERT_TRUE(cutFile(path, 100));
    // The file no longer states a usable length, so the expected count comes from decoding it.
    const std::int64_t frames = decodableFrames(path);
    ASSERT_GT(frames, 0);

    audio::AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(path));
    // An unknown length is reported as 0 frames and -1 bytes, so callers have to ask framesKnown
    // before reading 0 as an empty file.
    EXPECT_FALSE(decoder.framesKnown());
    EXPECT_EQ(decoder.frames(), 0);
    EXPECT_EQ(decoder.claimedBytes(4), -1);

    int size = 0;
    ALenum format = 0;
    int freq = 0;
    // Loading works without a known length, and the size reflects what was decoded.
    auto data = SAGetOpenALAudioData(path, size, format, freq);
    EXPECT_EQ(size, frames * 4);
    EXPECT_EQ(data.size(), static_cast<std::size_t>(size));
    EXPECT_EQ(format, AL_FORMAT_STEREO16);

    struct Cap {
        std::string value;
        bool loads;
    };
    // The limit is inclusive: a cap of exactly frames * 4 bytes still loads. Under the 4000 byte
    // cap, which is 1000 stereo frames, the sound is refused as a whole with one log line, not
    // shortened to fit.
    for (const Cap& cap : {Cap{"4000", false}, Cap{std::to_string(frames * 4), true}}) {
        SCOPED_TRACE(cap.value);
        Settings::getInstance()->set(audio::kMaxDecodedBytesSetting, cap.value);
        LogCapture log;
        data = SAGetOpenALAudioData(path, size, format, freq);
        // The settings are shared by the whole process, so the cap is removed straight after the
        // load, before any check.
        Settings::getInstance()->unset(audio::kMaxDecodedBytesSetting);
        EXPECT_EQ(data.empty(), !cap.loads);
        EXPECT_EQ(log.lines().size(), cap.loads ? 0u : 1u);
    }

    // A product that does not fit in 64 bits gives -1 instead of wrapping, while 2^40 * 4 = 2^42
    // fits and is returned as it is.
    EXPECT_EQ(audio::checkedMultiply(INT64_MAX, 4), -1);
    EXPECT_EQ(audio::checkedMultiply(1LL << 40, 4), 1LL << 42);
}

} // namespace
} // namespace mica::test
