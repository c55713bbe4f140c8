/*
 * Places a look-at matrix on the target node, rebuilt by updateTransform each time the eye, centre
 * or up vector is set. An orbit resolves its starting radius and angles when it starts, then each
 * update turns the progress into a new eye position and passes it to setEye, which does the rest.
 * The target must therefore be set before an update can show anything.
 */
#include "actions/ActionCamera.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "actions/ReverseTime.h"
#include "core/math/Mat4.h"
#include "scene/Node.h"

namespace mica {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;

} // namespace

// The eye starts just off the centre, because a look-at matrix needs a direction between the two.
ActionCamera::ActionCamera() : m_eye(0.0f, 0.0f, FLT_EPSILON)
{
    initWithDuration(0);
}

void ActionCamera::startWithTarget(Node* target)
{
    // Starting installs no matrix by itself; vectors set earlier reach the target at the next
    // setter call or orbit update.
    ActionInterval::startWithTarget(target);
}

ActionCamera* ActionCamera::clone() const
{
    auto* ret = new (std::nothrow) ActionCamera();
    if (ret)
        ret->autorelease();
    return ret;
}

ActionInterval* ActionCamera::reverse() const
{
    return ReverseTime::create(const_cast<ActionCamera*>(this));
}

void ActionCamera::setEye(const Vec3& eye)
{
    m_eye = eye;
    updateTransform();
}

void ActionCamera::setEye(float x, float y, float z)
{
    setEye(Vec3(x, y, z));
}

void ActionCamera::setCenter(const Vec3& center)
{
    m_center = center;
    updateTransform();
}

void ActionCamera::setUp(const Vec3& up)
{
    m_up = up;
    updateTransform();
}

void ActionCamera::updateTransform()
{
    // Without a target the vectors stay stored and nothing is installed.
    if (!m_target)
        return;
    Mat4 lookAt;
    Mat4::createLookAt(m_eye, m_center, m_up, &lookAt);

    Mat4 transform = lookAt;
    const Vec2 anchor = m_target->getAnchorPointInPoints();
    if (!anchor.isZero()) {
        // Pivot about the anchor: move it to the origin, look, move it back.
        Mat4 to, back;
        Mat4::createTranslation(anchor.x, anchor.y, 0, &to);
        Mat4::createTranslation(-anchor.x, -anchor.y, 0, &back);
        transform = Mat4::IDENTITY;
        transform.multiply(to);
        transform.multiply(lookAt);
        transform.multiply(back);
    }
    m_target->setAdditionalTransform(&transform);
}

OrbitCamera* OrbitCamera::create(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                 float angleX, float deltaAngleX)
{
    auto* ret = new (std::nothrow) OrbitCamera();
    return autoreleaseIfInit(
        ret, ret && ret->initWithDuration(t, radius, deltaRadius, angleZ, deltaAngleZ, angleX, deltaAngleX));
}

bool OrbitCamera::initWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                   float angleX, float deltaAngleX)
{
    ActionInterval::initWithDuration(t);
    m_radius = radius;
    m_deltaRadius = deltaRadius;
    m_angleZ = angleZ;
    m_deltaAngleZ = deltaAngleZ;
    m_angleX = angleX;
    m_deltaAngleX = deltaAngleX;
    // The deltas can be converted now; the starting angles may still be NaN and have to wait for
    // the start.
    m_radDeltaZ = deltaAngleZ * kDegreesToRadians;
    m_radDeltaX = deltaAngleX * kDegreesToRadians;
    return true;
}

OrbitCamera* OrbitCamera::clone() const
{
    return create(m_duration, m_radius, m_deltaRadius, m_angleZ, m_deltaAngleZ, m_angleX, m_deltaAngleX);
}

void OrbitCamera::startWithTarget(Node* target)
{
    ActionCamera::startWithTarget(target);

    float r, zenith, azimuth;
    // Measured from the current eye, so an eye set before the start is where a NaN value begins.
    sphericalRadius(&r, &zenith, &azimuth);
    if (std::isnan(m_radius))
        m_radius = r;
    if (std::isnan(m_angleZ))
        m_angleZ = zenith * kRadiansToDegrees;
    if (std::isnan(m_angleX))
        m_angleX = azimuth * kRadiansToDegrees;

    // Must follow the NaN replacement above, or NaN would spread into every eye position.
    m_radZ = m_angleZ * kDegreesToRadians;
    m_radX = m_angleX * kDegreesToRadians;
}

void OrbitCamera::update(float time)
{
    // Radius 1 with a delta of 2 is 2 * FLT_EPSILON halfway through.
    const float r = (m_radius + m_deltaRadius * time) * FLT_EPSILON;
    const float za = m_radZ + m_radDeltaZ * time;
    const float xa = m_radX + m_radDeltaX * time;

    // The centre is read at each update, so moving it shifts the rest of the orbit.
    setEye(m_center.x + r * std::sin(za) * std::cos(xa), m_center.y + r * std::sin(za) * std::sin(xa),
           m_center.z + r * std::cos(za));
}

void OrbitCamera::sphericalRadius(float* newRadius, float* zenith, float* azimuth)
{
    const Vec3 d = m_eye - m_center;
    float r = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    float s = std::sqrt(d.x * d.x + d.y * d.y);
    // These two guards prevent division by zero; the default eye lies straight along z, so its s
    // is 0 and its azimuth comes out as 0.
    if (s == 0.0f)
        s = FLT_EPSILON;
    if (r == 0.0f)
        r = FLT_EPSILON;

    *zenith = std::acos(d.z / r);
    // asin covers only -90 to 90 degrees, so the half with negative x is mirrored: an offset of
    // (-1, 1) has an asin of 45 degrees and an azimuth of 135.
    if (d.x < 0)
        *azimuth = static_cast<float>(M_PI) - std::asin(d.y / s);
    else
        *azimuth = std::asin(d.y / s);
    *newRadius = r / FLT_EPSILON;
}

} // namespace mica
