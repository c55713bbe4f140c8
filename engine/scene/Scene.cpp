/*
 * Roots a node tree and draws it once per camera: each pass loads that camera's view-projection,
 * visits the whole tree into the renderer and renders the result before the next camera starts.
 * The constructor gives the scene a default camera and listens for projection changes to
 * reinitialise it; the destructor unregisters that listener. When the scene owns a physics world,
 * attaching a child also registers the bodies in its subtree, and the per-frame update drives the
 * world.
 */
#include "scene/Scene.h"

#include <new>

#include "core/base/StringFormat.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerCustom.h"
#include "core/frame/Director.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsWorld.h"
#include "renderer/Renderer.h"
#include "scene/Camera.h"
#include "scene/SceneUtils.h"

namespace mica {

// Raised only when initWithPhysics succeeds and lowered when a scene holding a world is destroyed,
// so a failed creation leaves it unchanged.
int g_physicsSceneCount = 0;

namespace {

// Depth first, a node before its children.
void addBodiesToWorld(Node* node, PhysicsWorld* world)
{
    if (PhysicsBody* body = node->getPhysicsBody())
        world->addBody(body);
    for (Node* child : node->getSceneChildren())
        addBodiesToWorld(child, world);
    // The drawn root is walked besides the scene children, so bodies below it are registered too.
    if (Node* drawn = node->getDrawnRoot())
        addBodiesToWorld(drawn, world);
}

} // namespace

Scene::Scene()
{
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    m_defaultCamera = Camera::create();
    if (m_defaultCamera) {
        // Held apart from the children: a script can remove it like any child.
        m_defaultCamera->retain();
        addChild(m_defaultCamera);
    }
    // The dispatcher is kept so that the destructor need not reach a Director that may be gone.
    m_eventDispatcher = Director::getInstance()->getEventDispatcher();
    if (m_eventDispatcher) {
        m_eventDispatcher->retain();
        // The callback captures a bare this, so the listener has to be removed before the scene is
        // gone.
        m_event = m_eventDispatcher->addCustomEventListener(
            Director::EVENT_PROJECTION_CHANGED, [this](EventCustom* event) { onProjectionChanged(event); });
        if (m_event)
            m_event->retain();
    }
}

Scene::~Scene()
{
    // The world goes first, while the rest of the scene is still intact.
    if (m_physicsWorld) {
        --g_physicsSceneCount;
        delete m_physicsWorld;
        m_physicsWorld = nullptr;
    }
    // A listener exists only if a dispatcher was found, so the dispatcher needs no check of its
    // own here.
    if (m_event) {
        m_eventDispatcher->removeEventListener(m_event);
        m_event->release();
    }
    if (m_eventDispatcher)
        m_eventDispatcher->release();
    // Cameras still registered (a scene destroyed while running) must not point back at it.
    while (!m_cameras.empty())
        m_cameras.back()->setScene(nullptr);
    if (m_defaultCamera)
        m_defaultCamera->release();
}

Scene* Scene::create()
{
    auto* ret = new (std::nothrow) Scene();
    if (ret && ret->init()) {
        ret->autorelease();
        return ret;
    }
    // Reached with null or with a scene whose init failed; deleting null does nothing.
    delete ret;
    return nullptr;
}

Scene* Scene::createWithSize(const Size& size)
{
    auto* ret = new (std::nothrow) Scene();
    if (!ret)
        return nullptr;
    // Takes the place of init, which would set the window size instead.
    ret->setContentSize(size);
    ret->autorelease();
    return ret;
}

Scene* Scene::createWithPhysics()
{
    auto* ret = new (std::nothrow) Scene();
    if (ret && ret->initWithPhysics()) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool Scene::initWithPhysics()
{
    Director* director = Director::getInstance();
    if (director == nullptr)
        return false;
    setContentSize(director->getWinSize());
    m_physicsWorld = PhysicsWorld::construct(*this);
    if (m_physicsWorld == nullptr)
        return false;
    // Without this the scene's update would not run each frame and the world would not advance.
    scheduleUpdate();
    ++g_physicsSceneCount;
    return true;
}

void Scene::addChild(Node* child, int localZOrder, int tag)
{
    Node::addChild(child, localZOrder, tag);
    // Bodies are registered only once the child really hangs under this scene.
    if (child && child->getParent() == this)
        addChildToPhysicsWorld(child);
}

void Scene::addChild(Node* child, int localZOrder, const std::string& name)
{
    Node::addChild(child, localZOrder, name);
    if (child && child->getParent() == this)
        addChildToPhysicsWorld(child);
}

void Scene::update(float delta)
{
    Node::update(delta);
    // With automatic stepping off, the world is still told how much time the frame took.
    if (m_physicsWorld && m_physicsWorld->isAutoStep())
        m_physicsWorld->update(delta, false);
    else if (m_physicsWorld)
        m_physicsWorld->passFrame(delta);
}

bool Scene::init()
{
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

std::string Scene::getDescription() const
{
    return StringUtils::format("<Scene | tag = %d>", m_tag);
}

void Scene::onProjectionChanged(EventCustom* /*event*/)
{
    if (m_defaultCamera)
        m_defaultCamera->initDefault();
}

void Scene::render(Renderer* renderer)
{
    Director* director = Director::getInstance();
    const Mat4 transform = getNodeToParentTransform();

    auto pass = [&](const Camera* camera) {
        Camera::setVisitingCamera(camera);
        director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, camera->getViewProjectionMatrix());
        renderer->beginVisibilityPass();
        visit(renderer, transform, 0);
        renderer->endVisibilityPass();
        // Rendering happens before the projection is popped, so this camera's commands do not mix
        // with those of the next pass.
        renderer->render();
        director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    };

    // A camera added or removed during a pass must not disturb the walk: iterate over a copy,
    // kept from frame to frame so that it allocates nothing. A render inside a pass finds it
    // taken and makes its own.
    std::vector<Camera*> cameras;
    cameras.swap(m_renderedCameras);
    cameras.assign(m_cameras.begin(), m_cameras.end());
    const Camera* defaultCamera = nullptr;
    for (const Camera* camera : cameras) {
        // The camera whose flag is exactly 1 is held back and drawn on top of the others: flags 2,
        // 1, 4 are drawn as 2, 4, 1.
        if (camera->getCameraFlag() == 1) {
            defaultCamera = camera;
            continue;
        }
        pass(camera);
    }
    if (defaultCamera)
        pass(defaultCamera);
    Camera::setVisitingCamera(nullptr);
    // Emptied before being handed back, so no camera pointers linger between frames while the
    // allocated capacity is kept.
    cameras.clear();
    m_renderedCameras.swap(cameras);
    utils::detail::queueDeferredCapture(renderer);
}

void Scene::addChildToPhysicsWorld(Node* child)
{
    // Covers the child's whole subtree, so a branch assembled beforehand gets its bodies
    // registered in one call; without a world nothing happens.
    if (m_physicsWorld && child)
        addBodiesToWorld(child, m_physicsWorld);
}

} // namespace mica
