/*
 * Turns touches on a ball into an integer percentage and shows it by moving the ball and by
 * cropping or narrowing a progress image. Loading a bar or progress image, switching nine-slice
 * mode and resizing raise dirty flags, and adaptRenderers does the fitting later. The bar fit
 * writes m_barLength, which links both directions: percentAt divides a touch position by it, and
 * setPercent multiplies by it to place the ball. The fits normally end in setPercent, so the
 * stored value is laid out again for the new size.
 */
#include "widgets/Slider.h"

#include <new>

#include "core/event/Touch.h"
#include "scene/Sprite.h"
#include "widgets/RendererImage.h"
#include "widgets/Scale9Sprite.h"

namespace mica::ui {

ObjectFactory::TInfo Slider::__Type("Slider", &Slider::createInstance);

// The renderer pointers are still null here, so only state that needs no renderer may be set.
Slider::Slider()
{
    setTouchEnabled(true);
}

Slider::~Slider() = default;

// Returns an autoreleased slider, so a caller that wants to keep it must retain it or give it a
// parent. A failed allocation or init yields null, and deleting a null pointer is harmless.
Slider* Slider::create()
{
    auto* widget = new (std::nothrow) Slider();
    if (widget != nullptr && widget->init()) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

Ref* Slider::createInstance()
{
    return create();
}

// Bar and progress image share order -2 and the ball gets -1, so the ball lies above both, and the
// progress image, added second, above the bar.
void Slider::initRenderer()
{
    m_barRenderer = Scale9Sprite::create();
    m_progressBarRenderer = Scale9Sprite::create();
    // Must match the initial m_scale9Enabled, because setScale9Enabled returns early when the flag
    // does not change and would never correct a mismatch.
    m_barRenderer->setScale9Enabled(false);
    m_progressBarRenderer->setScale9Enabled(false);
    // Hung by the middle of its left edge, the image grows to the right only when it is widened or
    // scaled.
    m_progressBarRenderer->setAnchorPoint(Vec2(0, 0.5f));
    addProtectedChild(m_barRenderer, -2, -1);
    addProtectedChild(m_progressBarRenderer, -2, -1);

    m_slidBallNormalRenderer = Sprite::create();
    m_slidBallPressedRenderer = Sprite::create();
    m_slidBallPressedRenderer->setVisible(false);
    m_slidBallDisabledRenderer = Sprite::create();
    m_slidBallDisabledRenderer->setVisible(false);
    m_slidBallRenderer = Node::create();
    m_slidBallRenderer->addChild(m_slidBallNormalRenderer);
    m_slidBallRenderer->addChild(m_slidBallPressedRenderer);
    m_slidBallRenderer->addChild(m_slidBallDisabledRenderer);
    // Colour and opacity set on the ball node have to reach the three images below it.
    m_slidBallRenderer->setCascadeColorEnabled(true);
    m_slidBallRenderer->setCascadeOpacityEnabled(true);
    addProtectedChild(m_slidBallRenderer, -1, -1);
    // The ball images are plain children of the ball node: a script can detach those too.
    for (Node* renderer : {static_cast<Node*>(m_barRenderer), static_cast<Node*>(m_progressBarRenderer),
                           static_cast<Node*>(m_slidBallNormalRenderer), static_cast<Node*>(m_slidBallPressedRenderer),
                           static_cast<Node*>(m_slidBallDisabledRenderer), m_slidBallRenderer})
        keepRenderer(renderer);
}

std::string Slider::getDescription() const
{
    return "Slider";
}

// ---- images ----

void Slider::loadBarTexture(const std::string& fileName, TextureResType texType)
{
    // Leaving before anything is recorded lets copySpecialProperties pass on a name that was never
    // set.
    if (fileName.empty())
        return;
    m_textureFile = fileName;
    m_barTexType = texType;
    detail::loadRendererImage(m_barRenderer, fileName, texType);
    updateChildrenDisplayedRGBA();
    // A new bar image can change the widget's size, which the progress image is fitted to as well,
    // so both flags are raised.
    m_barRendererAdaptDirty = true;
    m_progressBarRendererDirty = true;
    updateContentSizeWithTextureSize(m_barRenderer->getContentSize());
}

void Slider::loadProgressBarTexture(const std::string& fileName, TextureResType texType)
{
    if (fileName.empty())
        return;
    m_progressBarTextureFile = fileName;
    m_progressBarTexType = texType;
    detail::loadRendererImage(m_progressBarRenderer, fileName, texType);
    updateChildrenDisplayedRGBA();
    m_progressBarRenderer->setAnchorPoint(Vec2(0, 0.5f));
    // The uncropped size is kept now because setPercent later cuts the sprite's rectangle and
    // needs the full width to cut from.
    m_progressBarTextureSize = m_progressBarRenderer->getContentSize();
    m_progressBarRendererDirty = true;
}

// Shared by the three ball loaders. With PLIST the name is that of a sprite frame, not of an image
// file.
void Slider::loadBallTexture(Sprite* ball, const std::string& fileName, TextureResType texType)
{
    switch (texType) {
    case TextureResType::LOCAL:
        ball->setTexture(fileName);
        break;
    case TextureResType::PLIST:
        ball->setSpriteFrame(fileName);
        break;
    }
    updateChildrenDisplayedRGBA();
}

// An empty name is skipped by its own loader, so one look can be replaced while the others stay.
void Slider::loadSlidBallTextures(const std::string& normal, const std::string& pressed, const std::string& disabled,
                                  TextureResType texType)
{
    loadSlidBallTextureNormal(normal, texType);
    loadSlidBallTexturePressed(pressed, texType);
    loadSlidBallTextureDisabled(disabled, texType);
}

void Slider::loadSlidBallTextureNormal(const std::string& normal, TextureResType texType)
{
    if (normal.empty())
        return;
    m_slidBallNormalTextureFile = normal;
    m_ballNTexType = texType;
    loadBallTexture(m_slidBallNormalRenderer, normal, texType);
}

void Slider::loadSlidBallTexturePressed(const std::string& pressed, TextureResType texType)
{
    if (pressed.empty())
        return;
    m_slidBallPressedTextureFile = pressed;
    m_ballPTexType = texType;
    loadBallTexture(m_slidBallPressedRenderer, pressed, texType);
}

void Slider::loadSlidBallTextureDisabled(const std::string& disabled, TextureResType texType)
{
    if (disabled.empty())
        return;
    m_slidBallDisabledTextureFile = disabled;
    m_ballDTexType = texType;
    loadBallTexture(m_slidBallDisabledRenderer, disabled, texType);
}

// ---- nine-slice and size ----

void Slider::setScale9Enabled(bool enabled)
{
    // Enabling twice would otherwise store the forced false as the size mode to return to.
    if (m_scale9Enabled == enabled)
        return;
    // Changed before the size mode is touched: ignoreContentAdaptWithSize refuses true while this
    // flag is set, so switching off could not restore it.
    m_scale9Enabled = enabled;
    m_barRenderer->setScale9Enabled(enabled);
    m_progressBarRenderer->setScale9Enabled(enabled);
    if (m_scale9Enabled) {
        // The call below overwrites m_prevIgnoreSize with false, so the old mode is saved first
        // and put back after. A slider that had true gets false now and true again when
        // nine-slicing ends.
        const bool ignoreBefore = m_ignoreSize;
        ignoreContentAdaptWithSize(false);
        m_prevIgnoreSize = ignoreBefore;
    } else {
        ignoreContentAdaptWithSize(m_prevIgnoreSize);
    }
    // Insets given during plain drawing were only stored; passing them through the setters again
    // hands them to the renderers once nine-slicing is on.
    setCapInsetsBarRenderer(m_capInsetsBarRenderer);
    setCapInsetProgressBarRebderer(m_capInsetsProgressBarRenderer);
    // The renderers went back to their images' own sizes: fit them again at the next draw.
    m_barRendererAdaptDirty = true;
    m_progressBarRendererDirty = true;
}

void Slider::setCapInsets(const Rect& capInsets)
{
    setCapInsetsBarRenderer(capInsets);
    setCapInsetProgressBarRebderer(capInsets);
}

void Slider::setCapInsetsBarRenderer(const Rect& capInsets)
{
    m_capInsetsBarRenderer = capInsets;
    if (m_scale9Enabled)
        m_barRenderer->setCapInsets(capInsets);
}

void Slider::setCapInsetProgressBarRebderer(const Rect& capInsets)
{
    m_capInsetsProgressBarRenderer = capInsets;
    if (m_scale9Enabled)
        m_progressBarRenderer->setCapInsets(capInsets);
}

// A refused call also leaves m_prevIgnoreSize alone, so it does not alter the mode restored when
// nine-slicing ends.
void Slider::ignoreContentAdaptWithSize(bool ignore)
{
    if (m_scale9Enabled && ignore)
        return;
    Widget::ignoreContentAdaptWithSize(ignore);
    m_prevIgnoreSize = ignore;
}

Node* Slider::getVirtualRenderer()
{
    return m_barRenderer;
}

// The bar alone gives the slider its natural size; the ball and progress image do not count.
Size Slider::getVirtualRendererSize() const
{
    return m_barRenderer->getContentSize();
}

void Slider::onSizeChanged()
{
    Widget::onSizeChanged();
    m_barRendererAdaptDirty = true;
    m_progressBarRendererDirty = true;
}

// The bar goes first because it sets m_barLength, which the setPercent call in the progress fit
// relies on. Flags are cleared after the fit, so one raised during its own fit would be lost.
void Slider::adaptRenderers()
{
    if (m_barRendererAdaptDirty) {
        barRendererScaleChangedWithSize();
        m_barRendererAdaptDirty = false;
    }
    if (m_progressBarRendererDirty) {
        progressBarRendererScaleChangedWithSize();
        m_progressBarRendererDirty = false;
    }
}

// Fits the bar in one of three ways: resized to the widget, left at its image's size, or, with a
// custom size, resized when nine-sliced and scaled when plain. m_barLength becomes the widget's
// width in all of them.
void Slider::barRendererScaleChangedWithSize()
{
    const Size size = getContentSize();
    if (m_unifySize) {
        m_barLength = size.width;
        m_barRenderer->setPreferredSize(size);
    } else if (m_ignoreSize) {
        m_barRenderer->setScale(1);
        m_barLength = size.width;
    } else {
        m_barLength = size.width;
        if (m_scale9Enabled) {
            // A scale left from plain drawing would stretch the nine-sliced bar once more.
            m_barRenderer->setScale(1);
            m_barRenderer->setPreferredSize(size);
        } else {
            const Size textureSize = m_barRenderer->getContentSize();
            // An image without area would mean dividing by zero. Leaving here also skips the
            // positioning and setPercent, though m_barLength already holds the new width.
            if (textureSize.width <= 0 || textureSize.height <= 0) {
                m_barRenderer->setScale(1);
                return;
            }
            // A 200 wide image in a 300 wide widget gets a horizontal scale of 1.5.
            m_barRenderer->setScaleX(size.width / textureSize.width);
            m_barRenderer->setScaleY(size.height / textureSize.height);
        }
    }
    m_barRenderer->setPosition(Vec2(size.width / 2, size.height / 2));
    setPercent(m_percent);
}

void Slider::progressBarRendererScaleChangedWithSize()
{
    const Size size = getContentSize();
    const Size textureSize = m_progressBarTextureSize;
    if (m_unifySize) {
        m_progressBarRenderer->setPreferredSize(size);
    } else if (!m_ignoreSize) {
        if (m_scale9Enabled) {
            m_progressBarRenderer->setScale(1);
            m_progressBarRenderer->setPreferredSize(size);
            // Read before setPercent narrows the renderer again; the stretched height is what
            // setPercent then keeps.
            m_progressBarTextureSize = m_progressBarRenderer->getContentSize();
        } else {
            if (textureSize.width <= 0 || textureSize.height <= 0) {
                m_progressBarRenderer->setScale(1);
                return;
            }
            m_progressBarRenderer->setScaleX(size.width / textureSize.width);
            m_progressBarRenderer->setScaleY(size.height / textureSize.height);
        }
    } else if (!m_scale9Enabled) {
        // A progress image of no size has nothing to scale.
        if (textureSize.width <= 0 || textureSize.height <= 0) {
            m_progressBarRenderer->setScale(1);
        } else {
            // Stretched to the widget even without a custom size, so crop and ball agree. A 100
            // wide image on a 200 wide slider is scaled by 2; at 50 percent its 50 wide crop
            // covers 100, where the ball stands.
            m_progressBarRenderer->setScaleX(size.width / textureSize.width);
            m_progressBarRenderer->setScaleY(size.height / textureSize.height);
        }
    }
    m_progressBarRenderer->setPosition(Vec2(0, size.height / 2));
    setPercent(m_percent);
}

// ---- value ----

void Slider::setPercent(int percent)
{
    if (percent > 100)
        percent = 100;
    if (percent < 0)
        percent = 0;
    // Stored without comparing it to the old value, since the fits pass in the current percentage
    // just to redo the layout.
    m_percent = percent;
    const float fraction = percent / 100.0f;
    // At 25 percent a bar 200 long puts the ball at 50.
    const float distance = m_barLength * fraction;
    m_slidBallRenderer->setPosition(Vec2(distance, getContentSize().height / 2));
    if (m_scale9Enabled) {
        // A nine-sliced image is narrowed rather than cropped, as a crop would cut off its
        // right-hand corners.
        m_progressBarRenderer->setPreferredSize(Size(distance, m_progressBarTextureSize.height));
        return;
    }
    Sprite* sprite = m_progressBarRenderer->getSprite();
    if (sprite == nullptr)
        return;
    Rect rect = sprite->getTextureRect();
    // Taken from the stored full width, not the current rectangle, or repeated calls would shrink
    // it further: 200 at 50 percent must stay 100, not become 50 the next time.
    rect.size.width = m_progressBarTextureSize.width * fraction;
    sprite->setTextureRect(rect, sprite->isTextureRectRotated(), rect.size);
}

// The tests are negated comparisons so that NaN is caught too: a NaN length keeps the current
// value and a NaN position gives 0.
int Slider::percentAt(float x) const
{
    // Before the first fitting the bar has no length to measure against.
    if (!(m_barLength > 0))
        return m_percent;
    float percent = x / m_barLength * 100.0f;
    // Clamped before the conversion, which a far-away touch would overflow.
    if (!(percent > 0))
        percent = 0;
    if (percent > 100)
        percent = 100;
    // The fraction is dropped, not rounded: 125 on a bar 200 long is 62.5 and gives 62. So 100
    // needs a touch at or beyond the bar's end.
    return static_cast<int>(percent);
}

void Slider::percentChangedEvent()
{
    // A callback may drop the last outside reference to the slider, yet members are still read
    // after it returns.
    retain();
    if (m_eventCallback)
        m_eventCallback(this, EventType::PERCENTAGE_CHANGED);
    if (m_mcsEventCallback)
        m_mcsEventCallback(this, static_cast<int>(EventType::PERCENTAGE_CHANGED));
    // The slider may be destroyed here, so callers must not use a member after this method;
    // onTouchBegan returns a local.
    release();
}

// ---- touch ----

bool Slider::hitTest(const Vec2& pt)
{
    // The normal image is measured even while another look is shown, so the touch area does not
    // change with the state. Node space already accounts for the ball's position and scale.
    const Vec2 nsp = m_slidBallNormalRenderer->convertToNodeSpace(pt);
    const Size& ballSize = m_slidBallNormalRenderer->getContentSize();
    return Rect(0, 0, ballSize.width, ballSize.height).containsPoint(nsp);
}

bool Slider::onTouchBegan(Touch* touch, Event* event)
{
    // The base handler runs first because m_hitted and m_touchBeganPosition are read after it.
    const bool pass = Widget::onTouchBegan(touch, event);
    if (m_hitted) {
        const Vec2 nsp = convertToNodeSpace(m_touchBeganPosition);
        // The value jumps to the touched point, not the ball's centre: with a bar 160 long and the
        // ball at 80, a press at 90 turns 50 into 56.
        setPercent(percentAt(nsp.x));
        percentChangedEvent();
    }
    return pass;
}

// Only the horizontal position counts and the ball is not tested again, so a drag goes on when the
// finger slips off it. The base class's move handling is not called.
void Slider::onTouchMoved(Touch* touch, Event* /*event*/)
{
    m_touchMovePosition = touchLocation(touch);
    const Vec2 nsp = convertToNodeSpace(m_touchMovePosition);
    setPercent(percentAt(nsp.x));
    percentChangedEvent();
}

void Slider::onTouchEnded(Touch* touch, Event* event)
{
    Widget::onTouchEnded(touch, event);
}

// Adds no step that restores the value from before the drag.
void Slider::onTouchCancelled(Touch* touch, Event* event)
{
    Widget::onTouchCancelled(touch, event);
}

// ---- looks ----

void Slider::onPressStateChangedToNormal()
{
    m_slidBallNormalRenderer->setVisible(true);
    m_slidBallPressedRenderer->setVisible(false);
    m_slidBallDisabledRenderer->setVisible(false);
}

// The three handlers each leave exactly one ball image visible, so each must set all three.
void Slider::onPressStateChangedToPressed()
{
    m_slidBallNormalRenderer->setVisible(false);
    m_slidBallPressedRenderer->setVisible(true);
    m_slidBallDisabledRenderer->setVisible(false);
}

void Slider::onPressStateChangedToDisabled()
{
    m_slidBallNormalRenderer->setVisible(false);
    m_slidBallPressedRenderer->setVisible(false);
    m_slidBallDisabledRenderer->setVisible(true);
}

// ---- cloning ----

Widget* Slider::createCloneInstance()
{
    return Slider::create();
}

void Slider::copySpecialProperties(Widget* model)
{
    // A null model or one of another type copies nothing.
    auto* slider = dynamic_cast<Slider*>(model);
    if (slider == nullptr)
        return;
    m_prevIgnoreSize = slider->m_prevIgnoreSize;
    setScale9Enabled(slider->m_scale9Enabled);
    loadBarTexture(slider->m_textureFile, slider->m_barTexType);
    loadProgressBarTexture(slider->m_progressBarTextureFile, slider->m_progressBarTexType);
    loadSlidBallTextureNormal(slider->m_slidBallNormalTextureFile, slider->m_ballNTexType);
    loadSlidBallTexturePressed(slider->m_slidBallPressedTextureFile, slider->m_ballPTexType);
    loadSlidBallTextureDisabled(slider->m_slidBallDisabledTextureFile, slider->m_ballDTexType);
    // A fresh clone still has a bar length of 0, so the ball is placed at 0 for now; the first fit
    // calls setPercent again with the stored value.
    setPercent(slider->getPercent());
    // The clone reports to the same listeners, and pointers captured in them refer to the same
    // objects.
    m_eventCallback = slider->m_eventCallback;
    m_mcsEventCallback = slider->m_mcsEventCallback;
}

} // namespace mica::ui
