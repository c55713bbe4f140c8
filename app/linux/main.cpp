// The Linux host of the game: builds the view and runs the application, headless by default.
#include <cstdio>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "linux/AppController.h"
#include "linux/HostOptions.h"

namespace {

// The one application object, made before main runs, as the platform expects.
AppDelegate s_sharedApplication;

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    mica::HostOptions options;
    std::string error;
    if (!mica::HostOptions::parse(args, options, error)) {
        std::fprintf(stderr, "mica-game: %s\n%s\n", error.c_str(), mica::HostOptions::usage());
        return 2;
    }
    if (options.help) {
        std::printf("%s\n\n%s", mica::HostOptions::usage(), mica::HostOptions::helpText());
        return 0;
    }
    mica::AppController controller(options);
    if (!controller.didFinishLaunching())
        return 1;
    const int result = controller.runLoop();
    if (options.frameCount() == 0) {
        if (controller.hasWindow())
            std::printf("mica-game: %d frames until the window was closed\n", controller.getPresentedFrames());
        else
            std::printf("mica-game: --frames 0 runs until the window is closed; without a window no frame ran\n");
    }
    if (controller.isCaptureWritten())
        std::printf("mica-game: last frame written to %s\n", options.capturePath.c_str());
    return result;
}
