#include "core/frame/Director.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <new>

#include "actions/ActionManager.h"
#include "core/base/AllocationCounter.h"
#include "core/base/Log.h"
#include "core/base/StringFormat.h"
#include "core/base/WorkerThreads.h"
#include "core/console/Console.h"
#include "core/event/EventCustom.h"
#include "core/event/EventDispatcher.h"
#include "core/files/FileUtils.h"
#include "core/files/UserDefault.h"
#include "core/frame/Configuration.h"
#include "core/frame/DisplayLinkDirector.h"
#include "core/frame/FpsImages.h"
#include "core/frame/GLView.h"
#include "core/frame/ProcessExit.h"
#include "core/frame/Scheduler.h"
#include "core/image/Image.h"
#include "core/math/Vec3.h"
#include "core/math/Vec4.h"
#include "renderer/DrawPrimitives.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/AnimationCache.h"
#include "scene/RenderTexture.h"
#include "scene/Scene.h"
#include "scene/SpriteFrameCache.h"
#include "scene/Transition.h"
#include "text/FontAtlasCache.h"
#include "text/FontFNT.h"
#include "text/FontFreeType.h"
#include "text/LabelAtlas.h"

namespace mica {

namespace {

constexpr ssize_t kSceneStackCapacity = 15;
constexpr double kPausedAnimationInterval = 1 / 4.0;

EventCustom* makeDirectorEvent(const char* name, void* userData)
{
    auto* event = new EventCustom(name);
    event->setUserData(userData);
    return event;
}

// Whether `scene` is the running transition's incoming scene and lies under it on the stack.
bool handsOverToTheSceneUnder(Scene* running, const Vector<Scene*>& stack, Scene* scene)
{
    const auto* transition = dynamic_cast<TransitionScene*>(running);
    const ssize_t size = stack.size();
    return transition && transition->getInScene() == scene && size >= 2 && stack.back() == running
           && stack.at(size - 2) == scene;
}

} // namespace

const char* Director::EVENT_PROJECTION_CHANGED = "director_projection_changed";
const char* Director::EVENT_AFTER_DRAW = "director_after_draw";
const char* Director::EVENT_AFTER_VISIT = "director_after_visit";
const char* Director::EVENT_AFTER_UPDATE = "director_after_update";
const char* Director::EVENT_GAME_EXIT = "director_before_end";

Director* Director::s_sharedDirector = nullptr;

namespace {
bool s_processExiting = false;
} // namespace

void setProcessExiting(bool exiting) { s_processExiting = exiting; }

bool isProcessExiting() { return s_processExiting; }

Director* Director::createInstance()
{
    if (s_sharedDirector == nullptr && s_processExiting) {
        // Whoever asks gets null: a new Director would read singletons already destroyed.
        log("Director: not created again during exit");
        return nullptr;
    }
    if (s_sharedDirector == nullptr) {
        auto* director = new (std::nothrow) DisplayLinkDirector();
        if (director == nullptr)
            return nullptr;
        // Set before init: what init creates may already ask for the Director.
        s_sharedDirector = director;
        director->init();
    }
    return s_sharedDirector;
}

Director::Director() = default;

Director::~Director()
{
    // Its socket thread posts to the scheduler: stop it first.
    if (m_console)
        m_console->release();
    if (m_runningScene)
        m_runningScene->release();
    if (m_notificationNode)
        m_notificationNode->release();
    releaseStatsLabels();
    if (m_scheduler)
        m_scheduler->release();
    if (m_actionManager)
        m_actionManager->release();
    destroyTextureCache();
    delete m_eventProjectionChanged;
    delete m_eventAfterDraw;
    delete m_eventAfterVisit;
    delete m_eventAfterUpdate;
    delete m_eventGameExit;
    delete m_renderer;
    if (m_eventDispatcher)
        m_eventDispatcher->release();
    Configuration::destroyInstance();
    if (s_sharedDirector == this)
        s_sharedDirector = nullptr;
}

bool Director::init()
{
    // Scripts can call it again: a second run would replace (and leak) what the first one made.
    if (m_renderer) {
        log("Director: init: already initialised");
        return false;
    }
    setDefaultValues();
    m_scenesStack.reserve(kSceneStackCapacity);

    m_scheduler = new (std::nothrow) Scheduler();
    m_actionManager = new (std::nothrow) ActionManager();
    if (m_scheduler && m_actionManager) {
        // Actions step before every other per-frame update.
        m_scheduler->scheduleUpdate(m_actionManager, Scheduler::PRIORITY_SYSTEM, false);
    }
    // Disabled until the GL view is set.
    m_eventDispatcher = new (std::nothrow) EventDispatcher();
    m_eventAfterDraw = makeDirectorEvent(EVENT_AFTER_DRAW, this);
    m_eventAfterVisit = makeDirectorEvent(EVENT_AFTER_VISIT, this);
    m_eventAfterUpdate = makeDirectorEvent(EVENT_AFTER_UPDATE, this);
    m_eventProjectionChanged = makeDirectorEvent(EVENT_PROJECTION_CHANGED, this);
    m_eventGameExit = makeDirectorEvent(EVENT_GAME_EXIT, nullptr);

    initTextureCache();
    initMatrixStack();
    m_renderer = new Renderer();
    m_console = new (std::nothrow) Console();
    if (m_console)
        m_console->setScheduler(m_scheduler);
    m_lastUpdate = Clock::now();
    return true;
}

void Director::setDefaultValues()
{
    Configuration* conf = Configuration::getInstance();

    const double fps = conf->getValue("mica.fps", Value(60)).asDouble();
    m_oldAnimationInterval = m_animationInterval = 1.0 / fps;

    m_displayStats = conf->getValue("mica.display_fps", Value(false)).asBool();

    const std::string projection = conf->getValue("mica.gl.projection", Value("3d")).asString();
    if (projection == "3d")
        m_projection = Projection::_3D;
    else if (projection == "2d")
        m_projection = Projection::_2D;
    else if (projection == "custom")
        m_projection = Projection::CUSTOM;
}

void Director::setScheduler(Scheduler* scheduler)
{
    if (m_scheduler == scheduler)
        return;
    if (scheduler)
        scheduler->retain();
    if (m_scheduler)
        m_scheduler->release();
    m_scheduler = scheduler;
    if (m_console)
        m_console->setScheduler(scheduler);
}

void Director::setActionManager(ActionManager* actionManager)
{
    if (m_actionManager == actionManager)
        return;
    if (actionManager)
        actionManager->retain();
    if (m_actionManager)
        m_actionManager->release();
    m_actionManager = actionManager;
}

void Director::setEventDispatcher(EventDispatcher* dispatcher)
{
    if (m_eventDispatcher == dispatcher)
        return;
    if (dispatcher)
        dispatcher->retain();
    if (m_eventDispatcher)
        m_eventDispatcher->release();
    m_eventDispatcher = dispatcher;
}

void Director::setNotificationNode(Node* node)
{
    if (m_notificationNode == node)
        return;
    if (node)
        node->retain();
    if (m_notificationNode)
        m_notificationNode->release();
    m_notificationNode = node;
}

void Director::setOpenGLView(GLView* openGLView)
{
    if (openGLView == m_openGLView)
        return;
    if (!openGLView) {
        log("Director: setOpenGLView with a null view");
        return;
    }
    Configuration::getInstance()->gatherGPUInfo();

    openGLView->retain();
    if (m_openGLView)
        m_openGLView->release();
    m_openGLView = openGLView;

    m_winSizeInPoints = m_openGLView->getDesignResolutionSize();
    createStatsLabel();
    setGLDefaultValues();
    m_renderer->initGLView();
    if (m_eventDispatcher)
        m_eventDispatcher->setEnabled(true);
}

void Director::onDesignResolutionChanged(const Size& designResolutionSize)
{
    m_winSizeInPoints = designResolutionSize;
    createStatsLabel();
    setGLDefaultValues();
}

void Director::setGLDefaultValues()
{
    setAlphaBlending(true);
    setDepthTest(false);
    setProjection(m_projection);
    glCheck(glClearColor(0.0f, 0.0f, 0.0f, 1.0f));
    glCheck(glClearDepthf(1.0f));
    glCheck(glClearStencil(0));
}

void Director::setAlphaBlending(bool on)
{
    if (on)
        GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    else
        GL::blendFunc(GL_ONE, GL_ZERO);
}

void Director::setDepthTest(bool on)
{
    if (on) {
        glCheck(glClearDepthf(1.0f));
        GL::setDepthTest(true);
        GL::depthFunc(GL_LEQUAL);
    } else {
        GL::setDepthTest(false);
    }
}

void Director::setViewport()
{
    if (m_openGLView)
        m_openGLView->setViewPortInPoints(0, 0, m_winSizeInPoints.width, m_winSizeInPoints.height);
}

float Director::getZEye() const { return m_winSizeInPoints.height / 1.1566f; }

void Director::loadProjectionMatrices(Projection projection)
{
    const Size size = m_winSizeInPoints;
    switch (projection) {
    case Projection::_2D: {
        Mat4 orthoMatrix;
        Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, -1024, 1024, &orthoMatrix);
        loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        multiplyMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, orthoMatrix);
        loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        break;
    }
    case Projection::_3D: {
        const float zeye = getZEye();
        Mat4 matrixPerspective, matrixLookup;
        Mat4::createPerspective(60, size.width / size.height, 10, zeye + size.height / 2, &matrixPerspective);
        const Vec3 eye(size.width / 2, size.height / 2, zeye), center(size.width / 2, size.height / 2, 0.0f),
            up(0.0f, 1.0f, 0.0f);
        Mat4::createLookAt(eye, center, up, &matrixLookup);
        loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        multiplyMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, matrixPerspective);
        multiplyMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, matrixLookup);
        loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        break;
    }
    default:
        break;
    }
}

