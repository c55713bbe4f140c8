/*
 * Downloads files over HTTP on worker threads, singly or in batches, and reports through callbacks
 * on the main thread. Data goes to a file with the ".temp" suffix, which finishFile renames once
 * the transfer, its status and the close have succeeded. A single download is one blocking
 * transfer; a batch first probes one URL for resume support, then runs its units in groups on a
 * multi handle. m_files and m_progDatas describe the current group by matching index and are
 * emptied at its end. The notify methods need the Downloader to be owned by a shared_ptr.
 */
#include "network/Downloader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/base/Log.h"
#include "core/base/StringFormat.h"
#include "core/base/WorkerThreads.h"
#include "core/files/FileUtils.h"
#include "network/CurlSupport.h"
#include "network/MainThread.h"

namespace mica::extension {
namespace {

constexpr size_t kGroupSize = 20;
const char* const kTempSuffix = ".temp";

// libcurl passes a size of 1, so the item count from fwrite equals the bytes written; a smaller
// count makes libcurl end the transfer with a write error.
size_t fileWriteFunc(void* ptr, size_t size, size_t nmemb, void* userdata)
{
    return std::fwrite(ptr, size, nmemb, static_cast<FILE*>(userdata));
}

// Claims all bytes as handled, since a smaller return would count as a write error.
size_t discardFunc(void*, size_t size, size_t nmemb, void*) { return size * nmemb; }

// The worker threads touch their files by absolute path, never through FileUtils: a download may
// outlive the Director, whose purge destroys that singleton.
bool removePath(const std::string& path) { return std::remove(path.c_str()) == 0; }

// Gives -1 when stat fails, which keeps a missing file apart from an empty one.
long fileSizeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

/// The last answer of the transfer (after any redirects followed) has a 2xx status.
bool hasSuccessStatus(CURL* curl)
{
    long status = 0;
    return network::loadedCurl().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 200 && status <= 299;
}

curl_off_t maxDownloadBytes()
{
    return static_cast<curl_off_t>(
        network::byteLimitSetting(network::kMaxDownloadBytesSetting, network::kDefaultMaxDownloadBytes));
}

/// Records the total once and reports each change of the received count; aborts past the cap.
bool recordProgress(Downloader::ProgressData* data, curl_off_t total, curl_off_t now)
{
    // libcurl passes 0 while the size is unknown, so the total comes from the first call that has
    // one.
    if (data->totalToDownload == 0)
        data->totalToDownload = static_cast<double>(total);
    // libcurl also calls back when no new bytes have arrived; those calls must not queue a
    // repeated report.
    if (data->downloaded == static_cast<double>(now))
        return false;
    data->downloaded = static_cast<double>(now);
    return true;
}

// A non-zero return makes libcurl abort the transfer. The cap is tested here as well because
// CURLOPT_MAXFILESIZE_LARGE can refuse a file up front only if the server announces its size. With
// the default cap, 2147483647 bytes still pass and 2147483648 do not.
int downloadProgressFunc(void* ptr, curl_off_t totalToDownload, curl_off_t nowDownloaded, curl_off_t, curl_off_t)
{
    auto* data = static_cast<Downloader::ProgressData*>(ptr);
    // Past the cap, or the engine shuts down: the transfer ends.
    if (nowDownloaded > maxDownloadBytes() || WorkerThreads::stopRequested())
        return 1;
    if (recordProgress(data, totalToDownload, nowDownloaded)) {
        if (auto downloader = data->downloader.lock())
            downloader->notifyProgress(static_cast<double>(totalToDownload), static_cast<double>(nowDownloaded),
                                       data->url, data->customId);
    }
    return 0;
}

} // namespace

Downloader::Downloader()
    : m_fileUtils(FileUtils::getInstance())
{
}

Downloader::~Downloader() = default;

void Downloader::setConnectionTimeout(int timeout)
{
    // A negative timeout keeps the earlier value; 0 is accepted and makes applyCommonOptions leave
    // libcurl's own default in place.
    if (timeout >= 0)
        m_connectionTimeout = timeout;
}

void Downloader::setLowSpeedLimit(long bytesPerSecond, long seconds)
{
    m_lowSpeedLimit = bytesPerSecond;
    m_lowSpeedTime = seconds;
}

// Queues the error for the main thread, so workers can call it. The closure holds a weak pointer:
// a waiting report does not keep the Downloader alive and is dropped if the object is gone.
// m_onError is read when the closure runs, not when the error occurs.
void Downloader::notifyError(ErrorCode code, const std::string& msg, const std::string& customId, int curle_code,
                             int curlm_code)
{
    Error err;
    err.code = code;
    err.curlm_code = curlm_code;
    err.curle_code = curle_code;
    err.message = msg;
    err.customId = customId;
    std::weak_ptr<Downloader> weak = shared_from_this();
    network::performInMainThread([weak, err] {
        if (auto self = weak.lock()) {
            if (self->m_onError)
                self->m_onError(err);
        }
    });
}

void Downloader::notifyProgress(double total, double downloaded, const std::string& url, const std::string& customId)
{
    std::weak_ptr<Downloader> weak = shared_from_this();
    network::performInMainThread([weak, total, downloaded, url, customId] {
        if (auto self = weak.lock()) {
            if (self->m_onProgress)
                self->m_onProgress(total, downloaded, url, customId);
        }
    });
}

void Downloader::notifySuccess(const std::string& url, const std::string& storagePath, const std::string& customId)
{
    std::weak_ptr<Downloader> weak = shared_from_this();
    network::performInMainThread([weak, url, storagePath, customId] {
        if (auto self = weak.lock()) {
            if (self->m_onSuccess)
                self->m_onSuccess(url, storagePath, customId);
        }
    });
}

// With direct set, the callback runs before this method returns, which suits a caller already on
// the main thread; workers pass false and go through the queue.
void Downloader::reportError(bool direct, ErrorCode code, const std::string& msg, const std::string& customId)
{
    if (!direct) {
        notifyError(code, msg, customId);
        return;
    }
    if (m_onError) {
        Error err;
        err.code = code;
        err.message = msg;
        err.customId = customId;
        m_onError(err);
    }
}

// Fills both structs and opens the temporary file. A failure is reported here and shown to the
// caller by a null fDesc->fp, so the caller must not report it again. An open file belongs to the
// caller, who has to close it.
void Downloader::prepareDownload(const std::string& srcUrl, const std::string& storagePath,
                                 const std::string& customId, bool resumeDownload, FileDescriptor* fDesc,
                                 ProgressData* pData, bool direct)
{
    pData->customId = customId;
    pData->url = srcUrl;
    pData->downloader = shared_from_this();
    pData->downloaded = 0;
    pData->totalToDownload = 0;
    fDesc->fp = nullptr;
    fDesc->curl = nullptr;

    const size_t found = storagePath.find_last_of("/\\");
    if (found == std::string::npos) {
        reportError(direct, ErrorCode::NO_FILE_NAME, "Invalid url or filename not exist error: " + srcUrl, customId);
        return;
    }
    // The separator stays with the path so that path + name rebuilds storagePath: "/data/a/b.zip"
    // gives "/data/a/" and "b.zip".
    pData->path = storagePath.substr(0, found + 1);
    pData->name = storagePath.substr(found + 1);

    const std::string outFileName = storagePath + kTempSuffix;
    // "ab" keeps the bytes of an earlier attempt and appends to them, while "wb" empties the file.
    // downloadAsync passes false for resumeDownload, so a single download starts from nothing.
    if (m_supportResuming && resumeDownload && m_fileUtils->isFileExist(outFileName))
        fDesc->fp = std::fopen(outFileName.c_str(), "ab");
    else
        fDesc->fp = std::fopen(outFileName.c_str(), "wb");
    if (!fDesc->fp)
        reportError(direct, ErrorCode::FILE_NOT_CREATED,
                    StringUtils::format("Can not create file %s: errno %d", outFileName.c_str(), errno), customId);
}

// On false the handle must not be used for a transfer. The timeouts are loaded atomically because
// a setter may run while a worker prepares its handle.
bool Downloader::applyCommonOptions(void* handle) const
{
    CURL* curl = static_cast<CURL*>(handle);
    const network::CurlApi& api = network::loadedCurl();
    if (!network::applyTransferSafety(curl))
        return false;
    if (m_connectionTimeout.load() != 0)
        api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_connectionTimeout.load()));
    // Without this libcurl may use signals for name lookup timeouts, which is unsuitable in a
    // program with several threads.
    api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, m_lowSpeedLimit.load());
    api.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, m_lowSpeedTime.load());
    return true;
}

