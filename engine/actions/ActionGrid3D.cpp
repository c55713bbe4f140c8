/*
 * Computes the shapes of the effects that bend a picture as one surface. An update walks the
 * grid's points, takes the original vertex of each, displaces it by a formula of position and
 * usually time, and writes it back, so displacements do not build up from one frame to the next.
 * FlipX3D and FlipY3D share one routine for the four corners of their single cell, Liquid visits
 * inner points only, and Lens3D works only while it is marked dirty. Initialisation stores the
 * parameters that clone() later hands to create() again.
 */
#include "actions/ActionGrid3D.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "actions/Grid.h"
#include "actions/detail/GridEffects.h"

namespace mica {

namespace {

constexpr float kPi = detail::kGridPi;
constexpr float kHalfPi = 1.5707964f;
using detail::forEachGridPoint;

} // namespace

// ---------------------------------------------------------------------------------------------
// Waves3D

Waves3D* Waves3D::create(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    auto* ret = new (std::nothrow) Waves3D();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, gridSize, waves, amplitude));
}

bool Waves3D::initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    if (!initWithAmplitude(duration, gridSize, amplitude))
        return false;
    m_waves = waves;
    return true;
}

Waves3D* Waves3D::clone() const
{
    return create(m_duration, m_gridSize, m_waves, m_amplitude);
}

void Waves3D::update(float time)
{
    forEachGridPoint(m_gridSize, [&](const Vec2& p) {
        Vec3 v = getOriginalVertex(p);
        // The time term makes m_waves full turns as time goes from 0 to 1: with 5 waves, time 0.1
        // gives half a turn. The position term adds a full turn about every 628 units of x + y, so
        // the surface is already wavy at time 0, and it ends in that same shape if the amplitude
        // has not changed.
        v.z += std::sin(kPi * time * static_cast<float>(m_waves) * 2 + (v.y + v.x) * 0.01f) * m_amplitude *
               m_amplitudeRate;
        setVertex(p, v);
    });
}

// ---------------------------------------------------------------------------------------------
// FlipX3D and FlipY3D

FlipX3D* FlipX3D::create(float duration)
{
    auto* ret = new (std::nothrow) FlipX3D();
    return autoreleaseIfInit(ret, ret && ret->initWithSize(Size(1, 1), duration));
}

bool FlipX3D::initWithSize(const Size& gridSize, float duration)
{
    // The flip moves the four corners of a single cell.
    if (gridSize.width != 1 || gridSize.height != 1)
        return false;
    return GridAction::initWithDuration(duration, gridSize);
}

FlipX3D* FlipX3D::clone() const
{
    // The duration is enough, because the grid size is fixed at 1 × 1.
    return create(m_duration);
}

// The two member pointers pick the direction of the flip: x of the vertex with x of the grid
// corner here, y of both in FlipY3D.
void FlipX3D::update(float time) { flip(time, &Vec3::x, &Vec2::x); }

void FlipX3D::flip(float time, float Vec3::*axis, float Vec2::*corner)
{
    float angle = kPi * time;
    const float mz = std::sin(angle);
    // The depth follows the sine of the whole angle, rising and falling once over the flip, while
    // the edges follow the cosine of half of it, going from 1 to 0 without turning back.
    angle = angle * 0.5f;
    const float m = std::cos(angle);

    // One side of the cell is pulled in to `diff` and raised, the other pushed back by as much;
    // which one depends on whether the picture is mirrored along the axis.
    const Vec3 far = getOriginalVertex(Vec2(1, 1));
    const Vec3 near = getOriginalVertex(Vec2(0, 0));
    const bool farIsAhead = far.*axis > near.*axis;
    // The larger of the two coordinates serves as the cell's extent, so the lower edge is taken to
    // lie at 0.
    const float x = farIsAhead ? far.*axis : near.*axis;
    // With an extent of 480, time 0.5 gives m of about 0.707 and diff of about 140.6: the lower
    // edge moves up to 140.6 and the upper one down to 339.4. They meet at time 2/3, where m is
    // 0.5, and have changed places at time 1, which shows the picture mirrored.
    const float diff = x - x * m;
    // A quarter of the extent at most: at time 0.5 an extent of 480 gives 120, so the two edges
    // stand 240 apart in depth.
    const float diffZ = std::fabs(std::floor(x * mz * 0.25f));

    for (int across = 0; across < 2; ++across) {
        for (int side = 0; side < 2; ++side) {
            // Both coordinates start as `across`, then the one on the flip axis is overwritten by
            // `side`. For a flip in x this visits (0, 0), (1, 0), (0, 1) and (1, 1).
            Vec2 p(static_cast<float>(across), static_cast<float>(across));
            p.*corner = static_cast<float>(side);
            Vec3 v = getOriginalVertex(p);
            // True for the edge that starts at the lower coordinate: side 0 normally, side 1 when
            // the picture is mirrored.
            if ((side == 0) == farIsAhead) {
                v.*axis = diff;
                v.z += diffZ;
            } else {
                v.*axis -= diff;
                v.z -= diffZ;
            }
            setVertex(p, v);
        }
    }
}