void Director::setProjection(Projection projection)
{
    setViewport();
    loadProjectionMatrices(projection);

    m_projection = projection;
    GL::setProjectionMatrixDirty();
    if (m_eventDispatcher)
        m_eventDispatcher->dispatchEvent(m_eventProjectionChanged);
}

void Director::setContentScaleFactor(float scaleFactor)
{
    if (scaleFactor == m_contentScaleFactor)
        return;
    m_contentScaleFactor = scaleFactor;
    // The labels are made with a GL view; until then there is nothing to remake.
    if (m_openGLView)
        createStatsLabel();
}

Size Director::getWinSizeInPixels() const
{
    return Size(m_winSizeInPoints.width * m_contentScaleFactor, m_winSizeInPoints.height * m_contentScaleFactor);
}

Size Director::getVisibleSize() const { return m_openGLView ? m_openGLView->getVisibleSize() : Size::ZERO; }

Vec2 Director::getVisibleOrigin() const { return m_openGLView ? m_openGLView->getVisibleOrigin() : Vec2::ZERO; }

void Director::runWithScene(Scene* scene)
{
    if (!scene) {
        log("Director: runWithScene with a null scene");
        return;
    }
    pushScene(scene);
    startAnimation();
}

void Director::pushScene(Scene* scene)
{
    if (!scene) {
        log("Director: pushScene with a null scene");
        return;
    }
    // Pushed as often, the scene would never show: the hand-over replaces the transition.
    if (Scene* handedOver = handOverAskedAgain(scene)) {
        replaceScene(handedOver);
        return;
    }
    m_sendCleanupToScene = false;
    m_scenesStack.pushBack(scene);
    m_nextScene = scene;
}

