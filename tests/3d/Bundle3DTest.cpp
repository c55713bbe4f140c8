/*
 * Covers reading a model bundle from bytes up to choosing a reader by file extension. The first
 * tests drive the byte reader on small buffers, where short input is the main concern. The next
 * ones build whole binary or text bundles in memory and pass them to the loading steps through a
 * subclass, then look at the version, the reference table and the section lookups. One test goes
 * through real files to check caching and failed loads. The last two check static helpers that
 * need no loaded bundle.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "3d/Bundle3D.h"
#include "3d/ModelBytes.h"
#include "support/TempDir.h"

namespace mica {
namespace {

using test::ByteWriter;
using test::c3bFile;
using test::toData;

// Feeds bytes straight to the two halves of `load` and exposes the reference table.
class BytesBundle : public Bundle3D {
public:
    // The mode is set by hand because this skips `load`, and the later section loaders depend on
    // it to know which format is current.
    bool binary(const std::string& bytes)
    {
        binaryMode = true;
        return loadBinaryData(toData(bytes));
    }
    bool json(const std::string& text)
    {
        binaryMode = false;
        return loadJsonData(toData(text));
    }
    const std::vector<BundleEntry>& table() const { return entries; }
    BundleReader& cursor() { return reader; }
};

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A read returns the number of elements it touched, not the number it completed, so a caller that
// needs whole elements can't rely on a nonzero count.
TEST(BundleReaderTest, ReadCountsATrailingPartialElement)
{
    const char bytes[] = {1, 2, 3, 4, 5, 6, 7};
    BundleReader reader;
    char out[8] = {};
    EXPECT_EQ(reader.read(out, 1, 1), 0); // no bytes yet
    EXPECT_FALSE(reader.seek(0, 0));

    reader.init(bytes, 7);
    EXPECT_EQ(reader.read(out, 2, 2), 2);
    EXPECT_EQ(reader.tell(), 4);
    // Clearing the buffer lets the check of out[3] show that the missing half of the partial
    // element is left untouched.
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(reader.read(out, 2, 5), 2); // 3 bytes left: one whole, one partial
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[2], 7);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(reader.read(out, 1, 1), 0);

    // The second argument picks the origin: 2 counts from the end (7 - 2 = 5), 1 from the cursor
    // (5 + 1 = 6) and 0 from the start. Any other origin is refused.
    EXPECT_TRUE(reader.seek(-2, 2));
    EXPECT_EQ(reader.tell(), 5);
    EXPECT_TRUE(reader.seek(1, 1));
    EXPECT_EQ(reader.tell(), 6);
    // Seeking outside the buffer succeeds in both directions; it is the next read that reports the
    // problem by returning 0.
    EXPECT_TRUE(reader.seek(100, 0));
    EXPECT_EQ(reader.read(out, 1, 1), 0);
    EXPECT_TRUE(reader.seek(-100, 0));
    EXPECT_EQ(reader.read(out, 1, 1), 0);
    EXPECT_FALSE(reader.seek(0, 3));
}

// A string whose length exceeds the remaining bytes comes back empty, with the cursor just behind
// the 4-byte length. The bytes that do exist are not consumed, so "abc" after a length of 10
// leaves the cursor at 4, not 7.
TEST(BundleReaderTest, ReadStringAndMatrix)
{
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
        std::int64_t cursorAfter;
    } cases[] = {
        {"whole", ByteWriter().str("abc").data(), "abc", 7},
        {"empty", ByteWriter().u32(0).data(), "", 4},
        {"length past the end", ByteWriter().u32(10).bytes("abc").data(), "", 4},
        {"huge length", ByteWriter().u32(0xFFFFFFFFu).bytes("abc").data(), "", 4},
        {"length cut short", std::string("\x03\x00", 2), "", 2},
    };
    for (const auto& c : cases) {
        BundleReader reader;
        reader.init(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()));
        EXPECT_EQ(reader.readString(), c.expected) << c.name;
        EXPECT_EQ(reader.tell(), c.cursorAfter) << c.name;
    }

    Mat4 m;
    m.m[12] = 7.0f;
    const std::string bytes = ByteWriter().mat4(m).data();
    BundleReader reader;
    reader.init(bytes.data(), 64);
    float out[16];
    EXPECT_TRUE(reader.readMatrix(out));
    EXPECT_EQ(Mat4(out), m);
    // 62 bytes hold 15 whole floats and half of the last, which counts as 16 elements; 60 bytes
    // give only 15, so the matrix is refused.
    reader.init(bytes.data(), 62);
    EXPECT_TRUE(reader.readMatrix(out)); // the partial last float counts
    reader.init(bytes.data(), 60);
    EXPECT_FALSE(reader.readMatrix(out));
}

// The count comes from the file and can't be trusted as a size. An array is accepted when its last
// element has at least one byte: 2 floats in 6 bytes pass, 3 floats in 8 bytes don't. On refusal
// the vector stays empty.
TEST(BundleReaderTest, ArrayCountsAreCheckedBeforeAllocating)
{
    const struct {
        const char* name;
        std::string bytes;
        bool ok;
        size_t size;
    } cases[] = {
        {"exact", ByteWriter().u32(2).f32(1).f32(2).data(), true, 2},
        {"partial last", ByteWriter().u32(2).f32(1).u16(0).data(), true, 2},
        {"empty", ByteWriter().u32(0).data(), true, 0},
        {"one too many", ByteWriter().u32(3).f32(1).f32(2).data(), false, 0},
        {"billions", ByteWriter().u32(0xFFFFFFF0u).f32(1).data(), false, 0},
        {"count cut short", std::string("\x01", 1), false, 0},
    };
    for (const auto& c : cases) {
        BundleReader reader;
        reader.init(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()));
        std::uint32_t count = 0;
        std::vector<float> values;
        EXPECT_EQ(reader.readArray(&count, &values), c.ok) << c.name;
        EXPECT_EQ(values.size(), c.size) << c.name;
    }
}

TEST(Bundle3DTest, BinaryHeaderAndTable)
{
    // The cuts below follow from this layout: the header takes 10 bytes, the first id's length
    // lies at 10 to 13, its text at 14 to 18 and its type starts at 19. Cutting at 8 therefore
    // splits the section count, at 16 leaves "fi" of the id, and at 19 ends right before the type.
    const std::string twoMeshes = c3bFile(0, 3, {{"first", 34, "A"}, {"second", 34, "B"}, {"mat", 16, "C"}});
    const struct {
        const char* name;
        std::string bytes;
        bool ok;
        const char* version;
        size_t entries;
    } cases[] = {
        {"no sections", c3bFile(0, 2, {}), true, "0.2", 0},
        {"three sections", twoMeshes, true, "0.3", 3},
        {"two-digit minor", c3bFile(1, 10, {}), true, "1.10", 0},
        {"wrong signature", "C3C" + twoMeshes.substr(3), false, "", 0},
        {"signature only", std::string("C3B\0", 4), false, "", 0},
        {"cut in the version", std::string("C3B\0\x00", 5), false, "", 0},
        {"cut in the count", twoMeshes.substr(0, 8), false, "", 0},
        {"cut in an id", twoMeshes.substr(0, 16), false, "", 0},
        {"cut before a type", twoMeshes.substr(0, 19), false, "", 0},
        {"empty id", c3bFile(0, 3, {{"", 34, ""}}), false, "", 0},
        {"count past the table", ByteWriter().bytes(std::string("C3B\0\0\3", 6)).u32(0xFFFFFFFFu).str("x").u32(1).u32(2).data(),
         false, "", 0},
        {"empty file", "", false, "", 0},
    };
    for (const auto& c : cases) {
        BytesBundle bundle;
        EXPECT_EQ(bundle.binary(c.bytes), c.ok) << c.name;
        if (c.ok)
            EXPECT_EQ(bundle.getVersion(), c.version) << c.name;
        // Checked for failures too: a table that breaks off must not leave its first entries
        // behind.
        EXPECT_EQ(bundle.table().size(), c.entries) << c.name;
    }
}

// An empty id takes the first entry of the type, while a given id has to match as well. Success
// also moves the reader to the section's body, which the one-letter bodies prove. The table ends
// at 10 + 17 + 18 + 15 = 60, so "A", "B" and "C" lie at 60, 61 and 62.
TEST(Bundle3DTest, SeekToFirstType)
{
    BytesBundle bundle;
    ASSERT_TRUE(bundle.binary(c3bFile(0, 3, {{"first", 34, "A"}, {"second", 34, "B"}, {"mat", 16, "C"}})));
    char body = 0;
    const struct {
        std::uint32_t type;
        const char* id;
        const char* entry;
        char body;
    } cases[] = {{34, "", "first", 'A'}, {34, "second", "second", 'B'}, {16, "", "mat", 'C'}};
    for (const auto& c : cases) {
        Bundle3D::BundleEntry* entry = bundle.seekToFirstType(c.type, c.id);
        ASSERT_NE(entry, nullptr) << c.entry;
        EXPECT_EQ(entry->id, c.entry);
        ASSERT_TRUE(bundle.cursor().read(&body));
        EXPECT_EQ(body, c.body);
    }
    EXPECT_EQ(bundle.seekToFirstType(34, "third"), nullptr);
    EXPECT_EQ(bundle.seekToFirstType(2), nullptr);
}

// A bundle without sections is valid, but the loaders disagree on what that means: nodes report
// success with empty lists, while meshes, materials, skin and animation report failure. A null
// skin target is refused as well.
TEST(Bundle3DTest, EmptyBinaryFileHasNoSections)
{
    BytesBundle bundle;
    ASSERT_TRUE(bundle.binary(c3bFile(0, 3, {})));
    MeshDatas meshes;
    MaterialDatas materials;
    NodeDatas nodes;
    SkinData skin;
    Animation3DData animation;
    EXPECT_FALSE(bundle.loadMeshDatas(meshes));
    EXPECT_FALSE(bundle.loadMaterials(materials));
    EXPECT_FALSE(bundle.loadSkinData("", &skin));
    EXPECT_FALSE(bundle.loadAnimationData("", &animation));
    EXPECT_TRUE(bundle.loadNodes(nodes));
    EXPECT_TRUE(nodes.nodes.empty() && nodes.skeleton.empty());
    EXPECT_FALSE(bundle.loadSkinData("", nullptr));
}

// Only text that doesn't parse is a failure. Valid JSON without a usable version loads with an
// empty one, even when the root isn't an object. The array [0, 2] is reported as "1.2", the same
// as the string form.
TEST(Bundle3DTest, TextVersion)
{
    const struct {
        const char* name;
        const char* text;
        bool ok;
        const char* version;
    } cases[] = {
        {"string", R"({"version": "0.3"})", true, "0.3"},
        {"array", R"({"version": [0, 2]})", true, "1.2"},
        {"legacy string", R"({"version": "1.2"})", true, "1.2"},
        {"no version", R"({"meshes": []})", true, ""},
        {"number", R"({"version": 3})", true, ""},
        {"not an object", R"([1, 2])", true, ""},
        {"broken", R"({"version": )", false, ""},
        {"empty", "", false, ""},
    };
    for (const auto& c : cases) {
        BytesBundle bundle;
        EXPECT_EQ(bundle.json(c.text), c.ok) << c.name;
        if (c.ok)
            EXPECT_EQ(bundle.getVersion(), c.version) << c.name;
    }

    // Deep nesting is parsed without recursion.
    BytesBundle bundle;
    EXPECT_TRUE(bundle.json("{\"version\":\"0.3\",\"x\":" + std::string(200000, '[') + std::string(200000, ']') + "}"));
}

TEST(Bundle3DTest, LoadPicksTheReaderByExtension)
{
    test::TempDir dir{"mica-bundle3d"};
    ASSERT_TRUE(dir.valid());
    // The upper-case ending shows that the extension is matched without regard to case.
    const std::string binary = (dir.path() / "model.C3B").string();
    const std::string text = (dir.path() / "model.c3t").string();
    const std::string other = (dir.path() / "model.obj").string();
    writeFile(binary, c3bFile(0, 3, {}));
    writeFile(text, R"({"version": "0.3"})");
    // The content is a valid binary bundle, so the refusal of this path below is due to the
    // extension alone.
    writeFile(other, c3bFile(0, 3, {}));

    Bundle3D bundle;
    EXPECT_TRUE(bundle.load(binary));
    EXPECT_EQ(bundle.getVersion(), "0.3");
    EXPECT_EQ(bundle.getModelDirectory(), dir.path().string() + "/");

    // The same path is served from memory even after the file changed.
    writeFile(binary, "garbage");
    EXPECT_TRUE(bundle.load(binary));
    // Loading another path replaces the bundle in memory, so the next load of the binary path has
    // to read the file again and meets the garbage.
    EXPECT_TRUE(bundle.load(text));
    EXPECT_FALSE(bundle.load(binary));
    EXPECT_FALSE(bundle.load(binary)); // a failed load leaves nothing current

    // The empty path and ".c3" are shorter than a full extension, so taking the ending must cope
    // with short strings. After these failures the same object still loads a good file.
    const std::string failing[] = {"", ".c3", other, (dir.path() / "missing.c3b").string()};
    for (const std::string& path : failing)
        EXPECT_FALSE(bundle.load(path)) << path;
    EXPECT_TRUE(bundle.load(text));
    EXPECT_EQ(Bundle3D::getInstance(), Bundle3D::getInstance());
}

// The stride is given in bytes and divided by 4, rounding down. The nines fill the floats after
// each position and would show up in the maximum if they were counted.
TEST(Bundle3DTest, CalculateAABB)
{
    // Stride 30 bytes is 7 floats; only the first three of each vertex count.
    const std::vector<float> vertices = {0, 0, 0, 9, 9, 9, 9, 1, -2, 3, 9, 9, 9, 9, -4, 5, 6, 9, 9, 9, 9};
    const struct {
        const char* name;
        int stride;
        std::vector<unsigned short> indices;
        bool empty;
        Vec3 min;
        Vec3 max;
    } cases[] = {
        {"all", 30, {0, 1, 2}, false, {-4, -2, 0}, {1, 5, 6}},
        {"one", 28, {1}, false, {1, -2, 3}, {1, -2, 3}},
        {"no indices", 28, {}, true, {}, {}},
        {"index past the list", 28, {0, 3}, true, {}, {}},
        {"last position cut short", 40, {2}, true, {}, {}},
    };
    for (const auto& c : cases) {
        const AABB box = Bundle3D::calculateAABB(vertices, c.stride, c.indices);
        EXPECT_EQ(box.isEmpty(), c.empty) << c.name;
        if (!c.empty) {
            EXPECT_EQ(box._min, c.min) << c.name;
            EXPECT_EQ(box._max, c.max) << c.name;
        }
    }
}

// Each name goes through all three parsers, so a row also shows what the other two return for a
// name they don't know: 0 for a GL type, -1 for an attribute, because 0 is a real one, and 0 for a
// texture use. "NONE" is a known use with the value 1. Names are case-sensitive.
TEST(Bundle3DTest, NameTables)
{
    const struct {
        const char* name;
        unsigned int glType;
        int attribute;
        int usage;
    } cases[] = {
        {"GL_FLOAT", 5126, -1, 0},
        {"GL_UNSIGNED_SHORT", 5123, -1, 0},
        {"REPEAT", 10497, -1, 0},
        {"CLAMP", 33071, -1, 0},
        {"VERTEX_ATTRIB_POSITION", 0, 0, 0},
        {"VERTEX_ATTRIB_TEX_COORD3", 0, 5, 0},
        {"VERTEX_ATTRIB_BLEND_INDEX", 0, 8, 0},
        {"DIFFUSE", 0, -1, 2},
        {"REFLECTION", 0, -1, 10},
        {"NONE", 0, -1, 1},
        {"diffuse", 0, -1, 0},
        {"", 0, -1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Bundle3D::parseGLType(c.name), c.glType) << c.name;
        EXPECT_EQ(Bundle3D::parseGLProgramAttribute(c.name), c.attribute) << c.name;
        EXPECT_EQ(Bundle3D::parseGLTextureType(c.name), c.usage) << c.name;
    }
}

} // namespace
} // namespace mica
