/*
 * Keeps listeners in lists per listener id and hands an event to the listeners of its id: negative
 * fixed priorities first, then those bound to scene nodes, topmost first, then positive
 * priorities. Changes to nodes and priorities only set dirty flags; the next dispatch of an id
 * sorts its lists. While a dispatch runs, a removal leaves its entry in place but unregistered and
 * an addition waits in a queue; the outermost dispatch applies both as it ends. A registration
 * holds one reference to its listener, taken when it is added and given back when its entry goes.
 */
#include "core/event/EventDispatcher.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "core/base/FindFromEnds.h"
#include "core/base/Log.h"
#include "core/event/EventCustom.h"
#include "core/event/EventListenerAcceleration.h"
#include "core/event/EventListenerController.h"
#include "core/event/EventListenerCustom.h"
#include "core/event/EventListenerFocus.h"
#include "core/event/EventListenerKeyboard.h"
#include "core/event/EventListenerMouse.h"
#include "core/event/EventListenerTouch.h"
#include "core/event/EventTouch.h"
#include "core/frame/Director.h"
#include "scene/Menu.h"
#include "scene/Node.h"
#include "scene/ProtectedNode.h"
#include "scene/Scene.h"
#include "scene/TouchCameras.h"

namespace mica {

namespace {

constexpr size_t kListenerVectorCapacity = 100;
constexpr size_t kPendingCapacity = 50;

// Counts nesting so that every path out of a dispatch gives its level back.
class DispatchGuard {
public:
    // Holds a reference to the dispatcher's own counter, so the guard must not outlive the
    // dispatcher. With the guard alive the outermost dispatch sees a count of 1 and one started
    // from a callback sees 2 or more; the rest of the code tests for exactly these values.
    explicit DispatchGuard(int& count) : m_count(count) { ++m_count; }
    ~DispatchGuard() { --m_count; }
    DispatchGuard(const DispatchGuard&) = delete;
    DispatchGuard& operator=(const DispatchGuard&) = delete;

private:
    int& m_count;
};

/// A reference into the event or a listener class: dispatching a frame's events copies no name.
const EventListener::ListenerID& listenerIDForEvent(Event* event)
{
    // For a custom event the result refers to the name inside the event itself, so it is valid
    // only as long as the event is.
    switch (event->getType()) {
    case Event::Type::ACCELERATION:
        return EventListenerAcceleration::LISTENER_ID;
    case Event::Type::CUSTOM:
        return static_cast<EventCustom*>(event)->getEventName();
    case Event::Type::KEYBOARD:
        return EventListenerKeyboard::LISTENER_ID;
    case Event::Type::MOUSE:
        return EventListenerMouse::LISTENER_ID;
    case Event::Type::FOCUS:
        return EventListenerFocus::LISTENER_ID;
    case Event::Type::GAME_CONTROLLER:
        return EventListenerController::LISTENER_ID;
    case Event::Type::TOUCH:
        break;
    }
    // Touch events go through their own two ids.
    static const EventListener::ListenerID kNone;
    return kNone;
}

} // namespace

// ---- EventListenerVector ----

EventDispatcher::EventListenerVector::~EventListenerVector()
{
    // Frees the vectors only, not the references their entries hold, so the listeners must have
    // been released before an owner deletes this object.
    delete m_sceneGraphListeners;
    delete m_fixedListeners;
}

bool EventDispatcher::EventListenerVector::empty() const
{
    // A hole left by a removal still counts as an entry, so a list of nothing but holes is not
    // empty until it has been compacted.
    return (m_sceneGraphListeners == nullptr || m_sceneGraphListeners->empty()) &&
           (m_fixedListeners == nullptr || m_fixedListeners->empty());
}

void EventDispatcher::EventListenerVector::push_back(EventListener* listener)
{
    // Priority 0 means bound to a node, so the priority must be set before the listener gets here.
    // The reference to the member pointer lets the vector created below be stored in whichever of
    // the two was chosen.
    auto*& target = listener->getFixedPriority() == 0 ? m_sceneGraphListeners : m_fixedListeners;
    if (target == nullptr) {
        target = new std::vector<EventListener*>();
        target->reserve(kListenerVectorCapacity);
    }
    // The size before the push is the index the listener is about to get. removeEventListener uses
    // it as a hint to find the entry without a search.
    listener->setListIndex(target->size());
    target->push_back(listener);
}

void EventDispatcher::EventListenerVector::clearSceneGraphListeners()
{
    // The hole count goes back to 0 with the vector, because push_back may create a new one that
    // starts without holes. Nothing is released here; updateListeners calls this once the list is
    // empty.
    delete m_sceneGraphListeners;
    m_sceneGraphListeners = nullptr;
    m_sceneGraphHoles = 0;
}

void EventDispatcher::EventListenerVector::clearFixedListeners()
{
    delete m_fixedListeners;
    m_fixedListeners = nullptr;
    m_fixedHoles = 0;
}

// ---- EventDispatcher ----

EventDispatcher::EventDispatcher()
{
    // The names below are spared by removeAllEventListeners, so a general clean-up leaves the
    // listeners for these events in place.
    m_toAddedListeners.reserve(kPendingCapacity);
    m_internalCustomListenerIDs.insert("event_come_to_foreground");
    m_internalCustomListenerIDs.insert("event_come_to_background");
    m_internalCustomListenerIDs.insert("event_renderer_recreated");
}

EventDispatcher::~EventDispatcher()
{
    // The order by scene holds references of its own to listeners, so it is dropped before the
    // lists are emptied.
    m_touchSceneOrder.reset();
    // Destruction removes the internal listeners too.
    m_internalCustomListenerIDs.clear();
    removeAllEventListeners();
    // removeAllEventListeners walks only the ids that have lists. A listener still queued under
    // any other id is released here, giving back the reference taken when it was queued.
    for (EventListener* listener : m_toAddedListeners) {
        listener->setRegistered(false);
        listener->release();
    }
    m_toAddedListeners.clear();
    for (auto& entry : m_listenerMap)
        delete entry.second;
    for (auto& entry : m_nodeListenersMap)
        delete entry.second;
}

// Walks the tree in drawing order and files the nodes that have listeners under their global Z.
// Only the root call, after the whole walk, turns these groups into numbers, since a node deep in
// the tree may have a global Z that puts it before or after nodes of quite different branches. The
// caller resets m_nodePriorityIndex and m_nodePriorityMap first.
void EventDispatcher::visitTarget(Node* node, bool isRootNode)
{
    const auto& children = node->getSceneChildren();
    const ssize_t childrenCount = children.size();
    // A protected node draws its protected children (a widget's parts, a scroll view's container,
    // a rich text's lines) around itself: a listener there is in front or behind as it is drawn.
    // Children it lists from a deeper node are reached through the protected child they are in.
    ProtectedNode* guarded = node->asProtectedNode();
    // In the order the next draw puts them.
    if (guarded != nullptr)
        guarded->sortAllProtectedChildren();
    const ssize_t partsCount = guarded != nullptr ? guarded->getProtectedChildren().size() : 0;
    const auto part = [guarded](ssize_t index) { return guarded->getProtectedChildren().at(index); };
    const auto visitChild = [this, node, guarded](Node* child) {
        if (guarded == nullptr || child->getParent() == node)
            visitTarget(child, false);
    };
    // Stops at the first child that is null or not below 0, so it relies on the children being
    // sorted by local Z. A negative child listed after that point would be numbered as if drawn
    // after its parent.
    ssize_t i = 0;
    // Children with negative local Z are drawn before their parent.
    for (; i < childrenCount; ++i) {
        Node* child = children.at(i);
        if (child && child->getLocalZOrder() < 0)
            visitChild(child);
        else
            break;
    }
    // The protected children are split around the node in the same way. With children at local Z
    // -1 and 0 and parts at -1 and 0, the order is child -1, part -1, the node, part 0, child 0.
    ssize_t p = 0;
    for (; p < partsCount; ++p) {
        Node* child = part(p);
        if (child && child->getLocalZOrder() < 0)
            visitTarget(child, false);
        else
            break;
    }
    // Nodes without listeners are passed through without a number; the map has an entry only for a
    // node with at least one listener.
    if (m_nodeListenersMap.find(node) != m_nodeListenersMap.end())
        m_globalZOrderNodeMap[node->getGlobalZOrder()].push_back(node);
    for (; p < partsCount; ++p) {
        if (Node* child = part(p))
            visitTarget(child, false);
    }
    for (; i < childrenCount; ++i) {
        Node* child = children.at(i);
        if (child)
            visitChild(child);
    }

    if (isRootNode) {
        std::vector<float> globalZOrders;
        globalZOrders.reserve(m_globalZOrderNodeMap.size());
        for (const auto& entry : m_globalZOrderNodeMap)
            globalZOrders.push_back(entry.first);
        // Sorting the keys makes the numbers rise with global Z first and drawing order second. If
        // A and B are at global Z 0 and C is at 1, they get 1, 2 and 3 even when C was visited
        // first, and C is offered events before the others.
        std::sort(globalZOrders.begin(), globalZOrders.end());
        for (float globalZ : globalZOrders) {
            // The index is raised before it is stored, so the first node gets 1 and 0 stays free
            // to mean a node that the walk did not reach.
            for (Node* n : m_globalZOrderNodeMap[globalZ])
                m_nodePriorityMap[n] = ++m_nodePriorityIndex;
        }
        m_globalZOrderNodeMap.clear();
    }
}

// Pauses listeners that are listed and those still waiting in the queue; without the second loop,
// one added earlier in the running dispatch would join the lists unpaused. The listeners keep
// their places, and dispatches pass over them while they are paused.
void EventDispatcher::pauseEventListenersForTarget(Node* target, bool recursive)
{
    if (target == nullptr)
        return;
    auto it = m_nodeListenersMap.find(target);
    if (it != m_nodeListenersMap.end()) {
        for (EventListener* listener : *it->second)
            listener->setPaused(true);
    }
    for (EventListener* listener : m_toAddedListeners) {
        if (listener->getAssociatedNode() == target)
            listener->setPaused(true);
    }
    if (recursive) {
        for (Node* child : target->getSceneChildren())
            pauseEventListenersForTarget(child, true);
    }
}

// The counterpart of pauseEventListenersForTarget, which also schedules a new sort, since the node
// may have changed its place in the tree while its listeners were paused.
void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive)
{
    if (target == nullptr)
        return;
    auto it = m_nodeListenersMap.find(target);
    if (it != m_nodeListenersMap.end()) {
        for (EventListener* listener : *it->second)
            listener->setPaused(false);
    }
    for (EventListener* listener : m_toAddedListeners) {
        if (listener->getAssociatedNode() == target)
            listener->setPaused(false);
    }
    // Marks the whole subtree, even when recursive is false and only the target's own listeners
    // are resumed.
    setDirtyForNode(target);
    if (recursive) {
        for (Node* child : target->getSceneChildren())
            resumeEventListenersForTarget(child, true);
    }
}

