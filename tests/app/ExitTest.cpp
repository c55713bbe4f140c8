// The game ends while its script still holds work in flight: the host's exit must be clean.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "ProgramRun.h"
#include "support/SilentServer.h"
#include "support/TempDir.h"

namespace mica {
namespace {

namespace fs = std::filesystem;

using test::SilentServer;

/// A game folder for runs of the headless host: resources in "res" (the entry script in
/// "res/src/main.lua"), saved values in "writable".
struct GameFolder {
    explicit GameFolder(const char* name) : dir(name)
    {
        std::error_code ignored; // a folder that cannot be made fails the test's valid() check
        fs::create_directories(resources / "src", ignored);
    }
    test::ProgramRun run(int frames, std::vector<std::string> extra = {},
                         const std::vector<std::string>& env = {}) const
    {
        std::vector<std::string> args{MICA_GAME_PATH, "--resources", resources.string(), "--writable",
                                      writable.string(), "--headless", "--frames", std::to_string(frames)};
        args.insert(args.end(), extra.begin(), extra.end());
        return test::runProgram(args, dir.path(), env);
    }

    test::TempDir dir;
    fs::path resources = dir.path() / "res";
    fs::path writable = dir.path() / "writable";
};

/// Fails once for each of `complaints` the run's output holds.
void expectNone(const std::string& output, std::initializer_list<const char*> complaints)
{
    for (const char* complaint : complaints)
        EXPECT_EQ(output.find(complaint), std::string::npos) << complaint << " in " << output;
}

// Everything the game holds in globals when it ends: each keeps a worker thread, a scheduler
// entry or a native player busy, and each is collected or released while the process exits.
const char* const kMainScript = R"(
local silent = 'http://127.0.0.1:' .. SILENT_PORT
local scene = mc.Scene:create()

socket = mc.WebSocket:create('ws://127.0.0.1:' .. SILENT_PORT .. '/')
socket:registerScriptHandler(function() release_print('socket closed') end, 2)

request = mc.XMLHttpRequest:new()
request:registerScriptHandler(function() release_print('request answered') end)
request:open('GET', silent .. '/slow')
request:send()

updater = mc.AssetsManagerEx:create('project.manifest', mc.FileUtils:getInstance():getWritablePath() .. 'update/')
updater:retain()
updater:update()

player = mcexp.VideoPlayer:create()
player:setContentSize({width = 64, height = 32})
scene:addChild(player)
player:setFileName('bars.mkv')
player:play()

sound = mcexp.AudioEngine:play2d('tick.wav', true)

frames = 0
local director = mc.Director:getInstance()
timer = director:getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 4 then
        release_print('ending with the video ' .. (player:isPlaying() and 'playing' or 'stopped'))
        mc.Director:getInstance():endToLua()
    end
end, 0, false)
director:runWithScene(scene)
)";

