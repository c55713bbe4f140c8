// What a player saved reaches the next launch: values stored on every road a game stores them
// (a frame's update, a scene's handler, a finalizer, a loader's completion, the exit handler),
// ended every way a game ends (killed right after a flush too), with the disk full and with a
// second copy of the game running.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "support/TempDir.h"

namespace mica {
namespace {

namespace fs = std::filesystem;
using test::ProgramRun;

constexpr auto kPatience = std::chrono::seconds(120);

// WAY names the run; the game stores it under each road's key. A finalizer kept to the close
// stores under "close": refused, as every engine call at the close is.
const char* const kGame = R"(
local director = mc.Director:getInstance()
local store = mc.UserDefault:getInstance()
local roads = {'update', 'handler', 'finalizer', 'worker', 'exit', 'close', 'copy'}
if COPY then store:setStringForKey('copy', COPY) end
if WAY == 'read' then
    for _, road in ipairs(roads) do release_print('read ' .. road .. '=' .. store:getStringForKey(road, 'none')) end
    return
end
local function save(road) store:setStringForKey(road, WAY) end
if PAD then store:setStringForKey('pad', string.rep('x', 65536)) end
local scene = mc.Scene:create()
scene:registerScriptHandler(function(event)
    if event == 'enter' then save('handler') elseif event == 'exit' then
        save('exit')
        if FLUSH_AT_EXIT then store:flush() release_print('FLUSHED') end
    end
end)
KEPT = newproxy(true)
getmetatable(KEPT).__gc = function() store:setStringForKey('close', WAY) end
do getmetatable(newproxy(true)).__gc = function() save('finalizer') end end
local loaded, frames, ready = false, 0, false
director:getTextureCache():addImageAsync('pixel.png', function() save('worker') loaded = true end)
director:getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 2 then collectgarbage() collectgarbage() end
    if frames == 3 then save('update') end
    if FLUSH_EVERY_FRAME and ready then store:setStringForKey('frame', tostring(frames)) store:flush() end
    if loaded and frames > 3 and not ready then
        ready = true
        release_print('READY')
        if WAY == 'osexit' then os.exit(0) elseif WAY == 'end' then director:endToLua() end
    end
end, 0, false)
director:runWithScene(scene)
)";

class SavedValuesTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.valid());
        m_resources = m_dir.path() / "res";
        m_writable = m_dir.path() / "writable";
        fs::create_directories(m_resources / "src");
        fs::copy_file(fs::path(MICA_TESTS_SOURCE_DIR).parent_path() / "res" / "demo" / "pixel.png",
                      m_resources / "pixel.png");
        // A small view: frames cost little.
        std::ofstream(m_resources / "config.json") << R"({"init_cfg": {"width": 64, "height": 48}})";
    }

    // The game for `way`, started in a folder of its own (`run` names it), with the soft file-size
    // limit of `fileLimitBlocks` (0: none) and SIGXFSZ ignored, so a write past it fails as on a
    // full disk.
    test::StartedProgram start(const std::string& way, const std::string& run, int frames, const std::string& extra = "",
                               int fileLimitBlocks = 0)
    {
        std::ofstream(m_resources / "src" / "main.lua") << "WAY = '" << way << "'\n" << extra << "\n" << kGame;
        const fs::path folder = m_dir.path() / run;
        fs::create_directories(folder);
        std::vector<std::string> args{"/bin/sh", "-c",
                                      "trap '' XFSZ; if [ \"$0\" != 0 ]; then ulimit -S -f \"$0\"; fi; exec \"$@\"",
                                      std::to_string(fileLimitBlocks), MICA_GAME_PATH, "--resources",
                                      m_resources.string(), "--writable", m_writable.string(), "--headless",
                                      "--frames", std::to_string(frames)};
        return test::startProgram(args, folder, {"ALSOFT_DRIVERS=null"});
    }

    static bool waitFor(const test::StartedProgram& game, const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            // Asked before the output is read: a game that says it and ends at once is heard.
            const bool ended = test::programEnded(game);
            if (test::programOutput(game).find(text) != std::string::npos)
                return true;
            if (ended || std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // What the next launch reads under each road's key.
    std::string readBack(const std::string& run)
    {
        const ProgramRun read = test::finishProgram(start("read", run + "-read", 1));
        EXPECT_EQ(read.exitCode, 0) << read.output;
        std::string values;
        for (const char* road : {"update", "handler", "finalizer", "worker", "exit", "close", "copy"}) {
            const std::string key = std::string("read ") + road + "=";
            const auto at = read.output.find(key);
            values += road + std::string("=") +
                      (at == std::string::npos ? "?" : read.output.substr(at + key.size(),
                                                                          read.output.find('\n', at) - at - key.size())) +
                      " ";
        }
        return values;
    }

    static std::string savedBy(const std::string& way, const std::string& copy = "none")
    {
        return "update=" + way + " handler=" + way + " finalizer=" + way + " worker=" + way + " exit=" + way +
               " close=none copy=" + copy + " ";
    }

    static void expectClean(const ProgramRun& run)
    {
        EXPECT_NE(run.output.find("mc.UserDefault:setStringForKey refused"), std::string::npos) << run.output;
        for (const char* complaint : {"cannot write", "AddressSanitizer", "LeakSanitizer", "runtime error"})
            EXPECT_EQ(run.output.find(complaint), std::string::npos) << complaint << " in " << run.output;
    }

    test::TempDir m_dir{"mica-saved"};
    fs::path m_resources;
    fs::path m_writable;
};

TEST_F(SavedValuesTest, EveryWayOutKeepsWhatEveryRoadStored)
{
    // Frames are as many as the machine draws while the loader works: a run whose last frame
    // came before the loader's completion runs again with ten times as many, up to this.
    constexpr int kMostFrames = 200000;
    const struct {
        const char* way;
        int frames;
        int signal; // sent once the game is ready; 0: the game ends itself
        int exitCode;
    } ways[] = {
        {"frames", 2000, 0, 0},
        {"osexit", kMostFrames, 0, 0},
        {"end", kMostFrames, 0, 0},
        {"sigterm", kMostFrames, SIGTERM, 128 + SIGTERM},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        ProgramRun run;
        for (int frames = w.frames;; frames *= 10) {
            fs::remove_all(m_writable);
            const test::StartedProgram game = start(w.way, w.way, frames);
            ASSERT_GT(game.pid, 0);
            const bool ready = waitFor(game, "READY");
            if (ready && w.signal != 0)
                kill(game.pid, w.signal);
            run = test::finishProgram(game);
            if (ready)
                break;
            ASSERT_TRUE(run.exitCode == 0 && frames < kMostFrames)
                << "the loader's completion did not come within " << frames << " frames: " << run.output;
        }
        EXPECT_EQ(run.exitCode, w.exitCode) << run.output;
        expectClean(run);
        EXPECT_EQ(readBack(w.way), savedBy(w.way));
    }
}

// The game flushes in its scene's exit handler, on every way out, and is killed (SIGKILL) as soon
// as it says so, in the middle of the ordered end: what it flushed is on the disk.
TEST_F(SavedValuesTest, AFlushInTheExitHandlerHoldsOnEveryWayOutThoughTheEndIsKilled)
{
    constexpr int kMostFrames = 200000;
    const struct {
        const char* way;
        int frames;
        int signal; // sent once the game is ready; 0: the game ends itself
    } ways[] = {
        {"frames", 2000, 0},
        {"osexit", kMostFrames, 0},
        {"end", kMostFrames, 0},
        {"sigterm", kMostFrames, SIGTERM},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        ProgramRun run;
        for (int frames = w.frames;; frames *= 10) {
            fs::remove_all(m_writable);
            const test::StartedProgram game = start(w.way, w.way, frames, "FLUSH_AT_EXIT = true");
            ASSERT_GT(game.pid, 0);
            const bool ready = waitFor(game, "READY");
            if (ready && w.signal != 0)
                kill(game.pid, w.signal);
            const bool flushed = ready && waitFor(game, "FLUSHED");
            kill(game.pid, SIGKILL);
            run = test::finishProgram(game);
            if (ready) {
                EXPECT_TRUE(flushed) << run.output;
                break;
            }
            ASSERT_TRUE(frames < kMostFrames)
                << "the loader's completion did not come within " << frames << " frames: " << run.output;
        }
        for (const char* complaint : {"cannot write", "left to the writer", "AddressSanitizer", "runtime error"})
            EXPECT_EQ(run.output.find(complaint), std::string::npos) << complaint << " in " << run.output;
        EXPECT_EQ(readBack(w.way), savedBy(w.way));
    }
}

// The player closes the game's window (under a virtual X server, the desktop's close request):
// the ordered end writes what every road stored, as on the other ways out.
TEST_F(SavedValuesTest, ClosingTheWindowKeepsWhatEveryRoadStored)
{
    const char* const xvfbRun = "/usr/bin/xvfb-run";
    if (access(xvfbRun, X_OK) != 0)
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb): the window is not tried";
    const std::string title = "mica saves";
    std::ofstream(m_resources / "config.json")
        << R"({"init_cfg": {"name": ")" << title << R"(", "width": 64, "height": 48}})";
    std::ofstream(m_resources / "src" / "main.lua") << "WAY = 'window'\n" << kGame;
    const fs::path folder = m_dir.path() / "window";
    fs::create_directories(folder);
    std::vector<std::string> args{xvfbRun, "-a", "-s", "-screen 0 640x480x24", "/bin/sh", "-c",
                                  "closer=$1; output=$2; shift 2; \"$@\" & game=$!; "
                                  "\"$closer\" \"$output\" READY '" + title +
                                      "' || echo 'window closer failed'; wait $game",
                                  "sh", MICA_WINDOW_CLOSER_PATH, (folder / "output.txt").string(), MICA_GAME_PATH,
                                  "--resources", m_resources.string(), "--writable", m_writable.string(), "--window",
                                  "--frames", "0"};
    const std::string noBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder / "no-session-bus").string();
    const ProgramRun run = test::runProgram(args, folder, {"ALSOFT_DRIVERS=null", noBus});
    if (run.output.find("xvfb-run: error") != std::string::npos)
        GTEST_SKIP() << "xvfb-run could not start an X server: " << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("frames until the window was closed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("window closer failed"), std::string::npos) << run.output;
    expectClean(run);
    EXPECT_EQ(readBack("window"), savedBy("window"));
}

