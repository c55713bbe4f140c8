#include "core/files/PreferenceStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <type_traits>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/files/FileUtils.h"
#include "core/files/detail/NumberText.h"

namespace mica {

namespace {

constexpr const char* kFormatName = "mica.preferences";
constexpr int kFormatVersion = 1;

const char* kindName(PreferenceStore::Kind kind)
{
    switch (kind) {
    case PreferenceStore::Kind::Bool: return "bool";
    case PreferenceStore::Kind::String: return "string";
    case PreferenceStore::Kind::Float: return "float";
    case PreferenceStore::Kind::Double: return "double";
    }
    return "string";
}

bool textIsTrue(const std::string& text)
{
    bool negative = false;
    std::size_t i = detail::skipBlanksAndSign(text, negative);
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i == text.size())
        return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// The leading decimal number of a text, as a person would read it: no hex, no inf or nan, and
// independent of the process locale.
double leadingNumber(const std::string& text)
{
    bool negative = false;
    std::size_t i = detail::skipBlanksAndSign(text, negative);
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                ++j;
            i = j;
        }
    }
    double value = 0.0;
    std::from_chars(text.data() + start, text.data() + i, value);
    return negative ? -value : value;
}

template <typename T>
std::string shortestText(T value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

// The reader's own allocations (its stack, a record's text) report a failed allocation as
// std::bad_alloc, as the rest of the store's memory does, instead of writing through null.
struct ThrowingAllocator {
    void* Malloc(size_t size)
    {
        if (size == 0)
            return nullptr;
        void* memory = std::malloc(size);
        if (!memory)
            throw std::bad_alloc();
        return memory;
    }
    void* Realloc(void* original, size_t, size_t newSize)
    {
        if (newSize == 0) {
            std::free(original);
            return nullptr;
        }
        void* memory = std::realloc(original, newSize);
        if (!memory)
            throw std::bad_alloc();
        return memory;
    }
    static void Free(void* memory) { std::free(memory); }
};

using RecordBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, ThrowingAllocator>;
using RecordWriter = rapidjson::Writer<RecordBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, ThrowingAllocator,
                                      rapidjson::kWriteNanAndInfFlag>;

// Deepest nesting kept inside a record this reader does not know; a file with deeper records is
// not taken as a store file (and is kept aside before it is written over).
constexpr int kMaxRecordDepth = 64;

// A number's value from its text as the file has it: the writer emits the shortest text that
// reads back exactly, which a JSON library's own conversion may misround.
double numberFromText(const char* begin, std::size_t length)
{
    const char* end = begin + length;
    double value = 0.0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond a double's range: infinity for a large exponent, zero for a tiny one.
        const char* e = std::find_if(begin, end, [](char c) { return c == 'e' || c == 'E'; });
        const bool tiny = e != end && e + 1 != end && e[1] == '-';
        const bool negative = length > 0 && *begin == '-';
        value = tiny ? 0.0 : HUGE_VAL;
        return negative ? -value : value;
    }
    return value;
}

// Reads a store file in one pass, without a document of the whole file: the values it keeps are
// what the file costs in memory. Numbers arrive as their text (kParseNumbersAsStringsFlag).
class StoreFileReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, StoreFileReader> {
public:
    StoreFileReader(std::map<std::string, PreferenceStore::Entry>& parsed, PreferenceStore::RawRecords& skipped,
                    PreferenceStore::GameRecord& game)
        : m_parsed(parsed), m_skipped(skipped), m_game(game), m_writer(m_recordText)
    {
    }

    /// The top-level object had its format, its version and its values.
    bool complete() const { return m_rootClosed && m_formatOk && m_versionOk && m_valuesSeen; }

    bool Null() { return scalar([](RecordWriter& w) { return w.Null(); }); }
    bool Bool(bool b)
    {
        if (inRecordField())
            m_fieldKind = b ? Field::True : Field::False;
        return scalar([b](RecordWriter& w) { return w.Bool(b); });
    }
    bool RawNumber(const char* str, rapidjson::SizeType length, bool)
    {
        if (m_where == Where::Top)
            return topValue(Field::Number, str, length);
        if (inRecordField()) {
            m_fieldKind = Field::Number;
            m_fieldNumber = numberFromText(str, length);
        }
        return scalar([&](RecordWriter& w) { return w.RawValue(str, length, rapidjson::kNumberType); });
    }
    bool String(const char* str, rapidjson::SizeType length, bool)
    {
        if (m_where == Where::Top)
            return topValue(Field::String, str, length);
        if (m_where == Where::Game && m_depth == 2) {
            if (m_key == "savesFolder")
                m_game.savesFolder.assign(str, length);
            else if (m_key == "name")
                m_game.name.assign(str, length);
            else if (m_key == "resources")
                m_game.resources.assign(str, length);
            return true;
        }
        if (inRecordField()) {
            m_fieldKind = Field::String;
            m_fieldText.assign(str, length);
        }
        return scalar([&](RecordWriter& w) { return w.String(str, length, true); });
    }
    bool Key(const char* str, rapidjson::SizeType length, bool)
    {
        if (m_where == Where::Record) {
            if (m_recordDepth == 1 && ++m_recordMembers == 1)
                m_fieldName.assign(str, length);
            return m_writer.Key(str, length, true);
        }
        m_key.assign(str, length);
        return true;
    }
    bool StartObject() { return start(true); }
    bool StartArray() { return start(false); }
    bool EndObject(rapidjson::SizeType) { return end(true); }
    bool EndArray(rapidjson::SizeType) { return end(false); }

private:
    enum class Where { Top, Values, Record, Game, Skip };
    enum class Field { None, True, False, Number, String, Other };

    bool inRecordField() const { return m_where == Where::Record && m_recordDepth == 1 && m_recordMembers == 1; }

    // A value at the top level: "format" and "version" are read, the first of each counts, and
    // the first "values" must be an object. A root that is no object is no store file.
    bool topValue(Field kind, const char* str, rapidjson::SizeType length)
    {
        if (m_depth == 0 || (m_key == "values" && !m_valuesSeen))
            return false;
        if (m_key == "format" && !m_formatSeen) {
            m_formatSeen = true;
            m_formatOk = kind == Field::String && std::string(str, length) == kFormatName;
        } else if (m_key == "version" && !m_versionSeen) {
            m_versionSeen = true;
            m_versionOk = kind == Field::Number && std::string(str, length) == std::to_string(kFormatVersion);
        }
        return true;
    }

