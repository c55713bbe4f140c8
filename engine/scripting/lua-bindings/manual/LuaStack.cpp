#include "scripting/lua-bindings/manual/LuaStack.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/base/Log.h"
#include "core/frame/ProcessExit.h"
#include "core/legacy/DeprecatedArray.h"
#include "core/legacy/DeprecatedString.h"
#include "core/math/SafeFloat.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/LuaLoader.h"
#include "scripting/lua-bindings/manual/LuaObjcBridge.h"
#include "scripting/lua-bindings/manual/LuaRegistrations.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/LuaScriptRetains.h"
#include "scripting/lua-bindings/manual/lbindfix.h"
#include "scripting/lua-bindings/manual/xxtea.h"
#include "scripting/lua-bindings/manual/LuaGlobals.h"

namespace mica {
namespace {

constexpr const char* kStackKey = "mica_lua_stack";
constexpr const char* kTraceback = "__G__TRACKBACK__";
constexpr const char* kShellPath = "/bin/sh";

/// The line "print" and "release_print" build: each argument's text, tab-separated.
std::string printLine(lua_State* L)
{
    const int count = lua_gettop(L);
    std::string line;
    for (int i = 1; i <= count; ++i) {
        switch (lua_type(L, i)) {
        case LUA_TNONE: line += "none"; break;
        case LUA_TNIL: line += "nil"; break;
        case LUA_TBOOLEAN: line += lua_toboolean(L, i) ? "true" : "false"; break;
        case LUA_TTABLE: line += "table"; break;
        case LUA_TFUNCTION: line += "function"; break;
        case LUA_TLIGHTUSERDATA: line += "lightuserdata"; break;
        case LUA_TTHREAD: line += "thread"; break;
        case LUA_TNUMBER:
        case LUA_TSTRING: {
            std::size_t length = 0;
            const char* text = lua_tolstring(L, i, &length);
            line.append(text, length);
            break;
        }
        default: line += luaL_typename(L, i); break;
        }
        if (i < count)
            line += '\t';
    }
    return line;
}

// Scripts' "print" is silent in this engine; "release_print" is the one that logs.
int luaPrint(lua_State* L)
{
    printLine(L);
    return 0;
}

int luaReleasePrint(lua_State* L)
{
    const std::string line = printLine(L);
    log("[LUA-print] %s", line.c_str());
    return 0;
}

std::string pinnedPackagePath()
{
    std::string path = LUA_PATH_DEFAULT;
    const std::string current = "./?.lua;";
    if (path.compare(0, current.size(), current) == 0)
        path.erase(0, current.size());
    return path;
}

/// No C modules from disk: only the preload searcher and Lua's own file searcher stay, and the
/// search path is Lua's built-in default whatever the environment says, without its "./?.lua":
/// the engine's loader searches the search paths, and the working folder is not one of them.
void restrictPackageLibrary(lua_State* L)
{
    mica::rawGetGlobal(L, "package");
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_pushstring(L, pinnedPackagePath().c_str());
    lua_setfield(L, -2, "path");
    lua_pushstring(L, "");
    lua_setfield(L, -2, "cpath");
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1)) {
        for (int i = static_cast<int>(lua_objlen(L, -1)); i > 2; --i) {
            lua_pushnil(L);
            lua_rawseti(L, -2, i);
        }
    }
    lua_pop(L, 2);
}

int toResult(lua_State* L, int index)
{
    // lua_tonumber gives 0 for anything but numbers and numeric texts: one call for the usual case.
    const double value = lua_tonumber(L, index);
    if (value == 0)
        return lua_type(L, index) == LUA_TBOOLEAN && lua_toboolean(L, index) ? 1 : 0;
    return saturatedInt(value);
}

/// Without the scripts' own handler nobody would hear of the error on top of the stack.
void logError(lua_State* L)
{
    // lua_tostring would turn a number into a new string, an allocation the collector may run in.
    if (lua_type(L, -1) == LUA_TSTRING)
        log("[LUA ERROR] %s", lua_tostring(L, -1));
    else if (lua_type(L, -1) == LUA_TNUMBER)
        log("[LUA ERROR] %.14g", lua_tonumber(L, -1));
    else
        log("[LUA ERROR] (error object is not a string)");
}

/// Pops count values, never more than the stack holds.
void popAtMost(lua_State* L, int count)
{
    const int top = lua_gettop(L);
    lua_settop(L, count >= top ? 0 : top - count);
}

/// What the message handler leaves as the error value once the scripts' handler has seen it.
char g_errorReported;

/// The error value `os.exit` unwinds the script with: no error, so no handler hears of it and
/// nothing counts it.
char g_exitUnwind;

bool isExitUnwind(lua_State* L, int index) { return lua_touserdata(L, index) == &g_exitUnwind; }

/// Raises the exit's unwinding where the script runs again after waiting for the engine: a
/// binding's return, the next instruction. Once per arming, so the error it raises does not raise
/// it again in the message handler.
void exitHook(lua_State* L, lua_Debug*)
{
    lua_sethook(L, nullptr, 0, 0);
    lua_pushlightuserdata(L, &g_exitUnwind);
    lua_error(L);
}

void armExitHook(lua_State* L) { lua_sethook(L, exitHook, LUA_MASKRET | LUA_MASKCOUNT, 1); }

void disarmExitHook(lua_State* L)
{
    if (lua_gethook(L) == exitHook)
        lua_sethook(L, nullptr, 0, 0);
}

/// The text of the error value at index, without converting it (a conversion allocates).
std::string errorText(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return std::string(text, length);
    }
    if (lua_type(L, index) == LUA_TNUMBER) {
        char number[32];
        std::snprintf(number, sizeof number, "%.14g", lua_tonumber(L, index));
        return number;
    }
    return "(error object is not a string)";
}

