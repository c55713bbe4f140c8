#include "scripting/lua-bindings/manual/LuaRegistrations.h"

#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"

namespace mica {

// Order: register_all_mica, lbind_opengl_open, register_all_mica_manual,
// register_all_mica_module_manual, register_all_mica_math_manual, register_all_mica_experimental,
// register_all_mica_experimental_manual, register_glnode_manual, register_all_mica_physics,
// register_all_mica_physics_manual, LuaObjcBridge::luaopen_luaoc, register_all_mica_deprecated,
// register_all_mica_manual_deprecated, lbind_script_handler_mgr_open. Bases register before derived
// classes, so this order matters.
const LuaRegistration kLuaStackRegistrations[] = {
    lbind_script_handler_mgr_open,
    nullptr,
};

} // namespace mica