Scene* Director::handOverAskedAgain(Scene* scene) const
{
    // A scene asked for again through a new transition (a game asking on every frame, for the
    // same scene or a new one) once the transitions taken over have run out of time: it is
    // handed over at once, or a new transition every frame would never end.
    const auto* running = dynamic_cast<TransitionScene*>(m_runningScene);
    const auto* asked = dynamic_cast<TransitionScene*>(scene);
    if (running && asked && running->hasRunOutOfTime() && asked->getInScene() != m_runningScene)
        return asked->getInScene();
    return nullptr;
}

bool Director::removeTakenOver(Scene* transition)
{
    const long index = m_scenesStack.getIndex(transition);
    if (index < 0)
        return false;
    m_scenesStack.erase(index);
    // A handler the take-over ran popped down to it: the next scene is what lay under it.
    if (m_nextScene == transition)
        m_nextScene = m_scenesStack.empty() ? nullptr : m_scenesStack.back();
    return true;
}

void Director::replaceScene(Scene* scene)
{
    if (!scene) {
        log("Director: replaceScene with a null scene");
        return;
    }
    if (m_runningScene == nullptr) {
        runWithScene(scene);
        return;
    }
    if (Scene* handedOver = handOverAskedAgain(scene))
        scene = handedOver;
    if (scene == m_nextScene)
        return;
    if (m_nextScene) {
        if (m_nextScene->isRunning())
            m_nextScene->onExit();
        m_nextScene->cleanup();
        m_nextScene = nullptr;
    }

    m_sendCleanupToScene = true;
    // After the last scene was popped the stack is empty while the old scene still runs.
    if (m_scenesStack.empty()) {
        m_scenesStack.pushBack(scene);
    } else if (handsOverToTheSceneUnder(m_runningScene, m_scenesStack, scene)) {
        // A transition pushed over the scene it brings in (a pause scene asked for again while
        // it runs) goes back to it: on the stack twice, it would be left and cleaned up twice.
        m_scenesStack.popBack();
    } else {
        m_scenesStack.replace(m_scenesStack.size() - 1, scene);
    }
    m_nextScene = scene;
}

