/*
 * Tests documents that embed other documents, and callbacks that connect nodes to an owner. The
 * sub-file tests write documents into a temporary directory, read the outer one by path and let
 * the reader find the embedded ones through its root path. The callback tests mostly read from
 * memory and cover two routes: native documents resolve names through an Owner, while
 * script-controlled ones collect names, nodes and events in lists. Node and byte caps live in the
 * process-wide Settings, so a test that sets one has to unset it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "controls/ControlButton.h"
#include "controls/ScrollView.h"
#include "core/base/PoolManager.h"
#include "core/base/Settings.h"
#include "editor-support/builder/MCBAnimationManager.h"
#include "editor-support/builder/MCBReader.h"
#include "editor-support/builder/MCBSelectorResolver.h"
#include "editor-support/builder/NodeLoaderLibrary.h"
#include "scene/MenuItem.h"
#include "scene/Node.h"
#include "support/LogCapture.h"
#include "support/RunningSceneFixture.h"
#include "support/TempDir.h"
#include "MCBWriter.h"

namespace builder {
namespace {

using mica::Node;
using mica::extension::Control;
using mica::extension::ControlButton;
using PT = MCBReader::PropertyType;
using test::DocWriter;
using test::toData;

// Gives a test its own directory for documents, so that embedded names resolve to files which the
// test itself has written.
class SubFileTest : public mica::test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        // Process-wide and never destroyed: not a leak of the test's.
        NodeLoaderLibrary::getInstance();
        RunningSceneFixture::SetUp();
        // A failed assertion leaves SetUp here, before root is filled in.
        ASSERT_TRUE(dir.valid());
        // The slash at the end is needed because file names are appended to root directly.
        root = dir.path().string() + "/";
    }

    // Writing a name again replaces the old content, which tests use to reread a changed
    // main.mcbi. The stream closes on return, so the file is complete before it is read.
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        // Binary mode keeps the bytes as they are on platforms where text mode translates line
        // ends.
        std::ofstream out(root + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    MCBReader* reader()
    {
        auto* r = new MCBReader();
        r->autorelease();
        // Embedded names are looked up from this path. The tests pass the outer document with its
        // full path instead.
        r->setMCBRootPath(root.c_str());
        return r;
    }

    /// A document whose root is a sub-file node naming `file`, at (10, 20) with tag 7, with
    /// `extra` written as its extra properties and one plain child record.
    static std::vector<std::uint8_t> embedding(const std::string& file, int extraCount = 0,
                                               void (*extra)(DocWriter&) = nullptr, bool subFileAtRoot = false)
    {
        DocWriter w;
        w.noSequences();
        // Unless subFileAtRoot is set, a 300 by 200 node is placed above the sub-file node, and
        // relative sizes in the embedded document are measured from it.
        if (!subFileAtRoot) {
            w.node("MCNode");
            w.u(0);
            w.props(1);
            w.prop(PT::SIZE, "contentSize");
            w.f(300);
            w.f(200);
            w.u(0);
            w.u(1);
        }
        w.node("MCBFile");
        w.u(0);
        // Three own properties, then the extra ones. extraCount has to equal the number of
        // properties that extra writes, because the reader relies on the count.
        w.props(3, extraCount);
        w.prop(PT::MCB_FILE, "mcbFile");
        w.cached(file);
        w.prop(PT::POSITION, "position");
        w.f(10);
        w.f(20);
        w.u(0);
        w.prop(PT::INTEGER, "tag");
        w.s(7);
        if (extra)
            extra(w);
        // The sub-file record has a child of its own, which must end up under the embedded root
        // beside the children that root already has.
        w.u(1);
        w.plainNode("MCSprite");
        return w.finish();
    }

    mica::test::TempDir dir;
    std::string root;
};

/// A hidden layer half the size of its container that declares "skew" overridable, with one
/// plain child.
std::vector<std::uint8_t> menuDocument()
{
    DocWriter w;
    w.noSequences();
    w.node("MCLayer");
    w.u(0);
    // Two own properties and one extra. Being listed as extra is what makes "skew" overridable by
    // an embedding document.
    w.props(2, 1);
    w.prop(PT::CHECK, "visible");
    w.byte(0);
    w.prop(PT::SIZE, "contentSize");
    w.f(50);
    w.f(50);
    // Size type 1, a percentage on both axes.
    w.u(1);
    w.prop(PT::FLOAT_XY, "skew");
    w.f(1);
    w.f(1);
    w.u(1);
    w.plainNode();
    return w.finish();
}

TEST_F(SubFileTest, EmbeddedRootTakesThePlaceOfTheSubFileNode)
{
    write("menu.mcbi", menuDocument());
    MCBReader* r = reader();
    // The file has not been written yet, so the read must return null.
    Node* top = r->readNodeGraphFromFile("main", nullptr, mica::Size(480, 320));
    ASSERT_EQ(top, nullptr) << "main.mcbi does not exist";

    write("main.mcbi", embedding("menu.mcb"));
    // The second read starts with a fresh reader and does not reuse the one whose read failed.
    r = reader();
    top = r->readNodeGraphFromFile((root + "main").c_str(), nullptr, mica::Size(480, 320));
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->getChildrenCount(), 1);
    Node* menu = top->getChildren().at(0);
    // The embedded document's root is a layer, so the cast shows that it, and not a placeholder,
    // stands in the tree.
    EXPECT_NE(dynamic_cast<mica::Layer*>(menu), nullptr);
    EXPECT_EQ(menu->getPosition(), mica::Vec2(10, 20));
    EXPECT_EQ(menu->getTag(), 7);
    // The embedded root hides itself, but it takes over the state of the sub-file node along with
    // position and tag, and that node is visible.
    EXPECT_TRUE(menu->isVisible());
    ASSERT_EQ(menu->getChildrenCount(), 2) << "its own child and the sub-file record's";
    EXPECT_EQ(menu->getContentSize(), mica::Size(150, 100)) << "half of the embedding node's parent";
    // No extra properties were passed, so the embedded document keeps its own skew.
    EXPECT_EQ(menu->getSkewX(), 1.0f);

    // Each document root holds its own manager; every other node holds nothing.
    auto* subManager = dynamic_cast<MCBAnimationManager*>(menu->getUserObject());
    ASSERT_NE(subManager, nullptr);
    // The embedded document has timelines of its own, so it must not share the outer reader's
    // manager.
    EXPECT_NE(subManager, r->getAnimationManager());
    EXPECT_EQ(subManager->getRootNode(), menu);
    EXPECT_EQ(top->getUserObject(), r->getAnimationManager());
    EXPECT_EQ(menu->getChildren().at(0)->getUserObject(), nullptr);
}

TEST_F(SubFileTest, TheNodeCapCountsEmbeddedNodes)
{
    // Five records: the root, the sub-file node, the embedded layer and its child, the sprite.
    write("menu.mcbi", menuDocument());
    write("main.mcbi", embedding("menu.mcb"));
    struct Case {
        const char* cap;
        bool read;
    };
    // The cap is inclusive: five records pass a cap of 5. With 4 the whole read fails instead of
    // returning a tree with nodes missing.
    for (const Case& c : {Case{"5", true}, Case{"4", false}}) {
        SCOPED_TRACE(c.cap);
        mica::Settings::getInstance()->set(MCBReader::kMaxNodesSetting, c.cap);
        Node* top = reader()->readNodeGraphFromFile((root + "main").c_str(), nullptr, mica::Size(480, 320));
        EXPECT_EQ(top != nullptr, c.read);
    }
    // Settings outlive the test. The loop uses EXPECT and not ASSERT, so this line is reached even
    // when a case fails.
    mica::Settings::getInstance()->unset(MCBReader::kMaxNodesSetting);
}

TEST_F(SubFileTest, TheByteCapCountsEveryEmbedding)
{
    const std::vector<std::uint8_t> menu = menuDocument();
    const std::vector<std::uint8_t> main = embedding("menu.mcb");
    write("menu.mcbi", menu);
    write("main.mcbi", main);
    struct Case {
        const char* name;
        size_t cap;
        bool read;
    };
    // The first row allows exactly the sum of both files. One byte less fails the entire read,
    // unlike a missing sub-file, which is merely left out. The last row already fails on the outer
    // document.
    const Case cases[] = {
        {"both documents fit", main.size() + menu.size(), true},
        {"the embedded one does not", main.size() + menu.size() - 1, false},
        {"the outer one does not", main.size() - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mica::Settings::getInstance()->set(MCBReader::kMaxBytesSetting, std::to_string(c.cap));
        mica::test::LogCapture log;
        Node* top = reader()->readNodeGraphFromFile((root + "main").c_str(), nullptr, mica::Size(480, 320));
        EXPECT_EQ(top != nullptr, c.read);
        EXPECT_EQ(log.contains("more document bytes than the cap"), !c.read);
    }
    mica::Settings::getInstance()->unset(MCBReader::kMaxBytesSetting);
}

TEST_F(SubFileTest, AnEmbeddedDocumentsReaderGoesWhenItsReadEnds)
{
    // The sub-reader holds the embedded bytes and strings, and the owner: were it left for the
    // frame's pool, a document embedding a large one many times would hold every copy at once.
    write("menu.mcbi", menuDocument());
    write("main.mcbi", embedding("menu.mcb"));
    // The owner is created here so that its references can be counted after the read.
    Node* owner = Node::create();
    ASSERT_NE(reader()->readNodeGraphFromFile((root + "main").c_str(), owner, mica::Size(480, 320)), nullptr);
    // A third reference would mean that the reader of the embedded document is still alive and
    // waiting for the pool to drain.
    EXPECT_EQ(owner->getReferenceCount(), 2u) << "its pool and the outer reader";
}

TEST_F(SubFileTest, ScrollViewTakesItsContainerFromASubFile)
{
    using mica::extension::ScrollView;
    {
        // The page is a 600 by 400 layer, larger than the 200 by 100 view, so there is something
        // to scroll.
        DocWriter w;
        w.noSequences();
        w.node("MCLayer");
        w.u(0);
        w.props(1);
        w.prop(PT::SIZE, "contentSize");
        w.f(600);
        w.f(400);
        w.u(0);
        w.u(0);
        write("page.mcbi", w.finish());
    }
    // Builds the same scroll view around a given container name, so that a readable and a missing
    // container can be compared.
    const auto scrollDocument = [](const std::string& container) {
        DocWriter w;
        w.noSequences();
        w.node("MCScrollView");
        w.u(0);
        // Seven properties, with "direction" counted twice. The second value, 7, must leave the
        // first in place.
        w.props(7);
        w.prop(PT::SIZE, "contentSize");
        w.f(200);
        w.f(100);
        w.u(0);
        w.prop(PT::MCB_FILE, "container");
        w.cached(container);
        w.prop(PT::CHECK, "clipsToBounds");
        w.byte(0);
        w.prop(PT::CHECK, "bounces");
        w.byte(0);
        // One float sets the scale on both axes.
        w.prop(PT::FLOAT, "scale");
        w.f(2);
        w.prop(PT::INTEGER_LABELED, "direction");
        w.s(1);
        w.prop(PT::INTEGER_LABELED, "direction"); // names no direction: left alone
        w.s(7);
        w.u(1);
        w.plainNode("MCSprite");
        return w.finish();
    };

    write("scroll.mcbi", scrollDocument("page.mcb"));
    auto* view = dynamic_cast<ScrollView*>(
        reader()->readNodeGraphFromFile((root + "scroll").c_str(), nullptr, mica::Size(480, 320)));
    ASSERT_NE(view, nullptr);
    // The contentSize property becomes the size of the visible area. The view's own getContentSize
    // reports the container instead.
    EXPECT_EQ(view->getViewSize(), mica::Size(200, 100));
    EXPECT_FALSE(view->isClippingToBounds());
    EXPECT_FALSE(view->isBounceable());
    EXPECT_EQ(view->getScaleX(), 2.0f);
    EXPECT_EQ(view->getScaleY(), 2.0f);
    EXPECT_EQ(view->getDirection(), ScrollView::Direction::VERTICAL);
    Node* container = view->getContainer();
    ASSERT_NE(dynamic_cast<mica::Layer*>(container), nullptr);
    EXPECT_EQ(view->getContentSize(), mica::Size(600, 400)) << "the view's content size is its container's";
    ASSERT_EQ(view->getChildrenCount(), 1);
    EXPECT_EQ(view->getChildren().at(0), container);
    EXPECT_EQ(container->getChildrenCount(), 1) << "the child record lands in the container";
    // An offset far out of range is held at view size minus container size: 200 - 600 = -400 and
    // 100 - 400 = -300.
    view->setContentOffset(mica::Vec2(-5000, -5000));
    EXPECT_EQ(view->getContentOffset(), mica::Vec2(-400, -300)) << "scroll limits from view and container";

    // An unreadable container leaves the view its own.
    mica::test::LogCapture log;
    write("scroll.mcbi", scrollDocument("missing.mcb"));
    view = dynamic_cast<ScrollView*>(
        reader()->readNodeGraphFromFile((root + "scroll").c_str(), nullptr, mica::Size(480, 320)));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->getContainer(), nullptr);
    // The child record still needs a place to go, and lands in the container that the view made
    // itself.
    EXPECT_EQ(view->getContainer()->getChildrenCount(), 1);
    EXPECT_EQ(view->getViewSize(), mica::Size(200, 100));
}

TEST_F(SubFileTest, ExtraPropertiesApplyOnlyWhereTheEmbeddedRootDeclaresThem)
{
    write("menu.mcbi", menuDocument());
    // The undeclared anchorPoint comes first. Its two floats must be consumed although they are
    // not applied, or the skew after it would be misread.
    write("main.mcbi", embedding("menu.mcb", 2, [](DocWriter& w) {
        w.prop(PT::POINT, "anchorPoint");
        w.f(0.25f);
        w.f(0.75f);
        w.prop(PT::FLOAT_XY, "skew");
        w.f(30);
        w.f(40);
    }));
    // Here the path carries the extension, while other tests leave it out. The reader accepts
    // both.
    Node* top = reader()->readNodeGraphFromFile((root + "main.mcbi").c_str(), nullptr, mica::Size(480, 320));
    ASSERT_NE(top, nullptr);
    Node* menu = top->getChildren().at(0);
    // The embedding document's 30 and 40 replace the 1 and 1 stored in the embedded one.
    EXPECT_EQ(menu->getSkewX(), 30.0f);
    EXPECT_EQ(menu->getSkewY(), 40.0f);
    EXPECT_NE(menu->getAnchorPoint(), mica::Vec2(0.25f, 0.75f)) << "not declared by the embedded root";
}

TEST_F(SubFileTest, UnreadableSubFilesAreLeftOut)
{
    struct Case {
        const char* name;
        const char* file;
        const char* message;
    };
    // Ends partway through a value, so the failure appears while the content is being read and not
    // while the file is being opened.
    write("broken.mcbi", {0x69, 0x62, 0x6D, 0x63, 0x0C, 0x00, 0x05});
    // A null message means that the row asks for no particular log text. The last row makes
    // main.mcbi name itself, which has to be detected, or the reads would nest without end.
    const Case cases[] = {
        {"missing", "missing.mcb", nullptr},
        {"truncated", "broken.mcb", "MCBReader: the data ends inside a value"},
        {"itself", "main.mcb", "embeds itself"},
    };
    for (const Case& c : cases) {
        write("main.mcbi", embedding(c.file));
        mica::test::LogCapture log;
        Node* top = reader()->readNodeGraphFromFile((root + "main").c_str(), nullptr, mica::Size(480, 320));
        // The outer document survives in these cases; just the sub-file node is dropped, together
        // with its child record.
        ASSERT_NE(top, nullptr) << c.name;
        EXPECT_EQ(top->getChildrenCount(), 0) << c.name << ": no empty placeholder";
        if (c.message)
            EXPECT_TRUE(log.contains(c.message)) << c.name;
    }
    // The document reading itself from its own root: the outer read has nothing left.
    write("main.mcbi", embedding("missing.mcb", 0, nullptr, true));
    EXPECT_EQ(reader()->readNodeGraphFromFile((root + "main").c_str()), nullptr);
}

TEST_F(SubFileTest, SubFileAtTheRootFillsTheDocumentsContainer)
{
    write("menu.mcbi", menuDocument());
    // With no node above the sub-file node, the 50 percent are taken from the size passed to the
    // read: 480 by 320 gives 240 by 160.
    write("main.mcbi", embedding("menu.mcb", 0, nullptr, true));
    Node* top = reader()->readNodeGraphFromFile((root + "main").c_str(), nullptr, mica::Size(480, 320));
    ASSERT_NE(top, nullptr);
    EXPECT_NE(dynamic_cast<mica::Layer*>(top), nullptr);
    EXPECT_EQ(top->getContentSize(), mica::Size(240, 160)) << "half of the outer document's container";
}

/// A one-node document whose auto-play timeline turns its root.
std::vector<std::uint8_t> spinningDocument()
{
    DocWriter w;
    w.u(1);
    w.f(1);
    w.cached("spin");
    w.u(0);
    w.s(-1);
    w.u(0);
    w.u(0);
    // Names timeline 0 as the one to play by itself, so the rotation starts without a call from
    // the test.
    w.s(0);
    w.node("MCNode");
    // The root is animated by one timeline, id 0, on one property with two keyframes: 0 degrees at
    // time 0 and 90 at time 1.
    w.u(1);
    w.u(0);
    w.u(1);
    w.cached("rotation");
    w.u(static_cast<std::uint32_t>(PT::DEGREES));
    w.u(2);
    w.f(0);
    w.u(1);
    w.f(0);
    w.f(1);
    w.u(1);
    w.f(90);
    w.props(0);
    w.u(0);
    return w.finish();
}

/// Nodes whose timelines started while a read later failed, or that were left out of the tree,
/// must not be kept alive by their running actions (the fixture checks every Ref is gone).
TEST_F(SubFileTest, LeftOutNodesDoNotKeepTheirTimelinesRunning)
{
    write("spin.mcbi", spinningDocument());
    {
        DocWriter w;
        w.noSequences();
        w.node("MCNode");
        w.u(0);
        w.props(0);
        // The order of the two children matters: the spinning sub-file is read first, and the
        // class without a loader then makes the whole read fail.
        w.u(2);
        w.node("MCBFile");
        w.u(0);
        w.props(1);
        w.prop(PT::MCB_FILE, "mcbFile");
        w.cached("spin.mcbi");
        w.u(0);
        w.plainNode("MCNoSuchClass");
        write("main.mcbi", w.finish());
        // An unknown class gives up the tree, where an unreadable sub-file would only be left out.
        // The embedded node already read has to be destroyed with it.
        EXPECT_EQ(reader()->readNodeGraphFromFile((root + "main").c_str()), nullptr);
    }
    {
        // A missing sub-file animated by the outer document's auto-play timeline.
        DocWriter w;
        w.u(1);
        w.f(1);
        w.cached("spin");
        w.u(0);
        w.s(-1);
        w.u(0);
        w.u(0);
        w.s(0);
        w.node("MCNode");
        w.u(0);
        w.props(0);
        w.u(1);
        w.node("MCBFile");
        // The sub-file node itself is animated here, by a single rotation keyframe of 45 degrees.
        // Its file is missing, so the timeline refers to a node that never enters the tree.
        w.u(1);
        w.u(0);
        w.u(1);
        w.cached("rotation");
        w.u(static_cast<std::uint32_t>(PT::DEGREES));
        w.u(1);
        w.f(0);
        w.u(0);
        w.f(45);
        w.props(1);
        w.prop(PT::MCB_FILE, "mcbFile");
        w.cached("missing.mcbi");
        w.u(0);
        write("main.mcbi", w.finish());
        Node* top = reader()->readNodeGraphFromFile((root + "main").c_str());
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->getChildrenCount(), 0);
        scene->addChild(top); // the root's own timeline step ends with the scene
    }
}

// ---- callbacks --------------------------------------------------------------------------------

/// An owner resolving "onPlay" and "onTap"; counts the calls.
class Owner : public mica::Ref, public MCBSelectorResolver {
public:
    // Names are compared exactly, and null is the answer for an unknown one. The test with the
    // name "nobody" depends on that null.
    SEL_MenuHandler resolveMenuItemSelector(mica::Ref*, const char* name) override
    {
        return std::string(name) == "onPlay" ? static_cast<SEL_MenuHandler>(&Owner::onPlay) : nullptr;
    }
    SEL_CallFuncN resolveCallFuncSelector(mica::Ref*, const char*) override { return nullptr; }
    SEL_ControlHandler resolveControlSelector(mica::Ref*, const char* name) override
    {
        return std::string(name) == "onTap" ? static_cast<SEL_ControlHandler>(&Owner::onTap) : nullptr;
    }
    void onPlay(mica::Ref*) { ++plays; }
    // Events are kept as integers in order of arrival, so a test can compare the whole vector and
    // would also notice an extra call.
    void onTap(mica::Ref*, Control::EventType event) { taps.push_back(static_cast<int>(event)); }

    int plays{0};
    std::vector<int> taps;
};

/// A root with a menu item and a control button, each with a callback named `name` on target
/// `targetType`.
std::vector<std::uint8_t> callbacks(bool js, const std::string& name, int targetType, int controlTargetType)
{
    // With js set the document is marked as script-controlled, and its callbacks go into lists
    // instead of being resolved through the owner.
    DocWriter w(js);
    w.noSequences();
    w.node("MCNode");
    w.u(0);
    w.props(0);
    w.u(2);
    w.node("MCMenuItemImage");
    w.u(0);
    w.props(1);
    w.prop(PT::BLOCK, "block");
    // The owner knows "onPlay" for menu items and "onTap" for controls. Passing "onTap" thus gives
    // both nodes a name that resolves; other names are used for both unchanged.
    w.cached(name == "onTap" ? "onPlay" : name);
    w.u(static_cast<std::uint32_t>(targetType));
    w.u(0);
    w.node("MCControlButton");
    w.u(0);
    w.props(1);
    w.prop(PT::BLOCK_CONTROL, "mcControl");
    w.cached(name);
    w.u(static_cast<std::uint32_t>(controlTargetType));
    // A control callback also stores the events it listens to, a value that the menu item's block
    // does not have.
    w.u(static_cast<std::uint32_t>(Control::EventType::TOUCH_UP_INSIDE));
    w.u(0);
    return w.finish();
}

TEST_F(SubFileTest, NativeCallbacksReachTheirTargetWhileItLives)
{
    auto* owner = new Owner();
    // Not autoreleased, unlike in the other tests: the test must be able to destroy the reader at
    // a chosen moment.
    auto* r = new MCBReader();
    Node* top = r->readNodeGraphFromData(toData(callbacks(false, "onTap", 2, 2)), owner, mica::Size(100, 100));
    ASSERT_NE(top, nullptr);
    auto* item = dynamic_cast<mica::MenuItem*>(top->getChildren().at(0));
    auto* button = dynamic_cast<ControlButton*>(top->getChildren().at(1));
    ASSERT_TRUE(item && button);
    // Keeps the tree alive after the reader that produced it is released.
    top->retain();

    item->activate();
    button->sendActionsForControlEvents(Control::EventType::TOUCH_UP_INSIDE);
    EXPECT_EQ(owner->plays, 1);
    EXPECT_EQ(owner->taps, std::vector<int>{static_cast<int>(Control::EventType::TOUCH_UP_INSIDE)});

    r->release(); // the reader held the owner
    // Drops the last reference to the owner. It works only after the reader's release above, and
    // owner must not be used from here on.
    owner->release();
    // Both nodes still have their callbacks, but the target is gone, so neither may call into it.
    // Getting through these two calls is the check.
    item->activate();
    button->sendActionsForControlEvents(Control::EventType::TOUCH_UP_INSIDE);
    top->release();
}

TEST_F(SubFileTest, UnresolvedNativeCallbacksSetNothing)
{
    auto* owner = new Owner();
    owner->autorelease();
    auto* r = new MCBReader();
    r->autorelease();
    // The owner is present and the target type is valid, so the unknown name alone is what
    // prevents the connection.
    Node* top = r->readNodeGraphFromData(toData(callbacks(false, "nobody", 2, 2)), owner, mica::Size(100, 100));
    ASSERT_NE(top, nullptr);
    auto* item = dynamic_cast<mica::MenuItem*>(top->getChildren().at(0));
    auto* button = dynamic_cast<ControlButton*>(top->getChildren().at(1));
    item->activate();
    button->sendActionsForControlEvents(Control::EventType::TOUCH_UP_INSIDE);
    EXPECT_EQ(owner->plays, 0);
    EXPECT_TRUE(owner->taps.empty());
}

TEST_F(SubFileTest, ScriptControlledCallbacksFillTheLists)
{
    struct Case {
        const char* name;
        int menuTarget, controlTarget;
        std::vector<int> ownerEvents, documentEvents;
    };
    // The expected lists show that a menu item is recorded with event 1, while a control is
    // recorded with the event stored in the document.
    const int up = static_cast<int>(Control::EventType::TOUCH_UP_INSIDE);
    // Target 2 fills the reader's owner lists and target 1 the animation manager's document lists.
    // Type 3 is treated differently by the two nodes: the menu item is dropped, but the control
    // still goes to the owner.
    const Case cases[] = {
        {"both to the owner", 2, 2, {1, up}, {}},
        {"menu to nobody, control to type 3", 3, 3, {up}, {}},
        {"both to the document", 1, 1, {}, {1, up}},
    };
    for (const Case& c : cases) {
        MCBReader* r = reader();
        Node* top = r->readNodeGraphFromData(toData(callbacks(true, "onTap", c.menuTarget, c.controlTarget)),
                                             nullptr, mica::Size(100, 100));
        ASSERT_NE(top, nullptr) << c.name;
        std::vector<int> owner;
        for (const mica::Value& v : r->getOwnerCallbackControlEvents())
            owner.push_back(v.asInt());
        EXPECT_EQ(owner, c.ownerEvents) << c.name;
        // Names, nodes and events are parallel lists, where one index describes one callback, so
        // their lengths have to agree.
        EXPECT_EQ(r->getOwnerCallbackNames().size(), c.ownerEvents.size()) << c.name;
        EXPECT_EQ(static_cast<size_t>(r->getOwnerCallbackNodes().size()), c.ownerEvents.size()) << c.name;
        std::vector<int> document;
        for (const mica::Value& v : r->getAnimationManager()->getDocumentCallbackControlEvents())
            document.push_back(v.asInt());
        EXPECT_EQ(document, c.documentEvents) << c.name;
    }
}

TEST_F(SubFileTest, ScriptControlledSubFileHandsItsOwnerCallbacksUp)
{
    // Target 3 drops the menu item's callback and target 2 sends the button's to the owner, so
    // exactly one entry should reach the outer reader.
    write("buttons.mcbi", callbacks(true, "onTap", 3, 2));
    DocWriter w(true);
    w.noSequences();
    w.node("MCNode");
    w.u(0);
    w.props(0);
    w.u(1);
    w.node("MCBFile");
    w.u(0);
    w.props(1);
    w.prop(PT::MCB_FILE, "mcbFile");
    w.cached("buttons.mcbi");
    w.u(0);
    write("main.mcbi", w.finish());

    MCBReader* r = reader();
    Node* top = r->readNodeGraphFromFile((root + "main").c_str());
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(r->getOwnerCallbackNames().size(), 1u);
    EXPECT_EQ(r->getOwnerCallbackNames()[0].asString(), "onTap");
    // The first child of top is the embedded root, and its second child is the button. The entry
    // must point at that node in the finished tree.
    EXPECT_EQ(r->getOwnerCallbackNodes().at(0), top->getChildren().at(0)->getChildren().at(1));
    EXPECT_EQ(r->getOwnerCallbackControlEvents()[0].asInt(), static_cast<int>(Control::EventType::TOUCH_UP_INSIDE));
    // The outer root and the embedded root each have a manager, and the outer reader has to list
    // both.
    EXPECT_EQ(r->getNodesWithAnimationManagers().size(), 2) << "both document roots";
}

} // namespace
} // namespace builder
