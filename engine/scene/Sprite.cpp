/*
 * Turns a texture, image file or sprite frame into one textured, coloured quad and keeps that quad
 * current as the rectangle, flips, colour and transform change. The factories end in
 * `initWithTexture`, which sets the texture before the rectangle because texture coordinates are
 * fractions of the texture's size. A sprite on its own keeps its quad in node space and queues a
 * quad command when visited. A sprite linked to a batch node instead marks itself dirty, and
 * `updateTransform` later writes its quad, in the batch node's space, into the shared atlas.
 * Changes to a batched sprite's children must therefore reach both the node tree and the batch
 * node.
 */
#include "scene/Sprite.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <typeinfo>
#include <utility>

#include "core/base/Log.h"
#include "core/base/StringFormat.h"
#include "core/frame/Director.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "scene/Animation.h"
#include "scene/AnimationCache.h"
#include "scene/Camera.h"
#include "scene/SpriteBatchNode.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"
#include "scene/detail/TextureLoading.h"

namespace mica {

namespace {

// Pixels per point. Rectangles and sizes are held in points, while texture dimensions and the
// rectangles given to `SpriteFrame::createWithTexture` are in pixels: at a factor of 2, x = 10
// points is pixel 20.
float contentScale()
{
    return Director::getInstance()->getContentScaleFactor();
}

} // namespace

Sprite* Sprite::create()
{
    return autoreleaseIfInit(new (std::nothrow) Sprite(), [](Sprite* s) { return s->init(); });
}

Sprite* Sprite::create(const std::string& filename)
{
    return autoreleaseIfInit(new (std::nothrow) Sprite(), [&](Sprite* s) { return s->initWithFile(filename); });
}

Sprite* Sprite::create(const std::string& filename, const Rect& rect)
{
    return autoreleaseIfInit(new (std::nothrow) Sprite(), [&](Sprite* s) { return s->initWithFile(filename, rect); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture)
{
    // Its init requires a texture; a script's nil (or a texture already freed) makes nothing.
    if (!texture)
        return nullptr;
    return autoreleaseIfInit(new (std::nothrow) Sprite(), [&](Sprite* s) { return s->initWithTexture(texture); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    return autoreleaseIfInit(new (std::nothrow) Sprite(), [&](Sprite* s) { return s->initWithTexture(texture, rect, rotated); });
}

// A null frame gives a null sprite, before anything is allocated.
Sprite* Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame)
        return nullptr;
    return autoreleaseIfInit(new (std::nothrow) Sprite(), [&](Sprite* s) { return s->initWithSpriteFrame(spriteFrame); });
}

// The name is looked up in the frame cache alone; nothing is loaded from disk for an unknown name,
// which is logged and gives null.
Sprite* Sprite::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    if (!frame) {
        log("Sprite: no sprite frame named \"%s\"", spriteFrameName.c_str());
        return nullptr;
    }
    return createWithSpriteFrame(frame);
}

// The batch node's link to this sprite is weak, so it has to be told before the object goes, or it
// would keep a dangling pointer. The texture reference released here is the one `setTexture` took.
Sprite::~Sprite()
{
    if (m_batchNode)
        m_batchNode->unlinkSprite(this);
    if (m_texture)
        m_texture->release();
}

// With no texture, `setTexture` substitutes the white one, and the zero rectangle gives a quad
// without area, so nothing shows until a rectangle is set.
bool Sprite::init()
{
    return initWithTexture(nullptr, Rect::ZERO);
}

bool Sprite::initWithTexture(Texture2D* texture)
{
    // Debug builds stop here; with NDEBUG the assert disappears and the test below makes the init
    // fail instead of dereferencing null.
    assert(texture && "Sprite::initWithTexture: a texture is required");
    if (!texture)
        return false;
    return initWithTexture(texture, Rect(Vec2::ZERO, texture->getContentSize()));
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect)
{
    return initWithTexture(texture, rect, false);
}

bool Sprite::initWithFile(const std::string& filename)
{
    Texture2D* texture = detail::addImage(filename);
    if (!texture) {
        log("Sprite: couldn't load \"%s\"", filename.c_str());
        return false;
    }
    return initWithTexture(texture, Rect(Vec2::ZERO, texture->getContentSize()));
}

bool Sprite::initWithFile(const std::string& filename, const Rect& rect)
{
    Texture2D* texture = detail::addImage(filename);
    if (!texture) {
        log("Sprite: couldn't load \"%s\"", filename.c_str());
        return false;
    }
    return initWithTexture(texture, rect);
}

bool Sprite::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    if (!frame) {
        log("Sprite: no sprite frame named \"%s\"", spriteFrameName.c_str());
        return false;
    }
    return initWithSpriteFrame(frame);
}

// Runs in two steps: the plain init resets all state using the frame's rectangle, then
// `setSpriteFrame` adds what that init does not know, namely the trim offset, the rotation and the
// untrimmed size.
bool Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame)
        return false;
    // A frame whose texture file does not load would otherwise show the white texture.
    Texture2D* texture = spriteFrame->getTexture();
    if (!texture) {
        log("Sprite: the sprite frame has no texture (\"%s\" does not load)", spriteFrame->getTextureFilename().c_str());
        return false;
    }
    const bool ok = initWithTexture(texture, spriteFrame->getRect());
    setSpriteFrame(spriteFrame);
    return ok;
}

