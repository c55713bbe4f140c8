/*
 * Reads the properties of text labels from a document and applies them to a `mica::Label`. Each
 * handler compares the property name with those it knows, sets the matching value on the label and
 * hands other names to `NodeLoader`, so general node properties still work. Text goes through the
 * shared base, while the bitmap font loader adds the font file and the system font loader adds
 * font name, size, alignments and dimensions. The loaders keep no state of their own here:
 * whatever was read lives in the label.
 */
#include "editor-support/builder/LabelLoaders.h"

#include <cmath>
#include <cstring>

#include "text/Label.h"

namespace builder {

namespace {
bool is(const char* name, const char* expected)
{
    return std::strcmp(name, expected) == 0;
}

mica::Label* label(mica::Node* node)
{
    return static_cast<mica::Label*>(node);
}

/// A dimension as the label takes it: fractions cut off, negatives and NaN as 0.
unsigned int dimension(float value)
{
    // Written as a negated comparison because a comparison with NaN is false: `!(value > 0)`
    // therefore catches NaN as well as zero and negatives, which `value <= 0` would not.
    if (!(value > 0))
        return 0;
    // Converting a float outside the target's range is undefined, so large values are capped
    // first. The float constant rounds up to 4294967296, the first value that no longer fits in 32
    // bits; 12.9 passes both tests and becomes 12.
    if (value >= 4294967295.0f)
        return 4294967295u;
    return static_cast<unsigned int>(value);
}
} // namespace

namespace detail {

mica::Node* LabelLoader::createNode(mica::Node*, MCBReader*)
{
    return mica::Label::create();
}

void LabelLoader::onHandlePropTypeText(mica::Node* node, mica::Node* parent, const char* propertyName, const char* text,
                                       MCBReader* reader)
{
    if (is(propertyName, "string"))
        label(node)->setString(text);
    else
        NodeLoader::onHandlePropTypeText(node, parent, propertyName, text, reader);
}

} // namespace detail

void LabelBMFontLoader::onHandlePropTypeFntFile(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                const char* fntFile, MCBReader* reader)
{
    if (is(propertyName, "fntFile"))
        label(node)->setBMFontFilePath(fntFile, mica::Vec2::ZERO);
    else
        NodeLoader::onHandlePropTypeFntFile(node, parent, propertyName, fntFile, reader);
}

void LabelTTFLoader::onHandlePropTypeFontTTF(mica::Node* node, mica::Node* parent, const char* propertyName,
                                             const char* fontTTF, MCBReader* reader)
{
    if (is(propertyName, "fontName"))
        label(node)->setSystemFontName(fontTTF);
    else
        NodeLoader::onHandlePropTypeFontTTF(node, parent, propertyName, fontTTF, reader);
}

void LabelTTFLoader::onHandlePropTypeFloatScale(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                float floatScale, MCBReader* reader)
{
    if (is(propertyName, "fontSize"))
        label(node)->setSystemFontSize(floatScale);
    else
        NodeLoader::onHandlePropTypeFloatScale(node, parent, propertyName, floatScale, reader);
}

void LabelTTFLoader::onHandlePropTypeIntegerLabeled(mica::Node* node, mica::Node* parent, const char* propertyName,
                                                    int integerLabeled, MCBReader* reader)
{
    mica::Label* text = label(node);
    // Values past the enumerations would name no alignment: they are left out.
    if (is(propertyName, "horizontalAlignment")) {
        // The setter takes both alignments at once, so the current vertical one is passed back to
        // keep it. The two properties can thus arrive in either order.
        if (integerLabeled >= 0 && integerLabeled <= static_cast<int>(mica::TextHAlignment::RIGHT))
            text->setAlignment(static_cast<mica::TextHAlignment>(integerLabeled), text->getVerticalAlignment());
    } else if (is(propertyName, "verticalAlignment")) {
        if (integerLabeled >= 0 && integerLabeled <= static_cast<int>(mica::TextVAlignment::BOTTOM))
            text->setAlignment(text->getHorizontalAlignment(), static_cast<mica::TextVAlignment>(integerLabeled));
    } else {
        NodeLoader::onHandlePropTypeIntegerLabeled(node, parent, propertyName, integerLabeled, reader);
    }
}

void LabelTTFLoader::onHandlePropTypeSize(mica::Node* node, mica::Node* parent, const char* propertyName,
                                          mica::Size size, MCBReader* reader)
{
    if (is(propertyName, "dimensions"))
        label(node)->setDimensions(dimension(size.width), dimension(size.height));
    else
        NodeLoader::onHandlePropTypeSize(node, parent, propertyName, size, reader);
}

} // namespace builder

