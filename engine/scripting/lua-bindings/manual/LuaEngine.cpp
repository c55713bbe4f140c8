/*
 * Hands engine events to Lua functions and runs script code through one LuaStack. Events enter
 * through sendEvent or the two handleEvent overloads, which choose a handler by type; it casts the
 * untyped record, finds the function's id in ScriptHandlerMgr by object and kind (or takes the id
 * from the record) and gives m_stack a callback that pushes the arguments. An id of 0 means there
 * is nothing to call, and the answer is then 0. The handlers use m_stack without testing it, so
 * they must be reached through those entry points, which do test it.
 */
#include "scripting/lua-bindings/manual/LuaEngine.h"

#include <new>

#include "core/event/Acceleration.h"
#include "core/event/Event.h"
#include "core/event/Touch.h"
#include "core/frame/Director.h"
#include "core/frame/ScriptSupport.h"
#include "core/legacy/DeprecatedNotificationCenter.h"
#include "scene/Node.h"
#include "scripting/lua-bindings/manual/LuaObjectState.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/LuaGlobals.h"

namespace mica {
namespace {

using Kind = ScriptHandlerMgr::HandlerType;

// The one engine, built by the first getInstance() and cleared by the destructor, so a later
// getInstance() builds a new one.
LuaEngine* s_engine = nullptr;

int handlerOf(void* object, Kind kind)
{
    // The cast from void* adjusts nothing, so `object` must have been stored as a Ref*; the
    // address of another base would look up the wrong key.
    return ScriptHandlerMgr::getInstance()->getObjectHandler(static_cast<Ref*>(object), kind);
}

// The opening of every handler: the script handler of `kind` on the event's object, with `args`
// set; 0 when the event, its object or the handler is missing.
template <class Args>
int handlerFor(void* data, Kind kind, Args*& args)
{
    // Set even when the result is 0, and possibly null then, so callers test the handler before
    // they read args.
    args = static_cast<Args*>(data);
    return args && args->nativeObject ? handlerOf(args->nativeObject, kind) : 0;
}

// The same for the events that carry a value, which must be there too.
int handlerWithValue(void* data, Kind kind, NodeScriptArgs*& args)
{
    // A nonzero handler proves that args is not null, which is why it is tested before args->value
    // is read.
    const int handler = handlerFor(data, kind, args);
    return handler && args->value ? handler : 0;
}

// Null for an action outside 0 to 3; the touch handlers then return 0 without calling the script.
const char* touchActionName(int action)
{
    switch (action) {
    case 0: return "began";
    case 1: return "moved";
    case 2: return "ended";
    case 3: return "cancelled";
    default: return nullptr;
    }
}

} // namespace

LuaEngine* LuaEngine::getInstance()
{
    if (!s_engine) {
        s_engine = new (std::nothrow) LuaEngine();
        if (!s_engine)
            return nullptr;
        // Published first: code run while the stack initialises finds the engine without a stack.
        s_engine->m_stack = LuaStack::create();
        // The engine's own reference, given back in the destructor. When the stack could not be
        // made the engine is still returned, and calls that need the stack do nothing or give
        // their fallback.
        if (s_engine->m_stack)
            s_engine->m_stack->retain();
    }
    return s_engine;
}

LuaEngine::~LuaEngine()
{
    // Binding states may hold listeners that call back into this engine.
    LuaObjectStates::getInstance()->clear();
    if (m_stack)
        m_stack->release();
    m_stack = nullptr;
    // Cleared last, so that getInstance() called while the binding states are being dropped still
    // finds this engine instead of building a second one.
    if (s_engine == this)
        s_engine = nullptr;
}

// Three places keep something under an object: the Lua stack, the handler registry and the binding
// states. The last two are cleared even when there is no stack.
void LuaEngine::removeScriptObjectByObject(Ref* object)
{
    if (m_stack)
        m_stack->removeScriptObjectByObject(object);
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(object);
    LuaObjectStates::getInstance()->drop(object);
}

// Reaches the stack's record only; unlike removeScriptObjectByObject, it leaves the handler
// registry and the binding states as they are.
void LuaEngine::removeScriptObjectByAddress(const void* address)
{
    if (m_stack)
        m_stack->removeScriptObjectByAddress(address);
}

void LuaEngine::removeScriptHandler(int handler)
{
    if (m_stack)
        m_stack->removeScriptHandler(handler);
}

// Runs `call` on the stack, then cleans the stack, and returns the result taken before the
// cleaning. Result is deduced from `fallback`, which is also the answer without a stack: a
// fallback of false makes the whole call return bool.
template <class Result, class Call>
Result LuaEngine::callAndClean(Result fallback, Call call)
{
    if (!m_stack)
        return fallback;
    const Result result = call(m_stack);
    m_stack->clean();
    return result;
}

int LuaEngine::reallocateScriptHandler(int handler)
{
    // The fallback is -1 because the result is a handler id: LuaCallFunc::clone registers only ids
    // above 0.
    return callAndClean(-1, [&](LuaStack* stack) { return stack->reallocateScriptHandler(handler); });
}

int LuaEngine::executeString(const char* codes)
{
    return callAndClean(0, [&](LuaStack* stack) { return stack->executeString(codes); });
}

int LuaEngine::executeScriptFile(const char* filename)
{
    return callAndClean(0, [&](LuaStack* stack) { return stack->executeScriptFile(filename); });
}

int LuaEngine::executeGlobalFunction(const char* functionName)
{
    return callAndClean(0, [&](LuaStack* stack) { return stack->executeGlobalFunction(functionName); });
}

bool LuaEngine::handleAssert(const char* msg)
{
    return callAndClean(false, [&](LuaStack* stack) { return stack->handleAssert(msg); });
}

bool LuaEngine::parseConfig(ConfigType type, const std::string& str)
{
    if (!m_stack)
        return false;
    // The callback pushes the function itself and then its two arguments, the type and the text.
    // When the global is not a function, its value is popped again, so the callback leaves nothing
    // on the stack.
    const bool result = m_stack->callFunction([&](LuaStack& stack) {
        lua_State* L = stack.getLuaState();
        mica::rawGetGlobal(L, "__onParseConfig");
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            return;
        }
        stack.pushInt(static_cast<int>(type));
        stack.pushString(str.c_str(), static_cast<int>(str.size()));
    }) != 0;
    m_stack->clean();
    return result;
}

