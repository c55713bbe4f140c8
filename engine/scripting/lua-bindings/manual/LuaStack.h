#pragma once

#include <functional>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "core/base/Ref.h"
#include "core/base/ScriptEngineManager.h"
#include "scripting/lua-bindings/manual/LuaValue.h"

struct lbindfix_FunctionCache;

namespace mica {

class __Array;

/**
 * @brief The one Lua state of the engine and the only door between native code and it.
 *
 * `init` opens the standard libraries without dynamic loading of C modules (no C searchers, no
 * `package.loadlib`, `package.path` pinned rather than read from the environment), installs the
 * object-identity registry, the replaced "print" and "release_print", the binding registrations
 * and the script loader. Script errors never reach native code: every call into scripts is
 * protected, with the global "__G__TRACKBACK__" as message handler when it is a function.
 * What a call pushes or builds before it (arguments, tables, the chunk it loads) is protected too:
 * any allocation may run the collector and with it a script's finalizer (`__gc`), whose error is
 * then reported as the call's and whose `os.exit` ends the game in order. Only what allocates
 * nothing (numbers, the handler's function, the message handler) is pushed outside, so that a
 * handler call with such arguments enters the function in one call set-up. An error that still
 * escapes every protected call ends the game through the host's ordered shutdown.
 *
 * Main thread only. Operations that empty the stack (`clean`, `executeFunctionByHandler`) empty
 * the current native function's frame when called from inside a binding.
 */
class LuaStack : public Ref, private ScriptObjectObserver {
public:
    /// Signature that marks encrypted script chunks.
    static constexpr const char* kScriptSignature = "QRVX";
    /// Setting that holds the script key (never logged).
    static constexpr const char* kScriptKeySetting = "script.xxtea_key";

    /// Autoreleased; null when the state cannot be opened.
    static LuaStack* create();
    ~LuaStack() override;

