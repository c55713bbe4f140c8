/*
 * Turns a model file into a node that draws itself, and keeps the decoded result so that the next
 * sprite of the same path skips the readers. initWithFile tries the cache, then the reader chosen
 * by extension; both routes build the skeleton first, then meshes and child sprites from the node
 * tree, then the parts that hang on bones. Program states are picked per vertex layout and picked
 * again in draw when the lighting need flips. At draw time the bones are updated before the mesh
 * commands take their palettes, and each visible mesh fills and queues its own command. The
 * bounding box is computed on demand and cached until a mesh or the world transform changes.
 */
#include "3d/Sprite3D.h"

#include <cctype>
#include <new>
#include <unordered_map>

#include "3d/Bundle3D.h"
#include "3d/Light.h"
#include "core/base/Log.h"
#include "core/base/ScriptEngineManager.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace mica {

// The index here is the attribute number carried by MeshVertexAttrib, and the kSlot constants
// below index the same order, so all three must change together. The extern declaration in the
// header gives the array external linkage; a const array would otherwise be local to this unit.
const char* const s_attributeNames[9] = {"a_position",  "a_color",  "a_texCoord",      "a_texCoord1", "a_texCoord2",
                                         "a_texCoord3", "a_normal", "a_blendWeight", "a_blendIndex"};

namespace {

constexpr int kSlotTexCoord = 2;
constexpr int kSlotNormal = 6;
constexpr int kSlotBlendWeight = 7;
constexpr int kSlotBlendIndex = 8;
// Model nodes nest no deeper than the readers allow; the walk here is recursive too.
constexpr int kMaxNodeDepth = 512;
// The palette plus the matrices and colour of the skinning programs, in vec4 slots.
constexpr int kSkinUniformVectors = MeshSkin::kMaxBones * 3 + 16;

// Asks GL once and keeps the answer for the life of the process, so the first call needs a current
// GL context. If the query writes nothing, the count stays 0 and skinning is reported as not
// fitting. With 60 bones the need is 60 * 3 + 16 = 196 vectors.
bool skinningFits()
{
    static const int available = [] {
        GLint vectors = 0;
        glGetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &vectors);
        return static_cast<int>(vectors);
    }();
    return available >= kSkinUniformVectors;
}

// Chooses the program from what the vertex layout really contains. Without texture coordinates the
// plain position program is used, whatever normals or bone data exist. Skinning needs both indices
// and weights, and lighting needs normals as well as the caller's wish, so a layout without
// normals stays unlit even when useLight is true.
const char* programNameFor(const MeshVertexData* data, bool useLight)
{
    const bool textured = data->hasVertexAttrib(kSlotTexCoord);
    bool skinned = data->hasVertexAttrib(kSlotBlendIndex) && data->hasVertexAttrib(kSlotBlendWeight);
    const bool lit = useLight && data->hasVertexAttrib(kSlotNormal);
    if (!textured)
        return GLProgram::SHADER_3D_POSITION;
    if (skinned && !skinningFits()) {
        // The palette does not fit this GPU's vertex uniforms: draw the rest pose instead.
        static bool logged = false;
        if (!logged)
            log("Sprite3D: GL_MAX_VERTEX_UNIFORM_VECTORS too small for skinning");
        logged = true;
        skinned = false;
    }
    if (skinned)
        return lit ? GLProgram::SHADER_3D_SKINPOSITION_NORMAL_TEXTURE : GLProgram::SHADER_3D_SKINPOSITION_TEXTURE;
    return lit ? GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE : GLProgram::SHADER_3D_POSITION_TEXTURE;
}

// Walks the tree and stops at the first part with too many bones. Nodes below the depth limit
// count as fitting because createNode stops at the same depth and makes no mesh of them.
bool partsFitSkinning(const NodeData* node, int depth)
{
    if (!node || depth > kMaxNodeDepth)
        return true;
    for (const ModelData* part : node->parts) {
        if (part && part->boneNames.size() > static_cast<std::size_t>(MeshSkin::kMaxBones)) {
            log("Sprite3D: part '%s' of node '%s' binds %zu bones, more than the skin palette's %d; model refused",
                part->meshPartId.c_str(), node->id.c_str(), part->boneNames.size(), MeshSkin::kMaxBones);
            return false;
        }
    }
    for (const NodeData* child : node->children) {
        if (!partsFitSkinning(child, depth + 1))
            return false;
    }
    return true;
}

