/*
 * Turns stored descriptions of a push button into a live widget, and turns editor XML into the
 * table that one of those paths reads back. Three loading paths exist: a JSON dictionary, the old
 * binary node tree and a FlatBuffers table. Each casts the target first, hands the shared
 * properties to `WidgetReader`, and applies images, title and nine-patch settings itself. Results
 * go straight into the widget or the builder, so no button data stays in the reader between calls.
 * The table path runs its shared step late, because the nine-patch size has to be set after it.
 */
#include "editor-support/studio/readers/ButtonReader.h"

#include <cstdlib>
#include <cstring>

#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/readers/ReaderResources.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "widgets/Button.h"

namespace studio {

using mica::ui::Button;
using mica::ui::Widget;

MICA_STUDIO_SHARED_READER(ButtonReader)

int ButtonReader::getResourceType(std::string key) { return serializerResourceType(key); }

// Anything that is not a `Button` is left untouched, because the cast is tested before even the
// shared properties are applied. The nine-patch flag is read first and kept, since it also decides
// further down whether insets and size are looked at.
void ButtonReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    auto* button = dynamic_cast<Button*>(widget);
    if (button == nullptr)
        return;
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* dic = DictionaryHelper::getInstance();

    const bool scale9 = dic->getBooleanValue_json(options, "scale9Enable");
    button->setScale9Enabled(scale9);

    loadImageFromJson(button, &Button::loadTextureNormal, dic->getSubDictionary_json(options, "normalData"));
    loadImageFromJson(button, &Button::loadTexturePressed, dic->getSubDictionary_json(options, "pressedData"));
    loadImageFromJson(button, &Button::loadTextureDisabled, dic->getSubDictionary_json(options, "disabledData"));

    if (scale9) {
        button->setCapInsets(mica::Rect(dic->getFloatValue_json(options, "capInsetsX"),
                                        dic->getFloatValue_json(options, "capInsetsY"),
                                        dic->getFloatValue_json(options, "capInsetsWidth"),
                                        dic->getFloatValue_json(options, "capInsetsHeight")));
        // The size is taken only when both keys exist. With "scale9Width" alone, the button keeps
        // the size it already had instead of getting a half-specified one.
        if (dic->checkObjectExist_json(options, "scale9Width") && dic->checkObjectExist_json(options, "scale9Height")) {
            button->setContentSize(mica::Size(dic->getFloatValue_json(options, "scale9Width"),
                                              dic->getFloatValue_json(options, "scale9Height")));
        }
    }

    // A missing "text" key leaves the current title alone, while a present but empty one clears
    // it. The inner test keeps a null string away from `setTitleText`.
    if (dic->checkObjectExist_json(options, "text")) {
        if (const char* text = dic->getStringValue_json(options, "text"))
            button->setTitleText(text);
    }
    // Missing channels default to 255, so a button without colour keys gets a white title. The
    // cast keeps the low eight bits and does not clamp: 256 becomes 0 and -1 becomes 255.
    button->setTitleColor(mica::Color3B(static_cast<uint8_t>(dic->getIntValue_json(options, "textColorR", 255)),
                                        static_cast<uint8_t>(dic->getIntValue_json(options, "textColorG", 255)),
                                        static_cast<uint8_t>(dic->getIntValue_json(options, "textColorB", 255))));
    button->setTitleFontSize(static_cast<float>(dic->getIntValue_json(options, "fontSize", 14)));
    button->setTitleFontName(dic->getStringValue_json(options, "fontName", ""));

    setColorPropsFromJsonDictionary(widget, options);
}

