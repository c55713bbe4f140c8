#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace mica {

/**
 * @brief The platform's preference store: typed values under string keys in one JSON file
 * (written to a temp file and renamed, so a crash leaves the old or the new file, never half of
 * one). `UserDefault` keeps its values here.
 *
 * Changes are kept in memory and written by a writer thread at most once a second (a crash loses
 * at most that second), at once by `flush` and `synchronize` (which return with the file and its
 * folder synced), soon after `requestWrite`, and when the store is destroyed (at exit too). Store
 * and read calls never wait for the disk or for another copy of the game: they touch only the
 * values in memory, and the writer takes the changed values in one step (however many there are)
 * and reads, merges and writes without holding them. A write that fails (a full disk) leaves the
 * values pending: the writer tries again every second until one succeeds, and the store's end
 * tries once more and says when it still cannot; a folder deleted meanwhile is made again.
 * Temporaries of this store's own name (".<file>.<pid>.XXXXXX.tmp") whose process is gone are
 * removed when a store opens; every other file in the folder stays, those named as earlier builds
 * named their temporaries too (a player's "<file>.2024.backup" has that form).
 *
 * A second copy storing into the same file loses nothing: each write takes the file's values and
 * puts over them only the keys this store changed since its last write (both storing one key: the
 * later write wins). The read, the merge and the rename happen under a lock on the folder, held
 * as long as the other copy writes, however long that is (a `flush` waits for it only
 * `kFlushWaitSetting`, then leaves the write to the writer); where the folder cannot be locked, a
 * write whose file changed since it was read reads and merges again before its rename.
 *
 * A store whose file is missing starts from the first of its earlier files that it can read (the
 * files earlier builds of the game kept its values in) and that is this game's: a file records
 * which game wrote it, and one of another game is passed over; its first write puts them in its
 * own file.
 *
 * A file is read in one pass into its values, so it costs about what its values take in memory;
 * one too large for the memory there is is refused with a line, as an unreadable one is.
 *
 * Each value keeps its kind (bool, string, float, double); reading it as another kind converts:
 * - as bool: numbers are true when not 0; text is true when, after blanks, a sign and leading
 *   zeros, it starts with Y, y, T, t or a digit 1 to 9 ("YES", "true", "1");
 * - as text: bools give "1" or "0", numbers their shortest exact decimal text;
 * - as a number: bools give 1 or 0, text its leading decimal number (0 when there is none).
 *
 * Records of a kind this reader does not know are skipped and written back unchanged. A file that
 * exists but cannot be read (not a regular file, larger than `kMaxFileBytesSetting`) or parsed is
 * reported once and the store starts empty; a write that still cannot read it keeps it aside as
 * "<file>.bad" first (".bad.1", ".bad.2"... when that name is taken, never over another one), so
 * no saved value is lost (one that finds it readable again, written by another copy meanwhile,
 * merges over it).
 *
 * Safe from any thread.
 */
class PreferenceStore {
public:
    enum class Kind { Bool, String, Float, Double };

    struct Entry {
        Kind kind{Kind::String};
        bool boolValue{false};
        double number{0.0};
        std::string text;
    };

    /// How long a `flush` waits for another copy of the game holding the folder's lock, in
    /// milliseconds, before it leaves the write to the writer.
    static constexpr const char* kFlushWaitSetting = "userdefault.flush_wait_ms";
    static constexpr int kDefaultFlushWaitMs = 100;
    /// The largest preference file read, in bytes.
    static constexpr const char* kMaxFileBytesSetting = "userdefault.max_file_bytes";
    static constexpr int kDefaultMaxFileBytes = 268435456;
    /// Files kept aside: "<file>.bad", then "<file>.bad.1" up to this one less.
    static constexpr int kMostKeptAside = 100;

    /// Which game wrote a file: what named its saves folder ("savesFolder", else the title), and
    /// the resources folder it ran from. Recorded in every file a store with a game writes.
    struct GameRecord {
        std::string savesFolder;
        std::string name;
        std::string resources;
        bool empty() const { return savesFolder.empty() && name.empty() && resources.empty(); }
        /// The game `writer` recorded is this one, as far as the writer named itself: its
        /// "savesFolder"; else its title; else its resources folder.
        bool sameGameAs(const GameRecord& writer) const;
    };
    /// A file an earlier build may have kept this game's values in. One that records no game
    /// (written before files did) is taken only when `takenWithoutRecord`.
    struct EarlierFile {
        EarlierFile(std::string file, bool withoutRecord = true)
            : path(std::move(file)), takenWithoutRecord(withoutRecord)
        {
        }
        EarlierFile(const char* file) : path(file) {}
        std::string path;
        bool takenWithoutRecord{true};
    };

