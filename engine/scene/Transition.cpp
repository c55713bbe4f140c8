#include "scene/Transition.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "actions/ActionCamera.h"
#include "actions/ActionEase.h"
#include "actions/ActionGrid.h"
#include "actions/Grid.h"
#include "actions/ActionInstant.h"
#include "actions/ActionTiledGrid.h"
#include "actions/CallFunc.h"
#include "actions/DelayTime.h"
#include "actions/FadeTo.h"
#include "actions/JumpBy.h"
#include "actions/MoveBy.h"
#include "actions/RotateBy.h"
#include "actions/ScaleTo.h"
#include "actions/Sequence.h"
#include "actions/Spawn.h"
#include "actions/TargetedAction.h"
#include "actions/detail/RetainedSlot.h"
#include "core/base/Log.h"
#include "core/event/EventDispatcher.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "renderer/GLFunctions.h"
#include "renderer/Renderer.h"
#include "scene/Camera.h"
#include "scene/Layer.h"
#include "scene/NodeGrid.h"
#include "scene/RenderTexture.h"
#include "scene/Sprite.h"

namespace mica {

namespace {

constexpr float kSlideAdjustment = 0.5f;
constexpr float kTiledGridHeight = 12.0f;

void resetScene(Scene* scene, bool visible)
{
    scene->setVisible(visible);
    scene->setPosition(0.0f, 0.0f);
    scene->setScale(1.0f);
    scene->setRotation(0.0f);
    scene->setAdditionalTransform(static_cast<Mat4*>(nullptr));
}

Size winSize() { return Director::getInstance()->getWinSize(); }

// The scene an action that a transition started acts on: its target, or the scene it runs on
// through the transition.
const Node* sceneOf(Action* action, const Node* transition)
{
    if (action->getOriginalTarget() == transition) {
        if (const auto* targeted = dynamic_cast<const TargetedAction*>(action))
            return targeted->getForcedTarget();
    }
    return action->getOriginalTarget();
}

// Element (row, column) of a column-major matrix.
float& at(Mat4& m, int row, int column) { return m.m[column * 4 + row]; }
float at(const Mat4& m, int row, int column) { return m.m[column * 4 + row]; }

// Clip coordinates of a picture of the window in, clip coordinates on the screen out, for the
// picture laid on the plane z = 0 of the screen's view, carried there by `model` (a scene moved,
// scaled, turned or flipped by the transition) and seen through `screen`. The picture keeps its
// own depth, scaled so that it stays within the clip range: its 3D nodes still hide each other.
// False when the screen's projection cannot be undone on its plane.
bool pictureOnScreen(const Mat4& screen, const Mat4& model, Mat4* out)
{
    // The screen's projection of its plane, (X, Y, 1) -> (x, y, w), and its inverse.
    const int rows[3] = {0, 1, 3};
    double h[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            h[r][c] = at(screen, rows[r], rows[c]);
    const double det = h[0][0] * (h[1][1] * h[2][2] - h[1][2] * h[2][1])
                       - h[0][1] * (h[1][0] * h[2][2] - h[1][2] * h[2][0])
                       + h[0][2] * (h[1][0] * h[2][1] - h[1][1] * h[2][0]);
    if (!(std::fabs(det) > 1e-12))
        return false;
    double g[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Cofactor of (c, r) over the determinant.
            const int r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
            g[r][c] = (h[r0][c0] * h[r1][c1] - h[r0][c1] * h[r1][c0]) / det;
        }
    Mat4 flat(Mat4::IDENTITY);
    std::fill(std::begin(flat.m), std::end(flat.m), 0.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            at(flat, rows[r], rows[c]) = static_cast<float>(g[r][c]);
    Mat4 result = screen * model * flat;
    // Depth as the picture had it, weighed by the smallest w the window's corners get, so that
    // z / w never grows past what it was.
    float weight = 0.0f;
    for (int corner = 0; corner < 4; ++corner) {
        const float x = (corner & 1) ? 1.0f : -1.0f;
        const float y = (corner & 2) ? 1.0f : -1.0f;
        const float w = at(result, 3, 0) * x + at(result, 3, 1) * y + at(result, 3, 3);
        weight = corner == 0 ? w : std::min(weight, w);
    }
    if (!(weight > 0.0f))
        weight = at(result, 3, 3);
    at(result, 2, 0) = 0.0f;
    at(result, 2, 1) = 0.0f;
    at(result, 2, 2) = weight;
    at(result, 2, 3) = 0.0f;
    *out = result;
    return true;
}

// The camera's transform relative to `scene`, the one its view had while the scene ran on its
// own; false when the camera does not lie in the scene.
bool cameraInScene(const Camera* camera, const Scene* scene, Mat4* out)
{
    Mat4 relative = camera->getNodeToParentTransform();
    const Node* node = camera->getParent();
    for (; node && node != scene; node = node->getParent())
        relative = node->getNodeToParentTransform() * relative;
    if (node != scene)
        return false;
    *out = relative;
    return true;
}

// Whether `camera` shows its scene as `screen` shows the transition: the scene's default camera
// left where the Director put it.
bool seesAsScreen(const Camera* camera, const Mat4& relative, const Camera* screen)
{
    return std::memcmp(camera->getProjectionMatrix().m, screen->getProjectionMatrix().m, sizeof(Mat4::m)) == 0
           && std::memcmp(relative.m, screen->getNodeToParentTransform().m, sizeof(Mat4::m)) == 0;
}

// Keeps an object alive across visits whose callbacks may let it go.
class Kept {
public:
    explicit Kept(Ref* ref) : m_ref(ref) { m_ref->retain(); }
    ~Kept() { m_ref->release(); }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

private:
    Ref* m_ref;
};

// The scene's cameras in the order they entered, retained while a pass walks them (a node's
// callback may remove one); the default camera (flag 1) apart, the last one as the scene's
// render takes it.
struct SceneCameras {
    explicit SceneCameras(const Scene* scene)
    {
        for (Camera* camera : scene->getCameras()) {
            camera->retain();
            if (camera->getCameraFlag() == 1)
                defaultCamera = camera;
            else
                user.push_back(camera);
        }
        all = scene->getCameras();
        // A scene that does not run (one the game left before the transition showed it) has no
        // camera entered: its default camera shows it as the screen did.
        if (all.empty() && !scene->isRunning() && scene->getDefaultCamera()) {
            defaultCamera = scene->getDefaultCamera();
            defaultCamera->retain();
            all.push_back(defaultCamera);
        }
    }
    ~SceneCameras()
    {
        for (Camera* camera : all)
            camera->release();
    }
    SceneCameras(const SceneCameras&) = delete;
    SceneCameras& operator=(const SceneCameras&) = delete;

    std::vector<Camera*> all;
    std::vector<Camera*> user;
    Camera* defaultCamera{nullptr};
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TransitionScene

TransitionScene* TransitionScene::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionScene();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

TransitionScene::~TransitionScene()
{
    *m_alive = false;
    for (RenderTexture* picture : m_pictures) {
        if (picture)
            picture->release();
    }
    for (RenderTexture* spare : m_spareTargets) {
        if (spare)
            spare->release();
    }
    if (m_spareGrid)
        m_spareGrid->release();
    if (m_inScene)
        m_inScene->release();
    if (m_outScene)
        m_outScene->release();
}

bool TransitionScene::initWithDuration(float t, Scene* scene)
{
    // A transition to nothing could never hand over.
    assert(scene && "TransitionScene: the incoming scene is null");
    if (!Scene::init() || scene == nullptr)
        return false;
    m_duration = t;
    m_askedDuration = t;
    // Scripts can initialise a transition again: the scenes of the first call are let go.
    detail::replaceRetained(m_inScene, scene);
    Scene* out = Director::getInstance()->getRunningScene();
    detail::replaceRetained(m_outScene, out ? out : Scene::create());
    sceneOrder();
    return true;
}

void TransitionScene::sceneOrder() { m_isInSceneOnTop = true; }

void TransitionScene::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    // The transition over this one draws that scene where it moves it; drawn here as well, it
    // would show again wherever that one moves this transition.
    if (m_inSceneLetGo) {
        visitScene(renderer, m_outScene, m_outScene, transform, flags);
        return;
    }
    if (m_isInSceneOnTop) {
        visitScene(renderer, m_outScene, m_outScene, transform, flags);
        visitScene(renderer, m_inScene, m_inScene, transform, flags);
    } else {
        visitScene(renderer, m_inScene, m_inScene, transform, flags);
        visitScene(renderer, m_outScene, m_outScene, transform, flags);
    }
}

void TransitionScene::visitScene(Renderer* renderer, Node* node, Scene* scene, const Mat4& transform, uint32_t flags)
{
    const Camera* screen = Camera::getVisitingCamera();
    if (scene == nullptr || screen == nullptr) {
        node->visit(renderer, transform, flags);
        return;
    }
    // The usual scene, with its default camera alone and left where the Director put it.
    const std::vector<Camera*>& sceneCameras = scene->getCameras();
    Mat4 relative;
    if (sceneCameras.size() == 1 && sceneCameras.front()->getCameraFlag() == 1
        && cameraInScene(sceneCameras.front(), scene, &relative) && seesAsScreen(sceneCameras.front(), relative, screen)) {
        node->visit(renderer, transform, flags);
        return;
    }
    // Passes of their own are drawn only from the screen's pass at the top of the frame's queue:
    // a render there would take an enclosing group's commands out of order. Inside a group (this
    // transition captured by another one's grid or snapshot) the scene is drawn through its
    // cameras into a picture of its own, laid where the transition puts the scene.
    if (screen->getCameraFlag() != 1 || renderer->currentGroup() != 0) {
        auto* proxy = dynamic_cast<NodeGrid*>(node);
        const bool proxied = proxy != nullptr && proxy->getTarget() == scene;
        RenderTexture* picture = node == scene || proxied ? sceneInPicture(scene) : nullptr;
        if (picture == nullptr) {
            node->visit(renderer, transform, flags);
            return;
        }
        const Kept keptPicture(picture);
        snapshotScene(picture, scene, Color4F(0, 0, 0, 0));
        if (proxied) {
            // The grid takes the picture in the scene's stead (its scenes stand still).
            proxy->setTarget(picture);
            proxy->visit(renderer, transform, flags);
            proxy->setTarget(scene);
        } else {
            picture->visit(renderer, transform * scene->getNodeToParentTransform(), flags);
        }
        return;
    }
    const Kept keptNode(node);
    const Kept keptScene(scene);
    Director* director = Director::getInstance();
    const Mat4 parent = node == scene ? transform : transform * node->getNodeToParentTransform();
    const Mat4 sceneModel = parent * scene->getNodeToParentTransform();
    Mat4 picture;
    if (!pictureOnScreen(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION), sceneModel, &picture)) {
        node->visit(renderer, transform, flags);
        return;
    }

    auto pass = [&](Camera* camera, const Mat4& inScene) {
        // What the screen's pass queued so far goes first.
        renderer->render();
        const Mat4 projection = picture * camera->getProjectionMatrix() * (sceneModel * inScene).getInversed();
        Camera::setVisitingCamera(camera);
        director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        renderer->beginVisibilityPass();
        node->visit(renderer, transform, flags);
        renderer->render();
        director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        Camera::setVisitingCamera(screen);
        renderer->beginVisibilityPass();
    };

    const SceneCameras cameras(scene);
    for (Camera* camera : cameras.user) {
        if (cameraInScene(camera, scene, &relative))
            pass(camera, relative);
    }
    // The default camera where the Director put it sees the scene as the screen's pass does:
    // its nodes join that pass, as they always have. A scene whose default camera the game
    // removed shows only its other cameras, as on its own.
    if (cameras.defaultCamera == nullptr || !cameraInScene(cameras.defaultCamera, scene, &relative))
        return;
    if (!seesAsScreen(cameras.defaultCamera, relative, screen))
        pass(cameras.defaultCamera, relative);
    else
        node->visit(renderer, transform, flags);
}

RenderTexture* TransitionScene::sceneInPicture(Scene* scene)
{
    RenderTexture*& picture = m_pictures[scene == m_outScene ? 1 : 0];
    const Size size = winSize();
    if (picture == nullptr) {
        picture = RenderTexture::create(static_cast<int>(size.width), static_cast<int>(size.height),
                                        Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
        if (picture == nullptr)
            return nullptr;
        picture->retain();
        picture->getSprite()->setAnchorPoint(Vec2(0.5f, 0.5f));
        picture->setAnchorPoint(Vec2(0.5f, 0.5f));
    }
    picture->setPosition(size.width / 2, size.height / 2);
    return picture;
}

void TransitionScene::snapshotScene(RenderTexture* texture, Scene* scene, const Color4F& clear)
{
    Director* director = Director::getInstance();
    const Kept keptScene(scene);
    const Camera* visiting = Camera::getVisitingCamera();
    const Mat4 sceneModel =
        director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW) * scene->getNodeToParentTransform();
    bool cleared = false;
    auto begin = [&] {
        if (cleared) {
            texture->begin();
            return;
        }
        // Depth and stencil are cleared too: 3D nodes and clipping nodes draw as on screen.
        texture->beginWithClear(clear.r, clear.g, clear.b, clear.a, 1, 0);
        cleared = true;
    };
    auto pass = [&](Camera* camera, const Mat4& inScene) {
        Camera::setVisitingCamera(camera);
        director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION,
                             camera->getProjectionMatrix() * (sceneModel * inScene).getInversed());
        texture->setKeepMatrix(true);
        begin();
        scene->visit();
        texture->end();
        texture->setKeepMatrix(false);
        director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    };

    const SceneCameras cameras(scene);
    Mat4 relative;
    for (Camera* camera : cameras.user) {
        if (cameraInScene(camera, scene, &relative))
            pass(camera, relative);
    }
    if (cameras.defaultCamera && cameraInScene(cameras.defaultCamera, scene, &relative)) {
        if (m_defaultCamera && !seesAsScreen(cameras.defaultCamera, relative, m_defaultCamera)) {
            pass(cameras.defaultCamera, relative);
        } else {
            // Through the target's own view of the window, as the screen's pass draws it.
            Camera::setVisitingCamera(cameras.defaultCamera);
            begin();
            scene->visit();
            texture->end();
        }
    }
    if (!cleared) {
        begin();
        texture->end();
    }
    Camera::setVisitingCamera(visiting);
}

void TransitionScene::finish()
{
    m_finished = true;
    if (!m_inSceneLetGo)
        resetScene(m_inScene, true);
    // With its in scene brought in over it, this transition stands for its out scene.
    if (!m_outSceneLetGo)
        resetScene(m_outScene, m_inSceneLetGo);
    schedule(static_cast<SEL_SCHEDULE>(&TransitionScene::setNewScene), 0.0f);
}

void TransitionScene::setNewScene(float /*dt*/)
{
    unschedule(static_cast<SEL_SCHEDULE>(&TransitionScene::setNewScene));
    Director* director = Director::getInstance();
    m_isSendCleanupToScene = director->isSendCleanupToScene();
    // A scene change asked for while this transition ran (another transition over this one, or
    // one still waiting for the next frame) is the game's later word: this hand-over is stale.
    // The out scene stays hidden, so that what is left of this transition shows the in scene.
    Scene* next = director->getNextScene();
    if (director->getRunningScene() != this || (next && next != this && next != m_inScene))
        return;
    director->replaceScene(m_inScene);
    m_outScene->setVisible(true);
}

void TransitionScene::hideOutShowIn()
{
    if (!m_inSceneLetGo)
        m_inScene->setVisible(true);
    if (!m_outSceneLetGo && !m_inSceneLetGo)
        m_outScene->setVisible(false);
}

void TransitionScene::onEnter()
{
    Scene::onEnter();
    // How the transition came in (replacing or pushed over the out scene); the hand-over reads it
    // again, but a transition replaced before its end needs it for its cleanup too.
    m_isSendCleanupToScene = Director::getInstance()->isSendCleanupToScene();
    m_inSceneLeft = false;
    m_outSceneKept = false;
    m_inSceneLetGo = false;
    m_outSceneLetGo = false;
    m_finished = false;
    m_takenOver = false;
    m_cleanedUp = false;
    m_duration = m_askedDuration;
    m_enteredAt = getScheduler()->getTime();
    Director::getInstance()->getEventDispatcher()->setEnabled(false);
    // The running scene handed over as the incoming one stays entered as it is.
    if (m_outScene != m_inScene) {
        // Back from under a pushed scene, the transition left its out scene: it shows that scene
        // and runs its actions there again, so it enters it again. A scene left before the
        // transition came in (by the replacement whose handlers asked for it) is only shown.
        if (!m_outScene->isRunning() && m_outSceneLeftHere)
            m_outScene->onEnter();
        m_outSceneLeftHere = false;
        m_outSceneHeld = m_outScene->isRunning();
        if (m_outSceneHeld)
            m_outScene->onExitTransitionDidStart();
        // A scene that runs already, under the transition this one covers (its in or out scene),
        // is not entered twice.
        if (!m_inScene->isRunning())
            m_inScene->onEnter();
        // Such a scene is this transition's to move and show from now on.
        for (auto* covered = dynamic_cast<TransitionScene*>(m_outScene); covered;
             covered = dynamic_cast<TransitionScene*>(covered->m_outScene))
            covered->letGo(m_inScene);
        takeOverCovered();
    }
}

float TransitionScene::timeLeft() const
{
    if (m_finished)
        return 0.0f;
    return m_duration - static_cast<float>(getScheduler()->getTime() - m_enteredAt);
}

void TransitionScene::takeOverCovered()
{
    // A second transition over the first one (a button tapped twice) runs on its own time; from
    // the third one on, the chain would grow by a transition a frame and never end.
    auto* covered = dynamic_cast<TransitionScene*>(m_outScene);
    if (covered == nullptr || !m_outSceneHeld || covered->m_outScene == covered->m_inScene
        || !(covered->m_outScenePicture || dynamic_cast<TransitionScene*>(covered->m_outScene)))
        return;
    // The covered transition's spare targets are drawn into again.
    for (RenderTexture*& spare : covered->m_spareTargets) {
        if (spare)
            handOver(spare, this);
        spare = nullptr;
    }
    Scene* picture = pictureOf(covered);
    if (picture == nullptr) {
        log("TransitionScene: no picture of the transitions under a new one, they stay under it");
        return;
    }
    if (!covered->m_outScenePicture)
        log("TransitionScene: scene changes asked while two transitions run: each new one takes over the "
            "picture and the time of the one it covers");
    m_duration = std::max(0.0f, std::min(m_duration, covered->timeLeft()));

    const Kept keptCovered(covered);
    // The covered ones are left for good, but a script may hold them for long: their pictures go
    // now, and the targets they drew into are this one's and the next take-over's to draw into.
    for (auto* t = covered; t; t = dynamic_cast<TransitionScene*>(t->m_outScene)) {
        t->m_takenOver = true;
        if (GridBase* grid = t->takeGrid()) {
            if (m_spareGrid == nullptr)
                m_spareGrid = grid;
            else
                grid->release();
        }
        t->letGoOfPictures(this);
    }
    // Left as a transition replaced before its end is: the scenes only the covered ones hold
    // (the level whose update asked for all this) are left and cleaned up there.
    covered->onExit();
    if (m_isSendCleanupToScene)
        covered->cleanup();
    // Pushed, the covered ones lie on the stack, where a pop would play them again: they leave
    // it, and a pop returns to what lay under them. The scenes only they brought in never
    // showed and are cleaned up with them; what lay under them stays (they were pushed over it).
    Director* director = Director::getInstance();
    for (auto* t = covered; t;) {
        const Kept kept(t);
        if (director->removeTakenOver(t) && !t->m_cleanedUp)
            t->cleanup();
        t = dynamic_cast<TransitionScene*>(t->m_outScene);
    }
    picture->onEnter();
    detail::replaceRetained(m_outScene, picture);
    m_outScenePicture = true;
    // The covered transition's exit let the input on.
    Director::getInstance()->getEventDispatcher()->setEnabled(false);
}

Scene* TransitionScene::pictureOf(Scene* scene)
{
    const Size size = winSize();
    RenderTexture* texture = pictureTarget();
    Scene* picture = texture ? Scene::create() : nullptr;
    if (picture == nullptr)
        return nullptr;
    texture->setKind(RenderTexture::Kind::Capture);
    texture->getSprite()->setAnchorPoint(Vec2(0.5f, 0.5f));
    texture->getSprite()->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED);
    texture->setAnchorPoint(Vec2(0.5f, 0.5f));
    texture->setPosition(size.width / 2, size.height / 2);
    snapshotScene(texture, scene, Color4F(0, 0, 0, 0));
    picture->addChild(texture);
    return picture;
}

void TransitionScene::letGoOfPictures(TransitionScene* heir)
{
    for (RenderTexture*& picture : m_pictures) {
        if (picture)
            handOver(picture, heir);
        picture = nullptr;
    }
    for (RenderTexture*& spare : m_spareTargets) {
        if (spare)
            handOver(spare, heir);
        spare = nullptr;
    }
    if (m_spareGrid)
        m_spareGrid->release();
    m_spareGrid = nullptr;
    if (!m_outScenePicture)
        return;
    // The picture scene is this transition's own: its target is its only child.
    RenderTexture* target = nullptr;
    for (Node* child : m_outScene->getChildren()) {
        if ((target = dynamic_cast<RenderTexture*>(child)) != nullptr)
            break;
    }
    if (target)
        target->retain();
    m_outScene->removeAllChildrenWithCleanup(true);
    if (target)
        handOver(target, heir);
}

void TransitionScene::handOver(RenderTexture* target, TransitionScene* heir)
{
    if (heir) {
        for (RenderTexture*& spare : heir->m_spareTargets) {
            if (spare == nullptr) {
                spare = target;
                return;
            }
        }
    }
    target->release();
}

RenderTexture* TransitionScene::pictureTarget()
{
    if (RenderTexture* spare = takeSpare()) {
        spare->autorelease();
        return spare;
    }
    const Size size = winSize();
    return RenderTexture::create(static_cast<int>(size.width), static_cast<int>(size.height),
                                 Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
}

RenderTexture* TransitionScene::takeSpare()
{
    const Size size = winSize();
    for (RenderTexture*& spare : m_spareTargets) {
        RenderTexture* target = spare;
        spare = nullptr;
        if (target == nullptr)
            continue;
        Sprite* sprite = target->getSprite();
        // A target made for another window size would show the picture scaled.
        if (!(sprite && sprite->getTexture() && sprite->getTexture()->getContentSize().equals(size))) {
            target->release();
            continue;
        }
        target->removeFromParentAndCleanup(true);
        // A target the game kept (retained, its sprite taken, a sprite of its own made from its
        // texture) shows its picture there: it is not drawn over.
        if (target->getReferenceCount() != 1 || sprite->getParent() != target || sprite->getReferenceCount() != 2
            || sprite->getTexture()->getReferenceCount() != 1) {
            target->release();
            continue;
        }
        // A cross-fade's snapshot was faded and tinted through its sprite.
        sprite->stopAllActions();
        sprite->setOpacity(255);
        sprite->setColor(Color3B::WHITE);
        sprite->setOpacityModifyRGB(true);
        sprite->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED);
        return target;
    }
    return nullptr;
}

GridBase* TransitionScene::takeGrid()
{
    GridBase* grid = m_spareGrid;
    m_spareGrid = nullptr;
    return grid;
}

void TransitionScene::handGridTo(NodeGrid* proxy)
{
    if (m_spareGrid == nullptr)
        return;
    if (m_spareGrid->isActive())
        m_spareGrid->setActive(false);
    proxy->setGrid(m_spareGrid);
    m_spareGrid->release();
    m_spareGrid = nullptr;
}

void TransitionScene::onExit()
{
    Scene::onExit();
    Director::getInstance()->getEventDispatcher()->setEnabled(true);
    // Made again if it is drawn captured again.
    for (RenderTexture*& picture : m_pictures) {
        if (picture)
            picture->release();
        picture = nullptr;
    }
    // What it started on its scenes ends with it. Left before its end (replaced, popped, or its in
    // scene asked for at once), the scenes are put back as a hand-over leaves them: whichever the
    // game shows next (or later) is seen whole, where the game had it.
    for (Action* action : m_sceneActions) {
        if (Node* target = action->getOriginalTarget())
            target->stopAction(action);
    }
    m_sceneActions.clear();
    if (!m_finished) {
        if (!m_inSceneLetGo)
            resetScene(m_inScene, true);
        if (!m_outSceneLetGo)
            resetScene(m_outScene, true);
    }
    if (m_outScene == m_inScene) {
        m_inScene->onEnterTransitionDidFinish();
        return;
    }
    Director* director = Director::getInstance();
    // A transition over this one went back to the out scene: it runs on, neither left nor cleaned
    // up here. Popped off the stack with this one, it may have been left already.
    m_outSceneKept = director->getRunningScene() == m_outScene;
    const bool outRan = m_outScene->isRunning();
    // Taken over by a transition that brings that scene in: that one leaves it.
    const bool outLeftToCover = m_takenOver && m_outSceneLetGo;
    if (outRan && !m_outSceneKept && !outLeftToCover) {
        m_outScene->onExit();
        m_outSceneLeftHere = true;
    }
    // Handed over: the Director runs the in scene already.
    if (director->getRunningScene() == m_inScene) {
        // Unless the transition this one covered, to the same scene, has just told it so.
        const auto* covered = dynamic_cast<const TransitionScene*>(m_outScene);
        if (!(outRan && covered && covered->getInScene() == m_inScene))
            m_inScene->onEnterTransitionDidFinish();
        return;
    }
    // Replaced before its hand-over (or the Director ends): the in scene it entered never runs.
    if (!m_outSceneLetGo)
        m_outScene->setVisible(true);
    if (m_inScene->isRunning() && !(m_takenOver && m_inSceneLetGo)) {
        m_inScene->onExitTransitionDidStart();
        m_inScene->onExit();
        m_inSceneLeft = true;
    }
}

void TransitionScene::cleanup()
{
    m_cleanedUp = true;
    Scene::cleanup();
    if (m_isSendCleanupToScene && m_outScene != m_inScene && !m_outSceneKept && m_outSceneHeld
        && !(m_takenOver && m_outSceneLetGo))
        m_outScene->cleanup();
    if (m_inSceneLeft) {
        m_inSceneLeft = false;
        m_inScene->cleanup();
    }
    // Done for good: the pictures go now, not when a script lets go of the transition.
    if (!m_outSceneKept)
        letGoOfPictures(nullptr);
}

CallFunc* TransitionScene::callWhileAlive(std::function<void()> func)
{
    std::shared_ptr<bool> alive = m_alive;
    return CallFunc::create([alive, func = std::move(func)] {
        if (*alive)
            func();
    });
}

CallFunc* TransitionScene::finishAction()
{
    return callWhileAlive([this] { finish(); });
}

void TransitionScene::runOnScene(Scene* scene, Action* action)
{
    // An out scene that is only shown (left before the transition came in) keeps its actions
    // paused: the transition runs them on it itself.
    auto* finite = dynamic_cast<FiniteTimeAction*>(action);
    if (!scene->isRunning() && finite) {
        if (TargetedAction* targeted = TargetedAction::create(scene, finite)) {
            m_sceneActions.pushBack(targeted);
            runAction(targeted);
            return;
        }
    }
    m_sceneActions.pushBack(action);
    scene->runAction(action);
}

void TransitionScene::letGo(Scene* scene)
{
    for (auto i = static_cast<long>(m_sceneActions.size()) - 1; i >= 0; --i) {
        Action* action = m_sceneActions.at(i);
        if (sceneOf(action, this) != scene)
            continue;
        if (Node* target = action->getOriginalTarget())
            target->stopAction(action);
        m_sceneActions.erase(i);
    }
    // The other transition starts from the scene whole, as a hand-over leaves it.
    resetScene(scene, true);
    // Its in scene brought in over it, this transition stands for its out scene alone, whole: the
    // one over it moves it as it would a plain scene, and no corner of it shows empty.
    if (scene == m_inScene && m_outScene != m_inScene && !m_outSceneLetGo) {
        for (auto i = static_cast<long>(m_sceneActions.size()) - 1; i >= 0; --i) {
            Action* action = m_sceneActions.at(i);
            if (sceneOf(action, this) != m_outScene)
                continue;
            if (Node* target = action->getOriginalTarget())
                target->stopAction(action);
            m_sceneActions.erase(i);
        }
        resetScene(m_outScene, true);
    }
    m_inSceneLetGo = m_inSceneLetGo || scene == m_inScene;
    m_outSceneLetGo = m_outSceneLetGo || scene == m_outScene;
}

std::function<void(Scene*, Action*)> TransitionScene::sceneRunner()
{
    return [this](Scene* scene, Action* action) { runOnScene(scene, action); };
}

// ---------------------------------------------------------------------------------------------
// TransitionSceneOriented

TransitionSceneOriented* TransitionSceneOriented::create(float t, Scene* scene, Orientation orientation)
{
    auto* ret = new (std::nothrow) TransitionSceneOriented();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene, orientation));
}

