#pragma once

#include <string>

#include "core/base/Ref.h"
#include "editor-support/studio/readers/NodeReaderProtocol.h"

namespace studio {

/// Reads a sprite (`mica::Sprite`) and its `SpriteOptions`. A process-wide instance, registered as "SpriteReader".
class SpriteReader : public mica::Ref, public NodeReaderProtocol {
public:
    static SpriteReader* getInstance();
    /// The object-factory creator: the shared instance.
    static mica::Ref* createInstance();

    ~SpriteReader() override = default;

    flatbuffers::Offset<flatbuffers::Table> createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                         flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options) override;
    mica::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;

    /// The converter's mapping of an editor resource type (0 a file, 1 a sprite frame).
    int getResourceType(std::string key);

protected:
    SpriteReader() = default;
};

} // namespace studio
