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
#include <sys/resource.h>
#include <time.h>

#include <algorithm>

#include <string>
#include <vector>

#include "BenchView.h"
#include "RunningScene.h"
#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "platform/linux/GLViewImpl.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/Scene.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"
#include "widgets/Button.h"
#include "widgets/ImageView.h"
#include "widgets/Layout.h"
#include "widgets/ListView.h"
#include "widgets/Text.h"

namespace {

constexpr const char* kTitleFont = MICA_PROJECT_DIR "/res/fonts/DejaVuSans-Bold.ttf";

// What the heap holds from the system, free blocks inside it included.
double heapSize()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.arena + info.hblkhd);
}

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The process's peak resident set so far: a figure of one benchmark when it runs alone.
double maxRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The heap's highest growth over a start, sampled while things are made.
class HeapPeak {
public:
    void sample() { m_peak = std::max(m_peak, heapSize() - m_start); }
    double mib() const { return m_peak / (1024.0 * 1024.0); }

private:
    double m_start{heapSize()};
    double m_peak{0};
};

[[gnu::noinline]] void runListFrame(mica::GLViewImpl* view, mica::Director* director, mica::ui::ListView* list)
{
    view->makeCurrent();
    // A small drag step: the list moves by one point and every item is visited again.
    list->scrollChildren(0, 1);
    director->mainLoop();
    benchmark::ClobberMemory();
}

// A 16x16 grey frame for the lists' images, in the sprite-frame cache under `name`.
void addGreyFrame(const std::string& name)
{
    std::vector<unsigned char> texels(16 * 16 * 4, 200);
    auto* texture = new mica::Texture2D();
    texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size()), mica::Texture2D::PixelFormat::RGBA8888,
                          16, 16, mica::Size(16, 16));
    mica::SpriteFrameCache::getInstance()->addSpriteFrame(
        mica::SpriteFrame::createWithTexture(texture, mica::Rect(0, 0, 16, 16)), name);
    texture->release();
}

// Two settling frames, the list put at its middle, then one scrolled frame per iteration.
void scrollListFrames(benchmark::State& state, mica::bench::BenchView& setup, mica::Director* director,
                      mica::ui::ListView* list)
{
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
}

