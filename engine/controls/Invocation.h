#pragma once

#include "controls/Control.h"
#include "core/base/Ref.h"

namespace mica::extension {

/// One registration of a control: a target (not retained), an action and its single event bit.
class Invocation : public Ref {
public:
    static Invocation* create(Ref* target, Control::Handler action, Control::EventType controlEvent);

    /// Calls the action on the target with (sender, the registered bit); nothing when either is null.
    void invoke(Ref* sender);

    virtual Control::Handler getAction() const { return m_action; }
    virtual Ref* getTarget() const { return m_target; }
    virtual Control::EventType getControlEvent() const { return m_controlEvent; }

private:
    Invocation(Ref* target, Control::Handler action, Control::EventType controlEvent)
        : m_action(action), m_target(target), m_controlEvent(controlEvent)
    {
    }

    Control::Handler m_action{nullptr};
    Ref* m_target{nullptr};
    Control::EventType m_controlEvent{Control::EventType::TOUCH_DOWN};
};

} // namespace mica::extension