/// The calls under the running message handler, innermost first, as the log shows them.
std::string tracebackText(lua_State* L)
{
    constexpr int kShownLevels = 24;
    std::string text = "stack traceback:";
    lua_Debug ar;
    int level = 1;
    for (; level <= kShownLevels && lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "Sln", &ar))
            break;
        char line[256];
        if (ar.currentline > 0)
            std::snprintf(line, sizeof line, "\n\t%s:%d: in ", ar.short_src, ar.currentline);
        else
            std::snprintf(line, sizeof line, "\n\t%s: in ", ar.short_src);
        text += line;
        if (ar.name)
            text += std::string("function '") + ar.name + "'";
        else if (*ar.what == 'm')
            text += "main chunk";
        else
            text += "function <" + std::string(ar.short_src) + ":" + std::to_string(ar.linedefined) + ">";
    }
    if (lua_getstack(L, level, &ar))
        text += "\n\t...";
    return text;
}

/// The scripts' handler (on top, above the error value at 1) hears of the error, protected: a
/// handler that raises, recurses past the stack or yields fails alone, and the error it was
/// told of is logged with its traceback instead, for nobody else would hear of it. True when the
/// handler ran; its one result is then on top. An os.exit in the handler unwinds the call.
bool runScriptHandler(lua_State* L)
{
    lua_pushvalue(L, 1);
    const int status = lua_pcall(L, 1, 1, 0);
    if (status == 0)
        return true;
    if (isExitUnwind(L, -1))
        return false;
    const std::string failure = errorText(L, -1);
    lua_pop(L, 1);
    log("[LUA ERROR] %s\n%s\n(__G__TRACKBACK__ failed: %s)", errorText(L, 1).c_str(), tracebackText(L).c_str(),
        failure.c_str());
    return false;
}

/// Reads the scripts' handler (the name is on top, replaced by the value) without metamethods: a
/// game with strict globals raises from __index for a name it never defined.
void pushScriptHandler(lua_State* L) { lua_rawget(L, LUA_GLOBALSINDEX); }

/// Message handler of xpcall: the scripts' handler (the upvalue) hears of every error but the
/// exit's unwinding.
int callHandlerUnlessExit(lua_State* L)
{
    if (isExitUnwind(L, 1))
        return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

/// Message handler of protected calls run by executeString and the like: the scripts' handler as
/// the call started (the upvalue) hears of every error but the exit's unwinding; its result is the
/// error value.
int callStartingTraceback(lua_State* L)
{
    if (isExitUnwind(L, 1))
        return 1;
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    if (runScriptHandler(L))
        return 1;
    if (lua_gettop(L) > 1 && isExitUnwind(L, -1))
        return 1;
    lua_pushlightuserdata(L, &g_errorReported);
    return 1;
}

/// The message handler of handler calls (script callbacks, the hot path). The scripts'
/// "__G__TRACKBACK__" (its name is the upvalue) is read only when an error happens, so calls pay no
/// global lookup; the one defined when the error happens hears of it. Without one the message
/// stays, for the caller to log.
int callScriptTraceback(lua_State* L)
{
    if (isExitUnwind(L, 1))
        return 1;
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    pushScriptHandler(L);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return 1;
    }
    if (!runScriptHandler(L) && lua_gettop(L) > 1 && isExitUnwind(L, -1))
        return 1;
    lua_pushlightuserdata(L, &g_errorReported);
    return 1;
}

/// xpcall(f, handler) as Lua's, but the exit's unwinding reaches no handler and goes on past it.
int luaXpcall(lua_State* L)
{
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_pushcclosure(L, callHandlerUnlessExit, 1);
    lua_insert(L, 1);
    const int status = lua_pcall(L, 0, LUA_MULTRET, 1);
    if (status != 0 && isExitUnwind(L, -1))
        return lua_error(L);
    lua_pushboolean(L, status == 0);
    lua_replace(L, 1);
    return lua_gettop(L);
}

/// pcall as Lua's, but the exit's unwinding goes on past it: the script stops where it asked.
int luaPcall(lua_State* L)
{
    luaL_checkany(L, 1);
    const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    if (status != 0 && isExitUnwind(L, -1))
        return lua_error(L);
    lua_pushboolean(L, status == 0);
    lua_insert(L, 1);
    return lua_gettop(L);
}

/// After a failed call: the error value on top, logged unless the scripts' handler saw it (or
/// logged it when it failed itself).
void reportUnhandled(lua_State* L)
{
    if (lua_touserdata(L, -1) != &g_errorReported && !isExitUnwind(L, -1))
        logError(L);
}

/// Last resort for an error raised outside every protected call (Lua would end the process with
/// 1, the code asked for lost): the game ends through the host's ordered shutdown instead.
int onPanic(lua_State* L)
{
    if (!isExitUnwind(L, -1)) {
        const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
        log("[LUA PANIC] error outside a protected call: %s", message ? message : "(not a string)");
    }
    endProcessInOrder();
}

} // namespace

/// One call into the scripts, run inside enteredCall.
struct LuaStack::Entry {
    LuaStack* stack{nullptr};
    int (*run)(LuaStack& stack, Entry& entry){nullptr};
    int handler{0};
    int numResults{0};
    BuildArguments build{nullptr};
    void* arguments{nullptr};
    const std::function<void(lua_State*, int)>* reader{nullptr};
    /// Values pushed before the entry, outside its protection.
    int pushedBefore{0};
    /// The handler named a function.
    bool found{false};
    int result{0};
};

