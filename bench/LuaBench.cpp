#include <benchmark/benchmark.h>

#include "core/base/Ref.h"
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

// A class function behind the class-table guard, on the class table and through a script subclass:
// a working call should cost what a bare call does plus one type test.
void BM_LuaClassFunctionCall(benchmark::State& state)
{
    BenchState bench;
    const int loop = bench.compile(state.range(0) == 0
                                       ? "local C = bench.Node for i = 1, 1000 do C:create() end"
                                       : "local C = setmetatable({}, {__index = function(_, k) return bench.Node[k] end})"
                                         " local f = C.create for i = 1, 1000 do f(C) end");
    for (auto _ : state)
        bench.run(loop);
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}
BENCHMARK(BM_LuaClassFunctionCall)->Arg(0)->Arg(1);

} // namespace
