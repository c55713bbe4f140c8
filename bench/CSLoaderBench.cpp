// Loading a 500-node ".csb" screen: 50 panels, each holding 3 buttons, 4 sprites and 2 plain
// nodes (sprite frames from the cache), under a plain root. Each iteration builds the whole tree
// with CSLoader::createNode and frees it. The file's bytes are read once into one buffer and the
// tables are read in place from it (nothing is unpacked or copied); the counters give the file
// size and the nodes built.
//
// Instructions per node: run
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*loadScreen*'
//     ./mica_bench --benchmark_filter=BM_CSLoaderScreen --benchmark_min_time=0
// and divide the collected instructions by the calls of loadScreen (one) and by 501.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "../tests/editor-support/studio/layout/ScreenFiles.h"
#include "BenchView.h"
#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "editor-support/studio/layout/CSLoader.h"
#include "renderer/Texture2D.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"

namespace {

[[gnu::noinline]] int loadScreen(const std::string& file)
{
    mica::Node* root = mica::CSLoader::createNode(file);
    int nodes = 0;
    if (root != nullptr) {
        nodes = 1;
        for (mica::Node* panel : root->getChildren())
            nodes += 1 + static_cast<int>(panel->getChildrenCount());
    }
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    return nodes;
}

std::string writeScreen(const std::string& path)
{
    studio::test::Screen screen;
    screen.root = {"Node", "root"};
    for (int p = 0; p < 50; ++p) {
        studio::test::Item panel{"Layout", "panel" + std::to_string(p), p, p, {float(p % 10) * 96, float(p / 10) * 128},
                                 {0, 0}, {90, 120}};
        panel.background = mica::Color3B(40, 40, 80);
        for (int i = 0; i < 9; ++i) {
            const char* kind = i < 3 ? "Button" : i < 7 ? "Sprite" : "Node";
            studio::test::Item child{kind, "item" + std::to_string(i), i, 100 + i, {float(i) * 10, float(i) * 12},
                                     {0.5f, 0.5f}};
            child.image = "bench-csb-frame";
            if (i < 3) {
                child.callbackType = "Click";
                child.callbackName = "onItem";
            }
            panel.children.push_back(child);
        }
        screen.root.children.push_back(panel);
    }
    const std::string bytes = studio::test::CsbWriter().write(screen);
    studio::test::writeFile(path, bytes);
    return bytes;
}

void BM_CSLoaderScreen(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;

    std::vector<unsigned char> texels(16 * 16 * 4, 200);
    auto* texture = new mica::Texture2D();
    texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size()), mica::Texture2D::PixelFormat::RGBA8888,
                          16, 16, mica::Size(16, 16));
    mica::SpriteFrameCache::getInstance()->addSpriteFrame(
        mica::SpriteFrame::createWithTexture(texture, mica::Rect(0, 0, 16, 16)), "bench-csb-frame");
    texture->release();

    char pattern[] = "/tmp/mica-bench-csb-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string file = std::string(pattern) + "/screen.csb";
    const std::string bytes = writeScreen(file);

    // Readers, sprite frames and the timeline cache are made once, outside what is measured.
    mica::CSLoader::createNode(file);
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    int nodes = 0;
    for (auto _ : state) {
        nodes = loadScreen(file);
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["nodes"] = nodes;
    state.counters["file bytes"] = static_cast<double>(bytes.size());
    state.counters["time per node"] = benchmark::Counter(static_cast<double>(nodes) * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                       benchmark::Counter::kIs1000);

    std::remove(file.c_str());
    rmdir(pattern);
    mica::CSLoader::destroyInstance();
    director->end();
    director->mainLoop();
}
BENCHMARK(BM_CSLoaderScreen)->Unit(benchmark::kMillisecond);

} // namespace
