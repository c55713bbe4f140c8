#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "editor-support/studio/readers/WidgetReader.h"
#include "editor-support/studio/gui/GUIReader.h"
#include "LayoutBinaryWriter.h"
#include "LayoutFixture.h"
#include "widgets/Button.h"
#include "widgets/Helper.h"
#include "widgets/ImageView.h"
#include "widgets/Layout.h"
#include "widgets/ListView.h"
#include "widgets/PageView.h"
#include "widgets/ScrollView.h"
#include "widgets/Text.h"

namespace studio::test {
namespace {

using namespace mica;

// Cuts the six letters of "Reader" off the reader's name, so a button's "ButtonReader" becomes
// "Button". The widget must not be null, because the name is then empty and has no six characters
// to drop.
std::string kindOf(ui::Widget* widget)
{
    std::string reader = WidgetPropertiesReader::getWidgetReaderClassName(widget);
    return reader.substr(0, reader.size() - 6);
}

/// Class, name, tags, position (and a panel's size) of every widget, depth first.
std::string dump(ui::Widget* widget)
{
    // Has to come before kindOf, which needs a widget. A failed load thus shows up as the text
    // "null" in a comparison.
    if (widget == nullptr)
        return "null";
    std::ostringstream out;
    out << kindOf(widget) << " " << widget->getName() << " tag " << widget->getTag() << " action "
        << widget->getActionTag() << " at (" << widget->getPosition().x << ", " << widget->getPosition().y << ")";
    // Size is printed for layouts alone, so the expected text does not depend on how large a
    // button, an image or a font turns out.
    if (dynamic_cast<ui::Layout*>(widget))
        out << " size (" << widget->getContentSize().width << ", " << widget->getContentSize().height << ")";
    out << " [";
    for (Node* child : widget->getChildren()) {
        // Children that are plain nodes and not widgets are passed over, which keeps them out of
        // the comparison.
        if (auto* w = dynamic_cast<ui::Widget*>(child))
            out << dump(w) << "; ";
    }
    out << "]";
    return out.str();
}

std::string layoutJson(const std::string& versionMember)
{
    return "{" + versionMember + R"( "designWidth": 400, "designHeight": 300,
      "widgetTree": {"classname": "Panel", "options": {"name": "root", "tag": 1, "width": 0, "height": 0},
        "children": [
          {"classname": "Button", "options": {"name": "ok", "tag": 2, "actiontag": 7, "x": 10, "y": 20}},
          {"classname": "ImageView", "options": {"name": "icon", "tag": 3, "x": 30, "y": 40}},
          {"classname": "Label", "options": {"name": "title", "tag": 4, "x": 50, "y": 60, "text": "Hi"}},
          {"classname": "Panel", "options": {"name": "inner", "tag": 5, "x": 5, "y": 6, "width": 100, "height": 50},
           "children": [{"classname": "TextButton", "options": {"name": "deep", "tag": 6, "actiontag": 8, "x": 1, "y": 2}}]}]},
      "animation": {"actionlist": [
        {"name": "slide", "loop": false, "unittime": 0.1, "actionnodelist": [
          {"ActionTag": 7, "actionframelist": [{"frameid": 0, "positionx": 10, "positiony": 20},
                                               {"frameid": 10, "positionx": 110, "positiony": 20}]}]}]}})";
}

// A parse error is only recorded here, since a fatal assertion cannot be used in a function that
// returns a value. The document is written out either way, and the test still ends as failed.
std::vector<char> binaryOf(const std::string& json)
{
    rapidjson::Document document;
    document.Parse(json.c_str());
    EXPECT_FALSE(document.HasParseError());
    return LayoutBinaryWriter::write(document);
}

// Shows three conversions at once: older class names become current ones (Panel to Layout, Label
// to Text, TextButton to Button), the root's 0 by 0 turns into the design size of 400 by 300, and
// a missing action tag reads as 0. Each child ends in "; ", also the last one, because dump writes
// the separator after the child.
const char* const kExpectedTree =
    "Layout root tag 1 action 0 at (0, 0) size (400, 300) ["
    "Button ok tag 2 action 7 at (10, 20) []; "
    "ImageView icon tag 3 action 0 at (30, 40) []; "
    "Text title tag 4 action 0 at (50, 60) []; "
    "Layout inner tag 5 action 0 at (5, 6) size (100, 50) [Button deep tag 6 action 8 at (1, 2) []; ]; ]";

