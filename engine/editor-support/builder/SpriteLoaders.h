/*
 * Declares the loaders for plain and nine-slice sprites. Both derive directly from NodeLoader, so
 * a change to the colour or opacity handling of one does not carry over to the other. Each
 * overrides node creation and the handlers for its own value types, and leaves unknown names to
 * the base class.
 */
#pragma once

#include "editor-support/builder/NodeLoader.h"

namespace builder {

/// "MCSprite": frame, flips, colour, opacity and blend function of a `mica::Sprite`.
class SpriteLoader : public NodeLoader {
public:
    // Registered by NodeLoaderLibrary under "MCSprite".
    static SpriteLoader* loader() { return createLoader<SpriteLoader>(); }

    mica::Node* createNode(mica::Node* parent, MCBReader* reader) override;
    // Takes "displayFrame"; a null frame leaves the sprite unchanged.
    void onHandlePropTypeSpriteFrame(mica::Node* node, mica::Node* parent, const char* propertyName,
                                     mica::SpriteFrame* spriteFrame, MCBReader* reader) override;
    // `flip` points to two flags, x then y.
    void onHandlePropTypeFlip(mica::Node* node, mica::Node* parent, const char* propertyName, bool* flip,
                              MCBReader* reader) override;
    void onHandlePropTypeColor3(mica::Node* node, mica::Node* parent, const char* propertyName, mica::Color3B color,
                                MCBReader* reader) override;
    void onHandlePropTypeByte(mica::Node* node, mica::Node* parent, const char* propertyName, unsigned char byte,
                              MCBReader* reader) override;
    void onHandlePropTypeBlendFunc(mica::Node* node, mica::Node* parent, const char* propertyName,
                                   mica::BlendFunc blendFunc, MCBReader* reader) override;
};

/// "MCScale9Sprite": a nine-slice sprite anchored at (0, 0), sized by "preferedSize".
class Scale9SpriteLoader : public NodeLoader {
public:
    // Registered by NodeLoaderLibrary under "MCScale9Sprite".
    static Scale9SpriteLoader* loader() { return createLoader<Scale9SpriteLoader>(); }

    mica::Node* createNode(mica::Node* parent, MCBReader* reader) override;
    // Takes "spriteFrame"; a null frame leaves the sprite unchanged.
    void onHandlePropTypeSpriteFrame(mica::Node* node, mica::Node* parent, const char* propertyName,
                                     mica::SpriteFrame* spriteFrame, MCBReader* reader) override;
    void onHandlePropTypeColor3(mica::Node* node, mica::Node* parent, const char* propertyName, mica::Color3B color,
                                MCBReader* reader) override;
    void onHandlePropTypeByte(mica::Node* node, mica::Node* parent, const char* propertyName, unsigned char byte,
                              MCBReader* reader) override;
    // Swallows "blendFunc" without applying it and forwards other names.
    void onHandlePropTypeBlendFunc(mica::Node* node, mica::Node* parent, const char* propertyName,
                                   mica::BlendFunc blendFunc, MCBReader* reader) override;
    // Applies "preferedSize" and swallows "contentSize", so the size has one source.
    void onHandlePropTypeSize(mica::Node* node, mica::Node* parent, const char* propertyName, mica::Size size,
                              MCBReader* reader) override;
    // Takes the four insets: "insetLeft", "insetTop", "insetRight" and "insetBottom".
    void onHandlePropTypeFloat(mica::Node* node, mica::Node* parent, const char* propertyName, float value,
                               MCBReader* reader) override;
};

} // namespace builder