/// The script library's functions that reach into the stack: os.exit and the coroutine calls,
/// which keep the order of the coroutines being resumed.
struct LuaStackLibrary {
    /// os.exit([code]): the host ends the game through its ordered shutdown with the code (the
    /// process must not end under the caller's feet, with the engine still running). The script is
    /// unwound at once, as if the process had ended there: through its pcalls and coroutines, and
    /// through the engine when the call came from a callback the script was waiting on.
    static int exit(lua_State* L)
    {
        // A code that is no number an int holds (NaN, huge) must not reach an int cast: NaN fails,
        // the rest saturates.
        const lua_Number code = luaL_optnumber(L, 1, EXIT_SUCCESS);
        requestExit(std::isnan(code) ? EXIT_FAILURE : saturatedInt(code));
        LuaStack* stack = LuaStack::fromState(L);
        if (stack && stack->m_callFromLua > 0)
            stack->m_exitUnwinding = true;
        lua_pushlightuserdata(L, &g_exitUnwind);
        return lua_error(L);
    }

    /// coroutine.resume as Lua's (the upvalue), keeping the coroutine on the stack's list while it
    /// runs; a coroutine the exit unwound passes the unwinding on to its resumer.
    static int resume(lua_State* L)
    {
        lua_State* co = lua_tothread(L, 1);
        LuaStack* stack = co ? LuaStack::fromState(L) : nullptr;
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        if (stack)
            stack->m_resumed.push_back(co);
        const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
        if (stack) {
            stack->m_resumed.pop_back();
            disarmExitHook(co);
        }
        // Lua's resume refused its arguments.
        if (status != 0)
            return lua_error(L);
        if (!lua_toboolean(L, 1) && lua_gettop(L) >= 2 && isExitUnwind(L, 2)) {
            lua_settop(L, 2);
            return lua_error(L);
        }
        return lua_gettop(L);
    }

