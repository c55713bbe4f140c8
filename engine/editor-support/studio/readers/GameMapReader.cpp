/*
 * Turns editor XML for a TMX tile map into FlatBuffers options and builds the map node back from
 * them, leaving the work to the shared file-node helpers and supplying just the options type, its
 * maker and the map factory.
 */
#include "editor-support/studio/readers/GameMapReader.h"

#include "editor-support/studio/readers/FileNodeOptions.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "effects/TMXTiledMap.h"

namespace studio {

MICA_STUDIO_SHARED_READER(GameMapReader)

flatbuffers::Offset<flatbuffers::Table> GameMapReader::createOptionsWithFlatBuffers(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder)
{
    return fileNodeOptions<fbs::GameMapOptions>(objectData, builder, &fbs::CreateGameMapOptions);
}

void GameMapReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    setFileNodeProps<fbs::GameMapOptions>(node, options);
}

mica::Node* GameMapReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    // The explicit return type converts the map to the mica::Node* this factory hands back.
    return fileNode<fbs::GameMapOptions>(options, [](const std::string& path) -> mica::Node* {
        return mica::TMXTiledMap::create(path);
    });
}

} // namespace studio
