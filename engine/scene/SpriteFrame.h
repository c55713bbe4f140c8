#pragma once

#include <string>

#include "core/base/Clonable.h"
#include "core/base/Ref.h"
#include "core/math/Geometry.h"
#include "core/math/Vec2.h"

namespace mica {

class Texture2D;

/**
 * @brief One image inside a texture: its rectangle, whether it is stored turned by 90 degrees,
 * and where it sits in its untrimmed size.
 *
 * Rectangles, offsets and sizes are kept in pixels and in points (pixels / the Director's content
 * scale factor); every setter keeps both in step. The texture is retained; a frame made from a
 * file name loads its texture through the texture cache when asked for it. Main thread only.
 */
class SpriteFrame : public Ref, public Clonable {
public:
    /// `rect` in points; not rotated, no offset, original size = the rect's size.
    static SpriteFrame* create(const std::string& filename, const Rect& rect);
    /// All in pixels.
    static SpriteFrame* create(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                               const Size& originalSize);
    /// `rect` in points; not rotated, no offset, original size = the rect's size.
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
    /// All in pixels.
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                          const Size& originalSize);

    ~SpriteFrame() override;

    bool initWithTexture(Texture2D* texture, const Rect& rect);
    bool initWithTextureFilename(const std::string& filename, const Rect& rect);
    bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                         const Size& originalSize);
    bool initWithTextureFilename(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                                 const Size& originalSize);

    const Rect& getRectInPixels() const { return m_rectInPixels; }
    void setRectInPixels(const Rect& rectInPixels);
    bool isRotated() const { return m_rotated; }
    void setRotated(bool rotated) { m_rotated = rotated; }
    const Rect& getRect() const { return m_rect; }
    void setRect(const Rect& rect);
    const Vec2& getOffsetInPixels() const { return m_offsetInPixels; }
    void setOffsetInPixels(const Vec2& offsetInPixels);
    const Vec2& getOffset() const { return m_offset; }
    void setOffset(const Vec2& offset);
    const Size& getOriginalSizeInPixels() const { return m_originalSizeInPixels; }
    void setOriginalSizeInPixels(const Size& sizeInPixels) { m_originalSizeInPixels = sizeInPixels; }
    const Size& getOriginalSize() const { return m_originalSize; }
    void setOriginalSize(const Size& size) { m_originalSize = size; }
    const std::string& getTextureFilename() const { return m_textureFilename; }

    /// The texture; without one, the texture cache's image of the file name (not stored), or null.
    Texture2D* getTexture() const;
    void setTexture(Texture2D* texture);

    /// A new autoreleased frame with the same file name, pixel values and texture.
    SpriteFrame* clone() const override;

protected:
    SpriteFrame() = default;

    Vec2 m_offset;
    Size m_originalSize;
    Rect m_rectInPixels;
    bool m_rotated{false};
    Rect m_rect;
    Vec2 m_offsetInPixels;
    Size m_originalSizeInPixels;
    Texture2D* m_texture{nullptr};
    std::string m_textureFilename;
};

} // namespace mica
