#include "AppDelegate.h"

#include <string>

#include "ConfigParser.h"
#include "LuaModuleRegister.h"
#include "audio/AudioEngine.h"
#include "audio/SimpleAudioEngine.h"
#include "bridge/YvGameSDK.h"
#include "core/base/Log.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/Settings.h"
#include "core/event/EventDispatcher.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "core/frame/ProcessExit.h"
#include "lua_mica_qz_auto.hpp"
#include "platform/linux/GLViewImpl.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

using namespace mica;

namespace {

constexpr double kAnimationInterval = 0.025;
constexpr const char* kScriptSignSetting = "script.xxtea_sign";
constexpr const char* kStartupErrorKey = "mica_startup_error";
constexpr const char* kPreviousTracebackKey = "mica_startup_previous_traceback";

/// A global read past the globals' metamethods (strict globals raise for undefined names).
void rawGetGlobal(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
}

void rawSetGlobal(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

/// Message handler while the entry script runs, until the script installs its own: keeps the
/// error with its traceback for the start-up report and hands it on as the error value.
int startupTraceback(lua_State* L)
{
    lua_settop(L, 1);
    const char* message = lua_tostring(L, 1);
    rawGetGlobal(L, "debug");
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "traceback");
        lua_rawget(L, -2);
    } else {
        lua_pushnil(L);
    }
    lua_pushstring(L, message ? message : luaL_typename(L, 1));
    lua_pushinteger(L, 2);
    if (lua_pcall(L, 2, 1, 0) != 0 || !lua_isstring(L, -1)) {
        lua_settop(L, 1);
        lua_pushstring(L, message ? message : "(error object is not a string)");
    } else {
        // The engine's own calls into the chunk show as "[C]: ?" lines that tell the reader nothing.
        std::string text = lua_tostring(L, -1);
        for (std::size_t at; (at = text.find("\n\t[C]: ?")) != std::string::npos;) {
            const std::size_t end = at + 8;
            if (end == text.size() || text[end] == '\n')
                text.erase(at, 8);
            else
                break;
        }
        // A traceback left with no line (a chunk that does not compile) says nothing either.
        const std::string header = "\nstack traceback:";
        if (text.size() >= header.size() && text.compare(text.size() - header.size(), header.size(), header) == 0)
            text.erase(text.size() - header.size());
        lua_pop(L, 1);
        lua_pushlstring(L, text.data(), text.size());
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kStartupErrorKey);
    // A handler the script installed meanwhile still hears of the error.
    rawGetGlobal(L, "__G__TRACKBACK__");
    if (lua_isfunction(L, -1) && lua_tocfunction(L, -1) != startupTraceback) {
        lua_pushvalue(L, 1);
        lua_pcall(L, 1, 0, 0);
    } else {
        lua_pop(L, 1);
    }
    return 1;
}

/// Runs read on the state inside a protected call: a host read of what the scripts left (a
/// missing table, a finalizer an allocation runs) never raises past it. False when it failed.
template <class Read>
bool readScripts(lua_State* L, Read&& read)
{
    const int top = lua_gettop(L);
    const int status = lua_cpcall(
        L,
        [](lua_State* state) {
            (*static_cast<Read*>(lua_touserdata(state, 1)))(state);
            return 0;
        },
        &read);
    if (status != 0)
        log("AppDelegate: reading the scripts' globals failed: %s",
            lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object is not a string)");
    lua_settop(L, top);
    return status == 0;
}

/// Whether require(name) completed: a failed require leaves no value (or its sentinel) behind.
bool moduleLoaded(lua_State* L, const char* name)
{
    bool loaded = false;
    readScripts(L, [&](lua_State* state) {
        lua_getfield(state, LUA_REGISTRYINDEX, "_LOADED");
        if (!lua_istable(state, -1))
            return;
        lua_pushstring(state, name);
        lua_rawget(state, -2);
        loaded = !lua_isnil(state, -1) && !lua_islightuserdata(state, -1);
    });
    return loaded;
}

