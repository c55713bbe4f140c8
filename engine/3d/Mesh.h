#pragma once

#include <functional>
#include <string>
#include <vector>

#include "3d/AABB.h"
#include "3d/Bundle3DData.h"
#include "3d/MeshSkin.h"
#include "core/base/Ref.h"
#include "core/base/Types.h"
#include "core/base/Vector.h"
#include "renderer/MeshCommand.h"
#include "renderer/VertexBuffer.h"

namespace mica {

class GLProgramState;
class MeshVertexData;
class Texture2D;

/**
 * @brief One part of a model: a 16-bit index buffer into its vertex data, with the part's box.
 * The vertex data owns its parts; the way back is not retained, so that the two do not keep
 * each other alive (meshes retain both).
 */
class MeshIndexData : public Ref {
public:
    static MeshIndexData* create(const std::string& id, MeshVertexData* vertexData, IndexBuffer* indexbuffer,
                                 const AABB& aabb);

    IndexBuffer* getIndexBuffer() const { return m_indexBuffer; }
    VertexBuffer* getVertexBuffer() const;
    MeshVertexData* getMeshVertexData() const { return m_vertexData; }
    const AABB& getAABB() const { return m_aabb; }
    const std::string& getId() const { return m_id; }
    unsigned int getPrimitiveType() const { return m_primitiveType; }

protected:
    MeshIndexData() = default;
    ~MeshIndexData() override;

    IndexBuffer* m_indexBuffer{nullptr};
    MeshVertexData* m_vertexData{nullptr};
    AABB m_aabb;
    std::string m_id;
    unsigned int m_primitiveType{0x0004}; // GL_TRIANGLES
};

/// One vertex layout of a model in a GPU buffer, with the index lists of its parts.
class MeshVertexData : public Ref {
public:
    /// Null when the record has no attribute, no whole vertex, or a part without indices.
    static MeshVertexData* create(const MeshData& meshdata);

    VertexBuffer* getVertexBuffer() const { return m_vertexBuffer; }
    VertexData* getVertexData() const { return m_vertexData; }
    long getMeshIndexDataCount() const { return m_indices.size(); }
    MeshIndexData* getMeshIndexDataByIndex(int index) const;
    MeshIndexData* getMeshIndexDataById(const std::string& id) const;
    const Vector<MeshIndexData*>& getMeshIndexDatas() const { return m_indices; }
    const std::vector<MeshVertexAttrib>& getAttribs() const { return m_attribs; }
    int getSizePerVertex() const;
    bool hasVertexAttrib(int attrib) const;

protected:
    MeshVertexData() = default;
    ~MeshVertexData() override;

    VertexData* m_vertexData{nullptr};
    VertexBuffer* m_vertexBuffer{nullptr};
    Vector<MeshIndexData*> m_indices;
    std::vector<MeshVertexAttrib> m_attribs;
};

/**
 * @brief A drawable piece of a 3D sprite: its index data, texture, optional skin, program state
 * and blend, and its own draw command, kept bound to its material so equal materials batch.
 */
class Mesh : public Ref {
public:
    static Mesh* create(const std::string& name, MeshIndexData* indexData, MeshSkin* skin = nullptr);

    void setTexture(Texture2D* texture);
    void setTexture(const std::string& texPath);
    Texture2D* getTexture() const { return m_texture; }
    void setVisible(bool visible);
    bool isVisible() const { return m_visible; }
    void setSkin(MeshSkin* skin);
    MeshSkin* getSkin() const { return m_skin; }
    void setMeshIndexData(MeshIndexData* indexdata);
    MeshIndexData* getMeshIndexData() const { return m_meshIndexData; }
    void setGLProgramState(GLProgramState* glProgramState);
    GLProgramState* getGLProgramState() const { return m_glProgramState; }
    void setBlendFunc(const BlendFunc& blendFunc);
    const BlendFunc& getBlendFunc() const { return m_blend; }
    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    bool isTransparent() const { return m_isTransparent; }
    void setTransparent(bool transparent) { m_isTransparent = transparent; }
    const AABB& getAABB() const { return m_aabb; }
    MeshCommand& getMeshCommand() { return m_meshCommand; }
    void setVisibleChangedCallback(const std::function<void()>& callback) { m_visibleChanged = callback; }

    unsigned int getVertexBuffer() const;
    unsigned int getIndexBuffer() const;
    unsigned int getPrimitiveType() const;
    long getIndexCount() const;
    unsigned int getIndexFormat() const { return 0x1403; } // GL_UNSIGNED_SHORT
    bool hasVertexAttrib(int attrib) const;

protected:
    Mesh() = default;
    ~Mesh() override;

    void calcuateAABB();
    void bindMeshCommand();

    Texture2D* m_texture{nullptr};
    MeshSkin* m_skin{nullptr};
    bool m_visible{true};
    bool m_isTransparent{false};
    std::string m_name;
    MeshIndexData* m_meshIndexData{nullptr};
    MeshVertexData* m_vertexData{nullptr}; // keeps the index data's vertices alive
    GLProgramState* m_glProgramState{nullptr};
    MeshCommand m_meshCommand;
    BlendFunc m_blend{0x0302, 0x0303};
    AABB m_aabb;
    std::function<void()> m_visibleChanged;
};

} // namespace mica