    template <typename Write>
    bool scalar(Write write)
    {
        if (m_where == Where::Top)
            return topValue(Field::Other, "", 0);
        if (m_where == Where::Values) {
            // A record that is a bare value: kept as it came.
            beginRecord();
            if (!write(m_writer))
                return false;
            return endRecord();
        }
        if (m_where == Where::Record) {
            if (m_recordDepth > kMaxRecordDepth)
                return false;
            if (m_recordDepth == 1 && m_recordMembers == 1 && m_fieldKind == Field::None)
                m_fieldKind = Field::Other;
            return write(m_writer);
        }
        return true;
    }

    bool start(bool object)
    {
        ++m_depth;
        switch (m_where) {
        case Where::Top:
            if (m_depth == 1) {
                if (!object)
                    return false;
                return true;
            }
            // A member of the top-level object.
            if (m_key == "values" && !m_valuesSeen) {
                if (!object)
                    return false;
                m_valuesSeen = true;
                m_where = Where::Values;
            } else if (m_key == "game" && !m_gameSeen && object) {
                m_gameSeen = true;
                m_where = Where::Game;
            } else {
                if (m_key == "format" && !m_formatSeen)
                    m_formatSeen = true;
                if (m_key == "version" && !m_versionSeen)
                    m_versionSeen = true;
                m_skipFrom = m_depth;
                m_where = Where::Skip;
            }
            return true;
        case Where::Values:
            beginRecord();
            m_recordDepth = 1;
            return object ? m_writer.StartObject() : m_writer.StartArray();
        case Where::Record:
            if (m_recordDepth > kMaxRecordDepth)
                return false;
            if (m_recordDepth == 1 && m_recordMembers == 1 && m_fieldKind == Field::None)
                m_fieldKind = Field::Other;
            ++m_recordDepth;
            return object ? m_writer.StartObject() : m_writer.StartArray();
        case Where::Game:
            m_skipFrom = m_depth;
            m_where = Where::Skip;
            m_returnTo = Where::Game;
            return true;
        case Where::Skip: return true;
        }
        return true;
    }

    bool end(bool object)
    {
        const int depth = m_depth--;
        switch (m_where) {
        case Where::Top:
            m_rootClosed = depth == 1;
            return true;
        case Where::Values:
        case Where::Game: m_where = Where::Top; return true;
        case Where::Record:
            if (!(object ? m_writer.EndObject() : m_writer.EndArray()))
                return false;
            if (--m_recordDepth == 0) {
                m_recordIsObject = object;
                return endRecord();
            }
            return true;
        case Where::Skip:
            if (depth == m_skipFrom) {
                m_where = m_returnTo;
                m_returnTo = Where::Top;
            }
            return true;
        }
        return true;
    }

    void beginRecord()
    {
        m_recordKey = m_key;
        m_recordText.Clear();
        m_writer.Reset(m_recordText);
        m_where = Where::Record;
        m_recordDepth = 0;
        m_recordMembers = 0;
        m_recordIsObject = false;
        m_fieldKind = Field::None;
        m_fieldName.clear();
    }

    // A record of one member naming its kind is a value; anything else is kept as its text and
    // written back as it came. A later record under the same key wins.
    bool endRecord()
    {
        m_where = Where::Values;
        PreferenceStore::Entry e;
        bool known = m_recordIsObject && m_recordMembers == 1;
        if (known) {
            if (m_fieldName == "bool" && (m_fieldKind == Field::True || m_fieldKind == Field::False)) {
                e.kind = PreferenceStore::Kind::Bool;
                e.boolValue = m_fieldKind == Field::True;
            } else if (m_fieldName == "string" && m_fieldKind == Field::String) {
                e.kind = PreferenceStore::Kind::String;
                e.text = std::move(m_fieldText);
            } else if ((m_fieldName == "float" || m_fieldName == "double") && m_fieldKind == Field::Number) {
                e.kind = m_fieldName == "float" ? PreferenceStore::Kind::Float : PreferenceStore::Kind::Double;
                e.number = m_fieldNumber;
                if (e.kind == PreferenceStore::Kind::Float)
                    e.number = PreferenceStore::toFloat(e.number);
            } else {
                known = false;
            }
        }
        if (known) {
            m_skipped.erase(m_recordKey);
            m_parsed[m_recordKey] = std::move(e);
        } else {
            m_parsed.erase(m_recordKey);
            m_skipped[m_recordKey] = std::string(m_recordText.GetString(), m_recordText.GetSize());
        }
        m_fieldText.clear();
        return true;
    }

    std::map<std::string, PreferenceStore::Entry>& m_parsed;
    PreferenceStore::RawRecords& m_skipped;
    PreferenceStore::GameRecord& m_game;
    RecordBuffer m_recordText;
    RecordWriter m_writer;

    Where m_where{Where::Top};
    Where m_returnTo{Where::Top};
    int m_depth{0};
    int m_skipFrom{0};
    std::string m_key;
    bool m_rootClosed{false};
    bool m_formatSeen{false}, m_formatOk{false};
    bool m_versionSeen{false}, m_versionOk{false};
    bool m_valuesSeen{false};
    bool m_gameSeen{false};

    // The record being read: its key, its nesting, its first member's name and value.
    std::string m_recordKey;
    int m_recordDepth{0};
    int m_recordMembers{0};
    bool m_recordIsObject{false};
    std::string m_fieldName;
    Field m_fieldKind{Field::None};
    double m_fieldNumber{0.0};
    std::string m_fieldText;
};

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

int maxFileBytes()
{
    return std::max(0, Settings::getInstance()->getInt(PreferenceStore::kMaxFileBytesSetting,
                                                       PreferenceStore::kDefaultMaxFileBytes));
}

// Why a preference file was not read.
enum class ReadFailure { None, Missing, NotRegular, TooLarge, Error };

struct ReadResult {
    ReadFailure failure{ReadFailure::None};
    int error{0};
    const char* kind{""};

    bool ok() const { return failure == ReadFailure::None; }
    /// Why, for a log line.
    std::string reason() const
    {
        switch (failure) {
        case ReadFailure::NotRegular: return std::string("not a regular file but ") + kind;
        case ReadFailure::TooLarge:
            return "larger than " + std::to_string(maxFileBytes()) + " bytes, the setting \"" +
                   PreferenceStore::kMaxFileBytesSetting + "\"";
        default: return std::strerror(error);
        }
    }
};

const char* fileKind(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a file";
}