// The disk fills: nothing the game stores can be written. Room comes back and the game changes
// nothing more: what it stored is written. Room never comes back: the end says so, and the next
// launch reads what was saved before.
TEST_F(SavedValuesTest, ValuesStoredOnAFullDiskAreWrittenWhenRoomComesBack)
{
    const ProgramRun before = test::finishProgram(start("osexit", "before", 100000));
    ASSERT_EQ(before.exitCode, 0) << before.output;
    const struct {
        const char* way;
        bool roomComesBack;
        const char* readBack;
    } cases[] = {
        {"full", true, "full"},
        {"stillfull", false, "full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        // 48 blocks of 512 or 1024 bytes: the 64 KiB value never fits, the log (its own file, under
        // the same limit) does with room to spare.
        const test::StartedProgram game = start(c.way, c.way, 100000, "PAD = true", 48);
        ASSERT_GT(game.pid, 0);
        ASSERT_TRUE(waitFor(game, "cannot write")) << test::programOutput(game);
        ASSERT_TRUE(waitFor(game, "READY")) << test::programOutput(game);
        if (c.roomComesBack) {
            struct rlimit limit {};
            ASSERT_EQ(prlimit(game.pid, RLIMIT_FSIZE, nullptr, &limit), 0);
            limit.rlim_cur = limit.rlim_max;
            ASSERT_EQ(prlimit(game.pid, RLIMIT_FSIZE, &limit, nullptr), 0);
        }
        kill(game.pid, SIGTERM);
        const ProgramRun run = test::finishProgram(game);
        EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.output;
        const std::string endLine = "at the end, the values changed since the last write are lost";
        EXPECT_EQ(run.output.find(endLine) != std::string::npos, !c.roomComesBack) << run.output;
        EXPECT_EQ(readBack(c.way), savedBy(c.readBack));
    }
}

// Second copies of the game store a value of their own in the same store while the first writes
// at every frame: neither loses a write. The first runs until it is ended: its flushes do not
// slow its frames.
TEST_F(SavedValuesTest, ASecondCopyRunningMakesTheFirstLoseNoWrite)
{
    const test::StartedProgram first = start("first", "first", 100000000, "FLUSH_EVERY_FRAME = true");
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(waitFor(first, "READY")) << test::programOutput(first);
    for (int copy = 0; copy < 4; ++copy) {
        const ProgramRun second =
            test::finishProgram(start("read", "second" + std::to_string(copy), 1, "COPY = 'second'"));
        EXPECT_EQ(second.exitCode, 0) << second.output;
        EXPECT_EQ(second.output.find("cannot write"), std::string::npos) << second.output;
    }
    kill(first.pid, SIGTERM);
    const ProgramRun run = test::finishProgram(first);
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.output;
    expectClean(run);
    EXPECT_EQ(readBack("first"), savedBy("first", "second"));
}

// Another copy of the game holds the folder's lock inside its write (stopped there, a debugger,
// a busy disk) while this copy plays, flushing at every frame, and ends: the frames go on, the end
// waits for the other copy, and the other's rename of the file as it read it before loses none of
// this copy's values.
TEST_F(SavedValuesTest, ACopyStoppedInsideItsWriteMakesTheOtherWaitNotLose)
{
    fs::create_directories(m_writable);
    const fs::path file = m_writable / "UserDefault.json";
    const std::string stale =
        R"({"format":"mica.preferences","version":1,"values":{"other":{"string":"K"}}})" "\n";
    std::ofstream(file) << stale;
    const int folder = open(m_writable.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX), 0);

    std::ofstream(m_resources / "src" / "main.lua") << R"(
local store = mc.UserDefault:getInstance()
local frames = 0
mc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    store:setStringForKey('coins', '7')
    store:setStringForKey('name', 'ann')
    store:setStringForKey('level', '3')
    store:flush()
    if frames == 20 then release_print('PLAYED') end
end, 0, false)
mc.Director:getInstance():runWithScene(mc.Scene:create())
)";
    const test::StartedProgram game = test::startProgram(
        {MICA_GAME_PATH, "--resources", m_resources.string(), "--writable", m_writable.string(), "--headless",
         "--frames", "30"},
        m_dir.path(), {"ALSOFT_DRIVERS=null"});
    ASSERT_GT(game.pid, 0);
    const bool played = waitFor(game, "PLAYED");
    const bool waited = waitFor(game, "UserDefault: waiting for another copy of the game");
    // The other copy goes on: it renames in the file as it read it, and lets go of the lock.
    const fs::path temp = m_writable / "UserDefault.json.other";
    std::ofstream(temp) << stale;
    fs::rename(temp, file);
    close(folder);
    const ProgramRun run = test::finishProgram(game);
    EXPECT_TRUE(played) << run.output;
    EXPECT_TRUE(waited) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;

    std::ofstream(m_resources / "src" / "main.lua") << R"(
