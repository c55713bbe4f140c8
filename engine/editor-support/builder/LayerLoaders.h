#pragma once

#include "editor-support/builder/NodeLoader.h"
#include "editor-support/builder/detail/ColorLoader.h"

namespace builder {

/// "MCLayer": a `mica::Layer` with its touch and accelerometer switches.
class LayerLoader : public NodeLoader {
public:
    static LayerLoader* loader() { return createLoader<LayerLoader>(); }

    mica::Node* createNode(mica::Node* parent, MCBReader* reader) override;
    void onHandlePropTypeCheck(mica::Node* node, mica::Node* parent, const char* propertyName, bool check,
                               MCBReader* reader) override;
};

/// "MCLayerColor": colour, opacity and blend function of a `mica::LayerColor`.
class LayerColorLoader : public detail::ColorLoader<LayerLoader> {
public:
    static LayerColorLoader* loader() { return createLoader<LayerColorLoader>(); }

    mica::Node* createNode(mica::Node* parent, MCBReader* reader) override;
};

/// "MCLayerGradient": the two colours, opacities, direction and blend function of a
/// `mica::LayerGradient` (its plain "color" and "opacity" are not taken).
class LayerGradientLoader : public LayerLoader {
public:
    static LayerGradientLoader* loader() { return createLoader<LayerGradientLoader>(); }

    mica::Node* createNode(mica::Node* parent, MCBReader* reader) override;
    void onHandlePropTypeColor3(mica::Node* node, mica::Node* parent, const char* propertyName, mica::Color3B color,
                                MCBReader* reader) override;
    void onHandlePropTypeByte(mica::Node* node, mica::Node* parent, const char* propertyName, unsigned char byte,
                              MCBReader* reader) override;
    void onHandlePropTypeBlendFunc(mica::Node* node, mica::Node* parent, const char* propertyName,
                                   mica::BlendFunc blendFunc, MCBReader* reader) override;
    void onHandlePropTypePoint(mica::Node* node, mica::Node* parent, const char* propertyName, mica::Vec2 point,
                               MCBReader* reader) override;
};

/// "MCMenu": a `mica::Menu` of zero size until the document sets one.
class MenuLoader : public LayerLoader {
public:
    static MenuLoader* loader() { return createLoader<MenuLoader>(); }

    mica::Node* createNode(mica::Node* parent, MCBReader* reader) override;
};

} // namespace builder
