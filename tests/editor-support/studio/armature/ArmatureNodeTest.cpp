/*
 * Exercises armatures: trees of bones that show sprites, particle systems, widgets, plain nodes or
 * further armatures. A test registers bone data through the fixture, creates an Armature by name,
 * picks displays with changeDisplayWithIndex, then calls update to pose the bones and renderNode
 * to draw them. Many placement tests take the matrix a node was drawn with as the truth:
 * RecordingNode keeps it, and expectWhereDrawn holds the node's world transforms, point
 * conversions and physics body against it. Where bodies move, a frame runs in the order armature
 * update, world step, render. Bone data sits in the shared ArmatureDataManager, so a name must be
 * registered before Armature::create can find it. Further tests cover display switching,
 * colliders, blend functions, batching and the refusal of loops in data and in script calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "ArmatureFixture.h"
#include "actions/DelayTime.h"
#include "core/math/AffineTransform.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/BatchNode.h"
#include "editor-support/studio/armature/Bone.h"
#include "editor-support/studio/armature/ColliderDetector.h"
#include "editor-support/studio/armature/DisplayFactory.h"
#include "editor-support/studio/armature/DisplayManager.h"
#include "editor-support/studio/armature/Skin.h"
#include "effects/ParticleSystemQuad.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsWorld.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "widgets/Widget.h"
#include "core/base/PoolManager.h"
#include "core/base/Settings.h"
#include "core/frame/Scheduler.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"

namespace studio {
namespace {

using mica::Vec2;

// Shared helpers for the armature tests. figure registers its own data and may be called alone;
// addHands and boneAt work on what the test has set up, so "hands" must have been registered with
// addArmature first.
class ArmatureNodeTest : public test::ArmatureFixture {
protected:
    /// Hips, torso, head and a raised arm in front: the pose the golden shows.
    void addFigure()
    {
        // Red gets its pivot at the middle of its left edge, so the arm reaches out to the right
        // from its joint instead of being centred on it.
        addTexture("red", 0.0f, 0.5f);
        // Bone offsets are relative to the parent and add up: hips (0, 10), torso (0, 20), head
        // (0, 29), arm (2, 22). With the armature at (32, 8), as figure places it, they land at
        // (32, 18), (32, 28), (32, 37) and (34, 30), which are the points the pixel and hit tests
        // rely on. Changing an offset here means changing those points and the golden.
        addArmature("figure", {{"hips", "", 0, 10, 0, {"blue.png"}},
                               {"torso", "hips", 0, 10, 0, {"white.png"}},
                               {"head", "torso", 0, 9, 0, {"green.png"}},
                               {"arm", "torso", 2, 2, 0.5f, {"red.png"}, 1}});
    }

    Armature* figure()
    {
        addFigure();
        Armature* armature = Armature::create("figure");
        EXPECT_NE(armature, nullptr);
        armature->setPosition(32, 8);
        return armature;
    }

    // Turns a miss, which getBoneAtPoint reports as null, into the word "none", so that tables of
    // cases can compare plain strings. The point is in world space, as the nested armature tests
    // pass it.
    static std::string boneAt(Armature* armature, float x, float y)
    {
        Bone* bone = armature->getBoneAtPoint(x, y);
        return bone ? bone->getName() : "none";
    }

    /// A scene whose physics world steps only when the test steps it; retained, the test releases it.
    static mica::Scene* steppedPhysicsScene()
    {
        mica::Scene* physicsScene = mica::Scene::createWithPhysics();
        physicsScene->retain();
        physicsScene->getPhysicsWorld()->setAutoStep(false);
        return physicsScene;
    }

    /// The "hands" armature, moved and turned, added to `parent`.
    static Armature* addHands(mica::Node* parent)
    {
        // Gives null if "hands" has not been registered yet, so the caller must run addArmature
        // before this helper. The move and turn make an answer that leaves out the armature's own
        // transform differ clearly from the right one.
        Armature* hands = Armature::create("hands");
        hands->setPosition(300, 200);
        hands->setRotation(30);
        parent->addChild(hands);
        return hands;
    }
};

TEST_F(ArmatureNodeTest, SetUpPoseMatchesTheGolden)
{
    Armature* armature = figure();
    ASSERT_NE(armature, nullptr);
    // One lambda serves both the golden comparison, which draws through it, and the draw count
    // below. It clears first so that drawing again gives the same picture.
    const auto frame = [&] {
        clearFrame();
        renderNode(armature);
    };
    EXPECT_TRUE(mica::test::renderedFrameMatchesGolden("editor-support/studio/armature/goldens/figure_pose.png",
                                                       kViewSize, kViewSize, 1, frame, {8, 0.01}));
    // The bones, the tree and the first movement's displays.
    EXPECT_EQ(armature->getBoneDic().size(), 4);
    ASSERT_EQ(armature->getRootBones().size(), 1);
    // The hips bone names no parent, so it is the one root; the other three hang below it but are
    // still direct children of the armature node, which is why the child count is 4.
    EXPECT_EQ(armature->getRootBones().at(0)->getName(), "hips");
    EXPECT_EQ(armature->getBone("arm")->getParentBone(), armature->getBone("torso"));
    EXPECT_EQ(armature->getChildrenCount(), 4);
    EXPECT_EQ(armature->getBone("head")->getDisplayRenderNodeType(), CS_DISPLAY_SPRITE);
    // One sheet, one blend function: one draw call.
    renderer->resetDrawCounters();
    // Counted from zero because the counters were just reset: the golden comparison has already
    // drawn the same figure. Four bones with one quad each and six vertices a quad give 24.
    frame();
    EXPECT_EQ(renderer->getDrawCallCount(), 1);
    EXPECT_EQ(renderer->getDrawnVertexCount(), 24);
}

TEST_F(ArmatureNodeTest, MovingTheArmatureMovesItsDisplays)
{
    Armature* armature = figure();
    clearFrame();
    renderNode(armature);
    EXPECT_EQ(pixel(32, 37), (mica::test::Rgba{0, 255, 0, 255})) << "head";
    // A move of -12 in x takes the head from (32, 37) to (20, 37). The quads are 8 wide, so the
    // head now covers x from 16 to 24, and the old spot must show the clear colour.
    armature->setPosition(20, 8);
    armature->update(0);
    clearFrame();
    renderNode(armature);
    EXPECT_EQ(pixel(20, 37), (mica::test::Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(32, 37), (mica::test::Rgba{0, 0, 0, 255}));
}

TEST_F(ArmatureNodeTest, RunningArmatureUpdatesEveryFrame)
{
    Armature* armature = figure();
    Bone* head = armature->getBone("head");
    scene->addChild(armature);
    // The tween data is what the bone adds for its current key frame. The dirty flag has to be set
    // by hand, since writing through the pointer tells the bone nothing. Hips, torso and head all
    // have x 0, so the world x becomes 3.
    head->getTweenData()->x = 3;
    head->setTransformDirty(true);
    director->getScheduler()->update(1.0f / 60);
    EXPECT_FLOAT_EQ(head->getWorldInfo()->x, 3);

    scene->removeChild(armature);
    // The same change made while the armature is off the scene: the scheduler has nothing to
    // update, so the world info keeps the 3 of the earlier frame instead of taking 6.
    head->getTweenData()->x = 6;
    head->setTransformDirty(true);
    director->getScheduler()->update(1.0f / 60);
    EXPECT_FLOAT_EQ(head->getWorldInfo()->x, 3) << "off the scene, no update";
}

TEST_F(ArmatureNodeTest, HitTestsFindTheFrontMostSkin)
{
    Armature* armature = figure();
    struct Case {
        const char* what;
        Vec2 point;
        const char* bone;
    };
    // The quads are 8 by 8, so the torso covers x 28 to 36 and y 24 to 32. The point (35, 30.5)
    // lies on it and also on the arm, whose joint is at (34, 30); the arm wins because it is in
    // front. At (30, 30), left of that joint, the torso answers.
    const Case cases[] = {
        {"hips", {32, 18}, "hips"},     {"head", {32, 37}, "head"},      {"torso", {30, 30}, "torso"},
        {"arm over the torso", {35, 30.5f}, "arm"}, {"outside", {5, 5}, "none"}, {"above", {32, 60}, "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boneAt(armature, c.point.x, c.point.y), c.bone) << c.what;

    // A hidden display is not hit; the armature's own move is followed.
    armature->getBone("head")->getDisplayManager()->setVisible(false);
    // With the head hidden, (32, 37) has nothing behind it, since the torso ends at y 32, so the
    // answer is no bone instead of another one.
    EXPECT_EQ(boneAt(armature, 32, 37), "none");
    armature->setPosition(0, 0);
    EXPECT_EQ(boneAt(armature, 0, 10), "hips");
}

TEST_F(ArmatureNodeTest, NestedArmatureFollowsItsBone)
{
    addArmature("gem", {{"stone", "", 0, 0, 0, {"green.png"}}});
    // A trailing "@" in a display name asks for a nested armature of that name instead of a sprite
    // frame. The hand therefore has the white sprite at index 0 and an instance of "gem" at index
    // 1.
    addArmature("holder", {{"hand", "", 10, 20, 0, {"white.png", "gem@"}}});
    Armature* holder = Armature::create("holder");
    ASSERT_NE(holder, nullptr);
    holder->setPosition(20, 20);
    Bone* hand = holder->getBone("hand");
    EXPECT_EQ(hand->getChildArmature(), nullptr);

    // Only the display being shown counts as the child armature: while index 0 is current
    // getChildArmature gives null, and the switch to 1 links gem and hand in both directions.
    hand->changeDisplayWithIndex(1, false);
    auto* gem = dynamic_cast<Armature*>(hand->getDisplayRenderNode());
    ASSERT_NE(gem, nullptr);
    EXPECT_EQ(hand->getChildArmature(), gem);
    EXPECT_EQ(gem->getParentBone(), hand);
    EXPECT_EQ(hand->getDisplayRenderNodeType(), CS_DISPLAY_ARMATURE);

    // The holder's update poses the nested armature as well; the gem gets no update call of its
    // own. Holder (20, 20) plus hand (10, 20) gives (30, 40), where the green stone at offset 0 is
    // expected.
    holder->update(0);
    clearFrame();
    renderNode(holder);
    EXPECT_EQ(pixel(30, 40), (mica::test::Rgba{0, 255, 0, 255})) << "the gem sits on the hand";

    // Back to the sprite: the nested armature is let go.
    hand->changeDisplayWithIndex(0, false);
    EXPECT_EQ(hand->getChildArmature(), nullptr);
    // The pointer back to the bone must go too, or the gem would still count as hanging from a
    // hand that no longer shows it. The gem itself lives on as the entry at index 1.
    EXPECT_EQ(gem->getParentBone(), nullptr);
}

TEST_F(ArmatureNodeTest, LoopsInTheDataAreCut)
{
    struct Case {
        const char* name;
        std::vector<test::BoneSpec> bones;
        const char* log;
    };
    // The first three cases close a loop through the parent names, of length one, two and three.
    // The last has a sound bone tree, but its display names the armature being built. None of them
    // may fail the creation or drop a bone: the loop is cut and a line is logged.
    const std::vector<Case> cases = {
        {"own parent", {{"a", "a", 0, 0, 0, {"red.png"}}}, "closes a loop"},
        {"two bones", {{"a", "b", 0, 0, 0, {"red.png"}}, {"b", "a", 0, 0, 0, {"red.png"}}}, "closes a loop"},
        {"three bones", {{"a", "c", 0, 0, 0, {}}, {"b", "a", 0, 0, 0, {}}, {"c", "b", 0, 0, 0, {}}}, "closes a loop"},
        {"itself nested", {{"a", "", 0, 0, 0, {"loop@"}}}, "contains itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addArmature("loop", c.bones);
        mica::test::LogCapture log;
        Armature* armature = Armature::create("loop");
        ASSERT_NE(armature, nullptr);
        EXPECT_TRUE(log.contains(c.log));
        EXPECT_EQ(armature->getBoneDic().size(), static_cast<long>(c.bones.size()));
        // Every bone is reached exactly once from the roots.
        long reached = 0;
        // A walk from the roots with an explicit stack. A bone missing from it would hang from
        // nothing and get no update; one counted twice would have two parents.
        std::vector<Bone*> open(armature->getRootBones().begin(), armature->getRootBones().end());
        // The bound ends the walk if a loop is still there: it stops after 11 bones, and the
        // comparison below fails instead of the test hanging.
        while (!open.empty() && reached <= 10) {
            Bone* bone = open.back();
            open.pop_back();
            ++reached;
            for (mica::Node* child : bone->getChildBones())
                open.push_back(static_cast<Bone*>(child));
        }
        EXPECT_EQ(reached, static_cast<long>(c.bones.size()));
        // An update and a draw must both come back, since they go down the tree and the nested
        // displays and would recurse without end over a loop that was left in.
        armature->update(1.0f / 60);
        clearFrame();
        renderNode(armature);
        // Each case registers other bones under the same name "loop", so the shared data is thrown
        // away before the next one.
        ArmatureDataManager::destroyInstance();
    }
}

// A file sets how deep its bones go: one parent chain of 100,000 is built in one pass (no
// recursion, no walk per bone), and the bones past the depth allowed are left out in one line.
TEST_F(ArmatureNodeTest, BonesPastTheDepthAllowedAreLeftOutInOneLine)
{
    constexpr int kBones = 100000;
    std::vector<test::BoneSpec> chain;
    chain.reserve(kBones);
    // Bone b0 is the root and each later bone names the one before it, one unit further in x. So
    // bone bN has depth N and sits at x = N + 1 in the armature, which the last check uses.
    for (int i = 0; i < kBones; ++i)
        chain.push_back({"b" + std::to_string(i), i == 0 ? "" : "b" + std::to_string(i - 1), 1, 0, 0, {}});
    addArmature("chain", chain);

    struct Case {
        const char* setting;
        int kept;
    };
    // Depth is counted from 0 at the root, so a limit of 3 keeps b0 to b3, four bones. A null
    // setting leaves the default limit in force, which keeps one bone more than its value for the
    // same reason.
    for (const Case& c : {Case{nullptr, Armature::kDefaultMaxBoneDepth + 1}, Case{"3", 4}}) {
        SCOPED_TRACE(c.kept);
        if (c.setting)
            mica::Settings::getInstance()->set(Armature::kMaxBoneDepthSetting, c.setting);
        mica::test::LogCapture log;
        Armature* armature = Armature::create("chain");
        // The limit has been applied by the time create returns, so the setting is taken back at
        // once, before an assertion can leave the test and pass it on to the next one.
        mica::Settings::getInstance()->unset(Armature::kMaxBoneDepthSetting);
        ASSERT_NE(armature, nullptr);
        EXPECT_EQ(armature->getBoneDic().size(), c.kept);
        EXPECT_NE(armature->getBone("b" + std::to_string(c.kept - 1)), nullptr);
        EXPECT_EQ(armature->getBone("b" + std::to_string(c.kept)), nullptr);
        std::vector<std::string> told;
        // Other messages may be logged as well, so only the lines about depth are gathered. There
        // must be one for the whole armature and not one per bone, which would be close to 100,000
        // lines.
        for (const std::string& line : log.lines())
            if (line.find("deeper than") != std::string::npos)
                told.push_back(line);
        ASSERT_EQ(told.size(), 1u);
        // The line names the number left out, the armature and the setting to raise: with the
        // limit at 3 that is 100000 - 4, so "99996 bones of "chain"".
        EXPECT_NE(told[0].find(std::to_string(kBones - c.kept) + " bones of \"chain\""), std::string::npos);
        EXPECT_NE(told[0].find(Armature::kMaxBoneDepthSetting), std::string::npos);
        armature->update(1.0f / 60);
        // The deepest bone kept has gathered one unit from every bone above it and its own: with
        // four bones, b3 sits at x 4. This shows that the whole chain was updated and not only
        // linked. Entry 12 of the matrix is the x translation.
        EXPECT_FLOAT_EQ(armature->getBone("b" + std::to_string(c.kept - 1))->getNodeToArmatureTransform().m[12],
                        static_cast<float>(c.kept));
    }
}

// Scripts build bone trees too: a bone that would lie past the depth allowed is refused, added
// or moved, and the tree stays as it was.
TEST_F(ArmatureNodeTest, ScriptsCannotStackBonesPastTheDepthAllowed)
{
    mica::Settings::getInstance()->set(Armature::kMaxBoneDepthSetting, "3");
    Armature* armature = Armature::create();
    ASSERT_NE(armature, nullptr);
    mica::test::LogCapture log;
    // With a limit of 3, c0 to c3 take depths 0 to 3 and are accepted. c4 would be at depth 4 and
    // is refused, so looking it up gives null.
    for (int i = 0; i < 5; ++i)
        armature->addBone(Bone::create("c" + std::to_string(i)), i == 0 ? "" : "c" + std::to_string(i - 1));
    EXPECT_EQ(armature->getBoneDic().size(), 4);
    EXPECT_EQ(armature->getBone("c4"), nullptr);
    EXPECT_TRUE(log.contains(Armature::kMaxBoneDepthSetting));

    // A small tree of two bones. Moving x also moves y, so the depth check has to count the
    // deepest bone below the one being moved, not only that bone.
    Bone* x = Bone::create("x");
    Bone* y = Bone::create("y");
    armature->addBone(x, "");
    armature->addBone(y, "x");
    // The refusal of c4 has already logged the setting's name, so the log is emptied to make the
    // next check speak for the refused move alone.
    log.clear();
    armature->changeBoneParent(x, "c2");
    EXPECT_EQ(x->getParentBone(), nullptr) << "x and y below c2 would reach depth 4";
    EXPECT_TRUE(log.contains(Armature::kMaxBoneDepthSetting));
    // Below c1, which is at depth 1, x comes to depth 2 and y to depth 3, just within the limit,
    // so the same call is accepted one step higher up.
    armature->changeBoneParent(x, "c1");
    EXPECT_EQ(x->getParentBone(), armature->getBone("c1"));
    mica::Settings::getInstance()->unset(Armature::kMaxBoneDepthSetting);
    armature->update(1.0f / 60);
}

// Where a bone is in the world is where its skin is drawn: the armature's transform after the
// bone's, however the armature is moved, turned and scaled.
TEST_F(ArmatureNodeTest, ABonesWorldTransformIsWhereItsSkinIsDrawn)
{
    Armature* armature = figure();
    armature->setRotation(30);
    // An uneven scale outside a turned bone shears what the bone shows. That is why whole matrices
    // are compared below: a position and an angle alone would not tell a wrong order of
    // multiplication.
    armature->setScale(2, 1.5f);
    scene->addChild(armature);
    armature->update(0);
    for (const char* name : {"hips", "torso", "head", "arm"}) {
        SCOPED_TRACE(name);
        Bone* bone = armature->getBone(name);
        // Entries 12 and 13 are the translation, so the bone's origin in the armature's space can
        // be read off and carried to the world by the armature itself. This gives an answer that
        // does not use the bone's own world functions.
        const mica::Mat4& toArmature = bone->getNodeToArmatureTransform();
        const Vec2 drawn = armature->convertToWorldSpace(Vec2(toArmature.m[12], toArmature.m[13]));
        const Vec2 origin = bone->convertToWorldSpace(Vec2::ZERO);
        EXPECT_NEAR(origin.x, drawn.x, 1e-3);
        EXPECT_NEAR(origin.y, drawn.y, 1e-3);

        Skin* skin = bone->getDisplayManager()->getDisplayRenderSkin();
        ASSERT_NE(skin, nullptr);
        // The skin's node-to-parent transform is in the armature's space and already contains the
        // bone's. Multiplying by the inverse of the bone's transform leaves the skin as seen from
        // the bone, and the bone's world transform put in front must then give the skin's world
        // transform again.
        const mica::Mat4 skinInBone = toArmature.getInversed() * skin->getNodeToParentTransform();
        const mica::Mat4 viaBone = bone->getNodeToWorldTransform() * skinInBone;
        const mica::Mat4 skinWorld = skin->getNodeToWorldTransform();
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(viaBone.m[i], skinWorld.m[i], 1e-3) << "entry " << i;
        const Vec2 back = bone->convertToNodeSpace(drawn);
        EXPECT_NEAR(back.x, 0, 1e-3);
        EXPECT_NEAR(back.y, 0, 1e-3);
        // Both forms of the world transform, of the bone and of its skin, agree.
        for (const mica::Node* node : {static_cast<const mica::Node*>(bone), static_cast<const mica::Node*>(skin)}) {
            mica::Mat4 affine;
            mica::CGAffineToGL(node->getNodeToWorldAffineTransform(), affine.m);
            const mica::Mat4 full = node->getNodeToWorldTransform();
            // The six entries a 2D affine transform fills in a 4 by 4 matrix: the two axes and the
            // translation. The others carry nothing that the affine form could disagree on.
            for (int i : {0, 1, 4, 5, 12, 13})
                EXPECT_NEAR(affine.m[i], full.m[i], 1e-3) << (node == bone ? "bone" : "skin") << " entry " << i;
        }
    }
}

// A bone of an armature shown by another's bone is drawn in the outer armature's space: its
// world questions answer there, with the outer armature moved, turned and scaled.
TEST_F(ArmatureNodeTest, ANestedArmaturesBonesAreWhereTheyAreDrawn)
{
    addArmature("sword", {{"grip", "", 4, 2, 0.3f, {"green.png"}}});
    addArmature("holder", {{"body", "", 0, 0, 0, {"blue.png"}}, {"hand", "body", 20, 10, 0.5f, {"sword@"}}});
    Armature* outer = Armature::create("holder");
    ASSERT_NE(outer, nullptr);
    outer->getBone("hand")->changeDisplayWithIndex(0, false);
    Armature* inner = outer->getBone("hand")->getChildArmature();
    ASSERT_NE(inner, nullptr);
    // getDrawingArmature climbs through the bones that show an armature up to the one whose space
    // everything is drawn in, and an armature shown by no bone gives itself.
    EXPECT_EQ(inner->getDrawingArmature(), outer);
    EXPECT_EQ(outer->getDrawingArmature(), outer);
    mica::Node* holder = mica::Node::create();
    // An offset of hundreds on the holder, against bone offsets of at most 20, makes an answer
    // that stops at the inner or outer armature miss by far more than the tolerance.
    holder->setPosition(300, 200);
    scene->addChild(holder);
    holder->addChild(outer);
    outer->setRotation(20);
    outer->setScale(1.5f, 2);
    outer->update(0);

    Bone* grip = inner->getBone("grip");
    // For a bone of a nested armature this transform leads to the outermost armature's space, not
    // to the nested one's. So the origin has to go through outer, and converting it through inner
    // would count the hand's pose twice.
    const mica::Mat4& toOuter = grip->getNodeToArmatureTransform();
    const Vec2 drawn = outer->convertToWorldSpace(Vec2(toOuter.m[12], toOuter.m[13]));
    const Vec2 origin = grip->convertToWorldSpace(Vec2::ZERO);
    EXPECT_NEAR(origin.x, drawn.x, 1e-3);
    EXPECT_NEAR(origin.y, drawn.y, 1e-3);
    const Vec2 back = grip->convertToNodeSpace(drawn);
    EXPECT_NEAR(back.x, 0, 1e-3);
    EXPECT_NEAR(back.y, 0, 1e-3);

    // The skin's centre, where it is drawn, hits the inner bone.
    Skin* skin = grip->getDisplayManager()->getDisplayRenderSkin();
    ASSERT_NE(skin, nullptr);
    const mica::Size size = skin->getContentSize();
    // The skin's node-to-parent transform also ends in the outer armature's space, so the centre
    // is worked out through outer, then given back to the skin's own conversion and to the inner
    // armature's hit test. All three must agree.
    const Vec2 centre = outer->convertToWorldSpace(
        mica::PointApplyTransform(Vec2(size.width / 2, size.height / 2), skin->getNodeToParentTransform()));
    const Vec2 inSkin = skin->convertToNodeSpace(centre);
    EXPECT_NEAR(inSkin.x, size.width / 2, 1e-3);
    EXPECT_NEAR(inSkin.y, size.height / 2, 1e-3);
    EXPECT_EQ(boneAt(inner, centre.x, centre.y), "grip");
}

// Nodes under a nested armature are drawn in the outermost armature's space, not in the nested
// armature's own: their world questions answer where they are drawn, and a physics body on one
// sits there, in the world the outermost armature is in.
TEST_F(ArmatureNodeTest, NodesUnderANestedArmatureAreWhereTheyAreDrawn)
{
    addArmature("sword", {{"grip", "", 4, 2, 0.3f, {"green.png"}}});
    addArmature("holder", {{"body", "", 0, 0, 0, {"blue.png"}}, {"hand", "body", 20, 10, 0.5f, {"sword@"}}});
    Armature* outer = Armature::create("holder");
    ASSERT_NE(outer, nullptr);
    outer->getBone("hand")->changeDisplayWithIndex(0, false);
    Armature* inner = outer->getBone("hand")->getChildArmature();
    ASSERT_NE(inner, nullptr);
    // Gives the nested armature a position of its own on the hand, so that leaving it out, or
    // applying it twice, shows up in the nodes below it.
    inner->setPosition(7, -3);
    mica::Scene* physicsScene = mica::Scene::createWithPhysics();
    ASSERT_NE(physicsScene, nullptr);
    mica::Node* holder = mica::Node::create();
    holder->setPosition(300, 200);
    physicsScene->addChild(holder);
    holder->addChild(outer);
    outer->setRotation(20);
    outer->setScale(1.5f, 2);

    mica::Node* child = mica::Node::create();
    child->setContentSize(mica::Size(6, 4));
    child->setPosition(5, 6);
    inner->addChild(child);
    mica::Node* grandchild = mica::Node::create();
    grandchild->setPosition(3, -2);
    grandchild->setRotation(-35);
    grandchild->setScale(0.5f);
    // The grandchild has no direct tie to the armature: its answers must come through its parent,
    // so the rule has to hold for the whole subtree and not only for the armature's own children.
    child->addChild(grandchild);
    outer->update(0);
    renderNode(holder);

    for (mica::Node* node : {child, grandchild}) {
        SCOPED_TRACE(node == child ? "child" : "grandchild");
        // The model-view matrix is the one the node was given in the render just above, which
        // makes it the reference. The order matters: without the update and the render before this
        // loop it would hold an older pose or none.
        const mica::Mat4& drawn = node->getModelViewTransform();
        const mica::Mat4 world = node->getNodeToWorldTransform();
        mica::Mat4 affine;
        mica::CGAffineToGL(node->getNodeToWorldAffineTransform(), affine.m);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(world.m[i], drawn.m[i], 1e-3) << "entry " << i;
        for (int i : {0, 1, 4, 5, 12, 13})
            EXPECT_NEAR(affine.m[i], drawn.m[i], 1e-3) << "entry " << i;
        const Vec2 origin = node->convertToWorldSpace(Vec2::ZERO);
        EXPECT_NEAR(origin.x, drawn.m[12], 1e-3);
        EXPECT_NEAR(origin.y, drawn.m[13], 1e-3);
        const Vec2 back = node->convertToNodeSpace(Vec2(drawn.m[12], drawn.m[13]));
        EXPECT_NEAR(back.x, 0, 1e-3);
        EXPECT_NEAR(back.y, 0, 1e-3);
    }

    mica::PhysicsBody* body = mica::PhysicsBody::createBox(mica::Size(6, 4));
    ASSERT_NE(body, nullptr);
    body->setDynamic(false);
    // The body is attached after the tree is in the scene, so it must find the world by way of the
    // outermost armature, although the nested one is reached through a bone and not as an ordinary
    // child.
    child->setPhysicsBody(body);
    EXPECT_EQ(body->getWorld(), physicsScene->getPhysicsWorld()) << "in the world the outer armature is in";
    const Vec2 centre = child->convertToWorldSpace(child->getAnchorPointInPoints());
    EXPECT_NEAR(body->getPosition().x, centre.x, 1e-3);
    EXPECT_NEAR(body->getPosition().y, centre.y, 1e-3);
    // The holder stands at x 300, so a body placed in the nested armature's own space would lie
    // near the origin and fail here, even if the two conversions agreed with each other.
    EXPECT_GT(centre.x, 250.0f);
    // No update or render follows this move: the body has to follow its node's setPosition
    // straight away, through the same chain of transforms.
    child->setPosition(8, 9);
    const Vec2 moved = child->convertToWorldSpace(child->getAnchorPointInPoints());
    EXPECT_NEAR(body->getPosition().x, moved.x, 1e-3);
    EXPECT_NEAR(body->getPosition().y, moved.y, 1e-3);
}

/// A node that keeps the model-view matrix it was last drawn with.
class RecordingNode : public mica::Node {
public:
    // The node comes back autoreleased, so a test that empties the pool must retain it first or
    // have a parent hold it. The content size of 6 by 4 matches the boxes the tests use as bodies
    // and the fixed points expectWhereDrawn probes.
    static RecordingNode* create(const char* name, Vec2 position, float rotation, Vec2 scale)
    {
        auto* node = new RecordingNode();
        node->init();
        node->autorelease();
        node->setName(name);
        node->setContentSize(mica::Size(6, 4));
        node->setPosition(position);
        node->setRotation(rotation);
        node->setScale(scale.x, scale.y);
        return node;
    }
    void draw(mica::Renderer* /*renderer*/, const mica::Mat4& transform, uint32_t /*flags*/) override
    {
        drawn = transform;
        ++draws;
    }
    mica::Mat4 drawn;
    // Counts the draw calls over the node's life. Tests compare it before and after a render to
    // show that a node was drawn once or not at all, and reset it to show that a matrix is fresh.
    int draws{0};
};

