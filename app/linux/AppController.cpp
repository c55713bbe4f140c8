#include "linux/AppController.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "ConfigParser.h"
#include "audio/AudioEngine.h"
#include "audio/SimpleAudioEngine.h"
#include "bridge/WXShare.h"
#include "core/base/Clock.h"
#include "core/base/Log.h"
#include "core/base/PoolManager.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/Settings.h"
#include "core/base/WorkerThreads.h"
#include "core/files/PreferenceStore.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "core/frame/ProcessExit.h"
#include "editor-support/studio/armature/DataReaderHelper.h"
#include "linux/YvTipMessage.h"
#include "platform/linux/AccelerometerDispatcher.h"
#include "platform/linux/Application.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/FrameDriver.h"
#include "platform/linux/GLViewImpl.h"
#include "platform/linux/Injection.h"
#include "platform/linux/PngWriter.h"
#include "platform/linux/Screen.h"
#include "platform/linux/UrlText.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "sdk/AlertView.h"
#include "sdk/ProgressOverlay.h"

namespace mica {
namespace {

// Placeholder id of the messaging service; deployments set "messaging.app_id".
const char* const kDefaultMessagingAppId = "wx0000000000000000";
const char* const kDefaultSharePageUrl = "http://www.example.com/";
const char* const kShareFailedTitle = "微信分享失败";
const char* const kAlertButton = "确定";
constexpr int kTimelineScene = 1;

// Bounds of the view, in points and in pixels: a side of 8192 and 16 M pixels (64 MiB per RGBA
// buffer) by default. A larger request is a mistake in "config.json" or the settings, and would
// cost gigabytes or overflow the sizes.
constexpr int kDefaultMaxViewSide = 8192;
constexpr int kDefaultMaxViewPixels = 4096 * 4096;

/// Whether a view of the given size in points, at the scale, fits the bounds: each side from 1 to
/// maxSide in points and in pixels (as HostView computes them) and at most maxPixels pixels.
bool viewSizeInBounds(double widthPoints, double heightPoints, double scale, int maxSide, long long maxPixels)
{
    auto sideFits = [maxSide](double side) { return side >= 1.0 && side <= maxSide; };
    if (!sideFits(widthPoints) || !sideFits(heightPoints))
        return false;
    const double widthPixels = std::trunc(std::trunc(widthPoints) * scale);
    const double heightPixels = std::trunc(std::trunc(heightPoints) * scale);
    return sideFits(widthPixels) && sideFits(heightPixels)
           && widthPixels * heightPixels <= static_cast<double>(maxPixels);
}

/// What names the game's default writable folder, and the folder earlier builds kept its saves in.
/// "config.json"'s init_cfg "savesFolder" (a name of the game's own that a new title does not
/// move), else its "name", else the resource folder's name ("Resources" beside the program: the
/// program's folder). The debug runtime's "config.json" lives in the writable folder, so it cannot
/// name it.
struct SaveFolderNaming {
    std::string name;
    std::string source;
    // Which game this is, as its preference file records it.
    PreferenceStore::GameRecord game;
    // The folder names earlier builds made from "name" and from the resource folder's name (the
    // one a version without a "config.json", or without a "name" in it, saved in).
    std::string titleFolder;
    std::string resourceFolder;
};

SaveFolderNaming saveFolderNaming(const std::string& resourceRoot)
{
    std::string savesFolder;
    std::string title;
    std::ifstream file(resourceRoot + "config.json", std::ios::binary);
    if (file) {
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        rapidjson::Document document;
        document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
        if (!document.HasParseError() && document.IsObject()) {
            const auto config = document.FindMember("init_cfg");
            if (config != document.MemberEnd() && config->value.IsObject()) {
                auto member = [&config](const char* key) {
                    const auto found = config->value.FindMember(key);
                    return found != config->value.MemberEnd() && found->value.IsString()
                               ? std::string(found->value.GetString(), found->value.GetStringLength())
                               : std::string();
                };
                savesFolder = member("savesFolder");
                title = member("name");
            }
        }
    }
    std::filesystem::path folder = std::filesystem::path(resourceRoot).lexically_normal();
    if (!folder.has_filename())
        folder = folder.parent_path();
    if (folder.filename() == "Resources" && folder.has_parent_path())
        folder = folder.parent_path();
    const std::string folderName = folder.filename().string();

    SaveFolderNaming naming;
    naming.game.savesFolder = FileUtilsLinux::gameFolderName(savesFolder).empty() ? std::string() : savesFolder;
    naming.game.name = title;
    std::error_code error;
    const std::filesystem::path resources = std::filesystem::weakly_canonical(resourceRoot, error);
    naming.game.resources = error ? resourceRoot : resources.string();
    const bool titled = !FileUtilsLinux::plainFolderName(title).empty();
    naming.titleFolder = FileUtilsLinux::plainFolderName(title);
    naming.resourceFolder = FileUtilsLinux::plainFolderName(folderName);
    if (!FileUtilsLinux::gameFolderName(savesFolder).empty()) {
        naming.name = savesFolder;
        naming.source = "\"config.json\" init_cfg \"savesFolder\"";
    } else if (titled) {
        naming.name = title;
        naming.source = "\"config.json\" init_cfg \"name\"";
    } else {
        naming.name = folderName;
        naming.source = "the resource folder's name";
    }
    return naming;
}

int liveScriptErrorCount()
{
    if (!ScriptEngineManager::hasInstance())
        return 0;
    auto* engine = dynamic_cast<LuaEngine*>(ScriptEngineManager::getInstance()->getScriptEngine());
    return engine && engine->getLuaStack() ? engine->getLuaStack()->getErrorCount() : 0;
}

} // namespace

AppController::AppController(const HostOptions& options) : m_options(options)
{
    if (!m_options.resourceRoot.empty())
        FileUtilsLinux::setResourceRoot(m_options.resourceRoot);
    const SaveFolderNaming naming = saveFolderNaming(FileUtilsLinux::getResourceRoot());
    PreferenceStore::setGame(naming.game);
    if (!m_options.writableFolder.empty()) {
        FileUtilsLinux::setWritableFolder(m_options.writableFolder);
        m_savesNote = "--writable";
        return;
    }
    const std::string folder = FileUtilsLinux::gameFolderName(naming.name);
    FileUtilsLinux::setGameName(naming.name);
    m_savesNote = naming.source + " \"" + naming.name + "\"";
    if (!folder.empty() && folder != naming.name)
        m_savesNote += ", which is no folder name as it stands";
    // Saves of earlier builds of this game stay readable: the folder they named after the title,
    // the one a version without a title named after the resource folder, then the one file every
    // game shared before games had folders. A file records which game wrote it, and another
    // game's is never taken; of the files written before they did, only the title's folder is
    // taken (games of one title share a folder anyway): a resource folder's name ("game", "bin")
    // and the shared file may be another game's.
    std::vector<PreferenceStore::EarlierFile> earlier;
    const std::string root = FileUtilsLinux::getSavesRoot();
    for (const auto& [earlierFolder, withoutRecord] :
         {std::pair<const std::string&, bool>{naming.titleFolder, true}, {naming.resourceFolder, false}}) {
        const std::string file = root + earlierFolder + "/UserDefault.json";
        if (!earlierFolder.empty() && earlierFolder != folder &&
            std::none_of(earlier.begin(), earlier.end(), [&file](const auto& e) { return e.path == file; }))
            earlier.emplace_back(file, withoutRecord);
    }
    if (!folder.empty())
        earlier.emplace_back(root + "UserDefault.json", false);
    PreferenceStore::setEarlierFiles(std::move(earlier));
}

AppController::~AppController()
{
    if (m_endStep > 0)
        return;
    Injection::detach();
    if (m_glView) {
        // The Director's view draws with this controller's context, the host's view or one a
        // script made: the Director lets go of it (its purge ends the view) before the context
        // goes, also when a script ended the host's view.
        endDirector();
        m_glView->release();
    }
    m_window.close();
}

void AppController::endDirector()
{
    Director* director = Director::getInstanceIfAlive();
    if (!director || !m_context.isValid())
        return;
    auto* view = dynamic_cast<GLViewImpl*>(director->getOpenGLView());
    if (!view || !view->makeCurrent())
        m_context.makeCurrent();
    director->end();
    director->mainLoop();
}

void AppController::endGame()
{
    // Each step counts as done once it starts: an error that ends the game inside one (a panic in
    // a scene's exit handler) comes back here through the ordered shutdown and goes on with the
    // next, so every step runs, and runs once.
    while (m_endStep < kEndSteps)
        runEndStep(m_endStep++);
}

void AppController::runEndStep(int step)
{
    switch (step) {
    case 0:
        Injection::detach();
        break;
    case 1:
        // What the game stored goes to the disk before any step that could fail takes it along.
        PreferenceStore::synchronizeInstance();
        break;
    case 2:
        // The scenes' exit handlers still reach the scripts; the purge ends the Director's view,
        // not the context. The Director's view may be one a script made, and the host's own may
        // be ended already: the Director still ends here, once.
        endDirector();
        break;
    case 3:
        setProcessExiting(true);
        // Sounds' finish callbacks may still call the scripts: the engines end first. The tables and
        // devices they stop must all still exist, which no static destructor can promise.
        SimpleAudio::SimpleAudioEngine::end();
        experimental::AudioEngine::end();
        // The armature loader stops inside the file it reads; the targets it held go while the
        // scripts and the autorelease pool still exist.
        studio::DataReaderHelper::endLoading();
        break;
    case 4:
        // What the exit handlers and the sounds' last callbacks stored, before the scripts close.
        PreferenceStore::synchronizeInstance();
        break;
    case kCloseScriptsStep:
        // The count goes with the scripts: what the end's own steps met counts too.
        m_scriptErrorsAtClose = liveScriptErrorCount();
        // Closing the scripts gives back what they retained (text fields, labels, players...), with
        // the input method's dispatcher, the font caches and this GL context all still alive.
        if (m_context.isValid())
            m_context.makeCurrent();
        ScriptEngineManager::destroyInstance();
        break;
    case 6:
        PoolManager::destroyInstance();
        break;
    case 7:
        // Nothing is left to start a worker: the transfers under way end, and every worker is joined
        // before main returns (none may be inside libcurl or libcrypto while the process ends).
        WorkerThreads::stopAll();
        // The preference writer too, before the host counts what runs; what is still pending (a
        // finalizer's value is refused) is written first.
        PreferenceStore::destroyInstance();
        break;
    default:
        if (m_glView) {
            m_glView->release();
            m_glView = nullptr;
        }
        m_window.close();
        break;
    }
}

int AppController::getScriptErrorCount() const
{
    return m_endStep > kCloseScriptsStep ? m_scriptErrorsAtClose : liveScriptErrorCount();
}

void AppController::endDisplay()
{
    endGame();
    m_context.destroy();
    // The GL driver's threads live as long as the display: ending it joins them, so that none is
    // left running when the process ends. A context made later initialises it again.
    HeadlessGLContext::endSharedDisplay();
}

bool AppController::didFinishLaunching()
{
    Application* app = Application::getInstance();
    if (!app) {
        log("AppController: no application object");
        return false;
    }
    log("AppController: saved values go to %s (%s)", FileUtilsLinux::getWritableFolder().c_str(), m_savesNote.c_str());
    app->setHeadless(!m_options.window);

    // The GL context the view draws with, with the formats the application asks for.
    app->initGLContextAttrs();
    GLViewImpl::convertAttrs();

    // The window's bounds: the configured view size, turned to the configured orientation. The
    // orientation query reads "config.json" with the search paths in force now.
    const bool landscape = m_rootViewController.shouldAutorotate();
    Screen::setOrientation(landscape ? InterfaceOrientation::LandscapeRight : InterfaceOrientation::Portrait);
    // The parser said which side it could not take.
    if (ConfigParser::getInstance()->isInitViewSizeRefused())
        return false;
    const Size configured = ConfigParser::getInstance()->getInitViewSize();
    const float scale = Screen::scale();
    const float longSide = configured.width / scale;
    const float shortSide = configured.height / scale;
    const int maxSide = Settings::getInstance()->getInt("view.max_side", kDefaultMaxViewSide);
    const int maxPixels = Settings::getInstance()->getInt("view.max_pixels", kDefaultMaxViewPixels);
    if (!viewSizeInBounds(longSide, shortSide, scale, maxSide, maxPixels)) {
        log("AppController: the view of %gx%g pixels at scale %g is out of bounds: each side from 1 to %d "
            "points and pixels, at most %d pixels (\"config.json\" init_cfg, the settings device.scale, "
            "view.max_side and view.max_pixels)",
            static_cast<double>(configured.width), static_cast<double>(configured.height),
            static_cast<double>(scale), maxSide, maxPixels);
        return false;
    }
    m_view = landscape ? std::make_unique<HostView>(longSide, shortSide, scale)
                       : std::make_unique<HostView>(shortSide, longSide, scale);

    const GLContextAttrs attrs = GLView::getGLContextAttrs();
    HeadlessGLContext::Attributes contextAttrs;
    // The GL view's framebuffer object is the surface; the pbuffer is never drawn to.
    contextAttrs.width = 1;
    contextAttrs.height = 1;
    contextAttrs.redBits = attrs.redBits;
    contextAttrs.greenBits = attrs.greenBits;
    contextAttrs.blueBits = attrs.blueBits;
    contextAttrs.alphaBits = attrs.alphaBits;
    contextAttrs.depthBits = attrs.depthBits;
    contextAttrs.stencilBits = attrs.stencilBits;
    if (!m_context.create(contextAttrs)) {
        log("AppController: OpenGL ES 2.0 is required.");
        return false;
    }
    if (m_options.window) {
        const bool display = HostWindow::displayAvailable();
        // A run until the window closes has no end without one: it fails now rather than never end.
        if (!display && m_options.frames == 0) {
            log("AppController: a window needs a display (DISPLAY is not set or cannot be opened); --frames 0 "
                "runs until the window is closed, so nothing would end this run");
            return false;
        }
        if (!display)
            log("AppController: no display, running headless");
        else if (!m_window.open(ConfigParser::getInstance()->getInitViewName(), m_view->getWidth(),
                                m_view->getHeight()))
            log("AppController: no window, running headless");
        m_hasWindow = m_window.isOpen();
        if (!m_hasWindow) {
            if (m_options.frames == 0) {
                log("AppController: --frames 0 runs until the window is closed, and no window opened");
                return false;
            }
            // Headless as the line says: its frame count, simulated time and exit codes.
            m_options.window = false;
            app->setHeadless(true);
        }
    }

    m_glView = GLViewImpl::createWithGLContext(&m_context, m_view->getWidth(), m_view->getHeight(), m_view.get());
    if (!m_glView) {
        log("AppController: cannot create the GL view");
        return false;
    }
    m_glView->retain();
    Director::getInstance()->setOpenGLView(m_glView);

    m_view->setTouchTarget([](HostView::TouchPhase phase, int n, intptr_t* ids, float* xs, float* ys) {
        GLView* glView = Director::getInstance()->getOpenGLView();
        if (!glView)
            return;
        switch (phase) {
        case HostView::TouchPhase::Began: glView->handleTouchesBegin(n, ids, xs, ys); break;
        case HostView::TouchPhase::Moved: glView->handleTouchesMove(n, ids, xs, ys); break;
        case HostView::TouchPhase::Ended: glView->handleTouchesEnd(n, ids, xs, ys); break;
        case HostView::TouchPhase::Cancelled: glView->handleTouchesCancel(n, ids, xs, ys); break;
        }
    });
    m_view->setMappingSource([] {
        HostView::DesignMapping mapping;
        if (GLView* glView = Director::getInstance()->getOpenGLView()) {
            mapping.scaleX = glView->getScaleX();
            mapping.scaleY = glView->getScaleY();
            mapping.viewportY = glView->getViewPortRect().origin.y;
        }
        return mapping;
    });
    Injection::attach(m_view.get(), this);

    sdk::MessagingService::registerApp(
        Settings::getInstance()->getString("messaging.app_id", kDefaultMessagingAppId));

    ConfigParser::getInstance()->setStartScene(m_options.scene);
    app->run();
    // The game refused to start (no entry script, a script error): it said why.
    if (!app->isMainLoopStarted())
        return false;
    return true;
}

bool AppController::step()
{
    if (m_window.isOpen() && !m_window.pumpEvents()) {
        m_windowClosed = true;
        return false;
    }
    AccelerometerDispatcher::getInstance()->update();
    sdk::ProgressOverlay::update();
    Director* director = Director::getInstance();
    // Read before the refresh: a game may run a scene and end its Director in the same script.
    m_sceneRan = m_sceneRan || director->getRunningScene() || director->getSceneStackSize() > 0;
    // The game ended itself: this refresh purges the Director and the view with it, so the last
    // presented frame is written while the view still holds it.
    if (director->isPurgeRequested())
        writeCapture();
    const unsigned before = director->getTotalFrames();
    FrameDriver::getInstance()->tick();
    // The Director's purge ends its view, the host's or one a script made it draw with; a script
    // may end the host's view too. Either way there is nothing left to present.
    if (!Director::getInstanceIfAlive() || !m_glView || !m_glView->isOpenGLReady())
        return false;
    if (Director::getInstance()->getTotalFrames() == before)
        return true;
    ++m_presentedFrames;
    presentFrame();
    return true;
}

void AppController::presentFrame()
{
    if (!m_window.isOpen() || !m_glView || !m_glView->isOpenGLReady())
        return;
    m_window.present(m_glView->readPixels(), m_view->getWidth(), m_view->getHeight());
    // The window's renderer used its own context: the game's is current again for what runs
    // between frames (input handlers may load textures).
    m_glView->makeCurrent();
}

bool AppController::writeCapture()
{
    if (m_captureTried)
        return m_captureWritten || m_options.capturePath.empty();
    m_captureTried = true;
    m_captureWritten = false;
    if (m_options.capturePath.empty())
        return true;
    // The view holds the last presented frame until the next one is drawn.
    if (m_presentedFrames == 0 || !m_glView || !m_glView->isOpenGLReady()) {
        log("AppController: no frame to write to %s", m_options.capturePath.c_str());
        return false;
    }
    // Read a band at a time: no second copy of the frame at the end of the run. Written as the
    // screen shows it, without the framebuffer's alpha, as captureScreen's files are.
    m_captureWritten = PngWriter::writeRGBABands(
        m_options.capturePath, m_view->getWidth(), m_view->getHeight(),
        [this](int top, int count, uint8_t* out) { return m_glView->readRows(top, count, m_view->getWidth(), out); },
        true);
    return m_captureWritten;
}

int AppController::runLoop()
{
    const int frames = m_options.frameCount();
    FrameDriver::getInstance()->setRealTime(m_window.isOpen());
    // Without a window nobody watches the clock: each refresh is exactly 1/60 s of game time, so
    // a headless run draws the same frames however fast the machine is.
    const bool simulatedTime = !m_window.isOpen() && !Clock::isManual();
    if (simulatedTime) {
        Clock::setManual(true);
        Director::getInstance()->setNextDeltaTimeZero(true);
    }
    // Without a window nothing can wake a stopped game: give up after a while without frames.
    constexpr int kMaxIdlePasses = 600;
    int idle = 0;
    // os.exit and the signals only ask: the loop stops between refreshes and the host ends the game.
    while ((frames == 0 ? m_window.isOpen() : m_presentedFrames < frames) && !isExitRequested()) {
        const int presented = m_presentedFrames;
        if (simulatedTime)
            Clock::advanceSeconds(1.0 / FrameDriver::kRefreshRate);
        if (!step())
            break;
        idle = m_presentedFrames == presented ? idle + 1 : 0;
        if (!m_window.isOpen() && idle >= kMaxIdlePasses) {
            log("AppController: no frame for %d refreshes, stopping", kMaxIdlePasses);
            if (simulatedTime)
                Clock::setManual(false);
            return 1;
        }
    }
    if (simulatedTime)
        Clock::setManual(false);
    return writeCapture() ? 0 : 1;
}

void AppController::applicationWillResignActive() { Director::getInstance()->pause(); }

void AppController::applicationDidBecomeActive() { Director::getInstance()->resume(); }

void AppController::applicationDidEnterBackground()
{
    // A game in the background may be ended without notice: what it stored goes to the disk now.
    PreferenceStore::writePending();
    if (Application* app = Application::getInstance())
        app->applicationDidEnterBackground();
}

void AppController::applicationWillEnterForeground()
{
    if (Application* app = Application::getInstance())
        app->applicationWillEnterForeground();
}

void AppController::applicationWillTerminate() {}

void AppController::applicationDidReceiveMemoryWarning() { Director::getInstance()->purgeCachedData(); }

bool AppController::handleOpenURL(const std::string& url)
{
    const bool handled = sdk::MessagingService::handleOpenURL(url, this);
    // The URL may carry tokens: only where it points is logged, and the app id that serves as the
    // messaging service's scheme stays out of the log too.
    std::string shown = UrlText::schemeAndHost(url);
    const std::string appScheme =
        Settings::getInstance()->getString("messaging.app_id", kDefaultMessagingAppId) + "://";
    if (shown.compare(0, appScheme.size(), appScheme) == 0)
        shown = "app://" + shown.substr(appScheme.size());
    log("url %s isSuc %d", shown.c_str(), handled ? 1 : 0);
    return handled;
}

void AppController::onReq(const sdk::MessagingRequest&) { log("enter on req"); }

void AppController::onResp(const sdk::MessagingResponse& response) { handleShareResponse(response); }

void AppController::send2Timeline(const std::string& text)
{
    if (!sdk::MessagingService::isAppInstalled()) {
        sdk::AlertView::show({kShareFailedTitle, "请先安装微信！", kAlertButton});
        return;
    }
    if (!sdk::MessagingService::isApiSupported()) {
        sdk::AlertView::show({kShareFailedTitle, "微信版本过低！", kAlertButton});
        return;
    }
    log("enter oc");
    sdk::WebPageMessage message;
    message.title = text;
    message.description = text;
    message.thumbnailFile = "Icon-57.png";
    message.pageUrl = Settings::getInstance()->getString("share.page_url", kDefaultSharePageUrl);
    message.scene = kTimelineScene;
    sdk::MessagingService::sendRequest(message);
}

void AppController::handleShareResponse(const sdk::MessagingResponse& response)
{
    log("enter on resp");
    if (!response.isSendMessageResponse)
        return;
    if (response.errCode == 0) {
        WXShare::shareWXSuccess();
    } else if (response.errCode == -2) {
        YvTipMessage::sharedInstance()->showTipWithLabel("您已经取消了分享！", 2);
    } else {
        const std::string code = std::to_string(response.errCode);
        const std::string message = response.errStr.empty() ? "未知错误，错误码：" + code
                                                             : response.errStr + "，错误码：" + code;
        sdk::AlertView::show({kShareFailedTitle, message, kAlertButton});
    }
}

} // namespace mica
