// 10,000 live particles of one quad particle system, updated and drawn in the Director's frame at
// 960x640 headless: frames per second and draw calls (one per system). The "cpu" variant (second
// argument 0) gives the particles size 0, so the rasteriser does next to nothing and what remains
// is the engine's work per particle: the integration step, the quad write and the renderer's copy.
// The third argument 1 puts the system in a particle batch node instead. The fourth argument 1
// gives the particles a render texture's picture and the additive pair, whose colours are weighed
// by their alpha at draw time.
//
// Instructions per particle per frame: run
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runParticleFrame*'
//     ./mica_bench --benchmark_filter=BM_LiveParticles/10000/0/0/0 --benchmark_min_time=0.2
// and divide the collected instructions by the iterations it prints times 10,000;
// callgrind_annotate --inclusive=yes splits them into update (ParticleSystem::update) and render.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "BenchView.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "effects/ParticleBatchNode.h"
#include "effects/ParticleExamples.h"
#include "effects/ParticleSystemQuad.h"
#include "platform/linux/GLViewImpl.h"
#include "renderer/Renderer.h"
#include "scene/RenderTexture.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 640;

using ParticleFrameSetup = mica::bench::BenchView;

// One frame of the Director, in a function of its own for the instruction count.
[[gnu::noinline]] void runParticleFrame(mica::GLViewImpl* view, mica::Director* director)
{
    view->makeCurrent();
    director->mainLoop();
}

void BM_LiveParticles(benchmark::State& state)
{
    ParticleFrameSetup setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const bool drawn = state.range(1) != 0;
    const bool batched = state.range(2) != 0;
    const bool picture = state.range(3) != 0;

    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);

    std::srand(1);
    mica::ParticleSystemQuad* system = mica::ParticleSystemQuad::createWithTotalParticles(count);
    mica::Texture2D* texture = mica::getDefaultTexture();
    if (picture) {
        mica::RenderTexture* target = mica::RenderTexture::create(32, 32);
        target->beginWithClear(1, 1, 1, 1);
        target->end();
        scene->addChild(target);
        target->setVisible(false);
        texture = target->getSprite()->getTexture();
    }
    system->setTexture(texture);
    if (picture)
        system->setBlendFunc(mica::BlendFunc::ADDITIVE);
    system->setPosition(kWidth / 2.0f, kHeight / 2.0f);
    system->setPosVar(mica::Vec2(kWidth / 2.0f, kHeight / 2.0f));
    // Long lives and slow motion: every particle stays alive and on screen for the whole run.
    system->setLife(1.0e6f);
    system->setDuration(-1);
    system->setSpeed(2);
    system->setSpeedVar(2);
    system->setAngleVar(180);
    system->setGravity(mica::Vec2(0, -0.1f));
    system->setRadialAccel(0.5f);
    system->setTangentialAccel(0.5f);
    system->setStartSize(drawn ? 6 : 0);
    system->setEndSize(-1);
    system->setStartSpin(0);
    system->setEndSpin(0);
    system->setStartColor(mica::Color4F(1, 0.6f, 0.2f, 1));
    system->setEndColor(mica::Color4F(1, 0.6f, 0.2f, 0.5f));
    for (int i = 0; i < count; ++i)
        system->addParticle();
    if (batched) {
        mica::ParticleBatchNode* batch = mica::ParticleBatchNode::createWithTexture(texture, count);
        if (picture)
            batch->setBlendFunc(mica::BlendFunc::ADDITIVE);
        batch->addChild(system);
        scene->addChild(batch);
    } else {
        scene->addChild(system);
    }

    mica::Renderer* renderer = director->getRenderer();
    for (int warmUp = 0; warmUp < 2; ++warmUp) {
        setup.view->makeCurrent();
        director->mainLoop();
    }
    for (auto _ : state)
        runParticleFrame(setup.view, director);
    state.counters["draw_calls"] = static_cast<double>(renderer->getDrawCallCount());
    state.counters["live"] = static_cast<double>(system->getParticleCount());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * count);

    director->end();
    director->mainLoop();
}
BENCHMARK(BM_LiveParticles)
    ->Args({10000, 1, 0, 0})
    ->Args({10000, 0, 0, 0})
    ->Args({10000, 1, 1, 0})
    ->Args({10000, 0, 1, 0})
    ->Args({100000, 0, 0, 0})
    ->Args({100000, 0, 1, 0})
    ->Args({10000, 0, 0, 1})
    ->Args({10000, 0, 1, 1})
    ->Args({100000, 0, 0, 1})
    ->Args({100000, 0, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
