/*
 * Draws a two-state box from five sprites and flips its state at the end of a tap. Images come in
 * through loadImage, which loads the sprite and marks it dirty; adaptRenderers later fits the
 * dirty ones to the widget's size. Visibility is shared: the press-state handlers pick the box
 * image, while setSelected shows or hides the enabled mark. Both need the sprites, so Widget::init
 * has to succeed before an image is loaded or the state is set.
 */
#include "widgets/CheckBox.h"

#include <new>

#include "scene/Sprite.h"

namespace mica::ui {

ObjectFactory::TInfo CheckBox::__Type("CheckBox", &CheckBox::createInstance);

CheckBox::CheckBox()
{
    setTouchEnabled(true);
}

CheckBox::~CheckBox() = default;

CheckBox* CheckBox::create()
{
    auto* widget = new (std::nothrow) CheckBox();
    if (widget != nullptr && widget->init()) {
        widget->autorelease();
        return widget;
    }
    // Reached when init fails or the allocation gave null; deleting null does nothing.
    delete widget;
    return nullptr;
}

CheckBox* CheckBox::create(const std::string& backGround, const std::string& backGroundSelected,
                           const std::string& cross, const std::string& backGroundDisabled,
                           const std::string& frontCrossDisabled, TextureResType texType)
{
    auto* widget = new (std::nothrow) CheckBox();
    if (widget != nullptr
        && widget->init(backGround, backGroundSelected, cross, backGroundDisabled, frontCrossDisabled, texType)) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

Ref* CheckBox::createInstance()
{
    return create();
}

bool CheckBox::init()
{
    if (!Widget::init())
        return false;
    // m_isSelected starts true, so this call gets past the equality check in setSelected and
    // really hides the mark. With a false start the new box would count as unselected yet still
    // show its mark.
    setSelected(false);
    return true;
}

bool CheckBox::init(const std::string& backGround, const std::string& backGroundSelected, const std::string& cross,
                    const std::string& backGroundDisabled, const std::string& frontCrossDisabled,
                    TextureResType texType)
{
    if (!init())
        return false;
    loadTextures(backGround, backGroundSelected, cross, backGroundDisabled, frontCrossDisabled, texType);
    return true;
}

void CheckBox::initRenderer()
{
    for (Sprite*& renderer : m_renderers) {
        renderer = Sprite::create();
        addProtectedChild(renderer, -1, -1);
        keepRenderer(renderer);
    }
}

std::string CheckBox::getDescription() const
{
    return "CheckBox";
}

void CheckBox::loadTextures(const std::string& backGround, const std::string& backGroundSelected,
                            const std::string& cross, const std::string& backGroundDisabled,
                            const std::string& frontCrossDisabled, TextureResType texType)
{
    loadTextureBackGround(backGround, texType);
    loadTextureBackGroundSelected(backGroundSelected, texType);
    loadTextureFrontCross(cross, texType);
    loadTextureBackGroundDisabled(backGroundDisabled, texType);
    loadTextureFrontCrossDisabled(frontCrossDisabled, texType);
}

void CheckBox::loadTextureBackGround(const std::string& name, TextureResType texType)
{
    loadImage(BACKGROUND, name, texType);
}

void CheckBox::loadTextureBackGroundSelected(const std::string& name, TextureResType texType)
{
    loadImage(BACKGROUND_SELECTED, name, texType);
}

void CheckBox::loadTextureFrontCross(const std::string& name, TextureResType texType)
{
    loadImage(FRONT_CROSS, name, texType);
}

void CheckBox::loadTextureBackGroundDisabled(const std::string& name, TextureResType texType)
{
    loadImage(BACKGROUND_DISABLED, name, texType);
}

void CheckBox::loadTextureFrontCrossDisabled(const std::string& name, TextureResType texType)
{
    loadImage(FRONT_CROSS_DISABLED, name, texType);
}

void CheckBox::loadImage(Image image, const std::string& name, TextureResType texType)
{
    if (name.empty() || (m_fileNames[image] == name && m_texTypes[image] == texType))
        return;
    // The same name with another type still loads, since LOCAL sets a texture by name and PLIST a
    // sprite frame.
    m_fileNames[image] = name;
    m_texTypes[image] = texType;
    switch (texType) {
    case TextureResType::LOCAL:
        m_renderers[image]->setTexture(name);
        break;
    case TextureResType::PLIST:
        m_renderers[image]->setSpriteFrame(name);
        break;
    }
    updateChildrenDisplayedRGBA();
    // The normal box image alone sets the widget's natural size; a larger mark or pressed image
    // does not change it.
    if (image == BACKGROUND)
        updateContentSizeWithTextureSize(m_renderers[BACKGROUND]->getContentSize());
    // The new image may differ in size from the old one, so its scale has to be worked out again.
    m_adaptDirty[image] = true;
}

void CheckBox::setSelected(bool selected)
{
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    m_renderers[FRONT_CROSS]->setVisible(selected);
}

void CheckBox::releaseUpEvent()
{
    // A touch-ended callback may take the box out of the tree.
    retain();
    Widget::releaseUpEvent();
    // The state flips before the event goes out, so a callback that asks isSelected gets the new
    // value: from false it becomes true, and SELECTED is sent.
    setSelected(!m_isSelected);
    selectedEvent(m_isSelected ? EventType::SELECTED : EventType::UNSELECTED);
    release();
}

void CheckBox::selectedEvent(EventType type)
{
    // Holds the box across both callbacks: the first may drop the last outside reference, and
    // m_mcsEventCallback is still read after it.
    retain();
    if (m_checkBoxEventCallback)
        m_checkBoxEventCallback(this, type);
    if (m_mcsEventCallback)
        m_mcsEventCallback(this, static_cast<int>(type));
    release();
}

Node* CheckBox::getVirtualRenderer()
{
    return m_renderers[BACKGROUND];
}

Size CheckBox::getVirtualRendererSize() const
{
    return m_renderers[BACKGROUND]->getContentSize();
}

void CheckBox::onSizeChanged()
{
    Widget::onSizeChanged();
    for (bool& dirty : m_adaptDirty)
        dirty = true;
}

void CheckBox::adaptRenderers()
{
    for (int i = 0; i < kImageCount; ++i) {
        if (m_adaptDirty[i]) {
            fitImage(static_cast<Image>(i));
            m_adaptDirty[i] = false;
        }
    }
}

// Stretches each axis by itself, so proportions may change: a 40 by 40 texture in a 60 by 20 box
// gets scales 1.5 and 0.5 and is placed at (30, 10). With m_ignoreSize set, the scale stays 1 and
// the sprite is still placed at the middle.
void CheckBox::fitImage(Image image)
{
    Sprite* renderer = m_renderers[image];
    const Size& size = getContentSize();
    if (m_ignoreSize) {
        renderer->setScale(1.0f);
    } else {
        const Size textureSize = renderer->getContentSize();
        // A sprite without an image can have zero size, which must not be divided by. It is left
        // unplaced; loading an image marks it dirty and brings it back here.
        if (textureSize.width <= 0.0f || textureSize.height <= 0.0f) {
            renderer->setScale(1.0f);
            return;
        }
        renderer->setScaleX(size.width / textureSize.width);
        renderer->setScaleY(size.height / textureSize.height);
    }
    renderer->setPosition(Vec2(size.width * 0.5f, size.height * 0.5f));
}

void CheckBox::onPressStateChangedToNormal()
{
    m_renderers[BACKGROUND]->setVisible(true);
    m_renderers[BACKGROUND_SELECTED]->setVisible(false);
    m_renderers[BACKGROUND_DISABLED]->setVisible(false);
    m_renderers[FRONT_CROSS_DISABLED]->setVisible(false);
    // The disabled state hides the enabled mark, so it has to be brought back here. An unselected
    // box needs no branch, as setSelected has already hidden its mark.
    if (m_isSelected)
        m_renderers[FRONT_CROSS]->setVisible(true);
}

// Swaps the box image and leaves the enabled mark as it was, so a selected box keeps its mark
// while held down.
void CheckBox::onPressStateChangedToPressed()
{
    m_renderers[BACKGROUND]->setVisible(false);
    m_renderers[BACKGROUND_SELECTED]->setVisible(true);
    m_renderers[BACKGROUND_DISABLED]->setVisible(false);
    m_renderers[FRONT_CROSS_DISABLED]->setVisible(false);
}

void CheckBox::onPressStateChangedToDisabled()
{
    m_renderers[BACKGROUND]->setVisible(false);
    m_renderers[BACKGROUND_SELECTED]->setVisible(false);
    m_renderers[FRONT_CROSS]->setVisible(false);
    m_renderers[BACKGROUND_DISABLED]->setVisible(true);
    if (m_isSelected)
        m_renderers[FRONT_CROSS_DISABLED]->setVisible(true);
}

Widget* CheckBox::createCloneInstance()
{
    return CheckBox::create();
}

void CheckBox::copySpecialProperties(Widget* model)
{
    auto* checkBox = dynamic_cast<CheckBox*>(model);
    if (checkBox == nullptr)
        return;
    // Empty names in the model are skipped by loadImage.
    for (int i = 0; i < kImageCount; ++i)
        loadImage(static_cast<Image>(i), checkBox->m_fileNames[i], checkBox->m_texTypes[i]);
    setSelected(checkBox->m_isSelected);
    // The clone gets copies of the callbacks; pointers captured in them still refer to the same
    // objects as the model's.
    m_checkBoxEventCallback = checkBox->m_checkBoxEventCallback;
    addMCSEventListener(checkBox->m_mcsEventCallback);
}

} // namespace mica::ui
