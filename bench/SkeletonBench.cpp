// 100 skeletons of 12 bones playing a looping animation (a rotate and a translate timeline per bone,
// Bézier curves), one frame at a time.
//
// BM_SkeletonAnimate runs the animation work alone (state update, apply, world transforms);
// BM_SkeletonNodes runs whole Director frames of 100 animation nodes, drawn;
// BM_SkeletonNodesOnePage the same with 1,000 nodes, all on screen and on one atlas page:
// milliseconds per frame and the draw calls of a frame.
//
// Instructions per bone per frame: run
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runSkeletonFrame*'
//     ./mica_bench --benchmark_filter=BM_SkeletonAnimate --benchmark_min_time=0.2
// and divide the collected instructions by the iterations it prints times 1,200 (bones); the
// same with '*runSkeletonNodeFrame*' and BM_SkeletonNodes gives the whole frame with drawing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchView.h"
#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "core/image/Image.h"
#include "editor-support/skeleton/Atlas.h"
#include "editor-support/skeleton/AnimationState.h"
#include "editor-support/skeleton/Skeleton.h"
#include "editor-support/skeleton/SkeletonAnimation.h"
#include "editor-support/skeleton/SkeletonData.h"
#include "editor-support/skeleton/SkeletonJson.h"
#include "renderer/Renderer.h"
#include "scene/Scene.h"

namespace {

using namespace mica::skeleton;

constexpr int kSkeletons = 100;
constexpr int kBones = 12;

// One 16x16 page holding one region. The name "part" must match the attachment in skeletonJson(),
// and "page.png" the image that runSkeletonNodes writes.
const char* const kAtlas = "page.png\nsize: 16, 16\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                           "part\n  rotate: false\n  xy: 0, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n"
                           "  index: -1\n";

// Builds the skeleton as text: a chain b0 to b11, a slot on every even bone and the looping
// animation "swing", one second long.
std::string skeletonJson()
{
    std::string bones = R"({"name": "b0", "x": 0, "y": 0})";
    std::string slots, skin, timelines;
    // Each bone hangs from the one before, so a turn of b0 reaches b11 through eleven parents.
    for (int i = 1; i < kBones; ++i)
        bones += R"(, {"name": "b)" + std::to_string(i) + R"(", "parent": "b)" + std::to_string(i - 1) +
                 R"(", "x": 12, "rotation": 10, "length": 12})";
    for (int i = 0; i < kBones; ++i) {
        const std::string n = std::to_string(i);
        // Bones 0, 2, ... 10 get a slot, six attachments per skeleton: 600 for 100 nodes and 6,000
        // for 1,000.
        if (i % 2 == 0) {
            slots += std::string(slots.empty() ? "" : ", ") + R"({"name": "s)" + n + R"(", "bone": "b)" + n +
                     R"(", "attachment": "part"})";
            skin += std::string(skin.empty() ? "" : ", ") + R"("s)" + n +
                    R"(": {"part": {"width": 14, "height": 8, "x": 6}})";
        }
        // The angle goes 0, 30, 0, so the loop closes smoothly; x ends at 2 and jumps back to 0
        // when the loop restarts. The last rotate key has no curve because no key follows it.
        timelines += std::string(timelines.empty() ? "" : ", ") + R"("b)" + n +
                     R"(": {"rotate": [{"time": 0, "angle": 0, "curve": [0.25, 0, 0.75, 1]},)"
                     R"( {"time": 0.5, "angle": 30, "curve": [0.25, 0, 0.75, 1]}, {"time": 1, "angle": 0}],)"
                     R"( "translate": [{"time": 0, "x": 0}, {"time": 1, "x": 2}]})";
    }
    return R"({"bones": [)" + bones + R"(], "slots": [)" + slots + R"(], "skins": {"default": {)" + skin +
           R"(}}, "animations": {"swing": {"bones": {)" + timelines + "}}}}";
}

// Stands in for the texture loader so that the atlas needs neither an image file nor a GL context.
// The size repeats the one in kAtlas; the null texture is enough because BM_SkeletonAnimate draws
// nothing.
void noTexture(skAtlasPage* page, const char*)
{
    page->texture = nullptr;
    page->width = 16;
    page->height = 16;
}

// Kept out of line so that callgrind can find it by name. Entry i of both vectors belongs
// together, so they must be equally long.
[[gnu::noinline]] void runSkeletonFrame(std::vector<skSkeleton*>& skeletons, std::vector<skAnimationState*>& states,
                                        float delta)
{
    for (size_t i = 0; i < skeletons.size(); ++i) {
        skSkeleton_update(skeletons[i], delta);
        skAnimationState_update(states[i], delta);
        // Apply writes the pose at the clock just advanced into the skeleton's bones; the world
        // transforms are computed from that pose, so they come last.
        skAnimationState_apply(states[i], skeletons[i]);
        skSkeleton_updateWorldTransform(skeletons[i]);
    }
}

