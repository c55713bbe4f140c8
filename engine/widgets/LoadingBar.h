#pragma once

#include <string>

#include "core/base/ObjectFactory.h"
#include "widgets/Widget.h"

namespace mica::ui {

class Scale9Sprite;

/**
 * @brief A progress bar: one image cut to a percentage (0 to 100) of its length, filling from the
 * left or from the right, drawn plain or nine-sliced. Takes no touches. A percentage set before
 * the bar is first fitted to its size is stored and shown from the next change or fitting.
 */
class LoadingBar : public Widget {
public:
    enum class Direction { LEFT = 0, RIGHT = 1 };

    static LoadingBar* create();
    static LoadingBar* create(const std::string& textureName, float percentage);
    /// The object factory's creator.
    static Ref* createInstance();

    void setDirection(Direction direction);
    Direction getDirection() const { return m_direction; }
    /// An empty name loads nothing; one that cannot be loaded keeps the image shown before.
    void loadTexture(const std::string& texture, TextureResType texType = TextureResType::LOCAL);
    /// Clamped to 0 … 100.
    void setPercent(float percent);
    float getPercent() const { return m_percent; }
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return m_scale9Enabled; }
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return m_capInsets; }

    /// Refused while nine-sliced.
    void ignoreContentAdaptWithSize(bool ignore) override;
    std::string getDescription() const override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    static ObjectFactory::TInfo __Type;

protected:
    LoadingBar() = default;

    void initRenderer() override;
    void onSizeChanged() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    Direction m_direction{Direction::LEFT};
    float m_percent{100};
    float m_totalLength{0};
    Scale9Sprite* m_barRenderer{nullptr};
    TextureResType m_renderBarTexType{TextureResType::LOCAL};
    Size m_barRendererTextureSize;
    bool m_scale9Enabled{false};
    bool m_prevIgnoreSize{true};
    Rect m_capInsets;
    std::string m_textureFile;
    bool m_barRendererAdaptDirty{true};

private:
    void updateProgressBar();
    void barRendererScaleChangedWithSize();
    void setFlippedSprite(bool flipped);
};

} // namespace mica::ui
