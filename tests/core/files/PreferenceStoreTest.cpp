#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/files/PreferenceStore.h"
#include "support/HeapPeak.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace mica {
namespace {

namespace fs = std::filesystem;

class PreferenceStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.valid());
        path = m_temp.path().string() + "/UserDefault.json";
    }

    void writeFile(const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::string readAll(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    /// A store started now reads each key's value from the file; "-" for a key it does not hold.
    void expectStored(const std::map<std::string, std::string>& values) const
    {
        PreferenceStore next(path);
        for (const auto& [key, value] : values) {
            std::string text = "-";
            next.getString(key, text);
            EXPECT_EQ(text, value) << key;
        }
    }

    std::string path;

private:
    test::TempDir m_temp{"mica-prefs"};
};

// Waits (bounded, for a loaded machine) until `done` holds.
template <typename Condition>
bool eventually(Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string storeText(const std::map<std::string, std::string>& values)
{
    std::map<std::string, PreferenceStore::Entry> entries;
    for (const auto& [key, value] : values) {
        PreferenceStore::Entry entry;
        entry.text = value;
        entries[key] = entry;
    }
    return PreferenceStore::serialize(entries);
}

// Replaces the file as another copy of the game does: a new file renamed over it.
void renameIn(const std::string& path, const std::string& text)
{
    const std::string temp = path + ".other";
    std::ofstream(temp, std::ios::binary) << text;
    std::rename(temp.c_str(), path.c_str());
}

TEST_F(PreferenceStoreTest, ValuesSurviveARestartOfTheStore)
{
    const std::string withNul("a\0b", 3);
    {
        PreferenceStore store(path);
        store.setBool("flag", true);
        store.setString("name", "héllo \"quoted\"\n");
        store.setString(withNul, withNul);
        store.setFloat("ratio", 0.1f);
        store.setDouble("precise", 0.1);
        store.setDouble("huge", 1e300);
        store.setDouble("infinite", std::numeric_limits<double>::infinity());
        store.setString("gone", "x");
        store.remove("gone");
    }
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    PreferenceStore store(path);
    bool flag = false;
    std::string text;
    double number = 0;
    EXPECT_TRUE(store.getBool("flag", flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(store.getString("name", text));
    EXPECT_EQ(text, "héllo \"quoted\"\n");
    EXPECT_TRUE(store.getString(withNul, text));
    EXPECT_EQ(text, withNul);
    EXPECT_TRUE(store.getDouble("ratio", number));
    EXPECT_EQ(number, static_cast<double>(0.1f));
    EXPECT_TRUE(store.getDouble("precise", number));
    EXPECT_EQ(number, 0.1);
    EXPECT_TRUE(store.getDouble("huge", number));
    EXPECT_EQ(number, 1e300);
    EXPECT_TRUE(store.getDouble("infinite", number));
    EXPECT_TRUE(std::isinf(number));
    EXPECT_FALSE(store.has("gone"));
    EXPECT_TRUE(store.synchronize());
}

// Doubles that need all 17 digits must read back bit for bit, not drift at every restart.
TEST_F(PreferenceStoreTest, DoublesNeedingAllDigitsSurviveARestartExactly)
{
    const double values[] = {189213.64360143206, -98838.534330237613, 1.3927926388013963e-143,
                             1.7161392603081718e+277};
    {
        PreferenceStore store(path);
        for (size_t i = 0; i < std::size(values); ++i)
            store.setDouble("d" + std::to_string(i), values[i]);
    }
    PreferenceStore store(path);
    for (size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(i);
        double number = 0;
        EXPECT_TRUE(store.getDouble("d" + std::to_string(i), number));
        EXPECT_EQ(number, values[i]);
    }
}

TEST_F(PreferenceStoreTest, CrossKindReads)
{
    PreferenceStore store(path);
    struct Case {
        const char* name;
        void (*set)(PreferenceStore&);
        bool asBool;
        const char* asText;
        double asNumber;
    };
    const Case cases[] = {
        {"bool true", [](PreferenceStore& s) { s.setBool("k", true); }, true, "1", 1.0},
        {"bool false", [](PreferenceStore& s) { s.setBool("k", false); }, false, "0", 0.0},
        {"text YES", [](PreferenceStore& s) { s.setString("k", "YES"); }, true, "YES", 0.0},
        {"text true", [](PreferenceStore& s) { s.setString("k", "true"); }, true, "true", 0.0},
        {"text no", [](PreferenceStore& s) { s.setString("k", "no"); }, false, "no", 0.0},
        {"text zeros then 7", [](PreferenceStore& s) { s.setString("k", "  -007"); }, true, "  -007", -7.0},
        {"text 0", [](PreferenceStore& s) { s.setString("k", "0"); }, false, "0", 0.0},
        {"text number", [](PreferenceStore& s) { s.setString("k", " 2.5e2xyz"); }, true, " 2.5e2xyz", 250.0},
        {"text hex is not a number", [](PreferenceStore& s) { s.setString("k", "0x10"); }, false, "0x10", 0.0},
        {"text inf is not a number", [](PreferenceStore& s) { s.setString("k", "inf"); }, false, "inf", 0.0},
        {"float", [](PreferenceStore& s) { s.setFloat("k", 0.1f); }, true, "0.1", static_cast<double>(0.1f)},
        {"double", [](PreferenceStore& s) { s.setDouble("k", 2.25); }, true, "2.25", 2.25},
        {"double zero", [](PreferenceStore& s) { s.setDouble("k", 0.0); }, false, "0", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(store);
        bool b = !c.asBool;
        std::string text;
        double number = -1;
        ASSERT_TRUE(store.getBool("k", b));
        ASSERT_TRUE(store.getString("k", text));
        ASSERT_TRUE(store.getDouble("k", number));
        EXPECT_EQ(b, c.asBool);
        EXPECT_EQ(text, c.asText);
        EXPECT_EQ(number, c.asNumber);
    }
}

TEST_F(PreferenceStoreTest, AbsentKeysLeaveTheOutputAlone)
{
    PreferenceStore store(path);
    bool b = true;
    std::string text = "kept";
    double number = 3;
    EXPECT_FALSE(store.getBool("none", b));
    EXPECT_FALSE(store.getString("none", text));
    EXPECT_FALSE(store.getDouble("none", number));
    EXPECT_TRUE(b);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(number, 3);
}

TEST_F(PreferenceStoreTest, AFileThatIsNotAStoreIsReportedAndStartsEmpty)
{
    // A file nested this deep must be refused, not exhaust the stack of the parser.
    const std::string deep = R"({"format":"mica.preferences","version":1,"values":)" + std::string(200000, '[');
    const std::string files[] = {
        "",
        "not json",
        "[]",
        R"({"format":"mica.preferences","version":2,"values":{}})",
        R"({"format":"other","version":1,"values":{}})",
        deep,
    };
    for (const std::string& text : files) {
        SCOPED_TRACE(text.substr(0, 80));
        writeFile(text);
        test::LogCapture capture;
        PreferenceStore store(path);
        const std::vector<std::string> lines = capture.lines();
        EXPECT_FALSE(store.has("k"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "UserDefault: " + path + " is not a preference file, starting empty\n");
    }
}

TEST_F(PreferenceStoreTest, RecordsOfUnknownKindsAreSkippedAndKeptOnRewrite)
{
    writeFile(R"({"format":"mica.preferences","version":1,"values":{)"
              R"("colour":{"rgb":[255,0,0]},"kept":{"string":"saved"},"odd":{"bool":1},"two":{"bool":true,"string":"x"},)"
              R"("plain":7,"precise":{"long double":61e300},"replaced":{"int":5}}})");
    {
        test::LogCapture capture;
        PreferenceStore store(path);
        EXPECT_TRUE(capture.lines().empty());
        std::string text;
        EXPECT_TRUE(store.getString("kept", text));
        EXPECT_EQ(text, "saved");
        EXPECT_FALSE(store.has("colour")) << "a record that cannot be read is no value";
        store.setString("new", "value");
        store.setBool("replaced", true);
    }
    std::map<std::string, PreferenceStore::Entry> entries;
    PreferenceStore::RawRecords unknown;
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(PreferenceStore::parse(written, entries, &unknown)) << written;
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.at("kept").text, "saved");
    EXPECT_EQ(entries.at("new").text, "value");
    EXPECT_TRUE(entries.at("replaced").boolValue) << "a set replaces the unknown record of its key";
    const PreferenceStore::RawRecords expected = {
        {"colour", R"({"rgb":[255,0,0]})"}, {"odd", R"({"bool":1})"}, {"two", R"({"bool":true,"string":"x"})"},
        {"plain", "7"}, {"precise", R"({"long double":61e300})"}};
    EXPECT_EQ(unknown, expected) << "numbers keep their own text";

    // Records nested too deep to be kept make the file one that is not a store file.
    const std::string deep = std::string(70, '[') + std::string(70, ']');
    EXPECT_FALSE(PreferenceStore::parse(R"({"format":"mica.preferences","version":1,"values":{"k":)" + deep + "}}",
                                        entries, &unknown));
}

TEST_F(PreferenceStoreTest, AFileThatFailedToParseIsKeptAsideBeforeTheFirstWrite)
{
    const std::string broken = R"({"format":"mica.preferences","version":2,"values":{"k":{"string":"v2"}}})";
    writeFile(broken);
    test::LogCapture capture;
    PreferenceStore store(path);
    EXPECT_EQ(readAll(path), broken) << "reading alone changes nothing";
    store.setString("k", "new");
    ASSERT_TRUE(store.synchronize()); // sets are written later; write now
    EXPECT_EQ(readAll(path + ".bad"), broken);
    std::string text;
    EXPECT_TRUE(PreferenceStore(path).getString("k", text));
    EXPECT_EQ(text, "new");
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "UserDefault: the unreadable " + path + " is kept as " + path + ".bad\n");

    // Only the file that failed goes aside; later writes replace the good file as usual.
    store.setString("k", "newer");
    ASSERT_TRUE(store.synchronize());
    EXPECT_EQ(readAll(path + ".bad"), broken);
}

// Each unreadable file goes aside under a name of its own: one kept aside before (the player's
// coins of an earlier failure) is never replaced, and the line names where the new one went. With
// every name taken, the file stays where it is and nothing is written over it.
TEST_F(PreferenceStoreTest, AFileKeptAsideNeverReplacesAnotherOne)
{
    const std::string first = "{\"coins\": 500";
    writeFile(first);
    {
        PreferenceStore store(path);
        store.setString("k", "1");
        ASSERT_TRUE(store.flush());
    }
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const std::string broken = "cut " + std::to_string(n);
        writeFile(broken);
        test::LogCapture capture;
        PreferenceStore store(path);
        store.setString("k", std::to_string(n));
        ASSERT_TRUE(store.flush());
        const std::string aside = path + ".bad." + std::to_string(n);
        EXPECT_EQ(readAll(aside), broken);
        EXPECT_TRUE(capture.contains("UserDefault: the unreadable " + path + " is kept as " + aside + "\n"));
    }
    EXPECT_EQ(readAll(path + ".bad"), first);

    // Every name taken: a folder or a link under one counts as taken, and the file stays.
    fs::create_directory(path + ".bad.4");
    fs::create_symlink(path + ".nowhere", path + ".bad.5");
    for (int n = 6; n < PreferenceStore::kMostKeptAside; ++n)
        std::ofstream(path + ".bad." + std::to_string(n)) << "kept " << n;
    writeFile("last");
    test::LogCapture capture;
    {
        PreferenceStore store(path);
        store.setString("k", "new");
        EXPECT_FALSE(store.flush());
        EXPECT_FALSE(store.flush());
        EXPECT_EQ(readAll(path), "last");
    }
    EXPECT_EQ(readAll(path), "last") << "the end writes over it neither";
    int said = 0;
    for (const std::string& line : capture.lines())
        said += line.rfind("UserDefault: cannot keep " + path + " aside, " + path + ".bad to " + path + ".bad." +
                               std::to_string(PreferenceStore::kMostKeptAside - 1) + " are taken, not writing over it",
                           0) == 0;
    EXPECT_EQ(said, 1);
    EXPECT_EQ(readAll(path + ".bad"), first);
    EXPECT_EQ(readAll(path + ".bad.2"), "cut 2");
}

TEST_F(PreferenceStoreTest, AFileThatCannotBeOpenedIsReportedAndKeptAside)
{
    writeFile(R"({"format":"mica.preferences","version":1,"values":{"k":{"string":"saved"}}})");
    fs::remove(path);
    fs::create_directory(path); // exists, but cannot be read as a file
    test::LogCapture capture;
    PreferenceStore store(path);
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("UserDefault: cannot read " + path + " (", 0), 0u) << lines[0];
    store.setString("k", "new");
    ASSERT_TRUE(store.synchronize());
    EXPECT_TRUE(fs::is_directory(path + ".bad"));
    EXPECT_TRUE(fs::is_regular_file(path));
}

// What is not a regular file is never read as one (a FIFO would block the read, /dev/zero never
// end it), nor a file past the size cap: said in a line, the store starts empty, and the first
// write keeps it aside. Not even through a link, and not as an earlier build's file either.
TEST_F(PreferenceStoreTest, AFileThatIsNoRegularFileIsRefusedAndTheGameRunsOn)
{
    const fs::path folder = fs::path(path).parent_path();
    const std::string fifo = (folder / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "not a regular file but a FIFO"},
        {"a link to a FIFO", [&] { fs::create_symlink(fifo, path); }, "not a regular file but a FIFO"},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); }, "not a regular file but a device"},
        {"a folder", [&] { fs::create_directory(path); }, "not a regular file but a folder"},
        {"a file past the cap",
         [&] { writeFile(storeText({{"k", std::string(200, 'x')}})); },
         "larger than 128 bytes, the setting \"userdefault.max_file_bytes\""},
    };
    Settings::getInstance()->set(PreferenceStore::kMaxFileBytesSetting, "128");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path);
        fs::remove_all(path + ".bad");
        c.make();
        {
            test::LogCapture capture;
            PreferenceStore store(path);
            EXPECT_FALSE(store.has("k"));
            const std::vector<std::string> lines = capture.lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "UserDefault: cannot read " + path + " (" + c.reason + "), starting empty\n");
            store.setString("k", "new");
            EXPECT_TRUE(store.flush());
            EXPECT_TRUE(capture.contains("UserDefault: the unreadable " + path + " is kept as " + path + ".bad\n"));
        }
        EXPECT_TRUE(fs::exists(fs::symlink_status(path + ".bad")));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        std::string text;
        EXPECT_TRUE(PreferenceStore(path).getString("k", text));
        EXPECT_EQ(text, "new");
    }

    // An earlier build's file that is none is passed over, said in a line.
    fs::remove_all(path);
    const std::string shared = (folder / "shared.json").string();
    std::ofstream(shared) << storeText({{"k", "shared"}});
    test::LogCapture capture;
    PreferenceStore store(path, {fifo, shared});
    std::string text;
    EXPECT_TRUE(store.getString("k", text));
    EXPECT_EQ(text, "shared");
    EXPECT_TRUE(capture.contains("UserDefault: cannot read " + fifo + " (not a regular file but a FIFO), passed over"));
    Settings::getInstance()->unset(PreferenceStore::kMaxFileBytesSetting);
}

