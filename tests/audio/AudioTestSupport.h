#pragma once

#include <AL/al.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/linux/AudioDevice.h"
#include "support/TempDir.h"

namespace mica::test {

/// A new sound file for libsndfile to write, or null.
inline SNDFILE* openSoundForWriting(const std::string& path, int format, int channels, int rate)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    return sf_open(path.c_str(), SFM_WRITE, &info);
}

/// Writes a sound file with libsndfile: `frames` frames of a quiet sine (a different tone per
/// channel), in any container/encoding libsndfile can write.
inline bool writeSound(const std::string& path, int format, int channels, int rate, std::int64_t frames)
{
    SNDFILE* file = openSoundForWriting(path, format, channels, rate);
    if (!file)
        return false;
    std::vector<short> block(static_cast<std::size_t>(4096 * channels));
    std::int64_t written = 0;
    while (written < frames) {
        const std::int64_t n = std::min<std::int64_t>(4096, frames - written);
        for (std::int64_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                block[static_cast<std::size_t>(i * channels + c)] = static_cast<short>(
                    8000.0 * std::sin(2.0 * M_PI * (220.0 * (c + 1)) * static_cast<double>(written + i) / rate));
        sf_writef_short(file, block.data(), n);
        written += n;
    }
    sf_close(file);
    return true;
}

/// Writes a sine at 1.4 times full scale, clipped to it, in float samples: lossy encoders overshoot
/// full scale on such a sound, so a decoder that wraps instead of saturating flips samples' signs.
inline bool writeLoudSound(const std::string& path, int format, int channels, int rate, std::int64_t frames)
{
    SNDFILE* file = openSoundForWriting(path, format, channels, rate);
    if (!file)
        return false;
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(
                std::clamp(1.4 * std::sin(2.0 * M_PI * 220.0 * (c + 1) * static_cast<double>(i) / rate), -1.0, 1.0));
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return true;
}

/// Drops the last `bytes` bytes of a file: an Ogg cut so no longer tells its length.
inline bool cutFile(const std::string& path, std::size_t bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string all;
    char block[4096];
    std::size_t n = 0;
    while ((n = std::fread(block, 1, sizeof(block), f)) > 0)
        all.append(block, n);
    std::fclose(f);
    if (all.size() <= bytes)
        return false;
    f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(all.data(), 1, all.size() - bytes, f) == all.size() - bytes;
    return std::fclose(f) == 0 && ok;
}

/// Frames a file decodes to, read until the decoder stops.
inline std::int64_t decodableFrames(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return -1;
    std::vector<short> block(static_cast<std::size_t>(4096 * info.channels));
    std::int64_t total = 0;
    sf_count_t n = 0;
    while ((n = sf_readf_short(file, block.data(), 4096)) > 0)
        total += n;
    sf_close(file);
    return total;
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

/// Polls `condition` until it holds (true) or a minute passes (false); for work other threads do
/// (a loaded machine can take long, and a condition that holds returns at once).
inline bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline ALint sourceState(ALuint source)
{
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

/**
 * @brief Every audio test runs on a loopback device: nothing is heard, and audio time passes only
 * when the test mixes it. After each 0.05 s mixed, every streaming thread gets to refill what was
 * mixed, so no stream runs dry because the test mixes faster than real time.
 */
class LoopbackAudioTest : public testing::Test {
protected:
    static constexpr int kRate = 44100;

    void SetUp() override
    {
        audio::AudioDevice::setLoopback(true, kRate);
        ASSERT_TRUE(dir.valid());
    }
    void TearDown() override { audio::AudioDevice::setLoopback(false); }

    std::string file(const std::string& name) const { return (dir.path() / name).string(); }

    /// A loud Ogg Vorbis of `seconds` whose last 100 bytes are cut off: its length is unknown.
    std::string cutOgg(const std::string& name, double seconds, int channels = 1)
    {
        const std::string path = file(name);
        EXPECT_TRUE(writeLoudSound(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, channels, kRate,
                                   static_cast<std::int64_t>(seconds * kRate)));
        EXPECT_TRUE(cutFile(path, 100));
        return path;
    }

    /// A 16-bit WAV of `seconds` at `rate`.
    std::string wav(const std::string& name, double seconds, int channels = 1, int rate = kRate,
                    int encoding = SF_FORMAT_PCM_16)
    {
        const std::string path = file(name);
        EXPECT_TRUE(writeSound(path, SF_FORMAT_WAV | encoding, channels, rate,
                               static_cast<std::int64_t>(seconds * rate)));
        return path;
    }

    void render(double seconds)
    {
        const int step = kRate / 20;
        int left = static_cast<int>(seconds * kRate);
        while (left > 0) {
            const int frames = std::min(step, left);
            ASSERT_TRUE(audio::AudioDevice::render(frames));
            left -= frames;
            ASSERT_TRUE(waitUntil([] { return audio::AudioDevice::streamsCaughtUp(); }));
        }
    }

    TempDir dir{"mica-audio"};
};

} // namespace mica::test
