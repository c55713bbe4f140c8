#include "editor-support/studio/readers/PageViewReader.h"

#include "editor-support/studio/readers/LayoutBackground.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "widgets/PageView.h"

namespace studio {

using mica::ui::PageView;
using mica::ui::Widget;
using namespace layout_detail;

MICA_STUDIO_SHARED_READER(PageViewReader)

int PageViewReader::getResourceType(std::string key) { return serializerResourceType(key); }

void PageViewReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    LayoutReader::setPropsFromJsonDictionary(widget, options);
}

void PageViewReader::setPropsFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* node)
{
    LayoutReader::setPropsFromBinary(widget, loader, node);
}

flatbuffers::Offset<flatbuffers::Table> PageViewReader::createOptionsWithFlatBuffers(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);

    XmlBackground background;
    for (const tinyxml2::XMLAttribute* attribute = objectData->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next())
        background.readAttribute(attribute->Name(), attribute->Value());
    auto typeOf = [this](const std::string& type) { return getResourceType(type); };
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
        background.readChild(child, builder, typeOf);

    auto fileData = background.file.create(builder);
    const fbs::Color bgColor = XmlBackground::flat(background.bgColor);
    const fbs::Color startColor = XmlBackground::flat(background.bgStartColor);
    const fbs::Color endColor = XmlBackground::flat(background.bgEndColor);
    const fbs::ColorVector vector = background.colorVector();
    const fbs::CapInsets caps = background.capInsets();
    const fbs::FlatSize scale9Size = background.scale9Size();
    auto options = fbs::CreatePageViewOptions(
        *builder, flatbuffers::Offset<fbs::WidgetOptions>(widgetOptions.o), fileData, background.clipEnabled, &bgColor,
        &startColor, &endColor, background.colorType, static_cast<uint8_t>(background.bgColorOpacity), &vector, &caps,
        &scale9Size, background.scale9Enabled);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void PageViewReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    auto* page = dynamic_cast<PageView*>(node);
    if (page == nullptr || options == nullptr)
        return;
    const auto* table = reinterpret_cast<const fbs::PageViewOptions*>(options);
    applyBackground(page, table, table->widgetOptions());
    WidgetReader::getInstance()->setPropsWithFlatBuffers(page, widgetOptionsOf(options));
    applySize(page, table, table->widgetOptions());
}

mica::Node* PageViewReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    PageView* page = PageView::create();
    if (page != nullptr)
        setPropsWithFlatBuffers(page, options);
    return page;
}

} // namespace studio