TEST_F(PreferenceStoreTest, AMissingFileIsAnEmptyStoreWithoutAMessage)
{
    test::LogCapture capture;
    PreferenceStore store(path);
    const std::vector<std::string> lines = capture.lines();
    EXPECT_FALSE(store.has("k"));
    EXPECT_TRUE(lines.empty());
}

// A file-size limit makes every write fail, even for root, as a full disk does; SIGXFSZ is
// ignored so the write reports EFBIG instead of ending the process.
class DiskFull {
public:
    explicit DiskFull(rlim_t mostBytes = 1)
    {
        getrlimit(RLIMIT_FSIZE, &m_oldLimit);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tiny = m_oldLimit;
        tiny.rlim_cur = mostBytes;
        setrlimit(RLIMIT_FSIZE, &tiny);
    }
    DiskFull(const DiskFull&) = delete;
    DiskFull& operator=(const DiskFull&) = delete;
    ~DiskFull() { roomBack(); }
    void roomBack()
    {
        if (m_full) {
            setrlimit(RLIMIT_FSIZE, &m_oldLimit);
            std::signal(SIGXFSZ, m_oldHandler);
            m_full = false;
        }
    }

private:
    struct rlimit m_oldLimit {};
    void (*m_oldHandler)(int){};
    bool m_full{true};
};

TEST_F(PreferenceStoreTest, AWriteThatFailsKeepsTheOldFileAndSaysSo)
{
    {
        PreferenceStore store(path);
        store.setString("k", "old");
    }
    test::LogCapture capture;
    auto store = std::make_unique<PreferenceStore>(path);
    {
        DiskFull full;
        store->setString("k", "new");
        EXPECT_FALSE(store->synchronize());
        EXPECT_FALSE(store->synchronize());
        std::string text;
        PreferenceStore reread(path);
        EXPECT_TRUE(reread.getString("k", text));
        EXPECT_EQ(text, "old");
    }
    // The writer may have tried first; whoever failed first said so, once.
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "UserDefault: cannot write " + path + " (File too large), trying again\n");
    store.reset();
}

// The game stores a value while the disk is full and changes nothing after: the value stays
// pending, and is written once there is room again, or said lost by an end that still has none.
TEST_F(PreferenceStoreTest, AValueStoredOnAFullDiskIsWrittenWhenRoomComesBack)
{
    const struct {
        const char* name;
        bool roomBeforeTheEnd;
        bool writerWaited;
    } cases[] = {
        {"the writer writes it once there is room", true, true},
        {"the end writes it", true, false},
        {"the end still cannot", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            PreferenceStore store(path);
            store.setString("high", "10");
        }
        test::LogCapture capture;
        {
            auto store = std::make_unique<PreferenceStore>(path);
            DiskFull full;
            store->setString("high", "42");
            EXPECT_FALSE(store->synchronize());
            if (c.roomBeforeTheEnd)
                full.roomBack();
            if (c.writerWaited) {
                // No other change: the writer's own next try writes it.
                for (int i = 0; i < 2000 && readAll(path).find("42") == std::string::npos; ++i)
                    usleep(10000);
                EXPECT_NE(readAll(path).find("42"), std::string::npos);
            }
            store.reset();
        }
        const std::vector<std::string> lines = capture.lines();
        ASSERT_GE(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("UserDefault: cannot write " + path + " (", 0), 0u) << lines[0];
        if (c.roomBeforeTheEnd) {
            EXPECT_EQ(lines.size(), 1u);
        } else {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[1], "UserDefault: cannot write " + path +
                                    " (File too large) at the end, the values changed since the last write "
                                    "are lost\n");
        }
        std::string text;
        PreferenceStore reread(path);
        EXPECT_TRUE(reread.getString("high", text));
        EXPECT_EQ(text, c.roomBeforeTheEnd ? "42" : "10");
    }
}

