#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "scene/Node.h"

namespace mica::extension {

class AssetsManagerDelegateProtocol;

/**
 * @brief The simple hot updater: one zip package, installed when the version file's body differs
 * from the version recorded in the user defaults.
 *
 * `checkUpdate` fetches the version file on the calling thread; `update` then downloads and
 * extracts the package on a worker thread. The delegate is notified on the main thread only. An
 * answer outside HTTP 200-299 is a NETWORK error; a package with any entry that could leave the
 * storage folder is refused whole (UNCOMPRESS) and nothing of it is written. The manager keeps
 * itself alive until its worker's notifications have run, so it may be released meanwhile.
 */
class AssetsManager : public Node {
public:
    enum class ErrorCode : int32_t {
        CREATE_FILE = 0,
        NETWORK = 1,
        NO_NEW_VERSION = 2,
        UNCOMPRESS = 3,
    };

    using ErrorCallback = std::function<void(int)>;
    using ProgressCallback = std::function<void(int)>;
    using SuccessCallback = std::function<void()>;

    AssetsManager(const char* packageUrl = nullptr, const char* versionFileUrl = nullptr,
                  const char* storagePath = nullptr);
    ~AssetsManager() override;

    /// A manager owning a delegate that forwards to the three callbacks (an empty one is skipped).
    static AssetsManager* create(const char* packageUrl, const char* versionFileUrl, const char* storagePath,
                                 ErrorCallback errorCallback, ProgressCallback progressCallback,
                                 SuccessCallback successCallback);

    /// Fetches the version file (blocking); true when it differs from the installed version.
    virtual bool checkUpdate();
    /// Checks, then downloads and installs on a worker thread; ignored while one runs.
    virtual void update();
    using Node::update;

    const char* getPackageUrl() const { return m_packageUrl.c_str(); }
    void setPackageUrl(const char* packageUrl) { m_packageUrl = packageUrl ? packageUrl : ""; }
    const char* getStoragePath() const { return m_storagePath.c_str(); }
    void setStoragePath(const char* storagePath);
    const char* getVersionFileUrl() const { return m_versionFileUrl.c_str(); }
    void setVersionFileUrl(const char* versionFileUrl) { m_versionFileUrl = versionFileUrl ? versionFileUrl : ""; }

    /// The installed version ("" when none).
    std::string getVersion();
    /// Forgets the installed version, so the next check finds a new one.
    void deleteVersion();

    void setDelegate(AssetsManagerDelegateProtocol* delegate);
    AssetsManagerDelegateProtocol* getDelegate() const { return m_delegate; }

    void setConnectionTimeout(unsigned int timeout) { m_connectionTimeout = timeout; }
    unsigned int getConnectionTimeout() const { return m_connectionTimeout; }

    /// Internal: the transfer's progress, from the worker thread.
    void reportProgress(double totalToDownload, double downloaded);

protected:
    void downloadAndUncompress();
    bool downLoad();
    bool uncompress();
    void setSearchPath();
    void checkStoragePath();

private:
    std::string keyOfVersion() const;
    std::string keyOfDownloadedVersion() const;
    void releaseHandle();
    /// Runs `function` on the main thread with this manager kept alive until then.
    void post(std::function<void()> function);
    void postError(ErrorCode code);

    std::string m_storagePath;
    std::string m_version;
    std::string m_packageUrl;
    std::string m_versionFileUrl;
    std::string m_downloadedVersion;
    void* m_curl{nullptr};
    std::atomic<unsigned int> m_connectionTimeout{0};
    AssetsManagerDelegateProtocol* m_delegate{nullptr};
    std::atomic<bool> m_isDownloading{false};
    bool m_shouldDeleteDelegateWhenExit{false};
    /// Last percent reported for the running download.
    std::atomic<int> m_lastPercent{0};
};

/// Receives an `AssetsManager`'s notifications, on the main thread.
class AssetsManagerDelegateProtocol {
public:
    virtual ~AssetsManagerDelegateProtocol() = default;
    virtual void onError(AssetsManager::ErrorCode /*errorCode*/) {}
    virtual void onProgress(int /*percent*/) {}
    virtual void onSuccess() {}
};

} // namespace mica::extension
