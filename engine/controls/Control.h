#pragma once

#include <memory>

#include "core/base/Vector.h"
#include "core/base/WeakRef.h"
#include "core/math/Geometry.h"
#include "scene/Layer.h"
#include "scene/TouchCameras.h"

namespace mica {
class EventListenerTouchOneByOne;
}

namespace mica::extension {

class Invocation;

/**
 * @brief Base of the extension controls: a state and three flags, a target/action table per
 * control event, and the script path for controls made while the Lua engine was installed.
 *
 * Every control owns one swallowing one-by-one touch listener; the base claims no touch.
 */
class Control : public Layer {
public:
    /// Control-event bits; the values are fixed (scripts pass them as plain integers).
    enum class EventType {
        TOUCH_DOWN = 1 << 0,
        DRAG_INSIDE = 1 << 1,
        DRAG_OUTSIDE = 1 << 2,
        DRAG_ENTER = 1 << 3,
        DRAG_EXIT = 1 << 4,
        TOUCH_UP_INSIDE = 1 << 5,
        TOUCH_UP_OUTSIDE = 1 << 6,
        TOUCH_CANCEL = 1 << 7,
        VALUE_CHANGED = 1 << 8,
    };
    enum class State { NORMAL = 1, HIGHLIGHTED = 2, DISABLED = 4 };
    /// Number of event bits: every walk over a mask stops there.
    static constexpr int kEventBits = 9;

    /// An action: a method of the target taking the sender and the registered event bit.
    using Handler = void (Ref::*)(Ref*, EventType);

    /// Null when initialisation fails.
    static Control* create();

    ~Control() override;
    bool init() override;

    virtual void setEnabled(bool enabled);
    virtual bool isEnabled() const { return m_enabled; }
    virtual void setSelected(bool selected);
    virtual bool isSelected() const { return m_selected; }
    virtual void setHighlighted(bool highlighted);
    virtual bool isHighlighted() const { return m_highlighted; }
    /// Hook for the subclasses to rebuild their look.
    virtual void needsLayout() {}

    /**
     * Calls, for each set bit in ascending order, that bit's registrations (first to last) and then
     * the script handlers. Registrations added or removed by a handler take effect from the next
     * bit: each bit walks a snapshot of its list taken when its turn comes.
     */
    virtual void sendActionsForControlEvents(EventType events);
    virtual void addTargetWithActionForControlEvents(Ref* target, Handler action, EventType events);
    /// A null target matches every target, a null action every action.
    virtual void removeTargetWithActionForControlEvents(Ref* target, Handler action, EventType events);

    /// The touch's location in the control's own space.
    virtual Vec2 getTouchLocation(Touch* touch);
    /// Whether the touch lies in the control's bounding box (edges inclusive); needs a parent.
    virtual bool isTouchInside(Touch* touch);
    virtual State getState() const { return m_state; }

    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override { return m_opacityModifyRGB; }

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    /// False as soon as an ancestor is hidden; the control's own visibility does not count.
    bool hasVisibleParents() const;
    /// The event's list, created empty when missing.
    Vector<Invocation*>& dispatchListforControlEvent(EventType event);
    void removeTargetWithActionForControlEvent(Ref* target, Handler action, EventType event);

protected:
    Control();

    /**
     * @brief Whether `inParent(location)` holds for the touch as a camera that draws the control
     * shows it, the camera drawn last first; `location` is a world point, converted as the
     * control's parent needs. The camera that hit is the one later locations of the touch follow.
     */
    template <typename F>
    bool touchHits(Touch* touch, F&& inParent)
    {
        if (m_parent == nullptr || touch == nullptr)
            return false;
        const Camera* camera = nullptr;
        const bool hit = touch_cameras::hitThroughCameras(this, touch->getLocationInView(), inParent, &camera);
        if (hit)
            m_touchCamera.reset(const_cast<Camera*>(camera));
        return hit;
    }
    /// The touch's location in the world as the camera it last hit the control through shows it;
    /// before a hit, as the camera drawn last among those that draw the control shows it.
    Vec2 touchWorldLocation(Touch* touch) const;

    bool m_enabled{false};
    bool m_selected{false};
    bool m_highlighted{false};
    bool m_opacityModifyRGB{false};
    State m_state{State::NORMAL};
    // Bit value -> its invocations; defined where Invocation is complete.
    struct DispatchTable;
    std::unique_ptr<DispatchTable> m_dispatchTable;
    EventListenerTouchOneByOne* m_touchListener{nullptr};
    WeakRef<Camera> m_touchCamera;
};

constexpr Control::EventType operator|(Control::EventType a, Control::EventType b)
{
    return static_cast<Control::EventType>(static_cast<int>(a) | static_cast<int>(b));
}

/// Turns a method of a Ref subclass into a control action.
template <typename T>
Control::Handler controlSelector(void (T::*method)(Ref*, Control::EventType))
{
    return static_cast<Control::Handler>(method);
}

} // namespace mica::extension
