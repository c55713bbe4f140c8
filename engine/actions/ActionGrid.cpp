/*
 * Connects timed effects to the grid of the node they run on. GridAction::startWithTarget asks the
 * virtual getGrid() for a new grid, hands it to the node and activates it; the effects then read
 * original positions and write moved ones through the forwarding methods of the 3D and tiled
 * variants. StopGrid and ReuseGrid act in startWithTarget and influence later effects only through
 * state kept on the node's grid: its active flag and its reuse count.
 */
#include "actions/ActionGrid.h"

#include <new>

#include "actions/Grid.h"
#include "actions/ReverseTime.h"
#include "scene/NodeGrid.h"

namespace mica {

// ---------------------------------------------------------------------------------------------
// GridAction

bool GridAction::initWithDuration(float duration, const Size& gridSize)
{
    // The action walks every cell of its grid at each step.
    if (!GridBase::isGridSizeAccepted(gridSize))
        return false;
    // Reached only with an accepted size, so a rejected one leaves the duration and the stored
    // size untouched.
    ActionInterval::initWithDuration(duration);
    m_gridSize = gridSize;
    return true;
}

GridAction* GridAction::clone() const
{
    return nullptr;
}

ActionInterval* GridAction::reverse() const
{
    // Hands over this very action, which is why the const has to be cast away.
    return ReverseTime::create(const_cast<GridAction*>(this));
}

GridBase* GridAction::getGrid()
{
    return nullptr;
}

void GridAction::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    m_gridNodeTarget = dynamic_cast<NodeGrid*>(target);
    // Kept as a plain Node pointer so that gridNode() can compare it with m_target by address
    // alone, without touching a node that may be gone.
    m_gridNodeOf = target;
    if (!m_gridNodeTarget)
        return;

    GridBase* targetGrid = m_gridNodeTarget->getGrid();
    // A pending reuse ends the start here either way: the node keeps its grid, and reuse() runs
    // only when that grid is active and has this action's size.
    if (targetGrid && targetGrid->getReuseGrid() > 0) {
        if (targetGrid->isActive() && targetGrid->getGridSize().width == m_gridSize.width &&
            targetGrid->getGridSize().height == m_gridSize.height) {
            targetGrid->reuse();
        }
        return;
    }

    if (targetGrid && targetGrid->isActive())
        targetGrid->setActive(false);
    // The grid it replaces drew into a window picture: the new one draws into it again.
    GridBase* newGrid = nullptr;
    {
        const GridBase::DrawingInto into(targetGrid ? targetGrid->ownWindowPicture() : nullptr);
        newGrid = getGrid();
    }
    // Without a new grid (no window yet, no memory) the node goes on drawing as a plain node.
    if (!newGrid)
        return;
    m_gridNodeTarget->setGrid(newGrid);
    m_gridNodeTarget->getGrid()->setActive(true);
}

// ---------------------------------------------------------------------------------------------
// Grid3DAction

GridBase* Grid3DAction::getGrid()
{
    return Grid3D::create(m_gridSize);
}

namespace {

// Null for a missing grid and for one of another kind, since dynamic_cast yields null in both
// cases; the callers then return zeros or do nothing.
template <class G>
G* gridOf(NodeGrid* node)
{
    return node ? dynamic_cast<G*>(node->getGrid()) : nullptr;
}

} // namespace

Vec3 Grid3DAction::getOriginalVertex(const Vec2& position) const
{
    auto* grid = gridOf<Grid3D>(gridNode());
    return grid ? grid->getOriginalVertex(position) : Vec3();
}

void Grid3DAction::setVertex(const Vec2& position, const Vec3& vertex)
{
    if (auto* grid = gridOf<Grid3D>(gridNode()))
        grid->setVertex(position, vertex);
}

// ---------------------------------------------------------------------------------------------
// TiledGrid3DAction

GridBase* TiledGrid3DAction::getGrid()
{
    return TiledGrid3D::create(m_gridSize);
}

Quad3 TiledGrid3DAction::getOriginalTile(const Vec2& position) const
{
    auto* grid = gridOf<TiledGrid3D>(gridNode());
    return grid ? grid->getOriginalTile(position) : Quad3();
}

void TiledGrid3DAction::setTile(const Vec2& position, const Quad3& coords)
{
    if (auto* grid = gridOf<TiledGrid3D>(gridNode()))
        grid->setTile(position, coords);
}

// ---------------------------------------------------------------------------------------------
// StopGrid and ReuseGrid

StopGrid* StopGrid::create()
{
    auto* ret = new (std::nothrow) StopGrid();
    return autoreleaseIfInit(ret, ret != nullptr);
}

void StopGrid::startWithTarget(Node* target)
{
    ActionInstant::startWithTarget(target);
    m_gridNodeTarget = dynamic_cast<NodeGrid*>(target);
    if (!m_gridNodeTarget)
        return;
    GridBase* grid = m_gridNodeTarget->getGrid();
    // The grid stays attached to the node; only its active flag changes.
    if (grid && grid->isActive())
        grid->setActive(false);
}

StopGrid* StopGrid::clone() const
{
    return create();
}

StopGrid* StopGrid::reverse() const
{
    return clone();
}

ReuseGrid* ReuseGrid::create(int times)
{
    auto* ret = new (std::nothrow) ReuseGrid();
    return autoreleaseIfInit(ret, ret && ret->initWithTimes(times));
}

bool ReuseGrid::initWithTimes(int times)
{
    m_times = times;
    return true;
}

void ReuseGrid::startWithTarget(Node* target)
{
    ActionInstant::startWithTarget(target);
    m_gridNodeTarget = dynamic_cast<NodeGrid*>(target);
    if (!m_gridNodeTarget)
        return;
    GridBase* grid = m_gridNodeTarget->getGrid();
    // Counts add up: with 1 reuse left, a ReuseGrid of 2 makes it 3. GridAction::startWithTarget
    // reads this count. The count of an inactive grid is left alone.
    if (grid && grid->isActive())
        grid->setReuseGrid(grid->getReuseGrid() + m_times);
}

ReuseGrid* ReuseGrid::clone() const
{
    return create(m_times);
}

ReuseGrid* ReuseGrid::reverse() const
{
    return clone();
}

} // namespace mica
