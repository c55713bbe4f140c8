/*
 * Drives scene switches and owns the per-frame services and matrix stacks behind one lazily
 * created object. pushScene and popScene only record a pending scene; setNextScene later makes the
 * exit and enter calls and moves the running reference. end merely sets a flag and raises an
 * event, while purgeDirector tears down and drops the Director's reference. Each matrix stack
 * starts with one identity, and the coordinate conversions read the projection and model-view tops
 * through GLToClipTransform.
 */
#include "core/Director.h"

#include <new>

#include "actions/ActionManager.h"
#include "core/Scheduler.h"
#include "core/math/Vec4.h"
#include "core/event/EventDispatcher.h"
#include "scene/Scene.h"

namespace mica {

namespace {

Director* s_sharedDirector = nullptr;

constexpr ssize_t kSceneStackCapacity = 15;

} // namespace

const char* Director::EVENT_PROJECTION_CHANGED = "director_projection_changed";
const char* Director::EVENT_AFTER_DRAW = "director_after_draw";
const char* Director::EVENT_AFTER_VISIT = "director_after_visit";
const char* Director::EVENT_AFTER_UPDATE = "director_after_update";
// Dispatched by end at the moment of the request, before anything is torn down.
const char* Director::EVENT_GAME_EXIT = "director_before_end";

Director* Director::getInstance()
{
    if (s_sharedDirector == nullptr) {
        auto* director = new (std::nothrow) Director();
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
    // The scene goes first, while the services it may still use exist.
    if (m_runningScene)
        m_runningScene->release();
    if (m_scheduler)
        m_scheduler->release();
    if (m_actionManager)
        m_actionManager->release();
    if (m_eventDispatcher)
        m_eventDispatcher->release();
    // Cleared last, so a getInstance call made during the releases above gets this object instead
    // of building a second Director.
    if (s_sharedDirector == this)
        s_sharedDirector = nullptr;
}

bool Director::init()
{
    m_scenesStack.reserve(kSceneStackCapacity);

    // The creation references are kept here; the setters or the destructor release them.
    m_scheduler = new (std::nothrow) Scheduler();
    m_actionManager = new (std::nothrow) ActionManager();
    if (m_scheduler && m_actionManager) {
        // Actions step before every other per-frame update.
        m_scheduler->scheduleUpdate(m_actionManager, Scheduler::PRIORITY_SYSTEM, false);
    }
    // Disabled until the GL view is set.
    m_eventDispatcher = new (std::nothrow) EventDispatcher();

    initMatrixStack();
    return true;
}

void Director::setScheduler(Scheduler* scheduler)
{
    if (m_scheduler == scheduler)
        return;
    // Retained before the old one is released, in case the old one holds the last reference to the
    // new one.
    if (scheduler)
        scheduler->retain();
    if (m_scheduler)
        m_scheduler->release();
    m_scheduler = scheduler;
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
    // Setting the current dispatcher again changes no reference count. Null is accepted, which is
    // why end and purgeDirector test the pointer.
    if (m_eventDispatcher == dispatcher)
        return;
    if (dispatcher)
        dispatcher->retain();
    if (m_eventDispatcher)
        m_eventDispatcher->release();
    m_eventDispatcher = dispatcher;
}

void Director::pushScene(Scene* scene)
{
    // The covered scene stays on the stack and will run again, so the switch must exit it without
    // cleanup.
    m_sendCleanupToScene = false;
    m_scenesStack.pushBack(scene);
    m_nextScene = scene;
}

void Director::popScene()
{
    // The popped scene survives this if it is running: m_runningScene holds its own reference
    // until setNextScene. The stack must not be empty on entry.
    m_scenesStack.popBack();
    if (m_scenesStack.empty()) {
        end();
    } else {
        // The popped scene does not come back through the stack. With A below B, popping makes A
        // pending and has B cleaned up at the switch.
        m_sendCleanupToScene = true;
        m_nextScene = m_scenesStack.back();
    }
}

// Call it only with a scene pending: with none, the running scene still exits and nothing replaces
// it.
void Director::setNextScene()
{
    if (m_runningScene) {
        m_runningScene->onExitTransitionDidStart();
        m_runningScene->onExit();
        if (m_sendCleanupToScene)
            m_runningScene->cleanup();
        m_runningScene->release();
    }
    m_runningScene = m_nextScene;
    if (m_runningScene)
        m_runningScene->retain();
    // Cleared before the enter calls, so a scene pushed or popped to from onEnter stays pending
    // for the next switch.
    m_nextScene = nullptr;

    if (m_runningScene) {
        m_runningScene->onEnter();
        m_runningScene->onEnterTransitionDidFinish();
    }
}

void Director::end()
{
    // Set before the event, so listeners that ask isPurgeRequested already see true.
    m_purgeDirectorInNextLoop = true;
    if (m_eventDispatcher)
        m_eventDispatcher->dispatchCustomEvent(EVENT_GAME_EXIT);
}

void Director::purgeDirector()
{
    if (m_scheduler)
        m_scheduler->unscheduleAll();
    if (m_eventDispatcher)
        m_eventDispatcher->setEnabled(false);

    if (m_runningScene) {
        m_runningScene->onExit();
        m_runningScene->cleanup();
        m_runningScene->release();
    }
    // The destructor releases m_runningScene too; without this null the scene would be released
    // twice.
    m_runningScene = nullptr;
    m_nextScene = nullptr;
    // Emptied while the singleton pointer is still set, so scenes destroyed here can reach the
    // Director.
    m_scenesStack.clear();

    // May delete this object, so no member may be touched afterwards.
    release();
}

void Director::initMatrixStack()
{
    // Leaves exactly one entry per stack, because the load, multiply and read methods use back(),
    // which needs a non-empty vector.
    for (auto* stack : {&m_modelViewMatrixStack, &m_projectionMatrixStack, &m_textureMatrixStack}) {
        stack->clear();
        stack->push_back(Mat4::IDENTITY);
    }
}

void Director::resetMatrixStack()
{
    initMatrixStack();
}

// Returns null for a value outside the enum, and the matrix methods then do nothing.
std::vector<Mat4>* Director::stackFor(MATRIX_STACK_TYPE type)
{
    switch (type) {
    case MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW:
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
    // Duplicates the top, so later changes are undone by popMatrix. A vector accepts its own
    // element here even when it reallocates.
    if (auto* stack = stackFor(type))
        stack->push_back(stack->back());
}

// Every pop needs an earlier push; the base entry must stay.
void Director::popMatrix(MATRIX_STACK_TYPE type)
{
    if (auto* stack = stackFor(type))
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
    // Multiplied on the right, so mat acts on a point before the transforms already on the stack.
    if (auto* stack = stackFor(type))
        stack->back() = stack->back() * mat;
}

// Any other value falls back to the model-view stack, since a reference must be returned. A later
// push on the same stack can invalidate that reference.
const Mat4& Director::getMatrix(MATRIX_STACK_TYPE type) const
{
    switch (type) {
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION:
        return m_projectionMatrixStack.back();
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE:
        return m_textureMatrixStack.back();
    default:
        return m_modelViewMatrixStack.back();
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

Vec2 Director::convertToGL(const Vec2& uiPoint)
{
    Mat4 transform;
    GLToClipTransform(&transform);
    const Mat4 transformInv = transform.getInversed();

    // The z of the window plane in clip space.
    const float zClip = transform.m[14] / transform.m[15];
    const Size& glSize = m_winSizeInPoints;
    // Maps points to the range -1 to 1 and flips y. In an 800 by 600 window, (200, 150) gives x =
    // 400/800 - 1 = -0.5 and y = 1 - 300/600 = 0.5.
    const Vec4 clipCoord(2.0f * uiPoint.x / glSize.width - 1.0f, 1.0f - 2.0f * uiPoint.y / glSize.height, zClip, 1);
    Vec4 glCoord;
    transformInv.transformVector(clipCoord, &glCoord);
    // Undoes the perspective scale left in w by the inverse transform.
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
    const Size& glSize = m_winSizeInPoints;
    // Reverses the mapping in convertToGL: clip (-0.5, 0.5) in an 800 by 600 window gives 800 *
    // 0.25 = 200 and 600 * 0.25 = 150.
    return Vec2(glSize.width * (clipCoord.x * 0.5f + 0.5f), glSize.height * (0.5f - clipCoord.y * 0.5f));
}

} // namespace mica
