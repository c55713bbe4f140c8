#pragma once

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <tinyxml2.h>

#include "editor-support/studio/layout/CSParseBinary_generated.h"
#include "editor-support/studio/readers/ReaderResources.h"
#include "editor-support/studio/readers/WidgetReader.h"
#include "widgets/Layout.h"

// The background group that the layout, scroll view, list view and page view option tables share
// field for field: read from editor XML, and applied to a layout from any of those tables.
namespace studio::layout_detail {

inline bool isTrue(const char* value) { return value != nullptr && std::strcmp(value, "True") == 0; }
inline float toFloat(const char* value) { return value ? static_cast<float>(std::atof(value)) : 0.0f; }
inline int toInt(const char* value) { return value ? std::atoi(value) : 0; }

/// A float from a file truncated toward zero, held to the int range (NaN gives 0).
inline int truncatedInt(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483520.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(value);
}

/// The editor XML start values and readings of the background group.
struct XmlBackground {
    bool clipEnabled{false};
    bool scale9Enabled{false};
    int colorType{0};
    int bgColorOpacity{255};
    mica::Color3B bgColor{0, 0, 0};
    mica::Color3B bgStartColor{0, 0, 0};
    mica::Color3B bgEndColor{0, 0, 0};
    float vectorX{0};
    float vectorY{-0.5f};
    float capsX{0}, capsY{0}, capsWidth{0}, capsHeight{0};
    float scale9Width{0}, scale9Height{0};
    XmlResource file;

    /// True when the attribute belongs to the group.
    bool readAttribute(const std::string& key, const char* value)
    {
        if (key == "ClipAble")
            clipEnabled = isTrue(value);
        else if (key == "Scale9Enable")
            scale9Enabled = isTrue(value);
        else if (key == "ComboBoxIndex")
            colorType = toInt(value);
        else if (key == "BackColorAlpha")
            bgColorOpacity = toInt(value);
        else if (key == "Scale9OriginX")
            capsX = toFloat(value);
        else if (key == "Scale9OriginY")
            capsY = toFloat(value);
        else if (key == "Scale9Width")
            capsWidth = toFloat(value);
        else if (key == "Scale9Height")
            capsHeight = toFloat(value);
        else
            return false;
        return true;
    }

    /// True when the child element belongs to the group. Reads "Size" only once "Scale9Enable" was read true.
    bool readChild(const tinyxml2::XMLElement* child, flatbuffers::FlatBufferBuilder* builder,
                   const std::function<int(const std::string&)>& typeOf)
    {
        const std::string name = child->Name();
        if (name == "Size") {
            if (scale9Enabled) {
                scale9Width = toFloat(child->Attribute("X"));
                scale9Height = toFloat(child->Attribute("Y"));
            }
        } else if (name == "SingleColor") {
            bgColor = colorOf(child);
        } else if (name == "FirstColor") {
            bgStartColor = colorOf(child);
        } else if (name == "EndColor") {
            bgEndColor = colorOf(child);
        } else if (name == "ColorVector") {
            vectorX = toFloat(child->Attribute("ScaleX"));
            vectorY = toFloat(child->Attribute("ScaleY"));
        } else if (name == "FileData") {
            file.read(child, builder, typeOf);
        } else {
            return false;
        }
        return true;
    }

