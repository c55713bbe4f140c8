/*
 * Checks how RichText breaks its elements into lines and places them, mostly by reading back
 * positions, sizes and strings without drawing. A test builds a widget, either unbounded or of a
 * fixed size, adds elements, calls formatText and looks at the resulting renderers through a probe
 * subclass. A monospace face and plain nodes of known size turn many expected numbers into simple
 * sums. Calling formatText again lays out anew after an element or the size has changed, but not
 * after a change of vertical space alone. The last test draws a paragraph and compares it with a
 * stored image.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/base/StringUtils.h"
#include "platform/linux/PngWriter.h"
#include "renderer/gl/SpriteGLFixture.h"
#include "support/GoldenImage.h"
#include "support/TempDir.h"
#include "text/Label.h"
#include "widgets/RichText.h"

namespace mica {
namespace {

using ui::RichElementCustomNode;
using ui::RichElementImage;
using ui::RichElementText;
using ui::RichText;
// Every glyph of this face is 10 units wide at size 17.
constexpr const char* kMonoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* kSerifFont = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
constexpr const char* kCJKFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

/// Lays out without drawing and reads the placed renderers back.
class ProbeRichText : public RichText {
public:
    // The result is autoreleased, so tests hold it as a plain pointer and never release it.
    static ProbeRichText* create()
    {
        auto* r = new ProbeRichText();
        r->init();
        r->autorelease();
        return r;
    }
    // Indices count renderers, not elements: a run split over three lines takes three places, and
    // an element that yields no renderer takes none.
    const Vector<Node*>& placed() const { return m_elementRenderersContainer->getChildren(); }
    /// The strings of the placed labels, in order.
    std::vector<std::string> strings() const
    {
        // The cast passes over images and custom nodes, so the result can be shorter than
        // placed().
        std::vector<std::string> result;
        for (Node* n : placed())
            if (auto* label = dynamic_cast<Label*>(n))
                result.push_back(label->getString());
        return result;
    }
};

// A node that draws nothing and has an exact size, so that expected positions do not depend on
// font metrics.
Node* box(float width, float height)
{
    Node* node = Node::create();
    node->setContentSize(Size(width, height));
    return node;
}

// Turning content adaption off makes the given width the limit at which lines wrap; a probe
// straight from create() puts everything on one line. The height matters too, as lines are stacked
// downwards from its top edge.
ProbeRichText* wrapping(float width, float height)
{
    ProbeRichText* rich = ProbeRichText::create();
    rich->ignoreContentAdaptWithSize(false);
    rich->setContentSize(Size(width, height));
    return rich;
}

using RichTextTest = test::SpriteGLFixture;

TEST_F(RichTextTest, WithoutAWidthEverythingGoesOnOneLine)
{
    ProbeRichText* rich = ProbeRichText::create();
    EXPECT_EQ(rich->getDescription(), "RichText");
    rich->pushBackElement(RichElementText::create(1, Color3B::RED, 128, "Hello", kMonoFont, 17));
    rich->pushBackElement(RichElementCustomNode::create(2, Color3B::GREEN, 255, box(30, 40)));
    rich->formatText();
    ASSERT_EQ(rich->placed().size(), 2);
    Node* label = rich->placed().at(0);
    EXPECT_EQ(label->getColor(), Color3B::RED);
    EXPECT_EQ(label->getOpacity(), 128);
    const float labelWidth = label->getContentSize().width;
    EXPECT_EQ(labelWidth, 50);
    EXPECT_EQ(rich->placed().at(1)->getPosition(), Vec2(labelWidth, 0));
    EXPECT_EQ(rich->placed().at(1)->getColor(), Color3B::GREEN) << "one line: every renderer takes its colour";
    // The width is 5 glyphs x 10 + 30 = 80, and the height is that of the tallest renderer, the
    // 40-high box.
    EXPECT_EQ(rich->getContentSize(), Size(80, 40));
}

TEST_F(RichTextTest, AnOverflowingRunIsSplitAtTheEstimatedCharacter)
{
    ProbeRichText* rich = wrapping(100, 200);
    const std::string run = "abcdefghijklmnopqrstuvwxy";
    rich->pushBackElement(RichElementText::create(0, Color3B::WHITE, 255, run, kMonoFont, 17));
    rich->formatText();
    // 250 wide on a line of 100: 25 x (1 - 150 / 250) = 10 stay, then 15 x (1 - 50 / 150) = 10, then 5.
    EXPECT_EQ(rich->strings(), (std::vector<std::string>{"abcdefghij", "klmnopqrst", "uvwxy"}));
    // Wrapping into three lines leaves the size as it was set; only the unbounded widget takes the
    // size of its content.
    EXPECT_EQ(rich->getContentSize(), Size(100, 200));
}

TEST_F(RichTextTest, LinesAreBottomAlignedBelowTheVerticalSpace)
{
    ProbeRichText* rich = wrapping(100, 100);
    rich->setVerticalSpace(5);
    Node* low = box(30, 10);
    Node* high = box(60, 20);
    Node* second = box(60, 30);
    rich->pushBackElement(RichElementCustomNode::create(0, Color3B::WHITE, 255, high));
    rich->pushBackElement(RichElementCustomNode::create(0, Color3B::WHITE, 255, second));
    // The boxes need 60 + 60 = 120 of 100 units, so the second one wraps. Each line goes down by
    // the space plus its own height: 100 - 5 - 20 = 75, then 75 - 5 - 30 = 40.
    rich->formatText();
    EXPECT_EQ(high->getPosition(), Vec2(0, 75));
    EXPECT_EQ(second->getPosition(), Vec2(0, 40));

    rich->setVerticalSpace(0);
    rich->formatText();
    EXPECT_EQ(high->getPosition(), Vec2(0, 75)) << "the space alone does not redo the layout";
    // Inserting an element makes the next formatText lay out again, and only then does the space
    // of 0 count. The first line now holds 30 + 60 = 90 units and is 20 high, so it sits at 100 -
    // 20 = 80 and the second at 80 - 30 = 50.
    rich->insertElement(RichElementCustomNode::create(0, Color3B::WHITE, 255, low), 0);
    rich->formatText();
    EXPECT_EQ(low->getPosition(), Vec2(0, 80)) << "a 10-high node on the first line, below a 20-high one";
    EXPECT_EQ(high->getPosition(), Vec2(30, 80));
    EXPECT_EQ(second->getPosition(), Vec2(0, 50));
}

TEST_F(RichTextTest, NodesThatDoNotFitStartALine)
{
    ProbeRichText* rich = wrapping(100, 100);
    Node* wide = box(150, 10);
    Node* next = box(10, 10);
    rich->pushBackElement(RichElementCustomNode::create(0, Color3B::WHITE, 255, wide));
    rich->pushBackElement(RichElementCustomNode::create(0, Color3B::WHITE, 255, next));
    // The line left empty before the wide box adds no height: 100 - 10 = 90. The box overdraws the
    // width by 50, so the next one finds no room beside it and goes to 90 - 10 = 80.
    rich->formatText();
    EXPECT_EQ(wide->getPosition(), Vec2(0, 90)) << "even on an empty line a node too wide starts a new one";
    EXPECT_EQ(next->getPosition(), Vec2(0, 80)) << "and the next element goes further down";
}

/// Every placed renderer lies in the widget's own rectangle, the first at its top left.
void expectLinesInside(const ProbeRichText* rich)
{
    // The bounding box is in the parent's coordinates and the corners below are in world
    // coordinates. The two can be compared because the callers never give the widget a parent.
    const Rect own = rich->getBoundingBox();
    // Needs at least one placed renderer, which the callers assert first.
    const Node* container = rich->placed().at(0)->getParent();
    for (long i = 0; i < rich->placed().size(); ++i) {
        const Node* label = rich->placed().at(i);
        const Vec2 low = container->convertToWorldSpace(label->getPosition());
        // Takes the position as the renderer's lower left corner, so adding the size gives the
        // upper right one.
        const Vec2 high = container->convertToWorldSpace(
            label->getPosition() + Vec2(label->getContentSize().width, label->getContentSize().height));
        EXPECT_GE(low.x, own.getMinX()) << i;
        EXPECT_GE(low.y, own.getMinY()) << i;
        EXPECT_LE(high.x, own.getMaxX()) << i;
        EXPECT_LE(high.y, own.getMaxY()) << i;
        // The top edge matches exactly only if the first run is as tall as its line, which holds
        // here because the callers use one font and size throughout.
        if (i == 0) {
            EXPECT_EQ(low.x, own.getMinX()) << "the first run starts at the left edge";
            EXPECT_EQ(high.y, own.getMaxY()) << "the first line is at the top";
        }
    }
}

TEST_F(RichTextTest, LinesLieInTheWidgetsRectangleWhateverItsAnchor)
{
    // A left-aligned chat line has anchor (0, 0); the anchor may also change after a layout.
    const Vec2 anchors[] = {Vec2(0, 0), Vec2(0.5f, 0.5f), Vec2(1, 1), Vec2(0, 1), Vec2(1, 0)};
    // Two wrap modes, two moments of setting the anchor and five anchors give 20 layouts. With the
    // anchor set last there is no further formatText, so lines already placed have to move with
    // it.
    for (bool wraps : {true, false})
        for (bool afterLayout : {false, true})
            for (const Vec2& anchor : anchors) {
                SCOPED_TRACE(testing::Message() << (wraps ? "400 x 40" : "one line") << ", anchor (" << anchor.x
                                                << ", " << anchor.y << ")" << (afterLayout ? " set after layout" : ""));
                ProbeRichText* rich = wraps ? wrapping(400, 40) : ProbeRichText::create();
                rich->setPosition(Vec2(100, 300));
                if (!afterLayout)
                    rich->setAnchorPoint(anchor);
                rich->pushBackElement(RichElementText::create(0, Color3B::WHITE, 255, "Hello", kMonoFont, 17));
                rich->pushBackElement(RichElementText::create(0, Color3B::WHITE, 255, " there", kMonoFont, 17));
                rich->formatText();
                if (afterLayout)
                    rich->setAnchorPoint(anchor);
                // The runs are 50 and 60 wide, 110 together, so they stay on one line even in the
                // 400-wide widget and each gives one renderer.
                ASSERT_EQ(rich->placed().size(), 2);
                expectLinesInside(rich);
            }
}

TEST_F(RichTextTest, LinesFollowASizeGivenAfterTheLayout)
{
    // A row measured with formatText, then sized by its list or a percent layout: the lines are laid
    // out again in the new rectangle at the next draw, whatever the anchor.
    const Vec2 anchors[] = {Vec2(0, 0), Vec2(0.5f, 0.5f), Vec2(1, 1)};
    for (const Vec2& anchor : anchors) {
        SCOPED_TRACE(testing::Message() << "anchor (" << anchor.x << ", " << anchor.y << ")");
        ProbeRichText* rich = wrapping(400, 40);
        rich->setAnchorPoint(anchor);
        rich->setPosition(Vec2(100, 300));
        // 18 characters are 180 units wide: one line at the first width of 400, but too long for
        // the 100 set below. A layout kept from before would stick out on the right.
        rich->pushBackElement(RichElementText::create(0, Color3B::WHITE, 255, "Hello there friend", kMonoFont, 17));
        rich->formatText();
        rich->setContentSize(Size(100, 80));
        rich->formatText();
        ASSERT_FALSE(rich->placed().empty());
        expectLinesInside(rich);
        // The same size again (a layout pass every frame) does not lay the lines out again.
        const Node* first = rich->placed().at(0);
        rich->setContentSize(Size(100, 80));
        rich->formatText();
        // Comparing the pointer rather than the position catches a needless rebuild, which would
        // look the same on screen.
        EXPECT_EQ(rich->placed().at(0), first);
    }
}

TEST_F(RichTextTest, SystemFontRunsKeepTheirBlanks)
{
    // "Welcome to " + "Greenvale" is as wide as the whole text, not "Welcome toGreenvale".
    ProbeRichText* rich = ProbeRichText::create();
    rich->pushBackElement(RichElementText::create(0, Color3B::WHITE, 255, "Welcome to ", "Arial", 20));
    rich->pushBackElement(RichElementText::create(0, Color3B::WHITE, 255, "Greenvale", "Arial", 20));
    rich->formatText();
    Label* whole = Label::createWithSystemFont("Welcome to Greenvale", "Arial", 20);
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(rich->placed().size(), 2);
    // Each run's bitmap is rounded up to whole pixels on its own.
    EXPECT_NEAR(rich->getContentSize().width, whole->getContentSize().width, 1.0f);
    // The second run starts where the full first run ends, its trailing blank included.
    EXPECT_EQ(rich->placed().at(1)->getPositionX(), rich->placed().at(0)->getContentSize().width);

    // Gives -1 when no label could be made, so a failure shows up as a wrong width instead of a
    // null access.
    const auto width = [](const char* text) {
        Label* label = Label::createWithSystemFont(text, "Arial", 20);
        return label ? label->getContentSize().width : -1.0f;
    };
    // A blank between two letters cannot be trimmed as an outer one might be, so this difference
    // serves as the reference width for the checks below.
    const float blank = width("a b") - width("ab");
    // The blank has to be wider than the tolerances of 1 and 2 below, or a dropped blank could
    // still pass.
    EXPECT_GT(blank, 3.0f);
    EXPECT_NEAR(width("ab "), width("ab") + blank, 1.0f) << "a trailing blank";
    EXPECT_NEAR(width(" ab"), width("ab") + blank, 1.0f) << "a leading blank";
    EXPECT_NEAR(width("  "), 2 * blank, 2.0f) << "blanks alone";
}

TEST_F(RichTextTest, RunsTooNarrowForOneCharacterStillEnd)
{
    // Both widths are below the 10 units of one glyph, so the estimate alone would leave no
    // character on the line. At least one has to be taken each time, or the splitting would never
    // come to an end.
    const float widths[] = {0, 5};
    for (float width : widths) {
        ProbeRichText* rich = wrapping(width, 100);
        rich->pushBackElement(RichElementText::create(0, Color3B::WHITE, 255, "abc", kMonoFont, 17));
        rich->pushBackElement(RichElementText::create(0, Color3B::WHITE, 255, "d", kMonoFont, 17));
        rich->formatText();
        EXPECT_EQ(rich->strings(), (std::vector<std::string>{"a", "b", "c", "d"})) << "width " << width;
        // Starts far above any line of a 100-high widget, so the first comparison holds.
        float previousY = 1000;
        for (Node* n : rich->placed()) {
            EXPECT_LT(n->getPositionY(), previousY) << "one character per line";
            previousY = n->getPositionY();
        }
    }
}

TEST_F(RichTextTest, MultiByteTextIsSplitBetweenCharacters)
{
    ProbeRichText* rich = wrapping(70, 200);
    // 14 characters of three UTF-8 bytes each; a cut at a byte position could fall inside one of
    // them.
    const std::string run = "漢字とかなの混じった文章です";
    rich->pushBackElement(RichElementText::create(0, Color3B::WHITE, 255, run, kCJKFont, 16));
    rich->formatText();
    const std::vector<std::string> pieces = rich->strings();
    // With a single piece nothing would have been split and the checks below would prove nothing.
    ASSERT_GT(pieces.size(), 1u);
    std::string joined;
    for (const std::string& piece : pieces) {
        EXPECT_GT(StringUtils::getCharacterCountInUTF8String(piece), 0) << "whole characters only";
        std::u16string utf16;
        EXPECT_TRUE(StringUtils::UTF8ToUTF16(piece, utf16)) << piece;
        joined += piece;
    }
    // Joining the pieces shows that no character is lost or doubled at a cut.
    EXPECT_EQ(joined, run);
}

TEST_F(RichTextTest, ElementsWithoutARendererAreLeftOutAndIndicesAreChecked)
{
    ProbeRichText* rich = wrapping(100, 100);
    rich->pushBackElement(RichElementImage::create(0, Color3B::WHITE, 255, "no/such/image.png"));
    rich->pushBackElement(RichElementText::create(0, Color3B::WHITE, 255, "ok", kMonoFont, 17));
    rich->formatText();
    EXPECT_EQ(rich->placed().size(), 1) << "the missing image is skipped";
    EXPECT_EQ(rich->strings(), std::vector<std::string>{"ok"});

    // With two elements an insertion takes index 0 to 2 and a removal 0 to 1. These five calls lie
    // just outside those ranges or pass null, and each leaves the list as it was.
    rich->insertElement(RichElementText::create(0, Color3B::WHITE, 255, "x", kMonoFont, 17), -1);
    rich->insertElement(RichElementText::create(0, Color3B::WHITE, 255, "x", kMonoFont, 17), 3);
    rich->insertElement(nullptr, 0);
    rich->removeElement(2);
    rich->removeElement(-1);
    // The image element still counts, although it has no renderer.
    EXPECT_EQ(rich->getElementCount(), 2);
    // An index equal to the count appends. Removing index 0 afterwards drops the image element,
    // which leaves "ok" and "z".
    rich->insertElement(RichElementText::create(0, Color3B::WHITE, 255, "z", kMonoFont, 17), 2);
    rich->removeElement(0);
    EXPECT_EQ(rich->getElementCount(), 2);
    rich->formatText();
    EXPECT_EQ(rich->strings(), (std::vector<std::string>{"ok", "z"}));
}

TEST_F(RichTextTest, FontSizesThatAreNoNumberOrOutOfRangeFormatWithoutFault)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (const float size : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f}) {
        ProbeRichText* rich = wrapping(100, 100);
        rich->pushBackElement(RichElementText::create(0, Color3B::WHITE, 255, "W", kMonoFont, size));
        rich->pushBackElement(RichElementText::create(0, Color3B::WHITE, 255, "ok", kMonoFont, 17));
        rich->formatText();
        // Only the last string is compared: the run with the odd size may give a renderer or none,
        // but it must not stop the run after it.
        EXPECT_EQ(rich->strings().back(), "ok") << size;
    }
}

TEST_F(RichTextTest, ParagraphGolden)
{
    // Has to stay in scope until the frame is drawn, as the image element is given only the path
    // of a file in it.
    test::TempDir dir{"mica-richtext"};
    const std::string image = (dir.path() / "square.png").string();
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 12 * 12; ++i)
        pixels.insert(pixels.end(), {255, 160, 0, 255});
    ASSERT_TRUE(PngWriter::writeRGBA(image, 12, 12, pixels));

    RichText* rich = RichText::create();
    rich->ignoreContentAdaptWithSize(false);
    // Narrow enough that the mixed runs wrap, so the picture covers several fonts, an image and
    // split multi-byte text together.
    rich->setContentSize(Size(60, 60));
    rich->setPosition(Vec2(32, 32)); // centred

    rich->setVerticalSpace(1);
    rich->pushBackElement(RichElementText::create(0, Color3B::WHITE, 255, "Mix ", kMonoFont, 10));
    rich->pushBackElement(RichElementText::create(0, Color3B(255, 255, 0), 255, "Serif", kSerifFont, 12));
    rich->pushBackElement(RichElementImage::create(0, Color3B::WHITE, 255, image));
    rich->pushBackElement(RichElementText::create(0, Color3B(0, 255, 255), 255, "漢字とかなの文章", kCJKFont, 12));
    // No formatText call comes before this: drawing has to bring the layout up to date by itself.
    drawFrame(rich);
    EXPECT_TRUE(test::matchesGolden("widgets/goldens/rich_text_paragraph.png", kFrame, kFrame, frame(), {8, 0.01}));
}

} // namespace
} // namespace mica
