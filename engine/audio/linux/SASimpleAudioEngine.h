#pragma once

#include <AL/al.h>

#include <string>

#include "audio/linux/SASoundEngine.h"

namespace SimpleAudio {

class SAAudioManager;
class SABufferManager;

/**
 * @brief The platform side of the simple audio engine: music on the audio manager's channel 0,
 * effects on the OpenAL engine's source group 0 with buffers keyed by path. Created on first use;
 * `end` releases it together with the audio manager and its device. Main thread only.
 */
class SASimpleAudioEngine : public SAAudioInterruptProtocol {
public:
    static SASimpleAudioEngine* sharedEngine();
    static void end();

    void preloadBackgroundMusic(const std::string& path);
    void playBackgroundMusic(const std::string& path) { playBackgroundMusic(path, true); }
    void playBackgroundMusic(const std::string& path, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying();
    bool willPlayBackgroundMusic();

    ALuint playEffect(const std::string& path, bool loop) { return playEffect(path, loop, 1.0f, 0.0f, 1.0f); }
    ALuint playEffect(const std::string& path, bool loop, float pitch, float pan, float gain);
    void stopEffect(ALuint effectId);
    void pauseEffect(ALuint effectId);
    void resumeEffect(ALuint effectId);
    void stopAllEffects();
    void pauseAllEffects();
    void resumeAllEffects();
    void preloadEffect(const std::string& path);
    void unloadEffect(const std::string& path);
    /// A reserved source on group 0 holding the file's buffer (autoreleased), or null.
    SASoundSource* soundSourceForFile(const std::string& path);

    float backgroundMusicVolume();
    void setBackgroundMusicVolume(float volume);
    float effectsVolume();
    void setEffectsVolume(float volume);

    bool mute() const override { return m_mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override;

    SAAudioManager* audioManager() const { return m_audioManager; }
    SASoundEngine* soundEngine() const { return m_soundEngine; }

private:
    SASimpleAudioEngine();
    ~SASimpleAudioEngine() override;

    SAAudioManager* m_audioManager{nullptr};
    SASoundEngine* m_soundEngine{nullptr};
    SABufferManager* m_bufferManager{nullptr};
    bool m_mute{false};
    bool m_enabled{true};
};

} // namespace SimpleAudio
