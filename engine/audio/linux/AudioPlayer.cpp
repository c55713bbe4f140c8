/*
 * Plays one cached sound on an OpenAL source. A fully loaded sound is attached as one buffer and
 * looped by OpenAL; a streamed one starts from the cache's preloaded buffers while a thread
 * decodes on from where they end. The caller and that thread share only atomics for looping,
 * position, seeking and exit. The thread sets the exit flag itself when the data runs out, which
 * makes later setLoop and setTime calls return false.
 */
#include "audio/linux/AudioPlayer.h"

#include <vector>

#include "audio/linux/AudioDecoder.h"
#include "audio/linux/AudioDevice.h"
#include "core/base/Log.h"

namespace mica::experimental {
namespace {
// Wait between refill passes, shorter than the 0.1 s that one queued buffer lasts.
constexpr std::chrono::milliseconds kRefillWait{75};
} // namespace

AudioPlayer::~AudioPlayer()
{
    // The flag is set before the wake-up so the woken thread sees it. The join must come before
    // the buffers are deleted, as the thread still unqueues and refills them.
    m_exitThread.store(true);
    if (m_rotateThread.joinable()) {
        audio::AudioDevice::wakeStreams();
        m_rotateThread.join();
    }
    if (m_buffersMade) {
        // Queued buffers cannot be deleted: take them off the source first.
        alSourceStop(m_alSource);
        alSourcei(m_alSource, AL_BUFFER, 0);
        alDeleteBuffers(AudioCache::kQueueBufferCount, m_bufferIds);
    }
}

bool AudioPlayer::play2d(const std::shared_ptr<AudioCache>& cache)
{
    if (!cache || !cache->isReady())
        return false;
    m_cache = cache;
    // Detaches whatever the source held before; OpenAL refuses to queue buffers on a source that
    // still has a single buffer attached.
    alSourcei(m_alSource, AL_BUFFER, 0);
    alSourcef(m_alSource, AL_PITCH, 1.0f);
    alSourcef(m_alSource, AL_GAIN, m_volume);

    if (cache->isStreamed()) {
        m_streaming = true;
        // Clears any older error, so the one read after alGenBuffers belongs to that call.
        alGetError();
        alGenBuffers(AudioCache::kQueueBufferCount, m_bufferIds);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR) {
            mica::log("%s:alGenBuffers error code:%x", __PRETTY_FUNCTION__, error);
            return false;
        }
        m_buffersMade = true;
        // A looping source never reports its queued buffers as processed, so the thread would get
        // nothing to refill. It loops by rewinding the decoder instead.
        alSourcei(m_alSource, AL_LOOPING, AL_FALSE);
        for (int i = 0; i < AudioCache::kQueueBufferCount; ++i) {
            alBufferData(m_bufferIds[i], cache->m_format, cache->m_queueBuffers[i].data(),
                         cache->m_queueBufferSizes[i], cache->m_sampleRate);
        }
        alSourceQueueBuffers(m_alSource, AudioCache::kQueueBufferCount, m_bufferIds);
        // Started after the buffers are queued, so the thread never sees a half-built queue; the
        // stream is registered before, so no mixing can run ahead of its first refill.
        m_stream = audio::AudioDevice::registerStream();
        // The thread's first read starts after the preloaded part: with 4410 frames per buffer, at
        // 3 × 4410 = 13230.
        m_rotateThread = std::thread(&AudioPlayer::rotateBufferThread, this,
                                     static_cast<int>(AudioCache::kQueueBufferCount * cache->m_queueBufferFrames));
    } else {
        alSourcei(m_alSource, AL_LOOPING, m_loop.load() ? AL_TRUE : AL_FALSE);
        alSourcei(m_alSource, AL_BUFFER, static_cast<ALint>(cache->m_alBufferId));
    }

    alSourcePlay(m_alSource);
    m_started = true;
    // OpenAL keeps the first error until it is read, so a failed setup call above also ends up
    // here.
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        mica::log("%s:alSourcePlay error code:%x", __PRETTY_FUNCTION__, error);
        return false;
    }
    return true;
}