FlipY3D* FlipY3D::create(float duration)
{
    auto* ret = new (std::nothrow) FlipY3D();
    // The inherited initWithSize applies the same 1 × 1 rule.
    return autoreleaseIfInit(ret, ret && ret->initWithSize(Size(1, 1), duration));
}

FlipY3D* FlipY3D::clone() const
{
    return create(m_duration);
}

void FlipY3D::update(float time) { flip(time, &Vec3::y, &Vec2::y); }

// ---------------------------------------------------------------------------------------------
// Lens3D

Lens3D* Lens3D::create(float duration, const Size& gridSize, const Vec2& position, float radius)
{
    auto* ret = new (std::nothrow) Lens3D();
    return autoreleaseIfInit(ret,
                                            ret && ret->initWithDuration(duration, gridSize, position, radius));
}

bool Lens3D::initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius)
{
    if (!GridAction::initWithDuration(duration, gridSize))
        return false;
    m_position = Vec2(-1, -1);
    // Leaves m_dirty alone when the position is (-1, -1) itself, so the flag is also set
    // explicitly below.
    setPosition(position);
    m_radius = radius;
    m_lensEffect = 0.7f;
    m_concave = false;
    m_dirty = true;
    return true;
}

void Lens3D::setPosition(const Vec2& position)
{
    if (!position.equals(m_position)) {
        m_position = position;
        m_dirty = true;
    }
}

Lens3D* Lens3D::clone() const
{
    return create(m_duration, m_gridSize, m_position, m_radius);
}

void Lens3D::update(float /*time*/)
{
    if (!m_dirty)
        return;
    forEachGridPoint(m_gridSize, [&](const Vec2& p) {
        Vec3 v = getOriginalVertex(p);
        // Points from the vertex to the lens centre; depth is ignored, so the lens covers a circle
        // in the picture's plane.
        Vec2 vect = m_position - Vec2(v.x, v.y);
        const float r = vect.length();
        if (r < m_radius) {
            float preLog = (m_radius - r) / m_radius;
            // The logarithm of 0 is minus infinity, so a small positive value stands in for it.
            if (preLog == 0)
                preLog = 0.001f;
            const float l = std::log(preLog) * m_lensEffect;
            // The log and exp pair raises preLog to the power m_lensEffect. With radius 100,
            // effect 0.7 and a point 75 away, preLog is 0.25, newRadius is about 37.9 and the
            // point rises by about 26.5.
            const float newRadius = std::exp(l) * m_radius;
            // A point exactly at the centre has no direction to normalise and keeps its original
            // depth.
            if (r > 0) {
                vect.normalize();
                const Vec2 newVect = vect * newRadius;
                v.z += (m_concave ? -1.0f : 1.0f) * newVect.length() * m_lensEffect;
            }
        }
        // Points outside the radius are written too, which puts them back in place after the lens
        // has moved away from them.
        setVertex(p, v);
    });
    m_dirty = false;
}

// ---------------------------------------------------------------------------------------------
// Ripple3D

Ripple3D* Ripple3D::create(float duration, const Size& gridSize, const Vec2& position, float radius,
                           unsigned int waves, float amplitude)
{
    auto* ret = new (std::nothrow) Ripple3D();
    return autoreleaseIfInit(
        ret, ret && ret->initWithDuration(duration, gridSize, position, radius, waves, amplitude));
}

bool Ripple3D::initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius,
                                unsigned int waves, float amplitude)
{
    if (!initWithAmplitude(duration, gridSize, amplitude))
        return false;
    m_position = position;
    m_radius = radius;
    m_waves = waves;
    return true;
}

Ripple3D* Ripple3D::clone() const
{
    return create(m_duration, m_gridSize, m_position, m_radius, m_waves, m_amplitude);
}

