/*
 * Writes small bitmap font descriptors next to a glyph image, loads them and checks the letters,
 * kerning and failures that follow. A descriptor first becomes a font, and the font then makes an
 * atlas with the image as its page; bad input can stop either step. Descriptors are cached by the
 * loader, which matters here because the tests reuse one file name with changing content.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "renderer/Texture2D.h"
#include "support/TempDir.h"
#include "text/FontAtlas.h"
#include "text/FontFNT.h"
#include "text/TextTestSupport.h"

namespace mica {
namespace {

class FontFNTTest : public test::TextGLTest {
protected:
    // A descriptor beside a 64 x 32 glyph image; `body` follows the page line.
    std::string descriptor(const std::string& body, int lineHeight = 36, const std::string& image = "glyphs.png")
    {
        // Written under this fixed name whatever `image` says, so passing another name yields a
        // descriptor whose image is missing.
        writeImage((m_dir.path() / "glyphs.png").string(), 64, 32);
        const std::string path = (m_dir.path() / "font.fnt").string();
        std::ofstream(path) << "common lineHeight=" << lineHeight << " base=29\npage id=0 file=\"" << image << "\"\n"
                            << body;
        return path;
    }

    test::TempDir m_dir{"mica-fnt"};
};

TEST_F(FontFNTTest, AtlasHasTheImageAndOneLetterPerCharacter)
{
    // The id 65603 is 65536 + 67, and 67 is 'C', where the last lookup of this test finds it.
    const std::string path = descriptor("char id=65 x=4 y=8 width=20 height=24 xoffset=-1 yoffset=5 xadvance=22\n"
                                        "char id=66 x=30 y=8 width=10 height=24 xoffset=0 yoffset=5 xadvance=12\n"
                                        "char id=66 x=40 y=0 width=10 height=24 xoffset=0 yoffset=5 xadvance=11\n"
                                        "char id=65603 x=50 y=0 width=4 height=4 xoffset=0 yoffset=0 xadvance=5\n");
    FontFNT* font = FontFNT::create(path);
    ASSERT_TRUE(font);
    FontAtlas* atlas = font->createFontAtlas();
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->getCommonLineHeight(), 36.0f);
    ASSERT_TRUE(atlas->getTexture(0));
    EXPECT_EQ(atlas->getTexture(0)->getPixelsWide(), 64);

    FontLetterDefinition a;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'A', a));
    EXPECT_EQ(a.U, 4.0f);
    EXPECT_EQ(a.V, 8.0f);
    EXPECT_EQ(a.width, 20.0f);
    EXPECT_EQ(a.offsetX, -1.0f);
    EXPECT_EQ(a.offsetY, 5.0f);
    EXPECT_EQ(a.xAdvance, 22);
    EXPECT_TRUE(a.validDefinition);
    // A character listed twice keeps its later definition.
    FontLetterDefinition b;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'B', b));
    EXPECT_EQ(b.xAdvance, 11);
    // An id beyond 16 bits lands on its low 16 bits.
    FontLetterDefinition cut;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'C', cut));
    EXPECT_EQ(cut.xAdvance, 5);
    atlas->release();
}

TEST_F(FontFNTTest, ImageOffsetAndRectanglesAreInPoints)
{
    Director::getInstance()->setContentScaleFactor(2.0f);
    const std::string path = descriptor("char id=65 x=4 y=8 width=20 height=24 xoffset=-1 yoffset=5 xadvance=22\n");
    FontFNT* font = FontFNT::create(path, Vec2(10, 20));
    ASSERT_TRUE(font);
    FontAtlas* atlas = font->createFontAtlas();
    ASSERT_TRUE(atlas);
    FontLetterDefinition a;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'A', a));
    // The image offset is added in pixels before the division by the scale: (4 + 10) / 2 = 7, and
    // for V (8 + 20) / 2 = 14.
    EXPECT_EQ(a.U, 7.0f);
    EXPECT_EQ(a.V, 14.0f);
    EXPECT_EQ(a.width, 10.0f);
    EXPECT_EQ(a.offsetX, -1.0f) << "offsets stay in pixels";
    EXPECT_EQ(a.xAdvance, 22);
    atlas->release();
}

TEST_F(FontFNTTest, KerningEntryForEachNextLetter)
{
    const std::string path = descriptor("char id=65 x=0 y=0 width=8 height=8\nchar id=86 x=8 y=0 width=8 height=8\n"
                                        "kerning first=65 second=86 amount=-2\nkerning first=86 second=65 amount=-1\n");
    FontFNT* font = FontFNT::create(path);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->getHorizontalKerningForChars(u'A', u'V'), -2);
    EXPECT_EQ(font->getHorizontalKerningForChars(u'A', u'A'), 0);
    // The old 7 must disappear: the vector is resized to the text, down to empty for an empty one.
    std::vector<int> sizes{7};
    font->getHorizontalKerningForTextUTF16(u"AVA", sizes);
    // Entry i is the kerning between letter i and the one after it: -2 for A to V, -1 for V to A,
    // and 0 for the last, which has no successor. FreeType fonts place the same values one entry
    // later.
    EXPECT_EQ(sizes, (std::vector<int>{-2, -1, 0}));
    font->getHorizontalKerningForTextUTF16(u"", sizes);
    EXPECT_TRUE(sizes.empty());
}

TEST_F(FontFNTTest, FontsThatCannotBeMade)
{
    struct Case {
        const char* name;
        std::string body;
        int lineHeight;
        std::string image;
        // Tells the two stages of failure apart. A missing image already stops the font, while a
        // descriptor without characters or with line height 0 makes a font that then returns no
        // atlas.
        bool fontMade;
    };
    const Case cases[] = {
        {"image missing", "char id=65 x=0 y=0 width=8 height=8\n", 36, "missing.png", false},
        {"no characters", "", 36, "glyphs.png", true},
        {"line height 0", "char id=65 x=0 y=0 width=8 height=8\n", 0, "glyphs.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases write to the same path in turn. Without this, a case could be served the
        // descriptor cached from the one before it.
        FontFNT::purgeCachedData();
        FontFNT* font = FontFNT::create(descriptor(c.body, c.lineHeight, c.image));
        ASSERT_EQ(font != nullptr, c.fontMade);
        if (font) {
            EXPECT_EQ(font->createFontAtlas(), nullptr);
        }
    }
    EXPECT_EQ(FontFNT::create((m_dir.path() / "none.fnt").string()), nullptr);
}

} // namespace
} // namespace mica
