/*
 * Loads scroll views from three layout forms, UI JSON, the old binary tree and FlatBuffers tables,
 * and turns editor XML into such a table. The JSON and old binary paths let LayoutReader apply the
 * inherited layout properties first, then add inner container size, direction and bounce. The
 * FlatBuffers paths go through WidgetReader and the background helpers instead.
 * createNodeWithFlatBuffers makes the view and passes it to setPropsWithFlatBuffers, which reads
 * the table that createOptionsWithFlatBuffers lays out. Defaults differ between the forms: a
 * missing inner size gives 200 x 200 from JSON, 0 x 0 from old binary and 200 x 300 from XML.
 */
#include "editor-support/studio/readers/ScrollViewReader.h"

#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/readers/LayoutBackground.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "widgets/ScrollView.h"

namespace studio {

using mica::ui::ScrollView;
using mica::ui::Widget;
using namespace layout_detail;

MICA_STUDIO_SHARED_READER(ScrollViewReader)

int ScrollViewReader::getResourceType(std::string key) { return serializerResourceType(key); }

void ScrollViewReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    auto* view = dynamic_cast<ScrollView*>(widget);
    if (view == nullptr)
        return;
    LayoutReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* dic = DictionaryHelper::getInstance();
    view->setInnerContainerSize(mica::Size(dic->getFloatValue_json(options, "innerWidth", 200),
                                           dic->getFloatValue_json(options, "innerHeight", 200)));
    // The stored number is the enum value itself, so renumbering ScrollView::Direction would
    // change the meaning of existing layouts. JSON holds it as a float; a missing key gives 1.0,
    // which becomes 1.
    view->setDirection(static_cast<ScrollView::Direction>(
        truncatedInt(dic->getFloatValue_json(options, "direction", 1.0f))));
    view->setBounceEnabled(dic->getBooleanValue_json(options, "bounceEnable"));
    setColorPropsFromJsonDictionary(widget, options);
}

void ScrollViewReader::setPropsFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* node)
{
    auto* view = dynamic_cast<ScrollView*>(widget);
    if (view == nullptr || node == nullptr)
        return;
    LayoutReader::setPropsFromBinary(widget, loader, node);

    // Width and height arrive as separate children in whatever order the file has them, so they
    // are collected here and applied together after the loop.
    float innerWidth = 0, innerHeight = 0;
    // This is a second walk over the children of the same node, after LayoutReader has done its
    // own, and it picks out just the four scroll view keys.
    forEachChildFromBinary(loader, node, [&](stExpStudioNode*, const std::string& key, const char* value) {
        if (key == "innerWidth")
            innerWidth = valueToFloat(value);
        else if (key == "innerHeight")
            innerHeight = valueToFloat(value);
        else if (key == "direction")
            view->setDirection(static_cast<ScrollView::Direction>(valueToInt(value)));
        else if (key == "bounceEnable")
            view->setBounceEnabled(valueToBool(value));
    });
    view->setInnerContainerSize(mica::Size(innerWidth, innerHeight));
}

flatbuffers::Offset<flatbuffers::Table> ScrollViewReader::createOptionsWithFlatBuffers(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);

    XmlBackground background;
    float innerWidth = 200, innerHeight = 300;
    int direction = 0;
    bool bounceEnabled = false;
    for (const tinyxml2::XMLAttribute* attribute = objectData->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        const std::string key = attribute->Name();
        const char* value = attribute->Value();
        // The background gets first pick of the attributes; what it recognises is consumed and
        // never reaches the scroll view keys below.
        if (background.readAttribute(key, value))
            continue;
        // The texts map to the numbers that the load path casts back to ScrollView::Direction:
        // "Horizontal" is written as 2 and comes back as Direction 2. Unknown text leaves the 0
        // set above.
        if (key == "ScrollDirectionType") {
            const std::string text = value;
            if (text == "Vertical")
                direction = 1;
            else if (text == "Horizontal")
                direction = 2;
            else if (text == "Vertical_Horizontal")
                direction = 3;
        } else if (key == "IsBounceEnabled") {
            bounceEnabled = isTrue(value);
        }
    }
    auto typeOf = [this](const std::string& type) { return getResourceType(type); };
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (background.readChild(child, builder, typeOf))
            continue;
        if (std::strcmp(child->Name(), "InnerNodeSize") == 0) {
            innerWidth = toFloat(child->Attribute("Width"));
            innerHeight = toFloat(child->Attribute("Height"));
        }
    }

    // Must come before CreateScrollViewOptions, because FlatBuffers does not allow one table to be
    // built while another is open.
    auto fileData = background.file.create(builder);
    const fbs::Color bgColor = XmlBackground::flat(background.bgColor);
    const fbs::Color startColor = XmlBackground::flat(background.bgStartColor);
    const fbs::Color endColor = XmlBackground::flat(background.bgEndColor);
    const fbs::ColorVector vector = background.colorVector();
    const fbs::CapInsets caps = background.capInsets();
    const fbs::FlatSize scale9Size = background.scale9Size();
    const fbs::FlatSize innerSize(innerWidth, innerHeight);
    // The colours, vector, caps and sizes are FlatBuffers structs, stored inline in the table.
    // They are passed by address and copied during this call, so locals are enough.
    auto options = fbs::CreateScrollViewOptions(
        *builder, flatbuffers::Offset<fbs::WidgetOptions>(widgetOptions.o), fileData, background.clipEnabled, &bgColor,
        &startColor, &endColor, background.colorType, static_cast<uint8_t>(background.bgColorOpacity), &vector, &caps,
        &scale9Size, background.scale9Enabled, &innerSize, direction, bounceEnabled);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void ScrollViewReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    auto* view = dynamic_cast<ScrollView*>(node);
    if (view == nullptr || options == nullptr)
        return;
    const auto* table = reinterpret_cast<const fbs::ScrollViewOptions*>(options);
    applyBackground(view, table, table->nodeOptions());
    // An absent struct field reads as null, in which case the view keeps the inner size it already
    // has.
    if (const fbs::FlatSize* inner = table->innerSize())
        view->setInnerContainerSize(mica::Size(inner->width(), inner->height()));
    view->setDirection(static_cast<ScrollView::Direction>(table->direction()));
    view->setBounceEnabled(table->bounceEnabled());
    WidgetReader::getInstance()->setPropsWithFlatBuffers(view, widgetOptionsOf(options));
    // Size is applied last, after the common widget properties, so no later step in this method
    // can replace it.
    applySize(view, table, table->nodeOptions());
}

mica::Node* ScrollViewReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    ScrollView* view = ScrollView::create();
    if (view != nullptr)
        setPropsWithFlatBuffers(view, options);
    return view;
}

} // namespace studio
