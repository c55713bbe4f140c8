// 200 armatures of 20 bones, every bone given a new pose each frame (what the tweens write while
// a movement plays): one frame's bone transform update and draw preparation (the armatures'
// visits queue their skins' quads; nothing is drawn).
//
// Instructions per bone per frame: run
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runArmatureFrame*'
//     ./mica_bench --benchmark_filter=BM_ArmatureFrame --benchmark_min_time=0.2
// and divide the collected instructions by the iterations it prints times 4,000 (bones).
//
// BM_ArmaturePlaying: 100 armatures of 30 bones playing a looping movement of three key frames
// per bone (the tweens write the poses), one frame's Armature::update each, no visit.
// Instructions per armature per frame:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runArmaturePlayingFrame*'
//     ./mica_bench --benchmark_filter=BM_ArmaturePlaying --benchmark_min_time=0.2
// divided by the number of runArmaturePlayingFrame calls times 100.
//
// BM_ArmatureInScene/<armatures>/<scene>: armatures of 100 bones playing the looping movement
// in a running scene, one frame's Armature::update each; scene 0 is a plain scene, 1 a physics
// scene without a body, 2 a physics scene whose bodies lie outside the armatures (a ground).
// The physics scenes should cost about what the plain one does. Instructions over its 40 frames:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runArmatureSceneFrame*'
//     ./mica_bench --benchmark_filter=BM_ArmatureInScene/12/0
// Measured: 12 armatures 40.8 M plain, 40.9 M physics, 42.2 M physics with a ground body; 120
// armatures 408 M, 409 M and 422 M.
//
// BM_ArmatureCarrying/<characters>: characters of 20 bones playing the looping movement, each
// carrying a weapon armature of 5 bones (also playing) on a hand bone that the game aims after
// the update; one frame's update, aim, visit and one world question per weapon (where its first
// bone's skin, the muzzle, fires from). Instructions per frame:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runCarryingFrame*'
//     ./mica_bench --benchmark_filter=BM_ArmatureCarrying/100
// divided by the 60 frames it runs.
//
// BM_ArmatureCarryingBodies/<characters>: the same characters in a physics scene, each weapon
// with three hit boxes (its own and one on each of two nodes its bones show), the world stepped
// once a frame after the aim and one point query per weapon; what the hit boxes cost is this
// against BM_ArmatureCarrying. Measured (release, loaded shared machine, median of 3): 10
// characters 118 us against 40 us, 100 characters 1.97 ms against 0.85 ms; re-indexing the hit
// boxes where they are drawn at each placement is within the noise of that (1.95 ms without).
// Instructions a frame at 100 characters (callgrind as above, toggled on runCarryingBodiesFrame):
// 13.69 M; spreading a pose's move over a frame stepped by hand in parts adds 0.1 % (13.71 M),
// from how the compiler inlines the re-indexing, not from the spreading itself.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchView.h"
#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "editor-support/studio/armature/Bone.h"
#include "editor-support/studio/armature/Datas.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsShape.h"
#include "physics/PhysicsWorld.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/Scene.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"

namespace {

using namespace studio;

constexpr int kArmatures = 200;
constexpr int kBones = 20;
constexpr int kPlayingArmatures = 100;
constexpr int kPlayingBones = 30;
constexpr int kPlayingFrames = 60;
constexpr int kSceneBones = 100;

void registerPartFrame()
{
    if (mica::SpriteFrameCache::getInstance()->getSpriteFrameByName("part.png"))
        return;
    std::vector<unsigned char> pixels(16 * 16 * 4, 200);
    auto* texture = new mica::Texture2D();
    texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), mica::Texture2D::PixelFormat::RGBA8888,
                          16, 16, mica::Size(16, 16));
    mica::SpriteFrameCache::getInstance()->addSpriteFrame(
        mica::SpriteFrame::createWithTexture(texture, mica::Rect(0, 0, 16, 16)), "part.png");
    texture->release();
}

BoneData* makeBone(int i)
{
    BoneData* bone = BoneData::create();
    bone->name = "b" + std::to_string(i);
    // A tree two deep on average: each bone hangs from the one at half its index.
    bone->parentName = i == 0 ? "" : "b" + std::to_string(i / 2);
    bone->x = 6;
    bone->skewX = -0.1f;
    bone->skewY = 0.1f;
    SpriteDisplayData* display = SpriteDisplayData::create();
    display->displayName = "part.png";
    bone->addDisplayData(display);
    return bone;
}

