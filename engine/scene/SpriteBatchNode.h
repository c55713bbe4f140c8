#pragma once

#include <string>
#include <vector>

#include "core/base/Types.h"
#include "renderer/BatchCommand.h"
#include "renderer/TextureProtocol.h"
#include "scene/Node.h"

namespace mica {

class Sprite;
class Texture2D;
class TextureAtlas;

/**
 * @brief Draws every sprite below it, all of one texture, with one batch command.
 *
 * Each descendant sprite keeps its quad in the batch node's atlas at its atlas index, in the
 * tree's drawing order; the node keeps a flat list of the descendants in atlas order (not
 * retained: the children hold them). Children must be sprites of the batch node's texture.
 * Main thread only.
 */
class SpriteBatchNode : public Node, public TextureProtocol {
public:
    static constexpr ssize_t DEFAULT_CAPACITY = 29;

    /// Null when the file does not load.
    static SpriteBatchNode* create(const std::string& fileImage, ssize_t capacity = DEFAULT_CAPACITY);
    static SpriteBatchNode* createWithTexture(Texture2D* texture, ssize_t capacity = DEFAULT_CAPACITY);

    ~SpriteBatchNode() override;

    bool init() override;
    bool initWithTexture(Texture2D* texture, ssize_t capacity = DEFAULT_CAPACITY);
    /// False when the file does not load.
    bool initWithFile(const std::string& fileImage, ssize_t capacity = DEFAULT_CAPACITY);

    TextureAtlas* getTextureAtlas() const { return m_textureAtlas; }
    void setTextureAtlas(TextureAtlas* textureAtlas);
    const std::vector<Sprite*>& getDescendants() const { return m_descendants; }

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { m_blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return m_blendFunc; }

    /// True when the node and every node under it are sprites: what a batch node can draw.
    static bool holdsOnlySprites(const Node* node);

    void increaseAtlasCapacity();
    void removeChildAtIndex(ssize_t index, bool doCleanup);
    void appendChild(Sprite* sprite);
    void removeSpriteFromAtlas(Sprite* sprite);
    ssize_t rebuildIndexInOrder(Sprite* parent, ssize_t index);
    ssize_t highestAtlasIndexInChild(Sprite* sprite);
    ssize_t lowestAtlasIndexInChild(Sprite* sprite);
    ssize_t atlasIndexForChild(Sprite* sprite, int z);
    void reorderBatch(bool reorder) { m_reorderChildDirty = reorder; }
    /// Puts a sprite's quad at an index without making it a scene-graph child.
    void insertQuadFromSprite(Sprite* sprite, ssize_t index);
    /// Adds a sprite whose quad a subclass fills (its atlas index is z).
    SpriteBatchNode* addSpriteWithoutQuad(Sprite* child, int z, int aTag);
    /// Removes a sprite added with addSpriteWithoutQuad; the quad it drew over stays.
    void removeSpriteWithoutQuad(Sprite* child, bool cleanup);

    std::string getDescription() const override;

    using Node::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int zOrder) override;
    void sortAllChildren() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    bool isInTree(const Sprite* sprite) const;
    void appendTree(Sprite* sprite);
    /// Grows the atlas by a third, the last step to its cap; false when it may not grow, with
    /// one log line in the node's life.
    bool growAtlas();

    SpriteBatchNode() = default;

    void updateAtlasIndex(Sprite* sprite, ssize_t* curIndex);
    void swap(ssize_t oldIndex, ssize_t newIndex);
    void updateBlendFunc();

    TextureAtlas* m_textureAtlas{nullptr};
    /// The cap `initWithTexture` gives the atlas (`TextureAtlas::setMaxQuads`): negative for the setting's.
    ssize_t m_maxQuads{-1};
    bool m_atlasFullLogged{false};
    BlendFunc m_blendFunc{BlendFunc::ALPHA_PREMULTIPLIED};
    BatchCommand m_batchCommand;
    std::vector<Sprite*> m_descendants;

private:
    friend class Sprite;
    // Kept by Sprite::setBatchNode and the sprite's end.
    void linkSprite(Sprite* sprite);
    void unlinkSprite(Sprite* sprite);

    // Every sprite whose batch node is this one, however it was linked (a script links any
    // sprite): cleared when this node goes.
    std::vector<Sprite*> m_linkedSprites;
};

} // namespace mica