    /// The function coroutine.wrap returns: upvalues the coroutine and the resume above.
    static int wrapped(lua_State* L)
    {
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_insert(L, 1);
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 2);
        lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
        if (!lua_toboolean(L, 1)) {
            lua_settop(L, 2);
            // As Lua's wrap: a message gets the caller's position.
            if (lua_isstring(L, -1)) {
                luaL_where(L, 1);
                lua_insert(L, -2);
                lua_concat(L, 2);
            }
            return lua_error(L);
        }
        lua_remove(L, 1);
        return lua_gettop(L);
    }

    /// coroutine.wrap(f) through the resume above: upvalues coroutine.create and that resume.
    static int wrap(lua_State* L)
    {
        lua_settop(L, 1);
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        lua_call(L, 1, 1);
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_pushcclosure(L, wrapped, 2);
        return 1;
    }

    /// Runs the command with the shell, its standard input or output (target) on childEnd when
    /// given; 0 or the error number. The process may outlive the game: it gets the standard three
    /// descriptors and nothing else, closed in it rather than marked beforehand, so that what
    /// another thread opens meanwhile (a transfer's socket) does not reach it either.
    static int spawnShell(const char* command, int childEnd, int target, pid_t* pid)
    {
        posix_spawn_file_actions_t actions;
        int error = posix_spawn_file_actions_init(&actions);
        if (error != 0)
            return error;
        if (childEnd >= 0)
            error = posix_spawn_file_actions_adddup2(&actions, childEnd, target);
        if (error == 0)
            error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        char shell[] = "sh";
        char option[] = "-c";
        char endOfOptions[] = "--";
        char* argv[] = {shell, option, endOfOptions, const_cast<char*>(command), nullptr};
        // The host ignores SIGPIPE for itself; the command's own pipelines (`yes | head`) need
        // the default back.
        posix_spawnattr_t attributes;
        bool haveAttributes = false;
        if (error == 0) {
            error = posix_spawnattr_init(&attributes);
            haveAttributes = error == 0;
        }
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        if (error == 0)
            error = posix_spawnattr_setsigdefault(&attributes, &defaults);
        if (error == 0)
            error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        if (error == 0)
            error = posix_spawn(pid, kShellPath, &actions, &attributes, argv, environ);
        if (haveAttributes)
            posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }

    /// Processes of popen files collected while they still ran: reaped once they end, never
    /// waited for.
    static std::mutex& unreapedLock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<pid_t>& unreaped()
    {
        static std::vector<pid_t> pids;
        return pids;
    }

    static void reapEnded()
    {
        std::lock_guard<std::mutex> hold(unreapedLock());
        std::vector<pid_t>& pids = unreaped();
        pids.erase(std::remove_if(pids.begin(), pids.end(),
                                  [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; }),
                   pids.end());
    }

    /// Whether the io library's collector (not a script's close) is closing the file at 1: it
    /// calls the "__close" straight from its "__gc".
    static bool collecting(lua_State* L)
    {
        lua_Debug frame;
        if (!lua_getstack(L, 0, &frame) || !lua_getinfo(L, "f", &frame))
            return false;
        luaL_getmetatable(L, LUA_FILEHANDLE);
        lua_getfield(L, -1, "__gc");
        const bool answer = lua_tocfunction(L, -1) != nullptr && lua_rawequal(L, -1, -3);
        lua_pop(L, 3);
        return answer;
    }

    /// The wait status of the process, -1 when it cannot be had.
    static int waitFor(pid_t pid)
    {
        int status = 0;
        pid_t done = -1;
        do
            done = waitpid(pid, &status, 0);
        while (done < 0 && errno == EINTR);
        return done == pid ? status : -1;
    }

    /// Lua's failure triple: nil, "what: reason", the error number.
    static int failure(lua_State* L, const char* what, int error)
    {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: %s", what, std::strerror(error));
        lua_pushinteger(L, error);
        return 3;
    }

    /// os.execute as Lua's: the shell's wait status (that of a shell that exited with 127 when
    /// none could start); without a command, whether there is a shell.
    static int execute(lua_State* L)
    {
        const char* command = luaL_optstring(L, 1, nullptr);
        if (!command) {
            lua_pushinteger(L, access(kShellPath, X_OK) == 0 ? 1 : 0);
            return 1;
        }
        reapEnded();
        pid_t pid = 0;
        int status = 127 << 8;
        if (spawnShell(command, -1, -1, &pid) == 0)
            status = waitFor(pid);
        lua_pushinteger(L, status);
        return 1;
    }

    /// The "__close" of a file io.popen made (Lua's io library calls it for close and collection):
    /// closes the pipe and waits for the process, as pclose.
    static int closeProcess(lua_State* L)
    {
        auto** slot = static_cast<FILE**>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
        lua_getfenv(L, 1);
        lua_getfield(L, -1, "pid");
        const auto pid = static_cast<pid_t>(lua_tointeger(L, -1));
        lua_pop(L, 2);
        const int closed = *slot ? std::fclose(*slot) : 0;
        const int closeError = errno;
        *slot = nullptr;
        reapEnded();
        // A file the script let go of is collected at any frame, and at the game's end: a command
        // still running then ("tail -f") must hold neither.
        if (collecting(L)) {
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                std::lock_guard<std::mutex> hold(unreapedLock());
                unreaped().push_back(pid);
            }
            return 0;
        }
        int status = pid > 0 ? waitFor(pid) : -1;
        if (status == 0 && closed != 0) {
            status = -1;
            errno = closeError;
        }
        if (status == -1)
            return failure(L, "close", errno);
        lua_pushboolean(L, 1);
        return 1;
    }

    /// io.popen as Lua's: a file of Lua's io library reading the command's output ("r") or
    /// writing its input ("w").
    static int popen(lua_State* L)
    {
        const char* command = luaL_checkstring(L, 1);
        const char* mode = luaL_optstring(L, 2, "r");
        // As the C library's popen: one of r and w, and e (the pipe is always close-on-exec here).
        bool reading = false;
        bool writing = false;
        bool valid = true;
        for (const char* c = mode; *c; ++c) {
            if (*c == 'r')
                reading = true;
            else if (*c == 'w')
                writing = true;
            else if (*c != 'e')
                valid = false;
        }
        if (!valid || reading == writing)
            return failure(L, command, EINVAL);
        reapEnded();
        auto** slot = static_cast<FILE**>(lua_newuserdata(L, sizeof(FILE*)));
        *slot = nullptr;
        luaL_getmetatable(L, LUA_FILEHANDLE);
        lua_setmetatable(L, -2);
        int ends[2] = {-1, -1};
        if (pipe2(ends, O_CLOEXEC) != 0)
            return failure(L, command, errno);
        const int ours = reading ? ends[0] : ends[1];
        const int theirs = reading ? ends[1] : ends[0];
        std::fflush(nullptr);
        pid_t pid = 0;
        const int error = spawnShell(command, theirs, reading ? STDOUT_FILENO : STDIN_FILENO, &pid);
        close(theirs);
        if (error != 0) {
            close(ours);
            return failure(L, command, error);
        }
        FILE* file = fdopen(ours, reading ? "r" : "w");
        if (!file) {
            const int openError = errno;
            close(ours);
            waitFor(pid);
            return failure(L, command, openError);
        }
        // The io library closes a file through the "__close" of its environment.
        lua_createtable(L, 0, 2);
        lua_pushcfunction(L, closeProcess);
        lua_setfield(L, -2, "__close");
        lua_pushinteger(L, pid);
        lua_setfield(L, -2, "pid");
        lua_setfenv(L, -2);
        *slot = file;
        return 1;
    }

    /// Sets the field `name` of the table on top to f when the library has that function.
    static void replaceFunction(lua_State* L, const char* name, lua_CFunction f)
    {
        lua_getfield(L, -1, name);
        const bool present = lua_isfunction(L, -1);
        lua_pop(L, 1);
        if (!present)
            return;
        lua_pushcfunction(L, f);
        lua_setfield(L, -2, name);
    }

    /// Replaces os.exit, os.execute, io.popen, pcall, xpcall, coroutine.resume and coroutine.wrap.
    static void install(lua_State* L)
    {
        mica::rawGetGlobal(L, "os");
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, exit);
            lua_setfield(L, -2, "exit");
            replaceFunction(L, "execute", execute);
        }
        lua_pop(L, 1);
        mica::rawGetGlobal(L, "io");
        if (lua_istable(L, -1))
            replaceFunction(L, "popen", popen);
        lua_pop(L, 1);
        lua_register(L, "pcall", luaPcall);
        lua_register(L, "xpcall", luaXpcall);
        mica::rawGetGlobal(L, "coroutine");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "resume");
            lua_pushcclosure(L, resume, 1);
            lua_pushvalue(L, -1);
            lua_setfield(L, -3, "resume");
            lua_getfield(L, -2, "create");
            lua_insert(L, -2);
            lua_pushcclosure(L, wrap, 2);
            lua_setfield(L, -2, "wrap");
        }
        lua_pop(L, 1);
    }
};

LuaStack* LuaStack::create()
{
    auto* stack = new (std::nothrow) LuaStack();
    if (stack && stack->init()) {
        stack->autorelease();
        return stack;
    }
    delete stack;
    return nullptr;
}

LuaStack::~LuaStack()
{
    // The finalizers that run from here on find the engine shut down: bound functions refuse them.
    const bool wasClosing = luab::scriptsClosing();
    luab::setScriptsClosing(true);
    // References the scripts took with "retain" end with the scripts; given back while this state
    // still hears of the objects they free.
    if (m_state)
        lbindfix_release_script_retains(m_state);
    ScriptEngineManager::removeObserver(this);
    cleanupXXTEAKeyAndSign();
    if (m_state) {
        LuaBridge::forgetState(m_state);
        lua_close(m_state);
    }
    luab::setScriptsClosing(wasClosing);
}

void LuaStack::scriptObjectDestroyed(Ref* object)
{
    if (m_state && object)
        lbindfix_remove_mcobject_by_refid(m_state, object->getLuaId());
}

void LuaStack::scriptAddressDestroyed(const void* address)
{
    if (m_state)
        lbindfix_remove_object(m_state, address);
}

