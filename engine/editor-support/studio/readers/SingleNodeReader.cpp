/*
 * Handles plain nodes whose option table is a thin wrapper around the common node options. Writing
 * delegates to NodeReader and wraps the resulting offset in a SingleNodeOptions table; loading
 * unwraps that table and gives the inner one back to NodeReader. No property is interpreted here.
 */
#include "editor-support/studio/readers/SingleNodeReader.h"

#include "editor-support/studio/layout/CSParseBinary_generated.h"
#include "editor-support/studio/readers/NodeReader.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "scene/Node.h"

namespace studio {

MICA_STUDIO_SHARED_READER(SingleNodeReader)

flatbuffers::Offset<flatbuffers::Table> SingleNodeReader::createOptionsWithFlatBuffers(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    auto nodeOptions = NodeReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    auto options = fbs::CreateSingleNodeOptions(*builder, flatbuffers::Offset<fbs::WidgetOptions>(nodeOptions.o));
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void SingleNodeReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    if (node == nullptr || options == nullptr)
        return;
    // The cast is unchecked: options must really be a SingleNodeOptions table. Passing the inner
    // common table directly would make its fields be read under the wrong layout.
    const auto* single = reinterpret_cast<const fbs::SingleNodeOptions*>(options);
    // Without its common table there is nothing to apply.
    if (const fbs::WidgetOptions* nodeOptions = single->nodeOptions())
        NodeReader::getInstance()->setPropsWithFlatBuffers(node, reinterpret_cast<const flatbuffers::Table*>(nodeOptions));
}

mica::Node* SingleNodeReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    mica::Node* node = mica::Node::create();
    if (node != nullptr)
        setPropsWithFlatBuffers(node, options);
    return node;
}

} // namespace studio
