#pragma once

#include <string>

#include "core/base/ObjectFactory.h"
#include "widgets/Widget.h"

namespace mica {

class Label;

namespace ui {

class Scale9Sprite;

/**
 * @brief A push button: normal, pressed and disabled images (each plain-scaled or nine-sliced)
 * and an optional title. Pressing zooms the pressed image (with the pressed action on), scales
 * the normal image by the zoom scale (no pressed image) or tints it grey (no pressed image,
 * nine-sliced). Taps reach the widget's touch and click callbacks.
 *
 * The pressed and disabled renderers and the title label are made when first needed (an image,
 * a title setter, or a caller asking for them), so that rows of a long list pay only for what
 * they show.
 */
class Button : public LazilySizedWidget {
public:
    static Button* create();
    static Button* create(const std::string& normalImage, const std::string& selectedImage = "",
                          const std::string& disableImage = "", TextureResType texType = TextureResType::LOCAL);
    /// The object factory's creator.
    static Ref* createInstance();

    ~Button() override;

    bool init() override;
    virtual bool init(const std::string& normalImage, const std::string& selectedImage,
                      const std::string& disableImage, TextureResType texType = TextureResType::LOCAL);

    // An empty name, or the name and type last loaded, loads nothing.
    void loadTextures(const std::string& normal, const std::string& selected, const std::string& disabled,
                      TextureResType texType = TextureResType::LOCAL);
    void loadTextureNormal(const std::string& normal, TextureResType texType = TextureResType::LOCAL);
    void loadTexturePressed(const std::string& selected, TextureResType texType = TextureResType::LOCAL);
    void loadTextureDisabled(const std::string& disabled, TextureResType texType = TextureResType::LOCAL);

    virtual void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return m_scale9Enabled; }
    // An inset rectangle wider (taller) than the state's image becomes zero on that axis.
    void setCapInsets(const Rect& capInsets);
    void setCapInsetsNormalRenderer(const Rect& capInsets);
    const Rect& getCapInsetsNormalRenderer() const { return m_capInsetsNormal; }
    void setCapInsetsPressedRenderer(const Rect& capInsets);
    const Rect& getCapInsetsPressedRenderer() const { return m_capInsetsPressed; }
    void setCapInsetsDisabledRenderer(const Rect& capInsets);
    const Rect& getCapInsetsDisabledRenderer() const { return m_capInsetsDisabled; }

    void setPressedActionEnabled(bool enabled) { m_pressedActionEnabled = enabled; }
    void setZoomScale(float scale) { m_zoomScale = scale; }
    float getZoomScale() const { return m_zoomScale; }

    void setTitleText(const std::string& text);
    const std::string& getTitleText() const;
    void setTitleColor(const Color3B& color);
    const Color3B& getTitleColor() const;
    void setTitleFontSize(float size);
    float getTitleFontSize() const { return static_cast<float>(m_fontSize); }
    /// A name that is no existing file is taken as a system font name.
    void setTitleFontName(const std::string& fontName);
    const std::string& getTitleFontName() const { return m_fontName; }
    /// Makes the title label if the button has none yet.
    Label* getTitleRenderer() const;

    /// The larger of the title's and the normal image's sizes, on each axis.
    virtual Size getNormalSize() const;

    std::string getDescription() const override;
    /// Refused while nine-sliced.
    void ignoreContentAdaptWithSize(bool ignore) override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    static ObjectFactory::TInfo __Type;

protected:
    Button();

    void initRenderer() override;
    void onSizeChanged() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void adaptRenderers() override;
    void fitContentToRenderer() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    enum class FontKind { SYSTEM, TTF };

    Scale9Sprite* m_buttonNormalRenderer{nullptr};
    Scale9Sprite* m_buttonClickedRenderer{nullptr};
    Scale9Sprite* m_buttonDisableRenderer{nullptr};
    Label* m_titleRenderer{nullptr};
    float m_zoomScale{0.1f};
    std::string m_normalFileName;
    std::string m_clickedFileName;
    std::string m_disabledFileName;
    bool m_prevIgnoreSize{true};
    bool m_scale9Enabled{false};
    Rect m_capInsetsNormal;
    Rect m_capInsetsPressed;
    Rect m_capInsetsDisabled;
    TextureResType m_normalTexType{TextureResType::LOCAL};
    TextureResType m_pressedTexType{TextureResType::LOCAL};
    TextureResType m_disabledTexType{TextureResType::LOCAL};
    Size m_normalTextureSize;
    Size m_pressedTextureSize;
    Size m_disabledTextureSize;
    bool m_pressedActionEnabled{false};
    float m_normalTextureScaleXInSize{1.0f};
    float m_normalTextureScaleYInSize{1.0f};
    float m_pressedTextureScaleXInSize{1.0f};
    float m_pressedTextureScaleYInSize{1.0f};
    bool m_normalTextureLoaded{false};
    bool m_pressedTextureLoaded{false};
    bool m_disabledTextureLoaded{false};
    bool m_normalTextureAdaptDirty{true};
    bool m_pressedTextureAdaptDirty{true};
    bool m_disabledTextureAdaptDirty{true};
    std::string m_fontName{"Thonburi"};
    int m_fontSize{10};
    FontKind m_type{FontKind::SYSTEM};
    float m_titleScaleX{1.0f};
    float m_titleScaleY{1.0f};

private:
    enum class State { NORMAL, PRESSED, DISABLED };
    void loadTexture(State state, const std::string& name, TextureResType texType);
    void setStateCapInsets(State state, const Rect& capInsets);
    void fitTexture(State state);
    void updateContentSize();
    // The state's renderer, made (with the button's insets, mode and state) if it does not exist.
    Scale9Sprite* stateRenderer(State state);
    Scale9Sprite* existingRenderer(State state) const;
    Label* titleRenderer();
    // The title's placement readers call it: the title is centred on a size measured lazily.
    static void placeTitle(Node* owner);
    // Scales the title (at once, or by the zoom action), or the one made later.
    void scaleTitle(float scaleX, float scaleY, bool animated);
};

} // namespace ui
} // namespace mica