bool TransitionSceneOriented::initWithDuration(float t, Scene* scene, Orientation orientation)
{
    if (!TransitionScene::initWithDuration(t, scene))
        return false;
    m_orientation = orientation;
    return true;
}

// ---------------------------------------------------------------------------------------------
// TransitionRotoZoom, TransitionJumpZoom

TransitionRotoZoom* TransitionRotoZoom::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionRotoZoom();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

void TransitionRotoZoom::onEnter()
{
    TransitionScene::onEnter();
    m_inScene->setScale(0.001f);
    m_outScene->setScale(1.0f);
    m_inScene->setAnchorPoint(Vec2(0.5f, 0.5f));
    m_outScene->setAnchorPoint(Vec2(0.5f, 0.5f));

    const float half = m_duration / 2;
    ActionInterval* rotoZoom =
        Sequence::create(Spawn::create(ScaleBy::create(half, 0.001f), RotateBy::create(half, 720.0f), nullptr),
                         DelayTime::create(half), nullptr);
    runOnScene(m_outScene, rotoZoom);
    runOnScene(m_inScene, Sequence::create(rotoZoom->reverse(), finishAction(), nullptr));
}

TransitionJumpZoom* TransitionJumpZoom::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionJumpZoom();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

void TransitionJumpZoom::onEnter()
{
    TransitionScene::onEnter();
    const Size s = winSize();
    m_inScene->setScale(0.5f);
    m_inScene->setPosition(s.width, 0.0f);
    m_inScene->setAnchorPoint(Vec2(0.5f, 0.5f));
    m_outScene->setAnchorPoint(Vec2(0.5f, 0.5f));

    const float quarter = m_duration / 4;
    ActionInterval* jump = JumpBy::create(quarter, Vec2(-s.width, 0.0f), s.width / 4, 2);
    // The jump runs on the out scene, then on the in scene; each gets its own object so that the
    // frame that ends one use and starts the other cannot step the wrong target.
    ActionInterval* jumpZoomOut = Sequence::create(ScaleTo::create(quarter, 0.5f), jump, nullptr);
    ActionInterval* jumpZoomIn = Sequence::create(jump->clone(), ScaleTo::create(quarter, 1.0f), nullptr);
    runOnScene(m_outScene, jumpZoomOut);
    runOnScene(m_inScene, Sequence::create(DelayTime::create(m_duration / 2), jumpZoomIn, finishAction(), nullptr));
}

