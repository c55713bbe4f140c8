#pragma once

#include <string>

#include "core/base/ObjectFactory.h"
#include "widgets/Widget.h"

namespace mica {

class Label;

namespace ui {

/**
 * @brief Text in a bitmap font. A text set before the font file is kept and shown once the font
 * is set; the label is stretched to the widget's size unless the widget follows the label.
 */
class TextBMFont : public Widget {
public:
    static TextBMFont* create();
    static TextBMFont* create(const std::string& text, const std::string& fntFile);
    /// The object factory's creator.
    static Ref* createInstance();

    ~TextBMFont() override;

    /// An empty name is ignored.
    void setFntFile(const std::string& fileName);
    void setString(const std::string& text);
    const std::string& getString() const { return m_stringValue; }
    /// In UTF-16 code units; 0 until a font file is set.
    int getStringLength() const;

    std::string getDescription() const override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    static ObjectFactory::TInfo __Type;

protected:
    TextBMFont();

    void initRenderer() override;
    void onSizeChanged() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    Label* m_labelBMFontRenderer{nullptr};
    bool m_fntFileHasInit{false};
    std::string m_fntFileName;
    std::string m_stringValue;
    bool m_labelBMFontRendererAdaptDirty{true};

private:
    void labelBMFontScaleChangedWithSize();
};

/**
 * @brief Text in a character map: one image of equally sized glyph cells in character order,
 * the first cell being the first character of `startCharMap`.
 */
class TextAtlas : public Widget {
public:
    static TextAtlas* create();
    static TextAtlas* create(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                             int itemHeight, const std::string& startCharMap);
    /// The object factory's creator.
    static Ref* createInstance();

    ~TextAtlas() override;

    /// Always reloads the character map, even when nothing changed.
    void setProperty(const std::string& stringValue, const std::string& charMapFile, int itemWidth, int itemHeight,
                     const std::string& startCharMap);
    void setString(const std::string& text);
    const std::string& getString() const;
    /// In UTF-16 code units.
    int getStringLength() const;
    void adaptRenderers() override;

    std::string getDescription() const override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    static ObjectFactory::TInfo __Type;

protected:
    TextAtlas();

    void initRenderer() override;
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    Label* m_labelAtlasRenderer{nullptr};
    std::string m_stringValue;
    std::string m_charMapFileName;
    int m_itemWidth{0};
    int m_itemHeight{0};
    std::string m_startCharMap;
    bool m_labelAtlasRendererAdaptDirty{true};

private:
    void labelAtlasScaleChangedWithSize();
};

} // namespace ui
} // namespace mica
