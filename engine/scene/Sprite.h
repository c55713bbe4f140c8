#pragma once

#include <string>

#include "core/base/Types.h"
#include "core/math/Geometry.h"
#include "core/math/Mat4.h"
#include "core/math/Vec2.h"
#include "renderer/QuadCommand.h"
#include "renderer/Renderer.h"
#include "renderer/TextureProtocol.h"
#include "scene/Node.h"

namespace mica {

class SpriteBatchNode;
class SpriteFrame;
class Texture2D;
class TextureAtlas;

/**
 * @brief A node that shows one rectangle of a texture as one coloured quad.
 *
 * A sprite draws itself with a quad command (consecutive sprites of one texture, program and
 * blend function are drawn in one call), or, inside a sprite batch node, keeps its quad in the
 * batch node's atlas and draws nothing itself. Its rectangle may come from a sprite frame stored
 * rotated and trimmed in a sprite sheet. The texture is retained. Main thread only.
 */
class Sprite : public Node, public TextureProtocol {
public:
    /// The quad's index while it is not in an atlas.
    static constexpr int INDEX_NOT_INITIALIZED = -1;

    /// The built-in 2 x 2 white texture with a zero rect.
    static Sprite* create();
    /// Null when the file does not load.
    static Sprite* create(const std::string& filename);
    static Sprite* create(const std::string& filename, const Rect& rect);
    static Sprite* createWithTexture(Texture2D* texture);
    static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
    /// Null for a null frame.
    static Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame);
    /// Null when the sprite-frame cache has no frame of that name.
    static Sprite* createWithSpriteFrameName(const std::string& spriteFrameName);

    ~Sprite() override;

    std::string getDescription() const override;

    // Batching
    virtual SpriteBatchNode* getBatchNode() const { return m_batchNode; }
    virtual void setBatchNode(SpriteBatchNode* spriteBatchNode);
    TextureAtlas* getTextureAtlas() const { return m_textureAtlas; }
    void setTextureAtlas(TextureAtlas* textureAtlas) { m_textureAtlas = textureAtlas; }
    ssize_t getAtlasIndex() const { return m_atlasIndex; }
    /// An index outside the atlas of the sprite's batch node is refused with a log line.
    void setAtlasIndex(ssize_t atlasIndex);
    const V3F_C4B_T2F_Quad& getQuad() const { return m_quad; }

    // Texture and rectangle
    /// The file's texture and its whole rect (a zero rect when the file does not load).
    virtual void setTexture(const std::string& filename);
    /// Null means the built-in white texture.
    void setTexture(Texture2D* texture) override;
    Texture2D* getTexture() const override { return m_texture; }
    /// `rect` in points; not rotated, content size = its size.
    virtual void setTextureRect(const Rect& rect);
    /// All in points.
    virtual void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
    virtual void setVertexRect(const Rect& rect) { m_rect = rect; }
    const Rect& getTextureRect() const { return m_rect; }
    bool isTextureRectRotated() const { return m_rectRotated; }
    const Vec2& getOffsetPosition() const { return m_offsetPosition; }

