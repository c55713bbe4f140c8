#include "LuaModuleRegister.h"

#include <lua.hpp>

#include "scripting/lua-bindings/manual/3d/lua_mica_3d_manual.h"
#include "scripting/lua-bindings/manual/audioengine/lua_mica_audioengine_manual.h"
#include "scripting/lua-bindings/manual/builder/lua_mica_builder_manual.h"
#include "scripting/lua-bindings/manual/controls/lua_mica_controls_manual.h"
#include "scripting/lua-bindings/manual/network/lua_web_socket.h"
#include "scripting/lua-bindings/manual/simpleaudio/lua_mica_simpleaudio_manual.h"
#include "scripting/lua-bindings/manual/studio/lua_mica_studio_manual.h"
#include "scripting/lua-bindings/manual/ui/lua_mica_ui_manual.h"
#include "scripting/lua-bindings/manual/skeleton/lua_mica_skeleton_manual.h"

// Order: register_simpleaudio_module, register_network_module, register_builder_module,
// register_studio_module, register_ui_moudle, register_extension_module, register_skeleton_module,
// register_mica3d_module, register_audioengine_module. Each module's call goes at its place in this
// list once its bindings exist; later modules rely on the classes of earlier ones.
int lua_module_register(lua_State* L)
{
    register_simpleaudio_module(L);
    register_network_module(L);
    register_builder_module(L);
    register_studio_module(L);
    register_ui_moudle(L);
    register_extension_module(L);
    register_skeleton_module(L);
    register_mica3d_module(L);
    register_audioengine_module(L);
    return 1;
}
