#pragma once

#include <string>

#include "core/event/IMEDelegate.h"
#include "widgets/Scale9Sprite.h"
#include "widgets/Widget.h"

namespace mica::ui {

class EditBox;

/**
 * @brief The platform's editor behind an EditBox: the text, the keyboard and what is shown while
 * the box is not being edited. The box forwards every setting to it.
 */
class EditBoxImpl {
public:
    explicit EditBoxImpl(EditBox* editBox) : m_editBox(editBox) {}
    virtual ~EditBoxImpl() = default;

    EditBoxImpl(const EditBoxImpl&) = delete;
    EditBoxImpl& operator=(const EditBoxImpl&) = delete;

    virtual bool initWithSize(const Size& size) = 0;
    virtual void setFont(const char* fontName, int fontSize) = 0;
    virtual void setFontColor(const Color3B& color) = 0;
    virtual void setPlaceholderFont(const char* fontName, int fontSize) = 0;
    virtual void setPlaceholderFontColor(const Color3B& color) = 0;
    virtual void setInputMode(int inputMode) = 0;
    virtual void setInputFlag(int inputFlag) = 0;
    virtual void setMaxLength(int maxLength) = 0;
    virtual int getMaxLength() = 0;
    virtual void setReturnType(int returnType) = 0;
    virtual bool isEditing() = 0;
    virtual void setText(const char* text) = 0;
    /// A copy: the editor's own text may change while the caller still holds it.
    virtual std::string getText() const = 0;
    virtual void setPlaceHolder(const char* text) = 0;
    virtual void doAnimationWhenKeyboardMove(float duration, float distance) = 0;
    virtual void openKeyboard() = 0;
    virtual void closeKeyboard() = 0;
    virtual void setPosition(const Vec2& position) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setContentSize(const Size& size) = 0;
    virtual void setAnchorPoint(const Vec2& anchorPoint) = 0;
    virtual void updatePosition(float dt) = 0;
    virtual void visit() = 0;
    virtual void onEnter() = 0;
    /// A tap released at `worldPoint`: opens the keyboard; an editor with a caret may also put it there.
    virtual void openKeyboardAt(const Vec2& /*worldPoint*/) { openKeyboard(); }

    EditBox* getEditBox() const { return m_editBox; }

protected:
    EditBox* m_editBox{nullptr};
};

/// The platform's editor for a new box; null when none can be made.
EditBoxImpl* __createSystemEditBox(EditBox* editBox);

/**
 * @brief A text entry box: a nine-slice background drawn by the widget, everything about editing
 * left to its EditBoxImpl. A released tap opens the keyboard; the box moves the view out of the
 * keyboard's way; one script handler hears "began", "changed", "ended" and "return".
 *
 * It registers with the IME dispatcher only to hear the keyboard notifications.
 */
class EditBox : public Widget, public IMEDelegate {
public:
    enum class InputMode { ANY = 0, EMAIL_ADDRESS = 1, NUMERIC = 2, PHONE_NUMBER = 3, URL = 4, DECIMAL = 5, SINGLE_LINE = 6 };
    enum class InputFlag {
        PASSWORD = 0,
        SENSITIVE = 1,
        INITIAL_CAPS_WORD = 2,
        INITIAL_CAPS_SENTENCE = 3,
        INITIAL_CAPS_ALL_CHARACTERS = 4,
    };
    enum class KeyboardReturnType { DEFAULT = 0, DONE = 1, SEND = 2, SEARCH = 3, GO = 4 };

    /// Null when the box cannot be initialised.
    static EditBox* create(const Size& size, const std::string& normalBackground,
                           TextureResType type = TextureResType::LOCAL);
    /// The pressed and disabled sprites are not used.
    static EditBox* create(const Size& size, Scale9Sprite* normal, Scale9Sprite* pressed = nullptr,
                           Scale9Sprite* disabled = nullptr);

    ~EditBox() override;

