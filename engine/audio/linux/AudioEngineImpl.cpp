/*
 * Plays sounds on a fixed set of OpenAL sources. play2d claims a free source and the cache of the
 * file, a callback given to the cache starts the player once the data is ready, and the scheduled
 * update collects ended players and runs their finish callbacks. Players, caches, source flags and
 * the removal list are shared under the recursive m_engineMutex, which decode tasks also take to
 * start a player. init has to make the sources before play2d accepts anything, and a source
 * becomes free again through update, stop or stopAll.
 */
#include "audio/linux/AudioEngineImpl.h"

#include <utility>

#include "audio/AudioEngine.h"
#include "audio/linux/AudioDevice.h"
#include "core/base/Log.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"

namespace mica::experimental {

AudioEngineImpl::~AudioEngineImpl()
{
    // Running decodes finish first (they may start instances under the lock); queued ones are dropped.
    if (m_threadPool) {
        // Done before m_engineMutex is taken: a running decode may need that lock to finish, and
        // waiting for it while holding the lock would deadlock.
        m_threadPool->destroy();
        m_threadPool.reset();
    }
    std::unordered_map<std::string, std::shared_ptr<AudioCache>> caches;
    {
        std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
        m_players.clear();
        if (m_sourcesMade) {
            for (ALuint source : m_sources) {
                alSourceStop(source);
                // OpenAL does not delete a buffer that is still attached to a source, so the
                // sources let go of theirs before the caches are dropped.
                alSourcei(source, AL_BUFFER, 0);
            }
            alDeleteSources(kMaxSources, m_sources);
        }
        // Swapped out so that the caches are destroyed after the lock is released.
        caches.swap(m_caches);
        m_idsToRemove.clear();
    }
    caches.clear();
    unscheduleUpdate();
    // Comes last, since the OpenAL calls above need the shared context.
    if (m_deviceAcquired)
        audio::AudioDevice::release();
}

bool AudioEngineImpl::init()
{
    if (!audio::AudioDevice::acquire())
        return false;
    // Set before the sources are made, so the destructor gives the device back even when that step
    // fails.
    m_deviceAcquired = true;
    // Clears any error left by earlier calls, so the one read below belongs to alGenSources. The
    // other methods do the same before a call they check.
    alGetError();
    alGenSources(kMaxSources, m_sources);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        mica::log("%s:generating sources fail! error = %x", __PRETTY_FUNCTION__, error);
        return false;
    }
    m_sourcesMade = true;
    for (ALuint source : m_sources)
        m_sourceInUse[source] = false;
    // A failed allocation leaves the pool null, and play2d then decodes on the calling thread.
    m_threadPool.reset(new (std::nothrow) AudioEngineThreadPool());
    return true;
}

int AudioEngineImpl::play2d(const std::string& filePath, bool loop, float volume)
{
    std::shared_ptr<AudioCache> cache;
    bool created = false;
    int audioID = AudioEngine::INVAILD_AUDIO_ID;
    {
        std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
        if (!m_sourcesMade)
            return AudioEngine::INVAILD_AUDIO_ID;
        ALuint source = 0;
        bool found = false;
        // A source is claimed before the file is decoded, so instances still waiting for data
        // count against the limit too. When none is free the play is refused, and no playing sound
        // is cut off for it.
        for (ALuint candidate : m_sources) {
            if (!m_sourceInUse[candidate]) {
                source = candidate;
                found = true;
                break;
            }
        }
        if (!found)
            return AudioEngine::INVAILD_AUDIO_ID;

        auto it = m_caches.find(filePath);
        // A file that failed to decode stays refused until it is uncached, not decoded again per play.
        if (it != m_caches.end() && it->second->hasFailed())
            return AudioEngine::INVAILD_AUDIO_ID;
        if (it == m_caches.end()) {
            cache = std::make_shared<AudioCache>();
            cache->setFileFullPath(FileUtils::getInstance()->fullPathForFilename(filePath));
            // Keyed by the path as the caller wrote it, not by the resolved one, so uncache and
            // cacheOf need the same spelling.
            m_caches.emplace(filePath, cache);
            created = true;
        } else {
            cache = it->second;
        }

        auto player = std::make_unique<AudioPlayer>();
        player->m_alSource = source;
        player->m_loop.store(loop);
        player->m_volume = volume;
        audioID = m_nextAudioId++;
        m_players.emplace(audioID, std::move(player));
        m_sourceInUse[source] = true;

        // update runs every 0.05 seconds, and only while there are instances. The scheduler is
        // retained until unscheduleUpdate lets go of it.
        if (m_updateUnscheduled) {
            m_updateUnscheduled = false;
            m_scheduler = Director::getInstance()->getScheduler();
            m_scheduler->retain();
            m_scheduler->schedule(static_cast<SEL_SCHEDULE>(&AudioEngineImpl::update), this, 0.05f,
                                  kRepeatForever, 0.0f, false);
        }
    }

    // The callback holds the cache weakly, so a waiting instance does not by itself keep an
    // uncached file alive.
    const std::weak_ptr<AudioCache> weakCache = cache;
    cache->addCallbacks([this, weakCache, audioID] { _play2d(weakCache, audioID); });
    // Only the call that created the cache starts the decoding; later plays of the same path just
    // add their callback. The callback goes in before the task is queued, and the task's own
    // strong reference keeps the cache alive if it is uncached meanwhile.
    if (created) {
        if (m_threadPool)
            m_threadPool->addTask([cache] { cache->readDataTask(); });
        else
            cache->readDataTask();
    }
    return audioID;
}

