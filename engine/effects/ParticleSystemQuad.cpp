/*
 * Draws a particle system as textured quads. While the system stands alone it owns one quad and
 * six indices per allocated particle: updateQuadWithParticle fills the quads, postStep uploads
 * them and draw queues them for the renderer. Inside a batch node it owns neither array, writes
 * into its range of the batch's atlas, and draw does nothing. m_batchNode therefore decides in
 * nearly every method which storage is used. Since a queued command keeps a pointer to the quads,
 * blocks being replaced or dropped go through freeAfterRender.
 */
#include "effects/ParticleSystemQuad.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/base/Log.h"
#include "core/base/StringFormat.h"
#include "core/frame/Director.h"
#include "effects/ParticleBatchNode.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "scene/SpriteFrame.h"

namespace mica {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr size_t kQuadSize = sizeof(V3F_C4B_T2F_Quad);
// Two triangles of three corners each.
constexpr size_t kIndicesPerQuad = 6;

// A channel in 0..1 as a byte, truncated; out-of-range floats stay inside the byte.
inline GLubyte channelByte(float value)
{
    // For example 0.5 gives 127.5, which is cut to 127.
    const float scaled = value * 255.0f;
    // Written as a negated comparison so that NaN also ends up as 0; converting NaN or an
    // out-of-range float to an integer type is undefined.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<GLubyte>(scaled);
}

// The count is widened to size_t before the multiplication, so the product is not computed in int.
// Counts passed here must not be negative.
GLsizeiptr bytesOf(int count, size_t size)
{
    return static_cast<GLsizeiptr>(static_cast<size_t>(count) * size);
}

} // namespace

// The nothrow new hands autoreleaseIfInit a null pointer when memory runs out, instead of
// throwing. The other factories differ only in the init method they run.
ParticleSystemQuad* ParticleSystemQuad::create()
{
    return autoreleaseIfInit(new (std::nothrow) ParticleSystemQuad(),
                             [&](ParticleSystemQuad* system) { return system->init(); });
}

ParticleSystemQuad* ParticleSystemQuad::create(const std::string& filename)
{
    return autoreleaseIfInit(new (std::nothrow) ParticleSystemQuad(),
                             [&](ParticleSystemQuad* system) { return system->initWithFile(filename); });
}

ParticleSystemQuad* ParticleSystemQuad::create(ValueMap& dictionary)
{
    return autoreleaseIfInit(new (std::nothrow) ParticleSystemQuad(),
                             [&](ParticleSystemQuad* system) { return system->initWithDictionary(dictionary); });
}

ParticleSystemQuad* ParticleSystemQuad::createWithTotalParticles(int numberOfParticles)
{
    return autoreleaseIfInit(new (std::nothrow) ParticleSystemQuad(),
                             [&](ParticleSystemQuad* system) { return system->initWithTotalParticles(numberOfParticles); });
}

ParticleSystemQuad::~ParticleSystemQuad()
{
    // A batched system gave up its arrays and buffers in setBatchNode, so only a standalone one
    // has something to release.
    if (!m_batchNode) {
        detail::freeAfterRender(this, m_quads);
        std::free(m_indices);
        releaseBuffers();
    }
}

bool ParticleSystemQuad::initWithTotalParticles(int numberOfParticles)
{
    // A batched system owns no quads: its range in the batch atlas was reserved for its old total,
    // and more particles would be written past it.
    if (m_batchNode && numberOfParticles > m_totalParticles)
        return false;
    // The base class goes first because the arrays and buffers below are sized from
    // m_allocatedParticles.
    if (!ParticleSystem::initWithTotalParticles(numberOfParticles))
        return false;
    if (!m_batchNode) {
        if (!allocMemory())
            return false;
        initIndices();
        setupBuffers();
    }
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    return true;
}

bool ParticleSystemQuad::allocMemory()
{
    // The quad command queued for the pending render may still read the old quads.
    detail::freeAfterRender(this, m_quads);
    // The indices can go at once: the command queued in draw is given the quads but not this
    // array.
    std::free(m_indices);
    // At least one slot is requested, because calloc may return null for zero bytes and that would
    // look like a failure.
    const size_t slots = static_cast<size_t>(m_allocatedParticles > 0 ? m_allocatedParticles : 1);
    m_quads = static_cast<V3F_C4B_T2F_Quad*>(std::calloc(slots, kQuadSize));
    m_indices = static_cast<GLushort*>(std::calloc(slots * kIndicesPerQuad, sizeof(GLushort)));
    if (!m_quads || !m_indices) {
        // Both arrays are kept or neither is. The null pointers are what updateQuadWithParticle
        // and postStep test before touching the quads.
        std::free(m_quads);
        std::free(m_indices);
        m_quads = nullptr;
        m_indices = nullptr;
        return false;
    }
    return true;
}

