#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/base/ScriptEngineProtocol.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"

namespace mica {

class Acceleration;
class Event;
class LuaStack;
class Ref;
class Touch;

// Records that handler-kind events point to (the second field of their NodeScriptArgs).

/// Kinds 27 to 29: the data source query's cell index.
struct TableViewDataSourceArgs {
    const int64_t* index{nullptr};
};

/// Kind 35: 0 movement (ArmatureMovementEventData), 1 frame (ArmatureFrameEventData),
/// 2 asynchronous load (ArmatureLoadEventData).
struct ArmatureScriptArgs {
    int eventType{0};
    void* eventData{nullptr};
};

struct ArmatureMovementEventData {
    Ref* armature{nullptr};
    int movementType{0};
    std::string movementID;
};

struct ArmatureFrameEventData {
    Ref* bone{nullptr};
    std::string frameEventName;
    int originFrameIndex{0};
    int currentFrameIndex{0};
};

struct ArmatureLoadEventData {
    float percent{0.0f};
};

/// Kind 36.
struct AccelerationScriptArgs {
    const Acceleration* acc{nullptr};
    Event* event{nullptr};
};

/// Kinds 38 and 39.
struct KeyboardScriptArgs {
    int keyCode{0};
    Event* event{nullptr};
};

/// Kinds 40 to 43.
struct ListenerTouchScriptArgs {
    Touch* touch{nullptr};
    Event* event{nullptr};
};

/// Kinds 44 to 47.
struct ListenerTouchesScriptArgs {
    std::vector<Touch*> touches;
    Event* event{nullptr};
};

/// Kinds 48 to 51.
struct MouseScriptArgs {
    Event* event{nullptr};
};

/**
 * @brief The Lua script engine: owns the one `LuaStack` and turns engine events into calls of
 * the script functions bound to them, with fixed argument lists.
 *
 * Every call into a script is protected: a script error reaches the script's "__G__TRACKBACK__"
 * and the dispatch returns 0. Every operation tolerates a missing stack, since the engine is
 * published before its stack is made. Main thread only.
 */
class __NotificationCenter;

class LuaEngine : public ScriptEngineProtocol {
public:
    /// The one engine, created with its stack on first use; the script engine manager owns it
    /// once installed.
    static LuaEngine* getInstance();
    ~LuaEngine() override;

    LuaStack* getLuaStack() const { return m_stack; }

    ScriptType getScriptType() override { return kScriptTypeLua; }
    void removeScriptObjectByObject(Ref* object) override;
    void removeScriptObjectByAddress(const void* address) override;
    void removeScriptHandler(int handler) override;
    int reallocateScriptHandler(int handler) override;
    int executeString(const char* codes) override;
    int executeScriptFile(const char* filename) override;
    int executeGlobalFunction(const char* functionName) override;
    int sendEvent(ScriptEvent* event) override;
    bool handleAssert(const char* msg) override;
    bool parseConfig(ConfigType type, const std::string& str) override;

    virtual void addSearchPath(const char* path);
    virtual void addLuaLoader(lua_CFunction func);
    virtual int reload(const char* moduleFileName);

    /// Calls the script handler the notification centre keeps for name, with name; 0 without one.
    virtual int executeNotificationEvent(__NotificationCenter* center, const char* name);
    /// Calls handler with dt; 0 for handler 0.
    virtual int executeSchedule(int handler, float dt, Ref* node = nullptr);
    /// Calls handler with the event name and the source (as className, or "mc.Ref").
    virtual int executeEvent(int handler, const char* eventName, Ref* eventSource = nullptr,
                             const char* eventSourceClassName = nullptr);

    /// Handler-kind events: data is a NodeScriptArgs of the object and the kind's record.
    virtual int handleEvent(ScriptHandlerMgr::HandlerType type, void* data);
    /// Data source queries (kinds 27 to 29): the results go to reader while on the stack.
    virtual int handleEvent(ScriptHandlerMgr::HandlerType type, void* data, int numResults,
                            const std::function<void(lua_State*, int)>& reader);

private:
    LuaEngine() = default;

    int handleNodeEvent(void* data);
    int handleMenuClickedEvent(void* data);
    int handleCallFuncActionEvent(void* data);
    int handleScheduler(void* data);
    int handleTouchEvent(void* data);
    int handleTouchesEvent(void* data);
    int handleKeypadEvent(void* data);
    int handleAccelerometerEvent(void* data);
    int handleControlEvent(void* data);
    int handleCommonEvent(void* data);

    int handleTableViewEvent(ScriptHandlerMgr::HandlerType type, void* data);
    int handleAssetsManagerEvent(ScriptHandlerMgr::HandlerType type, void* data);
    int handleArmatureWrapper(ScriptHandlerMgr::HandlerType type, void* data);
    int handleEventAcc(void* data);
    int handleEventCustom(void* data);
    int handleEventKeyboard(ScriptHandlerMgr::HandlerType type, void* data);
    int handleEventTouch(ScriptHandlerMgr::HandlerType type, void* data);
    int handleEventTouches(ScriptHandlerMgr::HandlerType type, void* data);
    int handleEventMouse(ScriptHandlerMgr::HandlerType type, void* data);

    /// Runs one call on the stack and leaves the stack empty; `fallback` without a stack.
    template <class Result, class Call>
    Result callAndClean(Result fallback, Call call);

    LuaStack* m_stack{nullptr};
};

} // namespace mica
