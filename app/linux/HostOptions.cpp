/*
 * Turns the host's command line into a HostOptions value and makes the folder the game writes to.
 * Parsing fills the fields, makes the folders absolute and only then checks the combination, so
 * the checks see settled values whatever the order of the arguments. Making the folder is a
 * separate, later call, so a help run or a refused command line leaves no folder behind. Both
 * report failure as false with a message for the host to print.
 */
#include "linux/HostOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace mica {

std::string HostOptions::usage(const char* program)
{
    return std::string("usage: ") + program
           + " [--resources DIR] [--writable DIR] [--headless | --window] [--frames N] [--capture PATH]"
             " [--scene NAME] [--stats]";
}

// The text is a string literal, so the pointer stays valid for the whole run and the caller frees
// nothing.
const char* HostOptions::helpText()
{
    return "Runs the game: one frame per display refresh, headless unless a window is asked for.\n"
           "\n"
           "  --resources DIR  the folder of the game's resources (default: \"Resources\" beside the\n"
           "                   program); it must exist\n"
           "  --writable DIR   the folder for saved games, settings and downloads (default: the game's\n"
           "                   own, \"mica/NAME\" in the user's data folder, NAME from config.json or\n"
           "                   the resources folder); created when missing, an error when that fails\n"
           "  --headless       render off-screen, without a window (the default); each frame is\n"
           "                   1/60 s of game time, however long it takes to draw\n"
           "  --window         show the frames in a window when a display is present\n"
           "  --frames N       stop after N presented frames (default: 60 headless; with a window 0,\n"
           "                   which runs until the window is closed; headless, 0 is an error)\n"
           "  --capture PATH   write the last presented frame to PATH as a PNG image\n"
           "  --scene NAME     start with the game's scene of that name instead of its first one (the\n"
           "                   entry script reads it as the global START_SCENE; the demo's names are\n"
           "                   in its README)\n"
           "  --stats          at the end of the run, print the frames' average time, draw calls,\n"
           "                   vertices and heap allocations\n"
           "  --help, -h       show this help\n"
           "\n"
           "A script error does not stop the game: it is logged and the game runs on, in a window and\n"
           "headless alike. A headless run that met one exits with 3 at its end, so that a test of the\n"
           "game fails.\n"
           "\n"
           "Exit codes: 0 the run went through; 1 the game could not start or the run failed (no\n"
           "OpenGL ES, entry script missing or failing, view size refused, frame not written, no\n"
           "frames drawn); 2 wrong options (unknown option or value, missing --resources folder,\n"
           "--writable folder that cannot be created, --frames 0 without --window); 3 a headless run\n"
           "went through but a script raised an error during it; n a script's os.exit(n) (its low 8\n"
           "bits, 0 without an n); 128 + the signal's number after SIGINT or SIGTERM (130, 143).\n";
}

// The first bad argument ends the parse, with options filled only up to that point; error is
// written only on failure. The caller takes "--stats" out beforehand, since here it would count as
// unknown.
bool HostOptions::parse(const std::vector<std::string>& args, HostOptions& options, std::string& error)
{
    // Starts from the defaults, so nothing an earlier parse left in options survives.
    options = HostOptions{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the option's value and moves i onto it, so the loop's own ++i
        // steps past both: for "--frames 10" at index 0, i becomes 1 here and the loop goes on at
        // 2. An empty value is refused because an empty string in these fields means the option
        // was not given.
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
        } else if (arg == "--scene") {
            if (!value(options.scene))
                return false;
        } else if (arg == "--headless") {
            // This and "--window" set the same flag, so the later one on the command line wins.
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
            // A character left at end catches "12x" and text without digits, errno catches what
            // overflows a long, and the INT_MAX test keeps the cast below exact. Refusing
            // negatives keeps -1 free to mean "not given", which frameCount turns into 60 or 0.
            if (*end != '\0' || errno != 0 || n < 0 || n > INT_MAX) {
                error = "--frames needs a whole number of frames, not '" + text + "'";
                return false;
            }
            options.frames = static_cast<int>(n);
        } else if (arg == "--help" || arg == "-h") {
            // Parsing goes on after this, so a wrong option still fails the command line; only the
            // folder and frame checks below are skipped.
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
        // An empty folder stays empty and keeps its default; made absolute, it would name the
        // working folder. Started in /home/u/game, "../saves" becomes /home/u/saves. The ".." is
        // resolved by text alone, without following symbolic links.
        if (!folder->empty())
            if (auto absolute = std::filesystem::absolute(*folder, failed); !failed)
                *folder = absolute.lexically_normal().string();
    }
    // With an error code, is_directory answers false for a folder it cannot examine instead of
    // throwing.
    std::error_code failed;
    if (!options.help && !options.resourceRoot.empty()
        && !std::filesystem::is_directory(options.resourceRoot, failed)) {
        error = "--resources: there is no folder '" + options.resourceRoot + "'";
        return false;
    }
    // Nothing would ever end such a run, and nothing would be drawn.
    if (!options.help && !options.window && options.frames == 0) {
        error = "--frames 0 runs until the window is closed: a headless run needs 1 or more frames";
        return false;
    }
    return true;
}

// Without the option there is nothing to make, and that counts as success.
bool HostOptions::createWritableFolder(std::string& error) const
{
    if (writableFolder.empty())
        return true;
    // Made the way the file utilities make it on demand: each missing level private to the user.
    std::string path;
    std::size_t at = 0;
    // Each turn makes one more level, parents first, since mkdir makes only the last part of a
    // path. The search starts at at + 1 to step over the leading slash: "/a/b" gives "/a", then,
    // with no slash left, the whole "/a/b", which ends the loop.
    while (at != std::string::npos) {
        at = writableFolder.find('/', at + 1);
        path = writableFolder.substr(0, at);
        if (path.empty() || ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
            continue;
        error = "--writable: cannot create the folder '" + path + "': " + std::strerror(errno);
        return false;
    }
    // EEXIST is also what mkdir answers when a plain file has the name, so the loop alone does not
    // prove that the result is a folder.
    std::error_code failed;
    if (!std::filesystem::is_directory(writableFolder, failed)) {
        error = "--writable: '" + writableFolder + "' is not a folder";
        return false;
    }
    return true;
}

} // namespace mica
