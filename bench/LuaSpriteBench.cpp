// The sprite stress as a Lua game writes it: N sprites of one 32x32 texture, each moved from a
// Lua per-frame update (position += velocity x dt, bouncing at the edges) and drawn by the
// Director at 960x640 headless; frames per second and draw calls (10k sprites fit one draw call).
// The second argument is the drawn size in pixels (the sprites are scaled down from 32). Each
// frame advances the game by 1/60 s (FixedFrameStep), so the sprites move as they would at 60
// frames per second.
//
// Instructions per sprite per frame of the engine and binding side (target: at most 1,000; the
// C++-driven variant is BM_MovingSprites in SpriteBench.cpp), with callgrind, for both
// BM_LuaMovingSprites/10000/4 and BM_LuaSpriteScriptLoop/10000/4 (the same loop, moving nothing):
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*runLuaSpriteFrame*'
//     ./mica_bench --benchmark_filter=BM_LuaMovingSprites/10000/4 --benchmark_min_time=0.2
// callgrind_annotate --tree=caller --inclusive=yes gives each function's calls and cost (more
// frames are collected than the iterations printed: count the calls). The binding side is the
// difference of Scheduler::update per call (the Lua update) between the two runs, divided by N:
// the method lookup, the call and the setPosition binding. The script's own loop is what
// BM_LuaSpriteScriptLoop's update costs. The engine side is Node::visit and Renderer::render per
// Sprite::draw call, less the GL driver's share (the buffer upload and draw inside
// drawBatchedQuads), which is not the engine's, as in SpriteBench.cpp.
//
// Per sprite per frame, one frame measured (--benchmark_min_time=0), release build, at 1k, 10k,
// 50k and 100k sprites of 4 px: the engine and binding side (Scheduler::update + Node::visit +
// Renderer::render less drawBatchedQuads) is 2,293, 2,291, 2,291 and 2,291 for
// BM_LuaMovingSprites (the Lua update 2,033, visit 182, quad fill and batching 76) and 439 to 440
// for BM_LuaActionSprites (action step 181): flat. What grows is the GL driver's share inside
// drawBatchedQuads: 2,042, 1,996, 2,679 and 2,551 for the Lua-moved sprites (one frame's binning
// of the triangles in the driver, more than one draw call past 16,384 quads), 2,013 to 2,036 for
// the action-moved ones.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchView.h"
#include "core/base/ScriptEngineManager.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "platform/linux/GLViewImpl.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/Scene.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

namespace {

constexpr const char* kMoveCall = "sprites[i]:setPosition(x, y)";
constexpr const char* kNoMove = "local s = sprites[i]";
constexpr const char* kGame = R"(
local W, H = 960, 640
local count, scale, byAction = ...
local sprites, px, py, vx, vy = {}, {}, {}, {}, {}
local scene = mc.Director:getInstance():getRunningScene()
for i = 1, count do
    local s = mc.Sprite:createWithTexture(tex)
    s:setScale(scale)
    px[i], py[i] = (i * 37) % (W - 80) + 20, (i * 91) % (H - 60) + 20
    vx[i], vy[i] = (i * 13) % 200 - 100, (i * 29) % 200 - 100
    s:setPosition(px[i], py[i])
    scene:addChild(s)
    sprites[i] = s
    if byAction then
        local there = mc.MoveBy:create(1 + (i % 7) * 0.1, {x = vx[i], y = vy[i]})
        s:runAction(mc.RepeatForever:create(mc.Sequence:create(there, there:reverse())))
    end
end
if byAction then
    return
end
scene:scheduleUpdateWithPriorityLua(function(dt)
    for i = 1, count do
        local x, y = px[i] + vx[i] * dt, py[i] + vy[i] * dt
        if x < 0 then x, vx[i] = -x, -vx[i] elseif x > W then x, vx[i] = 2 * W - x, -vx[i] end
        if y < 0 then y, vy[i] = -y, -vy[i] elseif y > H then y, vy[i] = 2 * H - y, -vy[i] end
        px[i], py[i] = x, y
        sprites[i]:setPosition(x, y)
    end
end, 0)
)";