using GUIReaderTest = LayoutFixture;

TEST_F(GUIReaderTest, EveryFormBuildsTheSameTreeAndHandsOverItsAnimation)
{
    struct Case {
        const char* what;
        std::string file;
        bool binary;
    };
    const std::vector<Case> cases = {
        {"JSON without version (older reader)", writeFile("old.json", layoutJson("")), false},
        {"JSON 0.2.4.9 (older reader)", writeFile("old249.json", layoutJson(R"("version": "0.2.4.9",)")), false},
        {"JSON 0.2.5.0 (newer reader)", writeFile("new250.json", layoutJson(R"("version": "0.2.5.0",)")), false},
        {"JSON 1.0.0.0 (newer reader)", writeFile("new.json", layoutJson(R"("version": "1.0.0.0",)")), false},
        {"older binary 1.0.0.0", writeFile("new.csb", binaryOf(layoutJson(R"("version": "1.0.0.0",)"))), true},
    };
    GUIReader* reader = GUIReader::getInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::Widget* root =
            c.binary ? reader->widgetFromBinaryFile(c.file.c_str()) : reader->widgetFromJsonFile(c.file.c_str());
        // Fatal, as the lookups below search inside this root.
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(dump(root), kExpectedTree);
        EXPECT_EQ(reader->getFilePath(), dir.path().string() + "/");
        EXPECT_EQ(reader->getFileDesignSize(c.file.c_str()), Size(400, 300));

        // "slide" occurs in all these files, so the file name is what selects the action that
        // belongs to this load.
        ActionObject* action = ActionManagerEx::getInstance()->getActionByName(c.file.c_str(), "slide");
        ASSERT_NE(action, nullptr);
        ASSERT_EQ(action->getActionNodes().size(), 1);
        // The link runs through the action tag: the animation names ActionTag 7, the widget with
        // actiontag 7 is "ok", and its ordinary tag is 2.
        EXPECT_EQ(action->getActionNodes().at(0)->getActionNode(), ui::Helper::seekWidgetByTag(root, 2));
        // The last frame is number 10 and a frame lasts 0.1 seconds, so 10 * 0.1 gives 1.0.
        EXPECT_FLOAT_EQ(action->getTotalTime(), 1.0f);
    }
}

// The newer reader hands each widget to its registered reader, which resolves files against the
// layout's own folder.
TEST_F(GUIReaderTest, NewerLayoutsTakeWidgetPropertiesFromTheReaders)
{
    const std::string json = R"({"version": "1.0.0.0", "widgetTree": {"classname": "Panel", "options": {},
      "children": [{"classname": "Button", "options": {"name": "ok", "text": "Go"}},
                   {"classname": "Label", "options": {"name": "title", "text": "Hi"}}]}})";
    GUIReader* reader = GUIReader::getInstance();
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "JSON");
        const std::string file =
            binary ? writeFile("props.csb", binaryOf(json)) : writeFile("props.json", json);
        ui::Widget* root = binary ? reader->widgetFromBinaryFile(file.c_str()) : reader->widgetFromJsonFile(file.c_str());
        ASSERT_NE(root, nullptr);
        // The cast yields null both when the name is not found and when the widget is of another
        // kind, so the two assertions below cover both. "Label" in the file has to arrive as a
        // Text.
        auto* button = dynamic_cast<ui::Button*>(ui::Helper::seekWidgetByName(root, "ok"));
        auto* title = dynamic_cast<ui::Text*>(ui::Helper::seekWidgetByName(root, "title"));
        ASSERT_NE(button, nullptr);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(button->getTitleText(), "Go");
        EXPECT_EQ(title->getString(), "Hi");
        EXPECT_EQ(WidgetReader::getLayoutFilePath(), dir.path().string() + "/");
    }
}

