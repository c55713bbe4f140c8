// libstdc++'s regex compiler trips a false -Wmaybe-uninitialized when optimised by GCC.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "scene/Node.h"

#include "scene/Camera.h"
#include "scene/TouchCameras.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <regex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "actions/ActionManager.h"
#include "core/base/FindFromEnds.h"
#include "core/base/Log.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/base/StringFormat.h"
#include "core/event/EventDispatcher.h"
#include "core/event/Touch.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "core/frame/ScriptSupport.h"
#include "core/math/MathBase.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsWorld.h"
#include "renderer/GLProgram.h"
#include "renderer/GroupCommandManager.h"
#include "renderer/Renderer.h"
#include "renderer/GLProgramState.h"
#include "scene/Component.h"
#include "scene/ComponentContainer.h"
#include "scene/Scene.h"
#include "scene/detail/NodeCascade.h"

namespace mica {

namespace {

size_t hashOfName(const std::string& name)
{
    return std::hash<std::string>{}(name);
}

// A matrix that keeps x and y apart from z and w: x and y map through m0, m1, m4, m5, m12 and
// m13 only, z is only scaled (m10) and w stays 1.
bool isFlat2D(const Mat4& matrix)
{
    const float* m = matrix.m;
    return m[2] == 0 && m[3] == 0 && m[6] == 0 && m[7] == 0 && m[8] == 0 && m[9] == 0 && m[11] == 0 && m[14] == 0
           && m[15] == 1;
}

// a × b for two flat matrices: the products of Mat4::multiply without the terms that are zero
// (equal results, up to the sign of a zero). Only the seven entries that vary are written; the
// caller sets the others when `dst` was not flat already.
void multiplyFlat2D(const Mat4& a, const Mat4& b, Mat4* dst)
{
    const float* p = a.m;
    const float* n = b.m;
    float* r = dst->m;
    const float r0 = p[0] * n[0] + p[4] * n[1];
    const float r1 = p[1] * n[0] + p[5] * n[1];
    const float r4 = p[0] * n[4] + p[4] * n[5];
    const float r5 = p[1] * n[4] + p[5] * n[5];
    const float r12 = p[0] * n[12] + p[4] * n[13] + p[12];
    const float r13 = p[1] * n[12] + p[5] * n[13] + p[13];
    r[10] = p[10] * n[10];
    r[0] = r0;
    r[1] = r1;
    r[4] = r4;
    r[5] = r5;
    r[12] = r12;
    r[13] = r13;
}

// a × b for a flat `a` that only translates and a flat `b`: multiplyFlat2D's sums without the
// products by one and zero (equal results, up to the sign of a zero).
void translateFlat2D(const Mat4& a, const Mat4& b, Mat4* dst)
{
    const float* p = a.m;
    const float* n = b.m;
    float* r = dst->m;
    r[10] = p[10] * n[10];
    r[0] = n[0];
    r[1] = n[1];
    r[4] = n[4];
    r[5] = n[5];
    r[12] = n[12] + p[12];
    r[13] = n[13] + p[13];
}

bool onlyTranslates(const Mat4& flat)
{
    const float* m = flat.m;
    return m[0] == 1 && m[1] == 0 && m[4] == 0 && m[5] == 1;
}

void setFlatConstants(Mat4* matrix)
{
    float* r = matrix->m;
    r[2] = r[3] = r[6] = r[7] = r[8] = r[9] = r[11] = r[14] = 0;
    r[15] = 1;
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

// The regular-expression matcher recurses about once per character of pattern and subject:
// longer names or patterns would run it out of stack. Longer names never match.
constexpr size_t kMaxMatchedLength = 256;

// Each node is reported once, however many lists name it. Held until the search ends, so that a
// node a callback frees cannot leave its address to a new node that would then be skipped.
class Reported {
public:
    bool add(Node* node)
    {
        if (!m_seen.insert(node).second)
            return false;
        m_held.pushBack(node);
        return true;
    }

private:
    std::unordered_set<const Node*> m_seen;
    Vector<Node*> m_held;
};

// What a path segment matches below a node: the children it lists and, when those hang
// elsewhere (a bone lists its child bones, which hang under the armature), the nodes hanging
// under it too. A snapshot: the callback may change the tree.
Vector<Node*> searchedChildren(const Node* node)
{
    const Vector<Node*>& listed = node->getChildren();
    const Vector<Node*>& hanging = node->getSceneChildren();
    Vector<Node*> children(listed);
    if (&hanging != &listed) {
        for (Node* child : hanging)
            children.pushBack(child);
    }
    return children;
}

bool doEnumerate(const Node* node, const Segments& segments, size_t first,
                 const std::function<bool(Node*)>& callback, Reported& reported)
{
    const bool hasRest = first + 1 < segments.size();
    const Vector<Node*> children = searchedChildren(node);
    for (Node* child : children) {
        const std::string& childName = child->getName();
        if (childName.size() > kMaxMatchedLength || !std::regex_match(childName, segments[first]))
            continue;
        if (!hasRest) {
            if (reported.add(child) && callback(child))
                return true;
        } else if (doEnumerate(child, segments, first + 1, callback, reported)) {
            return true;
        }
    }
    return false;
}

// Starts the path at every node of the scene graph below, each once.
bool doEnumerateRecursive(const Node* node, const Segments& segments, const std::function<bool(Node*)>& callback,
                          Reported& reported)
{
    if (doEnumerate(node, segments, 0, callback, reported))
        return true;
    const Vector<Node*> children(node->getSceneChildren());
    for (Node* child : children) {
        if (doEnumerateRecursive(child, segments, callback, reported))
            return true;
    }
    return false;
}

} // namespace

int Node::s_globalOrderOfArrival = 1;
uint64_t Node::s_modelViewClock = 0;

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
    if (m_updateScriptHandler) {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine())
            engine->removeScriptHandler(m_updateScriptHandler);
        m_updateScriptHandler = 0;
    }
    if (m_userObject)
        m_userObject->release();
    if (m_glProgramState)
        m_glProgramState->release();

    for (Node* child : children())
        child->m_parent = nullptr;

    removeAllComponents();
    delete m_componentContainer;
    m_componentContainer = nullptr;

    setPhysicsBody(nullptr);

