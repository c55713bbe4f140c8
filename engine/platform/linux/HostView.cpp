/*
 * Turns host input into engine calls: touches are scaled to pixels for the touch target, text goes
 * to the IMEDispatcher and editing keys go to the focused text field. Becoming or resigning first
 * responder drives the simulated keyboard, whose show and hide each post a "will" and a "did"
 * notification. Those pass through onKeyboardNotification, which converts the frames to design
 * points, tells the dispatcher and updates the caret rectangle and the shown flag. That flag
 * decides whether a beginning touch may end a field's editing. Text fields are borrowed pointers,
 * so a field must be removed before it is destroyed.
 */
#include "platform/linux/HostView.h"

#include <algorithm>
#include <utility>

#include "core/event/IMEDispatcher.h"

namespace mica {

// A scale of zero or less becomes 1, because the scale is later used as a divisor. m_originalRect
// keeps the resting position that keyboard moves start from.
HostView::HostView(float widthPoints, float heightPoints, float contentScaleFactor)
    : m_frame(0, 0, widthPoints, heightPoints)
    , m_originalRect(m_frame)
    , m_contentScale(contentScaleFactor > 0 ? contentScaleFactor : 1.0f)
{
}

int HostView::getWidth() const
{
    // Both truncations matter: 333.5 points at scale 1.5 become 333, then 499.5, then 499 pixels.
    return static_cast<int>(static_cast<float>(static_cast<int>(m_frame.size.width)) * m_contentScale);
}

int HostView::getHeight() const
{
    return static_cast<int>(static_cast<float>(static_cast<int>(m_frame.size.height)) * m_contentScale);
}

Vec2 HostView::convertPointFromViewToSurface(const Vec2& point) const
{
    const Size surface = getSurfaceSize();
    // Uses the ratio of the truncated surface to the frame, not the content scale, so the view's
    // far edge lands exactly on the surface's edge. The frame's width and height must not be zero.
    return Vec2(point.x / m_frame.size.width * surface.width, point.y / m_frame.size.height * surface.height);
}

Rect HostView::convertRectFromViewToSurface(const Rect& rect) const
{
    const Size surface = getSurfaceSize();
    const Vec2 origin = convertPointFromViewToSurface(rect.origin);
    return Rect(origin.x, origin.y, rect.size.width * surface.width / m_frame.size.width,
                rect.size.height * surface.height / m_frame.size.height);
}

void HostView::touchesBegan(const std::vector<TouchPoint>& touches)
{
    // Runs before the touch is forwarded, so a field that loses focus has resigned by the time the
    // engine sees the touch.
    if (m_keyboardShown)
        handleTouchesAfterKeyboardShow(touches);
    handleTouches(TouchPhase::Began, touches);
}

void HostView::touchesMoved(const std::vector<TouchPoint>& touches) { handleTouches(TouchPhase::Moved, touches); }

void HostView::touchesEnded(const std::vector<TouchPoint>& touches) { handleTouches(TouchPhase::Ended, touches); }

void HostView::touchesCancelled(const std::vector<TouchPoint>& touches)
{
    handleTouches(TouchPhase::Cancelled, touches);
}

void HostView::handleTouches(TouchPhase phase, const std::vector<TouchPoint>& touches)
{
    intptr_t ids[kMaxTouchesPerCall] = {};
    float xs[kMaxTouchesPerCall] = {};
    float ys[kMaxTouchesPerCall] = {};
    int count = 0;
    for (const auto& touch : touches) {
        // Touches past the tenth are dropped, which keeps the writes inside the fixed arrays.
        if (count == kMaxTouchesPerCall)
            break;
        ids[count] = touch.id;
        xs[count] = touch.x * m_contentScale;
        ys[count] = touch.y * m_contentScale;
        ++count;
    }
    // The arrays live on this stack frame, so the target must copy whatever it wants to keep after
    // the call.
    if (m_touchTarget)
        m_touchTarget(phase, count, ids, xs, ys);
}

void HostView::handleTouchesAfterKeyboardShow(const std::vector<TouchPoint>& touches)
{
    for (HostTextField* field : m_textFields) {
        if (field && field->isFirstResponder()) {
            // Only the touches that reach the engine count.
            const size_t count = std::min(touches.size(), static_cast<size_t>(kMaxTouchesPerCall));
            const auto end = touches.begin() + static_cast<std::ptrdiff_t>(count);
            const bool offField = std::any_of(touches.begin(), end, [field](const TouchPoint& t) {
                return !field->containsPoint(Vec2(t.x, t.y));
            });
            // One touch off the field is enough to end editing, even if others are on it; an empty
            // touch list ends it too. The return below stops the search at the first focused
            // field.
            if (offField || count == 0)
                field->resignFirstResponder();
            return;
        }
    }
}

void HostView::addTextField(HostTextField* field)
{
    // Null and already listed fields are ignored, so a single removal is enough.
    if (field && std::find(m_textFields.begin(), m_textFields.end(), field) == m_textFields.end())
        m_textFields.push_back(field);
}

void HostView::removeTextField(HostTextField* field)
{
    m_textFields.erase(std::remove(m_textFields.begin(), m_textFields.end(), field), m_textFields.end());
}

bool HostView::canBecomeFirstResponder()
{
    // Asking has a side effect: text still being composed is discarded, whatever the answer.
    dropMarkedText();
    return !m_isUseUITextField;
}

bool HostView::becomeFirstResponder()
{
    // Cleared first because canBecomeFirstResponder refuses while it is set, as it is at
    // construction and after a resign.
    m_isUseUITextField = false;
    if (!canBecomeFirstResponder())
        return false;
    if (!m_firstResponder) {
        m_firstResponder = true;
        showKeyboard();
    }
    return true;
}

bool HostView::resignFirstResponder()
{
    m_isUseUITextField = true;
    if (m_firstResponder) {
        // Updated before the keyboard hides, so a listener that resigns again during the
        // notifications does not hide it twice.
        m_firstResponder = false;
        hideKeyboard();
    }
    return true;
}

void HostView::insertText(const std::string& text)
{
    // The inserted text takes the place of the composition, which is dropped without being
    // dispatched.
    dropMarkedText();
    IMEDispatcher::sharedDispatcher()->dispatchInsertText(text.data(), text.size());
}

void HostView::deleteBackward()
{
    dropMarkedText();
    IMEDispatcher::sharedDispatcher()->dispatchDeleteBackward();
}

void HostView::editKey(HostTextField::Key key)
{
    dropMarkedText();
    for (HostTextField* field : m_textFields) {
        if (field && field->isFirstResponder()) {
            field->editKey(key);
            return;
        }
    }
}

void HostView::paste(const std::string& text)
{
    std::string line = text;
    // Replaced one character at a time, so "a\r\nb" gets two spaces between the letters.
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    insertText(line);
}

void HostView::setMarkedText(const std::string& text) { m_markedText = text; }

void HostView::unmarkText()
{
    if (!m_markedText)
        return;
    // Moving the string out leaves the optional engaged, so it is reset as well. Doing so before
    // the dispatch means a handler that looks at markedText finds none.
    const std::string text = std::move(*m_markedText);
    m_markedText.reset();
    IMEDispatcher::sharedDispatcher()->dispatchInsertText(text.data(), text.size());
}

Rect HostView::getKeyboardFrame() const
{
    if (m_keyboardFrame)
        return *m_keyboardFrame;
    // A 480-point-high view gets a keyboard at y 264 with height 216; a view only 200 high is
    // covered completely, from y 0.
    const float height = std::min(kDefaultKeyboardHeight, m_frame.size.height);
    return Rect(0, m_frame.size.height - height, m_frame.size.width, height);
}

void HostView::showKeyboard()
{
    const Rect shown = getKeyboardFrame();
    // The hidden position has the same size and starts at the view's bottom edge, just out of
    // sight.
    const Rect below(shown.origin.x, m_frame.size.height, shown.size.width, shown.size.height);
    onKeyboardNotification(KeyboardNotification::WillShow, below, shown, kKeyboardAnimationDuration);
    onKeyboardNotification(KeyboardNotification::DidShow, below, shown, kKeyboardAnimationDuration);
}

void HostView::hideKeyboard()
{
    const Rect shown = getKeyboardFrame();
    const Rect below(shown.origin.x, m_frame.size.height, shown.size.width, shown.size.height);
    onKeyboardNotification(KeyboardNotification::WillHide, shown, below, kKeyboardAnimationDuration);
    onKeyboardNotification(KeyboardNotification::DidHide, shown, below, kKeyboardAnimationDuration);
}

HostView::DesignMapping HostView::mapping() const
{
    // With no mapping source, dividing by the content scale undoes the earlier multiplication, so
    // the converted frames stay in view points.
    return m_mappingSource ? m_mappingSource() : DesignMapping{m_contentScale, m_contentScale, 0.0f};
}

void HostView::convertKeyboardRects(Rect& begin, Rect& end, Size viewSize, InterfaceOrientation orientation,
                                    float contentScale, const DesignMapping& mapping)
{
    auto swapSize = [](Size& s) { std::swap(s.width, s.height); };
    switch (orientation) {
    case InterfaceOrientation::Portrait:
        // Flips y from top-down to bottom-up. In a 480-high view, a 216-high keyboard at y 264
        // moves to 0, and its hidden position at 480 moves to -216.
        begin.origin.y = viewSize.height - begin.origin.y - begin.size.height;
        end.origin.y = viewSize.height - end.origin.y - end.size.height;
        break;
    case InterfaceOrientation::PortraitUpsideDown:
        begin.origin.x = viewSize.width - (begin.origin.x + begin.size.width);
        end.origin.x = viewSize.width - (end.origin.x + end.size.width);
        break;
    case InterfaceOrientation::LandscapeRight:
        swapSize(begin.size);
        swapSize(end.size);
        swapSize(viewSize);
        std::swap(begin.origin.x, begin.origin.y);
        std::swap(end.origin.x, end.origin.y);
        break;
    case InterfaceOrientation::LandscapeLeft: {
        swapSize(begin.size);
        swapSize(end.size);
        swapSize(viewSize);
        for (Rect* r : {&begin, &end}) {
            const float oldX = r->origin.x;
            r->origin.x = r->origin.y;
            // The sizes are already swapped here, so viewSize.height is the old width. In a 320 by
            // 480 view, a frame at x 0 that was 216 wide gets y 320 - 0 - 216 = 104.
            r->origin.y = viewSize.height - oldX - r->size.height;
        }
        break;
    }
    default:
        break;
    }
    for (Rect* r : {&begin, &end}) {
        r->origin.x *= contentScale;
        r->origin.y *= contentScale;
        r->size.width *= contentScale;
        r->size.height *= contentScale;
    }
    // The offset is in pixels, so it is applied after the content scale and before the division
    // into design points. Subtracting a negative offset enlarges the heights: -20 turns 432 into
    // 452.
    const float offset = mapping.viewportY;
    if (offset < 0.0f) {
        begin.origin.y += offset;
        begin.size.height -= offset;
        end.size.height -= offset;
    }
    for (Rect* r : {&begin, &end}) {
        r->origin.x /= mapping.scaleX;
        r->size.width /= mapping.scaleX;
        r->origin.y /= mapping.scaleY;
        r->size.height /= mapping.scaleY;
    }
}

void HostView::onKeyboardNotification(KeyboardNotification name, const Rect& beginPoints, const Rect& endPoints,
                                      float duration)
{
    Rect begin = beginPoints;
    Rect end = endPoints;
    const Size viewSize = m_frame.size;
    // Keyboard frames arrive in the interface's own orientation on current systems.
    convertKeyboardRects(begin, end, viewSize, InterfaceOrientation::Portrait, m_contentScale, mapping());
    IMEKeyboardNotificationInfo info;
    info.begin = begin;
    info.end = end;
    info.duration = duration;
    auto* dispatcher = IMEDispatcher::sharedDispatcher();
    switch (name) {
    case KeyboardNotification::WillShow:
        // Keeps the frames in view points, so a later replay converts them with the mapping in
        // force at that time.
        m_keyboardShowNotification = StoredNotification{beginPoints, endPoints, duration};
        dispatcher->dispatchKeyboardWillShow(info);
        break;
    case KeyboardNotification::DidShow:
        dispatcher->dispatchKeyboardDidShow(info);
        m_caretRect = end;
        // With the default mapping, a 480-point view and a 216-point keyboard give 480 - (0 + 216
        // + 12) = 252.
        m_caretRect.origin.y = viewSize.height - (end.origin.y + end.size.height + kSmallSystemFontSize);
        m_caretRect.size.height = 0;
        // Set after the dispatch, as the hide case clears it after its own: listeners of either
        // "did" notification still see the previous state.
        m_keyboardShown = true;
        break;
    case KeyboardNotification::WillHide:
        dispatcher->dispatchKeyboardWillHide(info);
        break;
    case KeyboardNotification::DidHide:
        m_caretRect = Rect();
        dispatcher->dispatchKeyboardDidHide(info);
        m_keyboardShown = false;
        break;
    }
}

void HostView::doAnimationWhenKeyboardMoveWithDuration(float, float distance)
{
    const DesignMapping m = mapping();
    // Design points become pixels through scaleY, then view points: 100 at scaleY 3 and content
    // scale 2 is 150.
    const float points = std::max(distance, 0.0f) * m.scaleY / m_contentScale;
    // Starts from the original rectangle, so repeated moves do not add up and a distance of zero
    // or less puts the view back. The move is immediate; the duration is unused.
    m_frame = m_originalRect;
    m_frame.origin.y -= points;
}

void HostView::doAnimationWhenAnotherEditBeClicked()
{
    if (m_keyboardShowNotification) {
        // Copied because onKeyboardNotification takes the frames by reference and overwrites the
        // stored notification while handling will-show.
        const StoredNotification n = *m_keyboardShowNotification;
        onKeyboardNotification(KeyboardNotification::WillShow, n.begin, n.end, n.duration);
    }
}

} // namespace mica
