#pragma once

#include <sys/types.h>

#include <vector>

#include "actions/ActionInterval.h"
#include "core/base/Clonable.h"
#include "core/base/Ref.h"
#include "core/math/Vec2.h"

namespace mica {

/**
 * @brief A list of control points for the spline actions, built point by point.
 *
 * Owns its vector and every point in it. Point reads clamp the index into the list; replacing or
 * removing at an index outside the list does nothing, and an insertion index is clamped to the
 * ends. An empty array reads as (0, 0).
 */
class PointArray : public Ref, public Clonable {
public:
    /// An empty array, autoreleased; the capacity is not used.
    static PointArray* create(ssize_t capacity);
    bool initWithCapacity(ssize_t capacity);
    ~PointArray() override;

    void addControlPoint(Vec2 controlPoint);
    void insertControlPoint(Vec2& controlPoint, ssize_t index);
    void replaceControlPoint(Vec2& controlPoint, ssize_t index);
    Vec2 getControlPointAtIndex(ssize_t index) const;
    void removeControlPointAtIndex(ssize_t index);
    ssize_t count() const;

    /// Frees the current points and vector, then takes ownership of `controlPoints` as it is.
    void setControlPoints(std::vector<Vec2*>* controlPoints);

    /// A new autoreleased array with copies of the points in reverse order.
    PointArray* reverse() const;
    /// A new autoreleased array with copies of the points.
    PointArray* clone() const override;

protected:
    PointArray() = default;

    std::vector<Vec2*>* m_controlPoints{nullptr};
};

/// The point at t (0 to 1) of the cardinal spline segment from p1 to p2 with neighbours p0 and p3.
Vec2 mcCardinalSplineAt(Vec2& p0, Vec2& p1, Vec2& p2, Vec2& p3, float tension, float t);

/**
 * @brief Moves its target through absolute control points along a cardinal spline.
 *
 * Stacks with other moves of the same node. Creation fails (null) without at least two points; a
 * point array that has since shrunk below two points leaves the target where it is.
 */
class CardinalSplineTo : public ActionInterval {
public:
    static CardinalSplineTo* create(float duration, PointArray* points, float tension);
    /// False for null points or fewer than two; the points are retained.
    bool initWithDuration(float duration, PointArray* points, float tension);
    ~CardinalSplineTo() override;

    CardinalSplineTo* clone() const override;
    /// The same spline over the reversed points.
    CardinalSplineTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;
    virtual void updatePosition(Vec2& newPosition);

    PointArray* getPoints() const { return m_points; }

    /// Uninitialised (no points) until initWithDuration; scripts make it through "new".
    CardinalSplineTo() = default;

protected:

    PointArray* m_points{nullptr};
    float m_deltaT{0};
    float m_tension{0};
    Vec2 m_previousPosition;
    Vec2 m_accumulatedDiff;
};

/// Moves its target along a cardinal spline through points relative to its start position.
class CardinalSplineBy : public CardinalSplineTo {
public:
    static CardinalSplineBy* create(float duration, PointArray* points, float tension);

    CardinalSplineBy* clone() const override;
    /// The same path travelled back, relative to wherever the node then stands.
    CardinalSplineBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void updatePosition(Vec2& newPosition) override;

    CardinalSplineBy() = default;

protected:

    Vec2 m_startPosition;
};

/// A CardinalSplineTo with tension 0.5.
class CatmullRomTo : public CardinalSplineTo {
public:
    static CatmullRomTo* create(float dt, PointArray* points);
    bool initWithDuration(float dt, PointArray* points);

    CatmullRomTo* clone() const override;
    CatmullRomTo* reverse() const override;

protected:
    CatmullRomTo() = default;
};

/// A CardinalSplineBy with tension 0.5.
class CatmullRomBy : public CardinalSplineBy {
public:
    static CatmullRomBy* create(float dt, PointArray* points);
    bool initWithDuration(float dt, PointArray* points);

    CatmullRomBy* clone() const override;
    CatmullRomBy* reverse() const override;

protected:
    CatmullRomBy() = default;
};

} // namespace mica
