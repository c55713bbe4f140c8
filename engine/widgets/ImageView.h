#pragma once

#include <string>

#include "core/base/ObjectFactory.h"
#include "widgets/Widget.h"

namespace mica::ui {

class Scale9Sprite;

/**
 * @brief A widget showing one image, from a file or a sprite frame, scaled to the widget's size
 * or nine-sliced. Loading the name and type already shown does nothing; a file or frame that
 * cannot be loaded leaves the image shown before.
 */
class ImageView : public Widget {
public:
    static ImageView* create();
    static ImageView* create(const std::string& imageFileName, TextureResType texType = TextureResType::LOCAL);
    /// The object factory's creator.
    static Ref* createInstance();

    bool init() override;
    virtual bool init(const std::string& imageFileName, TextureResType texType);

    void loadTexture(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    /// Shows a part of the texture; only with nine-slice drawing off.
    void setTextureRect(const Rect& rect);
    /// On, it turns content adaptation off until it is switched off again.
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
    ImageView() = default;

    void initRenderer() override;
    void onSizeChanged() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    bool m_scale9Enabled{false};
    bool m_prevIgnoreSize{true};
    Rect m_capInsets;
    Scale9Sprite* m_imageRenderer{nullptr};
    std::string m_textureFile;
    TextureResType m_imageTexType{TextureResType::LOCAL};
    Size m_imageTextureSize;
    bool m_imageRendererAdaptDirty{true};

private:
    void imageTextureScaleChangedWithSize();
};

} // namespace mica::ui
