/*
 * Checks the vertices a ProgressTimer builds for its radial and bar shapes, and the pixels and
 * draw calls that follow from them. Most tests start from a timer over a white 64 x 64 sprite, set
 * shape, direction and percentage, then read the vertices back as alpha points and compare them
 * with written-out lists or with a second timer. The order of the setters is part of what is
 * tested: a shape changed after the percentage must give the same vertices as one set before it.
 * The last test moves the percentage through the progress actions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "actions/ActionProgressTimer.h"
#include "scene/ProgressTimer.h"
#include "scene/Sprite.h"
#include "support/GoldenImage.h"
#include "SpriteGLFixture.h"

namespace mica {
namespace {

class ProgressTimerTest : public test::SpriteGLFixture {
protected:
    // A 64 x 64 white sprite: alpha point (x, y) sits at (64x, 64y) in node space.
    ProgressTimer* timer()
    {
        Texture2D* texture = makeTexture(64, 64, [](int, int) { return Color4B(255, 255, 255, 255); });
        ProgressTimer* t = ProgressTimer::create(Sprite::createWithTexture(texture));
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and so does not
        // compile in a function that returns a pointer.
        EXPECT_NE(t, nullptr);
        return t;
    }

    // The vertices as alpha points.
    static std::vector<Vec2> alphaPoints(const ProgressTimer* t)
    {
        std::vector<Vec2> out;
        for (int i = 0; i < t->getVertexDataCount(); ++i) {
            const Vec2 p = t->getVertexData()[i].vertices;
            // Rounding to thousandths lets the tests compare computed floats exactly: x = 22.4
            // comes out as 22.4 / 64 = 0.35 whatever its last bits are.
            out.emplace_back(std::round(p.x / 64 * 1000) / 1000, std::round(p.y / 64 * 1000) / 1000);
        }
        return out;
    }
};

using Points = std::vector<Vec2>;

TEST_F(ProgressTimerTest, RadialVerticesAtQuarterSteps)
{
    struct Case {
        float percentage;
        Points expected;
    };
    // Each list is the midpoint, the start at the top centre, the corners the sweep has passed,
    // then the point it has reached. At 25 % the sweep passes (1, 1) and stops at (1, 0.5), four
    // points. At 0 % the end falls on the start, and at 100 % four corners lie between them, seven
    // points.
    const Case cases[] = {
        {0, {Vec2(0.5f, 0.5f), Vec2(0.5f, 1), Vec2(0.5f, 1)}},
        {25, {Vec2(0.5f, 0.5f), Vec2(0.5f, 1), Vec2(1, 1), Vec2(1, 0.5f)}},
        {50, {Vec2(0.5f, 0.5f), Vec2(0.5f, 1), Vec2(1, 1), Vec2(1, 0), Vec2(0.5f, 0)}},
        {100, {Vec2(0.5f, 0.5f), Vec2(0.5f, 1), Vec2(1, 1), Vec2(1, 0), Vec2(0, 0), Vec2(0, 1), Vec2(0.5f, 1)}},
    };
    ProgressTimer* t = timer();
    EXPECT_EQ(alphaPoints(t), cases[0].expected) << "built at once, at 0 %";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percentage);
        t->setPercentage(c.percentage == 0 ? 1 : 0); // force a rebuild even for 0
        t->setPercentage(c.percentage);
        EXPECT_EQ(alphaPoints(t), c.expected);
    }

    // A change of direction draws at the percentage at once, as setting it afresh would.
    t->setReverseProgress(true);
    // The loop left the timer at 100 %, so these are the vertices setReverseProgress built by
    // itself. Going through 0 and back to 100 then builds them afresh for the comparison.
    const Points reversedFull = alphaPoints(t);
    t->setPercentage(0);
    t->setPercentage(100);
    EXPECT_EQ(reversedFull, alphaPoints(t));
    EXPECT_EQ(reversedFull.size(), 7u);
    t->setPercentage(25);
    EXPECT_EQ(alphaPoints(t), (Points{Vec2(0.5f, 0.5f), Vec2(0.5f, 1), Vec2(0, 1), Vec2(0, 0.5f)}))
        << "reverse runs counter-clockwise";
}

TEST_F(ProgressTimerTest, BarBoxesForwardAndReverse)
{
    ProgressTimer* t = timer();
    t->setType(ProgressTimer::Type::BAR);
    t->setBarChangeRate(Vec2(1, 0));
    t->setMidpoint(Vec2(0, 0.5f));
    t->setPercentage(50);
    // A change rate of (1, 0) lets the bar grow along x alone, and a midpoint x of 0 pins it to
    // the left edge. At 50 % it spans x 0 to 0.5 at full height, given as top and bottom of each
    // side in turn.
    EXPECT_EQ(alphaPoints(t), (Points{Vec2(0, 1), Vec2(0, 0), Vec2(0.5f, 1), Vec2(0.5f, 0)}));

    t->setMidpoint(Vec2(-3, 7));
    EXPECT_TRUE(t->getMidpoint().equals(Vec2(0, 1))) << "clamped into the unit square";

    t->setMidpoint(Vec2(0.5f, 0.5f));
    t->setReverseProgress(true);
    t->setPercentage(30);
    // Reversed, the vertices cover what lies outside the box. At 30 % the box is 0.3 wide around
    // the midpoint, 0.5 - 0.15 = 0.35 to 0.5 + 0.15 = 0.65, which leaves one strip from 0 to 0.35
    // and another from 0.65 to 1.
    EXPECT_EQ(alphaPoints(t), (Points{Vec2(0, 1), Vec2(0, 0), Vec2(0.35f, 1), Vec2(0.35f, 0), Vec2(0.65f, 1),
                                      Vec2(0.65f, 0), Vec2(1, 1), Vec2(1, 0)}));

    t->setPercentage(150);
    EXPECT_EQ(t->getPercentage(), 100);
    t->setPercentage(-5);
    EXPECT_EQ(t->getPercentage(), 0);

    // A change of kind draws the new kind at the percentage at once.
    t->setPercentage(50);
    t->setReverseProgress(false);
    t->setType(ProgressTimer::Type::RADIAL);
    // The midpoint is still (0.5, 0.5), so this is the list the radial test expects at 50 %.
    EXPECT_EQ(alphaPoints(t), (Points{Vec2(0.5f, 0.5f), Vec2(0.5f, 1), Vec2(1, 1), Vec2(1, 0), Vec2(0.5f, 0)}));
    EXPECT_EQ(drawFrame(t), 1);
}

// Each setter of the shape, after the percentage: the vertices at once are those of a timer
// given the same setting before its percentage.
TEST_F(ProgressTimerTest, ShapeSettersRedrawAtTheCurrentPercentage)
{
    struct Case {
        const char* name;
        ProgressTimer::Type type;
        bool reverse;
        void (*set)(ProgressTimer*);
    };
    // Every setter is tried both forward and reversed where the shape uses it, since the two
    // directions build different vertices.
    const Case cases[] = {
        {"radial midpoint", ProgressTimer::Type::RADIAL, false, [](ProgressTimer* t) { t->setMidpoint(Vec2(0.25f, 0.75f)); }},
        {"radial reverse midpoint", ProgressTimer::Type::RADIAL, true,
         [](ProgressTimer* t) { t->setMidpoint(Vec2(0.8f, 0.1f)); }},
        {"bar midpoint", ProgressTimer::Type::BAR, false, [](ProgressTimer* t) { t->setMidpoint(Vec2(0, 0.5f)); }},
        {"bar reverse midpoint", ProgressTimer::Type::BAR, true, [](ProgressTimer* t) { t->setMidpoint(Vec2(1, 1)); }},
        {"bar change rate", ProgressTimer::Type::BAR, false, [](ProgressTimer* t) { t->setBarChangeRate(Vec2(1, 0)); }},
        {"bar reverse change rate", ProgressTimer::Type::BAR, true,
         [](ProgressTimer* t) { t->setBarChangeRate(Vec2(0, 1)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressTimer* late = timer();
        late->setType(c.type);
        late->setReverseProgress(c.reverse);
        late->setPercentage(35);
        c.set(late);

        // The same calls as for the first timer, but with the setter before the percentage, so
        // these vertices come from setPercentage.
        ProgressTimer* early = timer();
        early->setType(c.type);
        early->setReverseProgress(c.reverse);
        c.set(early);
        early->setPercentage(35);

        EXPECT_EQ(alphaPoints(late), alphaPoints(early));
        // A reversed bar is drawn as two separate strips and takes two draw calls; the other
        // shapes take one.
        EXPECT_EQ(drawFrame(late), c.type == ProgressTimer::Type::BAR && c.reverse ? 2 : 1);
    }

    // The same value again keeps the vertices it built.
    ProgressTimer* t = timer();
    t->setPercentage(35);
    // The address of the vertex data is kept to show that it is not replaced. The two values set
    // next are the ones a new timer already has.
    const V2F_C4B_T2F* built = t->getVertexData();
    t->setMidpoint(Vec2(0.5f, 0.5f));
    t->setBarChangeRate(Vec2(1, 1));
    EXPECT_EQ(t->getVertexData(), built);
}

TEST_F(ProgressTimerTest, RotatedFrameSwapsTheTextureAxes)
{
    Texture2D* texture = makeTexture(64, 64, [](int, int) { return Color4B(255, 255, 255, 255); });
    // The frame is 32 x 16 and flagged as rotated, so it lies turned inside the texture.
    Sprite* sprite = Sprite::createWithTexture(texture, Rect(0, 0, 32, 16), true);
    ProgressTimer* t = ProgressTimer::create(sprite);
    t->setPercentage(25);
    const Tex2F bl = sprite->getQuad().bl.texCoords, tr = sprite->getQuad().tr.texCoords;
    // Alpha (1, 0.5) becomes (0.5, 1) before interpolating.
    const Tex2F got = t->getVertexData()[3].texCoords;
    // Vertex 3 of a 25 % slice is the point the sweep has reached, (1, 0.5). With the axes
    // swapped, u lies halfway between the corners and v at the top right corner's value.
    EXPECT_FLOAT_EQ(got.u, (bl.u + tr.u) / 2);
    EXPECT_FLOAT_EQ(got.v, tr.v);
}

TEST_F(ProgressTimerTest, ColourFollowsTheSprite)
{
    ProgressTimer* t = timer();
    t->setPercentage(40);
    t->setColor(Color3B(10, 20, 30));
    t->setOpacity(100);
    EXPECT_EQ(t->getOpacity(), 100);
    const Color4B c = t->getVertexData()[0].colors;
    EXPECT_EQ(c, t->getSprite()->getQuad().tl.colors);
    // Red stays 10 beside an opacity of 100; multiplied by the opacity it would be about 4.
    EXPECT_EQ(c.r, 10);
}

TEST_F(ProgressTimerTest, DrawsTheSliceAndTheBarOutside)
{
    ProgressTimer* t = timer();
    t->setPosition(32, 32);
    t->setPercentage(25);
    EXPECT_TRUE(test::renderedFrameMatchesGolden("renderer/gl/goldens/progress_radial_quarter.png", kFrame, kFrame, 1,
                                                 [&] { drawFrame(t); }, {2, 0.01}));
    // A quarter swept clockwise from the top fills the upper right quadrant, so the samples at
    // upper left and lower right stay black.
    EXPECT_EQ(pixel(50, 50), (test::Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel(14, 50), (test::Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel(50, 14), (test::Rgba{0, 0, 0, 255}));

    t->setType(ProgressTimer::Type::BAR);
    t->setReverseProgress(true);
    t->setBarChangeRate(Vec2(1, 0));
    t->setPercentage(50);
    EXPECT_EQ(drawFrame(t), 2) << "two strips outside the box";
    // Half of 64 points around the centre leaves the box at x 16 to 48: 5 and 58 fall in the white
    // strips, 32 in the gap.
    EXPECT_EQ(pixel(5, 32), (test::Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel(32, 32), (test::Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel(58, 32), (test::Rgba{255, 255, 255, 255}));
}

TEST_F(ProgressTimerTest, ProgressActionsMoveThePercentage)
{
    ProgressTimer* t = timer();
    t->setPercentage(30);
    ProgressTo* to = ProgressTo::create(1, 100);
    // The action takes its start from the target here, at 30. Halfway to 100 is 30 + 70 * 0.5 =
    // 65.
    to->startWithTarget(t);
    to->update(0);
    EXPECT_FLOAT_EQ(t->getPercentage(), 30);
    to->update(0.5f);
    EXPECT_FLOAT_EQ(t->getPercentage(), 65);
    to->update(1);
    EXPECT_FLOAT_EQ(t->getPercentage(), 100);
    ProgressTo* again = to->clone();
    // The clone reads its start anew from the target, now at 100, so it runs from 100 to 100.
    again->startWithTarget(t);
    again->update(0.5f);
    EXPECT_FLOAT_EQ(t->getPercentage(), 100) << "run again at 100 it changes nothing";
    EXPECT_EQ(to->reverse(), nullptr);

    // Both ends are given, so the target's own percentage does not matter: 100 to 0 stands at 75
    // after a quarter, and the reversed action, 0 to 100, stands at 25.
    ProgressFromTo* fromTo = ProgressFromTo::create(1, 100, 0);
    fromTo->startWithTarget(t);
    fromTo->update(0);
    EXPECT_FLOAT_EQ(t->getPercentage(), 100) << "always starts at its own start";
    fromTo->update(0.25f);
    EXPECT_FLOAT_EQ(t->getPercentage(), 75);
    ProgressFromTo* back = fromTo->reverse();
    back->startWithTarget(t);
    back->update(0.25f);
    EXPECT_FLOAT_EQ(t->getPercentage(), 25);

    // Any other node is left alone.
    Node* plain = Node::create();
    // A target without a percentage must be tolerated by both actions, when they start and, for
    // ProgressTo, when it updates.
    ProgressFromTo::create(1, 0, 50)->startWithTarget(plain);
    ProgressTo* other = ProgressTo::create(1, 50);
    other->startWithTarget(plain);
    other->update(1);
    EXPECT_EQ(plain->getPosition(), Vec2::ZERO);
}

} // namespace
} // namespace mica
