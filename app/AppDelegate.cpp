#include "AppDelegate.h"

#include "ConfigParser.h"
#include "audio/SimpleAudioEngine.h"
#include "core/Director.h"
#include "core/FileUtils.h"
#include "core/GLView.h"
#include "core/event/EventDispatcher.h"
#include "platform/linux/GLViewImpl.h"

using namespace mica;

namespace {

constexpr double kAnimationInterval = 0.025;

} // namespace

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate()
{
    SimpleAudio::SimpleAudioEngine::end();
    ConfigParser::purge();
}

void AppDelegate::initGLContextAttrs()
{
    GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
    GLView::setGLContextAttrs(attrs);
}

bool AppDelegate::applicationDidFinishLaunching()
{
    Director* director = Director::getInstance();
    if (!director->getOpenGLView()) {
        ConfigParser* config = ConfigParser::getInstance();
        const Size size = config->getInitViewSize();
        director->setOpenGLView(
            GLViewImpl::createWithRect(config->getInitViewName(), Rect(0, 0, size.width, size.height)));
    }
    FileUtils* files = FileUtils::getInstance();
    files->addSearchPath("src");
    files->addSearchPath("res");
    files->loadPackedBin();
    director->setAnimationInterval(kAnimationInterval);
    return true;
}

void AppDelegate::applicationDidEnterBackground()
{
    Director* director = Director::getInstance();
    director->stopAnimation();
    SimpleAudio::SimpleAudioEngine::getInstance()->pauseBackgroundMusic();
    director->getEventDispatcher()->dispatchCustomEvent("director_before_end");
}

void AppDelegate::applicationWillEnterForeground()
{
    Director* director = Director::getInstance();
    director->startAnimation();
    SimpleAudio::SimpleAudioEngine::getInstance()->resumeBackgroundMusic();
    director->getEventDispatcher()->dispatchCustomEvent("director_resume");
}
