/*
 * Plays a sound as an instant action: the factory stores the file and its settings, and update
 * hands them to the current player function. That player is one pointer shared by all effects, so
 * replacing it also changes what actions created earlier do.
 */
#include "editor-support/builder/MCBSoundEffect.h"

#include <new>

#include "audio/SimpleAudioEngine.h"

namespace builder {

namespace {

void playThroughAudioEngine(const std::string& file, float pitch, float pan, float gain)
{
    SimpleAudio::SimpleAudioEngine::getInstance()->playEffect(file.c_str(), false, pitch, pan, gain);
}

// Not null at any time: setEffectPlayer puts the audio engine's player in place of a null, so
// update calls it without a check.
MCBSoundEffect::EffectPlayer g_player = playThroughAudioEngine;

} // namespace

MCBSoundEffect* MCBSoundEffect::actionWithSoundFile(const std::string& file, float pitch, float pan, float gain)
{
    auto* ret = new (std::nothrow) MCBSoundEffect();
    if (ret == nullptr)
        return nullptr;
    ret->m_soundFile = file;
    ret->m_pitch = pitch;
    ret->m_pan = pan;
    ret->m_gain = gain;
    ret->autorelease();
    return ret;
}

MCBSoundEffect::EffectPlayer MCBSoundEffect::setEffectPlayer(EffectPlayer player)
{
    EffectPlayer previous = g_player;
    g_player = player ? player : playThroughAudioEngine;
    return previous;
}

MCBSoundEffect* MCBSoundEffect::clone() const
{
    return actionWithSoundFile(m_soundFile, m_pitch, m_pan, m_gain);
}

MCBSoundEffect* MCBSoundEffect::reverse() const
{
    return clone();
}

void MCBSoundEffect::update(float /*time*/)
{
    g_player(m_soundFile, m_pitch, m_pan, m_gain);
}

} // namespace builder
