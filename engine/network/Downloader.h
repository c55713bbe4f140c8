#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace mica {
class FileUtils;
}

namespace mica::extension {

/**
 * @brief Fetches files into storage paths: one at a time on a thread per file, or as a batch on
 * one worker that runs groups of at most 20 transfers in parallel and can continue partial files.
 *
 * Every file is written to its path with ".temp" appended and reported as a success only once it
 * has been renamed to its final name. An answer whose status (after the redirects a batch follows)
 * is outside 200-299 is a failure and leaves no file behind. The error, progress and success callbacks run on the main
 * thread and are read from the downloader when they run, so the owner may change or clear them at
 * any time. Always owned through a std::shared_ptr; workers keep it alive while they run. A
 * downloader runs at most one batch at a time.
 */
class Downloader : public std::enable_shared_from_this<Downloader> {
public:
    enum class ErrorCode : int32_t {
        FILE_NOT_CREATED = 0,
        FILE_INCOMPLETE = 1,
        CURL_MULTI_FAILED = 5,
        CURL_EASY_FAILED = 6,
        NO_FILE_NAME = 7,
    };

    struct Error {
        ErrorCode code{ErrorCode::FILE_NOT_CREATED};
        int curlm_code{0};
        int curle_code{0};
        std::string message;
        std::string customId;
        std::string url;
    };

    struct ProgressData {
        std::weak_ptr<Downloader> downloader;
        std::string customId;
        std::string url;
        std::string path;
        std::string name;
        double downloaded{0};
        double totalToDownload{0};
    };

    struct FileDescriptor {
        FILE* fp{nullptr};
        void* curl{nullptr};
    };

    struct DownloadUnit {
        std::string srcUrl;
        std::string storagePath;
        std::string customId;
        bool resumeDownload{false};
    };
    using DownloadUnits = std::unordered_map<std::string, DownloadUnit>;

    using ErrorCallback = std::function<void(const Error&)>;
    using ProgressCallback = std::function<void(double, double, const std::string&, const std::string&)>;
    using SuccessCallback = std::function<void(const std::string&, const std::string&, const std::string&)>;

    Downloader();
    ~Downloader();

    /// Connect limit in seconds (5 at start; 0: the library's own); negative values are ignored.
    void setConnectionTimeout(int timeout);
    int getConnectionTimeout() const { return m_connectionTimeout; }
    /// Stalled transfers (under `bytesPerSecond` for `seconds`) are aborted; 1 B/s for 5 s at
    /// start. A test seam.
    void setLowSpeedLimit(long bytesPerSecond, long seconds);

    void setErrorCallback(const ErrorCallback& callback) { m_onError = callback; }
    const ErrorCallback& getErrorCallback() const { return m_onError; }
    void setProgressCallback(const ProgressCallback& callback) { m_onProgress = callback; }
    const ProgressCallback& getProgressCallback() const { return m_onProgress; }
    void setSuccessCallback(const SuccessCallback& callback) { m_onSuccess = callback; }
    const SuccessCallback& getSuccessCallback() const { return m_onSuccess; }

    /// Opens the temporary file here and downloads on a new thread.
    void downloadAsync(const std::string& srcUrl, const std::string& storagePath, const std::string& customId);
    /// Runs `batchDownloadSync` on a new thread with copies of its arguments.
    void batchDownloadAsync(const DownloadUnits& units, const std::string& batchId);
    /// The whole batch on the calling thread; ends with a success call of ("", "", batchId).
    void batchDownloadSync(const DownloadUnits& units, const std::string& batchId);

    /// Internal operations, public for the library's C callbacks.
    void notifyError(ErrorCode code, const std::string& msg, const std::string& customId, int curle_code = 0,
                     int curlm_code = 0);
    void notifyProgress(double total, double downloaded, const std::string& url, const std::string& customId);
    void notifySuccess(const std::string& url, const std::string& storagePath, const std::string& customId);

private:
    void prepareDownload(const std::string& srcUrl, const std::string& storagePath, const std::string& customId,
                         bool resumeDownload, FileDescriptor* fDesc, ProgressData* pData, bool direct);
    bool prepareHeader(void* curl, const std::string& srcUrl) const;
    bool applyCommonOptions(void* curl) const;
    void download(const std::string& srcUrl, const std::string& customId, const FileDescriptor& fDesc,
                  const ProgressData& data);
    void groupBatchDownload(const DownloadUnits& units);
    void clearBatchDownloadData();
    /// Moves the finished ".temp" file to its name; reports an error when that fails.
    bool finishFile(const ProgressData& data);
    void reportError(bool direct, ErrorCode code, const std::string& msg, const std::string& customId);

    std::atomic<int> m_connectionTimeout{5};
    ErrorCallback m_onError;
    ProgressCallback m_onProgress;
    SuccessCallback m_onSuccess;
    std::vector<FileDescriptor*> m_files;
    std::vector<ProgressData*> m_progDatas;
    FileUtils* m_fileUtils{nullptr};
    bool m_supportResuming{false};
    std::atomic<long> m_lowSpeedLimit{1};
    std::atomic<long> m_lowSpeedTime{5};
};

} // namespace mica::extension
