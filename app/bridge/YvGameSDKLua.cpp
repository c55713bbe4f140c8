// The "YvGameSDK" class of the scripts, in the argument-check style of the hand-written bindings
// ("#ferror in function '<name>'." on a wrong argument).
#include <string>

#include <lua.hpp>

#include "bridge/YvGameSDK.h"
#include "core/base/ScriptEngineManager.h"
#include "core/math/SafeFloat.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"

namespace {

constexpr const char* kType = "YvGameSDK";

/// Checks self and the arguments listed in `kinds`: 'n' a number, 'f' a Lua function, 't' a text
/// (a string, a number or an explicit nil). `exact`: nothing may follow. Raises the argument
/// error naming `function` on a mismatch.
void checkArguments(lua_State* L, const char* function, const char* kinds, bool exact = true)
{
    // Filled by the check that fails; since `ok` ends the loop and skips the trailing check, the
    // error raised describes the first mismatch.
    lbind_Error err;
    bool ok = lbind_isusertype(L, 1, kType, 0, &err) != 0;
    // Self is at stack index 1, so the first letter of `kinds` describes index 2. For "nf" the
    // number is checked at 2 and the function at 3, which leaves `index` at 4, where the exact
    // check expects nothing.
    int index = 2;
    for (const char* k = kinds; ok && *k; ++k, ++index) {
        switch (*k) {
        case 'n': ok = lbind_isnumber(L, index, 0, &err) != 0; break;
        case 'f': ok = lbindfix_isfunction(L, index, "LUA_FUNCTION", 0, &err) != 0; break;
        // Handles 't' and any letter other than 'n' and 'f'. Only a nil that was really passed is
        // accepted here; an absent argument is left to lbind_isstring.
        default: ok = (lua_gettop(L) >= index && lua_isnil(L, index)) || lbind_isstring(L, index, 0, &err); break;
        }
    }
    if (ok && exact)
        ok = lbind_isnoobj(L, index, &err) != 0;
    if (!ok) {
        const std::string message = std::string("#ferror in function '") + function + "'.";
        lbind_error(L, message.c_str(), &err);
    }
}

YvGameSDK* self(lua_State* L, const char* function, const char* kinds, bool exact = true)
{
    checkArguments(L, function, kinds, exact);
    auto* sdk = static_cast<YvGameSDK*>(lbind_tousertype(L, 1, nullptr));
    // The type check alone does not prove that the box still holds an object: one whose object was
    // destroyed gives null here. luaL_error does not return, so callers can use the result without
    // a test of their own.
    if (!sdk)
        luaL_error(L, "invalid 'self' in function '%s'", function);
    return sdk;
}

// Turns nil into a null pointer, so the SDK methods that receive it must accept null. The
// characters belong to Lua and stay valid while the argument is on the stack, that is, during the
// binding's call; a method that keeps the text must copy it.
const char* text(lua_State* L, int index) { return lua_isnil(L, index) ? nullptr : lua_tostring(L, index); }

int collect(lua_State* L)
{
    if (auto* sdk = static_cast<YvGameSDK*>(lbind_tousertype(L, 1, nullptr)))
        sdk->release();
    return 0;
}

int deleteObject(lua_State* L)
{
    YvGameSDK* sdk = self(L, "delete", "");
    // The shared instance forgets itself and its boxes are disarmed as it goes.
    if (sdk == YvGameSDK::sharedSDK())
        YvGameSDK::destroySharedSDK();
    return 0;
}

int sharedSDK(lua_State* L)
{
    lbind_Error err;
    // Called on the class table, not on an object, so self() cannot serve here; index 2 must be
    // empty.
    if (!lbind_isusertable(L, 1, kType, 0, &err) || !lbind_isnoobj(L, 2, &err))
        return lbind_error(L, "#ferror in function 'sharedSDK'.", &err);
    // Remembered by address, so that destroying it disarms the boxes.
    lbindfix_pushusertype_object(L, YvGameSDK::sharedSDK(), kType);
    return 1;
}

int isDevMode(lua_State* L)
{
    // Called for its checks alone; the answer is false for every valid object.
    self(L, "isDevMode", "");
    lua_pushboolean(L, 0);
    return 1;
}

int registerScriptHandler(lua_State* L)
{
    YvGameSDK* sdk = self(L, "registerScriptHandler", "nf");
    // Lua numbers are doubles, and converting one outside the range of int directly is undefined,
    // so the value is saturated first.
    const int kind = mica::saturatedInt(lua_tonumber(L, 2));
    // The function becomes an integer id only after the checks have passed, so a wrong argument
    // leaves no reference behind. The SDK object then holds that id until it is replaced or the
    // object is destroyed.
    sdk->registerScriptHandler(kind, lbindfix_ref_function(L, 3, 0));
    return 0;
}

int login(lua_State* L)
{
    self(L, "login", "t")->login(text(L, 2));
    return 0;
}

int scoreReport(lua_State* L)
{
    self(L, "scoreReport", "tt")->scoreReport(text(L, 2), text(L, 3));
    return 0;
}

int showLeaderboard(lua_State* L)
{
    // The script must pass a text or nil, although the value is not handed on.
    self(L, "showLeaderboard", "t")->showLeaderboard();
    return 0;
}

int evaluate(lua_State* L)
{
    self(L, "evaluate", "")->evaluate();
    return 0;
}

int exitGame(lua_State* L)
{
    // Scripts know this function as "exit", so the error text uses that name and not the C++ one.
    self(L, "exit", "")->exit();
    return 0;
}

int viewMoreGames(lua_State* L)
{
    self(L, "viewMoreGames", "")->viewMoreGames();
    return 0;
}

int isMusicEnabled(lua_State* L)
{
    lua_pushboolean(L, self(L, "isMusicEnabled", "")->isMusicEnabled());
    return 1;
}

int getRemain(lua_State* L)
{
    // The false lets extra arguments pass, unlike in most bindings here. The reference points into
    // the SDK object, and Lua makes its own copy in the next step.
    const std::string& remain = self(L, "getRemain", "", false)->getRemain();
    lua_pushlstring(L, remain.data(), remain.size());
    return 1;
}

int getUserId(lua_State* L)
{
    // getUserId returns by value, so the string is kept in a local until Lua has copied it.
    // Pushing with the size preserves any zero bytes inside.
    const std::string id = self(L, "getUserId", "", false)->getUserId();
    lua_pushlstring(L, id.data(), id.size());
    return 1;
}

} // namespace

