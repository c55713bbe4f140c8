// The game host as a user meets it: the mica-game program run as a child process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DemoGame.h"
#include "ProgramRun.h"
#include "platform/linux/PngWriter.h"
#include "support/TempDir.h"

namespace mica {
namespace {

namespace fs = std::filesystem;
using test::ProgramRun;
using test::runProgram;

std::string findOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

class HostProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.valid());
        resources = dir.path() / "res";
        writable = dir.path() / "writable";
        fs::create_directories(resources / "src");
        // The host ends a run whose entry script is missing: give it one that only reports.
        std::ofstream(resources / "src" / "main.lua") << "release_print('host test')\n";
    }

    /// The host with its folders in the test's own folder, and the given options.
    std::vector<std::string> host(std::vector<std::string> options) const
    {
        std::vector<std::string> args{MICA_GAME_PATH, "--resources", resources.string(), "--writable",
                                      writable.string()};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }

    /// The environment entry of a session bus that fails at once: without one, libdbus (through
    /// SDL's video) would try to launch a bus daemon for the test's X server.
    std::string noSessionBus() const
    {
        return "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir.path() / "no-session-bus").string();
    }

    /// A run of the host in a window under a virtual X server; `skipped` says why there is none.
    struct WindowRun {
        ProgramRun run;
        std::string skipped;
    };

    WindowRun runInAWindow(const std::vector<std::string>& options) const
    {
        WindowRun window;
        const std::string xvfbRun = findOnPath("xvfb-run");
        if (xvfbRun.empty()) {
            window.skipped = "xvfb-run is not installed (Debian package xvfb): the window mode is not tried";
            return window;
        }
        std::vector<std::string> args{xvfbRun, "-a", "-s", "-screen 0 1280x800x24"};
        for (const auto& a : host(options))
            args.push_back(a);
        window.run = runProgram(args, dir.path(), {noSessionBus()});
        if (window.run.output.find("xvfb-run: error") != std::string::npos)
            window.skipped = "xvfb-run could not start an X server: " + window.run.output;
        return window;
    }

    static void expectBlack960x640(const fs::path& png)
    {
        int width = 0, height = 0;
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(PngWriter::readRGBA(png.string(), width, height, pixels));
        EXPECT_EQ(width, 960);
        EXPECT_EQ(height, 640);
        for (std::size_t at : {std::size_t{0}, pixels.size() / 2, pixels.size() - 4})
            EXPECT_EQ((std::vector<uint8_t>(pixels.begin() + at, pixels.begin() + at + 4)),
                      (std::vector<uint8_t>{0, 0, 0, 255}));
    }

    test::TempDir dir{"mica-host"};
    fs::path resources;
    fs::path writable;
};

TEST_F(HostProcessTest, RunsInAWindowUnderAVirtualXServer)
{
    const fs::path png = dir.path() / "window.png";
    const WindowRun window = runInAWindow({"--window", "--frames", "5", "--capture", png.string()});
    if (!window.skipped.empty())
        GTEST_SKIP() << window.skipped;
    const ProgramRun& run = window.run;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("headless"), std::string::npos) << "the window opened: " << run.output;
    EXPECT_NE(run.output.find("last frame written"), std::string::npos) << run.output;
    expectBlack960x640(png);
}

// A window run the game ends itself: the last line says so, not that the window was closed.
TEST_F(HostProcessTest, AWindowRunsLastLineSaysHowItEnded)
{
    std::ofstream(resources / "src" / "main.lua") << R"(
local director = mc.Director:getInstance()
local frames = 0
director:getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 3 then os.exit(0) end
end, 0, false)
director:runWithScene(mc.Scene:create())
)";
    const WindowRun window = runInAWindow({"--window"});
    if (!window.skipped.empty())
        GTEST_SKIP() << window.skipped;
    const ProgramRun& run = window.run;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("frames until the game called os.exit(0)"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("window was closed"), std::string::npos) << run.output;
}

// A window asked for without a display: the run is headless as its line says (the headless frame
// count, its exit code and the game's scene), or, when only a window could end it, fails at once.
TEST_F(HostProcessTest, AWindowWithoutADisplayRunsHeadlessOrFailsAtOnce)
{
    const std::string env = findOnPath("env");
    if (env.empty())
        GTEST_SKIP() << "no env program to run the host without DISPLAY";
    std::ofstream(resources / "src" / "main.lua") << R"(
local frames = 0
mc.Director:getInstance():getScheduler():scheduleScriptFunc(function() frames = frames + 1 end, 0, false)
mc.Director:getInstance():runWithScene(mc.Scene:create())
)";
    struct Case {
        std::vector<std::string> options;
        int exitCode;
        const char* said;
        const char* notSaid;
    };
    const fs::path png = dir.path() / "headless.png";
    const Case cases[] = {
        {{"--window", "--capture", png.string()}, 0, "no display, running headless", "no scene was ever run"},
        {{"--window", "--frames", "4"}, 0, "no display, running headless", "no frame ran"},
        {{"--window", "--frames", "0"}, 1, "a window needs a display", "frames until"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{env, "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"};
        for (const auto& a : host(c.options))
            args.push_back(a);
        const ProgramRun run = runProgram(args, dir.path());
        SCOPED_TRACE(c.options.size() > 1 ? c.options[1] : c.options[0]);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find(c.notSaid), std::string::npos) << run.output;
    }
    // The headless default of 60 frames ran and its last frame was written.
    EXPECT_TRUE(fs::exists(png));
}