// Takes away both listed and queued listeners of the node, so that no listener keeps a pointer to
// it afterwards. With recursive set, the same is done for the scene children below it.
void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive)
{
    if (target == nullptr)
        return;
    // These containers are keyed by the bare node pointer and do not keep the node alive, so its
    // entries go even when it has no listeners left.
    m_nodePriorityMap.erase(target);
    m_dirtyNodes.erase(target);

    auto it = m_nodeListenersMap.find(target);
    if (it != m_nodeListenersMap.end()) {
        // removeEventListener edits the node's list, so walk a copy.
        const std::vector<EventListener*> listenersCopy = *it->second;
        // Removing the last listener also erases the node's entry from the map, so the iterator
        // found above must not be used after this loop.
        for (EventListener* listener : listenersCopy)
            removeEventListener(listener);
    }

    for (auto iter = m_toAddedListeners.begin(); iter != m_toAddedListeners.end();) {
        EventListener* listener = *iter;
        if (listener->getAssociatedNode() == target) {
            // The listener's state is cleared before the release, because this may be its last
            // reference.
            listener->setAssociatedNode(nullptr);
            listener->setRegistered(false);
            listener->release();
            iter = m_toAddedListeners.erase(iter);
        } else {
            ++iter;
        }
    }

    if (recursive) {
        for (Node* child : target->getSceneChildren())
            removeEventListenersForTarget(child, true);
    }
}

// The node's list holds bare pointers and takes no reference; the listener is kept alive by its
// entry in m_listenerMap. An entry must therefore leave this list no later than its registration
// ends.
void EventDispatcher::associateNodeAndEventListener(Node* node, EventListener* listener)
{
    auto*& listeners = m_nodeListenersMap[node];
    if (listeners == nullptr)
        listeners = new std::vector<EventListener*>();
    listeners->push_back(listener);
}

void EventDispatcher::dissociateNodeAndEventListener(Node* node, EventListener* listener)
{
    auto it = m_nodeListenersMap.find(node);
    if (it == m_nodeListenersMap.end())
        return;
    auto* listeners = it->second;
    auto found = findFromEnds(listeners->begin(), listeners->end(), listener);
    if (found != listeners->end())
        listeners->erase(found);
    // Deleting an emptied list keeps the rule that a node found in m_nodeListenersMap has at least
    // one listener. visitTarget and setDirtyForNode use mere presence in the map as that test.
    if (listeners->empty()) {
        delete listeners;
        m_nodeListenersMap.erase(it);
    }
}

// Tells whether an entry for the listener is present in a list, whatever its registered flag says.
// During a dispatch a removed listener is unregistered but still listed, which is the case
// addEventListener has to detect.
bool EventDispatcher::isListed(EventListener* listener) const
{
    auto it = m_listenerMap.find(listener->getListenerID());
    if (it == m_listenerMap.end())
        return false;
    for (auto* listeners : {it->second->getSceneGraphPriorityListeners(), it->second->getFixedPriorityListeners()}) {
        if (listeners && std::find(listeners->begin(), listeners->end(), listener) != listeners->end())
            return true;
    }
    return false;
}

void EventDispatcher::addEventListener(EventListener* listener)
{
    // This reference belongs to the registration. It passes to the list entry or to the queue, and
    // forceAddEventListener takes no further one.
    listener->retain();
    if (m_inDispatch == 0) {
        // Removed during a dispatch after its purge ran (by a release as it ended), its old entry
        // waits for the next dispatch's end; it must go now or the listener would be listed twice.
        if (m_unpurgedListeners.count(listener) > 0)
            dropOldEntry(listener);
        forceAddEventListener(listener);
        return;
    }
    // Removed earlier in this dispatch and still listed: that old entry must go when the new
    // registration is applied, or the listener would be listed twice.
    if (m_unpurgedListeners.count(listener) > 0 && isListed(listener))
        m_relistedListeners.insert(listener);
    // Queued rather than listed, so the vectors being walked do not grow under the loops. The
    // listener gets no event until the outermost dispatch has ended.
    m_toAddedListeners.push_back(listener);
}

// Erases the entry left from an earlier registration of a listener that is being added again. Both
// callers add the listener right afterwards, which fills a list that this may have left empty.
void EventDispatcher::dropOldEntry(EventListener* listener)
{
    m_unpurgedListeners.erase(listener);
    auto it = m_listenerMap.find(listener->getListenerID());
    if (it == m_listenerMap.end())
        return;
    for (auto* listeners : {it->second->getSceneGraphPriorityListeners(), it->second->getFixedPriorityListeners()}) {
        if (listeners == nullptr)
            continue;
        auto found = std::find(listeners->begin(), listeners->end(), listener);
        if (found != listeners->end()) {
            listeners->erase(found);
            // Gives back the reference of the old entry only. The new registration has already
            // taken its own, so the listener survives this.
            listener->release();
            // The erase shifts the entries behind it, so their index hints and perhaps the count
            // of negative priorities are out of date. The sort that this requests sets both again.
            setDirty(it->first, DirtyFlag::ALL);
            return;
        }
    }
}

