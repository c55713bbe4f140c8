/*
 * Checks how bones turn set-up data, tween values and node properties into transforms, draw order
 * and colour, and which links survive when bones, armatures and hung nodes are removed or freed.
 * Two tests work on bare transform records; the others build a small armature through the fixture,
 * change a bone and usually run the armature's update before reading results. New objects belong
 * to the autorelease pool, so the lifetime tests retain what must outlive a pool clear and release
 * it where it should die. Armature data sits in the shared ArmatureDataManager, which loops over
 * data versions destroy between passes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ArmatureFixture.h"
#include "core/base/PoolManager.h"
#include "core/event/EventListenerTouch.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/ArmatureAnimation.h"
#include "editor-support/studio/armature/BatchNode.h"
#include "editor-support/studio/armature/Bone.h"
#include "editor-support/studio/armature/DisplayManager.h"
#include "editor-support/studio/armature/Skin.h"
#include "editor-support/studio/armature/TransformHelp.h"
#include "editor-support/studio/armature/Tween.h"
#include "effects/ParticleSystemQuad.h"

namespace studio {
namespace {

using mica::Vec2;

// Each record is turned into a matrix, compared with hand-computed entries, then turned back and
// compared with the record, so an error that cancels out over the round trip is still caught by
// the first half.
TEST(TransformHelpTest, RecordsAndMatricesRoundTrip)
{
    struct Case {
        const char* name;
        float x, y, skewX, skewY, scaleX, scaleY;
        // The expected 2x2 part by columns: a = scaleX·cos(skewY), b = scaleX·sin(skewY), c =
        // scaleY·sin(skewX), d = scaleY·cos(skewX).
        float a, b, c, d;
    };
    // A counter-clockwise turn by t is written as skewX = -t and skewY = t. With both signs equal
    // the axes would shear instead of turning together.
    const float t = 0.7f;
    const Case cases[] = {
        {"scale and move", 3, 4, 0, 0, 2, 3, 2, 0, 0, 3},
        {"rotation", 0, 0, -t, t, 1, 1, std::cos(t), std::sin(t), -std::sin(t), std::cos(t)},
        {"skew", 1, 2, 0.3f, 0.1f, 1.5f, 0.5f, 1.5f * std::cos(0.1f), 1.5f * std::sin(0.1f), 0.5f * std::sin(0.3f),
         0.5f * std::cos(0.3f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseData node;
        node.x = c.x;
        node.y = c.y;
        node.skewX = c.skewX;
        node.skewY = c.skewY;
        node.scaleX = c.scaleX;
        node.scaleY = c.scaleY;
        mica::Mat4 matrix;
        TransformHelp::nodeToMatrix(node, matrix);
        EXPECT_NEAR(matrix.m[0], c.a, 1e-6f);
        EXPECT_NEAR(matrix.m[1], c.b, 1e-6f);
        // Columns are stored one after another, four floats each, so the second axis starts at
        // m[4] and the translation at m[12].
        EXPECT_NEAR(matrix.m[4], c.c, 1e-6f);
        EXPECT_NEAR(matrix.m[5], c.d, 1e-6f);
        EXPECT_EQ(matrix.m[12], c.x);
        EXPECT_EQ(matrix.m[13], c.y);
        // The third axis and the homogeneous entry must be written too, since the matrix is used
        // as a full 4x4 transform.
        EXPECT_EQ(matrix.m[10], 1);
        EXPECT_EQ(matrix.m[15], 1);

        BaseData back;
        // A marker value different from the default, so that a conversion which resets or
        // overwrites the draw order shows up below.
        back.zOrder = 9;
        TransformHelp::matrixToNode(matrix, back);
        EXPECT_NEAR(back.skewX, c.skewX, 1e-5f);
        EXPECT_NEAR(back.skewY, c.skewY, 1e-5f);
        EXPECT_NEAR(back.scaleX, c.scaleX, 1e-5f);
        EXPECT_NEAR(back.scaleY, c.scaleY, 1e-5f);
        EXPECT_EQ(back.x, c.x);
        EXPECT_EQ(back.zOrder, 9) << "other fields are left alone";
    }
}

TEST(TransformHelpTest, RelativeToParentAndSums)
{
    // The parent's move is undone before its scale: x is (30 - 10) / 2 = 10, y is 10 / 2 = 5, and
    // scale is 2 / 2 = 1. Dividing before subtracting would give x = 5.
    BaseData parent;
    parent.x = 10;
    parent.scaleX = parent.scaleY = 2;
    BaseData child;
    child.x = 30;
    child.y = 10;
    child.scaleX = child.scaleY = 2;
    TransformHelp::transformFromParent(child, parent);
    EXPECT_FLOAT_EQ(child.x, 10);
    EXPECT_FLOAT_EQ(child.y, 5);
    EXPECT_FLOAT_EQ(child.scaleX, 1);

    // The sums are plain additions, scale included: a fresh record has scale 1, so scaleY becomes
    // 1 + 3 = 4 and not 3. The draw order takes no part: a keeps its 3 although b has 5.
    // Subtracting b again must restore a exactly.
    BaseData a, b;
    a.x = 1;
    a.zOrder = 3;
    b.x = 2;
    b.scaleY = 3;
    b.zOrder = 5;
    TransformHelp::nodeConcat(a, b);
    EXPECT_EQ(a.x, 3);
    EXPECT_EQ(a.scaleY, 4);
    EXPECT_EQ(a.zOrder, 3);
    TransformHelp::nodeSub(a, b);
    EXPECT_EQ(a.x, 1);
    EXPECT_EQ(a.scaleY, 1);
}

// Adds a ready-made parent and child to the shared armature fixture. The pair is enough to tell a
// bone's own pose from what it inherits.
class BoneTest : public test::ArmatureFixture {
protected:
    /// One bone "a" (x 10, scale 1.5) and its child "b" at the given data version.
    Armature* pair(float dataVersion)
    {
        // "a" has set-up draw order 5 and scale 1.5 so that its set-up values differ from the
        // defaults. "b" leaves those fields out and so shows the default behaviour beside it.
        addArmature("pair", {{"a", "", 10, 0, 0, {"red.png"}, 5, 1.5f, 1.5f}, {"b", "a", 10, 0, 0, {"blue.png"}}},
                    dataVersion);
        return Armature::create("pair");
    }
};

TEST_F(BoneTest, WorldInfoByDataVersion)
{
    struct Case {
        float version;
        float x;
        float scaleX;
    };
    // Frames relative to the set-up pose from 0.3 on: tween x 5 scale 1 plus set-up x 10 scale 1.5.
    for (const Case& c : {Case{0.3f, 15, 1.5f}, Case{0.2f, 5, 1}}) {
        SCOPED_TRACE(c.version);
        Armature* armature = pair(c.version);
        Bone* a = armature->getBone("a");
        a->getTweenData()->x = 5;
        // Writing a field of the tween record cannot notify the bone, so the flag is set by hand.
        // The update by 0 seconds then recomputes the pose without moving time on.
        a->setTransformDirty(true);
        armature->update(0);
        EXPECT_FLOAT_EQ(a->getWorldInfo()->x, c.x);
        // A tween scale of 1 means no change. Added to the set-up scale it must come out as 1.5,
        // not as the 2.5 that nodeConcat's bare addition would give.
        EXPECT_FLOAT_EQ(a->getWorldInfo()->scaleX, c.scaleX);
        // Drops the registered data so that the next pass can register "pair" afresh with its own
        // version.
        ArmatureDataManager::destroyInstance();
    }
}

TEST_F(BoneTest, NodePropertiesAndParentsCombine)
{
    Armature* armature = pair(0.2f);
    Bone* a = armature->getBone("a");
    Bone* b = armature->getBone("b");

    // A node's rotation is in degrees and clockwise, while the records hold radians. 90 therefore
    // matches t = -π/2 in the rotation case above: skewX = π/2 and skewY = -π/2.
    a->setRotation(90);
    a->setTransformDirty(true);
    armature->update(0);
    EXPECT_NEAR(a->getWorldInfo()->skewX, M_PI / 2, 1e-6);
    EXPECT_NEAR(a->getWorldInfo()->skewY, -M_PI / 2, 1e-6);

    // A parent at x 100 with matrix scale 2: a child at local x 10 lands at 120.
    a->setRotation(0);
    // At version 0.2 the set-up x of 10 is not added, so the node position alone puts the bone at
    // 100.
    a->setPosition(100, 0);
    a->setScale(2);
    b->getTweenData()->x = 10;
    // Only the parent is marked, yet the child has to move in the same update: 100 + 2 · 10 = 120.
    a->setTransformDirty(true);
    armature->update(0);
    EXPECT_FLOAT_EQ(a->getNodeToArmatureTransform().m[0], 2);
    EXPECT_FLOAT_EQ(b->getWorldInfo()->x, 120);
    EXPECT_FLOAT_EQ(b->getNodeToArmatureTransform().m[12], 120);
    // The armature has no parent and stands at the origin, so world space and armature space agree
    // here.
    EXPECT_FLOAT_EQ(b->getNodeToWorldTransform().m[12], 120);
}

TEST_F(BoneTest, ZOrderFollowsTheDataVersion)
{
    for (float version : {0.3f, 0.2f}) {
        Armature* armature = pair(version);
        Bone* a = armature->getBone("a");
        Bone* b = armature->getBone("b");
        EXPECT_EQ(a->getLocalZOrder(), 5);
        // "a" was added first but has order 5 against the child's 0, so sorting must move it to
        // the end of the list, where it is drawn last.
        armature->sortAllChildren();
        EXPECT_EQ(armature->getChildren().back(), a) << "the set-up z order places the bone";
        a->getTweenData()->zOrder = 2;
        a->updateZOrder();
        // From 0.3 on the tween's order is relative to the set-up order, 5 + 2 = 7. Before that it
        // replaces it, giving 2.
        EXPECT_EQ(a->getLocalZOrder(), version >= 0.3f ? 7 : 2);
        b->getTweenData()->zOrder = 0;
        b->updateZOrder();
        EXPECT_EQ(b->getLocalZOrder(), 0);
        ArmatureDataManager::destroyInstance();
    }
}

TEST_F(BoneTest, ChildListAndColour)
{
    Armature* armature = pair(0.3f);
    Bone* a = armature->getBone("a");
    Bone* b = armature->getBone("b");
    // The armature's data has already made b a child of a, so this repeated add must not enter it
    // twice.
    a->addChildBone(b);
    EXPECT_EQ(a->getChildBones().size(), 1);
    a->addChildBone(a);
    EXPECT_EQ(a->getChildBones().size(), 1) << "not its own child";
    b->removeChildBone(a, true);
    EXPECT_EQ(a->getParentBone(), nullptr) << "not a child: nothing happens";
    b->removeFromParent(false);
    EXPECT_TRUE(a->getChildBones().empty());
    EXPECT_EQ(b->getParentBone(), nullptr);
    // b has no parent bone by now, so a second removal must simply do nothing.
    b->removeFromParent(false);

    // The shown value is tween · parent / 255, cut to a whole number: 128 · 128 / 255 is 64.25, so
    // 64. Colour and opacity follow the same rule.
    struct Case {
        int tween;
        uint8_t parent;
        uint8_t shown;
    };
    for (const Case& c : {Case{128, 255, 128}, Case{128, 128, 64}, Case{255, 0, 0}}) {
        a->getTweenData()->r = c.tween;
        a->getTweenData()->a = c.tween;
        a->updateDisplayedColor(mica::Color3B(c.parent, 255, 255));
        a->updateDisplayedOpacity(c.parent);
        EXPECT_EQ(a->getDisplayRenderNode()->getColor().r, c.shown);
        EXPECT_EQ(a->getDisplayRenderNode()->getOpacity(), c.shown);
        // The product goes to the display only. If it were written back to the bone's own colour,
        // each further update would darken the bone again.
        EXPECT_EQ(a->getColor(), mica::Color3B::WHITE);
    }
    // The armature's colour reaches the displays through the bones.
    a->getTweenData()->r = 255;
    armature->setColor(mica::Color3B(100, 255, 255));
    EXPECT_EQ(a->getDisplayRenderNode()->getColor().r, 100);

    // A bone with no name, no armature and no display: the colour update has nothing to write to
    // and must cope with that.
    Bone* plain = Bone::create();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getName(), "");
    plain->updateColor();
    EXPECT_EQ(plain->getColliderDetector(), nullptr);
}

// The child bones are the bone's node children as scripts and tree walks see them, while the
// armature stays every bone's node parent.
TEST_F(BoneTest, ChildBonesAreTheNodeChildren)
{
    Armature* armature = pair(0.3f);
    // The pool is cleared further down, which would free the armature if the pool held the only
    // reference.
    armature->retain();
    Bone* a = armature->getBone("a");
    Bone* b = armature->getBone("b");
    a->addChildBone(b);
    a->addChildBone(b);
    EXPECT_EQ(a->getChildrenCount(), 1);
    ASSERT_EQ(a->getChildren().size(), 1);
    EXPECT_EQ(a->getChildren().at(0), b);
    EXPECT_EQ(b->getParent(), armature) << "not the node parent";
    // Both bones hang directly under the armature as nodes, however they are linked to each other
    // as bones.
    EXPECT_EQ(armature->getChildrenCount(), 2);
    EXPECT_EQ(b->getChildrenCount(), 0);

    // A node that game code hangs on a bone is the node's own, not a child bone.
    mica::Node* extra = mica::Node::create();
    a->addChild(extra);
    EXPECT_EQ(extra->getParent(), a);
    // The count covers child bones only, so it stays at 1 although the extra node has a as its
    // parent.
    EXPECT_EQ(a->getChildrenCount(), 1);

    // A name search from the armature reaches the child bone under its parent bone too.
    int found = 0;
    armature->enumerateChildren("a/b", [&](mica::Node* node) {
        EXPECT_EQ(node, b);
        ++found;
        return false;
    });
    EXPECT_EQ(found, 1);

    // Held by the list: taking the child off the armature leaves the parent's list empty and
    // the child alive while anything holds it.
    b->retain();
    armature->removeBone(b, false);
    EXPECT_EQ(a->getChildrenCount(), 0);
    EXPECT_EQ(b->getParentBone(), nullptr);
    EXPECT_EQ(b->getParent(), nullptr);
    // Adding by parent name has to restore both links at once: the armature as node parent and a
    // as parent bone.
    armature->addBone(b, "a");
    EXPECT_EQ(a->getChildrenCount(), 1);
    EXPECT_EQ(b->getParent(), armature);
    EXPECT_EQ(b->getParentBone(), a);
    b->release();
    armature->update(1.0f / 60);

    // The parent bone going first leaves the child without a dangling parent link.
    a->retain();
    // The removal and the pool clear let go of the other references to a, so that the release
    // below can be the last one and really destroy it. Only then does the check on b's parent link
    // mean anything.
    armature->removeBone(a, false);
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    a->release();
    EXPECT_EQ(b->getParentBone(), nullptr);
    armature->update(1.0f / 60);
    armature->release();
}

// A node that game code hangs on a bone is the bone's own, leaf bones included: it can be taken
// off again, and touches reach it in drawing order, each bone once.
TEST_F(BoneTest, NodesOnBonesLeaveAndTakeTouches)
{
    Armature* armature = pair(0.3f);
    // The armature has to be in the running scene, both for the isRunning checks and for the touch
    // listeners to take part.
    scene->addChild(armature);
    Bone* a = armature->getBone("a");
    Bone* b = armature->getBone("b");
    ASSERT_EQ(b->getParentBone(), a);
    ASSERT_EQ(b->getChildrenCount(), 0) << "a leaf bone";

    struct Removal {
        const char* name;
        // Each road off the bone gets the same arguments and uses what it needs, which lets plain
        // function pointers hold them all.
        void (*remove)(Bone* bone, mica::Node* node);
    };
    const Removal removals[] = {
        {"removeFromParent", [](Bone*, mica::Node* node) { node->removeFromParent(); }},
        {"bone removeChild", [](Bone* bone, mica::Node* node) { bone->removeChild(node); }},
        {"removeChildByTag", [](Bone* bone, mica::Node*) { bone->removeChildByTag(7); }},
    };
    for (const Removal& r : removals) {
        SCOPED_TRACE(r.name);
        mica::Node* node = mica::Node::create();
        b->addChild(node, 0, 7);
        EXPECT_TRUE(node->isRunning());
        // Keeps the node alive past its removal, so its parent and running state can still be
        // read.
        node->retain();
        r.remove(b, node);
        EXPECT_EQ(node->getParent(), nullptr);
        EXPECT_FALSE(node->isRunning());
        EXPECT_EQ(b->getChildByTag(7), nullptr);
        node->release();
    }

    // b drawn below a; the node on b above b and below a.
    b->setLocalZOrder(-1);
    a->setLocalZOrder(1);
    mica::Node* onB = mica::Node::create();
    b->addChild(onB);
    std::vector<std::string> began;
    auto listen = [&](mica::Node* target, const std::string& name) {
        auto* listener = mica::EventListenerTouchOneByOne::create();
        // The name is captured by copy because the parameter refers to a temporary string that is
        // gone when listen returns. The handler returns false so that the touch is not claimed and
        // goes on to the listeners below.
        listener->onTouchBegan = [&began, name](mica::Touch*, mica::Event*) {
            began.push_back(name);
            return false;
        };
        dispatcher->addEventListenerWithSceneGraphPriority(listener, target);
    };
    listen(a, "a");
    listen(b, "b");
    listen(onB, "on b");
    director->drawScene();

    // The touch point does not matter: the handlers make no hit test, so the order of calls
    // depends on the drawing order alone.
    intptr_t ids[] = {0};
    float xs[] = {10};
    float ys[] = {10};
    view->handleTouchesBegin(1, ids, xs, ys);
    view->handleTouchesEnd(1, ids, xs, ys);
    // Touches arrive topmost first, the reverse of drawing. Comparing the whole list also catches
    // a bone called twice, which could happen since b is both the armature's child and in a's
    // list.
    EXPECT_EQ(began, (std::vector<std::string>{"a", "on b", "b"}));

    began.clear();
    onB->removeFromParent();
    view->handleTouchesBegin(1, ids, xs, ys);
    view->handleTouchesEnd(1, ids, xs, ys);
    EXPECT_EQ(began, (std::vector<std::string>{"a", "b"})) << "the node taken off no longer listens";
}

// Scripts link armature objects to targets that do not own them: each link reads as null once
// its target is freed, and using the holder then reaches nothing freed (ASan watches).
TEST_F(BoneTest, LinksScriptsMakeEndWithTheirTarget)
{
    // Gives up the pool's references, leaving only the explicit retains. A later release then
    // destroys its object at that line and not at some later pool clear.
    auto drain = [] { mica::PoolManager::getInstance()->getCurrentPool()->clear(); };
    Armature* armature = pair(0.3f);
    armature->retain();
    Armature* stranger = Armature::create("pair");
    stranger->retain();
    Bone* loose = Bone::create("loose");
    loose->retain();
    BatchNode* batch = BatchNode::create();
    batch->retain();

    Tween* tween = Tween::create(loose);
    tween->retain();
    tween->setAnimation(stranger->getAnimation());
    DisplayManager* manager = DisplayManager::create(loose);
    manager->retain();
    Skin* skin = Skin::create();
    skin->retain();
    skin->setBone(loose);
    // Made apart from the stranger's own animation and retained, so this one outlives the armature
    // it was created for.
    ArmatureAnimation* animation = ArmatureAnimation::create(stranger);
    animation->retain();
    loose->setArmature(stranger);
    loose->setParentBone(stranger->getBone("a"));
    armature->setParentBone(stranger->getBone("b"));
    armature->setBatchNode(batch);
    drain();

    // Frees the stranger together with its bones and its own animation, which ends the links held
    // by the loose bone, the tween and the other armature in one go.
    stranger->release();
    batch->release();
    EXPECT_EQ(loose->getArmature(), nullptr);
    EXPECT_EQ(loose->getParentBone(), nullptr);
    EXPECT_EQ(armature->getParentBone(), nullptr);
    EXPECT_EQ(armature->getBatchNode(), nullptr);
    EXPECT_EQ(tween->getAnimation(), nullptr);
    // From here on the holders are used with their targets gone: an update, a transform query and
    // a play must each accept the null link.
    loose->update(1.0f / 60);
    (void)loose->getNodeToWorldTransform();
    armature->update(1.0f / 60);
    animation->play("stand");
    animation->update(1.0f / 60);
    animation->setSpeedScale(2);

    // Two key frames, at 0 and 4, in a movement of 5 frames. The pool keeps this data alive until
    // the next drain, which comes after the tween has used it.
    MovementBoneData* frames = MovementBoneData::create();
    frames->addFrameData(FrameData::create());
    frames->addFrameData(FrameData::create());
    frames->frameList.at(1)->frameIndex = 4;
    frames->duration = 5;
    // Destroys the bone that the tween, the display manager and the skin were made for or tied to,
    // while all three are still held.
    loose->release();
    EXPECT_EQ(skin->getBone(), nullptr);
    (void)skin->getNodeToWorldTransform();
    skin->updateArmatureTransform();
    tween->play(frames, 0, 5, 1, 0);
    tween->update(1.0f / 60);

    // Frames and set-up data that a script hands to a playing bone may be collected at once.
    Bone* a = armature->getBone("a");
    armature->getAnimation()->play("stand");
    MovementBoneData* own = MovementBoneData::create();
    own->addFrameData(FrameData::create());
    own->addFrameData(FrameData::create());
    own->frameList.at(1)->frameIndex = 4;
    own->frameList.at(1)->x = 8;
    own->duration = 5;
    a->getTween()->play(own, 0, 5, 1, 0);
    // A display must be showing first, otherwise the null check after the set-up data is replaced
    // would prove nothing.
    a->changeDisplayWithIndex(0, true);
    ASSERT_NE(a->getDisplayManager()->getCurrentDecorativeDisplay(), nullptr);
    // The new set-up data has no displays, so the old display list is dropped and the current
    // entry must not be left pointing into it.
    a->setBoneData(BoneData::create());
    // Takes away the pool's hold on the new frames and set-up data. The updates below work only if
    // the bone and its tween keep their own references.
    drain();
    EXPECT_EQ(a->getDisplayManager()->getCurrentDecorativeDisplay(), nullptr) << "its entry went with the old list";
    EXPECT_EQ(a->getColliderDetector(), nullptr);
    for (int i = 0; i < 3; ++i)
        armature->update(1.0f / 60); // the tween reads its frames (ASan watches)

    tween->release();
    manager->release();
    skin->release();
    animation->release();
    armature->release();
}

TEST_F(BoneTest, SetParentBoneHandsTheOuterBoneToEveryBone)
{
    Armature* armature = pair(0.3f);
    // Both armatures are built from the same registered data and are separate instances. The outer
    // one is never updated here, so its bone's transform has to be valid from creation.
    Armature* outer = pair(0.3f);
    Bone* socket = outer->getBone("a");
    armature->setParentBone(socket);
    armature->update(0);
    // The root bone hangs from the outer bone's transform: 10 × 1.5 + 10. Its pose in its own
    // armature stays its own.
    EXPECT_FLOAT_EQ(armature->getBone("a")->getNodeToArmatureTransform().m[12], 25);
    EXPECT_FLOAT_EQ(armature->getBone("a")->getWorldInfo()->x, 10);
    armature->setParentBone(nullptr);
    // No bone is marked dirty by hand: clearing the outer bone must itself make the root drop from
    // 25 back to 10.
    armature->update(0);
    EXPECT_FLOAT_EQ(armature->getBone("a")->getNodeToArmatureTransform().m[12], 10);
}

TEST_F(BoneTest, ParticleDisplayFollowsTheBone)
{
    // The bone starts with an empty display list, so the particle system becomes entry 0 and is
    // the only thing it can show.
    addArmature("figure", {{"a", "", 12, 4, 0, {}}});
    Armature* armature = Armature::create("figure");
    Bone* bone = armature->getBone("a");
    mica::ParticleSystemQuad* particles = mica::ParticleSystemQuad::createWithTotalParticles(4);
    ASSERT_NE(particles, nullptr);
    bone->addDisplay(particles, 0);
    bone->changeDisplayWithIndex(0, false);
    EXPECT_EQ(bone->getDisplayRenderNodeType(), CS_DISPLAY_PARTICLE);
    // A shown display becomes a node child of the armature, not of the bone, which is why its
    // position is the bone's place in armature space.
    EXPECT_EQ(particles->getParent(), armature);
    EXPECT_TRUE(particles->isActive());
    armature->update(1.0f / 60);
    EXPECT_EQ(particles->getPosition(), Vec2(12, 4));
    renderNode(armature);
    // Index -1 shows nothing, so the bone must give up its render node as well.
    bone->changeDisplayWithIndex(-1, false);
    EXPECT_EQ(bone->getDisplayRenderNode(), nullptr);
}

TEST_F(BoneTest, AnimationIsIdleBeforeAnyPlay)
{
    Armature* armature = pair(0.3f);
    ArmatureAnimation* animation = armature->getAnimation();
    ASSERT_NE(animation, nullptr);
    EXPECT_TRUE(animation->isComplete());
    EXPECT_TRUE(animation->isPause());
    // The fixture's data brings one movement along. Its presence alone must not start it, so the
    // current movement name stays empty.
    EXPECT_EQ(animation->getMovementCount(), 1);
    EXPECT_EQ(animation->getCurrentMovementID(), "");
    // Half a second passes with no movement chosen, and the progress must stay at 0.
    animation->update(0.5f);
    EXPECT_EQ(animation->getCurrentPercent(), 0);
    animation->setSpeedScale(2);
    // The speed has to reach the bones' tweens at once, without waiting for a play to pass it on.
    EXPECT_EQ(armature->getBone("a")->getTween()->getProcessScale(), 2);
    EXPECT_EQ(armature->getBone("a")->getTween()->getAnimation(), animation);
    EXPECT_EQ(armature->getBone("a")->getTweenData()->displayIndex, 0) << "the first key frame's";
}

} // namespace
} // namespace studio
