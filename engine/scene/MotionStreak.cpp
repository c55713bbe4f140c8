/*
 * Draws a ribbon that trails a moving head and fades away behind it. The setters only record the
 * head; each update ages the stored points, packs the survivors to the front of parallel arrays,
 * may add a point at the head, and refreshes the edge vertices, colours and texture coordinates.
 * Per point the arrays hold one state and one position, two vertices, two texture coordinates and
 * eight colour bytes, all indexed by the same point number, oldest first. Drawing queues a command
 * that later sends those arrays to GL as a triangle strip.
 */
#include "scene/MotionStreak.h"

#include <new>

#include "core/base/Log.h"
#include "core/frame/Director.h"
#include "core/math/Vertex.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace mica {

// Returns null when the fade time is refused, after deleting the half-made streak. On success the
// autorelease pool holds the first reference, so a caller that keeps the streak must retain it or
// add it to a parent.
MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color,
                                   const std::string& path)
{
    auto* streak = new (std::nothrow) MotionStreak();
    if (streak && streak->initWithFade(fade, minSeg, stroke, color, path)) {
        streak->autorelease();
        return streak;
    }
    delete streak;
    return nullptr;
}

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture)
{
    auto* streak = new (std::nothrow) MotionStreak();
    if (streak && streak->initWithFade(fade, minSeg, stroke, color, texture)) {
        streak->autorelease();
        return streak;
    }
    delete streak;
    return nullptr;
}

MotionStreak::~MotionStreak()
{
    if (m_texture)
        m_texture->release();
}

bool MotionStreak::initWithFade(float fade, float minSeg, float stroke, const Color3B& color,
                                const std::string& path)
{
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(path);
    return initWithFade(fade, minSeg, stroke, color, texture);
}

// A null texture does not make this fail: the streak then ages and gathers points as usual but is
// not drawn until a texture is set.
bool MotionStreak::initWithFade(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture)
{
    // A point's life divides by the fade time and sizes the arrays; zero, negative or NaN
    // would mean an infinite fade step or a broken capacity.
    if (!(fade > 0.0f)) {
        log("MotionStreak: fade time %g is not positive", static_cast<double>(fade));
        return false;
    }
    // The arrays hold one point per 60th of a second of the fade.
    constexpr float kMaxFade = 3600.0f;
    // At the limit the capacity is 3600 * 60 + 2 = 216002 points.
    if (fade > kMaxFade) {
        log("MotionStreak: fade time %g is longer than %g seconds", static_cast<double>(fade),
            static_cast<double>(kMaxFade));
        return false;
    }
    Node::setPosition(Vec2::ZERO);
    setAnchorPoint(Vec2::ZERO);
    ignoreAnchorPointForPosition(true);
    // Must follow the position call above: Node's version forwards to the virtual two-float
    // setter, which this class overrides and which raises the flag.
    m_startingPositionInitialized = false;
    m_positionR = Vec2::ZERO;
    m_fastMode = true;
    // Kept squared, to compare with squared distances without a root: a stroke of 10 with minSeg
    // -1 gives 2, stored as 4.
    m_minSeg = (minSeg == -1.0f) ? stroke / 5.0f : minSeg;
    m_minSeg *= m_minSeg;
    m_stroke = stroke;
    m_fadeDelta = 1.0f / fade;

    // A fade of 0.5 seconds gives 32 points, so 64 vertices and 256 colour bytes.
    m_maxPoints = static_cast<unsigned int>(static_cast<int>(fade * 60.0f) + 2);
    m_nuPoints = 0;
    m_previousNuPoints = 0;
    m_pointState.assign(m_maxPoints, 0.0f);
    m_pointVertexes.assign(m_maxPoints, Vec2::ZERO);
    m_vertices.assign(m_maxPoints * 2, Vec2::ZERO);
    m_texCoords.assign(m_maxPoints * 2, Tex2F());
    m_colorPointer.assign(m_maxPoints * 8, 0);

    m_blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    setTexture(texture);
    setColor(color);
    scheduleUpdate();
    return true;
}

void MotionStreak::setPosition(const Vec2& position)
{
    // Lets update start. Until a position is set no point is laid, so the ribbon does not begin
    // with a stray piece at the origin.
    m_startingPositionInitialized = true;
    m_positionR = position;
}

void MotionStreak::setPosition(float x, float y)
{
    m_startingPositionInitialized = true;
    m_positionR = Vec2(x, y);
}