    virtual void addSearchPath(const char* path);
    /// Installs a loader at position 2 of package.loaders, before Lua's own file searcher.
    virtual void addLuaLoader(lua_CFunction func);
    virtual int reload(const char* moduleFileName);
    virtual void removeScriptObjectByObject(Ref* object);
    /// Disarms the box of a destroyed object that is not reference counted.
    virtual void removeScriptObjectByAddress(const void* address);
    virtual void removeScriptHandler(int handler);
    /// Registers the function of handler once more; the new id, or -1 when handler names none.
    virtual int reallocateScriptHandler(int handler);
    virtual int executeString(const char* codes);
    /// Runs `require(filename)`: the script loader finds the file, and it runs once per module.
    virtual int executeScriptFile(const char* filename);
    virtual int executeGlobalFunction(const char* functionName);
    virtual void clean();
    virtual void pushInt(int value);
    virtual void pushFloat(float value);
    virtual void pushLong(long value);
    virtual void pushBoolean(bool value);
    virtual void pushString(const char* text);
    virtual void pushString(const char* text, int length);
    virtual void pushNil();
    /// Pushes an engine object as its one box, typed as its most derived bound class or typeName.
    virtual void pushObject(Ref* object, const char* typeName);
    /// Pushes a value by its kind: numbers, booleans, texts, nested tables, objects.
    virtual void pushLuaValue(const LuaValue& value);
    /// A new table: each key as text mapped to its pushed value.
    virtual void pushLuaValueDict(const LuaValueDict& dict);
    /// A new table holding the values at 1, 2, 3, ... in order.
    virtual void pushLuaValueArray(const LuaValueArray& array);
    virtual bool pushFunctionByHandler(int handler);
    /// Calls the function below the numArgs values on top; its first result as an int (numbers
    /// truncated toward zero and saturated, booleans 1/0, else 0); 0 on any error.
    virtual int executeFunction(int numArgs);
    /// Calls the function named by handler with the numArgs values pushed before; always leaves
    /// the stack empty. The values pushed before are outside the call's protection: engine code
    /// builds its arguments with callHandler.
    virtual int executeFunctionByHandler(int handler, int numArgs);
    /**
     * @brief Calls the function named by handler with the arguments `build(*this)` pushes (with
     * this stack's push functions or on the state), built inside the call's protection.
     *
     * The first result as executeFunction(numArgs) gives it; 0 on any error, when handler names no
     * function or while calls are refused. The stack is left as it was.
     */
    template <class Build>
    int callHandler(int handler, Build&& build)
    {
        return callHandlerWith(handler, &invokeBuild<std::remove_reference_t<Build>>, &build, 0, nullptr);
    }
    /// As above with numResults results, handed to reader (inside the protection too) while on
    /// the stack; they stay there for the caller. 1 on success or when handler names no function,
    /// 0 on failure.
    template <class Build>
    int callHandler(int handler, Build&& build, int numResults, const std::function<void(lua_State*, int)>& reader)
    {
        return callHandlerWith(handler, &invokeBuild<std::remove_reference_t<Build>>, &build, numResults, &reader);
    }
    /// As callHandler with a build that pushes only these numbers. Numbers need no allocation, so
    /// no finalizer can run while they are pushed: they go on the stack first and the call enters
    /// the function at once, one call set-up (script timers take this way).
    int callHandlerWithNumbers(int handler, std::initializer_list<lua_Number> numbers);
    /// Calls the function and arguments `build(*this)` pushes, the function first, inside one
    /// protection; the first result as executeFunction(numArgs) gives it. The stack is left as it was.
    template <class Build>
    int callFunction(Build&& build)
    {
        return callFunctionWith(0, &invokeBuild<std::remove_reference_t<Build>>, &build);
    }
    /// Test hook: each call into the scripts for which `collectAt(handler)` answers true (handler
    /// 0 for calls not made by handler) runs a full collection before its first push, as an
    /// allocation there might; after the values pushed before the call, for those. Null: none.
    /// While one is set, calls whose set-up allocates nothing take the way through the protected
    /// set-up too, so that the collection has a place to run.
    void setCollectionAtEntry(std::function<bool(int handler)> collectAt) { m_collectAtEntry = std::move(collectAt); }
    /// Calls by handler with numResults results, handed to reader while on the stack (they stay
    /// there for the caller). 1 on success or when handler names no function, 0 on failure.
    virtual int executeFunction(int handler, int numArgs, int numResults,
                                const std::function<void(lua_State*, int)>& reader);
    /// Calls by handler and appends its numResults results to array, last result first:
    /// booleans as __Bool, numbers as __Double, strings as __String, boxes as their object;
    /// other values are skipped. 1 on success or when handler names no function, else 0
    /// (also for numResults <= 0). The stack is left as it was before the arguments were pushed.
    virtual int executeFunctionReturnArray(int handler, int numArgs, int numResults, __Array& array);
    /// Raises a Lua error for a failed native assertion while a script call is in progress.
    virtual bool handleAssert(const char* message);
    /// Keeps copies of key and signature; decryption is on only when both are non-empty.
    virtual void setXXTEAKeyAndSign(const char* key, int keyLength, const char* sign, int signLength);
    virtual void cleanupXXTEAKeyAndSign();

    lua_State* getLuaState() const { return m_state; }
    /// Calls into scripts that ended in an error since the state was opened, whoever reported it.
    int getErrorCount() const { return m_errorCount; }

    /// Loads one chunk as luaL_loadbuffer does, decrypting it first when it carries the signature.
    /// A chunk that fails to decrypt is refused: LUA_ERRFILE with a message pushed.
    int luaLoadBuffer(lua_State* L, const char* chunk, int chunkSize, const char* chunkName);
    /// As luaLoadBuffer; with allowBytecode false, compiled chunks are refused too (LUA_ERRFILE),
    /// for files from the writable folder, where downloads land.
    int loadChunk(lua_State* L, const char* chunk, std::size_t chunkSize, const char* chunkName,
                  bool allowBytecode);

