/*
 * Shows a button as one image renderer for each of the normal, pressed and disabled states, with a
 * title label above them. The normal renderer is made in initRenderer and the rest when first
 * needed, so code that merely inspects them must accept null. Loading an image records its size
 * and marks that state dirty; adaptRenderers later fits dirty renderers to the content size and
 * stores the resulting scales. The press handlers build their zoom on those stored scales, and use
 * the normal renderer without a check, so initRenderer has to run before them.
 */
#include "widgets/Button.h"

#include <algorithm>
#include <new>

#include "actions/ScaleTo.h"
#include "core/files/FileUtils.h"
#include "text/Label.h"
#include "widgets/Helper.h"
#include "widgets/RendererImage.h"
#include "widgets/Scale9Sprite.h"

namespace mica::ui {

namespace {
// Duration handed to each animated zoom, for the images and the title alike, so that they finish
// together.
constexpr float kZoomActionTime = 0.05f;
}

// Registers the class under the name "Button" with createInstance as its maker, so a button can be
// built from its type name.
ObjectFactory::TInfo Button::__Type("Button", &Button::createInstance);

Button::Button()
{
    setTouchEnabled(true);
}

Button::~Button()
{
    // A script may hold the title past the button.
    if (m_titleRenderer != nullptr)
        m_titleRenderer->setPlacedBy(nullptr, nullptr);
}

Button* Button::create()
{
    auto* widget = new (std::nothrow) Button();
    if (widget != nullptr && widget->init()) {
        widget->autorelease();
        return widget;
    }
    // Reached when allocation or init fails; deleting null does nothing, so one path serves both.
    delete widget;
    return nullptr;
}

Button* Button::create(const std::string& normalImage, const std::string& selectedImage,
                       const std::string& disableImage, TextureResType texType)
{
    auto* widget = new (std::nothrow) Button();
    if (widget != nullptr && widget->init(normalImage, selectedImage, disableImage, texType)) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

Ref* Button::createInstance()
{
    return create();
}

bool Button::init()
{
    return Widget::init();
}

bool Button::init(const std::string& normalImage, const std::string& selectedImage, const std::string& disableImage,
                  TextureResType texType)
{
    if (!Widget::init())
        return false;
    loadTextures(normalImage, selectedImage, disableImage, texType);
    return true;
}

void Button::initRenderer()
{
    stateRenderer(State::NORMAL);
}

// Looks a renderer up without making it, for callers that must not add a child just by asking; the
// result may be null. Any state other than NORMAL and PRESSED selects the disabled one.
Scale9Sprite* Button::existingRenderer(State state) const
{
    return state == State::NORMAL    ? m_buttonNormalRenderer
           : state == State::PRESSED ? m_buttonClickedRenderer
                                     : m_buttonDisableRenderer;
}

Scale9Sprite* Button::stateRenderer(State state)
{
    // A reference to the member itself, so the assignment below stores the new renderer in the
    // button and the next call returns it.
    Scale9Sprite*& renderer = state == State::NORMAL    ? m_buttonNormalRenderer
                              : state == State::PRESSED ? m_buttonClickedRenderer
                                                        : m_buttonDisableRenderer;
    if (renderer != nullptr)
        return renderer;
    renderer = Scale9Sprite::create();
    renderer->setScale9Enabled(false);
    // Catches up with settings made before this renderer existed: setScale9Enabled and
    // setStateCapInsets record their values in the button and touch just the renderers already
    // there.
    if (m_scale9Enabled) {
        renderer->setScale9Enabled(true);
        renderer->setCapInsets(state == State::NORMAL    ? m_capInsetsNormal
                               : state == State::PRESSED ? m_capInsetsPressed
                                                         : m_capInsetsDisabled);
    }
    // Shown as the state changes would have shown it: the pressed one while highlighted, the
    // disabled one while not bright.
    if (state == State::PRESSED)
        renderer->setVisible(m_bright && m_brightStyle == BrightStyle::HIGHLIGHT);
    else if (state == State::DISABLED)
        renderer->setVisible(!m_bright);
    renderer->setCameraMask(getCameraMask(), false);
    // Below the title, above the renderers made before it: the normal image is always first.
    addProtectedChild(renderer, -2, -1);
    keepRenderer(renderer);
    (state == State::NORMAL    ? m_normalTextureAdaptDirty
     : state == State::PRESSED ? m_pressedTextureAdaptDirty
                               : m_disabledTextureAdaptDirty) = true;
    return renderer;
}

Label* Button::getTitleRenderer() const
{
    // A const query may still build the label and add it as a child. Code that only wants to know
    // whether a title exists tests m_titleRenderer instead.
    return const_cast<Button*>(this)->titleRenderer();
}

Label* Button::titleRenderer()
{
    if (m_titleRenderer != nullptr)
        return m_titleRenderer;
    m_titleRenderer = Label::create();
    m_titleRenderer->setAnchorPoint(Vec2(0.5f, 0.5f));
    // The size as it stands: reading it through the getter would measure the missing title.
    const Size& size = ProtectedNode::getContentSize();
    m_titleRenderer->setPosition(Vec2(size.width * 0.5f, size.height * 0.5f));
    // The scales come from the last scaleTitle call, so a title first made while the button is
    // pressed appears already zoomed.
    m_titleRenderer->setScaleX(m_titleScaleX);
    m_titleRenderer->setScaleY(m_titleScaleY);
    m_titleRenderer->setCameraMask(getCameraMask(), false);
    // Registers placeTitle with this button as its owner, which is what makes the downcast there
    // valid. The destructor clears the pair again, since the label can outlive the button and
    // would otherwise keep a dangling owner.
    m_titleRenderer->setPlacedBy(this, &Button::placeTitle);
    addProtectedChild(m_titleRenderer, -1, -1);
    keepRenderer(m_titleRenderer);
    return m_titleRenderer;
}

void Button::placeTitle(Node* owner)
{
    static_cast<Button*>(owner)->syncRendererSize();
}

std::string Button::getDescription() const
{
    return "Button";
}

// ---- images ----

void Button::loadTextures(const std::string& normal, const std::string& selected, const std::string& disabled,
                          TextureResType texType)
{
    loadTextureNormal(normal, texType);
    loadTexturePressed(selected, texType);
    loadTextureDisabled(disabled, texType);
}

void Button::loadTextureNormal(const std::string& normal, TextureResType texType)
{
    loadTexture(State::NORMAL, normal, texType);
}

void Button::loadTexturePressed(const std::string& selected, TextureResType texType)
{
    loadTexture(State::PRESSED, selected, texType);
}

void Button::loadTextureDisabled(const std::string& disabled, TextureResType texType)
{
    loadTexture(State::DISABLED, disabled, texType);
}

void Button::loadTexture(State state, const std::string& name, TextureResType texType)
{
    // These references pick the one set of fields belonging to the state, so the code below is the
    // same for all three images.
    std::string& fileName = state == State::NORMAL    ? m_normalFileName
                            : state == State::PRESSED ? m_clickedFileName
                                                      : m_disabledFileName;
    TextureResType& type = state == State::NORMAL    ? m_normalTexType
                           : state == State::PRESSED ? m_pressedTexType
                                                     : m_disabledTexType;
    Size& textureSize = state == State::NORMAL    ? m_normalTextureSize
                        : state == State::PRESSED ? m_pressedTextureSize
                                                  : m_disabledTextureSize;
    bool& loaded = state == State::NORMAL    ? m_normalTextureLoaded
                   : state == State::PRESSED ? m_pressedTextureLoaded
                                             : m_disabledTextureLoaded;
    bool& adaptDirty = state == State::NORMAL    ? m_normalTextureAdaptDirty
                       : state == State::PRESSED ? m_pressedTextureAdaptDirty
                                                 : m_disabledTextureAdaptDirty;
    // An empty name leaves the current image in place rather than removing it, and repeating the
    // same name and type does no work. The same name with another type does load again.
    if (name.empty() || (fileName == name && type == texType))
        return;
    fileName = name;
    type = texType;
    Scale9Sprite* renderer = stateRenderer(state);
    detail::loadRendererImage(renderer, name, texType);
    // The size is read after loading, when the renderer reports the new image; the cap inset check
    // and fitTexture both depend on this stored value.
    textureSize = renderer->getContentSize();
    updateChildrenDisplayedRGBA();
    // The normal image alone drives the button's size. With unified sizing the title counts too,
    // so a 100x40 image and a 120x20 title give 120x40; in scale-9 mode that size is left alone,
    // because updateContentSize takes the custom size there.
    if (state == State::NORMAL) {
        if (m_unifySize) {
            if (!m_scale9Enabled)
                updateContentSizeWithTextureSize(getNormalSize());
        } else {
            updateContentSizeWithTextureSize(m_normalTextureSize);
        }
    }
    // From here on the press handlers treat this state as having an image. For PRESSED that also
    // guarantees a renderer, since stateRenderer made it above, and so they use it without a null
    // check.
    loaded = true;
    adaptDirty = true;
}

void Button::setScale9Enabled(bool enabled)
{
    if (m_scale9Enabled == enabled)
        return;
    m_brightStyle = BrightStyle::NONE;
    m_scale9Enabled = enabled;
    for (State state : {State::NORMAL, State::PRESSED, State::DISABLED}) {
        if (Scale9Sprite* renderer = existingRenderer(state))
            renderer->setScale9Enabled(enabled);
    }
    if (enabled) {
        // ignoreContentAdaptWithSize can overwrite m_prevIgnoreSize with false, so the earlier
        // setting is saved and put back after the call. A button that ignored its size before gets
        // true back when scale-9 is switched off.
        const bool ignoreBefore = m_ignoreSize;
        ignoreContentAdaptWithSize(false);
        m_prevIgnoreSize = ignoreBefore;
    } else {
        ignoreContentAdaptWithSize(m_prevIgnoreSize);
    }
    // Passes the stored insets through the setters again, because they reach a renderer only while
    // scale-9 is on. Insets recorded earlier take effect here, after being checked against the
    // current image sizes.
    setCapInsetsNormalRenderer(m_capInsetsNormal);
    setCapInsetsPressedRenderer(m_capInsetsPressed);
    setCapInsetsDisabledRenderer(m_capInsetsDisabled);
    setBright(m_bright);
}

void Button::setCapInsets(const Rect& capInsets)
{
    setCapInsetsNormalRenderer(capInsets);
    setCapInsetsPressedRenderer(capInsets);
    setCapInsetsDisabledRenderer(capInsets);
}

// Stores the insets for one state and hands them to its renderer if scale-9 is on and the renderer
// exists; otherwise stateRenderer or setScale9Enabled applies them later. The check uses the size
// recorded by loadTexture, so insets belong after the image load: against a zero size, any
// positive extent is reset.
void Button::setStateCapInsets(State state, const Rect& capInsets)
{
    const Size& textureSize = state == State::NORMAL    ? m_normalTextureSize
                              : state == State::PRESSED ? m_pressedTextureSize
                                                        : m_disabledTextureSize;
    Rect accepted = capInsets;
    // Each axis is checked alone: insets beyond the image fall back to the default thirds.
    if (capInsets.size.width > textureSize.width) {
        // For a 30x50 image, insets at (10, 10) sized 40x20 become (0, 10) sized 0x20: the width
        // is too large, while the height is kept.
        accepted.origin.x = 0;
        accepted.size.width = 0;
    }
    if (capInsets.size.height > textureSize.height) {
        accepted.origin.y = 0;
        accepted.size.height = 0;
    }
    (state == State::NORMAL ? m_capInsetsNormal : state == State::PRESSED ? m_capInsetsPressed : m_capInsetsDisabled) =
        accepted;
    Scale9Sprite* renderer = existingRenderer(state);
    if (m_scale9Enabled && renderer != nullptr)
        renderer->setCapInsets(accepted);
}

void Button::setCapInsetsNormalRenderer(const Rect& capInsets)
{
    setStateCapInsets(State::NORMAL, capInsets);
}

void Button::setCapInsetsPressedRenderer(const Rect& capInsets)
{
    setStateCapInsets(State::PRESSED, capInsets);
}

void Button::setCapInsetsDisabledRenderer(const Rect& capInsets)
{
    setStateCapInsets(State::DISABLED, capInsets);
}

// ---- size ----

Size Button::getNormalSize() const
{
    // Takes the larger extent on each axis separately, so the result can match neither part
    // exactly. A part that has not been made counts as zero and is not created by asking.
    const Size title = m_titleRenderer != nullptr ? m_titleRenderer->getContentSize() : Size::ZERO;
    const Size image = m_buttonNormalRenderer != nullptr ? m_buttonNormalRenderer->getContentSize() : Size::ZERO;
    return Size(std::max(title.width, image.width), std::max(title.height, image.height));
}

void Button::ignoreContentAdaptWithSize(bool ignore)
{
    // Brings the renderer size up to date first, since the branches below may size the button from
    // it. Under unified sizing the flag itself is not stored; the size is just worked out again.
    syncRendererSize();
    if (m_unifySize) {
        updateContentSize();
        return;
    }
    // Refuses to ignore the custom size while scale-9 is on, because the image is stretched to
    // that size. Turning the flag off is accepted in either mode, and setScale9Enabled clears
    // m_scale9Enabled before it restores the old value.
    if (!m_scale9Enabled || !ignore) {
        Widget::ignoreContentAdaptWithSize(ignore);
        m_prevIgnoreSize = ignore;
    }
}

void Button::fitContentToRenderer()
{
    updateContentSize();
}

void Button::updateContentSize()
{
    if (m_unifySize) {
        // Sets the size through Node directly and then calls onSizeChanged by hand, so that the
        // title is centred and the images are marked for fitting.
        Node::setContentSize(m_scale9Enabled ? m_customSize : getNormalSize());
        onSizeChanged();
        return;
    }
    if (m_ignoreSize)
        setContentSize(getVirtualRendererSize());
}

Node* Button::getVirtualRenderer()
{
    // Not being bright outranks the press style. Asking for the disabled or pressed renderer
    // creates it if needed, so these branches do not return null, while a style other than normal
    // or highlight does.
    if (!m_bright)
        return stateRenderer(State::DISABLED);
    switch (m_brightStyle) {
    case BrightStyle::NORMAL:
        return m_buttonNormalRenderer;
    case BrightStyle::HIGHLIGHT:
        return stateRenderer(State::PRESSED);
    default:
        return nullptr;
    }
}

Size Button::getVirtualRendererSize() const
{
    if (m_unifySize)
        return getNormalSize();
    // The title's size counts only when no normal image has been loaded and there is text to
    // measure. Once an image is loaded, a longer title no longer widens the button in this mode.
    if (m_normalTextureLoaded || m_titleRenderer == nullptr || m_titleRenderer->getString().empty())
        return m_normalTextureSize;
    return m_titleRenderer->getContentSize();
}

void Button::onSizeChanged()
{
    Widget::onSizeChanged();
    const Size& size = getContentSize();
    // The title moves at once, whereas the images are just marked: their new scales are computed
    // in adaptRenderers, so several size changes before it cost one fit.
    if (m_titleRenderer != nullptr)
        m_titleRenderer->setPosition(Vec2(size.width * 0.5f, size.height * 0.5f));
    m_normalTextureAdaptDirty = true;
    m_pressedTextureAdaptDirty = true;
    m_disabledTextureAdaptDirty = true;
}

// Fits the states marked since the last run and clears their marks. A state without a renderer is
// cleared as well, which is fine because stateRenderer marks it again on creation.
void Button::adaptRenderers()
{
    if (m_normalTextureAdaptDirty) {
        fitTexture(State::NORMAL);
        m_normalTextureAdaptDirty = false;
    }
    if (m_pressedTextureAdaptDirty) {
        fitTexture(State::PRESSED);
        m_pressedTextureAdaptDirty = false;
    }
    if (m_disabledTextureAdaptDirty) {
        fitTexture(State::DISABLED);
        m_disabledTextureAdaptDirty = false;
    }
}

void Button::fitTexture(State state)
{
    Scale9Sprite* renderer = existingRenderer(state);
    if (renderer == nullptr)
        return;
    const Size& textureSize = state == State::NORMAL    ? m_normalTextureSize
                              : state == State::PRESSED ? m_pressedTextureSize
                                                        : m_disabledTextureSize;
    // Keeps the fitted scale as the resting value the press handlers return to and add the zoom
    // to. The disabled image has no zoom, so its scale is not kept.
    auto storeScale = [&](float x, float y) {
        if (state == State::NORMAL) {
            m_normalTextureScaleXInSize = x;
            m_normalTextureScaleYInSize = y;
        } else if (state == State::PRESSED) {
            m_pressedTextureScaleXInSize = x;
            m_pressedTextureScaleYInSize = y;
        }
    };
    const Size& size = getContentSize();
    if (!m_ignoreSize || m_unifySize) {
        // A scale-9 image is resized through its preferred size and stays at scale 1, so its
        // corners are not stretched. A plain image is scaled instead: 100x100 in a 200x50 button
        // gets 2 horizontally and 0.5 vertically.
        if (m_scale9Enabled) {
            renderer->setPreferredSize(size);
            renderer->setScale(1.0f);
            storeScale(1.0f, 1.0f);
        } else {
            // An image without area cannot be divided by. It gets scale 1, and the return skips
            // storing a scale and centring the renderer.
            if (textureSize.width <= 0.0f || textureSize.height <= 0.0f) {
                renderer->setScale(1.0f);
                return;
            }
            const float scaleX = size.width / textureSize.width;
            const float scaleY = size.height / textureSize.height;
            renderer->setScaleX(scaleX);
            renderer->setScaleY(scaleY);
            storeScale(scaleX, scaleY);
        }
    } else if (!m_scale9Enabled) {
        renderer->setScale(1.0f);
        storeScale(1.0f, 1.0f);
    }
    renderer->setPosition(Vec2(size.width * 0.5f, size.height * 0.5f));
}

// ---- press states ----

void Button::scaleTitle(float scaleX, float scaleY, bool animated)
{
    // A title made later starts where the state left it.
    m_titleScaleX = scaleX;
    m_titleScaleY = scaleY;
    if (m_titleRenderer == nullptr)
        return;
    // Ends a zoom still running from the previous state; otherwise two actions would drive the
    // title's scale at once.
    m_titleRenderer->stopAllActions();
    if (animated) {
        m_titleRenderer->runAction(ScaleTo::create(kZoomActionTime, scaleX, scaleY));
    } else {
        m_titleRenderer->setScaleX(scaleX);
        m_titleRenderer->setScaleY(scaleY);
    }
}

void Button::onPressStateChangedToNormal()
{
    m_buttonNormalRenderer->setVisible(true);
    if (m_buttonClickedRenderer != nullptr)
        m_buttonClickedRenderer->setVisible(false);
    if (m_buttonDisableRenderer != nullptr)
        m_buttonDisableRenderer->setVisible(false);
    // With a pressed image, the normal one shrinks back from the zoomed scale the press handler
    // gave it, while the hidden pressed image jumps to its resting scale, ready for the next
    // press. With the pressed action off, switching visibility is the whole effect.
    if (m_pressedTextureLoaded) {
        if (m_pressedActionEnabled) {
            m_buttonNormalRenderer->stopAllActions();
            m_buttonClickedRenderer->stopAllActions();
            Action* zoom = ScaleTo::create(kZoomActionTime, m_normalTextureScaleXInSize, m_normalTextureScaleYInSize);
            m_buttonNormalRenderer->runAction(zoom);
            m_buttonClickedRenderer->setScale(m_pressedTextureScaleXInSize, m_pressedTextureScaleYInSize);
            // Under unified sizing the title rests at scale 1, independent of how far the image is
            // stretched. Otherwise it shares the image's scale and is stretched with it.
            if (m_unifySize)
                scaleTitle(1.0f, 1.0f, true);
            else
                scaleTitle(m_normalTextureScaleXInSize, m_normalTextureScaleYInSize, true);
        }
    } else if (m_scale9Enabled) {
        // Undoes the grey tint that the pressed state uses in place of a zoom for a scale-9 button
        // without a pressed image.
        m_buttonNormalRenderer->setColor(Color3B::WHITE);
    } else {
        m_buttonNormalRenderer->stopAllActions();
        m_buttonNormalRenderer->setScale(m_normalTextureScaleXInSize, m_normalTextureScaleYInSize);
        if (m_unifySize)
            scaleTitle(1.0f, 1.0f, false);
        else
            scaleTitle(m_normalTextureScaleXInSize, m_normalTextureScaleYInSize, false);
    }
}

void Button::onPressStateChangedToPressed()
{
    if (m_pressedTextureLoaded) {
        m_buttonNormalRenderer->setVisible(false);
        m_buttonClickedRenderer->setVisible(true);
        if (m_buttonDisableRenderer != nullptr)
            m_buttonDisableRenderer->setVisible(false);
        if (m_pressedActionEnabled) {
            m_buttonNormalRenderer->stopAllActions();
            m_buttonClickedRenderer->stopAllActions();
            // The zoom is added to the scale, not multiplied: with a zoom of 0.1, a resting scale
            // of 2 becomes 2.1 and one of 0.5 becomes 0.6.
            const float zoomX = m_pressedTextureScaleXInSize + m_zoomScale;
            const float zoomY = m_pressedTextureScaleYInSize + m_zoomScale;
            Action* zoom = ScaleTo::create(kZoomActionTime, zoomX, zoomY);
            m_buttonClickedRenderer->runAction(zoom);
            // The normal image is hidden now, but takes the zoomed scale at once so that the
            // release animation starts from the size the user sees.
            m_buttonNormalRenderer->setScale(zoomX, zoomY);
            if (m_unifySize)
                scaleTitle(1.0f + m_zoomScale, 1.0f + m_zoomScale, true);
            else
                scaleTitle(zoomX, zoomY, true);
        }
    } else {
        m_buttonNormalRenderer->setVisible(true);
        // No pressed image: the pressed renderer shows nothing, whether it exists or not.
        if (m_buttonClickedRenderer != nullptr)
            m_buttonClickedRenderer->setVisible(true);
        if (m_buttonDisableRenderer != nullptr)
            m_buttonDisableRenderer->setVisible(false);
        if (m_scale9Enabled) {
            // A scale-9 button shows the press by colour and keeps its size;
            // onPressStateChangedToNormal must set white again.
            m_buttonNormalRenderer->setColor(Color3B::GRAY);
        } else {
            m_buttonNormalRenderer->stopAllActions();
            m_buttonNormalRenderer->setScale(m_normalTextureScaleXInSize + m_zoomScale,
                                             m_normalTextureScaleYInSize + m_zoomScale);
            if (m_unifySize)
                scaleTitle(1.0f + m_zoomScale, 1.0f + m_zoomScale, false);
            else
                scaleTitle(m_normalTextureScaleXInSize + m_zoomScale, m_normalTextureScaleYInSize + m_zoomScale,
                           false);
        }
    }
}

void Button::onPressStateChangedToDisabled()
{
    m_buttonNormalRenderer->setVisible(false);
    if (m_buttonClickedRenderer != nullptr)
        m_buttonClickedRenderer->setVisible(false);
    // Without a disabled image nothing is shown, as an empty disabled renderer shows nothing.
    if (m_buttonDisableRenderer != nullptr)
        m_buttonDisableRenderer->setVisible(true);
    // Hidden images get back the scales fitTexture stored, dropping the zoom that a press may have
    // left on them.
    m_buttonNormalRenderer->setScale(m_normalTextureScaleXInSize, m_normalTextureScaleYInSize);
    if (m_buttonClickedRenderer != nullptr)
        m_buttonClickedRenderer->setScale(m_pressedTextureScaleXInSize, m_pressedTextureScaleYInSize);
}

// ---- title ----

void Button::setTitleText(const std::string& text)
{
    // The comparison does not create a title, so setting an empty text on a button without one
    // adds no label.
    if (text == getTitleText())
        return;
    titleRenderer()->setString(text);
    markRendererSizeDirty();
}

const std::string& Button::getTitleText() const
{
    // The function returns a reference, so the empty text needs an object that outlives the call.
    static const std::string none;
    return m_titleRenderer != nullptr ? m_titleRenderer->getString() : none;
}

void Button::setTitleColor(const Color3B& color)
{
    titleRenderer()->setColor(color);
}

const Color3B& Button::getTitleColor() const
{
    // A new label's colour.
    return m_titleRenderer != nullptr ? m_titleRenderer->getColor() : Color3B::WHITE;
}

void Button::setTitleFontSize(float size)
{
    Label* title = titleRenderer();
    // A font file takes its size from the configuration, as an integer, and a system font directly
    // as a float. m_fontSize keeps the integer either way, for setTitleFontName to reuse.
    if (m_type == FontKind::TTF) {
        TTFConfig config = title->getTTFConfig();
        config.fontSize = Helper::intFromFloat(size);
        title->setTTFConfigDeferred(config);
    } else {
        title->setSystemFontSize(size);
    }
    markRendererSizeDirty();
    m_fontSize = Helper::intFromFloat(size);
}

void Button::setTitleFontName(const std::string& fontName)
{
    Label* title = titleRenderer();
    // The name is tried as a file first and is taken as a system font name when no such file
    // exists. Both branches reapply m_fontSize, so changing the font keeps the size chosen before.
    if (FileUtils::getInstance()->isFileExist(fontName)) {
        TTFConfig config = title->getTTFConfig();
        config.fontFilePath = fontName;
        config.fontSize = m_fontSize;
        title->setTTFConfigDeferred(config);
        m_type = FontKind::TTF;
    } else {
        title->setSystemFontName(fontName);
        // Tests the previous kind, so it has to come before m_type is overwritten below: the
        // refresh is requested just when leaving a font file.
        if (m_type == FontKind::TTF)
            title->requestSystemFontRefresh();
        title->setSystemFontSize(static_cast<float>(m_fontSize));
        m_type = FontKind::SYSTEM;
    }
    m_fontName = fontName;
    markRendererSizeDirty();
}

// ---- cloning ----

Widget* Button::createCloneInstance()
{
    return Button::create();
}

void Button::copySpecialProperties(Widget* model)
{
    auto* button = dynamic_cast<Button*>(model);
    if (button == nullptr)
        return;
    m_prevIgnoreSize = button->m_prevIgnoreSize;
    setScale9Enabled(button->m_scale9Enabled);
    // Images are loaded before the insets are copied, because the insets are checked against the
    // loaded image sizes. States the model has no image for pass an empty name, which loadTexture
    // ignores.
    loadTextureNormal(button->m_normalFileName, button->m_normalTexType);
    loadTexturePressed(button->m_clickedFileName, button->m_pressedTexType);
    loadTextureDisabled(button->m_disabledFileName, button->m_disabledTexType);
    setCapInsetsNormalRenderer(button->m_capInsetsNormal);
    setCapInsetsPressedRenderer(button->m_capInsetsPressed);
    setCapInsetsDisabledRenderer(button->m_capInsetsDisabled);
    if (button->m_titleRenderer != nullptr) {
        setTitleText(button->getTitleText());
        // The name goes before the size: setTitleFontName decides the font kind and applies this
        // button's old size, then setTitleFontSize uses that kind to set the model's size.
        setTitleFontName(button->getTitleFontName());
        setTitleFontSize(button->getTitleFontSize());
        setTitleColor(button->getTitleColor());
    } else {
        // Nothing to show: the font is remembered for a title set later.
        m_fontName = button->m_fontName;
        m_fontSize = button->m_fontSize;
        m_type = button->m_type;
    }
    setPressedActionEnabled(button->m_pressedActionEnabled);
    setZoomScale(button->m_zoomScale);
}

} // namespace mica::ui
