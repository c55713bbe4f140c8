/*
 * Turns a node to an absolute angle, choosing the direction when the action starts. The start
 * reads the node's angles in the 2D or 3D form and works out a difference for each axis. Updates
 * apply that difference from the stored start by the progress given.
 */
#include "actions/RotateTo.h"

#include <cmath>
#include <new>

#include "actions/detail/Rotation.h"

namespace mica {

namespace {

// Reduces the start to within a turn (keeping its sign) and the difference to the short way.
void shortestTurn(float& start, float dst, float& diff)
{
    // The remainder takes the sign of the start: 370 becomes 10 and -370 becomes -10.
    start = std::fmod(start, 360.0f);
    diff = dst - start;
    // From 350 to 10 the difference is -340, which becomes 20, so the turn ends at 370, the same
    // heading as 10. A difference of exactly 180 or -180 is left alone and keeps its direction.
    if (diff > 180)
        diff -= 360;
    if (diff < -180)
        diff += 360;
}

} // namespace

RotateTo* RotateTo::create(float duration, float dstAngle)
{
    return create(duration, dstAngle, dstAngle);
}

RotateTo* RotateTo::create(float duration, float dstAngleX, float dstAngleY)
{
    auto* ret = new (std::nothrow) RotateTo();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, dstAngleX, dstAngleY));
}

RotateTo* RotateTo::create(float duration, const Vec3& dstAngle3D)
{
    auto* ret = new (std::nothrow) RotateTo();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, dstAngle3D));
}

bool RotateTo::initWithDuration(float duration, float dstAngleX, float dstAngleY)
{
    ActionInterval::initWithDuration(duration);
    m_dstAngle = Vec3(dstAngleX, dstAngleY, 0);
    m_is3D = false;
    return true;
}

bool RotateTo::initWithDuration(float duration, const Vec3& dstAngle3D)
{
    ActionInterval::initWithDuration(duration);
    m_dstAngle = dstAngle3D;
    m_is3D = true;
    return true;
}

RotateTo* RotateTo::clone() const
{
    // Copies the destination alone; the start and difference are worked out again when the copy
    // starts.
    return m_is3D ? create(m_duration, m_dstAngle) : create(m_duration, m_dstAngle.x, m_dstAngle.y);
}

RotateTo* RotateTo::reverse() const
{
    return nullptr;
}

void RotateTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (!target)
        return;
    m_startAngle = detail::startAngle(target, m_is3D);
    // Rewrites the start angle as well as the difference. The two belong together, since the
    // difference is measured from the reduced start. Each axis picks its direction independently.
    shortestTurn(m_startAngle.x, m_dstAngle.x, m_diffAngle.x);
    shortestTurn(m_startAngle.y, m_dstAngle.y, m_diffAngle.y);
    shortestTurn(m_startAngle.z, m_dstAngle.z, m_diffAngle.z);
}

void RotateTo::update(float time)
{
    if (m_target)
        detail::applyRotation(m_target, m_is3D, m_startAngle, m_diffAngle, time);
}

} // namespace mica