void BM_ListViewScroll(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    const int count = static_cast<int>(state.range(0));
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);

    addGreyFrame("bench-list-item");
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
    scene->addChild(list);

    scrollListFrames(state, setup, director, list);
    mica::bench::reportSpriteFrames(state, director, count);

    director->end();
    director->mainLoop();
}
BENCHMARK(BM_ListViewScroll)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same scroll with every row a clipping layout around its image (second argument 0: stencil,
// 1: scissor): what the rows' clips add to a frame.
void BM_ListViewClippedRowsScroll(benchmark::State& state)
{
    mica::bench::BenchView setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const auto clipping =
        state.range(1) == 0 ? mica::ui::Layout::ClippingType::STENCIL : mica::ui::Layout::ClippingType::SCISSOR;
    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);

    addGreyFrame("bench-clipped-item");
    mica::ui::ListView* list = mica::ui::ListView::create();
    list->setContentSize(mica::Size(960, 640));
    list->setItemsMargin(4);
    for (int i = 0; i < count; ++i) {
        mica::ui::Layout* row = mica::ui::Layout::create();
        row->setContentSize(mica::Size(900, 60));
        row->setClippingType(clipping);
        row->setClippingEnabled(true);
        mica::ui::ImageView* image = mica::ui::ImageView::create();
        image->loadTexture("bench-clipped-item", mica::ui::Widget::TextureResType::PLIST);
        image->ignoreContentAdaptWithSize(false);
        image->setContentSize(mica::Size(920, 70));
        image->setPosition(mica::Vec2(450, 30));
        row->addChild(image);
        list->pushBackCustomItem(row);
    }
    scene->addChild(list);

    scrollListFrames(state, setup, director, list);

    director->end();
    director->mainLoop();
}
BENCHMARK(BM_ListViewClippedRowsScroll)->Args({200, 0})->Args({200, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// What one row of a game's menu list keeps: N rows (second argument 0: image items; 1: buttons
// with a system-font title; 2: buttons with a TTF title; 3: nine-slice buttons skinned from a
// sprite sheet; 4: the same with a TTF title whose font is named before its size; 5: the same
// with the size set before the name), made, laid
// out and drawn once; the counter "bytes_per_row" is the heap growth (glibc's count of bytes in
// use, the GL driver's textures included) divided by N, "heap_per_row" the growth of the heap
// itself (free blocks inside it included), "heap_peak_mib" the heap's highest growth sampled while
// the list is made and drawn, "make_cpu_ms" the CPU time of that, "maxrss_mib" the process's peak
// resident set (run one case alone for it). The timed part is one frame of the whole list.
void BM_ListViewRowMemory(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    const int count = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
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
                button->setTitleFontName(kTitleFont);
                button->setTitleFontSize(24);
                button->setTitleText("Level " + std::to_string(i + 1));
            } else if (kind == 5) {
                button->setTitleFontSize(24);
                button->setTitleFontName(kTitleFont);
                button->setTitleText("Level " + std::to_string(i + 1));
            }
            return button;
        }
        mica::ui::Button* button = mica::ui::Button::create();
        button->setTitleFontSize(24);
        if (kind == 2)
            button->setTitleFontName(kTitleFont);
        button->setTitleText("Level " + std::to_string(i + 1));
        return button;
    };
    const auto makeList = [&](int rows, HeapPeak* peak = nullptr) {
        mica::ui::ListView* list = mica::ui::ListView::create();
        list->setContentSize(mica::Size(960, 640));
        list->setItemsMargin(4);
        for (int i = 0; i < rows; ++i) {
            list->pushBackCustomItem(makeRow(i));
            if (peak != nullptr && i % 25 == 0)
                peak->sample();
        }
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
    const double before = inUse();
    const double heapBefore = heapSize();
    const double cpuBefore = cpuMs();
    HeapPeak peak;
    mica::ui::ListView* list = makeList(count, &peak);
    peak.sample();
    frame();
    peak.sample();
    frame();
    peak.sample();
    const double cpuAfter = cpuMs();
    const double after = inUse();
    const double heapAfter = heapSize();
    for (auto _ : state) {
        step.beforeFrame(director);
        runListFrame(setup.view, director, list);
    }
    state.counters["bytes_per_row"] = (after - before) / count;
    state.counters["heap_per_row"] = (heapAfter - heapBefore) / count;
    state.counters["heap_peak_mib"] = peak.mib();
    state.counters["make_cpu_ms"] = cpuAfter - cpuBefore;
    state.counters["maxrss_mib"] = maxRssMiB();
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
    ->Args({1000, 5})
    ->Args({3000, 5})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// A list (second argument 1) or a plain vertical layout (0) of N rows given one more row a frame,
// as a feed or a chat log grows: the layout pass of each such frame (the list's refresh and its
// container's linear layout; the layout's linear layout), in ms. A list's refresh should cost
// what changed: the list at most twice the plain layout.
void BM_ListGrowsARowAFrame(benchmark::State& state)
{
    mica::bench::RunningScene bench;
    const int count = static_cast<int>(state.range(0));
    const bool isList = state.range(1) == 1;
    mica::ui::ListView* list = isList ? mica::ui::ListView::create() : nullptr;
    mica::ui::Layout* container = isList ? list : mica::ui::Layout::create();
    container->setContentSize(mica::Size(200, 300));
    if (!isList)
        container->setLayoutType(mica::ui::Layout::Type::VERTICAL);
    bench.scene->addChild(container);
    const auto addRow = [&] {
        mica::ui::Widget* row = mica::ui::Widget::create();
        row->ignoreContentAdaptWithSize(false);
        row->setContentSize(mica::Size(100, 50));
        if (isList)
            list->pushBackCustomItem(row);
        else
            container->addChild(row);
    };
    const auto layOut = [&] {
        container->doLayout();
        if (isList)
            list->getInnerContainer()->doLayout();
    };
    for (int i = 0; i < count; ++i)
        addRow();
    layOut();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    for (auto _ : state) {
        addRow();
        layOut();
    }
    container->removeFromParent();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
}
BENCHMARK(BM_ListGrowsARowAFrame)
    ->ArgsProduct({{1000, 10000, 30000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(BM_ListGrowsARowAFrame)
    ->ArgsProduct({{100000, 300000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// N text widgets with a TrueType font and a text of their own, made in one frame and drawn once,
// the font named before its size (second argument 1) or after it (0), as scripts set them up:
// "heap_peak_mib" the heap's highest growth while they are made and drawn, "cpu_ms" the CPU time
// of that, "maxrss_mib" the process's peak resident set (run one case alone for it).
void BM_TextFontOrder(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    const int count = static_cast<int>(state.range(0));
    const bool nameFirst = state.range(1) != 0;
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);
    const auto frame = [&] {
        setup.view->makeCurrent();
        director->mainLoop();
    };
    frame();

    for (auto _ : state) {
        HeapPeak peak;
        const double cpuBefore = cpuMs();
        for (int i = 0; i < count; ++i) {
            mica::ui::Text* text = mica::ui::Text::create();
            text->setString("Score " + std::to_string(i));
            if (nameFirst) {
                text->setFontName(kTitleFont);
                text->setFontSize(24);
            } else {
                text->setFontSize(24);
                text->setFontName(kTitleFont);
            }
            text->setPosition(mica::Vec2(static_cast<float>(40 + (i % 10) * 90), static_cast<float>(10 + (i / 10) % 60 * 10)));
            scene->addChild(text);
            if (i % 25 == 0)
                peak.sample();
        }
        peak.sample();
        frame();
        peak.sample();
        frame();
        peak.sample();
        state.counters["cpu_ms"] = cpuMs() - cpuBefore;
        state.counters["heap_peak_mib"] = peak.mib();
        state.counters["maxrss_mib"] = maxRssMiB();
        scene->removeAllChildren();
        frame();
    }

    director->end();
    director->mainLoop();
}
BENCHMARK(BM_TextFontOrder)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({3000, 0})
    ->Args({3000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
