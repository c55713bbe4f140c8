/*
 * Binds skeleton animations to Lua and delivers their track events to script functions. The
 * "create" function makes LuaSkeletonAnimation nodes, the subclass that script handlers need;
 * plain SkeletonAnimation nodes can still be animated and have listeners cleared. Installing a
 * handler sets a listener on the node and records the handler with ScriptHandlerMgr under that
 * node and event kind. A firing listener goes through executeSkeletonEvent, which packs the event
 * into a table and calls the function. Generated registration has to run before the manual one,
 * which adds its functions to a class table already in the registry.
 */
#include "scripting/lua-bindings/manual/skeleton/lua_mica_skeleton_manual.h"

#include <new>
#include <string>

#include "core/base/ScriptEngineManager.h"
#include "editor-support/skeleton/Animation.h"
#include "editor-support/skeleton/SkeletonData.h"
#include "lua_mica_sk_skeleton_auto.hpp"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/LuaValue.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"
#include "scripting/lua-bindings/manual/LuaGlobals.h"

using mica::LuaValue;
using mica::LuaValueDict;
using mica::ScriptHandlerMgr;
using namespace mica::skeleton;

LuaSkeletonAnimation* LuaSkeletonAnimation::createWithFile(const char* skeletonDataFile, const char* atlasFile,
                                                           float scale)
{
    // The nothrow form yields null when allocation fails, hence the test. Autorelease hands the
    // new reference to the pool, so a caller that keeps the node must retain it.
    auto* node = new (std::nothrow) LuaSkeletonAnimation(skeletonDataFile, atlasFile, scale);
    if (node)
        node->autorelease();
    return node;
}

LuaSkeletonAnimation::LuaSkeletonAnimation(const char* skeletonDataFile, const char* atlasFile, float scale)
    : SkeletonAnimation(skeletonDataFile, atlasFile, scale)
{
}

// Handlers are recorded under the node's address, so they have to go with it; otherwise the
// records would outlive the node they name.
LuaSkeletonAnimation::~LuaSkeletonAnimation() { ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this); }

namespace {

// Gives the name of the entry now playing on the track, or empty text when the state, the entry,
// its animation or the name is null.
std::string currentAnimation(SkeletonAnimation* node, int trackIndex)
{
    if (skAnimationState* state = node->getState()) {
        skTrackEntry* entry = skAnimationState_getCurrent(state, trackIndex);
        if (entry && entry->animation && entry->animation->name)
            return entry->animation->name;
    }
    return {};
}

} // namespace

// Calls the script function with a table describing one event and returns what the call returns. A
// null node, handler 0 or the lack of a Lua engine or state gives 0 without calling anything.
int executeSkeletonEvent(LuaSkeletonAnimation* node, int handler, skEventType kind, int trackIndex, int loopCount,
                         skEvent* event)
{
    if (!node || handler == 0 || !mica::ScriptEngineManager::hasInstance())
        return 0;
    // The cast gives null when the active script engine is not the Lua one, and the next line
    // turns that into a null stack.
    auto* engine = dynamic_cast<mica::LuaEngine*>(mica::ScriptEngineManager::getInstance()->getScriptEngine());
    mica::LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
    if (!stack || !stack->getLuaState())
        return 0;

    // Built at delivery: an ending entry is still current while its end is reported.
    const std::string animation = currentAnimation(node, trackIndex);
    static const char* const kTypes[] = {"start", "end", "complete", "event"};
    const int type = static_cast<int>(kind);
    LuaValueDict table;
    // The range test keeps the index inside the four names: kind 2 gives "complete", while a kind
    // of 4 or more gives empty text.
    table["type"] = LuaValue::stringValue(type >= 0 && type < 4 ? kTypes[type] : "");
    table["trackIndex"] = LuaValue::intValue(trackIndex);
    table["animation"] = LuaValue::stringValue(animation);
    table["loopCount"] = LuaValue::intValue(loopCount);
    // Start, end and complete listeners pass a null event, so their tables have no "eventData" key
    // and scripts must not index it for those types.
    if (event) {
        LuaValueDict data;
        data["name"] = LuaValue::stringValue(event->data && event->data->name ? event->data->name : "");
        data["intValue"] = LuaValue::intValue(event->intValue);
        data["floatValue"] = LuaValue::floatValue(event->floatValue);
        data["stringValue"] = LuaValue::stringValue(event->stringValue ? event->stringValue : "");
        table["eventData"] = LuaValue::dictValue(data);
    }
    // The lambda holds a reference to the local table, so it must run before this function returns
    // and must not be stored.
    return stack->callHandler(handler, [&table](mica::LuaStack& s) { s.pushLuaValueDict(table); });
}

