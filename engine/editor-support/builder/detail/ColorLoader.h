#pragma once

#include <cstring>

#include "editor-support/builder/NodeLoader.h"
#include "renderer/TextureProtocol.h"
#include "scene/Node.h"

namespace builder::detail {

/**
 * @brief The "color", "opacity" and "blendFunc" properties that labels and colour layers read
 * alike, added to the loader `Base`.
 *
 * Any other property, and a blend function for a node that has none (an embedded root of another
 * class), goes on to `Base`.
 */
template <typename Base>
class ColorLoader : public Base {
public:
    void onHandlePropTypeColor3(mica::Node* node, mica::Node* parent, const char* propertyName, mica::Color3B color,
                                MCBReader* reader) override
    {
        if (std::strcmp(propertyName, "color") == 0)
            node->setColor(color);
        else
            Base::onHandlePropTypeColor3(node, parent, propertyName, color, reader);
    }

    void onHandlePropTypeByte(mica::Node* node, mica::Node* parent, const char* propertyName, unsigned char byte,
                              MCBReader* reader) override
    {
        if (std::strcmp(propertyName, "opacity") == 0)
            node->setOpacity(byte);
        else
            Base::onHandlePropTypeByte(node, parent, propertyName, byte, reader);
    }

    void onHandlePropTypeBlendFunc(mica::Node* node, mica::Node* parent, const char* propertyName,
                                   mica::BlendFunc blendFunc, MCBReader* reader) override
    {
        auto* blend = dynamic_cast<mica::BlendProtocol*>(node);
        if (blend && std::strcmp(propertyName, "blendFunc") == 0)
            blend->setBlendFunc(blendFunc);
        else
            Base::onHandlePropTypeBlendFunc(node, parent, propertyName, blendFunc, reader);
    }
};

} // namespace builder::detail
