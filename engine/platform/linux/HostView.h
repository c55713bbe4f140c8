#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/event/IMEDelegate.h"
#include "core/math/Geometry.h"
#include "platform/linux/Screen.h"

namespace mica {

/// A text field shown over the view (the edit box's), which may hold the keyboard.
class HostTextField {
public:
    /// Editing keys that do not type text.
    enum class Key { Left, Right, Home, End, DeleteForward };

    virtual ~HostTextField() = default;
    virtual bool isFirstResponder() const = 0;
    virtual void resignFirstResponder() = 0;
    virtual void editKey(Key /*key*/) {}
    /// Whether a point of the view (in points, y down) falls on the field: such a touch is the
    /// field's own and does not end its editing.
    virtual bool containsPoint(const Vec2& /*viewPoint*/) const { return false; }
};

/**
 * @brief The Linux stand-in for the platform view the game draws into: it turns the host's
 * touches into the GL view's touch calls, is the text-input responder that feeds the text input
 * dispatcher, and simulates the on-screen keyboard and its notifications.
 *
 * Sizes are in view points; the content scale factor (points to pixels) comes from the screen.
 * Touches arrive at most 10 per call, scaled to pixels. Main thread only.
 */
class HostView {
public:
    enum class TouchPhase { Began, Moved, Ended, Cancelled };
    enum class KeyboardNotification { WillShow, DidShow, WillHide, DidHide };

    struct TouchPoint {
        intptr_t id{0};
        float x{0};
        float y{0};
    };

    /// The GL view side of the mapping from view points to design points.
    struct DesignMapping {
        float scaleX{1.0f};
        float scaleY{1.0f};
        float viewportY{0.0f};
    };

    /// Receives converted touches (count, ids, xs and ys in pixels), as the GL view's
    /// handleTouchesBegin/Move/End/Cancel do.
    using TouchTarget = std::function<void(TouchPhase, int, intptr_t*, float*, float*)>;
    using MappingSource = std::function<DesignMapping()>;

    static constexpr int kMaxTouchesPerCall = 10;
    static constexpr float kDefaultKeyboardHeight = 216.0f;
    static constexpr float kKeyboardAnimationDuration = 0.25f;
    /// Stands in for the platform's small system font size in the caret computation.
    static constexpr float kSmallSystemFontSize = 12.0f;

    HostView(float widthPoints, float heightPoints, float contentScaleFactor);

    /// The surface size in pixels: bounds truncated, times the content scale, truncated again.
    int getWidth() const;
    int getHeight() const;
    float getContentScaleFactor() const { return m_contentScale; }
    Size getBoundsSize() const { return m_frame.size; }
    /// The surface size in pixels, as a size.
    Size getSurfaceSize() const { return Size(static_cast<float>(getWidth()), static_cast<float>(getHeight())); }
    /// View points to surface pixels, relative to the view's own bounds.
    Vec2 convertPointFromViewToSurface(const Vec2& point) const;
    Rect convertRectFromViewToSurface(const Rect& rect) const;
    const Rect& getFrame() const { return m_frame; }

    void setTouchTarget(TouchTarget target) { m_touchTarget = std::move(target); }
    void setMappingSource(MappingSource source) { m_mappingSource = std::move(source); }

    void touchesBegan(const std::vector<TouchPoint>& touches);
    void touchesMoved(const std::vector<TouchPoint>& touches);
    void touchesEnded(const std::vector<TouchPoint>& touches);
    void touchesCancelled(const std::vector<TouchPoint>& touches);

    // Text input responder.
    bool canBecomeFirstResponder();
    /// Becomes the text responder; the keyboard then shows (will-show, did-show).
    bool becomeFirstResponder();
    /// Resigns; a shown keyboard then hides (will-hide, did-hide).
    bool resignFirstResponder();
    bool isFirstResponder() const { return m_firstResponder; }
    void insertText(const std::string& text);
    void deleteBackward();
    void setMarkedText(const std::string& text);
    void unmarkText();
    const std::optional<std::string>& markedText() const { return m_markedText; }
    /// An editing key for the text field that holds the keyboard, if any.
    void editKey(HostTextField::Key key);
    /// Types pasted text; line breaks become spaces, as the fields are single-line.
    void paste(const std::string& text);

    // Keyboard.
    /// The simulated keyboard's frame in view points; by default the bottom 216 points.
    void setKeyboardFrame(const Rect& frame) { m_keyboardFrame = frame; }
    Rect getKeyboardFrame() const;
    /// Posts the keyboard notification with frames in view points, as the platform would.
    void onKeyboardNotification(KeyboardNotification name, const Rect& begin, const Rect& end, float duration);
    bool isKeyboardShown() const { return m_keyboardShown; }
    /// The simulated keyboard appears (will-show, did-show) or goes (will-hide, did-hide).
    void showKeyboard();
    void hideKeyboard();
    const Rect& getCaretRect() const { return m_caretRect; }

    /// Turns keyboard frames in view points into design points with the origin at the bottom left.
    static void convertKeyboardRects(Rect& begin, Rect& end, Size viewSize, InterfaceOrientation orientation,
                                     float contentScale, const DesignMapping& mapping);

    /// Moves the view out of the keyboard's way by distance design points (negative: none).
    void doAnimationWhenKeyboardMoveWithDuration(float duration, float distance);
    /// Posts the stored will-show notification again, for a newly focused edit box.
    void doAnimationWhenAnotherEditBeClicked();

    /// Text fields over the view (not owned).
    void addTextField(HostTextField* field);
    void removeTextField(HostTextField* field);

private:
    void handleTouches(TouchPhase phase, const std::vector<TouchPoint>& touches);
    /// A touch beginning off the field that holds the keyboard ends its editing.
    void handleTouchesAfterKeyboardShow(const std::vector<TouchPoint>& touches);
    void dropMarkedText() { m_markedText.reset(); }
    DesignMapping mapping() const;

    Rect m_frame;
    Rect m_originalRect;
    float m_contentScale{1.0f};
    bool m_isUseUITextField{true};
    bool m_firstResponder{false};
    std::optional<std::string> m_markedText;
    bool m_keyboardShown{false};
    Rect m_caretRect;
    struct StoredNotification {
        Rect begin;
        Rect end;
        float duration{0};
    };
    std::optional<StoredNotification> m_keyboardShowNotification;
    std::optional<Rect> m_keyboardFrame;
    std::vector<HostTextField*> m_textFields;
    TouchTarget m_touchTarget;
    MappingSource m_mappingSource;
};

} // namespace mica
