/*
 * Routes music calls to the audio manager and effect calls to the OpenAL engine the manager
 * supplies, with a buffer manager turning file paths into sound ids in between. An effect goes
 * from path to sound id to a play on source group 0, and the returned effect id is what later
 * stop, pause and resume calls need. Mute and enabled changes are passed to the manager alone. The
 * single instance is built on demand, and end discards it, so pointers obtained earlier must not
 * be used afterwards.
 */
#include "audio/linux/SASimpleAudioEngine.h"

#include <mutex>

#include "audio/linux/SAAudioManager.h"
#include "core/base/Log.h"

namespace SimpleAudio {
namespace {
// Guards only the creation and replacement of g_sharedEngine, not the calls made on the engine
// itself.
std::mutex g_engineMutex;
SASimpleAudioEngine* g_sharedEngine = nullptr;
} // namespace

SASimpleAudioEngine* SASimpleAudioEngine::sharedEngine()
{
    std::lock_guard<std::mutex> lock(g_engineMutex);
    if (!g_sharedEngine)
        g_sharedEngine = new SASimpleAudioEngine();
    return g_sharedEngine;
}

void SASimpleAudioEngine::end()
{
    SASimpleAudioEngine* engine = nullptr;
    {
        // The pointer is taken out under the lock and torn down outside it, so a sharedEngine call
        // from then on builds a new engine instead of returning the one being deleted.
        std::lock_guard<std::mutex> lock(g_engineMutex);
        engine = g_sharedEngine;
        g_sharedEngine = nullptr;
    }
    if (engine)
        engine->m_audioManager = nullptr;
    // Runs even when there was no engine, since the audio manager may have been created on its
    // own. The delete that follows does nothing on null.
    SAAudioManager::end();
    delete engine;
}

SASimpleAudioEngine::SASimpleAudioEngine()
{
    m_audioManager = SAAudioManager::sharedManager();
    m_soundEngine = m_audioManager->soundEngine();
    m_bufferManager = new SABufferManager(m_soundEngine);
}

SASimpleAudioEngine::~SASimpleAudioEngine()
{
    delete m_bufferManager;
    m_bufferManager = nullptr;
    m_soundEngine = nullptr;
    m_audioManager = nullptr;
}

void SASimpleAudioEngine::preloadBackgroundMusic(const std::string& path) { m_audioManager->preloadBackgroundMusic(path); }

void SASimpleAudioEngine::playBackgroundMusic(const std::string& path, bool loop)
{
    m_audioManager->playBackgroundMusic(path, loop);
}

void SASimpleAudioEngine::stopBackgroundMusic() { m_audioManager->stopBackgroundMusic(); }
void SASimpleAudioEngine::pauseBackgroundMusic() { m_audioManager->pauseBackgroundMusic(); }
void SASimpleAudioEngine::resumeBackgroundMusic() { m_audioManager->resumeBackgroundMusic(); }
void SASimpleAudioEngine::rewindBackgroundMusic() { m_audioManager->rewindBackgroundMusic(); }
bool SASimpleAudioEngine::isBackgroundMusicPlaying() { return m_audioManager->isBackgroundMusicPlaying(); }
bool SASimpleAudioEngine::willPlayBackgroundMusic() { return m_audioManager->willPlayBackgroundMusic(); }

// Failure comes back in two codes: kCDPlayRefused when the file yields no sound id, otherwise
// whatever playSound reports, which is kCDSourceUnavailable when group 0 has no source to give.
ALuint SASimpleAudioEngine::playEffect(const std::string& path, bool loop, float pitch, float pan, float gain)
{
    const int soundId = m_bufferManager->bufferForFile(path, true);
    if (soundId == kCDBufferNone) {
        mica::log("SimpleAudioEngine: cannot play effect %s", path.c_str());
        return kCDPlayRefused;
    }
    return m_soundEngine->playSound(soundId, 0, pitch, pan, gain, loop);
}

void SASimpleAudioEngine::stopEffect(ALuint effectId) { m_soundEngine->stopSound(effectId); }
void SASimpleAudioEngine::pauseEffect(ALuint effectId) { m_soundEngine->pauseSound(effectId); }
void SASimpleAudioEngine::resumeEffect(ALuint effectId) { m_soundEngine->resumeSound(effectId); }
void SASimpleAudioEngine::stopAllEffects() { m_soundEngine->stopAllSounds(); }
void SASimpleAudioEngine::pauseAllEffects() { m_soundEngine->pauseAllSounds(); }
void SASimpleAudioEngine::resumeAllEffects() { m_soundEngine->resumeAllSounds(); }
void SASimpleAudioEngine::preloadEffect(const std::string& path) { m_bufferManager->bufferForFile(path, true); }
void SASimpleAudioEngine::unloadEffect(const std::string& path) { m_bufferManager->releaseBufferForFile(path); }

SASoundSource* SASimpleAudioEngine::soundSourceForFile(const std::string& path)
{
    const int soundId = m_bufferManager->bufferForFile(path, true);
    if (soundId == kCDBufferNone)
        return nullptr;
    return m_soundEngine->soundSourceForSound(soundId, 0);
}

float SASimpleAudioEngine::backgroundMusicVolume() { return m_audioManager->backgroundMusic()->volume(); }

void SASimpleAudioEngine::setBackgroundMusicVolume(float volume) { m_audioManager->backgroundMusic()->setVolume(volume); }

float SASimpleAudioEngine::effectsVolume() { return m_soundEngine->masterGain(); }

void SASimpleAudioEngine::setEffectsVolume(float volume) { m_soundEngine->setMasterGain(volume); }

void SASimpleAudioEngine::setMute(bool mute)
{
    // m_mute starts false, so a first setMute(false) ends here and the manager is not told.
    if (mute == m_mute)
        return;
    m_mute = mute;
    m_audioManager->setMute(mute);
}

void SASimpleAudioEngine::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_audioManager->setEnabled(enabled);
}

} // namespace SimpleAudio
