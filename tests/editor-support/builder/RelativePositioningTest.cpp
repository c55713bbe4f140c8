/*
 * Checks the arithmetic that turns stored positions and scales into absolute ones, by calling the
 * helper functions directly with tables of cases and no document. The resolution scale is static
 * state in MCBReader, so the tests set it before a call and the fixture resets it.
 */
#include <gtest/gtest.h>

#include "editor-support/builder/MCBReader.h"
#include "editor-support/builder/MCBRelativePositioning.h"
#include "scene/Node.h"
#include "support/RunningSceneFixture.h"

namespace builder {
namespace {

using Position = MCBReader::PositionType;
using Scale = MCBReader::ScaleType;

class RelativePositioningTest : public mica::test::RunningSceneFixture {
protected:
    void TearDown() override
    {
        // Leaves no scale of 2 behind for tests that run later in the same process.
        MCBReader::setResolutionScale(1.0f);
        RunningSceneFixture::TearDown();
    }
};

TEST_F(RelativePositioningTest, PositionTypesMeasureFromTheirCornerOrScale)
{
    struct Case {
        const char* name;
        mica::Vec2 point;
        int type;
        mica::Size container;
        float resolutionScale;
        mica::Vec2 expected;
    };
    // Corners subtract from the container: top right of (10, 20) in 100 by 50 is (100 - 10, 50 -
    // 20) = (90, 30). Percentages drop the fraction, so 3.3 gives 3 and -3.3 gives -3, and a value
    // too big for an int must pass through unchanged. Unknown types give (0, 0).
    const Case cases[] = {
        {"bottom left", {10, 20}, 0, {100, 50}, 1, {10, 20}},
        {"top left", {10, 20}, 1, {100, 50}, 1, {10, 30}},
        {"top right", {10, 20}, 2, {100, 50}, 1, {90, 30}},
        {"bottom right", {10, 20}, 3, {100, 50}, 1, {90, 20}},
        {"percent", {10, 20}, 4, {100, 50}, 1, {10, 10}},
        {"percent keeps whole points", {33, 33}, 4, {10, 10}, 1, {3, 3}},
        {"percent truncates toward zero", {-33, 33}, 4, {10, 10}, 1, {-3, 3}},
        {"percent past int's range", {1e30f, 50}, 4, {100, 10}, 1, {1e30f, 5}},
        {"resolution scale", {10, 20}, 5, {100, 50}, 2, {20, 40}},
        {"corners ignore the resolution scale", {10, 20}, 1, {100, 50}, 2, {10, 30}},
        {"unknown type", {10, 20}, 6, {100, 50}, 1, {0, 0}},
        {"negative type", {10, 20}, -1, {100, 50}, 1, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MCBReader::setResolutionScale(c.resolutionScale);
        const mica::Vec2 p = getAbsolutePosition(c.point, static_cast<Position>(c.type), c.container, "position");
        EXPECT_FLOAT_EQ(p.x, c.expected.x);
        EXPECT_FLOAT_EQ(p.y, c.expected.y);
    }
}

TEST_F(RelativePositioningTest, ScaleTypeOneMultipliesByTheResolutionScale)
{
    struct Case {
        const char* name;
        int type;
        float expectedX;
        float expectedY;
    };
    const Case cases[] = {
        {"as stored", 0, 0.5f, 2},
        {"multiplied", 1, 1, 4},
        {"unknown acts as stored", 7, 0.5f, 2},
    };
    // Type 1 turns 0.5 and 2 into 1 and 4; the other two rows must ignore this scale.
    MCBReader::setResolutionScale(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mica::Node* node = mica::Node::create();
        setRelativeScale(node, 0.5f, 2, static_cast<Scale>(c.type), "scale");
        EXPECT_FLOAT_EQ(node->getScaleX(), c.expectedX);
        EXPECT_FLOAT_EQ(node->getScaleY(), c.expectedY);
    }
    // A null node has to be ignored; returning normally is the whole check.
    setRelativeScale(nullptr, 1, 1, Scale::ABSOLUTE, "scale");
}

} // namespace
} // namespace builder
