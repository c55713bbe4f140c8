/*
 * Builds sprite frames and keeps each rectangle and offset in two units, pixels and points, tied
 * by the content scale factor. The creation functions and clone() all end in one of the two
 * five-argument init methods, which take pixels and divide to get points; the short forms multiply
 * points into pixels first. Points are worked out when a value is set, so a later change of the
 * factor leaves existing frames as they are. The texture is either held by the frame or looked up
 * by file name on request.
 */
#include "scene/SpriteFrame.h"

#include <new>

#include "core/frame/Director.h"
#include "renderer/Texture2D.h"
#include "scene/detail/TextureLoading.h"

namespace mica {

namespace {

// Read afresh at each call and used as a divisor by the init methods and setters, so it must not
// be zero.
float contentScale()
{
    return Director::getInstance()->getContentScaleFactor();
}

Rect scaled(const Rect& rect, float factor)
{
    return Rect(rect.origin.x * factor, rect.origin.y * factor, rect.size.width * factor, rect.size.height * factor);
}

} // namespace

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect)
{
    return autoreleaseIfInit(new (std::nothrow) SpriteFrame(),
                [&](SpriteFrame* f) { return f->initWithTextureFilename(filename, rect); });
}

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset,
                                 const Size& originalSize)
{
    return autoreleaseIfInit(new (std::nothrow) SpriteFrame(), [&](SpriteFrame* f) {
        return f->initWithTextureFilename(filename, rect, rotated, offset, originalSize);
    });
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect)
{
    return autoreleaseIfInit(new (std::nothrow) SpriteFrame(), [&](SpriteFrame* f) { return f->initWithTexture(texture, rect); });
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                            const Size& originalSize)
{
    return autoreleaseIfInit(new (std::nothrow) SpriteFrame(),
                [&](SpriteFrame* f) { return f->initWithTexture(texture, rect, rotated, offset, originalSize); });
}

SpriteFrame::~SpriteFrame()
{
    if (m_texture)
        m_texture->release();
}

// Goes to pixels and back through the long form: at a factor of 2, a rect of (10, 20, 30, 40)
// points is passed on as (20, 40, 60, 80) pixels with an original size of 60 by 80.
bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect)
{
    const Rect inPixels = scaled(rect, contentScale());
    return initWithTexture(texture, inPixels, false, Vec2::ZERO, inPixels.size);
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rect)
{
    const Rect inPixels = scaled(rect, contentScale());
    return initWithTextureFilename(filename, inPixels, false, Vec2::ZERO, inPixels.size);
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                  const Size& originalSize)
{
    setTexture(texture);
    const float scale = contentScale();
    m_rectInPixels = rect;
    m_rect = scaled(rect, 1.0f / scale);
    m_offsetInPixels = offset;
    m_offset = offset / scale;
    m_originalSizeInPixels = originalSize;
    m_originalSize = originalSize / scale;
    m_rotated = rotated;
    return true;
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rect, bool rotated,
                                          const Vec2& offset, const Size& originalSize)
{
    // Drops a texture left by an earlier init; getTexture() would otherwise prefer it to the image
    // of the file name.
    setTexture(nullptr);
    m_textureFilename = filename;
    const float scale = contentScale();
    m_rectInPixels = rect;
    m_rect = scaled(rect, 1.0f / scale);
    m_offsetInPixels = offset;
    m_offset = offset / scale;
    m_originalSizeInPixels = originalSize;
    m_originalSize = originalSize / scale;
    m_rotated = rotated;
    return true;
}

void SpriteFrame::setRect(const Rect& rect)
{
    m_rect = rect;
    m_rectInPixels = scaled(rect, contentScale());
}

void SpriteFrame::setRectInPixels(const Rect& rectInPixels)
{
    m_rectInPixels = rectInPixels;
    m_rect = scaled(rectInPixels, 1.0f / contentScale());
}

void SpriteFrame::setOffset(const Vec2& offset)
{
    m_offset = offset;
    m_offsetInPixels = offset * contentScale();
}

void SpriteFrame::setOffsetInPixels(const Vec2& offsetInPixels)
{
    m_offsetInPixels = offsetInPixels;
    m_offset = offsetInPixels / contentScale();
}

// A held texture wins over the file name. Without one, each call asks the texture cache again, so
// this const getter can load an image.
Texture2D* SpriteFrame::getTexture() const
{
    if (m_texture)
        return m_texture;
    if (!m_textureFilename.empty())
        return detail::addImage(m_textureFilename);
    return nullptr;
}

void SpriteFrame::setTexture(Texture2D* texture)
{
    if (m_texture == texture)
        return;
    // Retain before release, so the new texture survives even if the old one held the last
    // reference to it. Either side may be null.
    if (texture)
        texture->retain();
    if (m_texture)
        m_texture->release();
    m_texture = texture;
}

SpriteFrame* SpriteFrame::clone() const
{
    // The long form takes pixels, so the stored pixel values pass unchanged. It leaves the copy
    // without a texture, which is why the texture is set afterwards.
    SpriteFrame* copy = SpriteFrame::create(m_textureFilename, m_rectInPixels, m_rotated, m_offsetInPixels,
                                            m_originalSizeInPixels);
    if (copy)
        copy->setTexture(m_texture);
    return copy;
}

} // namespace mica