    // A node released without cleanup must not be called back once it is gone.
    if (m_actionManager) {
        m_actionManager->removeAllActionsFromTarget(this);
        m_actionManager->release();
    }
    if (m_scheduler) {
        m_scheduler->unscheduleAllForTarget(this);
        m_scheduler->release();
    }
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

void Node::setGLProgramState(GLProgramState* state)
{
    if (state == m_glProgramState)
        return;
    if (state)
        state->retain();
    if (m_glProgramState)
        m_glProgramState->release();
    m_glProgramState = state;
}

void Node::setGLProgram(GLProgram* program)
{
    if (m_glProgramState && m_glProgramState->getGLProgram() == program)
        return;
    setGLProgramState(program ? GLProgramState::getOrCreateWithGLProgram(program) : nullptr);
}

GLProgram* Node::getGLProgram() const
{
    return m_glProgramState ? m_glProgramState->getGLProgram() : nullptr;
}

ssize_t Node::getChildrenCount() const
{
    return m_children.size() - static_cast<ssize_t>(m_childHoles);
}

const Vector<Node*>& Node::getSceneChildren() const
{
    const Vector<Node*>& own = children();
    const Vector<Node*>& listed = getChildren();
    if (&listed == &own || listed.empty())
        return own;
    // A class showing a deeper node's children (a scroll view's container) lists nodes below it.
    for (const Node* up = listed.at(0)->m_parent; up != nullptr; up = up->m_parent) {
        if (up == this)
            return listed;
    }
    return own;
}

void Node::setParent(Node* parent)
{
    if (m_physicsWalkCount != 0 && m_parent != nullptr)
        m_parent->addPhysicsWalkCount(-m_physicsWalkCount);
    m_parent = parent;
    if (m_physicsWalkCount != 0 && parent != nullptr)
        parent->addPhysicsWalkCount(m_physicsWalkCount);
    markTransformDirty();
}

void Node::addPhysicsWalkCount(int delta)
{
    for (Node* node = this; node != nullptr; node = node->m_parent)
        node->m_physicsWalkCount += delta;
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

ssize_t Node::firstChildSlot() const
{
    return m_childHoles != 0 ? std::min<ssize_t>(m_firstChildSlot, m_children.size()) : 0;
}

// The searches skip holes instead of closing them: a removal by tag or name after each lookup
// would otherwise close the list again every time.
Node* Node::getChildByTag(int tag) const
{
    const ssize_t count = m_children.size();
    for (ssize_t i = firstChildSlot(); i < count; ++i) {
        Node* child = m_children.at(i);
        if (child && child->m_tag == tag)
            return child;
    }
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const
{
    const size_t hash = hashOfName(name);
    const ssize_t count = m_children.size();
    for (ssize_t i = firstChildSlot(); i < count; ++i) {
        Node* child = m_children.at(i);
        if (child && child->m_hashOfName == hash && child->m_name == name)
            return child;
    }
    return nullptr;
}

void Node::enumerateChildren(const std::string& name, const std::function<bool(Node*)>& callback) const
{
    if (name.size() > kMaxMatchedLength) {
        log("Node: enumerateChildren: a name pattern of %zu characters is longer than %zu", name.size(),
            kMaxMatchedLength);
        return;
    }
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
        Reported reported;
        if (searchRecursively)
            doEnumerateRecursive(this, segments, callback, reported);
        else
            doEnumerate(this, segments, 0, callback, reported);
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
    // Put into a tree, a node another tree drew (a bone's display) is drawn where the game puts it.
    if (Node* drawer = child->m_drawingParent.get())
        drawer->releaseDrawnNode(child);

    if (children().empty())
        children().reserve(4);

    m_transformUpdated = true;
    m_reorderChildDirty = true;
    child->m_indexInParent = static_cast<uint32_t>(m_children.size());
    m_children.pushBack(child);
    child->_setLocalZOrder(localZOrder);

    if (setTag)
        child->setTag(tag);
    else
        child->setName(name);

    child->setParent(this);
    child->setOrderOfArrival(s_globalOrderOfArrival++);

    // Under a node drawn by another tree, the world is the one that tree is drawn in. Straight
    // into a scene, it is the scene's: the walk up answers only for what lies below one.
    Scene* scene = nullptr;
    if (g_physicsSceneCount != 0) {
        scene = getDrawingScene();
        if (scene == nullptr && m_parent == nullptr)
            scene = dynamic_cast<Scene*>(this);
    }
    if (scene && scene->getPhysicsWorld()) {
        child->updatePhysicsBodyScale(scene);
        child->updatePhysicsBodyPosition(scene);
        child->updatePhysicsBodyRotation(scene);
        scene->addChildToPhysicsWorld(child);
    }

    if (m_running) {
        child->onEnter();
        // The callbacks of onEnter may already have taken the child away again.
        if (m_isTransitionFinished && child->getParent() == this)
            child->onEnterTransitionDidFinish();
    }

    detail::cascadeIntoNewChild(this, child);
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
    // The node's own list: a class may count other nodes in getChildrenCount (a bone its child bones).
    if (child == nullptr || !hasChildSlots())
        return;
    // The child's own hint finds it at once, whatever the order of removal; a list another
    // class reordered falls back to a search (holes are never equal to a child).
    const size_t hint = child->m_indexInParent;
    if (hint < static_cast<size_t>(m_children.size()) && m_children.at(static_cast<ssize_t>(hint)) == child) {
        detachChild(child, static_cast<ssize_t>(hint), cleanup);
        return;
    }
    const auto found = findFromEnds(m_children.begin(), m_children.end(), child);
    if (found != m_children.end())
        detachChild(child, static_cast<ssize_t>(found - m_children.begin()), cleanup);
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
    const Vector<Node*> snapshot(children());
    std::vector<Node*> detached;
    detached.reserve(snapshot.size());
    for (Node* child : snapshot) {
        if (child->m_parent != this)
            continue;
        child->m_detaching = true;
        if (m_running) {
            child->onExitTransitionDidStart();
            child->onExit();
        }
        child->removeFromPhysicsWorld();
        if (cleanup)
            child->cleanup();
        child->m_detaching = false;
        if (child->m_parent == this) {
            child->setParent(nullptr);
            detached.push_back(child);
        }
    }

    if (detached.size() == static_cast<size_t>(children().size()) &&
        std::equal(detached.begin(), detached.end(), children().begin())) {
        children().clear();
        return;
    }
    // The callbacks changed the list: drop only what was detached here.
    for (Node* child : detached)
        children().eraseObject(child);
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
    child->removeFromPhysicsWorld();
    if (doCleanup)
        child->cleanup();
    child->m_detaching = false;
    if (child->m_parent == this) {
        child->setParent(nullptr);
        // Looked up again only when the callbacks moved it.
        const bool moved = childIndex < 0 || childIndex >= static_cast<ssize_t>(m_children.size())
                           || m_children.at(childIndex) != child;
        const ssize_t index = moved ? m_children.getIndex(child) : childIndex;
        if (index != -1 && (index + 1 == m_children.size() || m_visitingChildren)) {
            // The last one, or a visit walking the list: erased at once.
            m_children.erase(index);
        } else if (index != -1) {
            // A hole instead of an erase: removing in any order stays linear overall. Closed
            // at the next read, or once holes are half the list.
            m_children.releaseToHole(index);
            if (m_childHoles++ == 0)
                m_firstChildSlot = 0;
            if (static_cast<size_t>(index) == m_firstChildSlot) {
                const ssize_t count = m_children.size();
                while (static_cast<ssize_t>(m_firstChildSlot) < count
                       && m_children.at(static_cast<ssize_t>(m_firstChildSlot)) == nullptr)
                    ++m_firstChildSlot;
            }
            if (m_childHoles * 2 > static_cast<size_t>(m_children.size()))
                closeChildHoles();
        }
    }
    child->release();
}

void Node::closeChildHoles() const
{
    m_children.removeHoles();
    m_childHoles = 0;
    m_firstChildSlot = 0;
    numberChildren();
}

void Node::numberChildren() const
{
    const ssize_t count = m_children.size();
    for (ssize_t i = 0; i < count; ++i)
        m_children.at(i)->m_indexInParent = static_cast<uint32_t>(i);
}

void Node::reorderChild(Node* child, int localZOrder)
{
    if (child == nullptr)
        return;
    m_reorderChildDirty = true;
    child->setOrderOfArrival(s_globalOrderOfArrival++);
    child->_setLocalZOrder(localZOrder);
    // Touches go to what is drawn on top: the listeners of the child's tree are ordered again.
    if (m_eventDispatcher)
        m_eventDispatcher->setDirtyForNode(child);
}

void Node::sortAllChildren()
{
    if (!m_reorderChildDirty)
        return;
    std::stable_sort(children().begin(), children().end(), nodeComparisonLess);
    numberChildren();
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
    if (children().empty())
        return;
    Vector<Node*> snapshot(children());
    for (Node* child : snapshot) {
        if (child->m_parent == this)
            child->onEnter();
    }
    // Children added by those callbacks were not entered by addChild (this node is not running
    // yet); enter them too, once.
    std::unordered_set<Node*> entered;
    while (!std::equal(snapshot.begin(), snapshot.end(), children().begin(), children().end())) {
        entered.insert(snapshot.begin(), snapshot.end());
        snapshot = children();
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
    forEachChildSafely(this, children(), [](Node* child) { child->onEnterTransitionDidFinish(); });

    if (m_scriptType == kScriptTypeLua)
        ScriptEngineManager::sendNodeEventToLua(this, kNodeOnEnterTransitionDidFinish);
}

void Node::onExitTransitionDidStart()
{
    if (m_onExitTransitionDidStartCallback)
        m_onExitTransitionDidStartCallback();

    forEachChildSafely(this, children(), [](Node* child) { child->onExitTransitionDidStart(); });

    if (m_scriptType == kScriptTypeLua)
        ScriptEngineManager::sendNodeEventToLua(this, kNodeOnExitTransitionDidStart);
}

void Node::onExit()
{
    if (m_onExitCallback)
        m_onExitCallback();

    pause();
    m_running = false;
    forEachChildSafely(this, children(), [](Node* child) { child->onExit(); });

    if (m_scriptType == kScriptTypeLua)
        ScriptEngineManager::sendNodeEventToLua(this, kNodeOnExit);
}

void Node::cleanup()
{
    stopAllActions();
    unscheduleAllCallbacks();

    if (m_scriptType != kScriptTypeNone)
        ScriptEngineManager::sendNodeEventToLua(this, kNodeOnCleanup);

    forEachChildSafely(this, children(), [](Node* child) { child->cleanup(); });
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

// ---------------------------------------------------------------------------------------------
// Placement

void Node::setScaleX(float scaleX)
{
    if (m_scaleX == scaleX)
        return;
    m_scaleX = scaleX;
    markTransformDirty();
    updatePhysicsBodyForScale();
}

void Node::setScaleY(float scaleY)
{
    if (m_scaleY == scaleY)
        return;
    m_scaleY = scaleY;
    markTransformDirty();
    updatePhysicsBodyForScale();
}

void Node::setScaleZ(float scaleZ)
{
    if (m_scaleZ == scaleZ)
        return;
    m_scaleZ = scaleZ;
    markTransformDirty();
}

void Node::setScale(float scale)
{
    if (m_scaleX == scale && m_scaleY == scale && m_scaleZ == scale)
        return;
    m_scaleX = m_scaleY = m_scaleZ = scale;
    markTransformDirty();
    updatePhysicsBodyForScale();
}

void Node::setScale(float scaleX, float scaleY)
{
    if (m_scaleX == scaleX && m_scaleY == scaleY)
        return;
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    markTransformDirty();
    updatePhysicsBodyForScale();
}

void Node::updatePhysicsBodyForScale()
{
    // Most games have no physics scene: skip the tree walk to the root.
    if (g_physicsSceneCount == 0 || m_physicsWalkCount == 0)
        return;
    Scene* scene = getScene();
    if (scene == nullptr || scene->getPhysicsWorld() != nullptr) {
        updatePhysicsBodyScale(scene);
        updatePhysicsBodyPosition(scene);
        updatePhysicsBodyRotation(scene);
    }
}

void Node::setPosition(const Vec2& position)
{
    setPosition(position.x, position.y);
}

void Node::updatePhysicsAfterMove()
{
    // Unless the body itself is writing the node's position.
    if (m_physicsBody == nullptr || !m_physicsBody->isPositionResetting())
        updatePhysicsBodyPosition(getScene());
}

void Node::getPosition(float* x, float* y) const
{
    if (x)
        *x = m_position.x;
    if (y)
        *y = m_position.y;
}

void Node::setPositionX(float x)
{
    setPosition(x, m_position.y);
}

void Node::setPositionY(float y)
{
    setPosition(m_position.x, y);
}

void Node::setPosition3D(const Vec3& position)
{
    setPositionZ(position.z);
    setPosition(position.x, position.y);
}

void Node::setPositionZ(float positionZ)
{
    if (m_positionZ == positionZ)
        return;
    markTransformDirty();
    m_positionZ = positionZ;
    setGlobalZOrder(positionZ);
}

void Node::setNormalizedPosition(const Vec2& position)
{
    if (m_normalizedPosition.equals(position))
        return;
    m_normalizedPosition = position;
    m_usingNormalizedPosition = true;
    m_normalizedPositionDirty = true;
    markTransformDirty();
}

void Node::setSkewX(float skewX)
{
    if (m_skewX == skewX)
        return;
    m_skewX = skewX;
    markTransformDirty();
}

void Node::setSkewY(float skewY)
{
    if (m_skewY == skewY)
        return;
    m_skewY = skewY;
    markTransformDirty();
}

void Node::setAnchorPoint(const Vec2& point)
{
    if (m_physicsBody != nullptr && !point.equals(Vec2(0.5f, 0.5f)))
        return;
    if (point.equals(m_anchorPoint))
        return;
    m_anchorPoint = point;
    m_anchorPointInPoints.set(m_contentSize.width * point.x, m_contentSize.height * point.y);
    markTransformDirty();
}

void Node::setContentSize(const Size& size)
{
    if (size.equals(m_contentSize))
        return;
    m_contentSize = size;
    m_anchorPointInPoints.set(size.width * m_anchorPoint.x, size.height * m_anchorPoint.y);
    m_contentSizeDirty = true;
    markTransformDirty();
}

void Node::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (visible)
        markTransformDirty();
}

void Node::setRotation(float rotation)
{
    if (m_rotationZ_X == rotation && m_rotationZ_Y == rotation)
        return;
    m_rotationZ_X = m_rotationZ_Y = rotation;
    markTransformDirty();
    if (m_physicsWalkCount != 0 && (m_physicsBody == nullptr || !m_physicsBody->isRotationResetting()))
        updatePhysicsBodyRotation(getScene());
}

void Node::setRotation3D(const Vec3& rotation)
{
    if (m_rotationX == rotation.x && m_rotationY == rotation.y && m_rotationZ_X == rotation.z &&
        m_rotationZ_Y == rotation.z)
        return;
    m_rotationX = rotation.x;
    m_rotationY = rotation.y;
    m_rotationZ_X = m_rotationZ_Y = rotation.z;
    markTransformDirty();
}

void Node::setRotationSkewX(float rotationX)
{
    if (m_rotationZ_X == rotationX)
        return;
    m_rotationZ_X = rotationX;
    markTransformDirty();
}

void Node::setRotationSkewY(float rotationY)
{
    if (m_rotationZ_Y == rotationY)
        return;
    m_rotationZ_Y = rotationY;
    markTransformDirty();
}

void Node::ignoreAnchorPointForPosition(bool ignore)
{
    if (ignore == m_ignoreAnchorPointForPosition)
        return;
    m_ignoreAnchorPointForPosition = ignore;
    markTransformDirty();
}

void Node::setAdditionalTransform(const AffineTransform& additionalTransform)
{
    CGAffineToGL(additionalTransform, m_additionalTransform.m);
    m_useAdditionalTransform = true;
    markTransformDirty();
}

void Node::setAdditionalTransform(Mat4* additionalTransform)
{
    if (additionalTransform == nullptr) {
        m_useAdditionalTransform = false;
    } else {
        m_additionalTransform = *additionalTransform;
        m_useAdditionalTransform = true;
    }
    markTransformDirty();
}

// ---------------------------------------------------------------------------------------------
// Transform queries

const Mat4& Node::getNodeToParentTransform() const
{
    if (!m_transformDirty)
        return m_transform;

    float x = m_position.x;
    float y = m_position.y;
    if (m_ignoreAnchorPointForPosition) {
        x += m_anchorPointInPoints.x;
        y += m_anchorPointInPoints.y;
    }
    if (m_translationOnlyDirty) {
        // A moved sprite's usual case: the same sums as the full rebuild below, nothing else.
        m_transform.m[12] = x + m_anchorShift.x;
        m_transform.m[13] = y + m_anchorShift.y;
        m_translationOnlyDirty = false;
        m_transformDirty = false;
        return m_transform;
    }
    const float z = m_positionZ;

    // Positive angles turn clockwise, hence the negated sines.
    float cx = 1, sx = 0, cy = 1, sy = 0;
    if (m_rotationZ_X || m_rotationZ_Y) {
        const float radiansX = -MATH_DEG_TO_RAD(m_rotationZ_X);
        const float radiansY = -MATH_DEG_TO_RAD(m_rotationZ_Y);
        cx = std::cos(radiansX);
        sx = std::sin(radiansX);
        cy = std::cos(radiansY);
        sy = std::sin(radiansY);
    }

    const bool needsSkewMatrix = m_skewX || m_skewY;
    const Vec2 anchorPoint(m_anchorPointInPoints.x * m_scaleX, m_anchorPointInPoints.y * m_scaleY);

    // Without skew the anchor can be folded into the translation directly.
    m_anchorShift = Vec2::ZERO;
    if (!needsSkewMatrix && !m_anchorPointInPoints.isZero()) {
        m_anchorShift.x = cy * -anchorPoint.x + -sx * -anchorPoint.y;
        m_anchorShift.y = sy * -anchorPoint.x + cx * -anchorPoint.y;
        x += m_anchorShift.x;
        y += m_anchorShift.y;
    }

    float* m = m_transform.m;
    m[0] = cy * m_scaleX;
    m[1] = sy * m_scaleX;
    m[2] = 0;
    m[3] = 0;
    m[4] = -sx * m_scaleY;
    m[5] = cx * m_scaleY;
    m[6] = 0;
    m[7] = 0;
    m[8] = 0;
    m[9] = 0;
    m[10] = m_scaleZ;
    m[11] = 0;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    m[15] = 1;

    // 3D rotations turn about the anchor.
    if (m_rotationX || m_rotationY) {
        if (!m_ignoreAnchorPointForPosition)
            m_transform.translate(anchorPoint.x, anchorPoint.y, 0);
        if (m_rotationY) {
            Mat4 rotation;
            Mat4::createRotationY(MATH_DEG_TO_RAD(m_rotationY), &rotation);
            m_transform.multiply(rotation);
        }
        if (m_rotationX) {
            Mat4 rotation;
            Mat4::createRotationX(MATH_DEG_TO_RAD(m_rotationX), &rotation);
            m_transform.multiply(rotation);
        }
        if (!m_ignoreAnchorPointForPosition)
            m_transform.translate(-anchorPoint.x, -anchorPoint.y, 0);
    }

    if (needsSkewMatrix) {
        Mat4 skew;
        skew.m[1] = std::tan(MATH_DEG_TO_RAD(m_skewY));
        skew.m[4] = std::tan(MATH_DEG_TO_RAD(m_skewX));
        m_transform.multiply(skew);
        if (!m_anchorPointInPoints.isZero()) {
            const float px = m_anchorPointInPoints.x;
            const float py = m_anchorPointInPoints.y;
            m[12] += m[0] * -px + m[4] * -py;
            m[13] += m[1] * -px + m[5] * -py;
        }
    }

    if (m_useAdditionalTransform)
        m_transform.multiply(m_additionalTransform);

    m_plainTransform = !m_rotationX && !m_rotationY && !needsSkewMatrix && !m_useAdditionalTransform;
    m_transformIs2D = m_plainTransform && z == 0;
    m_translationOnlyDirty = false;
    m_transformDirty = false;
    return m_transform;
}

AffineTransform Node::getNodeToParentAffineTransform() const
{
    AffineTransform result;
    GLToCGAffine(getNodeToParentTransform().m, &result);
    return result;
}

void Node::setNodeToParentTransform(const Mat4& transform)
{
    m_transform = transform;
    m_transformDirty = false;
    m_translationOnlyDirty = false;
    m_plainTransform = false;
    m_transformIs2D = isFlat2D(transform);
    m_transformUpdated = true;
    m_inverseDirty = true;
}

const Mat4& Node::getParentToNodeTransform() const
{
    // Rebuilding the node-to-parent matrix always leaves the inverse marked stale.
    const Mat4& toParent = getNodeToParentTransform();
    if (m_inverseDirty) {
        m_inverse = toParent.getInversed();
        m_inverseDirty = false;
    }
    return m_inverse;
}

AffineTransform Node::getParentToNodeAffineTransform() const
{
    AffineTransform result;
    GLToCGAffine(getParentToNodeTransform().m, &result);
    return result;
}

namespace {
// Roots drawn by another tree's node followed by one world walk: trees that draw each other in a
// loop end the walk there.
constexpr int kMaxOuterDrawingHops = 64;
} // namespace

const Node* Node::outerDrawingNodeOfRoot() const
{
    const Node* outer = getOuterDrawingNode();
    return outer != this ? outer : nullptr;
}

const Node* Node::nextInWorldWalk(const Node* p, int& hops)
{
    // A root drawn by another tree's node: its children are drawn in that node's space.
    while (p != nullptr && p->getParent() == nullptr && hops < kMaxOuterDrawingHops) {
        const Node* outer = p->outerDrawingNodeOfRoot();
        if (outer == nullptr)
            break;
        p = outer;
        ++hops;
    }
    return p;
}

const Node* Node::worldParentOf(const Node* p, int& hops)
{
    const Node* up = p->getParent();
    // Nodes drawing each other in a loop end the walk there.
    if (up == nullptr && hops < kMaxOuterDrawingHops) {
        up = p->m_drawingParent.get();
        if (up != nullptr)
            ++hops;
    }
    return nextInWorldWalk(up, hops);
}

Node* Node::drawingParentOfRoot() const
{
    const Node* root = this;
    while (root->m_parent != nullptr)
        root = root->m_parent;
    return root->m_drawingParent.get();
}

Mat4 Node::getNodeToWorldTransform() const
{
    // What another tree's node draws may be placed by it only as it draws: placed first, so the
    // answer is where the next draw puts the node.
    if (Node* drawing = drawingParentOfRoot())
        drawing->placeDrawnNodes();
    Mat4 t = getNodeToParentTransform();
    int hops = 0;
    for (const Node* p = worldParentOf(this, hops); p != nullptr; p = worldParentOf(p, hops))
        Mat4::multiply(p->getNodeToParentTransform(), t, &t);
    return t;
}

AffineTransform Node::getNodeToWorldAffineTransform() const
{
    if (Node* drawing = drawingParentOfRoot())
        drawing->placeDrawnNodes();
    AffineTransform t = getNodeToParentAffineTransform();
    int hops = 0;
    for (const Node* p = worldParentOf(this, hops); p != nullptr; p = worldParentOf(p, hops))
        t = AffineTransformConcat(t, p->getNodeToParentAffineTransform());
    return t;
}

bool Node::isDrawnOutsideItsTree() const
{
    const Node* root = this;
    while (root->getParent() != nullptr)
        root = root->getParent();
    if (root->m_drawingParent.get() != nullptr)
        return true;
    // A root drawn by another tree's node (an armature a bone shows) is placed there, and so are
    // its children.
    return root->outerDrawingNodeOfRoot() != nullptr;
}

Scene* Node::getDrawingScene() const
{
    const Node* node = this;
    for (int hops = 0; hops < kMaxOuterDrawingHops;) {
        if (const Node* up = node->getParent()) {
            node = up;
            continue;
        }
        const Node* next = node->m_drawingParent.get();
        if (next == nullptr)
            next = node->outerDrawingNodeOfRoot();
        if (next == nullptr)
            break;
        node = next;
        ++hops;
    }
    return node != this ? dynamic_cast<Scene*>(const_cast<Node*>(node)) : nullptr;
}

Mat4 Node::getWorldToNodeTransform() const
{
    return getNodeToWorldTransform().getInversed();
}

AffineTransform Node::getWorldToNodeAffineTransform() const
{
    return AffineTransformInvert(getNodeToWorldAffineTransform());
}

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const
{
    Vec3 point;
    getWorldToNodeTransform().transformVector(worldPoint.x, worldPoint.y, 0, 1, &point);
    return Vec2(point.x, point.y);
}

Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const
{
    Vec3 point;
    getNodeToWorldTransform().transformVector(nodePoint.x, nodePoint.y, 0, 1, &point);
    return Vec2(point.x, point.y);
}

Vec2 Node::convertToNodeSpaceAR(const Vec2& worldPoint) const
{
    return convertToNodeSpace(worldPoint) - m_anchorPointInPoints;
}

Vec2 Node::convertToWorldSpaceAR(const Vec2& nodePoint) const
{
    return convertToWorldSpace(nodePoint + m_anchorPointInPoints);
}

Vec2 Node::convertTouchToNodeSpace(Touch* touch) const
{
    return touch ? convertToNodeSpace(touch->getLocation()) : Vec2::ZERO;
}

Vec2 Node::convertTouchToNodeSpaceAR(Touch* touch) const
{
    return touch ? convertToNodeSpaceAR(touch->getLocation()) : Vec2::ZERO;
}

Rect Node::getBoundingBox() const
{
    const Rect rect(0, 0, m_contentSize.width, m_contentSize.height);
    return RectApplyAffineTransform(rect, getNodeToParentAffineTransform());
}

// ---------------------------------------------------------------------------------------------
// Cameras, visiting and drawing

void Node::setCameraMask(unsigned short mask, bool applyChildren)
{
    // Touch listeners are ordered by the cameras that draw their nodes.
    if (m_cameraMask != mask)
        touch_cameras::noteMaskChanged();
    m_cameraMask = mask;
    if (applyChildren) {
        for (Node* child : children())
            child->setCameraMask(mask, true);
    }
}

bool Node::isVisitableByVisitingCamera() const
{
    // Outside a camera pass (a node visited on its own) everything draws.
    const Camera* camera = Camera::getVisitingCamera();
    return camera == nullptr || (camera->getCameraFlag() & m_cameraMask) != 0 || Camera::isMaskTestOff();
}

Mat4 Node::transform(const Mat4& parentTransform)
{
    return parentTransform * getNodeToParentTransform();
}

uint32_t Node::processParentFlags(const Mat4& parentTransform, uint32_t parentFlags)
{
    markVisited();
    if (m_revisiting) {
        // The matrices are the ones put back from before the pass: only what lies below is
        // computed again.
        m_transformUpdated = false;
        m_contentSizeDirty = false;
        return parentFlags | FLAGS_DIRTY_MASK;
    }
    // A visit out of the tree (under a transform the parent did not pass) and the tree's next
    // visit each find the matrices of this node and its descendants computed under the other
    // transform, and the dirty flags taken by it: everything below is computed again.
    const bool fromParent = m_parent && &parentTransform == &m_parent->m_modelViewTransform;
    // The parent moved, or took a new size, in a pass that did not come here: the flags it
    // passed then are gone.
    const bool parentChangedUnseen =
        fromParent && fromParent == m_modelViewFromParent && m_parent->m_modelViewStamp > m_modelViewStamp;
    if (m_usingNormalizedPosition
        && ((parentFlags & FLAGS_CONTENT_SIZE_DIRTY) || m_normalizedPositionDirty || parentChangedUnseen)) {
        // Without a parent there is no size to take a fraction of: the position stays put.
        if (m_parent) {
            const Size& size = m_parent->getContentSize();
            m_position.x = m_normalizedPosition.x * size.width;
            m_position.y = m_normalizedPosition.y * size.height;
            markTransformDirty();
        }
        m_normalizedPositionDirty = false;
    }

    uint32_t flags = parentFlags;
    if (m_transformUpdated)
        flags |= FLAGS_TRANSFORM_DIRTY;
    if (m_contentSizeDirty)
        flags |= FLAGS_CONTENT_SIZE_DIRTY;
    if (fromParent != m_modelViewFromParent) {
        m_modelViewFromParent = fromParent;
        flags |= FLAGS_DIRTY_MASK;
    } else if (parentChangedUnseen) {
        flags |= FLAGS_TRANSFORM_DIRTY;
    }

    if (flags & FLAGS_DIRTY_MASK) {
        const Mat4& toParent = getNodeToParentTransform();
        // A flat child of a flat parent (every 2D scene's case) needs a third of the products.
        // The parent's flag is trusted only for the parent's own matrix, which is what the
        // visit passes down.
        if (m_transformIs2D && &toParent == &m_transform && m_parent
            && &parentTransform == &m_parent->m_modelViewTransform && m_parent->m_modelViewIs2D) {
            if (m_parent->m_modelViewIsTranslation)
                translateFlat2D(parentTransform, toParent, &m_modelViewTransform);
            else
                multiplyFlat2D(parentTransform, toParent, &m_modelViewTransform);
            if (!m_modelViewIs2D) {
                setFlatConstants(&m_modelViewTransform);
                m_modelViewIs2D = true;
            }
        } else {
            Mat4::multiply(parentTransform, toParent, &m_modelViewTransform);
            m_modelViewIs2D = isFlat2D(m_modelViewTransform);
        }
        m_modelViewIsTranslation = hasChildSlots() && m_modelViewIs2D && onlyTranslates(m_modelViewTransform);
        stampModelView();
    }

    m_transformUpdated = false;
    m_contentSizeDirty = false;
    return flags;
}

ssize_t Node::visitChildrenBelowZero(Renderer* renderer, uint32_t flags, ssize_t index)
{
    // The size is read at every step: a child's visit may change the list it sits in. Removals
    // meanwhile erase instead of leaving holes (see detachChild), so the list stays whole.
    const Vector<Node*>& list = children();
    const bool wasVisiting = m_visitingChildren;
    m_visitingChildren = true;
    for (; index < list.size(); ++index) {
        Node* child = list.at(index);
        if (child == nullptr || child->getLocalZOrder() >= 0)
            break;
        child->visit(renderer, m_modelViewTransform, flags);
    }
    m_visitingChildren = wasVisiting;
    return index;
}

void Node::visitChildrenFrom(Renderer* renderer, uint32_t flags, ssize_t index)
{
    const Vector<Node*>& list = children();
    const bool wasVisiting = m_visitingChildren;
    m_visitingChildren = true;
    for (; index < list.size(); ++index)
        list.at(index)->visit(renderer, m_modelViewTransform, flags);
    m_visitingChildren = wasVisiting;
}

void Node::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!m_visible)
        return;

    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    // Drawing code that reads the Director's model-view matrix sees this node's; the stack
    // itself is written only when something uses it.
    Director* director = Director::getInstance();
    director->beginNodeModelView(&m_modelViewTransform);

    const bool visibleByCamera = isVisitableByVisitingCamera();
    if (hasChildSlots()) {
        sortAllChildren();
        const ssize_t index = visitChildrenBelowZero(renderer, flags);
        if (visibleByCamera)
            draw(renderer, m_modelViewTransform, flags);
        visitChildrenFrom(renderer, flags, index);
    } else if (visibleByCamera) {
        draw(renderer, m_modelViewTransform, flags);
    }

    director->endNodeModelView();
}

void Node::visit()
{
    Director* director = Director::getInstance();
    visit(director->getRenderer(), director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW),
          FLAGS_TRANSFORM_DIRTY);
    // The matrices below are now the stack's: the next visit computes them again, also one that
    // does not come through the parent (a grid's target, a node without a parent).
    m_transformUpdated = true;
}

namespace {

// A node a pass found queued for a later queue, with what its visit there had computed.
struct KeptVisit {
    Node* node; // retained
    uint32_t pass;
    uint32_t previousPass;
    Mat4 modelView;
    bool is2D;
    bool isTranslation;
    bool fromParent;
    bool transformUpdated;
};

// Every pass's kept nodes in the order they were kept: those of the innermost pass come last.
std::vector<KeptVisit>& keptVisits()
{
    static auto* kept = new std::vector<KeptVisit>();
    return *kept;
}

// How many nodes each pass keeps, oldest pass first (marks count up from the pending render's):
// a pass finds its own count at once, without looking at those of the passes around it.
std::vector<std::pair<uint32_t, std::size_t>>& keptCounts()
{
    static auto* counts = new std::vector<std::pair<uint32_t, std::size_t>>();
    return *counts;
}

// How far a pass's mark is from the pending render's: later passes are farther.
uint32_t passAge(uint32_t pass) { return pass - detail::g_pendingRender.load(std::memory_order_relaxed); }

// The count of `pass`, or where it goes. Passes keep from the innermost one open, the newest
// but for passes closed undrawn, so the search from the back stops at once.
std::vector<std::pair<uint32_t, std::size_t>>::iterator findKeptCount(uint32_t pass)
{
    auto& counts = keptCounts();
    const uint32_t age = passAge(pass);
    auto at = counts.end();
    while (at != counts.begin() && passAge(std::prev(at)->first) >= age)
        --at;
    return at;
}

// Lists of nodes being visited again, kept with their room: a revisit inside a revisit (a
// pass drawn there) takes another.
std::vector<std::vector<KeptVisit>>& spareVisitLists()
{
    static auto* spare = new std::vector<std::vector<KeptVisit>>();
    return *spare;
}

// Set while nodes are visited again: that visit keeps nothing for the pass around.
bool g_revisiting = false;

} // namespace

void Node::keepForPass()
{
    const uint32_t pass = detail::g_queueMark.load(std::memory_order_relaxed);
    // Kept once a pass: the first visit there found what the later queue holds.
    if (g_revisiting || m_keptForPass == pass)
        return;
    retain();
    keptVisits().push_back(KeptVisit{this, pass, m_keptForPass, m_modelViewTransform, m_modelViewIs2D,
                                     m_modelViewIsTranslation, m_modelViewFromParent, m_transformUpdated});
    m_keptForPass = pass;
    const auto count = findKeptCount(pass);
    if (count != keptCounts().end() && count->first == pass)
        ++count->second;
    else
        keptCounts().insert(count, {pass, 1});
}

void Node::revisitNodesKeptForPass(uint32_t pass)
{
    std::vector<KeptVisit>& kept = keptVisits();
    if (kept.empty())
        return;
    auto& counts = keptCounts();
    // Where the nodes to let go start in the list: a pass's own are at its end, once the passes
    // inside it have taken theirs, so a pass costs what it kept, not what the passes around it
    // kept. A pass of 0 (the render's end) lets go of what every pass dropped undrawn kept.
    std::size_t first = 0;
    std::size_t wanted = 0;
    if (pass != 0) {
        const auto count = findKeptCount(pass);
        if (count == counts.end() || count->first != pass)
            return;
        wanted = count->second;
        counts.erase(count);
        first = kept.size();
        for (std::size_t found = 0; found < wanted && first > 0;) {
            if (kept[--first].pass == pass)
                ++found;
        }
    } else {
        const auto firstDone = std::remove_if(counts.begin(), counts.end(), [](const std::pair<uint32_t, std::size_t>& c) {
            return !detail::isPendingPass(c.first);
        });
        if (firstDone == counts.end())
            return;
        counts.erase(firstDone, counts.end());
    }
    std::vector<KeptVisit> visits;
    if (!spareVisitLists().empty()) {
        visits.swap(spareVisitLists().back());
        spareVisitLists().pop_back();
    }
    std::size_t keep = first;
    bool keptForPass = false;
    for (std::size_t i = first; i < kept.size(); ++i) {
        if (pass != 0 ? kept[i].pass == pass : !detail::isPendingPass(kept[i].pass)) {
            keptForPass = keptForPass || kept[i].pass == pass;
            visits.push_back(kept[i]);
        } else {
            kept[keep++] = kept[i];
        }
    }
    kept.resize(keep);
    Renderer* renderer = keptForPass ? Director::getInstance()->getRenderer() : nullptr;
    GroupCommandManager* manager = renderer ? renderer->getGroupCommandManager() : nullptr;
    const int scratch = manager ? manager->getGroupID() : -1;
    if (scratch > 0) {
        // A node whose parent was kept too is visited again through it.
        const std::size_t transparentFrom = renderer->getTransparentQueueSize();
        renderer->pushGroup(scratch);
        const bool wasRefilling = renderer->isRefillingGroups();
        const bool wasRevisiting = g_revisiting;
        renderer->setRefillingGroups(true);
        g_revisiting = true;
        for (const KeptVisit& visit : visits) {
            Node* node = visit.node;
            if (visit.pass != pass || (node->m_parent && node->m_parent->m_keptForPass == pass))
                continue;
            // The saved matrices, not ones computed again: the callback may have moved or
            // flipped the node for its copy and not yet put it back. Visits that read the parent's
            // matrix (a label's shadow) get it when the frame passed it, as a copy: the parent's
            // own would let a sprite's visit take its short road and compute its matrices again.
            node->m_modelViewTransform = visit.modelView;
            node->m_modelViewIs2D = visit.is2D;
            node->m_modelViewIsTranslation = visit.isTranslation;
            node->m_modelViewFromParent = visit.fromParent;
            node->stampModelView();
            node->m_revisiting = true;
            const Mat4 parent =
                visit.fromParent && node->m_parent ? node->m_parent->m_modelViewTransform : Mat4::IDENTITY;
            node->visit(renderer, parent, FLAGS_DIRTY_MASK);
            node->m_revisiting = false;
            node->m_transformUpdated = visit.transformUpdated;
        }
        g_revisiting = wasRevisiting;
        renderer->setRefillingGroups(wasRefilling);
        renderer->popGroup();
        renderer->dropGroupKeepingItsQueues(scratch, transparentFrom);
        manager->releaseGroupID(scratch);
    }
    for (const KeptVisit& visit : visits) {
        if (visit.node->m_keptForPass == visit.pass)
            visit.node->m_keptForPass = visit.previousPass;
    }
    for (const KeptVisit& visit : visits)
        visit.node->release();
    visits.clear();
    spareVisitLists().push_back(std::move(visits));
}

void Node::draw(Renderer* /*renderer*/, const Mat4& /*transform*/, uint32_t /*flags*/) {}

void Node::draw()
{
    markQueued();
    draw(Director::getInstance()->getRenderer(), m_modelViewTransform, FLAGS_TRANSFORM_DIRTY);
}

void Node::updateTransform()
{
    for (Node* child : children())
        child->updateTransform();
}

// ---------------------------------------------------------------------------------------------
// Scheduling

void Node::scheduleUpdate()
{
    scheduleUpdateWithPriority(0);
}

void Node::scheduleUpdateWithPriority(int priority)
{
    if (m_scheduler)
        m_scheduler->scheduleUpdate(this, priority, !m_running);
}

void Node::scheduleUpdateWithPriorityLua(int handler, int priority)
{
    unscheduleUpdate();
    m_updateScriptHandler = handler;
    scheduleUpdateWithPriority(priority);
}

void Node::unscheduleUpdate()
{
    if (m_scheduler)
        m_scheduler->unscheduleUpdate(this);
    if (m_updateScriptHandler) {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine())
            engine->removeScriptHandler(m_updateScriptHandler);
        m_updateScriptHandler = 0;
    }
}

