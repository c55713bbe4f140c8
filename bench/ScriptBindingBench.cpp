// The script call path through generated bindings, each beside the bare Lua operation it should
// stay close to: a bound method (on the deepest bound class, methods from every level), a property
// getter, a handler call and the push of an object that already has a box.
//
// Compare in one run: ./mica_bench --benchmark_filter=Script; on a shared machine add
// --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true, since the first
// benchmarks of a process may run at a lower clock than the later ones.
// Instruction counts: valgrind --tool=callgrind ./mica_bench --benchmark_filter=<one>
// --benchmark_min_time=0.3 (long enough that creating the Director in the first loop does not
// count); callgrind_annotate --tree=caller --inclusive=yes gives the loop's lua_call per call
// (divide by 1000), and for the C++ loops executeFunctionByHandler and pushObject per call against
// lua_rawgeti + lua_pcall + lua_settop.
//
// Last measured (Debian 12, x86-64, Lua 5.1 as C++), instructions per call, with the time ratio
// (medians of interleaved repetitions on a busy 8-core machine): bare function 270; method of the
// class's own level 424 (1.57x; time 1.55x to 1.75x), one level up 434, two levels up 431;
// getter 604 (2.24x); a method beside a getter 971 (the C lookup) and on a box with a peer 853
// (the peer twin's event: the peer, then the flattened table; it was 1,068; 855 on an AMD EPYC,
// against the floors: plain "__index" table 362, C "__index" 574, C "__index" reading a peer 695);
// executeFunctionByHandler 556 against 386 for rawgeti + pcall + settop (one protected call straight
// into the function; 944 when it went through a protected C entry that then called the function);
// pushObject of a boxed object 325. The lookup of "__index" in a class
// metatable walks a chain whose length depends on where the binary's own key addresses hash, so
// counts move by some 15 instructions from one build to the next. With the close-time guard of
// bound methods (folded into the quick self test): own level 427, one level up 434.
#include <benchmark/benchmark.h>

#include "core/base/PoolManager.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/lbind.h"

namespace {

constexpr int kCallsPerRun = 1000;

int bareWithArgument(lua_State* L)
{
    lua_pushboolean(L, lua_touserdata(L, 1) != nullptr);
    return 1;
}

// A property getter as hand-written bindings add them.
int tagGetter(lua_State* L)
{
    auto* node = static_cast<mica::Node*>(static_cast<mica::Ref*>(lbind_tousertype(L, 1, nullptr)));
    lua_pushnumber(L, node ? node->getTag() : 0);
    return 1;
}

struct ScriptBench {
    /// withGetter adds a hand-written property getter to mc.Node. Generated classes have none; a
    /// class with a getter in its tree keeps a C "__index", so its method calls cost more.
    explicit ScriptBench(bool withGetter = false)
    {
        stack = mica::LuaStack::create();
        stack->retain();
        L = stack->getLuaState();
        lua_register(L, "bare", bareWithArgument);
        if (withGetter) {
            lua_pushvalue(L, LUA_GLOBALSINDEX);
            lbind_beginmodule(L, "mc");
            lbind_beginmodule(L, "Node");
            lbind_variable(L, "tag", tagGetter, nullptr);
            lbind_endmodule(L);
            lbind_endmodule(L);
        }
        lua_settop(L, 0);
        // The deepest bound class whose objects exist on their own: Ref <- Node <- Scene.
        scene = mica::Scene::create();
        scene->retain();
        stack->pushObject(scene, "mc.Scene");
        lua_setglobal(L, "scene");
    }
    ~ScriptBench()
    {
        scene->release();
        stack->release();
        mica::PoolManager::getInstance()->getCurrentPool()->clear();
    }
    int compile(const char* code)
    {
        luaL_loadstring(L, code);
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }
    void loop(benchmark::State& state, const char* code)
    {
        const int ref = compile(code);
        for (auto _ : state) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
            lua_call(L, 0, 0);
        }
        state.SetItemsProcessed(state.iterations() * kCallsPerRun);
    }

    mica::LuaStack* stack = nullptr;
    lua_State* L = nullptr;
    mica::Scene* scene = nullptr;
};

void BM_ScriptBareCFunction(benchmark::State& state)
{
    ScriptBench bench;
    bench.loop(state, "local f, s = bare, scene for i = 1, 1000 do f(s) end");
}
BENCHMARK(BM_ScriptBareCFunction);

// The method benchmarks share one scene made outside the timed loop: a scene made per run would
// stay alive until the pool drains, and the growing garbage would weigh on the later runs.
// Defined on Scene itself (the result is nil: the scene has no physics world).
void BM_ScriptMethodOwnLevel(benchmark::State& state)
{
    ScriptBench bench;
    bench.loop(state, "local s = scene for i = 1, 1000 do s:getPhysicsWorld() end");
}
BENCHMARK(BM_ScriptMethodOwnLevel);

