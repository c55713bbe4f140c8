// Hand-written members of the "mc" classes: script callbacks on nodes, the Scheduler, call-function
// actions, event listeners, layer input and menus, and actions built from argument lists and point
// tables.
#include "scripting/lua-bindings/manual/core/lua_mica_manual.h"
#include "scripting/lua-bindings/manual/core/lua_mica_drawing_manual.h"
#include "scripting/lua-bindings/manual/core/lua_mica_manual_support.h"
#include "scripting/lua-bindings/manual/core/lua_mica_utility_manual.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "actions/ActionCamera.h"
#include "actions/ActionGrid.h"
#include "actions/BezierBy.h"
#include "actions/CardinalSpline.h"
#include "actions/Sequence.h"
#include "actions/Spawn.h"
#include "core/base/Log.h"
#include "core/base/ScriptEngineManager.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventKeyboard.h"
#include "core/event/EventListenerAcceleration.h"
#include "core/event/EventListenerCustom.h"
#include "core/event/EventListenerKeyboard.h"
#include "core/event/EventListenerMouse.h"
#include "core/event/EventListenerTouch.h"
#include "core/event/EventTouch.h"
#include "core/files/UserDefault.h"
#include "effects/TMXLayer.h"
#include "effects/TMXTiledMap.h"
#include "core/frame/Scheduler.h"
#include "core/frame/ScriptSupport.h"
#include "core/legacy/DeprecatedDictionary.h"
#include "core/legacy/DeprecatedString.h"
#include "platform/linux/Device.h"
#include "scene/Camera.h"
#include "scene/Layer.h"
#include "scene/Menu.h"
#include "scene/MenuItem.h"
#include "scene/Node.h"
#include "scene/RenderTexture.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/LuaCallFunc.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaObjectState.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"
#include "text/Label.h"

