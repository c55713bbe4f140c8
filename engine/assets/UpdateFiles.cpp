/*
 * Unpacks zip archives, checks files against MD5 digests, orders version texts and computes a
 * 64-bit hash. extractZip walks an archive twice through one handle: the first pass checks the
 * entries and collects their names, the second creates folders and copies bytes. The handle's
 * current entry is state both passes share, so the second pass rewinds first and then steps in the
 * order of the collected names. Names go through isSafeRelativePath before they are joined to the
 * destination, and a single byte budget runs across all copied entries.
 */
#include "assets/UpdateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base/Log.h"
#include "core/base/Md5.h"
#include "network/CurlSupport.h"

namespace mica::extension::detail {

bool isSafeRelativePath(const std::string& path)
{
    // A NUL is refused because C file calls stop reading at it: the text would be checked in full
    // but opened under a shorter name.
    if (path.empty() || path.find('\0') != std::string::npos || path.find('\\') != std::string::npos)
        return false;
    if (path[0] == '/')
        return false;
    // Decided by the second character alone, so "C:x" is refused and so is a plain name such as
    // "a:b".
    if (path.size() >= 2 && path[1] == ':')
        return false;
    size_t start = 0;
    // The bound is inclusive so that an empty last component gets its turn: for "a/" the second
    // round starts at 2, the size, and then start becomes 3 and ends the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        // Only a component that is exactly ".." is refused; "..a", "a..b", "." and empty
        // components pass.
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

bool makeFolders(const std::string& path)
{
    if (path.empty())
        return false;
    struct stat info;
    // The search starts at 1 so that a leading "/" does not yield an empty prefix: "/a/b" gives
    // "/a" and then "/a/b". The last round finds no slash, and substr with npos takes the whole
    // path.
    for (size_t at = 1;; ++at) {
        at = path.find('/', at);
        const std::string prefix = path.substr(0, at);
        if (!prefix.empty() && stat(prefix.c_str(), &info) != 0) {
            // EEXIST is no failure: someone else may have created the folder between the stat and
            // the mkdir.
            if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
        if (at == std::string::npos)
            break;
    }
    // The loop accepts whatever already exists, even a regular file, so this last check makes sure
    // the full path really is a folder.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string fileMd5Hex(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return {};
    Md5 hash;
    unsigned char buffer[8192];
    size_t read;
    while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        hash.update(buffer, read);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it has to
    // be asked before the file is closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    Md5::Digest digest{};
    if (!hash.finish(digest) || failed)
        return {};
    return Md5::toHex(digest);
}

bool fileMatchesMd5(const std::string& path, const std::string& expected)
{
    const std::string actual = fileMd5Hex(path);
    // An empty digest means the file could not be read, so it matches nothing, not even an empty
    // expected text.
    if (actual.empty() || actual.size() != expected.size())
        return false;
    for (size_t i = 0; i < actual.size(); ++i) {
        char c = expected[i];
        // Only the expected text is folded to lower case, since the computed digest already is.
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != actual[i])
            return false;
    }
    return true;
}

namespace {

// An empty field does not count as a number, so compareVersionTexts compares it as text.
bool allDigits(const std::string& s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Keeps empty fields: "1..2" gives "1", "" and "2", and an empty text gives one empty field, so
// the result has at least one element.
std::vector<std::string> splitFields(const std::string& text)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('.', start);
        fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

} // namespace

// The first differing field decides. For "1.10" and "1.9" the first fields are equal, then "10"
// has two digits against one, so the result is 1.
int compareVersionTexts(const std::string& a, const std::string& b)
{
    const auto fa = splitFields(a);
    const auto fb = splitFields(b);
    for (size_t i = 0; i < fa.size() && i < fb.size(); ++i) {
        if (allDigits(fa[i]) && allDigits(fb[i])) {
            // Compared as digit strings, so any length of number works.
            const std::string x = fa[i].substr(std::min(fa[i].find_first_not_of('0'), fa[i].size()));
            // Leading zeros are dropped, so "007" equals "7". For "000" the search gives npos, min
            // turns that into the size, and the number becomes an empty string, shorter than any
            // other number.
            const std::string y = fb[i].substr(std::min(fb[i].find_first_not_of('0'), fb[i].size()));
            // Without leading zeros the longer number is the larger one, and at equal length byte
            // order is numeric order.
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y))
                return c < 0 ? -1 : 1;
        } else if (const int c = fa[i].compare(fb[i])) {
            // Taken when at least one of the two fields is not all digits: "0b" against "0"
            // compares as text and gives 1.
            return c < 0 ? -1 : 1;
        }
    }
    // All shared fields were equal, so the text with more fields is newer: "1.2" against "1.2.0"
    // gives -1.
    if (fa.size() == fb.size())
        return 0;
    return fa.size() < fb.size() ? -1 : 1;
}

// ---- CityHash64, 1.0 form ----------------------------------------------------------------------

namespace {

// These constants are part of the hash's definition; changing one changes the results, and stored
// hashes would no longer match.
constexpr uint64_t k0 = 0xc3a5c85c97cb3127ULL;
constexpr uint64_t k1 = 0xb492b66fbe98f273ULL;
constexpr uint64_t k2 = 0x9ae16a3b2f90404fULL;
constexpr uint64_t k3 = 0xc949d7c7509e6557ULL;

uint64_t fetch64(const char* p)
{
    // memcpy because `p` may have any alignment. The bytes are taken in the machine's own order,
    // so the hash depends on it.
    uint64_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

uint32_t fetch32(const char* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// Shift 0 is handled apart because shifting a 64-bit value by 64 is undefined.
uint64_t rotate(uint64_t v, int shift) { return shift == 0 ? v : (v >> shift) | (v << (64 - shift)); }
// Needs a shift from 1 to 63; its one caller passes a length from 9 to 16.
uint64_t rotateByAtLeast1(uint64_t v, int shift) { return (v >> shift) | (v << (64 - shift)); }
uint64_t shiftMix(uint64_t v) { return v ^ (v >> 47); }

uint64_t hashLen16(uint64_t u, uint64_t v)
{
    constexpr uint64_t kMul = 0x9ddfea08eb382d69ULL;
    uint64_t a = (u ^ v) * kMul;
    a ^= (a >> 47);
    uint64_t b = (v ^ a) * kMul;
    b ^= (b >> 47);
    return b * kMul;
}

uint64_t hashLen0to16(const char* s, size_t len)
{
    // The two 8-byte reads overlap to cover any length from 9 to 16: for 9 they take bytes 0 to 7
    // and 1 to 8.
    if (len > 8) {
        const uint64_t a = fetch64(s);
        const uint64_t b = fetch64(s + len - 8);
        return hashLen16(a, rotateByAtLeast1(b + len, static_cast<int>(len))) ^ b;
    }
    if (len >= 4) {
        const uint64_t a = fetch32(s);
        return hashLen16(len + (a << 3), fetch32(s + len - 4));
    }
    // For one to three bytes the first, middle and last are read, which covers them all; at length
    // 1 the three are the same byte. The casts to uint8_t keep bytes above 127 from being
    // sign-extended.
    if (len > 0) {
        const uint8_t a = static_cast<uint8_t>(s[0]);
        const uint8_t b = static_cast<uint8_t>(s[len >> 1]);
        const uint8_t c = static_cast<uint8_t>(s[len - 1]);
        const uint32_t y = static_cast<uint32_t>(a) + (static_cast<uint32_t>(b) << 8);
        const uint32_t z = static_cast<uint32_t>(len) + (static_cast<uint32_t>(c) << 2);
        return shiftMix(y * k2 ^ z * k3) * k2;
    }
    // Empty input gives a fixed value, and `s` is not read.
    return k2;
}

uint64_t hashLen17to32(const char* s, size_t len)
{
    const uint64_t a = fetch64(s) * k1;
    const uint64_t b = fetch64(s + 8);
    const uint64_t c = fetch64(s + len - 8) * k2;
    const uint64_t d = fetch64(s + len - 16) * k0;
    return hashLen16(rotate(a - b, 43) + rotate(c, 30) + d, a + rotate(b ^ k3, 20) - c + len);
}

struct Pair {
    uint64_t first;
    uint64_t second;
};

Pair weakHashLen32WithSeeds(uint64_t w, uint64_t x, uint64_t y, uint64_t z, uint64_t a, uint64_t b)
{
    a += w;
    b = rotate(b + a + z, 21);
    const uint64_t c = a;
    a += x;
    a += y;
    b += rotate(a, 44);
    return {a + z, b + c};
}

Pair weakHashLen32WithSeeds(const char* s, uint64_t a, uint64_t b)
{
    return weakHashLen32WithSeeds(fetch64(s), fetch64(s + 8), fetch64(s + 16), fetch64(s + 24), a, b);
}

// Mixes the first 32 bytes and the last 32 in two similar rounds. They overlap below 64 bytes, so
// no length from 33 to 64 leaves a byte unread.
uint64_t hashLen33to64(const char* s, size_t len)
{
    uint64_t z = fetch64(s + 24);
    uint64_t a = fetch64(s) + (len + fetch64(s + len - 16)) * k0;
    uint64_t b = rotate(a + z, 52);
    uint64_t c = rotate(a, 37);
    a += fetch64(s + 8);
    c += rotate(a, 7);
    a += fetch64(s + 16);
    const uint64_t vf = a + z;
    const uint64_t vs = b + rotate(a, 31) + c;
    a = fetch64(s + 16) + fetch64(s + len - 32);
    z = fetch64(s + len - 8);
    b = rotate(a + z, 52);
    c = rotate(a, 37);
    a += fetch64(s + len - 24);
    c += rotate(a, 7);
    a += fetch64(s + len - 16);
    const uint64_t wf = a + z;
    const uint64_t ws = b + rotate(a, 31) + c;
    const uint64_t r = shiftMix((vf + ws) * k2 + (wf + vs) * k0);
    return shiftMix(r * k0 + vs) * k2;
}

} // namespace

uint64_t cityHash64(const char* s, size_t len)
{
    if (len <= 32)
        return len <= 16 ? hashLen0to16(s, len) : hashLen17to32(s, len);
    if (len <= 64)
        return hashLen33to64(s, len);

    // The state is seeded from the last 64 bytes, so the tail that the loop below does not reach
    // still counts.
    uint64_t x = fetch64(s + len - 40);
    uint64_t y = fetch64(s + len - 16) + fetch64(s + len - 56);
    uint64_t z = hashLen16(fetch64(s + len - 48) + len, fetch64(s + len - 24));
    Pair v = weakHashLen32WithSeeds(s + len - 64, len, z);
    Pair w = weakHashLen32WithSeeds(s + len - 32, y + k1, x);
    x = x * k1 + fetch64(s);
    // Rounds down to whole 64-byte blocks but leaves out a final full one, already read above: 65
    // and 128 both give 64, one round, while 129 gives 128, two rounds.
    len = (len - 1) & ~static_cast<size_t>(63);
    do {
        x = rotate(x + y + v.first + fetch64(s + 8), 37) * k1;
        y = rotate(y + v.second + fetch64(s + 48), 42) * k1;
        x ^= w.second;
        y += v.first + fetch64(s + 40);
        z = rotate(z + w.first, 33) * k1;
        v = weakHashLen32WithSeeds(s, v.second * k1, x + w.first);
        w = weakHashLen32WithSeeds(s + 32, z + w.second, y + fetch64(s + 16));
        std::swap(z, x);
        s += 64;
        len -= 64;
    } while (len != 0);
    return hashLen16(hashLen16(v.first, w.first) + shiftMix(y) * k1 + z, hashLen16(v.second, w.second) + x);
}

// ---- zip extraction -----------------------------------------------------------------------------

namespace {

constexpr size_t kNameBuffer = 512;
constexpr int kUnixHost = 3;

// Closes the archive on every way out of extractZip, the early returns included.
struct ZipCloser {
    unzFile zip;
    ~ZipCloser()
    {
        if (zip)
            unzClose(zip);
    }
};

// The upper half of the external attributes holds a file mode only when the entry was made on a
// Unix host, so other hosts' entries are not tested.
bool isSymlinkEntry(const unz_file_info& info)
{
    if ((info.version >> 8) != kUnixHost)
        return false;
    const auto mode = static_cast<mode_t>(info.external_fa >> 16);
    return S_ISLNK(mode);
}

/// Reads the current entry's name; false when it is truncated, holds a NUL or is unsafe.
bool readEntry(unzFile zip, unz_file_info& info, std::string& name)
{
    char buffer[kNameBuffer];
    if (unzGetCurrentFileInfo(zip, &info, buffer, sizeof(buffer), nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    // A name this long did not fit the buffer, and a cut name must not be checked in place of the
    // real one.
    if (info.size_filename >= kNameBuffer)
        return false;
    // Assigned by length, not up to the first NUL, so that isSafeRelativePath gets to see a NUL
    // inside the name.
    name.assign(buffer, info.size_filename);
    return isSafeRelativePath(name) && !isSymlinkEntry(info);
}

/// Copies the current entry to `target`, taking its bytes from `budget`; false past the budget.
bool copyEntry(unzFile zip, const std::string& target, long long& budget)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        unzCloseCurrentFile(zip);
        return false;
    }
    bool ok = true;
    char buffer[8192];
    for (;;) {
        const int read = unzReadCurrentFile(zip, buffer, sizeof(buffer));
        if (read < 0) {
            ok = false;
            break;
        }
        if (read == 0)
            break;
        // Declared sizes can lie: the bytes actually inflated count.
        budget -= read;
        // Checked before the chunk is written. With 10000 bytes left, a first chunk of 8192 leaves
        // 1808 and a second full one goes negative and stops. The negative value also tells
        // extractZip why the copy failed.
        if (budget < 0) {
            ok = false;
            break;
        }
        // write may take only part of the chunk, so the rest is offered again. An interrupted call
        // is retried; a result of 0 counts as failure, so the loop cannot spin.
        for (int done = 0; done < read;) {
            const ssize_t wrote = write(fd, buffer + done, static_cast<size_t>(read - done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                ok = false;
                break;
            }
            done += static_cast<int>(wrote);
        }
        if (!ok)
            break;
    }
    // close can report a write error that was held back until now.
    if (close(fd) != 0)
        ok = false;
    // A CRC mismatch shows up here: the entry is damaged.
    if (unzCloseCurrentFile(zip) != UNZ_OK)
        ok = false;
    return ok;
}

} // namespace

bool extractZip(const std::string& zipPath, const std::string& destination, ZipFolders folders)
{
    ZipCloser archive{unzOpen(zipPath.c_str())};
    if (!archive.zip)
        return false;
    unz_global_info global;
    if (unzGetGlobalInfo(archive.zip, &global) != UNZ_OK)
        return false;

    // Every name and the declared total are checked before the first byte is written.
    const long long cap = network::byteLimitSetting(network::kMaxExtractedBytesSetting,
                                                    network::kDefaultMaxExtractedBytes);
    long long declared = 0;
    std::vector<std::string> names;
    for (uLong i = 0; i < global.number_entry; ++i) {
        unz_file_info info;
        std::string name;
        if (!readEntry(archive.zip, info, name)) {
            log("AssetsManager: refused archive '%s': unsafe or unreadable entry", zipPath.c_str());
            return false;
        }
        // Summed in 64 bits and compared after each addition, so the walk stops at the first entry
        // that passes the cap.
        declared += static_cast<long long>(info.uncompressed_size);
        if (declared > cap) {
            log("AssetsManager: refused archive '%s': more than %s", zipPath.c_str(),
                network::kMaxExtractedBytesSetting);
            return false;
        }
        names.push_back(name);
        // Steps only while another entry is expected, because moving past the last one returns an
        // error.
        if (i + 1 < global.number_entry && unzGoToNextFile(archive.zip) != UNZ_OK)
            return false;
    }

    // An archive without entries succeeds and writes nothing.
    if (names.empty())
        return true;
    // The first pass left the handle on the last entry; without the rewind, names and data would
    // not belong together.
    if (unzGoToFirstFile(archive.zip) != UNZ_OK)
        return false;
    long long budget = cap;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string target = destination + names[i];
        // back() is valid here: readEntry refused empty names. A trailing slash marks a folder
        // entry, and it is cut off before makeFolders.
        if (names[i].back() == '/') {
            if (!makeFolders(target.substr(0, target.size() - 1)))
                return false;
        } else {
            const size_t slash = target.rfind('/');
            // With MustExist nothing is created here, so a missing folder makes the open in
            // copyEntry fail.
            if (folders == ZipFolders::Create && slash != std::string::npos && !makeFolders(target.substr(0, slash)))
                return false;
            if (!copyEntry(archive.zip, target, budget)) {
                if (budget < 0) {
                    // The partial file is no use to anyone.
                    unlink(target.c_str());
                    log("AssetsManager: archive '%s' extracts to more than %s", zipPath.c_str(),
                        network::kMaxExtractedBytesSetting);
                }
                return false;
            }
        }
        if (i + 1 < names.size() && unzGoToNextFile(archive.zip) != UNZ_OK)
            return false;
    }
    return true;
}

} // namespace mica::extension::detail
