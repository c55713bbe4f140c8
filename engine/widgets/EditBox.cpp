/*
 * Puts a text editor, held in m_editBoxImpl, behind a widget with a nine-sliced background. Most
 * setters keep a copy of the value and pass it on to the editor. Position, anchor, size and
 * visibility go to the base widget first and then to the editor, which is not a child node and has
 * to be told. A finished tap opens the keyboard, and when the keyboard would cover the box the
 * editor is given the height to move by.
 */
#include "widgets/EditBox.h"

#include <new>

#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/math/AffineTransform.h"

namespace mica::ui {

namespace {

constexpr int kBackgroundZOrder = -1;
constexpr int kBackgroundTag = -1;
constexpr float kPositionRefreshInterval = 0.1f;
/// Space kept between the box's bottom and the keyboard.
constexpr float kKeyboardMargin = 4.0f;

} // namespace

EditBox* EditBox::create(const Size& size, const std::string& normalBackground, TextureResType type)
{
    auto* box = new (std::nothrow) EditBox();
    if (box && box->initWithSizeAndBackgroundSprite(size, normalBackground, type)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

EditBox* EditBox::create(const Size& size, Scale9Sprite* normal, Scale9Sprite* /*pressed*/, Scale9Sprite* /*disabled*/)
{
    auto* box = new (std::nothrow) EditBox();
    if (box && box->initWithSizeAndBackgroundSprite(size, normal)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

// The box owns the editor made by createEditBoxImpl, and gives up its script handler if it holds
// one.
EditBox::~EditBox()
{
    delete m_editBoxImpl;
    m_editBoxImpl = nullptr;
    unregisterScriptEditBoxHandler();
}

bool EditBox::initWithSizeAndBackgroundSprite(const Size& size, const std::string& normalBackground,
                                              TextureResType type)
{
    // Any type but a local file names a sprite frame.
    Scale9Sprite* background = type != TextureResType::LOCAL ? Scale9Sprite::createWithSpriteFrameName(normalBackground)
                                                             : Scale9Sprite::create(normalBackground);
    return initWithSizeAndBackgroundSprite(size, background);
}

// Sets up the base widget, the editor, the background, then geometry and touch. On a false return
// the create methods delete the box, and its destructor frees an editor already made. A second
// call keeps the editor and can swap the background.
bool EditBox::initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* normalBackground)
{
    if (!Widget::init())
        return false;
    // A box without its editor could take no text: refuse it rather than keep a null editor.
    if (m_editBoxImpl == nullptr) {
        m_editBoxImpl = createEditBoxImpl();
        if (m_editBoxImpl == nullptr)
            return false;
        m_editBoxImpl->initWithSize(size);
        m_editBoxImpl->setInputMode(static_cast<int>(InputMode::ANY));
    }
    // An image or frame that does not load leaves an empty sprite in its place.
    if (normalBackground == nullptr)
        normalBackground = Scale9Sprite::create();
    if (normalBackground == nullptr)
        return false;
    // Takes out a background left from an earlier call. The same sprite passed again stays, and
    // the parent check below keeps it from being added twice.
    if (m_backgroundSprite != nullptr && m_backgroundSprite != normalBackground)
        removeProtectedChild(m_backgroundSprite, true);
    m_backgroundSprite = normalBackground;

    // Needs the editor to exist already, as this override and setPosition hand their values on to
    // it.
    setContentSize(size);
    setPosition(Vec2(0, 0));

    m_backgroundSprite->setPosition(Vec2(size.width / 2, size.height / 2));
    m_backgroundSprite->setContentSize(size);
    if (m_backgroundSprite->getParent() == nullptr)
        addProtectedChild(m_backgroundSprite, kBackgroundZOrder, kBackgroundTag);

    setTouchEnabled(true);
    addTouchEventListener([this](Ref* sender, TouchEventType type) { touchDownAction(sender, type); });
    return true;
}

void EditBox::touchDownAction(Ref* /*sender*/, TouchEventType type)
{
    // Acts on the end of the touch, not on its start.
    if (type == TouchEventType::ENDED && m_editBoxImpl)
        m_editBoxImpl->openKeyboardAt(getTouchEndPosition());
}

// ---- forwarding ----

void EditBox::setText(const char* text)
{
    // A std::string cannot be assigned from a null pointer, so null is dropped and the old text
    // stays. The other string setters do the same.
    if (text == nullptr)
        return;
    m_text = text;
    if (m_editBoxImpl)
        m_editBoxImpl->setText(text);
}

// Asks the editor, since m_text holds what setText was given and not what the user typed.
std::string EditBox::getText() const { return m_editBoxImpl ? m_editBoxImpl->getText() : std::string(); }

void EditBox::setPlaceHolder(const char* text)
{
    if (text == nullptr)
        return;
    m_placeHolder = text;
    if (m_editBoxImpl)
        m_editBoxImpl->setPlaceHolder(text);
}

void EditBox::setFont(const char* fontName, int fontSize)
{
    if (fontName == nullptr)
        return;
    m_fontName = fontName;
    m_fontSize = fontSize;
    if (m_editBoxImpl)
        m_editBoxImpl->setFont(fontName, fontSize);
}

void EditBox::setFontName(const char* fontName)
{
    if (fontName == nullptr)
        return;
    m_fontName = fontName;
    // A size of -1 means not set yet. The editor takes name and size together, so the name waits
    // in m_fontName until setFontSize supplies the other half.
    if (m_editBoxImpl && m_fontSize != -1)
        m_editBoxImpl->setFont(fontName, m_fontSize);
}

void EditBox::setFontSize(int fontSize)
{
    m_fontSize = fontSize;
    // With a name already stored, setFontSize(20) sends that name with 20.
    if (m_editBoxImpl && !m_fontName.empty())
        m_editBoxImpl->setFont(m_fontName.c_str(), fontSize);
}

void EditBox::setFontColor(const Color3B& color)
{
    m_colText = color;
    if (m_editBoxImpl)
        m_editBoxImpl->setFontColor(color);
}

void EditBox::setPlaceholderFont(const char* fontName, int fontSize)
{
    if (fontName == nullptr)
        return;
    m_placeholderFontName = fontName;
    m_placeholderFontSize = fontSize;
    if (m_editBoxImpl)
        m_editBoxImpl->setPlaceholderFont(fontName, fontSize);
}

void EditBox::setPlaceholderFontName(const char* fontName)
{
    if (fontName == nullptr)
        return;
    m_placeholderFontName = fontName;
    // The placeholder's name and size are a separate pair; setFontName and setFontSize do not
    // complete it.
    if (m_editBoxImpl && m_placeholderFontSize != -1)
        m_editBoxImpl->setPlaceholderFont(fontName, m_placeholderFontSize);
}

void EditBox::setPlaceholderFontSize(int fontSize)
{
    m_placeholderFontSize = fontSize;
    if (m_editBoxImpl && !m_placeholderFontName.empty())
        m_editBoxImpl->setPlaceholderFont(m_placeholderFontName.c_str(), fontSize);
}

void EditBox::setPlaceholderFontColor(const Color3B& color)
{
    m_colPlaceHolder = color;
    if (m_editBoxImpl)
        m_editBoxImpl->setPlaceholderFontColor(color);
}

void EditBox::setInputMode(InputMode inputMode)
{
    m_editBoxInputMode = inputMode;
    if (m_editBoxImpl)
        m_editBoxImpl->setInputMode(static_cast<int>(inputMode));
}

void EditBox::setInputFlag(InputFlag inputFlag)
{
    m_editBoxInputFlag = inputFlag;
    if (m_editBoxImpl)
        m_editBoxImpl->setInputFlag(static_cast<int>(inputFlag));
}

void EditBox::setReturnType(KeyboardReturnType returnType)
{
    // The box stores no copy of this one, unlike the input mode and flag.
    if (m_editBoxImpl)
        m_editBoxImpl->setReturnType(static_cast<int>(returnType));
}

void EditBox::setMaxLength(int maxLength)
{
    m_maxLength = maxLength;
    if (m_editBoxImpl)
        m_editBoxImpl->setMaxLength(maxLength);
}

// A parent that moves does not come through here, which is why updatePosition also runs on a
// timer.
void EditBox::setPosition(const Vec2& position)
{
    Widget::setPosition(position);
    if (m_editBoxImpl)
        m_editBoxImpl->setPosition(position);
}

void EditBox::setAnchorPoint(const Vec2& anchorPoint)
{
    Widget::setAnchorPoint(anchorPoint);
    if (m_editBoxImpl)
        m_editBoxImpl->setAnchorPoint(anchorPoint);
}

void EditBox::setContentSize(const Size& size)
{
    Widget::setContentSize(size);
    if (m_editBoxImpl)
        m_editBoxImpl->setContentSize(size);
}

void EditBox::setVisible(bool visible)
{
    Widget::setVisible(visible);
    if (m_editBoxImpl)
        m_editBoxImpl->setVisible(visible);
}

void EditBox::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    Widget::visit(renderer, parentTransform, parentFlags);
    if (m_editBoxImpl)
        m_editBoxImpl->visit();
}

void EditBox::adaptRenderers()
{
    // The nine-sliced background gets a new content size rather than a scale, which would stretch
    // its corners too.
    if (m_contentSizeDirty && m_backgroundSprite) {
        const Size& size = getContentSize();
        m_backgroundSprite->setContentSize(size);
        m_backgroundSprite->setPosition(Vec2(size.width / 2, size.height / 2));
    }
}

// ---- scene ----

void EditBox::onEnter()
{
    Widget::onEnter();
    if (m_editBoxImpl)
        m_editBoxImpl->onEnter();
    // The cast is needed because a pointer to an EditBox method does not convert to the base
    // selector type by itself.
    schedule(static_cast<SEL_SCHEDULE>(&EditBox::updatePosition), kPositionRefreshInterval);
}

void EditBox::onExit()
{
    Widget::onExit();
    if (m_editBoxImpl)
        m_editBoxImpl->closeKeyboard();
}

void EditBox::updatePosition(float dt)
{
    if (m_editBoxImpl)
        m_editBoxImpl->updatePosition(dt);
}

// ---- keyboard ----

void EditBox::keyboardWillShow(IMEKeyboardNotificationInfo& info)
{
    Rect rect = RectApplyTransform(Rect(0, 0, getContentSize().width, getContentSize().height),
                                   getNodeToWorldTransform());
    // Lowering the rectangle first makes the margin count in the overlap test too: a box 2 above
    // the keyboard still overlaps and is moved.
    rect.origin.y -= kKeyboardMargin;
    if (!rect.intersectsRect(info.end))
        return;
    // With the keyboard's top at 250 and the box's bottom at 100, the lowered edge is 96 and the
    // height 154. Moving up by that puts the bottom at 254, 4 above the keyboard.
    m_adjustHeight = info.end.getMaxY() - rect.getMinY();
    if (m_editBoxImpl)
        m_editBoxImpl->doAnimationWhenKeyboardMove(info.duration, m_adjustHeight);
}

void EditBox::keyboardDidShow(IMEKeyboardNotificationInfo& /*info*/) {}

void EditBox::keyboardWillHide(IMEKeyboardNotificationInfo& info)
{
    if (m_editBoxImpl)
        m_editBoxImpl->doAnimationWhenKeyboardMove(info.duration, -m_adjustHeight);
}

void EditBox::keyboardDidHide(IMEKeyboardNotificationInfo& /*info*/) {}

// ---- script handler ----

void EditBox::registerScriptEditBoxHandler(int handler)
{
    // Releasing the held id and keeping it would leave the box calling a released handler.
    if (handler == m_scriptEditBoxHandler)
        return;
    // The old handler has to be released before its id is overwritten and lost.
    unregisterScriptEditBoxHandler();
    m_scriptEditBoxHandler = handler;
}

void EditBox::unregisterScriptEditBoxHandler()
{
    // Id 0 means no handler, so a repeated call returns at once.
    if (m_scriptEditBoxHandler == 0)
        return;
    if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine())
        engine->removeScriptHandler(m_scriptEditBoxHandler);
    m_scriptEditBoxHandler = 0;
}

} // namespace mica::ui
