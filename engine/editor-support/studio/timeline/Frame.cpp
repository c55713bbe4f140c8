#include "editor-support/studio/timeline/Frame.h"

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

} // namespace

// Frame

void Frame::setNode(mica::Node* node) { m_node.reset(node); }

mica::Node* Frame::getNode() const { return m_node.get(); }

void Frame::setTimeline(Timeline* timeline) { m_timeline.reset(timeline); }

Timeline* Frame::getTimeline() const { return m_timeline.get(); }

void Frame::apply(float /*percent*/) {}

void Frame::emitEvent()
{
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

// VisibleFrame

VisibleFrame* VisibleFrame::create() { return createFrame<VisibleFrame>(); }

void VisibleFrame::onEnter(Frame* /*nextFrame*/, int /*currentFrameIndex*/)
{
    if (mica::Node* node = getNode())
        node->setVisible(m_visible);
}

Frame* VisibleFrame::clone()
{
    VisibleFrame* frame = VisibleFrame::create();
    if (frame == nullptr)
        return nullptr;
    frame->setVisible(m_visible);
    frame->cloneProperty(this);
    return frame;
}

// TextureFrame

TextureFrame* TextureFrame::create() { return createFrame<TextureFrame>(); }

void TextureFrame::setNode(mica::Node* node)
{
    Frame::setNode(node);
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
    TextureFrame* frame = TextureFrame::create();
    if (frame == nullptr)
        return nullptr;
    frame->setTextureName(m_textureName);
    frame->cloneProperty(this);
    return frame;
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
    RotationFrame* frame = RotationFrame::create();
    if (frame == nullptr)
        return nullptr;
    frame->setRotation(m_rotation);
    frame->cloneProperty(this);
    return frame;
}

// SkewFrame

SkewFrame* SkewFrame::create() { return createFrame<SkewFrame>(); }

void SkewFrame::storeBetween(Frame* nextFrame)
{
    if (!m_tween)
        return;
    auto* next = dynamic_cast<SkewFrame*>(nextFrame);
    m_betweenSkewX = next ? next->m_skewX - m_skewX : 0;
    m_betweenSkewY = next ? next->m_skewY - m_skewY : 0;
}

void SkewFrame::onEnter(Frame* nextFrame, int /*currentFrameIndex*/)
{
    mica::Node* node = getNode();
    if (node == nullptr)
        return;
    node->setSkewX(m_skewX);
    node->setSkewY(m_skewY);
    storeBetween(nextFrame);
}

void SkewFrame::apply(float percent)
{
    mica::Node* node = getNode();
    if (node == nullptr || !m_tween || (m_betweenSkewX == 0 && m_betweenSkewY == 0))
        return;
    const float x = m_skewX + m_betweenSkewX * percent;
    const float y = m_skewY + m_betweenSkewY * percent;
    node->setSkewX(x);
    node->setSkewY(y);
}

Frame* SkewFrame::clone()
{
    SkewFrame* frame = SkewFrame::create();
    if (frame == nullptr)
        return nullptr;
    frame->setSkewX(m_skewX);
    frame->setSkewY(m_skewY);
    frame->cloneProperty(this);
    return frame;
}

// RotationSkewFrame

RotationSkewFrame* RotationSkewFrame::create() { return createFrame<RotationSkewFrame>(); }

void RotationSkewFrame::onEnter(Frame* nextFrame, int /*currentFrameIndex*/)
{
    mica::Node* node = getNode();
    if (node == nullptr)
        return;
    node->setRotationSkewX(m_skewX);
    node->setRotationSkewY(m_skewY);
    storeBetween(nextFrame);
}

void RotationSkewFrame::apply(float percent)
{
    mica::Node* node = getNode();
    if (node == nullptr || !m_tween || (m_betweenSkewX == 0 && m_betweenSkewY == 0))
        return;
    const float x = m_skewX + m_betweenSkewX * percent;
    const float y = m_skewY + m_betweenSkewY * percent;
    node->setRotationSkewX(x);
    node->setRotationSkewY(y);
}

Frame* RotationSkewFrame::clone()
{
    RotationSkewFrame* frame = RotationSkewFrame::create();
    if (frame == nullptr)
        return nullptr;
    frame->setSkewX(m_skewX);
    frame->setSkewY(m_skewY);
    frame->cloneProperty(this);
    return frame;
}

// PositionFrame

PositionFrame* PositionFrame::create() { return createFrame<PositionFrame>(); }

void PositionFrame::onEnter(Frame* nextFrame, int /*currentFrameIndex*/)
{
    mica::Node* node = getNode();
    if (node == nullptr)
        return;
    node->setPosition(m_position);
    if (!m_tween)
        return;
    auto* next = dynamic_cast<PositionFrame*>(nextFrame);
    m_betweenX = next ? next->m_position.x - m_position.x : 0;
    m_betweenY = next ? next->m_position.y - m_position.y : 0;
}

void PositionFrame::apply(float percent)
{
    mica::Node* node = getNode();
    if (node == nullptr || !m_tween || (m_betweenX == 0 && m_betweenY == 0))
        return;
    node->setPosition(mica::Vec2(m_position.x + m_betweenX * percent, m_position.y + m_betweenY * percent));
}

Frame* PositionFrame::clone()
{
    PositionFrame* frame = PositionFrame::create();
    if (frame == nullptr)
        return nullptr;
    frame->setPosition(m_position);
    frame->cloneProperty(this);
    return frame;
}

// ScaleFrame

ScaleFrame* ScaleFrame::create() { return createFrame<ScaleFrame>(); }

void ScaleFrame::onEnter(Frame* nextFrame, int /*currentFrameIndex*/)
{
    mica::Node* node = getNode();
    if (node == nullptr)
        return;
    node->setScaleX(m_scaleX);
    node->setScaleY(m_scaleY);
    if (!m_tween)
        return;
    auto* next = dynamic_cast<ScaleFrame*>(nextFrame);
    m_betweenScaleX = next ? next->m_scaleX - m_scaleX : 0;
    m_betweenScaleY = next ? next->m_scaleY - m_scaleY : 0;
}

void ScaleFrame::apply(float percent)
{
    mica::Node* node = getNode();
    if (node == nullptr || !m_tween || (m_betweenScaleX == 0 && m_betweenScaleY == 0))
        return;
    const float x = m_scaleX + m_betweenScaleX * percent;
    const float y = m_scaleY + m_betweenScaleY * percent;
    node->setScaleX(x);
    node->setScaleY(y);
}

Frame* ScaleFrame::clone()
{
    ScaleFrame* frame = ScaleFrame::create();
    if (frame == nullptr)
        return nullptr;
    frame->setScaleX(m_scaleX);
    frame->setScaleY(m_scaleY);
    frame->cloneProperty(this);
    return frame;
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
    AnchorPointFrame* frame = AnchorPointFrame::create();
    if (frame == nullptr)
        return nullptr;
    frame->setAnchorPoint(m_anchorPoint);
    frame->cloneProperty(this);
    return frame;
}

// InnerActionFrame

InnerActionFrame* InnerActionFrame::create() { return createFrame<InnerActionFrame>(); }

void InnerActionFrame::onEnter(Frame* /*nextFrame*/, int /*currentFrameIndex*/) {}

Frame* InnerActionFrame::clone()
{
    InnerActionFrame* frame = InnerActionFrame::create();
    if (frame == nullptr)
        return nullptr;
    frame->setInnerActionType(m_innerActionType);
    frame->setStartFrameIndex(m_startFrameIndex);
    frame->cloneProperty(this);
    return frame;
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
        m_betweenAlpha = m_betweenRed = m_betweenGreen = m_betweenBlue = 0;
        return;
    }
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
    ColorFrame* frame = ColorFrame::create();
    if (frame == nullptr)
        return nullptr;
    frame->setAlpha(m_alpha);
    frame->setColor(m_color);
    frame->cloneProperty(this);
    return frame;
}

