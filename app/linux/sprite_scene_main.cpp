// A host that shows the engine's own sprite scene, built in C++, instead of running the game's
// scripts: the same options as the game host (headless by default, --frames, --capture).
#include <cstdio>
#include <string>
#include <vector>

#include "core/Director.h"
#include "core/GLView.h"
#include "linux/AppController.h"
#include "linux/HostOptions.h"
#include "linux/SpriteScene.h"
#include "platform/linux/Application.h"
#include "platform/linux/GLViewImpl.h"

namespace {

class SpriteSceneApp : private mica::Application {
public:
    void initGLContextAttrs() override
    {
        mica::GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
        mica::GLView::setGLContextAttrs(attrs);
    }
    bool applicationDidFinishLaunching() override
    {
        mica::Director* director = mica::Director::getInstance();
        if (!director->getOpenGLView())
            director->setOpenGLView(mica::GLViewImpl::createWithRect("mica sprites", mica::Rect(0, 0, 960, 640)));
        director->setAnimationInterval(1.0f / 60);
        mica::Scene* scene = mica::createSpriteScene();
        if (!scene)
            return false;
        director->runWithScene(scene);
        return true;
    }
    void applicationDidEnterBackground() override { mica::Director::getInstance()->stopAnimation(); }
    void applicationWillEnterForeground() override { mica::Director::getInstance()->startAnimation(); }
};

SpriteSceneApp s_sharedApplication;

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    mica::HostOptions options;
    std::string error;
    if (!mica::HostOptions::parse(args, options, error)) {
        std::fprintf(stderr, "mica-sprites: %s\n%s\n", error.c_str(), mica::HostOptions::usage());
        return 2;
    }
    if (options.help) {
        std::printf("%s\n\n%s", mica::HostOptions::usage(), mica::HostOptions::helpText());
        return 0;
    }
    mica::AppController controller(options);
    if (!controller.didFinishLaunching())
        return 1;
    const int result = controller.runLoop();
    if (controller.isCaptureWritten())
        std::printf("mica-sprites: last frame written to %s\n", options.capturePath.c_str());
    return result;
}