/// Runs the entry script; false, after one log line naming the file and the error, when it is
/// missing or fails.
bool runEntryScript(LuaEngine* engine, const std::string& entryFile)
{
    FileUtils* files = FileUtils::getInstance();
    std::string compiled = entryFile;
    if (compiled.size() > 4 && compiled.compare(compiled.size() - 4, 4, ".lua") == 0)
        compiled += "c";
    if (!files->isFileExist(entryFile) && !files->isFileExist(compiled)) {
        log("AppDelegate: the entry script \"%s\" was not found in the search paths", entryFile.c_str());
        return false;
    }
    // The entry chunk runs with this handler whatever it installs itself, so every start-up
    // error is kept; a handler that is still ours afterwards gives way to the one before.
    lua_State* L = engine->getLuaStack()->getLuaState();
    readScripts(L, [](lua_State* state) {
        rawGetGlobal(state, "__G__TRACKBACK__");
        lua_setfield(state, LUA_REGISTRYINDEX, kPreviousTracebackKey);
        lua_pushcfunction(state, startupTraceback);
        rawSetGlobal(state, "__G__TRACKBACK__");
        lua_pushnil(state);
        lua_setfield(state, LUA_REGISTRYINDEX, kStartupErrorKey);
    });

    engine->executeScriptFile(entryFile.c_str());
    // The script's globals may be strict by now, with no handler of its own: read past them.
    readScripts(L, [](lua_State* state) {
        rawGetGlobal(state, "__G__TRACKBACK__");
        if (lua_tocfunction(state, -1) == startupTraceback) {
            lua_getfield(state, LUA_REGISTRYINDEX, kPreviousTracebackKey);
            rawSetGlobal(state, "__G__TRACKBACK__");
        }
        lua_pushnil(state);
        lua_setfield(state, LUA_REGISTRYINDEX, kPreviousTracebackKey);
    });
    if (moduleLoaded(L, entryFile.c_str()))
        return true;
    // os.exit during the entry script: the game ends as asked, nothing failed.
    if (isExitRequested())
        return false;
    std::string error;
    readScripts(L, [&](lua_State* state) {
        lua_getfield(state, LUA_REGISTRYINDEX, kStartupErrorKey);
        if (lua_type(state, -1) == LUA_TSTRING)
            error = lua_tostring(state, -1);
    });
    if (!error.empty())
        log("AppDelegate: the entry script \"%s\" failed: %s", entryFile.c_str(), error.c_str());
    else
        log("AppDelegate: the entry script \"%s\" failed", entryFile.c_str());
    return false;
}

} // namespace

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate()
{
    // Scripts may have started either engine: both let go of the audio device before exit.
    SimpleAudio::SimpleAudioEngine::end();
    mica::experimental::AudioEngine::end();
    ConfigParser::purge();
}

void AppDelegate::initGLContextAttrs()
{
    GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
    GLView::setGLContextAttrs(attrs);
}

bool AppDelegate::applicationDidFinishLaunching()
{
    YvGameSDK::sharedSDK()->init();

    Director* director = Director::getInstance();
    if (!director->getOpenGLView()) {
        ConfigParser* config = ConfigParser::getInstance();
        const Size size = config->getInitViewSize();
        director->setOpenGLView(
            GLViewImpl::createWithRect(config->getInitViewName(), Rect(0, 0, size.width, size.height)));
    }
    FileUtils* files = FileUtils::getInstance();
    files->addSearchPath("src");
    files->addSearchPath("res");
    files->loadPackedBin();
    director->setAnimationInterval(kAnimationInterval);

    LuaEngine* engine = LuaEngine::getInstance();
    if (!engine || !engine->getLuaStack()) {
        log("AppDelegate: cannot start the Lua engine");
        return false;
    }
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    LuaStack* stack = engine->getLuaStack();
    lua_module_register(stack->getLuaState());

    // The key is a deployment secret: it lives in the settings, never in the log.
    Settings* settings = Settings::getInstance();
    const std::string key = settings->getString(LuaStack::kScriptKeySetting, "");
    const std::string sign = settings->getString(kScriptSignSetting, LuaStack::kScriptSignature);
    stack->setXXTEAKeyAndSign(key.data(), static_cast<int>(key.size()), sign.data(), static_cast<int>(sign.size()));

    // The game's own classes: "qz" and the SDK bridge.
    lua_State* L = stack->getLuaState();
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    register_all_vemba(L);
    lua_pop(L, 1);
    register_yv_game_sdk(L);

    // Only a name: the script decides what it starts, and refuses a name it does not know.
    const std::string& startScene = ConfigParser::getInstance()->getStartScene();
    if (!startScene.empty()) {
        lua_pushlstring(L, startScene.data(), startScene.size());
        lua_setglobal(L, "START_SCENE");
    }

    return runEntryScript(engine, ConfigParser::getInstance()->getEntryFile());
}

void AppDelegate::applicationDidEnterBackground()
{
    Director* director = Director::getInstance();
    director->stopAnimation();
    SimpleAudio::SimpleAudioEngine::getInstance()->pauseBackgroundMusic();
    director->getEventDispatcher()->dispatchCustomEvent("director_before_end");
}

void AppDelegate::applicationWillEnterForeground()
{
    Director* director = Director::getInstance();
    director->startAnimation();
    SimpleAudio::SimpleAudioEngine::getInstance()->resumeBackgroundMusic();
    director->getEventDispatcher()->dispatchCustomEvent("director_resume");
}