// Puts a listener into its list at once, at the end; the dirty flag leaves its real place to the
// next sort. The caller must already hold the reference for the entry, and must have set the
// priority and, for priority 0, the node.
void EventDispatcher::forceAddEventListener(EventListener* listener)
{
    const EventListener::ListenerID listenerID = listener->getListenerID();
    EventListenerVector*& listeners = m_listenerMap[listenerID];
    if (listeners == nullptr)
        listeners = new EventListenerVector();
    listeners->push_back(listener);

    if (listener->getFixedPriority() == 0) {
        setDirty(listenerID, DirtyFlag::SCENE_GRAPH_PRIORITY);
        Node* node = listener->getAssociatedNode();
        associateNodeAndEventListener(node, listener);
        // A listener bound to a node arrives paused. If the node is running it is resumed here,
        // together with the node's other listeners; otherwise it stays paused until
        // resumeEventListenersForTarget is called for the node.
        if (node->isRunning())
            resumeEventListenersForTarget(node);
    } else {
        setDirty(listenerID, DirtyFlag::FIXED_PRIORITY);
    }
}

// A listener has room for one node, one priority and one index hint, so it can be registered only
// once at a time. One still waiting in the queue counts as registered too, because the flag is set
// before it is queued.
bool EventDispatcher::isRefusedRegistration(EventListener* listener, const char* how)
{
    if (listener->isRegistered()) {
        log("EventDispatcher: %s: listener '%s' is already registered", how, listener->getListenerID().c_str());
        return true;
    }
    return false;
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node)
{
    if (listener == nullptr) {
        log("EventDispatcher: addEventListenerWithSceneGraphPriority: null listener");
        return;
    }
    if (!listener->checkAvailable())
        return;
    if (node == nullptr) {
        log("EventDispatcher: addEventListenerWithSceneGraphPriority: listener '%s' needs a node",
            listener->getListenerID().c_str());
        return;
    }
    if (isRefusedRegistration(listener, "addEventListenerWithSceneGraphPriority"))
        return;

    // Node, priority and flags are all set before addEventListener, which may list the listener
    // immediately and reads the priority to choose the list and the node to file it under.
    listener->setAssociatedNode(node);
    listener->setFixedPriority(0);
    listener->setRegistered(true);
    // A listener used before may have been unpaused; it waits until its new node is running.
    listener->setPaused(true);
    addEventListener(listener);
}

// Registers a listener without a node. The sign of the priority places it around the node-bound
// ones: -1 is called before them and 1 after them, and among fixed priorities the lower number
// comes first.
void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority)
{
    if (listener == nullptr) {
        log("EventDispatcher: addEventListenerWithFixedPriority: null listener");
        return;
    }
    if (!listener->checkAvailable())
        return;
    if (fixedPriority == 0) {
        // 0 marks scene-graph listeners, which need a node.
        log("EventDispatcher: addEventListenerWithFixedPriority: listener '%s' needs a non-zero priority",
            listener->getListenerID().c_str());
        return;
    }
    if (isRefusedRegistration(listener, "addEventListenerWithFixedPriority"))
        return;

    listener->setAssociatedNode(nullptr);
    listener->setFixedPriority(fixedPriority);
    listener->setRegistered(true);
    // There is no node whose start could resume it, so the listener is ready from the moment it is
    // listed.
    listener->setPaused(false);
    addEventListener(listener);
}

// Registers the callback with fixed priority 1, so it runs after any node-bound listeners of the
// same name. The returned pointer is what removeEventListener needs later; it comes back even if
// the listener was not available and so was not registered.
EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& eventName,
                                                             const std::function<void(EventCustom*)>& callback)
{
    EventListenerCustom* listener = EventListenerCustom::create(eventName, callback);
    if (listener && listener->checkAvailable())
        addEventListenerWithFixedPriority(listener, 1);
    return listener;
}

// Looks for the registration in three places: the queue, if the listener was removed and added
// again in this dispatch; the lists under its id; and the queue once more for a listener that was
// only just added. Outside a dispatch the entry's reference is released at once, while inside one
// that waits for updateListeners.
void EventDispatcher::removeEventListener(EventListener* listener)
{
    if (listener == nullptr)
        return;

    if (m_relistedListeners.erase(listener) > 0) {
        // Its old entry is already unregistered; the registration to remove is the pending one.
        auto pending = std::find(m_toAddedListeners.begin(), m_toAddedListeners.end(), listener);
        if (pending != m_toAddedListeners.end()) {
            m_toAddedListeners.erase(pending);
            listener->setRegistered(false);
            listener->setAssociatedNode(nullptr);
            listener->release();
        }
        return;
    }

    // The lambda reads owner by reference, so owner has to be set before the lambda is called, as
    // the code after it does.
    bool isFound = false;
    EventListenerVector* owner = nullptr;
    auto removeListenerInVector = [&](std::vector<EventListener*>* listeners) {
        if (listeners == nullptr)
            return;
        // The listener's own hint finds it at once in any order of removal; a list changed since
        // (an entry erased before it) falls back to a search.
        auto iter = listeners->end();
        // The hint is trusted only if that slot really holds this listener. An outdated hint costs
        // a search but cannot remove the wrong entry.
        if (const size_t hint = listener->getListIndex(); hint < listeners->size() && (*listeners)[hint] == listener)
            iter = listeners->begin() + static_cast<long>(hint);
        else
            iter = findFromEnds(listeners->begin(), listeners->end(), listener);
        if (iter == listeners->end())
            return;
        // An extra reference for the length of this removal: the release of the entry's own
        // reference below would otherwise possibly destroy the listener while it is still in use
        // here.
        listener->retain();
        listener->setRegistered(false);
        if (Node* node = listener->getAssociatedNode()) {
            dissociateNodeAndEventListener(node, listener);
            listener->setAssociatedNode(nullptr);
        }
        if (m_inDispatch == 0) {
            // The last entry can go without moving any other, so it leaves no hole.
            if (iter + 1 == listeners->end()) {
                listeners->pop_back();
            } else {
                // A hole instead of an erase, which would shift the rest of the list for every
                // removal; holes are closed before the next dispatch.
                *iter = nullptr;
                // The count is tested before it is raised, so the id is noted only when the list
                // gets its first hole, not again for each later one.
                if (owner->holeCount(listeners)++ == 0)
                    m_idsWithHoles.push_back(listener->getListenerID());
            }
            m_unpurgedListeners.erase(listener);
            listener->release();
        } else {
            // A dispatch is walking the lists by index, so the entry stays with its reference.
            // Being unregistered, it is passed over until purgeUnregistered takes it out.
            m_unpurgedListeners.insert(listener);
        }
        isFound = true;
        listener->release();
        // Closed at once when half the list is holes: linear overall, and a list whose
        // listeners are all gone is empty, as before.
        const size_t holes = m_inDispatch == 0 ? owner->holeCount(listeners) : 0;
        // With 100 entries, 49 holes give 98 and nothing happens, while the 50th gives 100 and the
        // list is compacted to 50. The next passes come at 25 and then 13 further holes, so the
        // passes together look at fewer than 200 entries.
        if (holes > 0 && holes * 2 >= listeners->size())
            purgeUnregistered(owner, listeners);
    };

    // A listener is only ever listed under its own id.
    if (auto iter = m_listenerMap.find(listener->getListenerID()); iter != m_listenerMap.end()) {
        // Copied because it is needed after the map entry that owns the key may have been erased
        // and the listener released.
        const EventListener::ListenerID listenerID = iter->first;
        EventListenerVector* listeners = iter->second;
        owner = listeners;

        removeListenerInVector(listeners->getSceneGraphPriorityListeners());
        if (isFound) {
            setDirty(listenerID, DirtyFlag::SCENE_GRAPH_PRIORITY);
        } else {
            removeListenerInVector(listeners->getFixedPriorityListeners());
            if (isFound)
                setDirty(listenerID, DirtyFlag::FIXED_PRIORITY);
        }

        // A removal during a dispatch leaves its entry in the list, so the lists are not empty
        // then and the object being walked is not deleted.
        if (listeners->empty()) {
            m_priorityDirtyFlagMap.erase(listenerID);
            delete listeners;
            m_listenerMap.erase(iter);
        }
        if (isFound) {
            // The order by scene keeps its listeners alive; a removed one must not outlive its
            // removal there. Last: this may release the listener.
            if (listenerID == EventListenerTouchOneByOne::LISTENER_ID)
                m_touchSceneOrder.reset();
            return;
        }
    }

    // Not in any list, so it may still be in the queue, which happens when a callback adds a
    // listener and removes it before the dispatch has ended.
    auto pending = std::find(m_toAddedListeners.begin(), m_toAddedListeners.end(), listener);
    if (pending != m_toAddedListeners.end()) {
        m_toAddedListeners.erase(pending);
        listener->setRegistered(false);
        listener->release();
    }
}

