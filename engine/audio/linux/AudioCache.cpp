#include "audio/linux/AudioCache.h"

#include <algorithm>
#include <climits>

#include "audio/linux/AudioDecoder.h"
#include "core/base/Log.h"

namespace mica::experimental {

AudioCache::~AudioCache()
{
    m_exitRead.store(true);
    std::lock_guard<std::mutex> waitForDecode(m_readMutex);
    if (m_alBufferReady)
        alDeleteBuffers(1, &m_alBufferId);
}

void AudioCache::readDataTask()
{
    bool decoded = false;
    {
        std::lock_guard<std::mutex> lock(m_readMutex);
        decoded = decode();
    }
    if (decoded && m_queueBufferFrames != 0)
        m_ready.store(true);
    invokingCallbacks();
}

bool AudioCache::decode()
{
    audio::AudioDecoder decoder;
    if (!decoder.open(m_fileFullPath)) {
        mica::log("%s: ExtAudioFileOpenURL FAILED, Error = %ld", __PRETTY_FUNCTION__, -1L);
        return false;
    }
    const int channels = decoder.channels();
    if (channels > 2) {
        mica::log("%s: Unsupported Format, channel count is greater than stereo", __PRETTY_FUNCTION__);
        return false;
    }
    const std::int64_t frames = decoder.frames();
    if (frames <= 0) {
        mica::log("%s: ExtAudioFileGetProperty(kExtAudioFileProperty_FileLengthFrames) FAILED, Error = %ld",
                  __PRETTY_FUNCTION__, -1L);
        return false;
    }
    const int bytesPerFrame = 2 * channels;
    const std::int64_t dataSize = frames * bytesPerFrame;
    // The header's frame count is only a claim: refuse sizes that do not fit the 32-bit size or,
    // for uncompressed data, that the file cannot hold.
    const std::int64_t fileSamplesBytes = frames * channels * decoder.pcmBytesPerSample();
    if (dataSize > INT32_MAX || (decoder.isLinearPcm() && fileSamplesBytes > decoder.fileBytes())) {
        mica::log("%s: %s claims %lld frames, more than the file holds", __PRETTY_FUNCTION__,
                  m_fileFullPath.c_str(), static_cast<long long>(frames));
        return false;
    }

    m_bytesPerFrame = bytesPerFrame;
    m_dataSize = static_cast<std::int32_t>(dataSize);
    m_format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    m_sampleRate = decoder.sampleRate();
    m_duration = static_cast<float>(static_cast<double>(frames) / decoder.sampleRate());

    if (dataSize <= kMaxNonStreamedBytes) {
        m_pcmData.resize(static_cast<std::size_t>(dataSize));
        const std::int64_t chunkFrames = static_cast<std::int64_t>(decoder.sampleRate() * 0.1 * 3);
        std::int64_t framesRead = 0;
        while (framesRead < frames && !m_exitRead.load()) {
            const std::int64_t want = std::min(chunkFrames > 0 ? chunkFrames : frames, frames - framesRead);
            const std::int64_t got = decoder.readFrames(
                reinterpret_cast<int16_t*>(m_pcmData.data() + framesRead * bytesPerFrame), want);
            if (got <= 0)
                break;
            framesRead += got;
            m_bytesRead.store(framesRead * bytesPerFrame);
        }
        if (framesRead == 0) {
            mica::log("%s: %s has no decodable audio", __PRETTY_FUNCTION__, m_fileFullPath.c_str());
            return false;
        }
        // A file shorter than its header claims plays what it holds.
        m_dataSize = static_cast<std::int32_t>(framesRead * bytesPerFrame);
        m_duration = static_cast<float>(static_cast<double>(framesRead) / decoder.sampleRate());

        // No static-buffer extension here: the decoded data is copied into the buffer once.
        alGetError();
        alGenBuffers(1, &m_alBufferId);
        ALenum error = alGetError();
        if (error == AL_NO_ERROR) {
            alBufferData(m_alBufferId, m_format, m_pcmData.data(), m_dataSize, m_sampleRate);
            error = alGetError();
            m_alBufferReady = true;
        }
        if (error != AL_NO_ERROR) {
            mica::log("%s: attaching audio to buffer fail: %x", __PRETTY_FUNCTION__, error);
            return false;
        }
        m_pcmData.clear();
        m_pcmData.shrink_to_fit();
        m_ready.store(true);
        return true;
    }

    m_queueBufferFrames = static_cast<std::uint32_t>(decoder.sampleRate() / 10);
    m_queueBufferBytes = m_queueBufferFrames * static_cast<std::uint32_t>(bytesPerFrame);
    for (int i = 0; i < kQueueBufferCount; ++i) {
        m_queueBuffers[i].resize(m_queueBufferBytes);
        const std::int64_t got =
            decoder.readFrames(reinterpret_cast<int16_t*>(m_queueBuffers[i].data()), m_queueBufferFrames);
        m_queueBufferSizes[i] = static_cast<std::int32_t>(got * bytesPerFrame);
    }
    return true;
}

void AudioCache::addCallbacks(const std::function<void()>& callback)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    // Once the decode has ended (ready or failed) nobody would run a kept callback: run it now,
    // so an instance of a file that failed is still reaped and gives its source back.
    if (m_loadEnded)
        callback();
    else
        m_callbacks.push_back(callback);
}

void AudioCache::invokingCallbacks()
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_loadEnded = true;
    for (auto& callback : m_callbacks)
        callback();
    m_callbacks.clear();
}

} // namespace mica::experimental