void registerArmature()
{
    registerPartFrame();

    ArmatureData* armature = ArmatureData::create();
    armature->name = "bench";
    armature->dataVersion = 0.3f;
    MovementData* movement = MovementData::create();
    movement->name = "stand";
    for (int i = 0; i < kBones; ++i) {
        BoneData* bone = makeBone(i);
        armature->addBoneData(bone);
        MovementBoneData* frames = MovementBoneData::create();
        frames->name = bone->name;
        frames->addFrameData(FrameData::create());
        movement->addMovementBoneData(frames);
    }
    AnimationData* animation = AnimationData::create();
    animation->name = "bench";
    animation->addMovement(movement);
    ArmatureDataManager::getInstance()->addArmatureData("bench", armature);
    ArmatureDataManager::getInstance()->addAnimationData("bench", animation);
}

// Three key frames a bone (rest, bent, rest) over a looping movement: the tweens cross a key
// frame twice a pass and ease between them on every other frame.
void registerPlayingArmature(const char* name = "playing", int bones = kPlayingBones)
{
    registerPartFrame();
    ArmatureData* armature = ArmatureData::create();
    armature->name = name;
    armature->dataVersion = 0.3f;
    MovementData* movement = MovementData::create();
    movement->name = "wave";
    movement->duration = kPlayingFrames;
    movement->loop = true;
    for (int i = 0; i < bones; ++i) {
        BoneData* bone = makeBone(i);
        armature->addBoneData(bone);
        MovementBoneData* frames = MovementBoneData::create();
        frames->name = bone->name;
        const int keys[] = {0, kPlayingFrames / 2, kPlayingFrames};
        for (int key = 0; key < 3; ++key) {
            FrameData* frame = FrameData::create();
            frame->frameIndex = keys[key];
            frame->duration = key == 2 ? 0 : kPlayingFrames / 2;
            frame->skewX = key == 1 ? 0.5f : 0;
            frame->skewY = key == 1 ? -0.5f : 0;
            frames->addFrameData(frame);
        }
        frames->duration = static_cast<float>(kPlayingFrames);
        movement->addMovementBoneData(frames);
    }
    AnimationData* animation = AnimationData::create();
    animation->name = name;
    animation->addMovement(movement);
    ArmatureDataManager::getInstance()->addArmatureData(name, armature);
    ArmatureDataManager::getInstance()->addAnimationData(name, animation);
}

[[gnu::noinline]] void runArmaturePlayingFrame(std::vector<Armature*>& armatures)
{
    for (Armature* armature : armatures)
        armature->update(1.0f / 60);
}

// Takes the frame time: code alike to runArmaturePlayingFrame's would be folded into it.
[[gnu::noinline]] void runArmatureSceneFrame(const std::vector<Armature*>& armatures, float dt)
{
    for (Armature* armature : armatures)
        armature->update(dt);
}

[[gnu::noinline]] void runArmatureFrame(std::vector<Armature*>& armatures, mica::Renderer* renderer, float angle)
{
    for (Armature* armature : armatures) {
        for (const auto& entry : armature->getBoneDic()) {
            Bone* bone = entry.second;
            bone->getTweenData()->skewX = -angle;
            bone->getTweenData()->skewY = angle;
            bone->setTransformDirty(true);
        }
        armature->update(1.0f / 60);
    }
    for (Armature* armature : armatures)
        armature->visit(renderer, mica::Mat4::IDENTITY, 0);
}

void BM_ArmatureFrame(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    registerArmature();
    std::vector<Armature*> armatures;
    for (int i = 0; i < kArmatures; ++i) {
        Armature* armature = Armature::create("bench");
        armature->setPosition(40.0f + (i % 20) * 45.0f, 40.0f + (i / 20) * 60.0f);
        armature->retain();
        armatures.push_back(armature);
    }
    mica::Renderer* renderer = director->getRenderer();
    float angle = 0;
    for (auto _ : state) {
        angle += 0.01f;
        runArmatureFrame(armatures, renderer, angle);
        renderer->clean();
    }
    state.SetItemsProcessed(state.iterations() * kArmatures * kBones);

    for (Armature* armature : armatures)
        armature->release();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    ArmatureDataManager::destroyInstance();
    mica::SpriteFrameCache::getInstance()->removeSpriteFrames();
    director->end();
    director->mainLoop();
}
BENCHMARK(BM_ArmatureFrame)->Unit(benchmark::kMicrosecond);