void Node::schedule(SEL_SCHEDULE selector)
{
    schedule(selector, 0.0f, kRepeatForever, 0.0f);
}

void Node::schedule(SEL_SCHEDULE selector, float interval)
{
    schedule(selector, interval, kRepeatForever, 0.0f);
}

void Node::schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay)
{
    if (selector == nullptr || m_scheduler == nullptr)
        return;
    m_scheduler->schedule(selector, this, interval, repeat, delay, !m_running);
}

void Node::unschedule(SEL_SCHEDULE selector)
{
    if (selector == nullptr || m_scheduler == nullptr)
        return;
    m_scheduler->unschedule(selector, this);
}

bool Node::isScheduled(const std::string& key) const
{
    return m_scheduler != nullptr && m_scheduler->isScheduled(key, const_cast<Node*>(this));
}

void Node::update(float delta)
{
    // A script handler may remove and so destroy this node: it lives until the update is over.
    const bool scripted = m_updateScriptHandler != 0;
    if (scripted)
        retain();
    if (m_updateScriptHandler) {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
            ScheduleScriptArgs data(m_updateScriptHandler, delta, this);
            ScriptEvent event(kScheduleEvent, &data);
            engine->sendEvent(&event);
        }
    }
    if (m_componentContainer && !m_componentContainer->isEmpty())
        m_componentContainer->visit(delta);
    if (scripted)
        release();
}

