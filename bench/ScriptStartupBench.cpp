// Start-up of the script engine: a new Lua stack with the core bindings and the modules it opens
// itself (its registrations: "mc", the GL module, physics, the fast tile map), then the game's
// module openers (the audio engines, networking and the widgets).
//
// Instructions: run
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*startScripts*'
//     ./mica_bench --benchmark_filter=BM_ScriptStartUp --benchmark_min_time=0
// and divide the collected instructions by the calls of startScripts; toggle on '*openGameModules*'
// for the game's openers alone.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/audioengine/lua_mica_audioengine_manual.h"
#include "scripting/lua-bindings/manual/network/lua_web_socket.h"
#include "scripting/lua-bindings/manual/simpleaudio/lua_mica_simpleaudio_manual.h"
#include "scripting/lua-bindings/manual/ui/lua_mica_ui_manual.h"

namespace {

/// The game's module openers, in the start-up order of those that exist.
[[gnu::noinline]] void openGameModules(lua_State* L)
{
    register_simpleaudio_module(L);
    register_network_module(L);
    register_ui_moudle(L);
    register_audioengine_module(L);
}

[[gnu::noinline]] mica::LuaStack* startScripts()
{
    mica::LuaStack* stack = mica::LuaStack::create();
    stack->retain();
    openGameModules(stack->getLuaState());
    benchmark::ClobberMemory();
    return stack;
}

void BM_ScriptStartUp(benchmark::State& state)
{
    for (auto _ : state) {
        mica::LuaStack* stack = startScripts();
        state.PauseTiming();
        stack->release();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScriptStartUp)->Unit(benchmark::kMillisecond);

} // namespace