TEST_F(GUIReaderTest, VersionTextsAsNumbers)
{
    const std::vector<std::pair<const char*, int>> cases = {
        {"0.2.5.0", 250}, {"1.0.0.0", 1000}, {"1.2.3", 0},       {"1.2.3.4", 1234}, {"0.3.0.0", 300},
        {"10.2.33", 10533}, {"", 0},        {"abcdefg", 0},     {"0.2.4.9", 249},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(GUIReader::getInstance()->getVersionInteger(text), expected) << text;
    EXPECT_EQ(GUIReader::getInstance()->getVersionInteger(nullptr), 0);
}

// Older class names map to current ones, and a name the table does not know, such as "Mine",
// passes through unchanged. The reader's name is the current name plus "Reader", whether it is
// asked for by text or by widget.
TEST_F(GUIReaderTest, ClassAndReaderNames)
{
    const std::vector<std::pair<const char*, const char*>> names = {
        {"Panel", "Layout"},        {"TextArea", "Text"},         {"Label", "Text"},   {"TextButton", "Button"},
        {"LabelAtlas", "TextAtlas"}, {"LabelBMFont", "TextBMFont"}, {"ImageView", "ImageView"}, {"Mine", "Mine"},
    };
    for (const auto& [older, current] : names) {
        EXPECT_EQ(WidgetPropertiesReader::getGUIClassName(older), current);
        EXPECT_EQ(WidgetPropertiesReader::getWidgetReaderClassName(std::string(older)), std::string(current) + "Reader");
    }
    const std::vector<std::pair<ui::Widget*, const char*>> widgets = {
        {ui::ListView::create(), "ListViewReader"}, {ui::PageView::create(), "PageViewReader"},
        {ui::ScrollView::create(), "ScrollViewReader"}, {ui::Layout::create(), "LayoutReader"},
        {ui::Widget::create(), "WidgetReader"},      {ui::Button::create(), "ButtonReader"},
    };
    for (const auto& [widget, reader] : widgets)
        EXPECT_EQ(WidgetPropertiesReader::getWidgetReaderClassName(widget), reader);
    // The cast picks the overload that takes a widget. Its empty answer for null is the reason
    // dump tests for null before it calls kindOf.
    EXPECT_EQ(WidgetPropertiesReader::getWidgetReaderClassName(static_cast<ui::Widget*>(nullptr)), "");
}

TEST_F(GUIReaderTest, FilePathAndDesignSizes)
{
    GUIReader* reader = GUIReader::getInstance();
    // A bare file name has no folder part, so the stored path is empty, without even a slash.
    EXPECT_EQ(reader->widgetFromJsonFile("ui.json"), nullptr);
    EXPECT_EQ(reader->getFilePath(), "");

    const std::string file = writeFile("a.json", R"({"designWidth": 10, "designHeight": 20})");
    EXPECT_EQ(reader->widgetFromJsonFile(file.c_str()), nullptr); // no widget tree
    // The design size is stored although the load itself returned null, so a null result does not
    // mean that nothing was recorded for the file.
    EXPECT_EQ(reader->getFileDesignSize(file.c_str()), Size(10, 20));
    // Read again without a design size: the window's size replaces the entries.
    writeFile("a.json", R"({"widgetTree": {"classname": "Panel"}})");
    ASSERT_NE(reader->widgetFromJsonFile(file.c_str()), nullptr);
    EXPECT_EQ(reader->getFileDesignSize(file.c_str()), Size(480, 320));

    // Binary: a tree read before the design size is stored with the window's size.
    const std::string binary = writeFile(
        "late.csb", binaryOf(R"({"version": "1.0.0.0", "widgetTree": {"classname": "Panel", "options": {}},
                                 "designWidth": 10, "designHeight": 20})"));
    ui::Widget* root = reader->widgetFromBinaryFile(binary.c_str());
    ASSERT_NE(root, nullptr);
    // The binary is read in member order: when the tree is reached, 10 by 20 has not been seen
    // yet, and the later values do not correct the entry.
    EXPECT_EQ(reader->getFileDesignSize(binary.c_str()), Size(480, 320));
    // This root gives no width or height and stays at 0 by 0, unlike the root in layoutJson, which
    // spells out zeros and takes the design size.
    EXPECT_EQ(root->getContentSize(), Size(0, 0));
}

// Unlike JSON, a binary layout with a low or absent version is refused instead of being handed to
// the older reader. Damaged, empty, missing or oddly shaped input must also end in null.
TEST_F(GUIReaderTest, BinaryFilesThatYieldNothing)
{
    std::vector<char> damaged = binaryOf(layoutJson(R"("version": "1.0.0.0",)"));
    // Half of a valid file keeps a plausible beginning, so reading starts normally and runs out of
    // data on the way.
    damaged.resize(damaged.size() / 2);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"version below 250", writeFile("old.csb", binaryOf(layoutJson(R"("version": "0.2.4.9",)")))},
        {"no version", writeFile("none.csb", binaryOf(layoutJson("")))},
        {"cut short", writeFile("cut.csb", damaged)},
        {"empty", writeFile("empty.csb", std::string())},
        {"missing", (dir.path() / "missing.csb").string()},
        {"a string root", writeFile("string.csb", binaryOf(R"("text")"))},
    };
    for (const auto& [what, file] : cases)
        EXPECT_EQ(GUIReader::getInstance()->widgetFromBinaryFile(file.c_str()), nullptr) << what;
}