// A window run of --frames N ends with the line of how it ended, as every window run does.
TEST_F(HostProcessTest, AWindowRunOfSomeFramesEndsWithItsEndLine)
{
    const WindowRun window = runInAWindow({"--window", "--frames", "3"});
    if (!window.skipped.empty())
        GTEST_SKIP() << window.skipped;
    EXPECT_EQ(window.run.exitCode, 0) << window.run.output;
    EXPECT_NE(window.run.output.find("3 frames until the last of --frames 3"), std::string::npos) << window.run.output;
}

// The window command as a user runs it, on a machine without a session bus: what SDL's video
// leaves behind in libdbus is not the program's leak, so a sanitised host exits 0 as a release one.
TEST_F(HostProcessTest, RunsInAWindowWithoutASessionBus)
{
    const std::string xvfbRun = findOnPath("xvfb-run");
    const std::string env = findOnPath("env");
    if (xvfbRun.empty() || env.empty())
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb): the window mode is not tried";
    std::vector<std::string> args{env, "-u", "DBUS_SESSION_BUS_ADDRESS", xvfbRun, "-a"};
    for (const auto& a : host({"--window", "--frames", "3"}))
        args.push_back(a);
    const ProgramRun run = runProgram(args, dir.path());
    if (run.output.find("xvfb-run: error") != std::string::npos)
        GTEST_SKIP() << "xvfb-run could not start an X server: " << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos) << run.output;
}

// Threads left running when main returns race the process's end (the leak checker's tracer in a
// sanitised build crashes on them): the GL driver's, started with the display, must be ended too.
TEST_F(HostProcessTest, EndsEveryThreadItStartedBeforeItExits)
{
    const std::string xvfbRun = findOnPath("xvfb-run");
    const std::string noBus = noSessionBus();
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "window" : "headless");
        if (window && xvfbRun.empty())
            continue;
        std::vector<std::string> args;
        if (window)
            args = {xvfbRun, "-a", "-s", "-screen 0 1280x800x24"};
        for (const auto& a : host({window ? "--window" : "--headless", "--frames", "3"}))
            args.push_back(a);
        const ProgramRun run = runProgram(args, dir.path(), {noBus});
        if (window && run.output.find("xvfb-run: error") != std::string::npos)
            continue;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output.find("threads still running at exit"), std::string::npos) << run.output;
    }
}

/// An armature file of about `movements` x 2 KB that takes its loader a while: one bone, one
/// animation of `movements` movements of 20 frames each.
std::string bigArmatureJson(int movements)
{
    std::string text = R"({"content_scale": 1, "armature_data": [{"name": "big", "bone_data": [{"name": "b0", "parent": "", "x": 0, "y": 0}]}], "animation_data": [{"name": "big", "mov_data": [)";
    for (int m = 0; m < movements; ++m) {
        text += (m ? "," : "") + std::string(R"({"name": "m)") + std::to_string(m) +
                R"(", "dr": 20, "lp": true, "mov_bone_data": [{"name": "b0", "dl": 0, "frame_data": [)";
        for (int f = 0; f < 20; ++f)
            text += (f ? "," : "") + std::string(R"({"dI": 0, "fi": )") + std::to_string(f) +
                    R"(, "x": 1.5, "y": 2.5, "cX": 1, "cY": 1, "kX": 0.25, "kY": 0.25, "z": 0, "tweenFrame": true})";
        text += "]}]}";
    }
    return text + "]}]}";
}

// Every thread the engine starts ends with the game's ordered end, before the host counts what
// still runs, whatever way the game ends: the preference writer (what the game stored is on the
// disk for its next launch) and the armature loader (stopped inside a file it is still reading).
TEST_F(HostProcessTest, TheEngineThreadsEndWithTheGameOnEveryWayOut)
{
    std::ofstream(resources / "big.ExportJson") << bigArmatureJson(3000);
    const struct {
        const char* name;
        const char* game;
    } games[] = {
        {"saves a preference", "mc.UserDefault:getInstance():setIntegerForKey('best', 4321)\n"
                               "mc.UserDefault:getInstance():flush()\n"
                               "mc.UserDefault:getInstance():setStringForKey('last', 'unflushed')\n"},
        {"loads an armature in the background",
         "mcs.ArmatureDataManager:getInstance():addArmatureFileInfoAsync('big.ExportJson', function() end)\n"},
    };
    const struct {
        const char* name;
        const char* end;
        int exitCode;
    } ways[] = {
        {"the last frame", "", 0},
        {"os.exit", "os.exit(7)", 7},
        {"endToLua", "mc.Director:getInstance():endToLua()", 0},
    };
    for (const auto& game : games) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(game.name) + ", " + way.name);
            fs::remove_all(writable);
            std::ofstream(resources / "src" / "main.lua") << game.game << R"(
local scene = mc.Scene:create()
mc.Director:getInstance():runWithScene(scene)
local frames = 0
mc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 2 then )" << way.end << R"( end
end, 0, false)
)";
            const ProgramRun run = runProgram(host({"--headless", "--frames", "4"}), dir.path());
            EXPECT_EQ(run.exitCode, way.exitCode) << run.output;
            EXPECT_EQ(run.output.find("threads still running at exit"), std::string::npos) << run.output;
            if (std::string(game.name) != "saves a preference")
                continue;
            std::ofstream(resources / "src" / "main.lua") << R"(