// Blocks until the header request ends. True means that an answer came, whatever its status, since
// fail-on-error is not set; the caller reads the status from the same handle.
bool Downloader::prepareHeader(void* handle, const std::string& srcUrl) const
{
    CURL* curl = static_cast<CURL*>(handle);
    const network::CurlApi& api = network::loadedCurl();
    if (!applyCommonOptions(curl))
        return false;
    api.easy_setopt(curl, CURLOPT_URL, srcUrl.c_str());
    api.easy_setopt(curl, CURLOPT_HEADER, 1L);
    api.easy_setopt(curl, CURLOPT_NOBODY, 1L);
    // CURLOPT_HEADER sends the header lines to the write function, and libcurl's default one would
    // print them to standard output.
    api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardFunc);
    return api.easy_perform(curl) == CURLE_OK;
}

void Downloader::downloadAsync(const std::string& srcUrl, const std::string& storagePath, const std::string& customId)
{
    FileDescriptor fDesc;
    ProgressData pData;
    prepareDownload(srcUrl, storagePath, customId, false, &fDesc, &pData, true);
    if (!fDesc.fp)
        return;
    // The worker's closure shares ownership, so the Downloader lives until the download ends even
    // if its owner lets go.
    std::shared_ptr<Downloader> self = shared_from_this();
    network::mainThreadScheduler();
    // libcurl's global init (and libcrypto's under it) must not run on a worker while the process
    // exits: it runs here, on the main thread, before any worker needs it.
    network::curlApi();
    if (!WorkerThreads::start("a download",
                              [self, srcUrl, customId, fDesc, pData] { self->download(srcUrl, customId, fDesc, pData); })) {
        // No worker took over the open file, so it is closed and removed here.
        std::fclose(fDesc.fp);
        removePath(storagePath + kTempSuffix);
        reportError(true, ErrorCode::CURL_EASY_FAILED, "Can not start a download thread", customId);
    }
}