TEST(ExitTest, EndingWithWorkInFlightExitsCleanly)
{
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    GameFolder game("mica-exit");
    ASSERT_TRUE(game.dir.valid());
    const fs::path& resources = game.resources;
    const fs::path source(MICA_TESTS_SOURCE_DIR);
    // A video with a sound track, on the null output: it plays by the frames' time.
    fs::copy_file(source / "fuzz" / "video_container" / "corpus" / "bars3_tone.mkv", resources / "bars.mkv");
    fs::copy_file(source.parent_path() / "res" / "tour" / "tick.wav", resources / "tick.wav");
    const std::string silentUrl = "http://127.0.0.1:" + std::to_string(silent.port());
    std::ofstream(resources / "project.manifest")
        << R"({"packageUrl": ")" << silentUrl << R"(/package/", "remoteManifestUrl": ")" << silentUrl
        << R"(/project.manifest", "remoteVersionUrl": ")" << silentUrl
        << R"(/version.manifest", "version": "1.0", "assets": {}})";
    std::ofstream(resources / "src" / "main.lua") << "SILENT_PORT = " << silent.port() << "\n" << kMainScript;

    const test::ProgramRun run = game.run(30, {}, {"ALSOFT_DRIVERS=null"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The script got as far as the end with everything started.
    EXPECT_NE(run.output.find("ending with the video playing"), std::string::npos) << run.output;
    expectNone(run.output, {"not created again during exit", "AddressSanitizer", "LeakSanitizer", "runtime error",
                            "script error", "threads still running at exit"});
}

// libcurl's global init once ran on the download thread at its first transfer, racing the exit
// handlers of the process that started it: an update started as the game ends, many times over.
TEST(ExitTest, AnUpdateStartedAsTheGameEndsExitsCleanlyEveryTime)
{
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    GameFolder game("mica-exit-update");
    ASSERT_TRUE(game.dir.valid());
    const fs::path& resources = game.resources;
    const std::string silentUrl = "http://127.0.0.1:" + std::to_string(silent.port());
    std::ofstream(resources / "project.manifest")
        << R"({"packageUrl": ")" << silentUrl << R"(/package/", "remoteManifestUrl": ")" << silentUrl
        << R"(/project.manifest", "remoteVersionUrl": ")" << silentUrl
        << R"(/version.manifest", "version": "1.0", "assets": {}})";
    std::ofstream(resources / "src" / "main.lua") << R"(
updater = mc.AssetsManagerEx:create('project.manifest', mc.FileUtils:getInstance():getWritablePath() .. 'update/')
updater:retain()
updater:update()
release_print('update started')
os.exit(0)
)";
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const test::ProgramRun result = game.run(30);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("update started"), std::string::npos) << result.output;
        expectNone(result.output, {"AddressSanitizer", "LeakSanitizer", "runtime error", "failed"});
    }
}

/// A small game: `entry` runs in the entry script, `atFrame3` in a frame callback on the third
/// frame; a line "ran on after os.exit" after each shows a script that went past its exit.
std::string smallGame(const std::string& entry, const std::string& atFrame3)
{
    const std::string afterEntry = entry.empty() ? "" : "\nrelease_print('ran on after os.exit in the entry script')";
    return "local director = mc.Director:getInstance()\n" + entry + afterEntry +
           "\nlocal frames = 0\n"
           "director:getScheduler():scheduleScriptFunc(function()\n"
           "    frames = frames + 1\n"
           "    if frames == 3 then\n" +
           atFrame3 +
           "\n        release_print('ran on after os.exit')\n"
           "    end\n"
           "end, 0, false)\n"
           "director:runWithScene(mc.Scene:create())\n";
}