void Director::popScene()
{
    if (m_scenesStack.empty()) {
        log("Director: popScene with an empty scene stack");
        return;
    }
    m_scenesStack.popBack();
    if (m_scenesStack.empty()) {
        end();
    } else {
        m_sendCleanupToScene = true;
        m_nextScene = m_scenesStack.back();
    }
}

void Director::popToRootScene() { popToSceneStackLevel(1); }

void Director::popToSceneStackLevel(int level)
{
    if (level < 0) {
        log("Director: popToSceneStackLevel with the level %d", level);
        return;
    }
    if (level == 0) {
        end();
        return;
    }
    ssize_t count = m_scenesStack.size();
    if (level >= count)
        return;

    Scene* firstOnStackScene = m_scenesStack.back();
    if (firstOnStackScene == m_runningScene) {
        m_scenesStack.popBack();
        --count;
    }
    while (count > level) {
        Scene* current = m_scenesStack.back();
        if (current->isRunning())
            current->onExit();
        current->cleanup();
        m_scenesStack.popBack();
        --count;
    }
    m_nextScene = m_scenesStack.back();
    m_sendCleanupToScene = true;
}

void Director::setNextScene()
{
    // A transition arranges the life cycle of the scenes it stands between: the scene it leaves
    // exits through it, and the scene it hands over to was entered by it.
    const auto* runningTransition = dynamic_cast<TransitionScene*>(m_runningScene);
    const auto* nextTransition = dynamic_cast<TransitionScene*>(m_nextScene);
    // A transition replaced by another scene than its incoming one did not enter that scene.
    const bool enteredByTransition = runningTransition && runningTransition->getInScene() == m_nextScene;
    // A transition made before the running scene started holds another outgoing scene: the
    // running one is left here, as by a plain replacement.
    const bool leftByTransition = nextTransition && nextTransition->getOutScene() == m_runningScene;

    // At a transition's hand-over the incoming scene runs before the transition leaves: a scene
    // change that the exit and enter-finished handlers its leaving calls ask for is then made over
    // the scene the player sees, as after a plain replacement, and is not taken for the hand-over.
    Scene* previous = m_runningScene;
    // How the running scene was replaced, not how a scene its exit handlers ask for will be.
    const bool cleanupPrevious = m_sendCleanupToScene;
    if (enteredByTransition) {
        m_runningScene = m_nextScene;
        m_runningScene->retain();
        m_nextScene = nullptr;
    }
    if (previous) {
        if (!leftByTransition) {
            previous->onExitTransitionDidStart();
            previous->onExit();
            if (cleanupPrevious)
                previous->cleanup();
        }
        previous->release();
    }
    if (enteredByTransition)
        return;
    m_runningScene = m_nextScene;
    if (m_runningScene)
        m_runningScene->retain();
    m_nextScene = nullptr;

    if (m_runningScene) {
        m_runningScene->onEnter();
        m_runningScene->onEnterTransitionDidFinish();
    }
}