void AudioPlayer::rotateBufferThread(int offsetFrame)
{
    const int stream = m_stream;
    audio::AudioDecoder decoder;
    // Both ways out of this function unregister the stream that play2d registered.
    if (!decoder.open(m_cache->m_fileFullPath)) {
        mica::log("%s: ExtAudioFileOpenURL FAILED, Error = %ld", __PRETTY_FUNCTION__, -1L);
        audio::AudioDevice::unregisterStream(stream);
        return;
    }
    const AudioCache& cache = *m_cache;
    std::vector<int16_t> work(cache.m_queueBufferBytes / sizeof(int16_t));
    if (offsetFrame != 0)
        decoder.seek(offsetFrame);

    std::uint64_t renders = audio::AudioDevice::renderCount();
    while (!m_exitThread.load()) {
        // Taken before the source is examined, so the count given to streamPassed does not include
        // mixing done during this pass.
        renders = audio::AudioDevice::renderCount();
        ALint state = 0;
        alGetSourcei(m_alSource, AL_SOURCE_STATE, &state);
        // A paused source is left alone, which keeps its queue and position.
        if (state == AL_PLAYING) {
            ALint processed = 0;
            alGetSourcei(m_alSource, AL_BUFFERS_PROCESSED, &processed);
            while (processed-- > 0 && !m_exitThread.load()) {
                // The exchange consumes the request, so one setTime causes one seek. A time of 2.5
                // at 44100 Hz seeks to frame 110250.
                if (m_timeDirty.exchange(false)) {
                    decoder.seek(static_cast<std::int64_t>(m_currTime.load() * cache.m_sampleRate));
                } else {
                    // The position moves 0.1 s per refilled buffer. For a sound of 1.25 s, 1.2
                    // becomes 1.3, which wraps to 0 when looping and is held at 1.25 otherwise.
                    float next = m_currTime.load() + 0.1f;
                    if (next > cache.m_duration)
                        next = m_loop.load() ? 0.0f : cache.m_duration;
                    m_currTime.store(next);
                }
                std::int64_t frames = decoder.readFrames(work.data(), cache.m_queueBufferFrames);
                if (frames == 0) {
                    if (!m_loop.load()) {
                        // The source plays out what is queued and stops by itself.
                        m_exitThread.store(true);
                        break;
                    }
                    decoder.seek(0);
                    frames = decoder.readFrames(work.data(), cache.m_queueBufferFrames);
                    // Still no frames right after rewinding means the file yields nothing, and
                    // looping on would never end.
                    if (frames == 0) {
                        m_exitThread.store(true);
                        break;
                    }
                }
                // OpenAL refuses new data for a buffer that is still queued, so it is taken off,
                // filled and put back at the end. A short last read gives a shorter buffer.
                ALuint buffer = 0;
                alSourceUnqueueBuffers(m_alSource, 1, &buffer);
                alBufferData(buffer, cache.m_format, work.data(),
                             static_cast<ALsizei>(frames * cache.m_bytesPerFrame), cache.m_sampleRate);
                alSourceQueueBuffers(m_alSource, 1, &buffer);
            }
        }
        if (m_exitThread.load())
            break;
        audio::AudioDevice::streamPassed(stream, renders);
        renders = audio::AudioDevice::waitForRender(renders, kRefillWait);
    }
    audio::AudioDevice::unregisterStream(stream);
}

bool AudioPlayer::setLoop(bool loop)
{
    if (m_exitThread.load())
        return false;
    m_loop.store(loop);
    return true;
}

bool AudioPlayer::setTime(float time)
{
    if (m_exitThread.load() || !m_cache || time < 0.0f || time >= m_cache->m_duration)
        return false;
    // The time is stored before the flag, so a thread that sees the flag also reads the new time.
    m_currTime.store(time);
    m_timeDirty.store(true);
    return true;
}

} // namespace mica::experimental
