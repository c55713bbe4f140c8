/*
 * Builds small layout buffers with the generated FlatBuffers API, without the converter, and
 * checks how values are stored and which buffers verifyLayoutBuffer() accepts. LayoutWriter works
 * from the leaves up on one builder: options first, then node() around them, optionally an action,
 * and finish() last, which closes the builder and returns a copy of the bytes. A writer therefore
 * serves for one buffer. The tests then read, damage or mistype those bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor-support/studio/layout/CSParseBinary_generated.h"
#include "editor-support/studio/layout/LayoutVerifier.h"

namespace studio {
namespace {

using namespace studio::fbs;

/// Writes small layout buffers through the generated API, as the converter does.
class LayoutWriter {
public:
    flatbuffers::Offset<WidgetOptions> plainOptions(const std::string& name, int alpha = 255, bool visible = true)
    {
        const RotationSkew skew(0, 0);
        const Position position(10, 20);
        const Scale scale(1, 1);
        const AnchorPoint anchor(0.5f, 0.5f);
        const Color color(255, 255, 0, 0);
        const FlatSize size(30, 40);
        // Strings are created before the table, because FlatBuffers doesn't allow one to be
        // started while a table is open. The structs are passed by pointer and copied inline, so
        // locals are enough.
        auto nameOffset = builder.CreateString(name);
        auto frameEvent = builder.CreateString("");
        auto custom = builder.CreateString("");
        return CreateWidgetOptions(builder, nameOffset, 0, &skew, 0, visible, static_cast<uint8_t>(alpha), 0, &position,
                                   &scale, &anchor, &color, &size, false, false, false, false, frameEvent, custom);
    }

    flatbuffers::Offset<NodeTree> node(const std::string& classname, flatbuffers::Offset<void> data,
                                       std::vector<flatbuffers::Offset<NodeTree>> children = {})
    {
        // The conversion to OptionsData keeps just the raw offset and drops the table's type, so
        // classname is what tells the verifier how to take the data; a mismatch isn't noticed
        // here.
        auto options = CreateOptions(builder, flatbuffers::Offset<OptionsData>(data.o));
        return CreateNodeTree(builder, builder.CreateString(classname), builder.CreateVector(children), options,
                              builder.CreateString(""));
    }

    flatbuffers::Offset<NodeAction> colourAction()
    {
        const Color red(255, 255, 0, 0);
        std::vector<flatbuffers::Offset<fbs::Frame>> frames;
        for (int index : {0, 10}) {
            // The colour table must be complete before FrameBuilder opens its own, since
            // FlatBuffers tables can't be nested while being built. Setting one slot leaves the
            // others absent, and absent tables read as null.
            auto colour = CreateTimeLineColorFrame(builder, index, true, &red);
            FrameBuilder frame(builder);
            frame.add_colorFrame(colour);
            frames.push_back(frame.Finish());
        }
        auto timeline = CreateTimeLine(builder, builder.CreateString("ColorFrame"), 3, builder.CreateVector(frames));
        return CreateNodeAction(builder, 10, 0, builder.CreateVector(std::vector<flatbuffers::Offset<TimeLine>>{timeline}));
    }

    std::vector<uint8_t> finish(flatbuffers::Offset<NodeTree> tree, flatbuffers::Offset<NodeAction> action = 0)
    {
        auto textures = builder.CreateVector(std::vector<flatbuffers::Offset<flatbuffers::String>>{
            builder.CreateString("sheet.plist"), builder.CreateString("sheet.plist")});
        auto pngs = builder.CreateVector(std::vector<flatbuffers::Offset<flatbuffers::String>>{});
        // An action offset of 0 is not stored, so a layout without an action reads back null.
        builder.Finish(CreateCSParseBinary(builder, textures, pngs, tree, action));
        return std::vector<uint8_t>(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
    }

    flatbuffers::FlatBufferBuilder builder{1024};
};

TEST(LayoutFormatTest, NeutralScalarsAreNotStored)
{
    LayoutWriter writer;
    auto options = writer.plainOptions("root");
    const std::vector<uint8_t> buffer = writer.finish(writer.node("Node", options.Union()));
    ASSERT_TRUE(verifyLayoutBuffer(buffer.data(), buffer.size()));

    const auto* data = GetCSParseBinary(buffer.data())->nodeTree()->options()->data();
    const auto* table = reinterpret_cast<const flatbuffers::Table*>(data);
    // FlatBuffers leaves out a scalar equal to its schema default, so these checks also fix the
    // defaults: 255 for alpha, true for visible and 0 for the rest. A changed default would alter
    // the meaning of buffers already written.
    for (flatbuffers::voffset_t field : {WidgetOptions::VT_ALPHA, WidgetOptions::VT_VISIBLE, WidgetOptions::VT_ZORDER,
                                         WidgetOptions::VT_ACTIONTAG, WidgetOptions::VT_TAG})
        EXPECT_FALSE(table->CheckField(field)) << "field at " << field;
    EXPECT_TRUE(table->CheckField(WidgetOptions::VT_NAME));
    EXPECT_TRUE(table->CheckField(WidgetOptions::VT_POSITION));

    const auto* widget = reinterpret_cast<const WidgetOptions*>(data);
    EXPECT_EQ(widget->alpha(), 255);
    EXPECT_TRUE(widget->visible());
    EXPECT_EQ(widget->zOrder(), 0);
    EXPECT_EQ(widget->actionTag(), 0);
    EXPECT_EQ(widget->tag(), 0);
}

TEST(LayoutFormatTest, ColourIsStoredAlphaFirst)
{
    const Color red(255, 255, 0, 0);
    uint8_t bytes[4];
    static_assert(sizeof(Color) == 4);
    // Copies the raw memory so the order is checked without the accessors. With red first, the
    // same opaque red would be 255, 0, 0, 255.
    std::memcpy(bytes, &red, 4);
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{255, 255, 0, 0}));
    // Structs lie inline in a buffer, so another size would shift the data after them and make
    // existing buffers unreadable.
    static_assert(sizeof(CapInsets) == 16 && sizeof(Position) == 8 && sizeof(FlatSize) == 8);
}

TEST(LayoutFormatTest, TimelinesSetOnlyTheirFrameSlot)
{
    LayoutWriter writer;
    auto options = writer.plainOptions("root");
    auto tree = writer.node("Node", options.Union());
    const std::vector<uint8_t> buffer = writer.finish(tree, writer.colourAction());
    ASSERT_TRUE(verifyLayoutBuffer(buffer.data(), buffer.size()));

    const CSParseBinary* root = GetCSParseBinary(buffer.data());
    EXPECT_EQ(root->texturePngs()->size(), 0u);
    EXPECT_EQ(root->textures()->size(), 2u);
    const TimeLine* timeline = root->action()->timeLines()->Get(0);
    EXPECT_EQ(timeline->frameType()->str(), "ColorFrame");
    EXPECT_EQ(timeline->actionTag(), 3);
    for (const fbs::Frame* frame : *timeline->frames()) {
        EXPECT_NE(frame->colorFrame(), nullptr);
        EXPECT_TRUE(frame->colorFrame()->tween());
        EXPECT_EQ(frame->visibleFrame(), nullptr);
        EXPECT_EQ(frame->zOrderFrame(), nullptr);
        EXPECT_EQ(frame->rotationSkewFrame(), nullptr);
        EXPECT_EQ(frame->eventFrame(), nullptr);
        EXPECT_EQ(frame->anchorPointFrame(), nullptr);
        EXPECT_EQ(frame->positionFrame(), nullptr);
        EXPECT_EQ(frame->scaleFrame(), nullptr);
        EXPECT_EQ(frame->textureFrame(), nullptr);
    }
}

TEST(LayoutFormatTest, VerifierRefusesDamagedBuffers)
{
    LayoutWriter writer;
    // A kind not known here: its common table in slot 0, as every kind keeps it.
    auto sprite = CreateSingleNodeOptions(writer.builder, writer.plainOptions("child"));
    auto child = writer.node("Sprite", sprite.Union());
    auto options = writer.plainOptions("root");
    const std::vector<uint8_t> good = writer.finish(writer.node("Node", options.Union(), {child}), writer.colourAction());
    ASSERT_TRUE(verifyLayoutBuffer(good.data(), good.size()));

    struct Case {
        const char* name;
        size_t keep;          // bytes kept from the start (0: all)
        long patchAt;         // byte to overwrite (-1: none)
        uint8_t patch;
    };
    // keep is one more than the number of bytes left, so 1 leaves none. A 0 without a patch cuts
    // the buffer in half, and a 0 with a patch keeps its full length. The root offset is a
    // little-endian 32-bit number in bytes 0 to 3, so 0x7f in byte 3 makes it at least 0x7f000000,
    // far past the end.
    const Case cases[] = {
        {"empty", 1, -1, 0},
        {"truncated", 0, -1, 0},
        {"root offset past the end", 0, 0, 0xff},
        {"root offset high byte", 0, 3, 0x7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        if (c.keep == 0 && c.patchAt < 0)
            bad.resize(good.size() / 2);
        else if (c.keep > 0)
            bad.resize(c.keep - 1);
        if (c.patchAt >= 0)
            bad[static_cast<size_t>(c.patchAt)] = c.patch;
        EXPECT_FALSE(verifyLayoutBuffer(bad.data(), bad.size()));
    }

    // Any single flipped byte either still verifies or is refused; never read out of bounds.
    for (size_t i = 0; i < good.size(); ++i) {
        std::vector<uint8_t> bad = good;
        // 0xa5 flips four bits, so the byte does change. The result is dropped, since a changed
        // letter or colour can still verify; a failure shows as a crash or a memory checker's
        // report.
        bad[i] ^= 0xa5;
        (void)verifyLayoutBuffer(bad.data(), bad.size());
    }
}

TEST(LayoutFormatTest, OptionTablesAreCheckedAsTheirKind)
{
    // An option table whose slot 0 holds a number where every kind keeps a string or table offset.
    for (const char* kind : {"Node", "Widget", "SingleNode", "Sprite", "Button"}) {
        SCOPED_TRACE(kind);
        LayoutWriter writer;
        // NodeAction starts with a number, so its slot 0 holds 0x7ffffff0. Taken as the offset
        // that these kinds expect there, it points about 2 GiB ahead, which the verifier must
        // refuse.
        auto wrong = CreateNodeAction(writer.builder, 0x7ffffff0);
        const std::vector<uint8_t> buffer = writer.finish(writer.node(kind, wrong.Union()));
        EXPECT_FALSE(verifyLayoutBuffer(buffer.data(), buffer.size()));
    }

    // The counterpart with matching options must pass, so the refusals above come from the option
    // table and not from how node() and finish() build the rest.
    LayoutWriter right;
    auto single = CreateSingleNodeOptions(right.builder, right.plainOptions("inner"));
    const std::vector<uint8_t> good = right.finish(right.node("SingleNode", single.Union()));
    EXPECT_TRUE(verifyLayoutBuffer(good.data(), good.size()));
}

} // namespace
} // namespace studio
