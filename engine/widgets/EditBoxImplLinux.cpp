/*
 * Runs a one-line text editor whose text, placeholder and caret are nodes added as children of the
 * box. The UTF-8 text is kept beside three tables indexed by character: byte starts, advances and
 * pen positions, which must change together and so are only rebuilt by resetText or spliced by
 * replaceCharacters. Input from the IME edits the text at the caret, scrolls it so that the caret
 * stays in view, redraws the label and then tells the script. m_editState says that the IME is
 * attached, while m_fieldShown says that the editing look is on and stays set until the closing
 * script events are through. initWithSize must run before the other setters, since they use the
 * nodes it creates.
 */
#include "widgets/EditBoxImplLinux.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/base/Log.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/base/Settings.h"
#include "core/base/StringUtils.h"
#include "core/event/IMEDispatcher.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "core/frame/ScriptSupport.h"
#include "core/math/AffineTransform.h"
#include "platform/linux/Device.h"
#include "platform/linux/Injection.h"
#include "scene/Layer.h"
#include "text/Label.h"
#include "widgets/Helper.h"
#include "widgets/RetainScope.h"

namespace mica::ui {

// Null when memory runs out. The object has no labels yet, so initWithSize must follow before
// anything is set on it.
EditBoxImpl* __createSystemEditBox(EditBox* editBox) { return new (std::nothrow) EditBoxImplLinux(editBox); }

namespace {

constexpr int kLabelZOrder = 9999;
constexpr float kCaretWidth = 2.0f;
// Drawn in place of each character of a password, and measured as such, so the caret lines up with
// the dots and not with the hidden letters.
constexpr char32_t kMaskCharacter = 0x25CF;
// This character may sit in the text but is neither drawn nor counted as text, and getText strips
// it. Its UTF-8 form below is three bytes long, which withoutObjectReplacement relies on when
// erasing.
constexpr char32_t kObjectReplacement = 0xFFFC;
constexpr const char* kObjectReplacementUtf8 = "\xEF\xBF\xBC";
// Characters of zero width would otherwise all fit in the box: no box is this many glyphs wide.
constexpr std::size_t kMaxShownCharacters = 4096;

GLView* glView() { return Director::getInstance()->getOpenGLView(); }

// UTF-8 continuation bytes have the form 10xxxxxx, so the top two bits are enough to tell them
// from a lead byte.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Steps over one byte and then over the continuation bytes behind it: in "aé" (61 C3 A9) the
// starts are 0 and 1, and the end is 3. It moves at least one byte before the end, so loops over
// malformed text still finish.
std::size_t nextCharacter(const std::string& text, std::size_t at)
{
    if (at >= text.size())
        return text.size();
    ++at;
    while (at < text.size() && isContinuation(text[at]))
        ++at;
    return at;
}

/// The code point of the UTF-8 sequence [begin, end); U+FFFD for a malformed one.
char32_t decode(const unsigned char* begin, const unsigned char* end)
{
    // The range must hold at least one byte. For E2 82 AC the lead gives 2, then (2 << 6) | 0x02 =
    // 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
    const auto length = static_cast<std::size_t>(end - begin);
    const unsigned char lead = *begin;
    if (lead < 0x80)
        return length == 1 ? lead : 0xFFFD;
    // Stays 0 for a byte that cannot start a sequence: a stray continuation, C0 and C1 (which
    // could only encode ASCII at twice the length), and F5 upwards.
    std::size_t expected = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        expected = 2;
        c = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        expected = 3;
        c = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        expected = 4;
        c = lead & 0x07;
        least = 0x10000;
    }
    if (expected == 0 || length != expected)
        return 0xFFFD;
    for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | (begin[i] & 0x3F);
    // Refuses overlong forms, values past the end of Unicode and UTF-16 surrogates. E0 80 80 has
    // the right length but decodes to 0, below its least value of 0x800.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0xFFFD;
    return c;
}

// The inverse of decode for a valid code point: U+25CF falls in the three-byte range and becomes
// E2 97 8F.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

/// UTF-16 units of the text's characters, a malformed one counted as one.
std::size_t utf16Length(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t next = nextCharacter(text, at);
        // Code points from 0x10000 up take a surrogate pair in UTF-16. Both length limits are
        // counted in these units, not in bytes or characters.
        units += decode(bytes + at, bytes + next) >= 0x10000 ? 2 : 1;
        at = next;
    }
    return units;
}