// The init the other forms end in. It can run on a sprite already in use, so it first drops any
// batch link and then resets the fields. `m_plainSprite` is computed here rather than in the
// constructor because, while Sprite's constructor runs, `typeid(*this)` is Sprite even for a
// subclass.
bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    bool result = false;
    // Fixed for the object's life: a subclass may transform or draw otherwise.
    m_plainSprite = typeid(*this) == typeid(Sprite);
    if (Node::init()) {
        // Unlink while the pointer is still known; after it is cleared, the old batch node could
        // no longer be told. `setTexture` below also needs it null, since it ignores its argument
        // for a batched sprite.
        if (m_batchNode)
            m_batchNode->unlinkSprite(this);
        m_batchNode = nullptr;
        m_recursiveDirty = false;
        m_dirty = false;
        m_opacityModifyRGB = true;
        m_blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        m_flippedX = m_flippedY = false;
        setAnchorPoint(Vec2(0.5f, 0.5f));
        m_offsetPosition = Vec2::ZERO;

        m_quad = V3F_C4B_T2F_Quad();
        m_quad.bl.colors = m_quad.br.colors = m_quad.tl.colors = m_quad.tr.colors = Color4B::WHITE;

        setGLProgramState(
            GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));

        // Order matters: `setTextureRect` divides by the size of the current texture, so with the
        // old texture still in place the coordinates would be wrong.
        setTexture(texture);
        setTextureRect(rect, rotated, rect.size);
        setBatchNode(nullptr);
        result = true;
    }
    // `setBatchNode(nullptr)` has just cleared both flags. They are raised again so that the first
    // `updateTransform` after joining a batch computes the quad and does not skip it as up to
    // date.
    m_recursiveDirty = true;
    setDirty(true);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Texture and rectangle

void Sprite::setTexture(const std::string& filename)
{
    Texture2D* texture = detail::addImage(filename);
    if (!texture)
        log("Sprite: couldn't load \"%s\"", filename.c_str());
    // A failed load passes null on, which selects the white texture; the zero rectangle set next
    // then leaves the quad without area.
    setTexture(texture);
    setTextureRect(texture ? Rect(Vec2::ZERO, texture->getContentSize()) : Rect::ZERO);
}

// The sprite owns one reference to its texture: the new one is retained, the old one released, and
// the destructor drops the last. Setting the same texture again leaves the count and the blend
// function alone.
void Sprite::setTexture(Texture2D* texture)
{
    if (!texture)
        texture = detail::whiteTexture();
    // A batched sprite draws with the batch node's texture, whatever it is given.
    if (!m_batchNode && m_texture != texture) {
        if (texture)
            texture->retain();
        if (m_texture)
            m_texture->release();
        m_texture = texture;
        updateBlendFunc();
    }
}

