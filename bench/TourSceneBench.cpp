// The demo's tour scenes (src/main.lua and src/tour/ with res/) as the game runs them: the game's
// application and host in this process, one scene started as --scene NAME does, headless at
// 960x640, each frame 1/60 s of game time. The scene runs 120 frames before the timed ones, so
// that what it sets up (and what falls or fills up) has settled. The label is the scene's name.
//
// Milliseconds per frame in wall-clock time (the rasteriser draws on threads of its own), release
// build, medians of three runs of at least 2 s:
//   taskset -c 2-7 ./build/release/bench/mica_bench --benchmark_filter=BM_TourScene --benchmark_min_time=2
// Instructions per frame (the whole frame: scripts, actions, physics, visit, render and the GL
// driver's software rasteriser), callgrind over the timed frames:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runTourFrame*'
//     ./build/release/bench/mica_bench --benchmark_filter='BM_TourScene/3/' --benchmark_min_time=0
// then the total of the callgrind.out file divided by the calls of runTourFrame
// (callgrind_annotate --inclusive=yes shows both).
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>

#include "AppDelegate.h"
#include "ConfigParser.h"
#include "core/base/Clock.h"
#include "core/files/FileUtils.h"
#include "linux/AppController.h"
#include "linux/HostOptions.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/FrameDriver.h"

namespace {

const char* const kScenes[] = {"title", "widgets", "armature", "skeleton", "model", "particles", "physics", "http", "screen"};
constexpr int kSettleFrames = 120;

[[gnu::noinline]] void advanceFrame()
{
    mica::Clock::advanceSeconds(1.0 / mica::FrameDriver::kRefreshRate);
    mica::FrameDriver::getInstance()->tick();
}

// A timed frame, apart for the instruction count: a function of its own (not folded into the one
// the settling frames call), so that those are not counted.
[[gnu::noinline]] void runTourFrame()
{
    advanceFrame();
    benchmark::ClobberMemory();
}

void BM_TourScene(benchmark::State& state)
{
    const char* scene = kScenes[state.range(0)];
    state.SetLabel(scene);
    const std::string previousRoot = mica::FileUtilsLinux::getResourceRoot();
    mica::FileUtilsLinux::setResourceRoot(MICA_PROJECT_DIR);
    mica::Clock::setManual(true);
    {
        AppDelegate app;
        mica::HostOptions options;
        options.scene = scene;
        mica::AppController controller(options);
        if (!controller.didFinishLaunching()) {
            state.SkipWithError("the game did not start");
        } else {
            for (int i = 0; i < kSettleFrames; ++i)
                advanceFrame();
            for (auto _ : state)
                runTourFrame();
        }
    }
    mica::Clock::setManual(false);
    ConfigParser::purge();
    mica::FileUtils::destroyInstance();
    mica::FileUtilsLinux::setResourceRoot(previousRoot);
}
BENCHMARK(BM_TourScene)
    ->DenseRange(0, static_cast<int>(std::size(kScenes)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
