#include "audio/linux/AudioCache.h"

#include <algorithm>
#include <climits>
#include <cstring>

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
    if (!decoded)
        m_failed.store(true);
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
    const int bytesPerFrame = 2 * channels;
    const std::int64_t claimed = decoder.claimedBytes(bytesPerFrame);
    if (decoder.framesKnown()) {
        if (claimed <= 0) {
            mica::log("%s: ExtAudioFileGetProperty(kExtAudioFileProperty_FileLengthFrames) FAILED, Error = %ld",
                      __PRETTY_FUNCTION__, -1L);
            return false;
        }
        // The header's frame count is only a claim: refuse sizes that do not fit the 32-bit size or,
        // for uncompressed data, that the file cannot hold.
        const std::int64_t fileSamplesBytes = decoder.claimedBytes(channels * decoder.pcmBytesPerSample());
        if (claimed > INT32_MAX ||
            (decoder.isLinearPcm() && (fileSamplesBytes < 0 || fileSamplesBytes > decoder.fileBytes()))) {
            mica::log("%s: %s claims %lld frames, more than the file holds", __PRETTY_FUNCTION__,
                      m_fileFullPath.c_str(), static_cast<long long>(decoder.frames()));
            return false;
        }
    }

    m_bytesPerFrame = bytesPerFrame;
    m_format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    m_sampleRate = decoder.sampleRate();
    m_queueBufferFrames = 0;

    // A sound whose header claims at most one buffer, or does not tell its length, is decoded whole
    // until the decoder stops; past one buffer it is streamed after all.
    std::int64_t framesRead = 0;
    if (!decoder.framesKnown() || claimed <= kMaxNonStreamedBytes) {
        m_pcmData.reserve(static_cast<std::size_t>(std::min(claimed > 0 ? claimed : 0, kMaxNonStreamedBytes)));
        const std::int64_t chunkFrames = std::max<std::int64_t>(1, decoder.sampleRate() * 3 / 10);
        while (!m_exitRead.load() && framesRead * bytesPerFrame <= kMaxNonStreamedBytes) {
            m_pcmData.resize(static_cast<std::size_t>((framesRead + chunkFrames) * bytesPerFrame));
            auto* at = reinterpret_cast<int16_t*>(m_pcmData.data() + framesRead * bytesPerFrame);
            const std::int64_t got = decoder.readFrames(at, chunkFrames);
            if (got <= 0)
                break;
            framesRead += got;
            m_bytesRead.store(std::min(framesRead * bytesPerFrame, kMaxNonStreamedBytes));
        }
        if (m_exitRead.load())
            return false;
        if (framesRead == 0) {
            mica::log("%s: %s has no decodable audio", __PRETTY_FUNCTION__, m_fileFullPath.c_str());
            return false;
        }
        if (framesRead * bytesPerFrame <= kMaxNonStreamedBytes)
            return uploadWhole(framesRead);
    }

    // Streamed: the first three 0.1 s buffers are kept here, each player decodes the rest itself.
    m_queueBufferFrames = static_cast<std::uint32_t>(decoder.sampleRate() / 10);
    m_queueBufferBytes = m_queueBufferFrames * static_cast<std::uint32_t>(bytesPerFrame);
    std::int64_t taken = 0;
    for (int i = 0; i < kQueueBufferCount; ++i) {
        m_queueBuffers[i].resize(m_queueBufferBytes);
        std::int64_t got = 0;
        if (!m_pcmData.empty()) {
            got = std::min<std::int64_t>(m_queueBufferFrames, framesRead - taken);
            std::memcpy(m_queueBuffers[i].data(), m_pcmData.data() + taken * bytesPerFrame,
                        static_cast<std::size_t>(got * bytesPerFrame));
            taken += got;
        } else {
            got = decoder.readFrames(reinterpret_cast<int16_t*>(m_queueBuffers[i].data()), m_queueBufferFrames);
        }
        m_queueBufferSizes[i] = static_cast<std::int32_t>(got * bytesPerFrame);
    }
    m_pcmData.clear();
    m_pcmData.shrink_to_fit();
    if (m_queueBufferSizes[0] == 0) {
        mica::log("%s: %s has no decodable audio", __PRETTY_FUNCTION__, m_fileFullPath.c_str());
        return false;
    }

    std::int64_t totalFrames = decoder.frames();
    if (framesRead != 0) {
        // The header was no guide: count the rest, so that the duration is what plays.
        std::vector<int16_t> scratch(static_cast<std::size_t>(m_queueBufferFrames) *
                                     static_cast<std::size_t>(channels));
        totalFrames = framesRead;
        std::int64_t got = 0;
        while (!m_exitRead.load() && (got = decoder.readFrames(scratch.data(), m_queueBufferFrames)) > 0)
            totalFrames += got;
        if (m_exitRead.load())
            return false;
    }
    // Known lengths passed the 64-bit check at open, counted ones are far below it.
    m_dataSize = static_cast<std::int32_t>(std::min<std::int64_t>(totalFrames * bytesPerFrame, INT32_MAX));
    m_duration = static_cast<float>(static_cast<double>(totalFrames) / decoder.sampleRate());
    return true;
}

bool AudioCache::uploadWhole(std::int64_t frames)
{
    m_dataSize = static_cast<std::int32_t>(frames * m_bytesPerFrame);
    m_duration = static_cast<float>(static_cast<double>(frames) / m_sampleRate);
    m_bytesRead.store(m_dataSize);

    // No static-buffer extension here: the decoded data is copied into the buffer once.
    alGetError();
    alGenBuffers(1, &m_alBufferId);
    ALenum error = alGetError();
    if (error == AL_NO_ERROR) {
        alBufferData(m_alBufferId, m_format, m_pcmData.data(), m_dataSize, m_sampleRate);
        error = alGetError();
        m_alBufferReady = true;
    }
    m_pcmData.clear();
    m_pcmData.shrink_to_fit();
    if (error != AL_NO_ERROR) {
        mica::log("%s: attaching audio to buffer fail: %x", __PRETTY_FUNCTION__, error);
        return false;
    }
    m_ready.store(true);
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