// Keeps blending and vertex colour in agreement: a premultiplied texture needs a vertex colour
// multiplied by opacity too, or a fading sprite would look too bright. A change of texture thus
// replaces any blend function set earlier.
void Sprite::updateBlendFunc()
{
    if (m_texture && m_texture->hasPremultipliedAlpha()) {
        m_blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        setOpacityModifyRGB(true);
    } else {
        m_blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
        setOpacityModifyRGB(false);
    }
}

void Sprite::setTextureRect(const Rect& rect)
{
    setTextureRect(rect, false, rect.size);
}

// Places the trimmed rectangle inside the untrimmed content size. `m_rectRotated` is stored first
// because `setTextureCoords` reads it, and the content size must be in place before the offset is
// derived from it.
void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize)
{
    m_rectRotated = rotated;
    setContentSize(untrimmedSize);
    setVertexRect(rect);
    setTextureCoords(rect);

    Vec2 relativeOffset = m_unflippedOffsetPositionFromCenter;
    if (m_flippedX)
        relativeOffset.x = -relativeOffset.x;
    if (m_flippedY)
        relativeOffset.y = -relativeOffset.y;

    // The frame's offset is measured between centres, while the quad needs its lower-left corner.
    // For content 100x80, a rectangle of 60x40 and offset (5, -10), the corner is (5 + 20, -10 +
    // 20) = (25, 10); flipped in x it is (-5 + 20, 10) = (15, 10).
    m_offsetPosition.x = relativeOffset.x + (m_contentSize.width - m_rect.size.width) / 2;
    m_offsetPosition.y = relativeOffset.y + (m_contentSize.height - m_rect.size.height) / 2;

    // A batched quad must be in the batch node's space, which needs the ancestors' transforms, so
    // its corners wait for `updateTransform`. Unbatched corners stay in node space and the draw
    // command carries the transform.
    if (m_batchNode)
        setDirty(true);
    else
        setQuadPositionsFromRect();
}

// Writes untransformed corners, starting at the trim offset. All have z = 0, which is what allows
// the command to be told that the quad is flat.
void Sprite::setQuadPositionsFromRect()
{
    const float x1 = m_offsetPosition.x;
    const float y1 = m_offsetPosition.y;
    const float x2 = x1 + m_rect.size.width;
    const float y2 = y1 + m_rect.size.height;
    m_quad.bl.vertices = Vec3(x1, y1, 0);
    m_quad.br.vertices = Vec3(x2, y1, 0);
    m_quad.tl.vertices = Vec3(x1, y2, 0);
    m_quad.tr.vertices = Vec3(x2, y2, 0);
    m_quadCommand.setQuadsInPlane(true);
}

void Sprite::setTextureCoords(const Rect& rectInPoints)
{
    const float scale = contentScale();
    const Rect rect(rectInPoints.origin.x * scale, rectInPoints.origin.y * scale, rectInPoints.size.width * scale,
                    rectInPoints.size.height * scale);

    // A batched sprite is drawn with the atlas's texture, so its coordinates must be fractions of
    // that one and not of `m_texture`. With no texture the previous coordinates stay.
    Texture2D* texture = m_batchNode ? (m_textureAtlas ? m_textureAtlas->getTexture() : nullptr) : m_texture;
    if (!texture)
        return;
    const float atlasWidth = static_cast<float>(texture->getPixelsWide());
    const float atlasHeight = static_cast<float>(texture->getPixelsHigh());

    // A rotated frame is stored turned 90 degrees clockwise, while `rect.size` keeps the upright
    // size, so height runs across the texture and width down it. In a 512x256 texture at scale 1,
    // the rectangle (64, 32, 128, 64) gives left 0.125, right (64 + 64) / 512 = 0.25, top 0.125
    // and bottom (32 + 128) / 256 = 0.625.
    if (m_rectRotated) {
        float left = rect.origin.x / atlasWidth;
        float right = (rect.origin.x + rect.size.height) / atlasWidth;
        float top = rect.origin.y / atlasHeight;
        float bottom = (rect.origin.y + rect.size.width) / atlasHeight;
        // The sprite's horizontal axis runs down the texture here, so a flip in x swaps top and
        // bottom, the reverse of the upright case.
        if (m_flippedX)
            std::swap(top, bottom);
        if (m_flippedY)
            std::swap(left, right);
        m_quad.bl.texCoords = Tex2F(left, top);
        m_quad.br.texCoords = Tex2F(left, bottom);
        m_quad.tl.texCoords = Tex2F(right, top);
        m_quad.tr.texCoords = Tex2F(right, bottom);
    } else {
        // The same rectangle stored upright gives left 0.125, right 192 / 512 = 0.375, top 0.125
        // and bottom 96 / 256 = 0.375. Top is the smaller value, because texture rows count
        // downwards while the node's y axis points up.
        float left = rect.origin.x / atlasWidth;
        float right = (rect.origin.x + rect.size.width) / atlasWidth;
        float top = rect.origin.y / atlasHeight;
        float bottom = (rect.origin.y + rect.size.height) / atlasHeight;
        if (m_flippedX)
            std::swap(left, right);
        if (m_flippedY)
            std::swap(top, bottom);
        m_quad.bl.texCoords = Tex2F(left, bottom);
        m_quad.br.texCoords = Tex2F(right, bottom);
        m_quad.tl.texCoords = Tex2F(left, top);
        m_quad.tr.texCoords = Tex2F(right, top);
    }
}