void Director::end()
{
    m_purgeDirectorInNextLoop = true;
    if (m_eventDispatcher)
        m_eventDispatcher->dispatchEvent(m_eventGameExit);
}

void Director::pause()
{
    if (m_paused)
        return;
    m_oldAnimationInterval = m_animationInterval;
    setAnimationInterval(kPausedAnimationInterval);
    m_paused = true;
}

void Director::resume()
{
    if (!m_paused)
        return;
    setAnimationInterval(m_oldAnimationInterval);
    m_paused = false;
    m_deltaTime = 0;
    setNextDeltaTimeZero(true);
}

void Director::purgeCachedData()
{
    FontFNT::purgeCachedData();
    FontAtlasCache::purgeCachedData();
    // Frames first: they hold their textures.
    if (m_openGLView)
        SpriteFrameCache::getInstance()->removeUnusedSpriteFrames();
    if (m_openGLView && m_textureCache) {
        m_textureCache->removeUnusedTextures();
        log("%s", m_textureCache->getDescription().c_str());
    }
    FileUtils::getInstance()->purgeCachedEntries();
}

void Director::initTextureCache() { m_textureCache = new (std::nothrow) TextureCache(); }

void Director::destroyTextureCache()
{
    if (!m_textureCache)
        return;
    m_textureCache->waitForQuit();
    m_textureCache->release();
    m_textureCache = nullptr;
}

void Director::calculateDeltaTime()
{
    const Clock::time_point now = Clock::now();
    if (m_nextDeltaTimeZero) {
        m_deltaTime = 0;
        m_nextDeltaTimeZero = false;
    } else {
        m_deltaTime = std::chrono::duration<float>(now - m_lastUpdate).count();
        m_deltaTime = std::max(0.0f, m_deltaTime);
    }
    m_lastUpdate = now;
}

void Director::drawScene()
{
    if (m_inFrame) {
        log("Director: a frame asked for inside a frame is skipped");
        return;
    }
    if (m_purging) {
        log("Director: a frame asked for while the Director ends is skipped");
        return;
    }
    struct FrameMark {
        bool& inFrame;
        explicit FrameMark(bool& flag) : inFrame(flag) { inFrame = true; }
        ~FrameMark() { inFrame = false; }
    } frameMark(m_inFrame);
    calculateDeltaTime();
    // Two frames closer than the float epsilon: nothing has happened since the last one. What
    // scripts queued since the last frame (drawing into a render texture) is drawn all the same:
    // the autorelease pool is cleared after this frame and the commands point at its nodes.
    if (m_deltaTime < FLT_EPSILON) {
        if (m_renderer && m_renderer->getRenderQueueSize(0) > 0)
            m_renderer->render();
        return;
    }
    const auto frameStart = std::chrono::steady_clock::now();
    const uint64_t allocationsAtStart = AllocationCounter::count();
    // From the frame's start: a render texture draws at its end, in the update as often as in the
    // visit, and those draws are this frame's too.
    if (m_renderer)
        m_renderer->resetDrawCounters();

    if (m_openGLView)
        m_openGLView->pollEvents();

    // The scheduler's update joins ended workers and writes the saves asked while the last frame
    // drew; a paused game's frames do it here.
    if (m_paused) {
        WorkerThreads::joinFinished();
        RenderTexture::writeSavesAskedWhileDrawing();
    }
    if (!m_paused) {
        m_scheduler->update(m_deltaTime);
        m_eventDispatcher->dispatchEvent(m_eventAfterUpdate);
    }

    // The stencil goes with the depth: in a packed depth/stencil buffer a depth-only clear has to
    // keep every stencil value (a read-modify-write of the whole buffer, most of an empty frame's
    // cost in a software rasteriser), and no drawing relies on stencil values from the frame before.
    GL::clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    if (m_nextScene)
        setNextScene();

    pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);

    if (m_runningScene) {
        m_runningScene->render(m_renderer);
        m_eventDispatcher->dispatchEvent(m_eventAfterVisit);
    }

    if (m_notificationNode)
        m_notificationNode->visit(m_renderer, Mat4::IDENTITY, 0);

    if (m_displayStats)
        showStats();

    m_renderer->render();
    m_eventDispatcher->dispatchEvent(m_eventAfterDraw);

    popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    ++m_totalFrames;

    if (m_openGLView)
        m_openGLView->swapBuffers();

    if (m_displayStats)
        calculateMPF();

    FrameStatistics& frame = m_lastFrameStatistics;
    frame.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count();
    frame.drawCalls = m_renderer->getDrawCallCount();
    frame.vertices = m_renderer->getDrawnVertexCount();
    frame.allocations = static_cast<int64_t>(AllocationCounter::count() - allocationsAtStart);
    m_frameStatisticsTotal.seconds += frame.seconds;
    m_frameStatisticsTotal.drawCalls += frame.drawCalls;
    m_frameStatisticsTotal.vertices += frame.vertices;
    m_frameStatisticsTotal.allocations += frame.allocations;
    ++m_frameStatisticsCount;
}

