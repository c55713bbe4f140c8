/*
 * Runs editor XML through FlatBuffersSerialize and reads the resulting layout buffer back with the
 * generated accessors. The XML, often wrapped by project(), goes to convertFile(), which writes it
 * to a file, drops the previous builder, converts, verifies the bytes and returns the root table.
 * That root points into the converter's builder, so it is valid just until the next convertFile()
 * or deleteFlatBufferBuilder(). The converter is a singleton shared by the tests, which is why
 * TearDown() clears its builder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "editor-support/studio/readers/WidgetReaderFixture.h"
#include "editor-support/studio/layout/LayoutVerifier.h"
#include "support/TempDir.h"

namespace studio::test {
namespace {

/// Converts editor XML files written into a temporary directory; each result must verify.
class LayoutConverterTest : public WidgetReaderFixture {
protected:
    void TearDown() override
    {
        FlatBuffersSerialize::getInstance()->deleteFlatBufferBuilder();
        WidgetReaderFixture::TearDown();
    }

    /// The converted layout of `xml`, or null when the converter wrote none.
    const fbs::CSParseBinary* convertFile(const std::string& xml)
    {
        // The counter grows before use, giving layout1.csd, layout2.csd and so on, so several
        // conversions in one test don't overwrite each other's input.
        const std::string path = (dir.path() / ("layout" + std::to_string(++files) + ".csd")).string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the converter opens it.
        std::ofstream(path) << xml;
        FlatBuffersSerialize* converter = FlatBuffersSerialize::getInstance();
        converter->deleteFlatBufferBuilder();
        flatbuffers::FlatBufferBuilder* result = converter->createFlatBuffersWithXMLFileForSimulator(path);
        if (result == nullptr)
            return nullptr;
        EXPECT_TRUE(verifyLayoutBuffer(result->GetBufferPointer(), result->GetSize()));
        EXPECT_TRUE(converter->getTextures().empty()) << "the lists are cleared after a conversion";
        return fbs::GetCSParseBinary(result->GetBufferPointer());
    }

    /// A project file around `content` (the inside of "Content").
    static std::string project(const std::string& content)
    {
        // The outer Content has an attribute and the inner one has none: the converter passes
        // through the first kind and reads its data from the second.
        return "<GameFile><PropertyGroup Name=\"p\" Type=\"Node\"/><Content ctype=\"GameProjectContent\">"
               "<Content>" + content + "</Content></Content></GameFile>";
    }

    mica::test::TempDir dir{"mica-layout-converter"};
    int files{0};
};

TEST_F(LayoutConverterTest, EveryFrameKindIsWrittenInItsSlot)
{
    // The first nine timelines follow the order of the slots array below, so timeline i must fill
    // slot i; the tenth has a type without a slot. A timeline inserted in between would shift the
    // numbers used in the checks.
    const fbs::CSParseBinary* layout = convertFile(project(R"(
        <Animation Duration="60" Speed="0.5">
          <Timeline ActionTag="7" FrameType="VisibleFrame">
            <BoolFrame FrameIndex="0" Value="True" Tween="True"/><BoolFrame FrameIndex="5" Value="False" Tween="1"/></Timeline>
          <Timeline ActionTag="7" FrameType="ZOrderFrame"><IntFrame FrameIndex="1" Value="3" Tween="False"/></Timeline>
          <Timeline ActionTag="7" FrameType="RotationSkewFrame"><ScaleValue FrameIndex="2" X="10" Y="20"/></Timeline>
          <Timeline ActionTag="7" FrameType="EventFrame"><StringFrame FrameIndex="3" Value="boom"/></Timeline>
          <Timeline ActionTag="7" FrameType="AnchorPointFrame"><ScaleValue X="0.5" Y="1"/></Timeline>
          <Timeline ActionTag="7" FrameType="PositionFrame"><PointFrame FrameIndex="4" X="1" Y="2"/></Timeline>
          <Timeline ActionTag="7" FrameType="ScaleFrame"><ScaleValue X="2" Y="3"/></Timeline>
          <Timeline ActionTag="7" FrameType="ColorFrame"><ColorFrame FrameIndex="6"><Color R="10" G="20" B="300"/></ColorFrame></Timeline>
          <Timeline ActionTag="7" FrameType="TextureFrame">
            <TextureFrame FrameIndex="8"><TextureFile Type="PlistSubImage" Path="f.png" Plist="sheet.plist"/></TextureFrame>
            <TextureFrame FrameIndex="9"><TextureFile Type="Normal" Path="g.png" Plist="other.plist"/></TextureFrame></Timeline>
          <Timeline ActionTag="7" FrameType="WobbleFrame"><Wobble FrameIndex="1"/></Timeline>
        </Animation>
        <ObjectData Name="root"/>)"));
    ASSERT_NE(layout, nullptr);
    const fbs::NodeAction* action = layout->action();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->duration(), 60);
    EXPECT_FLOAT_EQ(action->speed(), 0.5f);
    ASSERT_EQ(action->timeLines()->size(), 10u);

    // For each timeline: the slot that must hold its frames (every other slot empty).
    auto slotOf = [](const fbs::Frame* f) {
        const void* slots[9] = {f->visibleFrame(), f->zOrderFrame(), f->rotationSkewFrame(), f->eventFrame(),
                                f->anchorPointFrame(), f->positionFrame(), f->scaleFrame(), f->colorFrame(),
                                f->textureFrame()};
        // -1 means no slot is set, 99 more than one: with slots 0 and 2 set, found is 0 after the
        // first step and 99 from i = 2 on. Neither value can equal an expected index of 0 to 8.
        int found = -1;
        for (int i = 0; i < 9; ++i) {
            if (slots[i] != nullptr)
                found = found == -1 ? i : 99;
        }
        return found;
    };
    for (int i = 0; i < 9; ++i) {
        const fbs::TimeLine* timeline = action->timeLines()->Get(static_cast<flatbuffers::uoffset_t>(i));
        SCOPED_TRACE(timeline->frameType()->str());
        EXPECT_EQ(timeline->actionTag(), 7);
        // An empty list would let the loop below pass without checking a frame.
        ASSERT_GT(timeline->frames()->size(), 0u);
        for (const fbs::Frame* frame : *timeline->frames())
            EXPECT_EQ(slotOf(frame), i);
    }
    const fbs::TimeLine* unknown = action->timeLines()->Get(9);
    EXPECT_EQ(unknown->frameType()->str(), "WobbleFrame");
    EXPECT_EQ(unknown->frames()->size(), 0u) << "a kind no reader knows has no frames";

    // Value and Tween are parsed differently: Value="True" gives true, while Tween="True" gives
    // false and Tween="1" gives true.
    const auto* visible = action->timeLines()->Get(0)->frames();
    EXPECT_TRUE(visible->Get(0)->visibleFrame()->value());
    EXPECT_FALSE(visible->Get(0)->visibleFrame()->tween()) << "\"True\" reads as the number 0";
    EXPECT_TRUE(visible->Get(1)->visibleFrame()->tween());
    EXPECT_EQ(visible->Get(1)->visibleFrame()->frameIndex(), 5);
    const auto* zOrder = action->timeLines()->Get(1)->frames()->Get(0)->zOrderFrame();
    EXPECT_EQ(zOrder->value(), 3);
    EXPECT_FALSE(zOrder->tween());
    EXPECT_EQ(action->timeLines()->Get(2)->frames()->Get(0)->rotationSkewFrame()->position()->y(), 20);
    EXPECT_EQ(action->timeLines()->Get(3)->frames()->Get(0)->eventFrame()->value()->str(), "boom");
    const fbs::Color* color = action->timeLines()->Get(7)->frames()->Get(0)->colorFrame()->color();
    EXPECT_EQ(color->a(), 0) << "no Alpha attribute";
    // B="300" does not fit the one-byte channel and wraps instead of being clamped: 300 - 256 =
    // 44.
    EXPECT_EQ(color->b(), 44);
    const auto* textures = action->timeLines()->Get(8)->frames();
    EXPECT_EQ(textures->Get(0)->textureFrame()->textureFile()->resourceType(), 1);
    EXPECT_EQ(textures->Get(1)->textureFrame()->textureFile()->path()->str(), "g.png");
    ASSERT_EQ(layout->textures()->size(), 1u) << "only the sprite-frame texture lists its sheet";
    EXPECT_EQ(layout->textures()->Get(0)->str(), "sheet.plist");
    EXPECT_EQ(layout->texturePngs()->size(), 0u);
}

TEST_F(LayoutConverterTest, NodeTreeClassesAndReaders)
{
    // The class name is the ctype without its ObjectData ending, so ButtonObjectData becomes
    // Button; a child without a ctype becomes Node.
    const fbs::CSParseBinary* layout = convertFile(project(R"(
        <ObjectData Name="root" ctype="SpriteObjectData" CustomClassName="Mine">
          <Children>
            <AbstractNodeData Name="plain" Tag="3"/>
            <AbstractNodeData Name="button" ctype="ButtonObjectData" ButtonText="go"/>
            <AbstractNodeData Name="old" ctype="LabelObjectData" LabelText="hi"/>
            <AbstractNodeData Name="panel" ctype="PanelObjectData"/>
            <AbstractNodeData Name="mystery" ctype="GizmoObjectData">
              <Children><AbstractNodeData Name="inside" ctype="SpriteObjectData">
                <FileData Type="PlistSubImage" Path="s" Plist="s.plist"/></AbstractNodeData></Children>
            </AbstractNodeData>
            <AbstractNodeData Name="sound" ctype="SimpleAudioObjectData" Loop="True" Volume="0.8">
              <FileData Path="a.ogg"/></AbstractNodeData>
          </Children>
          <Children><AbstractNodeData Name="ignored"/></Children>
        </ObjectData>)"));
    ASSERT_NE(layout, nullptr);
    const fbs::NodeTree* root = layout->nodeTree();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->classname()->str(), "Node") << "the root is always a plain node";
    EXPECT_EQ(root->customClassName()->str(), "Mine");
    ASSERT_EQ(root->children()->size(), 6u) << "only the first Children element counts";

    auto child = [&](flatbuffers::uoffset_t i) { return root->children()->Get(i); };
    // Reads slot 0 of an option table without knowing its type. A FlatBuffers vtable starts with
    // two 16-bit sizes, so field n has its entry at 4 + 2n and slot 0 sits at 4. This suits kinds
    // that keep their WidgetOptions in slot 0, not a plain Node, whose data is the WidgetOptions
    // itself.
    auto common = [](const fbs::NodeTree* tree) {
        return reinterpret_cast<const flatbuffers::Table*>(tree->options()->data())->GetPointer<const fbs::WidgetOptions*>(4);
    };
    EXPECT_EQ(child(0)->classname()->str(), "Node");
    EXPECT_EQ(reinterpret_cast<const fbs::WidgetOptions*>(child(0)->options()->data())->tag(), 3);
    EXPECT_EQ(child(1)->classname()->str(), "Button");
    EXPECT_EQ(reinterpret_cast<const fbs::ButtonOptions*>(child(1)->options()->data())->text()->str(), "go");
    EXPECT_EQ(child(2)->classname()->str(), "Label") << "stored before the legacy mapping";
    // Label stays the node's class name, yet its options are a TextOptions table, in line with the
    // Label to Text mapping checked in LegacyClassNames.
    EXPECT_EQ(reinterpret_cast<const fbs::TextOptions*>(child(2)->options()->data())->text()->str(), "hi");
    // A panel (a layout) and a class without a reader keep their common properties (in slot 0) and children.
    EXPECT_EQ(child(3)->classname()->str(), "Panel");
    EXPECT_EQ(common(child(3))->name()->str(), "panel");
    EXPECT_EQ(common(child(4))->name()->str(), "mystery");
    ASSERT_EQ(child(4)->children()->size(), 1u);
    EXPECT_EQ(child(4)->children()->Get(0)->classname()->str(), "Sprite");
    EXPECT_EQ(common(child(4)->children()->Get(0))->name()->str(), "inside");
    const auto* audio = reinterpret_cast<const fbs::ComAudioOptions*>(child(5)->options()->data());
    EXPECT_EQ(child(5)->classname()->str(), "SimpleAudio");
    EXPECT_TRUE(audio->loop());
    // Volume="0.8" ends up as 0: the fraction is lost, not rounded up to 1.
    EXPECT_EQ(audio->volume(), 0);
    EXPECT_EQ(audio->fileNameData()->path()->str(), "a.ogg");
    // The one sheet comes from the sprite nested in the unknown class, so textures are also
    // collected below a node without a reader.
    ASSERT_EQ(layout->textures()->size(), 1u);
    EXPECT_EQ(layout->textures()->Get(0)->str(), "s.plist");
}

TEST_F(LayoutConverterTest, NestedProjectNodesKeepTheirPath)
{
    // The outer path has a dot in the directory a.b as well as before the extension, and must not
    // be cut at either. The inner node has two FileData elements, of which the later one,
    // deep.csd, must win over x.
    const fbs::CSParseBinary* layout = convertFile(project(R"(
        <ObjectData Name="root"><Children>
          <AbstractNodeData Name="outer" ctype="ProjectNodeObjectData"><FileData Type="Normal" Path="ui/a.b/inner.csd"/>
            <Children><AbstractNodeData Name="deep" ctype="ProjectNodeObjectData"><FileData Path="x"/><FileData Path="deep.csd"/>
            </AbstractNodeData></Children>
          </AbstractNodeData>
        </Children></ObjectData>)"));
    ASSERT_NE(layout, nullptr);
    const fbs::NodeTree* outer = layout->nodeTree()->children()->Get(0);
    EXPECT_EQ(outer->classname()->str(), "ProjectNode");
    const auto* options = reinterpret_cast<const fbs::ProjectNodeOptions*>(outer->options()->data());
    EXPECT_EQ(options->fileName()->str(), "ui/a.b/inner.csd") << "the converter keeps the path as written";
    EXPECT_EQ(options->nodeOptions()->name()->str(), "outer");
    const fbs::NodeTree* deep = outer->children()->Get(0);
    EXPECT_EQ(reinterpret_cast<const fbs::ProjectNodeOptions*>(deep->options()->data())->fileName()->str(), "deep.csd");
}

TEST_F(LayoutConverterTest, WhatGivesNoBuffer)
{
    struct Case {
        const char* name;
        std::string text;
    };
    // In the case without a Content on the walk, GameFile leads to A and A to X, which has neither
    // child nor sibling, so the search ends before it reaches the matching Content in B. In
    // project() the PropertyGroup has no children, so its sibling Content is still found.
    const Case cases[] = {
        {"empty file", ""},
        {"not XML", "this is not <xml"},
        {"unclosed element", "<GameFile><Content><ObjectData></Content>"},
        {"no root element", "<?xml version=\"1.0\"?>"},
        {"no Content on the walk (it never climbs back)", "<GameFile><A><X/></A><B><Content><ObjectData/></Content></B></GameFile>"},
        {"only a Content with attributes", "<GameFile><Content ctype=\"x\"/></GameFile>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convertFile(c.text), nullptr);
    }
    // A file that can't be opened is answered with null as well, like an empty one. The converter
    // is called directly, because convertFile() would create the file.
    EXPECT_EQ(FlatBuffersSerialize::getInstance()->createFlatBuffersWithXMLFileForSimulator("/no/such/layout.csd"), nullptr);

    // The walk goes down first children only: a Content with attributes is passed into.
    const fbs::CSParseBinary* layout =
        convertFile("<GameFile><Content ctype=\"x\"><Content><ObjectData Name=\"found\"/></Content></Content></GameFile>");
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(reinterpret_cast<const fbs::WidgetOptions*>(layout->nodeTree()->options()->data())->name()->str(), "found");
    EXPECT_EQ(layout->action(), nullptr) << "no Animation element";

    FlatBuffersSerialize* converter = FlatBuffersSerialize::getInstance();
    // Dropping the builder ends the life of layout, so the checks on it come first. The second
    // call finds no builder left and must be harmless.
    converter->deleteFlatBufferBuilder();
    converter->deleteFlatBufferBuilder();
    EXPECT_EQ(converter->getBuilder(), nullptr);
}

TEST_F(LayoutConverterTest, LegacyClassNames)
{
    // The first six names are legacy ones with a replacement. Sprite and the empty name have none
    // and must come back unchanged.
    const std::pair<const char*, const char*> names[] = {
        {"Panel", "Layout"}, {"TextArea", "Text"},   {"TextButton", "Button"}, {"Label", "Text"},
        {"LabelAtlas", "TextAtlas"}, {"LabelBMFont", "TextBMFont"}, {"Sprite", "Sprite"}, {"", ""},
    };
    for (const auto& [name, mapped] : names)
        EXPECT_EQ(FlatBuffersSerialize::getGUIClassName(name), mapped) << name;
}

} // namespace
} // namespace studio::test
