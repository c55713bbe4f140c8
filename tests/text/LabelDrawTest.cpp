#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "platform/linux/PngWriter.h"
#include "renderer/gl/SpriteGLFixture.h"
#include "scene/Sprite.h"
#include "support/GoldenImage.h"
#include "support/TempDir.h"
#include "text/Label.h"
#include "text/TextTestSupport.h"

namespace mica {
namespace {

// Glyph cells that tell letters apart: a frame, plus a bar whose height is the cell's index.
Color4B cellTexel(int x, int y, int cellWidth, int cellHeight, int columns)
{
    const int cell = (y / cellHeight) * columns + x / cellWidth;
    const int cx = x % cellWidth;
    const int cy = y % cellHeight;
    const bool frame = cx == 0 || cy == 0 || cx == cellWidth - 1 || cy == cellHeight - 1;
    const bool bar = cx >= 3 && cx <= 5 && cy >= cellHeight - 2 - (cell % (cellHeight - 3));
    if (frame)
        return Color4B(255, 255, 255, 255);
    if (bar)
        return Color4B(0, 255, 0, 255);
    return Color4B(0, 0, 0, 0);
}

// Tolerance of the label goldens: FreeType and the software rasteriser may round a few edge
// pixels differently between versions, so a channel may stray by 8 on up to 2 % of the pixels.
constexpr test::GoldenTolerance kLabelTolerance{8, 0.02};

class LabelDrawTest : public test::SpriteGLFixture {
protected:
    test::TempDir m_dir{"mica-label-draw"};
};

TEST_F(LabelDrawTest, TrueTypeWithOutlineAndShadow)
{
    Label* label = Label::createWithTTF(
        TTFConfig(test::kDejaVuSans.c_str(), 26, GlyphCollection::DYNAMIC, nullptr, false, 2), "Ab");
    ASSERT_NE(label, nullptr);
    label->enableOutline(Color4B(255, 0, 0, 255), 2);
    // The shadow pass tints the letters: white ones show the shadow colour.
    label->setTextColor(Color4B(255, 255, 255, 255));
    label->enableShadow(Color4B(0, 0, 255, 255), Size(3, -3));
    label->setPosition(30, 32);
    EXPECT_TRUE(test::renderedFrameMatchesGolden("text/goldens/label_ttf_outline_shadow.png", kFrame, kFrame, 1,
                                                 [&] { drawFrame(label); }, kLabelTolerance));
    EXPECT_EQ(drawFrame(label), 2) << "the shadow pass, then the letters";

    label->disableEffect();
    EXPECT_EQ(drawFrame(label), 1);
}

// Scripts see a label's own sprites and page nodes among its children and may take them away;
// the label then forgets them and draws on (ASan watches the freed ones).
TEST_F(LabelDrawTest, SpritesTakenFromTheLabelAreForgotten)
{
    struct Case {
        const char* name;
        bool all; ///< removeAllChildren, else each child on its own
    };
    for (const Case& c : {Case{"each child removed", false}, Case{"all children removed", true}}) {
        SCOPED_TRACE(c.name);
        Label* text = Label::createWithSystemFont("Hi", "DejaVu Sans", 20);
        ASSERT_NE(text, nullptr);
        text->enableShadow(Color4B(0, 0, 255, 255), Size(2, -2));
        text->setPosition(30, 32);
        text->retain();
        Label* ttf = Label::createWithTTF(TTFConfig(test::kDejaVuSans.c_str(), 20), "Ab");
        ASSERT_NE(ttf, nullptr);
        ttf->retain();
        drawFrame(text);
        drawFrame(ttf);
        for (Label* label : {text, ttf}) {
            if (c.all) {
                label->removeAllChildren();
            } else {
                const Vector<Node*> children = label->getChildren();
                for (Node* child : children)
                    child->removeFromParent();
            }
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
        drawFrame(text);
        drawFrame(ttf);
        ttf->setString("Abc");
        drawFrame(ttf);
        EXPECT_GT(drawFrame(ttf), 0) << "the letters draw again";
        text->release();
        ttf->release();
    }
}

// The sprites a label makes for itself (a system font's text, its shadow) take the label's camera
// mask, also when made after the mask was set: a label seen by a second camera keeps its text.
TEST_F(LabelDrawTest, SpritesMadeByTheLabelTakeItsCameraMask)
{
    struct Case {
        const char* name;
        bool shadow;
    };
    for (const Case& c : {Case{"system font", false}, Case{"system font with a shadow", true}}) {
        SCOPED_TRACE(c.name);
        Label* text = Label::createWithSystemFont("Hi", "DejaVu Sans", 20);
        ASSERT_NE(text, nullptr);
        if (c.shadow)
            text->enableShadow(Color4B(0, 0, 255, 255), Size(2, -2));
        text->setCameraMask(2, true);
        drawFrame(text);
        text->setString("Hello");
        drawFrame(text);
        EXPECT_FALSE(text->getChildren().empty());
        for (Node* child : text->getChildren())
            EXPECT_EQ(child->getCameraMask(), 2);
    }
}

TEST_F(LabelDrawTest, BitmapFont)
{
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            const Color4B c = cellTexel(x, y, 8, 16, 4);
            pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
        }
    ASSERT_TRUE(PngWriter::writeRGBA((m_dir.path() / "font.png").string(), 32, 16, pixels));
    const std::string fnt = (m_dir.path() / "font.fnt").string();
    std::ofstream(fnt) << "info face=\"cells\" size=16\ncommon lineHeight=18 base=16 scaleW=32 scaleH=16 pages=1\n"
                       << "page id=0 file=\"font.png\"\nchars count=3\n"
                       << "char id=65 x=0 y=0 width=8 height=16 xoffset=0 yoffset=1 xadvance=10 page=0\n"
                       << "char id=66 x=8 y=0 width=8 height=16 xoffset=1 yoffset=0 xadvance=9 page=0\n"
                       << "char id=67 x=16 y=0 width=8 height=16 xoffset=0 yoffset=2 xadvance=10 page=0\n"
                       << "kernings count=1\nkerning first=65 second=66 amount=-2\n";
    Label* label = Label::createWithBMFont(fnt, "ABC\nCA", TextHAlignment::CENTER);
    ASSERT_NE(label, nullptr);
    label->setPosition(32, 32);
    label->setColor(Color3B(255, 128, 255));
    EXPECT_TRUE(test::renderedFrameMatchesGolden("text/goldens/label_bmfont.png", kFrame, kFrame, 1,
                                                 [&] { drawFrame(label); }, kLabelTolerance));
}

TEST_F(LabelDrawTest, CharacterMap)
{
    Texture2D* cells = makeTexture(40, 24, [](int x, int y) { return cellTexel(x, y, 8, 12, 5); });
    Label* label = Label::createWithCharMap(cells, 8, 12, '0');
    ASSERT_NE(label, nullptr);
    label->setString("0123\n456789");
    label->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    label->setPosition(4, 8);
    label->setOpacity(200);
    EXPECT_TRUE(test::renderedFrameMatchesGolden("text/goldens/label_charmap.png", kFrame, kFrame, 1,
                                                 [&] { drawFrame(label); }, kLabelTolerance));

    // A taken-out letter moves its own quad.
    Sprite* letter = label->getLetter(0);
    ASSERT_NE(letter, nullptr);
    letter->setPositionY(letter->getPositionY() + 20);
    drawFrame(label);
    EXPECT_EQ(pixel(4, 8 + 12)[0], 0) << "the letter left its place";
    EXPECT_GT(pixel(4, 8 + 12 + 20)[0], 150);
}

TEST_F(LabelDrawTest, EmptyOrHiddenLabelsDrawNothing)
{
    Texture2D* cells = makeTexture(40, 24, [](int x, int y) { return cellTexel(x, y, 8, 12, 5); });
    Label* label = Label::createWithCharMap(cells, 8, 12, '0');
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(drawFrame(label), 0);
    label->setString("01");
    label->setVisible(false);
    EXPECT_EQ(drawFrame(label), 0);
}

} // namespace
} // namespace mica
