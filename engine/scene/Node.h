#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/base/Ref.h"
#include "core/base/Vector.h"

namespace mica {

class Action;
class ActionManager;
class EventDispatcher;
class Scene;
class Scheduler;

/**
 * @brief Base of every object in the scene graph.
 *
 * A node owns (retains) its children, in their sibling order; it does not own its parent. It is
 * running between `onEnter` and `onExit`, which the Director's running scene drives. A node holds
 * the Director's Scheduler, ActionManager and EventDispatcher, retained, and reports to them as
 * it pauses, resumes, reorders and dies. Main thread only.
 */
class Node : public Ref {
public:
    /// Tag of a node that has none.
    static constexpr int INVALID_TAG = -1;

    static Node* create();

    ~Node() override;

    virtual std::string getDescription() const;

    // Ordering
    virtual void setLocalZOrder(int localZOrder);
    virtual void setZOrder(int localZOrder) { setLocalZOrder(localZOrder); }
    /// Stores the local Z order without re-sorting or notifying anyone.
    virtual void _setLocalZOrder(int z) { m_localZOrder = z; }
    virtual int getLocalZOrder() const { return m_localZOrder; }
    virtual int getZOrder() const { return getLocalZOrder(); }
    virtual void setGlobalZOrder(float globalZOrder);
    virtual float getGlobalZOrder() const { return m_globalZOrder; }
    int getOrderOfArrival() const { return m_orderOfArrival; }
    void setOrderOfArrival(int orderOfArrival) { m_orderOfArrival = orderOfArrival; }

    // Children
    /// Adds a child that has no parent yet; a child with a parent, the node itself or one of its
    /// ancestors is refused with a log line.
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    virtual void addChild(Node* child, int localZOrder, const std::string& name);
    virtual Node* getChildByTag(int tag) const;
    virtual Node* getChildByName(const std::string& name) const;
    /**
     * Calls `callback` for each descendant matching `name`, a "/"-separated path of regular
     * expressions, each matched against a whole child name. A leading "//" searches the whole
     * subtree; a trailing "/.." searches the parents of matches. The callback returns true to stop.
     * A bad expression matches nothing.
     */
    virtual void enumerateChildren(const std::string& name, const std::function<bool(Node*)>& callback) const;
    virtual Vector<Node*>& getChildren() { return m_children; }
    virtual const Vector<Node*>& getChildren() const { return m_children; }
    virtual ssize_t getChildrenCount() const;
    virtual void setParent(Node* parent);
    virtual Node* getParent() { return m_parent; }
    virtual const Node* getParent() const { return m_parent; }
    virtual void removeFromParent();
    virtual void removeFromParentAndCleanup(bool cleanup);
    virtual void removeChild(Node* child, bool cleanup = true);
    virtual void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeChildByName(const std::string& name, bool cleanup = true);
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    virtual void reorderChild(Node* child, int localZOrder);
    /// Sorts the children by local Z order, then arrival, when a change asked for it.
    virtual void sortAllChildren();

    // Identification
    virtual int getTag() const { return m_tag; }
    virtual void setTag(int tag) { m_tag = tag; }
    virtual const std::string& getName() const { return m_name; }
    virtual void setName(const std::string& name);
    virtual void* getUserData() { return m_userData; }
    virtual const void* getUserData() const { return m_userData; }
    virtual void setUserData(void* userData) { m_userData = userData; }
    virtual Ref* getUserObject() { return m_userObject; }
    virtual const Ref* getUserObject() const { return m_userObject; }
    /// Retains the new object before releasing the old one.
    virtual void setUserObject(Ref* userObject);

    // Lifecycle
    virtual bool isRunning() const { return m_running; }
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExitTransitionDidStart();
    virtual void onExit();
    /// Stops the node's actions and timers for good, then its children's.
    virtual void cleanup();
    void setOnEnterCallback(const std::function<void()>& callback) { m_onEnterCallback = callback; }
    void setOnExitCallback(const std::function<void()>& callback) { m_onExitCallback = callback; }
    void setonEnterTransitionDidFinishCallback(const std::function<void()>& callback)
    {
        m_onEnterTransitionDidFinishCallback = callback;
    }
    void setonExitTransitionDidStartCallback(const std::function<void()>& callback)
    {
        m_onExitTransitionDidStartCallback = callback;
    }

    /// The root of the node's tree when that root is a scene; null for a node without parent.
    virtual Scene* getScene() const;

    // Services
    virtual void setEventDispatcher(EventDispatcher* dispatcher);
    virtual EventDispatcher* getEventDispatcher() const { return m_eventDispatcher; }
    virtual void setActionManager(ActionManager* actionManager);
    virtual ActionManager* getActionManager() { return m_actionManager; }
    virtual const ActionManager* getActionManager() const { return m_actionManager; }
    virtual void setScheduler(Scheduler* scheduler);
    virtual Scheduler* getScheduler() { return m_scheduler; }
    virtual const Scheduler* getScheduler() const { return m_scheduler; }
    /// Resumes the node's timers, actions and listeners.
    virtual void resume();
    /// Pauses the node's timers, actions and listeners.
    virtual void pause();

    /// Runs the action on this node; it waits, paused, while the node is not running.
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    void stopAllActionsByTag(int tag);
    Action* getActionByTag(int tag);
    ssize_t getNumberOfRunningActions() const;

    void unscheduleAllCallbacks();

    virtual bool init();

protected:
    Node();

    void addChildHelper(Node* child, int localZOrder, int tag, const std::string& name, bool setTag);
    void detachChild(Node* child, ssize_t index, bool doCleanup);
    bool isRefusedChild(const Node* child) const;
    void enterChildren();

    int m_localZOrder{0};
    float m_globalZOrder{0};
    bool m_transformDirty{true};
    bool m_inverseDirty{true};
    bool m_transformUpdated{true};
    Vector<Node*> m_children;
    Node* m_parent{nullptr};
    int m_tag{INVALID_TAG};
    std::string m_name;
    size_t m_hashOfName{0};
    void* m_userData{nullptr};
    Ref* m_userObject{nullptr};
    int m_orderOfArrival{0};
    Scheduler* m_scheduler{nullptr};
    ActionManager* m_actionManager{nullptr};
    EventDispatcher* m_eventDispatcher{nullptr};
    bool m_running{false};
    bool m_reorderChildDirty{false};
    bool m_isTransitionFinished{false};
    bool m_detaching{false};
    int m_scriptType{0};
    std::function<void()> m_onEnterCallback;
    std::function<void()> m_onExitCallback;
    std::function<void()> m_onEnterTransitionDidFinishCallback;
    std::function<void()> m_onExitTransitionDidStartCallback;

    static int s_globalOrderOfArrival;
};

/// Sibling order: smaller local Z first, then earlier arrival.
bool nodeComparisonLess(Node* n1, Node* n2);

} // namespace mica
