/*
 * Finds resource files by name and reads them whole into memory from the packed bundle, the disk
 * or a zip archive. A lookup maps the name through an optional dictionary, tries it under each
 * search path and resolution folder, and caches what it finds. Plain reads ask the packed table
 * first, then resolve a path, read it and pass the bytes to tryDecrypt. Raw buffers come from
 * malloc, so whoever receives one must release it with free. Names that climb above their root
 * with ".." are refused.
 */
#include "core/files/FileUtils.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/base/Log.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/Settings.h"
#include "core/files/ResourceContainer.h"
#include "core/support/ZipUtils.h"

namespace mica {

FileUtils* FileUtils::s_sharedFileUtils = nullptr;

namespace {

bool s_popupNotify = true;

// Lets the early returns of readWholeFile close the file by themselves. unique_ptr skips the
// deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Reads a whole regular file into a malloc buffer one byte longer than the file, zeroed at the
// end. Directories and other special files count as unreadable: their reported length is bogus.
unsigned char* readWholeFile(const std::string& path, bool forString, ssize_t* readCount)
{
    *readCount = 0;
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return nullptr;
    struct stat info;
    if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return nullptr;
    const long length = std::ftell(file.get());
    if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return nullptr;
    // The extra byte holds the terminator and also makes an empty file a non-null buffer, which
    // sets it apart from a failed read.
    auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (!buffer)
        return nullptr;
    buffer[length] = 0;
    const size_t count = std::fread(buffer, 1, static_cast<size_t>(length), file.get());
    // The file may have shrunk since it was measured. If 100 bytes were expected and 60 arrived,
    // the zero at index 100 is too far away, so text gets another at index 60.
    if (count < static_cast<size_t>(length) && forString)
        buffer[count] = 0;
    *readCount = static_cast<ssize_t>(count);
    return buffer;
}

constexpr const char* kZipEntryMaxLengthSetting = "zip.entry_max_length";
// 256 MiB, or 268,435,456 bytes, used when the setting is absent.
constexpr int kDefaultZipEntryMaxLength = 256 * 1024 * 1024;
// Deflate never expands more than about 1032:1; an entry claiming more cannot be honest.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
// unzReadCurrentFile takes an unsigned length but returns an int, so bounded chunks keep the
// returned count well within range for large entries.
constexpr unsigned kZipReadChunk = 1u << 20;

// Reads the open entry into a malloc buffer one byte longer than the entry, zeroed at the end.
// The declared size is checked against the limit and against what the compressed bytes can hold
// before anything is allocated, and the bytes delivered are counted against it while they stream,
// so a lying header can neither ask for a huge buffer nor overrun the one it got.
unsigned char* readZipEntry(unzFile zip, const unz_file_info64& info, const std::string& name,
                            const std::string& archive, std::uint64_t* count)
{
    *count = 0;
    const std::uint64_t declared = info.uncompressed_size;
    const int setting = Settings::getInstance()->getInt(kZipEntryMaxLengthSetting, kDefaultZipEntryMaxLength);
    // A zero or negative setting gives a limit of 0, so only empty entries pass. It does not
    // switch the limit off.
    const std::uint64_t limit = setting > 0 ? static_cast<std::uint64_t>(setting) : 0;
    if (declared > limit) {
        log("FileUtils: zip entry '%s' of '%s' declares %llu bytes, above the limit of %llu ('%s')", name.c_str(),
            archive.c_str(), static_cast<unsigned long long>(declared), static_cast<unsigned long long>(limit),
            kZipEntryMaxLengthSetting);
        return nullptr;
    }
    // Method 0 is stored data, which cannot be larger than its compressed size. For other methods,
    // 100 compressed bytes may declare up to 104,295 bytes; at 104,296 the quotient becomes 101
    // and the entry is refused. The test for more than 64 keeps the unsigned subtraction from
    // wrapping.
    const bool impossible = info.compression_method == 0
                                ? declared > info.compressed_size
                                : declared > 64 && (declared - 64) / kMaxDeflateRatio > info.compressed_size;
    if (impossible) {
        log("FileUtils: zip entry '%s' of '%s' declares %llu bytes, more than its %llu compressed bytes can hold",
            name.c_str(), archive.c_str(), static_cast<unsigned long long>(declared),
            static_cast<unsigned long long>(info.compressed_size));
        return nullptr;
    }
    auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(declared) + 1));
    if (!buffer) {
        log("FileUtils: no memory for the %llu bytes of zip entry '%s' of '%s'",
            static_cast<unsigned long long>(declared), name.c_str(), archive.c_str());
        return nullptr;
    }
    std::uint64_t total = 0;
    bool damaged = false;
    // A read may deliver less than was asked, so the loop runs on the running total. An entry of
    // 2,500,000 bytes asks for at most 1,048,576, 1,048,576 and then 402,848 bytes.
    while (total < declared) {
        const std::uint64_t left = declared - total;
        const unsigned chunk = left < kZipReadChunk ? static_cast<unsigned>(left) : kZipReadChunk;
        const int read = unzReadCurrentFile(zip, buffer + total, chunk);
        // Zero means the data ended before the declared size, and a negative value is a read
        // error. Both would otherwise keep the loop from finishing.
        if (read <= 0) {
            damaged = true;
            break;
        }
        total += static_cast<std::uint64_t>(read);
    }
    // More bytes than declared is as damaged as fewer.
    unsigned char extra = 0;
    // At the true end this read returns 0. An entry declared empty skips the loop above and is
    // still checked here.
    if (!damaged && unzReadCurrentFile(zip, &extra, 1) != 0)
        damaged = true;
    if (damaged) {
        log("FileUtils: zip entry '%s' of '%s' is damaged", name.c_str(), archive.c_str());
        std::free(buffer);
        return nullptr;
    }
    buffer[declared] = 0;
    *count = total;
    return buffer;
}

