// An orthogonal map of 32x32 tiles (64x64, 256x256 and 512x512 cells) in the Director's frame at
// 960x640 headless, moved by one point every frame so that each frame culls again: the fast map
// (vertex and index buffers, culled to the window) and the batched map (one quad per tile in a
// sprite batch, drawing only the rows and columns that reach the window). Both should cost the same
// whatever the map's size. The fading runs hold the map still and change the fast layer's opacity
// every frame, as a FadeTo does: that should cost what a still frame does.
//
// The batched map seen by a camera of the game's own (which draws every cell) at 1,000x1,000
// cells: a still frame, a frame that fades it and one that changes one tile. Fading and changing
// a tile should cost no more than twice a still frame; compare the three in one run:
//   ./mica_bench --benchmark_filter=BM_BatchedTileMapOwnCamera --benchmark_min_time=2
//
// Instructions per visible tile: run
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runTileMapFrame*'
//     ./mica_bench --benchmark_filter=BM_FastTileMapFrame --benchmark_min_time=0.2
// and divide the collected instructions by the iterations it prints times the "visible_tiles"
// counter. Measured frames include the Director's clear of the 960x640 frame.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchView.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "core/image/Image.h"
#include "effects/TMXLayer.h"
#include "effects/FastTMXLayer.h"
#include "effects/FastTMXTiledMap.h"
#include "effects/TMXTiledMap.h"
#include "platform/linux/GLViewImpl.h"
#include "renderer/Renderer.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace {

struct TileMapFrameSetup : mica::bench::BenchView {
    explicit TileMapFrameSetup(int size) : mapSize(size) { ok = ok && writeTileset(); }
    ~TileMapFrameSetup()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }

    // A 256x256 tileset image of 64 tiles of 32x32.
    bool writeTileset()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "mica-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return false;
        folder = pattern;
        std::vector<unsigned char> texels;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                texels.insert(texels.end(), {static_cast<unsigned char>(x), static_cast<unsigned char>(y), 128, 255});
        auto* image = new mica::Image();
        const bool written = image->initWithRawData(texels.data(), static_cast<ssize_t>(texels.size()), 256, 256, 8, false)
                             && image->saveToFile(folder + "/tiles.png", false);
        image->release();
        return written;
    }

    std::string tmx() const
    {
        static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::vector<unsigned char> bytes;
        for (int i = 0; i < mapSize * mapSize; ++i) {
            const uint32_t gid = 1 + static_cast<uint32_t>((i * 7) % 64);
            bytes.insert(bytes.end(), {static_cast<unsigned char>(gid), 0, 0, 0});
        }
        std::string data;
        for (size_t i = 0; i + 2 < bytes.size(); i += 3) { // the size is a multiple of 3 plus 1
            const uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
            data += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
        }
        const uint32_t n = bytes.back() << 16;
        data += {alphabet[n >> 18], alphabet[(n >> 12) & 63], '=', '='};
        const std::string size = std::to_string(mapSize);
        return "<map orientation=\"orthogonal\" width=\"" + size + "\" height=\"" + size
               + "\" tilewidth=\"32\" tileheight=\"32\"><tileset firstgid=\"1\" name=\"t\" tilewidth=\"32\""
                 " tileheight=\"32\"><image source=\"tiles.png\"/></tileset><layer name=\"ground\" width=\""
               + size + "\" height=\"" + size + "\"><data encoding=\"base64\">" + data + "</data></layer></map>";
    }

    int mapSize;
    std::string folder;
};

// One frame of the Director, in a function of its own for the instruction count.
[[gnu::noinline]] void runTileMapFrame(mica::GLViewImpl* view, mica::Director* director, mica::Node* map, float x)
{
    map->setPosition(x, -1000);
    view->makeCurrent();
    director->mainLoop();
}

