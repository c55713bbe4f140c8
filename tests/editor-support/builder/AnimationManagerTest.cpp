#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "actions/ActionManager.h"
#include "actions/CallFunc.h"
#include "actions/RotateBy.h"
#include "actions/TweenFunction.h"
#include "core/base/PoolManager.h"
#include "editor-support/builder/MCBAnimationManager.h"
#include "editor-support/builder/MCBReader.h"
#include "editor-support/builder/MCBSelectorResolver.h"
#include "renderer/Texture2D.h"
#include "scene/Node.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"
#include "support/LogCapture.h"
#include "support/RunningSceneFixture.h"
#include "BuilderTestSupport.h"

namespace builder {
namespace {

using mica::Node;
using mica::Value;
using mica::Vec2;
using test::based;
using test::Easing;
using test::keyframe;
using test::pair;
using test::property;
using test::sequence;

class AnimationManagerTest : public mica::test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        RunningSceneFixture::SetUp();
        root = Node::create();
        root->setContentSize(mica::Size(200, 100));
        scene->addChild(root);
        // As a document's reader leaves it: the root holds the only reference.
        manager = new MCBAnimationManager();
        manager->setRootNode(root);
        root->setUserObject(manager);
        manager->release();
    }
    void TearDown() override
    {
        MCBReader::setResolutionScale(1);
        RunningSceneFixture::TearDown();
    }

    Node* child()
    {
        Node* node = Node::create();
        root->addChild(node);
        return node;
    }
    MCBSequence* addSequence(int id, const char* name, float duration, int chained = -1)
    {
        MCBSequence* s = sequence(id, name, duration, chained);
        manager->getSequences().pushBack(s);
        return s;
    }
    /// Records which properties the timeline animates on the node (replacing earlier ones).
    void animate(Node* node, int sequenceId, std::initializer_list<MCBSequenceProperty*> properties)
    {
        MCBAnimationManager::PropertyMap map;
        for (MCBSequenceProperty* p : properties)
            map.insert(p->getName(), p);
        MCBAnimationManager::NodeSequences sequences;
        sequences[sequenceId] = map;
        manager->addNode(node, sequences);
    }
    void run(int id, float tween = 0)
    {
        manager->runAnimationsForSequenceIdTweenDuration(id, tween);
        // The first frame starts the actions at time 0.
        frame(0);
    }
    void frame(float dt)
    {
        clock += dt;
        director->getActionManager()->update(dt);
    }
    void advance(float seconds)
    {
        for (float done = 0; done + 0.025f < seconds; done += 0.05f)
            frame(0.05f);
    }

    Node* root{nullptr};
    MCBAnimationManager* manager{nullptr};
    float clock{0};
};

void expectAt(const Node* node, float x, float y)
{
    EXPECT_NEAR(node->getPosition().x, x, 0.5f);
    EXPECT_NEAR(node->getPosition().y, y, 0.5f);
}

TEST_F(AnimationManagerTest, TweenReachesTheFirstKeyframeThenTheTimelinePlays)
{
    Node* node = child();
    node->setPosition(Vec2(50, 50));
    manager->setBaseValue(based(0, 0, 0), node, "position");
    addSequence(0, "intro", 2);
    animate(node, 0, {property("position", {keyframe(1, pair(10, 0)), keyframe(2, pair(110, 0))})});

    run(0, 0.5f);
    EXPECT_STREQ(manager->getRunningSequenceName(), "intro");
    advance(0.25f);
    expectAt(node, 30, 25);
    advance(0.25f);
    expectAt(node, 10, 0);
    advance(0.75f);
    expectAt(node, 10, 0);
    advance(0.75f);
    expectAt(node, 60, 0);
    advance(0.4f);
    EXPECT_STREQ(manager->getRunningSequenceName(), "intro") << "completes at duration + tween";
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "");
    advance(0.2f);
    expectAt(node, 110, 0);
    EXPECT_EQ(manager->getRunningSequenceName(), nullptr);
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "intro");
}