// Callback for the tree walk in removeDirectory. A nonzero return stops nftw, which hands the
// value back, so the first entry that cannot be removed ends the walk and makes the whole removal
// fail.
int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    if (std::remove(path) != 0) {
        log("Fail to remove: %s ", path);
        return -1;
    }
    return 0;
}

} // namespace

std::string FileUtils::withTrailingSlash(std::string path)
{
    // An empty string stays empty: turning it into "/" would make an empty folder name mean the
    // file system root.
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

// Walks the path segment by segment and counts how deep it stands below its root. The test comes
// at every step, not at the end: "a/../b" goes 1, 0, 1 and is accepted, while "../a" drops to -1
// at once and is refused although it would end at 0. An absolute path always counts as climbing
// out.
bool FileUtils::climbsOutOfRoot(const std::string& relative)
{
    if (!relative.empty() && relative[0] == '/')
        return true;
    int depth = 0;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const size_t length = end - start;
        if (length == 2 && relative.compare(start, 2, "..") == 0) {
            if (--depth < 0)
                return true;
        } else if (length > 0 && !(length == 1 && relative[start] == '.')) {
            // Empty and "." segments must not add depth, or "./../x" would count 1, 0, 1 and pass.
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

FileUtils::~FileUtils()
{
    ScriptEngineManager::removeScriptObjectByAddress(this);
    releasePackedBundle();
}

void FileUtils::destroyInstance()
{
    // The pointer is cleared afterwards because getData tests it to decide whose lookup to use.
    // Deleting null does nothing, so a repeated call is harmless.
    delete s_sharedFileUtils;
    s_sharedFileUtils = nullptr;
}

bool FileUtils::init()
{
    // One root and one empty resolution folder give the lookup loops a combination to try before
    // anything is configured.
    m_searchPathArray.push_back(m_defaultResRootPath);
    m_searchResolutionsOrderArray.push_back("");
    return true;
}

void FileUtils::purgeCachedEntries()
{
    // Cached paths are returned without looking at the disk again, so this is needed after files
    // were added, moved or deleted behind a name already looked up.
    m_fullPathCache.clear();
}

// ---- lookup ----------------------------------------------------------------------------------

std::string FileUtils::fullPathForFilename(const std::string& filename)
{
    // A packed name is returned as it stands, since it has no path on disk. This comes before
    // every other rule, so the bundle wins over a file of the same name.
    if (isPackedEntry(filename))
        return filename;
    if (filename.empty())
        return "";
    if (isAbsolutePath(filename))
        return filename;

    // Only successful lookups are stored, so a file that appears after a miss is still found by
    // the next call.
    auto cached = m_fullPathCache.find(filename);
    if (cached != m_fullPathCache.end())
        return cached->second;

    const std::string newFilename = getNewFilename(filename);
    // The check is made on the mapped name, because the dictionary can turn a harmless name into
    // one that climbs.
    if (climbsOutOfRoot(newFilename)) {
        log("FileUtils: '%s' leads out of the resource folders, refused", newFilename.c_str());
        return filename;
    }
    // Every resolution folder of one search path is tried before the next path. With paths A/ and
    // B/ and folders hd/ and "", the order is A/hd/, A/, B/hd/, B/, and the first existing file
    // wins.
    for (const auto& searchPath : m_searchPathArray) {
        for (const auto& resolution : m_searchResolutionsOrderArray) {
            std::string fullPath = getPathForFilename(newFilename, resolution, searchPath);
            if (!fullPath.empty()) {
                // Stored under the name as requested, not the mapped one, so that the lookup above
                // finds it and skips the dictionary too.
                m_fullPathCache.insert(std::make_pair(filename, fullPath));
                return fullPath;
            }
        }
    }
    // The unchanged name is the sign for "not found", which searchFullPathForFilename relies on.
    return filename;
}

std::string FileUtils::getNewFilename(const std::string& filename) const
{
    auto it = m_filenameLookupDict.find(filename);
    if (it == m_filenameLookupDict.end())
        return filename;
    return it->second.asString();
}

// Puts the resolution folder between the name's own folder and the file: "ui/button.png" with
// "hd/" under "/res/" becomes "/res/ui/hd/button.png". Returns an empty string when no such file
// exists.
std::string FileUtils::getPathForFilename(const std::string& filename, const std::string& resolutionDirectory,
                                          const std::string& searchPath)
{
    std::string file = filename;
    std::string filePath;
    const size_t slash = filename.find_last_of('/');
    if (slash != std::string::npos) {
        filePath = filename.substr(0, slash + 1);
        file = filename.substr(slash + 1);
    }
    // Checked again with the resolution folder in place, since that folder may itself contain ".."
    // segments.
    if (climbsOutOfRoot(filePath + resolutionDirectory + file))
        return "";
    return getFullPathForDirectoryAndFilename(searchPath + filePath + resolutionDirectory, file);
}

std::string FileUtils::getFullPathForDirectoryAndFilename(const std::string& directory, const std::string& filename)
{
    const std::string path = withTrailingSlash(directory) + filename;
    return isFileExistInternal(path) ? path : "";
}

std::string FileUtils::searchFullPathForFilename(const std::string& filename)
{
    if (isAbsolutePath(filename))
        return filename;
    std::string path = fullPathForFilename(filename);
    // An equal result means nothing was found, or that the name is a packed entry, which has no
    // path either. Both give an empty string.
    return path == filename ? "" : path;
}

std::string FileUtils::fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile)
{
    // Takes the folder of relativeFile up to its last slash: "menu.png" beside "ui/menu.plist"
    // gives "ui/menu.png". Without a slash, rfind gives npos, adding 1 wraps to 0 and the folder
    // is empty. Whether the result exists is not checked.
    return relativeFile.substr(0, relativeFile.rfind('/') + 1) + getNewFilename(filename);
}

void FileUtils::setFilenameLookupDictionary(const ValueMap& filenameLookupDict)
{
    // The cached paths were resolved through the old dictionary and would hide the new mappings.
    m_fullPathCache.clear();
    m_filenameLookupDict = filenameLookupDict;
}

void FileUtils::loadFilenameLookupDictionaryFromFile(const std::string& filename)
{
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty())
        return;
    ValueMap dict = getValueMapFromFile(fullPath);
    if (dict.empty())
        return;
    auto metadata = dict.find("metadata");
    auto filenames = dict.find("filenames");
    // The order matters: each iterator is compared with the end before it is dereferenced. A
    // rejected file leaves the current dictionary in place.
    if (metadata == dict.end() || metadata->second.getType() != Value::Type::MAP || filenames == dict.end() ||
        filenames->second.getType() != Value::Type::MAP) {
        log("FileUtils: lookup dictionary '%s' lacks metadata or filenames, ignored", filename.c_str());
        return;
    }
    const ValueMap& meta = metadata->second.asValueMap();
    auto version = meta.find("version");
    if (version == meta.end() || version->second.asInt() != 1) {
        log("FileUtils: lookup dictionary '%s' is not version 1, ignored", filename.c_str());
        return;
    }
    setFilenameLookupDictionary(filenames->second.asValueMap());
}

// ---- search configuration --------------------------------------------------------------------

void FileUtils::setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder)
{
    bool existDefault = false;
    m_fullPathCache.clear();
    m_searchResolutionsOrderArray.clear();
    for (const auto& order : searchResolutionsOrder) {
        if (order.empty())
            existDefault = true;
        m_searchResolutionsOrderArray.push_back(withTrailingSlash(order));
    }
    // The plain folder is the last resort unless the caller placed an empty entry elsewhere:
    // {"hd"} becomes {"hd/", ""}, while {"", "hd"} keeps the plain folder first.
    if (!existDefault)
        m_searchResolutionsOrderArray.push_back("");
}

