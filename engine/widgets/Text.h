#pragma once

#include <string>

#include "core/base/ObjectFactory.h"
#include "text/Label.h"
#include "widgets/Widget.h"

namespace mica::ui {

/**
 * @brief A label widget: one Label as its renderer, a system font or a TrueType file chosen by
 * whether the font name is an existing file, sized to the label unless a size is set (then the
 * label is stretched to it), optionally enlarged while pressed.
 */
class Text : public LazilySizedWidget {
public:
    enum class Type { SYSTEM = 0, TTF = 1 };

    static Text* create();
    static Text* create(const std::string& text, const std::string& fontName, int fontSize);
    /// The object factory's creator.
    static Ref* createInstance();

    ~Text() override;

    virtual bool init(const std::string& text, const std::string& fontName, int fontSize);
    bool init() override;

    void setString(const std::string& text);
    const std::string& getString() const;
    /// In UTF-16 code units.
    int getStringLength() const;
    /// A name that is no existing file is taken as a system font name.
    void setFontName(const std::string& name);
    const std::string& getFontName() const { return m_fontName; }
    void setFontSize(int size);
    int getFontSize() const { return m_fontSize; }
    Type getType() const { return m_type; }
    void setTextAreaSize(const Size& size);
    const Size& getTextAreaSize() const;
    void setTextHorizontalAlignment(TextHAlignment alignment);
    TextHAlignment getTextHorizontalAlignment() const;
    void setTextVerticalAlignment(TextVAlignment alignment);
    TextVAlignment getTextVerticalAlignment() const;
    void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const;
    void enableShadow(const Color4B& color = Color4B(0, 0, 0, 255), const Size& offset = Size(2, -2),
                      int blurRadius = 0);
    void enableOutline(const Color4B& color, int outlineSize = 1);
    /// Only TrueType fonts glow; ignored for a system font.
    void enableGlow(const Color4B& color);
    void disableEffect();
    void setTouchScaleChangeEnabled(bool enabled) { m_touchScaleChangeEnabled = enabled; }
    bool isTouchScaleChangeEnabled() const { return m_touchScaleChangeEnabled; }

    std::string getDescription() const override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    static ObjectFactory::TInfo __Type;

protected:
    Text();

    void initRenderer() override;
    void onSizeChanged() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override {}
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    bool m_touchScaleChangeEnabled{false};
    float m_normalScaleValueX{1.0f};
    float m_normalScaleValueY{1.0f};
    std::string m_fontName{"Thonburi"};
    int m_fontSize{10};
    float m_onSelectedScaleOffset{0.5f};
    Label* m_labelRenderer{nullptr};
    bool m_labelRendererAdaptDirty{true};
    Type m_type{Type::SYSTEM};

private:
    void labelScaleChangedWithSize();
};

} // namespace mica::ui
