/*
 * Exercises an offscreen GL view from creation to teardown by clearing it to known colours and
 * reading the pixels back. The fixture tests draw through the shared test context into a 64 by 32
 * framebuffer belonging to the view, while the later tests let the view make its own context or
 * refuse to. Context attributes are global and are read when a view is created, so they are set
 * first and restored afterwards. Where a Director is involved, ticks of the frame driver cause
 * both the drawing and the final purge.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include <GLES2/gl2.h>

#include <type_traits>

#include "core/base/Clock.h"
#include "core/frame/Director.h"
#include "platform/linux/FrameDriver.h"
#include "platform/linux/GLViewImpl.h"
#include "platform/linux/OffscreenFramebuffer.h"
#include "renderer/GLStateCache.h"
#include "scene/Scene.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

static_assert(!std::is_copy_constructible_v<OffscreenFramebuffer>);
// A move that cannot throw lets standard containers such as std::vector move elements when they
// grow; with copying ruled out, this keeps their strong exception guarantee.
static_assert(std::is_nothrow_move_constructible_v<OffscreenFramebuffer>);

class GLViewImplTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the assertion below can fail: a fatal failure here skips the test body, but
        // TearDown still runs and needs the old attributes.
        m_savedAttrs = GLView::getGLContextAttrs();
        GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
        GLView::setGLContextAttrs(attrs);
        view = GLViewImpl::createWithGLContext(&test::glTestContext(), 64, 32);
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override { GLView::setGLContextAttrs(m_savedAttrs); }

    GLViewImpl* view = nullptr;

private:
    GLContextAttrs m_savedAttrs{};
};

TEST_F(GLViewImplTest, DrawsIntoItsOwnRGBA8Depth24Stencil8Framebuffer)
{
    EXPECT_TRUE(view->isOpenGLReady());
    EXPECT_EQ(view->getFrameSize(), Size(64, 32));
    EXPECT_EQ(view->getDesignResolutionSize(), Size(64, 32));
    ASSERT_TRUE(view->makeCurrent());
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), view->getFramebuffer());
    // Zero names the default framebuffer, so a non-zero name shows that the view draws into an
    // object of its own.
    EXPECT_NE(view->getFramebuffer(), 0u);
    struct Case {
        GLenum query;
        GLint bits;
    };
    for (const Case& c : {Case{GL_RED_BITS, 8}, Case{GL_GREEN_BITS, 8}, Case{GL_BLUE_BITS, 8}, Case{GL_ALPHA_BITS, 8},
                          Case{GL_DEPTH_BITS, 24}, Case{GL_STENCIL_BITS, 8}}) {
        GLint bits = 0;
        // These queries answer for the framebuffer bound at the moment, so they describe the view
        // only because makeCurrent has bound it.
        glGetIntegerv(c.query, &bits);
        EXPECT_EQ(bits, c.bits) << "query 0x" << std::hex << c.query;
    }
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const auto pixels = view->readPixels();
    ASSERT_EQ(pixels.size(), 64u * 32u * 4u);
    EXPECT_EQ(pixels[2], 255);
    EXPECT_EQ(pixels[3], 255);
}

TEST_F(GLViewImplTest, RowsAreReadTopFirstInBands)
{
    // Each row a different red: any band of rows read alone matches the same rows of the whole.
    ASSERT_TRUE(view->makeCurrent());
    // glClear obeys the scissor box, which confines each clear below to a single row.
    glEnable(GL_SCISSOR_TEST);
    for (int y = 0; y < 32; ++y) {
        glScissor(0, y, 64, 1);
        glClearColor(static_cast<float>(y) / 31.0f, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    const std::vector<uint8_t> whole = view->readPixels();
    const std::size_t stride = 64 * 4;
    for (auto [top, count] : {std::pair{0, 32}, std::pair{0, 1}, std::pair{5, 7}, std::pair{31, 1}}) {
        // Band {5, 7} holds 7 * 256 = 1792 bytes and must equal the whole image from byte 5 * 256
        // = 1280 onwards.
        std::vector<uint8_t> band(stride * count);
        ASSERT_TRUE(view->readRows(top, count, 64, band.data())) << top << "+" << count;
        EXPECT_TRUE(std::equal(band.begin(), band.end(), whole.begin() + top * stride)) << top << "+" << count;
    }
    // GL counts rows from the bottom, so y = 31, cleared with red 31/31, comes back as row 0.
    EXPECT_EQ(whole[0], 255) << "the top row is the last cleared";
    // One row more than the view has, so even a 33-row read that was wrongly accepted would stay
    // inside the buffer.
    std::vector<uint8_t> spare(stride * 33);
    // Refused in turn: a negative top, rows 31 to 32 running past the last row, an empty band,
    // more rows than the view has, and a width that differs from the view's 64.
    for (auto [top, count, width] : {std::tuple{-1, 2, 64}, std::tuple{31, 2, 64}, std::tuple{0, 0, 64},
                                     std::tuple{0, 33, 64}, std::tuple{0, 1, 32}}) {
        EXPECT_FALSE(view->readRows(top, count, width, spare.data())) << top << "+" << count << " at " << width;
    }
}

TEST_F(GLViewImplTest, ScissorRectRoundTripsThroughTheMapping)
{
    view->makeCurrent();
    // Both axes scale by 2 (64/32 and 32/16), so there are no borders. The rectangle below becomes
    // 6, 8, 20, 10 in pixels and maps back without rounding, which allows exact comparison.
    view->setDesignResolutionSize(32, 16, ResolutionPolicy::SHOW_ALL);
    view->setScissorInPoints(3, 4, 10, 5);
    const Rect scissor = view->getScissorRect();
    EXPECT_EQ(scissor.origin, Vec2(3, 4));
    EXPECT_EQ(scissor.size, Size(10, 5));
    // The scissor test changes through the state cache, whose record the view reads.
    GL::setScissorTest(true);
    EXPECT_TRUE(view->isScissorEnabled());
    GL::setScissorTest(false);
    EXPECT_FALSE(view->isScissorEnabled());
}

TEST_F(GLViewImplTest, TooLargeASurfaceIsRefused)
{
    // The width is 1,048,576 pixels. Refusal is reported as a null pointer, so callers must check
    // the result.
    EXPECT_EQ(GLViewImpl::createWithGLContext(&test::glTestContext(), 1 << 20, 4), nullptr);
    EXPECT_EQ(GLViewImpl::createWithGLContext(&test::glTestContext(), 0, 4), nullptr);
    EXPECT_EQ(GLViewImpl::createWithGLContext(nullptr, 4, 4), nullptr);
}

TEST_F(GLViewImplTest, FramesClearTheViewAndTheDirectorsEndTearsItDown)
{
    Clock::setManual(true);
    view->makeCurrent();
    // Red is painted first so that a skipped frame, which leaves red at 255, can be told from a
    // drawn one, which clears it to 0.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Director* director = Director::getInstance();
    director->setOpenGLView(view); // the GL defaults clear to opaque black
    EXPECT_EQ(director->getWinSize(), Size(64, 32));
    director->runWithScene(Scene::create());
    FrameDriver* driver = FrameDriver::getInstance();
    Clock::advanceSeconds(1.0 / 60);
    driver->tick(); // no time since the start: skipped
    EXPECT_EQ(view->readPixels()[0], 255);
    Clock::advanceSeconds(1.0 / 60);
    EXPECT_TRUE(driver->tick());
    const auto pixels = view->readPixels();
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[3], 255);
    EXPECT_EQ(director->getTotalFrames(), 1u);

    // The purge ends the view, which destroys the driver that is running the frame.
    director->end();
    // The purge happens inside this tick, which still has to return true although its driver is
    // destroyed on the way. Afterwards the driver pointer dangles, so the instance is fetched
    // again below.
    EXPECT_TRUE(driver->tick());
    FrameDriver* fresh = FrameDriver::getInstance();
    EXPECT_FALSE(fresh->isMainLoopRunning());
    EXPECT_FALSE(fresh->tick());
}

} // namespace
} // namespace mica

namespace mica {
namespace {

// A view with its own context: making and ending it leaves the process's EGL display (and the
// shared test context on it) working.
TEST(GLViewImplOwnContextTest, MakesItsOwnContextAndFramebuffer)
{
    GLContextAttrs saved = GLView::getGLContextAttrs();
    GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
    GLView::setGLContextAttrs(attrs);
    // The second round shows that ending the first view left the display able to carry another
    // context.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto* view = GLViewImpl::createWithRect("own", Rect(0, 0, 48, 24));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->getFrameSize(), Size(48, 24));
        EXPECT_EQ(view->getViewName(), "own");
        ASSERT_TRUE(view->makeCurrent());
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const auto pixels = view->readPixels();
        ASSERT_EQ(pixels.size(), 48u * 24u * 4u);
        EXPECT_EQ(pixels[1], 255);
        // Without this extra reference, the isOpenGLReady call after end could reach a deleted
        // object.
        view->retain(); // the reference that end gives up
        view->end();
        EXPECT_FALSE(view->isOpenGLReady());
    }
    // This test has no fixture to restore the global attributes, so it does so itself.
    GLView::setGLContextAttrs(saved);

    auto& shared = test::glTestContext();
    ASSERT_TRUE(shared.makeCurrent()) << "ending a view's own context must not end the display";
    // Earlier tests may have left a view's framebuffer bound in the shared context; binding 0
    // makes the clear and the read use its default one.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 4, 4);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(shared.readPixels(0, 0, 1, 1)[2], 255);
}

// A size no view can have, NaN and sizes past the int range among them, is refused with a line,
// whatever road it took (scripts pass their numbers straight through).
TEST(GLViewImplOwnContextTest, RefusesSizesNoViewCanHave)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN compares false with every number, so a plain "less than or equal to zero" check lets it
    // through. 1e10 and -3e9 lie outside the int range, where the conversion is undefined, while
    // 1e6 fits an int and is still refused.
    const Size sizes[] = {{nan, nan}, {48, nan}, {inf, 24}, {-inf, 24}, {1e10f, 24}, {48, -3e9f}, {1e6f, 24}, {-1, 24}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        test::LogCapture log;
        EXPECT_EQ(GLViewImpl::createWithRect("bad", Rect(0, 0, size.width, size.height), 1), nullptr);
        EXPECT_FALSE(log.lines().empty());
    }
    // A refused creation must also leave the shared context usable.
    ASSERT_TRUE(test::glTestContext().makeCurrent());
}

} // namespace
} // namespace mica
