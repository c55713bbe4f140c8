/*
 * Declares the reader that converts plain nodes between editor XML, FlatBuffers option tables and
 * live scene nodes, used through one shared instance.
 */
#pragma once

#include "core/base/Ref.h"
#include "editor-support/studio/readers/NodeReaderProtocol.h"

namespace studio {

/// Reads a "SingleNode": a plain node whose option table wraps the common one (`SingleNodeOptions`).
class SingleNodeReader : public mica::Ref, public NodeReaderProtocol {
public:
    static SingleNodeReader* getInstance();
    // Returns the shared instance rather than a new object, so callers must not treat the result
    // as their own to delete.
    static mica::Ref* createInstance();

    ~SingleNodeReader() override = default;

    flatbuffers::Offset<flatbuffers::Table> createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                         flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options) override;
    mica::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;

protected:
    SingleNodeReader() = default;
};

} // namespace studio
