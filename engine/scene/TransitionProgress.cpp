/*
 * Wipes from one scene to the other by showing a still picture of one of them through a progress
 * timer whose percentage is animated. On entry `setupTransition` picks the scene and the range,
 * the scene is drawn once into a render texture, and a virtual factory wraps that texture in a
 * timer whose type, midpoint and change rate make the variant. The transition holds one reference
 * to the texture until it exits, is destroyed or hands it to an heir. Without a texture or a timer
 * it finishes at once.
 */
#include "scene/TransitionProgress.h"

#include <new>

#include "actions/ActionProgressTimer.h"
#include "actions/CallFunc.h"
#include "actions/Sequence.h"
#include "core/base/Log.h"
#include "core/frame/Director.h"
#include "renderer/GLFunctions.h"
#include "scene/ProgressTimer.h"
#include "scene/RenderTexture.h"
#include "scene/Sprite.h"

namespace mica {

namespace {

// A progress timer over the render texture's picture, centred in the window.
ProgressTimer* progressNode(RenderTexture* texture, ProgressTimer::Type type, float percentage)
{
    ProgressTimer* node = ProgressTimer::create(texture->getSprite());
    if (node == nullptr)
        return nullptr;
    // The render texture's picture is upside down.
    node->getSprite()->setFlippedY(true);
    node->setType(type);
    // Callers pass the value their range starts from, so a frame drawn before the action's first
    // step already shows the right amount.
    node->setPercentage(percentage);
    const Size size = Director::getInstance()->getWinSize();
    node->setPosition(size.width / 2, size.height / 2);
    node->setAnchorPoint(Vec2(0.5f, 0.5f));
    return node;
}

} // namespace

TransitionProgress* TransitionProgress::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionProgress();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

void TransitionProgress::onEnter()
{
    TransitionScene::onEnter();
    // Variants override this, and it must come before the snapshot, which draws the scene chosen
    // here.
    setupTransition();

    const Size size = Director::getInstance()->getWinSize();
    // Asked on every frame, the snapshot is drawn into the target of the one taken over: a new
    // window-sized target at each ask leaves holes in the heap that it grows past.
    RenderTexture* texture = pictureTarget();
    if (texture == nullptr) {
        // Without the picture there is nothing to wipe: hand over at once rather than stay with
        // input switched off.
        log("TransitionProgress: no render texture for the scene, switching at once");
        finish();
        return;
    }
    // The picture stands in for what the screen showed: a shadow darkens it, never cuts through.
    texture->setKind(RenderTexture::Kind::Capture);
    texture->getSprite()->setAnchorPoint(Vec2(0.5f, 0.5f));
    texture->setPosition(size.width / 2, size.height / 2);
    texture->setAnchorPoint(Vec2(0.5f, 0.5f));

    // Retaining the new target before releasing the old one keeps it alive even if both are the
    // same object.
    texture->retain();
    if (m_picture)
        m_picture->release();
    m_picture = texture;
    // Cleared to opaque black, so parts the scene leaves undrawn still cover what lies beneath the
    // picture.
    snapshotScene(texture, m_sceneToBeModified, Color4F(0, 0, 0, 1));

    // The snapshot now stands in for the hidden out scene.
    if (m_sceneToBeModified == m_outScene)
        hideOutShowIn();

    ProgressTimer* node = progressTimerNodeWithRenderTexture(texture);
    if (node == nullptr) {
        finish();
        return;
    }
    // With a duration of 2 seconds and a range of 100 to 0, the timer stands at 50 after 1 second;
    // the hand-over follows once the range is done.
    node->runAction(Sequence::create(ProgressFromTo::create(m_duration, m_from, m_to), finishAction(), nullptr));
    // The tag is how `onExit` and `letGoOfPictures` find the node again.
    addChild(node, 2, kSceneRadial);
}

TransitionProgress::~TransitionProgress()
{
    // Both `onExit` and `letGoOfPictures` clear the pointer, so this releases just a picture that
    // neither has dealt with.
    if (m_picture)
        m_picture->release();
}

void TransitionProgress::onExit()
{
    // Removed with cleanup, the node also stops its sequence, so a wipe cut short does not reach
    // its finish call.
    removeChildByTag(kSceneRadial, true);
    if (m_picture)
        m_picture->release();
    m_picture = nullptr;
    TransitionScene::onExit();
}

void TransitionProgress::letGoOfPictures(TransitionScene* heir)
{
    // The progress node holds the target's sprite: it goes first, or the target counts as kept.
    removeChildByTag(kSceneRadial, true);
    // The reference passes to `handOver`, which keeps or releases it, so there is no release here.
    if (m_picture)
        handOver(m_picture, heir);
    m_picture = nullptr;
    TransitionScene::letGoOfPictures(heir);
}

void TransitionProgress::sceneOrder() { m_isInSceneOnTop = false; }

void TransitionProgress::setupTransition()
{
    // By default the out scene's picture starts whole at 100 and is gone at 0, uncovering the in
    // scene.
    m_sceneToBeModified = m_outScene;
    m_from = 100;
    m_to = 0;
}

// The base has no timer of its own, so used directly it finishes on entry; variants override this.
ProgressTimer* TransitionProgress::progressTimerNodeWithRenderTexture(RenderTexture* /*texture*/) { return nullptr; }

TransitionProgressRadialCCW* TransitionProgressRadialCCW::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionProgressRadialCCW();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

ProgressTimer* TransitionProgressRadialCCW::progressTimerNodeWithRenderTexture(RenderTexture* texture)
{
    ProgressTimer* node = progressNode(texture, ProgressTimer::Type::RADIAL, 100);
    // This flag is the sole difference between the two radial variants: it sets which way round
    // the picture is swept.
    if (node)
        node->setReverseDirection(false);
    return node;
}

TransitionProgressRadialCW* TransitionProgressRadialCW::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionProgressRadialCW();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

ProgressTimer* TransitionProgressRadialCW::progressTimerNodeWithRenderTexture(RenderTexture* texture)
{
    ProgressTimer* node = progressNode(texture, ProgressTimer::Type::RADIAL, 100);
    if (node)
        node->setReverseDirection(true);
    return node;
}

TransitionProgressHorizontal* TransitionProgressHorizontal::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionProgressHorizontal();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

ProgressTimer* TransitionProgressHorizontal::progressTimerNodeWithRenderTexture(RenderTexture* texture)
{
    ProgressTimer* node = progressNode(texture, ProgressTimer::Type::BAR, 100);
    if (node) {
        // Only the width changes, anchored at the right edge: at 25 the right quarter of the out
        // scene's picture is left.
        node->setMidpoint(Vec2(1, 0));
        node->setBarChangeRate(Vec2(1, 0));
    }
    return node;
}

TransitionProgressVertical* TransitionProgressVertical::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionProgressVertical();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

ProgressTimer* TransitionProgressVertical::progressTimerNodeWithRenderTexture(RenderTexture* texture)
{
    ProgressTimer* node = progressNode(texture, ProgressTimer::Type::BAR, 100);
    if (node) {
        // Only the height changes, anchored at the bottom edge: at 25 the bottom quarter of the
        // picture is left.
        node->setMidpoint(Vec2(0, 0));
        node->setBarChangeRate(Vec2(0, 1));
    }
    return node;
}

TransitionProgressInOut* TransitionProgressInOut::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionProgressInOut();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

void TransitionProgressInOut::sceneOrder() { m_isInSceneOnTop = false; }

void TransitionProgressInOut::setupTransition()
{
    // The reverse of the default: the in scene's picture grows from nothing over the out scene,
    // which `onEnter` hides only when it is the one pictured.
    m_sceneToBeModified = m_inScene;
    m_from = 0;
    m_to = 100;
}

ProgressTimer* TransitionProgressInOut::progressTimerNodeWithRenderTexture(RenderTexture* texture)
{
    ProgressTimer* node = progressNode(texture, ProgressTimer::Type::BAR, 0);
    if (node) {
        // Both sides scale about the centre: at 50 the picture has half the width and half the
        // height, a quarter of the window's area.
        node->setMidpoint(Vec2(0.5f, 0.5f));
        node->setBarChangeRate(Vec2(1, 1));
    }
    return node;
}

TransitionProgressOutIn* TransitionProgressOutIn::create(float t, Scene* scene)
{
    auto* ret = new (std::nothrow) TransitionProgressOutIn();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, scene));
}

ProgressTimer* TransitionProgressOutIn::progressTimerNodeWithRenderTexture(RenderTexture* texture)
{
    ProgressTimer* node = progressNode(texture, ProgressTimer::Type::BAR, 100);
    if (node) {
        // The same centred shape, but with the inherited range of 100 to 0 the out scene's picture
        // shrinks into the middle while the in scene appears around it.
        node->setMidpoint(Vec2(0.5f, 0.5f));
        node->setBarChangeRate(Vec2(1, 1));
    }
    return node;
}

} // namespace mica