// Runs on whichever thread invokes the callback. A cache that is gone or not ready, or a player
// that cannot start, only queues the id: update then frees the source and runs the finish callback
// outside the lock.
void AudioEngineImpl::_play2d(const std::weak_ptr<AudioCache>& weakCache, int audioID)
{
    std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
    const std::shared_ptr<AudioCache> cache = weakCache.lock();
    if (cache && cache->isReady()) {
        auto it = m_players.find(audioID);
        if (it == m_players.end())
            return; // stopped while its file was decoding
        if (it->second->play2d(cache))
            AudioEngine::onInstanceStarted(audioID);
        else
            m_idsToRemove.push_back(audioID);
    } else {
        m_idsToRemove.push_back(audioID);
    }
}

void AudioEngineImpl::update(float)
{
    struct Ended {
        int id;
        AudioPlayer::FinishCallback callback;
        std::string path;
    };
    std::vector<Ended> ended;
    {
        // Trying instead of waiting keeps a frame from stalling behind a decode task. Nothing is
        // lost, since the removal list and the source states are still there on the next tick.
        std::unique_lock<std::recursive_mutex> lock(m_engineMutex, std::try_to_lock);
        if (!lock.owns_lock())
            return; // a decode task is starting an instance; reap next time

        // Frees the source and moves the callback into the ended list before erasing the player.
        // It returns the following iterator, which lets the loop below erase while walking the
        // map.
        auto reap = [&](std::map<int, std::unique_ptr<AudioPlayer>>::iterator it) {
            AudioPlayer& player = *it->second;
            alSourcei(player.m_alSource, AL_BUFFER, 0);
            m_sourceInUse[player.m_alSource] = false;
            // The path is copied now: the record may be changed once the lock is released.
            ended.push_back({it->first, std::move(player.m_finishCallback), AudioEngine::pathOf(it->first)});
            return m_players.erase(it);
        };

        for (int id : m_idsToRemove) {
            // The id may be gone already, for example when stop was called after a failed start.
            auto it = m_players.find(id);
            if (it != m_players.end())
                reap(it);
        }
        m_idsToRemove.clear();

        for (auto it = m_players.begin(); it != m_players.end();) {
            // Zero is not AL_STOPPED, so a failed query leaves the player in place. Players that
            // have not started are passed over, as their source is claimed but not yet playing.
            ALint state = 0;
            if (it->second->m_started) {
                alGetSourcei(it->second->m_alSource, AL_SOURCE_STATE, &state);
                if (state == AL_STOPPED) {
                    it = reap(it);
                    continue;
                }
            }
            ++it;
        }
    }
    // A finish callback may end the audio engine, which drops this implementation's last owner.
    retain();
    // User code runs without the lock, so decode tasks are not held up by it and it may call back
    // into the engine. The record is removed only after the callback, which can still look up its
    // id.
    for (auto& e : ended) {
        if (e.callback)
            e.callback(e.id, e.path);
        AudioEngine::remove(e.id);
    }

    bool idle = false;
    {
        // Checked again after the callbacks, because one of them may have started a new sound that
        // still needs update.
        std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
        idle = m_players.empty();
    }
    if (idle)
        unscheduleUpdate();
    release();
}