// ---------------------------------------------------------------------------------------------
// Move in

TransitionMoveInL* TransitionMoveInL::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionMoveInL();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

void TransitionMoveInL::onEnter()
{
    TransitionScene::onEnter();
    initScenes();
    runOnScene(m_inScene, Sequence::create(easeActionWithAction(action()), finishAction(), nullptr));
}

ActionInterval* TransitionMoveInL::action() { return MoveTo::create(m_duration, Vec2(0.0f, 0.0f)); }

ActionInterval* TransitionMoveInL::easeActionWithAction(ActionInterval* action) { return EaseOut::create(action, 2.0f); }

void TransitionMoveInL::initScenes() { m_inScene->setPosition(-winSize().width, 0.0f); }

TransitionMoveInR* TransitionMoveInR::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionMoveInR();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

void TransitionMoveInR::initScenes() { m_inScene->setPosition(winSize().width, 0.0f); }

TransitionMoveInT* TransitionMoveInT::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionMoveInT();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

void TransitionMoveInT::initScenes() { m_inScene->setPosition(0.0f, winSize().height); }

TransitionMoveInB* TransitionMoveInB::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionMoveInB();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

void TransitionMoveInB::initScenes() { m_inScene->setPosition(0.0f, -winSize().height); }

// ---------------------------------------------------------------------------------------------
// Slide in

