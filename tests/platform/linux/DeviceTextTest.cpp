/*
 * Draws short texts with Device::getTextureDataForText and checks the size, placement and colour
 * of the resulting RGBA bitmap. The helpers build a FontDefinition, draw it into a Bitmap and find
 * the rectangle of covered pixels, so a test can reason about where the text stands without
 * knowing glyph shapes. Other tests cover input that is refused, the limits on bitmap size, and
 * SystemFontMetrics, whose advances must add up to the drawn width. Most expectations are relative
 * to another bitmap drawn with the same font; only the golden image fixes exact pixels. Tests that
 * change Configuration or Settings put them back, since the limits are read from there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/base/Settings.h"
#include "core/base/StringUtils.h"
#include "core/frame/Configuration.h"
#include "platform/linux/Device.h"
#include "platform/linux/FreeTypeLibrary.h"
#include "support/GLTestContext.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

using Align = Device::TextAlign;

// Holds the outputs of one drawing call. The -1 sizes survive a call that fails, which lets tests
// see that a refused text left its outputs untouched.
struct Bitmap {
    int width{-1};
    int height{-1};
    bool premultiplied{false};
    std::vector<uint8_t> pixels;
    bool empty() const { return pixels.empty(); }
};

// The rectangle of pixels with any coverage, inclusive.
struct Ink {
    // The minimum starts above and the maximum below any pixel position, so the first covered
    // pixel sets both. With no covered pixel maxX stays -1, which is what any() tests; the other
    // values mean nothing then.
    int minX{1 << 30}, minY{1 << 30}, maxX{-1}, maxY{-1};
    bool any() const { return maxX >= 0; }
    float centreX() const { return (minX + maxX) / 2.0f; }
    float centreY() const { return (minY + maxY) / 2.0f; }
};

// A box side of 0 leaves that direction unconstrained, so the bitmap takes the measured size of
// the text. The white fill keeps colour out of tests that look at coverage alone.
FontDefinition definition(int size, float boxWidth = 0.0f, float boxHeight = 0.0f)
{
    FontDefinition d;
    d.fontName = "DejaVu Sans";
    d.fontSize = size;
    d.dimensions = Size(boxWidth, boxHeight);
    d.fontFillColor = Color3B(255, 255, 255);
    return d;
}

FontDefinition stroked(float strokeSize)
{
    FontDefinition d = definition(20);
    d.stroke.strokeEnabled = true;
    d.stroke.strokeSize = strokeSize;
    return d;
}

// A refused text gives a Bitmap with no pixels and sizes of -1. The bytes are copied out, so the
// result outlives the Data it came from.
Bitmap render(const char* text, const FontDefinition& d, Align align = Align::TOP_LEFT)
{
    Bitmap b;
    const Data data = Device::getTextureDataForText(text, d, align, b.width, b.height, b.premultiplied);
    if (!data.isNull())
        b.pixels.assign(data.getBytes(), data.getBytes() + data.getSize());
    return b;
}

// Scans the alpha byte, the fourth of each pixel, so a stroke or fill of any colour counts,
// however faint. For an empty Bitmap the loops don't run, because its height is -1.
Ink inkOf(const Bitmap& b)
{
    Ink ink;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.pixels[(static_cast<size_t>(y) * b.width + x) * 4 + 3] != 0) {
                ink.minX = std::min(ink.minX, x);
                ink.maxX = std::max(ink.maxX, x);
                ink.minY = std::min(ink.minY, y);
                ink.maxY = std::max(ink.maxY, y);
            }
    return ink;
}

TEST(DeviceTextTest, BitmapSizeFollowsTextBoxAndStroke)
{
    const Bitmap line = render("Hello", definition(20));
    ASSERT_FALSE(line.empty());
    EXPECT_GT(line.width, 30);
    EXPECT_GE(line.height, 20);
    EXPECT_TRUE(line.premultiplied);
    EXPECT_EQ(line.pixels.size(), static_cast<size_t>(line.width) * line.height * 4);

    // Both lines hold the same word, so the width stays that of one line while the height doubles
    // exactly, with no extra gap between the lines.
    const Bitmap twoLines = render("Hello\nHello", definition(20));
    EXPECT_EQ(twoLines.width, line.width);
    EXPECT_EQ(twoLines.height, 2 * line.height);

    // A box larger than the text gives the box; a smaller one gives the measured text.
    const Bitmap boxed = render("Hello", definition(20, 200, 100));
    EXPECT_EQ(boxed.width, 200);
    EXPECT_EQ(boxed.height, 100);
    // The height of 5 is below that of one line, so it doesn't crop the text, and the width of 0
    // sets no limit.
    const Bitmap small = render("Hello", definition(20, 0, 5));
    EXPECT_EQ(small.width, line.width);
    EXPECT_EQ(small.height, line.height);

    // A stroke of 1.5 pads by 2 on every side.
    FontDefinition stroked = definition(20);
    stroked.stroke.strokeEnabled = true;
    stroked.stroke.strokeSize = 1.5f;
    const Bitmap outlined = render("Hello", stroked);
    // 1.5 rounds up to a whole 2 pixels, added left and right as well as above and below, hence 4
    // in each direction.
    EXPECT_EQ(outlined.width, line.width + 4);
    EXPECT_EQ(outlined.height, line.height + 4);
}

TEST(DeviceTextTest, WrapsAtWordsWithinTheBoxWidth)
{
    const Bitmap one = render("wrap", definition(20));
    ASSERT_FALSE(one.empty());
    // Two words and the blank between them fit into 2.5 word widths and three words don't, so four
    // words make two lines.
    const float box = one.width * 2.5f;
    const Bitmap wrapped = render("wrap wrap wrap wrap", definition(20, box, 0));
    EXPECT_EQ(wrapped.width, static_cast<int>(box));
    EXPECT_EQ(wrapped.height, 2 * one.height);
    const Ink ink = inkOf(wrapped);
    EXPECT_LT(ink.maxX, static_cast<int>(box));

    // A word wider than the box is broken inside the word.
    const Bitmap narrow = render("wrapwrap", definition(20, one.width * 1.5f, 0));
    // At 1.5 word widths the eight letters don't fit on one line, and there is no blank to break
    // at, so the rest moves to a second line.
    EXPECT_EQ(narrow.height, 2 * one.height);
}

TEST(DeviceTextTest, AlignmentNibblesPlaceTheTextInTheBox)
{
    struct Case {
        const char* name;
        Align align;
        char horizontal; // l, c, r
        char vertical;   // t, c, b
    };
    const Case cases[] = {
        {"top left", Align::TOP_LEFT, 'l', 't'},   {"top", Align::TOP, 'c', 't'},
        {"top right", Align::TOP_RIGHT, 'r', 't'}, {"left", Align::LEFT, 'l', 'c'},
        {"centre", Align::CENTER, 'c', 'c'},       {"right", Align::RIGHT, 'r', 'c'},
        {"bottom left", Align::BOTTOM_LEFT, 'l', 'b'}, {"bottom", Align::BOTTOM, 'c', 'b'},
        {"bottom right", Align::BOTTOM_RIGHT, 'r', 'b'},
        // Unknown nibbles read as left and bottom.
        {"0x00", static_cast<Align>(0x00), 'l', 'b'},
        {"0x47", static_cast<Align>(0x47), 'l', 'b'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same text without a box gives the measured size, from which the expected position
        // inside the 200 by 100 box is worked out.
        const Bitmap b = render("Hi", definition(20), c.align);
        const Bitmap boxed = render("Hi", definition(20, 200, 100), c.align);
        ASSERT_EQ(boxed.width, 200);
        ASSERT_EQ(boxed.height, 100);
        const Ink ink = inkOf(boxed);
        ASSERT_TRUE(ink.any());
        const int textWidth = b.width;
        if (c.horizontal == 'l')
            EXPECT_LT(ink.maxX, textWidth + 2);
        else if (c.horizontal == 'r')
            EXPECT_GT(ink.minX, 200 - textWidth - 2);
        else
            EXPECT_NEAR(ink.centreX(), 100.0f, 4.0f);
        if (c.vertical == 't')
            EXPECT_LT(ink.maxY, b.height);
        else if (c.vertical == 'b')
            EXPECT_GE(ink.minY, 100 - b.height);
        else {
            // The text starts (100 - h) / 2 from the top.
            const Ink alone = inkOf(b);
            EXPECT_EQ(ink.minY, (100 - b.height) / 2 + alone.minY);
        }
    }
}

TEST(DeviceTextTest, PixelsArePremultipliedAndTheFillCoversTheStroke)
{
    FontDefinition d = definition(32);
    d.fontFillColor = Color3B(255, 0, 0);
    d.stroke.strokeEnabled = true;
    d.stroke.strokeSize = 3.0f;
    d.stroke.strokeColor = Color3B(0, 0, 255);
    const Bitmap b = render("O", d);
    ASSERT_FALSE(b.empty());
    bool opaqueRed = false;
    bool opaqueBlue = false;
    for (size_t i = 0; i < b.pixels.size(); i += 4) {
        const uint8_t r = b.pixels[i], g = b.pixels[i + 1], bl = b.pixels[i + 2], a = b.pixels[i + 3];
        // In premultiplied pixels a colour channel can't exceed alpha; a half covered red pixel is
        // about 128, 0, 0, 128.
        ASSERT_LE(r, a);
        ASSERT_LE(bl, a);
        // Neither the red fill nor the blue stroke has any green, so blending the two mustn't
        // produce it either.
        ASSERT_EQ(g, 0);
        // Only fully opaque pixels of full strength count, so blended edge pixels can't satisfy
        // either check.
        opaqueRed = opaqueRed || (a == 255 && r == 255);
        opaqueBlue = opaqueBlue || (a == 255 && bl == 255);
    }
    EXPECT_TRUE(opaqueRed) << "the fill is drawn over the stroke";
    EXPECT_TRUE(opaqueBlue) << "the stroke shows around the fill";
}

TEST(DeviceTextTest, FontIsFoundByNameElseTheDefaultFace)
{
    const Bitmap regular = render("Hello", definition(24));
    ASSERT_FALSE(regular.empty());

    FontDefinition unknown = definition(24);
    unknown.fontName = "No Such Font Anywhere";
    const Bitmap fallback = render("Hello", unknown);
    EXPECT_EQ(fallback.width, regular.width);
    // Equal pixels, not just an equal width, show that the fallback drew with the same face.
    EXPECT_EQ(fallback.pixels, regular.pixels);

    // A path and extension are dropped: the PostScript name of the bold face remains.
    FontDefinition bold = definition(24);
    bold.fontName = "fonts/DejaVuSans-Bold.ttf";
    const Bitmap heavy = render("Hello", bold);
    ASSERT_FALSE(heavy.empty());
    EXPECT_NE(heavy.pixels, regular.pixels);
    EXPECT_GT(heavy.width, regular.width);
}

TEST(DeviceTextTest, FailuresGiveNothingAndLeaveTheOutputs)
{
    struct Case {
        const char* name;
        const char* text;
        FontDefinition definition;
    };
    // The cases go from bad text and bad font sizes to boxes and strokes that don't convert to
    // usable pixel counts. In the malformed text, C3 opens a two-byte sequence but 28 is no
    // continuation byte.
    const Case cases[] = {
        {"null text", nullptr, definition(20)},
        {"empty text, no box", "", definition(20)},
        {"malformed UTF-8", "bad \xC3\x28 byte", definition(20)},
        {"size 0", "Hello", definition(0)},
        {"negative size", "Hello", definition(-4)},
        // Sizes go back as 16-bit values: a wider bitmap would be reported with a wrong width.
        {"box wider than 32767", "Hello", definition(20, 40000, 10)},
        {"box taller than 32767", "Hello", definition(20, 10, 1e9f)},
        // Centred in a box past the int range, the first line's offset is no int either.
        {"box 5e9 tall", "Hello", definition(20, 10, 5e9f)},
        {"box of infinite height", "Hello", definition(20, 10, std::numeric_limits<float>::infinity())},
        {"box of infinite width", "Hello", definition(20, std::numeric_limits<float>::infinity(), 10)},
        // The stroke pads every side: past the int range it would not convert.
        {"stroke of 1e30", "Hello", stroked(1e30f)},
        {"stroke of NaN", "Hello", stroked(std::numeric_limits<float>::quiet_NaN())},
        {"infinite stroke", "Hello", stroked(std::numeric_limits<float>::infinity())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Values that no successful call would return, so any write to the outputs on a failing
        // path shows up.
        int width = -7, height = -7;
        bool premultiplied = false;
        const Data data = Device::getTextureDataForText(c.text, c.definition, Align::CENTER, width, height, premultiplied);
        EXPECT_TRUE(data.isNull());
        EXPECT_EQ(width, -7);
        EXPECT_EQ(height, -7);
        EXPECT_FALSE(premultiplied);
    }
    // An empty text in a box is an empty box.
    const Bitmap box = render("", definition(20, 16, 8));
    // The box alone sets the size here. Compare the empty text without a box above, which has no
    // size at all and gives nothing.
    EXPECT_EQ(box.width, 16);
    EXPECT_EQ(box.height, 8);
    EXPECT_FALSE(inkOf(box).any());
}

// A bitmap no GL texture can hold is refused before it is drawn: a huge font size and a long
// string in a layout file would otherwise take hundreds of megabytes for an upload that fails.
TEST(DeviceTextTest, BitmapsPastTheMaximumTextureSizeAreRefusedWithOneLine)
{
    // The limit comes from the driver, so a context must exist before gatherGPUInfo() asks for it.
    test::glTestContext();
    Configuration::destroyInstance();
    Configuration::getInstance()->gatherGPUInfo();
    const int maxSide = Configuration::getInstance()->getMaxTextureSize();
    // The test needs a texture limit that takes effect before the 16-bit one. The skip returns
    // from here, so Configuration has to be dropped first.
    if (maxSide <= 0 || maxSide >= 32767) {
        Configuration::destroyInstance();
        GTEST_SKIP() << "maximum texture size " << maxSide << " is not below the 16-bit bound";
    }
    struct Case {
        const char* name;
        float boxWidth;
        float boxHeight;
        bool drawn;
    };
    const float max = static_cast<float>(maxSide);
    // The limit is inclusive: a side equal to the maximum is drawn and one pixel more is refused,
    // for width and height separately.
    const Case cases[] = {
        {"as wide as a texture", max, 32, true},
        {"one pixel wider", max + 1, 32, false},
        {"as tall as a texture", 32, max, true},
        {"one pixel taller", 32, max + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the count of one line isn't disturbed by the cases
        // before it.
        test::LogCapture log;
        const Bitmap b = render("Hi", definition(12, c.boxWidth, c.boxHeight));
        EXPECT_EQ(!b.empty(), c.drawn);
        if (c.drawn) {
            EXPECT_EQ(b.width, static_cast<int>(c.boxWidth));
            EXPECT_EQ(b.height, static_cast<int>(c.boxHeight));
        } else {
            EXPECT_EQ(b.width, -1);
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_NE(log.lines()[0].find("too large"), std::string::npos) << log.lines()[0];
        }
    }
    // Without the GL's answer only the 16-bit bound holds.
    Configuration::destroyInstance();
    // The width refused above is drawn now. This also leaves no probed limit behind for later
    // tests.
    EXPECT_FALSE(render("Hi", definition(12, max + 1, 32)).empty());
}

TEST(DeviceTextTest, BitmapsPastTheByteCapAreRefusedWithOneLine)
{
    struct Case {
        const char* setting; // null: the default cap
        float boxWidth;
        float boxHeight;
        bool drawn;
    };
    // The cap counts four bytes per pixel: 100 * 100 * 4 = 40000 just fits, while 100 * 101 * 4 =
    // 40400 doesn't. The first case would need 1,024,000,000 bytes. A cap of 0 refuses even the
    // 400 bytes of a 10 by 10 box, so it doesn't mean unlimited.
    const Case cases[] = {
        {nullptr, 16000, 16000, false}, // a gigabyte for a two-letter text
        {nullptr, 200, 100, true},
        {"40000", 100, 100, true},
        {"40000", 100, 101, false},
        {"0", 10, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "default") + " " + std::to_string(c.boxWidth) + " x " +
                     std::to_string(c.boxHeight));
        if (c.setting)
            Settings::getInstance()->set(Device::kMaxTextBitmapBytesSetting, c.setting);
        test::LogCapture log;
        const Bitmap b = render("Hi", definition(12, c.boxWidth, c.boxHeight));
        // Unset before the checks, because a failing ASSERT leaves the test at once and the cap
        // would stay in force for later tests.
        Settings::getInstance()->unset(Device::kMaxTextBitmapBytesSetting);
        EXPECT_EQ(!b.empty(), c.drawn);
        if (!c.drawn) {
            EXPECT_EQ(b.width, -1);
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_NE(log.lines()[0].find(Device::kMaxTextBitmapBytesSetting), std::string::npos) << log.lines()[0];
        }
    }
}

TEST(DeviceTextTest, TextDrawsAfterFreeTypeWasShutDown)
{
    const Bitmap before = render("Again", definition(18));
    // Closes the library between two drawings of the same text; the second one has to open it and
    // find the font again, and must give identical pixels.
    FreeTypeLibrary::shutdown();
    EXPECT_FALSE(FreeTypeLibrary::isOpen());
    const Bitmap after = render("Again", definition(18));
    EXPECT_EQ(after.pixels, before.pixels);
}

TEST(DeviceTextTest, MetricsMeasureALineAsItIsDrawn)
{
    // Kerning pairs (AV, Ta), a non-Latin character and a font found by file name.
    struct Case {
        const char* font;
        std::u32string text;
    };
    const Case cases[] = {
        {"DejaVu Sans", U"AVATAR Tall Wavy"},
        {"/fonts/DejaVuSans.ttf", U"Ta\u00e9\u6f22Vo"},
        {"No Such Font", U"LTAVAW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        SystemFontMetrics metrics(c.font, 24);
        ASSERT_TRUE(metrics.isValid());
        float width = 0;
        std::string utf8;
        // Adds up the line as a layout would: the advance of each character plus the kerning
        // towards the next one, if there is a next one. The same characters are collected as UTF-8
        // for the drawing call.
        for (size_t i = 0; i < c.text.size(); ++i) {
            width += metrics.advance(c.text[i]);
            if (i + 1 < c.text.size())
                width += metrics.kerning(c.text[i], c.text[i + 1]);
            // One 16-bit unit is enough because the texts contain no character above U+FFFF; such
            // a character would need a surrogate pair.
            std::u16string unit(1, static_cast<char16_t>(c.text[i]));
            std::string piece;
            ASSERT_TRUE(StringUtils::UTF16ToUTF8(unit, piece));
            utf8 += piece;
        }
        FontDefinition d = definition(24);
        d.fontName = c.font;
        const Bitmap b = render(utf8.c_str(), d);
        EXPECT_NEAR(b.width, width, 1.0f) << "the bitmap is the line's advance, rounded up";
    }
    // Zero, negative and far too large sizes give an invalid object, not an exception.
    for (int size : {0, -3, 40000})
        EXPECT_FALSE(SystemFontMetrics("DejaVu Sans", size).isValid()) << size;
    // An invalid object can still be asked for measurements and answers 0.
    EXPECT_EQ(SystemFontMetrics("DejaVu Sans", 0).advance(U'A'), 0.0f);
}

TEST(DeviceTextTest, BlanksKeepTheirWidthExceptWhereALineWraps)
{
    SystemFontMetrics metrics("DejaVu Sans", 20);
    ASSERT_TRUE(metrics.isValid());
    const float blank = metrics.advance(U' ');
    const float ab = metrics.advance(U'a') + metrics.kerning(U'a', U'b') + metrics.advance(U'b');
    // Blanks at the end or start of a line count towards its width, also before a newline: in the
    // fourth case the first line is the wider one because of its blank.
    const struct {
        const char* text;
        float width;
    } cases[] = {
        {"ab ", ab + blank},
        {"ab   ", ab + 3 * blank},
        {" ab", blank + ab},
        {"ab \nab", ab + blank},
        {"   ", 3 * blank},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(render(c.text, definition(20)).width, c.width, 1.0f);
    }

    // The blank a line wraps at is the break: both words of a centred text stand at the middle.
    const int word = render("wrap", definition(20)).width;
    // The box holds one word and two blanks, too little for the second word, so the text wraps at
    // its single blank.
    const Bitmap wrapped = render("wrap wrap", definition(20, word + 2 * blank, 0), Align::CENTER);
    ASSERT_EQ(wrapped.height, 2 * render("wrap", definition(20)).height);
    // inkOf() reads no further than the height, so halving it is enough to look at the first line,
    // although the pixels of both stay in the copy.
    Bitmap top = wrapped;
    top.height /= 2;
    Bitmap bottom = wrapped;
    // Rows are stored from the top and both lines are equally high, so removing the first half of
    // the bytes leaves the second line starting at row 0.
    bottom.pixels.erase(bottom.pixels.begin(), bottom.pixels.begin() + bottom.pixels.size() / 2);
    bottom.height -= top.height;
    // If the blank at the break still counted, one of the lines would be centred with it and its
    // ink would stand half a blank off.
    EXPECT_NEAR(inkOf(top).centreX(), inkOf(bottom).centreX(), 1.0f);
}

TEST(DeviceTextTest, BlanksPastTheBoxWidthKeepTheTextInTheBox)
{
    // A typed name padded with blanks, a line ending in blanks before a newline: blanks do not
    // wrap, and those that run past the box hang outside it rather than widen it.
    const int word = render("ab", definition(20)).width;
    // Three word widths leave room for some of the 40 blanks but by no means for all of them.
    const float box = word * 3.0f;
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a last line", "ab" + std::string(40, ' ')},
        {"a line before a newline", "ab" + std::string(40, ' ') + "\nab"},
        {"blanks alone", std::string(40, ' ')},
    };
    for (const auto& c : cases)
        for (Align align : {Align::TOP_LEFT, Align::TOP, Align::TOP_RIGHT}) {
            SCOPED_TRACE(testing::Message() << c.name << ", alignment " << static_cast<int>(align));
            const Bitmap b = render(c.text.c_str(), definition(20, box, 0), align);
            ASSERT_FALSE(b.empty());
            EXPECT_EQ(b.width, static_cast<int>(box));
            const Ink ink = inkOf(b);
            // Left out for the text with a newline, whose second line has no blanks and may stand
            // elsewhere, and for blanks alone, which have no ink.
            if (c.text.find('\n') == std::string::npos && ink.any())
                EXPECT_LT(ink.maxX, word + 4) << "the blanks that fit stand right of the word";
        }
}

TEST(DeviceTextTest, OneLineOfDejaVuMatchesItsGolden)
{
    // Text, size and colour belong to the stored image; changing one of them requires a new
    // golden.
    FontDefinition d = definition(20);
    d.fontFillColor = Color3B(20, 40, 160);
    const Bitmap b = render("Hello, mica! 0123", d, Align::TOP_LEFT);
    ASSERT_FALSE(b.empty());
    EXPECT_TRUE(test::matchesGolden("platform/linux/goldens/dejavu_line.png", b.width, b.height, b.pixels,
                                    {8, 0.005}));
}

} // namespace
} // namespace mica
