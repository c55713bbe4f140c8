/*
 * Builds the animation records and property values that tests feed to the builder code, and
 * captures the sound effects it plays. The record helpers return autoreleased objects, so a test
 * that needs one beyond the next pool clear has to hold it. EffectRecorder swaps the effect player
 * when constructed and restores the former one when destroyed.
 */
#pragma once

#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "core/base/Value.h"
#include "editor-support/builder/MCBKeyframe.h"
#include "editor-support/builder/MCBSequence.h"
#include "editor-support/builder/MCBSequenceProperty.h"
#include "editor-support/builder/MCBSoundEffect.h"

namespace builder::test {

using Easing = MCBKeyframe::EasingType;

inline MCBKeyframe* keyframe(float time, const mica::Value& value, Easing easing = Easing::LINEAR, float option = 0,
                             mica::Ref* object = nullptr)
{
    auto* k = new (std::nothrow) MCBKeyframe();
    k->autorelease();
    k->setTime(time);
    k->setValue(value);
    k->setEasingType(easing);
    k->setEasingOpt(option);
    k->setObject(object);
    return k;
}

// Keyframes are appended in the order given and nothing sorts them by time, so pass them in the
// order the test needs.
inline MCBSequenceProperty* property(const char* name, std::initializer_list<MCBKeyframe*> keyframes)
{
    auto* p = new (std::nothrow) MCBSequenceProperty();
    p->autorelease();
    p->setName(name);
    for (MCBKeyframe* k : keyframes)
        p->getKeyframes().pushBack(k);
    return p;
}

inline MCBSequence* sequence(int id, const char* name, float duration, int chained = -1)
{
    auto* s = new (std::nothrow) MCBSequence();
    s->autorelease();
    s->setSequenceId(id);
    s->setName(name);
    s->setDuration(duration);
    // Set in every case, because a new MCBSequence has the chained id 0 and would otherwise follow
    // timeline 0.
    s->setChainedSequenceId(chained);
    return s;
}

inline mica::Value list(std::initializer_list<mica::Value> values)
{
    return mica::Value(mica::ValueVector(values));
}

inline mica::Value pair(float x, float y)
{
    return list({mica::Value(x), mica::Value(y)});
}

/// A base value of "position" or "scale": x, y and the type.
inline mica::Value based(float x, float y, int type)
{
    return list({mica::Value(x), mica::Value(y), mica::Value(type)});
}

// The cast keeps the low eight bits of each component, so 300 would be stored as 44; pass 0 to
// 255.
inline mica::Value rgb(int r, int g, int b)
{
    mica::ValueMap map;
    map["r"] = mica::Value(static_cast<unsigned char>(r));
    map["g"] = mica::Value(static_cast<unsigned char>(g));
    map["b"] = mica::Value(static_cast<unsigned char>(b));
    return mica::Value(map);
}

/// One effect that reached the audio seam.
struct PlayedEffect {
    std::string file;
    float pitch;
    float pan;
    float gain;
};

/// Sends sound effects to a list while it lives instead of the audio engine.
class EffectRecorder {
public:
    // The list outlives each recorder, so it is emptied here to drop what an earlier one left.
    EffectRecorder() : m_previous(MCBSoundEffect::setEffectPlayer(&record)) { played().clear(); }
    // Nested recorders must end in reverse order, or an outdated player is put back.
    ~EffectRecorder() { MCBSoundEffect::setEffectPlayer(m_previous); }
    EffectRecorder(const EffectRecorder&) = delete;
    EffectRecorder& operator=(const EffectRecorder&) = delete;

    // Static because record() has no recorder instance to write to.
    static std::vector<PlayedEffect>& played()
    {
        static std::vector<PlayedEffect> effects;
        return effects;
    }

private:
    static void record(const std::string& file, float pitch, float pan, float gain)
    {
        played().push_back({file, pitch, pan, gain});
    }

    MCBSoundEffect::EffectPlayer m_previous;
};

} // namespace builder::test
