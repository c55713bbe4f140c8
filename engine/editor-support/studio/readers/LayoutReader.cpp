/*
 * Applies stored properties to a Layout from JSON, from a binary node tree or from a FlatBuffers
 * table, and writes such a table from editor XML. Common widget properties are left to
 * WidgetReader. Background colours, image, clipping and size are handled here for JSON and binary,
 * and by the layout_detail helpers for the FlatBuffers paths. A node that is not a Layout is left
 * unchanged. The binary path also relies on m_color and m_opacity, reader members that must hold
 * the current widget's values once its entries have been walked.
 */
#include "editor-support/studio/readers/LayoutReader.h"

#include "core/frame/Director.h"
#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/readers/LayoutBackground.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "widgets/LayoutParameter.h"
#include "widgets/ListView.h"
#include "widgets/PageView.h"

namespace studio {

using mica::Color3B;
using mica::ui::Layout;
using mica::ui::Widget;
using namespace layout_detail;

namespace {

// Keeps the low eight bits, so numbers out of range wrap rather than clamp: 256 becomes 0, 300
// becomes 44 and -1 becomes 255.
uint8_t lowByte(int value) { return static_cast<uint8_t>(value); }
} // namespace

MICA_STUDIO_SHARED_READER(LayoutReader)

int LayoutReader::getResourceType(std::string key) { return serializerResourceType(key); }

void LayoutReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    auto* layout = dynamic_cast<Layout*>(widget);
    if (layout == nullptr)
        return;
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* dic = DictionaryHelper::getInstance();

    // Set after the common properties so that this size stays: the window's size for a layout
    // adapted to the screen, otherwise the stored width and height.
    if (dic->getBooleanValue_json(options, P_AdaptScreen))
        layout->setContentSize(mica::Director::getInstance()->getWinSize());
    else
        layout->setContentSize(mica::Size(dic->getFloatValue_json(options, P_Width),
                                          dic->getFloatValue_json(options, P_Height)));
    layout->setClippingEnabled(dic->getBooleanValue_json(options, "clipAble"));
    const bool scale9 = dic->getBooleanValue_json(options, "backGroundScale9Enable");
    layout->setBackGroundImageScale9Enabled(scale9);

    // The colour defaults depend on the kind of layout.
    int bg[3] = {150, 200, 255};
    int start[3] = {255, 255, 255};
    int end[3] = {150, 200, 255};
    // The first match wins, and ScrollView is tested last so that a kind derived from it can get
    // its own colours. Without bgColorB a ListView gets 255 and a ScrollView 100. No branch
    // changes start, so a missing gradient start is white for every kind.
    if (dynamic_cast<mica::ui::PageView*>(widget) != nullptr) {
        bg[0] = 150, bg[1] = 150, bg[2] = 100;
        end[0] = 255, end[1] = 150, end[2] = 100;
    } else if (dynamic_cast<mica::ui::ListView*>(widget) != nullptr) {
        bg[0] = 150, bg[1] = 150, bg[2] = 255;
        end[0] = 150, end[1] = 150, end[2] = 255;
    } else if (dynamic_cast<mica::ui::ScrollView*>(widget) != nullptr) {
        bg[0] = 255, bg[1] = 150, bg[2] = 100;
        end[0] = 255, end[1] = 150, end[2] = 100;
    }
    // Each channel falls back by itself: on a plain layout, a bgColorR of 10 with the other two
    // keys missing gives (10, 200, 255).
    auto color = [&](const char* r, const char* g, const char* b, const int* defaults) {
        return Color3B(lowByte(dic->getIntValue_json(options, r, defaults[0])),
                       lowByte(dic->getIntValue_json(options, g, defaults[1])),
                       lowByte(dic->getIntValue_json(options, b, defaults[2])));
    };
    const Color3B bgColor = color("bgColorR", "bgColorG", "bgColorB", bg);
    const Color3B startColor = color("bgStartColorR", "bgStartColorG", "bgStartColorB", start);
    const Color3B endColor = color("bgEndColorR", "bgEndColorG", "bgEndColorB", end);

    layout->setBackGroundColorVector(mica::Vec2(dic->getFloatValue_json(options, "vectorX"),
                                                dic->getFloatValue_json(options, "vectorY", -0.5f)));
    const int opacity = dic->getIntValue_json(options, "bgColorOpacity", 100);
    layout->setBackGroundColorType(
        static_cast<Layout::BackGroundColorType>(dic->getIntValue_json(options, "colorType", 1)));
    // The start and end colours and the single colour are both passed on, whichever colour type
    // was chosen above.
    layout->setBackGroundColor(startColor, endColor);
    layout->setBackGroundColor(bgColor);
    layout->setBackGroundColorOpacity(lowByte(opacity));

    loadImageFromJson(layout, &Layout::setBackGroundImage, dic->getSubDictionary_json(options, "backGroundImageData"));

    // A missing inset width or height counts as 1; without nine-slice the insets are not touched.
    if (scale9) {
        layout->setBackGroundImageCapInsets(mica::Rect(dic->getFloatValue_json(options, "capInsetsX"),
                                                       dic->getFloatValue_json(options, "capInsetsY"),
                                                       dic->getFloatValue_json(options, "capInsetsWidth", 1),
                                                       dic->getFloatValue_json(options, "capInsetsHeight", 1)));
    }
    layout->setLayoutType(static_cast<Layout::Type>(dic->getIntValue_json(options, "layoutType")));
    // The background image takes its tint and opacity from the widget's own colour and opacity
    // keys, each 255 when missing.
    layout->setBackGroundImageColor(Color3B(lowByte(dic->getIntValue_json(options, P_ColorR, 255)),
                                            lowByte(dic->getIntValue_json(options, P_ColorG, 255)),
                                            lowByte(dic->getIntValue_json(options, P_ColorB, 255))));
    layout->setBackGroundImageOpacity(lowByte(dic->getIntValue_json(options, P_Opacity, 255)));
    setColorPropsFromJsonDictionary(widget, options);
}

