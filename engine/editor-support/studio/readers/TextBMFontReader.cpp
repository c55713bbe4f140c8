/*
 * Loads bitmap font labels from UI JSON, the old binary tree and FlatBuffers tables, and writes
 * the table from editor XML. A label needs a font file and a text, which are set by separate
 * calls, so the text is applied even if the font is skipped for having a resource type other than
 * 0. WidgetReader supplies the common properties, before the label's own in JSON and after them
 * when loading a table.
 */
#include "editor-support/studio/readers/TextBMFontReader.h"

#include <cstring>

#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/readers/ReaderResources.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "widgets/TextBMFont.h"

namespace studio {

using mica::ui::TextBMFont;
using mica::ui::Widget;

MICA_STUDIO_SHARED_READER(TextBMFontReader)

void TextBMFontReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    auto* label = dynamic_cast<TextBMFont*>(widget);
    if (label == nullptr)
        return;
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* dic = DictionaryHelper::getInstance();

    const rapidjson::Value& data = dic->getSubDictionary_json(options, "fileNameData");
    // A font with another resource type is passed over and the label keeps the font it has. The
    // text below is set regardless, with "Text Label" standing in for a missing key.
    if (dic->getIntValue_json(data, P_ResourceType) == 0)
        label->setFntFile(layoutRelative(dic->getStringValue_json(data, P_Path, "")));
    label->setString(dic->getStringValue_json(options, "text", "Text Label"));
    setColorPropsFromJsonDictionary(widget, options);
}

void TextBMFontReader::setPropsFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* node)
{
    auto* label = dynamic_cast<TextBMFont*>(widget);
    if (label == nullptr || node == nullptr)
        return;
    beginSetBasicProperties(widget);
    // Values are applied as they are met, so font and text are set in file order. A missing "text"
    // key leaves the label's text unchanged, unlike the JSON form with its default.
    readChildrenFromBinary(widget, loader, node, [&](stExpStudioNode* child, const std::string& key, const char* value) {
        if (key == "fileNameData") {
            if (resourceTypeFromBinary(loader, child) == 0)
                label->setFntFile(getResourcePath(loader, child, TexType::LOCAL));
        } else if (key == "text") {
            label->setString(value);
        }
    });
    endSetBasicProperties(widget);
}

flatbuffers::Offset<flatbuffers::Table> TextBMFontReader::createOptionsWithFlatBuffers(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);

    std::string text = "Fnt Text Label";
    // Attribute returns null when "LabelText" is absent, and assigning null to a std::string is
    // undefined, hence the test. An empty attribute is not null and does replace the default.
    if (const char* value = objectData->Attribute("LabelText"))
        text = value;
    XmlResource file;
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        // The loop does not stop at a match, so a later element of the same name is read into the
        // same file object.
        if (std::strcmp(child->Name(), "LabelBMFontFile_CNB") == 0)
            file.read(child, builder, nullptr);
    }
    // The font entry and the text must be finished before the options table is started, as
    // FlatBuffers does not allow nested building.
    auto fileData = file.create(builder);
    auto textOffset = builder->CreateString(text);
    auto options = fbs::CreateTextBMFontOptions(*builder, flatbuffers::Offset<fbs::WidgetOptions>(widgetOptions.o),
                                                fileData, textOffset);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void TextBMFontReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    auto* label = dynamic_cast<TextBMFont*>(node);
    if (label == nullptr || options == nullptr)
        return;
    // The table type is not checked at run time; options must have been built as TextBMFontOptions
    // for the fields to be read correctly.
    const auto* table = reinterpret_cast<const fbs::TextBMFontOptions*>(options);
    const fbs::ResourceData* file = table->fileNameData();
    if (file != nullptr && file->resourceType() == 0)
        label->setFntFile(resourcePath(file));
    label->setString(stringOf(table->text()));
    WidgetReader::getInstance()->setPropsWithFlatBuffers(label, widgetOptionsOf(options));
}

mica::Node* TextBMFontReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    // A failed create returns null to the caller. Null options still give a label, left as
    // created.
    TextBMFont* label = TextBMFont::create();
    if (label != nullptr)
        setPropsWithFlatBuffers(label, options);
    return label;
}

} // namespace studio
