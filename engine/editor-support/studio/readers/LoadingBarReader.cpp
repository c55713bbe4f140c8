/*
 * Moves a loading bar's settings between four forms: it fills a bar from a JSON dictionary, from
 * an old binary node tree or from a FlatBuffers option table, and it writes that table from editor
 * XML. In the JSON and old binary paths the common widget properties are applied first and the
 * bar's own follow; the table path does the reverse. The three setters leave the widget untouched
 * when it is not a LoadingBar.
 */
#include "editor-support/studio/readers/LoadingBarReader.h"

#include <cstdlib>
#include <cstring>

#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/readers/ReaderResources.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "widgets/LoadingBar.h"

namespace studio {

using mica::ui::LoadingBar;
using mica::ui::Widget;

MICA_STUDIO_SHARED_READER(LoadingBarReader)

int LoadingBarReader::getResourceType(std::string key) { return serializerResourceType(key); }

void LoadingBarReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    auto* bar = dynamic_cast<LoadingBar*>(widget);
    if (bar == nullptr)
        return;
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* dic = DictionaryHelper::getInstance();

    loadImageFromJson(bar, &LoadingBar::loadTexture, dic->getSubDictionary_json(options, "textureData"));

    // The cap insets are read only with nine-slice on. Width and height are given an explicit
    // fallback of 1, so a dictionary without those keys still yields a 1 by 1 centre.
    const bool scale9 = dic->getBooleanValue_json(options, "scale9Enable");
    bar->setScale9Enabled(scale9);
    if (scale9) {
        bar->setCapInsets(mica::Rect(dic->getFloatValue_json(options, "capInsetsX"),
                                     dic->getFloatValue_json(options, "capInsetsY"),
                                     dic->getFloatValue_json(options, "capInsetsWidth", 1),
                                     dic->getFloatValue_json(options, "capInsetsHeight", 1)));
    }
    bar->setContentSize(mica::Size(dic->getFloatValue_json(options, P_Width), dic->getFloatValue_json(options, P_Height)));
    bar->setDirection(static_cast<LoadingBar::Direction>(dic->getIntValue_json(options, "direction")));
    // A dictionary without "percent" gives a full bar, 100, whereas the XML conversion below falls
    // back to 80.
    bar->setPercent(static_cast<float>(dic->getIntValue_json(options, "percent", 100)));
    setColorPropsFromJsonDictionary(widget, options);
}

void LoadingBarReader::setPropsFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* node)
{
    auto* bar = dynamic_cast<LoadingBar*>(widget);
    if (bar == nullptr || node == nullptr)
        return;
    WidgetReader::setPropsFromBinary(widget, loader, node);

    // Must stay paired with endSetBasicProperties at the end; a return added between the two would
    // skip the closing call.
    beginSetBasicProperties(widget);
    // Starting from the bar's current value means that a tree without a "percent" entry does not
    // reset the progress.
    int percent = static_cast<int>(bar->getPercent());
    // The insets arrive as four separate entries, so they are collected here and applied once
    // after the loop. An entry that is missing counts as 0.
    float capsX = 0, capsY = 0, capsWidth = 0, capsHeight = 0;
    readChildrenFromBinary(widget, loader, node, [&](stExpStudioNode* child, const std::string& key, const char* value) {
        if (key == "scale9Enable") {
            bar->setScale9Enabled(valueToBool(value));
        } else if (key == "textureData") {
            loadImageFromBinary(bar, &LoadingBar::loadTexture, loader, child);
        } else if (key == "capInsetsX") {
            capsX = valueToFloat(value);
        } else if (key == "capInsetsY") {
            capsY = valueToFloat(value);
        } else if (key == "capInsetsWidth") {
            capsWidth = valueToFloat(value);
        } else if (key == "capInsetsHeight") {
            capsHeight = valueToFloat(value);
        } else if (key == "direction") {
            bar->setDirection(static_cast<LoadingBar::Direction>(valueToInt(value)));
        } else if (key == "percent") {
            percent = valueToInt(value);
        }
    });
    // Checked after all entries are read, so "scale9Enable" may come before or after the inset
    // entries. The bar itself is asked, which also covers one that already had nine-slice on.
    if (bar->isScale9Enabled())
        bar->setCapInsets(mica::Rect(capsX, capsY, capsWidth, capsHeight));
    bar->setPercent(static_cast<float>(percent));
    endSetBasicProperties(widget);
}

flatbuffers::Offset<flatbuffers::Table> LoadingBarReader::createOptionsWithFlatBuffers(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    // FlatBuffers cannot build one table inside another, so this nested table, and the texture's
    // below, must be complete before CreateLoadingBarOptions runs.
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);

    int direction = 0;
    int percent = 80;
    for (const tinyxml2::XMLAttribute* attribute = objectData->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        const std::string key = attribute->Name();
        // Only the exact text "Left_To_Right" gives 0 and any other value gives 1; without the
        // attribute the direction stays 0.
        if (key == "ProgressType")
            direction = std::strcmp(attribute->Value(), "Left_To_Right") == 0 ? 0 : 1;
        else if (key == "ProgressInfo")
            percent = std::atoi(attribute->Value());
    }
    // Without an "ImageFileData" child this keeps its empty path and type 0, and a resource table
    // is still written.
    XmlResource texture;
    auto typeOf = [this](const std::string& type) { return getResourceType(type); };
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (std::strcmp(child->Name(), "ImageFileData") == 0)
            texture.read(child, builder, typeOf);
    }
    auto textureData = texture.create(builder);
    auto options = fbs::CreateLoadingBarOptions(*builder, flatbuffers::Offset<fbs::WidgetOptions>(widgetOptions.o),
                                                textureData, percent, direction);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void LoadingBarReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    auto* bar = dynamic_cast<LoadingBar*>(node);
    if (bar == nullptr || options == nullptr)
        return;
    // The cast is unchecked: the caller must pass a LoadingBarOptions table, as another kind would
    // be read with the wrong field layout.
    const auto* table = reinterpret_cast<const fbs::LoadingBarOptions*>(options);
    loadImageFromTable(bar, &LoadingBar::loadTexture, table->textureData());
    bar->setDirection(static_cast<LoadingBar::Direction>(table->direction()));
    bar->setPercent(static_cast<float>(table->percent()));
    // Applied last, so where the common options and the bar's own steps touch the same property,
    // the common value stands.
    WidgetReader::getInstance()->setPropsWithFlatBuffers(bar, widgetOptionsOf(options));
}

// Null options still give a bar, with its defaults, because the setter returns early; null comes
// back only when creation fails.
mica::Node* LoadingBarReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    LoadingBar* bar = LoadingBar::create();
    if (bar != nullptr)
        setPropsWithFlatBuffers(bar, options);
    return bar;
}

} // namespace studio