// Searches only the fixed-priority lists, so it has no effect on a listener bound to a node or one
// still in the queue. The listener keeps its place until the next sort of its id, which the dirty
// flag requests.
void EventDispatcher::setPriority(EventListener* listener, int fixedPriority)
{
    if (listener == nullptr)
        return;
    for (auto& entry : m_listenerMap) {
        auto* fixedListeners = entry.second->getFixedPriorityListeners();
        if (fixedListeners == nullptr)
            continue;
        if (std::find(fixedListeners->begin(), fixedListeners->end(), listener) != fixedListeners->end()) {
            if (listener->getFixedPriority() != fixedPriority) {
                listener->setFixedPriority(fixedPriority);
                setDirty(entry.first, DirtyFlag::FIXED_PRIORITY);
            }
            return;
        }
    }
}

// Offers the event in three stretches and ends at the first listener for which onEvent returns
// true. The index i runs on from the first stretch to the last: for priorities -2, -1 and 5 the
// first loop stops at 2, the node-bound listeners follow, and the last loop starts with the 5.
void EventDispatcher::dispatchEventToListeners(EventListenerVector* listeners,
                                               const std::function<bool(EventListener*)>& onEvent)
{
    auto* fixedPriorityListeners = listeners->getFixedPriorityListeners();
    auto* sceneGraphPriorityListeners = listeners->getSceneGraphPriorityListeners();
    // Read afresh for each listener, since a callback may have disabled, paused or removed a later
    // one. There is no null check because holes are closed before the outermost dispatch starts,
    // and removals during a dispatch make none.
    auto offered = [](EventListener* l) { return l->isEnabled() && !l->isPaused() && l->isRegistered(); };

    size_t i = 0;
    if (fixedPriorityListeners) {
        // Clamped: the index was counted at the last sort and the vector may have shrunk since.
        const size_t negativeCount =
            std::min(static_cast<size_t>(std::max(listeners->getGt0Index(), 0L)), fixedPriorityListeners->size());
        for (; i < negativeCount; ++i) {
            EventListener* l = (*fixedPriorityListeners)[i];
            if (offered(l) && onEvent(l))
                return;
        }
    }
    if (sceneGraphPriorityListeners) {
        // Indexes and a count taken beforehand are enough, because additions are queued and
        // removals keep their entries for as long as callbacks run.
        const size_t count = sceneGraphPriorityListeners->size();
        for (size_t j = 0; j < count; ++j) {
            EventListener* l = (*sceneGraphPriorityListeners)[j];
            if (offered(l) && onEvent(l))
                return;
        }
    }
    if (fixedPriorityListeners) {
        const size_t count = fixedPriorityListeners->size();
        for (; i < count; ++i) {
            EventListener* l = (*fixedPriorityListeners)[i];
            if (offered(l) && onEvent(l))
                return;
        }
    }
}

void EventDispatcher::dispatchEvent(Event* event)
{
    if (!m_isEnabled || event == nullptr)
        return;

    // Must come before the sorting below, which looks only at flags per id: this turns the nodes
    // marked since the last dispatch into such flags.
    updateDirtyFlagForSceneGraph();
    // Holes left by removals are closed before a dispatch walks or sorts the lists.
    if (m_inDispatch == 0 && !m_idsWithHoles.empty())
        closeListenerHoles();
    // From here on removals leave their entries and additions are queued. The guard still counts
    // while updateListeners runs at the end, so there the outermost dispatch shows as 1, not 0.
    DispatchGuard guard(m_inDispatch);

    if (event->getType() == Event::Type::TOUCH) {
        dispatchTouchEvent(event);
        return;
    }

    const EventListener::ListenerID& listenerID = listenerIDForEvent(event);
    sortEventListeners(listenerID);

    auto it = m_listenerMap.find(listenerID);
    if (it != m_listenerMap.end()) {
        auto onEvent = [event](EventListener* listener) -> bool {
            // Set anew for each listener, and null for one with a fixed priority, so a target does
            // not carry over from the listener before.
            event->setCurrentTarget(listener->getAssociatedNode());
            // Touch listeners filed under a custom name have no base callback.
            if (listener->getCallback())
                listener->getCallback()(event);
            return event->isStopped();
        };
        dispatchEventToListeners(it->second, onEvent);
    }

    updateListeners(event);
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData)
{
    // The event lives on this stack frame and the user data is passed on as a bare pointer, so a
    // listener may use neither once its callback has returned.
    EventCustom ev(eventName);
    ev.setUserData(optionalUserData);
    dispatchEvent(&ev);
}

// The two ids whose listeners are ranked by camera as well as by their place in the scene graph.
bool EventDispatcher::isTouchListenerID(const EventListener::ListenerID& listenerID)
{
    return listenerID == EventListenerTouchOneByOne::LISTENER_ID ||
           listenerID == EventListenerTouchAllAtOnce::LISTENER_ID;
}

