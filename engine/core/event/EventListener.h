#pragma once

#include <functional>
#include <string>

#include "core/base/Ref.h"

namespace mica {

class Event;
class Node;

/**
 * @brief Base of the listener kinds. A listener holds function-object callbacks and is filed by
 * the event dispatcher under its listener id.
 *
 * The dispatcher retains a listener while it is registered. Callbacks that capture an object do
 * not retain it; a node's scene-graph listeners are removed when the node is destroyed.
 */
class EventListener : public Ref {
public:
    enum class Type {
        UNKNOWN = 0,
        TOUCH_ONE_BY_ONE = 1,
        TOUCH_ALL_AT_ONCE = 2,
        KEYBOARD = 3,
        MOUSE = 4,
        ACCELERATION = 5,
        FOCUS = 6,
        GAME_CONTROLLER = 7,
        CUSTOM = 8,
    };

    using ListenerID = std::string;

    ~EventListener() override;

    /// Whether the dispatcher may register this listener: its callbacks are set.
    virtual bool checkAvailable() = 0;
    /// A new autoreleased, unregistered listener of the same kind; null when allocation fails.
    virtual EventListener* clone() = 0;

    /// A disabled listener stays registered but receives nothing.
    void setEnabled(bool enabled) { m_isEnabled = enabled; }
    bool isEnabled() const { return m_isEnabled; }

    // Kept by the dispatcher.
    const ListenerID& getListenerID() const { return m_listenerID; }
    Type getType() const { return m_type; }
    bool isRegistered() const { return m_isRegistered; }
    void setRegistered(bool registered) { m_isRegistered = registered; }
    int getFixedPriority() const { return m_fixedPriority; }
    void setFixedPriority(int priority) { m_fixedPriority = priority; }
    Node* getAssociatedNode() const { return m_node; }
    void setAssociatedNode(Node* node) { m_node = node; }
    bool isPaused() const { return m_paused; }
    void setPaused(bool paused) { m_paused = paused; }
    /// Where the dispatcher last listed this listener: a hint it checks before use.
    size_t getListIndex() const { return m_listIndex; }
    void setListIndex(size_t index) { m_listIndex = index; }

    /// The callback the dispatcher calls for every kind but touch.
    const std::function<void(Event*)>& getCallback() const { return m_onEvent; }

protected:
    EventListener() = default;

    bool init(Type type, const ListenerID& listenerID, const std::function<void(Event*)>& callback);

    std::function<void(Event*)> m_onEvent;

private:
    Type m_type{Type::UNKNOWN};
    ListenerID m_listenerID;
    bool m_isRegistered{false};
    int m_fixedPriority{0};
    Node* m_node{nullptr};
    bool m_paused{true};
    bool m_isEnabled{true};
    size_t m_listIndex{0};
};

} // namespace mica