TEST_F(GUIReaderTest, UnknownClassesLeaveOutTheirSubtreeOnly)
{
    // Ends with the brace that closes the whole document; the opening one is added together with
    // the version below.
    const std::string tree = R"("widgetTree": {"classname": "Panel", "options": {"name": "root"}, "children": [
        {"classname": "Nonesuch", "options": {"name": "gone"},
         "children": [{"classname": "Button", "options": {"name": "lost"}}]},
        {"classname": "Button", "options": {"name": "kept"}}]}})";
    for (const char* version : {"", R"("version": "1.0.0.0",)"}) {
        SCOPED_TRACE(version);
        const std::string file = writeFile("unknown.json", std::string("{") + version + tree);
        ui::Widget* root = GUIReader::getInstance()->widgetFromJsonFile(file.c_str());
        ASSERT_NE(root, nullptr);
        // One child means that "Nonesuch" is gone and that its button "lost" was not moved up to
        // the root in its place.
        ASSERT_EQ(root->getChildrenCount(), 1);
        EXPECT_EQ(root->getChildren().at(0)->getName(), "kept");
    }
    // The older reader knows neither list nor page views.
    const std::string views = writeFile("views.json", R"({"widgetTree": {"classname": "ListView"}})");
    // Here the unknown class is the root itself, so nothing is left to return.
    EXPECT_EQ(GUIReader::getInstance()->widgetFromJsonFile(views.c_str()), nullptr);
}

// Too much depth costs only the widgets beyond the limit: the load still returns a root, but the
// innermost panel is absent from it.
TEST_F(GUIReaderTest, DeepNestingIsCutInsteadOfRecursingWithoutBound)
{
    std::string tree = R"({"classname": "Panel", "options": {"name": "leaf"}})";
    // Wraps the text from the inside out, so "leaf" ends up below 400 nested panels.
    for (int i = 0; i < 400; ++i)
        tree = R"({"classname": "Panel", "children": [)" + tree + "]}";
    for (const char* version : {"", R"("version": "1.0.0.0",)"}) {
        const std::string file = writeFile("deep.json", std::string("{") + version + R"("widgetTree": )" + tree + "}");
        ui::Widget* root = GUIReader::getInstance()->widgetFromJsonFile(file.c_str());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(ui::Helper::seekWidgetByName(root, "leaf"), nullptr);
    }
}

/// Exposes the rule that adds a child read from a layout to its parent.
class AttachProbe : public WidgetPropertiesReader0300 {
public:
    using WidgetPropertiesReader::attachChild;
};