TransitionSlideInL* TransitionSlideInL::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionSlideInL();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

void TransitionSlideInL::onEnter()
{
    TransitionScene::onEnter();
    initScenes();
    ActionInterval* in = action();
    ActionInterval* out = action();
    runOnScene(m_inScene, easeActionWithAction(in));
    runOnScene(m_outScene, Sequence::create(easeActionWithAction(out), finishAction(), nullptr));
}

void TransitionSlideInL::sceneOrder() { m_isInSceneOnTop = false; }

void TransitionSlideInL::initScenes() { m_inScene->setPosition(-(winSize().width - kSlideAdjustment), 0.0f); }

ActionInterval* TransitionSlideInL::action()
{
    return MoveBy::create(m_duration, Vec2(winSize().width - kSlideAdjustment, 0.0f));
}

ActionInterval* TransitionSlideInL::easeActionWithAction(ActionInterval* action) { return EaseOut::create(action, 2.0f); }

TransitionSlideInR* TransitionSlideInR::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionSlideInR();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

void TransitionSlideInR::sceneOrder() { m_isInSceneOnTop = true; }

void TransitionSlideInR::initScenes() { m_inScene->setPosition(winSize().width - kSlideAdjustment, 0.0f); }

ActionInterval* TransitionSlideInR::action()
{
    return MoveBy::create(m_duration, Vec2(-(winSize().width - kSlideAdjustment), 0.0f));
}

