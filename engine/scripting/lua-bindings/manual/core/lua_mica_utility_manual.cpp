// Console commands, asynchronous texture loading, file text, platform and view queries for
// scripts, the "utils" module and the global math helpers.
#include "scripting/lua-bindings/manual/core/lua_mica_utility_manual.h"

#include <chrono>
#include <string>
#include <thread>

#include "actions/ActionCamera.h"
#include "core/base/ScriptEngineManager.h"
#include "core/console/Console.h"
#include "core/event/Touch.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "core/frame/Scheduler.h"
#include "core/legacy/DeprecatedString.h"
#include "core/math/Mat4.h"
#include "core/math/Quaternion.h"
#include "core/math/Vec3.h"
#include "core/math/Vec4.h"
#include "platform/linux/Application.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/Node.h"
#include "scene/SceneUtils.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/core/lua_mica_manual_support.h"
#include "scripting/lua-bindings/manual/lbind.h"

namespace mica::manual {
namespace {

// Filled in by wrongCount in the order key, count found, count expected. Unlike kFormA and kFormB
// it has no line break at the end.
constexpr const char* kConsoleForm = "%s has wrong number of arguments: %d, was expecting %d";

/// The Lua engine when it is the installed script engine; callbacks that arrive after it went
/// call nothing.
LuaStack* liveStack()
{
    // The dynamic_cast turns both "no engine" and "an engine that is not Lua" into null, so
    // callers need a single test.
    ScriptEngineProtocol* installed = ScriptEngineManager::getInstance()->getScriptEngine();
    auto* lua = dynamic_cast<LuaEngine*>(installed);
    return lua ? lua->getLuaStack() : nullptr;
}

/// Drops a one-shot handler id after its call (or when it can no longer be called).
void releaseHandler(int handler)
{
    // Goes through the engine interface, so no Lua stack is needed; with no engine installed the
    // id is left alone.
    if (ScriptEngineProtocol* installed = ScriptEngineManager::getInstance()->getScriptEngine())
        installed->removeScriptHandler(handler);
}

// Reads strictly: a number is not converted, so 12 gives "" and not "12", and nil or a missing
// argument gives "" too. The text ends at its first zero byte.
std::string stringAt(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : "";
}

} // namespace

int consoleWait(lua_State* L)
{
    // Called only for its check: the result is dropped, but a wrong self raises a Lua error here.
    selfOf<Console>(L, "mc.Console", "lua_mica_Console_wait");
    if (argCount(L) != 1)
        return wrongCount(L, kConsoleForm, "mc.Console:wait", argCount(L), 1);
    int seconds = 0;
    // Zero, a negative number or a value that does not convert returns at once with no results.
    if (!luaval_to_int32(L, 2, &seconds, "mc.Console:wait") || seconds <= 0)
        return 0;
    // Blocks the calling thread for the whole time. The widening comes before the multiplication
    // because 3,000,000 seconds is 3,000,000,000 ms, more than a 32-bit int holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(seconds) * 1000));
    return 0;
}

int consoleSend(lua_State* L)
{
    Console* console = selfOf<Console>(L, "mc.Console", "lua_mica_Console_send");
    if (argCount(L) != 2)
        return wrongCount(L, kConsoleForm, "mc.Console:send", argCount(L), 2);
    int fd = -1;
    std::string text;
    // Both values must convert before anything is sent; otherwise the call ends with no results.
    if (!luaval_to_int32(L, 2, &fd, "mc.Console:send") || !luaval_to_std_string(L, 3, &text, "mc.Console:send"))
        return 0;
    // The descriptor comes from the script: only one of this console's clients is written to.
    console->sendToClient(fd, text);
    return 0;
}

// Registers a command from a table with "name" and "help" and a handler function. A command can
// run many times, so its handler id is tied to the console through ScriptHandlerMgr and is not
// released after a call, unlike the one-shot handlers below.
int consoleAddCommand(lua_State* L)
{
    Console* console = selfOf<Console>(L, "mc.Console", "lua_mica_Console_addCommand");
    if (argCount(L) != 2)
        return wrongCount(L, kConsoleForm, "mc.Console:addCommand", argCount(L), 2);
    ValueMap fields;
    if (!luaval_to_mcvaluemap(L, 2, &fields, "mc.Console:addCommand"))
        return 0;
    // Uses find, so a key missing from the table gives an empty string and adds no entry to
    // fields.
    auto text = [&fields](const char* key) {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second.asString();
    };
    // Argument 2 is counted after self, which makes it stack index 3.
    const int handler = luab::handlerArgument(L, "mc.Console:addCommand", 2);
    ScriptHandlerMgr::getInstance()->addCustomHandler(console, handler);
    // Fetched here, while the script is calling, so that the callback on the socket thread has no
    // need to go through Director.
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    Console::Command command;
    command.name = text("name");
    command.help = text("help");
    // Called on the console's socket thread: the Lua state is only touched on the main thread.
    command.callback = [scheduler, handler](int fd, const std::string& args) {
        if (!scheduler)
            return;
        // args is captured by copy because the reference may end with the socket callback, while
        // this body runs later. The stack is looked up inside the body, so an engine that went in
        // the meantime is noticed.
        scheduler->performFunctionInMainThread([handler, fd, args]() {
            LuaStack* stack = liveStack();
            if (!stack)
                return;
            stack->callHandler(handler, [fd, &args](LuaStack& s) {
                s.pushInt(fd);
                s.pushString(args.c_str(), static_cast<int>(args.size()));
            });
        });
    };
    console->addCommand(command);
    return 0;
}

// Starts a load and returns at once with no results; the texture reaches the script through the
// handler, which is used once. A path that is not a string is passed on as "".
int textureCacheAddImageAsync(lua_State* L)
{
    auto* cache = selfOf<TextureCache>(L, "mc.TextureCache", "lua_mica_TextureCache_addImageAsync");
    if (argCount(L) != 2)
        return luaL_error(L, "%s function of TextureCache has wrong number of arguments: %d, was expecting %d\n",
                          "mc.TextureCache:addImageAsync", argCount(L), 2);
    const std::string path = stringAt(L, 2);
    const int handler = luab::handlerArgument(L, "mc.TextureCache:addImageAsync", 2);
    cache->addImageAsync(path, [handler](Texture2D* texture) {
        if (LuaStack* stack = liveStack()) {
            // pushObject gives nil for no texture.
            stack->callHandler(handler, [texture](LuaStack& s) { s.pushObject(texture, "mc.Texture2D"); });
        }
        // Stands outside the test for a stack, so the release is attempted even when the handler
        // could not be called. It must follow the call, which still needs the id.
        releaseHandler(handler);
    });
    return 0;
}

int fileUtilsGetStringFromFile(lua_State* L)
{
    auto* files = selfOf<FileUtils>(L, "mc.FileUtils", "lbind_mica_FileUtils_getStringFromFile");
    // The type test shares the count message, so a single argument that is not a string, a number
    // included, reports 1 found and 1 expected.
    if (argCount(L) != 1 || lua_type(L, 2) != LUA_TSTRING)
        return wrongCount(L, kFormA, "mc.FileUtils:getStringFromFile", argCount(L), 1);
    const std::string path = files->fullPathForFilename(lua_tostring(L, 2));
    __String* contents = __String::createWithContentsOfFile(path);
    // Pushed with its length, so zero bytes inside the file survive. A file that gives no contents
    // yields "", so the script gets a string either way.
    if (contents)
        lua_pushlstring(L, contents->getCString(), contents->length());
    else
        lua_pushstring(L, "");
    return 1;
}

int applicationIsIOS64bit(lua_State* L)
{
    // It reads no object: the class table or the application object goes first.
    if (!luab::calledOnClass(L, "mc.Application") && !objectAt<Application>(L, 1, "mc.Application"))
        return luab::calledWithDot(L, "mc.Application", "isIOS64bit");
    if (argCount(L) != 0)
        return wrongCount(L, kFormB, "mc.Application:isIOS64bit", argCount(L), 0);
    Application* application = Application::getInstance();
    // Without an application the platform is -1, which matches neither value below, and the result
    // is false.
    const int platform = application ? application->getTargetPlatform() : -1;
    lua_pushboolean(L, platform == 4 || platform == 5);
    return 1;
}

int glViewGetAllTouches(lua_State* L)
{
    auto* view = selfOf<GLView>(L, "mc.GLView", "lua_mica_GLView_getAllTouches");
    if (argCount(L) != 0)
        return wrongCount(L, kFormB, "mc.GLView:getAllTouches", argCount(L), 0);
    lua_newtable(L);
    // The key advances only for touches that are pushed, so the list has no holes: A, null, B
    // becomes A at 1 and B at 2.
    int key = 1;
    for (Touch* touch : view->getAllTouches()) {
        if (!touch)
            continue;
        lua_pushnumber(L, key++);
        push(L, "mc.Touch", touch);
        // Key and touch lie above the table, which is therefore at -3; rawset pops both and leaves
        // the table on top for the next round.
        lua_rawset(L, -3);
    }
    return 1;
}

// The three arguments are counted but not read; radius, zenith and azimuth come back as three
// results in that order.
int orbitCameraSphericalRadius(lua_State* L)
{
    auto* camera = selfOf<OrbitCamera>(L, "mc.OrbitCamera", "lua_mica_OrbitCamera_sphericalRadius");
    if (argCount(L) != 3)
        return wrongCount(L, kFormB, "mc.OrbitCamera:sphericalRadius", argCount(L), 3);
    float radius = 0, zenith = 0, azimuth = 0;
    camera->sphericalRadius(&radius, &zenith, &azimuth);
    lua_pushnumber(L, radius);
    lua_pushnumber(L, zenith);
    lua_pushnumber(L, azimuth);
    return 3;
}

namespace {

// --- mc.utils ---

/// mc.utils.captureScreen(fn, file) shifts every argument by one: refuse it rather than
/// capture to a folder or search nothing.
bool refusedDotCall(lua_State* L, const char* name)
{
    // mc.utils, or any table the script calls it on: a function or a node first is the slip.
    if (lua_istable(L, 1))
        return false;
    // luaL_error does not return, so the lines after it, here and in the callers, only complete
    // the control flow.
    luaL_error(L, "mc.utils.%s called with '.' ; use mc.utils:%s", name, name);
    return true;
}

// The handler is argument 1 after the table, stack index 2, and the file name is at index 3. No
// count is checked: a missing name is passed on as "".
int utilsCaptureScreen(lua_State* L)
{
    if (refusedDotCall(L, "captureScreen"))
        return 0;
    const int handler = luab::handlerArgument(L, "mc.utils:captureScreen", 1);
    const std::string name = stringAt(L, 3);
    utils::captureScreen(
        [handler](bool succeeded, const std::string& file) {
            // A copy: nothing of this callback is read once the handler has run.
            const int id = handler;
            if (LuaStack* stack = liveStack()) {
                stack->callHandler(id, [succeeded, &file](LuaStack& s) {
                    s.pushBoolean(succeeded);
                    s.pushString(file.c_str(), static_cast<int>(file.size()));
                });
            }
            // Runs after the handler or in place of it, since each capture reports once and the id
            // has no further use.
            releaseHandler(id);
        },
        name);
    return 0;
}

int utilsFindChildren(lua_State* L)
{
    if (refusedDotCall(L, "findChildren"))
        return 0;
    Node* node = objectArgument<Node>(L, 2, "mc.Node", "mc.utils:findChildren", 1);
    // Made before the node is tested, so nil or a destroyed node gives the script an empty table
    // and not nil.
    lua_newtable(L);
    if (!node)
        return 1;
    int key = 1;
    for (Node* child : utils::findChildren(*node, stringAt(L, 3))) {
        if (!child)
            continue;
        lua_pushnumber(L, key++);
        push(L, "mc.Node", child);
        lua_rawset(L, -3);
    }
    return 1;
}

// --- global math ---

int mat4GetInversed(lua_State* L)
{
    Mat4 m;
    // These math functions are plain globals, so their arguments start at index 1 with no self.
    // One that does not convert gives no results and raises no error here.
    if (!luaval_to_mat4(L, 1, &m, "mat4_getInversed"))
        return 0;
    mat4_to_luaval(L, m.getInversed());
    return 1;
}

// The argument count picks the form: 6 is matrix, x, y, z, w and a vec3; 3 is matrix, vec4 and
// vec4. Any other count returns nothing. The last argument must convert, but it is read into a
// local, so the script has to take the answer from the return value.
int mat4TransformVector(lua_State* L)
{
    const int argc = lua_gettop(L);
    Mat4 m;
    if (argc == 6) {
        double x = 0, y = 0, z = 0, w = 0;
        Vec3 dst;
        if (!luaval_to_mat4(L, 1, &m) || !luaval_to_number(L, 2, &x) || !luaval_to_number(L, 3, &y) ||
            !luaval_to_number(L, 4, &z) || !luaval_to_number(L, 5, &w) || !luaval_to_vec3(L, 6, &dst))
            return 0;
        m.transformVector(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w),
                          &dst);
        vec3_to_luaval(L, dst);
        return 1;
    }
    if (argc == 3) {
        Vec4 vector, dst;
        if (!luaval_to_mat4(L, 1, &m) || !luaval_to_vec4(L, 2, &vector) || !luaval_to_vec4(L, 3, &dst))
            return 0;
        m.transformVector(vector, &dst);
        vec4_to_luaval(L, dst);
        return 1;
    }
    return 0;
}

// Takes matrix, scale, rotation and optionally a fourth argument, which is counted but not read.
int mat4Decompose(lua_State* L)
{
    const int argc = lua_gettop(L);
    if (argc != 3 && argc != 4)
        return 0;
    Mat4 m;
    Vec3 scale, translation;
    Quaternion rotation;
    // Scale and rotation must convert, though decompose is then given the same locals to write its
    // results into.
    if (!luaval_to_mat4(L, 1, &m) || !luaval_to_vec3(L, 2, &scale) || !luaval_to_quaternion(L, 3, &rotation))
        return 0;
    m.decompose(&scale, &rotation, &translation);
    vec3_to_luaval(L, scale);
    quaternion_to_luaval(L, rotation);
    vec3_to_luaval(L, translation);
    return 3;
}

// Both forms return the product: (1,0,0) and (0,1,0) give (0,0,1). A third argument must convert
// to a vec3 but only supplies the local that is overwritten.
int vec3Cross(lua_State* L)
{
    const int argc = lua_gettop(L);
    if (argc != 2 && argc != 3)
        return 0;
    Vec3 a, b, dst;
    if (!luaval_to_vec3(L, 1, &a) || !luaval_to_vec3(L, 2, &b) || (argc == 3 && !luaval_to_vec3(L, 3, &dst)))
        return 0;
    if (argc == 3) {
        Vec3::cross(a, b, &dst);
    } else {
        // Works on a copy of a, because this form of cross stores its result in the vector it is
        // called on.
        dst = a;
        dst.cross(b);
    }
    vec3_to_luaval(L, dst);
    return 1;
}

} // namespace
} // namespace mica::manual

