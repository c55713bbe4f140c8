/*
 * Checks that a batch node keeps its sprite tree and its texture atlas in step while sprites are
 * added, sorted, moved, hidden, removed or refused. Many tests change the tree, draw a frame so
 * that pending sorting and transforms are applied, and then compare the descendants list, the
 * sprites' atlas indices and the atlas quads with one shared helper. Others follow the links
 * between sprites and batch nodes when either end is freed, which makes retain counts and the
 * draining of the autorelease pool part of the test. The last ones cover the limit on atlas size
 * and a batch node that has no atlas.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "actions/MoveBy.h"
#include "core/base/PoolManager.h"
#include "core/base/Settings.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "scene/Sprite.h"
#include "scene/SpriteBatchNode.h"
#include "text/Label.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "SpriteGLFixture.h"

namespace mica {
namespace {

bool sameQuad(const V3F_C4B_T2F_Quad& a, const V3F_C4B_T2F_Quad& b)
{
    // Compares bytes, so a difference in the last bit of one float counts: the atlas has to hold a
    // copy of the sprite's quad, not a recomputed one.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class SpriteBatchNodeTest : public test::SpriteGLFixture {
protected:
    void SetUp() override
    {
        test::SpriteGLFixture::SetUp();
        // Every texel has its own colour, so a wrong texture rect or a missed flip changes the
        // picture. The largest value is 15 * 16 = 240, which still fits a byte.
        texture = makeTexture(16, 16, [](int x, int y) {
            return Color4B(static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 16), 128, 255);
        });
        batch = SpriteBatchNode::createWithTexture(texture);
        ASSERT_NE(batch, nullptr);
    }

    // The test does not own the sprite returned: it must retain one that it wants to look at after
    // removing it from its parent.
    Sprite* sprite(float x, float y, const Rect& rect = Rect(0, 0, 8, 8))
    {
        Sprite* s = Sprite::createWithTexture(texture, rect);
        s->setPosition(x, y);
        return s;
    }

    // The descendants in atlas order, each at its own index, each atlas quad its sprite's quad.
    void expectConsistentAtlas()
    {
        const std::vector<Sprite*>& descendants = batch->getDescendants();
        // Equal sizes are what make the indexing below valid. A failed ASSERT leaves only this
        // helper; the calling test goes on.
        ASSERT_EQ(batch->getTextureAtlas()->getTotalQuads(), static_cast<ssize_t>(descendants.size()));
        for (size_t i = 0; i < descendants.size(); ++i) {
            EXPECT_EQ(descendants[i]->getAtlasIndex(), static_cast<ssize_t>(i));
            EXPECT_TRUE(sameQuad(batch->getTextureAtlas()->getQuads()[i], descendants[i]->getQuad())) << "quad " << i;
        }
    }

    Texture2D* texture{nullptr};
    SpriteBatchNode* batch{nullptr};
};

TEST_F(SpriteBatchNodeTest, CapacityGrowsByAThird)
{
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 29);
    for (int i = 0; i < 30; ++i)
        batch->addChild(sprite(static_cast<float>(i), 0));
    // The 30th sprite no longer fits 29 slots. The new size agrees with (29 + 1) * 4 / 3 = 40.
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 40);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 30);
    expectConsistentAtlas();
}

TEST_F(SpriteBatchNodeTest, ChildrenTakeTheirPlaceInDrawingOrder)
{
    // A child with negative z comes before its parent in the atlas, any other here comes after it.
    // Equal z keeps the order of adding, so two children at -1 give A, B, S.
    struct Case {
        const char* name;
        int zA, zB;
        std::vector<int> order; // 0 = S, 1 = A, 2 = B
    };
    const Case cases[] = {
        {"one behind, one in front", -1, 1, {1, 0, 2}},
        {"both behind", -1, -1, {1, 2, 0}},
        {"both in front", 2, 1, {0, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The batch is shared by the cases, so it is emptied first; otherwise the count of three
        // below would not hold.
        batch->removeAllChildrenWithCleanup(true);
        Sprite* s = sprite(20, 20);
        // The three sprites differ in size, so quads stored in each other's slots cannot compare
        // as equal.
        Sprite* a = sprite(1, 1, Rect(0, 0, 2, 2));
        Sprite* b = sprite(2, 2, Rect(0, 0, 4, 4));
        batch->addChild(s);
        s->addChild(a, c.zA);
        s->addChild(b, c.zB);
        // The order is checked only after a frame, which sorts the children and updates their
        // quads.
        drawFrame(batch);
        const Sprite* bySlot[] = {s, a, b};
        ASSERT_EQ(batch->getDescendants().size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(batch->getDescendants()[i], bySlot[c.order[i]]) << "atlas slot " << i;
        expectConsistentAtlas();
    }
}

TEST_F(SpriteBatchNodeTest, RemovingSpritesClosesTheGap)
{
    std::vector<Sprite*> sprites;
    for (int i = 0; i < 5; ++i) {
        sprites.push_back(sprite(static_cast<float>(i * 10), 0));
        batch->addChild(sprites.back());
    }
    // Keeps the sprite alive past its removal, so that its reset link and index can be read.
    sprites[2]->retain();
    batch->removeChild(sprites[2], true);
    EXPECT_EQ(sprites[2]->getBatchNode(), nullptr);
    EXPECT_EQ(sprites[2]->getAtlasIndex(), Sprite::INDEX_NOT_INITIALIZED);
    sprites[2]->release();
    drawFrame(batch);
    expectConsistentAtlas();
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 4);

    // A sprite's children leave the atlas with it.
    sprites[0]->addChild(sprite(1, 1));
    sprites[0]->addChild(sprite(2, 2));
    // Four sprites were left and two children joined: 6. The children take atlas slots at once,
    // before a frame is drawn.
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 6);
    batch->removeChild(sprites[0], true);
    drawFrame(batch);
    expectConsistentAtlas();
    // The sprite and its two children are gone: 6 - 3.
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 3);

    // Removing a batched sprite's own child.
    sprites[1]->addChild(sprite(3, 3));
    drawFrame(batch);
    // Called on the sprite, not on the batch node, which still has to give up the grandchild's
    // quad.
    sprites[1]->removeAllChildrenWithCleanup(true);
    drawFrame(batch);
    expectConsistentAtlas();
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 3);
}

TEST_F(SpriteBatchNodeTest, RemoveAllLeavesSelfDrawingSprites)
{
    Sprite* a = sprite(0, 0);
    Sprite* b = sprite(4, 4);
    a->retain();
    b->retain();
    batch->addChild(a);
    // b is a grandchild of the batch node, so clearing the node has to reset the whole subtree,
    // not just its direct children.
    a->addChild(b);
    batch->removeAllChildrenWithCleanup(true);
    for (Sprite* s : {a, b}) {
        EXPECT_EQ(s->getBatchNode(), nullptr);
        EXPECT_EQ(s->getTextureAtlas(), nullptr);
        EXPECT_EQ(s->getAtlasIndex(), Sprite::INDEX_NOT_INITIALIZED);
        // Back in local space: the quad starts at the offset position again.
        EXPECT_EQ(s->getQuad().bl.vertices.x, s->getOffsetPosition().x);
    }
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 0);
    EXPECT_TRUE(batch->getDescendants().empty());
    a->release();
    b->release();
}

TEST_F(SpriteBatchNodeTest, QuadsFollowTransformsVisibilityAndColour)
{
    Sprite* parent = sprite(10, 10);
    Sprite* child = sprite(4, 4);
    batch->addChild(parent);
    parent->addChild(child);
    drawFrame(batch);
    // The parent's centre sits at (10, 10); its 8 x 8 box starts at (6, 6).
    EXPECT_FLOAT_EQ(parent->getQuad().bl.vertices.x, 6);
    EXPECT_FLOAT_EQ(parent->getQuad().bl.vertices.y, 6);
    // The child is placed in the parent's box: (6 + 4 - 4, ...) = (6, 6) in batch space.
    EXPECT_FLOAT_EQ(child->getQuad().bl.vertices.x, 6);

    // Only the parent is moved, yet the child's quad must shift by the same 10, because batched
    // quads are stored in the batch node's space.
    parent->setPosition(20, 10);
    drawFrame(batch);
    EXPECT_FLOAT_EQ(parent->getQuad().bl.vertices.x, 16);
    EXPECT_FLOAT_EQ(child->getQuad().bl.vertices.x, 16);
    expectConsistentAtlas();

    // Hidden sprites keep their slots, with the corners collapsed to zero so that nothing shows.
    // The child goes with its parent although its own flag was not changed.
    parent->setVisible(false);
    drawFrame(batch);
    for (const Sprite* s : {parent, child}) {
        const V3F_C4B_T2F_Quad& q = s->getQuad();
        EXPECT_TRUE(q.bl.vertices == Vec3::ZERO && q.tr.vertices == Vec3::ZERO);
    }
    expectConsistentAtlas();

    // No frame is drawn after this: a colour change is written straight into the atlas.
    child->setOpacity(0);
    EXPECT_EQ(batch->getTextureAtlas()->getQuads()[child->getAtlasIndex()].tl.colors.a, 0);
}

TEST_F(SpriteBatchNodeTest, EveryFormOfMoveReachesTheBatchedQuad)
{
    struct Case {
        const char* name;
        std::function<void(Sprite*)> move;
    };
    const Case cases[] = {
        {"two floats", [](Sprite* s) { s->setPosition(20, 10); }},
        {"a point", [](Sprite* s) { s->setPosition(Vec2(20, 10)); }},
        {"a move action", [](Sprite* s) {
             // The action is driven by hand. startWithTarget has to come first, as it records the
             // starting position; update(1) then jumps to the end, 10 + 10 = 20.
             MoveBy* move = MoveBy::create(1, Vec2(10, 0));
             move->startWithTarget(s);
             move->update(1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sprite* s = sprite(10, 10);
        batch->addChild(s);
        drawFrame(batch);
        EXPECT_FLOAT_EQ(s->getQuad().bl.vertices.x, 6);
        c.move(s);
        drawFrame(batch);
        // The centre is now at 20 and the box is 8 wide, so its left edge is at 20 - 4 = 16.
        EXPECT_FLOAT_EQ(s->getQuad().bl.vertices.x, 16);
        expectConsistentAtlas();
        batch->removeChild(s, true);
    }
}

TEST_F(SpriteBatchNodeTest, DrawsWhatPlainSpritesDraw)
{
    Node* plain = Node::create();
    const Rect rects[] = {Rect(0, 0, 16, 16), Rect(4, 4, 8, 8), Rect(0, 8, 16, 8)};
    const Vec2 places[] = {Vec2(16, 16), Vec2(40, 20), Vec2(32, 48)};
    for (int i = 0; i < 3; ++i) {
        Sprite* loose = Sprite::createWithTexture(texture, rects[i]);
        Sprite* batched = Sprite::createWithTexture(texture, rects[i]);
        // Both sprites of a pair get the same settings: rotations of 0, 30 and 60 degrees, with
        // only the middle pair flipped.
        for (Sprite* s : {loose, batched}) {
            s->setPosition(places[i]);
            s->setRotation(static_cast<float>(i * 30));
            s->setFlippedX(i == 1);
        }
        // The z values 3, 2, 1 make the drawing order the reverse of the order of adding, for both
        // parents.
        plain->addChild(loose, 3 - i);
        batch->addChild(batched, 3 - i);
    }
    // One golden for both: edge pixels may round differently between the two paths.
    const test::GoldenTolerance tolerance{2, 0.002};
    EXPECT_EQ(drawFrame(plain), 1);
    EXPECT_TRUE(test::matchesGolden("renderer/gl/goldens/sprite_batch.png", kFrame, kFrame, frame(), tolerance));
    EXPECT_EQ(drawFrame(batch), 1);
    EXPECT_TRUE(test::matchesGolden("renderer/gl/goldens/sprite_batch.png", kFrame, kFrame, frame(), tolerance))
        << "the batch node draws the plain sprites' picture";
}

TEST_F(SpriteBatchNodeTest, SpritesOutlivingTheirBatchNodeDrawThemselves)
{
    Sprite* kept = sprite(10, 10);
    kept->retain();
    // A node of its own, so that the test decides when it is freed.
    SpriteBatchNode* doomed = SpriteBatchNode::createWithTexture(texture);
    doomed->retain();
    doomed->addChild(kept);
    doomed->release();
    // The release above undid only the test's retain; draining the pool drops the last reference
    // and destroys the node. The fixture's batch is in the pool too, so it must not be used after
    // this.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(kept->getBatchNode(), nullptr);
    EXPECT_EQ(kept->getTextureAtlas(), nullptr);
    kept->setOpacity(10); // would write into the freed atlas
    EXPECT_EQ(drawFrame(kept), 1);
    kept->release();
}

// A script links any sprite to any batch node with setBatchNode: the link must not outlive
// either end, whichever goes first.
TEST_F(SpriteBatchNodeTest, HandMadeLinksEndWithEitherEnd)
{
    // Names which object is freed first, and with it which side has to clean up the link.
    enum class Goes { Batch, SpriteFirst, OtherBatchAfterRelink };
    struct Case {
        const char* name;
        Goes goes;
    };
    // The cases drain the pool, which would free the fixture's texture with the fixture's batch.
    texture->retain();
    for (const Case& c : {Case{"batch node freed", Goes::Batch}, Case{"sprite freed first", Goes::SpriteFirst},
                          Case{"relinked, then the first batch node freed", Goes::OtherBatchAfterRelink}}) {
        SCOPED_TRACE(c.name);
        Sprite* linked = sprite(10, 10);
        linked->retain();
        SpriteBatchNode* first = SpriteBatchNode::createWithTexture(texture);
        first->retain();
        SpriteBatchNode* second = SpriteBatchNode::createWithTexture(texture);
        second->retain();
        // This makes only the link: the sprite is not added as a child, so the usual removal of
        // children does not undo it.
        linked->setBatchNode(first);
        EXPECT_EQ(linked->getBatchNode(), first);
        // Drops the pool's references, leaving only the test's own retains. From here on each
        // release() frees its object on the spot.
        PoolManager::getInstance()->getCurrentPool()->clear();
        switch (c.goes) {
        case Goes::Batch:
            first->release();
            EXPECT_EQ(linked->getBatchNode(), nullptr);
            EXPECT_EQ(linked->getTextureAtlas(), nullptr);
            linked->setOpacity(10); // would write into the freed atlas
            EXPECT_EQ(drawFrame(linked), 1);
            linked->release();
            break;
        case Goes::SpriteFirst:
            linked->release();
            first->release(); // must not reach the freed sprite (ASan watches)
            break;
        case Goes::OtherBatchAfterRelink:
            linked->setBatchNode(second);
            // The sprite has moved on to the second node, so the first one's end must not clear
            // the new link.
            first->release();
            EXPECT_EQ(linked->getBatchNode(), second);
            // Drops the link and makes it again with the same node. The sprite is then freed
            // first, and the release of the second node after the switch must not reach it.
            linked->setBatchNode(nullptr);
            linked->setBatchNode(second);
            linked->release();
            break;
        }
        second->release();
    }
    // Gives back the reference taken before the loop.
    texture->release();
}

TEST_F(SpriteBatchNodeTest, DescriptionAndTexture)
{
    batch->setTag(7);
    EXPECT_EQ(batch->getDescription(), "<SpriteBatchNode | tag = 7>");
    EXPECT_EQ(batch->getTexture(), texture);
    EXPECT_EQ(batch->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    Sprite* s = sprite(0, 0);
    batch->addChild(s);
    // Looks only for the part with the texture's GL name, so other changes to the description do
    // not break the test.
    EXPECT_NE(s->getDescription().find("TextureID = " + std::to_string(texture->getName())), std::string::npos);
}

} // namespace
} // namespace mica

namespace mica {
namespace {

TEST_F(SpriteBatchNodeTest, ACapacityPastTheAtlasCapFailsTheCreate)
{
    test::LogCapture log;
    // Past the limit the create gives null instead of a node with a smaller atlas, and the log
    // names the setting responsible.
    EXPECT_EQ(SpriteBatchNode::createWithTexture(texture, 10000000), nullptr);
    EXPECT_TRUE(log.contains("atlas.max_quads"));
}

TEST_F(SpriteBatchNodeTest, AnAtlasAtItsCapTakesNoMoreSpritesAndKeepsItsQuads)
{
    // 29 grows to 40 and then to the cap exactly, not to 54 (refused) and so stuck at 40.
    Settings::getInstance()->set(TextureAtlas::kMaxQuadsSetting, "45");
    test::LogCapture log;
    std::vector<Sprite*> sprites;
    // With the limit at 45, sprites 0 to 44 get a quad and 45 to 49 do not.
    for (int i = 0; i < 50; ++i) {
        sprites.push_back(sprite(static_cast<float>(i), 0));
        batch->addChild(sprites.back());
    }
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 45);
    expectConsistentAtlas();
    EXPECT_EQ(sprites[44]->getBatchNode(), batch);
    EXPECT_EQ(sprites[45]->getBatchNode(), nullptr) << "left out, not written past the atlas";

    // Reordering skips the sprites left out: the drawn ones keep one quad each, in order.
    batch->reorderChild(sprites[47], -2);
    batch->reorderChild(sprites[3], -1);
    batch->reorderChild(sprites[0], 5);
    // Applies the new z values at once, without drawing a frame.
    batch->sortAllChildren();
    expectConsistentAtlas();
    // Sprite 47 has the lowest z but no quad, so sprite 3 at -1 is first. Sprite 0 at 5 is the
    // last of the 45, at index 44.
    EXPECT_EQ(sprites[3]->getAtlasIndex(), 0);
    EXPECT_EQ(sprites[0]->getAtlasIndex(), 44);

    // An index at the end of a full atlas: refused instead of growing and shrinking for ever.
    Sprite* extra = sprite(0, 0);
    // The last slot is 44, so 45 would need room that the atlas cannot gain.
    batch->insertQuadFromSprite(extra, 45);
    batch->increaseAtlasCapacity();
    EXPECT_EQ(extra->getBatchNode(), nullptr);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 45);
    // One line for the node, however many sprites it refused.
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("atlas.max_quads"));

    SpriteBatchNode* other = SpriteBatchNode::createWithTexture(texture);
    // A second node goes over the same limit, which shows that the message is held back per node
    // and not for the whole process.
    for (int i = 0; i < 50; ++i)
        other->addChild(sprite(static_cast<float>(i), 0));
    EXPECT_EQ(log.lines().size(), 2u) << "and one for each other node";
    // The settings are shared, so a limit left behind would shrink the atlases of later tests.
    Settings::getInstance()->unset(TextureAtlas::kMaxQuadsSetting);
}

// A label without a font is a batch node without an atlas; scripts reach its quad functions.
TEST_F(SpriteBatchNodeTest, ABatchWithoutAnAtlasRefusesQuadWork)
{
    Label* label = Label::create();
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(label->getTextureAtlas(), nullptr);
    Sprite* s = sprite(0, 0);
    // Without an atlas the sprite must not be adopted: a link to the label would promise a quad
    // that does not exist.
    label->insertQuadFromSprite(s, 0);
    EXPECT_EQ(s->getBatchNode(), nullptr);
    label->increaseAtlasCapacity();
    EXPECT_EQ(label->getTextureAtlas(), nullptr);
    // These calls return nothing to check. They have to come back without touching an atlas, and
    // the last line shows that none of them created one.
    label->addSpriteWithoutQuad(sprite(0, 0), 0, 1);
    label->rebuildIndexInOrder(s, 0);
    label->reorderBatch(true);
    label->removeSpriteFromAtlas(s);
    label->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(label->getTextureAtlas(), nullptr);
}

} // namespace
} // namespace mica