TransitionSlideInT* TransitionSlideInT::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionSlideInT();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

void TransitionSlideInT::sceneOrder() { m_isInSceneOnTop = false; }

void TransitionSlideInT::initScenes() { m_inScene->setPosition(0.0f, winSize().height - kSlideAdjustment); }

ActionInterval* TransitionSlideInT::action()
{
    return MoveBy::create(m_duration, Vec2(0.0f, -(winSize().height - kSlideAdjustment)));
}

TransitionSlideInB* TransitionSlideInB::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionSlideInB();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

void TransitionSlideInB::sceneOrder() { m_isInSceneOnTop = true; }

void TransitionSlideInB::initScenes() { m_inScene->setPosition(0.0f, -(winSize().height - kSlideAdjustment)); }

ActionInterval* TransitionSlideInB::action()
{
    return MoveBy::create(m_duration, Vec2(0.0f, winSize().height - kSlideAdjustment));
}

// ---------------------------------------------------------------------------------------------
// Shrink and grow

TransitionShrinkGrow* TransitionShrinkGrow::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionShrinkGrow();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

void TransitionShrinkGrow::onEnter()
{
    TransitionScene::onEnter();
    m_inScene->setScale(0.001f);
    m_outScene->setScale(1.0f);
    m_inScene->setAnchorPoint(Vec2(2.0f / 3.0f, 0.5f));
    m_outScene->setAnchorPoint(Vec2(1.0f / 3.0f, 0.5f));
    runOnScene(m_inScene, easeActionWithAction(ScaleTo::create(m_duration, 1.0f)));
    runOnScene(m_outScene,
               Sequence::create(easeActionWithAction(ScaleTo::create(m_duration, 0.01f)), finishAction(), nullptr));
}

