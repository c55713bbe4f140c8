// Reads arbitrary bytes as a text model file: the JSON document and its version, then every
// section; then loads it into a Sprite3D and plays its animation.
#include <cstdint>

#include "3d/Bundle3D.h"

#include "../ModelPlay.h"

namespace {

// Reads every section in the form the file's version selects and touches what the readers filled.
size_t readSections(mica::Bundle3D& bundle)
{
    size_t sum = 0;
    mica::MeshDatas meshes;
    bundle.loadMeshDatas(meshes);
    for (const mica::MeshData* mesh : meshes.meshes) {
        sum += mesh->vertices.size() + mesh->attributes.size() + mesh->partIds.size();
        for (const auto& part : mesh->partIndices) {
            for (unsigned short index : part)
                sum += index;
        }
    }
    mica::MaterialDatas materials;
    bundle.loadMaterials(materials);
    for (const auto& material : materials.materials)
        sum += material.id.size() + material.textures.size();
    mica::NodeDatas nodes;
    bundle.loadNodes(nodes);
    sum += nodes.nodes.size() + nodes.skeleton.size();
    mica::SkinData skin;
    bundle.loadSkinData("", &skin);
    sum += skin.boundBoneNames.size() + skin.freeBoneNames.size() + skin.boneChildren.size();
    for (const char* name : {"", "take"}) {
        mica::Animation3DData animation;
        bundle.loadAnimationData(name, &animation);
        for (const auto& track : animation.rotationKeyframes)
            sum += track.second.size();
    }
    return sum;
}

class FuzzBundle : public mica::Bundle3D {
public:
    bool feed(const uint8_t* data, size_t size)
    {
        mica::Data bytes;
        bytes.copy(data, static_cast<std::int64_t>(size));
        binaryMode = false;
        return loadJsonData(bytes);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzBundle bundle;
    volatile size_t sum = 0;
    if (bundle.feed(data, size))
        sum = sum + bundle.getVersion().size() + readSections(bundle);
    mica::fuzz::playModel("model.c3t", data, size);
    return 0;
}
