/*
 * Follows the common node options from an XML element to a FlatBuffers table and on to a live
 * node, then checks the lookup of readers by name and the shared state of FlatBuffersSerialize.
 * Most tests call convert, which returns a pointer into the fixture's builder, so a table is
 * usable only until the next conversion. Tests then read its fields directly or pass it through
 * asTable to a reader. Tables that convert cannot produce, such as one with missing structs, are
 * built in the test itself.
 */
#include <gtest/gtest.h>

#include <string>

#include <tinyxml2.h>

#include "core/base/ObjectFactory.h"
#include "editor-support/studio/layout/CSParseBinary_generated.h"
#include "editor-support/studio/layout/FlatBuffersSerialize.h"
#include "editor-support/studio/readers/NodeReader.h"
#include "editor-support/studio/readers/SingleNodeReader.h"
#include "editor-support/studio/timeline/ActionTimelineData.h"
#include "scene/Node.h"
#include "support/RunningSceneFixture.h"

namespace studio {
namespace {

using mica::Color3B;
using mica::Node;
using mica::Vec2;

// GoogleTest makes a new fixture object for each test, so every test starts with an empty builder
// and those that build a table by hand need no Clear first.
class NodeReaderTest : public mica::test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        // The shared readers live for the process: made before the leak baseline.
        NodeReader::getInstance();
        SingleNodeReader::getInstance();
        RunningSceneFixture::SetUp();
    }

    /// The WidgetOptions that the node reader writes for `xml` (one element), finished as a root.
    const fbs::WidgetOptions* convert(const char* xml)
    {
        // May go out of scope on return, because a finished FlatBuffers table keeps its strings in
        // its own buffer.
        tinyxml2::XMLDocument document;
        EXPECT_EQ(document.Parse(xml), tinyxml2::XML_SUCCESS);
        // A finished builder cannot be finished again without this. It also ends the life of the
        // table returned by the previous call.
        builder.Clear();
        auto offset = NodeReader::getInstance()->createOptionsWithFlatBuffers(document.RootElement(), &builder);
        builder.Finish(offset);
        return flatbuffers::GetRoot<fbs::WidgetOptions>(builder.GetBufferPointer());
    }

    // Generated tables inherit privately from flatbuffers::Table, so a static_cast would not
    // compile. Taking void* lets one helper serve each options type.
    static const flatbuffers::Table* asTable(const void* table) { return reinterpret_cast<const flatbuffers::Table*>(table); }

    // 1024 is just the initial size; the builder grows when a table needs more.
    flatbuffers::FlatBufferBuilder builder{1024};
};

