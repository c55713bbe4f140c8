/*
 * Builds a small vertex list that covers the shown part of a sprite and draws it with the sprite's
 * texture, colour and blending. Setters that change the shape end in `updateProgress`, which picks
 * the radial or bar builder; both work in unit coordinates, (0,0) bottom left to (1,1) top right,
 * and `setVertex` maps those onto the sprite's quad. `draw` only queues a command, and `onDraw`
 * reads the vertices when the renderer reaches it. The buffer's size depends on type and
 * direction, so changing either frees it before building again.
 */
#include "scene/ProgressTimer.h"

#include <algorithm>
#include <cfloat>
#include <new>

#include "core/base/Log.h"
#include "core/frame/Director.h"
#include "core/math/SafeFloat.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/Sprite.h"

namespace mica {

namespace {

// The corners of the unit square, two bits each: (1,1), (1,0), (0,0), (0,1).
constexpr int kProgressTextureCoords = 0x4b;
constexpr int kProgressTextureCoordsCount = 4;
constexpr float kPi = 3.14159265358979323846f;

} // namespace

ProgressTimer* ProgressTimer::create(Sprite* sprite)
{
    auto* timer = new (std::nothrow) ProgressTimer();
    if (timer && timer->initWithSprite(sprite)) {
        timer->autorelease();
        return timer;
    }
    delete timer;
    return nullptr;
}

ProgressTimer::~ProgressTimer()
{
    freeVertexData();
    if (m_sprite)
        m_sprite->release();
}

bool ProgressTimer::initWithSprite(Sprite* sprite)
{
    if (!sprite) {
        log("ProgressTimer: no sprite");
        return false;
    }
    // On a new timer the setters from here on find no sprite, so the builders return early and the
    // first vertices are made by `setSprite`.
    setPercentage(0.0f);
    freeVertexData();
    setAnchorPoint(Vec2(0.5f, 0.5f));
    m_type = Type::RADIAL;
    m_reverseDirection = false;
    setMidpoint(Vec2(0.5f, 0.5f));
    setBarChangeRate(Vec2(1, 1));
    setSprite(sprite);
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

void ProgressTimer::freeVertexData()
{
    delete[] m_vertexData;
    m_vertexData = nullptr;
    m_vertexDataCount = 0;
}

// Nothing is carried over from the old buffer: after a resize the caller must set every vertex
// again and call `updateColor`.
void ProgressTimer::resizeVertexData(int count)
{
    freeVertexData();
    m_vertexData = new V2F_C4B_T2F[static_cast<size_t>(count)]();
    m_vertexDataCount = count;
}

void ProgressTimer::setPercentage(float percentage)
{
    // The comparison uses the value before clamping: a second call with 150 does not match the
    // stored 100 and builds again, with the same result.
    if (m_percentage == percentage)
        return;
    m_percentage = clampFloat(percentage, 0.0f, 100.0f);
    updateProgress();
}

// Null is ignored, so a timer that has a sprite never loses it. The new sprite is retained before
// the old one is released, and the old vertices are dropped because they hold the old quad's
// positions and texture coordinates.
void ProgressTimer::setSprite(Sprite* sprite)
{
    if (m_sprite == sprite || !sprite)
        return;
    sprite->retain();
    if (m_sprite)
        m_sprite->release();
    m_sprite = sprite;
    setContentSize(m_sprite->getContentSize());
    freeVertexData();
    // Drawn at the current percentage at once: setting the same percentage again changes nothing.
    updateProgress();
}

void ProgressTimer::setType(Type type)
{
    if (type == m_type)
        return;
    m_type = type;
    rebuild();
}

void ProgressTimer::setReverseProgress(bool reverse)
{
    if (m_reverseDirection == reverse)
        return;
    m_reverseDirection = reverse;
    rebuild();
}

void ProgressTimer::setMidpoint(const Vec2& point)
{
    // Clamped before the comparison, so (2, 0.5) counts as no change when the midpoint is already
    // (1, 0.5).
    const Vec2 midpoint(clampFloat(point.x, 0.0f, 1.0f), clampFloat(point.y, 0.0f, 1.0f));
    if (midpoint == m_midpoint)
        return;
    m_midpoint = midpoint;
    rebuild();
}

void ProgressTimer::setBarChangeRate(const Vec2& rate)
{
    if (rate == m_barChangeRate)
        return;
    m_barChangeRate = rate;
    rebuild();
}

void ProgressTimer::rebuild()
{
    // Shown at once in the new shape, as a type or direction change is: a radial fan keeps the
    // vertices it does not move, so it starts again from none.
    freeVertexData();
    updateProgress();
}

void ProgressTimer::setAnchorPoint(const Vec2& anchorPoint) { Node::setAnchorPoint(anchorPoint); }

// Colour and opacity live in the sprite, not in this node, so these accessors need one; `create`
// fails without it. The vertices hold copies of the colour and are refreshed after each change.
void ProgressTimer::setColor(const Color3B& color)
{
    m_sprite->setColor(color);
    updateColor();
}

const Color3B& ProgressTimer::getColor() const { return m_sprite->getColor(); }

void ProgressTimer::setOpacity(uint8_t opacity)
{
    m_sprite->setOpacity(opacity);
    updateColor();
}

uint8_t ProgressTimer::getOpacity() const { return m_sprite->getOpacity(); }

void ProgressTimer::updateColor()
{
    if (!m_sprite || !m_vertexData)
        return;
    // One corner's colour is used for all vertices, so a sprite with different corner colours is
    // shown in its top left one.
    const Color4B c = m_sprite->getQuad().tl.colors;
    for (int i = 0; i < m_vertexDataCount; ++i)
        m_vertexData[i].colors = c;
}

void ProgressTimer::updateProgress()
{
    switch (m_type) {
    case Type::RADIAL:
        updateRadial();
        break;
    case Type::BAR:
        updateBar();
        break;
    }
}

Tex2F ProgressTimer::textureCoordFromAlphaPoint(Vec2 alpha) const
{
    if (!m_sprite)
        return Tex2F(0, 0);
    const V3F_C4B_T2F_Quad& quad = m_sprite->getQuad();
    const Vec2 min(quad.bl.texCoords.u, quad.bl.texCoords.v);
    const Vec2 max(quad.tr.texCoords.u, quad.tr.texCoords.v);
    // A rotated texture rectangle has its axes exchanged in the texture, so the point's x runs
    // along v and its y along u. Positions need no such swap.
    if (m_sprite->isTextureRectRotated())
        std::swap(alpha.x, alpha.y);
    return Tex2F(min.x * (1 - alpha.x) + max.x * alpha.x, min.y * (1 - alpha.y) + max.y * alpha.y);
}

Vec2 ProgressTimer::vertexFromAlphaPoint(Vec2 alpha) const
{
    if (!m_sprite)
        return Vec2::ZERO;
    const V3F_C4B_T2F_Quad& quad = m_sprite->getQuad();
    const Vec2 min(quad.bl.vertices.x, quad.bl.vertices.y);
    const Vec2 max(quad.tr.vertices.x, quad.tr.vertices.y);
    // Interpolates each axis between the bottom left and top right corners: on a quad from (0,0)
    // to (100,40), the point (0.5, 1) gives (50, 40).
    return Vec2(min.x * (1 - alpha.x) + max.x * alpha.x, min.y * (1 - alpha.y) + max.y * alpha.y);
}

// Returns a corner of the unit square in the order the sweep passes it. Forward goes clockwise
// from the top right: index 1 reads bits 3 and 2 of 0x4b, giving (1,0). Reverse reads the pairs
// from the high end, x first, so index 0 reads bits 7 and 6 and gives the top left, (0,1). An
// index outside 0..3 yields zero.
Vec2 ProgressTimer::boundaryTexCoord(char index) const
{
    if (index < 0 || index >= kProgressTextureCoordsCount)
        return Vec2::ZERO;
    if (m_reverseDirection) {
        return Vec2(static_cast<float>((kProgressTextureCoords >> (7 - (index << 1))) & 1),
                    static_cast<float>((kProgressTextureCoords >> (7 - ((index << 1) + 1))) & 1));
    }
    return Vec2(static_cast<float>((kProgressTextureCoords >> ((index << 1) + 1)) & 1),
                static_cast<float>((kProgressTextureCoords >> (index << 1)) & 1));
}

void ProgressTimer::setVertex(int index, const Vec2& alpha)
{
    m_vertexData[index].texCoords = textureCoordFromAlphaPoint(alpha);
    m_vertexData[index].vertices = vertexFromAlphaPoint(alpha);
}

// Builds a triangle fan: the midpoint, the top point above it, the corners already passed, and the
// point where the sweep ray meets the border. Forward at 25% with a centred midpoint, the ray
// points right and hits (1, 0.5) on edge 1, so one corner, (1,1), is passed and the fan has 4
// vertices.
void ProgressTimer::updateRadial()
{
    if (!m_sprite)
        return;
    const float alpha = m_percentage / 100.0f;
    // Positive angles turn counter-clockwise, so the forward sweep uses the remaining part: 25%
    // turns by 270 degrees, which is 90 degrees clockwise.
    const float angle = 2.0f * kPi * (m_reverseDirection ? alpha : 1.0f - alpha);

    const Vec2 topMid(m_midpoint.x, 1.0f);
    const Vec2 percentagePt = topMid.rotateByAngle(m_midpoint, angle);

    int index = 0;
    Vec2 hit;
    // At both ends the ray points straight at the top, where the two halves of the top edge meet,
    // so the edge is chosen here instead of by intersection. 0% gives a fan without area, 100% one
    // with all four corners.
    if (alpha == 0.0f) {
        hit = topMid;
        index = 0;
    } else if (alpha == 1.0f) {
        hit = topMid;
        index = 4;
    } else {
        // Finds the nearest border line ahead of the midpoint, with t measured along the ray. Five
        // steps for four edges, because the top edge is visited first and last, once for each
        // half.
        float minT = FLT_MAX;
        for (int i = 0; i <= kProgressTextureCoordsCount; ++i) {
            const int pIndex = (i + (kProgressTextureCoordsCount - 1)) % kProgressTextureCoordsCount;
            Vec2 edgeA = boundaryTexCoord(static_cast<char>(i % kProgressTextureCoordsCount));
            Vec2 edgeB = boundaryTexCoord(static_cast<char>(pIndex));
            // The top edge is split at the midpoint.
            if (i == 0)
                edgeB = edgeA * m_midpoint.x + edgeB * (1 - m_midpoint.x);
            else if (i == 4)
                edgeA = edgeA * m_midpoint.x + edgeB * (1 - m_midpoint.x);
            float s = 0, t = 0;
            if (!Vec2::isLineIntersect(edgeA, edgeB, m_midpoint, percentagePt, &s, &t))
                continue;
            // Both halves of the top edge lie on one line and give the same t, so only s, the
            // position along the edge, tells which half was hit. The other edges need no such
            // test, as the smallest t already picks them.
            if ((i == 0 || i == 4) && !(0 <= s && s <= 1))
                continue;
            if (t >= 0 && t < minT) {
                minT = t;
                index = i;
            }
        }
        hit = m_midpoint + (percentagePt - m_midpoint) * minT;
    }

    const int count = index + 3;
    // While the ray stays on the same edge only the last vertex moves, so the others are kept.
    // Crossing a corner changes the count and rebuilds the fan.
    const bool sameCount = count == m_vertexDataCount && m_vertexData;
    if (!sameCount)
        resizeVertexData(count);
    updateColor();
    if (!sameCount) {
        setVertex(0, m_midpoint);
        setVertex(1, topMid);
        for (int i = 0; i < index; ++i)
            setVertex(i + 2, boundaryTexCoord(static_cast<char>(i)));
    }
    setVertex(m_vertexDataCount - 1, hit);
}

// Computes the box as midpoint plus and minus half its size. A rate of 0 keeps an axis at full
// size and 1 scales it with the percentage: at 50% with rate (1, 0) the half size is (0.25, 0.5).
void ProgressTimer::updateBar()
{
    if (!m_sprite)
        return;
    const float alpha = m_percentage / 100.0f;
    const Vec2 offset = Vec2((1.0f - m_barChangeRate.x) + alpha * m_barChangeRate.x,
                             (1.0f - m_barChangeRate.y) + alpha * m_barChangeRate.y) *
                        0.5f;
    Vec2 min = m_midpoint - offset;
    Vec2 max = m_midpoint + offset;

    // A box that sticks out is shifted back in, not cut, so its size still matches the percentage.
    // With midpoint x 0 and half width 0.25, -0.25..0.25 becomes 0..0.5, which makes the bar grow
    // from the left edge.
    if (min.x < 0.0f) {
        max.x += -min.x;
        min.x = 0.0f;
    }
    if (max.x > 1.0f) {
        min.x -= max.x - 1.0f;
        max.x = 1.0f;
    }
    if (min.y < 0.0f) {
        max.y += -min.y;
        min.y = 0.0f;
    }
    if (max.y > 1.0f) {
        min.y -= max.y - 1.0f;
        max.y = 1.0f;
    }

    if (!m_reverseDirection) {
        if (!m_vertexData)
            resizeVertexData(4);
        setVertex(0, Vec2(min.x, max.y));
        setVertex(1, Vec2(min.x, min.y));
        setVertex(2, Vec2(max.x, max.y));
        setVertex(3, Vec2(max.x, min.y));
    } else {
        // Reverse shows what lies outside the box, as one strip on each side: a full-height box
        // from 0.25 to 0.75 leaves 0..0.25 and 0.75..1. The four outer vertices never move, so
        // they are set only when the buffer is made.
        if (!m_vertexData) {
            resizeVertexData(8);
            setVertex(0, Vec2(0, 1));
            setVertex(1, Vec2(0, 0));
            setVertex(6, Vec2(1, 1));
            setVertex(7, Vec2(1, 0));
        }
        setVertex(2, Vec2(min.x, max.y));
        setVertex(3, Vec2(min.x, min.y));
        setVertex(4, Vec2(max.x, max.y));
        setVertex(5, Vec2(max.x, min.y));
    }
    updateColor();
}

void ProgressTimer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!m_vertexData || !m_sprite)
        return;
    m_customCommand.init(m_globalZOrder);
    m_drawTransform = transform;
    m_drawFlags = flags;
    m_customCommand.func = [this] { onDraw(m_drawTransform, m_drawFlags); };
    renderer->addCommand(&m_customCommand);
}