// ---------------------------------------------------------------------------------------------
// Frames

void Sprite::setSpriteFrame(const std::string& spriteFrameName)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    if (!frame) {
        log("Sprite: no sprite frame named \"%s\"", spriteFrameName.c_str());
        return;
    }
    setSpriteFrame(frame);
}

// The offset is stored first and the texture second, because `setTextureRect` at the end uses
// both. A null frame leaves the sprite as it was.
void Sprite::setSpriteFrame(SpriteFrame* newFrame)
{
    if (!newFrame)
        return;
    m_unflippedOffsetPositionFromCenter = newFrame->getOffset();
    Texture2D* texture = newFrame->getTexture();
    if (texture != m_texture)
        setTexture(texture);
    m_rectRotated = newFrame->isRotated();
    setTextureRect(newFrame->getRect(), m_rectRotated, newFrame->getOriginalSize());
}

// Textures are compared by GL name, with 0 standing for none on either side. The offset is
// compared in its unflipped form, so flipping a sprite does not change the answer.
bool Sprite::isFrameDisplayed(SpriteFrame* frame) const
{
    if (!frame)
        return false;
    Texture2D* frameTexture = frame->getTexture();
    const GLuint frameName = frameTexture ? frameTexture->getName() : 0;
    const GLuint ownName = m_texture ? m_texture->getName() : 0;
    return frame->getRect().equals(m_rect) && frameName == ownName &&
           frame->getOffset().equals(m_unflippedOffsetPositionFromCenter);
}

// Builds a frame from the current state, converting points back to pixels: at a scale of 2, the
// rectangle (10, 20, 30, 40) becomes (20, 40, 60, 80). The unflipped offset is used, so the flips
// do not end up in the frame.
SpriteFrame* Sprite::getSpriteFrame() const
{
    const float scale = contentScale();
    const Rect rectInPixels(m_rect.origin.x * scale, m_rect.origin.y * scale, m_rect.size.width * scale,
                            m_rect.size.height * scale);
    return SpriteFrame::createWithTexture(m_texture, rectInPixels, m_rectRotated,
                                          m_unflippedOffsetPositionFromCenter * scale, m_contentSize * scale);
}

void Sprite::setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t frameIndex)
{
    Animation* animation = AnimationCache::getInstance()->getAnimation(animationName);
    if (!animation) {
        log("Sprite: no animation named \"%s\"", animationName.c_str());
        return;
    }
    const Vector<AnimationFrame*>& frames = animation->getFrames();
    // The index counts from 0, so with 4 frames 0 to 3 are accepted. Anything else is logged and
    // the current frame stays.
    if (frameIndex < 0 || frameIndex >= frames.size()) {
        log("Sprite: animation \"%s\" has no frame %ld", animationName.c_str(), static_cast<long>(frameIndex));
        return;
    }
    setSpriteFrame(frames.at(frameIndex)->getSpriteFrame());
}

// ---------------------------------------------------------------------------------------------
// Flags and colour

