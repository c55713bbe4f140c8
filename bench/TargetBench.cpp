// Off-screen targets: what a live grid effect holds, what freeing render textures costs, and
// what copying nodes of the scene into a target every frame costs.
//   ./mica_bench --benchmark_filter='BM_LiveGridMemory|BM_RenderTextureFree|BM_CopiedIntoATargetEachFrame'
// Last measured (release build, 960x640 view): a grid of sprites holds 4.28 MB of heap (its
// 1024x1024 capture texture and mesh) against 8.48 MB when every grid made a depth-and-stencil
// buffer too. Freeing a render texture takes 6,535 instructions at 1,000 live targets and 6,541
// at 30,000 (11,330 and 155,820 when each free walked a list of every live target). Nodes a
// draw handler copies are put back for 351 instructions a sprite a frame (callgrind, toggled on
// Node::revisitNodesKeptForPass) at 1,000 and 10,000 sprites; 10,000 draw nodes copied by a
// handler took 1,300 ms of CPU a frame (now 71) while each callback of the pass looked through
// every kept node.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "BenchView.h"
#include "actions/ActionGrid3D.h"
#include "core/base/PoolManager.h"
#include "renderer/CustomCommand.h"
#include "scene/DrawNode.h"
#include "scene/NodeGrid.h"
#include "scene/RenderTexture.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "text/Label.h"