// Two copies of a game on one writable folder, each storing as it plays: a copy's write keeps
// what the other stored meanwhile, and only what it changed itself replaces the file's values.
TEST_F(PreferenceStoreTest, TwoCopiesOfAGameKeepEachOthersValues)
{
    struct Step {
        int copy;
        const char* key; // null: the copy writes (synchronize)
        const char* value; // null: the copy removes the key
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::map<std::string, std::string> saved; // "-" for a key that is gone
    } cases[] = {
        {"each stores its own key",
         {{0, "high", "42"}, {1, "coins", "7"}, {0, nullptr, nullptr}, {1, nullptr, nullptr}},
         {{"high", "42"}, {"coins", "7"}, {"old", "1"}}},
        {"a copy writes again after the other",
         {{0, "high", "42"}, {0, nullptr, nullptr}, {1, "coins", "7"}, {1, nullptr, nullptr}, {0, "level", "3"},
          {0, nullptr, nullptr}},
         {{"high", "42"}, {"coins", "7"}, {"level", "3"}}},
        {"one removes a key the other kept",
         {{0, "old", nullptr}, {0, nullptr, nullptr}, {1, "coins", "7"}, {1, nullptr, nullptr}},
         {{"old", "-"}, {"coins", "7"}}},
        {"one changes a key the other read at its start",
         {{0, "old", "2"}, {0, nullptr, nullptr}, {1, "coins", "7"}, {1, nullptr, nullptr}},
         {{"old", "2"}, {"coins", "7"}}},
        {"both change one key: the later write wins",
         {{0, "high", "1"}, {1, "high", "2"}, {0, nullptr, nullptr}, {1, nullptr, nullptr}},
         {{"high", "2"}}},
        {"the ends write what is left",
         {{0, "high", "42"}, {1, "coins", "7"}},
         {{"high", "42"}, {"coins", "7"}, {"old", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        {
            PreferenceStore start(path);
            start.setString("old", "1");
        }
        auto first = std::make_unique<PreferenceStore>(path);
        auto second = std::make_unique<PreferenceStore>(path);
        PreferenceStore* copies[] = {first.get(), second.get()};
        for (const Step& step : c.steps) {
            if (!step.key)
                EXPECT_TRUE(copies[step.copy]->synchronize());
            else if (!step.value)
                copies[step.copy]->remove(step.key);
            else
                copies[step.copy]->setString(step.key, step.value);
        }
        first.reset();
        second.reset();
        expectStored(c.saved);
    }
}

// A write killed between its temporary and the rename leaves the temporary; the next start
// removes those and nothing else: not those of a second copy of the game still running, not a
// player's own copies, whatever their names. Temporaries of the name earlier builds wrote
// ("UserDefault.json.PID.XXXXXX") cannot be told from a player's "UserDefault.json.2024.backup":
// they stay.
TEST_F(PreferenceStoreTest, TemporariesOfUnfinishedWritesAreRemovedAtStart)
{
    writeFile(R"({"format":"mica.preferences","version":1,"values":{"k":{"string":"saved"}}})");
    const fs::path folder = fs::path(path).parent_path();
    const pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0)
        _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string live = std::to_string(getppid());
    struct Case {
        std::string name;
        bool removed;
    };
    // The name a write gives its temporary, as if its process had been killed before the rename.
    std::string written;
    {
        const fs::path elsewhere = folder / "elsewhere";
        fs::create_directory(elsewhere);
        PreferenceStore::WriteHooks hooks;
        hooks.beforeRename = [&] {
            for (const auto& entry : fs::directory_iterator(elsewhere))
                if (entry.path().filename() != "UserDefault.json")
                    written = entry.path().filename().string();
        };
        PreferenceStore::setWriteHooks(hooks);
        PreferenceStore other((elsewhere / "UserDefault.json").string());
        other.setString("k", "v");
        EXPECT_TRUE(other.flush());
        PreferenceStore::setWriteHooks({});
        const std::string pid = "." + std::to_string(getpid()) + ".";
        const auto at = written.find(pid);
        ASSERT_NE(at, std::string::npos) << written;
        written.replace(at, pid.size(), "." + std::to_string(dead) + ".");
    }
    const std::string own = ".UserDefault.json." + std::to_string(dead) + ".";
    const std::vector<Case> files = {
        {written, true},
        {own + "a1B2c3.tmp", true},
        {own + "ZZZZZZ.tmp", true},
        {".UserDefault.json." + live + ".a1B2c3.tmp", false},
        {".UserDefault.json." + std::to_string(getpid()) + ".a1B2c3.tmp", false},
        {own + "a1B2c.tmp", false},
        {own + "a1B2c3.tmp.1", false},
        {own + "a1B2c3.tmpx", false},
        {own + "a1-2c3.tmp", false},
        {own + "a1B2c3", false},
        {".UserDefault.json.0" + std::to_string(dead) + ".a1B2c3.tmp", false},
        {".UserDefault.json.x" + std::to_string(dead) + ".a1B2c3.tmp", false},
        {"UserDefault.json." + std::to_string(dead) + ".a1B2c3.tmp", false},
        {".Other.json." + std::to_string(dead) + ".a1B2c3.tmp", false},
        {"UserDefault.json." + std::to_string(dead) + ".a1B2c3", false},
        {"UserDefault.json." + std::to_string(dead) + ".backup", false},
        {"UserDefault.json." + std::to_string(dead) + ".before", false},
        {"UserDefault.json." + live + ".a1B2c3", false},
        {"UserDefault.json." + std::to_string(getpid()) + ".a1B2c3", false},
        {"UserDefault.json.0.a1B2c3", false},
        {"UserDefault.json.1x.a1B2c3", false},
        {"UserDefault.json." + std::to_string(dead) + ".a1B2c", false},
        {"UserDefault.json.0" + std::to_string(dead) + ".a1B2c3", false},
        {"UserDefault.json.a1B2c3", false},
        {"UserDefault.json.ZZZZZZ", false},
        {"UserDefault.json.backup", false},
        {"UserDefault.json.before", false},
        {"UserDefault.json.v1save", false},
        {"UserDefault.json.2024v1", false},
        {"UserDefault.json." + std::to_string(dead) + ".bak", false},
        {"UserDefault.json.bad", false},
        {"UserDefault.json.bad.1", false},
        {"UserDefault.json.abc12", false},
        {"UserDefault.json.abc1234", false},
        {"UserDefault.json.ab-123", false},
        {"UserDefault.jsonXa1B2c3", false},
        {"Other.json.a1B2c3", false},
        {"xUserDefault.json.a1B2c3", false},
    };
    for (const Case& c : files)
        std::ofstream(folder / c.name) << "partial";
    // Only regular files: a folder or a link of that name stays, and so does the link's target.
    fs::create_directory(folder / "UserDefault.json.dir123");
    std::ofstream(folder / "target") << "kept";
    fs::create_symlink(folder / "target", folder / "UserDefault.json.lnk123");
    fs::create_symlink(folder / "target", folder / ("UserDefault.json." + std::to_string(dead) + ".lnk123"));
    fs::create_symlink(folder / "target", folder / (own + "lnk123.tmp"));

    test::LogCapture capture;
    PreferenceStore store(path);
    const std::vector<std::string> lines = capture.lines();
    for (const Case& c : files)
        EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(folder / "UserDefault.json.dir123"));
    EXPECT_TRUE(fs::is_symlink(folder / "UserDefault.json.lnk123"));
    EXPECT_TRUE(fs::is_symlink(folder / ("UserDefault.json." + std::to_string(dead) + ".lnk123")));
    EXPECT_TRUE(fs::is_symlink(folder / (own + "lnk123.tmp")));
    EXPECT_EQ(readAll((folder / "target").string()), "kept");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "UserDefault: removed 3 unfinished temporary file(s) of " + path + "\n");
    std::string text;
    EXPECT_TRUE(store.getString("k", text));
    EXPECT_EQ(text, "saved");
}

// Another copy of the game inside its write: it holds the folder's lock, has read the file (its
// values are `stale`), and renames them in when told to go on. Only async-signal-safe calls in
// the child: the test process has threads.
class CopyInsideItsWrite {
public:
    CopyInsideItsWrite(const std::string& path, const std::string& stale)
    {
        const std::string folder = fs::path(path).parent_path().string();
        const std::string temp = path + ".other";
        int locked[2];
        int go[2];
        if (pipe(locked) != 0 || pipe(go) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            if (dir < 0 || flock(dir, LOCK_EX) != 0)
                _exit(1);
            char c = 'L';
            if (write(locked[1], &c, 1) != 1 || read(go[0], &c, 1) != 1)
                _exit(1);
            const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || write(fd, stale.data(), stale.size()) != static_cast<ssize_t>(stale.size()))
                _exit(1);
            close(fd);
            _exit(rename(temp.c_str(), path.c_str()) == 0 ? 0 : 1);
        }
        close(locked[1]);
        close(go[0]);
        char c = 0;
        m_holding = m_pid > 0 && read(locked[0], &c, 1) == 1;
        close(locked[0]);
        m_go = go[1];
    }
    CopyInsideItsWrite(const CopyInsideItsWrite&) = delete;
    CopyInsideItsWrite& operator=(const CopyInsideItsWrite&) = delete;
    ~CopyInsideItsWrite() { end(SIGKILL); }

    bool holding() const { return m_holding; }
    void stop() { kill(m_pid, SIGSTOP); }
    /// Goes on and renames its values in (0), or is killed (SIGKILL); the child has ended.
    void end(int signal)
    {
        if (m_pid <= 0)
            return;
        if (signal != 0) {
            kill(m_pid, signal);
        } else {
            kill(m_pid, SIGCONT);
            const char c = 'G';
            EXPECT_EQ(write(m_go, &c, 1), 1);
        }
        int status = 0;
        waitpid(m_pid, &status, 0);
        if (signal == 0)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        close(m_go);
        m_pid = -1;
    }

private:
    pid_t m_pid{-1};
    int m_go{-1};
    bool m_holding{false};
};

