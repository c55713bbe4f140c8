/*
 * Loads atlas text, drawn from an image of fixed-size character cells, from UI JSON, the old
 * binary tree and FlatBuffers tables, and writes the table from editor XML. The text, image path,
 * cell size and first character go to the widget through a single setProperty call, so the load
 * paths gather them before touching the atlas. That call is made only for an image with resource
 * type 0; otherwise the atlas keeps its text as well as its image. Common properties go through
 * WidgetReader.
 */
#include "editor-support/studio/readers/TextAtlasReader.h"

#include <cstdlib>
#include <cstring>

#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/readers/ReaderResources.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "widgets/TextBMFont.h"

namespace studio {

using mica::ui::TextAtlas;
using mica::ui::Widget;

MICA_STUDIO_SHARED_READER(TextAtlasReader)

void TextAtlasReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    auto* atlas = dynamic_cast<TextAtlas*>(widget);
    if (atlas == nullptr)
        return;
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* dic = DictionaryHelper::getInstance();

    const rapidjson::Value& data = dic->getSubDictionary_json(options, "charMapFileData");
    // The defaults below cover missing keys inside a type 0 layout: text "12345678" with cells of
    // 24 by 32. For another type none of them is applied.
    if (dic->getIntValue_json(data, P_ResourceType) == 0) {
        const std::string path = layoutRelative(dic->getStringValue_json(data, P_Path, ""));
        atlas->setProperty(dic->getStringValue_json(options, "stringValue", "12345678"), path,
                           dic->getIntValue_json(options, "itemWidth", 24), dic->getIntValue_json(options, "itemHeight", 32),
                           dic->getStringValue_json(options, "startCharMap", ""));
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void TextAtlasReader::setPropsFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* node)
{
    auto* atlas = dynamic_cast<TextAtlas*>(widget);
    if (atlas == nullptr || node == nullptr)
        return;
    beginSetBasicProperties(widget);
    // The children can come in varying order and setProperty needs the five values at once, so
    // they are collected here. Missing keys leave empty strings and zero cell sizes, not the
    // defaults of the JSON form.
    std::string stringValue;
    std::string charMapFile;
    std::string startCharMap;
    int itemWidth = 0;
    int itemHeight = 0;
    bool hasFile = false;
    readChildrenFromBinary(widget, loader, node, [&](stExpStudioNode* child, const std::string& key, const char* value) {
        if (key == "stringValue") {
            stringValue = value;
        } else if (key == "charMapFileData") {
            const int type = resourceTypeFromBinary(loader, child);
            // If the key occurs more than once the last one decides, since the flag is overwritten
            // and not merely set.
            hasFile = type == 0;
            if (hasFile)
                charMapFile = getResourcePath(loader, child, TexType::LOCAL);
        } else if (key == "itemWidth") {
            // The size is parsed as a float and cut to a whole number, so "24.9" gives 24.
            itemWidth = static_cast<int>(valueToFloat(value));
        } else if (key == "itemHeight") {
            itemHeight = static_cast<int>(valueToFloat(value));
        } else if (key == "startCharMap") {
            startCharMap = value;
        }
    });
    // Runs between the begin and end calls and after the whole walk, when the text, cell size and
    // start character are known wherever they stood in the file.
    if (hasFile)
        atlas->setProperty(stringValue, charMapFile, itemWidth, itemHeight, startCharMap);
    endSetBasicProperties(widget);
}

flatbuffers::Offset<flatbuffers::Table> TextAtlasReader::createOptionsWithFlatBuffers(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);

    // This default text is used only when "LabelText" is missing; an attribute that is present but
    // empty replaces it with empty text.
    std::string text = "0123456789";
    int itemWidth = 0;
    int itemHeight = 0;
    std::string startChar;
    for (const tinyxml2::XMLAttribute* attribute = objectData->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        const std::string key = attribute->Name();
        if (key == "LabelText")
            text = attribute->Value();
        else if (key == "CharWidth")
            itemWidth = std::atoi(attribute->Value());
        else if (key == "CharHeight")
            itemHeight = std::atoi(attribute->Value());
        else if (key == "StartChar")
            startChar = attribute->Value();
    }
    XmlResource file;
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (std::strcmp(child->Name(), "LabelAtlasFileImage_CNB") == 0)
            file.read(child, builder, nullptr);
    }
    // The file table and both strings are written before CreateTextAtlasOptions, since FlatBuffers
    // forbids creating strings or tables while another table is open.
    auto fileData = file.create(builder);
    auto textOffset = builder->CreateString(text);
    auto startOffset = builder->CreateString(startChar);
    auto options = fbs::CreateTextAtlasOptions(*builder, flatbuffers::Offset<fbs::WidgetOptions>(widgetOptions.o),
                                               fileData, textOffset, startOffset, itemWidth, itemHeight);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void TextAtlasReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    auto* atlas = dynamic_cast<TextAtlas*>(node);
    if (atlas == nullptr || options == nullptr)
        return;
    const auto* table = reinterpret_cast<const fbs::TextAtlasOptions*>(options);
    const fbs::ResourceData* file = table->charMapFileData();
    // A missing image entry or a type other than 0 skips the whole setProperty call, so the stored
    // text is not applied either.
    if (file != nullptr && file->resourceType() == 0) {
        atlas->setProperty(stringOf(table->stringValue()), resourcePath(file), table->itemWidth(), table->itemHeight(),
                           stringOf(table->startCharMap()));
    }
    // The common properties come after the atlas has its text and image, the reverse of the JSON
    // path, where they come first.
    WidgetReader::getInstance()->setPropsWithFlatBuffers(atlas, widgetOptionsOf(options));
}

mica::Node* TextAtlasReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    // With null options the new atlas is returned as created, because setPropsWithFlatBuffers
    // returns early.
    TextAtlas* atlas = TextAtlas::create();
    if (atlas != nullptr)
        setPropsWithFlatBuffers(atlas, options);
    return atlas;
}

} // namespace studio
