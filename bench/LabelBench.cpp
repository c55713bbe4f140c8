// Text: laying out a 1,000-character TrueType label that wraps at 300 points, and rasterising 500
// glyphs that the atlas does not hold yet (DejaVu Sans at 18 points). BM_LabelsOneFont draws
// whole Director frames of 1,000 short labels of one font and colour at 960x640: milliseconds
// per frame and the draw calls of a frame.
//
// Instructions per layout: run
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*layOutOnce*'
//     ./mica_bench --benchmark_filter=BM_LabelLayout1000Characters --benchmark_min_time=0.2
// and divide the collected instructions by the iterations it prints.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchView.h"
#include "core/base/PoolManager.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "platform/linux/HeadlessGLContext.h"
#include "scene/Scene.h"
#include "text/FontAtlas.h"
#include "text/FontFreeType.h"
#include "text/Label.h"

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool makeContextCurrent()
{
    static mica::HeadlessGLContext& context = *new mica::HeadlessGLContext;
    if (!context.isValid()) {
        mica::HeadlessGLContext::Attributes attributes;
        if (!context.create(attributes))
            return false;
        // Texture sizes are checked against the driver's limits.
        mica::Configuration::getInstance()->gatherGPUInfo();
        return true;
    }
    return context.makeCurrent();
}

// Words of 2 to 9 letters separated by spaces, `length` characters in all.
std::string words(size_t length, char first)
{
    std::string text;
    int word = 0;
    while (text.size() < length) {
        const int letters = 2 + word % 8;
        for (int i = 0; i < letters && text.size() < length; ++i)
            text += static_cast<char>(first + (word * 7 + i) % 26);
        if (text.size() < length)
            text += ' ';
        ++word;
    }
    return text;
}

__attribute__((noinline)) void layOutOnce(mica::Label* label, const std::string& text)
{
    label->setString(text);
    label->updateContent();
}

void BM_LabelLayout1000Characters(benchmark::State& state)
{
    if (!makeContextCurrent()) {
        state.SkipWithError("no GL context");
        return;
    }
    mica::Label* label = mica::Label::createWithTTF(mica::TTFConfig(kFont, 18), "");
    if (!label) {
        state.SkipWithError("no font");
        return;
    }
    label->retain();
    label->setMaxLineWidth(300);
    const std::string texts[2] = {words(1000, 'a'), words(1000, 'A')};
    // Both texts' glyphs are in the atlas before the timing starts.
    layOutOnce(label, texts[0]);
    layOutOnce(label, texts[1]);
    size_t next = 0;
    for (auto _ : state) {
        layOutOnce(label, texts[next]);
        next ^= 1;
    }
    state.counters["lines"] = label->getStringNumLines();
    label->release();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
}
BENCHMARK(BM_LabelLayout1000Characters)->Unit(benchmark::kMicrosecond);

void BM_Rasterise500NewGlyphs(benchmark::State& state)
{
    if (!makeContextCurrent()) {
        state.SkipWithError("no GL context");
        return;
    }
    // Latin, Latin-1, Latin Extended-A and Cyrillic letters that DejaVu Sans draws.
    std::u16string glyphs;
    for (char16_t c = 0x21; glyphs.size() < 500 && c < 0x500; ++c) {
        if ((c > 0x7E && c < 0xA1) || (c > 0x17F && c < 0x400))
            continue;
        glyphs += c;
    }
    for (auto _ : state) {
        state.PauseTiming();
        mica::FontFreeType* font = mica::FontFreeType::create(kFont, 18, mica::GlyphCollection::DYNAMIC, nullptr);
        mica::FontAtlas* atlas = font ? font->createFontAtlas() : nullptr;
        state.ResumeTiming();
        if (!atlas) {
            state.SkipWithError("no font");
            return;
        }
        atlas->prepareLetterDefinitions(glyphs);
        state.PauseTiming();
        atlas->release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(glyphs.size()));
}
BENCHMARK(BM_Rasterise500NewGlyphs)->Unit(benchmark::kMillisecond);

[[gnu::noinline]] void runLabelFrame(mica::GLViewImpl* view, mica::Director* director)
{
    view->makeCurrent();
    director->mainLoop();
    benchmark::ClobberMemory();
}

void BM_LabelsOneFont(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    const int count = static_cast<int>(state.range(0));
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);
    for (int i = 0; i < count; ++i) {
        mica::Label* label = mica::Label::createWithTTF(mica::TTFConfig(kFont, 14), "Score " + std::to_string(i));
        if (!label) {
            state.SkipWithError("no font");
            return;
        }
        label->setTextColor(mica::Color4B(255, 220, 120, 255));
        label->setPosition(static_cast<float>(40 + (i % 20) * 46), static_cast<float>(12 + (i / 20) * 12));
        scene->addChild(label);
    }
    mica::bench::timeSpriteFrames(state, director, 2, count, [&] { runLabelFrame(setup.view, director); });
}
BENCHMARK(BM_LabelsOneFont)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