// Runs a touch event in two stages. The one-by-one listeners get each touch separately and may
// claim it, and a claiming listener that swallows keeps it from the second stage. The all-at-once
// listeners then get the touches that remain, in a single call each.
void EventDispatcher::dispatchTouchEvent(Event* event)
{
    // A touch dispatched from a callback of another's pass is offered through every camera.
    const touch_cameras::OfferingScope everyCamera(nullptr);
    const bool began = static_cast<EventTouch*>(event)->getEventCode() == EventTouch::EventCode::BEGAN;
    Scene* running = Director::getInstance()->getRunningScene();
    // Cameras come and go and masks change without touching the listeners: a touch that begins
    // after one did sorts its listeners again. Only the outermost dispatch may reorder the lists
    // it walks.
    if (m_inDispatch == 1 && began) {
        // The key holds what the touch order depends on besides the listeners: the scene, the
        // stamp of the masks, and the cameras with their flags. Any difference from the last key
        // marks both touch ids, and the sorts further down do the work.
        TouchOrderKey key;
        key.scene = running;
        key.masks = touch_cameras::maskStamp();
        if (running != nullptr) {
            key.cameras.reserve(running->getCameras().size());
            for (const Camera* camera : running->getCameras())
                key.cameras.emplace_back(camera, camera->getCameraFlag());
        }
        if (!(key == m_touchOrderKey)) {
            m_touchOrderKey = std::move(key);
            setDirty(EventListenerTouchOneByOne::LISTENER_ID, DirtyFlag::SCENE_GRAPH_PRIORITY);
            setDirty(EventListenerTouchAllAtOnce::LISTENER_ID, DirtyFlag::SCENE_GRAPH_PRIORITY);
        }
    }
    // The cameras that draw, the last drawn first, kept alive while callbacks run; only a scene
    // with more than one has a choice to make.
    std::vector<Camera*> cameras;
    if (running != nullptr) {
        touch_cameras::forEachCamera(running, 0xFFFF, [&](Camera* camera) {
            cameras.push_back(camera);
            return false;
        });
        if (cameras.size() < 2)
            cameras.clear();
    }
    // Has to be set before the sorts below, since sorting the one-by-one listeners builds the
    // order by scene only when this is true.
    m_touchSceneOrderWanted = !cameras.empty();
    // Removing a one-by-one listener throws the order by scene away. Marking the id dirty makes
    // the next sort build it again, even though the list itself may still be in order.
    if (m_inDispatch == 1 && m_touchSceneOrderWanted && m_touchSceneOrder == nullptr)
        setDirty(EventListenerTouchOneByOne::LISTENER_ID, DirtyFlag::SCENE_GRAPH_PRIORITY);
    sortEventListeners(EventListenerTouchOneByOne::LISTENER_ID);
    sortEventListeners(EventListenerTouchAllAtOnce::LISTENER_ID);
    // Only a touch that begins is offered camera by camera. Later events go to the listeners that
    // claimed it, so the plain walk will do for them.
    if (!began)
        cameras.clear();
    for (Camera* camera : cameras)
        camera->retain();
    // Gives the cameras back on each way out, including the early returns below. It is declared
    // after the list it refers to and so is destroyed before it.
    struct Releaser {
        std::vector<Camera*>& cameras;
        ~Releaser()
        {
            for (Camera* camera : cameras)
                camera->release();
        }
    } releaser{cameras};

    // These pointers stay valid through the callbacks, because the lists are not deleted while a
    // dispatch is running.
    EventListenerVector* oneByOneListeners = getListeners(EventListenerTouchOneByOne::LISTENER_ID);
    EventListenerVector* allAtOnceListeners = getListeners(EventListenerTouchAllAtOnce::LISTENER_ID);
    if (oneByOneListeners == nullptr && allAtOnceListeners == nullptr)
        return;

    auto* touchEvent = static_cast<EventTouch*>(event);
    const bool isNeedsMutableSet = oneByOneListeners && allAtOnceListeners;
    // Callbacks may replace the event's list; walk our own copy.
    const std::vector<Touch*> originalTouches = touchEvent->getTouches();
    std::vector<Touch*> mutableTouches = originalTouches;
    // The place of the current touch in mutableTouches. With touches A, B and C and B swallowed, A
    // moves it from 0 to 1, B is erased at 1 without moving it, and C is then found at 1; the
    // second stage receives A and C.
    size_t mutableIndex = 0;

    if (oneByOneListeners) {
        for (Touch* touch : originalTouches) {
            bool isSwallowed = false;

            // Returns true when no other listener may see this touch, either because the event was
            // stopped or because the listener claimed and swallows it. With false the walk goes
            // on, so several listeners that do not swallow can claim the same touch.
            auto onTouchEvent = [&](EventListener* l) -> bool {
                auto* listener = static_cast<EventListenerTouchOneByOne*>(l);
                if (!listener->isRegistered())
                    return false;

                event->setCurrentTarget(listener->getAssociatedNode());
                bool isClaimed = false;
                const EventTouch::EventCode eventCode = touchEvent->getEventCode();
                auto& claimed = listener->m_claimedTouches;

                if (eventCode == EventTouch::EventCode::BEGAN) {
                    if (listener->onTouchBegan) {
                        isClaimed = listener->onTouchBegan(touch, event);
                        // The callback may have removed its own listener. A claim is then not
                        // recorded, as no later event will reach it to clear the claim again.
                        if (isClaimed && listener->isRegistered())
                            claimed.push_back(touch);
                    }
                } else if (std::find(claimed.begin(), claimed.end(), touch) != claimed.end()) {
                    isClaimed = true;
                    switch (eventCode) {
                    case EventTouch::EventCode::MOVED:
                        if (listener->onTouchMoved)
                            listener->onTouchMoved(touch, event);
                        break;
                    case EventTouch::EventCode::ENDED:
                    case EventTouch::EventCode::CANCELLED: {
                        const auto& callback = eventCode == EventTouch::EventCode::ENDED ? listener->onTouchEnded
                                                                                         : listener->onTouchCancelled;
                        if (callback)
                            callback(touch, event);
                        if (listener->isRegistered()) {
                            // Looked up again: the callback may have run a nested dispatch.
                            auto found = std::find(claimed.begin(), claimed.end(), touch);
                            if (found != claimed.end())
                                claimed.erase(found);
                        }
                        break;
                    }
                    default:
                        break;
                    }
                }

                if (event->isStopped()) {
                    // The callers return as soon as they see a stopped event and do not reach the
                    // final updateListeners, so the lists are brought up to date here.
                    updateListeners(event);
                    return true;
                }

                // A claim made at the beginning counts for moves and ends too, so a swallowed
                // touch stays hidden from the all-at-once listeners in its later events as well.
                // Only when both kinds of listener exist is there a list to take it out of.
                if (isClaimed && listener->isRegistered() && listener->m_needSwallow) {
                    if (isNeedsMutableSet && mutableIndex < mutableTouches.size()) {
                        mutableTouches.erase(mutableTouches.begin() + static_cast<long>(mutableIndex));
                        isSwallowed = true;
                    }
                    return true;
                }
                return false;
            };

            // Without an order by scene (a dispatch inside another after a removal), in the order by camera.
            if (cameras.empty() || m_touchSceneOrder == nullptr)
                dispatchEventToListeners(oneByOneListeners, onTouchEvent);
            else
                dispatchTouchThroughCameras(oneByOneListeners, cameras, touch, onTouchEvent);
            if (event->isStopped())
                return;
            if (!isSwallowed)
                ++mutableIndex;
        }
    }

    if (allAtOnceListeners && !mutableTouches.empty()) {
        auto onTouchesEvent = [&](EventListener* l) -> bool {
            auto* listener = static_cast<EventListenerTouchAllAtOnce*>(l);
            if (!listener->isRegistered())
                return false;

            event->setCurrentTarget(listener->getAssociatedNode());
            // A pointer to the listener's member, which avoids copying the std::function for each
            // call.
            const EventListenerTouchAllAtOnce::ccTouchesCallback* callback = nullptr;
            switch (touchEvent->getEventCode()) {
            case EventTouch::EventCode::BEGAN:
                callback = &listener->onTouchesBegan;
                break;
            case EventTouch::EventCode::MOVED:
                callback = &listener->onTouchesMoved;
                break;
            case EventTouch::EventCode::ENDED:
                callback = &listener->onTouchesEnded;
                break;
            case EventTouch::EventCode::CANCELLED:
                callback = &listener->onTouchesCancelled;
                break;
            }
            if (callback && *callback)
                (*callback)(mutableTouches, event);

            if (event->isStopped()) {
                updateListeners(event);
                return true;
            }
            return false;
        };

        dispatchEventToListeners(allAtOnceListeners, onTouchesEvent);
        if (event->isStopped())
            return;
    }

    updateListeners(event);
}