TEST_F(NodeReaderTest, XmlAttributesBecomeOptions)
{
    // Each row states all four values, so it also proves that an attribute does not spill into the
    // fields it should leave at their defaults.
    struct Case {
        const char* name;
        const char* xml;
        bool visible;
        float rotationSkewX;
        bool flipX;
        float positionX;
    };
    const Case cases[] = {
        {"Visible alone is not read", R"(<N Visible="False"/>)", true, 0, false, 0},
        {"VisibleForFrame", R"(<N VisibleForFrame="False"/>)", false, 0, false, 0},
        {"Rotation is not a skew", R"(<N Rotation="45"/>)", true, 0, false, 0},
        {"skew", R"(<N RotationSkewX="12.5"/>)", true, 12.5f, false, 0},
        {"True only in that case", R"(<N FlipX="true"/>)", true, 0, false, 0},
        {"FlipX", R"(<N FlipX="True"/>)", true, 0, true, 0},
        {"elements after Children are not read",
         R"(<N><Position X="3" Y="4"/><Children/><Position X="99" Y="99"/></N>)", true, 0, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fbs::WidgetOptions* options = convert(c.xml);
        EXPECT_EQ(options->visible(), c.visible);
        // Read without a null check in every row, so the reader has to write the skew struct even
        // for an element that sets no skew. The same goes for the position below.
        EXPECT_FLOAT_EQ(options->rotationSkew()->rotationSkewX(), c.rotationSkewX);
        EXPECT_EQ(options->flipX(), c.flipX);
        EXPECT_FLOAT_EQ(options->position()->x(), c.positionX);
    }
}

TEST_F(NodeReaderTest, XmlStartValuesAndConversions)
{
    const fbs::WidgetOptions* options = convert(
        R"(<N Name="hero" ActionTag="-7" ZOrder="3" Alpha="300" Tag="12" TouchEnable="True" FrameEvent="go">)"
        R"(<Scale ScaleX="2"/><AnchorPoint ScaleY="0.25"/><CColor A="1" R="2" G="3" B="x"/><Size X="8" Y="9"/></N>)");
    EXPECT_EQ(options->name()->str(), "hero");
    EXPECT_EQ(options->actionTag(), -7);
    EXPECT_EQ(options->zOrder(), 3);
    // The value wraps into a byte instead of being clamped to 255: 300 % 256 is 44. It comes from
    // the Alpha attribute and is separate from the A of CColor, checked further down.
    EXPECT_EQ(options->alpha(), 300 % 256);
    EXPECT_EQ(options->tag(), 12);
    EXPECT_TRUE(options->touchEnabled());
    EXPECT_EQ(options->frameEvent()->str(), "go");
    // Written even though the XML has no such attribute, whereas callBackType is left out of the
    // table and reads as null.
    EXPECT_EQ(options->customProperty()->str(), "");
    EXPECT_EQ(options->callBackType(), nullptr);
    EXPECT_FLOAT_EQ(options->scale()->scaleX(), 2);
    // The axis missing from the XML starts at 1 for a scale but at 0 for an anchor point, so the
    // two elements cannot share their start values even though both use ScaleX and ScaleY.
    EXPECT_FLOAT_EQ(options->scale()->scaleY(), 1);
    EXPECT_FLOAT_EQ(options->anchorPoint()->scaleX(), 0);
    EXPECT_FLOAT_EQ(options->anchorPoint()->scaleY(), 0.25f);
    EXPECT_EQ(options->color()->a(), 1);
    EXPECT_EQ(options->color()->g(), 3);
    // Text that is not a number, here "x", is read as 0.
    EXPECT_EQ(options->color()->b(), 0);
    EXPECT_FLOAT_EQ(options->size()->height(), 9);
}

TEST_F(NodeReaderTest, OptionsApplyToANode)
{
    const fbs::WidgetOptions* options = convert(
        R"(<N Name="n" ActionTag="41" Tag="5"><AnchorPoint ScaleX="0.5" ScaleY="0.5"/><CColor A="0" R="10" G="20" B="30"/></N>)");
    Node* node = Node::create();
    // The anchor and the opacity are set to values that are not defaults, so the checks can tell a
    // property that was left alone from one that was written.
    node->setAnchorPoint(Vec2(1, 1));
    node->setOpacity(90);
    NodeReader::getInstance()->setPropsWithFlatBuffers(node, asTable(options));
    EXPECT_EQ(node->getName(), "n");
    EXPECT_EQ(node->getTag(), 5);
    EXPECT_EQ(node->getAnchorPoint(), Vec2(1, 1)); // (0.5, 0.5) keeps what the node had
    EXPECT_EQ(node->getColor(), Color3B(10, 20, 30));
    // The RGB part of CColor is applied but its A="0" is not, so the 90 set above remains.
    EXPECT_EQ(node->getOpacity(), 90);
    // The action tag is not a property of the node itself; it travels in an ActionTimelineData
    // held as the user object.
    auto* data = dynamic_cast<timeline::ActionTimelineData*>(node->getUserObject());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getActionTag(), 41);
    EXPECT_TRUE(node->isCascadeColorEnabled());

    options = convert(R"(<N VisibleForFrame="False"><AnchorPoint ScaleX="0" ScaleY="0.5"/></N>)");
    Node* created = NodeReader::getInstance()->createNodeWithFlatBuffers(asTable(options));
    // Only (0.5, 0.5) as a pair is skipped. One axis at 0.5 is not enough, so this anchor is
    // applied.
    EXPECT_EQ(created->getAnchorPoint(), Vec2(0, 0.5f));
    EXPECT_FALSE(created->isVisible());
}