local store = mc.UserDefault:getInstance()
release_print('read back ' .. store:getIntegerForKey('best') .. ' ' .. store:getStringForKey('last'))
os.exit(0)
)";
            const ProgramRun next = runProgram(host({"--headless", "--frames", "1"}), dir.path());
            EXPECT_NE(next.output.find("read back 4321 unflushed"), std::string::npos) << next.output;
        }
    }
}

// Whatever the environment says about sound, a machine without a sound device says so in the
// engine's one line: the sound libraries' probes stay off the output.
TEST_F(HostProcessTest, ASilentMachineSaysOneLine)
{
    std::ofstream(resources / "src" / "main.lua") << "mcexp.AudioEngine:lazyInit()\nrelease_print('after audio')\n";
    const std::string missing = (dir.path() / "missing").string();
    const struct {
        const char* name;
        std::vector<std::string> environment;
    } cases[] = {
        {"nothing set", {}},
        {"a sound server that is not there", {"PULSE_SERVER=unix:" + missing}},
        {"a configuration file that is not there", {"ALSOFT_CONF=" + missing}},
        {"an empty driver list", {"ALSOFT_DRIVERS="}},
        {"the ALSA driver chosen", {"ALSOFT_DRIVERS=alsa"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runProgram(host({"--headless", "--frames", "1"}), dir.path(), c.environment);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("after audio"), std::string::npos) << run.output;
        // A machine with sound has nothing to say.
        for (const char* probe : {"ALSA lib", "AL lib", "jack", "pulse"})
            EXPECT_EQ(run.output.find(probe), std::string::npos) << run.output;
    }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MICA_TEST_ASAN 1
#endif
#endif

// Every sanitised program carries the project's sanitizer defaults, and an ASAN_OPTIONS given in
// the environment adds to them: the host and this suite (the fuzz targets have their own check).
TEST_F(HostProcessTest, SanitisedProgramsCarryTheProjectsDefaults)
{
#ifndef MICA_TEST_ASAN
    GTEST_SKIP() << "not a sanitised build";
#else
    const struct {
        const char* name;
        std::vector<std::string> args;
    } programs[] = {
        {"the host", {MICA_GAME_PATH, "--help"}},
        {"a test suite", {fs::read_symlink("/proc/self/exe").string(), "--gtest_list_tests", "--gtest_filter=None"}},
    };
    for (const auto& program : programs) {
        SCOPED_TRACE(program.name);
        const ProgramRun run = runProgram(program.args, dir.path(), {"ASAN_OPTIONS=help=1:detect_leaks=0"});
        for (const char* flag : {"intercept_tls_get_addr", "detect_leaks"}) {
            const std::size_t at = run.output.find("\t" + std::string(flag) + "\n");
            ASSERT_NE(at, std::string::npos) << flag << " in " << run.output;
            const std::size_t end = run.output.find('\n', run.output.find('\n', at) + 1);
            EXPECT_NE(run.output.substr(at, end - at).find("Current Value: false"), std::string::npos)
                << run.output.substr(at, end - at);
        }
    }
#endif
}

// The log holds what the game did: services it never used and the physics library's debug
// banner stay out, and a game that never runs a scene is told why its frames are black.
TEST_F(HostProcessTest, SaysOnlyWhatTheGameDid)
{
    const struct {
        const char* name;
        const char* script;
        std::vector<const char*> says;
        std::vector<const char*> never;
    } cases[] = {
        {"no scene", "release_print('no scene here')", {"no scene was ever run"}, {}},
        {"a scene", "mc.Director:getInstance():runWithScene(mc.Scene:create())", {}, {"no scene was ever run"}},
        {"a scene ended by the entry script",
         "local d = mc.Director:getInstance() d:runWithScene(mc.Scene:create()) d:endToLua()", {},
         {"no scene was ever run"}},
        {"os.exit before a scene", "os.exit(0)", {}, {"no scene was ever run"}},
        {"a physics scene", "mc.Director:getInstance():runWithScene(mc.Scene:createWithPhysics())", {},
         {"no scene was ever run", "Chipmunk", "NDEBUG"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(resources / "src" / "main.lua") << c.script << "\n";
        const ProgramRun run = runProgram(host({"--headless", "--frames", "3"}), dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.output;
        for (const char* text : c.says)
            EXPECT_NE(run.output.find(text), std::string::npos) << text << " in " << run.output;
        std::vector<const char*> never = c.never;
        never.insert(never.end(), {"MessagingService", "AdNetwork"});
        for (const char* text : never)
            EXPECT_EQ(run.output.find(text), std::string::npos) << text << " in " << run.output;
    }
}

TEST_F(HostProcessTest, WritesOnlyTheLastFrame)
{
    const fs::path png = dir.path() / "frame.png";
    const ProgramRun run = runProgram(host({"--headless", "--frames", "3", "--capture", png.string()}), dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("last frame written to " + png.string()), std::string::npos) << run.output;
    expectBlack960x640(png);
}

// A game that ends itself before the last frame: the last frame it presented is written (the
// Director's end takes the view with it), unless it never presented one.
TEST_F(HostProcessTest, AGameThatEndsItselfHasItsLastPresentedFrameWritten)
{
    const struct {
        const char* name;
        int endAt; // the frame that ends the Director; 0: the entry script
        int exitCode;
        const char* said;
    } cases[] = {
        {"after three frames", 3, 0, "last frame written to "},
        {"before the first frame", 0, 1, "no frame to write to "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path png = dir.path() / "ended.png";
        fs::remove(png);
        std::ofstream(resources / "src" / "main.lua") << "END_AT = " << c.endAt << R"(
local director = mc.Director:getInstance()
local scene = mc.Scene:create()
scene:addChild(mc.LayerColor:create({r = 255, g = 0, b = 0, a = 255}))
local frames = 0
director:getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == END_AT then director:endToLua() end
end, 0, false)
director:runWithScene(scene)
if END_AT == 0 then director:endToLua() end
)";
        const ProgramRun run =
            runProgram(host({"--headless", "--frames", "30", "--capture", png.string()}), dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.said + png.string()), std::string::npos) << run.output;
        if (c.exitCode != 0)
            continue;
        int width = 0, height = 0;
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(PngWriter::readRGBA(png.string(), width, height, pixels));
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width) * height * 4);
        // The game's red layer, not a cleared or empty view.
        const std::size_t middle = (static_cast<std::size_t>(height / 2) * width + width / 2) * 4;
        EXPECT_EQ((std::vector<uint8_t>(pixels.begin() + middle, pixels.begin() + middle + 4)),
                  (std::vector<uint8_t>{255, 0, 0, 255}));
    }
}

TEST_F(HostProcessTest, TheSpriteSceneDrawsWithoutComplaint)
{
    const fs::path png = dir.path() / "sprites.png";
    std::vector<std::string> args = host({"--headless", "--frames", "3", "--capture", png.string()});
    args.front() = MICA_SPRITES_PATH;
    const ProgramRun run = runProgram(args, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const char* complaint : {"couldn't", "no sprite frame", "error", "rror:"})
        EXPECT_EQ(run.output.find(complaint), std::string::npos) << run.output;

    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(PngWriter::readRGBA(png.string(), width, height, pixels));
    ASSERT_EQ(width, 960);
    ASSERT_EQ(height, 640);
    // The backdrop covers the frame; the middle arrow (blue) sits at the centre.
    const auto at = [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * 960 + static_cast<std::size_t>(x)) * 4;
        return std::vector<int>{pixels[i], pixels[i + 1], pixels[i + 2]};
    };
    EXPECT_NE(at(5, 5), (std::vector<int>{0, 0, 0}));
    const std::vector<int> centre = at(480, 320);
    EXPECT_GT(centre[2], 200) << "blue arrow in the middle";
    EXPECT_LT(centre[0], 100);
}