LuaStack* LuaStack::fromState(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kStackKey);
    auto* stack = static_cast<LuaStack*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return stack;
}

bool LuaStack::init()
{
    m_state = luaL_newstate();
    if (!m_state) {
        log("LuaStack: cannot open a Lua state");
        return false;
    }
    lua_atpanic(m_state, onPanic);
    luaL_openlibs(m_state);
    restrictPackageLibrary(m_state);
    lua_pushlightuserdata(m_state, this);
    lua_setfield(m_state, LUA_REGISTRYINDEX, kStackKey);

    lbind_open(m_state);
    lbindfix_open(m_state);
    ScriptEngineManager::addObserver(this);
    lua_pushstring(m_state, kTraceback);
    m_tracebackName = luaL_ref(m_state, LUA_REGISTRYINDEX);
    lua_pushstring(m_state, kTraceback);
    lua_pushcclosure(m_state, callScriptTraceback, 1);
    m_messageHandler = luaL_ref(m_state, LUA_REGISTRYINDEX);
    lua_pushcfunction(m_state, enteredCall);
    m_entryFunction = luaL_ref(m_state, LUA_REGISTRYINDEX);
    // The two tables every callback and object push reads, one integer key away.
    lua_getfield(m_state, LUA_REGISTRYINDEX, "lbind_value_root");
    m_valueRootRef = luaL_ref(m_state, LUA_REGISTRYINDEX);
    m_functionCache = lbindfix_function_cache(m_state);

    lua_register(m_state, "print", luaPrint);
    lua_register(m_state, "release_print", luaReleasePrint);
    LuaStackLibrary::install(m_state);

    g_luaType.clear();
    for (const LuaRegistration* reg = kLuaStackRegistrations; *reg; ++reg) {
        (*reg)(m_state);
        lua_settop(m_state, 0);
    }

    addLuaLoader(mica_lua_loader);
    return true;
}

void LuaStack::addSearchPath(const char* path)
{
    if (!path)
        return;
    mica::rawGetGlobal(m_state, "package");
    lua_getfield(m_state, -1, "path");
    const char* current = lua_tostring(m_state, -1);
    lua_pushfstring(m_state, "%s;%s/?.lua", current ? current : "", path);
    lua_setfield(m_state, -3, "path");
    lua_pop(m_state, 2);
}

void LuaStack::addLuaLoader(lua_CFunction func)
{
    if (!func)
        return;
    mica::rawGetGlobal(m_state, "package");
    lua_getfield(m_state, -1, "loaders");
    if (lua_istable(m_state, -1)) {
        for (int i = static_cast<int>(lua_objlen(m_state, -1)); i >= 2; --i) {
            lua_rawgeti(m_state, -1, i);
            lua_rawseti(m_state, -2, i + 1);
        }
        lua_pushcfunction(m_state, func);
        lua_rawseti(m_state, -2, 2);
    }
    lua_pop(m_state, 2);
}

int LuaStack::reload(const char* moduleFileName)
{
    if (!moduleFileName || !*moduleFileName)
        return 1;
    return callFunction([moduleFileName](LuaStack& stack) {
        lua_State* L = stack.m_state;
        mica::rawGetGlobal(L, "package");
        lua_getfield(L, -1, "loaded");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, moduleFileName);
            const bool loaded = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (loaded) {
                lua_pushnil(L);
                lua_setfield(L, -2, moduleFileName);
            }
        }
        lua_pop(L, 2);
        // The name goes to require as a value, never into the text of a statement.
        mica::rawGetGlobal(L, "require");
        lua_pushstring(L, moduleFileName);
    });
}

void LuaStack::removeScriptObjectByObject(Ref* object)
{
    if (object)
        lbindfix_remove_mcobject_by_refid(m_state, object->getLuaId());
}

void LuaStack::removeScriptObjectByAddress(const void* address)
{
    if (address)
        lbindfix_remove_object(m_state, address);
}

void LuaStack::removeScriptHandler(int handler) { lbindfix_remove_function_by_refid(m_state, handler); }

int LuaStack::reallocateScriptHandler(int handler)
{
    Entry entry;
    entry.handler = handler;
    entry.result = -1;
    entry.run = [](LuaStack& stack, Entry& e) {
        if (stack.pushFunctionByHandler(e.handler))
            e.result = lbindfix_ref_function(stack.m_state, lua_gettop(stack.m_state), 0);
        return 0;
    };
    const int top = lua_gettop(m_state);
    enter(entry, 0);
    lua_settop(m_state, top);
    return entry.result;
}

int LuaStack::executeString(const char* codes)
{
    if (!codes)
        return 0;
    // A chunk that does not compile leaves its message, not a function: nothing is called.
    return callFunction([codes](LuaStack& stack) { luaL_loadstring(stack.m_state, codes); });
}

int LuaStack::executeScriptFile(const char* filename)
{
    if (!filename)
        return 0;
    return callFunction([filename](LuaStack& stack) {
        mica::rawGetGlobal(stack.m_state, "require");
        lua_pushstring(stack.m_state, filename);
    });
}

int LuaStack::executeGlobalFunction(const char* functionName)
{
    if (!functionName)
        return 0;
    return callFunction([functionName](LuaStack& stack) {
        mica::rawGetGlobal(stack.m_state, functionName);
        if (!lua_isfunction(stack.m_state, -1))
            lua_pop(stack.m_state, 1);
    });
}

void LuaStack::clean() { lua_settop(m_state, 0); }

void LuaStack::pushInt(int value) { lua_pushinteger(m_state, value); }

void LuaStack::pushFloat(float value) { lua_pushnumber(m_state, value); }

void LuaStack::pushLong(long value) { lua_pushnumber(m_state, static_cast<lua_Number>(value)); }

void LuaStack::pushBoolean(bool value) { lua_pushboolean(m_state, value); }