// Only the node trees are checked, not the skeleton trees: parts found on bones go through
// createSprite3DNode, which gives its mesh no skin and so needs no palette.
bool modelFitsSkinning(const NodeDatas& nodedatas)
{
    for (const NodeData* node : nodedatas.nodes) {
        if (!partsFitSkinning(node, 0))
            return false;
    }
    return true;
}

// Gives a mesh its diffuse texture by one of two routes. A part that names no material borrows the
// first diffuse texture of the first material, by file name, with no wrap modes or transparency
// applied. A named material is looked up, and its first diffuse entry also brings wrap modes and
// the transparent flag. A missing material or an image that fails to load leaves the mesh
// untouched.
void applyTextureRule(Mesh* mesh, const ModelData* modeldata, const MaterialDatas& materialdatas)
{
    if (modeldata->materialId.empty() && !materialdatas.materials.empty()) {
        for (const NTextureData& tex : materialdatas.materials.front().textures) {
            if (tex.type == NTextureData::Diffuse) {
                mesh->setTexture(tex.filename);
                return;
            }
        }
        return;
    }
    const NMaterialData* material = materialdatas.getMaterialData(modeldata->materialId);
    if (!material)
        return;
    for (const NTextureData& tex : material->textures) {
        if (tex.type != NTextureData::Diffuse)
            continue;
        Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(tex.filename);
        if (!texture)
            return;
        texture->setTexParameters({0x2601, 0x2601, tex.wrapU, tex.wrapV});
        mesh->setTexture(texture);
        // One transparency entry anywhere in the material is enough, before or after the diffuse
        // one, hence the second pass over all its textures.
        bool transparent = false;
        for (const NTextureData& other : material->textures)
            transparent = transparent || other.type == NTextureData::Transparency;
        mesh->setTransparent(transparent);
        return;
    }
}

} // namespace

// ---- AttachNode ----

AttachNode* AttachNode::create(Bone3D* attachBone)
{
    auto* node = new (std::nothrow) AttachNode();
    if (!node)
        return nullptr;
    node->m_attachBone.reset(attachBone);
    node->autorelease();
    return node;
}

Mat4 AttachNode::getWorldToNodeTransform() const
{
    Bone3D* attached = m_attachBone.get();
    const Mat4& bone = attached ? attached->getWorldMat() : Mat4::IDENTITY;
    if (m_parent)
        return m_parent->getWorldToNodeTransform() * bone * getNodeToParentTransform();
    return bone * getNodeToParentTransform();
}

// The bone's world matrix is slipped in between the parent's transform and the node's own, so
// children added here move with the bone. Bones move without marking this node dirty, so the dirty
// flags are forced on each visit and the incoming ones ignored. Once the bone is gone the node
// simply follows its parent.
void AttachNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t /*parentFlags*/)
{
    Bone3D* attached = m_attachBone.get();
    const Mat4 transform = attached ? parentTransform * attached->getWorldMat() : parentTransform;
    Node::visit(renderer, transform, FLAGS_DIRTY_MASK);
}

// ---- Sprite3DCache ----

Sprite3DCache* Sprite3DCache::_cacheInstance = nullptr;

Sprite3DCache::Sprite3DCache() { m_spriteDatas.max_load_factor(1.0f); }

Sprite3DCache* Sprite3DCache::getInstance()
{
    if (!_cacheInstance)
        _cacheInstance = new Sprite3DCache();
    return _cacheInstance;
}

// Null data is refused too. The pointer is taken by value, so a refused model is freed on return.
bool Sprite3DCache::addSprite3DData(const std::string& key, std::unique_ptr<Sprite3DData> data)
{
    if (!data || m_spriteDatas.count(key))
        return false;
    m_spriteDatas.emplace(key, std::move(data));
    return true;
}

// The cache keeps ownership: the pointer is good only until removeAllSprite3DData, so callers
// should use it at once and not store it.
Sprite3DCache::Sprite3DData* Sprite3DCache::getSpriteData(const std::string& key) const
{
    auto it = m_spriteDatas.find(key);
    return it == m_spriteDatas.end() ? nullptr : it->second.get();
}

// ---- Sprite3D ----