// ---------------------------------------------------------------------------------------------
// Components

bool Node::addComponent(Component* component)
{
    if (m_componentContainer == nullptr)
        m_componentContainer = new ComponentContainer(this);
    return m_componentContainer->add(component);
}

Component* Node::getComponent(const std::string& name) const
{
    return m_componentContainer ? m_componentContainer->get(name) : nullptr;
}

bool Node::removeComponent(const std::string& name)
{
    return m_componentContainer ? m_componentContainer->remove(name) : false;
}

bool Node::removeComponent(Component* component)
{
    return m_componentContainer ? m_componentContainer->remove(component) : false;
}

void Node::removeAllComponents()
{
    if (m_componentContainer)
        m_componentContainer->removeAll();
}

// ---------------------------------------------------------------------------------------------
// Colour and opacity

namespace {

// Products of two channels, scaled back to 0..255 and truncated.
uint8_t tint(uint8_t value, uint8_t parent)
{
    return static_cast<uint8_t>(static_cast<double>(value) * parent / 255.0);
}

} // namespace

void Node::setOpacity(uint8_t opacity)
{
    m_displayedOpacity = m_realOpacity = opacity;
    updateCascadeOpacity();
}

void Node::updateDisplayedOpacity(uint8_t parentOpacity)
{
    m_displayedOpacity = tint(m_realOpacity, parentOpacity);
    updateColor();
    if (m_cascadeOpacityEnabled) {
        for (Node* child : children())
            child->updateDisplayedOpacity(m_displayedOpacity);
    }
}

