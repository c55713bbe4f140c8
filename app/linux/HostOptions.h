#pragma once

#include <string>
#include <vector>

namespace mica {

/**
 * @brief The Linux host's command-line options:
 *   --resources DIR   resource root (default: the folder beside the executable); must exist
 *   --writable DIR    writable folder (default: under the user's data directory)
 *   --headless        render off-screen (the default)
 *   --window          show the frames in a window when a display is present
 *   --frames N        stop after N frames (default 60 headless; 0 runs until the window closes,
 *                     and is refused headless)
 *   --capture PATH    write the last presented frame to PATH as PNG
 *   --scene NAME      start with the game's scene of that name (the entry script's START_SCENE)
 *   --stats           print the frames' averages at the end (taken out before parsing)
 * Both folders are made absolute against the working folder.
 */
struct HostOptions {
    std::string resourceRoot;
    std::string writableFolder;
    bool window{false};
    int frames{-1};
    std::string capturePath;
    std::string scene;
    bool help{false};

    /// Parses the arguments after the program name; false with a message in error when they are
    /// not valid, the resource folder does not exist or a headless run asks for 0 frames. Frames
    /// left at -1 take the mode's default.
    static bool parse(const std::vector<std::string>& args, HostOptions& options, std::string& error);
    /// Creates the writable folder when one was given and is missing (each new level private to
    /// the user); false with a message in error when it cannot be made or is not a folder.
    bool createWritableFolder(std::string& error) const;
    /// The usage line, under the program's own name.
    static std::string usage(const char* program);
    /// Every option with its meaning, for --help.
    static const char* helpText();
    int frameCount() const { return frames >= 0 ? frames : (window ? 0 : 60); }
};

} // namespace mica