// Runs on the worker and takes over fDesc.fp, closing it on each path. One result is queued at the
// end: an error or, after the rename, a success.
void Downloader::download(const std::string& srcUrl, const std::string& customId, const FileDescriptor& fDesc,
                          const ProgressData& data)
{
    // The progress callback changes this copy through a raw pointer, so it has to live until
    // easy_perform returns.
    ProgressData progress = data;
    const std::string tempPath = progress.path + progress.name + kTempSuffix;
    const network::CurlApi* api = network::curlApi();
    CURL* curl = api ? api->easy_init() : nullptr;
    if (!curl) {
        std::fclose(fDesc.fp);
        notifyError(ErrorCode::CURL_EASY_FAILED, "Can not init curl with curl_easy_init", customId);
        return;
    }
    // Starts as a failure so that refused options take the same error path as a failed transfer.
    CURLcode res = CURLE_FAILED_INIT;
    if (applyCommonOptions(curl)) {
        api->easy_setopt(curl, CURLOPT_URL, srcUrl.c_str());
        api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, fileWriteFunc);
        api->easy_setopt(curl, CURLOPT_WRITEDATA, fDesc.fp);
        api->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        api->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, downloadProgressFunc);
        api->easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);
        api->easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        api->easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, maxDownloadBytes());
        res = api->easy_perform(curl);
        // Fail-on-error only covers 400 and up: a redirect or other answer outside 2xx is no file.
        if (res == CURLE_OK && !hasSuccessStatus(curl))
            res = CURLE_HTTP_RETURNED_ERROR;
    }
    // Close before anything else looks at the file: a short flush is a failed download too.
    const bool closed = std::fclose(fDesc.fp) == 0;
    // Comes after hasSuccessStatus, which still reads the handle; easy_strerror below needs none.
    api->easy_cleanup(curl);
    if (res != CURLE_OK || !closed) {
        removePath(tempPath);
        const char* reason = res != CURLE_OK ? api->easy_strerror(res) : "Failure writing output to destination";
        notifyError(ErrorCode::CURL_EASY_FAILED,
                    StringUtils::format("Unable to download file: [curl error]%s", reason), customId,
                    res != CURLE_OK ? res : CURLE_WRITE_ERROR);
        return;
    }
    if (finishFile(progress))
        notifySuccess(srcUrl, progress.path + progress.name, customId);
}

// Both names share a directory, so on POSIX the rename replaces an existing file in one step. A
// failure is reported here, so callers just skip their success notice; the temporary file stays.
bool Downloader::finishFile(const ProgressData& data)
{
    const std::string from = data.path + data.name + kTempSuffix;
    const std::string to = data.path + data.name;
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    notifyError(ErrorCode::FILE_NOT_CREATED,
                StringUtils::format("Can not rename file %s%s%s: errno %d", data.path.c_str(), data.name.c_str(),
                                    kTempSuffix, errno),
                data.customId);
    return false;
}