void Node::setCascadeOpacityEnabled(bool cascadeOpacityEnabled)
{
    if (m_cascadeOpacityEnabled == cascadeOpacityEnabled)
        return;
    m_cascadeOpacityEnabled = cascadeOpacityEnabled;
    if (cascadeOpacityEnabled)
        updateCascadeOpacity();
    else
        disableCascadeOpacity();
}

void Node::updateCascadeOpacity()
{
    uint8_t parentOpacity = 255;
    if (m_parent != nullptr && m_parent->isCascadeOpacityEnabled())
        parentOpacity = m_parent->getDisplayedOpacity();
    updateDisplayedOpacity(parentOpacity);
}

void Node::disableCascadeOpacity()
{
    m_displayedOpacity = m_realOpacity;
    for (Node* child : children())
        child->updateDisplayedOpacity(255);
}

void Node::setColor(const Color3B& color)
{
    m_displayedColor = m_realColor = color;
    updateCascadeColor();
}

void Node::updateDisplayedColor(const Color3B& parentColor)
{
    m_displayedColor.r = tint(m_realColor.r, parentColor.r);
    m_displayedColor.g = tint(m_realColor.g, parentColor.g);
    m_displayedColor.b = tint(m_realColor.b, parentColor.b);
    updateColor();
    if (m_cascadeColorEnabled) {
        for (Node* child : children())
            child->updateDisplayedColor(m_displayedColor);
    }
}

