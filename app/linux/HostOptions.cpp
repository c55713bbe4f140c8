#include "linux/HostOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace mica {

const char* HostOptions::usage()
{
    return "usage: mica-game [--resources DIR] [--writable DIR] [--headless | --window] [--frames N]"
           " [--capture PATH]";
}

const char* HostOptions::helpText()
{
    return "Runs the game: one frame per display refresh, headless unless a window is asked for.\n"
           "\n"
           "  --resources DIR  the folder of the game's resources (default: \"Resources\" beside the\n"
           "                   program); it must exist\n"
           "  --writable DIR   the folder for saved games, settings and downloads (default: \"mica\" in\n"
           "                   the user's data folder); created when missing\n"
           "  --headless       render off-screen, without a window (the default); each frame is\n"
           "                   1/60 s of game time, however long it takes to draw\n"
           "  --window         show the frames in a window when a display is present\n"
           "  --frames N       stop after N presented frames (default: 60 headless; with a window 0,\n"
           "                   which runs until the window is closed)\n"
           "  --capture PATH   write the last presented frame to PATH as a PNG image\n"
           "  --help, -h       show this help\n";
}

bool HostOptions::parse(const std::vector<std::string>& args, HostOptions& options, std::string& error)
{
    options = HostOptions{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        if (arg == "--resources") {
            if (!value(options.resourceRoot))
                return false;
        } else if (arg == "--writable") {
            if (!value(options.writableFolder))
                return false;
        } else if (arg == "--capture") {
            if (!value(options.capturePath))
                return false;
        } else if (arg == "--headless") {
            options.window = false;
        } else if (arg == "--window") {
            options.window = true;
        } else if (arg == "--frames") {
            std::string text;
            if (!value(text))
                return false;
            errno = 0;
            char* end = nullptr;
            const long n = std::strtol(text.c_str(), &end, 10);
            if (*end != '\0' || errno != 0 || n < 0 || n > INT_MAX) {
                error = "--frames needs a whole number of frames, not '" + text + "'";
                return false;
            }
            options.frames = static_cast<int>(n);
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }
    // Relative folders are taken from where the game was started, once: the file utilities would
    // otherwise read them under the resource root and write them under the working folder.
    for (std::string* folder : {&options.resourceRoot, &options.writableFolder}) {
        std::error_code failed;
        if (!folder->empty())
            if (auto absolute = std::filesystem::absolute(*folder, failed); !failed)
                *folder = absolute.lexically_normal().string();
    }
    std::error_code failed;
    if (!options.help && !options.resourceRoot.empty()
        && !std::filesystem::is_directory(options.resourceRoot, failed)) {
        error = "--resources: there is no folder '" + options.resourceRoot + "'";
        return false;
    }
    return true;
}

} // namespace mica
