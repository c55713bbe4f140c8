/*
 * Builds labels from small fonts written on the spot and from a real TrueType face, then checks
 * line breaks, pen positions, sizes, shader programs, logs and font atlases. The character map
 * used in many tests has cells of 10 x 20 pixels, so expected widths are 10 times the letters in a
 * line. Setters leave the layout for later, and a query such as getContentSize, or updateContent,
 * carries it out, which is why many tests call one before they look at letters. A subclass of the
 * label opens its layout results to the tests without starting a layout itself. Atlases are shared
 * through a cache, so comparing pointers and reference counts shows which ones were built.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/base/Settings.h"
#include "core/base/StringUtils.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "scene/Sprite.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "text/FontAtlas.h"
#include "text/FontAtlasCache.h"
#include "text/Label.h"
#include "text/TextTestSupport.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The two conditions are nested because a preprocessor that lacks __has_feature cannot parse the
// call, even behind a defined() check in the same expression.
#define MICA_HAS_MALLOC_HOOKS 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace mica {
namespace {

// A label that shows what the layout made.
class InspectLabel : public Label {
public:
    // The label's reference goes to the autorelease pool, so tests use the plain pointer and do
    // not release it. It has no font yet: the caller picks one with setCharMap, setBMFontFilePath
    // or a TTF configuration.
    static InspectLabel* create()
    {
        auto* label = new InspectLabel();
        label->autorelease();
        return label;
    }
    // Converts the label's working text, with the line feeds that wrapping put in, to UTF-8. It
    // starts no layout, so wrapping shows here after a query such as getStringNumLines has run
    // one.
    std::string currentText() const
    {
        std::string text;
        StringUtils::UTF16ToUTF8(m_currentUTF16String, text);
        return text;
    }
    // The entries of the last layout, line feeds included. It is 0 before the first layout and
    // keeps the old count after setString until the next one.
    int letterCount() const { return m_limitShowCount; }
    // The atlas held, without taking a deferred one.
    FontAtlas* heldAtlas() const { return m_fontAtlas; }
    // The index is the character's place in the laid-out text, where a line feed takes an entry of
    // its own: in "ab\nabcd" the second line starts at 3. Run the layout first, since this only
    // reads.
    const LetterInfo& letter(int i) const { return m_lettersInfo.at(i); }
};

// GoogleTest makes a new fixture object for each test, so each one writes its fonts into an m_dir
// of its own.
class LabelTest : public test::TextGLTest {
protected:
    void SetUp() override
    {
        TextGLTest::SetUp();
        // 10 x 20 cells for the characters from the space up: every letter advances 10 pixels.
        m_charMapImage = (m_dir.path() / "cells.png").string();
        // 160 x 120 pixels give 16 columns and 6 rows: 96 cells, for the codes 32 to 127. A
        // character beyond them, such as the é in the wrapping cases, has no glyph.
        writeImage(m_charMapImage, 160, 120);
    }

    // Returns a label with font and text set but nothing laid out, so a test can still change
    // widths, alignment or kerning before the first layout.
    InspectLabel* charMapLabel(const std::string& text)
    {
        InspectLabel* label = InspectLabel::create();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function has to return a label.
        EXPECT_TRUE(label->setCharMap(m_charMapImage, 10, 20, ' '));
        label->setString(text);
        return label;
    }

    // A bitmap font with the letters a, b, space and two CJK characters, 10 pixels each.
    std::string cjkFont()
    {
        // The page image lies beside the font file, which names it without a directory.
        writeImage((m_dir.path() / "cjk.png").string(), 64, 32);
        const std::string path = (m_dir.path() / "cjk.fnt").string();
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before a label reads it. The space has no width but an advance of 10: it takes up room
        // without showing anything.
        std::ofstream(path) << "common lineHeight=20 base=16\npage id=0 file=\"cjk.png\"\n"
                            << "char id=97 x=0 y=0 width=10 height=16 xoffset=0 yoffset=0 xadvance=10\n"
                            << "char id=98 x=10 y=0 width=10 height=16 xoffset=0 yoffset=0 xadvance=10\n"
                            << "char id=32 x=20 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=10\n"
                            << "char id=20013 x=30 y=0 width=10 height=16 xoffset=0 yoffset=0 xadvance=10\n"
                            << "char id=25991 x=40 y=0 width=10 height=16 xoffset=0 yoffset=0 xadvance=10\n";
        return path;
    }

    test::TempDir m_dir{"mica-label"};
    std::string m_charMapImage;
};

TEST_F(LabelTest, LinesAndWrapping)
{
    // The table gives the text and the two wrapping settings, then the text and line count
    // expected after layout. A maxLineWidth of 0 sets no limit.
    struct Case {
        const char* name;
        std::string text;
        unsigned maxLineWidth;
        bool breakWithoutSpace;
        std::string laidOut;
        int lines;
    };
    // Widths are 10 pixels a letter. "hello world" at 60 breaks because the w would end at 70, and
    // the line feed takes the place of the space. "ab cd" is exactly 50 wide and still fits in 50.
    // At a width of 5 no letter fits, yet each line still gets one, so the layout moves forward.
    // The é is dropped before measuring, so "abc" fills the 30 pixels and d moves down.
    const std::vector<Case> cases = {
        {"empty", "", 0, false, "", 0},
        {"two lines", "a\nb", 0, false, "a\nb", 2},
        {"trailing line feed", "a\n", 0, false, "a\n", 1},
        {"fits", "hello world", 200, false, "hello world", 1},
        {"wraps at the space", "hello world", 60, false, "hello\nworld", 2},
        {"long word stays whole", "abcdef", 30, false, "abcdef", 1},
        {"breaks inside words when allowed", "abcdef", 30, true, "abc\ndef", 2},
        {"line narrower than a letter", "abc", 5, true, "a\nb\nc\n", 3},
        {"three words", "ab cd ef", 50, false, "ab cd\nef", 2},
        {"kept line feed", "ab\ncd ef", 50, false, "ab\ncd ef", 2},
        {"missing letter dropped", "a\xC3\xA9"
                                   "bc d",
         30, false, "abc\nd", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture logs;
        InspectLabel* label = charMapLabel(c.text);
        label->setLineBreakWithoutSpace(c.breakWithoutSpace);
        label->setMaxLineWidth(c.maxLineWidth);
        // This query runs the layout that the next check reads, so the two stay in this order.
        EXPECT_EQ(label->getStringNumLines(), c.lines);
        EXPECT_EQ(label->currentText(), c.laidOut);
        EXPECT_EQ(label->getString(), c.text) << "the given text is kept";
    }
}

// Each CJK character counts as a word of its own. The text is 40 pixels wide for a limit of 30, so
// "ab" moves down whole, although the a alone would have fitted. Taken as one word, the text would
// have stayed on one line like "abcdef" in the wrapping cases.
TEST_F(LabelTest, CJKCharacterEndsAWord)
{
    InspectLabel* label = InspectLabel::create();
    ASSERT_TRUE(label->setBMFontFilePath(cjkFont()));
    // The literal is split because a and b are hex digits and would otherwise be read as part of
    // the \x87 escape.
    label->setString("\xE4\xB8\xAD\xE6\x96\x87"
                     "ab");
    label->setMaxLineWidth(30);
    EXPECT_EQ(label->getStringNumLines(), 2);
    EXPECT_EQ(label->currentText(), "\xE4\xB8\xAD\xE6\x96\x87\nab");

    // CJK characters break anywhere, even when wrapping at spaces.
    label->setString("\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87");
    // The limit of 30 from above still holds: three characters fill the first line and the fourth
    // starts the second.
    EXPECT_EQ(label->getStringNumLines(), 2);
    EXPECT_EQ(label->currentText(), "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\n\xE6\x96\x87");
}

TEST_F(LabelTest, PenPositionsAndContentSize)
{
    InspectLabel* label = charMapLabel("abc");
    // Asking for the size runs the layout, so the letters can be read after it.
    EXPECT_EQ(label->getContentSize(), Size(30, 20));
    ASSERT_EQ(label->letterCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // The y is the letter's top edge measured up from the label's bottom, which is the full 20
        // pixels for a single line.
        EXPECT_EQ(label->letter(i).position, Vec2(10.0f * i, 20)) << i;
        EXPECT_EQ(label->letter(i).contentSize, Size(10, 20));
    }

    label->setAdditionalKerning(2);
    // Three advances of 10 plus two gaps of 2 make 34.
    EXPECT_EQ(label->getContentSize(), Size(34, 20)) << "the extra advance after the last letter does not count";
    // Two advances of 10 + 2 lie before the third letter.
    EXPECT_EQ(label->letter(2).position.x, 24.0f);

    // Positions are stored in points.
    Director::getInstance()->setContentScaleFactor(2.0f);
    label->setString("ab");
    // letter() reads stored entries and would still show the layout of "abc" without this call.
    label->updateContent();
    EXPECT_EQ(label->letter(1).position.x, 6.0f) << "(10 + 2) pixels at scale 2";
}

#ifdef MICA_HAS_MALLOC_HOOKS
// The sanitizer's allocator calls these on every allocation of any thread; only this thread's
// allocations while counting are taken.
thread_local bool t_countAllocations = false;
thread_local long t_allocations = 0;
// Runs inside the allocator, so it must not allocate: that would call the hook again. It just
// tests a flag and adds to a counter.
void countAllocation(const volatile void*, size_t)
{
    if (t_countAllocations)
        ++t_allocations;
}
// The hooks are installed as a pair, so frees need a function too, although they are not counted.
void ignoreFree(const volatile void*) {}
#endif

TEST_F(LabelTest, ATextChangedEveryFrameReusesTheLabelsBuffers)
{
#ifndef MICA_HAS_MALLOC_HOOKS
    GTEST_SKIP() << "allocations are counted through the sanitizer's allocator hooks";
#else
    Label* label = Label::createWithBMFont(cjkFont(), "");
    ASSERT_NE(label, nullptr);
    // The longest text first: the buffers grow to it once.
    const std::vector<std::string> texts{"ab ab ab ab ab ab ab", "ba ba ba ba ba ba ba", "ab ab", "", "\xe4\xb8\xad b a"};
    // The warm-up round lays out each text once, so that buffers and glyphs are in place before
    // counting starts.
    for (const std::string& text : texts) {
        label->setString(text);
        label->updateContent();
    }
    __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree);
    t_allocations = 0;
    // Neighbouring texts differ, also from the last back to the first, so each setString brings a
    // real change.
    for (int frame = 0; frame < 3; ++frame)
        for (const std::string& text : texts) {
            // The flag is up just for these two calls, which keeps allocations made by the test
            // itself out of the count.
            t_countAllocations = true;
            label->setString(text);
            label->updateContent();
            t_countAllocations = false;
        }
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
    EXPECT_EQ(t_allocations, 0);
    // Shows that the last text really arrived, so the zero count does not come from calls that did
    // nothing.
    EXPECT_EQ(label->getString(), "\xe4\xb8\xad b a");
#endif
}

TEST_F(LabelTest, ALineFeedAtTheEndDoesNotWidenABitmapFontLabel)
{
    // Glyphs wider than their advance: the last one counts in full.
    writeImage((m_dir.path() / "wide.png").string(), 64, 32);
    const std::string path = (m_dir.path() / "wide.fnt").string();
    std::ofstream(path) << "common lineHeight=20 base=16\npage id=0 file=\"wide.png\"\n"
                        << "char id=97 x=0 y=0 width=14 height=16 xoffset=0 yoffset=0 xadvance=10\n";
    // "aa" measures 10 + 14 = 24: one advance, then the full width of the last glyph. A line feed
    // after it must not add to that. The font has no z, so that text's second line stays empty,
    // and in the last text "aa" is the widest line.
    for (const char* text : {"aa\n", "aa\n\n", "aa\nz", "a\naa\n"}) {
        SCOPED_TRACE(text);
        Label* plain = Label::createWithBMFont(path, "aa");
        Label* fed = Label::createWithBMFont(path, text);
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(fed, nullptr);
        plain->updateContent();
        fed->updateContent();
        EXPECT_EQ(fed->getContentSize().width, plain->getContentSize().width);
        EXPECT_EQ(plain->getContentSize().width, 24.0f);
    }
}

TEST_F(LabelTest, VerticalAlignmentInACutBox)
{
    struct Case {
        TextVAlignment alignment;
        float firstLetterTop;
    };
    for (const Case& c : {Case{TextVAlignment::TOP, 10}, Case{TextVAlignment::CENTER, 5}, Case{TextVAlignment::BOTTOM, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.alignment));
        InspectLabel* label = charMapLabel("ab");
        // A width of 0 leaves the width to the text, here two letters of 10 pixels, while the
        // height is fixed at 10.
        label->setDimensions(0, 10);
        label->setVerticalAlignment(c.alignment);
        EXPECT_EQ(label->getContentSize(), Size(20, 10)) << "the height is the box's";
        EXPECT_EQ(label->letter(0).position.y, c.firstLetterTop);
    }

    // The line below the box's last line is not laid out at all.
    InspectLabel* label = charMapLabel("a\nb\nc");
    label->setDimensions(0, 20);
    label->updateContent();
    // The box holds one line of 20 pixels. The two entries are the a and its line feed; index 2
    // would be the b.
    EXPECT_EQ(label->letterCount(), 2);
    EXPECT_EQ(label->getLetter(2), nullptr);
}

TEST_F(LabelTest, HorizontalAlignmentShiftsLines)
{
    struct Case {
        const char* name;
        std::string text;
        unsigned width;
        TextHAlignment alignment;
        std::vector<float> firstLetterX; // per line, empty lines included
    };
    // In a box of 100, "abcd" leaves 60 pixels free: centring shifts it by 30, right alignment by
    // 60. Without a box the widest line sets the width, so "ab" beside a line of 40 has 20 free
    // and starts at 10 or 20.
    const std::vector<Case> cases = {
        {"left in a box", "abcd", 100, TextHAlignment::LEFT, {0}},
        {"centre in a box", "abcd", 100, TextHAlignment::CENTER, {30}},
        {"right in a box", "abcd", 100, TextHAlignment::RIGHT, {60}},
        {"centre without a box", "ab\nabcd", 0, TextHAlignment::CENTER, {10, 0}},
        {"right without a box", "ab\nabcd", 0, TextHAlignment::RIGHT, {20, 0}},
        {"empty line kept", "ab\n\nabcd", 0, TextHAlignment::RIGHT, {20, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InspectLabel* label = charMapLabel(c.text);
        label->setDimensions(c.width, 0);
        label->setHorizontalAlignment(c.alignment);
        label->updateContent();
        // Each line's first letter, lines counted by the line feeds before it.
        const std::string laidOut = label->currentText();
        size_t line = 0;
        // The texts are plain ASCII, so a byte's index in the UTF-8 string is also the index of
        // its letter entry.
        for (size_t i = 0; i < laidOut.size(); ++i) {
            // An empty line has no letter to compare. Its value in the table just keeps the later
            // lines at the right index: in "ab\n\nabcd" the a of the last line is checked against
            // entry 2.
            if (laidOut[i] == '\n') {
                ++line;
                continue;
            }
            if (i == 0 || laidOut[i - 1] == '\n') {
                // Stops the test before the next line could read past the end of the expected
                // values.
                ASSERT_LT(line, c.firstLetterX.size());
                EXPECT_EQ(label->letter(static_cast<int>(i)).position.x, c.firstLetterX[line]) << "line " << line;
            }
        }
    }
}

// A letter sprite belongs to an index, not to a character: a new text gives the same sprite
// another glyph, and a sprite whose index is past the end is detached.
TEST_F(LabelTest, LettersFollowTheTextUntilItIsTooShort)
{
    InspectLabel* label = charMapLabel("abc");
    Sprite* first = label->getLetter(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(label->getLetter(0), first);
    EXPECT_EQ(first->getPosition(), Vec2(5, 10)) << "centred on its quad";
    const float uOfA = first->getTextureRect().origin.x;

    Sprite* third = label->getLetter(2);
    ASSERT_NE(third, nullptr);
    // Keeps the sprite alive after the label drops it, so that its parent can still be checked
    // below.
    third->retain();

    label->setString("bc");
    label->updateContent();
    EXPECT_EQ(label->getLetter(0), first) << "the same sprite shows the new first letter";
    // The map has 16 columns from the space on, so a (cell 65) and b (cell 66) are neighbours in
    // one row, 10 pixels apart.
    EXPECT_EQ(first->getTextureRect().origin.x, uOfA + 10);
    EXPECT_EQ(third->getParent(), nullptr) << "a letter beyond the text goes";
    third->release();

    // An index below zero or past the text gives null. Index 2 was valid for "abc" but not for
    // "bc".
    EXPECT_EQ(label->getLetter(-1), nullptr);
    EXPECT_EQ(label->getLetter(2), nullptr);

    // Moving a letter moves its quad.
    first->setPosition(50, 50);
    // Writes the sprite's new position into its quad in the label's atlas, which is read next.
    first->updateTransform();
    const V3F_C4B_T2F_Quad& quad = label->getTextureAtlas()->getQuads()[first->getAtlasIndex()];
    // The position is the centre of a letter 10 pixels wide, so its left edge is 50 - 5 = 45.
    EXPECT_EQ(quad.bl.vertices.x, 45.0f);
}

TEST_F(LabelTest, SettersMarkTheContentDirtyAndLayOutLater)
{
    InspectLabel* label = charMapLabel("ab");
    EXPECT_EQ(label->letterCount(), 0) << "nothing is laid out before it is needed";
    EXPECT_EQ(label->getContentSize().width, 20.0f);
    label->setString("abcd");
    // The text is already "abcd", but the letters are still those of "ab": setString alone lays
    // nothing out.
    EXPECT_EQ(label->letterCount(), 2);
    // The bounding box is one of the queries that bring the layout up to date, here to four
    // letters.
    EXPECT_EQ(label->getBoundingBox().size.width, 40.0f);

    // An emptied atlas label keeps its last size.
    label->setString("");
    EXPECT_EQ(label->getContentSize().width, 40.0f);
    EXPECT_EQ(label->getStringNumLines(), 0);

    EXPECT_EQ(label->getDescription(), "<Label | Tag = -1, Label = ''>");

    // A box width wins over the max line width.
    label->setDimensions(30, 0);
    label->setMaxLineWidth(100);
    EXPECT_EQ(label->getMaxLineWidth(), 30u);
}

// A setter that fails returns false and leaves the label with its text but without an atlas, as a
// STRING_TEXTURE label. A factory that fails gives null and no label.
TEST_F(LabelTest, FontsThatCannotBeMadeResetTheLabel)
{
    InspectLabel* label = charMapLabel("ab");
    label->setString("xyz");
    EXPECT_FALSE(label->setBMFontFilePath((m_dir.path() / "missing.fnt").string()));
    EXPECT_EQ(label->getFontAtlas(), nullptr);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::STRING_TEXTURE);
    EXPECT_EQ(label->getString(), "xyz") << "the text stays";

    EXPECT_EQ(Label::createWithTTF("a", (m_dir.path() / "missing.ttf").string(), 12), nullptr);
    EXPECT_EQ(Label::createWithCharMap((m_dir.path() / "missing.png").string(), 10, 10, 32), nullptr);
    EXPECT_EQ(Label::createWithBMFont((m_dir.path() / "missing.fnt").string(), "a"), nullptr);
}

TEST_F(LabelTest, TextsLongerThanTheCapAreRefusedAndTheOldTextStays)
{
    // The settings are shared by the whole process, so the cap is unset after the loop. The loop
    // uses EXPECT throughout, since a fatal assertion would return before that.
    Settings::getInstance()->set(Label::kMaxLengthSetting, "6");
    struct Case {
        const char* name;
        std::string text;
        bool taken;
    };
    // "é" is two UTF-8 bytes and one character; "€" three bytes and one character.
    const Case cases[] = {
        {"at the cap", "abcdef", true},
        {"one past", "abcdefg", false},
        {"two-byte characters at the cap", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", true},
        {"three-byte characters past it", "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", false},
        {"lines of one letter", std::string("W\nW\nW\n"), true},
        {"many lines", std::string("W\nW\nW\nW\n"), false},
    };
    for (const Case& c : cases) {
        // Each case starts from a label that already has a text, so that a refusal has something
        // to keep.
        InspectLabel* label = charMapLabel("old");
        test::LogCapture log;
        label->setString(c.text);
        EXPECT_EQ(label->getString(), c.taken ? c.text : "old") << c.name;
        EXPECT_EQ(label->currentText(), c.taken ? c.text : "old") << c.name;
        EXPECT_EQ(log.contains("label.max_length"), !c.taken) << c.name;
    }
    Settings::getInstance()->unset(Label::kMaxLengthSetting);

    // The default: three million lines are refused before anything is laid out.
    std::string lines;
    for (int i = 0; i < 3000000; ++i)
        lines += "W\n";
    InspectLabel* label = charMapLabel("old");
    label->setString(lines);
    // One line is the old text. Had the 6,000,000 characters been taken, this query would have
    // laid them out.
    EXPECT_EQ(label->getStringNumLines(), 1);
}

TEST_F(LabelTest, DistanceFieldScale)
{
    TTFConfig config(test::kDejaVuSans.c_str(), 20, GlyphCollection::DYNAMIC, nullptr, true);
    Label* label = Label::createWithTTF(config, "Ab");
    ASSERT_NE(label, nullptr);
    EXPECT_FLOAT_EQ(label->getFontScale(), 0.4f);
    label->setScale(2);
    // The qualified call goes past the label's own getter to the scale stored in the node, the
    // user's 2 times the font scale 0.4. The label's getter gives back the 2 without the font's
    // share.
    EXPECT_FLOAT_EQ(label->Node::getScaleX(), 0.8f);
    EXPECT_FLOAT_EQ(label->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(label->getScaleY(), 2.0f);
}

TEST_F(LabelTest, EffectsChooseTheProgram)
{
    // Programs are compared by pointer with the one the cache holds under a name.
    auto programOf = [](Label* label) { return label->getGLProgramState()->getGLProgram(); };
    auto named = [](const char* name) { return GLProgramCache::getInstance()->getGLProgram(name); };

    // The outline size of 2 in the configuration is enough to choose the outline program;
    // enableOutline is not called yet.
    Label* label = Label::createWithTTF(TTFConfig(test::kDejaVuSans.c_str(), 16, GlyphCollection::DYNAMIC, nullptr,
                                                  false, 2),
                                       "Ab");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(programOf(label), named(GLProgram::SHADER_NAME_LABEL_OUTLINE));
    EXPECT_EQ(label->getLabelEffectType(), Label::LabelEffect::OUTLINE);
    label->disableEffect();
    EXPECT_EQ(programOf(label), named(GLProgram::SHADER_NAME_LABEL_NORMAL));
    EXPECT_EQ(label->getTTFConfig().outlineSize, 0);

    label->enableOutline(Color4B(255, 0, 0, 255), 1);
    EXPECT_EQ(programOf(label), named(GLProgram::SHADER_NAME_LABEL_OUTLINE));
    EXPECT_EQ(label->getTTFConfig().outlineSize, 1);

    // Glow takes the place of the outline and switches the configuration to a distance-field font
    // by itself.
    label->enableGlow(Color4B(0, 255, 0, 255));
    EXPECT_EQ(programOf(label), named(GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW));
    EXPECT_TRUE(label->getTTFConfig().distanceFieldEnabled);

    // Glow needs a distance-field font: other kinds keep what they had.
    InspectLabel* charMap = charMapLabel("ab");
    GLProgram* before = programOf(charMap);
    charMap->enableGlow(Color4B(0, 255, 0, 255));
    EXPECT_EQ(programOf(charMap), before);
    EXPECT_EQ(charMap->getLabelEffectType(), Label::LabelEffect::NORMAL);

    // Shadows are sharp and their offset is in pixels.
    Director::getInstance()->setContentScaleFactor(2.0f);
    charMap->enableShadow(Color4B(0, 0, 0, 128), Size(3, -4), 5);
    EXPECT_TRUE(charMap->isShadowEnabled());
    EXPECT_EQ(charMap->getShadowOffset(), Size(6, -8));
}

// Glyph bitmaps grow with the square of the outline: a wide one is refused before any is made.
TEST_F(LabelTest, OutlinesWiderThanTheCapAreRefusedAndTheLabelKeepsItsFont)
{
    Label* label = Label::createWithTTF(TTFConfig(test::kDejaVuSans.c_str(), 16, GlyphCollection::DYNAMIC, nullptr,
                                                  false, 2),
                                       "Ab");
    ASSERT_NE(label, nullptr);
    // Remembered so that a font rebuilt behind a refused call would show up as another pointer.
    FontAtlas* atlas = label->getFontAtlas();
    const int past = Label::kDefaultMaxOutlineSize + 1;
    test::LogCapture log;
    // Runs from just past the cap to the largest 32-bit int. The size must be compared with the
    // cap before any sum or product is made with it, as the last value would overflow.
    for (int size : {past, 5000, 1000000, 2147483647}) {
        // Without this, the message logged for an earlier size would satisfy the check for the
        // next.
        log.clear();
        label->enableOutline(Color4B(255, 0, 0, 255), size);
        EXPECT_EQ(label->getTTFConfig().outlineSize, 2) << size;
        EXPECT_EQ(label->getFontAtlas(), atlas) << size;
        EXPECT_TRUE(log.contains(Label::kMaxOutlineSizeSetting)) << size;

        // The same size by the two other ways in: setTTFConfig refuses it and keeps the atlas,
        // createWithTTF makes no label.
        TTFConfig config = label->getTTFConfig();
        config.outlineSize = size;
        EXPECT_FALSE(label->setTTFConfig(config)) << size;
        EXPECT_EQ(label->getFontAtlas(), atlas) << size;
        EXPECT_EQ(Label::createWithTTF(config, "Ab"), nullptr) << size;
    }
    label->enableOutline(Color4B(255, 0, 0, 255), Label::kDefaultMaxOutlineSize);
    EXPECT_EQ(label->getTTFConfig().outlineSize, Label::kDefaultMaxOutlineSize) << "the cap itself is drawn";

    // A system-font label draws its outline as a stroke of its texture: refused the same way.
    Label* system = Label::createWithSystemFont("Ab", "sans", 16);
    ASSERT_NE(system, nullptr);
    log.clear();
    system->enableOutline(Color4B(255, 0, 0, 255), 1000000);
    EXPECT_TRUE(log.contains(Label::kMaxOutlineSizeSetting));
    EXPECT_EQ(system->getLabelEffectType(), Label::LabelEffect::NORMAL);
}

// An atlas the cache did not hold before: made for this call, it has only the caller's reference.
bool atlasWasNeverMade(const TTFConfig& config)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(config);
    // An atlas that something else still holds has that holder's reference besides the one just
    // taken, so its count would be at least 2.
    const bool fresh = atlas != nullptr && atlas->getReferenceCount() == 1;
    // Gives back the reference taken by the lookup, so the check itself keeps no atlas.
    FontAtlasCache::releaseFontAtlas(atlas);
    return fresh;
}

// A deferred configuration is stored and reported at once, while its atlas waits for the first
// measurement. Until then a later configuration or effect replaces what is pending, so no atlas is
// built for the steps between.
TEST_F(LabelTest, ADeferredFontTakesItsAtlasWhenFirstMeasured)
{
    auto programOf = [](Label* label) { return label->getGLProgramState()->getGLProgram(); };
    auto named = [](const char* name) { return GLProgramCache::getInstance()->getGLProgram(name); };
    const TTFConfig first(test::kDejaVuSans.c_str(), 27);
    const TTFConfig last(test::kDejaVuSans.c_str(), 31);

    InspectLabel* label = InspectLabel::create();
    label->setString("Wide");
    label->setBlendFunc(BlendFunc::ADDITIVE);
    EXPECT_TRUE(label->setTTFConfigDeferred(first));
    // Replaces the size 27 given just before, which never gets measured.
    EXPECT_TRUE(label->setTTFConfigDeferred(last));
    EXPECT_EQ(label->heldAtlas(), nullptr) << "nothing measured yet";
    EXPECT_EQ(label->getTTFConfig().fontSize, 31);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::TTF);

    // A label made the direct way with the same font and size, as the reference for both the
    // measured size and the shared atlas.
    Label* eager = Label::createWithTTF("Wide", test::kDejaVuSans, 31);
    ASSERT_NE(eager, nullptr);
    EXPECT_EQ(label->getContentSize(), eager->getContentSize());
    EXPECT_EQ(label->heldAtlas(), eager->getFontAtlas()) << "the last size's atlas, shared";
    EXPECT_EQ(programOf(label), named(GLProgram::SHADER_NAME_LABEL_NORMAL));
    EXPECT_EQ(label->getBlendFunc(), BlendFunc::ADDITIVE) << "set before the atlas, kept after it";
    EXPECT_TRUE(atlasWasNeverMade(first)) << "the size given first is never built";

    // Effects while deferred change the configuration; the atlas is still taken once.
    FontAtlas* held = label->heldAtlas();
    EXPECT_TRUE(label->setTTFConfigDeferred(TTFConfig(test::kDejaVuSans.c_str(), 33)));
    // The outline goes into the pending configuration. The measurement below then builds size 33
    // with its outline, and the plain size 33 is never made.
    label->enableOutline(Color4B(255, 0, 0, 255), 2);
    EXPECT_EQ(label->heldAtlas(), held) << "the previous font's until measured";
    EXPECT_EQ(label->getTTFConfig().outlineSize, 2);
    EXPECT_EQ(label->getLabelEffectType(), Label::LabelEffect::OUTLINE);
    label->updateContent();
    EXPECT_EQ(programOf(label), named(GLProgram::SHADER_NAME_LABEL_OUTLINE));
    EXPECT_TRUE(atlasWasNeverMade(TTFConfig(test::kDejaVuSans.c_str(), 33)));
    Label* outlined = Label::createWithTTF(TTFConfig(test::kDejaVuSans.c_str(), 33, GlyphCollection::DYNAMIC,
                                                     nullptr, false, 2),
                                           "Wide");
    ASSERT_NE(outlined, nullptr);
    EXPECT_EQ(label->heldAtlas(), outlined->getFontAtlas());

    // An outline past the cap is refused at once, the configuration unchanged.
    TTFConfig wide = last;
    wide.outlineSize = Label::kDefaultMaxOutlineSize + 1;
    test::LogCapture log;
    EXPECT_FALSE(label->setTTFConfigDeferred(wide));
    EXPECT_TRUE(log.contains(Label::kMaxOutlineSizeSetting));
    // Still 33, where the refused configuration, copied from last, would have brought 31.
    EXPECT_EQ(label->getTTFConfig().fontSize, 33);
}

TEST_F(LabelTest, EveryReaderOfTheFontTakesADeferredAtlas)
{
    struct Case {
        const char* name;
        std::function<void(Label*)> read;
    };
    // One entry for each query that needs the font. The label is new each time, so no earlier
    // query can have taken the atlas already.
    const Case cases[] = {
        {"content size", [](Label* l) { l->getContentSize(); }},
        {"bounding box", [](Label* l) { l->getBoundingBox(); }},
        {"line count", [](Label* l) { l->getStringNumLines(); }},
        {"letter", [](Label* l) { EXPECT_NE(l->getLetter(0), nullptr); }},
        {"line height", [](Label* l) { EXPECT_GT(l->getLineHeight(), 0.0f); }},
        {"atlas", [](Label* l) { EXPECT_NE(l->getFontAtlas(), nullptr); }},
        {"layout", [](Label* l) { l->updateContent(); }},
    };
    for (const Case& c : cases) {
        InspectLabel* label = InspectLabel::create();
        label->setString("Ab");
        ASSERT_TRUE(label->setTTFConfigDeferred(TTFConfig(test::kDejaVuSans.c_str(), 18)));
        c.read(label);
        // heldAtlas takes nothing itself, so an atlas found here came from the query just made.
        EXPECT_NE(label->heldAtlas(), nullptr) << c.name;
    }

    // A line height set while deferred is not replaced by the atlas's own.
    InspectLabel* label = InspectLabel::create();
    ASSERT_TRUE(label->setTTFConfigDeferred(TTFConfig(test::kDejaVuSans.c_str(), 18)));
    label->setLineHeight(50.0f);
    label->setString("Ab");
    EXPECT_EQ(label->getLineHeight(), 50.0f);

    // A system font asked for afterwards wins: no atlas is taken for the file.
    InspectLabel* system = InspectLabel::create();
    system->setString("Ab");
    ASSERT_TRUE(system->setTTFConfigDeferred(TTFConfig(test::kDejaVuSans.c_str(), 19)));
    system->setSystemFontName("DejaVu Sans");
    system->requestSystemFontRefresh();
    EXPECT_GT(system->getContentSize().width, 0.0f);
    EXPECT_EQ(system->heldAtlas(), nullptr);
    EXPECT_EQ(system->getLabelType(), Label::LabelType::STRING_TEXTURE);
    // No other label in this test uses size 19, so a second reference could come only from this
    // one.
    EXPECT_TRUE(atlasWasNeverMade(TTFConfig(test::kDejaVuSans.c_str(), 19)));
}

// The deferred call does not find the bad file and returns true. The first measurement does: it
// logs the file's name and turns the label into a system-font label that keeps its text and
// colour.
TEST_F(LabelTest, ADeferredFileThatIsNoFontFallsBackToTheSystemFont)
{
    const std::string notAFont = (m_dir.path() / "broken.ttf").string();
    std::ofstream(notAFont) << "not a font";
    InspectLabel* label = InspectLabel::create();
    label->setString("Ab");
    EXPECT_TRUE(label->setTTFConfigDeferred(TTFConfig(notAFont.c_str(), 18))) << "found out when measured";
    // Set before the fallback happens, to show that the change of font kind does not reset it.
    label->setTextColor(Color4B(255, 0, 0, 255));
    test::LogCapture log;
    // Called for its effect: this query tries to take the atlas and fails.
    label->getContentSize();
    EXPECT_TRUE(log.contains("broken.ttf"));
    EXPECT_EQ(label->heldAtlas(), nullptr);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::STRING_TEXTURE);
    EXPECT_EQ(label->getTextColor(), Color4B(255, 0, 0, 255)) << "the colour stays";
    EXPECT_EQ(label->getString(), "Ab");
    EXPECT_NE(label->getTextSprite(), nullptr) << "drawn with the system font";
}

TEST_F(LabelTest, SystemFontLabelDrawsOneTexture)
{
    Label* label = Label::createWithSystemFont("Hi", "DejaVu Sans", 20);
    ASSERT_NE(label, nullptr);
    // The sprite is made along with its texture at the first size query, so there is none yet.
    EXPECT_EQ(label->getTextSprite(), nullptr);
    const Size size = label->getContentSize();
    EXPECT_GT(size.width, 10.0f);
    EXPECT_GT(size.height, 10.0f);
    ASSERT_NE(label->getTextSprite(), nullptr);
    // The text is one picture, so there are no separate letters to hand out, and the line height
    // stays 0.
    EXPECT_EQ(label->getLetter(0), nullptr);
    EXPECT_EQ(label->getLineHeight(), 0.0f);

    // A bigger font redraws the texture at the next size query.
    label->setSystemFontSize(40);
    EXPECT_GT(label->getContentSize().height, size.height);
}

} // namespace
} // namespace mica
