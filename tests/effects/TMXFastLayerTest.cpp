/*
 * Checks which quads the experimental tile layer picks, where it puts them, and that its pictures
 * agree with those of the batched layer. Most tests generate map XML, load it against the
 * fixture's resources, draw it, and then read either the layer's quad records or the frame's
 * pixels. Unqualified TMXLayer and TMXTiledMap mean the experimental classes here, while the
 * mica:: prefix picks the batched ones. Quad records follow a draw or a call to updateTotalQuads,
 * so a test makes one of these after a change and before it reads them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "actions/ActionManager.h"
#include "actions/FadeTo.h"
#include "effects/FastTMXLayer.h"
#include "effects/FastTMXTiledMap.h"
#include "effects/TMXLayer.h"
#include "effects/TMXTiledMap.h"
#include "effects/TMXXMLParser.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "support/GoldenImage.h"
#include "TileMapGLFixture.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

using experimental::TMXLayer;
using experimental::TMXTiledMap;

// Draws as the scene's default camera does: culled to the window.
struct DefaultCameraPass {
    explicit DefaultCameraPass(Scene* scene) { Camera::setVisitingCamera(scene->getDefaultCamera()); }
    // The visiting camera is static state, so it is cleared when the scope ends and no later test
    // sees a camera of a scene that has gone.
    ~DefaultCameraPass() { Camera::setVisitingCamera(nullptr); }
};

class FastTMXLayerTest : public test::TileMapGLFixture {
protected:
    // An empty gids list fills every cell with tile 1. layerProperties is raw XML that goes inside
    // the layer.
    TMXTiledMap* makeMap(const std::string& orientation, int width, int height, int tileWidth, int tileHeight,
                         std::vector<uint32_t> gids = {}, const std::string& layerProperties = "")
    {
        if (gids.empty())
            gids.assign(static_cast<size_t>(width * height), 1);
        // The local variable hides the fixture's map() from its own initialiser onwards, hence the
        // explicit this->.
        TMXTiledMap* map = TMXTiledMap::createWithXML(
            this->map(orientation, width, height, tileWidth, tileHeight, gids, "", layerProperties), resources);
        // An ASSERT cannot be used in a function that returns a value, so a null map is returned
        // and layerOf passes the null on to the test's own ASSERT.
        EXPECT_NE(map, nullptr);
        return map;
    }
    TMXLayer* layerOf(TMXTiledMap* map) { return map ? map->getLayer("layer") : nullptr; }
};

// A script makes a layer from the records of a map it read: the layer takes the tiles, so that
// the records may go first (and a second layer from the same record is refused).
TEST_F(FastTMXLayerTest, ALayerMadeFromRecordsTakesTheirTiles)
{
    TMXMapInfo* info = TMXMapInfo::createWithXML(map("orthogonal", 4, 4, 16, 16, std::vector<uint32_t>(16, 1)),
                                                 resources);
    ASSERT_NE(info, nullptr);
    info->retain();
    TMXLayerInfo* record = info->getLayers().at(0);
    TMXLayer* layer = TMXLayer::create(info->getTilesets().at(0), record, info);
    ASSERT_NE(layer, nullptr);
    layer->retain();
    // The first call took the tiles out of the record, so nothing is left for a second layer.
    EXPECT_EQ(TMXLayer::create(info->getTilesets().at(0), record, info), nullptr);
    info->release();
    EXPECT_EQ(layer->getTileGIDAt(Vec2(1, 1)), 1u) << "the layer's tiles outlive the records";
    layer->release();
}

TEST_F(FastTMXLayerTest, CullsToTheWindow)
{
    setWindowSize(480, 320);
    TMXLayer* layer = layerOf(makeMap("orthogonal", 100, 100, 32, 32, {}));
    ASSERT_NE(layer, nullptr);
    // Stays in force to the end of the test, so both draws below are culled.
    const DefaultCameraPass pass(scene);
    // The tileset's tiles are 16x16 here: no margin for larger tiles.
    EXPECT_EQ(drawFrame(layer), 1) << "one vertex z, one command";
    ASSERT_EQ(layer->getVisibleQuadCounts().size(), 1u);
    // 480 / 32 = 15 columns by 320 / 32 = 10 rows.
    EXPECT_EQ(layer->getVisibleQuadCounts().at(0), 150);
    std::vector<int> expected;
    // Row 0 is the top of the map while y grows upwards, so an unmoved map shows its last ten
    // rows. With no empty cells a quad's slot is row * 100 + column, so the first one expected is
    // 9000.
    for (int row = 90; row < 100; ++row)
        for (int column = 0; column < 15; ++column)
            expected.push_back(row * 100 + column);
    EXPECT_EQ(layer->getVisibleQuadSlots(0), expected);

    // Moving the layer so that its top-left corner shows brings other cells in.
    layer->setPosition(0, -(100 * 32 - 320));
    drawFrame(layer);
    std::vector<int> top = layer->getVisibleQuadSlots(0);
    ASSERT_FALSE(top.empty());
    // Slot 0 is the top-left cell. The map is 3200 high and was moved down by 2880, which leaves
    // rows 0 to 9 in the window.
    EXPECT_EQ(*std::min_element(top.begin(), top.end()), 0);
    // The bound leaves room for one more row and column at the edge: 10 * 100 + 15 = 1015.
    EXPECT_LE(*std::max_element(top.begin(), top.end()), 10 * 100 + 15);
}

TEST_F(FastTMXLayerTest, TilesLargerThanTheGridWidenTheCulledArea)
{
    setWindowSize(480, 320);
    // 16x16 tiles on an 8x8 grid reach one cell further.
    TMXLayer* layer = layerOf(makeMap("orthogonal", 100, 100, 8, 8, {}));
    ASSERT_NE(layer, nullptr);
    const DefaultCameraPass pass(scene);
    drawFrame(layer);
    // 61 columns by 41 rows, so 2501 quads; without the extra cell it would be 60 by 40.
    const int columns = 480 / 8 + 1, rows = 320 / 8 + 1;
    EXPECT_EQ(layer->getVisibleQuadCounts().at(0), columns * rows);
}

TEST_F(FastTMXLayerTest, AutomaticVertexZDrawsOneCommandPerRow)
{
    TMXTiledMap* map = makeMap("orthogonal", 4, 10, 16, 16, {},
                               "<properties><property name=\"mc_vertexz\" value=\"automatic\"/></properties>");
    TMXLayer* layer = layerOf(map);
    ASSERT_NE(layer, nullptr);
    // Exactly the size of the map, 4 * 16 by 10 * 16, so no row is culled.
    setWindowSize(64, 160);
    EXPECT_EQ(drawFrame(layer), 10);
    ASSERT_EQ(layer->getVisibleQuadCounts().size(), 10u);
    // Row r gets vertex z r - 10, so the ten rows cover -10 to -1, and rows lower on the map have
    // the higher value.
    for (int z = -10; z <= -1; ++z) {
        SCOPED_TRACE(z);
        EXPECT_EQ(layer->getVisibleQuadCounts().at(z), 4);
        std::vector<int> slots = layer->getVisibleQuadSlots(z);
        const int row = 10 + z; // row 0 has vertex z -10
        // Four tiles a row make slot / 4 the row: at z -7 the slots are 12 to 15, all in row 3.
        for (int quad : slots)
            EXPECT_EQ(quad / 4, row);
    }
}

TEST_F(FastTMXLayerTest, PositionsFollowTheTileTransform)
{
    // On the 10 x 10 map, orthogonal cells sit at y = (9 - row) * 32, so row 0 is at 288.
    // Isometric cells sit at x = 32 * (9 + column - row), y = 16 * (18 - column - row), which puts
    // (9, 0) at (576, 144). Staggered (5, 9) is at 5 * 64 + 32 = 352, and hexagonal (3, 1) at 3 *
    // 24 = 72 and 8 * 32 - 16 = 240.
    const struct {
        const char* orientation;
        int tileWidth, tileHeight;
        Vec2 cell, expected;
    } cases[] = {
        {"orthogonal", 32, 32, Vec2(0, 0), Vec2(0, 288)},
        {"orthogonal", 32, 32, Vec2(9, 9), Vec2(288, 0)},
        {"isometric", 64, 32, Vec2(0, 0), Vec2(288, 288)},
        {"isometric", 64, 32, Vec2(9, 0), Vec2(576, 144)},
        // Odd rows shift right by half a tile, rows step by half a tile's height.
        {"staggered", 64, 32, Vec2(3, 2), Vec2(192, 112)},
        {"staggered", 64, 32, Vec2(5, 9), Vec2(352, 0)},
        // Columns step by three quarters of a tile, odd ones half a tile lower.
        {"hexagonal", 32, 32, Vec2(2, 1), Vec2(48, 256)},
        {"hexagonal", 32, 32, Vec2(3, 1), Vec2(72, 240)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.orientation << " " << c.cell.x << "," << c.cell.y);
        TMXLayer* layer = layerOf(makeMap(c.orientation, 10, 10, c.tileWidth, c.tileHeight));
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->getPositionAt(c.cell), c.expected);
        // The batched family places the same cell at the same point.
        mica::TMXTiledMap* batched = mica::TMXTiledMap::createWithXML(
            map(c.orientation, 10, 10, c.tileWidth, c.tileHeight, std::vector<uint32_t>(100, 1)), resources);
        ASSERT_NE(batched, nullptr);
        EXPECT_EQ(batched->getLayer("layer")->getPositionAt(c.cell), c.expected);
    }
}

TEST_F(FastTMXLayerTest, SpritesTakeTheirCellsPlace)
{
    // Only the top row holds tiles, so the first draw has four quads and the other twelve cells
    // are empty.
    TMXLayer* layer = layerOf(makeMap("orthogonal", 4, 4, 16, 16, {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_NE(layer, nullptr);
    drawFrame(layer);
    EXPECT_EQ(layer->getVisibleQuadCounts().at(0), 4);

    // Fetching a tile makes a sprite for the cell, and from the next draw on the sprite stands in
    // for the quad. Cell (1, 0) is at x = 16 and y = (3 - 0) * 16 = 48.
    Sprite* tile = layer->getTileAt(Vec2(1, 0));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->getPosition(), Vec2(16, 48));
    EXPECT_EQ(layer->getTileGIDAt(Vec2(1, 0)), 2u) << "the GID is still reported";
    drawFrame(layer);
    EXPECT_EQ(layer->getVisibleQuadCounts().at(0), 3) << "the quad is turned off";

    layer->setTileGID(3, Vec2(1, 0));
    // GID 3 is the first tile of the image's second row, so its rectangle starts at (0, 16).
    EXPECT_EQ(tile->getTextureRect(), Rect(0, 16, 16, 16)) << "the sprite changes, not the quads";
    EXPECT_EQ(layer->getTileGIDAt(Vec2(1, 0)), 3u);

    // Removing a fetched tile takes its sprite out of the layer as well; the test holds no
    // reference, so the pointer is not used after this.
    layer->removeTileAt(Vec2(1, 0));
    EXPECT_EQ(layer->getChildrenCount(), 0);
    EXPECT_EQ(layer->getTileGIDAt(Vec2(1, 0)), 0u);

    layer->setTileGID(4, Vec2(2, 3));
    drawFrame(layer);
    // Cells (0, 0), (2, 0) and (3, 0) keep their quads and (2, 3) adds one, so four again.
    EXPECT_EQ(layer->getVisibleQuadCounts().at(0), 4);
    // This cell was not fetched, so the removal has to show in the quads alone.
    layer->removeTileAt(Vec2(0, 0));
    drawFrame(layer);
    EXPECT_EQ(layer->getVisibleQuadCounts().at(0), 3);

    // Each coordinate needs its own range check: x + y * 4 alone would take (4, 0) for cell (0,
    // 1). Reads outside the layer give null or 0, and writes have to return without effect on the
    // caller.
    for (const Vec2& outside : {Vec2(-1, 0), Vec2(4, 0), Vec2(0, 4), Vec2(1e9f, 0)}) {
        EXPECT_EQ(layer->getTileAt(outside), nullptr);
        EXPECT_EQ(layer->getTileGIDAt(outside), 0u);
        layer->setTileGID(2, outside);
        layer->removeTileAt(outside);
    }
    // The size is that of a tile, not of the layer, which is 4 x 4 cells.
    EXPECT_EQ(layer->getDescription(), "<FastTMXLayer | tag = 0, size = 16,16>");
}

// The image holds tiles 1 to 4: GID 5, and 2 with the hexagonal rotation bit, lie past its last
// tile and would cut a smear of its edge.
TEST_F(FastTMXLayerTest, TilesPastTheTilesetsLastTileDrawNothing)
{
    // Must exist before the map is made, since the message comes while the layer is being set up
    // and not at the first draw.
    test::LogCapture log;
    TMXLayer* layer = layerOf(makeMap("orthogonal", 4, 1, 16, 16, {1, 5, 0x10000002u, 2}));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"TMX: layer 'layer' has 2 tiles past the last tile of tileset 'tiles', not drawn\n"});
    layer->updateTotalQuads();
    // Quads are numbered over drawable cells only, so the last cell gets quad 1, and -1 marks a
    // cell without one.
    EXPECT_EQ(layer->getTileToQuadIndex(), (std::vector<int>{0, -1, -1, 1}));
    EXPECT_EQ(layer->getTileAt(Vec2(1, 0)), nullptr);
    EXPECT_EQ(layer->getTileGIDAt(Vec2(1, 0)), 5u) << "the cell keeps its GID";

    Sprite* tile = layer->getTileAt(Vec2(0, 0));
    ASSERT_NE(tile, nullptr);
    // GID 6 is past the last tile too, so the sprite fetched above has to go while the cell still
    // stores the number.
    layer->setTileGID(6, Vec2(0, 0));
    EXPECT_EQ(layer->getChildrenCount(), 0) << "the sprite is not cut past the image";
    EXPECT_EQ(layer->getTileGIDAt(Vec2(0, 0)), 6u);
    layer->updateTotalQuads();
    // Cell 0 no longer has a quad, so the last cell moves up from quad 1 to quad 0.
    EXPECT_EQ(layer->getTileToQuadIndex(), (std::vector<int>{-1, -1, -1, 0}));
}

TEST_F(FastTMXLayerTest, FlipsExchangeVerticesNotTextureCoordinates)
{
    TMXLayer* layer = layerOf(makeMap("orthogonal", 2, 1, 16, 16, {1, 1 | kTMXTileHorizontalFlag}));
    ASSERT_NE(layer, nullptr);
    // Builds the quads without drawing a frame. The references below point into the layer's own
    // array, so nothing may rebuild it while they are in use.
    layer->updateTotalQuads();
    const V3F_C4B_T2F_Quad& plain = layer->getTotalQuads()[0];
    const V3F_C4B_T2F_Quad& flipped = layer->getTotalQuads()[1];
    // In the plain quad br lies to the right of bl. The flipped quad has the two x values
    // exchanged, so bl minus br gives the same positive width, while the u values stay with their
    // corners.
    EXPECT_FLOAT_EQ(flipped.bl.vertices.x - flipped.br.vertices.x, plain.br.vertices.x - plain.bl.vertices.x);
    EXPECT_FLOAT_EQ(flipped.bl.texCoords.u, plain.bl.texCoords.u);
    EXPECT_FLOAT_EQ(flipped.br.texCoords.u, plain.br.texCoords.u);
}

TEST_F(FastTMXLayerTest, MoreThan16BitIndicesCanAddress)
{
    // 130 x 130 cells: the bottom rows hold quads numbered above 16,384.
    std::vector<uint32_t> gids(130 * 130, 1);
    // The last row is tile 2, green, on a map of red, so a misplaced quad shows in the pixels read
    // below.
    for (int column = 0; column < 130; ++column)
        gids[129 * 130 + column] = 2;
    TMXLayer* layer = layerOf(makeMap("orthogonal", 130, 130, 16, 16, gids));
    ASSERT_NE(layer, nullptr);
    drawFrame(layer);
    // 16-bit indices reach 65,536 vertices, or 16,384 quads of four, and this map has 16,900. The
    // last row starts at quad 16,770; cut to 16 bits its indices would point at quad 386, which is
    // in row 2.
    EXPECT_TRUE(layer->uses32BitIndices());
    EXPECT_EQ(pixel(8, 8), (test::Rgba{0, 255, 0, 255})) << "the last row is drawn where it belongs";
    // One tile higher, in row 128, the map is red again.
    EXPECT_EQ(pixel(8, 24), (test::Rgba{255, 0, 0, 255}));
}

TEST_F(FastTMXLayerTest, OrthogonalAndIsometricLookLikeTheBatchedLayer)
{
    const uint32_t H = kTMXTileHorizontalFlag, V = kTMXTileVerticalFlag, D = kTMXTileDiagonalFlag;
    // The cells mix single flips, the diagonal bit with either or both of the others, and empty
    // cells, so each of these shows in one picture.
    TMXTiledMap* ortho = makeMap("orthogonal", 4, 4, kTile, kTile,
                                 {1, 2, 3, 4, 2 | H, 3 | V, 4 | D | H, 1 | D | V, 0, 1, 0, 2, 3 | H | V, 0, 4, 1 | D | H | V});
    ASSERT_NE(ortho, nullptr);
    EXPECT_TRUE(test::renderedFrameMatchesGolden("effects/goldens/tmx_orthogonal.png", kFrame, kFrame, 1,
                                                 [&] { drawFrame(ortho); }, {2, 0.01}))
        << "the same picture as the batched layer";
    TMXTiledMap* iso = makeMap("isometric", 4, 4, kTile, kTile / 2, {1, 2, 3, 4, 2, 3, 4, 1, 3, 4, 1, 2, 4, 1, 2, 3});
    ASSERT_NE(iso, nullptr);
    iso->setPosition(0, 8);
    EXPECT_TRUE(test::renderedFrameMatchesGolden("effects/goldens/tmx_isometric.png", kFrame, kFrame, 1,
                                                 [&] { drawFrame(iso); }, {2, 0.01}))
        << "the same picture as the batched layer";
}

// The share of pixels of two frames that differ by more than `perChannel` in some channel.
double differingShare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int perChannel)
{
    size_t differing = 0;
    // Stops at the end of the shorter buffer, and i + 3 keeps a partial pixel from being read.
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        for (size_t k = 0; k < 4; ++k) {
            if (std::abs(a[i + k] - b[i + k]) > perChannel) {
                ++differing;
                // A pixel counts once, however many of its channels differ.
                break;
            }
        }
    }
    // An empty first frame counts as wholly different, so a failed read cannot pass for a match.
    // The share is taken of a's pixels.
    return a.empty() ? 1.0 : static_cast<double>(differing) / static_cast<double>(a.size() / 4);
}

// The same map drawn by both families gives the same picture: staggered and hexagonal layouts, a
// half-transparent layer, and tiles whose soft edges hold premultiplied alpha.
TEST_F(FastTMXLayerTest, BothFamiliesDrawTheSameMaps)
{
    // Soft tiles: a quarter-opaque 4-pixel border around each opaque 16x16 tile.
    ASSERT_TRUE(test::writePng(resources + "/soft.png", 2 * kTile, 2 * kTile, [](int x, int y) {
        // Position inside the tile, as the image holds two by two tiles.
        const int u = x % kTile, v = y % kTile;
        const bool border = u < 4 || v < 4 || u >= kTile - 4 || v >= kTile - 4;
        static const Color4B colours[4] = {Color4B(255, 0, 0, 255), Color4B(0, 255, 0, 255), Color4B(0, 0, 255, 255),
                                           Color4B(255, 255, 255, 255)};
        // Columns go first: pixel (20, 3) is in the second tile, so index 0 * 2 + 1 = 1, green.
        Color4B c = colours[(y / kTile) * 2 + x / kTile];
        // Only alpha changes; the colour is given unmultiplied, so the border tests how loading
        // and blending treat premultiplied alpha.
        c.a = border ? 64 : 255;
        return c;
    }));
    const std::vector<uint32_t> gids = {1, 2, 3, 4, 2, 3, 4, 1, 3, 4, 1, 2, 4, 1, 2, 3, 1, 3, 2, 4, 4, 2, 3, 1};
    struct Case {
        const char* name;
        std::string xml;
    };
    // The checks after the loop use entries 2 and 3 by index, so new cases belong at the end.
    const Case cases[] = {
        {"staggered", map("staggered", 4, 6, kTile, kTile / 2, gids)},
        {"hexagonal", map("hexagonal", 4, 6, kTile, kTile, gids)},
        {"half-transparent layer", map("orthogonal", 4, 6, kTile, kTile, gids, " opacity=\"0.5\"")},
        {"premultiplied soft tiles",
         test::mapElement("orthogonal", 4, 6, kTile, kTile,
                          test::tilesetElement(1, kTile, kTile, "soft.png")
                              + test::layerElement("layer", 4, 6, test::dataElement(gids, test::DataEncoding::Base64)))},
        {"premultiplied soft tiles, isometric",
         test::mapElement("isometric", 4, 6, kTile, kTile / 2,
                          test::tilesetElement(1, kTile, kTile, "soft.png")
                              + test::layerElement("layer", 4, 6, test::dataElement(gids, test::DataEncoding::Base64)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mica::TMXTiledMap* batched = mica::TMXTiledMap::createWithXML(c.xml, resources);
        TMXTiledMap* fast = TMXTiledMap::createWithXML(c.xml, resources);
        ASSERT_NE(batched, nullptr);
        ASSERT_NE(fast, nullptr);
        drawFrame(batched);
        // Copied before the second map is drawn, as both use the same frame.
        const std::vector<uint8_t> expected = frame();
        drawFrame(fast);
        const std::vector<uint8_t> got = frame();
        // One pixel in a hundred may differ by more than 4 in a channel, which leaves room for
        // rounding along tile edges.
        EXPECT_LE(differingShare(expected, got, 4), 0.01);
        // Two blank frames would agree as well, so the expected one must also differ from opaque
        // black in over 30% of its pixels.
        std::vector<uint8_t> black;
        for (size_t i = 0; i < expected.size() / 4; ++i)
            black.insert(black.end(), {0, 0, 0, 255});
        EXPECT_GT(differingShare(expected, black, 4), 0.3) << "the map covers the frame";
    }

    // The numbers behind the pictures: a red tile at half opacity over black, and the opaque
    // middle of a soft tile at full strength.
    drawFrame(TMXTiledMap::createWithXML(cases[2].xml, resources));
    // The middle of a GID 1 tile in the first column, away from the edges where neighbours blend.
    const test::Rgba half = pixel(8, kFrame - 8 - 2 * kTile);
    EXPECT_NEAR(half[0], 128, 2);
    EXPECT_EQ(half[1], 0);
    drawFrame(TMXTiledMap::createWithXML(cases[3].xml, resources));
    EXPECT_EQ(pixel(8, kFrame - 8 - 2 * kTile), (test::Rgba{255, 0, 0, 255}));
}

TEST_F(FastTMXLayerTest, LayersThatCannotBeDrawnAreLeftOut)
{
    // One layer whose tileset image does not exist and one without any tile data: each is dropped,
    // yet the map itself is still made. Only empty XML gives no map at all.
    const std::string body = test::tilesetElement(1, 16, 16, "missing.png")
                             + test::layerElement("layer", 2, 2, test::dataElement({1, 1, 1, 1}, test::DataEncoding::Base64))
                             + test::layerElement("empty", 2, 2, "");
    TMXTiledMap* map = TMXTiledMap::createWithXML(test::mapElement("orthogonal", 2, 2, 16, 16, body), resources);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getChildrenCount(), 0);
    EXPECT_EQ(map->getDescription(), "<FastTMXTiledMap | Tag = -1, Layers = 0");
    EXPECT_EQ(TMXTiledMap::createWithXML("", resources), nullptr);
}

// A camera of the game's own may look anywhere: both families cull only for the scene's default
// camera, and draw the cells a user camera looks at.
TEST_F(FastTMXLayerTest, AUserCameraSeesTheMapWhereverItLooks)
{
    Camera* user = Camera::createOrthographic(kFrame, kFrame, -1024, 1024);
    user->setCameraFlag(CameraFlag::USER1);
    // The map is 60 by 50 tiles, so a view around (500, 500) is filled with tiles but shares none
    // with the window at the origin.
    user->setPosition(500, 500);
    scene->addChild(user);
    const std::string xml = map("orthogonal", 60, 50, kTile, kTile, std::vector<uint32_t>(60 * 50, 1));
    Node* maps[] = {mica::TMXTiledMap::createWithXML(xml, resources), TMXTiledMap::createWithXML(xml, resources)};
    for (Node* tiled : maps) {
        SCOPED_TRACE(tiled == maps[0] ? "batched" : "fast");
        ASSERT_NE(tiled, nullptr);
        scene->addChild(tiled);
        // Mask 2 is the USER1 bit given to the camera above; mask 1, used further down, is the
        // default camera's.
        tiled->setCameraMask(2);
        // The second frame finds whatever the layer kept from the first, so it checks that reuse
        // does not drop cells.
        for (int frameNumber = 0; frameNumber < 2; ++frameNumber) {
            glCheck(glClearColor(0, 0, 0, 1));
            glCheck(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
            // Goes through the scene's own cameras, so the visiting camera is the one the mask
            // selects.
            scene->render(renderer);
            const std::vector<uint8_t> pixels = frame();
            int lit = 0;
            for (size_t i = 0; i + 3 < pixels.size(); i += 4)
                lit += pixels[i] > 128 ? 1 : 0;
            // All tiles are red, so a single pixel left at the black clear colour means a cell was
            // wrongly culled.
            EXPECT_EQ(lit, kFrame * kFrame) << "frame " << frameNumber;
        }
        // The default camera's pass culls again when the map turns to it.
        tiled->setCameraMask(1);
        tiled->setPosition(-500, -500);
        glCheck(glClear(GL_COLOR_BUFFER_BIT));
        scene->render(renderer);
        EXPECT_EQ(pixel(32, 32), (test::Rgba{255, 0, 0, 255}));
        // Taken out so that the second family is not drawn over the first one's picture.
        tiled->removeFromParent();
    }
}

// The node's opacity dims the layer in both families, the file's, a fade and a fetched tile
// sprite's; the fast layer carries it without touching its quads, unless a program of the game's
// own has to read it from them.
TEST_F(FastTMXLayerTest, TheNodesOpacityDimsTheLayer)
{
    const std::string xml = map("orthogonal", 4, 4, kTile, kTile, std::vector<uint32_t>(16, 1), " opacity=\"0.5\"");
    const struct {
        const char* name;
        bool fast;
        bool ownProgram;
    } cases[] = {{"batched", false, false}, {"fast", true, false}, {"fast with a program of the game's", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Node* tiled = c.fast ? static_cast<Node*>(TMXTiledMap::createWithXML(xml, resources))
                             : static_cast<Node*>(mica::TMXTiledMap::createWithXML(xml, resources));
        ASSERT_NE(tiled, nullptr);
        Node* layer = tiled->getChildByTag(0);
        ASSERT_NE(layer, nullptr);
        // This program takes its colour from the vertices, so here the layer has to write the
        // opacity into its quads, and the check for white quads is skipped.
        if (c.ownProgram)
            layer->setGLProgram(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
        // 0.5 * 255 = 127.5, cut to 127.
        EXPECT_EQ(layer->getOpacity(), 127) << "the file's opacity";
        drawFrame(tiled);
        // Red at this opacity over black leaves about the opacity itself in the red channel. The
        // pixel is in column 2 of the bottom row, clear of the tile fetched later.
        EXPECT_NEAR(pixel(40, 8)[0], 128, 2);

        layer->setOpacity(64);
        drawFrame(tiled);
        EXPECT_NEAR(pixel(40, 8)[0], 64, 2) << "setOpacity";
        if (c.fast && !c.ownProgram)
            EXPECT_EQ(static_cast<TMXLayer*>(layer)->getTotalQuads()[0].bl.colors, Color4B::WHITE) << "the quads stay";

        tiled->onEnter(); // actions run on running nodes
        layer->runAction(FadeTo::create(1.0f, 255));
        ActionManager* actions = director->getActionManager();
        // The actions are stepped by hand, so the result does not depend on real time. The zero
        // step starts the fade before any time is counted.
        actions->update(0.0f);
        actions->update(0.5f);
        drawFrame(tiled);
        // Half way from 64 to 255 is 64 + 95.5, about 160.
        EXPECT_NEAR(pixel(40, 8)[0], 160, 3) << "half way through a fade";
        // Completes the one-second fade, so it is over before the opacity is set again.
        actions->update(0.5f);

        // A fetched tile fades with its layer, once.
        Sprite* tile = c.fast ? static_cast<TMXLayer*>(layer)->getTileAt(Vec2(0, 3))
                              : static_cast<mica::TMXLayer*>(layer)->getTileAt(Vec2(0, 3));
        ASSERT_NE(tile, nullptr);
        layer->setOpacity(128);
        drawFrame(tiled);
        // With the opacity applied by both the layer and the sprite this would be about 64, as 128
        // * 128 / 255 shows.
        EXPECT_NEAR(pixel(8, 8)[0], 128, 2) << "the tile sprite";
        EXPECT_NEAR(pixel(40, 8)[0], 128, 2) << "the quads";
        // Balances onEnter above.
        tiled->onExit();
    }
}

// A tile fetched to animate or tint shows as its cell did, flips and turns included; its flags
// stay the cell's, and clearing them turns the sprite back.
TEST_F(FastTMXLayerTest, FetchedTilesKeepTheirCellsFlips)
{
    const uint32_t H = kTMXTileHorizontalFlag, V = kTMXTileVerticalFlag, D = kTMXTileDiagonalFlag;
    // The first two rows carry the flags and are the ones fetched; the last two stay plain quads.
    const std::vector<uint32_t> gids = {1 | H, 2 | V, 3 | D | H, 4 | D | V, 1 | H | V, 2 | D, 3, 4 | D | H | V,
                                        1, 2, 3, 4, 1, 2, 3, 4};
    const std::string xml = map("orthogonal", 4, 4, kTile, kTile, gids);
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "batched");
        Node* tiled = fast ? static_cast<Node*>(TMXTiledMap::createWithXML(xml, resources))
                           : static_cast<Node*>(mica::TMXTiledMap::createWithXML(xml, resources));
        ASSERT_NE(tiled, nullptr);
        auto* fastLayer = fast ? static_cast<TMXLayer*>(tiled->getChildByTag(0)) : nullptr;
        auto* batched = fast ? nullptr : static_cast<mica::TMXLayer*>(tiled->getChildByTag(0));
        drawFrame(tiled);
        const std::vector<uint8_t> before = frame();
        ASSERT_GT(differingShare(before, std::vector<uint8_t>(before.size(), 0), 4), 0.9);
        // Cell 5, for example, is column 1 of row 1.
        for (int cell = 0; cell < 8; ++cell) {
            const Vec2 at(static_cast<float>(cell % 4), static_cast<float>(cell / 4));
            ASSERT_NE(fast ? fastLayer->getTileAt(at) : batched->getTileAt(at), nullptr);
            TMXTileFlags flags{};
            // The GID comes back without its flag bits, which are delivered through the pointer
            // instead.
            EXPECT_EQ(fast ? fastLayer->getTileGIDAt(at, &flags) : batched->getTileGIDAt(at, &flags),
                      gids[static_cast<size_t>(cell)] & kTMXFlippedMask);
            EXPECT_EQ(static_cast<uint32_t>(flags), gids[static_cast<size_t>(cell)] & kTMXFlipedAll) << "cell " << cell;
        }
        drawFrame(tiled);
        EXPECT_LE(differingShare(frame(), before, 4), 0.005) << "the sprites show the tiles as the quads did";

        // Flags cleared: the sprite turns back to the plain tile at its cell.
        Sprite* turned = fast ? fastLayer->getTileAt(Vec2(2, 0)) : batched->getTileAt(Vec2(2, 0));
        if (fast)
            fastLayer->setTileGID(3, Vec2(2, 0), static_cast<TMXTileFlags>(0));
        else
            batched->setTileGID(3, Vec2(2, 0), static_cast<TMXTileFlags>(0));
        EXPECT_FALSE(turned->isFlippedX());
        EXPECT_FALSE(turned->isFlippedY());
        EXPECT_EQ(turned->getRotation(), 0.0f);
        EXPECT_EQ(turned->getPosition(), Vec2(2 * kTile, 3 * kTile));
        TMXTileFlags flags{};
        EXPECT_EQ(fast ? fastLayer->getTileGIDAt(Vec2(2, 0), &flags) : batched->getTileGIDAt(Vec2(2, 0), &flags), 3u);
        EXPECT_EQ(static_cast<uint32_t>(flags), 0u);
    }
}

// A fixed vertex z near the ends of the int range is kept exactly (a float would round it past
// INT_MAX, and converting that back is undefined).
TEST_F(FastTMXLayerTest, VertexZAtTheEndsOfTheIntRange)
{
    // Floats just below 2^31 are 128 apart. 2147483584 is 2^31 - 64, half way between two of them,
    // and rounds up to 2^31, as INT_MAX does; -2^31 is exact as a float and covers the lower end.
    for (const char* z : {"2147483584", "2147483647", "-2147483648"}) {
        SCOPED_TRACE(z);
        TMXLayer* layer = layerOf(makeMap("orthogonal", 2, 2, kTile, kTile, {1, 1, 1, 1},
                                          std::string("<properties><property name=\"mc_vertexz\" value=\"") + z
                                              + "\"/></properties>"));
        ASSERT_NE(layer, nullptr);
        drawFrame(layer);
        const int expected = static_cast<int>(std::strtol(z, nullptr, 10));
        // All four tiles share the fixed value, so there is one entry, and its key is compared as
        // an int.
        ASSERT_EQ(layer->getVisibleQuadCounts().size(), 1u);
        EXPECT_EQ(layer->getVisibleQuadCounts().begin()->first, expected);
        EXPECT_EQ(layer->getVisibleQuadCounts().begin()->second, 4);
    }
}

} // namespace
} // namespace mica
