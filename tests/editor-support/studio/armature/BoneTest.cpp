#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ArmatureFixture.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/ArmatureAnimation.h"
#include "editor-support/studio/armature/Bone.h"
#include "editor-support/studio/armature/DisplayManager.h"
#include "editor-support/studio/armature/TransformHelp.h"
#include "effects/ParticleSystemQuad.h"

namespace studio {
namespace {

using mica::Vec2;

TEST(TransformHelpTest, RecordsAndMatricesRoundTrip)
{
    struct Case {
        const char* name;
        float x, y, skewX, skewY, scaleX, scaleY;
        float a, b, c, d;
    };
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
        EXPECT_NEAR(matrix.m[4], c.c, 1e-6f);
        EXPECT_NEAR(matrix.m[5], c.d, 1e-6f);
        EXPECT_EQ(matrix.m[12], c.x);
        EXPECT_EQ(matrix.m[13], c.y);
        EXPECT_EQ(matrix.m[10], 1);
        EXPECT_EQ(matrix.m[15], 1);

        BaseData back;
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

class BoneTest : public test::ArmatureFixture {
protected:
    /// One bone "a" (x 10, scale 1.5) and its child "b" at the given data version.
    Armature* pair(float dataVersion)
    {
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
        a->setTransformDirty(true);
        armature->update(0);
        EXPECT_FLOAT_EQ(a->getWorldInfo()->x, c.x);
        EXPECT_FLOAT_EQ(a->getWorldInfo()->scaleX, c.scaleX);
        ArmatureDataManager::destroyInstance();
    }
}

TEST_F(BoneTest, NodePropertiesAndParentsCombine)
{
    Armature* armature = pair(0.2f);
    Bone* a = armature->getBone("a");
    Bone* b = armature->getBone("b");

    a->setRotation(90);
    a->setTransformDirty(true);
    armature->update(0);
    EXPECT_NEAR(a->getWorldInfo()->skewX, M_PI / 2, 1e-6);
    EXPECT_NEAR(a->getWorldInfo()->skewY, -M_PI / 2, 1e-6);

    // A parent at x 100 with matrix scale 2: a child at local x 10 lands at 120.
    a->setRotation(0);
    a->setPosition(100, 0);
    a->setScale(2);
    b->getTweenData()->x = 10;
    a->setTransformDirty(true);
    armature->update(0);
    EXPECT_FLOAT_EQ(a->getNodeToArmatureTransform().m[0], 2);
    EXPECT_FLOAT_EQ(b->getWorldInfo()->x, 120);
    EXPECT_FLOAT_EQ(b->getNodeToArmatureTransform().m[12], 120);
    EXPECT_FLOAT_EQ(b->getNodeToWorldTransform().m[12], 120);
}

TEST_F(BoneTest, ZOrderFollowsTheDataVersion)
{
    for (float version : {0.3f, 0.2f}) {
        Armature* armature = pair(version);
        Bone* a = armature->getBone("a");
        Bone* b = armature->getBone("b");
        EXPECT_EQ(a->getLocalZOrder(), 5);
        armature->sortAllChildren();
        EXPECT_EQ(armature->getChildren().back(), a) << "the set-up z order places the bone";
        a->getTweenData()->zOrder = 2;
        a->updateZOrder();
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
    a->addChildBone(b);
    EXPECT_EQ(a->getChildBones().size(), 1);
    a->addChildBone(a);
    EXPECT_EQ(a->getChildBones().size(), 1) << "not its own child";
    b->removeChildBone(a, true);
    EXPECT_EQ(a->getParentBone(), nullptr) << "not a child: nothing happens";
    b->removeFromParent(false);
    EXPECT_TRUE(a->getChildBones().empty());
    EXPECT_EQ(b->getParentBone(), nullptr);
    b->removeFromParent(false);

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
        EXPECT_EQ(a->getColor(), mica::Color3B::WHITE);
    }
    // The armature's colour reaches the displays through the bones.
    a->getTweenData()->r = 255;
    armature->setColor(mica::Color3B(100, 255, 255));
    EXPECT_EQ(a->getDisplayRenderNode()->getColor().r, 100);

    Bone* plain = Bone::create();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getName(), "");
    plain->updateColor();
    EXPECT_EQ(plain->getColliderDetector(), nullptr);
}

TEST_F(BoneTest, SetParentBoneHandsTheOuterBoneToEveryBone)
{
    Armature* armature = pair(0.3f);
    Armature* outer = pair(0.3f);
    Bone* socket = outer->getBone("a");
    armature->setParentBone(socket);
    armature->update(0);
    // The root bone hangs from the outer bone's world transform: 10 × 1.5 + 10.
    EXPECT_FLOAT_EQ(armature->getBone("a")->getWorldInfo()->x, 25);
    armature->setParentBone(nullptr);
    armature->update(0);
    EXPECT_FLOAT_EQ(armature->getBone("a")->getWorldInfo()->x, 10);
}

TEST_F(BoneTest, ParticleDisplayFollowsTheBone)
{
    addArmature("figure", {{"a", "", 12, 4, 0, {}}});
    Armature* armature = Armature::create("figure");
    Bone* bone = armature->getBone("a");
    mica::ParticleSystemQuad* particles = mica::ParticleSystemQuad::createWithTotalParticles(4);
    ASSERT_NE(particles, nullptr);
    bone->addDisplay(particles, 0);
    bone->changeDisplayWithIndex(0, false);
    EXPECT_EQ(bone->getDisplayRenderNodeType(), CS_DISPLAY_PARTICLE);
    EXPECT_EQ(particles->getParent(), armature);
    EXPECT_TRUE(particles->isActive());
    armature->update(1.0f / 60);
    EXPECT_EQ(particles->getPosition(), Vec2(12, 4));
    renderNode(armature);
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
    EXPECT_EQ(animation->getMovementCount(), 1);
    EXPECT_EQ(animation->getCurrentMovementID(), "");
    animation->update(0.5f);
    EXPECT_EQ(animation->getCurrentPercent(), 0);
    animation->setSpeedScale(2);
    EXPECT_EQ(armature->getBone("a")->getTween()->getProcessScale(), 2);
    EXPECT_EQ(armature->getBone("a")->getTween()->getAnimation(), animation);
    EXPECT_EQ(armature->getBone("a")->getTweenData()->displayIndex, 0) << "the first key frame's";
}

} // namespace
} // namespace studio