Sprite3D* Sprite3D::create(const std::string& modelPath)
{
    auto* sprite = new (std::nothrow) Sprite3D();
    if (!sprite)
        return nullptr;
    // The sprite is not yet in the autorelease pool here, so a failed load deletes it directly.
    if (!sprite->initWithFile(modelPath)) {
        delete sprite;
        return nullptr;
    }
    // Can only be taken after loading, since the box is merged from the meshes. The content size
    // is the width and height of that box at creation and is not updated here when the model
    // animates.
    sprite->m_contentSize = sprite->getBoundingBox().size;
    sprite->autorelease();
    return sprite;
}

// The texture replaces that of the sprite's own meshes only; parts that became child sprites keep
// the one from their material.
Sprite3D* Sprite3D::create(const std::string& modelPath, const std::string& texturePath)
{
    Sprite3D* sprite = create(modelPath);
    if (sprite)
        sprite->setTexture(texturePath);
    return sprite;
}

Sprite3D::Sprite3D() = default;

Sprite3D::~Sprite3D()
{
    // Scripts may hold the box of the cached bounding box: it goes with the sprite.
    ScriptEngineManager::removeScriptObjectByAddress(&m_aabb);
    m_meshes.clear();
    m_meshVertexDatas.clear();
    if (m_skeleton) {
        m_skeleton->release();
        m_skeleton = nullptr;
    }
    removeAllAttachNode();
}

// Drops earlier meshes, skeleton and attach nodes first, so nothing of a previous model mixes with
// the new one. The cache is asked with the path exactly as passed, so two spellings of one file
// make two entries.
bool Sprite3D::initWithFile(const std::string& path)
{
    m_meshes.clear();
    m_meshVertexDatas.clear();
    if (m_skeleton) {
        m_skeleton->release();
        m_skeleton = nullptr;
    }
    removeAllAttachNode();
    m_aabbDirty = true;

    if (loadFromCache(path))
        return true;
    // Guards the subtraction below: size() is unsigned, and a shorter path would wrap around to a
    // huge start position.
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    // Makes the extension check ignore case: "Hero.C3B" gives ".c3b". The cast to unsigned char is
    // needed because tolower is undefined for negative char values.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".obj")
        return loadFromObj(path);
    if (ext == ".c3b" || ext == ".c3t")
        return loadFromC3x(path);
    return false;
}

bool Sprite3D::loadFromCache(const std::string& path)
{
    Sprite3DCache::Sprite3DData* data = Sprite3DCache::getInstance()->getSpriteData(path);
    if (!data)
        return false;
    m_meshVertexDatas.pushBack(data->meshVertexDatas);
    // A new skeleton is made for each sprite, so sprites sharing a cached model can hold different
    // poses. It must exist before the nodes are built, as both skins and attach nodes look up
    // their bones in it.
    m_skeleton = Skeleton3D::create(data->nodedatas->skeleton);
    if (m_skeleton)
        m_skeleton->retain();
    const bool single = data->nodedatas->nodes.size() == 1;
    for (const NodeData* node : data->nodedatas->nodes) {
        if (node)
            createNode(node, this, *data->materialdatas, single);
    }
    for (const NodeData* root : data->nodedatas->skeleton) {
        if (root)
            createAttachSprite3DNode(root, *data->materialdatas);
    }
    for (long i = 0; i < m_meshes.size() && i < data->glProgramStates.size(); ++i)
        m_meshes.at(i)->setGLProgramState(data->glProgramStates.at(i));
    return true;
}

bool Sprite3D::loadFromObj(const std::string& path)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    // The reader takes a missing file for an empty one; a sprite of nothing is no model.
    if (!FileUtils::getInstance()->isFileExist(fullPath))
        return false;
    MeshDatas meshdatas;
    auto materialdatas = std::make_unique<MaterialDatas>();
    auto nodedatas = std::make_unique<NodeDatas>();
    if (!Bundle3D::loadObj(meshdatas, *materialdatas, *nodedatas, fullPath))
        return false;
    if (!initFrom(*nodedatas, meshdatas, *materialdatas))
        return false;
    // Stored under the caller's path, not fullPath, because that is the key initWithFile looks up.
    // This comes last since the move empties both pointers that initFrom read from.
    cacheModel(path, std::move(nodedatas), std::move(materialdatas));
    return true;
}