void Downloader::batchDownloadAsync(const DownloadUnits& units, const std::string& batchId)
{
    std::shared_ptr<Downloader> self = shared_from_this();
    network::mainThreadScheduler();
    // As for one download: libcurl's global init on the main thread.
    network::curlApi();
    if (!WorkerThreads::start("a download batch", [self, units, batchId] { self->batchDownloadSync(units, batchId); })) {
        for (const auto& entry : units)
            notifyError(ErrorCode::CURL_MULTI_FAILED, "Can not start a download thread", entry.second.customId);
        // Ends the batch as batchDownloadSync would: a success with empty url and path carrying
        // the batch id, so a listener waiting for the end still gets it.
        notifySuccess("", "", batchId);
    }
}

// Runs on the worker. The final notice says that the batch is over, not that its files arrived;
// failures are reported per file. An empty batch sends just that notice.
void Downloader::batchDownloadSync(const DownloadUnits& units, const std::string& batchId)
{
    if (!units.empty()) {
        m_supportResuming = false;
        const network::CurlApi* api = network::curlApi();
        if (CURL* header = api ? api->easy_init() : nullptr) {
            api->easy_setopt(header, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(0));
            if (prepareHeader(header, units.begin()->second.srcUrl)) {
                long responseCode = 0;
                api->easy_getinfo(header, CURLINFO_RESPONSE_CODE, &responseCode);
                // The answer for the first unit decides for the whole batch: with any status but
                // 206, files start over.
                if (responseCode == 206)
                    m_supportResuming = true;
            }
            api->easy_cleanup(header);
        }

        DownloadUnits group;
        // Groups run one after another, so a batch has at most 20 transfers open: 45 units run as
        // 20, 20 and 5, while 40 leave an empty last group, which is skipped.
        for (const auto& entry : units) {
            group.emplace(entry.first, entry.second);
            if (group.size() >= kGroupSize) {
                groupBatchDownload(group);
                group.clear();
            }
        }
        if (!group.empty())
            groupBatchDownload(group);
    }
    notifySuccess("", "", batchId);
    m_supportResuming = false;
}

