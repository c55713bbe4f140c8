/*
 * Builds plain and nine-slice sprites and applies the properties read for them. Both loaders
 * follow one pattern: match the property name, call the setter on the node, or hand the property
 * to NodeLoader. They treat colour and opacity alike, but differ in the name of the frame
 * property, in the blend function and in sizing. The nine-slice loader also consumes two
 * properties without applying them, so that they do not reach the base handler.
 */
#include "editor-support/builder/SpriteLoaders.h"

#include <cstring>

#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"
#include "widgets/Scale9Sprite.h"

namespace builder {

namespace {
bool is(const char* name, const char* expected)
{
    return std::strcmp(name, expected) == 0;
}
} // namespace

// The sprite starts without a frame; "displayFrame" supplies it later.
mica::Node* SpriteLoader::createNode(mica::Node*, MCBReader*)
{
    return mica::Sprite::create();
}

void SpriteLoader::onHandlePropTypeSpriteFrame(mica::Node* node, mica::Node* parent, const char* propertyName,
                                               mica::SpriteFrame* spriteFrame, MCBReader* reader)
{
    // The name is tested before the pointer, so a "displayFrame" with no frame ends here: the
    // sprite keeps what it shows, and the base handler is not called.
    if (is(propertyName, "displayFrame")) {
        if (spriteFrame)
            static_cast<mica::Sprite*>(node)->setSpriteFrame(spriteFrame);
    } else {
        NodeLoader::onHandlePropTypeSpriteFrame(node, parent, propertyName, spriteFrame, reader);
    }
}

// `flip` must point to two flags, horizontal first. For {true, false} the sprite is mirrored along
// x only.
void SpriteLoader::onHandlePropTypeFlip(mica::Node* node, mica::Node* parent, const char* propertyName, bool* flip,
                                        MCBReader* reader)
{
    if (is(propertyName, "flip")) {
        static_cast<mica::Sprite*>(node)->setFlippedX(flip[0]);
        static_cast<mica::Sprite*>(node)->setFlippedY(flip[1]);
    } else {
        NodeLoader::onHandlePropTypeFlip(node, parent, propertyName, flip, reader);
    }
}

// Colour is set through Node, so no cast to Sprite is needed; the same holds for opacity below.
void SpriteLoader::onHandlePropTypeColor3(mica::Node* node, mica::Node* parent, const char* propertyName,
                                          mica::Color3B color, MCBReader* reader)
{
    if (is(propertyName, "color"))
        node->setColor(color);
    else
        NodeLoader::onHandlePropTypeColor3(node, parent, propertyName, color, reader);
}

void SpriteLoader::onHandlePropTypeByte(mica::Node* node, mica::Node* parent, const char* propertyName,
                                        unsigned char byte, MCBReader* reader)
{
    if (is(propertyName, "opacity"))
        node->setOpacity(byte);
    else
        NodeLoader::onHandlePropTypeByte(node, parent, propertyName, byte, reader);
}

// Unlike the nine-slice loader, this one applies the blend function to the sprite.
void SpriteLoader::onHandlePropTypeBlendFunc(mica::Node* node, mica::Node* parent, const char* propertyName,
                                             mica::BlendFunc blendFunc, MCBReader* reader)
{
    if (is(propertyName, "blendFunc"))
        static_cast<mica::Sprite*>(node)->setBlendFunc(blendFunc);
    else
        NodeLoader::onHandlePropTypeBlendFunc(node, parent, propertyName, blendFunc, reader);
}

mica::Node* Scale9SpriteLoader::createNode(mica::Node*, MCBReader*)
{
    mica::ui::Scale9Sprite* sprite = mica::ui::Scale9Sprite::create();
    // The anchor is set at creation, before the properties arrive, so a later property that sets
    // the anchor can still replace it. The null test covers a failed create(), whose null is then
    // returned to the caller.
    if (sprite)
        sprite->setAnchorPoint(mica::Vec2::ZERO);
    return sprite;
}

// The property is called "spriteFrame" here, not "displayFrame" as for a plain sprite; the two
// names are not interchangeable.
void Scale9SpriteLoader::onHandlePropTypeSpriteFrame(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                     mica::SpriteFrame* spriteFrame, MCBReader* reader)
{
    if (is(propertyName, "spriteFrame")) {
        // The zero rectangle means that no region is given along with the frame; the four insets
        // arrive separately as float properties.
        if (spriteFrame)
            static_cast<mica::ui::Scale9Sprite*>(node)->setSpriteFrame(spriteFrame, mica::Rect::ZERO);
    } else {
        NodeLoader::onHandlePropTypeSpriteFrame(node, parent, propertyName, spriteFrame, reader);
    }
}

void Scale9SpriteLoader::onHandlePropTypeColor3(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                mica::Color3B color, MCBReader* reader)
{
    if (is(propertyName, "color"))
        node->setColor(color);
    else
        NodeLoader::onHandlePropTypeColor3(node, parent, propertyName, color, reader);
}

void Scale9SpriteLoader::onHandlePropTypeByte(mica::Node* node, mica::Node* parent, const char* propertyName,
                                              unsigned char byte, MCBReader* reader)
{
    if (is(propertyName, "opacity"))
        node->setOpacity(byte);
    else
        NodeLoader::onHandlePropTypeByte(node, parent, propertyName, byte, reader);
}

// "blendFunc" is accepted and ignored: it neither changes the sprite nor goes to the base handler.
// Only other names are forwarded.
void Scale9SpriteLoader::onHandlePropTypeBlendFunc(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                   mica::BlendFunc blendFunc, MCBReader* reader)
{
    if (!is(propertyName, "blendFunc"))
        NodeLoader::onHandlePropTypeBlendFunc(node, parent, propertyName, blendFunc, reader);
}

void Scale9SpriteLoader::onHandlePropTypeSize(mica::Node* node, mica::Node* parent, const char* propertyName,
                                              mica::Size size, MCBReader* reader)
{
    // Dropped on purpose before the base handler can see it, so that "preferedSize" is what sizes
    // the sprite. With a "contentSize" of 10 x 10 and a "preferedSize" of 80 x 40, only
    // setPreferredSize() is called, with 80 x 40.
    if (is(propertyName, "contentSize"))
        return;
    // The spelling with one "r" is the key being matched; correcting it would send the property to
    // the base handler instead.
    if (is(propertyName, "preferedSize"))
        static_cast<mica::ui::Scale9Sprite*>(node)->setPreferredSize(size);
    else
        NodeLoader::onHandlePropTypeSize(node, parent, propertyName, size, reader);
}

// Each inset is set on its own as it arrives, so a document may give just some of them, and the
// others keep their current values.
void Scale9SpriteLoader::onHandlePropTypeFloat(mica::Node* node, mica::Node* parent, const char* propertyName,
                                               float value, MCBReader* reader)
{
    // The cast happens before the name is known, but the pointer is used only by the inset
    // branches; other names go on with the original node.
    auto* sprite = static_cast<mica::ui::Scale9Sprite*>(node);
    if (is(propertyName, "insetLeft"))
        sprite->setInsetLeft(value);
    else if (is(propertyName, "insetTop"))
        sprite->setInsetTop(value);
    else if (is(propertyName, "insetRight"))
        sprite->setInsetRight(value);
    else if (is(propertyName, "insetBottom"))
        sprite->setInsetBottom(value);
    else
        NodeLoader::onHandlePropTypeFloat(node, parent, propertyName, value, reader);
}

} // namespace builder