void runFrames(benchmark::State& state, bool fast, bool fade = false)
{
    TileMapFrameSetup setup(static_cast<int>(state.range(0)));
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context or temporary folder");
        return;
    }
    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);

    mica::Node* map = nullptr;
    mica::experimental::TMXLayer* fastLayer = nullptr;
    if (fast) {
        auto* fastMap = mica::experimental::TMXTiledMap::createWithXML(setup.tmx(), setup.folder);
        fastLayer = fastMap ? fastMap->getLayer("ground") : nullptr;
        map = fastMap;
    } else {
        map = mica::TMXTiledMap::createWithXML(setup.tmx(), setup.folder);
    }
    if (!map || (fast && !fastLayer)) {
        state.SkipWithError("the map did not load");
        return;
    }
    scene->addChild(map);

    for (int warmUp = 0; warmUp < 2; ++warmUp) {
        setup.view->makeCurrent();
        director->mainLoop();
    }
    float x = 0;
    int frame = 0;
    for (auto _ : state) {
        if (fade) {
            fastLayer->setOpacity(static_cast<uint8_t>(64 + frame++ % 128));
        } else {
            x = x > -500 ? x - 1 : 0;
        }
        runTileMapFrame(setup.view, director, map, x);
    }
    mica::Renderer* renderer = director->getRenderer();
    state.counters["draw_calls"] = static_cast<double>(renderer->getDrawCallCount());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (fastLayer) {
        double visible = 0;
        for (const auto& group : fastLayer->getVisibleQuadCounts())
            visible += group.second;
        state.counters["visible_tiles"] = visible;
    }

    director->end();
    director->mainLoop();
}

void BM_FastTileMapFrame(benchmark::State& state)
{
    runFrames(state, true);
}
void BM_BatchedTileMapFrame(benchmark::State& state)
{
    runFrames(state, false);
}
void BM_FastTileMapFading(benchmark::State& state)
{
    runFrames(state, true, true);
}
enum class OwnCameraFrame { Still, Fading, OneTile };

// The batched map under a camera of the game's own: held still, faded or changed in one tile a frame.
void runOwnCameraFrames(benchmark::State& state, OwnCameraFrame change)
{
    TileMapFrameSetup setup(static_cast<int>(state.range(0)));
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context or temporary folder");
        return;
    }
    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);
    mica::TMXTiledMap* map = mica::TMXTiledMap::createWithXML(setup.tmx(), setup.folder);
    mica::TMXLayer* layer = map ? map->getLayer("ground") : nullptr;
    if (!layer) {
        state.SkipWithError("the map did not load");
        return;
    }
    const mica::Size window = director->getWinSize();
    mica::Camera* camera = mica::Camera::createOrthographic(window.width, window.height, -1024, 1024);
    camera->setCameraFlag(mica::CameraFlag::USER1);
    scene->addChild(camera);
    map->setCameraMask(static_cast<unsigned short>(mica::CameraFlag::USER1));
    scene->addChild(map);

    for (int warmUp = 0; warmUp < 2; ++warmUp) {
        setup.view->makeCurrent();
        director->mainLoop();
    }
    int frame = 0;
    for (auto _ : state) {
        if (change == OwnCameraFrame::Fading) {
            layer->setOpacity(static_cast<uint8_t>(64 + frame % 128));
        } else if (change == OwnCameraFrame::OneTile) {
            const int size = static_cast<int>(state.range(0));
            const mica::Vec2 cell(static_cast<float>(frame % size), static_cast<float>(frame / size % size));
            layer->setTileGID(1 + static_cast<uint32_t>(frame % 64), cell);
        }
        ++frame;
        runTileMapFrame(setup.view, director, map, -1000);
    }
    state.counters["draw_calls"] = static_cast<double>(director->getRenderer()->getDrawCallCount());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    director->end();
    director->mainLoop();
}

void BM_BatchedTileMapOwnCameraStill(benchmark::State& state) { runOwnCameraFrames(state, OwnCameraFrame::Still); }
void BM_BatchedTileMapOwnCameraFading(benchmark::State& state) { runOwnCameraFrames(state, OwnCameraFrame::Fading); }
void BM_BatchedTileMapOwnCameraOneTile(benchmark::State& state) { runOwnCameraFrames(state, OwnCameraFrame::OneTile); }
BENCHMARK(BM_BatchedTileMapOwnCameraStill)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchedTileMapOwnCameraFading)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchedTileMapOwnCameraOneTile)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_FastTileMapFrame)->Arg(64)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchedTileMapFrame)->Arg(64)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FastTileMapFading)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
