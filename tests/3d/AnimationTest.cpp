/*
 * Exercises skeletal animation from the key curves up to the cross-fade between two actions on one
 * sprite. Small helpers build bones and keys in memory; a test then starts an `Animate3D` on a
 * sprite, steps it by hand, and reads the pose from the bone's blend states or the weight from the
 * action. Running, fading-in and fading-out actions are looked up per sprite through static
 * functions, so a test that starts an action also stops or releases it. The last two tests clear
 * the autorelease pool midway, and whatever they use afterwards has to be held by something first.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "3d/Animate3D.h"
#include "3d/Animation3D.h"
#include "3d/Bundle3D.h"
#include "3d/Sprite3D.h"
#include "core/base/PoolManager.h"
#include "core/files/FileUtils.h"
#include "support/LogCapture.h"
#include "support/RunningSceneFixture.h"
#include "support/TempDir.h"

namespace mica {
namespace {

/// A sprite with a skeleton of the given root bones and no meshes (no GL needed).
class BoneSprite : public Sprite3D {
public:
    // Each name becomes a separate root bone without a parent. A name has to match a bone key in
    // the animation's data ("hip" in `TestAnimation`) for a curve to drive that bone.
    static BoneSprite* make(const std::vector<std::string>& bones)
    {
        NodeDatas nodes;
        for (const std::string& name : bones) {
            auto* node = new NodeData();
            node->id = name;
            nodes.skeleton.push_back(node);
        }
        auto* sprite = new BoneSprite();
        sprite->autorelease();
        sprite->initFrom(nodes, MeshDatas(), MaterialDatas());
        return sprite;
    }

    /// One root bone "hip" with a child bone "knee".
    static BoneSprite* leg()
    {
        NodeDatas nodes;
        auto* hip = new NodeData();
        hip->id = "hip";
        auto* knee = new NodeData();
        knee->id = "knee";
        hip->children.push_back(knee);
        // Only the root goes into the skeleton list; the knee is reached through its parent's
        // children, which gives its `Bone3D` a parent that can later disappear.
        nodes.skeleton.push_back(hip);
        auto* sprite = new BoneSprite();
        sprite->autorelease();
        sprite->initFrom(nodes, MeshDatas(), MaterialDatas());
        return sprite;
    }
};

/// An animation of `duration` s moving bone "hip" along x from 0 to 10.
class TestAnimation : public Animation3D {
public:
    // `duration` is in seconds, but key times are fractions of it: with a duration of 2, the
    // default key at 1.0 is reached after 2 s at speed 1. An empty `keys` selects the default
    // ramp.
    static TestAnimation* make(float duration, std::vector<Animation3DData::Vec3Key> keys = {})
    {
        Animation3DData data;
        data.duration = duration;
        if (keys.empty())
            keys = {{0.0f, Vec3(0, 0, 0)}, {1.0f, Vec3(10, 0, 0)}};
        data.translationKeyframes["hip"] = keys;
        // The bone is listed with no rotation keys, so that a test can check that this yields no
        // rotation curve at all.
        data.rotationKeyframes["hip"] = {};
        auto* animation = new TestAnimation();
        animation->init(data);
        animation->autorelease();
        return animation;
    }
};

// Empties the animation cache before the base tear-down, so an animation that one test loaded from
// a file is not found by the next.
class AnimationTest : public test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        // Singletons that hold Ref members live beyond a test.
        FileUtils::getInstance();
        Bundle3D::getInstance();
        RunningSceneFixture::SetUp();
    }
    void TearDown() override
    {
        Animation3DCache::getInstance()->removeAllAnimations();
        RunningSceneFixture::TearDown();
    }
};

TEST_F(AnimationTest, CurveEvaluation)
{
    const float times[2] = {0, 1};
    const float values[2] = {0, 10};
    // N = 3: the values are x only in the first component; the others follow.
    const float values3[6] = {0, 0, 0, 10, 20, 30};
    // The values lie end to end, three floats per key: (0, 0, 0) at time 0 and (10, 20, 30) at
    // time 1.
    AnimationCurve<3>* curve = AnimationCurve<3>::create(times, values3, 2);
    ASSERT_NE(curve, nullptr);
    (void)values;
    // Times outside the keys take the value of the nearer end: -1 gives 0 and 2 gives 10.
    // Nearest-key evaluation has a tie at 0.5, which goes to the earlier key and gives 0.
    const struct {
        float time;
        EvaluateType type;
        float x;
    } cases[] = {
        {0.25f, EvaluateType::INT_LINEAR, 2.5f}, {0.4f, EvaluateType::INT_NEAR, 0.0f},
        {0.6f, EvaluateType::INT_NEAR, 10.0f},   {-1.0f, EvaluateType::INT_LINEAR, 0.0f},
        {2.0f, EvaluateType::INT_LINEAR, 10.0f}, {0.5f, EvaluateType::INT_NEAR, 0.0f},
    };
    for (const auto& c : cases) {
        float out[3] = {-1, -1, -1};
        curve->evaluate(c.time, out, c.type);
        EXPECT_FLOAT_EQ(out[0], c.x) << "time " << c.time << " type " << static_cast<int>(c.type);
    }

    const float one[3] = {7, 8, 9};
    // With a count of 1 there is no interval to interpolate over, so every mode has to return the
    // key itself, even slerp on a curve of three components.
    AnimationCurve<3>* single = AnimationCurve<3>::create(times, one, 1);
    for (EvaluateType type : {EvaluateType::INT_LINEAR, EvaluateType::INT_NEAR, EvaluateType::INT_QUAT_SLERP}) {
        float out[3] = {0, 0, 0};
        single->evaluate(0.5f, out, type);
        EXPECT_EQ(out[2], 9.0f);
    }

    // Slerp halfway from the identity to 90 degrees about z gives 45 degrees.
    const float h = std::sqrt(0.5f);
    // Quaternions are stored x, y, z, w. A rotation by 90 degrees holds the sine and cosine of its
    // half angle, 45 degrees, and both equal `h`.
    const float quats[8] = {0, 0, 0, 1, 0, 0, h, h};
    AnimationCurve<4>* rotation = AnimationCurve<4>::create(times, quats, 2);
    float q[4];
    rotation->evaluate(0.5f, q, EvaluateType::INT_QUAT_SLERP);
    // 45 degrees about z has a half angle of 22.5 degrees, which is 0.3926991 radians.
    EXPECT_NEAR(q[2], std::sin(0.3926991f), 1e-5f);
    EXPECT_NEAR(q[3], std::cos(0.3926991f), 1e-5f);

    // A user function gets the time itself.
    float seen = -1;
    // The function writes its result straight into the caller's buffer. It captures `seen` by
    // reference, so the curve may call it only while this test body runs.
    rotation->setEvaluateFun([&](float time, float* dst) {
        seen = time;
        dst[0] = 42;
    });
    rotation->evaluate(0.3f, q, EvaluateType::INT_USER_FUNCTION);
    EXPECT_FLOAT_EQ(seen, 0.3f);
    EXPECT_EQ(q[0], 42.0f);
}

TEST_F(AnimationTest, KeysOutOfOrderOrAtOneTime)
{
    // Built from keys listed out of order and with a repeated time: sorted stably, and the
    // interval of two equal times gives the earlier key rather than dividing by zero.
    TestAnimation* animation = TestAnimation::make(
        1.0f, {{1.0f, Vec3(10, 0, 0)}, {0.5f, Vec3(4, 0, 0)}, {0.0f, Vec3(0, 0, 0)}, {0.5f, Vec3(6, 0, 0)}});
    const Animation3D::Curve* curve = animation->getBoneCurveByName("hip");
    ASSERT_NE(curve, nullptr);
    ASSERT_NE(curve->translateCurve, nullptr);
    EXPECT_EQ(curve->rotCurve, nullptr) << "an empty key list leaves the curve out";
    EXPECT_EQ(animation->getBoneCurveByName("nobody"), nullptr);
    // Sorted, the keys are 0 → 0, 0.5 → 4, 0.5 → 6 and 1 → 10. Time 0.25 is halfway from 0 to 4,
    // and 0.75 is halfway from 6 to 10, so the second key at 0.5 still shapes the later half.
    const struct {
        float time;
        float x;
    } cases[] = {{0.25f, 2.0f}, {0.5f, 4.0f}, {0.75f, 8.0f}};
    for (const auto& c : cases) {
        float out[3];
        curve->translateCurve->evaluate(c.time, out, EvaluateType::INT_LINEAR);
        EXPECT_TRUE(std::isfinite(out[0]));
        EXPECT_FLOAT_EQ(out[0], c.x) << c.time;
    }
}

TEST_F(AnimationTest, CreateFromFileIsCachedByFullPathAndName)
{
    test::TempDir dir;
    const std::string path = dir.path().string() + "/walk.c3t";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before `create` reads it.
    std::ofstream(path) << R"({"version": "0.3", "animations": [
        {"id": "walk", "length": 2, "bones": [{"boneId": "hip", "keyframes": [
            {"keytime": 0, "translation": [0, 0, 0]}, {"keytime": 1, "translation": [1, 0, 0]}]}]}]})";
    Animation3D* first = Animation3D::create(path, "walk");
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->getDuration(), 2.0f);
    // With the file gone a second load cannot succeed, so getting the same pointer back proves
    // that the cache answered.
    std::remove(path.c_str());
    EXPECT_EQ(Animation3D::create(path, "walk"), first) << "the second comes from the cache";
    // The animation name is part of the cache key: the entry for "walk" must not answer for "run"
    // on the same path.
    EXPECT_EQ(Animation3D::create(path, "run"), nullptr);
    EXPECT_EQ(Animation3D::create(dir.path().string() + "/none.c3t"), nullptr);
}

TEST_F(AnimationTest, RangesSpeedAndWeight)
{
    TestAnimation* animation = TestAnimation::make(2.0f);
    // The start is kept as a fraction, 0.5 s of 2 s = 0.25. The requested 5 s is cut to the 1.5 s
    // that remain, a fraction of 0.75.
    Animate3D* part = Animate3D::create(animation, 0.5f, 5.0f);
    EXPECT_FLOAT_EQ(part->getStart(), 0.25f);
    EXPECT_FLOAT_EQ(part->getOriginInterval(), 0.75f);
    EXPECT_FLOAT_EQ(part->getDuration(), 1.5f);
    // Frames are turned into seconds by the rate: 30 / 30 = 1 s, which is 0.5 of the animation,
    // and (60 - 30) / 30 = 1 s of length.
    Animate3D* frames = Animate3D::createWithFrames(animation, 30, 60, 30);
    EXPECT_FLOAT_EQ(frames->getStart(), 0.5f);
    EXPECT_FLOAT_EQ(frames->getDuration(), 1.0f);
    EXPECT_EQ(Animate3D::create(nullptr), nullptr);

    Animate3D* action = Animate3D::create(animation);
    action->setSpeed(-2);
    EXPECT_EQ(action->getSpeed(), -2.0f);
    // A negative weight is stored as its absolute value, whereas a negative speed keeps its sign
    // and means playing backwards.
    action->setWeight(-0.5f);
    EXPECT_EQ(action->getWeight(), 0.5f);
    // Reversing returns another action with the speed negated; `action` itself stays at -2 for the
    // steps below.
    Animate3D* back = action->reverse();
    EXPECT_EQ(back->getSpeed(), 2.0f);
    EXPECT_EQ(back->reverse()->getSpeed(), -2.0f);

    // Backwards at double speed: the bone starts at the end and the action ends in 1 s.
    BoneSprite* sprite = BoneSprite::make({"hip"});
    action->startWithTarget(sprite);
    action->step(0.0f);
    Bone3D* hip = sprite->getSkeleton()->getBoneByName("hip");
    ASSERT_EQ(hip->getBlendStates().size(), 1u);
    // The blend state holds the translation unscaled: it reads 10 although the action's weight is
    // 0.5.
    EXPECT_FLOAT_EQ(hip->getBlendStates()[0].localTranslate.x, 10.0f);
    action->step(0.25f);
    // 0.25 s of a 1 s action going backwards leaves the curve at 0.75, so x is 7.5.
    EXPECT_FLOAT_EQ(hip->getBlendStates()[0].localTranslate.x, 7.5f);
    action->step(0.75f);
    EXPECT_TRUE(action->isDone());
    EXPECT_FLOAT_EQ(action->clone()->getElapsed(), action->getElapsed());
    action->stop();
}

// A NaN start, length, speed or weight would leave every bone the action drives with a NaN pose.
TEST_F(AnimationTest, RangesAndRatesWithNoFiniteTimeAreRefused)
{
    TestAnimation* animation = TestAnimation::make(2.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        // Creation is deferred so that it runs inside the loop, while that case's `LogCapture` is
        // listening.
        std::function<Animate3D*()> make;
        bool made;
    };
    // The animation lasts 2 s. An infinite rate gives a length of 60 / inf = 0, which is accepted.
    // The span from `INT_MIN` to `INT_MAX` does not fit in an int, so the frame difference must
    // not be formed in int arithmetic.
    const Case cases[] = {
        {"frame rate 0", [&] { return Animate3D::createWithFrames(animation, 0, 60, 0); }, false},
        {"frame rate NaN", [&] { return Animate3D::createWithFrames(animation, 0, 60, nan); }, false},
        {"infinite frame rate: zero length", [&] { return Animate3D::createWithFrames(animation, 0, 60, inf); }, true},
        {"frames across the whole int range",
         [&] { return Animate3D::createWithFrames(animation, INT_MIN, INT_MAX, 30); }, true},
        {"frames past each other", [&] { return Animate3D::createWithFrames(animation, INT_MAX, INT_MIN, 30); }, false},
        {"start NaN", [&] { return Animate3D::create(animation, nan, 1); }, false},
        {"start infinite", [&] { return Animate3D::create(animation, inf, 1); }, false},
        {"length NaN", [&] { return Animate3D::create(animation, 0, nan); }, false},
        {"length infinite: to the end", [&] { return Animate3D::create(animation, 0.5f, inf); }, true},
        {"length minus infinity", [&] { return Animate3D::create(animation, 0, -inf); }, false},
        {"negative length", [&] { return Animate3D::create(animation, 1, -0.5f); }, false},
        {"start past the end", [&] { return Animate3D::create(animation, 3, 1); }, false},
        {"frames backwards", [&] { return Animate3D::createWithFrames(animation, 60, 30, 30); }, false},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        Animate3D* action = c.make();
        EXPECT_EQ(action != nullptr, c.made) << c.name;
        // A refusal has to log something and an accepted range has to stay silent, so the log is
        // empty exactly when an action was made.
        EXPECT_EQ(log.lines().empty(), c.made) << c.name;
        if (!action)
            continue;
        BoneSprite* sprite = BoneSprite::make({"hip"});
        action->startWithTarget(sprite);
        // Stepping covers the accepted extremes too: the zero-length action must not turn its
        // progress into a NaN.
        for (float dt : {0.0f, 0.5f, 0.5f})
            action->step(dt);
        for (const auto& state : sprite->getSkeleton()->getBoneByName("hip")->getBlendStates())
            EXPECT_TRUE(std::isfinite(state.localTranslate.x)) << c.name;
        action->stop();
    }

    Animate3D* action = Animate3D::create(animation);
    action->setSpeed(-2);
    action->setWeight(0.5f);
    // A refused value leaves the previous one in place. For the weight this includes minus
    // infinity, whose absolute value is still not finite.
    for (float value : {nan, inf, -inf}) {
        action->setSpeed(value);
        action->setWeight(value);
        EXPECT_EQ(action->getSpeed(), -2.0f) << value;
        EXPECT_EQ(action->getWeight(), 0.5f) << value;
    }
}

TEST_F(AnimationTest, CrossFadeWeights)
{
    TestAnimation* animation = TestAnimation::make(1.0f);
    BoneSprite* sprite = BoneSprite::make({"hip"});
    Animate3D* first = Animate3D::create(animation);
    Animate3D* second = Animate3D::create(animation);
    first->startWithTarget(sprite);
    first->step(0);
    first->startWithTarget(sprite);
    EXPECT_EQ(Animate3D::getFadeInAnimate(sprite), nullptr) << "restarting the running action changes nothing";
    second->startWithTarget(sprite);
    // During the fade the old action remains the running one; the new one takes that place only
    // when the fade ends.
    EXPECT_EQ(Animate3D::getRunningAnimate(sprite), first);
    EXPECT_EQ(Animate3D::getFadeInAnimate(sprite), second);
    EXPECT_EQ(Animate3D::getFadeOutAnimate(sprite), first);

    // Steps of 0.025 s: the first two updates only record the time, then each moves 0.25.
    const std::vector<std::pair<float, float>> weights = {{1, 0}, {1, 0}, {0.75f, 0.25f}, {0.5f, 0.5f},
                                                          {0.25f, 0.75f}, {0, 1}};
    // The two weights add up to 1 in each row. Four moves of 0.25 at 0.025 s each make the fade
    // last 0.1 s.
    bool firstStep = true;
    for (const auto& [out, in] : weights) {
        first->step(firstStep ? 0.025f : 0.025f);
        second->step(firstStep ? 0.0f : 0.025f);
        firstStep = false;
        EXPECT_NEAR(first->getWeight(), out, 1e-4f);
        EXPECT_NEAR(second->getWeight(), in, 1e-4f);
    }
    EXPECT_EQ(Animate3D::getRunningAnimate(sprite), second);
    EXPECT_EQ(Animate3D::getFadeInAnimate(sprite), nullptr);
    EXPECT_EQ(Animate3D::getFadeOutAnimate(sprite), nullptr);
    first->stop();
    second->stop();
    EXPECT_EQ(Animate3D::getRunningAnimate(sprite), nullptr);
}

TEST_F(AnimationTest, StoppingDuringAFadeLeavesNoEntryBehind)
{
    TestAnimation* animation = TestAnimation::make(1.0f);
    BoneSprite* sprite = BoneSprite::make({"hip"});
    // The pool is cleared below, which would free the sprite without this reference.
    sprite->retain();
    {
        auto* first = Animate3D::create(animation);
        first->retain();
        auto* second = Animate3D::create(animation);
        second->retain();
        first->startWithTarget(sprite);
        second->startWithTarget(sprite);
        // The fading-out action stops and goes while the running map still names it.
        first->stop();
        first->release();
        // `first` has given up its own reference, so the pool held its last one and this destroys
        // it. `second` survives through its `retain`.
        PoolManager::getInstance()->getCurrentPool()->clear();
        EXPECT_EQ(Animate3D::getRunningAnimate(sprite), nullptr);
        EXPECT_EQ(Animate3D::getFadeOutAnimate(sprite), nullptr);
        // A third start must not touch the freed action (ASan watches).
        auto* third = Animate3D::create(animation);
        third->startWithTarget(sprite);
        // Eight steps of 0.03 s make 0.24 s, well past the 0.1 s of a fade, so the code that ends
        // a fade runs as well.
        for (int i = 0; i < 8; ++i) {
            second->step(0.03f);
            third->step(0.03f);
        }
        third->stop();
        second->release(); // destruction also clears its entries
        EXPECT_EQ(Animate3D::getFadeInAnimate(sprite), nullptr);
        EXPECT_EQ(Animate3D::getRunningAnimate(sprite), nullptr);
    }
    sprite->release();
}

// What a script keeps of a 3D sprite (an action it started by hand, an attach node it hung
// elsewhere, a bone handle) must not reach the sprite's skeleton once the sprite is freed.
TEST_F(AnimationTest, WhatOutlivesTheSpriteLeavesItAlone)
{
    TestAnimation* animation = TestAnimation::make(1.0f);
    Animate3D* action = Animate3D::create(animation);
    action->retain();
    Node* holder = Node::create();
    holder->retain();
    BoneSprite* sprite = BoneSprite::leg();
    Bone3D* knee = sprite->getSkeleton()->getBoneByName("knee");
    ASSERT_NE(knee, nullptr);
    knee->retain();
    // The holder keeps the attach node alive as its child, while the bone the node follows belongs
    // to the sprite's skeleton.
    holder->addChild(AttachNode::create(sprite->getSkeleton()->getBoneByName("hip")));
    action->startWithTarget(sprite);
    action->step(0.0f);
    EXPECT_EQ(Animate3D::getRunningAnimate(sprite), action);
    PoolManager::getInstance()->getCurrentPool()->clear(); // the sprite and its skeleton go

    // ASan watches each of these.
    action->step(0.25f);
    // Passing the dirty flags makes the visit recompute transforms, which leads the attach node to
    // look for its bone. With the bone gone it falls back to the identity.
    holder->visit(director->getRenderer(), Mat4::IDENTITY, Node::FLAGS_DIRTY_MASK);
    EXPECT_EQ(static_cast<AttachNode*>(holder->getChildren().at(0))->getWorldToNodeTransform(), Mat4::IDENTITY);
    EXPECT_EQ(knee->getParentBone(), nullptr);
    // Marking the matrix dirty forces `getWorldMat` to compute it again, which for a bone with a
    // parent would read the parent's matrix.
    knee->setWorldMatDirty();
    knee->getWorldMat();

    // A new sprite (perhaps at the freed one's address) starts running at once.
    BoneSprite* next = BoneSprite::leg();
    Animate3D* fresh = Animate3D::create(animation);
    fresh->startWithTarget(next);
    // An entry left behind by the freed sprite could match the new one if the address is reused,
    // and `fresh` would then fade in instead of running at once.
    EXPECT_EQ(Animate3D::getRunningAnimate(next), fresh);
    EXPECT_EQ(Animate3D::getFadeInAnimate(next), nullptr);
    fresh->stop();
    action->release(); // its end reads nothing of the freed sprite
    knee->release();
    holder->release();
}

} // namespace
} // namespace mica
