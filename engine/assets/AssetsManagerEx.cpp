/*
 * Runs an update as a state machine: a version file is fetched and compared, then the full
 * manifest, then the assets that differ. One downloader serves all three stages and its callbacks
 * tell them apart by custom id; a success moves m_updateState on and calls the next step, which
 * returns at once unless the state is the one it expects. Assets arrive under a temporary suffix,
 * are checked by MD5 and renamed, and the end of the batch leads to updateSucceed or updateFailed.
 * m_waitToUpdate remembers that update was called, so a plain check stops once a new version is
 * found.
 */
#include "assets/AssetsManagerEx.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "assets/EventListenerAssetsManagerEx.h"
#include "assets/UpdateFiles.h"
#include "core/base/Log.h"
#include "core/event/EventDispatcher.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"

namespace mica::extension {

// Asset keys travel through the same callbacks as these three ids, so a manifest must not use one
// of them as an asset key.
const std::string AssetsManagerEx::VERSION_ID = "@version";
const std::string AssetsManagerEx::MANIFEST_ID = "@manifest";
const std::string AssetsManagerEx::BATCH_UPDATE_ID = "@batch_update";

namespace {

const char* const kVersionFilename = "version.manifest";
const char* const kManifestFilename = "project.manifest";
// Serves twice: the new manifest is downloaded to this name, and a failed update saves its
// per-asset states here for a later resume.
const char* const kTempManifestFilename = "project.manifest.temp";
// Assets arrive under their name with this suffix and replace the installed file only once their
// digest matches.
const char* const kUnverifiedSuffix = ".download";

} // namespace

AssetsManagerEx* AssetsManagerEx::create(const std::string& manifestUrl, const std::string& storagePath)
{
    auto* ret = new (std::nothrow) AssetsManagerEx(manifestUrl, storagePath);
    if (ret)
        ret->autorelease();
    return ret;
}

AssetsManagerEx::AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath)
    : m_manifestUrl(manifestUrl)
{
    m_eventDispatcher = Director::getInstance()->getEventDispatcher();
    char address[64];
    // The object's address in the event name keeps the events of several managers apart.
    std::snprintf(address, sizeof(address), "%p", static_cast<void*>(this));
    m_eventName = EventListenerAssetsManagerEx::LISTENER_ID + address;
    m_fileUtils = FileUtils::getInstance();

    m_downloader = std::make_shared<Downloader>();
    m_downloader->setConnectionTimeout(8);
    m_downloader->setErrorCallback([this](const Downloader::Error& error) { onError(error); });
    m_downloader->setProgressCallback(
        [this](double total, double downloaded, const std::string& url, const std::string& customId) {
            onProgress(total, downloaded, url, customId);
        });
    m_downloader->setSuccessCallback(
        [this](const std::string& srcUrl, const std::string& storagePath, const std::string& customId) {
            onSuccess(srcUrl, storagePath, customId);
        });

    // The order matters: this adds the trailing slash the three paths below rely on, and
    // initManifests then reads files at those paths. m_storagePath is still empty here, so no
    // folder is removed.
    setStoragePath(storagePath);
    m_cacheVersionPath = m_storagePath + kVersionFilename;
    m_cacheManifestPath = m_storagePath + kManifestFilename;
    m_tempManifestPath = m_storagePath + kTempManifestFilename;

    initManifests(manifestUrl);
}

AssetsManagerEx::~AssetsManagerEx()
{
    // The callbacks capture this without holding a reference, so they are cleared in case the
    // shared downloader outlives the manager.
    m_downloader->setErrorCallback(nullptr);
    m_downloader->setProgressCallback(nullptr);
    m_downloader->setSuccessCallback(nullptr);
    // startUpdate makes the temp manifest an alias of the remote one, and after a successful
    // update that object is the local one. The comparison keeps the single reference from being
    // released twice.
    if (m_tempManifest && m_tempManifest != m_localManifest && m_tempManifest != m_remoteManifest)
        m_tempManifest->release();
    if (m_localManifest)
        m_localManifest->release();
    if (m_remoteManifest)
        m_remoteManifest->release();
}

void AssetsManagerEx::initManifests(const std::string& manifestUrl)
{
    m_inited = true;
    m_localManifest = new (std::nothrow) Manifest();
    if (m_localManifest)
        loadLocalManifest(manifestUrl);

    m_tempManifest = new (std::nothrow) Manifest();
    if (m_tempManifest) {
        // A loadable file is what an interrupted update left behind and is kept for startUpdate to
        // resume from; an unreadable one is deleted so that it is not tried again.
        m_tempManifest->parse(m_tempManifestPath);
        if (!m_tempManifest->isLoaded() && m_fileUtils->isFileExist(m_tempManifestPath))
            m_fileUtils->removeFile(m_tempManifestPath);
    }

    m_remoteManifest = new (std::nothrow) Manifest();

    if (!m_localManifest || !m_tempManifest || !m_remoteManifest) {
        // All three or none: with one missing, the others are released too, and checkUpdate and
        // update then only dispatch ERROR_NO_LOCAL_MANIFEST.
        m_inited = false;
        for (Manifest** m : {&m_localManifest, &m_tempManifest, &m_remoteManifest}) {
            if (*m)
                (*m)->release();
            *m = nullptr;
        }
        m_assets = nullptr;
    }
}

void AssetsManagerEx::loadLocalManifest(const std::string& manifestUrl)
{
    Manifest* cached = nullptr;
    if (m_fileUtils->isFileExist(m_cacheManifestPath)) {
        cached = new (std::nothrow) Manifest();
        if (cached) {
            cached->parse(m_cacheManifestPath);
            if (!cached->isLoaded()) {
                m_fileUtils->removeFile(m_cacheManifestPath);
                cached->release();
                cached = nullptr;
            }
        }
    }

    m_localManifest->parse(manifestUrl);
    if (m_localManifest->isLoaded() && cached) {
        // Numeric fields: a shipped 1.10 is newer than a cached 1.9.
        if (detail::compareVersionTexts(m_localManifest->getVersion(), cached->getVersion()) > 0) {
            // The folder holds files of an older version that would otherwise hide the newer
            // shipped ones, so it is emptied and made again. This also removes the manifest of an
            // unfinished update.
            m_fileUtils->removeDirectory(m_storagePath);
            detail::makeFolders(m_storagePath.substr(0, m_storagePath.size() - 1));
            cached->release();
        } else {
            // On equal versions the cached manifest wins and the downloaded files stay in use.
            m_localManifest->release();
            m_localManifest = cached;
        }
    } else if (cached) {
        // A cached manifest does not stand in for a shipped one that failed to load: it is dropped
        // and the error below is dispatched.
        cached->release();
    }

    if (m_localManifest->isLoaded()) {
        // Points into the local manifest, so it has to be set again whenever that object is
        // replaced, as updateSucceed does.
        m_assets = &m_localManifest->getAssets();
        m_localManifest->prependSearchPaths();
    } else {
        dispatchUpdateEvent(Code::ERROR_NO_LOCAL_MANIFEST);
    }
}

void AssetsManagerEx::setStoragePath(const std::string& storagePath)
{
    // The previous folder is removed with everything in it, even when the new path is the same
    // one.
    if (!m_storagePath.empty())
        m_fileUtils->removeDirectory(m_storagePath);
    m_storagePath = storagePath;
    adjustPath(m_storagePath);
    if (!m_storagePath.empty() && !detail::makeFolders(m_storagePath.substr(0, m_storagePath.size() - 1)))
        log("AssetsManagerEx: cannot create the storage folder '%s'", m_storagePath.c_str());
}

void AssetsManagerEx::adjustPath(std::string& path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
}

std::string AssetsManagerEx::basename(const std::string& path) const
{
    // Returns the folder part, not the file name: "a/b/c.png" gives "a/b". A path without a
    // separator comes back unchanged.
    const size_t found = path.find_last_of("/\\");
    return found == std::string::npos ? path : path.substr(0, found);
}

void AssetsManagerEx::dispatchUpdateEvent(Code code, const std::string& assetId, const std::string& message,
                                          int curleCode, int curlmCode)
{
    // The event lives on the stack, so a listener must not keep a pointer to it after its callback
    // returns.
    EventAssetsManagerEx event(m_eventName, this, code, m_percent, m_percentByFile, assetId, message, curleCode,
                               curlmCode);
    m_eventDispatcher->dispatchEvent(&event);
}

void AssetsManagerEx::checkUpdate()
{
    if (!m_inited || !m_localManifest->isLoaded()) {
        dispatchUpdateEvent(Code::ERROR_NO_LOCAL_MANIFEST);
        return;
    }
    // A result that is already known is announced again without a new download. While a download
    // or an update is running, the call does nothing.
    switch (m_updateState) {
    case State::UNCHECKED:
    case State::PREDOWNLOAD_VERSION:
        downloadVersion();
        break;
    case State::UP_TO_DATE:
        dispatchUpdateEvent(Code::ALREADY_UP_TO_DATE);
        break;
    case State::NEED_UPDATE:
    case State::FAIL_TO_UPDATE:
        dispatchUpdateEvent(Code::NEW_VERSION_FOUND);
        break;
    default:
        break;
    }
}

void AssetsManagerEx::update()
{
    if (!m_inited || !m_localManifest->isLoaded()) {
        dispatchUpdateEvent(Code::ERROR_NO_LOCAL_MANIFEST);
        return;
    }
    // Set before the switch because it is all that matters while the version file or manifest is
    // still downloading: those states reach the default branch, and the parse step later sees the
    // flag and carries on.
    m_waitToUpdate = true;
    switch (m_updateState) {
    case State::UNCHECKED:
        m_updateState = State::PREDOWNLOAD_VERSION;
        [[fallthrough]];
    case State::PREDOWNLOAD_VERSION:
        downloadVersion();
        break;
    case State::VERSION_LOADED:
        parseVersion();
        break;
    case State::PREDOWNLOAD_MANIFEST:
        downloadManifest();
        break;
    case State::MANIFEST_LOADED:
        parseManifest();
        break;
    case State::NEED_UPDATE:
        // parseVersion reaches NEED_UPDATE with only the version part loaded, parseManifest with
        // the whole manifest; only the second can start the assets.
        if (!m_remoteManifest->isLoaded()) {
            m_updateState = State::PREDOWNLOAD_MANIFEST;
            downloadManifest();
        } else {
            startUpdate();
        }
        break;
    case State::FAIL_TO_UPDATE:
        if (!m_remoteManifest || !m_remoteManifest->isLoaded()) {
            m_updateState = State::PREDOWNLOAD_MANIFEST;
            downloadManifest();
        } else {
            // The update already started: continue with what failed.
            m_waitToUpdate = false;
            downloadFailedAssets();
        }
        break;
    case State::UP_TO_DATE:
    case State::UPDATING:
        m_waitToUpdate = false;
        break;
    default:
        break;
    }
}

void AssetsManagerEx::downloadVersion()
{
    // Relies on the order of the State values: whatever sorts after PREDOWNLOAD_VERSION counts as
    // already begun.
    if (m_updateState > State::PREDOWNLOAD_VERSION)
        return;
    const std::string& versionUrl = m_localManifest->getVersionFileUrl();
    if (!versionUrl.empty()) {
        // Set before the download starts, so that nothing a callback sets is overwritten
        // afterwards.
        m_updateState = State::DOWNLOADING_VERSION;
        m_downloader->downloadAsync(versionUrl, m_cacheVersionPath, VERSION_ID);
    } else {
        // Without a version URL the full manifest is fetched instead, and parseManifest compares
        // the versions.
        m_updateState = State::PREDOWNLOAD_MANIFEST;
        downloadManifest();
    }
}

void AssetsManagerEx::parseVersion()
{
    if (m_updateState != State::VERSION_LOADED)
        return;
    m_remoteManifest->parseVersion(m_cacheVersionPath);
    if (!m_remoteManifest->isVersionLoaded()) {
        // An unreadable version file is not an error, since the full manifest can still settle the
        // question.
        m_updateState = State::PREDOWNLOAD_MANIFEST;
        downloadManifest();
    } else if (m_localManifest->versionEquals(m_remoteManifest)) {
        m_updateState = State::UP_TO_DATE;
        dispatchUpdateEvent(Code::ALREADY_UP_TO_DATE);
    } else {
        m_updateState = State::NEED_UPDATE;
        dispatchUpdateEvent(Code::NEW_VERSION_FOUND);
        // A listener may have called update during the dispatch above, which already moves the
        // state on to the manifest download. The second test prevents a second download.
        if (m_waitToUpdate && m_updateState == State::NEED_UPDATE) {
            m_updateState = State::PREDOWNLOAD_MANIFEST;
            downloadManifest();
        }
    }
}

void AssetsManagerEx::downloadManifest()
{
    if (m_updateState != State::PREDOWNLOAD_MANIFEST)
        return;
    const std::string& manifestUrl = m_localManifest->getManifestFileUrl();
    if (!manifestUrl.empty()) {
        m_updateState = State::DOWNLOADING_MANIFEST;
        m_downloader->downloadAsync(manifestUrl, m_tempManifestPath, MANIFEST_ID);
    } else {
        dispatchUpdateEvent(Code::ERROR_DOWNLOAD_MANIFEST);
        // From UNCHECKED a later checkUpdate or update starts again with the version file.
        m_updateState = State::UNCHECKED;
    }
}

void AssetsManagerEx::parseManifest()
{
    if (m_updateState != State::MANIFEST_LOADED)
        return;
    m_remoteManifest->parse(m_tempManifestPath);
    if (!m_remoteManifest->isLoaded()) {
        dispatchUpdateEvent(Code::ERROR_PARSE_MANIFEST);
        m_updateState = State::UNCHECKED;
    } else if (m_localManifest->versionEquals(m_remoteManifest)) {
        m_updateState = State::UP_TO_DATE;
        dispatchUpdateEvent(Code::ALREADY_UP_TO_DATE);
    } else {
        m_updateState = State::NEED_UPDATE;
        dispatchUpdateEvent(Code::NEW_VERSION_FOUND);
        // If a listener already started the update during the dispatch, the flag is false again
        // and the state is UPDATING, so it is not started twice.
        if (m_waitToUpdate)
            startUpdate();
    }
}

void AssetsManagerEx::startUpdate()
{
    if (m_updateState != State::NEED_UPDATE)
        return;
    m_updateState = State::UPDATING;
    m_failedUnits.clear();
    m_downloadUnits.clear();
    m_compressedFiles.clear();
    m_downloadedSize.clear();
    m_totalToDownload = m_totalWaitToDownload = 0;
    m_sizeCollected = 0;
    m_totalSize = 0;
    m_percent = m_percentByFile = 0;
    m_totalSizeKnown = 0;

    // The temp manifest was parsed at construction, before the new download overwrote its file, so
    // it still holds the asset states of the interrupted run. They are usable only if that run was
    // for the same version.
    if (m_tempManifest->isLoaded() && m_tempManifest->versionEquals(m_remoteManifest)) {
        m_tempManifest->genResumeAssetsList(&m_downloadUnits);
        for (const auto& entry : m_downloadUnits)
            detail::makeFolders(basename(entry.second.storagePath));
        m_totalWaitToDownload = m_totalToDownload = static_cast<int>(m_downloadUnits.size());
        downloadUnits();
        char message[128];
        std::snprintf(message, sizeof(message),
                      "Resuming from previous unfinished update, %d files remains to be finished.", m_totalToDownload);
        dispatchUpdateEvent(Code::UPDATE_PROGRESSION, "", message);
    } else {
        // After an earlier attempt the temp manifest may already be the remote one; releasing it
        // then would destroy the object assigned below. From here both names share one reference,
        // and states set through one show in the other.
        if (m_tempManifest != m_remoteManifest)
            m_tempManifest->release();
        m_tempManifest = m_remoteManifest;

        const auto diff = m_localManifest->genDiff(m_remoteManifest);
        if (diff.empty()) {
            // The versions differ but no file does, so only the new manifest has to be installed.
            updateSucceed();
        } else {
            const std::string& packageUrl = m_remoteManifest->getPackageUrl();
            for (const auto& [key, entry] : diff) {
                const std::string path = m_storagePath + entry.asset.path;
                if (entry.type == Manifest::DiffType::DELETED) {
                    // Removed at once, before any download has succeeded, unlike changed files,
                    // which keep their old content until the new one is verified.
                    m_fileUtils->removeFile(path);
                } else {
                    detail::makeFolders(basename(path));
                    Downloader::DownloadUnit unit;
                    unit.customId = key;
                    // The two parts are joined as they are, with no separator added.
                    unit.srcUrl = packageUrl + entry.asset.path;
                    unit.storagePath = path;
                    unit.resumeDownload = false;
                    m_downloadUnits.emplace(key, unit);
                }
            }
            // Assets that did not change are marked as done, so a manifest saved after a failure
            // does not list them as outstanding.
            for (const auto& entry : m_remoteManifest->getAssets())
                if (diff.find(entry.first) == diff.end())
                    m_tempManifest->setAssetDownloadState(entry.first, Manifest::DownloadState::SUCCEEDED);

            // Both counters start equal; only the waiting one goes down as assets are installed,
            // and it has to reach 0 for the update to succeed.
            m_totalWaitToDownload = m_totalToDownload = static_cast<int>(m_downloadUnits.size());
            downloadUnits();
            char message[128];
            std::snprintf(message, sizeof(message), "Start to update %d files from remote package.",
                          m_totalToDownload);
            dispatchUpdateEvent(Code::UPDATE_PROGRESSION, "", message);
        }
    }
    m_waitToUpdate = false;
}

void AssetsManagerEx::markForRetry(const std::string& customId)
{
    auto asset = m_remoteManifest->getAssets().find(customId);
    if (asset == m_remoteManifest->getAssets().end())
        return;
    // The archive was already counted as done when it arrived, so its state, its unit and its
    // place in the waiting counter are all restored here.
    m_tempManifest->setAssetDownloadState(customId, Manifest::DownloadState::UNSTARTED);
    Downloader::DownloadUnit unit;
    unit.customId = customId;
    unit.srcUrl = m_remoteManifest->getPackageUrl() + asset->second.path;
    unit.storagePath = m_storagePath + asset->second.path;
    // emplace reports false for a key that is already listed, so one asset cannot raise the
    // counter twice. With 0 waiting, one bad archive brings it to 1.
    if (m_failedUnits.emplace(customId, unit).second)
        ++m_totalWaitToDownload;
}

bool AssetsManagerEx::decompressDownloadedZip()
{
    bool allExtracted = true;
    const auto archives = std::move(m_compressedFiles);
    // A moved-from container has no promised content, so it is emptied explicitly. Each archive is
    // thus tried once per download, even when updateFailed runs right after updateSucceed.
    m_compressedFiles.clear();
    for (const auto& [key, zip] : archives) {
        if (decompress(zip)) {
            m_fileUtils->removeFile(zip);
        } else {
            // Kept on disk; the asset counts as not done, so a retry fetches and extracts it again.
            allExtracted = false;
            markForRetry(key);
            dispatchUpdateEvent(Code::ERROR_DECOMPRESS, "", "Unable to decompress file " + zip);
        }
    }
    return allExtracted;
}

bool AssetsManagerEx::decompress(const std::string& zip)
{
    const size_t found = zip.find_last_of("/\\");
    if (found == std::string::npos) {
        log("AssetsManagerEx: no folder in archive path '%s'", zip.c_str());
        return false;
    }
    // The separator is kept, so "a/b/c.zip" is extracted into "a/b/", next to the archive itself.
    return detail::extractZip(zip, zip.substr(0, found + 1), detail::ZipFolders::MustExist);
}

void AssetsManagerEx::updateFailed()
{
    // Archives that did arrive are extracted even though the update failed, so they need no second
    // download. This comes before saving because markForRetry changes states that the saved file
    // has to contain.
    decompressDownloadedZip();
    m_tempManifest->saveToFile(m_tempManifestPath);
    m_updateState = State::FAIL_TO_UPDATE;
    dispatchUpdateEvent(Code::UPDATE_FAILED);
}

void AssetsManagerEx::updateSucceed()
{
    // Everything must be in place before the new manifest becomes the installed one.
    if (!decompressDownloadedZip()) {
        updateFailed();
        return;
    }
    // This rename is what installs the new version on disk: the next manager built on this folder
    // reads project.manifest as its cached manifest.
    if (!m_fileUtils->renameFile(m_storagePath, kTempManifestFilename, kManifestFilename)) {
        log("AssetsManagerEx: cannot install the new manifest in '%s'", m_storagePath.c_str());
        updateFailed();
        return;
    }

    // The remote manifest's reference passes to the local pointer, and the remote one is set to
    // null so that the destructor releases the object once.
    m_localManifest->release();
    m_localManifest = m_remoteManifest;
    m_remoteManifest = nullptr;
    m_assets = &m_localManifest->getAssets();
    m_localManifest->prependSearchPaths();

    m_updateState = State::UP_TO_DATE;
    dispatchUpdateEvent(Code::UPDATE_FINISHED);
}

void AssetsManagerEx::downloadFailedAssets()
{
    // A copy is passed because the callbacks add to and erase from m_failedUnits while the retry
    // runs.
    updateAssets(Downloader::DownloadUnits(m_failedUnits));
}

void AssetsManagerEx::updateAssets(const Downloader::DownloadUnits& assets)
{
    if (!m_inited) {
        dispatchUpdateEvent(Code::ERROR_NO_LOCAL_MANIFEST);
        return;
    }
    if (m_updateState == State::UPDATING || !m_localManifest->isLoaded() || !m_remoteManifest ||
        !m_remoteManifest->isLoaded())
        return;

    if (!assets.empty()) {
        m_updateState = State::UPDATING;
        m_downloadUnits = assets;
        for (const auto& entry : m_downloadUnits)
            detail::makeFolders(basename(entry.second.storagePath));
        // The counters are not reset, so progress goes on from the first attempt: with 10 files
        // and 2 failed, the first one repaired gives 90 percent.
        downloadUnits();
    } else if (m_totalWaitToDownload == 0) {
        // Reached when all files are in place but the manifest could not be renamed: the retry
        // then repeats only the installation.
        updateSucceed();
    }
}

void AssetsManagerEx::downloadUnits()
{
    // Only the copy gets the suffix. m_downloadUnits keeps the final paths, so a unit moved to
    // m_failedUnits and downloaded again does not collect a second suffix.
    Downloader::DownloadUnits units = m_downloadUnits;
    for (auto& entry : units)
        entry.second.storagePath += kUnverifiedSuffix;
    m_downloader->batchDownloadAsync(units, BATCH_UPDATE_ID);
}

void AssetsManagerEx::onError(const Downloader::Error& error)
{
    if (error.customId == VERSION_ID) {
        // A missing version file does not stop the check, as the manifest carries a version too.
        m_updateState = State::PREDOWNLOAD_MANIFEST;
        downloadManifest();
    } else if (error.customId == MANIFEST_ID) {
        // Usable again: the next checkUpdate or update starts over.
        m_updateState = State::UNCHECKED;
        dispatchUpdateEvent(Code::ERROR_DOWNLOAD_MANIFEST, error.customId, error.message, error.curle_code,
                            error.curlm_code);
    } else {
        // The waiting counter stays as it is, so the batch cannot end as a success. An id that
        // belongs to no unit produces only the event.
        auto unit = m_downloadUnits.find(error.customId);
        if (unit != m_downloadUnits.end())
            m_failedUnits.emplace(unit->first, unit->second);
        dispatchUpdateEvent(Code::ERROR_UPDATING, error.customId, error.message, error.curle_code,
                            error.curlm_code);
    }
}

void AssetsManagerEx::onProgress(double total, double downloaded, const std::string& /*url*/,
                                 const std::string& customId)
{
    if (customId == VERSION_ID || customId == MANIFEST_ID) {
        m_percent = total > 0 ? static_cast<float>(100.0 * downloaded / total) : 0.0f;
        dispatchUpdateEvent(Code::UPDATE_PROGRESSION, customId);
        return;
    }

    bool found = false;
    double totalDownloaded = 0;
    for (auto& entry : m_downloadedSize) {
        if (entry.first == customId) {
            // The callback delivers a running total per asset, so the stored value is replaced and
            // the overall sum rebuilt on each call.
            entry.second = downloaded;
            found = true;
        }
        totalDownloaded += entry.second;
    }
    if (!found) {
        if (m_tempManifest)
            m_tempManifest->setAssetDownloadState(customId, Manifest::DownloadState::DOWNLOADING);
        m_downloadedSize.emplace(customId, downloaded);
        m_totalSize += total;
        ++m_sizeCollected;
        // Until every asset has reported its size the sum is too small and the percentage would
        // jump back, so overall progress waits for the last one.
        if (m_sizeCollected == m_totalToDownload)
            m_totalSizeKnown = 1;
    }

    if (m_totalSizeKnown && m_updateState == State::UPDATING && m_totalSize != 0) {
        const auto current = static_cast<float>(100.0 * totalDownloaded / m_totalSize);
        // Only a change of the whole number is announced: from 41.2, a value of 41.9 is ignored
        // and 42.0 is dispatched.
        if (static_cast<int>(current) != static_cast<int>(m_percent)) {
            m_percent = current;
            dispatchUpdateEvent(Code::UPDATE_PROGRESSION);
        }
    }
}

