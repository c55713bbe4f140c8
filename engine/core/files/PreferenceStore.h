#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace mica {

/**
 * @brief The platform's preference store: typed values under string keys in one JSON file
 * (written to a temp file and renamed, so a crash leaves the old or the new file, never half of
 * one). `UserDefault` keeps its values here.
 *
 * Changes are kept in memory and written by a writer thread at most once a second (a crash loses
 * at most that second), by `synchronize`, and when the store is destroyed (at exit too): a game
 * that stores a value every frame never waits for the disk. A write that fails (a full disk)
 * leaves the values pending: the writer tries again every second until one succeeds, and the
 * store's end tries once more and says when it still cannot. Temporaries that killed writers
 * left are removed when a store opens; those of a live process (a second copy of the game) stay.
 * A second copy storing into the same file loses nothing: each write takes the file's values
 * and puts over them only the keys this store changed since its last write (both storing one
 * key: the later write wins).
 *
 * Each value keeps its kind (bool, string, float, double); reading it as another kind converts:
 * - as bool: numbers are true when not 0; text is true when, after blanks, a sign and leading
 *   zeros, it starts with Y, y, T, t or a digit 1 to 9 ("YES", "true", "1");
 * - as text: bools give "1" or "0", numbers their shortest exact decimal text;
 * - as a number: bools give 1 or 0, text its leading decimal number (0 when there is none).
 *
 * Records of a kind this reader does not know are skipped and written back unchanged. A file that
 * exists but cannot be opened or parsed is reported once and the store starts empty; before the
 * first write replaces it, the old file is kept aside as "<file>.bad", so no saved value is lost.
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

    /// Loads `path` when it exists.
    explicit PreferenceStore(std::string path);
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;
    /// Writes what is still pending.
    ~PreferenceStore();

    /// The process's store: "UserDefault.json" in the writable folder, opened on first use.
    static PreferenceStore* getInstance();
    /// Forgets the process's store (its file stays); the next getInstance reads the file again.
    static void destroyInstance();
    /// Writes the process's store now when it is open and has unwritten changes (the host calls
    /// it when the game goes to the background).
    static void writePending();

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

    /// Writes the file and forces it to the disk. False when it cannot (said in a log line at the
    /// first failure of a run of them); the values stay pending.
    bool synchronize();

    const std::string& getPath() const { return m_path; }

    /// A stored number as single precision; values beyond its range become infinities.
    static float toFloat(double value);

    /// Records this reader cannot read, as their JSON text, by key.
    using RawRecords = std::map<std::string, std::string>;

    /// The file's text for `entries` (and the `unknown` records, unless a key has an entry), and
    /// back. Parsing is false for any text that is not a store file; records it cannot read go
    /// to `unknown` when given, else they are skipped.
    static std::string serialize(const std::map<std::string, Entry>& entries, const RawRecords& unknown = {});
    static bool parse(const std::string& text, std::map<std::string, Entry>& entries,
                      RawRecords* unknown = nullptr);

private:
    static constexpr std::chrono::seconds kWriteInterval{1};

    void load();
    /// Removes the temporaries of writes that never finished (the process was killed mid-write),
    /// not those of a process still running.
    void removeStaleTemporaries();
    void set(const std::string& key, Entry entry);
    /// Called with the mutex held after a change: wakes (or starts) the writer.
    void markChanged();
    void writeLoop();
    /// Writes the file; a failed write leaves the values pending. `atEnd` leaves the failure's
    /// line to the caller.
    bool save(bool sync, bool atEnd = false);
    /// The file's values, another copy's writes included, with this copy's changes over them.
    std::string textToWrite() const;

    mutable std::mutex m_mutex;
    std::string m_path;
    std::map<std::string, Entry> m_entries;
    bool m_pending{false};
    bool m_stopping{false};
    std::chrono::steady_clock::time_point m_lastWrite{};
    std::condition_variable m_wake;
    std::thread m_writer;
    RawRecords m_unknown;
    // Keys set or removed since the last write that succeeded.
    std::set<std::string> m_changed;
    // The file on disk could not be read: move it aside before writing over it.
    bool m_keepAside{false};
    // The last write failed (and said so): the next failures are silent until one succeeds.
    bool m_writeFailing{false};
    int m_lastError{0};
};

} // namespace mica
