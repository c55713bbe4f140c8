// Editor timelines with an event key on every frame, played forward and backward at speed 1: one
// step of the action timeline moves every timeline one frame and passes one key each (a handler
// that does nothing runs for it). Forward at speed 2 a step also passes over a key on the way.
//
// Instructions per timeline step: run
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runTimelineStep*'
//     ./mica_bench --benchmark_filter=BM_TimelineStep --benchmark_min_time=0.05
// and divide the collected instructions of each benchmark by its runTimelineStep calls times the
// number of timelines (the first argument).
#include <benchmark/benchmark.h>

#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "editor-support/studio/timeline/ActionTimeline.h"
#include "editor-support/studio/timeline/ActionTimelineData.h"
#include "editor-support/studio/timeline/Frame.h"
#include "editor-support/studio/timeline/Timeline.h"
#include "scene/Node.h"

namespace {

using studio::timeline::ActionTimeline;
using studio::timeline::ActionTimelineData;
using studio::timeline::EventFrame;
using studio::timeline::Timeline;

constexpr float kFrame = 1.0f / 60.0f;

[[gnu::noinline]] void runTimelineStep(ActionTimeline* action) { action->step(kFrame); }

void timelineStep(benchmark::State& state, float speed)
{
    const int timelines = static_cast<int>(state.range(0));
    const int keys = static_cast<int>(state.range(1));
    mica::Node* root = mica::Node::create();
    root->retain();
    ActionTimeline* action = ActionTimeline::create();
    action->retain();
    action->setDuration(keys);
    for (int t = 0; t < timelines; ++t) {
        mica::Node* node = mica::Node::create();
        node->setUserObject(ActionTimelineData::create(t));
        root->addChild(node);
        Timeline* timeline = Timeline::create();
        timeline->setActionTag(t);
        for (int k = 0; k < keys; ++k) {
            EventFrame* frame = EventFrame::create();
            frame->setFrameIndex(static_cast<unsigned int>(k));
            frame->setEvent("key");
            timeline->addFrame(frame);
        }
        action->addTimeline(timeline);
    }
    action->startWithTarget(root);
    action->setFrameEventCallFunc([](studio::timeline::Frame*) {});
    action->setTimeSpeed(speed);
    // Both ways the head runs the whole length; backward it starts again from the end. Forward
    // it starts half way, so that a step meets as many keys behind it as ahead.
    const int from = speed < 0 ? keys : keys / 2;
    action->gotoFrameAndPlay(0, keys, from, true);
    mica::PoolManager::getInstance()->getCurrentPool()->clear();

    for (auto _ : state) {
        if (speed < 0 && action->getCurrentFrame() == 0)
            action->gotoFrameAndPlay(0, keys, from, true);
        runTimelineStep(action);
    }
    state.SetItemsProcessed(state.iterations() * timelines);
    action->release();
    root->release();
    mica::Director::getInstance()->purgeDirector();
}

void BM_TimelineStepForward(benchmark::State& state) { timelineStep(state, 1); }
void BM_TimelineStepForwardTwice(benchmark::State& state) { timelineStep(state, 2); }
void BM_TimelineStepBackward(benchmark::State& state) { timelineStep(state, -1); }

BENCHMARK(BM_TimelineStepForward)->Args({100, 1000})->Args({10, 10000})->Args({10, 100000})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimelineStepForwardTwice)->Args({100, 1000})->Args({10, 10000})->Args({10, 100000})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimelineStepBackward)->Args({100, 1000})->Args({10, 10000})->Unit(benchmark::kMicrosecond);

} // namespace
