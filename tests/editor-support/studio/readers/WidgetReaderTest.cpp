/*
 * Checks how WidgetReader fills a widget from its three inputs: JSON, old binary options, and
 * editor XML turned into a FlatBuffers table. The table-driven tests make a new widget for each
 * case, preset a value where a kept one must be told from a written one, run the reader, then
 * compare the result. The readers and the layout directory are shared process state, so a test
 * that changes the directory leaves it to the fixture's TearDown to clear. The JSON document and
 * the FlatBuffers builder belong to the fixture and are reused by later json and convert calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "WidgetReaderFixture.h"
#include "core/base/ObjectFactory.h"
#include "editor-support/studio/timeline/ActionTimelineData.h"
#include "widgets/LayoutParameter.h"
#include "widgets/Widget.h"

namespace studio::test {
namespace {

using mica::Color3B;
using mica::Size;
using mica::Vec2;
using mica::ui::LayoutParameter;
using mica::ui::LinearLayoutParameter;
using mica::ui::RelativeLayoutParameter;
using mica::ui::Widget;

class WidgetReaderTest : public WidgetReaderFixture {
protected:
    /// A plain widget that takes the size it is given (a new one follows its renderer).
    static Widget* widget()
    {
        Widget* w = Widget::create();
        // Cases that preset a content size, such as 7 by 7 or 30 by 20, and then expect it back
        // depend on this. A widget that followed its renderer would not hold the preset.
        w->ignoreContentAdaptWithSize(false);
        return w;
    }
};

// Looks readers up by class name through the factory. The fixture's SetUp has already called
// getInstance on every reader named here, so the shared instances exist before the first lookup.
TEST_F(WidgetReaderTest, EveryReaderIsFoundByItsName)
{
    const char* names[] = {"WidgetReader",   "ButtonReader", "CheckBoxReader", "ImageViewReader",  "TextBMFontReader",
                           "TextReader",     "TextAtlasReader", "LoadingBarReader", "SliderReader"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        mica::Ref* reader = mica::ObjectFactory::getInstance()->createObject(name);
        // A null result ends the whole test at the first name that fails, since the assertion sits
        // in the test body. The scoped trace tells which name it was.
        ASSERT_NE(reader, nullptr);
        EXPECT_NE(dynamic_cast<WidgetReader*>(reader), nullptr);
        EXPECT_EQ(reader, mica::ObjectFactory::getInstance()->createObject(name)) << "one shared instance";
    }
}

TEST_F(WidgetReaderTest, JsonCommonProperties)
{
    // This local Case hides the fixture's Case template of the same name. It needs no form or
    // member list, because every row here is JSON.
    struct Case {
        const char* name;
        const char* json;
        std::function<void(Widget*)> check;
    };
    // Several rows give only part of a pair or group of keys, which pins down what the absent ones
    // become. A missing or null name both end as "default", and adaptScreen wins over an explicit
    // 5 by 5 size.
    const Case cases[] = {
        {"defaults", "{}",
         [](Widget* w) {
             EXPECT_EQ(w->getName(), "default");
             EXPECT_FALSE(w->isVisible()) << "no visible key: left as it was";
             EXPECT_EQ(w->getContentSize(), Size(0, 0));
             EXPECT_FLOAT_EQ(w->getScaleX(), 1);
             EXPECT_EQ(w->getTag(), 0);
         }},
        {"null name", R"({"name": null})", [](Widget* w) { EXPECT_EQ(w->getName(), "default"); }},
        {"a number 1 is not true", R"({"visible": 1})", [](Widget* w) { EXPECT_FALSE(w->isVisible()); }},
        {"visible true", R"({"visible": true})", [](Widget* w) { EXPECT_TRUE(w->isVisible()); }},
        {"values", R"({"name": "w", "tag": 7, "actiontag": 9, "touchAble": true, "x": 3, "y": 4, "scaleX": 2,
                      "rotation": 30, "ZOrder": 5, "width": 40, "height": 20, "ignoreSize": false})",
         [](Widget* w) {
             EXPECT_EQ(w->getName(), "w");
             EXPECT_EQ(w->getTag(), 7);
             EXPECT_EQ(w->getActionTag(), 9);
             EXPECT_TRUE(w->isTouchEnabled());
             EXPECT_EQ(w->getPosition(), Vec2(3, 4));
             EXPECT_FLOAT_EQ(w->getScaleX(), 2);
             // The JSON has scaleX 2 and no scaleY, so the vertical scale must stay 1 instead of
             // following the horizontal one.
             EXPECT_FLOAT_EQ(w->getScaleY(), 1);
             EXPECT_FLOAT_EQ(w->getRotation(), 30);
             EXPECT_EQ(w->getLocalZOrder(), 5);
             EXPECT_EQ(w->getContentSize(), Size(40, 20));
         }},
        {"percent size and position", R"({"sizeType": 1, "positionType": 1, "sizePercentX": 0.5,
                                         "positionPercentY": 0.25})",
         [](Widget* w) {
             EXPECT_EQ(w->getSizeType(), Widget::SizeType::PERCENT);
             EXPECT_EQ(w->getPositionType(), Widget::PositionType::PERCENT);
             // Each percent pair has just one key in the JSON, x for the size and y for the
             // position. The absent half comes out as 0, and using different axes would expose a
             // swap.
             EXPECT_EQ(w->getSizePercent(), Vec2(0.5f, 0));
             EXPECT_EQ(w->getPositionPercent(), Vec2(0, 0.25f));
         }},
        {"adapt screen takes the window", R"({"adaptScreen": true, "width": 5, "height": 5})",
         [](Widget* w) { EXPECT_EQ(w->getContentSize(), mica::Director::getInstance()->getWinSize()); }},
        {"layout parameter type 3 sets none", R"({"layoutParameter": {"type": 3, "marginLeft": 4}})",
         [](Widget* w) { EXPECT_EQ(w->getLayoutParameter(), nullptr); }},
        {"linear layout parameter", R"({"layoutParameter": {"type": 1, "gravity": 2, "marginLeft": 1,
                                       "marginTop": 2, "marginRight": 3, "marginDown": 4}})",
         [](Widget* w) {
             auto* p = dynamic_cast<LinearLayoutParameter*>(w->getLayoutParameter());
             // Inside a case's lambda a failed assertion returns from that lambda alone. It guards
             // the dereferences below, and the loop still goes on to the next case.
             ASSERT_NE(p, nullptr);
             EXPECT_EQ(static_cast<int>(p->getGravity()), 2);
             EXPECT_FLOAT_EQ(p->getMargin().left, 1);
             EXPECT_FLOAT_EQ(p->getMargin().top, 2);
             EXPECT_FLOAT_EQ(p->getMargin().right, 3);
             // The key is marginDown, but the value lands in the margin's bottom. The four margins
             // have different values so that a mix-up between sides would fail.
             EXPECT_FLOAT_EQ(p->getMargin().bottom, 4);
         }},
        {"relative layout parameter", R"({"layoutParameter": {"type": 2, "relativeName": "me",
                                         "relativeToName": "you", "align": 13, "marginDown": 6}})",
         [](Widget* w) {
             auto* p = dynamic_cast<RelativeLayoutParameter*>(w->getLayoutParameter());
             ASSERT_NE(p, nullptr);
             EXPECT_EQ(p->getRelativeName(), "me");
             EXPECT_EQ(p->getRelativeToWidgetName(), "you");
             EXPECT_EQ(static_cast<int>(p->getAlign()), 13);
             EXPECT_FLOAT_EQ(p->getMargin().bottom, 6);
         }},
        {"relative without names", R"({"layoutParameter": {"type": 2}})",
         [](Widget* w) {
             auto* p = dynamic_cast<RelativeLayoutParameter*>(w->getLayoutParameter());
             ASSERT_NE(p, nullptr);
             // Without name keys the parameter is still created for type 2, and its relative name
             // is an empty string. There is no "default" fallback here as there is for the
             // widget's own name.
             EXPECT_EQ(p->getRelativeName(), "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Widget* w = widget();
        // Hidden first, so that a missing "visible" key, which leaves the flag alone, gives
        // another result than "visible": true.
        w->setVisible(false);
        // The value passed here lives in the fixture's single document and is replaced when the
        // next case is parsed.
        WidgetReader::getInstance()->setPropsFromJsonDictionary(w, json(c.json));
        c.check(w);
    }
}

TEST_F(WidgetReaderTest, JsonColourProperties)
{
    struct Case {
        const char* name;
        const char* json;
        Color3B color;
        uint8_t opacity;
        Vec2 anchor;
        bool flipX;
    };
    // Channels and opacity keep their low 8 bits: 266 - 256 = 10 and 257 - 256 = 1. A channel
    // without a key becomes 255, while a missing opacity leaves the preset 200. With only
    // anchorPointY given, x is expected at 0.5.
    const Case cases[] = {
        {"missing channels are 255", R"({"colorR": 10, "colorB": 20})", Color3B(10, 255, 20), 200, Vec2(0.5f, 0.5f), false},
        {"low 8 bits", R"({"colorR": 266, "opacity": 257})", Color3B(10, 255, 255), 1, Vec2(0.5f, 0.5f), false},
        {"only anchorPointY", R"({"anchorPointY": 1})", Color3B(255, 255, 255), 200, Vec2(0.5f, 1), false},
        {"both anchors and a flip", R"({"anchorPointX": 0, "anchorPointY": 0.25, "flipX": true})",
         Color3B(255, 255, 255), 200, Vec2(0, 0.25f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Widget* w = widget();
        // A value other than the full 255, so a reader that wrote a default opacity for a missing
        // key would be caught.
        w->setOpacity(200);
        WidgetReader::getInstance()->setColorPropsFromJsonDictionary(w, json(c.json));
        EXPECT_EQ(w->getColor(), c.color);
        EXPECT_EQ(w->getOpacity(), c.opacity);
        EXPECT_EQ(w->getAnchorPoint(), c.anchor);
        EXPECT_EQ(w->isFlippedX(), c.flipX);
    }
    // The common reading alone sets none of these.
    Widget* w = widget();
    WidgetReader::getInstance()->setPropsFromJsonDictionary(w, json(R"({"colorR": 10, "opacity": 5, "flipX": true})"));
    EXPECT_EQ(w->getColor(), Color3B(255, 255, 255));
    EXPECT_EQ(w->getOpacity(), 255);
    EXPECT_FALSE(w->isFlippedX());
}

TEST_F(WidgetReaderTest, OldBinaryCommonProperties)
{
    struct Case {
        const char* name;
        std::vector<Member> members;
        std::function<void(Widget*)> check;
    };
    // Every value in this format is text, so numbers are parsed from strings and a boolean is true
    // for "1" but not for "true". A layoutParameter makes a parameter only if it is an object with
    // a type; a plain value or an object without a type leaves none.
    const Case cases[] = {
        {"text true is not 1", {kv("visible", "true")}, [](Widget* w) { EXPECT_FALSE(w->isVisible()); }},
        {"1 is true", {kv("visible", "1"), kv("touchAble", "1")},
         [](Widget* w) {
             EXPECT_TRUE(w->isVisible());
             EXPECT_TRUE(w->isTouchEnabled());
         }},
        {"empty name", {kv("name", "")}, [](Widget* w) { EXPECT_EQ(w->getName(), "default"); }},
        {"pending values applied at the end",
         {kv("name", "n"), kv("x", "3.5"), kv("y", "-2"), kv("width", "30"), kv("height", "12"), kv("tag", "4"),
          kv("actiontag", "8"), kv("scaleX", "2"), kv("rotation", "15"), kv("ZOrder", "3"),
          kv("sizePercentX", "0.5"), kv("positionPercentY", "0.25")},
         [](Widget* w) {
             EXPECT_EQ(w->getName(), "n");
             // x and y are separate members, so neither alone gives a position. The reader holds
             // both and sets them together once the members have been read.
             EXPECT_EQ(w->getPosition(), Vec2(3.5f, -2));
             EXPECT_EQ(w->getContentSize(), Size(30, 12));
             EXPECT_EQ(w->getTag(), 4);
             EXPECT_EQ(w->getActionTag(), 8);
             EXPECT_FLOAT_EQ(w->getScaleX(), 2);
             EXPECT_FLOAT_EQ(w->getRotation(), 15);
             EXPECT_EQ(w->getLocalZOrder(), 3);
             // As in JSON, the half of a percent pair that has no member comes out as 0 when the
             // other half is given.
             EXPECT_EQ(w->getSizePercent(), Vec2(0.5f, 0));
             EXPECT_EQ(w->getPositionPercent(), Vec2(0, 0.25f));
         }},
        {"size and position types", {kv("sizeType", "1"), kv("positionType", "1")},
         [](Widget* w) {
             EXPECT_EQ(w->getSizeType(), Widget::SizeType::PERCENT);
             EXPECT_EQ(w->getPositionType(), Widget::PositionType::PERCENT);
         }},
        {"ignored size keeps the content size", {kv("ignoreSize", "1"), kv("width", "30")},
         [](Widget* w) { EXPECT_EQ(w->getContentSize(), Size(7, 7)); }},
        {"colour keys belong to the widget readers", {kv("colorR", "10"), kv("opacity", "3"), kv("flipX", "1")},
         [](Widget* w) {
             EXPECT_EQ(w->getColor(), Color3B(255, 255, 255));
             EXPECT_EQ(w->getOpacity(), 255);
             EXPECT_FALSE(w->isFlippedX());
         }},
        {"linear layout parameter",
         {obj("layoutParameter", {kv("type", "1"), kv("gravity", "3"), kv("marginLeft", "2"), kv("marginDown", "5")})},
         [](Widget* w) {
             auto* p = dynamic_cast<LinearLayoutParameter*>(w->getLayoutParameter());
             ASSERT_NE(p, nullptr);
             EXPECT_EQ(static_cast<int>(p->getGravity()), 3);
             EXPECT_FLOAT_EQ(p->getMargin().left, 2);
             EXPECT_FLOAT_EQ(p->getMargin().bottom, 5);
         }},
        {"relative layout parameter",
         {obj("layoutParameter", {kv("relativeName", "a"), kv("relativeToName", "b"), kv("align", "4"), kv("type", "2")})},
         [](Widget* w) {
             // The type is the last member in this row, after the names and the align value. The
             // result must therefore not depend on the type being read first.
             auto* p = dynamic_cast<RelativeLayoutParameter*>(w->getLayoutParameter());
             ASSERT_NE(p, nullptr);
             EXPECT_EQ(p->getRelativeName(), "a");
             EXPECT_EQ(p->getRelativeToWidgetName(), "b");
             EXPECT_EQ(static_cast<int>(p->getAlign()), 4);
         }},
        {"layout parameter without a type", {obj("layoutParameter", {kv("gravity", "3")})},
         [](Widget* w) { EXPECT_EQ(w->getLayoutParameter(), nullptr); }},
        {"layout parameter as a plain value", {kv("layoutParameter", "1")},
         [](Widget* w) { EXPECT_EQ(w->getLayoutParameter(), nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Owns the loader and the node tree handed to the reader, so it has to stay alive until
        // the read is done.
        OptionsDocument doc(c.members);
        Widget* w = widget();
        // The ignoreSize row expects this 7 by 7 back although it also carries a width of 30. The
        // row with width and height ends at 30 by 12 instead.
        w->setContentSize(Size(7, 7));
        WidgetReader::getInstance()->setPropsFromBinary(w, doc.loader(), doc.root());
        c.check(w);
    }
}

/// A reader that reads "adaptScreen" in its own loop, as the layout reader does.
class AdaptingReader : public WidgetReader {
public:
    // The begin and end calls must enclose the loop. Begin clears what the previous widget left in
    // the reader, the loop collects values, and end applies the collected ones, such as the size,
    // to this widget.
    void read(Widget* widget, StudioLoader* loader, stExpStudioNode* node)
    {
        beginSetBasicProperties(widget);
        stExpStudioNode* children = node->GetChildArray(loader);
        // The null check covers a node with no child array, in which case the loop is skipped and
        // the end call still runs.
        for (int i = 0; children && i < node->GetChildNum(); ++i) {
            // Compares the text of the name. adaptScreen is stored in the reader's own flag and is
            // not passed on to the basic properties; it must be set before the end call, which
            // picks the window size from it.
            if (std::string(children[i].GetName(loader)) == P_AdaptScreen)
                m_isAdaptScreen = valueToBool(children[i].GetValue(loader));
            else
                setBasicPropertyFromBinary(widget, loader, &children[i], children[i].GetName(loader),
                                           children[i].GetValue(loader), true);
        }
        endSetBasicProperties(widget);
    }
};

TEST_F(WidgetReaderTest, OldBinaryStateDoesNotLeakIntoTheNextWidget)
{
    // The first document sets sizes, percents and adaptScreen, and the second has nothing but a
    // name. Anything else that shows up on the second widget can only have come from the first
    // read.
    OptionsDocument first({kv("width", "80"), kv("height", "60"), kv("sizePercentX", "0.5"), kv("positionPercentX", "0.75"),
                           kv("adaptScreen", "1")});
    OptionsDocument second({kv("name", "second")});

    // One reader object serves both widgets on purpose. A new reader for the second would start
    // with fresh members and prove nothing.
    AdaptingReader reader;
    Widget* a = widget();
    reader.read(a, first.loader(), first.root());
    // adaptScreen wins over the 80 by 60 given in the same document.
    EXPECT_EQ(a->getContentSize(), mica::Director::getInstance()->getWinSize());
    EXPECT_EQ(a->getSizePercent(), Vec2(0.5f, 0));

    Widget* b = widget();
    // These presets differ from the first document's 80 by 60 and 0.75 and from zero, so a leaked
    // value and a wrongly written default both show.
    b->setContentSize(Size(30, 20));
    b->setPositionPercent(Vec2(0.1f, 0.2f));
    reader.read(b, second.loader(), second.root());
    EXPECT_EQ(b->getContentSize(), Size(30, 20)) << "neither the last width nor the window";
    EXPECT_EQ(b->getSizePercent(), Vec2(0, 0));
    // With no position percent member at all, the pair is left as it was. The 0 for a missing half
    // applies only when the other half is present.
    EXPECT_EQ(b->getPositionPercent(), Vec2(0.1f, 0.2f));

    // The shared instance likewise.
    Widget* c = widget();
    // The result on this widget is not checked. The read is there to fill the shared reader's
    // state before the next one.
    WidgetReader::getInstance()->setPropsFromBinary(c, first.loader(), first.root());
    Widget* d = widget();
    d->setContentSize(Size(9, 9));
    WidgetReader::getInstance()->setPropsFromBinary(d, second.loader(), second.root());
    EXPECT_EQ(d->getContentSize(), Size(9, 9));
}

TEST_F(WidgetReaderTest, OldBinaryResourcePaths)
{
    WidgetReader* reader = WidgetReader::getInstance();
    // A static setting shared by the readers. It ends with a slash because the expected local path
    // is the plain join of "ui/" and "a.png".
    WidgetReader::setLayoutFilePath("ui/");
    using T = WidgetReader::TexType;
    struct Case {
        const char* name;
        Member member;
        T type;
        std::string path;
        int resourceType;
    };
    // A path of two characters gives an empty result, and so does a type other than local or
    // plist. The stored type is still returned as it is, so the last row has no path but reads as
    // type 2.
    const Case cases[] = {
        {"local joins the layout directory", resource("r", "a.png", 0), T::LOCAL, "ui/a.png", 0},
        {"plist as given", resource("r", "frame", 1), T::PLIST, "frame", 1},
        {"two characters name nothing", resource("r", "ab", 0), T::LOCAL, "", 0},
        {"a plain value has no children", kv("r", "long enough"), T::PLIST, "", 0},
        {"one child: a path but no type", obj("r", {kv("path", "one.png")}), T::PLIST, "one.png", 0},
        {"no children", obj("r", {}), T::PLIST, "", 0},
        {"another type names nothing", resource("r", "x.png", 2), static_cast<T>(2), "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OptionsDocument doc({c.member});
        // The resource is the root's single member, so the child array points straight at it.
        stExpStudioNode* node = doc.root()->GetChildArray(doc.loader());
        ASSERT_NE(node, nullptr);
        // The path follows the type passed in, not the one stored in the node. The one-child row
        // is read as PLIST and gives "one.png", while its stored type, being absent, reads as 0.
        EXPECT_EQ(reader->getResourcePath(doc.loader(), node, c.type), c.path);
        EXPECT_EQ(reader->resourceTypeFromBinary(doc.loader(), node), c.resourceType);
    }

    // The JSON overload takes the object and a key. A missing key and a value that is not a string
    // both give an empty path, and the same "b.png" gets the directory for LOCAL but not for
    // PLIST.
    const rapidjson::Value& value = json(R"({"path": "b.png", "number": 3})");
    EXPECT_EQ(reader->getResourcePath(value, "path", T::LOCAL), "ui/b.png");
    EXPECT_EQ(reader->getResourcePath(value, "path", T::PLIST), "b.png");
    EXPECT_EQ(reader->getResourcePath(value, "missing", T::PLIST), "");
    EXPECT_EQ(reader->getResourcePath(value, "number", T::PLIST), "");
}

TEST_F(WidgetReaderTest, XmlToWidgetOptions)
{
    // The returned table lies in the fixture's builder. Its checks all come before the second
    // convert below, which clears that builder and writes over it.
    const auto* options = convert<fbs::WidgetOptions>(
        WidgetReader::getInstance(),
        R"(<W Name="w" ActionTag="12" CallBackType="Click" CallBackName="onTap" TouchEnable="True" Alpha="300">
             <Size X="40" Y="20"/><CColor A="0" R="1" G="2" B="3"/></W>)");
    EXPECT_EQ(options->name()->str(), "w");
    EXPECT_EQ(options->actionTag(), 12);
    EXPECT_EQ(options->callBackType()->str(), "Click");
    EXPECT_EQ(options->callBackName()->str(), "onTap");
    EXPECT_TRUE(options->touchEnabled());
    // Alpha is stored in 8 bits, so 300 wraps to 300 - 256 = 44 and is not clamped to 255.
    EXPECT_EQ(options->alpha(), 44);
    EXPECT_EQ(options->size()->width(), 40);
    EXPECT_EQ(options->color()->g(), 2);
    EXPECT_FALSE(options->ignoreSize());

    const auto* empty = convert<fbs::WidgetOptions>(WidgetReader::getInstance(), "<W/>");
    ASSERT_NE(empty->callBackType(), nullptr) << "the callback strings are always written";
    EXPECT_EQ(empty->callBackType()->str(), "");
    EXPECT_EQ(empty->callBackName()->str(), "");
    // The scale is written even when the XML has no Scale element, with 1 and not 0, so an element
    // without one does not collapse the widget.
    EXPECT_EQ(empty->scale()->scaleX(), 1);
    // Slot 5 is vtable offset 4 + 2 * 5 = 14. The XML gives no Alpha, so the value is the default
    // and takes no space in the table.
    EXPECT_FALSE(hasField(empty, 5)) << "alpha 255 is elided";
}

TEST_F(WidgetReaderTest, WidgetOptionsToAWidget)
{
    const auto* options = convert<fbs::WidgetOptions>(
        WidgetReader::getInstance(),
        R"(<W Name="w" Tag="3" ActionTag="12" Alpha="128" RotationSkewX="10" VisibleForFrame="False" ZOrder="2"
              FlipY="True" CallBackType="Touch" CallBackName="go">
             <Position X="5" Y="6"/><Scale ScaleX="1" ScaleY="2"/><AnchorPoint ScaleX="0.5" ScaleY="0.5"/>
             <CColor A="0" R="10" G="20" B="30"/><Size X="99" Y="99"/></W>)");
    // Covers the whole path in one go: XML to table, table to a new widget with the options
    // applied. The cast is needed because the widget comes back as a node.
    Widget* w = static_cast<Widget*>(WidgetReader::getInstance()->createNodeWithFlatBuffers(asTable(options)));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getName(), "w");
    EXPECT_EQ(w->getTag(), 3);
    EXPECT_EQ(w->getActionTag(), 12);
    // The action tag is kept in two places, on the widget itself and in the timeline data attached
    // as its user object. Both must hold 12.
    auto* data = dynamic_cast<timeline::ActionTimelineData*>(w->getUserObject());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getActionTag(), 12);
    EXPECT_EQ(w->getOpacity(), 128) << "alpha, not the colour's own alpha byte";
    EXPECT_EQ(w->getColor(), Color3B(10, 20, 30));
    EXPECT_EQ(w->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(w->getPosition(), Vec2(5, 6));
    EXPECT_FLOAT_EQ(w->getScaleY(), 2);
    EXPECT_FLOAT_EQ(w->getRotationSkewX(), 10);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->getLocalZOrder(), 2);
    EXPECT_TRUE(w->isFlippedY());
    EXPECT_EQ(w->getCallbackType(), "Touch");
    EXPECT_EQ(w->getCallbackName(), "go");
    // Neither this flag nor the next appears in the XML; the reader is expected to leave both on.
    EXPECT_TRUE(w->isCascadeColorEnabled());
    EXPECT_TRUE(w->isUnifySizeEnabled());
    // The 99 by 99 from the XML reaches the options table, but this reader does not put it on the
    // widget.
    EXPECT_EQ(w->getContentSize(), Size(0, 0)) << "a plain widget keeps its own size";

    // Scale and skew are applied even at their neutral values.
    Widget* other = widget();
    other->setScaleX(3);
    other->setRotationSkewY(20);
    const auto* neutral = convert<fbs::WidgetOptions>(WidgetReader::getInstance(), "<W/>");
    WidgetReader::getInstance()->setPropsWithFlatBuffers(other, asTable(neutral));
    EXPECT_FLOAT_EQ(other->getScaleX(), 1);
    EXPECT_FLOAT_EQ(other->getRotationSkewY(), 0);
    // Without an AnchorPoint element the anchor is set to the origin. It does not stay at the 0.5,
    // 0.5 that the colour test sees on an untouched widget.
    EXPECT_EQ(other->getAnchorPoint(), Vec2(0, 0));

    // Nothing happens for a node that is not a widget or for no table.
    mica::Node* node = mica::Node::create();
    WidgetReader::getInstance()->setPropsWithFlatBuffers(node, asTable(options));
    EXPECT_EQ(node->getName(), "");
    // There is nothing to compare afterwards; the call just has to return without reading the
    // missing table.
    WidgetReader::getInstance()->setPropsWithFlatBuffers(other, nullptr);
}

TEST_F(WidgetReaderTest, NullArgumentsDoNothing)
{
    WidgetReader* reader = WidgetReader::getInstance();
    // The JSON is a valid empty object, so the widget is the one null argument in this call and
    // the next.
    reader->setPropsFromJsonDictionary(nullptr, json("{}"));
    reader->setColorPropsFromJsonDictionary(nullptr, json("{}"));
    reader->setPropsFromBinary(nullptr, nullptr, nullptr);
    // A real widget this time, so the check on the widget alone is not enough: the loader and the
    // node have to be tested too.
    reader->setPropsFromBinary(widget(), nullptr, nullptr);
    EXPECT_TRUE(reader->createOptionsWithFlatBuffers(nullptr, &builder).IsNull());
    // Creation does not depend on the options. With no table the caller still gets a widget, just
    // with nothing applied from one.
    Widget* w = static_cast<Widget*>(reader->createNodeWithFlatBuffers(nullptr));
    ASSERT_NE(w, nullptr);
}

} // namespace
} // namespace studio::test
