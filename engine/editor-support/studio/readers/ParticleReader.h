#pragma once

#include <string>

#include "core/base/Ref.h"
#include "editor-support/studio/readers/NodeReaderProtocol.h"

namespace studio {

/// Reads a particle system (`mica::ParticleSystemQuad`) from its property list and its `ParticleSystemOptions`. A process-wide instance, registered as "ParticleReader".
class ParticleReader : public mica::Ref, public NodeReaderProtocol {
public:
    static ParticleReader* getInstance();
    /// The object-factory creator: the shared instance.
    static mica::Ref* createInstance();

    ~ParticleReader() override = default;

    flatbuffers::Offset<flatbuffers::Table> createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                         flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options) override;
    mica::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;

protected:
    ParticleReader() = default;
};

} // namespace studio
