#include "AppDelegate.h"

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

/// Message handler while the entry script runs, until the script installs its own: keeps the
/// error with its traceback for the start-up report and hands it on as the error value.
int startupTraceback(lua_State* L)
{
    const char* message = lua_tostring(L, 1);
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_pushstring(L, message ? message : luaL_typename(L, 1));
    lua_pushinteger(L, 2);
    if (lua_pcall(L, 2, 1, 0) != 0 || !lua_isstring(L, -1)) {
        lua_settop(L, 1);
        lua_pushstring(L, message ? message : "(error object is not a string)");
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kStartupErrorKey);
    // A handler the script installed meanwhile still hears of the error.
    lua_getglobal(L, "__G__TRACKBACK__");
    if (lua_isfunction(L, -1) && lua_tocfunction(L, -1) != startupTraceback) {
        lua_pushvalue(L, 1);
        lua_pcall(L, 1, 0, 0);
    } else {
        lua_pop(L, 1);
    }
    return 1;
}

/// Whether require(name) completed: a failed require leaves no value (or its sentinel) behind.
bool moduleLoaded(lua_State* L, const char* name)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_getfield(L, -1, name);
    const bool loaded = !lua_isnil(L, -1) && !lua_islightuserdata(L, -1);
    lua_pop(L, 3);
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
    lua_getglobal(L, "__G__TRACKBACK__");
    lua_setfield(L, LUA_REGISTRYINDEX, kPreviousTracebackKey);
    lua_register(L, "__G__TRACKBACK__", startupTraceback);
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kStartupErrorKey);

    engine->executeScriptFile(entryFile.c_str());
    lua_getglobal(L, "__G__TRACKBACK__");
    if (lua_tocfunction(L, -1) == startupTraceback) {
        lua_getfield(L, LUA_REGISTRYINDEX, kPreviousTracebackKey);
        lua_setglobal(L, "__G__TRACKBACK__");
    }
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kPreviousTracebackKey);
    if (moduleLoaded(L, entryFile.c_str()))
        return true;
    // os.exit during the entry script: the game ends as asked, nothing failed.
    if (isExitRequested())
        return false;
    lua_getfield(L, LUA_REGISTRYINDEX, kStartupErrorKey);
    const char* error = lua_tostring(L, -1);
    if (error)
        log("AppDelegate: the entry script \"%s\" failed: %s", entryFile.c_str(), error);
    else
        log("AppDelegate: the entry script \"%s\" failed", entryFile.c_str());
    lua_pop(L, 1);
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