std::string withoutObjectReplacement(std::string text)
{
    // The search resumes at the same offset, because erasing moves the following text there; two
    // in a row are both found.
    for (size_t at = text.find(kObjectReplacementUtf8); at != std::string::npos;
         at = text.find(kObjectReplacementUtf8, at))
        text.erase(at, 3);
    return text;
}

} // namespace

int EditBoxImplLinux::maxTextLength()
{
    static const std::string key(kMaxTextLengthSetting);
    // Read again at each call, so a changed setting applies to the next edit. A negative value
    // counts as 0, which also keeps the callers' casts to an unsigned type in range.
    return std::max(0, Settings::getInstance()->getInt(key, kDefaultMaxTextLength));
}

EditBoxImplLinux::EditBoxImplLinux(EditBox* editBox) : EditBoxImpl(editBox) {}

EditBoxImplLinux::~EditBoxImplLinux()
{
    // The remembered view is only compared until it proves to be the current one, so a view that
    // has since been replaced is never called.
    if (m_hostView && m_hostView == Injection::view())
        m_hostView->removeTextField(this);
    // Gives back the references taken in initInactiveLabels; a null node is skipped.
    for (Node* node :
         {static_cast<Node*>(m_label), static_cast<Node*>(m_labelPlaceHolder), static_cast<Node*>(m_caret)})
        if (node)
            node->release();
}

bool EditBoxImplLinux::initWithSize(const Size& size)
{
    // The nodes come first: setContentSize positions both labels and refills the text label.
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

    // Made with no height; setFont below gives it the height of the font.
    m_caret = LayerColor::create(Color4B::WHITE, kCaretWidth, 0);
    m_caret->retain();
    m_caret->setVisible(false);
    m_editBox->addChild(m_caret, kLabelZOrder);

    // A size from a script may be huge, infinite or NaN: saturate rather than overflow the cast.
    const int fontSize = Helper::intFromFloat(size.height * 2 / 3);
    // Two thirds of the height: a box 30 high starts with a font size of 20. setFont touches both
    // the label and the caret, so it cannot run earlier.
    setFont(kDefaultFontName, fontSize);
    setPlaceholderFont(kDefaultFontName, fontSize);
}

// ---- fonts and colours ----

void EditBoxImplLinux::setFont(const char* fontName, int fontSize)
{
    const std::string name = fontName && *fontName ? fontName : kDefaultFontName;
    m_fontSize = fontSize;
    m_fontName = name;
    m_label->setSystemFontName(name);
    m_label->setSystemFontSize(static_cast<float>(fontSize));
    m_caret->setContentSize(Size(kCaretWidth, static_cast<float>(fontSize)));
    // Must precede the redraw, which cuts the text and places the caret from the pen positions of
    // the new font.
    remeasureAll();
    if (m_fieldShown)
        showEditingText();
    else
        setInactiveText();
}

void EditBoxImplLinux::setFontColor(const Color3B& color)
{
    m_label->setColor(color);
    m_caret->setColor(color);
}

// Unlike the text, the placeholder is not measured, so no tables need rebuilding here.
void EditBoxImplLinux::setPlaceholderFont(const char* fontName, int fontSize)
{
    m_labelPlaceHolder->setSystemFontName(fontName && *fontName ? fontName : kDefaultFontName);
    m_labelPlaceHolder->setSystemFontSize(static_cast<float>(fontSize));
}

void EditBoxImplLinux::setPlaceholderFontColor(const Color3B& color) { m_labelPlaceHolder->setColor(color); }

// ---- keyboard settings ----

void EditBoxImplLinux::setInputMode(int inputMode)
{
    // NUMERIC and DECIMAL share one keyboard. ANY, SINGLE_LINE and values outside the enum get the
    // default one.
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
        // A repeated PASSWORD changes nothing, so the measuring and redrawing are skipped.
        if (m_secureTextEntry)
            break;
        m_secureTextEntry = true;
        // The mask has its own width, so the old pen positions no longer match what is drawn.
        remeasureAll();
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

// ---- text and its measure ----

char32_t EditBoxImplLinux::codePoint(std::size_t character) const
{
    // `character` must be below characterCount(). The end is read from the next entry, which
    // exists for the last character too because the table closes with the text's size.
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_text.data());
    return decode(bytes + m_charStart[character], bytes + m_charStart[character + 1]);
}

