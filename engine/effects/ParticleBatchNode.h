#pragma once

#include <string>

#include "renderer/BatchCommand.h"
#include "renderer/TextureProtocol.h"
#include "scene/Node.h"

namespace mica {

class ParticleSystem;
class Texture2D;
class TextureAtlas;

/**
 * @brief Draws any number of quad particle systems that share one texture with one command.
 *
 * Every child owns a contiguous range of the node's atlas, one quad per particle slot, in child
 * order (ascending local z-order); the children write their particles straight into it during
 * their own updates and are never visited themselves. Only ParticleSystemQuad children are taken.
 * Main thread only, with the GL context current.
 */
class ParticleBatchNode : public Node, public TextureProtocol {
public:
    static constexpr int kDefaultCapacity = 500;

    /// Returns the node even when the texture is null; it then draws nothing.
    static ParticleBatchNode* createWithTexture(Texture2D* texture, int capacity = kDefaultCapacity);
    static ParticleBatchNode* create(const std::string& imageFile, int capacity = kDefaultCapacity);

    ~ParticleBatchNode() override;

    bool initWithTexture(Texture2D* texture, int capacity);
    bool initWithFile(const std::string& fileImage, int capacity);

    using Node::addChild;
    /// Refuses (with a log line) a child that is not a quad particle system, or one whose quads
    /// the atlas cannot grow to hold.
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    /// Makes room for the system's quads at atlas index `index` (at most the quads in use); false
    /// for an index outside them or when the atlas cannot grow.
    bool insertChild(ParticleSystem* system, int index);
    void removeChild(Node* child, bool cleanup) override;
    void removeChildAtIndex(int index, bool doCleanup);
    void removeAllChildrenWithCleanup(bool doCleanup) override;
    void reorderChild(Node* child, int zOrder) override;

    /// Collapses the quad at `particleIndex` so that its slot draws nothing.
    void disableParticle(int particleIndex);

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { m_blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return m_blendFunc; }

    TextureAtlas* getTextureAtlas() const { return m_textureAtlas; }
    void setTextureAtlas(TextureAtlas* atlas);

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    std::string getDescription() const override;

protected:
    ParticleBatchNode() = default;

    void addChildByTagOrName(ParticleSystem* child, int zOrder, int tag, const std::string& name, bool setTag);
    void updateAllAtlasIndexes();

    TextureAtlas* m_textureAtlas{nullptr};
    BlendFunc m_blendFunc{BlendFunc::ALPHA_PREMULTIPLIED};
    BatchCommand m_batchCommand;
};

} // namespace mica
