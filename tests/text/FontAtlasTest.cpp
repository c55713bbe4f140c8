/*
 * Follows letters from a font into the pages of an atlas and checks the rectangle, offset and
 * advance recorded for each. Letters of a FreeType font must be prepared before they can be looked
 * up; preparing rasterises them left to right into rows, and goes on to a new row or page when one
 * is full. The exact numbers come from a small kerning font with known metrics, while a large real
 * font is used to overflow rows and pages. Tests release the atlas and not the font, whose
 * reference goes along with it.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/event/EventCustom.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerCustom.h"
#include "renderer/Texture2D.h"
#include "text/FontAtlas.h"
#include "text/FontCharMap.h"
#include "text/FontFreeType.h"
#include "text/TextTestSupport.h"

namespace mica {
namespace {

using test::kDejaVuSans;
using test::kKernFont;
using PF = Texture2D::PixelFormat;

// More letters than one page holds at 100 pixels.
const std::u16string kManyLetters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

class FontAtlasTest : public test::TextGLTest {
protected:
    // A new atlas (one reference for the test) of a FreeType font.
    static FontAtlas* atlasOf(const std::string& file, int size, bool distanceField = false, int outline = 0)
    {
        // Null when the font cannot be made, so callers assert the atlas before using it.
        FontFreeType* font = FontFreeType::create(file, size, GlyphCollection::DYNAMIC, nullptr, distanceField, outline);
        return font ? font->createFontAtlas() : nullptr;
    }

    static FontLetterDefinition letter(FontAtlas* atlas, char16_t c)
    {
        // Fails the test without stopping it when the letter was never prepared, and then returns
        // the definition anyway. A found letter may still be invalid: a character the font lacks
        // is recorded too, so callers check validDefinition themselves.
        FontLetterDefinition definition;
        EXPECT_TRUE(atlas->getLetterDefinitionForChar(c, definition)) << static_cast<int>(c);
        return definition;
    }
};

TEST_F(FontAtlasTest, FreeTypePagesAndLineHeight)
{
    struct Case {
        const char* name;
        int outline;
        PF format;
        // An outline of 2 pixels adds 2 above and 2 below the line, so 40 becomes 44. It also
        // needs two bytes per pixel, hence the different page format.
        float extraHeight;
    };
    const Case cases[] = {
        {"plain", 0, PF::A8, 0.0f},
        {"outline 2", 2, PF::AI88, 4.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FontAtlas* atlas = atlasOf(kKernFont, 40, false, c.outline);
        ASSERT_TRUE(atlas);
        EXPECT_EQ(atlas->getCommonLineHeight(), 40.0f + c.extraHeight);
        ASSERT_EQ(atlas->getTextureCount(), 1u);
        Texture2D* page = atlas->getTexture(0);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->getPixelFormat(), c.format);
        EXPECT_EQ(page->getPixelsWide(), 512);
        EXPECT_EQ(page->getPixelsHigh(), 512);
        // An index past the last page gives null.
        EXPECT_EQ(atlas->getTexture(1), nullptr);
        atlas->release();
    }
}

TEST_F(FontAtlasTest, LettersArePlacedAlongTheRow)
{
    FontAtlas* atlas = atlasOf(kKernFont, 40);
    ASSERT_TRUE(atlas);
    EXPECT_TRUE(atlas->prepareLetterDefinitions(u""));
    FontLetterDefinition missing;
    // Set to true first, so that the check below proves a failed lookup clears the flag and does
    // not just leave it alone.
    missing.validDefinition = true;
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(u'A', missing));
    EXPECT_FALSE(missing.validDefinition);

    // Two equal letters make one definition; the space has an advance and no rectangle and
    // moves the row by one pixel.
    EXPECT_TRUE(atlas->prepareLetterDefinitions(u"AA V"));
    const FontLetterDefinition a = letter(atlas, u'A');
    const FontLetterDefinition space = letter(atlas, u' ');
    const FontLetterDefinition v = letter(atlas, u'V');
    EXPECT_TRUE(a.validDefinition);
    EXPECT_EQ(a.U, 0.0f);
    EXPECT_EQ(a.V, 0.0f);
    EXPECT_EQ(a.width, 20.0f);
    EXPECT_EQ(a.height, 28.0f);
    EXPECT_EQ(a.offsetX, 2.0f);
    // The distance from the top of the line to the top of the glyph: the ascender is 32 and the
    // glyph rises 28 above the baseline, which leaves 4.
    EXPECT_EQ(a.offsetY, 32.0f - 28.0f);
    EXPECT_EQ(a.xAdvance, 24);
    // What remains free under the glyph. The line is 40 high with 32 above the baseline, so 8 lie
    // below it, and an A that is 28 high and rises 28 uses none of them.
    EXPECT_EQ(a.clipBottom, 8 - (28 - 28));
    EXPECT_TRUE(space.validDefinition);
    EXPECT_EQ(space.xAdvance, 12);
    EXPECT_EQ(space.width, 0.0f);
    // 20 for the width of A, 1 for the gap after it and 1 for the space, so V starts at 22.
    EXPECT_EQ(v.U, 20.0f + 1.0f + 1.0f);
    EXPECT_EQ(v.textureID, 0);

    // A character the font lacks is recorded, but not valid.
    EXPECT_TRUE(atlas->prepareLetterDefinitions(u"x"));
    EXPECT_FALSE(letter(atlas, u'x').validDefinition);
    atlas->release();
}

TEST_F(FontAtlasTest, FixedGlyphSetsArePreparedWithTheAtlas)
{
    struct Case {
        const char* name;
        GlyphCollection glyphs;
        const char* custom;
        // Definitions recorded right after creation, valid or not. NEHE gives 94 printable
        // characters and the space, 95; ASCII adds the 94 codes from U+00A1 to U+00FE, 189. "AVA"
        // has two different letters, and the dynamic set ignores its custom text.
        int letters;
    };
    const Case cases[] = {
        {"dynamic", GlyphCollection::DYNAMIC, "AV", 0},
        {"NEHE: printable ASCII and a space", GlyphCollection::NEHE, nullptr, 95},
        {"ASCII: printable ASCII, U+00A1 to U+00FE and a space", GlyphCollection::ASCII, nullptr, 189},
        {"custom", GlyphCollection::CUSTOM, "AVA", 2},
        {"custom without text", GlyphCollection::CUSTOM, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FontFreeType* font = FontFreeType::create(kKernFont, 20, c.glyphs, c.custom);
        ASSERT_TRUE(font);
        FontAtlas* atlas = font->createFontAtlas();
        ASSERT_TRUE(atlas);
        int letters = 0;
        FontLetterDefinition d;
        // Counts in an int because a char16_t would wrap from 0xFFFF to 0 and the loop would never
        // end.
        for (int ch = 0; ch < 0x10000; ++ch)
            letters += atlas->getLetterDefinitionForChar(static_cast<char16_t>(ch), d) ? 1 : 0;
        EXPECT_EQ(letters, c.letters);
        atlas->release();
    }
    EXPECT_EQ(std::string(Font::glyphASCII()).substr(0, 3), "\"!#");
}

TEST_F(FontAtlasTest, FullRowsStartNewRowsAndFullPagesNewPages)
{
    FontAtlas* atlas = atlasOf(kDejaVuSans, 100);
    ASSERT_TRUE(atlas);
    const float lineHeight = atlas->getCommonLineHeight();
    ASSERT_GT(lineHeight, 100.0f);
    ASSERT_TRUE(atlas->prepareLetterDefinitions(kManyLetters));

    // Without these flags the test would also pass if the letters never filled a row or a page, as
    // the checks inside the branches would not run.
    bool newRow = false;
    bool newPage = false;
    FontLetterDefinition previous = letter(atlas, u'A');
    // Goes through the letters in the order they were placed, so each can be compared with its
    // predecessor. The temporary string from substr lives until the loop ends.
    for (const char16_t c : kManyLetters.substr(1)) {
        const FontLetterDefinition d = letter(atlas, c);
        if (d.textureID == previous.textureID && d.V > previous.V) {
            newRow = true;
            EXPECT_EQ(d.U, 0.0f);
            EXPECT_EQ(d.V, previous.V + lineHeight);
        }
        // With a line height of 117, for example, rows start at 0, 117, 234 and 351. The next
        // would start at 468 and end at 585, beyond 512, so the letter goes to the top left of the
        // following page.
        if (d.textureID != previous.textureID) {
            newPage = true;
            EXPECT_EQ(d.textureID, previous.textureID + 1);
            EXPECT_EQ(d.U, 0.0f);
            EXPECT_EQ(d.V, 0.0f);
            // The row that did not fit would have reached the page's bottom.
            EXPECT_GE(previous.V + 2 * lineHeight, 512.0f);
        }
        previous = d;
    }
    EXPECT_TRUE(newRow);
    EXPECT_TRUE(newPage);
    EXPECT_EQ(letter(atlas, u'A').textureID, 0);
    EXPECT_GE(atlas->getTextureCount(), 2u);
    EXPECT_TRUE(atlas->getTexture(1));
    atlas->release();
}

TEST_F(FontAtlasTest, GlyphsLargerThanAPageAreClipped)
{
    // At 600 pixels a W is wider than a page and its line taller than one.
    for (const bool distanceField : {false, true}) {
        SCOPED_TRACE(distanceField ? "distance field" : "coverage");
        FontAtlas* atlas = atlasOf(kDejaVuSans, 600, distanceField);
        ASSERT_TRUE(atlas);
        ASSERT_TRUE(atlas->prepareLetterDefinitions(u"WMW"));
        const FontLetterDefinition w = letter(atlas, u'W');
        EXPECT_TRUE(w.validDefinition);
        // The definition keeps the full width of the glyph, not the part that fits on the page.
        EXPECT_GT(w.width, 512.0f);
        EXPECT_TRUE(letter(atlas, u'M').validDefinition);
        atlas->release();
    }
}

TEST_F(FontAtlasTest, DistanceFieldLettersArePadded)
{
    FontAtlas* atlas = atlasOf(kKernFont, 40, true);
    ASSERT_TRUE(atlas);
    ASSERT_TRUE(atlas->prepareLetterDefinitions(u"A"));
    const FontLetterDefinition a = letter(atlas, u'A');
    // The distance map is 6 pixels wider and higher than the glyph: 20 x 28 becomes 26 x 34.
    EXPECT_EQ(a.width, 20.0f + 6.0f);
    EXPECT_EQ(a.height, 28.0f + 6.0f);
    EXPECT_EQ(a.offsetX, 2.0f + 3.0f);
    atlas->release();
}

TEST_F(FontAtlasTest, LettersAreInPointsAtAContentScaleFactor)
{
    // Has to come before the font is made: size 20 is then rasterised at 40 pixels, which gives
    // the same glyphs as the size 40 tests at scale 1.
    Director::getInstance()->setContentScaleFactor(2.0f);
    FontAtlas* atlas = atlasOf(kKernFont, 20);
    ASSERT_TRUE(atlas);
    ASSERT_TRUE(atlas->prepareLetterDefinitions(u"AV"));
    const FontLetterDefinition a = letter(atlas, u'A');
    // The rectangle is divided by the scale, 20 / 2 = 10, but the advance stays at 24 pixels. V
    // follows A after a one pixel gap, at pixel 21 or 10.5 points.
    EXPECT_EQ(a.width, 10.0f);
    EXPECT_EQ(a.xAdvance, 24);
    EXPECT_EQ(letter(atlas, u'V').U, 21.0f / 2.0f);
    atlas->release();
}

TEST_F(FontAtlasTest, PurgeKeepsTheFirstPageAndTellsTheLabels)
{
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    // The dispatcher belongs to the director and outlives this test, so its state is saved here
    // and put back at the end.
    const bool wasEnabled = dispatcher->isEnabled();
    dispatcher->setEnabled(true);
    int events = 0;
    void* purged = nullptr;
    auto* listener = EventListenerCustom::create(FontAtlas::EVENT_PURGE_TEXTURES, [&](EventCustom* event) {
        ++events;
        purged = event->getUserData();
    });
    dispatcher->addEventListenerWithFixedPriority(listener, 1);

    FontAtlas* single = atlasOf(kKernFont, 40);
    ASSERT_TRUE(single);
    ASSERT_TRUE(single->prepareLetterDefinitions(u"AV"));
    // With a single page there is nothing to drop: no event is sent and the letters stay valid.
    single->purgeTexturesAtlas();
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(letter(single, u'A').validDefinition);
    single->release();

    FontAtlas* atlas = atlasOf(kDejaVuSans, 100);
    ASSERT_TRUE(atlas);
    ASSERT_TRUE(atlas->prepareLetterDefinitions(kManyLetters));
    ASSERT_GE(atlas->getTextureCount(), 2u);
    Texture2D* first = atlas->getTexture(0);
    atlas->purgeTexturesAtlas();
    EXPECT_EQ(events, 1);
    // The event carries the purged atlas as its user data, so a listener can tell whether it
    // concerns the one it draws from.
    EXPECT_EQ(purged, atlas);
    EXPECT_EQ(atlas->getTextureCount(), 1u);
    EXPECT_EQ(atlas->getTexture(0), first);
    FontLetterDefinition gone;
    // A was on the page that is kept, yet its definition is gone as well. Letters have to be
    // prepared again after such a purge.
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(u'A', gone));
    // Filling starts again at the top of page 0.
    ASSERT_TRUE(atlas->prepareLetterDefinitions(u"Z"));
    const FontLetterDefinition z = letter(atlas, u'Z');
    EXPECT_EQ(z.textureID, 0);
    EXPECT_EQ(z.U, 0.0f);
    EXPECT_EQ(z.V, 0.0f);
    atlas->release();
    // The callback refers to local variables of this test, so it must not stay registered after
    // they are gone.
    dispatcher->removeEventListener(listener);
    dispatcher->setEnabled(wasEnabled);
}

TEST_F(FontAtlasTest, PagesAndFontsAreHeldByTheAtlas)
{
    auto* texture = new Texture2D();
    const unsigned char pixel[4] = {255, 255, 255, 255};
    ASSERT_TRUE(texture->initWithData(pixel, 4, PF::RGBA8888, 1, 1, Size(1, 1)));
    FontCharMap* font = FontCharMap::create(texture, 1, 1, 32);
    ASSERT_TRUE(font);
    // Built directly and not through createFontAtlas, so it starts without a page and the test
    // adds the textures by hand.
    auto* atlas = new FontAtlas(*font);
    EXPECT_EQ(atlas->getFont(), font);
    EXPECT_FALSE(atlas->prepareLetterDefinitions(u"A")) << "only FreeType fonts rasterise letters";
    EXPECT_EQ(atlas->getTextureCount(), 0u);

    atlas->addTexture(texture, 0);
    // One reference is the test's own and one is the atlas's.
    EXPECT_EQ(texture->getReferenceCount(), 2u);
    // Setting the same texture in the same slot again must neither add a reference nor drop the
    // one held.
    atlas->addTexture(texture, 0);
    EXPECT_EQ(texture->getReferenceCount(), 2u);
    auto* other = new Texture2D();
    atlas->addTexture(other, 0);
    EXPECT_EQ(texture->getReferenceCount(), 1u) << "a replaced page is released";
    EXPECT_EQ(other->getReferenceCount(), 2u);
    // The test gives up its own references here; the replacement page then lives only through the
    // atlas.
    other->release();
    texture->release();
    atlas->release();
}

} // namespace
} // namespace mica
