#pragma once

#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Value.h"
#include "core/files/PackedBundle.h"

namespace mica {

/**
 * @brief Turns resource names into full paths and reads files.
 *
 * A name resolves, first match winning: a packed-bundle entry (returned unchanged), the empty name,
 * an absolute path (unchanged), the full-path cache, then every search path (outer) joined with
 * every resolution order (inner) for the name's lookup-dictionary replacement. A name found nowhere
 * comes back unchanged; misses are not cached. A relative name (or its replacement) stays inside
 * the search path it is joined to: one that climbs out with ".." is refused with a log line, and
 * reads refuse such a name too. Absolute names are the game's own and are used as given.
 *
 * Every data read (whole files, strings, zip entries, property-list dictionaries) passes the
 * resource-container check; packed entries are handed out as stored.
 *
 * The search lists, the lookup dictionary, the cache and the packed table belong to the main
 * thread. Another thread may read files by absolute path or packed name only.
 *
 * The platform subclass answers existence, the writable path and property lists; `getInstance`
 * creates it.
 */
class FileUtils {
public:
    static FileUtils* getInstance();
    static void destroyInstance();

    virtual ~FileUtils();

    FileUtils(const FileUtils&) = delete;
    FileUtils& operator=(const FileUtils&) = delete;

    virtual void purgeCachedEntries();

    /// The file's text with every CR LF turned into LF, cut at the first zero byte; empty on failure.
    virtual std::string getStringFromFile(const std::string& filename);
    /// The file's bytes (deciphered when they form a container); empty on failure.
    virtual Data getDataFromFile(const std::string& filename);
    /// A malloc buffer the caller frees, its length in `size`; null with size 0 on failure. The
    /// mode is ignored: files are read as binary.
    virtual unsigned char* getFileData(const std::string& filename, const char* mode, ssize_t* size);
    /// A zip entry's bytes (malloc, zero-terminated, length in `size`); null on failure.
    virtual unsigned char* getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                              ssize_t* size);

    virtual std::string fullPathForFilename(const std::string& filename);
    virtual void loadFilenameLookupDictionaryFromFile(const std::string& filename);
    virtual void setFilenameLookupDictionary(const ValueMap& filenameLookupDict);
    virtual std::string fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile);

    virtual void setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder);
    virtual void addSearchResolutionsOrder(const std::string& order, bool front = false);
    virtual const std::vector<std::string>& getSearchResolutionsOrder() const;
    virtual void setSearchPaths(const std::vector<std::string>& searchPaths);
    void addSearchPath(const std::string& path, bool front = false);
    virtual const std::vector<std::string>& getSearchPaths() const;

    /// The folder files may be written to, ending with "/".
    virtual std::string getWritablePath() const = 0;

    virtual void setPopupNotify(bool notify);
    virtual bool isPopupNotify() const;

    virtual ValueMap getValueMapFromFile(const std::string& filename);
    virtual ValueMap getValueMapFromData(const char* filedata, int filesize);
    /// Writes the map as a property list; true only when the file was written.
    virtual bool writeToFile(ValueMap& dict, const std::string& fullPath);
    virtual ValueVector getValueVectorFromFile(const std::string& filename);

    virtual bool isFileExist(const std::string& filename);
    virtual bool isAbsolutePath(const std::string& path) const;
    virtual bool isDirectoryExist(const std::string& dirPath);
    virtual bool createDirectory(const std::string& dirPath);
    /// Removes a directory tree; the path must end with "/".
    virtual bool removeDirectory(const std::string& dirPath);
    virtual bool removeFile(const std::string& filepath);
    virtual bool renameFile(const std::string& path, const std::string& oldname, const std::string& name);
    /// Size from stat; 0 for a relative name found nowhere, -1 when stat fails.
    virtual long getFileSize(const std::string& filepath);

    /// (Re)loads "packed.bin" from the search paths; without one, there is no bundle.
    void loadPackedBin();
    /// A malloc copy of a packed entry followed by a zero byte, its length in `size`; null when no
    /// bundle is loaded or the name is not an entry.
    unsigned char* loadFromPackedBuf(const std::string& name, ssize_t* size) const;
    bool isPackedEntry(const std::string& name) const;

    /// The full-path cache (requested name to full path), for reports.
    const std::unordered_map<std::string, std::string>& getFullPathCache() const { return m_fullPathCache; }

protected:
    FileUtils() = default;

    /// The path with a "/" appended unless it is empty or already ends with one.
    static std::string withTrailingSlash(std::string path);
    /// Whether a relative path, once "." and ".." are resolved, leaves the folder it is joined to
    /// (an absolute path always does).
    static bool climbsOutOfRoot(const std::string& relative);

    virtual bool init();
    virtual std::string getNewFilename(const std::string& filename) const;
    virtual bool isFileExistInternal(const std::string& filename) const = 0;
    virtual bool isDirectoryExistInternal(const std::string& dirPath) const;
    virtual std::string getPathForFilename(const std::string& filename, const std::string& resolutionDirectory,
                                           const std::string& searchPath);
    virtual std::string getFullPathForDirectoryAndFilename(const std::string& directory, const std::string& filename);
    virtual std::string searchFullPathForFilename(const std::string& filename);

    Data getData(const std::string& filename, bool forString);

    ValueMap m_filenameLookupDict;
    std::vector<std::string> m_searchResolutionsOrderArray;
    std::vector<std::string> m_searchPathArray;
    std::string m_defaultResRootPath;
    std::unordered_map<std::string, std::string> m_fullPathCache;
    PackedTable m_packedTable;
    unsigned char* m_packedBuffer{nullptr};
    ssize_t m_packedBufferSize{0};

    static FileUtils* s_sharedFileUtils;

private:
    void releasePackedBundle();
};

} // namespace mica