void FileUtils::addSearchResolutionsOrder(const std::string& order, bool front)
{
    const std::string resOrder = withTrailingSlash(order);
    if (front)
        m_searchResolutionsOrderArray.insert(m_searchResolutionsOrderArray.begin(), resOrder);
    else
        m_searchResolutionsOrderArray.push_back(resOrder);
}

const std::vector<std::string>& FileUtils::getSearchResolutionsOrder() const
{
    return m_searchResolutionsOrderArray;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& searchPaths)
{
    bool existDefaultRootPath = false;
    m_fullPathCache.clear();
    m_searchPathArray.clear();
    for (const auto& path : searchPaths) {
        std::string prefix;
        // Relative entries are taken from the default root: with "/res/" as the root, "mods"
        // becomes "/res/mods/". The closing slash is required because getPathForFilename appends
        // names directly.
        if (!isAbsolutePath(path))
            prefix = m_defaultResRootPath;
        std::string fullPath = withTrailingSlash(prefix + path);
        if (fullPath == m_defaultResRootPath)
            existDefaultRootPath = true;
        m_searchPathArray.push_back(fullPath);
    }
    // The default root is always searched, last unless the caller listed it. An empty entry in the
    // list resolves to the root itself and so fixes its position.
    if (!existDefaultRootPath)
        m_searchPathArray.push_back(m_defaultResRootPath);
}

