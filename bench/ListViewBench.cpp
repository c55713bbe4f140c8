// A list view of 2,000 image items filling a 960x640 headless view, scrolled a little every
// frame: frames per second, draw calls and the vertices drawn (items off the view are culled by
// the sprite's own visibility test, so only the visible ones add vertices).
//
// Instructions per frame: run
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runListFrame*'
//     ./mica_bench --benchmark_filter=BM_ListViewScroll --benchmark_min_time=0
// and divide the collected instructions by the calls of runListFrame.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>
#include <vector>

#include "BenchView.h"
#include "core/frame/Director.h"
#include "platform/linux/GLViewImpl.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/Scene.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"
#include "widgets/Button.h"
#include "widgets/ImageView.h"
#include "widgets/ListView.h"

namespace {

[[gnu::noinline]] void runListFrame(mica::GLViewImpl* view, mica::Director* director, mica::ui::ListView* list)
{
    view->makeCurrent();
    // A small drag step: the list moves by one point and every item is visited again.
    list->scrollChildren(0, 1);
    director->mainLoop();
    benchmark::ClobberMemory();
}

void BM_ListViewScroll(benchmark::State& state)
{
    mica::bench::BenchView setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);

    std::vector<unsigned char> texels(16 * 16 * 4, 200);
    auto* texture = new mica::Texture2D();
    texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size()), mica::Texture2D::PixelFormat::RGBA8888,
                          16, 16, mica::Size(16, 16));
    mica::SpriteFrameCache::getInstance()->addSpriteFrame(
        mica::SpriteFrame::createWithTexture(texture, mica::Rect(0, 0, 16, 16)), "bench-list-item");
    mica::ui::ListView* list = mica::ui::ListView::create();
    list->setContentSize(mica::Size(960, 640));
    list->setItemsMargin(4);
    for (int i = 0; i < count; ++i) {
        mica::ui::ImageView* item = mica::ui::ImageView::create();
        item->loadTexture("bench-list-item", mica::ui::Widget::TextureResType::PLIST);
        item->ignoreContentAdaptWithSize(false);
        item->setContentSize(mica::Size(900, 60));
        list->pushBackCustomItem(item);
    }
    texture->release();
    scene->addChild(list);

    mica::bench::FixedFrameStep step;
    for (int warmUp = 0; warmUp < 2; ++warmUp) {
        step.beforeFrame(director);
        setup.view->makeCurrent();
        director->mainLoop();
    }
    list->jumpToPercentVertical(50);
    for (auto _ : state) {
        step.beforeFrame(director);
        runListFrame(setup.view, director, list);
    }
    state.counters["vertices"] = static_cast<double>(director->getRenderer()->getDrawnVertexCount());
    mica::bench::reportSpriteFrames(state, director, count);

    director->end();
    director->mainLoop();
}
BENCHMARK(BM_ListViewScroll)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What one row of a game's menu list keeps: N rows (second argument 0: image items; 1: buttons
// with a system-font title; 2: buttons with a TTF title; 3: nine-slice buttons skinned from a
// sprite sheet; 4: the same with a TTF title whose font is named before its size), made, laid
// out and drawn once; the counter "bytes_per_row" is the heap growth (glibc's count of bytes in
// use, the GL driver's textures included) divided by N, "heap_per_row" the growth of the heap
// itself (free blocks inside it included). The timed part is one frame of the whole list.
void BM_ListViewRowMemory(benchmark::State& state)
{
    mica::bench::BenchView setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);
    mica::bench::FixedFrameStep step;
    const auto frame = [&] {
        step.beforeFrame(director);
        setup.view->makeCurrent();
        director->mainLoop();
    };
    std::vector<unsigned char> texels(16 * 16 * 4, 200);
    auto* texture = new mica::Texture2D();
    texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size()), mica::Texture2D::PixelFormat::RGBA8888,
                          16, 16, mica::Size(16, 16));
    mica::SpriteFrameCache::getInstance()->addSpriteFrame(
        mica::SpriteFrame::createWithTexture(texture, mica::Rect(0, 0, 16, 16)), "bench-row-item");
    texture->release();
    // One list drawn first, so that the programs, the font and the renderer's buffers are not
    // counted in the rows.
    const auto makeRow = [kind](int i) -> mica::ui::Widget* {
        if (kind == 0) {
            mica::ui::ImageView* item = mica::ui::ImageView::create();
            item->loadTexture("bench-row-item", mica::ui::Widget::TextureResType::PLIST);
            item->ignoreContentAdaptWithSize(false);
            item->setContentSize(mica::Size(900, 60));
            return item;
        }
        if (kind >= 3) {
            // As a game's menu makes them: a nine-slice skin from a sprite sheet; the title's
            // font named before its size.
            mica::ui::Button* button =
                mica::ui::Button::create("bench-row-item", "", "", mica::ui::Widget::TextureResType::PLIST);
            button->setScale9Enabled(true);
            button->setCapInsets(mica::Rect(4, 4, 8, 8));
            button->setContentSize(mica::Size(900, 60));
            if (kind == 4) {
                button->setTitleFontName(MICA_PROJECT_DIR "/res/fonts/DejaVuSans-Bold.ttf");
                button->setTitleFontSize(24);
                button->setTitleText("Level " + std::to_string(i + 1));
            }
            return button;
        }
        mica::ui::Button* button = mica::ui::Button::create();
        button->setTitleFontSize(24);
        if (kind == 2)
            button->setTitleFontName(MICA_PROJECT_DIR "/res/fonts/DejaVuSans-Bold.ttf");
        button->setTitleText("Level " + std::to_string(i + 1));
        return button;
    };
    const auto makeList = [&](int rows) {
        mica::ui::ListView* list = mica::ui::ListView::create();
        list->setContentSize(mica::Size(960, 640));
        list->setItemsMargin(4);
        for (int i = 0; i < rows; ++i)
            list->pushBackCustomItem(makeRow(i));
        scene->addChild(list);
        return list;
    };
    mica::ui::ListView* first = makeList(20);
    frame();
    frame();
    first->removeFromParent();
    frame();

    const auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return static_cast<double>(info.uordblks + info.hblkhd);
    };
    // What the heap holds from the system, free blocks inside it included.
    const auto heapSize = [] {
        const struct mallinfo2 info = mallinfo2();
        return static_cast<double>(info.arena + info.hblkhd);
    };
    const double before = inUse();
    const double heapBefore = heapSize();
    mica::ui::ListView* list = makeList(count);
    frame();
    frame();
    const double after = inUse();
    const double heapAfter = heapSize();
    for (auto _ : state) {
        step.beforeFrame(director);
        runListFrame(setup.view, director, list);
    }
    state.counters["bytes_per_row"] = (after - before) / count;
    state.counters["heap_per_row"] = (heapAfter - heapBefore) / count;
    mica::bench::reportSpriteFrames(state, director, count);

    director->end();
    director->mainLoop();
}
BENCHMARK(BM_ListViewRowMemory)
    ->Args({1000, 0})
    ->Args({3000, 0})
    ->Args({1000, 1})
    ->Args({3000, 1})
    ->Args({1000, 2})
    ->Args({3000, 2})
    ->Args({1000, 3})
    ->Args({3000, 3})
    ->Args({1000, 4})
    ->Args({3000, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