TEST_F(AnimationManagerTest, EachSegmentTakesItsFirstKeyframesEasing)
{
    struct Case {
        const char* name;
        int easing;
        float option;
        float expectedAtHalf;
    };
    using namespace mica::tweenfunc;
    const Case cases[] = {
        {"instant", 0, 0, 1},
        {"linear", 1, 0, 0.5f},
        {"cubic in", 2, 2, easeIn(0.5f, 2)},
        {"cubic out", 3, 2, easeOut(0.5f, 2)},
        {"cubic in-out", 4, 3, easeInOut(0.5f, 3)},
        {"elastic in", 5, 0.4f, elasticEaseIn(0.5f, 0.4f)},
        {"elastic out", 6, 0.4f, elasticEaseOut(0.5f, 0.4f)},
        {"elastic in-out", 7, 0.4f, elasticEaseInOut(0.5f, 0.4f)},
        {"bounce in", 8, 0, bounceEaseIn(0.5f)},
        {"bounce out", 9, 0, bounceEaseOut(0.5f)},
        {"bounce in-out", 10, 0, bounceEaseInOut(0.5f)},
        {"back in", 11, 0, backEaseIn(0.5f)},
        {"back out", 12, 0, backEaseOut(0.5f)},
        {"back in-out", 13, 0, backEaseInOut(0.5f)},
        {"unknown runs linearly", 99, 0, 0.5f},
    };
    mica::test::LogCapture log;
    addSequence(0, "ease", 1);
    std::vector<Node*> nodes;
    for (const Case& c : cases) {
        Node* node = child();
        manager->setBaseValue(based(0, 0, 0), node, "position");
        animate(node, 0,
                {property("position", {keyframe(0, pair(0, 0), static_cast<Easing>(c.easing), c.option),
                                       keyframe(1, pair(100, 0))})});
        nodes.push_back(node);
    }
    run(0);
    advance(0.5f);
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_NEAR(nodes[i]->getPosition().x, 100 * cases[i].expectedAtHalf, 0.5f);
    }
    EXPECT_TRUE(log.contains("MCBReader: Unkown easing type 99"));
}

TEST_F(AnimationManagerTest, SingleKeyframesSetEveryPropertyAtOnce)
{
    auto* texture = new mica::Texture2D();
    mica::SpriteFrame* frame = mica::SpriteFrame::createWithTexture(texture, mica::Rect(1, 2, 3, 4));
    MCBReader::setResolutionScale(2);

    struct Case {
        const char* name;
        Value value;
        Value base;
        std::function<void(Node*)> check;
    };
    const Case cases[] = {
        {"rotation", Value(30.0f), Value(), [](Node* n) { EXPECT_FLOAT_EQ(n->getRotation(), 30); }},
        {"rotationX", Value(40.0f), Value(), [](Node* n) { EXPECT_FLOAT_EQ(n->getRotationSkewX(), 40); }},
        {"rotationY", Value(50.0f), Value(), [](Node* n) { EXPECT_FLOAT_EQ(n->getRotationSkewY(), 50); }},
        {"opacity", Value(static_cast<unsigned char>(100)), Value(), [](Node* n) { EXPECT_EQ(n->getOpacity(), 100); }},
        {"color", test::rgb(10, 20, 30), Value(),
         [](Node* n) { EXPECT_EQ(n->getColor(), mica::Color3B(10, 20, 30)); }},
        {"visible", Value(false), Value(), [](Node* n) { EXPECT_FALSE(n->isVisible()); }},
        {"skew", pair(5, 6), Value(),
         [](Node* n) {
             EXPECT_FLOAT_EQ(n->getSkewX(), 5);
             EXPECT_FLOAT_EQ(n->getSkewY(), 6);
         }},
        {"scale", pair(0.5f, 1.5f), based(1, 1, 1),
         [](Node* n) {
             EXPECT_FLOAT_EQ(n->getScaleX(), 1);
             EXPECT_FLOAT_EQ(n->getScaleY(), 3);
         }},
        {"position", pair(10, 20), based(0, 0, 1), [](Node* n) { expectAt(n, 10, 80); }},
    };
    addSequence(0, "set", 1);
    std::vector<Node*> nodes;
    for (const Case& c : cases) {
        Node* node = child();
        if (c.base.getType() != Value::Type::NONE)
            manager->setBaseValue(c.base, node, c.name);
        animate(node, 0, {property(c.name, {keyframe(0.5f, c.value)})});
        nodes.push_back(node);
    }
    mica::Sprite* sprite = mica::Sprite::create();
    root->addChild(sprite);
    animate(sprite, 0, {property("displayFrame", {keyframe(0, Value(), Easing::LINEAR, 0, frame)})});

    run(0);
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        cases[i].check(nodes[i]);
        EXPECT_EQ(nodes[i]->getNumberOfRunningActions(), 0);
    }
    EXPECT_TRUE(sprite->isFrameDisplayed(frame));
    texture->release();
}

