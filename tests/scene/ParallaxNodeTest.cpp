/*
 * Checks where a parallax node puts its children and which children it accepts. The first test
 * moves a node, visits the tree from its root so that child positions are worked out again, and
 * only then reads them. The second follows the count of placed children through adding and
 * removing.
 */
#include <gtest/gtest.h>

#include "scene/ParallaxNode.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

class ParallaxNodeTest : public test::RunningSceneFixture {
protected:
    void visit(Node* root) { root->visit(nullptr, Mat4::IDENTITY, 0); }
};

TEST_F(ParallaxNodeTest, ChildrenMoveByTheirRatio)
{
    Node* world = Node::create();
    ParallaxNode* parallax = ParallaxNode::create();
    world->addChild(parallax);
    Node* half = Node::create();
    Node* full = Node::create();
    parallax->addChild(half, 0, Vec2(0.5f, 0.5f), Vec2::ZERO);
    parallax->addChild(full, 1, Vec2(1, 1), Vec2(10, 20));
    EXPECT_EQ(half->getPosition(), Vec2::ZERO);
    EXPECT_EQ(full->getPosition(), Vec2(10, 20));

    parallax->setPosition(-100, 0);
    visit(world);
    // A child's own position takes back the movement it must not follow: 100 - 100 * 0.5 = 50,
    // which under a parent at -100 lands at -50.
    EXPECT_EQ(half->getPosition(), Vec2(50, 0));
    EXPECT_EQ(half->convertToWorldSpace(Vec2::ZERO), Vec2(-50, 0)) << "drawn at half the node's movement";
    EXPECT_EQ(full->convertToWorldSpace(Vec2::ZERO), Vec2(-90, 20)) << "ratio 1 moves with the node at full speed";

    // An ancestor's movement counts too.
    world->setPosition(0, -40);
    visit(world);
    // The whole movement is now (-100, -40), so y becomes 40 - 40 * 0.5 = 20.
    EXPECT_EQ(half->getPosition(), Vec2(50, 20));
}

TEST_F(ParallaxNodeTest, OnlyChildrenWithARatioAreAccepted)
{
    ParallaxNode* parallax = ParallaxNode::create();
    Node* plain = Node::create();
    parallax->addChild(plain, 0, 5);
    parallax->addChild(plain);
    EXPECT_EQ(plain->getParent(), nullptr);
    EXPECT_EQ(parallax->getParallaxArray()->count, 0);

    Node* a = Node::create();
    Node* b = Node::create();
    parallax->addChild(a, 0, Vec2(1, 1), Vec2::ZERO);
    parallax->addChild(b, 0, Vec2(1, 1), Vec2::ZERO);
    parallax->addChild(a, 0, Vec2(2, 2), Vec2::ZERO);
    EXPECT_EQ(parallax->getParallaxArray()->count, 2) << "a child already placed is not entered twice";

    // Removal starts from the child here, yet the parallax entry must go too.
    a->removeFromParent();
    EXPECT_EQ(parallax->getParallaxArray()->count, 1);
    parallax->removeAllChildren();
    EXPECT_EQ(parallax->getParallaxArray()->count, 0);
    EXPECT_EQ(parallax->getChildrenCount(), 0);
}

} // namespace
} // namespace mica