TEST_F(GUIReaderTest, ChildrenAreAttachedByTheirParentsKind)
{
    // Adapting to the content is switched off first, so that the size given here is the one the
    // anchor shift is computed from.
    auto sized = [](ui::Widget* w, float width, float height) {
        w->ignoreContentAdaptWithSize(false);
        w->setContentSize(Size(width, height));
        return w;
    };
    // Absolute child of a button anchored in its middle: moved by the anchor in points.
    ui::Widget* button = sized(ui::Button::create(), 60, 30);
    ui::Widget* child = ui::Widget::create();
    child->setPosition(Vec2(10, 20));
    AttachProbe::attachChild(button, child);
    // The anchor of (0.5, 0.5) in a 60 by 30 button lies at (30, 15), and (10, 20) plus that is
    // (40, 35).
    EXPECT_EQ(child->getPosition(), Vec2(40, 35));
    EXPECT_EQ(child->getParent(), button);

    // The same child of a layout stays where it is.
    ui::Layout* layout = ui::Layout::create();
    ui::Widget* plain = ui::Widget::create();
    plain->setPosition(Vec2(10, 20));
    AttachProbe::attachChild(layout, plain);
    EXPECT_EQ(plain->getPosition(), Vec2(10, 20));
    EXPECT_EQ(plain->getParent(), layout);

    // Percent positions move by the anchor too.
    ui::Widget* image = sized(ui::ImageView::create(), 40, 20);
    ui::Widget* percent = ui::Widget::create();
    percent->setPositionType(ui::Widget::PositionType::PERCENT);
    percent->setPositionPercent(Vec2(0.2f, 0.3f));
    AttachProbe::attachChild(image, percent);
    // Percent positions take the anchor itself, not its distance in points: 0.2 + 0.5 = 0.7 and
    // 0.3 + 0.5 = 0.8, whatever the image's size. The tolerance allows for float rounding.
    EXPECT_NEAR(percent->getPositionPercent().x, 0.7f, 1e-6);
    EXPECT_NEAR(percent->getPositionPercent().y, 0.8f, 1e-6);

    // Page and list views take pages and items, in order, without a shift.
    auto* pages = ui::PageView::create();
    ui::Layout* first = ui::Layout::create();
    ui::Layout* second = ui::Layout::create();
    AttachProbe::attachChild(pages, first);
    AttachProbe::attachChild(pages, second);
    // The size is asserted first, because reading the entries by index needs both pages to be
    // there.
    ASSERT_EQ(pages->getPages().size(), 2);
    EXPECT_EQ(pages->getPages().at(0), first);
    EXPECT_EQ(pages->getPages().at(1), second);

    auto* list = ui::ListView::create();
    ui::Widget* item = ui::Widget::create();
    item->setPosition(Vec2(3, 4));
    AttachProbe::attachChild(list, item);
    ASSERT_EQ(list->getItems().size(), 1);
    EXPECT_EQ(list->getItems().at(0), item);
}

// --- Custom widget classes ------------------------------------------------------------------

class FancyButton : public ui::Button {
public:
    // The new button is handed to the autorelease pool, so the caller does not own it and must
    // retain it or add it to a parent to keep it. The return type is Ref because the object
    // factory deals in that base type.
    static Ref* createInstance()
    {
        auto* button = new FancyButton();
        button->init();
        button->autorelease();
        return button;
    }
};

// What the latest parser call received. A speed of -1 stands for "no integer found", and calls
// tells one call from several, since the other members are overwritten each time.
struct ParsedCustom {
    std::string className;
    Ref* widget{nullptr};
    int speed{-1};
    int calls{0};
};
// Global because the test gives up its own reference to the parser and reads the results here. It
// is reset before each load whose results are checked.
ParsedCustom g_parsed;

class FancyParser : public Ref {
public:
    // IsObject has to be tested first: rapidjson allows HasMember only on objects, and text that
    // failed to parse arrives as a null value. IsInt guards GetInt in the same way.
    void parse(const std::string& className, Ref* widget, const rapidjson::Value& custom)
    {
        g_parsed.className = className + (m_tag.empty() ? "" : " " + m_tag);
        g_parsed.widget = widget;
        g_parsed.speed = custom.IsObject() && custom.HasMember("speed") && custom["speed"].IsInt()
            ? custom["speed"].GetInt()
            : -1;
        ++g_parsed.calls;
    }
    // Tells two registered parsers apart: with the tag "second" the recorded name becomes
    // "FancyButton second".
    std::string m_tag;
};

