#include "linux/HostOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace mica {

const char* HostOptions::usage()
{
    return "usage: mica-game [--resources DIR] [--writable DIR] [--headless | --window] [--frames N]"
           " [--capture PATH]";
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
    return true;
}

} // namespace mica
