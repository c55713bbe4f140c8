/*
 * Streams one audio file through an OpenAL source, decoding it in short pieces instead of loading
 * it whole. A worker thread started by init refills the buffers the source has used up, while
 * callers start, pause and seek from outside. Both sides share the decoder, the source and the
 * playing flag under one mutex, and the helpers ending in Locked expect it to be held already.
 * When the data and the loops run out, the worker rewinds the player and posts the finish callback
 * to the main thread.
 */
#include "audio/linux/SAStreamPlayer.h"

#include <algorithm>

#include "audio/linux/AudioDevice.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"

namespace SimpleAudio {
namespace {
// Shorter than the tenth of a second one buffer holds, so a refill pass comes before a full buffer
// can drain.
constexpr std::chrono::milliseconds kRefillWait{75};
constexpr int kBufferCount = 3;
} // namespace

std::unique_ptr<SAStreamPlayer> SAStreamPlayer::create(const std::string& path)
{
    std::unique_ptr<SAStreamPlayer> player(new SAStreamPlayer());
    if (!player->init(path))
        return nullptr;
    return player;
}

bool SAStreamPlayer::init(const std::string& path)
{
    // A file that does not tell its length (cut short) plays what decodes.
    if (!m_decoder.open(path) || m_decoder.channels() > 2 || (m_decoder.framesKnown() && m_decoder.frames() <= 0))
        return false;
    if (!mica::audio::AudioDevice::acquire())
        return false;
    // Clears any older error, so the check below sees only what alGenSources reports.
    alGetError();
    alGenSources(1, &m_source);
    if (alGetError() != AL_NO_ERROR) {
        mica::audio::AudioDevice::release();
        return false;
    }
    alGenBuffers(kBufferCount, m_buffers);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &m_source);
        mica::audio::AudioDevice::release();
        return false;
    }
    // From here the destructor frees the source, buffers and device; the failures above undo their
    // own steps.
    m_alMade = true;
    // Music is not positioned in space.
    alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(m_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    m_format = m_decoder.channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    // A tenth of a second: 4410 frames at 44100 Hz, so three full buffers hold 0.3 s.
    m_framesPerBuffer = std::max(1, m_decoder.sampleRate() / 10);
    m_work.resize(static_cast<std::size_t>(m_framesPerBuffer * m_decoder.channels()));
    m_scheduler = mica::Director::getInstance()->getScheduler();
    m_scheduler->retain();
    m_stream = mica::audio::AudioDevice::registerStream();
    // Started last, because the loop uses the source, work buffer, scheduler and stream set up
    // above.
    m_thread = std::thread(&SAStreamPlayer::threadLoop, this);
    return true;
}

SAStreamPlayer::~SAStreamPlayer()
{
    // Set before the wake, so the woken loop sees it and ends; the join must precede freeing what
    // the loop uses.
    m_exit.store(true);
    if (m_thread.joinable()) {
        mica::audio::AudioDevice::wakeStreams();
        m_thread.join();
    }
    if (m_alMade) {
        alSourceStop(m_source);
        // OpenAL refuses to delete buffers still attached to a source.
        alSourcei(m_source, AL_BUFFER, 0);
        alDeleteSources(1, &m_source);
        alDeleteBuffers(kBufferCount, m_buffers);
        mica::audio::AudioDevice::release();
    }
    if (m_scheduler)
        m_scheduler->release();
}

int SAStreamPlayer::fillBuffer(ALuint buffer)
{
    if (m_endOfFile)
        return 0;
    std::int64_t frames = m_decoder.readFrames(m_work.data(), m_framesPerBuffer);
    // A negative loop count is never decremented and repeats without end; 2 gives three passes in
    // total. Only one rewind is tried per call, so a file that decodes to nothing ends instead of
    // spinning.
    if (frames == 0 && m_loopsLeft != 0) {
        if (m_loopsLeft > 0)
            --m_loopsLeft;
        m_decoder.seek(0);
        frames = m_decoder.readFrames(m_work.data(), m_framesPerBuffer);
    }
    if (frames == 0) {
        m_endOfFile = true;
        return 0;
    }
    // Size in bytes at 2 per sample: 4410 stereo frames make 17640.
    alBufferData(buffer, m_format, m_work.data(), static_cast<ALsizei>(frames * m_decoder.channels() * 2),
                 m_decoder.sampleRate());
    return static_cast<int>(frames);
}

