/*
 * Measures two costs of the audio code: decoding a whole sound file to PCM, and mixing many
 * looping sources. The decode benchmarks share one helper that takes its file from a generator,
 * which writes it on the first request and reuses it afterwards, so encoding stays outside the
 * timed loop. The mixing benchmark needs no file: it switches the device to loopback before the
 * engine starts, then pulls the rendered samples itself.
 */
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/linux/AudioDevice.h"
#include "audio/linux/SASoundEngine.h"

namespace {

constexpr int kRate = 44100;

/// Ten seconds of stereo tones in a scratch folder, written once per format.
std::string soundFile(const char* name, int format)
{
    // Held by a function-local static, so the folder is made on the first call and removed with
    // its files at normal program exit.
    struct ScratchFolder {
        std::string path;
        ScratchFolder()
        {
            char pattern[] = "/tmp/mica-audio-bench-XXXXXX";
            if (mkdtemp(pattern))
                path = pattern;
        }
        ~ScratchFolder()
        {
            // Taking an error code keeps a failed removal from throwing out of the destructor.
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
    };
    static const ScratchFolder folder;
    const std::string path = folder.path + "/" + name;
    if (std::filesystem::exists(path))
        return path;
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // One second of interleaved stereo, 88200 samples, refilled for each of the ten seconds.
    std::vector<short> block(2 * kRate);
    for (int second = 0; second < 10; ++second) {
        for (int i = 0; i < kRate; ++i) {
            // Time counts from the start of the file, so the tones carry on without a phase jump
            // between blocks: second 3 with i 22050 gives 3.5.
            const double t = static_cast<double>(second * kRate + i) / kRate;
            block[2 * i] = static_cast<short>(8000 * std::sin(2 * M_PI * 440 * t));
            block[2 * i + 1] = static_cast<short>(8000 * std::sin(2 * M_PI * 660 * t));
        }
        sf_writef_short(file, block.data(), kRate);
    }
    sf_close(file);
    return path;
}

// Decoded PCM bytes per second, whole files as the effects engine loads them.
void decode(benchmark::State& state, const char* name, int format)
{
    const std::string path = soundFile(name, format);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        int size = 0;
        ALenum alFormat = 0;
        int freq = 0;
        auto pcm = SimpleAudio::SAGetOpenALAudioData(path, size, alFormat, freq);
        benchmark::DoNotOptimize(pcm.data());
        bytes += size;
    }
    state.SetBytesProcessed(bytes);
}

void BM_DecodeWav(benchmark::State& state) { decode(state, "tones.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16); }
void BM_DecodeOggVorbis(benchmark::State& state) { decode(state, "tones.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS); }
BENCHMARK(BM_DecodeWav)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOggVorbis)->Unit(benchmark::kMillisecond);

// Time to mix one second of audio with 32 looping sources on a loopback device.
void BM_Mix32SourcesPerSecondOfAudio(benchmark::State& state)
{
    mica::audio::AudioDevice::setLoopback(true, kRate);
    {
        SimpleAudio::SASoundEngine engine;
        if (!engine.init()) {
            state.SkipWithError("no loopback device");
            mica::audio::AudioDevice::setLoopback(false);
            return;
        }
        std::vector<short> pcm(2 * kRate);
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<short>(4000 * std::sin(static_cast<double>(i) * 0.03));
        // The size is in bytes: 88200 samples of 2 bytes make 176400.
        engine.loadBufferFromData(0, pcm.data(), AL_FORMAT_STEREO16, static_cast<int>(pcm.size() * 2), kRate);
        for (int i = 0; i < engine.sourceTotal(); ++i)
            engine.playSound(0, 0, 1.0f + 0.01f * i, 0.0f, 0.5f, true);
        std::vector<int16_t> out;
        for (auto _ : state) {
            mica::audio::AudioDevice::render(kRate, &out);
            benchmark::DoNotOptimize(out.data());
        }
        state.SetItemsProcessed(state.iterations());
        state.counters["sources"] = engine.sourceTotal();
    }
    // The inner block has ended by now, so the engine is destroyed while the device is still in
    // loopback mode.
    mica::audio::AudioDevice::setLoopback(false);
}
BENCHMARK(BM_Mix32SourcesPerSecondOfAudio)->Unit(benchmark::kMillisecond);

} // namespace
