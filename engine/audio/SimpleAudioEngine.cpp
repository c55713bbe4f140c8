/*
 * Forwards each sound call to the platform engine, adding little of its own: file names are
 * resolved to full paths first, and the two volume setters are clamped. The facade itself holds no
 * playback state; its one static pointer is made on demand and dropped by end(), after which the
 * next getInstance() builds a new facade. Effect ids come from the platform side and are handed
 * back to it unchanged.
 */
#include "audio/SimpleAudioEngine.h"

#include <algorithm>
#include <new>
#include <string>

#include "audio/linux/SASimpleAudioEngine.h"
#include "core/base/ScriptEngineManager.h"
#include "core/files/FileUtils.h"

namespace SimpleAudio {
namespace {

SimpleAudioEngine* s_pEngine = nullptr;

// A null name is turned into an empty one, because building a std::string from a null pointer is
// undefined.
std::string fullPath(const char* filePath)
{
    return mica::FileUtils::getInstance()->fullPathForFilename(filePath ? filePath : "");
}

// Fetched anew on each call, so no pointer to the platform engine is kept across end().
SASimpleAudioEngine* platform() { return SASimpleAudioEngine::sharedEngine(); }

// 1.7 gives 1 and -0.2 gives 0. NaN gives 0 too: std::max keeps its first argument when the
// comparison is false, so the argument order matters.
float clampVolume(float volume) { return std::min(1.0f, std::max(0.0f, volume)); }

} // namespace

SimpleAudioEngine* SimpleAudioEngine::getInstance()
{
    // If the allocation fails the pointer stays null: the caller gets null and the next call tries
    // again.
    if (!s_pEngine)
        s_pEngine = new (std::nothrow) SimpleAudioEngine();
    return s_pEngine;
}

void SimpleAudioEngine::end()
{
    delete s_pEngine;
    s_pEngine = nullptr;
    // Runs even if no facade was ever made, since deleting a null pointer does nothing.
    SASimpleAudioEngine::end();
}

// Scripts may still hold the engine: their boxes stop working instead of reaching freed memory.
SimpleAudioEngine::~SimpleAudioEngine() { mica::ScriptEngineManager::removeScriptObjectByAddress(this); }

void SimpleAudioEngine::preloadBackgroundMusic(const char* filePath) { platform()->preloadBackgroundMusic(fullPath(filePath)); }

void SimpleAudioEngine::playBackgroundMusic(const char* filePath, bool loop)
{
    platform()->playBackgroundMusic(fullPath(filePath), loop);
}

void SimpleAudioEngine::stopBackgroundMusic(bool) { platform()->stopBackgroundMusic(); }
void SimpleAudioEngine::pauseBackgroundMusic() { platform()->pauseBackgroundMusic(); }
void SimpleAudioEngine::resumeBackgroundMusic() { platform()->resumeBackgroundMusic(); }
void SimpleAudioEngine::rewindBackgroundMusic() { platform()->rewindBackgroundMusic(); }
bool SimpleAudioEngine::willPlayBackgroundMusic() { return platform()->willPlayBackgroundMusic(); }
bool SimpleAudioEngine::isBackgroundMusicPlaying() { return platform()->isBackgroundMusicPlaying(); }
float SimpleAudioEngine::getBackgroundMusicVolume() { return platform()->backgroundMusicVolume(); }
void SimpleAudioEngine::setBackgroundMusicVolume(float volume) { platform()->setBackgroundMusicVolume(clampVolume(volume)); }
float SimpleAudioEngine::getEffectsVolume() { return platform()->effectsVolume(); }
void SimpleAudioEngine::setEffectsVolume(float volume) { platform()->setEffectsVolume(clampVolume(volume)); }

// Pitch, pan and gain are passed on as given; unlike the volume setters, nothing is clamped here.
unsigned int SimpleAudioEngine::playEffect(const char* filePath, bool loop, float pitch, float pan, float gain)
{
    return platform()->playEffect(fullPath(filePath), loop, pitch, pan, gain);
}

void SimpleAudioEngine::pauseEffect(unsigned int soundId) { platform()->pauseEffect(soundId); }
void SimpleAudioEngine::pauseAllEffects() { platform()->pauseAllEffects(); }
void SimpleAudioEngine::resumeEffect(unsigned int soundId) { platform()->resumeEffect(soundId); }
void SimpleAudioEngine::resumeAllEffects() { platform()->resumeAllEffects(); }
void SimpleAudioEngine::stopEffect(unsigned int soundId) { platform()->stopEffect(soundId); }
void SimpleAudioEngine::stopAllEffects() { platform()->stopAllEffects(); }
void SimpleAudioEngine::preloadEffect(const char* filePath) { platform()->preloadEffect(fullPath(filePath)); }
void SimpleAudioEngine::unloadEffect(const char* filePath) { platform()->unloadEffect(fullPath(filePath)); }

} // namespace SimpleAudio
