#pragma once

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace mica::test {

/// One entry of a test archive. A name may hold "\x01", which becomes a NUL byte in the file.
struct ZipEntry {
    std::string name;
    std::string data;
    bool symlink = false; ///< stored as a Unix symbolic link whose target is `data`
};

/// Writes a zip archive with minizip; false when minizip refuses.
inline bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const auto& e : entries) {
        zip_fileinfo info{};
        const unsigned mode = e.symlink ? (S_IFLNK | 0777) : (S_IFREG | 0644);
        info.external_fa = static_cast<uLong>(mode) << 16;
        ok = ok && zipOpenNewFileInZip4(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                        nullptr, 0, 3 << 8, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok)
        return false;
    // Names cannot carry a NUL through minizip: patch the marker in the written bytes.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    bool patched = false;
    for (const auto& e : entries) {
        if (e.name.find('\x01') == std::string::npos)
            continue;
        std::string withNul = e.name;
        for (char& c : withNul)
            if (c == '\x01')
                c = '\0';
        for (size_t at = 0; (at = bytes.find(e.name, at)) != std::string::npos; at += e.name.size())
            bytes.replace(at, e.name.size(), withNul);
        patched = true;
    }
    if (patched)
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return true;
}

} // namespace mica::test
