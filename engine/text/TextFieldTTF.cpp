/*
 * Edits a UTF-8 string held in m_inputText and pushes a derived text into the Label base: the
 * input itself, bullets, or the placeholder while the input is empty. Typed text and deletions are
 * first offered to the delegate and then go through setString, which refreshes both the label and
 * the character count. Because the label's own text may be bullets or placeholder, m_inputText is
 * the source to read. Colours follow the same split, and a change is applied at once when its kind
 * of text is showing.
 */
#include "text/TextFieldTTF.h"

#include <algorithm>
#include <new>

#include "core/frame/Director.h"
#include "core/frame/GLView.h"

namespace mica {

namespace {

// Characters of a UTF-8 text: every byte that does not continue a sequence starts one.
int characterCount(const std::string& text)
{
    // Continuation bytes have the top bits 10, so masking with 0xC0 gives 0x80 for them. The bytes
    // 61 C3 A9 count as two characters: 61 and C3 start one each, A9 continues.
    int count = 0;
    for (const char byte : text) {
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

constexpr const char* kBullet = "\xE2\x80\xA2"; // U+2022

} // namespace

TextFieldTTF* TextFieldTTF::textFieldWithPlaceHolder(const std::string& placeholder, const std::string& fontName,
                                                     float fontSize)
{
    auto* field = new (std::nothrow) TextFieldTTF();
    if (!field)
        return nullptr;
    // The result can be ignored because initWithPlaceHolder has no failing path. The field is
    // returned autoreleased, so a caller that keeps it must retain it.
    field->initWithPlaceHolder(placeholder, fontName, fontSize);
    field->autorelease();
    return field;
}

TextFieldTTF::TextFieldTTF() = default;

TextFieldTTF::~TextFieldTTF() = default;

bool TextFieldTTF::initWithPlaceHolder(const std::string& placeholder, const std::string& fontName, float fontSize)
{
    m_placeHolder = placeholder;
    setSystemFontName(fontName);
    setSystemFontSize(fontSize);
    showPlaceHolder();
    return true;
}

void TextFieldTTF::showPlaceHolder()
{
    // The qualified calls bypass this class's overrides, which would record the placeholder as
    // typed input and its colour as the text colour.
    Label::setTextColor(m_colorSpaceHolder);
    Label::setString(m_placeHolder);
}

bool TextFieldTTF::attachWithIME()
{
    const bool attached = IMEDelegate::attachWithIME();
    // The keyboard follows the attachment: a refused attach leaves it as it was, and a null view
    // still counts as attached.
    if (attached) {
        if (GLView* view = Director::getInstance()->getOpenGLView())
            view->setIMEKeyboardState(true);
    }
    return attached;
}

bool TextFieldTTF::detachWithIME()
{
    const bool detached = IMEDelegate::detachWithIME();
    if (detached) {
        if (GLView* view = Director::getInstance()->getOpenGLView())
            view->setIMEKeyboardState(false);
    }
    return detached;
}

// The delegate answers true to refuse, so its answer is inverted here; without a delegate
// attaching is allowed.
bool TextFieldTTF::canAttachWithIME() { return !m_delegate || !m_delegate->onTextFieldAttachWithIME(this); }

bool TextFieldTTF::canDetachWithIME() { return !m_delegate || !m_delegate->onTextFieldDetachWithIME(this); }

void TextFieldTTF::insertText(const char* text, size_t len)
{
    if (!text)
        return;
    std::string insert(text, len);
    // Text is cut at the first line feed and the rest is dropped: "ab\ncd" appends "ab", then
    // handles the line feed, and "cd" is lost.
    const size_t lineFeed = insert.find('\n');
    if (lineFeed != std::string::npos)
        insert.erase(lineFeed);

    if (!insert.empty()) {
        if (m_delegate && m_delegate->onTextFieldInsertText(this, insert.c_str(), insert.size()))
            return;
        setString(m_inputText + insert);
    }

    // The line feed is never inserted: it ends the editing unless the delegate takes it.
    if (lineFeed == std::string::npos)
        return;
    if (m_delegate && m_delegate->onTextFieldInsertText(this, "\n", 1))
        return;
    detachWithIME();
}

void TextFieldTTF::deleteBackward()
{
    const size_t length = m_inputText.size();
    if (length == 0)
        return;

    // Counts trailing continuation bytes to find where the last character starts. For 61 E2 82 AC
    // it finds two, so three bytes go and 61 stays. The cap at length covers a text made of
    // continuation bytes alone.
    size_t continuation = 0;
    while (continuation < length &&
           (static_cast<unsigned char>(m_inputText[length - 1 - continuation]) & 0xC0) == 0x80)
        ++continuation;
    const size_t deleteLength = std::min(continuation + 1, length);

    if (m_delegate &&
        m_delegate->onTextFieldDeleteBackward(this, m_inputText.c_str() + length - deleteLength, deleteLength))
        return;

    if (deleteLength >= length) {
        m_inputText.clear();
        m_charCount = 0;
        showPlaceHolder();
        return;
    }
    setString(m_inputText.substr(0, length - deleteLength));
}

void TextFieldTTF::setString(const std::string& text)
{
    const std::string input = text;
    m_inputText = input;
    if (m_inputText.empty()) {
        showPlaceHolder();
    } else {
        std::string shown;
        if (m_secureTextEntry) {
            // One bullet per character, however many bytes it takes.
            const int characters = characterCount(m_inputText);
            // The bullet takes three bytes in UTF-8, so four characters reserve twelve.
            shown.reserve(static_cast<size_t>(characters) * 3);
            for (int i = 0; i < characters; ++i)
                shown += kBullet;
        } else {
            shown = m_inputText;
        }
        Label::setTextColor(m_colorText);
        Label::setString(shown);
    }
    m_charCount = characterCount(m_inputText);
}

void TextFieldTTF::setTextColor(const Color4B& textColor)
{
    m_colorText = textColor;
    // While the placeholder shows, the colour is just stored; setString applies it once there is
    // input.
    if (!m_inputText.empty())
        Label::setTextColor(textColor);
}

void TextFieldTTF::setColorSpaceHolder(const Color3B& color)
{
    setColorSpaceHolder(Color4B(color.r, color.g, color.b, 255));
}

void TextFieldTTF::setColorSpaceHolder(const Color4B& color)
{
    m_colorSpaceHolder = color;
    if (m_inputText.empty())
        Label::setTextColor(color);
}

void TextFieldTTF::setPlaceHolder(const std::string& text)
{
    m_placeHolder = text;
    if (m_inputText.empty())
        showPlaceHolder();
}

void TextFieldTTF::setSecureTextEntry(bool value)
{
    if (m_secureTextEntry != value) {
        m_secureTextEntry = value;
        // Setting the same input again rebuilds the shown text in the new mode; an empty input
        // still shows the plain placeholder.
        setString(m_inputText);
    }
}

void TextFieldTTF::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (m_delegate && m_delegate->onVisit(this, renderer, parentTransform, parentFlags))
        return;
    Label::visit(renderer, parentTransform, parentFlags);
}

} // namespace mica
