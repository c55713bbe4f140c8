#include "widgets/VideoSound.h"

#include <AL/al.h>

#include <algorithm>
#include <cmath>

#include "audio/linux/AudioDevice.h"
#include "core/base/Log.h"
#include "widgets/VideoDecoder.h"

namespace mica::experimental::ui {

namespace {

// Empty stretches the decoder may hand back in one gather at most (sound cut away by a seek).
constexpr int kMaxEmptyChunks = 64;

} // namespace

VideoSound::~VideoSound()
{
    if (!m_held)
        return;
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    alDeleteSources(1, &m_source);
    alDeleteBuffers(kBufferCount, m_buffers);
    audio::AudioDevice::release();
}

bool VideoSound::open()
{
    if (m_held)
        return true;
    if (!audio::AudioDevice::acquire())
        return false;
    if (audio::AudioDevice::isNullOutput() || audio::AudioDevice::mixerRate() <= 0) {
        audio::AudioDevice::release();
        return false;
    }
    alGetError();
    alGenSources(1, &m_source);
    if (alGetError() != AL_NO_ERROR) {
        audio::AudioDevice::release();
        return false;
    }
    alGenBuffers(kBufferCount, m_buffers);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &m_source);
        audio::AudioDevice::release();
        return false;
    }
    // The track plays as it is, wherever the listener stands.
    alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(m_source, AL_POSITION, 0, 0, 0);
    m_held = true;
    m_rate = audio::AudioDevice::mixerRate();
    reset(0);
    return true;
}

void VideoSound::reset(double seconds)
{
    if (!m_held)
        return;
    // Rewound, not stopped: a stopped source would count what is queued next as played.
    alSourceRewind(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    m_queued.clear();
    m_free.assign(m_buffers, m_buffers + kBufferCount);
    m_pending.clear();
    m_after.clear();
    m_silence = 0;
    m_next = seconds;
    m_start = seconds;
    m_played = 0;
    m_begun = false;
    m_ended = false;
    m_playing = false;
}

void VideoSound::reclaim()
{
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && !m_queued.empty(); --processed) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_source, 1, &buffer);
        m_played += m_queued.front().frames;
        m_free.push_back(m_queued.front().buffer);
        m_queued.pop_front();
    }
}

int64_t VideoSound::framesOf(double seconds) const
{
    // Clamped: a packet time far out must not overflow the count.
    return seconds * m_rate >= 1 ? std::llround(std::min(seconds, kMaxSilence) * m_rate) : 0;
}

bool VideoSound::gather(VideoDecoder& decoder, size_t frames)
{
    const size_t channels = static_cast<size_t>(m_channels);
    const size_t want = frames * channels;
    int empty = 0;
    while (m_pending.size() < want && empty < kMaxEmptyChunks) {
        if (m_silence > 0) {
            // The silence before the track or in a gap of it, no more than a buffer at a time.
            const int64_t room = static_cast<int64_t>((want - m_pending.size() + channels - 1) / channels);
            const int64_t put = std::min(m_silence, room);
            m_pending.insert(m_pending.end(), static_cast<size_t>(put) * channels, 0);
            m_silence -= put;
            continue;
        }
        if (!m_after.empty()) {
            m_pending.insert(m_pending.end(), m_after.begin(), m_after.end());
            m_after.clear();
            continue;
        }
        if (m_ended)
            break;
        double seconds = 0;
        const VideoDecoder::Result r = decoder.nextAudio(m_chunk, seconds);
        if (r == VideoDecoder::Result::WAIT)
            break; // more when the network or the picture gets there
        if (r != VideoDecoder::Result::FRAME) {
            m_ended = true;
            break;
        }
        if (m_chunk.empty()) {
            ++empty;
            continue;
        }
        if (!m_begun) {
            // A track that starts after the point played from begins with silence, so that the
            // clock, counted from that point, stays the track's time.
            m_begun = true;
            const double gap = seconds - m_start;
            m_silence = framesOf(gap);
            // Sound that came after the picture passed its time: what is left of it, in its place.
            const double late = gap < 0 ? std::round(-gap * m_rate) : 0;
            const size_t chunkFrames = m_chunk.size() / channels;
            if (late > 0 && late >= static_cast<double>(chunkFrames)) {
                // All of it past: the next stretch is placed again (a bounded number per call).
                m_begun = false;
                ++empty;
                continue;
            }
            m_chunk.erase(m_chunk.begin(), m_chunk.begin() + static_cast<std::ptrdiff_t>(late) * m_channels);
            seconds += late / m_rate;
        } else {
            // Sound after a gap in the track: silence until its time.
            m_silence = framesOf(seconds - m_next);
        }
        m_next = seconds + static_cast<double>(m_chunk.size() / channels) / m_rate;
        // Waits behind the silence.
        m_after.swap(m_chunk);
    }
    return !m_pending.empty();
}

