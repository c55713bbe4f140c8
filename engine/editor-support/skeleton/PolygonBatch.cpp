/*
 * Gathers triangles of one texture in two arrays in main memory and draws them with a single
 * indexed call. add flushes when the texture changes or room runs out, then appends, or passes an
 * attachment too big for an empty batch to addSplit. A flush sets the counts back to zero but
 * keeps the texture for what follows. The user must call flush after the last add, since nothing
 * else here draws what is left.
 */
#include "editor-support/skeleton/PolygonBatch.h"

#include <cstddef>
#include <new>

#include "core/frame/Director.h"
#include "editor-support/skeleton/Extension.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"

namespace mica {
namespace skeleton {

static_assert(sizeof(SkeletonVertex) == 20, "the vertex layout is 20 bytes");

PolygonBatch* PolygonBatch::createWithCapacity(ptrdiff_t capacity)
{
    auto* batch = new (std::nothrow) PolygonBatch();
    if (batch && batch->initWithCapacity(capacity)) {
        batch->autorelease();
        return batch;
    }
    delete batch;
    return nullptr;
}

bool PolygonBatch::initWithCapacity(ptrdiff_t capacity)
{
    // 16-bit indices address at most 65536 vertices.
    if (capacity < 3 || capacity > 65536)
        return false;
    m_capacity = capacity;
    m_vertices = SK_CALLOC(SkeletonVertex, static_cast<size_t>(capacity));
    // Three indices per vertex of capacity. If one allocation fails, the destructor frees the
    // other.
    m_triangles = SK_CALLOC(uint16_t, static_cast<size_t>(capacity) * 3);
    return m_vertices && m_triangles;
}

PolygonBatch::~PolygonBatch()
{
    SK_FREE(m_vertices);
    SK_FREE(m_triangles);
}

void PolygonBatch::add(Texture2D* texture, const float* vertices, const float* uvs, int verticesCount,
                       const int32_t* triangles, int trianglesCount, const uint8_t color[4])
{
    if (verticesCount < 0 || trianglesCount < 0)
        return;
    const int vertexCount = verticesCount / 2;
    // A batch of 100 that holds 90 vertices is drawn before 20 more come in. The texture pointer
    // is only stored, so the texture must live until its triangles are flushed.
    if (texture != m_texture || m_verticesCount + vertexCount > m_capacity
        || m_trianglesCount + trianglesCount > m_capacity * 3) {
        flush();
        m_texture = texture;
    }
    // The batch is empty by now, so an attachment that still fails this test cannot fit one batch.
    if (vertexCount > m_capacity || trianglesCount > m_capacity * 3) {
        addSplit(vertices, uvs, verticesCount, triangles, trianglesCount, color);
        return;
    }
    // Taken before the vertices go in. With 4 vertices held, a quad's indices 0 1 2 2 3 0 become 4
    // 5 6 6 7 4.
    const int base = m_verticesCount;
    for (int i = 0; i < trianglesCount; ++i)
        m_triangles[m_trianglesCount++] = static_cast<uint16_t>(triangles[i] + base);
    // An odd last float is left out, in step with the halved count above.
    for (int i = 0; i < verticesCount - 1; i += 2) {
        SkeletonVertex& v = m_vertices[m_verticesCount++];
        v.x = vertices[i];
        v.y = vertices[i + 1];
        v.r = color[0];
        v.g = color[1];
        v.b = color[2];
        v.a = color[3];
        v.u = uvs[i];
        v.v = uvs[i + 1];
    }
}

// An attachment larger than a whole batch: each triangle gets its own three vertices, so that any
// run of them fits a batch and its 16-bit indices.
void PolygonBatch::addSplit(const float* vertices, const float* uvs, int verticesCount, const int32_t* triangles,
                            int trianglesCount, const uint8_t color[4])
{
    const int vertexCount = verticesCount / 2;
    for (int t = 0; t + 2 < trianglesCount; t += 3) {
        // The minimum capacity of 3 guarantees that a triangle fits after the flush.
        if (m_verticesCount + 3 > m_capacity || m_trianglesCount + 3 > m_capacity * 3)
            flush();
        const int before = m_trianglesCount;
        for (int k = 0; k < 3; ++k) {
            const int index = triangles[t + k];
            if (index < 0 || index >= vertexCount)
                continue;
            m_triangles[m_trianglesCount++] = static_cast<uint16_t>(m_verticesCount);
            SkeletonVertex& v = m_vertices[m_verticesCount++];
            v.x = vertices[index * 2];
            v.y = vertices[index * 2 + 1];
            v.r = color[0];
            v.g = color[1];
            v.b = color[2];
            v.a = color[3];
            v.u = uvs[index * 2];
            v.v = uvs[index * 2 + 1];
        }
        // A triangle with a stray index is left out whole.
        const int written = m_trianglesCount - before;
        if (written != 3) {
            // Each index was written together with one vertex, so the same number takes both
            // counts back.
            m_trianglesCount -= written;
            m_verticesCount -= written;
        }
    }
}

void PolygonBatch::flush()
{
    if (m_verticesCount == 0)
        return;
    GL::bindTexture2D(m_texture ? m_texture->getName() : 0);
    // The element buffer binding belongs to the vertex array object, so that is chosen before the
    // buffers are unbound.
    GL::bindVAO(0);
    GL::enableVertexAttribs((1u << GLProgram::VERTEX_ATTRIB_POSITION) | (1u << GLProgram::VERTEX_ATTRIB_COLOR)
                            | (1u << GLProgram::VERTEX_ATTRIB_TEX_COORD));
    // Client-side arrays: no buffer may be bound.
    GL::bindArrayBuffer(0);
    GL::bindElementArrayBuffer(0);
    const auto* base = reinterpret_cast<const char*>(m_vertices);
    constexpr GLsizei kStride = sizeof(SkeletonVertex);
    glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, kStride,
                                  base + offsetof(SkeletonVertex, x)));
    // Normalised, so a byte of 255 reaches the shader as 1.0.
    glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, kStride,
                                  base + offsetof(SkeletonVertex, r)));
    glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, kStride,
                                  base + offsetof(SkeletonVertex, u)));
    glCheck(glDrawElements(GL_TRIANGLES, m_trianglesCount, GL_UNSIGNED_SHORT, m_triangles));
    Director::getInstance()->getRenderer()->countDrawCall(m_verticesCount);
    // glDrawElements has read the client arrays by the time it returns, so they can be refilled at
    // once.
    m_verticesCount = 0;
    m_trianglesCount = 0;
}

} // namespace skeleton
} // namespace mica