void LuaStack::pushString(const char* text) { lua_pushstring(m_state, text); }

void LuaStack::pushString(const char* text, int length)
{
    lua_pushlstring(m_state, text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void LuaStack::pushNil() { lua_pushnil(m_state); }

void LuaStack::pushObject(Ref* object, const char* typeName)
{
    if (!object) {
        lua_pushnil(m_state);
        return;
    }
    int luaId = object->getLuaId();
    // An object pushed before: its box, when it has the wanted class already.
    if (luaId != 0) {
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_valueRootRef);
        if (lbind_pushrootedboxfrom(m_state, -1, object, typeName)) {
            lua_replace(m_state, -2);
            return;
        }
        lua_pop(m_state, 1);
    }
    const int top = lua_gettop(m_state);
    lbindfix_pushusertype_mcobject(m_state, static_cast<int>(object->getObjectId()), &luaId, object, typeName);
    object->setLuaId(luaId);
    // A type no binding registered pushes nothing: nil keeps the caller's argument count.
    if (lua_gettop(m_state) == top)
        lua_pushnil(m_state);
}

void LuaStack::pushLuaValue(const LuaValue& value)
{
    switch (value.getType()) {
    case LuaValueType::Int: pushInt(value.intValue()); break;
    case LuaValueType::Float: pushFloat(value.floatValue()); break;
    case LuaValueType::Boolean: pushBoolean(value.booleanValue()); break;
    case LuaValueType::String: pushString(value.stringValue().c_str(), static_cast<int>(value.stringValue().size())); break;
    case LuaValueType::Dict: pushLuaValueDict(value.dictValue()); break;
    case LuaValueType::Array: pushLuaValueArray(value.arrayValue()); break;
    case LuaValueType::Object: pushObject(value.ccobjectValue(), value.getObjectTypename().c_str()); break;
    }
}

void LuaStack::pushLuaValueDict(const LuaValueDict& dict)
{
    lua_newtable(m_state);
    for (const auto& entry : dict) {
        // Each nesting level holds a table, a key and a value on the stack.
        if (!lua_checkstack(m_state, 4)) {
            log("LuaStack: value nested too deeply, table cut");
            break;
        }
        lua_pushlstring(m_state, entry.first.data(), entry.first.size());
        pushLuaValue(entry.second);
        lua_rawset(m_state, -3);
    }
}

void LuaStack::pushLuaValueArray(const LuaValueArray& array)
{
    lua_newtable(m_state);
    int index = 1;
    for (const auto& item : array) {
        if (!lua_checkstack(m_state, 4)) {
            log("LuaStack: value nested too deeply, table cut");
            break;
        }
        pushLuaValue(item);
        lua_rawseti(m_state, -2, index++);
    }
}

bool LuaStack::pushFunctionByHandler(int handler)
{
    return lbindfix_push_function(m_state, m_functionCache, handler);
}

int LuaStack::callProtected(int numArgs, int numResults)
{
    if (numArgs < 0 || lua_gettop(m_state) < numArgs + 1 || !lua_isfunction(m_state, -(numArgs + 1))
        || refusesCalls()) {
        popAtMost(m_state, numArgs + 1);
        return -1;
    }
    // The scripts' handler as it is when the call starts: a script that installs its own while it
    // runs (the entry script does) does not take over the call already under way.
    int traceback = 0;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_tracebackName);
    pushScriptHandler(m_state);
    if (lua_isfunction(m_state, -1)) {
        lua_pushcclosure(m_state, callStartingTraceback, 1);
        lua_insert(m_state, -(numArgs + 2));
        traceback = lua_gettop(m_state) - numArgs - 1;
    } else {
        lua_pop(m_state, 1);
    }
    ++m_callFromLua;
    const int error = lua_pcall(m_state, numArgs, numResults, traceback);
    --m_callFromLua;
    const bool exiting = error && isExitUnwind(m_state, -1);
    // Without the scripts' own handler nobody would hear of the error.
    if (error && !traceback && !exiting)
        logError(m_state);
    if (error) {
        if (!exiting)
            ++m_errorCount;
        lua_pop(m_state, traceback ? 2 : 1);
        if (exiting)
            exitUnwound();
        return -1;
    }
    return traceback;
}

void LuaStack::exitUnwound()
{
    if (m_callFromLua > 0) {
        // The script that waits on the engine for this call (in a binding, maybe in a coroutine)
        // unwinds as soon as it runs again; calls into it meanwhile are refused.
        m_exitUnwinding = true;
        armExitHook(m_state);
        for (lua_State* co : m_resumed)
            armExitHook(co);
        return;
    }
    m_exitUnwinding = false;
    disarmExitHook(m_state);
}

int LuaStack::enter(Entry& entry, int numValues)
{
    // Nothing here allocates (registry reads, a light userdata): the collector, and the finalizers
    // it runs, can only start inside the protected call.
    lua_State* const L = m_state;
    entry.stack = this;
    entry.pushedBefore = numValues;
    // The test hook's collection, for values pushed before: where they were pushed.
    if (numValues > 0)
        collectIfAsked(entry.handler);
    const int base = lua_gettop(L) - numValues;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_messageHandler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_entryFunction);
    lua_pushlightuserdata(L, &entry);
    if (numValues > 0) {
        for (int i = 0; i < 3; ++i)
            lua_insert(L, base + 1);
    }
    // An error unwinds past the calls counted inside.
    const int depth = m_callFromLua;
    const int status = lua_pcall(L, numValues + 1, entry.numResults, base + 1);
    m_callFromLua = depth;
    if (status == 0) {
        lua_remove(L, base + 1);
        return 0;
    }
    return callFailed(base, status);
}

int LuaStack::callFailed(int base, int status)
{
    lua_State* const L = m_state;
    if (isExitUnwind(L, -1)) {
        exitUnwound();
    } else {
        ++m_errorCount;
        reportUnhandled(L);
    }
    lua_settop(L, base);
    return status;
}