ActionInterval* TransitionShrinkGrow::easeActionWithAction(ActionInterval* action)
{
    return EaseOut::create(action, 2.0f);
}

// ---------------------------------------------------------------------------------------------
// Flips

namespace {

struct FlipAngles {
    float inAngleZ;
    float deltaZ;
};

// `positive`: the orientation that turns through +90 degrees.
FlipAngles flipAngles(bool positive) { return positive ? FlipAngles{270.0f, 90.0f} : FlipAngles{90.0f, -90.0f}; }

// The plain flips: the out scene turns away and hides, then the in scene shows and turns in.
void runFlip(const std::function<void(Scene*, Action*)>& run, Scene* in, Scene* out, float d, FlipAngles a,
             float inAngleX, float outAngleX, CallFunc* finish)
{
    const float half = d / 2;
    in->setVisible(false);
    run(in, Sequence::create(DelayTime::create(half), Show::create(),
                             OrbitCamera::create(half, 1, 0, a.inAngleZ, a.deltaZ, inAngleX, 0), finish, nullptr));
    run(out, Sequence::create(OrbitCamera::create(half, 1, 0, 0, a.deltaZ, outAngleX, 0), Hide::create(),
                              DelayTime::create(half), nullptr));
}

// The zooming flips: as the plain ones, while the out scene shrinks to half and the in scene grows back.
void runZoomFlip(const std::function<void(Scene*, Action*)>& run, Scene* in, Scene* out, float d, FlipAngles a,
                 float inAngleX, float outAngleX, bool showAgain, CallFunc* finish)
{
    const float half = d / 2;
    in->setVisible(false);
    in->setScale(0.5f);
    Vector<FiniteTimeAction*> inSteps;
    inSteps.pushBack(DelayTime::create(half));
    inSteps.pushBack(Spawn::create(OrbitCamera::create(half, 1, 0, a.inAngleZ, a.deltaZ, inAngleX, 0),
                                   ScaleTo::create(half, 1.0f), Show::create(), nullptr));
    if (showAgain)
        inSteps.pushBack(Show::create());
    inSteps.pushBack(finish);
    run(in, Sequence::create(inSteps));
    run(out, Sequence::create(Spawn::create(OrbitCamera::create(half, 1, 0, 0, a.deltaZ, outAngleX, 0),
                                            ScaleTo::create(half, 0.5f), nullptr),
                              Hide::create(), DelayTime::create(half), nullptr));
}

} // namespace

TransitionFlipX* TransitionFlipX::create(float t, Scene* scene, Orientation orientation)
{
    auto* ret = new (std::nothrow) TransitionFlipX();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene, orientation));
}

TransitionFlipX* TransitionFlipX::create(float t, Scene* scene) { return create(t, scene, Orientation::RIGHT_OVER); }

void TransitionFlipX::onEnter()
{
    TransitionSceneOriented::onEnter();
    runFlip(sceneRunner(), m_inScene, m_outScene, m_duration,
            flipAngles(m_orientation == Orientation::RIGHT_OVER), 0, 0, finishAction());
}

TransitionFlipY* TransitionFlipY::create(float t, Scene* scene, Orientation orientation)
{
    auto* ret = new (std::nothrow) TransitionFlipY();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene, orientation));
}

TransitionFlipY* TransitionFlipY::create(float t, Scene* scene) { return create(t, scene, Orientation::UP_OVER); }

void TransitionFlipY::onEnter()
{
    TransitionSceneOriented::onEnter();
    runFlip(sceneRunner(), m_inScene, m_outScene, m_duration,
            flipAngles(m_orientation == Orientation::UP_OVER), 90, 90, finishAction());
}

TransitionFlipAngular* TransitionFlipAngular::create(float t, Scene* scene, Orientation orientation)
{
    auto* ret = new (std::nothrow) TransitionFlipAngular();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene, orientation));
}

