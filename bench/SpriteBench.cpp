// N moving sprites of one 32x32 texture, each moved by its own action, in the Director's frame at
// 960x640 headless: frames per second and draw calls (the target is one). The "cpu" variant (second
// argument 0) gives the sprites empty rectangles, so the rasteriser does next to nothing and what
// remains is the engine's work per sprite: the action step, visit, transform, quad fill and batch.
//
// Instructions per sprite per frame (target: at most 400 for the cpu variant): run (with
// bench/valgrind's timer stub preloaded where valgrind lacks rdtscp)
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runSpriteFrame*'
//     ./mica_bench --benchmark_filter=BM_MovingSprites/10000/0 --benchmark_min_time=0.2
// and divide the collected instructions by the calls of runSpriteFrame times N (the first, one-
// iteration run counts too: callgrind_annotate --tree=caller shows the calls); callgrind_annotate
// --inclusive=yes splits them into the action step (ActionManager::update), visit (Node::visit:
// transform, visibility, command) and render (Renderer::render: quad fill, batch), and the GL
// driver's share (the buffer upload and draw inside drawBatchedQuads), which is not the engine's.
// With --benchmark_min_time=0 exactly one frame is measured: divide by N alone. Last measured
// (release build): action step 146, visit 180, quad fill and batching 69 per sprite per frame.
// Measured frames include the Director's clear of the 960x640 frame. Each frame advances the game
// by 1/60 s (FixedFrameStep), so the actions step as they would at 60 frames per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchView.h"
#include "actions/Animate.h"
#include "actions/MoveBy.h"
#include "actions/Repeat.h"
#include "actions/Sequence.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "core/frame/Scheduler.h"
#include "platform/linux/GLViewImpl.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/RenderTexture.h"
#include "scene/Scene.h"
#include "scene/Animation.h"
#include "scene/Sprite.h"
#include "scene/SpriteBatchNode.h"
#include "scene/SpriteFrame.h"

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 640;

// The game's view: a 960x640 framebuffer of its own, drawn by the Director's main loop.
using SpriteFrameSetup = mica::bench::BenchView;

// One frame of the Director, in a function of its own for the instruction count (no tail call,
// so that callgrind sees where the frame ends).
[[gnu::noinline]] void runSpriteFrame(mica::GLViewImpl* view, mica::Director* director)
{
    view->makeCurrent();
    director->mainLoop();
    benchmark::ClobberMemory();
}

void BM_MovingSprites(benchmark::State& state)
{
    SpriteFrameSetup setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const bool drawn = state.range(1) != 0;

    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);

    std::vector<unsigned char> texels(32 * 32 * 4, 200);
    auto* texture = new mica::Texture2D();
    texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size()), mica::Texture2D::PixelFormat::RGBA8888,
                          32, 32, mica::Size(32, 32));
    for (int i = 0; i < count; ++i) {
        mica::Sprite* sprite =
            mica::Sprite::createWithTexture(texture, drawn ? mica::Rect(0, 0, 32, 32) : mica::Rect::ZERO);
        sprite->setPosition(static_cast<float>((i * 37) % (kWidth - 80) + 20),
                            static_cast<float>((i * 91) % (kHeight - 60) + 20));
        scene->addChild(sprite);
        auto* there = mica::MoveBy::create(1.0f + static_cast<float>(i % 7) * 0.1f, mica::Vec2(40, 25));
        sprite->runAction(mica::RepeatForever::create(mica::Sequence::create(there, there->reverse(), nullptr)));
    }
    texture->release();

    // The first pass only starts the clock (a zero delta draws nothing); the second enters the
    // scene, sorts it once and compiles the shaders; the third starts the actions' first moves.
    mica::bench::timeSpriteFrames(state, director, 3, count, [&] { runSpriteFrame(setup.view, director); });
}
BENCHMARK(BM_MovingSprites)
    ->Args({10000, 1})
    ->Args({50000, 1})
    ->Args({10000, 0})
    ->Args({50000, 0})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// N still sprites of one 32x32 texture, empty rectangles (the cpu variant above), sharing a game's
