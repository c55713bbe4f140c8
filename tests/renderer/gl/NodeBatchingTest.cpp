/*
 * Checks that the renderer may join the draws of neighbouring nodes without changing a pixel. The
 * fixture writes small atlas pages and skeleton files to a temporary folder, and its helpers build
 * nodes from them under one root. A scene is drawn node by node for reference and then whole, and
 * the frames and the number of draw calls are compared. Further tests pin down cases where joining
 * could go wrong: differing label colours, a node visited twice before a render, and a skeleton
 * with no program state.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/image/Image.h"
#include "editor-support/skeleton/SkeletonRenderer.h"
#include "renderer/Texture2D.h"
#include "renderer/gl/ViewFixture.h"
#include "scene/Sprite.h"
#include "support/TempDir.h"
#include "text/Label.h"
#include "widgets/Button.h"

namespace mica {
namespace {

using skeleton::SkeletonRenderer;
using test::Rgba;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A 16 x 16 page of four 8 x 8 squares: red and green on top, blue and white below.
std::string atlasText(const std::string& page)
{
    // The index gives column i % 2 and row i / 2, counted from the top: i = 2, blue, lands at xy
    // 0, 8 and i = 3, white, at 8, 8.
    std::string text = page + "\nsize: 16, 16\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n";
    const char* const names[4] = {"red", "green", "blue", "white"};
    for (int i = 0; i < 4; ++i)
        text += std::string(names[i]) + "\n  rotate: false\n  xy: " + std::to_string(i % 2 * 8) + ", " +
                std::to_string(i / 2 * 8) + "\n  size: 8, 8\n  orig: 8, 8\n  offset: 0, 0\n  index: -1\n";
    return text;
}

// One 12 x 12 square of the region `path` around the root.
std::string squareJson(const std::string& path)
{
    // The attachment is always called "a" and finds its region by path, so the same skeleton
    // serves for any colour. With no offset given, the square reaches 6 to each side of the root.
    return R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "attachment": "a"}],
        "skins": {"default": {"s": {"a": {"path": ")" +
           path + R"(", "width": 12, "height": 12}}}}})";
}

/**
 * Scenes of nodes that may share draws. Each is drawn whole (where the renderer may join their
 * commands) and node by node (one render each, where nothing is joined): the frames must be equal
 * to the pixel, and the whole scene must take the expected number of draws.
 */
class NodeBatchingTest : public test::ViewFixture {
protected:
    void SetUp() override
    {
        test::ViewFixture::SetUp();
        ASSERT_TRUE(folder.valid());
        writePage("page.png", false);
        writePage("other.png", true);
        write("page.atlas", atlasText("page.png"));
        write("other.atlas", atlasText("other.png"));
        for (const char* region : {"red", "green", "blue", "white"})
            write(std::string(region) + ".json", squareJson(region));
        root = Node::create();
        // The root belongs to no scene, so this reference is what keeps it alive until TearDown.
        root->retain();
    }
    void TearDown() override
    {
        root->release();
        test::ViewFixture::TearDown();
    }

    // The four squares of the fixture's page, or all of them blue for the other page.
    void writePage(const std::string& name, bool allBlue)
    {
        std::vector<unsigned char> pixels(16 * 16 * 4, 255);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                unsigned char* p = &pixels[static_cast<size_t>((y * 16 + x) * 4)];
                const bool right = x >= 8, below = y >= 8;
                // White has all three channels on, so the lower right square counts for red and
                // green too, while blue is on in the whole lower half. The alpha keeps the 255 of
                // the fill.
                p[0] = !allBlue && ((!below && !right) || (below && right)) ? 255 : 0;
                p[1] = !allBlue && ((!below && right) || (below && right)) ? 255 : 0;
                p[2] = allBlue || below ? 255 : 0;
            }
        }
        auto* image = new Image();
        ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 16, 8));
        ASSERT_TRUE(image->saveToFile(path(name), false));
        image->release();
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // loader opens it.
    void write(const std::string& name, const std::string& text) { std::ofstream(path(name)) << text; }