TEST_F(NodeReaderTest, AbsentFieldsLeaveTheNodeAsItIs)
{
    // A table from another writer with none of the structs and no name.
    fbs::WidgetOptionsBuilder partial(builder);
    // With nothing but a tag, the struct accessors return null, so the reader has to test each one
    // before using it. The position and colour set below show that it does.
    partial.add_tag(4);
    builder.Finish(partial.Finish());
    Node* node = Node::create();
    node->setPosition(Vec2(7, 8));
    node->setColor(Color3B(1, 2, 3));
    NodeReader::getInstance()->setPropsWithFlatBuffers(
        node, asTable(flatbuffers::GetRoot<fbs::WidgetOptions>(builder.GetBufferPointer())));
    EXPECT_EQ(node->getTag(), 4);
    EXPECT_EQ(node->getPosition(), Vec2(7, 8));
    EXPECT_EQ(node->getColor(), Color3B(1, 2, 3));
    EXPECT_EQ(node->getName(), "");
    // A null table and a null node are both accepted. No expectation follows because returning
    // normally is the whole check.
    NodeReader::getInstance()->setPropsWithFlatBuffers(node, nullptr);
    NodeReader::getInstance()->setPropsWithFlatBuffers(nullptr, nullptr);
}

TEST_F(NodeReaderTest, SingleNodeWrapsTheCommonTable)
{
    // Parsed here rather than through convert, which is tied to NodeReader and WidgetOptions.
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(R"(<N Name="single" Tag="9"/>)"), tinyxml2::XML_SUCCESS);
    auto offset = SingleNodeReader::getInstance()->createOptionsWithFlatBuffers(document.RootElement(), &builder);
    builder.Finish(offset);
    const auto* single = flatbuffers::GetRoot<fbs::SingleNodeOptions>(builder.GetBufferPointer());
    ASSERT_NE(single->nodeOptions(), nullptr);
    // The name and tag sit in the nested table, so they reach the node only if the reader unwraps
    // nodeOptions first.
    Node* node = SingleNodeReader::getInstance()->createNodeWithFlatBuffers(asTable(single));
    EXPECT_EQ(node->getName(), "single");
    EXPECT_EQ(node->getTag(), 9);
}

TEST_F(NodeReaderTest, ReadersAreFoundByName)
{
    mica::ObjectFactory* factory = mica::ObjectFactory::getInstance();
    EXPECT_EQ(factory->createObject("NodeReader"), NodeReader::getInstance());
    EXPECT_EQ(factory->createObject("SingleNodeReader"), SingleNodeReader::getInstance());
    // createObject returns a pointer to a more general base, so loading code needs this cast to
    // succeed before it can use the result as a reader.
    EXPECT_NE(dynamic_cast<NodeReaderProtocol*>(factory->createObject("NodeReader")), nullptr);
}

TEST(FlatBuffersSerializeTest, ResourceTypesAndBuilder)
{
    FlatBuffersSerialize* serialize = FlatBuffersSerialize::getInstance();
    // The serializer is shared by the whole process, so the mode is saved here and put back after
    // the loop to keep other tests unaffected.
    const bool wasSimulator = serialize->isSimulator();
    struct Case {
        const char* key;
        int plain;
        int simulator;
    };
    // MarkedSubImage is the key whose result depends on the mode: 1 normally and 0 in the
    // simulator. Normal stays 0 and PlistSubImage stays 1 in both.
    for (const Case& c : {Case{"Normal", 0, 0}, Case{"Default", 0, 0}, Case{"MarkedSubImage", 1, 0},
                          Case{"PlistSubImage", 1, 1}, Case{"", 1, 1}}) {
        SCOPED_TRACE(c.key);
        serialize->setSimulator(false);
        EXPECT_EQ(serialize->getResourceType(c.key), c.plain);
        serialize->setSimulator(true);
        EXPECT_EQ(serialize->getResourceType(c.key), c.simulator);
    }
    serialize->setSimulator(wasSimulator);

    // Expects that no builder is set at this point; the name is then dropped instead of being
    // queued.
    serialize->addTexture("ignored without a builder");
    EXPECT_TRUE(serialize->getTextures().empty());
    // Ownership passes to the serializer: nothing here deletes the builder directly, and
    // deleteFlatBufferBuilder below disposes of it.
    serialize->setBuilder(new flatbuffers::FlatBufferBuilder(1024));
    serialize->addTexture("a.plist");
    EXPECT_EQ(serialize->getTextures().size(), 1u);
    // getTextures returns the list itself, not a copy. Emptying it keeps "a.plist" from showing up
    // in later tests that expect no textures.
    serialize->getTextures().clear();
    serialize->deleteFlatBufferBuilder();
    // The repeated call checks that deleting is harmless when no builder is left.
    serialize->deleteFlatBufferBuilder();
    EXPECT_EQ(serialize->getBuilder(), nullptr);
}

} // namespace
} // namespace studio