/// Every world question of `node` against the matrix it was drawn with.
void expectWhereDrawn(RecordingNode* node)
{
    SCOPED_TRACE(node->getName());
    // Before its first draw the stored matrix means nothing, so the checks stop. A fatal assertion
    // leaves only this helper; the test that called it goes on.
    ASSERT_GT(node->draws, 0);
    const mica::Mat4& drawn = node->drawn;
    const mica::Mat4 world = node->getNodeToWorldTransform();
    mica::Mat4 affine;
    mica::CGAffineToGL(node->getNodeToWorldAffineTransform(), affine.m);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(world.m[i], drawn.m[i], 1e-3) << "entry " << i;
    for (int i : {0, 1, 4, 5, 12, 13})
        EXPECT_NEAR(affine.m[i], drawn.m[i], 1e-3) << "affine entry " << i;
    // Carries a point from node space to the world by the drawn matrix alone. The last coordinate
    // 1 makes the translation count; with 0 the point would be treated as a direction.
    const auto drawnAt = [&](Vec2 p) {
        mica::Vec3 out;
        drawn.transformVector(p.x, p.y, 0, 1, &out);
        return Vec2(out.x, out.y);
    };
    const Vec2 anchor = node->getAnchorPointInPoints();
    // Three points, since a wrong turn or scale still maps one point correctly when only the
    // translation is right. Each is taken to the world and back, so both directions are checked.
    for (const Vec2 p : {Vec2(0, 0), Vec2(5, -2), Vec2(-3, 7)}) {
        const Vec2 w = node->convertToWorldSpace(p);
        EXPECT_NEAR(w.x, drawnAt(p).x, 1e-3);
        EXPECT_NEAR(w.y, drawnAt(p).y, 1e-3);
        const Vec2 back = node->convertToNodeSpace(drawnAt(p));
        EXPECT_NEAR(back.x, p.x, 1e-3);
        EXPECT_NEAR(back.y, p.y, 1e-3);
        // The AR forms measure from the anchor point instead of the node's corner, so point p
        // there is p + anchor in node space.
        const Vec2 wAR = node->convertToWorldSpaceAR(p);
        EXPECT_NEAR(wAR.x, drawnAt(p + anchor).x, 1e-3);
        EXPECT_NEAR(wAR.y, drawnAt(p + anchor).y, 1e-3);
        const Vec2 backAR = node->convertToNodeSpaceAR(drawnAt(p + anchor));
        EXPECT_NEAR(backAR.x, p.x, 1e-3);
        EXPECT_NEAR(backAR.y, p.y, 1e-3);
    }
    // A hit test in node space: the drawn centre is on the node, a point past its corner is not.
    const mica::Rect area(Vec2::ZERO, node->getContentSize());
    // The points are fixed for a node of 6 by 4: (3, 2) is its middle and (7, 5) lies one unit
    // beyond the far corner. A node of another size would need other points.
    EXPECT_TRUE(area.containsPoint(node->convertToNodeSpace(drawnAt(Vec2(3, 2)))));
    EXPECT_FALSE(area.containsPoint(node->convertToNodeSpace(drawnAt(Vec2(7, 5)))));
    if (mica::PhysicsBody* body = node->getPhysicsBody()) {
        // A body sits at its node's anchor point and not at its corner. The tolerance is ten times
        // wider than for the matrices.
        EXPECT_NEAR(body->getPosition().x, drawnAt(anchor).x, 1e-2);
        EXPECT_NEAR(body->getPosition().y, drawnAt(anchor).y, 1e-2);
        // A mirrored node has no one turn.
        if (drawn.m[0] * drawn.m[5] - drawn.m[1] * drawn.m[4] > 0) {
            // The first column of the matrix is the node's x axis in the world. The minus sign is
            // there because rotation is counted clockwise in degrees, while atan2 counts
            // counter-clockwise in radians. A scale of (-1, 0.5) gives a determinant of -0.5, so
            // the mirrored case does not come here.
            const float turn = -std::atan2(drawn.m[1], drawn.m[0]) * 57.29578f;
            // Angles that differ by full turns are equal: 350 against -10 differs by 360, which
            // remainder folds to 0. A plain comparison would fail there.
            EXPECT_NEAR(std::remainder(body->getRotation() - turn, 360.0f), 0, 1e-2);
        }
    }
}