    /// Loads `path` when it exists, else the first of `earlierFiles` that can be read and is
    /// `game`'s (with no game given, any that can be read). Its writes record `game`.
    explicit PreferenceStore(std::string path, std::vector<EarlierFile> earlierFiles = {}, GameRecord game = {});
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;
    /// Writes what is still pending.
    ~PreferenceStore();

    /// The process's store: "UserDefault.json" in the writable folder, opened on first use.
    static PreferenceStore* getInstance();
    /// Forgets the process's store (its file stays); the next getInstance reads the file again.
    static void destroyInstance();
    /// Asks the process's store, when it is open and has unwritten changes, to write them now (the
    /// host calls it when the game goes to the background). Returns at once.
    static void writePending();
    /// Has the process's store, when it is open, write its pending values and returns with them
    /// on the disk (as `synchronize`). The host's ordered end calls it before any step that could
    /// fail, so that what a game stored in its last frames outlives a crash of the end.
    static void synchronizeInstance();
    /// The files earlier builds kept this game's values in, tried in order when the process's
    /// store finds no file of its own (the host sets them before the store opens).
    static void setEarlierFiles(std::vector<EarlierFile> files);
    /// The game the process's store writes for, and whose earlier files it takes.
    static void setGame(GameRecord game);

    bool has(const std::string& key) const;
    /// False (and `out` untouched) when nothing is stored under the key.
    bool getBool(const std::string& key, bool& out) const;
    bool getString(const std::string& key, std::string& out) const;
    bool getDouble(const std::string& key, double& out) const;

    void setBool(const std::string& key, bool value);
    void setString(const std::string& key, const std::string& value);
    void setFloat(const std::string& key, float value);
    void setDouble(const std::string& key, double value);
    void remove(const std::string& key);

    /// Writes the pending values now and returns with them on the disk, the file and its folder
    /// synced (true). Waits for a write the writer has begun, and for another copy of the game
    /// holding the folder's lock at most `kFlushWaitSetting` (counted from when the lock was
    /// first found held): then the writer writes them once the other copy lets go, said once in a
    /// log line, and it is false. False too when the write fails (said as the writer's failures
    /// are); the values stay pending.
    bool flush();
    /// Writes the file and forces it to the disk; waits for the write (and for another copy
    /// holding the folder's lock, however long). False when it cannot (said in a log line at the
    /// first failure of a run of them); the values stay pending.
    bool synchronize();
    /// Has the writer write the pending values to the disk soon, without waiting for it.
    void requestWrite();

    const std::string& getPath() const { return m_path; }

    /// A stored number as single precision; values beyond its range become infinities.
    static float toFloat(double value);

    /// Records this reader cannot read, as their JSON text, by key.
    using RawRecords = std::map<std::string, std::string>;

    /// The file's text for `entries` (and the `unknown` records, unless a key has an entry, and
    /// the game that wrote it unless empty), and back. Parsing is false for any text that is not a
    /// store file; records it cannot read go to `unknown` when given, else they are skipped.
    /// Parsing throws std::bad_alloc when memory runs out.
    static std::string serialize(const std::map<std::string, Entry>& entries, const RawRecords& unknown = {},
                                 const GameRecord& game = {});
    static bool parse(const std::string& text, std::map<std::string, Entry>& entries,
                      RawRecords* unknown = nullptr, GameRecord* game = nullptr);

    /// Lets tests stand in for a folder that cannot be locked, for another writer acting between
    /// a write's read and its rename, and for a write stalled with the changes taken. Not for games.
    struct WriteHooks {
        bool refuseFolderLock{false};
        std::function<void()> beforeRename;
        std::function<void()> afterTakingChanges;
        /// Runs after a file's bytes are read and before they are parsed (memory running out there).
        std::function<void()> beforeParse;
        /// Runs before a write puts the values into the file's text (memory running out there).
        std::function<void()> beforeSerialize;
        /// Runs while a write puts the game's values into the file's text, between two batches of
        /// them (the game storing meanwhile).
        std::function<void()> betweenBatches;
    };
    static void setWriteHooks(WriteHooks hooks);

private:
    static constexpr std::chrono::seconds kWriteInterval{1};

    using EntryPtr = std::shared_ptr<const Entry>;
    /// Keys set or removed (null), each with the value it was set to.
    using Changes = std::map<std::string, EntryPtr>;
    /// Which file a parsed copy was read from: any write by another copy renames a new one in.
    /// The change time too, which no one can set back: a file rewritten in place of the same size
    /// with its modification time given back (`touch -r`, a copy restored with its times), or
    /// renamed in on an inode freed meanwhile, is told apart unless it came within one tick of
    /// the file system's clock.
    struct FileIdentity {
        bool exists{false};
        dev_t device{};
        ino_t inode{};
        off_t size{};
        long long modifiedNs{};
        long long changedNs{};
        bool operator==(const FileIdentity& other) const;
    };
    enum class Outcome { Written, Failed, LockHeld };
    using Clock = std::chrono::steady_clock;