    // Frames
    virtual void setSpriteFrame(const std::string& spriteFrameName);
    virtual void setSpriteFrame(SpriteFrame* newFrame);
    virtual void setDisplayFrame(SpriteFrame* newFrame) { setSpriteFrame(newFrame); }
    virtual bool isFrameDisplayed(SpriteFrame* frame) const;
    /// A new autoreleased frame of what the sprite shows now.
    virtual SpriteFrame* getSpriteFrame() const;
    virtual SpriteFrame* getDisplayFrame() const { return getSpriteFrame(); }
    virtual SpriteFrame* displayFrame() const { return getSpriteFrame(); }
    /// Nothing (with a log line) when the animation or the frame index does not exist.
    virtual void setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t frameIndex);

    virtual bool isDirty() const { return m_dirty; }
    virtual void setDirty(bool dirty) { m_dirty = dirty; }

    void setBlendFunc(const BlendFunc& blendFunc) override { m_blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return m_blendFunc; }

    void setFlippedX(bool flippedX);
    bool isFlippedX() const { return m_flippedX; }
    void setFlippedY(bool flippedY);
    bool isFlippedY() const { return m_flippedY; }

    // Node: transforms mark the batched quad dirty.
    void setScaleX(float scaleX) override;
    void setScaleY(float scaleY) override;
    void setScale(float scale) override;
    void setScale(float scaleX, float scaleY) override;
    void setPosition(const Vec2& position) override;
    void setPosition(float x, float y) override;
    void setPositionZ(float positionZ) override;
    void setSkewX(float skewX) override;
    void setSkewY(float skewY) override;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void setVisible(bool visible) override;
    void setRotation(float rotation) override;
    void setRotationSkewX(float rotationX) override;
    void setRotationSkewY(float rotationY) override;
    void ignoreAnchorPointForPosition(bool value) override;

    // Node: children of a batched sprite live in the batch node's atlas too.
    using Node::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int zOrder) override;
    void sortAllChildren() override;

    /// A plain sprite without children is visited on one straight path; others as any node.
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    /// Recomputes the batched quad when dirty and puts it in the atlas; then the children's.
    void updateTransform() override;

    void setOpacityModifyRGB(bool modify) override;
    bool isOpacityModifyRGB() const override { return m_opacityModifyRGB; }

    bool init() override;
    virtual bool initWithTexture(Texture2D* texture);
    virtual bool initWithTexture(Texture2D* texture, const Rect& rect);
    /// The designated initialiser.
    virtual bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName);
    virtual bool initWithFile(const std::string& filename);
    virtual bool initWithFile(const std::string& filename, const Rect& rect);

    virtual void setReorderChildDirtyRecursively();
    virtual void setDirtyRecursively(bool value);

protected:
    Sprite() = default;

    /// The atlas index points into the batch node's atlas.
    bool hasQuadInAtlas() const;

    virtual void setTextureCoords(const Rect& rect);
    virtual void updateBlendFunc();
    void updateColor() override;
    // After a transform setter: the batched quad (and its children's) must be rebuilt. Inline
    // test first: a sprite stays marked until its batch rebuilds it, so most calls stop there.
    void markTransformChanged()
    {
        if (!m_recursiveDirty)
            markTransformChangedNow();
    }
    void markTransformChangedNow();
    void setQuadPositionsFromRect();

    TextureAtlas* m_textureAtlas{nullptr};
    ssize_t m_atlasIndex{INDEX_NOT_INITIALIZED};
    SpriteBatchNode* m_batchNode{nullptr};
    bool m_dirty{false};
    bool m_recursiveDirty{false};
    bool m_shouldBeHidden{false};
    Mat4 m_transformToBatch;
    BlendFunc m_blendFunc{BlendFunc::ALPHA_PREMULTIPLIED};
    Texture2D* m_texture{nullptr};
    QuadCommand m_quadCommand;
    Rect m_rect;
    bool m_rectRotated{false};
    Vec2 m_offsetPosition;
    Vec2 m_unflippedOffsetPositionFromCenter;
    // Whatever writes its vertices' z tells m_quadCommand whether they are all 0 (setQuadsInPlane).
    V3F_C4B_T2F_Quad m_quad;
    bool m_opacityModifyRGB{false};
    bool m_flippedX{false};
    bool m_flippedY{false};
    bool m_insideBounds{true};
    // Holds in passes of Node::m_insideBoundsContext.
    Renderer::VisibilityCache m_visibilityCache;
    // The object is a Sprite, not a subclass: visit may take its straight path.
    bool m_plainSprite{false};

private:
    friend class SpriteBatchNode;
    // Where the batch node lists this sprite among its linked sprites (while m_batchNode is set).
    size_t m_batchLinkSlot{0};

    /// What draw does: culls, then queues the quad command (inline in the visit's straight path).
    void queueQuadCommand(Renderer* renderer, const Mat4& transform, uint32_t flags);
};

} // namespace mica