void VideoSound::refill(VideoDecoder& decoder)
{
    if (!m_held)
        return;
    m_channels = decoder.audioChannels();
    if (m_channels <= 0)
        m_ended = true;
    reclaim();
    const size_t frames = static_cast<size_t>(std::lround(kBufferSeconds * m_rate));
    while (!m_free.empty() && gather(decoder, frames)) {
        const size_t take = std::min(m_pending.size(), frames * m_channels);
        const ALuint buffer = m_free.back();
        if (m_channels == 1) {
            // As stereo with both sides alike: a mono source is panned to the centre, some dB softer.
            m_stereo.resize(take * 2);
            for (size_t i = 0; i < take; ++i)
                m_stereo[2 * i] = m_stereo[2 * i + 1] = m_pending[i];
            alBufferData(buffer, AL_FORMAT_STEREO16, m_stereo.data(), static_cast<ALsizei>(m_stereo.size() * sizeof(int16_t)),
                         m_rate);
        } else {
            alBufferData(buffer, AL_FORMAT_STEREO16, m_pending.data(), static_cast<ALsizei>(take * sizeof(int16_t)),
                         m_rate);
        }
        alSourceQueueBuffers(m_source, 1, &buffer);
        m_free.pop_back();
        m_queued.push_back({buffer, static_cast<int64_t>(take / m_channels)});
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(take));
    }
    if (m_playing && !m_queued.empty()) {
        ALint state = 0;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        // Also when the queue ran dry because frames came late.
        if (state != AL_PLAYING)
            alSourcePlay(m_source);
    }
}

void VideoSound::follow(double seconds)
{
    if (m_held && !m_begun && m_queued.empty() && m_pending.empty() && m_after.empty() && m_silence == 0)
        m_start = seconds;
}

void VideoSound::play()
{
    if (!m_held)
        return;
    m_playing = true;
    if (!m_queued.empty())
        alSourcePlay(m_source);
}

void VideoSound::pause()
{
    if (!m_held)
        return;
    m_playing = false;
    alSourcePause(m_source);
}

double VideoSound::clock() const
{
    if (!m_held || m_rate <= 0)
        return m_start;
    ALint offset = 0;
    ALint state = 0;
    alGetSourcei(m_source, AL_SAMPLE_OFFSET, &offset);
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    int64_t inQueue = 0;
    if (state == AL_STOPPED) {
        // Played to the end of its queue: every queued sample was heard.
        for (const Queued& q : m_queued)
            inQueue += q.frames;
    } else if (state != AL_INITIAL) {
        inQueue = std::max<ALint>(offset, 0);
    }
    return m_start + static_cast<double>(m_played + inQueue) / m_rate;
}

bool VideoSound::finished() const
{
    if (!m_held)
        return true;
    if (!m_ended || !m_pending.empty() || !m_after.empty() || m_silence > 0)
        return false;
    if (m_queued.empty())
        return true;
    ALint state = 0;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    return state == AL_STOPPED;
}

} // namespace mica::experimental::ui