bool Sprite3D::loadFromC3x(const std::string& path)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    Bundle3D* bundle = Bundle3D::getInstance();
    // The bundle is a shared instance holding the file last loaded, so the three reads below must
    // follow this load with no other load in between.
    if (!bundle->load(fullPath))
        return false;
    MeshDatas meshdatas;
    auto materialdatas = std::make_unique<MaterialDatas>();
    auto nodedatas = std::make_unique<NodeDatas>();
    if (!bundle->loadMeshDatas(meshdatas) || !bundle->loadMaterials(*materialdatas) || !bundle->loadNodes(*nodedatas))
        return false;
    if (!initFrom(*nodedatas, meshdatas, *materialdatas))
        return false;
    cacheModel(path, std::move(nodedatas), std::move(materialdatas));
    return true;
}

// Runs right after initFrom, so the states it collects are the unlit ones, which agrees with
// m_shaderUsingLight being false in a new sprite. The vertex data list is copied by pointer: this
// sprite and the cache entry refer to the same buffers.
void Sprite3D::cacheModel(const std::string& path, std::unique_ptr<NodeDatas> nodedatas,
                          std::unique_ptr<MaterialDatas> materialdatas)
{
    auto data = std::make_unique<Sprite3DCache::Sprite3DData>();
    data->nodedatas = std::move(nodedatas);
    data->materialdatas = std::move(materialdatas);
    data->meshVertexDatas = m_meshVertexDatas;
    for (Mesh* mesh : m_meshes) {
        if (mesh->getGLProgramState())
            data->glProgramStates.pushBack(mesh->getGLProgramState());
    }
    Sprite3DCache::getInstance()->addSprite3DData(path, std::move(data));
}

// Builds in a fixed order: vertex data first, because nodes find their index data in it; then the
// skeleton, for skins and attach nodes; then nodes; and program states last, because they are
// handed to meshes that must already exist. The bone check comes before all of it, so a refused
// model has built nothing.
bool Sprite3D::initFrom(const NodeDatas& nodedatas, const MeshDatas& meshdatas, const MaterialDatas& materialdatas)
{
    // The skinning programs hold 60 bones; a larger skin cannot be drawn.
    if (!modelFitsSkinning(nodedatas))
        return false;
    for (const MeshData* meshdata : meshdatas.meshes) {
        if (!meshdata)
            continue;
        if (MeshVertexData* data = MeshVertexData::create(*meshdata))
            m_meshVertexDatas.pushBack(data);
    }
    m_skeleton = Skeleton3D::create(nodedatas.skeleton);
    if (m_skeleton)
        m_skeleton->retain();
    // With a single top node, parts without bones become meshes of this sprite. With two or more,
    // each such part becomes a child sprite carrying its node's transform.
    const bool single = nodedatas.nodes.size() == 1;
    for (const NodeData* node : nodedatas.nodes) {
        if (node)
            createNode(node, this, materialdatas, single);
    }
    for (const NodeData* root : nodedatas.skeleton) {
        if (root)
            createAttachSprite3DNode(root, materialdatas);
    }
    genGLProgramState(false);
    return true;
}

void Sprite3D::addMesh(Mesh* mesh)
{
    m_meshes.pushBack(mesh);
    m_aabbDirty = true;
}

// Turns one level of the node tree into meshes or child nodes, then recurses. A part with bones,
// or any part of a single-node model, becomes a mesh of this sprite; other parts become child
// sprites under root. A level without parts still gets a plain node, so its transform reaches the
// levels below.
void Sprite3D::createNode(const NodeData* nodedata, Node* root, const MaterialDatas& materialdatas, bool singleSprite,
                          int depth)
{
    if (depth > kMaxNodeDepth)
        return;
    Node* node = nullptr;
    for (const ModelData* part : nodedata->parts) {
        if (!part)
            continue;
        if (!part->boneNames.empty() || singleSprite) {
            MeshIndexData* indexData = getMeshIndexData(part->meshPartId);
            if (!indexData)
                continue; // no buffers to draw
            Mesh* mesh = Mesh::create(nodedata->id, indexData, nullptr);
            if (!mesh)
                continue;
            addMesh(mesh);
            if (m_skeleton && !part->boneNames.empty()) {
                MeshSkin* skin = MeshSkin::create(m_skeleton, part->boneNames, part->inverseBindPoses);
                mesh->setSkin(skin);
            }
            // getAABB merges visible meshes only, so showing or hiding one makes the cached box
            // stale. The capture is a plain pointer: the sprite holds the mesh, and a retaining
            // capture would form a cycle.
            mesh->setVisibleChangedCallback([this] { onAABBDirty(); });
            applyTextureRule(mesh, part, materialdatas);
        } else {
            Sprite3D* sprite = createSprite3DNode(nodedata, part, materialdatas);
            if (sprite && root)
                root->addChild(sprite);
            // The children of this level will hang on the sprite of the last part handled here.
            node = sprite;
        }
    }
    if (nodedata->parts.empty()) {
        node = Node::create();
        node->setName(nodedata->id);
        // A local copy, because nodedata is const and is read again for later sprites from the
        // cache.
        Mat4 transform = nodedata->transform;
        node->setAdditionalTransform(&transform);
        if (root)
            root->addChild(node);
    }
    // When every part became a mesh there is no node of this level: the children hang on the
    // sprite so that they are kept and drawn.
    for (const NodeData* child : nodedata->children) {
        if (child)
            createNode(child, node ? node : this, materialdatas, singleSprite, depth + 1);
    }
}