void AudioEngineImpl::unscheduleUpdate()
{
    // Makes repeated calls harmless: update calls this when idle and the destructor calls it
    // again.
    if (m_updateUnscheduled)
        return;
    m_updateUnscheduled = true;
    if (m_scheduler) {
        m_scheduler->unschedule(static_cast<SEL_SCHEDULE>(&AudioEngineImpl::update), this);
        m_scheduler->release();
        m_scheduler = nullptr;
    }
}

void AudioEngineImpl::setVolume(int audioID, float volume)
{
    std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
    auto it = m_players.find(audioID);
    if (it == m_players.end())
        return;
    AudioPlayer& player = *it->second;
    // Stored in either case. Before the start the source is left alone, afterwards the gain
    // changes at once.
    player.m_volume = volume;
    if (player.m_started) {
        alGetError();
        alSourcef(player.m_alSource, AL_GAIN, volume);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR)
            mica::log("%s: audio id = %d, error = %x", __PRETTY_FUNCTION__, audioID, error);
    }
}

void AudioEngineImpl::setLoop(int audioID, bool loop)
{
    std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
    auto it = m_players.find(audioID);
    if (it == m_players.end())
        return;
    AudioPlayer& player = *it->second;
    if (!player.m_started) {
        player.m_loop.store(loop);
        return;
    }
    // A streaming source holds a queue of short buffers, and AL_LOOPING would repeat just those,
    // so the player handles the repeat itself.
    if (player.m_streaming) {
        player.setLoop(loop);
        return;
    }
    player.m_loop.store(loop);
    alGetError();
    alSourcei(player.m_alSource, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        mica::log("%s: audio id = %d, error = %x", __PRETTY_FUNCTION__, audioID, error);
}

// A paused source does not report AL_STOPPED, so update keeps the player and its source stays
// claimed until the sound is resumed and ends, or is stopped.
bool AudioEngineImpl::pause(int audioID)
{
    std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
    auto it = m_players.find(audioID);
    if (it == m_players.end())
        return false;
    alGetError();
    alSourcePause(it->second->m_alSource);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        mica::log("%s: audio id = %d, error = %x", __PRETTY_FUNCTION__, audioID, error);
        return false;
    }
    return true;
}

bool AudioEngineImpl::resume(int audioID)
{
    std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
    auto it = m_players.find(audioID);
    if (it == m_players.end())
        return false;
    alGetError();
    alSourcePlay(it->second->m_alSource);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        mica::log("%s: audio id = %d, error = %x", __PRETTY_FUNCTION__, audioID, error);
        return false;
    }
    return true;
}

// The instance is gone after this call even when it returns false, which only reports that OpenAL
// refused the stop. As the player leaves the map here, update does not see it and its finish
// callback does not run.
bool AudioEngineImpl::stop(int audioID)
{
    std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
    auto it = m_players.find(audioID);
    if (it == m_players.end())
        return false;
    bool ok = true;
    AudioPlayer& player = *it->second;
    if (player.m_started) {
        alGetError();
        alSourceStop(player.m_alSource);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR) {
            mica::log("%s: audio id = %d, error = %x", __PRETTY_FUNCTION__, audioID, error);
            ok = false;
        }
    }
    alSourcei(player.m_alSource, AL_BUFFER, 0);
    m_sourceInUse[player.m_alSource] = false;
    m_players.erase(it);
    return ok;
}

void AudioEngineImpl::stopAll()
{
    std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
    if (!m_sourcesMade)
        return;
    // Goes over the sources and not the players, which also resets those claimed by instances that
    // have not started. Finish callbacks are dropped with the players; the caches stay for later
    // plays.
    for (ALuint source : m_sources) {
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        m_sourceInUse[source] = false;
    }
    m_players.clear();
}