    static mica::Color3B colorOf(const tinyxml2::XMLElement* element)
    {
        return mica::Color3B(static_cast<uint8_t>(toInt(element->Attribute("R"))),
                             static_cast<uint8_t>(toInt(element->Attribute("G"))),
                             static_cast<uint8_t>(toInt(element->Attribute("B"))));
    }
    static fbs::Color flat(const mica::Color3B& c) { return fbs::Color(255, c.r, c.g, c.b); }
    fbs::ColorVector colorVector() const { return fbs::ColorVector(vectorX, vectorY); }
    fbs::CapInsets capInsets() const { return fbs::CapInsets(capsX, capsY, capsWidth, capsHeight); }
    fbs::FlatSize scale9Size() const { return fbs::FlatSize(scale9Width, scale9Height); }
};

/// The options of a widget whose element holds only the common and background groups (layout,
/// page view); `create` is its options table's maker, which takes the background in one order.
template <typename Create>
flatbuffers::Offset<flatbuffers::Table> createBackgroundOptions(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder,
    flatbuffers::Offset<flatbuffers::Table> widgetOptions, const std::function<int(const std::string&)>& typeOf,
    Create create)
{
    XmlBackground background;
    for (const tinyxml2::XMLAttribute* attribute = objectData->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next())
        background.readAttribute(attribute->Name(), attribute->Value());
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
        background.readChild(child, builder, typeOf);

    auto fileData = background.file.create(builder);
    const fbs::Color bgColor = XmlBackground::flat(background.bgColor);
    const fbs::Color startColor = XmlBackground::flat(background.bgStartColor);
    const fbs::Color endColor = XmlBackground::flat(background.bgEndColor);
    const fbs::ColorVector vector = background.colorVector();
    const fbs::CapInsets caps = background.capInsets();
    const fbs::FlatSize scale9Size = background.scale9Size();
    auto options = create(*builder, flatbuffers::Offset<fbs::WidgetOptions>(widgetOptions.o), fileData,
                          background.clipEnabled, &bgColor, &startColor, &endColor, background.colorType,
                          static_cast<uint8_t>(background.bgColorOpacity), &vector, &caps, &scale9Size,
                          background.scale9Enabled);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

inline mica::Color3B colorOf(const fbs::Color* color)
{
    return color ? mica::Color3B(color->r(), color->g(), color->b()) : mica::Color3B(0, 0, 0);
}

/// Clipping, nine-slice switch, background colours and image, then the widget's colour and opacity
/// from its common options. Absent structs read as zeros.
template <typename Options>
void applyBackground(mica::ui::Layout* layout, const Options* table, const fbs::WidgetOptions* common)
{
    layout->setClippingEnabled(table->clipEnabled());
    layout->setBackGroundImageScale9Enabled(table->backGroundScale9Enabled());
    const fbs::ColorVector* vector = table->colorVector();
    layout->setBackGroundColorVector(vector ? mica::Vec2(vector->vectorX(), vector->vectorY()) : mica::Vec2::ZERO);
    layout->setBackGroundColorType(static_cast<mica::ui::Layout::BackGroundColorType>(table->colorType()));
    layout->setBackGroundColor(colorOf(table->bgStartColor()), colorOf(table->bgEndColor()));
    layout->setBackGroundColor(colorOf(table->bgColor()));
    layout->setBackGroundColorOpacity(table->bgColorOpacity());
    if (const fbs::ResourceData* image = table->backGroundImageData())
        loadImageFromTable(layout, &mica::ui::Layout::setBackGroundImage, image);
    const fbs::Color* color = common ? common->color() : nullptr;
    if (color != nullptr)
        layout->setColor(mica::Color3B(color->r(), color->g(), color->b()));
    layout->setOpacity(common ? common->alpha() : 255);
}

/// The nine-slice insets and size, or else the common size unless the widget follows its content.
template <typename Options>
void applySize(mica::ui::Layout* layout, const Options* table, const fbs::WidgetOptions* common)
{
    if (table->backGroundScale9Enabled()) {
        if (const fbs::CapInsets* caps = table->capInsets())
            layout->setBackGroundImageCapInsets(mica::Rect(caps->x(), caps->y(), caps->width(), caps->height()));
        if (const fbs::FlatSize* size = table->scale9Size())
            layout->setContentSize(mica::Size(size->width(), size->height()));
    } else if (!layout->isIgnoreContentAdaptWithSize()) {
        const fbs::FlatSize* size = common ? common->size() : nullptr;
        if (size != nullptr)
            layout->setContentSize(mica::Size(size->width(), size->height()));
    }
}

} // namespace studio::layout_detail
