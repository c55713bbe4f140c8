/*
 * Turns loaded model records into GPU buffers and binds them, with texture, skin, program state
 * and blend, into drawable meshes. Vertex data is checked and uploaded once and then holds one
 * index data object per part; a mesh takes one such part and retains both. The mesh setters leave
 * early when nothing changes, otherwise they swap the reference and refresh what depends on it:
 * the bounding box, the draw command or both. The references held in raw pointer members go
 * through one helper, which keeps the counts balanced.
 */
#include "3d/Mesh.h"

#include <cstdint>
#include <new>

#include "3d/Bundle3D.h"
#include "core/frame/Director.h"
#include "renderer/GLProgramState.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace mica {

// Retains the new value before releasing the old one. If both are the same object with a count of
// 1, it goes to 2 and back to 1, where the other order would destroy it first. A null value just
// empties the slot, which is how the destructors use it.
template <typename T>
static void replaceRef(T*& slot, T* value)
{
    if (value)
        value->retain();
    if (slot)
        slot->release();
    slot = value;
}

MeshIndexData* MeshIndexData::create(const std::string& id, MeshVertexData* vertexData, IndexBuffer* indexbuffer,
                                     const AABB& aabb)
{
    auto* data = new (std::nothrow) MeshIndexData();
    if (!data)
        return nullptr;
    data->m_id = id;
    replaceRef(data->m_indexBuffer, indexbuffer);
    data->m_vertexData = vertexData;
    data->m_aabb = aabb;
    data->autorelease();
    return data;
}

MeshIndexData::~MeshIndexData()
{
    replaceRef<IndexBuffer>(m_indexBuffer, nullptr);
}

VertexBuffer* MeshIndexData::getVertexBuffer() const
{
    return m_vertexData ? m_vertexData->getVertexBuffer() : nullptr;
}

MeshVertexData* MeshVertexData::create(const MeshData& meshdata)
{
    // Sizes come from model files: summed wide, so forged ones are refused instead of wrapping.
    std::int64_t layoutBytes = 0;
    for (const MeshVertexAttrib& attrib : meshdata.attributes) {
        // Offsets are later built by adding these sizes, so a zero or negative one would make
        // attributes overlap.
        if (attrib.byteSize <= 0)
            return nullptr;
        layoutBytes += attrib.byteSize;
    }
    // The largest int: past it the cast below would not keep the value.
    if (layoutBytes > 0x7FFFFFFF)
        return nullptr;
    const int sizePerVertex = static_cast<int>(layoutBytes);
    // Vertices arrive as one flat float array. A layout of 12 + 12 + 8 bytes is 32 bytes or 8
    // floats, so 100 floats hold 12 whole vertices and 4 spare floats. A layout under 4 bytes
    // gives 0 floats, which skips the division and is refused below through the zero count.
    const int floatsPerVertex = sizePerVertex / 4;
    const std::size_t vertexCount = floatsPerVertex > 0 ? meshdata.vertices.size() / static_cast<std::size_t>(floatsPerVertex) : 0;
    // The buffers cannot hold an empty layout, no vertex or an empty part.
    if (sizePerVertex <= 0 || vertexCount == 0 || vertexCount > 0x7FFFFFFF)
        return nullptr;
    // An index past the last whole vertex would make a draw read outside the vertex buffer.
    for (const auto& part : meshdata.partIndices) {
        if (part.empty())
            return nullptr;
        for (unsigned short index : part) {
            if (index >= vertexCount)
                return nullptr;
        }
    }
    auto* data = new (std::nothrow) MeshVertexData();
    if (!data)
        return nullptr;
    // Done before the remaining steps that can fail, so that an early return needs no cleanup: the
    // pool drops the object and its destructor releases the buffers set so far.
    data->autorelease();
    VertexBuffer* buffer = VertexBuffer::create(sizePerVertex, static_cast<int>(vertexCount));
    VertexData* vertexData = VertexData::create();
    if (!buffer || !vertexData)
        return nullptr;
    replaceRef(data->m_vertexBuffer, buffer);
    replaceRef(data->m_vertexData, vertexData);
    // Attributes are packed in list order without gaps: sizes of 12, 12 and 8 give offsets 0, 12
    // and 24.
    int offset = 0;
    for (const MeshVertexAttrib& attrib : meshdata.attributes) {
        VertexStreamAttribute stream;
        stream.normalize = false;
        stream.offset = offset;
        stream.semantic = attrib.attribute;
        stream.type = static_cast<int>(attrib.type);
        stream.size = attrib.size;
        vertexData->setStream(buffer, stream);
        offset += attrib.byteSize;
    }
    data->m_attribs = meshdata.attributes;
    // The division drops spare floats at the end: 100 floats are 400 bytes, and 400 / 32 uploads
    // 12 vertices, the number the buffer was created for.
    const std::size_t bytes = meshdata.vertices.size() * sizeof(float) / 4 * 4;
    buffer->updateVertices(meshdata.vertices.data(), static_cast<int>(bytes / static_cast<std::size_t>(sizePerVertex)), 0);

    // Boxes in the record are used only if there is exactly one per part; otherwise they cannot be
    // matched to parts, and the box of each part is computed from its indices.
    const bool useBoxes = meshdata.partBoxes.size() == meshdata.partIndices.size();
    for (std::size_t i = 0; i < meshdata.partIndices.size(); ++i) {
        const auto& indices = meshdata.partIndices[i];
        IndexBuffer* indexBuffer =
            IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, static_cast<int>(indices.size()));
        if (!indexBuffer)
            return nullptr;
        indexBuffer->updateIndices(indices.data(), static_cast<int>(indices.size()), 0);
        // The id list may be shorter than the part list; the parts past its end get an empty id.
        const std::string id = i < meshdata.partIds.size() ? meshdata.partIds[i] : std::string();
        const AABB box = useBoxes ? meshdata.partBoxes[i]
                                  : Bundle3D::calculateAABB(meshdata.vertices, sizePerVertex, indices);
        MeshIndexData* indexData = MeshIndexData::create(id, data, indexBuffer, box);
        if (!indexData)
            return nullptr;
        data->m_indices.pushBack(indexData);
    }
    return data;
}