float AudioEngineImpl::getDuration(int audioID)
{
    std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
    auto it = m_players.find(audioID);
    // The player may still be waiting for its file, and then the length is reported as unknown.
    if (it == m_players.end() || !it->second->m_started || !it->second->m_cache)
        return AudioEngine::TIME_UNKNOWN;
    return it->second->m_cache->duration();
}

float AudioEngineImpl::getCurrentTime(int audioID)
{
    std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
    auto it = m_players.find(audioID);
    if (it == m_players.end() || !it->second->m_started)
        return 0.0f;
    AudioPlayer& player = *it->second;
    // For a streaming source OpenAL's offset covers only the buffers in its queue, so the player's
    // own position is used.
    if (player.m_streaming)
        return player.m_currTime.load();
    float offset = 0.0f;
    alGetError();
    alGetSourcef(player.m_alSource, AL_SEC_OFFSET, &offset);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        mica::log("%s, audio id:%d,error code:%x", __PRETTY_FUNCTION__, audioID, error);
        return 0.0f;
    }
    return offset;
}

bool AudioEngineImpl::setCurrentTime(int audioID, float time)
{
    std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
    auto it = m_players.find(audioID);
    if (it == m_players.end() || !it->second->m_started)
        return false;
    AudioPlayer& player = *it->second;
    if (player.m_streaming)
        return player.setTime(time);
    const AudioCache& cache = *player.m_cache;
    // While the file is only partly decoded, a seek past the decoded bytes is refused. At 44100 Hz
    // and 4 bytes per frame, 2 seconds lie at byte 352800, so with 200000 bytes read the call
    // returns false. The product is computed in double, so a large time does not overflow an
    // integer.
    if (cache.bytesRead() < cache.dataSize() &&
        static_cast<double>(cache.sampleRate()) * time * cache.bytesPerFrame() > static_cast<double>(cache.bytesRead())) {
        mica::log("%s: audio id = %d", __PRETTY_FUNCTION__, audioID);
        return false;
    }
    alGetError();
    alSourcef(player.m_alSource, AL_SEC_OFFSET, time);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        mica::log("%s: audio id = %d, error = %x", __PRETTY_FUNCTION__, audioID, error);
        return false;
    }
    return true;
}

void AudioEngineImpl::setFinishCallback(int audioID, const std::function<void(int, const std::string&)>& callback)
{
    std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
    auto it = m_players.find(audioID);
    // Replaces an earlier callback. Once update has collected the player the id is unknown here
    // and the call does nothing.
    if (it != m_players.end())
        it->second->m_finishCallback = callback;
}

void AudioEngineImpl::uncache(const std::string& filePath)
{
    std::shared_ptr<AudioCache> cache;
    {
        std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
        auto it = m_caches.find(filePath);
        if (it == m_caches.end())
            return;
        // Taken out of the map first, so the next play of this path makes a new cache; this is
        // also how a file that failed gets another try. Decoding is stopped outside the lock,
        // which a running task may need to start its instance.
        cache = std::move(it->second);
        m_caches.erase(it);
    }
    cache->stopDecoding();
}

void AudioEngineImpl::uncacheAll()
{
    std::unordered_map<std::string, std::shared_ptr<AudioCache>> caches;
    {
        std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
        // An empty map is swapped in, so plays made from now on create their own caches while the
        // old ones are being stopped.
        caches.swap(m_caches);
    }
    for (auto& entry : caches)
        entry.second->stopDecoding();
}

ALuint AudioEngineImpl::sourceOf(int audioID)
{
    std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
    auto it = m_players.find(audioID);
    // 0 stands for an unknown id, as OpenAL does not hand out 0 as a source name.
    return it == m_players.end() ? 0 : it->second->m_alSource;
}

std::shared_ptr<AudioCache> AudioEngineImpl::cacheOf(const std::string& filePath)
{
    std::lock_guard<std::recursive_mutex> lock(m_engineMutex);
    auto it = m_caches.find(filePath);
    // The returned pointer shares ownership, so the cache outlives a later uncache for as long as
    // the caller keeps it.
    return it == m_caches.end() ? nullptr : it->second;
}

} // namespace mica::experimental