void ProgressTimer::onDraw(const Mat4& transform, uint32_t)
{
    GLProgram* program = getGLProgram();
    // Checked again because this runs later than `draw`, and the timer may have changed since the
    // command was queued.
    if (!program || !m_vertexData || !m_sprite)
        return;
    program->use();
    program->setUniformsForBuiltins(transform);
    Texture2D* shown = m_sprite->getTexture();
    const BlendFunc blend = Texture2D::drawnBlend(shown ? shown->getName() : 0, m_sprite->getBlendFunc());
    GL::blendFunc(blend.src, blend.dst);
    GL::enableVertexAttribs((1u << GLProgram::VERTEX_ATTRIB_POSITION) | (1u << GLProgram::VERTEX_ATTRIB_COLOR) |
                            (1u << GLProgram::VERTEX_ATTRIB_TEX_COORD));
    Texture2D* texture = m_sprite->getTexture();
    GL::bindTexture2D(texture ? texture->getName() : 0);

    // With no buffer bound, the attribute pointers below are read as addresses in client memory.
    GL::bindArrayBuffer(0);
    const V2F_C4B_T2F* vertices = m_vertexData;
    if (blend.src != m_sprite->getBlendFunc().src) {
        // ONE in place of SRC_ALPHA: the colours' alpha weighs them here instead.
        m_weighedVertexData.assign(m_vertexData, m_vertexData + m_vertexDataCount);
        for (V2F_C4B_T2F& v : m_weighedVertexData)
            v.colors = detail::weighedByAlpha(v.colors);
        vertices = m_weighedVertexData.data();
    }
    const auto* base = reinterpret_cast<const unsigned char*>(vertices);
    constexpr GLsizei kStride = sizeof(V2F_C4B_T2F);
    // The offsets follow `V2F_C4B_T2F`: position in bytes 0 to 7, colour in 8 to 11, texture
    // coordinates in 12 to 19. A change to the struct must be matched here.
    glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, kStride, base));
    glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, kStride, base + 12));
    glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, kStride, base + 8));

    Renderer* renderer = Director::getInstance()->getRenderer();
    if (m_type == Type::RADIAL) {
        glCheck(glDrawArrays(GL_TRIANGLE_FAN, 0, m_vertexDataCount));
        renderer->countDrawCall(m_vertexDataCount);
    } else if (!m_reverseDirection) {
        glCheck(glDrawArrays(GL_TRIANGLE_STRIP, 0, m_vertexDataCount));
        renderer->countDrawCall(m_vertexDataCount);
    } else {
        // Two separate strips of four vertices each, since a single strip of eight would also fill
        // the gap between them.
        glCheck(glDrawArrays(GL_TRIANGLE_STRIP, 0, m_vertexDataCount / 2));
        glCheck(glDrawArrays(GL_TRIANGLE_STRIP, 4, m_vertexDataCount / 2));
        renderer->countDrawCall(m_vertexDataCount / 2);
        renderer->countDrawCall(m_vertexDataCount / 2);
    }
}

} // namespace mica