void Director::resetFrameStatistics()
{
    m_frameStatisticsTotal = FrameStatistics{};
    m_frameStatisticsCount = 0;
}

void Director::createStatsLabel()
{
    static constexpr const char* kFpsImagesKey = "/mc_fps_images";
    std::string fpsText = "00.0";
    std::string drawCallsText = "000";
    std::string verticesText = "00000";
    if (m_FPSLabel) {
        fpsText = m_FPSLabel->getString();
        drawCallsText = m_drawnBatchesLabel->getString();
        verticesText = m_drawnVerticesLabel->getString();
        releaseStatsLabels();
        if (m_textureCache)
            m_textureCache->removeTextureForKey(kFpsImagesKey);
        FileUtils::getInstance()->purgeCachedEntries();
    }
    if (!m_textureCache)
        return;

    const Texture2D::PixelFormat savedFormat = Texture2D::getDefaultAlphaPixelFormat();
    Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);
    auto* image = new (std::nothrow) Image();
    Texture2D* texture = nullptr;
    if (image && image->initWithImageData(mc_fps_images_png, mc_fps_images_len()))
        texture = m_textureCache->addImage(image, kFpsImagesKey);
    if (image)
        image->release();
    if (!texture) {
        log("Director: the statistics glyph image cannot be decoded");
        Texture2D::setDefaultAlphaPixelFormat(savedFormat);
        return;
    }

    const float scale = 1.0f / m_contentScaleFactor;
    auto makeLabel = [&](const std::string& text) {
        // Not autoreleased: the purge must free them while the Director still exists.
        auto* label = new LabelAtlas();
        label->setIgnoreContentScaleFactor(true);
        label->initWithString(text, texture, 12, 32, '.');
        label->setScale(scale);
        return label;
    };
    m_FPSLabel = makeLabel(fpsText);
    m_drawnBatchesLabel = makeLabel(drawCallsText);
    m_drawnVerticesLabel = makeLabel(verticesText);
    Texture2D::setDefaultAlphaPixelFormat(savedFormat);

    const auto spacing = static_cast<float>(static_cast<int>(22 / m_contentScaleFactor));
    const Vec2 origin = getVisibleOrigin();
    m_drawnVerticesLabel->setPosition(Vec2(0, spacing * 2) + origin);
    m_drawnBatchesLabel->setPosition(Vec2(0, spacing) + origin);
    m_FPSLabel->setPosition(origin);
}

void Director::releaseStatsLabels()
{
    for (LabelAtlas** label : {&m_FPSLabel, &m_drawnBatchesLabel, &m_drawnVerticesLabel}) {
        if (*label)
            (*label)->release();
        *label = nullptr;
    }
}

