/*
 * Starts grid effects by hand and compares the meshes they leave. A test starts an effect on a
 * NodeGrid, which attaches a new grid or reuses the one there, then calls update with a progress
 * from 0 to 1 in place of a scheduler and reads the vertices. The original vertices are the shape
 * an effect bends from, the current ones the shape it shows. Effects in a test often share one
 * node, so the grid one of them leaves is what the next one meets: the order of calls matters, and
 * a grid pointer has to be fetched again after a start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "actions/ActionGrid3D.h"
#include "actions/ActionTiledGrid.h"
#include "actions/Grid.h"
#include "actions/ReverseTime.h"
#include "actions/gl/GridTestFixture.h"
#include "core/base/AutoreleasePool.h"
#include "core/base/PoolManager.h"
#include "renderer/Texture2D.h"
#include "scene/NodeGrid.h"

namespace mica {
namespace {

class GridActionTest : public test::GridTestFixture {
protected:
    // Adding the node to the scene gives it an owner beyond the autorelease pool, so the raw
    // pointer stays good until the node is removed from its parent.
    NodeGrid* gridNode()
    {
        NodeGrid* node = NodeGrid::create();
        scene->addChild(node);
        return node;
    }
    // Null when the node holds no grid or one of the other kind, so a null check on the result is
    // a check of the grid's type too.
    static Grid3D* grid3D(NodeGrid* node) { return dynamic_cast<Grid3D*>(node->getGrid()); }
    static TiledGrid3D* tiled(NodeGrid* node) { return dynamic_cast<TiledGrid3D*>(node->getGrid()); }

    // Cell of a tile from its current bottom-left corner.
    static Vec2 cellOf(const TiledGrid3D* grid, int q)
    {
        // A tile takes twelve floats, x, y, z for each of bottom-left, bottom-right, top-left and
        // top-right. Tile 5 therefore starts at float 60, and v[0], v[1] are its bottom-left x and
        // y.
        const float* v = &grid->getVertices()[static_cast<size_t>(q) * 12];
        // Rounding forgives a corner that is a fraction of a pixel off. With three rows in a 64
        // pixel window a step is 21.33 high, so a corner at y = 43 gives 2.02 and still counts as
        // row 2.
        return Vec2(std::round(v[0] / grid->getStep().x), std::round(v[1] / grid->getStep().y));
    }
    // An off tile has all four corners at the origin and so covers no area. Tile 0 in its place is
    // not mistaken for one, because only its bottom-left corner is at the origin.
    static bool isOff(const TiledGrid3D* grid, int q)
    {
        const float* v = &grid->getVertices()[static_cast<size_t>(q) * 12];
        return std::all_of(v, v + 12, [](float f) { return f == 0; });
    }
};

TEST_F(GridActionTest, StartAttachesAFreshGridUnlessReuseIsAsked)
{
    NodeGrid* node = gridNode();
    Waves3D* first = Waves3D::create(1, Size(4, 4), 2, 10);
    first->startWithTarget(node);
    Grid3D* firstGrid = grid3D(node);
    ASSERT_NE(firstGrid, nullptr);
    EXPECT_TRUE(firstGrid->isActive());
    first->update(0.3f);
    first->stop();
    EXPECT_TRUE(firstGrid->isActive()) << "a finished effect keeps showing its shape";
    // This has to be a copy: it is compared below with the originals of another grid, after the
    // node has let go of this one.
    const std::vector<float> shape = firstGrid->getVertices();
    ASSERT_NE(shape, firstGrid->getOriginalVertices());

    // Without ReuseGrid the next effect starts from a new, flat grid.
    firstGrid->retain();
    Waves3D* second = Waves3D::create(1, Size(4, 4), 2, 10);
    second->startWithTarget(node);
    // The reference taken above keeps the old grid alive, so its address can't be given to the new
    // grid, which would make the two pointers equal, and isActive can still be read from it.
    EXPECT_NE(grid3D(node), firstGrid);
    EXPECT_FALSE(firstGrid->isActive());
    EXPECT_NE(grid3D(node)->getOriginalVertices(), shape);
    firstGrid->release();

    // With ReuseGrid(1) the next one keeps the grid and starts from the shape left.
    second->update(0.3f);
    Grid3D* kept = grid3D(node);
    // The shape at this moment is what the reused grid must take over as its originals. The copy
    // is needed because the third effect goes on using the same grid object.
    const std::vector<float> left = kept->getVertices();
    ReuseGrid::create(1)->startWithTarget(node);
    EXPECT_EQ(kept->getReuseGrid(), 1);
    Waves3D* third = Waves3D::create(1, Size(4, 4), 2, 10);
    third->startWithTarget(node);
    EXPECT_EQ(grid3D(node), kept);
    EXPECT_EQ(kept->getOriginalVertices(), left);
    // Starting the third effect used up the one reuse asked for. One more start without a new
    // ReuseGrid would replace the grid.
    EXPECT_EQ(kept->getReuseGrid(), 0);

    // A reused grid of another size is kept as it is, shape and all.
    ReuseGrid::create(1)->startWithTarget(node);
    Waves3D::create(1, Size(2, 2), 1, 5)->startWithTarget(node);
    EXPECT_EQ(grid3D(node), kept);
    // Nothing was reused, as the effect wants 2 x 2 cells and the grid has 4 x 4, so the count is
    // not used up. The checks below build on this 1.
    EXPECT_EQ(kept->getReuseGrid(), 1);

    StopGrid::create()->startWithTarget(node);
    EXPECT_FALSE(kept->isActive());
    // On an inactive grid ReuseGrid and StopGrid do nothing.
    ReuseGrid::create(3)->startWithTarget(node);
    // The count is still the 1 left by the size mismatch above. Had the inactive grid accepted the
    // request, the 3 would show here.
    EXPECT_EQ(kept->getReuseGrid(), 1);
    StopGrid::create()->startWithTarget(node);
    EXPECT_FALSE(kept->isActive());
}

// Effects played one after another on a node (or a transition asked on every frame) do not make
// and free a window-sized picture each time; a picture someone else still holds is left alone.
TEST_F(GridActionTest, AnEffectAfterAnotherDrawsIntoThePictureOfTheGridItReplaces)
{
    NodeGrid* node = gridNode();
    Waves3D::create(1, Size(4, 4), 2, 10)->startWithTarget(node);
    ASSERT_NE(grid3D(node), nullptr);
    // Only the address is kept, to be compared with the texture of the grid that comes next. The
    // texture gets no extra reference here, since one would change what the test is about.
    Texture2D* picture = grid3D(node)->getTexture();
    ASSERT_NE(picture, nullptr);
    const Size window = director->getWinSizeInPixels();

    // Tiled after bent: another kind of grid, the same picture, all of the window in it.
    FadeOutTRTiles::create(1, Size(6, 4))->startWithTarget(node);
    ASSERT_NE(tiled(node), nullptr);
    EXPECT_EQ(tiled(node)->getTexture(), picture);
    EXPECT_TRUE(tiled(node)->getContentSizeInPixels().equals(window));
    EXPECT_FALSE(tiled(node)->isTextureFlipped());

    // A grid a game still holds keeps its picture: the next one makes its own.
    GridBase* held = node->getGrid();
    // This reference is the one difference from the step before: the old grid now outlives its
    // replacement and still needs its texture, so the next grid can't take it over.
    held->retain();
    Waves3D::create(1, Size(4, 4), 2, 10)->startWithTarget(node);
    EXPECT_NE(grid3D(node)->getTexture(), held->getTexture());
    held->release();

    // Neither is a picture the game gave a grid of its own.
    Texture2D* own = grid3D(node)->getTexture();
    own->retain();
    // The grid gets its texture from outside, and the test holds a reference to that texture as
    // well. The effect started next must not draw its capture over it.
    node->setGrid(Grid3D::create(Size(4, 4), own, false));
    Waves3D::create(1, Size(4, 4), 2, 10)->startWithTarget(node);
    EXPECT_NE(grid3D(node)->getTexture(), own);
    own->release();
}

TEST_F(GridActionTest, ATiledEffectOnA3DGridMovesNothing)
{
    NodeGrid* node = gridNode();
    Waves3D::create(1, Size(2, 2), 1, 5)->startWithTarget(node);
    ReuseGrid::create(1)->startWithTarget(node);
    // The size equals that of the grid in place, so the reuse goes through although the kinds
    // differ, and a tiled effect ends up on a mesh of shared points.
    WavesTiles3D* tiles = WavesTiles3D::create(1, Size(2, 2), 1, 5);
    tiles->startWithTarget(node);
    Grid3D* grid = grid3D(node);
    ASSERT_NE(grid, nullptr) << "the reused grid stays";
    const std::vector<float> before = grid->getVertices();
    tiles->update(0.5f);
    // The effect finds no tiles to move on a Grid3D, so its update has to leave all the vertices
    // as they were.
    EXPECT_EQ(grid->getVertices(), before);
}

TEST_F(GridActionTest, FlipX3DSwapsTheEdges)
{
    NodeGrid* node = gridNode();
    FlipX3D* flip = FlipX3D::create(1);
    ASSERT_NE(flip, nullptr);
    // A flip works on a single cell only, so any other size is refused. The test goes on with a
    // newly created action instead of the one whose init failed.
    EXPECT_FALSE(flip->initWithSize(Size(2, 2), 1));
    flip = FlipX3D::create(1);
    flip->startWithTarget(node);
    Grid3D* grid = grid3D(node);
    // The one cell spans the window, so this is 64. The four points lie in the order (0, 0), (0,
    // 1), (1, 0), (1, 1), which puts the x of point (1, 0) at float 6 and the y of point (0, 1) at
    // float 4.
    const float right = grid->getOriginalVertex(Vec2(1, 0)).x;

    flip->update(0);
    EXPECT_EQ(grid->getVertices(), grid->getOriginalVertices());
    flip->update(1);
    EXPECT_NEAR(grid->getVertices()[0], right, 1e-3f) << "left edge moved right";
    EXPECT_NEAR(grid->getVertices()[2 * 3], 0.0f, 1e-3f) << "right edge moved left";

    FlipY3D* flipY = FlipY3D::create(1);
    flipY->startWithTarget(node);
    // Starting the second flip gave the node a fresh flat grid, so the pointer from the first flip
    // is of no more use.
    grid = grid3D(node);
    const float top = grid->getOriginalVertex(Vec2(0, 1)).y;
    flipY->update(1);
    EXPECT_NEAR(grid->getVertices()[1], top, 1e-3f) << "bottom edge moved up";
    EXPECT_NEAR(grid->getVertices()[1 * 3 + 1], 0.0f, 1e-3f) << "top edge moved down";
}

TEST_F(GridActionTest, FlipsHalfWayRaiseTheNearEdgeAndSinkTheFarOne)
{
    // Both flips run through the same checks. The member pointers say which coordinate plays which
    // part, so the loop below names neither x nor y.
    const struct {
        const char* name;
        GridAction* (*create)();
        // The coordinate that the flip mirrors.
        float Vec3::*axis;
        // The same axis in grid coordinates: it picks the near edge (0) or the far edge (1).
        float Vec2::*corner;
        // The coordinate along the edge, which the flip must not change.
        float Vec3::*across;
    } cases[] = {
        {"FlipX3D", [] { return static_cast<GridAction*>(FlipX3D::create(1)); }, &Vec3::x, &Vec2::x, &Vec3::y},
        {"FlipY3D", [] { return static_cast<GridAction*>(FlipY3D::create(1)); }, &Vec3::y, &Vec2::y, &Vec3::x},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeGrid* node = gridNode();
        GridAction* flip = c.create();
        flip->startWithTarget(node);
        flip->update(0.5f);
        Grid3D* grid = grid3D(node);
        ASSERT_NE(grid, nullptr);
        ASSERT_GE(grid->getOriginalVertex(Vec2(1, 1)).*c.axis, 4.0f) << "wide enough for the edges to rise";
        // Point (i, j) of the 2 x 2 points of a one-cell grid.
        auto at = [grid](const Vec2& p) {
            // Points are stored column by column, two to a column here: point (1, 0) is number 2
            // and starts at float 6.
            const float* v = &grid->getVertices()[static_cast<size_t>(p.x * 2 + p.y) * 3];
            return Vec3(v[0], v[1], v[2]);
        };
        float edge[2][2] = {};
        for (int side = 0; side < 2; ++side) {
            for (int along = 0; along < 2; ++along) {
                // Both coordinates start as the position along the edge, then the one on the
                // flip's axis is overwritten with the side. Side 1, along 0 gives (1, 0) for
                // FlipX3D and (0, 1) for FlipY3D.
                Vec2 p(static_cast<float>(along), static_cast<float>(along));
                p.*c.corner = static_cast<float>(side);
                const Vec3 before = grid->getOriginalVertex(p);
                const Vec3 now = at(p);
                edge[side][along] = now.*c.axis;
                EXPECT_EQ(now.*c.across, before.*c.across) << "the other axis stays";
                if (side == 0) {
                    EXPECT_GT(now.*c.axis, before.*c.axis) << "the near edge comes in";
                    EXPECT_GT(now.z, before.z) << "and rises";
                } else {
                    EXPECT_LT(now.*c.axis, before.*c.axis) << "the far edge comes in";
                    EXPECT_LT(now.z, before.z) << "and sinks";
                }
            }
            EXPECT_EQ(edge[side][0], edge[side][1]) << "both points of an edge move alike";
        }
        // One point for each edge is enough, since the loop has shown that both points of an edge
        // share the value. At the end of the flip this order is reversed.
        EXPECT_LT(edge[0][0], edge[1][0]) << "half way the picture has not crossed over";
    }
}

TEST_F(GridActionTest, LensRecomputesOnlyAfterItMoves)
{
    NodeGrid* node = gridNode();
    // The cells are 16 pixels wide, so the lens centre (32, 32) falls exactly on point (2, 2) of
    // the 5 x 5 points. Point (1, 2) at (16, 32) is 16 away, within the radius of 20.
    Lens3D* lens = Lens3D::create(1, Size(4, 4), Vec2(32, 32), 20);
    lens->startWithTarget(node);
    Grid3D* grid = grid3D(node);
    lens->update(0.1f);
    EXPECT_FLOAT_EQ(grid->getVertices()[(2 * 5 + 2) * 3 + 2], 0.0f) << "the point at the centre keeps its z";
    // Point (1, 2) is number 1 * 5 + 2 = 7, and its z is float 23.
    EXPECT_GT(grid->getVertices()[(1 * 5 + 2) * 3 + 2], 0.0f) << "a point inside the lens rises";

    const std::vector<float> first = grid->getVertices();
    // Both setters store their value without marking the lens as moved, so the new settings wait
    // for the next change of position.
    lens->setLensEffect(2);
    lens->setConcave(true);
    lens->update(0.5f);
    EXPECT_EQ(grid->getVertices(), first) << "effect and concavity alone do not recompute";
    lens->setPosition(Vec2(32, 32));
    lens->update(0.5f);
    EXPECT_EQ(grid->getVertices(), first) << "the same position is no move";
    // One pixel is enough to count as a move. Point (1, 2) is now 17 from the centre, still inside
    // the radius, and the concavity set earlier finally shows as a negative z.
    lens->setPosition(Vec2(33, 32));
    lens->update(0.5f);
    EXPECT_LT(grid->getVertices()[(1 * 5 + 2) * 3 + 2], 0.0f) << "concave now";
}

TEST_F(GridActionTest, PageTurnKeepsTheMeshInFrontAndUsesDepth)
{
    NodeGrid* node = gridNode();
    PageTurn3D* turn = PageTurn3D::create(1, Size(4, 4));
    turn->startWithTarget(node);
    Grid3D* grid = grid3D(node);
    // A turning page folds over itself, so parts of the one mesh cover each other and depth has to
    // decide which part is seen.
    EXPECT_TRUE(grid->getNeedDepthTestForBlit());
    for (float t : {0.0f, 0.4f, 0.8f}) {
        turn->update(t);
        // Starting at 2 in steps of 3 visits the z of each of the 25 points. The limit holds at t
        // = 0 too, before the page has begun to turn.
        for (size_t k = 2; k < grid->getVertices().size(); k += 3)
            EXPECT_GE(grid->getVertices()[k], 0.5f) << "t " << t << " point " << k / 3;
    }
}

TEST_F(GridActionTest, EffectsBendFromTheOriginalShapeEveryFrame)
{
    NodeGrid* node = gridNode();
    const Size size(4, 4);
    // Effects of both grid-bending kinds, those that move z and those that move x and y, go
    // through one loop. Each start replaces the grid of the effect before it.
    GridAction* const effects[] = {
        Waves3D::create(1, size, 2, 10),
        Ripple3D::create(1, size, Vec2(32, 32), 40, 2, 10),
        Liquid::create(1, size, 2, 10),
        Waves::create(1, size, 2, 10, true, true),
        Twirl::create(1, size, Vec2(32, 32), 1, 2),
    };
    for (GridAction* effect : effects) {
        SCOPED_TRACE(typeid(*effect).name());
        ASSERT_NE(effect, nullptr);
        effect->startWithTarget(node);
        effect->update(0.3f);
        const std::vector<float> once = grid3D(node)->getVertices();
        EXPECT_NE(once, grid3D(node)->getOriginalVertices());
        // Going on to 0.7 and back to 0.3 tells the two ways of computing apart: an effect that
        // added to the current vertices would carry the bend of 0.7 into the second 0.3.
        effect->update(0.7f);
        effect->update(0.3f);
        EXPECT_EQ(grid3D(node)->getVertices(), once) << "a frame depends on its progress only";

        // The reverse plays the clone backwards.
        auto* reversed = dynamic_cast<ReverseTime*>(effect->reverse());
        ASSERT_NE(reversed, nullptr);
        reversed->startWithTarget(node);
        // The reverse passes 1 - t to its clone. In single precision 1 - 0.7f is exactly 0.3f, so
        // the vertices can be compared without a tolerance.
        reversed->update(0.7f);
        EXPECT_EQ(grid3D(node)->getVertices(), once);
    }
    // Liquid leaves the border where it is.
    Liquid* liquid = Liquid::create(1, size, 2, 10);
    liquid->startWithTarget(node);
    liquid->update(0.3f);
    // Float 0 is the x of point (0, 0), the bottom-left corner of the border.
    EXPECT_EQ(grid3D(node)->getVertices()[0], 0.0f);
}

TEST_F(GridActionTest, ShakyEffectsShakeWithinTheirRange)
{
    NodeGrid* node = gridNode();
    Shaky3D* shaky = Shaky3D::create(1, Size(3, 3), 2, true);
    shaky->startWithTarget(node);
    shaky->update(0.5f);
    // These are references into the grid's own arrays, valid only while the node keeps this grid.
    // The loop is done with them before the next effect replaces it.
    const std::vector<float>& v = grid3D(node)->getVertices();
    const std::vector<float>& o = grid3D(node)->getOriginalVertices();
    for (size_t k = 0; k < v.size(); ++k) {
        // A range of 2 allows offsets from -2 up to but not including 2. The shake in z was asked
        // for, so the z floats are held to the same limits.
        EXPECT_GE(v[k] - o[k], -2.0f);
        EXPECT_LT(v[k] - o[k], 2.0f);
    }

    ShatteredTiles3D* shattered = ShatteredTiles3D::create(1, Size(3, 3), 5, false);
    shattered->startWithTarget(node);
    shattered->update(0.1f);
    // A copy of the thrown shape, because the second update runs on the same grid.
    const std::vector<float> thrown = tiled(node)->getVertices();
    shattered->update(0.6f);
    EXPECT_EQ(tiled(node)->getVertices(), thrown) << "shattered once, then still";
    // Started again it keeps its flag: the fresh grid stays flat.
    shattered->startWithTarget(node);
    shattered->update(0.2f);
    EXPECT_EQ(tiled(node)->getVertices(), tiled(node)->getOriginalVertices());

    ShakyTiles3D* shakyTiles = ShakyTiles3D::create(1, Size(3, 3), 1, false);
    shakyTiles->startWithTarget(node);
    shakyTiles->update(0.5f);
    // Only the z floats are looked at; x and y may shake freely.
    for (size_t k = 2; k < tiled(node)->getVertices().size(); k += 3)
        EXPECT_EQ(tiled(node)->getVertices()[k], 0.0f) << "no z shake asked";
}

TEST_F(GridActionTest, SeededShuffleIsAPermutationAndRepeats)
{
    NodeGrid* node = gridNode();
    const Size size(4, 3);
    // Runs a whole shuffle with the given seed and returns, for each tile q, the cell it ends on.
    // It leaves its grid on the node, which the checks after the first call read.
    auto destinations = [&](unsigned int seed) {
        ShuffleTiles* shuffle = ShuffleTiles::create(1, size, seed);
        shuffle->startWithTarget(node);
        shuffle->update(1);
        std::vector<Vec2> cells;
        // There are 4 x 3 = 12 tiles, and cellOf reads them from the shape at progress 1.
        for (int q = 0; q < 12; ++q)
            cells.push_back(cellOf(tiled(node), q));
        return cells;
    };
    const std::vector<Vec2> first = destinations(7);
    // Twelve different cells, together with the range check below, make a permutation: no cell is
    // left empty and none is taken twice.
    std::set<Vec2> distinct(first.begin(), first.end());
    ASSERT_EQ(distinct.size(), 12u) << "every cell receives exactly one tile";
    for (const Vec2& c : first) {
        EXPECT_TRUE(c.x >= 0 && c.x < 4 && c.y >= 0 && c.y < 3);
    }
    // Whole-pixel offsets: at the end each tile lies exactly on its cell.
    const TiledGrid3D* grid = tiled(node);
    for (int q = 0; q < 12; ++q)
        EXPECT_EQ(grid->getVertices()[static_cast<size_t>(q) * 12], first[q].x * grid->getStep().x);

    EXPECT_EQ(destinations(7), first) << "the same seed gives the same order";
    // With this largest 32-bit value as seed the effect does not seed the generator itself.
    // Setting the same state before both runs is what makes their orders comparable.
    std::srand(99);
    const std::vector<Vec2> continued = destinations(4294967295u);
    std::srand(99);
    EXPECT_EQ(destinations(4294967295u), continued) << "the generator's own sequence goes on";
}

TEST_F(GridActionTest, TurnOffTilesSwitchesOffItsShareOfTiles)
{
    NodeGrid* node = gridNode();
    TurnOffTiles* turnOff = TurnOffTiles::create(1, Size(10, 10), 3);
    turnOff->startWithTarget(node);
    // Counts the tiles that are off on whichever grid the node has at the time of the call.
    auto offCount = [&] {
        int off = 0;
        for (int q = 0; q < 100; ++q)
            off += isOff(tiled(node), q) ? 1 : 0;
        return off;
    };
    // Of 100 tiles, t * 100 must be off. The last case goes back from 1 to 0.25, so 75 tiles that
    // were off have to be switched on again.
    const struct {
        float t;
        int off;
    } cases[] = {{0.0f, 0}, {0.5f, 50}, {1.0f, 100}, {0.25f, 25}};
    for (const auto& c : cases) {
        turnOff->update(c.t);
        EXPECT_EQ(offCount(), c.off) << "t " << c.t;
    }
    // The same seed switches the same tiles off first.
    turnOff->update(0.1f);
    // The flags are saved because starting the second effect puts a new grid on the node.
    std::vector<bool> first;
    for (int q = 0; q < 100; ++q)
        first.push_back(isOff(tiled(node), q));
    TurnOffTiles* again = TurnOffTiles::create(1, Size(10, 10), 3);
    again->startWithTarget(node);
    again->update(0.1f);
    for (int q = 0; q < 100; ++q)
        EXPECT_EQ(isOff(tiled(node), q), first[static_cast<size_t>(q)]);
}

TEST_F(GridActionTest, FadeOutTiles)
{
    NodeGrid* node = gridNode();
    const Size size(4, 4);
    // Tiles are numbered up each column of four, so tile (1, 1) is number 5 and tile (3, 3) number
    // 15.
    auto tileAt = [&](int i, int j) { return i * 4 + j; };

    FadeOutTRTiles* tr = FadeOutTRTiles::create(1, size);
    tr->startWithTarget(node);
    // Progress 0 is a case of its own: tile (0, 0) is the first to go, yet it still has to be
    // whole here and is gone at 0.01.
    tr->update(0);
    EXPECT_EQ(tiled(node)->getVertices(), tiled(node)->getOriginalVertices()) << "all tiles at t = 0";
    tr->update(0.01f);
    EXPECT_TRUE(isOff(tiled(node), tileAt(0, 0)));
    tr->update(0.5f);
    // i + j = 2 is below (w + h)·t = 4: shrunk towards its centre.
    const Quad3 shrunk = tiled(node)->getOriginalTile(Vec2(1, 1));
    const float* v = &tiled(node)->getVertices()[static_cast<size_t>(tileAt(1, 1)) * 12];
    // The bottom-left corner has moved right and up, and the top-right x, float 9, has moved left:
    // the tile closes in from both sides but is not off yet.
    EXPECT_GT(v[0], shrunk.bl.x);
    EXPECT_GT(v[1], shrunk.bl.y);
    EXPECT_LT(v[9], shrunk.tr.x);

    // This effect clears the window in the opposite direction, from the top-right corner to the
    // bottom-left one, so tile (3, 3) is gone at the end.
    FadeOutBLTiles* bl = FadeOutBLTiles::create(1, size);
    bl->startWithTarget(node);
    bl->update(1);
    EXPECT_FALSE(isOff(tiled(node), tileAt(0, 0))) << "the corner tile never fades";
    EXPECT_TRUE(isOff(tiled(node), tileAt(3, 3)));

    FadeOutDownTiles* down = FadeOutDownTiles::create(1, size);
    down->startWithTarget(node);
    down->update(1);
    // Tile (i, 0) is the bottom of column i, so the loop walks along the bottom row.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(isOff(tiled(node), tileAt(i, 0))) << "the bottom row never fades";
    FadeOutUpTiles* up = FadeOutUpTiles::create(1, size);
    up->startWithTarget(node);
    // At 0.6 row 1 is only part of the way. Its lower edge has left its original height of 16
    // while its left edge is still at 0, so the tile loses height and no width.
    up->update(0.6f);
    const float* row = &tiled(node)->getVertices()[static_cast<size_t>(tileAt(0, 1)) * 12];
    EXPECT_EQ(row[0], 0.0f) << "shrinking upwards keeps x";
    EXPECT_GT(row[1], tiled(node)->getStep().y);
}

TEST_F(GridActionTest, WavesJumpsAndSplits)
{
    NodeGrid* node = gridNode();
    WavesTiles3D* waves = WavesTiles3D::create(1, Size(3, 3), 2, 8);
    waves->startWithTarget(node);
    waves->update(0.3f);
    for (int q = 0; q < 9; ++q) {
        const float* v = &tiled(node)->getVertices()[static_cast<size_t>(q) * 12];
        // Floats 2, 5, 8 and 11 are the z of the four corners. When they are equal the tile has
        // moved as a whole, without tilting.
        EXPECT_TRUE(v[2] == v[5] && v[5] == v[8] && v[8] == v[11]) << "tile " << q << " stays flat";
    }

    JumpTiles3D* jump = JumpTiles3D::create(1, Size(2, 2), 1, 10);
    jump->startWithTarget(node);
    // One jump is one full sine wave over the duration, so a quarter of the way it is at its peak
    // and the tiles stand at the full amplitude of 10.
    jump->update(0.25f);
    auto z = [&](int q) { return tiled(node)->getVertices()[static_cast<size_t>(q) * 12 + 2]; };
    EXPECT_NEAR(z(0), 10, 1e-3f);
    // Tile 1 is cell (0, 1) and tile 3 is cell (1, 1). Cells with an even i + j go up while those
    // with an odd one go down.
    EXPECT_NEAR(z(1), -10, 1e-3f) << "neighbours in opposite phase";
    EXPECT_NEAR(z(3), 10, 1e-3f);

    SplitRows* rows = SplitRows::create(1, 2);
    rows->startWithTarget(node);
    // The action is given only a number of rows; the grid must come out as one column of two
    // tiles.
    EXPECT_EQ(tiled(node)->getGridSize(), Size(1, 2));
    rows->update(1);
    // Float 0 is the left x of tile 0 and float 12 that of tile 1. Both began at 0, so the values
    // are the distances moved.
    EXPECT_FLOAT_EQ(tiled(node)->getVertices()[0], -64.0f) << "row 0 one window width left";
    EXPECT_FLOAT_EQ(tiled(node)->getVertices()[12], 64.0f) << "row 1 one width right";

    SplitCols* cols = SplitCols::create(1, 2);
    cols->startWithTarget(node);
    EXPECT_EQ(tiled(node)->getGridSize(), Size(2, 1));
    cols->update(1);
    // Columns part vertically, so this time the y of each bottom-left corner is read, floats 1 and
    // 13.
    EXPECT_FLOAT_EQ(tiled(node)->getVertices()[1], -64.0f);
    EXPECT_FLOAT_EQ(tiled(node)->getVertices()[13], 64.0f);
}

// A running effect moved to another node by setTarget leaves the grid of the node it started on
// alone, and that node may go.
TEST_F(GridActionTest, AnEffectMovedToAnotherTargetForgetsTheFirstGridNode)
{
    struct Case {
        const char* name;
        // Makes the effect inside the loop, so that clearing the pool in one case can't destroy
        // the effects of the later ones.
        std::function<ActionInterval*()> make;
    };
    const Case cases[] = {
        {"3D grid", [] { return Waves3D::create(1, Size(4, 4), 2, 10); }},
        {"tiled grid", [] { return ShakyTiles3D::create(1, Size(4, 4), 3, true); }},
        {"shuffled tiles", [] { return ShuffleTiles::create(1, Size(4, 4), 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionInterval* effect = c.make();
        // The pool is cleared further down, and without this reference the effect would go with
        // it.
        effect->retain();
        NodeGrid* first = gridNode();
        effect->startWithTarget(first);
        effect->update(0.2f);
        ASSERT_NE(first->getGrid(), nullptr);
        // A plain Node has no grid, so the effect has nothing to draw on once it has been moved
        // here.
        Node* other = Node::create();
        scene->addChild(other);
        effect->setTarget(other);
        // Drops the pool's references to the first node and its grid. Removing the node from the
        // scene then really destroys them while the effect is still running.
        PoolManager::getInstance()->getCurrentPool()->clear();
        first->removeFromParent(); // its last owner
        // The first node is gone, so an effect that had kept a pointer to its grid would now write
        // to freed memory. The updates and the stop must pass without touching it.
        effect->update(0.6f);
        effect->update(1);
        effect->stop();
        other->removeFromParent();
        effect->release();
    }
}

} // namespace
} // namespace mica