int register_all_mica_module_manual(lua_State* L)
{
    if (!L)
        return 0;
    lbind_open(L);
    // A null name opens the global table; "mc" and then "utils" are declared and opened inside it.
    // Each begin needs its own end, three here, or later registrations would land in the wrong
    // table.
    lbind_beginmodule(L, nullptr);
    lbind_module(L, "mc", 0);
    lbind_beginmodule(L, "mc");
    lbind_module(L, "utils", 0);
    lbind_beginmodule(L, "utils");
    lbind_function(L, "captureScreen", mica::manual::utilsCaptureScreen);
    lbind_function(L, "findChildren", mica::manual::utilsFindChildren);
    lbind_endmodule(L);
    lbind_endmodule(L);
    lbind_endmodule(L);
    return 0;
}

int register_all_mica_math_manual(lua_State* L)
{
    if (!L)
        return 0;
    lbind_open(L);
    lbind_beginmodule(L, nullptr);
    // Added while only the global table is open, so scripts call these by bare name, without the
    // "mc" prefix.
    lbind_function(L, "mat4_getInversed", mica::manual::mat4GetInversed);
    lbind_function(L, "mat4_transformVector", mica::manual::mat4TransformVector);
    lbind_function(L, "mat4_decompose", mica::manual::mat4Decompose);
    lbind_function(L, "vec3_cross", mica::manual::vec3Cross);
    lbind_endmodule(L);
    return 0;
}