void Node::setCascadeColorEnabled(bool cascadeColorEnabled)
{
    if (m_cascadeColorEnabled == cascadeColorEnabled)
        return;
    m_cascadeColorEnabled = cascadeColorEnabled;
    if (cascadeColorEnabled)
        updateCascadeColor();
    else
        disableCascadeColor();
}

void Node::updateCascadeColor()
{
    Color3B parentColor = Color3B::WHITE;
    if (m_parent != nullptr && m_parent->isCascadeColorEnabled())
        parentColor = m_parent->getDisplayedColor();
    updateDisplayedColor(parentColor);
}

void Node::disableCascadeColor()
{
    for (Node* child : children())
        child->updateDisplayedColor(Color3B::WHITE);
}

void detail::cascadeIntoNewChild(Node* parent, Node* child)
{
    // Only the new child needs its displayed values, unless the parent's own are out of date; then
    // the parent's whole subtree is brought up to date, as a colour change would. Updating every
    // child on each add made building a wide tree quadratic.
    Node* grandParent = parent->getParent();
    if (parent->isCascadeColorEnabled()) {
        Color3B above = Color3B::WHITE;
        if (grandParent != nullptr && grandParent->isCascadeColorEnabled())
            above = grandParent->getDisplayedColor();
        const Color3B& real = parent->getColor();
        const Color3B& shown = parent->getDisplayedColor();
        if (shown.r != tint(real.r, above.r) || shown.g != tint(real.g, above.g) || shown.b != tint(real.b, above.b))
            parent->updateDisplayedColor(above);
        else if (child->getParent() == parent)
            child->updateDisplayedColor(shown);
    }
    if (parent->isCascadeOpacityEnabled()) {
        uint8_t above = 255;
        if (grandParent != nullptr && grandParent->isCascadeOpacityEnabled())
            above = grandParent->getDisplayedOpacity();
        if (parent->getDisplayedOpacity() != tint(parent->getOpacity(), above))
            parent->updateDisplayedOpacity(above);
        else if (child->getParent() == parent)
            child->updateDisplayedOpacity(parent->getDisplayedOpacity());
    }
}


