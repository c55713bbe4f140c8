/*
 * Declares a scene node that keeps the older bitmap-font interface while a child Label does the
 * layout. Text, blend function, colour and letters are read from or written to that label, so it
 * holds the real state. The node itself keeps the font file name and a copy of the label's size.
 */
#pragma once

#include <string>

#include "renderer/TextureProtocol.h"
#include "scene/Node.h"
#include "text/Label.h"
#include "text/LabelProtocol.h"

namespace mica {

class Sprite;

/// A bitmap-font label of the older interface: a node that owns a Label and forwards to it.
class LabelBMFont : public Node, public LabelProtocol, public BlendProtocol {
public:
    static LabelBMFont* create();
    /// Null when the descriptor cannot be read.
    static LabelBMFont* create(const std::string& text, const std::string& fntFile, float width = 0,
                               TextHAlignment alignment = TextHAlignment::LEFT, const Vec2& imageOffset = Vec2::ZERO);

    bool initWithString(const std::string& text, const std::string& fntFile, float width = 0,
                        TextHAlignment alignment = TextHAlignment::LEFT, const Vec2& imageOffset = Vec2::ZERO);

    void setString(const std::string& newString) override;
    const std::string& getString() const override { return m_label->getString(); }
    virtual void setAlignment(TextHAlignment alignment);
    virtual void setWidth(float width);
    virtual void setLineBreakWithoutSpace(bool breakWithoutSpace);
    void setBlendFunc(const BlendFunc& blendFunc) override { m_label->setBlendFunc(blendFunc); }
    const BlendFunc& getBlendFunc() const override { return m_label->getBlendFunc(); }
    // Same lookup as getChildByTag, returned as a Sprite.
    virtual Sprite* getLetter(int id) { return m_label->getLetter(id); }

    void setFntFile(const std::string& fntFile, const Vec2& imageOffset = Vec2::ZERO);
    const std::string& getFntFile() const { return m_fntFile; }

    std::string getDescription() const override;
    // A const call that still writes: it copies the label's current size into this node before
    // returning it.
    const Size& getContentSize() const override;
    /// The letter with that index (see Label::getLetter).
    Node* getChildByTag(int tag) const override;
    Rect getBoundingBox() const override;
    void setColor(const Color3B& color) override { m_label->setColor(color); }
    void setOpacityModifyRGB(bool isOpacityModifyRGB) override;
    bool isOpacityModifyRGB() const override { return m_label->isOpacityModifyRGB(); }

    Label* getLabel() const { return m_label; }

protected:
    LabelBMFont();
    void takeLabelSize();

    std::string m_fntFile;
    // Created in the constructor and added as a child, which is what keeps it alive. The methods
    // use it without checking for null, so it must not be removed.
    Label* m_label{nullptr};
};

} // namespace mica