void ParticleSystemQuad::initIndices()
{
    if (m_indices)
        fillQuadIndices(m_indices, static_cast<size_t>(m_allocatedParticles));
}

void ParticleSystemQuad::releaseBuffers() { m_buffers.destroy(); }

void ParticleSystemQuad::setupBuffers()
{
    // Sized for the whole allocated store rather than the current total, so a total that changes
    // within the store needs no new buffers.
    m_buffers.create(m_quads, bytesOf(m_allocatedParticles, kQuadSize), m_indices,
                     bytesOf(m_allocatedParticles, kIndicesPerQuad * sizeof(GLushort)));
}

void ParticleSystemQuad::listenRendererRecreated(EventCustom* /*event*/)
{
    if (m_batchNode)
        return;
    // The old buffer names belonged to the lost context, so they are dropped rather than destroyed
    // as in releaseBuffers. The quads and indices still in memory fill the new buffers.
    m_buffers.forget();
    setupBuffers();
}

// ---------------------------------------------------------------------------------------------
// Texture coordinates

void ParticleSystemQuad::initTexCoordsWithRect(const Rect& pointRect)
{
    // A batch's destructor gives its systems quads of their own, after the Director is gone too.
    const float scale = Director::currentContentScaleFactor();
    // The rectangle comes in points and is scaled to pixels to match the texture's pixel size.
    // With a scale of 2 and a texture 64 pixels wide, a rectangle 32 points wide becomes 64
    // pixels, so right is 64 / 64 = 1.
    const Rect rect(pointRect.origin.x * scale, pointRect.origin.y * scale, pointRect.size.width * scale,
                    pointRect.size.height * scale);

    float wide = pointRect.size.width;
    float high = pointRect.size.height;
    if (m_texture) {
        wide = static_cast<float>(m_texture->getPixelsWide());
        high = static_cast<float>(m_texture->getPixelsHigh());
    }
    // Texture rows run from the top of the image: the upper edge has the smaller v.
    const float left = rect.origin.x / wide;
    const float upper = rect.origin.y / high;
    const float right = left + rect.size.width / wide;
    const float lower = upper + rect.size.height / high;

    V3F_C4B_T2F_Quad* quads = nullptr;
    int start = 0;
    int end = 0;
    if (m_batchNode) {
        // In a batch only this system's own range is written; the neighbouring quads belong to
        // other systems. With index 200 and a total of 50, the slots are 200 to 249.
        quads = m_batchNode->getTextureAtlas()->getQuads();
        start = m_atlasIndex;
        end = m_atlasIndex + m_totalParticles;
    } else {
        // Every allocated slot: a total grown back within the store uses the later ones again.
        quads = m_quads;
        end = m_allocatedParticles;
    }
    if (!quads)
        return;
    for (int i = start; i < end; ++i) {
        quads[i].tl.texCoords = {left, upper};
        quads[i].tr.texCoords = {right, upper};
        quads[i].bl.texCoords = {left, lower};
        quads[i].br.texCoords = {right, lower};
    }
}

void ParticleSystemQuad::updateTexCoords()
{
    if (m_texture) {
        const Size size = m_texture->getContentSize();
        initTexCoordsWithRect(Rect(0, 0, size.width, size.height));
    }
}

void ParticleSystemQuad::setTextureWithRect(Texture2D* texture, const Rect& rect)
{
    // Textures are compared by GL name, so the base setter is skipped when the same one is set
    // again. The coordinates are rewritten either way, as the rectangle may differ.
    if (!m_texture || !texture || texture->getName() != m_texture->getName())
        ParticleSystem::setTexture(texture);
    initTexCoordsWithRect(rect);
}

void ParticleSystemQuad::setTexture(Texture2D* texture)
{
    if (!texture) {
        // Existing texture coordinates stay as they are; draw skips a system that has no texture.
        ParticleSystem::setTexture(nullptr);
        return;
    }
    const Size size = texture->getContentSize();
    setTextureWithRect(texture, Rect(0, 0, size.width, size.height));
}