public:
    // Public, as are the other builders, because the case table's lambdas call them on a
    // NodeBatchingTest&, through which a derived test class may not reach protected members.
    SkeletonRenderer* square(const std::string& region, float x, float y, const std::string& atlas = "page.atlas")
    {
        SkeletonRenderer* node = SkeletonRenderer::createWithFile(path(region + ".json"), path(atlas));
        EXPECT_NE(node->getSkeleton(), nullptr);
        // No update step runs in these tests, so the bones' world transforms are worked out here,
        // before the first draw.
        skSkeleton_updateWorldTransform(node->getSkeleton());
        node->setPosition(x, y);
        root->addChild(node);
        return node;
    }
    Label* label(const std::string& text, float x, float y, const Color4B& color)
    {
        Label* node = Label::createWithTTF(TTFConfig(kFont, 12), text);
        EXPECT_NE(node, nullptr);
        node->setTextColor(color);
        node->setPosition(x, y);
        root->addChild(node);
        return node;
    }
    ui::Button* button(float x, float y, const std::string& title)
    {
        ui::Button* node = ui::Button::create(path("page.png"));
        // An untitled button gets no font or text, so it adds no title draw to the expected count.
        if (!title.empty()) {
            node->setTitleFontName(kFont);
            node->setTitleFontSize(8);
            node->setTitleText(title);
        }
        node->setPosition(Vec2(x, y));
        root->addChild(node);
        return node;
    }
    Sprite* greenSquare(float x, float y)
    {
        std::vector<unsigned char> texels(12 * 12 * 4, 0);
        for (size_t i = 0; i < texels.size(); i += 4) {
            texels[i + 1] = 255;
            texels[i + 3] = 255;
        }
        // Each call makes a texture of its own, so the sprite shares no texture with the
        // skeletons. The sprite holds its own reference, and the local one is released.
        auto* texture = new Texture2D();
        EXPECT_TRUE(texture->initWithData(texels.data(), static_cast<ssize_t>(texels.size()),
                                          Texture2D::PixelFormat::RGBA8888, 12, 12, Size(12, 12)));
        Sprite* sprite = Sprite::createWithTexture(texture);
        texture->release();
        sprite->setPosition(x, y);
        root->addChild(sprite);
        return sprite;
    }

protected:
    static std::vector<uint8_t> frame() { return test::glTestContext().readPixels(0, 0, kViewSize, kViewSize); }

    // The whole scene in one render; returns its draw calls.
    int64_t drawTogether()
    {
        renderer->resetDrawCounters();
        clearFrame();
        renderNode(root);
        return renderer->getDrawCallCount();
    }
    // Each node in a render of its own, in the scene's order.
    void drawApart()
    {
        clearFrame();
        for (Node* child : root->getChildren()) {
            // Rendering after each visit empties the queue, so commands of two nodes never meet in
            // it. The identity matrix matches the root's place at the origin, and the dirty flag
            // makes the node work out its transform anew.
            child->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
            renderer->render();
        }
    }

    test::TempDir folder{"mica-node-batching"};
    Node* root{nullptr};
};

TEST_F(NodeBatchingTest, NodesSharingAMaterialDrawTogetherWithTheSamePixels)
{
    // A scene, the draws it must take when rendered whole, and pixels that show its content is
    // there at all: two equally empty frames would also compare equal.
    struct Case {
        const char* name;
        std::function<void(NodeBatchingTest&)> build;
        int64_t draws;
        // Spot checks of the joined frame: a pixel and its colour.
        std::vector<std::pair<std::pair<int, int>, Rgba>> pixels;
    };
    const Color4B white(255, 255, 255, 255);
    const std::vector<Case> cases = {
        {"skeletons on one page",
         [](NodeBatchingTest& t) {
             // Centres 8, 22, 36 and 50 with squares 12 wide leave gaps of 2. Red and green are
             // different regions of one page, so one draw holds all four.
             for (int i = 0; i < 4; ++i)
                 t.square(i % 2 ? "green" : "red", 8.0f + 14.0f * static_cast<float>(i), 32);
         },
         1,
         {{{8, 32}, {255, 0, 0, 255}}, {{22, 32}, {0, 255, 0, 255}}}},
        {"skeletons on two pages",
         [](NodeBatchingTest& t) {
             // The region "red" of the other page is blue, which shows that the middle node kept
             // its texture. The outer two share a page but are not neighbours, so they stay apart.
             t.square("red", 8, 32);
             t.square("red", 24, 32, "other.atlas");
             t.square("red", 40, 32);
         },
         3,
         {{{8, 32}, {255, 0, 0, 255}}, {{24, 32}, {0, 0, 255, 255}}, {{40, 32}, {255, 0, 0, 255}}}},
        {"a skeleton of another blend function between two",
         [](NodeBatchingTest& t) {
             t.square("red", 8, 32);
             t.square("red", 24, 32)->setBlendFunc(BlendFunc::ADDITIVE);
             t.square("red", 40, 32);
         },
         3,
         {{{24, 32}, {255, 0, 0, 255}}}},
        {"a sprite between two overlapping skeletons keeps its place",
         [](NodeBatchingTest& t) {
             // The squares cover x 10 to 22, 18 to 30 and 26 to 38. Joining the two skeletons past
             // the sprite would put blue under green, and the pixel at 28 would show it.
             t.square("red", 16, 32);
             t.greenSquare(24, 32);
             t.square("blue", 32, 32);
         },
         3,
         {{{12, 32}, {255, 0, 0, 255}}, {{20, 32}, {0, 255, 0, 255}}, {{28, 32}, {0, 0, 255, 255}}}},
        {"labels of one font and colour",
         [white](NodeBatchingTest& t) {
             t.label("Ab", 16, 12, white);
             t.label("Cd", 16, 30, white);
             t.label("Ef", 16, 48, white);
         },
         1,
         {}},
        {"labels of two colours",
         [](NodeBatchingTest& t) {
             // The first and third labels have the same colour, yet joining them would reorder the
             // draws around the second.
             t.label("Ab", 16, 12, Color4B(255, 0, 0, 255));
             t.label("Ab", 16, 30, Color4B(0, 0, 255, 255));
             t.label("Ab", 16, 48, Color4B(255, 0, 0, 255));
         },
         3,
         {}},
        {"labels with and without an outline",
         [white](NodeBatchingTest& t) {
             t.label("Ab", 16, 12, white);
             t.label("Ab", 16, 30, white)->enableOutline(Color4B(0, 255, 0, 255), 1);
         },
         2,
         {}},
        {"a skeleton between two labels",
         [white](NodeBatchingTest& t) {
             t.label("Ab", 16, 12, white);
             t.square("red", 32, 32);
             t.label("Ab", 16, 48, white);
         },
         3,
         {{{32, 32}, {255, 0, 0, 255}}}},
        {"buttons of one skin", [](NodeBatchingTest& t) {
             for (int i = 0; i < 3; ++i)
                 t.button(12.0f + 20.0f * static_cast<float>(i), 32, "");
         },
         1,
         {}},
        {"titled buttons: the skins draw together, then the titles", [](NodeBatchingTest& t) {
             // The centres are 20 apart and the skin image is 16 wide, so no skin covers a
             // neighbour's title and drawing the skins first leaves the picture unchanged.
             for (int i = 0; i < 3; ++i)
                 t.button(12.0f + 20.0f * static_cast<float>(i), 32, "o");
         },
         2,
         {}},
    };
    for (const Case& k : cases) {
        root->removeAllChildren();
        k.build(*this);
        // The reference frame has to be copied before the second drawing clears it. The children
        // are removed at the top of the loop, so no case sees nodes of another.
        drawApart();
        const std::vector<uint8_t> apart = frame();
        EXPECT_EQ(drawTogether(), k.draws) << k.name;
        EXPECT_TRUE(frame() == apart) << k.name << ": the joined draw changes pixels";
        for (const auto& [at, colour] : k.pixels)
            EXPECT_EQ(pixel(at.first, at.second), colour) << k.name << " at " << at.first << ", " << at.second;
    }
}

