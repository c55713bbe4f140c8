/*
 * Tests the node tree itself: sorting, lookup, refused children, path patterns, lifecycle
 * callbacks, and removal while other work on the same children is under way. Many tests compare a
 * list of names with the expected one, so order and completeness are checked together. Parents are
 * put into the running scene where enter, exit or a visit matters and stay detached otherwise. The
 * recurring concern is that removal may leave gaps in the child storage, which counts, lookups,
 * reads and walks must not reveal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/base/ScriptEngineManager.h"
#include "core/frame/ScriptSupport.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneUtils.h"
#include "support/FakeScriptEngine.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

class NodeTest : public test::RunningSceneFixture {
protected:
    // The node belongs to the autorelease pool, and to the parent as well if one is given. Tests
    // can therefore go on using the pointer after the node has been removed.
    Node* named(const std::string& name, Node* parent = nullptr)
    {
        Node* node = Node::create();
        node->setName(name);
        if (parent)
            parent->addChild(node);
        return node;
    }
    static std::vector<std::string> names(const std::vector<Node*>& nodes)
    {
        std::vector<std::string> out;
        for (Node* n : nodes)
            out.push_back(n->getName());
        return out;
    }
    // Lists the children in their present order without sorting them, so a test that expects Z
    // order must sort or visit first.
    static std::vector<std::string> childNames(Node* parent)
    {
        std::vector<std::string> out;
        for (Node* n : parent->getChildren())
            out.push_back(n->getName());
        return out;
    }
};

TEST_F(NodeTest, ChildrenSortByLocalZThenArrival)
{
    Node* parent = Node::create();
    Node* first = named("first", parent);
    named("second", parent);
    named("third", parent);
    parent->addChild(named("back"), -1);

    parent->sortAllChildren();
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"back", "first", "second", "third"}));

    // The local Z stays 0, but the call gives the node a new arrival number, which moves it behind
    // second and third.
    parent->reorderChild(first, 0);
    parent->sortAllChildren();
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"back", "second", "third", "first"}));

    const int arrival = first->getOrderOfArrival();
    first->setLocalZOrder(0);
    EXPECT_EQ(first->getOrderOfArrival(), arrival) << "an unchanged local Z does nothing";
    // A changed Z does count: -2 now sorts before the -1 of back.
    first->setLocalZOrder(-2);
    parent->sortAllChildren();
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"first", "back", "second", "third"}));
}

TEST_F(NodeTest, AddChildSetsTagOrNameAsAsked)
{
    struct Case {
        const char* name;
        std::function<void(Node* parent, Node* child)> add;
        int tag;
        std::string childName;
        int localZ;
    };
    // Each child starts with tag 5, name kid and local Z 3; a row shows which of these the chosen
    // overload replaces. The plain add must leave all three alone, the Z included.
    const std::vector<Case> cases = {
        {"plain add keeps tag and name", [](Node* p, Node* c) { p->addChild(c); }, 5, "kid", 3},
        {"add with z keeps tag", [](Node* p, Node* c) { p->addChild(c, 9); }, 5, "kid", 9},
        {"add with tag sets it", [](Node* p, Node* c) { p->addChild(c, 1, 7); }, 7, "kid", 1},
        {"add with name sets it", [](Node* p, Node* c) { p->addChild(c, 2, std::string("other")); }, 5, "other", 2},
    };
    for (const auto& c : cases) {
        Node* parent = Node::create();
        Node* child = named("kid");
        child->setTag(5);
        // Writes the local Z before there is a parent, so that the plain add has a value other
        // than the default to keep.
        child->_setLocalZOrder(3);
        c.add(parent, child);
        EXPECT_EQ(child->getParent(), parent) << c.name;
        EXPECT_EQ(child->getTag(), c.tag) << c.name;
        EXPECT_EQ(child->getName(), c.childName) << c.name;
        EXPECT_EQ(child->getLocalZOrder(), c.localZ) << c.name;
    }
}

TEST_F(NodeTest, LookupByTagAndNameFindsTheEarliest)
{
    Node* parent = Node::create();
    Node* a1 = named("a", parent);
    // The second child gets its tag before the first one does. The lookup must still return the
    // first, since the order of the children decides and not the order of tagging.
    named("a", parent)->setTag(3);
    a1->setTag(3);
    EXPECT_EQ(parent->getChildByName("a"), a1);
    EXPECT_EQ(parent->getChildByTag(3), a1);
    EXPECT_EQ(parent->getChildByName("missing"), nullptr);
    EXPECT_EQ(parent->getChildByTag(99), nullptr);

    // Removes one match only: the other child named a remains and is then found by its tag.
    parent->removeChildByName("a");
    EXPECT_EQ(parent->getChildrenCount(), 1);
    parent->removeChildByTag(3);
    EXPECT_EQ(parent->getChildrenCount(), 0);
}

// Lookups by tag and name skip the holes removals leave without closing them: every child left
// is found, no removed one is, and a child added meanwhile is found behind the holes.
TEST_F(NodeTest, LookupsByTagAndNameBetweenRemovalsByTag)
{
    struct Case {
        const char* name;
        std::vector<int> order;
    };
    // The orders put the holes at the front, at the back, between the survivors, and in a block
    // behind a first child that goes later. The last row stops early, so 7 to 11 are still there
    // at the end.
    const std::vector<Case> cases = {
        {"oldest first", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"newest first", {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"every other", {0, 2, 4, 6, 8, 10, 1, 3, 5, 7, 9, 11}},
        {"from the second on, then the first", {1, 2, 3, 4, 0, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Node* parent = Node::create();
        scene->addChild(parent);
        // Mirrors the children that should remain, in order. Names equal tags here, so one number
        // serves for both lookups.
        std::vector<int> left;
        for (int i = 0; i < 12; ++i) {
            named(std::to_string(i), parent)->setTag(i);
            left.push_back(i);
        }
        int late = 100;
        for (int removed : c.order) {
            parent->removeChildByTag(removed);
            // The number must still be in the list, as erasing at end() is undefined; a row may
            // therefore name each tag once and only tags below 12.
            left.erase(std::find(left.begin(), left.end(), removed));
            EXPECT_EQ(parent->getChildByTag(removed), nullptr) << removed;
            EXPECT_EQ(parent->getChildByName(std::to_string(removed)), nullptr) << removed;
            // Adds a child after removing 0, 3, 6 or 9, numbered from 100 upward so that it cannot
            // clash with the first twelve. It has to be found behind whatever holes exist by then.
            if (removed % 3 == 0) {
                named(std::to_string(late), parent)->setTag(late);
                left.push_back(late++);
            }
            for (int tag : left) {
                Node* byTag = parent->getChildByTag(tag);
                ASSERT_NE(byTag, nullptr) << tag;
                EXPECT_EQ(byTag->getName(), std::to_string(tag));
                EXPECT_EQ(parent->getChildByName(std::to_string(tag)), byTag) << tag;
            }
            // The count must leave out the holes, although nothing in this loop has read the child
            // list.
            EXPECT_EQ(parent->getChildrenCount(), static_cast<ssize_t>(left.size()));
        }
        std::vector<std::string> names;
        for (int tag : left)
            names.push_back(std::to_string(tag));
        // The whole list is read only here, after the last removal, and must show the survivors
        // first and the late children in the order they were added.
        EXPECT_EQ(childNames(parent), names);
        parent->removeFromParent();
    }
}

TEST_F(NodeTest, RefusesChildrenThatWouldBreakTheTree)
{
    Node* root = Node::create();
    Node* middle = named("middle", root);
    Node* leaf = named("leaf", middle);
    Node* other = Node::create();

    struct Case {
        const char* name;
        Node* parent;
        Node* child;
        std::string message;
    };
    // Neither other nor root has a parent, so the check for an existing parent cannot catch the
    // second and third rows; those need the walk up through the ancestors. Without it the tree
    // would contain a loop.
    const std::vector<Case> cases = {
        {"child with a parent", other, leaf, "Node: addChild: child <Node | Tag = -1 already has a parent\n"},
        {"the node itself", other, other, "Node: addChild: child <Node | Tag = -1 is this node or one of its ancestors\n"},
        {"an ancestor", leaf, root, "Node: addChild: child <Node | Tag = -1 is this node or one of its ancestors\n"},
        {"null", other, nullptr, "Node: addChild: null child\n"},
    };
    for (const auto& c : cases) {
        // A new capture for each row, so that its lines hold just the message of this call.
        test::LogCapture capture;
        c.parent->addChild(c.child);
        EXPECT_EQ(capture.lines(), std::vector<std::string>{c.message}) << c.name;
    }
    EXPECT_EQ(leaf->getParent(), middle);
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(other->getChildrenCount(), 0);
}

TEST_F(NodeTest, EnumeratesNamePaths)
{
    // root
    //   a       -> b, item1
    //   item2   -> item30
    //   c
    Node* root = Node::create();
    Node* a = named("a", root);
    named("b", a);
    named("item1", a);
    Node* item2 = named("item2", root);
    named("item30", item2);
    named("c", root);

    struct Case {
        const char* pattern;
        std::vector<std::string> expected;
    };
    // A leading // searches all levels, and without it the path starts at the root's own children.
    // Matches near the root come first: item2 precedes item1 although a was added earlier. A name
    // must match as a whole, so ite finds nothing, and a/b follows one name per level. With /.. at
    // the end, b is found although it is a grandchild of the root.
    const std::vector<Case> cases = {
        {"//item[0-9]+", {"item2", "item1", "item30"}},
        {"item[0-9]+", {"item2"}},
        {"a/b", {"b"}},
        {"[a-z]+/item.*", {"item1"}},
        {"b/..", {"b"}},
        {"ite", {}},
        {"//", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(utils::findChildren(*root, c.pattern)), c.expected) << c.pattern;

    // Uses the same pattern as the first row, so the node visited before the search stops is the
    // first one listed there.
    std::vector<std::string> visited;
    root->enumerateChildren("//item[0-9]+", [&](Node* n) {
        visited.push_back(n->getName());
        return true;
    });
    EXPECT_EQ(visited, std::vector<std::string>{"item2"}) << "a true answer stops the search";
}

TEST_F(NodeTest, BadNamePatternMatchesNothing)
{
    Node* root = Node::create();
    named("a", root);
    // The bracket is left open, which makes the pattern an invalid regular expression. It has to
    // end in a logged message and an empty result, and the capture must exist before the call to
    // see that message.
    test::LogCapture capture;
    EXPECT_TRUE(utils::findChildren(*root, "//a[").empty());
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"Node: enumerateChildren: bad name pattern '//a['\n"});
}

TEST_F(NodeTest, LifecycleCallbacksRunParentFirstThroughTheSubtree)
{
    std::vector<std::string> order;
    // The callbacks keep the name by value but the list by reference, so the list must live until
    // the nodes have left the scene.
    auto watch = [&](Node* node, const std::string& name) {
        node->setOnEnterCallback([&order, name] { order.push_back(name + " enter"); });
        node->setonEnterTransitionDidFinishCallback([&order, name] { order.push_back(name + " finish"); });
        node->setonExitTransitionDidStartCallback([&order, name] { order.push_back(name + " exitStart"); });
        node->setOnExitCallback([&order, name] { order.push_back(name + " exit"); });
    };
    Node* parent = Node::create();
    Node* child = named("child", parent);
    watch(parent, "parent");
    watch(child, "child");

    scene->addChild(parent);
    // Each phase runs through the whole subtree before the next begins: the child has entered
    // before the parent is told that the transition finished. Leaving follows the same pattern.
    EXPECT_EQ(order, (std::vector<std::string>{"parent enter", "child enter", "parent finish", "child finish"}));
    EXPECT_TRUE(child->isRunning());

    order.clear();
    parent->removeFromParent();
    EXPECT_EQ(order, (std::vector<std::string>{"parent exitStart", "child exitStart", "parent exit", "child exit"}));
    EXPECT_FALSE(child->isRunning());
}

TEST_F(NodeTest, ChildrenChangingDuringEnterAndExitAreHandled)
{
    Node* parent = Node::create();
    Node* first = named("first", parent);
    Node* second = named("second", parent);
    int secondEnters = 0;
    int lateEnters = 0;
    Node* late = named("late");
    second->setOnEnterCallback([&] { ++secondEnters; });
    late->setOnEnterCallback([&] { ++lateEnters; });
    // Runs while the parent is still walking its children. It takes away the sibling whose turn
    // comes next and appends a node that both addChild and the walk could enter, which is why the
    // number of enters is counted.
    first->setOnEnterCallback([&] {
        second->removeFromParent();
        parent->addChild(late);
    });

    scene->addChild(parent);
    EXPECT_EQ(secondEnters, 0) << "a sibling removed before its turn is not entered";
    EXPECT_EQ(lateEnters, 1) << "a child added meanwhile enters once";
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"first", "late"}));

    // Now a child disappears while removeAllChildren() is working through the same list, so late
    // must not be handled a second time when its own turn comes.
    first->setOnExitCallback([&] { late->removeFromParent(); });
    parent->removeAllChildren();
    EXPECT_EQ(parent->getChildrenCount(), 0);
    EXPECT_FALSE(late->isRunning());
}

TEST_F(NodeTest, RemovingAChildFromItsOwnExitCallbackIsSafe)
{
    Node* parent = Node::create();
    scene->addChild(parent);
    Node* child = named("child", parent);
    child->setOnExitCallback([child] { child->removeFromParent(); });
    // The exit callback asks for the same removal again before this one has finished. The child
    // must be detached once, leaving the count at 0 and not below.
    parent->removeChild(child);
    EXPECT_EQ(parent->getChildrenCount(), 0);
    EXPECT_EQ(child->getParent(), nullptr);
}

TEST_F(NodeTest, RemovalInAnyOrderKeepsTheRestInOrder)
{
    // Each removal order is checked with the children read after every removal and read only
    // at the end: removals may leave gaps that a read must never show.
    struct Case {
        const char* name;
        std::vector<int> order;
    };
    const std::vector<Case> cases = {
        {"oldest first", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"newest first", {7, 6, 5, 4, 3, 2, 1, 0}},
        {"every other, then the rest", {0, 2, 4, 6, 1, 3, 5, 7}},
        {"from the middle out", {3, 4, 2, 5, 1, 6, 0, 7}},
        {"some only", {1, 5, 2}},
    };
    for (const auto& c : cases) {
        // Reading the children may close the gaps, so each order runs twice: with a read after
        // each removal the gaps stay short-lived, without it they pile up until the end.
        for (const bool readBetween : {true, false}) {
            const std::string label = std::string(c.name) + (readBetween ? ", read between" : ", read at the end");
            Node* parent = Node::create();
            scene->addChild(parent);
            std::vector<Node*> children;
            std::vector<std::string> expected;
            for (int i = 0; i < 8; ++i) {
                children.push_back(named(std::to_string(i), parent));
                expected.push_back(std::to_string(i));
            }
            // Follows the child removed first. The extra reference keeps it readable, and the
            // count taken here includes the parent's share, which must be given back at removal
            // and not later when its gap is closed.
            Node* kept = children[c.order.front()];
            kept->retain();
            const unsigned int keptCount = kept->getReferenceCount();
            for (int i : c.order) {
                // The vector is never changed, so an index names the same child however many have
                // been removed.
                parent->removeChild(children[static_cast<size_t>(i)]);
                expected.erase(std::find(expected.begin(), expected.end(), std::to_string(i)));
                EXPECT_EQ(parent->getChildrenCount(), static_cast<ssize_t>(expected.size())) << label;
                if (readBetween)
                    EXPECT_EQ(childNames(parent), expected) << label;
            }
            EXPECT_EQ(kept->getReferenceCount(), keptCount - 1) << label << ": released at removal";
            EXPECT_EQ(kept->getParent(), nullptr) << label;
            kept->release();

            // A child added after the removals comes last; every child is found again.
            named("late", parent);
            expected.push_back("late");
            EXPECT_EQ(childNames(parent), expected) << label;
            for (Node* child : parent->getChildren())
                EXPECT_EQ(child->getParent(), parent) << label;
            parent->removeAllChildren();
            EXPECT_EQ(parent->getChildrenCount(), 0) << label;
            parent->removeFromParent();
        }
    }
}

TEST_F(NodeTest, RemovalAfterSortsAndVisitsFindsEveryChild)
{
    Node* parent = Node::create();
    scene->addChild(parent);
    std::vector<Node*> children;
    for (int i = 0; i < 6; ++i) {
        children.push_back(named(std::to_string(i), parent));
        // Gives child 0 the Z of 5 and child 5 the Z of 0, so that sorting turns the order of
        // arrival round. A position remembered from before the sort would now point to the wrong
        // child.
        children.back()->setLocalZOrder(5 - i);
    }
    parent->sortAllChildren();
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"5", "4", "3", "2", "1", "0"}));
    // With 5 and 2 gone, 4, 3, 1 and 0 remain, and that list must come out of the visit below.
    parent->removeChild(children[5]);
    parent->removeChild(children[2]);
    // A removed node handed to removeChild again, or a stranger, changes nothing.
    parent->removeChild(children[2]);
    parent->removeChild(named("stranger"));
    // The node already stands last with Z 5, so 10 calls for another sort without changing the
    // order. The visit has to sort around the two gaps.
    children[0]->setLocalZOrder(10);
    scene->visit();
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"4", "3", "1", "0"}));
    // These removals come after the visit and must work from the positions it left, not from those
    // of the earlier sort.
    parent->removeChild(children[3]);
    parent->removeChild(children[0]);
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"4", "1"}));
    parent->removeFromParent();
}

// Removes a sibling of its own while it is visited.
class SiblingRemover : public Node {
public:
    static SiblingRemover* create()
    {
        auto* node = new SiblingRemover();
        node->init();
        node->autorelease();
        return node;
    }
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override
    {
        // A victim without a parent was removed by an earlier visit, so the removal happens once.
        // It comes before the base visit, while the parent's walk is still under way.
        if (victim != nullptr && victim->getParent() != nullptr)
            victim->removeFromParent();
        Node::visit(renderer, parentTransform, parentFlags);
    }
    Node* victim = nullptr;
};

TEST_F(NodeTest, ChildRemovingASiblingDuringAVisitLeavesTheWalkWhole)
{
    // A victim already visited (negative Z) and ones still to come.
    for (const int victimZ : {0, -1, 1}) {
        Node* parent = Node::create();
        scene->addChild(parent);
        named("a", parent);
        auto* remover = SiblingRemover::create();
        remover->setName("remover");
        parent->addChild(remover);
        named("b", parent);
        Node* victim = named("victim");
        parent->addChild(victim, victimZ);
        named("c", parent);
        remover->victim = victim;
        scene->visit();
        EXPECT_EQ(victim->getParent(), nullptr) << victimZ;
        // The expected list is the same for the three values, since Z affects only the node that
        // is gone.
        EXPECT_EQ(childNames(parent), (std::vector<std::string>{"a", "remover", "b", "c"})) << victimZ;
        parent->removeFromParent();
    }
}

TEST_F(NodeTest, SceneIsTheRootOfTheTree)
{
    Node* node = Node::create();
    // The scene is found through the ancestors: a detached node has none, and the grandchild finds
    // it as soon as its parent is added. The -1 in the descriptions is the tag of a node that was
    // never given one.
    EXPECT_EQ(node->getScene(), nullptr);
    Node* child = named("child", node);
    scene->addChild(node);
    EXPECT_EQ(child->getScene(), scene);
    EXPECT_EQ(scene->getScene(), nullptr) << "a scene without a parent has no scene";
    EXPECT_EQ(scene->getDescription(), "<Scene | tag = -1>");
    EXPECT_EQ(node->getDescription(), "<Node | Tag = -1");
}

TEST_F(NodeTest, UserObjectIsRetained)
{
    Node* node = Node::create();
    Node* object = Node::create();
    const unsigned int before = object->getReferenceCount();
    node->setUserObject(object);
    EXPECT_EQ(object->getReferenceCount(), before + 1);
    // Setting the same object again must leave the count as it is; another retain here would be
    // left over after the single release that null brings.
    node->setUserObject(object);
    EXPECT_EQ(object->getReferenceCount(), before + 1);
    node->setUserObject(nullptr);
    EXPECT_EQ(object->getReferenceCount(), before);
}

// Decodes node events while the event record still exists.
class NodeEventRecorder : public test::FakeScriptEngine {
public:
    int sendEvent(ScriptEvent* event) override
    {
        if (event->type == kNodeEvent) {
            // The value is a pointer to the event number, so the number itself is copied here. The
            // event then goes on to the base class, which answers it.
            auto* args = static_cast<NodeScriptArgs*>(event->data);
            nodeEvents.emplace_back(static_cast<Node*>(args->nativeObject), *static_cast<int*>(args->value));
        }
        return FakeScriptEngine::sendEvent(event);
    }
    std::vector<std::pair<Node*, int>> nodeEvents;
};

TEST_F(NodeTest, ScriptNodesReportTheirLifecycleToTheScriptEngine)
{
    // Created before the engine is installed. It goes through the same enter and exit as its
    // parent but must not appear among the events.
    Node* plain = Node::create();
    auto* engine = new NodeEventRecorder();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    Node* parent = Node::create();
    Node* child = named("child", parent);
    parent->addChild(plain);

    scene->addChild(parent);
    parent->removeFromParent();
    // For enter and exit the child's event comes before the parent's, unlike the callbacks set on
    // the nodes, which run parent first. Cleanup turns this round and reports the parent before
    // the child.
    const std::vector<std::pair<Node*, int>> expected = {
        {child, kNodeOnEnter}, {parent, kNodeOnEnter},
        {child, kNodeOnEnterTransitionDidFinish}, {parent, kNodeOnEnterTransitionDidFinish},
        {child, kNodeOnExitTransitionDidStart}, {parent, kNodeOnExitTransitionDidStart},
        {child, kNodeOnExit}, {parent, kNodeOnExit},
        {parent, kNodeOnCleanup}, {child, kNodeOnCleanup},
    };
    EXPECT_EQ(engine->nodeEvents, expected) << "a node made before the engine was installed sends nothing";
    ScriptEngineManager::getInstance()->removeScriptEngine();
}

} // namespace
} // namespace mica
