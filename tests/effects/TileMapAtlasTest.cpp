/*
 * Builds tile map atlases from a small TGA map and a PNG of tiles, then checks what is loaded,
 * numbered, changed or refused. A fixture writes both images into a temporary folder before each
 * test, and the expected counts, quad numbers and texture coordinates are worked out from those
 * two images. A cell's red value picks its tile, black marks an empty cell, and only the filled
 * cells get a quad. The map tests change one input at a time: the cell cap, the pixel format, the
 * file length or the tile width.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/Settings.h"
#include "effects/TileMapAtlas.h"
#include "renderer/TextureAtlas.h"
#include "support/LogCapture.h"
#include "TileMapGLFixture.h"

namespace mica {
namespace {

/// An uncompressed TGA of `depth` bits; `cells` rows bottom first, each pixel (r, g, b).
std::string tga(int width, int height, int depth, const std::vector<Color3B>& cells)
{
    // The 18-byte TGA header. The bytes left at zero mean no id field, no colour map and a
    // bottom-left origin, which is why rows are given bottom first.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    // Sizes are stored low byte first: 8192 becomes 0 then 32.
    bytes[12] = static_cast<char>(width), bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height), bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = static_cast<char>(depth);
    // TGA stores pixels blue first. The number of cells is not checked against width * height, so
    // a caller can write a header with no pixels behind it.
    for (const Color3B& c : cells) {
        bytes += {static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r)};
        if (depth == 32)
            bytes += '\xff';
    }
    return bytes;
}

class TileMapAtlasTest : public test::TileMapGLFixture {
protected:
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = resources + "/" + name;
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is handed to a loader.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    void SetUp() override
    {
        // Must come first: it sets resources, which both files below are written under.
        test::TileMapGLFixture::SetUp();
        // 8 tiles of 32x32 per row, two rows.
        ASSERT_TRUE(test::writePng(resources + "/atlas.png", 256, 64, [](int x, int y) {
            return Color4B(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255);
        }));
        // A 4x3 map, rows bottom first; five cells carry a tile.
        const Color3B empty(0, 0, 0);
        // Cell (x, y) is entry y * 4 + x, so red 10 is at (3, 0) and (2, 7, 9) at (0, 1).
        mapFile = write("map.tga", tga(4, 3, 24,
                                       {empty, Color3B(1, 0, 0), empty, Color3B(10, 0, 0),
                                        Color3B(2, 7, 9), empty, empty, empty,
                                        empty, Color3B(3, 0, 0), empty, Color3B(4, 0, 0)}));
    }

    std::string mapFile;
};

TEST_F(TileMapAtlasTest, MapsPastTheCellCapAreNotLoaded)
{
    // Only the header of the huge map is written: it is refused before any pixel is read.
    const std::string huge = write("huge.tga", tga(8192, 8192, 24, {}));
    // The cap is inclusive: the 12 cells of the 4x3 map are refused at 11 and load at 12.
    const struct {
        const char* name;
        std::string map;
        const char* setting;
        bool loads;
        std::string logged;
    } cases[] = {
        {"8192 x 8192 under the default", huge, nullptr, false,
         "TileMapAtlas: '" + huge + "' has 67108864 cells, more than 1048576 (setting \"tilemapatlas.max_cells\"), not loaded"},
        {"past a lowered cap", mapFile, "11", false,
         "TileMapAtlas: '" + mapFile + "' has 12 cells, more than 11 (setting \"tilemapatlas.max_cells\"), not loaded"},
        {"at a lowered cap", mapFile, "12", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setting)
            Settings::getInstance()->set(TileMapAtlas::kMaxCellsSetting, c.setting);
        // A new capture for each case, so that the lines compared below are this case's alone.
        test::LogCapture log;
        TileMapAtlas* atlas = TileMapAtlas::create(resources + "/atlas.png", c.map, 32, 32);
        // Settings are shared by the whole process, so the cap is removed before the next case or
        // test can see it.
        Settings::getInstance()->unset(TileMapAtlas::kMaxCellsSetting);
        EXPECT_EQ(atlas != nullptr, c.loads);
        EXPECT_EQ(log.lines(), c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged + "\n"});
    }
}

TEST_F(TileMapAtlasTest, QuadsAreNumberedColumnByColumnFromTheBottom)
{
    TileMapAtlas* atlas = TileMapAtlas::create(resources + "/atlas.png", mapFile, 32, 32);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getItemsToRender(), 5);
    EXPECT_EQ(atlas->getTextureAtlas()->getTotalQuads(), 5);
    EXPECT_EQ(atlas->getContentSize(), Size(128, 96));
    // Keys are "x,y". Numbering goes up a column before moving right, so (1,2) comes before (3,0);
    // row by row, (1,0) would have been quad 0.
    const struct {
        const char* key;
        int quad;
    } order[] = {{"0,1", 0}, {"1,0", 1}, {"1,2", 2}, {"3,0", 3}, {"3,2", 4}};
    ASSERT_EQ(atlas->getPositionToAtlasIndex().size(), 5u);
    for (const auto& o : order)
        EXPECT_EQ(atlas->getPositionToAtlasIndex().at(o.key).asInt(), o.quad) << o.key;

    // Red 10 with 8 tiles per row: column 2 of row 1 of the atlas image.
    const V3F_C4B_T2F_Quad& quad = atlas->getTextureAtlas()->getQuads()[3];
    EXPECT_FLOAT_EQ(quad.tl.texCoords.u, 64.0f / 256);
    EXPECT_FLOAT_EQ(quad.tl.texCoords.v, 32.0f / 64);
    EXPECT_FLOAT_EQ(quad.br.texCoords.u, 96.0f / 256);
    EXPECT_FLOAT_EQ(quad.br.texCoords.v, 1.0f);
    // Cell (3, 0) starts at x = 3 * 32 = 96 and ends one tile further, at 128.
    EXPECT_EQ(quad.bl.vertices, Vec3(96, 0, 0));
    EXPECT_EQ(quad.tr.vertices, Vec3(128, 32, 0));
}

TEST_F(TileMapAtlasTest, CellsAreReadAndChanged)
{
    TileMapAtlas* atlas = TileMapAtlas::create(resources + "/atlas.png", mapFile, 32, 32);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getTileAt(Vec2(0, 1)), Color3B(2, 7, 9));
    // Copied by value, so that the comparison below still has the vertices from before the change.
    const std::vector<V3F_C4B_T2F_Quad> before(atlas->getTextureAtlas()->getQuads(),
                                               atlas->getTextureAtlas()->getQuads() + 5);

    // Cell (3, 2) owns quad 4, so quads 0 to 3 must stay the same byte for byte. Green and blue do
    // not affect the tile but must be read back as set.
    atlas->setTile(Color3B(9, 1, 2), Vec2(3, 2));
    EXPECT_EQ(atlas->getTileAt(Vec2(3, 2)), Color3B(9, 1, 2));
    const V3F_C4B_T2F_Quad* quads = atlas->getTextureAtlas()->getQuads();
    EXPECT_FLOAT_EQ(quads[4].tl.texCoords.u, 32.0f / 256) << "tile 9: column 1 of row 1";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(&quads[i], &before[static_cast<size_t>(i)], sizeof(V3F_C4B_T2F_Quad)), 0) << "quad " << i;

    atlas->setTile(Color3B(5, 0, 0), Vec2(0, 0)); // empty cells stay empty
    EXPECT_EQ(atlas->getTileAt(Vec2(0, 0)), Color3B(0, 0, 0));
    EXPECT_EQ(atlas->getTextureAtlas()->getTotalQuads(), 5);

    // Valid cells are x 0 to 3 and y 0 to 2, so (4, 0) and (0, 3) are the first past each edge.
    // 1e9 fits a 32-bit int, but a row offset of 4 * 1e9 would not.
    for (const Vec2& outside : {Vec2(-1, 0), Vec2(4, 0), Vec2(0, 3), Vec2(1e9f, 1e9f)}) {
        EXPECT_EQ(atlas->getTileAt(outside), Color3B(0, 0, 0));
        atlas->setTile(Color3B(1, 1, 1), outside);
    }
    // With the map released, reads give black even for a cell that had a tile, and the last
    // setTile has only to return.
    atlas->releaseMap();
    EXPECT_EQ(atlas->getTileAt(Vec2(0, 1)), Color3B(0, 0, 0));
    atlas->setTile(Color3B(1, 1, 1), Vec2(0, 1));
}

TEST_F(TileMapAtlasTest, OnlyReadable24BitMapsAreAccepted)
{
    const std::vector<Color3B> cells(4, Color3B(1, 0, 0));
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"32-bit", write("deep.tga", tga(2, 2, 32, cells))},
        {"8-bit", write("grey.tga", [] {
             std::string bytes(18, '\0');
             bytes[2] = 3, bytes[12] = 2, bytes[14] = 2, bytes[16] = 8;
             return bytes + std::string(4, '\x01');
         }())},
        {"cut short", write("short.tga", tga(2, 2, 24, cells).substr(0, 24))},
        {"missing", resources + "/none.tga"},
    };
    test::LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TileMapAtlas::create(resources + "/atlas.png", c.path, 32, 32), nullptr);
    }
    // One capture spans all the cases, so this shows that at least one of them logged the text,
    // not which.
    EXPECT_TRUE(log.contains("24-bit"));
    EXPECT_EQ(TileMapAtlas::create(resources + "/none.png", mapFile, 32, 32), nullptr) << "no tile image";
}

TEST_F(TileMapAtlasTest, AnAtlasNarrowerThanATileHasNoRows)
{
    // 256 / 512 is 0 in whole numbers, so there is no row length to divide the red value by. Quad
    // 3 is still the red 10 cell, and its u of 20 lies far outside the image.
    TileMapAtlas* atlas = TileMapAtlas::create(resources + "/atlas.png", mapFile, 512, 32);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getItemsPerRow(), 0);
    const V3F_C4B_T2F_Quad& quad = atlas->getTextureAtlas()->getQuads()[3];
    EXPECT_FLOAT_EQ(quad.tl.texCoords.u, 10 * 512.0f / 256) << "the red value is the column";
    EXPECT_FLOAT_EQ(quad.tl.texCoords.v, 0);
}

} // namespace
} // namespace mica
