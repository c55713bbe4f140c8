#pragma once

#include <string>

#include "core/base/Ref.h"
#include "core/base/Types.h"
#include "core/base/WeakRef.h"
#include "core/math/Vec2.h"

namespace mica {
class Node;
class Sprite;
} // namespace mica

namespace studio::timeline {

class Timeline;

namespace detail {

/// The value of a two-value frame (skew, rotation skew, position, scale) and, while tweening, the
/// distance to the next key frame's value.
struct TweenPair {
    mica::Vec2 value;
    mica::Vec2 between{0, 0};
};

} // namespace detail

/**
 * @brief One key frame: the value of one animated property of one node at one frame index.
 *
 * Entering sets the node's property to the frame's value; `apply` interpolates towards the next
 * key frame when the tween flag is set. Neither the node nor the timeline is owned; one that has
 * been destroyed reads as none, so a frame never reaches it.
 */
class Frame : public mica::Ref {
public:
    virtual void setFrameIndex(unsigned int frameIndex) { m_frameIndex = frameIndex; }
    virtual unsigned int getFrameIndex() const { return m_frameIndex; }
    virtual void setTimeline(Timeline* timeline);
    /// The timeline, or null when none was set or it has been destroyed since.
    virtual Timeline* getTimeline() const;
    virtual void setNode(mica::Node* node);
    /// The node, or null when none was set or it has been destroyed since.
    virtual mica::Node* getNode() const;
    virtual void setTween(bool tween) { m_tween = tween; }
    virtual bool isTween() const { return m_tween; }
    virtual bool isEnterWhenPassed() const { return m_enterWhenPassed; }

    /// Called when this frame becomes current (`nextFrame` is of the same kind), or is passed.
    virtual void onEnter(Frame* nextFrame, int currentFrameIndex) = 0;
    /// `percent` of the way towards the next key frame, in [0, 1).
    virtual void apply(float percent);
    /// A new autoreleased frame with the same values, frame index and tween flag.
    virtual Frame* clone() = 0;
    /// Reports this frame to its action timeline's frame-event callback, when there is one.
    virtual void emitEvent();
    /// Copies the frame index and the tween flag.
    virtual void cloneProperty(Frame* frame);

protected:
    Frame() = default;

    /// Sets a two-value frame's node property (through `set`) and, when tweening, stores the
    /// distance to `next` (none without one: only scripts mix frame kinds).
    void enterPair(detail::TweenPair& pair, const detail::TweenPair* next, void (*set)(mica::Node&, const mica::Vec2&));
    /// Sets the property `percent` of the way towards the next frame's value.
    void applyPair(const detail::TweenPair& pair, float percent, void (*set)(mica::Node&, const mica::Vec2&));

    unsigned int m_frameIndex{0};
    bool m_tween{true};
    bool m_enterWhenPassed{false};
    mica::WeakRef<Timeline> m_timeline;
    mica::WeakRef<mica::Node> m_node;
};

class VisibleFrame : public Frame {
public:
    static VisibleFrame* create();
    VisibleFrame() = default;

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() override;

    void setVisible(bool visible) { m_visible = visible; }
    bool isVisible() const { return m_visible; }

protected:
    bool m_visible{true};
};

/// Shows a sprite frame of the sprite-frame cache, else the file of that name, on a sprite.
class TextureFrame : public Frame {
public:
    static TextureFrame* create();
    TextureFrame() = default;

    void setNode(mica::Node* node) override;
    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() override;

    void setTextureName(const std::string& textureName) { m_textureName = textureName; }
    const std::string& getTextureName() const { return m_textureName; }

protected:
    mica::WeakRef<mica::Sprite> m_sprite;
    std::string m_textureName;
};

class RotationFrame : public Frame {
public:
    static RotationFrame* create();
    RotationFrame() = default;

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    void apply(float percent) override;
    Frame* clone() override;

    void setRotation(float rotation) { m_rotation = rotation; }
    float getRotation() const { return m_rotation; }

protected:
    float m_rotation{0};
    float m_betweenRotation{0};
};

class SkewFrame : public Frame {
public:
    static SkewFrame* create();
    SkewFrame() = default;

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    void apply(float percent) override;
    Frame* clone() override;

