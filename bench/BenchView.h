#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "core/frame/Scheduler.h"
#include "platform/linux/GLViewImpl.h"
#include "platform/linux/HeadlessGLContext.h"
#include "platform/linux/MallocTuning.h"
#include "renderer/Renderer.h"

namespace mica::bench {

/// The game's view set-up: a 960x640 RGBA8 framebuffer with packed depth 24 + stencil 8 over a
/// headless context, and the host's heap thresholds (MallocTuning, from the settings). `ok` is
/// false when no GLES 2 context can be had.
struct BenchView {
    BenchView()
    {
        MallocTuning::fromSettings().apply();
        GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
        GLView::setGLContextAttrs(attrs);
        HeadlessGLContext::Attributes contextAttrs;
        contextAttrs.width = 1;
        contextAttrs.height = 1;
        ok = context.create(contextAttrs);
        view = ok ? GLViewImpl::createWithGLContext(&context, 960, 640) : nullptr;
        ok = view != nullptr;
    }

    /// The Director drawing into this view; null, with `state` marked skipped, when there is none.
    Director* start(benchmark::State& state) const
    {
        if (!ok) {
            state.SkipWithError("no GLES 2 context");
            return nullptr;
        }
        Director* director = Director::getInstance();
        director->setOpenGLView(view);
        return director;
    }

    HeadlessGLContext context;
    GLViewImpl* view{nullptr};
    bool ok{false};
};

/// Makes every frame advance the game by 1/60 s, however long the last one took (under callgrind a
/// frame takes a large part of a second): the scheduler's time scale turns the Director's measured
/// delta into one sixtieth of a second. Call right before each frame; the first call only starts
/// the clock, as the Director's does.
class FixedFrameStep {
public:
    void beforeFrame(Director* director)
    {
        const auto now = std::chrono::steady_clock::now();
        const float elapsed = std::chrono::duration<float>(now - m_last).count();
        if (m_started && elapsed > 0)
            director->getScheduler()->setTimeScale((1.0f / 60.0f) / elapsed);
        m_last = now;
        m_started = true;
    }

private:
    std::chrono::steady_clock::time_point m_last;
    bool m_started{false};
};

/// The process's minor page faults and system time from its making on, for a per-frame figure.
class FaultCount {
public:
    FaultCount() { getrusage(RUSAGE_SELF, &m_start); }
    /// Adds "faults_per_frame" and "system_ms_per_frame" for `frames` frames since the making.
    void report(benchmark::State& state, int64_t frames) const
    {
        rusage now{};
        getrusage(RUSAGE_SELF, &now);
        const double n = frames > 0 ? static_cast<double>(frames) : 1.0;
        const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
        state.counters["faults_per_frame"] = static_cast<double>(now.ru_minflt - m_start.ru_minflt) / n;
        state.counters["system_ms_per_frame"] = (ms(now.ru_stime) - ms(m_start.ru_stime)) / n;
    }

private:
    rusage m_start{};
};

/// After a sprite loop timed with FixedFrameStep: puts the time scale back and reports the last
/// frame's draw calls, frames per second and sprites per second.
inline void reportSpriteFrames(benchmark::State& state, Director* director, int64_t sprites)
{
    director->getScheduler()->setTimeScale(1.0f);
    state.counters["draw_calls"] = static_cast<double>(director->getRenderer()->getDrawCallCount());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * sprites);
}

/// The timed loop of a frame benchmark: `warmUps` frames first (the first only starts the clock,
/// the next enter the scene and compile the shaders), then one frame an iteration, each advancing
/// the game by 1/60 s. `frame` runs one Director frame; the benchmarks keep it a function of its
/// own for callgrind's toggle.
template <typename Frame>
void timeFrames(benchmark::State& state, Director* director, int warmUps, Frame&& frame)
{
    FixedFrameStep step;
    for (int warmUp = 0; warmUp < warmUps; ++warmUp) {
        step.beforeFrame(director);
        frame();
    }
    for (auto _ : state) {
        step.beforeFrame(director);
        frame();
    }
}

/// timeFrames, then reportSpriteFrames for `items`, then the Director's end and its last frame.
template <typename Frame>
void timeSpriteFrames(benchmark::State& state, Director* director, int warmUps, int64_t items, Frame&& frame)
{
    timeFrames(state, director, warmUps, frame);
    reportSpriteFrames(state, director, items);
    director->end();
    director->mainLoop();
}

} // namespace mica::bench
