// Every way out of the game, with every kind of work in flight and one retained object of each
// class the scripts can create (or, as a work of its own, every node kind kept in the scene, off it
// and in a panel taken off): the right exit code, not one sanitizer or leak report, and the value
// the game saved at its last frame on the disk. One suite per way out, so that ctest runs the ways
// side by side.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "support/SilentServer.h"
#include "support/TempDir.h"

namespace mica {
namespace {

namespace fs = std::filesystem;
using test::ProgramRun;

constexpr const char* kWindowTitle = "mica exit";
constexpr auto kReadyPatience = std::chrono::seconds(120);

struct WayOut {
    const char* name;    // the script's WAY
    int exitCode;        // what the host must answer
};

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

std::vector<std::string> gameEnvironment(std::vector<std::string> extra = {})
{
    extra.push_back("ALSOFT_DRIVERS=null");
    return extra;
}

class ExitMatrixTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.valid());
        ASSERT_TRUE(silent.listening());
        resources = dir.path() / "res";
        fs::create_directories(resources / "src");
        const fs::path source(MICA_TESTS_SOURCE_DIR);
        const fs::path res = source.parent_path() / "res";
        fs::copy_file(res / "fonts" / "DejaVuSans-Bold.ttf", resources / "font.ttf");
        fs::copy_file(res / "demo" / "pixel.fnt", resources / "font.fnt");
        fs::copy_file(res / "demo" / "pixel.png", resources / "pixel.png");
        fs::copy_file(res / "demo" / "pixel.png", resources / "image.png");
        fs::copy_file(res / "tour" / "tick.wav", resources / "tick.wav");
        fs::copy_file(res / "demo" / "ground.tmx", resources / "ground.tmx");
        fs::copy_file(res / "demo" / "tiles.png", resources / "tiles.png");
        fs::copy_file(res / "tour" / "crane.c3t", resources / "crane.c3t");
        fs::copy_file(res / "tour" / "crane.png", resources / "crane.png");
        fs::copy_file(source / "fuzz" / "video_container" / "corpus" / "bars3_tone.mkv", resources / "bars.mkv");
        fs::copy_file(MICA_TORTURE_LIST, resources / "src" / "classes.lua");
        const std::string silentUrl = "http://127.0.0.1:" + std::to_string(silent.port());
        std::ofstream(resources / "project.manifest")
            << R"({"packageUrl": ")" << silentUrl << R"(/package/", "remoteManifestUrl": ")" << silentUrl
            << R"(/project.manifest", "remoteVersionUrl": ")" << silentUrl
            << R"(/version.manifest", "version": "1.0", "assets": {}})";
        std::ofstream(resources / "config.json")
            << R"({"init_cfg": {"name": ")" << kWindowTitle << R"(", "width": 320, "height": 240, "isLandscape": true}})";
    }

    /// Writes the game for the way out and the parameter's work.
    void writeGame(const char* way)
    {
        std::ifstream game(fs::path(MICA_TESTS_SOURCE_DIR) / "app" / "exit" / "exit_game.lua");
        std::ofstream(resources / "src" / "main.lua")
            << "WAY = '" << way << "'\nWORK = '" << GetParam() << "'\nSILENT_PORT = " << silent.port() << "\n"
            << game.rdbuf();
    }

    std::vector<std::string> host(std::vector<std::string> options) const
    {
        std::vector<std::string> args{MICA_GAME_PATH, "--resources", resources.string(), "--writable",
                                      (dir.path() / "writable").string()};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }

    void expectCleanExit(const ProgramRun& run, int exitCode) const
    {
        EXPECT_EQ(run.exitCode, exitCode) << run.output;
        EXPECT_NE(run.output.find(std::string("READY with ") + GetParam()), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("calls, every one refused: true"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("reachable functions, every one refused: true"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("package calls, require refused: true"), std::string::npos) << run.output;
        if (std::string(GetParam()) == "nodes")
            EXPECT_NE(run.output.find("placed "), std::string::npos) << run.output;
        // The score the game saved at its last frame is the one on the disk.
        std::ifstream scoreFile(dir.path() / "writable" / "score.txt");
        std::string score;
        EXPECT_TRUE(std::getline(scoreFile, score)) << "no frame ran: " << run.output;
        std::ifstream saved(dir.path() / "writable" / "UserDefault.json", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("\"score\":{\"string\":\"" + score + "\"}"), std::string::npos)
            << "score " << score << " not in: " << text;
        for (const char* complaint : {"not created again during exit", "AddressSanitizer", "LeakSanitizer",
                                      "runtime error", "script error", "ran on after os.exit", "closer failed"})
            EXPECT_EQ(run.output.find(complaint), std::string::npos) << complaint << " in " << run.output;
    }

    /// Runs the game headless for at most `frames` frames; the script's way out may end it before.
    ProgramRun runHeadless(const char* way, int frames)
    {
        writeGame(way);
        return test::runProgram(host({"--headless", "--frames", std::to_string(frames)}), dir.path(),
                                gameEnvironment());
    }

    test::TempDir dir{"mica-exit-matrix"};
    test::SilentServer silent;
    fs::path resources;
};

// "nodes": every node kind the scripts can create, in the scene, off it and in a panel taken off.
const char* const kWorks[] = {"audio", "video", "websocket", "xhr", "update", "scheduler", "nodes"};

std::string workName(const testing::TestParamInfo<const char*>& info) { return info.param; }

using ExitWhenTheFramesRunOut = ExitMatrixTest;
TEST_P(ExitWhenTheFramesRunOut, ExitsCleanly) { expectCleanExit(runHeadless("frames", 8), 0); }
INSTANTIATE_TEST_SUITE_P(Work, ExitWhenTheFramesRunOut, testing::ValuesIn(kWorks), workName);

using ExitWhenTheScriptEndsTheDirector = ExitMatrixTest;
TEST_P(ExitWhenTheScriptEndsTheDirector, ExitsCleanly) { expectCleanExit(runHeadless("end", 1000), 0); }
INSTANTIATE_TEST_SUITE_P(Work, ExitWhenTheScriptEndsTheDirector, testing::ValuesIn(kWorks), workName);

// os.exit(7): the code is the process's, and the script does not run on past the call.
using ExitThroughOsExit = ExitMatrixTest;
TEST_P(ExitThroughOsExit, ExitsCleanlyWithTheScriptsCode) { expectCleanExit(runHeadless("osexit", 1000), 7); }
INSTANTIATE_TEST_SUITE_P(Work, ExitThroughOsExit, testing::ValuesIn(kWorks), workName);

// SIGTERM or SIGINT (every other work) once the work is under way: 128 + the signal's number.
using ExitOnASignal = ExitMatrixTest;
TEST_P(ExitOnASignal, ExitsCleanlyWithTheSignalsCode)
{
    writeGame("signal");
    const std::string work = GetParam();
    const int signal = work == "audio" || work == "websocket" || work == "update" ? SIGTERM : SIGINT;
    {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        const test::StartedProgram game =
            test::startProgram(host({"--headless", "--frames", "1000000"}), dir.path(), gameEnvironment());
        ASSERT_GT(game.pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + kReadyPatience;
        while (test::programOutput(game).find("READY") == std::string::npos && !test::programEnded(game) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(game.pid, signal);
        expectCleanExit(test::finishProgram(game), 128 + signal);
    }
}
INSTANTIATE_TEST_SUITE_P(Work, ExitOnASignal, testing::ValuesIn(kWorks), workName);

// The window's close button under a virtual X server: the desktop's close request reaches the
// host's own window, as it would from a window manager.
using ExitWhenTheWindowCloses = ExitMatrixTest;
TEST_P(ExitWhenTheWindowCloses, ExitsCleanly)
{
    const std::string xvfbRun = findOnPath("xvfb-run");
    if (xvfbRun.empty())
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb): the window is not tried";
    writeGame("window");
    const std::string output = (dir.path() / "output.txt").string();
    std::vector<std::string> args{xvfbRun, "-a", "-s", "-screen 0 640x480x24", "/bin/sh", "-c",
                                  "closer=$1; output=$2; shift 2; \"$@\" & game=$!; "
                                  "\"$closer\" \"$output\" READY '" + std::string(kWindowTitle) +
                                      "' || echo 'window closer failed'; wait $game",
                                  "sh", MICA_WINDOW_CLOSER_PATH, output};
    for (const auto& a : host({"--window", "--frames", "0"}))
        args.push_back(a);
    const std::string noBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir.path() / "no-session-bus").string();
    const ProgramRun run = test::runProgram(args, dir.path(), gameEnvironment({noBus}));
    if (run.output.find("xvfb-run: error") != std::string::npos)
        GTEST_SKIP() << "xvfb-run could not start an X server: " << run.output;
    ASSERT_EQ(run.output.find("headless"), std::string::npos) << "no window opened: " << run.output;
    expectCleanExit(run, 0);
    EXPECT_NE(run.output.find("frames until the window was closed"), std::string::npos) << run.output;
}
INSTANTIATE_TEST_SUITE_P(Work, ExitWhenTheWindowCloses, testing::ValuesIn(kWorks), workName);

} // namespace
} // namespace mica