void LuaEngine::addSearchPath(const char* path)
{
    if (m_stack)
        m_stack->addSearchPath(path);
}

void LuaEngine::addLuaLoader(lua_CFunction func)
{
    if (m_stack)
        m_stack->addLuaLoader(func);
}

int LuaEngine::reload(const char* moduleFileName)
{
    return m_stack ? m_stack->reload(moduleFileName) : 0;
}

int LuaEngine::executeNotificationEvent(__NotificationCenter* center, const char* name)
{
    if (!m_stack || !center || !name)
        return 0;
    // The observer's handler is found by the notification's name, and the script function gets
    // that name as its only argument; 0 means that no script observes it.
    const int handler = center->getObserverHandlerByName(name);
    if (handler == 0)
        return 0;
    return m_stack->callHandler(handler, [name](LuaStack& s) { s.pushString(name); });
}

// The unnamed object parameter is ignored: the script function gets only the elapsed time.
int LuaEngine::executeSchedule(int handler, float dt, Ref*)
{
    if (!m_stack || handler == 0)
        return 0;
    return m_stack->callHandlerWithNumbers(handler, {dt});
}

int LuaEngine::executeEvent(int handler, const char* eventName, Ref* eventSource, const char* eventSourceClassName)
{
    if (!m_stack || handler == 0)
        return 0;
    // The source is pushed only when there is one; otherwise the function gets the event name
    // alone. A null or empty class name makes the source an mc.Ref in Lua.
    return m_stack->callHandler(handler, [&](LuaStack& s) {
        s.pushString(eventName ? eventName : "");
        if (eventSource)
            s.pushObject(eventSource, eventSourceClassName && *eventSourceClassName ? eventSourceClassName : "mc.Ref");
    });
}