// Walks the node's children once, in file order. Images, text and font are applied as they are
// met, whereas insets, size and title colour need several keys each and are therefore collected in
// locals and applied after the walk.
void ButtonReader::setPropsFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* node)
{
    auto* button = dynamic_cast<Button*>(widget);
    if (button == nullptr || node == nullptr)
        return;
    WidgetReader::setPropsFromBinary(widget, loader, node);

    beginSetBasicProperties(widget);
    // These starting values stand for keys the file does not contain: zero for insets and size,
    // full white for the title. The callback captures them by reference, so they must be declared
    // before the walk and outlive it.
    float capsX = 0, capsY = 0, capsWidth = 0, capsHeight = 0;
    float scale9Width = 0, scale9Height = 0;
    uint8_t red = 255, green = 255, blue = 255;

    readChildrenFromBinary(widget, loader, node, [&](stExpStudioNode* child, const std::string& key, const char* value) {
        if (key == "scale9Enable") {
            button->setScale9Enabled(valueToBool(value));
        } else if (key == "normalData") {
            // Image entries pass the child node itself, not `value`, because the image description
            // lies in that node's own children.
            loadImageFromBinary(button, &Button::loadTextureNormal, loader, child);
        } else if (key == "pressedData") {
            loadImageFromBinary(button, &Button::loadTexturePressed, loader, child);
        } else if (key == "disabledData") {
            loadImageFromBinary(button, &Button::loadTextureDisabled, loader, child);
        } else if (key == "text") {
            button->setTitleText(value);
        } else if (key == "capInsetsX") {
            capsX = valueToFloat(value);
        } else if (key == "capInsetsY") {
            capsY = valueToFloat(value);
        } else if (key == "capInsetsWidth") {
            capsWidth = valueToFloat(value);
        } else if (key == "capInsetsHeight") {
            capsHeight = valueToFloat(value);
        } else if (key == "scale9Width") {
            scale9Width = valueToFloat(value);
        } else if (key == "scale9Height") {
            scale9Height = valueToFloat(value);
        } else if (key == "textColorR") {
            red = static_cast<uint8_t>(valueToInt(value));
        } else if (key == "textColorG") {
            green = static_cast<uint8_t>(valueToInt(value));
        } else if (key == "textColorB") {
            blue = static_cast<uint8_t>(valueToInt(value));
        } else if (key == "fontSize") {
            // Read as a float, so a size such as 14.5 is not cut to a whole number as it is in the
            // JSON path, which reads an int.
            button->setTitleFontSize(valueToFloat(value));
        } else if (key == "fontName") {
            button->setTitleFontName(value);
        }
    });
    endSetBasicProperties(widget);

    // The flag is asked of the button, not kept in a local, because "scale9Enable" may come before
    // or after the inset keys. If the key is absent, the button's existing state decides.
    if (button->isScale9Enabled()) {
        button->setCapInsets(mica::Rect(capsX, capsY, capsWidth, capsHeight));
        button->setContentSize(mica::Size(scale9Width, scale9Height));
    }
    button->setTitleColor(mica::Color3B(red, green, blue));
}

// Gathers everything from the XML first and builds the table afterwards. Null input gives a zero
// offset, which is how FlatBuffers denotes "no table". The result is typed as a plain `Table` so
// that all readers share one signature; `setPropsWithFlatBuffers` casts it back.
flatbuffers::Offset<flatbuffers::Table> ButtonReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                                   flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);

    // The defaults below are what gets written when the XML is silent: font size 14, a white title
    // and the enabled display state.
    XmlScale9 scale9;
    std::string text;
    std::string fontName;
    int fontSize = 14;
    bool displayState = true;
    uint8_t red = 255, green = 255, blue = 255;
    XmlResource normal, pressed, disabled, font;

    for (const tinyxml2::XMLAttribute* attribute = objectData->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        const std::string key = attribute->Name();
        const char* value = attribute->Value();
        // The nine-patch helper gets first refusal on every attribute and returns true for one it
        // has consumed, so its keys need no branch here. `readChild` plays the same part in the
        // element loop.
        if (scale9.readAttribute(key, value)) {
            continue;
        } else if (key == "ButtonText") {
            text = value;
        } else if (key == "FontSize") {
            fontSize = std::atoi(value);
        } else if (key == "FontName") {
            fontName = value;
        } else if (key == "DisplayState") {
            // The comparison is exact and case-sensitive: "True" gives true, while "true" or "1"
            // gives false.
            displayState = std::strcmp(value, "True") == 0;
        }
    }

    auto typeOf = [this](const std::string& type) { return getResourceType(type); };
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const std::string name = child->Name();
        if (scale9.readChild(child)) {
            continue;
        } else if (name == "TextColor") {
            // Each channel is optional by itself. An element with only R="0" yields (0, 255, 255),
            // as green and blue keep their defaults.
            if (const char* r = child->Attribute("R"))
                red = static_cast<uint8_t>(std::atoi(r));
            if (const char* g = child->Attribute("G"))
                green = static_cast<uint8_t>(std::atoi(g));
            if (const char* b = child->Attribute("B"))
                blue = static_cast<uint8_t>(std::atoi(b));
        } else if (name == "NormalFileData") {
            normal.read(child, builder, typeOf);
        } else if (name == "PressedFileData") {
            pressed.read(child, builder, typeOf);
        } else if (name == "DisabledFileData") {
            disabled.read(child, builder, typeOf);
        } else if (name == "FontResource") {
            // A font file is not a sprite sheet: read its type without listing anything.
            XmlResource fontRead;
            for (const tinyxml2::XMLAttribute* attribute = child->FirstAttribute(); attribute != nullptr;
                 attribute = attribute->Next()) {
                const std::string key = attribute->Name();
                if (key == "Path")
                    fontRead.path = attribute->Value();
                else if (key == "Type")
                    fontRead.resourceType = getResourceType(attribute->Value());
                else if (key == "Plist")
                    fontRead.plistFile = attribute->Value();
            }
            // The whole record is replaced, so with two FontResource elements the last one wins
            // completely and no path or type of the first one survives in it.
            font = fontRead;
        }
    }

    // FlatBuffers cannot build a string or table while another table is open. Every nested offset
    // is therefore finished here, before `CreateButtonOptions` starts the parent.
    auto normalData = normal.create(builder);
    auto pressedData = pressed.create(builder);
    auto disabledData = disabled.create(builder);
    auto fontData = font.create(builder);
    auto textOffset = builder->CreateString(text);
    auto fontNameOffset = builder->CreateString(fontName);
    // Colour, insets and size are FlatBuffers structs, stored inline in the table rather than by
    // offset. They are passed by address and need only live until the create call returns. The
    // leading 255 is a fixed alpha.
    const fbs::Color textColor(255, red, green, blue);
    const fbs::CapInsets capInsets = scale9.capInsets();
    const fbs::FlatSize scale9Size = scale9.size();
    auto options = fbs::CreateButtonOptions(*builder, flatbuffers::Offset<fbs::WidgetOptions>(widgetOptions.o),
                                            normalData, pressedData, disabledData, fontData, textOffset, fontNameOffset,
                                            fontSize, &textColor, &capInsets, &scale9Size, scale9.enabled, displayState);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