TransitionFlipAngular* TransitionFlipAngular::create(float t, Scene* scene)
{
    return create(t, scene, Orientation::RIGHT_OVER);
}

void TransitionFlipAngular::onEnter()
{
    TransitionSceneOriented::onEnter();
    runFlip(sceneRunner(), m_inScene, m_outScene, m_duration,
            flipAngles(m_orientation == Orientation::RIGHT_OVER), -45, 45, finishAction());
}

TransitionZoomFlipX* TransitionZoomFlipX::create(float t, Scene* scene, Orientation orientation)
{
    auto* ret = new (std::nothrow) TransitionZoomFlipX();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene, orientation));
}

TransitionZoomFlipX* TransitionZoomFlipX::create(float t, Scene* scene)
{
    return create(t, scene, Orientation::RIGHT_OVER);
}

void TransitionZoomFlipX::onEnter()
{
    TransitionSceneOriented::onEnter();
    runZoomFlip(sceneRunner(), m_inScene, m_outScene, m_duration,
                flipAngles(m_orientation == Orientation::RIGHT_OVER), 0, 0, false, finishAction());
}

TransitionZoomFlipY* TransitionZoomFlipY::create(float t, Scene* scene, Orientation orientation)
{
    auto* ret = new (std::nothrow) TransitionZoomFlipY();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene, orientation));
}

TransitionZoomFlipY* TransitionZoomFlipY::create(float t, Scene* scene) { return create(t, scene, Orientation::UP_OVER); }

void TransitionZoomFlipY::onEnter()
{
    TransitionSceneOriented::onEnter();
    runZoomFlip(sceneRunner(), m_inScene, m_outScene, m_duration,
                flipAngles(m_orientation == Orientation::UP_OVER), 90, 90, false, finishAction());
}

TransitionZoomFlipAngular* TransitionZoomFlipAngular::create(float t, Scene* scene, Orientation orientation)
{
    auto* ret = new (std::nothrow) TransitionZoomFlipAngular();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene, orientation));
}

TransitionZoomFlipAngular* TransitionZoomFlipAngular::create(float t, Scene* scene)
{
    return create(t, scene, Orientation::RIGHT_OVER);
}

void TransitionZoomFlipAngular::onEnter()
{
    TransitionSceneOriented::onEnter();
    runZoomFlip(sceneRunner(), m_inScene, m_outScene, m_duration,
                flipAngles(m_orientation == Orientation::RIGHT_OVER), -45, 45, true, finishAction());
}

// ---------------------------------------------------------------------------------------------
// Fade

TransitionFade* TransitionFade::create(float duration, Scene* scene, const Color3B& color)
{
    auto* ret = new (std::nothrow) TransitionFade();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, scene, color));
}

TransitionFade* TransitionFade::create(float duration, Scene* scene) { return create(duration, scene, Color3B::BLACK); }

bool TransitionFade::initWithDuration(float t, Scene* scene, const Color3B& color)
{
    if (!TransitionScene::initWithDuration(t, scene))
        return false;
    m_color = Color4B(color.r, color.g, color.b, 0);
    return true;
}

bool TransitionFade::initWithDuration(float t, Scene* scene) { return initWithDuration(t, scene, Color3B::BLACK); }

void TransitionFade::onEnter()
{
    TransitionScene::onEnter();
    LayerColor* layer = LayerColor::create(m_color);
    m_inScene->setVisible(false);
    addChild(layer, 2, kSceneFade);
    const float half = m_duration / 2;
    layer->runAction(Sequence::create(FadeIn::create(half), callWhileAlive([this] { hideOutShowIn(); }),
                                      FadeOut::create(half), finishAction(), nullptr));
}

void TransitionFade::onExit()
{
    TransitionScene::onExit();
    // With cleanup: a transition replaced before its end would leave the layer's actions holding it.
    removeChildByTag(kSceneFade, true);
}

// ---------------------------------------------------------------------------------------------
// Cross-fade

TransitionCrossFade* TransitionCrossFade::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionCrossFade();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

void TransitionCrossFade::draw(Renderer* /*renderer*/, const Mat4& /*transform*/, uint32_t /*flags*/)
{
    // Only the two snapshots, children of the transition, are shown.
}

void TransitionCrossFade::onEnter()
{
    TransitionScene::onEnter();
    const Size size = winSize();
    LayerColor* layer = LayerColor::create(Color4B(0, 0, 0, 0));

    auto snapshot = [&](Scene* scene) -> RenderTexture* {
        // Asked on every frame, the snapshots are drawn into the targets of the one taken over.
        RenderTexture* texture = pictureTarget();
        if (texture == nullptr)
            return nullptr;
        // The picture stands in for what the screen showed: a shadow darkens it, never cuts through.
        texture->setKind(RenderTexture::Kind::Capture);
        texture->getSprite()->setAnchorPoint(Vec2(0.5f, 0.5f));
        texture->setPosition(size.width / 2, size.height / 2);
        texture->setAnchorPoint(Vec2(0.5f, 0.5f));
        snapshotScene(texture, scene, Color4F(0, 0, 0, 0));
        return texture;
    };
    RenderTexture* inTexture = snapshot(m_inScene);
    RenderTexture* outTexture = inTexture ? snapshot(m_outScene) : nullptr;
    if (outTexture == nullptr) {
        // Without the pictures there is nothing to fade: hand over at once rather than stay with
        // input switched off.
        log("TransitionCrossFade: no render texture for the scenes, switching at once");
        finish();
        return;
    }

    inTexture->getSprite()->setBlendFunc(BlendFunc{GL_ONE, GL_ONE});
    // The picture's colours are already weighed by their alpha: the fade scales them with it,
    // rather than weighing half-transparent edges twice.
    outTexture->getSprite()->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED);
    outTexture->getSprite()->setOpacityModifyRGB(true);
    layer->addChild(inTexture);
    layer->addChild(outTexture);
    inTexture->getSprite()->setOpacity(255);
    outTexture->getSprite()->setOpacity(255);
    outTexture->getSprite()->runAction(Sequence::create(FadeTo::create(m_duration, 0),
                                                        callWhileAlive([this] { hideOutShowIn(); }), finishAction(),
                                                        nullptr));
    addChild(layer, 2, TransitionFade::kSceneFade);
}

void TransitionCrossFade::letGoOfPictures(TransitionScene* heir)
{
    if (Node* layer = getChildByTag(TransitionFade::kSceneFade)) {
        std::vector<RenderTexture*> snapshots;
        for (Node* child : layer->getChildren()) {
            if (auto* texture = dynamic_cast<RenderTexture*>(child)) {
                texture->retain();
                snapshots.push_back(texture);
            }
        }
        // With cleanup: the fade on the out picture stops with it.
        layer->removeAllChildrenWithCleanup(true);
        for (RenderTexture* texture : snapshots)
            handOver(texture, heir);
    }
    TransitionScene::letGoOfPictures(heir);
}