int LuaEngine::sendEvent(ScriptEvent* event)
{
    // The handlers below rely on this test: handleScheduler, handleControlEvent and
    // handleCommonEvent read the record without testing the pointer again.
    if (!m_stack || !event || !event->data)
        return 0;
    switch (event->type) {
    case kNodeEvent: return handleNodeEvent(event->data);
    case kMenuClickedEvent: return handleMenuClickedEvent(event->data);
    case kCallFuncEvent: return handleCallFuncActionEvent(event->data);
    case kScheduleEvent: return handleScheduler(event->data);
    case kTouchEvent: return handleTouchEvent(event->data);
    case kTouchesEvent: return handleTouchesEvent(event->data);
    case kKeypadEvent: return handleKeypadEvent(event->data);
    case kAccelerometerEvent: return handleAccelerometerEvent(event->data);
    case kControlEvent: return handleControlEvent(event->data);
    case kCommonEvent: return handleCommonEvent(event->data);
    default: return 0;
    }
}

int LuaEngine::handleNodeEvent(void* data)
{
    NodeScriptArgs* args = nullptr;
    // Binding states follow their node on and off the stage, with or without a script handler.
    if (auto* node = static_cast<NodeScriptArgs*>(data); node && node->nativeObject && node->value) {
        const int action = *static_cast<int*>(node->value);
        // Only these two actions count as a move, passed on as true for enter and false for exit.
        // This runs before the handler lookup because that lookup returns early for a node without
        // a script handler. The states have thus already followed the node when the script hears
        // of it.
        if (action == kNodeOnEnter || action == kNodeOnExit)
            LuaObjectStates::getInstance()->ownerMoved(static_cast<Ref*>(node->nativeObject), action == kNodeOnEnter);
    }
    const int handler = handlerWithValue(data, Kind::NODE, args);
    if (!handler)
        return 0;
    const char* name = nullptr;
    // The value points to an int holding the node action. The script gets a name instead of the
    // number, and an action without a name here is not reported to it.
    switch (*static_cast<int*>(args->value)) {
    case kNodeOnEnter: name = "enter"; break;
    case kNodeOnExit: name = "exit"; break;
    case kNodeOnEnterTransitionDidFinish: name = "enterTransitionFinish"; break;
    case kNodeOnExitTransitionDidStart: name = "exitTransitionStart"; break;
    case kNodeOnCleanup: name = "cleanup"; break;
    default: return 0;
    }
    return m_stack->callHandler(handler, [name](LuaStack& s) { s.pushString(name); });
}

int LuaEngine::handleMenuClickedEvent(void* data)
{
    NodeScriptArgs* args = nullptr;
    // A menu event needs no value, hence handlerFor: only the item and its handler must be there.
    const int handler = handlerFor(data, Kind::MENU_CLICKED, args);
    if (!handler)
        return 0;
    // Menu items are nodes: the tag is the node's.
    auto* item = static_cast<Node*>(static_cast<Ref*>(args->nativeObject));
    return m_stack->callHandler(handler, [item](LuaStack& s) {
        s.pushInt(item->getTag());
        s.pushObject(item, "mc.MenuItem");
    });
}

int LuaEngine::handleCallFuncActionEvent(void* data)
{
    NodeScriptArgs* args = nullptr;
    // The key is the action, so a copy made by LuaCallFunc::clone reaches the id registered for
    // that copy. The target is optional: without one the script function is called with no
    // arguments.
    const int handler = handlerFor(data, Kind::CALLFUNC, args);
    if (!handler)
        return 0;
    return m_stack->callHandler(handler, [args](LuaStack& s) {
        if (auto* target = static_cast<Ref*>(args->value))
            s.pushObject(target, "mc.Node");
    });
}

int LuaEngine::handleScheduler(void* data)
{
    auto* args = static_cast<ScheduleScriptArgs*>(data);
    // The handler id travels in the record, so the registry is not consulted; executeSchedule
    // turns away an id of 0.
    return executeSchedule(args->handler, args->elapse);
}

