/*
 * Exercises what a node carries besides its place in the tree: cascading colour and opacity,
 * protected children, components, script update handlers, actions, timers and a physics body. Time
 * passes only when a test calls frame(), which drives the director's scheduler by hand, or calls a
 * node's update directly. The helper classes write down what reaches them, so a test can compare
 * both the order and the number of callbacks. Nodes from create() belong to the autorelease pool
 * and stay readable after they leave a parent, while objects made with new die at the release()
 * that drops their last reference.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "actions/Action.h"
#include "core/base/ScriptEngineManager.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "core/frame/ScriptSupport.h"
#include "physics/PhysicsBody.h"
#include "scene/Component.h"
#include "scene/Node.h"
#include "scene/ProtectedNode.h"
#include "support/FakeScriptEngine.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

// Writes each of its callbacks into a shared list.
class TraceComponent : public Component {
public:
    static TraceComponent* create(std::vector<std::string>* log, const std::string& name)
    {
        // The new object starts with one reference, which autorelease() hands to the pool; from
        // then on a node that takes the component keeps it alive. The list is only borrowed, so it
        // must outlive the last callback.
        auto* component = new TraceComponent();
        component->m_log = log;
        component->setName(name);
        component->autorelease();
        return component;
    }
    void onEnter() override { m_log->push_back(getName() + ".onEnter"); }
    void onExit() override { m_log->push_back(getName() + ".onExit"); }
    void update(float) override { m_log->push_back(getName() + ".update"); }
    void setLog(std::vector<std::string>* log) { m_log = log; }

private:
    std::vector<std::string>* m_log{nullptr};
};

// An action that never reports itself done, so it stays on its node and its step count equals the
// number of frames in which it was really advanced.
class CountingAction : public Action {
public:
    static CountingAction* create()
    {
        auto* action = new CountingAction();
        action->autorelease();
        return action;
    }
    bool isDone() const override { return false; }
    void step(float) override { ++steps; }
    int steps{0};
};

class NodeServicesTest : public test::RunningSceneFixture {
protected:
    // One frame of 1/60 second. Timers, per-frame updates and actions all advance through this
    // scheduler, and nothing is drawn.
    void frame() { director->getScheduler()->update(1.0f / 60); }
};

TEST_F(NodeServicesTest, OpacityCascadesThroughTheSubtree)
{
    Node* parent = Node::create();
    Node* full = Node::create();
    Node* dim = Node::create();
    Node* grandChild = Node::create();
    parent->addChild(full);
    parent->addChild(dim);
    dim->addChild(grandChild);
    dim->setOpacity(100);

    parent->setOpacity(128);
    EXPECT_EQ(full->getDisplayedOpacity(), 255) << "no cascade yet";

    parent->setCascadeOpacityEnabled(true);
    // A displayed value is the node's own value times the parent's displayed value, divided by
    // 255: 255 × 128 / 255 = 128.
    EXPECT_EQ(full->getDisplayedOpacity(), 128);
    EXPECT_EQ(dim->getDisplayedOpacity(), 50) << "100 × 128 / 255 = 50.19, truncated";
    EXPECT_EQ(grandChild->getDisplayedOpacity(), 255) << "the child does not cascade its own";
    dim->setCascadeOpacityEnabled(true);
    EXPECT_EQ(grandChild->getDisplayedOpacity(), 50);

    // A child added later is tinted at once.
    Node* late = Node::create();
    parent->addChild(late);
    EXPECT_EQ(late->getDisplayedOpacity(), 128);

    // Switching the cascade off gives the children back their own values. The parent still shows
    // its own 128, and since dim goes on cascading, the grandchild shows dim's restored 100
    // instead of 255.
    parent->setCascadeOpacityEnabled(false);
    EXPECT_EQ(parent->getDisplayedOpacity(), 128);
    EXPECT_EQ(full->getDisplayedOpacity(), 255);
    EXPECT_EQ(dim->getDisplayedOpacity(), 100);
    EXPECT_EQ(grandChild->getDisplayedOpacity(), 100);
}

TEST_F(NodeServicesTest, ColourCascadesThroughTheSubtree)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    child->setColor(Color3B(200, 100, 255));

    parent->setColor(Color3B(128, 255, 0));
    EXPECT_EQ(child->getDisplayedColor(), Color3B(200, 100, 255)) << "no cascade: the child keeps its own";

    parent->setCascadeColorEnabled(true);
    // Each channel is scaled by itself: green gives 100 × 255 / 255 = 100 and blue 255 × 0 / 255 =
    // 0. Only the displayed colour changes, so the cascade can be undone without loss.
    EXPECT_EQ(child->getDisplayedColor(), Color3B(100, 100, 0)) << "200 × 128 / 255 = 100.39, truncated";
    EXPECT_EQ(child->getColor(), Color3B(200, 100, 255));

    parent->setCascadeColorEnabled(false);
    EXPECT_EQ(child->getDisplayedColor(), Color3B(200, 100, 255));
    EXPECT_EQ(parent->getDisplayedColor(), Color3B(128, 255, 0));
}

// A tree whose colours are set before its children are added must show what the same tree shows
// when they are set after: adding a child brings it in line with its cascading ancestors.
TEST_F(NodeServicesTest, TreesBuiltInEitherOrderShowTheSameColours)
{
    // The middle node is a ProtectedNode so that one tree covers both kinds of child: leaf goes
    // into its ordinary list and part into its protected one.
    struct Tree {
        Node* root;
        ProtectedNode* middle;
        Node* leaf;
        Node* part;
        Node* sibling;
    };
    auto makeNodes = [] {
        return Tree{Node::create(), ProtectedNode::create(), Node::create(), Node::create(), Node::create()};
    };
    // Root and middle both cascade, so leaf and part are tinted twice. The own values are uneven
    // on purpose of arithmetic: the rounding down at each level shows in the result.
    auto paint = [](const Tree& t) {
        t.root->setColor(Color3B(200, 128, 64));
        t.root->setOpacity(200);
        t.root->setCascadeColorEnabled(true);
        t.root->setCascadeOpacityEnabled(true);
        t.middle->setColor(Color3B(128, 255, 100));
        t.middle->setOpacity(100);
        t.middle->setCascadeColorEnabled(true);
        t.middle->setCascadeOpacityEnabled(true);
        t.leaf->setColor(Color3B(255, 60, 255));
        t.leaf->setOpacity(77);
        t.part->setColor(Color3B(90, 90, 90));
        t.sibling->setOpacity(33);
    };
    auto link = [](const Tree& t) {
        t.root->addChild(t.middle);
        t.middle->addChild(t.leaf);
        t.middle->addProtectedChild(t.part);
        t.root->addChild(t.sibling);
    };

    Tree paintedFirst = makeNodes();
    paint(paintedFirst);
    link(paintedFirst);
    // The tree linked before it was painted serves as the reference, because there each setter
    // runs with its children already in place.
    Tree linkedFirst = makeNodes();
    link(linkedFirst);
    paint(linkedFirst);
    // Bottom-up: the leaves are added before their parents reach the root.
    Tree bottomUp = makeNodes();
    paint(bottomUp);
    bottomUp.middle->addChild(bottomUp.leaf);
    bottomUp.middle->addProtectedChild(bottomUp.part);
    bottomUp.root->addChild(bottomUp.sibling);
    bottomUp.root->addChild(bottomUp.middle);

    for (const Tree* tree : {&paintedFirst, &bottomUp}) {
        const Node* got[] = {tree->root, tree->middle, tree->leaf, tree->part, tree->sibling};
        const Node* want[] = {linkedFirst.root, linkedFirst.middle, linkedFirst.leaf, linkedFirst.part,
                              linkedFirst.sibling};
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(got[i]->getDisplayedColor(), want[i]->getDisplayedColor()) << "node " << i;
            EXPECT_EQ(got[i]->getDisplayedOpacity(), want[i]->getDisplayedOpacity()) << "node " << i;
        }
    }
    // Worked from the top: middle shows (128 × 200 / 255, 255 × 128 / 255, 100 × 64 / 255) = (100,
    // 128, 25), and leaf then shows (255 × 100 / 255, 60 × 128 / 255, 255 × 25 / 255) = (100, 30,
    // 25). Each level is cut to a whole number before the next one uses it.
    EXPECT_EQ(linkedFirst.leaf->getDisplayedColor(), Color3B(100, 30, 25));
    EXPECT_EQ(linkedFirst.leaf->getDisplayedOpacity(), 23) << "77 × (100 × 200 / 255 = 78) / 255";
}

// A node taken from a cascading parent keeps its tinted values until something recomputes them;
// the next child added to it must still see the values of where the node is now.
TEST_F(NodeServicesTest, AChildAddedToANodeMovedOutOfACascadeTakesItsCurrentValues)
{
    Node* dark = Node::create();
    dark->setColor(Color3B(0, 0, 0));
    dark->setOpacity(0);
    dark->setCascadeColorEnabled(true);
    dark->setCascadeOpacityEnabled(true);
    Node* middle = Node::create();
    middle->setCascadeColorEnabled(true);
    middle->setCascadeOpacityEnabled(true);
    dark->addChild(middle);
    // This reference keeps the node alive once its parent lets go of it, whatever the pool does;
    // the release() at the end pairs with it.
    middle->retain();
    middle->removeFromParent();

    Node* child = Node::create();
    // Without a refresh the black and the zero opacity left over from dark would pass on to the
    // child. Adding it must first bring middle itself back to its own white and 255, which the
    // last check confirms.
    middle->addChild(child);
    EXPECT_EQ(child->getDisplayedColor(), Color3B::WHITE);
    EXPECT_EQ(child->getDisplayedOpacity(), 255);
    EXPECT_EQ(middle->getDisplayedColor(), Color3B::WHITE);
    middle->release();
}

TEST_F(NodeServicesTest, ProtectedChildrenAlwaysTakeTheDisplayedValues)
{
    ProtectedNode* widget = ProtectedNode::create();
    Node* part = Node::create();
    Node* userChild = Node::create();
    widget->addProtectedChild(part);
    widget->addChild(userChild);

    widget->setOpacity(51);
    widget->setColor(Color3B(0, 255, 51));
    EXPECT_EQ(part->getDisplayedOpacity(), 51) << "even without cascading";
    EXPECT_EQ(part->getDisplayedColor(), Color3B(0, 255, 51));
    EXPECT_EQ(userChild->getDisplayedOpacity(), 255);

    // The part's own opacity is 255, so once the cascade has been on and off again it no longer
    // shows the widget's 51, although the widget's opacity has not changed.
    widget->setCascadeOpacityEnabled(true);
    widget->setCascadeOpacityEnabled(false);
    EXPECT_EQ(part->getDisplayedOpacity(), 255) << "disabling resets both lists";
}

TEST_F(NodeServicesTest, ProtectedChildrenLiveBesideTheOrdinaryOnes)
{
    ProtectedNode* widget = ProtectedNode::create();
    scene->addChild(widget);
    Node* part = Node::create();
    widget->addProtectedChild(part, 0, 7);
    EXPECT_TRUE(part->isRunning()) << "a running node enters its new protected child";
    EXPECT_EQ(part->getParent(), widget);
    EXPECT_EQ(widget->getProtectedChildByTag(7), part);

    widget->addChild(Node::create());
    widget->removeAllChildren();
    EXPECT_TRUE(part->isRunning()) << "removing the ordinary children leaves the protected ones";
    EXPECT_EQ(widget->getChildrenCount(), 0);

    Node* second = Node::create();
    widget->addProtectedChild(second);
    // Four calls that must be refused: the same child again, a child held by another node, a
    // widget that already sits in the scene, and the widget under itself. None may touch a parent
    // link, a list or a reference count.
    widget->addProtectedChild(second);
    ProtectedNode* other = ProtectedNode::create();
    other->addProtectedChild(second);
    other->addProtectedChild(widget);
    widget->addProtectedChild(widget);
    EXPECT_EQ(second->getParent(), widget) << "a node with a parent is refused";
    EXPECT_EQ(widget->getProtectedChildren().size(), 2) << "refused, not entered twice";
    EXPECT_TRUE(other->getProtectedChildren().empty());
    part->retain();
    widget->removeProtectedChildByTag(7);
    EXPECT_FALSE(part->isRunning());
    EXPECT_EQ(part->getParent(), nullptr);
    part->release();
    EXPECT_EQ(widget->getProtectedChildren().size(), 1);

    widget->removeAllProtectedChildren();
    EXPECT_TRUE(widget->getProtectedChildren().empty());
    // create() left one reference with the pool and the accepted add took a second, which the
    // removal returned. A refused add that had retained the node would show up here as a higher
    // count.
    EXPECT_EQ(second->getReferenceCount(), 1u) << "only the autorelease pool holds it now";
}

TEST_F(NodeServicesTest, ComponentsGetTheirCallbacksInOrder)
{
    std::vector<std::string> log;
    Node* node = Node::create();
    EXPECT_EQ(node->getComponent("a"), nullptr);
    EXPECT_FALSE(node->removeComponent("a"));

    TraceComponent* a = TraceComponent::create(&log, "a");
    EXPECT_TRUE(node->addComponent(a));
    EXPECT_EQ(a->getOwner(), node);
    // The refused component gets no callback either: the log checked below holds a single
    // a.onEnter.
    EXPECT_FALSE(node->addComponent(TraceComponent::create(&log, "a"))) << "a name is taken once";
    EXPECT_EQ(node->getComponent("a"), a);

    // The component's onEnter already ran when it was attached, so the node's entry into the scene
    // must not add another one to the log.
    scene->addChild(node);
    node->scheduleUpdate();
    a->setEnabled(false);
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"a.onEnter", "a.update"})) << "a disabled component still updates";

    EXPECT_TRUE(node->removeComponent(TraceComponent::create(&log, "stranger")))
        << "removing a component that is not attached changes nothing but answers true";
    EXPECT_TRUE(node->removeComponent("a"));
    EXPECT_EQ(a->getOwner(), nullptr);
    EXPECT_EQ(log.back(), "a.onExit");

    node->removeFromParent();

    class Owner : public Node {};
    log.clear();
    // The test holds the only reference, so release() destroys the node on the spot and the log
    // can be read right after. The node never enters a scene, which shows that onEnter and onExit
    // here mark attaching and detaching.
    auto* owner = new Owner();
    owner->addComponent(TraceComponent::create(&log, "b"));
    owner->release();
    EXPECT_EQ(log, (std::vector<std::string>{"b.onEnter", "b.onExit"})) << "a dying node detaches its components";
}

// A script may name any node as a component's owner, one that never holds the component: the
// link reads as null once that node is gone.
TEST_F(NodeServicesTest, AnOwnerSetByHandReadsAsNullOnceItIsDestroyed)
{
    class Plain : public Node {};
    Component* component = Component::create();
    component->retain();
    auto* stranger = new Plain();
    // Setting the owner does not attach the component, so the node's component list knows nothing
    // of this link. It still has to be cleared when the node dies, or getOwner() would return a
    // dangling pointer.
    component->setOwner(stranger);
    EXPECT_EQ(component->getOwner(), stranger);
    stranger->release();
    EXPECT_EQ(component->getOwner(), nullptr);

    // A node that held it and let it go, then died, reads as null as well.
    auto* holder = new Plain();
    // Adding and removing first leaves the node without the component; the link set by hand
    // afterwards must be cleared in the same way.
    holder->addComponent(component);
    holder->removeComponent(component);
    component->setOwner(holder);
    holder->release();
    EXPECT_EQ(component->getOwner(), nullptr);
    component->release();
}

TEST_F(NodeServicesTest, ComponentsMayRemoveThemselvesWhileUpdating)
{
    class SelfRemover : public Component {
    public:
        void update(float) override { getOwner()->removeComponent(this); }
    };
    Node* node = Node::create();
    auto* component = new SelfRemover();
    component->setName("self");
    node->addComponent(component);
    // Now the node holds the only reference, so the removal inside update() gives up the last one
    // while that method is still running. The walk over the components must survive the list
    // changing under it.
    component->release();
    node->update(0.1f);
    EXPECT_EQ(node->getComponent("self"), nullptr);
}

// Keeps the handler and node of every per-frame update event (the event itself lives on the stack).
class UpdateRecorder : public test::FakeScriptEngine {
public:
    int sendEvent(ScriptEvent* event) override
    {
        if (event->type == kScheduleEvent) {
            // The handler and the node are copied out here, because a stored pointer to the event
            // or its arguments would be stale once sendEvent returns. The base class then gets the
            // same event, so its own record stays complete.
            auto* args = static_cast<ScheduleScriptArgs*>(event->data);
            updates.emplace_back(args->handler, args->node);
        }
        return FakeScriptEngine::sendEvent(event);
    }
    std::vector<std::pair<int, void*>> updates;
};

TEST_F(NodeServicesTest, RemovingAllComponentsSurvivesCallbacksThatRemoveOthers)
{
    class Greedy : public TraceComponent {
    public:
        void onExit() override
        {
            TraceComponent::onExit();
            // The owner may already be gone from this component when the callback runs, so it is
            // checked before use.
            if (getOwner())
                getOwner()->removeComponent(victim);
        }
        std::string victim;
    };
    std::vector<std::string> log;
    Node* node = Node::create();
    for (const char* name : {"a", "b", "c"}) {
        auto* component = new Greedy();
        component->setName(name);
        // a removes b, while b and c remove a. Since a and b name each other, a removal that
        // called onExit before marking the component as leaving could go round in circles or
        // report one of them twice.
        component->victim = name[0] == 'a' ? "b" : "a";
        component->setLog(&log);
        node->addComponent(component);
        component->release();
    }
    // Drops the three onEnter entries, so the count below is that of the exits alone.
    log.clear();
    node->removeAllComponents();
    EXPECT_EQ(log.size(), 3u) << "every component leaves once";
    EXPECT_EQ(node->getComponent("a"), nullptr);
    EXPECT_EQ(node->getComponent("c"), nullptr);
}

TEST_F(NodeServicesTest, ScriptUpdateHandlerIsOwnedByTheNode)
{
    auto* engine = new UpdateRecorder();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    Node* node = Node::create();
    scene->addChild(node);

    node->scheduleUpdateWithPriorityLua(42, 0);
    EXPECT_EQ(node->getUpdateScriptHandler(), 42);
    frame();
    EXPECT_EQ(engine->updates, (std::vector<std::pair<int, void*>>{{42, node}}));

    // The component is added only to be removed again: emptying the list stops the node's
    // per-frame update, and the script handler goes with it. The later unscheduleUpdate() then
    // finds nothing left to release.
    node->addComponent(Component::create());
    node->removeAllComponents();
    EXPECT_EQ(node->getUpdateScriptHandler(), 0) << "removing every component stops the update";
    EXPECT_EQ(engine->callsNamed("removeScriptHandler").size(), 1u);
    frame();
    EXPECT_EQ(engine->updates.size(), 1u);
    node->unscheduleUpdate();
    EXPECT_EQ(engine->callsNamed("removeScriptHandler").size(), 1u) << "released once";

    node->removeFromParent();
    // The manager is a shared singleton, so the test takes its engine out again before it ends.
    ScriptEngineManager::getInstance()->removeScriptEngine();
}

TEST_F(NodeServicesTest, ActionsAndTimersWaitWhileTheNodeIsOffStage)
{
    Node* node = Node::create();
    CountingAction* action = CountingAction::create();
    node->runAction(action);
    frame();
    EXPECT_EQ(action->steps, 0) << "an action on a node that is not running waits";
    scene->addChild(node);
    frame();
    EXPECT_EQ(action->steps, 1);

    class Ticker : public Node {
    public:
        void tick(float) { ++ticks; }
        int ticks{0};
    };
    auto* ticker = new Ticker();
    // The timer is known by its member pointer, cast to the scheduler's type, and the same cast is
    // needed to take it off again.
    ticker->schedule(static_cast<SEL_SCHEDULE>(&Ticker::tick));
    frame();
    frame();
    EXPECT_EQ(ticker->ticks, 0) << "a timer of a node that is not running waits";
    scene->addChild(ticker);
    ticker->release();
    frame();
    frame();
    // Two frames must give at least one tick. The count reached here is the base for the exact
    // comparisons that follow.
    const int ticks = ticker->ticks;
    EXPECT_GT(ticks, 0);

    ticker->setScheduler(ticker->getScheduler());
    frame();
    EXPECT_EQ(ticker->ticks, ticks + 1) << "the same scheduler keeps the timers";
    ticker->unschedule(static_cast<SEL_SCHEDULE>(&Ticker::tick));
    frame();
    EXPECT_EQ(ticker->ticks, ticks + 1);
}

TEST_F(NodeServicesTest, PhysicsBodyKeepsTheNodeCentredAndInStep)
{
    Node* node = Node::create();
    node->setContentSize(Size(10, 10));
    node->setPosition(3, 4);
    PhysicsBody* body = PhysicsBody::create();
    // Attaching the body moves the anchor to the middle of the node and copies the node's position
    // into the body, so the position set beforehand is not lost.
    node->setPhysicsBody(body);
    EXPECT_EQ(node->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(body->getNode(), node);
    EXPECT_EQ(body->getPosition(), Vec2(3, 4));

    node->setAnchorPoint(Vec2::ZERO);
    EXPECT_EQ(node->getAnchorPoint(), Vec2(0.5f, 0.5f)) << "ignored while a body is attached";

    node->setPosition(8, 9);
    node->setRotation(30);
    EXPECT_EQ(body->getPosition(), Vec2(8, 9));
    EXPECT_FLOAT_EQ(body->getRotation(), 30);

    // A body moves to its new node.
    Node* other = Node::create();
    // A body has one node at a time, so both ends of the old link change: the first node forgets
    // the body and the body points to the new one. Passing null afterwards undoes the link from
    // the node's side.
    other->setPhysicsBody(body);
    EXPECT_EQ(node->getPhysicsBody(), nullptr);
    EXPECT_EQ(body->getNode(), other);
    other->setPhysicsBody(nullptr);
    EXPECT_EQ(body->getNode(), nullptr);
}

} // namespace
} // namespace mica
