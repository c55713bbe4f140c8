/*
 * Compiles, links and releases shader programs on a live GL context and checks what they list,
 * upload and log. A program goes through init, which compiles the sources, then link, then
 * updateUniforms; createWithByteArrays gives one ready for use, or null on failure. Uploads pass
 * through a per-program value cache and the current program through the global state cache, so the
 * fixture clears the latter around its tests. Tests that need a program in a half-built or failed
 * state create it with new and run the steps themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/frame/Director.h"
#include "core/math/Mat4.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLStateCache.h"
#include "support/GLCallRecorder.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

using test::GLCall;
using test::GLCallRecorder;

// The three attributes all contribute to an output so that the linker keeps them. Of the built-in
// uniforms only the MVP matrix is used in this pair of sources, which the test of the built-in
// uploads relies on.
constexpr const char* kVertex = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
varying vec4 v_color;
void main()
{
    v_color = a_color + vec4(a_texCoord, 0.0, 0.0);
    gl_Position = MC_MVPMatrix * a_position;
}
)";

// Reads elements 0 and 3: GL may report an array only as long as its highest used element needs,
// so using the last one keeps the reported size at 4.
constexpr const char* kFragment = R"(
varying vec4 v_color;
uniform vec4 u_tint;
uniform float u_weights[4];
void main()
{
    gl_FragColor = v_color * u_tint * (u_weights[0] + u_weights[3]);
}
)";

class GLProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::glTestContext();
        GL::invalidateStateCache();
    }
    void TearDown() override { GL::invalidateStateCache(); }
};

// Uses EXPECT because a fatal ASSERT needs a function returning void. Callers therefore check the
// pointer again before using it.
GLProgram* makeProgram(const char* vertex, const char* fragment)
{
    GLProgram* program = GLProgram::createWithByteArrays(vertex, fragment);
    EXPECT_NE(program, nullptr);
    return program;
}

TEST_F(GLProgramTest, LinkingListsAttributesAtFixedLocationsAndUserUniforms)
{
    // Started before the build, so that a warning or error from compiling and linking would be
    // caught too.
    test::LogCapture log;
    GLProgram* program = makeProgram(kVertex, kFragment);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(log.lines().empty());

    const struct {
        const char* name;
        GLuint index;
    } attributes[] = {{"a_position", 0}, {"a_color", 1}, {"a_texCoord", 2}};
    EXPECT_EQ(program->getVertexAttribs().size(), 3u);
    for (const auto& expected : attributes) {
        SCOPED_TRACE(expected.name);
        const VertexAttrib* attribute = program->getVertexAttrib(expected.name);
        ASSERT_NE(attribute, nullptr);
        EXPECT_EQ(attribute->index, expected.index);
        EXPECT_EQ(attribute->name, expected.name);
    }

    // Built-ins ("MC_") are not the program's own; an array is listed under its bare name.
    EXPECT_EQ(program->getUniforms().size(), 2u);
    const Uniform* weights = program->getUniform("u_weights");
    ASSERT_NE(weights, nullptr);
    EXPECT_EQ(weights->size, 4);
    EXPECT_EQ(weights->type, static_cast<GLenum>(GL_FLOAT));
    // The location of an array is that of its first element.
    EXPECT_EQ(weights->location, program->getUniformLocationForName("u_weights[0]"));
    ASSERT_NE(program->getUniform("u_tint"), nullptr);
    EXPECT_EQ(program->getUniform("u_tint")->type, static_cast<GLenum>(GL_FLOAT_VEC4));
    EXPECT_EQ(program->getUniform("MC_MVPMatrix"), nullptr);
    EXPECT_EQ(program->getVertexShaderLog(), "") << "the shaders are gone after linking";
}

TEST_F(GLProgramTest, CompileAndLinkFailuresAreReportedWithTheDriverLog)
{
    const struct {
        const char* name;
        const char* vertex;
        const char* fragment;
        // The fixed start of the expected log line; the driver's text after it varies. In the
        // third case both shaders compile alone, and the mismatch of vec3 and vec4 shows up at the
        // link.
        const char* message;
    } cases[] = {
        {"vertex source with a syntax error", "void main() { gl_Position = vec4(1.0) }", kFragment,
         "GLProgram: the vertex shader does not compile: "},
        {"fragment source with an unknown identifier", kVertex, "void main() { gl_FragColor = u_missing; }",
         "GLProgram: the fragment shader does not compile: "},
        {"varying of another type in each stage",
         "varying vec3 v_value; void main() { v_value = vec3(1.0); gl_Position = vec4(v_value, 1.0); }",
         "varying vec4 v_value; void main() { gl_FragColor = v_value; }", "GLProgram: the program does not link: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        EXPECT_EQ(GLProgram::createWithByteArrays(c.vertex, c.fragment), nullptr);
        ASSERT_FALSE(log.lines().empty());
        // Searching backwards from position 0 can match only at the start, so this is a "starts
        // with" check.
        EXPECT_EQ(log.lines()[0].rfind(c.message, 0), 0u) << log.lines()[0];
        // The driver's own text follows the prefix.
        EXPECT_GT(log.lines()[0].size(), std::string(c.message).size() + 2) << log.lines()[0];
    }
}

TEST_F(GLProgramTest, LinkReturnsFalseAndTheProgramHasNoUniforms)
{
    // Built by hand because createWithByteArrays returns null on failure and would leave no object
    // to inspect. The test owns the reference from new and releases it at the end.
    auto* program = new GLProgram();
    // A fragment shader alone never links in GL ES.
    ASSERT_TRUE(program->initWithByteArrays(nullptr, "void main() { gl_FragColor = MC_Time; }"));
    test::LogCapture log;
    EXPECT_FALSE(program->link());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("GLProgram: the program does not link: ", 0), 0u) << log.lines()[0];

    log.clear();
    GLCallRecorder recorder;
    program->updateUniforms();
    // The fragment shader reads MC_Time as a vec4, so a missing check for a failed link would show
    // up as a glUniform4f or glUseProgram call.
    program->setUniformsForBuiltins(Mat4::IDENTITY);
    EXPECT_EQ(recorder.count("glUniform4f") + recorder.count("glUseProgram"), 0);
    EXPECT_TRUE(log.lines().empty()) << "no GL error from querying an unlinked program";
    program->release();
}

TEST_F(GLProgramTest, UniformsUploadOnlyWhenTheirValueChanges)
{
    GLProgram* program = makeProgram(kVertex, kFragment);
    ASSERT_NE(program, nullptr);
    program->use();
    const GLint tint = program->getUniform("u_tint")->location;
    const GLint weights = program->getUniform("u_weights")->location;

    GLCallRecorder recorder;
    program->setUniformLocationWith4f(tint, 1, 2, 3, 4);
    program->setUniformLocationWith4f(tint, 1, 2, 3, 4);
    program->setUniformLocationWith4f(tint, 1, 2, 3, 5);
    // Location -1 stands for a uniform that is not there. The request is dropped before GL, so
    // four requests give two calls: the first value and the one whose last component changed.
    program->setUniformLocationWith4f(-1, 9, 9, 9, 9);
    EXPECT_EQ(recorder.calls(), (std::vector<GLCall>{{"glUniform4f", {static_cast<double>(tint), 1, 2, 3, 4}},
                                                     {"glUniform4f", {static_cast<double>(tint), 1, 2, 3, 5}}}));

    // One location used with different counts: the cache compares only what it stored.
    recorder.clear();
    const float four[4] = {1, 2, 3, 4};
    const float two[2] = {1, 2};
    program->setUniformLocationWith1fv(weights, four, 4);
    program->setUniformLocationWith1fv(weights, two, 2);
    program->setUniformLocationWith1fv(weights, two, 2);
    program->setUniformLocationWith1fv(weights, four, 4);
    // The size counts as part of the value. Four floats upload, two upload although they equal the
    // first two stored, two again are skipped, and four upload once more because two were stored:
    // three calls.
    EXPECT_EQ(recorder.count("glUniform1fv"), 3);
    // Returns whether the value has to be sent. Going from four floats to none is a change even
    // though there are no bytes to compare; none after none is not.
    EXPECT_TRUE(program->updateUniformLocation(weights, four, 0));
    EXPECT_FALSE(program->updateUniformLocation(weights, four, 0));
}

TEST_F(GLProgramTest, BuiltInUniformsAreUploadedOnlyWhenTheProgramUsesThem)
{
    GLProgram* program = makeProgram(kVertex, kFragment);
    ASSERT_NE(program, nullptr);
    Mat4 modelView;
    Mat4::createTranslation(1, 2, 3, &modelView);

    GLCallRecorder recorder;
    program->use();
    program->setUniformsForBuiltins(modelView);
    program->setUniformsForBuiltins(modelView);
    ASSERT_EQ(recorder.count("glUniformMatrix4fv"), 1) << "the MVP alone, once";
    EXPECT_EQ(recorder.calls({"glUniformMatrix4fv"})[0].args[0],
              program->getUniformLocationForName(GLProgram::UNIFORM_NAME_MVP_MATRIX));
    // The shaders use no normal matrix and no vec4 built-in, so neither kind of upload may appear.
    EXPECT_EQ(recorder.count("glUniformMatrix3fv") + recorder.count("glUniform4f"), 0);

    Mat4 moved;
    Mat4::createTranslation(4, 5, 6, &moved);
    program->setUniformsForBuiltins(moved);
    EXPECT_EQ(recorder.count("glUniformMatrix4fv"), 2);
}

TEST_F(GLProgramTest, SamplersAreSetToTheirUnitsAndTheProgramDeletedThroughTheCache)
{
    // Created before the program, because the sampler units are uploaded while it is being set up.
    GLCallRecorder recorder;
    auto* program = new GLProgram();
    ASSERT_TRUE(program->initWithByteArrays(
        "attribute vec4 a_position; void main() { gl_Position = a_position; }",
        "void main() { gl_FragColor = texture2D(MC_Texture0, vec2(0.0)) + texture2D(MC_Texture2, vec2(0.0)); }"));
    ASSERT_TRUE(program->link());
    program->updateUniforms();
    const auto uploads = recorder.calls({"glUniform1i"});
    // Samplers 0 and 2 are used and 1 is left out, so a unit taken from a running count would give
    // 1 where 2 is expected. The second argument of the call is the unit.
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].args[1], 0);
    EXPECT_EQ(uploads[1].args[1], 2);

    // The program is current: destroying it must forget it in the state cache.
    const GLuint name = program->getProgram();
    // Drops the one reference from new and so destroys the program; the name had to be read before
    // this.
    program->release();
    EXPECT_EQ(recorder.calls({"glDeleteProgram"}), (std::vector<GLCall>{{"glDeleteProgram", {static_cast<double>(name)}}}));
    recorder.clear();
    GL::useProgram(name);
    // If the cache still had the deleted name as current, this request would be skipped. A later
    // program that GL gives the same name would then never be made current.
    EXPECT_EQ(recorder.count("glUseProgram"), 1);
    // GL keeps a program that was deleted while current until another takes its place, so
    // switching to 0 lets it go.
    GL::useProgram(0);
}

TEST_F(GLProgramTest, ResetForgetsTheGLObjectsForAFreshInit)
{
    auto* program = new GLProgram();
    ASSERT_TRUE(program->initWithByteArrays(kVertex, kFragment));
    ASSERT_TRUE(program->link());
    program->updateUniforms();
    const GLuint first = program->getProgram();
    const std::string description = program->getDescription();
    // Both shader names read 0 because linking has already given up the shader objects.
    EXPECT_NE(description.find("| Program = " + std::to_string(first) + ", VertexShader = 0, FragmentShader = 0>"),
              std::string::npos)
        << description;

    program->reset();
    EXPECT_EQ(program->getProgram(), 0u);
    ASSERT_TRUE(program->initWithByteArrays(kVertex, kFragment));
    ASSERT_TRUE(program->link());
    // The first program still exists in GL, since reset does not delete it, so GL can't hand out
    // its name again. It is deleted only after this comparison.
    EXPECT_NE(program->getProgram(), first);
    glCheck(glDeleteProgram(first));
    program->release();
}

// A plain TEST without the fixture, as comparing constants needs no GL context.
TEST(GLProgramNames, OlderNamesAreTheSameTextPointers)
{
    const struct {
        const char* alias;
        const char* name;
    } aliases[] = {
        {kMCShader_PositionTextureColor, GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR},
        {kMCShader_PositionTextureColorAlphaTest, GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST},
        {kMCShader_PositionColor, GLProgram::SHADER_NAME_POSITION_COLOR},
        {kMCShader_PositionTexture, GLProgram::SHADER_NAME_POSITION_TEXTURE},
        {kMCShader_PositionTexture_uColor, GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR},
        {kMCShader_PositionTextureA8Color, GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR},
        {kMCShader_Position_uColor, GLProgram::SHADER_NAME_POSITION_U_COLOR},
        {kMCShader_PositionLengthTexureColor, GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR},
        {kMCUniformPMatrix_s, GLProgram::UNIFORM_NAME_P_MATRIX},
        {kMCUniformMVMatrix_s, GLProgram::UNIFORM_NAME_MV_MATRIX},
        {kMCUniformMVPMatrix_s, GLProgram::UNIFORM_NAME_MVP_MATRIX},
        {kMCUniformTime_s, GLProgram::UNIFORM_NAME_TIME},
        {kMCUniformSinTime_s, GLProgram::UNIFORM_NAME_SIN_TIME},
        {kMCUniformCosTime_s, GLProgram::UNIFORM_NAME_COS_TIME},
        {kMCUniformRandom01_s, GLProgram::UNIFORM_NAME_RANDOM01},
        {kMCUniformSampler_s, GLProgram::UNIFORM_NAME_SAMPLER0},
        {kMCUniformAlphaTestValue, GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE},
        {kMCAttributeNameColor, GLProgram::ATTRIBUTE_NAME_COLOR},
        {kMCAttributeNamePosition, GLProgram::ATTRIBUTE_NAME_POSITION},
        {kMCAttributeNameTexCoord, GLProgram::ATTRIBUTE_NAME_TEX_COORD},
    };
    // Comparing const char pointers this way compares addresses, not text: an alias has to be the
    // same pointer as the newer name. The STREQ check below compares the characters.
    for (const auto& entry : aliases)
        EXPECT_EQ(entry.alias, entry.name) << entry.name;
    EXPECT_STREQ(kMCUniformSampler_s, "MC_Texture0");
}

} // namespace
} // namespace mica
