/*
 * Brackets the drawing of a node's subtree between two render commands, so that a grid can capture
 * it and draw it back distorted. `visit` queues the begin command, the content and the end command
 * in one render group; the renderer later runs `onGridBeginDraw` and `onGridEndDraw` through the
 * callbacks bound in the constructor. The two phases share `m_transparent`, filled while queueing
 * and drawn at the end, and `m_drawingGrid`, set by the begin and cleared by the end.
 */
#include "scene/NodeGrid.h"

#include <new>

#include "actions/Grid.h"
#include "core/frame/Director.h"
#include "renderer/Renderer.h"

namespace mica {

NodeGrid* NodeGrid::create()
{
    auto* ret = new (std::nothrow) NodeGrid();
    if (ret && ret->init()) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

NodeGrid::NodeGrid()
{
    m_gridBeginCommand.func = [this] { onGridBeginDraw(); };
    m_gridEndCommand.func = [this] { onGridEndDraw(); };
}

NodeGrid::~NodeGrid()
{
    if (m_drawingGrid)
        m_drawingGrid->release();
    if (m_nodeGrid)
        m_nodeGrid->release();
    if (m_gridTarget)
        m_gridTarget->release();
}

// The new grid is retained before the old one is released, so setting the grid already held cannot
// destroy it in between.
void NodeGrid::setGrid(GridBase* grid)
{
    if (grid)
        grid->retain();
    if (m_nodeGrid)
        m_nodeGrid->release();
    m_nodeGrid = grid;
}

void NodeGrid::setTarget(Node* target)
{
    if (target)
        target->retain();
    if (m_gridTarget)
        m_gridTarget->release();
    m_gridTarget = target;
}

void NodeGrid::onGridBeginDraw()
{
    if (m_nodeGrid && m_nodeGrid->isActive() && !m_drawingGrid) {
        m_drawingGrid = m_nodeGrid;
        m_drawingGrid->retain();
        m_drawingGrid->beforeDraw();
    }
}

void NodeGrid::onGridEndDraw()
{
    // Drawn before `afterDraw`, while the capture is still open. If `visit` found no active grid
    // the list is empty, as it was cleared and nothing was moved in.
    Director::getInstance()->getRenderer()->drawTransparent(m_transparent);
    if (!m_drawingGrid)
        return;
    GridBase* grid = m_drawingGrid;
    m_drawingGrid = nullptr;
    grid->afterDraw(this);
    grid->release();
}

void NodeGrid::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!m_visible)
        return;

    m_groupCommand.init(m_globalZOrder);
    renderer->addCommand(&m_groupCommand);
    renderer->pushGroup(m_groupCommand.getRenderQueueID());

    const uint32_t dirty = processParentFlags(parentTransform, parentFlags) & FLAGS_TRANSFORM_DIRTY;

    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, m_modelViewTransform);

    // What is queued below sees the grid's 2D projection; only matrices change here, GL waits
    // for the render.
    const bool gridActive = m_nodeGrid && m_nodeGrid->isActive();
    // Decided once per visit, so the projection pushed here is popped below even if visiting a
    // child changes the grid.
    if (gridActive) {
        director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        m_nodeGrid->set2DProjectionMatrices();
    }

    m_gridBeginCommand.init(m_globalZOrder);
    renderer->addCommand(&m_gridBeginCommand);
    m_transparent.clear();
    // Marks where this node's transparent commands start: with 5 queued here and 8 after the
    // children, the last three move to `m_transparent`.
    const std::size_t transparentFrom = renderer->getTransparentQueueSize();

    if (m_gridTarget)
        m_gridTarget->visit(renderer, m_modelViewTransform, dirty);

    const bool visibleByCamera = isVisitableByVisitingCamera();
    if (!children().empty()) {
        sortAllChildren();
        const ssize_t index = visitChildrenBelowZero(renderer, dirty);
        if (visibleByCamera)
            draw(renderer, m_modelViewTransform, dirty);
        visitChildrenFrom(renderer, dirty, index);
    } else if (visibleByCamera) {
        draw(renderer, m_modelViewTransform, dirty);
    }

    if (gridActive) {
        director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        renderer->takeTransparentTail(transparentFrom, m_transparent);
    }

    m_gridEndCommand.init(m_globalZOrder);
    renderer->addCommand(&m_gridEndCommand);

    renderer->popGroup();
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

} // namespace mica
