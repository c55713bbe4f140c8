#pragma once

#include "actions/ActionInterval.h"
#include "core/math/Vec3.h"

namespace mica {

/**
 * @brief Gives its target a 3D look: installs a look-at matrix built from an eye, a centre and an
 * up vector as the target's additional transform, pivoting around the target's anchor point.
 *
 * The plain camera does not move; `OrbitCamera` moves the eye. Constructed directly (duration 0).
 */
class ActionCamera : public ActionInterval {
public:
    ActionCamera();

    void startWithTarget(Node* target) override;
    /// A new camera with the default vectors and no duration, autoreleased.
    ActionCamera* clone() const override;
    /// A ReverseTime around a clone.
    ActionInterval* reverse() const override;

    /// The setters store the vector, then install the new matrix on the target (when it has one).
    void setEye(const Vec3& eye);
    void setEye(float x, float y, float z);
    const Vec3& getEye() const { return m_eye; }
    void setCenter(const Vec3& center);
    const Vec3& getCenter() const { return m_center; }
    void setUp(const Vec3& up);
    const Vec3& getUp() const { return m_up; }

protected:
    void updateTransform();

    Vec3 m_center;
    Vec3 m_eye;
    Vec3 m_up{0.0f, 1.0f, 0.0f};
};

/**
 * @brief Moves the camera's eye over a sphere around the centre: radius, zenith and azimuth each
 * change linearly over the duration (angles in degrees).
 *
 * The radius is in units of FLT_EPSILON, so 1 is the default eye's distance. A NaN radius, zenith
 * or azimuth is taken from the eye at start.
 */
class OrbitCamera : public ActionCamera {
public:
    /// Null when the initialisation fails.
    static OrbitCamera* create(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                               float angleX, float deltaAngleX);
    /// Always true.
    bool initWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX,
                          float deltaAngleX);

    OrbitCamera* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

    /// The eye's distance from the centre (in FLT_EPSILON units), zenith and azimuth (radians).
    void sphericalRadius(float* newRadius, float* zenith, float* azimuth);

protected:
    OrbitCamera() = default;

    float m_radius{0};
    float m_deltaRadius{0};
    float m_angleZ{0};
    float m_deltaAngleZ{0};
    float m_angleX{0};
    float m_deltaAngleX{0};
    float m_radZ{0};
    float m_radDeltaZ{0};
    float m_radX{0};
    float m_radDeltaX{0};
};

} // namespace mica