int LuaEngine::handleTouchEvent(void* data)
{
    LayerTouchScriptArgs* args = nullptr;
    // Single touches and touch lists share this kind, so one script function can receive both
    // forms: name, x and y from here, or a name and a table from handleTouchesEvent.
    const int handler = handlerFor(data, Kind::LAYER_TOUCHES, args);
    if (!handler || !args->touch)
        return 0;
    const char* name = touchActionName(args->actionType);
    if (!name)
        return 0;
    // The touch's own location: a camera the game moves from this handler must not move the
    // point it is steered by.
    const Vec2 point = Director::getInstance()->convertToGL(args->touch->getLocationInView());
    return m_stack->callHandler(handler, [name, point](LuaStack& s) {
        s.pushString(name);
        s.pushFloat(point.x);
        s.pushFloat(point.y);
    });
}

int LuaEngine::handleTouchesEvent(void* data)
{
    LayerTouchesScriptArgs* args = nullptr;
    const int handler = handlerFor(data, Kind::LAYER_TOUCHES, args);
    // An empty list is dropped here, but a list holding only null touches passes and gives the
    // script an empty table.
    if (!handler || !args->touches || args->touches->empty())
        return 0;
    const char* name = touchActionName(args->actionType);
    if (!name)
        return 0;
    return m_stack->callHandler(handler, [name, args](LuaStack& s) {
        s.pushString(name);
        lua_State* L = s.getLuaState();
        // The table is flat, three entries per touch: x, y and id. Touches at converted points
        // (10, 20) with id 0 and (30, 40) with id 1 give {10, 20, 0, 30, 40, 1}, so a script steps
        // through it by three.
        lua_newtable(L);
        int index = 1;
        Director* director = Director::getInstance();
        for (Touch* touch : *args->touches) {
            // A skipped touch does not advance `index`, so the table has no holes and the groups
            // of three stay aligned.
            if (!touch)
                continue;
            const Vec2 point = director->convertToGL(touch->getLocationInView());
            lua_pushnumber(L, point.x);
            // The value just pushed is on top, so the table is at -2; rawseti pops the value and
            // leaves the table on top for the next entry.
            lua_rawseti(L, -2, index++);
            lua_pushnumber(L, point.y);
            lua_rawseti(L, -2, index++);
            lua_pushinteger(L, touch->getID());
            lua_rawseti(L, -2, index++);
        }
    });
}

int LuaEngine::handleKeypadEvent(void* data)
{
    KeypadScriptArgs* args = nullptr;
    const int handler = handlerFor(data, Kind::LAYER_KEYPAD, args);
    if (!handler)
        return 0;
    const char* name = nullptr;
    // Only these two codes reach the script; for any other the handler is found but not called.
    switch (args->actionType) {
    case 7: name = "backClicked"; break;
    case 18: name = "menuClicked"; break;
    default: return 0;
    }
    return m_stack->callHandler(handler, [name](LuaStack& s) { s.pushString(name); });
}

int LuaEngine::handleAccelerometerEvent(void* data)
{
    NodeScriptArgs* args = nullptr;
    const int handler = handlerWithValue(data, Kind::LAYER_ACCELEROMETER, args);
    if (!handler)
        return 0;
    const auto* acc = static_cast<const Acceleration*>(args->value);
    // The four readings are narrowed to float here, so digits beyond float precision are lost;
    // handleEventAcc pushes the same fields without that step.
    return m_stack->callHandler(handler, [acc](LuaStack& s) {
        s.pushFloat(static_cast<float>(acc->x));
        s.pushFloat(static_cast<float>(acc->y));
        s.pushFloat(static_cast<float>(acc->z));
        s.pushFloat(static_cast<float>(acc->timestamp));
    });
}

int LuaEngine::handleControlEvent(void* data)
{
    auto* args = static_cast<NodeScriptArgs*>(data);
    if (!args->nativeObject || !args->value)
        return 0;
    // Copied out once, so the loop and the script functions it calls all work with the same mask.
    const int mask = *static_cast<int*>(args->value);
    int result = 0;
    // Bit i of the mask stands for the kind CONTROL_TOUCH_DOWN + i, so the nine control kinds must
    // stay consecutive and in bit order in the enum. A mask of 5 has bits 0 and 2 set: it calls
    // the handlers of CONTROL_TOUCH_DOWN and of the kind two after it, where they exist, and each
    // receives the whole mask, 5.
    for (int i = 0; i <= 8; ++i) {
        if (!(mask & (1 << i)))
            continue;
        const int handler = handlerOf(args->nativeObject, static_cast<Kind>(static_cast<int>(Kind::CONTROL_TOUCH_DOWN) + i));
        if (!handler)
            continue;
        result = m_stack->callHandler(handler, [args, mask](LuaStack& s) {
            s.pushObject(static_cast<Ref*>(args->nativeObject), "mc.Ref");
            s.pushInt(mask);
        });
    }
    // With several handlers called, this is the result of the one for the highest bit; with none,
    // 0.
    return result;
}