void MotionStreak::getPosition(float* x, float* y) const
{
    *x = m_positionR.x;
    *y = m_positionR.y;
}

void MotionStreak::setPositionX(float x)
{
    // One coordinate is enough to count as a starting position; y keeps its last value, which is
    // zero after init.
    m_startingPositionInitialized = true;
    m_positionR.x = x;
}

void MotionStreak::setPositionY(float y)
{
    m_startingPositionInitialized = true;
    m_positionR.y = y;
}

// Holds one reference on the current texture, which the destructor gives back. Passing null drops
// the texture and stops the drawing.
void MotionStreak::setTexture(Texture2D* texture)
{
    if (m_texture == texture)
        return;
    if (texture)
        texture->retain();
    if (m_texture)
        m_texture->release();
    m_texture = texture;
}

// New points take their colour from the node, but points already laid carry their own bytes, so
// these are rewritten too. The fourth byte of each vertex is left alone: it is the alpha that
// update derives from the point's state.
void MotionStreak::tintWithColor(const Color3B& color)
{
    setColor(color);
    for (unsigned int i = 0; i < m_nuPoints * 2; ++i) {
        m_colorPointer[i * 4] = color.r;
        m_colorPointer[i * 4 + 1] = color.g;
        m_colorPointer[i * 4 + 2] = color.b;
    }
}

// The head and the starting flag stay, so the next update begins a new ribbon at the current head.
void MotionStreak::reset() { m_nuPoints = 0; }

void MotionStreak::update(float delta)
{
    if (!m_startingPositionInitialized)
        return;

    // A step back in time, or one that is no number, fades nothing: a point's state stays in
    // [0, 1], the range its alpha is made from.
    if (!(delta >= 0.0f))
        delta = 0.0f;
    // From seconds to a share of a point's life: with a fade of 2 seconds, a step of 0.1 takes off
    // 0.05.
    delta *= m_fadeDelta;

    unsigned int mov = 0;
    for (unsigned int i = 0; i < m_nuPoints; ++i) {
        m_pointState[i] -= delta;
        if (m_pointState[i] <= 0) {
            ++mov;
            continue;
        }
        // Survivors close the gap left by the dead: if points 0 and 1 have expired, point 2 moves
        // to slot 0. Moving down in ascending order never overwrites a point not yet read.
        const unsigned int newIdx = i - mov;
        if (mov > 0) {
            m_pointState[newIdx] = m_pointState[i];
            m_pointVertexes[newIdx] = m_pointVertexes[i];
            // The vertices must travel with their point, because fast mode does not rebuild those
            // of older points.
            m_vertices[newIdx * 2] = m_vertices[i * 2];
            m_vertices[newIdx * 2 + 1] = m_vertices[i * 2 + 1];
            for (unsigned int c = 0; c < 3; ++c) {
                m_colorPointer[newIdx * 8 + c] = m_colorPointer[i * 8 + c];
                m_colorPointer[newIdx * 8 + 4 + c] = m_colorPointer[i * 8 + 4 + c];
            }
        }
        const auto alpha = static_cast<uint8_t>(m_pointState[newIdx] * 255.0f);
        m_colorPointer[newIdx * 8 + 3] = alpha;
        m_colorPointer[newIdx * 8 + 7] = alpha;
    }
    m_nuPoints -= mov;

    bool appendNewPoint = true;
    if (m_nuPoints >= m_maxPoints) {
        appendNewPoint = false;
    } else if (m_nuPoints > 0) {
        // The head must be clear of the last point and of the one before it, which stops a small
        // step back from folding the ribbon. With a stored 4, the distances are 2 and about 2.83.
        const bool a1 = m_pointVertexes[m_nuPoints - 1].distanceSquared(m_positionR) < m_minSeg;
        const bool a2 =
            m_nuPoints == 1 ? false : m_pointVertexes[m_nuPoints - 2].distanceSquared(m_positionR) < m_minSeg * 2;
        if (a1 || a2)
            appendNewPoint = false;
    }

    if (appendNewPoint) {
        m_pointVertexes[m_nuPoints] = m_positionR;
        m_pointState[m_nuPoints] = 1.0f;
        const unsigned int offset = m_nuPoints * 8;
        const Color3B& c = m_displayedColor;
        const uint8_t rgba[8] = {c.r, c.g, c.b, 255, c.r, c.g, c.b, 255};
        for (unsigned int k = 0; k < 8; ++k)
            m_colorPointer[offset + k] = rgba[k];

        // The count is not yet raised, so it is the new point's index here. A lone first point has
        // no direction to build edges from; its vertices are made together with the second
        // point's, hence start 0 and count 2.
        if (m_fastMode) {
            if (m_nuPoints > 1)
                mcVertexLineToPolygon(m_pointVertexes.data(), m_stroke, m_vertices.data(), m_nuPoints, 1);
            else if (m_nuPoints == 1)
                mcVertexLineToPolygon(m_pointVertexes.data(), m_stroke, m_vertices.data(), 0, 2);
        }
        ++m_nuPoints;
    }

    // Outside fast mode the edges of the whole ribbon are rebuilt on each update, after the new
    // point has been counted.
    if (!m_fastMode)
        mcVertexLineToPolygon(m_pointVertexes.data(), m_stroke, m_vertices.data(), 0, m_nuPoints);

    // The coordinates depend only on the number of points, so they are left as they are while it
    // stays the same. Four points get 0, 0.25, 0.5 and 0.75 along the ribbon.
    if (m_nuPoints && m_previousNuPoints != m_nuPoints) {
        const float texDelta = 1.0f / static_cast<float>(m_nuPoints);
        for (unsigned int i = 0; i < m_nuPoints; ++i) {
            m_texCoords[i * 2] = Tex2F(0, texDelta * static_cast<float>(i));
            m_texCoords[i * 2 + 1] = Tex2F(1, texDelta * static_cast<float>(i));
        }
        m_previousNuPoints = m_nuPoints;
    }
}