int register_yv_game_sdk(lua_State* L)
{
    lbind_open(L);
    lbind_usertype(L, kType);
    // The module calls below work on the table at the top of the stack, so the globals table is
    // pushed first and popped at the end, leaving the stack as it was.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lbind_module(L, nullptr, 0);
    lbind_beginmodule(L, nullptr);
    // Registered while the unnamed module is open, so the constants become globals and not members
    // of the class.
    lbind_constant(L, "SDK_EVENT_SDK_LOGIN_SUCCESS", SDK_EVENT_SDK_LOGIN_SUCCESS);
    lbind_constant(L, "SDK_EVENT_SDK_LOGIN_FAILED", SDK_EVENT_SDK_LOGIN_FAILED);
    lbind_constant(L, "SDK_EVENT_LOGIN_SUCCESS", SDK_EVENT_LOGIN_SUCCESS);
    lbind_constant(L, "SDK_EVENT_LOGIN_FAILED", SDK_EVENT_LOGIN_FAILED);
    lbind_constant(L, "SDK_EVENT_LOGOUT", SDK_EVENT_LOGOUT);
    lbind_constant(L, "SDK_EVENT_EXIT", SDK_EVENT_EXIT);
    // The class must exist before its module is opened below; `collect` is handed over as its
    // collector.
    lbind_cclass(L, kType, kType, "", collect);
    lbind_beginmodule(L, kType);
    static const luaL_Reg kFunctions[] = {
        {"delete", deleteObject},
        {"sharedSDK", sharedSDK},
        {"isDevMode", isDevMode},
        {"registerScriptHandler", registerScriptHandler},
        {"login", login},
        {"scoreReport", scoreReport},
        {"showLeaderboard", showLeaderboard},
        {"evaluate", evaluate},
        {"exit", exitGame},
        {"viewMoreGames", viewMoreGames},
        {"isMusicEnabled", isMusicEnabled},
        {"getRemain", getRemain},
        {"getUserId", getUserId},
    };
    for (const auto& f : kFunctions)
        lbind_function(L, f.name, f.func);
    // Closes the class module first and then the unnamed one, matching the two lbind_beginmodule
    // calls.
    lbind_endmodule(L);
    lbind_endmodule(L);
    lua_pop(L, 1);
    return 0;
}
