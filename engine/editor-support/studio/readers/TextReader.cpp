/*
 * Moves the settings of a text label between stored layout forms and a live Text widget. The three
 * reading paths let WidgetReader handle position, size, colour and the other common properties,
 * and add the string, font, text area and alignment here. JSON and old binary input look for the
 * font beside the layout file, using the path shared by the readers, while the FlatBuffers path
 * takes a font file from its own resource entry. The XML path produces the TextOptions table that
 * the FlatBuffers path consumes, with the common options as its first field.
 */
#include "editor-support/studio/readers/TextReader.h"

#include <cstdlib>
#include <cstring>

#include "core/files/FileUtils.h"
#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/readers/ReaderResources.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "widgets/Text.h"

namespace studio {

using mica::ui::Text;
using mica::ui::Widget;

namespace {

// A font name that names a file next to the layout is that file; anything else is passed on as written.
void setFont(Text* label, const std::string& directory, const std::string& name)
{
    // The parts are joined as they are, so the directory must already end in a separator: "ui/"
    // and "a.ttf" give "ui/a.ttf". A system font name finds no such file and is passed on
    // unchanged.
    const std::string candidate = directory + name;
    if (mica::FileUtils::getInstance()->isFileExist(candidate))
        label->setFontName(candidate);
    else
        label->setFontName(name);
}

} // namespace

MICA_STUDIO_SHARED_READER(TextReader)

void TextReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    // A widget of another class, or null, ends the read before any property is touched.
    auto* label = dynamic_cast<Text*>(widget);
    if (label == nullptr)
        return;
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* dic = DictionaryHelper::getInstance();
    // The copy keeps one directory for the whole read, as the getter hands out a reference to a
    // path that setLayoutFilePath can replace.
    const std::string directory = getLayoutFilePath();

    label->setTouchScaleChangeEnabled(dic->getBooleanValue_json(options, "touchScaleEnable"));
    label->setString(dic->getStringValue_json(options, "text", "Text Label"));
    label->setFontSize(dic->getIntValue_json(options, "fontSize", 20));
    setFont(label, directory, dic->getStringValue_json(options, "fontName", ""));
    // The area is applied as a pair; one key alone leaves the present area in place.
    if (dic->checkObjectExist_json(options, "areaWidth") && dic->checkObjectExist_json(options, "areaHeight")) {
        label->setTextAreaSize(mica::Size(dic->getFloatValue_json(options, "areaWidth"),
                                          dic->getFloatValue_json(options, "areaHeight")));
    }
    // Stored numbers become enum values directly, so they depend on the numeric order of the enum.
    // A missing key keeps the label's alignment.
    if (dic->checkObjectExist_json(options, "hAlignment"))
        label->setTextHorizontalAlignment(static_cast<mica::TextHAlignment>(dic->getIntValue_json(options, "hAlignment")));
    if (dic->checkObjectExist_json(options, "vAlignment"))
        label->setTextVerticalAlignment(static_cast<mica::TextVAlignment>(dic->getIntValue_json(options, "vAlignment")));
    // This comes after the common step and supplies white for colour channels that the options
    // lack.
    setColorPropsFromJsonDictionary(widget, options);
}

// Common keys are consumed by the base class and never reach the callback below. Its collected
// values land on the label in endSetBasicProperties, after the text settings have been applied.
void TextReader::setPropsFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* node)
{
    auto* label = dynamic_cast<Text*>(widget);
    if (label == nullptr || node == nullptr)
        return;
    beginSetBasicProperties(widget);
    const std::string directory = getLayoutFilePath();
    // The area's two halves come as separate children. Each is combined with the other half read
    // back from the label, so a width of 120 followed by a height of 30 ends as 120 by 30, and one
    // child alone changes one side.
    readChildrenFromBinary(widget, loader, node, [&](stExpStudioNode*, const std::string& key, const char* value) {
        if (key == "touchScaleEnable") {
            label->setTouchScaleChangeEnabled(valueToBool(value));
        } else if (key == "text") {
            label->setString(value);
        } else if (key == "fontSize") {
            label->setFontSize(valueToInt(value));
        } else if (key == "fontName") {
            setFont(label, directory, value);
        } else if (key == "areaWidth") {
            label->setTextAreaSize(mica::Size(valueToFloat(value), label->getTextAreaSize().height));
        } else if (key == "areaHeight") {
            label->setTextAreaSize(mica::Size(label->getTextAreaSize().width, valueToFloat(value)));
        } else if (key == "hAlignment") {
            label->setTextHorizontalAlignment(static_cast<mica::TextHAlignment>(valueToInt(value)));
        } else if (key == "vAlignment") {
            label->setTextVerticalAlignment(static_cast<mica::TextVAlignment>(valueToInt(value)));
        }
    });
    endSetBasicProperties(widget);
}

