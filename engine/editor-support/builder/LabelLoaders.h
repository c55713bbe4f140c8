#pragma once

#include "editor-support/builder/NodeLoader.h"

namespace builder {

/// "MCLabelBMFont": a `mica::Label` with a bitmap font.
class LabelBMFontLoader : public NodeLoader {
public:
    static LabelBMFontLoader* loader() { return createLoader<LabelBMFontLoader>(); }

    mica::Node* createNode(mica::Node* parent, MCBReader* reader) override;
    void onHandlePropTypeColor3(mica::Node* node, mica::Node* parent, const char* propertyName, mica::Color3B color,
                                MCBReader* reader) override;
    void onHandlePropTypeByte(mica::Node* node, mica::Node* parent, const char* propertyName, unsigned char byte,
                              MCBReader* reader) override;
    void onHandlePropTypeBlendFunc(mica::Node* node, mica::Node* parent, const char* propertyName,
                                   mica::BlendFunc blendFunc, MCBReader* reader) override;
    void onHandlePropTypeFntFile(mica::Node* node, mica::Node* parent, const char* propertyName, const char* fntFile,
                                 MCBReader* reader) override;
    void onHandlePropTypeText(mica::Node* node, mica::Node* parent, const char* propertyName, const char* text,
                              MCBReader* reader) override;
};

/// "MCLabelTTF": a `mica::Label` drawn with a system font.
class LabelTTFLoader : public NodeLoader {
public:
    static LabelTTFLoader* loader() { return createLoader<LabelTTFLoader>(); }

    mica::Node* createNode(mica::Node* parent, MCBReader* reader) override;
    void onHandlePropTypeColor3(mica::Node* node, mica::Node* parent, const char* propertyName, mica::Color3B color,
                                MCBReader* reader) override;
    void onHandlePropTypeByte(mica::Node* node, mica::Node* parent, const char* propertyName, unsigned char byte,
                              MCBReader* reader) override;
    void onHandlePropTypeBlendFunc(mica::Node* node, mica::Node* parent, const char* propertyName,
                                   mica::BlendFunc blendFunc, MCBReader* reader) override;
    void onHandlePropTypeFontTTF(mica::Node* node, mica::Node* parent, const char* propertyName, const char* fontTTF,
                                 MCBReader* reader) override;
    void onHandlePropTypeText(mica::Node* node, mica::Node* parent, const char* propertyName, const char* text,
                              MCBReader* reader) override;
    void onHandlePropTypeFloatScale(mica::Node* node, mica::Node* parent, const char* propertyName, float floatScale,
                                    MCBReader* reader) override;
    void onHandlePropTypeIntegerLabeled(mica::Node* node, mica::Node* parent, const char* propertyName,
                                        int integerLabeled, MCBReader* reader) override;
    void onHandlePropTypeSize(mica::Node* node, mica::Node* parent, const char* propertyName, mica::Size size,
                              MCBReader* reader) override;
};

} // namespace builder
