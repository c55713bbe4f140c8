/*
 * Checks the layout, limits and failure cases of three label classes. The atlas and bitmap font
 * tests write their own images and font descriptions into a temporary directory, while the
 * LabelTTF test asks for a system font by name. Glyph sizes are round numbers, so the expected
 * quads and content sizes can be worked out by hand. Labels are raw pointers that the tests do not
 * release, because the base fixture clears the autorelease pool and the caches in TearDown.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/base/Settings.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "scene/Sprite.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "text/LabelAtlas.h"
#include "text/LabelBMFont.h"
#include "text/LabelTTF.h"
#include "text/TextTestSupport.h"

namespace mica {
namespace {

class OlderLabelsTest : public test::TextGLTest {
protected:
    // A member rather than a local, so the files outlive TearDown: GoogleTest destroys the fixture
    // object after it.
    test::TempDir m_dir{"mica-older-labels"};
};

TEST_F(OlderLabelsTest, LabelAtlasQuadsFollowTheBytes)
{
    const std::string image = (m_dir.path() / "digits.png").string();
    writeImage(image, 160, 64);
    // The 160 x 64 image holds 10 cells of 16 x 32 a row, in 2 rows. '1' is byte 49, and 49 - 48
    // gives cell 1, whose left edge is 16 / 160 = 0.1.
    LabelAtlas* label = LabelAtlas::create("12", image, 16, 32, '0');
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getContentSize(), Size(32, 32));
    EXPECT_EQ(label->getQuadsToDraw(), 2);

    const V3F_C4B_T2F_Quad* quads = label->getTextureAtlas()->getQuads();
    EXPECT_EQ(quads[0].bl.vertices, Vec3(0, 0, 0));
    EXPECT_EQ(quads[1].tr.vertices, Vec3(32, 32, 0));
    EXPECT_FLOAT_EQ(quads[0].tl.texCoords.u, 0.1f) << "column 1";
    EXPECT_FLOAT_EQ(quads[1].tl.texCoords.u, 0.2f) << "column 2";
    EXPECT_FLOAT_EQ(quads[1].tl.texCoords.v, 0.0f);
    EXPECT_FLOAT_EQ(quads[1].bl.texCoords.v, 0.5f);

    // A byte below the first character wraps to a high cell: '/' is cell 255, row 25 of 10 a row.
    label->setString("/");
    // 47 - 48 wraps to 255 in a byte. 255 % 10 is column 5, so u is 5 * 16 / 160 = 0.5, and row 25
    // gives v = 25 * 32 / 64 = 12.5.
    EXPECT_FLOAT_EQ(quads[0].tl.texCoords.u, 0.5f);
    EXPECT_FLOAT_EQ(label->getTextureAtlas()->getQuads()[0].tl.texCoords.v, 12.5f);

    // Longer texts grow the atlas.
    label->setString("0123456789");
    // A lower bound, since growth may reserve more than the 10 quads needed. Growing can move the
    // array, so the quads pointer taken above must not be read from here on.
    EXPECT_GE(label->getTextureAtlas()->getCapacity(), 10);
    EXPECT_EQ(label->getContentSize().width, 160.0f);
    EXPECT_EQ(label->getDescription(), "<LabelAtlas | Tag = -1, Label = '0123456789'>");
}

TEST_F(OlderLabelsTest, LabelAtlasRefusesATextLongerThanTheAtlasMayHold)
{
    const std::string image = (m_dir.path() / "digits.png").string();
    writeImage(image, 160, 64);
    Settings::getInstance()->set(TextureAtlas::kMaxQuadsSetting, "8");
    test::LogCapture log;
    EXPECT_EQ(LabelAtlas::create("123456789", image, 16, 32, '0'), nullptr) << "created past the cap";
    LabelAtlas* label = LabelAtlas::create("12345678", image, 16, 32, '0');
    ASSERT_NE(label, nullptr);
    // Drops what the refused create may have logged, so the message checked next comes from
    // setString.
    log.clear();
    label->setString("123456789");
    EXPECT_TRUE(log.contains("9 characters are more than 8 (setting \"atlas.max_quads\")"));
    EXPECT_EQ(label->getString(), "12345678") << "the old text stays";
    EXPECT_EQ(label->getTextureAtlas()->getCapacity(), 8);
    EXPECT_EQ(label->getQuadsToDraw(), 8);
    // The settings are shared by the whole process, so a cap left in place would reach later
    // tests.
    Settings::getInstance()->unset(TextureAtlas::kMaxQuadsSetting);
}

TEST_F(OlderLabelsTest, LabelAtlasFromAPropertyList)
{
    writeImage((m_dir.path() / "digits.png").string(), 160, 64);
    const std::string plist = (m_dir.path() / "digits.plist").string();
    // Rewrites the same plist with another image name. The temporary stream closes at the end of
    // the statement, so the file is complete before a label reads it.
    auto writePlist = [&](const char* image) {
        std::ofstream(plist) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>textureFilename</key><string>)" << image
                             << R"(</string>
<key>itemWidth</key><integer>16</integer>
<key>itemHeight</key><integer>32</integer>
<key>firstChar</key><integer>48</integer>
</dict></plist>)";
    };
    writePlist("digits.png");
    LabelAtlas* label = LabelAtlas::create("7", plist);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getContentSize(), Size(16, 32));

    writePlist("missing.png");
    // The path is the one that worked before, so null here also shows that the plist is read
    // again.
    EXPECT_EQ(LabelAtlas::create("7", plist), nullptr);
    EXPECT_EQ(LabelAtlas::create("7", (m_dir.path() / "none.plist").string()), nullptr);
}

TEST_F(OlderLabelsTest, LabelBMFontForwardsToItsLabel)
{
    writeImage((m_dir.path() / "font.png").string(), 64, 32);
    const std::string fnt = (m_dir.path() / "font.fnt").string();
    std::ofstream(fnt) << "common lineHeight=20 base=16\npage id=0 file=\"font.png\"\n"
                       << "char id=97 x=0 y=0 width=10 height=16 xoffset=0 yoffset=0 xadvance=10\n"
                       << "char id=32 x=20 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=10\n";
    // Every glyph advances 10, so "aa aa" is 50 wide on one line. At width 30 it breaks at the
    // space into two lines of 20, each 20 high.
    LabelBMFont* label = LabelBMFont::create("aa aa", fnt, 30);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getContentSize(), Size(20, 40)) << "wrapped at the width";
    EXPECT_NE(label->getChildByTag(0), nullptr);
    EXPECT_EQ(label->getChildByTag(0), static_cast<Node*>(label->getLetter(0)));
    label->setWidth(0);
    EXPECT_EQ(label->getContentSize(), Size(50, 20));
    EXPECT_EQ(label->getDescription(), "<LabelBMFont | Tag = -1, Label = 'aa aa'>");
    EXPECT_EQ(LabelBMFont::create("a", (m_dir.path() / "none.fnt").string()), nullptr);
}

TEST_F(OlderLabelsTest, LabelTTFTakesItsSizeWhenAsked)
{
    LabelTTF* label = LabelTTF::create("Hello", "DejaVu Sans", 16, Size(100, 50));
    ASSERT_NE(label, nullptr);
    // The qualified call skips LabelTTF's own getContentSize, which would bring the size up to
    // date first.
    EXPECT_EQ(label->Node::getContentSize(), Size::ZERO) << "not before a visit or a size query";
    EXPECT_EQ(label->getContentSize(), Size(100, 50));
    EXPECT_EQ(label->getFontName(), "DejaVu Sans");
    EXPECT_EQ(label->getDescription(), "<LabelTTF | FontName = DejaVu Sans, FontSize = 16.000000, Label = 'Hello'>");

    label->setFlippedX(true);
    // The flip is a negative scale on the inner label, so the scale a caller reads from the outer
    // node stays 1.
    EXPECT_EQ(label->getScaleX(), 1.0f);
    EXPECT_EQ(label->getRenderLabel()->getScaleX(), -1.0f);
}

} // namespace
} // namespace mica
