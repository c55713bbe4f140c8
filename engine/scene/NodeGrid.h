#pragma once

#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
#include "renderer/TransparentRenderQueue.h"
#include "scene/Node.h"

namespace mica {

class GridBase;

/**
 * @brief A node whose drawing (an optional target, then itself and its children) goes through a
 * grid: while the grid is active, it is captured into the grid's texture and drawn through the
 * grid's mesh, which grid effects move.
 *
 * Without a grid, or with an inactive one, it draws like a plain node with its target first. GL
 * state changes only when the renderer reaches its commands, never during `visit`. Retains its
 * grid and its target (the target is not a child). Main thread only.
 */
class NodeGrid : public Node {
public:
    static NodeGrid* create();
    ~NodeGrid() override;

    GridBase* getGrid() const { return m_nodeGrid; }
    void setGrid(GridBase* grid);
    Node* getTarget() const { return m_gridTarget; }
    void setTarget(Node* target);

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

    /// Render time, before the content: starts the capture when the grid is active.
    void onGridBeginDraw();
    /// Render time, after the content: ends the capture and draws through the grid.
    void onGridEndDraw();

protected:
    NodeGrid();

    Node* m_gridTarget{nullptr};
    GridBase* m_nodeGrid{nullptr};
    GroupCommand m_groupCommand;
    CustomCommand m_gridBeginCommand;
    CustomCommand m_gridEndCommand;
    // The transparent commands of the children under an active grid: drawn into its capture
    // rather than with the frame's transparent pass, after the grid's picture.
    TransparentRenderQueue m_transparent;
    // The grid whose capture began, so that the end matches the begin even if the grid changed.
    GridBase* m_drawingGrid{nullptr};
};

} // namespace mica
