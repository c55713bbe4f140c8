#pragma once

#include <string>

#include "core/base/Ref.h"
#include "editor-support/studio/readers/NodeReaderProtocol.h"

namespace studio {

/// Reads the options of a nested layout file ("ProjectNode", `ProjectNodeOptions`); the loader builds the node from the file. A process-wide instance, reached through `getInstance()`.
class ProjectNodeReader : public mica::Ref, public NodeReaderProtocol {
public:
    static ProjectNodeReader* getInstance();

    ~ProjectNodeReader() override = default;

    flatbuffers::Offset<flatbuffers::Table> createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                         flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options) override;
    mica::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;

protected:
    ProjectNodeReader() = default;
};

} // namespace studio