// ---------------------------------------------------------------------------------------------
// Physics

void Node::setPhysicsBody(PhysicsBody* body)
{
    if (m_physicsBody == body)
        return;

    if (body) {
        if (Node* owner = body->getNode(); owner != nullptr && owner != this)
            owner->setPhysicsBody(nullptr);
        body->setNode(this);
        body->retain();
        // A body turns its node about the node's centre.
        setAnchorPoint(Vec2(0.5f, 0.5f));
    }

    if (m_physicsBody) {
        PhysicsWorld* world = m_physicsBody->getWorld();
        m_physicsBody->removeFromWorld();
        m_physicsBody->setNode(nullptr);
        m_physicsBody->release();
        if (body && world)
            world->addBody(body);
    }

    if ((body != nullptr) != (m_physicsBody != nullptr))
        addPhysicsWalkCount(body != nullptr ? 1 : -1);
    m_physicsBody = body;
    m_physicsScaleStartX = m_scaleX;
    m_physicsScaleStartY = m_scaleY;

    if (body) {
        // Through the nodes that draw a tree outside the scene graph (an armature's displays):
        // the body is in the world that tree is drawn in.
        // A root drawn by another tree's node (a nested armature) starts from that node.
        int hops = 0;
        const Node* start = nextInWorldWalk(this, hops);
        for (const Node* node = start != this ? start : worldParentOf(this, hops); node != nullptr;
             node = worldParentOf(node, hops)) {
            auto* scene = dynamic_cast<Scene*>(const_cast<Node*>(node));
            if (scene && scene->getPhysicsWorld()) {
                scene->getPhysicsWorld()->addBody(body);
                updatePhysicsBodyScale(scene);
                updatePhysicsBodyPosition(scene);
                updatePhysicsBodyRotation(scene);
                return;
            }
        }
        updatePhysicsBodyScale(nullptr);
        updatePhysicsBodyPosition(nullptr);
        updatePhysicsBodyRotation(nullptr);
    }
}

