/*
 * Declares the loaders for menu items: a base that handles what menu items share, and a loader for
 * image items that adds their frames. A new kind of item derives from the base, supplies
 * createNode and overrides the handlers for its own properties.
 */
#pragma once

#include "editor-support/builder/NodeLoader.h"

namespace builder {

/// Base of the menu item loaders: the callback ("block") and "isEnabled".
class MenuItemLoader : public NodeLoader {
public:
    void onHandlePropTypeBlock(mica::Node* node, mica::Node* parent, const char* propertyName, BlockData* blockData,
                               MCBReader* reader) override;
    void onHandlePropTypeCheck(mica::Node* node, mica::Node* parent, const char* propertyName, bool check,
                               MCBReader* reader) override;

protected:
    // Made pure again because NodeLoader's version creates a plain node, which the handlers here
    // would wrongly cast to a menu item.
    mica::Node* createNode(mica::Node* parent, MCBReader* reader) override = 0;
};

/// "MCMenuItemImage": the three frames of a `mica::MenuItemImage`.
class MenuItemImageLoader : public MenuItemLoader {
public:
    static MenuItemImageLoader* loader() { return createLoader<MenuItemImageLoader>(); }

    mica::Node* createNode(mica::Node* parent, MCBReader* reader) override;
    void onHandlePropTypeSpriteFrame(mica::Node* node, mica::Node* parent, const char* propertyName,
                                     mica::SpriteFrame* spriteFrame, MCBReader* reader) override;
};

} // namespace builder
