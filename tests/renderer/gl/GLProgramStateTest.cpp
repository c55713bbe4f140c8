/*
 * Stores uniform, sampler and vertex attribute values on program states, applies them on a live GL
 * context and checks which calls reach the driver or what the driver then holds. The fixture
 * clears the state cache and builds a new program before a test, so records left by earlier tests
 * can't hide a call. A recorder is usually created after the values are stored, so it sees what
 * applying sends and not what building the program sent. Later tests relink the program under a
 * living state, move a state to another program, and check who shares and who holds references to
 * states.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/math/Mat4.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/math/Vec4.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/GLStateCache.h"
#include "scene/Node.h"
#include "support/GLCallRecorder.h"
#include "support/GLTestContext.h"

namespace mica {
namespace {

using test::GLCall;
using test::GLCallRecorder;

// Two of the eight uniforms are declared here and six in the fragment source. They all feed
// gl_Position or gl_FragColor, because a GLSL linker may drop an unused uniform and the counts and
// lookups below would then fail. MC_MVPMatrix is used without a declaration and is not among the
// eight.
constexpr const char* kVertex = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_matrix;
uniform vec2 u_offset;
varying vec4 v_color;
varying vec2 v_texCoord;
void main()
{
    v_color = a_color;
    v_texCoord = a_texCoord + u_offset;
    gl_Position = MC_MVPMatrix * u_matrix * a_position;
}
)";

// Covers the value types the vertex source lacks: float, int, vec3 and vec4. There are two
// samplers so that their texture units can be told apart.
constexpr const char* kFragment = R"(
varying vec4 v_color;
varying vec2 v_texCoord;
uniform float u_float;
uniform int u_int;
uniform vec3 u_vec3;
uniform vec4 u_vec4;
uniform sampler2D u_mask;
uniform sampler2D u_detail;
void main()
{
    gl_FragColor = v_color * u_float * float(u_int) * vec4(u_vec3, 1.0) * u_vec4 *
                   texture2D(u_mask, v_texCoord) * texture2D(u_detail, v_texCoord);
}
)";

class GLProgramStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The context has to exist before the program is built, since compiling and linking are GL
        // calls.
        test::glTestContext();
        GL::invalidateStateCache();
        program = GLProgram::createWithByteArrays(kVertex, kFragment);
        ASSERT_NE(program, nullptr);
    }
    void TearDown() override
    {
        // Has to come before the invalidation: the cache disables arrays by comparing with its
        // record of the enabled ones. Once that record is forgotten, a mask of 0 would find
        // nothing to disable and the arrays would stay on in the context.
        GL::enableVertexAttribs(0);
        GL::invalidateStateCache();
    }

    // Gives a double because recorded call arguments are compared as doubles. The name must be a
    // uniform that the program lists, as the lookup result is dereferenced unchecked. The location
    // is asked for on each call, so it stays right after a relink.
    double location(const char* name) const { return program->getUniform(name)->location; }

    GLProgram* program{nullptr};
};

TEST_F(GLProgramStateTest, AppliesEachValueByTheUniformsTypeAndOnlyWhenChanged)
{
    GLProgramState* state = GLProgramState::create(program);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getUniformCount(), 8);
    EXPECT_EQ(state->getVertexAttribCount(), 3);

    Mat4 matrix;
    Mat4::createTranslation(1, 2, 3, &matrix);
    state->setUniformFloat("u_float", 0.5f);
    state->setUniformInt("u_int", 3);
    state->setUniformVec2("u_offset", Vec2(1, 2));
    state->setUniformVec3("u_vec3", Vec3(1, 2, 3));
    state->setUniformVec4(program->getUniform("u_vec4")->location, Vec4(1, 2, 3, 4));
    state->setUniformMat4("u_matrix", matrix);
    // Neither a name nor a location that the program lacks may disturb the values stored above.
    state->setUniformFloat("u_unknown", 1.0f);
    state->setUniformFloat(9999, 1.0f);

    GLCallRecorder recorder;
    state->apply(Mat4::IDENTITY);
    const std::vector<std::string> uploads = {"glUniform1f", "glUniform1i", "glUniform2f", "glUniform3f",
                                              "glUniform4f", "glUniformMatrix4fv"};
    auto calls = recorder.calls(uploads);
    const std::vector<GLCall> expected = {
        {"glUniform1f", {location("u_float"), 0.5}},
        {"glUniform1i", {location("u_int"), 3}},
        {"glUniform2f", {location("u_offset"), 1, 2}},
        {"glUniform3f", {location("u_vec3"), 1, 2, 3}},
        {"glUniform4f", {location("u_vec4"), 1, 2, 3, 4}},
    };
    // Searched one by one instead of compared as a list: the upload order is not part of the
    // check, and the recorded calls also hold the two matrices and the glUniform1i calls of the
    // samplers.
    for (const auto& call : expected) {
        EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
    }
    // MVP and u_matrix; the unset samplers upload their unit 0.
    EXPECT_EQ(recorder.count("glUniformMatrix4fv"), 2);

    recorder.clear();
    state->apply(Mat4::IDENTITY);
    EXPECT_TRUE(recorder.calls(uploads).empty()) << "nothing changed, nothing uploaded";

    // A float stored on a vec4 uniform replaces its first component.
    state->setUniformFloat("u_vec4", 7.0f);
    state->apply(Mat4::IDENTITY);
    // The stored vec4 was 1, 2, 3, 4, so storing the float 7 gives 7, 2, 3, 4. The single expected
    // call also shows that the other uniforms are not sent again along with it.
    EXPECT_EQ(recorder.calls(uploads), (std::vector<GLCall>{{"glUniform4f", {location("u_vec4"), 7, 2, 3, 4}}}));
}

TEST_F(GLProgramStateTest, AValueNeverSetUploadsZeros)
{
    GLProgramState* state = GLProgramState::create(program);
    state->apply(Mat4::IDENTITY);
    GLfloat matrix[16];
    // Starts from -1 so that a read which wrote nothing would fail the comparison with 0 instead
    // of passing by luck.
    std::fill(std::begin(matrix), std::end(matrix), -1.0f);
    glCheck(glGetUniformfv(program->getProgram(), program->getUniform("u_matrix")->location, matrix));
    for (float element : matrix)
        EXPECT_EQ(element, 0.0f);
}

// A script set a uniform of the program through GL; one state gives the uniform its own value,
// another never gives one: that one sends the script's value, when GL took it, and zeros once a
// link has reset the program.
TEST_F(GLProgramStateTest, AValueNeverGivenIsTheOneAScriptSet)
{
    // The fields components, integer and matrix describe the call the script made, which need not
    // fit the uniform's real type. sendsScriptValue is the expected outcome: true for the script's
    // numbers, false for zeros.
    struct Case {
        const char* name;
        const char* uniform;
        int components;
        bool integer;
        bool matrix;
        bool relinked;
        bool sendsScriptValue;
    };
    // A script value counts when its shape fits the uniform: four floats on a vec4, one int on an
    // int, a 16-float matrix on a mat4. The first and the 2x2 matrix case both pass four floats to
    // u_vec4, so just the matrix flag tells the accepted call from the refused one.
    const Case cases[] = {
        {"vec4", "u_vec4", 4, false, false, false, true},
        {"int", "u_int", 1, true, false, false, true},
        {"mat4", "u_matrix", 16, false, true, false, true},
        {"one float on a vec4, refused by GL", "u_vec4", 1, false, false, false, false},
        {"a 2x2 matrix on a vec4, refused by GL", "u_vec4", 4, false, true, false, false},
        {"vec4, the program linked again since", "u_vec4", 4, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GL::invalidateStateCache();
        // The note below receives the same bytes for both types through the float member, and the
        // integer flag says how to read them.
        union {
            GLfloat floats[16];
            GLint ints[16];
        } script{};
        // Ints start at 5 and floats run 0.25, 0.5, 0.75 and so on. None is 0 or 9, so they can't
        // be mistaken for the fallback or for the other state's value, and quarters are exact in
        // binary, so exact comparison is fine.
        for (int i = 0; i < c.components; ++i) {
            if (c.integer)
                script.ints[i] = i + 5;
            else
                script.floats[i] = 0.25f * static_cast<float>(i + 1);
        }
        program->use();
        const GLint at = program->getUniform(c.uniform)->location;
        // Only the note is made, with no glUniform call beside it. If the script's value is read
        // back at the end, applying the state must have sent it.
        GL::noteUniformKept(program->getProgram(), at, c.components, c.integer, c.matrix, script.floats);
        if (c.relinked)
            ASSERT_TRUE(program->link());
        // Looked up again because linking may assign other locations; it also resets the uniforms
        // to zero in GL.
        const GLint location = program->getUniform(c.uniform)->location;

        GLProgramState* given = GLProgramState::create(program);
        GLProgramState* never = GLProgramState::create(program);
        Mat4 nines;
        Mat4::createScale(9, 9, 9, &nines);
        // This state puts 9s into all three uniforms under test before the other state is applied.
        // If the second apply skipped its upload, GL would still hold 9 and both possible
        // expectations would fail.
        given->setUniformVec4("u_vec4", Vec4(9, 9, 9, 9));
        given->setUniformInt("u_int", 9);
        given->setUniformMat4("u_matrix", nines);
        given->apply(Mat4::IDENTITY);
        never->apply(Mat4::IDENTITY);

        union {
            GLfloat floats[16];
            GLint ints[16];
        } sent{};
        // Reads the uniform's full size, not the script's component count: for one float on a vec4
        // all four components must be zero.
        const int read = std::string(c.uniform) == "u_matrix" ? 16 : std::string(c.uniform) == "u_int" ? 1 : 4;
        if (c.integer)
            glCheck(glGetUniformiv(program->getProgram(), location, sent.ints));
        else
            glCheck(glGetUniformfv(program->getProgram(), location, sent.floats));
        for (int i = 0; i < read; ++i) {
            if (c.integer)
                EXPECT_EQ(sent.ints[i], c.sendsScriptValue ? script.ints[i] : 0) << i;
            else
                EXPECT_EQ(sent.floats[i], c.sendsScriptValue ? script.floats[i] : 0.0f) << i;
        }
    }
}

TEST_F(GLProgramStateTest, SamplersKeepTheUnitTheyWereGivenFromUnitOneOn)
{
    GLProgramState* state = GLProgramState::create(program);
    // Made-up texture names: only the binding calls are checked.
    state->setUniformTexture("u_detail", 21);
    state->setUniformTexture("u_mask", 22);
    // Sampler units are handed out from 1 in the order of first setting: u_detail gets 1 and
    // u_mask gets 2. Setting u_detail again, now by location, swaps texture 21 for 23 and keeps
    // unit 1.
    state->setUniformTexture(program->getUniform("u_detail")->location, 23);

    GLCallRecorder recorder;
    state->applyUniforms();
    const auto calls = recorder.calls({"glActiveTexture", "glBindTexture"});
    EXPECT_NE(std::find(calls.begin(), calls.end(), GLCall{"glActiveTexture", {GL_TEXTURE1}}), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), GLCall{"glActiveTexture", {GL_TEXTURE2}}), calls.end());
    const auto uniforms = recorder.calls({"glUniform1i"});
    EXPECT_NE(std::find(uniforms.begin(), uniforms.end(), GLCall{"glUniform1i", {location("u_detail"), 1}}),
              uniforms.end());
    EXPECT_NE(std::find(uniforms.begin(), uniforms.end(), GLCall{"glUniform1i", {location("u_mask"), 2}}),
              uniforms.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), GLCall{"glBindTexture", {GL_TEXTURE_2D, 23}}), calls.end());
    // Texture 21 was replaced before anything was applied, so it must not be bound even briefly.
    EXPECT_EQ(std::find(calls.begin(), calls.end(), GLCall{"glBindTexture", {GL_TEXTURE_2D, 21}}), calls.end());
}

TEST_F(GLProgramStateTest, ACallbackReplacesTheValueUntilAValueIsSetAgain)
{
    GLProgramState* state = GLProgramState::create(program);
    int called = 0;
    // The lambda holds a reference to the local counter, so the counter has to outlive each apply
    // that may run the callback.
    state->setUniformCallback("u_float", [&](GLProgram* p, Uniform* uniform) {
        ++called;
        EXPECT_EQ(p, program);
        EXPECT_EQ(uniform->name, "u_float");
    });
    GLCallRecorder recorder;
    state->applyUniforms();
    EXPECT_EQ(called, 1);
    // The callback uploaded nothing, and the state must not send a value of its own beside it.
    EXPECT_EQ(recorder.count("glUniform1f"), 0);

    // Storing a value drops the callback: the counter stays at 1 and the float is uploaded
    // instead.
    state->setUniformFloat("u_float", 2.0f);
    state->applyUniforms();
    EXPECT_EQ(called, 1);
    EXPECT_EQ(recorder.calls({"glUniform1f"}), (std::vector<GLCall>{{"glUniform1f", {location("u_float"), 2}}}));
}

TEST_F(GLProgramStateTest, EnablesAndPointsOnlyTheAttributesThatWereSet)
{
    GLProgramState* state = GLProgramState::create(program);
    GLCallRecorder recorder;
    state->apply(Mat4::IDENTITY);
    EXPECT_EQ(recorder.count("glEnableVertexAttribArray") + recorder.count("glVertexAttribPointer"), 0);

    // Static because the state and GL keep the bare address and read through it later. The sizes
    // fit four vertices: 4 x 3 floats and 4 x 4 colour bytes.
    static const float positions[12] = {};
    static const unsigned char colors[16] = {};
    state->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 3, GL_FLOAT, GL_FALSE, 0, positions);
    state->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, colors);
    state->setVertexAttribPointer("a_unknown", 2, GL_FLOAT, GL_FALSE, 0, positions);
    // One bit per attribute location: position at 0 and colour at 1 give 1 + 2 = 3. The unknown
    // name adds no bit.
    EXPECT_EQ(state->getVertexAttribsFlags(), 3u);

    recorder.clear();
    state->applyAttributes(false);
    EXPECT_EQ(recorder.count("glEnableVertexAttribArray"), 0) << "the caller manages the arrays";
    EXPECT_EQ(recorder.count("glVertexAttribPointer"), 2);

    recorder.clear();
    state->apply(Mat4::IDENTITY);
    // The call with false left the arrays alone, so the cache still has 0 and 1 as disabled and
    // enables both now.
    EXPECT_EQ(recorder.calls({"glEnableVertexAttribArray"}),
              (std::vector<GLCall>{{"glEnableVertexAttribArray", {0}}, {"glEnableVertexAttribArray", {1}}}));
    const auto pointers = recorder.calls({"glVertexAttribPointer"});
    const GLCall position{"glVertexAttribPointer",
                          {0, 3, GL_FLOAT, GL_FALSE, 0, static_cast<double>(reinterpret_cast<uintptr_t>(positions))}};
    EXPECT_NE(std::find(pointers.begin(), pointers.end(), position), pointers.end());

    int called = 0;
    state->setVertexAttribCallback(GLProgram::ATTRIBUTE_NAME_TEX_COORD, [&](VertexAttrib* attribute) {
        ++called;
        EXPECT_EQ(attribute->index, static_cast<GLuint>(GLProgram::VERTEX_ATTRIB_TEX_COORD));
    });
    recorder.clear();
    state->apply(Mat4::IDENTITY);
    EXPECT_EQ(called, 1);
    // A callback counts as setting the attribute: location 2 adds 4 to the former 3. Arrays 0 and
    // 1 are already on, which leaves array 2 as the one to enable.
    EXPECT_EQ(state->getVertexAttribsFlags(), 7u);
    EXPECT_EQ(recorder.calls({"glEnableVertexAttribArray"}),
              (std::vector<GLCall>{{"glEnableVertexAttribArray", {2}}}));
}

// The default programs reloaded (a context made again): the program is linked again and its
// attribute records made anew. A vertex array built from the state before it is applied reads them.
TEST_F(GLProgramStateTest, AttributesPointedBeforeTheProgramIsLinkedAgainFollowTheNewLink)
{
    GLProgramState* state = GLProgramState::create(program);
    static const float positions[12] = {};
    state->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 3, GL_FLOAT, GL_FALSE, 0, positions);
    state->apply(Mat4::IDENTITY);

    // The order matters: reset forgets the old GL objects, init compiles, link makes the new
    // program, and updateUniforms follows a successful link.
    program->reset();
    ASSERT_TRUE(program->initWithByteArrays(kVertex, kFragment));
    ASSERT_TRUE(program->link());
    program->updateUniforms();

    // Asked before any apply, so the state has to find its position attribute in the new records
    // by itself. Location 0 gives the mask 1.
    EXPECT_EQ(state->getVertexAttribsFlags(), 1u);
    GLCallRecorder recorder;
    state->applyAttributes(false);
    const GLCall position{"glVertexAttribPointer",
                          {0, 3, GL_FLOAT, GL_FALSE, 0, static_cast<double>(reinterpret_cast<uintptr_t>(positions))}};
    EXPECT_EQ(recorder.calls({"glVertexAttribPointer"}), (std::vector<GLCall>{position}));
}

TEST_F(GLProgramStateTest, MovingToAnotherProgramKeepsOnlyTheTextureUnits)
{
    GLProgramState* state = GLProgramState::create(program);
    state->setUniformTexture("u_detail", 21);
    state->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 3, GL_FLOAT, GL_FALSE, 0, nullptr);

    GLProgram* other = GLProgram::createWithByteArrays(
        "attribute vec4 a_position; void main() { gl_Position = a_position; }",
        "uniform sampler2D u_detail; uniform sampler2D u_extra; void main() { gl_FragColor = texture2D(u_detail, "
        "vec2(0.0)) + texture2D(u_extra, vec2(0.0)); }");
    ASSERT_NE(other, nullptr);
    // Taken just before the move, so the difference of one is the reference this state gives back.
    const unsigned int references = program->getReferenceCount();
    state->setGLProgram(other);
    EXPECT_EQ(program->getReferenceCount(), references - 1);
    EXPECT_EQ(state->getGLProgram(), other);
    EXPECT_EQ(state->getVertexAttribsFlags(), 0u);
    // The new program has no u_float, so a lookup must give null and not a leftover from the old
    // program.
    EXPECT_EQ(state->getUniformValue("u_float"), nullptr);

    state->setUniformTexture("u_extra", 31);
    state->setUniformTexture("u_detail", 32);
    GLCallRecorder recorder;
    state->applyUniforms();
    const auto uniforms = recorder.calls({"glUniform1i"});
    const double detail = other->getUniform("u_detail")->location;
    const double extra = other->getUniform("u_extra")->location;
    EXPECT_NE(std::find(uniforms.begin(), uniforms.end(), GLCall{"glUniform1i", {detail, 1}}), uniforms.end())
        << "u_detail keeps unit 1";
    EXPECT_NE(std::find(uniforms.begin(), uniforms.end(), GLCall{"glUniform1i", {extra, 1}}), uniforms.end())
        << "the counter restarts at 1";
}

TEST_F(GLProgramStateTest, ARelinkedProgramKeepsItsStatesWorking)
{
    GLProgramState* state = GLProgramState::create(program);
    state->setUniformFloat("u_float", 3.0f);
    state->apply(Mat4::IDENTITY);

    // What a reload after a context loss does: the program's records are rebuilt.
    const GLuint old = program->getProgram();
    // Reset forgets the program's name without deleting it in GL, which is why the name was saved
    // above and is deleted at the end of the test.
    program->reset();
    ASSERT_TRUE(program->initWithByteArrays(kVertex, kFragment));
    ASSERT_TRUE(program->link());
    program->updateUniforms();

    // The relinked program starts with an empty value cache: the state's value reaches it again.
    GLCallRecorder recorder;
    state->apply(Mat4::IDENTITY);
    // The state's value did not change, yet it has to be sent once more because the new GL program
    // holds zero.
    EXPECT_EQ(recorder.calls({"glUniform1f"}), (std::vector<GLCall>{{"glUniform1f", {location("u_float"), 3}}}));
    GL::deleteProgram(old);
}

TEST_F(GLProgramStateTest, TheCacheSharesOneStatePerProgram)
{
    GLProgramState* shared = GLProgramState::getOrCreateWithGLProgram(program);
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgram(program), shared);
    // A state from create is private to its caller; it neither comes from the cache nor replaces
    // the shared one.
    EXPECT_NE(GLProgramState::create(program), shared);
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgramName("NoSuchProgram"), nullptr);

    GLProgram* builtIn = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR),
              GLProgramState::getOrCreateWithGLProgram(builtIn));

    // The cached state keeps the program alive until the cache goes.
    program->retain();
    // The extra reference taken above keeps the program alive, so its count can still be read
    // after the cache has dropped the shared state.
    const unsigned int held = program->getReferenceCount();
    GLProgramStateCache::destroyInstance();
    EXPECT_EQ(program->getReferenceCount(), held - 1);
    program->release();
    GLProgramCache::destroyInstance();
}

TEST_F(GLProgramStateTest, ANodeTakesTheSharedStateOfItsProgramAndHoldsItsOwnState)
{
    Node* node = Node::create();
    EXPECT_EQ(node->getGLProgram(), nullptr);

    GLProgramState* shared = GLProgramState::getOrCreateWithGLProgram(program);
    node->setGLProgram(program);
    EXPECT_EQ(node->getGLProgramState(), shared);
    EXPECT_EQ(node->getGLProgram(), program);

    // The same program again keeps a state of the node's own.
    GLProgramState* own = GLProgramState::create(program);
    node->setGLProgramState(own);
    // Setting a program the node already has must not swap the node's own state for the shared
    // one.
    node->setGLProgram(program);
    EXPECT_EQ(node->getGLProgramState(), own);

    // Setting the same state twice must leave the count as it was. Null then gives back exactly
    // one reference, and the node's program goes with the state.
    const unsigned int held = own->getReferenceCount();
    node->setGLProgramState(own);
    EXPECT_EQ(own->getReferenceCount(), held);
    node->setGLProgramState(nullptr);
    EXPECT_EQ(own->getReferenceCount(), held - 1);
    EXPECT_EQ(node->getGLProgram(), nullptr);

    GLProgramStateCache::destroyInstance();
    GLProgramCache::destroyInstance();
}

} // namespace
} // namespace mica
