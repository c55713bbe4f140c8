/*
 * Fills an ImageView from a JSON dictionary, a binary node tree or a FlatBuffers table, and writes
 * that table from editor XML. Each path hands the common widget properties to WidgetReader and
 * deals here with the texture and the nine-slice size and insets. The table made by
 * createOptionsWithFlatBuffers is what createNodeWithFlatBuffers later reads, by way of
 * setPropsWithFlatBuffers. The setters return without changing a node that is not an ImageView.
 */
#include "editor-support/studio/readers/ImageViewReader.h"

#include <cstdlib>
#include <cstring>

#include "editor-support/studio/layout/DictionaryHelper.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "editor-support/studio/readers/ReaderResources.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "widgets/ImageView.h"

namespace studio {

using mica::ui::ImageView;
using mica::ui::Widget;

MICA_STUDIO_SHARED_READER(ImageViewReader)

int ImageViewReader::getResourceType(std::string key) { return serializerResourceType(key); }

void ImageViewReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    auto* image = dynamic_cast<ImageView*>(widget);
    if (image == nullptr)
        return;
    // The common properties go first, so the texture, size and insets below come later and replace
    // whatever they left.
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    DictionaryHelper* dic = DictionaryHelper::getInstance();

    const rapidjson::Value& data = dic->getSubDictionary_json(options, "fileNameData");
    const char* path = dic->getStringValue_json(data, P_Path);
    if (path != nullptr && path[0] != 0)
        loadImageFromJson(image, &ImageView::loadTexture, data);

    const bool scale9 = dic->checkObjectExist_json(options, "scale9Enable")
        && dic->getBooleanValue_json(options, "scale9Enable");
    image->setScale9Enabled(scale9);
    // Size and insets are read just for a nine-slice image; missing keys fall back to an 80 by 80
    // size and a 1 by 1 inset rectangle. With scale9Width 120 and no scale9Height the size becomes
    // 120 by 80.
    if (scale9) {
        image->setContentSize(mica::Size(dic->getFloatValue_json(options, "scale9Width", 80),
                                         dic->getFloatValue_json(options, "scale9Height", 80)));
        image->setCapInsets(mica::Rect(dic->getFloatValue_json(options, "capInsetsX"),
                                       dic->getFloatValue_json(options, "capInsetsY"),
                                       dic->getFloatValue_json(options, "capInsetsWidth", 1),
                                       dic->getFloatValue_json(options, "capInsetsHeight", 1)));
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void ImageViewReader::setPropsFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* node)
{
    auto* image = dynamic_cast<ImageView*>(widget);
    if (image == nullptr || node == nullptr)
        return;
    WidgetReader::setPropsFromBinary(widget, loader, node);

    beginSetBasicProperties(widget);
    // Insets arrive as four separate entries, so they are gathered here and applied as one
    // rectangle after the walk, when the nine-slice flag is known too. A missing entry counts as
    // 0, while the JSON path falls back to 1 for width and height.
    float capsX = 0, capsY = 0, capsWidth = 0, capsHeight = 0;
    readChildrenFromBinary(widget, loader, node, [&](stExpStudioNode* child, const std::string& key, const char* value) {
        if (key == "scale9Enable") {
            image->setScale9Enabled(valueToBool(value));
        } else if (key == "fileNameData") {
            loadImageFromBinary(image, &ImageView::loadTexture, loader, child);
        } else if (key == "scale9Width") {
            // Each dimension has its own entry, so the other one is kept: from 10 by 10, a width
            // of 120 gives 120 by 10, then a height of 40 gives 120 by 40.
            image->setContentSize(mica::Size(valueToFloat(value), image->getContentSize().height));
        } else if (key == "scale9Height") {
            image->setContentSize(mica::Size(image->getContentSize().width, valueToFloat(value)));
        } else if (key == "capInsetsX") {
            capsX = valueToFloat(value);
        } else if (key == "capInsetsY") {
            capsY = valueToFloat(value);
        } else if (key == "capInsetsWidth") {
            capsWidth = valueToFloat(value);
        } else if (key == "capInsetsHeight") {
            capsHeight = valueToFloat(value);
        }
    });
    if (image->isScale9Enabled())
        image->setCapInsets(mica::Rect(capsX, capsY, capsWidth, capsHeight));
    endSetBasicProperties(widget);
}

flatbuffers::Offset<flatbuffers::Table> ImageViewReader::createOptionsWithFlatBuffers(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    // FlatBuffers cannot build one table inside another, so the common options and the file data
    // are finished before CreateImageViewOptions starts and stores their offsets.
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);

    XmlScale9 scale9;
    XmlResource file;

    for (const tinyxml2::XMLAttribute* attribute = objectData->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next())
        scale9.readAttribute(attribute->Name(), attribute->Value());
    auto typeOf = [this](const std::string& type) { return getResourceType(type); };
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (!scale9.readChild(child) && std::strcmp(child->Name(), "FileData") == 0)
            file.read(child, builder, typeOf);
    }

    auto fileData = file.create(builder);
    const fbs::CapInsets capInsets = scale9.capInsets();
    const fbs::FlatSize scale9Size = scale9.size();
    auto options = fbs::CreateImageViewOptions(*builder, flatbuffers::Offset<fbs::WidgetOptions>(widgetOptions.o),
                                               fileData, &capInsets, &scale9Size, scale9.enabled);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void ImageViewReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    auto* image = dynamic_cast<ImageView*>(node);
    if (image == nullptr || options == nullptr)
        return;
    // The cast is unchecked: the caller has to pass a table written as ImageViewOptions.
    const auto* table = reinterpret_cast<const fbs::ImageViewOptions*>(options);

    loadImageFromTable(image, &ImageView::loadTexture, table->fileNameData());
    const bool scale9Enabled = table->scale9Enabled();
    image->setScale9Enabled(scale9Enabled);

    WidgetReader::getInstance()->setPropsWithFlatBuffers(image, widgetOptionsOf(options));

    // This comes after the common options so that the stored nine-slice size prevails. The image
    // stops following its content first, then takes the explicit size; an absent size or inset
    // struct leaves the current value.
    if (scale9Enabled) {
        image->setUnifySizeEnabled(false);
        image->ignoreContentAdaptWithSize(false);
        if (const fbs::FlatSize* size = table->scale9Size())
            image->setContentSize(mica::Size(size->width(), size->height()));
        if (const fbs::CapInsets* caps = table->capInsets())
            image->setCapInsets(mica::Rect(caps->x(), caps->y(), caps->width(), caps->height()));
    }
}

mica::Node* ImageViewReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    ImageView* image = ImageView::create();
    // Null options still give an ImageView, with the properties it was created with.
    if (image != nullptr)
        setPropsWithFlatBuffers(image, options);
    return image;
}

} // namespace studio
