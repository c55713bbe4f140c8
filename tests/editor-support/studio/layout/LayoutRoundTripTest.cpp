/*
 * Writes studio layouts as FlatBuffers data through the widget readers, then verifies the bytes,
 * builds nodes from them with those same readers and compares the drawing with a golden image.
 * Editor XML goes into writeLayout, which returns a standalone byte copy; readLayout turns those
 * bytes into a node tree one level deep. Both directions find a reader by class name, so the name
 * stored in the file has to match the options table beside it. The second test breaks that match
 * on purpose and expects the verifier to refuse the buffer. The fixture's builder and the
 * serializer's texture list outlive a single write, so they are cleared before a new layout is
 * begun.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor-support/studio/readers/WidgetReaderFixture.h"
#include "core/base/ObjectFactory.h"
#include "editor-support/studio/layout/LayoutVerifier.h"
#include "editor-support/studio/readers/NodeReader.h"
#include "platform/linux/PngWriter.h"
#include "support/GoldenImage.h"
#include "support/TempDir.h"
#include "widgets/Widget.h"

namespace studio::test {
namespace {

// The path starts at the tests directory given by the build, so it does not depend on the working
// directory.
const std::string kBMFontFile = std::string(MICA_TESTS_SOURCE_DIR) + "/../res/demo/pixel.fnt";
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

/// The reader registered for `className`.
NodeReaderProtocol* readerFor(const std::string& className)
{
    // "Button" looks up "ButtonReader". The cast yields null when the created object is not a node
    // reader, and callers check for that.
    return dynamic_cast<NodeReaderProtocol*>(mica::ObjectFactory::getInstance()->createObject(className + "Reader"));
}

class LayoutRoundTripTest : public WidgetReaderFixture {
protected:
    struct Element {
        std::string className;
        std::string xml;
    };

    /// A binary layout of a plain root node holding one node per element, each written by its reader.
    std::vector<uint8_t> writeLayout(const std::vector<Element>& elements)
    {
        // Offsets are only valid inside the buffer they were created in, so the builder is emptied
        // before the first one is made.
        builder.Clear();
        // The readers append image names to this singleton's list while they serialize. Without
        // the clear, names from an earlier layout would end up in this file's texture table.
        FlatBuffersSerialize::getInstance()->getTextures().clear();
        std::vector<flatbuffers::Offset<fbs::NodeTree>> children;
        for (const Element& e : elements) {
            tinyxml2::XMLDocument document;
            EXPECT_EQ(document.Parse(e.xml.c_str()), tinyxml2::XML_SUCCESS) << e.xml;
            NodeReaderProtocol* reader = readerFor(e.className);
            EXPECT_NE(reader, nullptr) << e.className;
            // A gtest ASSERT cannot be used in a function that returns a value, so a missing
            // reader is recorded as a failure and its element is skipped.
            if (reader == nullptr)
                continue;
            // The reader returns an offset without the concrete options type; the next line
            // relabels it as OptionsData so it fits the generic Options table. Only the class name
            // stored beside it tells which table it really is.
            auto data = reader->createOptionsWithFlatBuffers(document.RootElement(), &builder);
            auto options = fbs::CreateOptions(builder, flatbuffers::Offset<fbs::OptionsData>(data.o));
            children.push_back(fbs::CreateNodeTreeDirect(builder, e.className.c_str(), nullptr, options, ""));
        }
        tinyxml2::XMLDocument rootDocument;
        rootDocument.Parse("<N Name=\"root\"/>");
        auto rootData = NodeReader::getInstance()->createOptionsWithFlatBuffers(rootDocument.RootElement(), &builder);
        auto childVector = builder.CreateVector(children);
        auto root = fbs::CreateNodeTree(builder, builder.CreateString("Node"), childVector,
                                        fbs::CreateOptions(builder, flatbuffers::Offset<fbs::OptionsData>(rootData.o)),
                                        builder.CreateString(""));
        // Taken after the element loop, because the readers fill the list during that loop.
        auto textures = builder.CreateVector(FlatBuffersSerialize::getInstance()->getTextures());
        auto pngs = builder.CreateVector(std::vector<flatbuffers::Offset<flatbuffers::String>>());
        builder.Finish(fbs::CreateCSParseBinary(builder, textures, pngs, root));
        return std::vector<uint8_t>(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
    }

    /// The node tree of a verified layout, each node built by the reader of its class.
    static mica::Node* readLayout(const std::vector<uint8_t>& file)
    {
        // Verification comes first because the generated accessors follow offsets in the buffer
        // without checking them.
        EXPECT_TRUE(verifyLayoutBuffer(file.data(), file.size()));
        const fbs::NodeTree* tree = fbs::GetCSParseBinary(file.data())->nodeTree();
        // Undoes the relabelling done when writing: the options are passed on as an untyped table,
        // and the reader chosen by class name interprets the fields.
        auto asTable = [](const fbs::NodeTree* t) {
            return reinterpret_cast<const flatbuffers::Table*>(t->options()->data());
        };
        mica::Node* root = NodeReader::getInstance()->createNodeWithFlatBuffers(asTable(tree));
        // Only direct children are built; writeLayout gives them no children of their own.
        for (const fbs::NodeTree* child : *tree->children()) {
            NodeReaderProtocol* reader = readerFor(child->classname()->str());
            if (mica::Node* node = reader ? reader->createNodeWithFlatBuffers(asTable(child)) : nullptr)
                root->addChild(node);
        }
        return root;
    }
};

TEST_F(LayoutRoundTripTest, EveryWidgetKindFromEditorXmlGolden)
{
    // A character map of four 6 x 8 cells: red, green, blue, white.
    mica::test::TempDir dir{"mica-layout-round-trip"};
    // The atlas element refers to this file by path, so the directory object stays in scope until
    // drawing is done.
    const std::string charMap = (dir.path() / "cells.png").string();
    std::vector<uint8_t> cells;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 24; ++x) {
            // Six columns per cell: x = 5 is still cell 0 (red), x = 6 starts cell 1 (green), and
            // x = 18 to 23 is cell 3, where the three colour channels are 255.
            const int cell = x / 6;
            cells.insert(cells.end(), {uint8_t(cell == 0 || cell == 3 ? 255 : 0), uint8_t(cell == 1 || cell == 3 ? 255 : 0),
                                       uint8_t(cell >= 2 ? 255 : 0), 255});
        }
    }
    ASSERT_TRUE(mica::PngWriter::writeRGBA(charMap, 24, 8, cells));

    // Puts a Position element where the text has "%P". The marker has to be present: find would
    // otherwise return npos and replace would throw.
    auto place = [](std::string xml, int x, int y) {
        const std::string position = "<Position X=\"" + std::to_string(x) + "\" Y=\"" + std::to_string(y) + "\"/>";
        return xml.replace(xml.find("%P"), 2, position);
    };
    const std::vector<Element> elements = {
        {"ImageView", place(R"(<I Name="image">%P<FileData Type="PlistSubImage" Path="image" Plist="w.plist"/></I>)", 0, 44)},
        {"Button", place(R"(<B Name="button">%P<NormalFileData Type="PlistSubImage" Path="other" Plist="w.plist"/></B>)", 22, 44)},
        {"CheckBox", place(R"(<C CheckedState="True">%P<NormalBackFileData Type="PlistSubImage" Path="image"/>
                              <NodeNormalFileData Type="PlistSubImage" Path="ball"/></C>)", 44, 44)},
        {"LoadingBar", place(R"(<L ProgressInfo="50">%P<ImageFileData Type="PlistSubImage" Path="progress"/></L>)", 2, 32)},
        {"Slider", place(R"(<S PercentInfo="50">%P<BackGroundData Type="PlistSubImage" Path="bar"/>
                            <BallNormalData Type="PlistSubImage" Path="ball"/>
                            <ProgressBarData Type="PlistSubImage" Path="progress"/></S>)", 2, 18)},
        {"TextAtlas", place("<A CharWidth=\"6\" CharHeight=\"8\" StartChar=\"0\" LabelText=\"0123\">%P"
                            "<LabelAtlasFileImage_CNB Path=\"" + charMap + "\"/></A>", 44, 32)},
        {"TextBMFont", place("<F LabelText=\"A\">%P<LabelBMFontFile_CNB Path=\"" + kBMFontFile + "\"/></F>", 46, 4)},
        {"Text", place(std::string("<T LabelText=\"Hi\" FontSize=\"12\">%P<FontResource Path=\"") + kFontFile + "\"/></T>",
                       4, 0)},
    };

    const std::vector<uint8_t> file = writeLayout(elements);
    const auto* layout = fbs::GetCSParseBinary(file.data());
    ASSERT_NE(layout->textures(), nullptr);
    // The image view and the button give 1 each, the check box 2, the loading bar 1 and the slider
    // 3, which makes 8. The atlas and the two font texts add none.
    EXPECT_EQ(layout->textures()->size(), 8u) << "one entry per sprite-frame image, with or without a sheet";
    EXPECT_EQ(layout->textures()->Get(0)->str(), "w.plist");

    mica::Node* root = readLayout(file);
    // readLayout leaves out a child whose reader is missing or returns null, so a lower count
    // reveals a widget that could not be built.
    ASSERT_EQ(root->getChildrenCount(), elements.size());
    EXPECT_NE(root->getChildByName("button"), nullptr);
    drawFrame(root);
    // The two probes lie just inside the positions given above, (0, 44) and (22, 44), and name the
    // failing widget where the golden comparison covers the whole frame.
    EXPECT_EQ(pixel(5, 50), (mica::test::Rgba{255, 0, 255, 255})) << "the image view";
    EXPECT_EQ(pixel(30, 50), (mica::test::Rgba{0, 255, 255, 255})) << "the button";
    EXPECT_TRUE(mica::test::matchesGolden("editor-support/studio/layout/goldens/layout_widgets.png", kFrame, kFrame, frame(),
                                          {8, 0.01}));
}

TEST_F(LayoutRoundTripTest, WidgetOptionTablesAreVerifiedAsTheirKind)
{
    // A Button node whose options are a bare WidgetOptions: its slot 1 (normalData) would be read as a
    // table where the name string lies; the verifier refuses the buffer before any reader sees it.
    builder.Clear();
    tinyxml2::XMLDocument document;
    document.Parse(R"(<B Name="looks like a table"/>)");
    // The plain widget reader writes the table, while the node below claims to be a Button.
    auto data = WidgetReader::getInstance()->createOptionsWithFlatBuffers(document.RootElement(), &builder);
    auto tree = fbs::CreateNodeTreeDirect(builder, "Button", nullptr,
                                          fbs::CreateOptions(builder, flatbuffers::Offset<fbs::OptionsData>(data.o)), "");
    builder.Finish(fbs::CreateCSParseBinary(builder, 0, 0, tree));
    EXPECT_FALSE(verifyLayoutBuffer(builder.GetBufferPointer(), builder.GetSize()));

    // The counterpart to the refusal: the eight kinds pass, six of them from an element with no
    // attributes or children. writeLayout clears the shared builder, so the bad buffer has to be
    // checked before this call.
    const std::vector<uint8_t> good = writeLayout(
        {{"Button", R"(<B ButtonText="t"><NormalFileData Type="PlistSubImage" Path="p" Plist="s.plist"/></B>)"},
         {"ImageView", R"(<I Scale9Enable="True"/>)"}, {"CheckBox", "<C/>"}, {"LoadingBar", "<L/>"}, {"Slider", "<S/>"},
         {"Text", "<T/>"}, {"TextAtlas", "<A/>"}, {"TextBMFont", "<F/>"}});
    EXPECT_TRUE(verifyLayoutBuffer(good.data(), good.size()));
}

} // namespace
} // namespace studio::test