void Sprite::setFlippedX(bool flippedX)
{
    if (m_flippedX == flippedX)
        return;
    m_flippedX = flippedX;
    // A flip changes both the texture coordinates and the side on which the trim margin lies, so
    // the whole rectangle is applied again with its current values.
    setTextureRect(m_rect, m_rectRotated, m_contentSize);
}

void Sprite::setFlippedY(bool flippedY)
{
    if (m_flippedY == flippedY)
        return;
    m_flippedY = flippedY;
    setTextureRect(m_rect, m_rectRotated, m_contentSize);
}

void Sprite::setOpacityModifyRGB(bool modify)
{
    if (m_opacityModifyRGB == modify)
        return;
    m_opacityModifyRGB = modify;
    updateColor();
}

// Multiplies the colour by opacity when `m_opacityModifyRGB` is on: (200, 100, 50) at opacity 128
// becomes (100, 50, 25), rounded down, with alpha 128. A batched sprite with an atlas slot writes
// the quad at once; without a slot it is marked dirty, so that `updateTransform` delivers the
// colour later.
void Sprite::updateColor()
{
    Color4B color(m_displayedColor.r, m_displayedColor.g, m_displayedColor.b, m_displayedOpacity);
    if (m_opacityModifyRGB) {
        color.r = static_cast<uint8_t>(color.r * m_displayedOpacity / 255);
        color.g = static_cast<uint8_t>(color.g * m_displayedOpacity / 255);
        color.b = static_cast<uint8_t>(color.b * m_displayedOpacity / 255);
    }
    m_quad.bl.colors = m_quad.br.colors = m_quad.tl.colors = m_quad.tr.colors = color;

    if (m_batchNode) {
        if (hasQuadInAtlas())
            m_textureAtlas->updateQuad(&m_quad, m_atlasIndex);
        else
            setDirty(true);
    }
}

// ---------------------------------------------------------------------------------------------
// Transform setters

void Sprite::markTransformChangedNow()
{
    // Descendant sprites have to be marked as well: each one's transform to the batch is its
    // parent's multiplied by its own, so theirs is stale as soon as this one moves.
    m_recursiveDirty = true;
    setDirty(true);
    if (!children().empty())
        setDirtyRecursively(true);
}

void Sprite::setDirtyRecursively(bool value)
{
    m_recursiveDirty = value;
    setDirty(value);
    // Children that are not sprites are passed over together with whatever lies below them.
    for (Node* child : children()) {
        if (auto* sprite = dynamic_cast<Sprite*>(child))
            sprite->setDirtyRecursively(true);
    }
}

void Sprite::setPosition(const Vec2& position)
{
    // Node's form only forwards to the virtual two-float one: call it without the detour.
    setPosition(position.x, position.y);
    markTransformChanged();
}

// The setters from here to `setVisible` share one pattern: Node stores the value first, then the
// sprite is marked, so that a batched quad is recomputed from the new value. A subclass or new
// setter that skips the mark would leave the old quad in the atlas.
void Sprite::setPosition(float x, float y)
{
    Node::setPosition(x, y);
    markTransformChanged();
}

void Sprite::setPositionZ(float positionZ)
{
    Node::setPositionZ(positionZ);
    markTransformChanged();
}

void Sprite::setRotation(float rotation)
{
    Node::setRotation(rotation);
    markTransformChanged();
}

void Sprite::setRotationSkewX(float rotationX)
{
    Node::setRotationSkewX(rotationX);
    markTransformChanged();
}

void Sprite::setRotationSkewY(float rotationY)
{
    Node::setRotationSkewY(rotationY);
    markTransformChanged();
}

void Sprite::setSkewX(float skewX)
{
    Node::setSkewX(skewX);
    markTransformChanged();
}

void Sprite::setSkewY(float skewY)
{
    Node::setSkewY(skewY);
    markTransformChanged();
}

void Sprite::setScaleX(float scaleX)
{
    Node::setScaleX(scaleX);
    markTransformChanged();
}

void Sprite::setScaleY(float scaleY)
{
    Node::setScaleY(scaleY);
    markTransformChanged();
}

void Sprite::setScale(float scale)
{
    Node::setScale(scale);
    markTransformChanged();
}

void Sprite::setScale(float scaleX, float scaleY)
{
    Node::setScale(scaleX, scaleY);
    markTransformChanged();
}