void Node::removeFromPhysicsWorld()
{
    if (m_physicsWalkCount == 0)
        return;
    if (m_physicsBody)
        m_physicsBody->removeFromWorld();
    for (Node* child : children())
        child->removeFromPhysicsWorld();
    if (Node* drawn = getDrawnRoot())
        drawn->removeFromPhysicsWorld();
}

void Node::updatePhysicsBodyPosition(Scene* scene)
{
    if (m_physicsWalkCount == 0)
        return;
    if (m_physicsBody) {
        if (isDrawnOutsideItsTree()) {
            // Where the node is drawn, in the scene that is drawn in: nothing above it in its
            // own tree says where that is.
            const Vec2 world = convertToWorldSpace(m_anchorPointInPoints);
            Scene* drawnIn = getDrawingScene();
            m_physicsBody->placeAsDrawn(drawnIn && drawnIn->getPhysicsWorld() ? drawnIn->convertToNodeSpace(world)
                                                                               : world);
        } else if (scene && scene->getPhysicsWorld()) {
            const Vec2 position = (m_parent == scene || m_parent == nullptr)
                                      ? m_position
                                      : scene->convertToNodeSpace(m_parent->convertToWorldSpace(m_position));
            m_physicsBody->setPosition(position);
        } else {
            m_physicsBody->setPosition(m_position);
        }
    }
    for (Node* child : children())
        child->updatePhysicsBodyPosition(scene);
    if (Node* drawn = getDrawnRoot())
        drawn->updatePhysicsBodyPosition(scene);
}

void Node::updatePhysicsBodyRotation(Scene* scene)
{
    if (m_physicsWalkCount == 0)
        return;
    if (m_physicsBody) {
        float rotation = m_rotationZ_X;
        if (isDrawnOutsideItsTree()) {
            // The turn of the node's x axis as drawn, clockwise like a node's rotation.
            Mat4 drawn = getNodeToWorldTransform();
            if (Scene* drawnIn = getDrawingScene(); drawnIn && drawnIn->getPhysicsWorld())
                drawn = drawnIn->getWorldToNodeTransform() * drawn;
            rotation = -std::atan2(drawn.m[1], drawn.m[0]) * 57.29577951f;
            m_physicsBody->turnAsDrawn(rotation);
        } else {
            if (scene && scene->getPhysicsWorld()) {
                for (Node* parent = m_parent; parent != nullptr && parent != scene; parent = parent->getParent())
                    rotation += parent->getRotation();
            }
            m_physicsBody->setRotation(rotation);
        }
    }
    for (Node* child : children()) {
        child->updatePhysicsBodyRotation(scene);
        child->updatePhysicsBodyPosition(scene);
    }
    if (Node* drawn = getDrawnRoot()) {
        drawn->updatePhysicsBodyRotation(scene);
        drawn->updatePhysicsBodyPosition(scene);
    }
}

void Node::updatePhysicsBodyScale(Scene* scene)
{
    if (m_physicsWalkCount == 0)
        return;
    if (m_physicsBody && isDrawnOutsideItsTree()) {
        // The scale the node is drawn at, in the scene it is drawn in: a scaled bone stretches
        // what it shows, and the body with it.
        Mat4 drawn = getNodeToWorldTransform();
        if (Scene* drawnIn = getDrawingScene(); drawnIn && drawnIn->getPhysicsWorld())
            drawn = drawnIn->getWorldToNodeTransform() * drawn;
        const float scaleX = std::sqrt(drawn.m[0] * drawn.m[0] + drawn.m[1] * drawn.m[1]);
        float scaleY = std::sqrt(drawn.m[4] * drawn.m[4] + drawn.m[5] * drawn.m[5]);
        if (drawn.m[0] * drawn.m[5] - drawn.m[1] * drawn.m[4] < 0)
            scaleY = -scaleY;
        m_physicsBody->setScale(scaleX / m_physicsScaleStartX, scaleY / m_physicsScaleStartY);
    } else if (m_physicsBody) {
        float scaleX = m_scaleX / m_physicsScaleStartX;
        float scaleY = m_scaleY / m_physicsScaleStartY;
        if (scene && scene->getPhysicsWorld()) {
            for (Node* parent = m_parent; parent != nullptr && parent != scene; parent = parent->getParent()) {
                scaleX *= parent->getScaleX();
                scaleY *= parent->getScaleY();
            }
        }
        m_physicsBody->setScale(scaleX, scaleY);
    }
    for (Node* child : children())
        child->updatePhysicsBodyScale(scene);
    if (Node* drawn = getDrawnRoot())
        drawn->updatePhysicsBodyScale(scene);
}


} // namespace mica
