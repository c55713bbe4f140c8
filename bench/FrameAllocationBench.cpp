// Heap allocations per steady frame of a scene like the demo's title scene (a gradient, TTF and
// bitmap-font labels, a frame counter label whose text changes every frame, sprites from the demo's sheet running moves, jumps, blinks, fades, tints,
// eases and a frame animation, a menu) plus one of each node that queues its own draw command or
// group each frame: a colour layer, a progress timer, a motion streak, a draw node with triangles,
// points and lines, a node with a component, a stencil clipping node, a scissor clipping node, a
// node grid, a scripts' draw node and a render texture drawn into every frame, with 0 to 6 more
// scissor clips. Each frame
// advances the game by 1/60 s.
//
// The executable counts its own operator new calls (every variant) while a frame runs; the
// benchmark fails when a frame makes more than kAllowedNewPerFrame of them. Release builds also
// count malloc, calloc and realloc calls from every thread (the Lua VM and the GL driver's own
// included: not the engine's, reported, not checked). Run:
//   ./mica_bench --benchmark_filter=BM_SteadyFrameAllocations
// Last measured (release build): 0 operator new per frame, against 22 before the draw commands
// kept their transforms in their nodes and the event ids, the scheduler's function queue, the
// component walk, the scene's camera copy and the long program keys stopped allocating; the GL
// driver makes some 56 malloc calls per frame of its own.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <unistd.h>

#include "BenchView.h"
#include "actions/ActionEase.h"
#include "actions/Animate.h"
#include "actions/Blink.h"
#include "actions/DelayTime.h"
#include "actions/FadeTo.h"
#include "actions/JumpBy.h"
#include "actions/MoveBy.h"
#include "actions/Repeat.h"
#include "actions/RotateBy.h"
#include "actions/ScaleTo.h"
#include "actions/Sequence.h"
#include "actions/TintTo.h"
#include "core/base/PoolManager.h"
#include "core/files/FileUtils.h"
#include "scene/Animation.h"
#include "scene/ClippingNode.h"
#include "scene/ClippingRectangleNode.h"
#include "scene/Component.h"
#include "scene/DrawNode.h"
#include "scene/Layer.h"
#include "scene/Menu.h"
#include "scene/MenuItem.h"
#include "scene/MotionStreak.h"
#include "scene/NodeGrid.h"
#include "scene/ProgressTimer.h"
#include "scene/RenderTexture.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrameCache.h"
#include "scripting/lua-bindings/manual/opengl/GLNode.h"
#include "text/Label.h"

// The replacements below pair malloc with free themselves: what GCC sees inlined is no mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_newCalls{0};
std::atomic<long> g_mallocCalls{0};

void* countedNew(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_newCalls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

void* countedAlignedNew(std::size_t size, std::align_val_t alignment)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_newCalls.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t>(alignment);
    return std::aligned_alloc(align, ((size ? size : 1) + align - 1) / align * align);
}

} // namespace

