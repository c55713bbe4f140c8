#pragma once

#include <string>

#include "core/base/Vector.h"
#include "scene/Node.h"

namespace mica {

class Sprite;
class SpriteBatchNode;
class SpriteFrame;

namespace ui {

/**
 * @brief A nine-slice image: one region of a texture (the whole texture, a rectangle of it or a
 * sprite frame, trimmed or rotated) stretched to the content size, its corners kept, its edges
 * stretched along one axis and its centre along both. The cap insets mark the centre; zero insets
 * cut the image in thirds. With nine-slice drawing off the plain image sprite is drawn.
 *
 * The slices are not children: the node enters, tints and visits them itself, in its own
 * coordinates. Slices are rebuilt only when the image or the insets change and laid out at the
 * next draw after a change of size, anchor or mode. A missing file or a null sprite leaves the
 * node as it was (empty when new); only the frame-name forms fail.
 */
class Scale9Sprite : public Node {
public:
    static Scale9Sprite* create();
    static Scale9Sprite* create(const std::string& file, const Rect& rect, const Rect& capInsets);
    static Scale9Sprite* create(const std::string& file, const Rect& rect);
    static Scale9Sprite* create(const Rect& capInsets, const std::string& file);
    static Scale9Sprite* create(const std::string& file);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame);
    static Scale9Sprite* createWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets);
    /// Logs "Could not allocate Scale9Sprite()" when it returns null.
    static Scale9Sprite* createWithSpriteFrameName(const std::string& spriteFrameName);

    ~Scale9Sprite() override;

    bool init() override;
    virtual bool initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets);
    virtual bool initWithFile(const std::string& file, const Rect& rect);
    virtual bool initWithFile(const Rect& capInsets, const std::string& file);
    virtual bool initWithFile(const std::string& file);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame);
    /// False for a name the sprite-frame cache does not know.
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName);
    virtual bool init(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool init(Sprite* sprite, const Rect& rect, const Rect& capInsets);
    /// True in every case; a null sprite changes nothing.
    virtual bool init(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize,
                      const Rect& capInsets);
    virtual bool initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, const Rect& capInsets);

    /// A new autoreleased nine-slice sprite of the same image with other cap insets.
    Scale9Sprite* resizableSpriteWithCapInsets(const Rect& capInsets) const;

    /// Replaces the image and rebuilds the slices; false (without image or slices) for a null
    /// sprite or a sprite without texture.
    virtual bool updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset,
                                  const Size& originalSize, const Rect& capInsets);
    /// Shows the frame and resets the content size to the frame's original size.
    virtual void setSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets = Rect::ZERO);

    /// Rebuilds the slices with new insets, keeping the content size.
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return m_capInsets; }
    void setInsetLeft(float left);
    void setInsetTop(float top);
    void setInsetRight(float right);
    void setInsetBottom(float bottom);
    float getInsetLeft() const { return m_insetLeft; }
    float getInsetTop() const { return m_insetTop; }
    float getInsetRight() const { return m_insetRight; }
    float getInsetBottom() const { return m_insetBottom; }

    void setPreferredSize(const Size& size);
    const Size& getPreferredSize() const { return m_preferredSize; }
    const Size& getOriginalSize() const { return m_originalSize; }
    Sprite* getSprite() const { return m_scale9Image; }

    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return m_scale9Enabled; }

    virtual void setFlippedX(bool flippedX);
    virtual bool isFlippedX() const { return m_flippedX; }
    virtual void setFlippedY(bool flippedY);
    virtual bool isFlippedY() const { return m_flippedY; }
    void setScaleX(float scaleX) override;
    float getScaleX() const override;
    void setScaleY(float scaleY) override;
    float getScaleY() const override;
    void setScale(float scale) override;
    float getScale() const override;
    void setScale(float scaleX, float scaleY) override;

    /// The slices and the image, its own drawing, take the mask whether or not the children do.
    void setCameraMask(unsigned short mask, bool applyChildren = true) override;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void setContentSize(const Size& size) override;
    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void onExitTransitionDidStart() override;
    void cleanup() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void disableCascadeOpacity() override;
    void disableCascadeColor() override;

    /// Lays the slices out when positions are dirty, then sorts the slice list when asked.
    virtual void sortAllProtectedChildren();

    /// The slices that exist, in creation order (centre, top, bottom, left, right, corners).
    const Vector<Node*>& getSlices() const { return m_protectedChildren; }

protected:
    Scale9Sprite();

    void updateCapInset();
    /// The four insets as distances from the image's edges; zero cap insets (the default cut) are
    /// four zero insets, as `updateCapInset` reads them back.
    void setInsetsFromCapInsets(const Rect& capInsets);
    void updatePositions();
    void createSlicedSprites();
    void cleanupSlicedSprites();
    void adjustScale9ImagePosition();

    bool m_spritesGenerated{false};
    Rect m_spriteRect;
    bool m_spriteFrameRotated{false};
    Rect m_capInsetsInternal;
    bool m_positionsAreDirty{true};
    Sprite* m_scale9Image{nullptr};
    Sprite* m_topLeftSprite{nullptr};
    Sprite* m_topSprite{nullptr};
    Sprite* m_topRightSprite{nullptr};
    Sprite* m_leftSprite{nullptr};
    Sprite* m_centerSprite{nullptr};
    Sprite* m_rightSprite{nullptr};
    Sprite* m_bottomLeftSprite{nullptr};
    Sprite* m_bottomSprite{nullptr};
    Sprite* m_bottomRightSprite{nullptr};
    bool m_scale9Enabled{true};
    Size m_topLeftSize;
    Size m_centerSize;
    Size m_bottomRightSize;
    Vec2 m_centerOffset;
    Size m_originalSize;
    Vec2 m_offset;
    Size m_preferredSize;
    Rect m_capInsets;
    float m_insetLeft{0};
    float m_insetTop{0};
    float m_insetRight{0};
    float m_insetBottom{0};
    Vector<Node*> m_protectedChildren;
    bool m_reorderProtectedChildDirty{false};
    bool m_flippedX{false};
    bool m_flippedY{false};
};

} // namespace ui
} // namespace mica
