/*
 * Lets weak references learn of a node's end through a component attached to it, which shares one
 * flag with them all.
 */
#include "editor-support/builder/detail/WeakNode.h"

#include <new>

#include "core/base/Log.h"
#include "scene/Component.h"
#include "scene/Node.h"

namespace builder::detail {

namespace {

// Both the name given to the component and the key for finding it again, so one node needs only
// one watch.
const char* const kWatchName = "mica.builder.watch";

class NodeWatch : public mica::Component {
public:
    static NodeWatch* create()
    {
        auto* ret = new (std::nothrow) NodeWatch();
        if (ret == nullptr)
            return nullptr;
        ret->setName(kWatchName);
        ret->autorelease();
        return ret;
    }
    ~NodeWatch() override { *m_alive = false; }

    void onExit() override { *m_alive = false; }

    // Shared ownership lets the flag outlive the watch, so references can still read false
    // afterwards.
    std::shared_ptr<bool> m_alive{std::make_shared<bool>(true)};

private:
    NodeWatch() = default;
};

} // namespace

WeakNode::WeakNode(mica::Node* node) : m_node(node)
{
    if (node == nullptr)
        return;
    auto* watch = dynamic_cast<NodeWatch*>(node->getComponent(kWatchName));
    if (watch == nullptr) {
        watch = NodeWatch::create();
        if (watch == nullptr || !node->addComponent(watch)) {
            mica::log("MCBAnimationManager: cannot watch node %p, it is left out", static_cast<void*>(node));
            // Without a flag get() returns null, even though the node pointer is set.
            return;
        }
    }
    m_alive = watch->m_alive;
}

} // namespace builder::detail
