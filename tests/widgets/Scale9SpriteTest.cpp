/*
 * Checks how Scale9Sprite cuts an image into nine slices, stretches them and swaps them for new
 * ones. The fixture paints a panel with nine differently coloured cells and offers it whole,
 * trimmed on a sheet, and trimmed and rotated, so a wrong cut or turn shows as a wrong colour.
 * Some tests read texture rects, scales and positions from the slices; others draw and look at
 * pixels. Texture rects count y from the top, while positions and pixels count it from the bottom.
 * The remaining tests cover insets, missing images, the lifetime of slices, and how colour,
 * opacity, camera mask and flipping carry over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/base/WeakRef.h"
#include "renderer/gl/SpriteGLFixture.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "widgets/Scale9Sprite.h"

namespace mica {
namespace {

using ui::Scale9Sprite;

/// A 30 x 30 panel whose thirds have nine colours, with a transparent margin of two columns on
/// the left and two rows at the top that a sheet packer trims away.
Color4B panelTexel(int x, int y)
{
    // The margin replaces part of the outer cells, so the visible part of the top-left cell is 8 x
    // 8 while the centre cell keeps its 10 x 10.
    if (x < 2 || y < 2)
        return Color4B(0, 0, 0, 0);
    static const Color4B cells[9] = {
        {255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
        {255, 255, 0, 255}, {255, 255, 255, 255}, {0, 255, 255, 255},
        {255, 0, 255, 255}, {255, 128, 0, 255}, {128, 128, 128, 255},
    };
    // Cells are numbered by row from the top: (25, 5) gives 0 * 3 + 2 = 2, blue, and (5, 25) gives
    // 2 * 3 + 0 = 6, magenta. Both coordinates must be within 0 to 29.
    return cells[(y / 10) * 3 + x / 10];
}

class Scale9SpriteTest : public test::SpriteGLFixture {
protected:
    static constexpr int kTrim = 2;
    static constexpr int kTrimmed = 30 - kTrim;

    void SetUp() override
    {
        // The base fixture goes first, since the textures below need the GL context it provides.
        SpriteGLFixture::SetUp();
        // A 64 x 32 sheet: the trimmed panel upright at (0, 0), and turned a quarter clockwise
        // at (32, 0), as packers store rotated frames.
        sheet = makeTexture(64, 32, [](int x, int y) {
            if (x < kTrimmed && y < kTrimmed)
                return panelTexel(x + kTrim, y + kTrim);
            // Undoes the quarter turn: the sheet column picks the panel row, counted backwards,
            // and the sheet row picks the panel column. At i = 27, y = 0 this reads panel texel
            // (2, 2), so the visible top-left corner lies at the top right of the stored copy.
            const int i = x - 32;
            if (i >= 0 && i < kTrimmed && y < kTrimmed)
                return panelTexel(y + kTrim, (kTrimmed - 1 - i) + kTrim);
            return Color4B(0, 0, 0, 0);
        });
        // The trimmed centre lies one point right of and one point below the panel's centre.
        const Vec2 offset(1, -1);
        // The offset follows from the trim: the centre of the remaining part is at 2 + 28 / 2 = 16
        // against 30 / 2 = 15 for the panel, and y is negative because it counts upwards.
        upright = SpriteFrame::createWithTexture(sheet, Rect(0, 0, kTrimmed, kTrimmed), false, offset, Size(30, 30));
        rotated = SpriteFrame::createWithTexture(sheet, Rect(32, 0, kTrimmed, kTrimmed), true, offset, Size(30, 30));
        whole = makeTexture(30, 30, panelTexel);
        SpriteFrameCache::getInstance()->addSpriteFrame(rotated, "panel_rotated");
    }
    void TearDown() override
    {
        // The cache is a shared singleton, so the frame added in SetUp has to go before the next
        // test, and before the base fixture that its texture depends on is torn down.
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        SpriteGLFixture::TearDown();
    }

    // Anchoring at the lower left makes pixel(x + a, y + b) the point (a, b) of the sprite, which
    // the pixel checks use.
    static Scale9Sprite* placedAt(Scale9Sprite* s, float x, float y)
    {
        s->setAnchorPoint(Vec2::ZERO);
        s->setPosition(Vec2(x, y));
        return s;
    }
    // An index names a certain cell only while all nine slices exist; with an empty centre axis
    // the list is shorter. The cast is unchecked and relies on the slices being sprites.
    static Sprite* slice(Scale9Sprite* s, int index) { return static_cast<Sprite*>(s->getSlices().at(index)); }

    Texture2D* sheet{nullptr};
    Texture2D* whole{nullptr};
    SpriteFrame* upright{nullptr};
    SpriteFrame* rotated{nullptr};
};

TEST_F(Scale9SpriteTest, ZeroInsetsCutInThirdsAndStretchTheCentre)
{
    Scale9Sprite* s = Scale9Sprite::create();
    // Insets of zero ask for equal thirds, here 10 units each, and not for an empty centre.
    ASSERT_TRUE(s->updateWithSprite(Sprite::createWithTexture(whole), Rect::ZERO, false, Rect::ZERO));
    EXPECT_EQ(s->getContentSize(), Size(30, 30));
    EXPECT_EQ(s->getOriginalSize(), Size(30, 30));
    ASSERT_EQ(s->getSlices().size(), 9);
    // centre, top, bottom, left, right, top-left, top-right, bottom-left, bottom-right
    const Rect expected[] = {{10, 10, 10, 10}, {10, 0, 10, 10}, {10, 20, 10, 10}, {0, 10, 10, 10}, {20, 10, 10, 10},
                             {0, 0, 10, 10},   {20, 0, 10, 10}, {0, 20, 10, 10},  {20, 20, 10, 10}};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(slice(s, i)->getTextureRect(), expected[i]) << "slice " << i;

    s->setContentSize(Size(100, 50));
    // Lays the slices out for the new size, as nothing is drawn here. The corners keep 10 units on
    // each side, so the centre gets 100 - 20 = 80 by 50 - 20 = 30, which is 8 and 3 times its 10 x
    // 10 cell.
    s->sortAllProtectedChildren();
    EXPECT_EQ(slice(s, 0)->getScaleX(), 8);
    EXPECT_EQ(slice(s, 0)->getScaleY(), 3);
    EXPECT_EQ(slice(s, 1)->getScaleX(), 8) << "top";
    EXPECT_EQ(slice(s, 1)->getScaleY(), 1);
    EXPECT_EQ(slice(s, 3)->getScaleY(), 3) << "left";
    for (int corner = 5; corner < 9; ++corner) {
        EXPECT_EQ(slice(s, corner)->getScaleX(), 1);
        EXPECT_EQ(slice(s, corner)->getScaleY(), 1);
    }
    // Both corners are placed by the point where they touch the centre. With L = 10, RW = 80, B =
    // 10 and RH = 30 that is (90, 10) for the lower one and (90, 40) for the upper one.
    EXPECT_EQ(slice(s, 8)->getPosition(), Vec2(90, 10)) << "bottom-right at (L + RW, B)";
    EXPECT_EQ(slice(s, 6)->getPosition(), Vec2(90, 40)) << "top-right at (L + RW, B + RH)";
}

// An inset that is no finite number is refused: the opposite inset derived from it stays a number,
// and setting the inset back gives the sprite a fresh one has.
TEST_F(Scale9SpriteTest, InsetsThatAreNoFiniteNumberAreRefused)
{
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        Scale9Sprite* s = Scale9Sprite::create();
        ASSERT_TRUE(s->updateWithSprite(Sprite::createWithTexture(whole), Rect::ZERO, false, Rect::ZERO));
        s->setInsetLeft(bad);
        s->setInsetTop(bad);
        s->setInsetRight(bad);
        s->setInsetBottom(bad);
        EXPECT_EQ(s->getInsetRight(), 0) << bad;
        EXPECT_EQ(s->getInsetBottom(), 0) << bad;
        // Shows that the refusals leave the setter usable: the next finite value is taken, and the
        // right inset still reads 0.
        s->setInsetLeft(4);
        EXPECT_EQ(s->getInsetLeft(), 4) << bad;
        EXPECT_EQ(s->getInsetRight(), 0) << bad;
    }
}

TEST_F(Scale9SpriteTest, AnEmptyCentreAxisScalesByZero)
{
    struct Case {
        const char* name;
        Rect insets;
        int slices;
        Vec2 centreScale;
    };
    // The insets are x, y, width and height of the centre. One empty axis removes three of the
    // nine cells and leaves 6; two empty axes remove the whole middle row and column and leave the
    // 4 corners.
    const Case cases[] = {
        {"no centre width: no centre, top or bottom", {10, 10, 0, 10}, 6, {0, 0}},
        {"no centre height: no centre, left or right", {10, 10, 10, 0}, 6, {0, 0}},
        {"both", {10, 10, 0, 0}, 4, {0, 0}},
    };
    for (const Case& c : cases) {
        Scale9Sprite* s = Scale9Sprite::create();
        s->updateWithSprite(Sprite::createWithTexture(whole), Rect::ZERO, false, c.insets);
        EXPECT_EQ(s->getSlices().size(), c.slices) << c.name;
        s->setContentSize(Size(100, 50));
        s->sortAllProtectedChildren();
        // Stretching an empty axis would divide by zero, for example 80 / 0, and the result would
        // spread to scales and positions as infinity or NaN.
        for (Node* n : s->getSlices()) {
            EXPECT_TRUE(std::isfinite(n->getScaleX()) && std::isfinite(n->getScaleY())) << c.name;
            EXPECT_TRUE(std::isfinite(n->getPosition().x) && std::isfinite(n->getPosition().y)) << c.name;
        }
    }
}

TEST_F(Scale9SpriteTest, TrimmedFramesClipTheirSlicesUnlessTheInsetsOverflow)
{
    Scale9Sprite* s = Scale9Sprite::createWithSpriteFrame(upright);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getContentSize(), Size(30, 30)) << "the untrimmed size";
    // The top-left cell loses the trimmed margin; its corner size is the unclipped one.
    EXPECT_EQ(slice(s, 5)->getTextureRect(), Rect(0, 0, 8, 8));
    // In the panel the centre starts at (10, 10); the trimmed copy begins two texels later, hence
    // (8, 8).
    EXPECT_EQ(slice(s, 0)->getTextureRect(), Rect(8, 8, 10, 10)) << "centre";

    // From 5 the centre would reach 5 + 40 = 45, beyond the 30 of the panel. The rect is then only
    // moved by the trim, 5 - 2 = 3, and keeps its full 40 x 40.
    Scale9Sprite* overflowing = Scale9Sprite::createWithSpriteFrame(upright, Rect(5, 5, 40, 40));
    EXPECT_EQ(slice(overflowing, 0)->getTextureRect(), Rect(3, 3, 40, 40)) << "not clipped";
}

TEST_F(Scale9SpriteTest, AtItsOwnSizeItDrawsWhatItsFrameDraws)
{
    for (SpriteFrame* spriteFrame : {upright, rotated}) {
        const char* name = spriteFrame == upright ? "upright" : "rotated";
        Sprite* plain = Sprite::createWithSpriteFrame(spriteFrame);
        plain->setAnchorPoint(Vec2::ZERO);
        plain->setPosition(Vec2(4, 4));
        drawFrame(plain);
        // The plain sprite's picture is kept before the next drawFrame replaces it, and the two
        // must agree byte for byte. The pixel checks below then rule out that both are wrong in
        // the same way.
        const std::vector<uint8_t> expected = frame();
        drawFrame(placedAt(Scale9Sprite::createWithSpriteFrame(spriteFrame), 4, 4));
        EXPECT_TRUE(expected == frame()) << name;
        EXPECT_EQ(pixel(4 + 15, 4 + 15), (test::Rgba{255, 255, 255, 255})) << name << ": centre";
        // One column from the left and in the topmost row, so inside the trimmed margin: the black
        // background shows through.
        EXPECT_EQ(pixel(4 + 1, 4 + 29), (test::Rgba{0, 0, 0, 255})) << name << ": trimmed corner";
        EXPECT_EQ(pixel(4 + 25, 4 + 5), (test::Rgba{128, 128, 128, 255})) << name << ": bottom-right";
    }
}

TEST_F(Scale9SpriteTest, RotatedTrimmedPanelGolden)
{
    Scale9Sprite* s = placedAt(Scale9Sprite::createWithSpriteFrameName("panel_rotated"), 2, 6);
    ASSERT_NE(s, nullptr);
    // The corners stay 10 x 10 and the centre becomes 40 x 20, from (10, 10) to (50, 30). The
    // three points checked below lie well inside their cells, away from the seams.
    s->setPreferredSize(Size(60, 40));
    drawFrame(s);
    EXPECT_EQ(pixel(2 + 30, 6 + 20), (test::Rgba{255, 255, 255, 255})) << "stretched centre";
    EXPECT_EQ(pixel(2 + 55, 6 + 35), (test::Rgba{0, 0, 255, 255})) << "top-right corner";
    EXPECT_EQ(pixel(2 + 5, 6 + 5), (test::Rgba{255, 0, 255, 255})) << "bottom-left corner";
    EXPECT_TRUE(test::matchesGolden("widgets/goldens/scale9_rotated_trimmed.png", kFrame, kFrame, frame()));
}

TEST_F(Scale9SpriteTest, FramesByNameAndMissingImages)
{
    test::LogCapture log;
    EXPECT_EQ(Scale9Sprite::createWithSpriteFrameName("no such frame"), nullptr);
    EXPECT_TRUE(log.contains("Could not allocate Scale9Sprite()"));

    // Unlike an unknown frame name, a missing file still gives an object, only without image and
    // slices.
    Scale9Sprite* missing = Scale9Sprite::create("no/such/file.png");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getSprite(), nullptr);
    EXPECT_TRUE(missing->getSlices().empty());

    Scale9Sprite* shown = Scale9Sprite::createWithSpriteFrame(upright);
    Sprite* image = shown->getSprite();
    // The return value does not tell whether an image was loaded: a missing file gives true, an
    // unknown frame name false, and both leave the current image in place.
    EXPECT_TRUE(shown->initWithFile("no/such/file.png"));
    EXPECT_EQ(shown->getSprite(), image) << "a missing file keeps the image";
    EXPECT_FALSE(shown->initWithSpriteFrameName("no such frame"));
    EXPECT_EQ(shown->getSprite(), image);
    EXPECT_EQ(shown->getSlices().size(), 9);

    // Here false does come with a change: a null sprite clears the image and the slices.
    EXPECT_FALSE(shown->updateWithSprite(nullptr, Rect::ZERO, false, Rect::ZERO));
    EXPECT_EQ(shown->getSprite(), nullptr);
    EXPECT_TRUE(shown->getSlices().empty());
}

TEST_F(Scale9SpriteTest, InsetsAndContentSize)
{
    Scale9Sprite* s = Scale9Sprite::createWithSpriteFrame(upright);
    s->setContentSize(Size(80, 60));
    s->setCapInsets(Rect(5, 6, 10, 12));
    EXPECT_EQ(s->getContentSize(), Size(80, 60)) << "kept";
    EXPECT_EQ(s->getCapInsets(), Rect(5, 6, 10, 12));
    EXPECT_EQ(s->getInsetLeft(), 5);
    EXPECT_EQ(s->getInsetTop(), 6);
    // The opposite insets are derived from the untrimmed size of 30, not from the content size of
    // 80 x 60: 30 - 5 - 10 = 15 and 30 - 6 - 12 = 12.
    EXPECT_EQ(s->getInsetRight(), 15);
    EXPECT_EQ(s->getInsetBottom(), 12);

    s->setInsetLeft(8);
    // Moving one inset keeps the opposite one, so the centre gives way: 30 - 8 - 15 = 7 wide.
    EXPECT_EQ(s->getCapInsets(), Rect(8, 6, 7, 12));
    s->setInsetLeft(0);
    s->setInsetTop(0);
    s->setInsetRight(0);
    s->setInsetBottom(0);
    // Four zero insets give back the zero rect, which stands for thirds, and not a centre of 30 x
    // 30.
    EXPECT_EQ(s->getCapInsets(), Rect::ZERO);

    s->setSpriteFrame(rotated);
    EXPECT_EQ(s->getContentSize(), Size(30, 30)) << "a new frame brings its size";

    Scale9Sprite* resized = s->resizableSpriteWithCapInsets(Rect(10, 10, 10, 10));
    ASSERT_NE(resized, nullptr);
    // The new sprite shares the image node instead of copying it.
    EXPECT_EQ(resized->getSprite(), s->getSprite());
    EXPECT_EQ(resized->getCapInsets(), Rect(10, 10, 10, 10));
}

// A button set up in steps (nine-slice on, then its insets) rebuilds its slices each time: the
// slices it drops go at once, not at the end of the frame with thousands of others.
TEST_F(Scale9SpriteTest, RebuiltSlicesAreFreedAtOnce)
{
    struct Step {
        const char* name;
        void (*rebuild)(Scale9Sprite*);
    };
    const Step steps[] = {
        {"new insets", [](Scale9Sprite* s) { s->setCapInsets(Rect(5, 6, 10, 12)); }},
        {"plain mode", [](Scale9Sprite* s) { s->setScale9Enabled(false); }},
        {"a new frame", [](Scale9Sprite* s) { s->setSpriteFrame(SpriteFrameCache::getInstance()->getSpriteFrameByName("panel_rotated")); }},
    };
    for (const Step& step : steps) {
        Scale9Sprite* s = Scale9Sprite::createWithSpriteFrame(upright);
        ASSERT_EQ(s->getSlices().size(), 9u) << step.name;
        // Weak references do not keep the slices alive and turn null once they are destroyed, so
        // the old ones can be checked after the rebuild.
        std::vector<WeakRef<Node>> before;
        for (Node* slice : s->getSlices())
            before.emplace_back(slice);
        step.rebuild(s);
        // No pool is drained between the rebuild and this check, so a null here means the slice
        // went during the call itself.
        for (const WeakRef<Node>& slice : before)
            EXPECT_EQ(slice.get(), nullptr) << step.name;
        // The slices that replace them are held by the sprite alone, not by the frame's pool.
        for (Node* slice : s->getSlices())
            EXPECT_FALSE(PoolManager::getInstance()->getCurrentPool()->contains(slice)) << step.name;
    }
}

TEST_F(Scale9SpriteTest, PlainModeShowsTheFrameNotTheSheet)
{
    Scale9Sprite* s = Scale9Sprite::create();
    s->setScale9Enabled(false);
    s->setSpriteFrame(upright);
    ASSERT_NE(s->getSprite(), nullptr);
    // The rect is that of the frame, 28 x 28, and not the 64 x 32 of the whole sheet.
    EXPECT_EQ(s->getSprite()->getTextureRect(), Rect(0, 0, kTrimmed, kTrimmed));
    EXPECT_TRUE(s->getSlices().empty());
    drawFrame(placedAt(s, 4, 4));
    EXPECT_EQ(pixel(4 + 15, 4 + 15), (test::Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel(4 + 31, 4 + 15), (test::Rgba{0, 0, 0, 255})) << "nothing of the sheet beyond the frame";

    s->setScale9Enabled(false);
    EXPECT_TRUE(s->getSlices().empty()) << "the same value does nothing";
    // The image sprite is kept in plain mode, so the slices can be cut again without passing a
    // frame.
    s->setScale9Enabled(true);
    EXPECT_EQ(s->getSlices().size(), 9) << "rebuilt from the stored image";
    s->setScale9Enabled(false);
    EXPECT_TRUE(s->getSlices().empty());
}

TEST_F(Scale9SpriteTest, ColourAndOpacityReachTheSlices)
{
    Scale9Sprite* s = Scale9Sprite::createWithSpriteFrame(upright);
    s->setColor(Color3B(200, 100, 50));
    s->setOpacity(128);
    for (Node* n : s->getSlices()) {
        EXPECT_EQ(n->getDisplayedColor(), Color3B(200, 100, 50));
        EXPECT_EQ(n->getDisplayedOpacity(), 128);
    }
    EXPECT_EQ(s->getSprite()->getDisplayedOpacity(), 128);

    // Replaces all slices after colour and opacity were set, so the new ones have to take them
    // from the sprite.
    s->setCapInsets(Rect(5, 5, 5, 5));
    for (Node* n : s->getSlices()) {
        EXPECT_EQ(n->getDisplayedColor(), Color3B(200, 100, 50)) << "new slices get them too";
        EXPECT_EQ(n->getDisplayedOpacity(), 128);
    }

    Node* parent = Node::create();
    // A parent hands its opacity down only with cascading on. The two values multiply: 128 * 128 /
    // 255 is about 64.
    parent->setCascadeOpacityEnabled(true);
    parent->setOpacity(128);
    parent->addChild(s);
    EXPECT_EQ(s->getSlices().at(0)->getDisplayedOpacity(), 64);
}

// The slices and the plain image are the sprite's own drawing: they take its camera mask, with
// or without its children, and so do those a later rebuild makes.
TEST_F(Scale9SpriteTest, TheSlicesAndTheImageTakeTheCameraMask)
{
    const struct {
        const char* name;
        bool scale9;
        bool applyChildren;
        bool rebuild;
    } cases[] = {
        {"slices, with children", true, true, false},
        {"slices, without children", true, false, false},
        {"slices rebuilt after", true, true, true},
        {"plain image", false, true, false},
        {"plain image, without children", false, false, false},
    };
    for (const auto& c : cases) {
        Scale9Sprite* s = Scale9Sprite::createWithSpriteFrame(upright);
        s->setScale9Enabled(c.scale9);
        s->setCameraMask(2, c.applyChildren);
        // The rebuild comes after the mask was set, so the new slices cannot have got it from that
        // call.
        if (c.rebuild)
            s->setCapInsets(Rect(5, 5, 5, 5));
        // Makes sure the case really is in the mode it names; without slices the loop below would
        // check nothing.
        EXPECT_EQ(s->getSlices().empty(), !c.scale9) << c.name;
        for (Node* slice : s->getSlices())
            EXPECT_EQ(slice->getCameraMask(), 2) << c.name;
        ASSERT_NE(s->getSprite(), nullptr) << c.name;
        EXPECT_EQ(s->getSprite()->getCameraMask(), 2) << c.name;
    }
}

TEST_F(Scale9SpriteTest, FlippingKeepsTheVisibleScale)
{
    Scale9Sprite* s = Scale9Sprite::create();
    s->setScale(2);
    s->setFlippedX(true);
    EXPECT_EQ(s->getScaleX(), 2);
    // Flipping is stored as the sign of the node's own scale, while the override reports the scale
    // without it. The qualified call goes past the override to read the stored -2.
    EXPECT_EQ(s->Node::getScaleX(), -2);
    s->setFlippedY(true);
    EXPECT_EQ(s->Node::getScaleY(), -2);
    // Flipping back has to restore the sign and keep the size of 2.
    s->setFlippedX(false);
    EXPECT_EQ(s->Node::getScaleX(), 2);
}

} // namespace
} // namespace mica