// The project's own demo (src/main.lua with res/) for 120 headless frames: its actions run from
// Lua, nothing in the log reports a failure, and the last frame (each frame 1/60 s of game time)
// is the golden one.
TEST_F(HostProcessTest, TheDemoRunsItsActionsWithoutAnError)
{
    test::copyDemoGame(resources);
    const fs::path png = dir.path() / "demo.png";
    const ProgramRun run = runProgram(host({"--headless", "--frames", "120", "--capture", png.string()}), dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // As far as steps of 1/60 s take the roller, however long the frames took to draw.
    EXPECT_NE(run.output.find("mica demo: frame 30, 3 nodes running 6 actions, the roller moved 79.092 points"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("last frame written"), std::string::npos) << run.output;
    std::stringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        for (const char* complaint : {"error", "Error", "ERROR", "couldn't", "cannot", "invalid", "wrong number"})
            EXPECT_EQ(line.find(complaint), std::string::npos) << line;
    }

    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(PngWriter::readRGBA(png.string(), width, height, pixels));
    EXPECT_TRUE(test::matchesGolden("app/goldens/demo_title_frame120.png", width / 2, height / 2,
                                    test::halfSize(pixels, width, height), test::kDemoTolerance));
}

TEST_F(HostProcessTest, FailuresExitWithOneMessage)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> environment;
        int exitCode;
        const char* message;
    };
    const std::string unwritable = (dir.path() / "no-such-folder" / "frame.png").string();
    const Case cases[] = {
        {"capture path that cannot be written", {"--frames", "2", "--capture", unwritable}, {}, 1,
         "PngWriter: cannot open"},
        {"view side beyond the bound", {"--frames", "1"}, {"MICA_SETTING_VIEW_MAX_SIDE=512"}, 1,
         "out of bounds"},
        {"view area beyond the bound", {"--frames", "1"}, {"MICA_SETTING_VIEW_MAX_PIXELS=100000"}, 1,
         "out of bounds"},
        {"tiny device scale", {"--frames", "1"}, {"MICA_SETTING_DEVICE_SCALE=1e-30"}, 1, "out of bounds"},
        {"huge device scale", {"--frames", "1"}, {"MICA_SETTING_DEVICE_SCALE=1e30"}, 1, "out of bounds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runProgram(host(c.options), dir.path(), c.environment);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        std::size_t count = 0;
        for (std::size_t at = 0; (at = run.output.find(c.message, at)) != std::string::npos; ++at)
            ++count;
        EXPECT_EQ(count, 1u) << run.output;
        EXPECT_EQ(run.output.find("last frame written"), std::string::npos) << run.output;
    }
}

