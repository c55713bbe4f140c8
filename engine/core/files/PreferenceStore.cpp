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
#include <sstream>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/base/Log.h"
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

using RecordWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                      rapidjson::CrtAllocator, rapidjson::kWriteNanAndInfFlag>;

// Deepest nesting kept inside a record this reader does not know; a file with deeper records is
// not taken as a store file (and is kept aside before it is written over).
constexpr int kMaxRecordDepth = 64;

// Writes a record back as it came: numbers keep their own text, taken from `text`, the same record
// read with numbers as strings, which runs in step with `typed`. False when it nests too deep.
bool writeRecord(RecordWriter& writer, const rapidjson::Value& typed, const rapidjson::Value* text, int depth)
{
    if (depth > kMaxRecordDepth)
        return false;
    if (typed.IsObject()) {
        const bool inStep = text && text->IsObject() && text->MemberCount() == typed.MemberCount();
        auto textMember = inStep ? text->MemberBegin() : rapidjson::Value::ConstMemberIterator();
        writer.StartObject();
        for (const auto& member : typed.GetObject()) {
            writer.Key(member.name.GetString(), member.name.GetStringLength(), true);
            if (!writeRecord(writer, member.value, inStep ? &textMember->value : nullptr, depth + 1))
                return false;
            if (inStep)
                ++textMember;
        }
        writer.EndObject();
    } else if (typed.IsArray()) {
        const bool inStep = text && text->IsArray() && text->Size() == typed.Size();
        writer.StartArray();
        for (rapidjson::SizeType i = 0; i < typed.Size(); ++i)
            if (!writeRecord(writer, typed[i], inStep ? &(*text)[i] : nullptr, depth + 1))
                return false;
        writer.EndArray();
    } else if (typed.IsNumber() && text && text->IsString()) {
        writer.RawValue(text->GetString(), text->GetStringLength(), rapidjson::kNumberType);
    } else {
        typed.Accept(writer);
    }
    return true;
}

// A record written by a newer or another writer: kept as its JSON text, to be written back as it
// came. A later record under the same key wins, as it does for records that are read.
bool keepUnknown(const std::string& key, const rapidjson::Value& record, const rapidjson::Value* recordText,
                 std::map<std::string, PreferenceStore::Entry>& parsed, PreferenceStore::RawRecords& skipped)
{
    rapidjson::StringBuffer buffer;
    RecordWriter writer(buffer);
    if (!writeRecord(writer, record, recordText, 0))
        return false;
    parsed.erase(key);
    skipped[key] = std::string(buffer.GetString(), buffer.GetSize());
    return true;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The whole file's text; false with errno set when it cannot be read.
bool readWhole(const std::string& path, std::string& text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[16384];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(n));
    const int readError = n < 0 ? errno : 0;
    ::close(fd);
    errno = readError;
    return readError == 0;
}

// Held while a store reads the file, merges and renames its own in, so that no copy of a game
// renames over a file another copy wrote after it read it. The other copy holds it for one write,
// however long that takes: one stopped (a debugger, a busy disk) holds it until it goes on, one
// killed lets go of it at once.
class FolderLock {
public:
    FolderLock(const std::string& folder, bool refused, const std::string& file)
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
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                m_error = errno;
                return;
            }
            ::usleep(2000);
        }
        log("UserDefault: waiting for another copy of the game writing %s", file.c_str());
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_error = errno;
                return;
            }
        }
        m_locked = true;
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool locked() const { return m_locked; }
    /// The folder could be opened, but not locked.
    bool refused() const { return m_fd >= 0 && !m_locked; }
    int error() const { return m_error; }

private:
    int m_fd;
    bool m_locked{false};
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

