#pragma once

#include <AL/al.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/linux/AudioCache.h"
#include "audio/linux/AudioEngineThreadPool.h"
#include "audio/linux/AudioPlayer.h"
#include "core/base/Ref.h"

namespace mica {
class Scheduler;
}

namespace mica::experimental {

/**
 * @brief The OpenAL half of the newer audio engine: 32 sources on the shared device, one cache per
 * file path, one player per instance, decode tasks on the thread pool and a periodic update (every
 * 0.05 s, only while instances exist) that reaps ended instances and calls their finish callbacks.
 *
 * The engine lock guards the tables here and the front end's instance records; the update only
 * try-locks it, and finish callbacks run after it is released. A file whose decode failed keeps its
 * (failed) cache: later plays of it are refused at once until `uncache` or `uncacheAll`.
 */
class AudioEngineImpl : public Ref {
public:
    static constexpr int kMaxSources = 32;

    AudioEngineImpl() = default;
    ~AudioEngineImpl() override;

    bool init();
    int play2d(const std::string& filePath, bool loop, float volume);
    void _play2d(const std::weak_ptr<AudioCache>& cache, int audioID);
    void update(float dt);

    void setVolume(int audioID, float volume);
    void setLoop(int audioID, bool loop);
    bool pause(int audioID);
    bool resume(int audioID);
    bool stop(int audioID);
    void stopAll();
    float getDuration(int audioID);
    float getCurrentTime(int audioID);
    bool setCurrentTime(int audioID, float time);
    void setFinishCallback(int audioID, const std::function<void(int, const std::string&)>& callback);
    void uncache(const std::string& filePath);
    void uncacheAll();

    std::recursive_mutex& engineMutex() { return m_engineMutex; }

    /// Test seams.
    int threadPoolWorkers() { return m_threadPool ? m_threadPool->workerCount() : 0; }
    bool isUpdateScheduled() const { return !m_updateUnscheduled; }
    ALuint sourceOf(int audioID);
    std::shared_ptr<AudioCache> cacheOf(const std::string& filePath);

private:
    void unscheduleUpdate();

    std::unique_ptr<AudioEngineThreadPool> m_threadPool;
    ALuint m_sources[kMaxSources]{};
    bool m_sourcesMade{false};
    bool m_deviceAcquired{false};
    std::map<ALuint, bool> m_sourceInUse;
    std::unordered_map<std::string, std::shared_ptr<AudioCache>> m_caches;
    std::map<int, std::unique_ptr<AudioPlayer>> m_players;
    std::recursive_mutex m_engineMutex;
    std::vector<int> m_idsToRemove;
    bool m_updateUnscheduled{true};
    Scheduler* m_scheduler{nullptr};
    int m_nextAudioId{0};
};

} // namespace mica::experimental
