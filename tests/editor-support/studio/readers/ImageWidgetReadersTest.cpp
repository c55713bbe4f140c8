/*
 * Checks that the button, image view, check box, loading bar and slider readers set the right
 * widget properties from JSON text, binary key lists and XML. Each widget's test hands a table of
 * cases to run, along with a factory for the starting widget, and a lambda then inspects the
 * loaded result. Other checks call convert and look at the FlatBuffers table itself, since a
 * loaded widget cannot show whether a field was written or left to its schema default. Conversions
 * share the fixture's builder and the FlatBuffersSerialize singleton, so a table and its sheet
 * list are inspected before the next conversion.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetReaderFixture.h"
#include "widgets/Button.h"
#include "widgets/CheckBox.h"
#include "widgets/ImageView.h"
#include "widgets/LoadingBar.h"
#include "widgets/Slider.h"

namespace studio::test {
namespace {

using mica::Color3B;
using mica::Rect;
using mica::Size;
using mica::Vec2;
using mica::ui::Button;
using mica::ui::CheckBox;
using mica::ui::ImageView;
using mica::ui::LoadingBar;
using mica::ui::Slider;

using ImageWidgetReadersTest = WidgetReaderFixture;


/// The "Plist" values listed for the conversion so far, in order.
std::vector<std::string> listedSheets(flatbuffers::FlatBufferBuilder& builder)
{
    // The texture list holds builder offsets, not pointers. A FlatBuffers builder fills its buffer
    // from the end backwards, so an offset counts bytes from the end: current pointer plus size
    // gives the end, and subtracting the offset lands on the string. This works only while the
    // builder still holds the data of that conversion. The text is copied out, so the result
    // outlives the buffer.
    std::vector<std::string> out;
    for (auto offset : FlatBuffersSerialize::getInstance()->getTextures()) {
        const auto* text = reinterpret_cast<const flatbuffers::String*>(builder.GetCurrentBufferPointer()
                                                                         + builder.GetSize() - offset.o);
        out.push_back(text->str());
    }
    return out;
}

TEST_F(ImageWidgetReadersTest, Button)
{
    // Starts with a red title so that a reader which writes white can be told from one that leaves
    // the colour alone: green and blue must go from 0 to 255.
    auto make = [] {
        Button* b = Button::create();
        b->setTitleColor(Color3B(255, 0, 0));
        return b;
    };
    // A case holds its label, the input form, the JSON or XML text, the binary key list and the
    // check. Binary cases pass nullptr as text and put their input in the list; the text forms
    // leave the list empty.
    const std::vector<Case<Button>> cases = {
        {"json: nine-slice off ignores insets and size", Form::Json,
         R"({"width": 50, "height": 30, "scale9Enable": false, "capInsetsX": 2, "scale9Width": 90, "scale9Height": 40})", {},
         [](Button* b) {
             // With scale9Enable false, capInsetsX 2 must not reach the widget, so the insets stay
             // zero rather than becoming (2, 0, 0, 0).
             EXPECT_FALSE(b->isScale9Enabled());
             EXPECT_EQ(b->getCapInsetsNormalRenderer(), Rect::ZERO);
         }},
        {"json: one nine-slice size key leaves the size", Form::Json,
         R"({"ignoreSize": false, "width": 50, "height": 30, "scale9Enable": true, "scale9Width": 90, "capInsetsX": 2,
             "capInsetsWidth": 4, "normalData": {"resourceType": 1, "path": "image"}})", {},
         [](Button* b) {
             // A nine-slice size needs both of its keys. Here scale9Width 90 comes without a
             // height, so the ordinary 50 x 30 stands, also against the 20 x 20 image because
             // ignoreSize is false. Inset keys do not depend on each other: the missing Y and
             // height count as 0.
             EXPECT_EQ(b->getContentSize(), Size(50, 30));
             EXPECT_EQ(b->getCapInsetsNormalRenderer(), Rect(2, 0, 4, 0));
         }},
        {"json: nine-slice size", Form::Json,
         R"({"scale9Enable": true, "scale9Width": 90, "scale9Height": 40})", {},
         [](Button* b) { EXPECT_EQ(b->getContentSize(), Size(90, 40)); }},
        {"json: no text, colour or size keys", Form::Json, "{}", {},
         [](Button* b) {
             // An empty JSON object is not a no-op: the red title from the factory turns white and
             // the font size becomes 14.
             EXPECT_EQ(b->getTitleColor(), Color3B(255, 255, 255));
             EXPECT_FLOAT_EQ(b->getTitleFontSize(), 14);
         }},
        {"json: title and images", Form::Json,
         R"({"text": "", "textColorG": 7, "fontSize": 9, "normalData": {"resourceType": 1, "path": "image"},
             "opacity": 100, "colorR": 3})", {},
         [](Button* b) {
             // Colour channels default one by one. Only textColorG is given, so the title is (255,
             // 7, 255), and colorR 3 alone gives (3, 255, 255) for the widget. The two colours use
             // separate keys and must not mix.
             EXPECT_EQ(b->getTitleText(), "");
             EXPECT_EQ(b->getTitleColor(), Color3B(255, 7, 255));
             EXPECT_FLOAT_EQ(b->getTitleFontSize(), 9);
             EXPECT_EQ(b->getNormalSize(), Size(20, 20));
             EXPECT_EQ(b->getOpacity(), 100);
             EXPECT_EQ(b->getColor(), Color3B(3, 255, 255));
         }},
        {"binary: no children still whitens the title", Form::Binary, nullptr, {},
         [](Button* b) {
             // The title colour is applied even when no key was seen, so the factory's red does
             // not survive an empty binary node.
             EXPECT_EQ(b->getTitleColor(), Color3B(255, 255, 255));
             EXPECT_EQ(b->getTitleText(), "");
         }},
        {"binary: nine-slice size after the pass", Form::Binary, nullptr,
         {kv("scale9Width", "60"), kv("scale9Height", "25"), kv("capInsetsY", "3"), kv("scale9Enable", "1")},
         [](Button* b) {
             // scale9Enable is the last key, after the size and inset keys that depend on it. The
             // reader therefore has to hold those values until all keys are read; acting on them
             // as they arrive would find nine-slice still off and lose the 60 x 25 size.
             EXPECT_TRUE(b->isScale9Enabled());
             EXPECT_EQ(b->getContentSize(), Size(60, 25));
             EXPECT_EQ(b->getCapInsetsNormalRenderer(), Rect(0, 3, 0, 0));
         }},
        {"binary: nine-slice size without nine-slice", Form::Binary, nullptr,
         {kv("ignoreSize", "0"), kv("width", "11"), kv("height", "12"), kv("scale9Width", "60"), kv("scale9Height", "25")},
         [](Button* b) { EXPECT_EQ(b->getContentSize(), Size(11, 12)); }},
        {"binary: own keys and the colour keys", Form::Binary, nullptr,
         {kv("text", "go"), kv("textColorB", "9"), kv("fontSize", "17.5"), kv("colorG", "4"), kv("opacity", "300"),
          kv("anchorPointX", "1"), kv("flipY", "1")},
         [](Button* b) {
             // Opacity is kept in 8 bits: 300 - 256 = 44, with no clamp to 255. The list also
             // mixes button keys with keys common to widgets, to show that one pass handles both.
             EXPECT_EQ(b->getTitleText(), "go");
             EXPECT_EQ(b->getTitleColor(), Color3B(255, 255, 9));
             EXPECT_EQ(b->getColor(), Color3B(255, 4, 255));
             EXPECT_EQ(b->getOpacity(), 44);
             EXPECT_FLOAT_EQ(b->getAnchorPoint().x, 1);
             EXPECT_TRUE(b->isFlippedY());
         }},
        {"binary: an image", Form::Binary, nullptr, {resource("normalData", "image", 1)},
         [](Button* b) { EXPECT_EQ(b->getNormalSize(), Size(20, 20)); }},
        {"binary: a resource written as a plain value", Form::Binary, nullptr,
         {kv("normalData", "image"), obj("pressedData", {kv("path", "image")})},
         [](Button* b) { EXPECT_EQ(b->getNormalSize(), Size(0, 0)); }},
        {"xml: font size 0, display off", Form::Xml, R"(<B FontSize="0" DisplayState="False" ButtonText="t"/>)", {},
         [](Button* b) {
             // An explicit 0 must stay 0 and not fall back to 14, the size used when the attribute
             // is missing. DisplayState False has two effects: the widget is neither bright nor
             // enabled.
             EXPECT_FLOAT_EQ(b->getTitleFontSize(), 0);
             EXPECT_FALSE(b->isBright());
             EXPECT_FALSE(b->isEnabled());
             EXPECT_EQ(b->getTitleText(), "t");
         }},
        {"xml: nine-slice with its size and images", Form::Xml,
         R"(<B Scale9Enable="True" Scale9OriginX="1" Scale9Width="3"><Size X="70" Y="30"/>
              <NormalFileData Type="PlistSubImage" Path="image" Plist="s.plist"/><TextColor R="1" G="2" B="3"/></B>)", {},
         [](Button* b) {
             // In nine-slice mode the size comes from the Size element, while Scale9OriginX and
             // Scale9Width describe the insets. So Scale9Width 3 ends up in (1, 0, 3, 0) and does
             // not change the width of 70.
             EXPECT_TRUE(b->isScale9Enabled());
             EXPECT_EQ(b->getContentSize(), Size(70, 30));
             EXPECT_EQ(b->getCapInsetsNormalRenderer(), Rect(1, 0, 3, 0));
             EXPECT_EQ(b->getTitleColor(), Color3B(1, 2, 3));
             EXPECT_TRUE(b->isBright());
         }},
        {"xml: a font file wins over the font name", Form::Xml,
         R"(<B FontName="Arial"><FontResource Type="Normal" Path="/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"/></B>)",
         {}, [](Button* b) { EXPECT_EQ(b->getTitleFontName(), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"); }},
    };
    // The factory is passed instead of a widget so that a case does not inherit what an earlier
    // one set.
    run<Button>(ButtonReader::getInstance(), cases, make);
}

// Title text differs from title colour and font size, which are reset when their keys are missing.
// Both a missing key and a JSON null leave the title alone, whereas an empty string, tested in the
// table above, counts as a value.
TEST_F(ImageWidgetReadersTest, ButtonJsonWithoutTextKeepsTheTitle)
{
    Button* b = Button::create();
    b->setTitleText("keep");
    ButtonReader::getInstance()->setPropsFromJsonDictionary(b, json("{}"));
    EXPECT_EQ(b->getTitleText(), "keep");
    ButtonReader::getInstance()->setPropsFromJsonDictionary(b, json(R"({"text": null})"));
    EXPECT_EQ(b->getTitleText(), "keep");
}

TEST_F(ImageWidgetReadersTest, ButtonOptionsTable)
{
    ButtonReader* reader = ButtonReader::getInstance();
    // Size is given without Scale9Enable, to show that it is not copied into the nine-slice size.
    // The font size of 14 is filled in by the converter because the element names none.
    const auto* plain = convert<fbs::ButtonOptions>(reader, R"(<B><Size X="70" Y="30"/></B>)");
    EXPECT_EQ(plain->fontSize(), 14);
    EXPECT_FALSE(hasField(plain, 12)) << "display state on is elided";
    EXPECT_EQ(plain->scale9Size()->width(), 0) << "Size read only with Scale9Enable";
    EXPECT_EQ(plain->textColor()->a(), 255);
    // The XML has no image or font element, yet both subtables are present in the buffer.
    ASSERT_NE(plain->normalData(), nullptr);
    ASSERT_NE(plain->fontResource(), nullptr);
    EXPECT_TRUE(listedSheets(builder).empty());

    // FlatBuffers leaves out a scalar equal to its schema default. A font size of 0 is such a
    // value, so it takes no space and still reads back as 0.
    const auto* zero = convert<fbs::ButtonOptions>(reader, R"(<B FontSize="0"/>)");
    EXPECT_FALSE(hasField(zero, 7));

    const auto* sheets = convert<fbs::ButtonOptions>(
        reader, R"(<B><NormalFileData Type="Normal" Path="a.png" Plist="n.plist"/>
                      <PressedFileData Type="PlistSubImage" Path="p" Plist="s.plist"/>
                      <DisabledFileData Type="MarkedSubImage" Path="d" Plist="s.plist"/>
                      <FontResource Type="PlistSubImage" Path="f" Plist="font.plist"/></B>)");
    // Type decides both the resource number and the listing. Normal gives 0, and its n.plist is
    // not listed although the attribute is there. The pressed and disabled images both name
    // s.plist, which appears twice because duplicates are not merged. The font gives 1 as well,
    // but font.plist stays out of the list.
    EXPECT_EQ(sheets->normalData()->resourceType(), 0);
    EXPECT_EQ(sheets->pressedData()->resourceType(), 1);
    EXPECT_EQ(sheets->disabledData()->resourceType(), 1) << "MarkedSubImage outside the simulator";
    EXPECT_EQ(sheets->fontResource()->resourceType(), 1);
    EXPECT_EQ(listedSheets(builder), (std::vector<std::string>{"s.plist", "s.plist"})) << "once per image, no font";

    // The simulator flag lives in the singleton and outlasts a single conversion, so it is
    // switched on just for this check and off again below. With it on, a MarkedSubImage is treated
    // as a plain file, number 0 instead of 1.
    FlatBuffersSerialize::getInstance()->setSimulator(true);
    const auto* simulator = convert<fbs::ButtonOptions>(reader, R"(<B><DisabledFileData Type="MarkedSubImage"/></B>)");
    EXPECT_EQ(simulator->disabledData()->resourceType(), 0);
    EXPECT_TRUE(listedSheets(builder).empty());
    FlatBuffersSerialize::getInstance()->setSimulator(false);
}

TEST_F(ImageWidgetReadersTest, ImageView)
{
    auto make = [] { return ImageView::create(); };
    const std::vector<Case<ImageView>> cases = {
        {"json: nine-slice defaults", Form::Json, R"({"scale9Enable": true})", {},
         [](ImageView* i) {
             // JSON falls back to an 80 x 80 size and to insets with width and height 1. The
             // binary form differs: the inset keys it lacks count as 0, so capInsetsX 2 and
             // capInsetsHeight 5 give (2, 0, 0, 5).
             EXPECT_TRUE(i->isScale9Enabled());
             EXPECT_EQ(i->getContentSize(), Size(80, 80));
             EXPECT_EQ(i->getCapInsets(), Rect(0, 0, 1, 1));
         }},
        {"json: no scale9Enable switches it off", Form::Json, "{}", {},
         [](ImageView* i) { EXPECT_FALSE(i->isScale9Enabled()); }},
        {"json: image without a path loads nothing", Form::Json, R"({"fileNameData": {"resourceType": 1}})", {},
         [](ImageView* i) { EXPECT_EQ(i->getVirtualRendererSize(), Size(0, 0)); }},
        {"json: image", Form::Json, R"({"fileNameData": {"resourceType": 1, "path": "image"}})", {},
         [](ImageView* i) { EXPECT_EQ(i->getVirtualRendererSize(), Size(20, 20)); }},
        {"binary: size keys at once, nine-sliced or not", Form::Binary, nullptr,
         {kv("ignoreSize", "0"), kv("width", "15"), resource("fileNameData", "image", 1), kv("scale9Width", "33")},
         [](ImageView* i) {
             // Two widths compete: scale9Width 33 is set during the pass, and the common width 15
             // afterwards, so 15 wins. The 20 x 20 frame size is unaffected by either.
             EXPECT_FALSE(i->isScale9Enabled());
             EXPECT_EQ(i->getVirtualRendererSize(), Size(20, 20));
             EXPECT_EQ(i->getContentSize().width, 15) << "the common size is applied after the pass";
         }},
        {"binary: insets when nine-sliced", Form::Binary, nullptr,
         {kv("scale9Enable", "1"), kv("capInsetsX", "2"), kv("capInsetsHeight", "5")},
         [](ImageView* i) { EXPECT_EQ(i->getCapInsets(), Rect(2, 0, 0, 5)); }},
        {"xml: Size only with Scale9Enable", Form::Xml, R"(<I><Size X="50" Y="50"/></I>)", {},
         [](ImageView* i) { EXPECT_FALSE(i->isScale9Enabled()); }},
        {"xml: nine-slice size and insets", Form::Xml,
         R"(<I Scale9Enable="True" Scale9Width="4"><Size X="50" Y="40"/><FileData Type="PlistSubImage" Path="image"/></I>)",
         {},
         [](ImageView* i) {
             EXPECT_TRUE(i->isScale9Enabled());
             EXPECT_EQ(i->getContentSize(), Size(50, 40));
             EXPECT_EQ(i->getCapInsets(), Rect(0, 0, 4, 0));
         }},
    };
    run<ImageView>(ImageViewReader::getInstance(), cases, make);

    // Looks at the table because the loaded widget cannot show whether the Size element was
    // skipped by the converter or by the loader.
    const auto* table = convert<fbs::ImageViewOptions>(ImageViewReader::getInstance(), R"(<I><Size X="50" Y="50"/></I>)");
    EXPECT_EQ(table->scale9Size()->width(), 0);
    EXPECT_FALSE(table->scale9Enabled());
}

TEST_F(ImageWidgetReadersTest, CheckBox)
{
    auto make = [] { return CheckBox::create(); };
    const std::vector<Case<CheckBox>> cases = {
        {"xml: no CheckedState loads unchecked", Form::Xml, "<C/>", {},
         [](CheckBox* c) {
             // Unchecked has to be stated in the buffer to survive loading, because the schema
             // default for the state is checked. The table checks at the end of this test cover
             // both sides of that.
             EXPECT_FALSE(c->isSelected());
             EXPECT_TRUE(c->isBright());
         }},
        {"xml: checked, display off", Form::Xml, R"(<C CheckedState="True" DisplayState="False"/>)", {},
         [](CheckBox* c) {
             EXPECT_TRUE(c->isSelected());
             EXPECT_FALSE(c->isBright());
             EXPECT_FALSE(c->isEnabled());
         }},
        {"json: images, no checked state", Form::Json,
         R"({"backGroundBoxData": {"resourceType": 1, "path": "image"}, "frontCrossData": {"resourceType": 1, "path": "other"}})",
         {},
         [](CheckBox* c) {
             EXPECT_FALSE(c->isSelected());
             EXPECT_EQ(c->getVirtualRendererSize(), Size(20, 20));
         }},
        {"binary: images and colour", Form::Binary, nullptr,
         {resource("backGroundBoxData", "image", 1), kv("colorB", "0"), kv("frontCrossDisabledData", "x")},
         [](CheckBox* c) {
             // frontCrossDisabledData is written as a plain value, not as a resource with child
             // keys; the remaining keys must still load. A blue channel of 0 is a real value and
             // does not fall back to 255.
             EXPECT_FALSE(c->isSelected());
             EXPECT_EQ(c->getVirtualRendererSize(), Size(20, 20));
             EXPECT_EQ(c->getColor(), Color3B(255, 255, 0));
         }},
    };
    run<CheckBox>(CheckBoxReader::getInstance(), cases, make);

    CheckBoxReader* reader = CheckBoxReader::getInstance();
    const auto* unchecked = convert<fbs::CheckBoxOptions>(reader, "<C/>");
    EXPECT_TRUE(hasField(unchecked, 6)) << "unchecked is written as 0";
    const auto* checked = convert<fbs::CheckBoxOptions>(reader, R"(<C CheckedState="True"/>)");
    EXPECT_FALSE(hasField(checked, 6));
    const auto* marked = convert<fbs::CheckBoxOptions>(
        reader, R"(<C><NormalBackFileData Type="MarkedSubImage" Plist="m.plist"/><NodeDisableFileData Type="X" Plist="x.plist"/></C>)");
    // Image types are judged differently here than for a button. MarkedSubImage gives 0 even with
    // the simulator off, so m.plist is not listed, while the unknown type X is taken as a sheet
    // image and lists x.plist.
    EXPECT_EQ(marked->backGroundBoxData()->resourceType(), 0) << "a file even outside the simulator";
    EXPECT_EQ(marked->frontCrossDisabledData()->resourceType(), 1);
    EXPECT_EQ(listedSheets(builder), std::vector<std::string>{"x.plist"});

    // A table from another writer without selectedState loads checked.
    builder.Clear();
    // No field is added before Finish, so the table is empty and the state reads as its schema
    // default. Clearing the builder reuses its memory, which is why the tables converted earlier
    // are not touched from here on.
    fbs::CheckBoxOptionsBuilder other(builder);
    builder.Finish(other.Finish());
    CheckBox* box = CheckBox::create();
    reader->setPropsWithFlatBuffers(box, asTable(flatbuffers::GetRoot<fbs::CheckBoxOptions>(builder.GetBufferPointer())));
    EXPECT_TRUE(box->isSelected());
}

TEST_F(ImageWidgetReadersTest, LoadingBar)
{
    // Starts at a fractional percent so that a kept value, a truncated one and a default can be
    // told apart.
    auto make = [] {
        LoadingBar* bar = LoadingBar::create();
        bar->setPercent(42.7f);
        return bar;
    };
    const std::vector<Case<LoadingBar>> cases = {
        {"json: defaults", Form::Json, R"({"ignoreSize": false, "textureData": {"resourceType": 1, "path": "bar"}})", {},
         [](LoadingBar* b) {
             // The percent goes from 42.7 to the JSON default of 100. The size is zero because
             // ignoreSize is false and no width or height is given; were the image loaded last,
             // its own size could show instead.
             EXPECT_FLOAT_EQ(b->getPercent(), 100);
             EXPECT_EQ(b->getContentSize(), Size(0, 0)) << "the size is set after the image";
             EXPECT_EQ(b->getDirection(), LoadingBar::Direction::LEFT);
         }},
        {"json: nine-slice insets default", Form::Json, R"({"scale9Enable": true, "direction": 1, "percent": 30})", {},
         [](LoadingBar* b) {
             EXPECT_EQ(b->getCapInsets(), Rect(0, 0, 1, 1));
             EXPECT_EQ(b->getDirection(), LoadingBar::Direction::RIGHT);
             EXPECT_FLOAT_EQ(b->getPercent(), 30);
         }},
        {"binary: no percent keeps it, truncated", Form::Binary, nullptr, {kv("direction", "1")},
         [](LoadingBar* b) {
             // The binary form has no default percent and writes back the widget's current one
             // without its fraction: 42.7 becomes 42.
             EXPECT_FLOAT_EQ(b->getPercent(), 42);
             EXPECT_EQ(b->getDirection(), LoadingBar::Direction::RIGHT);
         }},
        {"binary: percent and insets", Form::Binary, nullptr,
         {kv("percent", "64"), kv("scale9Enable", "1"), kv("capInsetsWidth", "3")},
         [](LoadingBar* b) {
             EXPECT_FLOAT_EQ(b->getPercent(), 64);
             EXPECT_EQ(b->getCapInsets(), Rect(0, 0, 3, 0));
         }},
        {"xml: no ProgressInfo is 80", Form::Xml, "<L/>", {}, [](LoadingBar* b) { EXPECT_FLOAT_EQ(b->getPercent(), 80); }},
        {"xml: any other type is right", Form::Xml, R"(<L ProgressType="Right_To_Left" ProgressInfo="25"/>)", {},
         [](LoadingBar* b) {
             EXPECT_EQ(b->getDirection(), LoadingBar::Direction::RIGHT);
             EXPECT_FLOAT_EQ(b->getPercent(), 25);
         }},
        {"xml: left to right", Form::Xml, R"(<L ProgressType="Left_To_Right"/>)", {},
         [](LoadingBar* b) { EXPECT_EQ(b->getDirection(), LoadingBar::Direction::LEFT); }},
    };
    run<LoadingBar>(LoadingBarReader::getInstance(), cases, make);

    const auto* table = convert<fbs::LoadingBarOptions>(LoadingBarReader::getInstance(), "<L/>");
    // The converter's fallback of 80 equals the schema default, so nothing is stored and the
    // loader still reads 80.
    EXPECT_FALSE(hasField(table, 2)) << "80 is elided";
    EXPECT_FALSE(hasField(table, 3));
}

TEST_F(ImageWidgetReadersTest, Slider)
{
    // A start of 33 matches none of the defaults, so it shows whether a reader resets the percent
    // or keeps it.
    auto make = [] {
        Slider* s = Slider::create();
        s->setPercent(33);
        return s;
    };
    const std::vector<Case<Slider>> cases = {
        {"json: nine-slice without length is 290 wide", Form::Json,
         R"({"scale9Enable": true, "barFileNameData": {"resourceType": 1, "path": "bar"}})", {},
         [](Slider* s) {
             // The forms disagree on missing keys. JSON falls back to a length of 290 and a
             // percent of 0; the binary form below takes a length of 0 and leaves the percent at
             // 33.
             EXPECT_EQ(s->getContentSize().width, 290);
             EXPECT_EQ(s->getPercent(), 0);
         }},
        {"json: percent", Form::Json, R"({"percent": 70})", {}, [](Slider* s) { EXPECT_EQ(s->getPercent(), 70); }},
        {"binary: nine-slice without length is 0 wide", Form::Binary, nullptr,
         {kv("scale9Enable", "1"), resource("barFileNameData", "bar", 1)},
         [](Slider* s) {
             EXPECT_EQ(s->getContentSize().width, 0);
             EXPECT_EQ(s->getPercent(), 33) << "no percent key keeps it";
         }},
        {"binary: percent and length", Form::Binary, nullptr,
         {kv("scale9Enable", "1"), kv("length", "120"), kv("percent", "10"), resource("ballNormalData", "ball", 1)},
         [](Slider* s) { EXPECT_EQ(s->getPercent(), 10); }},
        {"xml: no PercentInfo is 0", Form::Xml, "<S/>", {}, [](Slider* s) { EXPECT_EQ(s->getPercent(), 0); }},
        {"xml: 50 and display off", Form::Xml, R"(<S PercentInfo="50" DisplayState="False"/>)", {},
         [](Slider* s) {
             EXPECT_EQ(s->getPercent(), 50);
             EXPECT_FALSE(s->isBright());
             EXPECT_FALSE(s->isEnabled());
         }},
    };
    run<Slider>(SliderReader::getInstance(), cases, make);

    SliderReader* reader = SliderReader::getInstance();
    // The schema default is 50, not 0. A slider without PercentInfo must therefore store its 0, or
    // it would load half full, while an explicit 50 can be left out.
    EXPECT_TRUE(hasField(convert<fbs::SliderOptions>(reader, "<S/>"), 6)) << "0 is written";
    EXPECT_FALSE(hasField(convert<fbs::SliderOptions>(reader, R"(<S PercentInfo="50"/>)"), 6));
    const auto* images = convert<fbs::SliderOptions>(
        reader, R"(<S><BackGroundData Type="PlistSubImage" Path="bar" Plist="a.plist"/><ProgressBarData Type="Normal" Path="p.png" Plist="b.plist"/></S>)");
    EXPECT_EQ(images->barFileNameData()->path()->str(), "bar");
    EXPECT_EQ(images->progressBarData()->resourceType(), 0);
    EXPECT_EQ(listedSheets(builder), std::vector<std::string>{"a.plist"});
}

} // namespace
} // namespace studio::test
