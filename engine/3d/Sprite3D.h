#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "3d/AABB.h"
#include "3d/Bundle3DData.h"
#include "3d/Mesh.h"
#include "3d/MeshSkin.h"
#include "3d/Skeleton3D.h"
#include "core/base/Vector.h"
#include "core/base/WeakRef.h"
#include "renderer/GLProgramState.h"
#include "renderer/TextureProtocol.h"
#include "scene/Node.h"

namespace mica {

class GLProgram;
class GLProgramState;
class Renderer;
class Texture2D;

/// Vertex attribute names by slot, for binding vertex layouts to program states.
extern const char* const s_attributeNames[9];

/// A child node that follows one bone of its sprite's skeleton.
class AttachNode : public Node {
public:
    static AttachNode* create(Bone3D* attachBone);

    Mat4 getWorldToNodeTransform() const override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    AttachNode() = default;
    ~AttachNode() override = default;

    // Weak: the bone goes with its skeleton, which the node may outlive (added elsewhere).
    WeakRef<Bone3D> m_attachBone;
};

/**
 * @brief A node that shows a 3D model (".obj", ".c3b", ".c3t"): its meshes, skeleton, child
 * sprites and attach nodes. Each visible mesh queues one mesh command per draw.
 */
class Sprite3D : public Node, public BlendProtocol {
public:
    static Sprite3D* create(const std::string& modelPath);
    static Sprite3D* create(const std::string& modelPath, const std::string& texturePath);

    void setTexture(const std::string& texFile);
    void setTexture(Texture2D* texture);
    /// Null outside the mesh list.
    Mesh* getMeshByIndex(int index) const;
    Mesh* getMeshByName(const std::string& name) const;
    /// The first mesh, or null without meshes.
    Mesh* getMesh() const { return getMeshByIndex(0); }
    long getMeshCount() const { return m_meshes.size(); }
    const Vector<Mesh*>& getMeshes() const { return m_meshes; }
    Skeleton3D* getSkeleton() const { return m_skeleton; }

    /// Null without a skeleton or for a name that is no bone of it.
    AttachNode* getAttachNode(const std::string& boneName);
    void removeAttachNode(const std::string& boneName);
    void removeAllAttachNode();

    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override { return m_blend; }
    void setCullFace(unsigned int cullFace);
    void setCullFaceEnabled(bool enable);
    void setLightMask(unsigned int mask) { m_lightMask = mask; }
    unsigned int getLightMask() const { return m_lightMask; }

    void setGLProgramState(GLProgramState* glProgramState) override;
    void setGLProgram(GLProgram* glprogram) override;

    const AABB& getAABB() const;
    Rect getBoundingBox() const override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    bool initWithFile(const std::string& path);

    /// Whether the meshes carry the lit programs.
    bool isShaderUsingLight() const { return m_shaderUsingLight; }

protected:
    Sprite3D();
    ~Sprite3D() override;

    bool loadFromCache(const std::string& path);
    bool loadFromObj(const std::string& path);
    bool loadFromC3x(const std::string& path);
    bool initFrom(const NodeDatas& nodedatas, const MeshDatas& meshdatas, const MaterialDatas& materialdatas);
    void createNode(const NodeData* nodedata, Node* root, const MaterialDatas& materialdatas, bool singleSprite,
                    int depth = 0);
    Sprite3D* createSprite3DNode(const NodeData* nodedata, const ModelData* modeldata,
                                 const MaterialDatas& materialdatas);
    void createAttachSprite3DNode(const NodeData* nodedata, const MaterialDatas& materialdatas, int depth = 0);
    void genGLProgramState(bool useLight = false);
    MeshIndexData* getMeshIndexData(const std::string& indexId) const;
    void addMesh(Mesh* mesh);
    void onAABBDirty() { m_aabbDirty = true; }
    /// Stores the decoded model in the cache under `path`.
    void cacheModel(const std::string& path, std::unique_ptr<NodeDatas> nodedatas,
                    std::unique_ptr<MaterialDatas> materialdatas);

    Skeleton3D* m_skeleton{nullptr};
    Vector<MeshVertexData*> m_meshVertexDatas;
    std::unordered_map<std::string, AttachNode*> m_attachments; // retained
    BlendFunc m_blend{0x0302, 0x0303};
    Vector<Mesh*> m_meshes;
    mutable AABB m_aabb;
    mutable Mat4 m_nodeToWorldTransform;
    mutable bool m_aabbDirty{true};
    unsigned int m_lightMask{0xFFFFFFFFu};
    bool m_shaderUsingLight{false};
};

/// The decoded model of every file loaded once, keyed by the path as the caller passed it.
class Sprite3DCache {
public:
    struct Sprite3DData {
        Vector<MeshVertexData*> meshVertexDatas;
        Vector<GLProgramState*> glProgramStates;
        std::unique_ptr<NodeDatas> nodedatas;
        std::unique_ptr<MaterialDatas> materialdatas;
    };

    static Sprite3DCache* getInstance();

    /// False, storing nothing, when the key is present.
    bool addSprite3DData(const std::string& key, std::unique_ptr<Sprite3DData> data);
    Sprite3DData* getSpriteData(const std::string& key) const;
    /// Drops every entry; for a purge when the GL context goes.
    void removeAllSprite3DData() { m_spriteDatas.clear(); }

private:
    Sprite3DCache();
    static Sprite3DCache* _cacheInstance;
    std::unordered_map<std::string, std::unique_ptr<Sprite3DData>> m_spriteDatas;
};

} // namespace mica
