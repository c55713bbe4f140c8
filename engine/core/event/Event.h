#pragma once

#include "core/base/Ref.h"

namespace mica {

class Node;

/**
 * @brief Base of every event the dispatcher delivers.
 *
 * Events are owned by whoever builds them, usually on the stack for one dispatch; the dispatcher
 * neither retains nor frees them.
 */
class Event : public Ref {
public:
    enum class Type {
        TOUCH = 0,
        KEYBOARD = 1,
        ACCELERATION = 2,
        MOUSE = 3,
        FOCUS = 4,
        GAME_CONTROLLER = 5,
        CUSTOM = 6,
    };

    explicit Event(Type type);
    ~Event() override;

    Type getType() const { return m_type; }
    /// Stops the event: no further listener of the running dispatch receives it. Never cleared.
    void stopPropagation() { m_isStopped = true; }
    bool isStopped() const { return m_isStopped; }
    /// The node of the listener being called, null for a fixed-priority listener. Not retained.
    Node* getCurrentTarget() const { return m_currentTarget; }

protected:
    void setCurrentTarget(Node* target) { m_currentTarget = target; }

private:
    friend class EventDispatcher;

    Type m_type;
    bool m_isStopped{false};
    Node* m_currentTarget{nullptr};
};

} // namespace mica
