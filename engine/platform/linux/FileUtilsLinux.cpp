/*
 * Finds files for the engine on Linux by turning relative names into absolute ones under a
 * resource root, and works out where saves go. Three process-wide strings hold the resource root,
 * an explicit writable folder and the game's folder name; the static setters fill them and lookups
 * read them at call time, so a change takes effect without a new instance. Existence checks end in
 * stat, and relative names are first refused if they climb out of the root. Property lists are
 * read through PropertyList, and a root of the wrong type gives an empty container.
 */
#include "platform/linux/FileUtilsLinux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "core/base/Log.h"
#include "core/frame/ProcessExit.h"
#include "core/files/PropertyList.h"

namespace mica {
namespace {

std::string s_resourceRoot;
std::string s_writableFolder;
std::string s_gameFolder;

std::string executableFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    // readlink adds no terminating zero, hence the byte held back above and the write below. For
    // "/opt/game/run" the result is "/opt/game/", slash kept so names can be appended directly.
    if (n <= 0)
        return "./";
    path[n] = 0;
    std::string exe(path);
    return exe.substr(0, exe.rfind('/') + 1);
}

std::string defaultWritableFolder()
{
    // Each game its own folder: games never read or overwrite each other's saves.
    return FileUtilsLinux::getSavesRoot() + (s_gameFolder.empty() ? "" : s_gameFolder + "/");
}

bool exists(const std::string& path)
{
    // True for directories as well as files; symbolic links are followed, so a dangling one counts
    // as absent.
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

FileUtils* FileUtils::getInstance()
{
    // Only creation is refused during exit: an instance that still exists is returned below.
    if (!s_sharedFileUtils && isProcessExiting()) {
        // The resource root and the writable folder may already be destroyed statics.
        log("FileUtils: not created again during exit");
        return nullptr;
    }
    if (!s_sharedFileUtils) {
        s_sharedFileUtils = new (std::nothrow) FileUtilsLinux();
        // A failed init leaves the pointer null, so the next call tries again.
        if (s_sharedFileUtils && !s_sharedFileUtils->init()) {
            delete s_sharedFileUtils;
            s_sharedFileUtils = nullptr;
        }
    }
    return s_sharedFileUtils;
}

void FileUtilsLinux::setResourceRoot(const std::string& root)
{
    s_resourceRoot = withTrailingSlash(root);
    // Paths resolved under the old root are stale.
    if (s_sharedFileUtils)
        s_sharedFileUtils->purgeCachedEntries();
}

std::string FileUtilsLinux::getResourceRoot()
{
    // The default is worked out on first need and then stored, so later calls skip the link
    // lookup.
    if (s_resourceRoot.empty())
        s_resourceRoot = executableFolder() + "Resources/";
    return s_resourceRoot;
}

void FileUtilsLinux::setWritableFolder(const std::string& folder)
{
    s_writableFolder = withTrailingSlash(folder);
}

std::string FileUtilsLinux::getSavesRoot()
{
    // A relative or empty XDG_DATA_HOME is passed over in favour of HOME, as the saves root must
    // not depend on the current directory.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return std::string(data) + "/mica/";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/mica/";
    return "/tmp/mica/";
}

std::string FileUtilsLinux::plainFolderName(const std::string& name)
{
    // The name comes from the game's files: it names one folder, never a path or a hidden file.
    constexpr std::size_t kMaxLength = 128;
    // Cut between characters: a UTF-8 sequence is kept whole or left out.
    std::size_t length = std::min(name.size(), kMaxLength);
    // With a two-byte character at bytes 127 and 128, the cut at 128 lands on its second byte, so
    // length drops to 127 and the whole character goes.
    while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
        --length;
    std::string folder;
    for (const char c : name.substr(0, length)) {
        // isalnum is undefined for negative values, which a plain char gives for UTF-8 bytes where
        // char is signed.
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = std::isalnum(byte) || byte >= 0x80 || c == ' ' || c == '-' || c == '_' || c == '.';
        folder += kept ? c : '_';
    }
    // Trimming turns "..Save. " into "Save" and ".." into nothing, so the result can't name the
    // current or parent folder.
    const std::size_t first = folder.find_first_not_of(". ");
    const std::size_t last = folder.find_last_not_of(". ");
    return first == std::string::npos ? std::string() : folder.substr(first, last - first + 1);
}

std::string FileUtilsLinux::gameFolderName(const std::string& name)
{
    const std::string plain = plainFolderName(name);
    // An empty result gets no hash, and the default writable folder is then the saves root itself.
    if (plain.empty() || plain == name)
        return plain;
    // Names the plain form folds together ("Puzzle: Red", "Puzzle? Red") keep folders apart: the
    // whole name's FNV-1a hash follows, the same on every machine and in every build.
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
        // Going through unsigned char keeps bytes from 0x80 up from being sign-extended into the
        // hash; the multiplication wraps modulo 2^32.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    char suffix[16];
    // Zero padding fixes the suffix at nine characters, so a folder name has at most 128 + 9 = 137
    // bytes, within the usual 255-byte limit.
    std::snprintf(suffix, sizeof(suffix), "-%08x", static_cast<unsigned>(hash));
    return plain + suffix;
}

void FileUtilsLinux::setGameName(const std::string& name) { s_gameFolder = gameFolderName(name); }

std::string FileUtilsLinux::getWritableFolder()
{
    // The default is rebuilt on each call, so a game name set later still counts until an explicit
    // folder is set.
    return s_writableFolder.empty() ? defaultWritableFolder() : s_writableFolder;
}

std::string FileUtilsLinux::getWritablePath() const
{
    const std::string folder = getWritableFolder();
    if (!isDirectoryExistInternal(folder)) {
        // Created on demand, private to the user: saved games and downloads live here.
        std::string prefix;
        // The search starts past the leading slash and makes each parent in turn: "/a/b/" gives
        // "/a", then "/a/b". The trailing slash is what gets the last folder made. mkdir results
        // are ignored because existing parents fail too; the check afterwards decides.
        for (size_t at = 0; (at = folder.find('/', at + 1)) != std::string::npos;) {
            prefix = folder.substr(0, at);
            mkdir(prefix.c_str(), 0700);
        }
        if (!isDirectoryExistInternal(folder))
            log("FileUtils: cannot create the writable folder '%s'", folder.c_str());
    }
    return folder;
}

bool FileUtilsLinux::isFileExistInternal(const std::string& filename) const
{
    if (filename.empty())
        return false;
    if (filename[0] == '/')
        return exists(filename);
    return !climbsOutOfRoot(filename) && exists(getResourceRoot() + filename);
}

bool FileUtilsLinux::isDirectoryExistInternal(const std::string& dirPath) const
{
    if (!dirPath.empty() && dirPath[0] != '/')
        return !climbsOutOfRoot(dirPath) && FileUtils::isDirectoryExistInternal(getResourceRoot() + dirPath);
    return FileUtils::isDirectoryExistInternal(dirPath);
}

std::string FileUtilsLinux::getFullPathForDirectoryAndFilename(const std::string& directory,
                                                               const std::string& filename)
{
    // Joined without a separator, so the directory must bring its own slash. An empty result means
    // not found.
    std::string path = directory + filename;
    if (path.empty() || path[0] != '/') {
        // A relative search path stays under the resource root.
        if (climbsOutOfRoot(path))
            return "";
        path = getResourceRoot() + path;
    }
    return exists(path) ? path : "";
}

ValueMap FileUtilsLinux::getValueMapFromFile(const std::string& filename)
{
    // Bytes, not text: a binary property list holds zero bytes.
    const Data data = getInstance()->getDataFromFile(filename);
    // The parser below takes an int size, so larger data is refused before the cast could change
    // its value.
    if (data.isNull() || data.getSize() > INT_MAX)
        return ValueMap();
    return getValueMapFromData(reinterpret_cast<const char*>(data.getBytes()), static_cast<int>(data.getSize()));
}

ValueMap FileUtilsLinux::getValueMapFromData(const char* filedata, int filesize)
{
    if (!filedata || filesize <= 0)
        return ValueMap();
    Value root = PropertyList::read(filedata, static_cast<size_t>(filesize));
    // Callers can't tell a parse that gave no map from an empty dictionary: both come back empty.
    if (root.getType() != Value::Type::MAP)
        return ValueMap();
    return std::move(root.asValueMap());
}

bool FileUtilsLinux::writeToFile(ValueMap& dict, const std::string& fullPath)
{
    return PropertyList::writeXmlFile(dict, fullPath);
}

ValueVector FileUtilsLinux::getValueVectorFromFile(const std::string& filename)
{
    // The name goes through the search paths first, as PropertyList opens the path it is given.
    const std::string fullPath = fullPathForFilename(filename);
    Value root = PropertyList::readFile(fullPath);
    if (root.getType() != Value::Type::VECTOR)
        return ValueVector();
    return std::move(root.asValueVector());
}

} // namespace mica
