/*
 * Pixel tests of how a Layout clips its children by stencil and by scissor: nested, in a scrolling
 * list and one kind against the other. A test builds a node tree, clears the frame, renders the
 * tree and reads back pixels chosen so that a clip that is missing, misplaced or left switched on
 * changes their colour. Some also compare the whole frame with a golden image. The drawing lambdas
 * clear before they render, so a frame can be drawn again from the same start.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/image/Image.h"
#include "renderer/Texture2D.h"
#include "renderer/gl/ViewFixture.h"
#include "scene/Layer.h"
#include "scene/Sprite.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "widgets/Layout.h"
#include "widgets/ListView.h"

namespace mica {
namespace {

using ui::Layout;

// Black is also what a cleared frame shows, so expecting kBlack means that nothing was drawn at
// that pixel.
const test::Rgba kBlack{0, 0, 0, 255};
const test::Rgba kRed{255, 0, 0, 255};
const test::Rgba kGreen{0, 255, 0, 255};
const test::Rgba kBlue{0, 0, 255, 255};
const test::Rgba kYellow{255, 255, 0, 255};

class LayoutClippingTest : public test::ViewFixture {
protected:
    /// A 64 x 64 sprite of four quadrants: red, green (bottom), blue, yellow (top), left first.
    static Sprite* quadrantSprite()
    {
        const unsigned char texels[] = {0, 0, 255, 255, 255, 255, 0, 255, // top row: blue, yellow
                                        255, 0, 0, 255, 0, 255, 0, 255};  // bottom row: red, green
        auto* image = new Image();
        EXPECT_TRUE(image->initWithRawData(texels, sizeof texels, 2, 2, 8, false));
        auto* texture = new Texture2D();
        EXPECT_TRUE(texture->initWithImage(image, Texture2D::PixelFormat::RGBA8888));
        // The image is dropped once the texture has been made from it. The texture goes to the
        // autorelease pool instead, so that it is still alive when the sprite is created.
        image->release();
        // Nearest-texel sampling keeps the quadrant borders sharp, without blended colours between
        // them.
        texture->setAliasTexParameters();
        texture->autorelease();
        Sprite* sprite = Sprite::createWithTexture(texture);
        sprite->setAnchorPoint(Vec2::ZERO);
        sprite->setScale(32);
        return sprite;
    }
    // The position is the lower left corner in the parent's space, so nested offsets add up: (16,
    // 16) inside (4, 4) starts at world (20, 20).
    static Layout* clipper(Layout::ClippingType type, float x, float y, float w, float h)
    {
        Layout* layout = Layout::create();
        layout->setContentSize(Size(w, h));
        layout->setPosition(Vec2(x, y));
        layout->setClippingType(type);
        layout->setClippingEnabled(true);
        return layout;
    }
};

TEST_F(LayoutClippingTest, NestedStencilLayoutsShowOnlyTheIntersection)
{
    Node* root = Node::create();
    Layout* outer = clipper(Layout::ClippingType::STENCIL, 4, 4, 40, 40);
    Layout* inner = clipper(Layout::ClippingType::STENCIL, 16, 16, 40, 40);
    // The turn gives slanted edges, which an upright scissor rectangle could not cut.
    inner->setRotation(15);
    Sprite* sprite = quadrantSprite();
    // The sprite reaches from -20 to 44 here, past the inner layout's 0 to 40, so the visible
    // edges come from the clips.
    sprite->setPosition(Vec2(-20, -20));
    inner->addChild(sprite);
    outer->addChild(inner);
    root->addChild(outer);
    // Drawn after both: the stencil test must be back off for it.
    LayerColor* after = LayerColor::create(Color4B(255, 0, 255, 255), 8, 8);
    after->setPosition(Vec2(56, 0));
    root->addChild(after);

    const auto frame = [&] {
        clearFrame();
        renderNode(root);
    };
    frame();
    // The outer layout covers 4 to 44 and the inner one starts at 20, so (50, 50) is past the
    // outer's end and (8, 8) before the inner's start.
    EXPECT_EQ(pixel(26, 26), kRed) << "inside both";
    EXPECT_EQ(pixel(50, 50), kBlack) << "inside the inner layout only";
    EXPECT_EQ(pixel(8, 8), kBlack) << "inside the outer layout only";
    EXPECT_EQ(pixel(60, 4), (test::Rgba{255, 0, 255, 255})) << "drawn after both";
    EXPECT_FALSE(glCheck(glIsEnabled(GL_STENCIL_TEST)));
    EXPECT_TRUE(test::renderedFrameMatchesGolden("widgets/goldens/layout_stencil_nested.png", kViewSize, kViewSize,
                                                 2, frame, {8, 0.01}));
}

TEST_F(LayoutClippingTest, ANestedScissorLayoutHandsBackItsParentsScissor)
{
    Layout* outer = clipper(Layout::ClippingType::SCISSOR, 8, 8, 40, 40);
    Layout* inner = clipper(Layout::ClippingType::SCISSOR, 16, 16, 16, 16);
    Sprite* sprite = quadrantSprite();
    // The inner layout starts at world 8 + 16 = 24, so the sprite starts at 0 and its quadrants
    // meet at 32, inside the inner rectangle.
    sprite->setPosition(Vec2(-24, -24));
    inner->addChild(sprite);
    outer->addChild(inner, 0);
    // Drawn by the outer layout after the inner one: still cut to the outer rectangle.
    LayerColor* band = LayerColor::create(Color4B(0, 255, 255, 255), 64, 12);
    // The band covers world y 0 to 12, wholly below the inner rectangle's start at 24. If the
    // inner scissor stayed in force, no part of the band would show.
    band->setPosition(Vec2(-8, -8));
    outer->addChild(band, 1);

    const auto frame = [&] {
        clearFrame();
        renderNode(outer);
    };
    frame();
    EXPECT_EQ(pixel(26, 26), kRed) << "inner, lower left";
    EXPECT_EQ(pixel(38, 38), kYellow) << "inner, upper right";
    EXPECT_EQ(pixel(44, 44), kBlack) << "outside the inner rectangle";
    EXPECT_EQ(pixel(20, 9), (test::Rgba{0, 255, 255, 255})) << "band inside the outer rectangle";
    EXPECT_EQ(pixel(52, 9), kBlack) << "band outside the outer rectangle";
    EXPECT_EQ(pixel(4, 2), kBlack) << "band below the outer rectangle";
    EXPECT_FALSE(glCheck(glIsEnabled(GL_SCISSOR_TEST)));
    EXPECT_TRUE(test::renderedFrameMatchesGolden("widgets/goldens/layout_scissor_nested.png", kViewSize, kViewSize,
                                                 2, frame, {8, 0.01}));
}

TEST_F(LayoutClippingTest, StencilNestingStopsAtTheBuffersDepthWithOneLogLine)
{
    Layout* outermost = clipper(Layout::ClippingType::STENCIL, 8, 8, 48, 48);
    Layout* parent = outermost;
    // This makes ten layouts, two more than the limit in the message. The inner ones span world 8
    // to 72 and contain the outermost, so leaving out the deepest clips does not change the
    // visible area.
    for (int level = 1; level < 10; ++level) {
        Layout* next = clipper(Layout::ClippingType::STENCIL, 0, 0, 64, 64);
        parent->addChild(next);
        parent = next;
    }
    Sprite* sprite = quadrantSprite();
    sprite->setPosition(Vec2(-8, -8));
    parent->addChild(sprite);

    test::LogCapture log;
    // Two frames, each with layouts past the limit, must still log one warning, so it may not
    // repeat per frame or per layout.
    for (int frame = 0; frame < 2; ++frame) {
        clearFrame();
        renderNode(outermost);
    }
    int warnings = 0;
    for (const std::string& line : log.lines())
        warnings += line.find("stencil clipping nested deeper than 8 levels") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(pixel(20, 20), kRed) << "the sprite still draws inside the enclosing layouts";
    EXPECT_EQ(pixel(4, 4), kBlack) << "and is still cut to them";
    EXPECT_EQ(pixel(60, 60), kBlack);
    EXPECT_FALSE(glCheck(glIsEnabled(GL_STENCIL_TEST)));
}

TEST_F(LayoutClippingTest, AListMidScrollShowsOnlyWhatIsInsideIt)
{
    ui::ListView* list = ui::ListView::create();
    list->setContentSize(Size(40, 40));
    list->setPosition(Vec2(12, 12));
    list->setItemsMargin(2);
    const Color3B colours[] = {Color3B(255, 0, 0), Color3B(0, 255, 0), Color3B(0, 0, 255),
                               Color3B(255, 255, 0), Color3B(0, 255, 255), Color3B(255, 0, 255)};
    for (const Color3B& colour : colours) {
        Layout* item = Layout::create();
        item->setContentSize(Size(40, 15));
        item->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
        item->setBackGroundColor(colour);
        list->pushBackCustomItem(item);
    }
    // 6 x 15 + 5 x 2 = 100 high; halfway, the container's bottom is 30 below the view's.
    list->doLayout();
    // The scrollable distance is 100 - 40 = 60, so 50 percent moves the container by 30. The pixel
    // checks below hold only at that position.
    list->jumpToPercentVertical(50);
    ASSERT_EQ(list->getInnerContainer()->getPosition(), Vec2(0, -30));

    const auto frame = [&] {
        clearFrame();
        renderNode(list);
    };
    frame();
    // Item 3 (yellow) spans container y 34..49, view y 4..19, world 16..31.
    EXPECT_EQ(pixel(30, 20), kYellow);
    // Items do lie at both points: world y 10 is container y 28, in item 4, and 54 is 72, in item
    // 1. Only the list's clip hides them.
    EXPECT_EQ(pixel(30, 10), kBlack) << "below the view";
    EXPECT_EQ(pixel(30, 54), kBlack) << "above the view";
    EXPECT_TRUE(test::renderedFrameMatchesGolden("widgets/goldens/list_mid_scroll.png", kViewSize, kViewSize, 2,
                                                 frame, {8, 0.01}));
}

// A projection a little off one point per pixel (as the default 3D one is) draws a rectangle a
// fraction of a pixel wider or narrower than its points: both kinds of clip must follow the
// projection, not the points, and so keep the same pixels.
TEST_F(LayoutClippingTest, StencilAndScissorClipTheSamePixels)
{
    using Projection = Director::Projection;
    struct Case {
        const char* name;
        Rect rect;
        // Scale about the view's centre: at 1.02 an edge 30 points from the centre lands 30.6
        // away, between whole pixels.
        float zoom;
        Projection projection;
    };
    const Case cases[] = {
        {"one point per pixel", Rect(4, 4, 56, 56), 1.0f, Projection::_2D},
        {"zoomed in a little", Rect(4, 4, 56, 56), 1.02f, Projection::_2D},
        {"zoomed out a little", Rect(2, 6, 59, 50), 0.985f, Projection::_2D},
        {"fractional corner, zoomed in", Rect(4.3f, 3.7f, 40.6f, 51.2f), 1.02f, Projection::_2D},
        {"small, off centre", Rect(50.2f, 1.4f, 9.5f, 12.3f), 1.017f, Projection::_2D},
        {"fractional corner, the 3D projection", Rect(4.7f, 3.6f, 50.5f, 40.9f), 1.0f, Projection::_3D},
        {"zoomed, the 3D projection", Rect(3, 5, 58, 52), 1.02f, Projection::_3D},
    };
    const auto draw = [&](Layout::ClippingType type, const Case& c) {
        director->setProjection(c.projection);
        const Mat4 plain = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        Mat4 toCentre, zoom, back;
        Mat4::createTranslation(kViewSize / 2.0f, kViewSize / 2.0f, 0, &toCentre);
        Mat4::createScale(c.zoom, c.zoom, 1, &zoom);
        Mat4::createTranslation(-kViewSize / 2.0f, -kViewSize / 2.0f, 0, &back);
        // Applied from right to left: the view's centre moves to the origin, the scale acts, and
        // the centre moves back, so it stays in place.
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, plain * toCentre * zoom * back);
        Layout* layout = clipper(type, c.rect.origin.x, c.rect.origin.y, c.rect.size.width, c.rect.size.height);
        LayerColor* fill = LayerColor::create(Color4B(255, 255, 255, 255), 2 * kViewSize, 2 * kViewSize);
        fill->setPosition(Vec2(-kViewSize, -kViewSize));
        layout->addChild(fill);
        clearFrame();
        renderNode(layout);
        // Setting the projection anew also drops the zoom, so the next draw starts from an
        // unscaled matrix.
        director->setProjection(Projection::_2D);
        return test::glTestContext().readPixels(0, 0, kViewSize, kViewSize);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> scissor = draw(Layout::ClippingType::SCISSOR, c);
        const std::vector<uint8_t> stencil = draw(Layout::ClippingType::STENCIL, c);
        int differing = 0;
        std::string first;
        for (int y = 0; y < kViewSize; ++y) {
            for (int x = 0; x < kViewSize; ++x) {
                const size_t at = (static_cast<size_t>(y) * kViewSize + static_cast<size_t>(x)) * 4;
                // The fill is white on black, so the red byte alone shows whether a pixel was
                // drawn.
                if (scissor[at] == stencil[at])
                    continue;
                if (differing++ == 0)
                    first = std::to_string(x) + ", " + std::to_string(y);
            }
        }
        EXPECT_EQ(differing, 0) << "pixels that differ, the first at " << first;
        // The rows read top first.
        const auto midX = static_cast<size_t>(c.rect.getMidX());
        const auto midRow = static_cast<size_t>(kViewSize - 1 - static_cast<int>(c.rect.getMidY()));
        // Two empty frames would also agree, so the middle has to be white. For the rectangle at y
        // 1.4, 12.3 high, the middle 7.55 is cut to 7 and found in row kViewSize - 8.
        EXPECT_EQ(stencil[(midRow * kViewSize + midX) * 4], 255) << "the middle of the layout draws";
    }
}

} // namespace
} // namespace mica
