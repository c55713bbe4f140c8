/*
 * Declares a check box whose five images sit in parallel arrays indexed by the Image enum: sprite,
 * file name, texture type and a flag for pending fitting. The public loaders all feed the private
 * loadImage, and the overridden widget hooks choose which sprites show and when they are resized.
 * Taps arrive through releaseUpEvent, which ends in selectedEvent and the listener set by
 * addEventListener.
 */
#pragma once

#include <functional>
#include <string>

#include "core/base/ObjectFactory.h"
#include "widgets/Widget.h"

namespace mica {

// A forward declaration is enough, as the header holds just pointers to sprites.
class Sprite;

namespace ui {

/**
 * @brief A two-state check box drawn from five sprites: the box (normal, pressed, disabled) and
 * the check mark (enabled, disabled). Each completed tap toggles the state and reports it once,
 * after the widget's touch-ended and click callbacks; `setSelected` changes it silently.
 */
class CheckBox : public Widget {
public:
    // selectedEvent also passes these values on as plain ints, so renumbering them would change
    // what that listener receives.
    enum class EventType { SELECTED = 0, UNSELECTED = 1 };
    using ccCheckBoxCallback = std::function<void(Ref*, EventType)>;

    static CheckBox* create();
    static CheckBox* create(const std::string& backGround, const std::string& backGroundSelected,
                            const std::string& cross, const std::string& backGroundDisabled,
                            const std::string& frontCrossDisabled, TextureResType texType = TextureResType::LOCAL);
    /// The object factory's creator.
    static Ref* createInstance();

    ~CheckBox() override;

    bool init() override;
    virtual bool init(const std::string& backGround, const std::string& backGroundSelected, const std::string& cross,
                      const std::string& backGroundDisabled, const std::string& frontCrossDisabled,
                      TextureResType texType = TextureResType::LOCAL);

    // An empty name, or the name and type last loaded, loads nothing.
    void loadTextures(const std::string& backGround, const std::string& backGroundSelected, const std::string& cross,
                      const std::string& backGroundDisabled, const std::string& frontCrossDisabled,
                      TextureResType texType = TextureResType::LOCAL);
    void loadTextureBackGround(const std::string& name, TextureResType texType = TextureResType::LOCAL);
    void loadTextureBackGroundSelected(const std::string& name, TextureResType texType = TextureResType::LOCAL);
    void loadTextureFrontCross(const std::string& name, TextureResType texType = TextureResType::LOCAL);
    void loadTextureBackGroundDisabled(const std::string& name, TextureResType texType = TextureResType::LOCAL);
    void loadTextureFrontCrossDisabled(const std::string& name, TextureResType texType = TextureResType::LOCAL);

    /// Sends no event.
    void setSelected(bool selected);
    bool isSelected() const { return m_isSelected; }
    // Holds a single callback: a new one replaces the last, and an empty one stops the reports to
    // it.
    void addEventListener(const ccCheckBoxCallback& callback) { m_checkBoxEventCallback = callback; }

    std::string getDescription() const override;
    Node* getVirtualRenderer() override;
    // Measured on the normal box image, without the scale that fitImage gives it.
    Size getVirtualRendererSize() const override;

    static ObjectFactory::TInfo __Type;

protected:
    CheckBox();

    void initRenderer() override;
    void onSizeChanged() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void releaseUpEvent() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    // Sizes the four arrays and bounds the loops, so it has to grow with the Image enum.
    static constexpr int kImageCount = 5;
    // Unscoped, so that a value can index the arrays directly.
    enum Image { BACKGROUND, BACKGROUND_SELECTED, FRONT_CROSS, BACKGROUND_DISABLED, FRONT_CROSS_DISABLED };

    // Null until initRenderer fills them, so setSelected and the loaders must come after it.
    Sprite* m_renderers[kImageCount]{};
    bool m_isSelected{true};
    ccCheckBoxCallback m_checkBoxEventCallback;
    TextureResType m_texTypes[kImageCount]{TextureResType::LOCAL, TextureResType::LOCAL, TextureResType::LOCAL,
                                           TextureResType::LOCAL, TextureResType::LOCAL};
    std::string m_fileNames[kImageCount];
    // True from the start, so the first adaptRenderers fits the sprites even if no size change
    // came before.
    bool m_adaptDirty[kImageCount]{true, true, true, true, true};

private:
    void loadImage(Image image, const std::string& name, TextureResType texType);
    void fitImage(Image image);
    void selectedEvent(EventType type);
};

} // namespace ui
} // namespace mica
