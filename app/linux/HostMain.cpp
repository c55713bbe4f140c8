#include "linux/HostMain.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "core/frame/ProcessExit.h"
#include "linux/AppController.h"
#include "linux/HostOptions.h"
#include "linux/HostStatistics.h"
#include "platform/linux/MallocTuning.h"

namespace mica {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitScriptErrors = 3;

/// SIGINT and SIGTERM end the game like any other way out: the handler only asks, and the frame
/// loop hears it between refreshes. The exit code is the shell's, 128 + the signal's number. A
/// second one of the same kind ends the process at once, should the game not end.
volatile std::sig_atomic_t g_endSignal = 0;

void onEndSignal(int signal)
{
    if (g_endSignal == 0)
        g_endSignal = signal;
    requestExit(128 + signal);
}

void installEndSignals()
{
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A write to a pipe or socket whose reader is gone (a script's io.popen of a command that
    // ended, a peer that hung up) answers an error instead of ending the game.
    signal(SIGPIPE, SIG_IGN);
}

/// The process's code: os.exit's, or the signal's, as C's exit would give it (its low 8 bits, so
/// -1 is 255); but a success the script asks for does not hide a failure of the host.
int finalExitCode(int hostResult)
{
    if (!isExitRequested())
        return hostResult;
    const int requested = requestedExitCode() & 0xFF;
    return requested == 0 && hostResult != 0 ? hostResult : requested;
}

/// Every thread the host or its libraries started should have ended with the game: one still running
/// races the process's end (and the leak checker's tracer in sanitised builds).
void reportThreadsLeft(const char* program)
{
    std::error_code error;
    int threads = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error))
        ++threads;
    if (!error && threads > 1)
        std::fprintf(stderr, "%s: %d threads still running at exit\n", program, threads - 1);
}

/// What ended a window run, for its last line.
std::string windowEnd(const AppController& controller)
{
    const int frames = controller.frameCount();
    if (frames > 0 && controller.getPresentedFrames() >= frames && !isExitRequested() && g_endSignal == 0)
        return "the last of --frames " + std::to_string(frames);
    if (g_endSignal != 0)
        return g_endSignal == SIGINT ? "SIGINT" : "SIGTERM";
    if (isExitRequested())
        return "the game called os.exit(" + std::to_string(requestedExitCode()) + ")";
    if (controller.wasWindowClosed())
        return "the window was closed";
    return "the game ended its Director";
}

} // namespace

int runHost(const char* program, int argc, char** argv)
{
    // Before the first large allocation: the heap thresholds apply to what comes after.
    MallocTuning::fromSettings().apply();
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool statistics = takeStatisticsOption(args);
    HostOptions options;
    std::string error;
    if (!HostOptions::parse(args, options, error)) {
        std::fprintf(stderr, "%s: %s\n%s\n", program, error.c_str(), HostOptions::usage(program).c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::printf("%s\n\n%s", HostOptions::usage(program).c_str(), HostOptions::helpText());
        return 0;
    }
    if (!options.createWritableFolder(error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return kExitUsage;
    }
    installEndSignals();
    AppController controller(options);
    // An error that escapes the scripts' protection cannot go back to the loop: it ends the game here.
    setOrderedShutdown([&controller] { controller.endGame(); });
    int result = kExitFailed;
    const bool launched = controller.didFinishLaunching();
    // An entry script that ends the game (os.exit) did not fail to start it: the loop stops at
    // once and only a capture misses the frames.
    if (launched || isExitRequested()) {
        result = controller.runLoop();
        if (statistics && launched)
            printRunStatistics(program);
        // Every window run ends with the line of how it ended, a run of --frames N too.
        if (controller.hasWindow()) {
            std::printf("%s: %d frames until %s\n", program, controller.getPresentedFrames(),
                        windowEnd(controller).c_str());
        } else if (controller.frameCount() == 0) {
            std::fprintf(stderr, "%s: --frames 0 runs until the window is closed; without a window no frame ran\n",
                         program);
            result = kExitFailed;
        }
        // A game that never ran a scene presents black frames and would otherwise end in silence.
        if (launched && !isExitRequested() && !controller.hasRunAScene())
            std::fprintf(stderr, "%s: no scene was ever run (main.lua never called runWithScene)\n", program);
        if (controller.isCaptureWritten())
            std::printf("%s: last frame written to %s\n", program, options.capturePath.c_str());
    }
    // Every way out of the game ends here, before main returns: no engine object is left for the
    // static destructors.
    controller.endGame();
    // Headless runs are how games are tested: an error the game ran on past still fails the run,
    // one its exit handlers met during the end included.
    const int scriptErrors = controller.getScriptErrorCount();
    if ((launched || isExitRequested()) && !controller.hasWindow() && scriptErrors > 0) {
        std::fprintf(stderr, "%s: %d script error%s during the run (logged above)\n", program, scriptErrors,
                     scriptErrors == 1 ? "" : "s");
        if (result == 0)
            result = kExitScriptErrors;
    }
    setOrderedShutdown(nullptr);
    controller.endDisplay();
    reportThreadsLeft(program);
    return finalExitCode(result);
}

} // namespace mica
