#pragma once

#include <string>

#include "core/files/FileUtils.h"

namespace mica {

/**
 * @brief FileUtils on Linux: resources live under a resource root folder and files are written
 * under a writable folder.
 *
 * Both folders are host settings, process-wide, so they survive the singleton's destruction:
 * - the resource root defaults to the "Resources" folder beside the executable;
 * - the writable path defaults to "mica/<game>/" under the user's data directory ($XDG_DATA_HOME,
 *   else ~/.local/share), "mica/" when no game name was set, and is created when first asked for
 *   (again when it was deleted meanwhile).
 * Relative search paths are looked up under the resource root.
 */
class FileUtilsLinux : public FileUtils {
public:
    static void setResourceRoot(const std::string& root);
    static std::string getResourceRoot();
    static void setWritableFolder(const std::string& folder);
    /// Names the game whose folder the default writable path is (see gameFolderName).
    static void setGameName(const std::string& name);
    /// The plain folder name for a game's name (the one earlier builds used): at most 128 bytes;
    /// letters, digits, UTF-8, blanks, "-", "_" and "." kept, any other character "_"; no leading
    /// or trailing dots or blanks. Empty when nothing is left.
    static std::string plainFolderName(const std::string& name);
    /// The folder name for a game's name: the plain name when it is the name itself, else the
    /// plain name followed by "-" and eight hex digits of the whole name's hash, so two names
    /// never share a folder. Empty when the plain name is.
    static std::string gameFolderName(const std::string& name);
    /// The folder that holds every game's default writable folder: "mica/" in the user's data
    /// directory.
    static std::string getSavesRoot();
    /// The writable folder, without making it.
    static std::string getWritableFolder();

    std::string getWritablePath() const override;

    ValueMap getValueMapFromFile(const std::string& filename) override;
    ValueMap getValueMapFromData(const char* filedata, int filesize) override;
    bool writeToFile(ValueMap& dict, const std::string& fullPath) override;
    ValueVector getValueVectorFromFile(const std::string& filename) override;

protected:
    friend class FileUtils;
    FileUtilsLinux() = default;

    bool isFileExistInternal(const std::string& filename) const override;
    bool isDirectoryExistInternal(const std::string& dirPath) const override;
    std::string getFullPathForDirectoryAndFilename(const std::string& directory, const std::string& filename) override;
};

} // namespace mica
