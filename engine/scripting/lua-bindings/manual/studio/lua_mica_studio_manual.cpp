/*
 * Connects armature callbacks to Lua handlers and opens the whole studio module. Each setter or
 * load call puts its handler on a new LuaArmatureWrapper, recorded in ScriptHandlerMgr under that
 * object; when the native event fires, its data is packed into a struct and dispatch sends it to
 * the engine with the wrapper as the key. The wrapper's lifetime is therefore the handler's
 * lifetime. register_studio_module runs the generated registrations first, because the
 * hand-written functions go into class tables those create.
 */
#include "scripting/lua-bindings/manual/studio/lua_mica_studio_manual.h"

#include <new>
#include <string>

#include "core/base/ScriptEngineManager.h"
#include "core/base/Vector.h"
#include "core/frame/ScriptSupport.h"
#include "core/frame/Timer.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/ArmatureAnimation.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "editor-support/studio/armature/Bone.h"
#include "lua_mica_mc_csloader_auto.hpp"
#include "lua_mica_mcs_auto.hpp"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/studio/lua_mica_csloader_manual.h"
#include "scripting/lua-bindings/manual/core/lua_mica_manual_support.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"
#include "scripting/lua-bindings/manual/studio/CustomGUIReader.h"
#include "scripting/lua-bindings/manual/studio/lua_mica_studio_timeline_manual.h"
#include "scripting/lua-bindings/manual/LuaGlobals.h"