void BM_ArmaturePlaying(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    registerPlayingArmature();
    std::vector<Armature*> armatures;
    for (int i = 0; i < kPlayingArmatures; ++i) {
        Armature* armature = Armature::create("playing");
        armature->setPosition(40.0f + (i % 10) * 90.0f, 40.0f + (i / 10) * 60.0f);
        armature->getAnimation()->play("wave", 0, 1);
        // Spread over the pass, so that some cross a key frame in any frame.
        for (int frame = 0; frame < i % kPlayingFrames; ++frame)
            armature->update(1.0f / 60);
        armature->retain();
        armatures.push_back(armature);
    }
    for (auto _ : state)
        runArmaturePlayingFrame(armatures);
    state.SetItemsProcessed(state.iterations() * kPlayingArmatures);

    for (Armature* armature : armatures)
        armature->release();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    ArmatureDataManager::destroyInstance();
    mica::SpriteFrameCache::getInstance()->removeSpriteFrames();
    director->end();
    director->mainLoop();
}
BENCHMARK(BM_ArmaturePlaying)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

void BM_ArmatureInScene(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    registerPlayingArmature("scene", kSceneBones);
    const auto count = static_cast<int>(state.range(0));
    const auto kind = static_cast<int>(state.range(1));
    mica::Scene* scene = kind == 0 ? mica::Scene::create() : mica::Scene::createWithPhysics();
    scene->retain();
    if (kind == 2) {
        mica::Node* ground = mica::Node::create();
        ground->setPhysicsBody(mica::PhysicsBody::createEdgeBox(mica::Size(2000, 20)));
        ground->setPosition(500, 0);
        scene->addChild(ground);
    }
    std::vector<Armature*> armatures;
    for (int i = 0; i < count; ++i) {
        Armature* armature = Armature::create("scene");
        armature->setPosition(40.0f + static_cast<float>(i % 12) * 80.0f, 40.0f + static_cast<float>(i / 12) * 60.0f);
        armature->getAnimation()->play("wave", 0, 1);
        scene->addChild(armature);
        armatures.push_back(armature);
    }
    for (auto _ : state)
        runArmatureSceneFrame(armatures, 1.0f / 60);
    state.SetItemsProcessed(state.iterations() * count);

    scene->release();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    ArmatureDataManager::destroyInstance();
    mica::SpriteFrameCache::getInstance()->removeSpriteFrames();
    director->end();
    director->mainLoop();
}
BENCHMARK(BM_ArmatureInScene)->ArgsProduct({{12, 120}, {0, 1, 2}})->Iterations(40)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

constexpr int kCarrierBones = 20;
constexpr int kWeaponBones = 5;

[[gnu::noinline]] float runCarryingFrame(const std::vector<Armature*>& carriers, const std::vector<Armature*>& weapons,
                                         mica::Renderer* renderer, float angle)
{
    for (Armature* carrier : carriers)
        carrier->update(1.0f / 60);
    for (Armature* weapon : weapons)
        weapon->setRotation(angle);
    for (Armature* carrier : carriers)
        carrier->visit(renderer, mica::Mat4::IDENTITY, 0);
    float sum = 0;
    for (Armature* weapon : weapons)
        sum += weapon->getBone("b0")->getDisplayRenderNode()->convertToWorldSpace(mica::Vec2(8, 0)).x;
    return sum;
}

