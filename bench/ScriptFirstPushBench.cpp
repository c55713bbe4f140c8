// The first push of an engine object to Lua (its box is made, listed and rooted) against the
// number of objects pushed before it, and the same objects created from a script loop. A first
// push should cost the same at 1k, 10k and 50k objects, within 3 times a repeated push
// (BM_ScriptPushBoxedObject in ScriptBindingBench.cpp).
//
// Instructions per first push, with callgrind:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*pushFirstTime*'
//     ./mica_bench --benchmark_filter=BM_ScriptFirstPush/50000
//     --benchmark_min_time=0
// (one iteration) and divide the collected instructions by the pushes; the same with
// '*pushFloorBoxes*' and BM_LuaNewBoxFloor for the least Lua allows. Last measured (AMD EPYC,
// with bench/valgrind/hwy_timer_stub preloaded): first push 1,590 / 2,035 / 1,833 at 1k / 10k /
// 50k objects, floor 630 / 938 / 766, a repeated push 325.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/base/ScriptEngineManager.h"
#include "scene/Node.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

namespace {

struct EngineState {
    EngineState()
    {
        engine = mica::LuaEngine::getInstance();
        mica::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        stack = engine->getLuaStack();
        L = stack->getLuaState();
    }
    ~EngineState() { mica::ScriptEngineManager::destroyInstance(); }

    mica::LuaEngine* engine = nullptr;
    mica::LuaStack* stack = nullptr;
    lua_State* L = nullptr;
};

/// Fresh nodes never pushed to Lua, held only by the vector.
void makeNodes(std::vector<mica::Node*>& nodes)
{
    for (auto& node : nodes) {
        node = mica::Node::create();
        node->retain();
    }
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
}

void releaseNodes(lua_State* L, const std::vector<mica::Node*>& nodes)
{
    for (mica::Node* node : nodes)
        node->release();
    lua_gc(L, LUA_GCCOLLECT, 0);
}

[[gnu::noinline]] void pushFirstTime(mica::LuaStack* stack, lua_State* L, const std::vector<mica::Node*>& nodes)
{
    for (mica::Node* node : nodes) {
        stack->pushObject(node, "mc.Node");
        lua_settop(L, 0);
    }
}

void BM_ScriptFirstPush(benchmark::State& state)
{
    EngineState lua;
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<mica::Node*> nodes(count);
    for (auto _ : state) {
        state.PauseTiming();
        makeNodes(nodes);
        state.ResumeTiming();
        pushFirstTime(lua.stack, lua.L, nodes);
        state.PauseTiming();
        releaseNodes(lua.L, nodes);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_ScriptFirstPush)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The least any first push does with Lua's interface, in the same state: a new userdata holding
// the address, the class metatable, the registry as environment (no peer), kept in a root
// table's array part. No lookup, no record, no type: what the engine adds is the rest of
// BM_ScriptFirstPush.
[[gnu::noinline]] void pushFloorBoxes(lua_State* L, int metaRef, int rootRef, const std::vector<mica::Node*>& nodes)
{
    int slot = 0;
    for (mica::Node* node : nodes) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, metaRef);
        *static_cast<void**>(lua_newuserdata(L, 2 * sizeof(void*))) = node;
        lua_pushvalue(L, -2);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, LUA_REGISTRYINDEX);
        lua_setfenv(L, -2);
        lua_rawgeti(L, LUA_REGISTRYINDEX, rootRef);
        lua_pushvalue(L, -2);
        lua_rawseti(L, -2, ++slot);
        lua_settop(L, 0);
    }
}

void BM_LuaNewBoxFloor(benchmark::State& state)
{
    EngineState lua;
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<mica::Node*> nodes(count);
    luaL_getmetatable(lua.L, "mc.Node");
    const int metaRef = luaL_ref(lua.L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        state.PauseTiming();
        makeNodes(nodes);
        lua_newtable(lua.L);
        const int rootRef = luaL_ref(lua.L, LUA_REGISTRYINDEX);
        state.ResumeTiming();
        pushFloorBoxes(lua.L, metaRef, rootRef, nodes);
        state.PauseTiming();
        luaL_unref(lua.L, LUA_REGISTRYINDEX, rootRef);
        releaseNodes(lua.L, nodes);
        state.ResumeTiming();
    }
    luaL_unref(lua.L, LUA_REGISTRYINDEX, metaRef);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_LuaNewBoxFloor)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A script making n nodes and keeping them: each creation is one first push.
void BM_ScriptCreateNodes(benchmark::State& state)
{
    EngineState lua;
    const std::string code = "local n = ... ; local t = {} ; for i = 1, n do t[i] = mc.Node:create() end ; return t";
    if (luaL_loadstring(lua.L, code.c_str()) != 0) {
        state.SkipWithError(lua_tostring(lua.L, -1));
        return;
    }
    const int ref = luaL_ref(lua.L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(lua.L, LUA_REGISTRYINDEX, ref);
        lua_pushinteger(lua.L, state.range(0));
        if (lua_pcall(lua.L, 1, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(lua.L, -1));
            break;
        }
        state.PauseTiming();
        lua_settop(lua.L, 0);
        mica::PoolManager::getInstance()->getCurrentPool()->clear();
        lua_gc(lua.L, LUA_GCCOLLECT, 0);
        state.ResumeTiming();
    }
    luaL_unref(lua.L, LUA_REGISTRYINDEX, ref);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScriptCreateNodes)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace
