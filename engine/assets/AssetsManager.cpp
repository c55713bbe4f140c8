/*
 * Compares a fetched version text with the one stored in the user defaults and, when they differ,
 * downloads a zip and extracts it into the storage folder. checkUpdate opens the curl handle and
 * leaves it in m_curl when it returns true; downLoad reuses that handle on the worker and closes
 * it. Delegate calls and user-defaults writes that come from the worker are posted to the main
 * thread, with a reference held until they have run. The downloaded version is recorded once the
 * package is on disk and the installed version only after extraction, so an interrupted install
 * can resume without a second download.
 */
#include "assets/AssetsManager.h"

#include <cstdio>
#include <new>

#include "assets/UpdateFiles.h"
#include "core/base/Log.h"
#include "core/base/WorkerThreads.h"
#include "core/files/FileUtils.h"
#include "core/files/UserDefault.h"
#include "network/CurlSupport.h"
#include "network/MainThread.h"

namespace mica::extension {

namespace {

const char* const kKeyOfVersion = "current-version-code";
const char* const kKeyOfDownloadedVersion = "downloaded-version-code";
const char* const kTempPackageFileName = "mica-update-temp-package.zip";
constexpr long kLowSpeedLimit = 1;
constexpr long kLowSpeedTime = 5;

// Appends the URL's hash as a signed decimal number, so each package URL has its own record and
// changing the URL starts from an unknown version.
std::string keyWithHash(const char* prefix, const std::string& url)
{
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "%s%zd", prefix,
                  static_cast<ssize_t>(detail::cityHash64(url.data(), url.size())));
    return buffer;
}

struct VersionSink {
    std::string* text;
    long long limit;
};

size_t getVersionCode(void* ptr, size_t size, size_t nmemb, void* userdata)
{
    auto* sink = static_cast<VersionSink*>(userdata);
    const size_t bytes = size * nmemb;
    // Checked before appending, so the text never grows past the limit: with a limit of 10 and 8
    // bytes held, a chunk of 3 is refused. Returning fewer bytes than were handed over makes curl
    // end the transfer with a write error.
    if (static_cast<long long>(sink->text->size() + bytes) > sink->limit)
        return 0;
    sink->text->append(static_cast<const char*>(ptr), bytes);
    return bytes;
}

struct PackageSink {
    FILE* file;
    long long written;
    long long limit;
};

size_t downLoadPackage(void* ptr, size_t size, size_t nmemb, void* userdata)
{
    auto* sink = static_cast<PackageSink*>(userdata);
    if (sink->written + static_cast<long long>(size * nmemb) > sink->limit)
        return 0;
    // A short write, on a full disk for example, returns a smaller count than curl passed in,
    // which ends the transfer just as the limit does.
    const size_t items = std::fwrite(ptr, size, nmemb, sink->file);
    sink->written += static_cast<long long>(items * size);
    return items;
}

int assetsManagerProgressFunc(void* ptr, curl_off_t totalToDownload, curl_off_t nowDownloaded, curl_off_t,
                              curl_off_t)
{
    // Runs on the thread that performs the transfer, so the report only queues work for the main
    // thread.
    static_cast<AssetsManager*>(ptr)->reportProgress(static_cast<double>(totalToDownload),
                                                     static_cast<double>(nowDownloaded));
    // The engine shuts down: the package transfer ends.
    return WorkerThreads::stopRequested() ? 1 : 0;
}

/// The version file's transfer ends as soon as the engine shuts down, as the package's does: a
/// silent server would otherwise hold the end for the whole low-speed timeout.
int abortVersionWhenStopping(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return WorkerThreads::stopRequested() ? 1 : 0;
}

/// Sets the options both transfers share; false when one is refused.
bool setCommonOptions(CURL* curl, unsigned int connectionTimeout)
{
    const network::CurlApi& api = network::loadedCurl();
    // The flag chains the calls: after the first refusal no further option is set, and the callers
    // then skip the transfer. A connection timeout of 0 leaves curl's own default in place.
    bool ok = network::applyTransferSafety(curl);
    if (connectionTimeout)
        ok = ok && api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectionTimeout)) == CURLE_OK;
    // Without this curl may use signals for its timeouts, which does not work with transfers on
    // several threads.
    ok = ok && api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // Together with the next option this ends a transfer that stays below 1 byte per second for 5
    // seconds. A slow but moving download is not cut.
    ok = ok && api.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit) == CURLE_OK;
    ok = ok && api.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedTime) == CURLE_OK;
    ok = ok && api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    return ok;
}

/// A transfer that ran and answered with a success status.
bool succeeded(CURL* curl, CURLcode result)
{
    if (result != CURLE_OK)
        return false;
    // curl reports CURLE_OK for an answer such as a 404 page too, so the status has to be read
    // separately. After redirects it is the status of the last answer.
    long status = 0;
    network::loadedCurl().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status <= 299;
}

/// Forwards to the function objects given to `create`.
class DelegateWithCallbacks : public AssetsManagerDelegateProtocol {
public:
    DelegateWithCallbacks(AssetsManager::ErrorCallback error, AssetsManager::ProgressCallback progress,
                          AssetsManager::SuccessCallback success)
        : m_error(std::move(error)), m_progress(std::move(progress)), m_success(std::move(success))
    {
    }
    void onError(AssetsManager::ErrorCode code) override
    {
        if (m_error)
            m_error(static_cast<int>(code));
    }
    void onProgress(int percent) override
    {
        if (m_progress)
            m_progress(percent);
    }
    void onSuccess() override
    {
        if (m_success)
            m_success();
    }

private:
    AssetsManager::ErrorCallback m_error;
    AssetsManager::ProgressCallback m_progress;
    AssetsManager::SuccessCallback m_success;
};

} // namespace

AssetsManager::AssetsManager(const char* packageUrl, const char* versionFileUrl, const char* storagePath)
    : m_storagePath(storagePath ? storagePath : "")
    , m_packageUrl(packageUrl ? packageUrl : "")
    , m_versionFileUrl(versionFileUrl ? versionFileUrl : "")
{
    checkStoragePath();
}

AssetsManager::~AssetsManager()
{
    // A handle is still open here when checkUpdate found a new version and no download followed.
    releaseHandle();
    if (m_shouldDeleteDelegateWhenExit)
        delete m_delegate;
}

AssetsManager* AssetsManager::create(const char* packageUrl, const char* versionFileUrl, const char* storagePath,
                                     ErrorCallback errorCallback, ProgressCallback progressCallback,
                                     SuccessCallback successCallback)
{
    auto* manager = new (std::nothrow) AssetsManager(packageUrl, versionFileUrl, storagePath);
    if (!manager)
        return nullptr;
    auto* delegate = new (std::nothrow)
        DelegateWithCallbacks(std::move(errorCallback), std::move(progressCallback), std::move(successCallback));
    // Until setDelegate below, both objects belong to this function; deleting a null pointer does
    // nothing, so one branch serves either failure.
    if (!delegate || !manager->init()) {
        delete delegate;
        delete manager;
        return nullptr;
    }
    manager->setDelegate(delegate);
    // Has to follow setDelegate, which clears the flag; in the other order the delegate would
    // never be deleted.
    manager->m_shouldDeleteDelegateWhenExit = true;
    manager->autorelease();
    return manager;
}

void AssetsManager::setDelegate(AssetsManagerDelegateProtocol* delegate)
{
    // Only a delegate made by create is deleted. Passing that same object in again keeps it alive
    // and hands its ownership to the caller, because the flag is cleared below.
    if (m_shouldDeleteDelegateWhenExit && delegate != m_delegate)
        delete m_delegate;
    m_shouldDeleteDelegateWhenExit = false;
    m_delegate = delegate;
}

void AssetsManager::setStoragePath(const char* storagePath)
{
    m_storagePath = storagePath ? storagePath : "";
    checkStoragePath();
}

void AssetsManager::checkStoragePath()
{
    // File names are appended to the path directly, so "a/b" becomes "a/b/". An empty path stays
    // empty rather than turning into the root folder.
    if (!m_storagePath.empty() && m_storagePath.back() != '/')
        m_storagePath += '/';
}

std::string AssetsManager::keyOfVersion() const { return keyWithHash(kKeyOfVersion, m_packageUrl); }

std::string AssetsManager::keyOfDownloadedVersion() const
{
    return keyWithHash(kKeyOfDownloadedVersion, m_packageUrl);
}

std::string AssetsManager::getVersion()
{
    return UserDefault::getInstance()->getStringForKey(keyOfVersion().c_str());
}

void AssetsManager::deleteVersion()
{
    UserDefault::getInstance()->setStringForKey(keyOfVersion().c_str(), "");
}

void AssetsManager::releaseHandle()
{
    if (m_curl) {
        network::loadedCurl().easy_cleanup(static_cast<CURL*>(m_curl));
        // Clearing the pointer lets the many exit paths call this freely: a second call does
        // nothing.
        m_curl = nullptr;
    }
}

void AssetsManager::post(std::function<void()> function)
{
    // Retained before queueing and released after the function returns, so a callback that drops
    // the last outside reference still leaves the manager whole until it ends.
    retain();
    network::performInMainThread([this, function = std::move(function)] {
        function();
        release();
    });
}

void AssetsManager::postError(ErrorCode code)
{
    post([this, code] {
        // The delegate is looked up when the message runs, not when it is posted, so one replaced
        // in between is not called.
        if (m_delegate)
            m_delegate->onError(code);
    });
}

bool AssetsManager::checkUpdate()
{
    if (m_versionFileUrl.empty())
        return false;

    // Closes the handle of an earlier check that was not followed by a download.
    releaseHandle();
    const network::CurlApi* api = network::curlApi();
    CURL* curl = api ? api->easy_init() : nullptr;
    if (!curl) {
        log("AssetsManager: cannot open a transfer");
        return false;
    }
    m_curl = curl;
    m_version.clear();

    // The sink lives on the stack, which is enough because the transfer below blocks until it is
    // over.
    VersionSink sink{&m_version,
                     network::byteLimitSetting(network::kMaxResponseBytesSetting, network::kDefaultMaxResponseBytes)};
    bool ok = setCommonOptions(curl, m_connectionTimeout) &&
              api->easy_setopt(curl, CURLOPT_URL, m_versionFileUrl.c_str()) == CURLE_OK &&
              api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, getVersionCode) == CURLE_OK &&
              api->easy_setopt(curl, CURLOPT_WRITEDATA, &sink) == CURLE_OK &&
              api->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
              api->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abortVersionWhenStopping) == CURLE_OK;
    // An error page is not a version: only a success status counts.
    const CURLcode result = ok ? api->easy_perform(curl) : CURLE_FAILED_INIT;
    ok = ok && succeeded(curl, result);
    if (!ok) {
        // When an option was refused, result holds CURLE_FAILED_INIT and nothing was sent.
        // Shutdown only changes the log line: the delegate gets NETWORK in both cases.
        if (result == CURLE_ABORTED_BY_CALLBACK)
            log("AssetsManager: the version file's transfer ended with the engine's shutdown");
        else
            log("AssetsManager: cannot fetch the version file");
        postError(ErrorCode::NETWORK);
        releaseHandle();
        return false;
    }

    // Any difference counts, not only a higher number, and the bytes are compared untrimmed: a
    // trailing newline is part of the version. An empty body equals having nothing installed.
    if (m_version == getVersion()) {
        postError(ErrorCode::NO_NEW_VERSION);
        // Files installed by an earlier run are put first in the search order even though nothing
        // is fetched now.
        setSearchPath();
        releaseHandle();
        return false;
    }
    return true;
}

void AssetsManager::update()
{
    // The exchange tests and sets in one step, so two callers cannot both get past it. Each early
    // return below has to clear the flag again, or later updates would be ignored.
    if (m_isDownloading.exchange(true))
        return;

    // The ".zip" may stand anywhere in the URL, so "pack.zip?v=2" passes. The delegate is not told
    // about this refusal.
    if (m_versionFileUrl.empty() || m_packageUrl.empty() || m_packageUrl.find(".zip") == std::string::npos) {
        m_isDownloading = false;
        return;
    }
    if (!checkUpdate()) {
        m_isDownloading = false;
        return;
    }

    // Read before the worker starts, so the worker compares plain strings and leaves the user
    // defaults to the posted functions.
    m_downloadedVersion = UserDefault::getInstance()->getStringForKey(keyOfDownloadedVersion().c_str());

    // The worker and its notifications use this manager: keep it until the last has run.
    retain();
    network::mainThreadScheduler();
    const bool started = WorkerThreads::start("an update", [this] {
        downloadAndUncompress();
        m_isDownloading = false;
        // Released on the main thread, so that if this was the last reference the destructor does
        // not run on the worker.
        network::performInMainThread([this] { release(); });
    });
    // With no worker to do it, the flag and the reference are given back here, and a later update
    // can try again.
    if (!started) {
        m_isDownloading = false;
        release();
    }
}