void BM_ArmatureCarrying(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    registerPlayingArmature("carrier", kCarrierBones);
    registerPlayingArmature("weapon", kWeaponBones);
    const auto count = static_cast<int>(state.range(0));
    std::vector<Armature*> carriers;
    std::vector<Armature*> weapons;
    for (int i = 0; i < count; ++i) {
        Armature* carrier = Armature::create("carrier");
        carrier->setPosition(40.0f + static_cast<float>(i % 10) * 90.0f, 40.0f + static_cast<float>(i / 10) * 60.0f);
        carrier->getAnimation()->play("wave", 0, 1);
        Armature* weapon = Armature::create("weapon");
        weapon->getAnimation()->play("wave", 0, 1);
        Bone* hand = carrier->getBone("b3");
        hand->addDisplay(weapon, 1);
        hand->changeDisplayWithIndex(1, true);
        carrier->retain();
        carriers.push_back(carrier);
        weapons.push_back(weapon);
    }
    mica::Renderer* renderer = director->getRenderer();
    float angle = 0;
    for (auto _ : state) {
        angle += 1;
        benchmark::DoNotOptimize(runCarryingFrame(carriers, weapons, renderer, angle));
        renderer->clean();
    }
    state.SetItemsProcessed(state.iterations() * count);

    for (Armature* carrier : carriers)
        carrier->release();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    ArmatureDataManager::destroyInstance();
    mica::SpriteFrameCache::getInstance()->removeSpriteFrames();
    director->end();
    director->mainLoop();
}
BENCHMARK(BM_ArmatureCarrying)->Arg(10)->Arg(100)->Iterations(60)->Unit(benchmark::kMicrosecond);

[[gnu::noinline]] size_t runCarryingBodiesFrame(const std::vector<Armature*>& carriers, const std::vector<Armature*>& weapons,
                                               mica::PhysicsWorld* world, mica::Renderer* renderer, float angle)
{
    for (Armature* carrier : carriers)
        carrier->update(1.0f / 60);
    for (Armature* weapon : weapons)
        weapon->setRotation(angle);
    world->step(1.0f / 60);
    for (Armature* carrier : carriers)
        carrier->visit(renderer, mica::Mat4::IDENTITY, 0);
    size_t found = 0;
    for (Armature* weapon : weapons)
        found += world->getShapes(weapon->getPhysicsBody()->getPosition()).size();
    return found;
}

void BM_ArmatureCarryingBodies(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    registerPlayingArmature("carrier", kCarrierBones);
    registerPlayingArmature("weapon", kWeaponBones);
    const auto count = static_cast<int>(state.range(0));
    mica::Scene* scene = mica::Scene::createWithPhysics();
    scene->retain();
    mica::PhysicsWorld* world = scene->getPhysicsWorld();
    world->setAutoStep(false);
    world->setGravity(mica::Vec2::ZERO);
    const auto hitBox = [](const mica::Size& size) {
        mica::PhysicsBody* body = mica::PhysicsBody::createBox(size);
        body->setCollisionBitmask(0);
        return body;
    };
    std::vector<Armature*> carriers;
    std::vector<Armature*> weapons;
    for (int i = 0; i < count; ++i) {
        Armature* carrier = Armature::create("carrier");
        carrier->setPosition(40.0f + static_cast<float>(i % 10) * 90.0f, 40.0f + static_cast<float>(i / 10) * 60.0f);
        carrier->getAnimation()->play("wave", 0, 1);
        scene->addChild(carrier);
        Armature* weapon = Armature::create("weapon");
        weapon->getAnimation()->play("wave", 0, 1);
        weapon->setPhysicsBody(hitBox(mica::Size(16, 8)));
        for (const char* boneName : {"b1", "b2"}) {
            mica::Node* edge = mica::Node::create();
            edge->setContentSize(mica::Size(6, 6));
            edge->setPhysicsBody(hitBox(mica::Size(6, 6)));
            Bone* bone = weapon->getBone(boneName);
            bone->addDisplay(edge, 1);
            bone->changeDisplayWithIndex(1, true);
        }
        Bone* hand = carrier->getBone("b3");
        hand->addDisplay(weapon, 1);
        hand->changeDisplayWithIndex(1, true);
        carriers.push_back(carrier);
        weapons.push_back(weapon);
    }
    mica::Renderer* renderer = director->getRenderer();
    float angle = 0;
    for (auto _ : state) {
        angle += 1;
        benchmark::DoNotOptimize(runCarryingBodiesFrame(carriers, weapons, world, renderer, angle));
        renderer->clean();
    }
    state.SetItemsProcessed(state.iterations() * count);

    scene->release();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    ArmatureDataManager::destroyInstance();
    mica::SpriteFrameCache::getInstance()->removeSpriteFrames();
    director->end();
    director->mainLoop();
}
BENCHMARK(BM_ArmatureCarryingBodies)->Arg(10)->Arg(100)->Iterations(60)->Unit(benchmark::kMicrosecond);

} // namespace