namespace {

constexpr const char* kType = "sk.SkeletonAnimation";

// Null means the object is not a LuaSkeletonAnimation, as with a node made natively. The void
// pointer is read as a Ref first, because dynamic_cast needs a polymorphic type to start from.
LuaSkeletonAnimation* nodeAt(lua_State* L)
{
    void* address = lbind_tousertype(L, 1, nullptr);
    return address ? dynamic_cast<LuaSkeletonAnimation*>(static_cast<mica::Ref*>(address)) : nullptr;
}

SkeletonAnimation* animationAt(lua_State* L)
{
    // Requiring full userdata turns away nil and plain tables, including a class table used as
    // self, before the type name is compared.
    if (lua_type(L, 1) != LUA_TUSERDATA || !lbind_isusertype(L, 1, kType, 0, nullptr))
        return nullptr;
    void* address = lbind_tousertype(L, 1, nullptr);
    return address ? dynamic_cast<SkeletonAnimation*>(static_cast<mica::Ref*>(address)) : nullptr;
}

/// Self for the three calls the generator left out; raises for anything but a live animation.
SkeletonAnimation* selfAt(lua_State* L, const char* function)
{
    SkeletonAnimation* node = animationAt(L);
    if (!node)
        mica::luab::invalidSelf(L, function);
    return node;
}

int argumentError(lua_State* L, const char* function, lbind_Error* err)
{
    const std::string message = std::string("#ferror in function '") + function + "'.";
    return lbind_error(L, message.c_str(), err);
}

int lua_mica_MCSkeletonAnimation_createWithFile(lua_State* L)
{
    if (!L)
        return 0;
    const int height = lua_gettop(L);
    // The count includes the class in slot 1, so create(json, atlas) called with a colon has
    // height 3, and a scale makes it 4.
    if (height != 3 && height != 4)
        return luaL_error(L, "'createWithFile' function of SkeletonAnimation has wrong number of arguments: %d, "
                             "was expecting %d\n",
                          height - 1, 2);
    // A file argument without text (nil, a table) has no path to load.
    if (!lua_isstring(L, 2) || !lua_isstring(L, 3)) {
        lua_pushnil(L);
        return 1;
    }
    const std::string skeletonDataFile = lbind_tostring(L, 2, "");
    const std::string atlasFile = lbind_tostring(L, 3, "");
    // Without a fourth slot the scale is 1, which is also the default handed to the number
    // conversion.
    const float scale = height == 4 ? static_cast<float>(lbind_tonumber(L, 4, 1)) : 1.0f;
    LuaSkeletonAnimation* node = LuaSkeletonAnimation::createWithFile(skeletonDataFile.c_str(), atlasFile.c_str(), scale);
    object_to_luaval<LuaSkeletonAnimation>(L, kType, node);
    return 1;
}

using Kind = ScriptHandlerMgr::HandlerType;

// Adds the kind to the first handler type, so the four spine types must stay consecutive and in
// the order start, end, complete, event.
Kind handlerKind(int kind)
{
    return static_cast<Kind>(static_cast<int>(Kind::EVENT_SPINE_ANIMATION_START) + kind);
}

/// Sets the node's listener of kind (0 start, 1 end, 2 complete, 3 event) to call handler with the
/// event's table; the node holds the handler until it is replaced or the node goes.
void installEventHandler(LuaSkeletonAnimation* node, int kind, int handler)
{
    switch (kind) {
    case SK_ANIMATION_START:
        // The lambda captures a raw pointer and does not retain the node, so the listener does not
        // keep its own node alive.
        node->setStartListener([node, handler](int trackIndex) {
            executeSkeletonEvent(node, handler, SK_ANIMATION_START, trackIndex, 0, nullptr);
        });
        break;
    case SK_ANIMATION_END:
        node->setEndListener([node, handler](int trackIndex) {
            executeSkeletonEvent(node, handler, SK_ANIMATION_END, trackIndex, 0, nullptr);
        });
        break;
    case SK_ANIMATION_COMPLETE:
        node->setCompleteListener([node, handler](int trackIndex, int loopCount) {
            executeSkeletonEvent(node, handler, SK_ANIMATION_COMPLETE, trackIndex, loopCount, nullptr);
        });
        break;
    // Takes every kind other than the three above, so callers limit the value to 0 through 3
    // beforehand.
    default:
        node->setEventListener([node, handler](int trackIndex, skEvent* event) {
            executeSkeletonEvent(node, handler, SK_ANIMATION_EVENT, trackIndex, 0, event);
        });
        break;
    }
    // Records the handler under the same node and kind that setListener and the destructor use to
    // remove it.
    ScriptHandlerMgr::getInstance()->addObjectHandler(node, handler, handlerKind(kind));
}

/// setStartListener, setEndListener, setCompleteListener and setEventListener from a script: the
/// function hears its kind as registerSkeletonEventHandler's do; a nil, or a node made natively,
/// clears the listener; anything else raises the error naming the argument.
template <int kind>
int setListener(lua_State* L, const char* function, const char* key)
{
    SkeletonAnimation* any = selfAt(L, function);
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", key, argc, 1);
    // Decided before a function reference is taken, so an argument that raises here leaves no
    // reference behind and the old listener in place.
    const bool clears = mica::luab::clearsCallback(L, key, 1);
    LuaSkeletonAnimation* node = nodeAt(L);
    if (node && !clears) {
        installEventHandler(node, kind, lbindfix_ref_function(L, 2, 0));
        return 0;
    }
    // Clearing goes through the base class pointer, so it also works for a node that nodeAt
    // reports as null.
    switch (kind) {
    case SK_ANIMATION_START:
        any->setStartListener(nullptr);
        break;
    case SK_ANIMATION_END:
        any->setEndListener(nullptr);
        break;
    case SK_ANIMATION_COMPLETE:
        any->setCompleteListener(nullptr);
        break;
    default:
        any->setEventListener(nullptr);
        break;
    }
    // Only a LuaSkeletonAnimation can have a recorded handler. The listener is already cleared by
    // now, so nothing can call the handler once its record goes.
    if (node)
        ScriptHandlerMgr::getInstance()->removeObjectHandler(node, handlerKind(kind));
    return 0;
}

int setStartListener(lua_State* L)
{
    return setListener<SK_ANIMATION_START>(L, "lua_mica_skeleton_SkeletonAnimation_setStartListener",
                                           "sk.SkeletonAnimation:setStartListener");
}

int setEndListener(lua_State* L)
{
    return setListener<SK_ANIMATION_END>(L, "lua_mica_skeleton_SkeletonAnimation_setEndListener",
                                         "sk.SkeletonAnimation:setEndListener");
}

int setCompleteListener(lua_State* L)
{
    return setListener<SK_ANIMATION_COMPLETE>(L, "lua_mica_skeleton_SkeletonAnimation_setCompleteListener",
                                              "sk.SkeletonAnimation:setCompleteListener");
}

int setEventListener(lua_State* L)
{
    return setListener<SK_ANIMATION_EVENT>(L, "lua_mica_skeleton_SkeletonAnimation_setEventListener",
                                           "sk.SkeletonAnimation:setEventListener");
}

int lbind_Mica_MCSkeletonAnimation_registerSkeletonEventHandler00(lua_State* L)
{
    lbind_Error err;
    // The checks stop at the first mismatch, so err describes that argument. The last one rejects
    // any argument after the kind.
    if (!lbind_isusertype(L, 1, kType, 0, &err) || !lbindfix_isfunction(L, 2, "LUA_FUNCTION", 0, &err) ||
        !lbind_isnumber(L, 3, 0, &err) || !lbind_isnoobj(L, 4, &err))
        return argumentError(L, "registerSkeletonEventHandler", &err);
    LuaSkeletonAnimation* node = nodeAt(L);
    if (!node)
        return 0;
    const lua_Number number = lua_tonumber(L, 3);
    // Tested as a floating-point number because converting an out-of-range value to int is
    // undefined. NaN fails both comparisons; 2.7 passes and truncates to 2, and -0.5 to 0.
    if (!(number > -1.0 && number < 4.0))
        return 0; // no such event kind: nothing set or recorded
    // The function is referenced only once node and kind are accepted, so the early returns above
    // leave no unused reference.
    installEventHandler(node, static_cast<int>(number), lbindfix_ref_function(L, 2, 0));
    return 0;
}

int lbind_Mica_MCSkeletonAnimation_unregisterSkeletonEventHandler00(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, kType, 0, &err) || !lbind_isnumber(L, 2, 0, &err) || !lbind_isnoobj(L, 3, &err))
        return argumentError(L, "unregisterSkeletonEventHandler", &err);
    LuaSkeletonAnimation* node = nodeAt(L);
    if (!node)
        return 0;
    const lua_Number number = lua_tonumber(L, 2);
    const int kind = number > -1.0 && number < 4.0 ? static_cast<int>(number) : 0;
    ScriptHandlerMgr::getInstance()->removeObjectHandler(
        node, static_cast<ScriptHandlerMgr::HandlerType>(static_cast<int>(ScriptHandlerMgr::HandlerType::EVENT_SPINE_ANIMATION_START) + kind));
    return 0;
}

