#pragma once

#include "core/base/Ref.h"
#include "editor-support/studio/readers/NodeReaderProtocol.h"

namespace studio {

/**
 * @brief Reads the properties every node has (`WidgetOptions`): name, tags, action tag, position,
 * scale, rotation skew, anchor, visibility, opacity, colour, size and z order.
 *
 * A process-wide instance registered as "NodeReader"; the other node readers use it for the common
 * part of their option tables. An absent struct leaves the node's property as it is.
 */
class NodeReader : public mica::Ref, public NodeReaderProtocol {
public:
    static NodeReader* getInstance();
    /// The object-factory creator: the shared instance.
    static mica::Ref* createInstance();

    ~NodeReader() override = default;

    flatbuffers::Offset<flatbuffers::Table> createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                                         flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options) override;
    mica::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;

protected:
    NodeReader() = default;
};

/// The common options of an editor project's object element as a `WidgetOptions` table; with
/// `callbacks`, its "CallBackType" and "CallBackName" too (widgets), without, those stay absent.
flatbuffers::Offset<flatbuffers::Table> createNodeOptionsFromXml(const tinyxml2::XMLElement* objectData,
                                                                 flatbuffers::FlatBufferBuilder* builder, bool callbacks);

} // namespace studio