namespace mica {
namespace {

using namespace manual;

/// Registers `handler` as the object's handler of `kind` (0 drops the old one).
void setHandler(Ref* object, int handler, Kind kind)
{
    // A 0 stands for "no function" wherever handler ids are read: callFuncCreate and listenerClone
    // take a 0 from getObjectHandler as nothing registered. It must therefore go to removal and
    // never be stored as an id.
    if (handler == 0)
        ScriptHandlerMgr::getInstance()->removeObjectHandler(object, kind);
    else
        ScriptHandlerMgr::getInstance()->addObjectHandler(object, handler, kind);
}

// --- Node ---

int nodeRegisterScriptHandler(lua_State* L)
{
    // Stack index 1 holds the object the method is called on, so the script's argument n sits at
    // index n + 1, and argCount leaves the object out. The luab helpers such as handlerArgument
    // take the argument number, while the lua_* calls take the stack index: the same function is 1
    // for the former and 2 for the latter.
    Node* node = selfOf<Node>(L, "mc.Node", "lbind_mica_Node_registerScriptHandler");
    if (argCount(L) != 1)
        return wrongCount(L, kFormA, "mc.Node:registerScriptHandler", argCount(L), 1);
    // When handlerArgument gives 0, setHandler takes its removal branch, so the call then does the
    // same as unregisterScriptHandler.
    setHandler(node, luab::handlerArgument(L, "mc.Node:registerScriptHandler", 1), Kind::NODE);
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
    // The priority is checked before handlerArgument turns the function into a handler; the other
    // way round, a refused call would leave behind a handler that nothing refers to. lua_isnumber
    // also accepts a string that reads as a number, so "5" passes like 5.
    if (!lua_isnumber(L, 3)) {
        log("mc.Node:scheduleUpdateWithPriorityLua: argument #2 is %s, not a number: nothing scheduled",
            luaL_typename(L, 3));
        return 0;
    }
    const int priority = intArg(L, 3);
    node->scheduleUpdateWithPriorityLua(luab::handlerArgument(L, "mc.Node:scheduleUpdateWithPriorityLua", 1), priority);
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
    // Up to two arguments are let through and never read. The position goes back as two separate
    // numbers and not as a table, hence the return count of 2.
    float x = 0;
    float y = 0;
    node->getPosition(&x, &y);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 2;
}

/// A node setter taking two numbers or one record table: `read` converts the table, `make` the
/// pair; a table with none of the record's fields is an error naming `form`, and any other
/// argument that does not convert changes nothing.
template <class Value, bool (*read)(lua_State*, int, Value*, const char*), void (Node::*set)(const Value&)>
int nodeSetPair(lua_State* L, const char* function, const char* key, const char* form)
{
    Node* node = selfOf<Node>(L, "mc.Node", function);
    const int argc = argCount(L);
    if (argc == 1) {
        // The setter runs only after the reader has accepted the table, so a refused table leaves
        // the node as it was and the script gets the error naming the expected form.
        Value value;
        if (!read(L, 2, &value, key))
            return mica::luab::refusedRecord(L, key, 1, form);
        (node->*set)(value);
        return 0;
    }
    if (argc == 2) {
        // Both numbers must convert before the setter runs, so a bad second argument cannot leave
        // the node half changed. For setContentSize(100, 50) argc is 2, the values are read at
        // indices 2 and 3, and the node gets Size(100, 50).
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
    // Value type, converter and setter are template arguments, and the compiler checks that they
    // fit together. Another setter of this kind needs a value type that can be built from two
    // floats and a setter taking it by const reference.
    return nodeSetPair<Size, luaval_to_size, &Node::setContentSize>(L, "lbind_mica_Node_setContentSize",
                                                                    "mc.Node:setContentSize", "table {width, height}");
}

int nodeSetAnchorPoint(lua_State* L)
{
    return nodeSetPair<Vec2, luaval_to_vec2, &Node::setAnchorPoint>(L, "lbind_mica_Node_setAnchorPoint",
                                                                    "mc.Node:setAnchorPoint", "table {x, y}");
}

int nodeEnumerateChildren(lua_State* L)
{
    Node* node = selfOf<Node>(L, "mc.Node", "lua_mica_Node_enumerateChildren");
    if (argCount(L) != 2)
        return wrongCount(L, kFormB, "enumerateChildren", argCount(L), 2);
    // The type is tested first because lua_tostring gives null for a table or nil, and a
    // std::string must not be built from null. Anything but a string searches with an empty name.
    const std::string name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    const int handler = luab::handlerArgument(L, "mc.Node:enumerateChildren", 2);
    LuaStack* stack = engine()->getLuaStack();
    // The lambda captures handler and stack by value and is used for this one search, which is why
    // the handler can be dropped as soon as enumerateChildren has returned.
    node->enumerateChildren(name, [handler, stack](Node* child) {
        // Without a handler each visited child is answered with false and no Lua code runs. With
        // one, any result other than 0 becomes true for the search.
        if (handler == 0)
            return false;
        // The handler runs on the stack's own state, not on the caller's (a coroutine's): the
        // child goes where the call is built.
        return stack->callHandler(handler, [child](LuaStack& s) { push(s.getLuaState(), "mc.Node", child); }) != 0;
    });
    // The search's handler lives for the search only.
    if (handler)
        engine()->removeScriptHandler(handler);
    return 0;
}

/// A node's enter or exit callback from a script: the function, called without arguments, is held
/// by the callback (let go when replaced or with the node); a nil clears it, anything else is refused.
template <void (Node::*set)(const std::function<void()>&)>
int nodeSetStageCallback(lua_State* L, const char* function, const char* key)
{
    Node* node = selfOf<Node>(L, "mc.Node", function);
    if (argCount(L) != 1)
        return wrongCount(L, kFormB, key, argCount(L), 1);
    // The clearing case is settled before an OwnedHandler is made from the argument, so that a nil
    // empties the callback instead of being wrapped as a function.
    if (luab::clearsCallback(L, key, 1)) {
        (node->*set)(nullptr);
        return 0;
    }
    // OwnedHandler is given the stack index, so 2 is the script's first argument. The shared
    // pointer lets all copies of the std::function refer to one handler, which goes when the last
    // copy does.
    auto handler = std::make_shared<const OwnedHandler>(L, 2);
    (node->*set)([handler] {
        // Held for the call: the function may replace the callback running it.
        const std::shared_ptr<const OwnedHandler> held = handler;
        // The empty lambda is the step that would push arguments; leaving it empty is what makes
        // the script function run with none.
        held->call([](LuaStack&) {});
    });
    return 0;
}

int nodeSetOnEnterCallback(lua_State* L)
{
    return nodeSetStageCallback<&Node::setOnEnterCallback>(L, "lua_mica_Node_setOnEnterCallback",
                                                           "mc.Node:setOnEnterCallback");
}

int nodeSetOnExitCallback(lua_State* L)
{
    return nodeSetStageCallback<&Node::setOnExitCallback>(L, "lua_mica_Node_setOnExitCallback",
                                                          "mc.Node:setOnExitCallback");
}

int nodeSetOnEnterTransitionDidFinishCallback(lua_State* L)
{
    return nodeSetStageCallback<&Node::setonEnterTransitionDidFinishCallback>(
        L, "lua_mica_Node_setonEnterTransitionDidFinishCallback", "mc.Node:setonEnterTransitionDidFinishCallback");
}

int nodeSetOnExitTransitionDidStartCallback(lua_State* L)
{
    return nodeSetStageCallback<&Node::setonExitTransitionDidStartCallback>(
        L, "lua_mica_Node_setonExitTransitionDidStartCallback", "mc.Node:setonExitTransitionDidStartCallback");
}

// Fills out from the fields a, b, c, d, tx and ty, and returns false at the first one that is nil.
// out is written only when all six are there, so the caller can try another table form after a
// failure. A field that is present but not a number reads as 0.
bool readAffineTransform(lua_State* L, int index, AffineTransform* out)
{
    static const char* const kKeys[] = {"a", "b", "c", "d", "tx", "ty"};
    float values[6];
    for (int i = 0; i < 6; ++i) {
        lua_getfield(L, index, kKeys[i]);
        // Presence is noted before the pop because the value is gone from the stack afterwards,
        // and the pop comes before the early return so that a missing field leaves the stack as it
        // was found.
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
    // Two table forms are told apart by content. The named fields are tried first; a plain list of
    // 16 numbers has no field "a", so it fails there at once and goes on to the length test. A
    // table that fits neither form ends in the wrong-count error, even though the count was right.
    if (argc == 1 && lua_istable(L, 2)) {
        AffineTransform affine;
        if (readAffineTransform(L, 2, &affine)) {
            node->setAdditionalTransform(affine);
            return 0;
        }
        if (lua_objlen(L, 2) == 16) {
            Mat4 matrix;
            // Lua lists start at 1 and the C++ array at 0, so list entry 1 goes to m[0] and entry
            // 16 to m[15], in the matrix's own storage order. An entry that is not a number
            // becomes 0.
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

// --- Layer input ---

constexpr const char* kTouchEnabled = "touchEnabled";
// Chooses the kind of touch listener: 0, which is also what a missing entry reads as, gives the
// all-at-once listener, and any other value the one-by-one listener.
constexpr const char* kTouchMode = "touchMode";
// A 0 here means no fixed priority: LayerInputSettings::add then orders the listener by the
// layer's place in the scene graph.
constexpr const char* kPriority = "priority";
// Written with setInteger as 0 or 1 and read with flag, which understands both integers and
// booleans. It matters only to the one-by-one listener.
constexpr const char* kSwallowTouches = "swallowTouches";
// This key and the other listener keys hold listener objects, while the keys above hold plain
// settings. Both kinds share one dictionary, so the names must stay distinct, and a new listener
// key also has to be added to ownerExited and removeListeners.
constexpr const char* kTouchListenerOneByOne = "touchListenerOneByOne";
constexpr const char* kTouchListenerAllAtOnce = "touchListenerAllAtOnce";
constexpr const char* kKeyboardEnabled = "keyboardEnabled";
constexpr const char* kKeyboardListener = "keyboardListener";
constexpr const char* kAccelerometerEnabled = "accelerometerEnabled";
constexpr const char* kAccListener = "accListener";

// Declared ahead because LayerInputSettings::ownerEntered calls these three, while their
// definitions need the complete LayerInputSettings class.
void setTouchEnabledForLayer(Layer* layer, bool enabled);
void setKeyboardListener(Layer* layer, bool enabled);
void setAccelerometerListener(Layer* layer, bool enabled);

/**
 * A layer's script input settings and listeners, kept in the bindings' side table (never in the
 * layer's user object, which is the script's). The listeners call the layer by address, so none
 * may outlive its presence on the stage: they leave the dispatcher when the layer exits (a
 * fixed-priority listener is not tied to the layer there) or ends, and come back on enter for the
 * inputs still switched on.
 */
class LayerInputSettings : public LuaObjectState {
public:
    // The name under which settingsOf stores and finds this object among a layer's states.
    // settingsOf casts whatever it finds there to LayerInputSettings without a check, so no other
    // state class may use the same key.
    static constexpr const char* kKey = "layerInput";

    explicit LayerInputSettings(Layer* layer) : m_layer(layer), m_values(new __Dictionary()) {}

    ~LayerInputSettings() override
    {
        // Has to come first: removeListeners still looks the listeners up in m_values and takes
        // them out through m_dispatcher, and both are let go right after.
        removeListeners();
        if (m_dispatcher)
            m_dispatcher->release();
        m_values->release();
    }

    void ownerExited() override
    {
        // The listeners leave the dispatcher before their entries leave the dictionary, since
        // removeListeners finds them through those entries. The enabled flags, touch mode,
        // priority and swallow setting are kept, and they are what ownerEntered builds the
        // listeners from again.
        removeListeners();
        m_values->removeObjectForKey(kTouchListenerOneByOne);
        m_values->removeObjectForKey(kTouchListenerAllAtOnce);
        m_values->removeObjectForKey(kKeyboardListener);
        m_values->removeObjectForKey(kAccListener);
    }

    void ownerEntered() override
    {
        // The flags alone decide what comes back. A layer that had touch on and keyboard off when
        // it exited gets a new touch listener, made with the current mode and priority, and no
        // keyboard listener.
        if (flag(kTouchEnabled))
            setTouchEnabledForLayer(m_layer, true);
        if (flag(kKeyboardEnabled))
            setKeyboardListener(m_layer, true);
        if (flag(kAccelerometerEnabled))
            setAccelerometerListener(m_layer, true);
    }

    EventListener* listener(const char* key) const
    {
        // The cast gives null both when the key is missing and when the entry is not a listener,
        // so callers have a single case to test.
        return dynamic_cast<EventListener*>(m_values->objectForKey(key));
    }
    bool has(const char* key) const { return m_values->objectForKey(key) != nullptr; }
    bool flag(const char* key) const
    {
        // Settings are stored either by setFlag as a boolean or by setInteger as a number, and
        // both are understood here. A missing key reads as false, so a fresh settings object has
        // all inputs off and does not swallow touches.
        if (auto* b = dynamic_cast<__Bool*>(m_values->objectForKey(key)))
            return b->getValue();
        if (auto* i = dynamic_cast<__Integer*>(m_values->objectForKey(key)))
            return i->getValue() != 0;
        return false;
    }
    int integer(const char* key) const
    {
        // Reads only entries written by setInteger; a missing key, or one written by setFlag,
        // gives 0. For the touch mode that means all at once, and for the priority it means scene
        // graph order.
        auto* i = dynamic_cast<__Integer*>(m_values->objectForKey(key));
        return i ? i->getValue() : 0;
    }
    void setFlag(const char* key, bool value) { m_values->setObject(__Bool::create(value), key); }
    void setInteger(const char* key, int value) { m_values->setObject(__Integer::create(value), key); }
    void remove(const char* key) { m_values->removeObjectForKey(key); }

    /// Adds a listener for the layer (fixed priority when non-zero) and keeps it under key.
    void add(Layer* layer, EventDispatcher* dispatcher, EventListener* listener, const char* key, int priority = 0)
    {
        // Keeps a reference to the dispatcher that holds the listeners, so that it is still there
        // when they must be removed on exit or in the destructor. The new one is retained before
        // the old one is released.
        if (dispatcher != m_dispatcher) {
            if (dispatcher)
                dispatcher->retain();
            if (m_dispatcher)
                m_dispatcher->release();
            m_dispatcher = dispatcher;
        }
        // A fixed priority of 0 is not used: 0 selects scene graph order, which ties the listener
        // to the layer. With -10, say, the listener is added at fixed priority -10 and is not tied
        // to the layer, so removing it on exit is up to this class. dispatcher must not be null
        // here; the callers test it first.
        if (priority != 0)
            dispatcher->addEventListenerWithFixedPriority(listener, priority);
        else
            dispatcher->addEventListenerWithSceneGraphPriority(listener, layer);
        // Recorded under its key so that the next change of the setting, the layer's exit or the
        // destructor can find this very listener and take it out again.
        m_values->setObject(listener, key);
    }

private:
    void removeListeners()
    {
        // No dispatcher has been recorded until the first add, so there is no listener to take out
        // either.
        if (!m_dispatcher)
            return;
        for (const char* key : {kTouchListenerOneByOne, kTouchListenerAllAtOnce, kKeyboardListener, kAccListener})
            if (EventListener* l = listener(key))
                m_dispatcher->removeEventListener(l);
    }

    // A plain pointer that is not retained: the settings hang on the layer, and a reference back
    // would keep the layer alive through its own settings.
    Layer* m_layer;
    // Holds flags, numbers and listeners by key. It is made with new in the constructor, and that
    // reference is given up in the destructor.
    __Dictionary* m_values;
    // Retained by add and null until then. It is the dispatcher the recorded listeners were added
    // to, so removal goes there and does not ask the layer again.
    EventDispatcher* m_dispatcher{nullptr};
};

/// The layer's settings; made and stored when `create`.
LayerInputSettings* settingsOf(Layer* layer, bool create)
{
    // States are found by layer and key together. With create false a null result means the layer
    // never had input settings, which the getters and the unregister calls use to avoid making an
    // object just to read or clear it.
    LuaObjectStates* states = LuaObjectStates::getInstance();
    if (auto* settings = static_cast<LayerInputSettings*>(states->get(layer, LayerInputSettings::kKey)))
        return settings;
    if (!create)
        return nullptr;
    auto* settings = new LayerInputSettings(layer);
    states->set(layer, LayerInputSettings::kKey, settings);
    // Gives up the reference that came from new. From here on the state table's reference keeps
    // the object alive, so set has to come before this line, and callers must not release what
    // they are given.
    settings->release();
    return settings;
}

// Wraps data in a script event and returns the engine's answer. Without a script engine the answer
// is 0, which sendLayerTouch's caller reads as "touch not taken".
int sendLayerEvent(ScriptEventType type, void* data)
{
    ScriptEngineProtocol* scriptEngine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (!scriptEngine)
        return 0;
    ScriptEvent event(type, data);
    return scriptEngine->sendEvent(&event);
}

int sendLayerTouch(Layer* layer, EventTouch::EventCode phase, Touch* touch, Event* event)
{
    // The argument record lives on the C++ stack and is passed on by address, so it is good only
    // until this call returns.
    LayerTouchScriptArgs args(static_cast<int>(phase), static_cast<Ref*>(layer), touch, event);
    return sendLayerEvent(kTouchEvent, &args);
}

void sendLayerTouches(Layer* layer, EventTouch::EventCode phase, const std::vector<Touch*>& touches, Event* event)
{
    // The touches are passed by address, not copied into a new list, and the answer of the script
    // is dropped because the all-at-once callbacks return nothing.
    LayerTouchesScriptArgs args(static_cast<int>(phase), static_cast<Ref*>(layer), &touches, event);
    sendLayerEvent(kTouchesEvent, &args);
}

void setTouchEnabledForLayer(Layer* layer, bool enabled)
{
    if (!layer)
        return;
    LayerInputSettings* settings = settingsOf(layer, true);
    if (!settings)
        return;
    // Stored before any of the early returns below, so a layer without a dispatcher still
    // remembers what was asked, and ownerEntered can act on it later.
    settings->setFlag(kTouchEnabled, enabled);
    EventListener* allAtOnce = settings->listener(kTouchListenerAllAtOnce);
    EventListener* oneByOne = settings->listener(kTouchListenerOneByOne);
    EventDispatcher* dispatcher = layer->getEventDispatcher();
    // Old listeners are taken out whether touch is being switched on or off. Switching on twice
    // therefore leaves one listener and not two, which would report each touch twice. At most one
    // of the two pointers is normally set, as each pass adds a single listener.
    if (dispatcher && (allAtOnce || oneByOne)) {
        dispatcher->removeEventListener(allAtOnce);
        dispatcher->removeEventListener(oneByOne);
        settings->remove(kTouchListenerAllAtOnce);
        settings->remove(kTouchListenerOneByOne);
    }
    // Switching off ends here: the listeners are gone and only the stored false remains.
    if (!enabled || !dispatcher)
        return;
    using Code = EventTouch::EventCode;
    const int priority = settings->integer(kPriority);
    // The mode decides which events the script hears: non-zero sends single touches as
    // kTouchEvent, and 0 sends whole groups as kTouchesEvent. The handler is the same in both
    // cases, registered under Kind::LAYER_TOUCHES.
    if (settings->integer(kTouchMode) != 0) {
        auto* listener = EventListenerTouchOneByOne::create();
        listener->setSwallowTouches(settings->flag(kSwallowTouches));
        // Only the answer to BEGAN counts: anything but 0 makes the callback return true, so the
        // script decides whether this listener takes the touch. The answers to the later phases
        // are dropped.
        listener->onTouchBegan = [layer](Touch* t, Event* e) { return sendLayerTouch(layer, Code::BEGAN, t, e) != 0; };
        listener->onTouchMoved = [layer](Touch* t, Event* e) { sendLayerTouch(layer, Code::MOVED, t, e); };
        listener->onTouchEnded = [layer](Touch* t, Event* e) { sendLayerTouch(layer, Code::ENDED, t, e); };
        listener->onTouchCancelled = [layer](Touch* t, Event* e) { sendLayerTouch(layer, Code::CANCELLED, t, e); };
        settings->add(layer, dispatcher, listener, kTouchListenerOneByOne, priority);
    } else {
        auto* listener = EventListenerTouchAllAtOnce::create();
        using Touches = std::vector<Touch*>;
        // The lambda takes the list by reference and hands it straight on during the call, so
        // nothing here keeps the touches once the event is over.
        listener->onTouchesBegan = [layer](const Touches& t, Event* e) { sendLayerTouches(layer, Code::BEGAN, t, e); };
        listener->onTouchesMoved = [layer](const Touches& t, Event* e) { sendLayerTouches(layer, Code::MOVED, t, e); };
        listener->onTouchesEnded = [layer](const Touches& t, Event* e) { sendLayerTouches(layer, Code::ENDED, t, e); };
        listener->onTouchesCancelled = [layer](const Touches& t, Event* e) {
            sendLayerTouches(layer, Code::CANCELLED, t, e);
        };
        settings->add(layer, dispatcher, listener, kTouchListenerAllAtOnce, priority);
    }
}

/// A changed touch setting takes effect at once while touch input is on.
void rebuildTouch(Layer* layer, LayerInputSettings* settings)
{
    // While touch is off a changed setting only has to be stored, since setTouchEnabledForLayer
    // reads mode, priority and swallow afresh each time it builds a listener.
    if (!settings->flag(kTouchEnabled))
        return;
    // The first call takes the listener out and writes the flag as false; the second writes it
    // back to true and builds a listener from the current settings, so the flag ends as it began.
    setTouchEnabledForLayer(layer, false);
    setTouchEnabledForLayer(layer, true);
}

Layer* layerSelf(lua_State* L, const char* function) { return selfOf<Layer>(L, "mc.Layer", function); }

int layerRegisterScriptTouchHandler(lua_State* L)
{
    Layer* layer = layerSelf(L, "lbind_mica_Layer_registerScriptTouchHandler");
    const int argc = argCount(L);
    if (argc < 1 || argc > 4)
        return wrongCount(L, kFormA, "mc.Layer:registerScriptTouchHandler", argc, 1);
    const int handler = luab::handlerArgument(L, "mc.Layer:registerScriptTouchHandler", 1);
    // The defaults for missing arguments are one touch at a time, priority 0 and swallowing.
    // registerScriptTouchHandler(fn, false, -10) has argc 3, so the priority is read at index 4 as
    // -10 and swallow stays true.
    const bool multiTouches = argc >= 2 && lua_toboolean(L, 3);
    const int priority = argc >= 3 ? intArg(L, 4) : 0;
    const bool swallow = argc >= 4 ? lua_toboolean(L, 5) != 0 : true;
    if (LayerInputSettings* settings = settingsOf(layer, true)) {
        const int mode = multiTouches ? 0 : 1;
        // Each setting is compared with the stored one first, so registering again with the same
        // arguments leaves the present listener alone. On fresh settings, a call with just a
        // function changes mode 0 to 1 and swallow false to true, and leaves the priority at 0.
        if (mode != settings->integer(kTouchMode)) {
            settings->setInteger(kTouchMode, mode);
            rebuildTouch(layer, settings);
        }
        if (priority != settings->integer(kPriority)) {
            settings->setInteger(kPriority, priority);
            rebuildTouch(layer, settings);
        }
        if (swallow != settings->flag(kSwallowTouches)) {
            // rebuildTouch runs after each changed value and not once at the end, so with touch
            // on, a call that changes all three settings rebuilds the listener three times; the
            // last one has them all.
            settings->setInteger(kSwallowTouches, swallow ? 1 : 0);
            rebuildTouch(layer, settings);
        }
    }
    // Registering a handler does not switch touch on. The listener comes from setTouchEnabled, and
    // the events it sends are answered by the handler stored here, so the two calls may come in
    // either order.
    setHandler(layer, handler, Kind::LAYER_TOUCHES);
    return 0;
}

/// Takes the listeners under keys out of the layer's dispatcher, then drops the handler of kind.
int layerUnregister(lua_State* L, const char* function, const char* key, std::initializer_list<const char*> listeners,
                    Kind kind)
{
    Layer* layer = layerSelf(L, function);
    if (argCount(L) != 0)
        return wrongCount(L, kFormA, key, argCount(L), 0);
    // Looked up without creating, so unregistering on a layer that never had input settings just
    // drops the handler and leaves no empty settings object behind.
    LayerInputSettings* settings = settingsOf(layer, false);
    if (EventDispatcher* dispatcher = layer->getEventDispatcher(); settings && dispatcher) {
        // The listeners are taken from the settings by key, which lets one function serve touch,
        // keypad and accelerometer: only the list of keys and the handler kind differ.
        for (const char* name : listeners)
            dispatcher->removeEventListener(settings->listener(name));
    }
    ScriptHandlerMgr::getInstance()->removeObjectHandler(layer, kind);
    return 0;
}

int layerUnregisterScriptTouchHandler(lua_State* L)
{
    // Both touch keys are given because the present listener may be of either sort, depending on
    // the mode in force when it was built.
    return layerUnregister(L, "lbind_mica_Layer_unregisterScriptTouchHandler", "mc.Layer:unregisterScriptTouchHandler",
                           {kTouchListenerOneByOne, kTouchListenerAllAtOnce}, Kind::LAYER_TOUCHES);
}

int layerUnregisterScriptKeypadHandler(lua_State* L)
{
    return layerUnregister(L, "lbind_mica_Layer_unregisterScriptKeypadHandler",
                           "mc.Layer:unregisterScriptKeypadHandler", {kKeyboardListener}, Kind::LAYER_KEYPAD);
}

int layerUnregisterScriptAccelerateHandler(lua_State* L)
{
    return layerUnregister(L, "lbind_mica_Layer_unregisterScriptAccelerateHandler",
                           "mc.Layer:unregisterScriptAccelerateHandler", {kAccListener}, Kind::LAYER_ACCELEROMETER);
}

int layerRegister(lua_State* L, const char* function, const char* key, Kind kind)
{
    Layer* layer = layerSelf(L, function);
    if (argCount(L) != 1)
        return wrongCount(L, kFormA, key, argCount(L), 1);
    // Stores only the handler. The events start with setKeyboardEnabled or
    // setAccelerometerEnabled, which add the listeners that send them.
    setHandler(layer, luab::handlerArgument(L, key, 1), kind);
    return 0;
}

int layerRegisterScriptKeypadHandler(lua_State* L)
{
    return layerRegister(L, "lbind_mica_Layer_registerScriptKeypadHandler", "mc.Layer:registerScriptKeypadHandler",
                         Kind::LAYER_KEYPAD);
}

int layerRegisterScriptAccelerateHandler(lua_State* L)
{
    return layerRegister(L, "lbind_mica_Layer_registerScriptAccelerateHandler",
                         "mc.Layer:registerScriptAccelerateHandler", Kind::LAYER_ACCELEROMETER);
}

int layerSetTouchEnabled(lua_State* L)
{
    Layer* layer = layerSelf(L, "lua_mica_Layer_setTouchEnabled");
    if (argCount(L) != 1)
        return wrongCount(L, kFormA, "mc.Layer:setTouchEnabled", argCount(L), 1);
    // lua_toboolean counts everything but nil and false as true, so setTouchEnabled(0) switches
    // touch on.
    setTouchEnabledForLayer(layer, lua_toboolean(L, 2) != 0);
    return 0;
}

/// A getter of the settings: no result while the layer has none.
template <class Read>
int layerGet(lua_State* L, const char* function, const char* key, Read read)
{
    Layer* layer = layerSelf(L, function);
    if (argCount(L) != 0)
        return wrongCount(L, kFormA, key, argCount(L), 0);
    LayerInputSettings* settings = settingsOf(layer, false);
    // Returning 0 means no value at all, so the script sees nil and not false until some setter
    // has made the settings.
    if (!settings)
        return 0;
    read(L, settings);
    return 1;
}

template <const char* const& Flag>
void pushFlag(lua_State* L, LayerInputSettings* settings)
{
    // The key is a template argument taken by reference, since a string literal cannot be one.
    // Each flag thus gets an ordinary function that layerGet can call with just the state and the
    // settings.
    lua_pushboolean(L, settings->flag(Flag));
}

int layerIsTouchEnabled(lua_State* L)
{
    return layerGet(L, "lua_mica_Layer_isTouchEnabled", "mc.Layer:isTouchEnabled", pushFlag<kTouchEnabled>);
}
int layerIsSwallowsTouches(lua_State* L)
{
    return layerGet(L, "lua_mica_Layer_isSwallowsTouches", "mc.Layer:isSwallowsTouches", pushFlag<kSwallowTouches>);
}
int layerIsKeyboardEnabled(lua_State* L)
{
    return layerGet(L, "lua_mica_Layer_isKeyboardEnabled", "mc.Layer:isKeyboardEnabled", pushFlag<kKeyboardEnabled>);
}
int layerIsAccelerometerEnabled(lua_State* L)
{
    return layerGet(L, "lua_mica_Layer_isAccelerometerEnabled", "mc.Layer:isAccelerometerEnabled",
                    pushFlag<kAccelerometerEnabled>);
}
int layerGetTouchMode(lua_State* L)
{
    // The mode goes back as the stored number; settings that exist without a mode give 0, the
    // all-at-once mode.
    return layerGet(L, "lua_mica_Layer_getTouchMode", "mc.Layer:getTouchMode",
                    [](lua_State* S, LayerInputSettings* settings) { lua_pushnumber(S, settings->integer(kTouchMode)); });
}

int layerSetTouchMode(lua_State* L)
{
    Layer* layer = layerSelf(L, "lua_mica_Layer_setTouchMode");
    if (argCount(L) != 1)
        return wrongCount(L, kFormA, "mc.Layer:setTouchMode", argCount(L), 1);
    // An argument that is not a number changes nothing and raises no error. The test comes before
    // settingsOf, so such a call does not create settings either.
    if (!lua_isnumber(L, 2))
        return 0;
    const int mode = intArg(L, 2);
    LayerInputSettings* settings = settingsOf(layer, true);
    // The value is stored before rebuildTouch, which builds the new listener from what is stored.
    if (settings && mode != settings->integer(kTouchMode)) {
        settings->setInteger(kTouchMode, mode);
        rebuildTouch(layer, settings);
    }
    return 0;
}

int layerSetSwallowsTouches(lua_State* L)
{
    Layer* layer = layerSelf(L, "lua_mica_Layer_setSwallowsTouches");
    if (argCount(L) != 1)
        return wrongCount(L, kFormA, "mc.Layer:setSwallowsTouches", argCount(L), 1);
    const bool swallow = lua_toboolean(L, 2) != 0;
    LayerInputSettings* settings = settingsOf(layer, true);
    // swallow is compared through flag, for which a missing entry is false. Passing false on fresh
    // settings is thus no change and stores nothing.
    if (settings && swallow != settings->flag(kSwallowTouches)) {
        settings->setInteger(kSwallowTouches, swallow ? 1 : 0);
        rebuildTouch(layer, settings);
    }
    return 0;
}

void setKeyboardListener(Layer* layer, bool enabled)
{
    LayerInputSettings* settings = settingsOf(layer, true);
    EventDispatcher* dispatcher = layer->getEventDispatcher();
    if (!dispatcher)
        return;
    // The old listener goes first even when the keyboard is being switched on, because add would
    // put the new one under the same key and the old one could no longer be found for removal.
    dispatcher->removeEventListener(settings->listener(kKeyboardListener));
    if (enabled) {
        auto* listener = EventListenerKeyboard::create();
        // A key press does nothing; the script hears of a key when it is released, through
        // onKeyReleased below.
        listener->onKeyPressed = [](EventKeyboard::KeyCode, Event*) {};
        // The key code travels as a plain int next to the layer, by which the engine can tell
        // whose Kind::LAYER_KEYPAD handler is meant.
        listener->onKeyReleased = [layer](EventKeyboard::KeyCode code, Event*) {
            KeypadScriptArgs args(static_cast<int>(code), static_cast<Ref*>(layer));
            sendLayerEvent(kKeypadEvent, &args);
        };
        settings->add(layer, dispatcher, listener, kKeyboardListener);
    }
}

void setAccelerometerListener(Layer* layer, bool enabled)
{
    LayerInputSettings* settings = settingsOf(layer, true);
    EventDispatcher* dispatcher = layer->getEventDispatcher();
    // Same order as for the keyboard: the recorded listener is taken out before another is stored
    // under its key. No priority is passed to add, so the new one is ordered by scene graph.
    if (dispatcher)
        dispatcher->removeEventListener(settings->listener(kAccListener));
    if (enabled && dispatcher) {
        // The reading is passed on by address inside the argument record, so it may be used only
        // while the event is being handled.
        auto* listener = EventListenerAcceleration::create([layer](Acceleration* acc, Event*) {
            NodeScriptArgs args(static_cast<Ref*>(layer), acc);
            sendLayerEvent(kAccelerometerEvent, &args);
        });
        settings->add(layer, dispatcher, listener, kAccListener);
    }
}

int layerSetKeyboardEnabled(lua_State* L)
{
    Layer* layer = layerSelf(L, "lua_mica_Layer_setKeyboardEnabled");
    if (argCount(L) != 1)
        return wrongCount(L, kFormA, "mc.Layer:setKeyboardEnabled", argCount(L), 1);
    const bool enabled = lua_toboolean(L, 2) != 0;
    // The flag is written here and not in setKeyboardListener, so the function that ownerEntered
    // calls only rebuilds the listener and leaves the setting alone.
    settingsOf(layer, true)->setFlag(kKeyboardEnabled, enabled);
    setKeyboardListener(layer, enabled);
    return 0;
}

int layerSetAccelerometerEnabled(lua_State* L)
{
    Layer* layer = layerSelf(L, "lua_mica_Layer_setAccelerometerEnabled");
    if (argCount(L) != 1)
        return wrongCount(L, kFormA, "mc.Layer:setAccelerometerEnabled", argCount(L), 1);
    const bool enabled = lua_toboolean(L, 2) != 0;
    settingsOf(layer, true)->setFlag(kAccelerometerEnabled, enabled);
    // Switches the sensor for the device as a whole, since the call names no layer, while the flag
    // and the listener belong to this layer alone. ownerEntered brings back only the listener and
    // does not repeat this call.
    Device::setAccelerometerEnabled(enabled);
    setAccelerometerListener(layer, enabled);
    return 0;
}

int layerSetAccelerometerInterval(lua_State* L)
{
    // The returned layer is not needed, because the interval belongs to the device. The call is
    // made for its check of the object the method was called on.
    layerSelf(L, "lua_mica_Layer_setAccelerometerInterval");
    if (argCount(L) != 1)
        return wrongCount(L, kFormA, "mc.Layer:setAccelerometerInterval", argCount(L), 1);
    if (lua_isnumber(L, 2))
        Device::setAccelerometerInterval(static_cast<float>(lua_tonumber(L, 2)));
    return 0;
}

// --- Menus ---

int menuItemRegisterScriptTapHandler(lua_State* L)
{
    auto* item = selfOf<MenuItem>(L, "mc.MenuItem", "lbind_mica_MenuItem_registerScriptTapHandler");
    if (argCount(L) != 1)
        return wrongCount(L, kFormA, "mc.MenuItem:registerScriptTapHandler", argCount(L), 1);
    // A handler of 0 removes the present one through setHandler, as unregisterScriptTapHandler
    // does.
    setHandler(item, luab::handlerArgument(L, "mc.MenuItem:registerScriptTapHandler", 1), Kind::MENU_CLICKED);
    return 0;
}

int menuItemUnregisterScriptTapHandler(lua_State* L)
{
    auto* item = selfOf<MenuItem>(L, "mc.MenuItem", "lbind_mica_MenuItem_unregisterScriptTapHandler");
    if (argCount(L) != 0)
        return wrongCount(L, kFormA, "mc.MenuItem:unregisterScriptTapHandler", argCount(L), 0);
    ScriptHandlerMgr::getInstance()->removeObjectHandler(item, Kind::MENU_CLICKED);
    return 0;
}

/// A file name argument; anything but a string or a number reads as empty.
std::string fileNameAt(lua_State* L, int index)
{
    // lua_tostring gives null for other types, and a std::string must not be built from null. For
    // a number it turns the value on the stack into a string, so a file named 12 is found as "12".
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, index) : "";
}

int menuItemImageCreate(lua_State* L)
{
    const int argc = argCount(L);
    MenuItemImage* item = nullptr;
    // Zero, two or three images are accepted. A single image falls to the error branch, and a
    // missing third image is left to the overload that takes two names.
    if (argc == 0)
        item = MenuItemImage::create();
    else if (argc == 2)
        item = MenuItemImage::create(fileNameAt(L, 2), fileNameAt(L, 3));
    else if (argc == 3)
        item = MenuItemImage::create(fileNameAt(L, 2), fileNameAt(L, 3), fileNameAt(L, 4));
    else
        return wrongCount(L, kFormA, "mc.MenuItemImage:create", argc, 0);
    push(L, "mc.MenuItemImage", item);
    return 1;
}

// --- Tile maps and cameras ---

/// getTileGIDAt(coordinate [, flags]): the GID and the tile's flag bits (0 for the coordinate alone).
int tmxLayerGetTileGIDAt(lua_State* L)
{
    auto* layer = selfOf<TMXLayer>(L, "mc.TMXLayer", "lua_mica_TMXLayer_getTileGIDAt");
    const int argc = argCount(L);
    if (argc != 1 && argc != 2)
        return wrongCount(L, kFormB, "mc.TMXLayer:getTileGIDAt", argc, 1);
    Vec2 position;
    if (!luaval_to_vec2(L, 2, &position, "mc.TMXLayer:getTileGIDAt"))
        return mica::luab::refusedRecord(L, "mc.TMXLayer:getTileGIDAt", 1, "table {x, y}");
    // The second argument only asks for the flags: it must be a number, but its value is never
    // used. If it is something else, the call gives no results.
    if (argc == 2 && !lua_isnumber(L, 3))
        return 0;
    TMXTileFlags flags = static_cast<TMXTileFlags>(0);
    // The layer gets a place to write the flags only when they were asked for. Otherwise flags
    // keeps its 0, and that is pushed, so the script receives two values either way.
    const uint32_t gid = layer->getTileGIDAt(position, argc == 2 ? &flags : nullptr);
    lua_pushnumber(L, gid);
    lua_pushnumber(L, static_cast<uint32_t>(flags));
    return 2;
}

/// setTiles(gids): the list becomes the layer's tile array, which must hold exactly its cells.
int tmxLayerSetTiles(lua_State* L)
{
    auto* layer = selfOf<TMXLayer>(L, "mc.TMXLayer", "lua_mica_TMXLayer_setTiles");
    const int argc = argCount(L);
    if (argc != 1)
        return wrongCount(L, kFormB, "mc.TMXLayer:setTiles", argc, 1);
    if (!lua_istable(L, 2))
        return 0;
    const size_t n = lua_objlen(L, 2);
    if (n == 0)
        return luaL_error(L, "Table's len equal 0");
    // The layer reads columns x rows GIDs from the array: a shorter one would be read past its end.
    const int cells = TMXLayerInfo::cellCount(layer->getLayerSize());
    // A layer of 3 columns and 2 rows has 6 cells, so a list of 5 or 7 is refused. The test for
    // the tile set is part of the same condition and therefore raises the same message.
    if (!layer->getTileSet() || static_cast<size_t>(cells) != n)
        return luaL_error(L, "Table's len %d is not the layer's %d cells", static_cast<int>(n), cells);
    // All checks of the arguments come before this line, because luaL_error does not return and
    // would leave the block allocated. The buffer is raw memory, so the loop below has to write
    // each of its n entries.
    auto* tiles = static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t)));
    if (!tiles)
        return luaL_error(L, "no memory for %d tiles", static_cast<int>(n));
    for (size_t i = 0; i < n; ++i) {
        lua_rawgeti(L, 2, static_cast<int>(i + 1));
        // Starts at 0 for each entry, so a list value that is not a number gives GID 0 and does
        // not repeat the one before it.
        unsigned int gid = 0;
        if (lua_isnumber(L, -1))
            luaval_to_uint32(L, -1, &gid);
        tiles[i] = gid;
        lua_pop(L, 1);
    }
    // The buffer is handed over and not freed here. The layer uses the array from now on, so it
    // must not be touched after this call.
    layer->setTiles(tiles);
    return 0;
}

/// getPropertiesForGID(gid): the tile's property table.
int tmxTiledMapGetPropertiesForGID(lua_State* L)
{
    auto* map = selfOf<TMXTiledMap>(L, "mc.TMXTiledMap", "lua_mica_TMXTiledMap_getPropertiesForGID");
    const int argc = argCount(L);
    if (argc != 1)
        return wrongCount(L, kFormB, "mc.TMXTiledMap:getPropertiesForGID", argc, 1);
    // A GID that does not convert gives no result. Otherwise the map's value is turned into
    // whatever Lua value matches it.
    int gid = 0;
    if (!luaval_to_int32(L, 2, &gid, "mc.TMXTiledMap:getPropertiesForGID"))
        return 0;
    mcvalue_to_luaval(L, map->getPropertiesForGID(gid));
    return 1;
}

/// unproject(viewport, source, destination): the destination's values are not read.
int cameraUnproject(lua_State* L)
{
    auto* camera = selfOf<Camera>(L, "mc.Camera", "lua_mica_Camera_unproject");
    const int argc = argCount(L);
    if (argc != 3)
        return wrongCount(L, kFormB, "mc.Camera:unproject", argc, 3);
    Size viewport;
    Vec3 source, result;
    if (!luaval_to_size(L, 2, &viewport, "mc.Camera:unproject"))
        return mica::luab::refusedRecord(L, "mc.Camera:unproject", 1, "table {width, height}");
    // The third argument must convert to a vector although its content is replaced. The answer
    // goes back as a new table, and the table the script passed in is not written to.
    if (!luaval_to_vec3(L, 3, &source, "mc.Camera:unproject") || !luaval_to_vec3(L, 4, &result, "mc.Camera:unproject"))
        return 0;
    camera->unproject(viewport, &source, &result);
    vec3_to_luaval(L, result);
    return 1;
}

// --- Preferences ---

/// The singleton is not reference counted: pushed without ownership, never collected by Lua, and
/// recorded so that destroyInstance disarms the box a script may keep.
int userDefaultGetInstance(lua_State* L)
{
    const int argc = argCount(L);
    if (argc != 0)
        return wrongCount(L, kFormA, "mc.UserDefault:getInstance", argc, 0);
    lbindfix_pushusertype_object(L, UserDefault::getInstance(), "mc.UserDefault");
    return 1;
}

// --- Labels ---

/// createWithTTF(config, text [, hAlignment [, maxLineWidth]]).
int labelCreateWithTTFConfig(lua_State* L)
{
    const int argc = argCount(L);
    if (argc < 2 || argc > 4)
        return wrongCount(L, kFormB2, "mc.Label:createWithTTF", argc, 2);
    // These values stand only until luaval_to_ttfconfig fills the record from the script's table,
    // among them a size of 12.
    TTFConfig config("", 12, GlyphCollection::DYNAMIC, nullptr, false, 0);
    std::string text;
    if (!luaval_to_ttfconfig(L, 2, &config, "mc.Label:createWithTTF")
        || !luaval_to_std_string(L, 3, &text, "mc.Label:createWithTTF"))
        return 0;
    // Left out or not a number, the alignment stays CENTER and the width 0. The text form below
    // starts from alignment 0 instead, so the two forms do not share their defaults.
    int alignment = static_cast<int>(TextHAlignment::CENTER);
    int maxLineWidth = 0;
    if (argc >= 3 && lua_isnumber(L, 4))
        alignment = intArg(L, 4);
    if (argc >= 4 && lua_isnumber(L, 5))
        maxLineWidth = intArg(L, 5);
    push(L, "mc.Label",
         Label::createWithTTF(config, text, static_cast<TextHAlignment>(alignment), maxLineWidth));
    return 1;
}

/// createWithTTF(text, fontFile, fontSize [, dimensions [, hAlignment [, vAlignment]]]); any other
/// call is the configuration form.
int labelCreateWithTTF(lua_State* L)
{
    const int argc = argCount(L);
    // lua_type is used and not lua_isnumber or lua_isstring, so a number is not taken for a string
    // or the reverse. createWithTTF("Hi", "a.ttf", 24, {width=100, height=40}) has argc 4: the
    // table is tested at index 5, and the tests for arguments 5 and 6 pass because they were not
    // given.
    const bool textForm = lua_istable(L, 1) && argc >= 3 && argc <= 6 && lua_type(L, 2) == LUA_TSTRING
        && lua_type(L, 3) == LUA_TSTRING && lua_type(L, 4) == LUA_TNUMBER
        && (argc < 4 || lua_istable(L, 5)) && (argc < 5 || lua_type(L, 6) == LUA_TNUMBER)
        && (argc < 6 || lua_type(L, 7) == LUA_TNUMBER);
    if (!textForm)
        return labelCreateWithTTFConfig(L);
    Size dimensions;
    // The test above made sure of a table but not of its fields, so the size can still be refused
    // here. Without a fourth argument the default Size is passed on.
    if (argc >= 4 && !luaval_to_size(L, 5, &dimensions, "mc.Label:createWithTTF"))
        return mica::luab::refusedRecord(L, "mc.Label:createWithTTF", 4, "table {width, height}");
    // Only the count is tested here because textForm has already established that indices 6 and 7
    // hold numbers when they are given.
    const int h = argc >= 5 ? intArg(L, 6) : 0;
    const int v = argc >= 6 ? intArg(L, 7) : 0;
    push(L, "mc.Label",
         Label::createWithTTF(lua_tostring(L, 2), lua_tostring(L, 3), static_cast<float>(lua_tonumber(L, 4)),
                              dimensions, static_cast<TextHAlignment>(h), static_cast<TextVAlignment>(v)));
    return 1;
}

int menuItemLabelCreate(lua_State* L)
{
    const int argc = argCount(L);
    if (argc != 1)
        return wrongCount(L, kFormA, "mc.MenuItemLabel:create", argc, 1);
    push(L, "mc.MenuItemLabel", MenuItemLabel::create(objectArgument<Node>(L, 2, "mc.Node", "mc.MenuItemLabel:create", 1)));
    return 1;
}

int menuItemFontCreate(lua_State* L)
{
    const int argc = argCount(L);
    if (argc != 1)
        return wrongCount(L, kFormA, "mc.MenuItemFont:create", argc, 1);
    push(L, "mc.MenuItemFont", MenuItemFont::create(fileNameAt(L, 2)));
    return 1;
}

int menuItemSpriteCreate(lua_State* L)
{
    const int argc = argCount(L);
    if (argc < 2 || argc > 3)
        return wrongCount(L, kFormA, "mc.MenuItemSprite:create", argc, 3);
    constexpr const char* kKey = "mc.MenuItemSprite:create";
    Node* normal = objectArgument<Node>(L, 2, "mc.Node", kKey, 1);
    Node* selected = objectArgument<Node>(L, 3, "mc.Node", kKey, 2);
    // With two arguments there is no index 4 to read, so the disabled image is null and the item
    // is made from the other two.
    Node* disabled = argc == 3 ? objectArgument<Node>(L, 4, "mc.Node", kKey, 3) : nullptr;
    push(L, "mc.MenuItemSprite", MenuItemSprite::create(normal, selected, disabled));
    return 1;
}

int menuItemToggleCreate(lua_State* L)
{
    const int argc = argCount(L);
    if (argc < 1)
        return wrongCount(L, kFormA, "mc.MenuItemToggle:create", argc, 1);
    MenuItemToggle* toggle = MenuItemToggle::create();
    if (!toggle)
        return 0;
    // The items sit at indices 2 to argc + 1, so three items are read at 2, 3 and 4 and reported
    // as arguments 1, 2 and 3. One that gives no menu item is skipped, and the others keep their
    // order.
    for (int i = 2; i <= argc + 1; ++i) {
        if (auto* item = objectArgument<MenuItem>(L, i, "mc.MenuItem", "mc.MenuItemToggle:create", i - 1))
            toggle->addSubItem(item);
    }
    // Index 0 exists only when at least one item was added; all the arguments may have been
    // skipped.
    if (!toggle->getSubItems().empty())
        toggle->setSelectedIndex(0);
    push(L, "mc.MenuItemToggle", toggle);
    return 1;
}

int menuCreate(lua_State* L)
{
    const int argc = argCount(L);
    // A call with nothing on the stack, written with a dot and no arguments, has no class table to
    // leave out, so the count can fall below 0.
    if (argc < 0)
        return luaL_error(L, "create wrong number of arguments: %d, was expecting %d\n", argc, 0);
    Menu* menu = nullptr;
    if (argc == 0) {
        menu = Menu::create();
    } else {
        Vector<MenuItem*> items;
        for (int i = 2; i <= argc + 1; ++i) {
            // An argument that gives no menu item is left out of the list. When all of them are
            // left out, the menu is still made, from an empty list.
            if (auto* item = objectArgument<MenuItem>(L, i, "mc.MenuItem", "mc.Menu:create", i - 1))
                items.pushBack(item);
        }
        menu = Menu::createWithArray(items);
    }
    push(L, "mc.Menu", menu);
    return 1;
}

template <void (Menu::*align)(const ValueVector&)>
int menuAlign(lua_State* L, const char* function, const char* name)
{
    Menu* menu = selfOf<Menu>(L, "mc.Menu", function);
    const int argc = argCount(L);
    if (argc < 1)
        return luaL_error(L, "'%s' has wrong number of arguments in %s: %d, was expecting %d\n", name, function, argc, 1);
    // The arguments themselves are the row or column counts, as in alignItemsInRows(2, 3) for a
    // list of 2 and 3. Nothing is aligned unless the list converts.
    ValueVector counts;
    if (luavals_variadic_to_mcvaluevector(L, argc, &counts))
        (menu->*align)(counts);
    return 0;
}

int menuAlignItemsInRows(lua_State* L)
{
    return menuAlign<&Menu::alignItemsInRowsWithArray>(L, "lbind_mica_Menu_alignItemsInRows", "alignItemsInRows");
}

int menuAlignItemsInColumns(lua_State* L)
{
    return menuAlign<&Menu::alignItemsInColumnsWithArray>(L, "lbind_mica_Menu_alignItemsInColumns",
                                                          "alignItemsInColumns");
}

// --- Scheduler ---

int schedulerScheduleScriptFunc(lua_State* L)
{
    Scheduler* scheduler = selfOf<Scheduler>(L, "mc.Scheduler", "lbind_mica_Scheduler_scheduleScriptFunc");
    if (argCount(L) != 3)
        return wrongCount(L, kFormA, "mc.Scheduler:scheduleScriptFunc", argCount(L), 3);
    // An interval that is not a number is taken as 0 and raises no error, whereas
    // scheduleUpdateWithPriorityLua refuses a bad priority.
    const float interval = lua_isnumber(L, 3) ? static_cast<float>(lua_tonumber(L, 3)) : 0.0f;
    const bool paused = lua_toboolean(L, 4) != 0;
    // Taken after the count check, so that a call refused for its count creates no handler.
    const int handler = luab::handlerArgument(L, "mc.Scheduler:scheduleScriptFunc", 1);
    // The number pushed is the entry's id, not the handler's. It is what unscheduleScriptEntry
    // expects back.
    lua_pushnumber(L, scheduler->scheduleScriptFunc(static_cast<unsigned int>(handler), interval, paused));
    return 1;
}

int schedulerUnscheduleScriptEntry(lua_State* L)
{
    Scheduler* scheduler = selfOf<Scheduler>(L, "mc.Scheduler", "lbind_mica_Scheduler_unscheduleScriptEntry");
    if (argCount(L) != 1)
        return wrongCount(L, kFormA, "mc.Scheduler:unscheduleScriptEntry", argCount(L), 1);
    // lua_tonumber gives 0 for nil or anything else that is not a number, and the lower bound
    // below then skips it. A fraction is cut off, so 2.9 ends entry 2.
    const double id = lua_tonumber(L, 2);
    // No entry has an id outside the unsigned range (nor NaN): converting one would be undefined.
    if (id >= 1.0 && id < 4294967296.0)
        scheduler->unscheduleScriptEntry(static_cast<unsigned int>(id));
    return 0;
}

// --- CallFunc ---

/// The optional data of a script call-function action: a registry reference, held until the first
/// run or until the action goes (copies of the action share it). The registry is the state's, not
/// a thread's: data given from a coroutine is read on the stack's own state. The stack is held
/// weakly, as for handlers: once it is gone its state is closed and must not be touched.
class CallFuncData {
public:
    CallFuncData(lua_State* L, int index) : m_stack(LuaStack::fromState(L))
    {
        // luaL_ref takes the value off the top of the stack, so a copy is pushed and the caller's
        // argument stays where it was. For a nil it gives LUA_REFNIL, and push then reads a nil
        // and answers false.
        lua_pushvalue(L, index);
        m_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ~CallFuncData() { release(); }
    CallFuncData(const CallFuncData&) = delete;
    CallFuncData& operator=(const CallFuncData&) = delete;

    /// Pushes the data on the stack's state when it is a table still held; false otherwise.
    bool push(LuaStack& stack) const
    {
        // The reference is a number that means something only in the registry it came from, so the
        // stack making the call must be the one the data was stored with.
        if (m_ref == LUA_NOREF || running() != &stack)
            return false;
        lua_State* S = stack.getLuaState();
        // On success the table is left on the stack as an argument of the call being built. On
        // failure the value is popped again, so the arguments stay as they were.
        lua_rawgeti(S, LUA_REGISTRYINDEX, m_ref);
        if (lua_istable(S, -1))
            return true;
        lua_pop(S, 1);
        return false;
    }

    void release()
    {
        // The first release frees the reference and marks it as gone, which lets callFuncCreate
        // release after a run and the destructor do so again without freeing a slot that may by
        // then hold something else.
        if (m_ref == LUA_NOREF)
            return;
        if (LuaStack* stack = running())
            luaL_unref(stack->getLuaState(), LUA_REGISTRYINDEX, m_ref);
        // Cleared even when the stack was gone and nothing could be freed, so that no later call
        // goes to the registry with this number.
        m_ref = LUA_NOREF;
    }

private:
    LuaStack* running() const
    {
        // The stack must both still exist and be the installed one. A stack that has been replaced
        // gives null, and the reference is then neither read nor freed.
        LuaStack* stack = m_stack.get();
        return stack != nullptr && stack == installedStack() ? stack : nullptr;
    }

    // LUA_NOREF stands for released. LUA_REFNIL, kept for a nil argument, is a different value,
    // which luaL_unref ignores.
    int m_ref{LUA_NOREF};
    WeakRef<LuaStack> m_stack;
};

int callFuncCreate(lua_State* L)
{
    const int argc = argCount(L);
    if (argc != 1 && argc != 2)
        return wrongCount(L, kFormA, "mc.CallFunc:create", argc, 1);
    const int handler = luab::handlerArgument(L, "mc.CallFunc:create", 1);
    // Stays empty when only a function was given. The lambda copies the pointer, so each copy of
    // the callback shares the one reference and its release.
    std::shared_ptr<CallFuncData> data;
    if (argc == 2)
        data = std::make_shared<CallFuncData>(L, 3);
    LuaCallFunc* action = LuaCallFunc::create([data](void* self, Node* target) {
        // The handler is looked up by the action that runs and not captured, so a copy of the
        // action is served by the handler registered for that copy.
        const int id = ScriptHandlerMgr::getInstance()->getObjectHandler(static_cast<Ref*>(self), Kind::CALLFUNC);
        LuaStack* stack = engine()->getLuaStack();
        // Returns before the data is released, so a run without a handler does not use it up.
        if (id == 0 || !stack)
            return;
        // Held for the call: the function may drop the last copy of the action running it.
        const std::shared_ptr<CallFuncData> held = data;
        // The node is pushed first and the data second, and the data only when it is a table still
        // held. The function therefore gets one argument or two, never a nil standing in for lost
        // data.
        stack->callHandler(id, [target, &held](LuaStack& s) {
            push(s.getLuaState(), "mc.Node", target);
            if (held)
                held->push(s);
        });
        // Comes after the function has run with the table. From then on this action, and any copy
        // sharing the data, calls the function with the node alone, for example on the second
        // round of a repeat.
        if (held)
            held->release();
        stack->clean();
    });
    if (!action) {
        lua_pushnil(L);
        return 1;
    }
    // The handler is attached to the finished action because the callback finds it by the action's
    // address. Only then is the action handed to the script.
    setHandler(action, handler, Kind::CALLFUNC);
    push(L, "mc.CallFunc", action);
    return 1;
}

// --- Sequence and Spawn ---

/// Collects actions from one list argument or from every argument.
Vector<FiniteTimeAction*> actionsFrom(lua_State* L, int argc, const char* key)
{
    Vector<FiniteTimeAction*> actions;
    // index is where the value lies on the stack, and argument is the number named in messages. A
    // value that gives no action is skipped, so the rest still run in order.
    auto take = [&](int index, int argument) {
        if (auto* action = objectArgument<FiniteTimeAction>(L, index, "mc.FiniteTimeAction", key, argument))
            actions.pushBack(action);
    };
    // A single action is userdata and not a table, so create(action) goes to the other branch and
    // works like a list of one.
    if (argc == 1 && lua_istable(L, 2)) {
        const int length = static_cast<int>(lua_objlen(L, 2));
        for (int i = 1; i <= length; ++i) {
            lua_rawgeti(L, 2, i);
            // Each list element is pushed, read at the top of the stack and popped again, so the
            // stack does not grow with the list. All of them are reported as argument 1, since
            // that is where the list was passed.
            take(lua_gettop(L), 1);
            lua_pop(L, 1);
        }
    } else {
        for (int i = 2; i <= argc + 1; ++i)
            take(i, i - 1);
    }
    return actions;
}

int sequenceCreate(lua_State* L)
{
    const int argc = argCount(L);
    if (argc < 1)
        return wrongCount(L, kFormA, "mc.Sequence:create", argc, 1);
    // An empty list counts as one argument and passes the check above, so Sequence::create can be
    // given no actions at all.
    push(L, "mc.Sequence", Sequence::create(actionsFrom(L, argc, "mc.Sequence:create")));
    return 1;
}

int spawnCreate(lua_State* L)
{
    const int argc = argCount(L);
    if (argc < 1)
        return wrongCount(L, kFormA, "mc.Spawn:create", argc, 1);
    push(L, "mc.Spawn", Spawn::create(actionsFrom(L, argc, "mc.Spawn:create")));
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
    // Arguments 1 to argc lie at indices 2 to argc + 1. The order of the layers that are kept
    // follows the order of the arguments.
    for (int i = 2; i <= argc + 1; ++i) {
        if (lua_type(L, i) != LUA_TUSERDATA)
            continue;
        // Gives null both for a destroyed layer and for userdata of another class. noteDestroyed
        // then tells the two apart: the first is passed over, and the second ends the call with an
        // error.
        Layer* layer = objectAt<Layer>(L, i, "mc.Layer");
        if (!layer) {
            // A destroyed layer is taken as nil: skipped, as nil is.
            if (mica::luab::noteDestroyed(L, "mc.LayerMultiplex:create", i - 1, i, "mc.Layer"))
                continue;
            return luaL_error(L, "error in lbind_mica_LayerMultiplex_create \n");
        }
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
    // The arguments are checked in order, and a duration that does not convert ends the call with
    // no result before any point is read.
    double duration = 0;
    if (!luaval_to_number(L, 2, &duration, key))
        return 0;
    Vec2* points = nullptr;
    int count = 0;
    if (!luaval_to_array_of_vec2(L, 3, &points, &count, key))
        return mica::luab::refusedPointList(L, key, 2, 3);
    // The converter hands over an array made with new[], so it gets an owner at once and each
    // return below frees it.
    std::unique_ptr<Vec2[]> owned(points);
    // Three points are needed and exactly three are used: with five in the table, the last two are
    // ignored. With fewer the call gives no result and raises no error.
    if (count < 3)
        return 0;
    _ccBezierConfig config;
    // The order in the table is fixed: first control point, second control point, then the end
    // position.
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
    // The self-same function serves both shapes: duration, points and tension for the cardinal
    // spline, and duration and points for the others.
    const int expected = tension ? 3 : 2;
    if (argc != expected)
        return wrongCount(L, kFormA, key, argc, expected);
    double duration = 0;
    if (!luaval_to_number(L, 2, &duration, key))
        return 0;
    Vec2* points = nullptr;
    int count = 0;
    if (!luaval_to_array_of_vec2(L, 3, &points, &count, key))
        return mica::luab::refusedPointList(L, key, 2, 3);
    std::unique_ptr<Vec2[]> owned(points);
    // Index 4 is read only when a tension is expected. For the Catmull-Rom actions the value stays
    // 0 and is never used.
    double tensionValue = 0;
    if (tension && !luaval_to_number(L, 4, &tensionValue, key))
        return 0;
    Action* action = nullptr;
    if (count > 0) {
        // An empty table skips this block and leaves action null, which ends in the error below.
        // The points are copied one by one into the array, so the converted C++ array can be freed
        // when the function returns.
        PointArray* array = PointArray::create(count);
        for (int i = 0; array && i < count; ++i)
            array->addControlPoint(points[i]);
        if (array) {
            // The choice has to be made at compile time because the create functions differ in
            // their parameters: with an ordinary if, both calls would have to compile for each
            // action class.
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
    // The new action is pushed under the type that was asked for, so the script gets the methods
    // of that class and not just those of a general action.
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
    // args and the record it points to live on the C++ stack, so handlers must be done with them
    // when handleEvent returns. The engine finds the script function by the listener and kind
    // together.
    NodeScriptArgs args(listener, record);
    const int value = engine()->handleEvent(kind, &args);
    if (result)
        *result = value;
}

/// Installs the native callback of `kind` on a listener that has a handler of that kind.
void installKeyboard(EventListenerKeyboard* listener, Kind kind)
{
    // The listener is captured as a plain pointer, which is good because the callback is stored in
    // that same listener. This is also why a callback must not be copied to another listener: it
    // would look for handlers under the first one.
    auto call = [listener, kind](EventKeyboard::KeyCode code, Event* event) {
        KeyboardScriptArgs record;
        record.keyCode = static_cast<int>(code);
        record.event = event;
        sendListenerEvent(listener, kind, &record);
    };
    // Anything but PRESSED is taken as RELEASED. The callers pass only kinds of this listener,
    // checked against the range or taken from cloneOrder.
    if (kind == Kind::EVENT_KEYBOARD_PRESSED)
        listener->onKeyPressed = call;
    else
        listener->onKeyReleased = call;
}

void installTouch(EventListenerTouchOneByOne* listener, Kind kind)
{
    // Shared by both callbacks below, which capture it by value because they outlive this
    // function.
    auto record = [](Touch* touch, Event* event) {
        ListenerTouchScriptArgs r;
        r.touch = touch;
        r.event = event;
        return r;
    };
    // Set apart from the other phases because onTouchBegan must return whether the touch is taken.
    // result starts at 0, and any other answer from the script becomes true.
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
    // BEGAN has already returned, so the last branch stands for CANCELLED alone.
    if (kind == Kind::EVENT_TOUCH_MOVED)
        listener->onTouchMoved = call;
    else if (kind == Kind::EVENT_TOUCH_ENDED)
        listener->onTouchEnded = call;
    else
        listener->onTouchCancelled = call;
}

void installTouches(EventListenerTouchAllAtOnce* listener, Kind kind)
{
    // One lambda serves the four phases, with the captured kind telling them apart. None of them
    // returns an answer, unlike the began callback of a single touch.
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
    // Only the callback of the given kind is set; the other three stay as they are, so a script
    // can register for a click without hearing each move.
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
    // The class name under which new listeners and copies are pushed, and against which the object
    // a method is called on is checked. The instances below are filled by position, so the order
    // of these fields matters.
    const char* type;
    const char* createKey;
    const char* registerKey;
    const char* cloneKey;
    // first and last bound the kinds this listener accepts, both included. The test compares plain
    // numbers, so the enum must keep the kinds of one listener next to each other, with nothing
    // foreign between them.
    Kind first;
    Kind last;
    // Sets the native callback for one kind. It is called again for each kind that is registered
    // or cloned, so it must leave the callbacks of other kinds alone.
    void (*install)(Listener*, Kind);
    /// The kinds in the order a copy takes them over.
    std::vector<Kind> cloneOrder;
};

// The instances are namespace constants because they serve as template arguments by reference,
// which needs objects with static storage. They are const and not constexpr, since cloneOrder is a
// vector.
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

// SCROLL is the upper bound of the range although UP comes last in cloneOrder: the bounds follow
// the values of the enum, while the list only says in which order handlers are copied.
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
    // The binding is a template argument, so each listener class gets its own plain function,
    // which fits the addition table without carrying any data along.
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
    // A kind given as a name ("touch") is a slip the script hears of; a number of another
    // listener's kinds does nothing (one helper may register over a list of kinds).
    const std::string kinds = "a handler kind from " + std::to_string(static_cast<int>(B.first)) + " to " +
                              std::to_string(static_cast<int>(B.last));
    const int kind = luab::kindArgument(L, B.registerKey, 2, kinds.c_str());
    // The range is tested before handlerArgument is called, so an ignored kind does not create a
    // handler that no listener would own.
    if (kind < static_cast<int>(B.first) || kind > static_cast<int>(B.last)) {
        luab::ignoredKind(L, B.registerKey, 2, kinds.c_str());
        return 0;
    }
    // The handler is stored first and the native callback set second, so the callback has a
    // function to find from its first event on. Registering the same kind again replaces both.
    setHandler(listener, luab::handlerArgument(L, B.registerKey, 1), static_cast<Kind>(kind));
    B.install(listener, static_cast<Kind>(kind));
    return 0;
}

template <class Listener, const ListenerBinding<Listener>& B>
int listenerClone(lua_State* L)
{
    Listener* source = selfOf<Listener>(L, B.type, B.cloneKey);
    if (argCount(L) != 0)
        return wrongCount(L, kFormA, B.cloneKey, argCount(L), 0);
    // The copy starts from a bare listener and has its callbacks installed anew. The source's
    // callbacks hold the address of the source, so taking them over would send the copy's events
    // to the source's handlers.
    Listener* copy = Listener::create();
    if (!copy)
        return 0;
    ScriptHandlerMgr* handlers = ScriptHandlerMgr::getInstance();
    for (const Kind kind : B.cloneOrder) {
        const int handler = handlers->getObjectHandler(source, kind);
        if (handler == 0)
            continue;
        // The copy gets a handler id of its own for the function, so that dropping the handler of
        // one listener does not take it from the other. When no id can be had, that kind is left
        // out and the copy is still returned.
        const int own = engine()->reallocateScriptHandler(handler);
        if (own <= 0)
            continue;
        handlers->addObjectHandler(copy, own, kind);
        B.install(copy, kind);
    }
    // Only this class has the swallow setting, so the line must not be compiled for the others.
    // Without it the copy would fall back to the setting of a fresh listener.
    if constexpr (std::is_same_v<Listener, EventListenerTouchOneByOne>)
        copy->setSwallowTouches(source->isSwallowTouches());
    push(L, B.type, copy);
    return 1;
}

int customListenerCreate(lua_State* L)
{
    if (argCount(L) != 2)
        return wrongCount(L, kFormA, "mc.EventListenerCustom:create", argCount(L), 2);
    // A name that is not a string becomes empty and raises no error here, whereas
    // addCustomEventListener refuses a name that does not convert.
    const std::string name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    const int handler = luab::handlerArgument(L, "mc.EventListenerCustom:create", 2);
    EventListenerCustom* listener = LuaEventListenerCustom::create(name);
    // The handler exists already but has no listener to belong to, so it is removed here before
    // the script gets its nil.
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

/// The generated saveToFile, whose lists and errors stand for every call without a function.
lua_CFunction g_generatedSaveToFile = nullptr;

/// saveToFile with a script function last, (name, isRGBA, fn) or (name, format, isRGBA, fn): the
/// generated lists with their callback read. The function gets the render texture and the file's
/// full path once the render has written it.
int renderTextureSaveToFile(lua_State* L)
{
    constexpr const char* kKey = "mc.RenderTexture:saveToFile";
    const int argc = argCount(L);
    auto* target = objectAt<RenderTexture>(L, 1, "mc.RenderTexture");
    // The function must be the last argument, which lies at index argc + 1: for
    // saveToFile("a.png", true, fn) argc is 3, so fn is tested at index 4 and the boolean is read
    // at 3.
    const bool withFunction = target && (argc == 3 || argc == 4) && lua_isfunction(L, argc + 1);
    std::string name;
    int format = 0;
    bool isRGBA = true;
    // Once one step fails the rest are skipped, so a call without a function is not converted here
    // at all and reaches the generated function with its arguments unread.
    bool converts = withFunction && luaval_to_std_string(L, 2, &name, kKey);
    if (converts && argc == 4)
        converts = luaval_to_int32(L, 3, &format, kKey) && luaval_to_boolean(L, 4, &isRGBA, kKey);
    else if (converts)
        converts = luaval_to_boolean(L, 3, &isRGBA, kKey);
    // A call that carries a function but has a bad name, format or flag also goes to the generated
    // function, which then decides how it is reported. The stack is unchanged apart from such
    // reads, so it can be passed on as it is.
    if (!converts) {
        if (g_generatedSaveToFile)
            return g_generatedSaveToFile(L);
        return wrongCount(L, kFormB, kKey, argc, 1);
    }
    // Made only after everything has converted, so a call that is handed on takes no hold of the
    // function.
    auto handler = std::make_shared<const OwnedHandler>(L, argc + 1);
    const RenderTexture::SaveFileCallback callback = [handler](RenderTexture* texture, const std::string& path) {
        const std::shared_ptr<const OwnedHandler> held = handler;
        held->call([texture, &path](LuaStack& s) {
            s.pushObject(texture, "mc.RenderTexture");
            s.pushString(path.c_str(), static_cast<int>(path.size()));
        });
    };
    // The two overloads match the two argument lists. With three arguments format is never read
    // from the script, and its 0 is not passed on.
    const bool queued = argc == 4 ? target->saveToFile(name, static_cast<Image::Format>(format), isRGBA, callback)
                                  : target->saveToFile(name, isRGBA, callback);
    lua_pushboolean(L, queued);
    return 1;
}

/// As the native call: a listener of the name that calls the function, added at fixed priority 1.
/// Without a function the listener has no callback, is not available and is not added.
int dispatcherAddCustomEventListener(lua_State* L)
{
    constexpr const char* kFunction = "lua_mica_EventDispatcher_addCustomEventListener";
    EventDispatcher* dispatcher = selfOf<EventDispatcher>(L, "mc.EventDispatcher", kFunction);
    const int argc = argCount(L);
    if (argc != 2)
        return wrongCount(L, kFormB, "mc.EventDispatcher:addCustomEventListener", argc, 2);
    std::string name;
    if (!luaval_to_std_string(L, 2, &name, "mc.EventDispatcher:addCustomEventListener"))
        return luab::invalidArgument(L, kFunction, 1, "string");
    const int handler = luab::handlerArgument(L, "mc.EventDispatcher:addCustomEventListener", 2);
    // No script function means there is no need for the Lua listener class. The native call is
    // used with a null callback, and the script still gets a listener object back.
    if (handler == 0) {
        push(L, "mc.EventListenerCustom", dispatcher->addCustomEventListener(name, nullptr));
        return 1;
    }
    EventListenerCustom* listener = LuaEventListenerCustom::create(name);
    if (!listener) {
        engine()->removeScriptHandler(handler);
        lua_pushnil(L);
        return 1;
    }
    // The handler is attached before the listener goes into the dispatcher, so that it cannot
    // receive an event while it has no function to call.
    setHandler(listener, handler, Kind::EVENT_CUSTIOM);
    dispatcher->addEventListenerWithFixedPriority(listener, 1);
    push(L, "mc.EventListenerCustom", listener);
    return 1;
}

int accelerationListenerCreate(lua_State* L)
{
    if (argCount(L) != 1)
        return wrongCount(L, kFormA, "mc.EventListenerAcceleration:create", argCount(L), 1);
    // Made before the listener because the arguments are read first; if the listener then cannot
    // be created, the handler must be removed again, as done below.
    const int handler = luab::handlerArgument(L, "mc.EventListenerAcceleration:create", 1);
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
    // The callback has to be passed to create before the listener it should report exists. It
    // therefore captures a shared cell that holds null for now and is filled in below, and both
    // sides see the same cell.
    auto self = std::make_shared<EventListener*>(nullptr);
    EventListenerAcceleration* listener =
        EventListenerAcceleration::create([self](Acceleration* acc, Event* event) {
            AccelerationScriptArgs record;
            record.acc = acc;
            record.event = event;
            sendListenerEvent(*self, Kind::EVENT_ACC, &record);
        });
    // Completes the cell. It holds a plain pointer, so the callback does not keep its own listener
    // alive. This must happen before the listener is returned, since an event arriving earlier
    // would be sent with a null listener.
    if (listener)
        *self = listener;
    return listener;
}

EventListenerCustom* LuaEventListenerCustom::create(const std::string& eventName)
{
    // The same shared cell as in the acceleration listener, for the same reason. The event itself
    // is passed on as the record, without a wrapping struct.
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
    {"mc.Node", "setOnEnterCallback", nodeSetOnEnterCallback},
    {"mc.Node", "setOnExitCallback", nodeSetOnExitCallback},
    {"mc.Node", "setonEnterTransitionDidFinishCallback", nodeSetOnEnterTransitionDidFinishCallback},
    {"mc.Node", "setonExitTransitionDidStartCallback", nodeSetOnExitTransitionDidStartCallback},
    {"mc.Node", "setAdditionalTransform", nodeSetAdditionalTransform},
    {"mc.Layer", "registerScriptTouchHandler", layerRegisterScriptTouchHandler},
    {"mc.Layer", "unregisterScriptTouchHandler", layerUnregisterScriptTouchHandler},
    {"mc.Layer", "registerScriptKeypadHandler", layerRegisterScriptKeypadHandler},
    {"mc.Layer", "unregisterScriptKeypadHandler", layerUnregisterScriptKeypadHandler},
    {"mc.Layer", "registerScriptAccelerateHandler", layerRegisterScriptAccelerateHandler},
    {"mc.Layer", "unregisterScriptAccelerateHandler", layerUnregisterScriptAccelerateHandler},
    {"mc.Layer", "setTouchEnabled", layerSetTouchEnabled},
    {"mc.Layer", "isTouchEnabled", layerIsTouchEnabled},
    {"mc.Layer", "setTouchMode", layerSetTouchMode},
    {"mc.Layer", "getTouchMode", layerGetTouchMode},
    {"mc.Layer", "setSwallowsTouches", layerSetSwallowsTouches},
    {"mc.Layer", "isSwallowsTouches", layerIsSwallowsTouches},
    {"mc.Layer", "setKeyboardEnabled", layerSetKeyboardEnabled},
    {"mc.Layer", "isKeyboardEnabled", layerIsKeyboardEnabled},
    {"mc.Layer", "setAccelerometerEnabled", layerSetAccelerometerEnabled},
    {"mc.Layer", "isAccelerometerEnabled", layerIsAccelerometerEnabled},
    {"mc.Layer", "setAccelerometerInterval", layerSetAccelerometerInterval},
    {"mc.MenuItem", "registerScriptTapHandler", menuItemRegisterScriptTapHandler},
    {"mc.MenuItem", "unregisterScriptTapHandler", menuItemUnregisterScriptTapHandler},
    {"mc.MenuItemImage", "create", menuItemImageCreate},
    {"mc.MenuItemLabel", "create", menuItemLabelCreate},
    {"mc.MenuItemFont", "create", menuItemFontCreate},
    {"mc.MenuItemSprite", "create", menuItemSpriteCreate},
    {"mc.MenuItemToggle", "create", menuItemToggleCreate},
    {"mc.Menu", "create", menuCreate},
    {"mc.Menu", "alignItemsInRows", menuAlignItemsInRows},
    {"mc.Menu", "alignItemsInColumns", menuAlignItemsInColumns},
    {"mc.Scheduler", "scheduleScriptFunc", schedulerScheduleScriptFunc},
    {"mc.Scheduler", "unscheduleScriptEntry", schedulerUnscheduleScriptEntry},
    {"mc.Sequence", "create", sequenceCreate},
    {"mc.CallFunc", "create", callFuncCreate},
    {"mc.Spawn", "create", spawnCreate},
    {"mc.CardinalSplineBy", "create", cardinalSplineByCreate},
    {"mc.CatmullRomBy", "create", catmullRomByCreate},
    {"mc.CatmullRomTo", "create", catmullRomToCreate},
    {"mc.BezierBy", "create", bezierByCreate},
    {"mc.BezierTo", "create", bezierToCreate},
    {"mc.DrawNode", "drawPolygon", drawNodeDrawPolygon},
    {"mc.DrawNode", "drawSolidPoly", drawNodeDrawSolidPoly},
    {"mc.DrawNode", "drawPoly", drawNodeDrawPoly},
    {"mc.DrawNode", "drawCardinalSpline", drawNodeDrawCardinalSpline},
    {"mc.DrawNode", "drawCatmullRom", drawNodeDrawCatmullRom},
    {"mc.DrawNode", "drawPoints", drawNodeDrawPoints},
    {"mc.DrawNode", "setBlendFunc", drawNodeSetBlendFunc},
    {"mc.Sprite", "setBlendFunc", spriteSetBlendFunc},
    {"mc.LayerColor", "setBlendFunc", layerColorSetBlendFunc},
    {"mc.LayerMultiplex", "create", layerMultiplexCreate},
    {"mc.ParticleSystem", "setBlendFunc", particleSystemSetBlendFunc},
    {"mc.FileUtils", "getStringFromFile", fileUtilsGetStringFromFile},
    {"mc.UserDefault", "getInstance", userDefaultGetInstance},
    {"mc.GLProgram", "create", glProgramCreate},
    {"mc.GLProgram", "getProgram", glProgramGetProgram},
    {"mc.GLProgram", "setUniformLocationF32", glProgramSetUniformLocationF32},
    {"mc.GLProgram", "getUniform", glProgramGetUniform},
    {"mc.GLProgram", "setUniformLocationWithMatrix2fv", glProgramSetUniformLocationWithMatrix2fv},
    {"mc.GLProgram", "setUniformLocationWithMatrix3fv", glProgramSetUniformLocationWithMatrix3fv},
    {"mc.GLProgram", "setUniformLocationWithMatrix4fv", glProgramSetUniformLocationWithMatrix4fv},
    {"mc.GLProgram", "setUniformLocationWith2iv", glProgramSetUniformLocationWith2iv},
    {"mc.GLProgram", "setUniformLocationWith3iv", glProgramSetUniformLocationWith3iv},
    {"mc.GLProgram", "setUniformLocationWith4iv", glProgramSetUniformLocationWith4iv},
    {"mc.GLProgram", "getVertexAttrib", glProgramGetVertexAttrib},
    {"mc.Texture2D", "setTexParameters", texture2DSetTexParameters},
    {"mc.SpriteBatchNode", "getDescendants", spriteBatchNodeGetDescendants},
    {"mc.SpriteBatchNode", "setBlendFunc", spriteBatchNodeSetBlendFunc},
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
    {"mc.EventDispatcher", "addCustomEventListener", dispatcherAddCustomEventListener},
    {"mc.RenderTexture", "saveToFile", renderTextureSaveToFile},
    {"mc.EventListenerAcceleration", "create", accelerationListenerCreate},
    {"mc.ActionCamera", "reverse", actionCameraReverse},
    {"mc.GridAction", "reverse", gridActionReverse},
    {"mc.MotionStreak", "setBlendFunc", motionStreakSetBlendFunc},
    {"mc.AtlasNode", "setBlendFunc", atlasNodeSetBlendFunc},
    {"mc.ParticleBatchNode", "setBlendFunc", particleBatchNodeSetBlendFunc},
    {"mc.Label", "createWithTTF", labelCreateWithTTFConfig},
    {"mc.Label", "createWithTTF", labelCreateWithTTF},
    {"mc.TMXTiledMap", "getPropertiesForGID", tmxTiledMapGetPropertiesForGID},
    {"mc.Console", "wait", consoleWait},
    {"mc.Console", "send", consoleSend},
    {"mc.Console", "addCommand", consoleAddCommand},
    {"mc.GLProgramState", "setVertexAttribPointer", glProgramStateSetVertexAttribPointer},
    {"mc.OrbitCamera", "sphericalRadius", orbitCameraSphericalRadius},
    {"mc.TMXLayer", "getTileGIDAt", tmxLayerGetTileGIDAt},
    {"mc.TMXLayer", "setTiles", tmxLayerSetTiles},
    {"mc.Application", "isIOS64bit", applicationIsIOS64bit},
    {"mc.TextureCache", "addImageAsync", textureCacheAddImageAsync},
    {"mc.GLView", "getAllTouches", glViewGetAllTouches},
    {"mc.Camera", "unproject", cameraUnproject},
    {nullptr, nullptr, nullptr},
};

} // namespace mica

int register_all_mica_manual(lua_State* L)
{
    if (!L)
        return 0;
    // The generated saveToFile, kept for the calls its replacement hands back (a plain C function:
    // on a second registration the table holds the replacement already).
    lua_pushstring(L, "mc.RenderTexture");
    // Class tables are found in the registry under their type name. This whole step must come
    // before the loop below, which puts renderTextureSaveToFile in the place of the function being
    // saved.
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "saveToFile");
        lua_rawget(L, -2);
        if (lua_iscfunction(L, -1)) {
            // lua_getupvalue pushes a value only when there is an upvalue, hence the pop in that
            // case alone. A closure with upvalues is not kept, because a bare function pointer
            // would lose them; g_generatedSaveToFile then stays as it was.
            if (lua_getupvalue(L, -1, 1))
                lua_pop(L, 1);
            else
                mica::g_generatedSaveToFile = lua_tocfunction(L, -1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    // Consecutive entries of one class share a lookup of its table; a class without a table is
    // skipped. Through lbind, so that lookups built before see the new members.
    for (const mica::ManualAddition* a = mica::k_mc_manualAdditions; a->type;) {
        // The outer loop has no step of its own. The inner one moves a forward by at least one
        // entry, since the first entry always matches the type taken from it.
        lua_pushstring(L, a->type);
        lua_rawget(L, LUA_REGISTRYINDEX);
        const char* type = a->type;
        const bool found = lua_istable(L, -1);
        // Entries of a class without a table are still walked over, with the addition left out.
        // Stopping early would make the outer loop look at the same entry for ever.
        for (; a->type && std::strcmp(a->type, type) == 0; ++a) {
            // Class functions ("create...", "getInstance") are called on their class table.
            if (found)
                mica::luab::addClassMember(L, a->type, a->name, a->function);
        }
        // Takes off what the lookup pushed, be it a table or nil, so each group leaves the stack
        // as it found it.
        lua_pop(L, 1);
    }
    // Call-function actions reached otherwise than through create (copies, lookups by tag) come
    // back under their own type, which sequences and repeats take.
    g_luaType[typeid(mica::LuaCallFunc).name()] = "mc.CallFunc";
    return 0;
}