namespace {

std::size_t heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Twenty node grids of one sprite each, each running a wave: the heap they hold after their
// first frames, per grid (the GL driver keeps textures and renderbuffers in the process's heap).
void BM_LiveGridMemory(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    constexpr int kGrids = 20;
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);
    mica::bench::FixedFrameStep step;
    for (int warmUp = 0; warmUp < 3; ++warmUp) {
        step.beforeFrame(director);
        director->mainLoop();
    }
    double perGrid = 0;
    for (auto _ : state) {
        const std::size_t before = heapBytes();
        std::vector<mica::NodeGrid*> grids;
        for (int i = 0; i < kGrids; ++i) {
            auto* grid = mica::NodeGrid::create();
            auto* sprite = mica::Sprite::create();
            sprite->setTextureRect(mica::Rect(0, 0, 32, 32));
            sprite->setPosition(40.0f * static_cast<float>(i), 40);
            grid->addChild(sprite);
            grid->runAction(mica::Waves3D::create(100, mica::Size(8, 8), 1, 4));
            scene->addChild(grid);
            grids.push_back(grid);
        }
        for (int frame = 0; frame < 3; ++frame) {
            step.beforeFrame(director);
            director->mainLoop();
        }
        perGrid = static_cast<double>(heapBytes() - before) / kGrids;
        for (auto* grid : grids)
            grid->removeFromParent();
        step.beforeFrame(director);
        director->mainLoop();
    }
    state.counters["bytes_per_grid"] = perGrid;
    director->getScheduler()->setTimeScale(1.0f);
    director->end();
    director->mainLoop();
}
BENCHMARK(BM_LiveGridMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

[[gnu::noinline]] void releaseTargets(std::vector<mica::RenderTexture*>& targets)
{
    for (auto* target : targets)
        target->release();
    benchmark::ClobberMemory();
}

// N small render textures made, then all freed: the time of the frees, per target. Instructions:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*releaseTargets*'
//     ./mica_bench --benchmark_filter=BM_RenderTextureFree/30000
// and divide the collected instructions by N.
void BM_RenderTextureFree(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    const auto count = static_cast<std::size_t>(state.range(0));
    double microseconds = 0;
    for (auto _ : state) {
        std::vector<mica::RenderTexture*> targets;
        targets.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            auto* target = mica::RenderTexture::create(2, 2);
            target->retain();
            targets.push_back(target);
        }
        mica::PoolManager::getInstance()->getCurrentPool()->clear();
        const auto start = std::chrono::steady_clock::now();
        releaseTargets(targets);
        microseconds = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(microseconds / 1e6);
    }
    state.counters["us_per_free"] = microseconds / static_cast<double>(count);
    director->end();
    director->mainLoop();
}
BENCHMARK(BM_RenderTextureFree)->Arg(1000)->Arg(30000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// N render-texture passes in one update, each drawing a label that then grows by a word: the
// heap held before the frame's render. Arg 1 also visits the label in the frame's scene, whose
// commands must keep reading its first storage.
void BM_PassesThenGrowingLabel(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    mica::Renderer* renderer = director->getRenderer();
    const auto passes = static_cast<int>(state.range(0));
    const bool inScene = state.range(1) != 0;
    double heldMiB = 0;
    for (auto _ : state) {
        auto* target = mica::RenderTexture::create(64, 64);
        mica::Label* label = mica::Label::createWithTTF("go", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 12);
        target->retain();
        label->retain();
        if (inScene)
            label->visit(renderer, mica::Mat4::IDENTITY, mica::Node::FLAGS_TRANSFORM_DIRTY);
        std::string text = "go";
        const std::size_t before = heapBytes();
        std::size_t most = 0;
        for (int i = 0; i < passes; ++i) {
            target->begin();
            label->visit(renderer, mica::Mat4::IDENTITY, mica::Node::FLAGS_TRANSFORM_DIRTY);
            target->end();
            text += " word";
            label->setString(text);
            label->updateContent();
            most = std::max(most, heapBytes());
        }
        heldMiB = static_cast<double>(most - before) / (1024.0 * 1024.0);
        renderer->render();
        label->release();
        target->release();
        mica::PoolManager::getInstance()->getCurrentPool()->clear();
    }
    state.counters["held_MiB"] = heldMiB;
    director->end();
    director->mainLoop();
}
BENCHMARK(BM_PassesThenGrowingLabel)->Args({2000, 0})->Args({2000, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

// A node whose draw runs `handler` while the frame renders, as a script's GL node does.
class HandlerNode : public mica::Node {
public:
    static HandlerNode* create(std::function<void()> handler)
    {
        auto* node = new HandlerNode();
        node->init();
        node->m_handler = std::move(handler);
        node->autorelease();
        return node;
    }
    void draw(mica::Renderer* renderer, const mica::Mat4&, uint32_t) override
    {
        m_command.init(m_globalZOrder);
        m_command.func = [this] { m_handler(); };
        renderer->addCommand(&m_command);
    }

private:
    std::function<void()> m_handler;
    mica::CustomCommand m_command;
};

// N nodes of the scene (sprites, or draw nodes, which draw through a callback of their own)
// under a moving parent, copied every frame into a small target: by a draw handler while the
// frame renders (road 0: the copied nodes are put back as the frame queued them), from the
// update (road 1), or not at all (road 2). The time of a frame, in microseconds.
void BM_CopiedIntoATargetEachFrame(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    const auto count = static_cast<int>(state.range(0));
    const bool drawNodes = state.range(1) != 0;
    const auto road = static_cast<int>(state.range(2));
    mica::Scene* scene = mica::Scene::create();
    mica::Node* parent = mica::Node::create();
    for (int i = 0; i < count; ++i) {
        mica::Node* node = nullptr;
        if (drawNodes) {
            auto* drawNode = mica::DrawNode::create();
            drawNode->drawSolidRect(mica::Vec2::ZERO, mica::Vec2(4, 4), mica::Color4F(1, 1, 1, 1));
            node = drawNode;
        } else {
            auto* sprite = mica::Sprite::create();
            sprite->setTextureRect(mica::Rect(0, 0, 4, 4));
            node = sprite;
        }
        node->setPosition(static_cast<float>(i % 200) * 4.0f, static_cast<float>(i / 200 % 150) * 4.0f);
        parent->addChild(node);
    }
    mica::RenderTexture* target = mica::RenderTexture::create(64, 64);
    target->setVisible(false);
    scene->addChild(target);
    const auto copy = [target, parent] {
        target->beginWithClear(0, 0, 0, 1);
        parent->visit();
        target->end();
    };
    if (road == 0)
        scene->addChild(HandlerNode::create(copy), -1);
    scene->addChild(parent);
    director->runWithScene(scene);
    mica::bench::FixedFrameStep step;
    for (int warmUp = 0; warmUp < 3; ++warmUp) {
        step.beforeFrame(director);
        director->mainLoop();
    }
    double microseconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        parent->setPosition(static_cast<float>(frames % 7), 0);
        step.beforeFrame(director);
        const auto start = std::chrono::steady_clock::now();
        if (road == 1)
            copy();
        director->mainLoop();
        const double elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        microseconds += elapsed;
        ++frames;
        state.SetIterationTime(elapsed / 1e6);
    }
    state.counters["us_per_frame"] = microseconds / static_cast<double>(frames > 0 ? frames : 1);
    director->getScheduler()->setTimeScale(1.0f);
    director->end();
    director->mainLoop();
}
BENCHMARK(BM_CopiedIntoATargetEachFrame)
    ->ArgsProduct({{1000, 10000}, {0, 1}, {0, 1, 2}})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A minimap drawn by a draw handler while the frame renders: one pass copying N nodes of the
// scene, inside which 16 small icon targets are drawn, each a pass of its own. The time of one
// icon pass, in microseconds; it stays the same whatever N (last measured: 63 and 58 µs, 109,500
// and 110,200 instructions, nearly all the drawing in the software GL). Instructions:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*iconPass*'
//     ./mica_bench --benchmark_filter=BM_IconPassInsideAMinimapPass/10000
// and divide the collected instructions by 16 times the frames run (warm-up included).
[[gnu::noinline]] void iconPass(mica::RenderTexture* icon, mica::Node* glyph)
{
    icon->beginWithClear(0, 0, 0, 0);
    glyph->visit();
    icon->end();
}

void BM_IconPassInsideAMinimapPass(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    const auto count = static_cast<int>(state.range(0));
    constexpr int kIcons = 16;
    mica::Scene* scene = mica::Scene::create();
    mica::Node* world = mica::Node::create();
    for (int i = 0; i < count; ++i) {
        auto* sprite = mica::Sprite::create();
        sprite->setTextureRect(mica::Rect(0, 0, 4, 4));
        sprite->setPosition(static_cast<float>(i % 200) * 4.0f, static_cast<float>(i / 200 % 150) * 4.0f);
        world->addChild(sprite);
    }
    mica::RenderTexture* minimap = mica::RenderTexture::create(128, 128);
    minimap->setVisible(false);
    scene->addChild(minimap);
    std::vector<mica::RenderTexture*> icons;
    for (int i = 0; i < kIcons; ++i) {
        icons.push_back(mica::RenderTexture::create(8, 8));
        icons.back()->setVisible(false);
        scene->addChild(icons.back());
    }
    auto* glyph = mica::Sprite::create();
    glyph->setTextureRect(mica::Rect(0, 0, 6, 6));
    glyph->setPosition(4, 4);
    glyph->retain();
    double iconMicroseconds = 0;
    int64_t iconPasses = 0;
    scene->addChild(HandlerNode::create([&] {
        minimap->beginWithClear(0, 0, 0, 1);
        world->visit();
        for (mica::RenderTexture* icon : icons) {
            const auto start = std::chrono::steady_clock::now();
            iconPass(icon, glyph);
            iconMicroseconds += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            ++iconPasses;
        }
        minimap->end();
    }), -1);
    scene->addChild(world);
    director->runWithScene(scene);
    mica::bench::FixedFrameStep step;
    for (int warmUp = 0; warmUp < 3; ++warmUp) {
        step.beforeFrame(director);
        director->mainLoop();
    }
    iconMicroseconds = 0;
    iconPasses = 0;
    for (auto _ : state) {
        step.beforeFrame(director);
        director->mainLoop();
    }
    state.counters["us_per_icon_pass"] = iconMicroseconds / static_cast<double>(iconPasses > 0 ? iconPasses : 1);
    glyph->release();
    director->getScheduler()->setTimeScale(1.0f);
    director->end();
    director->mainLoop();
}
BENCHMARK(BM_IconPassInsideAMinimapPass)->Arg(1000)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
