/*
 * Keeps the GL buffers behind a quad batch and the vertex layout they are read with. create()
 * chooses between two paths: with a vertex-array object the attribute setup is recorded once,
 * without one only the buffers are filled and the attributes are left to be pointed at draw time.
 * The other methods work on the names create() made.
 */
#include "renderer/BatchBuffers.h"

#include <cstddef>

#include "core/base/Types.h"
#include "core/frame/Configuration.h"
#include "renderer/GLStateCache.h"

namespace mica {

void fillQuadIndices(uint16_t* indices, std::size_t quadCount)
{
    for (std::size_t i = 0; i < quadCount; ++i) {
        // The cast does the wrapping: quad 16,383 uses vertices 65,532 to 65,535, and quad 16,384
        // starts at 0 again.
        const auto v = static_cast<uint16_t>(i * 4);
        uint16_t* index = &indices[i * 6];
        index[0] = v;
        index[1] = static_cast<uint16_t>(v + 1);
        index[2] = static_cast<uint16_t>(v + 2);
        // Starting from the fourth vertex gives the second triangle the same winding as the first.
        // Quad 1 gets 4, 5, 6 and 7, 6, 5.
        index[3] = static_cast<uint16_t>(v + 3);
        index[4] = static_cast<uint16_t>(v + 2);
        index[5] = static_cast<uint16_t>(v + 1);
    }
}

void BatchBuffers::setVertexAttribPointers(uintptr_t byteOffset)
{
    constexpr GLsizei stride = sizeof(V3F_C4B_T2F);
    glCheck(glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const GLvoid*>(byteOffset + offsetof(V3F_C4B_T2F, vertices))));
    // GL_TRUE normalises the bytes, so 255 reaches the shader as 1.0.
    glCheck(glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                                  reinterpret_cast<const GLvoid*>(byteOffset + offsetof(V3F_C4B_T2F, colors))));
    glCheck(glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const GLvoid*>(byteOffset + offsetof(V3F_C4B_T2F, texCoords))));
}

void BatchBuffers::create(const void* vertices, GLsizeiptr vertexBytes, const uint16_t* indices,
                          GLsizeiptr indexBytes)
{
    destroy();
    m_usesVAO = Configuration::getInstance()->supportsShareableVAO();
    if (!m_usesVAO) {
        m_vertexBuffer = GLBuffer::generate();
        m_indexBuffer = GLBuffer::generate();
        upload(vertices, vertexBytes, indices, indexBytes);
        return;
    }
    m_vao = GLVertexArray::generate();
    m_vertexBuffer = GLBuffer::generate();
    m_indexBuffer = GLBuffer::generate();
    // Bound before the attribute calls, so that their enables and pointers are recorded in this
    // object.
    GL::bindVAO(m_vao.id());
    GL::bindArrayBuffer(m_vertexBuffer.id());
    glCheck(glBufferData(GL_ARRAY_BUFFER, vertexBytes, vertices, GL_DYNAMIC_DRAW));
    for (GLuint i = 0; i < 3; ++i)
        glCheck(glEnableVertexAttribArray(i));
    setVertexAttribPointers();
    // The index buffer binding is part of the vertex-array state, so it is made while the object
    // is still bound.
    GL::bindVAOElementArrayBuffer(m_vao.id(), m_indexBuffer.id());
    glCheck(glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, indices, GL_STATIC_DRAW));
    // Unbound so that later attribute changes do not alter the recorded setup.
    GL::bindVAO(0);
}

void BatchBuffers::upload(const void* vertices, GLsizeiptr vertexBytes, const uint16_t* indices,
                          GLsizeiptr indexBytes)
{
    GL::bindArrayBuffer(m_vertexBuffer.id());
    glCheck(glBufferData(GL_ARRAY_BUFFER, vertexBytes, vertices, GL_DYNAMIC_DRAW));
    GL::bindElementArrayBuffer(m_indexBuffer.id());
    glCheck(glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, indices, GL_STATIC_DRAW));
}

void BatchBuffers::destroy()
{
    m_vertexBuffer.reset();
    m_indexBuffer.reset();
    m_vao.reset();
}

void BatchBuffers::forget()
{
    m_vertexBuffer.release();
    m_indexBuffer.release();
    m_vao.release();
}

} // namespace mica
