// Editing a long text in an edit box (300 x 40 points, the default font at 26 px) at 960x640
// headless: one key, Home, End and a paste, at 100, 1,000 and 100,000 characters. Each step goes
// through the host view as the window's keys and clipboard do, and ends with the text label's
// texture made (its content size asked), so what the box draws is part of the step. The counter
// `shown_px` is the width the label draws: a step that leaves it empty fails the benchmark.
//
//   ./build/release/bench/mica_bench --benchmark_filter=BM_EditBox
//
// Instructions of one step: run
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runEditStep*'
//     ./mica_bench --benchmark_filter='BM_EditBox/step:0/chars:100000' --benchmark_min_time=0
// and divide the collected instructions by the calls of runEditStep.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchView.h"
#include "core/frame/Director.h"
#include "platform/linux/HostView.h"
#include "platform/linux/Injection.h"
#include "scene/Scene.h"
#include "text/Label.h"
#include "widgets/EditBox.h"
#include "widgets/EditBoxImplLinux.h"

namespace {

enum Step { kKey, kHome, kEnd, kPaste };

// One timed step and the label it leaves, in a function of its own for the instruction count.
[[gnu::noinline]] float runEditStep(Step step, bool typed, const std::string& text, mica::Label* label)
{
    switch (step) {
    case kKey:
        if (typed)
            mica::Injection::deleteBackward();
        else
            mica::Injection::insertText("x");
        break;
    case kHome: mica::Injection::editKey(mica::HostTextField::Key::Home); break;
    case kEnd: mica::Injection::editKey(mica::HostTextField::Key::End); break;
    case kPaste: mica::Injection::paste(text); break;
    }
    return label->getContentSize().width;
}

std::string textOf(long length)
{
    // Words of varied letters, so that kerning pairs and spaces occur.
    static const char kWords[] = "Wavy Text of AVATAR and LTA to keep, ";
    std::string text;
    text.reserve(static_cast<size_t>(length));
    for (long i = 0; i < length; ++i)
        text += kWords[i % (sizeof(kWords) - 1)];
    return text;
}

void BM_EditBox(benchmark::State& state)
{
    mica::bench::BenchView setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    const auto step = static_cast<Step>(state.range(0));
    const long length = state.range(1);
    mica::HostView hostView(960, 640, 1.0f);
    mica::Injection::attach(&hostView, nullptr);

    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);
    auto* box = mica::ui::EditBox::create(mica::Size(300, 40), mica::ui::Scale9Sprite::create());
    box->setPosition(mica::Vec2(480, 320));
    scene->addChild(box);
    auto* impl = static_cast<mica::ui::EditBoxImplLinux*>(box->getImpl());
    mica::Label* label = impl->getTextLabel();
    const std::string text = textOf(length);
    box->setText(step == kPaste ? "" : text.c_str());
    impl->openKeyboard();

    auto shown = [label] { return label->getContentSize().width; };
    float shownWidth = 0;
    bool typed = false;
    for (auto _ : state) {
        // Home and End start from the other end; a paste from an empty box; typing and deleting
        // in turn keep the length.
        if (step != kKey) {
            state.PauseTiming();
            if (step == kPaste)
                box->setText("");
            else
                mica::Injection::editKey(step == kHome ? mica::HostTextField::Key::End : mica::HostTextField::Key::Home);
            benchmark::DoNotOptimize(shown());
            state.ResumeTiming();
        }
        shownWidth = runEditStep(step, typed, text, label);
        typed = !typed;
        if (shownWidth <= 0) {
            state.SkipWithError("the text is not drawn");
            break;
        }
    }
    state.counters["shown_px"] = shownWidth;
    impl->closeKeyboard();
    director->end();
    director->mainLoop();
    mica::Injection::detach();
}
BENCHMARK(BM_EditBox)
    ->ArgNames({"step", "chars"})
    ->ArgsProduct({{kKey, kHome, kEnd, kPaste}, {100, 1000, 100000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
