/*
 * Drives the running scene's dispatcher with small recording listeners and compares the order of
 * their callbacks with an expected list. Recorders add their name to `calls` when the event
 * "probe" arrives; dispatchProbe clears that list, sends the event and returns what came,
 * including calls from nested dispatches. The touch tests extend the same fixture with two fixed
 * touches and send them through their phases. Many cases change registrations from inside a
 * callback and then look at the next dispatch and at reference counts, since such changes are
 * completed only when the running dispatch ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/base/AutoreleasePool.h"
#include "core/base/PoolManager.h"
#include "core/event/EventAcceleration.h"
#include "core/event/EventCustom.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventKeyboard.h"
#include "core/event/EventListenerAcceleration.h"
#include "core/event/EventListenerCustom.h"
#include "core/event/EventListenerKeyboard.h"
#include "core/event/EventListenerTouch.h"
#include "core/event/EventTouch.h"
#include "core/event/Touch.h"
#include "scene/Node.h"
#include "scene/ProtectedNode.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

// A node the test owns outright, so that it can be destroyed mid-test.
class OwnedNode : public Node {
public:
    // The public constructor allows plain new, so no autorelease pool holds the node, and once its
    // parent has let go the test's release destroys it on the spot.
    OwnedNode() = default;
};

// Supplies the recording helpers. The listeners capture the fixture to reach `calls`, so they are
// of use only while it lives.
class EventDispatcherTest : public test::RunningSceneFixture {
protected:
    // Creates a listener for "probe" without registering it. The name is noted before `extra`
    // runs, so when `extra` dispatches again the outer listener's entry stands ahead of the nested
    // ones. Name and function are copied into the callback, which is called long after this
    // function has returned.
    EventListenerCustom* recorder(const std::string& name, std::function<void(EventCustom*)> extra = {})
    {
        return EventListenerCustom::create("probe", [this, name, extra](EventCustom* event) {
            calls.push_back(name);
            if (extra)
                extra(event);
        });
    }
    void addFixed(const std::string& name, int priority) { dispatcher->addEventListenerWithFixedPriority(recorder(name), priority); }
    void addSceneGraph(const std::string& name, Node* node)
    {
        dispatcher->addEventListenerWithSceneGraphPriority(recorder(name), node);
    }
    Node* child(Node* parent, int localZ = 0)
    {
        Node* node = Node::create();
        parent->addChild(node, localZ);
        return node;
    }
    // Returns a copy, so a result stays valid when the next dispatch clears the list.
    std::vector<std::string> dispatchProbe()
    {
        calls.clear();
        dispatcher->dispatchCustomEvent("probe");
        return calls;
    }

    std::vector<std::string> calls;
};

// The scene graph part runs opposite to the drawing order, so what lies on top hears the event
// first. Fixed priorities run from low to high, with those below zero ahead of the nodes and those
// above zero behind them.
TEST_F(EventDispatcherTest, CallsNegativeFixedThenFrontMostNodesThenPositiveFixed)
{
    struct Case {
        const char* name;
        std::function<void()> build;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"fixed below zero, scene graph, fixed above zero",
         [this] {
             addFixed("fixed 5", 5);
             addFixed("fixed -10", -10);
             addSceneGraph("node", child(scene));
         },
         {"fixed -10", "node", "fixed 5"}},
        {"child above its parent comes first",
         [this] {
             Node* parent = child(scene);
             addSceneGraph("parent", parent);
             addSceneGraph("child z 1", child(parent, 1));
         },
         {"child z 1", "parent"}},
        {"child below its parent comes after it",
         [this] {
             // A child with negative z is drawn before its parent and so lies behind it. It is
             // registered first here to show that registration order does not decide.
             Node* parent = child(scene);
             addSceneGraph("child z -1", child(parent, -1));
             addSceneGraph("parent", parent);
         },
         {"parent", "child z -1"}},
        {"later sibling comes first",
         [this] {
             addSceneGraph("first", child(scene));
             addSceneGraph("second", child(scene));
         },
         {"second", "first"}},
        {"higher global Z comes first whatever the tree order",
         [this] {
             // This node is the older sibling and would come second by tree order alone; its
             // global Z of 1 puts it ahead of the 0 of the other.
             Node* top = child(scene);
             top->setGlobalZOrder(1);
             addSceneGraph("global 1", top);
             addSceneGraph("global 0", child(scene));
         },
         {"global 1", "global 0"}},
        {"parts of a protected node are ordered as they are drawn around it and its children",
         [this] {
             // From back to front the drawing order is part -1, the node, part 1, the child of
             // part 1, then the ordinary child. The expected list is exactly the reverse.
             ProtectedNode* node = ProtectedNode::create();
             scene->addChild(node);
             Node* above = Node::create();
             Node* below = Node::create();
             node->addProtectedChild(above, 1);
             node->addProtectedChild(below, -1);
             addSceneGraph("node", node);
             addSceneGraph("part z 1", above);
             addSceneGraph("part z -1", below);
             addSceneGraph("in part", child(above));
             addSceneGraph("child", child(node));
         },
         {"child", "in part", "part z 1", "node", "part z -1"}},
        {"running node outside the scene comes last",
         [this] {
             Node* outside = Node::create();
             // Makes the node run without a parent. Its listener would otherwise stay paused, and
             // the case could not show where a node that the scene does not contain is placed.
             outside->onEnter();
             addSceneGraph("outside", outside);
             addSceneGraph("inside", child(scene));
         },
         {"inside", "outside"}},
    };
    for (const auto& c : cases) {
        // Listeners and nodes of the case before are removed, so each build starts from an empty
        // scene and the names in the result are its own.
        dispatcher->removeAllEventListeners();
        scene->removeAllChildren();
        c.build();
        EXPECT_EQ(dispatchProbe(), c.expected) << c.name;
    }
}

TEST_F(EventDispatcherTest, ResortsAfterZOrderAndPriorityChanges)
{
    Node* a = child(scene);
    addSceneGraph("a", a);
    addSceneGraph("b", child(scene));
    EXPECT_EQ(dispatchProbe(), (std::vector<std::string>{"b", "a"}));

    // Nothing is registered or removed here: the changed Z alone has to make the dispatcher sort
    // again before the next event.
    a->setGlobalZOrder(2);
    EXPECT_EQ(dispatchProbe(), (std::vector<std::string>{"a", "b"}));

    auto* fixed = recorder("fixed");
    dispatcher->addEventListenerWithFixedPriority(fixed, 3);
    EXPECT_EQ(dispatchProbe(), (std::vector<std::string>{"a", "b", "fixed"}));
    // Going from 3 to -3 carries the listener across the whole scene graph group, from last place
    // to first, without a new registration.
    dispatcher->setPriority(fixed, -3);
    EXPECT_EQ(dispatchProbe(), (std::vector<std::string>{"fixed", "a", "b"}));
}

TEST_F(EventDispatcherTest, DisabledDispatcherDropsEvents)
{
    addFixed("fixed", 1);
    dispatcher->setEnabled(false);
    EXPECT_TRUE(dispatchProbe().empty());
    // Events sent while disabled are dropped and not kept for later: after this line the recorder
    // is called once, for the new event only.
    dispatcher->setEnabled(true);
    EXPECT_EQ(dispatchProbe(), std::vector<std::string>{"fixed"});
}

TEST_F(EventDispatcherTest, StopPropagationEndsTheDispatch)
{
    dispatcher->addEventListenerWithFixedPriority(recorder("stopper", [](EventCustom* e) { e->stopPropagation(); }), 1);
    addFixed("later", 2);
    EXPECT_EQ(dispatchProbe(), std::vector<std::string>{"stopper"});
}

TEST_F(EventDispatcherTest, CustomEventCarriesUserDataAndCurrentTarget)
{
    int payload = 7;
    void* seenData = nullptr;
    // A start value that is neither null nor a real node, so an untouched variable cannot pass for
    // either result. It is compared and never followed.
    Node* seenTarget = reinterpret_cast<Node*>(1);
    Node* node = child(scene);
    dispatcher->addEventListenerWithSceneGraphPriority(recorder("node", [&](EventCustom* e) {
        seenData = e->getUserData();
        seenTarget = e->getCurrentTarget();
    }), node);
    dispatcher->dispatchCustomEvent("probe", &payload);
    EXPECT_EQ(seenData, &payload);
    EXPECT_EQ(seenTarget, node);

    auto* listener = dispatcher->addCustomEventListener("other", [&](EventCustom* e) { seenTarget = e->getCurrentTarget(); });
    EXPECT_TRUE(listener->isRegistered());
    // This shorthand registers with fixed priority 1, which places the listener behind those of
    // nodes.
    EXPECT_EQ(listener->getFixedPriority(), 1);
    dispatcher->dispatchCustomEvent("other");
    EXPECT_EQ(seenTarget, nullptr) << "fixed-priority listeners have no target";

    // Without a callback the caller still gets a listener back but it is not registered, so a null
    // check on the result does not tell whether it will be called.
    auto* unavailable = dispatcher->addCustomEventListener("other", nullptr);
    ASSERT_NE(unavailable, nullptr);
    EXPECT_FALSE(unavailable->isRegistered());
}

TEST_F(EventDispatcherTest, RemovalDuringDispatchIsDeferredUntilTheOutermostEnds)
{
    auto* removed = recorder("removed");
    // The test's own reference keeps the listener alive after the dispatcher lets go, so its count
    // can still be read.
    removed->retain();
    unsigned int countInsideCallback = 0;
    dispatcher->addEventListenerWithFixedPriority(recorder("remover", [&](EventCustom*) {
        dispatcher->removeEventListener(removed);
        countInsideCallback = removed->getReferenceCount();
    }), 1);
    dispatcher->addEventListenerWithFixedPriority(removed, 2);
    // Taken once the dispatcher holds the listener. The checks compare with this number and not
    // with a fixed one, so other holders make no difference.
    const unsigned int countBefore = removed->getReferenceCount();

    // The removed listener is skipped at once although it is still held: removal stops the calls
    // immediately, and only the release waits.
    EXPECT_EQ(dispatchProbe(), std::vector<std::string>{"remover"});
    EXPECT_EQ(countInsideCallback, countBefore) << "still held while the dispatch runs";
    EXPECT_EQ(removed->getReferenceCount(), countBefore - 1) << "released when the dispatch ends";
    EXPECT_FALSE(removed->isRegistered());
    removed->release();
}

TEST_F(EventDispatcherTest, ListenerAddedDuringDispatchJoinsAfterIt)
{
    bool added = false;
    dispatcher->addEventListenerWithFixedPriority(recorder("adder", [&](EventCustom*) {
        // Adds the second listener on the first dispatch only; otherwise every probe would bring
        // one more "late".
        if (!added) {
            added = true;
            addFixed("late", 2);
        }
    }), 1);
    // Priority 2 lies after the running listener, so "late" would be called in this very dispatch
    // if it joined the list right away.
    EXPECT_EQ(dispatchProbe(), std::vector<std::string>{"adder"});
    EXPECT_EQ(dispatchProbe(), (std::vector<std::string>{"adder", "late"}));
}

TEST_F(EventDispatcherTest, NestedDispatchAfterRemovalLeavesOuterListsIntact)
{
    int depth = 0;
    EventListenerCustom* victim = recorder("victim");
    dispatcher->addEventListenerWithFixedPriority(recorder("outer", [&](EventCustom*) {
        if (depth++ == 0) {
            dispatcher->removeEventListener(victim);
            dispatcher->dispatchCustomEvent("probe");
        }
    }), 1);
    dispatcher->addEventListenerWithFixedPriority(victim, 2);
    addFixed("last", 3);

    // The outer listener removes the victim and dispatches again, which calls "outer" and "last".
    // Back in the first dispatch the victim is skipped and "last" follows, giving two of each. If
    // the nested dispatch took the victim out of the list as it ended, the outer one would be
    // walking a list that had shifted under it.
    EXPECT_EQ(dispatchProbe(), (std::vector<std::string>{"outer", "outer", "last", "last"}));
    EXPECT_EQ(dispatchProbe(), (std::vector<std::string>{"outer", "last"}));
}

TEST_F(EventDispatcherTest, ListenerRemovedAndAddedAgainDuringDispatchIsListedOnce)
{
    struct Case {
        const char* name;
        bool removeAgain;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"removed and added again", false, {"again", "juggler"}},
        {"removed, added and removed again", true, {"juggler"}},
    };
    for (const auto& c : cases) {
        dispatcher->removeAllEventListeners();
        EventListenerCustom* again = recorder("again");
        bool done = false;
        dispatcher->addEventListenerWithFixedPriority(recorder("juggler", [&](EventCustom*) {
            // The exchange happens in the first dispatch only, so the second shows the settled
            // list.
            if (done)
                return;
            done = true;
            dispatcher->removeEventListener(again);
            // The new registration differs from the old one, fixed priority 2. Called through the
            // scene, "again" comes ahead of "juggler" at 1; through a leftover of the old entry it
            // would come behind.
            dispatcher->addEventListenerWithSceneGraphPriority(again, scene);
            if (c.removeAgain)
                dispatcher->removeEventListener(again);
        }), 1);
        dispatcher->addEventListenerWithFixedPriority(again, 2);
        // This result is not checked: the dispatch only serves to run the exchange, and the next
        // one shows what is left of it.
        dispatchProbe();
        EXPECT_EQ(dispatchProbe(), c.expected) << c.name;
        EXPECT_EQ(again->isRegistered(), !c.removeAgain) << c.name;
    }
}

TEST_F(EventDispatcherTest, ListenerRemovedDuringAnotherEventAndAddedAfterItIsListedOnce)
{
    // Removed while "other" is dispatched, from a list that dispatch does not walk; registering
    // it again after must not list it twice nor hold it twice.
    EventListenerCustom* again = recorder("again");
    again->retain();
    dispatcher->addEventListenerWithFixedPriority(again, 2);
    const unsigned int countBefore = again->getReferenceCount();
    // Removing from inside a callback of "other" defers the work to the end of that event, while
    // the list to be tidied belongs to "probe".
    dispatcher->addCustomEventListener("other", [&](EventCustom*) { dispatcher->removeEventListener(again); });
    dispatcher->dispatchCustomEvent("other");
    EXPECT_FALSE(again->isRegistered());
    EXPECT_EQ(again->getReferenceCount(), countBefore - 1) << "let go as the other event ended";

    dispatcher->addEventListenerWithFixedPriority(again, 2);
    EXPECT_EQ(again->getReferenceCount(), countBefore) << "held once for its one registration";
    // A leftover of the first registration would show here as a second "again", or in the count
    // above as one reference too many.
    EXPECT_EQ(dispatchProbe(), std::vector<std::string>{"again"});

    dispatcher->removeEventListener(again);
    EXPECT_TRUE(dispatchProbe().empty());
    EXPECT_EQ(again->getReferenceCount(), countBefore - 1);
    again->release();
}

// The expected list loses the same name at each removal, so the survivors must keep their relative
// order wherever the gaps fall.
TEST_F(EventDispatcherTest, RemovalInAnyOrderKeepsTheRestInOrder)
{
    // Fixed and node listeners, removed outside a dispatch in several orders, with a dispatch
    // after every removal or only at the end.
    struct Case {
        const char* name;
        std::vector<int> order;
    };
    const std::vector<Case> cases = {
        {"oldest first", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"newest first", {7, 6, 5, 4, 3, 2, 1, 0}},
        {"every other", {0, 2, 4, 6, 1, 3, 5, 7}},
        {"from the middle out", {3, 4, 2, 5, 1, 6, 0, 7}},
        {"some only", {1, 6, 2}},
    };
    for (const auto& c : cases) {
        // With a dispatch in between, the lists are used after each single removal; without one,
        // several removals pile up before the next event.
        for (const bool dispatchBetween : {true, false}) {
            const std::string label = std::string(c.name) + (dispatchBetween ? ", dispatched between" : ", at the end");
            dispatcher->removeAllEventListeners();
            Node* layer = child(scene);
            // Listeners 0-3 have priorities -1..-4 (called 3, 2, 1, 0); 4-7 follow nodes, the
            // newest node first (7, 6, 5, 4).
            std::vector<EventListener*> listeners;
            for (int i = 0; i < 4; ++i) {
                listeners.push_back(recorder(std::to_string(i)));
                dispatcher->addEventListenerWithFixedPriority(listeners.back(), -1 - i);
            }
            for (int i = 4; i < 8; ++i) {
                listeners.push_back(recorder(std::to_string(i)));
                dispatcher->addEventListenerWithSceneGraphPriority(listeners.back(), child(layer));
            }
            std::vector<std::string> expected = {"3", "2", "1", "0", "7", "6", "5", "4"};
            EXPECT_EQ(dispatchProbe(), expected) << label;

            // The listener removed first is watched: the rest of the removals follow it, and it is
            // registered again at the end.
            EventListener* first = listeners[static_cast<size_t>(c.order.front())];
            first->retain();
            const unsigned int firstCount = first->getReferenceCount();
            for (int i : c.order) {
                dispatcher->removeEventListener(listeners[static_cast<size_t>(i)]);
                expected.erase(std::find(expected.begin(), expected.end(), std::to_string(i)));
                if (dispatchBetween)
                    EXPECT_EQ(dispatchProbe(), expected) << label;
            }
            // No dispatch is running during these removals, so the dispatcher's reference goes at
            // once, and with it exactly one count.
            EXPECT_EQ(first->getReferenceCount(), firstCount - 1) << label << ": released at removal";
            EXPECT_FALSE(first->isRegistered()) << label;
            EXPECT_EQ(dispatchProbe(), expected) << label;

            // Registered again, it is listed once, in its place by priority.
            dispatcher->addEventListenerWithFixedPriority(first, 1);
            // Priority 1 comes after the nodes, so the name goes to the end. For the order 1, 6, 2
            // the list left is 3, 0, 7, 5, 4 and becomes 3, 0, 7, 5, 4, 1.
            expected.push_back(std::to_string(c.order.front()));
            EXPECT_EQ(dispatchProbe(), expected) << label;
            first->release();
            layer->removeFromParent();
        }
    }
}

TEST_F(EventDispatcherTest, ListenerRemovedOutsideADispatchAndAddedDuringOneWaitsForTheNext)
{
    EventListenerCustom* again = recorder("again");
    again->retain();
    addFixed("head", 1);
    dispatcher->addEventListenerWithFixedPriority(again, 3);
    addFixed("tail", 4);
    // Removed with no dispatch running and with none between here and the new registration, so
    // "again" comes back before any event has passed over the list.
    dispatcher->removeEventListener(again);
    bool added = false;
    dispatcher->addEventListenerWithFixedPriority(recorder("adder", [&](EventCustom*) {
        if (!added) {
            added = true;
            // Priority 3 lies between the running "adder" at 2 and "tail" at 4, a place this
            // dispatch has yet to pass. It must still skip "again", which joins from the next
            // event on.
            dispatcher->addEventListenerWithFixedPriority(again, 3);
        }
    }), 2);
    EXPECT_EQ(dispatchProbe(), (std::vector<std::string>{"head", "adder", "tail"}));
    EXPECT_EQ(dispatchProbe(), (std::vector<std::string>{"head", "adder", "again", "tail"}));
    again->release();
}

TEST_F(EventDispatcherTest, TouchListenersOfALayerFreedBeforeAnyTouchAreGone)
{
    // The nodes go oldest first, each taking its listener along.
    std::vector<std::string> touched;
    auto addTouch = [&](const std::string& name, Node* node) {
        auto* listener = EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [&touched, name](Touch*, Event*) {
            touched.push_back(name);
            // Returning false leaves the touch unclaimed, so each listener still present gets to
            // see it and would be counted.
            return false;
        };
        dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
    };
    auto* layer = new OwnedNode();
    layer->init();
    scene->addChild(layer);
    for (int i = 0; i < 5; ++i)
        addTouch("layer", child(layer));
    // Registered after the layer's listeners and on a node of its own, so it shows that their
    // removal leaves the others of the same kind alone.
    addTouch("survivor", child(scene));
    layer->removeFromParent();
    layer->release();

    Touch touch;
    touch.setTouchInfo(0, 1, 1);
    EventTouch event;
    event.setEventCode(EventTouch::EventCode::BEGAN);
    event.setTouches({&touch});
    // The first touch event of the test. Five listeners have gone since they were registered, and
    // only the one outside the layer may answer.
    dispatcher->dispatchEvent(&event);
    EXPECT_EQ(touched, std::vector<std::string>{"survivor"});
}

TEST_F(EventDispatcherTest, NegativeCountStaysRightAfterNestedSortAndPurge)
{
    // The nested dispatch sorts while the removed listener is still listed; the count of
    // negative priorities it takes must not outlive the purge.
    bool first = true;
    // Declared ahead of its creation because the callback names the very listener it belongs to;
    // the capture by reference sees the pointer once it has been set.
    EventListenerCustom* removedFirst = nullptr;
    removedFirst = recorder("-5", [&](EventCustom*) {
        if (first) {
            first = false;
            dispatcher->removeEventListener(removedFirst);
            dispatcher->dispatchCustomEvent("probe");
        }
    });
    dispatcher->addEventListenerWithFixedPriority(removedFirst, -5);
    addFixed("-3", -3);
    addFixed("2", 2);
    addSceneGraph("node", child(scene));

    dispatchProbe();
    // With -5 listed, two priorities are negative; after it is purged, -3 and 2 remain and only
    // one is. A count still at 2 would place "2" in the group before the nodes, giving "-3", "2",
    // "node".
    EXPECT_EQ(dispatchProbe(), (std::vector<std::string>{"-3", "node", "2"}));
}

TEST_F(EventDispatcherTest, RefusesBrokenRegistrationsWithALogLine)
{
    struct Case {
        const char* name;
        std::function<void(EventListenerCustom*)> registerTwice;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"already registered",
         [this](EventListenerCustom* l) {
             dispatcher->addEventListenerWithFixedPriority(l, 1);
             // The second registration has to be refused without harming the first, which stays in
             // place with priority 1.
             dispatcher->addEventListenerWithSceneGraphPriority(l, scene);
         },
         "EventDispatcher: addEventListenerWithSceneGraphPriority: listener 'probe' is already registered\n"},
        {"scene graph without node",
         [this](EventListenerCustom* l) { dispatcher->addEventListenerWithSceneGraphPriority(l, nullptr); },
         "EventDispatcher: addEventListenerWithSceneGraphPriority: listener 'probe' needs a node\n"},
        {"fixed priority zero",
         [this](EventListenerCustom* l) { dispatcher->addEventListenerWithFixedPriority(l, 0); },
         "EventDispatcher: addEventListenerWithFixedPriority: listener 'probe' needs a non-zero priority\n"},
        {"null listener",
         [this](EventListenerCustom*) { dispatcher->addEventListenerWithFixedPriority(nullptr, 1); },
         "EventDispatcher: addEventListenerWithFixedPriority: null listener\n"},
    };
    for (const auto& c : cases) {
        dispatcher->removeAllEventListeners();
        // A capture of its own for each case, so the comparison demands exactly one line and not
        // just a matching one among others.
        test::LogCapture capture;
        c.registerTwice(recorder(c.name));
        EXPECT_EQ(capture.lines(), std::vector<std::string>{c.message}) << c.name;
        // The listener registered before the refused attempt is still called once; in the other
        // cases nothing was registered. Two calls would mean the refused registration went through
        // after all.
        EXPECT_LE(dispatchProbe().size(), 1u) << c.name;
    }
}

TEST_F(EventDispatcherTest, EmptyBaseCallbacksAreNeverCalled)
{
    // A touch listener filed under its id has no base callback; an event of that name must not
    // reach it.
    auto* touch = EventListenerTouchOneByOne::create();
    bool began = false;
    // Assigns and returns in one step: the flag records that the callback ran, and the touch would
    // be claimed.
    touch->onTouchBegan = [&](Touch*, Event*) { return began = true; };
    dispatcher->addEventListenerWithFixedPriority(touch, 1);
    dispatcher->dispatchCustomEvent(EventListenerTouchOneByOne::LISTENER_ID);
    EXPECT_FALSE(began);

    dispatcher->addEventListenerWithFixedPriority(EventListenerAcceleration::create(nullptr), 1);
    Acceleration sample;
    EventAcceleration event(sample);
    // No expectation follows, since getting past this line is the check: a call to the missing
    // callback would end the test.
    dispatcher->dispatchEvent(&event);
}

TEST_F(EventDispatcherTest, RemovalByTypeAndRemoveAllKeepWhatTheyMust)
{
    addFixed("custom", 1);
    // Removal by these two types takes no custom listener out, so the recorder must still answer.
    // Custom listeners are removed by event name, as at the end of this test.
    dispatcher->removeEventListenersForType(EventListener::Type::CUSTOM);
    dispatcher->removeEventListenersForType(EventListener::Type::FOCUS);
    EXPECT_EQ(dispatchProbe(), std::vector<std::string>{"custom"});

    bool internalCalled = false;
    dispatcher->addCustomEventListener("event_come_to_background", [&](EventCustom*) { internalCalled = true; });
    // Takes the recorder but spares the listener for "event_come_to_background", which must still
    // be called below.
    dispatcher->removeAllEventListeners();
    EXPECT_TRUE(dispatchProbe().empty());
    dispatcher->dispatchCustomEvent("event_come_to_background");
    EXPECT_TRUE(internalCalled);

    addFixed("again", 1);
    dispatcher->removeCustomEventListeners("probe");
    EXPECT_TRUE(dispatchProbe().empty());
}

TEST_F(EventDispatcherTest, NodeListenersFollowTheNodesRunningState)
{
    Node* node = Node::create();
    // The node has not entered the scene, so its listener is registered but paused. Entering the
    // scene is enough to wake it, with no second registration.
    addSceneGraph("node", node);
    EXPECT_TRUE(dispatchProbe().empty()) << "paused until the node runs";

    scene->addChild(node);
    EXPECT_EQ(dispatchProbe(), std::vector<std::string>{"node"});

    node->pause();
    EXPECT_TRUE(dispatchProbe().empty());
    node->resume();
    EXPECT_EQ(dispatchProbe(), std::vector<std::string>{"node"});

    // With false the listener is only paused and stays registered, which is why adding the node
    // again brings the calls back by itself.
    node->removeFromParentAndCleanup(false);
    EXPECT_TRUE(dispatchProbe().empty()) << "leaving the scene pauses them";
    scene->addChild(node);
    EXPECT_EQ(dispatchProbe(), std::vector<std::string>{"node"});
}

TEST_F(EventDispatcherTest, ReusedListenerWaitsForItsNewNodeToRun)
{
    struct Case {
        const char* name;
        std::function<void(EventListenerCustom*)> firstRegistration;
    };
    const std::vector<Case> cases = {
        {"first on a running node", [this](EventListenerCustom* l) { dispatcher->addEventListenerWithSceneGraphPriority(l, child(scene)); }},
        {"first with a fixed priority", [this](EventListenerCustom* l) { dispatcher->addEventListenerWithFixedPriority(l, 1); }},
    };
    for (const auto& c : cases) {
        dispatcher->removeAllEventListeners();
        EventListenerCustom* moved = recorder("moved");
        c.firstRegistration(moved);
        EXPECT_EQ(dispatchProbe(), std::vector<std::string>{"moved"}) << c.name;
        // Until this line the listener was active. If the new registration kept that state instead
        // of taking it from the new node, the next probe would call it although that node is not
        // running.
        dispatcher->removeEventListener(moved);

        Node* outside = Node::create();
        dispatcher->addEventListenerWithSceneGraphPriority(moved, outside);
        EXPECT_TRUE(dispatchProbe().empty()) << c.name << ": its new node is not running";
        // The listener follows its new node from here, so the node's entry into the scene has to
        // wake it.
        scene->addChild(outside);
        EXPECT_EQ(dispatchProbe(), std::vector<std::string>{"moved"}) << c.name;
    }
}

// Without the extra argument an operation stops at the node itself, so the child's listener keeps
// answering; with true it covers the nodes below as well, and nothing is left to call.
TEST_F(EventDispatcherTest, TargetOperationsReachDescendantsOnlyWhenRecursive)
{
    struct Case {
        const char* name;
        std::function<void(EventDispatcher*, Node*)> apply;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"remove", [](EventDispatcher* d, Node* n) { d->removeEventListenersForTarget(n); }, {"child"}},
        {"remove recursively", [](EventDispatcher* d, Node* n) { d->removeEventListenersForTarget(n, true); }, {}},
        {"pause", [](EventDispatcher* d, Node* n) { d->pauseEventListenersForTarget(n); }, {"child"}},
        {"pause recursively", [](EventDispatcher* d, Node* n) { d->pauseEventListenersForTarget(n, true); }, {}},
    };
    for (const auto& c : cases) {
        dispatcher->removeAllEventListeners();
        // The parent of the case before may still hold paused listeners, so each case gets fresh
        // nodes.
        scene->removeAllChildren();
        Node* parent = child(scene);
        addSceneGraph("parent", parent);
        addSceneGraph("child", child(parent));
        c.apply(dispatcher, parent);
        EXPECT_EQ(dispatchProbe(), c.expected) << c.name;
    }
}

TEST_F(EventDispatcherTest, DestroyedNodeTakesItsListenersAlong)
{
    auto* node = new OwnedNode();
    scene->addChild(node);
    auto* listener = recorder("node");
    listener->retain();
    dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
    // The parent gives up its reference and the next line gives up the last one, so the node is
    // destroyed while the test still holds the listener.
    node->removeFromParent();
    node->release();
    EXPECT_FALSE(listener->isRegistered());
    // The listener outlives its node here and must not be left pointing at it.
    EXPECT_EQ(listener->getAssociatedNode(), nullptr);
    EXPECT_TRUE(dispatchProbe().empty());
    listener->release();
}

// ---- touches ----

class TouchDispatchTest : public EventDispatcherTest {
protected:
    void SetUp() override
    {
        EventDispatcherTest::SetUp();
        // The ids 1 and 2 appear in the recorded lines and are what the `claims` lists refer to.
        first.setTouchInfo(1, 10, 10);
        second.setTouchInfo(2, 20, 20);
    }

    // Sends one event holding just the given touches and returns the callbacks it caused. The two
    // Touch objects are reused from phase to phase because listeners remember claims by pointer.
    std::vector<std::string> dispatchTouches(EventTouch::EventCode code, std::vector<Touch*> touches)
    {
        calls.clear();
        EventTouch event;
        event.setEventCode(code);
        event.setTouches(touches);
        dispatcher->dispatchEvent(&event);
        return calls;
    }
    std::vector<std::string> dispatchBoth(EventTouch::EventCode code) { return dispatchTouches(code, {&first, &second}); }

    // Claims the touches whose id is in `claims`; records every callback.
    EventListenerTouchOneByOne* oneByOne(const std::string& name, Node* node, std::vector<int> claims, bool swallow)
    {
        auto* l = EventListenerTouchOneByOne::create();
        // Swallowing applies to claimed touches only: one that the listener turns down still goes
        // on to the listeners behind it.
        l->setSwallowTouches(swallow);
        l->onTouchBegan = [this, name, claims](Touch* t, Event*) {
            calls.push_back(name + " began " + std::to_string(t->getID()));
            // The answer decides about later phases: only a touch claimed here brings this
            // listener its moved and ended callbacks.
            return std::find(claims.begin(), claims.end(), t->getID()) != claims.end();
        };
        l->onTouchMoved = [this, name](Touch* t, Event*) { calls.push_back(name + " moved " + std::to_string(t->getID())); };
        l->onTouchEnded = [this, name](Touch* t, Event*) { calls.push_back(name + " ended " + std::to_string(t->getID())); };
        dispatcher->addEventListenerWithSceneGraphPriority(l, node);
        return l;
    }
    void allAtOnce(const std::string& name)
    {
        auto* l = EventListenerTouchAllAtOnce::create();
        // Builds one callback per phase. Each event gives a single line with the ids of the
        // touches that are left, such as "all began 1 2", so a swallowed touch shows as a missing
        // number.
        auto record = [this, name](const char* what) {
            return [this, name, what](const std::vector<Touch*>& touches, Event*) {
                std::string line = name + " " + what;
                for (Touch* t : touches)
                    line += " " + std::to_string(t->getID());
                calls.push_back(line);
            };
        };
        l->onTouchesBegan = record("began");
        l->onTouchesMoved = record("moved");
        dispatcher->addEventListenerWithFixedPriority(l, 1);
    }

    Touch first;
    Touch second;
};

TEST_F(TouchDispatchTest, SwallowedTouchIsGoneForLaterListeners)
{
    struct Case {
        const char* name;
        bool swallow;
        bool withAllAtOnce;
        std::vector<std::string> began;
        std::vector<std::string> moved;
    };
    const std::vector<Case> cases = {
        {"swallowing front listener with all-at-once", true, true,
         {"front began 1", "front began 2", "back began 2", "all began 2"},
         {"front moved 1", "back moved 2", "all moved 2"}},
        {"swallowing front listener, one-by-one only", true, false,
         {"front began 1", "front began 2", "back began 2"},
         {"front moved 1", "back moved 2"}},
        {"front listener that does not swallow", false, true,
         {"front began 1", "back began 1", "front began 2", "back began 2", "all began 1 2"},
         {"front moved 1", "back moved 1", "back moved 2", "all moved 1 2"}},
    };
    for (const auto& c : cases) {
        dispatcher->removeAllEventListeners();
        scene->removeAllChildren();
        // The back node is added first, so the front one, its later sibling, is asked first,
        // although its listener is registered second.
        Node* back = child(scene);
        Node* front = child(scene);
        oneByOne("back", back, {1, 2}, false);
        // Front claims touch 1 alone. If it swallows, back and "all" get only touch 2; if not,
        // both touches reach them. One-by-one listeners are asked touch by touch, so both nodes
        // finish with touch 1 before touch 2 comes up.
        oneByOne("front", front, {1}, c.swallow);
        if (c.withAllAtOnce)
            allAtOnce("all");
        EXPECT_EQ(dispatchBoth(EventTouch::EventCode::BEGAN), c.began) << c.name;
        // Depends on the claims made in the began event just before: front hears of touch 1 only,
        // and back of those it was allowed to claim.
        EXPECT_EQ(dispatchBoth(EventTouch::EventCode::MOVED), c.moved) << c.name;
    }
}

TEST_F(TouchDispatchTest, AllTouchesSwallowedSkipsAllAtOnce)
{
    oneByOne("front", child(scene), {1, 2}, true);
    allAtOnce("all");
    // With both touches swallowed nothing is left to pass on, and the all-at-once callback is not
    // called with an empty list.
    EXPECT_EQ(dispatchBoth(EventTouch::EventCode::BEGAN), (std::vector<std::string>{"front began 1", "front began 2"}));
}

TEST_F(TouchDispatchTest, UnclaimedTouchNeverReachesLaterCallbacksAndEndReleasesClaims)
{
    auto* listener = oneByOne("l", child(scene), {2}, false);
    dispatchBoth(EventTouch::EventCode::BEGAN);
    // Both touches were offered and one was accepted, so the claim list holds that one alone, by
    // pointer.
    EXPECT_EQ(listener->getClaimedTouches(), std::vector<Touch*>{&second});

    EXPECT_EQ(dispatchBoth(EventTouch::EventCode::MOVED), std::vector<std::string>{"l moved 2"});
    EXPECT_EQ(dispatchBoth(EventTouch::EventCode::ENDED), std::vector<std::string>{"l ended 2"});
    EXPECT_TRUE(listener->getClaimedTouches().empty());
    // The end dropped the claim, so a move without a new began reaches nobody.
    EXPECT_TRUE(dispatchBoth(EventTouch::EventCode::MOVED).empty());

    dispatchBoth(EventTouch::EventCode::BEGAN);
    auto* copy = listener->clone();
    EXPECT_EQ(copy->getClaimedTouches(), std::vector<Touch*>{&second}) << "a clone carries the claims over";
}

TEST_F(TouchDispatchTest, NodeRemovedByACallbackIsSkippedForTheRestOfTheDispatch)
{
    Node* back = child(scene);
    Node* front = child(scene);
    oneByOne("back", back, {1}, false);
    auto* remover = EventListenerTouchOneByOne::create();
    remover->onTouchBegan = [&](Touch*, Event*) {
        calls.push_back("remover");
        // Takes the node behind out of the scene before its listener has had its turn.
        back->removeFromParent();
        // The touch stays unclaimed and would go on to "back"; only the removal can keep that
        // callback from running.
        return false;
    };
    dispatcher->addEventListenerWithSceneGraphPriority(remover, front);
    EXPECT_EQ(dispatchTouches(EventTouch::EventCode::BEGAN, {&first}), std::vector<std::string>{"remover"});
}

TEST_F(TouchDispatchTest, StopPropagationFromATouchCallbackEndsEverything)
{
    auto* stopper = EventListenerTouchOneByOne::create();
    stopper->onTouchBegan = [&](Touch*, Event* e) {
        calls.push_back("stopper");
        e->stopPropagation();
        // Swallowing is not switched on, so the claim alone would not hold anything back. That
        // touch 2, the node behind and the all-at-once listener get nothing is the work of
        // stopPropagation.
        return true;
    };
    Node* back = child(scene);
    dispatcher->addEventListenerWithSceneGraphPriority(stopper, child(scene));
    oneByOne("back", back, {1, 2}, false);
    allAtOnce("all");
    EXPECT_EQ(dispatchBoth(EventTouch::EventCode::BEGAN), std::vector<std::string>{"stopper"});
}

TEST_F(TouchDispatchTest, ListenerRemovedDuringATouchIsReleasedWhenItsDispatchEnds)
{
    // Each phase, each way of removing: the dispatcher's reference goes when the dispatch of the
    // touch (or of the event it was removed in) ends, and no later touch reaches the listener.
    enum class How { Listener, Target, Type, DuringOtherEvent, InAnEarlierEvent };
    struct Case {
        const char* name;
        EventTouch::EventCode phase;
        How how;
    };
    const std::vector<Case> cases = {
        {"by listener at began", EventTouch::EventCode::BEGAN, How::Listener},
        {"by listener at moved", EventTouch::EventCode::MOVED, How::Listener},
        {"by listener at ended", EventTouch::EventCode::ENDED, How::Listener},
        {"by target at began", EventTouch::EventCode::BEGAN, How::Target},
        {"by type at moved", EventTouch::EventCode::MOVED, How::Type},
        {"during a custom event a touch callback sends", EventTouch::EventCode::BEGAN, How::DuringOtherEvent},
        {"during a custom event before the touch", EventTouch::EventCode::BEGAN, How::InAnEarlierEvent},
    };
    for (const auto& c : cases) {
        dispatcher->removeAllEventListeners();
        scene->removeAllChildren();
        Node* back = child(scene);
        Node* front = child(scene);
        // The victim sits on the back node, so the remover in front acts before its turn comes,
        // and it claims nothing, so no claim of its own is involved.
        EventListenerTouchOneByOne* victim = oneByOne("victim", back, {}, false);
        victim->retain();
        // Read while registered, so it includes the dispatcher's reference; one less is the count
        // expected after each way of removing.
        const unsigned int held = victim->getReferenceCount();
        dispatcher->addCustomEventListener("remove victim", [&](EventCustom*) { dispatcher->removeEventListener(victim); });
        auto* remover = EventListenerTouchOneByOne::create();
        // Called from each of the remover's callbacks but acts only in the phase the case names.
        auto remove = [&](EventTouch::EventCode phase) {
            if (phase != c.phase)
                return;
            switch (c.how) {
            case How::Listener:
                dispatcher->removeEventListener(victim);
                break;
            case How::Target:
                dispatcher->removeEventListenersForTarget(back);
                break;
            case How::Type:
                // Takes the remover along; the victim is what is watched.
                dispatcher->removeEventListenersForType(EventListener::Type::TOUCH_ONE_BY_ONE);
                break;
            case How::DuringOtherEvent:
                // A nested dispatch: the removal happens inside the custom event while the touch
                // event around it is still running.
                dispatcher->dispatchCustomEvent("remove victim");
                break;
            case How::InAnEarlierEvent:
                break;
            }
        };
        remover->onTouchBegan = [&](Touch*, Event*) {
            remove(EventTouch::EventCode::BEGAN);
            // Claiming the touch is what brings the remover its moved and ended callbacks, which
            // the later phases rely on.
            return true;
        };
        remover->onTouchMoved = [&](Touch*, Event*) { remove(EventTouch::EventCode::MOVED); };
        remover->onTouchEnded = [&](Touch*, Event*) { remove(EventTouch::EventCode::ENDED); };
        dispatcher->addEventListenerWithSceneGraphPriority(remover, front);

        // A few touches before that remove nothing.
        for (int i = 0; i < 2; ++i) {
            dispatchTouches(EventTouch::EventCode::BEGAN, {&second});
            dispatchTouches(EventTouch::EventCode::ENDED, {&second});
        }
        if (c.how == How::InAnEarlierEvent) {
            dispatcher->dispatchCustomEvent("remove victim");
            EXPECT_EQ(victim->getReferenceCount(), held - 1) << c.name << ": released as that event ended";
        }
        dispatchTouches(EventTouch::EventCode::BEGAN, {&first});
        // A case for a later phase must pass through the earlier ones: began makes the claim, and
        // without it neither moved nor ended would reach the remover.
        if (c.phase != EventTouch::EventCode::BEGAN)
            dispatchTouches(EventTouch::EventCode::MOVED, {&first});
        if (c.phase == EventTouch::EventCode::ENDED)
            dispatchTouches(EventTouch::EventCode::ENDED, {&first});
        EXPECT_FALSE(victim->isRegistered()) << c.name;
        EXPECT_EQ(victim->getReferenceCount(), held - 1) << c.name << ": released as the dispatch ended";
        const auto later = dispatchTouches(EventTouch::EventCode::BEGAN, {&second});
        // Counts the victim's lines only, because in the case by type the remover is gone too and
        // the rest of the result is of no interest.
        EXPECT_EQ(std::count(later.begin(), later.end(), "victim began 2"), 0) << c.name;
        victim->release();
    }
}

// A popup closed by its own button takes along its listeners of other kinds (the back key, a
// custom event, the tilt): each must be released as the tap ends, not kept until an event of its
// own kind comes, which on a phone may be never. Ten times the popups a game opens.
TEST_F(TouchDispatchTest, ListenersOfAPopupClosedFromATapAreReleasedAsTheTapEnds)
{
    struct Case {
        const char* name;
        std::function<EventListener*()> make;
    };
    const std::vector<Case> cases = {
        {"the back key",
         [] {
             auto* l = EventListenerKeyboard::create();
             l->onKeyReleased = [](EventKeyboard::KeyCode, Event*) {};
             return l;
         }},
        {"a custom event", [] { return EventListenerCustom::create("coins changed", [](EventCustom*) {}); }},
        {"the tilt", [] { return EventListenerAcceleration::create([](Acceleration*, Event*) {}); }},
    };
    constexpr int kPopups = 200;
    for (const auto& c : cases) {
        std::vector<EventListener*> gone;
        for (int i = 0; i < kPopups; ++i) {
            Node* popup = child(scene);
            EventListener* other = c.make();
            // The test's reference lets the listener be examined after its popup is gone.
            other->retain();
            gone.push_back(other);
            dispatcher->addEventListenerWithSceneGraphPriority(other, popup);
            auto* close = EventListenerTouchOneByOne::create();
            // The pointer is copied because each popup needs its own and the loop variable ends
            // with the round. The callback removes the node that its own listener belongs to, as a
            // close button does.
            close->onTouchBegan = [popup](Touch*, Event*) {
                popup->removeFromParent();
                return true;
            };
            dispatcher->addEventListenerWithSceneGraphPriority(close, popup);
            // A frame ends before the player taps: the popup is held by its parent alone and goes
            // in the tap.
            PoolManager::getInstance()->getCurrentPool()->clear();
            dispatchTouches(EventTouch::EventCode::BEGAN, {&first});
            // Sent although the tap has already closed the popup: the end must pass without
            // reaching the removed listener.
            dispatchTouches(EventTouch::EventCode::ENDED, {&first});
        }
        int held = 0;
        for (EventListener* l : gone) {
            EXPECT_FALSE(l->isRegistered()) << c.name;
            // The pool was emptied before the tap, so a count above 1 means someone besides the
            // test still holds the listener.
            held += l->getReferenceCount() > 1 ? 1 : 0;
            l->release();
        }
        // Checked as a sum, so a failure reports how many of the 200 are still held in one line
        // instead of up to 200.
        EXPECT_EQ(held, 0) << c.name << ": listeners still held by the dispatcher";
    }
}

} // namespace
} // namespace mica
