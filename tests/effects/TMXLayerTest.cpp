/*
 * Checks how a tile layer turns its grid of GIDs into atlas quads, tile sprites and drawn pixels.
 * A test builds a map from XML text, takes the layer out of it, edits the layer or its tiles, and
 * then reads the layer's state or draws a frame and looks at pixels, vertex counts or recorded GL
 * calls. The atlas index array is the thread through most of this: it lists the cells that have a
 * quad, in quad order. Drawing covers the whole layer unless the default camera is set as the
 * visiting one, which turns culling on. The visiting camera and the settings outlive a single
 * layer, so tests that change them also put them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Settings.h"
#include "effects/TMXLayer.h"
#include "effects/TMXTiledMap.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/TextureAtlas.h"
#include "scene/Camera.h"
#include "scene/Sprite.h"
#include "scene/SpriteBatchNode.h"
#include "support/GLCallRecorder.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "TileMapGLFixture.h"

namespace mica {
namespace {

/// Draws as the scene's default camera does, the pass that culls.
struct DefaultCameraPass {
    // The visiting camera is static, so the draw finds it without being handed it. The object has
    // to stay alive across the drawFrame calls that are meant to cull.
    explicit DefaultCameraPass(Scene* scene) { Camera::setVisitingCamera(scene->getDefaultCamera()); }
    // Resets to null and not to an earlier camera, so two passes must not be nested: the end of
    // the inner one would switch off culling for the outer one too.
    ~DefaultCameraPass() { Camera::setVisitingCamera(nullptr); }
};

// Adds map and layer builders to the GL fixture, which supplies the XML pieces, the resource
// folder, the scene and the frame to draw into.
class TMXLayerTest : public test::TileMapGLFixture {
protected:
    // Builds a map with a single layer from one GID per cell, row by row from the top. May return
    // null after recording a failure, so callers have to check the result.
    TMXTiledMap* makeMap(const std::string& orientation, int width, int height, int tileWidth, int tileHeight,
                         const std::vector<uint32_t>& gids, const std::string& layerProperties = "")
    {
        // The local variable hides the fixture's method of the same name, even inside its own
        // initialiser, so the call needs "this->".
        TMXTiledMap* map = TMXTiledMap::createWithXML(
            this->map(orientation, width, height, tileWidth, tileHeight, gids, "", layerProperties), resources);
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_NE(map, nullptr);
        return map;
    }

    // Goes through makeMap and picks the layer by the name "layer". Null means that either the map
    // or the layer is missing, and the failure is already recorded.
    TMXLayer* makeLayer(const std::string& orientation, int width, int height, int tileWidth, int tileHeight,
                        std::vector<uint32_t> gids = {}, const std::string& layerProperties = "")
    {
        // An empty list stands for a full layer of tile 1, so a 4 by 4 layer gets 16 ones. A layer
        // without tiles therefore cannot be asked for by passing an empty list.
        if (gids.empty())
            gids.assign(static_cast<size_t>(width * height), 1);
        TMXTiledMap* map = makeMap(orientation, width, height, tileWidth, tileHeight, gids, layerProperties);
        if (!map)
            return nullptr;
        TMXLayer* layer = map->getLayer("layer");
        EXPECT_NE(layer, nullptr);
        return layer;
    }

    // Returns a copy, so the result stays as it was when the layer is edited afterwards.
    static std::vector<intptr_t> atlasOrder(TMXLayer* layer) { return layer->getAtlasIndexArray(); }

    // Every atlas quad sits at the cell the atlas index array names for it.
    static void expectQuadsAtTheirCells(TMXLayer* layer)
    {
        // An entry is row * columns + column. With 40 columns, entry 85 is column 85 % 40 = 5 in
        // row 85 / 40 = 2. The expected corner comes from the cell alone, so a layer with a tile
        // sprite moved off its cell would not pass.
        const std::vector<intptr_t>& order = layer->getAtlasIndexArray();
        // Has to stop here on a mismatch, since the loop reads one quad for each entry of the
        // index array.
        ASSERT_EQ(layer->getTextureAtlas()->getTotalQuads(), static_cast<ssize_t>(order.size()));
        const int columns = static_cast<int>(layer->getLayerSize().width);
        for (size_t i = 0; i < order.size(); ++i) {
            const Vec2 cell(static_cast<float>(order[i] % columns), static_cast<float>(order[i] / columns));
            const Vec2 expected = layer->getPositionAt(cell);
            const V3F_C4B_T2F_Quad& quad = layer->getTextureAtlas()->getQuads()[i];
            EXPECT_FLOAT_EQ(quad.bl.vertices.x, expected.x) << "quad " << i;
            EXPECT_FLOAT_EQ(quad.bl.vertices.y, expected.y) << "quad " << i;
        }
    }
};

TEST_F(TMXLayerTest, PositionsPerOrientation)
{
    // Rows count from the top while y grows upwards. With 10 by 10 cells, orthogonal (0,0) lies at
    // y = (10 - 1 - 0) * 32 = 288. Isometric (9,0) lies at x = 32 * (10 + 9 - 0 - 1) = 576 and y =
    // 16 * (20 - 9 - 0 - 2) = 144. Staggered (1,1) is in an odd row, shifted by half a tile: x =
    // 64 + 32 = 96, y = 8 * 16 = 128. Hexagonal columns are three quarters of a tile apart and odd
    // ones sit half a tile lower: (1,0) gives 24 and 288 - 16 = 272.
    const struct {
        const char* orientation;
        int tileWidth, tileHeight;
        Vec2 cell, expected;
    } cases[] = {
        {"orthogonal", 32, 32, Vec2(0, 0), Vec2(0, 288)},
        {"orthogonal", 32, 32, Vec2(9, 9), Vec2(288, 0)},
        {"isometric", 64, 32, Vec2(0, 0), Vec2(288, 288)},
        {"isometric", 64, 32, Vec2(9, 0), Vec2(576, 144)},
        {"staggered", 64, 32, Vec2(1, 1), Vec2(96, 128)},
        {"staggered", 64, 32, Vec2(1, 2), Vec2(64, 112)},
        {"hexagonal", 32, 32, Vec2(1, 0), Vec2(24, 272)},
        {"hexagonal", 32, 32, Vec2(2, 0), Vec2(48, 288)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.orientation << " " << c.cell.x << "," << c.cell.y);
        TMXLayer* layer = makeLayer(c.orientation, 10, 10, c.tileWidth, c.tileHeight);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->getPositionAt(c.cell), c.expected);
        // The sprite must agree with getPositionAt, which works from the cell alone. An unflipped
        // tile is anchored at its bottom-left corner, so the two match without an offset.
        Sprite* tile = layer->getTileAt(c.cell);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->getPosition(), c.expected);
    }
    TMXLayer* ortho = makeLayer("orthogonal", 10, 10, 32, 32);
    ASSERT_NE(ortho, nullptr);
    EXPECT_EQ(ortho->getContentSize(), Size(320, 320));
    // A single tile, at column 2 of row 4, shows that the starting capacity is reckoned from the
    // number of cells and not from the tiles found.
    std::vector<uint32_t> oneTile(100, 0);
    oneTile[42] = 1;
    TMXLayer* sparse = makeLayer("orthogonal", 10, 10, 32, 32, oneTile);
    ASSERT_NE(sparse, nullptr);
    EXPECT_EQ(sparse->getTextureAtlas()->getCapacity(), 36) << "35 % of 100 cells plus one";
    // The size in this text is that of a tile; the layer itself measures 320 by 320.
    EXPECT_EQ(ortho->getDescription(), "<TMXLayer | tag = 0, size = 32,32>");
}

TEST_F(TMXLayerTest, VertexZFromTheLayerProperties)
{
    // "automatic" gives row - 10 in a layer of 10 rows, so row 0 gets -10 and row 9 gets -1, and
    // lower rows are nearer. A number is used as it stands for every row, hence -5 twice.
    const struct {
        const char* value;
        float row0, row9;
    } cases[] = {{"automatic", -10, -1}, {"-5", -5, -5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TMXLayer* layer = makeLayer("orthogonal", 10, 10, 16, 16, {},
                                    std::string("<properties><property name=\"mc_vertexz\" value=\"") + c.value
                                        + "\"/></properties>");
        ASSERT_NE(layer, nullptr);
        EXPECT_FLOAT_EQ(layer->getTileAt(Vec2(3, 0))->getPositionZ(), c.row0);
        EXPECT_FLOAT_EQ(layer->getTileAt(Vec2(3, 9))->getPositionZ(), c.row9);
        // All cells are filled, so quad 0 belongs to cell 0 and carries the depth of row 0.
        EXPECT_FLOAT_EQ(layer->getTextureAtlas()->getQuads()[0].bl.vertices.z, c.row0) << "the quads carry it too";
    }
}

TEST_F(TMXLayerTest, AutomaticVertexZFollowsTheOrientation)
{
    // Isometric depth grows with x + y; staggered rows stack as orthogonal ones do.
    const struct {
        // Both cells read are in column 3 of a 10 by 10 layer. Isometric depth is x + y - 20, so 3
        // - 20 = -17 and 12 - 20 = -8. Staggered depth is row - 10 and ignores the column.
        const char* orientation;
        float row0, row9;
    } cases[] = {{"isometric", -17, -8}, {"staggered", -10, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        TMXLayer* layer = makeLayer(c.orientation, 10, 10, 16, 16, {},
                                    "<properties><property name=\"mc_vertexz\" value=\"automatic\"/></properties>");
        ASSERT_NE(layer, nullptr);
        EXPECT_FLOAT_EQ(layer->getTileAt(Vec2(3, 0))->getPositionZ(), c.row0);
        EXPECT_FLOAT_EQ(layer->getTileAt(Vec2(3, 9))->getPositionZ(), c.row9);
    }
}

TEST_F(TMXLayerTest, FlipFlagsTurnAndMirrorTheTile)
{
    // A diagonal flip swaps the tile's axes, which the sprite expresses as a quarter turn, plus a
    // mirror where the turn alone does not give the result. Such tiles are anchored at the centre,
    // because a turn about a corner would carry the tile out of its cell.
    const struct {
        const char* name;
        uint32_t flags;
        float rotation;
        bool flippedX, flippedY;
        Vec2 anchor;
    } cases[] = {
        {"horizontal", kTMXTileHorizontalFlag, 0, true, false, Vec2(0, 0)},
        {"vertical", kTMXTileVerticalFlag, 0, false, true, Vec2(0, 0)},
        {"diagonal and horizontal", kTMXTileDiagonalFlag | kTMXTileHorizontalFlag, 90, false, false, Vec2(0.5f, 0.5f)},
        {"diagonal and vertical", kTMXTileDiagonalFlag | kTMXTileVerticalFlag, 270, false, false, Vec2(0.5f, 0.5f)},
        {"all three", kTMXFlipedAll, 90, true, false, Vec2(0.5f, 0.5f)},
        {"diagonal only", kTMXTileDiagonalFlag, 270, true, false, Vec2(0.5f, 0.5f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMXLayer* layer = makeLayer("orthogonal", 4, 4, 16, 16);
        ASSERT_NE(layer, nullptr);
        // Fetched before the flags are set, so the checks below show that setTileGID updates the
        // existing sprite and does not leave it stale.
        Sprite* tile = layer->getTileAt(Vec2(1, 2));
        ASSERT_NE(tile, nullptr);
        layer->setTileGID(2, Vec2(1, 2), static_cast<TMXTileFlags>(c.flags));
        EXPECT_FLOAT_EQ(tile->getRotation(), c.rotation);
        EXPECT_EQ(tile->isFlippedX(), c.flippedX);
        EXPECT_EQ(tile->isFlippedY(), c.flippedY);
        EXPECT_EQ(tile->getAnchorPoint(), c.anchor);
        const Vec2 cell = layer->getPositionAt(Vec2(1, 2));
        // With the centre as anchor, the position moves by half of the 16-point tile, (8, 8), and
        // the tile still covers the same cell.
        EXPECT_EQ(tile->getPosition(), c.anchor.x > 0 ? cell + Vec2(8, 8) : cell) << "set up again at its own cell";
        TMXTileFlags flags;
        // The flags share the stored value with the GID. Reading has to part them again: 2 comes
        // back as the GID and the flags through the pointer.
        EXPECT_EQ(layer->getTileGIDAt(Vec2(1, 2), &flags), 2u);
        EXPECT_EQ(static_cast<uint32_t>(flags), c.flags);
    }
}

TEST_F(TMXLayerTest, AtlasIndexOrderAfterEdits)
{
    // Cells 0, 3 and 5 are filled, so they own quads 0, 1 and 2. Each edit below has to keep the
    // index array in ascending cell order and move the atlas index of the sprites behind it along.
    TMXLayer* layer = makeLayer("orthogonal", 6, 1, 16, 16, {1, 0, 0, 2, 0, 3});
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(atlasOrder(layer), (std::vector<intptr_t>{0, 3, 5}));
    // Cells 3 and 5 get sprites here while cell 0 stays without one, so the edits meet both kinds
    // of cell.
    Sprite* three = layer->getTileAt(Vec2(3, 0));
    Sprite* five = layer->getTileAt(Vec2(5, 0));
    ASSERT_NE(three, nullptr);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(three->getAtlasIndex(), 1);
    EXPECT_EQ(layer->getTileAt(Vec2(3, 0)), three) << "a fetched tile is kept";

    // The new quad goes in at index 1, pushing cell 3 from 1 to 2 and cell 5 from 2 to 3.
    layer->setTileGID(4, Vec2(1, 0)); // between two filled cells
    EXPECT_EQ(atlasOrder(layer), (std::vector<intptr_t>{0, 1, 3, 5}));
    EXPECT_EQ(three->getAtlasIndex(), 2);
    EXPECT_EQ(five->getAtlasIndex(), 3);
    EXPECT_EQ(layer->getTileGIDAt(Vec2(1, 0)), 4u);

    layer->setTileGID(2, Vec2(0, 0)); // filled cell without a sprite: rewritten in place
    EXPECT_EQ(atlasOrder(layer), (std::vector<intptr_t>{0, 1, 3, 5}));
    EXPECT_EQ(layer->getTileGIDAt(Vec2(0, 0)), 2u);

    // Taking out quad 0 pulls all later quads forward by one, so both sprites must count down as
    // well or they would write to a neighbour's quad.
    layer->removeTileAt(Vec2(0, 0));
    EXPECT_EQ(atlasOrder(layer), (std::vector<intptr_t>{1, 3, 5}));
    EXPECT_EQ(three->getAtlasIndex(), 1);
    EXPECT_EQ(five->getAtlasIndex(), 2);
    EXPECT_EQ(layer->getTileAt(Vec2(0, 0)), nullptr);

    // Removing the sprite as a child has to do the same work as removeTileAt: clear the GID, drop
    // the quad and renumber. The test does not use this pointer again.
    layer->removeChild(three, true);
    EXPECT_EQ(atlasOrder(layer), (std::vector<intptr_t>{1, 5}));
    EXPECT_EQ(layer->getTileGIDAt(Vec2(3, 0)), 0u);
    EXPECT_EQ(five->getAtlasIndex(), 1);

    layer->removeTileAt(Vec2(5, 0)); // a tile with a sprite
    EXPECT_EQ(atlasOrder(layer), (std::vector<intptr_t>{1}));
    EXPECT_EQ(layer->getChildrenCount(), 0);

    layer->addChild(Sprite::create(), 0, 0);
    EXPECT_EQ(layer->getChildrenCount(), 0) << "tiles change only through the GID operations";

    // Only cell 1 is left, so one quad is compared, after a draw that follows all the edits.
    drawFrame(layer);
    expectQuadsAtTheirCells(layer);
}

TEST_F(TMXLayerTest, ScriptCoordinatesOutsideTheLayerChangeNothing)
{
    TMXLayer* layer = makeLayer("orthogonal", 4, 4, 16, 16);
    ASSERT_NE(layer, nullptr);
    // Covers one step past each edge, a value whose product with the tile or layer size would not
    // fit an int, and NaN. NaN compares false with everything, so a test such as "x < 0 or x >= 4"
    // alone would let it through.
    const Vec2 outside[] = {Vec2(-1, 0), Vec2(0, -1), Vec2(4, 0), Vec2(0, 4), Vec2(1e9f, 1e9f), Vec2(NAN, 0)};
    for (const Vec2& at : outside) {
        SCOPED_TRACE(testing::Message() << at.x << "," << at.y);
        EXPECT_EQ(layer->getTileAt(at), nullptr);
        EXPECT_EQ(layer->getTileGIDAt(at), 0u);
        layer->setTileGID(3, at);
        layer->removeTileAt(at);
    }
    EXPECT_EQ(layer->getTextureAtlas()->getTotalQuads(), 16);
    EXPECT_EQ(layer->getAtlasIndexArray().size(), 16u);
}

TEST_F(TMXLayerTest, LayersThatCannotBeDrawnAreLeftOut)
{
    const std::string tileset = test::tilesetElement(1, 16, 16, "tiles.png");
    const std::string data = test::dataElement({1, 1, 1, 1}, test::DataEncoding::Base64);
    // The tileset of the layer "missing image" comes after the layers, so a layer's tileset has to
    // be looked up when the whole map has been read. GID 9 belongs to it because its first GID is
    // 9.
    const std::string body = tileset + test::layerElement("A", 2, 2, data)
                             + test::layerElement("B", 2, 2, data, " visible=\"0\"")
                             + test::layerElement("empty", 2, 2, test::dataElement({0, 0, 0, 0}, test::DataEncoding::Base64))
                             + test::layerElement("no data", 2, 2, "")
                             + test::layerElement("C", 2, 2, data, " x=\"3\"")
                             + test::layerElement("missing image", 2, 2,
                                                  test::dataElement({9, 9, 9, 9}, test::DataEncoding::Base64))
                             + "<tileset firstgid=\"9\" name=\"gone\" tilewidth=\"16\" tileheight=\"16\">"
                               "<image source=\"gone.png\"/></tileset>";
    TMXTiledMap* map = TMXTiledMap::createWithXML(test::mapElement("orthogonal", 2, 2, 16, 16, body), resources);
    ASSERT_NE(map, nullptr);
    // Stops on a wrong count, since the lines below use the layers A and C without a null check.
    ASSERT_EQ(map->getChildrenCount(), 2);
    EXPECT_EQ(map->getLayer("A")->getTag(), 0);
    EXPECT_EQ(map->getLayer("A")->getLocalZOrder(), 0);
    // Tags number the layers that are kept. C is fifth in the map, yet the three before it that
    // are dropped take no number, so it gets 1.
    EXPECT_EQ(map->getLayer("C")->getTag(), 1);
    for (const char* name : {"B", "empty", "no data", "missing image"})
        EXPECT_EQ(map->getLayer(name), nullptr) << name;
    // Each kept layer is 2 cells of 16 a side, which makes 32. The x offset of C adds nothing.
    EXPECT_EQ(map->getContentSize(), Size(32, 32)) << "the largest layer, not the offset one's reach";
    EXPECT_EQ(map->getDescription(), "<TMXTiledMap | Tag = -1, Layers = 2");

    EXPECT_EQ(TMXLayer::create(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(TMXLayerTest, LayersThatCannotBeDrawnSaySoInOneLogLine)
{
    const std::string tileset = test::tilesetElement(1, 16, 16, "tiles.png");
    const std::string ones = test::dataElement({1, 1, 1, 1}, test::DataEncoding::Base64);
    // In each case the map itself is still created and only the layer is missing, so one bad layer
    // does not cost the game its map.
    const struct {
        const char* name;
        std::string body;
        // The complete log, in order and with line ends, so an extra line fails the case too. The
        // last case expects two: one for the tileset and then one for the layer that uses it.
        std::vector<std::string> logged;
    } cases[] = {
        {"no tileset in the map", test::layerElement("a", 2, 2, ones), {"TMX: layer 'a' has no tileset, left out\n"}},
        {"empty data", tileset + test::layerElement("a", 2, 2, "<data encoding=\"base64\"></data>"),
         {"TMX: layer 'a' has no tiles, left out\n"}},
        {"tiles below every tileset", test::tilesetElement(9, 16, 16, "tiles.png") + test::layerElement("a", 2, 2, ones),
         {"TMX: layer 'a' has no tile of any tileset, left out\n"}},
        {"a missing image", test::tilesetElement(1, 16, 16, "gone.png") + test::layerElement("a", 2, 2, ones),
         {"TMX: layer 'a' left out: tileset image '" + resources + "/gone.png' does not load\n"}},
        {"a tileset of one image per tile",
         "<tileset firstgid=\"1\" name=\"things\" tilewidth=\"16\" tileheight=\"16\">"
         "<tile id=\"0\"><image source=\"tiles.png\"/></tile></tileset>"
             + test::layerElement("a", 2, 2, ones),
         {"TMX: tileset 'things' has an image per tile, which is not drawn; left out\n",
          "TMX: layer 'a' uses tileset 'things', which has no image; left out\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to exist before the map is created, since the lines are written during creation. A
        // new one for each case keeps the cases apart.
        test::LogCapture log;
        TMXTiledMap* map = TMXTiledMap::createWithXML(test::mapElement("orthogonal", 2, 2, 16, 16, c.body), resources);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->getLayer("a"), nullptr);
        EXPECT_EQ(log.lines(), c.logged);
    }
}

// The image holds tiles 1 to 4: GID 5, and 2 with the hexagonal rotation bit, lie past its last
// tile and would cut a smear of its edge.
TEST_F(TMXLayerTest, TilesPastTheTilesetsLastTileDrawNothing)
{
    test::LogCapture log;
    // Cells 1 and 2 hold the two tiles that are counted in the log line, which leaves quads for
    // cells 0 and 3.
    TMXLayer* layer = makeLayer("orthogonal", 4, 1, kTile, kTile, {1, 5, 0x10000002u, 2});
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"TMX: layer 'layer' has 2 tiles past the last tile of tileset 'tiles', not drawn\n"});
    EXPECT_EQ(layer->getAtlasIndexArray(), (std::vector<intptr_t>{0, 3}));
    EXPECT_EQ(layer->getTileAt(Vec2(1, 0)), nullptr);
    EXPECT_EQ(layer->getTileGIDAt(Vec2(1, 0)), 5u) << "the cell keeps its GID";

    // A GID past the last tile is stored but has no quad, so the quad that cell 0 had must go. The
    // array shrinks from {0, 3} to {3}.
    layer->setTileGID(6, Vec2(0, 0));
    EXPECT_EQ(layer->getAtlasIndexArray(), (std::vector<intptr_t>{3})) << "the tile there is gone, not smeared";
    EXPECT_EQ(layer->getTileGIDAt(Vec2(0, 0)), 6u);
    layer->setTileGID(4, Vec2(1, 0));
    EXPECT_EQ(layer->getAtlasIndexArray(), (std::vector<intptr_t>{1, 3}));
    expectQuadsAtTheirCells(layer);
}

TEST_F(TMXLayerTest, ALayerUsesTheTilesetOfItsLargestTile)
{
    // The largest GID is 4. The tileset starting at 3 is the last one that begins at or below it,
    // so it is chosen over those starting at 1, 20 and 30.
    const std::string body = test::tilesetElement(1, 16, 16, "tiles.png") + test::tilesetElement(3, 16, 16, "tiles.png")
                             + test::tilesetElement(20, 16, 16, "tiles.png")
                             + test::layerElement("layer", 2, 1, test::dataElement({1, 4}, test::DataEncoding::Xml))
                             + "<tileset firstgid=\"30\" name=\"props\" tilewidth=\"16\" tileheight=\"16\">"
                               "<tile id=\"2\"><property name=\"solid\" value=\"yes\"/></tile></tileset>";
    TMXTiledMap* map = TMXTiledMap::createWithXML(test::mapElement("orthogonal", 2, 1, 16, 16, body), resources);
    ASSERT_NE(map, nullptr);
    TMXLayer* layer = map->getLayer("layer");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getTileSet()->m_firstGid, 3u);
    EXPECT_EQ(layer->getAtlasIndexArray(), (std::vector<intptr_t>{1})) << "tile 1 lies below the chosen tileset";
    EXPECT_EQ(layer->getTileAt(Vec2(0, 0)), nullptr) << "a GID without a quad has no sprite";
    // GID 5 is tile 5 - 3 = 2 of the chosen tileset, so unlike GID 1 it can be drawn.
    layer->setTileGID(5, Vec2(0, 0));
    EXPECT_EQ(layer->getAtlasIndexArray(), (std::vector<intptr_t>{0, 1})) << "a new tile there gets its quad";
    layer->removeTileAt(Vec2(0, 0));
    EXPECT_EQ(layer->getAtlasIndexArray(), (std::vector<intptr_t>{1}));
    // Tile properties are keyed by GID: first GID 30 plus tile id 2 is 32. GID 31 lies in the same
    // tileset but has no properties, which reads as an empty value.
    EXPECT_EQ(map->getPropertiesForGID(32).asValueMap().at("solid").asString(), "yes");
    EXPECT_EQ(map->getPropertiesForGID(31).getType(), Value::Type::NONE);
}

TEST_F(TMXLayerTest, AnOrthogonalLayerDrawsOnlyTheCellsThatReachTheWindow)
{
    setWindowSize(480, 320);
    constexpr int kCells = 100;
    std::vector<uint32_t> gids(kCells * kCells, 1);
    gids[0] = 3; // the top-left cell, blue
    TMXLayer* layer = makeLayer("orthogonal", kCells, kCells, kTile, kTile, gids);
    ASSERT_NE(layer, nullptr);

    // Outside the default camera's pass the whole map is drawn.
    drawFrame(layer);
    EXPECT_EQ(renderer->getDrawnVertexCount(), kCells * kCells * 6);

    const DefaultCameraPass pass(scene);
    EXPECT_EQ(drawFrame(layer), 1);
    // Each quad is drawn as two triangles, 6 vertices. A window of 480 by 320 shows 30 by 20
    // cells, 600 quads; the upper bound of 1,200 leaves room for a margin around the window but is
    // far below the map's 10,000.
    const int64_t quads = renderer->getDrawnVertexCount() / 6;
    EXPECT_GE(quads, 30 * 20) << "every cell of the window";
    EXPECT_LE(quads, 2 * 30 * 20) << "not the whole map";
    EXPECT_EQ(pixel(10, 5), (test::Rgba{255, 0, 0, 255}));

    // Moved so that the map's top-left corner shows in the frame: the rows count from the top.
    layer->setPosition(0, -(kCells * kTile - kFrame));
    drawFrame(layer);
    EXPECT_EQ(pixel(10, kFrame - 11), (test::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(30, kFrame - 11), (test::Rgba{255, 0, 0, 255}));
}

// A layer the map's cell caps admit draws every tile, even past the atlas cap of other batches:
// a tight atlas cap stands in for the default's 524,288 against a layer of a million cells.
TEST_F(TMXLayerTest, ALayerTheCellCapsAdmitDrawsWholePastTheAtlasCap)
{
    setWindowSize(480, 320);
    // Set before the layer is created, so the cap of 100 already applies while its atlas grows to
    // 1,600 quads.
    Settings::getInstance()->set(TextureAtlas::kMaxQuadsSetting, "100");
    constexpr int kCells = 40; // 1,600 quads; culling takes 1,200 or so of them
    test::LogCapture log;
    TMXLayer* layer = makeLayer("orthogonal", kCells, kCells, kTile, kTile);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getTextureAtlas()->getTotalQuads(), kCells * kCells);
    EXPECT_EQ(layer->getTextureAtlas()->getCapacity(), kCells * kCells) << "grown to the layer's cells exactly";
    expectQuadsAtTheirCells(layer);
    drawFrame(layer);
    EXPECT_EQ(renderer->getDrawnVertexCount(), kCells * kCells * 6);
    {
        // Lives only in this block, so the batch node part below runs without a visiting camera.
        const DefaultCameraPass pass(scene);
        drawFrame(layer);
        EXPECT_GT(renderer->getDrawnVertexCount(), 100 * 6) << "the culled atlas holds more than the setting";
    }
    EXPECT_EQ(log.lines(), std::vector<std::string>{});

    // Other batch nodes keep the setting's cap.
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(layer->getTexture(), 10);
    // 150 sprites against a cap of 100: the atlas grows from 10 and stops at 100, and the refusal
    // is logged once and not for each sprite.
    for (int i = 0; i < 150; ++i)
        batch->addChild(Sprite::createWithTexture(layer->getTexture()));
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 100);
    EXPECT_EQ(log.lines().size(), 1u);
    Settings::getInstance()->unset(TextureAtlas::kMaxQuadsSetting);
}

TEST_F(TMXLayerTest, ATileSpriteMovedAwayFromItsCellIsStillDrawn)
{
    setWindowSize(480, 320);
    constexpr int kCells = 100;
    std::vector<uint32_t> gids(kCells * kCells, 0);
    gids[0] = 3;                         // far above the window
    gids[50] = 1;                        // as far, and left out
    gids[(kCells - 1) * kCells + 20] = 1; // in the window, right of the frame
    TMXLayer* layer = makeLayer("orthogonal", kCells, kCells, kTile, kTile, gids);
    ASSERT_NE(layer, nullptr);
    // Fetching creates the sprite that can be moved. Its cell stays in the top row, so culling by
    // cells alone would miss the quad now lying in the frame.
    Sprite* tile = layer->getTileAt(Vec2(0, 0));
    ASSERT_NE(tile, nullptr);
    tile->setPosition(20, 20);
    const DefaultCameraPass pass(scene);
    EXPECT_EQ(drawFrame(layer), 1);
    // Of the three tiles, the moved one and the one in the bottom row are drawn, 2 * 6 = 12
    // vertices. The tile of cell 50 stays out of sight.
    EXPECT_EQ(renderer->getDrawnVertexCount(), 2 * 6) << "the sprite's quad and the visible cell";
    EXPECT_EQ(pixel(30, 26), (test::Rgba{0, 0, 255, 255}));
}

// A fade goes through the program's colour: the quads keep theirs and nothing is sent again,
// while every tile, tile sprites included, shows dimmed once, seen by any camera. A program of
// the game's own reads the opacity from the quads instead, with the same pixels.
TEST_F(TMXLayerTest, FadingDimsEveryTileOnceWithoutRewritingTheQuads)
{
    struct Case {
        const char* name;
        // True keeps the program the layer was made with; false swaps in the stock position,
        // texture and colour program, which takes the opacity from the vertex colours.
        bool ownProgram;
        bool culled;
        uint8_t spriteOpacity;
        // Sprite and layer opacity multiply, and once only: 255 * 128/255 * 128/255 is about 64.
        // If the layer's fade were applied twice, a full sprite would show 64 and not 128.
        int spriteRed; // the tile sprite's red at a layer opacity of 128
    };
    const Case cases[] = {
        {"the layer's program, whole", true, false, 255, 128},
        {"the layer's program, culled", true, true, 255, 128},
        {"the layer's program, a half-faded sprite", true, false, 128, 64},
        {"a program of the game's own", false, false, 255, 128},
        {"a program of the game's own, culled, a half-faded sprite", false, true, 128, 64},
    };
    // Allows 2 steps of rounding in the red channel, and as much in green and blue, which should
    // be zero for a red tile.
    auto nearly = [](const test::Rgba& pixel, int red) {
        return std::abs(pixel[0] - red) <= 2 && pixel[1] <= 2 && pixel[2] <= 2;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMXLayer* layer = makeLayer("orthogonal", 4, 4, kTile, kTile); // all red
        ASSERT_NE(layer, nullptr);
        if (!c.ownProgram)
            layer->setGLProgram(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
        Sprite* tile = layer->getTileAt(Vec2(0, 3)); // the bottom-left cell
        ASSERT_NE(tile, nullptr);
        tile->setOpacity(c.spriteOpacity);
        // A pointer, because the pass is wanted in some cases only yet must last until the end of
        // the loop body. It then resets the camera before the next case draws.
        std::unique_ptr<DefaultCameraPass> pass;
        if (c.culled)
            pass = std::make_unique<DefaultCameraPass>(scene);
        drawFrame(layer);
        EXPECT_PRED2(nearly, pixel(26, 5), 255);

        // Copied by value: a reference into the atlas would show the later contents and the
        // comparison below could not fail. Quad 1 is a cell without a sprite.
        const V3F_C4B_T2F_Quad before = layer->getTextureAtlas()->getQuadsForReading()[1];
        layer->setOpacity(128);
        drawFrame(layer);
        EXPECT_PRED2(nearly, pixel(26, 5), 128) << "a cell without a sprite";
        EXPECT_PRED2(nearly, pixel(10, 5), c.spriteRed) << "the tile sprite";
        const V3F_C4B_T2F_Quad after = layer->getTextureAtlas()->getQuadsForReading()[1];
        if (c.ownProgram)
            EXPECT_EQ(after.tl.colors, before.tl.colors) << "the quad keeps its colour";

        layer->setOpacity(255);
        drawFrame(layer);
        EXPECT_PRED2(nearly, pixel(26, 5), 255);
        // With the layer back at 255, only the sprite's own opacity remains, so a half-faded one
        // shows 128 again.
        EXPECT_PRED2(nearly, pixel(10, 5), c.spriteOpacity == 255 ? 255 : 128);
    }
}

// Fading a big layer, or changing one of its tiles, sends no more than the quads that changed.
TEST_F(TMXLayerTest, AFadeOrOneTileChangedSendsOnlyWhatChanged)
{
    TMXLayer* layer = makeLayer("orthogonal", 64, 64, kTile, kTile);
    ASSERT_NE(layer, nullptr);
    // This draw also sends the first upload of all 64 * 64 = 4,096 quads, which must be over
    // before recording starts.
    drawFrame(layer); // the whole layer, as a camera of the game's own sees it
    constexpr auto kQuad = static_cast<double>(sizeof(V3F_C4B_T2F_Quad));
    struct Case {
        const char* name;
        std::function<void()> change;
        double bytes;
    };
    // The cases build on each other: the tile is changed while the layer is still faded to 100, so
    // the fade must not add quads to that upload, and the last case lifts it again.
    const std::vector<Case> cases = {
        {"a fade", [&] { layer->setOpacity(100); }, 0},
        {"one tile changed", [&] { layer->setTileGID(2, Vec2(5, 7)); }, kQuad},
        {"the fade undone", [&] { layer->setOpacity(255); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::GLCallRecorder recorder;
        c.change();
        drawFrame(layer);
        // A glBufferData call would hand over the buffer as a whole, so there must be none;
        // changes go through glBufferSubData.
        EXPECT_EQ(recorder.count("glBufferData"), 0);
        double sent = 0;
        for (const test::GLCall& call : recorder.calls({"glBufferSubData"}))
            sent += call.args.at(2);
        EXPECT_EQ(sent, c.bytes);
    }
}

TEST_F(TMXLayerTest, OrthogonalGolden)
{
    const uint32_t H = kTMXTileHorizontalFlag, V = kTMXTileVerticalFlag, D = kTMXTileDiagonalFlag;
    // Besides plain and empty cells, this grid has the horizontal and vertical flips together
    // without the diagonal, a combination the flag test above does not try.
    TMXTiledMap* map = makeMap("orthogonal", 4, 4, kTile, kTile,
                               {1, 2, 3, 4, 2 | H, 3 | V, 4 | D | H, 1 | D | V, 0, 1, 0, 2, 3 | H | V, 0, 4, 1 | D | H | V});
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(test::renderedFrameMatchesGolden("effects/goldens/tmx_orthogonal.png", kFrame, kFrame, 1,
                                                 [&] { drawFrame(map); }, {2, 0.01}));
}

TEST_F(TMXLayerTest, IsometricGolden)
{
    // Each row starts one tile later, so cells with equal x + y hold the same tile. Those cells
    // share a height on screen, and each horizontal band of the picture shows one tile.
    TMXTiledMap* map = makeMap("isometric", 4, 4, kTile, kTile / 2, {1, 2, 3, 4, 2, 3, 4, 1, 3, 4, 1, 2, 4, 1, 2, 3});
    ASSERT_NE(map, nullptr);
    map->setPosition(0, 8);
    EXPECT_TRUE(test::renderedFrameMatchesGolden("effects/goldens/tmx_isometric.png", kFrame, kFrame, 1,
                                                 [&] { drawFrame(map); }, {2, 0.01}));
}

} // namespace
} // namespace mica
