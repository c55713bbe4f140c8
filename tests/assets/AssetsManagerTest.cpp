/*
 * Runs the zip-package updater end to end against loopback servers: version check, download,
 * unpacking and the record of what is installed. The fixture gives each test its own folders and
 * HTTP server, and one recording delegate collects what the managers report. A typical test sets
 * the routes, starts an update, pumps frames until an outcome arrives and compares the outcome's
 * name. Installed versions are recorded in process-wide user defaults, so the stores behind them
 * are dropped before and after each test. Managers with the same URLs and storage folder share
 * those records.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZipMaker.h"
#include "assets/AssetsManager.h"
#include "core/base/WorkerThreads.h"
#include "core/files/FileUtils.h"
#include "core/files/PreferenceStore.h"
#include "core/files/UserDefault.h"
#include "core/frame/Director.h"
#include "network/CurlSupport.h"
#include "platform/linux/FileUtilsLinux.h"
#include "support/LogCapture.h"
#include "support/NetworkTestSupport.h"
#include "support/SilentServer.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace mica::extension {
namespace {

namespace fs = std::filesystem;
using Error = AssetsManager::ErrorCode;
using test::HttpRoute;
using test::TestHttpServer;

// An unreadable file gives an empty string, which then fails the comparison in the test.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps outcomes and progress apart: settle waits for an entry in calls, and progress alone must
// not end that wait.
struct RecordingDelegate : AssetsManagerDelegateProtocol {
    std::vector<std::string> calls;
    std::vector<int> percents;
    void onError(Error code) override
    {
        // Indexed by the enum's value, so the names must stay in the order of ErrorCode and a new
        // code needs its name here. Value 2, for example, is recorded as "NO_NEW_VERSION".
        static const char* const kNames[] = {"CREATE_FILE", "NETWORK", "NO_NEW_VERSION", "UNCOMPRESS"};
        calls.push_back(kNames[static_cast<int>(code)]);
    }
    void onProgress(int percent) override { percents.push_back(percent); }
    void onSuccess() override { calls.push_back("SUCCESS"); }
};

class AssetsManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Director::getInstance();
        ASSERT_TRUE(m_dir.valid());
        // Records live in a user-defaults file of this test's own.
        FileUtilsLinux::setWritableFolder((m_dir.path() / "writable").string());
        // Dropped after the folder has moved, so that the next use opens the new location.
        PreferenceStore::destroyInstance();
        UserDefault::destroyInstance();
        m_savedSearchPaths = FileUtils::getInstance()->getSearchPaths();
        // The updater does not make its storage folder itself; without this, updates would end in
        // CREATE_FILE.
        fs::create_directories(storage());
    }
    // Frames are pumped before the managers are released, so that late callbacks still find the
    // delegate and the server, which are members and go only after TearDown. The search paths are
    // restored because an installed package adds its folder to them.
    void TearDown() override
    {
        test::pumpFor(30);
        for (auto* m : m_managers)
            m->release();
        FileUtils::getInstance()->setSearchPaths(m_savedSearchPaths);
        UserDefault::destroyInstance();
        PreferenceStore::destroyInstance();
        FileUtilsLinux::setWritableFolder("");
    }

    std::string storage() const { return (m_dir.path() / "store").string(); }

    // The fixture owns the reference made by new and releases it in TearDown, so a test must not
    // release what it gets here. All managers made this way share the storage folder, the version
    // URL and the delegate.
    AssetsManager* makeManager(const std::string& packagePath = "/pkg.zip")
    {
        auto* m = new AssetsManager(m_server.url(packagePath).c_str(), m_server.url("/version").c_str(),
                                    storage().c_str());
        m->setDelegate(&m_delegate);
        m_managers.push_back(m);
        return m;
    }

    // Serving a path again replaces its answer, which is how tests publish a new version or turn a
    // page into an error.
    void serve(const std::string& path, const std::string& body, int status = 200)
    {
        HttpRoute r;
        r.body = body;
        r.status = status;
        m_server.route(path, r);
    }

    void servePackage(const std::vector<test::ZipEntry>& entries)
    {
        const fs::path zip = m_dir.path() / "made.zip";
        ASSERT_TRUE(test::writeZip(zip.string(), entries));
        HttpRoute r;
        r.body = readFile(zip);
        // At most three chunks: a body of 299 bytes gives 299 / 3 + 1 = 100, sent as 100, 100 and
        // 99. The added 1 keeps the size above zero.
        r.chunkSize = r.body.size() / 3 + 1;
        m_server.route("/pkg.zip", r);
    }

    /// Runs frames until the delegate heard an outcome; returns the calls and forgets them.
    std::vector<std::string> settle()
    {
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a timeout the result is empty, so the caller's comparison fails
        // too.
        EXPECT_TRUE(test::pumpUntil([this] { return !m_delegate.calls.empty(); }));
        // Gives a second outcome time to arrive; it would make the returned list too long.
        test::pumpFor(50);
        auto calls = std::move(m_delegate.calls);
        // A moved-from vector has no guaranteed content, and the next settle relies on an empty
        // one.
        m_delegate.calls.clear();
        return calls;
    }

    // Counts exact matches only, so a query string makes a different target. Each comparison adds
    // 0 or 1.
    int requestsFor(const std::string& target) const
    {
        int n = 0;
        for (const auto& r : m_server.requests())
            n += r.target == target;
        return n;
    }

    test::TempDir m_dir{"mica-package"};
    TestHttpServer m_server;
    // Managers hold a plain pointer to this, so it has to outlive their updates.
    RecordingDelegate m_delegate;
    std::vector<AssetsManager*> m_managers;
    std::vector<std::string> m_savedSearchPaths;
};

using Calls = std::vector<std::string>;

TEST_F(AssetsManagerTest, InstallsAPackageThenFindsNoNewVersion)
{
    serve("/version", "v1\n");
    servePackage({{"top.lua", "return 1"}, {"deep/er/file.txt", "nested"}});
    AssetsManager* manager = makeManager();
    manager->update();
    EXPECT_EQ(settle(), (Calls{"SUCCESS"}));
    EXPECT_EQ(manager->getVersion(), "v1\n");
    EXPECT_EQ(readFile(fs::path(storage()) / "deep/er/file.txt"), "nested");
    // The downloaded archive must be gone once it has been unpacked.
    EXPECT_FALSE(fs::exists(fs::path(storage()) / "mica-update-temp-package.zip"));
    EXPECT_EQ(FileUtils::getInstance()->getSearchPaths().front(), storage() + "/");
    ASSERT_FALSE(m_delegate.percents.empty());
    EXPECT_EQ(m_delegate.percents.back(), 100);

    // Same version again: nothing downloaded; a second manager shares the records.
    manager->update();
    EXPECT_EQ(settle(), (Calls{"NO_NEW_VERSION"}));
    AssetsManager* other = makeManager();
    // checkUpdate answers through its return value and also reports to the delegate, so the
    // outcome is collected before the next step.
    EXPECT_FALSE(other->checkUpdate());
    EXPECT_EQ(settle(), (Calls{"NO_NEW_VERSION"}));
    // Two updates and one check so far, but only the first found something to download.
    EXPECT_EQ(requestsFor("/pkg.zip"), 1);

    // The record is shared, so deleting it through one manager makes "v1" count as new again.
    other->deleteVersion();
    EXPECT_TRUE(other->checkUpdate());
}

TEST_F(AssetsManagerTest, ProgressStartsOverForEachDownload)
{
    serve("/version", "v1");
    servePackage({{"a.txt", std::string(300000, 'a')}});
    AssetsManager* first = makeManager();
    first->update();
    EXPECT_EQ(settle(), (Calls{"SUCCESS"}));
    ASSERT_FALSE(m_delegate.percents.empty());
    EXPECT_EQ(m_delegate.percents.back(), 100);

    // A second download reports its own progress up to 100 again.
    m_delegate.percents.clear();
    // A different version text is enough to start another download; the package itself stays the
    // same.
    serve("/version", "v2");
    first->update();
    EXPECT_EQ(settle(), (Calls{"SUCCESS"}));
    ASSERT_FALSE(m_delegate.percents.empty());
    EXPECT_EQ(m_delegate.percents.back(), 100);
}

// An error page has a body like any other answer, so the status has to decide. In the last two
// rows the version file is fine and only the package fails, and still no version may be recorded.
TEST_F(AssetsManagerTest, ErrorStatusesAreNetworkErrors)
{
    struct Case {
        const char* what;
        int versionStatus;
        int packageStatus;
    };
    const Case cases[] = {
        {"version file missing", 404, 200},
        {"version server error", 500, 200},
        {"package missing", 200, 404},
        {"package forbidden", 200, 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serve("/version", "error page", c.versionStatus);
        serve("/pkg.zip", "error page", c.packageStatus);
        // A new manager for each row, all on the same records. Since no row installs anything, the
        // next one still sees the version as new.
        AssetsManager* manager = makeManager();
        manager->update();
        EXPECT_EQ(settle(), (Calls{"NETWORK"}));
        EXPECT_EQ(manager->getVersion(), "");
        EXPECT_FALSE(fs::exists(fs::path(storage()) / "error page"));
    }
}

// A package URL without ".zip" ends the update before any request and without an outcome, so
// settle would only time out; the test pumps for a fixed time and checks for silence. A query
// after ".zip" is accepted.
TEST_F(AssetsManagerTest, PackageUrlWithoutZipDoesNothing)
{
    serve("/version", "v1");
    AssetsManager* manager = makeManager("/package.tar");
    manager->update();
    test::pumpFor(100);
    EXPECT_TRUE(m_delegate.calls.empty());
    EXPECT_EQ(requestsFor("/version"), 0);

    AssetsManager* query = makeManager("/pkg.zip?build=3");
    // Called here for the archive it writes; the route it sets lacks the query, so the same file
    // is served again under the full target.
    servePackage({{"a.txt", "a"}});
    HttpRoute r;
    r.body = readFile(m_dir.path() / "made.zip");
    m_server.route("/pkg.zip?build=3", r);
    query->update();
    EXPECT_EQ(settle(), (Calls{"SUCCESS"}));
}

// The harmless entry comes first in the archive, and its absence afterwards shows that the names
// are checked before anything is written. From the storage folder, "../../escaped.txt" leads to
// the parent of the temporary folder; the level between is checked as well.
TEST_F(AssetsManagerTest, HostilePackageIsRefusedAndDownloadedAgainNextTime)
{
    serve("/version", "v1");
    servePackage({{"fine.txt", "x"}, {"../../escaped.txt", "evil"}});
    AssetsManager* manager = makeManager();
    manager->update();
    EXPECT_EQ(settle(), (Calls{"UNCOMPRESS"}));
    EXPECT_FALSE(fs::exists(fs::path(storage()) / "fine.txt"));
    EXPECT_FALSE(fs::exists(m_dir.path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(m_dir.path().parent_path() / "escaped.txt"));
    EXPECT_EQ(manager->getVersion(), "");

    servePackage({{"fine.txt", "x"}});
    manager->update();
    EXPECT_EQ(settle(), (Calls{"SUCCESS"}));
    // The refused package left no version behind, so the unchanged "v1" was still new and the
    // package was fetched a second time.
    EXPECT_EQ(requestsFor("/pkg.zip"), 2);
}

TEST_F(AssetsManagerTest, RedirectChainsAndExtractedSizeAreCapped)
{
    // Eleven redirects to the version file: one past the default limit.
    for (int i = 0; i < 11; ++i)
        m_server.redirect("/v" + std::to_string(i), i == 10 ? "/version" : "/v" + std::to_string(i + 1));
    serve("/version", "v1");
    // Built by hand because makeManager fixes the version URL. The chain runs from /v0 to /v1 and
    // on to /v10, which points to /version; a count of zero there shows that the last hop was not
    // followed.
    auto* chained = new AssetsManager(m_server.url("/pkg.zip").c_str(), m_server.url("/v0").c_str(), storage().c_str());
    chained->setDelegate(&m_delegate);
    m_managers.push_back(chained);
    chained->update();
    EXPECT_EQ(settle(), (Calls{"NETWORK"}));
    EXPECT_EQ(requestsFor("/version"), 0);

    // A small package that inflates past the cap is refused before it writes anything.
    test::ScopedSetting cap(network::kMaxExtractedBytesSetting, "100000");
    // 200000 equal bytes are twice the cap of 100000 once unpacked, though they compress to very
    // little.
    servePackage({{"big.bin", std::string(200000, 'z')}});
    AssetsManager* manager = makeManager();
    manager->update();
    EXPECT_EQ(settle(), (Calls{"UNCOMPRESS"}));
    EXPECT_FALSE(fs::exists(fs::path(storage()) / "big.bin"));
    EXPECT_EQ(manager->getVersion(), "");
}

TEST_F(AssetsManagerTest, MissingStorageFolderCannotCreateThePackage)
{
    serve("/version", "v1");
    servePackage({{"a.txt", "a"}});
    AssetsManager* manager = makeManager();
    // Neither folder exists, so the file that should receive the package cannot be opened.
    manager->setStoragePath((m_dir.path() / "no" / "such").string().c_str());
    manager->update();
    EXPECT_EQ(settle(), (Calls{"CREATE_FILE"}));
}

TEST_F(AssetsManagerTest, ManagerReleasedDuringItsUpdateStaysAliveUntilDone)
{
    serve("/version", "v1");
    const fs::path zip = m_dir.path() / "slow.zip";
    ASSERT_TRUE(test::writeZip(zip.string(), {{"a.txt", std::string(200000, 'z')}}));
    HttpRoute slow;
    slow.body = readFile(zip);
    slow.chunkSize = 4096;
    slow.chunkDelayMs = 2;
    m_server.route("/pkg.zip", slow);

    // Not added to m_managers: the release below gives up the test's only reference, and another
    // one in TearDown would be one too many. Success and a complete file then show that the
    // running update holds the manager itself.
    auto* manager = new AssetsManager(m_server.url("/pkg.zip").c_str(), m_server.url("/version").c_str(),
                                      storage().c_str());
    manager->setDelegate(&m_delegate);
    manager->update();
    manager->release(); // as when a script removes the node mid-update
    EXPECT_EQ(settle(), (Calls{"SUCCESS"}));
    EXPECT_EQ(readFile(fs::path(storage()) / "a.txt").size(), 200000u);
}

// The game ends while the version file waits on a server that never answers: the transfer ends
// with the engine's shutdown, as the package's does, not after the low-speed timeout.
TEST_F(AssetsManagerTest, VersionFetchEndsWithTheEnginesShutdown)
{
    test::SilentServer silent;
    ASSERT_TRUE(silent.listening());
    const std::string base = "http://127.0.0.1:" + std::to_string(silent.port());
    auto* m = new AssetsManager((base + "/pkg.zip").c_str(), (base + "/version").c_str(), storage().c_str());
    m->setDelegate(&m_delegate);
    m_managers.push_back(m);
    test::LogCapture log;
    // The shutdown is signalled first because checkUpdate blocks this thread until the transfer
    // has ended.
    WorkerThreads::stopAll();
    const bool found = m->checkUpdate();
    // Undoes the stop, which is process-wide and would otherwise reach the tests that follow.
    WorkerThreads::resetForTesting();
    EXPECT_FALSE(found);
    // The lines are joined so that a failure prints the whole log.
    std::string all;
    for (const std::string& line : log.lines())
        all += line;
    EXPECT_NE(all.find("the version file's transfer ended with the engine's shutdown"), std::string::npos) << all;
}

TEST_F(AssetsManagerTest, CreateForwardsToCallbacks)
{
    serve("/version", "v1", 404);
    std::vector<int> errors;
    // Outcomes go to the lambda and not to m_delegate, so the test waits on its own list instead
    // of settle. The version file's 404 arrives as the integer value of NETWORK; the other two
    // callbacks are null.
    auto* manager = AssetsManager::create(m_server.url("/pkg.zip").c_str(), m_server.url("/version").c_str(),
                                          storage().c_str(), [&](int code) { errors.push_back(code); }, nullptr,
                                          nullptr);
    ASSERT_NE(manager, nullptr);
    manager->update();
    EXPECT_TRUE(test::pumpUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, (std::vector<int>{static_cast<int>(Error::NETWORK)}));
}

} // namespace
} // namespace mica::extension
