#include "editor-support/studio/readers/GameMapReader.h"

#include "core/base/ObjectFactory.h"
#include "editor-support/studio/readers/FileNodeOptions.h"
#include "effects/TMXTiledMap.h"

namespace studio {

namespace {
mica::ObjectFactory::TInfo g_gameMapReaderType("GameMapReader", &GameMapReader::createInstance);
} // namespace

GameMapReader* GameMapReader::getInstance()
{
    static GameMapReader* instance = new GameMapReader();
    return instance;
}

mica::Ref* GameMapReader::createInstance() { return getInstance(); }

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
    return fileNode<fbs::GameMapOptions>(options, [](const std::string& path) -> mica::Node* {
        return mica::TMXTiledMap::create(path);
    });
}

} // namespace studio