// Does for one beginning touch what dispatchEventToListeners does, but replaces the middle stretch
// with one pass per camera in the order given. A node drawn by two cameras can thus be offered the
// touch twice, the second time only if its listener did not claim it the first time.
void EventDispatcher::dispatchTouchThroughCameras(EventListenerVector* listeners, const std::vector<Camera*>& cameras,
                                                  Touch* touch, const std::function<bool(EventListener*)>& onEvent)
{
    auto offered = [](EventListener* l) { return l->isEnabled() && !l->isPaused() && l->isRegistered(); };
    auto* fixedListeners = listeners->getFixedPriorityListeners();
    size_t i = 0;
    if (fixedListeners) {
        const size_t negativeCount =
            std::min(static_cast<size_t>(std::max(listeners->getGt0Index(), 0L)), fixedListeners->size());
        for (; i < negativeCount; ++i) {
            EventListener* l = (*fixedListeners)[i];
            if (l != nullptr && offered(l) && onEvent(l))
                return;
        }
    }

    if (listeners->getSceneGraphPriorityListeners() != nullptr && m_touchSceneOrder != nullptr) {
        // Kept: a callback may sort the listeners again.
        const std::shared_ptr<const SceneOrder> order = m_touchSceneOrder;
        // The flags of all cameras together. With flags 1 and 2 this is 3: a node with mask 4
        // shares no bit and is offered the touch before the passes, while one with mask 2 waits
        // for the second camera's pass.
        unsigned short drawnFlags = 0;
        for (const Camera* camera : cameras)
            drawnFlags |= camera->getCameraFlag();
        const auto claimedAlready = [touch](EventListener* l) {
            const auto& claimed = static_cast<EventListenerTouchOneByOne*>(l)->m_claimedTouches;
            return std::find(claimed.begin(), claimed.end(), touch) != claimed.end();
        };
        // Nodes no camera of the scene draws, or that lie outside it, are offered the touch once,
        // through whatever cameras draw them, before any pass. Picked out when the order was made
        // if the same cameras draw: a tap costs no walk over a level its passes never reach.
        const auto offeredFirst = [&](const SceneOrderEntry& entry) {
            return (!entry.inScene || (entry.mask & drawnFlags) == 0) && offered(entry.listener) &&
                   onEvent(entry.listener);
        };
        // The undrawn list was worked out for the cameras known when the order was built. If the
        // flags differ now, it may name the wrong entries, so all of them are tested again.
        if (order->drawnFlags == drawnFlags) {
            for (const size_t index : order->undrawn) {
                if (offeredFirst(order->entries[index]))
                    return;
            }
        } else {
            for (const SceneOrderEntry& entry : order->entries) {
                if (offeredFirst(entry))
                    return;
            }
        }
        for (const Camera* camera : cameras) {
            // Lives for one pass, so code called from the callbacks is tied to the camera whose
            // pass is running and not to every camera.
            const touch_cameras::OfferingScope scope(camera);
            for (const SceneOrderEntry& entry : order->entries) {
                if (!entry.inScene || (entry.mask & camera->getCameraFlag()) == 0)
                    continue;
                // A listener that took the touch through a camera drawn later keeps it.
                if (offered(entry.listener) && !claimedAlready(entry.listener) && onEvent(entry.listener))
                    return;
            }
        }
    }

    // Carries on with i where the negative priorities ended, so no fixed listener is offered the
    // touch twice.
    if (fixedListeners) {
        const size_t count = fixedListeners->size();
        for (; i < count; ++i) {
            EventListener* l = (*fixedListeners)[i];
            if (l != nullptr && offered(l) && onEvent(l))
                return;
        }
    }
}

// Ends a dispatch by applying what had to wait: it purges removed entries, drops ids whose lists
// have become empty, and then lists the queued listeners. Purging comes first, so that a queued
// listener does not join a list that is about to be thrown away.
void EventDispatcher::updateListeners(Event* event)
{
    // Only the outermost dispatch may change the lists.
    if (m_inDispatch > 1)
        return;

    // An emptied vector is deleted as well, so that the sweep over the map below finds the id
    // empty.
    auto onUpdateListeners = [this](const EventListener::ListenerID& listenerID) {
        auto it = m_listenerMap.find(listenerID);
        if (it == m_listenerMap.end())
            return;
        EventListenerVector* listeners = it->second;

        if (auto* sceneGraphListeners = listeners->getSceneGraphPriorityListeners()) {
            purgeUnregistered(listeners, sceneGraphListeners);
            if (sceneGraphListeners->empty())
                listeners->clearSceneGraphListeners();
        }
        if (auto* fixedListeners = listeners->getFixedPriorityListeners()) {
            // The count of negative priorities must be taken again after an erase.
            if (purgeUnregistered(listeners, fixedListeners))
                setDirty(listenerID, DirtyFlag::FIXED_PRIORITY);
            if (fixedListeners->empty())
                listeners->clearFixedListeners();
        }
    };

    // Only a removal leaves something to purge: a dispatch that removed nothing costs nothing
    // here, however many listeners it holds. Every id that lost one is purged, not only the
    // dispatched ones: a listener removed during another kind's event (a popup's key or custom
    // listener gone with it from a tap) would otherwise stay held until its own kind's next event,
    // which may never come.
    std::vector<EventListener::ListenerID> ids;
    const auto purgeLater = [&ids](const EventListener::ListenerID& listenerID) {
        if (std::find(ids.begin(), ids.end(), listenerID) == ids.end())
            ids.push_back(listenerID);
    };
    // The ids are collected as copies before anything is purged, because purging takes listeners
    // out of this set and may destroy the ones whose ids are read here.
    for (const EventListener* listener : m_unpurgedListeners)
        purgeLater(listener->getListenerID());
    const auto withHoles = [this](const EventListener::ListenerID& listenerID) {
        auto it = m_listenerMap.find(listenerID);
        return it != m_listenerMap.end() && it->second->hasHoles();
    };
    if (event->getType() == Event::Type::TOUCH) {
        for (const auto* touchID : {&EventListenerTouchOneByOne::LISTENER_ID, &EventListenerTouchAllAtOnce::LISTENER_ID}) {
            if (withHoles(*touchID))
                purgeLater(*touchID);
        }
    } else if (withHoles(listenerIDForEvent(event))) {
        purgeLater(listenerIDForEvent(event));
    }
    for (const auto& listenerID : ids)
        onUpdateListeners(listenerID);

    // Goes through every id rather than only the purged ones, and drops the dirty flag together
    // with the lists it belonged to.
    for (auto iter = m_listenerMap.begin(); iter != m_listenerMap.end();) {
        if (iter->second->empty()) {
            m_priorityDirtyFlagMap.erase(iter->first);
            delete iter->second;
            iter = m_listenerMap.erase(iter);
        } else {
            ++iter;
        }
    }

    if (!m_toAddedListeners.empty()) {
        // Already retained when queued.
        std::vector<EventListener*> pending;
        // Swapped out so that the loop walks a vector of its own; the dispatch still counts as
        // running, and anything added meanwhile goes into the new queue. The swap leaves that
        // queue without capacity, hence the reserve.
        pending.swap(m_toAddedListeners);
        m_toAddedListeners.reserve(kPendingCapacity);
        for (EventListener* listener : pending) {
            // A listener that was removed and added again is registered once more, so the purge
            // above has kept its old entry. That entry goes here, before the new one is listed.
            if (m_relistedListeners.erase(listener) > 0)
                dropOldEntry(listener);
            forceAddEventListener(listener);
        }
    }
    m_relistedListeners.clear();
}

// Compacts the lists noted by removeEventListener. It moves entries, so it may run only while no
// dispatch is walking the lists, which dispatchEvent checks before calling it.
void EventDispatcher::closeListenerHoles()
{
    // Only holes: entries removed during a dispatch are purged as the outermost one ends.
    std::vector<EventListener::ListenerID> ids;
    ids.swap(m_idsWithHoles);
    for (const auto& listenerID : ids) {
        auto it = m_listenerMap.find(listenerID);
        // The last listener of an id may have gone after the id was noted, and the lists with it.
        if (it == m_listenerMap.end())
            continue;
        EventListenerVector* listeners = it->second;
        for (auto* list : {listeners->getSceneGraphPriorityListeners(), listeners->getFixedPriorityListeners()}) {
            if (list != nullptr && listeners->holeCount(list) > 0)
                closeHoles(listeners, list);
        }
    }
}