int LuaEngine::handleCommonEvent(void* data)
{
    auto* args = static_cast<CommonScriptArgs*>(data);
    // As for the scheduler, the record brings its own handler id; executeEvent tests it and the
    // optional source.
    return executeEvent(args->handler, args->eventName, args->eventSource, args->eventSourceClassName);
}

int LuaEngine::handleEvent(ScriptHandlerMgr::HandlerType type, void* data)
{
    if (!m_stack)
        return 0;
    // `data` may be null here: the handlers named below start from handlerFor, which answers 0 for
    // it. Kinds that expect results from the script, such as TABLECELL_AT_INDEX, end in the
    // default and belong to the overload with a reader.
    switch (type) {
    case Kind::SCROLLVIEW_SCROLL:
    case Kind::SCROLLVIEW_ZOOM:
    case Kind::TABLECELL_TOUCHED:
    case Kind::TABLECELL_HIGHLIGHT:
    case Kind::TABLECELL_UNHIGHLIGHT:
    case Kind::TABLECELL_WILL_RECYCLE: return handleTableViewEvent(type, data);
    case Kind::ASSETSMANAGER_PROGRESS:
    case Kind::ASSETSMANAGER_SUCCESS:
    case Kind::ASSETSMANAGER_ERROR: return handleAssetsManagerEvent(type, data);
    case Kind::ARMATURE_EVENT: return handleArmatureWrapper(type, data);
    case Kind::EVENT_ACC: return handleEventAcc(data);
    case Kind::EVENT_CUSTIOM: return handleEventCustom(data);
    case Kind::EVENT_KEYBOARD_PRESSED:
    case Kind::EVENT_KEYBOARD_RELEASED: return handleEventKeyboard(type, data);
    case Kind::EVENT_TOUCH_BEGAN:
    case Kind::EVENT_TOUCH_MOVED:
    case Kind::EVENT_TOUCH_ENDED:
    case Kind::EVENT_TOUCH_CANCELLED: return handleEventTouch(type, data);
    case Kind::EVENT_TOUCHES_BEGAN:
    case Kind::EVENT_TOUCHES_MOVED:
    case Kind::EVENT_TOUCHES_ENDED:
    case Kind::EVENT_TOUCHES_CANCELLED: return handleEventTouches(type, data);
    case Kind::EVENT_MOUSE_DOWN:
    case Kind::EVENT_MOUSE_UP:
    case Kind::EVENT_MOUSE_MOVE:
    case Kind::EVENT_MOUSE_SCROLL: return handleEventMouse(type, data);
    default: return 0;
    }
}

int LuaEngine::handleTableViewEvent(ScriptHandlerMgr::HandlerType type, void* data)
{
    NodeScriptArgs* args = nullptr;
    // The value is required for scroll and zoom too, although only the cell events pass it on; a
    // scroll event without one is dropped.
    const int handler = handlerWithValue(data, type, args);
    if (!handler)
        return 0;
    auto* view = static_cast<Ref*>(args->nativeObject);
    const bool withCell = type != Kind::SCROLLVIEW_SCROLL && type != Kind::SCROLLVIEW_ZOOM;
    return m_stack->callHandler(handler, [view, args, withCell](LuaStack& s) {
        s.pushObject(view, "mc.TableView");
        if (withCell)
            s.pushObject(static_cast<Ref*>(args->value), "mc.TableViewCell");
    });
}

