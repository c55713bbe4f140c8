/*
 * Checks the layer that records the GL state and lets a request through only when it differs from
 * that record. The first tests use made-up object names with a recorder that keeps calls from the
 * driver, and compare the calls with expected lists. Later ones use a real context, where the
 * driver itself is asked: after direct GL calls are undone, after vertex array objects and index
 * buffers are bound, and after an invalid call is reported. The record is global, so the fixture
 * forgets it before and after a test; it also resets Configuration, whose answer about shareable
 * VAOs changes what the binding functions do.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLStateCache.h"
#include "support/GLCallRecorder.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

using test::GLCall;
using test::GLCallRecorder;

// Made-up object names: these tests record calls without reaching the driver.
constexpr unsigned int kTextureT = 11;
constexpr unsigned int kTextureU = 12;

class GLStateCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh Configuration reports no shareable VAOs until it has probed a driver.
        Configuration::destroyInstance();
        GL::invalidateStateCache();
    }
    void TearDown() override
    {
        GL::invalidateStateCache();
        // Some tests let Configuration probe the driver, which turns VAO support on. Dropping the
        // instance keeps that from reaching tests that expect it off.
        Configuration::destroyInstance();
    }
};

// The requests run against an empty record, and expected is the complete call list in order, so a
// superfluous or misplaced call fails as well as a missing one.
struct CacheCase {
    const char* name;
    std::function<void()> requests;
    std::vector<GLCall> expected;
};

TEST_F(GLStateCacheTest, CallsGLOnlyWhenARequestDiffersFromTheRecord)
{
    const std::vector<CacheCase> cases = {
        {"blending off never sets factors, on again enables and sets them",
         [] {
             // The pair ONE, ZERO just copies the source, so it is handled as blending off and its
             // factors are not sent. The next pair then needs both the enable and the factors.
             GL::blendFunc(GL_ONE, GL_ZERO);
             GL::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
         },
         {{"glDisable", {GL_BLEND}},
          {"glEnable", {GL_BLEND}},
          {"glBlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}}}},
        {"the same blend pair twice",
         [] {
             GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
             GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
         },
         {{"glEnable", {GL_BLEND}}, {"glBlendFunc", {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}}}},
        {"only the destination changes",
         [] {
             // A changed pair sends the enable again together with the factors, even though
             // blending is already on. The expected list therefore has two enables.
             GL::blendFunc(GL_SRC_ALPHA, GL_ONE);
             GL::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
         },
         {{"glEnable", {GL_BLEND}},
          {"glBlendFunc", {GL_SRC_ALPHA, GL_ONE}},
          {"glEnable", {GL_BLEND}},
          {"glBlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}}}},
        {"the same program twice",
         [] {
             GL::useProgram(5);
             GL::useProgram(5);
         },
         {{"glUseProgram", {5}}}},
        {"deleting the current program forgets it",
         [] {
             // GL may give the name of a deleted program to a new one. If the record kept 5 as
             // current, a new program 5 would be skipped, so the last request has to reach GL.
             GL::useProgram(5);
             GL::deleteProgram(5);
             GL::useProgram(5);
         },
         {{"glUseProgram", {5}}, {"glDeleteProgram", {5}}, {"glUseProgram", {5}}}},
        {"deleting another program keeps the current one",
         [] {
             GL::useProgram(5);
             GL::deleteProgram(6);
             GL::useProgram(5);
         },
         {{"glUseProgram", {5}}, {"glDeleteProgram", {6}}}},
        {"a texture on unit 3, then unit 0 twice",
         [] {
             // bindTexture2D works on unit 0, so the active unit has to move back from 3 before
             // the second texture is bound. The third request matches both the unit and the
             // texture and sends nothing.
             GL::bindTexture2DN(3, kTextureT);
             GL::bindTexture2D(kTextureU);
             GL::bindTexture2D(kTextureU);
         },
         {{"glActiveTexture", {GL_TEXTURE3}},
          {"glBindTexture", {GL_TEXTURE_2D, kTextureT}},
          {"glActiveTexture", {GL_TEXTURE0}},
          {"glBindTexture", {GL_TEXTURE_2D, kTextureU}}}},
        {"two textures on the active unit activate it once",
         [] {
             // The active unit and the texture bound on it are recorded separately: the second
             // request changes the texture alone.
             GL::bindTexture2DN(1, kTextureT);
             GL::bindTexture2DN(1, kTextureU);
         },
         {{"glActiveTexture", {GL_TEXTURE1}},
          {"glBindTexture", {GL_TEXTURE_2D, kTextureT}},
          {"glBindTexture", {GL_TEXTURE_2D, kTextureU}}}},
        {"invalidating makes the same program reach GL again",
         [] {
             GL::useProgram(7);
             GL::invalidateStateCache();
             GL::useProgram(7);
         },
         {{"glUseProgram", {7}}, {"glUseProgram", {7}}}},
        {"invalidating forgets blending and the bound textures",
         [] {
             GL::blendFunc(GL_ONE, GL_ZERO);
             GL::bindTexture2D(kTextureT);
             GL::invalidateStateCache();
             GL::blendFunc(GL_ONE, GL_ZERO);
             GL::bindTexture2D(kTextureT);
         },
         {{"glDisable", {GL_BLEND}},
          {"glActiveTexture", {GL_TEXTURE0}},
          {"glBindTexture", {GL_TEXTURE_2D, kTextureT}},
          {"glDisable", {GL_BLEND}},
          {"glActiveTexture", {GL_TEXTURE0}},
          {"glBindTexture", {GL_TEXTURE_2D, kTextureT}}}},
        {"attributes 0 and 2, then 0 to 2, enable only attribute 1",
         [] {
             // The masks are 5 = binary 101 and 7 = binary 111. They differ in bit 1, so the
             // second request enables array 1 and leaves 0 and 2 alone.
             GL::enableVertexAttribs(5);
             GL::enableVertexAttribs(7);
         },
         {{"glEnableVertexAttribArray", {0}},
          {"glEnableVertexAttribArray", {2}},
          {"glEnableVertexAttribArray", {1}}}},
        {"a smaller mask disables what it drops",
         [] {
             // Going from 7 to 1 drops bits 1 and 2, which are disabled in ascending order. Asking
             // for 1 again changes nothing.
             GL::enableVertexAttribs(7);
             GL::enableVertexAttribs(1);
             GL::enableVertexAttribs(1);
         },
         {{"glEnableVertexAttribArray", {0}},
          {"glEnableVertexAttribArray", {1}},
          {"glEnableVertexAttribArray", {2}},
          {"glDisableVertexAttribArray", {1}},
          {"glDisableVertexAttribArray", {2}}}},
        {"attribute bits above 15 are recorded but never touched",
         [] { GL::enableVertexAttribs((1u << 16) | 1u); },
         {{"glEnableVertexAttribArray", {0}}}},
        {"without shareable VAOs binding one does nothing",
         [] {
             // The request for VAO 4 is ignored completely. Enabling the array afterwards
             // therefore needs no switch back to VAO 0, unlike in the driver test with VAO
             // support.
             GL::bindVAO(4);
             GL::enableVertexAttribs(1);
         },
         {{"glEnableVertexAttribArray", {0}}}},
        {"the same array buffer twice, then none",
         [] {
             // Buffer 0 is a real request to unbind and is sent like any other name.
             GL::bindArrayBuffer(21);
             GL::bindArrayBuffer(21);
             GL::bindArrayBuffer(0);
         },
         {{"glBindBuffer", {GL_ARRAY_BUFFER, 21}}, {"glBindBuffer", {GL_ARRAY_BUFFER, 0}}}},
        {"array and element buffers are recorded apart",
         [] {
             // Both targets use the same name 21 on purpose: a record shared between the targets
             // would wrongly skip the element buffer.
             GL::bindArrayBuffer(21);
             GL::bindElementArrayBuffer(21);
             GL::bindElementArrayBuffer(21);
             GL::bindArrayBuffer(21);
         },
         {{"glBindBuffer", {GL_ARRAY_BUFFER, 21}}, {"glBindBuffer", {GL_ELEMENT_ARRAY_BUFFER, 21}}}},
        {"invalidating forgets the buffer bindings",
         [] {
             // After an invalidation the buffer binding counts as unknown, not as 0. That is why
             // binding 0 is sent both times.
             GL::bindArrayBuffer(0);
             GL::bindElementArrayBuffer(0);
             GL::invalidateStateCache();
             GL::bindArrayBuffer(0);
             GL::bindElementArrayBuffer(0);
         },
         {{"glBindBuffer", {GL_ARRAY_BUFFER, 0}},
          {"glBindBuffer", {GL_ELEMENT_ARRAY_BUFFER, 0}},
          {"glBindBuffer", {GL_ARRAY_BUFFER, 0}},
          {"glBindBuffer", {GL_ELEMENT_ARRAY_BUFFER, 0}}}},
        {"without shareable VAOs a VAO's index buffer is the default one's",
         [] {
             // Without VAOs there is a single element buffer binding. The first call ignores the
             // VAO and records 21 there, which makes the second redundant.
             GL::bindVAOElementArrayBuffer(4, 21);
             GL::bindElementArrayBuffer(21);
         },
         {{"glBindBuffer", {GL_ELEMENT_ARRAY_BUFFER, 21}}}},
        {"the depth test and mask twice each",
         [] {
             GL::setDepthTest(true);
             GL::setDepthTest(true);
             GL::depthMask(false);
             GL::depthMask(false);
             GL::setDepthTest(false);
         },
         {{"glEnable", {GL_DEPTH_TEST}}, {"glDepthMask", {GL_FALSE}}, {"glDisable", {GL_DEPTH_TEST}}}},
        {"a scissor box and viewport twice each, then another box",
         [] {
             // The requests for the box and the viewport alternate, so the repeat is skipped only
             // if the two have records of their own. The last box differs in its height alone, 5
             // instead of 4.
             GL::scissor({1, 2, 3, 4});
             GL::viewport({0, 0, 8, 8});
             GL::scissor({1, 2, 3, 4});
             GL::viewport({0, 0, 8, 8});
             GL::scissor({1, 2, 3, 5});
         },
         {{"glScissor", {1, 2, 3, 4}}, {"glViewport", {0, 0, 8, 8}}, {"glScissor", {1, 2, 3, 5}}}},
        {"a whole stencil state sets only what differs from the record",
         [] {
             GL::stencilFunc(GL_EQUAL, 1, 1);
             GL::stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
             GL::stencilMask(1);
             GL::setStencilTest(true);
             // The state built here differs from the single requests above in its write mask, 3
             // instead of 1, so one glStencilMask call is added. No second glStencilOp appears
             // because the operations left at their defaults match the recorded KEEP triple.
             GL::StencilState state;
             state.test = true;
             state.func = GL_EQUAL;
             state.ref = 1;
             state.valueMask = 1;
             state.writeMask = 3;
             GL::setStencilState(state);
         },
         {{"glStencilFunc", {GL_EQUAL, 1, 1}},
          {"glStencilOp", {GL_KEEP, GL_KEEP, GL_KEEP}},
          {"glStencilMask", {1}},
          {"glEnable", {GL_STENCIL_TEST}},
          {"glStencilMask", {3}}}},
        {"invalidating forgets the fixed-function state",
         [] {
             GL::lineWidth(2);
             GL::invalidateStateCache();
             GL::lineWidth(2);
         },
         {{"glLineWidth", {2}}, {"glLineWidth", {2}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before the recorder is created, so that nothing the invalidation does can end up
        // in the list of a case.
        GL::invalidateStateCache();
        GLCallRecorder recorder(GLCallRecorder::Mode::RecordOnly);
        c.requests();
        EXPECT_EQ(recorder.calls(), c.expected);
    }
}

TEST_F(GLStateCacheTest, DeletingATextureForgetsItOnEveryUnit)
{
    GLCallRecorder recorder(GLCallRecorder::Mode::RecordOnly);
    // Texture 11 sits on units 0 and 2 with texture 12 between them. A deletion that looked only
    // at the active unit, or stopped at the first match, would leave a stale record.
    GL::bindTexture2DN(0, kTextureT);
    GL::bindTexture2DN(2, kTextureT);
    GL::bindTexture2DN(1, kTextureU);
    GL::deleteTexture(kTextureT);
    EXPECT_EQ(recorder.count("glDeleteTextures"), 1);
    recorder.clear();

    GL::bindTexture2DN(0, kTextureT);
    GL::bindTexture2DN(2, kTextureT);
    GL::bindTexture2DN(1, kTextureU);
    // Two calls are expected for three requests: texture 11 is bound again on both of its units,
    // while texture 12 on unit 1 is still known. Without this, a new texture given the name 11
    // would not get bound there.
    EXPECT_EQ(recorder.calls({"glBindTexture"}), (std::vector<GLCall>{{"glBindTexture", {GL_TEXTURE_2D, kTextureT}},
                                                                      {"glBindTexture", {GL_TEXTURE_2D, kTextureT}}}));
}

TEST_F(GLStateCacheTest, DeletingABufferForgetsItWhereverItIsRecorded)
{
    GLCallRecorder recorder(GLCallRecorder::Mode::RecordOnly);
    GL::bindArrayBuffer(21);
    GL::bindElementArrayBuffer(21);
    // Buffer 22 is not bound anywhere, so the two requests that follow are still redundant and the
    // count stays at the two first bindings.
    GL::deleteBuffer(22);
    GL::bindArrayBuffer(21);
    GL::bindElementArrayBuffer(21);
    EXPECT_EQ(recorder.count("glBindBuffer"), 2) << "another buffer's deletion keeps both records";
    GL::deleteBuffer(21);
    // Counts both deletions so far, of 22 and of 21.
    EXPECT_EQ(recorder.count("glDeleteBuffers"), 2);
    recorder.clear();

    GL::bindArrayBuffer(21);
    GL::bindElementArrayBuffer(21);
    EXPECT_EQ(recorder.calls({"glBindBuffer"}),
              (std::vector<GLCall>{{"glBindBuffer", {GL_ARRAY_BUFFER, 21}}, {"glBindBuffer", {GL_ELEMENT_ARRAY_BUFFER, 21}}}));
}

TEST_F(GLStateCacheTest, AUnitBeyondTheRecordIsRefusedWithALogLine)
{
    test::LogCapture log;
    GLCallRecorder recorder(GLCallRecorder::Mode::RecordOnly);
    // The first unit past the end; the record covers 0 to 15. The refusal comes before any GL
    // call, so not even glActiveTexture is recorded.
    GL::bindTexture2DN(GL::kMaxTextureUnits, kTextureT);
    GL::bindTexture2DN(1000, kTextureT);
    EXPECT_TRUE(recorder.calls().empty());
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0], "GL: texture unit 16 is out of range (0 to 15), texture 11 not bound\n");

    // The last unit is still cached.
    GL::bindTexture2DN(GL::kMaxTextureUnits - 1, kTextureT);
    EXPECT_EQ(recorder.count("glBindTexture"), 1);
}

// Code that calls GL directly (scripts) after noting it: the restore puts back what the record
// had, and what the engine never changes at GL's initial values.
TEST_F(GLStateCacheTest, DirectGLUseIsPutBackAsTheRecordHasIt)
{
    test::glTestContext();
    // These requests put known values into the record. The direct changes below use other values,
    // so that a missing restore shows.
    GL::setDepthTest(true);
    GL::depthFunc(GL_LEQUAL);
    GL::setScissorTest(false);
    GL::viewport({0, 0, 32, 32});
    GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Read from GL and not assumed to be 0, since the context may have a framebuffer of its own
    // bound.
    GLint framebuffer = 0;
    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer));
    // glGetIntegerv writes as many values as the queried name has, so the buffer holds four
    // although only the first is returned.
    auto integer = [](GLenum name) {
        GLint v[4] = {};
        glCheck(glGetIntegerv(name, v));
        return v[0];
    };
    // change calls GL behind the cache's back, and restored asks the driver, because the record
    // would look right even if nothing had been put back.
    struct Direct {
        const char* name;
        std::function<void()> change;
        std::function<bool()> restored;
    };
    const GLint unpackAlignment = integer(GL_UNPACK_ALIGNMENT);
    GLuint ownFramebuffer = 0;
    glCheck(glGenFramebuffers(1, &ownFramebuffer));
    // Depth, scissor, viewport and blend factors have to return to what the record holds. The
    // blend equation, front face and dithering have to return to GL's initial values: add,
    // counter-clockwise and on.
    const std::vector<Direct> cases = {
        {"depth test off", [] { glDisable(GL_DEPTH_TEST); }, [] { return glIsEnabled(GL_DEPTH_TEST) == GL_TRUE; }},
        {"depth function", [] { glDepthFunc(GL_NEVER); }, [&] { return integer(GL_DEPTH_FUNC) == GL_LEQUAL; }},
        {"scissor test on", [] { glEnable(GL_SCISSOR_TEST); }, [] { return glIsEnabled(GL_SCISSOR_TEST) == GL_FALSE; }},
        {"viewport",
         [] { glViewport(1, 1, 2, 2); },
         [] {
             GLint v[4] = {};
             glGetIntegerv(GL_VIEWPORT, v);
             return v[0] == 0 && v[1] == 0 && v[2] == 32 && v[3] == 32;
         }},
        {"blend factors", [] { glBlendFunc(GL_ZERO, GL_ZERO); }, [&] { return integer(GL_BLEND_SRC_RGB) == GL_ONE; }},
        {"blend equation",
         [] { glBlendEquation(GL_FUNC_SUBTRACT); },
         [&] { return integer(GL_BLEND_EQUATION_RGB) == GL_FUNC_ADD; }},
        {"front face", [] { glFrontFace(GL_CW); }, [&] { return integer(GL_FRONT_FACE) == GL_CCW; }},
        {"dither off", [] { glDisable(GL_DITHER); }, [] { return glIsEnabled(GL_DITHER) == GL_TRUE; }},
        {"unpack alignment",
         [] { glPixelStorei(GL_UNPACK_ALIGNMENT, 8); },
         [&] { return integer(GL_UNPACK_ALIGNMENT) == unpackAlignment; }},
        {"texture unit 1", [] { glActiveTexture(GL_TEXTURE1); }, [&] { return integer(GL_ACTIVE_TEXTURE) == GL_TEXTURE0; }},
        {"its own framebuffer",
         [&] { glBindFramebuffer(GL_FRAMEBUFFER, ownFramebuffer); },
         [&] { return integer(GL_FRAMEBUFFER_BINDING) == framebuffer; }},
    };
    for (const Direct& c : cases) {
        SCOPED_TRACE(c.name);
        // The order is notice, change, restore. Called without a mask here, the notice has to
        // cover all the kinds of state in the table.
        GL::noteDirectUse();
        c.change();
        GL::restoreAfterDirectUse();
        EXPECT_TRUE(c.restored());
    }
    // By now the restore has bound the earlier framebuffer again, so the one being deleted is no
    // longer in use.
    glCheck(glDeleteFramebuffers(1, &ownFramebuffer));
    GL::setDepthTest(false);
}

// Only the kinds of state noted go back: a restore after a line width change sets the width and
// nothing else, and reads nothing from GL the record knows.
TEST_F(GLStateCacheTest, OnlyTheNotedKindsArePutBack)
{
    test::glTestContext();
    GL::lineWidth(1);
    GL::viewport({0, 0, 32, 32});
    {
        test::GLCallRecorder recorder;
        // Only the line width is noted, so the viewport recorded above must not be sent again by
        // the restore.
        GL::noteDirectUse(GL::kDirectLineWidth);
        glCheck(glLineWidth(4));
        GL::restoreAfterDirectUse();
        std::vector<std::string> names;
        for (const test::GLCall& call : recorder.calls())
            names.push_back(call.name);
        // The first call is the direct change to 4 and the second is the restore to 1.
        EXPECT_EQ(names, (std::vector<std::string>{"glLineWidth", "glLineWidth"}));
        // A restore uses up what was noted, so a second one without a new notice has nothing to
        // do.
        GL::restoreAfterDirectUse();
        EXPECT_EQ(recorder.calls().size(), 2u) << "nothing is left to put back";
    }
    GLfloat width = 0;
    glCheck(glGetFloatv(GL_LINE_WIDTH, &width));
    EXPECT_EQ(width, 1.0f);

    // Clear depth and stencil go back wherever they were changed, as found on the first notice; a
    // clear colour goes back after a draw handler and stays outside one (the game's background).
    const auto clearValues = [] {
        // The result is one flat list: red, green, blue, alpha, then depth.
        GLfloat colour[4] = {};
        GLfloat depth = 0;
        glCheck(glGetFloatv(GL_COLOR_CLEAR_VALUE, colour));
        glCheck(glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth));
        return std::vector<float>{colour[0], colour[1], colour[2], colour[3], depth};
    };
    const auto changeClearValues = [] {
        GL::noteDirectUse(GL::kDirectClearValues | GL::kDirectClearColour);
        glCheck(glClearColor(1, 0, 1, 1));
        glCheck(glClearDepthf(0));
        // The second notice comes after the change and must not take the changed values as the
        // ones to go back to. Otherwise the restore would put back colour 1, 0, 1, 1 and depth 0.
        GL::noteDirectUse(GL::kDirectClearValues | GL::kDirectClearColour);
    };
    // Sets the starting values with direct calls, before the first notice picks them up.
    glCheck(glClearColor(0, 0, 0, 1));
    glCheck(glClearDepthf(1));
    changeClearValues();
    GL::restoreAfterDirectUse();
    EXPECT_EQ(clearValues(), (std::vector<float>{0, 0, 0, 1, 1})) << "after a draw handler";
    changeClearValues();
    // No restore runs this time. The clear itself puts depth back from 0 to 1 before it is used,
    // while the changed colour stays, which gives 1, 0, 1, 1 and depth 1.
    GL::clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ(clearValues(), (std::vector<float>{1, 0, 1, 1, 1})) << "at the engine's clear";
    glCheck(glClearColor(0, 0, 0, 1));
}

TEST_F(GLStateCacheTest, VertexArrayObjectsThroughTheDriverExtension)
{
    test::glTestContext();
    // SetUp left a fresh Configuration that reports no VAO support, so the driver has to be probed
    // while the context is current. Until then bindVAO would do nothing.
    Configuration::getInstance()->gatherGPUInfo();
    ASSERT_TRUE(Configuration::getInstance()->supportsShareableVAO()) << "Mesa's GLES 2 lists OES VAOs";

    GLuint vao = 0;
    glCheck(glGenVertexArraysOES(1, &vao));
    ASSERT_NE(vao, 0u) << "glGenVertexArraysOES found through eglGetProcAddress";
    {
        GLCallRecorder recorder;
        GL::bindVAO(vao);
        GL::bindVAO(vao);
        // Enabled arrays belong to the bound VAO. The cache therefore goes back to VAO 0 first;
        // without that call, array 0 would be enabled inside the VAO just bound. The repeated
        // requests add nothing, which leaves three calls.
        GL::enableVertexAttribs(1);
        GL::enableVertexAttribs(1);
        EXPECT_EQ(recorder.calls(), (std::vector<GLCall>{{"glBindVertexArrayOES", {static_cast<double>(vao)}},
                                                         {"glBindVertexArrayOES", {0}},
                                                         {"glEnableVertexAttribArray", {0}}}));
    }
    // Starts at -1 so that a failed query can't pass as VAO 0.
    GLint bound = -1;
    glCheck(glGetIntegerv(GL_VERTEX_ARRAY_BINDING_OES, &bound));
    EXPECT_EQ(bound, 0);
    GL::enableVertexAttribs(0);
    glCheck(glDeleteVertexArraysOES(1, &vao));
}

// The element array buffer binding is state of the bound VAO: an upload or a draw without a VAO
// of its own must not change the index buffer of the VAO that the last draw left bound.
TEST_F(GLStateCacheTest, ElementBuffersBindOnTheDefaultVAOAndVAOsKeepTheirOwn)
{
    test::glTestContext();
    Configuration::getInstance()->gatherGPUInfo();
    ASSERT_TRUE(Configuration::getInstance()->supportsShareableVAO());
    GLuint vao = 0;
    GLuint buffers[2] = {};
    glCheck(glGenVertexArraysOES(1, &vao));
    glCheck(glGenBuffers(2, buffers));
    // Asks the driver, which reports the element buffer of whichever VAO is bound at that moment.
    auto elementBinding = [] {
        GLint bound = -1;
        glCheck(glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound));
        return bound;
    };

    // Attaches the first buffer to the VAO and leaves that VAO bound, which is the state a draw
    // would leave behind.
    GL::bindVAOElementArrayBuffer(vao, buffers[0]);
    EXPECT_EQ(elementBinding(), static_cast<GLint>(buffers[0]));
    {
        GLCallRecorder recorder;
        // The switch to VAO 0 has to come before the buffer is bound; in the other order, the
        // second buffer would replace the first inside the VAO. The repeated request finds both
        // records matching.
        GL::bindElementArrayBuffer(buffers[1]);
        GL::bindElementArrayBuffer(buffers[1]);
        EXPECT_EQ(recorder.calls(), (std::vector<GLCall>{{"glBindVertexArrayOES", {0}},
                                                         {"glBindBuffer", {GL_ELEMENT_ARRAY_BUFFER,
                                                                           static_cast<double>(buffers[1])}}}));
    }
    EXPECT_EQ(elementBinding(), static_cast<GLint>(buffers[1]));
    GL::bindVAO(vao);
    EXPECT_EQ(elementBinding(), static_cast<GLint>(buffers[0])) << "the VAO kept its index buffer";
    GL::bindVAO(0);
    // Binding VAO 0 brings the second buffer back with it, without another glBindBuffer.
    EXPECT_EQ(elementBinding(), static_cast<GLint>(buffers[1])) << "the record of the default VAO still holds";

    // GL unbinds a buffer deleted while another VAO is bound only from that VAO.
    GL::bindVAO(vao);
    // The second buffer belongs to VAO 0, which is not bound now, so the driver does not detach it
    // there. The record has to forget it all the same.
    GL::deleteBuffer(buffers[1]);
    GLuint reused = 0;
    glCheck(glGenBuffers(1, &reused));
    // GL may return the name just deleted. Had the record kept that number for VAO 0, this request
    // would look redundant and the new buffer would not be bound.
    GL::bindElementArrayBuffer(reused);
    EXPECT_EQ(elementBinding(), static_cast<GLint>(reused));

    // Unbinds through the cache first, so the buffers are deleted while VAO 0 no longer uses one.
    GL::bindElementArrayBuffer(0);
    GL::deleteBuffer(reused);
    GL::deleteBuffer(buffers[0]);
    glCheck(glDeleteVertexArraysOES(1, &vao));
    GL::invalidateStateCache();
}

TEST_F(GLStateCacheTest, ARecordUnchangedWithoutVAOsStaysValidOnceTheyAppear)
{
    test::glTestContext();
    {
        GLCallRecorder recorder(GLCallRecorder::Mode::RecordOnly);
        // Support is still off here, so the request must neither reach GL nor be recorded. A
        // stored 4 would make the later request for 0 look like a change.
        GL::bindVAO(4);
        EXPECT_TRUE(recorder.calls().empty());
    }
    // Support is switched on without invalidating the cache, so the record made before the probe
    // is the one put to the test.
    Configuration::getInstance()->gatherGPUInfo();
    ASSERT_TRUE(Configuration::getInstance()->supportsShareableVAO());
    // The refused request left the record at 0, so binding 0 now is known to be redundant.
    GLCallRecorder recorder(GLCallRecorder::Mode::RecordOnly);
    GL::bindVAO(0);
    EXPECT_TRUE(recorder.calls().empty());
}

TEST_F(GLStateCacheTest, DebugChecksReportGLErrorsWithTheExpression)
{
#ifdef NDEBUG
    // With NDEBUG defined there is no log line to look for, so the test is skipped and not counted
    // as passed.
    GTEST_SKIP() << "error checks are compiled out of release builds";
#else
    test::glTestContext();
    test::LogCapture log;
    glCheck(glEnable(GL_TEXTURE_2D)); // not a capability in GLES 2
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("GL error 0x0500 (GL_INVALID_ENUM)"), std::string::npos) << log.lines()[0];
    // The log has to quote the failing call as it is written in the source, so that the line can
    // be found from the message.
    EXPECT_NE(log.lines()[0].find("glEnable(GL_TEXTURE_2D)"), std::string::npos) << log.lines()[0];
    log.clear();
    // The check has to pass on the value of the wrapped call, so that it can be used inside an
    // initialisation.
    const GLuint program = glCheck(glCreateProgram());
    EXPECT_NE(program, 0u);
    glCheck(glDeleteProgram(program));
    // Stays empty only if the first check also took the error out of GL. A leftover error would be
    // reported here against calls that succeeded.
    EXPECT_TRUE(log.lines().empty());
#endif
}

} // namespace
} // namespace mica