void LayoutReader::setPropsFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* node)
{
    auto* layout = dynamic_cast<Layout*>(widget);
    if (layout == nullptr || node == nullptr)
        return;
    WidgetReader::setPropsFromBinary(widget, loader, node);
    beginSetBasicProperties(widget);

    // Entries are visited one at a time, so colour channels, vector and insets are gathered here
    // and applied together after the walk. A missing colour channel counts as 0, not as the
    // per-kind default of the JSON path, while a missing opacity keeps the value the layout has
    // now.
    int bg[3] = {0, 0, 0}, start[3] = {0, 0, 0}, end[3] = {0, 0, 0};
    float vectorX = 0, vectorY = 0;
    float capsX = 0, capsY = 0, capsWidth = 0, capsHeight = 0;
    int layoutType = 0;
    int opacity = layout->getBackGroundColorOpacity();

    readChildrenFromBinary(widget, loader, node, [&](stExpStudioNode* child, const std::string& key, const char* value) {
        if (key == "clipAble") {
            layout->setClippingEnabled(valueToBool(value));
        } else if (key == "backGroundScale9Enable") {
            layout->setBackGroundImageScale9Enabled(valueToBool(value));
        } else if (key == "bgColorR") {
            bg[0] = valueToInt(value);
        } else if (key == "bgColorG") {
            bg[1] = valueToInt(value);
        } else if (key == "bgColorB") {
            bg[2] = valueToInt(value);
        } else if (key == "bgStartColorR") {
            start[0] = valueToInt(value);
        } else if (key == "bgStartColorG") {
            start[1] = valueToInt(value);
        } else if (key == "bgStartColorB") {
            start[2] = valueToInt(value);
        } else if (key == "bgEndColorR") {
            end[0] = valueToInt(value);
        } else if (key == "bgEndColorG") {
            end[1] = valueToInt(value);
        } else if (key == "bgEndColorB") {
            end[2] = valueToInt(value);
        } else if (key == "vectorX") {
            vectorX = valueToFloat(value);
        } else if (key == "vectorY") {
            vectorY = valueToFloat(value);
        } else if (key == "bgColorOpacity") {
            opacity = valueToInt(value);
        } else if (key == "colorType") {
            layout->setBackGroundColorType(static_cast<Layout::BackGroundColorType>(valueToInt(value)));
        } else if (key == "backGroundImageData") {
            // An entry without children holds no resource to read, so the current background image
            // stays.
            if (child->GetChildNum() > 0 && child->GetChildArray(loader) != nullptr)
                loadImageFromBinary(layout, &Layout::setBackGroundImage, loader, child);
        } else if (key == "capInsetsX") {
            capsX = valueToFloat(value);
        } else if (key == "capInsetsY") {
            capsY = valueToFloat(value);
        } else if (key == "capInsetsWidth") {
            capsWidth = valueToFloat(value);
        } else if (key == "capInsetsHeight") {
            capsHeight = valueToFloat(value);
        } else if (key == "layoutType") {
            layoutType = valueToInt(value);
        }
    });
    auto color = [](const int* c) { return Color3B(lowByte(c[0]), lowByte(c[1]), lowByte(c[2])); };
    layout->setBackGroundColor(color(start), color(end));
    layout->setBackGroundColor(color(bg));
    layout->setBackGroundColorVector(mica::Vec2(vectorX, vectorY));
    layout->setBackGroundColorOpacity(lowByte(opacity));
    // The callback above does not assign m_color or m_opacity; they are read here, after the walk,
    // to give the background image the widget's colour and opacity.
    layout->setBackGroundImageColor(m_color);
    layout->setBackGroundImageOpacity(lowByte(m_opacity));
    // The nine-slice flag was put on the layout during the walk, so asking for it here makes the
    // order of the flag and inset entries irrelevant.
    if (layout->isBackGroundImageScale9Enabled())
        layout->setBackGroundImageCapInsets(mica::Rect(capsX, capsY, capsWidth, capsHeight));
    layout->setLayoutType(static_cast<Layout::Type>(layoutType));
    endSetBasicProperties(widget);
}

flatbuffers::Offset<flatbuffers::Table> LayoutReader::createOptionsWithFlatBuffers(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    // The common options are finished first because FlatBuffers cannot build a table while another
    // is open; createBackgroundOptions then just stores their offset.
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    auto typeOf = [this](const std::string& type) { return getResourceType(type); };
    return createBackgroundOptions(objectData, builder, widgetOptions, typeOf, fbs::CreateLayoutOptions);
}

void LayoutReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    auto* layout = dynamic_cast<Layout*>(node);
    if (layout == nullptr || options == nullptr)
        return;
    const auto* table = reinterpret_cast<const fbs::LayoutOptions*>(options);
    // The order is background, common options, size. applySize asks whether the layout follows its
    // content, and the size it sets has to stand over any set earlier: a nine-slice layout with a
    // scale9Size of 200 by 50 ends at that size even if its common size is 100 by 100.
    applyBackground(layout, table, table->nodeOptions());
    WidgetReader::getInstance()->setPropsWithFlatBuffers(layout, widgetOptionsOf(options));
    applySize(layout, table, table->nodeOptions());
}

mica::Node* LayoutReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    Layout* layout = Layout::create();
    // Null options still give a Layout, returned just as it was created.
    if (layout != nullptr)
        setPropsWithFlatBuffers(layout, options);
    return layout;
}

} // namespace studio
