// Hand-written members of the "mc" classes: script callbacks on nodes, the Scheduler, call-function
// actions and event listeners, and actions built from argument lists and point tables.
#include "scripting/lua-bindings/manual/core/lua_mica_manual.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "actions/ActionCamera.h"
#include "actions/ActionGrid.h"
#include "actions/BezierBy.h"
#include "actions/CardinalSpline.h"
#include "actions/Sequence.h"
#include "actions/Spawn.h"
#include "core/Scheduler.h"
#include "core/event/EventKeyboard.h"
#include "core/event/EventListenerAcceleration.h"
#include "core/event/EventListenerCustom.h"
#include "core/event/EventListenerKeyboard.h"
#include "core/event/EventListenerMouse.h"
#include "core/event/EventListenerTouch.h"
#include "scene/Layer.h"
#include "scene/Node.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaCallFunc.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"

namespace mica {
namespace {

using Kind = ScriptHandlerMgr::HandlerType;

// The two forms of the wrong-count message.
constexpr const char* kFormA = "%s has wrong number of arguments: %d, was expecting %d\n";
constexpr const char* kFormB = "%s has wrong number of arguments: %d, was expecting %d \n";

int wrongCount(lua_State* L, const char* form, const char* key, int argc, int expected)
{
    return luaL_error(L, form, key, argc, expected);
}

int argCount(lua_State* L) { return lua_gettop(L) - 1; }

/// Self as a live object of `type` (or a subclass); raises a Lua error otherwise.
template <class T>
T* selfOf(lua_State* L, const char* type, const char* function)
{
    T* object = nullptr;
    if (lua_type(L, 1) == LUA_TUSERDATA && luaval_is_usertype(L, 1, type, 0))
        object = detail::objectFromAddress<T>(detail::luaObjectAddress(L, 1));
    if (!object)
        luaL_error(L, "invalid 'self' in function '%s'", function);
    return object;
}

/// The object at `index` when it is a live object of `type`, else null.
template <class T>
T* objectAt(lua_State* L, int index, const char* type)
{
    if (lua_type(L, index) != LUA_TUSERDATA || !luaval_is_usertype(L, index, type, 0))
        return nullptr;
    return detail::objectFromAddress<T>(detail::luaObjectAddress(L, index));
}

template <class T>
void push(lua_State* L, const char* type, T* object)
{
    object_to_luaval<T>(L, type, object);
}

/// A handler id for the value at `index`; 0 for anything but a function.
int handlerAt(lua_State* L, int index) { return lbindfix_ref_function(L, index, 0); }

LuaEngine* engine() { return LuaEngine::getInstance(); }

/// Registers `handler` as the object's handler of `kind` (0 drops the old one).
void setHandler(Ref* object, int handler, Kind kind)
{
    if (handler == 0)
        ScriptHandlerMgr::getInstance()->removeObjectHandler(object, kind);
    else
        ScriptHandlerMgr::getInstance()->addObjectHandler(object, handler, kind);
}

// --- Node ---

int nodeRegisterScriptHandler(lua_State* L)
{
    Node* node = selfOf<Node>(L, "mc.Node", "lbind_mica_Node_registerScriptHandler");
    if (argCount(L) != 1)
        return wrongCount(L, kFormA, "mc.Node:registerScriptHandler", argCount(L), 1);
    setHandler(node, handlerAt(L, 2), Kind::NODE);
    return 0;
}

int nodeUnregisterScriptHandler(lua_State* L)
{
    Node* node = selfOf<Node>(L, "mc.Node", "lbind_mica_Node_unregisterScriptHandler");
    if (argCount(L) != 0)
        return wrongCount(L, kFormA, "mc.Node:unregisterScriptHandler", argCount(L), 0);
    ScriptHandlerMgr::getInstance()->removeObjectHandler(node, Kind::NODE);
    return 0;
}

int nodeScheduleUpdateWithPriorityLua(lua_State* L)
{
    Node* node = selfOf<Node>(L, "mc.Node", "lbind_Mica_Node_scheduleUpdateWithPriorityLua");
    if (argCount(L) != 2)
        return wrongCount(L, kFormA, "mc.Node:scheduleUpdateWithPriorityLua", argCount(L), 2);
    if (!lua_isnumber(L, 3))
        return 0;
    const int priority = static_cast<int>(lua_tonumber(L, 3));
    node->scheduleUpdateWithPriorityLua(handlerAt(L, 2), priority);
    return 0;
}

int nodeUnscheduleUpdate(lua_State* L)
{
    Node* node = selfOf<Node>(L, "mc.Node", "lbind_mica_Node_unscheduleUpdate");
    if (argCount(L) != 0)
        return wrongCount(L, kFormA, "mc.Node:unscheduleUpdate", argCount(L), 0);
    node->unscheduleUpdate();
    return 0;
}

int nodeGetPosition(lua_State* L)
{
    Node* node = selfOf<Node>(L, "mc.Node", "lbind_mica_Node_getPosition");
    if (argCount(L) > 2)
        return luaL_error(L, "%s function in Node has wrong number of arguments: %d, was expecting %d\n",
                          "mc.Node:getPosition", argCount(L), 0);
    float x = 0;
    float y = 0;
    node->getPosition(&x, &y);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 2;
}

/// A node setter taking two numbers or one record table: `read` converts the table, `make` the
/// pair; an argument that does not convert changes nothing.
template <class Value, bool (*read)(lua_State*, int, Value*, const char*), void (Node::*set)(const Value&)>
int nodeSetPair(lua_State* L, const char* function, const char* key)
{
    Node* node = selfOf<Node>(L, "mc.Node", function);
    const int argc = argCount(L);
    if (argc == 1) {
        Value value;
        if (read(L, 2, &value, key))
            (node->*set)(value);
        return 0;
    }
    if (argc == 2) {
        double first = 0;
        double second = 0;
        if (luaval_to_number(L, 2, &first, key) && luaval_to_number(L, 3, &second, key))
            (node->*set)(Value(static_cast<float>(first), static_cast<float>(second)));
        return 0;
    }
    return wrongCount(L, kFormB, key, argc, 1);
}

int nodeSetContentSize(lua_State* L)
{
    return nodeSetPair<Size, luaval_to_size, &Node::setContentSize>(L, "lbind_mica_Node_setContentSize",
                                                                    "mc.Node:setContentSize");
}

int nodeSetAnchorPoint(lua_State* L)
{
    return nodeSetPair<Vec2, luaval_to_vec2, &Node::setAnchorPoint>(L, "lbind_mica_Node_setAnchorPoint",
                                                                    "mc.Node:setAnchorPoint");
}

int nodeEnumerateChildren(lua_State* L)
{
    Node* node = selfOf<Node>(L, "mc.Node", "lua_mica_Node_enumerateChildren");
    if (argCount(L) != 2)
        return wrongCount(L, kFormB, "enumerateChildren", argCount(L), 2);
    const std::string name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    const int handler = handlerAt(L, 3);
    LuaStack* stack = engine()->getLuaStack();
    node->enumerateChildren(name, [handler, stack, L](Node* child) {
        if (handler == 0)
            return false;
        push(L, "mc.Node", child);
        return stack->executeFunctionByHandler(handler, 1) != 0;
    });
    // The search's handler lives for the search only.
    if (handler)
        engine()->removeScriptHandler(handler);
    return 0;
}

bool readAffineTransform(lua_State* L, int index, AffineTransform* out)
{
    static const char* const kKeys[] = {"a", "b", "c", "d", "tx", "ty"};
    float values[6];
    for (int i = 0; i < 6; ++i) {
        lua_getfield(L, index, kKeys[i]);
        const bool present = !lua_isnil(L, -1);
        values[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        if (!present)
            return false;
    }
    *out = AffineTransform{values[0], values[1], values[2], values[3], values[4], values[5]};
    return true;
}

int nodeSetAdditionalTransform(lua_State* L)
{
    Node* node = selfOf<Node>(L, "mc.Node", "lua_mica_Node_setAdditionalTransform");
    const int argc = argCount(L);
    if (argc == 1 && lua_istable(L, 2)) {
        AffineTransform affine;
        if (readAffineTransform(L, 2, &affine)) {
            node->setAdditionalTransform(affine);
            return 0;
        }
        if (lua_objlen(L, 2) == 16) {
            Mat4 matrix;
            for (int i = 0; i < 16; ++i) {
                lua_rawgeti(L, 2, i + 1);
                matrix.m[i] = static_cast<float>(lua_tonumber(L, -1));
                lua_pop(L, 1);
            }
            node->setAdditionalTransform(&matrix);
            return 0;
        }
    }
    return wrongCount(L, kFormB, "mc.Node:setAdditionalTransform", argc, 1);
}

// --- Scheduler ---

int schedulerScheduleScriptFunc(lua_State* L)
{
    Scheduler* scheduler = selfOf<Scheduler>(L, "mc.Scheduler", "lbind_mica_Scheduler_scheduleScriptFunc");
    if (argCount(L) != 3)
        return wrongCount(L, kFormA, "mc.Scheduler:scheduleScriptFunc", argCount(L), 3);
    const float interval = lua_isnumber(L, 3) ? static_cast<float>(lua_tonumber(L, 3)) : 0.0f;
    const bool paused = lua_toboolean(L, 4) != 0;
    const int handler = handlerAt(L, 2);
    lua_pushnumber(L, scheduler->scheduleScriptFunc(static_cast<unsigned int>(handler), interval, paused));
    return 1;
}

int schedulerUnscheduleScriptEntry(lua_State* L)
{
    Scheduler* scheduler = selfOf<Scheduler>(L, "mc.Scheduler", "lbind_mica_Scheduler_unscheduleScriptEntry");
    if (argCount(L) != 1)
        return wrongCount(L, kFormA, "mc.Scheduler:unscheduleScriptEntry", argCount(L), 1);
    const double id = lua_tonumber(L, 2);
    scheduler->unscheduleScriptEntry(id > 0 ? static_cast<unsigned int>(id) : 0u);
    return 0;
}

// --- CallFunc ---

/// The optional data of a script call-function action: a registry reference in the state that
/// made it, dropped after the first run (copies of the action share it).
struct CallFuncData {
    lua_State* state{nullptr};
    int ref{LUA_NOREF};
};

int callFuncCreate(lua_State* L)
{
    const int argc = argCount(L);
    if (argc != 1 && argc != 2)
        return wrongCount(L, kFormA, "mc.CallFunc:create", argc, 1);
    const int handler = handlerAt(L, 2);
    std::shared_ptr<CallFuncData> data;
    if (argc == 2) {
        data = std::make_shared<CallFuncData>();
        data->state = L;
        lua_pushvalue(L, 3);
        data->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    LuaCallFunc* action = LuaCallFunc::create([data](void* self, Node* target) {
        const int id = ScriptHandlerMgr::getInstance()->getObjectHandler(static_cast<Ref*>(self), Kind::CALLFUNC);
        LuaStack* stack = engine()->getLuaStack();
        if (id == 0 || !stack)
            return;
        lua_State* S = stack->getLuaState();
        push(S, "mc.Node", target);
        int numArgs = 1;
        const bool hasData = data && data->ref != LUA_NOREF && data->state == S;
        if (hasData) {
            lua_rawgeti(S, LUA_REGISTRYINDEX, data->ref);
            if (lua_istable(S, -1))
                ++numArgs;
            else
                lua_pop(S, 1);
        }
        stack->executeFunctionByHandler(id, numArgs);
        if (hasData) {
            luaL_unref(S, LUA_REGISTRYINDEX, data->ref);
            data->ref = LUA_NOREF;
        }
        stack->clean();
    });
    if (!action) {
        lua_pushnil(L);
        return 1;
    }
    setHandler(action, handler, Kind::CALLFUNC);
    push(L, "mc.CallFunc", action);
    return 1;
}

// --- Sequence and Spawn ---

/// Collects actions from one list argument or from every argument.
Vector<FiniteTimeAction*> actionsFrom(lua_State* L, int argc)
{
    Vector<FiniteTimeAction*> actions;
    auto take = [&](int index) {
        if (auto* action = objectAt<FiniteTimeAction>(L, index, "mc.FiniteTimeAction"))
            actions.pushBack(action);
    };
    if (argc == 1 && lua_istable(L, 2)) {
        const int length = static_cast<int>(lua_objlen(L, 2));
        for (int i = 1; i <= length; ++i) {
            lua_rawgeti(L, 2, i);
            take(lua_gettop(L));
            lua_pop(L, 1);
        }
    } else {
        for (int i = 2; i <= argc + 1; ++i)
            take(i);
    }
    return actions;
}

int sequenceCreate(lua_State* L)
{
    const int argc = argCount(L);
    if (argc < 1)
        return wrongCount(L, kFormA, "mc.Sequence:create", argc, 1);
    push(L, "mc.Sequence", Sequence::create(actionsFrom(L, argc)));
    return 1;
}

int spawnCreate(lua_State* L)
{
    const int argc = argCount(L);
    if (argc < 1)
        return wrongCount(L, kFormA, "mc.Spawn:create", argc, 1);
    push(L, "mc.Spawn", Spawn::create(actionsFrom(L, argc)));
    return 1;
}

// --- Layer multiplexer ---

int layerMultiplexCreate(lua_State* L)
{
    const int argc = argCount(L);
    if (argc < 1)
        return wrongCount(L, kFormA, "mc.LayerMultiplex:create", argc, 1);
    // Values that are not userdata are skipped; an engine object that is not a layer is refused
    // like any userdata that is not an engine object.
    Vector<Layer*> layers;
    for (int i = 2; i <= argc + 1; ++i) {
        if (lua_type(L, i) != LUA_TUSERDATA)
            continue;
        Layer* layer = objectAt<Layer>(L, i, "mc.Layer");
        if (!layer)
            return luaL_error(L, "error in lbind_mica_LayerMultiplex_create \n");
        layers.pushBack(layer);
    }
    push(L, "mc.LayerMultiplex", LayerMultiplex::createWithArray(layers));
    return 1;
}

// --- Bézier actions ---

template <class Action>
int bezierCreate(lua_State* L, const char* key, const char* type)
{
    const int argc = argCount(L);
    if (argc != 2)
        return wrongCount(L, kFormA, key, argc, 2);
    double duration = 0;
    if (!luaval_to_number(L, 2, &duration, key))
        return 0;
    Vec2* points = nullptr;
    int count = 0;
    if (!luaval_to_array_of_vec2(L, 3, &points, &count, key))
        return 0;
    std::unique_ptr<Vec2[]> owned(points);
    if (count < 3)
        return 0;
    _ccBezierConfig config;
    config.controlPoint_1 = points[0];
    config.controlPoint_2 = points[1];
    config.endPosition = points[2];
    Action* action = Action::create(static_cast<float>(duration), config);
    if (!action)
        return wrongCount(L, kFormA, key, argc, 2);
    push(L, type, action);
    return 1;
}

int bezierByCreate(lua_State* L) { return bezierCreate<BezierBy>(L, "mc.BezierBy:create", "mc.BezierBy"); }
int bezierToCreate(lua_State* L) { return bezierCreate<BezierTo>(L, "mc.BezierTo:create", "mc.BezierTo"); }

// --- Spline actions ---

/// Reads duration, the point table and (with `tension`) the tension; makes the action from a
/// point array. No result when an argument does not convert; an empty table or a failed create
/// raise the wrong-count error, as for a wrong count.
template <class Action>
int splineCreate(lua_State* L, const char* key, const char* type, bool tension)
{
    const int argc = argCount(L);
    const int expected = tension ? 3 : 2;
    if (argc != expected)
        return wrongCount(L, kFormA, key, argc, expected);
    double duration = 0;
    if (!luaval_to_number(L, 2, &duration, key))
        return 0;
    Vec2* points = nullptr;
    int count = 0;
    if (!luaval_to_array_of_vec2(L, 3, &points, &count, key))
        return 0;
    std::unique_ptr<Vec2[]> owned(points);
    double tensionValue = 0;
    if (tension && !luaval_to_number(L, 4, &tensionValue, key))
        return 0;
    Action* action = nullptr;
    if (count > 0) {
        PointArray* array = PointArray::create(count);
        for (int i = 0; array && i < count; ++i)
            array->addControlPoint(points[i]);
        if (array) {
            if constexpr (std::is_same_v<Action, CardinalSplineBy>)
                action = Action::create(static_cast<float>(duration), array, static_cast<float>(tensionValue));
            else
                action = Action::create(static_cast<float>(duration), array);
        }
    }
    if (!action)
        return wrongCount(L, kFormA, key, argc, expected);
    push(L, type, action);
    return 1;
}

int cardinalSplineByCreate(lua_State* L)
{
    return splineCreate<CardinalSplineBy>(L, "mc.CardinalSplineBy:create", "mc.CardinalSplineBy", true);
}
int catmullRomByCreate(lua_State* L)
{
    return splineCreate<CatmullRomBy>(L, "mc.CatmullRomBy:create", "mc.CatmullRomBy", false);
}
int catmullRomToCreate(lua_State* L)
{
    return splineCreate<CatmullRomTo>(L, "mc.CatmullRomTo:create", "mc.CatmullRomTo", false);
}

/// "reverse" of grid and camera actions, pushed under the action's own registered class.
template <class Action>
int reverseAction(lua_State* L, const char* type, const char* key)
{
    Action* action = selfOf<Action>(L, type, key);
    if (argCount(L) != 0)
        return wrongCount(L, kFormB, key, argCount(L), 0);
    push(L, type, action->reverse());
    return 1;
}

int gridActionReverse(lua_State* L) { return reverseAction<GridAction>(L, "mc.GridAction", "mc.GridAction:reverse"); }
int actionCameraReverse(lua_State* L)
{
    return reverseAction<ActionCamera>(L, "mc.ActionCamera", "mc.ActionCamera:reverse");
}

// --- Event listeners ---

void sendListenerEvent(EventListener* listener, Kind kind, void* record, int* result = nullptr)
{
    NodeScriptArgs args(listener, record);
    const int value = engine()->handleEvent(kind, &args);
    if (result)
        *result = value;
}

/// Installs the native callback of `kind` on a listener that has a handler of that kind.
void installKeyboard(EventListenerKeyboard* listener, Kind kind)
{
    auto call = [listener, kind](EventKeyboard::KeyCode code, Event* event) {
        KeyboardScriptArgs record;
        record.keyCode = static_cast<int>(code);
        record.event = event;
        sendListenerEvent(listener, kind, &record);
    };
    if (kind == Kind::EVENT_KEYBOARD_PRESSED)
        listener->onKeyPressed = call;
    else
        listener->onKeyReleased = call;
}

void installTouch(EventListenerTouchOneByOne* listener, Kind kind)
{
    auto record = [](Touch* touch, Event* event) {
        ListenerTouchScriptArgs r;
        r.touch = touch;
        r.event = event;
        return r;
    };
    if (kind == Kind::EVENT_TOUCH_BEGAN) {
        listener->onTouchBegan = [listener, record](Touch* touch, Event* event) {
            ListenerTouchScriptArgs r = record(touch, event);
            int result = 0;
            sendListenerEvent(listener, Kind::EVENT_TOUCH_BEGAN, &r, &result);
            return result != 0;
        };
        return;
    }
    auto call = [listener, kind, record](Touch* touch, Event* event) {
        ListenerTouchScriptArgs r = record(touch, event);
        sendListenerEvent(listener, kind, &r);
    };
    if (kind == Kind::EVENT_TOUCH_MOVED)
        listener->onTouchMoved = call;
    else if (kind == Kind::EVENT_TOUCH_ENDED)
        listener->onTouchEnded = call;
    else
        listener->onTouchCancelled = call;
}

void installTouches(EventListenerTouchAllAtOnce* listener, Kind kind)
{
    auto call = [listener, kind](const std::vector<Touch*>& touches, Event* event) {
        ListenerTouchesScriptArgs record;
        record.touches = touches;
        record.event = event;
        sendListenerEvent(listener, kind, &record);
    };
    if (kind == Kind::EVENT_TOUCHES_BEGAN)
        listener->onTouchesBegan = call;
    else if (kind == Kind::EVENT_TOUCHES_MOVED)
        listener->onTouchesMoved = call;
    else if (kind == Kind::EVENT_TOUCHES_ENDED)
        listener->onTouchesEnded = call;
    else
        listener->onTouchesCancelled = call;
}

void installMouse(EventListenerMouse* listener, Kind kind)
{
    auto call = [listener, kind](Event* event) {
        MouseScriptArgs record;
        record.event = event;
        sendListenerEvent(listener, kind, &record);
    };
    if (kind == Kind::EVENT_MOUSE_DOWN)
        listener->onMouseDown = call;
    else if (kind == Kind::EVENT_MOUSE_UP)
        listener->onMouseUp = call;
    else if (kind == Kind::EVENT_MOUSE_MOVE)
        listener->onMouseMove = call;
    else
        listener->onMouseScroll = call;
}

/// What the script bindings know of one listener class.
template <class Listener>
struct ListenerBinding {
    const char* type;
    const char* createKey;
    const char* registerKey;
    const char* cloneKey;
    Kind first;
    Kind last;
    void (*install)(Listener*, Kind);
    /// The kinds in the order a copy takes them over.
    std::vector<Kind> cloneOrder;
};

const ListenerBinding<EventListenerKeyboard> kKeyboard{
    "mc.EventListenerKeyboard",     "mc.EventListenerKeyboard:create", "mc.EventListenerKeyboard:registerScriptHandler",
    "mc.EventListenerKeyboard:clone", Kind::EVENT_KEYBOARD_PRESSED,    Kind::EVENT_KEYBOARD_RELEASED,
    installKeyboard,                {Kind::EVENT_KEYBOARD_PRESSED, Kind::EVENT_KEYBOARD_RELEASED}};

const ListenerBinding<EventListenerTouchOneByOne> kTouchOneByOne{
    "mc.EventListenerTouchOneByOne",
    "mc.EventListenerTouchOneByOne:create",
    "mc.EventListenerTouchOneByOne:registerScriptHandler",
    "mc.EventListenerTouchOneByOne:clone",
    Kind::EVENT_TOUCH_BEGAN,
    Kind::EVENT_TOUCH_CANCELLED,
    installTouch,
    {Kind::EVENT_TOUCH_BEGAN, Kind::EVENT_TOUCH_MOVED, Kind::EVENT_TOUCH_ENDED, Kind::EVENT_TOUCH_CANCELLED}};

const ListenerBinding<EventListenerTouchAllAtOnce> kTouchAllAtOnce{
    "mc.EventListenerTouchAllAtOnce",
    "mc.EventListenerTouchAllAtOnce:create",
    "mc.EventListenerTouchAllAtOnce:registerScriptHandler",
    "mc.EventListenerTouchAllAtOnce:clone",
    Kind::EVENT_TOUCHES_BEGAN,
    Kind::EVENT_TOUCHES_CANCELLED,
    installTouches,
    {Kind::EVENT_TOUCHES_BEGAN, Kind::EVENT_TOUCHES_MOVED, Kind::EVENT_TOUCHES_ENDED, Kind::EVENT_TOUCHES_CANCELLED}};

const ListenerBinding<EventListenerMouse> kMouse{
    "mc.EventListenerMouse",
    "mc.EventListenerMouse:create",
    "mc.EventListenerMouse:registerScriptHandler",
    "mc.EventListenerMouse:clone",
    Kind::EVENT_MOUSE_DOWN,
    Kind::EVENT_MOUSE_SCROLL,
    installMouse,
    {Kind::EVENT_MOUSE_DOWN, Kind::EVENT_MOUSE_MOVE, Kind::EVENT_MOUSE_SCROLL, Kind::EVENT_MOUSE_UP}};

template <class Listener, const ListenerBinding<Listener>& B>
int listenerCreate(lua_State* L)
{
    if (argCount(L) != 0)
        return wrongCount(L, kFormA, B.createKey, argCount(L), 0);
    Listener* listener = Listener::create();
    if (!listener)
        return 0;
    push(L, B.type, listener);
    return 1;
}

template <class Listener, const ListenerBinding<Listener>& B>
int listenerRegisterScriptHandler(lua_State* L)
{
    Listener* listener = selfOf<Listener>(L, B.type, B.registerKey);
    if (argCount(L) != 2)
        return wrongCount(L, kFormA, B.registerKey, argCount(L), 2);
    const int kind = static_cast<int>(lua_tonumber(L, 3));
    if (kind < static_cast<int>(B.first) || kind > static_cast<int>(B.last))
        return 0;
    setHandler(listener, handlerAt(L, 2), static_cast<Kind>(kind));
    B.install(listener, static_cast<Kind>(kind));
    return 0;
}

template <class Listener, const ListenerBinding<Listener>& B>
int listenerClone(lua_State* L)
{
    Listener* source = selfOf<Listener>(L, B.type, B.cloneKey);
    if (argCount(L) != 0)
        return wrongCount(L, kFormA, B.cloneKey, argCount(L), 0);
    Listener* copy = Listener::create();
    if (!copy)
        return 0;
    ScriptHandlerMgr* handlers = ScriptHandlerMgr::getInstance();
    for (const Kind kind : B.cloneOrder) {
        const int handler = handlers->getObjectHandler(source, kind);
        if (handler == 0)
            continue;
        const int own = engine()->reallocateScriptHandler(handler);
        if (own <= 0)
            continue;
        handlers->addObjectHandler(copy, own, kind);
        B.install(copy, kind);
    }
    if constexpr (std::is_same_v<Listener, EventListenerTouchOneByOne>)
        copy->setSwallowTouches(source->isSwallowTouches());
    push(L, B.type, copy);
    return 1;
}

int customListenerCreate(lua_State* L)
{
    if (argCount(L) != 2)
        return wrongCount(L, kFormA, "mc.EventListenerCustom:create", argCount(L), 2);
    const std::string name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    const int handler = handlerAt(L, 3);
    EventListenerCustom* listener = LuaEventListenerCustom::create(name);
    if (!listener) {
        if (handler)
            engine()->removeScriptHandler(handler);
        lua_pushnil(L);
        return 1;
    }
    setHandler(listener, handler, Kind::EVENT_CUSTIOM);
    push(L, "mc.EventListenerCustom", listener);
    return 1;
}

int accelerationListenerCreate(lua_State* L)
{
    if (argCount(L) != 1)
        return wrongCount(L, kFormA, "mc.EventListenerAcceleration:create", argCount(L), 1);
    const int handler = handlerAt(L, 2);
    EventListenerAcceleration* listener = LuaEventListenerAcceleration::create();
    if (!listener) {
        if (handler)
            engine()->removeScriptHandler(handler);
        lua_pushnil(L);
        return 1;
    }
    setHandler(listener, handler, Kind::EVENT_ACC);
    push(L, "mc.EventListenerAcceleration", listener);
    return 1;
}

} // namespace

EventListenerAcceleration* LuaEventListenerAcceleration::create()
{
    auto self = std::make_shared<EventListener*>(nullptr);
    EventListenerAcceleration* listener =
        EventListenerAcceleration::create([self](Acceleration* acc, Event* event) {
            AccelerationScriptArgs record;
            record.acc = acc;
            record.event = event;
            sendListenerEvent(*self, Kind::EVENT_ACC, &record);
        });
    if (listener)
        *self = listener;
    return listener;
}

EventListenerCustom* LuaEventListenerCustom::create(const std::string& eventName)
{
    auto self = std::make_shared<EventListener*>(nullptr);
    EventListenerCustom* listener = EventListenerCustom::create(
        eventName, [self](EventCustom* event) { sendListenerEvent(*self, Kind::EVENT_CUSTIOM, event); });
    if (listener)
        *self = listener;
    return listener;
}

const ManualAddition k_mc_manualAdditions[] = {
    {"mc.Node", "registerScriptHandler", nodeRegisterScriptHandler},
    {"mc.Node", "unregisterScriptHandler", nodeUnregisterScriptHandler},
    {"mc.Node", "scheduleUpdateWithPriorityLua", nodeScheduleUpdateWithPriorityLua},
    {"mc.Node", "unscheduleUpdate", nodeUnscheduleUpdate},
    {"mc.Node", "getPosition", nodeGetPosition},
    {"mc.Node", "setContentSize", nodeSetContentSize},
    {"mc.Node", "setAnchorPoint", nodeSetAnchorPoint},
    {"mc.Node", "enumerateChildren", nodeEnumerateChildren},
    {"mc.Node", "setAdditionalTransform", nodeSetAdditionalTransform},
    {"mc.Scheduler", "scheduleScriptFunc", schedulerScheduleScriptFunc},
    {"mc.Scheduler", "unscheduleScriptEntry", schedulerUnscheduleScriptEntry},
    {"mc.Sequence", "create", sequenceCreate},
    {"mc.CallFunc", "create", callFuncCreate},
    {"mc.Spawn", "create", spawnCreate},
    {"mc.BezierBy", "create", bezierByCreate},
    {"mc.BezierTo", "create", bezierToCreate},
    {"mc.CardinalSplineBy", "create", cardinalSplineByCreate},
    {"mc.CatmullRomBy", "create", catmullRomByCreate},
    {"mc.CatmullRomTo", "create", catmullRomToCreate},
    {"mc.EventListenerKeyboard", "create", listenerCreate<EventListenerKeyboard, kKeyboard>},
    {"mc.EventListenerKeyboard", "registerScriptHandler", listenerRegisterScriptHandler<EventListenerKeyboard, kKeyboard>},
    {"mc.EventListenerKeyboard", "clone", listenerClone<EventListenerKeyboard, kKeyboard>},
    {"mc.EventListenerTouchOneByOne", "create", listenerCreate<EventListenerTouchOneByOne, kTouchOneByOne>},
    {"mc.EventListenerTouchOneByOne", "registerScriptHandler", listenerRegisterScriptHandler<EventListenerTouchOneByOne, kTouchOneByOne>},
    {"mc.EventListenerTouchOneByOne", "clone", listenerClone<EventListenerTouchOneByOne, kTouchOneByOne>},
    {"mc.EventListenerTouchAllAtOnce", "create", listenerCreate<EventListenerTouchAllAtOnce, kTouchAllAtOnce>},
    {"mc.EventListenerTouchAllAtOnce", "registerScriptHandler", listenerRegisterScriptHandler<EventListenerTouchAllAtOnce, kTouchAllAtOnce>},
    {"mc.EventListenerTouchAllAtOnce", "clone", listenerClone<EventListenerTouchAllAtOnce, kTouchAllAtOnce>},
    {"mc.EventListenerMouse", "create", listenerCreate<EventListenerMouse, kMouse>},
    {"mc.EventListenerMouse", "registerScriptHandler", listenerRegisterScriptHandler<EventListenerMouse, kMouse>},
    {"mc.EventListenerMouse", "clone", listenerClone<EventListenerMouse, kMouse>},
    {"mc.EventListenerCustom", "create", customListenerCreate},
    {"mc.EventListenerAcceleration", "create", accelerationListenerCreate},
    {"mc.LayerMultiplex", "create", layerMultiplexCreate},
    {"mc.ActionCamera", "reverse", actionCameraReverse},
    {"mc.GridAction", "reverse", gridActionReverse},
    {nullptr, nullptr, nullptr},
};

} // namespace mica

int register_all_mica_manual(lua_State* L)
{
    if (!L)
        return 0;
    // Consecutive entries of one class share a lookup of its table; a class without a table is
    // skipped. Through lbind, so that lookups built before see the new members.
    for (const mica::ManualAddition* a = mica::k_mc_manualAdditions; a->type;) {
        lua_pushstring(L, a->type);
        lua_rawget(L, LUA_REGISTRYINDEX);
        const char* type = a->type;
        const bool found = lua_istable(L, -1);
        for (; a->type && std::strcmp(a->type, type) == 0; ++a) {
            if (found)
                lbind_function(L, a->name, a->function);
        }
        lua_pop(L, 1);
    }
    return 0;
}
