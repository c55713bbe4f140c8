#include "scene/SceneUtils.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/base/Log.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "core/frame/Scheduler.h"
#include "core/image/Image.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLFunctions.h"
#include "renderer/Renderer.h"
#include "renderer/TextureCache.h"
#include "scene/Camera.h"
#include "scene/Node.h"

namespace mica::utils {

std::vector<Node*> findChildren(const Node& node, const std::string& name)
{
    std::vector<Node*> matches;
    node.enumerateChildren(name, [&matches](Node* match) {
        matches.push_back(match);
        return false;
    });
    return matches;
}

namespace {

void onCaptureScreen(const std::function<void(bool, const std::string&)>& afterCaptured, const std::string& filename)
{
    bool succeed = false;
    std::string outputFile;
    GLView* view = Director::getInstance()->getOpenGLView();
    const int width = view ? static_cast<int>(view->getFrameSize().width) : 0;
    const int height = view ? static_cast<int>(view->getFrameSize().height) : 0;
    FileUtils* files = FileUtils::getInstance();
    outputFile = files->isAbsolutePath(filename) ? filename : files->getWritablePath() + filename;

    if (width > 0 && height > 0) {
        const std::size_t rowSize = static_cast<std::size_t>(width) * 4;
        std::vector<uint8_t> pixels(rowSize * static_cast<std::size_t>(height));
        glCheck(glPixelStorei(GL_PACK_ALIGNMENT, 1));
        glCheck(glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data()));
        // GL's rows run bottom to top; images run top to bottom.
        std::vector<uint8_t> flipped(pixels.size());
        for (int row = 0; row < height; ++row)
            std::memcpy(&flipped[static_cast<std::size_t>(row) * rowSize],
                        &pixels[static_cast<std::size_t>(height - 1 - row) * rowSize], rowSize);

        auto* image = new Image();
        if (image->initWithRawData(flipped.data(), static_cast<ssize_t>(flipped.size()), width, height, 8, false))
            succeed = image->saveToFile(outputFile, true);
        image->release();
    }
    if (succeed && Director::getInstance()->getTextureCache())
        Director::getInstance()->getTextureCache()->fileWritten(outputFile);
    if (afterCaptured)
        afterCaptured(succeed, outputFile);
}

} // namespace

namespace {

struct Capture {
    std::function<void(bool, const std::string&)> callback;
    std::string filename;
};

// Set while a capture runs; a capture asked for meanwhile (from its callback) waits here.
bool s_capturing = false;
std::optional<Capture> s_captureAskedWhileCapturing;
// The capture reached a camera pass of a scene: it waits for the render after the scene's passes.
bool s_captureDeferred = false;

// One command for the process: it only has to outlive the render it is queued for.
CustomCommand& captureCommand()
{
    static CustomCommand command;
    return command;
}

void queueCapture(const Capture& capture)
{
    CustomCommand& captureScreenCommand = captureCommand();
    captureScreenCommand.init(FLT_MAX);
    captureScreenCommand.func = [capture] {
        // The frame shown is whole only after the last camera's pass (the default camera draws
        // last) and what the Director draws over the scene.
        if (Camera::getVisitingCamera() != nullptr) {
            s_captureDeferred = true;
            return;
        }
        // Run from a copy: nothing may replace the running function's own state under it.
        const Capture running = capture;
        s_capturing = true;
        onCaptureScreen(running.callback, running.filename);
        s_capturing = false;
        if (!s_captureAskedWhileCapturing)
            return;
        // This render's queue is past the command: the capture joins the next frame's render.
        Capture next = std::move(*s_captureAskedWhileCapturing);
        s_captureAskedWhileCapturing.reset();
        if (Scheduler* scheduler = Director::getInstance()->getScheduler())
            scheduler->performFunctionInMainThread([next] { queueCapture(next); });
        else
            log("captureScreen: no scheduler to capture the next frame, \"%s\" is not captured", next.filename.c_str());
    };
    // The frame's own queue: asked for between a render texture's begin and end, the command
    // would run with that target's pass and read its framebuffer.
    Director::getInstance()->getRenderer()->addCommand(&captureScreenCommand, 0);
}

} // namespace

namespace detail {

void queueDeferredCapture(Renderer* renderer)
{
    if (!s_captureDeferred || renderer == nullptr)
        return;
    s_captureDeferred = false;
    renderer->addCommand(&captureCommand());
}

} // namespace detail

void captureScreen(const std::function<void(bool, const std::string&)>& afterCaptured, const std::string& filename)
{
    if (s_capturing) {
        s_captureAskedWhileCapturing = Capture{afterCaptured, filename};
        return;
    }
    queueCapture(Capture{afterCaptured, filename});
}

} // namespace mica::utils