void Ripple3D::update(float time)
{
    forEachGridPoint(m_gridSize, [&](const Vec2& p) {
        Vec3 v = getOriginalVertex(p);
        const float d = (m_position - Vec2(v.x, v.y)).length();
        // The strict comparison also keeps a radius of 0 away from the division below, since no
        // distance is less than 0.
        if (d < m_radius) {
            const float r = (m_radius - d) / m_radius;
            // Squaring makes the ripple fade towards the rim: halfway out, r is 0.5 and a quarter
            // of the amplitude is left.
            const float rate = r * r;
            // The phase falls with distance and grows with time, so crests travel outwards. They
            // lie about 63 units apart, the distance over which the factor 0.1 adds up to a full
            // turn.
            v.z += rate * (std::sin((m_radius - d) * 0.1f + kPi * time * static_cast<float>(m_waves) * 2) *
                           m_amplitude * m_amplitudeRate);
        }
        setVertex(p, v);
    });
}

// ---------------------------------------------------------------------------------------------
// Shaky3D

Shaky3D* Shaky3D::create(float duration, const Size& gridSize, int range, bool shakeZ)
{
    auto* ret = new (std::nothrow) Shaky3D();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, gridSize, range, shakeZ));
}

bool Shaky3D::initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ)
{
    if (!initWithRange(duration, gridSize, range))
        return false;
    m_shakeZ = shakeZ;
    return true;
}

Shaky3D* Shaky3D::clone() const
{
    return create(m_duration, m_gridSize, m_randrange, m_shakeZ);
}

void Shaky3D::update(float /*time*/)
{
    forEachGridPoint(m_gridSize, [&](const Vec2& p) {
        Vec3 v = getOriginalVertex(p);
        // Each axis gets a draw of its own, so points move independently of their neighbours. Time
        // plays no part: every update shakes anew around the original position.
        v.x += detail::shakeOffset(m_randrange);
        v.y += detail::shakeOffset(m_randrange);
        if (m_shakeZ)
            v.z += detail::shakeOffset(m_randrange);
        setVertex(p, v);
    });
}

// ---------------------------------------------------------------------------------------------
// Liquid

Liquid* Liquid::create(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    auto* ret = new (std::nothrow) Liquid();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, gridSize, waves, amplitude));
}

bool Liquid::initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    if (!initWithAmplitude(duration, gridSize, amplitude))
        return false;
    m_waves = waves;
    return true;
}

Liquid* Liquid::clone() const
{
    return create(m_duration, m_gridSize, m_waves, m_amplitude);
}

void Liquid::update(float time)
{
    const float s = kPi * time * static_cast<float>(m_waves) * 2;
    // Starting at 1 and stopping before the size leaves out the border points, which run from 0 to
    // the size inclusive. A 4 × 3 grid moves 3 × 2 points; a grid one cell wide or high moves
    // none.
    for (int i = 1; i < static_cast<int>(m_gridSize.width); ++i) {
        for (int j = 1; j < static_cast<int>(m_gridSize.height); ++j) {
            const Vec2 p(static_cast<float>(i), static_cast<float>(j));
            Vec3 v = getOriginalVertex(p);
            // Each coordinate is driven by its own value, unlike in Waves, so points crowd
            // together and spread apart along each axis.
            v.x = v.x + std::sin(v.x * 0.01f + s) * m_amplitude * m_amplitudeRate;
            v.y = v.y + std::sin(v.y * 0.01f + s) * m_amplitude * m_amplitudeRate;
            setVertex(p, v);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Waves

Waves* Waves::create(float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal,
                     bool vertical)
{
    auto* ret = new (std::nothrow) Waves();
    return autoreleaseIfInit(
        ret, ret && ret->initWithDuration(duration, gridSize, waves, amplitude, horizontal, vertical));
}

bool Waves::initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude,
                             bool horizontal, bool vertical)
{
    if (!initWithAmplitude(duration, gridSize, amplitude))
        return false;
    m_waves = waves;
    m_horizontal = horizontal;
    m_vertical = vertical;
    return true;
}

Waves* Waves::clone() const
{
    return create(m_duration, m_gridSize, m_waves, m_amplitude, m_horizontal, m_vertical);
}

void Waves::update(float time)
{
    const float s = kPi * time * static_cast<float>(m_waves) * 2;
    forEachGridPoint(m_gridSize, [&](const Vec2& p) {
        Vec3 v = getOriginalVertex(p);
        // The order matters when both flags are set: the y shift below reads v.x after this line
        // has changed it. With neither flag the points return to their original places.
        if (m_vertical)
            v.x = v.x + std::sin(v.y * 0.01f + s) * m_amplitude * m_amplitudeRate;
        if (m_horizontal)
            v.y = v.y + std::sin(v.x * 0.01f + s) * m_amplitude * m_amplitudeRate;
        setVertex(p, v);
    });
}

// ---------------------------------------------------------------------------------------------
// Twirl

Twirl* Twirl::create(float duration, const Size& gridSize, Vec2 position, unsigned int twirls, float amplitude)
{
    auto* ret = new (std::nothrow) Twirl();
    return autoreleaseIfInit(
        ret, ret && ret->initWithDuration(duration, gridSize, position, twirls, amplitude));
}

bool Twirl::initWithDuration(float duration, const Size& gridSize, Vec2 position, unsigned int twirls,
                             float amplitude)
{
    if (!initWithAmplitude(duration, gridSize, amplitude))
        return false;
    m_position = position;
    m_twirls = twirls;
    return true;
}

Twirl* Twirl::clone() const
{
    return create(m_duration, m_gridSize, m_position, m_twirls, m_amplitude);
}

void Twirl::update(float time)
{
    const Vec2 c = m_position;
    forEachGridPoint(m_gridSize, [&](const Vec2& p) {
        Vec3 v = getOriginalVertex(p);
        // Measured in grid cells from the middle of the grid, whereas m_position is in vertex
        // units. Moving the position shifts the pivot but not the distribution of the twist.
        const Vec2 avg(p.x - m_gridSize.width * 0.5f, p.y - m_gridSize.height * 0.5f);
        const float r = avg.length();
        const float amp = m_amplitude * 0.1f * m_amplitudeRate;
        // The quarter turn inside the cosine makes the angle start at 0, and it returns to about 0
        // at time 1. With one twirl, amplitude 1 and rate 1, a point 5 cells out gets 5 × -1 × 0.1
        // = -0.5 radians at time 0.25.
        const float a = r * std::cos(kHalfPi + kPi * time * static_cast<float>(m_twirls) * 2) * amp;
        const float sa = std::sin(a);
        const float ca = std::cos(a);
        // Together with dy this is a plain rotation about c through -a, so a point keeps its
        // distance from the pivot.
        const float dx = sa * (v.y - c.y) + ca * (v.x - c.x);
        const float dy = ca * (v.y - c.y) - sa * (v.x - c.x);
        v.x = c.x + dx;
        v.y = c.y + dy;
        setVertex(p, v);
    });
}

// ---------------------------------------------------------------------------------------------
// PageTurn3D

PageTurn3D* PageTurn3D::create(float duration, const Size& gridSize)
{
    auto* ret = new (std::nothrow) PageTurn3D();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, gridSize));
}

