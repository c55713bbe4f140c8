#include <benchmark/benchmark.h>

#include <vector>

#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/math/Mat4.h"
#include "platform/linux/HeadlessGLContext.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/QuadCommand.h"
#include "renderer/Renderer.h"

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

// One frame of 10k one-quad commands: sort, copy to world space, batch and draw. The quads have
// no area, so the rasteriser adds next to nothing. With `materials` textures the commands come in
// that many runs of one material each, so the draw calls should equal the materials.
void BM_Renderer10kQuadCommands(benchmark::State& state)
{
    if (!makeContextCurrent()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    const int materials = static_cast<int>(state.range(0));
    const int count = 10000;
    mica::Configuration::getInstance()->gatherGPUInfo();
    mica::Renderer* renderer = mica::Director::getInstance()->getRenderer();
    renderer->initGLView();
    mica::GLProgramState* programState =
        mica::GLProgramState::getOrCreateWithGLProgramName(mica::GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);

    std::vector<GLuint> textures(static_cast<std::size_t>(materials));
    glCheck(glGenTextures(materials, textures.data()));
    std::vector<mica::V3F_C4B_T2F_Quad> quads(count);
    for (auto& quad : quads)
        quad.tl.colors = quad.bl.colors = quad.tr.colors = quad.br.colors = mica::Color4B(255, 255, 255, 255);
    std::vector<mica::QuadCommand> commands(count);
    mica::Mat4 modelView;
    mica::Mat4::createTranslation(10, 20, 0, &modelView);

    for (auto _ : state) {
        renderer->resetDrawCounters();
        for (int i = 0; i < count; ++i) {
            // One positive global order per material, queued back to front: the sort restores the runs.
            const int run = materials - 1 - i * materials / count;
            commands[i].init(static_cast<float>(run + 1), textures[static_cast<std::size_t>(run)],
                             programState, mica::BlendFunc::ALPHA_PREMULTIPLIED, &quads[i], 1, modelView);
            renderer->addCommand(&commands[i]);
        }
        renderer->render();
    }
    glCheck(glFinish());
    state.counters["draw_calls"] = static_cast<double>(renderer->getDrawCallCount());
    state.SetItemsProcessed(state.iterations() * count);
    glCheck(glDeleteTextures(materials, textures.data()));
}
BENCHMARK(BM_Renderer10kQuadCommands)->Arg(1)->Arg(50);

} // namespace
