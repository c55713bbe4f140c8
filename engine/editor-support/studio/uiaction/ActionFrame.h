#pragma once

#include <vector>

#include "core/base/Ref.h"
#include "core/base/Types.h"
#include "core/math/Vec2.h"

namespace mica {
class Action;
class ActionInterval;
} // namespace mica

namespace studio {

/// The kinds of UI action key frames, in the numbering the layout files use.
enum FrameType { kKeyframeMove = 0, kKeyframeScale = 1, kKeyframeRotate = 2, kKeyframeTint = 3, kKeyframeFade = 4 };

/**
 * @brief One key frame of an older UI action: a target value at an editor frame index, turned
 * into an engine action wrapped in the ease that its easing code selects.
 */
class ActionFrame : public mica::Ref {
public:
    ActionFrame() = default;
    ~ActionFrame() override = default;

    void setFrameIndex(int index) { m_frameIndex = index; }
    int getFrameIndex() const { return m_frameIndex; }
    void setFrameTime(float time) { m_frameTime = time; }
    float getFrameTime() const { return m_frameTime; }
    void setFrameType(int type) { m_frameType = type; }
    int getFrameType() const { return m_frameType; }
    void setEasingType(int type) { m_easingType = type; }
    int getEasingType() const { return m_easingType; }

    /// The base has no action: logs and returns null.
    virtual mica::Action* getAction(float duration);
    /// The base ignores the source frame.
    virtual mica::Action* getAction(float duration, ActionFrame* srcFrame);
    virtual void setEasingParameter(const std::vector<float>& parameter);
    /// The interval wrapped in the ease of the easing code; code -1 without four parameters and
    /// unknown codes give the interval itself. Null for a null interval.
    virtual mica::ActionInterval* getEasingAction(mica::ActionInterval* action);

    const std::vector<float>& getEasingParameter() const { return m_easingParameter; }

protected:
    int m_frameType{0};
    int m_frameIndex{0};
    float m_frameTime{0};
    int m_easingType{0};
    std::vector<float> m_easingParameter;
};

class ActionMoveFrame : public ActionFrame {
public:
    ActionMoveFrame() { m_frameType = kKeyframeMove; }
    void setPosition(const mica::Vec2& position) { m_position = position; }
    mica::Vec2 getPosition() const { return m_position; }
    using ActionFrame::getAction;
    mica::Action* getAction(float duration) override;

private:
    mica::Vec2 m_position;
};

class ActionScaleFrame : public ActionFrame {
public:
    ActionScaleFrame() { m_frameType = kKeyframeScale; }
    void setScaleX(float scale) { m_scaleX = scale; }
    float getScaleX() const { return m_scaleX; }
    void setScaleY(float scale) { m_scaleY = scale; }
    float getScaleY() const { return m_scaleY; }
    using ActionFrame::getAction;
    mica::Action* getAction(float duration) override;

private:
    float m_scaleX{1};
    float m_scaleY{1};
};

class ActionRotationFrame : public ActionFrame {
public:
    ActionRotationFrame() { m_frameType = kKeyframeRotate; }
    void setRotation(float rotation) { m_rotation = rotation; }
    float getRotation() const { return m_rotation; }
    mica::Action* getAction(float duration) override;
    /// From a rotation frame: turns by the difference of the two rotations.
    mica::Action* getAction(float duration, ActionFrame* srcFrame) override;

private:
    float m_rotation{0};
};

class ActionFadeFrame : public ActionFrame {
public:
    ActionFadeFrame() { m_frameType = kKeyframeFade; }
    void setOpacity(int opacity) { m_opacity = static_cast<float>(opacity); }
    int getOpacity() const { return static_cast<int>(m_opacity); }
    using ActionFrame::getAction;
    mica::Action* getAction(float duration) override;

private:
    float m_opacity{255};
};

class ActionTintFrame : public ActionFrame {
public:
    ActionTintFrame() { m_frameType = kKeyframeTint; }
    void setColor(const mica::Color3B& color) { m_color = color; }
    mica::Color3B getColor() const { return m_color; }
    using ActionFrame::getAction;
    mica::Action* getAction(float duration) override;

private:
    mica::Color3B m_color{255, 255, 255};
};

} // namespace studio
