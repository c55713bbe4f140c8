#pragma once

#include <cstring>
#include <string>

#include <tinyxml2.h>

#include "editor-support/studio/readers/NodeReader.h"
#include "editor-support/studio/readers/ReaderResources.h"

namespace studio {

// Node kinds made from one file (tile maps, particle systems) share an option table shape: the
// node options and the file.

/// The option table of such a kind from its editor XML: always a file, "Type" is not read and no sheet is listed.
template <typename Options>
flatbuffers::Offset<flatbuffers::Table> fileNodeOptions(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder,
    flatbuffers::Offset<Options> (*create)(flatbuffers::FlatBufferBuilder&, flatbuffers::Offset<fbs::WidgetOptions>,
                                           flatbuffers::Offset<fbs::ResourceData>))
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    auto nodeOptions = NodeReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    XmlResource file;
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (std::strcmp(child->Name(), "FileData") == 0)
            file.read(child, builder, nullptr);
    }
    auto fileData = file.create(builder);
    auto options = create(*builder, flatbuffers::Offset<fbs::WidgetOptions>(nodeOptions.o), fileData);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

/// Applies the node options of such a table.
template <typename Options>
void setFileNodeProps(mica::Node* node, const flatbuffers::Table* options)
{
    if (node == nullptr || options == nullptr)
        return;
    const auto* table = reinterpret_cast<const Options*>(options);
    const auto* nodeOptions = reinterpret_cast<const flatbuffers::Table*>(table->nodeOptions());
    NodeReader::getInstance()->setPropsWithFlatBuffers(node, nodeOptions);
}

/// The node `make` builds from the table's file (a plain file only), with the node options applied.
template <typename Options, typename Make>
mica::Node* fileNode(const flatbuffers::Table* options, Make make)
{
    if (options == nullptr)
        return nullptr;
    const fbs::ResourceData* file = reinterpret_cast<const Options*>(options)->fileNameData();
    const std::string path = resourcePath(file);
    if (resourceType(file) != 0 || path.empty())
        return nullptr;
    mica::Node* node = make(path);
    if (node != nullptr)
        setFileNodeProps<Options>(node, options);
    return node;
}

} // namespace studio
