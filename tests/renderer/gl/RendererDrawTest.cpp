/*
 * Queues hand-built quad, triangle, custom and group commands, renders them, and checks the
 * pixels, the number of draw calls, the vertex count or the order of execution. A test fills a
 * command with init, hands its address to addCommand and then calls render, which empties the
 * queues. Commands and the vertices they point to therefore have to stay in place until render
 * returns. Most tests use the fixture's renderer and one shared program state, so the blend
 * function is usually what separates two materials; the test of growing arrays makes its own
 * renderers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SpriteGLFixture.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/math/Mat4.h"
#include "core/math/Vec4.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/GroupCommand.h"
#include "renderer/QuadCommand.h"
#include "renderer/Renderer.h"
#include "renderer/TrianglesCommand.h"
#include "support/GLTestContext.h"
#include "support/GoldenImage.h"

namespace mica {
namespace {

using test::Rgba;

// Draws through the Director's renderer into the 64x64 corner of the test surface, with an
// orthographic projection of one unit per pixel.
class RendererDrawTest : public test::SpriteGLFixture {
protected:
    // The base fixture is set up first because the program state and the clear need a working GL
    // context. A fatal failure in here makes gtest skip the test body, so the tests use colorState
    // without checking it again.
    void SetUp() override
    {
        test::SpriteGLFixture::SetUp();
        colorState = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP);
        ASSERT_NE(colorState, nullptr);
        clear();
    }

    // Acts on GL at once instead of through the queue, so it has to run before render. The alpha
    // of 1 makes a pixel nothing was drawn on read back as {0, 0, 0, 255}, which is what the tests
    // for background expect.
    static void clear()
    {
        glCheck(glClearColor(0, 0, 0, 1));
        glCheck(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
    }

    // Renders and returns the number of draw calls it took.
    int64_t renderCountingCalls()
    {
        // Resetting first limits the counts to this one render. The vertex count is left standing,
        // so a test can read getDrawnVertexCount afterwards for the same render.
        renderer->resetDrawCounters();
        renderer->render();
        return renderer->getDrawCallCount();
    }

    GLProgramState* colorState{nullptr};
};

TEST_F(RendererDrawTest, ColouredQuadsAtKnownPlaces)
{
    const Color4B red(255, 0, 0, 255), green(0, 255, 0, 255), blue(0, 0, 255, 255), white(255, 255, 255, 255);
    V3F_C4B_T2F_Quad redQuad = colouredQuad(8, 8, 20, 20, red);
    V3F_C4B_T2F_Quad greenQuad = colouredQuad(20, 20, 20, 20, green);
    // The quad spans -6 to 6 on both axes, so its centre is the origin and the rotation leaves the
    // centre where it is.
    V3F_C4B_T2F_Quad blueQuad = colouredQuad(-6, -6, 12, 12, blue);
    V3F_C4B_T2F_Quad halfWhite = colouredQuad(36, 4, 24, 12, Color4B(255, 255, 255, 128));
    V3F_C4B_T2F triangleVerts[3] = {{Vec3(4, 44, 0), white, Tex2F()},
                                    {Vec3(20, 44, 0), white, Tex2F()},
                                    {Vec3(12, 60, 0), white, Tex2F()}};
    unsigned short triangleIndices[3] = {0, 1, 2};

    QuadCommand redCommand, greenCommand, blueCommand, blendCommand;
    TrianglesCommand triangles;
    // The blue quad is turned 45 degrees about its centre at (44, 44) by its model-view matrix.
    Mat4 turned;
    Mat4::createTranslation(44, 44, 0, &turned);
    Mat4 rotation;
    Mat4::createRotationZ(3.14159265f / 4, &rotation);
    // The rotation is multiplied on the right, so it reaches the vertices before the move does.
    // The other way round, the centre (44, 44) would itself be turned by 45 degrees and land near
    // (0, 62).
    turned *= rotation;

    // A complete frame: it clears, fills and queues everything again, since render leaves the
    // queues empty. It can be run more than once, but it captures by reference, so the quads,
    // commands and matrix must outlive it.
    auto frame = [&] {
        clear();
        // Green sorts first (global order -1), so red covers their overlap; blue (order 1) is on top.
        redCommand.init(0, 0, colorState, BlendFunc::DISABLE, &redQuad, 1, Mat4::IDENTITY);
        greenCommand.init(-1, 0, colorState, BlendFunc::DISABLE, &greenQuad, 1, Mat4::IDENTITY);
        blueCommand.init(1, 0, colorState, BlendFunc::DISABLE, &blueQuad, 1, turned);
        // This quad touches none of the others and blends over the black clear: white at alpha 128
        // gives 255 * 128 / 255 = 128 in each colour channel.
        blendCommand.init(0, 0, colorState, BlendFunc::ALPHA_NON_PREMULTIPLIED, &halfWhite, 1, Mat4::IDENTITY);
        triangles.init(0, 0, colorState, BlendFunc::DISABLE, {triangleVerts, triangleIndices, 3, 3}, Mat4::IDENTITY);
        renderer->addCommand(&redCommand);
        renderer->addCommand(&greenCommand);
        renderer->addCommand(&blueCommand);
        renderer->addCommand(&blendCommand);
        renderer->addCommand(&triangles);
        renderer->render();
    };
    EXPECT_TRUE(test::renderedFrameMatchesGolden("renderer/gl/goldens/coloured_quads.png", kFrame, kFrame, 2, frame,
                                                 {2, 0.002}));
    // Red spans 8 to 28 and green 20 to 40 on both axes, so (24, 24) lies in the overlap and shows
    // which was drawn last.
    EXPECT_EQ(pixel(24, 24), (Rgba{255, 0, 0, 255})) << "red drawn over green";
    EXPECT_EQ(pixel(44, 44), (Rgba{0, 0, 255, 255}));
}

// Quads whose model-view matrix reaches into z (a turn about the Y axis, a shear by z) land where
// the whole matrix puts them, not where its 2D part alone would.
TEST_F(RendererDrawTest, QuadsUnderMatricesWithDepthTerms)
{
    const Color4B red(255, 0, 0, 255), green(0, 255, 0, 255);
    V3F_C4B_T2F_Quad mirrored = colouredQuad(0, 0, 16, 16, red);
    V3F_C4B_T2F_Quad raised = colouredQuad(0, 0, 12, 12, green);
    for (V3F_C4B_T2F* v : {&raised.bl, &raised.br, &raised.tl, &raised.tr})
        v->vertices.z = 20;

    // Half a turn about Y mirrors x: (0..16) becomes (24..40) after the move to x = 40.
    Mat4 turned;
    Mat4::createTranslation(40, 4, 0, &turned);
    Mat4 rotation;
    Mat4::createRotationY(3.14159265f, &rotation);
    turned *= rotation;
    // x grows by z: the quad at z = 20 moves 20 to the right of x = 4.
    Mat4 sheared;
    // The matrix is stored by columns: m[8] is the share of z in x, and m[12] and m[13] are the
    // move. A vertex goes to x + z + 4 and y + 40, so the quad covers 24 to 36 in x and 40 to 52
    // in y.
    sheared.m[8] = 1;
    sheared.m[12] = 4;
    sheared.m[13] = 40;

    QuadCommand mirroredCommand, raisedCommand;
    mirroredCommand.init(0, 0, colorState, BlendFunc::DISABLE, &mirrored, 1, turned);
    raisedCommand.init(0, 0, colorState, BlendFunc::DISABLE, &raised, 1, sheared);
    renderer->addCommand(&mirroredCommand);
    renderer->addCommand(&raisedCommand);
    renderer->render();

    // Each quad is probed twice: once inside the place the full matrix gives, and once where it
    // would be without the depth terms. Unmirrored, the red quad would cover 40 to 56 in x; with z
    // ignored, the green one would cover 4 to 16.
    EXPECT_EQ(pixel(32, 12), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(46, 12), (Rgba{0, 0, 0, 255})) << "drawn unmirrored";
    EXPECT_EQ(pixel(30, 46), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(8, 46), (Rgba{0, 0, 0, 255})) << "z ignored";
}

TEST_F(RendererDrawTest, DrawCallsFollowTheMaterials)
{
    struct Case {
        const char* name;
        int quads;
        // Material of quad i: 'a' one blend, 'b' another, 'u' a private state with a uniform (id 0).
        std::function<char(int)> material;
        // One call for each run of neighbours that can share a batch. With 'a', 'u', 'a' no two
        // neighbours match, which makes 3.
        int64_t expectedCalls;
    };
    GLProgramState* uniformState =
        GLProgramState::create(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR));
    uniformState->setUniformVec4("u_color", Vec4(1, 1, 1, 1));
    const std::vector<Case> cases = {
        {"1000 quads of one material", 1000, [](int) { return 'a'; }, 1},
        {"1000 quads of two alternating materials", 1000, [](int i) { return i % 2 ? 'b' : 'a'; }, 1000},
        {"two runs of 500", 1000, [](int i) { return i < 500 ? 'a' : 'b'; }, 2},
        {"material 0 between two of one material", 3, [](int i) { return i == 1 ? 'u' : 'a'; }, 3},
        {"material 0 never batches with itself", 2, [](int) { return 'u'; }, 2},
    };
    // Runs of consecutive commands only: moving commands to an earlier run is reordering's.
    renderer->setReorderingEnabled(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both vectors get their full size before the loop, because the commands keep pointers
        // into the first and the renderer keeps pointers into the second until the render below.
        // Growing either one in the loop would leave those pointers dangling.
        std::vector<V3F_C4B_T2F_Quad> quads(static_cast<std::size_t>(c.quads));
        std::vector<QuadCommand> commands(static_cast<std::size_t>(c.quads));
        for (int i = 0; i < c.quads; ++i) {
            quads[i] = colouredQuad(static_cast<float>(i % 64), static_cast<float>(i / 64), 1, 1, Color4B(255, 255, 255, 255));
            const char m = c.material(i);
            // Material 'b' differs from 'a' in the blend function alone, and 'u' in the program
            // state alone, so each of the two is shown to split a batch by itself.
            commands[i].init(0, 0, m == 'u' ? uniformState : colorState,
                             m == 'b' ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::DISABLE, &quads[i], 1,
                             Mat4::IDENTITY);
            renderer->addCommand(&commands[i]);
        }
        EXPECT_EQ(renderCountingCalls(), c.expectedCalls);
        // A quad counts as 6 vertices, two triangles of three, and not as its 4 corners. The total
        // does not depend on how many calls the quads were split into: 1000 quads give 6000 in
        // each of the first three cases.
        EXPECT_EQ(renderer->getDrawnVertexCount(), 6 * c.quads);
    }
    // The setting stays with the renderer, which other tests may use too, so it is put back. The
    // loop has only non-fatal checks, so a failing case still gets here.
    renderer->setReorderingEnabled(true);
}

TEST_F(RendererDrawTest, ABreakInTheQueueEndsTheBatch)
{
    V3F_C4B_T2F_Quad quads[2] = {colouredQuad(0, 0, 4, 4, Color4B(255, 0, 0, 255)), colouredQuad(8, 0, 4, 4, Color4B(0, 255, 0, 255))};
    QuadCommand first, second, inGroup, afterGroup;
    CustomCommand custom; // without a draw function
    // Both quads have the same state and blend function. Without the custom command between them
    // they would go out in a single call.
    first.init(0, 0, colorState, BlendFunc::DISABLE, &quads[0], 1, Mat4::IDENTITY);
    second.init(0, 0, colorState, BlendFunc::DISABLE, &quads[1], 1, Mat4::IDENTITY);
    renderer->addCommand(&first);
    renderer->addCommand(&custom);
    renderer->addCommand(&second);
    EXPECT_EQ(renderCountingCalls(), 2) << "the custom command flushes";
    EXPECT_EQ(pixel(10, 2), (Rgba{0, 255, 0, 255}));

    // Nothing is flushed at a group's end: its last quads batch on with the outer queue's.
    GroupCommand group;
    group.init(0);
    inGroup.init(0, 0, colorState, BlendFunc::DISABLE, &quads[0], 1, Mat4::IDENTITY);
    afterGroup.init(0, 0, colorState, BlendFunc::DISABLE, &quads[1], 1, Mat4::IDENTITY);
    renderer->addCommand(&group);
    // From here until popGroup, addCommand fills the group's own queue. The group command had to
    // be queued before this, while the outer queue was still the current one; queued now, it would
    // end up inside itself.
    renderer->pushGroup(group.getRenderQueueID());
    renderer->addCommand(&inGroup);
    renderer->popGroup();
    renderer->addCommand(&afterGroup);
    EXPECT_EQ(renderCountingCalls(), 1);
}

TEST_F(RendererDrawTest, CommandsLargerThanTheArraysAreDrawnInParts)
{
    // 20,000 quads of one command: the last one lands at the top right, past the first 16,384.
    const int total = 20000;
    // All but the last quad pile up on one pixel at the origin, so only the last one can colour
    // the top right corner. The command is split into 16,384 and 3,616 quads, hence two calls.
    std::vector<V3F_C4B_T2F_Quad> quads(total, colouredQuad(0, 0, 1, 1, Color4B(255, 0, 0, 255)));
    quads.back() = colouredQuad(60, 60, 4, 4, Color4B(0, 255, 0, 255));
    QuadCommand big;
    big.init(0, 0, colorState, BlendFunc::DISABLE, quads.data(), total, Mat4::IDENTITY);
    renderer->addCommand(&big);
    EXPECT_EQ(renderCountingCalls(), 2);
    EXPECT_EQ(renderer->getDrawnVertexCount(), 6 * total);
    EXPECT_EQ(pixel(62, 62), (Rgba{0, 255, 0, 255}));

    // Exactly full: one upload and one call; one more quad command starts the next batch.
    std::vector<V3F_C4B_T2F_Quad> full(Renderer::kMaxQuads, colouredQuad(0, 0, 1, 1, Color4B(255, 0, 0, 255)));
    QuadCommand fullCommand, oneMore;
    fullCommand.init(0, 0, colorState, BlendFunc::DISABLE, full.data(), Renderer::kMaxQuads, Mat4::IDENTITY);
    oneMore.init(0, 0, colorState, BlendFunc::DISABLE, &quads.back(), 1, Mat4::IDENTITY);
    renderer->addCommand(&fullCommand);
    EXPECT_EQ(renderCountingCalls(), 1);
    // The same command can be queued again without another init, as the last render emptied the
    // queue. It fills the arrays by itself, so the single quad after it needs a second call
    // although the material is the same.
    renderer->addCommand(&fullCommand);
    renderer->addCommand(&oneMore);
    EXPECT_EQ(renderCountingCalls(), 2);

    // Triangles with more indices than the index array: parts of whole triangles, every one drawn.
    const int triangleCount = 40000;
    std::vector<V3F_C4B_T2F> verts = {{Vec3(0, 0, 0), Color4B(0, 0, 255, 255), Tex2F()},
                                      {Vec3(1, 0, 0), Color4B(0, 0, 255, 255), Tex2F()},
                                      {Vec3(0, 1, 0), Color4B(0, 0, 255, 255), Tex2F()},
                                      {Vec3(50, 10, 0), Color4B(0, 0, 255, 255), Tex2F()},
                                      {Vec3(58, 10, 0), Color4B(0, 0, 255, 255), Tex2F()},
                                      {Vec3(54, 18, 0), Color4B(0, 0, 255, 255), Tex2F()}};
    std::vector<unsigned short> indices;
    // The indices number 40,000 * 3 = 120,000 but use only 6 vertices, so it is the index array
    // that runs out and not the vertex array. The last triangle has its own place; the pixel at
    // (54, 12) is missing if the second part is dropped.
    for (int i = 0; i < triangleCount - 1; ++i)
        indices.insert(indices.end(), {0, 1, 2});
    indices.insert(indices.end(), {3, 4, 5});
    TrianglesCommand many;
    many.init(0, 0, colorState, BlendFunc::DISABLE,
              {verts.data(), indices.data(), static_cast<int>(verts.size()), static_cast<int>(indices.size())},
              Mat4::IDENTITY);
    renderer->addCommand(&many);
    EXPECT_EQ(renderCountingCalls(), 2);
    EXPECT_EQ(renderer->getDrawnVertexCount(), 3 * triangleCount);
    EXPECT_EQ(pixel(54, 12), (Rgba{0, 0, 255, 255}));
}

TEST_F(RendererDrawTest, ArraysGrowInTheMiddleOfARun)
{
    // A new renderer starts with small arrays: 4,096 one-pixel shapes of distinct colours fill
    // the 64x64 frame in one run, and every growth of the arrays falls inside it.
    auto colourAt = [](int i) {
        return Color4B(static_cast<uint8_t>(i & 0xff), static_cast<uint8_t>((i >> 8) * 16 + 8), 200, 255);
    };
    const int count = kFrame * kFrame;
    std::vector<V3F_C4B_T2F_Quad> quads(count);
    std::vector<V3F_C4B_T2F> verts(static_cast<std::size_t>(count) * 4);
    for (int i = 0; i < count; ++i) {
        quads[i] = colouredQuad(static_cast<float>(i % kFrame), static_cast<float>(i / kFrame), 1, 1, colourAt(i));
        verts[i * 4] = quads[i].bl;
        verts[i * 4 + 1] = quads[i].br;
        verts[i * 4 + 2] = quads[i].tl;
        verts[i * 4 + 3] = quads[i].tr;
    }
    // The corners are stored as bottom left, bottom right, top left, top right. The two triangles
    // share the diagonal between 1 and 2, and both run anticlockwise. Each command's indices start
    // at 0 again, so they have to be shifted when commands are joined in one batch.
    unsigned short square[6] = {0, 1, 2, 3, 2, 1};

    struct Case {
        const char* name;
        // 0 stands for one and two quads in turn. The triangle case has to use 1, because its
        // command always holds a single shape whatever this number says.
        int perCommand; // shapes per command
        bool triangles;
    };
    for (const Case& c : {Case{"one quad each (sprites)", 1, false}, Case{"three quads each", 3, false},
                          Case{"one command", count, false}, Case{"two triangles each", 1, true},
                          Case{"a quad and a sprite in turn", 0, false}}) {
        SCOPED_TRACE(c.name);
        // Each case gets its own renderer; one that had already grown its arrays in an earlier
        // case would not grow them again.
        Renderer fresh;
        fresh.initGLView();
        // Commands are stored at the index of their first shape, so with three quads each only
        // slots 0, 3, 6 and so on are used. The full size up front keeps the queued addresses
        // valid.
        std::vector<QuadCommand> quadCommands(count);
        std::vector<TrianglesCommand> triangleCommands(count);
        for (int i = 0, k = 0; i < count; ++k) {
            // 0: commands of one and then two quads in turn, the single ones taking the sprites' way.
            const int n = std::min(count - i, c.perCommand > 0 ? c.perCommand : 1 + k % 2);
            if (c.triangles) {
                triangleCommands[i].init(0, 0, colorState, BlendFunc::DISABLE,
                                         {&verts[static_cast<std::size_t>(i) * 4], square, 4, 6}, Mat4::IDENTITY);
                fresh.addCommand(&triangleCommands[i]);
            } else {
                quadCommands[i].init(0, 0, colorState, BlendFunc::DISABLE, &quads[i], n, Mat4::IDENTITY);
                fresh.addCommand(&quadCommands[i]);
            }
            i += n;
        }
        clear();
        // The counters belong to the renderer, so the fixture's helper, which reads those of its
        // own renderer, is of no use here.
        fresh.resetDrawCounters();
        fresh.render();
        EXPECT_EQ(fresh.getDrawCallCount(), 1);
        const std::vector<uint8_t> pixels = frame();
        int wrong = 0;
        // Stops after five wrong shapes, so that a broken frame does not fill the log with
        // thousands of failures.
        for (int i = 0; i < count && wrong < 5; ++i) {
            // The frame's rows come top first.
            const Color4B want = colourAt(i);
            // Shape 0 is at the bottom left, which is the last row of the image, and a pixel takes
            // 4 bytes. Shape 65, at x = 1 and y = 1, is found at (62 * 64 + 1) * 4 = 15876.
            const std::size_t at = (static_cast<std::size_t>(kFrame - 1 - i / kFrame) * kFrame + i % kFrame) * 4;
            const Rgba got{pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
            if (got != Rgba{want.r, want.g, want.b, want.a}) {
                ADD_FAILURE() << "shape " << i << ": " << testing::PrintToString(got);
                ++wrong;
            }
        }
    }
}

TEST_F(RendererDrawTest, RunsOfSingleQuadsMixWithEverythingElse)
{
    // Consecutive one-quad commands (sprites) take a shorter way into the batch: it must stop at
    // the end of the array and at every command that is not such a quad.
    const Color4B red(255, 0, 0, 255), green(0, 255, 0, 255), blue(0, 0, 255, 255);
    V3F_C4B_T2F_Quad at0 = colouredQuad(0, 0, 4, 4, red);
    V3F_C4B_T2F_Quad at8 = colouredQuad(8, 0, 4, 4, green);
    V3F_C4B_T2F_Quad three[3] = {colouredQuad(16, 0, 4, 4, red), colouredQuad(24, 0, 4, 4, green), colouredQuad(32, 0, 4, 4, blue)};
    V3F_C4B_T2F_Quad raised = colouredQuad(0, 0, 4, 4, blue);
    for (V3F_C4B_T2F* v : {&raised.bl, &raised.br, &raised.tl, &raised.tr})
        v->vertices.z = 40;
    V3F_C4B_T2F_Quad at48 = colouredQuad(48, 0, 4, 4, green);
    std::vector<V3F_C4B_T2F> verts = {{Vec3(0, 16, 0), blue, Tex2F()},
                                      {Vec3(8, 16, 0), blue, Tex2F()},
                                      {Vec3(4, 24, 0), blue, Tex2F()}};
    std::vector<unsigned short> indices = {0, 1, 2};

    // x grows by z: the raised quad lands at x = 40.
    Mat4 sheared;
    sheared.m[8] = 1;
    Mat4 moved;
    Mat4::createTranslation(0, 8, 0, &moved);
    QuadCommand first, second, triple, empty, deep, shifted, last;
    TrianglesCommand triangle;
    first.init(0, 0, colorState, BlendFunc::DISABLE, &at0, 1, Mat4::IDENTITY);
    second.init(0, 0, colorState, BlendFunc::DISABLE, &at8, 1, Mat4::IDENTITY);
    triple.init(0, 0, colorState, BlendFunc::DISABLE, three, 3, Mat4::IDENTITY);
    // A count of 1 with no quads behind it. The totals below show that it adds no vertices and
    // does not end the run it stands in.
    empty.init(0, 0, colorState, BlendFunc::DISABLE, nullptr, 1, Mat4::IDENTITY);
    deep.init(0, 0, colorState, BlendFunc::DISABLE, &raised, 1, sheared);
    shifted.init(0, 0, colorState, BlendFunc::DISABLE, &at0, 1, moved);
    last.init(0, 0, colorState, BlendFunc::DISABLE, &at48, 1, Mat4::IDENTITY);
    triangle.init(0, 0, colorState, BlendFunc::DISABLE,
                  {verts.data(), indices.data(), static_cast<int>(verts.size()), static_cast<int>(indices.size())},
                  Mat4::IDENTITY);
    // The list type is spelled out because the pointers are of different command types, from which
    // no common element type can be deduced.
    for (RenderCommand* c : std::initializer_list<RenderCommand*>{&first, &second, &triple, &empty, &deep, &triangle,
                                                                  &shifted, &last})
        renderer->addCommand(c);
    EXPECT_EQ(renderCountingCalls(), 3) << "quads, the triangle, quads";
    // The eight quads are three from the triple and one each from first, second, deep, shifted and
    // last; the triangle adds 3, which makes 51.
    EXPECT_EQ(renderer->getDrawnVertexCount(), 6 * 8 + 3);
    // The pixel (2, 2) also guards the sheared quad: with its z ignored, blue would cover the red
    // quad drawn there earlier. The last entry is background just to the right of the shifted
    // quad.
    const std::vector<std::pair<std::pair<int, int>, Rgba>> expected = {
        {{2, 2}, {255, 0, 0, 255}},  {{10, 2}, {0, 255, 0, 255}}, {{18, 2}, {255, 0, 0, 255}},
        {{26, 2}, {0, 255, 0, 255}}, {{34, 2}, {0, 0, 255, 255}}, {{42, 2}, {0, 0, 255, 255}},
        {{4, 18}, {0, 0, 255, 255}}, {{2, 10}, {255, 0, 0, 255}}, {{50, 2}, {0, 255, 0, 255}},
        {{6, 10}, {0, 0, 0, 255}},
    };
    for (const auto& [at, colour] : expected)
        EXPECT_EQ(pixel(at.first, at.second), colour) << at.first << ", " << at.second;

    // A run longer than the array: the quad past it starts a second draw.
    clear();
    // Two quads more than the arrays hold, so the second draw has two quads in it and the green
    // one at the end proves that they arrive.
    std::vector<V3F_C4B_T2F_Quad> quads(Renderer::kMaxQuads + 2, colouredQuad(0, 0, 1, 1, red));
    quads.back() = colouredQuad(60, 60, 4, 4, green);
    std::vector<QuadCommand> sprites(quads.size());
    for (std::size_t i = 0; i < quads.size(); ++i) {
        sprites[i].init(0, 0, colorState, BlendFunc::DISABLE, &quads[i], 1, Mat4::IDENTITY);
        renderer->addCommand(&sprites[i]);
    }
    EXPECT_EQ(renderCountingCalls(), 2);
    EXPECT_EQ(renderer->getDrawnVertexCount(), 6 * static_cast<int64_t>(quads.size()));
    EXPECT_EQ(pixel(62, 62), (Rgba{0, 255, 0, 255}));

    // A flat matrix that scales z (an evenly scaled node) scales it: doubled, z = 600 leaves the
    // depth range of +-1024 and the quad is clipped.
    clear();
    V3F_C4B_T2F_Quad far = colouredQuad(0, 0, 4, 4, red);
    for (V3F_C4B_T2F* v : {&far.bl, &far.br, &far.tl, &far.tr})
        v->vertices.z = 600;
    Mat4 zDoubled;
    // m[10] scales z, so this quad ends up at 2 * 600 = 1200. The other matrix only moves by 8 in
    // y and leaves z at 600, inside the range.
    zDoubled.m[10] = 2;
    QuadCommand kept, clipped;
    kept.init(0, 0, colorState, BlendFunc::DISABLE, &far, 1, moved);
    clipped.init(0, 0, colorState, BlendFunc::DISABLE, &far, 1, zDoubled);
    renderer->addCommand(&kept);
    renderer->addCommand(&clipped);
    renderer->render();
    EXPECT_EQ(pixel(2, 10), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(2, 2), (Rgba{0, 0, 0, 255})) << "z not scaled";
}

TEST_F(RendererDrawTest, QueueOrderGroupsAndTransparency)
{
    std::vector<std::string> order;
    // The renderer is given the address of each command. Holding them through unique_ptr keeps
    // those addresses fixed while the vector grows.
    std::vector<std::unique_ptr<CustomCommand>> commands;
    auto custom = [&](const std::string& name, float globalOrder, bool transparent = false) {
        commands.push_back(std::make_unique<CustomCommand>());
        CustomCommand* command = commands.back().get();
        command->init(globalOrder);
        command->setTransparent(transparent);
        // The name is copied because the parameter is gone by the time render calls the function;
        // order is taken by reference, so it has to outlive the render.
        command->func = [&order, name] { order.push_back(name); };
        return command;
    };
    renderer->addCommand(custom("3", 3));
    renderer->addCommand(custom("-1", -1));
    renderer->addCommand(custom("0a", 0));
    renderer->addCommand(custom("0b", 0));
    renderer->addCommand(custom("-5", -5));

    // outer { inner { } } queued at order 0 between 0b and the transparent ones.
    GroupCommand outer, inner;
    outer.init(0);
    inner.init(0);
    EXPECT_NE(outer.getRenderQueueID(), inner.getRenderQueueID());
    renderer->addCommand(&outer);
    renderer->pushGroup(outer.getRenderQueueID());
    renderer->addCommand(custom("outer 1", 0));
    renderer->addCommand(&inner);
    renderer->pushGroup(inner.getRenderQueueID());
    // Queued before "inner" but run after it, as a group's queue is sorted by itself. Its order of
    // 2 counts only in there, so it still runs ahead of "outer 2", which has order 0 in the queue
    // outside.
    renderer->addCommand(custom("inner late", 2));
    renderer->addCommand(custom("inner", 0));
    // Although it is added inside the inner group, it is expected at the very end: transparent
    // commands run after all the opaque ones, from the highest global order down, so 5 comes
    // before 1.
    renderer->addCommand(custom("transparent near", 1, true));
    renderer->popGroup();
    renderer->addCommand(custom("outer 2", 0));
    renderer->popGroup();
    renderer->addCommand(custom("transparent far", 5, true));
    renderer->addCommand(custom("0c", 0));

    renderer->render();
    // Commands of equal order keep the order they were added in. A group runs in full at its own
    // place, which puts "0c", queued after the group, behind everything opaque inside it.
    EXPECT_EQ(order, (std::vector<std::string>{"-5", "-1", "0a", "0b", "outer 1", "inner", "inner late", "outer 2",
                                               "0c", "3", "transparent far", "transparent near"}));
    // The names of the first render are dropped, so whatever shows up after the second one can
    // only come from a command left in a queue.
    order.clear();
    renderer->render();
    EXPECT_TRUE(order.empty()) << "render empties the queues";
}

} // namespace
} // namespace mica
