#pragma once

#include <map>
#include <string>
#include <vector>

namespace mica {

/// One corner of a face: zero-based indices into the lists read so far, -1 where absent.
struct vertex_index {
    int position{-1};
    int texCoord{-1};
    int normal{-1};

    bool operator<(const vertex_index& other) const
    {
        if (position != other.position)
            return position < other.position;
        if (texCoord != other.texCoord)
            return texCoord < other.texCoord;
        return normal < other.normal;
    }
};

/**
 * @brief Reads Wavefront ".obj" text into shapes that share one list of unified vertices, and
 * material libraries into materials. Failures come back as an error text; nothing is logged.
 */
class ObjLoader {
public:
    struct material_t {
        std::string name;
        float ambient[3]{0, 0, 0};
        float diffuse[3]{0, 0, 0};
        float specular[3]{0, 0, 0};
        float transmittance[3]{0, 0, 0};
        float emission[3]{0, 0, 0};
        float shininess{1.0f};
        float refractionIndex{1.0f};
        float dissolve{1.0f};
        int illumination{0};
        std::string ambientMap;
        std::string diffuseMap;
        std::string specularMap;
        std::string shininessMap;
        std::map<std::string, std::string> extraParameters;
    };

    struct shape_t {
        std::string name;
        material_t material;
        std::vector<unsigned short> indices;
        /// The unified vertex that index 0 names: 16-bit indices reach 65536 vertices from it.
        unsigned int firstVertex{0};
        /// The rest of the previous shape's faces, which did not fit its index range.
        bool continuesPrevious{false};
    };

    struct shapes_t {
        std::vector<float> positions;
        std::vector<float> normals;
        std::vector<float> texCoords;
        std::vector<shape_t> shapes;

        void reset()
        {
            positions.clear();
            normals.clear();
            texCoords.clear();
            shapes.clear();
        }
    };

    /**
     * Reads the file through `FileUtils` (a missing file reads as empty text). Material libraries
     * are looked up under `mtlBasePath`, or beside the model when it is null; library names that
     * are absolute or climb with ".." are refused. Returns "" on success.
     */
    static std::string LoadObj(shapes_t& shapes, const char* filename, const char* mtlBasePath = nullptr);
};

/// Reads a material library (base path + name) into the map; returns "" on success.
std::string LoadMtl(std::map<std::string, ObjLoader::material_t>& materialMap, const char* filename,
                    const char* mtlBasePath = nullptr);
void InitMaterial(ObjLoader::material_t& material);
/// Without trailing carriage returns and line feeds.
std::string trim(const std::string& str);

namespace detail {
/// The parsing half of `ObjLoader::LoadObj`, for text already read.
std::string loadObjText(ObjLoader::shapes_t& shapes, const std::string& text, const std::string& mtlBasePath);
/// The parsing half of `LoadMtl`.
void loadMtlText(std::map<std::string, ObjLoader::material_t>& materialMap, const std::string& text);
} // namespace detail

} // namespace mica
