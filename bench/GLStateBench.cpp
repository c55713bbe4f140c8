#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/math/Mat4.h"
#include "core/math/Vec4.h"
#include "platform/linux/HeadlessGLContext.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"

namespace {

bool makeContextCurrent()
{
    static mica::HeadlessGLContext& context = *new mica::HeadlessGLContext;
    if (!context.isValid()) {
        mica::HeadlessGLContext::Attributes attributes;
        return context.create(attributes);
    }
    return context.makeCurrent();
}

constexpr const char* kVertex = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
varying vec4 v_color;
varying vec2 v_texCoord;
void main()
{
    v_color = a_color;
    v_texCoord = a_texCoord;
    gl_Position = MC_MVPMatrix * a_position;
}
)";

constexpr const char* kFragment = R"(
varying vec4 v_color;
varying vec2 v_texCoord;
uniform vec4 u_tint;
uniform float u_fade;
uniform sampler2D u_mask;
void main()
{
    gl_FragColor = v_color * u_tint * u_fade * texture2D(MC_Texture0, v_texCoord) * texture2D(u_mask, v_texCoord);
}
)";

// What a sprite's draw does before its draw call: program, built-ins, three attribute arrays, three
// uniforms. range(0) = 1 changes the model-view matrix on every call (the MVP is uploaded each
// time); 0 keeps it, so the value cache filters every upload.
void BM_GLProgramStateApply(benchmark::State& state)
{
    if (!makeContextCurrent()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    mica::GLProgram* program = mica::GLProgram::createWithByteArrays(kVertex, kFragment);
    if (!program) {
        state.SkipWithError("the program does not link");
        return;
    }
    program->retain();
    mica::GLProgramState* programState = mica::GLProgramState::create(program);
    programState->retain();
    static const float vertices[4 * 6] = {};
    programState->setVertexAttribPointer("a_position", 3, GL_FLOAT, GL_FALSE, 24, vertices);
    programState->setVertexAttribPointer("a_color", 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, vertices);
    programState->setVertexAttribPointer("a_texCoord", 2, GL_FLOAT, GL_FALSE, 24, vertices);
    programState->setUniformVec4("u_tint", mica::Vec4(1, 1, 1, 1));
    programState->setUniformFloat("u_fade", 0.5f);
    GLuint texture = 0;
    glCheck(glGenTextures(1, &texture));
    programState->setUniformTexture("u_mask", texture);

    const bool moving = state.range(0) != 0;
    mica::Mat4 modelView;
    float x = 0;
    for (auto _ : state) {
        if (moving)
            modelView.m[12] = (x += 1.0f);
        programState->apply(modelView);
    }
    state.SetItemsProcessed(state.iterations());

    mica::GL::enableVertexAttribs(0);
    mica::GL::deleteTexture(texture);
    programState->release();
    program->release();
}
BENCHMARK(BM_GLProgramStateApply)->Arg(0)->Arg(1);

// GL calls that reach the driver, counted by replacing the table's entries (nothing is drawn).
long s_glCalls = 0;

void countCalls(mica::detail::GLFunctions& table)
{
    table.glUseProgram = [](GLuint) { ++s_glCalls; };
    table.glEnable = [](GLenum) { ++s_glCalls; };
    table.glDisable = [](GLenum) { ++s_glCalls; };
    table.glBlendFunc = [](GLenum, GLenum) { ++s_glCalls; };
    table.glActiveTexture = [](GLenum) { ++s_glCalls; };
    table.glBindTexture = [](GLenum, GLuint) { ++s_glCalls; };
    table.glEnableVertexAttribArray = [](GLuint) { ++s_glCalls; };
    table.glDisableVertexAttribArray = [](GLuint) { ++s_glCalls; };
}

// One frame of a typical 2D scene through the state cache: 1000 sprites drawn in tree order from
// four sprite sheets (runs of 50 sprites share a sheet), labels every 100 sprites with their own
// program, blend function and attribute set. Reports the requests made, the GL calls that reached
// the driver and the requests skipped, per frame.
void BM_GLStateChangesSkippedPerFrame(benchmark::State& state)
{
    const mica::detail::GLFunctions saved = mica::detail::glFunctions;
    countCalls(mica::detail::glFunctions);
    mica::GL::invalidateStateCache();

    constexpr int kSprites = 1000;
    long requests = 0;
    s_glCalls = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSprites; ++i) {
            const bool label = i % 100 == 99;
            const GLuint sheet = 1 + static_cast<GLuint>((i / 50) % 4);
            mica::GL::useProgram(label ? 20 : 10);
            mica::GL::bindTexture2D(label ? 9 : sheet);
            if (label)
                mica::GL::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            else
                mica::GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            mica::GL::enableVertexAttribs(label ? 0x3 : 0x7);
            requests += 4;
        }
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["requests/frame"] = static_cast<double>(requests) / frames;
    state.counters["gl_calls/frame"] = static_cast<double>(s_glCalls) / frames;
    state.counters["skipped/frame"] = static_cast<double>(requests - s_glCalls) / frames;

    mica::detail::glFunctions = saved;
    mica::GL::invalidateStateCache();
}
BENCHMARK(BM_GLStateChangesSkippedPerFrame);

} // namespace