void FileUtils::addSearchPath(const std::string& path, bool front)
{
    std::string prefix;
    if (!isAbsolutePath(path))
        prefix = m_defaultResRootPath;
    std::string fullPath = withTrailingSlash(prefix + path);
    if (front)
        m_searchPathArray.insert(m_searchPathArray.begin(), fullPath);
    else
        m_searchPathArray.push_back(fullPath);
}

const std::vector<std::string>& FileUtils::getSearchPaths() const
{
    return m_searchPathArray;
}

void FileUtils::setPopupNotify(bool notify)
{
    s_popupNotify = notify;
}

bool FileUtils::isPopupNotify() const
{
    return s_popupNotify;
}

// ---- reads -----------------------------------------------------------------------------------

Data FileUtils::getData(const std::string& filename, bool forString)
{
    Data result;
    if (filename.empty())
        return result;

    ssize_t size = 0;
    // Packed bytes are returned as stored in the table and do not pass through tryDecrypt.
    if (unsigned char* packed = loadFromPackedBuf(filename, &size)) {
        result.fastSet(packed, size);
        return result;
    }

    const std::string fullPath = s_sharedFileUtils ? s_sharedFileUtils->fullPathForFilename(filename)
                                                   : fullPathForFilename(filename);
    // A failed or refused lookup returns the name itself, which fopen would resolve against the
    // working directory. Relative names that climb are stopped here.
    if (!isAbsolutePath(fullPath) && climbsOutOfRoot(fullPath))
        return result;
    unsigned char* buffer = readWholeFile(fullPath, forString, &size);
    if (buffer && size > 0) {
        // Both the buffer and the size are passed by address, so the old values must not be
        // reused. The buffer is tested again because it may come back null.
        tryDecrypt(&buffer, &size, true, fullPath.c_str());
        if (buffer)
            result.fastSet(buffer, size);
    } else {
        // Reached for an unreadable file, where free(nullptr) does nothing, and for an empty one,
        // whose one-byte buffer has to be released. Both give empty Data.
        std::free(buffer);
    }
    return result;
}

