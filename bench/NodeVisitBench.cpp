#include <benchmark/benchmark.h>

#include "core/frame/Director.h"
#include "scene/Node.h"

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

} // namespace
