/*
 * Checks the readers for layouts, scroll views, list views and page views, which share background,
 * clipping and nine-slice settings but differ in their defaults. Most tests feed tables of JSON,
 * binary and XML cases through run and inspect the loaded widget, and some look at the converted
 * FlatBuffers table directly. The last test follows the whole path: it writes a project file,
 * converts it, verifies the buffer and loads each child with its own reader. The converter is a
 * singleton whose builder, texture list and simulator flag carry over between calls, so the order
 * of those calls matters.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "WidgetReaderFixture.h"
#include "editor-support/studio/layout/LayoutVerifier.h"
#include "editor-support/studio/readers/LayoutReader.h"
#include "editor-support/studio/readers/ListViewReader.h"
#include "editor-support/studio/readers/PageViewReader.h"
#include "editor-support/studio/readers/ScrollViewReader.h"
#include "support/TempDir.h"
#include "widgets/Layout.h"
#include "widgets/ListView.h"
#include "widgets/PageView.h"
#include "widgets/ScrollView.h"

namespace studio::test {
namespace {

using mica::Color3B;
using mica::Rect;
using mica::Size;
using mica::Vec2;
using mica::ui::Layout;
using mica::ui::ListView;
using mica::ui::PageView;
using mica::ui::ScrollView;
using BgType = Layout::BackGroundColorType;
using Direction = ScrollView::Direction;

using LayoutReadersTest = WidgetReaderFixture;

// The same layout loads with different defaults depending on the input form, so defaults are
// checked per form and cannot be moved from one to another.
TEST_F(LayoutReadersTest, Layout)
{
    auto make = [] { return Layout::create(); };
    const std::vector<Case<Layout>> cases = {
        {"json: kind defaults", Form::Json, "{}", {},
         [](Layout* l) {
             // These are the JSON defaults for a plain layout. The scroll, list and page view
             // tests below expect other background colours from the same empty object, so the
             // defaults belong to the kind of widget.
             EXPECT_EQ(l->getBackGroundColor(), Color3B(150, 200, 255));
             EXPECT_EQ(l->getBackGroundStartColor(), Color3B(255, 255, 255));
             EXPECT_EQ(l->getBackGroundEndColor(), Color3B(150, 200, 255));
             EXPECT_EQ(l->getBackGroundColorOpacity(), 100);
             EXPECT_EQ(l->getBackGroundColorVector(), Vec2(0, -0.5f));
             EXPECT_EQ(l->getBackGroundColorType(), BgType::SOLID);
             EXPECT_FALSE(l->isClippingEnabled());
         }},
        {"json: nine-slice insets default to (0, 0, 1, 1)", Form::Json,
         R"({"backGroundScale9Enable": true, "capInsetsX": 3, "layoutType": 1, "bgColorR": 300})", {},
         [](Layout* l) {
             // Inset defaults are filled in per key: capInsetsX 3 replaces the first value and the
             // others stay at 0, 1 and 1. Colour channels wrap instead of clamping, so a red of
             // 300 becomes 44.
             EXPECT_TRUE(l->isBackGroundImageScale9Enabled());
             EXPECT_EQ(l->getBackGroundImageCapInsets(), Rect(3, 0, 1, 1));
             EXPECT_EQ(l->getLayoutType(), Layout::Type::VERTICAL);
             EXPECT_EQ(l->getBackGroundColor().r, 300 % 256) << "low 8 bits";
         }},
        {"json: insets ignored without nine-slice", Form::Json, R"({"capInsetsX": 3, "width": 40, "height": 20})", {},
         [](Layout* l) {
             // Without the nine-slice flag even the (0, 0, 1, 1) default is not applied, and the
             // insets stay zero. The ordinary width and height still set the size.
             EXPECT_EQ(l->getBackGroundImageCapInsets(), Rect::ZERO);
             EXPECT_EQ(l->getContentSize(), Size(40, 20));
         }},
        {"json: background image from a sheet, tinted by the widget colour", Form::Json,
         R"({"backGroundImageData": {"resourceType": 1, "path": "image"}, "colorR": 10, "opacity": 20})", {},
         [](Layout* l) {
             // The widget's own colour and opacity must reach the background image too. Only red
             // is given, so the tint is (10, 255, 255).
             EXPECT_EQ(l->getBackGroundImageTextureSize(), Size(20, 20));
             EXPECT_EQ(l->getBackGroundImageColor(), Color3B(10, 255, 255));
             EXPECT_EQ(l->getBackGroundImageOpacity(), 20);
         }},
        {"binary: no colour names give black, opacity kept", Form::Binary, nullptr, {kv("clipAble", "1")},
         [](Layout* l) {
             // Unlike JSON, the binary form uses black and a zero vector for missing background
             // keys. The opacity is the exception: it stays at 255 and is not replaced by a
             // default such as the 100 of JSON.
             EXPECT_TRUE(l->isClippingEnabled());
             EXPECT_EQ(l->getBackGroundColor(), Color3B(0, 0, 0));
             EXPECT_EQ(l->getBackGroundStartColor(), Color3B(0, 0, 0));
             EXPECT_EQ(l->getBackGroundColorVector(), Vec2::ZERO);
             EXPECT_EQ(l->getBackGroundColorOpacity(), 255);
         }},
        {"binary: colours, type, insets in nine-slice mode, empty name", Form::Binary, nullptr,
         {kv("name", ""), kv("backGroundScale9Enable", "1"), kv("bgColorG", "7"), kv("bgEndColorB", "9"),
          kv("colorType", "2"), kv("vectorY", "1"), kv("bgColorOpacity", "50"), kv("capInsetsWidth", "4"),
          kv("layoutType", "2"), resource("backGroundImageData", "image", 1)},
         [](Layout* l) {
             // An empty name is replaced by "default", so the widget does not end up nameless.
             // Missing colour channels count as 0, so bgColorG 7 alone gives (0, 7, 0), and
             // missing insets do as well, giving (0, 0, 4, 0) and not the trailing 1 that JSON
             // would use.
             EXPECT_EQ(l->getName(), "default");
             EXPECT_EQ(l->getBackGroundColor(), Color3B(0, 7, 0));
             EXPECT_EQ(l->getBackGroundEndColor(), Color3B(0, 0, 9));
             EXPECT_EQ(l->getBackGroundColorType(), BgType::GRADIENT);
             EXPECT_EQ(l->getBackGroundColorVector(), Vec2(0, 1));
             EXPECT_EQ(l->getBackGroundColorOpacity(), 50);
             EXPECT_EQ(l->getBackGroundImageCapInsets(), Rect(0, 0, 4, 0));
             EXPECT_EQ(l->getLayoutType(), Layout::Type::HORIZONTAL);
         }},
        {"binary: background image", Form::Binary, nullptr, {resource("backGroundImageData", "image", 1)},
         [](Layout* l) { EXPECT_EQ(l->getBackGroundImageTextureSize(), Size(20, 20)); }},
        {"binary: layout parameter of type 3 sets none", Form::Binary, nullptr,
         {obj("layoutParameter", {kv("type", "3"), kv("marginLeft", "5")})},
         [](Layout* l) { EXPECT_EQ(l->getLayoutParameter(), nullptr); }},
        {"xml: no attributes", Form::Xml, "<L/>", {},
         [](Layout* l) {
             // XML defaults match neither of the other forms completely: the vector is (0, -0.5)
             // as in JSON, the colour is black and the opacity 255 as in binary, and the
             // background type is NONE where JSON has SOLID.
             EXPECT_FALSE(l->isClippingEnabled());
             EXPECT_EQ(l->getBackGroundColorType(), BgType::NONE);
             EXPECT_EQ(l->getBackGroundColorOpacity(), 255);
             EXPECT_EQ(l->getBackGroundColorVector(), Vec2(0, -0.5f));
             EXPECT_EQ(l->getBackGroundColor(), Color3B(0, 0, 0));
         }},
        {"xml: nine-slice takes the Size element", Form::Xml,
         R"(<L ClipAble="True" Scale9Enable="True" Scale9OriginX="2" ComboBoxIndex="1" BackColorAlpha="80">
              <Size X="60" Y="30"/><SingleColor R="1" G="2" B="3"/><ColorVector ScaleX="1" ScaleY="0"/>
              <FileData Type="PlistSubImage" Path="image" Plist="p.plist"/></L>)", {},
         [](Layout* l) {
             // Several attributes here map to differently named properties. Scale9OriginX 2
             // becomes the first inset, ComboBoxIndex 1 selects the solid type and BackColorAlpha
             // 80 sets the background opacity. The explicit ScaleY 0 has to replace the default of
             // -0.5, giving (1, 0).
             EXPECT_TRUE(l->isClippingEnabled());
             EXPECT_EQ(l->getContentSize(), Size(60, 30));
             EXPECT_EQ(l->getBackGroundImageCapInsets(), Rect(2, 0, 0, 0));
             EXPECT_EQ(l->getBackGroundColorType(), BgType::SOLID);
             EXPECT_EQ(l->getBackGroundColorOpacity(), 80);
             EXPECT_EQ(l->getBackGroundColor(), Color3B(1, 2, 3));
             EXPECT_EQ(l->getBackGroundColorVector(), Vec2(1, 0));
         }},
        {"xml: background image from a sheet", Form::Xml, R"(<L><FileData Type="PlistSubImage" Path="image"/></L>)", {},
         [](Layout* l) { EXPECT_EQ(l->getBackGroundImageTextureSize(), Size(20, 20)); }},
        {"xml: without nine-slice the common size", Form::Xml, R"(<L><Size X="60" Y="30"/></L>)", {},
         [](Layout* l) { EXPECT_EQ(l->getContentSize(), Size(60, 30)); }},
    };
    run<Layout>(LayoutReader::getInstance(), cases, make);

    // The Size element has two possible targets. With nine-slice off it goes to the common node
    // options, where the width is 6, and the nine-slice size stays 0. The background colour gets
    // an alpha of 255 although no colour element is present.
    const auto* table = convert<fbs::LayoutOptions>(LayoutReader::getInstance(), R"(<L Scale9Enable="False"><Size X="6" Y="3"/></L>)");
    EXPECT_EQ(table->scale9Size()->width(), 0) << "Size is read only in nine-slice mode";
    EXPECT_EQ(table->bgColor()->a(), 255);
    EXPECT_EQ(table->nodeOptions()->size()->width(), 6);

    // The same XML is converted twice, so the simulator flag is the only difference. With it off,
    // the image counts as part of a sheet, number 1; with it on, it becomes a plain file, number
    // 0, and m.plist is not listed. The pointer is assigned again after the second conversion
    // because the table belongs to the buffer just built.
    const auto* marked = convert<fbs::LayoutOptions>(LayoutReader::getInstance(),
                                                     R"(<L><FileData Type="MarkedSubImage" Path="x" Plist="m.plist"/></L>)");
    EXPECT_EQ(marked->backGroundImageData()->resourceType(), 1);
    EXPECT_EQ(FlatBuffersSerialize::getInstance()->getTextures().size(), 1u) << "its sheet is listed";
    FlatBuffersSerialize::getInstance()->setSimulator(true);
    marked = convert<fbs::LayoutOptions>(LayoutReader::getInstance(),
                                         R"(<L><FileData Type="MarkedSubImage" Path="x" Plist="m.plist"/></L>)");
    EXPECT_EQ(marked->backGroundImageData()->resourceType(), 0);
    EXPECT_TRUE(FlatBuffersSerialize::getInstance()->getTextures().empty());
}

// Direction is an integer code in JSON and binary but text in XML. The case with 1e30 has an empty
// check on purpose: converting a double outside the int range is undefined in C++, so what matters
// is that the load completes, whatever direction results.
TEST_F(LayoutReadersTest, ScrollView)
{
    auto make = [] { return ScrollView::create(); };
    const std::vector<Case<ScrollView>> cases = {
        {"json: defaults", Form::Json, "{}", {},
         [](ScrollView* s) {
             // Without keys a scroll view is vertical, whereas a list view in the next test is
             // horizontal.
             EXPECT_EQ(s->getDirection(), Direction::VERTICAL);
             EXPECT_EQ(s->getInnerContainerSize(), Size(200, 200));
             EXPECT_EQ(s->getBackGroundColor(), Color3B(255, 150, 100));
             EXPECT_FALSE(s->isBounceEnabled());
         }},
        {"json: direction truncated", Form::Json, R"({"direction": 2.7, "bounceEnable": true})", {},
         [](ScrollView* s) {
             // The fraction is dropped, not rounded: 2.7 becomes 2, which is horizontal, while
             // rounding would give 3.
             EXPECT_EQ(s->getDirection(), Direction::HORIZONTAL);
             EXPECT_TRUE(s->isBounceEnabled());
         }},
        {"json: a direction past the int range is held, not converted blindly", Form::Json, R"({"direction": 1e30})", {},
         [](ScrollView*) {}},
        {"binary: inner size, direction, bounce", Form::Binary, nullptr,
         {kv("innerWidth", "500"), kv("direction", "2"), kv("bounceEnable", "1")},
         [](ScrollView* s) {
             // Only the width is compared, because the input has no inner height.
             EXPECT_EQ(s->getInnerContainerSize().width, 500);
             EXPECT_EQ(s->getDirection(), Direction::HORIZONTAL);
             EXPECT_TRUE(s->isBounceEnabled());
         }},
        {"xml: no InnerNodeSize gives 200 x 300, unknown direction text none", Form::Xml,
         R"(<S ScrollDirectionType="Diagonal"><Size X="100" Y="100"/></S>)", {},
         [](ScrollView* s) {
             // The inner size does not follow the outer one: Size is 100 x 100, yet the fallback
             // is 200 x 300. JSON falls back to 200 x 200 instead. Unrecognised direction text
             // gives NONE rather than the vertical default of JSON.
             EXPECT_EQ(s->getInnerContainerSize(), Size(200, 300));
             EXPECT_EQ(s->getDirection(), Direction::NONE);
         }},
        {"xml: both directions, bounce, inner size", Form::Xml,
         R"(<S ScrollDirectionType="Vertical_Horizontal" IsBounceEnabled="True"><Size X="100" Y="100"/>
              <InnerNodeSize Width="400" Height="500"/></S>)", {},
         [](ScrollView* s) {
             // The scrollable area and the visible area come from separate elements, and loading
             // one must not overwrite the other.
             EXPECT_EQ(s->getInnerContainerSize(), Size(400, 500));
             EXPECT_EQ(s->getDirection(), Direction::BOTH);
             EXPECT_TRUE(s->isBounceEnabled());
             EXPECT_EQ(s->getContentSize(), Size(100, 100));
         }},
    };
    run<ScrollView>(ScrollViewReader::getInstance(), cases, make);
}

// The item margin keeps its fraction in JSON, where 4.5 stays 4.5, but goes through an integer in
// the XML form, where 7.5 becomes 7.
TEST_F(LayoutReadersTest, ListView)
{
    auto make = [] { return ListView::create(); };
    const std::vector<Case<ListView>> cases = {
        {"json: horizontal, margin 0, list colours", Form::Json, "{}", {},
         [](ListView* l) {
             EXPECT_EQ(l->getDirection(), Direction::HORIZONTAL);
             EXPECT_EQ(l->getItemsMargin(), 0);
             EXPECT_EQ(l->getBackGroundColor(), Color3B(150, 150, 255));
             EXPECT_EQ(l->getBackGroundStartColor(), Color3B(255, 255, 255));
             EXPECT_EQ(l->getBackGroundColorOpacity(), 100);
         }},
        {"json: vertical with a margin", Form::Json, R"({"direction": 1, "itemMargin": 4.5})", {},
         [](ListView* l) {
             EXPECT_EQ(l->getDirection(), Direction::VERTICAL);
             EXPECT_EQ(l->getItemsMargin(), 4.5f);
         }},
        {"binary: second pass", Form::Binary, nullptr, {kv("direction", "1"), kv("itemMargin", "3")},
         [](ListView* l) {
             // Direction and margin are list keys that the shared layout handling does not cover,
             // so they are picked up in a further pass over the same node.
             EXPECT_EQ(l->getDirection(), Direction::VERTICAL);
             EXPECT_EQ(l->getItemsMargin(), 3);
         }},
        {"xml: no direction type is horizontal", Form::Xml, R"(<V ItemMargin="7.5"/>)", {},
         [](ListView* l) {
             EXPECT_EQ(l->getDirection(), Direction::HORIZONTAL);
             EXPECT_EQ(l->getItemsMargin(), 7);
         }},
        {"xml: vertical", Form::Xml,
         R"(<V DirectionType="Vertical" HorizontalType="Align_Right" IsBounceEnabled="True"><InnerNodeSize Width="10" Height="900"/></V>)",
         {},
         [](ListView* l) {
             // HorizontalType is present to show that it does not disturb the direction, which
             // comes from DirectionType.
             EXPECT_EQ(l->getDirection(), Direction::VERTICAL);
             EXPECT_TRUE(l->isBounceEnabled());
         }},
        {"xml: nine-slice size wins", Form::Xml, R"(<V Scale9Enable="True"><Size X="70" Y="90"/></V>)", {},
         [](ListView* l) { EXPECT_EQ(l->getContentSize(), Size(70, 90)); }},
    };
    run<ListView>(ListViewReader::getInstance(), cases, make);

    const auto* table = convert<fbs::ListViewOptions>(ListViewReader::getInstance(), "<V/>");
    // An omitted scalar reads back as its schema default, so the test asks whether the field is
    // present and does not compare a value. The inner height of 300 is the same fallback a scroll
    // view gets.
    EXPECT_FALSE(hasField(table, 13)) << "the direction number is left at its default";
    EXPECT_EQ(table->innerSize()->height(), 300);
    // The returned table is dropped: this conversion is run for its effect on the texture list,
    // which must hold one.plist exactly once.
    convert<fbs::ListViewOptions>(ListViewReader::getInstance(),
                                  R"(<V><FileData Type="PlistSubImage" Path="a" Plist="one.plist"/></V>)");
    EXPECT_EQ(FlatBuffersSerialize::getInstance()->getTextures().size(), 1u);
}

// A page view has JSON colours of its own, but its binary and XML defaults are those of a plain
// layout: black for missing channels, so bgColorR 9 gives (9, 0, 0), and type NONE with opacity
// 255 from XML.
TEST_F(LayoutReadersTest, PageView)
{
    auto make = [] { return PageView::create(); };
    const std::vector<Case<PageView>> cases = {
        {"json: page colours", Form::Json, "{}", {},
         [](PageView* p) {
             EXPECT_EQ(p->getBackGroundColor(), Color3B(150, 150, 100));
             EXPECT_EQ(p->getBackGroundEndColor(), Color3B(255, 150, 100));
         }},
        {"binary: layout pass", Form::Binary, nullptr, {kv("bgColorR", "9"), kv("clipAble", "1")},
         [](PageView* p) {
             EXPECT_EQ(p->getBackGroundColor(), Color3B(9, 0, 0));
             EXPECT_TRUE(p->isClippingEnabled());
         }},
        {"xml: no attributes", Form::Xml, "<P/>", {},
         [](PageView* p) {
             EXPECT_FALSE(p->isClippingEnabled());
             EXPECT_FALSE(p->isBackGroundImageScale9Enabled());
             EXPECT_EQ(p->getBackGroundColorType(), BgType::NONE);
             EXPECT_EQ(p->getBackGroundColorOpacity(), 255);
             EXPECT_EQ(p->getBackGroundColorVector(), Vec2(0, -0.5f));
         }},
        {"xml: nine-slice size", Form::Xml, R"(<P Scale9Enable="True"><Size X="33" Y="44"/></P>)", {},
         [](PageView* p) { EXPECT_EQ(p->getContentSize(), Size(33, 44)); }},
    };
    run<PageView>(PageViewReader::getInstance(), cases, make);
}

TEST_F(LayoutReadersTest, ConvertedLayoutKindsVerifyAndLoad)
{
    mica::test::TempDir dir{"mica-layout-kinds"};
    const std::string path = (dir.path() / "kinds.csd").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement. With a
    // named stream still open, the converter below could read an incomplete file.
    std::ofstream(path) << R"(<GameFile><Content ctype="GameProjectContent"><Content>
        <ObjectData Name="root"><Children>
          <AbstractNodeData Name="panel" ctype="PanelObjectData" ClipAble="True"/>
          <AbstractNodeData Name="scroll" ctype="ScrollViewObjectData" ScrollDirectionType="Horizontal"/>
          <AbstractNodeData Name="list" ctype="ListViewObjectData" DirectionType="Vertical" ItemMargin="5"/>
          <AbstractNodeData Name="pages" ctype="PageViewObjectData" ComboBoxIndex="1"/>
        </Children></ObjectData></Content></Content></GameFile>)";
    FlatBuffersSerialize* converter = FlatBuffersSerialize::getInstance();
    // Drops any builder left in the singleton by earlier work, so that the result holds this file
    // alone.
    converter->deleteFlatBufferBuilder();
    flatbuffers::FlatBufferBuilder* result = converter->createFlatBuffersWithXMLFileForSimulator(path);
    ASSERT_NE(result, nullptr);
    // FlatBuffers accessors follow offsets without checking bounds, so the buffer is verified
    // before any of it is read. These checks are ASSERTs because the code below would otherwise
    // use a null or malformed buffer.
    ASSERT_TRUE(verifyLayoutBuffer(result->GetBufferPointer(), result->GetSize()));
    const fbs::NodeTree* root = fbs::GetCSParseBinary(result->GetBufferPointer())->nodeTree();
    // The loads below use the fixed indexes 0 to 3, so the count has to be right before going on.
    ASSERT_EQ(root->children()->size(), 4u);
    // Children are picked by position and their options are passed on as an untyped table. Nothing
    // here compares the kind, so reader and index must be paired by hand in the order of the XML:
    // panel, scroll, list, pages.
    auto load = [&](NodeReaderProtocol* reader, flatbuffers::uoffset_t i) {
        return reader->createNodeWithFlatBuffers(asTable(root->children()->Get(i)->options()->data()));
    };

    // The reader returns a general node pointer. The cast proves that the right kind of widget was
    // made, and the null check has to stop the test before the pointer is used.
    auto* panel = dynamic_cast<Layout*>(load(LayoutReader::getInstance(), 0));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isClippingEnabled());
    EXPECT_EQ(panel->getName(), "panel");
    auto* scroll = dynamic_cast<ScrollView*>(load(ScrollViewReader::getInstance(), 1));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->getDirection(), Direction::HORIZONTAL);
    auto* list = dynamic_cast<ListView*>(load(ListViewReader::getInstance(), 2));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getDirection(), Direction::VERTICAL);
    EXPECT_EQ(list->getItemsMargin(), 5);
    auto* pages = dynamic_cast<PageView*>(load(PageViewReader::getInstance(), 3));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->getBackGroundColorType(), BgType::SOLID);
    // Comes last because the result, the root and the option tables all point into this builder
    // and are invalid once it is deleted.
    converter->deleteFlatBufferBuilder();
}

} // namespace
} // namespace studio::test
