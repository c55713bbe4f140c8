#pragma once

#include <string>
#include <vector>

#include "core/base/Ref.h"
#include "core/base/Vector.h"
#include "scene/Node.h"
#include "widgets/Widget.h"

namespace mica::ui {

/// One piece of a RichText: a text run, an image or a node of the caller's.
class RichElement : public Ref {
public:
    enum class Type { TEXT = 0, IMAGE = 1, CUSTOM = 2 };

    ~RichElement() override = default;
    bool init(int tag, const Color3B& color, unsigned char opacity);

    Type getType() const { return m_type; }
    int getTag() const { return m_tag; }
    const Color3B& getColor() const { return m_color; }
    unsigned char getOpacity() const { return m_opacity; }

protected:
    explicit RichElement(Type type) : m_type(type) {}

    Type m_type;
    int m_tag{0};
    Color3B m_color{0, 0, 0};
    unsigned char m_opacity{0};

    friend class RichText;
};

/// A run of text in one font (a font file, or a system font name when no such file exists).
class RichElementText : public RichElement {
public:
    static RichElementText* create(int tag, const Color3B& color, unsigned char opacity, const std::string& text,
                                   const std::string& fontName, float fontSize);
    bool init(int tag, const Color3B& color, unsigned char opacity, const std::string& text,
              const std::string& fontName, float fontSize);

    const std::string& getText() const { return m_text; }
    const std::string& getFontName() const { return m_fontName; }
    float getFontSize() const { return m_fontSize; }

protected:
    RichElementText() : RichElement(Type::TEXT) {}

    std::string m_text;
    std::string m_fontName;
    float m_fontSize{0};

    friend class RichText;
};

/// An image file.
class RichElementImage : public RichElement {
public:
    static RichElementImage* create(int tag, const Color3B& color, unsigned char opacity, const std::string& filePath);
    bool init(int tag, const Color3B& color, unsigned char opacity, const std::string& filePath);

    const std::string& getFilePath() const { return m_filePath; }

protected:
    RichElementImage() : RichElement(Type::IMAGE) {}

    std::string m_filePath;

    friend class RichText;
};

/// A node of the caller's, retained by the element; the layout moves it and sets its anchor.
class RichElementCustomNode : public RichElement {
public:
    static RichElementCustomNode* create(int tag, const Color3B& color, unsigned char opacity, Node* customNode);
    bool init(int tag, const Color3B& color, unsigned char opacity, Node* customNode);
    ~RichElementCustomNode() override;

    Node* getCustomNode() const { return m_customNode; }

protected:
    RichElementCustomNode() : RichElement(Type::CUSTOM) {}

    Node* m_customNode{nullptr};

    friend class RichText;
};

/**
 * @brief Rich elements laid out left to right in lines. With ignore size off the custom width
 * wraps: a text run that overflows is split at an estimated character (never inside a UTF-8
 * character), an image or node that does not fit starts a new line; lines are bottom-aligned and
 * stacked from the top with the vertical space above each. With ignore size on (the default)
 * everything goes on one line and the widget takes that line's size. The layout is rebuilt at the
 * next draw after the elements or the size change.
 *
 * Elements whose renderer cannot be made (an image that does not load, a font file that is no
 * font) are left out of the layout. Out-of-range indices are ignored.
 */
class RichText : public Widget {
public:
    static RichText* create();

    ~RichText() override;

    /// Ignored unless 0 <= index <= the element count, or for a null element.
    void insertElement(RichElement* element, int index);
    void pushBackElement(RichElement* element);
    /// Ignored unless 0 <= index < the element count.
    void removeElement(int index);
    void removeElement(RichElement* element);
    int getElementCount() const { return static_cast<int>(m_richElements.size()); }

    /// Takes effect at the next layout.
    void setVerticalSpace(float space) { m_verticalSpace = space; }
    float getVerticalSpace() const { return m_verticalSpace; }
    /// Rebuilds the layout when the elements changed.
    void formatText();

    std::string getDescription() const override;
    void setAnchorPoint(const Vec2& anchor) override;
    void ignoreContentAdaptWithSize(bool ignore) override;
    Size getVirtualRendererSize() const override;

protected:
    RichText();

    bool init() override;
    void initRenderer() override;
    void adaptRenderers() override;
    void onSizeChanged() override;

    bool m_formatTextDirty{true};
    Vector<RichElement*> m_richElements;
    std::vector<Vector<Node*>> m_elementRenders;
    float m_leftSpaceWidth{0};
    float m_verticalSpace{0};
    Node* m_elementRenderersContainer{nullptr};

private:
    /// A label for the text in the element's font; null when it cannot be made.
    Node* makeLabel(const std::string& text, const std::string& fontName, float fontSize) const;
    void handleTextRenderer(const std::string& text, const std::string& fontName, float fontSize,
                            const Color3B& color, unsigned char opacity);
    void handleCustomRenderer(Node* renderer);
    void addNewLine();
    void pushToContainer(Node* renderer);
    void formarRenderers();
    void placeContainer();
};

} // namespace mica::ui
