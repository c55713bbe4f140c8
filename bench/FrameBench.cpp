#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include "BenchView.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "platform/linux/GLViewImpl.h"
#include "scene/Scene.h"

namespace {

/// The game's view set-up: a 960x640 RGBA8 framebuffer with packed depth 24 + stencil 8.
using FrameSetup = mica::bench::BenchView;

// An empty frame of the Director (an empty running scene), including the glFinish of the present.
void BM_EmptyFrame960x640(benchmark::State& state)
{
    FrameSetup setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    director->runWithScene(mica::Scene::create());
    for (auto _ : state) {
        setup.view->makeCurrent();
        director->mainLoop();
    }
    director->end();
    director->mainLoop();
}
BENCHMARK(BM_EmptyFrame960x640)->Unit(benchmark::kMicrosecond);

// The frame's clear alone: colour and depth (0), or colour, depth and stencil together (1), which
// lets the rasteriser overwrite the packed depth/stencil words instead of keeping their stencil.
void BM_FrameClear960x640(benchmark::State& state)
{
    FrameSetup setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    setup.view->makeCurrent();
    const GLbitfield mask = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | (state.range(0) ? GL_STENCIL_BUFFER_BIT : 0);
    for (auto _ : state) {
        glClear(mask);
        glFinish();
    }
    setup.view->retain();
    setup.view->end();
}
BENCHMARK(BM_FrameClear960x640)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