// A copy that read the file, then was stopped inside its write (a debugger, a busy disk) for as
// long as it takes: this copy's write waits for it, and neither loses the other's values. The
// game meanwhile stores, reads and flushes without waiting for either.
TEST_F(PreferenceStoreTest, AWriteWaitsForAnotherCopyInsideItsWrite)
{
    const struct {
        const char* name;
        int signal; // how the other copy's write ends; 0: it goes on
        std::map<std::string, std::string> saved;
    } cases[] = {
        {"the other copy goes on", 0, {{"old", "1"}, {"other", "K"}, {"coins", "7"}, {"name", "ann"}, {"level", "3"}}},
        {"the other copy is killed", SIGKILL, {{"old", "1"}, {"other", "-"}, {"coins", "7"}, {"name", "ann"}, {"level", "3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(storeText({{"old", "1"}}));
        test::LogCapture capture;
        auto store = std::make_unique<PreferenceStore>(path);
        CopyInsideItsWrite other(path, storeText({{"old", "1"}, {"other", "K"}}));
        ASSERT_TRUE(other.holding());
        other.stop();
        store->setString("coins", "7");
        store->setString("name", "ann");
        store->setString("level", "3");
        store->requestWrite();
        ASSERT_TRUE(eventually([&] { return capture.contains("UserDefault: waiting for another copy of the game"); }));

        // The writer waits for the lock: the game's calls do not.
        std::atomic<bool> called{false};
        std::thread game([&] {
            store->setString("level", "4");
            std::string text;
            store->getString("coins", text);
            store->requestWrite();
            store->setString("level", "3");
            called = true;
        });
        const bool returned = eventually([&] { return called.load(); });
        EXPECT_TRUE(returned) << "a store call waited for the other copy";
        if (!returned)
            other.end(SIGKILL);
        game.join();
        EXPECT_EQ(readAll(path), storeText({{"old", "1"}})) << "nothing renamed in while the other copy holds the lock";

        other.end(c.signal);
        store.reset();
        expectStored(c.saved);
    }
}

// Where the folder cannot be locked, another copy may rename its file in between a write's read
// and its rename: the write reads and merges again. Said once.
TEST_F(PreferenceStoreTest, AFolderThatCannotBeLockedLosesNothingAWriteCanSee)
{
    writeFile(storeText({{"old", "1"}}));
    int renames = 0;
    PreferenceStore::WriteHooks hooks;
    hooks.refuseFolderLock = true;
    hooks.beforeRename = [&] {
        if (renames++ == 0)
            renameIn(path, storeText({{"old", "1"}, {"other", "K"}}));
    };
    PreferenceStore::setWriteHooks(hooks);
    test::LogCapture capture;
    {
        PreferenceStore store(path);
        store.setString("coins", "7");
        EXPECT_TRUE(store.synchronize());
        store.setString("name", "ann");
        EXPECT_TRUE(store.synchronize());
    }
    PreferenceStore::setWriteHooks({});
    expectStored({{"old", "1"}, {"other", "K"}, {"coins", "7"}, {"name", "ann"}});
    int said = 0;
    for (const std::string& line : capture.lines())
        said += line.rfind("UserDefault: cannot lock the folder of " + path, 0) == 0 ? 1 : 0;
    EXPECT_EQ(said, 1);
}

// Another writer that does not lock replaces the file before every rename: a write gives up after
// a bounded number of reads, says so, and keeps its values pending; the first write after the
// other stops puts them in, over the other's values.
TEST_F(PreferenceStoreTest, AWriteOutrunByAnotherWriterKeepsItsValuesPending)
{
    writeFile(storeText({{"old", "1"}}));
    std::atomic<bool> busy{true};
    std::atomic<int> renames{0};
    PreferenceStore::WriteHooks hooks;
    hooks.refuseFolderLock = true;
    hooks.beforeRename = [&] {
        if (busy)
            renameIn(path, storeText({{"old", "1"}, {"other", std::to_string(++renames)}}));
    };
    PreferenceStore::setWriteHooks(hooks);
    test::LogCapture capture;
    {
        PreferenceStore store(path);
        store.setString("coins", "7");
        EXPECT_FALSE(store.synchronize());
        EXPECT_TRUE(capture.contains("UserDefault: cannot write " + path));
        std::string text = "-";
        PreferenceStore(path).getString("coins", text);
        EXPECT_EQ(text, "-");
        busy = false;
        EXPECT_TRUE(store.synchronize());
    }
    PreferenceStore::setWriteHooks({});
    expectStored({{"old", "1"}, {"other", std::to_string(renames.load())}, {"coins", "7"}});
}

// Another writer puts its text into the file in place, of the same size, and gives it back its
// modification time (a copy restored with its times, `touch -r`): the file is still not the one
// the store loaded or wrote, and a write reads and merges it instead of writing over it.
TEST_F(PreferenceStoreTest, AFileRewrittenWithTheSameSizeAndTimeIsStillMerged)
{
    const struct {
        const char* name;
        bool wroteFirst;
    } cases[] = {
        {"over the file it loaded", false},
        {"over the file it wrote", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        writeFile(storeText({{"coins", "120"}, {"mine", "A"}}));
        PreferenceStore store(path);
        if (c.wroteFirst) {
            store.setString("level", "2");
            ASSERT_TRUE(store.flush());
        }
        std::string other = readAll(path);
        const auto at = other.find("\"mine\"");
        ASSERT_NE(at, std::string::npos);
        other.replace(at, 6, "\"them\"");
        struct stat old {};
        ASSERT_EQ(::stat(path.c_str(), &old), 0);
        // Rewritten until the clock has moved on from the store's own read or write, as any later
        // writer's is; its size and modification time stay the store's.
        ASSERT_TRUE(eventually([&] {
            {
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out << other;
            }
            const struct timespec times[2] = {old.st_atim, old.st_mtim};
            struct stat now {};
            return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 && ::stat(path.c_str(), &now) == 0 &&
                   now.st_ino == old.st_ino && now.st_size == old.st_size &&
                   (now.st_ctim.tv_sec != old.st_ctim.tv_sec || now.st_ctim.tv_nsec != old.st_ctim.tv_nsec);
        }));
        store.setString("level", "3");
        ASSERT_TRUE(store.flush());
        expectStored({{"coins", "120"}, {"them", "A"}, {"mine", "-"}, {"level", "3"}});
    }
}

// The writer stalls inside its own write (a busy disk): a game storing, reading and flushing at
// every frame goes on meanwhile, and what it stored last is what the next write puts in.
TEST_F(PreferenceStoreTest, AGameStoringEveryFrameNeverWaitsForAStalledWrite)
{
    std::mutex stall;
    std::unique_lock<std::mutex> stalled(stall);
    std::atomic<bool> inside{false};
    PreferenceStore::WriteHooks hooks;
    hooks.beforeRename = [&] {
        inside = true;
        std::lock_guard<std::mutex> wait(stall);
    };
    PreferenceStore::setWriteHooks(hooks);
    auto store = std::make_unique<PreferenceStore>(path);
    store->setString("frame", "0");
    store->requestWrite();
    ASSERT_TRUE(eventually([&] { return inside.load(); }));

    // A flush asked meanwhile (another thread: the updater's, a checkpoint) waits for the write
    // the writer has begun, then writes what was stored before it; the game does not wait for it.
    store->setString("checkpoint", "before the flush");
    std::atomic<int> flushed{0};
    std::thread flusher([&] { flushed = store->flush() ? 1 : -1; });

    // Ten seconds of frames at 60 a second, each storing, reading and flushing.
    std::atomic<int> frames{0};
    std::thread game([&] {
        for (int frame = 1; frame <= 600; ++frame) {
            store->setString("frame", std::to_string(frame));
            store->setDouble("score", frame * 10.0);
            std::string text;
            store->getString("frame", text);
            store->requestWrite();
            PreferenceStore::writePending();
            frames = frame;
        }
    });
    const bool played = eventually([&] { return frames.load() == 600; });
    EXPECT_TRUE(played) << "the game waited for the write, at frame " << frames.load();
    EXPECT_EQ(flushed.load(), 0) << "the flush returned before the write it waits for";
    stalled.unlock();
    game.join();
    flusher.join();
    EXPECT_EQ(flushed.load(), 1);
    std::map<std::string, PreferenceStore::Entry> entries;
    ASSERT_TRUE(PreferenceStore::parse(readAll(path), entries));
    EXPECT_EQ(entries["checkpoint"].text, "before the flush");
    store.reset();
    PreferenceStore::setWriteHooks({});
    PreferenceStore next(path);
    std::string text;
    EXPECT_TRUE(next.getString("frame", text));
    EXPECT_EQ(text, "600");
    double score = 0;
    EXPECT_TRUE(next.getDouble("score", score));
    EXPECT_EQ(score, 6000.0);
}

// Two copies start on a file cut short: the first write keeps it aside, the second finds the
// first's good file and merges over it.
TEST_F(PreferenceStoreTest, OnlyAFileStillUnreadableAtTheWriteIsKeptAside)
{
    const std::string cut = R"({"format":"mica.preferences","version":1,"values":{"k":{"str)";
    writeFile(cut);
    PreferenceStore first(path);
    PreferenceStore second(path);
    first.setString("first", "one");
    ASSERT_TRUE(first.synchronize());
    second.setString("second", "two");
    ASSERT_TRUE(second.synchronize());
    EXPECT_EQ(readAll(path + ".bad"), cut);
    PreferenceStore next(path);
    std::string text;
    EXPECT_TRUE(next.getString("first", text));
    EXPECT_EQ(text, "one");
    EXPECT_TRUE(next.getString("second", text));
    EXPECT_EQ(text, "two");
}

// The writable folder deleted under the running game: a write makes it again, with what the game
// holds, whether the game's flush or the store's end writes it.
TEST_F(PreferenceStoreTest, AWriteMakesItsFolderAgainWhenItIsGone)
{
    const fs::path folder = fs::path(path).parent_path() / "game";
    const std::string file = (folder / "UserDefault.json").string();
    for (const bool byTheWriter : {false, true}) {
        SCOPED_TRACE(byTheWriter ? "the writer" : "a synchronize");
        fs::create_directories(folder);
        test::LogCapture capture;
        {
            PreferenceStore store(file);
            store.setString("before", "1");
            ASSERT_TRUE(store.synchronize());
            fs::remove_all(folder);
            store.setString("after", "2");
            if (byTheWriter) {
                store.requestWrite();
                EXPECT_TRUE(eventually([&] { return fs::exists(file); }));
            } else {
                EXPECT_TRUE(store.synchronize());
            }
        }
        EXPECT_TRUE(capture.contains("UserDefault: the folder " + folder.string() + " was gone, made it again"));
        PreferenceStore next(file);
        std::string text;
        EXPECT_TRUE(next.getString("after", text));
        EXPECT_EQ(text, "2");
        EXPECT_TRUE(next.getString("before", text));
        fs::remove_all(folder);
    }
}

// The file a game loaded deleted before its first write, alone or with its folder: the write puts
// back every value the game holds, the loaded ones too, not only those stored since.
TEST_F(PreferenceStoreTest, AFileGoneBeforeTheFirstWriteGetsTheLoadedValuesBack)
{
    const fs::path folder = fs::path(path).parent_path() / "game";
    const std::string file = (folder / "UserDefault.json").string();
    const struct {
        const char* name;
        std::function<void()> remove;
    } cases[] = {
        {"the file", [&] { fs::remove(file); }},
        {"its folder", [&] { fs::remove_all(folder); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(folder);
        {
            std::ofstream out(file, std::ios::binary);
            out << storeText({{"coins", "120"}, {"gone", "x"}});
        }
        {
            PreferenceStore store(file);
            ASSERT_TRUE(store.has("coins"));
            c.remove();
            store.setString("level", "3");
            store.remove("gone");
            EXPECT_TRUE(store.synchronize());
        }
        PreferenceStore next(file);
        std::string text;
        EXPECT_TRUE(next.getString("coins", text));
        EXPECT_EQ(text, "120");
        EXPECT_TRUE(next.getString("level", text));
        EXPECT_EQ(text, "3");
        EXPECT_FALSE(next.has("gone"));
        fs::remove_all(folder);
    }
}

// The writable folder deleted where it cannot be made again (what held it now leads nowhere): the
// write says it cannot, not that the folder was made, and keeps the values for when it can.
TEST_F(PreferenceStoreTest, AGoneFolderThatCannotBeMadeAgainKeepsItsValuesPending)
{
    const fs::path above = fs::path(path).parent_path() / "data";
    const fs::path folder = above / "game";
    const std::string file = (folder / "UserDefault.json").string();
    fs::create_directories(folder);
    test::LogCapture capture;
    {
        PreferenceStore store(file);
        store.setString("before", "1");
        ASSERT_TRUE(store.synchronize());
        fs::remove_all(above);
        fs::create_symlink(fs::path(path).parent_path() / "nowhere", above);
        store.setString("after", "2");
        EXPECT_FALSE(store.synchronize());
        EXPECT_FALSE(capture.contains("made it again")) << "said made, though it could not be";
        EXPECT_TRUE(capture.contains("UserDefault: cannot write " + file));
        fs::remove(above);
        fs::create_directories(above);
        EXPECT_TRUE(store.synchronize());
        EXPECT_TRUE(capture.contains("UserDefault: the folder " + folder.string() + " was gone, made it again"));
    }
    PreferenceStore next(file);
    std::string text;
    EXPECT_TRUE(next.getString("before", text));
    EXPECT_TRUE(next.getString("after", text));
    EXPECT_EQ(text, "2");
}

// A game whose own file is missing starts from the file an earlier build kept its values in, and
// its first write puts them in its own; the earlier file stays as it was.
TEST_F(PreferenceStoreTest, AStoreWithoutItsFileStartsFromAnEarlierBuildsFile)
{
    const fs::path folder = fs::path(path).parent_path();
    const std::string named = (folder / "named.json").string();
    const std::string shared = (folder / "shared.json").string();
    const struct {
        const char* name;
        bool own;
        const char* namedText; // null: no such file
        std::string startsWith; // the value of "k", "-" for none
    } cases[] = {
        {"its own file wins", true, "named", "own"},
        {"the first earlier file that exists", false, "named", "named"},
        {"an unreadable earlier file is passed over", false, "{cut", "shared"},
        {"the next earlier file", false, nullptr, "shared"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        fs::remove(named);
        if (c.own)
            writeFile(storeText({{"k", "own"}}));
        if (c.namedText)
            std::ofstream(named) << (c.namedText[0] == '{' ? std::string(c.namedText) : storeText({{"k", c.namedText}}));
        std::ofstream(shared) << storeText({{"k", "shared"}});
        const std::string sharedBefore = readAll(shared);
        {
            PreferenceStore store(path, {named, (folder / "missing.json").string(), shared});
            std::string text = "-";
            store.getString("k", text);
            EXPECT_EQ(text, c.startsWith);
            store.setString("mine", "1");
        }
        PreferenceStore next(path);
        std::string text = "-";
        next.getString("k", text);
        EXPECT_EQ(text, c.startsWith) << "written to its own file";
        EXPECT_EQ(readAll(shared), sharedBefore);
    }
}

// A file records which game wrote it, and a game without a file of its own starts only from an
// earlier file of its own: named as the writer named itself (its saves folder, else its title,
// else its resources folder). A file written before files said so is taken only where the caller
// allows it (the host: the title's folder).
TEST_F(PreferenceStoreTest, AnEarlierFileIsTakenOnlyWhenItIsThisGames)
{
    const fs::path folder = fs::path(path).parent_path();
    const std::string earlier = (folder / "earlier.json").string();
    using Game = PreferenceStore::GameRecord;
    const Game game{"com.example.puzzle", "Puzzle", "/games/puzzle"};
    const struct {
        const char* name;
        Game writer; // empty: a file that records no game
        bool takenWithoutRecord;
        Game reader;
        bool taken;
        const char* line; // the line said when passed over
    } cases[] = {
        {"the same saves folder", {"com.example.puzzle", "Old title", "/elsewhere"}, true, game, true, nullptr},
        {"another saves folder", {"com.example.other", "Puzzle", "/games/puzzle"}, true, game, false,
         "was written by another game, passed over"},
        {"written under its title before it had a saves folder", {"", "Puzzle", "/elsewhere"}, true, game, true,
         nullptr},
        {"another title", {"", "Puzzle 2", "/games/puzzle"}, true, game, false, "was written by another game"},
        {"written from its resources folder before it had a title", {"", "", "/games/puzzle"}, true, game, true,
         nullptr},
        {"a resources folder of the same name elsewhere", {"", "", "/other/puzzle"}, true, game, false,
         "was written by another game"},
        {"no record, allowed", {}, true, game, true, nullptr},
        {"no record, not allowed", {}, false, game, false,
         "does not say which game wrote it (an earlier build's), passed over"},
        {"a store that knows no game takes any", {"com.example.other", "", ""}, false, {}, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        std::map<std::string, PreferenceStore::Entry> entries;
        entries["high"].text = "earlier";
        std::ofstream(earlier, std::ios::binary) << PreferenceStore::serialize(entries, {}, c.writer);
        test::LogCapture capture;
        {
            PreferenceStore store(path, {{earlier, c.takenWithoutRecord}}, c.reader);
            std::string text = "-";
            store.getString("high", text);
            EXPECT_EQ(text, c.taken ? "earlier" : "-");
            store.setString("mine", "1");
        }
        if (c.line)
            EXPECT_TRUE(capture.contains(earlier + " " + c.line)) << testing::PrintToString(capture.lines());
        // Its own file records it, and reads back as this game's.
        std::map<std::string, PreferenceStore::Entry> written;
        PreferenceStore::RawRecords unknown;
        Game recorded;
        ASSERT_TRUE(PreferenceStore::parse(readAll(path), written, &unknown, &recorded));
        EXPECT_EQ(recorded.savesFolder, c.reader.savesFolder);
        EXPECT_EQ(recorded.name, c.reader.name);
        EXPECT_EQ(recorded.resources, c.reader.resources);
        EXPECT_EQ(written.count("high"), c.taken ? 1u : 0u);
    }
}

// A file is read in one pass into its values: what it costs at its peak is of the order of its
// size (the values as kept, once), not a document of the whole file or two, and a copy of each.
TEST_F(PreferenceStoreTest, AFileIsReadInMemoryOfTheOrderOfItsSize)
{
    if (!test::HeapPeak::available())
        GTEST_SKIP() << "the heap's peak is measured in sanitised builds";
    const struct {
        const char* name;
        int records;
        std::size_t valueBytes;
        bool unknown;
        double mostTimesTheFile;
    } files[] = {
        // Small records cost their map nodes: about five times their text.
        {"many small values", 15000, 4, false, 9.0},
        {"a few large values", 16, 256 << 10, false, 3.0},
        {"records of a newer writer", 5000, 64, true, 5.0},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        std::string text = R"({"format":"mica.preferences","version":1,"values":{)";
        for (int i = 0; i < f.records; ++i) {
            text += (i ? ",\"" : "\"") + std::to_string(1000000 + i) + "\":";
            const std::string value(f.valueBytes, 'v');
            text += f.unknown ? R"({"curve":[1.5,")" + value + R"(",{"x":2}]})" : R"({"string":")" + value + R"("})";
        }
        text += "}}\n";
        writeFile(text);
        test::HeapPeak peak;
        {
            PreferenceStore store(path);
            EXPECT_EQ(store.has("1000000"), !f.unknown);
        }
        const double times = static_cast<double>(peak.bytes()) / static_cast<double>(text.size());
        EXPECT_LE(times, f.mostTimesTheFile) << peak.bytes() << " bytes at the peak for a file of " << text.size();
    }
}

// A write costs of the order of the file too, and less. Over the file it loaded or last wrote,
// unchanged, it keeps no copy of the keys: the text is made from the game's values as it goes to
// the disk, never a whole-file string (nor its growth). Over another copy's file it costs what
// reading that file costs.
TEST_F(PreferenceStoreTest, AFileIsWrittenInMemoryOfTheOrderOfItsSize)
{
    if (!test::HeapPeak::available())
        GTEST_SKIP() << "the heap's peak is measured in sanitised builds";
    const struct {
        const char* name;
        int records;
        std::size_t valueBytes;
        double mostOverItsOwn;
        double mostOverAnother;
    } files[] = {
        // Over its own file: the block going to the disk and a batch of keys, whatever the file.
        // Another copy's small records cost their map nodes, as a read does.
        {"many small values", 15000, 4, 0.5, 9.0},
        {"a few large values", 16, 256 << 10, 0.05, 3.0},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        std::map<std::string, std::string> values;
        for (int i = 0; i < f.records; ++i)
            values[std::to_string(1000000 + i)] = std::string(f.valueBytes, 'v');
        const std::string text = storeText(values);
        writeFile(text);
        values["other"] = "1";
        const std::string othersText = storeText(values);
        PreferenceStore store(path);
        const struct {
            const char* name;
            bool anotherCopyWrote;
            double mostTimesTheFile;
        } writes[] = {
            {"the first, over the file it loaded", false, f.mostOverItsOwn},
            {"a later one, over the file it wrote", false, f.mostOverItsOwn},
            {"over another copy's file", true, f.mostOverAnother},
            {"the next, over the file it wrote from another copy's", false, f.mostOverAnother},
        };
        int n = 0;
        for (const auto& w : writes) {
            SCOPED_TRACE(w.name);
            if (w.anotherCopyWrote)
                renameIn(path, othersText);
            const std::string value = std::to_string(++n);
            std::size_t bytes = 0;
            {
                // The writer may take the change before the flush does: measured from the change on.
                test::HeapPeak peak;
                store.setString("n", value);
                ASSERT_TRUE(store.flush());
                bytes = peak.bytes();
            }
            const double times = static_cast<double>(bytes) / static_cast<double>(text.size());
            EXPECT_LE(times, w.mostTimesTheFile) << bytes << " bytes at the peak for a file of " << text.size();
            expectStored({{"n", value}, {"1000000", std::string(f.valueBytes, 'v')}});
        }
        expectStored({{"other", "1"}});
    }
}

// The file a store writes is the same text, byte for byte, whatever its size: the kinds, keys
// needing escapes or not ASCII, a newer writer's records, the game's record, and values longer
// than what goes to the disk at once.
TEST_F(PreferenceStoreTest, AWrittenFileIsTheStoreFileText)
{
    using Game = PreferenceStore::GameRecord;
    const std::string large(200 << 10, 'x');
    const struct {
        const char* name;
        std::string file; // Empty: none.
        Game game;
        std::function<void(PreferenceStore&)> store;
        std::string expected; // Empty: as serialize() gives it for what a reader finds.
    } cases[] = {
        {"small", "", {}, [](PreferenceStore& s) { s.setString("a", "b"); },
         "{\"format\":\"mica.preferences\",\"version\":1,\"values\":{\"a\":{\"string\":\"b\"}}}\n"},
        {"every kind", "", {}, [](PreferenceStore& s) {
             s.setBool("b", true);
             s.setFloat("f", 0.5f);
             s.setDouble("d", 0.1);
             s.setString("s", "q\"\\\n\x01");
         },
         "{\"format\":\"mica.preferences\",\"version\":1,\"values\":{\"b\":{\"bool\":true},\"d\":{\"double\":0.1},"
         "\"f\":{\"float\":0.5},\"s\":{\"string\":\"q\\\"\\\\\\n\\u0001\"}}}\n"},
        {"unicode keys", "", {}, [](PreferenceStore& s) {
             s.setString("h\xC3\xA9ros", "\xE2\x82\xAC");
             s.setBool("\xF0\x9F\x8E\xAE", false);
         },
         "{\"format\":\"mica.preferences\",\"version\":1,\"values\":{\"h\xC3\xA9ros\":{\"string\":\"\xE2\x82\xAC\"},"
         "\"\xF0\x9F\x8E\xAE\":{\"bool\":false}}}\n"},
        {"records of a newer writer kept",
         "{\"format\":\"mica.preferences\",\"version\":1,\"values\":{\"curve\":{\"spline\":[1.5,{\"x\":2}]},"
         "\"old\":{\"string\":\"1\"}}}\n",
         {}, [](PreferenceStore& s) { s.setDouble("new", 2.0); },
         "{\"format\":\"mica.preferences\",\"version\":1,\"values\":{\"curve\":{\"spline\":[1.5,{\"x\":2}]},"
         "\"new\":{\"double\":2.0},\"old\":{\"string\":\"1\"}}}\n"},
        {"the game's record", "", Game{"saves", "Game", "/res"}, [](PreferenceStore& s) { s.setString("k", "v"); },
         "{\"format\":\"mica.preferences\",\"version\":1,\"game\":{\"savesFolder\":\"saves\",\"name\":\"Game\","
         "\"resources\":\"/res\"},\"values\":{\"k\":{\"string\":\"v\"}}}\n"},
        {"a later write, over the file it wrote", "", {}, [](PreferenceStore& s) {
             s.setString("a", "1");
             s.setBool("c", true);
             ASSERT_TRUE(s.flush());
             s.setString("b", "2");
             s.remove("c");
         },
         "{\"format\":\"mica.preferences\",\"version\":1,\"values\":{\"a\":{\"string\":\"1\"},"
         "\"b\":{\"string\":\"2\"}}}\n"},
        {"over another copy's file", "", Game{"saves", "", ""}, [this](PreferenceStore& s) {
             s.setString("a", "1");
             ASSERT_TRUE(s.flush());
             renameIn(path, "{\"format\":\"mica.preferences\",\"version\":1,\"values\":{\"curve\":{\"spline\":[1]},"
                            "\"a\":{\"string\":\"1\"},\"z\":{\"double\":0.5}}}\n");
             s.setString("b", "2");
         },
         "{\"format\":\"mica.preferences\",\"version\":1,\"game\":{\"savesFolder\":\"saves\"},\"values\":{"
         "\"curve\":{\"spline\":[1]},\"a\":{\"string\":\"1\"},\"b\":{\"string\":\"2\"},\"z\":{\"double\":0.5}}}\n"},
        {"values longer than a block", "", Game{"saves", "", ""}, [&large](PreferenceStore& s) {
             for (int i = 0; i < 3; ++i)
                 s.setString("big" + std::to_string(i), large);
             s.setString("small", "1");
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(path.c_str());
        if (!c.file.empty())
            writeFile(c.file);
        {
            PreferenceStore store(path, {}, c.game);
            c.store(store);
            ASSERT_TRUE(store.flush());
        }
        const std::string written = readAll(path);
        if (!c.expected.empty()) {
            EXPECT_EQ(written, c.expected);
            continue;
        }
        std::map<std::string, PreferenceStore::Entry> entries;
        PreferenceStore::RawRecords unknown;
        Game game;
        ASSERT_TRUE(PreferenceStore::parse(written, entries, &unknown, &game));
        EXPECT_EQ(entries.at("big2").text, large);
        EXPECT_TRUE(written == PreferenceStore::serialize(entries, unknown, game)) << written.size() << " bytes";
    }
}

// Allocations made by every thread meanwhile; counted in sanitised builds, as HeapPeak measures.
class AllocationCount {
public:
    static bool available() { return test::HeapPeak::available(); }
    AllocationCount()
    {
#ifdef MICA_TEST_ASAN
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
        (void)installed;
#endif
        m_start = s_count.load();
    }
    long long count() const { return s_count.load() - m_start; }

private:
    static void onMalloc(const volatile void*, std::size_t) { s_count.fetch_add(1, std::memory_order_relaxed); }
    static void onFree(const volatile void*) {}
    long long m_start{0};
    static inline std::atomic<long long> s_count{0};
};

// A write over the store's own file asks the heap for a few blocks, not one for each key: a writer
// thread that got no heap arena of its own (a host under an address limit) pays a system call for
// each allocation, and the end of a game with a million keys waited minutes for it.
TEST_F(PreferenceStoreTest, AWriteOverItsOwnFileAllocatesNothingForEachKey)
{
    if (!AllocationCount::available())
        GTEST_SKIP() << "allocations are counted in sanitised builds";
    std::map<std::string, std::string> values;
    for (int i = 0; i < 20000; ++i)
        values["a.key.longer.than.a.short.one." + std::to_string(100000 + i)] = "v";
    // A newer writer's records too, as many as go out in several batches.
    std::string text = storeText(values);
    std::string records;
    for (int i = 0; i < 2000; ++i)
        records += "\"a.record.of.a.newer.writer." + std::to_string(100000 + i) + R"(":{"curve":[1]},)";
    text.insert(text.find("\"values\":{") + 10, records);
    writeFile(text);
    PreferenceStore store(path);
    long long allocations = 0;
    {
        AllocationCount counted;
        store.setString("n", "1");
        ASSERT_TRUE(store.flush());
        allocations = counted.count();
    }
    EXPECT_LT(allocations, 1000) << "for " << values.size() << " keys";
    expectStored({{"n", "1"}, {"a.key.longer.than.a.short.one.100000", "v"}});
    EXPECT_NE(readAll(path).find(R"("a.record.of.a.newer.writer.101999":{"curve":[1]})"), std::string::npos);
}

// What the game stores while a write puts its values into the text, a batch at a time, is written
// by the next write, and no key is in a file twice: a newer writer's record the game replaced
// after it went out stays as it was until then.
TEST_F(PreferenceStoreTest, ValuesStoredWhileAWriteMakesItsTextAreWrittenNext)
{
    // More records of each sort than go out in one batch.
    std::string text = R"({"format":"mica.preferences","version":1,"values":{)";
    for (int i = 0; i < 600; ++i)
        text += "\"u" + std::to_string(1000 + i) + R"(":{"curve":[1]},)";
    for (int i = 0; i < 600; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(1000 + i) + R"(":{"string":"old"})";
    text += "}}\n";
    writeFile(text);
    const auto timesIn = [](const std::string& written, const std::string& key) {
        int times = 0;
        for (auto at = written.find("\"" + key + "\":"); at != std::string::npos;
             at = written.find("\"" + key + "\":", at + 1))
            ++times;
        return times;
    };
    std::string first; // The text of the write the game stored during, before its rename.
    {
        PreferenceStore store(path);
        std::atomic<int> batches{0};
        PreferenceStore::WriteHooks hooks;
        hooks.beforeRename = [&] {
            if (batches < 4 || !first.empty())
                return;
            for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
                const std::string name = entry.path().filename().string();
                if (name.rfind(".UserDefault.json.", 0) == 0 && name.size() > 4 &&
                    name.compare(name.size() - 4, 4, ".tmp") == 0)
                    first = readAll(entry.path().string());
            }
        };
        hooks.betweenBatches = [&] {
            ++batches;
            if (batches == 1) {
                // Among the newer writer's records: one gone out already, one not yet.
                store.setString("u1000", "new");
                store.setString("u1599", "new");
                store.remove("k1598");
            } else if (batches == 4) {
                // Among the values: one gone out already, one not yet.
                store.setString("k1001", "new");
                store.setString("k1500", "new");
            }
        };
        PreferenceStore::setWriteHooks(hooks);
        store.setString("a", "1");
        ASSERT_TRUE(store.flush());
        PreferenceStore::setWriteHooks({});
    }
    // Written by whichever write ran first, the writer's or the flush's.
    ASSERT_FALSE(first.empty());
    for (const char* key : {"a", "u1000", "u1599", "k1001", "k1500", "k1599"})
        EXPECT_EQ(timesIn(first, key), 1) << key;
    EXPECT_NE(first.find(R"("u1000":{"curve":[1]})"), std::string::npos);
    std::map<std::string, PreferenceStore::Entry> entries;
    ASSERT_TRUE(PreferenceStore::parse(first, entries));
    EXPECT_EQ(entries.at("a").text, "1");
    EXPECT_EQ(entries.at("u1599").text, "new");
    EXPECT_EQ(entries.at("k1500").text, "new");
    EXPECT_EQ(entries.at("k1001").text, "old");
    EXPECT_EQ(entries.count("k1598"), 0u);
    const std::string second = readAll(path);
    EXPECT_EQ(timesIn(second, "u1000"), 1);
    expectStored({{"a", "1"}, {"u1000", "new"}, {"u1001", "-"}, {"u1599", "new"}, {"k1001", "new"},
                  {"k1500", "new"}, {"k1598", "-"}, {"k1599", "old"}});
}

// Whatever the game does to its values while a write walks them a batch at a time (the newer
// writer's records go out first, then the values, 256 to a batch), every file written holds each
// key once and reads back as a store, and the next write puts the game's values on the disk as
// they are.
TEST_F(PreferenceStoreTest, ChangesWhileAWriteWalksTheValuesReachTheDiskOnce)
{
    const std::string raw = R"({"curve":[1]})";
    std::vector<std::string> keys; // Every key a case touches.
    std::string text = R"({"format":"mica.preferences","version":1,"values":{)";
    for (int i = 0; i < 300; ++i) {
        keys.push_back("u" + std::to_string(1000 + i));
        text += "\"" + keys.back() + "\":" + raw + ",";
    }
    for (int i = 0; i < 700; ++i) {
        keys.push_back("k" + std::to_string(1000 + i));
        text += (i ? ",\"" : "\"") + keys.back() + R"(":{"string":"old"})";
    }
    text += "}}\n";
    keys.push_back("k1255x");
    keys.push_back("a");

    // The game's values as a reader gets them: "raw" for a newer writer's record, "-" for none.
    std::map<std::string, std::string> model;
    PreferenceStore* store = nullptr;
    const auto set = [&](const std::string& key, int kind) {
        switch (kind % 4) {
        case 0: store->setString(key, "s" + std::to_string(kind)); model[key] = "s" + std::to_string(kind); break;
        case 1: store->setDouble(key, kind + 0.5); model[key] = std::to_string(kind) + ".5"; break;
        case 2: store->setBool(key, true); model[key] = "1"; break;
        default: store->remove(key); model[key] = "-"; break;
        }
    };
    const auto removeAll = [&] {
        for (const std::string& key : keys)
            set(key, 3);
    };
    const struct {
        const char* name;
        // After the n-th batch of the first write (1, 2: the newer writer's records; 3 on: values).
        std::function<void(int n)> during;
    } cases[] = {
        {"a key flipped between kinds many times, one of them a newer writer's",
         [&](int) {
             for (int i = 0; i < 50; ++i) {
                 set("k1300", i);
                 set("u1100", i + 1);
             }
         }},
        {"every value removed", [&](int n) {
             if (n == 3)
                 removeAll();
         }},
        {"the store emptied and filled again", [&](int n) {
             if (n == 1)
                 removeAll();
             if (n == 3) {
                 for (const std::string& key : keys)
                     set(key, 0);
             }
         }},
        {"keys at the batch edges", [&](int n) {
             if (n == 3) {
                 set("k1255", 3); // The last one gone out.
                 set("k1256", 1); // The next one.
                 set("k1255x", 0); // A new one between them.
             } else if (n == 4) {
                 set("k1511", 2);
                 set("k1512", 3);
             }
         }},
        {"a newer writer's records replaced, gone out or not", [&](int n) {
             if (n == 1) {
                 set("u1000", 0);
                 set("u1255", 1);
                 set("u1256", 2);
                 set("u1299", 3);
             } else if (n == 3) {
                 set("u1100", 0);
                 set("u1101", 3);
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        writeFile(text);
        model.clear();
        for (const std::string& key : keys)
            model[key] = key[0] == 'u' ? "raw" : key[0] == 'k' && key.size() == 5 ? "old" : "-";
        std::vector<std::string> written; // Each write's text, before its rename.
        std::atomic<int> writes{0};
        int batches = 0;
        PreferenceStore::WriteHooks hooks;
        hooks.beforeSerialize = [&] { ++writes; };
        hooks.betweenBatches = [&] {
            if (writes == 1)
                c.during(++batches);
        };
        hooks.beforeRename = [&] {
            for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
                const std::string name = entry.path().filename().string();
                if (name.rfind(".UserDefault.json.", 0) == 0)
                    written.push_back(readAll(entry.path().string()));
            }
        };
        PreferenceStore::setWriteHooks(hooks);
        {
            PreferenceStore game(path);
            store = &game;
            set("a", 0);
            ASSERT_TRUE(game.flush());
            ASSERT_TRUE(game.flush());
        }
        PreferenceStore::setWriteHooks({});
        EXPECT_GE(batches, 1);
        written.push_back(readAll(path));
        for (const std::string& file : written) {
            std::map<std::string, PreferenceStore::Entry> entries;
            EXPECT_TRUE(PreferenceStore::parse(file, entries));
            for (const std::string& key : keys) {
                int times = 0;
                for (auto at = file.find("\"" + key + "\":"); at != std::string::npos;
                     at = file.find("\"" + key + "\":", at + 1))
                    ++times;
                EXPECT_LE(times, 1) << key;
            }
        }
        const std::string& last = written.back();
        PreferenceStore next(path);
        for (const auto& [key, value] : model) {
            std::string got = "-";
            next.getString(key, got);
            if (value == "raw") {
                EXPECT_EQ(got, "-") << key;
                EXPECT_NE(last.find("\"" + key + "\":" + raw), std::string::npos) << key;
            } else {
                EXPECT_EQ(got, value) << key;
                if (value == "-")
                    EXPECT_EQ(last.find("\"" + key + "\":"), std::string::npos) << key;
            }
        }
    }
}

// A write that fails part way through its text (the disk fills up after its first blocks) is a
// failed write: the old file stays whole and the values stay pending.
TEST_F(PreferenceStoreTest, AWriteFailingPartWayThroughKeepsTheOldFileWhole)
{
    const std::string large(1 << 20, 'x');
    {
        PreferenceStore store(path);
        store.setString("k", "old");
    }
    test::LogCapture capture;
    {
        PreferenceStore store(path);
        DiskFull full(256 << 10);
        // Every write from here on holds the large value, the writer's too.
        store.setString("large", large);
        store.setString("k", "new");
        EXPECT_FALSE(store.synchronize());
        expectStored({{"k", "old"}, {"large", "-"}});
        full.roomBack();
        EXPECT_TRUE(store.synchronize());
    }
    EXPECT_TRUE(capture.contains("UserDefault: cannot write " + path + " (File too large), trying again"))
        << testing::PrintToString(capture.lines());
    expectStored({{"k", "new"}, {"large", large}});
}

// Memory running out while a file is read refuses the file as an unreadable one is: a line, an
// empty store, the game runs on, and the write that still cannot read it keeps it aside.
TEST_F(PreferenceStoreTest, MemoryRunningOutWhileAFileIsReadRefusesIt)
{
    writeFile(storeText({{"coins", "120"}}));
    bool fail = true;
    PreferenceStore::WriteHooks hooks;
    hooks.beforeParse = [&fail] {
        if (fail)
            throw std::bad_alloc();
    };
    PreferenceStore::setWriteHooks(hooks);
    {
        test::LogCapture capture;
        PreferenceStore store(path);
        EXPECT_FALSE(store.has("coins"));
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"UserDefault: cannot read " + path +
                                                            " (not enough memory to read it), starting empty\n"});
        store.setString("level", "3");
        EXPECT_TRUE(store.flush());
    }
    fail = false;
    PreferenceStore::setWriteHooks({});
    PreferenceStore aside(path + ".bad");
    std::string text;
    EXPECT_TRUE(aside.getString("coins", text));
    EXPECT_EQ(text, "120");
    expectStored({{"level", "3"}, {"coins", "-"}});
}

// A file the store read fine is the player's: memory running out when a write reads it again
// leaves it in place, and the write puts the game's values over it.
TEST_F(PreferenceStoreTest, MemoryRunningOutWhenAWriteReadsAGoodFileAgainKeepsIt)
{
    writeFile(storeText({{"coins", "120"}}));
    bool fail = false;
    PreferenceStore::WriteHooks hooks;
    hooks.beforeParse = [&fail] {
        if (fail)
            throw std::bad_alloc();
    };
    PreferenceStore::setWriteHooks(hooks);
    {
        PreferenceStore store(path);
        ASSERT_TRUE(store.has("coins"));
        fail = true;
        store.setString("level", "3");
        EXPECT_TRUE(store.flush());
        fail = false;
    }
    PreferenceStore::setWriteHooks({});
    EXPECT_NE(::access((path + ".bad").c_str(), F_OK), 0);
    expectStored({{"coins", "120"}, {"level", "3"}});
}

// Memory running out while a write puts the values into the file's text (a very large store near
// the process's address limit) fails that write with a line, on the writer's thread as in a flush:
// the file stays as it was, no temporary stays, and the next write puts the values on the disk.
TEST_F(PreferenceStoreTest, MemoryRunningOutWhileAWriteMakesItsTextLeavesTheValuesPending)
{
    writeFile(storeText({{"coins", "120"}}));
    std::atomic<bool> fail{true};
    PreferenceStore::WriteHooks hooks;
    hooks.beforeSerialize = [&fail] {
        if (fail)
            throw std::bad_alloc();
    };
    PreferenceStore::setWriteHooks(hooks);
    {
        test::LogCapture capture;
        PreferenceStore store(path);
        store.setString("level", "3");
        store.remove("coins");
        EXPECT_FALSE(store.flush());
        EXPECT_EQ(capture.lines(),
                  std::vector<std::string>{"UserDefault: cannot write " + path + " (Cannot allocate memory), trying again\n"});
        expectStored({{"coins", "120"}, {"level", "-"}});
        fail = false;
        EXPECT_TRUE(store.flush());
    }
    PreferenceStore::setWriteHooks({});
    expectStored({{"coins", "-"}, {"level", "3"}});
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "UserDefault.json");
}

// Memory running out at any batch of a write that walks the game's values (the first, one in the
// middle, the last): the text made so far is never renamed in, no temporary stays, and the next
// write puts every value on the disk.
TEST_F(PreferenceStoreTest, MemoryRunningOutAtAnyBatchOfAWriteLeavesTheFileWhole)
{
    std::map<std::string, std::string> values;
    for (int i = 0; i < 1000; ++i)
        values["k" + std::to_string(1000 + i)] = "old";
    const std::string text = storeText(values);
    for (int failAt : {1, 2, 4}) {
        SCOPED_TRACE(failAt);
        writeFile(text);
        std::atomic<int> batches{0};
        std::atomic<bool> fail{true};
        PreferenceStore::WriteHooks hooks;
        hooks.beforeSerialize = [&] { batches = 0; };
        hooks.betweenBatches = [&] {
            if (++batches == failAt && fail)
                throw std::bad_alloc();
        };
        PreferenceStore::setWriteHooks(hooks);
        {
            PreferenceStore store(path);
            store.setString("k1999", "new");
            store.setString("k2000", "added");
            EXPECT_FALSE(store.flush());
            EXPECT_EQ(readAll(path), text);
            fail = false;
            EXPECT_TRUE(store.flush());
        }
        PreferenceStore::setWriteHooks({});
        expectStored({{"k1000", "old"}, {"k1999", "new"}, {"k2000", "added"}});
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
            EXPECT_EQ(entry.path().filename(), "UserDefault.json");
    }
}

// Memory short at every write until the game ends: the streak of failed writes is said once, the
// end's last write says the values are lost, and the player's file stays whole with no temporary.
TEST_F(PreferenceStoreTest, MemoryRunningOutAtEveryWriteUntilTheEndKeepsTheFile)
{
    writeFile(storeText({{"coins", "120"}}));
    PreferenceStore::WriteHooks hooks;
    hooks.beforeSerialize = [] { throw std::bad_alloc(); };
    PreferenceStore::setWriteHooks(hooks);
    test::LogCapture capture;
    {
        PreferenceStore store(path);
        for (const char* level : {"3", "4", "5"}) {
            store.setString("level", level);
            EXPECT_FALSE(store.flush());
        }
    }
    PreferenceStore::setWriteHooks({});
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"UserDefault: cannot write " + path + " (Cannot allocate memory), trying again\n",
                                        "UserDefault: cannot write " + path + " (Cannot allocate memory) at the end, the "
                                        "values changed since the last write are lost\n"}));
    expectStored({{"coins", "120"}, {"level", "-"}});
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "UserDefault.json");
}

