#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/event/IMEDelegate.h"
#include "platform/linux/HostView.h"
#include "widgets/EditBox.h"

namespace mica {
class Label;
class LayerColor;
class SystemFontMetrics;
}

namespace mica::ui {

/**
 * @brief The Linux editor of an EditBox, drawn by the engine: two labels (the text or its mask,
 * and the placeholder) and a caret, children of the box. Text comes through the IME dispatcher
 * (the window's text input and keys, or a test's calls); a newline ends editing as the return
 * key does. While editing it is the host view's text field, so that a touch elsewhere ends it.
 *
 * The text is shown on one line, only the characters that fit in the box: the glyph advances are
 * measured once per change of the text (kept as a running sum per character), so moving the
 * caret, scrolling and placing the caret at a tap cost a search, whatever the text's length.
 *
 * The keyboard settings are kept with the values the platform keyboards use and reported, as the
 * simulated keyboard does not change with them.
 */
class EditBoxImplLinux : public EditBoxImpl, public IMEDelegate, public HostTextField {
public:
    enum class KeyboardType { DEFAULT = 0, URL = 3, PHONE_PAD = 5, EMAIL_ADDRESS = 7, DECIMAL_PAD = 8 };
    enum class ReturnKeyType { DEFAULT = 0, GO = 1, SEARCH = 6, SEND = 7, DONE = 9 };
    enum class AutocorrectionType { DEFAULT = 0, NO = 1 };
    enum class AutocapitalizationType { NONE = 0, WORDS = 1, SENTENCES = 2, ALL_CHARACTERS = 3 };

    static constexpr const char* kDefaultFontName = "Helvetica";
    /// Space between the box's left edge and its text, and the clipping margin of both edges.
    static constexpr float kTextInset = 5.0f;
    /// UTF-16 units one box's text may have (the setting "editbox.max_text_length"): typed or
    /// pasted text that would make it longer is refused whole, and so is a longer `setText`, each
    /// with a log line.
    static constexpr const char* kMaxTextLengthSetting = "editbox.max_text_length";
    static constexpr int kDefaultMaxTextLength = 1048576;
    static int maxTextLength();

    explicit EditBoxImplLinux(EditBox* editBox);
    ~EditBoxImplLinux() override;

    bool initWithSize(const Size& size) override;
    void setFont(const char* fontName, int fontSize) override;
    void setFontColor(const Color3B& color) override;
    void setPlaceholderFont(const char* fontName, int fontSize) override;
    void setPlaceholderFontColor(const Color3B& color) override;
    void setInputMode(int inputMode) override;
    void setInputFlag(int inputFlag) override;
    void setMaxLength(int maxLength) override { m_maxTextLength = maxLength; }
    int getMaxLength() override { return m_maxTextLength; }
    void setReturnType(int returnType) override;
    bool isEditing() override { return m_editState; }
    void setText(const char* text) override;
    /// The text with every U+FFFC removed.
    std::string getText() const override;
    void setPlaceHolder(const char* text) override;
    void doAnimationWhenKeyboardMove(float duration, float distance) override;
    void openKeyboard() override;
    void closeKeyboard() override;
    void setPosition(const Vec2& position) override;
    void setVisible(bool visible) override;
    void setContentSize(const Size& size) override;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void updatePosition(float dt) override;
    void visit() override {}
    void onEnter() override;
    /// Opens the keyboard with the caret at the end, or while editing moves the caret to the
    /// character edge nearest the tap.
    void openKeyboardAt(const Vec2& worldPoint) override;

    void refreshInactiveText();
    void onEndEditing();

    // The input method's side.
    bool canAttachWithIME() override { return true; }
    void didAttachWithIME() override;
    bool canDetachWithIME() override { return true; }
    void didDetachWithIME() override;
    /// Inserts the text at the caret; refused whole when it is not UTF-8 or when the result would
    /// be longer than the maximum length (UTF-16 code units). A newline ends editing after the
    /// text before it.
    void insertText(const char* text, std::size_t len) override;
    /// Deletes the character before the caret; nothing at the start.
    void deleteBackward() override;

    // The host view's side.
    bool isFirstResponder() const override { return m_editState; }
    void resignFirstResponder() override { closeKeyboard(); }
    /// Caret moves by one UTF-8 character or to either end; forward delete. None sends "changed"
    /// unless the text changes.
    void editKey(Key key) override;