int LuaStack::enterHandler(int handler, int numArgs, int numResults, bool& found)
{
    lua_State* const L = m_state;
    const int base = lua_gettop(L) - numArgs;
    found = false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_messageHandler);
    if (!lbindfix_push_function(L, m_functionCache, handler)) {
        lua_settop(L, base);
        for (int i = 0; i < numResults; ++i)
            lua_pushnil(L);
        return 0;
    }
    found = true;
    if (numArgs > 0) {
        lua_insert(L, base + 1);
        lua_insert(L, base + 1);
    }
    // An error unwinds past the calls counted inside.
    const int depth = m_callFromLua;
    ++m_callFromLua;
    const int status = lua_pcall(L, numArgs, numResults, base + 1);
    m_callFromLua = depth;
    // The results stay above the message handler: every caller trims the stack after reading them.
    if (status == 0)
        return 0;
    return callFailed(base, status);
}

int LuaStack::callHandlerWithNumbers(int handler, std::initializer_list<lua_Number> numbers)
{
    if (!entersDirectly()) {
        return callHandler(handler, [numbers](LuaStack& stack) {
            for (const lua_Number number : numbers)
                lua_pushnumber(stack.m_state, number);
        });
    }
    const int top = lua_gettop(m_state);
    const int count = static_cast<int>(numbers.size());
    if (refusesCalls() || !lua_checkstack(m_state, count + 3))
        return 0;
    for (const lua_Number number : numbers)
        lua_pushnumber(m_state, number);
    bool found = false;
    const int status = enterHandler(handler, count, 1, found);
    const int result = status == 0 && found ? toResult(m_state, -1) : 0;
    lua_settop(m_state, top);
    return result;
}

int LuaStack::enteredCall(lua_State* L)
{
    auto* entry = static_cast<Entry*>(lua_touserdata(L, 1));
    lua_remove(L, 1);
    LuaStack& stack = *entry->stack;
    if (entry->pushedBefore == 0)
        stack.collectIfAsked(entry->handler);
    return entry->run(stack, *entry);
}

void LuaStack::collectIfAsked(int handler)
{
    if (!m_collectAtEntry)
        return;
    // A copy: the hook may replace itself.
    const std::function<bool(int)> collectAt = m_collectAtEntry;
    if (collectAt(handler))
        lua_gc(m_state, LUA_GCCOLLECT, 0);
}

int LuaStack::runHandler(LuaStack& stack, Entry& entry)
{
    lua_State* const L = stack.m_state;
    if (!lbindfix_push_function(L, stack.m_functionCache, entry.handler)) {
        lua_settop(L, 0);
        return 0;
    }
    entry.found = true;
    // Below the values pushed before the entry, then the ones built here.
    lua_insert(L, 1);
    if (entry.build)
        entry.build(entry.arguments, stack);
    ++stack.m_callFromLua;
    lua_call(L, lua_gettop(L) - 1, entry.numResults);
    --stack.m_callFromLua;
    if (entry.numResults > 0 && entry.reader && *entry.reader)
        (*entry.reader)(L, entry.numResults);
    return entry.numResults;
}

int LuaStack::runPrepared(LuaStack& stack, Entry& entry)
{
    lua_State* const L = stack.m_state;
    if (entry.build)
        entry.build(entry.arguments, stack);
    if (lua_gettop(L) == 0)
        return 0;
    const int traceback = stack.callProtected(lua_gettop(L) - 1, 1);
    if (traceback >= 0)
        entry.result = toResult(L, -1);
    return 0;
}

int LuaStack::callHandlerWith(int handler, BuildArguments build, void* arguments, int numResults,
                              const std::function<void(lua_State*, int)>* reader)
{
    const int top = lua_gettop(m_state);
    if (refusesCalls())
        return 0;
    Entry entry;
    entry.run = runHandler;
    entry.handler = handler;
    entry.build = build;
    entry.arguments = arguments;
    entry.reader = reader;
    entry.numResults = reader ? std::max(numResults, 0) : 1;
    if (enter(entry, 0) != 0)
        return 0;
    if (reader)
        return 1;
    const int result = entry.found ? toResult(m_state, -1) : 0;
    lua_settop(m_state, top);
    return result;
}

int LuaStack::callFunctionWith(int numValues, BuildArguments build, void* arguments)
{
    if (numValues == 0 && refusesCalls())
        return 0;
    Entry entry;
    entry.run = runPrepared;
    entry.build = build;
    entry.arguments = arguments;
    enter(entry, numValues);
    return entry.result;
}

int LuaStack::executeFunction(int numArgs)
{
    if (numArgs < 0 || lua_gettop(m_state) < numArgs + 1 || refusesCalls()) {
        popAtMost(m_state, numArgs + 1);
        return 0;
    }
    return callFunctionWith(numArgs + 1, nullptr, nullptr);
}

int LuaStack::executeFunctionByHandler(int handler, int numArgs)
{
    lua_State* const L = m_state;
    int result = 0;
    if (!refusesCalls() && numArgs >= 0 && lua_gettop(L) >= numArgs) {
        // The arguments are on the stack already: nothing more to build inside the protection.
        bool found = false;
        if (entersDirectly()) {
            if (enterHandler(handler, numArgs, 1, found) == 0 && found)
                result = toResult(L, -1);
        } else {
            Entry entry;
            entry.run = runHandler;
            entry.handler = handler;
            entry.numResults = 1;
            if (enter(entry, numArgs) == 0 && entry.found)
                result = toResult(L, -1);
        }
    }
    lua_settop(L, 0);
    return result;
}

