/*
 * Draws a progress bar through a single child renderer, which a plain bar shows by cutting the
 * sprite's texture rectangle and a nine-sliced bar by changing its preferred size. Both depend on
 * m_totalLength, the length of a full bar, which only barRendererScaleChangedWithSize sets; until
 * it is positive, updateProgressBar does nothing. Loading a texture runs that fitting at once,
 * while a size change only marks it dirty for adaptRenderers. The anchor sits on the edge the bar
 * fills from, so a shorter bar shrinks towards that edge.
 */
#include "widgets/LoadingBar.h"

#include <new>

#include "core/math/SafeFloat.h"
#include "scene/Sprite.h"
#include "widgets/RendererImage.h"
#include "widgets/Scale9Sprite.h"

namespace mica::ui {

ObjectFactory::TInfo LoadingBar::__Type("LoadingBar", &LoadingBar::createInstance);

LoadingBar* LoadingBar::create()
{
    auto* widget = new (std::nothrow) LoadingBar();
    if (widget != nullptr && widget->init()) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

// The texture goes first because loading fits the bar, which can give setPercent a length to draw
// against.
LoadingBar* LoadingBar::create(const std::string& textureName, float percentage)
{
    LoadingBar* widget = create();
    if (widget != nullptr) {
        widget->loadTexture(textureName);
        widget->setPercent(percentage);
    }
    return widget;
}

Ref* LoadingBar::createInstance()
{
    return create();
}

// The anchor has to match the default LEFT direction here, since setDirection returns early when
// asked for the direction already set.
void LoadingBar::initRenderer()
{
    m_barRenderer = Scale9Sprite::create();
    m_barRenderer->setScale9Enabled(false);
    addProtectedChild(m_barRenderer, -1, -1);
    keepRenderer(m_barRenderer);
    m_barRenderer->setAnchorPoint(Vec2(0, 0.5f));
}

std::string LoadingBar::getDescription() const
{
    return "LoadingBar";
}

// The cut keeps the left part of the image, so a bar filling from the right is mirrored to put the
// image's start at its right edge. Nine-sliced bars are left unmirrored.
void LoadingBar::setFlippedSprite(bool flipped)
{
    if (m_scale9Enabled)
        return;
    if (Sprite* sprite = m_barRenderer->getSprite())
        sprite->setFlippedX(flipped);
}

void LoadingBar::setDirection(Direction direction)
{
    if (m_direction == direction)
        return;
    m_direction = direction;
    const float middle = getContentSize().height * 0.5f;
    switch (m_direction) {
    case Direction::LEFT:
        m_barRenderer->setAnchorPoint(Vec2(0, 0.5f));
        m_barRenderer->setPosition(Vec2(0, middle));
        setFlippedSprite(false);
        break;
    case Direction::RIGHT:
        m_barRenderer->setAnchorPoint(Vec2(1, 0.5f));
        m_barRenderer->setPosition(Vec2(m_totalLength, middle));
        setFlippedSprite(true);
        break;
    }
}

void LoadingBar::loadTexture(const std::string& texture, TextureResType texType)
{
    if (texture.empty())
        return;
    m_renderBarTexType = texType;
    m_textureFile = texture;
    detail::loadRendererImage(m_barRenderer, texture, texType);
    // Read after the load and before the fitting below, which divides by it.
    m_barRendererTextureSize = m_barRenderer->getContentSize();
    switch (m_direction) {
    case Direction::LEFT:
        m_barRenderer->setAnchorPoint(Vec2(0, 0.5f));
        setFlippedSprite(false);
        break;
    case Direction::RIGHT:
        m_barRenderer->setAnchorPoint(Vec2(1, 0.5f));
        setFlippedSprite(true);
        break;
    }
    m_barRenderer->setCapInsets(m_capInsets);
    updateChildrenDisplayedRGBA();
    barRendererScaleChangedWithSize();
    updateContentSizeWithTextureSize(m_barRendererTextureSize);
    m_barRendererAdaptDirty = true;
}

void LoadingBar::setScale9Enabled(bool enabled)
{
    if (m_scale9Enabled == enabled)
        return;
    // Set before the calls below, because ignoreContentAdaptWithSize refuses true while this flag
    // is on: switching off must clear it first for the earlier setting to be restored.
    m_scale9Enabled = enabled;
    m_barRenderer->setScale9Enabled(enabled);
    if (m_scale9Enabled) {
        // Saved first, because the next call overwrites m_prevIgnoreSize with false.
        const bool ignoreBefore = m_ignoreSize;
        ignoreContentAdaptWithSize(false);
        m_prevIgnoreSize = ignoreBefore;
    } else {
        ignoreContentAdaptWithSize(m_prevIgnoreSize);
    }
    setCapInsets(m_capInsets);
    updateProgressBar();
    // The renderer went back to the image's own size: fit it again even when the widget's did not change.
    m_barRendererAdaptDirty = true;
}

void LoadingBar::setCapInsets(const Rect& capInsets)
{
    m_capInsets = capInsets;
    if (m_scale9Enabled)
        m_barRenderer->setCapInsets(capInsets);
}

void LoadingBar::setPercent(float percent)
{
    // Clamping comes before the comparison, so 140 on a full bar becomes 100 and changes nothing.
    percent = clampFloat(percent, 0.0f, 100.0f);
    if (m_percent == percent)
        return;
    m_percent = percent;
    updateProgressBar();
}

void LoadingBar::updateProgressBar()
{
    if (m_totalLength <= 0)
        return;
    const float fraction = m_percent / 100.0f;
    if (m_scale9Enabled) {
        m_barRenderer->setPreferredSize(Size(fraction * m_totalLength, getContentSize().height));
        return;
    }
    Sprite* sprite = m_barRenderer->getSprite();
    if (sprite == nullptr)
        return;
    Rect rect = sprite->getTextureRect();
    // Computed from the size recorded at load, not from the current rectangle, so successive cuts
    // don't compound: a 200-wide image at 25 percent gives 50, whatever was shown before.
    rect.size.width = m_barRendererTextureSize.width * fraction;
    sprite->setTextureRect(rect, sprite->isTextureRectRotated(), rect.size);
}

void LoadingBar::ignoreContentAdaptWithSize(bool ignore)
{
    if (m_scale9Enabled && ignore)
        return;
    Widget::ignoreContentAdaptWithSize(ignore);
    m_prevIgnoreSize = ignore;
}

Node* LoadingBar::getVirtualRenderer()
{
    return m_barRenderer;
}

// The uncut size, so the percentage doesn't affect it.
Size LoadingBar::getVirtualRendererSize() const
{
    return m_barRendererTextureSize;
}

void LoadingBar::onSizeChanged()
{
    Widget::onSizeChanged();
    m_barRendererAdaptDirty = true;
}

void LoadingBar::adaptRenderers()
{
    if (m_barRendererAdaptDirty) {
        barRendererScaleChangedWithSize();
        m_barRendererAdaptDirty = false;
    }
}

void LoadingBar::barRendererScaleChangedWithSize()
{
    const Size size = getContentSize();
    const Size& textureSize = m_barRendererTextureSize;
    if (m_unifySize) {
        m_totalLength = size.width;
        updateProgressBar();
    } else if (m_ignoreSize) {
        if (!m_scale9Enabled) {
            m_totalLength = textureSize.width;
            m_barRenderer->setScale(1);
        }
    } else {
        m_totalLength = size.width;
        if (m_scale9Enabled) {
            // A scale left from plain drawing would stretch the nine-sliced bar once more.
            m_barRenderer->setScale(1);
            m_barRenderer->setPreferredSize(Size(m_percent / 100.0f * m_totalLength, size.height));
        } else {
            // An image without area would make the scales below divide by zero.
            if (textureSize.width <= 0 || textureSize.height <= 0) {
                m_barRenderer->setScale(1);
                return;
            }
            // Scales for the whole image, leaving the percentage to the cut: a 200-wide image in a
            // 400-wide bar gets scale 2, so a 50-wide cut is drawn 100 wide.
            m_barRenderer->setScaleX(size.width / textureSize.width);
            m_barRenderer->setScaleY(size.height / textureSize.height);
        }
    }
    switch (m_direction) {
    case Direction::LEFT:
        m_barRenderer->setPosition(Vec2(0, size.height * 0.5f));
        break;
    case Direction::RIGHT:
        m_barRenderer->setPosition(Vec2(m_totalLength, size.height * 0.5f));
        break;
    }
}

Widget* LoadingBar::createCloneInstance()
{
    return LoadingBar::create();
}

void LoadingBar::copySpecialProperties(Widget* model)
{
    auto* bar = dynamic_cast<LoadingBar*>(model);
    if (bar == nullptr)
        return;
    m_prevIgnoreSize = bar->m_prevIgnoreSize;
    setScale9Enabled(bar->m_scale9Enabled);
    loadTexture(bar->m_textureFile, bar->m_renderBarTexType);
    setCapInsets(bar->m_capInsets);
    setPercent(bar->m_percent);
    // Comes after the texture because placing a RIGHT bar reads m_totalLength, which the load's
    // fitting may have set.
    setDirection(bar->m_direction);
}

} // namespace mica::ui
