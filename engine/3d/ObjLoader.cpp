/*
 * Turns Wavefront model text into meshes, materials and nodes in two stages. The parser walks the
 * text line by line, gathers vertex data and faces, and at an object line, a group line or the end
 * of the text turns the gathered faces into a shape. Corners are merged through a cache into one
 * shared vertex list, cut into ranges that 16-bit indices can address. `Bundle3D::loadObj` then
 * builds one interleaved mesh per range and ties each shape's part to its material by a common id.
 * The parsing helpers take a cursor into the current line by reference and move it past what they
 * read.
 */
#include "3d/ObjLoader.h"

#include <cstdio>
#include <memory>
#include <set>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "3d/Bundle3D.h"
#include "core/base/Utils.h"
#include "core/files/FileUtils.h"

namespace mica {

namespace {

// Names were held in fixed buffers: longer ones are cut to fit.
constexpr size_t kMaxName = 4095;
// Indices are 16 bits wide: one index range holds at most this many vertices.
constexpr size_t kMaxVertices = 65536;

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

// NUL counts as a break, so the loops that scan to the end of a token stop at the end of the line
// even when nothing follows the token.
bool isBreak(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\0';
}

void skipSpaces(const char*& p)
{
    while (isSpace(*p))
        ++p;
}

// The blank after the word is part of the match: "vn 0 0 1" is refused for "v" because 'n'
// follows. The cursor moves only on a match, which lets callers try one keyword after another on
// the same line.
bool keyword(const char*& p, const char* word)
{
    const size_t n = std::strlen(word);
    if (std::strncmp(p, word, n) != 0 || !isSpace(p[n]))
        return false;
    p += n + 1;
    return true;
}

// The end of the token is found here and not taken from the conversion, so trailing junk such as
// the "x" in "1.5x" is stepped over too. At the end of a line the cursor stays put, so asking for
// more numbers than the line holds does not run past it.
float parseFloat(const char*& p)
{
    skipSpaces(p);
    const auto value = static_cast<float>(utils::atof(p));
    while (!isBreak(*p))
        ++p;
    return value;
}

void parseFloats(const char*& p, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = parseFloat(p);
}

// The name ends at the first blank, so "old wall" gives "old". The cursor still passes the whole
// word when the result is cut to `kMaxName`.
std::string parseName(const char*& p)
{
    skipSpaces(p);
    const char* start = p;
    while (*p && !isSpace(*p) && *p != '\r')
        ++p;
    return std::string(start, std::min(static_cast<size_t>(p - start), kMaxName));
}

// Text without a number gives 0 and leaves the cursor where it was. `errno` is cleared first
// because `strtol` sets it on overflow but does not reset it on success.
long parseInt(const char*& p)
{
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(p, &end, 10);
    if (end == p)
        value = 0;
    if (errno == ERANGE)
        value = value < 0 ? INT_MIN : INT_MAX;
    p = end;
    return value;
}

// 1-based, or negative from the end of what was read so far; out-of-range results are kept as -2
// so that the face can be refused.
int fixIndex(long index, size_t count)
{
    // With 8 entries read, 1 gives 0, 8 gives 7, -1 gives 7 and -8 gives 0, while 9 and -9 give
    // -2. Index 0 is taken as the first entry. With an empty list the result is -2 whatever the
    // index.
    long long fixed;
    if (index > 0)
        fixed = static_cast<long long>(index) - 1;
    else if (index == 0)
        fixed = 0;
    else
        fixed = static_cast<long long>(count) + index;
    if (fixed < 0 || fixed >= static_cast<long long>(count))
        return -2;
    return static_cast<int>(fixed);
}

// Accepts "p", "p/t", "p//n" and "p/t/n": "5/2/1" gives position 4, texture coordinate 1 and
// normal 0, and "5//3" gives position 4 and normal 2. Parts left out keep their -1, which must
// stay distinct from the -2 of a bad index.
vertex_index parseCorner(const char*& p, size_t positions, size_t texCoords, size_t normals)
{
    vertex_index vi;
    vi.position = fixIndex(parseInt(p), positions);
    if (*p != '/')
        return vi;
    ++p;
    if (*p == '/') {
        ++p;
        vi.normal = fixIndex(parseInt(p), normals);
        return vi;
    }
    vi.texCoord = fixIndex(parseInt(p), texCoords);
    if (*p != '/')
        return vi;
    ++p;
    vi.normal = fixIndex(parseInt(p), normals);
    return vi;
}

using Face = std::vector<vertex_index>;
/// Unified vertices of the current index range: the range starts at `first` and is full at
/// kMaxVertices; corners seen before it are unified again inside it.
struct VertexCache {
    // The mapped values count from the start of the shared vertex lists, not from `first`; `first`
    // is subtracted only when an index is stored in a shape.
    std::map<vertex_index, unsigned int> indices;
    unsigned int first{0};

