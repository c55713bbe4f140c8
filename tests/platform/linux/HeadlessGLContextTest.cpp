/*
 * Draws into the shared context from glTestContext() and reads the result back, then queries the
 * depth and stencil sizes. The context is fetched before the GL calls because they act on
 * whichever context is current.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <type_traits>

#include "support/GLTestContext.h"

namespace mica {
namespace {

static_assert(!std::is_copy_constructible_v<HeadlessGLContext>);
static_assert(std::is_nothrow_move_constructible_v<HeadlessGLContext>);

TEST(HeadlessGLContextTest, ClearsAndReadsBackPixels)
{
    auto& context = test::glTestContext();
    glViewport(0, 0, 32, 16);
    ASSERT_TRUE(context.isValid());
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Green in the top row only, to check the read-back row order.
    glEnable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom, so y = 15 is the top row of 16.
    glScissor(0, 15, 32, 1);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    auto pixels = context.readPixels(0, 0, 32, 16);
    ASSERT_EQ(pixels.size(), 32u * 16u * 4u);
    EXPECT_EQ(pixels[0], 0);   // top-left: green
    EXPECT_EQ(pixels[1], 255);
    // readPixels puts the top row first, so the bottom row begins after 15 rows of 32 four-byte
    // pixels, at byte 1920.
    const std::size_t bottom = (15 * 32) * 4;
    EXPECT_EQ(pixels[bottom], 255); // bottom-left: red
    EXPECT_EQ(pixels[bottom + 1], 0);
}

TEST(HeadlessGLContextTest, HasDepthAndStencil)
{
    test::glTestContext();
    GLint depth = 0, stencil = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    EXPECT_GE(depth, 24);
    EXPECT_GE(stencil, 8);
}

} // namespace
} // namespace mica