flatbuffers::Offset<flatbuffers::Table> TextReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                                 flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    // The common table is completed first because FlatBuffers does not allow tables to be nested
    // while they are being built.
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);

    // These values stand for attributes the element lacks. An area of 0 by 0 is what the reading
    // side takes as "leave the text area alone".
    bool touchScaleEnabled = false;
    bool isCustomSize = false;
    std::string fontName;
    int fontSize = 20;
    std::string text = "Text Label";
    int areaWidth = 0;
    int areaHeight = 0;
    int hAlignment = 0;
    int vAlignment = 0;
    // Names with no branch below are ignored, and a repeated setting would take the later value.
    // atoi reads leading digits, so "24px" gives 24 and text without a number gives 0.
    for (const tinyxml2::XMLAttribute* attribute = objectData->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        const std::string key = attribute->Name();
        const std::string value = attribute->Value();
        if (key == "TouchScaleChangeAble") {
            touchScaleEnabled = value == "True";
        } else if (key == "LabelText") {
            text = value;
        } else if (key == "FontSize") {
            fontSize = std::atoi(value.c_str());
        } else if (key == "FontName") {
            fontName = value;
        } else if (key == "AreaWidth") {
            areaWidth = std::atoi(value.c_str());
        } else if (key == "AreaHeight") {
            areaHeight = std::atoi(value.c_str());
        } else if (key == "HorizontalAlignmentType") {
            // The editor's names become the numbers the reading side casts to the alignment enum:
            // "HT_Center" is stored as 1. An unknown name keeps the value held so far, which
            // starts at 0.
            if (value == "HT_Left")
                hAlignment = 0;
            else if (value == "HT_Center")
                hAlignment = 1;
            else if (value == "HT_Right")
                hAlignment = 2;
        } else if (key == "VerticalAlignmentType") {
            if (value == "VT_Top")
                vAlignment = 0;
            else if (value == "VT_Center")
                vAlignment = 1;
            else if (value == "VT_Bottom")
                vAlignment = 2;
        } else if (key == "IsCustomSize") {
            isCustomSize = value == "True";
        }
    }

    XmlResource font;
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (std::strcmp(child->Name(), "FontResource") == 0)
            font.read(child, builder, nullptr);
    }

    // The font entry and both strings must exist before CreateTextOptions opens its table, since
    // nothing else may be built while a table is open.
    auto fontData = font.create(builder);
    auto fontNameOffset = builder->CreateString(fontName);
    auto textOffset = builder->CreateString(text);
    auto options = fbs::CreateTextOptions(*builder, flatbuffers::Offset<fbs::WidgetOptions>(widgetOptions.o), fontData,
                                          fontNameOffset, fontSize, textOffset, areaWidth, areaHeight, hAlignment,
                                          vAlignment, touchScaleEnabled, isCustomSize);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void TextReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    auto* label = dynamic_cast<Text*>(node);
    if (label == nullptr || options == nullptr)
        return;
    // The cast trusts the caller about the table's type; a table built for another widget would be
    // read with the wrong field layout.
    const auto* table = reinterpret_cast<const fbs::TextOptions*>(options);

    label->setTouchScaleChangeEnabled(table->touchScaleEnable());
    label->setString(stringOf(table->text()));
    label->setFontSize(table->fontSize());
    label->setFontName(stringOf(table->fontName()));
    const mica::Size area(static_cast<float>(table->areaWidth()), static_cast<float>(table->areaHeight()));
    // One non-zero side is enough: 200 by 0 is applied, 0 by 0 is not.
    if (area.width != 0 || area.height != 0)
        label->setTextAreaSize(area);
    label->setTextHorizontalAlignment(static_cast<mica::TextHAlignment>(table->hAlignment()));
    label->setTextVerticalAlignment(static_cast<mica::TextVAlignment>(table->vAlignment()));
    const std::string fontFile = resourcePath(table->fontResource());
    // The resource's path wins over the font name set earlier, but an empty one leaves that name
    // standing.
    if (!fontFile.empty())
        label->setFontName(fontFile);

    const flatbuffers::Table* common = widgetOptionsOf(options);
    // The shared WidgetReader is a different object from this reader, so its own version runs and
    // there is no recursion into this method.
    WidgetReader::getInstance()->setPropsWithFlatBuffers(label, common);

    // These must follow the common step, which writes the same two settings.
    label->setUnifySizeEnabled(false);
    // A label with a custom size keeps to the stored size; without one it follows its content.
    label->ignoreContentAdaptWithSize(!table->isCustomSize());
    // The stored size matters just for a label that does not ignore it, so the state is read back
    // from the label after it was set. With isCustomSize true and a stored size of 180 by 40, the
    // label becomes 180 by 40.
    if (!label->isIgnoreContentAdaptWithSize() && common != nullptr) {
        if (const fbs::FlatSize* size = reinterpret_cast<const fbs::WidgetOptions*>(common)->size())
            label->setContentSize(mica::Size(size->width(), size->height()));
    }
}

mica::Node* TextReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    // A null result from create is returned as it is, so callers have to check for it.
    Text* label = Text::create();
    if (label != nullptr)
        setPropsWithFlatBuffers(label, options);
    return label;
}

} // namespace studio