    /// The stack whose state L is (or belongs to); null for a state no stack opened.
    static LuaStack* fromState(lua_State* L);

protected:
    LuaStack() = default;
    bool init();

private:
    friend struct LuaStackLibrary;

    using BuildArguments = void (*)(void* build, LuaStack& stack);
    struct Entry;

    template <class Build>
    static void invokeBuild(void* build, LuaStack& stack)
    {
        (*static_cast<Build*>(build))(stack);
    }
    int callHandlerWith(int handler, BuildArguments build, void* arguments, int numResults,
                        const std::function<void(lua_State*, int)>* reader);
    int callFunctionWith(int numValues, BuildArguments build, void* arguments);
    /// The way in for a handler whose numArgs arguments on top needed no allocation: its function
    /// and the message handler go below them (neither allocates) and one protected call enters the
    /// function itself. Lua's status, as enter gives it; on success the results are on top, with
    /// the message handler below them (the caller trims the stack). With found false (status 0)
    /// the handler named no function, and numResults nils stand for the results. The caller
    /// makes sure the stack has room for two more values (as for any push from the host).
    int enterHandler(int handler, int numArgs, int numResults, bool& found);
    /// After a failed protected call whose error value is on top: counts and reports the error, or
    /// carries on an os.exit unwinding; leaves the stack at base and gives status back.
    int callFailed(int base, int status);
    /// Whether enterHandler may be taken: no test hook wants a collection at the entry.
    bool entersDirectly() const { return !m_collectAtEntry; }
    /// Runs entry inside a protected call, with the numValues values on top as its first values;
    /// Lua's status. A failure is counted and reported and leaves the stack below those values;
    /// a success leaves entry's results on it.
    int enter(Entry& entry, int numValues);
    /// The C function every entry runs in (its one upvalue-free closure is made once, so entering
    /// allocates nothing outside the protection).
    static int enteredCall(lua_State* L);
    void collectIfAsked(int handler);
    static int runHandler(LuaStack& stack, Entry& entry);
    static int runPrepared(LuaStack& stack, Entry& entry);
    int callProtected(int numArgs, int numResults);
    /// Whether calls into the scripts are refused now: os.exit is unwinding them.
    bool refusesCalls() const { return m_exitUnwinding; }
    /// After a call the exit unwound: a call under way further out unwinds too, from where it
    /// waits for the engine; the outermost one ends the unwinding.
    void exitUnwound();
    // Destroyed objects leave this state's identity records even when no engine forwards them.
    void scriptObjectDestroyed(Ref* object) override;
    void scriptAddressDestroyed(const void* address) override;

    lua_State* m_state{nullptr};
    /// Registry reference of the message handler's global name, so calls never intern it.
    int m_tracebackName{LUA_NOREF};
    /// Registry reference of the message handler that handler calls run under (it reads the
    /// scripts' "__G__TRACKBACK__" only when an error happens).
    int m_messageHandler{LUA_NOREF};
    /// Registry reference of enteredCall.
    int m_entryFunction{LUA_NOREF};
    std::function<bool(int handler)> m_collectAtEntry;
    /// Registry reference of "lbind_value_root".
    int m_valueRootRef{LUA_NOREF};
    /// The handlers called lately, one registry read away (owned by the state).
    lbindfix_FunctionCache* m_functionCache{nullptr};
    int m_callFromLua{0};
    int m_errorCount{0};
    /// os.exit was called and the calls under way are not all unwound yet.
    bool m_exitUnwinding{false};
    /// The coroutines being resumed, innermost last; the main state runs below them.
    std::vector<lua_State*> m_resumed;
    bool m_xxteaEnabled{false};
    char* m_xxteaKey{nullptr};
    int m_xxteaKeyLen{0};
    char* m_xxteaSign{nullptr};
    int m_xxteaSignLen{0};
};

} // namespace mica