void TransitionCrossFade::onExit()
{
    // With cleanup: a transition replaced before its end would leave the fade holding the pictures.
    removeChildByTag(TransitionFade::kSceneFade, true);
    TransitionScene::onExit();
}

// ---------------------------------------------------------------------------------------------
// Grid transitions

TransitionGridScene::TransitionGridScene()
{
    m_gridProxy = NodeGrid::create();
    if (m_gridProxy)
        m_gridProxy->retain();
}

TransitionGridScene::~TransitionGridScene()
{
    if (m_gridProxy)
        m_gridProxy->release();
}

Size TransitionGridScene::tiledGridSize()
{
    const Size s = winSize();
    const float aspect = s.height > 0 ? s.width / s.height : 1.0f;
    return Size(static_cast<float>(static_cast<int>(kTiledGridHeight * aspect)), kTiledGridHeight);
}

void TransitionGridScene::onEnter()
{
    TransitionScene::onEnter();
    handGridTo(m_gridProxy);
    m_gridProxy->setTarget(m_outScene);
    m_gridProxy->onEnter();
}

GridBase* TransitionGridScene::takeGrid()
{
    GridBase* grid = m_gridProxy->getGrid();
    if (grid == nullptr)
        return TransitionScene::takeGrid();
    grid->retain();
    m_gridProxy->setGrid(nullptr);
    return grid;
}

void TransitionGridScene::onExit()
{
    m_gridProxy->setTarget(nullptr);
    m_gridProxy->onExit();
    // Done by now unless the transition was replaced before its end; left paused, they would keep
    // the proxy alive.
    m_gridProxy->stopAllActions();
    // The grid holds a window-sized picture; the next enter's grid action makes one again.
    m_gridProxy->setGrid(nullptr);
    TransitionScene::onExit();
}

void TransitionGridScene::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // Its in scene brought in over it, it shows its out scene whole, not through the grid.
    if (m_inSceneLetGo) {
        TransitionScene::draw(renderer, transform, flags);
        return;
    }
    Scene::draw(renderer, transform, flags);
    Scene* target = dynamic_cast<Scene*>(m_gridProxy->getTarget());
    if (m_isInSceneOnTop) {
        visitScene(renderer, m_gridProxy, target, transform, flags);
        visitScene(renderer, m_inScene, m_inScene, transform, flags);
    } else {
        visitScene(renderer, m_inScene, m_inScene, transform, flags);
        visitScene(renderer, m_gridProxy, target, transform, flags);
    }
}

TransitionTurnOffTiles* TransitionTurnOffTiles::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionTurnOffTiles();
    return autoreleaseIfInit(ret, ret && ret->m_gridProxy && ret->initWithDuration(t, scene));
}

void TransitionTurnOffTiles::sceneOrder() { m_isInSceneOnTop = false; }

void TransitionTurnOffTiles::onEnter()
{
    TransitionGridScene::onEnter();
    ActionInterval* action = easeActionWithAction(TurnOffTiles::create(m_duration, tiledGridSize()));
    m_gridProxy->runAction(Sequence::create(action, finishAction(), StopGrid::create(), nullptr));
}

ActionInterval* TransitionTurnOffTiles::easeActionWithAction(ActionInterval* action) { return action; }

TransitionSplitCols* TransitionSplitCols::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionSplitCols();
    return autoreleaseIfInit(ret, ret && ret->m_gridProxy && ret->initWithDuration(t, scene));
}

ActionInterval* TransitionSplitCols::action() { return SplitCols::create(m_duration / 2.0f, 3); }

void TransitionSplitCols::onEnter()
{
    TransitionGridScene::onEnter();
    ActionInterval* split = action();
    ActionInterval* seq = Sequence::create(split, callWhileAlive([this] { switchTargetToInscene(); }),
                                           split->reverse(), nullptr);
    m_gridProxy->runAction(
        Sequence::create(easeActionWithAction(seq), finishAction(), StopGrid::create(), nullptr));
}

void TransitionSplitCols::switchTargetToInscene() { m_gridProxy->setTarget(m_inScene); }

void TransitionSplitCols::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (m_inSceneLetGo) {
        TransitionScene::draw(renderer, transform, flags);
        return;
    }
    Scene::draw(renderer, transform, flags);
    visitScene(renderer, m_gridProxy, dynamic_cast<Scene*>(m_gridProxy->getTarget()), transform, flags);
}

ActionInterval* TransitionSplitCols::easeActionWithAction(ActionInterval* action)
{
    return EaseInOut::create(action, 3.0f);
}

TransitionSplitRows* TransitionSplitRows::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionSplitRows();
    return autoreleaseIfInit(ret, ret && ret->m_gridProxy && ret->initWithDuration(t, scene));
}

ActionInterval* TransitionSplitRows::action() { return SplitRows::create(m_duration / 2.0f, 3); }

TransitionFadeTR* TransitionFadeTR::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionFadeTR();
    return autoreleaseIfInit(ret, ret && ret->m_gridProxy && ret->initWithDuration(t, scene));
}

void TransitionFadeTR::sceneOrder() { m_isInSceneOnTop = false; }

void TransitionFadeTR::onEnter()
{
    TransitionGridScene::onEnter();
    ActionInterval* action = actionWithSize(tiledGridSize());
    m_gridProxy->runAction(
        Sequence::create(easeActionWithAction(action), finishAction(), StopGrid::create(), nullptr));
}

ActionInterval* TransitionFadeTR::actionWithSize(const Size& size) { return FadeOutTRTiles::create(m_duration, size); }

ActionInterval* TransitionFadeTR::easeActionWithAction(ActionInterval* action) { return action; }

TransitionFadeBL* TransitionFadeBL::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionFadeBL();
    return autoreleaseIfInit(ret, ret && ret->m_gridProxy && ret->initWithDuration(t, scene));
}

ActionInterval* TransitionFadeBL::actionWithSize(const Size& size) { return FadeOutBLTiles::create(m_duration, size); }

TransitionFadeUp* TransitionFadeUp::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionFadeUp();
    return autoreleaseIfInit(ret, ret && ret->m_gridProxy && ret->initWithDuration(t, scene));
}

ActionInterval* TransitionFadeUp::actionWithSize(const Size& size) { return FadeOutUpTiles::create(m_duration, size); }

TransitionFadeDown* TransitionFadeDown::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionFadeDown();
    return autoreleaseIfInit(ret, ret && ret->m_gridProxy && ret->initWithDuration(t, scene));
}

ActionInterval* TransitionFadeDown::actionWithSize(const Size& size)
{
    return FadeOutDownTiles::create(m_duration, size);
}

} // namespace mica