int LuaEngine::handleAssetsManagerEvent(ScriptHandlerMgr::HandlerType type, void* data)
{
    NodeScriptArgs* args = nullptr;
    const int handler = handlerFor(data, type, args);
    if (!handler)
        return 0;
    // Success carries no value and calls the function without arguments, so it must be settled
    // before the value test. Progress and error both pass one int.
    if (type == Kind::ASSETSMANAGER_SUCCESS)
        return m_stack->callHandler(handler, [](LuaStack&) {});
    if (!args->value)
        return 0;
    const int value = *static_cast<int*>(args->value);
    return m_stack->callHandlerWithNumbers(handler, {static_cast<lua_Number>(value)});
}

int LuaEngine::handleArmatureWrapper(ScriptHandlerMgr::HandlerType type, void* data)
{
    NodeScriptArgs* args = nullptr;
    const int handler = handlerWithValue(data, type, args);
    if (!handler)
        return 0;
    auto* wrapper = static_cast<ArmatureScriptArgs*>(args->value);
    if (!wrapper->eventData)
        return 0;
    // The event type decides which struct eventData is cast to, so the sender must set both
    // together: 0 for a movement, 1 for a frame event, 2 for loading progress. Any other type
    // calls nothing.
    switch (wrapper->eventType) {
    case 0: {
        auto* movement = static_cast<ArmatureMovementEventData*>(wrapper->eventData);
        m_stack->callHandler(handler, [movement](LuaStack& s) {
            s.pushObject(movement->armature, "mcs.Armature");
            s.pushInt(movement->movementType);
            s.pushString(movement->movementID.c_str(), static_cast<int>(movement->movementID.size()));
        });
        break;
    }
    case 1: {
        auto* frame = static_cast<ArmatureFrameEventData*>(wrapper->eventData);
        m_stack->callHandler(handler, [frame](LuaStack& s) {
            s.pushObject(frame->bone, "mcs.Bone");
            s.pushString(frame->frameEventName.c_str(), static_cast<int>(frame->frameEventName.size()));
            s.pushInt(frame->originFrameIndex);
            s.pushInt(frame->currentFrameIndex);
        });
        break;
    }
    case 2: {
        const float percent = static_cast<ArmatureLoadEventData*>(wrapper->eventData)->percent;
        m_stack->callHandlerWithNumbers(handler, {percent});
        break;
    }
    default: break;
    }
    // What the script function returns is dropped; armature events answer 0 whatever happens.
    return 0;
}

int LuaEngine::handleEventAcc(void* data)
{
    NodeScriptArgs* args = nullptr;
    const int handler = handlerWithValue(data, Kind::EVENT_ACC, args);
    if (!handler)
        return 0;
    auto* record = static_cast<AccelerationScriptArgs*>(args->value);
    if (!record->event || !record->acc)
        return 0;
    // The event comes first, followed by x, y, z and the timestamp, whereas
    // handleAccelerometerEvent passes the four numbers alone.
    return m_stack->callHandler(handler, [record](LuaStack& s) {
        s.pushObject(record->event, "mc.Event");
        lua_State* L = s.getLuaState();
        lua_pushnumber(L, record->acc->x);
        lua_pushnumber(L, record->acc->y);
        lua_pushnumber(L, record->acc->z);
        lua_pushnumber(L, record->acc->timestamp);
    });
}

int LuaEngine::handleEventCustom(void* data)
{
    NodeScriptArgs* args = nullptr;
    const int handler = handlerWithValue(data, Kind::EVENT_CUSTIOM, args);
    if (!handler)
        return 0;
    // The value is the event itself, with no record around it, and must have been stored as an
    // Event* for this cast to hold.
    auto* event = static_cast<Event*>(args->value);
    return m_stack->callHandler(handler, [event](LuaStack& s) { s.pushObject(event, "mc.EventCustom"); });
}

int LuaEngine::handleEventKeyboard(ScriptHandlerMgr::HandlerType type, void* data)
{
    NodeScriptArgs* args = nullptr;
    const int handler = handlerWithValue(data, type, args);
    if (!handler)
        return 0;
    auto* record = static_cast<KeyboardScriptArgs*>(args->value);
    // Argument order for scripts: the key code, then the event. Pressed and released look the same
    // to the function, so a script tells them apart by the kind it registered for.
    return m_stack->callHandler(handler, [record](LuaStack& s) {
        s.pushInt(record->keyCode);
        s.pushObject(record->event, "mc.Event");
    });
}

