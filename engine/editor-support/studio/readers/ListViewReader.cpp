/*
 * Reads and writes what a list view adds to a widget: direction, item gravity and margin, bounce
 * and the size of the inner container. For JSON and binary it runs ScrollViewReader first and then
 * applies the list's own values. The FlatBuffers paths do not call that reader but combine the
 * shared background helpers with WidgetReader. In a table, direction and gravity travel as editor
 * texts, which createOptionsWithFlatBuffers copies unchanged and setPropsWithFlatBuffers turns
 * into enum values.
 */
#include "editor-support/studio/readers/ListViewReader.h"

#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/readers/LayoutBackground.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "widgets/ListView.h"

namespace studio {

using mica::ui::ListView;
using mica::ui::ScrollView;
using mica::ui::Widget;
using namespace layout_detail;

MICA_STUDIO_SHARED_READER(ListViewReader)

int ListViewReader::getResourceType(std::string key) { return serializerResourceType(key); }

void ListViewReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    auto* list = dynamic_cast<ListView*>(widget);
    if (list == nullptr)
        return;
    ScrollViewReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* dic = DictionaryHelper::getInstance();
    // The direction is read as a float and cut to an int before the enum cast: 2.9 gives 2, NaN
    // gives 0, and huge values stop at the int limits, where a direct cast would be undefined.
    // Whether the result names a real direction is not checked.
    list->setDirection(static_cast<ScrollView::Direction>(truncatedInt(dic->getFloatValue_json(options, "direction", 2))));
    list->setGravity(static_cast<ListView::Gravity>(dic->getIntValue_json(options, "gravity", 3)));
    list->setItemsMargin(dic->getFloatValue_json(options, "itemMargin"));
}

void ListViewReader::setPropsFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* node)
{
    auto* list = dynamic_cast<ListView*>(widget);
    if (list == nullptr || node == nullptr)
        return;
    ScrollViewReader::setPropsFromBinary(widget, loader, node);
    // Values are applied as they are met, so a missing entry leaves the list as it was, without
    // the fallbacks of 2 and 3 that the JSON path uses.
    forEachChildFromBinary(loader, node, [&](stExpStudioNode*, const std::string& key, const char* value) {
        if (key == "direction")
            list->setDirection(static_cast<ScrollView::Direction>(valueToInt(value)));
        else if (key == "gravity")
            list->setGravity(static_cast<ListView::Gravity>(valueToInt(value)));
        else if (key == "itemMargin")
            list->setItemsMargin(valueToFloat(value));
    });
}