MeshVertexData::~MeshVertexData()
{
    replaceRef<VertexData>(m_vertexData, nullptr);
    replaceRef<VertexBuffer>(m_vertexBuffer, nullptr);
}

MeshIndexData* MeshVertexData::getMeshIndexDataByIndex(int index) const
{
    // The index is signed, so negative values are refused as well as those past the end.
    return index >= 0 && index < m_indices.size() ? m_indices.at(index) : nullptr;
}

MeshIndexData* MeshVertexData::getMeshIndexDataById(const std::string& id) const
{
    // With duplicate ids the first part in record order wins.
    for (MeshIndexData* data : m_indices) {
        if (data->getId() == id)
            return data;
    }
    return nullptr;
}

int MeshVertexData::getSizePerVertex() const
{
    return m_vertexBuffer ? m_vertexBuffer->getSizePerVertex() : 0;
}

bool MeshVertexData::hasVertexAttrib(int attrib) const
{
    for (const MeshVertexAttrib& a : m_attribs) {
        if (a.attribute == attrib)
            return true;
    }
    return false;
}

Mesh* Mesh::create(const std::string& name, MeshIndexData* indexData, MeshSkin* skin)
{
    auto* mesh = new (std::nothrow) Mesh();
    if (!mesh)
        return nullptr;
    mesh->autorelease();
    mesh->bindMeshCommand();
    mesh->m_name = name;
    // The index data goes in before the skin, because setSkin() recomputes the box from it.
    mesh->setMeshIndexData(indexData);
    mesh->setSkin(skin);
    return mesh;
}

Mesh::~Mesh()
{
    replaceRef<Texture2D>(m_texture, nullptr);
    replaceRef<MeshSkin>(m_skin, nullptr);
    replaceRef<MeshIndexData>(m_meshIndexData, nullptr);
    replaceRef<MeshVertexData>(m_vertexData, nullptr);
    replaceRef<GLProgramState>(m_glProgramState, nullptr);
}

