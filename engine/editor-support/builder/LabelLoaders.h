/*
 * Declares the loaders for the two kinds of text label, both built on one base that creates the
 * label and reads its text. The base puts `ColorLoader` over `NodeLoader`, so a property passes
 * from the most specific handler towards the general one until a name matches. A derived loader
 * overrides just the property types it adds, and its overrides must forward unknown names or the
 * general node properties would be lost.
 */
#pragma once

#include "editor-support/builder/NodeLoader.h"
#include "editor-support/builder/detail/ColorLoader.h"

namespace builder {

namespace detail {

/// What both label kinds read: a new `mica::Label`, its colour, opacity, blend function and "string".
class LabelLoader : public ColorLoader<NodeLoader> {
public:
    mica::Node* createNode(mica::Node* parent, MCBReader* reader) override;
    void onHandlePropTypeText(mica::Node* node, mica::Node* parent, const char* propertyName, const char* text,
                              MCBReader* reader) override;
};

} // namespace detail

/// "MCLabelBMFont": a `mica::Label` with a bitmap font.
class LabelBMFontLoader : public detail::LabelLoader {
public:
    static LabelBMFontLoader* loader() { return createLoader<LabelBMFontLoader>(); }

    void onHandlePropTypeFntFile(mica::Node* node, mica::Node* parent, const char* propertyName, const char* fntFile,
                                 MCBReader* reader) override;
};

/// "MCLabelTTF": a `mica::Label` drawn with a system font.
class LabelTTFLoader : public detail::LabelLoader {
public:
    static LabelTTFLoader* loader() { return createLoader<LabelTTFLoader>(); }

    void onHandlePropTypeFontTTF(mica::Node* node, mica::Node* parent, const char* propertyName, const char* fontTTF,
                                 MCBReader* reader) override;
    void onHandlePropTypeFloatScale(mica::Node* node, mica::Node* parent, const char* propertyName, float floatScale,
                                    MCBReader* reader) override;
    // Serves both alignments; a number outside the enumeration is dropped without reaching
    // `NodeLoader`.
    void onHandlePropTypeIntegerLabeled(mica::Node* node, mica::Node* parent, const char* propertyName,
                                        int integerLabeled, MCBReader* reader) override;
    void onHandlePropTypeSize(mica::Node* node, mica::Node* parent, const char* propertyName, mica::Size size,
                              MCBReader* reader) override;
};

} // namespace builder