void MotionStreak::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // Without a texture there is nothing meaningful to bind: the ribbon is not drawn.
    if (m_nuPoints <= 1 || !m_texture)
        return;
    m_customCommand.init(m_globalZOrder);
    m_drawTransform = transform;
    m_drawFlags = flags;
    m_customCommand.func = [this] { onDraw(m_drawTransform, m_drawFlags); };
    renderer->addCommand(&m_customCommand);
}

void MotionStreak::onDraw(const Mat4& transform, uint32_t)
{
    GLProgram* program = getGLProgram();
    // Checked again because the command runs later than draw: a reset or a dropped texture may
    // have come between.
    if (!program || !m_texture || m_nuPoints <= 1)
        return;
    program->use();
    program->setUniformsForBuiltins(transform);
    GL::enableVertexAttribs((1u << GLProgram::VERTEX_ATTRIB_POSITION) | (1u << GLProgram::VERTEX_ATTRIB_COLOR) |
                            (1u << GLProgram::VERTEX_ATTRIB_TEX_COORD));
    const BlendFunc blend = Texture2D::drawnBlend(m_texture->getName(), m_blendFunc);
    GL::blendFunc(blend.src, blend.dst);
    GL::bindTexture2D(m_texture->getName());
    // With no buffer bound, GL reads the pointers below as addresses in client memory, not as
    // offsets into a buffer.
    GL::bindArrayBuffer(0);
    glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, m_vertices.data()));
    glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, m_texCoords.data()));
    // A target's picture is drawn with ONE in place of SRC_ALPHA: the tail's fading alpha then
    // weighs the colours in the vertices, or the tail would stay lit while it turns transparent.
    const uint8_t* colours = m_colorPointer.data();
    if (blend.src != m_blendFunc.src) {
        const std::size_t count = static_cast<std::size_t>(m_nuPoints) * 8;
        m_premultipliedColors.resize(count);
        // Written to a separate array, so the plain colours survive for the next frame. Adding 127
        // rounds to nearest: 200 at alpha 128 becomes 25727 / 255, which is 100.
        for (std::size_t i = 0; i < count; i += 4) {
            const unsigned alpha = m_colorPointer[i + 3];
            for (std::size_t c = 0; c < 3; ++c)
                m_premultipliedColors[i + c] = static_cast<uint8_t>((m_colorPointer[i + c] * alpha + 127) / 255);
            m_premultipliedColors[i + 3] = static_cast<uint8_t>(alpha);
        }
        colours = m_premultipliedColors.data();
    }
    glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, colours));
    // Two vertices per point: 10 points make 20 vertices and 18 triangles.
    glCheck(glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(m_nuPoints * 2)));
    Director::getInstance()->getRenderer()->countDrawCall(m_nuPoints * 2);
}

} // namespace mica
