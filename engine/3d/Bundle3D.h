#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "3d/AABB.h"
#include "3d/Bundle3DData.h"
#include "3d/BundleReader.h"
#include "core/base/Data.h"

namespace mica {

/**
 * @brief The model loader: reads one ".c3b" or ".c3t" file and serves its sections (meshes,
 * materials, nodes, skin, animations) into the model records. One instance per process; main
 * thread only, and a `load` and the section reads that follow must not interleave with another
 * caller's.
 *
 * Model files are outside input: every count is checked against what the file still holds before
 * anything is allocated, and indices that address no vertex refuse their mesh. Failures return
 * false and log nothing.
 */
class Bundle3D {
public:
    /// Section types of the ".c3b" reference table.
    enum SectionType : std::uint32_t {
        Nodes = 2,
        Animations = 3,
        Materials = 16,
        Meshes = 34,
        Skin = 36,
    };

    struct BundleEntry {
        std::string id;
        std::uint32_t type{0};
        std::uint32_t offset{0};
    };

    /// The one loader; created on first use and never destroyed.
    static Bundle3D* getInstance();

    Bundle3D() = default;
    Bundle3D(const Bundle3D&) = delete;
    Bundle3D& operator=(const Bundle3D&) = delete;

    /// Releases the buffers of the current mode.
    virtual void clear();
    /// True when the file is loaded and its sections can be read. The same path again returns true
    /// at once without reading the file.
    virtual bool load(const std::string& path);
    virtual bool loadSkinData(const std::string& id, SkinData* skindata);
    /// An empty name takes the first animation.
    virtual bool loadAnimationData(const std::string& id, Animation3DData* animationdata);
    virtual bool loadMeshDatas(MeshDatas& meshdatas);
    /// Appends to the lists; reports success even when the file's node section is unusable.
    virtual bool loadNodes(NodeDatas& nodedatas);
    virtual bool loadMaterials(MaterialDatas& materialdatas);
    virtual ~Bundle3D();

    /// Reads a Wavefront ".obj" and its material libraries: one mesh, one part, material and node
    /// per shape. `mtlBasePath` null looks for libraries beside the model.
    static bool loadObj(MeshDatas& meshdatas, MaterialDatas& materialdatas, NodeDatas& nodedatas,
                        const std::string& fullPath, const char* mtlBasePath = nullptr);

    /// The box of the indexed vertices, the position being the first three floats of each. Indices
    /// that address no whole position give the empty box.
    static AABB calculateAABB(const std::vector<float>& vertex, int stride,
                              const std::vector<unsigned short>& index);

    /// Whether every index leaves a whole position (three floats) inside the vertex list.
    static bool indicesAddressVertices(const std::vector<float>& vertex, int stride,
                                       const std::vector<unsigned short>& index);

    static unsigned int parseGLType(const std::string& str);
    static int parseGLProgramAttribute(const std::string& str);
    static int parseGLTextureType(const std::string& str);

    /// Puts the reader at the body of the first section of that type (and id, when not empty).
    BundleEntry* seekToFirstType(std::uint32_t type, const std::string& id = "");
    void getModelRelativePath(const std::string& path);

    const std::string& getVersion() const { return version; }
    const std::string& getModelDirectory() const { return modelDirectory; }

protected:
    /// The two halves of `load` for bytes already read.
    bool loadBinaryData(Data data);
    bool loadJsonData(const Data& data);

    bool loadMeshDatasBinary(MeshDatas& meshdatas);
    bool loadMeshDatasBinarySingle(MeshDatas& meshdatas);
    bool loadMeshDatasJson(MeshDatas& meshdatas);
    bool loadMeshDataJsonSingle(MeshDatas& meshdatas);

    bool loadMaterialsBinary(MaterialDatas& materialdatas);
    bool loadMaterialsBinarySingleTexture(MaterialDatas& materialdatas);
    bool loadMaterialsBinaryTextureList(MaterialDatas& materialdatas);
    bool loadMaterialsJson(MaterialDatas& materialdatas);
    bool loadMaterialDataJsonBaseTexture(MaterialDatas& materialdatas);
    bool loadMaterialDataJsonTextureList(MaterialDatas& materialdatas);

    bool loadNodesBinary(NodeDatas& nodedatas);
    NodeData* parseNodesRecursivelyBinary(bool& skeleton, int depth, bool& failed);
    bool loadNodesJson(NodeDatas& nodedatas);
    NodeData* parseNodesRecursivelyJson(const rapidjson::Value& jvalue, int depth);
    bool loadNodesFromSkin(NodeDatas& nodedatas);

    bool loadSkinDataBinary(SkinData* skindata);
    bool loadSkinDataJson(SkinData* skindata);
    void getChildMap(std::map<int, std::vector<int>>& map, SkinData* skinData,
                     const rapidjson::Value& val, int depth);

    bool loadAnimationDataBinary(const std::string& id, Animation3DData* animationdata);
    bool loadAnimationDataJson(const std::string& id, Animation3DData* animationdata);

    bool isLegacyVersion() const { return version == "0.1" || version == "0.2" || version == "1.2"; }

    std::string modelDirectory;
    std::string currentPath;
    std::string version;
    std::unique_ptr<char[]> jsonText;
    std::size_t jsonLength{0};
    rapidjson::Document jsonDocument;
    Data binaryData;
    BundleReader reader;
    std::uint32_t entryCount{0};
    std::vector<BundleEntry> entries;
    bool binaryMode{false};

private:
    static Bundle3D* _instance;
};

} // namespace mica