int LuaEngine::handleEventTouch(ScriptHandlerMgr::HandlerType type, void* data)
{
    NodeScriptArgs* args = nullptr;
    const int handler = handlerWithValue(data, type, args);
    if (!handler)
        return 0;
    auto* record = static_cast<ListenerTouchScriptArgs*>(args->value);
    // Both objects are required, so a script function can count on two arguments that are not nil.
    if (!record->touch || !record->event)
        return 0;
    return m_stack->callHandler(handler, [record](LuaStack& s) {
        s.pushObject(record->touch, "mc.Touch");
        s.pushObject(record->event, "mc.Event");
    });
}

int LuaEngine::handleEventTouches(ScriptHandlerMgr::HandlerType type, void* data)
{
    NodeScriptArgs* args = nullptr;
    const int handler = handlerWithValue(data, type, args);
    if (!handler)
        return 0;
    auto* record = static_cast<ListenerTouchesScriptArgs*>(args->value);
    if (!record->event || record->touches.empty())
        return 0;
    return m_stack->callHandler(handler, [record](LuaStack& s) {
        lua_State* L = s.getLuaState();
        lua_newtable(L);
        // The touches are numbered from 1 without gaps, as Lua's length operator and ipairs
        // expect, because null entries take no number.
        int index = 1;
        for (Touch* touch : record->touches) {
            if (!touch)
                continue;
            lua_pushinteger(L, index++);
            s.pushObject(touch, "mc.Touch");
            // Key and touch lie above the table, which puts it at -3; this holds only while
            // pushObject pushes exactly one value.
            lua_rawset(L, -3);
        }
        s.pushObject(record->event, "mc.Event");
    });
}

int LuaEngine::handleEventMouse(ScriptHandlerMgr::HandlerType type, void* data)
{
    NodeScriptArgs* args = nullptr;
    const int handler = handlerWithValue(data, type, args);
    if (!handler)
        return 0;
    auto* record = static_cast<MouseScriptArgs*>(args->value);
    if (!record->event)
        return 0;
    // The four mouse kinds pass the event alone; the kind a function was registered under tells it
    // which action took place.
    return m_stack->callHandler(handler, [record](LuaStack& s) { s.pushObject(record->event, "mc.Event"); });
}

int LuaEngine::handleEvent(ScriptHandlerMgr::HandlerType type, void* data, int numResults,
                           const std::function<void(lua_State*, int)>& reader)
{
    if (!m_stack || numResults < 1)
        return 0;
    // Only the three kinds by which a table view asks the script for data are taken here; others
    // give 0 without calling the reader.
    if (type != Kind::TABLECELL_SIZE_FOR_INDEX && type != Kind::TABLECELL_AT_INDEX &&
        type != Kind::TABLEVIEW_NUMS_OF_CELLS)
        return 0;
    NodeScriptArgs* args = nullptr;
    const int handler = handlerWithValue(data, type, args);
    if (!handler)
        return 0;
    auto* record = static_cast<TableViewDataSourceArgs*>(args->value);
    const bool withIndex = type != Kind::TABLEVIEW_NUMS_OF_CELLS;
    // Size and cell requests are about one index and are refused without it; the request for the
    // number of cells passes only the view.
    if (withIndex && !record->index)
        return 0;
    auto* view = static_cast<Ref*>(args->nativeObject);
    // The kind fixes how many results are asked for: two for a cell size, one for a cell or a
    // count. numResults only has to be at least 1, so passing 5 for a cell still asks for one.
    const int wanted = type == Kind::TABLECELL_SIZE_FOR_INDEX ? 2 : 1;
    const int result = m_stack->callHandler(
        handler,
        [view, record, withIndex](LuaStack& s) {
            s.pushObject(view, "mc.TableView");
            if (withIndex)
                lua_pushnumber(s.getLuaState(), static_cast<lua_Number>(*record->index));
        },
        wanted, reader);
    // Unlike the handlers without results, this call is followed by clean(), as in callAndClean,
    // with the result kept aside first.
    m_stack->clean();
    return result;
}

} // namespace mica
