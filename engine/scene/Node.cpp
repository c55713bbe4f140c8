// libstdc++'s regex compiler trips a false -Wmaybe-uninitialized when optimised by GCC.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "scene/Node.h"

#include <algorithm>
#include <new>
#include <regex>
#include <unordered_set>
#include <vector>

#include "actions/ActionManager.h"
#include "core/Director.h"
#include "core/Scheduler.h"
#include "core/ScriptSupport.h"
#include "core/base/Log.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/base/StringFormat.h"
#include "core/event/EventDispatcher.h"
#include "scene/Scene.h"

namespace mica {

namespace {

size_t hashOfName(const std::string& name)
{
    return std::hash<std::string>{}(name);
}

// Runs `fn` on each child the node still holds. Callbacks may add or remove siblings, so the
// walk goes over a retained snapshot and skips children that have left meanwhile.
template <typename Fn>
void forEachChildSafely(Node* parent, const Vector<Node*>& children, Fn fn)
{
    if (children.empty())
        return;
    const Vector<Node*> snapshot(children);
    for (Node* child : snapshot) {
        if (child->getParent() == parent)
            fn(child);
    }
}

// One compiled path segment per "/"-separated part of an enumeration name.
using Segments = std::vector<std::regex>;

bool doEnumerate(const Node* node, const Segments& segments, size_t first,
                 const std::function<bool(Node*)>& callback)
{
    const bool hasRest = first + 1 < segments.size();
    // The callback may change the tree; walk a snapshot.
    const Vector<Node*> children(node->getChildren());
    for (Node* child : children) {
        if (!std::regex_match(child->getName(), segments[first]))
            continue;
        if (!hasRest) {
            if (callback(child))
                return true;
        } else if (doEnumerate(child, segments, first + 1, callback)) {
            return true;
        }
    }
    return false;
}

bool doEnumerateRecursive(const Node* node, const Segments& segments, const std::function<bool(Node*)>& callback)
{
    if (doEnumerate(node, segments, 0, callback))
        return true;
    const Vector<Node*> children(node->getChildren());
    for (Node* child : children) {
        if (doEnumerateRecursive(child, segments, callback))
            return true;
    }
    return false;
}

} // namespace

int Node::s_globalOrderOfArrival = 1;

bool nodeComparisonLess(Node* n1, Node* n2)
{
    return n1->getLocalZOrder() < n2->getLocalZOrder() ||
           (n1->getLocalZOrder() == n2->getLocalZOrder() && n1->getOrderOfArrival() < n2->getOrderOfArrival());
}

Node::Node()
{
    Director* director = Director::getInstance();
    m_scheduler = director->getScheduler();
    if (m_scheduler)
        m_scheduler->retain();
    m_actionManager = director->getActionManager();
    if (m_actionManager)
        m_actionManager->retain();
    m_eventDispatcher = director->getEventDispatcher();
    if (m_eventDispatcher)
        m_eventDispatcher->retain();

    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    m_scriptType = engine != nullptr ? engine->getScriptType() : kScriptTypeNone;
}

Node::~Node()
{
    if (m_userObject)
        m_userObject->release();

    for (Node* child : m_children)
        child->m_parent = nullptr;

    if (m_actionManager)
        m_actionManager->release();
    if (m_scheduler)
        m_scheduler->release();
    if (m_eventDispatcher) {
        m_eventDispatcher->removeEventListenersForTarget(this);
        m_eventDispatcher->release();
    }
}

Node* Node::create()
{
    auto* ret = new (std::nothrow) Node();
    if (ret && ret->init()) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool Node::init()
{
    return true;
}

std::string Node::getDescription() const
{
    return StringUtils::format("<Node | Tag = %d", m_tag);
}

void Node::setLocalZOrder(int z)
{
    if (m_localZOrder == z)
        return;
    m_localZOrder = z;
    if (m_parent)
        m_parent->reorderChild(this, z);
    if (m_eventDispatcher)
        m_eventDispatcher->setDirtyForNode(this);
}

void Node::setGlobalZOrder(float globalZOrder)
{
    if (m_globalZOrder == globalZOrder)
        return;
    m_globalZOrder = globalZOrder;
    if (m_eventDispatcher)
        m_eventDispatcher->setDirtyForNode(this);
}

void Node::setName(const std::string& name)
{
    m_name = name;
    m_hashOfName = hashOfName(name);
}

void Node::setUserObject(Ref* userObject)
{
    if (userObject)
        userObject->retain();
    if (m_userObject)
        m_userObject->release();
    m_userObject = userObject;
}

ssize_t Node::getChildrenCount() const
{
    return m_children.size();
}

void Node::setParent(Node* parent)
{
    m_parent = parent;
    m_transformDirty = true;
    m_inverseDirty = true;
    m_transformUpdated = true;
}

Scene* Node::getScene() const
{
    if (m_parent == nullptr)
        return nullptr;
    const Node* root = m_parent;
    while (root->m_parent)
        root = root->m_parent;
    return dynamic_cast<Scene*>(const_cast<Node*>(root));
}

Node* Node::getChildByTag(int tag) const
{
    for (Node* child : m_children) {
        if (child && child->m_tag == tag)
            return child;
    }
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const
{
    const size_t hash = hashOfName(name);
    for (Node* child : m_children) {
        if (child->m_hashOfName == hash && child->m_name == name)
            return child;
    }
    return nullptr;
}

void Node::enumerateChildren(const std::string& name, const std::function<bool(Node*)>& callback) const
{
    std::string searchName = name;
    bool searchRecursively = false;
    if (searchName.size() >= 3 && searchName.compare(0, 2, "//") == 0) {
        searchRecursively = true;
        searchName.erase(0, 2);
    }
    if (searchName.size() >= 4 && searchName.compare(searchName.size() - 3, 3, "/..") == 0) {
        searchName.erase(searchName.size() - 3);
        searchName.insert(0, "[[:alnum:]]+/");
    }

    Segments segments;
    try {
        size_t start = 0;
        while (true) {
            const size_t slash = searchName.find('/', start);
            segments.emplace_back(searchName.substr(start, slash == std::string::npos ? std::string::npos
                                                                                       : slash - start),
                                  std::regex::ECMAScript);
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
    } catch (const std::regex_error&) {
        // Names come from scripts: a bad expression matches nothing rather than escaping.
        log("Node: enumerateChildren: bad name pattern '%s'", name.c_str());
        return;
    }

    try {
        if (searchRecursively)
            doEnumerateRecursive(this, segments, callback);
        else
            doEnumerate(this, segments, 0, callback);
    } catch (const std::regex_error&) {
        // Matching can also fail (too complex for the matcher).
        log("Node: enumerateChildren: cannot match name pattern '%s'", name.c_str());
    }
}

bool Node::isRefusedChild(const Node* child) const
{
    if (child == nullptr) {
        log("Node: addChild: null child");
        return true;
    }
    if (child->m_parent != nullptr) {
        log("Node: addChild: child %s already has a parent", child->getDescription().c_str());
        return true;
    }
    // A node under itself would make every walk of the tree endless.
    for (const Node* ancestor = this; ancestor != nullptr; ancestor = ancestor->m_parent) {
        if (ancestor == child) {
            log("Node: addChild: child %s is this node or one of its ancestors", child->getDescription().c_str());
            return true;
        }
    }
    return false;
}

void Node::addChild(Node* child, int localZOrder, int tag)
{
    if (isRefusedChild(child))
        return;
    addChildHelper(child, localZOrder, tag, "", true);
}

void Node::addChild(Node* child, int localZOrder, const std::string& name)
{
    if (isRefusedChild(child))
        return;
    addChildHelper(child, localZOrder, INVALID_TAG, name, false);
}

void Node::addChild(Node* child, int localZOrder)
{
    if (child == nullptr) {
        isRefusedChild(child);
        return;
    }
    addChild(child, localZOrder, child->m_name);
}

void Node::addChild(Node* child)
{
    if (child == nullptr) {
        isRefusedChild(child);
        return;
    }
    addChild(child, child->m_localZOrder, child->m_name);
}

void Node::addChildHelper(Node* child, int localZOrder, int tag, const std::string& name, bool setTag)
{
    if (m_children.empty())
        m_children.reserve(4);

    m_transformUpdated = true;
    m_reorderChildDirty = true;
    m_children.pushBack(child);
    child->_setLocalZOrder(localZOrder);

    if (setTag)
        child->setTag(tag);
    else
        child->setName(name);

    child->setParent(this);
    child->setOrderOfArrival(s_globalOrderOfArrival++);

    if (m_running) {
        child->onEnter();
        // The callbacks of onEnter may already have taken the child away again.
        if (m_isTransitionFinished && child->getParent() == this)
            child->onEnterTransitionDidFinish();
    }
}

void Node::removeFromParent()
{
    removeFromParentAndCleanup(true);
}

void Node::removeFromParentAndCleanup(bool cleanup)
{
    if (m_parent != nullptr)
        m_parent->removeChild(this, cleanup);
}

void Node::removeChild(Node* child, bool cleanup)
{
    if (m_children.empty() || child == nullptr)
        return;
    // Searched from the newest end: children are mostly removed soon after they were added.
    const auto found = std::find(m_children.rbegin(), m_children.rend(), child);
    if (found != m_children.rend())
        detachChild(child, static_cast<ssize_t>(m_children.rend() - found) - 1, cleanup);
}

void Node::removeChildByTag(int tag, bool cleanup)
{
    if (Node* child = getChildByTag(tag))
        removeChild(child, cleanup);
}

void Node::removeChildByName(const std::string& name, bool cleanup)
{
    if (Node* child = getChildByName(name))
        removeChild(child, cleanup);
}

void Node::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void Node::removeAllChildrenWithCleanup(bool cleanup)
{
    // Exit callbacks may change the list; walk a retained snapshot.
    const Vector<Node*> children(m_children);
    std::vector<Node*> detached;
    detached.reserve(children.size());
    for (Node* child : children) {
        if (child->m_parent != this)
            continue;
        child->m_detaching = true;
        if (m_running) {
            child->onExitTransitionDidStart();
            child->onExit();
        }
        if (cleanup)
            child->cleanup();
        child->m_detaching = false;
        if (child->m_parent == this) {
            child->setParent(nullptr);
            detached.push_back(child);
        }
    }

    if (detached.size() == static_cast<size_t>(m_children.size()) &&
        std::equal(detached.begin(), detached.end(), m_children.begin())) {
        m_children.clear();
        return;
    }
    // The callbacks changed the list: drop only what was detached here.
    for (Node* child : detached)
        m_children.eraseObject(child);
}

void Node::detachChild(Node* child, ssize_t childIndex, bool doCleanup)
{
    // A callback of this very detach asking for it again would recurse without end.
    if (child->m_detaching)
        return;
    // Kept alive across the callbacks, which may remove it themselves.
    child->retain();
    child->m_detaching = true;
    if (m_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (doCleanup)
        child->cleanup();
    child->m_detaching = false;
    if (child->m_parent == this) {
        child->setParent(nullptr);
        // Looked up again only when the callbacks moved it.
        const bool moved = childIndex < 0 || childIndex >= static_cast<ssize_t>(m_children.size())
                           || m_children.at(childIndex) != child;
        const ssize_t index = moved ? m_children.getIndex(child) : childIndex;
        if (index != -1)
            m_children.erase(index);
    }
    child->release();
}

void Node::reorderChild(Node* child, int localZOrder)
{
    if (child == nullptr)
        return;
    m_reorderChildDirty = true;
    child->setOrderOfArrival(s_globalOrderOfArrival++);
    child->_setLocalZOrder(localZOrder);
}

void Node::sortAllChildren()
{
    if (!m_reorderChildDirty)
        return;
    std::stable_sort(m_children.begin(), m_children.end(), nodeComparisonLess);
    m_reorderChildDirty = false;
}

void Node::onEnter()
{
    if (m_onEnterCallback)
        m_onEnterCallback();

    m_isTransitionFinished = false;
    enterChildren();
    resume();
    m_running = true;

    if (m_scriptType == kScriptTypeLua)
        ScriptEngineManager::sendNodeEventToLua(this, kNodeOnEnter);
}

void Node::enterChildren()
{
    if (m_children.empty())
        return;
    Vector<Node*> snapshot(m_children);
    for (Node* child : snapshot) {
        if (child->m_parent == this)
            child->onEnter();
    }
    // Children added by those callbacks were not entered by addChild (this node is not running
    // yet); enter them too, once.
    std::unordered_set<Node*> entered;
    while (!std::equal(snapshot.begin(), snapshot.end(), m_children.begin(), m_children.end())) {
        entered.insert(snapshot.begin(), snapshot.end());
        snapshot = m_children;
        for (Node* child : snapshot) {
            if (child->m_parent == this && !child->m_running && entered.insert(child).second)
                child->onEnter();
        }
    }
}

void Node::onEnterTransitionDidFinish()
{
    if (m_onEnterTransitionDidFinishCallback)
        m_onEnterTransitionDidFinishCallback();

    m_isTransitionFinished = true;
    forEachChildSafely(this, m_children, [](Node* child) { child->onEnterTransitionDidFinish(); });

    if (m_scriptType == kScriptTypeLua)
        ScriptEngineManager::sendNodeEventToLua(this, kNodeOnEnterTransitionDidFinish);
}

void Node::onExitTransitionDidStart()
{
    if (m_onExitTransitionDidStartCallback)
        m_onExitTransitionDidStartCallback();

    forEachChildSafely(this, m_children, [](Node* child) { child->onExitTransitionDidStart(); });

    if (m_scriptType == kScriptTypeLua)
        ScriptEngineManager::sendNodeEventToLua(this, kNodeOnExitTransitionDidStart);
}

void Node::onExit()
{
    if (m_onExitCallback)
        m_onExitCallback();

    pause();
    m_running = false;
    forEachChildSafely(this, m_children, [](Node* child) { child->onExit(); });

    if (m_scriptType == kScriptTypeLua)
        ScriptEngineManager::sendNodeEventToLua(this, kNodeOnExit);
}

void Node::cleanup()
{
    stopAllActions();
    unscheduleAllCallbacks();

    if (m_scriptType != kScriptTypeNone)
        ScriptEngineManager::sendNodeEventToLua(this, kNodeOnCleanup);

    forEachChildSafely(this, m_children, [](Node* child) { child->cleanup(); });
}

void Node::setEventDispatcher(EventDispatcher* dispatcher)
{
    if (dispatcher == m_eventDispatcher)
        return;
    if (m_eventDispatcher)
        m_eventDispatcher->removeEventListenersForTarget(this);
    if (dispatcher)
        dispatcher->retain();
    if (m_eventDispatcher)
        m_eventDispatcher->release();
    m_eventDispatcher = dispatcher;
}

void Node::setActionManager(ActionManager* actionManager)
{
    if (actionManager == m_actionManager)
        return;
    if (m_actionManager)
        m_actionManager->removeAllActionsFromTarget(this);
    if (actionManager)
        actionManager->retain();
    if (m_actionManager)
        m_actionManager->release();
    m_actionManager = actionManager;
}

void Node::setScheduler(Scheduler* scheduler)
{
    if (scheduler == m_scheduler)
        return;
    if (m_scheduler)
        m_scheduler->unscheduleAllForTarget(this);
    if (scheduler)
        scheduler->retain();
    if (m_scheduler)
        m_scheduler->release();
    m_scheduler = scheduler;
}

void Node::pause()
{
    if (m_scheduler)
        m_scheduler->pauseTarget(this);
    if (m_actionManager)
        m_actionManager->pauseTarget(this);
    if (m_eventDispatcher)
        m_eventDispatcher->pauseEventListenersForTarget(this);
}

void Node::resume()
{
    if (m_scheduler)
        m_scheduler->resumeTarget(this);
    if (m_actionManager)
        m_actionManager->resumeTarget(this);
    if (m_eventDispatcher)
        m_eventDispatcher->resumeEventListenersForTarget(this);
}

Action* Node::runAction(Action* action)
{
    if (action == nullptr || m_actionManager == nullptr)
        return action;
    m_actionManager->addAction(action, this, !m_running);
    return action;
}

void Node::stopAllActions()
{
    if (m_actionManager)
        m_actionManager->removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action)
{
    if (m_actionManager)
        m_actionManager->removeAction(action);
}

void Node::stopActionByTag(int tag)
{
    if (m_actionManager)
        m_actionManager->removeActionByTag(tag, this);
}

void Node::stopAllActionsByTag(int tag)
{
    if (m_actionManager)
        m_actionManager->removeAllActionsByTag(tag, this);
}

Action* Node::getActionByTag(int tag)
{
    return m_actionManager ? m_actionManager->getActionByTag(tag, this) : nullptr;
}

ssize_t Node::getNumberOfRunningActions() const
{
    return m_actionManager ? m_actionManager->getNumberOfRunningActionsInTarget(this) : 0;
}

void Node::unscheduleAllCallbacks()
{
    if (m_scheduler)
        m_scheduler->unscheduleAllForTarget(this);
}

} // namespace mica
