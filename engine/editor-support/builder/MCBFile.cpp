/*
 * Keeps the root of an embedded document in a placeholder node, which holds one reference on it
 * until the root is replaced or the placeholder dies. The loader makes the placeholder and fills
 * it when the "mcbFile" property arrives.
 */
#include "editor-support/builder/MCBFile.h"

#include <cstring>
#include <new>

namespace builder {

MCBFile* MCBFile::create()
{
    auto* file = new (std::nothrow) MCBFile();
    if (!file)
        return nullptr;
    if (!file->init()) {
        delete file;
        return nullptr;
    }
    file->autorelease();
    return file;
}

MCBFile::~MCBFile()
{
    if (m_mcbFileNode)
        m_mcbFileNode->release();
}

void MCBFile::setMCBFileNode(mica::Node* node)
{
    // Retaining first keeps the node alive when it is set again while this holds its last
    // reference.
    if (node)
        node->retain();
    if (m_mcbFileNode)
        m_mcbFileNode->release();
    m_mcbFileNode = node;
}

mica::Node* MCBFileLoader::createNode(mica::Node*, MCBReader*)
{
    return MCBFile::create();
}

void MCBFileLoader::onHandlePropTypeMCBFile(mica::Node* node, mica::Node* parent, const char* propertyName,
                                            mica::Node* mcbFileNode, MCBReader* reader)
{
    // An extra property may reach here with the embedded root in place of the sub-file node.
    auto* file = dynamic_cast<MCBFile*>(node);
    // Other nodes and other property names go to the base loader.
    if (file && std::strcmp(propertyName, "mcbFile") == 0)
        file->setMCBFileNode(mcbFileNode);
    else
        NodeLoader::onHandlePropTypeMCBFile(node, parent, propertyName, mcbFileNode, reader);
}

} // namespace builder
