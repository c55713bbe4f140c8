/*
 * Checks the move-only handles that own GL object names: moving passes the name on and leaves 0
 * behind, assigning over a handle deletes its old object, and release() gives the name up. A last
 * test checks the index pattern for batches of quads.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

#include "renderer/BatchBuffers.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLHandle.h"
#include "renderer/GLStateCache.h"
#include "support/GLCallRecorder.h"
#include "support/GLTestContext.h"

namespace mica {
namespace {

// Copying is ruled out at compile time, since two owners would delete one name twice.
static_assert(std::is_nothrow_move_constructible_v<GLBuffer>);
static_assert(std::is_nothrow_move_assignable_v<GLBuffer>);
static_assert(!std::is_copy_constructible_v<GLBuffer>);
static_assert(!std::is_copy_assignable_v<GLBuffer>);
static_assert(!std::is_copy_constructible_v<BatchBuffers>);

// The context must exist before any GL call; the state cache is reset on both sides so that no
// remembered binding crosses tests.
class GLHandleTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::glTestContext();
        GL::invalidateStateCache();
    }
    void TearDown() override { GL::invalidateStateCache(); }
};

TEST_F(GLHandleTest, EachObjectIsDeletedOnceByItsLastOwner)
{
    GLBuffer first = GLBuffer::generate();
    const GLuint name = first.id();
    ASSERT_NE(name, 0u);
    {
        test::GLCallRecorder recorder;
        GLBuffer second(std::move(first));
        EXPECT_EQ(first.id(), 0u);
        EXPECT_EQ(second.id(), name);
        GLBuffer third;
        // Assigning over an empty handle, so there is no old object to delete.
        third = std::move(second);
        EXPECT_EQ(third.id(), name);
        EXPECT_EQ(recorder.count("glDeleteBuffers"), 0) << "a move deletes nothing";
    }
    EXPECT_FALSE(glCheck(glIsBuffer(name))) << "the last owner deleted it on leaving";
}

TEST_F(GLHandleTest, AssigningOverAnObjectDeletesIt)
{
    GLTexture texture = GLTexture::generate();
    const GLuint old = texture.id();
    GL::bindTexture2D(old);
    // The new texture is generated before the old one is deleted, so their names must differ.
    texture = GLTexture::generate();
    EXPECT_NE(texture.id(), old);
    EXPECT_FALSE(glCheck(glIsTexture(old)));
    // The state cache forgot the deleted texture: binding a new one under the same name binds.
    test::GLCallRecorder recorder;
    GL::bindTexture2D(old);
    EXPECT_EQ(recorder.count("glBindTexture"), 1);
}

TEST_F(GLHandleTest, ReleasedNamesAreLeftAlone)
{
    GLuint name = 0;
    {
        GLFramebuffer framebuffer = GLFramebuffer::generate();
        name = framebuffer.id();
        // A generated name becomes a framebuffer object when first bound; glIsFramebuffer would
        // otherwise report false.
        glCheck(glBindFramebuffer(GL_FRAMEBUFFER, name));
        glCheck(glBindFramebuffer(GL_FRAMEBUFFER, 0));
        EXPECT_EQ(framebuffer.release(), name);
        EXPECT_FALSE(framebuffer);
    }
    EXPECT_TRUE(glCheck(glIsFramebuffer(name)));
    glCheck(glDeleteFramebuffers(1, &name));
}

TEST(QuadIndicesTest, TwoTrianglesPerQuadWrappingAtSixteenBits)
{
    // One quad more than 16 bits can address: 16384 * 4 = 65536 vertices.
    std::vector<uint16_t> indices(6 * 16385);
    fillQuadIndices(indices.data(), 16385);
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 12),
              (std::vector<uint16_t>{0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5}));
    // Quad 16,384 starts again at vertex 0: drawing moves the attribute base to its run.
    EXPECT_EQ(std::vector<uint16_t>(indices.end() - 6, indices.end()), (std::vector<uint16_t>{0, 1, 2, 3, 2, 1}));
    // Fourth index of quad 16383: 4 * 16383 + 3.
    EXPECT_EQ(indices[6 * 16383 + 3], 65535);
}

} // namespace
} // namespace mica
