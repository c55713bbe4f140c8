/*
 * Builds grids directly, without effects, and checks the arrays they make: vertices, texture
 * coordinates and triangle indices. Sizes follow from the window that the director has when a grid
 * is created, so a test sets the window first. Changes to the current vertices leave the originals
 * alone until reuse copies them over. The last test leaves the meshes aside and runs nested
 * Grabber captures through begin, end and release in different orders, checking the GL state
 * afterwards.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "actions/Grabber.h"
#include "actions/Grid.h"
#include "actions/gl/GridTestFixture.h"
#include "renderer/Texture2D.h"

namespace mica {
namespace {

class GridTest : public test::GridTestFixture {};

TEST_F(GridTest, TheCaptureTextureIsTheWindowRoundedUpToPowersOfTwo)
{
    // Each side is rounded up by itself: 960 and 640 both become 1024, while 100 x 30 becomes 128
    // x 32. A side that is already a power of two stays.
    const struct {
        Size window;
        int width, height;
    } cases[] = {
        {Size(960, 640), 1024, 1024},
        {Size(1024, 768), 1024, 1024},
        {Size(64, 64), 64, 64},
        {Size(100, 30), 128, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width << "x" << c.window.height);
        // This has to come before the grid is created, because the grid takes its texture and its
        // cells from the current window.
        useWindow(c.window.width, c.window.height);
        Grid3D* grid = Grid3D::create(Size(4, 4));
        ASSERT_NE(grid, nullptr);
        Texture2D* texture = grid->getTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getPixelsWide(), c.width);
        EXPECT_EQ(texture->getPixelsHigh(), c.height);
        EXPECT_EQ(texture->getPixelFormat(), Texture2D::PixelFormat::RGBA8888);
        EXPECT_FALSE(grid->isActive());
        EXPECT_EQ(grid->getReuseGrid(), 0);
        // The cells divide the window, not the whole texture.
        EXPECT_EQ(grid->getContentSizeInPixels(), c.window);
        // For the 960 pixel wide window a step is 960 / 4 = 240, not the 256 that the texture's
        // 1024 would give.
        EXPECT_EQ(grid->getStep(), Vec2(c.window.width / 4, c.window.height / 4));
    }
}

TEST_F(GridTest, Grid3DSharesPointsBetweenCells)
{
    // A grid of w x h cells has (w + 1) * (h + 1) points and six indices to a cell. For 3 x 2 that
    // is 4 * 3 = 12 points and 36 indices.
    const struct {
        Size size;
        size_t points, indices;
    } cases[] = {{Size(1, 1), 4, 6}, {Size(10, 10), 121, 600}, {Size(3, 2), 12, 36}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height);
        Grid3D* grid = Grid3D::create(c.size);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->getVertices().size(), c.points * 3);
        EXPECT_EQ(grid->getTexCoordinates().size(), c.points * 2);
        EXPECT_EQ(grid->getIndices().size(), c.indices);
        EXPECT_EQ(grid->getOriginalVertices(), grid->getVertices());
    }

    Grid3D* grid = Grid3D::create(Size(10, 10));
    const Vec2 step = grid->getStep();
    // Point (10, 10) is the last point, index 120, at the top-right corner.
    const Vec3 corner = grid->getOriginalVertex(Vec2(10, 10));
    EXPECT_FLOAT_EQ(corner.x, 10 * step.x);
    EXPECT_FLOAT_EQ(corner.y, 10 * step.y);
    // Points are numbered up each column of 11, so (10, 10) is 10 * 11 + 10 = 120.
    EXPECT_FLOAT_EQ(grid->getVertices()[120 * 3], corner.x);
    // Cell (1, 0): a = (1, 0), b = (2, 0), c = (2, 1), d = (1, 1) as two triangles a b d, b c d.
    const std::vector<uint16_t> cell(grid->getIndices().begin() + 6, grid->getIndices().begin() + 12);
    // Points a, b, c, d are numbers 11, 22, 23 and 12. The cells in the index list run along x
    // first, which is why cell (1, 0) comes second although the points run along y first.
    EXPECT_EQ(cell, (std::vector<uint16_t>{11, 22, 12, 22, 23, 12}));
    // The texture coordinates run over the whole texture.
    EXPECT_FLOAT_EQ(grid->getTexCoordinates()[120 * 2], 10 * step.x / 64);
    EXPECT_FLOAT_EQ(grid->getTexCoordinates()[1], 0.0f);

    // Outside the grid nothing is read or written.
    grid->setVertex(Vec2(11, 0), Vec3(1, 2, 3));
    grid->setVertex(Vec2(-3, 0), Vec3(1, 2, 3));
    // Point (11, 0) would be number 121, one past the end, and (-3, 0) lies before the start. Both
    // writes must be dropped.
    EXPECT_EQ(grid->getVertices(), grid->getOriginalVertices());
    EXPECT_EQ(grid->getOriginalVertex(Vec2(20, 20)), Vec3());
}

TEST_F(GridTest, TiledGrid3DGivesEveryCellItsOwnCorners)
{
    TiledGrid3D* grid = TiledGrid3D::create(Size(10, 10));
    ASSERT_NE(grid, nullptr);
    // Tiles share no corners, so a tile has four points of its own: 12 vertex floats, 8 texture
    // floats and 6 indices. That lets it move away from its neighbours.
    EXPECT_EQ(grid->getVertices().size(), 100u * 12);
    EXPECT_EQ(grid->getTexCoordinates().size(), 100u * 8);
    ASSERT_EQ(grid->getIndices().size(), 600u);
    // Tile q = i·h + j owns 4q … 4q + 3.
    const std::vector<uint16_t> tile(grid->getIndices().begin() + 6 * 13, grid->getIndices().begin() + 6 * 14);
    // Tile (1, 3) is 1 * 10 + 3 = 13, so its corners are 52 to 55 in the order bl, br, tl, tr. The
    // two triangles share the edge from br to tl.
    EXPECT_EQ(tile, (std::vector<uint16_t>{52, 53, 54, 53, 54, 55}));

    const Vec2 step = grid->getStep();
    const Quad3 q = grid->getOriginalTile(Vec2(1, 3)); // tile 13
    EXPECT_EQ(q.bl, Vec3(step.x, 3 * step.y, 0));
    EXPECT_EQ(q.br, Vec3(2 * step.x, 3 * step.y, 0));
    EXPECT_EQ(q.tl, Vec3(step.x, 4 * step.y, 0));
    EXPECT_EQ(q.tr, Vec3(2 * step.x, 4 * step.y, 0));

    Quad3 moved = q;
    moved.tr.z = 5;
    grid->setTile(Vec2(1, 3), moved);
    // 13 * 12 is the start of the tile, and 11 is the z of its last corner, tr.
    EXPECT_FLOAT_EQ(grid->getVertices()[13 * 12 + 11], 5.0f);
    grid->setTile(Vec2(10, 0), moved); // outside: ignored
    // Tile (10, 0) would be number 100, one past the last. Reading it gives zeros instead of
    // memory beyond the array.
    EXPECT_EQ(grid->getOriginalTile(Vec2(10, 0)).tr, Vec3());
}

TEST_F(GridTest, FlippedTextureCoordinatesMirrorTheVerticalAxis)
{
    // This window needs a 128 x 64 texture, so the picture fills only 40 of its 64 rows. That
    // keeps the window's height and the texture's height apart in the checks.
    useWindow(96, 40);
    Grid3D* grid = Grid3D::create(Size(2, 2));
    Texture2D* texture = grid->getTexture();
    const float contentHeight = 40;
    const float pixelHeight = static_cast<float>(texture->getPixelsHigh());
    EXPECT_FLOAT_EQ(grid->getTexCoordinates()[1], 0.0f) << "bottom row, not flipped";

    const std::vector<float> before = grid->getTexCoordinates();
    grid->setTextureFlipped(false); // unchanged: no rebuild
    EXPECT_EQ(grid->getTexCoordinates(), before);
    grid->setTextureFlipped(true);
    // Float 1 is the vertical coordinate of point (0, 0). Flipped, it goes to the top of the
    // picture, 40 / 64 = 0.625, and not to the top of the texture at 1.
    EXPECT_FLOAT_EQ(grid->getTexCoordinates()[1], contentHeight / pixelHeight) << "bottom row, flipped";

    EXPECT_FLOAT_EQ(grid->getTexCoordinates()[1], 40.0f / 64) << "bottom row, flipped";

    // A texture of its own: the whole texture is the picture.
    Grid3D* flipped = Grid3D::create(Size(2, 2), texture, true);
    ASSERT_NE(flipped, nullptr);
    EXPECT_EQ(flipped->getContentSizeInPixels(), Size(128, 64));
    // Here the picture is as high as the texture, so the flipped bottom row lands on 1.
    EXPECT_FLOAT_EQ(flipped->getTexCoordinates()[1], 1.0f);
    useWindow(64, 64);
    TiledGrid3D* tiled = TiledGrid3D::create(Size(2, 2));
    tiled->setTextureFlipped(true);
    EXPECT_FLOAT_EQ(tiled->getTexCoordinates()[1], 1.0f);
    // Float 5 is the vertical coordinate of the third corner, tl. It lies at 32 of 64 pixels, and
    // mirrored that is 0.5 again.
    EXPECT_FLOAT_EQ(tiled->getTexCoordinates()[5], 0.5f) << "top-left corner of the bottom-left tile";
}

TEST_F(GridTest, ReuseAndSetGridSize)
{
    Grid3D* grid = Grid3D::create(Size(2, 2));
    grid->setVertex(Vec2(1, 1), Vec3(1, 2, 3));
    grid->reuse(); // reuse count 0
    // With a count of 0 reuse does nothing, so the original is still the flat point although the
    // current one was moved.
    EXPECT_EQ(grid->getOriginalVertex(Vec2(1, 1)), Vec3(grid->getStep().x, grid->getStep().y, 0));
    grid->setReuseGrid(1);
    grid->reuse();
    EXPECT_EQ(grid->getOriginalVertex(Vec2(1, 1)), Vec3(1, 2, 3));
    // One reuse takes one from the count after it has copied the current vertices into the
    // originals.
    EXPECT_EQ(grid->getReuseGrid(), 0);

    TiledGrid3D* tiled = TiledGrid3D::create(Size(2, 2));
    Quad3 q;
    q.bl = Vec3(9, 9, 9);
    tiled->setTile(Vec2(0, 0), q);
    // Two reuses are asked for and one is made, so 1 must be left.
    tiled->setReuseGrid(2);
    tiled->reuse();
    EXPECT_EQ(tiled->getOriginalTile(Vec2(0, 0)).bl, Vec3(9, 9, 9));
    EXPECT_EQ(tiled->getReuseGrid(), 1);

    grid->setGridSize(Size(4, 4));
    // Setting the size only stores it. The arrays still hold the 3 x 3 points of the old mesh
    // until they are rebuilt with 5 x 5.
    EXPECT_EQ(grid->getVertices().size(), 9u * 3) << "the mesh waits for calculateVertexPoints";
    grid->calculateVertexPoints();
    EXPECT_EQ(grid->getVertices().size(), 25u * 3);
}

// Captures a script drives itself end in any order, or go mid-capture: each that ends leaves the
// chain wherever it stands, the depth test (which asks the capture on top for its depth buffer)
// finds only live ones, and once all have ended the framebuffer, clear colour and blending are
// those from before the first.
TEST_F(GridTest, ACaptureThatEndsLeavesTheChainWhereverItStands)
{
    // End finishes a capture and keeps the Grabber, while Release destroys it, possibly in the
    // middle of its capture.
    enum What { Begin, End, Release };
    struct Step {
        What what;
        int grabber;
    };
    // Each case is a script of steps, with the number of the Grabber that each step acts on. A
    // Grabber must not be named again after its release.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"outer released while the inner runs", {{Begin, 0}, {Begin, 1}, {Release, 0}, {End, 1}}},
        {"inner released, outer ended", {{Begin, 0}, {Begin, 1}, {Release, 1}, {End, 0}}},
        {"outer ended first", {{Begin, 0}, {Begin, 1}, {End, 0}, {End, 1}}},
        {"middle of three released", {{Begin, 0}, {Begin, 1}, {Begin, 2}, {Release, 1}, {End, 2}, {End, 0}}},
        {"middle of three ended, then the outer", {{Begin, 0}, {Begin, 1}, {Begin, 2}, {End, 1}, {End, 0}, {End, 2}}},
        {"begun again before its end", {{Begin, 0}, {Begin, 0}, {End, 0}}},
        {"begun again inside another", {{Begin, 0}, {Begin, 1}, {Begin, 0}, {End, 1}, {End, 0}}},
        {"released while capturing alone", {{Begin, 0}, {Release, 0}}},
    };
    Texture2D* texture = Grid3D::create(Size(1, 1))->getTexture();
    // The grid that made this texture isn't held by the test, so the texture needs a reference of
    // its own for as long as the captures use it.
    texture->retain();
    // The framebuffer bound before the captures need not be 0 on a headless context, so it is read
    // here and compared with at the end.
    GLint screen = 0;
    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &screen));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These values differ from the usual clear colour, so a capture that restored a default
        // instead of the previous colour would be noticed.
        glCheck(glClearColor(0.25f, 0.5f, 0.75f, 1));
        std::array<Grabber*, 3> grabbers{};
        for (Grabber*& g : grabbers) {
            g = new Grabber();
            g->grab(texture);
        }
        for (const Step& step : c.steps) {
            // A reference to the slot, so that Release can set it to null and the loop at the end
            // skips it.
            Grabber*& g = grabbers[static_cast<size_t>(step.grabber)];
            ASSERT_NE(g, nullptr);
            if (step.what == Begin) {
                g->beforeRender(texture);
            } else if (step.what == End) {
                g->afterRender(texture);
            } else {
                g->release();
                g = nullptr;
            }
            // The capture on top, if any, is asked for its depth buffer.
            GL::setDepthTest(true);
            // Switching it off again makes the next switch on a real change, so that the capture
            // on top is asked again after the following step.
            GL::setDepthTest(false);
        }
        for (Grabber* g : grabbers) {
            if (g)
                g->release();
        }
        GL::setDepthTest(true);
        GL::setDepthTest(false);
        // Starts at a value that no framebuffer has, so a query that wrote nothing can't pass for
        // a match.
        GLint bound = -1;
        glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound));
        EXPECT_EQ(bound, screen);
        GLfloat clear[4] = {};
        glCheck(glGetFloatv(GL_COLOR_CLEAR_VALUE, clear));
        EXPECT_FLOAT_EQ(clear[0], 0.25f);
        EXPECT_FLOAT_EQ(clear[2], 0.75f);
        EXPECT_EQ(GL::targetAlpha(), GL::TargetAlpha::Screen);
    }
    texture->release();
}

} // namespace
} // namespace mica
