#pragma once

#include <string>

#include "core/base/Ref.h"
#include "editor-support/studio/readers/NodeReaderProtocol.h"
#include "editor-support/studio/scene/ComAudio.h"

namespace studio {

/// Reads the audio component of a "SimpleAudio" node (`ComAudioOptions`); the loader makes the node and attaches the component. A process-wide instance, reached through `getInstance()`.
class ComAudioReader : public mica::Ref, public NodeReaderProtocol {
public:
    static ComAudioReader* getInstance();

    ~ComAudioReader() override = default;

    flatbuffers::Offset<flatbuffers::Table> createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                         flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options) override;
    mica::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;

    /// The component described by a `ComAudioOptions` table (autoreleased); null for no table.
    ComAudio* createComAudioWithFlatBuffers(const flatbuffers::Table* options);

protected:
    ComAudioReader() = default;
};

} // namespace studio
