#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/base/Ref.h"
#include "renderer/GLHandle.h"

namespace mica {

/**
 * @brief A GL array buffer of a fixed number of fixed-size vertices, sized once at `init`. The
 * contents live only in GL. Main thread, GL context current.
 */
class VertexBuffer : public Ref {
public:
    /// Null when either argument is 0.
    static VertexBuffer* create(int sizePerVertex, int vertexCount);
    bool init(int sizePerVertex, int vertexCount);

    /// Replaces `count` vertices from vertex `begin` (a negative begin counts as 0); the part past
    /// the end is dropped. False for a null pointer or a count below 1.
    bool updateVertices(const void* vertices, int count, int begin);

    int getSizePerVertex() const { return m_sizePerVertex; }
    int getVertexNumber() const { return m_vertexNumber; }
    unsigned int getVBO() const { return m_vbo.id(); }

    ~VertexBuffer() override;

private:
    GLBuffer m_vbo;
    int m_sizePerVertex{0};
    int m_vertexNumber{0};
};

/// A GL element buffer of 16- or 32-bit indices, sized once at `init`.
class IndexBuffer : public Ref {
public:
    enum class IndexType { INDEX_TYPE_SHORT_16 = 0, INDEX_TYPE_UINT_32 = 1 };

    /// Null when the count is below 1.
    static IndexBuffer* create(IndexType type, int indexCount);
    bool init(IndexType type, int indexCount);

    /// As `VertexBuffer::updateVertices`, in indices.
    bool updateIndices(const void* indices, int count, int begin);

    IndexType getType() const { return m_type; }
    int getSizePerIndex() const { return m_type == IndexType::INDEX_TYPE_SHORT_16 ? 2 : 4; }
    int getIndexNumber() const { return m_indexNumber; }
    unsigned int getVBO() const { return m_vbo.id(); }

    ~IndexBuffer() override;

private:
    GLBuffer m_vbo;
    IndexType m_type{IndexType::INDEX_TYPE_SHORT_16};
    int m_indexNumber{0};
};

/// How one attribute is read from a vertex buffer.
struct VertexStreamAttribute {
    bool normalize{false};
    int offset{0};    // bytes from the start of a vertex
    int semantic{0};  // the attribute location
    int type{0};      // GL component type
    int size{0};      // component count
};

/// The vertex streams that feed the attribute locations, one per location.
class VertexData : public Ref {
public:
    static VertexData* create();

    /// Retains the buffer; replaces the stream of the same semantic. False for a null buffer.
    bool setStream(VertexBuffer* buffer, const VertexStreamAttribute& stream);
    /// Enables exactly the streams' attribute arrays and points them at their buffers.
    void use();

    std::size_t getStreamCount() const { return m_vertexStreams.size(); }

    ~VertexData() override;

private:
    struct BufferAttribute {
        VertexBuffer* buffer{nullptr};
        VertexStreamAttribute stream;
    };
    std::map<int, BufferAttribute> m_vertexStreams;
};

/// Vertex data, optional indices, a GL primitive mode and the range to draw.
class Primitive : public Ref {
public:
    /// Null without vertex data.
    static Primitive* create(VertexData* vertexData, IndexBuffer* indices, int type);
    bool init(VertexData* vertexData, IndexBuffer* indices, int type);

    void draw();

    void setStart(int start) { m_start = start; }
    void setCount(int count) { m_count = count; }
    int getStart() const { return m_start; }
    int getCount() const { return m_count; }
    int getType() const { return m_type; }
    VertexData* getVertexData() const { return m_verts; }
    IndexBuffer* getIndexData() const { return m_indices; }

    ~Primitive() override;

private:
    VertexData* m_verts{nullptr};
    IndexBuffer* m_indices{nullptr};
    int m_start{0};
    int m_count{0};
    int m_type{0}; // GL_POINTS
};

} // namespace mica
