/*
 * Cuts an image into equal cells and checks that consecutive characters are assigned to them,
 * starting from a given first character. The cell size comes either from the caller or from a
 * property list naming the image, and the resulting font then builds the atlas whose letters are
 * looked up. No preparing step is needed, as the letters exist once the atlas is made.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "renderer/Texture2D.h"
#include "support/TempDir.h"
#include "text/FontAtlas.h"
#include "text/FontCharMap.h"
#include "text/TextTestSupport.h"

namespace mica {
namespace {

class FontCharMapTest : public test::TextGLTest {
protected:
    test::TempDir m_dir{"mica-charmap"};
};

// Looks up each 16-bit code once and counts those with a definition. The counter is an int, since
// a char16_t could never reach 65536.
int letterCount(FontAtlas* atlas)
{
    int count = 0;
    FontLetterDefinition d;
    for (int c = 0; c < 65536; ++c)
        count += atlas->getLetterDefinitionForChar(static_cast<char16_t>(c), d) ? 1 : 0;
    return count;
}

TEST_F(FontCharMapTest, CellsAreNumberedRowByRow)
{
    const std::string image = (m_dir.path() / "digits.png").string();
    writeImage(image, 256, 64);
    FontCharMap* font = FontCharMap::create(image, 16, 32, '0');
    ASSERT_TRUE(font);
    FontAtlas* atlas = font->createFontAtlas();
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->getCommonLineHeight(), 32.0f);
    // 256 / 16 = 16 columns and 64 / 32 = 2 rows make 32 cells, for the codes 48 to 79.
    EXPECT_EQ(letterCount(atlas), 32);
    FontLetterDefinition d;
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(u'0' - 1, d));
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'0' + 31, d));
    // '@' is 64, 16 after '0', so it is the first cell of the second row: U 0 and V 32.
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'@', d));
    EXPECT_EQ(d.U, 0.0f);
    EXPECT_EQ(d.V, 32.0f);
    EXPECT_EQ(d.width, 16.0f);
    EXPECT_EQ(d.xAdvance, 16);
    EXPECT_TRUE(d.validDefinition);
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'1', d));
    EXPECT_EQ(d.U, 16.0f);
    EXPECT_EQ(d.V, 0.0f);

    // Left longer than the text on purpose: the result must have one zero per letter, with nothing
    // of the old content.
    std::vector<int> kerning{3, 3, 3};
    font->getHorizontalKerningForTextUTF16(u"12", kerning);
    EXPECT_EQ(kerning, (std::vector<int>{0, 0}));
    atlas->release();
}

TEST_F(FontCharMapTest, PropertyListSizesAreDividedByTheContentScale)
{
    writeImage((m_dir.path() / "digits.png").string(), 256, 64);
    const std::string plist = (m_dir.path() / "digits.plist").string();
    std::ofstream(plist) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>textureFilename</key><string>digits.png</string>
<key>itemWidth</key><integer>32</integer>
<key>itemHeight</key><integer>64</integer>
<key>firstChar</key><integer>48</integer>
</dict></plist>
)";
    Director::getInstance()->setContentScaleFactor(2.0f);
    FontCharMap* font = FontCharMap::create(plist);
    ASSERT_TRUE(font);
    FontAtlas* atlas = font->createFontAtlas();
    ASSERT_TRUE(atlas);
    // The 256 x 64 pixel image is 128 x 32 points: 8 cells of 16 x 32 points.
    EXPECT_EQ(letterCount(atlas), 8);
    FontLetterDefinition d;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'1', d));
    EXPECT_EQ(d.width, 16.0f);
    EXPECT_EQ(d.U, 16.0f);
    // The advance keeps the 32 pixels of the property list, while the rectangle is halved to
    // points.
    EXPECT_EQ(d.xAdvance, 32);
    atlas->release();
}

TEST_F(FontCharMapTest, ImagesAndCellsThatMakeNoLetters)
{
    const std::string image = (m_dir.path() / "small.png").string();
    writeImage(image, 8, 8);
    // An image 8 pixels wide has no room for a 16 pixel cell, 8 / 16 = 0 columns. That still makes
    // a font and an atlas, only without letters; the cases below make no font.
    FontCharMap* narrow = FontCharMap::create(image, 16, 4, 32);
    ASSERT_TRUE(narrow);
    FontAtlas* atlas = narrow->createFontAtlas();
    ASSERT_TRUE(atlas);
    EXPECT_EQ(letterCount(atlas), 0);
    atlas->release();

    struct Case {
        const char* name;
        std::string file;
        int width, height;
    };
    const Case cases[] = {
        {"missing image", (m_dir.path() / "none.png").string(), 8, 8},
        {"cells without width", image, 0, 8},
        {"cells of negative height", image, 8, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FontCharMap::create(c.file, c.width, c.height, 32), nullptr);
    }
    EXPECT_EQ(FontCharMap::create((m_dir.path() / "none.plist").string()), nullptr);
}

} // namespace
} // namespace mica