// os.exit's code is the process's as C's exit keeps it, wherever the script calls it; a success it
// asks for does not hide a failure of the host (exit 1, or 3 for a script error the run counted).
TEST(ExitTest, OsExitCodesAndTheHostsOwnFailures)
{
    const char* const leaveFromAListener =
        "director:getEventDispatcher():addEventListenerWithFixedPriority("
        "mc.EventListenerCustom:create('leave', function() os.exit(3) end), 1)";
    const struct {
        const char* name;
        std::string entry;
        std::string atFrame3;
        bool captureIntoMissingFolder;
        bool capture;
        int exitCode;
    } cases[] = {
        {"os.exit(-1) in a frame callback", "", "os.exit(-1)", false, false, 255},
        {"os.exit(-1.5) in a frame callback", "", "os.exit(-1.5)", false, false, 255},
        {"os.exit(-1) in the entry script", "os.exit(-1)", "", false, false, 255},
        {"os.exit(300) keeps the low 8 bits", "", "os.exit(300)", false, false, 44},
        {"os.exit(0)", "", "os.exit(0)", false, false, 0},
        {"os.exit in a listener of an event the script dispatches", "",
         std::string(leaveFromAListener) + " director:getEventDispatcher():dispatchEvent(mc.EventCustom:new('leave'))",
         false, false, 3},
        {"--capture into a missing folder, then os.exit(0)", "", "os.exit(0)", true, true, 1},
        {"--capture of a game that ends in its entry script with os.exit(0)", "os.exit(0)", "", false, true, 1},
        {"a script error the run counted, then os.exit(0)", "",
         "director:getScheduler():scheduleScriptFunc(function() os.exit(0) end, 0, false) error('counted')",
         false, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game("mica-exit-codes");
        ASSERT_TRUE(game.dir.valid());
        const fs::path& resources = game.resources;
        std::ofstream(resources / "src" / "main.lua") << smallGame(c.entry, c.atFrame3);
        std::vector<std::string> capture;
        if (c.capture)
            capture = {"--capture",
                       (game.dir.path() / (c.captureIntoMissingFolder ? "missing/frame.png" : "frame.png")).string()};
        const test::ProgramRun run = game.run(60, capture);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        expectNone(run.output, {"ran on after os.exit", "AddressSanitizer", "LeakSanitizer", "runtime error"});
    }
}

// A save a draw handler asks for answers true and holds its picture until the next update: a game
// that ends in that same frame still writes the file and hears back.
TEST(ExitTest, ASaveAskedInTheLastFramesDrawIsWrittenOnEveryWayOut)
{
    const struct {
        const char* name;
        const char* end;
    } ways[] = {
        {"endToLua", "mc.Director:getInstance():endToLua()"},
        {"os.exit(0)", "os.exit(0)"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        GameFolder game("mica-exit-late-save");
        ASSERT_TRUE(game.dir.valid());
        std::ofstream(game.resources / "src" / "main.lua") << R"(
local scene = mc.Scene:create()
local rt = mc.RenderTexture:create(16, 16)
scene:addChild(rt)
local handler = mc.GLNode:create()
local ran = false
handler:registerScriptDrawHandler(function()
    if ran then return end
    ran = true
    rt:beginWithClear(1, 0, 0, 1) rt:endToLua()
    release_print('asked ' .. tostring(rt:saveToFile('last.png', true, function(texture, path)
        release_print('called back ' .. path:sub(-8))
    end)))
    )" << way.end << R"(
end)
scene:addChild(handler)
mc.Director:getInstance():runWithScene(scene)
)";
        const test::ProgramRun run = game.run(30);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("asked true"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("called back last.png"), std::string::npos) << run.output;
        EXPECT_TRUE(fs::exists(game.writable / "last.png")) << run.output;
        expectNone(run.output, {"AddressSanitizer", "LeakSanitizer", "runtime error", "script error"});
    }
}

// What the game starts as it ends: a request sent by a scene's exit handler during the shutdown,
// and a finalizer at the scripts' close that makes a sprite and a label, plays sounds and sends a
// request, a table view and an assets manager (both bound by hand). Every call at the close is
// refused, and the request still under way at the end is stopped and joined before main returns,
// run after run.
TEST(ExitTest, WorkStartedAsTheGameEndsIsRefusedOrJoined)
{
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    GameFolder game("mica-exit-late-work");
    ASSERT_TRUE(game.dir.valid());
    const fs::path& resources = game.resources;
    const fs::path source(MICA_TESTS_SOURCE_DIR);
    fs::copy_file(source.parent_path() / "res" / "tour" / "tick.wav", resources / "tick.wav");
    fs::copy_file(source.parent_path() / "res" / "demo" / "pixel.png", resources / "image.png");
    fs::copy_file(source.parent_path() / "res" / "fonts" / "DejaVuSans-Bold.ttf", resources / "font.ttf");
    std::ofstream(resources / "src" / "main.lua") << "SILENT = 'http://127.0.0.1:" << silent.port() << "/slow'\n" << R"(
local scene = mc.Scene:create()
scene:registerScriptHandler(function(event)
    if event == 'exit' then
        request = mc.XMLHttpRequest:new()
        request:open('GET', SILENT)
        request:send()
        release_print('sent at exit')
    end
end)
closer = newproxy(true)
getmetatable(closer).__gc = function()
    local calls = {
        sprite = function() return mc.Sprite:create('image.png') end,
        label = function() return mc.Label:createWithTTF('late', 'font.ttf', 12) end,
        play2d = function() return mcexp.AudioEngine:play2d('tick.wav') end,
        playEffect = function() return mc.SimpleAudioEngine:getInstance():playEffect('tick.wav') end,
        request = function() local r = mc.XMLHttpRequest:new() r:open('GET', SILENT) r:send() end,
        tableView = function() return mc.TableView:create(nil, {width = 8, height = 8}) end,
        assetsManager = function() return mc.AssetsManager:create('package.zip', 'version', 'update/') end,
        require = function() return require('never_loaded') end,
    }
    for name, call in pairs(calls) do
        local ok, err = pcall(call)
        release_print(name .. ' at close: ' .. (ok and 'ran' or tostring(err)))
    end
end
local frames = 0
mc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 3 then os.exit(0) end
end, 0, false)
mc.Director:getInstance():runWithScene(scene)
)";
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const test::ProgramRun result = game.run(30, {}, {"ALSOFT_DRIVERS=null"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("sent at exit"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("1 job still running at shutdown, stopped and joined"), std::string::npos)
            << result.output;
        for (const char* call :
             {"sprite", "label", "play2d", "playEffect", "request", "tableView", "assetsManager", "require"})
            EXPECT_NE(result.output.find(std::string(call) + " at close: "), std::string::npos) << call;
        EXPECT_EQ(result.output.find("at close: ran"), std::string::npos) << result.output;
        expectNone(result.output, {"AddressSanitizer", "LeakSanitizer", "runtime error",
                                   "not created again during exit"});
    }
}