// `options` must really be a `ButtonOptions` table, since the cast below checks nothing. Null
// options or a node of another type leave everything unchanged.
void ButtonReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    auto* button = dynamic_cast<Button*>(node);
    if (button == nullptr || options == nullptr)
        return;
    const auto* table = reinterpret_cast<const fbs::ButtonOptions*>(options);

    const bool scale9Enabled = table->scale9Enabled();
    button->setScale9Enabled(scale9Enabled);
    loadImageFromTable(button, &Button::loadTextureNormal, table->normalData());
    loadImageFromTable(button, &Button::loadTexturePressed, table->pressedData());
    loadImageFromTable(button, &Button::loadTextureDisabled, table->disabledData());

    button->setTitleText(stringOf(table->text()));
    // An absent colour returns null and keeps the button's current title colour. The stored alpha
    // is not used.
    if (const fbs::Color* color = table->textColor())
        button->setTitleColor(mica::Color3B(color->r(), color->g(), color->b()));
    button->setTitleFontSize(static_cast<float>(table->fontSize()));
    button->setTitleFontName(stringOf(table->fontName()));
    // Comes after the font name on purpose: a font file, when the table has one, replaces the name
    // set just above.
    const std::string fontFile = resourcePath(table->fontResource());
    if (!fontFile.empty())
        button->setTitleFontName(fontFile);

    // One stored flag drives both the look and the reaction to input, so a false value gives a
    // button that is neither bright nor enabled.
    const bool displayState = table->displayState();
    button->setBright(displayState);
    button->setEnabled(displayState);

    // The shared options are applied before the nine-patch block, so that the nine-patch size has
    // the last word over any size they set.
    WidgetReader::getInstance()->setPropsWithFlatBuffers(button, widgetOptionsOf(options));

    if (scale9Enabled) {
        button->setUnifySizeEnabled(false);
        button->ignoreContentAdaptWithSize(false);
        if (const fbs::CapInsets* caps = table->capInsets())
            button->setCapInsets(mica::Rect(caps->x(), caps->y(), caps->width(), caps->height()));
        if (const fbs::FlatSize* size = table->scale9Size())
            button->setContentSize(mica::Size(size->width(), size->height()));
    }
}

// Null options still yield a button, with its default properties, because
// `setPropsWithFlatBuffers` returns early. Null comes back only when creation itself fails.
mica::Node* ButtonReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    Button* button = Button::create();
    if (button != nullptr)
        setPropsWithFlatBuffers(button, options);
    return button;
}

} // namespace studio
