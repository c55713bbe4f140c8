/*
 * Declares a scene node with the older system-font interface, backed by a child Label that holds
 * text, font, alignment and effects. The text and font getters read straight from that label, so
 * there is no second copy to keep in step. The exception is the content size, which the node
 * stores for itself and refreshes from the label on visit or when it is asked for.
 */
#pragma once

#include <string>

#include "renderer/TextureProtocol.h"
#include "scene/Node.h"
#include "text/Label.h"
#include "text/LabelProtocol.h"

namespace mica {

/// A system-font label of the older interface: a node that owns a Label and forwards to it.
class LabelTTF : public Node, public LabelProtocol, public BlendProtocol {
public:
    static LabelTTF* create();
    static LabelTTF* create(const std::string& text, const std::string& fontName, float fontSize,
                            const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::CENTER,
                            TextVAlignment vAlignment = TextVAlignment::TOP);
    static LabelTTF* createWithFontDefinition(const std::string& text, FontDefinition& textDefinition);

    // Can be called again on a label already in use: it overwrites text, font size, dimensions,
    // alignment and font name, leaves the effects alone, and returns true in all cases.
    bool initWithString(const std::string& text, const std::string& fontName, float fontSize,
                        const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::CENTER,
                        TextVAlignment vAlignment = TextVAlignment::TOP);
    bool initWithStringAndTextDefinition(const std::string& text, FontDefinition& textDefinition);

    void setTextDefinition(const FontDefinition& theDefinition);
    const FontDefinition& getTextDefinition() const { return m_renderLabel->getFontDefinition(); }

    // The trailing flags are not used.
    void enableShadow(const Size& shadowOffset, float shadowOpacity, float shadowBlur, bool mustUpdateTexture = true);
    void disableShadow(bool mustUpdateTexture = true);
    void enableStroke(const Color3B& strokeColor, float strokeSize, bool mustUpdateTexture = true);
    void disableStroke(bool mustUpdateTexture = true);
    void setFontFillColor(const Color3B& tintColor, bool mustUpdateTexture = true);

    void setString(const std::string& label) override;
    const std::string& getString() const override { return m_renderLabel->getString(); }
    TextHAlignment getHorizontalAlignment() const { return m_renderLabel->getHorizontalAlignment(); }
    void setHorizontalAlignment(TextHAlignment alignment);
    TextVAlignment getVerticalAlignment() const { return m_renderLabel->getVerticalAlignment(); }
    void setVerticalAlignment(TextVAlignment verticalAlignment);
    const Size& getDimensions() const { return m_renderLabel->getDimensions(); }
    void setDimensions(const Size& dim);
    float getFontSize() const { return m_renderLabel->getSystemFontSize(); }
    void setFontSize(float fontSize);
    const std::string& getFontName() const { return m_renderLabel->getSystemFontName(); }
    void setFontName(const std::string& fontName);

    void setBlendFunc(const BlendFunc& blendFunc) override { m_renderLabel->setBlendFunc(blendFunc); }
    const BlendFunc& getBlendFunc() const override { return m_renderLabel->getBlendFunc(); }
    /// Mirrors the text without changing this node's scale.
    virtual void setFlippedX(bool flippedX);
    virtual void setFlippedY(bool flippedY);

    std::string getDescription() const override;
    const Size& getContentSize() const override;
    Rect getBoundingBox() const override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    // Changes made directly on the returned label do not set m_contentDirty, so visit does not
    // pick up a new size from them; getContentSize does.
    Label* getRenderLabel() const { return m_renderLabel; }

protected:
    LabelTTF();

    // Created and added as a child in the constructor; the methods use it without a null check, so
    // it must stay attached.
    Label* m_renderLabel{nullptr};
    // True from a change that may alter the text's extent until the next visit copies the label's
    // size.
    bool m_contentDirty{false};
};

} // namespace mica
