/*
 * Checks the builder's actions and record classes by running them on real nodes and reading back
 * the state they leave. Rotations are started and stepped by hand, while the easing, sprite frame
 * and sound actions run through the action manager, which the fixture steps by exact times. The
 * last test runs no action: it follows reference counts, so the order of its calls matters.
 */
#include <gtest/gtest.h>

#include <functional>

#include "actions/ActionManager.h"
#include "actions/MoveBy.h"
#include "editor-support/builder/MCBEaseInstant.h"
#include "editor-support/builder/MCBRotateTo.h"
#include "editor-support/builder/MCBSetSpriteFrame.h"
#include "editor-support/builder/MCBSoundEffect.h"
#include "renderer/Texture2D.h"
#include "scene/Node.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"
#include "support/RunningSceneFixture.h"
#include "BuilderTestSupport.h"

namespace builder {
namespace {

using mica::Node;
using mica::Vec2;

class BuilderActionTest : public mica::test::RunningSceneFixture {
protected:
    // The scene holds the node, so the returned pointer is borrowed and is good while the node
    // stays in the scene.
    Node* runningNode()
    {
        Node* node = Node::create();
        scene->addChild(node);
        return node;
    }
    // Steps the actions directly, with no clock involved. frame(0) is a step in which no time
    // passes, which shows what an action does at its very start.
    void frame(float dt) { director->getActionManager()->update(dt); }
};

TEST_F(BuilderActionTest, RotationsTurnTheLongWayToAbsoluteAngles)
{
    struct Case {
        const char* name;
        std::function<mica::ActionInterval*(float, float)> create;
        // read and write must reach the same property that the created action animates; that lets
        // one test body serve the three rotation classes.
        std::function<float(Node*)> read;
        std::function<void(Node*, float)> write;
    };
    const Case cases[] = {
        {"rotation", [](float d, float a) { return MCBRotateTo::create(d, a); },
         [](Node* n) { return n->getRotation(); }, [](Node* n, float a) { n->setRotation(a); }},
        {"rotation X", [](float d, float a) { return MCBRotateXTo::create(d, a); },
         [](Node* n) { return n->getRotationSkewX(); }, [](Node* n, float a) { n->setRotationSkewX(a); }},
        {"rotation Y", [](float d, float a) { return MCBRotateYTo::create(d, a); },
         [](Node* n) { return n->getRotationSkewY(); }, [](Node* n, float a) { n->setRotationSkewY(a); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = Node::create();
        // From 350 to 10 the short way is 20 degrees forward, which would show 360 at the middle.
        // The plain difference is -340, so half way is 350 - 170 = 180.
        c.write(node, 350);
        mica::ActionInterval* action = c.create(1, 10);
        action->startWithTarget(node);
        action->update(0.5f);
        EXPECT_FLOAT_EQ(c.read(node), 180);
        action->update(1);
        EXPECT_FLOAT_EQ(c.read(node), 10);

        // Past a full turn the node turns several times.
        mica::ActionInterval* turns = c.create(1, 720);
        // Has to come before startWithTarget: the node still stands at 10 from the run above, and
        // half way from 10 to 720 would be 365 instead of 360.
        c.write(node, 0);
        turns->startWithTarget(node);
        turns->update(0.5f);
        EXPECT_FLOAT_EQ(c.read(node), 360);

        // An absolute target angle says nothing of where the node came from, so there is no
        // reverse to give.
        EXPECT_EQ(action->reverse(), nullptr);
        mica::ActionInterval* copy = action->clone();
        ASSERT_NE(copy, nullptr);
        // Both pointers have the base type, so typeid looks at the objects themselves: a clone
        // that came back as another rotation class would fail here.
        EXPECT_EQ(typeid(*copy), typeid(*action));
        EXPECT_FLOAT_EQ(copy->getDuration(), 1);
        c.write(node, 0);
        copy->startWithTarget(node);
        copy->update(1);
        EXPECT_FLOAT_EQ(c.read(node), 10);
    }
}

TEST_F(BuilderActionTest, EaseInstantShowsTheEndFromTheFirstStep)
{
    Node* node = runningNode();
    MCBEaseInstant* ease = MCBEaseInstant::create(mica::MoveTo::create(2, Vec2(100, 0)));
    ASSERT_NE(ease, nullptr);
    EXPECT_FLOAT_EQ(ease->getDuration(), 2);
    node->runAction(ease);
    frame(0);
    // No time has passed yet, so a bare MoveTo would still show 0 here.
    EXPECT_FLOAT_EQ(node->getPosition().x, 100);
    frame(1);
    EXPECT_FLOAT_EQ(node->getPosition().x, 100);
    // The steps now add up to 2.5 seconds, past the duration of 2. The action ends only then,
    // although its end state showed at once.
    frame(1.5f);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);

    EXPECT_EQ(MCBEaseInstant::create(nullptr), nullptr);
}

TEST_F(BuilderActionTest, EaseInstantCloneRunsOnItsOwnInnerAction)
{
    Node* first = runningNode();
    Node* second = runningNode();
    second->setPosition(Vec2(0, 40));
    MCBEaseInstant* ease = MCBEaseInstant::create(mica::MoveTo::create(2, Vec2(100, 10)));
    MCBEaseInstant* copy = ease->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getInnerAction(), ease->getInnerAction());
    first->runAction(ease);
    frame(0);
    // The copy starts one step after the original. With a shared inner action this start would
    // retarget it to the second node, and the target checks below would fail.
    second->runAction(copy);
    frame(0.5f);
    EXPECT_EQ(ease->getInnerAction()->getTarget(), first);
    EXPECT_EQ(copy->getInnerAction()->getTarget(), second);
    EXPECT_EQ(first->getPosition(), Vec2(100, 10));
    EXPECT_EQ(second->getPosition(), Vec2(100, 10));

    // The reverse wraps the inner action's reverse.
    MCBEaseInstant* back = MCBEaseInstant::create(mica::MoveBy::create(1, Vec2(10, 0)))->reverse();
    ASSERT_NE(back, nullptr);
    Node* third = runningNode();
    third->runAction(back);
    frame(0);
    // The reverse of a move by (10, 0) is a move by (-10, 0), shown whole in a step of no time.
    EXPECT_EQ(third->getPosition(), Vec2(-10, 0));
}

TEST_F(BuilderActionTest, SetSpriteFrameSwitchesOnlyASpritesFrame)
{
    auto* texture = new mica::Texture2D();
    mica::SpriteFrame* frame = mica::SpriteFrame::createWithTexture(texture, mica::Rect(2, 3, 4, 5));
    mica::Sprite* sprite = mica::Sprite::create();
    scene->addChild(sprite);

    MCBSetSpriteFrame* action = MCBSetSpriteFrame::create(frame);
    sprite->runAction(action);
    // this-> is needed because the local sprite frame named frame hides the fixture's method.
    this->frame(0);
    EXPECT_TRUE(sprite->isFrameDisplayed(frame));

    // A reverse is an equal copy holding the same frame.
    MCBSetSpriteFrame* back = action->reverse();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getSpriteFrame(), frame);

