/*
 * Connects particle systems to the shared file-node helpers, which are instantiated here for
 * ParticleSystemOptions. Writing, applying and creating are all delegated to them.
 */
#include "editor-support/studio/readers/ParticleReader.h"

#include "editor-support/studio/readers/FileNodeOptions.h"
#include "editor-support/studio/readers/SharedReader.h"
#include "effects/ParticleSystemQuad.h"

namespace studio {

MICA_STUDIO_SHARED_READER(ParticleReader)

flatbuffers::Offset<flatbuffers::Table> ParticleReader::createOptionsWithFlatBuffers(
    const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder)
{
    return fileNodeOptions<fbs::ParticleSystemOptions>(objectData, builder, &fbs::CreateParticleSystemOptions);
}

void ParticleReader::setPropsWithFlatBuffers(mica::Node* node, const flatbuffers::Table* options)
{
    setFileNodeProps<fbs::ParticleSystemOptions>(node, options);
}

mica::Node* ParticleReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    // Creating the system from its path is the one particle-specific step. The explicit return
    // type turns the result into the Node pointer the helper works with.
    return fileNode<fbs::ParticleSystemOptions>(options, [](const std::string& path) -> mica::Node* {
        return mica::ParticleSystemQuad::create(path);
    });
}

} // namespace studio
