#pragma once

// What the fuzz targets that read their input through the GL and file layers share.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/AudioEngine.h"
#include "audio/SimpleAudioEngine.h"
#include "core/files/FileUtils.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "core/math/Mat4.h"
#include "platform/linux/HeadlessGLContext.h"
#include "renderer/GLFunctions.h"
#include "renderer/Renderer.h"
#include "scene/Node.h"

namespace mica::fuzz {

/// Ends both audio engines, as the game does on its way out: an input may start one (a scene's
/// sound component), and a sound device still open when the process exits aborts the exit.
inline void endAudio()
{
    SimpleAudio::SimpleAudioEngine::end();
    mica::experimental::AudioEngine::end();
}

/// The process's headless GL context, made on first use (by the fuzzer's initializer, or on the
/// first input of a plain replay), with the GL's limits read as the Director reads them. Resource
/// names resolve to nothing in its empty search path.
/// The audio engines end at exit.
inline HeadlessGLContext* sharedContext()
{
    static HeadlessGLContext* context = [] {
        auto* c = new HeadlessGLContext();
        HeadlessGLContext::Attributes attributes;
        if (!c->create(attributes))
            std::abort();
        // Textures are checked against the GL's limits: unread, every texture would be refused.
        c->makeCurrent();
        Configuration::getInstance()->gatherGPUInfo();
        FileUtils::getInstance()->setSearchPaths({"/nonexistent-fuzz-root/"});
        std::atexit(endAudio);
        return c;
    }();
    return context;
}

/// A 64x64 window with no surface of its own: nodes outside the window's size are culled, so the
/// Director needs one for anything to be drawn. What is drawn goes to the shared context.
class FuzzView : public GLView {
public:
    FuzzView() { setFrameSize(64, 64); }
    void end() override { release(); }
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
    void pollEvents() override {}
};

/// The Director's renderer, ready to draw into the shared context: on first use the Director gets
/// a 64x64 view (the GL's limits read, the renderer's buffers made); each call loads a projection
/// of one unit per pixel and a viewport of a few pixels (nothing looks at the pixels; a small
/// viewport keeps the rasteriser's work small).
inline Renderer* frameRenderer()
{
    sharedContext()->makeCurrent();
    Renderer* renderer = Director::getInstance()->getRenderer();
    static const bool prepared = [] {
        auto* view = new FuzzView();
        Director::getInstance()->setOpenGLView(view);
        view->release();
        return true;
    }();
    (void)prepared;
    Mat4 projection;
    Mat4::createOrthographicOffCenter(0, 64, 0, 64, -1024, 1024, &projection);
    Director::getInstance()->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    glCheck(glViewport(0, 0, 16, 16));
    return renderer;
}

/// Draws one frame of `node` as the main loop does: its commands queued by a visit, then
/// rendered (sorted, batched, drawn) and the queues cleared.
inline void drawFrame(Node* node)
{
    Renderer* renderer = frameRenderer();
    node->visit(renderer, Mat4::IDENTITY, 0);
    renderer->render();
}

/// Writes the input as the file `name` in a folder of the process's own (made on first use and
/// removed at exit, once the caller has removed its files); the file's path, or empty when it
/// cannot be written.
inline std::string writeInput(const char* name, const uint8_t* data, size_t size)
{
    static const std::string dir = [] {
        char pattern[] = "/tmp/mica-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            std::abort();
        return std::string(made);
    }();
    static const int cleanup = std::atexit([] { rmdir(dir.c_str()); });
    (void)cleanup;
    const std::string path = dir + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return std::string();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    return path;
}

} // namespace mica::fuzz