void AssetsManager::downloadAndUncompress()
{
    // If an earlier run stored "1.2" as downloaded but never finished extracting, a check that
    // finds "1.2" again goes straight to extraction.
    if (m_downloadedVersion != m_version) {
        if (!downLoad())
            return;
        // Copied because another checkUpdate may rewrite m_version before the posted function
        // runs.
        const std::string version = m_version;
        post([this, version] {
            UserDefault::getInstance()->setStringForKey(keyOfDownloadedVersion().c_str(), version);
            UserDefault::getInstance()->flush();
        });
    } else {
        releaseHandle();
    }

    if (!uncompress()) {
        post([this] {
            // Forgetting the download makes the next update fetch the package again instead of
            // retrying the one that failed.
            UserDefault::getInstance()->setStringForKey(keyOfDownloadedVersion().c_str(), "");
            UserDefault::getInstance()->flush();
            if (m_delegate)
                m_delegate->onError(ErrorCode::UNCOMPRESS);
        });
        return;
    }

    const std::string version = m_version;
    post([this, version] {
        // The records are written and flushed before the zip is deleted, and the delegate comes
        // last: inside onSuccess, getVersion already returns the new version and the search path
        // is set.
        UserDefault::getInstance()->setStringForKey(keyOfVersion().c_str(), version);
        UserDefault::getInstance()->setStringForKey(keyOfDownloadedVersion().c_str(), "");
        UserDefault::getInstance()->flush();
        setSearchPath();
        std::remove((m_storagePath + kTempPackageFileName).c_str());
        if (m_delegate)
            m_delegate->onSuccess();
    });
}

bool AssetsManager::downLoad()
{
    auto* curl = static_cast<CURL*>(m_curl);
    const network::CurlApi& api = network::loadedCurl();
    const std::string outFileName = m_storagePath + kTempPackageFileName;
    FILE* file = std::fopen(outFileName.c_str(), "wb");
    if (!file) {
        postError(ErrorCode::CREATE_FILE);
        log("AssetsManager: cannot create the package file '%s'", outFileName.c_str());
        releaseHandle();
        return false;
    }

    // Starting from 0 means a report of 0 percent is not forwarded; the first notification carries
    // another value.
    m_lastPercent = 0;
    PackageSink sink{file, 0,
                     network::byteLimitSetting(network::kMaxDownloadBytesSetting, network::kDefaultMaxDownloadBytes)};
    // The handle still carries checkUpdate's URL, callbacks and a pointer to its finished sink, so
    // each of them is replaced before the transfer runs.
    bool ok = setCommonOptions(curl, m_connectionTimeout) &&
              api.easy_setopt(curl, CURLOPT_URL, m_packageUrl.c_str()) == CURLE_OK &&
              api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, downLoadPackage) == CURLE_OK &&
              api.easy_setopt(curl, CURLOPT_WRITEDATA, &sink) == CURLE_OK &&
              api.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
              api.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, assetsManagerProgressFunc) == CURLE_OK &&
              api.easy_setopt(curl, CURLOPT_XFERINFODATA, this) == CURLE_OK;
    ok = ok && succeeded(curl, api.easy_perform(curl));
    releaseHandle();
    // Closing writes out what is still buffered, so a failure here means the zip is incomplete
    // even if the transfer succeeded.
    const bool closed = std::fclose(file) == 0;
    if (!ok || !closed) {
        log("AssetsManager: cannot download the package");
        postError(ErrorCode::NETWORK);
        return false;
    }
    return true;
}

void AssetsManager::reportProgress(double totalToDownload, double downloaded)
{
    // The total is 0 while the length is unknown, which gives 0 percent. Fractions are cut off:
    // 199 of 200 bytes is 99. Repeats of the last value stop at the next test, so the main thread
    // is not flooded.
    const int percent = totalToDownload > 0 ? static_cast<int>(downloaded / totalToDownload * 100) : 0;
    if (m_lastPercent.exchange(percent) == percent)
        return;
    post([this, percent] {
        if (m_delegate)
            m_delegate->onProgress(percent);
    });
}

bool AssetsManager::uncompress()
{
    return detail::extractZip(m_storagePath + kTempPackageFileName, m_storagePath, detail::ZipFolders::Create);
}

void AssetsManager::setSearchPath()
{
    std::vector<std::string> searchPaths = FileUtils::getInstance()->getSearchPaths();
    // First place makes an updated file win over a file of the same name in the other search
    // paths.
    searchPaths.insert(searchPaths.begin(), m_storagePath);
    FileUtils::getInstance()->setSearchPaths(searchPaths);
}

} // namespace mica::extension