void Director::showStats()
{
    m_accumDt += m_deltaTime;
    if (!m_FPSLabel || !m_drawnBatchesLabel || !m_drawnVerticesLabel)
        return;

    m_statsDeltaTime = m_deltaTime * 0.1f + m_statsDeltaTime * 0.9f;
    m_frameRate = 1.0f / m_statsDeltaTime;
    if (m_accumDt > 0.1f) {
        m_FPSLabel->setString(StringUtils::format("%.1f / %.3f", static_cast<double>(m_frameRate),
                                                  static_cast<double>(m_secondsPerFrame)));
        m_accumDt = 0;
    }

    // The last whole frame's: this frame's own render comes after the labels are queued.
    const int64_t drawCalls = m_lastFrameStatistics.drawCalls;
    const int64_t vertices = m_lastFrameStatistics.vertices;
    if (drawCalls != m_shownDrawCalls) {
        m_drawnBatchesLabel->setString(StringUtils::format("GL calls:%6lu", static_cast<unsigned long>(drawCalls)));
        m_shownDrawCalls = drawCalls;
    }
    if (vertices != m_shownVertices) {
        m_drawnVerticesLabel->setString(StringUtils::format("GL verts:%6lu", static_cast<unsigned long>(vertices)));
        m_shownVertices = vertices;
    }

    m_drawnVerticesLabel->visit(m_renderer, Mat4::IDENTITY, 0);
    m_drawnBatchesLabel->visit(m_renderer, Mat4::IDENTITY, 0);
    m_FPSLabel->visit(m_renderer, Mat4::IDENTITY, 0);
}

void Director::calculateMPF()
{
    const float secondsPerFrame = std::chrono::duration<float>(Clock::now() - m_lastUpdate).count();
    m_secondsPerFrame = secondsPerFrame * 0.1f + m_secondsPerFrame * 0.9f;
}

void Director::purgeDirector()
{
    // Asked for again from inside itself (an exit handler's endToLua and mainLoop): the purge under
    // way does the work, and frees the Director once. Only an end in order, which never comes back
    // to the outer purge, goes on from inside.
    if (m_purging && !isEndingInOrder()) {
        log("Director: the end asked for while the Director ends is already under way");
        return;
    }
    m_purging = true;
    // An exit handler may end the view, which gives up the Director's reference; a view a script
    // made has no other owner, and the purge still ends it below.
    GLView* keptView = m_openGLView;
    if (keptView)
        keptView->retain();
    // Saves asked while the last frame drew hold their pictures: written before the game goes.
    RenderTexture::writeSavesAskedWhileDrawing();
    m_scheduler->unscheduleAll();
    if (m_eventDispatcher)
        m_eventDispatcher->setEnabled(false);

    // The scene stays the running one while its exit handlers run (they may ask for it).
    if (Scene* scene = m_runningScene) {
        if (scene != m_exitingScene) {
            m_exitingScene = scene;
            scene->onExit();
            scene->cleanup();
        }
        // Else entered again from inside the scene's exit, by an error that ends the game there:
        // the rest of the purge runs now, and the scene goes without running its exit again.
        m_exitingScene = nullptr;
        m_runningScene = nullptr;
        scene->release();
    }
    m_nextScene = nullptr;
    m_scenesStack.clear();
    // Commands queued since the last frame are never drawn now; the nodes kept for them go while
    // everything their destructors reach is still there.
    if (m_renderer)
        m_renderer->clean();
    // Nodes never put on screen keep paused actions; the manager retains them and they retain the
    // manager, so neither would ever be freed.
    if (m_actionManager)
        m_actionManager->removeAllActions();

    stopAnimation();
    releaseStatsLabels();
    // The texture loader thread reads through FileUtils: it stops before the singletons go.
    if (m_textureCache)
        m_textureCache->waitForQuit();

    FontFNT::purgeCachedData();
    FontFreeType::shutdownFreeType();
    AnimationCache::destroyInstance();
    SpriteFrameCache::destroyInstance();
    DrawPrimitives::free();

    GLProgramCache::destroyInstance();
    GLProgramStateCache::destroyInstance();
    FileUtils::destroyInstance();
    UserDefault::destroyInstance();
    GL::invalidateStateCache();
    destroyTextureCache();

    if (m_openGLView) {
        m_openGLView->end();
        m_openGLView = nullptr;
    }
    if (keptView)
        keptView->release();

    release();
}

