#pragma once

#include "actions/ActionInterval.h"
#include "core/math/Vec3.h"

namespace mica {

/**
 * @brief Turns its target by an angle, relative to its rotation at the start.
 *
 * Forms and applied rotations as RotateTo.
 */
class RotateBy : public ActionInterval {
public:
    static RotateBy* create(float duration, float deltaAngle);
    static RotateBy* create(float duration, float deltaAngleX, float deltaAngleY);
    static RotateBy* create(float duration, const Vec3& deltaAngle3D);
    bool initWithDuration(float duration, float deltaAngleX, float deltaAngleY);
    bool initWithDuration(float duration, const Vec3& deltaAngle3D);

    RotateBy* clone() const override;
    /// A RotateBy of the negated angle, in the same 2D or 3D form.
    RotateBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    RotateBy() = default;

    bool m_is3D{false};
    Vec3 m_deltaAngle;
    Vec3 m_startAngle;
};

} // namespace mica
