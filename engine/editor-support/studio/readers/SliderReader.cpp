/*
 * Loads sliders from UI JSON, the old binary tree and FlatBuffers tables, and writes the table
 * from editor XML. The kImages table drives the image work in all four paths, pairing an image's
 * keys with the Slider method that loads it. WidgetReader supplies the common properties, and the
 * order relative to the slider's own values varies by form.
 */
#include "editor-support/studio/readers/SliderReader.h"

#include <cstdlib>
#include <cstring>

#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/readers/ReaderResources.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "widgets/Slider.h"

namespace studio {

using mica::ui::Slider;
using mica::ui::Widget;

namespace {

using Loader = void (Slider::*)(const std::string&, Widget::TextureResType);

// The five images in the order of every form: JSON / old binary key, XML element, load function.
struct Image {
    const char* key;
    const char* element;
    Loader load;
};
// The order is a contract: the positions match the arguments of CreateSliderOptions and the data
// array in setPropsWithFlatBuffers, and the JSON path relies on the bar being entry 0. Reordering
// one without the others would put images on the wrong parts.
const Image kImages[5] = {
    {"barFileNameData", "BackGroundData", &Slider::loadBarTexture},
    {"ballNormalData", "BallNormalData", &Slider::loadSlidBallTextureNormal},
    {"ballPressedData", "BallPressedData", &Slider::loadSlidBallTexturePressed},
    {"ballDisabledData", "BallDisabledData", &Slider::loadSlidBallTextureDisabled},
    {"progressBarData", "ProgressBarData", &Slider::loadProgressBarTexture},
};

} // namespace

MICA_STUDIO_SHARED_READER(SliderReader)

int SliderReader::getResourceType(std::string key) { return serializerResourceType(key); }

void SliderReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    auto* slider = dynamic_cast<Slider*>(widget);
    if (slider == nullptr)
        return;
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* dic = DictionaryHelper::getInstance();

    const bool scale9 = dic->getBooleanValue_json(options, "scale9Enable");
    slider->setScale9Enabled(scale9);
    slider->setPercent(dic->getIntValue_json(options, "percent"));
    const float length = dic->getFloatValue_json(options, "length", 290);

    auto load = [&](const Image& image) {
        loadImageFromJson(slider, image.load, dic->getSubDictionary_json(options, image.key));
    };
    // The bar is loaded on its own first, so that the height read for the scale-9 resize below is
    // the one in force after that load. The loop then starts at 1 to avoid loading it twice.
    load(kImages[0]);
    if (scale9)
        slider->setContentSize(mica::Size(length, slider->getContentSize().height));
    for (int i = 1; i < 5; ++i)
        load(kImages[i]);
    setColorPropsFromJsonDictionary(widget, options);
}

void SliderReader::setPropsFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* node)
{
    auto* slider = dynamic_cast<Slider*>(widget);
    if (slider == nullptr || node == nullptr)
        return;
    beginSetBasicProperties(widget);
    // Starts from the slider's present value, so a file without a "percent" key leaves it as it
    // was.
    int percent = slider->getPercent();
    float length = 0;
    readChildrenFromBinary(widget, loader, node, [&](stExpStudioNode* child, const std::string& key, const char* value) {
        if (key == "scale9Enable") {
            slider->setScale9Enabled(valueToBool(value));
        } else if (key == "percent") {
            percent = valueToInt(value);
        } else if (key == "length") {
            length = valueToFloat(value);
        } else {
            // Keys that match no entry are ignored. For example "ballPressedData" matches the
            // third entry and calls loadSlidBallTexturePressed with that child.
            for (const Image& image : kImages) {
                if (key == image.key) {
                    loadImageFromBinary(slider, image.load, loader, child);
                    break;
                }
            }
        }
    });
    // Done after the children are read, because "length" and "scale9Enable" may come in either
    // order. Without a "length" key the width is 0 here, whereas the JSON form uses 290.
    if (slider->isScale9Enabled())
        slider->setContentSize(mica::Size(length, slider->getContentSize().height));
    // The percent is held back until the images and the size have been set, so it is applied to
    // the finished slider.
    slider->setPercent(percent);
    endSetBasicProperties(widget);
}

flatbuffers::Offset<flatbuffers::Table> SliderReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                                   flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);

    int percent = 0;
    bool displayState = true;
    // Text that does not start with a number gives percent 0, the same as a missing attribute. The
    // display state is true only for the exact text "True" or when the attribute is absent, so
    // "true" in lower case disables the slider.
    for (const tinyxml2::XMLAttribute* attribute = objectData->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        const std::string key = attribute->Name();
        if (key == "PercentInfo")
            percent = std::atoi(attribute->Value());
        else if (key == "DisplayState")
            displayState = std::strcmp(attribute->Value(), "True") == 0;
    }

    // Result i belongs to kImages[i], found by its XML element name, so data[2] comes from
    // "BallPressedData". These resources must be complete before the options table is started.
    const auto data = createXmlResources(objectData, builder, kImages,
                                         [this](const std::string& type) { return getResourceType(type); });
    auto options = fbs::CreateSliderOptions(*builder, flatbuffers::Offset<fbs::WidgetOptions>(widgetOptions.o), data[0],
                                            data[1], data[2], data[3], data[4], percent, displayState);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void SliderReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    auto* slider = dynamic_cast<Slider*>(node);
    if (slider == nullptr || options == nullptr)
        return;
    const auto* table = reinterpret_cast<const fbs::SliderOptions*>(options);
    slider->setPercent(table->percent());
    // Listed in kImages order so that the loop can pair index 4, say, with loadProgressBarTexture.
    const fbs::ResourceData* data[5] = {table->barFileNameData(), table->ballNormalData(), table->ballPressedData(),
                                        table->ballDisabledData(), table->progressBarData()};
    for (int i = 0; i < 5; ++i)
        loadImageFromTable(slider, kImages[i].load, data[i]);
    // One stored flag sets both the bright look and whether the slider reacts. The common widget
    // properties are applied afterwards.
    const bool displayState = table->displayState();
    slider->setBright(displayState);
    slider->setEnabled(displayState);
    WidgetReader::getInstance()->setPropsWithFlatBuffers(slider, widgetOptionsOf(options));
}

mica::Node* SliderReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    Slider* slider = Slider::create();
    if (slider != nullptr)
        setPropsWithFlatBuffers(slider, options);
    return slider;
}

} // namespace studio