    // What the platform keyboard would be given.
    KeyboardType getKeyboardType() const { return m_keyboardType; }
    ReturnKeyType getReturnKeyType() const { return m_returnKeyType; }
    AutocorrectionType getAutocorrectionType() const { return m_autocorrectionType; }
    AutocapitalizationType getAutocapitalizationType() const { return m_autocapitalizationType; }
    bool isSecureTextEntry() const { return m_secureTextEntry; }

    Label* getTextLabel() const { return m_label; }
    Label* getPlaceholderLabel() const { return m_labelPlaceHolder; }
    LayerColor* getCaret() const { return m_caret; }
    /// The caret's place as a byte offset into the text, always on a character boundary.
    std::size_t getCaretIndex() const { return m_charStart[m_caretChar]; }
    /// Byte offset of the first character shown while editing (the text scrolls to keep the caret in).
    std::size_t getScrollIndex() const { return m_charStart[m_scrollChar]; }
    /// How long the caret stays shown, then hidden.
    static constexpr float kBlinkInterval = 0.5f;
    /// Where the editing field would stand: the box's top-left corner in view points.
    const Vec2& getFieldOrigin() const { return m_fieldOrigin; }
    /// Whether a view point (points, y down) falls on the box as its touch handling sees it: its
    /// transformed rectangle, inside every container that clips it.
    bool containsPoint(const Vec2& viewPoint) const override;

private:
    void initInactiveLabels(const Size& size);
    void setInactiveText();
    /// What the label shows for the characters [from, to): one line, U+FFFC left out, or the mask.
    std::string shownText(std::size_t from, std::size_t to) const;
    /// The end of the characters from `from` that fit in the box.
    std::size_t fittingEnd(std::size_t from) const;
    bool hasText() const;
    std::size_t characterCount() const { return m_charStart.size() - 1; }
    char32_t codePoint(std::size_t character) const;
    /// The code point drawn for a character; 0 for one not drawn.
    char32_t shownCodePoint(std::size_t character) const;
    int utf16Units(std::size_t character) const { return codePoint(character) >= 0x10000 ? 2 : 1; }
    /// Replaces the characters [from, to) by `text` and measures what changed.
    void replaceCharacters(std::size_t from, std::size_t to, const std::string& text);
    void resetText(const std::string& text);
    void remeasure(std::size_t from, std::size_t to);
    void remeasureAll();
    /// A design point in view points (y down), as the field's frame is placed.
    Vec2 viewPoint(const Vec2& design) const;
    /// The box's rectangle in world coordinates.
    Rect worldRect() const;
    void scrollToCaret();
    void moveCaret(std::size_t character);
    void changed();
    void adjustTextFieldPosition();
    void showEditingText();
    void sendScriptEvent(const char* name);
    void endEditing();

    Label* m_label{nullptr};
    Label* m_labelPlaceHolder{nullptr};
    LayerColor* m_caret{nullptr};
    std::unique_ptr<SystemFontMetrics> m_metrics;
    std::string m_fontName{kDefaultFontName};
    /// Byte offset of each character's start, and the text's length last.
    std::vector<std::size_t> m_charStart{0};
    /// Each character's advance in points, with the kerning towards the next one.
    std::vector<float> m_advance;
    /// Where each character starts on the line, in points; the whole line's width last.
    std::vector<double> m_pen{0.0};
    std::size_t m_utf16Length{0};
    /// Character indices.
    std::size_t m_caretChar{0};
    std::size_t m_scrollChar{0};
    float m_blinkTime{0.0f};
    Size m_contentSize;
    Vec2 m_position;
    Vec2 m_anchorPoint{0.5f, 0.5f};
    int m_maxTextLength{-1};

    std::string m_text;
    std::string m_placeHolder;
    bool m_fieldShown{false};
    bool m_editState{false};
    bool m_secureTextEntry{false};
    KeyboardType m_keyboardType{KeyboardType::DEFAULT};
    ReturnKeyType m_returnKeyType{ReturnKeyType::DEFAULT};
    AutocorrectionType m_autocorrectionType{AutocorrectionType::DEFAULT};
    AutocapitalizationType m_autocapitalizationType{AutocapitalizationType::SENTENCES};
    int m_fontSize{0};
    Vec2 m_fieldOrigin;
    HostView* m_hostView{nullptr};
};

} // namespace mica::ui