void* operator new(std::size_t size)
{
    if (void* p = countedNew(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedNew(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedNew(size); }
void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (void* p = countedAlignedNew(size, alignment))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return countedAlignedNew(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return countedAlignedNew(size, alignment);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

// The C allocator is the sanitizers' own in their builds: counted in plain builds only.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define MICA_COUNT_MALLOC 1
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);

void* malloc(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_mallocCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_mallocCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed) && size != 0)
        g_mallocCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
}
#endif

namespace {

// The figure the README gives: a steady frame allocates nothing.
constexpr long kAllowedNewPerFrame = 0;

// The demo's res/ folder: build/<preset>/bench/mica_bench sits three levels below the checkout.
std::string resourceDir()
{
    char exe[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string path = length > 0 ? std::string(exe, static_cast<std::size_t>(length)) : std::string();
    for (int level = 0; level < 4 && path.rfind('/') != std::string::npos; ++level)
        path.resize(path.rfind('/'));
    return path + "/res";
}

class Ticking : public mica::Component {
public:
    static Ticking* create()
    {
        auto* component = new Ticking();
        component->setName("ticking");
        component->autorelease();
        return component;
    }
    void update(float delta) override { m_elapsed += delta; }

private:
    float m_elapsed{0};
};

void buildScene(mica::Scene* scene)
{
    using namespace mica;
    auto* backdrop = LayerGradient::create(Color4B(36, 28, 96, 255), Color4B(8, 104, 128, 255));
    scene->addChild(backdrop, -1);
    auto* band = LayerColor::create(Color4B(255, 255, 255, 40), 960, 80);
    scene->addChild(band, -1);

    auto* title = Label::createWithTTF("mica", "fonts/DejaVuSans-Bold.ttf", 96);
    title->enableShadow(Color4B(0, 0, 0, 150), Size(3, -3));
    title->setPosition(480, 540);
    scene->addChild(title, 1);
    auto* subtitle = Label::createWithBMFont("demo/pixel.fnt", "A LUA DEMO");
    subtitle->setPosition(480, 450);
    scene->addChild(subtitle, 1);
    // The demo's frame counter: a bitmap-font label given a new text every frame. It starts at
    // seven digits so that its length stays the same for any run.
    auto* counter = Label::createWithBMFont("demo/pixel.fnt", "FRAME 1000000");
    counter->setPosition(480, 20);
    scene->addChild(counter, 1);
    counter->getScheduler()->schedulePerFrame(
        [counter, n = 1000000](float) mutable { counter->setString("FRAME " + std::to_string(++n)); }, counter, 0,
        false);

    SpriteFrameCache::getInstance()->addSpriteFramesWithFile("demo/sheet.plist");
    Vector<SpriteFrame*> frames;
    for (int i = 0; i < 4; ++i)
        frames.pushBack(SpriteFrameCache::getInstance()->getSpriteFrameByName("wheel_" + std::to_string(i) + ".png"));
    auto* animation = Animation::createWithSpriteFrames(frames, 0.1f);

    auto* roller = Sprite::createWithSpriteFrameName("wheel_0.png");
    roller->setScale(4);
    roller->setPosition(192, 320);
    scene->addChild(roller);
    roller->runAction(RepeatForever::create(Animate::create(animation)));
    roller->runAction(RepeatForever::create(
        Sequence::create(EaseSineInOut::create(MoveTo::create(2, Vec2(768, 320))), DelayTime::create(0.25f),
                         EaseSineInOut::create(MoveTo::create(2, Vec2(192, 320))), nullptr)));

    auto* hopper = Sprite::createWithSpriteFrameName("wheel_1.png");
    hopper->setScale(3);
    hopper->setPosition(192, 90);
    scene->addChild(hopper);
    auto* hop = JumpBy::create(1.2f, Vec2(576, 0), 77, 3);
    hopper->runAction(RepeatForever::create(
        Sequence::create(EaseBounceOut::create(hop), Blink::create(0.5f, 2), hop->reverse(), nullptr)));

    auto* fader = Sprite::createWithSpriteFrameName("wheel_2.png");
    fader->setPosition(480, 200);
    scene->addChild(fader);
    fader->runAction(RepeatForever::create(Sequence::create(FadeOut::create(0.7f), FadeIn::create(0.7f),
                                                            TintTo::create(0.5f, 255, 120, 80),
                                                            TintTo::create(0.5f, 255, 255, 255), nullptr)));
    fader->runAction(RepeatForever::create(RotateBy::create(1, 90)));

    auto* play = MenuItemLabel::create(Label::createWithTTF("Play", "fonts/DejaVuSans-Bold.ttf", 40));
    play->setPosition(480, 120);
    play->runAction(RepeatForever::create(Sequence::create(EaseSineInOut::create(ScaleTo::create(0.6f, 1.12f)),
                                                           EaseSineInOut::create(ScaleTo::create(0.6f, 1.0f)),
                                                           nullptr)));
    auto* menu = Menu::create(play, nullptr);
    menu->setPosition(0, 0);
    scene->addChild(menu, 2);

    auto* progress = ProgressTimer::create(Sprite::createWithSpriteFrameName("wheel_3.png"));
    progress->setType(ProgressTimer::Type::RADIAL);
    progress->setPercentage(60);
    progress->setPosition(860, 560);
    scene->addChild(progress);

    auto* streak = MotionStreak::create(0.5f, 2, 8, Color3B(255, 200, 80), roller->getTexture());
    scene->addChild(streak);
    streak->runAction(RepeatForever::create(
        Sequence::create(MoveBy::create(1, Vec2(300, 100)), MoveBy::create(1, Vec2(-300, -100)), nullptr)));

    auto* shapes = DrawNode::create();
    shapes->drawSolidRect(Vec2(20, 560), Vec2(120, 620), Color4F(1, 0, 0, 1));
    shapes->drawPoint(Vec2(140, 590), 4, Color4F(0, 1, 0, 1));
    shapes->drawLine(Vec2(150, 560), Vec2(250, 620), Color4F(0, 0, 1, 1));
    shapes->addComponent(Ticking::create());
    scene->addChild(shapes);

    auto* stencil = DrawNode::create();
    stencil->drawSolidRect(Vec2(0, 0), Vec2(64, 64), Color4F(1, 1, 1, 1));
    auto* clipper = ClippingNode::create(stencil);
    clipper->setPosition(700, 40);
    clipper->addChild(Sprite::createWithSpriteFrameName("wheel_0.png"));
    scene->addChild(clipper);
    auto* scissor = ClippingRectangleNode::create(Rect(0, 0, 32, 32));
    scissor->setPosition(800, 40);
    scissor->addChild(Sprite::createWithSpriteFrameName("wheel_1.png"));
    scene->addChild(scissor);
    auto* grid = NodeGrid::create();
    grid->addChild(Sprite::createWithSpriteFrameName("wheel_2.png"));
    grid->setPosition(880, 40);
    scene->addChild(grid);

    // A draw node of the scripts (its command runs no handler here: what it queues is measured).
    auto* drawn = GLNode::create();
    drawn->setPosition(40, 300);
    scene->addChild(drawn);
}

// One frame of the Director, with the render texture drawn into as a game does each frame.
[[gnu::noinline]] void runCountedFrame(mica::GLViewImpl* view, mica::Director* director, mica::RenderTexture* canvas,
                                        mica::Node* brush)
{
    view->makeCurrent();
    canvas->beginWithClear(0, 0, 0, 0);
    brush->visit();
    canvas->end();
    director->mainLoop();
}

void BM_SteadyFrameAllocations(benchmark::State& state)
{
    mica::bench::BenchView setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    if (!mica::FileUtils::getInstance()->isFileExist(resourceDir() + "/demo/sheet.plist")) {
        state.SkipWithError("the demo's res/ folder is not where the build tree expects it");
        return;
    }
    mica::FileUtils::getInstance()->addSearchPath(resourceDir(), true);
    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    mica::Scene* scene = mica::Scene::create();
    director->runWithScene(scene);
    buildScene(scene);
    // More scissor clips (the argument), so that the queue the render texture's pass takes each
    // frame, the last one, falls at every place of the renderer's queue storage.
    for (int64_t i = 0; i < state.range(0); ++i) {
        auto* extra = mica::ClippingRectangleNode::create(mica::Rect(0, 0, 16, 16));
        extra->setPosition(600 + 20 * static_cast<float>(i), 100);
        extra->addChild(mica::Sprite::createWithSpriteFrameName("wheel_1.png"));
        scene->addChild(extra);
    }
    auto* canvas = mica::RenderTexture::create(64, 64);
    canvas->setPosition(60, 400);
    scene->addChild(canvas);
    auto* brush = mica::Sprite::createWithSpriteFrameName("wheel_0.png");
    brush->retain();
    brush->setPosition(32, 32);
    brush->runAction(mica::RepeatForever::create(mica::RotateBy::create(1, 360)));
    brush->onEnter();

    // Every cycle of every action once (the longest lasts 4.5 s), so that any buffer that grows
    // to its steady size has done so.
    mica::bench::FixedFrameStep step;
    for (int warmUp = 0; warmUp < 300; ++warmUp) {
        step.beforeFrame(director);
        runCountedFrame(setup.view, director, canvas, brush);
    }
    long frames = 0;
    long newCalls = 0;
    long mallocCalls = 0;
    for (auto _ : state) {
        step.beforeFrame(director);
        g_newCalls = 0;
        g_mallocCalls = 0;
        g_counting = true;
        runCountedFrame(setup.view, director, canvas, brush);
        g_counting = false;
        newCalls += g_newCalls;
        mallocCalls += g_mallocCalls;
        ++frames;
    }
    state.counters["new_per_frame"] = static_cast<double>(newCalls) / static_cast<double>(frames);
#ifdef MICA_COUNT_MALLOC
    state.counters["malloc_per_frame"] = static_cast<double>(mallocCalls) / static_cast<double>(frames);
#endif
    if (newCalls > kAllowedNewPerFrame * frames)
        state.SkipWithError(("a steady frame allocates: " + std::to_string(newCalls) + " operator new calls in " +
                             std::to_string(frames) + " frames")
                                .c_str());
    director->getScheduler()->setTimeScale(1.0f);

    brush->onExit();
    brush->release();
    director->end();
    director->mainLoop();
}
BENCHMARK(BM_SteadyFrameAllocations)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
