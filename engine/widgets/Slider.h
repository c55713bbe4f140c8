#pragma once

#include <functional>
#include <string>

#include "core/base/ObjectFactory.h"
#include "widgets/Widget.h"

namespace mica {

class Sprite;

namespace ui {

class Scale9Sprite;

/**
 * @brief A horizontal slider: a bar, a progress image filling it from the left up to the value
 * (an integer percentage, 0 to 100) and a ball with normal, pressed and disabled looks. Only the
 * ball starts a drag; each move sets the value from the touch and reports it, changed or not.
 * Before the bar is first fitted to its size (at the first draw) touches leave the value alone.
 */
class Slider : public Widget {
public:
    enum class EventType { PERCENTAGE_CHANGED = 0 };
    using ccSliderCallback = std::function<void(Ref*, EventType)>;

    static Slider* create();
    /// The object factory's creator.
    static Ref* createInstance();

    ~Slider() override;

    // An empty name loads nothing; an image that cannot be loaded keeps what was shown before.
    void loadBarTexture(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    void loadProgressBarTexture(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    void loadSlidBallTextures(const std::string& normal, const std::string& pressed, const std::string& disabled,
                              TextureResType texType = TextureResType::LOCAL);
    void loadSlidBallTextureNormal(const std::string& normal, TextureResType texType = TextureResType::LOCAL);
    void loadSlidBallTexturePressed(const std::string& pressed, TextureResType texType = TextureResType::LOCAL);
    void loadSlidBallTextureDisabled(const std::string& disabled, TextureResType texType = TextureResType::LOCAL);

    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return m_scale9Enabled; }
    void setCapInsets(const Rect& capInsets);
    void setCapInsetsBarRenderer(const Rect& capInsets);
    const Rect& getCapInsetsBarRenderer() const { return m_capInsetsBarRenderer; }
    void setCapInsetProgressBarRebderer(const Rect& capInsets);
    const Rect& getCapInsetsProgressBarRebderer() const { return m_capInsetsProgressBarRenderer; }

    /// Clamped to 0 … 100; sends no event.
    void setPercent(int percent);
    int getPercent() const { return m_percent; }
    void addEventListener(const ccSliderCallback& callback) { m_eventCallback = callback; }

    std::string getDescription() const override;
    /// Whether the point lies on the ball.
    bool hitTest(const Vec2& pt) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    /// Refused while nine-sliced.
    void ignoreContentAdaptWithSize(bool ignore) override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    static ObjectFactory::TInfo __Type;

protected:
    Slider();

    void initRenderer() override;
    void onSizeChanged() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    Scale9Sprite* m_barRenderer{nullptr};
    Scale9Sprite* m_progressBarRenderer{nullptr};
    Size m_progressBarTextureSize;
    Sprite* m_slidBallNormalRenderer{nullptr};
    Sprite* m_slidBallPressedRenderer{nullptr};
    Sprite* m_slidBallDisabledRenderer{nullptr};
    Node* m_slidBallRenderer{nullptr};
    float m_barLength{0};
    int m_percent{0};
    bool m_scale9Enabled{false};
    bool m_prevIgnoreSize{true};
    std::string m_textureFile;
    std::string m_progressBarTextureFile;
    std::string m_slidBallNormalTextureFile;
    std::string m_slidBallPressedTextureFile;
    std::string m_slidBallDisabledTextureFile;
    Rect m_capInsetsBarRenderer;
    Rect m_capInsetsProgressBarRenderer;
    ccSliderCallback m_eventCallback;
    TextureResType m_barTexType{TextureResType::LOCAL};
    TextureResType m_progressBarTexType{TextureResType::LOCAL};
    TextureResType m_ballNTexType{TextureResType::LOCAL};
    TextureResType m_ballPTexType{TextureResType::LOCAL};
    TextureResType m_ballDTexType{TextureResType::LOCAL};
    bool m_barRendererAdaptDirty{true};
    bool m_progressBarRendererDirty{true};

private:
    /// The value at a position along the bar; the current one while the bar has no length.
    int percentAt(float x) const;
    void percentChangedEvent();
    void barRendererScaleChangedWithSize();
    void progressBarRendererScaleChangedWithSize();
    void loadBallTexture(Sprite* ball, const std::string& fileName, TextureResType texType);
};

} // namespace ui
} // namespace mica