// The whole text of a preference file. Only a regular file is opened (a FIFO or a device such
// as /dev/zero, even through a link, would block the read or never end it), and at most the
// setting's bytes are read.
ReadResult readStoreFile(const std::string& path, std::string& text)
{
    ReadResult result;
    auto fail = [&result](ReadFailure failure, int error, const char* kind = "") {
        result.failure = failure;
        result.error = error;
        result.kind = kind;
        return result;
    };
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return fail(errno == ENOENT ? ReadFailure::Missing : ReadFailure::Error, errno);
    if (!S_ISREG(info.st_mode))
        return fail(ReadFailure::NotRegular, 0, fileKind(info.st_mode));
    // Not blocking, in case the name was swapped for a FIFO since the stat; checked again below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return fail(errno == ENOENT ? ReadFailure::Missing : ReadFailure::Error, errno);
    const long long most = maxFileBytes();
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        ::close(fd);
        return S_ISREG(info.st_mode) ? fail(ReadFailure::Error, error)
                                     : fail(ReadFailure::NotRegular, 0, fileKind(info.st_mode));
    }
    if (info.st_size > most) {
        ::close(fd);
        return fail(ReadFailure::TooLarge, EFBIG);
    }
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof(buffer))) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return fail(ReadFailure::Error, error);
        }
        text.append(buffer, static_cast<size_t>(n));
        // A file growing while it is read stops at the cap too.
        if (static_cast<long long>(text.size()) > most) {
            ::close(fd);
            return fail(ReadFailure::TooLarge, EFBIG);
        }
    }
    ::close(fd);
    return result;
}

std::chrono::steady_clock::time_point timeFromNs(long long ns)
{
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

long long nsOf(std::chrono::steady_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// Held while a store reads the file, merges and renames its own in, so that no copy of a game
// renames over a file another copy wrote after it read it. The other copy holds it for one write,
// however long that takes: one stopped (a debugger, a busy disk) holds it until it goes on, one
// killed lets go of it at once.
class FolderLock {
public:
    /// Waits for the lock until `deadline` (none: as long as it takes); `heldSinceNs` keeps when a
    /// wait first found it held, until someone gets it.
    FolderLock(const std::string& folder, bool refused, const std::string& file,
               const std::chrono::steady_clock::time_point* deadline, std::atomic<long long>& heldSinceNs)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        if (refused) {
            m_error = ENOLCK;
            return;
        }
        // A short wait is the other copy's ordinary write: said only when it goes on longer.
        for (int tries = 0; tries < 500; ++tries) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_locked = true;
                heldSinceNs = 0;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                m_error = errno;
                heldSinceNs = 0;
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            long long expected = 0;
            heldSinceNs.compare_exchange_strong(expected, nsOf(now));
            if (deadline && now >= *deadline) {
                m_timedOut = true;
                return;
            }
            ::usleep(2000);
        }
        if (deadline) {
            // A flush's wait is bounded: it never waits this long.
            m_timedOut = true;
            return;
        }
        log("UserDefault: waiting for another copy of the game writing %s", file.c_str());
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_error = errno;
                heldSinceNs = 0;
                return;
            }
        }
        m_locked = true;
        heldSinceNs = 0;
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool locked() const { return m_locked; }
    /// Another copy held it past the deadline.
    bool timedOut() const { return m_timedOut; }
    /// The folder could be opened, but not locked.
    bool refused() const { return m_fd >= 0 && !m_locked && !m_timedOut; }
    int error() const { return m_error; }

private:
    int m_fd;
    bool m_locked{false};
    bool m_timedOut{false};
    int m_error{0};
};

// Makes `folder` and those above it that are missing, private to the user.
void makeFolders(const std::string& folder)
{
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at == folder.size() || folder[at] == '/')
            ::mkdir(folder.substr(0, at).c_str(), 0700);
    }
}

// serialize()'s text, grown as it is filled: the writer's reservations are worst cases (six bytes
// for each byte of a string).
struct TextOutput {
    using Ch = char;
    std::string& text;
    void Put(char c) { text.push_back(c); }
    void Flush() {}
};

inline void PutReserve(TextOutput&, std::size_t) {}
inline void PutUnsafe(TextOutput& out, char c) { out.text.push_back(c); }

// A write's text goes to the temporary in blocks as it is made: a large store's text is never
// whole in memory. The first failure stops the writing and keeps its errno.
class FileOutput {
public:
    using Ch = char;
    explicit FileOutput(int fd) : m_fd(fd) {}
    void Put(char c)
    {
        if (m_used == sizeof m_block)
            Flush();
        m_block[m_used++] = c;
    }
    void Flush()
    {
        std::size_t done = 0;
        while (done < m_used && m_error == 0) {
            const ssize_t n = ::pwrite(m_fd, m_block + done, m_used - done, m_offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : EIO;
                break;
            }
            done += static_cast<std::size_t>(n);
            m_offset += n;
        }
        m_used = 0;
    }
    int error() const { return m_error; }

private:
    int m_fd;
    off_t m_offset{0};
    int m_error{0};
    std::size_t m_used{0};
    char m_block[64 * 1024];
};

inline void PutReserve(FileOutput&, std::size_t) {}
inline void PutUnsafe(FileOutput& out, char c) { out.Put(c); }

std::mutex& hooksMutex()
{
    static std::mutex mutex;
    return mutex;
}

PreferenceStore::WriteHooks& writeHooks()
{
    static PreferenceStore::WriteHooks hooks;
    return hooks;
}

std::vector<PreferenceStore::EarlierFile>& earlierFiles()
{
    static std::vector<PreferenceStore::EarlierFile> files;
    return files;
}

PreferenceStore::GameRecord& processGame()
{
    static PreferenceStore::GameRecord game;
    return game;
}

std::unique_ptr<PreferenceStore>& processStore()
{
    static std::unique_ptr<PreferenceStore> store;
    return store;
}

std::mutex& processStoreMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

