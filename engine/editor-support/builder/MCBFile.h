#pragma once

#include "editor-support/builder/NodeLoader.h"
#include "scene/Node.h"

namespace builder {

/**
 * @brief Stands in a document's tree for an embedded document while the document is read; the
 * reader puts the embedded root (the file node, retained) in its place.
 */
class MCBFile : public mica::Node {
public:
    /// Autoreleased, without a file node; null when memory runs out.
    static MCBFile* create();
    ~MCBFile() override;

    mica::Node* getMCBFileNode() const { return m_mcbFileNode; }
    /// Retains the new node and releases the one held before.
    void setMCBFileNode(mica::Node* node);

private:
    mica::Node* m_mcbFileNode{nullptr};
};

/// Loads "MCBFile" records: the "mcbFile" property names the embedded document.
class MCBFileLoader : public NodeLoader {
public:
    static MCBFileLoader* loader() { return createLoader<MCBFileLoader>(); }

    mica::Node* createNode(mica::Node* parent, MCBReader* reader) override;
    void onHandlePropTypeMCBFile(mica::Node* node, mica::Node* parent, const char* propertyName,
                                 mica::Node* mcbFileNode, MCBReader* reader) override;
};

} // namespace builder