bool writeAllAt(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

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

std::vector<std::string>& earlierFiles()
{
    static std::vector<std::string> files;
    return files;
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

PreferenceStore::PreferenceStore(std::string path, std::vector<std::string> earlier) : m_path(std::move(path))
{
    removeStaleTemporaries();
    load();
    if (m_path.empty() || !m_entries.empty() || !m_unknown.empty() || ::access(m_path.c_str(), F_OK) == 0)
        return;
    // No file of its own yet: the values an earlier build kept elsewhere are this store's start,
    // and its first write puts them in its own file.
    for (const std::string& file : earlier) {
        std::string text;
        if (file.empty() || file == m_path || !readWhole(file, text) || !parse(text, m_entries, &m_unknown))
            continue;
        m_baseEntries = m_entries;
        m_baseUnknown = m_unknown;
        log("UserDefault: %s does not exist yet, starting from the values saved in %s", m_path.c_str(), file.c_str());
        return;
    }
}

bool PreferenceStore::FileIdentity::operator==(const FileIdentity& other) const
{
    return exists == other.exists &&
           (!exists || (device == other.device && inode == other.inode && size == other.size &&
                        modifiedNs == other.modifiedNs));
}

void PreferenceStore::setWriteHooks(WriteHooks hooks)
{
    std::lock_guard<std::mutex> lock(hooksMutex());
    writeHooks() = std::move(hooks);
}

void PreferenceStore::setEarlierFiles(std::vector<std::string> files)
{
    std::lock_guard<std::mutex> lock(processStoreMutex());
    earlierFiles() = std::move(files);
}

namespace {

bool isTemporarySuffix(const std::string& name, std::size_t from)
{
    if (name.size() != from + 6)
        return false;
    for (std::size_t i = from; i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

// Whether `name` is a temporary writeFileAtomically made for `file` ("<file>.<pid>.XXXXXX", or
// "<file>.XXXXXX" from writers that did not name their process) that no live process writes.
bool isStaleTemporaryOf(const std::string& name, const std::string& file)
{
    if (name.size() <= file.size() + 1 || name.compare(0, file.size(), file) != 0 || name[file.size()] != '.')
        return false;
    const std::size_t start = file.size() + 1;
    if (isTemporarySuffix(name, start))
        return true;
    const std::size_t dot = name.find('.', start);
    if (dot == std::string::npos || dot == start || !isTemporarySuffix(name, dot + 1))
        return false;
    long long pid = 0;
    for (std::size_t i = start; i < dot; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])) || dot - start > 9)
            return false;
        pid = pid * 10 + (name[i] - '0');
    }
    if (pid <= 0)
        return false;
    // A second copy of the game writes the same file: its temporaries are not stale while it runs.
    if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)
        return false;
    return true;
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
    // The writer's base starts as the file read here: a write that finds the file unchanged (or
    // gone) does not read it again.
    const FileIdentity identity = identify(m_path);
    std::string text;
    if (!readWhole(m_path, text)) {
        if (errno != ENOENT)
            log("UserDefault: cannot read %s (%s), starting empty", m_path.c_str(), std::strerror(errno));
        else
            m_baseValid = true;
        return;
    }
    if (!parse(text, m_entries, &m_unknown)) {
        m_entries.clear();
        m_unknown.clear();
        log("UserDefault: %s is not a preference file, starting empty", m_path.c_str());
        return;
    }
    m_baseEntries = m_entries;
    m_baseUnknown = m_unknown;
    m_baseIdentity = identity;
    m_baseValid = true;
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
    if (pending && !save(true, true))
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
            fileUtils ? fileUtils->getWritablePath() + "UserDefault.json" : "", earlierFiles());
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
    const Entry& e = it->second;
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
    const Entry& e = it->second;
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
    const Entry& e = it->second;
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
    Entry e;
    e.kind = Kind::Bool;
    e.boolValue = value;
    set(key, std::move(e));
}

void PreferenceStore::setString(const std::string& key, const std::string& value)
{
    Entry e;
    e.kind = Kind::String;
    e.text = value;
    set(key, std::move(e));
}

void PreferenceStore::setFloat(const std::string& key, float value)
{
    Entry e;
    e.kind = Kind::Float;
    e.number = value;
    set(key, std::move(e));
}

void PreferenceStore::setDouble(const std::string& key, double value)
{
    Entry e;
    e.kind = Kind::Double;
    e.number = value;
    set(key, std::move(e));
}

void PreferenceStore::remove(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool known = m_entries.erase(key) != 0;
    if (m_unknown.erase(key) != 0 || known) {
        m_changed.insert(key);
        markChanged();
    }
}

void PreferenceStore::set(const std::string& key, Entry entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[key] = std::move(entry);
    m_unknown.erase(key);
    m_changed.insert(key);
    markChanged();
}

void PreferenceStore::markChanged()
{
    m_pending = true;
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
        using Duration = std::chrono::steady_clock::duration;
        const Duration pause = std::min<Duration>(m_lastHeld, kWriteInterval);
        const auto due = m_writeNow && !m_failing ? m_lastWriteEnd + pause : m_lastWrite + kWriteInterval;
        if (std::chrono::steady_clock::now() < due) {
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

bool PreferenceStore::synchronize() { return save(true); }

void PreferenceStore::requestWrite()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pending || m_path.empty())
        return;
    m_writeNow = true;
    markChanged();
}