float PreferenceStore::toFloat(double value)
{
    if (value > FLT_MAX)
        return HUGE_VALF;
    if (value < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(value);
}

namespace {

// The values as the store keeps them, each node of `entries` let go of as it moves over: the
// two maps are never both whole.
std::map<std::string, std::shared_ptr<const PreferenceStore::Entry>>
sharedEntries(std::map<std::string, PreferenceStore::Entry>&& entries)
{
    std::map<std::string, std::shared_ptr<const PreferenceStore::Entry>> shared;
    while (!entries.empty()) {
        auto node = entries.extract(entries.begin());
        shared.emplace_hint(shared.end(), std::move(node.key()),
                            std::make_shared<const PreferenceStore::Entry>(std::move(node.mapped())));
    }
    return shared;
}

enum class LoadFailure { None, Missing, Unreadable, NotAStore };

struct LoadResult {
    LoadFailure failure{LoadFailure::None};
    int error{0};
    std::string reason;
};

// Reads and parses a preference file. Memory running out (a file the size cap lets in may still
// be more than there is) refuses the file as an unreadable one is.
LoadResult loadStoreFile(const std::string& file, std::map<std::string, PreferenceStore::Entry>& entries,
                         PreferenceStore::RawRecords& unknown, PreferenceStore::GameRecord& game)
{
    LoadResult result;
    try {
        std::string text;
        const ReadResult read = readStoreFile(file, text);
        if (!read.ok()) {
            result.failure = read.failure == ReadFailure::Missing ? LoadFailure::Missing : LoadFailure::Unreadable;
            result.error = read.error != 0 ? read.error : EINVAL;
            result.reason = read.reason();
            return result;
        }
        std::function<void()> beforeParse;
        {
            std::lock_guard<std::mutex> lock(hooksMutex());
            beforeParse = writeHooks().beforeParse;
        }
        if (beforeParse)
            beforeParse();
        if (!PreferenceStore::parse(text, entries, &unknown, &game)) {
            result.failure = LoadFailure::NotAStore;
            result.error = EINVAL;
        }
    } catch (const std::bad_alloc&) {
        entries.clear();
        unknown.clear();
        result.failure = LoadFailure::Unreadable;
        result.error = ENOMEM;
        result.reason = "not enough memory to read it";
    }
    return result;
}

} // namespace

bool PreferenceStore::GameRecord::sameGameAs(const GameRecord& writer) const
{
    // Named as the writer named itself: a game that has since gained a title or a saves folder
    // is still the one that wrote under its title or from its resources folder.
    if (!writer.savesFolder.empty())
        return writer.savesFolder == savesFolder;
    if (!writer.name.empty())
        return writer.name == name;
    return !writer.resources.empty() && writer.resources == resources;
}

PreferenceStore::PreferenceStore(std::string path, std::vector<EarlierFile> earlier, GameRecord game)
    : m_path(std::move(path)), m_game(std::move(game))
{
    removeStaleTemporaries();
    load();
    if (m_path.empty() || !m_entries.empty() || !m_unknown.empty() || ::access(m_path.c_str(), F_OK) == 0)
        return;
    // No file of its own yet: the values an earlier build of this game kept elsewhere are this
    // store's start, and its first write puts them in its own file. Another game's are not.
    for (const EarlierFile& file : earlier) {
        if (file.path.empty() || file.path == m_path)
            continue;
        std::map<std::string, Entry> entries;
        RawRecords unknown;
        GameRecord writer;
        const LoadResult loaded = loadStoreFile(file.path, entries, unknown, writer);
        if (loaded.failure == LoadFailure::Missing)
            continue;
        if (loaded.failure == LoadFailure::Unreadable) {
            log("UserDefault: cannot read %s (%s), passed over", file.path.c_str(), loaded.reason.c_str());
            continue;
        }
        if (loaded.failure == LoadFailure::NotAStore) {
            log("UserDefault: %s is not a preference file, passed over", file.path.c_str());
            continue;
        }
        if (!m_game.empty()) {
            if (writer.empty() && !file.takenWithoutRecord) {
                log("UserDefault: %s does not say which game wrote it (an earlier build's), passed over",
                    file.path.c_str());
                continue;
            }
            if (!writer.empty() && !m_game.sameGameAs(writer)) {
                log("UserDefault: %s was written by another game, passed over", file.path.c_str());
                continue;
            }
        }
        try {
            // The first write finds no file of its own and puts these in it.
            m_unknown = std::move(unknown);
            m_entries = sharedEntries(std::move(entries));
        } catch (const std::bad_alloc&) {
            m_unknown.clear();
            m_entries.clear();
            log("UserDefault: cannot read %s (not enough memory to read it), passed over", file.path.c_str());
            continue;
        }
        log("UserDefault: %s does not exist yet, starting from the values saved in %s", m_path.c_str(),
            file.path.c_str());
        return;
    }
}

bool PreferenceStore::FileIdentity::operator==(const FileIdentity& other) const
{
    return exists == other.exists &&
           (!exists || (device == other.device && inode == other.inode && size == other.size &&
                        modifiedNs == other.modifiedNs && changedNs == other.changedNs));
}

void PreferenceStore::setWriteHooks(WriteHooks hooks)
{
    std::lock_guard<std::mutex> lock(hooksMutex());
    writeHooks() = std::move(hooks);
}

void PreferenceStore::setEarlierFiles(std::vector<EarlierFile> files)
{
    std::lock_guard<std::mutex> lock(processStoreMutex());
    earlierFiles() = std::move(files);
}

void PreferenceStore::setGame(GameRecord game)
{
    std::lock_guard<std::mutex> lock(processStoreMutex());
    processGame() = std::move(game);
}

namespace {

constexpr const char* kTemporaryEnd = ".tmp";
constexpr std::size_t kTemporaryEndSize = 4;

// Whether `name` is a temporary a write made for `file` (".<file>.<pid>.XXXXXX.tmp") that no live
// process writes. Hidden, with the writer's process and an ending of its own: no player's copy of
// the file is named so. The names earlier builds gave their temporaries ("<file>.XXXXXX",
// "<file>.<pid>.XXXXXX") are also those of a player's "<file>.backup" or "<file>.2024.backup":
// they stay.
bool isStaleTemporaryOf(const std::string& name, const std::string& file)
{
    const std::size_t start = file.size() + 2;
    if (name.size() < start + 1 + 1 + 6 + kTemporaryEndSize || name[0] != '.' ||
        name.compare(1, file.size(), file) != 0 || name[file.size() + 1] != '.' ||
        name.compare(name.size() - kTemporaryEndSize, kTemporaryEndSize, kTemporaryEnd) != 0)
        return false;
    const std::size_t suffix = name.size() - kTemporaryEndSize - 6;
    const std::size_t dot = suffix - 1;
    if (name[dot] != '.' || dot == start || dot - start > 9)
        return false;
    for (std::size_t i = suffix; i < suffix + 6; ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    }
    long long pid = 0;
    for (std::size_t i = start; i < dot; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
        pid = pid * 10 + (name[i] - '0');
    }
    if (pid <= 0 || name[start] == '0')
        return false;
    // A second copy of the game writes the same file: its temporaries are not stale while it runs.
    if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)
        return false;
    return true;
}

// The name of a write's temporary for `path`, for mkostemps: see isStaleTemporaryOf.
std::string temporaryFor(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, nameAt) + "." + path.substr(nameAt) + "." + std::to_string(::getpid()) + ".XXXXXX" +
           kTemporaryEnd;
}

} // namespace