GridBase* PageTurn3D::getGrid()
{
    Grid3D* grid = Grid3D::create(m_gridSize);
    // The turned part of the page lies over the rest, so depth has to decide which of the two is
    // seen.
    if (grid)
        grid->setNeedDepthTestForBlit(true);
    return grid;
}

PageTurn3D* PageTurn3D::clone() const
{
    return create(m_duration, m_gridSize);
}

void PageTurn3D::update(float time)
{
    const float tt = std::max(0.0f, time - 0.25f);
    // Height of the cone's tip, below the picture on the line x = 0. It stays at -100 until time
    // 0.25 and then sinks ever faster: at time 0.75, tt is 0.5 and ay is -225.
    const float ay = tt * tt * -500.0f + -100.0f;
    // The cone's half-angle narrows from a quarter turn, where the page is flat, towards 0. The
    // square root makes it narrow quickly at first: it is already halved at time 0.25.
    const float theta = std::sqrt(time) * -kHalfPi + kHalfPi;
    const float sinTheta = std::sin(theta);
    const float cosTheta = std::cos(theta);

    forEachGridPoint(m_gridSize, [&](const Vec2& p) {
        Vec3 v = getOriginalVertex(p);
        // Distance from the tip to the point on the flat page. As ay is at most -100, it is at
        // least 100 for points with y of 0 or more, which keeps the division by R defined.
        const float R = std::sqrt(v.x * v.x + (v.y - ay) * (v.y - ay));
        const float r = R * sinTheta;
        const float alpha = std::asin(v.x / R);
        // Wrapping keeps the arc length R × alpha on a circle of the smaller radius r, so the
        // angle grows by 1 / sinTheta. At time 0.25 the point (100, 0) has R of about 141, r of
        // 100, alpha of 0.785 and beta of 1.11, and lands near x 89.6, y 2.1, z 5.6.
        const float beta = alpha / sinTheta;
        const float cosBeta = std::cos(beta);

        // Beyond half a turn the point lies on the page's fold.
        if (static_cast<double>(beta) > M_PI)
            v.x = 0;
        else
            v.x = r * std::sin(beta);
        v.y = (ay + R) - sinTheta * (r * (1 - cosBeta));
        v.z = cosTheta * (r * (1 - cosBeta)) / 7;
        // The limit holds for the flat page as well: at time 0 cosTheta is about 0, so every point
        // ends up at 0.5.
        if (v.z < 0.5f)
            v.z = 0.5f;
        setVertex(p, v);
    });
}

} // namespace mica
