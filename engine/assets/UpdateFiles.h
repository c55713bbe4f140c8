#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mica::extension::detail {

// File helpers of the two hot updaters. Everything they write comes from a server, so every name
// taken from a manifest or an archive is checked before it becomes a path.

/**
 * @brief True for a relative path that stays inside the folder it is joined to: not empty, no NUL,
 * no backslash, no leading "/", no drive ("C:"), no ".." component.
 */
bool isSafeRelativePath(const std::string& path);

/// Creates `path` and its missing parents with mode 0755; true when the folder exists afterwards.
bool makeFolders(const std::string& path);

/// The MD5 digest of a file in lower-case hex, or "" when it cannot be read.
std::string fileMd5Hex(const std::string& path);

/// True when the file's MD5 equals `expected` (hex, compared case-insensitively).
bool fileMatchesMd5(const std::string& path, const std::string& expected);

/**
 * @brief Orders two version texts field by field ("." separated): fields of digits compare as
 * numbers ("10" > "9"), other fields byte by byte; a text that is a prefix of the other is older.
 * @return <0, 0 or >0 as `a` is older than, equal to or newer than `b`.
 */
int compareVersionTexts(const std::string& a, const std::string& b);

/// CityHash64 (1.0 form) of `length` bytes.
uint64_t cityHash64(const char* data, size_t length);

enum class ZipFolders {
    MustExist, ///< a file entry's folder comes from a directory entry or exists already
    Create,    ///< the folders on a file entry's way are created
};

/**
 * @brief Extracts the zip archive at `zipPath` into `destination` (a folder ending with "/").
 *
 * Every entry is checked before anything is written: a name that is not a safe relative path, a
 * name holding a NUL or longer than 511 bytes, or a symbolic link refuses the whole archive, and so
 * do declared sizes adding up to more than "network.max_extracted_bytes"; extraction stops when the
 * bytes actually inflated pass that cap. Files are written 0644 without following a link already at
 * their place.
 * @return false when the archive is refused or an entry fails; entries written before a failure
 * stay.
 */
bool extractZip(const std::string& zipPath, const std::string& destination, ZipFolders folders);

} // namespace mica::extension::detail
