/*
 * Exercises TextureAtlas, an array of textured quads with its GL buffers, from editing the quads
 * to the pixels they give. Some tests mark quads with letters and read the order back as text;
 * others record the GL calls to see which bytes are sent, or draw coloured quads and read pixels.
 * The fixture supplies a white texture and a path through the Renderer, while the upload tests
 * call the atlas's draw methods directly. Tests that change process-wide state, such as a setting
 * or the GL function table, put it back themselves.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "SpriteGLFixture.h"
#include "core/base/Settings.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/math/Mat4.h"
#include "renderer/BatchCommand.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/VertexBuffer.h"
#include "support/AllocatedBytes.h"
#include "support/GLCallRecorder.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

using test::Rgba;

// A quad marked with a letter in its first coordinate ('_' reads back for an all-zero quad).
V3F_C4B_T2F_Quad letter(char c)
{
    V3F_C4B_T2F_Quad quad;
    quad.tl.vertices.x = static_cast<float>(c);
    return quad;
}

class TextureAtlasTest : public test::SpriteGLFixture {
protected:
    // The base class runs first, as the GL calls after it need a context. Where nothing is drawn a
    // pixel then reads {0, 0, 0, 255}, the value the tests expect between quads.
    void SetUp() override
    {
        test::SpriteGLFixture::SetUp();
        glCheck(glClearColor(0, 0, 0, 1));
        glCheck(glClear(GL_COLOR_BUFFER_BIT));

        // One white texel: the quads show their vertex colours.
        white = new Texture2D();
        const unsigned char texel[4] = {255, 255, 255, 255};
        ASSERT_TRUE(white->initWithData(texel, 4, Texture2D::PixelFormat::RGBA8888, 1, 1, Size(1, 1)));
    }
    void TearDown() override
    {
        white->release();
        test::SpriteGLFixture::TearDown();
    }

    // "ABC_" for the quads in use.
    static std::string letters(TextureAtlas& atlas)
    {
        std::string text;
        // getQuads() hands the quads out for writing and so marks them all as changed: a call
        // before a draw makes that draw send the whole atlas. Only the quads in use are read, not
        // the spare capacity.
        const V3F_C4B_T2F_Quad* quads = atlas.getQuads();
        for (ssize_t i = 0; i < atlas.getTotalQuads(); ++i) {
            const char c = static_cast<char>(quads[i].tl.vertices.x);
            text += c ? c : '_';
        }
        return text;
    }

    // Draws the whole atlas through a batch command and returns the draw calls it took.
    int64_t renderAtlas(TextureAtlas* atlas)
    {
        GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
        EXPECT_NE(program, nullptr);
        // The command lives on the stack and the renderer is given its address, so render() has to
        // run before this method returns. The counters are reset just before it, so that the
        // result counts this render alone.
        BatchCommand command;
        command.init(0, program, BlendFunc::DISABLE, atlas, Mat4::IDENTITY);
        EXPECT_EQ(command.getTextureID(), white->getName());
        renderer->addCommand(&command);
        renderer->resetDrawCounters();
        renderer->render();
        return renderer->getDrawCallCount();
    }

    // Run by two tests, with the driver as it is and with vertex-array objects hidden, since the
    // later runs must find their vertices either way.
    void checkLargeAtlas();

    Texture2D* white{nullptr};
};

TEST_F(TextureAtlasTest, QuadOperations)
{
    struct Case {
        const char* name;
        std::function<void(TextureAtlas&)> operation;
        std::string expected;
        ssize_t capacity;
    };
    const auto A = letter('A');
    // Each operation starts from ABCDEF in 8 slots. An update at 7 raises the count to 8 and
    // leaves slot 6 empty. Moving a run with a count shifts the quads it passes, and the target is
    // the run's place in the result: AB moved to 3 gives CDEABF. Without a count the tail is
    // copied over what is there and the total stays: CDEF copied to 4 fills slots 4 to 7, but only
    // 6 quads count, so ABCDCD is read.
    const std::vector<Case> cases = {
        {"update past the end", [&](TextureAtlas& t) { t.updateQuad(&A, 7); }, "ABCDEF_A", 8},
        {"update inside", [&](TextureAtlas& t) { t.updateQuad(&A, 2); }, "ABADEF", 8},
        {"insert in the middle", [&](TextureAtlas& t) { t.insertQuad(&A, 2); }, "ABACDEF", 8},
        {"insert at the end", [&](TextureAtlas& t) { t.insertQuad(&A, 6); }, "ABCDEFA", 8},
        {"remove one", [](TextureAtlas& t) { t.removeQuadAtIndex(1); }, "ACDEF", 8},
        {"remove the last", [](TextureAtlas& t) { t.removeQuadAtIndex(5); }, "ABCDE", 8},
        {"remove a run", [](TextureAtlas& t) { t.removeQuadsAtIndex(1, 2); }, "ADEF", 8},
        {"remove the last run", [](TextureAtlas& t) { t.removeQuadsAtIndex(4, 2); }, "ABCD", 8},
        {"remove all", [](TextureAtlas& t) { t.removeAllQuads(); }, "", 8},
        {"move a run down", [](TextureAtlas& t) { t.moveQuadsFromIndex(3, 2, 0); }, "DEABCF", 8},
        {"move a run up", [](TextureAtlas& t) { t.moveQuadsFromIndex(0, 2, 3); }, "CDEABF", 8},
        {"move a run nowhere", [](TextureAtlas& t) { t.moveQuadsFromIndex(2, 2, 2); }, "ABCDEF", 8},
        {"move the tail up", [](TextureAtlas& t) { t.moveQuadsFromIndex(2, 4); }, "ABCDCD", 8},
        {"move the tail down", [](TextureAtlas& t) { t.moveQuadsFromIndex(4, 1); }, "AEFDEF", 8},
        {"fill with empty quads", [](TextureAtlas& t) { t.fillWithEmptyQuadsFromIndex(1, 2); }, "A__DEF", 8},
        {"count more quads", [](TextureAtlas& t) { t.increaseTotalQuadsWith(2); }, "ABCDEF__", 8},
        {"shrink", [](TextureAtlas& t) { EXPECT_TRUE(t.resizeCapacity(4)); }, "ABCD", 4},
        {"grow", [](TextureAtlas& t) { EXPECT_TRUE(t.resizeCapacity(10)); t.increaseTotalQuadsWith(4); },
         "ABCDEF____", 10},
        {"resize to the same", [](TextureAtlas& t) { EXPECT_TRUE(t.resizeCapacity(8)); }, "ABCDEF", 8},
        {"resize to nothing", [](TextureAtlas& t) { EXPECT_TRUE(t.resizeCapacity(0)); }, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* atlas = new TextureAtlas();
        ASSERT_TRUE(atlas->initWithTexture(white, 8));
        // A std::string is walked rather than the literal, whose closing null would become a
        // seventh quad. Inserting at getTotalQuads() appends.
        for (char l : std::string("ABCDEF")) {
            const auto quad = letter(l);
            atlas->insertQuad(&quad, atlas->getTotalQuads());
        }
        c.operation(*atlas);
        EXPECT_EQ(letters(*atlas), c.expected);
        EXPECT_EQ(atlas->getCapacity(), c.capacity);
        atlas->release();
    }
}

// A quad command queued for the render reads the quads the atlas had then: growing the atlas keeps
// that block until the render, but not every block it grows through before it is drawn again.
TEST_F(TextureAtlasTest, GrowingAQueuedAtlasKeepsOnlyTheQuadsACommandReads)
{
    auto* atlas = new TextureAtlas();
    ASSERT_TRUE(atlas->initWithTexture(white, 8));
    for (char l : std::string("ABCDEF")) {
        const auto quad = letter(l);
        atlas->insertQuad(&quad, atlas->getTotalQuads());
    }
    // As a node's draw does: the command takes the quads, then the atlas is marked queued.
    const V3F_C4B_T2F_Quad* queued = atlas->getQuads();
    atlas->markQueued();
    const std::size_t before = test::allocatedBytes();
    // Capacity climbs from 24 to 4,808 quads. Keeping every block would hold 724,800 quads in all,
    // about 150 times the last block, so the limit of three blocks below tells the two behaviours
    // apart.
    for (int step = 1; step <= 300; ++step)
        ASSERT_TRUE(atlas->resizeCapacity(8 + 16 * step));
    // Signed, because the difference of two std::size_t would wrap to a huge number if fewer bytes
    // were in use than before.
    const auto grown = static_cast<long long>(test::allocatedBytes()) - static_cast<long long>(before);
    const long long last = (8 + 16 * 300) * static_cast<long long>(sizeof(V3F_C4B_T2F_Quad) + 6 * sizeof(GLushort));
    EXPECT_LT(grown, 3 * last) << "every block grown through was kept";
    std::string kept;
    for (int i = 0; i < 6; ++i)
        kept += static_cast<char>(queued[i].tl.vertices.x);
    EXPECT_EQ(kept, "ABCDEF") << "the queued quads stay readable until the render";
    EXPECT_EQ(letters(*atlas), "ABCDEF");
    // No frame is rendered in this test, so the pending render is ended by hand before the atlas
    // goes.
    detail::endPendingRender();
    atlas->release();
}

TEST_F(TextureAtlasTest, UploadsOnlyWhatChanged)
{
    auto* atlas = new TextureAtlas();
    ASSERT_TRUE(atlas->initWithTexture(white, 4));
    EXPECT_EQ(white->getReferenceCount(), 2u) << "the atlas holds the texture";
    EXPECT_EQ(atlas->getDescription(), "<TextureAtlas | totalQuads = 0>");
    const auto quad = colouredQuad(0, 0, 4, 4, Color4B(255, 0, 0, 255));
    atlas->updateQuad(&quad, 1);
    EXPECT_EQ(atlas->getTotalQuads(), 2);

    test::GLCallRecorder recorder;
    atlas->drawNumberOfQuads(0, 0);
    EXPECT_TRUE(recorder.calls().empty()) << "no quads, no GL";

    // Either call can carry the quads, one by making storage and the other by writing into it, so
    // both are counted.
    auto uploads = [&] { return recorder.count("glBufferSubData") + recorder.count("glBufferData"); };
    atlas->drawQuads();
    EXPECT_EQ(recorder.count("glDrawElements"), 1);
    EXPECT_GT(uploads(), 0) << "changed quads are uploaded before the draw";
    recorder.clear();
    atlas->drawQuads();
    EXPECT_EQ(uploads(), 0) << "nothing changed";
    recorder.clear();
    atlas->getQuads();
    atlas->drawQuads();
    EXPECT_GT(uploads(), 0) << "the quads were handed out for writing";
    recorder.clear();
    atlas->removeAllQuads();
    atlas->drawQuads();
    EXPECT_TRUE(recorder.calls().empty());
    atlas->release();
    EXPECT_EQ(white->getReferenceCount(), 1u);
}

// A change sends the quads it touched, into the storage the buffer has: a big atlas changed in
// one quad must not send every quad again, nor make the driver find new pages for it.
TEST_F(TextureAtlasTest, UploadsTheChangedRangeIntoTheSameStorage)
{
    constexpr auto kQuad = static_cast<double>(sizeof(V3F_C4B_T2F_Quad));
    struct Case {
        const char* name;
        std::function<void(TextureAtlas&)> operation;
        ssize_t first; // the quads sent, [first, end)
        ssize_t end;
    };
    const auto A = letter('A');
    // The atlas holds 8 quads in 12 slots. One range covers the changes since the last draw:
    // updates at 2 and 4 send [2, 5), quad 3 included. An insert or removal reaches to the new
    // end: inserting at 6 moves two quads and sends [6, 9), removing quad 3 leaves 7 and sends [3,
    // 7). A marked range is cut at the count, so 3 to 20 becomes [3, 8).
    const std::vector<Case> cases = {
        {"update one", [&](TextureAtlas& t) { t.updateQuad(&A, 5); }, 5, 6},
        {"update two apart", [&](TextureAtlas& t) { t.updateQuad(&A, 2); t.updateQuad(&A, 4); }, 2, 5},
        {"update past the end", [&](TextureAtlas& t) { t.updateQuad(&A, 9); }, 9, 10},
        {"insert", [&](TextureAtlas& t) { t.insertQuad(&A, 6); }, 6, 9},
        {"remove", [](TextureAtlas& t) { t.removeQuadAtIndex(3); }, 3, 7},
        {"remove a run", [](TextureAtlas& t) { t.removeQuadsAtIndex(1, 2); }, 1, 6},
        {"move a run", [](TextureAtlas& t) { t.moveQuadsFromIndex(4, 2, 1); }, 1, 6},
        {"count more quads", [](TextureAtlas& t) { t.increaseTotalQuadsWith(2); }, 8, 10},
        {"hand the quads out", [](TextureAtlas& t) { t.getQuads(); }, 0, 8},
        {"mark a range", [](TextureAtlas& t) { t.setDirtyRange(3, 20); }, 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* atlas = new TextureAtlas();
        ASSERT_TRUE(atlas->initWithTexture(white, 12));
        for (char l : std::string("ABCDEFGH")) {
            const auto quad = letter(l);
            atlas->insertQuad(&quad, atlas->getTotalQuads());
        }
        atlas->drawQuads(); // makes the buffers
        test::GLCallRecorder recorder;
        c.operation(*atlas);
        atlas->drawQuads();
        EXPECT_EQ(recorder.count("glBufferData"), 0) << "no new storage for an unchanged size";
        const auto sent = recorder.calls({"glBufferSubData"});
        ASSERT_EQ(sent.size(), 1u);
        // glBufferSubData takes target, offset, size and data, so argument 1 is where the write
        // starts and argument 2 its length, both in bytes. For the insert at 6 that is 6 quads in
        // and 3 quads long.
        ASSERT_EQ(sent[0].args.size(), 4u);
        EXPECT_EQ(sent[0].args[1], static_cast<double>(c.first) * kQuad);
        EXPECT_EQ(sent[0].args[2], static_cast<double>(c.end - c.first) * kQuad);
        recorder.clear();
        atlas->drawQuads();
        EXPECT_EQ(recorder.count("glBufferSubData"), 0) << "sent once";
        atlas->release();
    }
}

TEST_F(TextureAtlasTest, BatchCommandDrawsTheAtlas)
{
    auto* atlas = new TextureAtlas();
    ASSERT_TRUE(atlas->initWithTexture(white, 2));
    const auto red = colouredQuad(4, 4, 16, 16, Color4B(255, 0, 0, 255));
    const auto green = colouredQuad(32, 32, 16, 16, Color4B(0, 255, 0, 255));
    atlas->updateQuad(&red, 0);
    // Growing keeps what is there and still draws it all in one call.
    ASSERT_TRUE(atlas->resizeCapacity(5));
    atlas->insertQuad(&green, 1);
    EXPECT_EQ(renderAtlas(atlas), 1);
    EXPECT_EQ(renderer->getDrawnVertexCount(), 12);
    EXPECT_EQ(pixel(10, 10), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(40, 40), (Rgba{0, 255, 0, 255}));
    // Red covers 4 to 20 and green 32 to 48, so this pixel lies in the gap and would show a quad
    // drawn too large or out of place.
    EXPECT_EQ(pixel(26, 26), (Rgba{0, 0, 0, 255}));
    atlas->release();
}

// A batch of a target's picture drawn with SRC_ALPHA sends its colours weighed by their alpha:
// a batch that stands still is weighed and sent once, a change sends the quads it touched, a
// plain draw sends the quads' own colours again, and the quads keep those throughout.
TEST_F(TextureAtlasTest, WeighedDrawsSendTheQuadsOnlyWhenTheyChange)
{
    auto* atlas = new TextureAtlas();
    ASSERT_TRUE(atlas->initWithTexture(white, 4));
    const auto faded = colouredQuad(4, 4, 16, 16, Color4B(200, 100, 50, 128));
    const auto pale = colouredQuad(32, 32, 16, 16, Color4B(255, 255, 255, 64));
    atlas->updateQuad(&faded, 0);
    atlas->updateQuad(&pale, 1);
    atlas->updateQuad(&pale, 2);
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    // The draws below go straight to the atlas and not through a command that carries a program
    // and a matrix, so the test sets both.
    program->use();
    program->setUniformsForBuiltins(Mat4::IDENTITY);
    // Blending off: the pixels show the colours as sent.
    GL::blendFunc(GL_ONE, GL_ZERO);
    atlas->drawQuads(); // makes the buffers
    constexpr double kQuad = static_cast<double>(sizeof(V3F_C4B_T2F_Quad));
    // Each colour times alpha over 255: 200 * 128 / 255 = 100.4, shown as 100, with 50 and 25 for
    // the others. Alpha itself stays 128.
    const Rgba weighed{100, 50, 25, 128};
    const Rgba own{200, 100, 50, 128};
    struct Step {
        const char* name;
        std::function<void()> draw;
        int sent;       // uploads; -1: the quads [first, end) alone
        ssize_t first;
        ssize_t end;
        Rgba shown;
    };
    // The steps share one atlas and depend on their order, since each starts from what the last
    // left in the buffer. A switch between plain and weighed draws uploads once though no quad
    // changed, as the buffer holds the other colours. Writing the same pale quad to slot 2 again
    // still counts as a change: the contents aren't compared.
    const Step steps[] = {
        {"first weighed draw", [&] { atlas->drawQuadsWeighedByAlpha(); }, 1, 0, 0, weighed},
        {"still", [&] { atlas->drawQuadsWeighedByAlpha(); }, 0, 0, 0, weighed},
        {"one quad changed", [&] { atlas->updateQuad(&pale, 2); atlas->drawQuadsWeighedByAlpha(); }, -1, 2, 3, weighed},
        {"plain draw", [&] { atlas->drawQuads(); }, 1, 0, 0, own},
        {"plain again", [&] { atlas->drawQuads(); }, 0, 0, 0, own},
        {"weighed again", [&] { atlas->drawQuadsWeighedByAlpha(); }, 1, 0, 0, weighed},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        test::GLCallRecorder recorder;
        step.draw();
        const auto sent = recorder.calls({"glBufferSubData"});
        if (step.sent >= 0) {
            EXPECT_EQ(static_cast<int>(sent.size()) + recorder.count("glBufferData"), step.sent);
        } else {
            ASSERT_EQ(sent.size(), 1u);
            ASSERT_EQ(sent[0].args.size(), 4u);
            EXPECT_EQ(sent[0].args[1], static_cast<double>(step.first) * kQuad);
            EXPECT_EQ(sent[0].args[2], static_cast<double>(step.end - step.first) * kQuad);
        }
        const Rgba p = pixel(10, 10);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(p[c], step.shown[c], 1) << "channel " << c;
        // Read through getQuadsForReading(), as getQuads() would mark every quad changed and make
        // the "still" step upload.
        const Color4B kept = atlas->getQuadsForReading()[0].tl.colors;
        EXPECT_EQ(kept, Color4B(200, 100, 50, 128));
    }
    atlas->release();
}

// Quads past 16,384 are only reachable from a new vertex base: without it quad 16,384 would draw
// quad 0's vertices instead of its own.
void TextureAtlasTest::checkLargeAtlas()
{
    // A quad has 4 vertices, so 16,384 quads use up the 65,536 values of a 16-bit index. Two more
    // put one quad right at the start of the second run and one after it.
    constexpr ssize_t kQuads = TextureAtlas::kMaxQuadsPerDraw + 2;
    auto* atlas = new TextureAtlas();
    ASSERT_TRUE(atlas->initWithTexture(white, kQuads));
    const auto blue = colouredQuad(2, 2, 8, 8, Color4B(0, 0, 255, 255));
    const auto red = colouredQuad(20, 20, 8, 8, Color4B(255, 0, 0, 255));
    const auto green = colouredQuad(40, 40, 8, 8, Color4B(0, 255, 0, 255));
    atlas->updateQuad(&blue, 0);
    // Writing this slot raises the count past the ones between, which stay empty, so a full first
    // run needs no more than one filled quad.
    atlas->updateQuad(&red, kQuads - 2);
    atlas->updateQuad(&green, kQuads - 1);
    EXPECT_EQ(atlas->getTotalQuads(), kQuads);

    EXPECT_EQ(renderAtlas(atlas), 2);
    EXPECT_EQ(renderer->getDrawnVertexCount(), kQuads * 6);
    EXPECT_EQ(pixel(5, 5), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(24, 24), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(44, 44), (Rgba{0, 255, 0, 255}));

    // A range that starts past the first run, then the first run again: the base is put back.
    glCheck(glClear(GL_COLOR_BUFFER_BIT));
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    program->use();
    program->setUniformsForBuiltins(Mat4::IDENTITY);
    // The arguments are the count, then the start: this draws green alone, so red's place stays
    // black after the clear.
    atlas->drawNumberOfQuads(1, kQuads - 1);
    EXPECT_EQ(pixel(44, 44), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(24, 24), (Rgba{0, 0, 0, 255}));
    atlas->drawNumberOfQuads(1, 0);
    EXPECT_EQ(pixel(5, 5), (Rgba{0, 0, 255, 255}));
    atlas->release();
}

TEST_F(TextureAtlasTest, AtlasesBeyondSixteenBitIndicesDrawInRuns) { checkLargeAtlas(); }

// A draw leaves its VAO bound: an index upload before the next draw (a fast tile layer's, at
// visit time) must not change that VAO's index buffer.
TEST_F(TextureAtlasTest, BuffersUsedBetweenTwoDrawsLeaveTheAtlasIntact)
{
    auto* atlas = new TextureAtlas();
    ASSERT_TRUE(atlas->initWithTexture(white, 1));
    const auto quad = colouredQuad(4, 4, 8, 8, Color4B(255, 0, 0, 255));
    atlas->updateQuad(&quad, 0);
    renderAtlas(atlas);
    ASSERT_EQ(pixel(6, 6), (Rgba{255, 0, 0, 255}));

    const uint16_t indices[6] = {3, 2, 1, 0, 1, 2};
    IndexBuffer* uploaded = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, 6);
    ASSERT_NE(uploaded, nullptr);
    // The GL_ELEMENT_ARRAY_BUFFER binding is part of the bound vertex-array object. If the atlas's
    // VAO were still bound during this upload, it would take this buffer as its own, and the atlas
    // would then draw from these six indices.
    EXPECT_TRUE(uploaded->updateIndices(indices, 6, 0));
    // Wipes the first draw, so that the red pixel below can only come from the second.
    glCheck(glClear(GL_COLOR_BUFFER_BIT));
    renderAtlas(atlas);
    EXPECT_EQ(pixel(6, 6), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(20, 20), (Rgba{0, 0, 0, 255}));
    atlas->release();
}

// The driver as one without vertex-array objects reports itself.
const GLubyte* GL_APIENTRY extensionsWithoutVAO(GLenum name)
{
    // Static because the caller reads the string after the return. Every other name still gets the
    // driver's answer, so only the extension list is hidden.
    static const GLubyte none[] = "";
    return name == GL_EXTENSIONS ? none : ::glGetString(name);
}

TEST_F(TextureAtlasTest, DrawsWithoutVertexArrayObjects)
{
    // The replacement is needed only while gatherGPUInfo() reads the extensions. Configuration
    // keeps what it found, so the driver's function can go back at once and the draws below still
    // run without VAOs.
    const auto saved = detail::glFunctions.glGetString;
    detail::glFunctions.glGetString = &extensionsWithoutVAO;
    Configuration::getInstance()->gatherGPUInfo();
    detail::glFunctions.glGetString = saved;
    ASSERT_FALSE(Configuration::getInstance()->supportsShareableVAO());
    checkLargeAtlas();

    // Changes reach the buffer before the next draw here too.
    auto* atlas = new TextureAtlas();
    ASSERT_TRUE(atlas->initWithTexture(white, 1));
    auto quad = colouredQuad(4, 4, 8, 8, Color4B(255, 0, 0, 255));
    atlas->updateQuad(&quad, 0);
    glCheck(glClear(GL_COLOR_BUFFER_BIT));
    renderAtlas(atlas);
    EXPECT_EQ(pixel(6, 6), (Rgba{255, 0, 0, 255}));
    // Handing the quads out marks them changed, so what is written through the pointer reaches the
    // buffer at the next draw. All four corners are set, as a corner left red would blend into the
    // pixel read below.
    atlas->getQuads()[0].bl.colors = atlas->getQuads()[0].tl.colors = atlas->getQuads()[0].br.colors =
        atlas->getQuads()[0].tr.colors = Color4B(0, 255, 0, 255);
    renderAtlas(atlas);
    EXPECT_EQ(pixel(6, 6), (Rgba{0, 255, 0, 255}));
    atlas->release();
    // Gathers again with the driver's own function, so that Configuration stops reporting VAOs as
    // missing.
    Configuration::getInstance()->gatherGPUInfo();
}

TEST_F(TextureAtlasTest, ImpossibleCapacitiesLeaveAnEmptyAtlas)
{
    auto* atlas = new TextureAtlas();
    ASSERT_TRUE(atlas->initWithTexture(white, 4));
    const auto quad = letter('A');
    atlas->updateQuad(&quad, 3);
    // More than memory can address: refused like a failed allocation, the atlas left empty.
    EXPECT_FALSE(atlas->resizeCapacity(std::numeric_limits<ssize_t>::max() / 8));
    // A quad takes more than 8 bytes, so an eighth of the largest ssize_t passes what that type
    // can hold in bytes. This failure empties the atlas, unlike a refusal by the cap, which keeps
    // its quads and capacity.
    EXPECT_EQ(atlas->getCapacity(), 0);
    EXPECT_EQ(atlas->getTotalQuads(), 0);
    atlas->drawQuads();
    EXPECT_TRUE(atlas->resizeCapacity(2)) << "usable again";
    atlas->updateQuad(&quad, 1);
    EXPECT_EQ(letters(*atlas), "_A");
    atlas->release();

    auto* huge = new TextureAtlas();
    EXPECT_FALSE(huge->initWithTexture(white, std::numeric_limits<ssize_t>::max() / 8));
    // A failed init keeps no hold on the texture: the count of 1 below is the test's own
    // reference.
    EXPECT_EQ(huge->getTexture(), nullptr);
    EXPECT_EQ(white->getReferenceCount(), 1u);
    huge->release();
}

TEST_F(TextureAtlasTest, CapacitiesPastTheCapOrNegativeAreRefusedWithALogLine)
{
    // The cap comes from the settings, so it is set before an atlas is made. It is inclusive: 6
    // quads pass without a line and 7 are refused.
    Settings::getInstance()->set(TextureAtlas::kMaxQuadsSetting, "6");
    test::LogCapture log;
    auto* atlas = new TextureAtlas();
    EXPECT_TRUE(atlas->initWithTexture(white, 6));
    EXPECT_FALSE(log.contains("atlas.max_quads"));
    const auto quad = letter('A');
    atlas->updateQuad(&quad, 1);
    for (const ssize_t capacity : {ssize_t{7}, ssize_t{-1}}) {
        EXPECT_FALSE(atlas->resizeCapacity(capacity)) << capacity;
        EXPECT_EQ(atlas->getCapacity(), 6) << capacity << ": the atlas is left as it was";
        EXPECT_EQ(letters(*atlas), "_A") << capacity;
    }
    EXPECT_TRUE(log.contains("7 quads are more than 6 (setting \"atlas.max_quads\")"));
    atlas->release();

    for (const ssize_t capacity : {ssize_t{7}, ssize_t{-1}, ssize_t{10000000}}) {
        log.clear();
        auto* refused = new TextureAtlas();
        EXPECT_FALSE(refused->initWithTexture(white, capacity)) << capacity;
        EXPECT_EQ(refused->getCapacity(), 0) << capacity;
        EXPECT_EQ(refused->getTexture(), nullptr) << capacity;
        EXPECT_EQ(log.lines().size(), 1u) << capacity;
        refused->release();
    }
    // Settings outlive the test: a cap of 6 left behind would refuse the larger atlases of other
    // tests.
    Settings::getInstance()->unset(TextureAtlas::kMaxQuadsSetting);
}

#ifndef NDEBUG
// Built only without NDEBUG, since the checks it expects are those of a debug build.
TEST_F(TextureAtlasTest, PreconditionsAreChecked)
{
    // The GL driver runs threads of its own: each death is checked in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto* atlas = new TextureAtlas();
    ASSERT_TRUE(atlas->initWithTexture(white, 2));
    const auto quad = letter('A');
    // The statement dies in a child process, so the atlas here isn't changed by it and is still
    // empty for the two inserts that follow.
    EXPECT_DEATH(atlas->updateQuad(&quad, 2), "index out of range");
    atlas->insertQuad(&quad, 0);
    atlas->insertQuad(&quad, 1);
    EXPECT_DEATH(atlas->insertQuad(&quad, 0), "the atlas is full");
    // With 2 quads in 2 slots, a run is judged by where it ends: 2 quads from 1 would reach 3. The
    // same sum refuses the move to 1 and the draw from 1.
    EXPECT_DEATH(atlas->removeQuadsAtIndex(1, 2), "run out of range");
    EXPECT_DEATH(atlas->moveQuadsFromIndex(0, 2, 1), "destination out of range");
    EXPECT_DEATH(atlas->drawNumberOfQuads(2, 1), "run out of range");
    atlas->release();
}
#endif

} // namespace
} // namespace mica
