/*
 * Opens a model file, checks its outer frame and steers each section request to the reader that
 * fits the file's format and version. A load picks JSON or binary by the extension, drops the old
 * buffers, parses the document or the reference table and records the version text. The section
 * loads then branch on binaryMode and version, so they need a successful load before them, and the
 * binary ones share one reader cursor. For legacy versions the skeleton is built here from the
 * skin section. The static helpers check indices, compute boxes and turn names found in a file
 * into numbers.
 */
#include "3d/Bundle3D.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/files/FileUtils.h"

namespace mica {

Bundle3D* Bundle3D::_instance = nullptr;

Bundle3D* Bundle3D::getInstance()
{
    if (!_instance)
        _instance = new Bundle3D();
    return _instance;
}

Bundle3D::~Bundle3D()
{
    clear();
}

void Bundle3D::clear()
{
    // The flag chooses which buffers go, so load sets binaryMode before it calls this.
    if (binaryMode) {
        binaryData = Data();
        // Reset together with the buffer, so that no later read goes to bytes already released.
        reader.init(nullptr, 0);
        entryCount = 0;
        entries.clear();
    } else {
        // The text was parsed in place, so string values point into jsonText. The document lets go
        // of them before the text is freed, and becomes null before its allocator drops its
        // memory.
        jsonDocument.SetNull();
        jsonDocument.GetAllocator().Clear();
        jsonText.reset();
        jsonLength = 0;
    }
}

void Bundle3D::getModelRelativePath(const std::string& path)
{
    // Keeps the slash, so a texture name can be appended directly: "models/hero.c3b" gives
    // "models/", and "hero.c3b" gives an empty directory. Only '/' counts as a separator.
    const auto slash = path.find_last_of('/');
    modelDirectory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool Bundle3D::load(const std::string& path)
{
    // A failed load leaves currentPath empty, so the test for an empty path keeps an empty request
    // from passing as a file already loaded.
    if (!path.empty() && path == currentPath)
        return true;

    getModelRelativePath(path);

    std::string ext;
    // Shorter paths would make the unsigned subtraction wrap. The comparison ignores case, so
    // "Hero.C3B" is read as ".c3b"; the cast to unsigned char is needed because tolower is
    // undefined for negative values.
    if (path.size() >= 4) {
        ext = path.substr(path.size() - 4);
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }

    bool loaded = false;
    if (ext == ".c3t") {
        binaryMode = false;
        clear();
        loaded = loadJsonData(FileUtils::getInstance()->getDataFromFile(path));
    } else if (ext == ".c3b") {
        binaryMode = true;
        clear();
        loaded = loadBinaryData(FileUtils::getInstance()->getDataFromFile(path));
    }
    // Forgetting the path on failure makes a second attempt read the file again instead of
    // returning early.
    currentPath = loaded ? path : std::string();
    return loaded;
}

bool Bundle3D::loadJsonData(const Data& data)
{
    clear();
    // Null data becomes an empty text, which the parser rejects, so an unreadable file ends as a
    // failed load.
    const auto size = static_cast<std::size_t>(data.isNull() ? 0 : data.getSize());
    jsonText.reset(new (std::nothrow) char[size + 1]);
    if (!jsonText)
        return false;
    if (size > 0)
        std::memcpy(jsonText.get(), data.getBytes(), size);
    // Parsing in place stops at the terminator, which is why the buffer is one byte longer than
    // the data.
    jsonText[size] = '\0';
    jsonLength = size;

    // Iterative parsing: nesting depth in the file must not become stack depth.
    if (jsonDocument.ParseInsitu<rapidjson::kParseIterativeFlag>(jsonText.get()).HasParseError()) {
        clear();
        return false;
    }

    // An array under "version" stands for "1.2", a string is taken as it is, and anything else,
    // including a root that is no object, leaves the version empty.
    const rapidjson::Value* ver = nullptr;
    if (jsonDocument.IsObject()) {
        const auto it = jsonDocument.FindMember("version");
        if (it != jsonDocument.MemberEnd())
            ver = &it->value;
    }
    if (ver && ver->IsArray())
        version = "1.2";
    else if (ver && ver->IsString())
        version.assign(ver->GetString(), ver->GetStringLength());
    else
        version.clear(); // Read with the current forms.
    return true;
}

bool Bundle3D::loadBinaryData(Data data)
{
    clear();
    binaryData = std::move(data);
    if (binaryData.isNull()) {
        clear();
        return false;
    }
    reader.init(reinterpret_cast<const char*>(binaryData.getBytes()), binaryData.getSize());

    char signature[4] = {0, 0, 0, 0};
    if (reader.read(signature, 1, 4) != 4 || signature[0] != 'C' || signature[1] != '3'
        || signature[2] != 'B' || signature[3] != '\0') {
        clear();
        return false;
    }

    unsigned char ver[2] = {0, 0};
    if (reader.read(ver, 1, 2) != 2) {
        clear();
        return false;
    }
    // The two bytes become the text that the section loads compare: bytes 0 and 4 give "0.4".
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d", ver[0], ver[1]);
    version = text;

    std::uint32_t count = 0;
    if (!reader.read(&count)) {
        clear();
        return false;
    }
    // The table grows entry by entry, so a count the file cannot back allocates nothing.
    entries.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        BundleEntry entry;
        entry.id = reader.readString();
        if (entry.id.empty() || !reader.read(&entry.type) || !reader.read(&entry.offset)) {
            clear();
            return false;
        }
        entries.push_back(std::move(entry));
    }
    entryCount = count;
    return true;
}

// Entries are tried in file order and the first match wins. The returned pointer refers into the
// table, so it is valid until the next load or clear. A match whose offset cannot be reached gives
// null without trying later entries.
Bundle3D::BundleEntry* Bundle3D::seekToFirstType(std::uint32_t type, const std::string& id)
{
    for (BundleEntry& entry : entries) {
        if (entry.type != type || (!id.empty() && entry.id != id))
            continue;
        if (!reader.seek(entry.offset, 0))
            return nullptr;
        return &entry;
    }
    return nullptr;
}

// Versions "0.1" and "0.2" in binary, and "1.2" and "0.2" in JSON, hold a single mesh. The JSON
// branch reports success whatever its reader returns, so a caller must look at the mesh list
// itself.
bool Bundle3D::loadMeshDatas(MeshDatas& meshdatas)
{
    meshdatas.resetData();
    if (binaryMode) {
        if (version == "0.1" || version == "0.2")
            return loadMeshDatasBinarySingle(meshdatas);
        return loadMeshDatasBinary(meshdatas);
    }
    if (version == "1.2" || version == "0.2")
        loadMeshDataJsonSingle(meshdatas);
    else
        loadMeshDatasJson(meshdatas);
    return true;
}

bool Bundle3D::loadMaterials(MaterialDatas& materialdatas)
{
    materialdatas.resetData();
    if (binaryMode) {
        if (version == "0.1")
            return loadMaterialsBinarySingleTexture(materialdatas);
        if (version == "0.2")
            return loadMaterialsBinaryTextureList(materialdatas);
        return loadMaterialsBinary(materialdatas);
    }
    if (version == "1.2")
        return loadMaterialDataJsonBaseTexture(materialdatas);
    if (version == "0.2")
        return loadMaterialDataJsonTextureList(materialdatas);
    return loadMaterialsJson(materialdatas);
}

// Legacy versions take their nodes from the skin, which moves the shared reader cursor to the skin
// section in binary mode.
bool Bundle3D::loadNodes(NodeDatas& nodedatas)
{
    if (isLegacyVersion())
        return loadNodesFromSkin(nodedatas);
    if (binaryMode)
        loadNodesBinary(nodedatas);
    else
        loadNodesJson(nodedatas);
    return true;
}

bool Bundle3D::loadSkinData(const std::string& /*id*/, SkinData* skindata)
{
    if (!skindata)
        return false;
    skindata->resetData();
    return binaryMode ? loadSkinDataBinary(skindata) : loadSkinDataJson(skindata);
}

bool Bundle3D::loadAnimationData(const std::string& id, Animation3DData* animationdata)
{
    if (!animationdata)
        return false;
    animationdata->resetData();
    return binaryMode ? loadAnimationDataBinary(id, animationdata)
                      : loadAnimationDataJson(id, animationdata);
}

// Turns the flat bone lists of a skin into a tree under skeleton, plus one node whose part carries
// the bone names and inverse bind poses. Without a usable skin the model still gets one node with
// one empty part, so its mesh has something to hang on.
bool Bundle3D::loadNodesFromSkin(NodeDatas& nodedatas)
{
    SkinData skin;
    if (!loadSkinData("", &skin)) {
        auto* node = new NodeData();
        node->parts.push_back(new ModelData());
        nodedatas.nodes.push_back(node);
        return true;
    }

    // Bone indices run through the bound bones first and the free ones after them: with 3 bound
    // and 2 free bones, index 4 is freeBoneNames[1].
    const size_t bound = skin.boundBoneNames.size();
    const size_t total = bound + skin.freeBoneNames.size();
    std::vector<NodeData*> bones(total, nullptr);
    for (size_t i = 0; i < total; ++i) {
        auto* node = new NodeData();
        if (i < bound) {
            node->id = skin.boundBoneNames[i];
            if (i < skin.boundBoneTransforms.size())
                node->transform = skin.boundBoneTransforms[i];
        } else {
            node->id = skin.freeBoneNames[i - bound];
            if (i - bound < skin.freeBoneTransforms.size())
                node->transform = skin.freeBoneTransforms[i - bound];
        }
        bones[i] = node;
    }

    // Linked from the root down, each bone once: a malformed hierarchy (a bone under two parents,
    // a cycle) must not give a node two owners. Bones the root does not reach are dropped.
    const auto valid = [total](int index) { return index >= 0 && static_cast<size_t>(index) < total; };
    std::vector<bool> linked(total, false);
    if (valid(skin.rootBone)) {
        const auto root = static_cast<size_t>(skin.rootBone);
        linked[root] = true;
        std::vector<size_t> pending{root};
        while (!pending.empty()) {
            const size_t parent = pending.back();
            pending.pop_back();
            const auto it = skin.boneChildren.find(static_cast<int>(parent));
            if (it == skin.boneChildren.end())
                continue;
            for (int child : it->second) {
                if (!valid(child) || linked[static_cast<size_t>(child)])
                    continue;
                // Marked when pushed, not when popped, so a bone listed twice under the same
                // parent is attached once.
                linked[static_cast<size_t>(child)] = true;
                bones[parent]->children.push_back(bones[static_cast<size_t>(child)]);
                pending.push_back(static_cast<size_t>(child));
            }
        }
        nodedatas.skeleton.push_back(bones[root]);
    }
    // Unreached bones have no owner yet. They never received children either, because children are
    // attached only to reached parents, so deleting them cannot touch the tree.
    for (size_t i = 0; i < total; ++i) {
        if (!linked[i])
            delete bones[i];
    }

    auto* node = new NodeData();
    auto* part = new ModelData();
    part->boneNames = skin.boundBoneNames;
    part->inverseBindPoses = skin.bindPoseInverses;
    node->parts.push_back(part);
    nodedatas.nodes.push_back(node);
    return true;
}

bool Bundle3D::indicesAddressVertices(const std::vector<float>& vertex, int stride,
                                      const std::vector<unsigned short>& index)
{
    // The stride is in bytes and the list in floats: stride 32 is 8 floats, so index 2 needs 2 * 8
    // + 3 = 19 floats in the list.
    const std::size_t floats = stride > 0 ? static_cast<std::size_t>(stride) / 4 : 0;
    for (unsigned short i : index) {
        if (static_cast<std::size_t>(i) * floats + 3 > vertex.size())
            return false;
    }
    return true;
}

AABB Bundle3D::calculateAABB(const std::vector<float>& vertex, int stride,
                             const std::vector<unsigned short>& index)
{
    AABB aabb;
    if (!indicesAddressVertices(vertex, stride, index))
        return aabb;
    const std::size_t floats = stride > 0 ? static_cast<std::size_t>(stride) / 4 : 0;
    for (unsigned short i : index) {
        const Vec3 point(&vertex[i * floats]);
        aabb.updateMinMax(&point, 1);
    }
    return aabb;
}

// Gives 0 for an unknown name.
unsigned int Bundle3D::parseGLType(const std::string& str)
{
    static const struct {
        const char* name;
        unsigned int value;
    } table[] = {
        {"GL_BYTE", 0x1400},  {"GL_UNSIGNED_BYTE", 0x1401}, {"GL_SHORT", 0x1402},
        {"GL_UNSIGNED_SHORT", 0x1403}, {"GL_INT", 0x1404}, {"GL_UNSIGNED_INT", 0x1405},
        {"GL_FLOAT", 0x1406}, {"REPEAT", 0x2901}, {"CLAMP", 0x812F},
    };
    for (const auto& entry : table) {
        if (str == entry.name)
            return entry.value;
    }
    return 0;
}

// The result is the position in the table, so the order of the names matters: the legacy mesh
// reader writes 6, 7 and 8 directly for normal, blend weight and blend index. An unknown name
// gives -1.
int Bundle3D::parseGLProgramAttribute(const std::string& str)
{
    static const char* const names[] = {
        "VERTEX_ATTRIB_POSITION", "VERTEX_ATTRIB_COLOR", "VERTEX_ATTRIB_TEX_COORD",
        "VERTEX_ATTRIB_TEX_COORD1", "VERTEX_ATTRIB_TEX_COORD2", "VERTEX_ATTRIB_TEX_COORD3",
        "VERTEX_ATTRIB_NORMAL", "VERTEX_ATTRIB_BLEND_WEIGHT", "VERTEX_ATTRIB_BLEND_INDEX",
    };
    for (int i = 0; i < 9; ++i) {
        if (str == names[i])
            return i;
    }
    return -1;
}

// Shifted by one so that 0 can mean an unknown name: "NONE" gives 1 and "DIFFUSE" gives 2.
int Bundle3D::parseGLTextureType(const std::string& str)
{
    static const char* const names[] = {
        "NONE", "DIFFUSE", "EMISSIVE", "AMBIENT", "SPECULAR", "SHININESS", "NORMAL", "BUMP",
        "TRANSPARENCY", "REFLECTION",
    };
    for (int i = 0; i < 10; ++i) {
        if (str == names[i])
            return i + 1;
    }
    return 0;
}

} // namespace mica
