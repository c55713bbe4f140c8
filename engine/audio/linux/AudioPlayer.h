#pragma once

#include <AL/al.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "audio/linux/AudioCache.h"

namespace mica::experimental {

/**
 * @brief One playing instance of the newer audio engine, on a source lent by the engine.
 *
 * A streamed cache gets a thread of its own (`rotateBufferThread`) that refills the source's
 * three queued 0.1 s buffers from the file, loops and seeks; destruction ends and joins it.
 */
class AudioPlayer {
public:
    using FinishCallback = std::function<void(int, const std::string&)>;

    AudioPlayer() = default;
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    /// Starts the source on the cache; false when the cache is not ready or OpenAL refuses.
    bool play2d(const std::shared_ptr<AudioCache>& cache);
    /// Streaming players: false once the thread has ended.
    bool setLoop(bool loop);
    /// Streaming players: schedules a seek; false for a time outside the sound or after the end.
    bool setTime(float time);

    void rotateBufferThread(int offsetFrame);

    float m_volume{1.0f};
    std::atomic<bool> m_loop{false};
    FinishCallback m_finishCallback;
    bool m_started{false};
    ALuint m_alSource{0};
    std::atomic<float> m_currTime{0.0f};
    bool m_streaming{false};
    std::shared_ptr<AudioCache> m_cache;

private:
    ALuint m_bufferIds[AudioCache::kQueueBufferCount]{};
    bool m_buffersMade{false};
    std::thread m_rotateThread;
    int m_stream{0};
    std::atomic<bool> m_exitThread{false};
    std::atomic<bool> m_timeDirty{false};
};

} // namespace mica::experimental