// own program with a tint uniform: every other sprite gives the tint through its program state,
// the rest never give one, so each sprite is a draw of its own and its state's values are sent
// at each. With the second argument 1 a script has set the tint through GL, which the sprites
// that never give one show. Instructions per sprite per frame:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runSpriteFrame*'
//     ./mica_bench --benchmark_filter='BM_GameProgramSprites/1000/1' --benchmark_min_time=0
// divided by N and by the calls of runSpriteFrame (four: three settling frames count too). Last
// measured (release build, 10,000): about 31,600 per sprite per frame, nearly all of it the GL
// driver's draw of each sprite; sending the script's value costs 5 more (1,265,582,100 against
// 1,265,365,992 for the four frames before), and 2 without one (1,265,435,249 against
// 1,265,360,339). At 1,000 the count moves by more than half from run to run (llvmpipe
// compiling its shader variants within a measured frame or not); the engine's own instructions
// do not (the self cost of this binary's functions, callgrind_annotate --inclusive=no): 4,790,175
// for the four frames before, 4,807,685 after without a script value and 4,812,155 with one,
// about 4 and 6 more per sprite per frame of some 1,200.
void BM_GameProgramSprites(benchmark::State& state)
{
    SpriteFrameSetup setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const bool scriptTint = state.range(1) != 0;

    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);

    mica::GLProgram* program = mica::GLProgram::createWithByteArrays(
        "attribute vec4 a_position;\n"
        "void main() { gl_Position = MC_PMatrix * a_position; }\n",
        "#ifdef GL_ES\nprecision mediump float;\n#endif\n"
        "uniform vec4 u_tint;\n"
        "void main() { gl_FragColor = u_tint; }\n");
    if (program == nullptr) {
        state.SkipWithError("the game's program does not build");
        return;
    }
    mica::GLProgramState* given = mica::GLProgramState::create(program);
    mica::GLProgramState* never = mica::GLProgramState::create(program);
    given->setUniformVec4("u_tint", mica::Vec4(1, 0, 0, 1));
    if (scriptTint) {
        const GLint at = program->getUniform("u_tint")->location;
        const GLfloat tint[] = {0, 1, 0, 1};
        program->use();
        mica::GL::noteUniformKept(program->getProgram(), at, 4, false, false, tint);
        glCheck(glUniform4fv(at, 1, tint));
    }

    std::vector<unsigned char> texels(32 * 32 * 4, 200);
    auto* texture = new mica::Texture2D();
    texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size()), mica::Texture2D::PixelFormat::RGBA8888,
                          32, 32, mica::Size(32, 32));
    for (int i = 0; i < count; ++i) {
        mica::Sprite* sprite = mica::Sprite::createWithTexture(texture, mica::Rect::ZERO);
        sprite->setPosition(static_cast<float>((i * 37) % (kWidth - 80) + 20),
                            static_cast<float>((i * 91) % (kHeight - 60) + 20));
        sprite->setGLProgramState(i % 2 == 0 ? given : never);
        scene->addChild(sprite);
    }
    texture->release();

    mica::bench::timeSpriteFrames(state, director, 3, count, [&] { runSpriteFrame(setup.view, director); });
}
BENCHMARK(BM_GameProgramSprites)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// N animated quads: sprites of one 64x64 sheet, each showing a frame animation of its four 32x32
// frames (each sprite at its own frame rate) while it moves by its own action, as a game's crowd
// of walkers. The second argument: 0 drawn at 4 px, 1 the same in a sprite batch node, 2 drawn
// at 32 px, 3 at 4 px on eight global Z orders (the render queue sorts them every frame). The
// engine's work per quad should not grow with N. Instructions per quad per frame:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runSpriteFrame*'
//     ./mica_bench --benchmark_filter='BM_AnimatedSprites/8000/0/' --benchmark_min_time=0
// and divide by N (one frame is measured). Last measured (release build, the GL driver's share,
// about 2,000, included): 2,619 and 2,567 at 1,000 and 8,000 (0), 2,678 and 2,625 (1), 3,337 and
// 3,302 (2), 2,693 and 2,671 (3).
void BM_AnimatedSprites(benchmark::State& state)
{
    SpriteFrameSetup setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const bool batched = state.range(1) == 1;
    const bool fullSize = state.range(1) == 2;
    const bool layered = state.range(1) == 3;
    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);

    std::vector<unsigned char> texels(64 * 64 * 4, 200);
    auto* texture = new mica::Texture2D();
    texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size()), mica::Texture2D::PixelFormat::RGBA8888,
                          64, 64, mica::Size(64, 64));
    mica::Vector<mica::SpriteFrame*> frames;
    for (int f = 0; f < 4; ++f)
        frames.pushBack(mica::SpriteFrame::createWithTexture(
            texture, mica::Rect(static_cast<float>(f % 2) * 32, static_cast<float>(f / 2) * 32, 32, 32)));
    mica::Node* parent = scene;
    if (batched) {
        parent = mica::SpriteBatchNode::createWithTexture(texture, count);
        scene->addChild(parent);
    }
    for (int i = 0; i < count; ++i) {
        mica::Sprite* sprite = mica::Sprite::createWithSpriteFrame(frames.at(0));
        sprite->setScale(fullSize ? 1.0f : 0.125f);
        if (layered)
            sprite->setGlobalZOrder(static_cast<float>(i % 8 + 1));
        sprite->setPosition(static_cast<float>((i * 37) % (kWidth - 80) + 20),
                            static_cast<float>((i * 91) % (kHeight - 60) + 20));
        parent->addChild(sprite);
        auto* animation = mica::Animation::createWithSpriteFrames(frames, 0.05f + static_cast<float>(i % 5) * 0.01f);
        sprite->runAction(mica::RepeatForever::create(mica::Animate::create(animation)));
        auto* there = mica::MoveBy::create(1.0f + static_cast<float>(i % 7) * 0.1f, mica::Vec2(40, 25));
        sprite->runAction(mica::RepeatForever::create(mica::Sequence::create(there, there->reverse(), nullptr)));
    }
    texture->release();

    mica::bench::timeSpriteFrames(state, director, 3, count, [&] { runSpriteFrame(setup.view, director); });
}
BENCHMARK(BM_AnimatedSprites)->Args({1000, 0})->Args({8000, 0})->Args({1000, 1})->Args({8000, 1})->Args({1000, 2})->Args({8000, 2})->Args({1000, 3})->Args({8000, 3})->Unit(benchmark::kMillisecond)->UseRealTime();

