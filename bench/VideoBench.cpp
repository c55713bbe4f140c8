// A 30 s 1280x720 video at 30 frames a second with a stereo sound track (H.264 and AAC in MP4, or
// MPEG-4 Part 2 when no H.264 encoder is there), written into a scratch folder when the benchmark
// starts, played through once by a VideoPlayer on a loopback audio device at 44.1 kHz: each frame
// the player's update (demuxing, decoding and converting the picture into its texture, decoding
// and resampling the sound into its queue) and then 1/30 s of mixing.
//
// Counters: the update's wall-clock ms per frame (mean and worst); the drift between picture and
// sound, the player's clock (the time of the sample being played) minus the time of the frame shown,
// at the last frame and the worst over the run (a frame lasts 33.3 ms); and the clock minus the
// sound mixed so far at the last frame (samples lost or counted twice would show there).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/widgets/VideoFiles.h"
#include "BenchView.h"
#include "audio/linux/AudioDevice.h"
#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "widgets/VideoPlayer.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFps = 30;
constexpr int kSeconds = 30;

/// The video, written once per process; empty when it cannot be written.
const std::string& videoFile()
{
    struct ScratchVideo {
        std::string folder;
        std::string path;
        ScratchVideo()
        {
            char pattern[] = "/tmp/mica-video-bench-XXXXXX";
            if (!mkdtemp(pattern))
                return;
            folder = pattern;
            mica::test::ColourBars spec;
            spec.width = 1280;
            spec.height = 720;
            spec.fps = kFps;
            spec.frames = kFps * kSeconds;
            spec.keyFrameInterval = 2 * kFps;
            spec.toneSeconds = kSeconds;
            spec.toneChangeAt = kSeconds / 2.0;
            spec.toneCodec = AV_CODEC_ID_AAC;
            spec.codec = avcodec_find_encoder(AV_CODEC_ID_H264) ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4;
            const std::string file = folder + "/clip.mp4";
            if (mica::test::writeColourBars(file, spec))
                path = file;
        }
        ~ScratchVideo()
        {
            std::error_code ignored;
            if (!folder.empty())
                std::filesystem::remove_all(folder, ignored);
        }
    };
    static const ScratchVideo video;
    return video.path;
}

void BM_VideoWithSound(benchmark::State& state)
{
    mica::bench::BenchView setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    const std::string& file = videoFile();
    if (file.empty()) {
        state.SkipWithError("the video could not be written");
        return;
    }
    mica::Director::getInstance()->setOpenGLView(setup.view);
    setup.view->makeCurrent();
    mica::audio::AudioDevice::setLoopback(true, kRate);
    using mica::experimental::ui::VideoPlayer;
    double totalMs = 0;
    double worstMs = 0;
    double endDriftMs = 0;
    double worstDriftMs = 0;
    double clockErrorMs = 0;
    int frames = 0;
    for (auto _ : state) {
        VideoPlayer* player = VideoPlayer::create();
        player->retain();
        player->setFileName(file);
        if (!player->getVideoView()->hasSound()) {
            state.SkipWithError("the video plays without sound");
            player->release();
            break;
        }
        bool completed = false;
        player->addEventListener([&completed](mica::Ref*, VideoPlayer::EventType e) {
            completed = completed || e == VideoPlayer::EventType::COMPLETED;
        });
        player->play();
        std::vector<int16_t> mixed;
        double heard = 0;
        for (int i = 0; i < kFps * (kSeconds + 2) && !completed; ++i) {
            const auto start = std::chrono::steady_clock::now();
            player->update(1.0f / kFps);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            totalMs += ms;
            worstMs = std::max(worstMs, ms);
            ++frames;
            const double shown = player->getVideoView()->getShownFrameTime();
            const double clock = player->getVideoView()->getPlaybackTime();
            if (heard < kSeconds - 0.1) {
                endDriftMs = (clock - shown) * 1000;
                worstDriftMs = std::max(worstDriftMs, std::abs(endDriftMs));
                clockErrorMs = (clock - heard) * 1000;
            }
            mica::audio::AudioDevice::render(kRate / kFps, &mixed);
            heard += 1.0 / kFps;
        }
        player->release();
        mica::PoolManager::getInstance()->getCurrentPool()->clear();
    }
    mica::audio::AudioDevice::setLoopback(false);
    state.counters["update_ms_mean"] = frames > 0 ? totalMs / frames : 0;
    state.counters["update_ms_worst"] = worstMs;
    state.counters["drift_ms_end"] = endDriftMs;
    state.counters["drift_ms_worst"] = worstDriftMs;
    state.counters["clock_minus_mixed_ms_end"] = clockErrorMs;
    state.counters["frames"] = frames;
}
BENCHMARK(BM_VideoWithSound)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
