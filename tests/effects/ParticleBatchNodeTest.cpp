/*
 * Checks how a batch node packs the quads of several particle systems into one texture atlas and
 * draws them in one call. Each child owns a contiguous range that starts at its atlas index, and
 * the ranges follow the order of the children, so adding, removing or reordering a child has to
 * move quads as well as nodes. Joining takes a system's own quads away and leaving gives it new
 * ones, also when the batch node dies first. The tests follow quads by a mark in their z, then
 * look at particle slots, refused input, object lifetime and finally a rendered image.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "ParticleTestSupport.h"
#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "effects/ParticleBatchNode.h"
#include "effects/ParticleExamples.h"
#include "effects/ParticleSystemQuad.h"
#include "renderer/TextureAtlas.h"
#include "renderer/gl/ViewFixture.h"
#include "scene/Sprite.h"
#include "support/LogCapture.h"
#include "support/GoldenImage.h"

namespace mica {
namespace {

// Provides a textured batch node with room for 100 quads, plus helpers to mark quads and count
// draw calls. The fixture takes no reference of its own on the texture or the batch, so a test
// that clears the autorelease pool should not use them afterwards.
class ParticleBatchNodeTest : public test::ViewFixture {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up before a texture can be made.
        test::ViewFixture::SetUp();
        texture = test::makeTexture(8, 8, true);
        batch = ParticleBatchNode::createWithTexture(texture, 100);
    }

    // A system whose quads carry `mark` in their first vertex's z, to follow them through moves.
    static ParticleSystemQuad* marked(int total, float mark)
    {
        // The marks must be written before the system joins a batch node, because getQuads()
        // returns null from then on.
        ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(total);
        for (int i = 0; i < total; ++i)
            system->getQuads()[i].tl.vertices.z = mark;
        return system;
    }

    // The index counts through the whole atlas, not from the start of one system, and is not
    // checked against the capacity.
    float markAt(int quad) const { return batch->getTextureAtlas()->getQuads()[quad].tl.vertices.z; }

    // Copies the list into a plain vector so that it can be compared with a literal one in a
    // single expectation.
    std::vector<Node*> children() const
    {
        return std::vector<Node*>(batch->getChildren().begin(), batch->getChildren().end());
    }

    // Resets the counters after the clear and just before rendering, so the result holds the calls
    // of this one frame of the fixture's batch and nothing earlier.
    int64_t drawnCalls()
    {
        clearFrame();
        renderer->resetDrawCounters();
        renderNode(batch);
        return renderer->getDrawCallCount();
    }

    Texture2D* texture{nullptr};
    ParticleBatchNode* batch{nullptr};
};

// The quads are made up front: a capacity past the particle cap is held to the cap, with a line.
TEST_F(ParticleBatchNodeTest, CapacityPastTheParticleCapIsHeldToIt)
{
    // The capture has to exist before the node is created, since the line is logged during
    // creation.
    test::LogCapture log;
    ParticleBatchNode* huge = ParticleBatchNode::createWithTexture(texture, 2147483647);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->getTextureAtlas()->getCapacity(), ParticleSystem::maxParticles());
    EXPECT_TRUE(log.contains("ParticleBatchNode: a capacity of 2147483647 quads is more than"));
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 100) << "under the cap as asked";
}

// The sizes 100, 50 and 30 make every range easy to tell apart. The first system fills the initial
// capacity exactly, so the second one forces the atlas to grow. C has the lowest z and goes to the
// front: C takes 0 to 29, A 30 to 129 and B 130 to 179.
TEST_F(ParticleBatchNodeTest, ChildrenKeepContiguousRangesInZOrder)
{
    ParticleSystemQuad* a = marked(100, 1);
    ParticleSystemQuad* b = marked(50, 2);
    ParticleSystemQuad* c = marked(30, 3);
    batch->addChild(a, 0, 0);
    batch->addChild(b, 0, 0);
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 150) << "grown to exactly the quads needed";
    batch->addChild(c, -1, 0);

    EXPECT_EQ(children(), (std::vector<Node*>{c, a, b}));
    EXPECT_EQ(c->getAtlasIndex(), 0);
    EXPECT_EQ(a->getAtlasIndex(), 30);
    EXPECT_EQ(b->getAtlasIndex(), 130);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 180);
    EXPECT_EQ(a->getQuads(), nullptr) << "a batched system gives up its own quads";
    // A's and B's quads moved up by 30 to make room for C.
    EXPECT_EQ(markAt(0), 3);
    EXPECT_EQ(markAt(29), 3);
    EXPECT_EQ(markAt(30), 1);
    EXPECT_EQ(markAt(129), 1);
    EXPECT_EQ(markAt(130), 2);
    EXPECT_EQ(markAt(179), 2);

    // Taking A out closes its gap of 100 quads: B slides from 130 down to 30, and 180 - 100 = 80
    // quads remain.
    batch->removeChild(a, true);
    EXPECT_EQ(children(), (std::vector<Node*>{c, b}));
    EXPECT_EQ(b->getAtlasIndex(), 30);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 80);
    EXPECT_EQ(markAt(30), 2);
    EXPECT_EQ(markAt(79), 2);
}

// Two ways to change a child's z are told apart here. Only reorderChild on the batch node moves
// the child and its quads; setLocalZOrder on the child changes the stored number and leaves the
// order as it was.
TEST_F(ParticleBatchNodeTest, ReorderingMovesChildAndQuadsButTheChildsOwnSetterDoesNot)
{
    ParticleSystemQuad* a = marked(10, 1);
    ParticleSystemQuad* b = marked(20, 2);
    ParticleSystemQuad* c = marked(5, 3);
    batch->addChild(a, 0, 0);
    batch->addChild(b, 1, 0);
    batch->addChild(c, 2, 0);

    a->setLocalZOrder(5);
    EXPECT_EQ(a->getLocalZOrder(), 5);
    EXPECT_EQ(children(), (std::vector<Node*>{a, b, c})) << "stored only";
    // Puts the stored value back in line with A's place at the front before the real reordering
    // starts.
    a->setLocalZOrder(0);

    // A moves past B and C, so its 10 quads go behind their 20 + 5 and start at 25. B and C close
    // up to 0 and 20.
    batch->reorderChild(a, 3);
    EXPECT_EQ(children(), (std::vector<Node*>{b, c, a}));
    EXPECT_EQ(a->getLocalZOrder(), 3);
    EXPECT_EQ(b->getAtlasIndex(), 0);
    EXPECT_EQ(c->getAtlasIndex(), 20);
    EXPECT_EQ(a->getAtlasIndex(), 25);
    EXPECT_EQ(markAt(0), 2);
    EXPECT_EQ(markAt(20), 3);
    EXPECT_EQ(markAt(25), 1);
    EXPECT_EQ(markAt(34), 1);

    // Moves the other way: C's 5 quads go to the front and push B to 5, while A keeps 25 because
    // the quads before it still add up to 25.
    batch->reorderChild(c, -1);
    EXPECT_EQ(children(), (std::vector<Node*>{c, b, a}));
    EXPECT_EQ(markAt(0), 3);
    EXPECT_EQ(markAt(5), 2);
    EXPECT_EQ(markAt(25), 1);
}

// Both systems set their blend function before joining. The second one differs, which shows that a
// later child does not overwrite what the first one gave.
TEST_F(ParticleBatchNodeTest, FirstChildGivesItsBlendFunction)
{
    ParticleSystemQuad* first = ParticleSystemQuad::createWithTotalParticles(2);
    first->setBlendFunc(BlendFunc::ADDITIVE);
    ParticleSystemQuad* second = ParticleSystemQuad::createWithTotalParticles(2);
    second->setBlendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED);
    batch->addChild(first);
    batch->addChild(second);
    EXPECT_EQ(batch->getBlendFunc(), BlendFunc::ADDITIVE);
}

// The first child reserves quads 0 and 1, so the three slots of the tested system are atlas quads
// 2 to 4. With a size of 4 around (20, 10), the survivor's corners lie 2 points out: left edge at
// 18, top edge at 12.
TEST_F(ParticleBatchNodeTest, BatchedParticlesWriteAndFreeTheirSlots)
{
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(3);
    system->setLife(10);
    system->setStartSize(4);
    system->setEndSize(-1);
    system->setPositionType(ParticleSystem::PositionType::EMITTER);
    batch->addChild(ParticleSystemQuad::createWithTotalParticles(2));
    batch->addChild(system);
    system->setPosition(20, 10);
    ASSERT_TRUE(system->addParticle());
    ASSERT_TRUE(system->addParticle());
    // Half a second of life against a step of one second: particle 0 dies in the update, and
    // particle 1, with its life of 10, stays.
    system->getParticles()[0].timeToLive = 0.5f;
    system->update(1.0f);
    ASSERT_EQ(system->getParticleCount(), 1);
    // Slot 0 of the system (atlas quad 2) is collapsed; slot 1 holds the survivor, drawn at the
    // system's position in the batch node's space.
    const V3F_C4B_T2F_Quad* quads = batch->getTextureAtlas()->getQuads();
    EXPECT_EQ(quads[2].tr.vertices.x, 0);
    EXPECT_EQ(quads[2].bl.vertices.y, 0);
    EXPECT_FLOAT_EQ(quads[3].bl.vertices.x, 18);
    EXPECT_FLOAT_EQ(quads[3].tr.vertices.y, 12);
    // The survivor moves to the front of the particle array but keeps its slot 1 in the atlas, so
    // array position and atlas index no longer agree. The two must stay a pairing without
    // duplicates, or two particles would write the same quad.
    EXPECT_EQ(system->getParticles()[0].atlasIndex, 1);
    EXPECT_EQ(system->getParticles()[1].atlasIndex, 0) << "the freed slot waits beyond the live ones";
    // Both systems go out in one call, and a second frame gives one again, so nothing piles up
    // between frames.
    EXPECT_EQ(drawnCalls(), 1);
    EXPECT_EQ(drawnCalls(), 1);
}

TEST_F(ParticleBatchNodeTest, RefusedChildrenAndGrowth)
{
    // Only quad particle systems join: the node treats every child as one.
    Sprite* sprite = Sprite::create();
    batch->addChild(sprite, 0, 0);
    EXPECT_EQ(sprite->getParent(), nullptr);
    EXPECT_TRUE(batch->getChildren().empty());

    // Indices from outside (scripts) are checked before anything moves.
    batch->disableParticle(100000);
    batch->disableParticle(-1);
    // With no children in the batch, both 7 and -1 lie outside the valid positions. The refusal
    // must also leave the quad count at 0, so no range is reserved for a child that did not join.
    ParticleSystemQuad* stray = ParticleSystemQuad::createWithTotalParticles(5);
    EXPECT_FALSE(batch->insertChild(stray, 7));
    EXPECT_FALSE(batch->insertChild(stray, -1));
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 0);
    batch->removeChildAtIndex(3, true);

    // A batched system does not grow past the range the batch node reserved for it.
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(10);
    batch->addChild(system);
    // The range is 10 quads, so 60 is ignored. Shrinking to 4 is accepted and shrinks the
    // reservation as well, which is why going back to 10 is then refused.
    system->setTotalParticles(60);
    EXPECT_EQ(system->getTotalParticles(), 10);
    system->setTotalParticles(4);
    EXPECT_EQ(system->getTotalParticles(), 4);
    system->setTotalParticles(10);
    EXPECT_EQ(system->getTotalParticles(), 4) << "the batch node now counts 4 quads for it";

    // Leaving the batch node gives the system quads of its own again.
    batch->removeChild(system, false);
    ASSERT_NE(system->getQuads(), nullptr);
    EXPECT_EQ(system->getTexture(), texture);
    // The same request that was ignored inside the batch node works now, because the system can
    // resize quads it owns.
    system->setTotalParticles(60);
    EXPECT_EQ(system->getTotalParticles(), 60);
}

TEST_F(ParticleBatchNodeTest, NothingToDrawAddsNoCommand)
{
    EXPECT_EQ(drawnCalls(), 0) << "no quads";
    // A batch node without a texture can still be created and take children: it reserves their 3
    // quads but issues no draw call. The frame is rendered by hand below because drawnCalls()
    // always draws the fixture's batch.
    ParticleBatchNode* untextured = ParticleBatchNode::createWithTexture(nullptr, 10);
    ASSERT_NE(untextured, nullptr);
    untextured->addChild(ParticleSystemQuad::createWithTotalParticles(3));
    EXPECT_EQ(untextured->getTextureAtlas()->getTotalQuads(), 3);
    clearFrame();
    renderer->resetDrawCounters();
    renderNode(untextured);
    EXPECT_EQ(renderer->getDrawCallCount(), 0) << "no texture";
}

TEST_F(ParticleBatchNodeTest, SystemsOutlivingTheirBatchNodeKeepWorking)
{
    ParticleSystemQuad* kept = ParticleSystemQuad::createWithTotalParticles(4);
    kept->retain();
    ParticleBatchNode* doomed = ParticleBatchNode::createWithTexture(texture, 4);
    doomed->retain();
    doomed->addChild(kept);
    doomed->release();
    // The release above gives back only the test's reference; clearing the pool drops the one left
    // from creation, and the batch node is destroyed here while its child is still held.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(kept->getBatchNode(), nullptr);
    kept->setLife(1);
    ASSERT_TRUE(kept->addParticle());
    kept->updateWithNoTime(); // would write into the freed atlas
    EXPECT_EQ(kept->getQuadsWritten(), 1);
    kept->release();
}

// A script keeps a batch and its system past the Director's purge (the game's end closes the scripts
// after it): the batch goes without asking for a Director, and the system gets quads of its own.
TEST_F(ParticleBatchNodeTest, ABatchGoingAfterTheDirectorNeedsNone)
{
    ParticleSystemQuad* kept = ParticleSystemQuad::createWithTotalParticles(4);
    kept->retain();
    ParticleBatchNode* held = ParticleBatchNode::createWithTexture(texture, 4);
    held->retain();
    held->addChild(kept);
    // Drops the creation references first, so that the test's own reference is the last one and
    // release() below really destroys the batch node after the purge.
    PoolManager::getInstance()->getCurrentPool()->clear();
    director->purgeDirector();
    // Uses the getter that does not create a Director, since getInstance() would make a new one
    // and spoil the check.
    ASSERT_EQ(Director::getInstanceIfAlive(), nullptr);
    held->release();
    EXPECT_EQ(Director::getInstanceIfAlive(), nullptr) << "the batch's end made a Director";
    EXPECT_EQ(kept->getBatchNode(), nullptr);
    ASSERT_NE(kept->getQuads(), nullptr);
    EXPECT_EQ(kept->getQuads()[0].tr.texCoords.u, 1.0f) << "its own quads span the batch's texture";
    kept->release();
}

TEST_F(ParticleBatchNodeTest, TwoBatchedEmittersMatchGolden)
{
    // Seeds the random numbers before the emitters are made or stepped, so that the image comes
    // out the same on each run.
    std::srand(7);
    Texture2D* disc = getDefaultTexture();
    ASSERT_NE(disc, nullptr);
    // The capacity of 10 is well below the 80 quads of the two emitters, so the atlas also has to
    // grow on the way to the image.
    ParticleBatchNode* discs = ParticleBatchNode::createWithTexture(disc, 10);
    ParticleSun* left = ParticleSun::createWithTotalParticles(40);
    ParticleSun* right = ParticleSun::createWithTotalParticles(40);
    for (ParticleSun* sun : {left, right}) {
        sun->setStartSize(10);
        sun->setStartSizeVar(3);
        sun->setSpeed(15);
    }
    left->setPosition(20, 32);
    right->setPosition(44, 32);
    right->setStartColor(Color4F(0.1f, 0.4f, 0.9f, 1));
    discs->addChild(left);
    discs->addChild(right);
    // Thirty steps of 1/30 add up to one second. Both emitters advance in the same fixed order in
    // every step, which keeps the sequence of random values repeatable.
    for (int i = 0; i < 30; ++i) {
        left->update(1.0f / 30);
        right->update(1.0f / 30);
    }
    clearFrame();
    renderer->resetDrawCounters();
    renderNode(discs);
    EXPECT_EQ(renderer->getDrawCallCount(), 1);
    EXPECT_TRUE(test::matchesGolden("effects/goldens/particle_batch.png", kViewSize, kViewSize,
                                    test::glTestContext().readPixels(0, 0, kViewSize, kViewSize), {3, 0.002}));
}

} // namespace
} // namespace mica
