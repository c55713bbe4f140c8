// The armature loader's decoding of an ExportJson file of N movements of 20 frames of one bone
// (about 2 KB a movement), as the loader thread runs it (asked whether to stop as it goes):
// BM_ArmatureJsonDecode/100 and /1000.
//
// Instructions per movement: run
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*decodeArmatureJson*'
//     ./mica_bench --benchmark_filter=BM_ArmatureJsonDecode --benchmark_min_time=0.2
// and divide the collected instructions by the calls of decodeArmatureJson times N.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "editor-support/studio/armature/DataReaderHelper.h"

namespace {

using namespace studio;

std::string armatureJson(int movements)
{
    std::string text = R"({"content_scale": 1, "armature_data": [{"name": "bench", "bone_data": [{"name": "b0", "parent": ""}]}], "animation_data": [{"name": "bench", "mov_data": [)";
    for (int m = 0; m < movements; ++m) {
        text += (m ? "," : "") + std::string(R"({"name": "m)") + std::to_string(m) +
                R"(", "dr": 20, "lp": true, "mov_bone_data": [{"name": "b0", "dl": 0, "frame_data": [)";
        for (int f = 0; f < 20; ++f)
            text += (f ? "," : "") + std::string(R"({"dI": 0, "fi": )") + std::to_string(f) +
                    R"(, "x": 1.5, "y": 2.5, "cX": 1, "cY": 1, "kX": 0.25, "kY": 0.25, "z": 0, "tweenFrame": true})";
        text += "]}]}";
    }
    return text + "]}]}";
}

__attribute__((noinline)) void decodeArmatureJson(const std::string& text, const std::atomic<bool>& stop)
{
    DataReaderHelper::_AsyncStruct request;
    request.stop = &stop;
    DataReaderHelper::_DataInfo info;
    info.request = &request;
    info.filename = "bench.ExportJson";
    DataReaderHelper::addDataFromJsonCache(text, &info);
}

void BM_ArmatureJsonDecode(benchmark::State& state)
{
    const std::string text = armatureJson(static_cast<int>(state.range(0)));
    const std::atomic<bool> stop{false};
    ArmatureDataManager::getInstance();
    for (auto _ : state)
        decodeArmatureJson(text, stop);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ArmatureDataManager::destroyInstance();
}
BENCHMARK(BM_ArmatureJsonDecode)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
