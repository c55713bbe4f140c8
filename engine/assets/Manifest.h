#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <rapidjson/document.h>

#include "core/base/Ref.h"
#include "network/Downloader.h"

namespace mica {
class FileUtils;
}

namespace mica::extension {

/**
 * @brief One update manifest (or its short form, a version file): the version texts, where the
 * assets come from, the assets with their digests and the search paths they add.
 *
 * A file that is missing, empty, not JSON, not a JSON object, or that names an asset or search
 * path leaving the storage folder ("..", absolute, backslash, drive) leaves the manifest unloaded.
 * Keys the manifest does not know are kept and written back by `saveToFile`.
 */
class Manifest : public Ref {
public:
    enum class DownloadState : int32_t { UNSTARTED = 0, DOWNLOADING = 1, SUCCEEDED = 2 };

    struct Asset {
        std::string md5;
        std::string path;
        bool compressed{false};
        DownloadState downloadState{DownloadState::UNSTARTED};
    };

    enum class DiffType : int32_t { ADDED = 0, DELETED = 1, MODIFIED = 2 };

    struct AssetDiff {
        Asset asset;
        DiffType type{DiffType::ADDED};
    };

    explicit Manifest(const std::string& manifestUrl = "");
    ~Manifest() override;

    void parse(const std::string& manifestUrl);
    void parseVersion(const std::string& versionUrl);

    bool isVersionLoaded() const { return m_versionLoaded; }
    bool isLoaded() const { return m_loaded; }

    const std::string& getPackageUrl() const { return m_packageUrl; }
    const std::string& getManifestFileUrl() const { return m_remoteManifestUrl; }
    const std::string& getVersionFileUrl() const { return m_remoteVersionUrl; }
    const std::string& getVersion() const { return m_version; }
    const std::string& getEngineVersion() const { return m_engineVersion; }
    const std::vector<std::string>& getGroups() const { return m_groups; }
    const std::unordered_map<std::string, std::string>& getGroupVersions() const { return m_groupVer; }
    const std::unordered_map<std::string, Asset>& getAssets() const { return m_assets; }
    const std::vector<std::string>& getSearchPaths() const { return m_searchPaths; }
    const std::string& getManifestRoot() const { return m_manifestRoot; }

    /// Equal "version" and equal group versions, groups in the same order.
    bool versionEquals(const Manifest* b) const;
    /// Changes from this (old) manifest to `b` (new): added, deleted and modified assets by key.
    std::unordered_map<std::string, AssetDiff> genDiff(const Manifest* b) const;
    /// Adds a download for every asset not yet SUCCEEDED (keys already present are kept).
    void genResumeAssetsList(Downloader::DownloadUnits* units) const;
    /// Puts the manifest's folders (its search paths, then its root) in front of the search paths.
    void prependSearchPaths();
    /// Records a state in the asset map and the document (not on disk until `saveToFile`).
    void setAssetDownloadState(const std::string& key, DownloadState state);
    /// Writes the document as indented JSON; false when the file cannot be written.
    bool saveToFile(const std::string& filepath);

protected:
    void loadJson(const std::string& url);
    void loadVersion(const rapidjson::Document& json);
    void loadManifest(const rapidjson::Document& json);
    Asset parseAsset(const std::string& key, const rapidjson::Value& json) const;
    void clear();

private:
    bool m_versionLoaded{false};
    bool m_loaded{false};
    FileUtils* m_fileUtils{nullptr};
    std::string m_manifestRoot;
    std::string m_packageUrl;
    std::string m_remoteManifestUrl;
    std::string m_remoteVersionUrl;
    std::string m_version;
    std::vector<std::string> m_groups;
    std::unordered_map<std::string, std::string> m_groupVer;
    std::string m_engineVersion;
    std::unordered_map<std::string, Asset> m_assets;
    std::vector<std::string> m_searchPaths;
    rapidjson::Document m_json;
};

} // namespace mica::extension
