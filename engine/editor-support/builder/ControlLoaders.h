#pragma once

#include "editor-support/builder/NodeLoader.h"

namespace builder {

/// Base of the control loaders: "enabled", "selected" and the control callback ("mcControl").
class ControlLoader : public NodeLoader {
public:
    mica::Node* createNode(mica::Node* parent, MCBReader* reader) override = 0;
    void onHandlePropTypeCheck(mica::Node* node, mica::Node* parent, const char* propertyName, bool check,
                               MCBReader* reader) override;
    /// The callback reaches its target only while the target lives: the control calls a small
    /// relay (a component of the control named "mica.builder.control.<n>") that checks it.
    void onHandlePropTypeBlockControl(mica::Node* node, mica::Node* parent, const char* propertyName,
                                      BlockControlData* blockControlData, MCBReader* reader) override;
};

/// "MCControlButton": titles, fonts, colours and backgrounds per state of a control button.
class ControlButtonLoader : public ControlLoader {
public:
    static ControlButtonLoader* loader() { return createLoader<ControlButtonLoader>(); }

    mica::Node* createNode(mica::Node* parent, MCBReader* reader) override;
    void onHandlePropTypeCheck(mica::Node* node, mica::Node* parent, const char* propertyName, bool check,
                               MCBReader* reader) override;
    void onHandlePropTypeString(mica::Node* node, mica::Node* parent, const char* propertyName, const char* string,
                                MCBReader* reader) override;
    void onHandlePropTypeFontTTF(mica::Node* node, mica::Node* parent, const char* propertyName, const char* fontTTF,
                                 MCBReader* reader) override;
    void onHandlePropTypeFloatScale(mica::Node* node, mica::Node* parent, const char* propertyName, float floatScale,
                                    MCBReader* reader) override;
    void onHandlePropTypeColor3(mica::Node* node, mica::Node* parent, const char* propertyName, mica::Color3B color,
                                MCBReader* reader) override;
    void onHandlePropTypeSpriteFrame(mica::Node* node, mica::Node* parent, const char* propertyName,
                                     mica::SpriteFrame* spriteFrame, MCBReader* reader) override;
    void onHandlePropTypePoint(mica::Node* node, mica::Node* parent, const char* propertyName, mica::Vec2 point,
                               MCBReader* reader) override;
    void onHandlePropTypeSize(mica::Node* node, mica::Node* parent, const char* propertyName, mica::Size size,
                              MCBReader* reader) override;
};

} // namespace builder
