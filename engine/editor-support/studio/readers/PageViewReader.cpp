/*
 * Fills page views by reusing the layout code. The JSON and old binary forms go straight to
 * LayoutReader, while the table form uses the layout_detail helpers with PageViewOptions as the
 * table type. There the order is background, common widget options, then size.
 */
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
    auto typeOf = [this](const std::string& type) { return getResourceType(type); };
    // Passing CreatePageViewOptions makes the shared background code finish with this widget's own
    // table type; the common options must already be built by then.
    return createBackgroundOptions(objectData, builder, widgetOptions, typeOf, fbs::CreatePageViewOptions);
}

void PageViewReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    auto* page = dynamic_cast<PageView*>(node);
    if (page == nullptr || options == nullptr)
        return;
    const auto* table = reinterpret_cast<const fbs::PageViewOptions*>(options);
    applyBackground(page, table, table->widgetOptions());
    WidgetReader::getInstance()->setPropsWithFlatBuffers(page, widgetOptionsOf(options));
    // Kept last so that the size from the table stands over anything the background or common
    // options did to it.
    applySize(page, table, table->widgetOptions());
}

mica::Node* PageViewReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    // With null options the page view is returned with its defaults.
    PageView* page = PageView::create();
    if (page != nullptr)
        setPropsWithFlatBuffers(page, options);
    return page;
}

} // namespace studio
