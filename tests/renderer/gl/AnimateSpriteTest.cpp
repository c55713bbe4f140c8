#include <gtest/gtest.h>

#include "SpriteGLFixture.h"
#include "actions/ActionManager.h"
#include "actions/Animate.h"
#include "scene/Animation.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"

namespace mica {
namespace {

using AnimateSpriteTest = test::SpriteGLFixture;

// A real sprite hands out a new frame object for what it shows: restoring must bring back the
// rectangle, not a particular object.
TEST_F(AnimateSpriteTest, SpriteShowsEachFrameAndGetsItsOwnRectBack)
{
    Texture2D* texture = makeTexture(8, 8, [](int, int) { return Color4B(255, 255, 255, 255); });
    Sprite* sprite = Sprite::createWithTexture(texture, Rect(0, 0, 8, 8));
    scene->addChild(sprite);

    Vector<SpriteFrame*> frames;
    frames.pushBack(SpriteFrame::createWithTexture(texture, Rect(0, 0, 4, 4)));
    frames.pushBack(SpriteFrame::createWithTexture(texture, Rect(4, 4, 4, 4)));
    Animation* animation = Animation::createWithSpriteFrames(frames, 0.5f);
    animation->setRestoreOriginalFrame(true);
    sprite->runAction(Animate::create(animation));

    ActionManager* manager = director->getActionManager();
    manager->update(0.1f);
    EXPECT_TRUE(sprite->isFrameDisplayed(frames.at(0)));
    manager->update(0.5f);
    EXPECT_TRUE(sprite->isFrameDisplayed(frames.at(1)));
    manager->update(0.5f);
    EXPECT_EQ(sprite->getNumberOfRunningActions(), 0);
    EXPECT_TRUE(sprite->getTextureRect().equals(Rect(0, 0, 8, 8)));
}

} // namespace
} // namespace mica
