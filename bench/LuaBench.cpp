#include <benchmark/benchmark.h>

#include "core/base/PoolManager.h"
#include "core/base/Ref.h"
#include "core/frame/Director.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/lbind.h"

namespace {

class BenchNode : public mica::Ref {};

constexpr int kCallsPerRun = 1000;

int bareFunction(lua_State*) { return 0; }

// A method binding as generated bindings write it: type check, self check, no work.
int boundNoop(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, "bench.Node", 0, &err))
        return lbind_error(L, "#ferror in function 'noop'.", &err);
    if (!lbind_tousertype(L, 1, nullptr))
        return luaL_error(L, "invalid 'self' in function 'noop'");
    return 0;
}

struct BenchState {
    BenchState()
    {
        stack = mica::LuaStack::create();
        stack->retain();
        L = stack->getLuaState();
        lbind_beginmodule(L, nullptr);
        lbind_module(L, "bench", 0);
        lbind_beginmodule(L, "bench");
        lbind_cclass(L, "Node", "bench.Node", "", nullptr);
        lbind_beginmodule(L, "Node");
        lbind_function(L, "noop", boundNoop);
        lbind_class_function(L, "bench.Node", "create", bareFunction);
        lbind_endmodule(L);
        lbind_endmodule(L);
        lbind_endmodule(L);
        lua_register(L, "bare", bareFunction);
        node = new BenchNode;
        stack->pushObject(node, "bench.Node");
        lua_setglobal(L, "node");
    }
    ~BenchState()
    {
        node->release();
        stack->release();
    }
    /// Compiles a loop body into a function kept in the registry.
    int compile(const char* code)
    {
        luaL_loadstring(L, code);
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }
    void run(int ref)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_call(L, 0, 0);
    }

    mica::LuaStack* stack = nullptr;
    lua_State* L = nullptr;
    BenchNode* node = nullptr;
};

void BM_LuaBareCFunctionCall(benchmark::State& state)
{
    BenchState bench;
    const int loop = bench.compile("local f = bare for i = 1, 1000 do f() end");
    for (auto _ : state)
        bench.run(loop);
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}
BENCHMARK(BM_LuaBareCFunctionCall);

void BM_LuaBoundMethodCall(benchmark::State& state)
{
    BenchState bench;
    const int loop = bench.compile("local n = node for i = 1, 1000 do n:noop() end");
    for (auto _ : state)
        bench.run(loop);
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}
BENCHMARK(BM_LuaBoundMethodCall);

// Class functions, each beside what it should cost: a working call pays one type test for the
// class-table guard (the hint for a '.' written for ':' waits for the error), nothing per call.
//   0: a hand-written class function (bench.Node:create, a bare body) on its class table;
//   1: the same through a table of copied functions, the receiver written out (f(C));
//   2: mc.Node:create(), a generated class function making a node (pool drained between runs);
//   3: mc.Director:getInstance(), a generated class function pushing an object already boxed;
//   4: Sub:create() on a script subclass of mc.Node (a table whose __index is mc.Node).
//
// Instructions per call (deterministic, unlike times on a shared machine), in a release build.
// valgrind stops before main in a library FFmpeg loads (libhwy's TimerResolution): preload the
// stub built beside the benchmarks (valgrind/hwy_timer_stub.cpp, defining that symbol):
//   LD_PRELOAD=./valgrind/libhwy_timer_stub.so valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='*runLoop*' ./mica_bench --benchmark_filter='BM_LuaClassFunctionCall/3$'
//     --benchmark_min_time=0.05
// then the total Ir / (1000 x the calls of runLoop, from callgrind_annotate --tree=caller).
// Measured figures: docs/performance.md.
[[gnu::noinline]] void runLoop(lua_State* L, int ref)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_call(L, 0, 0);
}

void BM_LuaClassFunctionCall(benchmark::State& state)
{
    BenchState bench;
    static const char* const loops[] = {
        "local C = bench.Node for i = 1, 1000 do C:create() end",
        "local C = setmetatable({}, {__index = function(_, k) return bench.Node[k] end})"
        " local f = C.create for i = 1, 1000 do f(C) end",
        "local C = mc.Node for i = 1, 1000 do C:create() end",
        "local C = mc.Director for i = 1, 1000 do C:getInstance() end",
        "local Sub = setmetatable({}, {__index = mc.Node}) for i = 1, 1000 do Sub:create() end",
    };
    // Made once, outside what is counted.
    mica::Director::getInstance();
    const int loop = bench.compile(loops[state.range(0)]);
    for (auto _ : state) {
        runLoop(bench.L, loop);
        if (state.range(0) == 2 || state.range(0) == 4) {
            state.PauseTiming();
            mica::PoolManager::getInstance()->getCurrentPool()->clear();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}
BENCHMARK(BM_LuaClassFunctionCall)->DenseRange(0, 4);

} // namespace
