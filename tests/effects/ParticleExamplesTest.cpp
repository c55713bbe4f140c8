/*
 * Pins down the ready-made particle effects: a table holds the expected settings of each preset,
 * and one loop creates the effect and compares it getter by getter. Further tests check that the
 * presets share one default texture, how the emission rate depends on the particle count, and that
 * the explosion ends by itself. Positions in the table depend on the 64 x 64 window of the
 * fixture, so another view size would change them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "effects/ParticleExamples.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "renderer/gl/ViewFixture.h"

namespace mica {
namespace {

// The window is 64 x 64 points: w = h = 64 below.
class ParticleExamplesTest : public test::ViewFixture {};

// One row of expected values. Rows are filled by position, so a field added or moved here shifts
// the meaning of the values in every row. The factory is wrapped in a std::function because each
// preset has its own class and the loop needs one common type.
struct PresetCase {
    const char* name;
    std::function<ParticleSystemQuad*()> create;
    int total;
    float duration;
    Vec2 gravity;
    float speed, speedVar, angle, angleVar, radial, radialVar, tangential, tangentialVar;
    Vec2 position, posVar;
    float life, lifeVar, startSize, startSizeVar, rate;
    Color4F startColor, startColorVar, endColor, endColorVar;
    BlendFunc blend;
    bool opacityModifiesColour;
};

// Settings that are the same for all presets, such as the end size of -1, zero spin, world
// positioning and the default texture, are checked in the loop and have no column in the table.
TEST_F(ParticleExamplesTest, EveryPresetHasItsSettings)
{
    // none and halfRgb have an alpha of 0 while black and grey are opaque, so as variances the
    // first two leave alpha alone.
    const Color4F none(0, 0, 0, 0), black(0, 0, 0, 1), grey(0.5f, 0.5f, 0.5f, 1), halfRgb(0.5f, 0.5f, 0.5f, 0);
    const BlendFunc add = BlendFunc::ADDITIVE, pre = BlendFunc::ALPHA_PREMULTIPLIED;
    // Most rates are the total divided by the life, for example 200 / 4 = 50 for the galaxy. The
    // explosion divides by its duration instead, 700 / 0.1 = 7000 a second, and snow and rain have
    // fixed rates of 10 and 20. Positions come from the window: 32 is half its width, and snow
    // starts at 74, which is 10 points above the top edge.
    const PresetCase cases[] = {
        {"fire", [] { return ParticleFire::create(); }, 250, -1, {0, 0}, 60, 20, 90, 10, 0, 0, 0, 0, {32, 60},
         {40, 20}, 3, 0.25f, 54, 10, 250 / 3.0f, {0.76f, 0.25f, 0.12f, 1}, none, black, none, add, true},
        {"fireworks", [] { return ParticleFireworks::create(); }, 1500, -1, {0, -90}, 180, 50, 90, 20, 0, 0, 0, 0,
         {32, 32}, {0, 0}, 3.5f, 1, 8, 2, 1500 / 3.5f, grey, {0.5f, 0.5f, 0.5f, 0.1f}, {0.1f, 0.1f, 0.1f, 0.2f},
         {0.1f, 0.1f, 0.1f, 0.2f}, pre, true},
        {"sun", [] { return ParticleSun::create(); }, 350, -1, {0, 0}, 20, 5, 90, 360, 0, 0, 0, 0, {32, 32}, {0, 0},
         1, 0.5f, 30, 10, 350, {0.76f, 0.25f, 0.12f, 1}, none, black, none, add, false},
        {"galaxy", [] { return ParticleGalaxy::create(); }, 200, -1, {0, 0}, 60, 10, 90, 360, -80, 0, 80, 0, {32, 32},
         {0, 0}, 4, 1, 37, 10, 50, {0.12f, 0.25f, 0.76f, 1}, none, black, none, add, true},
        {"flower", [] { return ParticleFlower::create(); }, 250, -1, {0, 0}, 80, 10, 90, 360, -60, 0, 15, 0, {32, 32},
         {0, 0}, 4, 1, 30, 10, 62.5f, grey, {0.5f, 0.5f, 0.5f, 0.5f}, black, none, add, true},
        {"meteor", [] { return ParticleMeteor::create(); }, 150, -1, {-200, 200}, 15, 5, 90, 360, 0, 0, 0, 0, {32, 32},
         {0, 0}, 2, 1, 60, 10, 75, {0.2f, 0.4f, 0.7f, 1}, {0, 0, 0.2f, 0.1f}, black, none, add, true},
        {"spiral", [] { return ParticleSpiral::create(); }, 500, -1, {0, 0}, 150, 0, 90, 0, -380, 0, 45, 0, {32, 32},
         {0, 0}, 12, 0, 20, 0, 500 / 12.0f, grey, halfRgb, grey, halfRgb, pre, true},
        {"explosion", [] { return ParticleExplosion::create(); }, 700, 0.1f, {0, 0}, 70, 40, 90, 360, 0, 0, 0, 0,
         {32, 32}, {0, 0}, 5, 2, 15, 10, 700 / 0.1f, {0.7f, 0.1f, 0.2f, 1}, halfRgb, halfRgb, halfRgb, pre, true},
        {"smoke", [] { return ParticleSmoke::create(); }, 200, -1, {0, 0}, 25, 10, 90, 5, 0, 0, 0, 0, {32, 0}, {20, 0},
         4, 1, 60, 10, 50, {0.8f, 0.8f, 0.8f, 1}, {0.02f, 0.02f, 0.02f, 0}, black, none, pre, true},
        {"snow", [] { return ParticleSnow::create(); }, 700, -1, {0, -1}, 5, 1, -90, 5, 0, 1, 0, 1, {32, 74}, {32, 0},
         45, 15, 10, 5, 10, {1, 1, 1, 1}, none, {1, 1, 1, 0}, none, pre, true},
        {"rain", [] { return ParticleRain::create(); }, 1000, -1, {10, -10}, 130, 30, -90, 5, 0, 1, 0, 1, {32, 64},
         {32, 0}, 4.5f, 0, 4, 2, 20, {0.7f, 0.8f, 1, 1}, none, {0.7f, 0.8f, 1, 0.5f}, none, pre, true},
    };
    for (const PresetCase& c : cases) {
        // Names the preset in each failure message, since all rows run through the same
        // expectations.
        SCOPED_TRACE(c.name);
        ParticleSystemQuad* p = c.create();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getTotalParticles(), c.total);
        EXPECT_EQ(p->getDuration(), c.duration);
        EXPECT_EQ(p->getEmitterMode(), ParticleSystem::EmitterMode::GRAVITY);
        EXPECT_EQ(p->getGravity(), c.gravity);
        EXPECT_EQ(p->getSpeed(), c.speed);
        EXPECT_EQ(p->getSpeedVar(), c.speedVar);
        EXPECT_EQ(p->getAngle(), c.angle);
        EXPECT_EQ(p->getAngleVar(), c.angleVar);
        EXPECT_EQ(p->getRadialAccel(), c.radial);
        EXPECT_EQ(p->getRadialAccelVar(), c.radialVar);
        EXPECT_EQ(p->getTangentialAccel(), c.tangential);
        EXPECT_EQ(p->getTangentialAccelVar(), c.tangentialVar);
        EXPECT_EQ(p->getPosition(), c.position);
        EXPECT_EQ(p->getPosVar(), c.posVar);
        EXPECT_EQ(p->getSourcePosition(), Vec2(0, 0));
        EXPECT_EQ(p->getLife(), c.life);
        EXPECT_EQ(p->getLifeVar(), c.lifeVar);
        EXPECT_EQ(p->getStartSize(), c.startSize);
        EXPECT_EQ(p->getStartSizeVar(), c.startSizeVar);
        EXPECT_EQ(p->getEndSize(), -1);
        // Compared with a tolerance, unlike the plain settings around it, because the rate comes
        // from a division such as 250 / 3.
        EXPECT_FLOAT_EQ(p->getEmissionRate(), c.rate);
        EXPECT_EQ(p->getStartColor(), c.startColor);
        EXPECT_EQ(p->getStartColorVar(), c.startColorVar);
        EXPECT_EQ(p->getEndColor(), c.endColor);
        EXPECT_EQ(p->getEndColorVar(), c.endColorVar);
        EXPECT_EQ(p->getStartSpin(), 0);
        EXPECT_EQ(p->getEndSpin(), 0);
        EXPECT_EQ(p->getPositionType(), ParticleSystem::PositionType::WORLD);
        EXPECT_EQ(p->getTexture(), getDefaultTexture());
        EXPECT_EQ(p->getBlendFunc(), c.blend);
        // The sun is the one row that expects false here.
        EXPECT_EQ(p->isOpacityModifyRGB(), c.opacityModifiesColour);
    }
}

TEST_F(ParticleExamplesTest, TheDefaultTextureIsOneSharedSoftDisc)
{
    Texture2D* texture = getDefaultTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getPixelsWide(), 32);
    EXPECT_EQ(texture->getPixelsHigh(), 32);
    EXPECT_TRUE(texture->hasPremultipliedAlpha());
    // The texture must be the very object the cache holds under this key, not an equal copy.
    EXPECT_EQ(director->getTextureCache()->getTextureForKey("/__firePngData"), texture);
    // Two separate presets are compared by pointer, which shows that creating an effect does not
    // build another texture.
    EXPECT_EQ(ParticleSmoke::create()->getTexture(), ParticleRain::create()->getTexture());
}

// Fire scales with its count: 30 particles over a life of 3 seconds give 10 a second. Snow gives
// 10 for 30 particles just as it does for its default 700, so its rate does not follow the count.
TEST_F(ParticleExamplesTest, CountsScaleTheRatesOfTheProportionalPresets)
{
    ParticleFire* fire = ParticleFire::createWithTotalParticles(30);
    EXPECT_FLOAT_EQ(fire->getEmissionRate(), 10);
    ParticleSnow* snow = ParticleSnow::createWithTotalParticles(30);
    EXPECT_FLOAT_EQ(snow->getEmissionRate(), 10);
    // Forty steps of 0.1 make 4 seconds, enough for 40 particles at 10 a second, so the count has
    // to stop at the total of 30. None die meanwhile, as a snow particle lives at least 45 - 15 =
    // 30 seconds.
    for (int i = 0; i < 40; ++i)
        snow->update(0.1f);
    EXPECT_EQ(snow->getParticleCount(), 30);
}

// At 7000 particles a second, a step of 0.05 emits about 350, so two steps reach the total of 700
// and the third carries the time to 0.15, past the duration of 0.1. The shortest life is 5 - 2 = 3
// seconds, so none have died when they are counted. The lower bound of 650 leaves room for
// rounding in the emission.
TEST_F(ParticleExamplesTest, ExplosionBurstsThenStops)
{
    ParticleExplosion* explosion = ParticleExplosion::create();
    for (int i = 0; i < 3; ++i)
        explosion->update(0.05f);
    EXPECT_FALSE(explosion->isActive());
    EXPECT_GT(explosion->getParticleCount(), 650);
    EXPECT_LE(explosion->getParticleCount(), 700);
    // Taken after the emitter has stopped, so one more step may only keep or lower this number.
    const int count = explosion->getParticleCount();
    explosion->update(0.05f);
    EXPECT_LE(explosion->getParticleCount(), count) << "no more emission";
}

} // namespace
} // namespace mica
