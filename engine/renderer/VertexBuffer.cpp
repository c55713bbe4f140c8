/*
 * Wraps GL vertex and index buffers and issues the draws that read them. Storage is allocated at
 * init and filled by the update methods, which clip to its size. VertexData maps attribute
 * locations to vertex buffers, and Primitive has it set up those streams before making the draw
 * call. Both retain the objects they refer to and release them when replaced or destroyed, so a
 * buffer outlives its creator's reference while a stream uses it.
 */
#include "renderer/VertexBuffer.h"

#include <new>

#include "renderer/GLFunctions.h"
#include "renderer/GLStateCache.h"

namespace mica {
namespace {

// Clips [begin, begin + count) to the capacity; false when nothing is left to upload.
bool clipRange(int capacity, int& count, int& begin)
{
    // The count is not reduced: begin -2 with count 5 writes elements 0 to 4 from the start of the
    // source.
    if (begin < 0)
        begin = 0;
    if (begin >= capacity)
        return false;
    // With capacity 10 and begin 8, a count of 5 becomes 2. Subtracting avoids the overflow that
    // begin + count could cause.
    if (count > capacity - begin)
        count = capacity - begin;
    return true;
}

// A name the context no longer knows (it was recreated) is forgotten, not deleted.
void deleteBuffer(GLBuffer& buffer)
{
    if (buffer && !glCheck(glIsBuffer(buffer.id())))
        buffer.release();
    buffer.reset();
}

} // namespace

VertexBuffer* VertexBuffer::create(int sizePerVertex, int vertexCount)
{
    return autoreleaseIfInit(new (std::nothrow) VertexBuffer(),
                             [&](VertexBuffer* made) { return made->init(sizePerVertex, vertexCount); });
}

bool VertexBuffer::init(int sizePerVertex, int vertexCount)
{
    if (sizePerVertex <= 0 || vertexCount <= 0)
        return false;
    m_sizePerVertex = sizePerVertex;
    m_vertexNumber = vertexCount;
    // A second init keeps the GL name, and glBufferData then replaces the old storage and its
    // contents.
    if (!m_vbo)
        m_vbo = GLBuffer::generate();
    GL::bindArrayBuffer(m_vbo.id());
    // The null pointer allocates without uploading, so the contents are undefined until an update.
    // The cast comes before the multiplication so that the product is not computed in int.
    glCheck(glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizePerVertex) * vertexCount, nullptr,
                         GL_STATIC_DRAW));
    GL::bindArrayBuffer(0);
    return true;
}

bool VertexBuffer::updateVertices(const void* vertices, int count, int begin)
{
    if (count <= 0 || !vertices)
        return false;
    // A range entirely past the end is a success that uploads nothing.
    if (!clipRange(m_vertexNumber, count, begin))
        return true;
    GL::bindArrayBuffer(m_vbo.id());
    // Offsets and sizes are in bytes: vertex 3 of 24-byte vertices starts at byte 72.
    glCheck(glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(begin) * m_sizePerVertex,
                            static_cast<GLsizeiptr>(count) * m_sizePerVertex, vertices));
    GL::bindArrayBuffer(0);
    return true;
}

VertexBuffer::~VertexBuffer() { deleteBuffer(m_vbo); }

IndexBuffer* IndexBuffer::create(IndexType type, int indexCount)
{
    return autoreleaseIfInit(new (std::nothrow) IndexBuffer(),
                             [&](IndexBuffer* made) { return made->init(type, indexCount); });
}

bool IndexBuffer::init(IndexType type, int indexCount)
{
    if (indexCount <= 0)
        return false;
    // Set before the allocation, because getSizePerIndex reads it: 6 indices take 12 bytes as
    // 16-bit and 24 as 32-bit.
    m_type = type;
    m_indexNumber = indexCount;
    if (!m_vbo)
        m_vbo = GLBuffer::generate();
    // On the default vertex-array object: a bound one would take this buffer for its indices.
    GL::bindElementArrayBuffer(m_vbo.id());
    glCheck(glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(getSizePerIndex()) * indexCount, nullptr,
                         GL_STATIC_DRAW));
    GL::bindElementArrayBuffer(0);
    return true;
}

bool IndexBuffer::updateIndices(const void* indices, int count, int begin)
{
    if (count <= 0 || !indices)
        return false;
    if (!clipRange(m_indexNumber, count, begin))
        return true;
    GL::bindElementArrayBuffer(m_vbo.id());
    // The source must use the index type chosen at init; nothing is converted here.
    glCheck(glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(begin) * getSizePerIndex(),
                            static_cast<GLsizeiptr>(count) * getSizePerIndex(), indices));
    GL::bindElementArrayBuffer(0);
    return true;
}