// Being at namespace scope, it is constructed before the tests run, and it ties the class name
// used in layouts to the function that creates the widget.
const ObjectFactory::TInfo g_fancyType("FancyButton", &FancyButton::createInstance);

TEST_F(GUIReaderTest, CustomClassesGetTheirBaseReaderAndTheRegisteredParser)
{
    // The parser object is held by the reader while registered: the caller's reference can go.
    auto* parser = new FancyParser();
    GUIReader::getInstance()->registerCustomWidgetParser("FancyButton", parser,
                                                         static_cast<SEL_ParseEvent>(&FancyParser::parse));
    parser->release();
    // Drops references still waiting in the pool, so that from here on the parser lives only
    // through the reader's own hold on it.
    PoolManager::getInstance()->getCurrentPool()->clear();

    const std::string json = R"({"version": "1.0.0.0", "widgetTree": {"classname": "Panel", "children": [
        {"classname": "FancyButton", "options": {"name": "fancy", "x": 5, "customProperty": "{\"speed\": 3}"}},
        {"classname": "FancyButton", "options": {"name": "broken", "customProperty": "{not json"}}]}})";
    struct Case {
        const char* what;
        std::string file;
        bool binary;
    };
    const std::vector<Case> cases = {{"JSON", writeFile("fancy.json", json), false},
                                     {"binary", writeFile("fancy.csb", binaryOf(json)), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reset, the binary run would go on counting from the JSON run and the check
        // for 2 calls would fail.
        g_parsed = ParsedCustom();
        GUIReader* reader = GUIReader::getInstance();
        ui::Widget* root =
            c.binary ? reader->widgetFromBinaryFile(c.file.c_str()) : reader->widgetFromJsonFile(c.file.c_str());
        ASSERT_NE(root, nullptr);
        ui::Widget* fancy = ui::Helper::seekWidgetByName(root, "fancy");
        ASSERT_NE(dynamic_cast<FancyButton*>(fancy), nullptr);
        EXPECT_EQ(fancy->getPosition(), Vec2(5, 0)); // the button reader's common properties
        // The second widget's text does not parse: its handler gets a null document.
        EXPECT_EQ(g_parsed.calls, 2);
        EXPECT_EQ(g_parsed.className, "FancyButton");
        EXPECT_EQ(g_parsed.speed, -1);
        // Widgets are handled in file order, so "broken" overwrites what "fancy" recorded. That is
        // also why speed is -1 here and not 3.
        EXPECT_EQ(g_parsed.widget, ui::Helper::seekWidgetByName(root, "broken"));
    }

    // A new registration replaces the old one (which is given up: the fixture counts objects).
    auto* second = new FancyParser();
    second->m_tag = "second";
    GUIReader::getInstance()->registerCustomWidgetParser("FancyButton", second,
                                                         static_cast<SEL_ParseEvent>(&FancyParser::parse));
    second->release();
    // Cleared so that the values checked below can only come from the second parser.
    g_parsed = ParsedCustom();
    const std::string one = writeFile("one.json", R"({"version": "1.0.0.0", "widgetTree":
        {"classname": "FancyButton", "options": {"customProperty": "{\"speed\": 9}"}}})");
    ASSERT_NE(GUIReader::getInstance()->widgetFromJsonFile(one.c_str()), nullptr);
    EXPECT_EQ(g_parsed.className, "FancyButton second");
    EXPECT_EQ(g_parsed.speed, 9);
}

// --- The older reader's own options ---------------------------------------------------------

class OlderReaderTest : public LayoutFixture {
protected:
    // Leaves out the version, which is what sends the tree to the older reader. Each call
    // overwrites the same file, so results have to be taken from the returned widget.
    ui::Widget* read(const std::string& widgetTree)
    {
        const std::string file = writeFile("older.json", R"({"widgetTree": )" + widgetTree + "}");
        return GUIReader::getInstance()->widgetFromJsonFile(file.c_str());
    }
};