int LuaStack::executeFunction(int handler, int numArgs, int numResults,
                              const std::function<void(lua_State*, int)>& reader)
{
    if (numArgs < 0 || lua_gettop(m_state) < numArgs)
        return 0;
    if (refusesCalls()) {
        lua_pop(m_state, numArgs);
        return 0;
    }
    Entry entry;
    entry.run = runHandler;
    entry.handler = handler;
    entry.reader = &reader;
    entry.numResults = std::max(numResults, 0);
    return enter(entry, numArgs) == 0 ? 1 : 0;
}

int LuaStack::executeFunctionReturnArray(int handler, int numArgs, int numResults, __Array& array)
{
    numArgs = std::clamp(numArgs, 0, lua_gettop(m_state));
    const int top = lua_gettop(m_state) - numArgs;
    if (refusesCalls()) {
        lua_settop(m_state, top);
        return 0;
    }
    bool found = false;
    if (entersDirectly()) {
        if (enterHandler(handler, numArgs, std::max(numResults, 0), found) != 0) {
            lua_settop(m_state, top);
            return 0;
        }
    } else {
        Entry entry;
        entry.run = runHandler;
        entry.handler = handler;
        entry.numResults = std::max(numResults, 0);
        if (enter(entry, numArgs) != 0) {
            lua_settop(m_state, top);
            return 0;
        }
        found = entry.found;
    }
    if (!found || numResults <= 0) {
        lua_settop(m_state, top);
        return found ? 0 : 1;
    }
    for (int i = 0; i < numResults; ++i) {
        switch (lua_type(m_state, -1)) {
        case LUA_TBOOLEAN:
            array.addObject(__Bool::create(lua_toboolean(m_state, -1) != 0));
            break;
        case LUA_TNUMBER:
            array.addObject(__Double::create(lua_tonumber(m_state, -1)));
            break;
        case LUA_TSTRING: {
            std::size_t length = 0;
            const char* text = lua_tolstring(m_state, -1, &length);
            array.addObject(__String::create(std::string(text, length)));
            break;
        }
        default:
            // Only objects go into the array: nil, tables and functions are skipped.
            if (auto* object = static_cast<Ref*>(lbind_tousertype(m_state, -1, nullptr)))
                array.addObject(object);
            break;
        }
        lua_pop(m_state, 1);
    }
    lua_settop(m_state, top);
    return 1;
}

bool LuaStack::handleAssert(const char* message)
{
    if (m_callFromLua == 0)
        return false;
    luaL_error(m_state, "ASSERT FAILED ON LUA EXECUTE: %s", message ? message : "unknown");
    return true;
}

void LuaStack::setXXTEAKeyAndSign(const char* key, int keyLength, const char* sign, int signLength)
{
    cleanupXXTEAKeyAndSign();
    m_xxteaEnabled = false;
    if (!key || !sign || keyLength <= 0 || signLength <= 0)
        return;
    m_xxteaKey = static_cast<char*>(std::malloc(static_cast<std::size_t>(keyLength)));
    m_xxteaSign = static_cast<char*>(std::malloc(static_cast<std::size_t>(signLength)));
    if (!m_xxteaKey || !m_xxteaSign) {
        cleanupXXTEAKeyAndSign();
        return;
    }
    std::memcpy(m_xxteaKey, key, static_cast<std::size_t>(keyLength));
    std::memcpy(m_xxteaSign, sign, static_cast<std::size_t>(signLength));
    m_xxteaKeyLen = keyLength;
    m_xxteaSignLen = signLength;
    m_xxteaEnabled = true;
}

void LuaStack::cleanupXXTEAKeyAndSign()
{
    std::free(m_xxteaKey);
    std::free(m_xxteaSign);
    m_xxteaKey = nullptr;
    m_xxteaSign = nullptr;
    m_xxteaKeyLen = 0;
    m_xxteaSignLen = 0;
}

int LuaStack::luaLoadBuffer(lua_State* L, const char* chunk, int chunkSize, const char* chunkName)
{
    return loadChunk(L, chunk, chunkSize > 0 ? static_cast<std::size_t>(chunkSize) : 0, chunkName, true);
}

int LuaStack::loadChunk(lua_State* L, const char* chunk, std::size_t chunkSize, const char* chunkName,
                        bool allowBytecode)
{
    const char* name = chunkName ? chunkName : "?";
    const std::size_t signLength = static_cast<std::size_t>(m_xxteaSignLen);
    // After cleanupXXTEAKeyAndSign the flag may still be set, but there is no signature to match.
    const bool encrypted = m_xxteaEnabled && m_xxteaSign && chunk && chunkSize >= signLength &&
                           std::memcmp(chunk, m_xxteaSign, signLength) == 0;
    if (!encrypted) {
        if (!allowBytecode && chunk && chunkSize > 0 && chunk[0] == LUA_SIGNATURE[0]) {
            lua_pushfstring(L, "%s: compiled chunks load only from the resource folders", name);
            return LUA_ERRFILE;
        }
        return luaL_loadbuffer(L, chunk ? chunk : "", chunk ? chunkSize : 0, name);
    }
    std::size_t plainLength = 0;
    std::unique_ptr<unsigned char, decltype(&std::free)> plain(xxtea_decrypt(reinterpret_cast<const unsigned char*>(chunk) + signLength,
                                         chunkSize - signLength,
                                         reinterpret_cast<const unsigned char*>(m_xxteaKey),
                                         static_cast<std::size_t>(m_xxteaKeyLen), &plainLength),
        &std::free);
    if (!plain) {
        lua_pushfstring(L, "%s: cannot decrypt the script", name);
        return LUA_ERRFILE;
    }
    if (!allowBytecode && plainLength > 0 && plain.get()[0] == static_cast<unsigned char>(LUA_SIGNATURE[0])) {
        lua_pushfstring(L, "%s: compiled chunks load only from the resource folders", name);
        return LUA_ERRFILE;
    }
    return luaL_loadbuffer(L, reinterpret_cast<const char*>(plain.get()), plainLength, name);
}

} // namespace mica
