#include "editor-support/studio/readers/ParticleReader.h"

#include "core/base/ObjectFactory.h"
#include "editor-support/studio/readers/FileNodeOptions.h"
#include "effects/ParticleSystemQuad.h"

namespace studio {

namespace {
mica::ObjectFactory::TInfo g_particleReaderType("ParticleReader", &ParticleReader::createInstance);
} // namespace

ParticleReader* ParticleReader::getInstance()
{
    static ParticleReader* instance = new ParticleReader();
    return instance;
}

mica::Ref* ParticleReader::createInstance() { return getInstance(); }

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
    return fileNode<fbs::ParticleSystemOptions>(options, [](const std::string& path) -> mica::Node* {
        return mica::ParticleSystemQuad::create(path);
    });
}

} // namespace studio