// Makes a self-contained child sprite with one mesh, its own vertex data and its own program
// state; no skin is set. Returns null when the part has no buffers or creation fails. The caller
// must add it to a parent, as the result is only autoreleased.
Sprite3D* Sprite3D::createSprite3DNode(const NodeData* nodedata, const ModelData* modeldata,
                                       const MaterialDatas& materialdatas)
{
    MeshIndexData* indexData = getMeshIndexData(modeldata->meshPartId);
    if (!indexData)
        return nullptr; // the part has no buffers
    auto* sprite = new (std::nothrow) Sprite3D();
    if (!sprite)
        return nullptr;
    // Done before anything can fail, so the early return below needs no delete.
    sprite->autorelease();
    sprite->setName(nodedata->id);
    Mesh* mesh = Mesh::create(nodedata->id, indexData, nullptr);
    if (!mesh)
        return nullptr;
    applyTextureRule(mesh, modeldata, materialdatas);
    Mat4 transform = nodedata->transform;
    sprite->setAdditionalTransform(&transform);
    // genGLProgramState makes states from the sprite's own vertex data list and matches meshes
    // against it; without this entry the mesh would end up with a null state.
    sprite->m_meshVertexDatas.pushBack(indexData->getMeshVertexData());
    sprite->addMesh(mesh);
    mesh->setVisibleChangedCallback([sprite] { sprite->onAABBDirty(); });
    sprite->genGLProgramState(false);
    return sprite;
}

// Walks the bone tree for parts fixed to a bone, such as a model held in a hand. Several parts on
// one bone share an attach node, because getAttachNode returns the existing one on the second
// call. Parts on an id the skeleton does not know are skipped, yet their children are still
// visited.
void Sprite3D::createAttachSprite3DNode(const NodeData* nodedata, const MaterialDatas& materialdatas, int depth)
{
    if (depth > kMaxNodeDepth)
        return;
    for (const ModelData* part : nodedata->parts) {
        if (!part)
            continue;
        AttachNode* attach = getAttachNode(nodedata->id);
        if (!attach)
            continue;
        if (Sprite3D* sprite = createSprite3DNode(nodedata, part, materialdatas))
            attach->addChild(sprite);
    }
    for (const NodeData* child : nodedata->children) {
        if (child)
            createAttachSprite3DNode(child, materialdatas, depth + 1);
    }
}

// With duplicate ids the first vertex data in load order wins.
MeshIndexData* Sprite3D::getMeshIndexData(const std::string& indexId) const
{
    for (MeshVertexData* data : m_meshVertexDatas) {
        if (MeshIndexData* index = data->getMeshIndexDataById(indexId))
            return index;
    }
    return nullptr;
}