TEST_F(OlderReaderTest, CommonAndColourProperties)
{
    // With no options at all the defaults must show: the name "default", white, opaque and
    // visible.
    ui::Widget* bare = read(R"({"classname": "ImageView"})");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getName(), "default");
    EXPECT_EQ(bare->getColor(), Color3B(255, 255, 255));
    EXPECT_EQ(bare->getOpacity(), 255);
    EXPECT_TRUE(bare->isVisible());

    ui::Widget* set = read(R"({"classname": "ImageView", "options": {"colorR": 300, "colorB": 7, "opacity": 128,
        "anchorPointY": 1, "visible": false, "scaleX": 2, "rotation": 30, "flipX": true, "actiontag": 12, "ZOrder": 3}})");
    ASSERT_NE(set, nullptr);
    // Colour parts are kept in one byte, so 300 wraps to 300 - 256 = 44 instead of stopping at
    // 255. The green part is missing and falls back to 255.
    EXPECT_EQ(set->getColor(), Color3B(44, 255, 7));
    EXPECT_EQ(set->getOpacity(), 128);
    // Only the y part is given; x keeps the image's own 0.5 and does not drop to 0.
    EXPECT_EQ(set->getAnchorPoint(), Vec2(0.5f, 1));
    EXPECT_FALSE(set->isVisible());
    EXPECT_FLOAT_EQ(set->getScaleX(), 2);
    EXPECT_FLOAT_EQ(set->getRotation(), 30);
    EXPECT_TRUE(set->isFlippedX());
    EXPECT_EQ(set->getActionTag(), 12);
    EXPECT_EQ(set->getLocalZOrder(), 3);
}

TEST_F(OlderReaderTest, KindsByOlderClassName)
{
    auto* label = dynamic_cast<ui::Text*>(read(R"({"classname": "Label", "options": {"text": "Hi", "fontSize": 30}})"));
    auto* area = dynamic_cast<ui::Text*>(read(R"({"classname": "TextArea", "options": {"text": "Hi", "fontSize": 30}})"));
    ASSERT_NE(label, nullptr);
    ASSERT_NE(area, nullptr);
    // Neither layout states an area size, so the two older names must produce identical texts.
    EXPECT_EQ(label->getString(), area->getString());
    EXPECT_EQ(label->getFontSize(), area->getFontSize());
    EXPECT_EQ(label->getContentSize(), area->getContentSize());

    // A scroll view keeps its own clipping whatever "clipAble" says.
    const bool scrollClips = ui::ScrollView::create()->isClippingEnabled();
    auto* drag = dynamic_cast<ui::ScrollView*>(read(R"({"classname": "DragPanel", "options": {"clipAble": false,
        "innerWidth": 300, "innerHeight": 200, "direction": 2.9, "bounceEnable": true}})"));
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->isClippingEnabled(), scrollClips);
    // The fraction is cut off, not rounded: 2.9 counts as 2, the horizontal direction.
    EXPECT_EQ(drag->getDirection(), ui::ScrollView::Direction::HORIZONTAL);
    EXPECT_TRUE(drag->isBounceEnabled());

    auto* scroll = dynamic_cast<ui::ScrollView*>(read(R"({"classname": "ScrollView", "options": {"clipAble": false}})"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->isClippingEnabled(), scrollClips);

    // The counterpart to the scroll views: a plain panel does follow "clipAble". Its button stays
    // at (3, 4), as children of a layout are not shifted by an anchor.
    auto* panel = dynamic_cast<ui::Layout*>(read(R"({"classname": "Panel", "options": {"clipAble": true,
        "width": 20, "height": 10}, "children": [{"classname": "Button", "options": {"x": 3, "y": 4}}]})"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isClippingEnabled());
    EXPECT_EQ(panel->getContentSize(), Size(20, 10));
    ASSERT_EQ(panel->getChildrenCount(), 1);
    EXPECT_EQ(panel->getChildren().at(0)->getPosition(), Vec2(3, 4));
}

} // namespace
} // namespace studio::test