void Sprite::setAnchorPoint(const Vec2& anchorPoint)
{
    Node::setAnchorPoint(anchorPoint);
    markTransformChanged();
}

// Visibility counts as a transform change because `updateTransform` is where a hidden batched
// sprite's quad, and those of its descendants, are collapsed.
void Sprite::setVisible(bool visible)
{
    Node::setVisible(visible);
    markTransformChanged();
}

void Sprite::ignoreAnchorPointForPosition(bool value)
{
    Node::ignoreAnchorPointForPosition(value);
}

// ---------------------------------------------------------------------------------------------
// Batching

void Sprite::setBatchNode(SpriteBatchNode* spriteBatchNode)
{
    // Weak: the batch node clears the link when it goes, and is told when this sprite goes.
    if (spriteBatchNode != m_batchNode) {
        if (m_batchNode)
            m_batchNode->unlinkSprite(this);
        if (spriteBatchNode)
            spriteBatchNode->linkSprite(this);
    }
    m_batchNode = spriteBatchNode;
    // Outside a batch the slot and atlas mean nothing, and the corners may still be in the old
    // batch node's space, so they are rebuilt in node space. On joining, the transform starts as
    // identity until `updateTransform` computes the real one.
    if (!m_batchNode) {
        m_atlasIndex = INDEX_NOT_INITIALIZED;
        setTextureAtlas(nullptr);
        m_recursiveDirty = false;
        setDirty(false);
        setQuadPositionsFromRect();
    } else {
        m_transformToBatch = Mat4::IDENTITY;
        setTextureAtlas(m_batchNode->getTextureAtlas());
    }
}

// The limit is the atlas's capacity, not its number of used quads: with a capacity of 29, index 28
// is accepted and 29 is refused, keeping the old index. Without an atlas there is nothing to check
// against, so `hasQuadInAtlas` tests the range again before each write.
void Sprite::setAtlasIndex(ssize_t atlasIndex)
{
    // Scripts set it too, and the index decides where the sprite's quad is written.
    if (atlasIndex != INDEX_NOT_INITIALIZED && m_textureAtlas
        && (atlasIndex < 0 || atlasIndex >= m_textureAtlas->getCapacity())) {
        log("Sprite: atlas index %ld is outside the batch node's atlas", static_cast<long>(atlasIndex));
        return;
    }
    m_atlasIndex = atlasIndex;
}

bool Sprite::hasQuadInAtlas() const
{
    return m_textureAtlas && m_atlasIndex >= 0 && m_atlasIndex < m_textureAtlas->getCapacity();
}

// Brings a batched sprite's quad up to date. Parents must be processed before children, because a
// child reads `m_transformToBatch` and `m_shouldBeHidden` from its parent sprite; Node's part
// therefore runs last.
void Sprite::updateTransform()
{
    if (isDirty()) {
        // In a batch every ancestor below the batch node is a sprite; a script can still link a
        // sprite to a batch it is not in.
        const auto* parentSprite = m_parent != m_batchNode ? dynamic_cast<const Sprite*>(m_parent) : nullptr;
        // A hidden sprite keeps its atlas slot, so all four corners are put on one point and the
        // quad covers no pixels. `m_shouldBeHidden` carries this down to descendants that are
        // visible themselves.
        if (!m_visible || (parentSprite && parentSprite->m_shouldBeHidden)) {
            m_quad.br.vertices = m_quad.tl.vertices = m_quad.tr.vertices = m_quad.bl.vertices = Vec3(0, 0, 0);
            m_quadCommand.setQuadsInPlane(true);
            m_shouldBeHidden = true;
        } else {
            m_shouldBeHidden = false;
            // Directly under the batch node, the parent's space already is the batch node's space,
            // so no further product is needed.
            if (!parentSprite)
                m_transformToBatch = getNodeToParentTransform();
            else
                m_transformToBatch = parentSprite->m_transformToBatch * getNodeToParentTransform();

            // The matrix is column-major: elements 12 and 13 are the translation, 0 and 1 the
            // image of the x axis, 4 and 5 that of the y axis. `sr2` holds element 4 negated,
            // hence the minus signs below. With a quarter turn counterclockwise and translation
            // (100, 50), the corner (10, 0) lands on (100, 60).
            const Mat4& m = m_transformToBatch;
            const float x = m.m[12];
            const float y = m.m[13];
            const float cr = m.m[0];
            const float sr = m.m[1];
            const float cr2 = m.m[5];
            const float sr2 = -m.m[4];
            const float x1 = m_offsetPosition.x;
            const float y1 = m_offsetPosition.y;
            const float x2 = x1 + m_rect.size.width;
            const float y2 = y1 + m_rect.size.height;
            const float z = m_positionZ;
            m_quad.bl.vertices = Vec3(x1 * cr - y1 * sr2 + x, x1 * sr + y1 * cr2 + y, z);
            m_quad.br.vertices = Vec3(x2 * cr - y1 * sr2 + x, x2 * sr + y1 * cr2 + y, z);
            m_quad.tr.vertices = Vec3(x2 * cr - y2 * sr2 + x, x2 * sr + y2 * cr2 + y, z);
            m_quad.tl.vertices = Vec3(x1 * cr - y2 * sr2 + x, x1 * sr + y2 * cr2 + y, z);
            m_quadCommand.setQuadsInPlane(z == 0);
        }
        if (hasQuadInAtlas())
            m_textureAtlas->updateQuad(&m_quad, m_atlasIndex);
        m_recursiveDirty = false;
        setDirty(false);
    }
    Node::updateTransform();
}

