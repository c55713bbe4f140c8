/*
 * Plays a page-turn grid action on one of two grid proxies, which point at the transition's scenes
 * while it is entered. Forwards, the out scene's proxy turns; backwards, the in scene's proxy
 * plays the same action in reverse. One direction flag, set before the base initialises, decides
 * the action, the draw order and the proxy that runs it. Entering sets the targets and starts the
 * action, and exiting detaches the proxies before the base's own exit.
 */
#include "scene/TransitionPageTurn.h"

#include <new>

#include "actions/ActionGrid.h"
#include "actions/Grid.h"
#include "actions/ActionGrid3D.h"
#include "actions/ActionInstant.h"
#include "actions/CallFunc.h"
#include "actions/ReverseTime.h"
#include "actions/Sequence.h"
#include "core/frame/Director.h"
#include "scene/NodeGrid.h"

namespace mica {

TransitionPageTurn* TransitionPageTurn::create(float t, Scene* scene, bool backwards)
{
    // The constructor cannot report that a proxy was not made, so both are checked here before
    // anything uses them.
    auto* ret = new (std::nothrow) TransitionPageTurn();
    return autoreleaseIfInit(
        ret, ret && ret->m_inSceneProxy && ret->m_outSceneProxy && ret->initWithDuration(t, scene, backwards));
}

TransitionPageTurn::TransitionPageTurn()
{
    m_inSceneProxy = NodeGrid::create();
    m_outSceneProxy = NodeGrid::create();
    // The proxies are not children of the transition, so this reference keeps them until the
    // destructor gives it back.
    if (m_inSceneProxy)
        m_inSceneProxy->retain();
    if (m_outSceneProxy)
        m_outSceneProxy->retain();
}

TransitionPageTurn::~TransitionPageTurn()
{
    if (m_inSceneProxy)
        m_inSceneProxy->release();
    if (m_outSceneProxy)
        m_outSceneProxy->release();
}

bool TransitionPageTurn::initWithDuration(float t, Scene* scene, bool backwards)
{
    // The scene order depends on the direction, so it is known before the base initialises.
    m_back = backwards;
    return TransitionScene::initWithDuration(t, scene);
}

void TransitionPageTurn::sceneOrder() { m_isInSceneOnTop = m_back; }

void TransitionPageTurn::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // Its in scene brought in over it, it shows its out scene whole, not through the page.
    if (m_inSceneLetGo) {
        TransitionScene::draw(renderer, transform, flags);
        return;
    }
    Scene::draw(renderer, transform, flags);
    auto visitProxy = [&](NodeGrid* proxy) {
        visitScene(renderer, proxy, dynamic_cast<Scene*>(proxy->getTarget()), transform, flags);
    };
    if (m_isInSceneOnTop) {
        visitProxy(m_outSceneProxy);
        visitProxy(m_inSceneProxy);
    } else {
        visitProxy(m_inSceneProxy);
        visitProxy(m_outSceneProxy);
    }
}

void TransitionPageTurn::onEnter()
{
    TransitionScene::onEnter();
    // A grid taken over goes to the proxy that will turn, and has to be there before the action
    // below starts.
    handGridTo(m_back ? m_inSceneProxy : m_outSceneProxy);
    m_inSceneProxy->setTarget(m_inScene);
    m_outSceneProxy->setTarget(m_outScene);
    m_inSceneProxy->onEnter();
    m_outSceneProxy->onEnter();

    const Size s = Director::getInstance()->getWinSize();
    // The longer side gets 16 cells: a 1280x720 window is cut 16 by 12, a 720x1280 or a square one
    // 12 by 16.
    const Size grid = s.width > s.height ? Size(16, 12) : Size(12, 16);
    ActionInterval* action = actionWithSize(grid);
    if (m_back) {
        // This proxy is drawn last, so until the sequence starts with Show it would lie flat over
        // the out scene.
        m_inSceneProxy->setVisible(false);
        m_inSceneProxy->runAction(
            Sequence::create(Show::create(), action, finishAction(), StopGrid::create(), nullptr));
    } else {
        m_outSceneProxy->runAction(Sequence::create(action, finishAction(), StopGrid::create(), nullptr));
    }
}

GridBase* TransitionPageTurn::takeGrid()
{
    NodeGrid* proxy = m_outSceneProxy->getGrid() ? m_outSceneProxy : m_inSceneProxy;
    GridBase* grid = proxy->getGrid();
    if (grid == nullptr)
        return TransitionScene::takeGrid();
    // Retained before the proxy drops it, so the grid survives the move; the caller receives this
    // reference.
    grid->retain();
    proxy->setGrid(nullptr);
    return grid;
}

void TransitionPageTurn::onExit()
{
    m_outSceneProxy->setTarget(nullptr);
    m_inSceneProxy->setTarget(nullptr);
    m_outSceneProxy->onExit();
    m_inSceneProxy->onExit();
    // Done by now unless the transition was replaced before its end; left paused, they would keep
    // the proxies alive.
    m_outSceneProxy->stopAllActions();
    m_inSceneProxy->stopAllActions();
    // Their grids hold window-sized pictures; the next enter's grid actions make them again.
    m_outSceneProxy->setGrid(nullptr);
    m_inSceneProxy->setGrid(nullptr);
    TransitionScene::onExit();
}

ActionInterval* TransitionPageTurn::actionWithSize(const Size& vector)
{
    ActionInterval* turn = PageTurn3D::create(m_duration, vector);
    // Reversed, a quarter of the way through shows the page as it is three quarters into the
    // forward turn.
    return m_back ? ReverseTime::create(turn) : turn;
}

} // namespace mica
