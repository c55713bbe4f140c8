/*
 * Carries the settings of an input field between stored layout forms and a live TextField. The
 * JSON, old binary and FlatBuffers paths check the widget's type first, then combine the common
 * properties handled by WidgetReader with the text, font, length and password settings handled
 * here. The XML path works in the other direction: it packs attributes into a TextFieldOptions
 * table, the same table that setPropsWithFlatBuffers reads. In the old binary path the common
 * values collect in the reader's own fields, so one widget has to be finished before the next is
 * begun.
 */
#include "editor-support/studio/readers/TextFieldReader.h"

#include <cstdlib>
#include <cstring>

#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/readers/ReaderResources.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "text/Label.h"
#include "widgets/TextField.h"

namespace studio {

using mica::ui::TextField;
using mica::ui::Widget;

MICA_STUDIO_SHARED_READER(TextFieldReader)

void TextFieldReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    // The cast doubles as the null check: a null widget or one of another class yields null and is
    // left untouched.
    auto* field = dynamic_cast<TextField*>(widget);
    if (field == nullptr)
        return;
    // The qualified name runs the base version on this same object; an unqualified call would come
    // back to this override without end.
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* dic = DictionaryHelper::getInstance();

    // An absent key keeps the present placeholder, whereas the text, size and font name below fall
    // back to fixed defaults.
    if (dic->checkObjectExist_json(options, "placeHolder"))
        field->setPlaceHolder(dic->getStringValue_json(options, "placeHolder", "input words here"));
    field->setString(dic->getStringValue_json(options, "text", "Text Tield"));
    field->setFontSize(dic->getIntValue_json(options, "fontSize", 20));
    field->setFontName(dic->getStringValue_json(options, "fontName", ""));
    // Both keys are needed: a width of 200 without a height leaves the touch size as it was.
    if (dic->checkObjectExist_json(options, "touchSizeWidth") && dic->checkObjectExist_json(options, "touchSizeHeight")) {
        field->setTouchSize(mica::Size(dic->getFloatValue_json(options, "touchSizeWidth"),
                                       dic->getFloatValue_json(options, "touchSizeHeight")));
    }
    const bool maxLengthEnabled = dic->getBooleanValue_json(options, "maxLengthEnable");
    field->setMaxLengthEnabled(maxLengthEnabled);
    // With the switch off, a stored limit is not read and the field keeps the one it had. The
    // password mask below follows the same rule.
    if (maxLengthEnabled)
        field->setMaxLength(dic->getIntValue_json(options, "maxLength", 10));
    const bool passwordEnabled = dic->getBooleanValue_json(options, "passwordEnable");
    field->setPasswordEnabled(passwordEnabled);
    if (passwordEnabled)
        field->setPasswordStyleText(dic->getStringValue_json(options, "passwordStyleText", "*"));
    // Opacity, colour, anchor and flips come from this second base step; the first one does not
    // touch them.
    setColorPropsFromJsonDictionary(widget, options);
}

// The base class is offered each child first and the callback gets the keys it does not claim.
// Children are applied in stored order, so a limit or mask reaches the field whatever its switch
// says. The begin call loads the widget's present values into the reader and the end call writes
// the collected ones back, so both must surround the loop.
void TextFieldReader::setPropsFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* node)
{
    auto* field = dynamic_cast<TextField*>(widget);
    if (field == nullptr || node == nullptr)
        return;
    beginSetBasicProperties(widget);
    // Touch width and height arrive as separate children, so each is merged with the half the
    // field already holds: from 0 by 0, a width of 200 gives 200 by 0, then a height of 40 gives
    // 200 by 40. The reverse order ends the same.
    readChildrenFromBinary(widget, loader, node, [&](stExpStudioNode*, const std::string& key, const char* value) {
        if (key == "placeHolder")
            field->setPlaceHolder(value);
        else if (key == "text")
            field->setString(value);
        else if (key == "fontSize")
            field->setFontSize(valueToInt(value));
        else if (key == "fontName")
            field->setFontName(value);
        else if (key == "touchSizeWidth")
            field->setTouchSize(mica::Size(valueToFloat(value), field->getTouchSize().height));
        else if (key == "touchSizeHeight")
            field->setTouchSize(mica::Size(field->getTouchSize().width, valueToFloat(value)));
        else if (key == "maxLengthEnable")
            field->setMaxLengthEnabled(valueToBool(value));
        else if (key == "maxLength")
            field->setMaxLength(valueToInt(value));
        else if (key == "passwordEnable")
            field->setPasswordEnabled(valueToBool(value));
        else if (key == "passwordStyleText")
            field->setPasswordStyleText(value);
    });
    endSetBasicProperties(widget);
}

