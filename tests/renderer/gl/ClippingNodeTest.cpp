/*
 * Renders small scenes through the fixture's view and checks two ways of clipping: by a stencil
 * shape and by a scissor rectangle. Shapes are queued as renderer commands while the tree is
 * visited and reach GL only when the renderer runs, so the tests can look at visiting and
 * rendering separately. Results are read back as single pixels, as recorded GL calls with their
 * arguments, or as a comparison with a golden image. The nesting depth of the stencil clippers is
 * shared by all of them, so tests also check that the layer and the GL state are given back after
 * a render.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/QuadCommand.h"
#include "renderer/Texture2D.h"
#include "scene/ClippingNode.h"
#include "scene/ClippingRectangleNode.h"
#include "scene/DrawNode.h"
#include "support/GLCallRecorder.h"
#include "support/GoldenImage.h"
#include "ViewFixture.h"

namespace mica {
namespace {

using test::Rgba;

// What a pixel holds where nothing was drawn. Checks against it rely on a cleared view, so a test
// that renders several times must clear in between.
const Rgba kBlack{0, 0, 0, 255};
const Rgba kRed{255, 0, 0, 255};

// A solid rectangle from (x0, y0) to (x1, y1).
DrawNode* solidRect(float x0, float y0, float x1, float y1, const Color4F& color = Color4F(1, 0, 0, 1))
{
    DrawNode* node = DrawNode::create();
    node->drawSolidRect(Vec2(x0, y0), Vec2(x1, y1), color);
    return node;
}

// A textured quad drawn through the renderer's quads with the node's program, as sprites are.
class TexturedQuad : public Node {
public:
    // The returned node is autoreleased, but the texture is kept as a plain pointer without a
    // retain: the caller must hold its own reference until the last render of the quad.
    static TexturedQuad* create(Texture2D* texture, const Rect& rect)
    {
        auto* node = new TexturedQuad();
        node->init();
        node->autorelease();
        node->m_texture = texture;
        node->setGLProgramState(
            GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
        const float x0 = rect.origin.x, y0 = rect.origin.y;
        const float x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
        const Color4B white(255, 255, 255, 255);
        // The v coordinate runs downwards: the bottom corners take 1 and the top corners 0, so the
        // first row of texels lands at the top of the quad.
        node->m_quad.bl = {Vec3(x0, y0, 0), white, Tex2F(0, 1)};
        node->m_quad.tl = {Vec3(x0, y1, 0), white, Tex2F(0, 0)};
        node->m_quad.br = {Vec3(x1, y0, 0), white, Tex2F(1, 1)};
        node->m_quad.tr = {Vec3(x1, y1, 0), white, Tex2F(1, 0)};
        return node;
    }
    void draw(Renderer* renderer, const Mat4& transform, uint32_t) override
    {
        // The program state is read from the node at each draw, not saved in create, so a program
        // that a clipping node sets on its stencil for alpha testing is the one this quad is drawn
        // with.
        m_command.init(m_globalZOrder, m_texture->getName(), getGLProgramState(), BlendFunc::ALPHA_NON_PREMULTIPLIED,
                       &m_quad, 1, transform);
        renderer->addCommand(&m_command);
    }

private:
    Texture2D* m_texture{nullptr};
    V3F_C4B_T2F_Quad m_quad;
    // The renderer is handed the address of this command and runs it later, so it has to be a
    // member; a local in draw would be gone by the time of the render.
    QuadCommand m_command;
};

class ClippingNodeTest : public test::ViewFixture {
protected:
    // A clipping node whose stencil is the square (16, 16) - (48, 48), over a red child that
    // covers the whole view.
    ClippingNode* clippedSquare()
    {
        // The stencil is blue and the content red, so a stencil shape that leaked into the picture
        // would show up as a wrong colour instead of passing for content.
        ClippingNode* clipper = ClippingNode::create(solidRect(16, 16, 48, 48, Color4F(0, 0, 1, 1)));
        clipper->addChild(solidRect(0, 0, kViewSize, kViewSize));
        return clipper;
    }
};

TEST_F(ClippingNodeTest, ContentDrawsOnlyWhereTheStencilDrewAndNeverTheStencilItself)
{
    ClippingNode* clipper = clippedSquare();
    EXPECT_EQ(clipper->getAlphaThreshold(), 1.0f);
    EXPECT_FALSE(clipper->isInverted());
    renderNode(clipper);
    // The square covers pixels 16 to 47 on each axis: pixel 47 has its centre at 47.5 and is
    // inside, pixel 48 has it at 48.5 and is outside. The loop below probes the first pixel beyond
    // each of the four edges, then one near the view's corner.
    EXPECT_EQ(pixel(32, 32), kRed);
    EXPECT_EQ(pixel(16, 16), kRed);
    EXPECT_EQ(pixel(47, 47), kRed);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{15, 32}, {48, 32}, {32, 15}, {32, 48}, {2, 2}})
        EXPECT_EQ(pixel(x, y), kBlack) << x << "," << y;
    EXPECT_EQ(ClippingNode::getStencilLayer(), -1) << "the layer is given back";
    EXPECT_FALSE(glCheck(glIsEnabled(GL_STENCIL_TEST))) << "the stencil test is restored";
    // State left changed would spoil whatever is drawn next. A reduced stencil write mask, for
    // example, would also limit later stencil clears. Only the low eight bits are compared, as the
    // mask may be reported with more bits set than the stencil buffer has.
    GLint writeMask = 0;
    glCheck(glGetIntegerv(GL_STENCIL_WRITEMASK, &writeMask));
    EXPECT_EQ(writeMask & 0xFF, 0xFF);
    GLboolean depthWrites = GL_FALSE;
    glCheck(glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites));
    EXPECT_TRUE(depthWrites);
}

TEST_F(ClippingNodeTest, InvertedContentDrawsOnlyWhereTheStencilDidNot)
{
    ClippingNode* clipper = clippedSquare();
    clipper->setInverted(true);
    renderNode(clipper);
    // The same probe points as in the test above with the colours swapped: the square is now the
    // hole, and the pixels just past its edges belong to the content.
    EXPECT_EQ(pixel(32, 32), kBlack);
    EXPECT_EQ(pixel(47, 16), kBlack);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{15, 32}, {48, 32}, {32, 15}, {32, 48}, {2, 2}})
        EXPECT_EQ(pixel(x, y), kRed) << x << "," << y;
}

TEST_F(ClippingNodeTest, NestedClippingNodesNeedEveryEnclosingBit)
{
    // The outer stencil covers x < 40, the inner x >= 24: the content shows in 24 <= x < 40.
    ClippingNode* outer = ClippingNode::create(solidRect(0, 0, 40, kViewSize));
    ClippingNode* inner = ClippingNode::create(solidRect(24, 0, kViewSize, kViewSize));
    // The inner content stays below y = 32 and the sibling added later lies above it, so the row y
    // = 10 tells about the inner clip and the row y = 50 about the outer one alone.
    inner->addChild(solidRect(0, 0, kViewSize, 32));
    outer->addChild(inner);
    // A sibling after the inner node is clipped by the outer stencil alone.
    outer->addChild(solidRect(0, 32, kViewSize, kViewSize, Color4F(0, 1, 0, 1)));

    test::GLCallRecorder recorder;
    renderNode(outer);
    EXPECT_EQ(pixel(30, 10), kRed);
    EXPECT_EQ(pixel(20, 10), kBlack) << "outside the inner stencil";
    EXPECT_EQ(pixel(45, 10), kBlack) << "outside the outer stencil";
    EXPECT_EQ(pixel(10, 50), (Rgba{0, 255, 0, 255})) << "the sibling sees the outer bit only";
    EXPECT_EQ(pixel(45, 50), kBlack);

    // Bits 0 and 1; the inner content tests both, the sibling after it bit 0 again.
    const std::vector<test::GLCall> funcs = recorder.calls({"glStencilFunc"});
    // Only the GL_EQUAL calls are picked out, since those are the tests that content is drawn
    // under; the list of all calls is still needed below for its last entry.
    std::vector<test::GLCall> equal;
    for (const test::GLCall& call : funcs)
        if (call.args[0] == GL_EQUAL)
            equal.push_back(call);
    // The outer content's test, the inner content's, and the outer one restored by the inner node.
    ASSERT_EQ(equal.size(), 3u);
    // The arguments are the function, the reference value and the mask. The outer layer owns bit 1
    // and the inner layer bit 2, so the inner content needs 1 + 2 = 3, which is a pixel covered by
    // both stencils.
    EXPECT_EQ(equal[0].args, (std::vector<double>{GL_EQUAL, 1, 1}));
    EXPECT_EQ(equal[1].args, (std::vector<double>{GL_EQUAL, 3, 3}));
    EXPECT_EQ(equal[2].args, (std::vector<double>{GL_EQUAL, 1, 1}));
    EXPECT_EQ(funcs.back().args[0], GL_ALWAYS) << "the outer node restores the state it found";
    const std::vector<test::GLCall> masks = recorder.calls({"glStencilMask"});
    ASSERT_GE(masks.size(), 2u);
    // Each layer writes its own bit and no other, so drawing the inner stencil can't disturb the
    // mark the outer one has left.
    EXPECT_EQ(masks[0].args, std::vector<double>{1});
    EXPECT_EQ(masks[1].args, std::vector<double>{2});
    EXPECT_EQ(ClippingNode::getStencilLayer(), -1);
}

TEST_F(ClippingNodeTest, AStencilPixelClipsOnlyAboveTheAlphaThreshold)
{
    // Left half of the texture alpha 0.3, right half opaque.
    const uint8_t texels[8] = {255, 255, 255, 77, 255, 255, 255, 255};
    // Created with new, so this test owns the reference and releases it after the loop. The quads
    // made in each round don't retain it.
    auto* texture = new Texture2D();
    ASSERT_TRUE(texture->initWithData(texels, sizeof texels, Texture2D::PixelFormat::RGBA8888, 2, 1, Size(2, 1)));
    // Nearest filtering keeps the alpha a hard step in the middle of the quad, with no blended
    // values between the two halves.
    texture->setAliasTexParameters();

    struct Case {
        float threshold;
        Rgba left, right;
    };
    // The left alpha is 77 / 255, about 0.30. At 0.5 it falls short and the left half is clipped
    // away; at 0.2 it passes. At 1 there is no alpha test at all, so the left half marks the
    // stencil in spite of its low alpha.
    for (const Case& c : {Case{1.0f, kRed, kRed}, Case{0.5f, kBlack, kRed}, Case{0.2f, kRed, kRed}}) {
        // Without this the red left by the round before would still be in the left half when the
        // 0.5 case expects black there.
        clearFrame();
        ClippingNode* clipper = ClippingNode::create(TexturedQuad::create(texture, Rect(0, 0, kViewSize, kViewSize)));
        clipper->setAlphaThreshold(c.threshold);
        clipper->addChild(solidRect(0, 0, kViewSize, kViewSize));
        renderNode(clipper);
        EXPECT_EQ(pixel(10, 30), c.left) << "threshold " << c.threshold;
        EXPECT_EQ(pixel(50, 30), c.right) << "threshold " << c.threshold;
        const bool alphaTested = c.threshold < 1.0f;
        // The stencil's program is looked at after the render: below a threshold of 1 it has
        // become the shared alpha-test program, at 1 it is still another one.
        EXPECT_EQ(clipper->getStencil()->getGLProgram() ==
                      GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV),
                  alphaTested);
    }
    texture->release();
}

TEST_F(ClippingNodeTest, WithoutChildrenNothingDrawsAndWithoutStencilChildrenDrawUnclipped)
{
    // It has a stencil but no child. With no content to clip, the node is expected to skip the
    // stencil pass too, hence no draw and no enable call.
    ClippingNode* empty = ClippingNode::create(solidRect(0, 0, 10, 10));
    {
        test::GLCallRecorder recorder;
        renderNode(empty);
        EXPECT_EQ(recorder.count("glDrawArrays"), 0) << "not even the stencil";
        EXPECT_EQ(recorder.count("glEnable"), 0);
    }

    ClippingNode* noStencil = ClippingNode::create();
    noStencil->addChild(solidRect(0, 0, kViewSize, kViewSize));
    renderNode(noStencil);
    EXPECT_EQ(pixel(60, 60), kRed);
    EXPECT_FALSE(glCheck(glIsEnabled(GL_STENCIL_TEST)));
}

TEST_F(ClippingNodeTest, VisitingTouchesNoGLState)
{
    ClippingNode* clipper = clippedSquare();
    // A threshold below 1 brings in the alpha-test path as well, and the scissor node around the
    // clipper adds the other kind of clipping, so one visit covers both.
    clipper->setAlphaThreshold(0.5f);
    ClippingRectangleNode* rect = ClippingRectangleNode::create(Rect(0, 0, 10, 10));
    rect->addChild(clipper);
    test::GLCallRecorder recorder;
    rect->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    // The streamed front() is evaluated only when the check fails, that is when the list has an
    // entry, so it is never called on an empty list.
    EXPECT_TRUE(recorder.calls().empty()) << recorder.calls().front();
    renderer->render();
    EXPECT_GT(recorder.count("glStencilFunc"), 0);
    EXPECT_EQ(recorder.count("glScissor"), 1);
}

TEST_F(ClippingNodeTest, TheStencilRunsWheneverTheClippingNodeDoes)
{
    Node* stencil = solidRect(0, 0, 1, 1);
    ClippingNode* clipper = ClippingNode::create(stencil);
    // One reference is the one from create, still waiting in the autorelease pool, and the other
    // is the clipping node's. Setting the stencil to null later drops the second and leaves 1.
    EXPECT_EQ(stencil->getReferenceCount(), 2u);
    scene->addChild(clipper);
    EXPECT_TRUE(stencil->isRunning());
    clipper->removeFromParent();
    EXPECT_FALSE(stencil->isRunning());

    // A new stencil is retained before the old one is let go: setting the same one keeps it.
    clipper->setStencil(stencil);
    EXPECT_EQ(stencil->getReferenceCount(), 2u);
    clipper->setStencil(nullptr);
    EXPECT_EQ(stencil->getReferenceCount(), 1u);
}

TEST_F(ClippingNodeTest, NestedAndInvertedClippingMatchTheGolden)
{
    // A dot-shaped hole in a band, and inside it a triangle clipped to a circle.
    ClippingNode* band = ClippingNode::create(solidRect(4, 12, 60, 52));
    DrawNode* background = DrawNode::create();
    // Stripes four units wide at every eighth unit, so the gaps between them show whether the
    // nodes drawn over the band cover exactly their own area.
    for (int i = 0; i < 8; ++i)
        background->drawSolidRect(Vec2(i * 8.0f, 0), Vec2(i * 8.0f + 4, kViewSize), Color4F(1, 0.5f, 0, 1));
    band->addChild(background);
    DrawNode* circle = DrawNode::create();
    circle->drawSolidCircle(Vec2(32, 32), 16, 0, 32, Color4F(1, 1, 1, 1));
    ClippingNode* hole = ClippingNode::create(circle);
    // The blue fill covers the band outside the circle of radius 16. The green triangle is held to
    // a disc of radius 12, so a ring of striped background is left between them. Both nodes are
    // children of the band and use the second layer one after the other.
    hole->setInverted(true);
    hole->addChild(solidRect(0, 0, kViewSize, kViewSize, Color4F(0, 0.4f, 1, 1)));
    band->addChild(hole);
    DrawNode* disc = DrawNode::create();
    disc->drawSolidCircle(Vec2(32, 32), 12, 0, 24, Color4F(1, 1, 1, 1));
    ClippingNode* inner = ClippingNode::create(disc);
    DrawNode* triangle = DrawNode::create();
    triangle->drawTriangle(Vec2(20, 20), Vec2(50, 30), Vec2(30, 50), Color4F(0, 1, 0, 1));
    inner->addChild(triangle);
    band->addChild(inner);

    const auto frame = [&] {
        clearFrame();
        renderNode(band);
    };
    EXPECT_TRUE(test::renderedFrameMatchesGolden("renderer/gl/goldens/clipping_nested_inverted.png", kViewSize,
                                                 kViewSize, 2, frame, {8, 0.01}));
}

// Adds nothing to the fixture; it exists because TEST_F takes the suite's name from the class.
class ClippingRectangleNodeTest : public test::ViewFixture {};

TEST_F(ClippingRectangleNodeTest, ScissorsItsRegionInWorldPoints)
{
    struct Case {
        std::string name;
        float parentScale;
        Vec2 parentPosition;
        std::vector<double> scissor;
    };
    // The expected values are x, y, width and height. Moving the parent by (5, 7) turns the corner
    // (10, 10) into (15, 17) and leaves the size alone; a scale of 2 doubles all four numbers.
    const std::vector<Case> cases = {
        {"unscaled at the origin", 1, Vec2(0, 0), {10, 10, 100, 50}},
        {"moved", 1, Vec2(5, 7), {15, 17, 100, 50}},
        // The world origin already carries the parent's scale; only the size is scaled again.
        {"under a parent scaled 2", 2, Vec2(0, 0), {20, 20, 200, 100}},
    };
    for (const Case& c : cases) {
        Node* parent = Node::create();
        parent->setScale(c.parentScale);
        parent->setPosition(c.parentPosition);
        ClippingRectangleNode* clipper = ClippingRectangleNode::create(Rect(10, 10, 100, 50));
        clipper->addChild(solidRect(0, 0, 1, 1));
        parent->addChild(clipper);
        test::GLCallRecorder recorder;
        renderNode(parent);
        // The whole list is compared, so a second glScissor call in the same render would fail the
        // case as well as wrong numbers would.
        EXPECT_EQ(recorder.calls({"glScissor"}), (std::vector<test::GLCall>{{"glScissor", c.scissor}})) << c.name;
        EXPECT_FALSE(glCheck(glIsEnabled(GL_SCISSOR_TEST))) << c.name;
    }
}

TEST_F(ClippingRectangleNodeTest, ChildrenDrawInsideTheRegionOrEverywhereWhenDisabled)
{
    ClippingRectangleNode* clipper = ClippingRectangleNode::create(Rect(8, 8, 16, 16));
    clipper->addChild(solidRect(0, 0, kViewSize, kViewSize));
    renderNode(clipper);
    EXPECT_EQ(pixel(8, 8), kRed);
    EXPECT_EQ(pixel(23, 23), kRed);
    // The region runs from 8 to 24 on both axes, so 23 is the last pixel inside it and 24 the
    // first one out.
    EXPECT_EQ(pixel(24, 24), kBlack);
    EXPECT_EQ(pixel(7, 12), kBlack);

    clipper->setClippingEnabled(false);
    clearFrame();
    // Made after clearFrame, so the counts below cover the node's own render and nothing from the
    // clearing.
    test::GLCallRecorder recorder;
    renderNode(clipper);
    EXPECT_EQ(pixel(40, 40), kRed);
    EXPECT_EQ(recorder.count("glScissor"), 0);
    EXPECT_EQ(recorder.count("glEnable"), 0);
}

} // namespace
} // namespace mica