// A flush returns with the values in the file: read straight after it, with no writer's turn
// waited for, a 1 MB value too and a removal. Nothing changed since: the file is not written again.
TEST_F(PreferenceStoreTest, AFlushReturnsWithTheValuesOnTheDisk)
{
    const struct {
        const char* name;
        std::string checkpoint;
    } cases[] = {
        {"a small value", "level 3"},
        {"a 1 MB value", std::string(1 << 20, 'c')},
        {"a small value again", "level 4"},
    };
    PreferenceStore store(path);
    store.setString("gone", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.setString("checkpoint", c.checkpoint);
        store.setDouble("time", 12.5);
        store.remove("gone");
        ASSERT_TRUE(store.flush());
        std::map<std::string, PreferenceStore::Entry> entries;
        ASSERT_TRUE(PreferenceStore::parse(readAll(path), entries));
        EXPECT_EQ(entries["checkpoint"].text, c.checkpoint);
        EXPECT_EQ(entries["time"].number, 12.5);
        EXPECT_EQ(entries.count("gone"), 0u);
    }
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    EXPECT_TRUE(store.flush());
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "written again with nothing changed";
}

// A store with no writable folder keeps its values in memory only: no flush says they are on
// the disk, the second no more than the first, and the values stay readable.
TEST_F(PreferenceStoreTest, AStoreWithoutAFileNeverSaysItsValuesAreOnTheDisk)
{
    PreferenceStore store("");
    store.setString("k", "v");
    EXPECT_FALSE(store.flush());
    EXPECT_FALSE(store.flush());
    EXPECT_FALSE(store.synchronize());
    std::string text;
    EXPECT_TRUE(store.getString("k", text));
    EXPECT_EQ(text, "v");
}

