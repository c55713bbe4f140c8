/*
 * Exposes the scene-builder proxy to Lua and adds two hand-written members to the generated reader
 * and animation manager classes. Each binding checks its argument count, converts the Lua values,
 * calls the C++ object and pushes at most one result. Registration runs from
 * register_builder_module: generated classes first, then the manual ones on top of them. Errors
 * take two routes: a wrong count raises a Lua error, while an unusable argument mostly ends in nil
 * or no result.
 */
#include "scripting/lua-bindings/manual/builder/lua_mica_builder_manual.h"

#include <string>
#include <typeinfo>

#include "actions/CallFunc.h"
#include "core/base/Log.h"
#include "editor-support/builder/MCBAnimationManager.h"
#include "editor-support/builder/MCBReader.h"
#include "lua_mica_mc_builder_auto.hpp"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/builder/MCBProxy.h"
#include "scripting/lua-bindings/manual/core/lua_mica_manual_support.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"
#include "scripting/lua-bindings/manual/LuaGlobals.h"

namespace {

using builder::MCBAnimationManager;
using builder::MCBReader;
using mica::MCBProxy;
using mica::Node;
using mica::manual::argCount;
using mica::manual::kFormA;
using mica::manual::objectArgument;
using mica::manual::objectAt;
using mica::manual::selfOf;

// Each of these formats takes a string and two ints, in the order function name, count received,
// count expected; a call that passes them otherwise would misread its arguments.
constexpr const char* kProxyForm = "%s function of MCBProxy has wrong number of arguments: %d, was expecting %d\n";
constexpr const char* kProxyForm2 = "%s function of MCBProxy  has wrong number of arguments: %d, was expecting %d\n";
constexpr const char* kLeadingBlankForm = " %s has wrong number of arguments: %d, was expecting %d\n";

void pushNode(lua_State* L, Node* node) { object_to_luaval<Node>(L, "mc.Node", node); }

// The count leaves out self, which sits at stack index 1; argument n of a call is therefore at
// index n + 1 throughout these bindings.
int lbind_mica_MCBProxy_create(lua_State* L)
{
    const int argc = argCount(L);
    if (argc != 0)
        return luaL_error(L, kProxyForm, "mc.MCBProxy:create", argc, 0);
    object_to_luaval<MCBProxy>(L, "mc.MCBProxy", MCBProxy::create());
    return 1;
}

int lbind_mica_MCBProxy_createMCBReader(lua_State* L)
{
    const int argc = argCount(L);
    if (argc != 0)
        return luaL_error(L, kProxyForm2, "mc.MCBProxy:createMCBReader", argc, 0);
    object_to_luaval<MCBReader>(L, "mc.MCBReader", MCBProxy::createMCBReader());
    return 1;
}

int lbind_mica_MCBProxy_readMCBFromFile(lua_State* L)
{
    const int argc = argCount(L);
    if (argc != 2 && argc != 3)
        return luaL_error(L, kProxyForm2, "mc.MCBProxy:readMCBFromFile", argc, 2);
    std::string name;
    // A name that does not convert returns no value at all, whereas a missing reader or an empty
    // name further down returns an explicit nil.
    if (!luaval_to_std_string(L, 2, &name, "mc.MCBProxy:readMCBFromFile"))
        return 0;
    auto* reader = objectArgument<MCBReader>(L, 3, "mc.MCBReader", "mc.MCBProxy:readMCBFromFile", 2);
    // Ownership is the default only when the argument is absent. An explicit nil or false turns it
    // off, and a 0 leaves it on, since Lua treats only nil and false as false.
    const bool setOwner = argc == 3 ? lua_toboolean(L, 4) != 0 : true;
    // The proxy repeats this test, but the branch without a proxy calls the reader directly and
    // relies on it being non-null here.
    if (!reader || name.empty()) {
        lua_pushnil(L);
        return 1;
    }
    // A self that is no proxy owns nothing: the read runs without owner.
    Node* root = nullptr;
    if (auto* proxy = objectAt<MCBProxy>(L, 1, "mc.MCBProxy"))
        root = proxy->readMCBFromFile(name.c_str(), reader, setOwner);
    else
        root = reader->readNodeGraphFromFile(name.c_str());
    pushNode(L, root);
    return 1;
}

int lbind_mica_MCBProxy_getNodeTypeName(lua_State* L)
{
    const int argc = argCount(L);
    if (argc != 1)
        return luaL_error(L, kLeadingBlankForm, "mc.MCBProxy:getNodeTypeName", argc, 1);
    const char* name =
        MCBProxy::getNodeTypeName(objectArgument<Node>(L, 2, "mc.Node", "mc.MCBProxy:getNodeTypeName", 1));
    // A null name means there was no node and becomes nil; an unlisted class still gives the
    // string "No Support", so scripts can tell the two apart.
    if (name)
        lua_pushstring(L, name);
    else
        lua_pushnil(L);
    return 1;
}

int lbind_mica_MCBProxy_setCallback(lua_State* L)
{
    const int argc = argCount(L);
    if (argc != 2 && argc != 3)
        return luaL_error(L, kLeadingBlankForm, "mc.MCBProxy:setCallback", argc, 2);
    // A null node is passed on rather than returned early, because the proxy is what releases the
    // handler id made below.
    Node* node = objectArgument<Node>(L, 2, "mc.Node", "mc.MCBProxy:setCallback", 1);
    // A nil clears the node's callback.
    const int handler = mica::luab::clearsCallback(L, "mc.MCBProxy:setCallback", 2)
                            ? 0
                            : mica::luab::handlerArgument(L, "mc.MCBProxy:setCallback", 2);
    // Without a mask only bit 0 is set, so a control gets the handler for CONTROL_TOUCH_DOWN
    // alone. A mask of 3 would add the next kind as well.
    const int mask = argc == 3 ? mica::manual::intArg(L, 4) : 1;
    // The proxy takes over the id, and releases it when nothing keeps it.
    MCBProxy::setCallback(node, handler, mask);
    return 0;
}

// The argument count picks the reader's overload: name alone, name with owner, or name with owner
// and parent size. The owner must be settled before the last two, as both pass it on even when it
// is null.
int lbind_mica_MCBReader_load(lua_State* L)
{
    auto* reader = selfOf<MCBReader>(L, "mc.MCBReader", "lbind_mica_MCBReader_load");
    const int argc = argCount(L);
    if (argc < 1 || argc > 3)
        return luaL_error(L, kFormA, "mc.MCBReader:load", argc, 1);
    std::string name;
    if (!luaval_to_std_string(L, 2, &name, "mc.MCBReader:load"))
        return 0;
    if (argc == 1) {
        pushNode(L, reader->readNodeGraphFromFile(name.c_str()));
        return 1;
    }
    mica::Ref* owner = nullptr;
    // An explicit nil leaves the owner null and the read goes ahead. A value that is neither a
    // live mc.Ref nor a destroyed one stops the call with nil before anything is read.
    if (!lua_isnil(L, 3)) {
        owner = objectAt<mica::Ref>(L, 3, "mc.Ref");
        // A destroyed owner is taken as nil.
        if (!owner && !mica::luab::noteDestroyed(L, "mc.MCBReader:load", 2, 3, "mc.Ref")) {
            lua_pushnil(L);
            return 1;
        }
    }
    if (argc == 2) {
        pushNode(L, reader->readNodeGraphFromFile(name.c_str(), owner));
        return 1;
    }
    // The size is converted before the read, so a bad table is refused without a node tree having
    // been built.
    mica::Size parentSize;
    if (!luaval_to_size(L, 4, &parentSize, "mc.MCBReader:load"))
        return mica::luab::refusedRecord(L, "mc.MCBReader:load", 3, "table {width, height}");
    pushNode(L, reader->readNodeGraphFromFile(name.c_str(), owner, parentSize));
    return 1;
}

int lbind_mica_MCBAnimationManager_setCallFuncForLuaCallbackNamed(lua_State* L)
{
    auto* manager = selfOf<MCBAnimationManager>(L, "mc.MCBAnimationManager",
                                                 "lbind_mica_MCBAnimationManager_setCallFuncForLuaCallbackNamed");
    const int argc = argCount(L);
    if (argc != 2)
        return luaL_error(L, kFormA, "mc.MCBAnimationManager:setCallFuncForLuaCallbackNamed", argc, 2);
    auto* action =
        objectArgument<mica::CallFunc>(L, 2, "mc.CallFunc", "mc.MCBAnimationManager:setCallFuncForLuaCallbackNamed", 1);
    // The type name is worked out for the log: Lua reports every object as "userdata", so a wrong
    // object is worded as "another object", while a function or string shows its own type name.
    if (!action) {
        // A bare Lua function or a name stores nothing: its keyframe would never call it.
        mica::log("mc.MCBAnimationManager:setCallFuncForLuaCallbackNamed: argument #1 is %s, not a mc.CallFunc: "
                  "nothing stored (wrap a function in mc.CallFunc:create)",
                  lua_type(L, 2) == LUA_TUSERDATA ? "another object" : luaL_typename(L, 2));
        return 0;
    }
    std::string name;
    // A nil name skips the conversion and leaves the string empty; other values must convert, or
    // nothing is stored.
    if (!lua_isnil(L, 3) && !luaval_to_std_string(L, 3, &name, "mc.MCBAnimationManager:setCallFuncForLuaCallbackNamed"))
        return 0;
    manager->setCallFunc(action, name);
    return 0;
}

} // namespace