int lbind_skeleton_SkeletoneAnimation_setBlendFunc(lua_State* L)
{
    if (!L)
        return 0;
    SkeletonAnimation* node = selfAt(L, "lbind_skeleton_SkeletoneAnimation_setBlendFunc");
    const int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return luaL_error(L, "'setBlendFunc' has wrong number of arguments: %d, was expecting %d\n", argc, 2);
    int src = 0, dst = 0;
    // Both factors must convert before the node is touched; if the first fails, the second is not
    // tried and the blend function stays as it was.
    if (luaval_to_int32(L, 2, &src) && luaval_to_int32(L, 3, &dst))
        node->setBlendFunc(mica::BlendFunc{static_cast<unsigned int>(src), static_cast<unsigned int>(dst)});
    return 0;
}

int lua_mica_skeleton_SkeletonAnimation_setAnimation(lua_State* L)
{
    SkeletonAnimation* node = selfAt(L, "lua_mica_skeleton_SkeletonAnimation_setAnimation");
    const int argc = lua_gettop(L) - 1;
    if (argc != 3)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", "setAnimation", argc, 3);
    constexpr const char* key = "sk.SkeletonAnimation:setAnimation";
    int trackIndex = 0;
    std::string name;
    bool loop = false;
    bool ok = luaval_to_int32(L, 2, &trackIndex, key);
    // Using &= instead of && still converts the later arguments after a failure, so each bad one
    // gets its own check. The animation is set only if all three succeed.
    ok &= luaval_to_std_string(L, 3, &name, key);
    ok &= luaval_to_boolean(L, 4, &loop, key);
    if (ok)
        node->setAnimation(trackIndex, name, loop);
    return 0;
}