Data FileUtils::getDataFromFile(const std::string& filename)
{
    return getData(filename, false);
}

std::string FileUtils::getStringFromFile(const std::string& filename)
{
    Data data = getData(filename, true);
    if (data.isNull())
        return "";
    // Text stops at the first zero byte, as a C string would.
    const char* bytes = reinterpret_cast<const char*>(data.getBytes());
    // The search for a zero byte is bounded by the size, so bytes without a terminator are not
    // overrun: "ab", a zero and "cd" give "ab".
    const size_t length = strnlen(bytes, static_cast<size_t>(data.getSize()));
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        // Drops a carriage return only when a line feed follows, so "a\r\nb" becomes "a\nb" and a
        // lone "\r" stays. The index test keeps the look ahead inside the text.
        if (bytes[i] == '\r' && i + 1 < length && bytes[i + 1] == '\n')
            continue;
        text += bytes[i];
    }
    return text;
}

unsigned char* FileUtils::getFileData(const std::string& filename, const char* /*mode*/, ssize_t* size)
{
    *size = 0;
    if (filename.empty())
        return nullptr;
    // On a hit the caller receives its own copy and must free it like a buffer read from disk.
    if (unsigned char* packed = loadFromPackedBuf(filename, size))
        return packed;

    ssize_t count = 0;
    const std::string fullPath = fullPathForFilename(filename);
    if (!isAbsolutePath(fullPath) && climbsOutOfRoot(fullPath))
        return nullptr;
    unsigned char* buffer = readWholeFile(fullPath, false, &count);
    if (!buffer)
        return nullptr;
    tryDecrypt(&buffer, &count, true, fullPath.c_str());
    *size = buffer ? count : 0;
    return buffer;
}

unsigned char* FileUtils::getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                             ssize_t* size)
{
    *size = 0;
    if (zipFilePath.empty())
        return nullptr;
    unzFile zip = unzOpen(zipFilePath.c_str());
    if (!zip)
        return nullptr;

    unsigned char* buffer = nullptr;
    unz_file_info64 info;
    // Each step needs the one before it, and the entry is open only if all three succeed. The 1
    // makes the name comparison case sensitive.
    if (unzLocateFile(zip, filename.c_str(), 1) == UNZ_OK &&
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        unzOpenCurrentFile(zip) == UNZ_OK) {
        std::uint64_t count = 0;
        buffer = readZipEntry(zip, info, filename, zipFilePath, &count);
        // Closed even when readZipEntry failed, and before the result is judged, because the
        // closing status is part of that judgement.
        const int closed = unzCloseCurrentFile(zip);
        if (buffer && closed != UNZ_OK) {
            // The CRC is checked when the entry is closed.
            log("FileUtils: zip entry '%s' of '%s' is damaged", filename.c_str(), zipFilePath.c_str());
            std::free(buffer);
            buffer = nullptr;
        } else if (buffer) {
            *size = static_cast<ssize_t>(count);
        }
    }
    unzClose(zip);

    if (buffer && *size > 0) {
        // The label joins archive and entry, as in "a.zip:b.txt", where plain files pass their
        // full path.
        tryDecrypt(&buffer, size, true, (zipFilePath + ":" + filename).c_str());
        if (!buffer)
            *size = 0;
    }
    return buffer;
}

