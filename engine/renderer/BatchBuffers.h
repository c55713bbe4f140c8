#pragma once

#include <cstddef>
#include <cstdint>

#include "renderer/GLHandle.h"

namespace mica {

/**
 * @brief Fills the indices of `quadCount` quads: two triangles each, (0, 1, 2) and (3, 2, 1)
 * from the quad's first vertex, for quads laid out as V3F_C4B_T2F_Quad (tl, bl, tr, br).
 *
 * 16-bit indices wrap every 16,384 quads: each run of that many starts again at vertex 0, and a
 * draw past the first run moves the attribute base to its run's first quad.
 */
void fillQuadIndices(uint16_t* indices, std::size_t quadCount);

/**
 * @brief The vertex buffer and index buffer of a batch of V3F_C4B_T2F vertices, with their
 * vertex-array object where the driver shares them (Configuration::supportsShareableVAO).
 *
 * The VAO, when there is one, records the three attributes (position, colour, texture
 * coordinates) at offset 0 and the index buffer. The GL objects are deleted with the
 * BatchBuffers, which must happen while their context is current.
 */
class BatchBuffers {
public:
    /// Points attributes 0 to 2 at V3F_C4B_T2F vertices starting `byteOffset` into the bound
    /// array buffer.
    static void setVertexAttribPointers(uintptr_t byteOffset = 0);

    /// Makes the buffers (and the VAO) and uploads both arrays; an earlier set is deleted first.
    void create(const void* vertices, GLsizeiptr vertexBytes, const uint16_t* indices, GLsizeiptr indexBytes);
    /// Uploads both arrays again, into the buffers create() made.
    void upload(const void* vertices, GLsizeiptr vertexBytes, const uint16_t* indices, GLsizeiptr indexBytes);
    /// Deletes the GL objects.
    void destroy();
    /// Forgets the names without deleting them, when the context that made them is gone.
    void forget();

    bool isCreated() const { return static_cast<bool>(m_vertexBuffer); }
    bool usesVAO() const { return m_usesVAO; }
    GLuint vao() const { return m_vao.id(); }
    GLuint vertexBuffer() const { return m_vertexBuffer.id(); }
    GLuint indexBuffer() const { return m_indexBuffer.id(); }

private:
    GLBuffer m_vertexBuffer;
    GLBuffer m_indexBuffer;
    GLVertexArray m_vao;
    bool m_usesVAO{false};
};

} // namespace mica