// N still sprites of 8x8 px on a grid across the 960x640 frame, each of K textures in turn, so
// that consecutive sprites never share a texture: how close the renderer's reordering comes to
// K draw calls, and what it costs. Instructions per sprite per frame:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runSpriteFrame*'
//     ./mica_bench --benchmark_filter='BM_InterleavedTextures/2000/16' --benchmark_min_time=0
// and divide by N (one frame is measured); --toggle-collect='*BatchReorder::reorder*' gives the
// reordering's own share.
void BM_InterleavedTextures(benchmark::State& state)
{
    SpriteFrameSetup setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const int textureCount = static_cast<int>(state.range(1));
    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);

    std::vector<mica::Texture2D*> textures;
    for (int t = 0; t < textureCount; ++t) {
        std::vector<unsigned char> texels(8 * 8 * 4, static_cast<unsigned char>(40 + t * 10));
        auto* texture = new mica::Texture2D();
        texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size()),
                              mica::Texture2D::PixelFormat::RGBA8888, 8, 8, mica::Size(8, 8));
        textures.push_back(texture);
    }
    const int columns = 50;
    const float pitchX = static_cast<float>(kWidth) / columns;
    const float pitchY = static_cast<float>(kHeight) / static_cast<float>((count + columns - 1) / columns);
    for (int i = 0; i < count; ++i) {
        mica::Sprite* sprite = mica::Sprite::createWithTexture(textures[static_cast<std::size_t>(i % textureCount)]);
        sprite->setPosition(pitchX * (static_cast<float>(i % columns) + 0.5f),
                            pitchY * (static_cast<float>(i / columns) + 0.5f));
        scene->addChild(sprite);
    }
    for (mica::Texture2D* texture : textures)
        texture->release();

    mica::bench::timeSpriteFrames(state, director, 3, count, [&] { runSpriteFrame(setup.view, director); });
}
BENCHMARK(BM_InterleavedTextures)->Args({2000, 16})->Args({20000, 16})->Args({2000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// N still sprites of a render texture's picture in one sprite batch node drawn with the additive
// pair, whose colours are weighed by their alpha for the upload: a batch that stands still is
// weighed and sent once, so the frame costs about what a plain still batch does. Second argument
// 0: the render texture's picture, 1: a plain texture with the premultiplied pair. Per frame:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runSpriteFrame*'
//     ./mica_bench --benchmark_filter='BM_StillPictureBatch/10000/0' --benchmark_min_time=0
void BM_StillPictureBatch(benchmark::State& state)
{
    SpriteFrameSetup setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const bool picture = state.range(1) == 0;

    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);

    mica::Texture2D* texture = nullptr;
    std::vector<unsigned char> texels(32 * 32 * 4, 200);
    auto* plain = new mica::Texture2D();
    plain->initWithData(texels.data(), static_cast<ssize_t>(texels.size()), mica::Texture2D::PixelFormat::RGBA8888,
                        32, 32, mica::Size(32, 32));
    plain->autorelease();
    texture = plain;
    if (picture) {
        mica::RenderTexture* target = mica::RenderTexture::create(32, 32);
        target->beginWithClear(1, 1, 1, 1);
        target->end();
        target->setVisible(false);
        scene->addChild(target);
        texture = target->getSprite()->getTexture();
    }
    mica::SpriteBatchNode* batch = mica::SpriteBatchNode::createWithTexture(texture, count);
    batch->setBlendFunc(picture ? mica::BlendFunc::ADDITIVE : mica::BlendFunc::ALPHA_PREMULTIPLIED);
    for (int i = 0; i < count; ++i) {
        mica::Sprite* sprite = mica::Sprite::createWithTexture(texture, mica::Rect::ZERO);
        sprite->setPosition(static_cast<float>((i * 37) % (kWidth - 80) + 20),
                            static_cast<float>((i * 91) % (kHeight - 60) + 20));
        sprite->setOpacity(static_cast<GLubyte>(64 + i % 128));
        batch->addChild(sprite);
    }
    scene->addChild(batch);

    mica::bench::timeSpriteFrames(state, director, 3, count, [&] { runSpriteFrame(setup.view, director); });
}
BENCHMARK(BM_StillPictureBatch)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
