#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/EventAssetsManagerEx.h"
#include "assets/Manifest.h"
#include "core/base/Ref.h"
#include "network/Downloader.h"

namespace mica {
class EventDispatcher;
class FileUtils;
} // namespace mica

namespace mica::extension {

/**
 * @brief Keeps downloadable assets up to date from a server, asset by asset, driven by update
 * manifests; every step is raised as an `EventAssetsManagerEx` under the manager's event name.
 *
 * Main thread only. Each asset is downloaded under a temporary name and must match its manifest
 * MD5 before it replaces the installed file and counts as done (a mismatch leaves the installed
 * file as it was), and archives are extracted only when every entry stays inside the storage
 * folder. An update that fails (a download, a digest, an archive, or moving the new manifest in
 * place) ends in FAIL_TO_UPDATE with the progress saved in "project.manifest.temp"; `update` or
 * `downloadFailedAssets` retries.
 */
class AssetsManagerEx : public Ref {
public:
    enum class State : int32_t {
        UNCHECKED = 0,
        PREDOWNLOAD_VERSION,
        DOWNLOADING_VERSION,
        VERSION_LOADED,
        PREDOWNLOAD_MANIFEST,
        DOWNLOADING_MANIFEST,
        MANIFEST_LOADED,
        NEED_UPDATE,
        UPDATING,
        UP_TO_DATE,
        FAIL_TO_UPDATE,
    };

    static const std::string VERSION_ID;
    static const std::string MANIFEST_ID;
    static const std::string BATCH_UPDATE_ID;

    /// `manifestUrl`: the manifest shipped with the game; `storagePath`: where updates land.
    static AssetsManagerEx* create(const std::string& manifestUrl, const std::string& storagePath);

    AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath);
    ~AssetsManagerEx() override;

    void checkUpdate();
    void update();
    void downloadFailedAssets();

    State getState() const { return m_updateState; }
    const std::string& getStoragePath() const { return m_storagePath; }
    Manifest* getLocalManifest() const { return m_localManifest; }
    Manifest* getRemoteManifest() const { return m_remoteManifest; }
    const std::string& getEventName() const { return m_eventName; }

protected:
    virtual void onError(const Downloader::Error& error);
    virtual void onProgress(double total, double downloaded, const std::string& url, const std::string& customId);
    virtual void onSuccess(const std::string& srcUrl, const std::string& storagePath, const std::string& customId);

private:
    using Code = EventAssetsManagerEx::EventCode;

    void initManifests(const std::string& manifestUrl);
    void loadLocalManifest(const std::string& manifestUrl);
    void setStoragePath(const std::string& storagePath);
    void adjustPath(std::string& path);
    std::string basename(const std::string& path) const;
    void dispatchUpdateEvent(Code code, const std::string& assetId = "", const std::string& message = "",
                             int curleCode = 0, int curlmCode = 0);
    void downloadVersion();
    void parseVersion();
    void downloadManifest();
    void parseManifest();
    void startUpdate();
    void updateSucceed();
    void updateFailed();
    void updateAssets(const Downloader::DownloadUnits& assets);
    /// Starts the batch of `m_downloadUnits`, each fetched beside its file under a temporary name.
    void downloadUnits();
    bool decompress(const std::string& zip);
    /// Extracts the downloaded archives; a failed one is kept, and its asset marked for a retry.
    bool decompressDownloadedZip();
    void markForRetry(const std::string& customId);

    std::string m_eventName;
    EventDispatcher* m_eventDispatcher{nullptr};
    FileUtils* m_fileUtils{nullptr};
    State m_updateState{State::UNCHECKED};
    std::shared_ptr<Downloader> m_downloader;
    const std::unordered_map<std::string, Manifest::Asset>* m_assets{nullptr};
    std::string m_storagePath;
    std::string m_cacheVersionPath;
    std::string m_cacheManifestPath;
    std::string m_tempManifestPath;
    std::string m_manifestUrl;
    Manifest* m_localManifest{nullptr};
    Manifest* m_tempManifest{nullptr};
    Manifest* m_remoteManifest{nullptr};
    bool m_waitToUpdate{false};
    Downloader::DownloadUnits m_downloadUnits;
    Downloader::DownloadUnits m_failedUnits;
    /// Downloaded archives by asset key, in the order their downloads finished.
    std::vector<std::pair<std::string, std::string>> m_compressedFiles;
    float m_percent{0};
    float m_percentByFile{0};
    int m_totalSizeKnown{0};
    int m_sizeCollected{0};
    double m_totalSize{0};
    std::unordered_map<std::string, double> m_downloadedSize;
    int m_totalToDownload{0};
    int m_totalWaitToDownload{0};
    bool m_inited{false};
};

} // namespace mica::extension
