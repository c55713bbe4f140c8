#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "core/frame/Scheduler.h"
#include "platform/linux/GLViewImpl.h"
#include "platform/linux/HeadlessGLContext.h"
#include "renderer/Renderer.h"

namespace mica::bench {

/// The game's view set-up: a 960x640 RGBA8 framebuffer with packed depth 24 + stencil 8 over a
/// headless context. `ok` is false when no GLES 2 context can be had.
struct BenchView {
    BenchView()
    {
        GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
        GLView::setGLContextAttrs(attrs);
        HeadlessGLContext::Attributes contextAttrs;
        contextAttrs.width = 1;
        contextAttrs.height = 1;
        ok = context.create(contextAttrs);
        view = ok ? GLViewImpl::createWithGLContext(&context, 960, 640) : nullptr;
        ok = view != nullptr;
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

/// After a sprite loop timed with FixedFrameStep: puts the time scale back and reports the last
/// frame's draw calls, frames per second and sprites per second.
inline void reportSpriteFrames(benchmark::State& state, Director* director, int64_t sprites)
{
    director->getScheduler()->setTimeScale(1.0f);
    state.counters["draw_calls"] = static_cast<double>(director->getRenderer()->getDrawCallCount());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * sprites);
}

} // namespace mica::bench