local store = mc.UserDefault:getInstance()
for _, key in ipairs({'other', 'coins', 'name', 'level'}) do
    release_print('read ' .. key .. '=' .. store:getStringForKey(key, 'none'))
end
)";
    const ProgramRun read = test::runProgram({MICA_GAME_PATH, "--resources", m_resources.string(), "--writable",
                                              m_writable.string(), "--headless", "--frames", "1"},
                                             m_dir.path(), {"ALSOFT_DRIVERS=null"});
    for (const char* value : {"read other=K\n", "read coins=7\n", "read name=ann\n", "read level=3\n"})
        EXPECT_NE(read.output.find(value), std::string::npos) << value << " in " << read.output;
}

// A phone ends a game in the background without notice: what the game flushed is on the disk the
// moment flush returns, a 1 MB checkpoint too, though the process is killed right after (SIGKILL:
// no ordered end, no writer's turn).
TEST_F(SavedValuesTest, AGameKilledRightAfterItsFlushKeepsWhatItFlushed)
{
    const struct {
        const char* name;
        int bytes;
    } cases[] = {
        {"a small checkpoint", 8},
        {"a 1 MB checkpoint", 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_writable);
        std::ofstream(m_resources / "src" / "main.lua") << "local bytes = " << c.bytes << R"(
local store = mc.UserDefault:getInstance()
local frames = 0
mc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 2 then
        store:setStringForKey('checkpoint', string.rep('c', bytes))
        store:setIntegerForKey('level', 7)
        store:flush()
        release_print('FLUSHED')
    end
end, 0, false)
mc.Director:getInstance():runWithScene(mc.Scene:create())
)";
        const test::StartedProgram game = test::startProgram(
            {MICA_GAME_PATH, "--resources", m_resources.string(), "--writable", m_writable.string(), "--headless",
             "--frames", "100000000"},
            m_dir.path(), {"ALSOFT_DRIVERS=null"});
        ASSERT_GT(game.pid, 0);
        const bool flushed = waitFor(game, "FLUSHED");
        kill(game.pid, SIGKILL);
        const ProgramRun run = test::finishProgram(game);
        ASSERT_TRUE(flushed) << run.output;
        std::ifstream file(m_writable / "UserDefault.json", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("\"level\":{\"string\":\"7\"}"), std::string::npos) << text.substr(0, 200);
        EXPECT_NE(text.find("\"checkpoint\":{\"string\":\"" + std::string(c.bytes, 'c') + "\"}"), std::string::npos)
            << text.size() << " bytes";
    }
}

} // namespace
} // namespace mica