TEST_F(NodeBatchingTest, LabelsOfTwoColoursKeepTheirOwn)
{
    // Joined wrongly, the second label would take the first one's colour.
    label("Ab", 8, 16, Color4B(255, 0, 0, 255));
    label("Ab", 8, 44, Color4B(0, 0, 255, 255));
    drawTogether();
    int redBelow = 0, blueBelow = 0, redAbove = 0, blueAbove = 0;
    const std::vector<uint8_t> pixels = frame();
    // The frame's rows run top down.
    for (int row = 0; row < kViewSize; ++row) {
        const int y = kViewSize - 1 - row;
        for (int x = 0; x < kViewSize; ++x) {
            // Bytes 0 and 2 are red and blue. The limit of 100 passes over the faint edges of the
            // glyphs, and y = 30 lies between the labels at 16 and 44.
            const uint8_t* p = &pixels[static_cast<size_t>((row * kViewSize + x) * 4)];
            (y < 30 ? redBelow : redAbove) += p[0] > 100;
            (y < 30 ? blueBelow : blueAbove) += p[2] > 100;
        }
    }
    EXPECT_GT(redBelow, 0);
    EXPECT_EQ(blueBelow, 0);
    EXPECT_GT(blueAbove, 0);
    EXPECT_EQ(redAbove, 0);
}

TEST_F(NodeBatchingTest, ANodeDrawnTwiceBeforeARenderKeepsBothDraws)
{
    // Drawn into the frame twice at two places before one render: the first draw's triangles must
    // not be overwritten (or moved) by the second's.
    SkeletonRenderer* node = square("red", 12, 32);
    Label* text = label("Ab", 30, 32, Color4B(255, 255, 255, 255));
    clearFrame();
    node->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    text->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    Mat4 up;
    // The second visit lands at y = 32 + 20 = 52. All three visits wait in the queue until
    // render(), so if the node reused its triangles, the square at y = 32 would be lost.
    Mat4::createTranslation(0, 20, 0, &up);
    node->visit(renderer, up, Node::FLAGS_TRANSFORM_DIRTY);
    renderer->render();
    EXPECT_EQ(pixel(12, 32), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(12, 52), (Rgba{255, 0, 0, 255}));
}

TEST_F(NodeBatchingTest, ASkeletonWithoutAProgramStateDrawsNothing)
{
    // A skeleton with no program state must add no draw and must not disturb its neighbour, hence
    // one draw, black at the first place and green at the second.
    square("red", 12, 32)->setGLProgramState(nullptr);
    square("green", 40, 32);
    EXPECT_EQ(drawTogether(), 1);
    EXPECT_EQ(pixel(12, 32), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel(40, 32), (Rgba{0, 255, 0, 255}));
}

} // namespace
} // namespace mica