void ParticleSystemQuad::setDisplayFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame)
        return;
    Texture2D* texture = spriteFrame->getTexture();
    // The same texture leaves the current coordinates alone. A different one is applied over its
    // full content size through setTexture.
    if (m_texture && texture && texture->getName() == m_texture->getName())
        return;
    setTexture(texture);
}

// ---------------------------------------------------------------------------------------------
// Writing and drawing

void ParticleSystemQuad::updateQuadWithParticle(sParticle* particle, const Vec2& newPosition)
{
    // A batched particle keeps a fixed slot: system index 200 and particle index 7 give quad 207.
    // A standalone system packs its quads from 0 by m_quadsWritten, which this method reads but
    // does not advance, and draw later passes that same count.
    V3F_C4B_T2F_Quad* quad;
    if (m_batchNode)
        quad = &m_batchNode->getTextureAtlas()->getQuads()[m_atlasIndex + particle->atlasIndex];
    else if (m_quads)
        quad = &m_quads[m_quadsWritten];
    else
        return; // the quads could not be allocated again on leaving a batch node

    const Color4F& c = particle->color;
    // With m_opacityModifyRGB the colour is multiplied by alpha before conversion: red 1.0 at
    // alpha 0.5 is stored as 127 with alpha 127.
    const Color4B color = m_opacityModifyRGB
                              ? Color4B(channelByte(c.r * c.a), channelByte(c.g * c.a), channelByte(c.b * c.a),
                                        channelByte(c.a))
                              : Color4B(channelByte(c.r), channelByte(c.g), channelByte(c.b), channelByte(c.a));
    quad->bl.colors = color;
    quad->br.colors = color;
    quad->tl.colors = color;
    quad->tr.colors = color;

    const float h = particle->size * 0.5f;
    const float x = newPosition.x;
    const float y = newPosition.y;
    // Unrotated particles need no sine or cosine; the corners lie half the size away from the
    // centre.
    if (particle->rotation == 0.0f) {
        quad->bl.vertices.x = x - h;
        quad->bl.vertices.y = y - h;
        quad->br.vertices.x = x + h;
        quad->br.vertices.y = y - h;
        quad->tl.vertices.x = x - h;
        quad->tl.vertices.y = y + h;
        quad->tr.vertices.x = x + h;
        quad->tr.vertices.y = y + h;
        return;
    }
    // Positive rotation turns clockwise.
    const float r = -particle->rotation * kDegreesToRadians;
    const float cr = std::cos(r);
    const float sr = std::sin(r);
    // Rotates a corner offset about the particle's centre. For size 10 and rotation 90, cr is
    // about 0 and sr about -1, so the top right offset (5, 5) becomes (5, -5), a quarter turn
    // clockwise.
    auto corner = [&](V3F_C4B_T2F& vertex, float dx, float dy) {
        vertex.vertices.x = x + dx * cr - dy * sr;
        vertex.vertices.y = y + dx * sr + dy * cr;
    };
    corner(quad->bl, -h, -h);
    corner(quad->br, h, -h);
    corner(quad->tr, h, h);
    corner(quad->tl, -h, h);
}

void ParticleSystemQuad::postStep()
{
    // A batched system has released both, and a failed allocation leaves no quads, so there is
    // nothing to upload.
    if (!m_buffers.isCreated() || !m_quads)
        return;
    GL::bindArrayBuffer(m_buffers.vertexBuffer());
    // The whole store is sent, including slots past the live particles; the size matches what
    // setupBuffers reserved.
    glCheck(glBufferSubData(GL_ARRAY_BUFFER, 0, bytesOf(m_allocatedParticles, kQuadSize), m_quads));
}

void ParticleSystemQuad::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/)
{
    // Without a texture there is no texture name to draw with.
    if (m_quadsWritten <= 0 || !m_texture || m_batchNode)
        return;
    // The command gets the address of m_quads, not a copy made here, so the block has to outlive
    // the queued command.
    m_quadCommand.init(m_globalZOrder, m_texture->getName(), getGLProgramState(), m_blendFunc, m_quads, m_quadsWritten,
                       transform);
    // Marked after the command took the block: a block replaced since the visit marked this
    // system is read from here on.
    markQueued();
    renderer->addCommand(&m_quadCommand);
}

