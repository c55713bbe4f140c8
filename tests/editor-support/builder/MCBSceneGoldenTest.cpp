/*
 * Builds small scene documents in memory with DocWriter, has MCBReader turn them into node trees,
 * and checks the result by golden image, by node state or by single pixels. Each test first writes
 * its images, and a sheet where needed, into a temporary directory, because the documents name
 * those files relative to the root path given to the reader. DocWriter emits fields strictly in
 * call order and nothing labels them, so the sequence of writes in a test is the document format
 * itself. Counts are written ahead of what they count and have to agree with it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/image/Image.h"
#include "editor-support/builder/MCBReader.h"
#include "editor-support/builder/NodeLoaderLibrary.h"
#include "renderer/TextureCache.h"
#include "renderer/gl/ViewFixture.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrameCache.h"
#include "support/GoldenImage.h"
#include "support/TempDir.h"
#include "MCBWriter.h"

namespace builder {
namespace {

using mica::Node;
using PT = MCBReader::PropertyType;
using test::DocWriter;

class MCBSceneGoldenTest : public mica::test::ViewFixture {
protected:
    void SetUp() override
    {
        // Process-wide and never destroyed: not a leak of the test's.
        NodeLoaderLibrary::getInstance();
        ViewFixture::SetUp();
    }
    void TearDown() override
    {
        // The sprite frame cache is a process-wide singleton, and the tests write a frame of the
        // same name from different directories. Emptying it here keeps one test's "right.png" from
        // serving the next.
        mica::SpriteFrameCache::getInstance()->removeSpriteFrames();
        ViewFixture::TearDown();
    }

    /// A 16 x 16 image: left half white, right half yellow, with a black top row.
    void writeImage(const std::string& path)
    {
        std::vector<std::uint8_t> pixels(16 * 16 * 4);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                // Four bytes per pixel, rows stored from the top down: pixel (8, 1) starts at byte
                // (16 + 8) * 4 = 96.
                std::uint8_t* p = &pixels[static_cast<size_t>((y * 16 + x) * 4)];
                const bool top = y == 0;
                p[0] = top ? 0 : 255;
                p[1] = top ? 0 : 255;
                // The condition groups as (top || x >= 8), so blue is 0 in the black row and in
                // the yellow half. The two halves make a mirrored draw visible, the black row an
                // upside-down one.
                p[2] = top || x >= 8 ? 0 : 255;
                p[3] = 255;
            }
        }
        auto* image = new mica::Image();
        ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 16, 8));
        ASSERT_TRUE(image->saveToFile(path, false));
        image->release();
    }

    /// "ui.plist": the frame "right.png", the right 8 x 16 half of "sheet.png".
    static void writeSheet(const std::string& root)
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a reader opens it. The root must already end in a slash, since the
        // name is simply appended.
        std::ofstream(root + "ui.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>frames</key><dict>
<key>right.png</key><dict>
<key>frame</key><string>{{8,0},{8,16}}</string><key>offset</key><string>{0,0}</string>
<key>rotated</key><false/><key>sourceColorRect</key><string>{{0,0},{8,16}}</string>
<key>sourceSize</key><string>{8,16}</string></dict>
</dict>
<key>metadata</key><dict><key>format</key><integer>2</integer>
<key>textureFileName</key><string>sheet.png</string></dict>
</dict></plist>
)";
    }

    mica::test::TempDir dir;
};

/// A coloured layer holding a gradient, a sprite from an image and a sprite from a sheet.
TEST_F(MCBSceneGoldenTest, LoadedSceneMatchesGolden)
{
    ASSERT_TRUE(dir.valid());
    const std::string root = dir.path().string() + "/";
    writeImage(root + "box.png");
    writeImage(root + "sheet.png");
    writeSheet(root);

    DocWriter w;
    w.noSequences();
    w.node("MCLayerColor");
    // The node's timeline count, zero here. Each node record runs: head, timelines, property
    // counts, properties, child count, children.
    w.u(0);
    // Must equal the number of prop() calls that follow, as the values carry no end marker.
    w.props(3);
    w.prop(PT::SIZE, "contentSize");
    w.f(64);
    w.f(64);
    w.u(0);
    w.prop(PT::COLOR3, "color");
    // Colour channels are raw bytes, not gamma-coded integers, so byte() and u() are not
    // interchangeable here.
    w.byte(20);
    w.byte(40);
    w.byte(120);
    w.prop(PT::BYTE, "opacity");
    w.byte(255);
    // Three children follow depth first, each a complete record closing with its own child count.
    w.u(3);

    w.node("MCLayerGradient");
    w.u(0);
    w.props(5);
    w.prop(PT::SIZE, "contentSize");
    w.f(100);
    w.f(25);
    w.u(3); // full width, 25 high
    w.prop(PT::COLOR3, "startColor");
    w.byte(255);
    w.byte(0);
    w.byte(0);
    w.prop(PT::COLOR3, "endColor");
    w.byte(0);
    w.byte(255);
    w.byte(0);
    w.prop(PT::POINT, "vector");
    w.f(1);
    w.f(0);
    w.prop(PT::POSITION, "position");
    w.f(0);
    w.f(0);
    w.u(0);
    w.u(0);

    w.node("MCSprite");
    w.u(0);
    w.props(3);
    w.prop(PT::SPRITEFRAME, "displayFrame");
    w.cached("");
    w.cached("box.png");
    w.prop(PT::POSITION, "position");
    w.f(25);
    w.f(75);
    // With the 64 x 64 layer, 25 and 75 percent put the sprite at (16, 48).
    w.u(4); // percent of the layer
    w.prop(PT::SCALE_LOCK, "scale");
    w.f(2);
    w.f(1);
    w.u(0);
    w.u(0);

    w.node("MCSprite");
    w.u(0);
    w.props(3);
    w.prop(PT::SPRITEFRAME, "displayFrame");
    w.cached("ui.plist");
    w.cached("right.png");
    w.prop(PT::POSITION, "position");
    w.f(12);
    w.f(12);
    // Measured back from (64, 64), so the sprite stands at (52, 52).
    w.u(2); // from the top right corner
    w.prop(PT::FLIP, "flip");
    w.byte(0);
    w.byte(1);
    w.u(0);

    auto* reader = new MCBReader();
    reader->autorelease();
    reader->setMCBRootPath(root.c_str());
    Node* scene = reader->readNodeGraphFromData(test::toData(w.finish()), nullptr, mica::Size(64, 64));
    ASSERT_NE(scene, nullptr);
    // Loaded sheets are recorded under their full path, root included, not under the name the
    // document uses.
    EXPECT_EQ(reader->getLoadedSpriteSheet().count(root + "ui.plist"), 1u);

    clearFrame();
    renderNode(scene);
    EXPECT_TRUE(mica::test::matchesGolden("editor-support/builder/goldens/loaded_scene.png", kViewSize, kViewSize,
                                          mica::test::glTestContext().readPixels(0, 0, kViewSize, kViewSize),
                                          {3, 0.002}));
}

/// A sprite-frame timeline's first keyframe, put in place by auto-play while the document is read.
TEST_F(MCBSceneGoldenTest, SpriteFrameKeyframesComeFromImagesAndSheets)
{
    ASSERT_TRUE(dir.valid());
    const std::string root = dir.path().string() + "/";
    writeImage(root + "box.png");
    writeImage(root + "sheet.png");
    writeSheet(root);

    struct Case {
        std::string sheet;
        std::string file;
        mica::Size size;
    };
    const Case cases[] = {
        {"", "box.png", mica::Size(16, 16)},
        {"ui.plist", "right.png", mica::Size(8, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DocWriter w;
        // Takes the place of noSequences(), which writes a count of 0 and an auto-play of -1. Here
        // the count is 1 and the last value, 0, picks that timeline.
        w.u(1);
        w.f(1);
        w.cached("show");
        w.u(0);
        w.s(-1);
        w.u(0);
        w.u(0);
        w.s(0); // auto-play "show"
        w.node("MCSprite");
        // One timeline for this node, with id 0, one animated property and one keyframe at time 0.
        // Unlike prop(), this form puts the name before the type and has no platform byte.
        w.u(1);
        w.u(0);
        w.u(1);
        w.cached("displayFrame");
        w.u(static_cast<std::uint32_t>(PT::SPRITEFRAME));
        w.u(1);
        w.f(0);
        w.u(0); // instant
        w.cached(c.sheet);
        w.cached(c.file);
        // With no regular properties, the frame checked below can only have come from the
        // keyframe.
        w.props(0);
        w.u(0);

        auto* reader = new MCBReader();
        reader->autorelease();
        reader->setMCBRootPath(root.c_str());
        auto* sprite = dynamic_cast<mica::Sprite*>(
            reader->readNodeGraphFromData(test::toData(w.finish()), nullptr, mica::Size(64, 64)));
        ASSERT_NE(sprite, nullptr);
        ASSERT_NE(sprite->getSpriteFrame(), nullptr);
        // The sizes tell the sources apart: the whole image is 16 x 16, the sheet's frame only 8 x
        // 16.
        EXPECT_EQ(sprite->getSpriteFrame()->getRect().size, c.size);
        // Each case has its own reader, so the set holds only what this document loaded.
        EXPECT_EQ(reader->getLoadedSpriteSheet().size(), c.sheet.empty() ? 0u : 1u);
        // The timeline's steps would hold the sprite past the test: this fixture runs no frames.
        sprite->stopAllActions();
    }
}

/// A 128 x 128 image with a nine-slice node's preferred size and a left inset, before or after the
/// size, alone or as the last of all four: the node draws at the preferred size, its 4-point left
/// cap kept and the rest stretched.
TEST_F(MCBSceneGoldenTest, NineSliceDrawsAtItsPreferredSizeWithItsInsets)
{
    ASSERT_TRUE(dir.valid());
    const std::string root = dir.path().string() + "/";
    // Red left cap of four columns, green elsewhere.
    std::vector<std::uint8_t> pixels(128 * 128 * 4);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            std::uint8_t* p = &pixels[static_cast<size_t>((y * 128 + x) * 4)];
            p[0] = x < 4 ? 255 : 0;
            p[1] = x < 4 ? 0 : 255;
            p[2] = 0;
            p[3] = 255;
        }
    }
    auto* image = new mica::Image();
    ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 128, 128, 8));
    ASSERT_TRUE(image->saveToFile(root + "panel.png", false));
    image->release();

    using Insets = std::vector<std::pair<const char*, float>>;
    const Insets leftOnly = {{"insetLeft", 4}};
    // Zero insets written before or after the left one must leave its value of 4 standing.
    const Insets allLeftLast = {{"insetTop", 0}, {"insetRight", 0}, {"insetBottom", 0}, {"insetLeft", 4}};
    const Insets allInOrder = {{"insetLeft", 4}, {"insetTop", 0}, {"insetRight", 0}, {"insetBottom", 0}};
    struct Case {
        const char* name;
        const Insets* insets;
        bool sizeFirst;
    };
    const Case cases[] = {
        {"size, then the left inset", &leftOnly, true},
        {"the left inset, then size", &leftOnly, false},
        {"size, then four insets, left last", &allLeftLast, true},
        {"four insets, left last, then size", &allLeftLast, false},
        {"size, then four insets", &allInOrder, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocWriter w;
        w.noSequences();
        w.node("MCScale9Sprite");
        w.u(0);
        // The frame and the size make two, and the insets add one or four, giving 3 or 6.
        w.props(2 + static_cast<int>(c.insets->size()));
        w.prop(PT::SPRITEFRAME, "spriteFrame");
        w.cached("");
        w.cached("panel.png");
        // Captures the writer by reference, so the same bytes can go in before or after the
        // insets.
        auto size = [&w] {
            w.prop(PT::SIZE, "preferedSize");
            w.f(64);
            w.f(32);
            w.u(0);
        };
        if (c.sizeFirst)
            size();
        for (const auto& [name, value] : *c.insets) {
            w.prop(PT::FLOAT, name);
            w.f(value);
        }
        if (!c.sizeFirst)
            size();
        w.u(0);

        auto* reader = new MCBReader();
        reader->autorelease();
        reader->setMCBRootPath(root.c_str());
        Node* nine = reader->readNodeGraphFromData(test::toData(w.finish()), nullptr, mica::Size(64, 64));
        ASSERT_NE(nine, nullptr);
        EXPECT_EQ(nine->getContentSize(), mica::Size(64, 32));

        // All cases draw into the same frame. Without clearing, an earlier case's pixels could
        // satisfy or spoil these checks.
        clearFrame();
        renderNode(nine);
        const mica::test::Rgba red{255, 0, 0, 255};
        const mica::test::Rgba green{0, 255, 0, 255};
        const mica::test::Rgba black{0, 0, 0, 255};
        EXPECT_EQ(pixel(1, 1), red);
        // Plain scaling from 128 to 64 would shrink the red cap to two columns, 0 and 1, and turn
        // this pixel green.
        EXPECT_EQ(pixel(2, 30), red);
        EXPECT_EQ(pixel(5, 16), green) << "the cap keeps its four points";
        EXPECT_EQ(pixel(62, 30), green);
        // Rows count from the bottom and the node covers 0 to 31, so rows 34 and 60 still show the
        // cleared background.
        EXPECT_EQ(pixel(2, 34), black) << "nothing above the preferred height";
        EXPECT_EQ(pixel(40, 60), black);
    }
}

} // namespace
} // namespace builder
