/*
 * A text input widget and the editing label it draws with. Typed text reaches the label, which
 * applies the length limit, redraws the password mask and raises a flag for each kind of IME
 * event; the widget's update turns raised flags into callbacks and lowers them. Changes of text or
 * font go to the label and mark its size dirty, so measuring waits until the size is next needed.
 * Text held and text shown are separate: in password mode the label shows the mask while getString
 * returns the input. The label made in initRenderer must exist before the methods that forward to
 * it run.
 */
#include "widgets/TextField.h"

#include <new>

#include "core/base/StringUtils.h"
#include "core/event/Touch.h"
#include "core/files/FileUtils.h"
#include "widgets/Helper.h"

namespace mica::ui {

namespace {

// The length limit counts characters, not bytes: "é" takes two bytes in UTF-8 but counts as one.
long characters(const std::string& text)
{
    return StringUtils::getCharacterCountInUTF8String(text);
}

} // namespace

// ---- UICCTextField ----

UICCTextField* UICCTextField::create(const std::string& placeholder, const std::string& fontName, float fontSize)
{
    auto* field = new (std::nothrow) UICCTextField();
    if (field == nullptr)
        return nullptr;
    if (!field->initWithPlaceHolder("", fontName, fontSize)) {
        delete field;
        return nullptr;
    }
    field->autorelease();
    if (!placeholder.empty())
        field->setPlaceHolder(placeholder);
    return field;
}

void UICCTextField::onEnter()
{
    // From here on the onTextField methods below receive the field's own IME callbacks.
    setDelegate(this);
}

bool UICCTextField::onTextFieldAttachWithIME(TextFieldTTF* /*sender*/)
{
    // Stays raised until TextField::update has sent the event, so repeated callbacks between two
    // updates give one event.
    m_attachWithIME = true;
    return false;
}

bool UICCTextField::onTextFieldDetachWithIME(TextFieldTTF* /*sender*/)
{
    m_detachWithIME = true;
    return false;
}

bool UICCTextField::onTextFieldInsertText(TextFieldTTF* /*sender*/, const char* text, size_t len)
{
    // A lone newline returns before the flag is raised, so it brings no INSERT_TEXT event.
    if (len == 1 && text[0] == '\n')
        return false;
    m_insertText = true;
    return m_maxLengthEnabled && getCharCount() >= m_maxLength;
}

bool UICCTextField::onTextFieldDeleteBackward(TextFieldTTF* /*sender*/, const char* /*delText*/, size_t /*len*/)
{
    m_deleteBackward = true;
    return false;
}

// Inserts as much of the text as the limit leaves room for, then puts the mask back in password
// mode. A lone newline skips the limit and goes to the base class as it is.
void UICCTextField::insertText(const char* text, size_t len)
{
    if (text == nullptr)
        return;
    // Copied by length, so the input needs no terminating zero and can be shortened below.
    std::string insert(text, len);
    if (insert != "\n" && m_maxLengthEnabled) {
        const long count = characters(getString());
        if (count >= m_maxLength) {
            if (m_passwordEnabled)
                setPasswordText(getString());
            return;
        }
        // With a limit of 5 and 3 characters held, inserting "abcd" gives 3 + 4 > 5, so only the
        // first 5 - 3 = 2 characters, "ab", go in. The length is then taken again in bytes, as the
        // base class gets a byte count.
        if (count + characters(insert) > m_maxLength) {
            insert = Helper::getSubStringOfUTF8String(insert, 0, static_cast<std::string::size_type>(m_maxLength - count));
            len = insert.size();
        }
    }
    TextFieldTTF::insertText(insert.c_str(), len);
    if (m_passwordEnabled && getCharCount() > 0)
        setPasswordText(getString());
}

void UICCTextField::deleteBackward()
{
    TextFieldTTF::deleteBackward();
    // An emptied field is left alone: a mask of no characters would blank whatever the label shows
    // then.
    if (getCharCount() > 0 && m_passwordEnabled)
        setPasswordText(getString());
}

void UICCTextField::setPasswordStyleText(const std::string& styleText)
{
    if (styleText.size() > 1)
        return;
    // The signed cast turns bytes from 0x80 up into negative numbers, so the test for 32 and below
    // rejects them together with control characters and the space. An empty string becomes 0 and
    // is rejected too, which keeps the current mask.
    const auto first = static_cast<signed char>(styleText.empty() ? '\0' : styleText[0]);
    if (first <= 32 || first == 127)
        return;
    m_passwordStyleText = styleText;
}

void UICCTextField::setPasswordText(const std::string& text)
{
    long count = characters(text);
    if (m_maxLengthEnabled && count > m_maxLength)
        count = m_maxLength;
    std::string mask;
    for (long i = 0; i < count; ++i)
        mask += m_passwordStyleText;
    // Named with its class to change only the label's displayed string and bypass the text field's
    // own setString, which would replace the input with the mask.
    Label::setString(mask);
}

// ---- TextField ----

ObjectFactory::TInfo TextField::__Type("TextField", &TextField::createInstance);

TextField::TextField() = default;

TextField::~TextField() = default;

TextField* TextField::create()
{
    auto* widget = new (std::nothrow) TextField();
    if (widget != nullptr && widget->init()) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

TextField* TextField::create(const std::string& placeholder, const std::string& fontName, int fontSize)
{
    TextField* widget = create();
    if (widget == nullptr)
        return nullptr;
    // The placeholder goes straight to the label, and the font setters below only mark the size
    // dirty again, so the three steps share one later measure.
    widget->m_textFieldRenderer->setPlaceHolder(placeholder);
    widget->contentChanged();
    widget->setFontName(fontName);
    widget->setFontSize(fontSize);
    return widget;
}

Ref* TextField::createInstance()
{
    return create();
}

bool TextField::init()
{
    if (!Widget::init())
        return false;
    setTouchEnabled(true);
    return true;
}

void TextField::initRenderer()
{
    m_textFieldRenderer = UICCTextField::create("input words here", "Thonburi", 20);
    addProtectedChild(m_textFieldRenderer, -1, -1);
    keepRenderer(m_textFieldRenderer);
}

std::string TextField::getDescription() const
{
    return "TextField";
}

void TextField::onEnter()
{
    Widget::onEnter();
    // The IME flags are polled in update, so without this no event would be sent.
    scheduleUpdate();
}

void TextField::contentChanged()
{
    m_textFieldRendererAdaptDirty = true;
    // Measured when next read or drawn: a field made with its placeholder and then given a font
    // or a text draws its text once.
    markRendererSizeDirty();
}

void TextField::ignoreContentAdaptWithSize(bool ignore)
{
    // Only the switch from a fixed size to following the renderer is postponed; the other cases
    // are left to the base class.
    if (ignore && !m_ignoreSize && !m_unifySize) {
        // The size follows the renderer from its next measure on, as after a change of text.
        m_ignoreSize = true;
        m_textFieldRendererAdaptDirty = true;
        markRendererSizeDirty();
        return;
    }
    Widget::ignoreContentAdaptWithSize(ignore);
}

// ---- touch ----

void TextField::setTouchSize(const Size& size)
{
    m_touchWidth = size.width;
    m_touchHeight = size.height;
}

Size TextField::getTouchSize() const
{
    return Size(m_touchWidth, m_touchHeight);
}

bool TextField::hitTest(const Vec2& pt)
{
    // With the touch area on, the size from setTouchSize decides instead of the widget's own, and
    // points on the edge count as hits.
    if (!m_useTouchArea)
        return Widget::hitTest(pt);
    const Vec2 p = convertToNodeSpace(pt);
    const Vec2& anchor = getAnchorPoint();
    const float left = -m_touchWidth * anchor.x;
    const float bottom = -m_touchHeight * anchor.y;
    return p.x >= left && p.x <= left + m_touchWidth && p.y >= bottom && p.y <= bottom + m_touchHeight;
}

bool TextField::onTouchBegan(Touch* touch, Event* unusedEvent)
{
    const bool pass = Widget::onTouchBegan(touch, unusedEvent);
    // Read after the base class has handled the touch. Opening or closing the keyboard does not
    // change the returned result.
    if (m_hitted)
        attachWithIME();
    else
        didNotSelectSelf();
    return pass;
}

void TextField::attachWithIME()
{
    m_textFieldRenderer->attachWithIME();
}

void TextField::didNotSelectSelf()
{
    m_textFieldRenderer->detachWithIME();
}

// ---- text ----

void TextField::setPlaceHolder(const std::string& value)
{
    m_textFieldRenderer->setPlaceHolder(value);
    contentChanged();
}

const std::string& TextField::getPlaceHolder() const
{
    return m_textFieldRenderer->getPlaceHolder();
}

const Color4B& TextField::getPlaceHolderColor() const
{
    return m_textFieldRenderer->getColorSpaceHolder();
}

void TextField::setPlaceHolderColor(const Color3B& color)
{
    m_textFieldRenderer->setColorSpaceHolder(color);
}

void TextField::setPlaceHolderColor(const Color4B& color)
{
    m_textFieldRenderer->setColorSpaceHolder(color);
}

void TextField::setTextColor(const Color4B& textColor)
{
    m_textFieldRenderer->setTextColor(textColor);
}

// The size is stored as well as passed on, because setFontName needs it when it switches to a font
// file.
void TextField::setFontSize(int size)
{
    if (m_fontType == FontKind::TTF) {
        TTFConfig config = m_textFieldRenderer->getTTFConfig();
        config.fontSize = size;
        m_textFieldRenderer->setTTFConfigDeferred(config);
    } else {
        m_textFieldRenderer->setSystemFontSize(static_cast<float>(size));
    }
    m_fontSize = size;
    // Measured when next read or drawn: a name and a size set in a row build one atlas.
    m_textFieldRendererAdaptDirty = true;
    markRendererSizeDirty();
}

void TextField::setFontName(const std::string& name)
{
    // A name that exists as a file is loaded as a TTF font; otherwise it is taken as the name of a
    // system font.
    if (FileUtils::getInstance()->isFileExist(name)) {
        TTFConfig config = m_textFieldRenderer->getTTFConfig();
        config.fontFilePath = name;
        // The label's TTF settings may predate a size set while a system font was in use, so the
        // stored size is written in.
        config.fontSize = m_fontSize;
        m_textFieldRenderer->setTTFConfigDeferred(config);
        m_fontType = FontKind::TTF;
    } else {
        m_textFieldRenderer->setSystemFontName(name);
        // Tested before m_fontType is overwritten, since the refresh is only asked for when
        // leaving a TTF font.
        if (m_fontType == FontKind::TTF)
            m_textFieldRenderer->requestSystemFontRefresh();
        m_fontType = FontKind::SYSTEM;
    }
    m_fontName = name;
    m_textFieldRendererAdaptDirty = true;
    markRendererSizeDirty();
}

void TextField::setString(const std::string& text)
{
    // A copy, because setMaxLength and others pass getString(), a reference to the renderer's own
    // text, which the password branch empties before inserting.
    std::string value = text;
    if (isMaxLengthEnabled()) {
        const int max = getMaxLength();
        // The sum only decides whether to cut; the cut itself is always to max characters. With a
        // limit of 5, "abcdefg" becomes "abcde" whatever the field held.
        if (characters(text) + m_textFieldRenderer->getCharCount() > max)
            value = Helper::getSubStringOfUTF8String(text, 0, static_cast<std::string::size_type>(max));
    }
    if (isPasswordEnabled()) {
        m_textFieldRenderer->setPasswordText(value);
        // Emptied first, because insertText adds to the text held and counts that against the
        // limit. The insertion then draws the mask for the new text.
        m_textFieldRenderer->setString("");
        m_textFieldRenderer->insertText(value.c_str(), value.size());
    } else {
        m_textFieldRenderer->setString(value);
    }
    contentChanged();
}

const std::string& TextField::getString() const
{
    return m_textFieldRenderer->getString();
}

int TextField::getStringLength() const
{
    return m_textFieldRenderer->getStringLength();
}

void TextField::setMaxLengthEnabled(bool enable)
{
    m_textFieldRenderer->setMaxLengthEnabled(enable);
}

bool TextField::isMaxLengthEnabled() const
{
    return m_textFieldRenderer->isMaxLengthEnabled();
}

void TextField::setMaxLength(int length)
{
    m_textFieldRenderer->setMaxLength(length);
    // Setting the same text again applies the new limit to it, if the limit is on.
    setString(getString());
}

int TextField::getMaxLength() const
{
    return m_textFieldRenderer->getMaxLength();
}

void TextField::setPasswordEnabled(bool enable)
{
    if (enable == m_textFieldRenderer->isPasswordEnabled())
        return;
    m_textFieldRenderer->setPasswordEnabled(enable);
    // Show the change at once rather than at the next key.
    if (m_textFieldRenderer->getCharCount() > 0) {
        // Masking changes only what is shown. Unmasking sets the held text again, from a copy
        // because getString() refers to the renderer's own string.
        if (enable)
            m_textFieldRenderer->setPasswordText(getString());
        else
            m_textFieldRenderer->setString(std::string(getString()));
        contentChanged();
    }
}

bool TextField::isPasswordEnabled() const
{
    return m_textFieldRenderer->isPasswordEnabled();
}

void TextField::setPasswordStyleText(const char* styleText)
{
    // Null counts as empty, which the renderer ignores, so its mask character stays.
    const std::string text = styleText != nullptr ? styleText : "";
    m_textFieldRenderer->setPasswordStyleText(text);
    m_passwordStyleText = text;
    // Redraws the text so that a new mask character shows at once in password mode.
    setString(getString());
}

bool TextField::getAttachWithIME() const
{
    return m_textFieldRenderer->getAttachWithIME();
}

void TextField::setAttachWithIME(bool attach)
{
    m_textFieldRenderer->setAttachWithIME(attach);
}

bool TextField::getDetachWithIME() const
{
    return m_textFieldRenderer->getDetachWithIME();
}

void TextField::setDetachWithIME(bool detach)
{
    m_textFieldRenderer->setDetachWithIME(detach);
}

bool TextField::getInsertText() const
{
    return m_textFieldRenderer->getInsertText();
}

void TextField::setInsertText(bool insertText)
{
    m_textFieldRenderer->setInsertText(insertText);
}

bool TextField::getDeleteBackward() const
{
    return m_textFieldRenderer->getDeleteBackward();
}

void TextField::setDeleteBackward(bool deleteBackward)
{
    m_textFieldRenderer->setDeleteBackward(deleteBackward);
}

void TextField::setTextAreaSize(const Size& size)
{
    setContentSize(size);
}

void TextField::setTextHorizontalAlignment(TextHAlignment alignment)
{
    m_textFieldRenderer->setHorizontalAlignment(alignment);
}

void TextField::setTextVerticalAlignment(TextVAlignment alignment)
{
    m_textFieldRenderer->setVerticalAlignment(alignment);
}

// ---- events ----

void TextField::update(float /*dt*/)
{
    if (getAttachWithIME()) {
        sendEvent(EventType::ATTACH_WITH_IME);
        setAttachWithIME(false);
    }
    if (getDetachWithIME()) {
        sendEvent(EventType::DETACH_WITH_IME);
        setDetachWithIME(false);
    }
    if (getInsertText()) {
        sendEvent(EventType::INSERT_TEXT);
        setInsertText(false);
        // Typing changes the renderer directly, without the widget's setters, so the new size has
        // to be marked here.
        contentChanged();
    }
    if (getDeleteBackward()) {
        sendEvent(EventType::DELETE_BACKWARD);
        setDeleteBackward(false);
        contentChanged();
    }
}

void TextField::sendEvent(EventType type)
{
    // Keeps the widget alive until both callbacks have run, even if the first one drops the last
    // other reference to it.
    retain();
    if (m_eventCallback)
        m_eventCallback(this, type);
    if (m_mcsEventCallback)
        m_mcsEventCallback(this, static_cast<int>(type));
    release();
}

// ---- layout ----

Node* TextField::getVirtualRenderer()
{
    return m_textFieldRenderer;
}

Size TextField::getVirtualRendererSize() const
{
    return m_textFieldRenderer->getContentSize();
}

void TextField::onSizeChanged()
{
    Widget::onSizeChanged();
    m_textFieldRendererAdaptDirty = true;
}

void TextField::adaptRenderers()
{
    if (!m_textFieldRendererAdaptDirty)
        return;
    const Size& size = getContentSize();
    // A fixed size becomes the label's text box, so the text is laid out inside it and not scaled.
    // A 200 by 40 widget gives a box of that size placed at (100, 20).
    if (!m_ignoreSize)
        m_textFieldRenderer->setDimensions(Helper::dimensionFromFloat(size.width),
                                           Helper::dimensionFromFloat(size.height));
    m_textFieldRenderer->setPosition(Vec2(size.width / 2.0f, size.height / 2.0f));
    m_textFieldRendererAdaptDirty = false;
}

// ---- cloning ----

Widget* TextField::createCloneInstance()
{
    return TextField::create();
}

void TextField::copySpecialProperties(Widget* model)
{
    auto* field = dynamic_cast<TextField*>(model);
    if (field == nullptr)
        return;
    setString(field->getString());
    setPlaceHolder(field->getPlaceHolder());
    // Size before name: setFontName writes the stored size into the settings of a font file.
    setFontSize(field->m_fontSize);
    setFontName(field->m_fontName);
    // Both limit values go straight to the renderer, so the setString below applies them together
    // in one pass.
    m_textFieldRenderer->setMaxLengthEnabled(field->isMaxLengthEnabled());
    m_textFieldRenderer->setMaxLength(field->getMaxLength());
    setString(getString());
    setPasswordEnabled(field->isPasswordEnabled());
    setPasswordStyleText(field->m_passwordStyleText.c_str());
    // The pending flags come after the last change of text, which in password mode runs the
    // insertion, so the clone ends up with the model's flags.
    setAttachWithIME(field->getAttachWithIME());
    setDetachWithIME(field->getDetachWithIME());
    setInsertText(field->getInsertText());
    setDeleteBackward(field->getDeleteBackward());
    m_eventCallback = field->m_eventCallback;
    addMCSEventListener(field->m_mcsEventCallback);
}

} // namespace mica::ui