    void load();
    /// Removes the temporaries of writes that never finished (the process was killed mid-write),
    /// not those of a process still running.
    void removeStaleTemporaries();
    void set(const std::string& key, EntryPtr entry);
    /// Called with the mutex held after a change: wakes (or starts) the writer.
    void markChanged();
    void writeLoop();
    /// Writes the file; a failed write leaves the values pending. `atEnd` leaves the failure's
    /// line to the caller. Waits for the folder's lock until `lockDeadline` (none: as long as it
    /// takes). Takes the values' mutex only to take the changes.
    Outcome save(bool sync, bool atEnd = false, const Clock::time_point* lockDeadline = nullptr);
    /// save() with m_writeMutex held.
    Outcome saveLocked(bool sync, bool atEnd, const Clock::time_point* lockDeadline);
    /// The disk work of a write, with m_writeMutex held: the file's values, another copy's writes
    /// included, with m_unwritten over them, renamed in under the folder's lock.
    Outcome writeOut(bool sync, bool atEnd, const Clock::time_point* lockDeadline);
    /// Brings m_base up to the file as it is now; false (errno set) when the file exists but
    /// cannot be read or parsed.
    bool readBase(const FileIdentity& now);
    /// Moves the unreadable file aside under the first free name; false (and a line) when it
    /// cannot, and then nothing may be written over it.
    bool keepAside(bool atEnd);
    static FileIdentity identify(const std::string& path);
    /// serialize() into `output` (a JSON writer's stream, flushed at the end): `eachUnknown` and
    /// `eachEntry` hand the records, in key order, to the callback they are given.
    template <typename Output, typename EachUnknown, typename EachEntry>
    static void serializeTo(const GameRecord& game, Output& output, EachUnknown eachUnknown, EachEntry eachEntry);
    /// Hands `visit` the game's records of `map` (m_unknown or m_entries) in key order, a few at a
    /// time under the values' mutex: the game's calls wait for one batch at most, and the store
    /// keeps no copy of its keys.
    template <typename Map, typename Visit>
    void walkGameValues(const Map PreferenceStore::*map, const std::function<void()>& betweenBatches,
                        Visit visit) const;

    mutable std::mutex m_mutex;
    std::string m_path;
    const GameRecord m_game;
    std::map<std::string, EntryPtr> m_entries;
    bool m_pending{false};
    bool m_stopping{false};
    bool m_writeNow{false};
    // The last write failed: the writer waits the interval before the next try, flush or not.
    bool m_failing{false};
    // Nothing is pending and the last write was synced (or there was none): a flush has nothing to do.
    bool m_onDisk{true};
    // A flush left its write to the writer, and said so: said again only after a write succeeds.
    bool m_handOverSaid{false};
    Clock::time_point m_lastWrite{};
    // When the last write ended, and how long it held the folder's lock.
    Clock::time_point m_lastWriteEnd{};
    Clock::duration m_lastHeld{};
    std::condition_variable m_wake;
    std::thread m_writer;
    RawRecords m_unknown;
    // What was set or removed since the writer last took the changes: taken whole, by a swap.
    Changes m_changes;

    // When a write first found the folder's lock held by another copy (0: not held), kept until a
    // write gets it: a flush waits from then, not from its own start.
    std::atomic<long long> m_lockHeldSinceNs{0};

    // The writer's own state, under m_writeMutex (never held by the game's calls but `flush`).
    std::mutex m_writeMutex;
    // When this write took the folder's lock.
    Clock::time_point m_lockedAt{};
    // Changes taken from m_changes that are not on the disk yet.
    Changes m_unwritten;
    // The file as last read or written, parsed (m_unwritten may already be applied over it:
    // applying it again changes nothing), and which file that was.
    // Values shared with the game's where they are the same.
    std::map<std::string, EntryPtr> m_baseEntries;
    RawRecords m_baseUnknown;
    FileIdentity m_baseIdentity;
    // The file (m_baseIdentity; or, gone, the last known to be in it) holds the game's values with
    // the changes since over them: loaded by this store, written by it, or none yet. A write then
    // writes the game's values as they are and m_baseEntries stays empty: no second copy of the
    // keys. Only another copy's file, read by a write, is kept parsed.
    bool m_baseIsGames{false};
    bool m_baseValid{false};
    // The last write failed (and said so): the next failures are silent until one succeeds.
    bool m_writeFailing{false};
    bool m_lockRefusalSaid{false};
    bool m_folderRemadeSaid{false};
    int m_lastError{0};
};

} // namespace mica
