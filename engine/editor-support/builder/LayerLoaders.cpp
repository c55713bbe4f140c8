/*
 * Creates layers, colour layers, gradient layers and menus for a document and applies their
 * special properties. A handler first checks by cast that the node really is of the expected
 * class, then compares the property name, and passes everything else up the chain towards
 * `NodeLoader`. Menus and colour layers add only their own creation here and inherit the handling
 * of the layer switches.
 */
#include "editor-support/builder/LayerLoaders.h"

#include <cstring>

#include "scene/Layer.h"
#include "scene/Menu.h"

namespace builder {

namespace {
bool is(const char* name, const char* expected)
{
    return std::strcmp(name, expected) == 0;
}
} // namespace

mica::Node* LayerLoader::createNode(mica::Node*, MCBReader*)
{
    return mica::Layer::create();
}

void LayerLoader::onHandlePropTypeCheck(mica::Node* node, mica::Node* parent, const char* propertyName, bool check,
                                        MCBReader* reader)
{
    // An extra property may arrive for an embedded root of another class.
    auto* layer = dynamic_cast<mica::Layer*>(node);
    // The cast result is tested before the name, so a node that is no layer falls through to
    // `NodeLoader` even when the name matches. The mouse and keyboard switches are accepted and
    // ignored: returning early keeps them from reaching `NodeLoader` as unknown names.
    if (layer && is(propertyName, "isTouchEnabled"))
        layer->setTouchEnabled(check);
    else if (layer && is(propertyName, "isAccelerometerEnabled"))
        layer->setAccelerometerEnabled(check);
    else if (layer && (is(propertyName, "isMouseEnabled") || is(propertyName, "isKeyboardEnabled")))
        return;
    else
        NodeLoader::onHandlePropTypeCheck(node, parent, propertyName, check, reader);
}

mica::Node* LayerColorLoader::createNode(mica::Node*, MCBReader*)
{
    return mica::LayerColor::create();
}

mica::Node* LayerGradientLoader::createNode(mica::Node*, MCBReader*)
{
    return mica::LayerGradient::create();
}

void LayerGradientLoader::onHandlePropTypeColor3(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                 mica::Color3B color, MCBReader* reader)
{
    auto* layer = dynamic_cast<mica::LayerGradient*>(node);
    // Both gradient colours arrive through this one handler and are told apart by name. A plain
    // "color" matches neither and goes up the chain.
    if (layer && is(propertyName, "startColor"))
        layer->setStartColor(color);
    else if (layer && is(propertyName, "endColor"))
        layer->setEndColor(color);
    else
        LayerLoader::onHandlePropTypeColor3(node, parent, propertyName, color, reader);
}

void LayerGradientLoader::onHandlePropTypeByte(mica::Node* node, mica::Node* parent, const char* propertyName,
                                               unsigned char byte, MCBReader* reader)
{
    auto* layer = dynamic_cast<mica::LayerGradient*>(node);
    // The opacities are set apart from the colours, so a document may give either without the
    // other.
    if (layer && is(propertyName, "startOpacity"))
        layer->setStartOpacity(byte);
    else if (layer && is(propertyName, "endOpacity"))
        layer->setEndOpacity(byte);
    else
        LayerLoader::onHandlePropTypeByte(node, parent, propertyName, byte, reader);
}

void LayerGradientLoader::onHandlePropTypeBlendFunc(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                    mica::BlendFunc blendFunc, MCBReader* reader)
{
    auto* layer = dynamic_cast<mica::LayerGradient*>(node);
    if (layer && is(propertyName, "blendFunc"))
        layer->setBlendFunc(blendFunc);
    else
        LayerLoader::onHandlePropTypeBlendFunc(node, parent, propertyName, blendFunc, reader);
}

void LayerGradientLoader::onHandlePropTypePoint(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                mica::Vec2 point, MCBReader* reader)
{
    auto* layer = dynamic_cast<mica::LayerGradient*>(node);
    if (layer && is(propertyName, "vector"))
        layer->setVector(point);
    else
        LayerLoader::onHandlePropTypePoint(node, parent, propertyName, point, reader);
}

mica::Node* MenuLoader::createNode(mica::Node*, MCBReader*)
{
    mica::Menu* menu = mica::Menu::create();
    // Creation may yield null, which is passed on to the caller unchanged. The size is zeroed
    // here, before any property is read, so a size from the document still wins.
    if (menu)
        menu->setContentSize(mica::Size::ZERO);
    return menu;
}

} // namespace builder
