/*
 * Stores a reference to a nested layout as the common node options plus the name of its binary
 * file, and applies the common part to a node. NodeReader does the work for the common options in
 * both directions.
 */
#include "editor-support/studio/readers/ProjectNodeReader.h"

#include <cstring>
#include <string>

#include "editor-support/studio/readers/NodeReader.h"
#include "editor-support/studio/readers/ReaderResources.h"

namespace studio {

namespace {

// The nested layout's binary file: the extension of the last path component becomes ".csb"
// ("a.b/c" has none, so it gives "a.b/c.csb").
std::string binaryLayoutName(const std::string& path)
{
    // For "ui/menu.csd" the slash is at 2 and the dot at 7, so the first seven characters are kept
    // and the result is "ui/menu.csb".
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ".csb";
    return path.substr(0, dot) + ".csb";
}

} // namespace

ProjectNodeReader* ProjectNodeReader::getInstance()
{
    // Created on the first call and not deleted here, so the pointer stays valid for later
    // callers.
    static ProjectNodeReader* instance = new ProjectNodeReader();
    return instance;
}

flatbuffers::Offset<flatbuffers::Table> ProjectNodeReader::createOptionsWithFlatBuffers(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    auto nodeOptions = NodeReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    std::string fileName;
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (std::strcmp(child->Name(), "FileData") != 0)
            continue;
        // If several "FileData" elements have a path, the last one wins; with none, the name stays
        // empty.
        if (const char* path = child->Attribute("Path"))
            fileName = binaryLayoutName(path);
    }
    auto fileNameOffset = builder->CreateString(fileName);
    auto options = fbs::CreateProjectNodeOptions(*builder, flatbuffers::Offset<fbs::WidgetOptions>(nodeOptions.o),
                                                 fileNameOffset);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void ProjectNodeReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    if (node == nullptr || options == nullptr)
        return;
    const auto* table = reinterpret_cast<const fbs::ProjectNodeOptions*>(options);
    // A table without node options passes null on, and NodeReader then leaves the node unchanged.
    NodeReader::getInstance()->setPropsWithFlatBuffers(node, reinterpret_cast<const flatbuffers::Table*>(table->nodeOptions()));
}

// Returns null whatever the options hold, so callers must not expect a node from here.
mica::Node* ProjectNodeReader::createNodeWithFlatBuffers(const flatbuffers::Table* /*options*/) { return nullptr; }

} // namespace studio
