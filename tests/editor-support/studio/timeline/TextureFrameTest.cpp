/*
 * Checks which way a texture frame takes when it is entered: a name found in the sprite frame
 * cache reaches the sprite as a sprite frame, any other name as a file. A sprite subclass logs the
 * setter that was called, and the log is compared after one entry of each sort.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor-support/studio/timeline/Frame.h"
#include "renderer/Texture2D.h"
#include "renderer/gl/ViewFixture.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"

namespace studio::timeline {
namespace {

using namespace mica;

/// Records which way a texture frame changed its picture.
class RecordingSprite : public Sprite {
public:
    static RecordingSprite* create()
    {
        auto* sprite = new RecordingSprite();
        sprite->init();
        sprite->autorelease();
        return sprite;
    }
    using Sprite::setSpriteFrame;
    using Sprite::setTexture;
    void setSpriteFrame(SpriteFrame* frame) override
    {
        calls.push_back("frame");
        Sprite::setSpriteFrame(frame);
    }
    // Only logs and leaves out the base call, so the file name that does not exist is never
    // loaded.
    void setTexture(const std::string& filename) override { calls.push_back("file " + filename); }

    std::vector<std::string> calls;
};

class TextureFrameTest : public test::ViewFixture {};

TEST_F(TextureFrameTest, ShowsACachedSpriteFrameElseTheFile)
{
    auto* texture = new Texture2D();
    SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, 4, 4)),
                                                    "cached.png");
    texture->release();

    RecordingSprite* sprite = RecordingSprite::create();
    TextureFrame* frame = TextureFrame::create();
    frame->setNode(sprite);
    // Drops anything logged while the sprite was created and bound, so the list holds just what
    // the two entries below cause.
    sprite->calls.clear();
    frame->setTextureName("cached.png");
    frame->onEnter(frame, 0);
    frame->setTextureName("missing.png");
    frame->onEnter(frame, 0);
    EXPECT_EQ(sprite->calls, (std::vector<std::string>{"frame", "file missing.png"}));
    SpriteFrameCache::getInstance()->removeSpriteFrameByName("cached.png");

    // Not a sprite: nothing to show it on.
    Node* node = Node::create();
    frame->setNode(node);
    frame->onEnter(frame, 0);
    EXPECT_EQ(frame->getNode(), node);
}

} // namespace
} // namespace studio::timeline
