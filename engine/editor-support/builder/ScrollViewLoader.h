/*
 * Declares the loader for scroll views. It adds handlers for the value types a scroll view's own
 * properties use and leaves other names to NodeLoader.
 */
#pragma once

#include "editor-support/builder/NodeLoader.h"

namespace builder {

/// "MCScrollView": a `mica::extension::ScrollView` whose container is an embedded document.
class ScrollViewLoader : public NodeLoader {
public:
    // Registered by NodeLoaderLibrary under "MCScrollView".
    static ScrollViewLoader* loader() { return createLoader<ScrollViewLoader>(); }

    mica::Node* createNode(mica::Node* parent, MCBReader* reader) override;
    /// "contentSize" is the view size: the view's own content size is its container's.
    void onHandlePropTypeSize(mica::Node* node, mica::Node* parent, const char* propertyName, mica::Size size,
                              MCBReader* reader) override;
    // Takes "container", the root node of the embedded document.
    void onHandlePropTypeMCBFile(mica::Node* node, mica::Node* parent, const char* propertyName,
                                 mica::Node* mcbFileNode, MCBReader* reader) override;
    // Takes the two switches, "clipsToBounds" and "bounces".
    void onHandlePropTypeCheck(mica::Node* node, mica::Node* parent, const char* propertyName, bool check,
                               MCBReader* reader) override;
    void onHandlePropTypeFloat(mica::Node* node, mica::Node* parent, const char* propertyName, float value,
                               MCBReader* reader) override;
    // Takes "direction"; a number outside the enumeration's range leaves the current direction
    // alone.
    void onHandlePropTypeIntegerLabeled(mica::Node* node, mica::Node* parent, const char* propertyName,
                                        int integerLabeled, MCBReader* reader) override;
};

} // namespace builder
