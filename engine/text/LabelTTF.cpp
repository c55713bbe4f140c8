/*
 * Shows system-font text by passing requests on to a child Label made in the constructor. Setters
 * that can change the text's extent also set m_contentDirty, and visit then copies the label's
 * size onto this node once, however many setters ran. getContentSize and getBoundingBox do not
 * wait for that and copy the size on each call. The node's colour and opacity reach the label
 * through the cascade flags set in the constructor.
 */
#include "text/LabelTTF.h"

#include <new>

#include "core/base/StringFormat.h"
#include "core/math/SafeFloat.h"

namespace mica {

LabelTTF* LabelTTF::create()
{
    auto* label = new (std::nothrow) LabelTTF();
    if (label)
        label->autorelease();
    return label;
}

LabelTTF* LabelTTF::create(const std::string& text, const std::string& fontName, float fontSize,
                           const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    auto* label = new (std::nothrow) LabelTTF();
    if (!label)
        return nullptr;
    // The result is not checked because initWithString has no failing path: it returns true in all
    // cases.
    label->initWithString(text, fontName, fontSize, dimensions, hAlignment, vAlignment);
    label->autorelease();
    return label;
}

LabelTTF* LabelTTF::createWithFontDefinition(const std::string& text, FontDefinition& textDefinition)
{
    auto* label = new (std::nothrow) LabelTTF();
    if (!label)
        return nullptr;
    label->initWithStringAndTextDefinition(text, textDefinition);
    label->autorelease();
    return label;
}

LabelTTF::LabelTTF()
{
    m_renderLabel = Label::create();
    // Anchored at its bottom-left, the label fills this node's box from the origin, while the node
    // itself is placed by its centre.
    m_renderLabel->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    addChild(m_renderLabel);
    setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    m_cascadeColorEnabled = true;
    m_cascadeOpacityEnabled = true;
}

bool LabelTTF::initWithString(const std::string& text, const std::string& fontName, float fontSize,
                              const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    m_renderLabel->setString(text);
    m_renderLabel->setSystemFontSize(fontSize);
    m_renderLabel->setDimensions(saturatedUnsigned(dimensions.width), saturatedUnsigned(dimensions.height));
    m_renderLabel->setAlignment(hAlignment, vAlignment);
    m_renderLabel->setSystemFontName(fontName);
    // Only marks the size as stale; the label's new size is not asked for until visit or a getter
    // needs it.
    m_contentDirty = true;
    return true;
}

bool LabelTTF::initWithStringAndTextDefinition(const std::string& text, FontDefinition& textDefinition)
{
    m_renderLabel->setFontDefinition(textDefinition);
    m_renderLabel->setString(text);
    m_contentDirty = true;
    return true;
}

void LabelTTF::setString(const std::string& label)
{
    m_renderLabel->setString(label);
    m_contentDirty = true;
}

void LabelTTF::setHorizontalAlignment(TextHAlignment alignment)
{
    m_renderLabel->setHorizontalAlignment(alignment);
    m_contentDirty = true;
}

void LabelTTF::setVerticalAlignment(TextVAlignment verticalAlignment)
{
    m_renderLabel->setVerticalAlignment(verticalAlignment);
    m_contentDirty = true;
}

void LabelTTF::setDimensions(const Size& dim)
{
    m_renderLabel->setDimensions(saturatedUnsigned(dim.width), saturatedUnsigned(dim.height));
    m_contentDirty = true;
}

void LabelTTF::setFontSize(float fontSize)
{
    m_renderLabel->setSystemFontSize(fontSize);
    m_contentDirty = true;
}

void LabelTTF::setFontName(const std::string& fontName)
{
    m_renderLabel->setSystemFontName(fontName);
    m_contentDirty = true;
}

void LabelTTF::setTextDefinition(const FontDefinition& theDefinition)
{
    m_renderLabel->setFontDefinition(theDefinition);
    m_contentDirty = true;
}

void LabelTTF::enableShadow(const Size& shadowOffset, float shadowOpacity, float shadowBlur, bool /*mustUpdateTexture*/)
{
    // Clamped before the cast, since converting a float outside the range of uint8_t is undefined.
    // An opacity of 0.5 gives 127.5, stored as 127; 1.5 is held at 255.
    const float opacity = clampFloat(shadowOpacity * 255, 0.0f, 255.0f);
    m_renderLabel->enableShadow(Color4B(0, 0, 0, static_cast<uint8_t>(opacity)), shadowOffset, saturatedInt(shadowBlur));
    m_contentDirty = true;
}

void LabelTTF::disableShadow(bool /*mustUpdateTexture*/)
{
    m_renderLabel->disableEffect();
    m_contentDirty = true;
}

void LabelTTF::enableStroke(const Color3B& strokeColor, float strokeSize, bool /*mustUpdateTexture*/)
{
    m_renderLabel->enableOutline(Color4B(strokeColor), saturatedInt(strokeSize));
    m_contentDirty = true;
}

void LabelTTF::disableStroke(bool /*mustUpdateTexture*/)
{
    m_renderLabel->disableEffect();
    m_contentDirty = true;
}

void LabelTTF::setFontFillColor(const Color3B& tintColor, bool /*mustUpdateTexture*/)
{
    // The fill colour leaves the text's size alone, so m_contentDirty is not set.
    m_renderLabel->setTextColor(Color4B(tintColor));
}

void LabelTTF::setFlippedX(bool flippedX) { m_renderLabel->setScaleX(flippedX ? -1.0f : 1.0f); }

void LabelTTF::setFlippedY(bool flippedY) { m_renderLabel->setScaleY(flippedY ? -1.0f : 1.0f); }

void LabelTTF::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Must precede Node::visit, which works with this node's transform: the anchor point is a
    // fraction of the content size, so a stale size would shift the text.
    if (m_contentDirty) {
        Node::setContentSize(m_renderLabel->getContentSize());
        m_contentDirty = false;
    }
    Node::visit(renderer, parentTransform, parentFlags);
}

const Size& LabelTTF::getContentSize() const
{
    // Writes through const to keep the stored size current. The flag is not cleared, so the next
    // visit after a change copies the size again.
    const_cast<LabelTTF*>(this)->Node::setContentSize(m_renderLabel->getContentSize());
    return Node::getContentSize();
}

Rect LabelTTF::getBoundingBox() const
{
    // Refreshes the stored size that Node's box is computed from.
    getContentSize();
    return Node::getBoundingBox();
}

std::string LabelTTF::getDescription() const
{
    return StringUtils::format("<LabelTTF | FontName = %s, FontSize = %f, Label = '%s'>",
                               m_renderLabel->getSystemFontName().c_str(),
                               static_cast<double>(m_renderLabel->getSystemFontSize()), getString().c_str());
}

} // namespace mica
