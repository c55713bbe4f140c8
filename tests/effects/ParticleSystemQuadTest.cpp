/*
 * Checks what ParticleSystemQuad adds on top of emission: turning live particles into textured
 * quads, choosing a blend function that suits the texture, growing the store and issuing the draw.
 * Tests mostly add a particle by hand and call updateWithNoTime(), which writes the quads without
 * ageing anything, then read the corners, colours or coordinates back. Corners and colours are
 * written by an update, whereas texture coordinates are filled in for the whole store when the
 * texture or rectangle is set. The last test runs a seeded fire effect for one second and compares
 * the pixels with a stored image.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ParticleTestSupport.h"
#include "effects/ParticleBatchNode.h"
#include "effects/ParticleExamples.h"
#include "effects/ParticleSystemQuad.h"
#include "renderer/gl/ViewFixture.h"
#include "scene/SpriteFrame.h"
#include "support/GoldenImage.h"

namespace mica {
namespace {

// The numeric values of the OpenGL blend factors, as property lists and BlendFunc carry them.
constexpr uint32_t kOne = 1, kSrcAlpha = 770, kOneMinusSrcAlpha = 771;

class ParticleSystemQuadTest : public test::ViewFixture {
protected:
    // A textured system with one live particle of size 10 at the emitter origin.
    ParticleSystemQuad* oneParticle(float rotation, Color4F colour = Color4F(1, 1, 1, 1))
    {
        ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(4);
        system->setTexture(test::makeTexture(8, 8, true));
        system->setPositionType(ParticleSystem::PositionType::EMITTER);
        system->setLife(10);
        system->setStartSize(10);
        system->setEndSize(-1);
        system->setStartSpin(rotation);
        system->setEndSpin(rotation);
        system->setStartColor(colour);
        system->setEndColor(colour);
        EXPECT_TRUE(system->addParticle());
        return system;
    }

    // The counters are reset after the frame is cleared, so the result covers the drawing of this
    // node alone.
    int64_t drawnCalls(Node* node)
    {
        clearFrame();
        renderer->resetDrawCounters();
        renderNode(node);
        return renderer->getDrawCallCount();
    }
};

TEST_F(ParticleSystemQuadTest, CornersFollowSizeAndClockwiseRotation)
{
    struct Case {
        const char* name;
        float rotation;
        Vec2 bl, br, tl, tr;
    };
    // Size 10 puts the corners 5 from the centre. A quarter turn clockwise maps (x, y) to (y, -x):
    // the bottom left corner (-5, -5) goes to (-5, 5). The corners keep their names, so the
    // texture turns with the quad.
    const Case cases[] = {
        {"rotation 0", 0, {-5, -5}, {5, -5}, {-5, 5}, {5, 5}},
        {"rotation 90 turns a quarter clockwise", 90, {-5, 5}, {-5, -5}, {5, 5}, {5, -5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystemQuad* system = oneParticle(c.rotation);
        system->updateWithNoTime();
        ASSERT_EQ(system->getQuadsWritten(), 1);
        const V3F_C4B_T2F_Quad& q = system->getQuads()[0];
        auto expectAt = [](const V3F_C4B_T2F& v, Vec2 p) {
            EXPECT_NEAR(v.vertices.x, p.x, 1e-4);
            EXPECT_NEAR(v.vertices.y, p.y, 1e-4);
        };
        expectAt(q.bl, c.bl);
        expectAt(q.br, c.br);
        expectAt(q.tl, c.tl);
        expectAt(q.tr, c.tr);
    }
}

TEST_F(ParticleSystemQuadTest, ColourBytesAreTruncatedAndOptionallyPremultiplied)
{
    struct Case {
        const char* name;
        bool opacityModifiesColour;
        Color4B expected;
    };
    // The colour is (1, 0.5, 0, 0.5). Premultiplied green is 0.5 * 0.5 * 255 = 63.75, stored as
    // 63; alpha is 127.5, stored as 127. Rounding would give 64 and 128.
    const Case cases[] = {
        {"premultiplied", true, Color4B(127, 63, 0, 127)},
        {"straight", false, Color4B(255, 127, 0, 127)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystemQuad* system = oneParticle(0, Color4F(1, 0.5f, 0, 0.5f));
        // Has to follow oneParticle(), since setting the texture there adjusts this flag as well.
        system->setOpacityModifyRGB(c.opacityModifiesColour);
        system->updateWithNoTime();
        for (const V3F_C4B_T2F* v : {&system->getQuads()[0].bl, &system->getQuads()[0].tr}) {
            EXPECT_EQ(v->colors.r, c.expected.r);
            EXPECT_EQ(v->colors.g, c.expected.g);
            EXPECT_EQ(v->colors.b, c.expected.b);
            EXPECT_EQ(v->colors.a, c.expected.a);
        }
    }
}

TEST_F(ParticleSystemQuadTest, TextureCoordinatesComeFromTheRectangleInPixels)
{
    Texture2D* texture = test::makeTexture(128, 64, true);
    director->setContentScaleFactor(2);
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(3);
    // At scale factor 2 the rectangle in points becomes (32, 16, 64, 32) in pixels. On a 128 x 64
    // texture u runs from 32 / 128 = 0.25 to 96 / 128 = 0.75, and v from 16 / 64 to 48 / 64. The
    // top of the quad gets the smaller v.
    system->setTextureWithRect(texture, Rect(16, 8, 32, 16));
    director->setContentScaleFactor(1);
    // No particle is alive, yet all three quads hold coordinates, so later births need not write
    // them.
    for (int i = 0; i < 3; ++i) {
        const V3F_C4B_T2F_Quad& q = system->getQuads()[i];
        EXPECT_FLOAT_EQ(q.tl.texCoords.u, 0.25f);
        EXPECT_FLOAT_EQ(q.tl.texCoords.v, 0.25f);
        EXPECT_FLOAT_EQ(q.br.texCoords.u, 0.75f);
        EXPECT_FLOAT_EQ(q.br.texCoords.v, 0.75f);
        EXPECT_FLOAT_EQ(q.bl.texCoords.v, 0.75f);
        EXPECT_FLOAT_EQ(q.tr.texCoords.u, 0.75f);
    }
}

TEST_F(ParticleSystemQuadTest, TexturesAdjustTheDefaultBlendFunction)
{
    struct Case {
        const char* name;
        bool premultiplied;
        BlendFunc before;
        BlendFunc after;
        bool opacityModifiesColour;
    };
    // Only the pair (1, 771) reacts to the texture: straight alpha turns it into (770, 771),
    // premultiplied alpha keeps it and sets the colour flag. A pair chosen for another effect is
    // left alone.
    const Case cases[] = {
        {"premultiplied keeps the pair", true, {kOne, kOneMinusSrcAlpha}, {kOne, kOneMinusSrcAlpha}, true},
        {"straight alpha switches the pair", false, {kOne, kOneMinusSrcAlpha}, {kSrcAlpha, kOneMinusSrcAlpha}, false},
        {"another pair stays", false, {kSrcAlpha, kOne}, {kSrcAlpha, kOne}, false},
        {"another pair stays, premultiplied", true, {kSrcAlpha, kOne}, {kSrcAlpha, kOne}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(1);
        system->setBlendFunc(c.before);
        system->setTexture(test::makeTexture(4, 4, c.premultiplied));
        EXPECT_EQ(system->getBlendFunc(), c.after);
        EXPECT_EQ(system->isOpacityModifyRGB(), c.opacityModifiesColour);
        // Additive blending afterwards leaves the colour flag alone.
        system->setBlendAdditive(true);
        EXPECT_TRUE(system->isBlendAdditive());
        EXPECT_EQ(system->isOpacityModifyRGB(), c.opacityModifiesColour);
        // Leaving additive mode picks the pair from the texture's alpha and does not bring back
        // the one set before: a system that began with (770, 1) ends with one of the two alpha
        // pairs.
        system->setBlendAdditive(false);
        EXPECT_EQ(system->getBlendFunc(),
                  c.premultiplied ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED);
    }
}

TEST_F(ParticleSystemQuadTest, SameTextureWithAnotherRectangleOnlyMovesTheCoordinates)
{
    Texture2D* texture = test::makeTexture(16, 16, false);
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(2);
    system->setTexture(texture);
    system->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED); // adjusted back by the texture
    ASSERT_EQ(system->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    system->setBlendFunc(BlendFunc::ADDITIVE);
    system->setTextureWithRect(texture, Rect(0, 0, 8, 8));
    EXPECT_EQ(system->getBlendFunc(), BlendFunc::ADDITIVE);
    // 8 of 16 pixels give 0.5. Reading the last quad shows that the new rectangle reached the end
    // of the store.
    EXPECT_FLOAT_EQ(system->getQuads()[1].br.texCoords.u, 0.5f);
}

TEST_F(ParticleSystemQuadTest, CapacityGrowthResetsCoordinatesAndParticles)
{
    ParticleSystemQuad* system = oneParticle(0);
    system->setTextureWithRect(system->getTexture(), Rect(0, 0, 4, 4));
    ASSERT_FLOAT_EQ(system->getQuads()[0].br.texCoords.u, 0.5f);
    ASSERT_TRUE(system->addParticle());

    system->setTotalParticles(2); // shrinking keeps the store
    EXPECT_EQ(system->getAllocatedParticles(), 4);
    system->setTotalParticles(4);
    EXPECT_EQ(system->getAllocatedParticles(), 4);

    // Passing the allocated 4 replaces the store: the 4-pixel rectangle is forgotten, so u goes
    // from 0.5 back to 1, and the two live particles are dropped.
    system->setTotalParticles(40);
    EXPECT_EQ(system->getAllocatedParticles(), 40);
    EXPECT_EQ(system->getTotalParticles(), 40);
    EXPECT_FLOAT_EQ(system->getEmissionRate(), 4.0f); // 40 / life 10
    for (int i : {0, 39})
        EXPECT_FLOAT_EQ(system->getQuads()[i].br.texCoords.u, 1.0f) << "whole texture again at " << i;
    // Emission is switched off so that no new birth can hide what became of the old particles.
    system->setEmissionRate(0);
    system->updateWithNoTime();
    EXPECT_EQ(system->getParticleCount(), 0);
}

TEST_F(ParticleSystemQuadTest, DrawsOneCommandOnlyWithQuadsAndATexture)
{
    ParticleSystemQuad* system = oneParticle(0);
    system->setPosition(32, 32);
    EXPECT_EQ(drawnCalls(system), 0) << "no update has written a quad yet";
    system->updateWithNoTime();
    EXPECT_EQ(drawnCalls(system), 1);
    EXPECT_EQ(pixel(32, 32), (test::Rgba{255, 255, 255, 255}));

    // A system whose texture did not load skips its draw instead of drawing with name 0.
    ParticleSystemQuad* untextured = ParticleSystemQuad::createWithTotalParticles(2);
    untextured->setLife(5);
    ASSERT_TRUE(untextured->addParticle());
    untextured->updateWithNoTime();
    // Makes sure the missing texture, not a missing quad, is why nothing is drawn.
    ASSERT_EQ(untextured->getQuadsWritten(), 1);
    EXPECT_EQ(drawnCalls(untextured), 0);
}

TEST_F(ParticleSystemQuadTest, DisplayFrameShowsTheWholeTextureOfTheFrame)
{
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(1);
    Texture2D* first = test::makeTexture(8, 8, true);
    Texture2D* second = test::makeTexture(8, 8, true);
    system->setTextureWithRect(first, Rect(0, 0, 4, 4));
    system->setDisplayFrame(SpriteFrame::createWithTexture(first, Rect(0, 0, 2, 2)));
    EXPECT_FLOAT_EQ(system->getQuads()[0].br.texCoords.u, 0.5f) << "same texture: nothing changes";
    // The frame's rectangle covers 2 of 8 pixels, which would give 0.25; the expected 1.0 shows
    // that only the frame's texture is taken.
    system->setDisplayFrame(SpriteFrame::createWithTexture(second, Rect(0, 0, 2, 2)));
    EXPECT_EQ(system->getTexture(), second);
    EXPECT_FLOAT_EQ(system->getQuads()[0].br.texCoords.u, 1.0f);
}

TEST_F(ParticleSystemQuadTest, DescriptionNamesTagAndTotal)
{
    ParticleSystemQuad* system = ParticleSystemQuad::create();
    system->setTag(3);
    EXPECT_EQ(system->getDescription(), "<ParticleSystemQuad | Tag = 3, Total Particles = 150>");
}

TEST_F(ParticleSystemQuadTest, FireAtOneSecondMatchesGolden)
{
    // Births draw from std::rand, so the seed must be set before any particle is born. A change in
    // the number or order of those draws changes the picture and calls for a new golden image.
    std::srand(20261214);
    ParticleFire* fire = ParticleFire::createWithTotalParticles(60);
    ASSERT_NE(fire, nullptr);
    fire->setPosition(32, 4);
    fire->setPosVar(Vec2(10, 2));
    fire->setStartSize(18);
    fire->setStartSizeVar(4);
    fire->setSpeed(30);
    fire->setSpeedVar(8);
    // 30 steps of 1/30 s make the one second; another step size would spread births and movement
    // differently.
    for (int i = 0; i < 30; ++i)
        fire->update(1.0f / 30);
    ASSERT_GT(fire->getParticleCount(), 0);
    clearFrame();
    renderNode(fire);
    EXPECT_TRUE(test::matchesGolden("effects/goldens/particle_fire.png", kViewSize, kViewSize,
                                    test::glTestContext().readPixels(0, 0, kViewSize, kViewSize), {3, 0.002}));
}

} // namespace
} // namespace mica
