// Draw preparation of 3D sprites per frame: 50 sprites of one model, each visited into the
// renderer's queues (bone update, palette, one mesh command) and the queues dropped undrawn, so
// what is measured is the engine's work, not the rasteriser's. The skinned case (second argument
// 1) has a 60-bone chain driving one mesh, every bone given an animation value each frame as a
// running animation would; the static case (0) is the same mesh without a skin.
//
// Instructions per sprite per frame: run
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*prepareSprite3DFrame*'
//     ./mica_bench --benchmark_filter=BM_Sprite3DDrawPreparation/50/1 --benchmark_min_time=0
// and divide the collected instructions by the calls of prepareSprite3DFrame times 50.
//
// BM_Animate3DCrossFade: the same 50 skinned sprites, each with two Animate3D actions over a
// 60-bone animation (translation, rotation and scale keys per bone) in their cross-fade, stepped
// by 1/600 s so that the fade lasts; instructions per bone per frame: toggle-collect
// '*stepAnimations*' and divide by 50 × 2 × 60 per call.
//
// BM_BillBoardDraw: 200 billboards drawn for one camera and their commands dropped; the second
// argument 0 keeps the camera still (the cached facing is reused), 1 moves it every frame (every
// facing is rebuilt). Instructions per billboard: toggle-collect '*drawBillBoards*' and divide by
// 200 per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "3d/Animate3D.h"
#include "3d/Animation3D.h"
#include "3d/BillBoard.h"
#include "3d/Sprite3D.h"
#include "BenchView.h"
#include "core/base/PoolManager.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/image/Image.h"
#include "renderer/Texture2D.h"
#include "scene/Camera.h"
#include "renderer/Renderer.h"
#include "scene/Scene.h"

namespace {

constexpr int kBones = 60;

class BenchSprite : public mica::Sprite3D {
public:
    static BenchSprite* make(const mica::NodeDatas& nodes, const mica::MeshDatas& meshes)
    {
        auto* sprite = new BenchSprite();
        sprite->autorelease();
        return sprite->initFrom(nodes, meshes, mica::MaterialDatas()) ? sprite : nullptr;
    }
};

// A strip of kBones quads along x, quad i bound to bone i; bones chained one unit apart.
void buildModel(bool skinned, mica::NodeDatas& nodes, mica::MeshDatas& meshes)
{
    auto* mesh = new mica::MeshData();
    mesh->attributes = {{3, 0x1406, 0, 12}, {2, 0x1406, 2, 8}};
    if (skinned)
        mesh->attributes.insert(mesh->attributes.end(), {{4, 0x1406, 7, 16}, {4, 0x1406, 8, 16}});
    std::vector<unsigned short> indices;
    for (int i = 0; i < kBones; ++i) {
        const float x = static_cast<float>(i);
        const float corners[4][2] = {{x, 0}, {x + 1, 0}, {x + 1, 1}, {x, 1}};
        for (const auto& c : corners) {
            mesh->vertices.insert(mesh->vertices.end(), {c[0], c[1], 0, 0, 0});
            if (skinned)
                mesh->vertices.insert(mesh->vertices.end(), {1, 0, 0, 0, static_cast<float>(i), 0, 0, 0});
        }
        const auto base = static_cast<unsigned short>(i * 4);
        indices.insert(indices.end(), {base, static_cast<unsigned short>(base + 1), static_cast<unsigned short>(base + 2),
                                       base, static_cast<unsigned short>(base + 2), static_cast<unsigned short>(base + 3)});
    }
    mesh->partIndices = {indices};
    mesh->partIds = {"strip"};
    meshes.meshes.push_back(mesh);

    auto* part = new mica::ModelData();
    part->meshPartId = "strip";
    if (skinned) {
        mica::NodeData* parent = nullptr;
        for (int i = 0; i < kBones; ++i) {
            auto* bone = new mica::NodeData();
            bone->id = "bone" + std::to_string(i);
            if (parent)
                mica::Mat4::createTranslation(1, 0, 0, &bone->transform);
            (parent ? parent->children : nodes.skeleton).push_back(bone);
            parent = bone;
            part->boneNames.push_back(bone->id);
            mica::Mat4 inverse;
            mica::Mat4::createTranslation(-static_cast<float>(i), 0, 0, &inverse);
            part->inverseBindPoses.push_back(inverse);
        }
    }
    auto* node = new mica::NodeData();
    node->id = "strip";
    node->parts.push_back(part);
    nodes.nodes.push_back(node);
}

[[gnu::noinline]] void prepareSprite3DFrame(mica::Scene* scene, mica::Renderer* renderer,
                                            const std::vector<BenchSprite*>& sprites, float angle)
{
    if (sprites.front()->getSkeleton()) {
        const float rotation[4] = {0, 0, angle, 1};
        for (BenchSprite* sprite : sprites) {
            mica::Skeleton3D* skeleton = sprite->getSkeleton();
            for (unsigned i = 0; i < static_cast<unsigned>(skeleton->getBoneCount()); ++i)
                skeleton->getBoneByIndex(i)->setAnimationValue(nullptr, rotation, nullptr, nullptr, 1.0f);
        }
    }
    scene->visit(renderer, mica::Mat4::IDENTITY, 0);
    renderer->clean();
    benchmark::ClobberMemory();
}

void BM_Sprite3DDrawPreparation(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    const int count = static_cast<int>(state.range(0));
    const bool skinned = state.range(1) != 0;
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);
    setup.view->makeCurrent();
    director->mainLoop(); // enters the scene

