#include <benchmark/benchmark.h>

#include <vector>

#include "BenchView.h"
#include "core/frame/Director.h"
#include "renderer/Renderer.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"

namespace {

constexpr int kBranches = 100;
constexpr int kLeavesPerBranch = 99;
constexpr int kNodes = 1 + kBranches * (1 + kLeavesPerBranch);

// A root with 100 branches of 99 leaves each: 10 001 nodes, every one placed, scaled and turned.
mica::Node* makeTree()
{
    mica::Node* root = mica::Node::create();
    root->retain();
    for (int b = 0; b < kBranches; ++b) {
        mica::Node* branch = mica::Node::create();
        branch->setPosition(static_cast<float>(b), 10);
        branch->setRotation(static_cast<float>(b % 7));
        root->addChild(branch, b % 3 - 1);
        for (int l = 0; l < kLeavesPerBranch; ++l) {
            mica::Node* leaf = mica::Node::create();
            leaf->setPosition(static_cast<float>(l), static_cast<float>(b));
            leaf->setContentSize(mica::Size(8, 8));
            leaf->setAnchorPoint(mica::Vec2(0.5f, 0.5f));
            leaf->setScale(1.5f);
            branch->addChild(leaf, l % 2);
        }
    }
    // The first visit builds every matrix and sorts every child list.
    root->visit(nullptr, mica::Mat4::IDENTITY, 0);
    return root;
}

// Nothing changed since the last frame: no matrix is rebuilt or multiplied.
void BM_VisitStaticTree10k(benchmark::State& state)
{
    mica::Node* root = makeTree();
    for (auto _ : state)
        root->visit(nullptr, mica::Mat4::IDENTITY, 0);
    state.SetItemsProcessed(state.iterations() * kNodes);
    root->release();
    mica::Director::getInstance()->purgeDirector();
}
BENCHMARK(BM_VisitStaticTree10k)->Unit(benchmark::kMicrosecond);

// The root moves every frame: every model-view matrix below it is multiplied again.
void BM_VisitMovingRoot10k(benchmark::State& state)
{
    mica::Node* root = makeTree();
    float x = 0;
    for (auto _ : state) {
        x += 1;
        root->setPosition(x, 0);
        root->visit(nullptr, mica::Mat4::IDENTITY, 0);
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
    root->release();
    mica::Director::getInstance()->purgeDirector();
}
BENCHMARK(BM_VisitMovingRoot10k)->Unit(benchmark::kMicrosecond);

// The passes of one frame of a world of 10,000 sprites (without textures: they take the visit's
// and the culling's roads but queue nothing) seen by `cameras` cameras, the default one last, each
// leaf seen by one of them; the world's root scrolled every frame or not. Each pass walks the
// whole tree, as Scene::render's do. Instructions of one frame under callgrind:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runCameraPasses*'
//     ./build/release/bench/mica_bench --benchmark_filter=BM_CameraPasses10k --benchmark_min_time=0
// Debian 12's valgrind 3.19 stops the process before main at an rdtscp in libhwy's load-time
// set-up (pulled in through libjxl), and callgrind then reports 0 instructions: preload a library
// that defines `uint64_t hwy::platform::TimerResolution()` (libhwy calls it through its PLT)
// returning 1, as LD_PRELOAD=... valgrind ...
void visitPasses(mica::Node* root, const std::vector<mica::Camera*>& cameras, mica::Renderer* renderer)
{
    for (mica::Camera* camera : cameras) {
        mica::Camera::setVisitingCamera(camera);
        renderer->beginVisibilityPass();
        root->visit(renderer, mica::Mat4::IDENTITY, 0);
        renderer->endVisibilityPass();
    }
    mica::Camera::setVisitingCamera(nullptr);
}

[[gnu::noinline]] void runCameraPasses(mica::Node* root, const std::vector<mica::Camera*>& cameras,
                                       mica::Renderer* renderer)
{
    visitPasses(root, cameras, renderer);
}

void BM_CameraPasses10k(benchmark::State& state)
{
    mica::bench::BenchView setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    setup.view->makeCurrent();
    const int count = static_cast<int>(state.range(0));
    const bool scrolled = state.range(1) != 0;
    mica::Renderer* renderer = director->getRenderer();
    // The running scene's cameras: its default one culls, the game's do not.
    mica::Scene* scene = mica::Scene::create();
    director->pushScene(scene);
    director->setNextScene();
    std::vector<mica::Camera*> cameras;
    for (int c = 1; c < count; ++c) {
        mica::Camera* camera = mica::Camera::createOrthographic(960, 640, -1024, 1024);
        camera->setCameraFlag(static_cast<unsigned short>(1 << c));
        scene->addChild(camera);
        camera->retain();
        cameras.push_back(camera);
    }
    mica::Camera* defaultCamera = scene->getDefaultCamera();
    defaultCamera->retain();
    cameras.push_back(defaultCamera);

    mica::Node* root = mica::Node::create();
    root->retain();
    for (int b = 0; b < kBranches; ++b) {
        mica::Node* branch = mica::Node::create();
        branch->setPosition(static_cast<float>(b) * 9.0f, 10);
        root->addChild(branch);
        for (int l = 0; l < kLeavesPerBranch; ++l) {
            mica::Sprite* leaf = mica::Sprite::create();
            leaf->setContentSize(mica::Size(8, 8));
            leaf->setPosition(static_cast<float>(l % 10) * 9.0f, static_cast<float>(l / 10) * 9.0f);
            leaf->setCameraMask(static_cast<unsigned short>(1 << (l % count)));
            branch->addChild(leaf);
        }
    }
    // The first frames build every matrix and culling answer: not counted.
    for (int frame = 0; frame < 2; ++frame)
        visitPasses(root, cameras, renderer);
    float x = 0;
    for (auto _ : state) {
        if (scrolled) {
            x -= 1;
            root->setPosition(x, 0);
        }
        runCameraPasses(root, cameras, renderer);
    }
    state.SetItemsProcessed(state.iterations() * kNodes * count);
    root->release();
    for (mica::Camera* camera : cameras)
        camera->release();
    director->end();
    director->mainLoop();
}
BENCHMARK(BM_CameraPasses10k)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({4, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