// Nodes shown by bones, hung under them or under nested armatures, once or twice nested: every
// world question and every physics body answers where the node is drawn, whatever the outer
// armature's placement and the bones' pose.
TEST_F(ArmatureNodeTest, EveryNodeShownInAnArmatureIsWhereItIsDrawn)
{
    addArmature("gem", {{"facet", "", 2, 1, 0.2f, {"red.png"}}});
    addArmature("sword", {{"grip", "", 4, 2, 0.3f, {"green.png"}}, {"pommel", "grip", 3, 1, -0.4f, {"gem@"}}});
    addArmature("holder", {{"body", "", 0, 0, 0, {"blue.png"}}, {"hand", "body", 20, 10, 0.5f, {"sword@"}}});
    Armature* outer = Armature::create("holder");
    ASSERT_NE(outer, nullptr);
    outer->getBone("hand")->changeDisplayWithIndex(0, false);
    Armature* sword = outer->getBone("hand")->getChildArmature();
    ASSERT_NE(sword, nullptr);
    sword->getBone("pommel")->changeDisplayWithIndex(0, false);
    Armature* gem = sword->getBone("pommel")->getChildArmature();
    ASSERT_NE(gem, nullptr);
    // The nested armatures get a move and a turn of their own, on top of what their bones give
    // them, so that every level adds something that could be lost.
    sword->setPosition(7, -3);
    gem->setRotation(15);

    mica::Scene* physicsScene = mica::Scene::createWithPhysics();
    ASSERT_NE(physicsScene, nullptr);
    mica::PhysicsWorld* world = physicsScene->getPhysicsWorld();
    world->setAutoStep(false);
    mica::Node* holder = mica::Node::create();
    holder->setPosition(300, 200);
    physicsScene->addChild(holder);

    // Filled in the order of the calls below, each shown node followed by its child: 0 and 1 on
    // the body bone, 2 and 3 on the grip, 4 and 5 on the facet, then 6 under the sword and 7 under
    // the gem. Later steps pick nodes by these indexes, so the order must stay.
    std::vector<RecordingNode*> nodes;
    const auto make = [&](const char* name, Vec2 position, float rotation, Vec2 scale) {
        RecordingNode* node = RecordingNode::create(name, position, rotation, scale);
        nodes.push_back(node);
        return node;
    };
    // Each bone keeps its own display at index 0 and takes the node at 1. The child hung below the
    // node checks that whatever holds for a display also holds for nodes the armature does not
    // know about.
    const auto show = [&](Bone* bone, RecordingNode* node) {
        bone->addDisplay(node, 1);
        bone->changeDisplayWithIndex(1, true);
        node->addChild(make((node->getName() + " child").c_str(), Vec2(3, -2), -35, Vec2(0.5f, 0.5f)));
    };
    show(outer->getBone("body"), make("on a bone", Vec2(4, 5), 10, Vec2(1, 1.5f)));
    show(sword->getBone("grip"), make("on a nested bone", Vec2(-2, 1), 30, Vec2(2, 1)));
    show(gem->getBone("facet"), make("on a twice nested bone", Vec2(1, 1), -20, Vec2(1, 1)));
    sword->addChild(make("under a nested armature", Vec2(5, 6), 0, Vec2(1, 1)));
    gem->addChild(make("under a twice nested armature", Vec2(-4, 2), 45, Vec2(1.5f, 1)));
    // Half the bodies come before the armature is in the scene, half after.
    for (size_t i = 0; i < nodes.size(); i += 2)
        nodes[i]->setPhysicsBody(mica::PhysicsBody::createBox(mica::Size(6, 4)));
    holder->addChild(outer);
    // Even indexes are the three shown nodes and the sword's child, odd ones their children and
    // the gem's child. So a body may arrive with the tree or find the tree already in the scene,
    // and must end in the same world.
    for (size_t i = 1; i < nodes.size(); i += 2)
        nodes[i]->setPhysicsBody(mica::PhysicsBody::createBox(mica::Size(6, 4)));

    struct Case {
        const char* what;
        float rotation;
        Vec2 scale;
        Vec2 handOffset; // a script's offset on the hand bone, on top of its pose
    };
    // The mirrored case has a negative determinant, so its bodies are checked for place but not
    // for turn. The last case moves the hand itself, which must carry the sword, the gem and all
    // they show.
    const Case cases[] = {
        {"turned and stretched", 20, {1.5f, 2}, {0, 0}},
        {"quarter turn", -90, {1, 1}, {0, 0}},
        {"mirrored", 135, {-1, 0.5f}, {0, 0}},
        {"hand moved", 20, {1.5f, 2}, {6, -4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        outer->setRotation(c.rotation);
        outer->setScale(c.scale.x, c.scale.y);
        Bone* hand = outer->getBone("hand");
        hand->setPosition(c.handOffset);
        // The bone's own position is read only when its transform is worked out again, so the flag
        // has to be set before the update.
        hand->setTransformDirty(true);
        outer->update(0);
        renderNode(holder);
        for (RecordingNode* node : nodes) {
            EXPECT_EQ(node->getPhysicsBody()->getWorld(), world) << node->getName();
            expectWhereDrawn(node);
        }
    }

    // The world steps: falling bodies do not move their nodes, and the pose puts them back.
    std::vector<Vec2> before;
    for (RecordingNode* node : nodes)
        before.push_back(node->getPosition());
    // Half a second under gravity is long enough for a free body to fall well away, so a body that
    // wrote its place back would visibly move its node.
    world->step(0.5f);
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i]->getPosition(), before[i]) << nodes[i]->getName();
        EXPECT_FLOAT_EQ(nodes[i]->getRotation(), nodes[i]->getRotationSkewX()) << nodes[i]->getName();
    }
    outer->update(0);
    renderNode(holder);
    for (RecordingNode* node : nodes)
        expectWhereDrawn(node);

    // The bodies leave and come back with the outermost armature.
    holder->removeChild(outer, false);
    // The bodies hang from nodes several bones and armatures below the one removed, so leaving the
    // scene has to reach down through shown displays as well as children.
    for (RecordingNode* node : nodes)
        EXPECT_EQ(node->getPhysicsBody()->getWorld(), nullptr) << node->getName();
    holder->addChild(outer);
    for (RecordingNode* node : nodes)
        EXPECT_EQ(node->getPhysicsBody()->getWorld(), world) << node->getName();

    // A display no longer shown leaves the world, with the nodes under it; shown again, it comes back.
    Bone* grip = sword->getBone("grip");
    // Index 2 is the node the grip shows and index 3 is its child, by the order in which they were
    // made above.
    RecordingNode* onGrip = nodes[2];
    grip->changeDisplayWithIndex(0, true);
    EXPECT_EQ(onGrip->getPhysicsBody()->getWorld(), nullptr);
    EXPECT_EQ(nodes[3]->getPhysicsBody()->getWorld(), nullptr);
    // With no bone showing it the node has no drawing parent, and it never had an ordinary one, so
    // its world place shrinks to its own transform.
    EXPECT_EQ(onGrip->getDrawingParent(), nullptr);
    EXPECT_EQ(onGrip->convertToWorldSpace(Vec2::ZERO), mica::PointApplyTransform(Vec2::ZERO, onGrip->getNodeToParentTransform()))
        << "not drawn: only its own transform";
    grip->changeDisplayWithIndex(1, true);
    EXPECT_EQ(onGrip->getPhysicsBody()->getWorld(), world);
    EXPECT_EQ(nodes[3]->getPhysicsBody()->getWorld(), world);
    outer->update(0);
    renderNode(holder);
    for (RecordingNode* node : nodes)
        expectWhereDrawn(node);
}

/// The node-to-parent transform a node with `node`'s own properties has, placed by a bone's
/// armature-space transform or by its parent alone.
mica::Mat4 ownTransform(const mica::Node* node, const mica::Mat4* byBone)
{
    mica::Node* plain = mica::Node::create();
    plain->setContentSize(node->getContentSize());
    plain->setAnchorPoint(node->getAnchorPoint());
    plain->setPosition(node->getPosition());
    plain->setRotation(node->getRotation());
    plain->setScale(node->getScaleX(), node->getScaleY());
    if (byBone) {
        mica::Mat4 copy = *byBone;
        plain->setAdditionalTransform(&copy);
    }
    return plain->getNodeToParentTransform();
}

void expectMatrixNear(const mica::Mat4& actual, const mica::Mat4& expected, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-3) << what << ", entry " << i;
}

