/*
 * Builds eleven ready-to-use particle effects from constant tables of emitter settings, plus the
 * small texture they draw with. A preset's create calls init, which passes a default count to
 * initWithTotalParticles; that sets up the base system and then has applyPreset copy the table
 * into it. The base comes first because its initialisation resets the blend function and emitter
 * mode, and because the emission rate may be worked out from the particle total. The texture is
 * decoded from the embedded PNG when the cache does not hold it, and is otherwise taken from the
 * Director's texture cache, so the effects share it.
 */
#include "effects/ParticleExamples.h"

#include <new>

#include "core/frame/Director.h"
#include "core/image/Image.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace mica {

namespace {

// A 32 x 32 RGBA PNG: white, opaque at the centre, fading to transparent about 14 pixels out.
const unsigned char __firePngData[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x08, 0x06, 0x00, 0x00, 0x00, 0x73, 0x7a, 0x7a,
    0xf4, 0x00, 0x00, 0x01, 0xf1, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0xdd, 0x97, 0xad, 0x6b, 0x02,
    0x71, 0x18, 0xc7, 0x55, 0x0e, 0x95, 0x81, 0x87, 0x82, 0xa2, 0x45, 0x84, 0x31, 0x0e, 0xe3, 0x05,
    0xc1, 0x70, 0x60, 0x39, 0x30, 0x0e, 0x06, 0xc2, 0x25, 0xf3, 0x81, 0x41, 0x30, 0x18, 0x85, 0x45,
    0xcb, 0x85, 0x55, 0xab, 0xc1, 0xbc, 0x62, 0xb1, 0x98, 0xec, 0x16, 0xff, 0x00, 0x9b, 0xc9, 0x66,
    0x1b, 0xee, 0x7b, 0xf0, 0xb1, 0x38, 0x45, 0x07, 0x63, 0x77, 0x5b, 0xf8, 0x94, 0x87, 0xe7, 0xf9,
    0x3e, 0x2f, 0xbf, 0x97, 0xfb, 0x5d, 0xe2, 0x78, 0x3c, 0x26, 0xa2, 0x24, 0xf1, 0x97, 0x0b, 0x48,
    0x9e, 0xf1, 0x2b, 0x05, 0xa4, 0x84, 0x21, 0xd2, 0x22, 0x23, 0xb2, 0x90, 0xc1, 0x66, 0xe0, 0xf3,
    0xe3, 0x05, 0xa4, 0x48, 0xf0, 0x20, 0x4c, 0x51, 0x10, 0x45, 0x51, 0x82, 0x22, 0x36, 0x13, 0x9f,
    0xf4, 0xbd, 0x85, 0xdc, 0x33, 0x66, 0x03, 0xd1, 0xbc, 0x28, 0x8b, 0xaa, 0x78, 0x14, 0x96, 0xa8,
    0x83, 0x85, 0xad, 0x8a, 0x4f, 0x9e, 0x18, 0xe3, 0xd6, 0xf2, 0xdc, 0x4a, 0x1e, 0x76, 0x92, 0xa3,
    0xcb, 0x1a, 0xc9, 0x6c, 0xd1, 0x14, 0x8e, 0x68, 0x81, 0x83, 0xcd, 0xc6, 0xa7, 0x46, 0x4c, 0x0e,
    0x8d, 0xe4, 0x77, 0x0b, 0x38, 0x25, 0x0f, 0x47, 0x5a, 0x11, 0x4f, 0x88, 0x87, 0x89, 0xda, 0xe2,
    0x59, 0x74, 0x84, 0x07, 0x1d, 0x6c, 0x6d, 0x7c, 0x6c, 0x62, 0x2a, 0x68, 0x5c, 0x2d, 0xe2, 0x5a,
    0x01, 0x06, 0xd5, 0x57, 0x18, 0x6f, 0x43, 0xb8, 0xe2, 0x45, 0x74, 0x85, 0x2f, 0xfa, 0x62, 0x00,
    0x7d, 0x6c, 0x5d, 0x7c, 0x5c, 0x62, 0x2c, 0x34, 0x72, 0x68, 0xde, 0x55, 0x40, 0x8a, 0xf5, 0x2b,
    0xd1, 0x45, 0x83, 0xce, 0x3c, 0x92, 0x0c, 0xc5, 0xab, 0x18, 0x8b, 0x00, 0xc6, 0xd8, 0x86, 0xf8,
    0x78, 0xc4, 0x34, 0xd0, 0x28, 0xa1, 0x99, 0xba, 0xa7, 0x80, 0x34, 0x9b, 0xa8, 0xc6, 0x28, 0x5d,
    0x04, 0x7b, 0x62, 0x44, 0xc2, 0x89, 0x98, 0x8a, 0x19, 0x4c, 0xb1, 0x05, 0xf8, 0xf4, 0x88, 0x71,
    0xd1, 0xa8, 0xa1, 0x99, 0xbe, 0x55, 0xc0, 0xa9, 0xfb, 0x32, 0x9b, 0xc9, 0x61, 0xa4, 0x3e, 0xc2,
    0x6f, 0x24, 0x7b, 0x17, 0x0b, 0xb1, 0x84, 0x05, 0xb6, 0x29, 0x3e, 0x23, 0x62, 0x5e, 0xd0, 0xa8,
    0xa3, 0xf9, 0x65, 0x0a, 0x97, 0xd6, 0xde, 0xe4, 0x38, 0xd9, 0x8c, 0xb1, 0xcb, 0x68, 0x03, 0x12,
    0xcc, 0xc5, 0x4a, 0xac, 0xc5, 0x06, 0xd6, 0xd8, 0xe6, 0xf8, 0x04, 0xc4, 0x74, 0xd1, 0xb0, 0xd1,
    0x34, 0xcf, 0xf7, 0xc2, 0xa5, 0xf1, 0x17, 0x38, 0xd3, 0x4d, 0x76, 0xb6, 0xcf, 0xfa, 0x4e, 0xe8,
    0x72, 0x45, 0xd2, 0xad, 0xd8, 0xc1, 0x16, 0xdb, 0x0a, 0x9f, 0x09, 0x31, 0x3e, 0x1a, 0x4d, 0x34,
    0x0b, 0xe7, 0xcb, 0x70, 0x7e, 0xf4, 0x32, 0xdc, 0x6a, 0x16, 0xa3, 0xeb, 0xb0, 0xc3, 0xc7, 0x74,
    0xb6, 0xa0, 0xdb, 0x30, 0xe1, 0x5e, 0x1c, 0x60, 0x8f, 0x6d, 0x8d, 0xcf, 0x94, 0x98, 0x3e, 0x1a,
    0x0e, 0x9a, 0x45, 0x72, 0x24, 0xaf, 0x15, 0x90, 0x65, 0xc7, 0xd6, 0xb9, 0x60, 0x3c, 0x8e, 0x59,
    0xc0, 0x66, 0x5b, 0xd2, 0xe9, 0x8e, 0xc4, 0x1f, 0x70, 0xc0, 0xb6, 0xc1, 0x67, 0x46, 0xcc, 0x00,
    0x8d, 0x16, 0x9a, 0x25, 0x72, 0xc4, 0xb7, 0x80, 0x48, 0x97, 0x20, 0xf2, 0x4d, 0x18, 0x8b, 0x63,
    0x18, 0xf9, 0x45, 0x14, 0xf9, 0x55, 0x1c, 0x8b, 0x8f, 0x51, 0xe4, 0x9f, 0xe3, 0x58, 0x3c, 0x48,
    0x22, 0x7f, 0x92, 0xc5, 0xe2, 0x51, 0x1a, 0x8b, 0x67, 0x79, 0x6c, 0x7e, 0x4c, 0x62, 0xf3, 0x6b,
    0xf6, 0xff, 0xfe, 0x8e, 0x3f, 0x01, 0xb5, 0x1a, 0xac, 0xd5, 0x1f, 0xe1, 0xe6, 0xf5, 0x00, 0x00,
    0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

// A cache key only: nothing here opens a file by this name. Lookup and insertion must use the same
// string, or the picture would be decoded again for each effect.
constexpr const char* kDefaultTextureKey = "/__firePngData";

// One coordinate from the window size: scale × window extent + offset.
struct WindowCoordinate {
    // A scale of 0.5 with offset 0 gives the middle, so 480 on a 960 wide window. A scale of 1
    // with offset 10 gives a point 10 units beyond the far edge.
    float scale;
    float offset;
    float of(float extent) const { return scale * extent + offset; }
};

// The tables below fill this struct by position, not by name, so a field that is added, removed or
// moved shifts the values after it in all of them. Angles are in degrees; speeds and accelerations
// are per second of update time.
struct PresetSettings {
    // In seconds, with -1 for an emitter that runs until it is stopped.
    float duration;
    Vec2 gravity;
    float speed, speedVar;
    float angle, angleVar;
    float radialAccel, radialAccelVar;
    float tangentialAccel, tangentialAccelVar;
    WindowCoordinate x, y;       // node position
    WindowCoordinate posVarX;    // position variance x (y is a constant)
    float posVarY;
    float life, lifeVar;
    float startSize, startSizeVar;
    // A divisor equal to the mean life keeps the store about full: 250 particles over 3 s are 83.3
    // births a second, and 83.3 times 3 s is 250 alive.
    float rateDivisor;           // emission rate = total / divisor, or
    float fixedRate;             // this rate when the divisor is 0
    Color4F startColor, startColorVar, endColor, endColorVar;
    bool additive;
    bool additiveFirst;          // blend function set before everything else (and not again)
};

// As a position this is the middle of the window. As a variance it is half the extent, which
// spreads births from one edge to the other around the middle.
constexpr WindowCoordinate kCentre{0.5f, 0};
constexpr WindowCoordinate kZero{0, 0};
constexpr Color4F kNone{0, 0, 0, 0};
constexpr Color4F kBlack{0, 0, 0, 1};
constexpr Color4F kGrey{0.5f, 0.5f, 0.5f, 1};
// Used as a variance around a 0.5 channel it covers the whole range from 0 to 1, so each particle
// gets a random hue while alpha keeps its set value.
constexpr Color4F kHalfRgb{0.5f, 0.5f, 0.5f, 0};

// Expects a system whose base initialisation has already succeeded. The window size is read once
// here, so a later resize does not move the effect.
void applyPreset(ParticleSystemQuad* system, const PresetSettings& s)
{
    // With the additive pair in place before the texture arrives, ParticleSystem::updateBlendFunc
    // does not see the default pair and leaves m_opacityModifyRGB false. The other presets switch
    // to additive only after that decision, so the two orders can tint particles differently.
    if (s.additiveFirst)
        system->setBlendAdditive(true);
    system->setDuration(s.duration);
    system->setEmitterMode(ParticleSystem::EmitterMode::GRAVITY);
    system->setGravity(s.gravity);
    system->setSpeed(s.speed);
    system->setSpeedVar(s.speedVar);
    system->setRadialAccel(s.radialAccel);
    system->setRadialAccelVar(s.radialAccelVar);
    system->setTangentialAccel(s.tangentialAccel);
    system->setTangentialAccelVar(s.tangentialAccelVar);
    system->setAngle(s.angle);
    system->setAngleVar(s.angleVar);

    const Size window = Director::getInstance()->getWinSize();
    system->setPosition(s.x.of(window.width), s.y.of(window.height));
    system->setPosVar(Vec2(s.posVarX.of(window.width), s.posVarY));

    system->setLife(s.life);
    system->setLifeVar(s.lifeVar);
    system->setStartSize(s.startSize);
    system->setStartSizeVar(s.startSizeVar);
    // An end size of -1 means that a particle keeps its start size for life, so no preset shrinks
    // or grows.
    system->setEndSize(-1);

    // The real total is used, not the preset's default, so a fire created with 500 particles emits
    // 166.7 a second instead of 83.3 and still fills its store in about 3 s.
    const auto total = static_cast<float>(system->getTotalParticles());
    // The test also keeps a divisor of 0 out of the division; such presets give their births per
    // second directly.
    system->setEmissionRate(s.rateDivisor != 0 ? total / s.rateDivisor : s.fixedRate);

    system->setStartColor(s.startColor);
    system->setStartColorVar(s.startColorVar);
    system->setEndColor(s.endColor);
    system->setEndColorVar(s.endColorVar);

    // Without a texture the preset still counts as initialised; it just keeps whatever texture it
    // had.
    if (Texture2D* texture = getDefaultTexture())
        system->setTexture(texture);
    // Runs after the texture is set, because the non-additive choice depends on whether that
    // texture has premultiplied alpha.
    if (!s.additiveFirst)
        system->setBlendAdditive(s.additive);
}

// clang-format off
const PresetSettings kFire{-1, {0, 0}, 60, 20, 90, 10, 0, 0, 0, 0, kCentre, {0, 60}, {0, 40}, 20, 3, 0.25f, 54, 10,
    3, 0, {0.76f, 0.25f, 0.12f, 1}, kNone, kBlack, kNone, true, false};
// Launched at about 180 against a gravity of -90, a particle climbs for 2 s and some 180 units,
// then falls for the rest of its life of about 3.5 s.
const PresetSettings kFireworks{-1, {0, -90}, 180, 50, 90, 20, 0, 0, 0, 0, kCentre, kCentre, kZero, 0, 3.5f, 1, 8, 2,
    3.5f, 0, kGrey, {0.5f, 0.5f, 0.5f, 0.1f}, {0.1f, 0.1f, 0.1f, 0.2f}, {0.1f, 0.1f, 0.1f, 0.2f}, false, false};
// The one preset with additiveFirst set, so its blend function is chosen before the texture.
const PresetSettings kSun{-1, {0, 0}, 20, 5, 90, 360, 0, 0, 0, 0, kCentre, kCentre, kZero, 0, 1, 0.5f, 30, 10,
    1, 0, {0.76f, 0.25f, 0.12f, 1}, kNone, kBlack, kNone, true, true};
// The negative radial acceleration pulls particles back to the centre while the equal tangential
// one pushes them sideways, which bends their paths round it.
const PresetSettings kGalaxy{-1, {0, 0}, 60, 10, 90, 360, -80, 0, 80, 0, kCentre, kCentre, kZero, 0, 4, 1, 37, 10,
    4, 0, {0.12f, 0.25f, 0.76f, 1}, kNone, kBlack, kNone, true, false};
// The pull of 60 stops a particle launched at 80 after roughly 53 units (80 squared over 120),
// before the sideways push is counted.
const PresetSettings kFlower{-1, {0, 0}, 80, 10, 90, 360, -60, 0, 15, 0, kCentre, kCentre, kZero, 0, 4, 1, 30, 10,
    4, 0, kGrey, {0.5f, 0.5f, 0.5f, 0.5f}, kBlack, kNone, true, false};
// Launch speed hardly matters here: after 1 s gravity alone has added a velocity of about 283 up
// and to the left.
const PresetSettings kMeteor{-1, {-200, 200}, 15, 5, 90, 360, 0, 0, 0, 0, kCentre, kCentre, kZero, 0, 2, 1, 60, 10,
    2, 0, {0.2f, 0.4f, 0.7f, 1}, {0, 0, 0.2f, 0.1f}, kBlack, kNone, true, false};
// Speed, angle, life and accelerations have no variance, so the particles follow one another along
// the same curve and differ only in colour.
const PresetSettings kSpiral{-1, {0, 0}, 150, 0, 90, 0, -380, 0, 45, 0, kCentre, kCentre, kZero, 0, 12, 0, 20, 0,
    12, 0, kGrey, kHalfRgb, kGrey, kHalfRgb, false, false};
// A single burst: 700 particles over 0.1 s is a rate of 7000 a second, so the store fills during
// the short emission and the particles then live on for 3 to 7 s.
const PresetSettings kExplosion{0.1f, {0, 0}, 70, 40, 90, 360, 0, 0, 0, 0, kCentre, kCentre, kZero, 0, 5, 2, 15, 10,
    0.1f, 0, {0.7f, 0.1f, 0.2f, 1}, kHalfRgb, {0.5f, 0.5f, 0.5f, 0}, kHalfRgb, false, false};
// Rises from the bottom edge, born within 20 units either side of the middle.
const PresetSettings kSmoke{-1, {0, 0}, 25, 10, 90, 5, 0, 0, 0, 0, kCentre, kZero, {0, 20}, 0, 4, 1, 60, 10,
    4, 0, {0.8f, 0.8f, 0.8f, 1}, {0.02f, 0.02f, 0.02f, 0}, kBlack, kNone, false, false};
// Born 10 units above the top edge across the full width. The divisor of 0 selects the fixed rate
// of 10 a second, which at 45 s of life keeps about 450 alive, below the default total of 700.
const PresetSettings kSnow{-1, {0, -1}, 5, 1, -90, 5, 0, 1, 0, 1, kCentre, {1, 10}, kCentre, 0, 45, 15, 10, 5,
    0, 10, {1, 1, 1, 1}, kNone, {1, 1, 1, 0}, kNone, false, false};
// Born on the top edge across the full width. A fixed 20 a second for 4.5 s keeps about 90 alive,
// far below the default total of 1000, so raising the total alone does not make it denser.
const PresetSettings kRain{-1, {10, -10}, 130, 30, -90, 5, 0, 1, 0, 1, kCentre, {1, 0}, kCentre, 0, 4.5f, 0, 4, 2,
    0, 20, {0.7f, 0.8f, 1, 1}, kNone, {0.7f, 0.8f, 1, 0.5f}, kNone, false, false};
// clang-format on

} // namespace

// The result carries no reference for the caller, who must retain it to keep it beyond the cache's
// own hold. A failed attempt stores nothing here, so the next call tries again.
Texture2D* getDefaultTexture()
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    if (Texture2D* texture = cache->getTextureForKey(kDefaultTextureKey))
        return texture;
    auto* image = new (std::nothrow) Image();
    if (!image)
        return nullptr;
    Texture2D* texture = nullptr;
    if (image->initWithImageData(__firePngData, sizeof(__firePngData)))
        texture = cache->addImage(image, kDefaultTextureKey);
    // Drops the reference from new whether or not decoding worked.
    image->release();
    return texture;
}

