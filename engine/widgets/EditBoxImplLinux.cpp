#include "widgets/EditBoxImplLinux.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/base/StringUtils.h"
#include "core/event/IMEDispatcher.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "core/frame/ScriptSupport.h"
#include "core/math/AffineTransform.h"
#include "platform/linux/Injection.h"
#include "scene/Layer.h"
#include "text/Label.h"
#include "widgets/Helper.h"

namespace mica::ui {

EditBoxImpl* __createSystemEditBox(EditBox* editBox) { return new (std::nothrow) EditBoxImplLinux(editBox); }

namespace {

constexpr int kLabelZOrder = 9999;
constexpr float kCaretWidth = 2.0f;
constexpr const char* kMaskCharacter = "\xE2\x97\x8F"; // U+25CF
constexpr const char* kObjectReplacement = "\xEF\xBF\xBC"; // U+FFFC

GLView* glView() { return Director::getInstance()->getOpenGLView(); }

/// Length in UTF-16 code units; -1 when `text` is not UTF-8.
long utf16Length(const std::string& text)
{
    std::u16string units;
    if (!StringUtils::UTF8ToUTF16(text, units))
        return -1;
    return static_cast<long>(units.size());
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t nextCharacter(const std::string& text, std::size_t at)
{
    if (at >= text.size())
        return text.size();
    ++at;
    while (at < text.size() && isContinuation(text[at]))
        ++at;
    return at;
}

std::size_t previousCharacter(const std::string& text, std::size_t at)
{
    if (at == 0)
        return 0;
    --at;
    while (at > 0 && isContinuation(text[at]))
        --at;
    return at;
}

std::string withoutObjectReplacement(std::string text)
{
    for (size_t at = text.find(kObjectReplacement); at != std::string::npos; at = text.find(kObjectReplacement, at))
        text.erase(at, 3);
    return text;
}

} // namespace

EditBoxImplLinux::EditBoxImplLinux(EditBox* editBox) : EditBoxImpl(editBox) {}

EditBoxImplLinux::~EditBoxImplLinux()
{
    if (m_hostView && m_hostView == Injection::view())
        m_hostView->removeTextField(this);
    for (Node* node : {static_cast<Node*>(m_label), static_cast<Node*>(m_labelPlaceHolder), static_cast<Node*>(m_caret),
                       static_cast<Node*>(m_measure)})
        if (node)
            node->release();
}

bool EditBoxImplLinux::initWithSize(const Size& size)
{
    initInactiveLabels(size);
    setContentSize(size);
    return true;
}

void EditBoxImplLinux::initInactiveLabels(const Size& size)
{
    // Held here too: a script that empties the box's children must not leave them dangling.
    m_label = Label::create();
    m_label->retain();
    m_label->setAnchorPoint(Vec2(0, 0.5f));
    m_label->setColor(Color3B::WHITE);
    m_label->setVisible(false);
    m_editBox->addChild(m_label, kLabelZOrder);

    m_labelPlaceHolder = Label::create();
    m_labelPlaceHolder->retain();
    m_labelPlaceHolder->setAnchorPoint(Vec2(0, 0.5f));
    m_labelPlaceHolder->setColor(Color3B::GRAY);
    m_editBox->addChild(m_labelPlaceHolder, kLabelZOrder);

    m_caret = LayerColor::create(Color4B::WHITE, kCaretWidth, 0);
    m_caret->retain();
    m_caret->setVisible(false);
    m_editBox->addChild(m_caret, kLabelZOrder);

    // Measures where the caret stands; never drawn.
    m_measure = Label::create();
    m_measure->retain();

    // A size from a script may be huge, infinite or NaN: saturate rather than overflow the cast.
    const int fontSize = Helper::intFromFloat(size.height * 2 / 3);
    setFont(kDefaultFontName, fontSize);
    setPlaceholderFont(kDefaultFontName, fontSize);
}

// ---- fonts and colours ----

void EditBoxImplLinux::setFont(const char* fontName, int fontSize)
{
    const std::string name = fontName && *fontName ? fontName : kDefaultFontName;
    m_fontSize = fontSize;
    m_label->setSystemFontName(name);
    m_label->setSystemFontSize(static_cast<float>(fontSize));
    m_measure->setSystemFontName(name);
    m_measure->setSystemFontSize(static_cast<float>(fontSize));
    m_caret->setContentSize(Size(kCaretWidth, static_cast<float>(fontSize)));
    if (m_fieldShown)
        showEditingText();
}

void EditBoxImplLinux::setFontColor(const Color3B& color)
{
    m_label->setColor(color);
    m_caret->setColor(color);
}

void EditBoxImplLinux::setPlaceholderFont(const char* fontName, int fontSize)
{
    m_labelPlaceHolder->setSystemFontName(fontName && *fontName ? fontName : kDefaultFontName);
    m_labelPlaceHolder->setSystemFontSize(static_cast<float>(fontSize));
}

void EditBoxImplLinux::setPlaceholderFontColor(const Color3B& color) { m_labelPlaceHolder->setColor(color); }

// ---- keyboard settings ----

void EditBoxImplLinux::setInputMode(int inputMode)
{
    switch (static_cast<EditBox::InputMode>(inputMode)) {
    case EditBox::InputMode::EMAIL_ADDRESS: m_keyboardType = KeyboardType::EMAIL_ADDRESS; break;
    case EditBox::InputMode::NUMERIC:
    case EditBox::InputMode::DECIMAL: m_keyboardType = KeyboardType::DECIMAL_PAD; break;
    case EditBox::InputMode::PHONE_NUMBER: m_keyboardType = KeyboardType::PHONE_PAD; break;
    case EditBox::InputMode::URL: m_keyboardType = KeyboardType::URL; break;
    default: m_keyboardType = KeyboardType::DEFAULT; break;
    }
}

void EditBoxImplLinux::setInputFlag(int inputFlag)
{
    // Each flag changes one property; nothing undoes an earlier one.
    switch (static_cast<EditBox::InputFlag>(inputFlag)) {
    case EditBox::InputFlag::PASSWORD:
        m_secureTextEntry = true;
        // What is shown changes at once, not at the next edit.
        if (m_fieldShown)
            showEditingText();
        else
            refreshInactiveText();
        break;
    case EditBox::InputFlag::SENSITIVE: m_autocorrectionType = AutocorrectionType::NO; break;
    case EditBox::InputFlag::INITIAL_CAPS_WORD: m_autocapitalizationType = AutocapitalizationType::WORDS; break;
    case EditBox::InputFlag::INITIAL_CAPS_SENTENCE: m_autocapitalizationType = AutocapitalizationType::SENTENCES; break;
    case EditBox::InputFlag::INITIAL_CAPS_ALL_CHARACTERS:
        m_autocapitalizationType = AutocapitalizationType::ALL_CHARACTERS;
        break;
    default: break;
    }
}

void EditBoxImplLinux::setReturnType(int returnType)
{
    switch (static_cast<EditBox::KeyboardReturnType>(returnType)) {
    case EditBox::KeyboardReturnType::DONE: m_returnKeyType = ReturnKeyType::DONE; break;
    case EditBox::KeyboardReturnType::SEND: m_returnKeyType = ReturnKeyType::SEND; break;
    case EditBox::KeyboardReturnType::SEARCH: m_returnKeyType = ReturnKeyType::SEARCH; break;
    case EditBox::KeyboardReturnType::GO: m_returnKeyType = ReturnKeyType::GO; break;
    default: m_returnKeyType = ReturnKeyType::DEFAULT; break;
    }
}

// ---- text ----

void EditBoxImplLinux::setText(const char* text)
{
    if (text == nullptr)
        return;
    m_text = text;
    m_caretIndex = m_text.size();
    m_scrollIndex = 0;
    if (m_fieldShown)
        showEditingText();
    refreshInactiveText();
}

std::string EditBoxImplLinux::getText() const { return withoutObjectReplacement(m_text); }

void EditBoxImplLinux::setPlaceHolder(const char* text)
{
    if (text == nullptr)
        return;
    m_placeHolder = text;
    m_labelPlaceHolder->setString(m_placeHolder);
}

void EditBoxImplLinux::refreshInactiveText()
{
    if (m_fieldShown)
        return;
    const std::string text = getText();
    setInactiveText(text);
    m_label->setVisible(!text.empty());
    m_labelPlaceHolder->setVisible(text.empty());
}

void EditBoxImplLinux::setInactiveText(const std::string& text)
{
    if (m_secureTextEntry) {
        std::string mask;
        for (size_t i = 0; i < text.size(); ++i)
            mask += kMaskCharacter;
        setLabelText(mask);
    } else {
        setLabelText(getText());
    }
}

std::string EditBoxImplLinux::shownText(std::size_t from, std::size_t to) const
{
    const std::string text = withoutObjectReplacement(m_text.substr(from, to - from));
    if (!m_secureTextEntry)
        return text;
    std::string mask;
    for (size_t i = 0; i < text.size(); ++i)
        mask += kMaskCharacter;
    return mask;
}

float EditBoxImplLinux::shownWidth(std::size_t from, std::size_t to) const
{
    const std::string shown = shownText(from, to);
    if (shown.empty())
        return 0.0f;
    m_measure->setString(shown);
    return m_measure->getContentSize().width;
}

void EditBoxImplLinux::setLabelText(const std::string& shown)
{
    m_label->setString(shown);
    m_label->setDimensions(0, 0);
    // Clip a long text to the box.
    const float room = m_editBox->getContentSize().width - 2 * kTextInset;
    const Size labelSize = m_label->getContentSize();
    if (labelSize.width > room)
        m_label->setDimensions(static_cast<unsigned int>(room > 0 ? room : 0),
                               static_cast<unsigned int>(labelSize.height));
}

void EditBoxImplLinux::scrollToCaret()
{
    const float room = std::max(0.0f, m_editBox->getContentSize().width - 2 * kTextInset - kCaretWidth);
    if (m_scrollIndex > m_caretIndex)
        m_scrollIndex = m_caretIndex;
    // Bring back text hidden on the left while the rest leaves room for it.
    while (m_scrollIndex > 0 && shownWidth(previousCharacter(m_text, m_scrollIndex), m_text.size()) <= room)
        m_scrollIndex = previousCharacter(m_text, m_scrollIndex);
    while (m_scrollIndex < m_caretIndex && shownWidth(m_scrollIndex, m_caretIndex) > room)
        m_scrollIndex = nextCharacter(m_text, m_scrollIndex);
}

void EditBoxImplLinux::showEditingText()
{
    m_caretIndex = std::min(m_caretIndex, m_text.size());
    scrollToCaret();
    const std::string text = getText();
    setLabelText(shownText(m_scrollIndex, m_text.size()));
    m_label->setVisible(!text.empty());
    m_labelPlaceHolder->setVisible(text.empty());
    const float x = kTextInset + shownWidth(m_scrollIndex, m_caretIndex);
    m_caret->setPosition(Vec2(x, (m_contentSize.height - static_cast<float>(m_fontSize)) / 2));
    // A caret that just moved is shown at once, as the blinking restarts.
    m_blinkTime = 0.0f;
    m_caret->setVisible(true);
}

void EditBoxImplLinux::moveCaret(std::size_t index)
{
    m_caretIndex = index;
    showEditingText();
}

void EditBoxImplLinux::changed()
{
    showEditingText();
    sendScriptEvent("changed");
}

void EditBoxImplLinux::editKey(Key key)
{
    if (!m_editState)
        return;
    switch (key) {
    case Key::Left: moveCaret(previousCharacter(m_text, m_caretIndex)); break;
    case Key::Right: moveCaret(nextCharacter(m_text, m_caretIndex)); break;
    case Key::Home: moveCaret(0); break;
    case Key::End: moveCaret(m_text.size()); break;
    case Key::DeleteForward:
        if (m_caretIndex < m_text.size()) {
            m_text.erase(m_caretIndex, nextCharacter(m_text, m_caretIndex) - m_caretIndex);
            changed();
        }
        break;
    }
}

void EditBoxImplLinux::openKeyboardAt(const Vec2& worldPoint)
{
    // The tap that opens the keyboard leaves the caret at the end, as a native field does.
    if (!m_editState) {
        openKeyboard();
        return;
    }
    const float x = m_editBox->convertToNodeSpace(worldPoint).x - kTextInset;
    std::size_t best = m_scrollIndex;
    float bestDistance = std::fabs(x);
    for (std::size_t at = m_scrollIndex; at < m_text.size();) {
        at = nextCharacter(m_text, at);
        const float width = shownWidth(m_scrollIndex, at);
        if (std::fabs(x - width) < bestDistance) {
            best = at;
            bestDistance = std::fabs(x - width);
        }
        if (width > x)
            break;
    }
    moveCaret(best);
}

void EditBoxImplLinux::insertText(const char* text, std::size_t len)
{
    if (!m_editState || text == nullptr)
        return;
    const std::string input(text, len);
    const size_t newline = input.find('\n');
    const std::string typed = input.substr(0, newline);
    // A handler may drop the box on "changed"; the return key still needs it.
    m_editBox->retain();
    if (!typed.empty()) {
        const long current = utf16Length(m_text);
        const long added = utf16Length(typed);
        const bool fits = m_maxTextLength < 0 || current + added <= m_maxTextLength;
        if (added >= 0 && fits) {
            m_text.insert(m_caretIndex, typed);
            m_caretIndex += typed.size();
            changed();
        }
    }
    if (newline != std::string::npos && m_editState)
        closeKeyboard();
    m_editBox->release();
}

void EditBoxImplLinux::deleteBackward()
{
    if (!m_editState || m_caretIndex == 0)
        return;
    const std::size_t start = previousCharacter(m_text, m_caretIndex);
    m_text.erase(start, m_caretIndex - start);
    m_caretIndex = start;
    changed();
}

// ---- editing ----

void EditBoxImplLinux::openKeyboard()
{
    m_label->setVisible(false);
    m_labelPlaceHolder->setVisible(false);
    m_fieldShown = true;
    if (HostView* view = Injection::view()) {
        m_hostView = view;
        view->addTextField(this);
    }
    if (!attachWithIME()) {
        m_fieldShown = false;
        refreshInactiveText();
        return;
    }
    if (GLView* view = glView())
        view->setIMEKeyboardState(true);
}

void EditBoxImplLinux::closeKeyboard()
{
    if (!m_editState)
        return;
    detachWithIME();
    if (GLView* view = glView())
        view->setIMEKeyboardState(false);
}

void EditBoxImplLinux::didAttachWithIME()
{
    m_editState = true;
    m_fieldShown = true;
    m_caretIndex = m_text.size();
    showEditingText();
    // The keyboard is already up for another box: replay its arrival so that the view moves for this one.
    if (m_hostView && m_hostView == Injection::view() && m_hostView->isKeyboardShown())
        m_hostView->doAnimationWhenAnotherEditBeClicked();
    sendScriptEvent("began");
}

void EditBoxImplLinux::didDetachWithIME() { endEditing(); }

void EditBoxImplLinux::endEditing()
{
    if (!m_editState)
        return;
    m_editState = false;
    // Scripts may drop the box from their handlers: keep it until the sequence is through.
    m_editBox->retain();
    refreshInactiveText();
    sendScriptEvent("ended");
    sendScriptEvent("return");
    onEndEditing();
    m_editBox->release();
}

void EditBoxImplLinux::onEndEditing()
{
    m_fieldShown = false;
    m_caret->setVisible(false);
    const std::string text = getText();
    if (!text.empty()) {
        m_label->setVisible(true);
        m_labelPlaceHolder->setVisible(false);
        setInactiveText(text);
    } else {
        m_label->setVisible(false);
        m_labelPlaceHolder->setVisible(true);
    }
}

void EditBoxImplLinux::sendScriptEvent(const char* name)
{
    const int handler = m_editBox->getScriptEditBoxHandler();
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (handler == 0 || engine == nullptr)
        return;
    CommonScriptArgs args(handler, name, m_editBox, "");
    ScriptEvent event(kCommonEvent, &args);
    engine->sendEvent(&event);
}

void EditBoxImplLinux::doAnimationWhenKeyboardMove(float duration, float distance)
{
    if (!m_editState && distance >= 0)
        return;
    if (HostView* view = Injection::view())
        view->doAnimationWhenKeyboardMoveWithDuration(duration, distance);
}

// ---- geometry ----

void EditBoxImplLinux::setPosition(const Vec2& position)
{
    m_position = position;
    adjustTextFieldPosition();
}

void EditBoxImplLinux::setAnchorPoint(const Vec2& anchorPoint)
{
    m_anchorPoint = anchorPoint;
    setPosition(m_position);
}

void EditBoxImplLinux::setContentSize(const Size& size)
{
    m_contentSize = size;
    m_label->setPosition(Vec2(kTextInset, size.height / 2));
    m_labelPlaceHolder->setPosition(Vec2(kTextInset, size.height / 2));
    if (m_fieldShown)
        showEditingText();
}

void EditBoxImplLinux::setVisible(bool /*visible*/) {}

void EditBoxImplLinux::updatePosition(float dt)
{
    adjustTextFieldPosition();
    if (!m_fieldShown || !m_editState || !(dt > 0))
        return;
    m_blinkTime += dt;
    if (m_blinkTime < kBlinkInterval)
        return;
    const bool flip = std::fmod(std::floor(m_blinkTime / kBlinkInterval), 2.0f) != 0.0f;
    m_blinkTime = std::fmod(m_blinkTime, kBlinkInterval);
    if (flip)
        m_caret->setVisible(!m_caret->isVisible());
}

void EditBoxImplLinux::onEnter()
{
    adjustTextFieldPosition();
    if (!m_fieldShown)
        setInactiveText(getText());
}

void EditBoxImplLinux::adjustTextFieldPosition()
{
    GLView* view = glView();
    if (view == nullptr)
        return;
    const Size size = m_editBox->getContentSize();
    const Rect rect = RectApplyTransform(Rect(0, 0, size.width, size.height), m_editBox->getNodeToWorldTransform());
    const Vec2 designTopLeft(rect.origin.x, rect.origin.y + rect.size.height);
    const float f = view->getContentScaleFactor();
    const Rect& viewport = view->getViewPortRect();
    const float pixelX = designTopLeft.x * view->getScaleX() + viewport.origin.x;
    const float pixelY = designTopLeft.y * view->getScaleY() + viewport.origin.y;
    const float viewHeight = m_hostView ? static_cast<float>(m_hostView->getHeight()) : view->getFrameSize().height;
    m_fieldOrigin = Vec2(pixelX / f, (viewHeight - pixelY) / f);
}

} // namespace mica::ui