// One game node handed around two bones of one armature and a bone of another, in every order
// of three steps among showing it (by index or by name), hiding it, taking it out of the list,
// the bone taken out of its armature, the other armature freed, and the armature leaving the
// scene and coming back. It is drawn once, by the bone that took it up last of those still
// showing it, and answers where it is drawn; its body is there, in that armature's world. No
// bone showing it, it is drawn nowhere, placed by its own parent alone, out of the world, and
// put into the scene it is drawn and its body lies where it is put.
TEST_F(ArmatureNodeTest, ANodeHandedBetweenBonesIsWhereTheLastOneShowingItDrawsIt)
{
    addArmature("hands", {{"hand", "", 20, 10, 0.5f, {"red.png"}}, {"foot", "", -5, 3, -0.3f, {"blue.png"}}});
    // The values index opNames and are also the digits a sequence is made of, so both lists must
    // keep the same order and kOps must equal their length.
    enum Op { ShowA, ShowFoot, ShowB, HideA, RemoveA, HideB, ShowBByName, RemoveBoneA, FreeB, LeaveAndComeBack };
    const char* const opNames[] = {"show on A's hand",     "show on A's foot",  "show on B's hand",
                                   "hide on A's hand",     "remove from A's hand", "hide on B's hand",
                                   "show on B's hand by name", "A's hand bone removed", "B freed",
                                   "A leaves the scene and comes back"};
    constexpr int kOps = 10;
    enum BodyKind { NoBody, StaticBody, DynamicBody };
    constexpr float kFrame = 16666666 / 1e9f;

    for (int sequence = 0; sequence < kOps * kOps * kOps; ++sequence) {
        // The sequence number is read as three digits in base 10. For example 128 gives 1, 2 and
        // 8: show on A's foot, show on B's hand, free B. Running up to 1000 covers every ordered
        // triple, repeats included.
        const int ops[] = {sequence / (kOps * kOps), sequence / kOps % kOps, sequence % kOps};
        // Takes turns among no body, a static and a dynamic one. 128 % 3 is 2, a dynamic body.
        // Each sequence runs with one kind only, which keeps the count at 1000.
        const BodyKind bodyKind = static_cast<BodyKind>(sequence % 3);
        std::string name = std::to_string(sequence) + ":";
        for (int op : ops)
            name += std::string(" ") + opNames[op] + ";";
        SCOPED_TRACE(name);

        mica::Scene* physicsScene = mica::Scene::createWithPhysics();
        ASSERT_NE(physicsScene, nullptr);
        // The pool is emptied further down, which would free the scene at once without this. The
        // release at the end of the round is its counterpart, as is the one for the node.
        physicsScene->retain();
        mica::PhysicsWorld* world = physicsScene->getPhysicsWorld();
        world->setAutoStep(false);
        mica::Node* holderA = mica::Node::create();
        holderA->setPosition(300, 200);
        physicsScene->addChild(holderA);
        mica::Node* holderB = mica::Node::create();
        holderB->setPosition(120, 60);
        physicsScene->addChild(holderB);
        Armature* a = Armature::create("hands");
        Armature* b = Armature::create("hands");
        ASSERT_TRUE(a && b);
        a->setRotation(20);
        a->setScale(1.5f, 2);
        b->setRotation(-40);
        b->setScale(0.8f);
        holderA->addChild(a);
        holderB->addChild(b);
        RecordingNode* node = RecordingNode::create("shown", Vec2(4, 5), 10, Vec2(1, 1.5f));
        node->retain();
        if (bodyKind != NoBody) {
            mica::PhysicsBody* body = mica::PhysicsBody::createBox(mica::Size(6, 4));
            body->setDynamic(bodyKind == DynamicBody);
            node->setPhysicsBody(body);
        }
        // Only the parents hold what the test made: B goes when its holder lets it go.
        mica::PoolManager::getInstance()->getCurrentPool()->clear();

        Bone* handA = a->getBone("hand");
        Bone* footA = a->getBone("foot");
        Bone* handB = b->getBone("hand");
        // The model: the bones showing the node, in the order they took it up.
        std::vector<Bone*> showing;
        std::vector<Bone*> listing; // bones whose display list holds the node at index 1
        const auto has = [](const std::vector<Bone*>& list, Bone* bone) {
            return std::find(list.begin(), list.end(), bone) != list.end();
        };
        // Takes out every copy of the bone: showing on the same bone twice puts it into listing
        // twice, and one removal must clear both.
        const auto drop = [](std::vector<Bone*>& list, Bone* bone) {
            list.erase(std::remove(list.begin(), list.end(), bone), list.end());
        };
        // Runs the operation on the real bone and mirrors it in the two lists. A null bone stands
        // for one that is already gone, so later steps of the sequence pass over it.
        const auto show = [&](Bone* bone, bool byName) {
            if (bone == nullptr)
                return;
            if (byName) {
                // The node's entry is the only one without a name.
                if (!has(listing, bone) || has(showing, bone))
                    return;
                bone->changeDisplayWithName("", true);
            } else {
                // Index 1 is past the end the first time, so the node is appended behind the
                // bone's own sprite; after that it replaces the entry. Forcing the change makes a
                // bone that already shows the node take it up anew.
                bone->addDisplay(node, 1);
                bone->changeDisplayWithIndex(1, true);
                listing.push_back(bone);
            }
            drop(showing, bone);
            // Dropped and put at the back even if the bone was already in the list, as the latest
            // to take the node up is the one that must draw it.
            showing.push_back(bone);
        };
        const auto hide = [&](Bone* bone) {
            if (bone == nullptr)
                return;
            // Index 0 is the bone's own sprite, so the bone goes on showing something else while
            // the node stays in its list at index 1.
            bone->changeDisplayWithIndex(0, true);
            drop(showing, bone);
        };
        // Kept outside the loop because its value after the third step decides whether the node is
        // free to be put into the scene at the end.
        Armature* owner = nullptr;
        for (int op : ops) {
            switch (op) {
            case ShowA: show(handA, false); break;
            case ShowFoot: show(footA, false); break;
            case ShowB: show(handB, false); break;
            case HideA: hide(handA); break;
            case HideB: hide(handB); break;
            case ShowBByName: show(handB, true); break;
            case RemoveA:
                // Without this check index 1 might not be the node's entry, and the model would
                // drift from what the bone really holds.
                if (handA && has(listing, handA)) {
                    handA->removeDisplay(1);
                    drop(listing, handA);
                    drop(showing, handA);
                }
                break;
            case RemoveBoneA:
                if (handA) {
                    a->removeBone(handA, false);
                    drop(listing, handA);
                    drop(showing, handA);
                    handA = nullptr;
                }
                break;
            case FreeB:
                if (b) {
                    // The holder has the last reference once the pool is empty, so this destroys B
                    // together with its bones. The drops after it only compare addresses and read
                    // nothing from the bone.
                    holderB->removeChild(b, true);
                    drop(listing, handB);
                    drop(showing, handB);
                    b = nullptr;
                    handB = nullptr;
                }
                break;
            case LeaveAndComeBack:
                // The parent holds the only reference, so without the retain the armature would be
                // freed between leaving the scene and coming back.
                a->retain();
                holderA->removeChild(a, false);
                holderA->addChild(a);
                a->release();
                break;
            }
            for (Armature* armature : {a, b})
                if (armature)
                    armature->update(kFrame);
            world->step(kFrame);
            // Taken just before the render, so the difference counts this frame's draws alone. A
            // node shown by two bones would give 2 if each of them drew it.
            const int drawsBefore = node->draws;
            renderNode(physicsScene);

            SCOPED_TRACE(std::string("after ") + opNames[op]);
            Bone* shower = showing.empty() ? nullptr : showing.back();
            owner = shower ? shower->getArmature() : nullptr;
            if (shower) {
                EXPECT_EQ(node->draws, drawsBefore + 1) << "drawn once";
                EXPECT_EQ(node->getDrawingParent(), owner);
                // The bone's transform is joined with the node's own properties and compared with
                // a plain node set up the same way. This catches a node still placed by a bone
                // that has let it go.
                expectMatrixNear(node->getNodeToParentTransform(),
                                 ownTransform(node, &shower->getNodeToArmatureTransform()), "placed by the bone");
                // The other half of the path: the armature's world transform after the node's own.
                // Armatures A and B stand, turn and scale differently, so being drawn by the wrong
                // one cannot pass.
                expectMatrixNear(node->drawn, owner->getNodeToWorldTransform() * node->getNodeToParentTransform(),
                                 "drawn by its armature");
                expectWhereDrawn(node);
                if (mica::PhysicsBody* body = node->getPhysicsBody())
                    EXPECT_EQ(body->getWorld(), world);
            } else {
                EXPECT_EQ(node->draws, drawsBefore) << "drawn by no armature";
                EXPECT_EQ(node->getDrawingParent(), nullptr);
                expectMatrixNear(node->getNodeToWorldTransform(), ownTransform(node, nullptr), "its own place");
                if (mica::PhysicsBody* body = node->getPhysicsBody())
                    EXPECT_EQ(body->getWorld(), nullptr);
            }
        }

        if (owner == nullptr) {
            const Vec2 before = node->getPosition();
            // With nobody showing it, the node must behave like any other once the game adds it:
            // no trace of a bone's transform may be left, and its body must join the world again.
            node->setPosition(100, 100);
            physicsScene->addChild(node);
            world->step(kFrame);
            renderNode(physicsScene);
            expectMatrixNear(node->drawn, ownTransform(node, nullptr), "put into the scene");
            expectWhereDrawn(node);
            if (mica::PhysicsBody* body = node->getPhysicsBody())
                EXPECT_EQ(body->getWorld(), world);
            node->removeFromParent();
            node->setPosition(before);
        }
        physicsScene->release();
        node->release();
        // One broken rule tends to fail hundreds of sequences, so the run ends at the first, and
        // its name tells which steps to follow.
        if (HasFailure())
            break;
    }
}

// A body, dynamic or static, on a node a waving bone shows moves as the bone moves it: its velocity
// is the drawn place's move over the time the world stepped, gravity builds up no fall, and the steps
// leave it where the node is drawn, at any frame pace and world speed.
TEST_F(ArmatureNodeTest, ABodyOnAShownNodeMovesWithTheBone)
{
    addArmature("waver", {{"hand", "", 20, 10, 0.5f, {"red.png"}}});
    constexpr float kFrame = 16666666 / 1e9f;
    // frames is walked round and round, so one entry means a steady pace and several mean jitter.
    // speed scales the time the world steps in a frame, and substeps cuts that time into parts
    // without changing its sum.
    struct Case {
        const char* name;
        std::vector<float> frames; // repeated
        float speed;
        int substeps;
        bool dynamic{true};
    };
    const Case cases[] = {
        {"host frames", {kFrame}, 1, 1},
        {"static body", {kFrame}, 1, 1, false},
        {"static body, jitter and two substeps", {kFrame * 0.7f, kFrame * 1.3f, kFrame}, 1, 2, false},
        {"jitter", {kFrame * 0.7f, kFrame * 1.3f, kFrame, kFrame * 1.1f}, 1, 1},
        {"slow frames", {kFrame, kFrame * 4}, 1, 1},
        {"three substeps", {kFrame}, 1, 3},
        {"world at twice the speed", {kFrame}, 2, 1},
        {"world at a tenth", {kFrame, kFrame * 1.3f}, 0.1f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mica::Scene* physicsScene = mica::Scene::createWithPhysics();
        ASSERT_NE(physicsScene, nullptr);
        mica::PhysicsWorld* world = physicsScene->getPhysicsWorld();
        world->setSpeed(c.speed);
        world->setSubsteps(c.substeps);
        Armature* armature = Armature::create("waver");
        ASSERT_NE(armature, nullptr);
        armature->setPosition(200, 150);
        armature->setRotation(15);
        physicsScene->addChild(armature);
        RecordingNode* node = RecordingNode::create("held", Vec2(4, 5), 10, Vec2(1, 1));
        mica::PhysicsBody* body = mica::PhysicsBody::createBox(mica::Size(6, 4));
        body->setDynamic(c.dynamic);
        node->setPhysicsBody(body);
        Bone* hand = armature->getBone("hand");
        hand->addDisplay(node, 1);
        hand->changeDisplayWithIndex(1, true);

        // The place a body should have: the anchor point in the world, and the turn in degrees
        // clockwise, read from the x axis of the world matrix.
        const auto drawnPlace = [&] {
            const mica::Mat4 m = node->getNodeToWorldTransform();
            return std::make_pair(node->convertToWorldSpace(node->getAnchorPointInPoints()),
                                  -std::atan2(m.m[1], m.m[0]) * 57.29578f);
        };
        float t = 0;
        auto last = drawnPlace();
        // Runs for four seconds of game time, whatever the pace, so slow frames give fewer rounds.
        // The hand swings along sines of that time, which makes the speed change in size and sign.
        for (int frame = 0; t < 4; ++frame) {
            const float dt = c.frames[static_cast<size_t>(frame) % c.frames.size()];
            t += dt;
            hand->setPosition(Vec2(30 * std::sin(t * 3), 10 * std::cos(t * 2)));
            hand->setRotation(40 * std::sin(t * 4));
            hand->setTransformDirty(true);
            // The pose comes first and the scene's update, which steps the world here, second. The
            // body's velocity is meant to cover the move just made, so the reverse order would be
            // a frame behind.
            armature->update(dt);
            physicsScene->update(dt);
            const auto now = drawnPlace();
            // The world moves the body over dt times its speed, so the velocity has to fit that
            // time. At a tenth of the speed the step is ten times shorter and the velocity needed
            // for the same move ten times greater.
            const float stepped = dt * c.speed;
            const Vec2 velocity = (now.first - last.first) / stepped;
            // The difference is folded into -180 to 180 first, so that a swing across the half
            // turn is not read as almost a full turn the other way. The factor then turns degrees
            // clockwise into radians counter-clockwise, the sense of the body's angular velocity.
            const float turn = std::remainder(now.second - last.second, 360.0f) * -0.017453292f / stepped;
            last = now;
            // The first place was taken before any update, so the first frame has no steady move
            // behind it; it only supplies the start for the second.
            if (frame == 0)
                continue;
            // The allowance grows with the speed: 0.01 at rest and about 1 at a speed of 100. An
            // absolute bound would be too tight for quick moves or too loose for slow ones.
            ASSERT_NEAR(body->getVelocity().x, velocity.x, 1e-2f * (1 + std::fabs(velocity.x))) << "frame " << frame;
            ASSERT_NEAR(body->getVelocity().y, velocity.y, 1e-2f * (1 + std::fabs(velocity.y))) << "frame " << frame;
            ASSERT_NEAR(body->getAngularVelocity(), turn, 1e-2f * (1 + std::fabs(turn))) << "frame " << frame;
            ASSERT_NEAR(body->getPosition().x, now.first.x, 1e-2f) << "frame " << frame;
            ASSERT_NEAR(body->getPosition().y, now.first.y, 1e-2f) << "frame " << frame;
        }
        EXPECT_EQ(node->getPosition(), Vec2(4, 5)) << "the body never moves its node";
        if (!c.dynamic) {
            // Let go and put into the scene, a static body keeps none of the pose's motion.
            hand->changeDisplayWithIndex(0, true);
            // The node still has its own position (4, 5), but the body had been given a velocity
            // each frame to follow the pose. A static body that kept it would creep on after being
            // let go.
            physicsScene->addChild(node);
            physicsScene->update(kFrame);
            EXPECT_EQ(body->getVelocity(), Vec2::ZERO);
            EXPECT_EQ(body->getAngularVelocity(), 0);
        }
    }
}

// A particle display gets the armature only as its parent pointer: freed, the armature leaves
// it none, shown or not, and the game can put the system into a scene.
TEST_F(ArmatureNodeTest, AParticleDisplayOutlivingItsArmatureHasNoParent)
{
    addArmature("hands", {{"hand", "", 20, 10, 0.5f, {"red.png"}}, {"foot", "", -5, 3, -0.3f, {"blue.png"}}});
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "listed");
        Armature* armature = Armature::create("hands");
        ASSERT_NE(armature, nullptr);
        // The pool is emptied before the release, so this is the last reference, and the release
        // really destroys the armature while the particle system is still held.
        armature->retain();
        mica::ParticleSystemQuad* particles = mica::ParticleSystemQuad::createWithTotalParticles(4);
        ASSERT_NE(particles, nullptr);
        particles->retain();
        Bone* hand = armature->getBone("hand");
        hand->addDisplay(particles, 1);
        if (shown)
            hand->changeDisplayWithIndex(1, true);
        // Being listed is enough to get the parent pointer, in contrast to plain nodes, which have
        // a null parent while a bone shows them. So both the shown and the listed system must lose
        // it when the armature goes.
        EXPECT_EQ(particles->getParent(), armature);
        mica::PoolManager::getInstance()->getCurrentPool()->clear();
        armature->release();
        EXPECT_EQ(particles->getParent(), nullptr);
        // A system left with a parent pointer to the freed armature could not be added here; with
        // none it goes in like any new node.
        scene->addChild(particles);
        EXPECT_EQ(particles->getParent(), scene);
        particles->removeFromParent();
        particles->release();
    }
}

// A widget shown by a twice nested bone is hit where it is drawn, and only there.
TEST_F(ArmatureNodeTest, AWidgetShownByANestedBoneIsHitWhereItIsDrawn)
{
    addArmature("gem", {{"facet", "", 2, 1, 0.2f, {"red.png"}}});
    addArmature("sword", {{"grip", "", 4, 2, 0.3f, {"gem@"}}});
    addArmature("holder", {{"hand", "", 20, 10, 0.5f, {"sword@"}}});
    Armature* outer = Armature::create("holder");
    ASSERT_NE(outer, nullptr);
    outer->getBone("hand")->changeDisplayWithIndex(0, false);
    Armature* sword = outer->getBone("hand")->getChildArmature();
    ASSERT_NE(sword, nullptr);
    sword->getBone("grip")->changeDisplayWithIndex(0, false);
    Armature* gem = sword->getBone("grip")->getChildArmature();
    ASSERT_NE(gem, nullptr);
    mica::ui::Widget* button = mica::ui::Widget::create();
    // The hit points below are in the button's own 10 by 6 space: (5, 3) is the middle, (9.5, 0.5)
    // is just inside a corner, (11, 3) is one unit past the right edge and (5, -1) one below the
    // bottom.
    button->setContentSize(mica::Size(10, 6));
    button->setPosition(Vec2(3, 1));
    gem->getBone("facet")->addDisplay(button, 1);
    gem->getBone("facet")->changeDisplayWithIndex(1, true);
    outer->setPosition(40, 30);
    outer->setRotation(-30);
    // Turned and doubled, the button's drawn area is tilted against the axes, so a hit test that
    // used an upright box or left out an armature would answer wrongly for the near misses.
    outer->setScale(2);
    outer->update(0);
    renderNode(outer);

    const mica::Mat4& drawn = button->getModelViewTransform();
    const auto drawnAt = [&](float x, float y) {
        mica::Vec3 out;
        drawn.transformVector(x, y, 0, 1, &out);
        return Vec2(out.x, out.y);
    };
    EXPECT_TRUE(button->hitTest(drawnAt(5, 3)));
    EXPECT_TRUE(button->hitTest(drawnAt(9.5f, 0.5f)));
    EXPECT_FALSE(button->hitTest(drawnAt(11, 3)));
    EXPECT_FALSE(button->hitTest(drawnAt(5, -1)));
    const Vec2 centre = button->convertToWorldSpaceAR(Vec2::ZERO);
    const Vec2 drawnCentre = drawnAt(button->getAnchorPointInPoints().x, button->getAnchorPointInPoints().y);
    EXPECT_NEAR(centre.x, drawnCentre.x, 1e-3);
    EXPECT_NEAR(centre.y, drawnCentre.y, 1e-3);
}