void AssetsManagerEx::onSuccess(const std::string& /*srcUrl*/, const std::string& storagePath,
                                const std::string& customId)
{
    if (customId == VERSION_ID) {
        m_updateState = State::VERSION_LOADED;
        parseVersion();
        return;
    }
    if (customId == MANIFEST_ID) {
        m_updateState = State::MANIFEST_LOADED;
        parseManifest();
        return;
    }
    if (customId == BATCH_UPDATE_ID) {
        // Both tests are needed: an asset that neither failed nor arrived leaves the counter above
        // 0, and the update then counts as failed.
        if (m_failedUnits.empty() && m_totalWaitToDownload <= 0)
            updateSucceed();
        else
            updateFailed();
        return;
    }

    // One asset: it counts only when it is the file the manifest describes, and only then replaces
    // the installed file; otherwise the installed one stays as it was.
    const Manifest::Asset* asset = nullptr;
    if (m_remoteManifest) {
        auto found = m_remoteManifest->getAssets().find(customId);
        if (found != m_remoteManifest->getAssets().end())
            asset = &found->second;
    }
    // The installed name is found by cutting the suffix: "a.png.download" becomes "a.png". A path
    // without it is taken as already in place and is not renamed.
    const std::string suffix = kUnverifiedSuffix;
    const bool unverified = storagePath.size() > suffix.size() &&
                            storagePath.compare(storagePath.size() - suffix.size(), suffix.size(), suffix) == 0;
    const std::string installPath =
        unverified ? storagePath.substr(0, storagePath.size() - suffix.size()) : storagePath;
    const char* failure = nullptr;
    // A file the manifest does not describe is refused like one with a wrong digest. The rename is
    // tried only after the digest matched.
    if (!asset || !detail::fileMatchesMd5(storagePath, asset->md5)) {
        failure = "MD5 mismatch, file discarded";
        log("AssetsManagerEx: '%s' does not match its MD5, discarded", customId.c_str());
    } else if (unverified && std::rename(storagePath.c_str(), installPath.c_str()) != 0) {
        failure = "Unable to install the downloaded file";
        log("AssetsManagerEx: cannot move '%s' in place", customId.c_str());
    }
    if (failure) {
        // Only the downloaded file goes, and the unit is kept for downloadFailedAssets.
        m_fileUtils->removeFile(storagePath);
        auto unit = m_downloadUnits.find(customId);
        if (unit != m_downloadUnits.end())
            m_failedUnits.emplace(unit->first, unit->second);
        dispatchUpdateEvent(Code::ERROR_UPDATING, customId, failure);
        return;
    }

    m_tempManifest->setAssetDownloadState(customId, Manifest::DownloadState::SUCCEEDED);
    // Archives are only queued here; they are extracted together when the batch ends, from their
    // installed path.
    if (asset->compressed)
        m_compressedFiles.emplace_back(customId, installPath);

    if (m_downloadUnits.find(customId) != m_downloadUnits.end()) {
        // With 10 files in total and 8 waiting, this one leaves 7, which gives 30 percent by file.
        --m_totalWaitToDownload;
        m_percentByFile = m_totalToDownload > 0
                              ? 100.0f * static_cast<float>(m_totalToDownload - m_totalWaitToDownload) /
                                    static_cast<float>(m_totalToDownload)
                              : 0.0f;
        dispatchUpdateEvent(Code::UPDATE_PROGRESSION);
    }
    dispatchUpdateEvent(Code::ASSET_UPDATED, customId);
    // Clears the entry of an earlier failed attempt, so a retry that repairs everything ends with
    // an empty list and can succeed.
    m_failedUnits.erase(customId);
}

} // namespace mica::extension