void SAStreamPlayer::primeLocked()
{
    ALint queued = 0;
    alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
    if (queued != 0)
        return;
    alSourcei(m_source, AL_BUFFER, 0);
    for (ALuint buffer : m_buffers)
        if (fillBuffer(buffer) > 0)
            alSourceQueueBuffers(m_source, 1, &buffer);
}

void SAStreamPlayer::finishLocked()
{
    m_playing = false;
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    // A finished player starts again from the beginning.
    m_decoder.seek(0);
    m_endOfFile = false;
    m_loopsLeft = m_numberOfLoops;

    mica::Scheduler* scheduler = m_scheduler;
    if (!scheduler || !m_finishCallback)
        return;
    // The player may be gone when the main thread gets to this, so the weak pointer is tested
    // before any member is touched. Posting also lets the callback call play, which would deadlock
    // here on the held mutex.
    std::weak_ptr<bool> alive = m_alive;
    scheduler->performFunctionInMainThread([this, alive] {
        if (alive.lock() && m_finishCallback)
            m_finishCallback();
    });
}

void SAStreamPlayer::threadLoop()
{
    const int stream = m_stream;
    std::uint64_t renders = mica::audio::AudioDevice::renderCount();
    while (!m_exit.load()) {
        renders = mica::audio::AudioDevice::renderCount();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_playing) {
                ALint state = 0;
                alGetSourcei(m_source, AL_SOURCE_STATE, &state);
                if (state == AL_PLAYING || state == AL_STOPPED) {
                    ALint processed = 0;
                    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
                    // A buffer must leave the queue before it can be refilled. At the end of the
                    // data it is not queued again, so the queue shrinks to nothing.
                    while (processed-- > 0) {
                        ALuint buffer = 0;
                        alSourceUnqueueBuffers(m_source, 1, &buffer);
                        if (fillBuffer(buffer) > 0)
                            alSourceQueueBuffers(m_source, 1, &buffer);
                    }
                }
                if (state == AL_STOPPED) {
                    ALint queued = 0;
                    alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
                    if (queued > 0)
                        alSourcePlay(m_source); // ran dry before a refill: carry on
                    else
                        finishLocked();
                }
            }
        }
        mica::audio::AudioDevice::streamPassed(stream, renders);
        renders = mica::audio::AudioDevice::waitForRender(renders, kRefillWait);
    }
    mica::audio::AudioDevice::unregisterStream(stream);
}

bool SAStreamPlayer::prepareToPlay()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    primeLocked();
    return true;
}

bool SAStreamPlayer::play()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ALint state = 0;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    m_playing = true;
    if (state == AL_PLAYING)
        return true; // playing again would restart the queued buffers
    // A paused source still has its queue and simply carries on.
    if (state != AL_PAUSED)
        primeLocked();
    alSourcePlay(m_source);
    return true;
}

void SAStreamPlayer::pause()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_playing = false;
    alSourcePause(m_source);
}

void SAStreamPlayer::stop()
{
    // The position is kept: a later play continues from it.
    pause();
}

bool SAStreamPlayer::isPlaying()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_playing;
}

void SAStreamPlayer::setCurrentTime(double seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A playing source cannot drop its queue, so it is stopped first. If the player is not
    // playing, the queue stays empty and the next play fills it from the new position.
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    // Seconds to frames: 1.5 s at 44100 Hz is frame 66150.
    m_decoder.seek(static_cast<std::int64_t>(seconds * m_decoder.sampleRate()));
    m_endOfFile = false;
    if (m_playing) {
        primeLocked();
        alSourcePlay(m_source);
    }
}

double SAStreamPlayer::duration() const
{
    return static_cast<double>(m_decoder.frames()) / m_decoder.sampleRate();
}

void SAStreamPlayer::setVolume(float volume)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_volume = volume;
    alSourcef(m_source, AL_GAIN, volume);
}

void SAStreamPlayer::setNumberOfLoops(std::int64_t loops)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_numberOfLoops = loops;
    // Takes effect at once, replacing the repeats still left; finishLocked restores the same count
    // for the next run.
    m_loopsLeft = loops;
}

} // namespace SimpleAudio
