#pragma once

#include "scene/Node.h"

namespace mica {

/**
 * @brief A node with a second child list for its own internal parts.
 *
 * Protected children are owned, ordered, entered, exited, cleaned up and tinted like ordinary
 * children, but the ordinary child operations never touch them. They are drawn interleaved with
 * the ordinary children: ordinary below 0, protected below 0, the node, protected from 0 up,
 * ordinary from 0 up. A protected node that the visiting camera does not see hides its whole
 * subtree.
 */
class ProtectedNode : public Node {
public:
    static ProtectedNode* create();

    ~ProtectedNode() override;

    virtual void addProtectedChild(Node* child);
    virtual void addProtectedChild(Node* child, int localZOrder);
    virtual void addProtectedChild(Node* child, int localZOrder, int tag);
    virtual Node* getProtectedChildByTag(int tag);
    virtual void removeProtectedChild(Node* child, bool cleanup = true);
    virtual void removeProtectedChildByTag(int tag, bool cleanup = true);
    virtual void removeAllProtectedChildren();
    virtual void removeAllProtectedChildrenWithCleanup(bool cleanup);
    virtual void reorderProtectedChild(Node* child, int localZOrder);
    virtual void sortAllProtectedChildren();
    const Vector<Node*>& getProtectedChildren() const { return m_protectedChildren; }
    ProtectedNode* asProtectedNode() override { return this; }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;
    void cleanup() override;
    /// With `applyChildren`, the protected children (a widget's parts and content) take the mask too.
    void setCameraMask(unsigned short mask, bool applyChildren = true) override;
    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void onExitTransitionDidStart() override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void disableCascadeOpacity() override;
    void disableCascadeColor() override;

protected:
    ProtectedNode() = default;

    /// The detach steps shared by the removals; false when a callback took the child already.
    bool detachProtectedChild(Node* child, bool cleanup);

    Vector<Node*> m_protectedChildren;
    bool m_reorderProtectedChildDirty{false};
};

} // namespace mica