    void setSkewX(float skewX) { m_skew.value.x = skewX; }
    float getSkewX() const { return m_skew.value.x; }
    void setSkewY(float skewY) { m_skew.value.y = skewY; }
    float getSkewY() const { return m_skew.value.y; }

protected:
    /// The skew of a skew or rotation-skew frame, else null.
    static const detail::TweenPair* skewOf(Frame* frame);

    detail::TweenPair m_skew{{0, 0}};
};

class RotationSkewFrame : public SkewFrame {
public:
    static RotationSkewFrame* create();
    RotationSkewFrame() = default;

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    void apply(float percent) override;
    Frame* clone() override;
};

class PositionFrame : public Frame {
public:
    static PositionFrame* create();
    PositionFrame() = default;

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    void apply(float percent) override;
    Frame* clone() override;

    void setPosition(const mica::Vec2& position) { m_position.value = position; }
    const mica::Vec2& getPosition() const { return m_position.value; }
    void setX(float x) { m_position.value.x = x; }
    void setY(float y) { m_position.value.y = y; }
    float getX() const { return m_position.value.x; }
    float getY() const { return m_position.value.y; }

protected:
    detail::TweenPair m_position{{0, 0}};
};

class ScaleFrame : public Frame {
public:
    static ScaleFrame* create();
    ScaleFrame() = default;

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    void apply(float percent) override;
    Frame* clone() override;

    void setScale(float scale) { m_scale.value = mica::Vec2(scale, scale); }
    void setScaleX(float scaleX) { m_scale.value.x = scaleX; }
    void setScaleY(float scaleY) { m_scale.value.y = scaleY; }
    float getScaleX() const { return m_scale.value.x; }
    float getScaleY() const { return m_scale.value.y; }

protected:
    detail::TweenPair m_scale{{1, 1}};
};

class AnchorPointFrame : public Frame {
public:
    static AnchorPointFrame* create();
    AnchorPointFrame() = default;

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() override;

    void setAnchorPoint(const mica::Vec2& point) { m_anchorPoint = point; }
    const mica::Vec2& getAnchorPoint() const { return m_anchorPoint; }

protected:
    mica::Vec2 m_anchorPoint{0.5f, 0.5f};
};

/// Stored, read and copied; entering it changes nothing.
class InnerActionFrame : public Frame {
public:
    static InnerActionFrame* create();
    InnerActionFrame() = default;

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() override;

    void setInnerActionType(int type) { m_innerActionType = type; }
    int getInnerActionType() const { return m_innerActionType; }
    void setStartFrameIndex(int frameIndex) { m_startFrameIndex = frameIndex; }
    int getStartFrameIndex() const { return m_startFrameIndex; }

protected:
    int m_innerActionType{0};
    int m_startFrameIndex{0};
};

/// Opacity and colour; interpolated per channel in integers.
class ColorFrame : public Frame {
public:
    static ColorFrame* create();
    ColorFrame() = default;

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    void apply(float percent) override;
    Frame* clone() override;

    void setAlpha(uint8_t alpha) { m_alpha = alpha; }
    uint8_t getAlpha() const { return m_alpha; }
    void setColor(const mica::Color3B& color) { m_color = color; }
    const mica::Color3B& getColor() const { return m_color; }

protected:
    uint8_t m_alpha{255};
    mica::Color3B m_color{255, 255, 255};
    int m_betweenAlpha{0};
    int m_betweenRed{0};
    int m_betweenGreen{0};
    int m_betweenBlue{0};
};

/// Reported through the action timeline's frame-event callback when reached or passed, and only
/// by a play of a section that holds it.
class EventFrame : public Frame {
public:
    static EventFrame* create();
    EventFrame() = default;

    /// Makes the frame fire also when the play head steps over it.
    bool init();
    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() override;

    void setEvent(const std::string& event) { m_event = event; }
    const std::string& getEvent() const { return m_event; }

protected:
    std::string m_event;
};

class ZOrderFrame : public Frame {
public:
    static ZOrderFrame* create();
    ZOrderFrame() = default;

    void onEnter(Frame* nextFrame, int currentFrameIndex) override;
    Frame* clone() override;

    void setZOrder(int zOrder) { m_zOrder = zOrder; }
    int getZOrder() const { return m_zOrder; }

protected:
    int m_zOrder{0};
};

} // namespace studio::timeline
