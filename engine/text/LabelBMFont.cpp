/*
 * Puts bitmap-font text into the scene by forwarding to a child Label created in the constructor.
 * The text and layout setters pass their values to that label and then copy its content size onto
 * this node through takeLabelSize. getContentSize copies it again on each read, so layout the
 * label does later is picked up too. The font descriptor has to load first: initWithString stops
 * before setting any text if it does not.
 */
#include "text/LabelBMFont.h"

#include <new>

#include "core/base/StringFormat.h"
#include "core/math/SafeFloat.h"
#include "scene/Sprite.h"

namespace mica {

LabelBMFont* LabelBMFont::create()
{
    auto* label = new (std::nothrow) LabelBMFont();
    if (label)
        label->autorelease();
    return label;
}

LabelBMFont* LabelBMFont::create(const std::string& text, const std::string& fntFile, float width,
                                 TextHAlignment alignment, const Vec2& imageOffset)
{
    auto* label = new (std::nothrow) LabelBMFont();
    if (!label)
        return nullptr;
    if (!label->initWithString(text, fntFile, width, alignment, imageOffset)) {
        delete label;
        return nullptr;
    }
    label->autorelease();
    return label;
}

LabelBMFont::LabelBMFont()
{
    m_label = Label::create();
    // The child's bottom-left corner sits on this node's origin, so both boxes coincide once the
    // size is copied.
    m_label->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    addChild(m_label);
    setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    m_cascadeOpacityEnabled = true;
}

bool LabelBMFont::initWithString(const std::string& text, const std::string& fntFile, float width,
                                 TextHAlignment alignment, const Vec2& imageOffset)
{
    if (!m_label->setBMFontFilePath(fntFile, imageOffset))
        return false;
    m_fntFile = fntFile;
    m_label->setMaxLineWidth(saturatedUnsigned(width));
    m_label->setAlignment(alignment, m_label->getVerticalAlignment());
    m_label->setString(text);
    takeLabelSize();
    return true;
}

// Calls Node's version by name to store the size on this node alone; the inner label is not
// resized.
void LabelBMFont::takeLabelSize() { Node::setContentSize(m_label->getContentSize()); }

void LabelBMFont::setString(const std::string& newString)
{
    m_label->setString(newString);
    takeLabelSize();
}

void LabelBMFont::setAlignment(TextHAlignment alignment)
{
    m_label->setAlignment(alignment, m_label->getVerticalAlignment());
    takeLabelSize();
}

void LabelBMFont::setWidth(float width)
{
    m_label->setMaxLineWidth(saturatedUnsigned(width));
    takeLabelSize();
}

void LabelBMFont::setLineBreakWithoutSpace(bool breakWithoutSpace)
{
    m_label->setLineBreakWithoutSpace(breakWithoutSpace);
    takeLabelSize();
}

void LabelBMFont::setFntFile(const std::string& fntFile, const Vec2& imageOffset)
{
    if (fntFile != m_fntFile) {
        m_fntFile = fntFile;
        // The size is not copied here; getContentSize does it on the next read.
        m_label->setBMFontFilePath(fntFile, imageOffset);
    }
}

void LabelBMFont::setOpacityModifyRGB(bool isOpacityModifyRGB)
{
    m_label->setOpacityModifyRGB(isOpacityModifyRGB);
    for (Node* child : children())
        child->setOpacityModifyRGB(isOpacityModifyRGB);
}

const Size& LabelBMFont::getContentSize() const
{
    const_cast<LabelBMFont*>(this)->takeLabelSize();
    return Node::getContentSize();
}

// The tag is used as a letter index, so tags given to children of this node are not searched.
Node* LabelBMFont::getChildByTag(int tag) const { return m_label->getLetter(tag); }

Rect LabelBMFont::getBoundingBox() const
{
    // Called for its side effect: Node's box is computed from the stored size, which may be out of
    // date.
    getContentSize();
    return Node::getBoundingBox();
}

std::string LabelBMFont::getDescription() const
{
    return StringUtils::format("<LabelBMFont | Tag = %d, Label = '%s'>", m_tag, m_label->getString().c_str());
}

} // namespace mica