int lua_mica_skeleton_SkeletonAnimation_addAnimation(lua_State* L)
{
    SkeletonAnimation* node = selfAt(L, "lua_mica_skeleton_SkeletonAnimation_addAnimation");
    const int argc = lua_gettop(L) - 1;
    if (argc != 3 && argc != 4)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", "addAnimation", argc, 3);
    constexpr const char* key = "sk.SkeletonAnimation:addAnimation";
    int trackIndex = 0;
    std::string name;
    bool loop = false;
    double delay = 0;
    bool ok = luaval_to_int32(L, 2, &trackIndex, key);
    ok &= luaval_to_std_string(L, 3, &name, key);
    ok &= luaval_to_boolean(L, 4, &loop, key);
    // The delay is optional: with three arguments it stays 0, and with four a failed conversion
    // cancels the whole call.
    if (argc == 4)
        ok &= luaval_to_number(L, 5, &delay, key);
    if (ok)
        node->addAnimation(trackIndex, name, loop, static_cast<float>(delay));
    return 0;
}

} // namespace

int register_all_mica_skeleton_manual(lua_State* L)
{
    if (!L)
        return 0;
    // The raw registry lookup replaces the name with the class table, or with nil if the class is
    // not registered yet. In that case no functions are added, and the pop below still balances
    // the stack.
    lua_pushstring(L, kType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lbind_class_function(L, kType, "create", lua_mica_MCSkeletonAnimation_createWithFile);
        lbind_function(L, "registerSkeletonEventHandler", lbind_Mica_MCSkeletonAnimation_registerSkeletonEventHandler00);
        lbind_function(L, "unregisterSkeletonEventHandler",
                       lbind_Mica_MCSkeletonAnimation_unregisterSkeletonEventHandler00);
        lbind_function(L, "setBlendFunc", lbind_skeleton_SkeletoneAnimation_setBlendFunc);
        lbind_function(L, "addAnimation", lua_mica_skeleton_SkeletonAnimation_addAnimation);
        lbind_function(L, "setAnimation", lua_mica_skeleton_SkeletonAnimation_setAnimation);
        lbind_function(L, "setStartListener", setStartListener);
        lbind_function(L, "setEndListener", setEndListener);
        lbind_function(L, "setCompleteListener", setCompleteListener);
        lbind_function(L, "setEventListener", setEventListener);
    }
    lua_pop(L, 1);
    // Maps the C++ type name of the subclass to the Lua class, so both C++ classes share one
    // script type.
    g_luaType[typeid(LuaSkeletonAnimation).name()] = kType;
    g_typeCast["SkeletonAnimation"] = kType;
    return 0;
}

int register_skeleton_module(lua_State* L)
{
    mica::rawGetGlobal(L, "_G");
    if (lua_istable(L, -1)) {
        // This order matters: the manual step finds its table only after the generated one has
        // created the class, and its functions then take the place of any with the same name.
        register_all_mica_skeleton(L);
        register_all_mica_skeleton_manual(L);
    }
    lua_pop(L, 1);
    return 1;
}
