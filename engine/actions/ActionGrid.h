#pragma once

#include "actions/ActionInstant.h"
#include "actions/ActionInterval.h"
#include "core/base/Types.h"
#include "core/math/Geometry.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"

namespace mica {

class GridBase;
class NodeGrid;

/**
 * @brief Base of the effects that deform a grid node's picture through a grid: starting one
 * attaches a fresh grid to the node and activates it, or keeps the node's grid when it was asked
 * to be reused.
 *
 * The target must be a `NodeGrid`; on any other node the action runs its time and changes
 * nothing. A finished effect leaves its grid active, showing the last shape, until `StopGrid`
 * or the next grid action.
 */
class GridAction : public ActionInterval {
public:
    /// Always true.
    bool initWithDuration(float duration, const Size& gridSize);

    /// The base has no copy: null.
    GridAction* clone() const override;
    /// The effect played backwards: a ReverseTime around a clone.
    ActionInterval* reverse() const override;
    void startWithTarget(Node* target) override;

    /// The grid this action needs, autoreleased; the base needs none (null).
    virtual GridBase* getGrid();

    const Size& getGridSize() const { return m_gridSize; }

protected:
    GridAction() = default;

    /// The grid node the action started on, while that is still its target: `setTarget` may
    /// have moved it to another node, and the first may be gone.
    NodeGrid* gridNode() const { return m_target && m_target == m_gridNodeOf ? m_gridNodeTarget : nullptr; }

    Size m_gridSize;
    NodeGrid* m_gridNodeTarget{nullptr};
    const Node* m_gridNodeOf{nullptr};
};

/// Base of the effects that bend the picture as one surface (a `Grid3D`).
class Grid3DAction : public GridAction {
public:
    GridBase* getGrid() override;
    /// The node grid's original vertex of grid point (x, y); (0, 0, 0) without a 3D grid.
    Vec3 getOriginalVertex(const Vec2& position) const;
    /// Moves the node grid's point; nothing without a 3D grid.
    void setVertex(const Vec2& position, const Vec3& vertex);

protected:
    Grid3DAction() = default;
};

/// Base of the effects that move the picture's cells as tiles (a `TiledGrid3D`).
class TiledGrid3DAction : public GridAction {
public:
    GridBase* getGrid() override;
    /// The node grid's original corners of tile (x, y); all zero without a tiled grid.
    Quad3 getOriginalTile(const Vec2& position) const;
    /// Moves the node grid's tile; nothing without a tiled grid.
    void setTile(const Vec2& position, const Quad3& coords);

protected:
    TiledGrid3DAction() = default;
};

/**
 * @brief The amplitude of a wave-like grid effect and the rate that scales it, 1 at creation (an
 * ease may drive the rate). `Base` is Grid3DAction or TiledGrid3DAction.
 */
template <class Base>
class AmplitudeGridAction : public Base {
public:
    float getAmplitude() const { return m_amplitude; }
    void setAmplitude(float amplitude) { m_amplitude = amplitude; }
    float getAmplitudeRate() const { return m_amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) { m_amplitudeRate = amplitudeRate; }

protected:
    AmplitudeGridAction() = default;
    /// The grid action's initialisation, then the amplitude at rate 1.
    bool initWithAmplitude(float duration, const Size& gridSize, float amplitude)
    {
        if (!Base::initWithDuration(duration, gridSize))
            return false;
        m_amplitude = amplitude;
        m_amplitudeRate = 1.0f;
        return true;
    }

    float m_amplitude{0};
    float m_amplitudeRate{1};
};

/// The range of a shaking grid effect, whose draws are rand() % (2·range) − range.
template <class Base>
class ShakingGridAction : public Base {
protected:
    ShakingGridAction() = default;
    /// False for a range below 1, which has nothing to draw from; else the grid action's
    /// initialisation, then the range.
    bool initWithRange(float duration, const Size& gridSize, int range)
    {
        if (range < 1 || !Base::initWithDuration(duration, gridSize))
            return false;
        m_randrange = range;
        return true;
    }

    int m_randrange{0};
};

/// Switches the grid of its grid node off when started.
class StopGrid : public ActionInstant {
public:
    static StopGrid* create();

    void startWithTarget(Node* target) override;
    StopGrid* clone() const override;
    StopGrid* reverse() const override;

protected:
    StopGrid() = default;

    NodeGrid* m_gridNodeTarget{nullptr};
};

/// Lets the next `times` grid actions on its grid node start from the shape the last one left.
class ReuseGrid : public ActionInstant {
public:
    static ReuseGrid* create(int times);
    /// Always true.
    bool initWithTimes(int times);

    void startWithTarget(Node* target) override;
    ReuseGrid* clone() const override;
    ReuseGrid* reverse() const override;

protected:
    ReuseGrid() = default;

    NodeGrid* m_gridNodeTarget{nullptr};
    int m_times{0};
};

} // namespace mica