    // A null frame leaves the sprite as it was; a plain node has no frame to switch.
    const mica::Rect before = sprite->getTextureRect();
    sprite->runAction(MCBSetSpriteFrame::create(nullptr));
    this->frame(0);
    EXPECT_TRUE(sprite->getTextureRect().equals(before));
    // Nothing is checked afterwards: the step only has to get through with a target that is not a
    // sprite.
    runningNode()->runAction(MCBSetSpriteFrame::create(frame));
    this->frame(0);
    texture->release();
}

TEST_F(BuilderActionTest, SoundEffectPlaysOnceThroughTheSeam)
{
    // Has to exist before the first step, since it is what diverts the effects into the list.
    test::EffectRecorder recorder;
    MCBSoundEffect* effect = MCBSoundEffect::actionWithSoundFile("sounds/hit.wav", 1.5f, -0.5f, 0.25f);
    for (MCBSoundEffect* action : {effect, effect->clone(), effect->reverse()}) {
        ASSERT_NE(action, nullptr);
        runningNode()->runAction(action);
    }
    frame(0);
    // This second step must add nothing: three actions leave three entries, not six.
    frame(0.1f);
    const auto& played = test::EffectRecorder::played();
    ASSERT_EQ(played.size(), 3u);
    for (const test::PlayedEffect& p : played) {
        EXPECT_EQ(p.file, "sounds/hit.wav");
        EXPECT_FLOAT_EQ(p.pitch, 1.5f);
        EXPECT_FLOAT_EQ(p.pan, -0.5f);
        EXPECT_FLOAT_EQ(p.gain, 0.25f);
    }
}

TEST_F(BuilderActionTest, RecordsHoldWhatTheyAreGiven)
{
    // A keyframe given its own object again keeps it alive.
    MCBKeyframe* k = test::keyframe(0, mica::Value());
    auto* object = new mica::Texture2D();
    k->setObject(object);
    object->release();
    // The keyframe's reference is the last one, so a setter that released the old object before
    // retaining the new one would free it here. The count has gone 1, 2, 1 and must stay 1.
    k->setObject(object);
    EXPECT_EQ(object->getReferenceCount(), 1u);
    k->setObject(nullptr);

    // A new sequence follows timeline 0 until told otherwise, and holds its channels.
    auto* s = new MCBSequence();
    EXPECT_EQ(s->getChainedSequenceId(), 0);
    MCBSequenceProperty* channel = test::property("", {});
    s->setCallbackChannel(channel);
    s->setSoundChannel(channel);
    // One reference dates from creation and each of the two slots adds its own, even though both
    // hold the same object.
    EXPECT_EQ(channel->getReferenceCount(), 3u);
    s->setSoundChannel(nullptr);
    EXPECT_EQ(channel->getReferenceCount(), 2u);
    // This is the sequence's last reference, so its destruction gives up the callback slot too and
    // the count falls from 2 to 1.
    s->release();
    EXPECT_EQ(channel->getReferenceCount(), 1u);
}

} // namespace
} // namespace builder
