#pragma once

#include <cstdint>

#include "core/math/Geometry.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLStateCache.h"
#include "renderer/GroupCommand.h"
#include "scene/Node.h"
#include "scene/detail/ClipPart.h"

namespace mica {

/**
 * @brief Lets its children draw only inside an axis-aligned rectangle of its own space, through
 * the GL scissor test of the Director's view. The box is the pixels whose centres the rectangle
 * covers as the children are drawn (through the projection, model-view and viewport in force),
 * so it keeps exactly what content of the rectangle draws; a rectangle that does not lie upright
 * on the screen gets the box around it. Commands that the renderer runs around the children's
 * commands, whatever their global Z order, switch the scissor test on, inside the scissor box
 * already set by a clipping ancestor, and put back the test and the box they found. At a global
 * Z order other than 0 they go into a group of the node's own, which takes that order.
 * Main thread only.
 */
class ClippingRectangleNode : public Node {
public:
    static ClippingRectangleNode* create();
    static ClippingRectangleNode* create(const Rect& clippingRegion);

    const Rect& getClippingRegion() const { return m_clippingRegion; }
    void setClippingRegion(const Rect& clippingRegion) { m_clippingRegion = clippingRegion; }
    bool isClippingEnabled() const { return m_clippingEnabled; }
    /// Disabled, the children draw everywhere (the commands are still queued).
    void setClippingEnabled(bool enabled) { m_clippingEnabled = enabled; }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    // Render-time steps.
    void onBeforeVisitScissor();
    void onAfterVisitScissor();

protected:
    ClippingRectangleNode() = default;

private:
    Rect m_clippingRegion;
    bool m_clippingEnabled{true};
    GroupCommand m_groupCommand;
    detail::ClipPart m_contentPart;
    CustomCommand m_beforeVisitCmdScissor;
    CustomCommand m_afterVisitCmdScissor;
    // What the first command found, for the second to put back.
    bool m_scissorSaved{false};
    bool m_parentScissorEnabled{false};
    GL::Box m_parentScissorBox;
    // What the last visit drew the children with, for the render-time box.
    Mat4 m_scissorModelView;
};

} // namespace mica
