/*
 * Loads fonts through FreeType and checks the kerning, metrics and glyph bitmaps they deliver, as
 * well as how bitmaps are drawn into a page. Getting a glyph bitmap and rendering it form a pair:
 * an outlined glyph comes in a buffer of its own, which rendering frees, so a test that skips
 * rendering has to free it. The remaining tests cover lifetime: font files are read once and
 * shared among the fonts using them, and a font keeps working after the library is shut down.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "core/math/Geometry.h"
#include "platform/linux/FreeTypeLibrary.h"
#include "renderer/Texture2D.h"
#include "support/TempDir.h"
#include "text/FontAtlas.h"
#include "text/FontFreeType.h"
#include "text/TextTestSupport.h"

namespace mica {
namespace {

using test::kDejaVuSans;
using test::kDejaVuSansMono;
using test::kKernFont;

// The caller's reference of a made font, given back at the end of the scope.
struct FontRef {
    // May be null when the font could not be made; tests check it before using the arrow operator.
    FontFreeType* font;
    explicit FontRef(FontFreeType* f) : font(f) {}
    ~FontRef()
    {
        if (font)
            font->release();
    }
    FontFreeType* operator->() const { return font; }
};

class FontFreeTypeTest : public test::TextGLTest {};

TEST_F(FontFreeTypeTest, KerningArraysStartWithZero)
{
    FontRef kerned(FontFreeType::create(kKernFont, 40, GlyphCollection::DYNAMIC, nullptr));
    ASSERT_TRUE(kerned.font);
    FontRef plain(FontFreeType::create(kDejaVuSansMono, 40, GlyphCollection::DYNAMIC, nullptr));
    ASSERT_TRUE(plain.font);

    // Entry i is the kerning between letter i - 1 and letter i, so the first is 0. "AVA" gives -4
    // on the V and -2 on the second A. The cases only borrow the fonts, which the FontRefs above
    // release.
    struct Case {
        const char* name;
        FontFreeType* font;
        std::u16string text;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"kerned pair", kerned.font, u"AV", {0, -4}},
        {"three letters", kerned.font, u"AVA", {0, -4, -2}},
        {"unkerned pair in a kerned face", kerned.font, u"AA", {0, 0}},
        {"character without a glyph", kerned.font, u"Ax", {0, 0}},
        {"one letter", kerned.font, u"A", {0}},
        {"face without kerning", plain.font, u"AV", {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A buffer left from a longer text is refilled, not appended to.
        std::vector<int> sizes{5, 5, 5, 5};
        c.font->getHorizontalKerningForTextUTF16(c.text, sizes);
        EXPECT_EQ(sizes, c.expected);
    }
    std::vector<int> sizes{5};
    kerned->getHorizontalKerningForTextUTF16(u"", sizes);
    EXPECT_TRUE(sizes.empty());
}

TEST_F(FontFreeTypeTest, GlyphBitmapsFollowTheFontMetrics)
{
    FontRef font(FontFreeType::create(kKernFont, 40, GlyphCollection::DYNAMIC, nullptr));
    ASSERT_TRUE(font.font);
    EXPECT_EQ(font->getFontAscender(), 32);
    EXPECT_EQ(font->getFontMaxHeight(), 40);

    long width = 0, height = 0;
    Rect rect;
    int advance = 0;
    // Not freed by the test, unlike the bitmaps of outlined fonts further down.
    const unsigned char* box = font->getGlyphBitmap(u'A', width, height, rect, advance);
    ASSERT_TRUE(box);
    EXPECT_EQ(width, 20);
    EXPECT_EQ(height, 28);
    EXPECT_EQ(rect.origin.x, 2.0f);
    // Measured from the baseline with y pointing down, so a glyph that rises 28 pixels has its top
    // at -28.
    EXPECT_EQ(rect.origin.y, -28.0f);
    EXPECT_EQ(rect.size.width, 20.0f);
    EXPECT_EQ(rect.size.height, 28.0f);
    EXPECT_EQ(advance, 24);
    // One byte per pixel here, so this is row 10, column 10, inside the ink of the A.
    EXPECT_EQ(box[10 * width + 10], 255);

    // A space has no ink but an advance; a character without a glyph has neither.
    EXPECT_EQ(font->getGlyphBitmap(u' ', width, height, rect, advance), nullptr);
    EXPECT_EQ(advance, 12);
    EXPECT_EQ(font->getGlyphBitmap(u'x', width, height, rect, advance), nullptr);
    // The space just before left 12 in this variable, so the 0 shows that a missing glyph resets
    // the advance.
    EXPECT_EQ(advance, 0);
    EXPECT_EQ(rect.size.width, 0.0f);
}

TEST_F(FontFreeTypeTest, SizeIsScaledByTheContentScaleFactor)
{
    // Made before the scale is changed: 48 at the initial scale has to match 24 at scale 2.
    FontRef large(FontFreeType::create(kDejaVuSans, 48, GlyphCollection::DYNAMIC, nullptr));
    Director::getInstance()->setContentScaleFactor(2.0f);
    FontRef scaled(FontFreeType::create(kDejaVuSans, 24, GlyphCollection::DYNAMIC, nullptr));
    ASSERT_TRUE(large.font && scaled.font);
    EXPECT_EQ(scaled->getFontMaxHeight(), large->getFontMaxHeight());
    EXPECT_EQ(scaled->getFontAscender(), large->getFontAscender());
}

TEST_F(FontFreeTypeTest, OutlineWidensGlyphsAndAddsTheCoverageByte)
{
    FontRef plain(FontFreeType::create(kKernFont, 40, GlyphCollection::DYNAMIC, nullptr));
    FontRef outlined(FontFreeType::create(kKernFont, 40, GlyphCollection::DYNAMIC, nullptr, false, 2));
    ASSERT_TRUE(plain.font && outlined.font);
    EXPECT_EQ(outlined->getOutlineSize(), 2.0f);

    long width = 0, height = 0;
    Rect rect;
    int plainAdvance = 0, outlinedAdvance = 0;
    ASSERT_TRUE(plain->getGlyphBitmap(u'A', width, height, rect, plainAdvance));
    unsigned char* blend = outlined->getGlyphBitmap(u'A', width, height, rect, outlinedAdvance);
    ASSERT_TRUE(blend);
    // The outline counts on both sides of the glyph, 2 + 2 = 4.
    EXPECT_EQ(outlinedAdvance, plainAdvance + 4);
    // The stroke reaches 2 pixels beyond the 20 x 28 box on every side.
    EXPECT_EQ(width, 24);
    EXPECT_EQ(height, 32);
    EXPECT_EQ(rect.size.width, 24.0f);
    // Centre: the glyph's own coverage; rim: the outline's only.
    const long centre = (height / 2 * width + width / 2) * 2;
    EXPECT_EQ(blend[centre + 1], 255);
    const long rim = (height / 2 * width) * 2;
    EXPECT_GT(blend[rim], 0);
    EXPECT_EQ(blend[rim + 1], 0);
    std::vector<unsigned char> page(FontAtlas::CacheTextureWidth * FontAtlas::CacheTextureHeight * 2, 0);
    outlined->renderCharAt(page.data(), 0, 0, blend, width, height); // frees the blend buffer
    // The same centre pixel, now with the page's row length of 512 in place of the glyph's 24. The
    // glyph was drawn at 0, 0, so no offset is added.
    EXPECT_EQ(page[(height / 2 * 512 + width / 2) * 2 + 1], 255);

    // A space keeps its advance, widened like every outlined glyph.
    int spaceAdvance = 0;
    EXPECT_EQ(outlined->getGlyphBitmap(u' ', width, height, rect, spaceAdvance), nullptr);
    EXPECT_EQ(spaceAdvance, 12 + 4);
}

TEST_F(FontFreeTypeTest, UnusableFilesMakeNoFont)
{
    test::TempDir dir("mica-font");
    const std::string garbage = (dir.path() / "garbage.ttf").string();
    const std::string empty = (dir.path() / "empty.ttf").string();
    std::ofstream(garbage) << "not a font at all";
    // Creates the file with no content. The braces matter: with parentheses this would declare a
    // variable called empty.
    std::ofstream{empty};
    struct Case {
        const char* name;
        std::string path;
        int size;
    };
    const Case cases[] = {
        {"missing file", (dir.path() / "none.ttf").string(), 20},
        {"empty file", empty, 20},
        {"not a font", garbage, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FontFreeType::create(c.path, c.size, GlyphCollection::DYNAMIC, nullptr), nullptr);
    }
}

TEST_F(FontFreeTypeTest, FontFileIsReadOnceAndDroppedWithItsLastFont)
{
    test::TempDir dir("mica-font");
    const std::string copy = (dir.path() / "kern.ttf").string();
    std::filesystem::copy_file(kKernFont, copy);
    {
        // The inner scope releases both fonts before the file is asked for again below.
        FontRef first(FontFreeType::create(copy, 20, GlyphCollection::DYNAMIC, nullptr));
        ASSERT_TRUE(first.font);
        // Removed while the first font is alive, so the second can only succeed from the bytes
        // held in memory.
        std::filesystem::remove(copy);
        // The second font of that file uses the bytes already read.
        FontRef second(FontFreeType::create(copy, 30, GlyphCollection::DYNAMIC, nullptr));
        EXPECT_TRUE(second.font);
    }
    // Both are gone, and their bytes with them: the file is read again, and is missing now.
    EXPECT_EQ(FontFreeType::create(copy, 20, GlyphCollection::DYNAMIC, nullptr), nullptr);
}

TEST_F(FontFreeTypeTest, FontsOutliveAFreeTypeShutdown)
{
    FontRef font(FontFreeType::create(kKernFont, 40, GlyphCollection::DYNAMIC, nullptr, false, 1));
    ASSERT_TRUE(font.font);
    // Called while the font is still held, so the glyph request below has to work without the open
    // library.
    FontFreeType::shutdownFreeType();
    EXPECT_FALSE(FreeTypeLibrary::isOpen());
    long width = 0, height = 0;
    Rect rect;
    int advance = 0;
    unsigned char* blend = font->getGlyphBitmap(u'A', width, height, rect, advance);
    ASSERT_TRUE(blend);
    // The bitmap is never rendered here, so nothing else would free it.
    std::free(blend);
}

TEST_F(FontFreeTypeTest, DistanceMapOfAFullPixel)
{
    unsigned char full = 255;
    // The map is 6 pixels wider and higher than its source, so a single pixel yields 7 x 7 values.
    // Those above 128 are inside the shape and those below are outside.
    unsigned char* map = makeDistanceMap(&full, 1, 1);
    ASSERT_TRUE(map);
    auto at = [&](int row, int column) { return map[row * 7 + column]; };
    EXPECT_GT(at(0, 3), 128);
    EXPECT_LT(at(0, 0), 128);
    EXPECT_LT(at(0, 6), 128);
    EXPECT_LT(at(6, 0), 128);
    EXPECT_LT(at(6, 6), 128);
    // Further from the pixel is further outside.
    EXPECT_GT(at(1, 3), at(3, 3));
    std::free(map);
}

TEST_F(FontFreeTypeTest, RenderingNearThePageEdgeIsClippedToThePage)
{
    struct Case {
        const char* name;
        bool distanceField;
        int outline;
        int bytesPerPixel;
    };
    const Case cases[] = {
        {"plain", false, 0, 1},
        {"distance field", true, 0, 1},
        {"outline", false, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FontRef font(FontFreeType::create(kKernFont, 40, GlyphCollection::DYNAMIC, nullptr, c.distanceField, c.outline));
        ASSERT_TRUE(font.font);
        long width = 0, height = 0;
        Rect rect;
        int advance = 0;
        unsigned char* bitmap = font->getGlyphBitmap(u'A', width, height, rect, advance);
        ASSERT_TRUE(bitmap);
        // Exactly one page: AddressSanitizer reports any byte written past it.
        std::vector<unsigned char> page(static_cast<size_t>(512 * 512 * c.bytesPerPixel), 0);
        // Only 12 x 12 pixels of the page remain from here, while the plain A is 20 x 28, so
        // drawing must stop at both the right and the bottom edge. For the outlined font this call
        // also frees the bitmap.
        font->renderCharAt(page.data(), 500, 500, bitmap, width, height);
        // Guards against a renderer that avoids overruns by drawing nothing. The last byte of each
        // pixel is read, which for the outlined font is the glyph's own coverage.
        bool inked = false;
        for (int y = 500; y < 512; ++y)
            for (int x = 500; x < 512; ++x)
                inked = inked || page[static_cast<size_t>((y * 512 + x) * c.bytesPerPixel + c.bytesPerPixel - 1)] != 0;
        EXPECT_TRUE(inked);
    }
}

} // namespace
} // namespace mica
