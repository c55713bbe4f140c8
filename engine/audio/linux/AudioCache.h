#pragma once

#include <AL/al.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace mica::experimental {

/**
 * @brief One sound file decoded for the newer audio engine, shared by every instance playing it.
 *
 * `readDataTask` runs once on a pool thread. Files of at most `kMaxNonStreamedBytes` of 16-bit PCM
 * are decoded whole into one OpenAL buffer; longer files keep only their first three 0.1 s buffers
 * here and each player streams the rest itself. The header's length only chooses the way: a file
 * that does not tell it, or decodes to more than it claims, is read until the decoder stops (and
 * counted, for its duration). Waiting callers register with `addCallbacks`.
 *
 * A cache must outlive every player that plays it; callbacks must not destroy their cache.
 */
class AudioCache {
public:
    /// Largest PCM size played from one buffer (exactly this size is still one buffer).
    static constexpr std::int64_t kMaxNonStreamedBytes = 1048576;
    static constexpr int kQueueBufferCount = 3;

    AudioCache() = default;
    ~AudioCache();
    AudioCache(const AudioCache&) = delete;
    AudioCache& operator=(const AudioCache&) = delete;

    void readDataTask();
    /// Runs `callback` at once when the decode has ended (ready or failed), else keeps it for then.
    void addCallbacks(const std::function<void()>& callback);

    /// Asks a running decode to stop after its current chunk (the cache is being dropped).
    void stopDecoding() { m_exitRead.store(true); }

    bool isReady() const { return m_ready.load(); }
    /// The decode ended without anything to play (the file is refused until the cache is dropped).
    bool hasFailed() const { return m_failed.load(); }
    bool isStreamed() const { return m_queueBufferFrames != 0; }
    std::int32_t dataSize() const { return m_dataSize; }
    ALenum format() const { return m_format; }
    std::int32_t sampleRate() const { return m_sampleRate; }
    float duration() const { return m_duration; }
    std::int32_t bytesPerFrame() const { return m_bytesPerFrame; }
    std::int64_t bytesRead() const { return m_bytesRead.load(); }
    std::uint32_t queueBufferFrames() const { return m_queueBufferFrames; }
    std::uint32_t queueBufferBytes() const { return m_queueBufferBytes; }
    ALuint alBufferId() const { return m_alBufferId; }
    const std::string& fileFullPath() const { return m_fileFullPath; }
    void setFileFullPath(const std::string& path) { m_fileFullPath = path; }

private:
    friend class AudioPlayer;

    void invokingCallbacks();
    bool decode();
    /// Makes the one OpenAL buffer of a sound decoded whole into m_pcmData.
    bool uploadWhole(std::int64_t frames);

    std::int32_t m_dataSize{0};
    ALenum m_format{0};
    std::int32_t m_sampleRate{0};
    float m_duration{0.0f};
    std::int32_t m_bytesPerFrame{0};

    ALuint m_alBufferId{0};
    bool m_alBufferReady{false};
    std::vector<unsigned char> m_pcmData;
    std::atomic<std::int64_t> m_bytesRead{0};

    std::vector<unsigned char> m_queueBuffers[kQueueBufferCount];
    std::int32_t m_queueBufferSizes[kQueueBufferCount]{};
    std::uint32_t m_queueBufferFrames{0};
    std::uint32_t m_queueBufferBytes{0};

    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_failed{false};
    bool m_loadEnded{false}; // guarded by m_callbackMutex
    std::mutex m_callbackMutex;
    std::vector<std::function<void()>> m_callbacks;
    std::mutex m_readMutex;
    std::atomic<bool> m_exitRead{false};
    std::string m_fileFullPath;
};

} // namespace mica::experimental