void PreferenceStore::removeStaleTemporaries()
{
    if (m_path.empty())
        return;
    const auto slash = m_path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : m_path.substr(0, slash));
    const std::string file = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    // A write cut short by a kill leaves its temporary behind.
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isStaleTemporaryOf(entry->d_name, file))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    if (removed > 0)
        log("UserDefault: removed %d unfinished temporary file(s) of %s", removed, m_path.c_str());
}

void PreferenceStore::load()
{
    if (m_path.empty())
        return;
    const FileIdentity identity = identify(m_path);
    std::map<std::string, Entry> entries;
    GameRecord writer;
    const LoadResult loaded = loadStoreFile(m_path, entries, m_unknown, writer);
    switch (loaded.failure) {
    case LoadFailure::Missing:
        m_baseValid = true;
        m_baseIsGames = true;
        return;
    case LoadFailure::Unreadable:
        log("UserDefault: cannot read %s (%s), starting empty", m_path.c_str(), loaded.reason.c_str());
        return;
    case LoadFailure::NotAStore:
        m_unknown.clear();
        log("UserDefault: %s is not a preference file, starting empty", m_path.c_str());
        return;
    case LoadFailure::None: break;
    }
    // One copy of the values in memory: while the file stays as read, a write writes the game's.
    // The identity is the one from before the read: a file replaced meanwhile is read again.
    try {
        m_entries = sharedEntries(std::move(entries));
        m_baseIdentity = identity;
        m_baseValid = true;
        m_baseIsGames = true;
    } catch (const std::bad_alloc&) {
        m_entries.clear();
        m_unknown.clear();
        log("UserDefault: cannot read %s (not enough memory to read it), starting empty", m_path.c_str());
    }
}

PreferenceStore::~PreferenceStore()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopping = true;
    lock.unlock();
    m_wake.notify_one();
    if (m_writer.joinable())
        m_writer.join();
    lock.lock();
    const bool pending = m_pending && !m_path.empty();
    lock.unlock();
    // On exit (and whenever the store goes) nothing set is left unwritten; what cannot be
    // written now is lost, and the end says so.
    if (pending && save(true, true) != Outcome::Written)
        log("UserDefault: cannot write %s (%s) at the end, the values changed since the last write are lost",
            m_path.c_str(), std::strerror(m_lastError));
}

PreferenceStore* PreferenceStore::getInstance()
{
    std::lock_guard<std::mutex> lock(processStoreMutex());
    if (!processStore()) {
        FileUtils* fileUtils = FileUtils::getInstance();
        if (!fileUtils)
            log("UserDefault: no writable folder, values are kept in memory only");
        processStore() = std::make_unique<PreferenceStore>(
            fileUtils ? fileUtils->getWritablePath() + "UserDefault.json" : "", earlierFiles(), processGame());
    }
    return processStore().get();
}

void PreferenceStore::destroyInstance()
{
    std::lock_guard<std::mutex> lock(processStoreMutex());
    processStore().reset();
}

void PreferenceStore::writePending()
{
    std::lock_guard<std::mutex> lock(processStoreMutex());
    if (PreferenceStore* store = processStore().get())
        store->requestWrite();
}

void PreferenceStore::synchronizeInstance()
{
    std::lock_guard<std::mutex> lock(processStoreMutex());
    if (PreferenceStore* store = processStore().get())
        (void)store->synchronize();
}

bool PreferenceStore::has(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.count(key) != 0;
}

bool PreferenceStore::getBool(const std::string& key, bool& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return false;
    const Entry& e = *it->second;
    switch (e.kind) {
    case Kind::Bool: out = e.boolValue; break;
    case Kind::String: out = textIsTrue(e.text); break;
    case Kind::Float:
    case Kind::Double: out = e.number != 0.0; break;
    }
    return true;
}

bool PreferenceStore::getString(const std::string& key, std::string& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return false;
    const Entry& e = *it->second;
    switch (e.kind) {
    case Kind::Bool: out = e.boolValue ? "1" : "0"; break;
    case Kind::String: out = e.text; break;
    case Kind::Float: out = shortestText(toFloat(e.number)); break;
    case Kind::Double: out = shortestText(e.number); break;
    }
    return true;
}

bool PreferenceStore::getDouble(const std::string& key, double& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return false;
    const Entry& e = *it->second;
    switch (e.kind) {
    case Kind::Bool: out = e.boolValue ? 1.0 : 0.0; break;
    case Kind::String: out = leadingNumber(e.text); break;
    case Kind::Float:
    case Kind::Double: out = e.number; break;
    }
    return true;
}

void PreferenceStore::setBool(const std::string& key, bool value)
{
    auto e = std::make_shared<Entry>();
    e->kind = Kind::Bool;
    e->boolValue = value;
    set(key, std::move(e));
}

void PreferenceStore::setString(const std::string& key, const std::string& value)
{
    auto e = std::make_shared<Entry>();
    e->kind = Kind::String;
    e->text = value;
    set(key, std::move(e));
}

void PreferenceStore::setFloat(const std::string& key, float value)
{
    auto e = std::make_shared<Entry>();
    e->kind = Kind::Float;
    e->number = value;
    set(key, std::move(e));
}

void PreferenceStore::setDouble(const std::string& key, double value)
{
    auto e = std::make_shared<Entry>();
    e->kind = Kind::Double;
    e->number = value;
    set(key, std::move(e));
}

void PreferenceStore::remove(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool known = m_entries.erase(key) != 0;
    if (m_unknown.erase(key) != 0 || known) {
        m_changes[key] = nullptr;
        markChanged();
    }
}

void PreferenceStore::set(const std::string& key, EntryPtr entry)
{
    // The value is shared with the changes the writer takes: set once, never copied under the lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[key] = entry;
    m_unknown.erase(key);
    m_changes[key] = std::move(entry);
    markChanged();
}