    /// False when the widget or its editor cannot be made. A background that does not load
    /// leaves an empty nine-slice sprite in its place.
    bool initWithSizeAndBackgroundSprite(const Size& size, const std::string& normalBackground,
                                         TextureResType type = TextureResType::LOCAL);
    bool initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* normalBackground);

    void setText(const char* text);
    /// What the editor holds now (what was typed), "" without one.
    std::string getText() const;
    void setPlaceHolder(const char* text);
    const char* getPlaceHolder() const { return m_placeHolder.c_str(); }

    void setFont(const char* fontName, int fontSize);
    void setFontName(const char* fontName);
    void setFontSize(int fontSize);
    void setFontColor(const Color3B& color);
    void setPlaceholderFont(const char* fontName, int fontSize);
    void setPlaceholderFontName(const char* fontName);
    void setPlaceholderFontSize(int fontSize);
    void setPlaceholderFontColor(const Color3B& color);

    void setInputMode(InputMode inputMode);
    void setInputFlag(InputFlag inputFlag);
    void setReturnType(KeyboardReturnType returnType);
    void setMaxLength(int maxLength);
    int getMaxLength() const { return m_maxLength; }

    /// The box's own touch callback: a released tap opens the keyboard.
    void touchDownAction(Ref* sender, TouchEventType type);

    void registerScriptEditBoxHandler(int handler);
    void unregisterScriptEditBoxHandler();
    int getScriptEditBoxHandler() const { return m_scriptEditBoxHandler; }

    void setPosition(const Vec2& position) override;
    using Widget::setPosition;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void setContentSize(const Size& size) override;
    void setVisible(bool visible) override;
    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Widget::visit;

    void keyboardWillShow(IMEKeyboardNotificationInfo& info) override;
    void keyboardDidShow(IMEKeyboardNotificationInfo& info) override;
    void keyboardWillHide(IMEKeyboardNotificationInfo& info) override;
    void keyboardDidHide(IMEKeyboardNotificationInfo& info) override;

    void updatePosition(float dt);

    std::string getDescription() const override { return "EditBox"; }

    // Recorded settings.
    InputMode getInputMode() const { return m_editBoxInputMode; }
    InputFlag getInputFlag() const { return m_editBoxInputFlag; }
    const std::string& getFontName() const { return m_fontName; }
    int getFontSize() const { return m_fontSize; }
    const std::string& getPlaceholderFontName() const { return m_placeholderFontName; }
    int getPlaceholderFontSize() const { return m_placeholderFontSize; }
    const Color3B& getFontColor() const { return m_colText; }
    const Color3B& getPlaceholderFontColor() const { return m_colPlaceHolder; }
    float getAdjustHeight() const { return m_adjustHeight; }
    Scale9Sprite* getBackground() const { return m_backgroundSprite; }
    EditBoxImpl* getImpl() const { return m_editBoxImpl; }

protected:
    EditBox() = default;

    void adaptRenderers() override;
    /// The editor for this box: the platform's, unless a subclass brings its own.
    virtual EditBoxImpl* createEditBoxImpl() { return __createSystemEditBox(this); }

    EditBoxImpl* m_editBoxImpl{nullptr};
    InputMode m_editBoxInputMode{InputMode::SINGLE_LINE};
    InputFlag m_editBoxInputFlag{InputFlag::INITIAL_CAPS_ALL_CHARACTERS};
    KeyboardReturnType m_keyboardReturnType{KeyboardReturnType::DEFAULT};
    Scale9Sprite* m_backgroundSprite{nullptr};
    std::string m_text;
    std::string m_placeHolder;
    std::string m_fontName;
    std::string m_placeholderFontName;
    int m_fontSize{-1};
    int m_placeholderFontSize{-1};
    Color3B m_colText{Color3B::WHITE};
    Color3B m_colPlaceHolder{Color3B::GRAY};
    int m_maxLength{0};
    float m_adjustHeight{0.0f};
    int m_scriptEditBoxHandler{0};
};

} // namespace mica::ui
