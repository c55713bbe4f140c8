#pragma once

#include <string>

#include "core/base/Ref.h"
#include "core/base/WeakRef.h"

namespace mica {

class Node;

/**
 * @brief A named behaviour attached to a node through its component container.
 *
 * The owner is not retained, and reads as null once it is destroyed (a script may name any node
 * as the owner, one that never holds the component). `onEnter` runs when the component is
 * attached, `onExit` when it is detached, `update` every frame while the owner's per-frame update
 * is scheduled.
 */
class Component : public Ref {
public:
    static Component* create();

    ~Component() override = default;

    virtual bool init() { return true; }
    virtual void onEnter() {}
    virtual void onExit() {}
    virtual void update(float /*delta*/) {}
    virtual bool serialize(void* /*data*/) { return true; }
    /// Only stored: a disabled component is still updated.
    virtual bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled) { m_enabled = enabled; }

    /// The key in the container, read when the component is added.
    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    Node* getOwner() const { return m_owner.get(); }
    void setOwner(Node* owner);

protected:
    Component() = default;

    WeakRef<Node> m_owner;
    std::string m_name;
    bool m_enabled{true};
};

} // namespace mica
