// 500 nine-slice panels of one 30x30 texture, each stretched to its own size, in the Director's
// frame at 960x640 headless: frames per second and draw calls. The slices of all panels share the
// texture, so they batch into one draw call.
//
// Instructions per panel per frame: run
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runPanelFrame*'
//     ./mica_bench --benchmark_filter=BM_NineSlicePanels/500 --benchmark_min_time=0
// and divide the collected instructions by the calls of runPanelFrame times 500. A panel is nine
// sprite visits plus the quads they fill; layout runs only when a panel's size changes, which here
// it does not after the first frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchView.h"
#include "core/image/Image.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "platform/linux/GLViewImpl.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "widgets/Button.h"
#include "widgets/Scale9Sprite.h"
#include "widgets/TextField.h"

namespace {

// One frame of the Director, in a function of its own for the instruction count.
[[gnu::noinline]] void runPanelFrame(mica::GLViewImpl* view, mica::Director* director)
{
    view->makeCurrent();
    director->mainLoop();
    benchmark::ClobberMemory();
}

void BM_NineSlicePanels(benchmark::State& state)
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

    std::vector<unsigned char> texels(30 * 30 * 4, 180);
    auto* texture = new mica::Texture2D();
    texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size()), mica::Texture2D::PixelFormat::RGBA8888,
                          30, 30, mica::Size(30, 30));
    for (int i = 0; i < count; ++i) {
        auto* panel = mica::ui::Scale9Sprite::create();
        (void)panel->updateWithSprite(mica::Sprite::createWithTexture(texture), mica::Rect::ZERO, false,
                                      mica::Rect(8, 8, 14, 14));
        panel->setPreferredSize(mica::Size(static_cast<float>(40 + i % 60), static_cast<float>(30 + i % 40)));
        panel->setPosition(static_cast<float>((i * 37) % 900 + 30), static_cast<float>((i * 91) % 600 + 20));
        scene->addChild(panel);
    }
    texture->release();

    // The first pass only starts the clock; the second enters the scene and lays the panels out.
    mica::bench::timeSpriteFrames(state, director, 2, count, [&] { runPanelFrame(setup.view, director); });
}
BENCHMARK(BM_NineSlicePanels)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// 200 nine-slice buttons of one 30x30 skin, without a title (0) or with a TrueType title of one
// font and colour (1): milliseconds per frame and the draw calls of a frame.
void BM_ButtonsOneSkin(benchmark::State& state)
{
    mica::bench::BenchView setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const bool titled = state.range(1) != 0;
    const std::filesystem::path skin = std::filesystem::temp_directory_path() / "mica-button-bench-skin.png";
    {
        std::vector<unsigned char> texels(30 * 30 * 4, 160);
        auto* image = new mica::Image();
        image->initWithRawData(texels.data(), static_cast<ssize_t>(texels.size()), 30, 30, 8);
        image->saveToFile(skin.string(), false);
        image->release();
    }

    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);
    for (int i = 0; i < count; ++i) {
        auto* button = mica::ui::Button::create(skin.string());
        button->setScale9Enabled(true);
        button->setContentSize(mica::Size(80, 28));
        if (titled) {
            button->setTitleFontName("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
            button->setTitleFontSize(14);
            button->setTitleText("OK " + std::to_string(i % 10));
        }
        button->setPosition(mica::Vec2(static_cast<float>(50 + (i % 10) * 90), static_cast<float>(20 + (i / 10) * 30)));
        scene->addChild(button);
    }

    mica::bench::timeSpriteFrames(state, director, 2, count, [&] { runPanelFrame(setup.view, director); });
    std::error_code ignored;
    std::filesystem::remove(skin, ignored);
}
BENCHMARK(BM_ButtonsOneSkin)->Args({200, 0})->Args({200, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// N text fields made as a form's script makes them (the default placeholder, then a TrueType font,
// a size and a placeholder of its own), added to the scene, then one frame draws them:
// milliseconds per iteration. "made_ms" is the making alone.
//
// Instructions per field made: run
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*makeTextFields*'
//     ./mica_bench --benchmark_filter=BM_TextFieldsMade/1000 --benchmark_min_time=0
// and divide the collected instructions by 1000 times the calls of makeTextFields.
[[gnu::noinline]] void makeTextFields(mica::Scene* scene, int count)
{
    for (int i = 0; i < count; ++i) {
        mica::ui::TextField* field = mica::ui::TextField::create();
        field->setFontName(MICA_PROJECT_DIR "/res/fonts/DejaVuSans-Bold.ttf");
        field->setFontSize(18);
        field->setPlaceHolder("Name " + std::to_string(i % 10));
        field->setPosition(mica::Vec2(static_cast<float>(60 + (i % 8) * 110), static_cast<float>(20 + (i / 8) % 30 * 20)));
        scene->addChild(field);
    }
    benchmark::ClobberMemory();
}

void BM_TextFieldsMade(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    const int count = static_cast<int>(state.range(0));
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);
    runPanelFrame(setup.view, director);

    double madeMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        makeTextFields(scene, count);
        madeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        runPanelFrame(setup.view, director);
        state.PauseTiming();
        scene->removeAllChildren();
        runPanelFrame(setup.view, director);
        state.ResumeTiming();
    }
    state.counters["made_ms"] = madeMs / static_cast<double>(state.iterations());

    director->end();
    director->mainLoop();
}
BENCHMARK(BM_TextFieldsMade)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
