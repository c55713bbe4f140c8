/*
 * Draws small node trees through a real GL context and checks what a NodeGrid puts on screen, in
 * which order and into which framebuffer. Probe nodes queue a command during visit and write to
 * the shared `drawn` log only when the renderer executes it, so the log says when and where
 * drawing really happened. A test builds a tree, calls frame() or visits and renders by hand, then
 * reads the log, the recorded GL calls or the pixels. Nothing empties the log between frames
 * except the test itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "actions/ActionGrid3D.h"
#include "actions/ActionTiledGrid.h"
#include "actions/Grid.h"
#include "actions/gl/GridTestFixture.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLFunctions.h"
#include "renderer/Renderer.h"
#include "scene/NodeGrid.h"
#include "support/GLCallRecorder.h"
#include "support/GoldenImage.h"

namespace mica {
namespace {

// Side of the square read back, in pixels. Other numbers hang on it: 64 / 16 gives four checker
// cells a side, and 64 / 256 gives tiles a quarter of a pixel wide.
constexpr int kFrame = 64;

// A node whose command, when the renderer reaches it, logs its name (with "@fbo" when drawing
// into a framebuffer object) and runs an optional drawing function.
class Probe : public Node {
public:
    // The log is borrowed and must outlive the last render. The probe is returned autoreleased, so
    // the caller has to hand it to a node that keeps it.
    static Probe* create(std::vector<std::string>* log, const std::string& name,
                         std::function<void()> paint = nullptr)
    {
        auto* probe = new Probe();
        probe->m_log = log;
        probe->m_paint = std::move(paint);
        probe->setName(name);
        probe->autorelease();
        return probe;
    }
    void draw(Renderer* renderer, const Mat4&, uint32_t) override
    {
        m_command.init(0);
        m_command.func = [this] {
            // Framebuffer 0 is the default one, so another binding at this moment means the
            // drawing is being captured.
            GLint bound = 0;
            glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound));
            m_log->push_back(getName() + (bound != 0 ? "@fbo" : ""));
            if (m_paint)
                m_paint();
        };
        // The renderer gets the address of a member, so the probe must stay alive until render()
        // has run.
        renderer->addCommand(&m_command);
    }

private:
    std::vector<std::string>* m_log{nullptr};
    std::function<void()> m_paint;
    CustomCommand m_command;
};

// A 16-pixel checkerboard of four colours, painted straight into the bound framebuffer.
void paintChecker()
{
    const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    // glClear ignores the viewport but obeys the scissor box, which lets a clear paint a single
    // cell.
    glCheck(glEnable(GL_SCISSOR_TEST));
    for (int y = 0; y < kFrame / 16; ++y) {
        for (int x = 0; x < kFrame / 16; ++x) {
            // Row 0, at the bottom, runs red, green, blue, white; row 1 is shifted by two and runs
            // blue, white, red, green.
            const float* c = colours[(x + 2 * y) % 4];
            glCheck(glScissor(x * 16, y * 16, 16, 16));
            glCheck(glClearColor(c[0], c[1], c[2], 1));
            glCheck(glClear(GL_COLOR_BUFFER_BIT));
        }
    }
    // Left on, the scissor would confine later clears to the last cell.
    glCheck(glDisable(GL_SCISSOR_TEST));
}

class NodeGridTest : public test::GridTestFixture {
protected:
    void SetUp() override
    {
        test::GridTestFixture::SetUp();
        renderer = director->getRenderer();
    }
    void frame(Node* root)
    {
        // Set again for each frame because a probe's paint function may have left another clear
        // colour behind.
        glCheck(glClearColor(0, 0, 0, 1));
        glCheck(glClear(GL_COLOR_BUFFER_BIT));
        root->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
    }

    Renderer* renderer{nullptr};
    std::vector<std::string> drawn;
};

TEST_F(NodeGridTest, WithoutAGridTheTargetDrawsBeforeTheChildren)
{
    NodeGrid* node = NodeGrid::create();
    scene->addChild(node);
    // Added in the opposite order to their z values, so the expected log shows sorting (-1 before
    // 1) and not insertion order.
    node->addChild(Probe::create(&drawn, "child"), 1);
    node->addChild(Probe::create(&drawn, "below"), -1);
    node->setTarget(Probe::create(&drawn, "target"));
    frame(node);
    EXPECT_EQ(drawn, (std::vector<std::string>{"target", "below", "child"}));

    // An inactive grid draws the same way, straight to the screen.
    node->setGrid(Grid3D::create(Size(2, 2)));
    drawn.clear();
    frame(node);
    EXPECT_EQ(drawn, (std::vector<std::string>{"target", "below", "child"}));

    node->setVisible(false);
    drawn.clear();
    frame(node);
    EXPECT_TRUE(drawn.empty());
}

TEST_F(NodeGridTest, AnActiveGridCapturesAtRenderTimeOnly)
{
    NodeGrid* node = NodeGrid::create();
    scene->addChild(node);
    node->addChild(Probe::create(&drawn, "child"));
    // Starting the action is enough to install an active grid; no update is needed before the
    // first draw.
    Waves3D::create(1, Size(4, 4), 1, 4)->startWithTarget(node);
    ASSERT_TRUE(node->getGrid() && node->getGrid()->isActive());

    const Director::Projection projection = director->getProjection();
    const Mat4 projectionMatrix = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    {
        test::GLCallRecorder recorder;
        node->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        // The streamed message is evaluated only when the check fails, so calls()[0] is never read
        // from an empty list.
        EXPECT_TRUE(recorder.calls().empty()) << "visit changes no GL state; first call: " << recorder.calls()[0];
        EXPECT_EQ(director->getProjection(), projection);
        EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION), projectionMatrix);

        renderer->render();
        // This probe has no paint function and issues no draw call, so the single one counted
        // belongs to the grid.
        EXPECT_EQ(recorder.count("glDrawElements"), 1) << "the mesh is drawn once";
        EXPECT_GT(recorder.count("glBindFramebuffer"), 0);
    }
    EXPECT_EQ(drawn, (std::vector<std::string>{"child@fbo"}));
    // Starts at -1 so that a query that writes nothing cannot pass for framebuffer 0.
    GLint bound = -1;
    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound));
    EXPECT_EQ(bound, 0) << "the capture gives the framebuffer back";
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION), projectionMatrix);

    // Once stopped, the node draws plainly again.
    StopGrid::create()->startWithTarget(node);
    drawn.clear();
    frame(node);
    EXPECT_EQ(drawn, (std::vector<std::string>{"child"}));
}

TEST_F(NodeGridTest, SettingTheHeldGridOrTargetKeepsItAlive)
{
    NodeGrid* node = NodeGrid::create();
    Grid3D* grid = Grid3D::create(Size(1, 1));
    Node* target = Node::create();
    node->setGrid(grid);
    node->setTarget(target);
    // Counted once the node already holds both objects: setting them again must neither add a
    // reference nor drop one.
    const unsigned int gridCount = grid->getReferenceCount();
    const unsigned int targetCount = target->getReferenceCount();
    node->setGrid(grid);
    node->setTarget(target);
    EXPECT_EQ(grid->getReferenceCount(), gridCount);
    EXPECT_EQ(target->getReferenceCount(), targetCount);
    EXPECT_EQ(node->getGrid(), grid);
    EXPECT_EQ(node->getTarget(), target);
    node->setGrid(nullptr);
    node->setTarget(nullptr);
    // Reading the count here relies on the grid having another hold besides the node's, which has
    // just been given up.
    EXPECT_EQ(grid->getReferenceCount(), gridCount - 1);
}

TEST_F(NodeGridTest, WavesBendTheCapturedPicture)
{
    NodeGrid* node = NodeGrid::create();
    scene->addChild(node);
    node->addChild(Probe::create(&drawn, "checker", paintChecker));
    Waves* waves = Waves::create(1, Size(8, 8), 1, 8, true, true);
    waves->startWithTarget(node);
    // The action is stepped by hand, so no clock takes part and the wave stands at the same point
    // on each run.
    waves->update(0.25f);
    EXPECT_TRUE(test::renderedFrameMatchesGolden("scene/gl/goldens/waves_quarter.png", kFrame, kFrame, 2,
                                                 [&] { frame(node); }, {8, 0.01}));

    // Without amplitude the picture comes through the grid unchanged, the right way up.
    waves->setAmplitude(0);
    // Applied again at the same point so that the grid's vertices are worked out with the new
    // amplitude.
    waves->update(0.25f);
    frame(node);
    const std::vector<uint8_t> pixels = test::glTestContext().readPixels(0, 0, kFrame, kFrame);
    auto at = [&](int x, int y) {
        // The rows read back start at the top while y counts up from the bottom: at(8, 8) reads
        // row 55, byte (55 * 64 + 8) * 4 = 14112.
        const size_t i = (static_cast<size_t>(kFrame - 1 - y) * kFrame + static_cast<size_t>(x)) * 4;
        return std::vector<int>{pixels[i], pixels[i + 1], pixels[i + 2]};
    };
    // The points are the centres of the four bottom-left cells. An upside-down picture would give
    // blue here, from cell (0, 3).
    EXPECT_EQ(at(8, 8), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(24, 8), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(at(8, 24), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(at(24, 24), (std::vector<int>{255, 255, 255}));
}

TEST_F(NodeGridTest, TiledEffectsDrawEveryTileOfALargeGrid)
{
    // 256 x 128 tiles of exactly 0.25 x 0.5 pixels: 32,768 tiles, twice what 16-bit indices reach
    // at four vertices a tile. Tiles that abut exactly leave no pixel uncovered.
    NodeGrid* node = NodeGrid::create();
    scene->addChild(node);
    node->addChild(Probe::create(&drawn, "red", [] {
        glCheck(glClearColor(1, 0, 0, 1));
        glCheck(glClear(GL_COLOR_BUFFER_BIT));
    }));
    const Size gridSize(256, 128);
    // At these settings the tiles are whole and in their own places, so the right picture is plain
    // red; a missing tile would show the black that frame() clears to.
    const struct {
        const char* name;
        GridAction* action;
    } cases[] = {
        {"TurnOffTiles at its start", TurnOffTiles::create(1, gridSize)},
        {"ShuffleTiles at its start", ShuffleTiles::create(1, gridSize, 5)},
        {"WavesTiles3D without amplitude", WavesTiles3D::create(1, gridSize, 1, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.action, nullptr);
        // The node is shared, so from the second case on an action starts on a node that already
        // carries a grid.
        c.action->startWithTarget(node);
        c.action->update(0);
        frame(node);
        const std::vector<uint8_t> pixels = test::glTestContext().readPixels(0, 0, kFrame, kFrame);
        int notRed = 0;
        // Steps over four bytes a pixel and adds at most one for each; alpha is not compared.
        for (size_t i = 0; i < pixels.size(); i += 4)
            notRed += pixels[i] != 255 || pixels[i + 1] != 0 || pixels[i + 2] != 0;
        EXPECT_EQ(notRed, 0) << "of " << kFrame * kFrame << " pixels";
    }
}

} // namespace
} // namespace mica