// Returns 0 for a character that is not drawn. The order of the tests matters: an object
// replacement gets no dot even in a password, while a tab or another control character does.
char32_t EditBoxImplLinux::shownCodePoint(std::size_t character) const
{
    const char32_t c = codePoint(character);
    if (c == kObjectReplacement)
        return 0;
    if (m_secureTextEntry)
        return kMaskCharacter;
    // One line: breaks and tabs show as spaces; the other control characters are not drawn.
    if (c == U'\n' || c == U'\r' || c == U'\t')
        return U' ';
    return c < 0x20 ? 0 : c;
}

std::string EditBoxImplLinux::shownText(std::size_t from, std::size_t to) const
{
    std::string shown;
    // Characters that are not drawn are skipped, so the result may hold fewer characters than the
    // range.
    for (std::size_t i = from; i < to; ++i)
        if (const char32_t c = shownCodePoint(i))
            appendUtf8(shown, c);
    return shown;
}

// A text made only of object replacements counts as empty, in line with getText, and so the
// placeholder shows.
bool EditBoxImplLinux::hasText() const
{
    for (std::size_t i = 0; i < characterCount(); ++i)
        if (codePoint(i) != kObjectReplacement)
            return true;
    return false;
}

// Measures the characters in [from, to), then rebuilds each pen position after `from`, since a
// changed width shifts all that follows. Advances 10, 8 and 12 give pens 0, 10, 18 and 30.
// m_pen[from] must already be right, and both tables must already have their new sizes.
void EditBoxImplLinux::remeasure(std::size_t from, std::size_t to)
{
    const std::size_t count = characterCount();
    const float pixelsPerPoint = Director::getInstance()->getContentScaleFactor();
    char32_t next = from < count ? shownCodePoint(from) : 0;
    for (std::size_t i = from; i < to; ++i) {
        const char32_t c = next;
        next = i + 1 < count ? shownCodePoint(i + 1) : 0;
        float width = 0.0f;
        // An undrawn character has no width, nor has any character without font metrics.
        if (c && m_metrics) {
            width = m_metrics->advance(c);
            if (next)
                width += m_metrics->kerning(c, next);
        }
        // Metrics are in pixels and the layout is in points: 24 pixels at a scale of 2 become 12.
        // A scale of zero or less leaves the width undivided.
        m_advance[i] = pixelsPerPoint > 0 ? width / pixelsPerPoint : width;
    }
    for (std::size_t i = from; i < count; ++i)
        m_pen[i + 1] = m_pen[i] + m_advance[i];
}

void EditBoxImplLinux::remeasureAll()
{
    // The label draws at the font size in pixels, as measured here.
    const float scale = Director::getInstance()->getContentScaleFactor();
    const int pixelSize = Helper::intFromFloat(static_cast<float>(m_fontSize) * scale);
    m_metrics = std::make_unique<SystemFontMetrics>(m_fontName, pixelSize);
    // A font that cannot be measured leaves no metrics, and remeasure then gives each character a
    // width of 0.
    if (!m_metrics->isValid())
        m_metrics.reset();
    m_advance.assign(characterCount(), 0.0f);
    // One entry more than there are characters: m_pen[i] is the left edge of character i, and the
    // last entry is the end of the text.
    m_pen.assign(characterCount() + 1, 0.0);
    remeasure(0, characterCount());
}

void EditBoxImplLinux::resetText(const std::string& text)
{
    m_text = text;
    m_charStart.clear();
    for (std::size_t at = 0; at < m_text.size(); at = nextCharacter(m_text, at))
        m_charStart.push_back(at);
    // The closing entry gives the last character an end: "aé" yields 0, 1, 3. An empty text yields
    // a single 0.
    m_charStart.push_back(m_text.size());
    m_utf16Length = utf16Length(m_text);
    remeasureAll();
}

