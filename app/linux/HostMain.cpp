#include "linux/HostMain.h"

#include <cstdio>
#include <string>
#include <vector>

#include "linux/AppController.h"
#include "linux/HostOptions.h"
#include "linux/HostStatistics.h"
#include "platform/linux/MallocTuning.h"

namespace mica {

int runHost(const char* program, int argc, char** argv)
{
    // Before the first large allocation: the heap thresholds apply to what comes after.
    MallocTuning::fromSettings().apply();
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool statistics = takeStatisticsOption(args);
    HostOptions options;
    std::string error;
    if (!HostOptions::parse(args, options, error)) {
        std::fprintf(stderr, "%s: %s\n%s\n", program, error.c_str(), HostOptions::usage());
        return 2;
    }
    if (options.help) {
        std::printf("%s\n\n%s%s", HostOptions::usage(), HostOptions::helpText(), statisticsHelpText());
        return 0;
    }
    AppController controller(options);
    if (!controller.didFinishLaunching())
        return 1;
    const int result = controller.runLoop();
    if (statistics)
        printRunStatistics(program);
    if (options.frameCount() == 0) {
        if (controller.hasWindow())
            std::printf("%s: %d frames until the window was closed\n", program, controller.getPresentedFrames());
        else
            std::printf("%s: --frames 0 runs until the window is closed; without a window no frame ran\n", program);
    }
    if (controller.isCaptureWritten())
        std::printf("%s: last frame written to %s\n", program, options.capturePath.c_str());
    return result;
}

} // namespace mica