IndexBuffer::~IndexBuffer() { deleteBuffer(m_vbo); }

VertexData* VertexData::create()
{
    // There is no init that can fail, so null means only that the allocation failed. The result is
    // autoreleased: a caller that keeps it must retain it.
    auto* ret = new (std::nothrow) VertexData();
    if (ret)
        ret->autorelease();
    return ret;
}

bool VertexData::setStream(VertexBuffer* buffer, const VertexStreamAttribute& stream)
{
    if (!buffer)
        return false;
    // Retained before the old buffer is released, so setting the same buffer again cannot drop its
    // last reference in between.
    buffer->retain();
    auto it = m_vertexStreams.find(stream.semantic);
    if (it == m_vertexStreams.end()) {
        m_vertexStreams[stream.semantic] = BufferAttribute{buffer, stream};
    } else {
        it->second.buffer->release();
        it->second = BufferAttribute{buffer, stream};
    }
    return true;
}

void VertexData::use()
{
    uint32_t flags = 0;
    // One bit per location: semantics 0 and 2 give the mask 5. The remainder keeps the shift below
    // 32, beyond which it would be undefined.
    for (const auto& entry : m_vertexStreams)
        flags |= 1u << (static_cast<unsigned>(entry.first) % 32u);
    GL::enableVertexAttribs(flags);
    for (const auto& entry : m_vertexStreams) {
        const BufferAttribute& attribute = entry.second;
        const VertexStreamAttribute& stream = attribute.stream;
        // glVertexAttribPointer records the array buffer bound at the time of the call, so each
        // stream binds its own first.
        GL::bindArrayBuffer(attribute.buffer->getVBO());
        // The stride is the whole vertex size, which lets several streams read interleaved
        // attributes from one buffer. The last argument is a byte offset into that buffer, not a
        // memory address.
        glCheck(glVertexAttribPointer(static_cast<GLuint>(stream.semantic), stream.size,
                                      static_cast<GLenum>(stream.type), stream.normalize ? GL_TRUE : GL_FALSE,
                                      attribute.buffer->getSizePerVertex(),
                                      reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(stream.offset))));
    }
}

VertexData::~VertexData()
{
    // Gives back the one reference that setStream took for each stream still in the map.
    for (auto& entry : m_vertexStreams)
        entry.second.buffer->release();
}

Primitive* Primitive::create(VertexData* vertexData, IndexBuffer* indices, int type)
{
    return autoreleaseIfInit(new (std::nothrow) Primitive(),
                             [&](Primitive* made) { return made->init(vertexData, indices, type); });
}

bool Primitive::init(VertexData* vertexData, IndexBuffer* indices, int type)
{
    if (!vertexData)
        return false;
    // The same object is left alone, so a repeated init does not change its reference count.
    if (vertexData != m_verts) {
        vertexData->retain();
        if (m_verts)
            m_verts->release();
        m_verts = vertexData;
    }
    // Null is accepted and drops any earlier index buffer; draw then reads the vertices in order.
    if (indices != m_indices) {
        if (indices)
            indices->retain();
        if (m_indices)
            m_indices->release();
        m_indices = indices;
    }
    m_type = type;
    return true;
}

void Primitive::draw()
{
    if (!m_verts)
        return;
    m_verts->use();
    if (m_indices) {
        const GLenum indexType =
            m_indices->getType() == IndexBuffer::IndexType::INDEX_TYPE_SHORT_16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
        GL::bindElementArrayBuffer(m_indices->getVBO());
        // Start and count are in indices here, and in vertices without an index buffer. A start of
        // 6 becomes byte offset 12 for 16-bit indices and 24 for 32-bit ones.
        glCheck(glDrawElements(static_cast<GLenum>(m_type), m_count, indexType,
                               reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(m_start)
                                                                * static_cast<uintptr_t>(m_indices->getSizePerIndex()))));
    } else {
        glCheck(glDrawArrays(static_cast<GLenum>(m_type), m_start, m_count));
    }
    // VertexData::use leaves its last buffer bound, so the array binding is cleared here along
    // with the index binding.
    GL::bindElementArrayBuffer(0);
    GL::bindArrayBuffer(0);
}

Primitive::~Primitive()
{
    // Still null when init was refused for lack of vertex data.
    if (m_verts)
        m_verts->release();
    if (m_indices)
        m_indices->release();
}

} // namespace mica