// Defined on Node, called on a Scene: one level up.
void BM_ScriptMethodOneLevelUp(benchmark::State& state)
{
    ScriptBench bench;
    bench.loop(state, "local s = scene for i = 1, 1000 do s:isRunning() end");
}
BENCHMARK(BM_ScriptMethodOneLevelUp);

// Defined on Ref, called on a Scene: two levels up.
void BM_ScriptMethodTwoLevelsUp(benchmark::State& state)
{
    ScriptBench bench;
    bench.loop(state, "local s = scene for i = 1, 1000 do s:getReferenceCount() end");
}
BENCHMARK(BM_ScriptMethodTwoLevelsUp);

void BM_ScriptGetter(benchmark::State& state)
{
    ScriptBench bench(true);
    bench.loop(state, "local s = scene for i = 1, 1000 do local t = s.tag end");
}
BENCHMARK(BM_ScriptGetter);

// A method of a class whose tree has a getter: the lookup runs in C.
void BM_ScriptMethodBesideGetter(benchmark::State& state)
{
    ScriptBench bench(true);
    bench.loop(state, "local s = scene for i = 1, 1000 do s:getReferenceCount() end");
}
BENCHMARK(BM_ScriptMethodBesideGetter);

// A box with a peer (a field stored by a script) reads the peer before the class.
void BM_ScriptMethodWithPeer(benchmark::State& state)
{
    ScriptBench bench;
    bench.loop(state, "local s = scene s.speed = 1 for i = 1, 1000 do s:getReferenceCount() end");
}
BENCHMARK(BM_ScriptMethodWithPeer);

// What any lookup event costs Lua itself, apart from the engine: a userdata whose method is found
// through a plain "__index" table, through a C "__index" that only reads that table, and through a
// C "__index" that reads the userdata's environment (a peer) first. A box with a peer that scripts
// cannot see differently has to take a C event, so its method call costs at least the class
// method call plus the difference between the last two and the first.
int indexFromUpvalue(lua_State* L)
{
    lua_settop(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

int indexFromPeerThenUpvalue(lua_State* L)
{
    lua_getfenv(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1))
        return 1;
    lua_settop(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

enum class FloorIndex { Table, CFunction, CFunctionWithPeer };

void floorLoop(benchmark::State& state, FloorIndex kind)
{
    ScriptBench bench;
    lua_State* L = bench.L;
    lua_newuserdata(L, sizeof(void*));
    lua_createtable(L, 0, 1);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, bareWithArgument);
    lua_setfield(L, -2, "m");
    if (kind == FloorIndex::Table) {
        lua_setfield(L, -2, "__index");
    } else {
        lua_pushcclosure(L, kind == FloorIndex::CFunction ? indexFromUpvalue : indexFromPeerThenUpvalue, 1);
        lua_setfield(L, -2, "__index");
    }
    lua_setmetatable(L, -2);
    lua_createtable(L, 0, 1);
    lua_pushinteger(L, 1);
    lua_setfield(L, -2, "speed");
    lua_setfenv(L, -2);
    lua_setglobal(L, "floorbox");
    bench.loop(state, "local u = floorbox for i = 1, 1000 do u:m() end");
}

void BM_ScriptFloorTableIndex(benchmark::State& state) { floorLoop(state, FloorIndex::Table); }
BENCHMARK(BM_ScriptFloorTableIndex);

void BM_ScriptFloorCIndex(benchmark::State& state) { floorLoop(state, FloorIndex::CFunction); }
BENCHMARK(BM_ScriptFloorCIndex);

void BM_ScriptFloorCIndexWithPeer(benchmark::State& state) { floorLoop(state, FloorIndex::CFunctionWithPeer); }
BENCHMARK(BM_ScriptFloorCIndexWithPeer);

void BM_ScriptRawPcall(benchmark::State& state)
{
    ScriptBench bench;
    luaL_loadstring(bench.L, "return 1");
    const int ref = luaL_ref(bench.L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerRun; ++i) {
            lua_rawgeti(bench.L, LUA_REGISTRYINDEX, ref);
            lua_pcall(bench.L, 0, 1, 0);
            lua_settop(bench.L, 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}
BENCHMARK(BM_ScriptRawPcall);

void BM_ScriptExecuteFunctionByHandler(benchmark::State& state)
{
    ScriptBench bench;
    luaL_loadstring(bench.L, "return 1");
    const int handler = lbindfix_ref_function(bench.L, lua_gettop(bench.L), 0);
    lua_settop(bench.L, 0);
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerRun; ++i)
            benchmark::DoNotOptimize(bench.stack->executeFunctionByHandler(handler, 0));
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}
BENCHMARK(BM_ScriptExecuteFunctionByHandler);

void BM_ScriptPushBoxedObject(benchmark::State& state)
{
    ScriptBench bench;
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerRun; ++i) {
            bench.stack->pushObject(bench.scene, "mc.Node");
            lua_settop(bench.L, 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}
BENCHMARK(BM_ScriptPushBoxedObject);

} // namespace