// Both factories go through the virtual initWithTotalParticles and return an autoreleased object,
// or null after deleting one whose initialisation failed. The call to the base version is
// qualified by class name because an unqualified one would recurse. The settings argument is the
// name of a table above.
#define MICA_DEFINE_PARTICLE_PRESET(Name, defaultCount, settings)          \
    Name* Name::create()                                                   \
    {                                                                      \
        auto* system = new (std::nothrow) Name();                          \
        if (system && system->init()) {                                    \
            system->autorelease();                                         \
            return system;                                                 \
        }                                                                  \
        delete system;                                                     \
        return nullptr;                                                    \
    }                                                                      \
    Name* Name::createWithTotalParticles(int numberOfParticles)            \
    {                                                                      \
        auto* system = new (std::nothrow) Name();                          \
        if (system && system->initWithTotalParticles(numberOfParticles)) { \
            system->autorelease();                                         \
            return system;                                                 \
        }                                                                  \
        delete system;                                                     \
        return nullptr;                                                    \
    }                                                                      \
    bool Name::init() { return initWithTotalParticles(defaultCount); }     \
    bool Name::initWithTotalParticles(int numberOfParticles)               \
    {                                                                      \
        if (!ParticleSystemQuad::initWithTotalParticles(numberOfParticles)) \
            return false;                                                  \
        applyPreset(this, settings);                                       \
        return true;                                                       \
    }

// The count is only the default for create(). It is still checked against the particle limit, so a
// limit set below it makes create() return null.
MICA_DEFINE_PARTICLE_PRESET(ParticleFire, 250, kFire)
MICA_DEFINE_PARTICLE_PRESET(ParticleFireworks, 1500, kFireworks)
MICA_DEFINE_PARTICLE_PRESET(ParticleSun, 350, kSun)
MICA_DEFINE_PARTICLE_PRESET(ParticleGalaxy, 200, kGalaxy)
MICA_DEFINE_PARTICLE_PRESET(ParticleFlower, 250, kFlower)
MICA_DEFINE_PARTICLE_PRESET(ParticleMeteor, 150, kMeteor)
MICA_DEFINE_PARTICLE_PRESET(ParticleSpiral, 500, kSpiral)
MICA_DEFINE_PARTICLE_PRESET(ParticleExplosion, 700, kExplosion)
MICA_DEFINE_PARTICLE_PRESET(ParticleSmoke, 200, kSmoke)
MICA_DEFINE_PARTICLE_PRESET(ParticleSnow, 700, kSnow)
MICA_DEFINE_PARTICLE_PRESET(ParticleRain, 1000, kRain)

} // namespace mica