TEST_F(HostProcessTest, ViewSizesFromTheConfigurationAreBounded)
{
    struct Case {
        const char* config;
        int exitCode;
    };
    const Case cases[] = {
        {R"({"init_cfg": {"width": 4294967295, "height": 640}})", 1},
        {R"({"init_cfg": {"width": 16384, "height": 16384}})", 1},
        {R"({"init_cfg": {"width": 0, "height": 640}})", 1},
        {R"({"init_cfg": {"width": 64, "height": 48}})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        std::ofstream(resources / "config.json") << c.config;
        const ProgramRun run = runProgram(host({"--frames", "1"}), dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ(run.output.find("out of bounds") != std::string::npos, c.exitCode != 0) << run.output;
    }
}

TEST_F(HostProcessTest, TellsWhatItDid)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::vector<const char*> says;
    };
    const std::string missing = (dir.path() / "missing").string();
    const Case cases[] = {
        {"help lists every option", {MICA_GAME_PATH, "--help"}, 0,
         {"--resources DIR", "--writable DIR", "--headless", "--window", "--frames N", "--capture PATH",
          "--stats", "--help"}},
        {"the usage line names every option", {MICA_GAME_PATH, "--help"}, 0,
         {"usage: mica-game [--resources DIR] [--writable DIR] [--headless | --window] [--frames N] [--capture "
          "PATH] [--scene NAME] [--stats]\n"}},
        {"the options come before the exit codes", {MICA_GAME_PATH, "--help"}, 0,
         {"vertices and heap allocations\n  --help, -h"}},
        {"every exit code", {MICA_GAME_PATH, "--help"}, 0,
         {"--frames 0 without --window", "n a script's os.exit(n)", "128 + the signal's number"}},
        {"the sprite scene's host names itself", {MICA_SPRITES_PATH, "--help"}, 0, {"usage: mica-sprites ["}},
        {"missing resource folder", {MICA_GAME_PATH, "--resources", missing, "--frames", "1"}, 2,
         {"there is no folder", "missing"}},
        {"no frames without a window", host({"--frames", "0"}), 2, {"--frames 0", "a headless run needs 1 or more"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runProgram(c.args, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        for (const char* text : c.says)
            EXPECT_NE(run.output.find(text), std::string::npos) << text << " in " << run.output;
    }
}

// What a user meets when something is wrong: a line that says what, and an exit code that says
// which kind of thing (2 the command line, 1 the game or the run, 3 a script error along the way).
TEST_F(HostProcessTest, MistakesAndScriptErrorsSetTheExitCode)
{
    const fs::path aFile = dir.path() / "a-file";
    std::ofstream(aFile) << "not a folder";
    const char* const frameScript = R"(
local scene = mc.Scene:create()
local frame = 0
scene:scheduleUpdateWithPriorityLua(function()
    frame = frame + 1
    if frame == 3 then error('boom at frame ' .. frame) end
    if frame == 5 then release_print('still running at frame ' .. frame) end
end, 0)
mc.Director:getInstance():runWithScene(scene)
)";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* config;
        const char* mainLua;
        std::vector<std::string> environment;
        int exitCode;
        std::vector<const char*> says;
        std::vector<const char*> saysNot;
    };
    const Case cases[] = {
        {"help tells the exit codes", {MICA_GAME_PATH, "--help"}, nullptr, nullptr, {}, 0,
         {"headless run that met one exits with 3", "Exit codes: 0"}, {}},
        {"writable folder that cannot be made",
         {MICA_GAME_PATH, "--resources", resources.string(), "--writable", (aFile / "saves").string(), "--frames", "1"},
         nullptr, nullptr, {}, 2, {"--writable: cannot create the folder", "Not a directory"}, {"last frame"}},
        {"no frames headless", host({"--frames", "0"}), nullptr, nullptr, {}, 2,
         {"--frames 0 runs until the window is closed: a headless run needs 1 or more frames"}, {}},
        {"no frames, window asked for without a display", host({"--window", "--frames", "0"}), nullptr, nullptr,
         {"DISPLAY=", "WAYLAND_DISPLAY="}, 1, {"a window needs a display"}, {"no scene was ever run", "running headless"}},
        {"negative view width", host({"--frames", "1"}), R"({"init_cfg": {"width": -5, "height": 640}})", nullptr, {}, 1,
         {"init_cfg width -5 is not a whole number of points"}, {"last frame"}},
        {"fractional view width", host({"--frames", "1"}), R"({"init_cfg": {"width": 960.5, "height": 640}})", nullptr,
         {}, 1, {"init_cfg width 960.5 is not a whole number of points"}, {"last frame"}},
        {"syntax error in main.lua", host({"--frames", "1"}), nullptr, "release_print('start')\nlocal x = = 1\n", {}, 1,
         {"\"main.lua\" failed: [string \"src/main.lua\"]:2: unexpected symbol near '='"}, {"not found"}},
        {"script error at a frame: the game runs on, the run fails at its end",
         host({"--frames", "6", "--capture", (dir.path() / "after-error.png").string()}), nullptr, frameScript, {}, 3,
         {"boom at frame 3", "still running at frame 5", "last frame written", "1 script error during the run"}, {}},
        {"the same script without the error", host({"--frames", "2"}), nullptr, frameScript, {}, 0, {},
         {"script error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(resources / "config.json");
        if (c.config)
            std::ofstream(resources / "config.json") << c.config;
        std::ofstream(resources / "src" / "main.lua") << (c.mainLua ? c.mainLua : "release_print('host test')\n");
        const ProgramRun run = runProgram(c.args, dir.path(), c.environment);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        for (const char* text : c.says)
            EXPECT_NE(run.output.find(text), std::string::npos) << text << " in " << run.output;
        for (const char* text : c.saysNot)
            EXPECT_EQ(run.output.find(text), std::string::npos) << text << " in " << run.output;
    }
}

// A script writing into a command that has already ended gets an error back, and the game goes on;
// the commands it starts get SIGPIPE's default back for their own pipelines.
TEST_F(HostProcessTest, AWriteToAnEndedCommandIsAnErrorNotTheGamesEnd)
{
    std::ofstream(resources / "src" / "main.lua") << R"lua(
local pipe = io.popen("exec true", "w")
local ok, message
for i = 1, 64 do
    ok, message = pipe:write(string.rep("x", 65536))
    if not ok then break end
    pipe:flush()
end
pipe:close()
release_print("write answered: " .. tostring(message))
local status = io.popen("grep SigIgn /proc/self/status"):read("*a")
local mask = tonumber(status:match("SigIgn:%s*(%x+)"), 16)
release_print("child ignores SIGPIPE: " .. tostring(mask and math.floor(mask / 4096) % 2 == 1))
mc.Director:getInstance():runWithScene(mc.Scene:create())
)lua";
    const ProgramRun run = runProgram(host({"--frames", "2"}), dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("write answered: Broken pipe"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("child ignores SIGPIPE: false"), std::string::npos) << run.output;
}

TEST_F(HostProcessTest, RelativeFoldersAreTakenFromTheWorkingFolder)
{
    // Started in the test's folder with relative paths: the writable folder is made there, once,
    // and nothing warns about it.
    const fs::path png = dir.path() / "frame.png";
    const std::string script = "cd '" + dir.path().string() + "' && exec '" MICA_GAME_PATH
                               "' --resources res --writable writable --frames 1 --capture frame.png";
    const ProgramRun run = runProgram({"/bin/sh", "-c", script}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(fs::is_directory(writable)) << run.output;
    EXPECT_EQ(run.output.find("cannot create the writable folder"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(png));
}

// Without --writable each game saves in its own folder under the user's data folder, named from
// its "config.json" or its resource folder: one game never reads or overwrites another's values.
TEST_F(HostProcessTest, EachGameSavesInItsOwnFolderByDefault)
{
    const fs::path data = dir.path() / "data";
    const struct {
        const char* name;
        const char* resourceFolder;
        const char* configName; // none when null
        const char* folder;     // under data/mica
    } games[] = {
        {"named by config.json", "space", "Space Race", "Space Race"},
        {"named by its resource folder", "puzzle", nullptr, "puzzle"},
        {"a name that is a path stays one folder", "climb", "../../escape", "_.._escape-c7f665b8"},
        {"a name of dots falls back to the folder", "dots", "..", "dots"},
        {"the default layout is named by the program's folder", "racer/Resources", nullptr, "racer"},
    };
    auto play = [&](const fs::path& resources, const std::string& high) {
        std::ofstream(resources / "src" / "main.lua")
            << "local store = mc.UserDefault:getInstance()\n"
               "release_print('high was ' .. store:getStringForKey('high', 'none'))\n"
               "store:setStringForKey('high', '"
            << high << "')\n";
        return runProgram({MICA_GAME_PATH, "--resources", resources.string(), "--frames", "1"}, dir.path(),
                          {"XDG_DATA_HOME=" + data.string()});
    };
    for (const auto& game : games) {
        SCOPED_TRACE(game.name);
        const fs::path resources = dir.path() / "games" / game.resourceFolder;
        fs::create_directories(resources / "src");
        if (game.configName)
            std::ofstream(resources / "config.json") << R"({"init_cfg": {"name": ")" << game.configName << R"("}})";
        const ProgramRun run = play(resources, game.folder);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("high was none"), std::string::npos) << run.output;
        EXPECT_TRUE(fs::exists(data / "mica" / game.folder / "UserDefault.json")) << run.output;
    }
    // Each game reads back its own value.
    for (const auto& game : games) {
        SCOPED_TRACE(game.name);
        const ProgramRun run = play(dir.path() / "games" / game.resourceFolder, game.folder);
        EXPECT_NE(run.output.find(std::string("high was ") + game.folder + "\n"), std::string::npos) << run.output;
    }
    EXPECT_FALSE(fs::exists(data / "mica" / "UserDefault.json"));
    EXPECT_FALSE(fs::exists(dir.path() / "escape"));
}

TEST_F(HostProcessTest, StatsPrintsTheFramesAverages)
{
    const ProgramRun run = runProgram(host({"--frames", "3", "--stats"}), dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const char* text : {"stats: 3 frames; per frame:", " ms, ", " draw calls, ", " vertices, ", "allocations"})
        EXPECT_NE(run.output.find(text), std::string::npos) << text << " in " << run.output;
    const ProgramRun help = runProgram({MICA_GAME_PATH, "--help"}, dir.path());
    EXPECT_NE(help.output.find("--stats"), std::string::npos) << help.output;
}

// A game's saves follow the game: across versions that change its title (with a saves folder of
// its own) or add one (the README's minimal game growing a "config.json"), from the folders
// earlier builds of that game kept them in, and apart from every other game's, whatever their
// names and the names of the folders they were shipped in. The start says where they go.
TEST_F(HostProcessTest, SavedValuesFollowTheGameAcrossVersions)
{
    const fs::path data = dir.path() / "data";
    const fs::path mica = data / "mica";
    auto store = [](const std::string& text) {
        return R"({"format":"mica.preferences","version":1,"values":{"high":{"string":")" + text + R"("}}})" "\n";
    };
    // Each launch reads "high", then stores its own value.
    auto play = [&](const std::string& folder, const std::string& config, const std::string& high) {
        const fs::path resources = dir.path() / "games" / folder;
        fs::create_directories(resources / "src");
        std::ofstream(resources / "src" / "main.lua")
            << "local store = mc.UserDefault:getInstance()\n"
               "release_print('high was ' .. store:getStringForKey('high', 'none'))\n"
               "store:setStringForKey('high', '"
            << high << "')\n";
        fs::remove(resources / "config.json");
        if (!config.empty())
            std::ofstream(resources / "config.json") << R"({"init_cfg": {)" << config << "}}";
        const ProgramRun run = runProgram({MICA_GAME_PATH, "--resources", resources.string(), "--frames", "1"},
                                          dir.path(), {"XDG_DATA_HOME=" + data.string()});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const auto at = run.output.find("high was ");
        return at == std::string::npos ? std::string("?")
                                       : run.output.substr(at + 9, run.output.find('\n', at) - at - 9);
    };

    // An earlier build kept every game's values in one file, then each game's in a folder named
    // after its title.
    fs::create_directories(mica / "Star Miner");
    fs::create_directories(mica / "bin");
    std::ofstream(mica / "UserDefault.json") << store("shared");
    std::ofstream(mica / "bin" / "UserDefault.json") << store("old bin");
    std::ofstream(mica / "Star Miner" / "UserDefault.json") << store("v1");
    const struct {
        const char* name;
        const char* folder;
        std::string config;
        const char* read;
        const char* savedIn; // under data/mica
        const char* stores = nullptr; // the value it stores; null: its folder's name
    } launches[] = {
        {"a version that gains a saves folder reads its title's folder", "miner-1.1",
         R"("name": "Star Miner", "savesFolder": "com.example.starminer")", "v1", "com.example.starminer"},
        {"a new title keeps the saves folder", "miner-2.0",
         R"("name": "Star Miner 2", "savesFolder": "com.example.starminer")", "miner-1.1", "com.example.starminer"},
        {"a game of that title with a saves folder of its own starts from the title's folder too",
         "other-miner", R"("name": "Star Miner", "savesFolder": "org.example.miner")", "v1", "org.example.miner"},
        {"and then keeps apart", "other-miner", R"("name": "Star Miner", "savesFolder": "org.example.miner")",
         "other-miner", "org.example.miner"},
        {"a game without a folder of its own does not read the file every game shared", "fresh", "", "none",
         "fresh"},
        {"then its own", "fresh", "", "fresh", "fresh"},
        {"names folded together get folders apart", "red1", R"("name": "Puzzle: Red")", "none",
         "Puzzle_ Red-4b201266"},
        {"the second of them", "red2", R"("name": "Puzzle? Red")", "none", "Puzzle_ Red-bee76231"},
        {"the first reads its own back", "red1", R"("name": "Puzzle: Red")", "red1", "Puzzle_ Red-4b201266"},
        {"the README's minimal game saves under its resource folder's name", "mygame", "", "none", "mygame"},
        {"its next version, with the README's name and saves folder, reads them", "mygame",
         R"("name": "My game", "savesFolder": "com.example.mygame")", "mygame", "com.example.mygame", "mygame 2"},
        {"a game without a title", "racer", "", "none", "racer", "racer 1"},
        {"its version that adds a title reads its resource folder's", "racer", R"("name": "Racer")", "racer 1",
         "Racer", "racer 2"},
        {"then one that adds a saves folder reads the title's first", "racer",
         R"("name": "Racer", "savesFolder": "com.example.racer")", "racer 2", "com.example.racer", "racer 3"},
        {"a game shipped in a resources folder named \"game\"", "a/game", "", "none", "game", "game a"},
        {"never gives its values to another game shipped so", "b/game", R"("savesFolder": "com.example.b")", "none",
         "com.example.b", "game b"},
        {"nor does a file an earlier build wrote under such a name", "x/bin", R"("savesFolder": "com.example.x")",
         "none", "com.example.x", "bin x"},
    };
    for (const auto& launch : launches) {
        SCOPED_TRACE(launch.name);
        const std::string value = launch.stores ? launch.stores : launch.folder;
        EXPECT_EQ(play(launch.folder, launch.config, value), launch.read);
        std::ifstream file(mica / launch.savedIn / "UserDefault.json");
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("\"" + value + "\""), std::string::npos) << text;
    }
    // The earlier builds' files stay as they were.
    std::ifstream shared(mica / "UserDefault.json");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(shared)), std::istreambuf_iterator<char>()), store("shared"));

    // One line at the start says where the values go and what named the folder.
    const fs::path resources = dir.path() / "games" / "red1";
    const ProgramRun run = runProgram({MICA_GAME_PATH, "--resources", resources.string(), "--frames", "1"},
                                      dir.path(), {"XDG_DATA_HOME=" + data.string()});
    EXPECT_NE(run.output.find("AppController: saved values go to " + (mica / "Puzzle_ Red-4b201266").string() +
                              "/ (\"config.json\" init_cfg \"name\" \"Puzzle: Red\", which is no folder name as "
                              "it stands)\n"),
              std::string::npos)
        << run.output;
}

} // namespace
} // namespace mica
