#pragma once

#include <functional>
#include <string>

#include "core/base/ObjectFactory.h"
#include "text/TextFieldTTF.h"
#include "widgets/Widget.h"

namespace mica::ui {

/**
 * @brief The editing label of a TextField: its own delegate, with a limit in UTF-8 characters and
 * a password mask of one printable ASCII character per character. IME callbacks only raise the
 * four pending flags; the widget turns them into events.
 */
class UICCTextField : public TextFieldTTF, public TextFieldDelegate {
public:
    static UICCTextField* create(const std::string& placeholder, const std::string& fontName, float fontSize);

    /// Installs the field as its own delegate (nothing else of a node's entering).
    void onEnter() override;

    bool onTextFieldAttachWithIME(TextFieldTTF* sender) override;
    bool onTextFieldDetachWithIME(TextFieldTTF* sender) override;
    bool onTextFieldInsertText(TextFieldTTF* sender, const char* text, size_t len) override;
    bool onTextFieldDeleteBackward(TextFieldTTF* sender, const char* delText, size_t len) override;

    void insertText(const char* text, size_t len) override;
    void deleteBackward() override;

    void openIME() { attachWithIME(); }
    void closeIME() { detachWithIME(); }

    void setMaxLengthEnabled(bool enable) { m_maxLengthEnabled = enable; }
    bool isMaxLengthEnabled() const { return m_maxLengthEnabled; }
    void setMaxLength(int length) { m_maxLength = length; }
    int getMaxLength() const { return m_maxLength; }
    void setPasswordEnabled(bool enable) { m_passwordEnabled = enable; }
    bool isPasswordEnabled() const { return m_passwordEnabled; }
    /// Only one printable ASCII character (0x21 to 0x7E) is taken; anything else is ignored.
    void setPasswordStyleText(const std::string& styleText);
    const std::string& getPasswordStyleText() const { return m_passwordStyleText; }
    /// Shows the mask once per character of `text` without changing the input text.
    void setPasswordText(const std::string& text);

    void setAttachWithIME(bool attach) { m_attachWithIME = attach; }
    bool getAttachWithIME() const { return m_attachWithIME; }
    void setDetachWithIME(bool detach) { m_detachWithIME = detach; }
    bool getDetachWithIME() const { return m_detachWithIME; }
    void setInsertText(bool insert) { m_insertText = insert; }
    bool getInsertText() const { return m_insertText; }
    void setDeleteBackward(bool deleteBackward) { m_deleteBackward = deleteBackward; }
    bool getDeleteBackward() const { return m_deleteBackward; }

protected:
    UICCTextField() = default;

    bool m_maxLengthEnabled{false};
    int m_maxLength{0};
    bool m_passwordEnabled{false};
    std::string m_passwordStyleText{"*"};
    bool m_attachWithIME{false};
    bool m_detachWithIME{false};
    bool m_insertText{false};
    bool m_deleteBackward{false};
};

/**
 * @brief A one-line text input fed by the IME. Pending IME flags become ATTACH_WITH_IME,
 * DETACH_WITH_IME, INSERT_TEXT and DELETE_BACKWARD events, in that order, at the next update
 * while the widget is in the scene. A touch on the field opens the keyboard; a touch elsewhere
 * that reaches it closes it.
 */
class TextField : public LazilySizedWidget {
public:
    enum class EventType { ATTACH_WITH_IME = 0, DETACH_WITH_IME = 1, INSERT_TEXT = 2, DELETE_BACKWARD = 3 };
    using ccTextFieldCallback = std::function<void(Ref*, EventType)>;

    static TextField* create();
    static TextField* create(const std::string& placeholder, const std::string& fontName, int fontSize);
    /// The object factory's creator.
    static Ref* createInstance();

    ~TextField() override;

    bool init() override;

    void setTouchSize(const Size& size);
    Size getTouchSize() const;
    void setTouchAreaEnabled(bool enable) { m_useTouchArea = enable; }
    bool hitTest(const Vec2& pt) override;

    void setPlaceHolder(const std::string& value);
    const std::string& getPlaceHolder() const;
    const Color4B& getPlaceHolderColor() const;
    void setPlaceHolderColor(const Color3B& color);
    void setPlaceHolderColor(const Color4B& color);
    void setTextColor(const Color4B& textColor);
    void setFontSize(int size);
    int getFontSize() const { return m_fontSize; }
    void setFontName(const std::string& name);
    const std::string& getFontName() const { return m_fontName; }

    void didNotSelectSelf();

    /// Cut to the max length while it is on; in password mode it goes through the insertion.
    void setString(const std::string& text);
    /// The input text, never the mask.
    const std::string& getString() const;
    /// The length of what is shown (mask or placeholder included), in UTF-16 code units.
    int getStringLength() const;

    void setMaxLengthEnabled(bool enable);
    bool isMaxLengthEnabled() const;
    void setMaxLength(int length);
    int getMaxLength() const;
    /// Turning it on masks the text shown at once; turning it off shows the characters again.
    void setPasswordEnabled(bool enable);
    bool isPasswordEnabled() const;
    void setPasswordStyleText(const char* styleText);
    const char* getPasswordStyleText() const { return m_passwordStyleText.c_str(); }

    bool getAttachWithIME() const;
    void setAttachWithIME(bool attach);
    bool getDetachWithIME() const;
    void setDetachWithIME(bool detach);
    bool getInsertText() const;
    void setInsertText(bool insertText);
    bool getDeleteBackward() const;
    void setDeleteBackward(bool deleteBackward);

    void addEventListener(const ccTextFieldCallback& callback) { m_eventCallback = callback; }
    void attachWithIME();

    void setTextAreaSize(const Size& size);
    void setTextHorizontalAlignment(TextHAlignment alignment);
    void setTextVerticalAlignment(TextVAlignment alignment);

    std::string getDescription() const override;
    bool onTouchBegan(Touch* touch, Event* unusedEvent) override;
    void onEnter() override;
    void update(float dt) override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;
    /// True follows the renderer from its next measure (read or draw) on.
    void ignoreContentAdaptWithSize(bool ignore) override;

    static ObjectFactory::TInfo __Type;

protected:
    TextField();

    void initRenderer() override;
    void onSizeChanged() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    enum class FontKind { SYSTEM, TTF };

    UICCTextField* m_textFieldRenderer{nullptr};
    float m_touchWidth{0};
    float m_touchHeight{0};
    bool m_useTouchArea{false};
    ccTextFieldCallback m_eventCallback;
    std::string m_passwordStyleText;
    bool m_textFieldRendererAdaptDirty{true};
    std::string m_fontName{"Thonburi"};
    int m_fontSize{10};
    FontKind m_fontType{FontKind::SYSTEM};

private:
    void sendEvent(EventType type);
    void contentChanged();
};

} // namespace mica::ui
