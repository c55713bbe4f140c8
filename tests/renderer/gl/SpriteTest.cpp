/*
 * Builds sprites from small generated textures and checks their quads, their rendered pixels and
 * their draw call counts. The texture helper, the cleared frame and the pixel reads come from the
 * GL fixture, while the tests on flipping, texture coordinates and colour read the quad straight
 * from the sprite and draw nothing. One frame, stored turned and trimmed, serves both the frame
 * round trip and the drawing test, so its layout decides the expected values in both. The failure
 * cases expect null from creation, and the action test steps the Director's action manager by
 * hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "actions/ActionInstant.h"
#include "actions/ActionManager.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Texture2D.h"
#include "scene/Animation.h"
#include "scene/AnimationCache.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "SpriteGLFixture.h"

namespace mica {
namespace {

const Color4B kRed(255, 0, 0, 255), kGreen(0, 255, 0, 255), kBlue(0, 0, 255, 255), kWhite(255, 255, 255, 255),
    kMagenta(255, 0, 255, 255);

// Neighbouring texels of the 256-wide textures lie 1/256, about 0.004, apart, so the tolerance
// absorbs rounding but never an error of a whole texel.
bool near(const Tex2F& t, float u, float v)
{
    return std::abs(t.u - u) < 1e-6f && std::abs(t.v - v) < 1e-6f;
}

// Only x and y get a tolerance; z must be exactly 0, since an unmoved sprite's quad lies flat.
bool at(const Vec3& p, float x, float y)
{
    return std::abs(p.x - x) < 1e-4f && std::abs(p.y - y) < 1e-4f && p.z == 0;
}

class SpriteTest : public test::SpriteGLFixture {
protected:
    // A 16x16 sheet whose frame is stored turned at (2, 2): 8 texels wide and 12 high in the
    // texture for a 12 x 8 picture. The stored rows map to the picture's x and the stored columns
    // to its y, so the picture shows red bottom-left, green top-left, blue bottom-right and white
    // top-right; everything outside the frame is magenta.
    Texture2D* rotatedSheet()
    {
        // Rows 2 to 7 and 8 to 13 are the left and right halves of the picture, columns 2 to 5 and
        // 6 to 9 its lower and upper halves. Texel (7, 3) is in the first row half and the second
        // column half, so it is green and shows top-left. The magenta border makes sampling
        // outside the frame visible.
        return makeTexture(16, 16, [](int x, int y) {
            if (x < 2 || x >= 10 || y < 2 || y >= 14)
                return kMagenta;
            const bool secondRowHalf = y >= 8;
            const bool secondColumnHalf = x >= 6;
            if (!secondRowHalf)
                return secondColumnHalf ? kGreen : kRed;
            return secondColumnHalf ? kWhite : kBlue;
        });
    }
    // The frame above, trimmed from a 16 x 12 picture, offset (1, -1).
    SpriteFrame* rotatedTrimmedFrame(Texture2D* sheet)
    {
        // The rect holds the size of the upright picture, 12 x 8, although the texels cover 8 x
        // 12. In the content box the picture starts at ((16 - 12) / 2 + 1, (12 - 8) / 2 - 1) = (3,
        // 1).
        return SpriteFrame::createWithTexture(sheet, Rect(2, 2, 12, 8), true, Vec2(1, -1), Size(16, 12));
    }
};

TEST_F(SpriteTest, TrimmedFrameOffsetsFollowFlipping)
{
    Texture2D* texture = makeTexture(256, 256, [](int, int) { return kWhite; });
    // The trimmed rect is centred in the original size and then moved by the offset: x = (120 -
    // 100) / 2 + 4 = 14 and y = (80 - 50) / 2 - 6 = 9. The quad adds the rect's own 100 x 50 to
    // that, which puts its top right at (114, 59).
    Sprite* sprite = Sprite::createWithSpriteFrame(
        SpriteFrame::createWithTexture(texture, Rect(0, 0, 100, 50), false, Vec2(4, -6), Size(120, 80)));
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->getOffsetPosition().equals(Vec2(14, 9)));
    EXPECT_TRUE(sprite->getContentSize().equals(Size(120, 80)));
    EXPECT_TRUE(at(sprite->getQuad().bl.vertices, 14, 9));
    EXPECT_TRUE(at(sprite->getQuad().tr.vertices, 114, 59));

    // A flip negates the offset on its axis while the centring margin stays: x = 10 - 4 = 6, and
    // below y = 15 + 6 = 21. The flip in x is still on when y is flipped, so x stays 6.
    sprite->setFlippedX(true);
    EXPECT_TRUE(sprite->getOffsetPosition().equals(Vec2(6, 9)));
    sprite->setFlippedY(true);
    EXPECT_TRUE(sprite->getOffsetPosition().equals(Vec2(6, 21)));
}

TEST_F(SpriteTest, TextureCoordinatesOfPlainRotatedAndFlippedRects)
{
    Texture2D* texture = makeTexture(256, 256, [](int, int) { return kWhite; });
    struct Case {
        const char* name;
        bool rotated, flipX, flipY;
        Tex2F bl, tr;
    };
    // Left and top edge of the rect in the texture, where v grows downwards. Upright, the rect
    // reaches u = 40/256 and v = 60/256; rotated, its width and height change places, so it
    // reaches 50/256 in both. The picture's x then runs along v, which is why a flip in x swaps
    // the v values of a rotated rect and the u values of a plain one.
    const float l = 10.0f / 256, t = 20.0f / 256;
    const Case cases[] = {
        {"plain", false, false, false, Tex2F(l, 60.0f / 256), Tex2F(40.0f / 256, t)},
        {"plain flipped x", false, true, false, Tex2F(40.0f / 256, 60.0f / 256), Tex2F(l, t)},
        {"plain flipped y", false, false, true, Tex2F(l, t), Tex2F(40.0f / 256, 60.0f / 256)},
        {"rotated", true, false, false, Tex2F(l, t), Tex2F(50.0f / 256, 50.0f / 256)},
        {"rotated flipped x", true, true, false, Tex2F(l, 50.0f / 256), Tex2F(50.0f / 256, t)},
        {"rotated flipped y", true, false, true, Tex2F(50.0f / 256, t), Tex2F(l, 50.0f / 256)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sprite for each case keeps the flips of the case before out of the result.
        Sprite* sprite = Sprite::createWithTexture(texture, Rect(10, 20, 30, 40), c.rotated);
        ASSERT_NE(sprite, nullptr);
        sprite->setFlippedX(c.flipX);
        sprite->setFlippedY(c.flipY);
        // Two opposite corners are enough to tell the six cases apart, as each gives a different
        // pair.
        EXPECT_TRUE(near(sprite->getQuad().bl.texCoords, c.bl.u, c.bl.v));
        EXPECT_TRUE(near(sprite->getQuad().tr.texCoords, c.tr.u, c.tr.v));
    }
}

TEST_F(SpriteTest, ColourBlendAndTheWhiteTexture)
{
    // Sprites made without a texture share one 2 pixel wide texture, yet their texture rect stays
    // empty.
    Sprite* white = Sprite::create();
    Sprite* other = Sprite::create();
    ASSERT_NE(white, nullptr);
    ASSERT_NE(white->getTexture(), nullptr);
    EXPECT_EQ(white->getTexture(), other->getTexture());
    EXPECT_EQ(white->getTexture()->getPixelsWide(), 2);
    EXPECT_TRUE(white->getTextureRect().equals(Rect::ZERO));

    // A premultiplied texture: opacity goes into the colour.
    Texture2D* premultiplied = makeTexture(4, 4, [](int, int) { return kWhite; });
    auto* image = new Image();
    const unsigned char texels[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(image->initWithRawData(texels, 16, 2, 2, 8, true));
    // The helper makes straight-alpha textures only, so its texture is loaded a second time from
    // an image whose last argument marks it as premultiplied.
    ASSERT_TRUE(premultiplied->initWithImage(image));
    image->release();
    Sprite* sprite = Sprite::createWithTexture(premultiplied);
    EXPECT_EQ(sprite->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    EXPECT_TRUE(sprite->isOpacityModifyRGB());
    // Full white at opacity 128 gives 255 * 128 / 255 = 128 in each colour channel, the same as in
    // alpha.
    sprite->setOpacity(128);
    const Color4B c = sprite->getQuad().tl.colors;
    EXPECT_EQ((test::Rgba{c.r, c.g, c.b, c.a}), (test::Rgba{128, 128, 128, 128}));

    // A straight-alpha texture switches to the non-premultiplied rule.
    sprite->setTexture(makeTexture(4, 4, [](int, int) { return kWhite; }));
    EXPECT_EQ(sprite->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    EXPECT_FALSE(sprite->isOpacityModifyRGB());
    // The opacity of 128 outlives the change of texture, but now it sits in alpha alone and the
    // colour is back at 255.
    const Color4B straight = sprite->getQuad().tl.colors;
    EXPECT_EQ((test::Rgba{straight.r, straight.g, straight.b, straight.a}), (test::Rgba{255, 255, 255, 128}));
}

TEST_F(SpriteTest, CreationFailsInsteadOfShowingNothing)
{
    // Collects what is logged from here on; the last check wants at least one line from all these
    // failures together.
    test::LogCapture log;
    EXPECT_EQ(Sprite::createWithSpriteFrameName("nowhere.png"), nullptr);
    EXPECT_EQ(Sprite::createWithSpriteFrame(nullptr), nullptr);
    EXPECT_EQ(Sprite::create("no/such/image.png"), nullptr);
    EXPECT_EQ(Sprite::create("no/such/image.png", Rect(0, 0, 1, 1)), nullptr);
    // A frame whose texture file does not load.
    EXPECT_EQ(Sprite::createWithSpriteFrame(SpriteFrame::create("no/such/sheet.png", Rect(0, 0, 4, 4))), nullptr);

    Sprite* sprite = Sprite::createWithTexture(makeTexture(8, 8, [](int, int) { return kWhite; }));
    // Kept to show that an unknown frame, an unknown animation and an animation without a frame 0
    // each leave the sprite as it was.
    const Rect before = sprite->getTextureRect();
    sprite->setSpriteFrame("nowhere.png");
    sprite->setDisplayFrameWithAnimationName("no animation", 0);
    AnimationCache::getInstance()->addAnimation(Animation::create(), "empty");
    sprite->setDisplayFrameWithAnimationName("empty", 0);
    EXPECT_TRUE(sprite->getTextureRect().equals(before));
    // A texture file that does not load is handled differently from a missing frame: the texture
    // rect becomes empty.
    sprite->setTexture(std::string("no/such/image.png"));
    EXPECT_TRUE(sprite->getTextureRect().equals(Rect::ZERO));
    EXPECT_FALSE(log.lines().empty());
}

TEST_F(SpriteTest, FramesByNameAnimationIndexAndRoundTrip)
{
    Texture2D* sheet = rotatedSheet();
    SpriteFrameCache::getInstance()->addSpriteFrame(rotatedTrimmedFrame(sheet), "turned");
    Sprite* sprite = Sprite::createWithSpriteFrameName("turned");
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->isTextureRectRotated());
    EXPECT_TRUE(sprite->isFrameDisplayed(SpriteFrameCache::getInstance()->getSpriteFrameByName("turned")));

    // The frame is read back from the sprite and must match what went in: the upright 12 x 8 rect
    // and the offset (1, -1), not the position (3, 1) derived from it.
    SpriteFrame* shown = sprite->getSpriteFrame();
    EXPECT_TRUE(shown->getRect().equals(Rect(2, 2, 12, 8)));
    EXPECT_TRUE(shown->isRotated());
    EXPECT_TRUE(shown->getOffset().equals(Vec2(1, -1)));
    EXPECT_TRUE(shown->getOriginalSize().equals(Size(16, 12)));

    // An upright frame of the same sheet, so the rect and the rotation have to change although the
    // texture does not.
    SpriteFrame* plain = SpriteFrame::createWithTexture(sheet, Rect(0, 0, 2, 2));
    Vector<SpriteFrame*> frames;
    frames.pushBack(plain);
    AnimationCache::getInstance()->addAnimation(Animation::createWithSpriteFrames(frames), "blink");
    sprite->setDisplayFrameWithAnimationName("blink", 0);
    EXPECT_TRUE(sprite->isFrameDisplayed(plain));
    EXPECT_FALSE(sprite->isTextureRectRotated());
    // The text is compared only up to the texture's number, which GL hands out and which may
    // differ from run to run.
    EXPECT_NE(sprite->getDescription().find("<Sprite | Tag = -1, TextureID = "), std::string::npos);
}

TEST_F(SpriteTest, RotatedTrimmedFrameDrawsInPlace)
{
    Sprite* sprite = Sprite::createWithSpriteFrame(rotatedTrimmedFrame(rotatedSheet()));
    ASSERT_NE(sprite, nullptr);
    sprite->setPosition(32, 32);
    sprite->setScale(2);
    // Content box 32 x 24 centred on (32, 32); the trimmed picture sits 6 right and 2 up in it.
    EXPECT_TRUE(test::renderedFrameMatchesGolden("renderer/gl/goldens/sprite_rotated_trimmed.png", kFrame, kFrame, 1,
                                                 [&] { drawFrame(sprite); }));
    // The box starts at (16, 20), so the picture covers x 22 to 46 and y 22 to 38 and its colours
    // meet at x = 34 and y = 30. One pixel is read in each quarter, then one just outside the
    // left, right and top edges.
    EXPECT_EQ(pixel(25, 25), (test::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(25, 35), (test::Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(43, 25), (test::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(43, 35), (test::Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel(20, 25), (test::Rgba{0, 0, 0, 255})) << "left of the trimmed picture";
    EXPECT_EQ(pixel(47, 37), (test::Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel(30, 39), (test::Rgba{0, 0, 0, 255}));

    // Flipped horizontally: the picture mirrors about the box's centre, offset included.
    sprite->setFlippedX(true);
    drawFrame(sprite);
    // The mirrored offset starts the picture at (16 - 12) / 2 - 1 = 1 unit, 2 pixels, into the
    // box, so it covers x 18 to 42. Pixel 21 now shows the former right side, and pixel 44, which
    // was inside before, is background.
    EXPECT_EQ(pixel(21, 25), (test::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(39, 35), (test::Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(44, 25), (test::Rgba{0, 0, 0, 255}));
}

TEST_F(SpriteTest, SpritesOfOneTextureTakeOneDrawCall)
{
    Texture2D* texture = makeTexture(4, 4, [](int, int) { return kWhite; });
    Node* root = Node::create();
    for (int i = 0; i < 1000; ++i) {
        Sprite* sprite = Sprite::createWithTexture(texture);
        // Spreads the 4 x 4 sprites over the 64 x 64 frame without leaving it: x runs from 2 to 61
        // and y from 2 to 50. Sprite 999 lands at (41, 50).
        sprite->setPosition(static_cast<float>(i % 60 + 2), static_cast<float>(i / 60 * 3 + 2));
        root->addChild(sprite);
    }
    EXPECT_EQ(drawFrame(root), 1);

    // Another texture in the middle of the run splits it.
    Sprite* odd = Sprite::createWithTexture(makeTexture(4, 4, [](int, int) { return kRed; }));
    root->addChild(odd);
    // All children have z 0, so they draw in the order they were added: 1000 white sprites, the
    // red one, then one more white one. That makes three runs and three draw calls.
    root->reorderChild(odd, 0);
    Sprite* last = Sprite::createWithTexture(texture);
    root->addChild(last);
    EXPECT_EQ(drawFrame(root), 3);
}

TEST_F(SpriteTest, FlipActionsActOnSpritesOnly)
{
    Sprite* sprite = Sprite::createWithTexture(makeTexture(4, 4, [](int, int) { return kWhite; }));
    scene->addChild(sprite);
    sprite->runAction(FlipX::create(true));
    // Reversing twice gives back the original flip, so the sprite must end up flipped.
    sprite->runAction(FlipY::create(true)->reverse()->reverse());
    // An instant action is finished by a single step, even one of zero seconds.
    director->getActionManager()->update(0);
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_TRUE(sprite->isFlippedY());

    // The reverse of a flip to true sets the flag to false; it does not toggle it.
    FlipX* back = FlipX::create(true)->reverse();
    sprite->runAction(back);
    director->getActionManager()->update(0);
    EXPECT_FALSE(sprite->isFlippedX());

    Node* plain = Node::create();
    scene->addChild(plain);
    // A plain node has no flip flags to check, so this part passes by getting through the update
    // without a failure. It takes a clone as well as a directly created action.
    plain->runAction(FlipX::create(true)->clone());
    plain->runAction(FlipY::create(false));
    director->getActionManager()->update(0);
}

} // namespace
} // namespace mica