flatbuffers::Offset<flatbuffers::Table> TextFieldReader::createOptionsWithFlatBuffers(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    // FlatBuffers cannot build one table inside another, so the common table must be complete
    // before the outer one is started.
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);

    std::string placeHolder = "Text Field";
    std::string text;
    std::string fontName;
    std::string passwordStyleText = "*";
    int fontSize = 20;
    int maxLength = 10;
    bool maxLengthEnabled = false;
    bool passwordEnabled = false;
    bool isCustomSize = false;
    // Attributes may come in any order and unknown names are skipped. A switch turns on for the
    // exact text "True"; "true" or "1" gives false. Numbers go through atoi, so a size of "abc"
    // becomes 0 and does not fall back to 20.
    for (const tinyxml2::XMLAttribute* attribute = objectData->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        const std::string key = attribute->Name();
        const char* value = attribute->Value();
        if (key == "PlaceHolderText")
            placeHolder = value;
        else if (key == "LabelText")
            text = value;
        else if (key == "FontSize")
            fontSize = std::atoi(value);
        else if (key == "FontName")
            fontName = value;
        else if (key == "MaxLengthEnable")
            maxLengthEnabled = std::strcmp(value, "True") == 0;
        else if (key == "MaxLengthText")
            maxLength = std::atoi(value);
        else if (key == "PasswordEnable")
            passwordEnabled = std::strcmp(value, "True") == 0;
        else if (key == "PasswordStyleText")
            passwordStyleText = value;
        else if (key == "IsCustomSize")
            isCustomSize = std::strcmp(value, "True") == 0;
    }
    XmlResource font;
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (std::strcmp(child->Name(), "FontResource") == 0)
            font.read(child, builder, nullptr);
    }
    auto fontData = font.create(builder);
    // Strings must also be finished before the table is opened; the table then holds just their
    // offsets.
    auto fontNameOffset = builder->CreateString(fontName);
    auto textOffset = builder->CreateString(text);
    auto placeHolderOffset = builder->CreateString(placeHolder);
    auto passwordOffset = builder->CreateString(passwordStyleText);
    auto options = fbs::CreateTextFieldOptions(*builder, flatbuffers::Offset<fbs::WidgetOptions>(widgetOptions.o),
                                               fontData, fontNameOffset, fontSize, textOffset, placeHolderOffset,
                                               passwordEnabled, passwordOffset, maxLengthEnabled, maxLength, 0, 0,
                                               isCustomSize);
    // The wrapper changes the static type alone; the offset value is the same.
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void TextFieldReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    auto* field = dynamic_cast<TextField*>(node);
    if (field == nullptr || options == nullptr)
        return;
    // Nothing checks this cast at run time, so the caller must pass a table that was built as
    // TextFieldOptions.
    const auto* table = reinterpret_cast<const fbs::TextFieldOptions*>(options);

    field->setPlaceHolder(stringOf(table->placeHolder()));
    field->setString(stringOf(table->text()));
    field->setFontSize(table->fontSize());
    field->setFontName(stringOf(table->fontName()));
    field->setMaxLengthEnabled(table->maxLengthEnabled());
    if (table->maxLengthEnabled())
        field->setMaxLength(table->maxLength());
    field->setPasswordEnabled(table->passwordEnabled());
    if (table->passwordEnabled())
        field->setPasswordStyleText(stringOf(table->passwordStyleText()).c_str());
    // A non-empty font file path replaces the plain font name set above, so this step has to
    // follow it.
    const std::string fontFile = resourcePath(table->fontResource());
    if (!fontFile.empty())
        field->setFontName(fontFile);

    const flatbuffers::Table* common = widgetOptionsOf(options);
    // A null common table makes this call return without changing anything.
    WidgetReader::getInstance()->setPropsWithFlatBuffers(field, common);

    // These two calls undo what the common step has just set: it turns unified sizing on and takes
    // the ignore flag from the table. Run earlier, they would be overwritten.
    field->setUnifySizeEnabled(false);
    field->ignoreContentAdaptWithSize(false);
    // The renderer is reached through a general pointer, so the line break setting is skipped when
    // it is no Label.
    if (auto* label = dynamic_cast<mica::Label*>(field->getVirtualRenderer()))
        label->setLineBreakWithoutSpace(true);
    // The common step does not apply the stored size, so it is set here, once the field no longer
    // ignores it. A table without a size leaves the field's own.
    if (common != nullptr) {
        if (const fbs::FlatSize* size = reinterpret_cast<const fbs::WidgetOptions*>(common)->size())
            field->setContentSize(mica::Size(size->width(), size->height()));
    }
}

mica::Node* TextFieldReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    // A failed creation returns null; null options still return a field, with its initial
    // settings.
    TextField* field = TextField::create();
    if (field != nullptr)
        setPropsWithFlatBuffers(field, options);
    return field;
}

} // namespace studio