TEST_F(AnimationManagerTest, SwitchesHappenAtTheEndOfTheirSegment)
{
    auto* texture = new mica::Texture2D();
    mica::SpriteFrame* first = mica::SpriteFrame::createWithTexture(texture, mica::Rect(0, 0, 2, 2));
    mica::SpriteFrame* second = mica::SpriteFrame::createWithTexture(texture, mica::Rect(2, 0, 2, 2));
    Node* node = child();
    mica::Sprite* sprite = mica::Sprite::create();
    root->addChild(sprite);
    addSequence(0, "switch", 2);
    // A cubic easing on these is ignored: a switch is never eased.
    animate(node, 0,
            {property("visible", {keyframe(0, Value(true), Easing::CUBIC_IN, 2), keyframe(1, Value(false))})});
    animate(sprite, 0,
            {property("displayFrame", {keyframe(0, Value(), Easing::INSTANT, 0, first),
                                       keyframe(1, Value(), Easing::LINEAR, 0, second)})});

    run(0);
    EXPECT_TRUE(node->isVisible());
    EXPECT_TRUE(sprite->isFrameDisplayed(first));
    advance(0.9f);
    EXPECT_TRUE(node->isVisible());
    EXPECT_TRUE(sprite->isFrameDisplayed(first));
    advance(0.2f);
    EXPECT_FALSE(node->isVisible());
    EXPECT_TRUE(sprite->isFrameDisplayed(second));

    // A tween to a switch waits for the tween to pass.
    run(0, 0.5f);
    advance(0.4f);
    EXPECT_FALSE(node->isVisible());
    EXPECT_TRUE(sprite->isFrameDisplayed(second));
    advance(0.2f);
    EXPECT_TRUE(node->isVisible());
    EXPECT_TRUE(sprite->isFrameDisplayed(first));
    texture->release();
}

TEST_F(AnimationManagerTest, PropertiesOtherTimelinesAnimateReturnToTheirBaseValues)
{
    Node* node = child();
    manager->setBaseValue(Value(15.0f), node, "rotation");
    manager->setBaseValue(based(7, 8, 0), node, "position");
    MCBAnimationManager::NodeSequences sequences;
    sequences[0].insert("rotation", property("rotation", {keyframe(0, Value(90.0f))}));
    sequences[0].insert("position", property("position", {keyframe(0, pair(1, 2))}));
    sequences[1].insert("opacity", property("opacity", {keyframe(0, Value(static_cast<unsigned char>(9)))}));
    manager->addNode(node, sequences);
    addSequence(0, "turned", 1);
    addSequence(1, "faded", 1);

    run(0);
    EXPECT_FLOAT_EQ(node->getRotation(), 90);
    expectAt(node, 1, 2);
    run(1);
    EXPECT_FLOAT_EQ(node->getRotation(), 15);
    expectAt(node, 7, 8);
    EXPECT_EQ(node->getOpacity(), 9);
}

TEST_F(AnimationManagerTest, CompletedTimelinesChainToTheNext)
{
    Node* node = child();
    addSequence(0, "first", 1, 1);
    addSequence(1, "second", 1);
    animate(node, 1, {property("rotation", {keyframe(0, Value(0.0f)), keyframe(1, Value(100.0f))})});

    run(0);
    advance(1.1f);
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "first");
    EXPECT_STREQ(manager->getRunningSequenceName(), "second");
    // The chained timeline started when the first completed, at 1 s.
    advance(0.5f);
    EXPECT_NEAR(node->getRotation(), 60, 6);
    advance(0.6f);
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "second");
    EXPECT_EQ(manager->getRunningSequenceName(), nullptr);
    EXPECT_FLOAT_EQ(node->getRotation(), 100);
}

