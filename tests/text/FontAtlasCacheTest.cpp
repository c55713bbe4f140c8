/*
 * Requests font atlases from a shared cache under slightly different descriptions and compares the
 * returned pointers to find out which parts of a description form the key. A successful request
 * hands the caller one reference, so the tests release an atlas once for each request that
 * returned it, even when two requests returned the same pointer. An atlas whose last reference is
 * given back lives on until the current autorelease pool is cleared, which stands for the end of a
 * frame here. Failed requests return null and leave nothing to release.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/base/PoolManager.h"
#include "core/base/Ref.h"
#include "renderer/Texture2D.h"
#include "support/TempDir.h"
#include "text/FontAtlas.h"
#include "text/FontAtlasCache.h"
#include "text/FontFreeType.h"
#include "text/TextTestSupport.h"

namespace mica {
namespace {

using test::kDejaVuSans;
using test::kKernFont;

class FontAtlasCacheTest : public test::TextGLTest {
protected:
    // A new one for each test, since gtest builds a fresh fixture object per test. Fonts, images
    // and descriptors written by a test go here.
    test::TempDir m_dir{"mica-atlas-cache"};
};

// The name joins file, glyph collection and size with underscores. A distance field only puts "df"
// in front of the size, so ASCII at 24 gives "f.ttf_ASCII_df24" instead of "f.ttf_ASCII_24".
TEST_F(FontAtlasCacheTest, GeneratedNames)
{
    struct Case {
        GlyphCollection glyphs;
        bool distanceField;
        const char* expected;
    };
    const Case cases[] = {
        {GlyphCollection::DYNAMIC, false, "f.ttf_DYNAMIC_24"},
        {GlyphCollection::NEHE, false, "f.ttf_NEHE_24"},
        {GlyphCollection::ASCII, true, "f.ttf_ASCII_df24"},
        {GlyphCollection::CUSTOM, false, "f.ttf_CUSTOM_24"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FontAtlasCache::generateFontName("f.ttf", 24, c.glyphs, c.distanceField), c.expected);
}

TEST_F(FontAtlasCacheTest, SameFreeTypeDescriptionSharesAnAtlas)
{
    FontAtlas* first = FontAtlasCache::getFontAtlasTTF(_ttfConfig(kDejaVuSans.c_str(), 24));
    ASSERT_TRUE(first);
    // The glyph collection is not part of the key.
    FontAtlas* second = FontAtlasCache::getFontAtlasTTF(_ttfConfig(kDejaVuSans.c_str(), 24, GlyphCollection::NEHE));
    EXPECT_EQ(second, first);
    // The last argument is the outline size. Unlike the glyph collection it does separate atlases,
    // so this request must not find the plain one.
    FontAtlas* outlined =
        FontAtlasCache::getFontAtlasTTF(_ttfConfig(kDejaVuSans.c_str(), 24, GlyphCollection::DYNAMIC, nullptr, false, 2));
    ASSERT_TRUE(outlined);
    EXPECT_NE(outlined, first);
    // Distance fields are not made for an outlined font: this is the outlined atlas again.
    FontAtlas* outlinedField =
        FontAtlasCache::getFontAtlasTTF(_ttfConfig(kDejaVuSans.c_str(), 24, GlyphCollection::DYNAMIC, nullptr, true, 2));
    EXPECT_EQ(outlinedField, outlined);
    EXPECT_FALSE(static_cast<FontFreeType*>(outlinedField->getFont())->isDistanceFieldEnabled());

    // Two atlases but four references: first and second are one pointer, outlined and
    // outlinedField another. Each is listed once per request, so the counts come out even.
    for (FontAtlas* atlas : {first, second, outlined, outlinedField})
        EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
}

TEST_F(FontAtlasCacheTest, DistanceFieldAtlasesUseOneSize)
{
    // Set before the requests, because a font takes the scale into its pixel size when it is made.
    // Sizes 12 and 40 then still end in one atlas, as distance field fonts are built at a fixed
    // size and the requested one is left out of the key.
    Director::getInstance()->setContentScaleFactor(2.0f);
    FontAtlas* small = FontAtlasCache::getFontAtlasTTF(_ttfConfig(kDejaVuSans.c_str(), 12, GlyphCollection::DYNAMIC, nullptr, true));
    FontAtlas* large = FontAtlasCache::getFontAtlasTTF(_ttfConfig(kDejaVuSans.c_str(), 40, GlyphCollection::DYNAMIC, nullptr, true));
    ASSERT_TRUE(small);
    EXPECT_EQ(large, small);
    auto* font = static_cast<FontFreeType*>(small->getFont());
    EXPECT_TRUE(font->isDistanceFieldEnabled());
    // 50 pixels: 25 points at content scale 2.
    FontFreeType* reference = FontFreeType::create(kDejaVuSans, 25, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_TRUE(reference);
    // Equal line heights stand in for equal pixel sizes: had the font been built at 12 or 40
    // points, its height would differ from that of the 25 point reference.
    EXPECT_EQ(font->getFontMaxHeight(), reference->getFontMaxHeight());
    // This font never went into an atlas, so nothing else gives back its reference.
    reference->release();
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(small));
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(large));
}

TEST_F(FontAtlasCacheTest, AtlasLeavesTheCacheWithItsLastHolder)
{
    const _ttfConfig config(kKernFont.c_str(), 30);
    FontAtlas* first = FontAtlasCache::getFontAtlasTTF(config);
    FontAtlas* second = FontAtlasCache::getFontAtlasTTF(config);
    ASSERT_TRUE(first);
    ASSERT_EQ(first, second);
    EXPECT_EQ(first->getReferenceCount(), 2u);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(first));
    EXPECT_EQ(second->getReferenceCount(), 1u);
    // This request takes a reference of its own and brings the count from 1 back to 2, which is
    // why two releases follow.
    EXPECT_EQ(FontAtlasCache::getFontAtlasTTF(config), second) << "still cached";
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(second));
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(second));
    // Gone: the cache no longer knows it (the test's leak check sees it destroyed).

    EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(nullptr));
    // An atlas built directly from a font is unknown to the cache even though its file and size
    // match a description used above. The refused release leaves the count at 1, so the test still
    // owns the atlas and has to release it itself.
    FontFreeType* font = FontFreeType::create(kKernFont, 30, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_TRUE(font);
    FontAtlas* stranger = font->createFontAtlas();
    EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(stranger));
    EXPECT_EQ(stranger->getReferenceCount(), 1u);
    stranger->release();
}

TEST_F(FontAtlasCacheTest, AnAtlasGivenBackStaysForTheRestOfTheFrame)
{
    // A text widget given a font name before its size: the first size's atlas is given back at
    // once, and the next widget of that font asks for it again.
    const _ttfConfig config(kKernFont.c_str(), 21);
    // What the first atlas of a font leaves shared (the face's own cache) stays.
    ASSERT_TRUE(FontAtlasCache::releaseFontAtlas(FontAtlasCache::getFontAtlasTTF(config)));
    // The warm-up atlas is only waiting in the pool after its release. It has to be destroyed
    // before the live count is taken, or the baseline would be too high.
    PoolManager::getInstance()->getCurrentPool()->clear();
    const long before = Ref::liveCount();
    FontAtlas* first = FontAtlasCache::getFontAtlasTTF(config);
    ASSERT_TRUE(first);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(first));
    FontAtlas* again = FontAtlasCache::getFontAtlasTTF(config);
    EXPECT_EQ(again, first) << "not built again within the frame";
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(again));

    // The frame's end lets it go, and the cache forgets it.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(Ref::liveCount(), before);
    // The pointer is not compared with the first atlas, because a new object may get the freed
    // address. The live count just above already shows that the old one is gone.
    FontAtlas* fresh = FontAtlasCache::getFontAtlasTTF(config);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->getReferenceCount(), 1u);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(fresh));
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(Ref::liveCount(), before);
}

TEST_F(FontAtlasCacheTest, FailuresAreNotCached)
{
    // The path stays the same in both requests while the file appears between them. If the null
    // result had been stored under that key, the second request would return it again.
    const std::string path = (m_dir.path() / "late.ttf").string();
    EXPECT_EQ(FontAtlasCache::getFontAtlasTTF(_ttfConfig(path.c_str(), 20)), nullptr);
    std::filesystem::copy_file(kKernFont, path);
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(_ttfConfig(path.c_str(), 20));
    ASSERT_TRUE(atlas) << "a later request tries again";
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));

    EXPECT_EQ(FontAtlasCache::getFontAtlasFNT((m_dir.path() / "none.fnt").string()), nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap((m_dir.path() / "none.plist").string()), nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap((m_dir.path() / "none.png").string(), 8, 8, 32), nullptr);
}

TEST_F(FontAtlasCacheTest, BitmapAndCharacterMapAtlasesAreShared)
{
    const std::string image = (m_dir.path() / "glyphs.png").string();
    writeImage(image, 64, 32);
    const std::string fnt = (m_dir.path() / "font.fnt").string();
    // The temporary stream is closed at the end of the statement, so the descriptor is complete on
    // disk before it is loaded.
    std::ofstream(fnt) << "common lineHeight=16\npage id=0 file=\"glyphs.png\"\nchar id=65 x=4 y=0 width=8 height=8\n";

    FontAtlas* bitmap = FontAtlasCache::getFontAtlasFNT(fnt, Vec2(2, 0));
    ASSERT_TRUE(bitmap);
    // The offset is not part of the key: the first request's offset stays.
    FontAtlas* again = FontAtlasCache::getFontAtlasFNT(fnt, Vec2(50, 0));
    EXPECT_EQ(again, bitmap);
    FontLetterDefinition a;
    ASSERT_TRUE(again->getLetterDefinitionForChar(u'A', a));
    // The descriptor's x of 4 plus the first offset of 2 gives 6. The second request's offset
    // would have given 54.
    EXPECT_EQ(a.U, 6.0f);

    FontAtlas* fromFile = FontAtlasCache::getFontAtlasCharMap(image, 8, 8, 32);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap(image, 8, 8, 32), fromFile);
    // Same image, but 16 pixel wide cells instead of 8: the cell size is part of the key, since it
    // decides which rectangles the letters get.
    FontAtlas* otherCells = FontAtlasCache::getFontAtlasCharMap(image, 16, 8, 32);
    EXPECT_NE(otherCells, fromFile);

    // The same pixels reached through the texture object get an entry of their own, apart from the
    // one made by file name. Repeating the texture request finds that entry again.
    Texture2D* texture = fromFile->getTexture(0);
    FontAtlas* fromTexture = FontAtlasCache::getFontAtlasCharMap(texture, 8, 8, 32);
    ASSERT_TRUE(fromTexture);
    EXPECT_NE(fromTexture, fromFile);
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap(texture, 8, 8, 32), fromTexture);

    // A long file name is cut in the key, not refused.
    const std::string longName = (m_dir.path() / (std::string(240, 'x') + ".png")).string();
    writeImage(longName, 16, 16);
    FontAtlas* longAtlas = FontAtlasCache::getFontAtlasCharMap(longName, 8, 8, 32);
    EXPECT_TRUE(longAtlas);

    // One entry per request: eight successful calls, five different atlases.
    for (FontAtlas* atlas : {bitmap, again, fromFile, fromFile, otherCells, fromTexture, fromTexture, longAtlas})
        EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
}

TEST_F(FontAtlasCacheTest, DirectorPurgeReachesTheFontCaches)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(_ttfConfig(kDejaVuSans.c_str(), 100));
    ASSERT_TRUE(atlas);
    // Fifty-two letters at size 100 overflow the first page, so the purge below has a page to
    // drop.
    ASSERT_TRUE(atlas->prepareLetterDefinitions(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    ASSERT_GE(atlas->getTextureCount(), 2u);
    const std::string fnt = (m_dir.path() / "font.fnt").string();
    std::ofstream(fnt) << "common lineHeight=16\nchar id=65 x=4 y=0 width=8 height=8\n";
    BMFontConfiguration* configuration = FNTConfigLoadFile(fnt);
    ASSERT_TRUE(configuration);
    // Keeps the descriptor alive through the purge, so that its count can still be read
    // afterwards.
    configuration->retain();
    // Compared relative to this value, so the test need not know how many references the loader
    // itself keeps.
    const unsigned int held = configuration->getReferenceCount();

    Director::getInstance()->purgeCachedData();
    // The purge shrinks the atlas to its first page but does not evict it: the release at the end
    // still finds it in the cache.
    EXPECT_EQ(atlas->getTextureCount(), 1u);
    EXPECT_EQ(configuration->getReferenceCount(), held - 1) << "the descriptor cache let go";
    configuration->release();
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
}

} // namespace
} // namespace mica
