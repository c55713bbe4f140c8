/*
 * Checks how a motion streak records its path, fades it and draws it. A test sets a position and
 * then calls update(), which ages the recorded points, drops the dead ones and appends the new
 * position if it is far enough away; setPosition() alone records nothing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scene/MotionStreak.h"
#include "support/LogCapture.h"
#include "SpriteGLFixture.h"

namespace mica {
namespace {

class MotionStreakTest : public test::SpriteGLFixture {
protected:
    Texture2D* white() { return makeTexture(4, 4, [](int, int) { return Color4B(255, 255, 255, 255); }); }
};

TEST_F(MotionStreakTest, SetUpFromFadeSegmentAndStroke)
{
    MotionStreak* streak = MotionStreak::create(0.5f, -1, 10, Color3B(255, 0, 0), white());
    ASSERT_NE(streak, nullptr);
    // The capacity fits 0.5 x 60 + 2 = 32, and a fade of 0.05 gives 5 in the same way. The minimum
    // segment of -1 asks for a fifth of the stroke: 10 / 5 = 2, squared 4.
    EXPECT_EQ(streak->getMaxPoints(), 32u);
    EXPECT_FLOAT_EQ(streak->getMinSegmentSquared(), 4.0f);
    EXPECT_TRUE(streak->isFastMode());
    EXPECT_FALSE(streak->isStartingPositionInitialized());

    streak->setPosition(20, 30);
    EXPECT_TRUE(streak->isStartingPositionInitialized());
    EXPECT_TRUE(streak->getPosition().equals(Vec2(20, 30)));
    EXPECT_TRUE(streak->Node::getPosition().equals(Vec2::ZERO)) << "the node itself stays at the origin";

    test::LogCapture logs;
    // NAN compares false with everything, so a plain test for fade <= 0 would let it through.
    for (float fade : {0.0f, -1.0f, NAN})
        EXPECT_EQ(MotionStreak::create(fade, -1, 10, Color3B::WHITE, white()), nullptr) << fade;
    EXPECT_EQ(logs.lines().size(), 3u);
}

TEST_F(MotionStreakTest, RecordsSegmentsAndFadesThem)
{
    MotionStreak* streak = MotionStreak::create(0.5f, -1, 10, Color3B(255, 0, 0), white());
    streak->update(0.1f);
    EXPECT_EQ(streak->getPointCount(), 0u) << "no point before the first position";

    streak->setPosition(0, 0);
    streak->update(0);
    streak->setPosition(1, 0); // closer than the minimum segment
    streak->update(0);
    EXPECT_EQ(streak->getPointCount(), 1u);
    streak->setPosition(10, 0);
    streak->update(0);
    ASSERT_EQ(streak->getPointCount(), 2u);
    // Each point has two vertices, one on either side of the path: 0 and 1 belong to the first
    // point, 2 and 3 to the second.
    const Vec2* v = streak->getVertices();
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(std::fabs(v[i].y), 5.0f) << "half the stroke either side, vertex " << i;
    EXPECT_FLOAT_EQ(v[0].x, 0);
    EXPECT_FLOAT_EQ(v[2].x, 10);
    EXPECT_FLOAT_EQ(streak->getTexCoords()[2].v, 0.5f);
    EXPECT_FLOAT_EQ(streak->getTexCoords()[3].u, 1.0f);

    streak->setPosition(20, 0);
    streak->update(0.25f); // half the fade
    ASSERT_EQ(streak->getPointCount(), 3u);
    EXPECT_EQ(streak->getColors()[3], 127) << "255 x 0.5, truncated";
    // A point takes 8 colour bytes, 4 for each of its two vertices, so this is the third point's
    // alpha. It was added after the ageing.
    EXPECT_EQ(streak->getColors()[8 * 2 + 3], 255) << "the new point";

    streak->tintWithColor(Color3B(0, 255, 0));
    EXPECT_EQ(streak->getColors()[0], 0);
    EXPECT_EQ(streak->getColors()[1], 255);
    EXPECT_EQ(streak->getColors()[3], 127) << "tinting keeps the alpha";

    // The first two have 0.25 s left and the third 0.5 s, so 0.3 s ends just the two.
    streak->update(0.3f); // the first two points die, the third moves down
    ASSERT_EQ(streak->getPointCount(), 1u);
    EXPECT_TRUE(streak->getPoints()[0].equals(Vec2(20, 0)));
    EXPECT_EQ(streak->getColors()[1], 255) << "colours move with their point";

    streak->reset();
    EXPECT_EQ(streak->getPointCount(), 0u);
    streak->update(0);
    EXPECT_EQ(streak->getPointCount(), 1u) << "the head is recorded again";
}

TEST_F(MotionStreakTest, CapacityStopsAppending)
{
    MotionStreak* streak = MotionStreak::create(0.05f, 1, 2, Color3B::WHITE, white());
    ASSERT_EQ(streak->getMaxPoints(), 5u);
    // Ten steps of 0.001 s stay under the fade of 0.05 s, so no point dies and the capacity alone
    // limits the count.
    for (int i = 0; i < 10; ++i) {
        streak->setPosition(static_cast<float>(i * 10), 0);
        streak->update(0.001f);
    }
    EXPECT_EQ(streak->getPointCount(), 5u);
}

TEST_F(MotionStreakTest, DrawsOnlyWithATextureAndTwoPoints)
{
    MotionStreak* streak = MotionStreak::create(1.0f, 1, 8, Color3B(255, 255, 255), white());
    streak->setPosition(4, 32);
    streak->update(0);
    EXPECT_EQ(drawFrame(streak), 0) << "one point draws nothing";
    streak->setPosition(60, 32);
    streak->update(0);
    EXPECT_EQ(drawFrame(streak), 1);
    EXPECT_EQ(pixel(32, 32), (test::Rgba{255, 255, 255, 255}));
    // The stroke of 8 around y = 32 ends at 36.
    EXPECT_EQ(pixel(32, 40), (test::Rgba{0, 0, 0, 255}));

    streak->setTexture(nullptr);
    EXPECT_EQ(drawFrame(streak), 0) << "no texture: skipped";
}

} // namespace
} // namespace mica