namespace {

using mica::manual::selfOf;
using Kind = mica::ScriptHandlerMgr::HandlerType;

/// The installed Lua engine, or null: a callback arriving without one calls nothing.
mica::LuaEngine* installedEngine()
{
    // Checked first so that a late callback does not touch a manager that is not there.
    if (!mica::ScriptEngineManager::hasInstance())
        return nullptr;
    // The cast gives null both for no engine and for an engine that is not the Lua one, so callers
    // need a single test.
    return dynamic_cast<mica::LuaEngine*>(mica::ScriptEngineManager::getInstance()->getScriptEngine());
}

/// Hands one armature event (kind 0 movement, 1 frame, 2 loading progress) to the wrapper's handler.
void dispatch(LuaArmatureWrapper* wrapper, int kind, void* data)
{
    mica::LuaEngine* engine = installedEngine();
    if (!engine || !wrapper)
        return;
    // The event, its data and the arguments live on the C++ stack and are linked by plain
    // pointers, so they are valid only until handleEvent returns.
    mica::ArmatureScriptArgs event;
    event.eventType = kind;
    event.eventData = data;
    mica::NodeScriptArgs args(wrapper, &event);
    engine->handleEvent(Kind::ARMATURE_EVENT, &args);
}

/// A new wrapper holding handler, autoreleased; null when it cannot be made.
LuaArmatureWrapper* newWrapper(int handler)
{
    auto* wrapper = new (std::nothrow) LuaArmatureWrapper();
    if (!wrapper)
        return nullptr;
    // The pool holds the only reference at this point. A caller must have something retain the
    // wrapper before the pool drains, or the destructor removes the handler before any event
    // arrives.
    wrapper->autorelease();
    // The wrapper's address is the key under which the handler is found again. An id of 0 is
    // recorded too, and the callbacks test for it before they dispatch.
    mica::ScriptHandlerMgr::getInstance()->addObjectHandler(wrapper, handler, Kind::ARMATURE_EVENT);
    return wrapper;
}

// Installs the movement callback. Clearing it installs a callback that returns at once instead of
// an empty one, and that still replaces the earlier callback along with the wrapper it held.
int setMovementEventCallFunc(lua_State* L)
{
    auto* animation = selfOf<studio::ArmatureAnimation>(L, "mcs.ArmatureAnimation",
                                                        "lua_mica_ArmatureAnimation_setMovementEventCallFunc");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(
            L, "'setMovementEventCallFunc' function of ArmatureAnimation has wrong number of arguments: %d, was expecting %d\n",
            argc, 1);
    // The 1 is the script's argument number, which lies in slot 2 after the animation.
    const int handler = mica::luab::clearsCallback(L, "mcs.ArmatureAnimation:setMovementEventCallFunc", 1)
                            ? 0
                            : mica::luab::handlerArgument(L, "mcs.ArmatureAnimation:setMovementEventCallFunc", 1);
    LuaArmatureWrapper* wrapper = newWrapper(handler);
    if (!wrapper)
        return 0;
    // The callback owns the wrapper: replacing or dropping it releases the handler.
    mica::Vector<LuaArmatureWrapper*> wrappers;
    // The vector retains its elements, and the lambda captures it by value, so every copy of the
    // callback holds its own reference to the wrapper.
    wrappers.pushBack(wrapper);
    animation->setMovementEventCallFunc(
        [handler, wrappers](studio::Armature* armature, studio::MovementEventType type, const std::string& id) {
            if (handler == 0)
                return;
            // Kept for the call: a handler that replaces itself destroys this callback.
            const mica::Vector<LuaArmatureWrapper*> held = wrappers;
            mica::ArmatureMovementEventData data;
            data.armature = armature;
            // The enum crosses to the script side as a plain integer.
            data.movementType = static_cast<int>(type);
            data.movementID = id;
            dispatch(held.front(), 0, &data);
        });
    return 0;
}

// Works like the movement setter with its own wrapper, so the two callbacks can be replaced
// independently. The event carries the bone, the event name, and the origin and current frame
// indexes.
int setFrameEventCallFunc(lua_State* L)
{
    auto* animation = selfOf<studio::ArmatureAnimation>(L, "mcs.ArmatureAnimation",
                                                        "lua_mica_ArmatureAnimation_setFrameEventCallFunc");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(
            L, "'setFrameEventCallFunc' function of ArmatureAnimation has wrong number of arguments: %d, was expecting %d\n",
            argc, 1);
    const int handler = mica::luab::clearsCallback(L, "mcs.ArmatureAnimation:setFrameEventCallFunc", 1)
                            ? 0
                            : mica::luab::handlerArgument(L, "mcs.ArmatureAnimation:setFrameEventCallFunc", 1);
    LuaArmatureWrapper* wrapper = newWrapper(handler);
    if (!wrapper)
        return 0;
    mica::Vector<LuaArmatureWrapper*> wrappers;
    wrappers.pushBack(wrapper);
    animation->setFrameEventCallFunc(
        [handler, wrappers](studio::Bone* bone, const std::string& name, int origin, int current) {
            if (handler == 0)
                return;
            // This copy outlives the captured one when the handler installs another frame callback
            // during the call, so the wrapper stays alive until dispatch is done.
            const mica::Vector<LuaArmatureWrapper*> held = wrappers;
            mica::ArmatureFrameEventData data;
            data.bone = bone;
            data.frameEventName = name;
            data.originFrameIndex = origin;
            data.currentFrameIndex = current;
            dispatch(held.front(), 1, &data);
        });
    return 0;
}

/// A path argument: a string or a number's text, anything else the empty string.
std::string pathAt(lua_State* L, int index)
{
    // The type is tested first because lua_tolstring returns null for other values, from which no
    // std::string may be built.
    if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER)
        return {};
    size_t length = 0;
    // A number is converted to a string in its stack slot, so 12 is read as "12". Passing the
    // length on keeps text with embedded zero bytes whole.
    const char* text = lua_tolstring(L, index, &length);
    return std::string(text, length);
}

// Accepts a config path with a function, or image, plist and config paths with a function. Paths
// that are not strings or numbers go to the loader as empty strings rather than raising an error.
int addArmatureFileInfoAsync(lua_State* L)
{
    auto* manager = selfOf<studio::ArmatureDataManager>(
        L, "mcs.ArmatureDataManager", "lua_mica_ArmatureDataManager_addArmatureFileInfoAsyncCallFunc");
    const int argc = lua_gettop(L) - 1;
    // Three arguments match neither form. The message names the nearer one: 1 argument reports 2
    // as expected, while 3 or 5 report 4.
    if (argc != 2 && argc != 4)
        return luaL_error(L,
                          "'addArmatureFileInfoAsync' function of ArmatureDataManager has wrong number of arguments: "
                          "%d, was expecting %d\n",
                          argc, argc < 3 ? 2 : 4);
    // The loader takes a schedule-style member pointer, so the progress method is cast to that
    // type and must be called on the wrapper passed with it.
    const auto callback = static_cast<mica::SEL_SCHEDULE>(&LuaArmatureWrapper::addArmatureFileInfoAsyncCallback);
    if (argc == 4) {
        const std::string imagePath = pathAt(L, 2);
        const std::string plistPath = pathAt(L, 3);
        const std::string configFilePath = pathAt(L, 4);
        // The loader holds the wrapper until it has reported the file.
        LuaArmatureWrapper* wrapper = newWrapper(lbindfix_ref_function(L, 5, 0));
        if (wrapper)
            manager->addArmatureFileInfoAsync(imagePath, plistPath, configFilePath, wrapper, callback);
        return 0;
    }
    const std::string configFilePath = pathAt(L, 2);
    // The id is not tested here: with 0 the file is still queued, and the progress callback
    // returns without calling anything.
    LuaArmatureWrapper* wrapper = newWrapper(lbindfix_ref_function(L, 3, 0));
    if (wrapper)
        manager->addArmatureFileInfoAsync(configFilePath, wrapper, callback);
    return 0;
}

