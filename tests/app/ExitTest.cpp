// The game ends while its script still holds work in flight: the host's exit must be clean.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ProgramRun.h"
#include "support/SilentServer.h"
#include "support/TempDir.h"

namespace mica {
namespace {

namespace fs = std::filesystem;

using test::SilentServer;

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
    test::TempDir dir("mica-exit");
    ASSERT_TRUE(dir.valid());
    const fs::path resources = dir.path() / "res";
    fs::create_directories(resources / "src");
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

    const test::ProgramRun run =
        test::runProgram({MICA_GAME_PATH, "--resources", resources.string(), "--writable",
                          (dir.path() / "writable").string(), "--headless", "--frames", "30"},
                         dir.path(), {"ALSOFT_DRIVERS=null"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The script got as far as the end with everything started.
    EXPECT_NE(run.output.find("ending with the video playing"), std::string::npos) << run.output;
    for (const char* complaint :
         {"not created again during exit", "AddressSanitizer", "LeakSanitizer", "runtime error", "script error"})
        EXPECT_EQ(run.output.find(complaint), std::string::npos) << complaint << " in " << run.output;
}

// libcurl's global init once ran on the download thread at its first transfer, racing the exit
// handlers of the process that started it: an update started as the game ends, many times over.
TEST(ExitTest, AnUpdateStartedAsTheGameEndsExitsCleanlyEveryTime)
{
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    test::TempDir dir("mica-exit-update");
    ASSERT_TRUE(dir.valid());
    const fs::path resources = dir.path() / "res";
    fs::create_directories(resources / "src");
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
        const test::ProgramRun result =
            test::runProgram({MICA_GAME_PATH, "--resources", resources.string(), "--writable",
                              (dir.path() / "writable").string(), "--headless", "--frames", "30"},
                             dir.path(), test::withTestSanitizerOptions({}));
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("update started"), std::string::npos) << result.output;
        for (const char* complaint : {"AddressSanitizer", "LeakSanitizer", "runtime error", "failed"})
            EXPECT_EQ(result.output.find(complaint), std::string::npos) << complaint << " in " << result.output;
    }
}

} // namespace
} // namespace mica
