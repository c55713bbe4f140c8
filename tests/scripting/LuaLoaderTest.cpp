// The module loader: name rules, package path entries, ".luac" before ".lua", encrypted files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "LuaTestSupport.h"
#include "core/files/FileUtils.h"
#include "platform/linux/FileUtilsLinux.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "support/LogCapture.h"

namespace mica::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Gives each test a folder tree of its own with "res" and "writable" in it, and points the file
// utilities at them. A test writes modules there, sets package.path and reads what require gave,
// as text.
class LuaLoaderTest : public LuaTest {
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        static int counter = 0;
        // The process id separates test programs running at the same time, the counter the tests
        // within one process, so no two share a folder.
        root = fs::temp_directory_path() / ("mica_loader_" + std::to_string(getpid()) + "_" + std::to_string(++counter));
        fs::create_directories(root / "res");
        fs::create_directories(root / "writable");
        FileUtilsLinux::setResourceRoot((root / "res/").string());
        FileUtilsLinux::setWritableFolder((root / "writable/").string());
    }
    void TearDown() override
    {
        // The file utilities are a single instance shared by the tests. Dropping it here keeps a
        // search path added by one test from reaching the next.
        FileUtils::destroyInstance();
        FileUtilsLinux::setResourceRoot("");
        FileUtilsLinux::setWritableFolder("");
        std::error_code ec;
        // With an error code remove_all does not throw, so a failed clean-up cannot keep the base
        // class's TearDown from running.
        fs::remove_all(root, ec);
        LuaTest::TearDown();
    }

    // Gets bytecode by loading the code as a function and passing that to string.dump. The code
    // must compile, as the function is expected at index 1.
    std::string compiled(const char* code)
    {
        // An empty stack puts the loaded function at index 1, from where it is copied as the
        // argument of dump.
        lua_settop(L, 0);
        luaL_loadstring(L, code);
        lua_getglobal(L, "string");
        lua_getfield(L, -1, "dump");
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        // Bytecode holds zero bytes, so the length comes from Lua; a string built from the pointer
        // alone would end at the first zero.
        std::string bytes(lua_tostring(L, -1), lua_objlen(L, -1));
        lua_settop(L, 0);
        return bytes;
    }

    void write(const std::string& relative, const std::string& content)
    {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a test loads it. Binary mode keeps bytecode unchanged.
        std::ofstream(path, std::ios::binary) << content;
    }

    /// Sets package.path to entries under the test folder (";"-separated, "@" standing for it).
    void setPath(std::string entries)
    {
        // Each round replaces the first "@" left, so "@/first/?.lua;@/second/?.lua" takes two
        // rounds.
        for (std::size_t at; (at = entries.find('@')) != std::string::npos;)
            entries.replace(at, 1, root.string());
        lua_getglobal(L, "package");
        lua_pushstring(L, entries.c_str());
        lua_setfield(L, -2, "path");
        lua_pop(L, 1);
    }

    /// require(name) through the script loader alone; the module's value or the error text.
    std::string require(const std::string& name)
    {
        // Clears package.loaded[name] first. Without this a second require of the same name would
        // return the stored value and never reach the searchers, and tests that change the path or
        // the files in between would see the old result.
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "loaded");
        lua_pushnil(L);
        lua_setfield(L, -2, name.c_str());
        lua_settop(L, 0);
        lua_getglobal(L, "require");
        lua_pushstring(L, name.c_str());
        std::string result;
        // A failure becomes "error: " and the message. Strings and numbers come back as text,
        // other values as their type name, so a module returning a table gives "table".
        if (lua_pcall(L, 1, 1, 0) != 0)
            result = std::string("error: ") + lua_tostring(L, -1);
        else
            result = lua_isstring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, -1);
        lua_settop(L, 0);
        return result;
    }

    fs::path root;
};

