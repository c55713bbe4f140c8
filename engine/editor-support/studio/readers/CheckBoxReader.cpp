/*
 * Loads a check box from JSON, the old binary tree or a FlatBuffers table, and writes that table
 * from editor XML. Its content is chiefly five images, and one array ties each image's key, XML
 * element and load function together so that every path can loop over it. The table paths match
 * images by position instead of by name, which makes the array's order part of the contract
 * between writing and reading. Shared widget properties are left to the `WidgetReader` base.
 */
#include "editor-support/studio/readers/CheckBoxReader.h"

#include <cstring>

#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/readers/ReaderResources.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "widgets/CheckBox.h"

namespace studio {

using mica::ui::CheckBox;
using mica::ui::Widget;

namespace {

using Loader = void (CheckBox::*)(const std::string&, Widget::TextureResType);

// The five images in the order of every form: JSON / old binary key, XML element, load function.
struct Image {
    const char* key;
    const char* element;
    // A pointer to a `CheckBox` member function, which lets the loops below load any of the five
    // images without a branch for each.
    Loader load;
};
// The order must agree with the arguments of `CreateCheckBoxOptions` and with the `data` array in
// `setPropsWithFlatBuffers`. Index 2, for example, is the front cross in all three places;
// swapping two rows here alone would put images into the wrong slots.
const Image kImages[5] = {
    {"backGroundBoxData", "NormalBackFileData", &CheckBox::loadTextureBackGround},
    {"backGroundBoxSelectedData", "PressedBackFileData", &CheckBox::loadTextureBackGroundSelected},
    {"frontCrossData", "NodeNormalFileData", &CheckBox::loadTextureFrontCross},
    {"backGroundBoxDisabledData", "DisableBackFileData", &CheckBox::loadTextureBackGroundDisabled},
    {"frontCrossDisabledData", "NodeDisableFileData", &CheckBox::loadTextureFrontCrossDisabled},
};

} // namespace

MICA_STUDIO_SHARED_READER(CheckBoxReader)

int CheckBoxReader::getResourceType(std::string key)
{
    // `||` binds tighter than `?:`, so all three comparisons form one condition. Matching is
    // exact: "Normal" gives 0, while "normal" or an empty string gives 1.
    return key == "Normal" || key == "Default" || key == "MarkedSubImage" ? 0 : 1;
}

void CheckBoxReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    auto* box = dynamic_cast<CheckBox*>(widget);
    if (box == nullptr)
        return;
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* dic = DictionaryHelper::getInstance();
    for (const Image& image : kImages)
        loadImageFromJson(box, image.load, dic->getSubDictionary_json(options, image.key));
    setColorPropsFromJsonDictionary(widget, options);
}

// Only the five image keys are handled by the callback. It leaves the value text unnamed because
// an image is described by the child node's own children.
void CheckBoxReader::setPropsFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* node)
{
    auto* box = dynamic_cast<CheckBox*>(widget);
    if (box == nullptr || node == nullptr)
        return;
    beginSetBasicProperties(widget);
    readChildrenFromBinary(widget, loader, node, [&](stExpStudioNode* child, const std::string& key, const char*) {
        for (const Image& image : kImages) {
            if (key == image.key) {
                loadImageFromBinary(box, image.load, loader, child);
                // Keys in the table are distinct, so the search can stop at the first match. A key
                // that matches no row is ignored here.
                break;
            }
        }
    });
    endSetBasicProperties(widget);
}

flatbuffers::Offset<flatbuffers::Table> CheckBoxReader::createOptionsWithFlatBuffers(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);

    // Without the matching attributes, the box is written as unchecked and enabled. Only the exact
    // text "True" counts as true.
    bool selectedState = false;
    bool displayState = true;
    for (const tinyxml2::XMLAttribute* attribute = objectData->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        const std::string key = attribute->Name();
        if (key == "CheckedState")
            selectedState = std::strcmp(attribute->Value(), "True") == 0;
        else if (key == "DisplayState")
            displayState = std::strcmp(attribute->Value(), "True") == 0;
    }

    // Builds all five image tables before the options table is started, as FlatBuffers does not
    // allow nested construction. The results are used by position, `data[0]` to `data[4]`,
    // following `kImages`.
    const auto data = createXmlResources(objectData, builder, kImages,
                                         [this](const std::string& type) { return getResourceType(type); });
    auto options = fbs::CreateCheckBoxOptions(*builder, flatbuffers::Offset<fbs::WidgetOptions>(widgetOptions.o), data[0],
                                              data[1], data[2], data[3], data[4], selectedState, displayState);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void CheckBoxReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    auto* box = dynamic_cast<CheckBox*>(node);
    if (box == nullptr || options == nullptr)
        return;
    const auto* table = reinterpret_cast<const fbs::CheckBoxOptions*>(options);
    // Same order as `kImages`, so that `data[i]` meets its own load function. The pointers refer
    // into the FlatBuffers buffer and own nothing; a field absent from the table gives null.
    const fbs::ResourceData* data[5] = {table->backGroundBoxData(), table->backGroundBoxSelectedData(),
                                        table->frontCrossData(), table->backGroundBoxDisabledData(),
                                        table->frontCrossDisabledData()};
    for (int i = 0; i < 5; ++i)
        loadImageFromTable(box, kImages[i].load, data[i]);
    box->setSelected(table->selectedState());
    // The flag sets brightness and input together, independently of whether the box is selected.
    const bool displayState = table->displayState();
    box->setBright(displayState);
    box->setEnabled(displayState);
    WidgetReader::getInstance()->setPropsWithFlatBuffers(box, widgetOptionsOf(options));
}

// With null options the box is returned with its defaults, since the property step returns early.
mica::Node* CheckBoxReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    CheckBox* box = CheckBox::create();
    if (box != nullptr)
        setPropsWithFlatBuffers(box, options);
    return box;
}

} // namespace studio