TEST_F(AnimationManagerTest, TimelineChainedToItselfReplays)
{
    int starts = 0;
    manager->jsControlled = true;
    manager->setCallFunc(mica::CallFunc::create([&starts] { ++starts; }), "1:start");
    MCBSequence* loop = addSequence(3, "loop", 1, 3);
    MCBSequenceProperty* channel = property("", {keyframe(0, test::list({Value("start"), Value(1)}))});
    loop->setCallbackChannel(channel);

    manager->runAnimationsForSequenceNamed("loop");
    frame(0);
    advance(3.5f);
    EXPECT_EQ(starts, 4);
    EXPECT_STREQ(manager->getRunningSequenceName(), "loop");
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "loop");
}

TEST_F(AnimationManagerTest, ScriptControlledCallbacksRunTheirRegisteredCalls)
{
    std::vector<float> calls;
    manager->jsControlled = true;
    manager->setCallFunc(mica::CallFunc::create([&] { calls.push_back(clock); }), "2:hit");
    MCBSequence* s = addSequence(0, "callbacks", 1);
    auto callback = [](const char* name, int type) { return test::list({Value(name), Value(type)}); };
    s->setCallbackChannel(property("", {keyframe(0.2f, callback("hit", 2)), keyframe(0.3f, callback("miss", 2)),
                                        keyframe(0.5f, callback("hit", 2)), keyframe(0.6f, callback("hit", 1))}));

    run(0);
    advance(1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NEAR(calls[0], 0.2f, 0.06f);
    EXPECT_NEAR(calls[1], 0.5f, 0.06f);

    // Forgetting the key leaves only the delays.
    manager->setCallFunc(nullptr, "2:hit");
    EXPECT_NE(manager->actionForCallbackChannel(s->getCallbackChannel()), nullptr);
}

/// An owner that resolves one callback name to a method recording the node it is called with.
class Owner : public mica::Ref, public MCBSelectorResolver {
public:
    Owner() = default;
    SEL_MenuHandler resolveMenuItemSelector(mica::Ref*, const char*) override { return nullptr; }
    SEL_ControlHandler resolveControlSelector(mica::Ref*, const char*) override { return nullptr; }
    SEL_CallFuncN resolveCallFuncSelector(mica::Ref*, const char* name) override
    {
        return std::string(name) == "onHit" ? static_cast<SEL_CallFuncN>(&Owner::onHit) : nullptr;
    }
    void onHit(Node* node) { hits.push_back(node); }

    std::vector<Node*> hits;
};

TEST_F(AnimationManagerTest, NativeCallbacksAskTheirTargetForAMethod)
{
    auto* owner = new Owner();
    manager->owner = owner;
    MCBSequence* s = addSequence(0, "callbacks", 1);
    auto callback = [](const char* name, int type) { return test::list({Value(name), Value(type)}); };
    s->setCallbackChannel(property("", {keyframe(0.1f, callback("onHit", 2)), keyframe(0.2f, callback("other", 2)),
                                        keyframe(0.3f, callback("onHit", 1)), keyframe(0.4f, callback("onHit", 3)),
                                        keyframe(0.5f, callback("", 2)), keyframe(0.6f, callback("onHit", 2))}));

    run(0);
    advance(0.15f);
    ASSERT_EQ(owner->hits.size(), 1u);
    EXPECT_EQ(owner->hits[0], root);
    advance(1);
    EXPECT_EQ(owner->hits.size(), 2u);
    manager->owner = nullptr;
    owner->release();
}

TEST_F(AnimationManagerTest, SoundKeyframesPlayAtTheirTimes)
{
    test::EffectRecorder recorder;
    mica::test::LogCapture log;
    MCBSequence* s = addSequence(0, "sounds", 1);
    s->setSoundChannel(property(
        "", {keyframe(0.25f, test::list({Value("a.wav"), Value(1.0f), Value(0.0f), Value(1.0f)})),
             keyframe(0.5f, Value(3.0f)),
             keyframe(0.75f, test::list({Value("b.wav"), Value(2.0f), Value(-1.0f), Value(0.5f)}))}));

    run(0);
    const auto& played = test::EffectRecorder::played();
    advance(0.3f);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].file, "a.wav");
    advance(0.4f);
    EXPECT_EQ(played.size(), 1u) << "the malformed keyframe keeps its delay";
    advance(0.1f);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[1].file, "b.wav");
    EXPECT_FLOAT_EQ(played[1].pitch, 2);
    EXPECT_FLOAT_EQ(played[1].pan, -1);
    EXPECT_FLOAT_EQ(played[1].gain, 0.5f);
    EXPECT_TRUE(log.contains("refused"));
}