void PreferenceStore::markChanged()
{
    m_pending = true;
    m_onDisk = false;
    if (m_path.empty())
        return;
    if (!m_writer.joinable())
        m_writer = std::thread(&PreferenceStore::writeLoop, this);
    else
        m_wake.notify_one();
}

void PreferenceStore::writeLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        if (!m_pending) {
            m_wake.wait(lock);
            continue;
        }
        // A flush writes at once, unless the last write failed: a retry waits its second. Nor
        // right after a write: it waits as long as that one held the folder's lock (a second at
        // most), so a copy flushing every frame leaves the lock free for another copy waiting.
        using Duration = Clock::duration;
        const Duration pause = std::min<Duration>(m_lastHeld, kWriteInterval);
        const auto due = m_writeNow && !m_failing ? m_lastWriteEnd + pause : m_lastWrite + kWriteInterval;
        if (Clock::now() < due) {
            m_wake.wait_until(lock, due);
            continue;
        }
        const bool sync = m_writeNow;
        m_writeNow = false;
        lock.unlock();
        save(sync);
        lock.lock();
    }
}

bool PreferenceStore::synchronize() { return save(true) == Outcome::Written; }

bool PreferenceStore::flush()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_onDisk)
            return true;
    }
    const auto wait = std::chrono::milliseconds(
        std::max(0, Settings::getInstance()->getInt(kFlushWaitSetting, kDefaultFlushWaitMs)));
    // Another copy holding the folder's lock is waited for from when it was first found holding
    // it: a game flushing every frame meanwhile waits once, not at every frame.
    auto deadline = [&] {
        const long long since = m_lockHeldSinceNs.load();
        return (since != 0 ? timeFromNs(since) : Clock::now()) + wait;
    };
    std::unique_lock<std::mutex> writing(m_writeMutex, std::defer_lock);
    Outcome outcome = Outcome::LockHeld;
    // A write the writer has begun is waited for (it is on the disk); one that waits for another
    // copy's lock only until the deadline.
    bool locked = false;
    while (!(locked = writing.try_lock())) {
        if (m_lockHeldSinceNs.load() != 0 && Clock::now() >= deadline())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (locked) {
        const auto until = deadline();
        outcome = saveLocked(true, false, &until);
        writing.unlock();
    }
    if (outcome != Outcome::LockHeld)
        return outcome == Outcome::Written;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_handOverSaid) {
        log("UserDefault: another copy of the game is writing %s, the flush is left to the writer", m_path.c_str());
        m_handOverSaid = true;
    }
    m_writeNow = true;
    markChanged();
    return false;
}

void PreferenceStore::requestWrite()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pending || m_path.empty())
        return;
    m_writeNow = true;
    markChanged();
}

namespace {

void applyChanges(const std::map<std::string, std::shared_ptr<const PreferenceStore::Entry>>& changes,
                  std::map<std::string, std::shared_ptr<const PreferenceStore::Entry>>& entries,
                  PreferenceStore::RawRecords& unknown)
{
    for (const auto& [key, entry] : changes) {
        unknown.erase(key);
        if (entry)
            entries[key] = entry;
        else
            entries.erase(key);
    }
}

} // namespace

PreferenceStore::Outcome PreferenceStore::save(bool sync, bool atEnd, const Clock::time_point* lockDeadline)
{
    std::lock_guard<std::mutex> writing(m_writeMutex);
    return saveLocked(sync, atEnd, lockDeadline);
}

PreferenceStore::Outcome PreferenceStore::saveLocked(bool sync, bool atEnd, const Clock::time_point* lockDeadline)
{
    Changes taken;
    {
        // The game's calls wait for this swap only, however many keys changed.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Nothing to write: nothing changed since a synced write, or the writer's turn comes after
        // a flush wrote everything.
        if (m_onDisk || (!m_pending && !sync))
            return Outcome::Written;
        m_lastWrite = Clock::now();
        taken.swap(m_changes);
        if (m_path.empty()) {
            // Kept in memory only: nothing to try again, and no flush may say they are on the disk.
            m_pending = false;
            m_unwritten.clear();
            m_lastError = ENOENT;
            return Outcome::Failed;
        }
    }
    {
        WriteHooks hooks;
        {
            std::lock_guard<std::mutex> lock(hooksMutex());
            hooks = writeHooks();
        }
        if (hooks.afterTakingChanges)
            hooks.afterTakingChanges();
    }
    // Merged into what earlier writes could not put on the disk; the later change of a key wins.
    if (m_unwritten.empty()) {
        m_unwritten.swap(taken);
    } else {
        for (auto& [key, entry] : taken)
            m_unwritten[key] = std::move(entry);
    }
    m_lockedAt = Clock::now();
    const Outcome outcome = writeOut(sync, atEnd, lockDeadline);
    std::lock_guard<std::mutex> lock(m_mutex);
    // A flush that found another copy writing leaves its values to the writer, at once.
    if (outcome == Outcome::LockHeld)
        return outcome;
    m_lastWriteEnd = Clock::now();
    m_lastHeld = m_lastWriteEnd - m_lockedAt;
    m_failing = outcome != Outcome::Written;
    if (outcome == Outcome::Written) {
        m_handOverSaid = false;
        if (m_changes.empty()) {
            m_pending = false;
            m_onDisk = sync;
        }
    }
    return outcome;
}

PreferenceStore::FileIdentity PreferenceStore::identify(const std::string& path)
{
    FileIdentity identity;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return identity;
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modifiedNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    identity.changedNs = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
    return identity;
}

bool PreferenceStore::readBase(const FileIdentity& now)
{
    m_baseValid = false;
    if (now.exists) {
        GameRecord writer;
        std::map<std::string, Entry> entries;
        RawRecords unknown;
        const LoadResult loaded = loadStoreFile(m_path, entries, unknown, writer);
        if (loaded.failure != LoadFailure::None && loaded.failure != LoadFailure::Missing) {
            errno = loaded.error;
            return false;
        }
        if (loaded.failure == LoadFailure::None) {
            // Another copy's file: its values, with this copy's changes over them, are the next text.
            try {
                m_baseEntries.clear();
                m_baseUnknown = std::move(unknown);
                m_baseEntries = sharedEntries(std::move(entries));
            } catch (const std::bad_alloc&) {
                m_baseEntries.clear();
                m_baseUnknown.clear();
                errno = ENOMEM;
                return false;
            }
            m_baseIsGames = false;
        }
    }
    // Gone (or never written): the last values known to be in it are the base, and this copy's
    // changes go over them.
    m_baseIdentity = now;
    m_baseValid = true;
    return true;
}

