#pragma once

namespace SimpleAudio {

/**
 * @brief The engine's sound facade: one background music track and any number of short effects.
 * File names are resolved through FileUtils and handed to the platform side, which is created on
 * the first call and released by `end`. Main thread only.
 *
 * Effect ids name one play: once the id's source is taken over by a later effect, the id no
 * longer acts on it. 0xFEEDBAB means the play was refused (file missing or undecodable, audio
 * disabled), 0xFEEDFAC that no source was free.
 */
class SimpleAudioEngine {
public:
    static SimpleAudioEngine* getInstance();
    /// Deletes the facade and releases the platform side (audio manager, device, loaded effects).
    static void end();

    virtual ~SimpleAudioEngine();

    virtual void preloadBackgroundMusic(const char* filePath);
    virtual void playBackgroundMusic(const char* filePath, bool loop = false);
    /// The release flag is ignored.
    virtual void stopBackgroundMusic(bool releaseData = false);
    virtual void pauseBackgroundMusic();
    virtual void resumeBackgroundMusic();
    virtual void rewindBackgroundMusic();
    virtual bool willPlayBackgroundMusic();
    virtual bool isBackgroundMusicPlaying();
    virtual float getBackgroundMusicVolume();
    /// Clamped to 0..1.
    virtual void setBackgroundMusicVolume(float volume);
    virtual float getEffectsVolume();
    /// Clamped to 0..1.
    virtual void setEffectsVolume(float volume);
    virtual unsigned int playEffect(const char* filePath, bool loop = false, float pitch = 1.0f, float pan = 0.0f,
                                    float gain = 1.0f);
    virtual void pauseEffect(unsigned int soundId);
    virtual void pauseAllEffects();
    virtual void resumeEffect(unsigned int soundId);
    virtual void resumeAllEffects();
    virtual void stopEffect(unsigned int soundId);
    virtual void stopAllEffects();
    virtual void preloadEffect(const char* filePath);
    virtual void unloadEffect(const char* filePath);

protected:
    SimpleAudioEngine() = default;
};

} // namespace SimpleAudio
