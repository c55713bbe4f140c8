#pragma once

#include "core/base/Ref.h"
#include "core/base/Value.h"

namespace builder {

/**
 * @brief One keyframe of a scene-builder timeline: a value (or an object such as a sprite
 * frame) at a time, and the easing of the segment that starts here.
 *
 * The object is retained while the keyframe holds it. Made with `new` and autoreleased by its
 * user; containers retain it.
 */
class MCBKeyframe : public mica::Ref {
public:
    /// Easing of the segment to the next keyframe; the numbers are those stored in documents.
    enum class EasingType : int {
        INSTANT = 0,
        LINEAR,
        CUBIC_IN,
        CUBIC_OUT,
        CUBIC_INOUT,
        ELASTIC_IN,
        ELASTIC_OUT,
        ELASTIC_INOUT,
        BOUNCE_IN,
        BOUNCE_OUT,
        BOUNCE_INOUT,
        BACK_IN,
        BACK_OUT,
        BACK_INOUT,
    };

    MCBKeyframe() = default;
    ~MCBKeyframe() override;

    const mica::Value& getValue() const { return m_value; }
    void setValue(const mica::Value& value) { m_value = value; }

    mica::Ref* getObject() const { return m_object; }
    /// Retains the new object before releasing the old one, which may be the same.
    void setObject(mica::Ref* object);

    float getTime() const { return m_time; }
    void setTime(float time) { m_time = time; }

    EasingType getEasingType() const { return m_easingType; }
    void setEasingType(EasingType type) { m_easingType = type; }

    /// Rate of the cubic easings, period of the elastic ones.
    float getEasingOpt() const { return m_easingOpt; }
    void setEasingOpt(float option) { m_easingOpt = option; }

private:
    mica::Value m_value;
    mica::Ref* m_object{nullptr};
    float m_time{0};
    EasingType m_easingType{EasingType::INSTANT};
    float m_easingOpt{0};
};

} // namespace builder