// Makes one state per vertex data, so meshes drawn from the same buffers share it, then hands each
// mesh the state of its own data. Every mesh is overwritten, also one given a state through
// setGLProgramState, and a mesh whose data got no state is set to null.
void Sprite3D::genGLProgramState(bool useLight)
{
    m_shaderUsingLight = useLight;
    std::unordered_map<const MeshVertexData*, GLProgramState*> states;
    for (MeshVertexData* data : m_meshVertexDatas) {
        GLProgram* program = GLProgramCache::getInstance()->getGLProgram(programNameFor(data, useLight));
        GLProgramState* state = program ? GLProgramState::create(program) : nullptr;
        if (!state)
            continue;
        const int stride = data->getSizePerVertex();
        long offset = 0;
        for (const MeshVertexAttrib& attrib : data->getAttribs()) {
            if (attrib.attribute >= 0 && attrib.attribute < 9) {
                // Attributes are interleaved in list order, so the offset is the running sum of
                // their sizes. Position, normal and texture coordinates of 12, 12 and 8 bytes
                // start at 0, 12 and 24, with the vertex size as stride. GL takes this byte offset
                // in the form of a pointer.
                state->setVertexAttribPointer(s_attributeNames[attrib.attribute], attrib.size, attrib.type, GL_FALSE,
                                              stride, reinterpret_cast<const GLvoid*>(offset));
            }
            // Outside the range check on purpose: an attribute without a name here still takes up
            // room in the vertex, and skipping it would shift all later ones.
            offset += attrib.byteSize;
        }
        states[data] = state;
    }
    for (Mesh* mesh : m_meshes) {
        MeshIndexData* index = mesh->getMeshIndexData();
        auto it = index ? states.find(index->getMeshVertexData()) : states.end();
        mesh->setGLProgramState(it == states.end() ? nullptr : it->second);
    }
}

void Sprite3D::setTexture(const std::string& texFile)
{
    setTexture(Director::getInstance()->getTextureCache()->addImage(texFile));
}

void Sprite3D::setTexture(Texture2D* texture)
{
    for (Mesh* mesh : m_meshes)
        mesh->setTexture(texture);
}

Mesh* Sprite3D::getMeshByIndex(int index) const
{
    return index >= 0 && index < m_meshes.size() ? m_meshes.at(index) : nullptr;
}

Mesh* Sprite3D::getMeshByName(const std::string& name) const
{
    for (Mesh* mesh : m_meshes) {
        if (mesh->getName() == name)
            return mesh;
    }
    return nullptr;
}

// Creates the node on first request and returns the same one afterwards, so callers may ask
// repeatedly.
AttachNode* Sprite3D::getAttachNode(const std::string& boneName)
{
    auto it = m_attachments.find(boneName);
    if (it != m_attachments.end())
        return it->second;
    if (!m_skeleton)
        return nullptr;
    Bone3D* bone = m_skeleton->getBoneByName(boneName);
    if (!bone)
        return nullptr; // an attach node must follow a bone
    AttachNode* attach = AttachNode::create(bone);
    if (!attach)
        return nullptr;
    addChild(attach);
    // Held here too: a script may take the node off the sprite, which must not leave the map
    // pointing at a freed node.
    attach->retain();
    m_attachments[boneName] = attach;
    return attach;
}

void Sprite3D::removeAttachNode(const std::string& boneName)
{
    auto it = m_attachments.find(boneName);
    if (it == m_attachments.end())
        return;
    // The pointer is copied before the erase invalidates the iterator. The map's own reference is
    // released last, which keeps the node alive through removeChild.
    AttachNode* attach = it->second;
    m_attachments.erase(it);
    removeChild(attach, true);
    attach->release();
}

void Sprite3D::removeAllAttachNode()
{
    // The map is moved out first, so code run by a removal that calls back into the attach
    // functions cannot disturb this loop. A moved-from map has no specified content, hence the
    // clear.
    auto attachments = std::move(m_attachments);
    m_attachments.clear();
    for (auto& entry : attachments) {
        removeChild(entry.second, true);
        entry.second->release();
    }
}

void Sprite3D::setBlendFunc(const BlendFunc& blendFunc)
{
    // draw passes m_blend to each command, so the sprite's value is the one that counts there.
    if (blendFunc == m_blend)
        return;
    m_blend = blendFunc;
    for (Mesh* mesh : m_meshes)
        mesh->setBlendFunc(blendFunc);
}

void Sprite3D::setCullFace(unsigned int cullFace)
{
    for (Mesh* mesh : m_meshes)
        mesh->getMeshCommand().setCullFace(cullFace);
}

void Sprite3D::setCullFaceEnabled(bool enable)
{
    for (Mesh* mesh : m_meshes)
        mesh->getMeshCommand().setCullFaceEnabled(enable);
}

void Sprite3D::setGLProgramState(GLProgramState* glProgramState)
{
    Node::setGLProgramState(glProgramState);
    for (Mesh* mesh : m_meshes)
        mesh->setGLProgramState(glProgramState);
}

