/*
 * Puts key-frame values onto scene nodes. Entering a frame writes its own value and, with the
 * tween flag set, the interpolating kinds also store the distance to the next key frame's value;
 * apply then adds a fraction of that distance, so it relies on an earlier onEnter. Position, scale
 * and both skew kinds share enterPair and applyPair and differ in the setter they pass, while
 * rotation and colour keep their own distances. Event frames leave the node alone and report
 * through their timeline to its action timeline.
 */
#include "editor-support/studio/timeline/Frame.h"

#include <cstdint>
#include <new>

#include "editor-support/studio/timeline/ActionTimeline.h"
#include "editor-support/studio/timeline/Timeline.h"
#include "scene/Node.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrameCache.h"

namespace studio::timeline {

namespace {

template <typename T>
T* createFrame()
{
    return mica::autoreleaseIfInit(new (std::nothrow) T(), true);
}

/// A new frame of the kind with the values `copyValues` gives it and `source`'s index and tween flag.
template <typename T, typename CopyValues>
Frame* cloneFrame(Frame* source, CopyValues copyValues)
{
    // Going through T::create also restores what a kind's init sets, such as the event frame's
    // enter-when-passed flag, which cloneProperty does not copy.
    T* frame = T::create();
    if (frame == nullptr)
        return nullptr;
    copyValues(*frame);
    // Node, timeline and tween distance stay unset in the copy: binding a node and adding it to a
    // timeline supply the first two, a tweening onEnter the third.
    frame->cloneProperty(source);
    return frame;
}

void setNodeSkew(mica::Node& node, const mica::Vec2& skew)
{
    node.setSkewX(skew.x);
    node.setSkewY(skew.y);
}

void setNodeRotationSkew(mica::Node& node, const mica::Vec2& skew)
{
    node.setRotationSkewX(skew.x);
    node.setRotationSkewY(skew.y);
}

void setNodePosition(mica::Node& node, const mica::Vec2& position) { node.setPosition(position); }

void setNodeScale(mica::Node& node, const mica::Vec2& scale)
{
    node.setScaleX(scale.x);
    node.setScaleY(scale.y);
}

} // namespace

// Frame

void Frame::setNode(mica::Node* node) { m_node.reset(node); }

mica::Node* Frame::getNode() const { return m_node.get(); }

void Frame::setTimeline(Timeline* timeline) { m_timeline.reset(timeline); }

Timeline* Frame::getTimeline() const { return m_timeline.get(); }

// Kinds without an override, such as visibility, texture and z order, hold the value set on entry
// until another key frame is entered.
void Frame::apply(float /*percent*/) {}

void Frame::emitEvent()
{
    // Either link, to the timeline or from it to the action timeline, may be absent; the event is
    // then dropped.
    Timeline* timeline = getTimeline();
    if (timeline == nullptr)
        return;
    if (ActionTimeline* action = timeline->getActionTimeline())
        action->emitFrameEvent(this);
}

void Frame::cloneProperty(Frame* frame)
{
    m_frameIndex = frame->getFrameIndex();
    m_tween = frame->isTween();
}

void Frame::enterPair(detail::TweenPair& pair, const detail::TweenPair* next,
                      void (*set)(mica::Node&, const mica::Vec2&))
{
    mica::Node* node = getNode();
    if (node == nullptr)
        return;
    set(*node, pair.value);
    if (!m_tween)
        return;
    // Without a next pair the distance is zero, as it is for the last key frame, which the
    // timeline passes as its own successor. From (10, 0) to (30, 20) it is (20, 20).
    pair.between.x = next ? next->value.x - pair.value.x : 0;
    pair.between.y = next ? next->value.y - pair.value.y : 0;
}

// Works from the key's stored value, not the node's current one, so repeated calls do not add up:
// value (10, 0) with distance (20, 20) at 0.25 gives (15, 5).
void Frame::applyPair(const detail::TweenPair& pair, float percent, void (*set)(mica::Node&, const mica::Vec2&))
{
    mica::Node* node = getNode();
    // With a zero distance nothing is written, so a change other code makes to the property after
    // entry is not overwritten here.
    if (node == nullptr || !m_tween || (pair.between.x == 0 && pair.between.y == 0))
        return;
    set(*node, mica::Vec2(pair.value.x + pair.between.x * percent, pair.value.y + pair.between.y * percent));
}

// VisibleFrame

VisibleFrame* VisibleFrame::create() { return createFrame<VisibleFrame>(); }

void VisibleFrame::onEnter(Frame* /*nextFrame*/, int /*currentFrameIndex*/)
{
    if (mica::Node* node = getNode())
        node->setVisible(m_visible);
}

Frame* VisibleFrame::clone()
{
    return cloneFrame<VisibleFrame>(this, [this](VisibleFrame& frame) { frame.setVisible(m_visible); });
}

// TextureFrame

TextureFrame* TextureFrame::create() { return createFrame<TextureFrame>(); }

void TextureFrame::setNode(mica::Node* node)
{
    Frame::setNode(node);
    // The cast is made once per binding; a node that is not a sprite leaves m_sprite empty, and
    // onEnter then does nothing.
    m_sprite.reset(dynamic_cast<mica::Sprite*>(node));
}

void TextureFrame::onEnter(Frame* /*nextFrame*/, int /*currentFrameIndex*/)
{
    mica::Sprite* sprite = m_sprite.get();
    if (sprite == nullptr)
        return;
    if (mica::SpriteFrame* frame = mica::SpriteFrameCache::getInstance()->getSpriteFrameByName(m_textureName))
        sprite->setSpriteFrame(frame);
    else
        sprite->setTexture(m_textureName);
}

Frame* TextureFrame::clone()
{
    return cloneFrame<TextureFrame>(this, [this](TextureFrame& frame) { frame.setTextureName(m_textureName); });
}

// RotationFrame

RotationFrame* RotationFrame::create() { return createFrame<RotationFrame>(); }

void RotationFrame::onEnter(Frame* nextFrame, int /*currentFrameIndex*/)
{
    mica::Node* node = getNode();
    if (node == nullptr)
        return;
    node->setRotation(m_rotation);
    if (!m_tween)
        return;
    // A frame of another kind (only scripts can mix them) gives nothing to move towards.
    auto* next = dynamic_cast<RotationFrame*>(nextFrame);
    // A plain difference, not the shorter way round: from 350 to 10 it is -340, so halfway the
    // node stands at 180.
    m_betweenRotation = next ? next->m_rotation - m_rotation : 0;
}

void RotationFrame::apply(float percent)
{
    mica::Node* node = getNode();
    if (node == nullptr || !m_tween || m_betweenRotation == 0)
        return;
    node->setRotation(m_rotation + m_betweenRotation * percent);
}

Frame* RotationFrame::clone()
{
    return cloneFrame<RotationFrame>(this, [this](RotationFrame& frame) { frame.setRotation(m_rotation); });
}

// SkewFrame

SkewFrame* SkewFrame::create() { return createFrame<SkewFrame>(); }

const detail::TweenPair* SkewFrame::skewOf(Frame* frame)
{
    auto* skewFrame = dynamic_cast<SkewFrame*>(frame);
    // RotationSkewFrame derives from SkewFrame, so the cast accepts both kinds and either can
    // tween towards the other. The derived class needs this helper, as it may not reach the
    // protected m_skew through a SkewFrame pointer.
    return skewFrame ? &skewFrame->m_skew : nullptr;
}

void SkewFrame::onEnter(Frame* nextFrame, int /*currentFrameIndex*/)
{
    enterPair(m_skew, skewOf(nextFrame), setNodeSkew);
}

void SkewFrame::apply(float percent) { applyPair(m_skew, percent, setNodeSkew); }

Frame* SkewFrame::clone()
{
    return cloneFrame<SkewFrame>(this, [this](SkewFrame& frame) { frame.m_skew.value = m_skew.value; });
}

// RotationSkewFrame

RotationSkewFrame* RotationSkewFrame::create() { return createFrame<RotationSkewFrame>(); }

void RotationSkewFrame::onEnter(Frame* nextFrame, int /*currentFrameIndex*/)
{
    enterPair(m_skew, skewOf(nextFrame), setNodeRotationSkew);
}

void RotationSkewFrame::apply(float percent) { applyPair(m_skew, percent, setNodeRotationSkew); }

Frame* RotationSkewFrame::clone()
{
    return cloneFrame<RotationSkewFrame>(this,
                                         [this](RotationSkewFrame& frame) { frame.m_skew.value = m_skew.value; });
}

// PositionFrame

PositionFrame* PositionFrame::create() { return createFrame<PositionFrame>(); }

void PositionFrame::onEnter(Frame* nextFrame, int /*currentFrameIndex*/)
{
    auto* next = dynamic_cast<PositionFrame*>(nextFrame);
    // A next frame of another kind becomes null here, so the position holds instead of moving.
    enterPair(m_position, next ? &next->m_position : nullptr, setNodePosition);
}

void PositionFrame::apply(float percent) { applyPair(m_position, percent, setNodePosition); }

Frame* PositionFrame::clone()
{
    return cloneFrame<PositionFrame>(this, [this](PositionFrame& frame) { frame.m_position.value = m_position.value; });
}

// ScaleFrame

ScaleFrame* ScaleFrame::create() { return createFrame<ScaleFrame>(); }

void ScaleFrame::onEnter(Frame* nextFrame, int /*currentFrameIndex*/)
{
    auto* next = dynamic_cast<ScaleFrame*>(nextFrame);
    enterPair(m_scale, next ? &next->m_scale : nullptr, setNodeScale);
}

// The axes move independently: from (1, 1) to (2, 1), halfway gives (1.5, 1).
void ScaleFrame::apply(float percent) { applyPair(m_scale, percent, setNodeScale); }

Frame* ScaleFrame::clone()
{
    return cloneFrame<ScaleFrame>(this, [this](ScaleFrame& frame) { frame.m_scale.value = m_scale.value; });
}

// AnchorPointFrame

AnchorPointFrame* AnchorPointFrame::create() { return createFrame<AnchorPointFrame>(); }

void AnchorPointFrame::onEnter(Frame* /*nextFrame*/, int /*currentFrameIndex*/)
{
    if (mica::Node* node = getNode())
        node->setAnchorPoint(m_anchorPoint);
}

Frame* AnchorPointFrame::clone()
{
    return cloneFrame<AnchorPointFrame>(this, [this](AnchorPointFrame& frame) { frame.setAnchorPoint(m_anchorPoint); });
}

// InnerActionFrame

InnerActionFrame* InnerActionFrame::create() { return createFrame<InnerActionFrame>(); }

// The base declares onEnter pure virtual, so this kind needs a body, even an empty one, to be
// created at all.
void InnerActionFrame::onEnter(Frame* /*nextFrame*/, int /*currentFrameIndex*/) {}

Frame* InnerActionFrame::clone()
{
    return cloneFrame<InnerActionFrame>(this, [this](InnerActionFrame& frame) {
        frame.setInnerActionType(m_innerActionType);
        frame.setStartFrameIndex(m_startFrameIndex);
    });
}

// ColorFrame

ColorFrame* ColorFrame::create() { return createFrame<ColorFrame>(); }

void ColorFrame::onEnter(Frame* nextFrame, int /*currentFrameIndex*/)
{
    mica::Node* node = getNode();
    if (node == nullptr)
        return;
    node->setOpacity(m_alpha);
    node->setColor(m_color);
    if (!m_tween)
        return;
    auto* next = dynamic_cast<ColorFrame*>(nextFrame);
    if (next == nullptr) {
        // Cleared because an earlier entry may have stored distances to a colour frame, which
        // apply would otherwise go on using.
        m_betweenAlpha = m_betweenRed = m_betweenGreen = m_betweenBlue = 0;
        return;
    }
    // Distances are signed ints because a channel can fall: alpha 255 to 0 gives -255, which a
    // byte cannot hold.
    m_betweenAlpha = next->m_alpha - m_alpha;
    m_betweenRed = next->m_color.r - m_color.r;
    m_betweenGreen = next->m_color.g - m_color.g;
    m_betweenBlue = next->m_color.b - m_color.b;
}

void ColorFrame::apply(float percent)
{
    mica::Node* node = getNode();
    if (node == nullptr || !m_tween
        || (m_betweenAlpha == 0 && m_betweenRed == 0 && m_betweenGreen == 0 && m_betweenBlue == 0))
        return;
    // Fractions are cut off, not rounded: 255 with distance -255 at 0.5 is 127.5 and becomes 127.
    // With percent in [0, 1) the result stays between the two keys' values and so fits a byte.
    auto channel = [percent](uint8_t value, int between) {
        return static_cast<uint8_t>(static_cast<int>(static_cast<float>(value) + static_cast<float>(between) * percent));
    };
    const uint8_t alpha = channel(m_alpha, m_betweenAlpha);
    const mica::Color3B color(channel(m_color.r, m_betweenRed), channel(m_color.g, m_betweenGreen),
                              channel(m_color.b, m_betweenBlue));
    node->setOpacity(alpha);
    node->setColor(color);
}

Frame* ColorFrame::clone()
{
    return cloneFrame<ColorFrame>(this, [this](ColorFrame& frame) {
        frame.setAlpha(m_alpha);
        frame.setColor(m_color);
    });
}

// EventFrame

EventFrame* EventFrame::create()
{
    return mica::autoreleaseIfInit(new (std::nothrow) EventFrame(), [](EventFrame* f) { return f->init(); });
}

bool EventFrame::init()
{
    // The timeline reads this when play steps over keys: without it, a step from frame 3 to 7
    // across event keys at 5 and 6 would report only the one at 6.
    m_enterWhenPassed = true;
    return true;
}

void EventFrame::onEnter(Frame* /*nextFrame*/, int currentFrameIndex)
{
    // An event of a node that is gone, or was never bound, belongs to nothing on screen.
    if (getNode() == nullptr)
        return;
    // Signed: a play head below frame 0 has not reached any key.
    if (static_cast<int64_t>(currentFrameIndex) < m_frameIndex)
        return;
    // A key outside the section played belongs to another one: a jump or a restart that lands in
    // its span shows its values, but its sound or effect is not this section's.
    const Timeline* timeline = getTimeline();
    // With no timeline or action timeline the section check is skipped, but emitEvent then has
    // nobody to report to.
    const ActionTimeline* action = timeline ? timeline->getActionTimeline() : nullptr;
    if (action != nullptr && !action->isInSection(m_frameIndex))
        return;
    emitEvent();
}

Frame* EventFrame::clone()
{
    return cloneFrame<EventFrame>(this, [this](EventFrame& frame) { frame.setEvent(m_event); });
}

// ZOrderFrame

ZOrderFrame* ZOrderFrame::create() { return createFrame<ZOrderFrame>(); }

void ZOrderFrame::onEnter(Frame* /*nextFrame*/, int /*currentFrameIndex*/)
{
    // The order changes in one step at the key; the tween flag has no effect on this kind.
    if (mica::Node* node = getNode())
        node->setLocalZOrder(m_zOrder);
}

Frame* ZOrderFrame::clone()
{
    return cloneFrame<ZOrderFrame>(this, [this](ZOrderFrame& frame) { frame.setZOrder(m_zOrder); });
}

} // namespace studio::timeline
