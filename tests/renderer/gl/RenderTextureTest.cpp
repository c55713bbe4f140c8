/*
 * Exercises RenderTexture on a real GL context: drawing into it, reading it back, saving it to
 * files and drawing its sprite. The usual path is begin, a visit by hand that queues the node's
 * commands, and end, which draws the pass into the texture at once; the frame's render() then
 * handles what still waits, saves above all. Results are read through newImage, from the saved
 * files or from the screen. Renderer, director, settings and the writable folder are shared, so
 * tests put back what they change. Many tests are about lifetime: nodes changed, released or left
 * in open passes while commands may still refer to them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/base/Settings.h"
#include "core/base/WeakRef.h"
#include "core/frame/Scheduler.h"
#include "core/frame/Configuration.h"
#include "core/image/Image.h"
#include "platform/linux/FileUtilsLinux.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLFunctions.h"
#include "scene/DrawNode.h"
#include "scene/RenderTexture.h"
#include "scene/SceneUtils.h"
#include "scene/Sprite.h"
#include "renderer/Texture2D.h"
#include "text/Label.h"
#include "support/GLCallRecorder.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "ViewFixture.h"

namespace mica {
namespace {

using test::Rgba;

const Rgba kRed{255, 0, 0, 255};
const Rgba kBlue{0, 0, 255, 255};

Rgba imagePixel(Image* image, int x, int row)
{
    // Assumes four bytes per pixel and rows without padding. Row 0 is the first row in memory,
    // which is the top or the bottom one depending on the argument given to newImage. The cast
    // comes first so that the product is computed as size_t.
    const uint8_t* p = image->getData() + (static_cast<std::size_t>(row) * image->getWidth() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A node whose transparent command records the framebuffer bound when the renderer reaches it.
class TransparentProbe : public Node {
public:
    static TransparentProbe* create()
    {
        auto* probe = new TransparentProbe();
        // The pool owns the probe, so a test that uses it must not drain the pool before the
        // command has run.
        probe->autorelease();
        return probe;
    }
    void draw(Renderer* renderer, const Mat4&, uint32_t) override
    {
        // The command is a member because the renderer is handed its address and runs it later; a
        // local would be gone by then.
        m_command.init(1);
        m_command.setTransparent(true);
        m_command.func = [this] {
            GLint bound = 0;
            glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound));
            framebuffers.push_back(bound);
        };
        renderer->addCommand(&m_command);
    }
    // One entry for each run of the command, so the size tells how often it ran and the value
    // tells where it drew.
    std::vector<GLint> framebuffers;

private:
    CustomCommand m_command;
};

// Adds a temporary directory to the view fixture and makes it the writable folder, so the bare
// file names the tests give to saveToFile end up there.
class RenderTextureTest : public test::ViewFixture {
protected:
    void SetUp() override
    {
        test::ViewFixture::SetUp();
        ASSERT_TRUE(dir.valid());
        // The trailing slash is needed because file names are appended directly: the tests expect
        // the folder, "/" and the name as the path.
        FileUtilsLinux::setWritableFolder(dir.path().string() + "/");
    }
    void TearDown() override
    {
        // Undone before the directory member is destroyed, which happens only after TearDown.
        FileUtilsLinux::setWritableFolder("");
        test::ViewFixture::TearDown();
    }

    // A red square at the origin and a green dot, in window points.
    static DrawNode* picture()
    {
        DrawNode* node = DrawNode::create();
        // The square fills pixels 0 to 7 on both axes, and the dot of radius 6 reaches from 14 to
        // 26, so (10, 2) and (2, 29) show the background.
        node->drawSolidRect(Vec2(0, 0), Vec2(8, 8), Color4F(1, 0, 0, 1));
        node->drawDot(Vec2(20, 20), 6, Color4F(0, 1, 0, 1));
        return node;
    }

    // Clears the texture to blue and draws the picture into it, then renders the frame.
    void paint(RenderTexture* target, Node* content)
    {
        target->beginWithClear(0, 0, 1, 1);
        // Visited by hand, outside any scene: the identity is the parent transform and the dirty
        // flag makes the node work out its own.
        content->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        target->end();
        renderer->render();
    }

    static std::string firstBytes(const std::string& path, std::size_t count)
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(count, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(count));
        // Cut to what was really read: a shorter file gives fewer bytes, and one that cannot be
        // opened gives an empty string.
        return bytes.substr(0, static_cast<std::size_t>(in.gcount()));
    }

    test::TempDir dir;
};

TEST_F(RenderTextureTest, DrawsBetweenBeginAndEndIntoItsTextureOnly)
{
    RenderTexture* target = RenderTexture::create(32, 32);
    ASSERT_NE(target, nullptr);
    // A colour that neither the pass nor the test's background uses, so finding it again
    // afterwards shows that it was restored and not just left at some default.
    glCheck(glClearColor(0.25f, 0.5f, 0.75f, 1));
    paint(target, picture());

    // The screen is untouched, its framebuffer and viewport are back, and so is the clear colour.
    EXPECT_EQ(pixel(2, 2), (Rgba{0, 0, 0, 255}));
    GLint bound = 0;
    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound));
    EXPECT_EQ(static_cast<GLuint>(bound), view->getFramebuffer());
    GLint viewport[4] = {};
    glCheck(glGetIntegerv(GL_VIEWPORT, viewport));
    EXPECT_EQ((std::vector<int>(viewport, viewport + 4)), (std::vector<int>{0, 0, kViewSize, kViewSize}));
    GLfloat clearColor[4] = {};
    glCheck(glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor));
    EXPECT_EQ((std::vector<float>(clearColor, clearColor + 4)), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));

    // Top row first: the red square is in the image's bottom-left corner.
    Image* image = target->newImage(true);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->getWidth(), 32);
    // Row 29 from the top is y = 31 - 29 = 2 from the bottom, inside the square. In the same way
    // row 11 is y = 20, the centre of the dot.
    EXPECT_EQ(imagePixel(image, 2, 29), kRed);
    EXPECT_EQ(imagePixel(image, 2, 2), kBlue);
    EXPECT_EQ(imagePixel(image, 20, 11), (Rgba{0, 255, 0, 255}));
    // With two texture pixels to a point the square would reach x = 16 and this pixel would be
    // red.
    EXPECT_EQ(imagePixel(image, 10, 29), kBlue) << "one window point is one texture pixel";
    std::vector<uint8_t> rgba(image->getData(), image->getData() + image->getDataLen());
    EXPECT_TRUE(test::matchesGolden("renderer/gl/goldens/render_texture_contents.png", 32, 32, rgba));
    // The image from newImage belongs to the caller, who must release it.
    image->release();

    Image* bottomUp = target->newImage(false);
    EXPECT_EQ(imagePixel(bottomUp, 2, 2), kRed) << "GL's bottom row first";
    bottomUp->release();
}

// Targets of odd widths in every format, made and read back after other code left the pack and
// unpack alignments at 8: each row comes back as drawn.
TEST_F(RenderTextureTest, OddWidthsOfEveryFormatReadBackTheirOwnRows)
{
    using PF = Texture2D::PixelFormat;
    struct Case {
        const char* name;
        PF format;
    } formats[] = {{"RGBA8888", PF::RGBA8888}, {"RGB888", PF::RGB888}, {"RGB565", PF::RGB565}, {"RGBA4444", PF::RGBA4444}};
    // Rows of these widths do not end on a multiple of 8 bytes. In RGBA, 17 pixels take 68 bytes,
    // which an alignment of 8 would pad to 72 and so shift each following row by 4.
    const int sizes[][2] = {{17, 13}, {63, 47}};
    for (const auto& f : formats) {
        for (const auto& size : sizes) {
            const int width = size[0];
            const int height = size[1];
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(width) + " x " + std::to_string(height));
            // Pixel store settings are global GL state, so both are set again before each target,
            // in case the one before changed them.
            glCheck(glPixelStorei(GL_PACK_ALIGNMENT, 8));
            glCheck(glPixelStorei(GL_UNPACK_ALIGNMENT, 8));
            RenderTexture* target = RenderTexture::create(width, height, f.format);
            ASSERT_NE(target, nullptr);
            DrawNode* square = DrawNode::create();
            square->drawSolidRect(Vec2(0, 0), Vec2(8, 8), Color4F(1, 0, 0, 1));
            paint(target, square);
            Image* image = target->newImage(false);
            ASSERT_NE(image, nullptr);
            ASSERT_EQ(image->getWidth(), width);
            // Mismatches are counted, so a shifted picture gives one failure and not hundreds. The
            // comparison can be exact even in 16-bit formats, because each channel is either 0 or
            // full. Rows come bottom first here, which puts the square at y < 8.
            int wrong = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    wrong += imagePixel(image, x, y) != (x < 8 && y < 8 ? kRed : kBlue);
            EXPECT_EQ(wrong, 0);
            image->release();
        }
    }
}

TEST_F(RenderTextureTest, SizeFollowsTheContentScaleAndTheDepthFormatDecidesTheAttachments)
{
    director->setContentScaleFactor(2);
    RenderTexture* scaled = RenderTexture::create(100, 50);
    // Reset before the first assertion, because a failing ASSERT leaves the test and would
    // otherwise keep the scale at 2.
    director->setContentScaleFactor(1);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->getTexture()->getPixelsWide(), 200);
    EXPECT_EQ(scaled->getTexture()->getPixelsHigh(), 100);
    EXPECT_EQ(scaled->getDepthRenderbuffer(), 0u);

    // Returns the name of the object attached to the target's framebuffer. The query works on the
    // bound framebuffer, so the target's is bound for the call and the earlier one put back. The
    // name starts at 0, which stands for nothing attached.
    const auto attached = [](RenderTexture* target, GLenum attachment) {
        GLint previous = 0, name = 0;
        glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous));
        glCheck(glBindFramebuffer(GL_FRAMEBUFFER, target->getFramebuffer()));
        glCheck(glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment,
                                                      GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name));
        glCheck(glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous)));
        return static_cast<GLuint>(name);
    };
    RenderTexture* depthStencil =
        RenderTexture::create(16, 16, Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
    ASSERT_NE(depthStencil, nullptr);
    EXPECT_NE(depthStencil->getDepthRenderbuffer(), 0u);
    // The packed format holds depth and stencil in one renderbuffer, so both attachment points
    // must name the same object.
    EXPECT_EQ(attached(depthStencil, GL_DEPTH_ATTACHMENT), depthStencil->getDepthRenderbuffer());
    EXPECT_EQ(attached(depthStencil, GL_STENCIL_ATTACHMENT), depthStencil->getDepthRenderbuffer());

    RenderTexture* depthOnly = RenderTexture::create(16, 16, Texture2D::PixelFormat::RGBA8888, GL_DEPTH_COMPONENT16);
    ASSERT_NE(depthOnly, nullptr);
    EXPECT_EQ(attached(depthOnly, GL_DEPTH_ATTACHMENT), depthOnly->getDepthRenderbuffer());
    // A pure depth format leaves the stencil attachment empty.
    EXPECT_EQ(attached(depthOnly, GL_STENCIL_ATTACHMENT), 0u);
}

TEST_F(RenderTextureTest, ATargetTheDriverCannotDrawIntoFailsCreation)
{
    struct Case {
        std::string name;
        Texture2D::PixelFormat format;
        GLuint depthFormat;
    };
    for (const Case& c : {Case{"a colour format that cannot be rendered to", Texture2D::PixelFormat::A8, 0},
                          Case{"a colour format as the depth buffer", Texture2D::PixelFormat::RGBA8888, GL_RGBA4}}) {
        // A new capture for each case, so the count of one line covers this failed creation alone.
        test::LogCapture log;
        EXPECT_EQ(RenderTexture::create(16, 16, c.format, c.depthFormat), nullptr) << c.name;
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_NE(lines[0].find("framebuffer is incomplete"), std::string::npos) << lines[0];
    }
    // A failed creation has bound its own framebuffer on the way; the view's must be bound again
    // afterwards.
    GLint bound = 0;
    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound));
    EXPECT_EQ(static_cast<GLuint>(bound), view->getFramebuffer()) << "the binding is restored";
    EXPECT_EQ(RenderTexture::create(0, 16), nullptr);
}

TEST_F(RenderTextureTest, SizesPastTheGLMaximumOrThePixelCapAreRefusedBeforeAllocating)
{
    // Read at run time because the limit differs between drivers.
    const int maxSide = Configuration::getInstance()->getMaxTextureSize();
    ASSERT_GT(maxSide, 0);
    // 4096 is 64 * 64, so the first case below meets the cap exactly, and 65 * 64 = 4160 is the
    // first width past it.
    Settings::getInstance()->set(RenderTexture::kMaxPixelsSetting, "4096");
    struct Case {
        std::string name;
        int width, height;
        const char* logged; // nullptr: made
    };
    // The last two cases may exceed the pixel cap as well, yet the log must name the GL limit.
    // 2147483647 is the largest int; as a float it becomes 2147483648, which no longer fits.
    const Case cases[] = {
        {"at the pixel cap", 64, 64, nullptr},
        {"past the pixel cap", 65, 64, "rendertexture.max_pixels"},
        {"a side past the GL maximum", maxSide + 1, 1, "gl.max_texture_size"},
        {"a side the scale takes past the int range", 2147483647, 1, "gl.max_texture_size"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        RenderTexture* target = RenderTexture::create(c.width, c.height);
        // Creation must fail exactly where a message is expected, so the case at the cap has to
        // give a target.
        EXPECT_EQ(target == nullptr, c.logged != nullptr) << c.name;
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged)) << c.name;
    }
    // Settings are shared by the whole process; without this the small cap would reach the check
    // below and later tests. 4097 * 4097 is 16,785,409 pixels.
    Settings::getInstance()->unset(RenderTexture::kMaxPixelsSetting);
    test::LogCapture log;
    EXPECT_EQ(RenderTexture::create(4097, 4097), nullptr) << "past the default cap";
    EXPECT_TRUE(log.contains("rendertexture.max_pixels"));
}

TEST_F(RenderTextureTest, VisitingBetweenBeginAndEndTouchesNoGLStateAndEndDrawsThePass)
{
    RenderTexture* target = RenderTexture::create(32, 32);
    DrawNode* content = picture();
    // Started after the target is made, so the GL calls of its creation are not recorded.
    test::GLCallRecorder recorder;
    target->beginWithClear(0, 0, 1, 1, 1, 0);
    content->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(recorder.calls().empty()) << recorder.calls().front();
    target->end();
    // Two binds make up a pass: the texture's framebuffer, then the one that was bound before.
    EXPECT_EQ(recorder.count("glBindFramebuffer"), 2) << "the pass is drawn at its end";
    target->clear(1, 1, 1, 1);
    target->clearDepth(1);
    // clear and clearDepth are passes of their own and are drawn at once, which makes three passes
    // and six binds.
    EXPECT_EQ(recorder.count("glBindFramebuffer"), 2 * 3);
    EXPECT_TRUE(target->saveToFile("queued.png"));
    EXPECT_EQ(recorder.count("glBindFramebuffer"), 2 * 3) << "the save waits for the frame";
    renderer->render();
    // Reading the texture back for the file needs one more pair of binds, made during render().
    EXPECT_EQ(recorder.count("glBindFramebuffer"), 2 * 3 + 2);
}

TEST_F(RenderTextureTest, APassLeavesNothingQueuedThatItsNodesCanChange)
{
    RenderTexture* target = RenderTexture::create(32, 32);
    DrawNode* content = picture();
    target->beginWithClear(0, 0, 1, 1);
    content->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    target->end();
    // Anything still queued after end would point into the nodes, which are free to change from
    // here on.
    for (std::size_t id = 0; id < renderer->getRenderQueueCount(); ++id)
        EXPECT_EQ(renderer->getRenderQueueSize(static_cast<int>(id)), 0u) << "queue " << id;

    // A transparent command of the pass is drawn with it, into the texture, not with the frame's.
    TransparentProbe* probe = TransparentProbe::create();
    TransparentProbe* onScreen = TransparentProbe::create();
    // Visited outside any pass, so its command belongs to the frame and must still be waiting when
    // the pass below has been drawn.
    onScreen->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    target->begin();
    probe->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    target->end();
    // Exactly one entry: the command ran once, at end, with the texture's framebuffer bound.
    EXPECT_EQ(probe->framebuffers, (std::vector<GLint>{static_cast<GLint>(target->getFramebuffer())}));
    EXPECT_EQ(renderer->getTransparentQueueSize(), 1u) << "the frame's own stays for the frame";
    EXPECT_TRUE(onScreen->framebuffers.empty());
    Image* image = target->newImage(false);
    EXPECT_EQ(imagePixel(image, 2, 2), kRed) << "drawn before the frame's render";
    image->release();

    // The node's buffers grow and change before the frame is drawn: the texture keeps the pass.
    content->clear();
    // Enough dots to outgrow the node's vertex storage. They cover (2, 2) in green, so a pass that
    // read the node only now would show green there and not red.
    for (int i = 0; i < 500; ++i)
        content->drawDot(Vec2(2, 2), 6, Color4F(0, 1, 0, 1));
    renderer->render();
    image = target->newImage(false);
    EXPECT_EQ(imagePixel(image, 2, 2), kRed);
    EXPECT_EQ(imagePixel(image, 20, 2), kBlue);
    image->release();
}

TEST_F(RenderTextureTest, ManyPairsInOneFrameReuseOneQueueAndNestedPassesDrawInOrder)
{
    RenderTexture* target = RenderTexture::create(32, 32);
    DrawNode* dot = DrawNode::create();
    dot->drawDot(Vec2(4, 4), 2, Color4F(1, 1, 1, 1));
    target->clear(0, 0, 0, 1);
    // Counted after the clear, which is a pass itself, so a queue it may have added is part of the
    // starting number.
    const std::size_t queues = renderer->getRenderQueueCount();
    // With a queue for each pair the count would rise by 2000.
    for (int i = 0; i < 2000; ++i) {
        target->begin();
        dot->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        target->end();
    }
    EXPECT_LE(renderer->getRenderQueueCount(), queues + 1) << "one queue serves every pair in turn";
    renderer->render();

    // A pass inside another: the inner one is drawn at its end, so the outer pass shows its result.
    RenderTexture* inner = RenderTexture::create(16, 16);
    target->beginWithClear(0, 0, 1, 1);
    inner->beginWithClear(1, 0, 0, 1);
    inner->end();
    // Drawn at the origin of the outer pass. The inner sprite is centred on its node, so it covers
    // -8 to 8 on each axis: (2, 2) lies inside, (20, 20) outside.
    inner->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    target->end();
    // Two passes were open at the same time, so a second extra queue is allowed.
    EXPECT_LE(renderer->getRenderQueueCount(), queues + 2);
    Image* image = target->newImage(false);
    EXPECT_EQ(imagePixel(image, 2, 2), kRed) << "the inner texture, drawn into the outer one";
    EXPECT_EQ(imagePixel(image, 20, 20), kBlue);
    image->release();

    test::LogCapture log;
    // One end too many is logged and dropped; the render after it must still work.
    target->end();
    EXPECT_TRUE(log.contains("end without begin"));
    renderer->render();
}

TEST_F(RenderTextureTest, ManyNestedPassesDrawAndLeaveNoQueuesAfterTheFrame)
{
    RenderTexture* target = RenderTexture::create(32, 32);
    DrawNode* dot = DrawNode::create();
    dot->drawSolidRect(Vec2(0, 0), Vec2(8, 8), Color4F(1, 0, 0, 1));
    target->clear(0, 0, 1, 1);
    // Rendered before counting, so the number is that of a renderer at rest, comparable with the
    // one after the last render.
    renderer->render();
    const std::size_t queues = renderer->getRenderQueueCount();
    constexpr int kPasses = 300;
    // All 300 passes are opened before the first is ended, unlike the pairs above, so none can
    // take over the queue of another.
    for (int i = 0; i < kPasses; ++i) {
        target->begin();
        dot->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    }
    // The passes share one target, so each end closes the innermost one still open.
    for (int i = 0; i < kPasses; ++i)
        target->end();
    Image* image = target->newImage(false);
    EXPECT_EQ(imagePixel(image, 2, 2), kRed);
    EXPECT_EQ(imagePixel(image, 20, 20), kBlue);
    image->release();
    // The extra queues last until the frame is rendered, and only then does the count fall back.
    EXPECT_GT(renderer->getRenderQueueCount(), queues) << "each open pass had a queue of its own";
    renderer->render();
    EXPECT_EQ(renderer->getRenderQueueCount(), queues);
}

// A script that begins and never ends: the frame drawn after it is drawn whole, and a group
// handed out again can never land inside itself.
TEST_F(RenderTextureTest, APassNeverEndedLeavesLaterFramesAlone)
{
    const std::size_t queues = renderer->getRenderQueueCount();
    DrawNode* square = DrawNode::create();
    square->drawSolidRect(Vec2(0, 0), Vec2(8, 8), Color4F(1, 0, 0, 1));
    test::LogCapture log;
    for (int frame = 0; frame < 5; ++frame) {
        RenderTexture* target = RenderTexture::create(16, 16);
        // Held by the test, because the passes opened next are still open when the frame is
        // rendered.
        target->retain();
        // Two passes of the same target are left open, one inside the other.
        target->begin();
        target->begin();
        renderer->render();
        // The screen is blackened by hand, so red found below must come from the square drawn in
        // this round.
        glCheck(glClearColor(0, 0, 0, 1));
        glCheck(glClear(GL_COLOR_BUFFER_BIT));
        // The next frame: what it visits goes to the screen, not into the open pass.
        square->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
        EXPECT_EQ(pixel(2, 2), kRed) << "frame " << frame;
        target->begin(); // drops the passes the earlier frame left open
        target->end();
        target->release();
        renderer->render();
    }
    EXPECT_TRUE(log.contains("left open"));
    EXPECT_TRUE(log.contains("never ended"));
    // Each round begins three passes, 15 over the five rounds. Queues that were not taken back
    // would show up far above a growth of three.
    EXPECT_LE(renderer->getRenderQueueCount(), queues + 3) << "the queues of dropped passes are used again";
}

TEST_F(RenderTextureTest, EachBeginEndPairOfAFrameDrawsItsContentOnce)
{
    // Brush strokes in separate pairs, as a painting game queues them: half-transparent white
    // over transparent black must come out half covered, not doubled.
    RenderTexture* target = RenderTexture::create(32, 32);
    target->clear(0, 0, 0, 0);
    // The strokes lie apart, x 0 to 8 and 16 to 24, so each can be measured on its own.
    DrawNode* strokes[2] = {DrawNode::create(), DrawNode::create()};
    strokes[0]->drawSolidRect(Vec2(0, 0), Vec2(8, 8), Color4F(1, 1, 1, 0.5f));
    strokes[1]->drawSolidRect(Vec2(16, 0), Vec2(24, 8), Color4F(1, 1, 1, 0.5f));
    // Reset after the clear, so the counter covers the two strokes alone.
    renderer->resetDrawCounters();
    for (DrawNode* stroke : strokes) {
        target->begin();
        stroke->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        target->end();
    }
    renderer->render();
    EXPECT_EQ(renderer->getDrawCallCount(), 2);
    Image* image = target->newImage(false);
    // One sample in each stroke. Half cover is 0.5 * 255 = 127.5 in alpha and, over black, in red
    // too. A stroke drawn twice would reach 0.5 + 0.5 * 0.5 = 0.75, about 191.
    for (int x : {2, 18}) {
        EXPECT_NEAR(imagePixel(image, x, 2)[3], 128, 1) << x;
        EXPECT_NEAR(imagePixel(image, x, 2)[0], 128, 1) << x;
    }
    image->release();
}

TEST_F(RenderTextureTest, SavesWhenTheRendererGetsThereAndReportsTheOutcome)
{
    RenderTexture* target = RenderTexture::create(32, 32);
    DrawNode* content = picture();
    struct Saved {
        int calls{0};
        std::string path;
    };
    // Makes a callback that writes into the given record. It holds a reference, so the record has
    // to live until the render that runs the callback.
    const auto record = [](Saved& saved) {
        return [&saved](RenderTexture*, const std::string& path) {
            ++saved.calls;
            saved.path = path;
        };
    };

    Saved png;
    target->beginWithClear(0, 0, 1, 0.5f);
    content->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    target->end();
    // The extension is matched without regard to case: the file must come back with its alpha,
    // which the JPEG fallback below would lose.
    EXPECT_TRUE(target->saveToFile("Shot.PNG", true, record(png)));
    EXPECT_EQ(png.calls, 0) << "written when the renderer reaches the command";
    renderer->render();
    ASSERT_EQ(png.calls, 1);
    EXPECT_EQ(png.path, dir.path().string() + "/Shot.PNG");
    auto* image = new Image();
    ASSERT_TRUE(image->initWithImageFile(png.path));
    EXPECT_TRUE(image->hasAlpha());
    EXPECT_EQ(imagePixel(image, 2, 29), kRed);
    // Cleared with an alpha of 0.5, which is 128 as a byte.
    EXPECT_EQ(imagePixel(image, 2, 2)[3], 128) << "the cleared alpha is kept";
    image->release();

    // Neither ".png" nor ".jpg": JPEG data without alpha under that very name.
    Saved bmp;
    EXPECT_TRUE(target->saveToFile("odd.bmp", true, record(bmp)));
    renderer->render();
    ASSERT_EQ(bmp.calls, 1);
    // FF D8 FF are the bytes a JPEG file starts with.
    EXPECT_EQ(firstBytes(bmp.path, 3), "\xFF\xD8\xFF");

    // A file that cannot be written reaches the callback with no path; no name is refused at once.
    Saved failed{0, "unchanged"};
    test::LogCapture log;
    // True means only that the save was queued. The missing folder is noticed when the file is
    // written, and the empty path is how the caller learns of it.
    EXPECT_TRUE(target->saveToFile("missing/folder/x.png", true, record(failed)));
    renderer->render();
    EXPECT_EQ(failed.calls, 1);
    EXPECT_EQ(failed.path, "");
    // Refused before anything is queued, so the callback does not run and the count stays at 1.
    EXPECT_FALSE(target->saveToFile("", true, record(failed)));
    renderer->render();
    EXPECT_EQ(failed.calls, 1);
}

// Saved file pixels, top row first: (x, row from the top).
Rgba filePixel(const std::string& path, int x, int row)
{
    auto* image = new Image();
    Rgba result;
    // Reads pixels only from an image that loaded; otherwise the default colour is returned.
    if (image->initWithImageFile(path))
        result = imagePixel(image, x, row);
    image->release();
    return result;
}

TEST_F(RenderTextureTest, EachClearAndSaveOfAFrameKeepsItsOwnValuesFileAndCallback)
{
    RenderTexture* target = RenderTexture::create(32, 32);
    std::vector<std::string> called;
    const auto record = [&called](const char* which) {
        // The inner brackets matter: ":" + path makes a string first, whereas which + ":" would
        // add two pointers and not compile.
        return [&called, which](RenderTexture*, const std::string& path) { called.push_back(which + (":" + path)); };
    };
    // The saves sit between two paintings: each file shows what was drawn before it.
    target->clear(0, 0, 1, 1);
    // A save that read the texture at render time, after both clears, would find red and write it
    // to both files.
    EXPECT_TRUE(target->saveToFile("blue.png", true, record("first")));
    target->clear(1, 0, 0, 1);
    EXPECT_TRUE(target->saveToFile("red.png", true, record("second")));
    renderer->render();
    const std::string folder = dir.path().string() + "/";
    // The callbacks run in the order in which the saves were asked for, each with its own path.
    EXPECT_EQ(called, (std::vector<std::string>{"first:" + folder + "blue.png", "second:" + folder + "red.png"}));
    EXPECT_EQ(filePixel(folder + "blue.png", 4, 4), kBlue);
    EXPECT_EQ(filePixel(folder + "red.png", 4, 4), kRed);

    // Saves past the cap wait for no render; after the render the count starts again.
    Settings::getInstance()->set(RenderTexture::kMaxSavesSetting, "2");
    called.clear();
    test::LogCapture log;
    EXPECT_TRUE(target->saveToFile("a.png", true, record("a")));
    EXPECT_TRUE(target->saveToFile("b.png", true, record("b")));
    // Third save under a cap of two: it answers false at once and its callback is never called, so
    // "c" is missing from the final list.
    EXPECT_FALSE(target->saveToFile("c.png", true, record("c")));
    EXPECT_TRUE(log.contains("rendertexture.max_saves_per_frame"));
    renderer->render();
    // The render emptied the queue of saves, so there is room again.
    EXPECT_TRUE(target->saveToFile("d.png", true, record("d")));
    renderer->render();
    Settings::getInstance()->unset(RenderTexture::kMaxSavesSetting);
    EXPECT_EQ(called, (std::vector<std::string>{"a:" + folder + "a.png", "b:" + folder + "b.png",
                                                "d:" + folder + "d.png"}));
}

// A save asked while the frame renders (a chained autosave, a capture's callback, a draw
// handler) finds the frame's queue already walked: it keeps the picture of that moment and is
// written, and called back, from the next update, over whatever that frame draws first.
TEST_F(RenderTextureTest, ASaveAskedWhileTheFrameDrawsIsWrittenAndCalledBackLater)
{
    RenderTexture* target = RenderTexture::create(32, 32);
    target->retain();
    // Outlives the renders below, since the renderer is given its address and not a copy.
    CustomCommand handler;
    // Counts the saves that were accepted and those refused at the call, and collects the paths
    // handed to the callbacks afterwards.
    struct Asked {
        int answers{0};
        int refused{0};
        std::vector<std::string> written;
    };
    // Each road asks for "late.png" once while the frame renders, and `extra` more saves.
    const auto askLate = [&](Asked& asked, int extra) {
        // Runs extra + 1 times: with extra = 2 it asks for "late.png", "late1.png" and
        // "late2.png".
        for (int i = 0; i <= extra; ++i) {
            const bool answer = target->saveToFile(i == 0 ? "late.png" : "late" + std::to_string(i) + ".png", true,
                                                   [&asked](RenderTexture*, const std::string& path) {
                                                       asked.written.push_back(path);
                                                   });
            ++(answer ? asked.answers : asked.refused);
        }
    };
    // Three ways to have code run in the middle of render(). Each ask only sets this up; the late
    // saves are asked for when the frame is rendered.
    const struct {
        const char* road;
        std::function<void(Asked&, int)> ask;
    } roads[] = {
        {"another save's callback",
         [&](Asked& asked, int extra) {
             // extra is copied because the callback runs after ask has returned, when the
             // parameter is gone. The record it refers to is declared in the loop below and is
             // still alive then.
             target->saveToFile("first.png", true, [&, extra](RenderTexture*, const std::string&) { askLate(asked, extra); });
         }},
        {"a screen capture's callback",
         [&](Asked& asked, int extra) {
             utils::captureScreen([&, extra](bool, const std::string&) { askLate(asked, extra); }, "screen.png");
         }},
        {"a draw handler",
         [&](Asked& asked, int extra) {
             handler.init(0);
             handler.func = [&, extra] { askLate(asked, extra); };
             renderer->addCommand(&handler);
         }},
    };
    const std::string late = dir.path().string() + "/late.png";
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        // Removes the file of the previous road, so this one cannot pass on an old picture.
        std::remove(late.c_str());
        Asked asked;
        target->clear(1, 0, 0, 1);
        road.ask(asked, 0);
        renderer->render();
        // The save was accepted during the render, but neither file nor callback may come before
        // the next update.
        EXPECT_EQ(asked.answers, 1);
        EXPECT_TRUE(asked.written.empty()) << "written from the next update";
        // The next frame paints before its update ends: the file keeps the picture asked for.
        target->clear(0, 0, 1, 1);
        // The deferred save is written here, after the texture has been asked to turn blue. The
        // file must still be red, the picture at the time of asking.
        director->getScheduler()->update(1.0f / 60);
        renderer->render();
        ASSERT_EQ(asked.written, std::vector<std::string>{late});
        EXPECT_EQ(filePixel(late, 4, 4), kRed);

        // More saves than the setting allows to wait: those past it answer false and never call.
        Settings::getInstance()->set(RenderTexture::kMaxSavesSetting, "2");
        test::LogCapture log;
        Asked capped;
        // Three late saves against a cap of two: two are accepted and later written, one is
        // refused. On the first road "first.png" does not use up one of the two places.
        road.ask(capped, 2);
        renderer->render();
        director->getScheduler()->update(1.0f / 60);
        Settings::getInstance()->unset(RenderTexture::kMaxSavesSetting);
        EXPECT_EQ(capped.answers, 2);
        EXPECT_EQ(capped.refused, 1);
        EXPECT_EQ(capped.written.size(), 2u);
        EXPECT_TRUE(log.contains("wait for the next frame"));
        // Renders once more so that nothing queued by this road is left for the next.
        renderer->render();
    }
    target->release();
}

// An autosave whose callback always asks for the next one: each is written, none inside another.
TEST_F(RenderTextureTest, ASaveAskedFromEverySaveCallbackIsWrittenWithoutNesting)
{
    RenderTexture* target = RenderTexture::create(32, 32);
    target->clear(0, 1, 0, 1);
    // Compares saves accepted with callbacks run. depth is how many callbacks are active at the
    // moment, and deepest is the highest value it reached.
    int asked = 0;
    int written = 0;
    int depth = 0;
    int deepest = 0;
    bool chaining = true;
    // The function refers to itself by reference to ask for the next save, so it has to be a named
    // object that outlives the last callback.
    std::function<void(RenderTexture*, const std::string&)> chain = [&](RenderTexture*, const std::string& path) {
        ++written;
        EXPECT_FALSE(path.empty());
        // Goes above 1 if saveToFile ever ran the callback of the new save before returning to
        // this one.
        deepest = std::max(deepest, ++depth);
        if (chaining && target->saveToFile("chain.png", true, chain))
            ++asked;
        --depth;
    };
    ASSERT_TRUE(target->saveToFile("chain.png", true, chain));
    ++asked;
    for (int frame = 0; frame < 4; ++frame) {
        director->getScheduler()->update(1.0f / 60);
        renderer->render();
    }
    EXPECT_EQ(deepest, 1);
    EXPECT_GE(written, 4) << "at least one a frame";
    // Stops new requests, then one more update and render finishes the save still waiting. Without
    // this round asked would be one ahead of written.
    chaining = false;
    director->getScheduler()->update(1.0f / 60);
    renderer->render();
    EXPECT_EQ(written, asked) << "every save that answered true was written";
}

TEST_F(RenderTextureTest, NodesGoneBeforeTheRenderAreDrawnAndSavedAllTheSame)
{
    // Owned by the scene alone, as a game's nodes are once the frame's pool has drained.
    RenderTexture* target = RenderTexture::create(32, 32);
    DrawNode* content = picture();
    // Opaque green: only the second and fourth byte of each texel are set, the others stay 0.
    std::vector<unsigned char> greenTexels(8 * 8 * 4);
    for (std::size_t i = 0; i < greenTexels.size(); i += 4) {
        greenTexels[i + 1] = 255;
        greenTexels[i + 3] = 255;
    }
    auto* texture = new Texture2D();
    ASSERT_TRUE(texture->initWithData(greenTexels.data(), static_cast<ssize_t>(greenTexels.size()),
                                      Texture2D::PixelFormat::RGBA8888, 8, 8, Size(8, 8)));
    // A plain sprite visited by its parent takes the leaf path of the visit.
    Node* holder = Node::create();
    Sprite* sprite = Sprite::createWithTexture(texture);
    // Gives up the test's own reference; the sprite keeps the texture from here on.
    texture->release();
    // Centred on (28, 4), the 8 x 8 sprite covers x 24 to 32 and y 0 to 8, clear of the square and
    // the dot.
    sprite->setPosition(28, 4);
    holder->addChild(sprite);
    for (Node* node : {static_cast<Node*>(target), static_cast<Node*>(content), holder})
        scene->addChild(node);
    // Drops the pool's references, which leaves the scene as the owner. Without it the pool would
    // keep the nodes alive and the checks below would show nothing.
    PoolManager::getInstance()->getCurrentPool()->clear();
    // Weak references tell whether a node still exists without keeping it alive.
    WeakRef<RenderTexture> weakTarget(target);
    WeakRef<DrawNode> weakContent(content);
    WeakRef<Sprite> weakSprite(sprite);

    int saves = 0;
    std::string savedPath;
    target->beginWithClear(0, 0, 1, 1);
    content->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    holder->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    target->end();
    EXPECT_TRUE(target->saveToFile("gone.png", true, [&](RenderTexture*, const std::string& path) {
        ++saves;
        savedPath = path;
    }));
    // Removing the nodes takes away the scene's references before the frame is rendered. The
    // queued save still needs the target, and that alone keeps it.
    sprite->removeFromParent();
    content->removeFromParent();
    target->removeFromParent();
    EXPECT_NE(weakTarget.get(), nullptr) << "kept for the render";
    // Its pass was drawn at its end: nothing queued reads the sprite any more.
    EXPECT_EQ(weakSprite.get(), nullptr) << "released once its pass was drawn";
    renderer->render();
    EXPECT_EQ(weakTarget.get(), nullptr) << "released once drawn";
    EXPECT_EQ(weakContent.get(), nullptr);
    EXPECT_EQ(weakSprite.get(), nullptr);
    ASSERT_EQ(saves, 1);
    EXPECT_EQ(filePixel(savedPath, 2, 29), kRed) << "the content was drawn";
    // Row 27 from the top is y = 4, the middle of the sprite. Row 10 is y = 21, above it, where
    // the cleared blue shows.
    EXPECT_EQ(filePixel(savedPath, 28, 27), (Rgba{0, 255, 0, 255})) << "the sprite was drawn";
    EXPECT_EQ(filePixel(savedPath, 28, 10), kBlue);
}

TEST_F(RenderTextureTest, AutoDrawRendersItsChildrenIntoItselfEveryFrame)
{
    RenderTexture* target = RenderTexture::create(32, 32);
    // With auto draw a plain visit of the target is enough: it clears what the flags name and
    // draws the children into the texture, with no begin or end from the caller.
    target->setAutoDraw(true);
    target->setClearFlags(GL_COLOR_BUFFER_BIT);
    target->setClearColor(Color4F(0, 0, 1, 1));
    DrawNode* first = DrawNode::create();
    first->drawSolidRect(Vec2(0, 0), Vec2(4, 4), Color4F(1, 0, 0, 1));
    DrawNode* second = DrawNode::create();
    second->drawSolidRect(Vec2(10, 0), Vec2(14, 4), Color4F(0, 1, 0, 1));
    target->addChild(first);
    target->addChild(second);

    renderNode(target);
    Image* image = target->newImage(false);
    EXPECT_EQ(imagePixel(image, 1, 1), kRed);
    EXPECT_EQ(imagePixel(image, 11, 1), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(imagePixel(image, 20, 20), kBlue);
    image->release();

    // The next frame clears first: what moved away is gone.
    first->setPosition(0, 20);
    renderNode(target);
    image = target->newImage(false);
    EXPECT_EQ(imagePixel(image, 1, 1), kBlue);
    EXPECT_EQ(imagePixel(image, 1, 21), kRed);
    image->release();
}

TEST_F(RenderTextureTest, ItsSpriteShowsTheTextureUprightAndIsNeverDrawnIntoItself)
{
    RenderTexture* target = RenderTexture::create(32, 32);
    ASSERT_NE(target->getSprite(), nullptr);
    // The rows of a GL texture start at the bottom, while a sprite expects the top row first, so
    // the sprite is flipped to stand upright.
    EXPECT_TRUE(target->getSprite()->isFlippedY());
    EXPECT_EQ(target->getSprite()->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    EXPECT_EQ(target->getSprite()->getParent(), target);
    paint(target, picture());

    // The sprite is centred on the node: the texture covers (16, 16) to (48, 48) on screen.
    target->setPosition(32, 32);
    clearFrame();
    renderNode(target);
    // Screen (18, 18) is texture pixel (2, 2) and (18, 45) is (2, 29). An unflipped sprite would
    // swap red and blue here.
    EXPECT_EQ(pixel(18, 18), kRed) << "the texture's bottom-left corner, bottom left";
    EXPECT_EQ(pixel(18, 45), kBlue);
    EXPECT_EQ(pixel(10, 10), (Rgba{0, 0, 0, 255}));

    // Auto-drawing with the sprite as a child: the sprite is not drawn into its own texture.
    target->setAutoDraw(true);
    target->setClearFlags(GL_COLOR_BUFFER_BIT);
    target->setClearColor(Color4F(0, 1, 0, 1));
    test::GLCallRecorder recorder;
    renderNode(target);
    Image* image = target->newImage(false);
    // Only the clear colour may be seen. Drawing the sprite here would sample the texture that is
    // being drawn into, which GL leaves undefined.
    EXPECT_EQ(imagePixel(image, 2, 2), (Rgba{0, 255, 0, 255}));
    image->release();
}

// Read from the system's fonts, so the label cases need DejaVu Sans installed at this path.
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Nodes drawn in passes and changed around them, or also queued in the frame's scene: every queued
// command reads storage that is still there (ASan reports any read of a freed block).
TEST_F(RenderTextureTest, NodesChangedAroundPassesKeepWhatQueuedCommandsRead)
{
    // The moment at which a node changes, relative to the passes that draw it. InTheSceneToo also
    // queues the node for the frame first, so a command outside the passes refers to it while it
    // changes.
    enum class When { BeforeEachPass, BetweenPasses, AfterTheLastPass, InTheSceneToo };
    // make gives a new node, and change alters it so that its text, size or vertex storage differs
    // from before; i varies the change from one pass to the next.
    const struct Kind {
        const char* name;
        std::function<Node*()> make;
        std::function<void(Node*, int)> change;
    } kinds[] = {
        {"label", [] { return static_cast<Node*>(Label::createWithTTF("go", kFont, 12)); },
         [](Node* node, int i) {
             auto* label = static_cast<Label*>(node);
             // The text gets longer with each call, and updateContent rebuilds the label at once,
             // not at its next visit.
             label->setString(label->getString() + " word" + std::to_string(i));
             label->updateContent();
         }},
        {"sprite", [] { return static_cast<Node*>(Sprite::create()); },
         [](Node* node, int i) {
             static_cast<Sprite*>(node)->setTextureRect(Rect(0, 0, 4.0f + i, 4));
             node->setScale(1.0f + 0.1f * i);
         }},
        {"draw node", [] { return static_cast<Node*>(picture()); },
         [](Node* node, int i) {
             // Fifty dots at a time make the vertex array grow, so the block an earlier command
             // pointed to may be replaced.
             for (int dot = 0; dot < 50; ++dot)
                 static_cast<DrawNode*>(node)->drawDot(Vec2(4.0f + i, 4), 3, Color4F(0, 1, 0, 1));
         }},
    };
    const struct Timing {
        const char* name;
        When when;
    } timings[] = {
        {"before each pass", When::BeforeEachPass},
        {"between passes", When::BetweenPasses},
        {"after the last pass", When::AfterTheLastPass},
        {"in the scene too", When::InTheSceneToo},
    };
    // No pixels are compared. A combination passes when drawing it neither crashes nor makes ASan
    // report a read of freed memory.
    for (const Kind& kind : kinds) {
        for (const Timing& timing : timings) {
            SCOPED_TRACE(std::string(kind.name) + ", " + timing.name);
            RenderTexture* target = RenderTexture::create(32, 32);
            Node* node = kind.make();
            ASSERT_NE(node, nullptr);
            // Queued outside any pass, this command stays with the frame until the render below,
            // across all the changes made in between.
            if (timing.when == When::InTheSceneToo)
                node->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
            for (int i = 0; i < 3; ++i) {
                if (timing.when == When::BeforeEachPass)
                    kind.change(node, i);
                target->begin();
                node->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
                if (timing.when == When::BetweenPasses)
                    kind.change(node, i); // within the pass, before it is drawn
                target->end();
                if (timing.when == When::BetweenPasses || timing.when == When::InTheSceneToo)
                    kind.change(node, i);
            }
            if (timing.when == When::AfterTheLastPass)
                kind.change(node, 9);
            renderer->render();
            // Releases this round's node and target, and only after the render, when no queued
            // command needs them any more.
            PoolManager::getInstance()->getCurrentPool()->clear();
        }
    }
}

// A node queued for the frame and drawn again inside passes that close out of the order they
// opened, or never close: whatever the order, each pass lets go of the nodes it kept, once.
TEST_F(RenderTextureTest, NodesKeptByPassesClosedOutOfOrderOrNeverAreLetGoOnce)
{
    // How the passes are closed. The two "Never" cases give up the reference to a target whose
    // pass is still open.
    enum class Close { InOrder, OuterFirst, InnerNever, OuterNever, InnerOfThreeFirst };
    const struct {
        const char* name;
        Close close;
    } cases[] = {
        {"inner first", Close::InOrder},
        {"outer first", Close::OuterFirst},
        {"inner never ended, its target let go", Close::InnerNever},
        {"outer never ended, its target let go", Close::OuterNever},
        {"the middle of three first", Close::InnerOfThreeFirst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sprite* node = Sprite::create();
        node->setTextureRect(Rect(0, 0, 8, 8));
        node->setPosition(20, 20);
        // The test's own reference keeps the node while the pool is drained, so the count taken
        // next holds no reference that the pool would still release.
        node->retain();
        PoolManager::getInstance()->getCurrentPool()->clear();
        const unsigned held = node->getReferenceCount();
        // Queued for the frame first: each pass that draws it again keeps it.
        node->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        RenderTexture* targets[3];
        for (RenderTexture*& target : targets) {
            target = RenderTexture::create(32, 32);
            target->retain();
        }
        // Three targets are made in every case, but only the last case opens a pass on the third.
        const int opened = c.close == Close::InnerOfThreeFirst ? 3 : 2;
        for (int i = 0; i < opened; ++i) {
            targets[i]->beginWithClear(0, 0, 1, 1);
            // Each pass sees the node at another place than the frame's command does, so the
            // queued command and the copies in the passes differ.
            node->setPosition(4.0f + static_cast<float>(i), 4); // moved for the copy
            node->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        }
        node->setPosition(20, 20);
        switch (c.close) {
        case Close::InOrder:
            targets[1]->end();
            targets[0]->end();
            break;
        case Close::OuterFirst:
            targets[0]->end();
            targets[1]->end();
            break;
        case Close::InnerNever:
            targets[1]->release();
            // Cleared so that the loop after the render does not release the target a second time.
            targets[1] = nullptr;
            targets[0]->end();
            break;
        case Close::OuterNever:
            targets[1]->end();
            targets[0]->release();
            targets[0] = nullptr;
            break;
        case Close::InnerOfThreeFirst:
            // The passes opened as 0, 1, 2, so this ends the middle one while the innermost is
            // still open, then the innermost, then the outermost.
            targets[1]->end();
            targets[2]->end();
            targets[0]->end();
            break;
        }
        renderer->render();
        for (RenderTexture* target : targets)
            if (target)
                target->release();
        // Drained before the count is read, so references that wait in the pool do not hide a pass
        // that kept the node or let it go twice.
        PoolManager::getInstance()->getCurrentPool()->clear();
        // A higher count means a pass still holds the node; a lower one means it was released more
        // often than it was kept.
        EXPECT_EQ(node->getReferenceCount(), held) << "every pass let go of what it kept, once";
        node->release();
        renderer->render();
    }
}

} // namespace
} // namespace mica
