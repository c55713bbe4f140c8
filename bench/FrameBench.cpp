#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <vector>

#include "BenchView.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "platform/linux/GLViewImpl.h"
#include "scene/Camera.h"
#include "scene/Layer.h"
#include "scene/Scene.h"
#include "scene/Transition.h"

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

// A frame of a slide between two levels of `tiles` tiles each: the world on the default camera
// (0 cameras), or spread over that many scrolled game cameras under a HUD, each of which draws
// each scene in a pass of its own.
mica::Scene* benchLevel(int gameCameras, int tiles)
{
    mica::Scene* scene = mica::Scene::create();
    mica::Node* world = mica::Node::create();
    std::vector<mica::Node*> layers;
    for (int c = 0; c < std::max(gameCameras, 1); ++c) {
        layers.push_back(mica::Node::create());
        world->addChild(layers.back());
    }
    for (int i = 0; i < tiles; ++i) {
        auto* tile = mica::LayerColor::create(mica::Color4B(static_cast<GLubyte>(i), 80, 160, 255), 40, 40);
        tile->setPosition(static_cast<float>(120 + (i % 20) * 48), static_cast<float>(60 + (i / 20 % 10) * 48));
        layers[static_cast<size_t>(i) % layers.size()]->addChild(tile);
    }
    scene->addChild(world);
    for (int c = 0; c < gameCameras; ++c) {
        const auto flag = static_cast<mica::CameraFlag>(1 << (c + 1));
        mica::Camera* camera = mica::Camera::createOrthographic(960, 640, -1024, 1024);
        camera->setCameraFlag(flag);
        camera->setPosition3D(mica::Vec3(120, 60, 0));
        scene->addChild(camera);
        layers[static_cast<size_t>(c)]->setCameraMask(static_cast<unsigned short>(flag), true);
    }
    if (gameCameras == 0)
        world->setPosition(-120, -60);
    scene->addChild(mica::LayerColor::create(mica::Color4B(255, 255, 0, 255), 40, 40));
    return scene;
}

void BM_TransitionFrame960x640(benchmark::State& state)
{
    FrameSetup setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    const int gameCameras = static_cast<int>(state.range(0));
    const int tiles = static_cast<int>(state.range(1));
    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    director->runWithScene(benchLevel(gameCameras, tiles));
    setup.view->makeCurrent();
    director->mainLoop();
    director->replaceScene(mica::TransitionSlideInL::create(1.0e6f, benchLevel(gameCameras, tiles)));
    for (auto _ : state) {
        setup.view->makeCurrent();
        director->mainLoop();
    }
    director->end();
    director->mainLoop();
}
// The same level running on its own: the steady frame a transition's frame is weighed against.
void BM_LevelFrame960x640(benchmark::State& state)
{
    FrameSetup setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    director->runWithScene(benchLevel(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    for (auto _ : state) {
        setup.view->makeCurrent();
        director->mainLoop();
    }
    director->end();
    director->mainLoop();
}
BENCHMARK(BM_LevelFrame960x640)->Args({0, 2000})->Args({1, 2000})->Args({4, 2000})->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_TransitionFrame960x640)
    ->Args({0, 200})
    ->Args({1, 200})
    ->Args({0, 2000})
    ->Args({1, 2000})
    ->Args({4, 2000})
    ->Args({10, 2000})
    ->Unit(benchmark::kMicrosecond);

} // namespace