// Works in passes: open the files and add the handles, drive the transfers, close everything, then
// judge and rename each file. m_files and m_progDatas must be empty on entry, because the results
// are indexed from their start.
void Downloader::groupBatchDownload(const DownloadUnits& units)
{
    const network::CurlApi* api = network::curlApi();
    CURLM* multi = api ? api->multi_init() : nullptr;
    if (!multi) {
        for (const auto& entry : units)
            notifyError(ErrorCode::CURL_MULTI_FAILED, "Unable to continue the download process: [curl error]"
                                                      "Out of memory", entry.second.customId, 0, CURLM_OUT_OF_MEMORY);
        return;
    }
    for (const auto& entry : units) {
        const DownloadUnit& unit = entry.second;
        // On the heap because libcurl keeps pointers to the progress data and the file after this
        // iteration. The branches that skip a unit free both structs; otherwise
        // clearBatchDownloadData does.
        auto* fDesc = new FileDescriptor();
        auto* data = new ProgressData();
        prepareDownload(unit.srcUrl, unit.storagePath, unit.customId, unit.resumeDownload, fDesc, data, false);
        if (!fDesc->fp) {
            delete fDesc;
            delete data;
            continue;
        }
        CURL* curl = api->easy_init();
        bool ready = curl && applyCommonOptions(curl);
        if (ready) {
            api->easy_setopt(curl, CURLOPT_URL, unit.srcUrl.c_str());
            api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, fileWriteFunc);
            api->easy_setopt(curl, CURLOPT_WRITEDATA, fDesc->fp);
            api->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            // Progress only: the file's success is reported once it has its final name, after the group ends.
            api->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, downloadProgressFunc);
            api->easy_setopt(curl, CURLOPT_XFERINFODATA, data);
            api->easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
            api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
            // Replaces the limit set by applyCommonOptions, so it has to come later: a setting of
            // 10 gives 2, and 0 follows none.
            api->easy_setopt(curl, CURLOPT_MAXREDIRS, std::min(2L, static_cast<long>(network::maxRedirects())));
            api->easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, maxDownloadBytes());
            if (m_supportResuming && unit.resumeDownload) {
                // The size of the kept part is the offset to ask for: with 600 bytes on disk the
                // transfer starts at byte 600 and "ab" appends it. A newly created file gives 0.
                const long size = fileSizeOf(unit.storagePath + kTempSuffix);
                if (size != -1)
                    api->easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(size));
            }
        }
        // A missing handle or refused options become an out-of-memory code, so one branch cleans
        // up for these and for a refused add.
        const CURLMcode added = ready ? api->multi_add_handle(multi, curl) : CURLM_OUT_OF_MEMORY;
        if (added != CURLM_OK) {
            std::fclose(fDesc->fp);
            if (curl)
                api->easy_cleanup(curl);
            delete fDesc;
            delete data;
            notifyError(ErrorCode::CURL_MULTI_FAILED,
                        StringUtils::format("Unable to add curl handler for %s: [curl error]%s", unit.customId.c_str(),
                                            api->multi_strerror(added)),
                        unit.customId, 0, added);
            continue;
        }
        fDesc->curl = curl;
        // Both lists grow together and only for added handles, which keeps index i the same
        // transfer in each.
        m_files.push_back(fDesc);
        m_progDatas.push_back(data);
    }

    // The transfers' own results: a transfer that failed is incomplete whatever its byte counts.
    std::vector<CURLcode> results(m_files.size(), CURLE_OK);
    // Copies each result at once, since libcurl's message does not outlive later calls, and has to
    // run before the handles are removed.
    auto collectResults = [&] {
        int left = 0;
        while (CURLMsg* msg = api->multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            for (size_t i = 0; i < m_files.size(); ++i)
                if (m_files[i]->curl == msg->easy_handle)
                    results[i] = msg->data.result;
        }
    };

    int stillRunning = 0;
    CURLMcode mc = api->multi_perform(multi, &stillRunning);
    if (mc != CURLM_OK) {
        notifyError(ErrorCode::CURL_MULTI_FAILED,
                    StringUtils::format("Unable to continue the download process: [curl error]%s",
                                        api->multi_strerror(mc)),
                    "", 0, mc);
    } else {
        collectResults();
        while (stillRunning > 0) {
            long timeoutMs = -1;
            api->multi_timeout(multi, &timeoutMs);
            // Waits as long as libcurl suggests, but 1000 ms when it names no time (-1) or 2000 ms
            // and more: 30 stays 30, 1500 stays 1500, 5000 becomes 1000.
            const int wait = (timeoutMs < 0 || timeoutMs >= 2000) ? 1000 : static_cast<int>(timeoutMs);
            // curl_multi_poll has no descriptor-number limit (select corrupts memory past 1024).
            if (api->multi_poll(multi, nullptr, 0, wait, nullptr) != CURLM_OK)
                break;
            mc = api->multi_perform(multi, &stillRunning);
            if (mc != CURLM_OK)
                notifyError(ErrorCode::CURL_MULTI_FAILED,
                            StringUtils::format("Unable to continue the download process: [curl error]%s",
                                                api->multi_strerror(mc)),
                            "", 0, mc);
            collectResults();
        }
    }

    std::vector<bool> written(m_files.size(), true);
    std::vector<bool> answered(m_files.size(), true);
    for (size_t i = 0; i < m_files.size(); ++i) {
        FileDescriptor* fDesc = m_files[i];
        // A failed transfer counts as answered, so its partial file is kept for a later resume.
        // The status has to be read before the handle is cleaned up.
        answered[i] = results[i] != CURLE_OK || hasSuccessStatus(static_cast<CURL*>(fDesc->curl));
        written[i] = std::fclose(fDesc->fp) == 0;
        fDesc->fp = nullptr;
        // libcurl wants each handle taken out of the multi handle before its own cleanup, and the
        // multi handle cleaned up last.
        api->multi_remove_handle(multi, fDesc->curl);
        api->easy_cleanup(fDesc->curl);
        fDesc->curl = nullptr;
    }
    api->multi_cleanup(multi);

    for (size_t i = 0; i < m_progDatas.size(); ++i) {
        ProgressData* data = m_progDatas[i];
        if (!answered[i]) {
            // What was written is the answer's body, not the file: nothing may stay to resume from.
            removePath(data->path + data->name + kTempSuffix);
            notifyError(ErrorCode::FILE_INCOMPLETE, "Unable to download file", data->customId);
            continue;
        }
        // The byte counts also catch transfers cut off without a result, which still hold
        // CURLE_OK: 600 of 1000 bytes is incomplete. A total of 0 counts as incomplete too. The
        // temporary file is kept in these cases.
        if (results[i] != CURLE_OK || !written[i] || data->downloaded < data->totalToDownload ||
            data->totalToDownload == 0) {
            notifyError(ErrorCode::FILE_INCOMPLETE, "Unable to download file", data->customId);
            continue;
        }
        if (finishFile(*data))
            notifySuccess(data->url, data->path + data->name, data->customId);
    }
    clearBatchDownloadData();
}

// Frees the structs alone, so files and curl handles must already be closed, as groupBatchDownload
// does before its last pass.
void Downloader::clearBatchDownloadData()
{
    for (ProgressData* data : m_progDatas)
        delete data;
    m_progDatas.clear();
    for (FileDescriptor* fDesc : m_files)
        delete fDesc;
    m_files.clear();
}

} // namespace mica::extension
