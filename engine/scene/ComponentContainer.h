#pragma once

#include <string>

#include "core/base/Map.h"

namespace mica {

class Component;
class Node;

/**
 * @brief A node's components by name, owned (retained) by the container.
 *
 * The node creates it with its first component and deletes it when it dies. Components are
 * updated and detached in the map's own order.
 */
class ComponentContainer {
public:
    explicit ComponentContainer(Node* owner) : m_owner(owner) {}
    virtual ~ComponentContainer();

    ComponentContainer(const ComponentContainer&) = delete;
    ComponentContainer& operator=(const ComponentContainer&) = delete;

    /// The component with that name, or null.
    virtual Component* get(const std::string& name) const;
    /// Attaches the component and calls its `onEnter`; false when the name is taken.
    virtual bool add(Component* component);
    /// Detaches the component with `onExit`; false when there is none of that name.
    virtual bool remove(const std::string& name);
    /// Detaches the component when it is here; false only when the container never had one.
    virtual bool remove(Component* component);
    /// Detaches every component, then stops the owner's per-frame update.
    virtual void removeAll();
    /// Updates every component, keeping the owner alive meanwhile.
    virtual void visit(float delta);
    bool isEmpty() const;

private:
    Map<std::string, Component*>* m_components{nullptr};
    Node* m_owner{nullptr};
};

} // namespace mica
