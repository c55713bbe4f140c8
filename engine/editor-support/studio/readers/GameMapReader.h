#pragma once

#include <string>

#include "core/base/Ref.h"
#include "editor-support/studio/readers/NodeReaderProtocol.h"

namespace studio {

/// Reads a TMX tile map (`mica::TMXTiledMap`) and its `GameMapOptions`. A process-wide instance, registered as "GameMapReader".
class GameMapReader : public mica::Ref, public NodeReaderProtocol {
public:
    static GameMapReader* getInstance();
    /// The object-factory creator: the shared instance.
    static mica::Ref* createInstance();

    ~GameMapReader() override = default;

    flatbuffers::Offset<flatbuffers::Table> createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                         flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options) override;
    mica::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;

protected:
    GameMapReader() = default;
};

} // namespace studio