// ---------------------------------------------------------------------------------------------
// Children

void Sprite::addChild(Node* child, int zOrder, int tag)
{
    if (!child)
        return;
    auto* sprite = dynamic_cast<Sprite*>(child);
    // Checked over the child's whole subtree before the tree is touched, so a refusal leaves
    // nothing to undo.
    if (m_batchNode && !SpriteBatchNode::holdsOnlySprites(child)) {
        log("Sprite: addChild: a batched sprite's children must be sprites, as must theirs");
        return;
    }
    Node::addChild(child, zOrder, tag);
    // Only what the tree took: the batch node does not hold its descendants.
    if (m_batchNode && sprite && child->getParent() == this) {
        m_batchNode->appendChild(sprite);
        // An already dirty sprite has marked its ancestors before, so the walk upwards is needed
        // only for the first change since the last sort.
        if (!m_reorderChildDirty)
            setReorderChildDirtyRecursively();
    }
}

void Sprite::addChild(Node* child, int zOrder, const std::string& name)
{
    if (!child)
        return;
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (m_batchNode && !SpriteBatchNode::holdsOnlySprites(child)) {
        log("Sprite: addChild: a batched sprite's children must be sprites, as must theirs");
        return;
    }
    Node::addChild(child, zOrder, name);
    // Only what the tree took: the batch node does not hold its descendants.
    if (m_batchNode && sprite && child->getParent() == this) {
        m_batchNode->appendChild(sprite);
        if (!m_reorderChildDirty)
            setReorderChildDirtyRecursively();
    }
}

// In a batch, drawing order is the order of quads in the atlas, so the ancestors and the batch
// node are told too. Once the flag is set they already know, and further reorders before the next
// sort skip this.
void Sprite::reorderChild(Node* child, int zOrder)
{
    if (!child)
        return;
    if (m_batchNode && !m_reorderChildDirty) {
        setReorderChildDirtyRecursively();
        m_batchNode->reorderBatch(true);
    }
    Node::reorderChild(child, zOrder);
}

void Sprite::removeChild(Node* child, bool cleanup)
{
    // The quad leaves the atlas first, while the child is certainly alive: removing it from the
    // tree may drop its last reference.
    if (m_batchNode) {
        if (auto* sprite = dynamic_cast<Sprite*>(child))
            m_batchNode->removeSpriteFromAtlas(sprite);
    }
    Node::removeChild(child, cleanup);
}

void Sprite::removeAllChildrenWithCleanup(bool cleanup)
{
    // As in `removeChild`, the atlas is cleared of the children before the tree lets go of them.
    if (m_batchNode) {
        for (Node* child : children()) {
            if (auto* sprite = dynamic_cast<Sprite*>(child))
                m_batchNode->removeSpriteFromAtlas(sprite);
        }
    }
    Node::removeAllChildrenWithCleanup(cleanup);
}

