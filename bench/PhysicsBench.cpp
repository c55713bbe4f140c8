// 1,000 bodies stepping in one world: boxes and circles piling up in an edge box, each step
// followed by the write-back into their nodes. 10,000 nodes with bodies (an enemy with a hit box on
// a child) added straight to a physics scene and taken out again: what a level load pays per node.
//
// A list of rows (a row: a node holding a label and an icon) dragged by its container in a
// physics scene where nothing in the list has a body, at 200 and 20,000 rows: a move should cost
// the same at both.
//
// Instruction counts: valgrind --tool=callgrind ./mica_bench --benchmark_filter=Physics and divide
// by the items processed (bodies × steps).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsWorld.h"
#include "scene/Node.h"
#include "scene/Scene.h"

namespace {

void BM_PhysicsStep1000Bodies(benchmark::State& state)
{
    constexpr int kBodies = 1000;
    mica::Director::getInstance()->purgeDirector();
    mica::Scene* scene = mica::Scene::createWithPhysics();
    scene->retain();
    mica::PhysicsWorld* world = scene->getPhysicsWorld();

    mica::Node* walls = mica::Node::create();
    walls->setPhysicsBody(mica::PhysicsBody::createEdgeBox(mica::Size(800, 4000)));
    walls->setPosition(400, 2000);
    scene->addChild(walls);
    for (int i = 0; i < kBodies; ++i) {
        mica::PhysicsBody* body = i % 2 ? mica::PhysicsBody::createBox(mica::Size(12, 12))
                                        : mica::PhysicsBody::createCircle(6);
        mica::Node* node = mica::Node::create();
        node->setPhysicsBody(body);
        node->setPosition(20.0f + static_cast<float>((i * 37) % 760), 20.0f + static_cast<float>(i) * 3.5f);
        scene->addChild(node);
    }
    // Let the pile form first: the steady state is what a game pays every frame.
    for (int i = 0; i < 120; ++i)
        world->update(1.0f / 60);

    for (auto _ : state)
        world->update(1.0f / 60);
    state.SetItemsProcessed(state.iterations() * kBodies);

    scene->release();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    mica::Director::getInstance()->purgeDirector();
}
BENCHMARK(BM_PhysicsStep1000Bodies)->Unit(benchmark::kMicrosecond);

void BM_PhysicsSceneAddChild10000(benchmark::State& state)
{
    constexpr int kNodes = 10000;
    mica::Director::getInstance()->purgeDirector();
    mica::Scene* scene = mica::Scene::createWithPhysics();
    scene->retain();
    std::vector<mica::Node*> enemies;
    for (int i = 0; i < kNodes; ++i) {
        mica::Node* enemy = mica::Node::create();
        enemy->setPosition(static_cast<float>(i % 800), static_cast<float>(i / 800) * 10.0f);
        enemy->setRotation(static_cast<float>(i % 360));
        mica::Node* hitBox = mica::Node::create();
        hitBox->setPhysicsBody(mica::PhysicsBody::createBox(mica::Size(8, 8)));
        hitBox->setPosition(5, 0);
        enemy->addChild(hitBox);
        enemy->retain();
        enemies.push_back(enemy);
    }
    for (auto _ : state) {
        for (mica::Node* enemy : enemies)
            scene->addChild(enemy);
        state.PauseTiming();
        scene->removeAllChildren();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);

    for (mica::Node* enemy : enemies)
        enemy->release();
    scene->release();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    mica::Director::getInstance()->purgeDirector();
}
BENCHMARK(BM_PhysicsSceneAddChild10000)->Unit(benchmark::kMillisecond);

void BM_PhysicsSceneListMove(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    mica::Director::getInstance()->purgeDirector();
    mica::Scene* scene = mica::Scene::createWithPhysics();
    scene->retain();
    // A body beside the list, as a level has.
    mica::Node* ball = mica::Node::create();
    ball->setPhysicsBody(mica::PhysicsBody::createCircle(8));
    scene->addChild(ball);
    mica::Node* container = mica::Node::create();
    for (int i = 0; i < rows; ++i) {
        mica::Node* row = mica::Node::create();
        row->setPosition(0, static_cast<float>(i) * 40.0f);
        row->addChild(mica::Node::create());
        row->addChild(mica::Node::create());
        container->addChild(row);
    }
    scene->addChild(container);
    float y = 0;
    for (auto _ : state) {
        y = y == 0 ? 1.0f : 0.0f;
        container->setPosition(0, y);
    }
    state.SetItemsProcessed(state.iterations());

    scene->release();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    mica::Director::getInstance()->purgeDirector();
}
BENCHMARK(BM_PhysicsSceneListMove)->Arg(200)->Arg(20000)->Unit(benchmark::kMicrosecond);

} // namespace
