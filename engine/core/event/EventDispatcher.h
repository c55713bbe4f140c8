#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/Ref.h"
#include "core/event/EventListener.h"

namespace mica {

class Event;
class EventCustom;
class EventListenerCustom;
class Camera;
class Node;
class Scene;
class Touch;

/**
 * @brief Registry of every event listener and dispatcher of every event.
 *
 * Listeners have either a fixed priority (non-zero, smaller first) or scene-graph priority
 * (they follow a node: nodes drawn later are offered events first). Sorting is lazy, per
 * listener id. Registrations and removals made while a dispatch runs are deferred until the
 * outermost dispatch ends, so a running dispatch never sees its lists change.
 *
 * The dispatcher retains each registered listener once; it never retains nodes. Main thread only.
 */
class EventDispatcher : public Ref {
public:
    EventDispatcher();
    ~EventDispatcher() override;

    /// Registers a listener that follows `node`; it stays paused until the node is running.
    /// An unavailable listener is ignored; an already registered one or a null node is refused.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    /// Registers a listener with a fixed, non-zero priority (smaller is called first).
    void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
    /// Creates and registers (priority 1) a custom listener; returns it autoreleased.
    EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                                const std::function<void(EventCustom*)>& callback);

    void removeEventListener(EventListener* listener);
    void removeEventListenersForType(EventListener::Type listenerType);
    void removeEventListenersForTarget(Node* target, bool recursive = false);
    void removeCustomEventListeners(const std::string& customEventName);
    /// Removes every listener except those of the internal custom ids.
    void removeAllEventListeners();

    void pauseEventListenersForTarget(Node* target, bool recursive = false);
    void resumeEventListenersForTarget(Node* target, bool recursive = false);

    /// Changes a registered fixed-priority listener's priority.
    void setPriority(EventListener* listener, int fixedPriority);

    /// While disabled, dispatched events are dropped.
    void setEnabled(bool isEnabled) { m_isEnabled = isEnabled; }
    bool isEnabled() const { return m_isEnabled; }

    void dispatchEvent(Event* event);
    void dispatchCustomEvent(const std::string& eventName, void* optionalUserData = nullptr);

    /// Called by a node whose local or global Z order changed: its subtree's listeners re-sort.
    void setDirtyForNode(Node* node);

    /// Listeners of one id: fixed-priority ones and scene-graph ones, each vector made on demand.
    class EventListenerVector {
    public:
        EventListenerVector() = default;
        ~EventListenerVector();
        EventListenerVector(const EventListenerVector&) = delete;
        EventListenerVector& operator=(const EventListenerVector&) = delete;

        bool empty() const;
        void push_back(EventListener* listener);
        void clearSceneGraphListeners();
        void clearFixedListeners();

        std::vector<EventListener*>* getFixedPriorityListeners() const { return m_fixedListeners; }
        std::vector<EventListener*>* getSceneGraphPriorityListeners() const { return m_sceneGraphListeners; }
        long getGt0Index() const { return m_gt0Index; }
        void setGt0Index(long index) { m_gt0Index = index; }
        /// Null holes left by removals outside a dispatch, per list.
        size_t& holeCount(const std::vector<EventListener*>* list)
        {
            return list == m_fixedListeners ? m_fixedHoles : m_sceneGraphHoles;
        }
        bool hasHoles() const { return m_fixedHoles > 0 || m_sceneGraphHoles > 0; }

    private:
        std::vector<EventListener*>* m_fixedListeners{nullptr};
        std::vector<EventListener*>* m_sceneGraphListeners{nullptr};
        long m_gt0Index{0};
        size_t m_fixedHoles{0};
        size_t m_sceneGraphHoles{0};
    };

private:
    enum class DirtyFlag { NONE = 0, FIXED_PRIORITY = 1 << 0, SCENE_GRAPH_PRIORITY = 1 << 1, ALL = 3 };