// Ends a game author may write in its exit handler: what it stores is on disk for the next launch,
// and asking for the end again, of the game or of the game's view, leaves one clean end.
TEST(ExitTest, ExitHandlersThatEndAgainEndOnce)
{
    const std::string prologue = "local director = mc.Director:getInstance()\n"
                                 "local scene = mc.Scene:create()\n"
                                 "scene:registerScriptHandler(function(event)\n"
                                 "    if event ~= 'exit' then return end\n"
                                 "    local store = mc.UserDefault:getInstance()\n"
                                 "    store:setStringForKey('saved', 'yes')\n"
                                 "    store:flush()\n";
    const std::string epilogue = "\nend)\ndirector:runWithScene(scene)\n";
    const struct {
        const char* name;
        const char* inExit;
    } cases[] = {
        {"nothing more", ""},
        {"endToLua and mainLoop", "director:endToLua() director:mainLoop()"},
        {"the game's view ended", "local view = director:getOpenGLView() view['end'](view)"},
        {"the game's view ended twice", "local view = director:getOpenGLView() view['end'](view) view['end'](view)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game("mica-exit-again");
        ASSERT_TRUE(game.dir.valid());
        const fs::path& resources = game.resources;
        std::ofstream(resources / "src" / "main.lua") << prologue << c.inExit << epilogue;
        const test::ProgramRun run = game.run(3);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        expectNone(run.output, {"threads still running", "AddressSanitizer", "LeakSanitizer", "runtime error"});
        std::ifstream stored(game.writable / "UserDefault.json");
        std::stringstream text;
        text << stored.rdbuf();
        EXPECT_NE(text.str().find("\"saved\":{\"string\":\"yes\"}"), std::string::npos) << text.str();
    }
}

// An error the scene's exit handler raises while the game ends fails a headless run on every way
// out, as any other script error does.
TEST(ExitTest, AnErrorInTheExitHandlerFailsAHeadlessRunOnEveryWayOut)
{
    const struct {
        const char* name;
        const char* atFrame3;
    } cases[] = {
        {"the last frame", ""},
        {"endToLua", "director:endToLua()"},
        {"os.exit(0)", "os.exit(0)"},
        {"the Director's view ended", "local view = director:getOpenGLView() view['end'](view)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game("mica-exit-handler-error");
        ASSERT_TRUE(game.dir.valid());
        const fs::path& resources = game.resources;
        std::ofstream(resources / "src" / "main.lua")
            << "local director = mc.Director:getInstance()\n"
               "local scene = mc.Scene:create()\n"
               "scene:registerScriptHandler(function(event)\n"
               "    if event == 'exit' then error('exit handler failed') end\n"
               "end)\n"
               "local frames = 0\n"
               "director:getScheduler():scheduleScriptFunc(function()\n"
               "    frames = frames + 1\n"
               "    if frames == 3 then "
            << c.atFrame3
            << " end\n"
               "end, 0, false)\n"
               "director:runWithScene(scene)\n";
        const test::ProgramRun run = game.run(5);
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_NE(run.output.find("exit handler failed"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("1 script error during the run"), std::string::npos) << run.output;
        expectNone(run.output, {"AddressSanitizer", "LeakSanitizer", "runtime error"});
    }
}

// A game that makes a view of its own the Director's draws with it and ends cleanly on every way
// out, the end of the host's first view included: the scene's exit handler runs, no thread stays.
TEST(ExitTest, AGameThatEndsAViewItMadeTheDirectorsEndsCleanly)
{
    const struct {
        const char* name;
        const char* inEntry;
        const char* atFrame3;
        const char* inExit;
        bool sceneEntered;
    } cases[] = {
        // The game ends before its scene is entered: there is no exit to handle.
        {"its view ended before the first frame", "view['end'](view)", "", "", false},
        {"its view ended in a frame", "", "view['end'](view)", "", true},
        {"endToLua", "", "director:endToLua()", "", true},
        {"the first view ended", "", "first['end'](first)", "", true},
        {"os.exit(0)", "", "os.exit(0)", "", true},
        {"the last frame", "", "", "", true},
        // The exit handler ends the Director's view while the Director ends.
        {"its view ended by the exit handler after endToLua", "", "director:endToLua()", "view['end'](view)", true},
        {"its view ended by the exit handler after the last frame", "", "", "view['end'](view)", true},
        {"its view ended by the exit handler after the first view", "", "first['end'](first)", "view['end'](view)",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game("mica-exit-swapped-view");
        ASSERT_TRUE(game.dir.valid());
        const fs::path& resources = game.resources;
        std::ofstream(resources / "src" / "main.lua")
            << "director = mc.Director:getInstance()\n"
               "first = director:getOpenGLView()\n"
               "view = mc.GLViewImpl:create('second')\n"
               "director:setOpenGLView(view)\n"
            << c.inEntry
            << "\nlocal scene = mc.Scene:create()\n"
               "scene:addChild(mc.LayerColor:create({r = 255, g = 0, b = 0, a = 255}))\n"
               "scene:registerScriptHandler(function(event)\n"
               "    if event == 'exit' then release_print('exit handler ran') "
            << c.inExit
            << " end\n"
               "end)\n"
               "local frames = 0\n"
               "director:getScheduler():scheduleScriptFunc(function()\n"
               "    frames = frames + 1\n"
               "    if frames == 3 then "
            << c.atFrame3
            << " end\n"
               "end, 0, false)\n"
               "director:runWithScene(scene)\n";
        const test::ProgramRun run = game.run(6);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output.find("exit handler ran") != std::string::npos, c.sceneEntered) << run.output;
        expectNone(run.output, {"GL error", "no frame for", "threads still running", "AddressSanitizer",
                                "LeakSanitizer", "runtime error"});
    }
}

} // namespace
} // namespace mica
