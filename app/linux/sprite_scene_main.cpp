// A host that shows the engine's own sprite scene, built in C++, instead of running the game's
// scripts: the same options as the game host (headless by default, --frames, --capture).
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "linux/HostMain.h"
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

int main(int argc, char** argv) { return mica::runHost("mica-sprites", argc, argv); }
