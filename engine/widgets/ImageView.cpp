/*
 * Shows one image through a protected Scale9Sprite child, either scaled to the widget or
 * nine-sliced. Loading, resizing and switching nine-slice mode raise m_imageRendererAdaptDirty,
 * and adaptRenderers later does the fitting once for all of them. Nine-slicing and content
 * adaptation exclude each other, so the adaptation setting is put aside in m_prevIgnoreSize while
 * slicing is on.
 */
#include "widgets/ImageView.h"

#include <new>

#include "scene/Sprite.h"
#include "widgets/RendererImage.h"
#include "widgets/Scale9Sprite.h"

namespace mica::ui {

ObjectFactory::TInfo ImageView::__Type("ImageView", &ImageView::createInstance);

ImageView* ImageView::create()
{
    auto* widget = new (std::nothrow) ImageView();
    if (widget != nullptr && widget->init()) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

ImageView* ImageView::create(const std::string& imageFileName, TextureResType texType)
{
    auto* widget = new (std::nothrow) ImageView();
    if (widget != nullptr && widget->init(imageFileName, texType)) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

Ref* ImageView::createInstance()
{
    return create();
}

bool ImageView::init()
{
    if (!Widget::init())
        return false;
    m_imageTexType = TextureResType::LOCAL;
    return true;
}

bool ImageView::init(const std::string& imageFileName, TextureResType texType)
{
    if (!Widget::init())
        return false;
    loadTexture(imageFileName, texType);
    return true;
}

void ImageView::initRenderer()
{
    // loadTexture, setScale9Enabled and the fitting use m_imageRenderer without a null check, so
    // this has to run before them.
    m_imageRenderer = Scale9Sprite::create();
    m_imageRenderer->setScale9Enabled(false);
    addProtectedChild(m_imageRenderer, -1, -1);
    keepRenderer(m_imageRenderer);
}

std::string ImageView::getDescription() const
{
    return "ImageView";
}

void ImageView::loadTexture(const std::string& fileName, TextureResType texType)
{
    if (fileName.empty() || (m_textureFile == fileName && m_imageTexType == texType))
        return;
    m_textureFile = fileName;
    m_imageTexType = texType;
    detail::loadRendererImage(m_imageRenderer, fileName, texType);
    // Kept apart from the renderer: getVirtualRendererSize reports this size, whatever size the
    // renderer has later.
    m_imageTextureSize = m_imageRenderer->getContentSize();
    updateChildrenDisplayedRGBA();
    updateContentSizeWithTextureSize(m_imageTextureSize);
    m_imageRendererAdaptDirty = true;
}

void ImageView::setTextureRect(const Rect& rect)
{
    if (m_scale9Enabled)
        return;
    if (Sprite* sprite = m_imageRenderer->getSprite())
        sprite->setTextureRect(rect);
}

void ImageView::setScale9Enabled(bool enabled)
{
    if (m_scale9Enabled == enabled)
        return;
    m_scale9Enabled = enabled;
    m_imageRenderer->setScale9Enabled(enabled);
    if (m_scale9Enabled) {
        // The call below overwrites m_prevIgnoreSize with false, so the earlier setting is saved
        // first and written back after. With adaptation on before, m_prevIgnoreSize ends up true
        // and m_ignoreSize false.
        const bool ignoreBefore = m_ignoreSize;
        ignoreContentAdaptWithSize(false);
        m_prevIgnoreSize = ignoreBefore;
    } else {
        // m_scale9Enabled is already false here, so the override does not refuse to turn
        // adaptation on again.
        ignoreContentAdaptWithSize(m_prevIgnoreSize);
    }
    // Insets given while nine-slicing was off were only stored; this hands them to the renderer.
    setCapInsets(m_capInsets);
    // The renderer went back to the image's own size: fit it again even when the widget's did not change.
    m_imageRendererAdaptDirty = true;
}

void ImageView::setCapInsets(const Rect& capInsets)
{
    m_capInsets = capInsets;
    if (m_scale9Enabled)
        m_imageRenderer->setCapInsets(capInsets);
}

void ImageView::ignoreContentAdaptWithSize(bool ignore)
{
    if (m_scale9Enabled && ignore)
        return;
    Widget::ignoreContentAdaptWithSize(ignore);
    m_prevIgnoreSize = ignore;
}

Node* ImageView::getVirtualRenderer()
{
    return m_imageRenderer;
}

Size ImageView::getVirtualRendererSize() const
{
    return m_imageTextureSize;
}

void ImageView::onSizeChanged()
{
    Widget::onSizeChanged();
    m_imageRendererAdaptDirty = true;
}

void ImageView::adaptRenderers()
{
    if (m_imageRendererAdaptDirty) {
        imageTextureScaleChangedWithSize();
        m_imageRendererAdaptDirty = false;
    }
}

void ImageView::imageTextureScaleChangedWithSize()
{
    const Size size = getContentSize();
    if (!m_ignoreSize) {
        if (m_scale9Enabled) {
            // A scale left from plain drawing would stretch the nine-sliced image once more.
            m_imageRenderer->setScale(1);
            m_imageRenderer->setPreferredSize(size);
        } else {
            const Size& textureSize = m_imageRenderer->getContentSize();
            // An image without area has no ratio to scale by; dividing would give infinity or NaN.
            // The position is left as it was.
            if (textureSize.width <= 0 || textureSize.height <= 0) {
                m_imageRenderer->setScale(1);
                return;
            }
            // A 50 x 20 image in a 100 x 10 widget gets the scales 2 and 0.5.
            m_imageRenderer->setScaleX(size.width / textureSize.width);
            m_imageRenderer->setScaleY(size.height / textureSize.height);
        }
    } else if (!m_scale9Enabled) {
        // The widget ignores its custom size here, so the image is drawn at its own size and only
        // centred.
        m_imageRenderer->setScale(1);
    }
    m_imageRenderer->setPosition(Vec2(size.width / 2, size.height / 2));
}

Widget* ImageView::createCloneInstance()
{
    return ImageView::create();
}

void ImageView::copySpecialProperties(Widget* model)
{
    auto* imageView = dynamic_cast<ImageView*>(model);
    if (imageView == nullptr)
        return;
    m_prevIgnoreSize = imageView->m_prevIgnoreSize;
    setScale9Enabled(imageView->m_scale9Enabled);
    loadTexture(imageView->m_textureFile, imageView->m_imageTexType);
    // Has to follow setScale9Enabled, as insets reach the renderer only while nine-slicing is on.
    setCapInsets(imageView->m_capInsets);
}

} // namespace mica::ui