using LuaSpriteSetup = mica::bench::BenchView;

// One frame of the Director (the Lua update included), apart for the instruction count.
[[gnu::noinline]] void runLuaSpriteFrame(mica::GLViewImpl* view, mica::Director* director)
{
    view->makeCurrent();
    director->mainLoop();
}

enum class Mover {
    Script,     ///< the Lua update moves every sprite with setPosition
    ScriptLoop, ///< the same update up to the setPosition call: the script's own loop alone
    Action,     ///< each sprite made by the script runs a MoveBy back and forth; no Lua update
};

void runLuaSprites(benchmark::State& state, Mover mover)
{
    LuaSpriteSetup setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const double size = static_cast<double>(state.range(1));

    mica::LuaEngine* engine = mica::LuaEngine::getInstance();
    mica::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    lua_State* L = engine->getLuaStack()->getLuaState();

    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    director->runWithScene(mica::Scene::create());
    // The first pass only starts the clock; the second makes the scene the running one.
    for (int warmUp = 0; warmUp < 2; ++warmUp) {
        setup.view->makeCurrent();
        director->mainLoop();
    }

    std::vector<unsigned char> texels(32 * 32 * 4, 200);
    auto* texture = new mica::Texture2D();
    texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size()), mica::Texture2D::PixelFormat::RGBA8888,
                          32, 32, mica::Size(32, 32));
    engine->getLuaStack()->pushObject(texture, "mc.Texture2D");
    lua_setglobal(L, "tex");
    std::string game = kGame;
    if (mover == Mover::ScriptLoop)
        game.replace(game.find(kMoveCall), std::string(kMoveCall).size(), kNoMove);
    if (luaL_loadstring(L, game.c_str()) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    lua_pushinteger(L, count);
    lua_pushnumber(L, size / 32.0);
    lua_pushboolean(L, mover == Mover::Action);
    if (lua_pcall(L, 3, 0, 0) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    texture->release();

    // Making the sprites took a while (minutes under callgrind): a pass with a zero delta restarts
    // the clock, or the next frame would move every sprite by all that time, far off the screen
    // where the bounce cannot bring it back and culling skips it.
    director->setNextDeltaTimeZero(true);
    setup.view->makeCurrent();
    director->mainLoop();
    // One more pass sorts the new children and compiles the shaders.
    mica::bench::FixedFrameStep step;
    step.beforeFrame(director);
    setup.view->makeCurrent();
    director->mainLoop();
    const mica::bench::FaultCount faults;
    for (auto _ : state) {
        step.beforeFrame(director);
        runLuaSpriteFrame(setup.view, director);
    }
    faults.report(state, static_cast<int64_t>(state.iterations()));
    mica::bench::reportSpriteFrames(state, director, count);

    director->end();
    director->mainLoop();
    lua_pushnil(L);
    lua_setglobal(L, "tex");
    mica::ScriptEngineManager::destroyInstance();
}

void BM_LuaMovingSprites(benchmark::State& state) { runLuaSprites(state, Mover::Script); }
BENCHMARK(BM_LuaMovingSprites)
    ->Args({1000, 4})
    ->Args({10000, 4})
    ->Args({10000, 32})
    ->Args({50000, 4})
    ->Args({50000, 32})
    ->Args({100000, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The baseline to subtract: the update loop computes the same positions but moves nothing.
void BM_LuaSpriteScriptLoop(benchmark::State& state) { runLuaSprites(state, Mover::ScriptLoop); }
BENCHMARK(BM_LuaSpriteScriptLoop)
    ->Args({1000, 4})
    ->Args({10000, 4})
    ->Args({50000, 4})
    ->Args({100000, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same sprites made by the script, each moved by its own action.
void BM_LuaActionSprites(benchmark::State& state) { runLuaSprites(state, Mover::Action); }
BENCHMARK(BM_LuaActionSprites)
    ->Args({1000, 4})
    ->Args({10000, 4})
    ->Args({50000, 4})
    ->Args({100000, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
