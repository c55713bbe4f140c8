#pragma once

#include <string>

#include "scene/Component.h"

namespace studio {

/**
 * @brief The audio component of scene objects and layouts: background music and sound effects
 * through the shared simple audio engine, with the file and loop flag that the argument-less
 * play operations use. Leaving its owner stops all music and effects of the shared engine.
 */
class ComAudio : public mica::Component {
public:
    static ComAudio* create();
    static mica::Ref* createInstance();

    bool init() override;
    void onEnter() override {}
    void onExit() override;
    bool isEnabled() const override;
    void setEnabled(bool enabled) override;
    bool serialize(void* data) override;

    void end();
    void preloadBackgroundMusic(const char* file);
    void playBackgroundMusic(const char* file, bool loop);
    void playBackgroundMusic(const char* file);
    void playBackgroundMusic();
    void stopBackgroundMusic(bool releaseData);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool willPlayBackgroundMusic();
    bool isBackgroundMusicPlaying();
    float getBackgroundMusicVolume();
    void setBackgroundMusicVolume(float volume);
    float getEffectsVolume();
    void setEffectsVolume(float volume);
    unsigned int playEffect(const char* file, bool loop);
    unsigned int playEffect(const char* file);
    unsigned int playEffect();
    void pauseEffect(unsigned int soundId);
    void pauseAllEffects();
    void resumeEffect(unsigned int soundId);
    void resumeAllEffects();
    void stopEffect(unsigned int soundId);
    void stopAllEffects();
    void preloadEffect(const char* file);
    void unloadEffect(const char* file);

    void setFile(const std::string& path) { m_filePath = path; }
    const std::string& getFile() const { return m_filePath; }
    void setLoop(bool loop) { m_loop = loop; }
    bool isLoop() const { return m_loop; }

protected:
    ComAudio();

private:
    std::string m_filePath;
    bool m_loop{false};
};

} // namespace studio