    auto find(const vertex_index& i) const { return indices.find(i); }
    auto end() const { return indices.end(); }
    unsigned int& operator[](const vertex_index& i) { return indices[i]; }
};

} // namespace

void InitMaterial(ObjLoader::material_t& material)
{
    // Assigning a fresh object also drops the map names and extra parameters of the material held
    // before, so nothing leaks from one "newmtl" block into the next.
    material = ObjLoader::material_t();
    material.shininess = 1.0f;
    material.dissolve = 1.0f;
}

// Blanks before the line ending are kept, and text made up only of line endings gives an empty
// string.
std::string trim(const std::string& str)
{
    size_t end = str.size();
    while (end > 0 && (str[end - 1] == '\r' || str[end - 1] == '\n'))
        --end;
    return str.substr(0, end);
}

namespace {

// Returns the index of the corner's vertex in the shared lists, appending the vertex if the
// current range lacks it. Indices must already be checked, as they are used to address `v`, `vn`
// and `vt` directly. Normals and texture coordinates are appended only for corners that have them,
// so those lists can end up shorter than the positions; `Bundle3D::loadObj` compares the sizes
// before using them.
unsigned int updateVertex(VertexCache& cache, std::vector<float>& positions, std::vector<float>& normals,
                          std::vector<float>& texCoords, const std::vector<float>& v, const std::vector<float>& vn,
                          const std::vector<float>& vt, const vertex_index& i)
{
    const auto found = cache.find(i);
    if (found != cache.end())
        return found->second;

    const auto pos = static_cast<size_t>(i.position);
    positions.insert(positions.end(), v.begin() + static_cast<long>(3 * pos), v.begin() + static_cast<long>(3 * pos + 3));
    if (i.normal != -1) {
        const auto n = static_cast<size_t>(i.normal);
        normals.insert(normals.end(), vn.begin() + static_cast<long>(3 * n), vn.begin() + static_cast<long>(3 * n + 3));
    }
    if (i.texCoord != -1) {
        const auto t = static_cast<size_t>(i.texCoord);
        texCoords.insert(texCoords.end(), vt.begin() + static_cast<long>(2 * t), vt.begin() + static_cast<long>(2 * t + 2));
    }
    const auto index = static_cast<unsigned int>(positions.size() / 3 - 1);
    cache[i] = index;
    return index;
}

// Turns the gathered faces into one shape, or into several when they cross a range limit. All
// corners are checked before anything is appended, so a refused group leaves `shapes` and the
// cache untouched.
bool exportFaceGroupToShape(VertexCache& cache, ObjLoader::shapes_t& shapes, const std::vector<float>& v,
                            const std::vector<float>& vn, const std::vector<float>& vt,
                            const std::vector<Face>& faceGroup, const ObjLoader::material_t& material,
                            const std::string& name)
{
    if (faceGroup.empty())
        return false;

    // A corner that addresses nothing read so far refuses the whole group.
    for (const Face& face : faceGroup) {
        for (const vertex_index& corner : face) {
            // -1 is legal for the texture coordinate and the normal, where it means absent, but a
            // position is required, so there any negative value refuses the group.
            if (corner.position < 0 || corner.texCoord == -2 || corner.normal == -2)
                return false;
        }
    }

    ObjLoader::shape_t shape;
    shape.name = name;
    shape.material = material;
    shape.firstVertex = cache.first;
    for (const Face& face : faceGroup) {
        // Faces are split as a fan around their first corner: a quad 0 1 2 3 becomes 0 1 2 and 0 2
        // 3. A face with fewer than three corners yields no triangle.
        for (size_t k = 2; k < face.size(); ++k) {
            const vertex_index triangle[3] = {face[0], face[k - 1], face[k]};
            // A triangle whose new corners would not fit the 16-bit range starts a new range,
            // and the rest of the group goes on in a piece of its own.
            std::set<vertex_index> added;
            // The set counts a corner that occurs twice in the same triangle once, as it will add
            // only one vertex.
            for (const vertex_index& corner : triangle) {
                if (cache.find(corner) == cache.end())
                    added.insert(corner);
            }
            // With 65534 vertices in the range, two new corners make exactly 65536 and still fit,
            // the last getting index 65535; three would make 65537 and open a new range. Testing
            // whole triangles keeps all three corners in the same range.
            if (shapes.positions.size() / 3 - cache.first + added.size() > kMaxVertices) {
                // A piece without triangles is not closed; it simply moves to the new range, so no
                // empty shape is left behind.
                if (!shape.indices.empty()) {
                    ObjLoader::shape_t rest;
                    rest.name = shape.name;
                    rest.material = shape.material;
                    rest.continuesPrevious = true;
                    shapes.shapes.push_back(std::move(shape));
                    shape = std::move(rest);
                }
                // Forgetting the old corners makes later triangles append their own copies, since
                // indices in the new range cannot reach back before `first`. The cache belongs to
                // the caller, so the following groups carry on in this range as well.
                cache.indices.clear();
                cache.first = static_cast<unsigned int>(shapes.positions.size() / 3);
                shape.firstVertex = cache.first;
            }
            for (const vertex_index& corner : triangle) {
                const unsigned int index = updateVertex(cache, shapes.positions, shapes.normals, shapes.texCoords, v,
                                                        vn, vt, corner);
                // The check above keeps this difference within 0 to 65535, so the cast loses
                // nothing.
                shape.indices.push_back(static_cast<unsigned short>(index - cache.first));
            }
        }
    }
    shapes.shapes.push_back(std::move(shape));
    return true;
}

// Calls `handle` with each line, whole and NUL-terminated: the file's own size bounds a line.
template <typename Handler>
void forEachLine(const std::string& text, Handler handle)
{
    // The buffer is reused from line to line, so the pointer given to `handle` is valid only
    // during the call. A carriage return before the line feed is passed on, and the handlers have
    // to cope with it.
    std::string line;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        line.assign(text, pos, end - pos);
        const char* p = line.c_str();
        skipSpaces(p);
        if (*p != '\0' && *p != '#' && *p != '\r')
            handle(p);
        pos = end + 1;
    }
}

// Library names are relative to the base path and stay below it.
bool safeLibraryName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    size_t start = 0;
    // Whole path segments are compared: "a/../b" is refused at its second segment, while "..a/b"
    // passes. The loop also visits the empty segment after a trailing separator, and `start` then
    // ends one past the size.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

namespace detail {

void loadMtlText(std::map<std::string, ObjLoader::material_t>& materialMap, const std::string& text)
{
    ObjLoader::material_t material;
    InitMaterial(material);
    // `insert` does not replace, so when a name occurs twice the first material is kept.
    const auto store = [&materialMap, &material]() { materialMap.insert({material.name, material}); };

    forEachLine(text, [&](const char* p) {
        if (keyword(p, "newmtl")) {
            // A material is complete only when the next one begins, so it is stored here, before
            // the reset. The first "newmtl" thereby stores the initial defaults under an empty
            // name.
            store();
            InitMaterial(material);
            material.name = parseName(p);
        } else if (keyword(p, "Ka")) {
            parseFloats(p, material.ambient, 3);
        } else if (keyword(p, "Kd")) {
            parseFloats(p, material.diffuse, 3);
        } else if (keyword(p, "Ks")) {
            parseFloats(p, material.specular, 3);
        } else if (keyword(p, "Kt")) {
            parseFloats(p, material.transmittance, 3);
        } else if (keyword(p, "Ke")) {
            parseFloats(p, material.emission, 3);
        } else if (keyword(p, "Ni")) {
            material.refractionIndex = parseFloat(p);
        } else if (keyword(p, "Ns")) {
            material.shininess = parseFloat(p);
        } else if (keyword(p, "illum")) {
            skipSpaces(p);
            material.illumination = static_cast<int>(parseInt(p));
        } else if (keyword(p, "d") || keyword(p, "Tr")) {
            material.dissolve = parseFloat(p);
        } else if (keyword(p, "map_Ka")) {
            // The rest of the line is taken, not just one word, so map file names may contain
            // blanks.
            material.ambientMap = trim(p);
        } else if (keyword(p, "map_Kd")) {
            material.diffuseMap = trim(p);
        } else if (keyword(p, "map_Ks")) {
            material.specularMap = trim(p);
        } else if (keyword(p, "map_Ns")) {
            material.shininessMap = trim(p);
        } else {
            // An unknown key is kept as text, split at the first space, or at the first tab if the
            // line has no space: "Pr 0.5" is stored as "Pr" with "0.5".
            const char* separator = std::strchr(p, ' ');
            if (!separator)
                separator = std::strchr(p, '\t');
            if (separator)
                material.extraParameters.insert({std::string(p, separator), std::string(separator + 1)});
        }
    });
    store();
}

std::string loadObjText(ObjLoader::shapes_t& shapes, const std::string& text, const std::string& mtlBasePath)
{
    std::vector<float> v;
    std::vector<float> vn;
    std::vector<float> vt;
    std::vector<Face> faceGroup;
    std::string name;
    ObjLoader::material_t material;
    InitMaterial(material);
    std::map<std::string, ObjLoader::material_t> materialMap;
    VertexCache cache;

    // The group takes the name and material in force at this moment. The list is cleared even when
    // the group was refused, so its faces do not return in the next one and parsing goes on.
    const auto flush = [&]() {
        exportFaceGroupToShape(cache, shapes, v, vn, vt, faceGroup, material, name);
        faceGroup.clear();
    };

    forEachLine(text, [&](const char* p) {
        float values[3];
        if (keyword(p, "v")) {
            parseFloats(p, values, 3);
            v.insert(v.end(), values, values + 3);
        } else if (keyword(p, "vn")) {
            parseFloats(p, values, 3);
            vn.insert(vn.end(), values, values + 3);
        } else if (keyword(p, "vt")) {
            parseFloats(p, values, 2);
            vt.insert(vt.end(), values, values + 2);
        } else if (keyword(p, "f")) {
            Face face;
            for (;;) {
                // Skipping the carriage return here keeps lines ending in CR LF from producing an
                // extra corner.
                while (isSpace(*p) || *p == '\r')
                    ++p;
                if (*p == '\0')
                    break;
                const char* before = p;
                // The counts are those at this line, which is what negative indices need: -1 is
                // the latest entry read before the face, whatever follows later in the text.
                face.push_back(parseCorner(p, v.size() / 3, vt.size() / 2, vn.size() / 3));
                // Step over what is not a number, so that every corner moves the cursor.
                while (!isBreak(*p))
                    ++p;
                if (p == before)
                    ++p;
            }
            faceGroup.push_back(std::move(face));
        } else if (keyword(p, "usemtl")) {
            const std::string wanted = parseName(p);
            const auto found = materialMap.find(wanted);
            // The material is copied, so a later "mtllib", which clears the map, does not change
            // the one in use.
            if (found != materialMap.end())
                material = found->second;
            else
                InitMaterial(material);
        } else if (keyword(p, "mtllib")) {
            const std::string library = parseName(p);
            // A library that cannot be read leaves the faces as they are; its materials are missing.
            LoadMtl(materialMap, library.c_str(), mtlBasePath.c_str());
        } else if (keyword(p, "o")) {
            // The flush comes before the new name is read, because the gathered faces belong to
            // the old one.
            flush();
            name = parseName(p);
        } else if (keyword(p, "g")) {
            flush();
            name = parseName(p);
        }
    });
    // No object or group line follows the last faces, so they are written out here.
    flush();
    return std::string();
}

} // namespace detail

// The map is emptied first, so after a failure it holds nothing, and a successful call replaces
// the earlier contents instead of adding to them. The paths are joined as they stand, so the base
// has to end with its separator. A null file name counts as empty and is refused.
std::string LoadMtl(std::map<std::string, ObjLoader::material_t>& materialMap, const char* filename,
                    const char* mtlBasePath)
{
    materialMap.clear();
    const std::string name = filename ? filename : "";
    const std::string path = (mtlBasePath ? std::string(mtlBasePath) : std::string()) + name;
    FileUtils* files = FileUtils::getInstance();
    if (!safeLibraryName(name) || !files->isFileExist(path))
        return "Cannot open file [" + path + "]\n";
    detail::loadMtlText(materialMap, files->getStringFromFile(path));
    return std::string();
}

std::string ObjLoader::LoadObj(shapes_t& shapes, const char* filename, const char* mtlBasePath)
{
    shapes.reset();
    const std::string path = filename ? filename : "";
    std::string base;
    if (mtlBasePath) {
        base = mtlBasePath;
    } else {
        // The slash is kept because `LoadMtl` adds the library name directly: "models/tree.obj"
        // gives "models/", and a bare "tree.obj" gives an empty base.
        const auto slash = path.find_last_of('/');
        if (slash != std::string::npos)
            base = path.substr(0, slash + 1);
    }
    return detail::loadObjText(shapes, FileUtils::getInstance()->getStringFromFile(path), base);
}

bool Bundle3D::loadObj(MeshDatas& meshdatas, MaterialDatas& materialdatas, NodeDatas& nodedatas,
                       const std::string& fullPath, const char* mtlBasePath)
{
    meshdatas.resetData();
    materialdatas.resetData();
    nodedatas.resetData();

    ObjLoader::shapes_t shapes;
    if (!ObjLoader::LoadObj(shapes, fullPath.c_str(), mtlBasePath).empty())
        return false;

    const size_t vertexCount = shapes.positions.size() / 3;
    // A file that gives some corners a normal (or texture coordinate) and others none has no
    // normal for every vertex: the mesh then goes without that attribute.
    const bool hasNormals = !shapes.normals.empty() && shapes.normals.size() == vertexCount * 3;
    const bool hasTexCoords = !shapes.texCoords.empty() && shapes.texCoords.size() == vertexCount * 2;
    // Counted in floats: 3 for a position alone, 8 with both a normal and a texture coordinate,
    // which makes 32 bytes per vertex.
    const size_t stride = 3 + (hasNormals ? 3 : 0) + (hasTexCoords ? 2 : 0);
    const int strideBytes = static_cast<int>(stride * 4);

    // One mesh per 16-bit index range: vertices from `first` up to the next range.
    auto addMesh = [&](size_t first, size_t end) {
        auto mesh = std::make_unique<MeshData>();
        if (!shapes.positions.empty())
            mesh->attributes.push_back({3, 0x1406, 0, 12});
        if (hasNormals)
            mesh->attributes.push_back({3, 0x1406, 6, 12});
        if (hasTexCoords)
            mesh->attributes.push_back({2, 0x1406, 2, 8});
        mesh->vertices.resize((end - first) * stride);
        float* out = mesh->vertices.data();
        for (size_t i = first; i < end; ++i) {
            std::memcpy(out, &shapes.positions[i * 3], 3 * sizeof(float));
            out += 3;
            if (hasNormals) {
                std::memcpy(out, &shapes.normals[i * 3], 3 * sizeof(float));
                out += 3;
            }
            if (hasTexCoords) {
                std::memcpy(out, &shapes.texCoords[i * 2], 2 * sizeof(float));
                out += 2;
            }
        }
        // The `unique_ptr` frees the mesh if filling it throws; from here on `meshdatas` holds it
        // as a raw pointer.
        meshdatas.meshes.push_back(mesh.release());
        return meshdatas.meshes.back();
    };
    // Shapes are stored in the order of their ranges, so comparing with the last start is enough
    // to find a new one: first vertices 0, 0 and 65535 give the starts 0 and 65535.
    std::vector<size_t> rangeStarts{0};
    for (const ObjLoader::shape_t& shape : shapes.shapes) {
        if (shape.firstVertex != rangeStarts.back())
            rangeStarts.push_back(shape.firstVertex);
    }

    std::string directory;
    const auto slash = fullPath.find_last_of('/');
    if (slash != std::string::npos)
        directory = fullPath.substr(0, slash + 1);

    size_t range = 0;
    // The first mesh is made even when there are no shapes, so a text without faces gives one mesh
    // with no vertices.
    MeshData* meshData = addMesh(0, rangeStarts.size() > 1 ? rangeStarts[1] : vertexCount);
    for (size_t k = 0; k < shapes.shapes.size(); ++k) {
        ObjLoader::shape_t& shape = shapes.shapes[k];
        // Moves on to the next mesh when the shape lies in the next range, so its parts join the
        // vertices that its indices count from.
        if (shape.firstVertex != rangeStarts[range]) {
            ++range;
            meshData = addMesh(rangeStarts[range], range + 1 < rangeStarts.size() ? rangeStarts[range + 1] : vertexCount);
        }
        // The shape's number serves as the id of its mesh part and its material, and the node part
        // names both through it.
        char id[24];
        std::snprintf(id, sizeof id, "%d", static_cast<int>(k));

        NTextureData texture;
        texture.filename = directory + shape.material.diffuseMap;
        texture.type = NTextureData::Diffuse;
        texture.wrapU = 0x812F;
        texture.wrapV = 0x812F;
        NMaterialData material;
        material.id = id;
        material.textures.push_back(texture);
        materialdatas.materials.push_back(std::move(material));

        // The box has to be calculated before the next line moves the indices out of the shape.
        meshData->partBoxes.push_back(calculateAABB(meshData->vertices, strideBytes, shape.indices));
        meshData->partIndices.push_back(std::move(shape.indices));
        meshData->partIds.push_back(id);

        auto* part = new ModelData();
        part->meshPartId = id;
        part->materialId = id;
        // A group too big for one index range stays one node with a part per range.
        if (shape.continuesPrevious && !nodedatas.nodes.empty()) {
            nodedatas.nodes.back()->parts.push_back(part);
            continue;
        }
        auto* node = new NodeData();
        node->id = shape.name;
        node->parts.push_back(part);
        nodedatas.nodes.push_back(node);
    }
    return true;
}

} // namespace mica
