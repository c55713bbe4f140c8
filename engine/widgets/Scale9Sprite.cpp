/*
 * Draws an image either whole or cut into nine slices, of which the corners keep their size while
 * the edges and the centre stretch to the content size. The init, setSpriteFrame and inset paths
 * lead to updateWithSprite, which stores the image and its frame data and, in sliced mode, has
 * createSlicedSprites cut the slices. Size changes just set m_positionsAreDirty, and the next
 * visit places the slices through updatePositions. Neither the slices nor m_scale9Image are
 * ordinary children, so life cycle calls, camera mask, colour and opacity are passed on to them by
 * hand.
 */
#include "widgets/Scale9Sprite.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/base/AutoreleasePool.h"
#include "core/base/Log.h"
#include "core/frame/Director.h"
#include "core/math/AffineTransform.h"
#include "renderer/Texture2D.h"
#include "scene/Sprite.h"
#include "scene/SpriteBatchNode.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"

namespace mica::ui {

namespace {

// Shared tail of the factories: the init step is passed in as a callable, and a sprite that fails
// it is deleted before null is returned. A null sprite from a failed allocation takes the same
// path, since deleting null does nothing.
template <typename Init>
Scale9Sprite* createWith(Scale9Sprite* sprite, Init init)
{
    if (sprite != nullptr && init(sprite)) {
        sprite->autorelease();
        return sprite;
    }
    delete sprite;
    return nullptr;
}

// Rectangles that do not overlap give a size of 0 rather than a negative one: spans 0 to 10 and 12
// to 20 yield 10 - 12 = -2, raised to 0. createSlicedSprites relies on this to leave out empty
// slices.
Rect intersectRect(const Rect& a, const Rect& b)
{
    const float x = std::max(a.origin.x, b.origin.x);
    const float y = std::max(a.origin.y, b.origin.y);
    const float width = std::max(0.0f, std::min(a.origin.x + a.size.width, b.origin.x + b.size.width) - x);
    const float height = std::max(0.0f, std::min(a.origin.y + a.size.height, b.origin.y + b.size.height) - y);
    return Rect(x, y, width, height);
}

// Scales a channel by the parent's, where 255 leaves it unchanged and fractions are cut off: 200
// under 128 is 100.39, stored as 100.
uint8_t tinted(uint8_t value, uint8_t parent)
{
    return static_cast<uint8_t>(value * parent / 255.0);
}

} // namespace

Scale9Sprite::Scale9Sprite()
{
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

Scale9Sprite::~Scale9Sprite()
{
    // The slots own a reference to each slice, so they have to be released here along with the
    // image.
    cleanupSlicedSprites();
    if (m_scale9Image != nullptr)
        m_scale9Image->release();
}

// ---- creation ----

Scale9Sprite* Scale9Sprite::create()
{
    return createWith(new (std::nothrow) Scale9Sprite(), [](Scale9Sprite* s) { return s->init(); });
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect, const Rect& capInsets)
{
    return createWith(new (std::nothrow) Scale9Sprite(),
                      [&](Scale9Sprite* s) { return s->initWithFile(file, rect, capInsets); });
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect)
{
    return createWith(new (std::nothrow) Scale9Sprite(), [&](Scale9Sprite* s) { return s->initWithFile(file, rect); });
}

Scale9Sprite* Scale9Sprite::create(const Rect& capInsets, const std::string& file)
{
    return createWith(new (std::nothrow) Scale9Sprite(),
                      [&](Scale9Sprite* s) { return s->initWithFile(capInsets, file); });
}

Scale9Sprite* Scale9Sprite::create(const std::string& file)
{
    return createWith(new (std::nothrow) Scale9Sprite(), [&](Scale9Sprite* s) { return s->initWithFile(file); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    return createWith(new (std::nothrow) Scale9Sprite(),
                      [&](Scale9Sprite* s) { return s->initWithSpriteFrame(spriteFrame, capInsets); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    return createWith(new (std::nothrow) Scale9Sprite(),
                      [&](Scale9Sprite* s) { return s->initWithSpriteFrame(spriteFrame); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets)
{
    return createWith(new (std::nothrow) Scale9Sprite(),
                      [&](Scale9Sprite* s) { return s->initWithSpriteFrameName(spriteFrameName, capInsets); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    Scale9Sprite* sprite = createWith(new (std::nothrow) Scale9Sprite(),
                                      [&](Scale9Sprite* s) { return s->initWithSpriteFrameName(spriteFrameName); });
    // Null here means either a failed allocation or a frame name the cache does not know; the
    // message is the same for both.
    if (sprite == nullptr)
        log("Could not allocate Scale9Sprite()");
    return sprite;
}

bool Scale9Sprite::init()
{
    // Starts without an image. One can be supplied later through setSpriteFrame, updateWithSprite
    // or another init.
    return init(nullptr, Rect::ZERO, Rect::ZERO);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets)
{
    return init(Sprite::create(file), rect, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect)
{
    return initWithFile(file, rect, Rect::ZERO);
}

bool Scale9Sprite::initWithFile(const Rect& capInsets, const std::string& file)
{
    // A zero rect stands for the whole texture; updateWithSprite replaces it with the texture's
    // size.
    return initWithFile(file, Rect::ZERO, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file)
{
    return initWithFile(file, Rect::ZERO);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    // A null frame still counts as success and leaves the image as it was, unlike an unknown frame
    // name, which makes initWithSpriteFrameName fail.
    if (spriteFrame == nullptr)
        return init(nullptr, Rect::ZERO, capInsets);
    return init(Sprite::createWithSpriteFrame(spriteFrame), spriteFrame->getRect(), spriteFrame->isRotated(),
                spriteFrame->getOffset(), spriteFrame->getOriginalSize(), capInsets);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    return initWithSpriteFrame(spriteFrame, Rect::ZERO);
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    // Returning before anything is touched means that a sprite already showing an image keeps it
    // when the name is not found.
    if (frame == nullptr)
        return false;
    return initWithSpriteFrame(frame, capInsets);
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    return initWithSpriteFrameName(spriteFrameName, Rect::ZERO);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets)
{
    // Without frame data the image counts as untrimmed: no offset, and an original size equal to
    // the rect.
    return init(sprite, rect, rotated, Vec2::ZERO, rect.size, capInsets);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, const Rect& capInsets)
{
    return init(sprite, rect, false, capInsets);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize,
                        const Rect& capInsets)
{
    // A null sprite is skipped and the outcome of updateWithSprite is not passed on, so this
    // returns true with or without an image. A file that gives no sprite therefore still yields an
    // object, just one with nothing to show.
    if (sprite != nullptr)
        updateWithSprite(sprite, rect, rotated, offset, originalSize, capInsets);
    return true;
}

bool Scale9Sprite::initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated, const Rect& capInsets)
{
    // The batch node serves only as the source of a texture; the new sprite is not added to it.
    Sprite* sprite = batchNode != nullptr ? Sprite::createWithTexture(batchNode->getTexture()) : nullptr;
    return init(sprite, rect, rotated, capInsets);
}

bool Scale9Sprite::initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, const Rect& capInsets)
{
    return initWithBatchNode(batchNode, rect, false, capInsets);
}

Scale9Sprite* Scale9Sprite::resizableSpriteWithCapInsets(const Rect& capInsets) const
{
    return createWith(new (std::nothrow) Scale9Sprite(), [&](Scale9Sprite* s) {
        // The copy shares the same m_scale9Image object and takes its own reference to it. Its
        // frame data is equal, so only the cap insets differ, and size, colour and flips are not
        // carried over.
        return s->init(m_scale9Image, m_spriteRect, m_spriteFrameRotated, m_offset, m_originalSize, capInsets);
    });
}

// ---- image and slices ----

bool Scale9Sprite::updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets)
{
    return updateWithSprite(sprite, rect, rotated, Vec2::ZERO, rect.size, capInsets);
}

bool Scale9Sprite::updateWithSprite(Sprite* sprite, const Rect& textureRect, bool rotated, const Vec2& offset,
                                    const Size& originalSize, const Rect& capInsets)
{
    // Read before anything is rebuilt, so that the values can be applied to the new slices at the
    // end.
    const uint8_t opacity = getOpacity();
    const Color3B color = getColor();

    // The cleanup walks m_protectedChildren to send onExit to running slices, so the list may be
    // emptied only after it.
    cleanupSlicedSprites();
    m_protectedChildren.clear();

    // setCapInsets and setScale9Enabled pass in the image already held, in which case the
    // reference count stays as it is. For a different one, the new sprite is retained before the
    // old one is released.
    if (sprite != m_scale9Image) {
        if (sprite != nullptr)
            sprite->retain();
        if (m_scale9Image != nullptr)
            m_scale9Image->release();
        m_scale9Image = sprite;
    }
    // From here on a false return leaves the sprite without slices, while the stored rect, offset
    // and sizes still describe the previous image.
    if (m_scale9Image == nullptr)
        return false;
    m_scale9Image->setCameraMask(m_cameraMask, false);
    // A sprite has a frame exactly when it has a texture.
    Texture2D* texture = m_scale9Image->getTexture();
    if (texture == nullptr)
        return false;

    Rect rect = textureRect;
    Size size = originalSize;
    // Two copies are kept: m_capInsets holds what was asked for, while createSlicedSprites may
    // replace a zero m_capInsetsInternal with thirds. Rebuilding from m_capInsets lets the thirds
    // be worked out afresh.
    m_capInsets = capInsets;
    if (rect.equals(Rect::ZERO)) {
        const Size textureSize = texture->getContentSize();
        rect = Rect(0, 0, textureSize.width, textureSize.height);
    }
    // Tested after the rect has been filled in, so that a zero rect and a zero size together give
    // the whole texture.
    if (size.equals(Size::ZERO))
        size = rect.size;

    m_spriteRect = rect;
    m_offset = offset;
    m_spriteFrameRotated = rotated;
    m_originalSize = size;
    m_preferredSize = size;
    m_capInsetsInternal = capInsets;

    if (m_scale9Enabled)
        createSlicedSprites();

    // The content size goes back to the image's original size. A caller that wants to keep the
    // current one has to save and restore it, as setCapInsets does.
    setContentSize(size);

    // On later rebuilds the slices are new objects, and setting opacity and colour again brings
    // the earlier tint to them. The first build skips this.
    if (m_spritesGenerated) {
        setOpacity(opacity);
        setColor(color);
    }
    m_spritesGenerated = true;
    return true;
}

// Works in two coordinate systems. The slices are first laid out in the untrimmed image, with the
// origin at its top left and y downwards, then clipped to the part that has pixels, and finally
// moved to their place in the texture. The caller must have emptied the slots, since a slice with
// no area leaves its slot untouched.
void Scale9Sprite::createSlicedSprites()
{
    const float width = m_originalSize.width;
    const float height = m_originalSize.height;

    // Where the trimmed rectangle sits inside the untrimmed image, whose rows run downwards: a
    // frame's offset counts upwards, so it is subtracted on that axis.
    const Vec2 offsetPosition(std::ceil(m_offset.x + (m_originalSize.width - m_spriteRect.size.width) * 0.5f),
                              std::ceil(-m_offset.y + (m_originalSize.height - m_spriteRect.size.height) * 0.5f));

    // Without insets the image is cut into equal thirds: 90 x 60 gets a centre of 30 x 20 at (30,
    // 20).
    if (m_capInsetsInternal.equals(Rect::ZERO))
        m_capInsetsInternal = Rect(width / 3, height / 3, width / 3, height / 3);
    const Rect& insets = m_capInsetsInternal;

    // Turned a quarter clockwise in the sheet, the image's bottom rows come first along x.
    const float bottomTrim = height - m_spriteRect.size.height - offsetPosition.y;
    // This is where the untrimmed image would lie in the sheet, possibly reaching past the trimmed
    // rectangle. Take a 100 x 60 image trimmed to 90 x 50 with offset (2, -1): 7 are cut at the
    // left, 6 at the top and 4 at the bottom. Stored at (200, 100), it gets the origin (193, 94),
    // or (196, 93) when rotated.
    const Rect originalRect = m_spriteFrameRotated
                                  ? Rect(m_spriteRect.origin.x - bottomTrim, m_spriteRect.origin.y - offsetPosition.x,
                                         width, height)
                                  : Rect(m_spriteRect.origin.x - offsetPosition.x,
                                         m_spriteRect.origin.y - offsetPosition.y, width, height);
    const Rect pixelRect(offsetPosition.x, offsetPosition.y, m_spriteRect.size.width, m_spriteRect.size.height);

    const float leftWidth = insets.origin.x;
    const float centerWidth = insets.size.width;
    // The right and bottom parts are whatever the insets leave over: with a width of 100, a left
    // inset of 20 and a centre of 50, the right part is 30.
    const float rightWidth = originalRect.size.width - (leftWidth + centerWidth);
    const float topHeight = insets.origin.y;
    const float centerHeight = insets.size.height;
    const float bottomHeight = originalRect.size.height - (topHeight + centerHeight);

    // The order must match row * 3 + column as used below, with row 0 at the top: row 2, column 1
    // is index 7, BOTTOM.
    enum { TOP_LEFT, TOP, TOP_RIGHT, LEFT, CENTER, RIGHT, BOTTOM_LEFT, BOTTOM, BOTTOM_RIGHT, COUNT };
    const float xs[] = {0, leftWidth, leftWidth + centerWidth};
    const float ws[] = {leftWidth, centerWidth, rightWidth};
    const float ys[] = {0, topHeight, topHeight + centerHeight};
    const float hs[] = {topHeight, centerHeight, bottomHeight};
    Rect bounds[COUNT];
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            bounds[row * 3 + column] = Rect(xs[column], ys[row], ws[column], hs[row]);
    }
    // Copied before clipping, because the layout needs the full sizes including transparent
    // margins. Clipped sizes would make a trimmed image stretch differently from the same image
    // untrimmed.
    Rect unclippedTopLeft = bounds[TOP_LEFT];
    Rect unclippedCenter = bounds[CENTER];
    Rect unclippedBottomRight = bounds[BOTTOM_RIGHT];

    if (insets.origin.x + insets.size.width <= width || insets.origin.y + insets.size.height <= height) {
        // Cuts away the transparent margins. With 7 trimmed at the left and 6 at the top, a 20 x
        // 10 top left corner shrinks to 13 x 4, and a slice lying wholly in the margin ends up
        // with no area.
        for (Rect& r : bounds)
            r = intersectRect(r, pixelRect);
    }

    // The unclipped copies are moved along with the slices, since the centre offset below compares
    // both in sheet coordinates.
    Rect* all[] = {&bounds[0], &bounds[1], &bounds[2], &bounds[3], &bounds[4], &bounds[5], &bounds[6],
                   &bounds[7], &bounds[8], &unclippedTopLeft, &unclippedCenter, &unclippedBottomRight};
    if (!m_spriteFrameRotated) {
        for (Rect* r : all) {
            r->origin.x += originalRect.origin.x;
            r->origin.y += originalRect.origin.y;
        }
    } else {
        AffineTransform t = AffineTransform::IDENTITY;
        // A point (x, y) of the image lands at (origin x + height - y, origin y + x). In the
        // rotated example with origin (196, 93) and height 60, a 20 x 10 top left corner starts at
        // (246, 93), while a bottom left one 20 high starts at (196, 93).
        t = AffineTransformTranslate(t, originalRect.origin.x + originalRect.size.height, originalRect.origin.y);
        t = AffineTransformRotate(t, 1.57079633f);
        // Only the origin is taken over; the sizes stay those of the upright image, which is why
        // the rotated case below swaps width and height.
        for (Rect* r : all)
            r->origin = RectApplyAffineTransform(*r, t).origin;
    }

    // The top left and bottom right corners give the widths and heights of all four borders, so
    // updatePositions needs no other corner sizes.
    m_topLeftSize = unclippedTopLeft.size;
    m_centerSize = unclippedCenter.size;
    m_bottomRightSize = unclippedBottomRight.size;

    const Rect& c = bounds[CENTER];
    const Rect& u = unclippedCenter;
    if (!m_spriteFrameRotated) {
        // How far clipping moved the middle of the centre slice. A centre from 20 to 70 clipped to
        // 27 to 70 moves from 45 to 48.5, so dx is 3.5. The vertical difference is taken the other
        // way round because sheet rows run down while node positions run up.
        const float dx = (c.origin.x + c.size.width / 2) - (u.origin.x + u.size.width / 2);
        const float dy = (u.origin.y + u.size.height / 2) - (c.origin.y + c.size.height / 2);
        m_centerOffset = Vec2(dx, dy);
    } else {
        // In a rotated frame sheet x runs up the image and sheet y runs to its right, so dx
        // becomes the vertical offset and the negated dy the horizontal one.
        const float dx = (c.origin.x + c.size.height / 2) - (u.origin.x + u.size.height / 2);
        const float dy = (u.origin.y + u.size.width / 2) - (c.origin.y + c.size.width / 2);
        m_centerOffset = Vec2(-dy, dx);
    }

    Texture2D* texture = m_scale9Image->getTexture();
    // The slices are held by their slots alone: the next rebuild (new insets, a new mode) frees
    // them at once instead of leaving them to the frame's pool, which a list of thousands of
    // rows, each set up in a few steps, would fill with dead slices.
    AutoreleasePool slicePool("mica slices");
    auto make = [&](Sprite*& slot, const Rect& rect) {
        // An empty slice leaves its slot null, and the code that uses the slots has to allow for
        // that.
        if (rect.size.width <= 0 || rect.size.height <= 0)
            return;
        slot = Sprite::createWithTexture(texture, rect, m_spriteFrameRotated);
        if (slot == nullptr)
            return;
        // This reference belongs to the slot and is given back in cleanupSlicedSprites. Without it
        // the slice would not outlive slicePool.
        slot->retain();
        slot->setCameraMask(m_cameraMask, false);
        m_protectedChildren.pushBack(slot);
        // The new slice has to be sorted in before the next draw, because visit expects the list
        // in z order.
        m_reorderProtectedChildDirty = true;
    };
    // The order of these calls matters: the later sort is stable, so slices that compare equal are
    // drawn as made here, centre first, then edges, then corners.
    make(m_centerSprite, bounds[CENTER]);
    make(m_topSprite, bounds[TOP]);
    make(m_bottomSprite, bounds[BOTTOM]);
    make(m_leftSprite, bounds[LEFT]);
    make(m_rightSprite, bounds[RIGHT]);
    make(m_topLeftSprite, bounds[TOP_LEFT]);
    make(m_topRightSprite, bounds[TOP_RIGHT]);
    make(m_bottomLeftSprite, bounds[BOTTOM_LEFT]);
    make(m_bottomRightSprite, bounds[BOTTOM_RIGHT]);
}

// Ends running slices and gives back the slots' references. It leaves m_protectedChildren filled,
// so a caller that goes on using the sprite has to clear that list right afterwards.
void Scale9Sprite::cleanupSlicedSprites()
{
    for (Node* slice : m_protectedChildren) {
        if (slice->isRunning())
            slice->onExit();
    }
    Sprite** slots[] = {&m_topLeftSprite, &m_topSprite, &m_topRightSprite, &m_leftSprite, &m_centerSprite,
                        &m_rightSprite, &m_bottomLeftSprite, &m_bottomSprite, &m_bottomRightSprite};
    for (Sprite** slot : slots) {
        if (*slot != nullptr) {
            (*slot)->release();
            *slot = nullptr;
        }
    }
}

void Scale9Sprite::updatePositions()
{
    const Size size = getContentSize();
    // What remains for the centre once the borders have their fixed size. A content width of 200
    // with borders of 20 and 30 leaves 150, so a centre 50 wide is scaled by 3 and the right
    // column starts at x = 170.
    const float sizableWidth = size.width - m_topLeftSize.width - m_bottomRightSize.width;
    const float sizableHeight = size.height - m_topLeftSize.height - m_bottomRightSize.height;
    // An empty centre has nothing to stretch: that axis scales by 0 rather than by a division by 0.
    const float horizontalScale = m_centerSize.width != 0 ? sizableWidth / m_centerSize.width : 0.0f;
    const float verticalScale = m_centerSize.height != 0 ? sizableHeight / m_centerSize.height : 0.0f;

    if (m_centerSprite != nullptr) {
        m_centerSprite->setScaleX(horizontalScale);
        m_centerSprite->setScaleY(verticalScale);
    }

    // Here y runs upwards from the bottom of the content, so the lower border's height is where
    // the centre begins.
    const float left = m_topLeftSize.width;
    const float bottom = m_bottomRightSize.height;
    const float rescaledWidth = m_centerSize.width * horizontalScale;
    const float rescaledHeight = m_centerSize.height * verticalScale;
    // The offset was measured on the unstretched image, so it has to grow with the centre or a
    // trimmed slice would drift from its place.
    const Vec2 centerOffset(m_centerOffset.x * horizontalScale, m_centerOffset.y * verticalScale);

    // Returns whether the slice exists, so that the calls below scale an edge only when there is
    // one.
    auto place = [](Sprite* slice, const Vec2& anchor, const Vec2& position) {
        if (slice == nullptr)
            return false;
        slice->setAnchorPoint(anchor);
        slice->setPosition(position);
        return true;
    };
    // Each corner is anchored at the point where it touches the centre and extends outwards from
    // there. Its inner edges therefore still meet the neighbours when clipping took something off
    // the outer side.
    place(m_bottomLeftSprite, Vec2(1, 1), Vec2(left, bottom));
    place(m_bottomRightSprite, Vec2(0, 1), Vec2(left + rescaledWidth, bottom));
    place(m_topLeftSprite, Vec2(1, 0), Vec2(left, bottom + rescaledHeight));
    place(m_topRightSprite, Vec2(0, 0), Vec2(left + rescaledWidth, bottom + rescaledHeight));
    // Side edges stretch along y only and keep their width; the top and bottom edges do the same
    // along x. Each is anchored at the middle of its stretched axis, hence the centre offset on
    // that axis.
    if (place(m_leftSprite, Vec2(1, 0.5f), Vec2(left, bottom + rescaledHeight / 2 + centerOffset.y)))
        m_leftSprite->setScaleY(verticalScale);
    if (place(m_rightSprite, Vec2(0, 0.5f), Vec2(left + rescaledWidth, bottom + rescaledHeight / 2 + centerOffset.y)))
        m_rightSprite->setScaleY(verticalScale);
    if (place(m_topSprite, Vec2(0.5f, 0), Vec2(left + rescaledWidth / 2 + centerOffset.x, bottom + rescaledHeight)))
        m_topSprite->setScaleX(horizontalScale);
    if (place(m_bottomSprite, Vec2(0.5f, 1), Vec2(left + rescaledWidth / 2 + centerOffset.x, bottom)))
        m_bottomSprite->setScaleX(horizontalScale);
    place(m_centerSprite, Vec2(0.5f, 0.5f),
          Vec2(left + rescaledWidth / 2 + centerOffset.x, bottom + rescaledHeight / 2 + centerOffset.y));
}

void Scale9Sprite::adjustScale9ImagePosition()
{
    if (m_scale9Image == nullptr)
        return;
    const Vec2& anchor = m_scale9Image->getAnchorPoint();
    // The image is placed by its own anchor at the matching point of the content: anchor (0.5,
    // 0.5) in 200 x 100 puts it at (100, 50). It is moved but not scaled.
    m_scale9Image->setPosition(Vec2(m_contentSize.width * anchor.x, m_contentSize.height * anchor.y));
}

void Scale9Sprite::setSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    if (spriteFrame == nullptr)
        return;
    // The plain sprite shows the frame itself, not the whole sheet it was cut from.
    Sprite* sprite = Sprite::createWithSpriteFrame(spriteFrame);
    updateWithSprite(sprite, spriteFrame->getRect(), spriteFrame->isRotated(), spriteFrame->getOffset(),
                     spriteFrame->getOriginalSize(), capInsets);
    // Must follow updateWithSprite, as the right and bottom insets are derived from the new
    // m_originalSize.
    setInsetsFromCapInsets(capInsets);
}

// ---- insets and sizes ----

void Scale9Sprite::setCapInsets(const Rect& capInsets)
{
    // Taken as a copy because updateWithSprite sets the content size to the image's original size;
    // it is put back at the end so that new insets do not resize the sprite.
    const Size contentSize = m_contentSize;
    updateWithSprite(m_scale9Image, m_spriteRect, m_spriteFrameRotated, m_offset, m_originalSize, capInsets);
    setInsetsFromCapInsets(capInsets);
    setContentSize(contentSize);
}

void Scale9Sprite::setInsetsFromCapInsets(const Rect& capInsets)
{
    // Read as the image's full size, zero cap insets would leave a later single inset setter a
    // centre of negative width and a corner that is the whole image.
    if (capInsets.equals(Rect::ZERO)) {
        m_insetLeft = m_insetTop = m_insetRight = m_insetBottom = 0;
        return;
    }
    m_insetLeft = capInsets.origin.x;
    m_insetTop = capInsets.origin.y;
    // Turns a centre rectangle into distances from the edges: for a 100 x 60 image, a centre of 50
    // x 30 at (20, 10) gives right 30 and bottom 20.
    m_insetRight = m_originalSize.width - m_insetLeft - capInsets.size.width;
    m_insetBottom = m_originalSize.height - m_insetTop - capInsets.size.height;
}

void Scale9Sprite::updateCapInset()
{
    Rect insets;
    // The reverse of setInsetsFromCapInsets: insets of 20, 10, 30 and 20 on a 100 x 60 image give
    // a centre of 50 x 30 at (20, 10). When all four are 0, the rect keeps its default value
    // instead of turning the whole image into the centre.
    if (m_insetLeft != 0 || m_insetTop != 0 || m_insetRight != 0 || m_insetBottom != 0) {
        insets = Rect(m_insetLeft, m_insetTop, m_originalSize.width - m_insetLeft - m_insetRight,
                      m_originalSize.height - m_insetTop - m_insetBottom);
    }
    setCapInsets(insets);
}

void Scale9Sprite::setInsetLeft(float left)
{
    // An inset that is no finite number would turn the opposite one, derived from it, into NaN for good.
    if (!std::isfinite(left))
        return;
    m_insetLeft = left;
    // Every single inset setter rebuilds the slices at once, so setting all four this way cuts
    // them four times, while one setCapInsets call does it once.
    updateCapInset();
}

void Scale9Sprite::setInsetTop(float top)
{
    // Refused for the same reason as in setInsetLeft; the old inset and the slices stay in place.
    if (!std::isfinite(top))
        return;
    m_insetTop = top;
    updateCapInset();
}

void Scale9Sprite::setInsetRight(float right)
{
    if (!std::isfinite(right))
        return;
    m_insetRight = right;
    updateCapInset();
}

void Scale9Sprite::setInsetBottom(float bottom)
{
    if (!std::isfinite(bottom))
        return;
    m_insetBottom = bottom;
    updateCapInset();
}

void Scale9Sprite::setPreferredSize(const Size& size)
{
    setContentSize(size);
    m_preferredSize = size;
}

void Scale9Sprite::setScale9Enabled(bool enabled)
{
    if (m_scale9Enabled == enabled)
        return;
    m_scale9Enabled = enabled;
    cleanupSlicedSprites();
    m_protectedChildren.clear();
    markTransformDirty();
    // Switching on needs fresh slices, cut from the stored frame data and the insets as requested.
    // Switching off needs none, since visit then draws m_scale9Image itself.
    if (m_scale9Enabled && m_scale9Image != nullptr)
        updateWithSprite(m_scale9Image, m_spriteRect, m_spriteFrameRotated, m_offset, m_originalSize, m_capInsets);
    m_positionsAreDirty = true;
}

void Scale9Sprite::setContentSize(const Size& size)
{
    Node::setContentSize(size);
    // The slices are not moved here. Several size changes before a draw thus cost one
    // updatePositions.
    m_positionsAreDirty = true;
}

void Scale9Sprite::setAnchorPoint(const Vec2& anchorPoint)
{
    Node::setAnchorPoint(anchorPoint);
    // The plain image follows the anchor, while slices are placed from the content's corner and do
    // not depend on it.
    if (!m_scale9Enabled && m_scale9Image != nullptr) {
        m_scale9Image->setAnchorPoint(anchorPoint);
        m_positionsAreDirty = true;
    }
}

// ---- flipping ----

void Scale9Sprite::setFlippedX(bool flippedX)
{
    // The scale must be read under the old flag and written under the new one. From a scale of 2,
    // setting the flip stores -2 in the node while getScaleX still returns 2; read after the
    // change, it would come back as -2 and the flip would cancel out.
    const float scale = getScaleX();
    m_flippedX = flippedX;
    setScaleX(scale);
}

void Scale9Sprite::setFlippedY(bool flippedY)
{
    const float scale = getScaleY();
    m_flippedY = flippedY;
    setScaleY(scale);
}

void Scale9Sprite::setScaleX(float scaleX)
{
    // The flip lives in the sign of the node's scale. Callers see the scale without it, because
    // getScaleX takes the sign off again.
    Node::setScaleX(m_flippedX ? -scaleX : scaleX);
}

float Scale9Sprite::getScaleX() const
{
    const float scale = Node::getScaleX();
    return m_flippedX ? -scale : scale;
}

void Scale9Sprite::setScaleY(float scaleY)
{
    Node::setScaleY(m_flippedY ? -scaleY : scaleY);
}

float Scale9Sprite::getScaleY() const
{
    const float scale = Node::getScaleY();
    return m_flippedY ? -scale : scale;
}

void Scale9Sprite::setScale(float scale)
{
    // Goes through this class's own setters so that a flip survives a new scale.
    setScaleX(scale);
    setScaleY(scale);
    setScaleZ(scale);
}

float Scale9Sprite::getScale() const
{
    // Reports the x scale alone, even when the y scale differs.
    return getScaleX();
}

void Scale9Sprite::setScale(float scaleX, float scaleY)
{
    setScaleX(scaleX);
    setScaleY(scaleY);
}

// ---- life cycle and drawing ----

void Scale9Sprite::onEnter()
{
    Node::onEnter();
    // The slices are outside the child list, so each life cycle call in this section hands the
    // event on to them after the node's own handling.
    for (Node* slice : m_protectedChildren)
        slice->onEnter();
}

void Scale9Sprite::onEnterTransitionDidFinish()
{
    Node::onEnterTransitionDidFinish();
    for (Node* slice : m_protectedChildren)
        slice->onEnterTransitionDidFinish();
}

void Scale9Sprite::onExit()
{
    Node::onExit();
    for (Node* slice : m_protectedChildren)
        slice->onExit();
}

void Scale9Sprite::onExitTransitionDidStart()
{
    Node::onExitTransitionDidStart();
    for (Node* slice : m_protectedChildren)
        slice->onExitTransitionDidStart();
}

void Scale9Sprite::setCameraMask(unsigned short mask, bool applyChildren)
{
    Node::setCameraMask(mask, applyChildren);
    // Covers the slices and the image that exist now; later ones take m_cameraMask when they are
    // created or set.
    for (Node* slice : m_protectedChildren)
        slice->setCameraMask(mask, false);
    if (m_scale9Image != nullptr)
        m_scale9Image->setCameraMask(mask, false);
}

void Scale9Sprite::cleanup()
{
    Node::cleanup();
    for (Node* slice : m_protectedChildren)
        slice->cleanup();
}

void Scale9Sprite::sortAllProtectedChildren()
{
    // Runs on each visit but does its work only after a change. Positions are recomputed for the
    // slices and the image alike, whichever mode is on.
    if (m_positionsAreDirty) {
        updatePositions();
        adjustScale9ImagePosition();
        m_positionsAreDirty = false;
    }
    if (m_reorderProtectedChildDirty) {
        std::stable_sort(m_protectedChildren.begin(), m_protectedChildren.end(), nodeComparisonLess);
        m_reorderProtectedChildDirty = false;
    }
}

void Scale9Sprite::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Leaves before the matrix is pushed, so that the push below is matched by the pop at the end.
    if (!m_visible)
        return;

    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, m_modelViewTransform);

    sortAllChildren();
    sortAllProtectedChildren();

    // Drawing goes from back to front: children below z 0, slices or image below 0, the node
    // itself, the remaining slices or image, then the other children. The returned index tells
    // visitChildrenFrom where to resume.
    const ssize_t ordinary = visitChildrenBelowZero(renderer, flags);

    ssize_t slice = 0;
    if (m_scale9Enabled) {
        // Stopping at the first slice with z 0 or more is correct only because the list was sorted
        // just above. The index is kept so the second loop carries on from there and no slice is
        // drawn twice.
        for (; slice < m_protectedChildren.size(); ++slice) {
            Node* node = m_protectedChildren.at(slice);
            if (node->getLocalZOrder() >= 0)
                break;
            node->visit(renderer, m_modelViewTransform, flags);
        }
    } else if (m_scale9Image != nullptr && m_scale9Image->getLocalZOrder() < 0) {
        m_scale9Image->visit(renderer, m_modelViewTransform, flags);
    }

    if (isVisitableByVisitingCamera())
        draw(renderer, m_modelViewTransform, flags);

    if (m_scale9Enabled) {
        for (; slice < m_protectedChildren.size(); ++slice)
            m_protectedChildren.at(slice)->visit(renderer, m_modelViewTransform, flags);
    } else if (m_scale9Image != nullptr && m_scale9Image->getLocalZOrder() >= 0) {
        m_scale9Image->visit(renderer, m_modelViewTransform, flags);
    }

    visitChildrenFrom(renderer, flags, ordinary);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

// ---- colour and opacity: the slices and the image are not children ----

void Scale9Sprite::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // The image and the slices get the result whatever the cascade setting, because they are this
    // sprite's own picture; ordinary children get it only with cascading on. An own opacity of 200
    // under a parent's 128 passes 100 down.
    m_displayedOpacity = tinted(m_realOpacity, parentOpacity);
    updateColor();
    if (m_scale9Image != nullptr)
        m_scale9Image->updateDisplayedOpacity(m_displayedOpacity);
    for (Node* slice : m_protectedChildren)
        slice->updateDisplayedOpacity(m_displayedOpacity);
    if (m_cascadeOpacityEnabled) {
        for (Node* child : children())
            child->updateDisplayedOpacity(m_displayedOpacity);
    }
}

void Scale9Sprite::updateDisplayedColor(const Color3B& parentColor)
{
    // Works like the opacity, channel by channel: an own red of 200 under a parent's 128 becomes
    // 100.
    m_displayedColor = Color3B(tinted(m_realColor.r, parentColor.r), tinted(m_realColor.g, parentColor.g),
                               tinted(m_realColor.b, parentColor.b));
    updateColor();
    if (m_scale9Image != nullptr)
        m_scale9Image->updateDisplayedColor(m_displayedColor);
    for (Node* slice : m_protectedChildren)
        slice->updateDisplayedColor(m_displayedColor);
    if (m_cascadeColorEnabled) {
        for (Node* child : children())
            child->updateDisplayedColor(m_displayedColor);
    }
}

void Scale9Sprite::disableCascadeOpacity()
{
    m_displayedOpacity = m_realOpacity;
    // 255 is the neutral parent value, so what was inherited from this sprite no longer dims the
    // children and slices.
    for (Node* child : children())
        child->updateDisplayedOpacity(255);
    for (Node* slice : m_protectedChildren)
        slice->updateDisplayedOpacity(255);
}

void Scale9Sprite::disableCascadeColor()
{
    // White has 255 in each channel and so leaves a colour unchanged when multiplied in.
    for (Node* child : children())
        child->updateDisplayedColor(Color3B::WHITE);
    for (Node* slice : m_protectedChildren)
        slice->updateDisplayedColor(Color3B::WHITE);
    if (m_scale9Image != nullptr)
        m_scale9Image->updateDisplayedColor(Color3B::WHITE);
}

} // namespace mica::ui