namespace {

void applyChanges(const std::map<std::string, PreferenceStore::Entry>& set, const PreferenceStore::RawRecords& raw,
                  const std::set<std::string>& removed, std::map<std::string, PreferenceStore::Entry>& entries,
                  PreferenceStore::RawRecords& unknown)
{
    for (const std::string& key : removed) {
        entries.erase(key);
        unknown.erase(key);
    }
    for (const auto& [key, entry] : set) {
        unknown.erase(key);
        entries[key] = entry;
    }
    for (const auto& [key, record] : raw) {
        entries.erase(key);
        unknown[key] = record;
    }
}

} // namespace

bool PreferenceStore::save(bool sync, bool atEnd)
{
    std::lock_guard<std::mutex> writing(m_writeMutex);
    {
        // Only the changed keys are copied here: a game's call waits for this, never for the disk.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastWrite = std::chrono::steady_clock::now();
        for (const std::string& key : m_changed) {
            m_unwritten.entries.erase(key);
            m_unwritten.raw.erase(key);
            m_unwritten.removed.erase(key);
            if (auto entry = m_entries.find(key); entry != m_entries.end())
                m_unwritten.entries.emplace(key, entry->second);
            else if (auto record = m_unknown.find(key); record != m_unknown.end())
                m_unwritten.raw.emplace(key, record->second);
            else
                m_unwritten.removed.insert(key);
        }
        m_changed.clear();
        if (m_path.empty()) {
            m_pending = false;
            m_unwritten = Changes();
            m_lastError = ENOENT;
            return false;
        }
    }
    m_lockedAt = std::chrono::steady_clock::now();
    const bool written = writeOut(sync, atEnd);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastWriteEnd = std::chrono::steady_clock::now();
    m_lastHeld = m_lastWriteEnd - m_lockedAt;
    m_failing = !written;
    if (written && m_changed.empty())
        m_pending = false;
    return written;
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
    return identity;
}

bool PreferenceStore::readBase(const FileIdentity& now)
{
    m_baseValid = false;
    if (now.exists) {
        std::string text;
        if (!readWhole(m_path, text))
            return false;
        if (!parse(text, m_baseEntries, &m_baseUnknown)) {
            errno = EINVAL;
            return false;
        }
    }
    // Gone (or never written): the last values known to be in it are the base, and this copy's
    // changes go over them.
    m_baseIdentity = now;
    m_baseValid = true;
    return true;
}

bool PreferenceStore::writeOut(bool sync, bool atEnd)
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
        return false;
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
    FolderLock folderLock(folder, hooks.refuseFolderLock, m_path);
    m_lockedAt = std::chrono::steady_clock::now();
    if (folderLock.refused() && !m_lockRefusalSaid) {
        log("UserDefault: cannot lock the folder of %s (%s), a write reads and merges again when another copy "
            "wrote meanwhile",
            m_path.c_str(), std::strerror(folderLock.error()));
        m_lockRefusalSaid = true;
    }

    // The temporary first: a folder that takes no file fails here, before the file is read.
    std::string temp = m_path + "." + std::to_string(::getpid()) + ".XXXXXX";
    int fd = ::mkostemp(&temp[0], O_CLOEXEC);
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
                const std::string aside = m_path + ".bad";
                if (std::rename(m_path.c_str(), aside.c_str()) != 0 && errno != ENOENT) {
                    const int error = errno;
                    if (!m_writeFailing && !atEnd)
                        log("UserDefault: cannot keep %s aside as %s (%s), not writing over it", m_path.c_str(),
                            aside.c_str(), std::strerror(error));
                    m_writeFailing = true;
                    m_lastError = error;
                    ::close(fd);
                    ::unlink(temp.c_str());
                    return false;
                }
                log("UserDefault: the unreadable %s is kept as %s", m_path.c_str(), aside.c_str());
                now = FileIdentity();
                readBase(now);
            }
        }
        applyChanges(m_unwritten.entries, m_unwritten.raw, m_unwritten.removed, m_baseEntries, m_baseUnknown);
        const std::string text = serialize(m_baseEntries, m_baseUnknown);
        if (::ftruncate(fd, 0) != 0 || !writeAllAt(fd, text) || (sync && ::fsync(fd) != 0))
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
    m_unwritten = Changes();
    m_writeFailing = false;
    return true;
}