flatbuffers::Offset<flatbuffers::Table> ListViewReader::createOptionsWithFlatBuffers(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);

    XmlBackground background;
    // This size holds only when there is no InnerNodeSize element; if there is one, a missing
    // Width or Height attribute reads as 0.
    float innerWidth = 200, innerHeight = 300;
    bool bounceEnabled = false;
    int itemMargin = 0;
    std::string directionType, horizontalType, verticalType;
    for (const tinyxml2::XMLAttribute* attribute = objectData->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        const std::string key = attribute->Name();
        const char* value = attribute->Value();
        // The background group claims its keys first; Scale9Width and Scale9Height, for instance,
        // are taken there as inset sizes.
        if (background.readAttribute(key, value))
            continue;
        // Only the exact text "True" switches bounce on, and the margin is cut to a whole number:
        // "7.5" is stored as 7.
        if (key == "IsBounceEnabled")
            bounceEnabled = isTrue(value);
        else if (key == "ItemMargin")
            itemMargin = toInt(value);
        else if (key == "DirectionType")
            directionType = value;
        else if (key == "HorizontalType")
            horizontalType = value;
        else if (key == "VerticalType")
            verticalType = value;
    }
    auto typeOf = [this](const std::string& type) { return getResourceType(type); };
    // Children are read after all attributes because the background takes "Size" only when the
    // nine-slice flag is already known.
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (background.readChild(child, builder, typeOf))
            continue;
        if (std::strcmp(child->Name(), "InnerNodeSize") == 0) {
            innerWidth = toFloat(child->Attribute("Width"));
            innerHeight = toFloat(child->Attribute("Height"));
        }
    }

    // The file data and strings must be in the buffer before the table is begun. A type text that
    // was absent is written as an empty string, and an empty direction is read back as horizontal.
    auto fileData = background.file.create(builder);
    auto directionOffset = builder->CreateString(directionType);
    auto horizontalOffset = builder->CreateString(horizontalType);
    auto verticalOffset = builder->CreateString(verticalType);
    const fbs::Color bgColor = XmlBackground::flat(background.bgColor);
    const fbs::Color startColor = XmlBackground::flat(background.bgStartColor);
    const fbs::Color endColor = XmlBackground::flat(background.bgEndColor);
    const fbs::ColorVector vector = background.colorVector();
    const fbs::CapInsets caps = background.capInsets();
    const fbs::FlatSize scale9Size = background.scale9Size();
    const fbs::FlatSize innerSize(innerWidth, innerHeight);
    // The direction is carried by the direction type text; its number stays at the default.
    auto options = fbs::CreateListViewOptions(
        *builder, flatbuffers::Offset<fbs::WidgetOptions>(widgetOptions.o), fileData, background.clipEnabled, &bgColor,
        &startColor, &endColor, background.colorType, static_cast<uint8_t>(background.bgColorOpacity), &vector, &caps,
        &scale9Size, background.scale9Enabled, &innerSize, 0, bounceEnabled, itemMargin, directionOffset,
        horizontalOffset, verticalOffset);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void ListViewReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    auto* list = dynamic_cast<ListView*>(node);
    if (list == nullptr || options == nullptr)
        return;
    const auto* table = reinterpret_cast<const fbs::ListViewOptions*>(options);
    applyBackground(list, table, table->widgetOptions());
    if (const fbs::FlatSize* inner = table->innerSize())
        list->setInnerContainerSize(mica::Size(inner->width(), inner->height()));
    list->setBounceEnabled(table->bounceEnabled());

    // The direction decides which text gives the gravity: verticalType for a horizontal list,
    // horizontalType for a vertical one. "Vertical" with "Align_Right" gives RIGHT, and with no
    // horizontal text LEFT. An unknown alignment leaves the gravity alone, and an unknown
    // direction leaves both as they were.
    const std::string direction = stringOf(table->directionType());
    if (direction.empty()) {
        list->setDirection(ScrollView::Direction::HORIZONTAL);
        const std::string vertical = stringOf(table->verticalType());
        if (vertical.empty())
            list->setGravity(ListView::Gravity::TOP);
        else if (vertical == "Align_Bottom")
            list->setGravity(ListView::Gravity::BOTTOM);
        else if (vertical == "Align_VerticalCenter")
            list->setGravity(ListView::Gravity::CENTER_VERTICAL);
    } else if (direction == "Vertical") {
        list->setDirection(ScrollView::Direction::VERTICAL);
        const std::string horizontal = stringOf(table->horizontalType());
        if (horizontal.empty())
            list->setGravity(ListView::Gravity::LEFT);
        else if (horizontal == "Align_Right")
            list->setGravity(ListView::Gravity::RIGHT);
        else if (horizontal == "Align_HorizontalCenter")
            list->setGravity(ListView::Gravity::CENTER_HORIZONTAL);
    }
    list->setItemsMargin(static_cast<float>(table->itemMargin()));

    // The common options come before applySize so that a stored nine-slice size has the last word
    // over the content size.
    WidgetReader::getInstance()->setPropsWithFlatBuffers(list, widgetOptionsOf(options));
    applySize(list, table, table->widgetOptions());
}

mica::Node* ListViewReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    ListView* list = ListView::create();
    // Null options still give a ListView, with the properties it was created with.
    if (list != nullptr)
        setPropsWithFlatBuffers(list, options);
    return list;
}

} // namespace studio
