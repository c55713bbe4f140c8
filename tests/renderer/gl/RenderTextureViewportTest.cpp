// A render texture's virtual viewport: rectangles a pass could not turn into a GL viewport are
// refused with a log line and leave the target drawing as before.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/image/Image.h"
#include "renderer/GLFunctions.h"
#include "scene/DrawNode.h"
#include "scene/RenderTexture.h"
#include "support/LogCapture.h"
#include "ViewFixture.h"

namespace mica {
namespace {

class RenderTextureViewportTest : public test::ViewFixture {
protected:
    // The target's pixels after a pass drawing a red square over a blue clear.
    std::vector<uint8_t> paint(RenderTexture* target)
    {
        DrawNode* square = DrawNode::create();
        // The square covers 8 of the target's 32 units each way and differs in colour from the
        // clear, so a drawing that is moved or scaled changes the pixels.
        square->drawSolidRect(Vec2(4, 4), Vec2(12, 12), Color4F(1, 0, 0, 1));
        target->beginWithClear(0, 0, 1, 1);
        square->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        target->end();
        renderer->render();
        Image* image = target->newImage(true);
        std::vector<uint8_t> pixels;
        // No image gives an empty vector. A caller has to rule that out before comparing, because
        // two failed reads would be equal.
        if (image) {
            pixels.assign(image->getData(), image->getData() + image->getDataLen());
            image->release();
        }
        return pixels;
    }
};

TEST_F(RenderTextureViewportTest, RectanglesNoViewportCanComeFromAreRefused)
{
    RenderTexture* untouched = RenderTexture::create(32, 32);
    ASSERT_NE(untouched, nullptr);
    const std::vector<uint8_t> expected = paint(untouched);
    ASSERT_FALSE(expected.empty());

    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Each row holds the three arguments of setVirtualViewport. The numbers in the tiny row are
    // all finite; it is a quotient such as 64 / 1e-30 = 6.4e31 that lies far beyond a GL integer.
    const struct {
        const char* name;
        Vec2 begin;
        Rect full;
        Rect viewport;
    } cases[] = {
        {"zero-sized rectangle", Vec2(0, 0), Rect(0, 0, 0, 0), Rect(0, 0, 64, 64)},
        {"zero-high rectangle", Vec2(0, 0), Rect(0, 0, 64, 0), Rect(0, 0, 64, 64)},
        {"negative rectangle", Vec2(0, 0), Rect(0, 0, -64, -64), Rect(0, 0, 64, 64)},
        {"huge viewport", Vec2(0, 0), Rect(0, 0, 64, 64), Rect(0, 0, 1e30f, 1e30f)},
        {"infinite viewport", Vec2(0, 0), Rect(0, 0, 64, 64), Rect(0, 0, kInf, 64)},
        {"negative viewport", Vec2(0, 0), Rect(0, 0, 64, 64), Rect(0, 0, -64, 64)},
        {"far origin", Vec2(-1e30f, 0), Rect(0, 0, 64, 64), Rect(0, 0, 64, 64)},
        {"tiny rectangle, far offset", Vec2(-64, 0), Rect(0, 0, 1e-30f, 64), Rect(0, 0, 64, 64)},
        {"not a number", Vec2(kNaN, 0), Rect(0, 0, 64, 64), Rect(0, 0, 64, 64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new target, so what one row does to its target cannot show in the next.
        RenderTexture* target = RenderTexture::create(32, 32);
        ASSERT_NE(target, nullptr);
        test::LogCapture log;
        target->setVirtualViewport(c.begin, c.full, c.viewport);
        EXPECT_TRUE(log.contains("RenderTexture: virtual viewport refused"));
        // The pixels to match come from a target that was never given a viewport, so a rectangle
        // that is logged but still applied fails here.
        EXPECT_EQ(paint(target), expected) << "the refused rectangle is not used";
    }

    // A rectangle a viewport can come from is taken without a word.
    RenderTexture* target = RenderTexture::create(32, 32);
    ASSERT_NE(target, nullptr);
    // The capture starts after the target is made, so the check for silence is about the call
    // below.
    test::LogCapture log;
    target->setVirtualViewport(Vec2(0, 0), Rect(0, 0, 32, 32), Rect(0, 0, 32, 32));
    EXPECT_TRUE(log.lines().empty());
    // Only a successful read is checked here; the pixels are not compared with the untouched
    // target's.
    EXPECT_FALSE(paint(target).empty());
}

} // namespace
} // namespace mica
