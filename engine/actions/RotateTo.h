#pragma once

#include "actions/ActionInterval.h"
#include "core/math/Vec3.h"

namespace mica {

/**
 * @brief Turns its target to an angle the short way (never more than 180 degrees).
 *
 * The 2D forms drive the plain rotation when both rotation skews move together, else each skew
 * on its own; the `Vec3` form drives the 3D rotation.
 */
class RotateTo : public ActionInterval {
public:
    static RotateTo* create(float duration, float dstAngle);
    static RotateTo* create(float duration, float dstAngleX, float dstAngleY);
    static RotateTo* create(float duration, const Vec3& dstAngle3D);
    bool initWithDuration(float duration, float dstAngleX, float dstAngleY);
    bool initWithDuration(float duration, const Vec3& dstAngle3D);

    RotateTo* clone() const override;
    /// Null: an absolute rotation has no opposite.
    RotateTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    RotateTo() = default;

    bool m_is3D{false};
    Vec3 m_dstAngle;
    Vec3 m_startAngle;
    Vec3 m_diffAngle;
};

} // namespace mica