// The base class sets up the state for the program; passing that state on is what brings it to the
// meshes.
void Sprite3D::setGLProgram(GLProgram* glprogram)
{
    Node::setGLProgram(glprogram);
    setGLProgramState(getGLProgramState());
}

// Merges the boxes of the visible meshes in model space, then moves the result to world space. It
// is redone when a mesh was added, shown or hidden, or when the world transform differs from the
// one last used. Child sprites are not included. The reference points at the cached member, so a
// later call may change what it shows.
const AABB& Sprite3D::getAABB() const
{
    const Mat4 nodeToWorld = getNodeToWorldTransform();
    if (m_aabbDirty || nodeToWorld != m_nodeToWorldTransform) {
        m_aabb.reset();
        for (Mesh* mesh : m_meshes) {
            if (mesh->isVisible())
                m_aabb.merge(mesh->getAABB());
        }
        m_aabb.transform(nodeToWorld);
        m_nodeToWorldTransform = nodeToWorld;
        m_aabbDirty = false;
    }
    return m_aabb;
}

// Drops the depth of the world box: corners (-1, 0, -2) and (1, 3, 2) give a rectangle at (-1, 0),
// 2 wide and 3 high.
Rect Sprite3D::getBoundingBox() const
{
    const AABB& box = getAABB();
    return Rect(box._min.x, box._min.y, box._max.x - box._min.x, box._max.y - box._min.y);
}

void Sprite3D::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/)
{
    // Must come before the loop below, which reads the skin palettes built from these bones.
    if (m_skeleton)
        m_skeleton->updateBoneMatrix();

    const Color3B& c = getDisplayedColor();
    const Vec4 color(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, getDisplayedOpacity() / 255.0f);

    bool wantLight = false;
    if (Scene* scene = Director::getInstance()->getRunningScene()) {
        for (const BaseLight* light : scene->getLights()) {
            // One shared bit is enough: flag 2 against mask 3 lights the sprite, against mask 1 it
            // does not. Without a running scene the sprite counts as unlit.
            if (light->getLightFlag() & m_lightMask) {
                wantLight = true;
                break;
            }
        }
    }
    // States are rebuilt only when the need flips, not on each frame.
    if (wantLight != m_shaderUsingLight)
        genGLProgramState(wantLight);

    const Camera* camera = Camera::getVisitingCamera();
    for (Mesh* mesh : m_meshes) {
        if (!mesh->isVisible())
            continue;
        Texture2D* texture = mesh->getTexture();
        const unsigned int textureId = texture ? texture->getName() : 0;
        float globalOrder = getGlobalZOrder();
        const bool transparent = mesh->isTransparent() || color.w < 1.0f;
        if (transparent && camera) {
            const float* v = camera->getViewMatrix().m;
            const float* t = transform.m;
            // The bracket is the view-space z of the sprite's origin: the third row of the
            // column-major view matrix times the translation. The camera looks along negative z,
            // so negating gives the distance ahead. With an identity view, an origin at z = -5
            // gives 5 and one at z = -2 gives 2. All transparent meshes of a sprite share this
            // value, which replaces the global z order.
            globalOrder = -(v[2] * t[12] + v[6] * t[13] + v[10] * t[14] + v[14]);
        }
        MeshCommand& command = mesh->getMeshCommand();
        command.init(globalOrder, textureId, mesh->getGLProgramState(), m_blend, mesh->getVertexBuffer(),
                     mesh->getIndexBuffer(), mesh->getPrimitiveType(), mesh->getIndexFormat(), mesh->getIndexCount(),
                     transform);
        command.setLightMask(m_lightMask);
        if (MeshSkin* skin = mesh->getSkin()) {
            command.setMatrixPaletteSize(skin->getMatrixPaletteSize());
            command.setMatrixPalette(skin->getMatrixPalette());
        } else {
            // The command lives in the mesh and is reused for each draw, so the palette is cleared
            // explicitly; otherwise one from an earlier skin would remain.
            command.setMatrixPaletteSize(0);
            command.setMatrixPalette(nullptr);
        }
        command.setDisplayColor(color);
        command.setTransparent(transparent);
        // Only the address is passed, which is why the command is a member of the mesh and not a
        // local of this loop.
        renderer->addCommand(&command);
    }
}

} // namespace mica