// ---- property lists: the platform subclass reads and writes them -----------------------------

ValueMap FileUtils::getValueMapFromFile(const std::string& /*filename*/)
{
    // An empty map also means failure to callers: loadFilenameLookupDictionaryFromFile stops on it
    // and keeps the dictionary it has.
    return ValueMap();
}

ValueMap FileUtils::getValueMapFromData(const char* /*filedata*/, int /*filesize*/)
{
    return ValueMap();
}

bool FileUtils::writeToFile(ValueMap& /*dict*/, const std::string& /*fullPath*/)
{
    return false;
}

ValueVector FileUtils::getValueVectorFromFile(const std::string& /*filename*/)
{
    return ValueVector();
}

// ---- existence and files ---------------------------------------------------------------------

bool FileUtils::isAbsolutePath(const std::string& path) const
{
    return !path.empty() && path[0] == '/';
}

bool FileUtils::isFileExist(const std::string& filename)
{
    // Must come first, since searchFullPathForFilename answers an empty string for packed names
    // and they would be reported as missing.
    if (isPackedEntry(filename))
        return true;
    if (isAbsolutePath(filename))
        return isFileExistInternal(filename);
    return !searchFullPathForFilename(filename).empty();
}

bool FileUtils::isDirectoryExistInternal(const std::string& dirPath) const
{
    struct stat st;
    return stat(dirPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileUtils::isDirectoryExist(const std::string& dirPath)
{
    if (isAbsolutePath(dirPath))
        return isDirectoryExistInternal(dirPath);

    // The cache is shared with fullPathForFilename, so a hit may be a file or a folder deleted
    // since. It is tested on disk again rather than believed.
    auto cached = m_fullPathCache.find(dirPath);
    if (cached != m_fullPathCache.end())
        return isDirectoryExistInternal(cached->second);

    for (const auto& searchPath : m_searchPathArray) {
        for (const auto& resolution : m_searchResolutionsOrderArray) {
            // Skips only this combination, as another resolution folder may keep the same name
            // inside the root.
            if (climbsOutOfRoot(dirPath + resolution))
                continue;
            std::string fullPath = searchPath + dirPath + resolution;
            if (isDirectoryExistInternal(fullPath)) {
                m_fullPathCache.insert(std::make_pair(dirPath, fullPath));
                return true;
            }
        }
    }
    return false;
}

bool FileUtils::createDirectory(const std::string& path)
{
    if (isDirectoryExist(path))
        return true;

    // Every prefix that ends at a separator, then the whole path.
    std::vector<std::string> prefixes;
    // For "/a/b/c" the list is "/", "/a/", "/a/b/" and "/a/b/c". Parents come first because mkdir
    // creates one level at a time.
    size_t start = 0;
    for (size_t found; (found = path.find_first_of("/\\", start)) != std::string::npos; start = found + 1)
        prefixes.push_back(path.substr(0, found + 1));
    if (start < path.size())
        prefixes.push_back(path);

    for (const auto& prefix : prefixes) {
        if (DIR* dir = opendir(prefix.c_str())) {
            closedir(dir);
            continue;
        }
        // EEXIST counts as success, for example when another process made the folder after opendir
        // failed. On any other error the parents already created stay in place.
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool FileUtils::removeDirectory(const std::string& path)
{
    // A path without a closing slash is refused, so a plain file name cannot be passed by mistake.
    if (!path.empty() && path.back() != '/')
        return false;
    // FTW_DEPTH visits the contents before their folder, which remove needs because it fails on a
    // folder that is not empty. FTW_PHYS keeps the walk from following symbolic links, so the link
    // is removed and not its target. The 64 caps the directories held open at once.
    return nftw(path.c_str(), removeEntry, 64, FTW_DEPTH | FTW_PHYS) == 0;
}

bool FileUtils::removeFile(const std::string& path)
{
    return std::remove(path.c_str()) == 0;
}

bool FileUtils::renameFile(const std::string& path, const std::string& oldname, const std::string& name)
{
    // The parts are joined as they are, so path must end with a slash: "/save/" and "a.dat" give
    // "/save/a.dat".
    const std::string oldPath = path + oldname;
    const std::string newPath = path + name;
    return std::rename(oldPath.c_str(), newPath.c_str()) == 0;
}

long FileUtils::getFileSize(const std::string& filepath)
{
    std::string fullPath = filepath;
    if (!isAbsolutePath(filepath)) {
        fullPath = searchFullPathForFilename(filepath);
        // A relative name that is not found gives 0, the same as an empty file, while a path that
        // stat rejects gives -1.
        if (fullPath.empty())
            return 0;
    }
    struct stat info;
    if (stat(fullPath.c_str(), &info) != 0)
        return -1;
    return static_cast<long>(info.st_size);
}

// ---- packed bundle ---------------------------------------------------------------------------

void FileUtils::releasePackedBundle()
{
    // The table entries are only meaningful together with this buffer, so both are dropped in one
    // step.
    std::free(m_packedBuffer);
    m_packedBuffer = nullptr;
    m_packedBufferSize = 0;
    m_packedTable.clear();
}

void FileUtils::loadPackedBin()
{
    // The old bundle goes first, so the read below cannot be answered from its table and a failed
    // load leaves no bundle at all.
    releasePackedBundle();

    ssize_t size = 0;
    unsigned char* bytes = getFileData("packed.bin", "rb", &size);
    // An empty file can come back as a non-null buffer with size 0, so the bytes are freed here
    // too.
    if (!bytes || size == 0) {
        std::free(bytes);
        return;
    }
    unsigned char* inflated = nullptr;
    const ssize_t inflatedSize = ZipUtils::inflateMCZBuffer(bytes, size, &inflated);
    if (inflatedSize > 0 && inflated && readPackedFilePtrs(inflated, inflatedSize, m_packedTable)) {
        // The inflated buffer now belongs to this object and stays until releasePackedBundle,
        // because entries are read from it on demand.
        m_packedBuffer = inflated;
        m_packedBufferSize = inflatedSize;
    } else {
        // Data that is not a table would only hold memory for the life of the process.
        if (inflated)
            log("FileUtils: packed.bin does not hold a packed table, no bundle loaded");
        std::free(inflated);
    }
    std::free(bytes);
}

bool FileUtils::isPackedEntry(const std::string& name) const
{
    // The buffer decides whether a bundle is loaded; table contents alone do not count.
    return m_packedBuffer && m_packedTable.count(name) != 0;
}

unsigned char* FileUtils::loadFromPackedBuf(const std::string& name, ssize_t* size) const
{
    // On a miss size is left untouched, so callers set it to 0 beforehand.
    if (!m_packedBuffer)
        return nullptr;
    auto it = m_packedTable.find(name);
    if (it == m_packedTable.end())
        return nullptr;
    const size_t length = packedEntrySize(m_packedBuffer, it->second);
    // A copy lets the caller free the bytes and keep them after the bundle is released. The added
    // zero byte is not counted in size.
    auto* copy = static_cast<unsigned char*>(std::malloc(length + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, packedEntryData(m_packedBuffer, it->second), length);
    copy[length] = 0;
    *size = static_cast<ssize_t>(length);
    return copy;
}

} // namespace mica
