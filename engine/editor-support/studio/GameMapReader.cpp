/*
 * Converts a tile map node from editor XML to a binary option table, and builds the node from such
 * a table. Both directions leave the common node properties to NodeReader and handle only the map
 * file here. The reader keeps no state of its own, so one shared instance serves every call.
 */
#include "editor-support/studio/GameMapReader.h"

#include <cstring>

#include "core/base/ObjectFactory.h"
#include "editor-support/studio/NodeReader.h"
#include "editor-support/studio/ReaderResources.h"
#include "effects/TMXTiledMap.h"

namespace studio {

namespace {
// Registers the class name during static initialization, so the factory can find the reader by
// string.
mica::ObjectFactory::TInfo g_gameMapReaderType("GameMapReader", &GameMapReader::createInstance);
} // namespace

GameMapReader* GameMapReader::getInstance()
{
    static GameMapReader* instance = new GameMapReader();
    return instance;
}

mica::Ref* GameMapReader::createInstance() { return getInstance(); }

flatbuffers::Offset<flatbuffers::Table> GameMapReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                                   flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    // The node options and the file data are finished before CreateGameMapOptions starts its
    // table, because FlatBuffers cannot build one table inside another.
    auto nodeOptions = NodeReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    // Always a file: "Type" is not read and no sheet is listed.
    XmlResource file;
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (std::strcmp(child->Name(), "FileData") == 0)
            file.read(child, builder, nullptr);
    }
    auto fileData = file.create(builder);
    auto options = fbs::CreateGameMapOptions(*builder, flatbuffers::Offset<fbs::WidgetOptions>(nodeOptions.o), fileData);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void GameMapReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    if (node == nullptr || options == nullptr)
        return;
    // The cast is unchecked: the caller must pass a table that was written as GameMapOptions.
    const auto* table = reinterpret_cast<const fbs::GameMapOptions*>(options);
    NodeReader::getInstance()->setPropsWithFlatBuffers(node, reinterpret_cast<const flatbuffers::Table*>(table->nodeOptions()));
}

mica::Node* GameMapReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    if (options == nullptr)
        return nullptr;
    const fbs::ResourceData* file = reinterpret_cast<const fbs::GameMapOptions*>(options)->fileNameData();
    const std::string path = resourcePath(file);
    // Only a file can be loaded as a map: a resource type of 1, or no path, gives no node.
    if (resourceType(file) != 0 || path.empty())
        return nullptr;
    mica::Node* node = mica::TMXTiledMap::create(path);
    if (node != nullptr)
        setPropsWithFlatBuffers(node, options);
    return node;
}

} // namespace studio
