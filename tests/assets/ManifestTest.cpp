/*
 * Checks how an update manifest is parsed, compared, saved and turned into downloads and search
 * paths. Each test writes JSON text to a temporary folder, builds manifests from it and looks at
 * the result, with no network involved. The file's location matters as well as its text, because
 * the manifest's root folder, and with it the storage and search paths, comes from there. The
 * fixture owns the manifests and restores the process-wide search paths.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/Manifest.h"
#include "core/files/FileUtils.h"
#include "support/TempDir.h"

namespace mica::extension {
namespace {

namespace fs = std::filesystem;

class ManifestTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& text)
    {
        const fs::path path = m_dir.path() / name;
        fs::create_directories(path.parent_path());
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the path is handed out. An existing file of that name is overwritten.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    /// A manifest parsed from `text`, released at the end of the test.
    Manifest* load(const std::string& text, const std::string& name = "m.manifest")
    {
        // The constructor parses the file at once, so a later load may reuse the name without
        // disturbing this manifest.
        auto* m = new Manifest(write(name, text));
        m_owned.push_back(m);
        return m;
    }

    void TearDown() override
    {
        for (auto* m : m_owned)
            m->release();
        FileUtils::getInstance()->setSearchPaths(m_savedSearchPaths);
    }

    test::TempDir m_dir;
    std::vector<Manifest*> m_owned;
    // Taken while the fixture is constructed, before a test body can change the paths.
    std::vector<std::string> m_savedSearchPaths = FileUtils::getInstance()->getSearchPaths();
};

// Odd input is mixed in on purpose: wrong types, a repeated key and an asset that is no object.
// These fall back to defaults and do not make the manifest fail.
TEST_F(ManifestTest, ReadsKeysWithTheirDefaults)
{
    const Manifest* m = load(R"({
        "packageUrl": "http://127.0.0.1/pkg",
        "remoteManifestUrl": "http://127.0.0.1/project.manifest",
        "remoteVersionUrl": "http://127.0.0.1/version.manifest",
        "version": "1.2", "engineVersion": 7,
        "groupVersions": {"g1": "3", "g2": 4, "g1": "9"},
        "assets": {
            "full": {"md5": "AB", "path": "dir/full.png", "compressed": true, "downloadState": 2},
            "nopath": {"md5": "1"},
            "numberpath": {"path": 5, "compressed": "yes"},
            "notobject": 3
        },
        "searchPaths": ["src", 1, "res/"]
    })");
    ASSERT_TRUE(m->isLoaded());
    EXPECT_TRUE(m->isVersionLoaded());
    // A slash is added at the end, so that asset paths can be appended directly.
    EXPECT_EQ(m->getPackageUrl(), "http://127.0.0.1/pkg/");
    EXPECT_EQ(m->getManifestFileUrl(), "http://127.0.0.1/project.manifest");
    EXPECT_EQ(m->getVersionFileUrl(), "http://127.0.0.1/version.manifest");
    EXPECT_EQ(m->getVersion(), "1.2");
    // The number 7 is not a string, so the default stays.
    EXPECT_EQ(m->getEngineVersion(), "");
    // The repeated "g1" appears twice in the ordered list, while the map keeps its first value,
    // "3", and not "9".
    EXPECT_EQ(m->getGroups(), (std::vector<std::string>{"g1", "g2", "g1"}));
    EXPECT_EQ(m->getGroupVersions().at("g1"), "3");
    // A group version that is not a string becomes "0", whatever the number was.
    EXPECT_EQ(m->getGroupVersions().at("g2"), "0");
    // The number between the two strings is skipped.
    EXPECT_EQ(m->getSearchPaths(), (std::vector<std::string>{"src", "res/"}));

    const auto& assets = m->getAssets();
    ASSERT_EQ(assets.size(), 4u);
    EXPECT_EQ(assets.at("full").path, "dir/full.png");
    EXPECT_TRUE(assets.at("full").compressed);
    EXPECT_EQ(assets.at("full").downloadState, Manifest::DownloadState::SUCCEEDED);
    EXPECT_EQ(assets.at("nopath").path, "nopath");
    // A path of the wrong type counts as none, so the asset's key is used; "yes" is not a boolean,
    // so compressed stays false.
    EXPECT_EQ(assets.at("numberpath").path, "numberpath");
    EXPECT_FALSE(assets.at("numberpath").compressed);
    // An entry that is not an object is still listed, with its key as path.
    EXPECT_EQ(assets.at("notobject").path, "notobject");
}

// One path that is absolute, climbs out or contains a backslash rejects the whole manifest: even
// the valid version beside it does not count as loaded.
TEST_F(ManifestTest, BadFilesLeaveItUnloaded)
{
    struct Case {
        const char* what;
        const char* text;
    };
    // The texts are raw strings, so the doubled backslashes are JSON escapes: the asset path read
    // there is a\..\..\b.
    const Case cases[] = {
        {"empty", ""},
        {"syntax error", R"({"version": )"},
        {"array root", R"(["version"])"},
        {"scalar root", "12"},
        {"asset leaving the folder", R"({"version": "1", "assets": {"a": {"path": "../../evil.lua"}}})"},
        {"asset key leaving the folder", R"({"version": "1", "assets": {"/etc/passwd": {"md5": "1"}}})"},
        {"asset with backslash", R"({"version": "1", "assets": {"a": {"path": "a\\..\\..\\b"}}})"},
        {"search path leaving the folder", R"({"version": "1", "searchPaths": ["../.."]})"},
        {"absolute search path", R"({"version": "1", "searchPaths": ["/usr"]})"},
    };
    for (const auto& c : cases) {
        const Manifest* m = load(c.text);
        EXPECT_FALSE(m->isLoaded()) << c.what;
        EXPECT_FALSE(m->isVersionLoaded()) << c.what;
        EXPECT_TRUE(m->getAssets().empty()) << c.what;
        EXPECT_TRUE(m->getSearchPaths().empty()) << c.what;
    }
    // Built directly, since load would create the file first, and therefore released by hand.
    auto* missing = new Manifest((m_dir.path() / "missing").string());
    EXPECT_FALSE(missing->isLoaded());
    missing->release();
}

TEST_F(ManifestTest, ReloadForgetsAllButPackageUrlAndRoot)
{
    Manifest* m = load(R"({"packageUrl": "http://h/p/", "version": "1", "assets": {"a": {}}, "searchPaths": ["s"]})",
                       "sub/first.manifest");
    ASSERT_TRUE(m->isLoaded());
    // Even a failed parse clears the old content first. The new file lies in another folder, yet
    // the root stays the one of the first file, "sub/".
    m->parse(write("other/empty.manifest", ""));
    EXPECT_FALSE(m->isLoaded());
    EXPECT_EQ(m->getVersion(), "");
    EXPECT_TRUE(m->getAssets().empty());
    EXPECT_EQ(m->getPackageUrl(), "http://h/p/");
    EXPECT_EQ(m->getManifestRoot(), (m_dir.path() / "sub").string() + "/");
}

TEST_F(ManifestTest, VersionFileLoadsOnlyTheVersionKeys)
{
    Manifest* m = load(R"({"version": "2", "packageUrl": "http://h/", "assets": {"a": {}}})");
    // Going from a full manifest to a version file drops the assets and the loaded flag. The "b"
    // in the version file is ignored too, so the list ends up empty and not with one entry.
    m->parseVersion(write("version.manifest", R"({"version": "3", "assets": {"b": {}}})"));
    EXPECT_TRUE(m->isVersionLoaded());
    EXPECT_FALSE(m->isLoaded());
    EXPECT_EQ(m->getVersion(), "3");
    EXPECT_TRUE(m->getAssets().empty());
}

TEST_F(ManifestTest, VersionEquality)
{
    struct Case {
        const char* what;
        const char* a;
        const char* b;
        bool equal;
    };
    // Versions are compared as text, so "1" and "1.0" differ. The order of the groups counts,
    // while other keys such as packageUrl do not.
    const Case cases[] = {
        {"same", R"({"version": "1", "groupVersions": {"a": "1", "b": "2"}})",
         R"({"version": "1", "groupVersions": {"a": "1", "b": "2"}, "packageUrl": "x"})", true},
        {"both empty", "{}", "{}", true},
        {"other version", R"({"version": "1"})", R"({"version": "1.0"})", false},
        {"groups reordered", R"({"version": "1", "groupVersions": {"a": "1", "b": "2"}})",
         R"({"version": "1", "groupVersions": {"b": "2", "a": "1"}})", false},
        {"group version differs", R"({"version": "1", "groupVersions": {"a": "1"}})",
         R"({"version": "1", "groupVersions": {"a": "2"}})", false},
        {"extra group", R"({"version": "1"})", R"({"version": "1", "groupVersions": {"a": "1"}})", false},
    };
    for (const auto& c : cases) {
        // Compared in both directions, since an extra group on one side only could slip through a
        // one-way check. The two names keep the files of a pair apart.
        EXPECT_EQ(load(c.a, "a.manifest")->versionEquals(load(c.b, "b.manifest")), c.equal) << c.what;
        EXPECT_EQ(load(c.b, "b.manifest")->versionEquals(load(c.a, "a.manifest")), c.equal) << c.what;
    }
}

// The md5 decides: "moved" has a new path but the same md5, so it is not in the diff, which leaves
// three of the five keys.
TEST_F(ManifestTest, DiffListsAddedDeletedAndModified)
{
    const Manifest* oldM = load(R"({"assets": {"same": {"md5": "1", "path": "p1"}, "moved": {"md5": "2", "path": "x"},
        "changed": {"md5": "3"}, "gone": {"md5": "4"}}})", "old.manifest");
    const Manifest* newM = load(R"({"assets": {"same": {"md5": "1", "path": "p1"}, "moved": {"md5": "2", "path": "y"},
        "changed": {"md5": "33", "path": "c2"}, "new": {"md5": "5"}}})", "new.manifest");
    const auto diff = oldM->genDiff(newM);
    ASSERT_EQ(diff.size(), 3u);
    EXPECT_EQ(diff.at("gone").type, Manifest::DiffType::DELETED);
    // A deleted entry carries the old manifest's asset, as the new one has none.
    EXPECT_EQ(diff.at("gone").asset.md5, "4");
    EXPECT_EQ(diff.at("changed").type, Manifest::DiffType::MODIFIED);
    // A modified entry carries the new manifest's asset, so its path is "c2" and not the key.
    EXPECT_EQ(diff.at("changed").asset.path, "c2");
    EXPECT_EQ(diff.at("new").type, Manifest::DiffType::ADDED);
}

// Saving has to keep keys the parser does not use, such as "custom" and "extra", and change only
// the download states that were set.
TEST_F(ManifestTest, SavedStatesReloadAndUnknownKeysSurvive)
{
    Manifest* m = load(R"({"version": "1", "custom": {"keep": [1, 2]}, "packageUrl": "http://h/p",
        "assets": {"a": {"md5": "1", "extra": "x"}, "b": {"md5": "2", "downloadState": "odd"}, "c": {"md5": "3"}}})",
                       "store/project.manifest.temp");
    m->setAssetDownloadState("a", Manifest::DownloadState::SUCCEEDED);
    m->setAssetDownloadState("b", Manifest::DownloadState::DOWNLOADING);
    // Setting the state of an unknown asset is ignored; it must not add an entry.
    m->setAssetDownloadState("missing", Manifest::DownloadState::SUCCEEDED);
    EXPECT_EQ(m->getAssets().count("missing"), 0u);
    const std::string saved = (m_dir.path() / "store" / "saved.manifest").string();
    ASSERT_TRUE(m->saveToFile(saved));

    std::ifstream in(saved);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.back(), '\n');
    // The saved text is indented by four spaces.
    EXPECT_NE(text.find("\n    \"version\": \"1\""), std::string::npos) << text;
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    ASSERT_TRUE(doc.IsObject());
    EXPECT_EQ(doc["custom"]["keep"][1].GetInt(), 2);
    EXPECT_STREQ(doc["assets"]["a"]["extra"].GetString(), "x");
    EXPECT_EQ(doc["assets"]["a"]["downloadState"].GetInt(), 2);
    // The unusable value "odd" is replaced by the number for DOWNLOADING.
    EXPECT_EQ(doc["assets"]["b"]["downloadState"].GetInt(), 1);
    // No state was set for this asset, so none is written.
    EXPECT_FALSE(doc["assets"]["c"].HasMember("downloadState"));
    // Just md5 and downloadState: the old member was overwritten and not added a second time.
    EXPECT_EQ(doc["assets"]["b"].MemberCount(), 2u);

    // The resume list of the reloaded manifest holds what is not done yet.
    Manifest* reloaded = load(text, "store/project.manifest.temp");
    Downloader::DownloadUnits units;
    // An entry already in the list must be left as it is, although "c" is also unfinished. With
    // "a" succeeded and skipped, only "b" is added, which makes two.
    units["c"].srcUrl = "kept";
    reloaded->genResumeAssetsList(&units);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units.at("b").srcUrl, "http://h/p/b");
    // The target lies below the manifest's own folder, here "store".
    EXPECT_EQ(units.at("b").storagePath, (m_dir.path() / "store" / "b").string());
    EXPECT_TRUE(units.at("b").resumeDownload);
    EXPECT_EQ(units.at("c").srcUrl, "kept");

    // Saving does not create missing folders; it reports false.
    EXPECT_FALSE(m->saveToFile((m_dir.path() / "no" / "such" / "dir" / "f").string()));
}

TEST_F(ManifestTest, PrependsItsFoldersToTheSearchPaths)
{
    FileUtils::getInstance()->setSearchPaths({m_dir.path().string() + "/base/"});
    // Three entries give four paths: "src" gets its slash, "res/" keeps the one it has, the empty
    // entry stands for the root, and the root itself follows once more. The order of the list is
    // kept.
    Manifest* m = load(R"({"searchPaths": ["src", "res/", ""]})", "store/project.manifest");
    m->prependSearchPaths();
    const std::string root = (m_dir.path() / "store").string() + "/";
    const auto& paths = FileUtils::getInstance()->getSearchPaths();
    // At least five, so that further default paths behind the base folder do not matter.
    ASSERT_GE(paths.size(), 5u);
    EXPECT_EQ(paths[0], root + "src/");
    EXPECT_EQ(paths[1], root + "res/");
    EXPECT_EQ(paths[2], root);
    EXPECT_EQ(paths[3], root);
    EXPECT_EQ(paths[4], m_dir.path().string() + "/base/");
}

} // namespace
} // namespace mica::extension
