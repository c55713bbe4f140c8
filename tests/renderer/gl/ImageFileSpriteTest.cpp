// Sprites whose textures come from image files: rows the right way up and alpha that blends as the
// image says it is stored.
#include <gtest/gtest.h>

#include <vector>

#include "core/image/Image.h"
#include "renderer/Texture2D.h"
#include "scene/Layer.h"
#include "scene/Sprite.h"
#include "support/BlockEncoder.h"
#include "support/GoldenImage.h"
#include "SpriteGLFixture.h"

namespace mica {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kSide = 16;
const Color4B kBackground(40, 90, 160, 255);

/// Straight RGBA pixels, rows top first: `top` over the upper half, `bottom` below, the top-left
/// 4 x 4 corner fully transparent.
Bytes halves(const Color4B& top, const Color4B& bottom)
{
    Bytes out;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const Color4B c = x < 4 && y < 4 ? Color4B(0, 0, 0, 0) : y < kSide / 2 ? top : bottom;
            out.insert(out.end(), {c.r, c.g, c.b, c.a});
        }
    return out;
}

/// A 32-bit TGA as most programs write it: BGRA pixels, bottom row first.
Bytes tgaFile(const Bytes& rgba)
{
    Bytes out(18, 0);
    out[2] = 2;
    out[12] = kSide;
    out[14] = kSide;
    out[16] = 32;
    out[17] = 8; // 8 alpha bits, rows bottom up
    for (int y = kSide - 1; y >= 0; --y)
        for (int x = 0; x < kSide; ++x) {
            const unsigned char* p = rgba.data() + (static_cast<size_t>(y) * kSide + static_cast<size_t>(x)) * 4;
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    return out;
}

Bytes ddsFile(const Bytes& blocks)
{
    Bytes out(128, 0);
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    out[0] = 'D', out[1] = 'D', out[2] = 'S', out[3] = ' ';
    put(4, 124);
    put(12, kSide);
    put(16, kSide);
    put(28, 1);
    out[84] = 'D', out[85] = 'X', out[86] = 'T', out[87] = '5';
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

class ImageFileSpriteTest : public test::SpriteGLFixture {
protected:
    Sprite* spriteFromFile(const Bytes& file)
    {
        auto* image = new Image();
        EXPECT_TRUE(image->initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        auto* texture = new Texture2D();
        EXPECT_TRUE(texture->initWithImage(image));
        image->release();
        texture->setAliasTexParameters();
        texture->autorelease();
        Sprite* sprite = Sprite::createWithTexture(texture);
        sprite->setScale(2);
        return sprite;
    }
};

TEST_F(ImageFileSpriteTest, TgaAndDxt5SpritesOverAColouredBackground)
{
    // Opaque red over green, and a dim orange at 40 % over opaque white.
    Sprite* tga = spriteFromFile(tgaFile(halves(Color4B(255, 0, 0, 255), Color4B(0, 255, 0, 255))));
    const Bytes translucent = halves(Color4B(100, 50, 0, 102), Color4B(255, 255, 255, 255));
    Sprite* dxt5 = spriteFromFile(ddsFile(test::encodeBlocks(test::BlockKind::DXT5, kSide, kSide, translucent)));
    tga->setPosition(16, 32);
    dxt5->setPosition(48, 32);
    Node* scene = LayerColor::create(kBackground, kFrame, kFrame);
    scene->addChild(tga);
    scene->addChild(dxt5);

    EXPECT_TRUE(test::renderedFrameMatchesGolden("renderer/gl/goldens/image_file_sprites.png", kFrame, kFrame, 1,
                                                 [&] { drawFrame(scene); }));
    // Rows in GL go bottom up: y 44 is the sprites' upper half, y 20 the lower one.
    EXPECT_EQ(pixel(20, 44), (test::Rgba{255, 0, 0, 255})) << "the TGA's top row is at the top";
    EXPECT_EQ(pixel(20, 20), (test::Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(2, 46), (test::Rgba{40, 90, 160, 255})) << "transparent TGA corner";
    // 0.4 x (100, 50, 0) + 0.6 x the background; straight pixels blended as premultiplied would
    // give about (124, 104, 96).
    const test::Rgba blended = pixel(56, 44);
    const test::Rgba expected{64, 74, 96, 255};
    for (size_t c = 0; c < 4; ++c)
        EXPECT_NEAR(blended[c], expected[c], 3) << "channel " << c;
    EXPECT_EQ(pixel(56, 20), (test::Rgba{255, 255, 255, 255})) << "the DXT5's top row is at the top";
    EXPECT_EQ(pixel(34, 46), (test::Rgba{40, 90, 160, 255})) << "transparent DXT5 corner";
}

} // namespace
} // namespace mica