// Another copy of the game holds the folder's lock inside its write (stopped there, a debugger,
// a busy disk): a game flushing at every frame waits for it a bounded time only, says once that
// the write is left to the writer, and the writer writes the values once the other copy lets go,
// without another flush. Each of the game's calls goes on meanwhile.
TEST_F(PreferenceStoreTest, AFlushWaitsForAnotherCopyHoldingTheLockOnlyABoundedTime)
{
    const struct {
        const char* name;
        const char* wait; // the setting; null: the default
        int signal; // how the other copy's write ends; 0: it goes on
    } cases[] = {
        {"the default wait, the other goes on", nullptr, 0},
        {"no wait, the other goes on", "0", 0},
        {"the default wait, the other is killed", nullptr, SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.wait)
            Settings::getInstance()->set(PreferenceStore::kFlushWaitSetting, c.wait);
        writeFile(storeText({{"old", "1"}}));
        auto store = std::make_unique<PreferenceStore>(path);
        CopyInsideItsWrite other(path, storeText({{"old", "1"}, {"other", "K"}}));
        ASSERT_TRUE(other.holding());
        other.stop();
        test::LogCapture capture;
        std::atomic<int> frames{0};
        std::thread game([&] {
            for (int frame = 1; frame <= 30; ++frame) {
                store->setString("frame", std::to_string(frame));
                std::string text;
                store->getString("frame", text);
                EXPECT_FALSE(store->flush());
                frames = frame;
            }
        });
        const bool played = eventually([&] { return frames.load() == 30; });
        EXPECT_TRUE(played) << "a flush waited for the other copy, at frame " << frames.load();
        if (!played)
            other.end(SIGKILL);
        game.join();
        int said = 0;
        for (const std::string& line : capture.lines())
            said += line == "UserDefault: another copy of the game is writing " + path +
                                ", the flush is left to the writer\n";
        EXPECT_EQ(said, 1);
        EXPECT_EQ(readAll(path), storeText({{"old", "1"}})) << "nothing renamed in while the other copy holds the lock";

        other.end(c.signal);
        EXPECT_TRUE(eventually([&] {
            std::map<std::string, PreferenceStore::Entry> entries;
            return PreferenceStore::parse(readAll(path), entries) && entries["frame"].text == "30";
        }));
        EXPECT_TRUE(store->flush());
        store.reset();
        Settings::getInstance()->unset(PreferenceStore::kFlushWaitSetting);
        expectStored({{"old", "1"}, {"frame", "30"}, {"other", c.signal == 0 ? "K" : "-"}});
    }
}

