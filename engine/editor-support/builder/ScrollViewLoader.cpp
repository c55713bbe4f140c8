/*
 * Creates a scroll view and routes its document properties to it. Size, flags, scale and direction
 * go straight to setters, while the embedded document becomes the container whose content is
 * scrolled. Names that a handler does not know are passed to the matching NodeLoader handler.
 */
#include "editor-support/builder/ScrollViewLoader.h"

#include <cstring>

#include "controls/ScrollView.h"

namespace builder {

using mica::extension::ScrollView;

namespace {

bool is(const char* name, const char* expected)
{
    return std::strcmp(name, expected) == 0;
}

} // namespace

mica::Node* ScrollViewLoader::createNode(mica::Node*, MCBReader*)
{
    return ScrollView::create();
}

// "contentSize" stops here and is applied as the view size, so the base handler does not see it
// under that name.
void ScrollViewLoader::onHandlePropTypeSize(mica::Node* node, mica::Node* parent, const char* propertyName,
                                            mica::Size size, MCBReader* reader)
{
    if (is(propertyName, "contentSize"))
        static_cast<ScrollView*>(node)->setViewSize(size);
    else
        NodeLoader::onHandlePropTypeSize(node, parent, propertyName, size, reader);
}

// `mcbFileNode` is the root of the embedded document, already built when it arrives here.
void ScrollViewLoader::onHandlePropTypeMCBFile(mica::Node* node, mica::Node* parent, const char* propertyName,
                                               mica::Node* mcbFileNode, MCBReader* reader)
{
    // Leaving early for other names keeps them away from the container swap below.
    if (!is(propertyName, "container")) {
        NodeLoader::onHandlePropTypeMCBFile(node, parent, propertyName, mcbFileNode, reader);
        return;
    }
    // An unreadable sub-document gives no node: the view keeps the container it made itself.
    auto* view = static_cast<ScrollView*>(node);
    view->setContainer(mcbFileNode);
    // Comes after setContainer() so that the inset is updated with the new container in place.
    view->updateInset();
}

void ScrollViewLoader::onHandlePropTypeCheck(mica::Node* node, mica::Node* parent, const char* propertyName,
                                             bool check, MCBReader* reader)
{
    if (is(propertyName, "clipsToBounds"))
        static_cast<ScrollView*>(node)->setClippingToBounds(check);
    else if (is(propertyName, "bounces"))
        static_cast<ScrollView*>(node)->setBounceable(check);
    else
        NodeLoader::onHandlePropTypeCheck(node, parent, propertyName, check, reader);
}

// "scale" goes through the Node interface, so unlike the other properties here it needs no cast to
// ScrollView.
void ScrollViewLoader::onHandlePropTypeFloat(mica::Node* node, mica::Node* parent, const char* propertyName,
                                             float value, MCBReader* reader)
{
    if (is(propertyName, "scale"))
        node->setScale(value);
    else
        NodeLoader::onHandlePropTypeFloat(node, parent, propertyName, value, reader);
}

void ScrollViewLoader::onHandlePropTypeIntegerLabeled(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                      int integerLabeled, MCBReader* reader)
{
    // Once the name is "direction" the base handler is out of the picture, even when the number is
    // rejected below. The range test relies on NONE and BOTH being the lowest and highest
    // enumerators, so a new direction must lie between them or the bounds must change.
    if (!is(propertyName, "direction")) {
        NodeLoader::onHandlePropTypeIntegerLabeled(node, parent, propertyName, integerLabeled, reader);
        return;
    }
    // A value that names no direction is not cast.
    if (integerLabeled >= static_cast<int>(ScrollView::Direction::NONE) &&
        integerLabeled <= static_cast<int>(ScrollView::Direction::BOTH))
        static_cast<ScrollView*>(node)->setDirection(static_cast<ScrollView::Direction>(integerLabeled));
}

} // namespace builder