    mica::NodeDatas nodes;
    mica::MeshDatas meshes;
    buildModel(skinned, nodes, meshes);
    std::vector<BenchSprite*> sprites;
    for (int i = 0; i < count; ++i) {
        BenchSprite* sprite = BenchSprite::make(nodes, meshes);
        sprite->setPosition(static_cast<float>(20 + (i * 37) % 900), static_cast<float>(20 + (i * 53) % 600));
        scene->addChild(sprite);
        sprites.push_back(sprite);
    }
    mica::Renderer* renderer = director->getRenderer();
    float angle = 0.0f;
    for (auto _ : state) {
        angle = angle > 0.5f ? 0.0f : angle + 0.01f;
        prepareSprite3DFrame(scene, renderer, sprites, angle);
    }
    state.counters["sprites"] = count;
    state.counters["bones"] = skinned ? kBones : 0;

    director->end();
    director->mainLoop();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
}
class BenchAnimation : public mica::Animation3D {
public:
    static BenchAnimation* make()
    {
        mica::Animation3DData data;
        data.duration = 100.0f;
        for (int i = 0; i < kBones; ++i) {
            const std::string bone = "bone" + std::to_string(i);
            for (int k = 0; k <= 10; ++k) {
                const float t = static_cast<float>(k) / 10.0f;
                data.translationKeyframes[bone].emplace_back(t, mica::Vec3(1, t, 0));
                data.rotationKeyframes[bone].emplace_back(t, mica::Quaternion(0, 0, std::sin(t * 0.1f), std::cos(t * 0.1f)));
                data.scaleKeyframes[bone].emplace_back(t, mica::Vec3(1, 1, 1));
            }
        }
        auto* animation = new BenchAnimation();
        animation->init(data);
        animation->autorelease();
        return animation;
    }
};

[[gnu::noinline]] void stepAnimations(const std::vector<mica::Animate3D*>& actions)
{
    for (mica::Animate3D* action : actions)
        action->step(1.0f / 600.0f);
    benchmark::ClobberMemory();
}