// EventFrame

EventFrame* EventFrame::create()
{
    return mica::autoreleaseIfInit(new (std::nothrow) EventFrame(), [](EventFrame* f) { return f->init(); });
}

bool EventFrame::init()
{
    m_enterWhenPassed = true;
    return true;
}

void EventFrame::onEnter(Frame* /*nextFrame*/, int currentFrameIndex)
{
    if (static_cast<unsigned int>(currentFrameIndex) >= m_frameIndex)
        emitEvent();
}

Frame* EventFrame::clone()
{
    EventFrame* frame = EventFrame::create();
    if (frame == nullptr)
        return nullptr;
    frame->setEvent(m_event);
    frame->cloneProperty(this);
    return frame;
}

// ZOrderFrame

ZOrderFrame* ZOrderFrame::create() { return createFrame<ZOrderFrame>(); }

void ZOrderFrame::onEnter(Frame* /*nextFrame*/, int /*currentFrameIndex*/)
{
    if (mica::Node* node = getNode())
        node->setLocalZOrder(m_zOrder);
}

Frame* ZOrderFrame::clone()
{
    ZOrderFrame* frame = ZOrderFrame::create();
    if (frame == nullptr)
        return nullptr;
    frame->setZOrder(m_zOrder);
    frame->cloneProperty(this);
    return frame;
}

} // namespace studio::timeline
