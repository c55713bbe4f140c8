#pragma once

#include <string>

#include "actions/ActionInstant.h"

namespace builder {

/**
 * @brief Plays a sound effect once, not looping, through the simple audio engine; the target is
 * not used. A sound that cannot be played is the audio engine's concern.
 */
class MCBSoundEffect : public mica::ActionInstant {
public:
    /// What plays an effect: the simple audio engine unless a test replaced it.
    using EffectPlayer = void (*)(const std::string& file, float pitch, float pan, float gain);

    static MCBSoundEffect* actionWithSoundFile(const std::string& file, float pitch, float pan, float gain);

    /// Test seam: effects go to `player` from now on (null restores the audio engine); returns
    /// the player it replaces.
    static EffectPlayer setEffectPlayer(EffectPlayer player);

    const std::string& getSoundFile() const { return m_soundFile; }
    float getPitch() const { return m_pitch; }
    float getPan() const { return m_pan; }
    float getGain() const { return m_gain; }

    MCBSoundEffect* clone() const override;
    /// A clone.
    MCBSoundEffect* reverse() const override;
    void update(float time) override;

protected:
    MCBSoundEffect() = default;

    std::string m_soundFile;
    float m_pitch{1};
    float m_pan{0};
    float m_gain{1};
};

} // namespace builder
