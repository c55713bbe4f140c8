/*
 * Checks vertex and index buffers, the streams that tie them to shader attributes, and primitives
 * that draw a range of them. Results are read back from GL itself, as buffer sizes, attribute
 * state and pixels, instead of from the objects under test. Data flows from a buffer through
 * VertexData into a Primitive, which the last test draws into an 8x8 area. The fixture shares GL
 * state between tests, so it resets the state cache on both sides of each one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/math/Mat4.h"
#include "core/math/Vec4.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/VertexBuffer.h"
#include "support/GLTestContext.h"
#include "support/RefLeakCheck.h"

namespace mica {
namespace {

class VertexBufferTest : public test::RefLeakCheck {
protected:
    // The leak check starts last here and ends last in TearDown(), after the program cache is
    // destroyed, so cached programs are not taken for leaks.
    void SetUp() override
    {
        test::glTestContext();
        GL::invalidateStateCache();
        test::RefLeakCheck::SetUp();
    }
    void TearDown() override
    {
        GL::enableVertexAttribs(0);
        GLProgramCache::destroyInstance();
        GL::invalidateStateCache();
        test::RefLeakCheck::TearDown();
    }

    static GLint enabled(GLuint attribute)
    {
        GLint value = 0;
        glCheck(glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value));
        return value;
    }
    // Binds directly and leaves 0 bound on the target, so a test must not rely on an earlier
    // binding of that target after calling this.
    static GLint bufferSize(GLenum target, GLuint buffer)
    {
        GLint size = 0;
        glCheck(glBindBuffer(target, buffer));
        glCheck(glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size));
        glCheck(glBindBuffer(target, 0));
        return size;
    }
};

// A zero size or count yields null instead of an empty buffer. The GL sizes are element size times
// count: 5 indices of 4 bytes make 20, and 100 vertices of 8 bytes make 800.
TEST_F(VertexBufferTest, CreationAndUpdates)
{
    EXPECT_EQ(VertexBuffer::create(0, 10), nullptr);
    EXPECT_EQ(VertexBuffer::create(12, 0), nullptr);
    EXPECT_EQ(IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, 0), nullptr);

    IndexBuffer* wide = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_UINT_32, 5);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->getSizePerIndex(), 4);
    EXPECT_EQ(bufferSize(GL_ELEMENT_ARRAY_BUFFER, wide->getVBO()), 20);

    VertexBuffer* buffer = VertexBuffer::create(8, 100);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(bufferSize(GL_ARRAY_BUFFER, buffer->getVBO()), 800);
    // Twenty floats are 80 bytes, exactly the 10 vertices of 8 bytes that the cases below pass as
    // their count.
    const std::vector<float> data(20, 1.0f);
    struct Case {
        const char* name;
        const void* data;
        int count;
        int begin;
        bool result;
    };
    // Vertices 95 to 104 are asked for in the first case, but the buffer ends at 99, so five of
    // them fit. A start at or past the end still counts as success, while missing data or a zero
    // count is refused.
    const Case cases[] = {
        {"clipped at the end", data.data(), 10, 95, true},
        {"a negative begin counts as 0", data.data(), 10, -3, true},
        {"past the end uploads nothing", data.data(), 10, 100, true},
        {"no data", nullptr, 10, 0, false},
        {"no count", data.data(), 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buffer->updateVertices(c.data, c.count, c.begin), c.result);
        EXPECT_EQ(glCheck(glGetError()), static_cast<GLenum>(GL_NO_ERROR)) << "never outside the buffer";
    }
    const unsigned int indices[3] = {1, 2, 3};
    // The buffer holds 5 indices, so from position 4 only one of the three fits, in bytes 16 to
    // 19.
    EXPECT_TRUE(wide->updateIndices(indices, 3, 4));
    EXPECT_EQ(glCheck(glGetError()), static_cast<GLenum>(GL_NO_ERROR));
}

// Each vertex is 20 bytes: three position floats at offset 0 and two texture coordinate floats at
// offset 12. The stride GL reports comes from the buffer's vertex size.
TEST_F(VertexBufferTest, StreamsEnableExactlyTheirAttributes)
{
    VertexBuffer* buffer = VertexBuffer::create(20, 4);
    VertexData* data = VertexData::create();
    EXPECT_FALSE(data->setStream(nullptr, VertexStreamAttribute{}));
    EXPECT_TRUE(data->setStream(buffer, {false, 0, GLProgram::VERTEX_ATTRIB_POSITION, GL_FLOAT, 3}));
    EXPECT_TRUE(data->setStream(buffer, {false, 12, GLProgram::VERTEX_ATTRIB_TEX_COORD, GL_FLOAT, 2}));
    // The same buffer again for a semantic stays alive.
    EXPECT_TRUE(data->setStream(buffer, {false, 12, GLProgram::VERTEX_ATTRIB_TEX_COORD, GL_FLOAT, 2}));
    // Streams are kept per attribute, so the third call replaced the second instead of adding to
    // it.
    EXPECT_EQ(data->getStreamCount(), 2u);
    // Switched on beforehand so that use() has to switch off an attribute that has no stream, not
    // just enable its own.
    GL::enableVertexAttribs(1u << GLProgram::VERTEX_ATTRIB_COLOR);
    data->use();
    EXPECT_EQ(enabled(GLProgram::VERTEX_ATTRIB_POSITION), 1);
    EXPECT_EQ(enabled(GLProgram::VERTEX_ATTRIB_COLOR), 0);
    EXPECT_EQ(enabled(GLProgram::VERTEX_ATTRIB_TEX_COORD), 1);
    GLint stride = 0;
    glCheck(glGetVertexAttribiv(GLProgram::VERTEX_ATTRIB_TEX_COORD, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride));
    EXPECT_EQ(stride, 20);
}

TEST_F(VertexBufferTest, PrimitivesDrawTheirRange)
{
    // Six vertices: a square on the left (0-3) and one on the right (4-7) of an 8x8 corner;
    // indices 0..5 the left square, 6..11 the right one.
    const float positions[] = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0, 0, -1, 0, 1, -1, 0, 1, 1, 0, 0, 1, 0};
    // The same squares can be drawn without indices as triangle fans, since each group of four
    // corners goes round its square in order.
    const unsigned short indices[] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    VertexBuffer* vertices = VertexBuffer::create(3 * sizeof(float), 8);
    vertices->updateVertices(positions, 8, 0);
    IndexBuffer* index = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, 12);
    index->updateIndices(indices, 12, 0);
    VertexData* data = VertexData::create();
    data->setStream(vertices, {false, 0, GLProgram::VERTEX_ATTRIB_POSITION, GL_FLOAT, 3});

    // Vertex data is required, but the index buffer is optional: without one, start and count are
    // in vertices instead of indices.
    EXPECT_EQ(Primitive::create(nullptr, index, GL_TRIANGLES), nullptr);
    Primitive* indexed = Primitive::create(data, index, GL_TRIANGLES);
    Primitive* plain = Primitive::create(data, nullptr, GL_TRIANGLE_FAN);
    ASSERT_NE(indexed, nullptr);
    ASSERT_NE(plain, nullptr);

    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    GLProgramState* state = GLProgramState::create(program);
    state->setUniformVec4("u_color", Vec4(1, 1, 1, 1));
    glCheck(glViewport(0, 0, 8, 8));
    // Source times one plus destination times zero: the drawn colour replaces the black
    // background, so pixels read exactly 0 or 255.
    GL::blendFunc(GL_ONE, GL_ZERO);
    // Clears, draws one range and returns the red values at columns 2 and 6, the middle of the
    // left and right squares. The viewport maps x from -1 to 0 onto columns 0 to 3 and from 0 to 1
    // onto columns 4 to 7.
    auto drawAndRead = [&](Primitive* primitive, int start, int count) {
        glCheck(glClearColor(0, 0, 0, 1));
        glCheck(glClear(GL_COLOR_BUFFER_BIT));
        state->apply(Mat4::IDENTITY);
        primitive->setStart(start);
        primitive->setCount(count);
        primitive->draw();
        const std::vector<uint8_t> left = test::glTestContext().readPixels(2, 4, 1, 1);
        const std::vector<uint8_t> right = test::glTestContext().readPixels(6, 4, 1, 1);
        return std::make_pair(left[0], right[0]);
    };
    EXPECT_EQ(drawAndRead(indexed, 6, 6), std::make_pair(uint8_t(0), uint8_t(255))) << "from index 6: the right square";
    EXPECT_EQ(drawAndRead(indexed, 0, 6), std::make_pair(uint8_t(255), uint8_t(0)));
    EXPECT_EQ(drawAndRead(plain, 4, 4), std::make_pair(uint8_t(0), uint8_t(255))) << "arrays from vertex 4";
    // Starts at -1 so that a query that writes nothing cannot pass for 0. An index buffer left
    // bound would make later indexed draws read their pointers as offsets into it.
    GLint bound = -1;
    glCheck(glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound));
    EXPECT_EQ(bound, 0);
}

} // namespace
} // namespace mica