// Swaps characters [from, to) for `text` and patches the tables instead of rebuilding them; from
// == to inserts, and an empty text deletes. Needs from <= to <= characterCount(). The caret is
// left to the caller.
void EditBoxImplLinux::replaceCharacters(std::size_t from, std::size_t to, const std::string& text)
{
    const std::size_t byteFrom = m_charStart[from];
    const std::size_t removedBytes = m_charStart[to] - byteFrom;
    // Counted before the text changes, while the indices still name the characters being removed.
    for (std::size_t i = from; i < to; ++i)
        m_utf16Length -= static_cast<std::size_t>(utf16Units(i));
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); at = nextCharacter(text, at))
        starts.push_back(byteFrom + at);
    m_text.replace(byteFrom, removedBytes, text);

    const auto first = static_cast<std::ptrdiff_t>(from);
    const auto last = static_cast<std::ptrdiff_t>(to);
    m_charStart.erase(m_charStart.begin() + first, m_charStart.begin() + last);
    m_charStart.insert(m_charStart.begin() + first, starts.begin(), starts.end());
    // Later starts move by the change in bytes. Replacing the é of "aéb" (starts 0, 1, 3, 4) with
    // "xyz" leaves 3 and 4 behind the new starts, which become 3 - 2 + 3 = 4 and 4 - 2 + 3 = 5.
    // Subtracting first cannot wrap, as these entries lie at or beyond the removed bytes.
    for (std::size_t i = from + starts.size(); i < m_charStart.size(); ++i)
        m_charStart[i] = m_charStart[i] - removedBytes + text.size();
    m_advance.erase(m_advance.begin() + first, m_advance.begin() + last);
    m_advance.insert(m_advance.begin() + first, starts.size(), 0.0f);
    // Only the size is set here; remeasure below writes the values from the change onwards.
    m_pen.resize(characterCount() + 1);
    for (std::size_t i = from; i < from + starts.size(); ++i)
        m_utf16Length += static_cast<std::size_t>(utf16Units(i));
    // The character before the change kerns towards a new neighbour.
    remeasure(from > 0 ? from - 1 : 0, from + starts.size());
}

// The index just past the last character that fits whole, counting from `from`. With pens 0, 10,
// 18, 30 and a room of 20, upper_bound lands on 30 at index 3, so the result is 2 and characters 0
// and 1 show. The result is `from` when nothing fits. The search relies on m_pen being in
// ascending order.
std::size_t EditBoxImplLinux::fittingEnd(std::size_t from) const
{
    const double room = std::max(0.0f, m_editBox->getContentSize().width - 2 * kTextInset);
    const auto begin = m_pen.begin() + static_cast<std::ptrdiff_t>(from);
    const auto end = std::upper_bound(begin, m_pen.end(), m_pen[from] + room);
    const auto fitting = static_cast<std::size_t>(end - m_pen.begin()) - 1;
    return std::min(fitting, from + kMaxShownCharacters);
}

// Null is ignored, and a text over the limit leaves the old one in place. No "changed" event is
// sent, and m_maxTextLength is not consulted: it bounds typing, in insertText.
void EditBoxImplLinux::setText(const char* text)
{
    if (text == nullptr)
        return;
    const std::string value = text;
    const std::size_t length = utf16Length(value);
    if (length > static_cast<std::size_t>(maxTextLength())) {
        log("EditBox: a text of %zu UTF-16 units is longer than %d (setting \"%s\")", length, maxTextLength(),
            kMaxTextLengthSetting);
        return;
    }
    resetText(value);
    m_caretChar = characterCount();
    m_scrollChar = 0;
    if (m_fieldShown)
        showEditingText();
    // Returns at once during an edit, when showEditingText has already drawn the text.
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
    const bool shown = hasText();
    setInactiveText();
    m_label->setVisible(shown);
    m_labelPlaceHolder->setVisible(!shown);
}

void EditBoxImplLinux::setInactiveText()
{
    // Not editing, the text shows from its start, as much as fits.
    m_label->setString(shownText(0, fittingEnd(0)));
}

// Picks the first character to show, on the right side keeping space for the caret itself. With
// characters 10 wide, a room of 25 and the caret after the fifth, the first pen at or beyond 50 -
// 25 is index 3, so characters 3 and 4 show. Once only three characters are left, 30 - 25 = 5
// gives index 1 and two of them show.
void EditBoxImplLinux::scrollToCaret()
{
    const double room = std::max(0.0f, m_editBox->getContentSize().width - 2 * kTextInset - kCaretWidth);
    const std::size_t count = characterCount();
    // A caret left beyond a text that has become shorter is pulled back before it indexes m_pen.
    m_caretChar = std::min(m_caretChar, count);
    m_scrollChar = std::min(m_scrollChar, m_caretChar);
    auto firstFrom = [this](double x) {
        return static_cast<std::size_t>(std::lower_bound(m_pen.begin(), m_pen.end(), x) - m_pen.begin());
    };
    // Bring back text hidden on the left while the rest leaves room for it, then keep the caret in.
    m_scrollChar = std::min(m_scrollChar, firstFrom(m_pen[count] - room));
    m_scrollChar = std::max(m_scrollChar, std::min(m_caretChar, firstFrom(m_pen[m_caretChar] - room)));
}