// ---------------------------------------------------------------------------------------------
// Capacity and batching

void ParticleSystemQuad::setTotalParticles(int totalParticles)
{
    if (totalParticles < 0)
        totalParticles = 0;
    // A count over the limit is refused outright: total, store and emission rate stay unchanged
    // and the system is not reset.
    if (totalParticles > maxParticles()) {
        log("ParticleSystemQuad: %d particles are more than %d (setting \"%s\")", totalParticles, maxParticles(),
            kMaxParticlesSetting);
        return;
    }
    // The store only grows. With 500 allocated, going down to 100 and back up to 300 takes the
    // other branch and allocates nothing.
    if (totalParticles > m_allocatedParticles) {
        // The batch node reserved only the current total of quads for this system.
        if (m_batchNode)
            return;
        const size_t n = static_cast<size_t>(totalParticles);
        auto* particles = static_cast<sParticle*>(std::realloc(m_particles, n * sizeof(sParticle)));
        if (!particles)
            return;
        // Stored at once, since realloc may have moved the records and released the old block.
        // m_allocatedParticles still holds the smaller count, which the larger block covers if a
        // later step returns early.
        m_particles = particles;
        // Every quad starts afresh: a new block, the old one left to a queued quad command
        // until the render.
        auto* quads = static_cast<V3F_C4B_T2F_Quad*>(std::malloc(n * kQuadSize));
        if (!quads)
            return;
        detail::freeAfterRender(this, m_quads);
        m_quads = quads;
        auto* indices = static_cast<GLushort*>(std::realloc(m_indices, n * kIndicesPerQuad * sizeof(GLushort)));
        if (!indices)
            return;
        m_indices = indices;

        // All records are cleared, live ones included; the resetSystem call at the end restarts
        // the system.
        std::memset(static_cast<void*>(m_particles), 0, n * sizeof(sParticle));
        std::memset(static_cast<void*>(m_quads), 0, n * kQuadSize);
        std::memset(m_indices, 0, n * kIndicesPerQuad * sizeof(GLushort));
        // Raised only after all three blocks are in place. It must precede the calls below, which
        // take their sizes and loop bounds from it.
        m_allocatedParticles = totalParticles;
        m_totalParticles = totalParticles;
        initIndices();
        setupBuffers();
        updateTexCoords();
    } else {
        if (m_batchNode && totalParticles > m_totalParticles)
            return;
        m_totalParticles = totalParticles;
    }
    // Emits one full population per lifetime: a total of 100 with a life of 2 seconds gives 50
    // particles per second.
    m_emissionRate = static_cast<float>(m_totalParticles) / m_life;
    resetSystem();
}

void ParticleSystemQuad::setBatchNode(ParticleBatchNode* batchNode)
{
    if (m_batchNode == batchNode)
        return;
    // Kept because the base call replaces m_batchNode, and the leaving branch still needs the old
    // batch's texture.
    ParticleBatchNode* oldBatch = m_batchNode;
    ParticleSystem::setBatchNode(batchNode);

    if (batchNode && !oldBatch) {
        if (m_quads && m_totalParticles > 0) {
            V3F_C4B_T2F_Quad* batchQuads = batchNode->getTextureAtlas()->getQuads();
            // Copies the quads already written into the batch's range so they carry over.
            // m_atlasIndex must be set before this call, and the atlas must have room for
            // m_totalParticles quads from there.
            std::memcpy(static_cast<void*>(&batchQuads[m_atlasIndex]), m_quads,
                        static_cast<size_t>(m_totalParticles) * kQuadSize);
        }
        detail::freeAfterRender(this, m_quads);
        std::free(m_indices);
        m_quads = nullptr;
        m_indices = nullptr;
        releaseBuffers();
    } else if (!batchNode) {
        // The order matters: setTexture writes coordinates into the new quads, so they must exist
        // first, and setupBuffers comes last so that the buffers start with those coordinates.
        // oldBatch cannot be null here, because two null nodes returned at the top.
        if (!allocMemory())
            return;
        initIndices();
        setTexture(oldBatch->getTexture());
        setupBuffers();
    }
}

std::string ParticleSystemQuad::getDescription() const
{
    return StringUtils::format("<ParticleSystemQuad | Tag = %d, Total Particles = %d>", m_tag, m_totalParticles);
}

} // namespace mica