std::string PreferenceStore::serialize(const std::map<std::string, Entry>& entries, const RawRecords& unknown)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                      rapidjson::CrtAllocator, rapidjson::kWriteNanAndInfFlag>
        writer(buffer);
    writer.StartObject();
    writer.Key("format");
    writer.String(kFormatName);
    writer.Key("version");
    writer.Int(kFormatVersion);
    writer.Key("values");
    writer.StartObject();
    for (const auto& [key, record] : unknown) {
        if (entries.count(key) != 0)
            continue;
        writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()), true);
        writer.RawValue(record.data(), record.size(), rapidjson::kObjectType);
    }
    for (const auto& [key, e] : entries) {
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
    }
    writer.EndObject();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

bool PreferenceStore::parse(const std::string& text, std::map<std::string, Entry>& entries, RawRecords* unknown)
{
    // Iterative parsing: a deeply nested file must not exhaust the stack.
    constexpr unsigned kFlags =
        rapidjson::kParseNanAndInfFlag | rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseIterativeFlag;
    rapidjson::Document document;
    document.Parse<kFlags>(text.data(), text.size());
    if (document.HasParseError() || !document.IsObject())
        return false;
    auto format = document.FindMember("format");
    auto version = document.FindMember("version");
    auto values = document.FindMember("values");
    if (format == document.MemberEnd() || !format->value.IsString() ||
        std::strcmp(format->value.GetString(), kFormatName) != 0 || version == document.MemberEnd() ||
        !version->value.IsInt() || version->value.GetInt() != kFormatVersion ||
        values == document.MemberEnd() || !values->value.IsObject())
        return false;

    // The writer emits the shortest text that reads back exactly, but RapidJSON's own conversion
    // may misround it: numbers are converted again from their text, kept by a second reading.
    rapidjson::Document numberTexts;
    numberTexts.Parse<kFlags | rapidjson::kParseNumbersAsStringsFlag>(text.data(), text.size());
    rapidjson::Value::MemberIterator textMember;
    bool haveTexts = false;
    if (!numberTexts.HasParseError() && numberTexts.IsObject()) {
        auto textValues = numberTexts.FindMember("values");
        haveTexts = textValues != numberTexts.MemberEnd() && textValues->value.IsObject() &&
                    textValues->value.MemberCount() == values->value.MemberCount();
        if (haveTexts)
            textMember = textValues->value.MemberBegin();
    }

    std::map<std::string, Entry> parsed;
    RawRecords skipped;
    for (const auto& member : values->value.GetObject()) {
        std::string key(member.name.GetString(), member.name.GetStringLength());
        // Both readings saw the same text, so their members run in step.
        const rapidjson::Value* numberText = nullptr;
        const rapidjson::Value* recordText = haveTexts ? &textMember->value : nullptr;
        if (haveTexts) {
            if (textMember->value.IsObject() && textMember->value.MemberCount() == 1 &&
                textMember->value.MemberBegin()->value.IsString())
                numberText = &textMember->value.MemberBegin()->value;
            ++textMember;
        }
        const auto& record = member.value;
        if (!record.IsObject() || record.MemberCount() != 1) {
            if (!keepUnknown(key, record, recordText, parsed, skipped))
                return false;
            continue;
        }
        const auto& field = *record.MemberBegin();
        const std::string kind(field.name.GetString(), field.name.GetStringLength());
        Entry e;
        if (kind == "bool" && field.value.IsBool()) {
            e.kind = Kind::Bool;
            e.boolValue = field.value.GetBool();
        } else if (kind == "string" && field.value.IsString()) {
            e.kind = Kind::String;
            e.text.assign(field.value.GetString(), field.value.GetStringLength());
        } else if ((kind == "float" || kind == "double") && field.value.IsNumber()) {
            e.kind = kind == "float" ? Kind::Float : Kind::Double;
            e.number = field.value.GetDouble();
            if (numberText) {
                const char* begin = numberText->GetString();
                const char* end = begin + numberText->GetStringLength();
                double exact = 0.0;
                const auto result = std::from_chars(begin, end, exact);
                if (result.ec == std::errc() && result.ptr == end)
                    e.number = exact;
            }
            if (e.kind == Kind::Float)
                e.number = PreferenceStore::toFloat(e.number);
        } else {
            if (!keepUnknown(key, record, recordText, parsed, skipped))
                return false;
            continue;
        }
        skipped.erase(key);
        parsed[key] = std::move(e);
    }
    entries = std::move(parsed);
    if (unknown)
        *unknown = std::move(skipped);
    return true;
}

} // namespace mica