void BM_Animate3DCrossFade(benchmark::State& state)
{
    mica::bench::BenchView setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    mica::NodeDatas nodes;
    mica::MeshDatas meshes;
    buildModel(true, nodes, meshes);
    BenchAnimation* animation = BenchAnimation::make();
    std::vector<BenchSprite*> sprites;
    std::vector<mica::Animate3D*> actions;
    for (int i = 0; i < count; ++i) {
        BenchSprite* sprite = BenchSprite::make(nodes, meshes);
        sprite->retain();
        sprites.push_back(sprite);
        for (int a = 0; a < 2; ++a) {
            mica::Animate3D* action = mica::Animate3D::create(animation);
            action->retain();
            action->startWithTarget(sprite);
            action->step(0.0f);
            actions.push_back(action);
        }
    }
    for (auto _ : state) {
        stepAnimations(actions);
        // Bones keep no more than one state per action: the draw would consume them.
        if (actions.front()->getElapsed() > 0.05f) {
            state.PauseTiming();
            for (mica::Animate3D* action : actions)
                action->startWithTarget(action->getTarget());
            for (BenchSprite* sprite : sprites)
                sprite->getSkeleton()->updateBoneMatrix();
            state.ResumeTiming();
        }
    }
    state.counters["bones"] = kBones;
    for (mica::Animate3D* action : actions) {
        action->stop();
        action->release();
    }
    for (BenchSprite* sprite : sprites)
        sprite->release();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
}
BENCHMARK(BM_Animate3DCrossFade)->Arg(50)->Unit(benchmark::kMicrosecond);

[[gnu::noinline]] void drawBillBoards(mica::Renderer* renderer, const std::vector<mica::BillBoard*>& billboards,
                                      const std::vector<mica::Mat4>& transforms)
{
    for (size_t i = 0; i < billboards.size(); ++i)
        billboards[i]->draw(renderer, transforms[i], 0);
    renderer->clean();
    benchmark::ClobberMemory();
}

void BM_BillBoardDraw(benchmark::State& state)
{
    mica::bench::BenchView setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const bool moving = state.range(1) != 0;
    mica::Configuration::getInstance()->gatherGPUInfo();
    std::vector<unsigned char> pixels(4 * 4 * 4, 255);
    auto* image = new mica::Image();
    image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 4, 4, 8, false);
    auto* texture = new mica::Texture2D();
    texture->initWithImage(image, mica::Texture2D::PixelFormat::RGBA8888);
    image->release();
    std::vector<mica::BillBoard*> billboards;
    std::vector<mica::Mat4> transforms;
    for (int i = 0; i < count; ++i) {
        mica::BillBoard* billboard = mica::BillBoard::createWithTexture(
            texture, i % 2 ? mica::BillBoard::Mode::VIEW_PLANE_ORIENTED : mica::BillBoard::Mode::VIEW_POINT_ORIENTED);
        billboard->retain();
        billboard->setPosition3D(mica::Vec3(static_cast<float>(i % 20) * 10, 0, static_cast<float>(i / 20) * -10));
        billboards.push_back(billboard);
        transforms.push_back(billboard->getNodeToWorldTransform());
    }
    mica::Camera* camera = mica::Camera::createPerspective(60, 1.5f, 1, 1000);
    camera->retain();
    camera->setPosition3D(mica::Vec3(100, 50, 100));
    camera->lookAt(mica::Vec3(100, 0, -100));
    mica::Renderer* renderer = mica::Director::getInstance()->getRenderer();
    mica::Camera::setVisitingCamera(camera);
    float x = 100;
    for (auto _ : state) {
        if (moving) {
            x = x > 150 ? 100 : x + 0.5f;
            camera->setPosition3D(mica::Vec3(x, 50, 100));
        }
        drawBillBoards(renderer, billboards, transforms);
    }
    mica::Camera::setVisitingCamera(nullptr);
    state.counters["billboards"] = count;
    for (mica::BillBoard* billboard : billboards)
        billboard->release();
    camera->release();
    texture->release();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
}
BENCHMARK(BM_BillBoardDraw)->Args({200, 0})->Args({200, 1})->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Sprite3DDrawPreparation)->Args({50, 1})->Args({50, 0})->Unit(benchmark::kMicrosecond);

} // namespace
