/*
 * Applies the properties of menu items that NodeLoader::parseProperties has read: the callback,
 * the enabled flag and the frames of an image item. Each handler takes the names it knows and
 * passes the others to the NodeLoader handler of the same kind, which sets, keeps or logs them.
 */
#include "editor-support/builder/MenuItemLoaders.h"

#include <cstring>

#include "scene/MenuItem.h"

namespace builder {

namespace {
bool is(const char* name, const char* expected)
{
    return std::strcmp(name, expected) == 0;
}
} // namespace

void MenuItemLoader::onHandlePropTypeBlock(mica::Node* node, mica::Node* parent, const char* propertyName,
                                           BlockData* blockData, MCBReader* reader)
{
    if (!is(propertyName, "block")) {
        NodeLoader::onHandlePropTypeBlock(node, parent, propertyName, blockData, reader);
        return;
    }
    // A block without a usable callback arrives as null, because parseProperties passes it on
    // unchecked; the item then keeps the callback it has.
    if (!blockData || !blockData->selMenuHandler || !blockData->target)
        return;
    // The target is not retained (it often holds the item): a target that is gone gets no call.
    mica::WeakRef<mica::Ref> target(blockData->target);
    const SEL_MenuHandler handler = blockData->selMenuHandler;
    // The cast relies on createNode having built a menu item. Handler and target are captured by
    // value because the block data is freed as soon as this handler returns.
    static_cast<mica::MenuItem*>(node)->setCallback([target, handler](mica::Ref* sender) {
        if (mica::Ref* alive = target.get())
            (alive->*handler)(sender);
    });
}

void MenuItemLoader::onHandlePropTypeCheck(mica::Node* node, mica::Node* parent, const char* propertyName, bool check,
                                           MCBReader* reader)
{
    if (is(propertyName, "isEnabled"))
        static_cast<mica::MenuItem*>(node)->setEnabled(check);
    else
        NodeLoader::onHandlePropTypeCheck(node, parent, propertyName, check, reader);
}

mica::Node* MenuItemImageLoader::createNode(mica::Node*, MCBReader*)
{
    return mica::MenuItemImage::create();
}

void MenuItemImageLoader::onHandlePropTypeSpriteFrame(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                      mica::SpriteFrame* spriteFrame, MCBReader* reader)
{
    auto* item = static_cast<mica::MenuItemImage*>(node);
    if (is(propertyName, "normalSpriteFrame")) {
        // A null frame leaves the item's frame as it was. The name still counts as known, so it is
        // not passed on and logged.
        if (spriteFrame)
            item->setNormalSpriteFrame(spriteFrame);
    } else if (is(propertyName, "selectedSpriteFrame")) {
        if (spriteFrame)
            item->setSelectedSpriteFrame(spriteFrame);
    } else if (is(propertyName, "disabledSpriteFrame")) {
        if (spriteFrame)
            item->setDisabledSpriteFrame(spriteFrame);
    } else {
        NodeLoader::onHandlePropTypeSpriteFrame(node, parent, propertyName, spriteFrame, reader);
    }
}

} // namespace builder