// Moves the remaining entries forward in their old order and renews their hints: A, hole, B
// becomes A, B, with B now at index 1. Nothing is released, because the reference behind a hole
// was given back when the hole was made.
void EventDispatcher::closeHoles(EventListenerVector* owner, std::vector<EventListener*>* list)
{
    owner->holeCount(list) = 0;
    size_t kept = 0;
    for (EventListener* l : *list) {
        if (l != nullptr) {
            l->setListIndex(kept);
            (*list)[kept++] = l;
        }
    }
    list->resize(kept);
}

// Takes out holes and unregistered entries in one go, and returns true if the list changed, which
// tells the caller that counts taken over it are out of date. Writing into the list while reading
// it works because the write position is never ahead of the read position.
bool EventDispatcher::purgeUnregistered(EventListenerVector* owner, std::vector<EventListener*>* list)
{
    const bool hadHoles = owner->holeCount(list) > 0;
    owner->holeCount(list) = 0;
    // Compacted in one pass, order kept; released only once the list is whole again.
    std::vector<EventListener*> purged;
    size_t kept = 0;
    for (EventListener* l : *list) {
        if (l == nullptr)
            continue;
        if (l->isRegistered()) {
            l->setListIndex(kept);
            (*list)[kept++] = l;
        } else {
            m_unpurgedListeners.erase(l);
            purged.push_back(l);
        }
    }
    list->resize(kept);
    // A release may run a destructor that calls back into the dispatcher, so it comes only after
    // the list has its new size and the set no longer names these listeners.
    for (EventListener* l : purged)
        l->release();
    return hadHoles || !purged.empty();
}

// Turns marked nodes into dirty flags for the ids of their listeners. Waiting until a dispatch
// means that any number of changes to the scene between two events costs one sort per id.
void EventDispatcher::updateDirtyFlagForSceneGraph()
{
    if (m_dirtyNodes.empty())
        return;
    for (Node* node : m_dirtyNodes) {
        auto it = m_nodeListenersMap.find(node);
        // The node may have lost its last listener since it was marked.
        if (it == m_nodeListenersMap.end())
            continue;
        for (EventListener* listener : *it->second)
            setDirty(listener->getListenerID(), DirtyFlag::SCENE_GRAPH_PRIORITY);
    }
    m_dirtyNodes.clear();
}

// Sorts the lists of an id only if something has marked them since the last sort, so repeated
// events of one kind usually cost just a lookup here.
void EventDispatcher::sortEventListeners(const EventListener::ListenerID& listenerID)
{
    auto it = m_priorityDirtyFlagMap.find(listenerID);
    if (it == m_priorityDirtyFlagMap.end() || it->second == DirtyFlag::NONE)
        return;
    const int dirtyFlag = static_cast<int>(it->second);
    // Cleared before the sorting, because the branch without a running scene sets it again;
    // clearing it afterwards would lose that request.
    it->second = DirtyFlag::NONE;

    if (dirtyFlag & static_cast<int>(DirtyFlag::FIXED_PRIORITY))
        sortEventListenersOfFixedPriority(listenerID);

    if (dirtyFlag & static_cast<int>(DirtyFlag::SCENE_GRAPH_PRIORITY)) {
        Node* rootNode = Director::getInstance()->getRunningScene();
        if (rootNode)
            sortEventListenersOfSceneGraphPriority(listenerID, rootNode);
        else
            m_priorityDirtyFlagMap[listenerID] = DirtyFlag::SCENE_GRAPH_PRIORITY;
    }
}

// Orders node-bound listeners by a pair of numbers, highest first: the rank of the camera, then
// the node's number from visitTarget. The pairs (1, 5), (2, 3) and (2, 4) end up as (2, 4), (2,
// 3), (1, 5), so the camera outweighs the place in the graph.
void EventDispatcher::sortEventListenersOfSceneGraphPriority(const EventListener::ListenerID& listenerID,
                                                             Node* rootNode)
{
    EventListenerVector* listeners = getListeners(listenerID);
    if (listeners == nullptr)
        return;
    auto* sceneGraphListeners = listeners->getSceneGraphPriorityListeners();
    if (sceneGraphListeners == nullptr)
        return;

    // The walk only adds to these, so numbers of an earlier sort, perhaps for nodes that have left
    // the scene, must go first.
    m_nodePriorityIndex = 0;
    m_nodePriorityMap.clear();
    visitTarget(rootNode, true);
    // Ranked by every camera, even when sorted from a callback of a touch's pass.
    const touch_cameras::OfferingScope everyCamera(nullptr);

    // Touches go first to what is drawn last: nodes of cameras drawn later come first, and among
    // nodes of one camera, the scene graph's order.
    const bool byCamera = isTouchListenerID(listenerID);
    // Each listener's node number is looked up once; a node the walk did not reach counts as 0.
    // The scene of a node under the walked root is known without a cast.
    const Scene* walkedScene = touch_cameras::sceneOf(rootNode);
    // Climbs to the topmost ancestor and compares it with the root, so it also answers for a node
    // that is detached or belongs to another tree.
    const auto inWalkedScene = [rootNode](const Node* node) {
        while (node->getParent() != nullptr)
            node = node->getParent();
        return node == rootNode;
    };
    std::vector<std::pair<std::pair<int, int>, EventListener*>> keyed;
    std::vector<bool> inScene;
    keyed.reserve(sceneGraphListeners->size());
    inScene.reserve(sceneGraphListeners->size());
    for (EventListener* listener : *sceneGraphListeners) {
        Node* node = listener->getAssociatedNode();
        if (node == nullptr) {
            // Removed during a dispatch of another event and not purged yet: it has no node, is
            // offered nothing and goes last.
            inScene.push_back(false);
            keyed.emplace_back(std::make_pair(std::numeric_limits<int>::min(), 0), listener);
            continue;
        }
        const bool walked = walkedScene != nullptr && inWalkedScene(node);
        // Stays 0 for listeners that are not for touches, which leaves the node's number to decide
        // alone.
        int rank = 0;
        if (byCamera)
            rank = walked ? touch_cameras::drawRank(node, walkedScene) : touch_cameras::drawRank(node);
        inScene.push_back(walked);
        keyed.emplace_back(std::make_pair(rank, m_nodePriorityMap[node]), listener);
    }

    // The old order is dropped even if no new one is wanted, as it describes the list before this
    // sort.
    if (listenerID == EventListenerTouchOneByOne::LISTENER_ID)
        m_touchSceneOrder.reset();
    if (listenerID == EventListenerTouchOneByOne::LISTENER_ID && m_touchSceneOrderWanted) {
        // The scene's order alone, for a touch offered one camera at a time.
        std::vector<size_t> byScene(keyed.size());
        for (size_t i = 0; i < byScene.size(); ++i)
            byScene[i] = i;
        std::stable_sort(byScene.begin(), byScene.end(),
                         [&keyed](size_t a, size_t b) { return keyed[a].first.second > keyed[b].first.second; });
        auto* order = new SceneOrder();
        order->entries.reserve(byScene.size());
        touch_cameras::forEachCamera(touch_cameras::sceneOf(rootNode), 0xFFFF, [order](const Camera* camera) {
            order->drawnFlags |= camera->getCameraFlag();
            return false;
        });
        for (const size_t i : byScene) {
            EventListener* listener = keyed[i].second;
            const Node* node = listener->getAssociatedNode();
            // A removed listener waiting for its purge has no node to take a mask from, so it does
            // not enter the order.
            if (node == nullptr)
                continue;
            unsigned short mask = node->getCameraMask();
            // A menu hits each item through the cameras that draw the item.
            if (node->getChildrenCount() > 0 && dynamic_cast<const Menu*>(node) != nullptr) {
                for (const Node* item : node->getChildren())
                    mask |= item->getCameraMask();
            }
            // The order keeps its listeners alive by itself, since a dispatch may go on walking it
            // after the lists have changed. The deleter below gives these references back.
            listener->retain();
            if (!inScene[i] || (mask & order->drawnFlags) == 0)
                order->undrawn.push_back(order->entries.size());
            order->entries.push_back({listener, mask, inScene[i]});
        }
        // The deleter runs when the last holder lets go. That may be a running
        // dispatchTouchThroughCameras with its own copy, so resetting the member from a callback
        // does not pull the order away from under it.
        m_touchSceneOrder.reset(order, [](const SceneOrder* old) {
            for (const SceneOrderEntry& entry : old->entries)
                entry.listener->release();
            delete old;
        });
    }

    // The keys were worked out beforehand, so comparing two listeners costs no lookup. std::sort
    // promises no order between equal keys, such as two listeners of one node.
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) {
        (*sceneGraphListeners)[i] = keyed[i].second;
        keyed[i].second->setListIndex(i);
    }
}