// A burst of stores (a level's tiles, an import) goes to the disk whole, and the writer takes it
// without holding up the game: stores while the writer is stalled with the burst in hand go on,
// and the next write puts them in after it.
TEST_F(PreferenceStoreTest, ABurstOfStoresIsWrittenWholeWithoutHoldingUpTheGame)
{
    constexpr int kBurst = 40000;
    std::mutex stall;
    std::unique_lock<std::mutex> stalled(stall);
    std::atomic<bool> inside{false};
    PreferenceStore::WriteHooks hooks;
    hooks.afterTakingChanges = [&] {
        if (!inside.exchange(true))
            std::lock_guard<std::mutex> wait(stall);
    };
    PreferenceStore::setWriteHooks(hooks);
    auto store = std::make_unique<PreferenceStore>(path);
    for (int i = 0; i < kBurst; ++i)
        store->setDouble("tile" + std::to_string(i), i);
    store->remove("tile100");
    store->requestWrite();
    ASSERT_TRUE(eventually([&] { return inside.load(); }));
    std::atomic<bool> played{false};
    std::thread game([&] {
        for (int frame = 1; frame <= 60; ++frame) {
            store->setDouble("tile" + std::to_string(frame), -frame);
            store->setString("frame", std::to_string(frame));
        }
        played = true;
    });
    EXPECT_TRUE(eventually([&] { return played.load(); })) << "a store waited for the writer holding the burst";
    stalled.unlock();
    game.join();
    EXPECT_TRUE(store->flush());
    PreferenceStore::setWriteHooks({});
    std::map<std::string, PreferenceStore::Entry> entries;
    ASSERT_TRUE(PreferenceStore::parse(readAll(path), entries));
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(kBurst));
    EXPECT_EQ(entries["tile1"].number, -1.0);
    EXPECT_EQ(entries["tile60"].number, -60.0);
    EXPECT_EQ(entries["tile61"].number, 61.0);
    EXPECT_EQ(entries.count("tile100"), 0u);
    EXPECT_EQ(entries["frame"].text, "60");
}

