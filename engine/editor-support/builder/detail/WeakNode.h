#pragma once

#include <memory>

namespace mica {
class Node;
}

namespace builder::detail {

/**
 * @brief A node pointer that knows when its node is gone.
 *
 * The first weak reference to a node attaches a small watch component to it; the component dies
 * with the node (or when a script detaches it), which clears the flag every reference to that
 * node shares. A detached watch counts as a gone node: the node is no longer animated.
 */
class WeakNode {
public:
    WeakNode() = default;
    explicit WeakNode(mica::Node* node);

    /// The node while it lives, else null.
    mica::Node* get() const { return (m_alive && *m_alive) ? m_node : nullptr; }

private:
    mica::Node* m_node{nullptr};
    std::shared_ptr<const bool> m_alive;
};

} // namespace builder::detail
