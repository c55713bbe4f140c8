// The assets managers driven from Lua: the generated classes, the Lua delegate of the zip-package
// updater against the loopback server, and the manifest updater's listener.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ZipMaker.h"
#include "assets/AssetsManager.h"
#include "core/base/PoolManager.h"
#include "core/base/ScriptEngineManager.h"
#include "core/files/FileUtils.h"
#include "core/files/PreferenceStore.h"
#include "core/files/UserDefault.h"
#include "core/event/EventDispatcher.h"
#include "core/frame/Director.h"
#include "platform/linux/FileUtilsLinux.h"
#include "scripting/LuaTestSupport.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/controls/lua_mica_controls_manual.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "support/LogCapture.h"
#include "support/NetworkTestSupport.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace mica {
namespace {

namespace fs = std::filesystem;

// The argument has to be a string literal, since it is joined to its neighbours at compile time.
// The script returns pcall's second value, so a call that raises gives its message, and one that
// does not raise gives the call's own first result.
#define ERROR_OF(call) "local ok, e = pcall(function() " call " end) return e"

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AssetsManagerScriptTest : public ::testing::Test {
protected:
    // The writable folder moves before the two stores are dropped, so that the instances made next
    // start from this test's folder and not from records of an earlier test. The script engine is
    // installed again for each test because TearDown destroys its manager.
    void SetUp() override
    {
        Director::getInstance();
        ASSERT_TRUE(m_dir.valid());
        FileUtilsLinux::setWritableFolder((m_dir.path() / "writable").string());
        PreferenceStore::destroyInstance();
        UserDefault::destroyInstance();
        // Search paths belong to the whole process and a successful update changes them, so
        // TearDown puts these back.
        m_savedSearchPaths = FileUtils::getInstance()->getSearchPaths();
        fs::create_directories(storage());
        LuaEngine* engine = LuaEngine::getInstance();
        ASSERT_NE(engine, nullptr);
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        register_extension_module(L);
        // The scripts are fixed text while the server's address and the temporary folder are known
        // only at run time, so both reach Lua as globals.
        lua_pushstring(L, m_server.url("/pkg.zip").c_str());
        lua_setglobal(L, "packageUrl");
        lua_pushstring(L, m_server.url("/version").c_str());
        lua_setglobal(L, "versionUrl");
        lua_pushstring(L, storage().c_str());
        lua_setglobal(L, "storage");
    }
    // The order matters: pending callbacks run first, then the script side lets go of its manager,
    // and only then is the script engine destroyed. The Lua state must still work for the release.
    void TearDown() override
    {
        test::pumpFor(30);
        lua_settop(L, 0);
        // A test that stopped at a failed assertion leaves the global set with its extra retain;
        // this balances it. After a full run the global is already nil and nothing happens.
        eval("if manager then manager:release() manager = nil end return ''");
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::destroyInstance();
        FileUtils::getInstance()->setSearchPaths(m_savedSearchPaths);
        UserDefault::destroyInstance();
        PreferenceStore::destroyInstance();
        FileUtilsLinux::setWritableFolder("");
    }

    std::string storage() const { return (m_dir.path() / "store").string(); }
    std::string eval(const std::string& code) { return test::evalScript(L, code); }

    // Serves the archive in at most three chunks, so the download arrives in pieces; the added 1
    // keeps the chunk size above zero. A failed assertion leaves only this helper, and the test
    // then runs on without the route.
    void servePackage(const std::vector<test::ZipEntry>& entries)
    {
        const fs::path zip = m_dir.path() / "made.zip";
        ASSERT_TRUE(test::writeZip(zip.string(), entries));
        test::HttpRoute r;
        r.body = readFile(zip);
        r.chunkSize = r.body.size() / 3 + 1;
        m_server.route("/pkg.zip", r);
    }

    // Borrowed from the engine's stack in SetUp; the fixture does not close it.
    lua_State* L{nullptr};
    test::TempDir m_dir{"mica-script-package"};
    test::TestHttpServer m_server;
    std::vector<std::string> m_savedSearchPaths;
};

// Each row is a label, a script and the exact text it must return. The error texts are compared
// with their trailing blanks, which differ: a newline then a space, a newline alone, a space then
// a newline.
TEST_F(AssetsManagerScriptTest, GeneratedClasses)
{
    const test::ScriptCase cases[] = {
        {"new with one string sets the package URL only",
         "local m = mc.AssetsManager:new('http://p') return m:getPackageUrl() .. '|' .. m:getVersionFileUrl() .. '|' "
         ".. m:getStoragePath()",
         "http://p||"},
        {"new with none has nothing", "local m = mc.AssetsManager:new() return m:getPackageUrl() .. '|' .. m:getVersion()",
         "|"},
        {"create counts six arguments", ERROR_OF("mc.AssetsManager:create('a', 'b', 'c', 1, 2)"),
         "test:1: mc.AssetsManager:create has wrong number of arguments: 5, was expecting 6\n "},
        {"create with any last three",
         "local m = mc.AssetsManager:create('a', 'b', storage, nil, 'x', {}) return lbind.type(m) .. ' ' .. m:getPackageUrl()",
         "mc.AssetsManager a"},
        {"connection timeout", "local m = mc.AssetsManager:new() m:setConnectionTimeout(7) return m:getConnectionTimeout()",
         "7"},
        {"setDelegate counts two", ERROR_OF("mc.AssetsManager:new():setDelegate(print)"),
         "test:1: mc.AssetsManager:setDelegate has wrong number of arguments: 1, was expecting 2\n"},
        {"listener create counts two", ERROR_OF("mc.EventListenerAssetsManagerEx:create(1, 2, 3)"),
         "test:1: create has wrong number of arguments: 3, was expecting 2 \n"},
        {"a manifest updater without its manifest",
         "local m = mc.AssetsManagerEx:create('no/such.manifest', storage) return m:getState() .. ' ' .. "
         "tostring(m:getLocalManifest():isLoaded())",
         "0 false"},
    };
    test::expectScriptCases(L, cases, std::size(cases));
}

// A hot update from Lua: the Lua delegate hears the progress, the success and then the error of
// the second update, which finds no new version.
TEST_F(AssetsManagerScriptTest, HotUpdateDrivenFromLua)
{
    test::HttpRoute version;
    // The newline is there on purpose: the version is kept as served, and getVersion must give it
    // back untrimmed.
    version.body = "v1\n";
    m_server.route("/version", version);
    servePackage({{"top.lua", "return 1"}, {"deep/er/file.txt", "nested"}});
    // The last argument of setDelegate picks the event: 0 for progress, 1 for success, 2 for
    // error. The retain is needed because a Lua global does not keep the C++ object alive once the
    // autorelease pool is cleared.
    ASSERT_EQ(eval(R"(
        heard = {}
        percents = {}
        manager = mc.AssetsManager:create(packageUrl, versionUrl, storage, nil, nil, nil)
        manager:retain()
        manager:setDelegate(function(p) percents[#percents + 1] = p end, 0)
        manager:setDelegate(function() heard[#heard + 1] = 'success' end, 1)
        manager:setDelegate(function(code) heard[#heard + 1] = 'error ' .. code end, 2)
        manager:update()
        return 'started')"),
              "started");
    // The Lua delegate replaced the callback delegate of "create" (which the manager deleted).
    auto* manager = static_cast<extension::AssetsManager*>(static_cast<Ref*>([this] {
        // The userdata yields a bare address, which carries no type. It is read back as a Ref
        // pointer first and cast down from there, so the compiler can adjust for the base's
        // position inside AssetsManager.
        lua_getglobal(L, "manager");
        void* address = lbind_tousertype(L, -1, nullptr);
        lua_pop(L, 1);
        return address;
    }()));
    ASSERT_NE(manager, nullptr);
    // A cross-cast from the delegate interface: it succeeds only if the delegate is also a Ref.
    // The handler registry is asked by this pointer further down.
    Ref* delegate = dynamic_cast<Ref*>(manager->getDelegate());
    ASSERT_NE(delegate, nullptr);
    ASSERT_TRUE(test::pumpUntil([this] { return eval("return #heard") != "0"; }));
    // More frames after the first outcome, so that a second, unwanted one would show up in the
    // joined text.
    test::pumpFor(50);
    EXPECT_EQ(eval("return table.concat(heard, ' ')"), "success");
    EXPECT_EQ(eval("return percents[#percents]"), "100");
    EXPECT_EQ(readFile(fs::path(storage()) / "deep/er/file.txt"), "nested");
    EXPECT_EQ(eval("return manager:getVersion()"), "v1\n");

    ASSERT_EQ(eval("heard = {} manager:update() return 'again'"), "again");
    ASSERT_TRUE(test::pumpUntil([this] { return eval("return #heard") != "0"; }));
    EXPECT_EQ(eval("return table.concat(heard, ' ')"), "error 2") << "no new version";

    // The delegate goes with its manager and takes its handler ids with it.
    auto* handlers = ScriptHandlerMgr::getInstance();
    // Shows that a handler is registered before the release; without this the zeros checked
    // afterwards would prove nothing.
    EXPECT_NE(handlers->getObjectHandler(delegate, ScriptHandlerMgr::HandlerType::ASSETSMANAGER_ERROR), 0);
    ASSERT_EQ(eval("manager:release() manager = nil collectgarbage() return 'gone'"), "gone");
    test::pumpFor(30);
    PoolManager::getInstance()->getCurrentPool()->clear();
    // By now the delegate should be destroyed, so its address serves only as a lookup key and the
    // test does not dereference it. Zero means that no handler is registered.
    for (auto kind : {ScriptHandlerMgr::HandlerType::ASSETSMANAGER_PROGRESS, ScriptHandlerMgr::HandlerType::ASSETSMANAGER_SUCCESS,
                      ScriptHandlerMgr::HandlerType::ASSETSMANAGER_ERROR})
        EXPECT_EQ(handlers->getObjectHandler(delegate, kind), 0);
}

// Both a plain call and a coroutine are tried because a coroutine has its own Lua state, which may
// be finished by the time the event fires.
TEST_F(AssetsManagerScriptTest, ManifestUpdaterEventsReachTheListener)
{
    // No view here: the dispatcher is switched on as the Director does when a view is set.
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    // The dispatcher belongs to the shared Director, so its former state is put back once the
    // events have been checked.
    const bool wasEnabled = dispatcher->isEnabled();
    dispatcher->setEnabled(true);
    // Made in the main chunk or in a coroutine, the listener calls its function alike.
    for (const char* around : {"make()", "coroutine.wrap(make)()"}) {
        SCOPED_TRACE(around);
        // The script is built from two halves with the call to make between them. The variable
        // listener is declared before make, so the function fills it and the code after it can
        // register it. The expected text holds two events, both with code 0, the same manager and
        // 0.0 percent. Removing the listener keeps the first round out of the second.
        EXPECT_EQ(eval(std::string(R"(
            local m = mc.AssetsManagerEx:create('no/such.manifest', storage)
            events = {}
            local listener
            local function make()
                listener = mc.EventListenerAssetsManagerEx:create(m, function(event)
                    events[#events + 1] = lbind.type(event) .. ' ' .. event:getEventCode() .. ' '
                        .. tostring(event:getAssetsManagerEx() == m) .. ' ' .. string.format('%.1f', event:getPercent())
                end)
            end
            )") + around + R"(
            mc.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
            m:update()
            m:checkUpdate()
            mc.Director:getInstance():getEventDispatcher():removeEventListener(listener)
            return table.concat(events, '; '))"),
                  "mc.EventAssetsManagerEx 0 true 0.0; mc.EventAssetsManagerEx 0 true 0.0");
    }
    // A listener for no manager is never available.
    EXPECT_EQ(eval("local l = mc.EventListenerAssetsManagerEx:create(nil, print) return tostring(l and l:checkAvailable())"),
              "false");
    // Nor is one for a manager that is gone: taken as nil, in a line.
    ASSERT_EQ(eval("goneManager = mc.AssetsManagerEx:create('no/such.manifest', storage) return lbind.type(goneManager)"),
              "mc.AssetsManagerEx");
    // Nothing retained this manager, so clearing the pool destroys it while the Lua global still
    // refers to it.
    PoolManager::getInstance()->getCurrentPool()->clear();
    {
        test::LogCapture log;
        EXPECT_EQ(eval("local l = mc.EventListenerAssetsManagerEx:create(goneManager, print) "
                       "return tostring(lbind.isnull(goneManager)) .. ' ' .. tostring(l and l:checkAvailable())"),
                  "true false");
        EXPECT_TRUE(log.contains(
            "mc.EventListenerAssetsManagerEx:create: argument #1 is a destroyed mc.AssetsManagerEx: taken as nil"));
    }
    dispatcher->setEnabled(wasEnabled);

    // The listener's function is let go with the listener (and its clones), made in a coroutine too.
    for (const char* around : {"make()", "coroutine.wrap(make)()"}) {
        SCOPED_TRACE(around);
        // The table holds its values weakly, so weak[1] alone does not keep the function alive.
        // The manager is retained, which means that clearing the pool takes the listener but
        // leaves the manager, and the function's release can be put down to the listener alone.
        ASSERT_EQ(eval(std::string(R"(
            weak = setmetatable({}, {__mode = 'v'})
            local m = mc.AssetsManagerEx:create('no/such.manifest', storage)
            m:retain()
            keptManager = m
            local function make()
                local fn = function() end
                weak[1] = fn
                mc.EventListenerAssetsManagerEx:create(m, fn)
            end
            )") + around + R"(
            return 'made')"),
                  "made");
        PoolManager::getInstance()->getCurrentPool()->clear();
        // Two collections, since what a finalizer held may be freed only in the next cycle. A
        // function still referenced somewhere would print as "function: ..." instead of "nil".
        EXPECT_EQ(eval("collectgarbage() collectgarbage() keptManager:release() return tostring(weak[1])"), "nil");
    }
}

} // namespace
} // namespace mica