// A file system of its own (tmpfs, where the test may mount one): really full, and read-only.
// Skipped where it cannot be mounted; the file-size limit above stands in for a full disk there.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const fs::path& at) : m_at(at)
    {
        fs::create_directories(at);
        m_mounted = ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") == 0;
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_at.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    bool setReadOnly(bool readOnly)
    {
        return ::mount(nullptr, m_at.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0),
                       nullptr) == 0;
    }
    /// Fills what room is left with one file.
    bool fill()
    {
        const int fd = ::open((m_at / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }
    void unfill() { fs::remove(m_at / "filler"); }

private:
    fs::path m_at;
    bool m_mounted{false};
};

// The disk fills up, or the folder's file system goes read-only: a flush says it cannot write,
// the file keeps what was written before, the game keeps its values; once writes work again the
// writer writes them without another change.
TEST_F(PreferenceStoreTest, AFullOrReadOnlyFileSystemKeepsTheValuesForWhenItCanWrite)
{
    const fs::path folder = fs::path(path).parent_path() / "mount";
    SmallFileSystem files(folder);
    if (!files.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    const std::string file = (folder / "UserDefault.json").string();
    const struct {
        const char* name;
        std::function<bool()> spoil;
        std::function<void()> mend;
        const char* reason;
    } cases[] = {
        {"a full disk", [&] { return files.fill(); }, [&] { files.unfill(); }, "No space left on device"},
        {"a read-only file system", [&] { return files.setReadOnly(true); }, [&] { files.setReadOnly(false); },
         "Read-only file system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        test::LogCapture capture;
        {
            PreferenceStore store(file);
            store.setString("k", "old");
            ASSERT_TRUE(store.flush());
            ASSERT_TRUE(c.spoil());
            store.setString("k", std::string(64 * 1024, 'n'));
            EXPECT_FALSE(store.flush());
            EXPECT_FALSE(store.flush());
            std::string text;
            EXPECT_TRUE(store.getString("k", text));
            EXPECT_EQ(text.size(), 64u * 1024u);
            EXPECT_EQ(PreferenceStore(file).getString("k", text) ? text : "-", "old");
            c.mend();
            EXPECT_TRUE(eventually([&] { return readAll(file).size() > 64 * 1024; }))
                << "the writer did not write once it could";
        }
        const std::vector<std::string> lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "UserDefault: cannot write " + file + " (" + c.reason + "), trying again\n");
        std::string text;
        EXPECT_TRUE(PreferenceStore(file).getString("k", text));
        EXPECT_EQ(text, std::string(64 * 1024, 'n'));
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find("UserDefault.json."), std::string::npos)
                << "a temporary left: " << entry.path();
    }
}

} // namespace
} // namespace mica