PreferenceStore::Outcome PreferenceStore::writeOut(bool sync, bool atEnd, const Clock::time_point* lockDeadline)
{
    WriteHooks hooks;
    {
        std::lock_guard<std::mutex> lock(hooksMutex());
        hooks = writeHooks();
    }
    auto fail = [&](int error) {
        // The values stay pending: the writer tries again each interval (a full disk may get room
        // back) and the end tries once more. Said once, not at every try.
        m_lastError = error;
        if (!m_writeFailing && !atEnd)
            log("UserDefault: cannot write %s (%s), trying again", m_path.c_str(), std::strerror(error));
        m_writeFailing = true;
        return Outcome::Failed;
    };
    const std::string folder = folderOf(m_path);
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0 && errno == ENOENT) {
        // Deleted under the running game: the values in memory still need their file.
        // One that cannot be made fails below, at the temporary, and says so there.
        makeFolders(folder);
        if (!m_folderRemadeSaid && ::stat(folder.c_str(), &folderInfo) == 0 && S_ISDIR(folderInfo.st_mode)) {
            log("UserDefault: the folder %s was gone, made it again", folder.c_str());
            m_folderRemadeSaid = true;
        }
    }
    FolderLock folderLock(folder, hooks.refuseFolderLock, m_path, lockDeadline, m_lockHeldSinceNs);
    if (folderLock.timedOut())
        return Outcome::LockHeld;
    m_lockedAt = Clock::now();
    if (folderLock.refused() && !m_lockRefusalSaid) {
        log("UserDefault: cannot lock the folder of %s (%s), a write reads and merges again when another copy "
            "wrote meanwhile",
            m_path.c_str(), std::strerror(folderLock.error()));
        m_lockRefusalSaid = true;
    }

    // The temporary first: a folder that takes no file fails here, before the file is read.
    std::string temp = temporaryFor(m_path);
    int fd = ::mkostemps(&temp[0], static_cast<int>(kTemporaryEndSize), O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    auto dropTemp = [&](int error) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.c_str());
        return fail(error);
    };

    // Another writer that does not lock (or a folder that cannot be locked) may replace the file
    // between the read and the rename: then it is read and merged again. One that keeps at it
    // leaves the values pending for the next try.
    constexpr int kMostReads = 16;
    for (int reads = 0;; ++reads) {
        if (reads == kMostReads)
            return dropTemp(EBUSY);
        FileIdentity now = identify(m_path);
        if (!m_baseValid || !(m_baseIdentity == now)) {
            if (!readBase(now)) {
                // Still unreadable now, under the lock: kept aside, so nothing in it is lost.
                if (!keepAside(atEnd)) {
                    ::close(fd);
                    ::unlink(temp.c_str());
                    return Outcome::Failed;
                }
                now = FileIdentity();
                readBase(now);
            }
        }
        if (::ftruncate(fd, 0) != 0)
            return dropTemp(errno);
        int written = 0;
        try {
            if (hooks.beforeSerialize)
                hooks.beforeSerialize();
            // Heap, not the writer's stack: the block is large.
            auto output = std::make_unique<FileOutput>(fd);
            if (m_baseIsGames) {
                // The game's values already hold every change taken. One changed while they are
                // walked is pending for the next write; a record of a kind this reader does not
                // know that the game replaced meanwhile is written once, as it was.
                // Their keys end to end, in key order, with where each ends: no allocation per key.
                std::string unknownText;
                std::vector<std::size_t> unknownEnds;
                const auto unknownKey = [&](std::size_t i) {
                    const std::size_t at = i == 0 ? 0 : unknownEnds[i - 1];
                    return std::string_view(unknownText).substr(at, unknownEnds[i] - at);
                };
                const auto writtenAsUnknown = [&](std::string_view key) {
                    std::size_t low = 0;
                    std::size_t high = unknownEnds.size();
                    while (low < high) {
                        const std::size_t mid = low + (high - low) / 2;
                        if (unknownKey(mid) < key)
                            low = mid + 1;
                        else
                            high = mid;
                    }
                    return low < unknownEnds.size() && unknownKey(low) == key;
                };
                serializeTo(
                    m_game, *output,
                    [&](auto&& write) {
                        walkGameValues(&PreferenceStore::m_unknown, hooks.betweenBatches,
                                       [&](std::string_view key, std::string_view raw) {
                                           unknownText += key;
                                           unknownEnds.push_back(unknownText.size());
                                           write(key, raw);
                                       });
                    },
                    [&](auto&& write) {
                        walkGameValues(&PreferenceStore::m_entries, hooks.betweenBatches,
                                       [&](std::string_view key, const EntryPtr& e) {
                                           if (!writtenAsUnknown(key))
                                               write(key, *e);
                                       });
                    });
            } else {
                applyChanges(m_unwritten, m_baseEntries, m_baseUnknown);
                serializeTo(
                    m_game, *output,
                    [&](auto&& write) {
                        for (const auto& [key, raw] : m_baseUnknown) {
                            if (m_baseEntries.count(key) == 0)
                                write(key, raw);
                        }
                    },
                    [&](auto&& write) {
                        for (const auto& [key, e] : m_baseEntries)
                            write(key, *e);
                    });
            }
            written = output->error();
        } catch (const std::bad_alloc&) {
            // On the writer's thread this would end the game. The file stays as it is and the
            // changes stay pending (applied again, they give the same values).
            return dropTemp(ENOMEM);
        }
        if (written != 0)
            return dropTemp(written);
        if (sync && ::fsync(fd) != 0)
            return dropTemp(errno);
        if (hooks.beforeRename)
            hooks.beforeRename();
        if (identify(m_path) == now)
            break;
        m_baseValid = false;
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 || std::rename(temp.c_str(), m_path.c_str()) != 0)
        return dropTemp(errno);
    if (sync) {
        // The rename itself is durable only once the folder is.
        const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd >= 0) {
            ::fsync(folderFd);
            ::close(folderFd);
        }
    }
    // The parsed copy is now the file just written.
    m_baseIdentity = identify(m_path);
    m_baseValid = m_baseIdentity.exists;
    m_unwritten.clear();
    m_writeFailing = false;
    return Outcome::Written;
}