// The sort is stable, so children that compare equal keep their relative order. In a batch it goes
// on into the children, since the atlas order depends on the whole subtree; those whose flag is
// clear return at once.
void Sprite::sortAllChildren()
{
    if (!m_reorderChildDirty)
        return;
    std::stable_sort(children().begin(), children().end(), nodeComparisonLess);
    numberChildren();
    if (m_batchNode) {
        for (Node* child : children())
            child->sortAllChildren();
    }
    m_reorderChildDirty = false;
}

// Keeps the rule that a dirty sprite has dirty sprite ancestors up to the batch node, which lets
// `sortAllChildren` reach a change deep down from the top. The same rule justifies the early
// return. Without a batch node the walk ends at the root.
void Sprite::setReorderChildDirtyRecursively()
{
    if (m_reorderChildDirty)
        return;
    m_reorderChildDirty = true;
    Node* node = m_parent;
    while (node && node != m_batchNode) {
        if (auto* sprite = dynamic_cast<Sprite*>(node))
            sprite->setReorderChildDirtyRecursively();
        node = node->getParent();
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing

// Sprite::draw's body, inlined into the visit of a plain sprite.
inline void Sprite::queueQuadCommand(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // The answer kept from another camera's pass, or from before the last move, does not hold.
    if ((flags & FLAGS_TRANSFORM_DIRTY) || m_insideBoundsContext != renderer->getVisibilityContext()) {
        m_insideBounds = renderer->checkVisibility(transform, m_contentSize, &m_visibilityCache);
        m_insideBoundsContext = renderer->getVisibilityContext();
    }
    if (!m_insideBounds || !m_texture)
        return;
    // The command and the quad are members passed by address, so they are still there when the
    // queue is drawn after this call returns; locals would not be. `m_modelViewIs2D` describes
    // `m_modelViewTransform` alone, so any other matrix passed to `draw` is treated as not 2D.
    m_quadCommand.init(m_globalZOrder, m_texture->getName(), getGLProgramState(), m_blendFunc, &m_quad, 1, transform,
                       &transform == &m_modelViewTransform && m_modelViewIs2D);
    renderer->addCommand(&m_quadCommand);
}

void Sprite::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Every sprite comes here every frame. A plain Sprite (not a subclass, whose transform or draw
    // may differ) without children needs neither the Director's matrix stack (its draw does not
    // read it) nor any virtual call.
    if (!m_plainSprite || hasChildSlots()) {
        Node::visit(renderer, parentTransform, parentFlags);
        return;
    }
    if (!m_visible)
        return;
    // Done before the camera test, so the flags and the transform are handled even when this
    // camera does not see the sprite.
    const uint32_t flags = processLeafParentFlags(parentTransform, parentFlags);
    // isVisitableByVisitingCamera, without the call.
    const Camera* camera = Camera::getVisitingCamera();
    // The sprite is drawn when its mask shares a bit with the camera's flag: flag 2 with mask 3
    // passes, flag 2 with mask 1 does not. With no visiting camera, or with the mask test off, it
    // is always queued.
    if (camera == nullptr || (camera->getCameraFlag() & m_cameraMask) != 0 || Camera::isMaskTestOff())
        queueQuadCommand(renderer, m_modelViewTransform, flags);
}

// Reached through `Node::visit` by sprites with children and by subclasses that do not override
// it; the result matches the short path in `visit`.
void Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    queueQuadCommand(renderer, transform, flags);
}

std::string Sprite::getDescription() const
{
    int textureName = 0;
    // Reports the texture actually drawn with, which for a batched sprite is the atlas's; 0 means
    // there is none.
    if (m_batchNode) {
        Texture2D* texture = m_batchNode->getTextureAtlas()->getTexture();
        textureName = texture ? static_cast<int>(texture->getName()) : 0;
    } else if (m_texture) {
        textureName = static_cast<int>(m_texture->getName());
    }
    return StringUtils::format("<Sprite | Tag = %d, TextureID = %d>", m_tag, textureName);
}

} // namespace mica
