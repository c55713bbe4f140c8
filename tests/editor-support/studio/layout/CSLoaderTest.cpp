/*
 * Tests the loading of screens from binary, JSON and XML project files into node trees. Most tests
 * describe a screen as plain data, write it in one or both forms to a temporary folder, load it
 * and check the resulting tree, its callbacks or the log. A handler class with its own reader
 * stands in as a custom root that answers callback lookups. The loader, the settings, the search
 * paths and the timeline cache are shared by the whole process, so the fixture or the test itself
 * puts back what it changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <functional>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "ScreenFiles.h"
#include "editor-support/studio/readers/WidgetReaderFixture.h"
#include "core/base/ObjectFactory.h"
#include "core/base/Settings.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "editor-support/studio/layout/CSLoader.h"
#include "editor-support/studio/scene/ComAudio.h"
#include "editor-support/studio/gui/GUIReader.h"
#include "editor-support/studio/timeline/ActionTimeline.h"
#include "editor-support/studio/timeline/ActionTimelineCache.h"
#include "editor-support/studio/timeline/ActionTimelineData.h"
#include "actions/ActionManager.h"
#include "audio/SimpleAudioEngine.h"
#include "effects/ParticleSystemQuad.h"
#include "platform/linux/PngWriter.h"
#include "scene/Sprite.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "widgets/Button.h"
#include "widgets/Layout.h"
#include "widgets/PageView.h"
#include "widgets/ScrollView.h"

namespace studio::test {
namespace {

using mica::Node;

/// A root node that supplies its layout's callbacks by name and records what it was asked.
class ScreenHandler : public Node, public WidgetCallBackHandlerProtocol {
public:
    static ScreenHandler* create()
    {
        auto* node = new ScreenHandler();
        node->init();
        node->autorelease();
        return node;
    }
    static mica::Ref* createInstance() { return create(); }

    mica::ui::Widget::ccWidgetClickCallback findClickCallback(const std::string& name) override
    {
        asked.push_back("Click " + name);
        // An empty function stands for an unknown name; only click lookups refuse names here.
        if (name != "onOk")
            return {};
        return [this](mica::Ref*) { fired.push_back("click"); };
    }
    mica::ui::Widget::ccWidgetTouchCallback findTouchCallback(const std::string& name) override
    {
        asked.push_back("Touch " + name);
        return [this](mica::Ref*, mica::ui::Widget::TouchEventType) { fired.push_back("touch"); };
    }
    mica::ui::Widget::ccWidgetEventCallback findEventCallback(const std::string& name) override
    {
        asked.push_back("Event " + name);
        return [this](mica::Ref*, int code) { fired.push_back("event " + std::to_string(code)); };
    }

    std::vector<std::string> asked;
    std::vector<std::string> fired;
};

/// The reader of the custom class "ScreenHandler" (options: a table with WidgetOptions in slot 0).
class ScreenHandlerReader : public mica::Ref, public NodeReaderProtocol {
public:
    // Made once and kept for the life of the process, which is why the fixture calls this before
    // the leak baseline is taken.
    static ScreenHandlerReader* getInstance()
    {
        static auto* reader = new ScreenHandlerReader();
        return reader;
    }
    static mica::Ref* createInstance() { return getInstance(); }

    // Files for this class are written by the test's own writer, so no options are made from XML
    // here.
    flatbuffers::Offset<flatbuffers::Table> createOptionsWithFlatBuffers(const tinyxml2::XMLElement*,
                                                                         flatbuffers::FlatBufferBuilder*) override
    {
        return {};
    }
    void setPropsWithFlatBuffers(Node* node, const flatbuffers::Table* options) override
    {
        // The options table of a custom class wraps the common node options, so these are unpacked
        // before the plain node reader gets them. Without a table the node keeps its defaults.
        const auto* table = reinterpret_cast<const fbs::SingleNodeOptions*>(options);
        if (table != nullptr)
            NodeReader::getInstance()->setPropsWithFlatBuffers(node, reinterpret_cast<const flatbuffers::Table*>(table->nodeOptions()));
    }
    Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override
    {
        Node* node = ScreenHandler::create();
        setPropsWithFlatBuffers(node, options);
        return node;
    }
};

// Constructed before the tests run, so both names are known by the first load. The reader's name
// is the class name with "Reader" appended; a custom class whose reader is not found is left out
// of the tree.
const mica::ObjectFactory::TInfo g_handlerType("ScreenHandler", &ScreenHandler::createInstance);
const mica::ObjectFactory::TInfo g_handlerReaderType("ScreenHandlerReader", &ScreenHandlerReader::createInstance);

/// A widget whose release can be fired by the test.
class FiringWidget : public mica::ui::Widget {
public:
    static FiringWidget* create()
    {
        auto* widget = new FiringWidget();
        widget->init();
        widget->autorelease();
        return widget;
    }
    using Widget::releaseUpEvent;
    void fireEvent(int code)
    {
        // Tests also fire widgets to which nothing was bound, and calling an empty std::function
        // would throw.
        if (m_mcsEventCallback)
            m_mcsEventCallback(this, code);
    }
};

// Each test gets a fresh folder that already holds the sprite sheet. Nested files are named by
// full path unless a test is about relative names.
class CSLoaderTest : public WidgetReaderFixture {
protected:
    void SetUp() override
    {
        // Shared instances live for the process: made before the leak baseline.
        ScreenHandlerReader::getInstance();
        GUIReader::getInstance();
        WidgetReaderFixture::SetUp();
        writeSheet();
    }
    void TearDown() override
    {
        // The nodes go before the loader that built them. The limits are unset here as well, so a
        // test that ends early does not pass its setting on to the next one.
        scene->removeAllChildren();
        CSLoader::destroyInstance();
        mica::Settings::getInstance()->unset(CSLoader::kMaxFileDepthSetting);
        mica::Settings::getInstance()->unset(CSLoader::kMaxNodesSetting);
        mica::Settings::getInstance()->unset(CSLoader::kMaxNodeDepthSetting);
        WidgetReaderFixture::TearDown();
        SimpleAudio::SimpleAudioEngine::end(); // opened by the audio components as they leave
        GUIReader::destroyInstance(); // the JSON road sets its file path
    }

    std::string path(const std::string& name) const { return (dir.path() / name).string(); }

    // Returns the full path, so the call can be passed straight to the loader.
    std::string write(const std::string& name, const std::string& bytes)
    {
        writeFile(path(name), bytes);
        return path(name);
    }

    /// An 8x8 red frame "red" and an 8x8 green frame "green" in one sheet.
    void writeSheet()
    {
        // Four bytes per texel, row by row: the left 8 columns are red, the right 8 green. A
        // sprite's frame can therefore be told from the x of its texture rectangle, 0 for red and
        // 8 for green.
        std::vector<uint8_t> texels;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x)
                texels.insert(texels.end(), {uint8_t(x < 8 ? 255 : 0), uint8_t(x < 8 ? 0 : 255), 0, 255});
        }
        ASSERT_TRUE(mica::PngWriter::writeRGBA(path("sheet.png"), 16, 8, texels));
        auto entry = [](const char* name, int x) {
            return std::string("<key>") + name + "</key><dict><key>frame</key><string>{{" + std::to_string(x) +
                   ",0},{8,8}}</string><key>offset</key><string>{0,0}</string><key>rotated</key><false/>"
                   "<key>sourceColorRect</key><string>{{0,0},{8,8}}</string><key>sourceSize</key><string>{8,8}</string></dict>";
        };
        write("sheet.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>frames</key><dict>" +
                                 entry("red", 0) + entry("green", 8) +
                                 "</dict><key>metadata</key><dict><key>format</key><integer>2</integer>"
                                 "<key>textureFileName</key><string>sheet.png</string></dict></dict></plist>");
    }

    /// The nested file: a plain root holding a red sprite that a looping timeline moves.
    Screen nestedScreen() const
    {
        Screen screen;
        screen.root = {"Node", "sub-root"};
        Item blink{"Sprite", "blink", 6, 7, {4, 4}, {0.5f, 0.5f}};
        blink.image = "red";
        screen.root.children.push_back(blink);
        screen.duration = 60;
        screen.speed = 1;
        // The track finds its target by action tag, the 7 of the sprite, not by its tag 6. At
        // frame f the sprite's x is 4 + 16 * f / 60, so frame 30 gives 12.
        screen.tracks.push_back({7, {{0, {4, 4}}, {60, {20, 20}}}});
        return screen;
    }

    /// The screen: a handler root, a panel holding a scroll view with two buttons, a sprite and the nested file.
    Screen mainScreen(const std::string& nested, const std::string& sheet) const
    {
        Screen screen;
        screen.sheets = {{sheet, "sheet.png"}};
        screen.root = {"Node", "root"};
        screen.root.customClass = "ScreenHandler";
        Item panel{"Layout", "panel", 1, 0, {0, 0}, {0, 0}, {64, 64}};
        panel.background = mica::Color3B(0, 0, 96);
        Item scroll{"ScrollView", "scroll", 2, 0, {4, 36}, {0, 0}, {56, 24}};
        scroll.background = mica::Color3B(0, 64, 0);
        // Buttons keep their image's size in the binary form unless in nine-slice mode.
        Item ok{"Button", "ok", 3, 0, {14, 12}, {0.5f, 0.5f}, {8, 8}};
        ok.image = "red";
        ok.callbackType = "Click";
        ok.callbackName = "onOk";
        Item cancel{"Button", "cancel", 4, 0, {42, 12}, {0.5f, 0.5f}, {8, 8}};
        cancel.image = "green";
        cancel.callbackType = "Touch";
        cancel.callbackName = "onCancel";
        scroll.children = {ok, cancel};
        // Its frame "green" sits at x 8 of the sheet, the value the tests look for to know that
        // the sheet was read.
        Item hero{"Sprite", "hero", 5, 0, {16, 16}, {0.5f, 0.5f}};
        hero.image = "green";
        Item sub{"ProjectNode", "sub", 8, 0, {36, 4}};
        // The form of the nested file follows that of the main one, so the caller passes the
        // matching name.
        sub.file = nested;
        panel.children = {scroll, hero, sub};
        screen.root.children = {panel};
        return screen;
    }

    /// Writes the screen and its nested file in both forms; returns the two main file names.
    std::pair<std::string, std::string> writeScreens()
    {
        const Screen nested = nestedScreen();
        write("sub.csb", CsbWriter().write(nested));
        write("sub.json", JsonWriter().write(nested));
        const std::string csb = write("main.csb", CsbWriter().write(mainScreen(path("sub.csb"), path("sheet.plist"))));
        // JSON sheet names are relative to the file's directory.
        const std::string json = write("main.json", JsonWriter().write(mainScreen(path("sub.json"), "sheet.plist")));
        return {csb, json};
    }

    /// A line per node (depth first): class, tag, geometry, visibility, widget name, sprite frame.
    static void describe(Node* node, int depth, std::vector<std::string>& lines)
    {
        char text[256];
        // Width depth * 2 with an empty string gives the indent. Longer lines are cut at the size
        // of the buffer, which happens only in very deep trees, and there just the number of lines
        // is checked.
        std::snprintf(text, sizeof text, "%*s%s tag %d at (%g, %g) anchor (%g, %g) size %gx%g %s", depth * 2, "",
                      typeid(*node).name(), node->getTag(), node->getPositionX(), node->getPositionY(),
                      node->getAnchorPoint().x, node->getAnchorPoint().y, node->getContentSize().width,
                      node->getContentSize().height, node->isVisible() ? "visible" : "hidden");
        std::string line = text;
        if (auto* widget = dynamic_cast<mica::ui::Widget*>(node))
            line += " name " + widget->getName();
        if (auto* sprite = dynamic_cast<mica::Sprite*>(node)) {
            const mica::Rect rect = sprite->getTextureRect();
            line += " rect x " + std::to_string(static_cast<int>(rect.origin.x));
        }
        if (auto* data = dynamic_cast<timeline::ActionTimelineData*>(node->getUserObject()))
            line += " action tag " + std::to_string(data->getActionTag());
        lines.push_back(line);
        for (Node* child : node->getChildren())
            describe(child, depth + 1, lines);
    }

    // Gives no lines for a null node, so a failed load shows up as a wrong size and not as a
    // crash.
    static std::vector<std::string> describe(Node* node)
    {
        std::vector<std::string> lines;
        if (node != nullptr)
            describe(node, 0, lines);
        return lines;
    }

    // Steps the action manager alone, one frame of a 60th of a second at a time; scheduled
    // callbacks do not run.
    static void advance(int frames)
    {
        for (int i = 0; i < frames; ++i)
            mica::Director::getInstance()->getActionManager()->update(1.0f / 60);
    }

    // Fetched anew for each use, since a test may destroy the instance and a stored pointer would
    // then dangle.
    static CSLoader* loader() { return CSLoader::getInstance(); }

    mica::test::TempDir dir{"mica-csloader"};
};

// Depth first. A node with the right name but another class gives null and its children are not
// searched, though the search goes on among its siblings.
template <typename T>
T* find(Node* root, const std::string& name)
{
    if (root == nullptr)
        return nullptr;
    if (root->getName() == name)
        return dynamic_cast<T*>(root);
    for (Node* child : root->getChildren()) {
        if (T* found = find<T>(child, name))
            return found;
    }
    return nullptr;
}

TEST_F(CSLoaderTest, ScreenLoadsIntoTheSameTreeFromBothForms)
{
    const auto [csb, json] = writeScreens();
    Node* binary = CSLoader::createNode(csb);
    ASSERT_NE(binary, nullptr);
    const std::vector<std::string> fromBinary = describe(binary);
    // The eight are the root, the panel, the scroll view, two buttons, the hero, the nested root
    // and its sprite. The project node adds none of its own, because the nested file's root takes
    // its place.
    EXPECT_EQ(fromBinary.size(), 8u) << ::testing::PrintToString(fromBinary);
    EXPECT_NE(dynamic_cast<ScreenHandler*>(binary), nullptr) << "the custom class is built by its reader";

    Node* text = CSLoader::createNode(json);
    ASSERT_NE(text, nullptr);
    std::vector<std::string> fromJson = describe(text);
    // The JSON root is a plain node (a custom class is a binary-file feature).
    ASSERT_FALSE(fromJson.empty());
    EXPECT_NE(fromJson[0].find(typeid(Node).name()), std::string::npos);
    // The two roots differ in class on purpose, so the first line is made equal and the comparison
    // covers everything below it.
    fromJson[0] = fromBinary.empty() ? "" : fromBinary[0];
    EXPECT_EQ(fromJson, fromBinary);

    // The sheet was read before the nodes: the sprites show its frames.
    auto* hero = find<mica::Sprite>(binary, "hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->getTextureRect().origin.x, 8);
    EXPECT_EQ(hero->getContentSize(), mica::Size(8, 8));
    EXPECT_EQ(loader()->getEditorEngineVersion(), "3.x");
    EXPECT_EQ(loader()->getJsonPath(), dir.path().string() + "/") << "the last JSON file's directory";

    // The nested project node runs its own timeline; the JSON subgraph does not.
    Node* sub = find<Node>(binary, "sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->getPosition(), mica::Vec2(36, 4)) << "the project node's own options on the nested root";
    // The one action is the nested file's timeline, which runs on the nested root.
    EXPECT_EQ(mica::Director::getInstance()->getActionManager()->getNumberOfRunningActionsInTarget(sub), 1);
    EXPECT_NE(timeline::ActionTimelineCache::getInstance()->getCachedAction(path("sub.csb")), nullptr);
    EXPECT_NE(timeline::ActionTimelineCache::getInstance()->getCachedAction(path("sub.json")), nullptr)
        << "the JSON load caches the nested file's timeline";
}

// Follows the nested timeline through one whole pass: half way, at its last frame and after the
// wrap. The tolerance of 0.6 is a little over two frames of movement, 16 / 60 = 0.27 each.
TEST_F(CSLoaderTest, ScreenAfterThirtyFramesGolden)
{
    const std::string csb = writeScreens().first;
    Node* root = CSLoader::createNode(csb);
    ASSERT_NE(root, nullptr);
    // The tree is only autoreleased until the scene takes hold of it.
    scene->addChild(root);
    Node* sub = find<Node>(root, "sub");
    ASSERT_NE(sub, nullptr);
    Node* blink = sub->getChildren().at(0);

    advance(30);
    EXPECT_NEAR(blink->getPositionX(), 12, 0.6f) << "half way from 4 to 20";
    drawFrame(root);
    // The scroll view covers x 4 to 60 and y 36 to 60. Its first button starts at x 14, so this
    // point shows bare background; (2, 2) lies outside the scroll view, on the panel.
    EXPECT_EQ(pixel(12, 52), (mica::test::Rgba{0, 64, 0, 255})) << "the scroll view's background";
    EXPECT_EQ(pixel(2, 2), (mica::test::Rgba{0, 0, 96, 255})) << "the panel's background";
    EXPECT_TRUE(mica::test::matchesGolden("editor-support/studio/layout/goldens/csloader_screen.png", kFrame, kFrame, frame(),
                                          {8, 0.01}));

    // The timeline shows its last frame, 60, and loops on the step after it: frame 0 again.
    advance(30);
    EXPECT_NEAR(blink->getPositionX(), 20, 0.6f);
    advance(1);
    EXPECT_NEAR(blink->getPositionX(), 4, 0.6f);
}

TEST_F(CSLoaderTest, CallbacksAreBoundAgainstTheFirstNodeBuilt)
{
    const std::string csb = writeScreens().first;
    auto* root = dynamic_cast<ScreenHandler*>(CSLoader::createNode(csb));
    ASSERT_NE(root, nullptr);
    // The order is that of building, so "ok" asks before "cancel".
    EXPECT_EQ(root->asked, (std::vector<std::string>{"Click onOk", "Touch onCancel"}));

    // A layout whose root is a widget: its own callback is never bound; later widgets ask the root.
    Screen screen;
    screen.root = {"Button", "rootButton"};
    screen.root.image = "red";
    screen.root.callbackType = "Click";
    screen.root.callbackName = "onRoot";
    Item inner{"Button", "inner"};
    inner.callbackType = "Click";
    inner.callbackName = "onInner";
    screen.root.children = {inner};
    Node* widgetRoot = CSLoader::createNode(write("widget.csb", CsbWriter().write(screen)));
    ASSERT_NE(widgetRoot, nullptr);
    // The button root offers no callbacks, so the inner button's lookup finds nobody to ask, and
    // loading carries on all the same.
    EXPECT_EQ(widgetRoot->getChildrenCount(), 1);

    // After a project node the handler is cleared: the next node built becomes the handler of the
    // widgets after it, not the file's root.
    Screen nested;
    nested.root = {"Node", "n"};
    write("n.csb", CsbWriter().write(nested));
    Screen after;
    after.root = {"Node", "root"};
    after.root.customClass = "ScreenHandler";
    Item project{"ProjectNode", "p"};
    project.file = path("n.csb");
    Item next{"Node", "next"};
    next.customClass = "ScreenHandler";
    Item button{"Button", "b"};
    button.callbackType = "Event";
    button.callbackName = "onB";
    // The order of the children is the point of this case: the project node clears the handler,
    // "next" takes the role, and the button after it asks "next".
    after.root.children = {project, next, button};
    auto* afterRoot = dynamic_cast<ScreenHandler*>(CSLoader::createNode(write("after.csb", CsbWriter().write(after))));
    ASSERT_NE(afterRoot, nullptr);
    EXPECT_TRUE(afterRoot->asked.empty());
    auto* nextHandler = dynamic_cast<ScreenHandler*>(afterRoot->getChildByName("next"));
    ASSERT_NE(nextHandler, nullptr);
    EXPECT_EQ(nextHandler->asked, (std::vector<std::string>{"Event onB"}));
}

TEST_F(CSLoaderTest, BindCallbackByType)
{
    auto* handler = ScreenHandler::create();
    Node* plain = Node::create();
    struct Case {
        const char* type;
        const char* name;
        Node* handler;
        bool bound;
        std::vector<std::string> fired; // after a release and an event 7
    };
    // Type names are matched with their case, so "click" binds nothing. A node that does not offer
    // callbacks and a null handler are both refused without harm.
    const Case cases[] = {
        {"Click", "onOk", handler, true, {"click"}},
        {"Click", "nothing", handler, false, {}},
        {"Touch", "any", handler, true, {"touch"}},
        {"Event", "any", handler, true, {"event 7"}},
        {"click", "onOk", handler, false, {}},
        {"Click", "onOk", plain, false, {}},
        {"Click", "onOk", nullptr, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.name);
        handler->fired.clear();
        // A new widget for each case keeps earlier bindings out. Both the release and the event
        // are fired each time, so a callback bound to the wrong slot would show in the list.
        FiringWidget* widget = FiringWidget::create();
        EXPECT_EQ(loader()->bindCallback(c.name, c.type, widget, c.handler), c.bound);
        widget->releaseUpEvent();
        widget->fireEvent(7);
        EXPECT_EQ(handler->fired, c.fired);
    }
}

TEST_F(CSLoaderTest, NestedFilesThatIncludeThemselvesAreLeftOut)
{
    // A file that names itself, two that name each other, and a JSON subgraph naming its own file.
    auto withProject = [&](const std::string& self, const std::string& nested) {
        Screen screen;
        screen.root = {"Node", self};
        Item project{"ProjectNode", "nested"};
        project.file = path(nested);
        // Comes after the project node, so finding tag 99 proves that building went on past the
        // part left out.
        Item marker{"Node", "marker", 99};
        screen.root.children = {project, marker};
        return screen;
    };
    write("self.csb", CsbWriter().write(withProject("self", "self.csb")));
    write("a.csb", CsbWriter().write(withProject("a", "b.csb")));
    write("b.csb", CsbWriter().write(withProject("b", "a.csb")));
    write("self.json", JsonWriter().write(withProject("self", "self.json")));
    write("ja.json", JsonWriter().write(withProject("ja", "jb.json")));
    write("jb.json", JsonWriter().write(withProject("jb", "ja.json")));

    struct Case {
        const char* file;
        size_t nodes; // in the whole tree
    };
    // "self" gives its root and marker. "a" holds "b" once, each with a marker, which makes four;
    // the second "a" inside "b" is where the cycle is cut.
    const Case cases[] = {{"self.csb", 2}, {"a.csb", 4}, {"self.json", 2}, {"ja.json", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Node* root = CSLoader::createNode(path(c.file));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(describe(root).size(), c.nodes);
        EXPECT_NE(root->getChildByTag(99), nullptr) << "the rest of the file is built";
    }

    // A relative name of the same file is the same file.
    const std::vector<std::string> searchPaths = mica::FileUtils::getInstance()->getSearchPaths();
    mica::FileUtils::getInstance()->addSearchPath(dir.path().string());
    Screen relative = withProject("rel", "rel.csb");
    // The file is loaded by its full path but names itself by the bare one, so the cycle is found
    // only if both resolve to the same file.
    relative.root.children[0].file = "rel.csb";
    write("rel.csb", CsbWriter().write(relative));
    Node* root = CSLoader::createNode(path("rel.csb"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(describe(root).size(), 2u);
    mica::FileUtils::getInstance()->setSearchPaths(searchPaths);
}

// A nested file's own timeline, keyed as games key sound cues, played by section from the engine at
// the host's frame times: looped, mashed while it plays, restarted from its own key's handler. No
// key outside the section fires, the one in force at its first frame neither; the node shows the
// frame played.
TEST_F(CSLoaderTest, ANestedFilesSectionsFireNoKeyOutsideThem)
{
    Screen nested;
    nested.root = {"Node", "walker"};
    nested.root.children.push_back(Item{"Node", "feet", 6, 7});
    nested.duration = 90;
    // Moves x by one unit per frame, from 0 to 90, so the x of the node is the number of the frame
    // it shows. The check in the loop below depends on this.
    nested.tracks.push_back({7, {{0, {0, 0}}, {90, {90, 0}}}});
    nested.events.push_back({7, {{10, "blink"}, {37, "stepL"}, {52, "stepR"}, {70, "swing"}}});
    write("walker.csb", CsbWriter().write(nested));
    Screen screen;
    screen.root = {"Node", "root"};
    Item project{"ProjectNode", "walker", 8};
    project.file = path("walker.csb");
    screen.root.children = {project};
    const std::string screenPath = write("walk-screen.csb", CsbWriter().write(screen));

    struct Case {
        const char* name;
        int start;
        int end;
        const char* silent; // the key in force at the section's first frame
        const char* own;
        bool mashed; // played again every 12 frames
        const char* restartOn; // played again from this key's handler
    };
    // For each section the silent key is the nearest one before its start: 10 for a start at 30,
    // 52 for a start at 60. A player that fires the key in force on entering a section would be
    // caught by it.
    const Case cases[] = {
        {"the walk looped", 30, 59, "blink", "stepL", false, nullptr},
        {"an attack mashed every 12 frames", 60, 89, "stepR", "swing", true, nullptr},
        {"the walk restarted from its last key's handler", 30, 59, "blink", "stepL", false, "stepR"},
    };
    // A step of 0 is a marker for uneven steps and is never passed to the scheduler.
    const std::pair<const char*, float> clocks[] = {{"60 Hz", 1.0f / 60}, {"30 Hz", 1.0f / 30}, {"uneven", 0}};
    for (const Case& c : cases) {
        for (const auto& [clockName, delta] : clocks) {
            SCOPED_TRACE(std::string(c.name) + ", " + clockName);
            Node* root = CSLoader::createNode(screenPath);
            ASSERT_NE(root, nullptr);
            scene->addChild(root);
            Node* walker = root->getChildByTag(8);
            ASSERT_NE(walker, nullptr);
            auto* action = dynamic_cast<timeline::ActionTimeline*>(
                mica::Director::getInstance()->getActionManager()->getActionByTag(walker->getTag(), walker));
            ASSERT_NE(action, nullptr);
            std::map<std::string, int> counts;
            std::string wrong;
            int plays = 1;
            // The handler holds references to locals of this round, so the tree has to leave the
            // scene before the round ends.
            action->setFrameEventCallFunc([&, action](timeline::Frame* f) {
                const std::string event = static_cast<timeline::EventFrame*>(f)->getEvent();
                ++counts[event];
                const int key = static_cast<int>(f->getFrameIndex());
                // Asks the action for its current section at the moment of the event, and keeps
                // only the first wrong one, which also ends the loop below.
                if (wrong.empty() && (key < action->getStartFrame() || key > action->getEndFrame()))
                    wrong = event + " fired in " + std::to_string(action->getStartFrame()) + ".." +
                        std::to_string(action->getEndFrame());
                if (c.restartOn != nullptr && event == c.restartOn) {
                    ++plays;
                    // Restarts the action from inside its own event, while it is still working
                    // through the step.
                    action->gotoFrameAndPlay(c.start, c.end, true);
                }
            });
            action->gotoFrameAndPlay(c.start, c.end, !c.mashed);
            unsigned int seed = 99;
            for (int step = 1; step <= 3000 && wrong.empty(); ++step) {
                // At 60 Hz 12 steps lead from frame 60 to 72, just past the key at 70, so the
                // attack's own key still fires before each restart.
                if (c.mashed && step % 12 == 0) {
                    ++plays;
                    action->gotoFrameAndPlay(c.start, c.end, false);
                }
                float dt = delta;
                if (dt == 0) {
                    // A fixed seed and a simple generator make the uneven steps the same in each
                    // run. They range from 0.5 to 1.5 times a 60th of a second.
                    seed = seed * 1103515245u + 12345u;
                    dt = (0.5f + static_cast<float>((seed >> 8) % 1001) / 1000.0f) / 60;
                }
                mica::Director::getInstance()->getScheduler()->update(dt);
                if (wrong.empty() && std::fabs(walker->getChildByTag(6)->getPositionX() - action->getCurrentFrame()) > 1e-3f)
                    wrong = "step " + std::to_string(step) + " shows x " + std::to_string(walker->getChildByTag(6)->getPositionX());
            }
            EXPECT_EQ(wrong, "");
            EXPECT_EQ(counts[c.silent], 0) << c.silent;
            // Guards against a pass in which nothing fires at all. 3000 steps at 60 Hz hold about
            // 100 rounds of a section of 30 frames.
            EXPECT_GE(counts[c.own], 10) << c.own << " in " << plays << " plays";
            // Frees the walker and its action before the next round counts again.
            root->removeFromParent();
        }
    }
}

TEST_F(CSLoaderTest, NestedFilesLeftOutSayWhyInOneLine)
{
    auto withProject = [&](const std::string& self, const std::string& nested) {
        Screen screen;
        screen.root = {"Node", self};
        Item project{"ProjectNode", "nested"};
        project.file = path(nested);
        screen.root.children = {project};
        return screen;
    };
    write("self.csb", CsbWriter().write(withProject("self", "self.csb")));
    write("self.json", JsonWriter().write(withProject("self", "self.json")));
    write("lost.csb", CsbWriter().write(withProject("lost", "nowhere.csb")));
    write("lost.json", JsonWriter().write(withProject("lost", "nowhere.json")));
    // With a limit of one file, "deep" loads alone. Its nested file would include itself, but it
    // is not opened, so the log speaks of depth and not of a cycle.
    write("deep.csb", CsbWriter().write(withProject("deep", "self.csb")));

    const struct {
        const char* file;
        const char* depth; // the nesting setting, or null for the default
        const char* says;
    } cases[] = {
        {"self.csb", nullptr, "includes itself"},
        {"self.json", nullptr, "includes itself"},
        {"lost.csb", nullptr, "nowhere.csb"},
        {"lost.json", nullptr, "nowhere.json"},
        {"deep.csb", "1", "deeper than 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.depth)
            mica::Settings::getInstance()->set(CSLoader::kMaxFileDepthSetting, c.depth);
        mica::test::LogCapture log;
        Node* root = CSLoader::createNode(path(c.file));
        ASSERT_NE(root, nullptr) << "the rest of the file is built";
        // Counts lines and not mere presence, so a reason given twice fails as well.
        size_t saying = 0;
        for (const std::string& line : log.lines())
            saying += line.find(c.says) != std::string::npos ? 1 : 0;
        EXPECT_EQ(saying, 1u) << "one line names what was left out";
        // Unset inside the loop, because a case without a setting relies on the default.
        mica::Settings::getInstance()->unset(CSLoader::kMaxFileDepthSetting);
    }
}

// However a file spells its own name, it is one file: each inclusion of itself is left out, and
// the log names it once.
TEST_F(CSLoaderTest, AFileIncludingItselfUnderOtherSpellingsIsOneFile)
{
    // Both folders must exist for names such as x/../loop.csb and x/y/../../loop.csb to be opened
    // through the file system.
    std::filesystem::create_directories(dir.path() / "x" / "y");
    const std::string base = dir.path().string();
    const std::vector<std::string> spellings = {
        base + "/loop.csb",        base + "/./loop.csb",         base + "/x/../loop.csb",
        base + "//loop.csb",       base + "/x/y/../../loop.csb", base + "/x/./../loop.csb",
        base + "/./x/../loop.csb", base + "/x/y/.././../loop.csb",
    };
    Screen screen;
    screen.root = {"Node", "loop"};
    for (const std::string& spelling : spellings) {
        Item project{"ProjectNode", "again"};
        project.file = spelling;
        screen.root.children.push_back(project);
    }
    screen.root.children.push_back(Item{"Node", "marker", 99});
    write("loop.csb", CsbWriter().write(screen));

    // Loaded once by the plain name and once by a roundabout one, so the spelling of the first
    // file must not matter either.
    for (const std::string& spelling : {spellings[0], spellings[2]}) {
        SCOPED_TRACE(spelling);
        mica::test::LogCapture log;
        Node* root = CSLoader::createNode(spelling);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(describe(root).size(), 2u) << "the root and its marker, no copy of itself";
        // Eight inclusions are left out, but there is a single line in the log.
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("includes itself"));
    }
}

TEST_F(CSLoaderTest, FileNestingIsLimitedBySetting)
{
    // f0 -> f1 -> ... -> f5, each a root with one project node naming the next.
    for (int i = 0; i < 6; ++i) {
        Screen screen;
        screen.root = {"Node", "f" + std::to_string(i)};
        if (i < 5) {
            Item project{"ProjectNode", "p"};
            project.file = path("f" + std::to_string(i + 1) + ".csb");
            screen.root.children = {project};
        }
        write("f" + std::to_string(i) + ".csb", CsbWriter().write(screen));
    }
    // The setting counts files with the first one included: "3" keeps f0, f1 and f2. "0" still
    // loads the first file. The default case has to come first, as the setting stays in place
    // between rounds.
    const std::pair<const char*, size_t> cases[] = {{nullptr, 6}, {"3", 3}, {"1", 1}, {"0", 1}};
    for (const auto& [setting, depth] : cases) {
        SCOPED_TRACE(setting ? setting : "default");
        if (setting)
            mica::Settings::getInstance()->set(CSLoader::kMaxFileDepthSetting, setting);
        Node* root = CSLoader::createNode(path("f0.csb"));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(describe(root).size(), depth);
    }
}

TEST_F(CSLoaderTest, NodesOfOneLoadAreCappedBySetting)
{
    // Each file names the next three times over: f0 -> 3 x f1 -> 9 x f2, each f2 with three nodes;
    // a longer such chain would multiply into an unbounded tree.
    for (const char* form : {"csb", "json"}) {
        SCOPED_TRACE(form);
        for (int i = 2; i >= 0; --i) {
            Screen screen;
            screen.root = {"Node", "f" + std::to_string(i)};
            for (int n = 0; n < 3; ++n) {
                Item child{"Node", "leaf"};
                if (i < 2) {
                    child = Item{"ProjectNode", "p"};
                    child.file = path("f" + std::to_string(i + 1) + "." + form);
                }
                screen.root.children.push_back(child);
            }
            const std::string name = "f" + std::to_string(i) + "." + form;
            write(name, std::string(form) == "csb" ? CsbWriter().write(screen) : JsonWriter().write(screen));
        }
        // A project node is read twice, as its entry and as its file's root: ten reads give f0,
        // the first f1, its first f2 with three leaves and its second f2 bare.
        const std::pair<const char*, size_t> cases[] = {{nullptr, 40}, {"10", 7}, {"1", 1}, {"0", 1}};
        for (const auto& [setting, nodes] : cases) {
            SCOPED_TRACE(setting ? setting : "default");
            if (setting)
                mica::Settings::getInstance()->set(CSLoader::kMaxNodesSetting, setting);
            Node* root = CSLoader::createNode(path(std::string("f0.") + form));
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(describe(root).size(), nodes);
        }
        // Cleared before the second form, whose first case expects the default.
        mica::Settings::getInstance()->unset(CSLoader::kMaxNodesSetting);
    }
}

TEST_F(CSLoaderTest, UnreadableAndDamagedFilesGiveNull)
{
    const std::string good = CsbWriter().write(nestedScreen());
    std::string damaged = good;
    // The first four bytes of a FlatBuffer hold the offset of its root table, so this change sends
    // the reader to the wrong place.
    damaged[0] = static_cast<char>(0x7f);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty.csb", ""}, {"damaged.csb", damaged}, {"cut.csb", good.substr(0, good.size() / 2)},
                 {"empty.json", ""}, {"broken.json", "{\"nodeTree\": {"}, {"noclass.json", "{\"nodeTree\": {\"options\": {}}}"},
                 {"unknown.json", "{\"nodeTree\": {\"classname\": \"Gizmo\"}}"}};
    // A bad file gives null instead of a partial tree, whether its bytes are unreadable or its
    // root has no known class.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CSLoader::createNode(write(c.name, c.bytes)), nullptr);
    }
    EXPECT_EQ(CSLoader::createNode(path("missing.csb")), nullptr);
    EXPECT_NE(timeline::ActionTimelineCache::getInstance()->getCachedAction(path("empty.json")), nullptr)
        << "an unreadable JSON file still caches an empty timeline";
}

TEST_F(CSLoaderTest, SuffixDispatch)
{
    write("s.csb", CsbWriter().write(nestedScreen()));
    write("s.json", JsonWriter().write(nestedScreen()));
    write("s.ExportJson", JsonWriter().write(nestedScreen()));
    // Files with the wrongly cased suffixes do exist, so a null result comes from the suffix and
    // not from a missing file.
    write("s.CSB", CsbWriter().write(nestedScreen()));
    write("s.Json", JsonWriter().write(nestedScreen()));
    write("csb", CsbWriter().write(nestedScreen()));
    const std::pair<std::string, bool> cases[] = {{"s.csb", true},  {"s.json", true},  {"s.ExportJson", true},
                                                  {"s.CSB", false}, {"s.Json", false}, {"s.txt", false}};
    for (const auto& [name, loads] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CSLoader::createNode(path(name)) != nullptr, loads);
        // Nodes and timelines follow the same rule for suffixes.
        EXPECT_EQ(CSLoader::createTimeline(path(name)) != nullptr, loads);
    }
    // A name without a dot is its own suffix.
    const std::vector<std::string> searchPaths = mica::FileUtils::getInstance()->getSearchPaths();
    // The bare name can be found only through a search path; the list is put back afterwards.
    mica::FileUtils::getInstance()->addSearchPath(dir.path().string());
    EXPECT_NE(CSLoader::createNode("csb"), nullptr);
    mica::FileUtils::getInstance()->setSearchPaths(searchPaths);
}

// Each case is a small tree with a check of the node that comes out. A failed ASSERT inside a
// check leaves only that function, so the remaining cases still run.
TEST_F(CSLoaderTest, JsonNodeRules)
{
    struct Case {
        const char* name;
        const char* tree;
        std::function<void(Node*)> check;
    };
    const Case cases[] = {
        {"no visible key hides a node", R"({"classname": "Node", "options": {}})",
         [](Node* n) { EXPECT_FALSE(n->isVisible()); EXPECT_EQ(n->getTag(), 0); }},
        {"visible, opacity 511 untouched, colour", R"({"classname": "Node", "options": {"visible": true, "opacity": 511,
            "colorR": 10, "x": 3, "scaleX": 2, "ZOrder": 4, "tag": 9, "actionTag": 12}})",
         [](Node* n) {
             EXPECT_TRUE(n->isVisible());
             // 511 leaves 255 and the 256 in the next case leaves 0, the low bytes of the two
             // numbers.
             EXPECT_EQ(n->getOpacity(), 255);
             // Only red is given in the file; the absent channels count as 255, unlike the absent
             // y of the position, which is 0.
             EXPECT_EQ(n->getColor(), mica::Color3B(10, 255, 255));
             EXPECT_EQ(n->getPosition(), mica::Vec2(3, 0));
             EXPECT_EQ(n->getScaleX(), 2);
             EXPECT_EQ(n->getLocalZOrder(), 4);
             EXPECT_EQ(n->getTag(), 9);
             EXPECT_EQ(dynamic_cast<timeline::ActionTimelineData*>(n->getUserObject())->getActionTag(), 12);
         }},
        {"opacity 256 sets 0", R"({"classname": "Node", "options": {"opacity": 256}})",
         [](Node* n) { EXPECT_EQ(n->getOpacity(), 0); }},
        {"a component, one of an unknown type left out", R"({"classname": "Node", "options": {"components": [
            {"componentType": "ComAudio", "componentName": "music", "comAudioFilePath": "a.ogg", "comAudioloop": true},
            {"componentType": "Gizmo"}, {"componentName": "untyped"}]}})",
         [](Node* n) {
             auto* audio = dynamic_cast<ComAudio*>(n->getComponent("music"));
             ASSERT_NE(audio, nullptr);
             EXPECT_FALSE(audio->isEnabled()) << "no componentEnabled";
             EXPECT_EQ(audio->getFile(), "a.ogg");
             EXPECT_TRUE(audio->isLoop());
         }},
        {"children of unknown classes left out", R"({"classname": "Node", "options": {}, "children": [
            {"classname": "Gizmo", "children": [{"classname": "Node"}]}, {"options": {}}, {"classname": "Node", "options": {"tag": 2}}]})",
         [](Node* n) {
             // Three children are listed. The one of unknown class goes together with the node
             // under it, and the one with no class name goes too, so the last is alone.
             ASSERT_EQ(n->getChildrenCount(), 1);
             EXPECT_EQ(n->getChildren().at(0)->getTag(), 2);
         }},
        {"a sprite of a missing image is an empty sprite, flipped", R"({"classname": "Sprite", "options": {"fileName": "none.png", "flipX": true}})",
         [](Node* n) {
             auto* sprite = dynamic_cast<mica::Sprite*>(n);
             ASSERT_NE(sprite, nullptr);
             EXPECT_TRUE(sprite->isFlippedX());
             EXPECT_FALSE(sprite->isFlippedY());
         }},
        {"a page view drops a button child", R"({"classname": "PageView", "options": {"classname": "PageView"}, "children": [
            {"classname": "Button", "options": {"classname": "Button"}}, {"classname": "Panel", "options": {"classname": "Panel"}}]})",
         [](Node* n) {
             auto* pages = dynamic_cast<mica::ui::PageView*>(n);
             ASSERT_NE(pages, nullptr);
             // The panel becomes a page and the button does not.
             EXPECT_EQ(pages->getPages().size(), 1);
         }},
        {"an empty subgraph is a plain node", R"({"classname": "SubGraph", "options": {"visible": true, "tag": 3}})",
         [](Node* n) { EXPECT_EQ(n->getTag(), 3); }},
        {"a tile map without a file is left out", R"({"classname": "Node", "options": {}, "children": [
            {"classname": "TMXTiledMap", "options": {"x": 5}}]})",
         [](Node* n) { EXPECT_EQ(n->getChildrenCount(), 0); }},
        {"a particle system without particleNum has none", R"({"classname": "Particle", "options": {"plistFile": "none.plist"}})",
         [](Node* n) {
             auto* particles = dynamic_cast<mica::ParticleSystem*>(n);
             ASSERT_NE(particles, nullptr);
             // The file names a plist that does not exist, yet the system is made, with room for
             // no particles.
             EXPECT_EQ(particles->getTotalParticles(), 0);
         }},
        {"a widget's skew and action tag", R"({"classname": "Button", "options": {"classname": "Button", "skewX": 5, "actionTag": 4}})",
         [](Node* n) {
             EXPECT_EQ(n->getSkewX(), 5);
             EXPECT_EQ(dynamic_cast<timeline::ActionTimelineData*>(n->getUserObject())->getActionTag(), 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loads from a string, so no file is involved and the content only needs the outer
        // nodeTree key.
        Node* node = loader()->loadNodeWithContent(std::string("{\"nodeTree\": ") + c.tree + "}");
        ASSERT_NE(node, nullptr);
        c.check(node);
    }
}

// Older files count a child's position from the parent's anchor, newer ones from its corner. The
// centre of the 40x20 parent is at (20, 10), so (1, 2) becomes (21, 12). A position in percent
// moves by the anchor itself, 0.1 + 0.5 = 0.6. A file with no version is treated as an older one.
TEST_F(CSLoaderTest, OlderEditorFilesMoveWidgetChildrenByTheAnchor)
{
    // A button (a plain widget, anchored at its centre) 40x20 holding a button at (1, 2) and a
    // percent-placed one at 10% x.
    const std::string tree = R"("nodeTree": {"classname": "Button", "options": {"classname": "Button", "ignoreSize": false,
        "width": 40, "height": 20}, "children": [
        {"classname": "Button", "options": {"classname": "Button", "name": "plain", "x": 1, "y": 2}},
        {"classname": "Button", "options": {"classname": "Button", "name": "percent", "positionType": 1,
         "positionPercentX": 0.1}}]})";
    struct Case {
        const char* version;
        mica::Vec2 plain;
        mica::Vec2 percentPercent;
    };
    const Case cases[] = {{R"("micaVersion": "3.x",)", {1, 2}, {0.1f, 0}},
                          {R"("micaVersion": "2.1",)", {21, 12}, {0.6f, 0.5f}},
                          {"", {21, 12}, {0.6f, 0.5f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The version text brings its own comma, so an empty one still leaves valid JSON.
        Node* root = loader()->loadNodeWithContent(std::string("{") + c.version + tree + "}");
        ASSERT_NE(root, nullptr);
        auto* plain = dynamic_cast<mica::ui::Widget*>(root->getChildByName("plain"));
        auto* percent = dynamic_cast<mica::ui::Widget*>(root->getChildByName("percent"));
        ASSERT_TRUE(plain && percent);
        EXPECT_EQ(plain->getPosition(), c.plain);
        EXPECT_NEAR(percent->getPositionPercent().x, c.percentPercent.x, 1e-5);
        EXPECT_NEAR(percent->getPositionPercent().y, c.percentPercent.y, 1e-5);
    }
}

// Nests 2001 nodes in a single chain, so the number of nodes equals the depth. What lies below the
// limit is dropped and the part above it is kept, whereas the binary road in the next test refuses
// the whole file.
TEST_F(CSLoaderTest, DeepJsonTreesAreCut)
{
    std::string tree = "{\"nodeTree\": ";
    for (int i = 0; i < 2000; ++i)
        tree += R"({"classname": "Node", "options": {}, "children": [)";
    tree += R"({"classname": "Node", "options": {}})";
    for (int i = 0; i < 2000; ++i)
        tree += "]}";
    Node* root = loader()->loadNodeWithContent(tree + "}");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(describe(root).size(), static_cast<size_t>(CSLoader::kDefaultMaxNodeDepth));
}

// The binary road reads nodes as deep as the JSON road keeps them; a file nested deeper is left
// out with a log line.
TEST_F(CSLoaderTest, DeepBinaryTreesLoadUpToTheNodeDepth)
{
    auto chain = [](int depth) {
        Screen screen;
        screen.root = {"Node", "n0"};
        // Points into the growing chain. Each list of children gets only one entry, so no later
        // push moves the item it points to.
        Item* last = &screen.root;
        for (int i = 1; i < depth; ++i) {
            last->children.push_back(Item{"Node", "n" + std::to_string(i)});
            last = &last->children.back();
        }
        return screen;
    };
    struct Case {
        int depth;
        int setting; // 0: the default
        bool loads;
    };
    // Tests both sides of each limit: a depth equal to it loads, and one more does not.
    const Case cases[] = {{100, 0, true}, {CSLoader::kDefaultMaxNodeDepth, 0, true},
                          {CSLoader::kDefaultMaxNodeDepth + 1, 0, false}, {10, 10, true}, {11, 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + ", setting " + std::to_string(c.setting));
        if (c.setting > 0)
            mica::Settings::getInstance()->set(CSLoader::kMaxNodeDepthSetting, std::to_string(c.setting));
        else
            mica::Settings::getInstance()->unset(CSLoader::kMaxNodeDepthSetting);
        const std::string file = write("deep" + std::to_string(c.depth) + ".csb", CsbWriter().write(chain(c.depth)));
        mica::test::LogCapture log;
        Node* root = CSLoader::createNode(file);
        if (c.loads) {
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(describe(root).size(), static_cast<size_t>(c.depth));
            EXPECT_TRUE(log.lines().empty());
        } else {
            EXPECT_EQ(root, nullptr);
            // The default limit is written out as 128 here and must follow kDefaultMaxNodeDepth if
            // that changes.
            EXPECT_TRUE(log.contains("nests its nodes deeper than " + std::to_string(c.setting > 0 ? c.setting : 128)));
        }
    }
    mica::Settings::getInstance()->unset(CSLoader::kMaxNodeDepthSetting);
}

TEST_F(CSLoaderTest, CustomClassesNeedTheirReader)
{
    Screen screen;
    screen.root = {"Node", "root"};
    Item known{"Node", "known"};
    known.customClass = "ScreenHandler";
    Item unknown{"Node", "unknown"};
    unknown.customClass = "NoSuchClass";
    // A plain child that could be built by itself; it is lost with its parent.
    unknown.children = {Item{"Node", "under"}};
    screen.root.children = {known, unknown};
    Node* root = CSLoader::createNode(write("custom.csb", CsbWriter().write(screen)));
    ASSERT_NE(root, nullptr);
    EXPECT_NE(dynamic_cast<ScreenHandler*>(root->getChildByName("known")), nullptr);
    EXPECT_EQ(root->getChildrenCount(), 1) << "no reader: the node and its subtree are left out";
}

// Builds the file directly with FlatBuffers. Strings and child tables have to be finished before
// the table that refers to them, so the code runs from the innermost table outwards.
TEST_F(CSLoaderTest, SimpleAudioNodesCarryTheirComponent)
{
    flatbuffers::FlatBufferBuilder b;
    auto common = fbs::CreateWidgetOptionsDirect(b, "sound", 0, nullptr, 0, true, 255, 4);
    auto file = fbs::CreateResourceDataDirect(b, "music.ogg", "", 0);
    auto audio = fbs::CreateComAudioOptions(b, common, b.CreateString("bgm"), true, true, 50, file);
    // The options slot has one declared type for all classes, so the audio table's offset is
    // wrapped as that type. The class name "SimpleAudio" tells the reader what the table really
    // is.
    auto child = fbs::CreateNodeTreeDirect(b, "SimpleAudio", nullptr,
                                           fbs::CreateOptions(b, flatbuffers::Offset<fbs::OptionsData>(audio.o)), "");
    std::vector<flatbuffers::Offset<fbs::NodeTree>> children = {child};
    auto root = fbs::CreateNodeTreeDirect(b, "Node", &children, 0, "");
    b.Finish(fbs::CreateCSParseBinary(b, 0, 0, root));
    Node* node = CSLoader::createNode(
        write("audio.csb", std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize())));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->getChildrenCount(), 1);
    Node* sound = node->getChildren().at(0);
    EXPECT_EQ(sound->getTag(), 4);
    auto* component = dynamic_cast<ComAudio*>(sound->getComponent("bgm"));
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->getFile(), "music.ogg");
    EXPECT_TRUE(component->isLoop());
}

// This road takes XML project files and converts them to binary in memory while loading. A nested
// project is converted in the middle of reading the outer one, so the outer buffer must survive
// that.
TEST_F(CSLoaderTest, ProjectFilesNestThroughTheSimulatorRoad)
{
    // The outer file's buffer is read after the nested conversion (the sibling after the project node).
    auto project = [](const std::string& children) {
        return "<GameFile><PropertyGroup Name=\"p\" Type=\"Node\"/><Content ctype=\"GameProjectContent\"><Content>"
               "<Animation Duration=\"10\" Speed=\"1\"/><ObjectData Name=\"root\"><Children>" + children +
               "</Children></ObjectData></Content></Content></GameFile>";
    };
    write("inner.csd", project(R"(<AbstractNodeData Name="leaf" Tag="7"/>)"));
    write("outer.csd", project("<AbstractNodeData Name=\"sub\" ctype=\"ProjectNodeObjectData\" Tag=\"3\"><FileData Path=\"" +
                               path("inner.csd") + "\"/></AbstractNodeData><AbstractNodeData Name=\"after\" Tag=\"4\"/>"));
    write("loop.csd", project("<AbstractNodeData Name=\"again\" ctype=\"ProjectNodeObjectData\"><FileData Path=\"" +
                              path("loop.csd") + "\"/></AbstractNodeData><AbstractNodeData Name=\"after\"/>"));

    Node* outer = loader()->createNodeWithFlatBuffersForSimulator(path("outer.csd"));
    ASSERT_NE(outer, nullptr);
    Node* sub = outer->getChildByName("sub");
    ASSERT_NE(sub, nullptr);
    // The tag comes from the project node's entry in the outer file and lands on the root of the
    // inner one.
    EXPECT_EQ(sub->getTag(), 3);
    ASSERT_NE(sub->getChildByName("leaf"), nullptr);
    EXPECT_EQ(mica::Director::getInstance()->getActionManager()->getNumberOfRunningActionsInTarget(sub), 1);
    ASSERT_NE(outer->getChildByName("after"), nullptr);
    // Reading this sibling is what needs the outer buffer after the nested conversion has ended.
    EXPECT_EQ(outer->getChildByName("after")->getTag(), 4);
    EXPECT_EQ(FlatBuffersSerialize::getInstance()->getBuilder(), nullptr) << "every converted buffer is released";

    Node* loop = loader()->createNodeWithFlatBuffersForSimulator(path("loop.csd"));
    ASSERT_NE(loop, nullptr);
    // A project that names itself is cut as in the other forms, and the node after it is still
    // built.
    EXPECT_EQ(loop->getChildByName("again"), nullptr);
    EXPECT_NE(loop->getChildByName("after"), nullptr);
    EXPECT_EQ(loader()->createNodeWithFlatBuffersForSimulator(path("none.csd")), nullptr);
}

TEST_F(CSLoaderTest, CallbackHandlerFreedBetweenLoadsIsNotReached)
{
    // A direct nodeWithFlatBuffersFile leaves its root as the handler; once that root is gone the
    // next load must not reach it.
    const std::string csb = writeScreens().first;
    // Calls the inner step directly, since the state it leaves behind is what this test needs. The
    // tree is held only by the pool.
    Node* first = loader()->nodeWithFlatBuffersFile(csb);
    ASSERT_NE(first, nullptr);
    mica::PoolManager::getInstance()->getCurrentPool()->clear(); // the tree's end
    Screen screen;
    screen.root = {"Button", "b"};
    screen.root.callbackType = "Click";
    screen.root.callbackName = "onOk";
    // The button has a callback to bind, so this load looks for a handler and would reach the
    // freed root if the pointer had been kept.
    EXPECT_NE(loader()->nodeWithFlatBuffersFile(write("button.csb", CsbWriter().write(screen))), nullptr);
}

TEST_F(CSLoaderTest, DestroyInstanceAlsoDropsTheTimelineCache)
{
    const std::string csb = writeScreens().first;
    ASSERT_NE(CSLoader::createNode(csb), nullptr);
    EXPECT_NE(timeline::ActionTimelineCache::getInstance()->getCachedAction(path("sub.csb")), nullptr);
    // Changes the loader's state so that the checks below can tell a new instance from the old
    // one.
    loader()->setJsonPath("somewhere/");
    CSLoader::destroyInstance();
    EXPECT_EQ(timeline::ActionTimelineCache::getInstance()->getCachedAction(path("sub.csb")), nullptr);
    // The call makes a new loader, which starts with an empty path and with the recording of paths
    // switched on.
    EXPECT_EQ(loader()->getJsonPath(), "");
    EXPECT_TRUE(loader()->isRecordJsonPath());
}

} // namespace
} // namespace studio::test
