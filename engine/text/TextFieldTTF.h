#pragma once

#include <cstddef>
#include <string>

#include "core/event/IMEDelegate.h"
#include "text/Label.h"

namespace mica {

class TextFieldTTF;

/// Lets a text field's owner veto each editing step; every answer of true stops the step.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    /// True refuses to open the keyboard.
    virtual bool onTextFieldAttachWithIME(TextFieldTTF* /*sender*/) { return false; }
    /// True refuses to close it.
    virtual bool onTextFieldDetachWithIME(TextFieldTTF* /*sender*/) { return false; }
    /// True keeps the text out (a line feed arrives alone, as "\n").
    virtual bool onTextFieldInsertText(TextFieldTTF* /*sender*/, const char* /*text*/, size_t /*nLen*/)
    {
        return false;
    }
    /// True keeps the character (its bytes at `delText`).
    virtual bool onTextFieldDeleteBackward(TextFieldTTF* /*sender*/, const char* /*delText*/, size_t /*nLen*/)
    {
        return false;
    }
    /// True draws nothing of the field.
    virtual bool onVisit(TextFieldTTF* /*sender*/, Renderer* /*renderer*/, const Mat4& /*transform*/,
                         uint32_t /*flags*/)
    {
        return false;
    }
};

/**
 * @brief A label that edits its text from the platform's text input while it is attached to the
 * input method: text up to a line feed is appended, a line feed closes the keyboard, deleting
 * takes the last UTF-8 character. While empty it shows its placeholder in the placeholder colour;
 * secure entry shows one bullet per character. Main thread only.
 */
class TextFieldTTF : public Label, public IMEDelegate {
public:
    /// A field in a system font showing its placeholder.
    static TextFieldTTF* textFieldWithPlaceHolder(const std::string& placeholder, const std::string& fontName,
                                                  float fontSize);

    TextFieldTTF();
    ~TextFieldTTF() override;

    bool initWithPlaceHolder(const std::string& placeholder, const std::string& fontName, float fontSize);

    TextFieldDelegate* getDelegate() const { return m_delegate; }
    /// Not retained.
    void setDelegate(TextFieldDelegate* delegate) { m_delegate = delegate; }

    /// Characters (not bytes) of the input text.
    int getCharCount() const { return m_charCount; }

    const Color4B& getColorSpaceHolder() const { return m_colorSpaceHolder; }
    void setColorSpaceHolder(const Color3B& color);
    void setColorSpaceHolder(const Color4B& color);
    void setTextColor(const Color4B& textColor) override;

    void setString(const std::string& text) override;
    const std::string& getString() const override { return m_inputText; }
    void setPlaceHolder(const std::string& text);
    const std::string& getPlaceHolder() const { return m_placeHolder; }
    void setSecureTextEntry(bool value);
    bool isSecureTextEntry() const { return m_secureTextEntry; }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    // IMEDelegate
    bool attachWithIME() override;
    bool detachWithIME() override;
    bool canAttachWithIME() override;
    bool canDetachWithIME() override;
    void insertText(const char* text, size_t len) override;
    void deleteBackward() override;
    const std::string& getContentText() override { return m_inputText; }

protected:
    void showPlaceHolder();

    TextFieldDelegate* m_delegate{nullptr};
    int m_charCount{0};
    std::string m_inputText;
    std::string m_placeHolder;
    Color4B m_colorSpaceHolder{127, 127, 127, 255};
    Color4B m_colorText{255, 255, 255, 255};
    bool m_secureTextEntry{false};
};

} // namespace mica
