// An extension table view of N rows 44 points high filling a 960x640 headless view, scrolled
// three points every frame (back and forth between its ends): frames per second, the cells that
// exist (only the visible rows have one) and how many were ever made.
//
// Instructions per frame: run
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runTableFrame*'
//     ./mica_bench --benchmark_filter=BM_TableViewScroll --benchmark_min_time=0
// and divide the collected instructions by the calls of runTableFrame; the table's own share
// (the offset change and its recycling pass) is the collected cost of scrollTable.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchView.h"
#include "controls/TableView.h"
#include "core/frame/Director.h"
#include "platform/linux/GLViewImpl.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"

namespace {

using mica::extension::TableView;
using mica::extension::TableViewCell;

/// Rows whose cells hold one sprite, reused through the table's queue.
class BenchRows : public mica::extension::TableViewDataSource {
public:
    BenchRows(long count, mica::Texture2D* texture) : m_count(count), m_texture(texture) {}
    mica::Size tableCellSizeForIndex(TableView*, long) override { return mica::Size(960, 44); }
    TableViewCell* tableCellAtIndex(TableView* table, long idx) override
    {
        TableViewCell* cell = table->dequeueCell();
        if (cell == nullptr) {
            cell = TableViewCell::create();
            mica::Sprite* sprite = mica::Sprite::createWithTexture(m_texture);
            sprite->setAnchorPoint(mica::Vec2::ZERO);
            sprite->setScale(900.0f / 16, 40.0f / 16);
            sprite->setTag(1);
            cell->addChild(sprite);
            ++made;
        }
        const auto shade = static_cast<uint8_t>(idx % 200 + 55);
        cell->getChildByTag(1)->setColor(mica::Color3B(shade, 255, 255));
        return cell;
    }
    long numberOfCellsInTableView(TableView*) override { return m_count; }

    long made{0};

private:
    long m_count;
    mica::Texture2D* m_texture;
};

[[gnu::noinline]] void scrollTable(TableView* table, float step)
{
    table->setContentOffset(table->getContentOffset() + mica::Vec2(0, step));
}

[[gnu::noinline]] void runTableFrame(mica::GLViewImpl* view, mica::Director* director, TableView* table, float step)
{
    view->makeCurrent();
    scrollTable(table, step);
    director->mainLoop();
    benchmark::ClobberMemory();
}

void BM_TableViewScroll(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    const long count = static_cast<long>(state.range(0));
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);

    std::vector<unsigned char> texels(16 * 16 * 4, 200);
    auto* texture = new mica::Texture2D();
    texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size()), mica::Texture2D::PixelFormat::RGBA8888,
                          16, 16, mica::Size(16, 16));
    BenchRows rows(count, texture);
    TableView* table = TableView::create(&rows, mica::Size(960, 640));
    table->setVerticalFillOrder(TableView::VerticalFillOrder::TOP_DOWN);
    scene->addChild(table);

    mica::bench::FixedFrameStep step;
    for (int warmUp = 0; warmUp < 2; ++warmUp) {
        step.beforeFrame(director);
        setup.view->makeCurrent();
        director->mainLoop();
    }
    // From the middle of the list, back and forth between its ends.
    const float lowest = table->minContainerOffset().y;
    table->setContentOffset(mica::Vec2(0, lowest / 2));
    float delta = 3;
    for (auto _ : state) {
        const float y = table->getContentOffset().y;
        if (y + delta > 0 || y + delta < lowest)
            delta = -delta;
        step.beforeFrame(director);
        runTableFrame(setup.view, director, table, delta);
    }
    state.counters["cells"] = static_cast<double>(table->getContainer()->getChildrenCount());
    state.counters["cells_made"] = static_cast<double>(rows.made);
    state.counters["vertices"] = static_cast<double>(director->getRenderer()->getDrawnVertexCount());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    scene->removeChild(table);
    director->end();
    director->mainLoop();
    texture->release();
}
BENCHMARK(BM_TableViewScroll)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