int register_mica_extension_MCBProxy(lua_State* L)
{
    lbind_module(L, "mc", 0);
    // Each beginmodule needs its endmodule: "mc" is opened first and the class table inside it, so
    // the two calls at the end close them in reverse order.
    lbind_beginmodule(L, "mc");
    lbind_usertype(L, "mc.MCBProxy");
    lbind_cclass(L, "MCBProxy", "mc.MCBProxy", "mc.Layer", nullptr);
    lbind_beginmodule(L, "MCBProxy");
    lbind_class_function(L, "mc.MCBProxy", "create", lbind_mica_MCBProxy_create);
    // The others take the proxy as self (readMCBFromFile makes it the owner), whatever it is.
    lbind_function(L, "createMCBReader", lbind_mica_MCBProxy_createMCBReader);
    lbind_function(L, "readMCBFromFile", lbind_mica_MCBProxy_readMCBFromFile);
    lbind_function(L, "getNodeTypeName", lbind_mica_MCBProxy_getNodeTypeName);
    lbind_function(L, "setCallback", lbind_mica_MCBProxy_setCallback);
    lbind_endmodule(L);
    lbind_endmodule(L);
    // The key is the compiler's own spelling of the C++ type, which varies between platforms, so
    // it is taken from typeid and not written out.
    g_luaType[typeid(MCBProxy).name()] = "mc.MCBProxy";
    return 1;
}

int register_all_mica_builder_manual(lua_State* L)
{
    // The saved top undoes whatever the registration steps leave behind, so the caller finds its
    // own table on top again.
    const int top = lua_gettop(L);
    register_mica_extension_MCBProxy(L);
    using mica::manual::setClassFunction;
    setClassFunction(L, "mc.MCBReader", "load", lbind_mica_MCBReader_load);
    setClassFunction(L, "mc.MCBAnimationManager", "setCallFuncForLuaCallbackNamed",
                     lbind_mica_MCBAnimationManager_setCallFuncForLuaCallbackNamed);
    lua_settop(L, top);
    return 0;
}

int register_builder_module(lua_State* L)
{
    // The global table has to be on top while the classes are registered, because the "mc" module
    // is opened in the table found there.
    mica::rawGetGlobal(L, "_G");
    if (lua_istable(L, -1)) {
        // The order matters: the manual step adds "load" and "setCallFuncForLuaCallbackNamed" to
        // classes that the generated step creates.
        register_all_mica_builder(L);
        register_all_mica_builder_manual(L);
    }
    lua_pop(L, 1);
    return 1;
}
