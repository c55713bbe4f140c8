/*
 * Builds the sliding strip of a switch and moves it behind a mask. initWithMaskSprite takes the
 * parts, works out the two end offsets and puts the parts under one clipping node whose stencil is
 * made from the mask's texture. From then on a single offset drives the picture:
 * setSliderXPosition clamps it, and needsLayout derives the position of each part from it. A tween
 * takes the same path through updateTweenAction. The parts, the mask texture and the stencil are
 * retained pointers, which replaceRetained swaps.
 */
#include "controls/ControlSwitchSprite.h"

#include <new>

#include "renderer/Texture2D.h"
#include "scene/ClippingNode.h"
#include "text/Label.h"

namespace mica::extension {

namespace {

// Retains the new value before it releases the old one, so setting a field to the object it
// already holds cannot drop the last reference in between. A null value just empties the field,
// which is how the destructor lets go.
template <typename T>
void replaceRetained(T*& field, T* value)
{
    if (value != nullptr)
        value->retain();
    if (field != nullptr)
        field->release();
    field = value;
}

} // namespace

ControlSwitchSprite* ControlSwitchSprite::create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite,
                                                 Sprite* thumbSprite, Label* onLabel, Label* offLabel)
{
    return autoreleaseIfInit(new (std::nothrow) ControlSwitchSprite(), [&](ControlSwitchSprite* s) {
        return s->initWithMaskSprite(maskSprite, onSprite, offSprite, thumbSprite, onLabel, offLabel);
    });
}

ControlSwitchSprite::~ControlSwitchSprite()
{
    replaceRetained<Sprite>(m_onSprite, nullptr);
    replaceRetained<Sprite>(m_offSprite, nullptr);
    replaceRetained<Sprite>(m_thumbSprite, nullptr);
    replaceRetained<Label>(m_onLabel, nullptr);
    replaceRetained<Label>(m_offLabel, nullptr);
    replaceRetained<Texture2D>(m_maskTexture, nullptr);
    replaceRetained<Sprite>(m_clipperStencil, nullptr);
}

bool ControlSwitchSprite::initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite,
                                             Sprite* thumbSprite, Label* onLabel, Label* offLabel)
{
    // Every later layout step reads the three parts and the mask.
    if (maskSprite == nullptr || onSprite == nullptr || offSprite == nullptr || thumbSprite == nullptr ||
        maskSprite->getTexture() == nullptr)
        return false;
    if (!Sprite::initWithTexture(maskSprite->getTexture()))
        return false;
    m_onPosition = 0;
    // At this offset the thumb, centred at on width + offset, has its left edge at 0. With an on
    // width of 60 and a thumb width of 20 the offset is 10 - 60 = -50, and the thumb's centre
    // lands on 60 - 50 = 10.
    m_offPosition = thumbSprite->getContentSize().width * 0.5f - onSprite->getContentSize().width;
    m_sliderXPosition = m_onPosition;

    setOnSprite(onSprite);
    setOffSprite(offSprite);
    setThumbSprite(thumbSprite);
    setOnLabel(onLabel);
    setOffLabel(offLabel);

    ClippingNode* clipper = ClippingNode::create();
    replaceRetained<Sprite>(m_clipperStencil, Sprite::createWithTexture(maskSprite->getTexture()));
    clipper->setAlphaThreshold(0.1f);
    clipper->setStencil(m_clipperStencil);
    clipper->addChild(onSprite);
    clipper->addChild(offSprite);
    if (onLabel != nullptr)
        clipper->addChild(onLabel);
    if (offLabel != nullptr)
        clipper->addChild(offLabel);
    clipper->addChild(thumbSprite);
    addChild(clipper);

    setMaskTexture(maskSprite->getTexture());
    setContentSize(m_maskTexture->getContentSize());
    // The layout reads the parts, the stencil and the mask texture without null checks, so it can
    // run only once they are set.
    needsLayout();
    return true;
}

void ControlSwitchSprite::needsLayout()
{
    const Size on = m_onSprite->getContentSize();
    const Size off = m_offSprite->getContentSize();
    const Size thumb = m_thumbSprite->getContentSize();
    const Size mask = m_maskTexture->getContentSize();
    const float x = m_sliderXPosition;
    // The on sprite starts at the offset, the off sprite follows at its right edge, and the thumb
    // is centred on the seam.
    m_onSprite->setPosition(Vec2(on.width * 0.5f + x, on.height * 0.5f));
    m_offSprite->setPosition(Vec2(x + on.width + off.width * 0.5f, off.height * 0.5f));
    m_thumbSprite->setPosition(Vec2(on.width + x, mask.height * 0.5f));
    m_clipperStencil->setPosition(Vec2(mask.width * 0.5f, mask.height * 0.5f));
    if (m_onLabel != nullptr) {
        m_onLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
        m_onLabel->setPosition(Vec2(m_onSprite->getPositionX() - thumb.width / 6, on.height * 0.5f));
    }
    if (m_offLabel != nullptr) {
        m_offLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
        m_offLabel->setPosition(Vec2(m_offSprite->getPositionX() + thumb.width / 6, off.height * 0.5f));
    }
    setFlippedY(true);
}

void ControlSwitchSprite::setSliderXPosition(float sliderXPosition)
{
    // The negated comparison also catches NaN, which compares false and so ends at the off
    // position instead of spreading into the layout.
    if (!(sliderXPosition > m_offPosition))
        sliderXPosition = m_offPosition;
    else if (sliderXPosition >= m_onPosition)
        sliderXPosition = m_onPosition;
    m_sliderXPosition = sliderXPosition;
    needsLayout();
}

void ControlSwitchSprite::updateTweenAction(float value, const std::string&) { setSliderXPosition(value); }

void ControlSwitchSprite::setMaskTexture(Texture2D* texture) { replaceRetained(m_maskTexture, texture); }
void ControlSwitchSprite::setOnSprite(Sprite* sprite) { replaceRetained(m_onSprite, sprite); }
void ControlSwitchSprite::setOffSprite(Sprite* sprite) { replaceRetained(m_offSprite, sprite); }
void ControlSwitchSprite::setThumbSprite(Sprite* sprite) { replaceRetained(m_thumbSprite, sprite); }
void ControlSwitchSprite::setOnLabel(Label* label) { replaceRetained(m_onLabel, label); }
void ControlSwitchSprite::setOffLabel(Label* label) { replaceRetained(m_offLabel, label); }

} // namespace mica::extension