void EditBoxImplLinux::showEditingText()
{
    scrollToCaret();
    m_label->setString(shownText(m_scrollChar, fittingEnd(m_scrollChar)));
    const bool shown = hasText();
    m_label->setVisible(shown);
    m_labelPlaceHolder->setVisible(!shown);
    // Measured from the first character shown, not from the start of the text, because the label
    // begins there.
    const auto x = static_cast<float>(kTextInset + (m_pen[m_caretChar] - m_pen[m_scrollChar]));
    // Centres a caret as tall as the font: a box 40 high with a font size of 20 puts it at 10.
    m_caret->setPosition(Vec2(x, (m_contentSize.height - static_cast<float>(m_fontSize)) / 2));
    // A caret that just moved is shown at once, as the blinking restarts.
    m_blinkTime = 0.0f;
    m_caret->setVisible(true);
}

void EditBoxImplLinux::moveCaret(std::size_t character)
{
    m_caretChar = character;
    showEditingText();
}

void EditBoxImplLinux::changed()
{
    // The redraw comes before the script call, so the handler finds the edit complete. The handler
    // may drop the box, so a caller that still needs this object afterwards must retain the box
    // first, as insertText does.
    showEditingText();
    sendScriptEvent("changed");
}

void EditBoxImplLinux::editKey(Key key)
{
    if (!m_editState)
        return;
    switch (key) {
    case Key::Left: moveCaret(m_caretChar > 0 ? m_caretChar - 1 : 0); break;
    case Key::Right: moveCaret(std::min(m_caretChar + 1, characterCount())); break;
    case Key::Home: moveCaret(0); break;
    case Key::End: moveCaret(characterCount()); break;
    case Key::DeleteForward:
        // Deleting at the end of the text does nothing and sends no event. The caret's index
        // stays, as the next character moves into its place.
        if (m_caretChar < characterCount()) {
            replaceCharacters(m_caretChar, m_caretChar + 1, std::string());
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
    // From the tap to a distance from the left edge of the shown text; a tap left of it is treated
    // below as one on that edge.
    const float x = m_editBox->convertToNodeSpace(worldPoint).x - kTextInset;
    const double target = m_pen[m_scrollChar] + std::max(0.0f, x);
    // The character edge nearest the tap, among those from the first one shown.
    const auto begin = m_pen.begin() + static_cast<std::ptrdiff_t>(m_scrollChar);
    // Finds the first edge at or past the tap, then steps back if the one before is as near or
    // nearer. With pens 0, 10, 18 and a tap at 13, it finds 18, but 3 is less than 5, so the caret
    // goes to 10. A tap beyond the text finds no edge and steps back to its end.
    auto at = std::lower_bound(begin, m_pen.end(), target);
    if (at == m_pen.end() || (at != begin && target - *(at - 1) <= *at - target))
        --at;
    moveCaret(static_cast<std::size_t>(at - m_pen.begin()));
}

void EditBoxImplLinux::insertText(const char* text, std::size_t len)
{
    if (!m_editState || text == nullptr)
        return;
    const std::string input(text, len);
    const size_t newline = input.find('\n');
    // Only the part before the first newline is typed and the rest is dropped. Without a newline,
    // npos makes this the whole input.
    std::string typed = input.substr(0, newline);
    // A handler may drop the box on "changed"; the return key still needs it.
    m_editBox->retain();
    std::u16string units;
    if (!typed.empty() && !StringUtils::UTF8ToUTF16(typed, units)) {
        log("EditBox: typed text is not UTF-8");
        // Only the text is dropped; a newline in the same input still closes the keyboard.
        typed.clear();
    }
    if (!typed.empty()) {
        // An edit past the maximum is refused whole, not cut, as the platform field does.
        const std::size_t length = m_utf16Length + utf16Length(typed);
        const auto cap = static_cast<std::size_t>(maxTextLength());
        // A negative maximum means no limit of the box's own, but the cap from the settings still
        // holds. With a maximum of 5 and 4 units present, a character needing two units would make
        // 6 and is refused.
        if (m_maxTextLength >= 0 && length > static_cast<std::size_t>(m_maxTextLength)) {
            typed.clear();
        } else if (length > cap) {
            log("EditBox: typed text refused, the text would be %zu UTF-16 units, longer than %zu (setting \"%s\")",
                length, cap, kMaxTextLengthSetting);
            typed.clear();
        }
    }
    if (!typed.empty()) {
        const std::size_t before = characterCount();
        replaceCharacters(m_caretChar, m_caretChar, typed);
        // Advances by the characters gained, not the bytes, since the caret is a character index.
        m_caretChar += characterCount() - before;
        changed();
    }
    // The "changed" handler may already have ended the edit.
    if (newline != std::string::npos && m_editState)
        closeKeyboard();
    // Comes last, as this may be the final reference to the box.
    m_editBox->release();
}

void EditBoxImplLinux::deleteBackward()
{
    if (!m_editState || m_caretChar == 0)
        return;
    // Removes one whole character, however many bytes it has. The caret is moved before changed(),
    // which draws from it and calls the script.
    replaceCharacters(m_caretChar - 1, m_caretChar, std::string());
    --m_caretChar;
    changed();
}

// ---- editing ----

void EditBoxImplLinux::openKeyboard()
{
    // The "began" handler may end the edit again or drop the box.
    RetainScope keep(m_editBox);
    m_label->setVisible(false);
    m_labelPlaceHolder->setVisible(false);
    // Set before attaching, so that a setText or setFont from the "began" handler draws the
    // editing look.
    m_fieldShown = true;
    if (HostView* view = Injection::view()) {
        m_hostView = view;
        view->addTextField(this);
    }
    if (!attachWithIME()) {
        // Cleared first, because refreshInactiveText does nothing while the field is shown.
        m_fieldShown = false;
        refreshInactiveText();
        return;
    }
    // Not for a box whose "began" handler ended the edit: the keyboard would edit nothing.
    if (!m_editState)
        return;
    if (GLView* view = glView())
        view->setIMEKeyboardState(true);
}

void EditBoxImplLinux::closeKeyboard()
{
    if (!m_editState)
        return;
    RetainScope keep(m_editBox);
    // Detaching leads through didDetachWithIME to endEditing, so the "ended" and "return" handlers
    // have run by the time of the check below.
    detachWithIME();
    // An "ended" or "return" handler may have opened a box (the next field, or this one again):
    // the keyboard stays up for it.
    if (IMEDispatcher::sharedDispatcher()->getAttachedDelegate() != nullptr)
        return;
    if (GLView* view = glView())
        view->setIMEKeyboardState(false);
}

void EditBoxImplLinux::didAttachWithIME()
{
    m_editState = true;
    m_fieldShown = true;
    // Each edit starts with the caret at the end, wherever the previous one left it.
    m_caretChar = characterCount();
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
    // Cleared before the handlers run: closeKeyboard called from one returns at once instead of
    // ending the edit twice, and a box opened again is recognised by the flag being set anew.
    m_editState = false;
    // Scripts may drop the box from their handlers: keep it until the sequence is through.
    m_editBox->retain();
    refreshInactiveText();
    sendScriptEvent("ended");
    sendScriptEvent("return");
    // Unless a handler opened this box again.
    if (!m_editState)
        onEndEditing();
    m_editBox->release();
}

void EditBoxImplLinux::onEndEditing()
{
    // This also stops the blinking in updatePosition, which would otherwise bring the hidden caret
    // back.
    m_fieldShown = false;
    m_caret->setVisible(false);
    if (hasText()) {
        m_label->setVisible(true);
        m_labelPlaceHolder->setVisible(false);
        setInactiveText();
    } else {
        m_label->setVisible(false);
        m_labelPlaceHolder->setVisible(true);
    }
}

void EditBoxImplLinux::sendScriptEvent(const char* name)
{
    // Looked up for each event, so a handler replaced or removed during "ended" is respected for
    // "return". Zero means that none is registered.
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
    // Once editing is over, only a negative distance is still passed on.
    if (!m_editState && distance >= 0)
        return;
    if (HostView* view = Injection::view())
        view->doAnimationWhenKeyboardMoveWithDuration(duration, distance);
}

// ---- geometry ----

void EditBoxImplLinux::setPosition(const Vec2& position)
{
    // Only recorded: the field's origin is worked out from the box's own transform, not from this
    // value.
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
    // Both labels are anchored at the middle of their left edge, so half the height centres them.
    // The text is cut to the box's own width, not to `size`, so the box must be resized before
    // this call.
    m_label->setPosition(Vec2(kTextInset, size.height / 2));
    m_labelPlaceHolder->setPosition(Vec2(kTextInset, size.height / 2));
    // As much of the text as the new width holds.
    if (m_fieldShown)
        showEditingText();
    else
        setInactiveText();
}

// Nothing to do: the labels and the caret are children of the box and are hidden along with it.
void EditBoxImplLinux::setVisible(bool /*visible*/) {}

void EditBoxImplLinux::updatePosition(float dt)
{
    adjustTextFieldPosition();
    // Written as a negation so that a NaN step is dropped along with zero and negative ones.
    if (!m_fieldShown || !m_editState || !(dt > 0))
        return;
    m_blinkTime += dt;
    if (m_blinkTime < kBlinkInterval)
        return;
    // Only an odd number of elapsed intervals changes the caret's state. A long frame that brings
    // the time to 2.5 intervals makes two flips, which cancel out, and half an interval is carried
    // over.
    const bool flip = std::fmod(std::floor(m_blinkTime / kBlinkInterval), 2.0f) != 0.0f;
    m_blinkTime = std::fmod(m_blinkTime, kBlinkInterval);
    if (flip)
        m_caret->setVisible(!m_caret->isVisible());
}

void EditBoxImplLinux::onEnter()
{
    adjustTextFieldPosition();
    if (!m_fieldShown)
        setInactiveText();
}

// Turns a design point, with y upwards, into a view point, with y downwards. With a vertical scale
// of 2, no viewport offset, a view 960 high and a factor of 2, y = 100 becomes pixel 200 and then
// (960 - 200) / 2 = 380. The GL view must exist; adjustTextFieldPosition checks that.
Vec2 EditBoxImplLinux::viewPoint(const Vec2& design) const
{
    GLView* view = glView();
    const float f = view->getContentScaleFactor();
    const Rect& viewport = view->getViewPortRect();
    const float pixelX = design.x * view->getScaleX() + viewport.origin.x;
    const float pixelY = design.y * view->getScaleY() + viewport.origin.y;
    const float viewHeight = m_hostView ? static_cast<float>(m_hostView->getHeight()) : view->getFrameSize().height;
    return Vec2(pixelX / f, (viewHeight - pixelY) / f);
}

Rect EditBoxImplLinux::worldRect() const
{
    const Size size = m_editBox->getContentSize();
    return RectApplyTransform(Rect(0, 0, size.width, size.height), m_editBox->getNodeToWorldTransform());
}

void EditBoxImplLinux::adjustTextFieldPosition()
{
    if (glView() == nullptr)
        return;
    const Rect rect = worldRect();
    // The top left corner: the rectangle's y grows upwards, so its top is origin plus height,
    // while the view counts from the top.
    m_fieldOrigin = viewPoint(Vec2(rect.origin.x, rect.origin.y + rect.size.height));
}

bool EditBoxImplLinux::containsPoint(const Vec2& point) const
{
    GLView* view = glView();
    // The scales are divisors below; the negated form turns away NaN as well as zero.
    if (view == nullptr || !(view->getScaleX() > 0) || !(view->getScaleY() > 0))
        return false;
    // The point as a touch there reaches the engine, then the box's own rectangle and the
    // containers that clip it, as the box's touch handling tests it through the cameras that
    // draw it: not the square around a rotated box, nor a part a scroll view clips away.
    const float f = view->getContentScaleFactor();
    const Rect& viewport = view->getViewPortRect();
    // Undoes the factor, the viewport offset and the scale, but leaves y pointing down. With a
    // factor of 2, an offset of 20 and a scale of 2, x = 100 becomes (200 - 20) / 2 = 90.
    const Vec2 ui((point.x * f - viewport.origin.x) / view->getScaleX(),
                  (point.y * f - viewport.origin.y) / view->getScaleY());
    return m_editBox->hitTestAtViewPoint(ui);
}

} // namespace mica::ui
