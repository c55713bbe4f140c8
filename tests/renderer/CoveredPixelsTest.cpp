/*
 * Checks coveredPixels, which projects a rectangle through a clip matrix and a viewport and gives
 * the box of pixels whose centres it covers. The first test compares exact boxes; the second
 * checks that input with no usable projection is refused and the output left alone.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "core/math/Mat4.h"
#include "renderer/detail/CoveredPixels.h"

namespace mica {
namespace {

using detail::coveredPixels;

// Points to the pixels of a width x height viewport at (vx, vy), one point per pixel.
Mat4 flat(float width, float height)
{
    // The viewport passed to coveredPixels sets the final scale: flat(32, 32) in a 64-pixel
    // viewport gives two pixels to a point.
    Mat4 projection;
    Mat4::createOrthographicOffCenter(0, width, 0, height, -1024, 1024, &projection);
    return projection;
}

TEST(CoveredPixelsTest, KeepsThePixelsWhoseCentresTheRectangleCovers)
{
    struct Case {
        std::string name;
        Mat4 toClip;
        Rect rect;
        GL::Box viewport;
        GL::Box expected;
    };
    Mat4 turned;
    Mat4::createRotationZ(static_cast<float>(M_PI / 4), &turned);
    Mat4 doubled;
    Mat4::createScale(2, 2, 1, &doubled);
    // Pixel n has its centre at n + 0.5. A rectangle from 4.5 to 14.5 keeps pixel 4 and leaves out
    // 14, so it is 10 wide; starting at 4.51 it begins at 5. With the viewport at 100 and scale 2,
    // x = 1.25 lands on 102.5, so pixel 102 is the first. The turned square reaches from about
    // 24.9 to 39.1, which covers centres 25.5 to 38.5: 14 pixels from 25. Covering no centre still
    // succeeds, with a size of 0.
    const Case cases[] = {
        {"whole points", flat(64, 64), Rect(4, 6, 10, 20), {0, 0, 64, 64}, {4, 6, 10, 20}},
        {"a left or bottom edge on a centre keeps it, a right or top edge does not", flat(64, 64),
         Rect(4.5f, 6.5f, 10, 20), {0, 0, 64, 64}, {4, 6, 10, 20}},
        {"edges just past centres", flat(64, 64), Rect(4.51f, 6.49f, 10, 20), {0, 0, 64, 64}, {5, 6, 10, 20}},
        {"narrower than a pixel, between centres", flat(64, 64), Rect(4.6f, 4.6f, 0.3f, 0.3f), {0, 0, 64, 64},
         {5, 5, 0, 0}},
        {"the viewport's origin and scale", flat(32, 32), Rect(1.25f, 2.25f, 10, 10), {100, 50, 64, 64},
         {102, 54, 20, 20}},
        {"scaled by the model-view", flat(64, 64) * doubled, Rect(1.3f, 1.3f, 5, 5), {0, 0, 64, 64}, {3, 3, 10, 10}},
        {"turned: the box around it", flat(64, 64) * turned, Rect(0, 0, 10, 10), {32, 32, 64, 64},
         {25, 32, 14, 14}},
        {"far off the window: held to the int range", flat(64, 64), Rect(-1e30f, 0, 1e30f, 1e30f), {0, 0, 64, 64},
         {INT_MIN, 0, INT_MAX, INT_MAX}},
    };
    for (const Case& c : cases) {
        GL::Box box;
        ASSERT_TRUE(coveredPixels(c.toClip, c.rect, c.viewport, &box)) << c.name;
        EXPECT_EQ(box, c.expected) << c.name << ": got " << box.x << ", " << box.y << ", " << box.width << ", "
                                   << box.height;
    }
}

TEST(CoveredPixelsTest, RefusesCornersBehindTheEyeAndFiguresThatAreNotFinite)
{
    Mat4 perspective;
    Mat4::createPerspective(60, 1, 1, 100, &perspective);
    // Recognizable values, so that a refused call that wrote to the box would be caught.
    const GL::Box untouched{1, 2, 3, 4};
    const struct {
        const char* name;
        Mat4 toClip;
        Rect rect;
    } cases[] = {
        {"corners in the eye's plane", perspective, Rect(-1, -1, 2, 2)},
        {"not a number", flat(64, 64), Rect(NAN, 0, 1, 1)},
        {"infinite", flat(64, 64), Rect(0, 0, INFINITY, 1)},
    };
    for (const auto& c : cases) {
        GL::Box box = untouched;
        EXPECT_FALSE(coveredPixels(c.toClip, c.rect, {0, 0, 64, 64}, &box)) << c.name;
        EXPECT_EQ(box, untouched) << c.name;
    }
}

} // namespace
} // namespace mica
