// A GL node whose Lua draw handler makes no "gl" call or one (range(0)), beside a sprite the
// engine draws after it, in the Director's frame at 960x640 headless. What the one call costs
// the engine is the difference between the two runs per frame: noting the direct use and putting
// back what it changed before the next draw.
//
//   LD_PRELOAD=./valgrind/libhwy_timer_stub.so valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='*runGLNodeFrame*' ./mica_bench --benchmark_filter='BM_GLNodeDrawHandler/1$'
//     --benchmark_min_time=0.3
// and the same with /0; divide each total by the frames collected (the calls of mainLoop).
//
// Release build, 111 frames, per frame, GL driver included, one gl.lineWidth call: when every
// call read the framebuffers, alignments and clear values and the restore set everything back,
// 72,317 without the call and 76,553 with it (+4,236); restoring only the kinds of state the
// calls changed, 72,353 and 73,073 (+720: the call through the binding, and one glLineWidth to put
// the width back).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchView.h"
#include "core/base/ScriptEngineManager.h"
#include "core/frame/Director.h"
#include "renderer/Texture2D.h"
#include "scene/Scene.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

namespace {

constexpr const char* kGLNodeGame = R"(
local calls = ...
local scene = mc.Director:getInstance():getRunningScene()
local node = mc.GLNode:create()
node:registerScriptDrawHandler(function()
    if calls > 0 then gl.lineWidth(1) end
end)
scene:addChild(node)
local s = mc.Sprite:createWithTexture(tex)
s:setPosition(100, 100)
scene:addChild(s)
)";

[[gnu::noinline]] void runGLNodeFrame(mica::GLViewImpl* view, mica::Director* director)
{
    view->makeCurrent();
    director->mainLoop();
}

void BM_GLNodeDrawHandler(benchmark::State& state)
{
    mica::bench::BenchView setup;
    if (!setup.ok) {
        state.SkipWithError("no GLES 2 context");
        return;
    }
    mica::LuaEngine* engine = mica::LuaEngine::getInstance();
    mica::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    lua_State* L = engine->getLuaStack()->getLuaState();

    mica::Director* director = mica::Director::getInstance();
    director->setOpenGLView(setup.view);
    director->runWithScene(mica::Scene::create());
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
    if (luaL_loadstring(L, kGLNodeGame) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    lua_pushinteger(L, static_cast<lua_Integer>(state.range(0)));
    if (lua_pcall(L, 1, 0, 0) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    texture->release();
    mica::bench::FixedFrameStep step;
    for (int warmUp = 0; warmUp < 2; ++warmUp) {
        step.beforeFrame(director);
        setup.view->makeCurrent();
        director->mainLoop();
    }
    for (auto _ : state) {
        step.beforeFrame(director);
        runGLNodeFrame(setup.view, director);
    }

    director->end();
    director->mainLoop();
    lua_pushnil(L);
    lua_setglobal(L, "tex");
    mica::ScriptEngineManager::destroyInstance();
}
BENCHMARK(BM_GLNodeDrawHandler)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
