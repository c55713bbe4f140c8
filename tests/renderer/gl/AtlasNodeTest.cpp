/*
 * Checks how an AtlasNode divides its texture into tiles, mixes opacity into its colour, draws its
 * quads and fails to be created. Most tests build a TileNode over a small generated texture and
 * read its state back, while the drawing test renders a frame and samples pixels. The director's
 * content scale is shared state, so the test that changes it puts it back.
 */
#include <gtest/gtest.h>

#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "scene/AtlasNode.h"
#include "SpriteGLFixture.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

// What the label and tile-map subclasses do: set the content-scale rule before the init.
class TileNode : public AtlasNode {
public:
    // Returns null when the init fails, after deleting the half-built node; otherwise the
    // autorelease pool holds the node and the caller owns no reference.
    static TileNode* create(Texture2D* texture, int tileWidth, int tileHeight, int items, bool ignoreScale)
    {
        auto* node = new TileNode();
        node->setIgnoreContentScaleFactor(ignoreScale);
        if (!node->initWithTexture(texture, tileWidth, tileHeight, items)) {
            delete node;
            return nullptr;
        }
        node->autorelease();
        return node;
    }
};

class AtlasNodeTest : public test::SpriteGLFixture {
protected:
    // Makes an opaque white texture whose image is flagged as premultiplied by the last argument
    // of initWithRawData. The flag, not the texel values, is what sets it apart from a white
    // makeTexture texture.
    Texture2D* premultipliedTexture(int width, int height)
    {
        std::vector<unsigned char> texels(static_cast<size_t>(width * height * 4), 255);
        auto* image = new Image();
        EXPECT_TRUE(image->initWithRawData(texels.data(), static_cast<ssize_t>(texels.size()), width, height, 8, true));
        auto* texture = new Texture2D();
        EXPECT_TRUE(texture->initWithImage(image, Texture2D::PixelFormat::RGBA8888));
        image->release();
        texture->autorelease();
        return texture;
    }
};

TEST_F(AtlasNodeTest, TilesPerRowAndColumn)
{
    Texture2D* texture = makeTexture(256, 64, [](int, int) { return Color4B::WHITE; });
    TileNode* node = TileNode::create(texture, 16, 32, 4, false);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getItemsPerRow(), 16);
    EXPECT_EQ(node->getItemsPerColumn(), 2);
    EXPECT_EQ(node->getQuadsToDraw(), 4);
    EXPECT_EQ(node->getTextureAtlas()->getCapacity(), 4);

    // At scale 2 a 512 pixel texture is 256 units wide, so 16 unit tiles still give 16 per row.
    // With the scale ignored the division is done in pixels: 512 / 16 = 32 per row and 128 / 32 =
    // 4 per column.
    director->setContentScaleFactor(2);
    Texture2D* big = makeTexture(512, 128, [](int, int) { return Color4B::WHITE; });
    EXPECT_EQ(TileNode::create(big, 16, 32, 1, false)->getItemsPerRow(), 16);
    TileNode* pixels = TileNode::create(big, 16, 32, 1, true);
    EXPECT_EQ(pixels->getItemsPerRow(), 32);
    EXPECT_EQ(pixels->getItemsPerColumn(), 4);
    director->setContentScaleFactor(1);
}

TEST_F(AtlasNodeTest, OpacityIsMultipliedIntoThePremultipliedColour)
{
    TileNode* node = TileNode::create(premultipliedTexture(4, 4), 2, 2, 1, false);
    ASSERT_TRUE(node->isOpacityModifyRGB());
    EXPECT_EQ(node->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    // Each displayed channel is scaled by 128 / 255, so 255 becomes 128 and 100 becomes 50, while
    // getColor keeps returning the unscaled colour.
    node->setOpacity(128);
    node->setColor(Color3B(255, 100, 0));
    EXPECT_EQ(node->getDisplayedColor(), Color3B(128, 50, 0));
    EXPECT_EQ(node->getColor(), Color3B(255, 100, 0));

    // Turning the rule off gives the colour back as set.
    node->setOpacityModifyRGB(false);
    EXPECT_EQ(node->getColor(), Color3B(255, 100, 0));
    EXPECT_EQ(node->getDisplayedColor(), Color3B(255, 100, 0));

    TileNode* straight = TileNode::create(makeTexture(4, 4, [](int, int) { return Color4B::WHITE; }), 2, 2, 1, false);
    EXPECT_FALSE(straight->isOpacityModifyRGB());
    EXPECT_EQ(straight->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
}

TEST_F(AtlasNodeTest, DrawsTheQuadsToDraw)
{
    TileNode* node = TileNode::create(makeTexture(4, 4, [](int, int) { return Color4B(0, 255, 0, 255); }), 2, 2, 2,
                                      false);
    // Covers 8 to 24 on both axes, so (16, 16) falls inside it and (30, 16) shows the black
    // background. Only slot 0 of the two is filled.
    V3F_C4B_T2F_Quad quad;
    quad.bl = {Vec3(8, 8, 0), Color4B::WHITE, Tex2F(0, 1)};
    quad.br = {Vec3(24, 8, 0), Color4B::WHITE, Tex2F(1, 1)};
    quad.tl = {Vec3(8, 24, 0), Color4B::WHITE, Tex2F(0, 0)};
    quad.tr = {Vec3(24, 24, 0), Color4B::WHITE, Tex2F(1, 0)};
    node->getTextureAtlas()->updateQuad(&quad, 0);
    node->setQuadsToDraw(1);
    EXPECT_EQ(drawFrame(node), 1);
    EXPECT_EQ(pixel(16, 16), (test::Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(30, 16), (test::Rgba{0, 0, 0, 255}));

    // More quads than the atlas holds: only the atlas's are read.
    node->setQuadsToDraw(100);
    EXPECT_EQ(drawFrame(node), 1);
    EXPECT_EQ(pixel(16, 16), (test::Rgba{0, 255, 0, 255}));

    // Zero quads must issue no draw call at all, not an empty one.
    node->setQuadsToDraw(0);
    EXPECT_EQ(drawFrame(node), 0);
    EXPECT_EQ(pixel(16, 16), (test::Rgba{0, 0, 0, 255}));
}

TEST_F(AtlasNodeTest, ItemCountsTheAtlasRefusesFailTheCreate)
{
    Texture2D* texture = makeTexture(64, 64, [](int, int) { return Color4B::WHITE; });
    // One count is far too large and one is negative. The log capture is created anew for each, so
    // the second cannot pass on the message of the first.
    for (const int items : {10000000, -5}) {
        test::LogCapture log;
        EXPECT_EQ(TileNode::create(texture, 16, 16, items, false), nullptr) << items;
        EXPECT_TRUE(log.contains("TextureAtlas::initWithTexture")) << items;
    }
}

TEST_F(AtlasNodeTest, AMissingTileFileFailsTheCreate)
{
    EXPECT_EQ(AtlasNode::create("no/such/tiles.png", 8, 8, 4), nullptr);
}

} // namespace
} // namespace mica
