/*
 * Writes the options of an audio component from editor XML and builds the component back from
 * them. What it makes is a component and not a node, so the generic node factory yields nothing
 * and `createComAudioWithFlatBuffers` does the real creation. Position and other node properties
 * travel in a nested table that is delegated to `NodeReader` both when writing and when applying.
 */
#include "editor-support/studio/readers/ComAudioReader.h"

#include <cstdlib>
#include <cstring>

#include "editor-support/studio/readers/NodeReader.h"
#include "editor-support/studio/readers/ReaderResources.h"

namespace studio {

ComAudioReader* ComAudioReader::getInstance()
{
    // Created on first use and never deleted, so the instance stays valid even while other static
    // objects are being destroyed at exit.
    static ComAudioReader* instance = new ComAudioReader();
    return instance;
}

flatbuffers::Offset<flatbuffers::Table> ComAudioReader::createOptionsWithFlatBuffers(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder)
{
    if (objectData == nullptr || builder == nullptr)
        return flatbuffers::Offset<flatbuffers::Table>();
    auto nodeOptions = NodeReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    bool loop = false;
    int volume = 0;
    std::string name;
    for (const tinyxml2::XMLAttribute* attribute = objectData->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        const std::string key = attribute->Name();
        if (key == "Loop") {
            loop = std::strcmp(attribute->Value(), "True") == 0;
        } else if (key == "Volume") {
            // Truncated towards zero; values beyond an int are clamped rather than overflowing.
            const double value = std::atof(attribute->Value());
            // "80.7" gives 80 and "3e9" gives 2147483647. The lower bound is spelled as a
            // subtraction because 2147483648 does not fit an int, so negating it would not produce
            // an int constant.
            volume = value >= 2147483647.0 ? 2147483647 : value <= -2147483648.0 ? -2147483647 - 1 : static_cast<int>(value);
        } else if (key == "Name") {
            name = attribute->Value();
        }
    }
    XmlResource file;
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        // The null argument means no type mapping is supplied for the file, unlike the image reads
        // of the widget readers.
        if (std::strcmp(child->Name(), "FileData") == 0)
            file.read(child, builder, nullptr);
    }
    // The name and file offsets must be complete before the options table is opened.
    auto nameOffset = builder->CreateString(name);
    auto fileData = file.create(builder);
    auto options = fbs::CreateComAudioOptions(*builder, flatbuffers::Offset<fbs::WidgetOptions>(nodeOptions.o), nameOffset,
                                              false, loop, volume, fileData);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

// Applies just the nested node options to the node; the audio fields of the same table are read by
// `createComAudioWithFlatBuffers`.
void ComAudioReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    if (node == nullptr || options == nullptr)
        return;
    const auto* table = reinterpret_cast<const fbs::ComAudioOptions*>(options);
    NodeReader::getInstance()->setPropsWithFlatBuffers(node, reinterpret_cast<const flatbuffers::Table*>(table->nodeOptions()));
}

mica::Node* ComAudioReader::createNodeWithFlatBuffers(const flatbuffers::Table* /*options*/) { return nullptr; }

ComAudio* ComAudioReader::createComAudioWithFlatBuffers(const flatbuffers::Table* options)
{
    if (options == nullptr)
        return nullptr;
    const auto* table = reinterpret_cast<const fbs::ComAudioOptions*>(options);
    ComAudio* audio = ComAudio::create();
    if (audio == nullptr)
        return nullptr;
    // Only resource type 0, a plain file, is handed to the component. With any other type the file
    // stays unset, but the component is still returned with its loop flag and name.
    if (resourceType(table->fileNameData()) == 0)
        audio->setFile(resourcePath(table->fileNameData()));
    audio->setLoop(table->loop());
    audio->setName(stringOf(table->name()));
    return audio;
}

} // namespace studio