void Director::initMatrixStack()
{
    m_pendingModelView = nullptr;
    for (auto* stack : {&m_modelViewMatrixStack, &m_projectionMatrixStack, &m_textureMatrixStack}) {
        stack->clear();
        stack->push_back(Mat4::IDENTITY);
    }
}

void Director::resetMatrixStack() { initMatrixStack(); }

void Director::settlePendingModelView()
{
    m_modelViewMatrixStack.push_back(*m_pendingModelView);
    m_pendingModelView = nullptr;
}

std::vector<Mat4>* Director::stackFor(MATRIX_STACK_TYPE type)
{
    switch (type) {
    case MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW:
        if (m_pendingModelView)
            settlePendingModelView();
        return &m_modelViewMatrixStack;
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION:
        return &m_projectionMatrixStack;
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE:
        return &m_textureMatrixStack;
    }
    return nullptr;
}

void Director::pushMatrix(MATRIX_STACK_TYPE type)
{
    if (auto* stack = stackFor(type))
        stack->push_back(stack->back());
}

void Director::popMatrix(MATRIX_STACK_TYPE type)
{
    auto* stack = stackFor(type);
    if (!stack)
        return;
    // An unbalanced pop would leave no top for the next frame to read.
    if (stack->size() < 2) {
        log("Director: popMatrix without a matching pushMatrix");
        return;
    }
    stack->pop_back();
}

void Director::loadIdentityMatrix(MATRIX_STACK_TYPE type)
{
    if (auto* stack = stackFor(type))
        stack->back() = Mat4::IDENTITY;
}

void Director::loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat)
{
    if (auto* stack = stackFor(type))
        stack->back() = mat;
}

void Director::multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat)
{
    if (auto* stack = stackFor(type))
        stack->back() = stack->back() * mat;
}

const Mat4& Director::getMatrix(MATRIX_STACK_TYPE type) const
{
    switch (type) {
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION:
        return m_projectionMatrixStack.back();
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE:
        return m_textureMatrixStack.back();
    default:
        return m_pendingModelView ? *m_pendingModelView : m_modelViewMatrixStack.back();
    }
}

void GLToClipTransform(Mat4* transformOut)
{
    if (transformOut == nullptr)
        return;
    Director* director = Director::getInstance();
    const Mat4& projection = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    const Mat4& modelview = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    *transformOut = projection * modelview;
}

Size Director::viewSize() const
{
    return m_openGLView ? m_openGLView->getDesignResolutionSize() : m_winSizeInPoints;
}

Vec2 Director::convertToGL(const Vec2& uiPoint)
{
    Mat4 transform;
    GLToClipTransform(&transform);
    const Mat4 transformInv = transform.getInversed();

    // The z of the window plane in clip space.
    const float zClip = transform.m[14] / transform.m[15];
    const Size glSize = viewSize();
    const Vec4 clipCoord(2.0f * uiPoint.x / glSize.width - 1.0f, 1.0f - 2.0f * uiPoint.y / glSize.height, zClip, 1);
    Vec4 glCoord;
    transformInv.transformVector(clipCoord, &glCoord);
    const float factor = 1.0f / glCoord.w;
    return Vec2(glCoord.x * factor, glCoord.y * factor);
}

Vec2 Director::convertToUI(const Vec2& glPoint)
{
    Mat4 transform;
    GLToClipTransform(&transform);
    Vec4 clipCoord;
    const Vec4 glCoord(glPoint.x, glPoint.y, 0.0f, 1.0f);
    transform.transformVector(glCoord, &clipCoord);
    clipCoord.x /= clipCoord.w;
    clipCoord.y /= clipCoord.w;
    clipCoord.z /= clipCoord.w;
    const Size glSize = viewSize();
    return Vec2(glSize.width * (clipCoord.x * 0.5f + 0.5f), glSize.height * (0.5f - clipCoord.y * 0.5f));
}

} // namespace mica
