/*
 * Drives single key frames by hand and reads the result back from the node. The order is the same
 * throughout: setNode binds the target, onEnter shows the frame's own value and takes the distance
 * to the next key frame, and apply moves the node by a fraction of that distance. The tests cover
 * the kinds that tween, the kinds that only step, and what is left when the next frame, the tween
 * flag or the node is lacking. Copies are checked for what they carry over and what they leave
 * behind.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "editor-support/studio/timeline/Frame.h"
#include "editor-support/studio/timeline/Timeline.h"
#include "scene/Node.h"
#include "support/RunningSceneFixture.h"

namespace studio::timeline {
namespace {

using mica::Color3B;
using mica::Node;
using mica::Vec2;

/// A node that records the setters the frames call, in order.
class RecordingNode : public Node {
public:
    static RecordingNode* create()
    {
        auto* node = new RecordingNode();
        node->init();
        node->autorelease();
        return node;
    }
    // Logs first and then passes the value on, so a test can check both the calls made and the
    // scale that results.
    void setScaleX(float x) override
    {
        calls.push_back("scaleX");
        Node::setScaleX(x);
    }
    void setScaleY(float y) override
    {
        calls.push_back("scaleY");
        Node::setScaleY(y);
    }
    std::vector<std::string> calls;
};

class TimelineFrameTest : public mica::test::RunningSceneFixture {};

// Builds a key frame whose values are filled in last by the caller's function. F has to be named
// at each call, since it cannot be deduced from a lambda passed for a std::function.
template <typename F>
F* frameAt(unsigned int index, bool tween, const std::function<void(F*)>& values)
{
    F* frame = F::create();
    frame->setFrameIndex(index);
    frame->setTween(tween);
    values(frame);
    return frame;
}

TEST_F(TimelineFrameTest, InterpolatesBetweenTweenedKeyFrames)
{
    Node* node = Node::create();

    PositionFrame* p10 = frameAt<PositionFrame>(10, true, [](PositionFrame* f) { f->setPosition(Vec2(0, 0)); });
    PositionFrame* p20 = frameAt<PositionFrame>(20, true, [](PositionFrame* f) { f->setPosition(Vec2(100, 50)); });
    p10->setNode(node);
    p10->onEnter(p20, 10);
    // Halfway from (0, 0) to (100, 50) is (50, 25); the fraction counts from this key to the next,
    // not in frame numbers.
    p10->apply(0.5f);
    EXPECT_EQ(node->getPosition(), Vec2(50, 25));

    RotationFrame* r0 = frameAt<RotationFrame>(0, true, [](RotationFrame* f) { f->setRotation(0); });
    RotationFrame* r90 = frameAt<RotationFrame>(10, true, [](RotationFrame* f) { f->setRotation(90); });
    r0->setNode(node);
    r0->onEnter(r90, 0);
    r0->apply(0.25f);
    EXPECT_FLOAT_EQ(node->getRotation(), 22.5f);

    // Channels move in integers, truncated: 255 towards 0 at one half is 127.
    ColorFrame* c0 = frameAt<ColorFrame>(0, true, [](ColorFrame* f) {
        f->setAlpha(255);
        f->setColor(Color3B(255, 0, 0));
    });
    ColorFrame* c1 = frameAt<ColorFrame>(10, true, [](ColorFrame* f) {
        f->setAlpha(0);
        f->setColor(Color3B(0, 0, 255));
    });
    c0->setNode(node);
    c0->onEnter(c1, 0);
    EXPECT_EQ(node->getOpacity(), 255);
    // The finished value is what gets truncated: 255 - 127.5 = 127.5 gives 127, while truncating
    // the step first would give 255 - 127 = 128. Blue rises from 0 to the same 127.
    c0->apply(0.5f);
    EXPECT_EQ(node->getOpacity(), 127);
    EXPECT_EQ(node->getColor(), Color3B(127, 0, 127));
}

TEST_F(TimelineFrameTest, TwoValueFramesTweenTheirOwnNodeProperty)
{
    // Each kind: a frame holding (x, y), and the node property it drives.
    struct Case {
        const char* name;
        // Hands back the base type, so that one loop can enter, apply and clone all the kinds
        // alike.
        std::function<Frame*(float, float)> make;
        std::function<Vec2(Node*)> read;
    };
    const std::vector<Case> cases = {
        {"skew",
         [](float x, float y) {
             SkewFrame* f = SkewFrame::create();
             f->setSkewX(x);
             f->setSkewY(y);
             return f;
         },
         [](Node* n) { return Vec2(n->getSkewX(), n->getSkewY()); }},
        {"rotation skew",
         [](float x, float y) {
             RotationSkewFrame* f = RotationSkewFrame::create();
             f->setSkewX(x);
             f->setSkewY(y);
             return f;
         },
         [](Node* n) { return Vec2(n->getRotationSkewX(), n->getRotationSkewY()); }},
        {"position",
         [](float x, float y) {
             PositionFrame* f = PositionFrame::create();
             f->setPosition(Vec2(x, y));
             return f;
         },
         [](Node* n) { return n->getPosition(); }},
        {"scale",
         [](float x, float y) {
             ScaleFrame* f = ScaleFrame::create();
             f->setScaleX(x);
             f->setScaleY(y);
             return f;
         },
         [](Node* n) { return Vec2(n->getScaleX(), n->getScaleY()); }},
    };
    // No case sets the tween flag or the frame index, so the loop also relies on a newly created
    // frame being tweened.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = Node::create();
        Frame* from = c.make(10, 20);
        Frame* to = c.make(30, 60);
        from->setNode(node);
        from->onEnter(to, 0);
        EXPECT_EQ(c.read(node), Vec2(10, 20));
        // Half of the distance (20, 40) is added to (10, 20), which gives (20, 40). The two axes
        // have different values so that a swapped x and y would show.
        from->apply(0.5f);
        EXPECT_EQ(c.read(node), Vec2(20, 40));

        // A copy holds the values but not the distance: entered alone, it does not move.
        Frame* copy = from->clone();
        ASSERT_NE(copy, nullptr);
        copy->setNode(node);
        // With no next frame there is nothing to measure a distance from. Had the clone kept its
        // source's distance, the apply below would move the node to (20, 40) again.
        copy->onEnter(nullptr, 0);
        copy->apply(0.5f);
        EXPECT_EQ(c.read(node), Vec2(10, 20));
    }

    // A rotation-skew frame tweens towards a plain skew frame too.
    Node* node = Node::create();
    RotationSkewFrame* from = RotationSkewFrame::create();
    SkewFrame* to = SkewFrame::create();
    to->setSkewX(40);
    to->setSkewY(-40);
    from->setNode(node);
    from->onEnter(to, 0);
    // The start frame is left at its created skew of zero, so a quarter of the way to (40, -40) is
    // (10, -10).
    from->apply(0.25f);
    EXPECT_EQ(Vec2(node->getRotationSkewX(), node->getRotationSkewY()), Vec2(10, -10));
}

TEST_F(TimelineFrameTest, UntweenedFrameHoldsItsValue)
{
    Node* node = Node::create();
    PositionFrame* a = frameAt<PositionFrame>(0, false, [](PositionFrame* f) { f->setPosition(Vec2(5, 5)); });
    PositionFrame* b = frameAt<PositionFrame>(10, true, [](PositionFrame* f) { f->setPosition(Vec2(100, 100)); });
    a->setNode(node);
    a->onEnter(b, 0);
    // The flag of the frame entered decides: b is tweened, but a is not, so even at 0.9 of the way
    // nothing moves.
    a->apply(0.9f);
    EXPECT_EQ(node->getPosition(), Vec2(5, 5));
}

TEST_F(TimelineFrameTest, TweenedScaleSetsBothAxesEveryStep)
{
    RecordingNode* node = RecordingNode::create();
    ScaleFrame* a = frameAt<ScaleFrame>(0, true, [](ScaleFrame* f) { f->setScale(1); });
    ScaleFrame* b = frameAt<ScaleFrame>(10, true, [](ScaleFrame* f) {
        f->setScaleX(3);
        f->setScaleY(1);
    });
    a->setNode(node);
    a->onEnter(b, 0);
    // Entering the frame sets the scale as well, so those calls are dropped and only the ones made
    // by apply are compared.
    node->calls.clear();
    a->apply(0.5f);
    // Y is 1 in both keys and its distance is zero, yet its setter must still be called. X goes
    // from 1 towards 3 and is 2 at one half.
    EXPECT_EQ(node->calls, (std::vector<std::string>{"scaleX", "scaleY"}));
    EXPECT_FLOAT_EQ(node->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(node->getScaleY(), 1.0f);
}

TEST_F(TimelineFrameTest, StepFramesNeverInterpolate)
{
    Node* node = Node::create();
    AnchorPointFrame* a = frameAt<AnchorPointFrame>(0, true, [](AnchorPointFrame* f) { f->setAnchorPoint(Vec2(0, 0)); });
    AnchorPointFrame* b = frameAt<AnchorPointFrame>(10, true, [](AnchorPointFrame* f) { f->setAnchorPoint(Vec2(1, 1)); });
    a->setNode(node);
    a->onEnter(b, 0);
    // The frame is marked as tweened and has a next key of its own kind, so only the kind itself
    // keeps the anchor from moving to (0.5, 0.5).
    a->apply(0.5f);
    EXPECT_EQ(node->getAnchorPoint(), Vec2(0, 0));

    ZOrderFrame* z = frameAt<ZOrderFrame>(0, true, [](ZOrderFrame* f) { f->setZOrder(7); });
    z->setNode(node);
    // A frame can be given itself as the next one here, because a step frame shows its own value
    // on entry.
    z->onEnter(z, 0);
    EXPECT_EQ(node->getLocalZOrder(), 7);

    VisibleFrame* v = frameAt<VisibleFrame>(0, true, [](VisibleFrame* f) { f->setVisible(false); });
    v->setNode(node);
    v->onEnter(v, 0);
    EXPECT_FALSE(node->isVisible());
}

TEST_F(TimelineFrameTest, CloneCopiesValuesButNotNodeOrTimeline)
{
    Node* node = Node::create();
    Timeline* timeline = Timeline::create();
    ColorFrame* source = frameAt<ColorFrame>(12, false, [](ColorFrame* f) {
        f->setAlpha(40);
        f->setColor(Color3B(1, 2, 3));
    });
    // The source gets both a timeline and a node before it is cloned; otherwise the null checks on
    // the copy would prove nothing.
    timeline->addFrame(source);
    source->setNode(node);

    // The cast fails if the clone is not of the source's kind, so it checks that as well as giving
    // access to the colour values.
    auto* copy = dynamic_cast<ColorFrame*>(source->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getFrameIndex(), 12u);
    EXPECT_FALSE(copy->isTween());
    EXPECT_EQ(copy->getAlpha(), 40);
    EXPECT_EQ(copy->getColor(), Color3B(1, 2, 3));
    EXPECT_EQ(copy->getNode(), nullptr);
    EXPECT_EQ(copy->getTimeline(), nullptr);

    EventFrame* event = EventFrame::create();
    event->setEvent("hit");
    auto* eventCopy = dynamic_cast<EventFrame*>(event->clone());
    ASSERT_NE(eventCopy, nullptr);
    EXPECT_EQ(eventCopy->getEvent(), "hit");
    EXPECT_TRUE(eventCopy->isEnterWhenPassed());
    // A directly constructed event frame lacks the flag that a copy of a created one has, so the
    // flag comes from the way a frame is made and not from the constructor.
    EXPECT_FALSE(EventFrame().isEnterWhenPassed());
}

TEST_F(TimelineFrameTest, FramesOfAnotherKindGiveNothingToMoveTowards)
{
    // Only scripts can mix kinds in one timeline; the next frame's values are not read then.
    Node* node = Node::create();
    PositionFrame* p = frameAt<PositionFrame>(0, true, [](PositionFrame* f) { f->setPosition(Vec2(3, 4)); });
    ZOrderFrame* other = ZOrderFrame::create();
    p->setNode(node);
    p->onEnter(other, 0);
    p->apply(0.5f);
    EXPECT_EQ(node->getPosition(), Vec2(3, 4));
    // Entering with no next frame is allowed too and shows the frame's own value.
    p->onEnter(nullptr, 0);
    EXPECT_EQ(node->getPosition(), Vec2(3, 4));
}

TEST_F(TimelineFrameTest, FrameWithoutNodeDoesNothing)
{
    for (Frame* frame : std::vector<Frame*>{VisibleFrame::create(), TextureFrame::create(), RotationFrame::create(),
                                            SkewFrame::create(), RotationSkewFrame::create(), PositionFrame::create(),
                                            ScaleFrame::create(), AnchorPointFrame::create(),
                                            InnerActionFrame::create(), ColorFrame::create(), EventFrame::create(),
                                            ZOrderFrame::create()}) {
        // Each frame is passed as its own next frame, so the kinds match and a mismatch cannot be
        // what stops it. With no node bound, both calls must return without touching one.
        frame->onEnter(frame, 0);
        frame->apply(0.5f);
        EXPECT_EQ(frame->getNode(), nullptr);
    }
}

} // namespace
} // namespace studio::timeline
