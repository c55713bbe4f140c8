#pragma once

#include <flatbuffers/flatbuffers.h>

namespace tinyxml2 {
class XMLElement;
}

namespace mica {
class Node;
}

namespace studio {

/**
 * @brief A reader of the binary layout format: writes a node kind's option table from editor XML
 * and builds or updates nodes from it.
 *
 * The option tables handed to `setPropsWithFlatBuffers` and `createNodeWithFlatBuffers` must come
 * from a buffer that passed `verifyLayoutBuffer`; absent fields read as their defaults.
 */
class NodeReaderProtocol {
public:
    NodeReaderProtocol() = default;
    virtual ~NodeReaderProtocol() = default;

    virtual flatbuffers::Offset<flatbuffers::Table> createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                                 flatbuffers::FlatBufferBuilder* builder) = 0;
    virtual void setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options) = 0;
    virtual mica::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) = 0;
};

} // namespace studio