int boneSetIgnoreMovementBoneData(lua_State* L)
{
    auto* bone = selfOf<studio::Bone>(L, "mcs.Bone", "lua_mica_extension_Bone_setIgnoreMovementBoneData");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(
            L, "'setIgnoreMovementBoneData' function of Bone  has wrong number of arguments: %d, was expecting %d\n",
            argc, 1);
    bone->setIgnoreMovementBoneData(lbind_toboolean(L, 2, false));
    return 0;
}

int boneGetIgnoreMovementBoneData(lua_State* L)
{
    auto* bone = selfOf<studio::Bone>(L, "mcs.Bone", "lua_mica_extension_Bone_getIgnoreMovementBoneData");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaL_error(
            L, "'getIgnoreMovementBoneData' function of Bone  has wrong number of arguments: %d, was expecting %d\n",
            argc, 0);
    lua_pushboolean(L, bone->getIgnoreMovementBoneData());
    return 1;
}

} // namespace

LuaArmatureWrapper::~LuaArmatureWrapper()
{
    // A later object at this address must not inherit the handler.
    mica::ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this);
}

void LuaArmatureWrapper::addArmatureFileInfoAsyncCallback(float percent)
{
    // Loading can run without a script function, in which case there is nobody to report to.
    if (mica::ScriptHandlerMgr::getInstance()->getObjectHandler(this, Kind::ARMATURE_EVENT) == 0)
        return;
    mica::ArmatureLoadEventData data;
    data.percent = percent;
    // Kind 2 tells the engine to read the pointer as ArmatureLoadEventData; a mismatched kind
    // would make it read the wrong struct.
    dispatch(this, 2, &data);
}

int register_all_mica_studio_manual(lua_State* L)
{
    if (!L)
        return 0;
    using mica::manual::setClassFunction;
    // Each name is the key scripts call on the class, so these strings must match the class names
    // used in the generated registrations.
    setClassFunction(L, "mcs.ArmatureAnimation", "setMovementEventCallFunc", setMovementEventCallFunc);
    setClassFunction(L, "mcs.ArmatureAnimation", "setFrameEventCallFunc", setFrameEventCallFunc);
    register_all_mica_studio_timeline_manual(L);
    setClassFunction(L, "mcs.ArmatureDataManager", "addArmatureFileInfoAsync", addArmatureFileInfoAsync);
    setClassFunction(L, "mcs.Bone", "setIgnoreMovementBoneData", boneSetIgnoreMovementBoneData);
    setClassFunction(L, "mcs.Bone", "getIgnoreMovementBoneData", boneGetIgnoreMovementBoneData);
    return 0;
}

int register_studio_module(lua_State* L)
{
    mica::rawGetGlobal(L, "_G");
    if (lua_istable(L, -1)) {
        // The order matters: the generated calls create the class tables, and the manual ones look
        // them up. Run the other way round, the manual functions would find no table and be left
        // out.
        register_all_mica_studio(L);
        register_all_mica_csloader(L);
        register_all_mica_studio_manual(L);
        register_all_mica_csloader_manual(L);
        // Needs the global table on top of the stack, since it places "mcs" in whatever table lies
        // there. The calls before it must therefore leave the stack balanced.
        lua_register_mica_studio_CustomGUIReader(L);
    }
    // Removes the one value rawGetGlobal pushed, whether it was a table or not.
    lua_pop(L, 1);
    return 1;
}