void Mesh::setTexture(Texture2D* texture)
{
    if (texture == m_texture)
        return;
    replaceRef(m_texture, texture);
    bindMeshCommand();
}

void Mesh::setTexture(const std::string& texPath)
{
    // If the cache returns null, the mesh drops the texture it had.
    setTexture(Director::getInstance()->getTextureCache()->addImage(texPath));
}

void Mesh::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    // Reached only on a real change, so setting the same visibility twice calls back once.
    if (m_visibleChanged)
        m_visibleChanged();
}

void Mesh::setSkin(MeshSkin* skin)
{
    if (skin == m_skin)
        return;
    // The box depends on the skin's root bone, so it has to be recomputed; the material does not,
    // so the command is left alone.
    replaceRef(m_skin, skin);
    calcuateAABB();
}

void Mesh::setMeshIndexData(MeshIndexData* indexdata)
{
    if (indexdata == m_meshIndexData)
        return;
    replaceRef(m_meshIndexData, indexdata);
    // The vertex data is retained here because the index data holds only a plain pointer to it.
    // Null index data clears both references.
    replaceRef(m_vertexData, indexdata ? indexdata->getMeshVertexData() : nullptr);
    calcuateAABB();
    bindMeshCommand();
}

void Mesh::setGLProgramState(GLProgramState* glProgramState)
{
    if (glProgramState == m_glProgramState)
        return;
    replaceRef(m_glProgramState, glProgramState);
    bindMeshCommand();
}

void Mesh::setBlendFunc(const BlendFunc& blendFunc)
{
    if (blendFunc == m_blend)
        return;
    m_blend = blendFunc;
    bindMeshCommand();
}

unsigned int Mesh::getVertexBuffer() const
{
    // 0 is the GL name for no buffer and stands for a mesh without index data or vertex buffer.
    VertexBuffer* buffer = m_meshIndexData ? m_meshIndexData->getVertexBuffer() : nullptr;
    return buffer ? buffer->getVBO() : 0;
}

unsigned int Mesh::getIndexBuffer() const
{
    return m_meshIndexData && m_meshIndexData->getIndexBuffer() ? m_meshIndexData->getIndexBuffer()->getVBO() : 0;
}

unsigned int Mesh::getPrimitiveType() const
{
    return m_meshIndexData ? m_meshIndexData->getPrimitiveType() : 0x0004;
}

long Mesh::getIndexCount() const
{
    return m_meshIndexData && m_meshIndexData->getIndexBuffer() ? m_meshIndexData->getIndexBuffer()->getIndexNumber() : 0;
}

bool Mesh::hasVertexAttrib(int attrib) const
{
    return m_meshIndexData && m_meshIndexData->getMeshVertexData()
           && m_meshIndexData->getMeshVertexData()->hasVertexAttrib(attrib);
}

void Mesh::calcuateAABB()
{
    if (!m_meshIndexData)
        return;
    // Starts from the part's own box on each call, so bone transforms do not pile up. Without
    // index data the previous box stays.
    m_aabb = m_meshIndexData->getAABB();
    if (m_skin) {
        if (Bone3D* root = m_skin->getRootBone()) {
            // The inverse bind pose takes the box from the mesh's bind space into the root bone's
            // space, and the world matrix takes it to where the bone is now. Only the root is
            // considered, in the pose it has at the time of the call.
            const Mat4 transform = root->getWorldMat() * m_skin->getInvBindPose(root);
            m_aabb.transform(transform);
        }
    }
}

void Mesh::bindMeshCommand()
{
    // The material id needs all three. As the setters for them call this again, they can be set in
    // any order and the command is bound once the last one arrives.
    if (!m_glProgramState || !m_meshIndexData || !m_texture)
        return;
    // The id is built from these five inputs, so a setter that changes one of them has to rebind,
    // or the command would keep drawing under the old material.
    m_meshCommand.genMaterialID(m_texture->getName(), m_glProgramState, getVertexBuffer(), getIndexBuffer(), m_blend);
    m_meshCommand.setCullFaceEnabled(true);
    m_meshCommand.setDepthTestEnabled(true);
}

} // namespace mica
