/*
 * Builds small binary node documents in memory, reads them back through MCBReader and checks what
 * the loaders put on the resulting nodes. DocWriter calls must follow the order in which the
 * reader consumes the data; toData and readNodeGraphFromData then turn the bytes into a node tree,
 * and readOne wraps that path for a root without children. Counts are written by hand ahead of
 * what they count, so adding a property to a block means raising its props number too. The last
 * tests use no document and check lookup and reference counts in NodeLoaderLibrary directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/ControlButton.h"
#include "core/base/PoolManager.h"
#include "editor-support/builder/MCBAnimationManager.h"
#include "editor-support/builder/MCBReader.h"
#include "editor-support/builder/NodeLoader.h"
#include "editor-support/builder/NodeLoaderLibrary.h"
#include "effects/ParticleSystemQuad.h"
#include "scene/Layer.h"
#include "scene/Menu.h"
#include "scene/MenuItem.h"
#include "scene/Node.h"
#include "scene/Sprite.h"
#include "support/LogCapture.h"
#include "support/RunningSceneFixture.h"
#include "text/Label.h"
#include "widgets/Scale9Sprite.h"
#include "MCBWriter.h"

namespace builder {
namespace {

using mica::Node;
using mica::extension::Control;
using mica::extension::ControlButton;
using PT = MCBReader::PropertyType;
using test::DocWriter;
using test::toData;

// Gives the tests a running scene, a shared loader library that already exists, and a resolution
// scale that is put back to 1 afterwards.
class NodeLoaderTest : public mica::test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        // Process-wide and never destroyed: not a leak of the test's.
        NodeLoaderLibrary::getInstance();
        // Comes after getInstance so that the shared library exists before the base fixture
        // starts; created later, it would look like an object the test left behind.
        RunningSceneFixture::SetUp();
    }
    void TearDown() override
    {
        // The scale is static, and some tests set it to 2. Without this reset a later test would
        // read scaled sizes and font sizes that its own document never asked for.
        MCBReader::setResolutionScale(1);
        RunningSceneFixture::TearDown();
    }

    // The reader is autoreleased, so it outlives the read itself and a test can still ask it for
    // its animation manager without having to release it.
    static MCBReader* reader()
    {
        auto* r = new MCBReader();
        r->autorelease();
        return r;
    }

    /// Reads a document of one root of `className` whose property block `writeProps` writes
    /// (counts included); the root has no children.
    static Node* readOne(const std::string& className, const std::function<void(DocWriter&)>& writeProps,
                         MCBReader* r = nullptr, bool js = false)
    {
        // The order of these calls is the record layout: sequences, class name, number of animated
        // timelines (none here), property block, number of children. A missing or swapped value
        // shifts whatever is read after it.
        DocWriter w(js);
        w.noSequences();
        w.node(className);
        w.u(0);
        writeProps(w);
        w.u(0);
        // A reader passed in takes the place of the default one, which lets a test use its own
        // library. The 480 by 320 size is the container that the root's relative positions and
        // sizes would be measured from.
        return (r ? r : reader())->readNodeGraphFromData(toData(w.finish()), nullptr, mica::Size(480, 320));
    }
};

// ---- the property block -----------------------------------------------------------------------

TEST_F(NodeLoaderTest, TheCheckExampleBlockHidesTheNode)
{
    // This document is written call by call instead of through readOne, because its property block
    // has to be a fixed run of bytes.
    DocWriter w;
    w.noSequences();
    w.index("MCNode");
    w.index("visible");
    w.cached("MCNode");
    w.u(0);
    w.u(0);
    // Raw bytes instead of props() and prop(): the block then checks the reader against fixed
    // input, and a mistake shared by the writer and the reader could not hide itself.
    for (std::uint8_t b : {0x02, 0x01, 0x28, 0x02, 0x00, 0x00})
        w.bytes.push_back(b);
    // The child count, which still has to follow the property block.
    w.u(0);
    Node* root = reader()->readNodeGraphFromData(toData(w.finish()), nullptr, mica::Size(10, 10));
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->isVisible());
}

// Mixes properties marked for platform 2 with one marked 1. Position and scale marked 2 take
// effect, visibility marked 2 does not, and the tag marked 1 does.
TEST_F(NodeLoaderTest, OtherPlatformsAreReadButOnlyPositionAndScaleApply)
{
    mica::test::LogCapture log;
    Node* root = readOne("MCNode", [](DocWriter& w) {
        w.props(4);
        w.prop(PT::POSITION, "position", 2);
        w.f(30);
        w.f(40);
        w.u(0);
        w.prop(PT::SCALE_LOCK, "scale", 2);
        w.f(2);
        w.f(3);
        w.u(0);
        // The zero would hide the node if it were applied. Its byte must still be consumed, or the
        // tag that follows would be read from the wrong place and not come out as -4.
        w.prop(PT::CHECK, "visible", 2);
        w.byte(0);
        w.prop(PT::INTEGER, "tag", 1);
        w.s(-4);
    });
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getPosition(), mica::Vec2(30, 40));
    EXPECT_EQ(root->getScaleX(), 2.0f);
    EXPECT_EQ(root->getScaleY(), 3.0f);
    EXPECT_TRUE(root->isVisible());
    EXPECT_EQ(root->getTag(), -4);
    // Skipping a value meant for another platform is normal, so it must not be reported as an
    // unexpected property.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(NodeLoaderTest, SizeTypes)
{
    // One row per size type: the child's stored width and height, the size of its parent, and the
    // content size expected after the read.
    struct Case {
        const char* name;
        mica::Size parent;
        float width, height;
        int type;
        mica::Size expected;
    };
    // With a 201 by 99 parent, 50 percent of the width is 100.5 and 25 percent of the height is
    // 24.75, which truncate to 100 and 24. Type 2 subtracts instead: 300 - 20 = 280 and 200 - 10 =
    // 190. Types 3 and 4 treat one axis as a percentage and keep the other as stored.
    const Case cases[] = {
        {"as read", {201, 99}, 50, 25, 0, {50, 25}},
        {"percent, truncated", {201, 99}, 50, 25, 1, {100, 24}},
        {"relative to the container", {300, 200}, 20, 10, 2, {280, 190}},
        {"width percent", {201, 99}, 50, 25, 3, {100, 25}},
        {"height percent", {201, 99}, 50, 25, 4, {50, 24}},
        {"resolution scale", {201, 99}, 50, 25, 5, {100, 50}},
        {"unknown type", {201, 99}, 50, 25, 9, {50, 25}},
    };
    // Set for the whole table, not just for type 5, so the other rows also prove that they ignore
    // the scale. Only type 5 doubles 50 by 25 to 100 by 50.
    MCBReader::setResolutionScale(2);
    for (const Case& c : cases) {
        DocWriter w;
        w.noSequences();
        w.node("MCNode");
        w.u(0);
        w.props(1);
        // The parent stores its size as type 0, so it is taken as written. It must be in force
        // before the child is read, since the child is measured from it and not from the 480 by
        // 320 container.
        w.prop(PT::SIZE, "contentSize");
        w.f(c.parent.width);
        w.f(c.parent.height);
        w.u(0);
        w.u(1);
        w.node("MCNode");
        w.u(0);
        w.props(1);
        w.prop(PT::SIZE, "contentSize");
        w.f(c.width);
        w.f(c.height);
        w.u(static_cast<std::uint32_t>(c.type));
        w.u(0);
        // Declared inside the loop so that a message logged for one row is not found again while
        // checking another.
        mica::test::LogCapture log;
        Node* root = reader()->readNodeGraphFromData(toData(w.finish()), nullptr, mica::Size(480, 320));
        ASSERT_NE(root, nullptr) << c.name;
        EXPECT_EQ(root->getChildren().at(0)->getContentSize(), c.expected) << c.name;
        // Checks both directions: the unknown type 9 has to be reported, and the known types must
        // not be.
        EXPECT_EQ(log.contains("Unknown MCB type."), c.type == 9) << c.name;
    }
}

// Covers names that the base loader knows, names it does not know but keeps as custom properties,
// and value types for which an unknown name is only logged.
TEST_F(NodeLoaderTest, BaseHandlersAndCustomProperties)
{
    // A private library with one loader, because custom properties are read from the loader after
    // the document is done. The shared library's loader would bring state from other reads into
    // the count below.
    auto* library = new NodeLoaderLibrary();
    library->autorelease();
    NodeLoader* loader = NodeLoader::loader();
    library->registerNodeLoader("MCNode", loader);
    auto* r = new MCBReader(library);
    r->autorelease();

    mica::test::LogCapture log;
    Node* root = readOne(
        "MCNode",
        [](DocWriter& w) {
            // Fourteen entries, with "kind" counted twice. Unhandled entries count too, because
            // their values are still in the data.
            w.props(14);
            w.prop(PT::FLOAT, "speed");
            w.single(2.5f);
            w.prop(PT::INTEGER, "tag");
            w.s(12);
            w.prop(PT::INTEGER, "lives");
            w.s(-3);
            w.prop(PT::CHECK, "boss");
            w.byte(1);
            w.prop(PT::STRING, "kind");
            w.cached("orc");
            w.prop(PT::STRING, "kind");
            w.cached("troll");
            w.prop(PT::DEGREES, "rotationX");
            w.f(30);
            w.prop(PT::DEGREES, "rotationY");
            w.f(-15);
            w.prop(PT::FLOAT_XY, "skew");
            w.f(5);
            w.f(6);
            w.prop(PT::POINT, "anchorPoint");
            w.f(0.5f);
            w.f(1);
            w.prop(PT::CHECK, "ignoreAnchorPointForPosition");
            w.byte(1);
            // This and the next two entries have names the base loader does not handle. Their
            // value types differ in length, and the reader has to consume each correctly to reach
            // the next.
            w.prop(PT::COLOR3, "color");
            w.byte(1);
            w.byte(2);
            w.byte(3);
            w.prop(PT::POINT_LOCK, "lock");
            w.f(1);
            w.f(1);
            w.prop(PT::FLOAT_SCALE, "size");
            w.f(1);
            w.u(0);
        },
        r);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTag(), 12);
    EXPECT_EQ(root->getRotationSkewX(), 30.0f);
    EXPECT_EQ(root->getRotationSkewY(), -15.0f);
    EXPECT_EQ(root->getSkewX(), 5.0f);
    EXPECT_EQ(root->getSkewY(), 6.0f);
    EXPECT_EQ(root->getAnchorPoint(), mica::Vec2(0.5f, 1));
    EXPECT_TRUE(root->isIgnoreAnchorPointForPosition());

    // Unknown names of type float, integer, check and string end up here: speed, lives, boss and
    // kind. The second "kind" overwrites the first, which is why five written entries give four.
    const mica::ValueMap& custom = loader->getCustomProperties();
    EXPECT_EQ(custom.size(), 4u);
    EXPECT_EQ(custom.at("speed").asFloat(), 2.5f);
    EXPECT_EQ(custom.at("lives").asInt(), -3);
    EXPECT_TRUE(custom.at("boss").asBool());
    EXPECT_EQ(custom.at("kind").asString(), "troll") << "a later value replaces the earlier";
    // A name the loader handles goes to the node and is not stored a second time as a custom
    // property.
    EXPECT_EQ(custom.count("tag"), 0u);

    // The full list is compared, so it also fixes the order, which is that of the document, and
    // proves that storing a custom property logs nothing.
    const std::vector<std::string> expected = {"Unexpected property: 'color'!\n", "Unexpected property: 'lock'!\n",
                                               "Unexpected property: 'size'!\n"};
    std::vector<std::string> lines = log.lines();
    for (std::string& line : lines)
        line = line.substr(0, line.size() - 1); // the log's own newline
    EXPECT_EQ(lines, expected);
}

TEST_F(NodeLoaderTest, AnimatedPropertiesRecordBaseValues)
{
    // Timeline 0 animates the child's position, visibility and colour; running timeline 1
    // sends them back to the values of the property block.
    DocWriter w;
    // Two timelines, "a" with id 0 and "b" with id 1, written by the loop below.
    w.u(2);
    for (int id : {0, 1}) {
        w.f(1);
        w.cached(id == 0 ? "a" : "b");
        w.u(static_cast<std::uint32_t>(id));
        w.s(-1);
        w.u(0);
        w.u(0);
    }
    // No timeline plays by itself. The child can therefore be checked with its property block
    // values before the test starts a timeline.
    w.s(-1);
    w.node("MCNode");
    w.u(0);
    w.props(1);
    w.prop(PT::SIZE, "contentSize");
    w.f(200);
    w.f(100);
    w.u(0);
    w.u(1);
    w.node("MCLayerColor");
    // The child is animated by one timeline, id 0, on three properties. An animated property gives
    // its name, type and number of keyframes; a keyframe starts with its time and ends with its
    // value.
    w.u(1);
    w.u(0);
    w.u(3);
    w.cached("position");
    w.u(static_cast<std::uint32_t>(PT::POSITION));
    w.u(1);
    w.f(0);
    w.u(0);
    w.f(1);
    w.f(2);
    w.cached("visible");
    w.u(static_cast<std::uint32_t>(PT::CHECK));
    w.u(1);
    w.f(0);
    w.u(0);
    w.byte(0);
    w.cached("color");
    w.u(static_cast<std::uint32_t>(PT::COLOR3));
    w.u(1);
    w.f(0);
    w.u(0);
    w.byte(0);
    w.byte(0);
    w.byte(0);
    // The property block follows the animated names, so by now the reader can tell which of these
    // values it has to record as base values.
    w.props(3);
    w.prop(PT::POSITION, "position");
    w.f(50);
    w.f(50);
    // Fifty percent of the 200 by 100 parent gives (100, 50). The expected position is this
    // resolved point, not the stored (50, 50).
    w.u(4); // percent of the parent
    w.prop(PT::CHECK, "visible");
    w.byte(1);
    w.prop(PT::COLOR3, "color");
    w.byte(10);
    w.byte(20);
    w.byte(30);
    w.u(0);

    MCBReader* r = reader();
    Node* root = r->readNodeGraphFromData(toData(w.finish()), nullptr, mica::Size(480, 320));
    ASSERT_NE(root, nullptr);
    // Puts the tree into the running scene before a timeline is started on it.
    scene->addChild(root);
    Node* child = root->getChildren().at(0);
    EXPECT_EQ(child->getPosition(), mica::Vec2(100, 50));
    // Timeline 0 has one keyframe at time 0 for each of the three properties, so with no tween
    // time the changes can be checked at once, without stepping the scene.
    r->getAnimationManager()->runAnimationsForSequenceIdTweenDuration(0, 0);
    EXPECT_NE(child->getPosition(), mica::Vec2(100, 50));
    EXPECT_FALSE(child->isVisible());
    EXPECT_EQ(child->getColor(), mica::Color3B(0, 0, 0));
    // The child has no keyframes for timeline 1. The values that come back can therefore only be
    // those recorded when its property block was read.
    r->getAnimationManager()->runAnimationsForSequenceIdTweenDuration(1, 0);
    EXPECT_EQ(child->getPosition(), mica::Vec2(100, 50));
    EXPECT_TRUE(child->isVisible());
    EXPECT_EQ(child->getColor(), mica::Color3B(10, 20, 30));
}

// ---- the default loaders ----------------------------------------------------------------------

TEST_F(NodeLoaderTest, LayerLoaders)
{
    // One capture serves the whole test: it must be empty after the plain layer and must hold the
    // gradient's message later on.
    mica::test::LogCapture log;
    auto* layer = dynamic_cast<mica::Layer*>(readOne("MCLayer", [](DocWriter& w) {
        w.props(3);
        w.prop(PT::CHECK, "isTouchEnabled");
        w.byte(1);
        // The mouse flag and the keyboard flag have no getter check here. The empty log below is
        // what shows that the loader knows both names.
        w.prop(PT::CHECK, "isMouseEnabled");
        w.byte(1);
        w.prop(PT::CHECK, "isKeyboardEnabled");
        w.byte(1);
    }));
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->isTouchEnabled());
    EXPECT_TRUE(log.lines().empty());

    auto* color = dynamic_cast<mica::LayerColor*>(readOne("MCLayerColor", [](DocWriter& w) {
        w.props(3);
        w.prop(PT::COLOR3, "color");
        w.byte(200);
        w.byte(100);
        w.byte(50);
        w.prop(PT::BYTE, "opacity");
        w.byte(77);
        w.prop(PT::BLEND_MODE, "blendFunc");
        w.u(1);
        w.u(0x0303);
    }));
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->getColor(), mica::Color3B(200, 100, 50));
    EXPECT_EQ(color->getOpacity(), 77);
    EXPECT_EQ(color->getBlendFunc().src, 1u);
    EXPECT_EQ(color->getBlendFunc().dst, 0x0303u);

    // A gradient has separate colours and opacities for its two ends, and the values 1 to 8 are
    // all different so that a swapped pair would fail.
    auto* gradient = dynamic_cast<mica::LayerGradient*>(readOne("MCLayerGradient", [](DocWriter& w) {
        w.props(6);
        w.prop(PT::COLOR3, "startColor");
        w.byte(1);
        w.byte(2);
        w.byte(3);
        w.prop(PT::COLOR3, "endColor");
        w.byte(4);
        w.byte(5);
        w.byte(6);
        w.prop(PT::BYTE, "startOpacity");
        w.byte(7);
        w.prop(PT::BYTE, "endOpacity");
        w.byte(8);
        w.prop(PT::POINT, "vector");
        w.f(1);
        w.f(0);
        // Written last on purpose: if the gradient took "color" as a plain colour layer does, (9,
        // 9, 9) would replace the start colour (1, 2, 3) set above.
        w.prop(PT::COLOR3, "color");
        w.byte(9);
        w.byte(9);
        w.byte(9);
    }));
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->getStartColor(), mica::Color3B(1, 2, 3)) << "\"color\" is not a gradient's";
    EXPECT_EQ(gradient->getEndColor(), mica::Color3B(4, 5, 6));
    EXPECT_EQ(gradient->getStartOpacity(), 7);
    EXPECT_EQ(gradient->getEndOpacity(), 8);
    EXPECT_EQ(gradient->getVector(), mica::Vec2(1, 0));
    EXPECT_TRUE(log.contains("Unexpected property: 'color'!"));

    // With an empty property block the menu has a zero size and does not take over the size of the
    // 480 by 320 container.
    auto* menu = dynamic_cast<mica::Menu*>(readOne("MCMenu", [](DocWriter& w) { w.props(0); }));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getContentSize(), mica::Size::ZERO);
}

TEST_F(NodeLoaderTest, SpriteAndNineSliceLoaders)
{
    mica::test::LogCapture log;
    // The two flip bytes differ, so exchanging the horizontal and the vertical flag would be
    // noticed.
    auto* sprite = dynamic_cast<mica::Sprite*>(readOne("MCSprite", [](DocWriter& w) {
        w.props(5);
        w.prop(PT::FLIP, "flip");
        w.byte(1);
        w.byte(0);
        w.prop(PT::COLOR3, "color");
        w.byte(9);
        w.byte(8);
        w.byte(7);
        w.prop(PT::BYTE, "opacity");
        w.byte(6);
        w.prop(PT::BLEND_MODE, "blendFunc");
        w.u(1);
        w.u(1);
        w.prop(PT::SPRITEFRAME, "displayFrame"); // no such frame: the sprite keeps its own
        w.cached("");
        w.cached("");
    }));
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_FALSE(sprite->isFlippedY());
    EXPECT_EQ(sprite->getColor(), mica::Color3B(9, 8, 7));
    EXPECT_EQ(sprite->getOpacity(), 6);
    EXPECT_EQ(sprite->getBlendFunc().dst, 1u);

    auto* nine = dynamic_cast<mica::ui::Scale9Sprite*>(readOne("MCScale9Sprite", [](DocWriter& w) {
        w.props(8);
        // A nine-slice sprite accepts this name without a complaint, but the 5 by 5 must not end
        // up as its preferred size, which comes from the next property.
        w.prop(PT::SIZE, "contentSize");
        w.f(5);
        w.f(5);
        w.u(0);
        // The document format spells the name this way. It has to match the loader's string
        // exactly, so correcting the spelling here would break the test.
        w.prop(PT::SIZE, "preferedSize");
        w.f(40);
        w.f(30);
        w.u(0);
        w.prop(PT::BLEND_MODE, "blendFunc");
        w.u(1);
        w.u(1);
        w.prop(PT::FLOAT, "insetLeft");
        w.f(1);
        w.prop(PT::FLOAT, "insetTop");
        w.f(2);
        w.prop(PT::FLOAT, "insetRight");
        w.f(3);
        w.prop(PT::FLOAT, "insetBottom");
        w.f(4);
        w.prop(PT::BYTE, "opacity");
        w.byte(99);
    }));
    ASSERT_NE(nine, nullptr);
    // No anchorPoint was written, so the zero anchor comes from the way this loader sets up its
    // node.
    EXPECT_EQ(nine->getAnchorPoint(), mica::Vec2::ZERO);
    EXPECT_EQ(nine->getPreferredSize(), mica::Size(40, 30));
    EXPECT_EQ(nine->getInsetLeft(), 1.0f);
    EXPECT_EQ(nine->getInsetTop(), 2.0f);
    EXPECT_EQ(nine->getInsetRight(), 3.0f);
    EXPECT_EQ(nine->getInsetBottom(), 4.0f);
    EXPECT_EQ(nine->getOpacity(), 99);
    // Covers contentSize and blendFunc, whose results are not read back above, as well as the
    // sprite's displayFrame.
    EXPECT_FALSE(log.contains("Unexpected property"));
}

TEST_F(NodeLoaderTest, LabelLoaders)
{
    // A scale other than 1 shows which values depend on it: the font size does through its type,
    // while the dimensions of type 0 do not.
    MCBReader::setResolutionScale(2);
    mica::test::LogCapture log;
    auto* ttf = dynamic_cast<mica::Label*>(readOne("MCLabelTTF", [](DocWriter& w) {
        w.props(8);
        w.prop(PT::FONT_TTF, "fontName");
        w.cached("Sans");
        // Type 1 multiplies by the resolution scale, so the stored 12 becomes 24.
        w.prop(PT::FLOAT_SCALE, "fontSize");
        w.f(12);
        w.u(1);
        w.prop(PT::TEXT, "string");
        w.cached("Hello");
        // Alignments are stored as numbers: here 2 reads back as RIGHT, and the vertical 1 as
        // CENTER. The later 7 must leave RIGHT in place.
        w.prop(PT::INTEGER_LABELED, "horizontalAlignment");
        w.s(2);
        w.prop(PT::INTEGER_LABELED, "verticalAlignment");
        w.s(1);
        w.prop(PT::INTEGER_LABELED, "horizontalAlignment"); // names no alignment: left alone
        w.s(7);
        // The fractions are cut off, not rounded: 100.7 becomes 100 and 20.2 becomes 20. Rounding
        // would have given 101 for the width.
        w.prop(PT::SIZE, "dimensions");
        w.single(100.7f);
        w.single(20.2f);
        w.u(0);
        w.prop(PT::COLOR3, "color");
        w.byte(1);
        w.byte(1);
        w.byte(1);
    }));
    ASSERT_NE(ttf, nullptr);
    EXPECT_EQ(ttf->getSystemFontName(), "Sans");
    EXPECT_EQ(ttf->getSystemFontSize(), 24.0f);
    EXPECT_EQ(ttf->getString(), "Hello");
    EXPECT_EQ(ttf->getHorizontalAlignment(), mica::TextHAlignment::RIGHT);
    EXPECT_EQ(ttf->getVerticalAlignment(), mica::TextVAlignment::CENTER);
    EXPECT_EQ(ttf->getWidth(), 100u);
    EXPECT_EQ(ttf->getHeight(), 20u);
    EXPECT_EQ(ttf->getColor(), mica::Color3B(1, 1, 1));

    // Both kinds of label are the same C++ class, so the cast cannot tell their loaders apart. The
    // rejected "dimensions" property can.
    auto* bm = dynamic_cast<mica::Label*>(readOne("MCLabelBMFont", [](DocWriter& w) {
        w.props(3);
        w.prop(PT::TEXT, "string");
        w.cached("Score");
        w.prop(PT::BYTE, "opacity");
        w.byte(50);
        w.prop(PT::SIZE, "dimensions"); // a TTF label's, not a bitmap one's
        w.f(1);
        w.f(1);
        w.u(0);
    }));
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->getString(), "Score");
    EXPECT_EQ(bm->getOpacity(), 50);
    EXPECT_TRUE(log.contains("Unexpected property: 'dimensions'!"));
}

TEST_F(NodeLoaderTest, ControlButtonLoader)
{
    // The number after the bar selects the button state: 1 is normal, 2 highlighted and 3
    // disabled, as the getters below confirm.
    auto* button = dynamic_cast<ControlButton*>(readOne("MCControlButton", [](DocWriter& w) {
        w.props(8);
        w.prop(PT::STRING, "title|2");
        w.cached("Pressed");
        w.prop(PT::STRING, "title|3");
        w.cached("Off");
        w.prop(PT::COLOR3, "titleColor|1");
        w.byte(5);
        w.byte(6);
        w.byte(7);
        // Zoom and enabled are both written as 0, so the two false results come from the document.
        w.prop(PT::CHECK, "zoomOnTouchDown");
        w.byte(0);
        w.prop(PT::CHECK, "enabled");
        w.byte(0);
        w.prop(PT::POINT, "labelAnchorPoint");
        w.f(0);
        w.f(1);
        w.prop(PT::SIZE, "preferedSize");
        w.f(80);
        w.f(30);
        w.u(0);
        w.prop(PT::STRING, "title|4"); // no such state: a custom property
        w.cached("x");
    }));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getTitleForState(Control::State::HIGHLIGHTED), "Pressed");
    EXPECT_EQ(button->getTitleForState(Control::State::DISABLED), "Off");
    EXPECT_EQ(button->getTitleColorForState(Control::State::NORMAL), mica::Color3B(5, 6, 7));
    EXPECT_FALSE(button->getZoomOnTouchDown());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->getLabelAnchorPoint(), mica::Vec2(0, 1));
    EXPECT_EQ(button->getPreferredSize(), mica::Size(80, 30));
}

TEST_F(NodeLoaderTest, ParticleSystemQuadLoader)
{
    auto* particles = dynamic_cast<mica::ParticleSystemQuad*>(readOne("MCParticleSystemQuad", [](DocWriter& w) {
        // Names of the properties that hold a value and its variance. The order must match the got
        // table below, since the two are compared by position.
        const char* pairs[] = {"life",      "startSize",       "endSize",     "startSpin",  "endSpin",
                               "angle",     "speed",           "tangentialAccel", "radialAccel",
                               "startRadius", "endRadius",     "rotatePerSecond"};
        // Nine properties written one by one, including the repeated emitterMode, plus the twelve
        // pairs from the loop.
        w.props(9 + 12);
        // Mode 1 is the radius mode. The later 5 must not disturb it.
        w.prop(PT::INTEGER_LABELED, "emitterMode");
        w.s(1);
        w.prop(PT::INTEGER_LABELED, "emitterMode"); // names no mode: left alone
        w.s(5);
        w.prop(PT::POINT, "posVar");
        w.f(3);
        w.f(4);
        // The emitter is already in radius mode at this point, yet its gravity must still be
        // stored and read back.
        w.prop(PT::POINT, "gravity");
        w.f(0);
        w.f(-10);
        w.prop(PT::INTEGER, "totalParticles");
        w.s(50);
        w.prop(PT::FLOAT, "emissionRate");
        w.f(20);
        w.prop(PT::FLOAT, "duration");
        w.f(-1);
        // Eight floats: red, green, blue and alpha, then their variances in the same order. The
        // second float is the green 0.5 and the seventh is the blue variance 0.5, which are the
        // ones checked.
        w.prop(PT::COLOR4F_VAR, "startColor");
        for (float v : {1.0f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f})
            w.f(v);
        w.prop(PT::COLOR4F_VAR, "endColor");
        for (float v : {0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f})
            w.f(v);
        // Pair number i gets i as its value and i + 100 as its variance: life is 1 and 101,
        // rotatePerSecond is 12 and 112. A property stored under a wrong name or with its halves
        // swapped thus shows up.
        int i = 1;
        for (const char* name : pairs) {
            w.prop(PT::FLOAT_VAR, name);
            w.f(static_cast<float>(i));
            w.f(static_cast<float>(i + 100));
            ++i;
        }
    }));
    ASSERT_NE(particles, nullptr);
    EXPECT_EQ(particles->getEmitterMode(), mica::ParticleSystem::EmitterMode::RADIUS);
    EXPECT_EQ(particles->getPosVar(), mica::Vec2(3, 4));
    EXPECT_EQ(particles->getGravity(), mica::Vec2(0, -10));
    EXPECT_EQ(particles->getEmissionRate(), 20.0f);
    EXPECT_EQ(particles->getDuration(), -1.0f);
    EXPECT_EQ(particles->getTotalParticles(), 50);
    EXPECT_EQ(particles->getStartColor().g, 0.5f);
    EXPECT_EQ(particles->getStartColorVar().b, 0.5f);
    EXPECT_EQ(particles->getEndColor().a, 0.5f);
    const std::pair<float, float> got[] = {
        {particles->getLife(), particles->getLifeVar()},
        {particles->getStartSize(), particles->getStartSizeVar()},
        {particles->getEndSize(), particles->getEndSizeVar()},
        {particles->getStartSpin(), particles->getStartSpinVar()},
        {particles->getEndSpin(), particles->getEndSpinVar()},
        {particles->getAngle(), particles->getAngleVar()},
        {particles->getSpeed(), particles->getSpeedVar()},
        {particles->getTangentialAccel(), particles->getTangentialAccelVar()},
        {particles->getRadialAccel(), particles->getRadialAccelVar()},
        {particles->getStartRadius(), particles->getStartRadiusVar()},
        {particles->getEndRadius(), particles->getEndRadiusVar()},
        {particles->getRotatePerSecond(), particles->getRotatePerSecondVar()},
    };
    // The index starts at 0 while the written values started at 1, hence the offsets 1 and 101.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(got[i].first, static_cast<float>(i + 1)) << i;
        EXPECT_EQ(got[i].second, static_cast<float>(i + 101)) << i;
    }
}

TEST_F(NodeLoaderTest, MenuItemImageLoaderWithoutCallback)
{
    mica::test::LogCapture log;
    // The callback has a name but target type 0, and the read has no owner. The item must still be
    // built, and the property must count as known.
    auto* item = dynamic_cast<mica::MenuItemImage*>(readOne("MCMenuItemImage", [](DocWriter& w) {
        w.props(3);
        w.prop(PT::CHECK, "isEnabled");
        w.byte(0);
        w.prop(PT::BLOCK, "block"); // no target
        w.cached("onPlay");
        w.u(0);
        w.prop(PT::SPRITEFRAME, "normalSpriteFrame");
        w.cached("");
        w.cached("");
    }));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(log.contains("Unexpected property"));
}

TEST_F(NodeLoaderTest, SpriteUnderALabelWithoutFont)
{
    // The label gets no properties and therefore no font, but has one sprite below it.
    DocWriter w;
    w.noSequences();
    w.node("MCLabelTTF");
    w.u(0);
    w.props(0);
    w.u(1);
    w.plainNode("MCSprite");
    Node* label = reader()->readNodeGraphFromData(toData(w.finish()), nullptr, mica::Size(10, 10));
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(label->getChildrenCount(), 1);
    // The sprite must be an ordinary child that no batch node draws. The static_cast relies on the
    // child having been written as MCSprite.
    EXPECT_EQ(static_cast<mica::Sprite*>(label->getChildren().at(0))->getBatchNode(), nullptr);
}

// ---- the library ------------------------------------------------------------------------------

TEST_F(NodeLoaderTest, SharedLibraryHoldsTheDefaultLoaders)
{
    NodeLoaderLibrary* library = NodeLoaderLibrary::getInstance();
    // Repeated calls return the same object, and the global pointer refers to it as well.
    EXPECT_EQ(NodeLoaderLibrary::getInstance(), library);
    EXPECT_EQ(sSharedNodeLoaderLibrary, library);
    for (const char* name : {"MCNode", "MCLayer", "MCLayerColor", "MCLayerGradient", "MCSprite", "MCLabelBMFont",
                             "MCLabelTTF", "MCScale9Sprite", "MCScrollView", "MCBFile", "MCMenu",
                             "MCMenuItemImage", "MCControlButton", "MCParticleSystemQuad"})
        EXPECT_NE(library->getNodeLoader(name), nullptr) << name;
    // Lookup needs the exact name: "MCLabel" is just the beginning of two registered names, and
    // "mcnode" differs in case.
    EXPECT_EQ(library->getNodeLoader("MCLabel"), nullptr);
    EXPECT_EQ(library->getNodeLoader("mcnode"), nullptr);
}

// Follows the reference counts of two loaders through registration, both kinds of purge and the
// final release. The releases at the end have to balance what the library keeps.
TEST_F(NodeLoaderTest, RegistrationKeepsTheFirstLoaderAndPurgeReleases)
{
    auto* library = new NodeLoaderLibrary();
    // A new loader has one reference, which the autorelease pool will drop later.
    NodeLoader* first = NodeLoader::loader();
    NodeLoader* second = NodeLoader::loader();
    // The test's own reference, bringing the count to 2, so that both loaders can be inspected
    // whatever the library does.
    first->retain();
    second->retain();
    library->registerNodeLoader("MCSprite", first);
    // The name is taken, so the first loader stays. The second is retained all the same: pool,
    // test and library make 3.
    library->registerNodeLoader("MCSprite", second);
    EXPECT_EQ(library->getNodeLoader("MCSprite"), first);
    EXPECT_EQ(second->getReferenceCount(), 3u) << "retained once, never used";

    // Empties the library without releasing its loaders, so the first one keeps its count of 3
    // although it can no longer be found.
    library->purge(false);
    EXPECT_EQ(library->getNodeLoader("MCSprite"), nullptr);
    EXPECT_EQ(first->getReferenceCount(), 3u);

    // Registering again raises the count from 3 to 4, and purge(true) gives exactly that reference
    // back. The one kept by purge(false) remains.
    library->registerNodeLoader("MCNode", first);
    library->purge(true);
    EXPECT_EQ(first->getReferenceCount(), 3u);
    library->release();
    // Two releases per loader bring the count from 3 to 1, leaving the reference that belongs to
    // the pool.
    first->release();
    first->release(); // the reference purge(false) kept
    second->release();
    second->release(); // the reference the library never gave back
}

} // namespace
} // namespace builder
