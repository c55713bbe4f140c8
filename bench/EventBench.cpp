#include <benchmark/benchmark.h>

#include <vector>

#include "BenchView.h"
#include "RunningScene.h"
#include "core/base/PoolManager.h"
#include "core/event/EventCustom.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerCustom.h"
#include "core/event/EventListenerTouch.h"
#include "core/event/EventTouch.h"
#include "core/event/Touch.h"
#include "core/frame/Director.h"
#include "scene/Camera.h"
#include "scene/Layer.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "widgets/Button.h"

namespace {

using namespace mica;


void BM_TouchDispatchToSceneGraphListeners(benchmark::State& state)
{
    bench::RunningScene bench;
    const int count = static_cast<int>(state.range(0));
    long began = 0;
    for (int i = 0; i < count; ++i) {
        Node* node = Node::create();
        // A few layers of local Z, as a real scene has.
        bench.scene->addChild(node, i % 5 - 2);
        auto* listener = EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [&began](Touch*, Event*) {
            ++began;
            return false;
        };
        bench.dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
    }
    Touch touch;
    touch.setTouchInfo(0, 10, 10);
    EventTouch event;
    event.setEventCode(EventTouch::EventCode::BEGAN);
    event.setTouches({&touch});

    for (auto _ : state)
        bench.dispatcher->dispatchEvent(&event);
    state.SetItemsProcessed(state.iterations() * count);
    benchmark::DoNotOptimize(began);
}
BENCHMARK(BM_TouchDispatchToSceneGraphListeners)->Arg(1000);

// The same, with the order invalidated before every touch (a node moved in Z each frame).
void BM_TouchDispatchAfterResort(benchmark::State& state)
{
    bench::RunningScene bench;
    const int count = static_cast<int>(state.range(0));
    Node* moving = nullptr;
    for (int i = 0; i < count; ++i) {
        Node* node = Node::create();
        bench.scene->addChild(node);
        moving = node;
        auto* listener = EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [](Touch*, Event*) { return false; };
        bench.dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
    }
    Touch touch;
    touch.setTouchInfo(0, 10, 10);
    EventTouch event;
    event.setEventCode(EventTouch::EventCode::BEGAN);
    event.setTouches({&touch});

    float z = 0;
    for (auto _ : state) {
        moving->setGlobalZOrder(z = (z == 0 ? 1.0f : 0.0f));
        bench.dispatcher->dispatchEvent(&event);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TouchDispatchAfterResort)->Arg(1000);

// A tap (down and up) through the view on one of 20 HUD buttons beside a level of plain nodes
// (each tenth with a listener that never claims): both on the default camera (second argument 0),
// the HUD on a camera of its own (1), or the level on a game camera with the HUD on the default
// camera, which draws last and so on top (2). A tap should cost what its listeners and the
// buttons it tests cost, within twice the tap without a camera of the game's, whatever the
// level's size.
void BM_TapOnAHudBesideALevel(benchmark::State& state)
{
    bench::BenchView setup;
    Director* director = setup.start(state);
    if (director == nullptr)
        return;
    const int count = static_cast<int>(state.range(0));
    const bool hudCamera = state.range(1) == 1;
    const bool gameCamera = state.range(1) == 2;
    Scene* scene = Scene::create();
    director->pushScene(scene);
    director->setNextScene();
    if (hudCamera || gameCamera) {
        Camera* camera = Camera::createOrthographic(960, 640, -1024, 1024);
        camera->setCameraFlag(CameraFlag::USER1);
        // A game camera follows the player: scrolled.
        if (gameCamera)
            camera->setPosition(200, 0);
        scene->addChild(camera);
    }
    Layer* level = Layer::create();
    scene->addChild(level);
    for (int i = 0; i < count; ++i) {
        Node* node = Node::create();
        node->setContentSize(Size(16, 16));
        node->setPosition(static_cast<float>(i % 960), static_cast<float>((i / 960) % 640));
        level->addChild(node);
        if (i % 10 == 0) {
            auto* listener = EventListenerTouchOneByOne::create();
            listener->onTouchBegan = [](Touch*, Event*) { return false; };
            director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
        }
    }
    Layer* hud = Layer::create();
    long clicks = 0;
    for (int i = 0; i < 20; ++i) {
        auto* button = ui::Button::create();
        button->ignoreContentAdaptWithSize(false);
        button->setContentSize(Size(40, 40));
        button->setPosition(Vec2(30.0f + i * 45.0f, 610));
        button->addClickEventListener([&clicks](Ref*) { ++clicks; });
        hud->addChild(button);
    }
    scene->addChild(hud);
    if (hudCamera)
        hud->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
    if (gameCamera)
        level->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));

    intptr_t id = 1;
    float xs[] = {30.0f + 19 * 45.0f};
    float ys[] = {30};
    for (auto _ : state) {
        setup.view->handleTouchesBegin(1, &id, xs, ys);
        setup.view->handleTouchesEnd(1, &id, xs, ys);
    }
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(clicks);
    if (clicks != static_cast<long>(state.iterations()))
        state.SkipWithError("the taps missed the button");
    director->purgeDirector();
    PoolManager::getInstance()->getCurrentPool()->clear();
}
BENCHMARK(BM_TapOnAHudBesideALevel)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// A tap on the last of many buttons on the default camera alone, the scene without a camera of
// the game's own: every button is offered the touch and tests it. For the instructions a button
// costs a down, run under callgrind and divide by the buttons.
void BM_TapOverManyButtons(benchmark::State& state)
{
    bench::BenchView setup;
    Director* director = setup.start(state);
    if (director == nullptr)
        return;
    const int count = static_cast<int>(state.range(0));
    Scene* scene = Scene::create();
    director->pushScene(scene);
    director->setNextScene();
    for (int i = 0; i < count; ++i) {
        auto* button = ui::Button::create();
        button->ignoreContentAdaptWithSize(false);
        button->setContentSize(Size(8, 8));
        button->setPosition(Vec2(static_cast<float>(10 * (i % 90) + 10), static_cast<float>(10 * ((i / 90) % 60) + 10)));
        scene->addChild(button);
    }
    intptr_t id = 1;
    // Off every button: each one tests the touch.
    float xs[] = {955};
    float ys[] = {5};
    for (auto _ : state) {
        setup.view->handleTouchesBegin(1, &id, xs, ys);
        setup.view->handleTouchesEnd(1, &id, xs, ys);
    }
    state.SetItemsProcessed(state.iterations() * count);
    director->purgeDirector();
    PoolManager::getInstance()->getCurrentPool()->clear();
}
BENCHMARK(BM_TapOverManyButtons)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_CustomEventToFixedListeners(benchmark::State& state)
{
    bench::RunningScene bench;
    const int count = static_cast<int>(state.range(0));
    long calls = 0;
    for (int i = 0; i < count; ++i)
        bench.dispatcher->addCustomEventListener("bench_event", [&calls](EventCustom*) { ++calls; });

    for (auto _ : state)
        bench.dispatcher->dispatchCustomEvent("bench_event");
    state.SetItemsProcessed(state.iterations() * count);
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_CustomEventToFixedListeners)->Arg(100);

} // namespace