// A node shown by a bone of an armature it holds: the walks down the displays and the drawing
// end instead of going round.
TEST_F(ArmatureNodeTest, ADisplayHoldingItsOwnArmatureEndsThePhysicsWalks)
{
    Armature* armature = figure();
    ASSERT_NE(armature, nullptr);
    RecordingNode* shown = RecordingNode::create("shown", Vec2(1, 2), 0, Vec2(1, 1));
    armature->getBone("head")->addDisplay(shown, 1);
    armature->getBone("head")->changeDisplayWithIndex(1, true);
    // This closes the ring: the armature's head shows the node, and the node has the armature as a
    // child. The nested check for armatures does not see it, because the display is a plain node.
    shown->addChild(armature);
    RecordingNode* held = RecordingNode::create("held", Vec2(3, 4), 0, Vec2(1, 1));
    armature->addChild(held);
    held->setPhysicsBody(mica::PhysicsBody::createBox(mica::Size(6, 4)));

    mica::Scene* physicsScene = mica::Scene::createWithPhysics();
    ASSERT_NE(physicsScene, nullptr);
    physicsScene->addChild(shown);
    // The body is two steps below the node put into the scene, on a child of the armature. The
    // walk must still reach it once and then stop at the head instead of starting over.
    EXPECT_EQ(held->getPhysicsBody()->getWorld(), physicsScene->getPhysicsWorld());
    armature->update(0);
    physicsScene->removeChild(shown);
    EXPECT_EQ(held->getPhysicsBody()->getWorld(), nullptr);
    // Put into the scene, the display was the scene's: shown again, it holds its armature once more.
    armature->getBone("head")->changeDisplayWithIndex(1, true);
    EXPECT_EQ(held->getPhysicsBody()->getWorld(), nullptr);
    // A display that holds the armature drawing it cannot be drawn by it, so the bone reports no
    // root to draw. The hips, whose sprite holds nothing, report their display as usual.
    EXPECT_EQ(armature->getBone("head")->getDrawnRoot(), nullptr);
    EXPECT_EQ(armature->getBone("hips")->getDrawnRoot(), armature->getBone("hips")->getDisplayRenderNode());
    // Drawn, the loop is cut at the display, told once.
    mica::test::LogCapture log;
    // Drawn twice so that the count below shows the message is not repeated every frame.
    renderNode(shown);
    renderNode(shown);
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("holds the armature: not drawn") != std::string::npos; }),
              1);
    EXPECT_EQ(shown->draws, 2) << "once a frame, as the root visited";
    // Each holds the other.
    shown->removeAllChildren();
}