// Sorts by rising priority and stores how many are negative, which is where dispatching switches
// to the node-bound listeners. Priorities 5, -2, 1 and -1 become -2, -1, 1, 5 with an index of 2.
void EventDispatcher::sortEventListenersOfFixedPriority(const EventListener::ListenerID& listenerID)
{
    EventListenerVector* listeners = getListeners(listenerID);
    if (listeners == nullptr)
        return;
    auto* fixedListeners = listeners->getFixedPriorityListeners();
    if (fixedListeners == nullptr)
        return;

    std::sort(fixedListeners->begin(), fixedListeners->end(), [](EventListener* l1, EventListener* l2) {
        return l1->getFixedPriority() < l2->getFixedPriority();
    });

    long index = 0;
    for (EventListener* listener : *fixedListeners) {
        if (listener->getFixedPriority() >= 0)
            break;
        ++index;
    }
    listeners->setGt0Index(index);
    for (size_t i = 0; i < fixedListeners->size(); ++i)
        (*fixedListeners)[i]->setListIndex(i);
}

// Null means that the id has no lists. The result belongs to m_listenerMap and is gone once the
// id's entry is erased.
EventDispatcher::EventListenerVector* EventDispatcher::getListeners(const EventListener::ListenerID& listenerID)
{
    auto it = m_listenerMap.find(listenerID);
    return it != m_listenerMap.end() ? it->second : nullptr;
}

// Unregisters every listener of one id, both listed and queued. Outside a dispatch the lists go at
// once; during one the entries stay and are noted for the purge, as with a single removal.
void EventDispatcher::removeEventListenersForListenerID(const EventListener::ListenerID& listenerIDRef)
{
    // Copied: the reference may point into a listener that this call releases.
    const EventListener::ListenerID listenerID = listenerIDRef;

    auto it = m_listenerMap.find(listenerID);
    if (it != m_listenerMap.end()) {
        EventListenerVector* listeners = it->second;
        auto removeAllListenersInVector = [this, listeners](std::vector<EventListener*>* listenerVector) {
            if (listenerVector == nullptr)
                return;
            for (EventListener* l : *listenerVector) {
                if (l == nullptr)
                    continue;
                // Unregistered first, so that a dispatch still walking this list passes over the
                // listener from now on.
                l->setRegistered(false);
                if (Node* node = l->getAssociatedNode()) {
                    dissociateNodeAndEventListener(node, l);
                    l->setAssociatedNode(nullptr);
                }
                if (m_inDispatch == 0)
                    m_unpurgedListeners.erase(l);
                else
                    m_unpurgedListeners.insert(l);
            }
            if (m_inDispatch == 0) {
                // Emptied before the releases, so that no destructor sees a half-emptied list.
                std::vector<EventListener*> released;
                released.swap(*listenerVector);
                listeners->holeCount(listenerVector) = 0;
                for (EventListener* l : released) {
                    if (l != nullptr)
                        l->release();
                }
            }
        };
        removeAllListenersInVector(listeners->getSceneGraphPriorityListeners());
        removeAllListenersInVector(listeners->getFixedPriorityListeners());
        m_priorityDirtyFlagMap.erase(listenerID);
        if (listenerID == EventListenerTouchOneByOne::LISTENER_ID)
            m_touchSceneOrder.reset();

        // During a dispatch this object may be the one being walked, so it is left for
        // updateListeners to delete.
        if (m_inDispatch == 0) {
            delete listeners;
            m_listenerMap.erase(it);
        }
    }

    for (auto iter = m_toAddedListeners.begin(); iter != m_toAddedListeners.end();) {
        EventListener* l = *iter;
        // The id is compared before the release, after which the listener may no longer exist.
        if (l->getListenerID() == listenerID) {
            l->setRegistered(false);
            l->release();
            iter = m_toAddedListeners.erase(iter);
        } else {
            ++iter;
        }
    }
}

// Maps a listener type to the id its listeners share. A type without a case here removes nothing.
void EventDispatcher::removeEventListenersForType(EventListener::Type listenerType)
{
    switch (listenerType) {
    case EventListener::Type::TOUCH_ONE_BY_ONE:
        removeEventListenersForListenerID(EventListenerTouchOneByOne::LISTENER_ID);
        break;
    case EventListener::Type::TOUCH_ALL_AT_ONCE:
        removeEventListenersForListenerID(EventListenerTouchAllAtOnce::LISTENER_ID);
        break;
    case EventListener::Type::KEYBOARD:
        removeEventListenersForListenerID(EventListenerKeyboard::LISTENER_ID);
        break;
    case EventListener::Type::MOUSE:
        removeEventListenersForListenerID(EventListenerMouse::LISTENER_ID);
        break;
    case EventListener::Type::ACCELERATION:
        removeEventListenersForListenerID(EventListenerAcceleration::LISTENER_ID);
        break;
    default:
        break;
    }
}

void EventDispatcher::removeCustomEventListeners(const std::string& customEventName)
{
    // Custom listeners are filed under the event's name, so the name itself serves as the id, as
    // it does when a custom event is dispatched.
    removeEventListenersForListenerID(customEventName);
}

void EventDispatcher::removeAllEventListeners()
{
    // The ids are copied first, because each removal may erase entries of the map being read.
    // Queued listeners go only if their id already has lists.
    std::vector<EventListener::ListenerID> types;
    types.reserve(m_listenerMap.size());
    for (const auto& entry : m_listenerMap) {
        if (m_internalCustomListenerIDs.find(entry.first) == m_internalCustomListenerIDs.end())
            types.push_back(entry.first);
    }
    for (const auto& type : types)
        removeEventListenersForListenerID(type);
}

// Marks the node and everything below it, because moving a node changes the drawing order of its
// whole subtree. Nodes without listeners are not recorded but are still passed through to their
// children.
void EventDispatcher::setDirtyForNode(Node* node)
{
    if (m_nodeListenersMap.find(node) != m_nodeListenersMap.end())
        m_dirtyNodes.insert(node);
    for (Node* child : node->getSceneChildren())
        setDirtyForNode(child);
}

// Flags for the same id add up until the next sort: a request for the fixed list followed by one
// for the node-bound list leaves both pending, and neither replaces the other.
void EventDispatcher::setDirty(const EventListener::ListenerID& listenerID, DirtyFlag flag)
{
    auto it = m_priorityDirtyFlagMap.find(listenerID);
    if (it == m_priorityDirtyFlagMap.end())
        m_priorityDirtyFlagMap.emplace(listenerID, flag);
    else
        it->second = static_cast<DirtyFlag>(static_cast<int>(flag) | static_cast<int>(it->second));
}

} // namespace mica
