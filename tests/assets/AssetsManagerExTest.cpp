/*
 * Runs AssetsManagerEx against a local HTTP server and a temporary folder, through checking,
 * downloading, extracting and installing an update and through failures along the way. A typical
 * test writes a shipped manifest, sets the server's routes and then makes a manager, whose
 * listener turns events into text lines in m_events. It pumps frames until a closing event and
 * compares the event sequence, the manager's state and the files in the storage folder. The
 * shipped manifest has to be on disk before the manager is made, because the local version is read
 * right after construction.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ZipMaker.h"
#include "assets/AssetsManagerEx.h"
#include "assets/EventListenerAssetsManagerEx.h"
#include "assets/UpdateFiles.h"
#include "core/event/EventDispatcher.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "platform/linux/FileUtilsLinux.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "support/NetworkTestSupport.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace mica::extension {
namespace {

namespace fs = std::filesystem;
using Code = EventAssetsManagerEx::EventCode;
using State = AssetsManagerEx::State;
using test::HttpRoute;
using test::TestHttpServer;

// A file that cannot be opened reads as an empty string, so comparing with "" also passes when the
// file is absent.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names are indexed by the enum's value, so they must stay in the order of EventCode; a new
// code needs its name at the same position, since the index is not checked.
const char* codeName(Code code)
{
    static const char* const kNames[] = {"ERROR_NO_LOCAL_MANIFEST", "ERROR_DOWNLOAD_MANIFEST", "ERROR_PARSE_MANIFEST",
                                         "NEW_VERSION_FOUND",       "ALREADY_UP_TO_DATE",      "UPDATE_PROGRESSION",
                                         "ASSET_UPDATED",           "ERROR_UPDATING",          "UPDATE_FINISHED",
                                         "UPDATE_FAILED",           "ERROR_DECOMPRESS"};
    return kNames[static_cast<int>(code)];
}

/// A server with a version file, a remote manifest and asset files, and a shipped manifest.
class AssetsManagerExTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No view here: the dispatcher is switched on as the Director does when a view is set.
        m_dispatcherWasEnabled = Director::getInstance()->getEventDispatcher()->isEnabled();
        Director::getInstance()->getEventDispatcher()->setEnabled(true);
        // A manager puts its storage folder in front of the global search paths; TearDown puts
        // this copy back so later tests do not look in a deleted folder.
        m_savedSearchPaths = FileUtils::getInstance()->getSearchPaths();
        ASSERT_TRUE(m_dir.valid());
    }

    // The listeners go first: their callbacks capture this fixture, so none may stay in the global
    // dispatcher once it is destroyed. A test that has already removed listeners or released
    // managers must clear the matching list, or they would be handled twice here.
    void TearDown() override
    {
        for (auto* listener : m_listeners)
            Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
        for (auto* manager : m_managers)
            manager->release();
        FileUtils::getInstance()->setSearchPaths(m_savedSearchPaths);
        Director::getInstance()->getEventDispatcher()->setEnabled(m_dispatcherWasEnabled);
    }

    // Hashes through the same helper the updater code provides, which works on files. The unnamed
    // stream is destroyed at the end of its statement, so the bytes are on disk before they are
    // hashed. The scratch file is overwritten by each call.
    std::string md5Of(const std::string& bytes)
    {
        const fs::path scratch = m_dir.path() / "md5-scratch";
        std::ofstream(scratch, std::ios::binary) << bytes;
        return detail::fileMd5Hex(scratch.string());
    }

    /// A manifest's JSON text; `assets` maps key -> {path, body}; the md5 is the body's.
    std::string manifestText(const std::string& version, const std::map<std::string, std::string>& assets,
                             const std::string& extra = "")
    {
        std::string text = "{\"version\": \"" + version + "\", \"packageUrl\": \"" + m_server.url("/pkg") +
                            "\", \"remoteVersionUrl\": \"" + m_server.url("/version.manifest") +
                            "\", \"remoteManifestUrl\": \"" + m_server.url("/project.manifest") + "\"" + extra +
                            ", \"assets\": {";
        bool first = true;
        for (const auto& [key, body] : assets) {
            // Keys ending in .zip are marked as compressed: for good.zip the last four of its
            // eight characters match. The size test keeps substr from starting before the
            // beginning of a short key.
            text += (first ? "" : ", ") + std::string("\"") + key + "\": {\"md5\": \"" + md5Of(body) + "\"" +
                    (key.size() > 4 && key.substr(key.size() - 4) == ".zip" ? ", \"compressed\": true" : "") + "}";
            first = false;
        }
        return text + "}}";
    }

    // Writes over the previous shipped manifest, so a test can ship another version for its next
    // manager; managers already made are not told.
    void shipped(const std::string& version, const std::map<std::string, std::string>& assets)
    {
        fs::create_directories(m_dir.path() / "game");
        std::ofstream(m_dir.path() / "game" / "project.manifest") << manifestText(version, assets);
    }

    /// The server offers `version` with these assets (each served with its body).
    void remote(const std::string& version, const std::map<std::string, std::string>& assets)
    {
        HttpRoute v;
        v.body = "{\"version\": \"" + version + "\"}";
        m_server.route("/version.manifest", v);
        HttpRoute m;
        // The digests come from the bodies given here. A later serve() on the same path changes
        // what is delivered but not the digest, which is how a mismatch is produced.
        m.body = manifestText(version, assets);
        m_server.route("/project.manifest", m);
        for (const auto& [key, body] : assets) {
            HttpRoute a;
            a.body = body;
            m_server.route("/pkg/" + key, a);
        }
    }

    // Sets a single route, usually after remote() to replace one of its answers with an error,
    // another body or a repaired file.
    void serve(const std::string& path, const std::string& body, int status = 200)
    {
        HttpRoute r;
        r.body = body;
        r.status = status;
        m_server.route(path, r);
    }

    // Makes a manager on the shipped manifest and the current storage(), with a listener that
    // records its events. The fixture keeps the reference from new and releases it in TearDown.
    // Several managers may exist at once; they all write into the same m_events.
    AssetsManagerEx* makeManager()
    {
        auto* manager = new AssetsManagerEx((m_dir.path() / "game" / "project.manifest").string(), storage());
        m_managers.push_back(manager);
        auto* listener = EventListenerAssetsManagerEx::create(manager, [this](EventAssetsManagerEx* e) {
            std::string line = codeName(e->getEventCode());
            if (e->getEventCode() == Code::UPDATE_PROGRESSION) {
                if (e->getMessage().empty())
                    return; // byte and file progress: not part of the sequence
                line += " " + e->getMessage();
            } else if (!e->getAssetId().empty()) {
                // Gives lines such as "ASSET_UPDATED a.txt"; the manifest download reports the id
                // @manifest.
                line += " " + e->getAssetId();
            }
            // The line is stored before the hook runs, so the hook already finds its own event in
            // the list.
            m_events.push_back(line);
            if (m_onEvent)
                m_onEvent(e);
        });
        Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
        m_listeners.push_back(listener);
        return manager;
    }

    // Worked out at each call, so a test wanting another folder must set m_storage before
    // makeManager().
    std::string storage() const { return m_storage.empty() ? (m_dir.path() / "storage").string() : m_storage; }

    /// Runs frames until an event that ends a step, and returns the sequence since the last call
    /// with runs of per-asset events sorted (the batch runs its downloads in parallel).
    std::vector<std::string> runUntilSettled()
    {
        // Compares the start of each line, since an asset id may follow the name; the shortened
        // ERROR_NO_LOCAL works for the same reason.
        auto ended = [this] {
            for (const auto& e : m_events)
                for (const char* end : {"UPDATE_FINISHED", "UPDATE_FAILED", "ALREADY_UP_TO_DATE",
                                        "ERROR_DOWNLOAD_MANIFEST", "ERROR_PARSE_MANIFEST", "ERROR_NO_LOCAL"})
                    if (e.rfind(end, 0) == 0)
                        return true;
            return false;
        };
        // A timeout is recorded but does not stop the test, so the comparison that follows still
        // shows how far the sequence got.
        EXPECT_TRUE(test::pumpUntil(ended));
        // Keeps pumping after the closing event, so anything sent too late joins the sequence and
        // makes the comparison fail.
        test::pumpFor(30);
        std::vector<std::string> seq = std::move(m_events);
        // A moved-from vector has no guaranteed content; clearing it makes the next step start
        // from an empty list.
        m_events.clear();
        auto isAsset = [](const std::string& s) {
            return s.rfind("ASSET_UPDATED", 0) == 0 || s.rfind("ERROR_UPDATING", 0) == 0;
        };
        // Sorts each unbroken run of asset events and leaves the others in place. For start,
        // updated c, updated a, finished: the run covers positions 1 and 2 and becomes a, c.
        // Within a run ASSET_UPDATED sorts before ERROR_UPDATING, so the expected lists name
        // failures last, whatever the real order was.
        for (size_t i = 0; i < seq.size();) {
            size_t j = i;
            while (j < seq.size() && isAsset(seq[j]))
                ++j;
            std::sort(seq.begin() + static_cast<long>(i), seq.begin() + static_cast<long>(j));
            // With no run at i, j equals i, and the index must still move on by one or the loop
            // would never end.
            i = j == i ? i + 1 : j;
        }
        return seq;
    }

    // Looks through all requests since the server started, so a false result covers the earlier
    // managers of the test too.
    bool requested(const std::string& target) const
    {
        for (const auto& r : m_server.requests())
            if (r.target == target)
                return true;
        return false;
    }

    /// One of three new assets fails: checks the sequence, the state and the saved progress.
    AssetsManagerEx* failOneOfThree()
    {
        // same.txt has the same digest on both sides and is therefore not among the three
        // downloads.
        shipped("1.0", {{"same.txt", "S"}});
        remote("2.0", {{"same.txt", "S"}, {"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}});
        serve("/pkg/b.txt", "missing", 404);
        AssetsManagerEx* manager = makeManager();
        manager->update();
        // The first NEW_VERSION_FOUND comes from the small version file, the second after the full
        // manifest has been fetched and compared.
        EXPECT_EQ(runUntilSettled(),
                  (std::vector<std::string>{"NEW_VERSION_FOUND", "NEW_VERSION_FOUND",
                                            "UPDATE_PROGRESSION Start to update 3 files from remote package.",
                                            "ASSET_UPDATED a.txt", "ASSET_UPDATED c.txt", "ERROR_UPDATING b.txt",
                                            "UPDATE_FAILED"}));
        EXPECT_EQ(manager->getState(), AssetsManagerEx::State::FAIL_TO_UPDATE);
        // The unfinished update is kept as a temporary manifest in the storage folder, with a
        // state for each asset; a later manager resumes from it.
        const std::string temp = readFile(fs::path(storage()) / "project.manifest.temp");
        rapidjson::Document doc;
        doc.Parse(temp.c_str());
        // Reading a missing member would trip an assertion in rapidjson, so the check ends here,
        // still returning the manager for the caller's next steps.
        if (!doc.IsObject() || !doc.HasMember("assets")) {
            ADD_FAILURE() << temp;
            return manager;
        }
        // 2 is the state of an asset that needs no more work; the unchanged same.txt carries it as
        // well as the two downloads.
        for (const char* done : {"a.txt", "c.txt", "same.txt"})
            EXPECT_EQ(doc["assets"][done]["downloadState"].GetInt(), 2) << done;
        const auto& b = doc["assets"]["b.txt"];
        // The failed asset may lack the field or hold another value; it just must not count as
        // finished, or a resume would skip it.
        EXPECT_TRUE(!b.HasMember("downloadState") || b["downloadState"].GetInt() != 2);
        return manager;
    }

    test::TempDir m_dir{"mica-assets"};
    TestHttpServer m_server;
    std::vector<AssetsManagerEx*> m_managers;
    std::vector<EventListenerAssetsManagerEx*> m_listeners;
    std::vector<std::string> m_events;
    // Called for each recorded event. A hook that captures a test's locals by reference must be
    // cleared before they go out of scope.
    std::function<void(EventAssetsManagerEx*)> m_onEvent;
    std::vector<std::string> m_savedSearchPaths;
    bool m_dispatcherWasEnabled{false};
    std::string m_storage;
};

using Seq = std::vector<std::string>;

TEST_F(AssetsManagerExTest, CheckOnlyAndUpToDate)
{
    shipped("1.0", {{"a.txt", "A"}});
    remote("1.1", {{"a.txt", "A2"}});
    AssetsManagerEx* manager = makeManager();
    manager->checkUpdate();
    manager->checkUpdate(); // while the version file downloads: nothing more
    EXPECT_TRUE(test::pumpUntil([&] { return manager->getState() == State::NEED_UPDATE; }));
    test::pumpFor(50);
    EXPECT_EQ(m_events, (Seq{"NEW_VERSION_FOUND"}));
    m_events.clear();
    // In NEED_UPDATE the answer is already known, so the event is sent during the call and no
    // frames are pumped before the comparison.
    manager->checkUpdate();
    EXPECT_EQ(m_events, (Seq{"NEW_VERSION_FOUND"}));
    m_events.clear();
    // Checking stops at the version file: neither the manifest nor an asset is fetched until
    // update() is called.
    EXPECT_FALSE(requested("/project.manifest"));
    EXPECT_EQ(readFile(fs::path(storage()) / "a.txt"), "");

    // A version file equal to the shipped version: up to date without fetching the manifest.
    remote("1.0", {});
    AssetsManagerEx* second = makeManager();
    second->checkUpdate();
    EXPECT_EQ(runUntilSettled(), (Seq{"ALREADY_UP_TO_DATE"}));
    EXPECT_EQ(second->getState(), State::UP_TO_DATE);
    EXPECT_FALSE(requested("/project.manifest"));
}

TEST_F(AssetsManagerExTest, UpdateDownloadsChangesDeletesRemovedAndInstallsTheManifest)
{
    shipped("1.0", {{"keep.txt", "K"}, {"change.txt", "old"}, {"gone.txt", "G"}});
    remote("1.1", {{"keep.txt", "K"}, {"change.txt", "new"}, {"sub/dir/added.txt", "added"}});
    fs::create_directories(storage());
    // An earlier update would have left this copy in storage; it has to exist for its deletion to
    // be observable.
    std::ofstream(fs::path(storage()) / "gone.txt") << "G";

    AssetsManagerEx* manager = makeManager();
    std::vector<float> byFile;
    m_onEvent = [&](EventAssetsManagerEx* e) {
        if (e->getEventCode() == Code::ASSET_UPDATED)
            byFile.push_back(e->getPercentByFile());
    };
    manager->update();
    EXPECT_EQ(runUntilSettled(),
              (Seq{"NEW_VERSION_FOUND", "NEW_VERSION_FOUND", "UPDATE_PROGRESSION Start to update 2 files from remote package.",
                   "ASSET_UPDATED change.txt", "ASSET_UPDATED sub/dir/added.txt", "UPDATE_FINISHED"}));
    // The percentage counts finished files: one of two is 50, two of two is 100. Which file
    // arrives first makes no difference.
    EXPECT_EQ(byFile, (std::vector<float>{50.0f, 100.0f}));
    m_onEvent = nullptr;
    EXPECT_EQ(manager->getState(), State::UP_TO_DATE);
    EXPECT_EQ(readFile(fs::path(storage()) / "change.txt"), "new");
    EXPECT_EQ(readFile(fs::path(storage()) / "sub/dir/added.txt"), "added");
    EXPECT_FALSE(fs::exists(fs::path(storage()) / "gone.txt"));
    // An unchanged asset is not copied into storage; the game goes on using the shipped one.
    EXPECT_FALSE(fs::exists(fs::path(storage()) / "keep.txt"));
    EXPECT_TRUE(fs::exists(fs::path(storage()) / "project.manifest"));
    // After the last asset the temporary manifest becomes the installed one, and the remote
    // manifest takes over as the local one, so no remote manifest is left.
    EXPECT_FALSE(fs::exists(fs::path(storage()) / "project.manifest.temp"));
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "1.1");
    EXPECT_EQ(manager->getRemoteManifest(), nullptr);
    // The storage folder is searched first, ahead of the shipped files, so updated assets win; the
    // entry ends in a slash.
    EXPECT_EQ(FileUtils::getInstance()->getSearchPaths().front(), storage() + "/");

    // A new manager starts from the cached manifest and finds nothing to do.
    AssetsManagerEx* again = makeManager();
    EXPECT_EQ(again->getLocalManifest()->getVersion(), "1.1");
    again->update();
    EXPECT_EQ(runUntilSettled(), (Seq{"ALREADY_UP_TO_DATE"}));
}

TEST_F(AssetsManagerExTest, PartialFailureThenRetry)
{
    AssetsManagerEx* manager = failOneOfThree();
    // update in FAIL_TO_UPDATE behaves like downloadFailedAssets: only b.txt again.
    serve("/pkg/b.txt", "B");
    manager->update();
    // No NEW_VERSION_FOUND this time: the same manager goes on from its failed state without
    // checking the version again.
    EXPECT_EQ(runUntilSettled(), (Seq{"ASSET_UPDATED b.txt", "UPDATE_FINISHED"}));
    EXPECT_EQ(manager->getState(), State::UP_TO_DATE);
    EXPECT_EQ(readFile(fs::path(storage()) / "b.txt"), "B");
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0");
}

TEST_F(AssetsManagerExTest, PartialFailureThenResumeInANewManager)
{
    failOneOfThree();
    serve("/pkg/b.txt", "B");
    // Nothing is handed over in memory: this manager learns what was finished from the temporary
    // manifest on disk. It does check the version again, hence the two NEW_VERSION_FOUND lines.
    AssetsManagerEx* resumed = makeManager();
    resumed->update();
    EXPECT_EQ(runUntilSettled(),
              (Seq{"NEW_VERSION_FOUND", "NEW_VERSION_FOUND",
                   "UPDATE_PROGRESSION Resuming from previous unfinished update, 1 files remains to be finished.",
                   "ASSET_UPDATED b.txt", "UPDATE_FINISHED"}));
    EXPECT_EQ(readFile(fs::path(storage()) / "b.txt"), "B");
    EXPECT_EQ(resumed->getLocalManifest()->getVersion(), "2.0");
    const std::vector<std::string> fetched = [&] {
        std::vector<std::string> targets;
        for (const auto& r : m_server.requests())
            targets.push_back(r.target);
        return targets;
    }();
    // One fetch over both managers: the finished asset was not downloaded again on resuming.
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "/pkg/a.txt"), 1);
}

TEST_F(AssetsManagerExTest, DeletionsOnly)
{
    shipped("1.0", {{"keep.txt", "K"}, {"gone.txt", "G"}});
    remote("1.1", {{"keep.txt", "K"}});
    fs::create_directories(storage());
    std::ofstream(fs::path(storage()) / "gone.txt") << "G";
    AssetsManagerEx* manager = makeManager();
    manager->update();
    // With nothing to download the update still announces 0 files, then deletes and installs as
    // usual.
    EXPECT_EQ(runUntilSettled(), (Seq{"NEW_VERSION_FOUND", "NEW_VERSION_FOUND",
                                      "UPDATE_PROGRESSION Start to update 0 files from remote package.",
                                      "UPDATE_FINISHED"}));
    EXPECT_FALSE(fs::exists(fs::path(storage()) / "gone.txt"));
}

TEST_F(AssetsManagerExTest, AssetNotMatchingItsDigestFailsTheUnitAndKeepsTheInstalledFile)
{
    struct Case {
        const char* name;
        bool installed;
    };
    for (const Case& c : {Case{"new asset", false}, Case{"changed asset", true}}) {
        SCOPED_TRACE(c.name);
        // The cases share one storage folder; files left by the first would change what the second
        // starts with.
        fs::remove_all(storage());
        shipped("1.0", c.installed ? std::map<std::string, std::string>{{"code.lua", "print('old')"}}
                                   : std::map<std::string, std::string>{});
        if (c.installed) {
            fs::create_directories(storage());
            std::ofstream(fs::path(storage()) / "code.lua") << "print('old')";
        }
        remote("1.1", {{"code.lua", "print('expected')"}});
        // Must follow remote(), which put the digest of the expected text in the manifest and
        // would otherwise set this route back.
        serve("/pkg/code.lua", "print('tampered')");
        AssetsManagerEx* manager = makeManager();
        manager->update();
        EXPECT_EQ(runUntilSettled(),
                  (Seq{"NEW_VERSION_FOUND", "NEW_VERSION_FOUND",
                       "UPDATE_PROGRESSION Start to update 1 files from remote package.", "ERROR_UPDATING code.lua",
                       "UPDATE_FAILED"}));
        // The new asset must not appear at all, while the changed one must still be there with its
        // old content.
        EXPECT_EQ(fs::exists(fs::path(storage()) / "code.lua"), c.installed);
        if (c.installed) {
            EXPECT_EQ(readFile(fs::path(storage()) / "code.lua"), "print('old')") << "verified before it replaces";
        }
        // Neither the complete download nor its partial form stays behind under its temporary
        // name.
        EXPECT_FALSE(fs::exists(fs::path(storage()) / "code.lua.download"));
        EXPECT_FALSE(fs::exists(fs::path(storage()) / "code.lua.download.temp"));
        // Without an installed manifest the next start still sees version 1.0 and offers the
        // update again.
        EXPECT_FALSE(fs::exists(fs::path(storage()) / "project.manifest"));
        EXPECT_EQ(manager->getLocalManifest()->getVersion(), "1.0");
    }
}

TEST_F(AssetsManagerExTest, DigestsCompareCaseInsensitively)
{
    shipped("1.0", {});
    // Used for its version file; the manifest it also sets is replaced below by one with an
    // upper-case digest.
    remote("1.1", {});
    std::string upper = md5Of("X");
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    serve("/project.manifest", "{\"version\": \"1.1\", \"packageUrl\": \"" + m_server.url("/pkg") +
                                   "\", \"assets\": {\"x.txt\": {\"md5\": \"" + upper + "\"}}}");
    serve("/pkg/x.txt", "X");
    AssetsManagerEx* manager = makeManager();
    manager->update();
    const Seq seq = runUntilSettled();
    EXPECT_EQ(seq.back(), "UPDATE_FINISHED");
    EXPECT_EQ(readFile(fs::path(storage()) / "x.txt"), "X");
}

TEST_F(AssetsManagerExTest, ManifestErrorsReturnToUnchecked)
{
    shipped("1.0", {});
    serve("/version.manifest", "{\"version\": \"2\"}");
    serve("/project.manifest", "gone", 404);
    AssetsManagerEx* manager = makeManager();
    manager->update();
    // A single NEW_VERSION_FOUND, from the version file; the second would need a manifest that
    // could be read.
    EXPECT_EQ(runUntilSettled(), (Seq{"NEW_VERSION_FOUND", "ERROR_DOWNLOAD_MANIFEST @manifest"}));
    EXPECT_EQ(manager->getState(), State::UNCHECKED);

    // Usable again: this time the manifest arrives but does not parse.
    serve("/project.manifest", "{not json");
    // Back in UNCHECKED, update() starts over from the version file, so each attempt reports the
    // new version again before it fails.
    manager->update();
    EXPECT_EQ(runUntilSettled(), (Seq{"NEW_VERSION_FOUND", "ERROR_PARSE_MANIFEST"}));
    EXPECT_EQ(manager->getState(), State::UNCHECKED);

    // A remote manifest naming a path outside the storage folder is refused the same way.
    serve("/project.manifest", "{\"version\": \"2\", \"assets\": {\"x\": {\"path\": \"../../escape.lua\"}}}");
    manager->update();
    EXPECT_EQ(runUntilSettled(), (Seq{"NEW_VERSION_FOUND", "ERROR_PARSE_MANIFEST"}));
    EXPECT_FALSE(fs::exists(m_dir.path() / "escape.lua"));
}

TEST_F(AssetsManagerExTest, NoLocalManifest)
{
    // No shipped() call came before, so there is no manifest at the path given to the manager.
    AssetsManagerEx* manager = makeManager();
    manager->checkUpdate();
    manager->update();
    // Both calls report the error before they return; no frames are pumped.
    EXPECT_EQ(m_events, (Seq{"ERROR_NO_LOCAL_MANIFEST", "ERROR_NO_LOCAL_MANIFEST"}));
}

TEST_F(AssetsManagerExTest, ArchivesAreExtractedAndHostileOnesRefused)
{
    const fs::path good = m_dir.path() / "good.zip";
    ASSERT_TRUE(test::writeZip(good.string(), {{"pack/", ""}, {"pack/in.txt", "inside"}}));
    const fs::path bad = m_dir.path() / "bad.zip";
    // The harmless entry comes first, so the test can show that the refused entry costs the
    // archive all its files, not just those after it.
    ASSERT_TRUE(test::writeZip(bad.string(), {{"ok.txt", "x"}, {"../../../outside.txt", "evil"}}));

    shipped("1.0", {});
    remote("1.1", {{"good.zip", readFile(good)}, {"bad.zip", readFile(bad)}});
    AssetsManagerEx* manager = makeManager();
    manager->update();
    // Both archives match their digests and count as updated; the refusal comes later, when they
    // are extracted. ERROR_DECOMPRESS is not an asset line for the sorting, so it keeps its place
    // after them.
    EXPECT_EQ(runUntilSettled(),
              (Seq{"NEW_VERSION_FOUND", "NEW_VERSION_FOUND", "UPDATE_PROGRESSION Start to update 2 files from remote package.",
                   "ASSET_UPDATED bad.zip", "ASSET_UPDATED good.zip",
                   "ERROR_DECOMPRESS", "UPDATE_FAILED"}));
    EXPECT_EQ(manager->getState(), State::FAIL_TO_UPDATE);
    EXPECT_EQ(readFile(fs::path(storage()) / "pack/in.txt"), "inside");
    // An archive that was extracted is deleted afterwards.
    EXPECT_FALSE(fs::exists(fs::path(storage()) / "good.zip"));
    EXPECT_TRUE(fs::exists(fs::path(storage()) / "bad.zip")); // kept for a retry
    EXPECT_FALSE(fs::exists(fs::path(storage()) / "ok.txt"));
    EXPECT_FALSE(fs::exists(m_dir.path() / "outside.txt"));
    EXPECT_FALSE(fs::exists(m_dir.path().parent_path() / "outside.txt"));
    // One refused archive keeps the whole update from being installed, although the other one was
    // extracted.
    EXPECT_FALSE(fs::exists(fs::path(storage()) / "project.manifest"));
}

TEST_F(AssetsManagerExTest, FailedManifestInstallIsAFailure)
{
    shipped("1.0", {});
    remote("1.1", {{"a.txt", "A"}});
    // A non-empty folder where the installed manifest goes: the rename cannot succeed.
    fs::create_directories(fs::path(storage()) / "project.manifest" / "blocker");
    AssetsManagerEx* manager = makeManager();
    manager->update();
    const Seq seq = runUntilSettled();
    EXPECT_EQ(seq.back(), "UPDATE_FAILED");
    EXPECT_EQ(manager->getState(), State::FAIL_TO_UPDATE);
    // The local version must not move ahead of the manifest on disk, even though the asset itself
    // had arrived.
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "1.0");

    fs::remove_all(fs::path(storage()) / "project.manifest");
    manager->update();
    // Only the install was left to do: a.txt is neither downloaded nor reported again.
    EXPECT_EQ(runUntilSettled(), (Seq{"UPDATE_FINISHED"}));
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "1.1");
}

TEST_F(AssetsManagerExTest, NewerShippedVersionReplacesTheCache)
{
    struct Case {
        const char* shippedVersion;
        const char* cachedVersion;
        bool cacheKept;
    };
    // Versions compare number by number: 1.10 is newer than 1.9 because 10 exceeds 9, where
    // comparing as text would say the opposite. Equal versions keep the cache.
    const Case cases[] = {{"1.10", "1.9", false}, {"1.9", "1.10", true}, {"1.9", "1.9", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shippedVersion) + " vs cached " + c.cachedVersion);
        shipped(c.shippedVersion, {});
        fs::create_directories(storage());
        std::ofstream(fs::path(storage()) / "project.manifest") << manifestText(c.cachedVersion, {});
        std::ofstream(fs::path(storage()) / "old.txt") << "old";
        // The choice falls in the constructor, so the manifest and old.txt can be checked without
        // running an update.
        AssetsManagerEx* manager = makeManager();
        EXPECT_EQ(manager->getLocalManifest()->getVersion(), c.cacheKept ? c.cachedVersion : c.shippedVersion);
        EXPECT_EQ(fs::exists(fs::path(storage()) / "old.txt"), c.cacheKept);
        // Dropping the cache empties the folder but leaves it in place for the next download.
        EXPECT_TRUE(fs::is_directory(storage()));
    }
}

TEST_F(AssetsManagerExTest, ListenersReceiveOnlyTheirManagersEvents)
{
    AssetsManagerEx* a = makeManager();
    AssetsManagerEx* b = makeManager();
    EXPECT_NE(a->getEventName(), b->getEventName());
    // Made only to read its id; it is not added to the dispatcher.
    auto* listener = EventListenerAssetsManagerEx::create(a, [](EventAssetsManagerEx*) {});
    EXPECT_EQ(listener->getListenerID(), a->getEventName());
    // There is no shipped manifest here, so this produces one ERROR_NO_LOCAL_MANIFEST at once. Had
    // b's listener heard it too, the shared list would hold two lines.
    a->checkUpdate();
    EXPECT_EQ(m_events.size(), 1u); // only a's own listener

    // A foreign custom event under the manager's name never reaches the callback as null.
    int calls = 0;
    auto* strict = EventListenerAssetsManagerEx::create(a, [&](EventAssetsManagerEx* e) {
        ASSERT_NE(e, nullptr);
        ++calls;
    });
    // This listener is not in m_listeners, so the test removes it itself, before the counter it
    // captures goes out of scope.
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(strict, 2);
    EventCustom foreign(a->getEventName());
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&foreign);
    // The event has the right name but the wrong type, so it is dropped before the callback.
    EXPECT_EQ(calls, 0);
    Director::getInstance()->getEventDispatcher()->removeEventListener(strict);
}

TEST_F(AssetsManagerExTest, CompiledScriptsArrivingByUpdateAreRefusedByTheLoader)
{
    // The update lands in the writable folder, as a game's storage path does.
    FileUtilsLinux::setWritableFolder((m_dir.path() / "writable").string());
    auto* stack = LuaStack::create();
    ASSERT_NE(stack, nullptr);
    // The test's own reference keeps the stack alive while the update pumps frames; it is given
    // back at the end.
    stack->retain();
    lua_State* L = stack->getLuaState();
    luaL_loadstring(L, "return 'compiled'");
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "dump");
    // The stack holds the chunk, the string table and the dump function, so -3 is the chunk. It
    // becomes dump's single argument, and the call leaves the bytecode on top.
    lua_pushvalue(L, -3);
    lua_call(L, 1, 1);
    // Bytecode contains zero bytes, so its length is passed explicitly; as a plain C string it
    // would be cut at the first one.
    const std::string bytecode(lua_tostring(L, -1), lua_objlen(L, -1));
    lua_settop(L, 0);

    // Set before the manager is made, and under the writable folder named above.
    m_storage = (m_dir.path() / "writable" / "update").string();
    shipped("1.0", {});
    remote("1.1", {{"boot.lua", bytecode}, {"plain.lua", "return 'source'"}});
    AssetsManagerEx* manager = makeManager();
    manager->update();
    ASSERT_EQ(runUntilSettled().back(), "UPDATE_FINISHED");
    // The update itself takes the bytecode unchanged, since its digest matches; refusing it is
    // left to the script loader.
    ASSERT_EQ(readFile(fs::path(storage()) / "boot.lua"), bytecode);

    // Runs require in Lua and returns the module's value, or the message with "error: " in front
    // when it fails. Emptying the stack afterwards lets the next call start clean.
    auto require = [&](const char* name) {
        const std::string code = std::string("package.path = './?.lua' return require('") + name + "')";
        std::string result = luaL_dostring(L, code.c_str()) ? "error: " : "";
        result += lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        return result;
    };
    EXPECT_EQ(require("plain"), "source");
    EXPECT_NE(require("boot").find("compiled chunks load only from the resource folders"), std::string::npos);

    stack->release();
    FileUtilsLinux::setWritableFolder("");
}

// The game ends while a download runs: its worker goes on receiving, and what it reports must
// find no Scheduler, event dispatcher or FileUtils of the Director that is gone.
TEST_F(AssetsManagerExTest, ADownloadOutlivingTheDirectorReachesNothingOfIt)
{
    shipped("1.0", {});
    HttpRoute slow;
    // The 18 bytes of JSON and 200 spaces make 218 bytes, sent in 11 chunks with 20 ms between
    // them, so the transfer lasts long enough to end the Director in the middle of it. JSON
    // ignores the spaces.
    slow.body = "{\"version\": \"1.1\"}" + std::string(200, ' ');
    slow.chunkSize = 20;
    slow.chunkDelayMs = 20;
    m_server.route("/version.manifest", slow);
    AssetsManagerEx* manager = makeManager();
    manager->checkUpdate();
    // Waits until the server has the request, so a worker is surely busy when the Director ends.
    ASSERT_TRUE(test::pumpUntil([&] { return requested("/version.manifest"); }));
    // The listeners go with the dispatcher that the purge below releases.
    for (auto* listener : m_listeners)
        Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
    m_listeners.clear();
    Director::getInstance()->end();
    // end() only asks for the shutdown; the purge happens in the next turn of the main loop.
    Director::getInstance()->mainLoop();
    // The worker renames the file just before it reports its success.
    const fs::path arrived = fs::path(storage()) / "version.manifest";
    // Waits up to 5 seconds by sleeping, not by pumping: frames would need a Director, and the
    // worker thread needs none to finish.
    for (int i = 0; i < 500 && !fs::exists(arrived); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(arrived));
    // Leaves the worker time to report its success after the rename, the moment this test is
    // about.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    manager->release();
    // The manager was released just above, so TearDown must not find it in the list and release it
    // again.
    m_managers.clear();
    // The version file did arrive, but no event was delivered for it.
    EXPECT_TRUE(m_events.empty());
    Director::getInstance()->getEventDispatcher()->setEnabled(true);
}

} // namespace
} // namespace mica::extension