void BM_SkeletonAnimate(benchmark::State& state)
{
    // Must precede skAtlas_create, which calls the loader for the page.
    skAtlasPage_setTextureLoader(noTexture);
    skAtlas* atlas = skAtlas_create(kAtlas, static_cast<int32_t>(std::char_traits<char>::length(kAtlas)), "", nullptr);
    skSkeletonJson* reader = skSkeletonJson_create(atlas);
    skSkeletonData* data = skSkeletonJson_readSkeletonData(reader, skeletonJson().c_str());
    skSkeletonJson_dispose(reader);
    if (!data) {
        state.SkipWithError("skeleton data did not load");
        skAtlas_dispose(atlas);
        return;
    }
    skAnimationStateData* mixes = skAnimationStateData_create(data);
    std::vector<skSkeleton*> skeletons;
    std::vector<skAnimationState*> states;
    // All instances share one data and one mix table, while each has its own pose and clock.
    for (int i = 0; i < kSkeletons; ++i) {
        skeletons.push_back(skSkeleton_create(data));
        states.push_back(skAnimationState_create(mixes));
        skAnimationState_setAnimation(states.back(), 0, data->animations[0], 1);
        // Spread the clocks so that the skeletons do not all sit on one frame.
        skAnimationState_update(states.back(), i * 0.01f);
    }
    // The step is fixed, so the animation advances equally however long an iteration takes; 60
    // iterations make one loop.
    for (auto _ : state)
        runSkeletonFrame(skeletons, states, 1.0f / 60);
    state.SetItemsProcessed(state.iterations() * kSkeletons * kBones);
    // Instances go before the mix table, data and atlas they were created from.
    for (int i = 0; i < kSkeletons; ++i) {
        skAnimationState_dispose(states[i]);
        skSkeleton_dispose(skeletons[i]);
    }
    skAnimationStateData_dispose(mixes);
    skSkeletonData_dispose(data);
    skAtlas_dispose(atlas);
    // The loader is shared by the whole process; left in place, it would also serve the node
    // benchmarks, which need the real page.
    skAtlasPage_setTextureLoader(nullptr);
}
BENCHMARK(BM_SkeletonAnimate);

[[gnu::noinline]] void runSkeletonNodeFrame(mica::GLViewImpl* view, mica::Director* director)
{
    view->makeCurrent();
    director->mainLoop();
}

void runSkeletonNodes(benchmark::State& state, int count)
{
    mica::bench::BenchView setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    // createWithFile takes paths, so the page, atlas and skeleton are first written to a temporary
    // folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "mica-skeleton-bench";
    std::filesystem::create_directories(folder);
    {
        std::vector<unsigned char> pixels(16 * 16 * 4, 200);
        auto* image = new mica::Image();
        image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 16, 8);
        image->saveToFile((folder / "page.png").string(), false);
        image->release();
        // Each temporary stream closes at the end of its statement, so both files are complete
        // before the nodes read them.
        std::ofstream(folder / "figure.atlas") << kAtlas;
        std::ofstream(folder / "figure.json") << skeletonJson();
    }

    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);
    // Ten columns of ten for the 100; a grid filling the 960x640 window for more.
    const int columns = count <= 100 ? 10 : 40;
    // With 1,000 nodes there are 25 rows of 40, the last node at x = 40 + 39 * 22 = 898, y = 40 +
    // 24 * 24 = 616, still inside the window.
    const float stepX = count <= 100 ? 90.0f : 22.0f, stepY = count <= 100 ? 60.0f : 24.0f;
    for (int i = 0; i < count; ++i) {
        auto* node = SkeletonAnimation::createWithFile((folder / "figure.json").string(),
                                                       (folder / "figure.atlas").string());
        node->setPosition(40.0f + static_cast<float>(i % columns) * stepX,
                          40.0f + static_cast<float>(i / columns) * stepY);
        node->setAnimation(0, "swing", true);
        // Spreads the clocks as above; beyond 100 nodes the phases repeat, since the loop lasts
        // one second.
        node->update(i * 0.01f);
        scene->addChild(node);
    }
    mica::Renderer* renderer = director->getRenderer();
    // Two frames run untimed first: one starts the clock, the next enters the scene.
    mica::bench::timeFrames(state, director, 2, [&] { runSkeletonNodeFrame(setup.view, director); });
    // Read before the shutdown below runs another pass of the main loop.
    state.counters["draw_calls"] = static_cast<double>(renderer->getDrawCallCount());
    state.SetItemsProcessed(state.iterations() * count * kBones);

    director->end();
    director->mainLoop();
    std::error_code ignored;
    // The error_code overload does not throw, so a failed removal cannot end the benchmark run.
    std::filesystem::remove_all(folder, ignored);
}
void BM_SkeletonNodes(benchmark::State& state)
{
    runSkeletonNodes(state, kSkeletons);
}
BENCHMARK(BM_SkeletonNodes)->Unit(benchmark::kMicrosecond);

void BM_SkeletonNodesOnePage(benchmark::State& state)
{
    runSkeletonNodes(state, static_cast<int>(state.range(0)));
}
// UseRealTime sets the iteration count and rates by wall time instead of the main thread's CPU
// time.
BENCHMARK(BM_SkeletonNodesOnePage)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
