/*
 * Renders one pixel's worth of input through each of a set of built-in shader programs and
 * compares the colour that comes out. A ShaderCase holds the vertex colour, texture coordinate,
 * texel and uniforms; drawCentre turns it into a full-viewport draw and reads back a pixel near
 * the middle. Since colour and coordinate are constant over the quad, the expected value can be
 * worked out by hand. The fixture resets the GL state cache around each test, because the draws
 * mix cached GL:: calls with direct ones.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "core/math/Mat4.h"
#include "core/math/Vec4.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "support/GLTestContext.h"

namespace mica {
namespace {

using Rgba = std::array<int, 4>;

// Drawn with blending off into an 8x8 corner cleared to blue, so a discarded fragment reads blue.
constexpr Rgba kCleared = {0, 0, 255, 255};
// Low-precision fragment arithmetic: a few steps of 1/255 either way.
constexpr int kTolerance = 3;

struct ShaderCase {
    const char* name;
    const char* program;
    Vec4 color;      // the constant a_color
    float u, v;      // the constant texture coordinate (location 2)
    Rgba texel;      // the 1x1 texture on unit 0
    // Runs before the state is applied; null when the program needs no uniform from the case.
    std::function<void(GLProgramState*, GLProgram*)> uniforms;
    Rgba expected;
};

// Draws the case and returns the pixel at (4, 4). A missing program is recorded as a failure and
// gives all zeros, so the caller can go on to the next case.
Rgba drawCentre(const ShaderCase& c)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(c.program);
    EXPECT_NE(program, nullptr);
    if (!program)
        return {};
    GLProgramState* state = GLProgramState::create(program);

    GLuint texture = 0;
    glCheck(glGenTextures(1, &texture));
    GL::bindTexture2D(texture);
    const uint8_t texel[4] = {static_cast<uint8_t>(c.texel[0]), static_cast<uint8_t>(c.texel[1]),
                              static_cast<uint8_t>(c.texel[2]), static_cast<uint8_t>(c.texel[3])};
    // The default minifying filter expects mipmaps. With level 0 alone the texture would be
    // incomplete and would not sample as the given texel.
    glCheck(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST));
    glCheck(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST));
    glCheck(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel));

    glCheck(glViewport(0, 0, 8, 8));
    glCheck(glClearColor(0, 0, 1, 1));
    glCheck(glClear(GL_COLOR_BUFFER_BIT));
    // Source times one plus destination times zero: the shader's output, alpha included, replaces
    // the blue unchanged.
    GL::blendFunc(GL_ONE, GL_ZERO);

    // Two triangles over the whole viewport: the matrices are the identity.
    static const float positions[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    // Passes a pointer into client memory, which GL reads at the draw call, so the array has to
    // stay alive until then.
    state->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 3, GL_FLOAT, GL_FALSE, 0, positions);
    if (c.uniforms)
        c.uniforms(state, program);
    state->apply(Mat4::IDENTITY);
    // A constant attribute value is used only while the array at that location is disabled.
    // Position is the one array this function sets up; colour and texture coordinate come from
    // here.
    glCheck(glVertexAttrib4f(GLProgram::VERTEX_ATTRIB_COLOR, c.color.x, c.color.y, c.color.z, c.color.w));
    glCheck(glVertexAttrib2f(GLProgram::VERTEX_ATTRIB_TEX_COORD, c.u, c.v));
    glCheck(glDrawArrays(GL_TRIANGLE_STRIP, 0, 4));

    const std::vector<uint8_t> pixel = test::glTestContext().readPixels(4, 4, 1, 1);
    // Goes through the GL:: wrapper, as the bind did, so that the cache does not go on naming a
    // deleted texture.
    GL::deleteTexture(texture);
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

class BuiltInShaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The context has to exist before anything touches GL, and the invalidation discards what
        // an earlier test left in the cache.
        test::glTestContext();
        GL::invalidateStateCache();
    }
    void TearDown() override
    {
        // Turns the attribute arrays off while the context is still in use, then drops the program
        // cache, so the next test fetches its programs afresh.
        GL::enableVertexAttribs(0);
        GLProgramCache::destroyInstance();
        GL::invalidateStateCache();
    }
};

TEST_F(BuiltInShaderTest, TwoDimensionalProgramsColourAsDescribed)
{
    const Vec4 orange(1, 0.5f, 0, 1);
    const Rgba white = {255, 255, 255, 255};
    // Captures by value, since the returned function is stored in a case and runs long after this
    // call has ended.
    auto setVec4 = [](const char* name, Vec4 value) {
        return [=](GLProgramState* state, GLProgram*) { state->setUniformVec4(name, value); };
    };
    // Writes the threshold to the program itself, not to the state. glUniform calls act on the
    // program in use, hence use() first. A texel alpha of 128 is about 0.502: it passes a
    // threshold of 0.4 and is discarded at 0.6, leaving the blue.
    auto alphaThreshold = [](float value) {
        return [=](GLProgramState*, GLProgram* program) {
            program->use();
            program->setUniformLocationWith1f(
                program->getUniformLocationForName(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE), value);
        };
    };
    // Expected values follow from the inputs: texel 128 times colour 1 gives 128, and 255 times
    // 0.5 gives about 128. For the unit circle, (0.5, 0) has length 0.5 and is drawn with its
    // colour multiplied by alpha, while (0.8, 0.8) has length 1.13 and comes out transparent. The
    // "uniform colour" case expects blue as well, so only its alpha of 128 tells it from the
    // cleared background.
    const std::vector<ShaderCase> cases = {
        {"vertex colour times texel", "ShaderPositionTextureColor", orange, 0.5f, 0.5f, {128, 255, 128, 255},
         nullptr, {128, 128, 0, 255}},
        {"eye-space positions through the projection", "ShaderPositionTextureColor_noMVP", orange, 0.5f, 0.5f,
         white, nullptr, {255, 128, 0, 255}},
        {"alpha above the threshold is drawn", "ShaderPositionTextureColorAlphaTest", Vec4(1, 1, 1, 1), 0.5f, 0.5f,
         {255, 0, 0, 128}, alphaThreshold(0.4f), {255, 0, 0, 128}},
        {"alpha at or below the threshold is discarded", "ShaderPositionTextureColorAlphaTest", Vec4(1, 1, 1, 1),
         0.5f, 0.5f, {255, 0, 0, 128}, alphaThreshold(0.6f), kCleared},
        {"interpolated colour", "ShaderPositionColor", orange, 0, 0, white, nullptr, {255, 128, 0, 255}},
        {"texel times a uniform colour", "ShaderPositionTexture_uColor", orange, 0.5f, 0.5f, {255, 255, 255, 128},
         setVec4("u_color", Vec4(0, 1, 1, 1)), {0, 255, 255, 128}},
        {"alpha-only texture", "ShaderPositionTextureA8Color", Vec4(0, 1, 0, 1), 0.5f, 0.5f, {0, 0, 0, 128},
         nullptr, {0, 255, 0, 128}},
        {"uniform colour", "ShaderPosition_uColor", orange, 0, 0, white, setVec4("u_color", Vec4(0, 0, 1, 0.5f)),
         {0, 0, 255, 128}},
        {"inside the unit circle: premultiplied colour", "ShaderPositionLengthTextureColor", Vec4(1, 0.5f, 0, 0.5f),
         0.5f, 0.0f, white, nullptr, {128, 64, 0, 128}},
        {"outside the unit circle: transparent", "ShaderPositionLengthTextureColor", Vec4(1, 0.5f, 0, 0.5f), 0.8f,
         0.8f, white, nullptr, {0, 0, 0, 0}},
        {"plain label", "ShaderLabelNormal", Vec4(1, 1, 1, 1), 0.5f, 0.5f, {0, 0, 0, 128},
         setVec4("u_textColor", Vec4(1, 0, 0, 1)), {255, 0, 0, 128}},
        {"distance field inside the glyph", "ShaderLabelDFNormal", Vec4(1, 1, 1, 1), 0.5f, 0.5f, {0, 0, 0, 200},
         setVec4("u_textColor", Vec4(0, 1, 0, 1)), {0, 255, 0, 255}},
        {"distance field outside the glyph", "ShaderLabelDFNormal", Vec4(1, 1, 1, 1), 0.5f, 0.5f, {0, 0, 0, 60},
         setVec4("u_textColor", Vec4(0, 1, 0, 1)), {0, 255, 0, 0}},
        {"outline without outline coverage is discarded", "ShaderLabelOutline", Vec4(1, 1, 1, 1), 0.5f, 0.5f,
         {0, 0, 0, 255}, setVec4("u_textColor", Vec4(1, 1, 1, 1)), kCleared},
        {"outline around the glyph takes the effect colour", "ShaderLabelOutline", Vec4(1, 1, 1, 1), 0.5f, 0.5f,
         {255, 0, 0, 0},
         [](GLProgramState* state, GLProgram*) {
             // Text and effect colours differ, so the red result shows which of the two was used.
             state->setUniformVec4("u_textColor", Vec4(1, 1, 1, 1));
             state->setUniformVec4("u_effectColor", Vec4(1, 0, 0, 1));
         },
         {255, 0, 0, 255}},
        {"3D: the uniform colour", "Shader3DPosition", orange, 0, 0, white, setVec4("u_color", Vec4(0, 1, 0, 1)),
         {0, 255, 0, 255}},
        {"3D: texel times the uniform colour", "Shader3DPositionTexture", orange, 0.5f, 0.5f, {255, 128, 0, 255},
         setVec4("u_color", Vec4(1, 1, 1, 0.5f)), {255, 128, 0, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rgba actual = drawCentre(c);
        // Compares channel by channel with a tolerance, because 0.5 * 255 is 127.5 and may land on
        // either side.
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_LE(std::abs(actual[channel] - c.expected[channel]), kTolerance)
                << "channel " << channel << ": " << actual[channel] << " instead of " << c.expected[channel];
    }
}

} // namespace
} // namespace mica