TEST_F(AnimationManagerTest, UnknownTimelineRunsNothing)
{
    Node* node = child();
    node->setRotation(5);
    addSequence(0, "known", 1);
    animate(node, 0, {property("rotation", {keyframe(0, Value(90.0f))})});
    root->runAction(mica::RotateBy::create(10, 100));

    mica::test::LogCapture log;
    manager->runAnimationsForSequenceIdTweenDuration(7, 0);
    manager->runAnimationsForSequenceNamed("unknown");
    EXPECT_TRUE(log.contains("no sequence with id 7"));
    EXPECT_TRUE(log.contains("no sequence with id -1"));
    EXPECT_FLOAT_EQ(node->getRotation(), 5);
    EXPECT_EQ(root->getNumberOfRunningActions(), 1);
    EXPECT_EQ(manager->getRunningSequenceName(), nullptr);
    EXPECT_EQ(manager->getSequenceId("unknown"), -1);
    EXPECT_FLOAT_EQ(manager->getSequenceDuration("unknown"), 0);
    EXPECT_FLOAT_EQ(manager->getSequenceDuration("known"), 1);
}

TEST_F(AnimationManagerTest, ValuesOfAnotherShapeAreRefused)
{
    struct Case {
        const char* name;
        const char* property;
        Value value;
        Value base;
    };
    const Case cases[] = {
        {"position given a number", "position", Value(5.0f), based(0, 0, 0)},
        {"position with a base of another shape", "position", pair(40, 40), Value(3)},
        {"position with a short base", "position", pair(40, 40), pair(0, 0)},
        {"scale given one number in a list", "scale", test::list({Value(2.0f)}), based(1, 1, 0)},
        {"skew given strings", "skew", test::list({Value("1"), Value("2")}), Value()},
        {"visible given a number", "visible", Value(0), Value()},
        {"color given a list", "color", pair(1, 2), Value()},
        {"color missing a channel", "color", Value(mica::ValueMap{{"r", Value(1)}, {"g", Value(2)}}), Value()},
        {"rotation given a string", "rotation", Value("90"), Value()},
        {"opacity given a map", "opacity", test::rgb(1, 2, 3), Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mica::test::LogCapture log;
        Node* node = child();
        node->setPosition(Vec2(3, 4));
        node->setScale(1);
        node->setRotation(5);
        node->setOpacity(200);
        if (c.base.getType() != Value::Type::NONE)
            manager->setBaseValue(c.base, node, c.property);
        manager->getSequences().clear();
        addSequence(0, "bad", 1);
        animate(node, 0, {property(c.property, {keyframe(0, c.value), keyframe(1, c.value)})});

        run(0);
        advance(1.1f);
        expectAt(node, 3, 4);
        EXPECT_FLOAT_EQ(node->getScaleX(), 1);
        EXPECT_FLOAT_EQ(node->getSkewX(), 0);
        EXPECT_FLOAT_EQ(node->getRotation(), 5);
        EXPECT_EQ(node->getOpacity(), 200);
        EXPECT_TRUE(node->isVisible());
        EXPECT_EQ(node->getColor(), mica::Color3B(255, 255, 255));
        EXPECT_TRUE(log.contains("refused a " + std::string(c.property) + " value")) << c.property;
        node->removeFromParent();
    }
}

TEST_F(AnimationManagerTest, UnknownPropertiesAreLoggedAndLeftAlone)
{
    mica::test::LogCapture log;
    Node* node = child();
    addSequence(0, "odd", 1);
    animate(node, 0, {property("wobble", {keyframe(0, Value(1.0f)), keyframe(1, Value(2.0f))})});
    run(0);
    run(0, 0.5f);
    EXPECT_TRUE(log.contains("unsupported property name is wobble"));
    EXPECT_TRUE(log.contains("MCBReader: Failed to create animation for property: wobble"));
}

TEST_F(AnimationManagerTest, NodeRemovedWhileItsTimelineRuns)
{
    Node* kept = child();
    Node* removed = child();
    for (Node* node : {kept, removed}) {
        manager->setBaseValue(based(0, 0, 0), node, "position");
        manager->setBaseValue(Value(static_cast<unsigned char>(255)), node, "opacity");
    }
    auto move = [] { return property("position", {keyframe(0, pair(0, 0)), keyframe(1, pair(100, 0))}); };
    addSequence(0, "walk", 1, 0);
    animate(kept, 0, {move()});
    animate(removed, 0, {move()});
    // A script removes the node from a callback while the timeline runs.
    manager->jsControlled = true;
    manager->setCallFunc(mica::CallFunc::create([&removed] {
                             if (removed) {
                                 removed->removeFromParent();
                                 removed = nullptr;
                             }
                         }),
                         "1:remove");
    manager->getSequences().at(0)->setCallbackChannel(
        property("", {keyframe(0.5f, test::list({Value("remove"), Value(1)}))}));
    // Only the parents hold the nodes from here on.
    mica::PoolManager::getInstance()->getCurrentPool()->clear();

    run(0);
    advance(0.75f);
    EXPECT_EQ(removed, nullptr);
    advance(1.5f);
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "walk");
    EXPECT_NEAR(kept->getPosition().x, 25, 6) << "the replayed timeline still moves the node that stayed";

    // A new node at any address starts with a record of its own.
    Node* added = child();
    manager->setBaseValue(Value(static_cast<unsigned char>(10)), added, "opacity");
    animate(added, 0, {move()});
    run(0);
    EXPECT_EQ(added->getOpacity(), 10);
}