TEST_F(LuaLoaderTest, ModuleNamesMapToPaths)
{
    write("app/main.lua", "return 'app/main.lua'");
    write("a.lua", "return 'a.lua'");
    setPath("@/?.lua");
    // Each file returns its own path, which shows what was opened. "app.main.lua" loses its
    // extension before the points become slashes: "app.main", then "app/main", then "app/main.lua"
    // through the entry. In the other order it would end as "app/main/lua". "a.luac.b" is cut to
    // "a", dropping what follows the extension too.
    const ScriptCase cases[] = {
        {"points become slashes", "app.main", "app/main.lua"},
        {"source extension stripped", "app.main.lua", "app/main.lua"},
        {"compiled extension stripped", "app/main.luac", "app/main.lua"},
        {"compiled extension with points", "app.main.luac", "app/main.lua"},
        {"cut at the last .luac", "a.luac.b", "a.lua"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(require(c.code), c.expected) << c.name;
}

TEST_F(LuaLoaderTest, CompiledFileBeforeSourceInEachEntry)
{
    // Both files fit the same entry, and the returned name tells which was taken.
    write("x.luac", compiled("return 'x.luac'"));
    write("x.lua", "return 'x.lua'");
    setPath("@/?.lua");
    EXPECT_EQ(require("x"), "x.luac");
}

TEST_F(LuaLoaderTest, EntriesAreSearchedInOrder)
{
    write("first/m.lua", "return 'first'");
    write("second/m.lua", "return 'second'");
    write("second/only.lua", "return 'second only'");
    write("whole/n.lua", "return 'whole prefix'");
    // "m" lies in two folders and the earlier entry wins. "only" is found after two entries
    // without it, one of them naming a folder that does not exist, so a miss only moves the search
    // on.
    setPath("@/missing/?.lua;@/first/?.lua;@/second/?.lua;");
    EXPECT_EQ(require("m"), "first");
    EXPECT_EQ(require("only"), "second only");
    // An entry without "?.lua" is a prefix as a whole.
    setPath("@/whole/");
    // The prefix is followed by the name and the extension: "whole/" and "n" give "whole/n.lua".
    EXPECT_EQ(require("n"), "whole prefix");
    // This entry has a "?" but not "?.lua", so it does not lead to whole/n.lua, and there is no
    // whole/n/init.lua either.
    setPath("@/whole/?/init.lua");
    EXPECT_THAT(require("n"), HasSubstr("module 'n' not found"));
}

TEST_F(LuaLoaderTest, ChunkNameIsThePathAndErrorsReachRequire)
{
    // The first file does not compile; the second compiles and raises when it runs. Both errors
    // must reach the caller of require with the file's path and line. The rfind at position 0
    // below can match only at the start of the text.
    write("bad.lua", "return (");
    write("fails.lua", "error('at load')");
    setPath("@/?.lua");
    // The compiler's message ends require at once, first in the error, with file and line.
    EXPECT_EQ(require("bad").rfind("error: [string \"" + (root / "bad.lua").string() + "\"]:1: unexpected symbol", 0), 0u)
        << require("bad");
    EXPECT_THAT(require("fails"), HasSubstr("[string \"" + (root / "fails.lua").string() + "\"]:1: at load"));
    // Also for a file only the engine's search paths find, where Lua's own searcher would not.
    write("res/broken.lua", "local x = = 1");
    setPath("@/nowhere/?.lua");
    const std::string broken = require("broken");
    // The whole text is compared, so nothing may follow the compiler's message, such as a list of
    // places searched.
    EXPECT_EQ(broken, "error: [string \"broken.lua\"]:1: unexpected symbol near '='");
}

TEST_F(LuaLoaderTest, NothingFoundLeavesItToTheOtherSearchers)
{
    setPath("@/?.lua");
    ASSERT_EQ(run("package.preload.pre = function() return 'preloaded' end"), "");
    // There is no pre.lua, so the value can only come from package.preload.
    EXPECT_EQ(require("pre"), "preloaded");
    const std::string error = require("absent.module");
    EXPECT_THAT(error, HasSubstr("module 'absent.module' not found"));
}

TEST_F(LuaLoaderTest, EncryptedFilesAreDecrypted)
{
    const char key[] = "abcdefghijklmnopqrstuvwxyz012";
    write("enc.lua", encryptScript("return 'decrypted'", key));
    // Encrypted with a key other than the one set below. The failure has to be an error naming the
    // file, not a miss that lets the search go on.
    write("wrongkey.lua", encryptScript("return 'never'", "some other key"));
    setPath("@/?.lua");
    // The array has 30 bytes with its closing zero; the key is the 29 characters before it.
    stack->setXXTEAKeyAndSign(key, sizeof(key) - 1, "QRVX", 4);
    EXPECT_EQ(require("enc"), "decrypted");
    EXPECT_EQ(require("wrongkey"), "error: " + (root / "wrongkey.lua").string() + ": cannot decrypt the script");
}

TEST_F(LuaLoaderTest, ExecuteScriptFileRunsAModuleOnce)
{
    // The global "starts" counts the runs. The second executeScriptFile leaves it at 1 and still
    // returns 1 for the stored true; reload runs the file again and makes it 2.
    write("game/start.lua", "starts = (starts or 0) + 1 return true");
    setPath("@/?.lua");
    EXPECT_EQ(stack->executeScriptFile("game.start"), 1);
    EXPECT_EQ(stack->executeScriptFile("game.start"), 1);
    EXPECT_EQ(eval("return starts"), "1");
    EXPECT_EQ(stack->reload("game.start"), 1);
    EXPECT_EQ(eval("return starts"), "2");
}

TEST_F(LuaLoaderTest, RelativeEntriesGoThroughTheFileSearchPaths)
{
    write("res/src/x.lua", "error('from src')");
    setPath("./?.lua;src/?.lua");
    // x.luac and x.lua are missing at the resource root; src/x.lua is found through the second entry.
    EXPECT_THAT(require("x"), HasSubstr("[string \"src/x.lua\"]:1: from src"));

    write("res/scripts/y.lua", "return 'found through a search path'");
    // The entry "./?.lua" is now also tried below "scripts" in the resource folder, which is where
    // y.lua lies.
    FileUtils::getInstance()->addSearchPath("scripts");
    EXPECT_EQ(require("y"), "found through a search path");
    // Its errors name it as it lies in the resource folder, not by the module's path.
    write("res/scripts/game/z.lua", "local x = = 1");
    EXPECT_EQ(require("game.z"), "error: [string \"scripts/game/z.lua\"]:1: unexpected symbol near '='");
}

TEST_F(LuaLoaderTest, CompiledScriptsNeverLoadFromTheWritableFolder)
{
    // The compiled chunks are named ".lua" here, so the decision has to rest on the content and
    // not on the extension. The third file shows that plain source from the writable folder still
    // loads.
    write("res/shipped.lua", compiled("return 'shipped'"));
    write("writable/downloaded.lua", compiled("return 'downloaded'"));
    write("writable/source.lua", "return 'downloaded source'");
    // Makes the writable folder reachable by relative entries. The refusal below then comes from
    // the loader's rule, not from a file that was not found.
    FileUtils::getInstance()->addSearchPath((root / "writable").string(), true);
    setPath("./?.lua");
    EXPECT_EQ(require("shipped"), "shipped");
    EXPECT_EQ(require("downloaded"),
              "error: downloaded.lua: compiled chunks load only from the resource folders");
    EXPECT_EQ(require("source"), "downloaded source");

    // Nor by a path that only leads there through "..".
    setPath("@/res/../writable/?.lua");
    // As text this path starts inside the resource folder, so comparing prefixes without resolving
    // ".." would let it through.
    EXPECT_THAT(require("downloaded"), HasSubstr("compiled chunks load only from the resource folders"));

    // Nor through a symbolic link from the resources into the writable folder.
    setPath("");
    // The links themselves lie in the resource folder; only their targets lie outside. One link is
    // to the file, the other to a folder on the way to it.
    fs::create_symlink(root / "writable/downloaded.lua", root / "res/linked.lua");
    fs::create_directory_symlink(root / "writable", root / "res/linkedfolder");
    EXPECT_THAT(require("linked"), HasSubstr("compiled chunks load only from the resource folders"));
    EXPECT_THAT(require("linkedfolder.downloaded"), HasSubstr("compiled chunks load only from the resource folders"));
}

TEST_F(LuaLoaderTest, AbsoluteModuleNamesAreRefused)
{
    write("writable/downloaded.lua", compiled("return 'downloaded'"));
    write("res/plain.lua", "return 'plain'");
    setPath("");
    // The plain source in the resource folder is refused as well, with and without its extension,
    // so the form of the name decides, not the content or the place.
    for (const std::string& name : {(root / "writable/downloaded").string(), (root / "res/plain").string(),
                                   (root / "res/plain.lua").string()}) {
        SCOPED_TRACE(name);
        EXPECT_THAT(require(name), HasSubstr("absolute module names are refused"));
    }
}

// As the scripts close (a finalizer at the end) the file system is gone: the searcher refuses
// before it reaches for it, and a module already loaded is still there.
TEST_F(LuaLoaderTest, TheSearcherRefusesWhileTheScriptsClose)
{
    write("res/early.lua", "return 'early'");
    write("res/late.lua", "return 'late'");
    setPath("@/res/?.lua");
    ASSERT_EQ(eval("return require('early')"), "early");
    // Both results are taken while the flag is set and checked once it is cleared, so the checks
    // and the later tests do not run with it set.
    luab::setScriptsClosing(true);
    const std::string late = require("late");
    // Uses Lua's require directly, because the fixture's require would first remove the loaded
    // module that this is meant to find.
    const std::string early = eval("return require('early')");
    luab::setScriptsClosing(false);
    EXPECT_THAT(late, HasSubstr("module searcher cannot be called while the scripts close"));
    EXPECT_EQ(early, "early");
    // The refusal left nothing behind: the same name loads once the flag is cleared.
    EXPECT_EQ(require("late"), "late");
}

TEST_F(LuaLoaderTest, TheWorkingFolderIsNoSearchPath)
{
    // A fresh stack's own path, not one set by the test.
    write("cwd/fromcwd.lua", "return 'from the working folder'");
    write("res/fromres.lua", "return 'from the resources'");
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process, so it is put back before the checks.
    fs::current_path(root / "cwd");
    const std::string fromCwd = require("fromcwd");
    const std::string fromRes = require("fromres");
    fs::current_path(before);
    EXPECT_THAT(fromCwd, HasSubstr("module 'fromcwd' not found"));
    EXPECT_EQ(fromRes, "from the resources");
}

TEST_F(LuaLoaderTest, ARefusalIsLoggedWithoutATracebackHandler)
{
    write("writable/downloaded.lua", compiled("return 'downloaded'"));
    FileUtils::getInstance()->addSearchPath((root / "writable").string(), true);
    LogCapture capture;
    // The script defines no "__G__TRACKBACK__" here, so the error goes to the log, and exactly
    // once.
    EXPECT_EQ(stack->executeScriptFile("downloaded"), 0);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("[LUA ERROR] "));
    EXPECT_THAT(lines[0], HasSubstr("downloaded.lua: compiled chunks load only from the resource folders"));
}

} // namespace
} // namespace mica::test