    void addEventListener(EventListener* listener);
    void forceAddEventListener(EventListener* listener);
    void associateNodeAndEventListener(Node* node, EventListener* listener);
    void dissociateNodeAndEventListener(Node* node, EventListener* listener);
    EventListenerVector* getListeners(const EventListener::ListenerID& listenerID);
    void updateDirtyFlagForSceneGraph();
    void removeEventListenersForListenerID(const EventListener::ListenerID& listenerID);
    void sortEventListeners(const EventListener::ListenerID& listenerID);
    void sortEventListenersOfSceneGraphPriority(const EventListener::ListenerID& listenerID, Node* rootNode);
    void sortEventListenersOfFixedPriority(const EventListener::ListenerID& listenerID);
    void updateListeners(Event* event);
    void dispatchTouchEvent(Event* event);
    void dispatchEventToListeners(EventListenerVector* listeners, const std::function<bool(EventListener*)>& onEvent);
    void setDirty(const EventListener::ListenerID& listenerID, DirtyFlag flag);
    void visitTarget(Node* node, bool isRootNode);
    /// One touch that begins, offered camera by camera (the camera drawn last first), each time to
    /// the one-by-one listeners whose nodes it draws, in the scene's order.
    void dispatchTouchThroughCameras(EventListenerVector* listeners, const std::vector<Camera*>& cameras,
                                     Touch* touch, const std::function<bool(EventListener*)>& onEvent);
    /// What the touch listeners' order by camera depends on besides the scene graph.
    struct TouchOrderKey {
        const Scene* scene{nullptr};
        std::vector<std::pair<const Camera*, unsigned short>> cameras;
        unsigned long masks{0};
        bool operator==(const TouchOrderKey& other) const
        {
            return scene == other.scene && cameras == other.cameras && masks == other.masks;
        }
    };
    /// A one-by-one listener with scene-graph priority, as the last sort found it.
    struct SceneOrderEntry {
        EventListener* listener;
        unsigned short mask;
        // Its node lies in the scene the sort walked, so that only that scene's cameras draw it.
        bool inScene;
    };
    struct SceneOrder {
        std::vector<SceneOrderEntry> entries;
        /// The flags of the cameras that drew when it was made, and the entries (by index) none
        /// of them draws or outside the scene: a touch walks only those before any pass.
        unsigned short drawnFlags{0};
        std::vector<size_t> undrawn;
    };
    static bool isTouchListenerID(const EventListener::ListenerID& listenerID);
    bool isRefusedRegistration(EventListener* listener, const char* how);
    bool isListed(EventListener* listener) const;
    void dropOldEntry(EventListener* listener);
    bool purgeUnregistered(EventListenerVector* owner, std::vector<EventListener*>* list);
    void closeListenerHoles();
    void closeHoles(EventListenerVector* owner, std::vector<EventListener*>* list);

    std::unordered_map<EventListener::ListenerID, EventListenerVector*> m_listenerMap;
    std::unordered_map<EventListener::ListenerID, DirtyFlag> m_priorityDirtyFlagMap;
    std::unordered_map<Node*, std::vector<EventListener*>*> m_nodeListenersMap;
    std::unordered_map<Node*, int> m_nodePriorityMap;
    std::unordered_map<float, std::vector<Node*>> m_globalZOrderNodeMap;
    std::vector<EventListener*> m_toAddedListeners;
    std::set<Node*> m_dirtyNodes;
    int m_inDispatch{0};
    bool m_isEnabled{false};
    int m_nodePriorityIndex{0};
    /// What the touch listeners were last ordered by.
    TouchOrderKey m_touchOrderKey;
    /// The one-by-one scene-graph listeners in the scene's order alone (retained), for touches
    /// offered camera by camera; shared so that a walk keeps the one it started with.
    std::shared_ptr<const SceneOrder> m_touchSceneOrder;
    /// The running scene has more than one camera that draws: touches are offered through each.
    bool m_touchSceneOrderWanted{false};
    std::set<std::string> m_internalCustomListenerIDs;
    /// Listeners added again during a dispatch while their removed entry is still listed.
    std::set<EventListener*> m_relistedListeners;
    /// Listeners removed during a dispatch whose entries are still listed until a purge: only
    /// these need their old entry looked for when they are added again.
    std::unordered_set<EventListener*> m_unpurgedListeners;
    /// Ids whose lists hold holes left by removals outside a dispatch.
    std::vector<EventListener::ListenerID> m_idsWithHoles;
};

} // namespace mica