bool PreferenceStore::keepAside(bool atEnd)
{
    // Never over another file kept aside (the player's values of an earlier failure): the first
    // free name of ".bad", ".bad.1"...; the rename itself refuses a name taken meanwhile.
    std::string aside;
    int error = EEXIST;
    for (int n = 0; n < kMostKeptAside && error == EEXIST; ++n) {
        aside = m_path + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n));
        if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            error = 0;
        } else if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the no-replace rename: checked first, under the folder's lock.
            struct stat info {};
            if (::lstat(aside.c_str(), &info) == 0)
                error = EEXIST;
            else
                error = std::rename(m_path.c_str(), aside.c_str()) == 0 ? 0 : errno;
        } else {
            error = errno;
        }
    }
    if (error == 0 || error == ENOENT) {
        if (error == 0)
            log("UserDefault: the unreadable %s is kept as %s", m_path.c_str(), aside.c_str());
        return true;
    }
    if (!m_writeFailing && !atEnd) {
        if (error == EEXIST)
            log("UserDefault: cannot keep %s aside, %s.bad to %s are taken, not writing over it", m_path.c_str(),
                m_path.c_str(), aside.c_str());
        else
            log("UserDefault: cannot keep %s aside as %s (%s), not writing over it", m_path.c_str(), aside.c_str(),
                std::strerror(error));
    }
    m_writeFailing = true;
    m_lastError = error;
    return false;
}

template <typename Map, typename Visit>
void PreferenceStore::walkGameValues(const Map PreferenceStore::*map, const std::function<void()>& betweenBatches,
                                     Visit visit) const
{
    constexpr std::size_t kBatchRecords = 256;
    constexpr std::size_t kBatchBytes = 64 * 1024;
    constexpr bool kRaw = std::is_same_v<typename Map::mapped_type, std::string>;
    // A batch keeps its keys (and a newer writer's records) end to end in one buffer, reused from
    // one batch to the next: the walk asks the heap for nothing per record. A thread that got no
    // heap arena of its own (under an address limit) pays a system call for each allocation, and
    // a large store has a million keys.
    struct Slot {
        std::size_t keyAt;
        std::size_t keySize;
        std::size_t rawAt;
        std::size_t rawSize;
        EntryPtr entry;
    };
    std::vector<Slot> batch;
    batch.reserve(kBatchRecords);
    std::string text;
    std::string after;
    for (bool first = true;; first = false) {
        batch.clear();
        text.clear();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const Map& records = this->*map;
            // From the last key written: one erased or added meanwhile moves no other.
            auto it = first ? records.begin() : records.upper_bound(after);
            for (; it != records.end() && batch.size() < kBatchRecords &&
                   text.size() + batch.size() * sizeof(Slot) < kBatchBytes;
                 ++it) {
                Slot slot{text.size(), it->first.size(), 0, 0, nullptr};
                text += it->first;
                if constexpr (kRaw) {
                    slot.rawAt = text.size();
                    slot.rawSize = it->second.size();
                    text += it->second;
                } else {
                    slot.entry = it->second;
                }
                batch.push_back(std::move(slot));
            }
        }
        if (batch.empty())
            return;
        const std::string_view kept(text);
        for (const Slot& slot : batch) {
            if constexpr (kRaw)
                visit(kept.substr(slot.keyAt, slot.keySize), kept.substr(slot.rawAt, slot.rawSize));
            else
                visit(kept.substr(slot.keyAt, slot.keySize), slot.entry);
        }
        after.assign(text, batch.back().keyAt, batch.back().keySize);
        if (betweenBatches)
            betweenBatches();
    }
}

template <typename Output, typename EachUnknown, typename EachEntry>
void PreferenceStore::serializeTo(const GameRecord& game, Output& output, EachUnknown eachUnknown,
                                  EachEntry eachEntry)
{
    rapidjson::Writer<Output, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                      rapidjson::kWriteNanAndInfFlag>
        writer(output);
    writer.StartObject();
    writer.Key("format");
    writer.String(kFormatName);
    writer.Key("version");
    writer.Int(kFormatVersion);
    if (!game.empty()) {
        // Which game wrote the file: a game started later without a file of its own takes it
        // only when it is this one.
        writer.Key("game");
        writer.StartObject();
        for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"savesFolder", game.savesFolder},
                                         {"name", game.name},
                                         {"resources", game.resources}}) {
            if (value.empty())
                continue;
            writer.Key(key);
            writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()), true);
        }
        writer.EndObject();
    }
    writer.Key("values");
    writer.StartObject();
    eachUnknown([&writer](std::string_view key, std::string_view record) {
        writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()), true);
        writer.RawValue(record.data(), record.size(), rapidjson::kObjectType);
    });
    eachEntry([&writer](std::string_view key, const Entry& e) {
        writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()), true);
        writer.StartObject();
        writer.Key(kindName(e.kind));
        switch (e.kind) {
        case Kind::Bool: writer.Bool(e.boolValue); break;
        case Kind::String:
            writer.String(e.text.data(), static_cast<rapidjson::SizeType>(e.text.size()), true);
            break;
        case Kind::Float:
        case Kind::Double: writer.Double(e.number); break;
        }
        writer.EndObject();
    });
    writer.EndObject();
    writer.EndObject();
    output.Put('\n');
    output.Flush();
}

std::string PreferenceStore::serialize(const std::map<std::string, Entry>& entries, const RawRecords& unknown,
                                       const GameRecord& game)
{
    std::string text;
    TextOutput output{text};
    serializeTo(
        game, output,
        [&](auto&& write) {
            for (const auto& [key, record] : unknown) {
                if (entries.count(key) == 0)
                    write(key, record);
            }
        },
        [&](auto&& write) {
            for (const auto& [key, e] : entries)
                write(key, e);
        });
    return text;
}

bool PreferenceStore::parse(const std::string& text, std::map<std::string, Entry>& entries, RawRecords* unknown,
                            GameRecord* game)
{
    // Iterative parsing: a deeply nested file must not exhaust the stack.
    constexpr unsigned kFlags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseStopWhenDoneFlag |
                                rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    std::map<std::string, Entry> parsed;
    RawRecords skipped;
    GameRecord writer;
    StoreFileReader handler(parsed, skipped, writer);
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, ThrowingAllocator> reader;
    rapidjson::MemoryStream bytes(text.data(), text.size());
    reader.Parse<kFlags>(bytes, handler);
    if (reader.HasParseError() || !handler.complete())
        return false;
    entries = std::move(parsed);
    if (unknown)
        *unknown = std::move(skipped);
    if (game)
        *game = std::move(writer);
    return true;
}

} // namespace mica