TEST_F(AnimationManagerTest, RootGoneBeforeTheManager)
{
    addSequence(0, "walk", 1);
    manager->retain();
    root->removeFromParent();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();

    mica::test::LogCapture log;
    manager->runAnimationsForSequenceIdTweenDuration(0, 0);
    EXPECT_TRUE(log.contains("the root node is gone"));
    EXPECT_EQ(manager->getRootNode(), nullptr);
    manager->release();
}

TEST_F(AnimationManagerTest, ManagerGoneWhileItsCompletionIsPending)
{
    addSequence(0, "walk", 1);
    run(0);
    // The root is replaced, then the manager goes: the old root still runs the completion step.
    Node* other = child();
    manager->setRootNode(other);
    root->setUserObject(nullptr);
    advance(1.5f);
    EXPECT_EQ(root->getNumberOfRunningActions(), 0);
}

TEST_F(AnimationManagerTest, MovedAnimationsReplaceOnlyWhatTheSourceHad)
{
    Node* from = child();
    Node* to = child();
    Node* empty = child();
    manager->setBaseValue(Value(20.0f), to, "rotation");
    manager->setBaseValue(Value(static_cast<unsigned char>(50)), to, "opacity");
    manager->moveAnimationsFromNode(empty, to);

    manager->setBaseValue(Value(static_cast<unsigned char>(70)), from, "opacity");
    addSequence(0, "fade", 1);
    animate(from, 0, {property("rotation", {keyframe(0, Value(45.0f))})});
    manager->moveAnimationsFromNode(from, to);

    run(0);
    EXPECT_FLOAT_EQ(to->getRotation(), 45) << "the timelines moved";
    EXPECT_EQ(to->getOpacity(), 70) << "the base values moved";
    EXPECT_FLOAT_EQ(from->getRotation(), 0);
    EXPECT_EQ(from->getOpacity(), 255);
}

TEST_F(AnimationManagerTest, TimelinesAreFoundByTheirFirstName)
{
    addSequence(4, "twice", 2);
    addSequence(5, "twice", 3);
    EXPECT_EQ(manager->getSequenceId("twice"), 4);
    EXPECT_FLOAT_EQ(manager->getSequenceDuration("twice"), 2);
    EXPECT_EQ(manager->getSequenceId(nullptr), -1);
    EXPECT_EQ(manager->getSequence(5)->getDuration(), 3);
    EXPECT_EQ(manager->getSequence(6), nullptr);
}

} // namespace
} // namespace builder
