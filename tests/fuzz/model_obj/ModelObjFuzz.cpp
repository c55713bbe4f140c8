// Reads arbitrary bytes as Wavefront ".obj" text and as a material library, touching every shape
// and every index. Libraries named in the text are looked up under a folder that does not exist.
// Then loads it into a Sprite3D and takes its bounding box.
#include <cstdint>
#include <string>

#include "3d/ObjLoader.h"

#include "../ModelPlay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    volatile size_t sum = 0;

    mica::ObjLoader::shapes_t shapes;
    mica::detail::loadObjText(shapes, text, "/nonexistent-fuzz-root/");
    const size_t vertices = shapes.positions.size() / 3;
    for (const auto& shape : shapes.shapes) {
        for (unsigned short index : shape.indices) {
            if (index >= vertices)
                __builtin_trap();
            sum = sum + index;
        }
    }
    sum = sum + shapes.normals.size() + shapes.texCoords.size();

    std::map<std::string, mica::ObjLoader::material_t> materials;
    mica::detail::loadMtlText(materials, text);
    for (const auto& material : materials)
        sum = sum + material.second.diffuseMap.size() + material.second.extraParameters.size();
    mica::fuzz::playModel("model.obj", data, size);
    return 0;
}