// A name search sees each bone once, through the armature or down the bone tree, and the nodes
// game code hangs on bones.
TEST_F(ArmatureNodeTest, NameSearchesFindEachBoneOnceAndNodesHungOnBones)
{
    Armature* armature = figure();
    mica::Node* hand = mica::Node::create();
    hand->setName("hand");
    armature->getBone("arm")->addChild(hand);
    struct Case {
        const char* pattern;
        std::vector<mica::Node*> found;
    };
    // A leading "//" looks at any depth, while a plain path starts at the armature. Paths follow
    // the bone tree, so "torso/head" works although both bones are children of the armature node
    // itself.
    const Case cases[] = {
        {"//head", {armature->getBone("head")}},
        {"//hand", {hand}},
        {"torso/head", {armature->getBone("head")}},
        {"arm/hand", {hand}},
        {"//arm/hand", {hand}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::vector<mica::Node*> found;
        // Gathers all the matches instead of stopping at the first, so a bone found both as the
        // armature's child and as the torso's child would be listed twice and break the
        // comparison.
        armature->enumerateChildren(c.pattern, [&](mica::Node* node) {
            found.push_back(node);
            return false;
        });
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(ArmatureNodeTest, ArmaturesNamingEachOtherNestOnce)
{
    addArmature("ping", {{"p", "", 0, 0, 0, {"pong@"}}});
    addArmature("pong", {{"q", "", 0, 0, 0, {"ping@"}}});
    mica::test::LogCapture log;
    Armature* ping = Armature::create("ping");
    ASSERT_NE(ping, nullptr);
    // Creating ping also creates the pong inside it, whose own display would be ping again. The
    // inner one is refused, which leaves an entry in the list with no node.
    ping->getBone("p")->changeDisplayWithIndex(0, false);
    Armature* pong = ping->getBone("p")->getChildArmature();
    ASSERT_NE(pong, nullptr);
    EXPECT_EQ(pong->getName(), "pong");
    // Inside pong, ping would contain itself: no node.
    EXPECT_EQ(pong->getBone("q")->getDisplayManager()->getDecorativeDisplayByIndex(0)->getDisplay(), nullptr);
    EXPECT_TRUE(log.contains("contains itself"));

    // A long chain stops at the nesting limit.
    const int chain = DisplayFactory::kMaxArmatureNesting + 4;
    for (int i = 0; i < chain; ++i)
        addArmature("level" + std::to_string(i), {{"b", "", 0, 0, 0, {"level" + std::to_string(i + 1) + "@"}}});
    Armature* top = Armature::create("level0");
    ASSERT_NE(top, nullptr);
    int depth = 1;
    // Goes down through the display lists and not the shown displays, so nothing needs switching.
    // depth starts at 1 and grows by one for each armature found, the top included, which is why 1
    // is taken off in the check.
    for (Armature* a = top; a != nullptr; ++depth) {
        DecorativeDisplay* entry = a->getBone("b")->getDisplayManager()->getDecorativeDisplayByIndex(0);
        a = entry ? dynamic_cast<Armature*>(entry->getDisplay()) : nullptr;
    }
    EXPECT_EQ(depth - 1, DisplayFactory::kMaxArmatureNesting);
    EXPECT_TRUE(log.contains("nests deeper"));
}

TEST_F(ArmatureNodeTest, ArmatureIsNoDisplayInsideItself)
{
    // A script may hand a bone its own armature, or one that holds it further up.
    addArmature("gem", {{"stone", "", 0, 0, 0, {"green.png"}}});
    addArmature("holder", {{"hand", "", 10, 20, 0, {"white.png", "gem@"}}});
    Armature* holder = Armature::create("holder");
    ASSERT_NE(holder, nullptr);
    Bone* hand = holder->getBone("hand");
    hand->changeDisplayWithIndex(1, false);
    Armature* gem = hand->getChildArmature();
    ASSERT_NE(gem, nullptr);

    // The three ways up from a bone: its own armature directly, the armature holding its own, and
    // the nested bone's own armature while that one is itself nested.
    const struct {
        const char* name;
        Bone* bone;
        Armature* shown;
    } cases[] = {{"own bone", hand, holder}, {"nested bone", gem->getBone("stone"), holder},
                 {"nested in itself", gem->getBone("stone"), gem}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the holder, hand and gem back together before each case, as the refusal depends on
        // the gem hanging from the hand at that moment.
        hand->changeDisplayWithIndex(1, false);
        ASSERT_EQ(gem->getParentBone(), hand);
        mica::test::LogCapture log;
        // A refused display must leave the list as long as it was. Index 0 exists already in each
        // case, so the two checks after it also show that the old entry was not replaced.
        const long before = c.bone->getDisplayManager()->getDecorativeDisplayList().size();
        c.bone->addDisplay(c.shown, 0);
        c.bone->changeDisplayWithIndex(0, true);
        EXPECT_TRUE(log.contains("inside itself"));
        EXPECT_EQ(c.bone->getDisplayManager()->getDecorativeDisplayList().size(), before);
        EXPECT_NE(c.bone->getDisplayRenderNode(), c.shown);
        holder->update(1.0f / 60);
        clearFrame();
        renderNode(holder);
    }

    // Added while apart, the loop would close when the holder shows the gem again.
    hand->changeDisplayWithIndex(0, false);
    ASSERT_EQ(gem->getParentBone(), nullptr);
    Bone* stone = gem->getBone("stone");
    // Allowed now, because the gem hangs from nothing and so does not have the holder above it.
    // The refusal therefore cannot rest on addDisplay alone and has to be made again when a
    // display is switched on.
    stone->addDisplay(holder, 1);
    stone->changeDisplayWithIndex(1, false);
    ASSERT_EQ(stone->getChildArmature(), holder);
    mica::test::LogCapture log;
    // Showing the gem here would put the holder, now shown by the stone, below itself. The switch
    // is refused and the hand is left with no display at all, not with the sprite it had before.
    hand->changeDisplayWithIndex(1, false);
    EXPECT_TRUE(log.contains("inside itself"));
    EXPECT_EQ(hand->getChildArmature(), nullptr);
    EXPECT_EQ(hand->getDisplayRenderNode(), nullptr);
    gem->update(1.0f / 60);
    clearFrame();
    renderNode(gem);
    stone->removeDisplay(1); // the two display lists hold each other
}

TEST_F(ArmatureNodeTest, BoneAboveIsNoChild)
{
    // Game code may hand a bone one of the bones it hangs from.
    Armature* armature = figure();
    Bone* head = armature->getBone("head");
    for (const char* name : {"torso", "hips"}) {
        SCOPED_TRACE(name);
        Bone* above = armature->getBone(name);
        Bone* parentBefore = above->getParentBone();
        mica::test::LogCapture log;
        // The torso is the head's parent and the hips the one above it, so both the direct and the
        // longer loop are tried. A refusal must leave both bones as they were, and the update and
        // draw after it must end.
        head->addChildBone(above);
        EXPECT_TRUE(log.contains("not made its child"));
        EXPECT_TRUE(head->getChildBones().empty());
        EXPECT_EQ(above->getParentBone(), parentBefore);
        armature->update(1.0f / 60);
        clearFrame();
        renderNode(armature);
    }
}

TEST_F(ArmatureNodeTest, MissingDataGivesNoArmature)
{
    addArmature("figure", {{"a", "", 0, 0, 0, {"red.png"}}});
    // Bone data alone does not make an armature: with its animation data gone, a registered name
    // gives null just like a name that was never registered.
    ArmatureDataManager::getInstance()->removeAnimationData("figure");
    mica::test::LogCapture log;
    EXPECT_EQ(Armature::create("figure"), nullptr);
    EXPECT_EQ(Armature::create("nothing"), nullptr);

    // Displays that cannot be made give entries without nodes that cost nothing.
    addArmature("sparse", {{"a", "", 0, 0, 0, {"missing.png", "missing@"}}});
    Armature* sparse = Armature::create("sparse");
    ASSERT_NE(sparse, nullptr);
    // The entry is there but has no node, and the display type is then CS_DISPLAY_MAX. Such an
    // armature can still be updated and drawn, and adds no draw call.
    EXPECT_EQ(sparse->getBone("a")->getDisplayRenderNode(), nullptr);
    EXPECT_EQ(sparse->getBone("a")->getDisplayRenderNodeType(), CS_DISPLAY_MAX);
    renderer->resetDrawCounters();
    renderNode(sparse);
    EXPECT_EQ(renderer->getDrawCallCount(), 0);
}

TEST_F(ArmatureNodeTest, EmptyArmatureRegistersItsData)
{
    Armature* armature = Armature::create();
    ASSERT_NE(armature, nullptr);
    // Without a name the armature calls itself "new_armature" and registers fresh armature and
    // animation data under that name, so code that looks its data up by name works for it too.
    EXPECT_EQ(armature->getName(), "new_armature");
    EXPECT_TRUE(armature->getBoneDic().empty());
    EXPECT_NE(ArmatureDataManager::getInstance()->getArmatureData("new_armature"), nullptr);
    EXPECT_NE(ArmatureDataManager::getInstance()->getAnimationData("new_armature"), nullptr);
    EXPECT_EQ(armature->getArmatureData(), ArmatureDataManager::getInstance()->getArmatureData("new_armature"));
}

TEST_F(ArmatureNodeTest, FirstKeyFrameChoosesTheDisplay)
{
    addArmature("figure", {{"shown", "", 0, 0, 0, {"red.png"}}, {"hidden", "", 0, 0, 0, {"blue.png"}}}, 0.3f,
                {"hidden"});
    Armature* armature = Armature::create("figure");
    EXPECT_EQ(armature->getBone("shown")->getDisplayManager()->getCurrentDisplayIndex(), 0);
    // The last argument of addArmature lists the bones that start hidden. Their index is -1, which
    // means no display, although the sprite stays in the list and can be switched on.
    EXPECT_EQ(armature->getBone("hidden")->getDisplayManager()->getCurrentDisplayIndex(), -1);
    EXPECT_EQ(armature->getBone("hidden")->getDisplayRenderNode(), nullptr);
}

TEST_F(ArmatureNodeTest, BlendFunctionOfEachSkin)
{
    addArmature("figure", {{"a", "", 0, 0, 0, {"red.png"}}, {"b", "", 0, 0, 0, {"blue.png"}}});
    Armature* armature = Armature::create("figure");
    Bone* a = armature->getBone("a");
    Bone* b = armature->getBone("b");
    a->setBlendFunc({770, 1});
    EXPECT_TRUE(a->isBlendDirty());
    // The blend function set on a bone is only noted as dirty; it reaches the skin while the
    // armature is drawn, so the skins are read after the render.
    renderNode(armature);
    const auto blendOf = [](Bone* bone) { return static_cast<Skin*>(bone->getDisplayRenderNode())->getBlendFunc(); };
    EXPECT_EQ(blendOf(a), (mica::BlendFunc{770, 1}));
    EXPECT_EQ(blendOf(b), mica::BlendFunc::ALPHA_NON_PREMULTIPLIED) << "straight alpha texture";

    // The order of choice is the bone's own function, then one set on the armature, then the
    // default for the texture. Bone b has none of its own and follows the armature, while a keeps
    // what it was given.
    armature->setBlendFunc({1, 1});
    renderNode(armature);
    EXPECT_EQ(blendOf(a), (mica::BlendFunc{770, 1})) << "the bone's own wins";
    EXPECT_EQ(blendOf(b), (mica::BlendFunc{1, 1}));

    // A premultiplied sheet keeps the armature's default factors.
    mica::SpriteFrameCache::getInstance()->removeSpriteFrames();
    addSheet(true);
    addArmature("premultiplied", {{"c", "", 0, 0, 0, {"red.png"}}});
    Armature* other = Armature::create("premultiplied");
    renderNode(other);
    EXPECT_EQ(static_cast<Skin*>(other->getBone("c")->getDisplayRenderNode())->getBlendFunc(),
              mica::BlendFunc::ALPHA_PREMULTIPLIED);
}

TEST_F(ArmatureNodeTest, OffsetPointFromTheBoundingBox)
{
    auto* texture = new mica::Texture2D();
    mica::SpriteFrameCache::getInstance()->addSpriteFrame(
        mica::SpriteFrame::createWithTexture(texture, mica::Rect(0, 0, 100, 200)), "tall.png");
    // Drops the reference the test got from new; from here the frame in the cache is what keeps
    // the texture.
    texture->release();
    addTexture("tall", 0.5f, 0.0f);
    addArmature("figure", {{"a", "", 0, 0, 0, {"tall.png"}}});
    Armature* armature = Armature::create("figure");
    EXPECT_EQ(armature->getContentSize().width, 100);
    EXPECT_EQ(armature->getContentSize().height, 200);
    // The pivot is the middle of the bottom edge, so the picture spans x from -50 to 50 and y from
    // 0 to 200 round the origin. The offset is the way from the box's lower left corner to that
    // origin, (50, 0), and the anchor is that over the size: 50 / 100 and 0 / 200.
    EXPECT_EQ(armature->getOffsetPoints(), Vec2(50, 0));
    EXPECT_EQ(armature->getAnchorPoint(), Vec2(0.5f, 0));
    EXPECT_EQ(armature->getAnchorPointInPoints(), Vec2(50, 0));
    // The bounding box sits where the display is, the origin staying at the position.
    armature->setPosition(10, 10);
    const mica::Rect box = armature->getBoundingBox();
    // With the origin at (10, 10) the box starts at 10 - 50 = -40 and ends at 10 + 200 = 210. An
    // anchor that shifted the origin would change both.
    EXPECT_FLOAT_EQ(box.getMinX(), -40);
    EXPECT_FLOAT_EQ(box.getMaxY(), 210);
}

TEST_F(ArmatureNodeTest, ChangingAndRemovingBones)
{
    Armature* armature = figure();
    Bone* hips = armature->getBone("hips");
    Bone* head = armature->getBone("head");
    Bone* arm = armature->getBone("arm");

    // The flag removes the whole sub-tree: head and arm lose parent and display. Only the torso
    // leaves the armature's children, though, so the count goes from 4 to 3 and the two bones can
    // be hung up again below.
    armature->removeBone(armature->getBone("torso"), true);
    EXPECT_EQ(armature->getBone("torso"), nullptr);
    EXPECT_TRUE(hips->getChildBones().empty());
    for (Bone* bone : {head, arm}) {
        EXPECT_EQ(bone->getParentBone(), nullptr) << "detached with the sub-tree";
        EXPECT_EQ(bone->getDisplayRenderNode(), nullptr);
    }
    EXPECT_EQ(armature->getChildrenCount(), 3);

    // A root bone is updated every frame.
    armature->changeBoneParent(head, "");
    EXPECT_TRUE(armature->getRootBones().contains(head));
    head->setPosition(5, 0);
    head->setTransformDirty(true);
    armature->update(0);
    EXPECT_FLOAT_EQ(head->getWorldInfo()->x, 5);

    // Hanging the arm below the head must also take it off the roots, or it would be updated
    // twice, once from each place.
    armature->changeBoneParent(arm, "head");
    EXPECT_EQ(arm->getParentBone(), head);
    EXPECT_FALSE(armature->getRootBones().contains(arm));
    // Under its own descendant it would update forever: it stays a root bone.
    armature->changeBoneParent(head, "arm");
    EXPECT_EQ(head->getParentBone(), nullptr);
    EXPECT_FALSE(arm->getChildBones().contains(head));
    EXPECT_TRUE(armature->getRootBones().contains(head));
    // With the arm set free, hips, head and arm are all roots. The update and draw after this show
    // that the many changes left no bone pointing to a wrong parent.
    armature->changeBoneParent(arm, "");
    EXPECT_TRUE(head->getChildBones().empty());
    EXPECT_EQ(armature->getRootBones().size(), 3);
    armature->update(0);
    renderNode(armature);
}

TEST_F(ArmatureNodeTest, BatchNodeGroupsRunsOfArmatures)
{
    addArmature("dot", {{"a", "", 0, 0, 0, {"red.png"}}});
    BatchNode* batch = BatchNode::create();
    Armature* first = Armature::create("dot");
    batch->addChild(first);
    // A sprite between the armatures breaks the run: one armature, a sprite, then two armatures.
    // The batch has to draw each run and still put the sprite in its turn.
    batch->addChild(mica::Sprite::createWithSpriteFrameName("blue.png"));
    batch->addChild(Armature::create("dot"));
    batch->addChild(Armature::create("dot"));
    EXPECT_EQ(first->getBatchNode(), batch);

    const int groupBefore = renderer->currentGroup();
    renderer->resetDrawCounters();
    batch->visit(renderer, mica::Mat4::IDENTITY, mica::Node::FLAGS_TRANSFORM_DIRTY);
    // Whatever render group the batch opens for a run must be closed again by the end of the
    // visit, or nodes drawn after it would land in the wrong group.
    EXPECT_EQ(renderer->currentGroup(), groupBefore);
    renderer->render();
    // Four quads, each drawn once (six vertices a quad).
    EXPECT_EQ(renderer->getDrawnVertexCount(), 24);

    batch->removeChild(first, true);
    // The armature keeps a plain pointer to its batch, which must be cleared on removal so that it
    // does not draw through a batch it has left.
    EXPECT_EQ(first->getBatchNode(), nullptr);
}

// Displays

class BoneDisplayTest : public test::ArmatureFixture {
protected:
    Bone* boneWith(std::initializer_list<const char*> displays)
    {
        std::vector<std::string> names(displays.begin(), displays.end());
        addArmature("figure", {{"a", "", 0, 0, 0, names}});
        armature = Armature::create("figure");
        return armature->getBone("a");
    }
    Armature* armature{nullptr};
};

TEST_F(BoneDisplayTest, FrameNamesDropTheExtension)
{
    auto* texture = new mica::Texture2D();
    for (const char* frame : {"arm2.png", "body.png", "a.b.png"})
        mica::SpriteFrameCache::getInstance()->addSpriteFrame(
            mica::SpriteFrame::createWithTexture(texture, mica::Rect(0, 0, 4, 4)), frame);
    texture->release();
    // The extension is cut and ".png" is used in its place: "arm2.jpg" finds "arm2.png", and
    // "body" finds "body.png". Only the last part counts as the extension, so "a.b.png" keeps its
    // "a.b".
    Bone* bone = boneWith({"arm2.jpg", "body", "a.b.png"});
    for (int i = 0; i < 3; ++i) {
        auto* skin = dynamic_cast<Skin*>(bone->getDisplayManager()->getDecorativeDisplayByIndex(i)->getDisplay());
        ASSERT_NE(skin, nullptr) << i;
        EXPECT_EQ(skin->getDisplayName(), (std::vector<std::string>{"arm2.png", "body.png", "a.b.png"}[i]));
    }
}

TEST_F(BoneDisplayTest, SwitchingDisplays)
{
    addTexture("blue", 0.5f, 0.2f);
    Bone* bone = boneWith({"red.png", "blue.png"});
    DisplayManager* manager = bone->getDisplayManager();
    EXPECT_EQ(manager->getCurrentDisplayIndex(), 0);
    // The textures here come without contours, so no detector is made for the entry and callers
    // have to expect null.
    EXPECT_EQ(manager->getDecorativeDisplayByIndex(0)->getColliderDetector(), nullptr);

    manager->changeDisplayWithIndex(1, true);
    mica::Node* shown = bone->getDisplayRenderNode();
    EXPECT_EQ(shown->getAnchorPoint(), Vec2(0.5f, 0.2f));
    EXPECT_TRUE(manager->isForceChangeDisplay());
    // Asking for the display already shown keeps the same node, but the force flag is taken from
    // each call, so it goes back to false.
    manager->changeDisplayWithIndex(1, false);
    EXPECT_EQ(bone->getDisplayRenderNode(), shown);
    EXPECT_FALSE(manager->isForceChangeDisplay());

    // There are two displays, so index 5 is past the end and the call leaves the current one
    // alone. The index -1 further down is not an error but the way to show nothing.
    manager->changeDisplayWithIndex(5, false);
    EXPECT_EQ(manager->getCurrentDisplayIndex(), 1);
    manager->changeDisplayWithName("red.png", false);
    EXPECT_EQ(manager->getCurrentDisplayIndex(), 0);
    manager->changeDisplayWithIndex(-1, false);
    EXPECT_EQ(bone->getDisplayRenderNode(), nullptr);
    EXPECT_EQ(bone->getDisplayRenderNodeType(), CS_DISPLAY_MAX);

    // Without a node the visibility is not taken.
    manager->setVisible(false);
    EXPECT_TRUE(manager->isVisible());
    EXPECT_EQ(manager->getDecorativeDisplayByIndex(2), nullptr);
    EXPECT_EQ(manager->getBoundingBox(), mica::Rect(0, 0, 0, 0));
}

TEST_F(BoneDisplayTest, RemovingAnEarlierDisplayKeepsTheCurrentOne)
{
    Bone* bone = boneWith({"red.png", "green.png", "blue.png"});
    DisplayManager* manager = bone->getDisplayManager();
    manager->changeDisplayWithIndex(2, false);
    DecorativeDisplay* current = manager->getCurrentDecorativeDisplay();

    // Blue is current at index 2. Taking out red moves it to index 1, and the manager must follow
    // the entry and not the number, or the bone would suddenly show nothing or another display.
    manager->removeDisplay(0);
    EXPECT_EQ(manager->getCurrentDisplayIndex(), 1);
    EXPECT_EQ(manager->getDecorativeDisplayByIndex(1), current);
    // Past the end of the two entries that are left, so nothing is removed.
    manager->removeDisplay(7);
    EXPECT_EQ(manager->getDecorativeDisplayList().size(), 2);

    // Removing the current one hides it.
    manager->removeDisplay(1);
    EXPECT_EQ(manager->getCurrentDisplayIndex(), -1);
    EXPECT_EQ(bone->getDisplayRenderNode(), nullptr);
    // Green was at index 1 in the beginning and is now the only entry, at index 0. It was never
    // touched, so it can still be shown after the current one is gone.
    manager->changeDisplayWithIndex(0, false);
    EXPECT_EQ(static_cast<Skin*>(bone->getDisplayRenderNode())->getDisplayName(), "green.png");
}

TEST_F(BoneDisplayTest, AddedSkinTakesTheNearestSpriteOffset)
{
    addArmature("figure", {{"a", "", 0, 0, 0, {}}});
    armature = Armature::create("figure");
    Bone* bone = armature->getBone("a");
    BaseData first, second;
    first.x = 3;
    second.x = 7;
    second.scaleY = 2;
    // Index -1 appends. The two sprites get different offsets, x 3 and x 7, so it can be seen
    // which one the skin added later takes over.
    bone->addDisplay(test::ArmatureFixture::spriteDisplay("red.png", &first), -1);
    bone->addDisplay(test::ArmatureFixture::spriteDisplay("green.png", &second), -1);
    EXPECT_EQ(bone->getDisplayManager()->getDecorativeDisplayList().size(), 2);

    Skin* skin = Skin::createWithSpriteFrameName("blue.png");
    // Index 3 is past the end of two entries, so the skin becomes the third. It comes without an
    // offset of its own and takes that of the closest sprite before it, the second: x 7 and a y
    // scale of 2, not the x 3 of the first.
    bone->addDisplay(skin, 3);
    ASSERT_EQ(bone->getDisplayManager()->getDecorativeDisplayList().size(), 3);
    EXPECT_FLOAT_EQ(skin->getSkinData().x, 7);
    EXPECT_FLOAT_EQ(skin->getSkinData().scaleY, 2);
    EXPECT_EQ(skin->getBone(), bone);

    // Any other node is a display of its own kind, moved by the bone.
    mica::Node* node = mica::Node::create();
    // Index 0 exists, so this replaces the entry instead of adding one. The type is CS_DISPLAY_MAX
    // for a plain node as well as for no display, so the type alone does not tell whether the bone
    // shows something.
    bone->addDisplay(node, 0);
    bone->changeDisplayWithIndex(0, false);
    EXPECT_EQ(bone->getDisplayRenderNodeType(), CS_DISPLAY_MAX);
    EXPECT_EQ(bone->getDisplayRenderNode(), node);
    bone->setPosition(4, 5);
    bone->setTransformDirty(true);
    armature->update(0);
    // The node has no position of its own, so its x translation is just the bone's 4.
    EXPECT_FLOAT_EQ(node->getNodeToParentTransform().m[12], 4);
    renderNode(armature);
}

TEST_F(BoneDisplayTest, HiddenSkinQueuesAQuadAtTheOrigin)
{
    addArmature("figure", {{"a", "", 10, 0, 0, {"red.png"}}});
    armature = Armature::create("figure");
    Bone* bone = armature->getBone("a");
    auto* skin = static_cast<Skin*>(bone->getDisplayRenderNode());
    // The visibility is set on the skin itself and not through the display manager. The skin then
    // still queues its quad, with all four corners at the origin, so it covers nothing.
    skin->setVisible(false);
    renderer->resetDrawCounters();
    renderNode(armature);
    for (const mica::V3F_C4B_T2F* v : {&skin->getQuad().bl, &skin->getQuad().br, &skin->getQuad().tl, &skin->getQuad().tr})
        EXPECT_EQ(v->vertices, mica::Vec3(0, 0, 0));

    // Shown again, the quad is in place though the bone did not move.
    skin->setVisible(true);
    armature->setPosition(0, 0);
    renderNode(armature);
    // The quad is 8 by 8 and centred on the bone at (10, 0): the right edge is at 10 + 4 = 14 and
    // the bottom at 0 - 4 = -4.
    EXPECT_FLOAT_EQ(skin->getQuad().tr.vertices.x, 14);
    EXPECT_FLOAT_EQ(skin->getQuad().bl.vertices.y, -4);
}

// Colliders

TEST(ColliderDetectorTest, TransformsTheContours)
{
    ContourData* contour = ContourData::create();
    contour->vertexList = {Vec2(0, 0), Vec2(4, 0), Vec2(4, 2)};
    // A contour without vertices goes along through every step, to show that it gets a body with
    // an empty result and does not disturb the other one.
    ContourData* empty = ContourData::create();
    ColliderDetector* detector = ColliderDetector::create();
    detector->addContourData(contour);
    detector->addContourData(empty);
    const auto& bodies = detector->getColliderBodyList();
    ASSERT_EQ(bodies.size(), 2);
    // The results have the contour's length from the start but hold zeros until an active update
    // has run, so readers can count on the size but not yet on the values.
    EXPECT_EQ(bodies.at(0)->getCalculatedVertexList(), (std::vector<Vec2>(3, Vec2::ZERO)));

    mica::Mat4 move;
    mica::Mat4::createTranslation(10, 20, 0, &move);
    detector->updateTransform(move);
    EXPECT_EQ(bodies.at(0)->getCalculatedVertexList(), (std::vector<Vec2>(3, Vec2::ZERO))) << "inactive";

    detector->setActive(true);
    detector->updateTransform(mica::Mat4::IDENTITY);
    EXPECT_EQ(bodies.at(0)->getCalculatedVertexList(), contour->vertexList);
    detector->updateTransform(move);
    // Each vertex is moved by (10, 20): (0, 0) to (10, 20), (4, 0) to (14, 20) and (4, 2) to (14,
    // 22).
    EXPECT_EQ(bodies.at(0)->getCalculatedVertexList(), (std::vector<Vec2>{{10, 20}, {14, 20}, {14, 22}}));
    EXPECT_TRUE(bodies.at(1)->getCalculatedVertexList().empty());

    // Switching off keeps the last results. The identity update after it would bring the first
    // vertex back to (0, 0) if it were still followed.
    detector->setActive(false);
    detector->updateTransform(mica::Mat4::IDENTITY);
    EXPECT_EQ(bodies.at(0)->getCalculatedVertexList()[0], Vec2(10, 20)) << "frozen";

    // A vertex added to the shared contour later is computed too, and nothing is written past
    // the list.
    Vec2 extra(1, 1);
    // The contour data is shared, so the detector is not told of the new vertex. The next update
    // must size its result list from the contour again: four results, the last being (1, 1) + (10,
    // 20) = (11, 21).
    contour->addVertex(extra);
    detector->setActive(true);
    detector->updateTransform(move);
    EXPECT_EQ(bodies.at(0)->getCalculatedVertexList(), (std::vector<Vec2>{{10, 20}, {14, 20}, {14, 22}, {11, 21}}));
    // This test has no fixture, so it empties the autorelease pool itself and its objects go
    // before the next test begins.
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
}

TEST_F(BoneDisplayTest, SpriteContainsItsBorder)
{
    mica::Sprite* sprite = mica::Sprite::create();
    sprite->setContentSize(mica::Size(10, 6));
    sprite->setPosition(100, 100);
    sprite->setAnchorPoint(Vec2::ZERO);
    struct Case {
        Vec2 point;
        bool inside;
        Vec2 local;
    };
    // The sprite covers (100, 100) to (110, 106), and both corners count as inside. The local
    // point is filled in for misses too: (99.9, 103) gives (-0.1, 3).
    const Case cases[] = {{{100, 100}, true, {0, 0}},
                          {{110, 106}, true, {10, 6}},
                          {{99.9f, 103}, false, {-0.1f, 3}},
                          {{105, 106.1f}, false, {5, 6.1f}}};
    for (const Case& c : cases) {
        Vec2 local;
        EXPECT_EQ(isSpriteContainPoint(sprite, c.point, local), c.inside) << c.point.x << ", " << c.point.y;
        EXPECT_NEAR(local.x, c.local.x, 1e-4f);
        EXPECT_NEAR(local.y, c.local.y, 1e-4f);
    }
}

TEST_F(BoneDisplayTest, ContoursFollowTheCurrentDisplay)
{
    // Only red gets a contour, a triangle, so the bone has a detector while red is shown and none
    // while blue is.
    addTexture("red", 0.0f, 0.0f, {{Vec2(0, 0), Vec2(8, 0), Vec2(8, 8)}});
    Bone* bone = boneWith({"red.png", "blue.png"});
    ColliderDetector* detector = bone->getColliderDetector();
    ASSERT_NE(detector, nullptr);
    EXPECT_TRUE(detector->getActive());
    armature->setPosition(10, 20);
    // The move is seen by the render pass and followed by the next update.
    renderNode(armature);
    armature->update(0);
    // The bone sits at the armature's origin, so the triangle is just moved by (10, 20): (8, 0)
    // becomes (18, 20) and (8, 8) becomes (18, 28).
    EXPECT_EQ(detector->getColliderBodyList().at(0)->getCalculatedVertexList(),
              (std::vector<Vec2>{{10, 20}, {18, 20}, {18, 28}}));

    armature->drawContour();

    bone->changeDisplayWithIndex(1, false);
    // The detector belongs to the entry that is no longer shown. It is switched off, so its old
    // shape takes no more part, while the bone reports the detector of the new display, which has
    // none.
    EXPECT_FALSE(detector->getActive());
    EXPECT_EQ(bone->getColliderDetector(), nullptr);
}

// A node the game has put into a tree of its own, then hands to a bone, is the bone's alone: drawn
// once, where the bone places it, its body moved by the pose and not by gravity.
TEST_F(ArmatureNodeTest, ANodeTakenFromItsOwnTreeIsDrawnOnceByTheBone)
{
    addArmature("hands", {{"hand", "", 20, 10, 0.5f, {"red.png"}}});
    // One whole frame in the order a game runs it: pose, world step, draw. Returns how often the
    // node was drawn, which would be 2 if its old tree still drew it beside the bone.
    const auto drawsInAFrame = [this](mica::Scene* scene, Armature* armature, RecordingNode* node) {
        armature->update(16666666 / 1e9f);
        scene->getPhysicsWorld()->step(16666666 / 1e9f);
        const int before = node->draws;
        renderNode(scene);
        return node->draws - before;
    };
    struct Case {
        const char* name;
        bool underAHolder;
    };
    for (const Case c : {Case{"right under the scene", false}, Case{"under a node of the scene", true}}) {
        SCOPED_TRACE(c.name);
        mica::Scene* scene = mica::Scene::createWithPhysics();
        scene->retain();
        scene->getPhysicsWorld()->setAutoStep(false);
        Armature* armature = Armature::create("hands");
        armature->setPosition(300, 200);
        scene->addChild(armature);
        RecordingNode* node = RecordingNode::create("shown", Vec2(100, 100), 0, Vec2(1, 1));
        node->setPhysicsBody(mica::PhysicsBody::createBox(mica::Size(6, 4)));
        mica::Node* holder = mica::Node::create();
        scene->addChild(holder);
        (c.underAHolder ? holder : static_cast<mica::Node*>(scene))->addChild(node);
        Bone* hand = armature->getBone("hand");
        hand->addDisplay(node, 1);
        hand->changeDisplayWithIndex(1, true);

        // Showing the node takes it out of the tree it was in: the ordinary parent is gone and the
        // armature is its drawing parent. A node must not have both, or two places would claim it.
        EXPECT_EQ(node->getParent(), nullptr);
        EXPECT_EQ(node->getDrawingParent(), armature);
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            EXPECT_EQ(drawsInAFrame(scene, armature, node), 1);
            expectMatrixNear(node->drawn, armature->getNodeToWorldTransform() * node->getNodeToParentTransform(),
                             "drawn by its armature");
            expectWhereDrawn(node);
            // The position is the node's own offset on the bone and was set to (100, 100) before
            // the hand took it. It has to outlast the world steps, since the body follows the node
            // here and not the other way round.
            EXPECT_EQ(node->getPosition(), Vec2(100, 100)) << "the world never moves it";
        }
        scene->release();
    }
}

// A weapon dropped into the world while the hand still shows it: the game's tree draws it once,
// where the game put it, with its body in the game's world. The hand letting it go, by any call,
// ends only the hand's claim: the node stays in the tree, its actions running. Shown again, the
// hand takes it back out of the tree.
TEST_F(ArmatureNodeTest, ANodePutIntoATreeWhileShownIsTheTreesAndTheBoneLetsItGoThere)
{
    addArmature("hands", {{"hand", "", 20, 10, 0.5f, {"red.png"}}});
    addArmature("sword", {{"grip", "", 4, 2, 0.3f, {"green.png"}}});
    constexpr float kFrame = 16666666 / 1e9f;
    // The ways the hand can stop showing the weapon, or seem to. ShowAgain does nothing at this
    // point and goes straight on to picking the weapon up with the hand never emptied.
    enum LetGo { EmptyHand, OtherDisplay, RemoveEntry, FreeArmature, KeyFrame, KeyFramesAwayAndBack, ShowAgain };
    struct Case {
        const char* name;
        bool armatureWeapon;
        bool underAHolder;
        LetGo letGo;
    };
    const Case cases[] = {
        {"emptied hand", false, false, EmptyHand},
        {"emptied hand, dropped under a node", false, true, EmptyHand},
        {"hand shows its own display", false, false, OtherDisplay},
        {"entry removed", false, false, RemoveEntry},
        {"armature freed", false, true, FreeArmature},
        {"a key frame names the display the hand has", false, false, KeyFrame},
        {"key frames show another display, then name it again", false, false, KeyFramesAwayAndBack},
        {"armature weapon, key frames away and back", true, true, KeyFramesAwayAndBack},
        {"picked up without emptying the hand", false, false, ShowAgain},
        {"armature weapon, emptied hand", true, false, EmptyHand},
        {"armature weapon, picked up again", true, true, ShowAgain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mica::Scene* scene = steppedPhysicsScene();
        mica::PhysicsWorld* world = scene->getPhysicsWorld();
        Armature* armature = addHands(scene);
        mica::Node* holder = mica::Node::create();
        holder->setPosition(40, -20);
        scene->addChild(holder);
        // The node the weapon is dropped under, either the scene or a holder with an offset. It is
        // the parent that each later check expects the weapon to keep.
        mica::Node* world0 = c.underAHolder ? holder : static_cast<mica::Node*>(scene);

        RecordingNode* recording = nullptr;
        mica::Node* weapon = nullptr;
        if (c.armatureWeapon) {
            weapon = Armature::create("sword");
        } else {
            recording = RecordingNode::create("gun", Vec2(0, 0), 10, Vec2(1, 1));
            recording->setPhysicsBody(mica::PhysicsBody::createBox(mica::Size(6, 4)));
            weapon = recording;
        }
        weapon->retain();
        Bone* hand = armature->getBone("hand");
        hand->addDisplay(weapon, 1);
        hand->changeDisplayWithIndex(1, true);
        // Returns the weapon's draws in this frame. An armature weapon does not count its draws,
        // so 1 is returned for it and the "drawn once" checks say something only about the
        // recording node.
        const auto frame = [&] {
            armature->update(kFrame);
            world->step(kFrame);
            const int before = recording ? recording->draws : 0;
            renderNode(scene);
            return recording ? recording->draws - before : 1;
        };
        frame();
        // Run after the drop and again after the letting go, since neither may change anything for
        // a weapon that is already the tree's. That includes the hand's pose, which must be gone
        // from its transform.
        const auto expectInTheWorld = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(weapon->getParent(), world0);
            EXPECT_EQ(weapon->getDrawingParent(), nullptr);
            EXPECT_EQ(weapon->getNumberOfRunningActions(), 1) << "its actions go on";
            EXPECT_EQ(hand->getChildArmature(), nullptr);
            expectMatrixNear(weapon->getNodeToWorldTransform(),
                             world0->getNodeToWorldTransform() * weapon->getNodeToParentTransform(), "in the game's tree");
            if (recording) {
                expectMatrixNear(recording->getNodeToParentTransform(), ownTransform(recording, nullptr),
                                 "where the game put it");
                EXPECT_EQ(recording->getPhysicsBody()->getWorld(), world);
                expectWhereDrawn(recording);
            } else {
                EXPECT_EQ(static_cast<Armature*>(weapon)->getParentBone(), nullptr);
            }
        };

        // Dropped: the game puts it into its world while the hand still shows it.
        weapon->setPosition(100, 100);
        // A long action that outlasts the few frames of a case. It would be stopped by a removal
        // with cleanup, so counting it shows that the hand did not quietly pull the weapon out of
        // the tree.
        weapon->runAction(mica::DelayTime::create(60));
        world0->addChild(weapon);
        EXPECT_EQ(frame(), 1) << "drawn once";
        expectInTheWorld("dropped");
        EXPECT_EQ(hand->getDisplayManager()->getCurrentDisplayIndex(), 1) << "the hand's entry stays";

        switch (c.letGo) {
        case EmptyHand: hand->changeDisplayWithIndex(-1, true); break;
        case OtherDisplay: hand->changeDisplayWithIndex(0, true); break;
        case RemoveEntry: hand->removeDisplay(1); break;
        case FreeArmature:
            scene->removeChild(armature, true);
            armature = nullptr;
            break;
        // A call without force, as a key frame makes it, names the entry that is still current. It
        // must not fetch the weapon back from the game's tree; only a forced call does that.
        case KeyFrame: hand->changeDisplayWithIndex(1, false); break;
        case KeyFramesAwayAndBack:
            // Here the index really changes twice, so the weapon's entry becomes current anew. The
            // unforced call still leaves the weapon where the game put it.
            hand->changeDisplayWithIndex(0, false);
            hand->changeDisplayWithIndex(1, false);
            break;
        case ShowAgain: break;
        }
        if (armature)
            EXPECT_EQ(frame(), 1) << "drawn once";
        else
            renderNode(scene);
        expectInTheWorld("let go");

        // Picked up again.
        if (armature) {
            // In this case the hand no longer lists the weapon, so it has to be added before index
            // 1 can be shown. In the others the entry has stayed.
            if (c.letGo == RemoveEntry)
                hand->addDisplay(weapon, 1);
            hand->changeDisplayWithIndex(1, true);
            EXPECT_EQ(frame(), 1) << "drawn once";
            // The forced call takes the weapon out of the game's tree, so it is drawn by the hand
            // alone. This is the reverse of the drop above.
            EXPECT_EQ(weapon->getParent(), nullptr);
            if (recording) {
                EXPECT_EQ(recording->getDrawingParent(), armature);
                expectMatrixNear(recording->drawn,
                                 armature->getNodeToWorldTransform() * recording->getNodeToParentTransform(),
                                 "drawn by the hand");
            } else {
                EXPECT_EQ(static_cast<Armature*>(weapon)->getParentBone(), hand);
            }
        }
        scene->release();
        weapon->release();
    }
}

// A weapon the hand shows, dropped by the game straight into its scene or into a layer (placed
// before the add, after it, or left at its own position), then the hand emptied: it stays where
// the game put it, its body on it, through the world's steps, whatever kind of body it has.
TEST_F(ArmatureNodeTest, AWeaponDroppedFromTheHandStaysWhereTheGamePutsIt)
{
    addArmature("hands", {{"hand", "", 20, 10, 0.5f, {"red.png"}}});
    constexpr float kFrame = 16666666 / 1e9f;
    enum class Body { Dynamic, Static, None };
    enum class Place { BeforeTheAdd, AfterTheAdd, ItsOwnPosition };
    struct Case {
        const char* name;
        bool intoALayer;
        Place place;
        Body body;
    };
    const Case cases[] = {
        {"into the scene, a dynamic body", false, Place::BeforeTheAdd, Body::Dynamic},
        {"into the scene, a sensor's static body", false, Place::BeforeTheAdd, Body::Static},
        {"into the scene at its own position", false, Place::ItsOwnPosition, Body::Dynamic},
        {"into the scene, moved after the add", false, Place::AfterTheAdd, Body::Dynamic},
        {"into the scene, no body", false, Place::BeforeTheAdd, Body::None},
        {"into a layer, a dynamic body", true, Place::BeforeTheAdd, Body::Dynamic},
        {"into a layer at its own position", true, Place::ItsOwnPosition, Body::Static},
        {"into a layer, no body", true, Place::AfterTheAdd, Body::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mica::Scene* scene = steppedPhysicsScene();
        mica::PhysicsWorld* world = scene->getPhysicsWorld();
        // Without gravity a dynamic body has no reason to move after the drop. Any drift would
        // come from the speed the pose gave it while the hand held it.
        world->setGravity(Vec2::ZERO);
        Armature* armature = addHands(scene);
        mica::Node* layer = mica::Node::create();
        layer->setPosition(40, -20);
        scene->addChild(layer);
        mica::Node* into = c.intoALayer ? layer : static_cast<mica::Node*>(scene);

        RecordingNode* gun = RecordingNode::create("gun", Vec2(12, 7), 0, Vec2(1, 1));
        if (c.body != Body::None) {
            mica::PhysicsBody* body = mica::PhysicsBody::createBox(mica::Size(6, 4));
            body->setDynamic(c.body == Body::Dynamic);
            gun->setPhysicsBody(body);
        }
        Bone* hand = armature->getBone("hand");
        hand->addDisplay(gun, 1);
        hand->changeDisplayWithIndex(1, true);
        const auto frame = [&] {
            armature->update(kFrame);
            world->step(kFrame);
            renderNode(scene);
        };
        // Some frames in the hand first, so that the body has really been following the pose
        // before the drop.
        for (int i = 0; i < 3; ++i)
            frame();

        // In the third kind of drop no position is set at all, and the gun has to lie at its own
        // (12, 7) in the new parent, which until now was its offset on the hand.
        const Vec2 dropAt = c.place == Place::ItsOwnPosition ? gun->getPosition() : Vec2(200, 120);
        if (c.place == Place::BeforeTheAdd)
            gun->setPosition(dropAt);
        into->addChild(gun);
        if (c.place == Place::AfterTheAdd)
            gun->setPosition(dropAt);
        // The hand is emptied only after the game has added the gun, so letting go must not undo
        // the game's placement or take the body out of the world.
        hand->changeDisplayWithIndex(-1, true);
        for (int i = 0; i < 5; ++i)
            frame();

        EXPECT_EQ(gun->getParent(), into);
        EXPECT_NEAR(gun->getPositionX(), dropAt.x, 1e-3);
        EXPECT_NEAR(gun->getPositionY(), dropAt.y, 1e-3);
        if (mica::PhysicsBody* body = gun->getPhysicsBody()) {
            EXPECT_EQ(body->getWorld(), world);
            // Bodies live in the scene's space and the gun's position in its parent's. In the
            // layer at (40, -20), the position (200, 120) becomes (240, 100).
            const Vec2 inScene = scene->convertToNodeSpace(into->convertToWorldSpace(dropAt));
            EXPECT_NEAR(body->getPosition().x, inScene.x, 1e-2);
            EXPECT_NEAR(body->getPosition().y, inScene.y, 1e-2);
        }
        expectWhereDrawn(gun);
        scene->release();
    }
}

// How a case places a nest of armatures: the outermost one turned and scaled in a layer of the
// scene, the nested ones at their own position on their bones.
struct NestPlacement {
    const char* name;
    float rotation;
    Vec2 scale;
    // The position of the nested armatures on their bones. placeNest does not apply it; the test
    // sets it on each nested armature itself.
    Vec2 nestedAt;
};

// Puts `outermost` into a new layer of `scene` as `placement` says and poses it; returns the layer.
mica::Node* placeNest(mica::Node* scene, Armature* outermost, const NestPlacement& placement)
{
    mica::Node* layer = mica::Node::create();
    layer->setPosition(300, 200);
    scene->addChild(layer);
    layer->addChild(outermost);
    outermost->setPosition(40, 30);
    outermost->setRotation(placement.rotation);
    outermost->setScale(placement.scale.x, placement.scale.y);
    // Poses the bones after the outermost armature is placed, without moving time on, so the
    // questions asked next meet a finished pose.
    outermost->update(0);
    return layer;
}

// An armature a bone shows as a weapon answers where it is drawn: on the bone, its own transform
// on top. Its world questions agree with its bones', and its bounding box is the box its skins
// are drawn in, in the outer armature's space as any display's box is.
TEST_F(ArmatureNodeTest, AnArmatureShownByABoneIsWhereItIsDrawn)
{
    addArmature("sword", {{"grip", "", 4, 2, 0.3f, {"green.png"}}});
    addArmature("holder", {{"body", "", 0, 0, 0, {"blue.png"}}, {"hand", "body", 20, 10, 0.5f, {"sword@"}}});
    const NestPlacement cases[] = {
        {"plain holder", 0, {1, 1}, {0, 0}},
        {"turned and stretched holder", 20, {1.5f, 2}, {0, 0}},
        {"the sword moved on its hand", 20, {1.5f, 2}, {7, -3}},
    };
    for (const NestPlacement& c : cases) {
        SCOPED_TRACE(c.name);
        Armature* outer = Armature::create("holder");
        ASSERT_NE(outer, nullptr);
        Bone* hand = outer->getBone("hand");
        hand->changeDisplayWithIndex(0, false);
        Armature* sword = hand->getChildArmature();
        ASSERT_NE(sword, nullptr);
        sword->setPosition(c.nestedAt);
        mica::Node* layer = placeNest(scene, outer, c);
        renderNode(scene);

        // The rule in one line: the hand's world transform, then the sword's own. The two are
        // asked separately, so a sword that forgot its bone, or its own move, differs from the
        // product.
        const mica::Mat4 expected = hand->getNodeToWorldTransform() * sword->getNodeToParentTransform();
        expectMatrixNear(sword->getNodeToWorldTransform(), expected, "on the hand");
        mica::Mat4 affine;
        mica::CGAffineToGL(sword->getNodeToWorldAffineTransform(), affine.m);
        for (int i : {0, 1, 4, 5, 12, 13})
            EXPECT_NEAR(affine.m[i], expected.m[i], 1e-3) << "affine entry " << i;
        const Vec2 origin = sword->convertToWorldSpace(Vec2::ZERO);
        // The sword's origin as seen from the hand is its own position there, (0, 0) or (7, -3).
        const Vec2 onHand = hand->convertToWorldSpace(c.nestedAt);
        EXPECT_NEAR(origin.x, onHand.x, 1e-3);
        EXPECT_NEAR(origin.y, onHand.y, 1e-3);
        EXPECT_GT(origin.x, 250.0f) << "not at the world's origin";
        const Vec2 back = sword->convertToNodeSpace(origin);
        EXPECT_NEAR(back.x, 0, 1e-3);
        EXPECT_NEAR(back.y, 0, 1e-3);
        // Its bone's pose is drawn where the sword's node space puts it, moved on its hand or not.
        Bone* grip = sword->getBone("grip");
        // The grip's offset in the "sword" data is (4, 2), so that point in the sword's space must
        // be the grip's origin, whatever the sword's own position.
        const Vec2 gripAt = sword->convertToWorldSpace(Vec2(4, 2));
        const Vec2 gripOrigin = grip->convertToWorldSpace(Vec2::ZERO);
        EXPECT_NEAR(gripAt.x, gripOrigin.x, 1e-3);
        EXPECT_NEAR(gripAt.y, gripOrigin.y, 1e-3);

        // The box its one skin is drawn in, in the holder's space; the holder's box holds it.
        Skin* skin = sword->getBone("grip")->getDisplayManager()->getDisplayRenderSkin();
        ASSERT_NE(skin, nullptr);
        const mica::Rect drawn = skin->getBoundingBox();
        const mica::Rect box = sword->getBoundingBox();
        EXPECT_NEAR(box.getMinX(), drawn.getMinX(), 1e-3);
        EXPECT_NEAR(box.getMinY(), drawn.getMinY(), 1e-3);
        EXPECT_NEAR(box.getMaxX(), drawn.getMaxX(), 1e-3);
        EXPECT_NEAR(box.getMaxY(), drawn.getMaxY(), 1e-3);
        // The holder's own box is in its parent's space, so the skin's box is carried up by one
        // more transform before the two are compared. Two opposite corners are enough, as both
        // boxes are upright.
        const mica::Rect inParent = mica::RectApplyTransform(drawn, outer->getNodeToParentTransform());
        const mica::Rect holderBox = outer->getBoundingBox();
        EXPECT_TRUE(holderBox.containsPoint(Vec2(inParent.getMinX(), inParent.getMinY())) &&
                    holderBox.containsPoint(Vec2(inParent.getMaxX(), inParent.getMaxY())));
        // Its skin's drawn centre hits its bone.
        const mica::Size size = skin->getContentSize();
        const Vec2 centre = skin->convertToWorldSpace(Vec2(size.width / 2, size.height / 2));
        EXPECT_EQ(boneAt(sword, centre.x, centre.y), "grip");
        // The fixture's scene is shared by the three cases, so each one takes its layer away
        // again.
        layer->removeFromParent();
    }
}

// Armatures shown by bones of armatures shown by bones: a node the innermost one shows, and nodes
// added to them as plain children (a trail on the blade), answer where they are drawn, however
// the outermost armature is placed.
TEST_F(ArmatureNodeTest, NodesOnNestedArmaturesAnswerWhereTheyAreDrawn)
{
    addArmature("gem", {{"facet", "", 3, 1, 0.2f, {"green.png"}}});
    addArmature("blade", {{"edge", "", 6, 2, 0.4f, {"gem@"}}});
    addArmature("bearer", {{"body", "", 0, 0, 0, {"blue.png"}}, {"hand", "body", 20, 10, 0.5f, {"blade@"}}});
    const NestPlacement cases[] = {
        {"plain bearer", 0, {1, 1}, {0, 0}},
        {"turned, stretched and flipped bearer", 25, {-1.5f, 2}, {0, 0}},
        {"nested armatures moved on their bones", 25, {1.5f, 2}, {7, -3}},
    };
    for (const NestPlacement& c : cases) {
        SCOPED_TRACE(c.name);
        Armature* bearer = Armature::create("bearer");
        ASSERT_NE(bearer, nullptr);
        bearer->getBone("hand")->changeDisplayWithIndex(0, false);
        Armature* blade = bearer->getBone("hand")->getChildArmature();
        ASSERT_NE(blade, nullptr);
        blade->getBone("edge")->changeDisplayWithIndex(0, false);
        Armature* gem = blade->getBone("edge")->getChildArmature();
        ASSERT_NE(gem, nullptr);
        // The same offset is used on both levels, so in the last case the gem carries the blade's
        // move and its own.
        blade->setPosition(c.nestedAt);
        gem->setPosition(c.nestedAt);
        RecordingNode* shown = RecordingNode::create("shown by the gem", Vec2(2, 1), 10, Vec2(1, 1));
        gem->getBone("facet")->addDisplay(shown, 1);
        gem->getBone("facet")->changeDisplayWithIndex(1, true);
        RecordingNode* bladeTrail = RecordingNode::create("a child of the blade", Vec2(5, 3), 15, Vec2(1, 1));
        blade->addChild(bladeTrail);
        RecordingNode* gemTrail = RecordingNode::create("a child of the gem", Vec2(-4, 2), 0, Vec2(1, 1));
        gem->addChild(gemTrail);
        mica::Node* layer = placeNest(scene, bearer, c);
        renderNode(scene);

        expectWhereDrawn(shown);
        expectWhereDrawn(bladeTrail);
        expectWhereDrawn(gemTrail);
        // Each nested armature's node space holds its bones where they are, moved on its bone or not.
        for (const auto& [armature, bone, at] :
             {std::tuple{blade, "edge", Vec2(6, 2)}, std::tuple{gem, "facet", Vec2(3, 1)}}) {
            SCOPED_TRACE(bone);
            const Vec2 viaArmature = armature->convertToWorldSpace(at);
            const Vec2 viaBone = armature->getBone(bone)->convertToWorldSpace(Vec2::ZERO);
            EXPECT_NEAR(viaArmature.x, viaBone.x, 1e-3);
            EXPECT_NEAR(viaArmature.y, viaBone.y, 1e-3);
        }

        // The blade dropped into the world, the hand emptied: it and what it carries answer from
        // where the game put it.
        blade->setPosition(-60, 15);
        layer->addChild(blade);
        bearer->getBone("hand")->changeDisplayWithIndex(-1, true);
        // The bearer no longer reaches the blade, which is now an armature of its own in the
        // layer, so each gets its own update.
        bearer->update(0);
        blade->update(0);
        // Set back to 0 so that the draw check in expectWhereDrawn can pass only with a matrix
        // from the render after the drop, and not with one left from the hand.
        for (RecordingNode* node : {shown, bladeTrail, gemTrail})
            node->draws = 0;
        renderNode(scene);
        const Vec2 dropped = blade->convertToWorldSpace(Vec2::ZERO);
        // The layer stands at (300, 200), so the blade's (-60, 15) comes to (240, 215) in the
        // world, with nothing left of the bearer's turn or flip.
        const Vec2 put = layer->convertToWorldSpace(Vec2(-60, 15));
        EXPECT_NEAR(dropped.x, put.x, 1e-3);
        EXPECT_NEAR(dropped.y, put.y, 1e-3);
        expectWhereDrawn(shown);
        expectWhereDrawn(bladeTrail);
        expectWhereDrawn(gemTrail);
        layer->removeFromParent();
    }
}

// An armature weapon with a hit box: while the hand shows it, its body sits where it is drawn and
// follows the hand; dropped straight into the scene, it stays where the game puts it.
TEST_F(ArmatureNodeTest, AnArmatureWeaponsBodyIsWhereItIsDrawn)
{
    addArmature("sword", {{"grip", "", 4, 2, 0.3f, {"green.png"}}});
    addArmature("hands", {{"hand", "", 20, 10, 0.5f, {"red.png"}}});
    mica::Scene* physicsScene = steppedPhysicsScene();
    mica::PhysicsWorld* world = physicsScene->getPhysicsWorld();
    world->setGravity(Vec2::ZERO);
    Armature* holder = addHands(physicsScene);
    Armature* sword = Armature::create("sword");
    // The body is put on the armature itself before any bone shows it, so it has to join the world
    // when the hand takes the sword up.
    sword->setPhysicsBody(mica::PhysicsBody::createBox(mica::Size(6, 4)));
    Bone* hand = holder->getBone("hand");
    hand->addDisplay(sword, 1);
    hand->changeDisplayWithIndex(1, true);
    const auto frame = [&] {
        holder->update(1 / 60.0f);
        world->step(1 / 60.0f);
    };
    for (int step = 0; step < 6; ++step) {
        if (step == 3)
            holder->setPosition(250, 150); // the character walks
        frame();
        // Its position, drawn on the hand, as a body on a node in a tree sits at its position.
        const Vec2 drawn = hand->convertToWorldSpace(sword->getPosition());
        EXPECT_EQ(sword->getPhysicsBody()->getWorld(), world);
        EXPECT_NEAR(sword->getPhysicsBody()->getPosition().x, drawn.x, 1e-2) << "step " << step;
        EXPECT_NEAR(sword->getPhysicsBody()->getPosition().y, drawn.y, 1e-2) << "step " << step;
    }
    // The scene is the new parent, so node position and world position are the same numbers, and
    // the body has to stay at them for the five frames after the hand is emptied.
    sword->setPosition(200, 120);
    physicsScene->addChild(sword);
    hand->changeDisplayWithIndex(-1, true);
    for (int step = 0; step < 5; ++step)
        frame();
    EXPECT_EQ(sword->getParentBone(), nullptr);
    EXPECT_NEAR(sword->getPositionX(), 200, 1e-3);
    EXPECT_NEAR(sword->getPositionY(), 120, 1e-3);
    EXPECT_NEAR(sword->getPhysicsBody()->getPosition().x, 200, 1e-2);
    EXPECT_NEAR(sword->getPhysicsBody()->getPosition().y, 120, 1e-2);

    // Picked up from the ground by another character, then handed back to the first: the body and
    // the sword's answers follow the hand that shows it.
    Armature* other = Armature::create("hands");
    other->setPosition(500, 300);
    other->setRotation(-20);
    physicsScene->addChild(other);
    Bone* otherHand = other->getBone("hand");
    // Moves the sword from wherever it is to the hand given. Its position is set to 0 so that the
    // hand's origin is the place to compare with, and both characters are updated each step, so
    // one still claiming the sword would pull it away.
    const auto pickUp = [&](Armature* by, Bone* byHand, const char* what) {
        SCOPED_TRACE(what);
        sword->setPosition(0, 0);
        sword->removeFromParent();
        byHand->addDisplay(sword, 1);
        byHand->changeDisplayWithIndex(1, true);
        for (int step = 0; step < 4; ++step) {
            // Turned half way through, so two steps are checked in the first pose and two after a
            // jump of 45 degrees.
            if (step == 2)
                by->setRotation(by->getRotation() + 45); // the arm swings
            holder->update(1 / 60.0f);
            other->update(1 / 60.0f);
            world->step(1 / 60.0f);
            const Vec2 drawn = byHand->convertToWorldSpace(Vec2::ZERO);
            const Vec2 origin = sword->convertToWorldSpaceAR(Vec2::ZERO);
            EXPECT_EQ(sword->getParentBone(), byHand);
            EXPECT_EQ(sword->getPhysicsBody()->getWorld(), world);
            EXPECT_NEAR(origin.x, drawn.x, 1e-2) << "step " << step;
            EXPECT_NEAR(origin.y, drawn.y, 1e-2) << "step " << step;
            EXPECT_NEAR(sword->getPhysicsBody()->getPosition().x, drawn.x, 1e-2) << "step " << step;
            EXPECT_NEAR(sword->getPhysicsBody()->getPosition().y, drawn.y, 1e-2) << "step " << step;
        }
    };
    pickUp(other, otherHand, "picked up by the other character");
    // The other hand lets go before the sword is handed back. From then on the first hand alone
    // decides where the sword and its body are.
    otherHand->changeDisplayWithIndex(-1, true);
    pickUp(holder, hand, "handed back to the first");
    physicsScene->release();
}

} // namespace
} // namespace studio
