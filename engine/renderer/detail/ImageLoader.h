#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace mica::detail {

/**
 * @brief The texture cache's loader thread and its two queues: requests go in on the main thread,
 * the thread decodes them one after the other, and results come out on the main thread.
 *
 * `Request` has a `filename`; `Result` is an aggregate {request pointer, image pointer} whose image
 * has `release()`. Decoding and the "already cached" look-up are passed to `start`, so that the
 * threading can be checked on its own; the look-up must lock what the main thread changes.
 * Requests are created by the main thread and owned by the queues until taken; an image taken with
 * a result belongs to whoever took it.
 */
template <class Request, class Result, class Image>
class ImageLoader {
public:
    using Decode = std::function<Image*(const std::string& fullPath)>;
    using IsCached = std::function<bool(const std::string& fullPath)>;

    ImageLoader() = default;
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;
    ~ImageLoader() { waitForQuit(); }

    /// Whether the thread runs (from the first request to `waitForQuit`).
    bool isRunning() const { return m_loadingThread != nullptr; }

    /// Starts the thread; does nothing while it runs.
    void start(Decode decode, IsCached isCached)
    {
        if (m_loadingThread)
            return;
        m_decode = std::move(decode);
        m_isCached = std::move(isCached);
        {
            std::lock_guard<std::mutex> lock(m_requestMutex);
            m_needQuit = false;
        }
        m_loadingThread = std::make_unique<std::thread>([this] { loadImage(); });
    }

    /// Queues the request (owned by the loader from now on) and wakes the thread.
    void push(Request* request)
    {
        {
            std::lock_guard<std::mutex> lock(m_requestMutex);
            m_requestQueue.push_back(request);
        }
        m_sleepCondition.notify_one();
    }

    /// The oldest waiting result, or false when none waits.
    bool popResult(Result* out)
    {
        std::lock_guard<std::mutex> lock(m_resultMutex);
        if (m_resultQueue.empty())
            return false;
        *out = m_resultQueue.front();
        m_resultQueue.pop_front();
        return true;
    }

    /// Takes every queued request, not yet decoded, that `matches` accepts, and hands each to
    /// `drop`; returns how many were taken.
    template <class Match, class Drop>
    int dropRequests(Match matches, Drop drop)
    {
        std::deque<Request*> dropped;
        {
            std::lock_guard<std::mutex> lock(m_requestMutex);
            for (auto it = m_requestQueue.begin(); it != m_requestQueue.end();) {
                if (matches(**it)) {
                    dropped.push_back(*it);
                    it = m_requestQueue.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (Request* request : dropped)
            drop(request);
        return static_cast<int>(dropped.size());
    }

    /// Ends and joins the thread; what is still queued either way is discarded (requests deleted,
    /// images released) without any callback. Safe to call when the thread never started.
    void waitForQuit()
    {
        {
            std::lock_guard<std::mutex> lock(m_requestMutex);
            m_needQuit = true;
        }
        m_sleepCondition.notify_one();
        if (m_loadingThread) {
            m_loadingThread->join();
            m_loadingThread.reset();
        }
        std::deque<Request*> requests;
        std::deque<Result> results;
        {
            std::lock_guard<std::mutex> lock(m_requestMutex);
            requests.swap(m_requestQueue);
        }
        {
            std::lock_guard<std::mutex> lock(m_resultMutex);
            results.swap(m_resultQueue);
        }
        for (Request* request : requests)
            delete request;
        for (Result& result : results) {
            if (result.image)
                result.image->release();
            delete result.asyncStruct;
        }
    }

private:
    void loadImage()
    {
        for (;;) {
            Request* request = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_requestMutex);
                m_sleepCondition.wait(lock, [this] { return m_needQuit || !m_requestQueue.empty(); });
                if (m_requestQueue.empty())
                    return;
                request = m_requestQueue.front();
                m_requestQueue.pop_front();
            }

            Image* image = nullptr;
            if (!m_isCached(request->filename) && !isWaitingForDelivery(request->filename))
                image = m_decode(request->filename);

            std::lock_guard<std::mutex> lock(m_resultMutex);
            m_resultQueue.push_back(Result{request, image});
        }
    }

    // A result of the same file already waits: that delivery caches the texture, this one finds it.
    bool isWaitingForDelivery(const std::string& filename)
    {
        std::lock_guard<std::mutex> lock(m_resultMutex);
        for (const Result& result : m_resultQueue) {
            if (result.asyncStruct->filename == filename)
                return true;
        }
        return false;
    }

    std::unique_ptr<std::thread> m_loadingThread;
    std::deque<Request*> m_requestQueue;
    std::deque<Result> m_resultQueue;
    std::mutex m_requestMutex;
    std::mutex m_resultMutex;
    std::condition_variable m_sleepCondition;
    bool m_needQuit{false};
    Decode m_decode;
    IsCached m_isCached;
};

} // namespace mica::detail
