/*
 * Simulates a particle emitter: it loads settings from code or a property list, gives birth to
 * particles at a set rate, moves and ages them, and hands each live one to updateQuadWithParticle
 * for drawing. Live particles fill the front of one allocated array, and m_particleCount marks
 * where they end; births append there and deaths move the last live record into the gap. The
 * scheduler drives update between onEnter and onExit. Initialisation must come before any property
 * is set, since it resets several of them, and the blend function must be known before the
 * texture, which may adjust it. Inside a batch node, each record also keeps the atlas slot it
 * draws to.
 */
#include "effects/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/base/Log.h"
#include "core/base/Md5.h"
#include "core/base/Settings.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "core/image/Image.h"
#include "core/image/ImageLimits.h"
#include "core/math/Mat4.h"
#include "core/math/Vec3.h"
#include "core/support/Base64.h"
#include "core/support/ZipUtils.h"
#include "effects/ParticleBatchNode.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace mica {

namespace {

// Settings hold angles in degrees while the simulation uses radians; drawn rotation stays in
// degrees.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;
// These are OpenGL's own enum values, so they compare directly with the numbers stored in a blend
// function.
constexpr uint32_t kGLOne = 1;
constexpr uint32_t kGLSrcAlpha = 770;
constexpr uint32_t kGLOneMinusSrcAlpha = 771;

// A value in [-1, 1) from the process-wide C generator, which scripts seed and share.
inline float randomMinus1To1()
{
    // The factor is one over 2 to the 31st. A draw of 1073741824 becomes 0.5 and so returns 0,
    // which leaves a setting at its mean.
    return 2.0f * (static_cast<float>(std::rand()) * (1.0f / 2147483648.0f)) - 1.0f;
}

inline float clamp01(float v)
{
    // The order of arguments matters for NaN: std::max keeps its first argument when the
    // comparison fails, so a NaN becomes 0 and not a NaN colour.
    return std::min(1.0f, std::max(0.0f, v));
}

const Value& valueFor(const ValueMap& dictionary, const char* key)
{
    // Missing keys share this one empty value, so a reference can be returned without adding an
    // entry to the dictionary. A reference to a found entry lives only as long as the dictionary
    // does.
    static const Value none;
    const auto it = dictionary.find(key);
    return it == dictionary.end() ? none : it->second;
}

float floatFor(const ValueMap& dictionary, const char* key)
{
    return valueFor(dictionary, key).asFloat();
}

int intFor(const ValueMap& dictionary, const char* key)
{
    return valueFor(dictionary, key).asInt();
}

// A blend factor written as a float: converted as the hardware would truncate it, without the
// undefined behaviour of converting a negative, huge or NaN float straight to unsigned.
uint32_t floatToUnsigned(float value)
{
    // Only a NaN differs from itself. It must be caught here, as the clamp below is meant for
    // ordered values.
    if (!(value == value))
        return 0;
    // The bound lies just under 2 to the 63rd (about 9.223e18), so the cast to a signed 64-bit
    // integer is defined for whatever remains.
    const double clamped = std::min(9.2e18, std::max(-9.2e18, static_cast<double>(value)));
    // Narrowing keeps the low 32 bits: 770.0 gives 770, and -1.0 gives 4294967295.
    return static_cast<uint32_t>(static_cast<int64_t>(clamped));
}

// Frees a buffer that a decoder allocated on whichever return path is taken. A null pointer is
// fine, since free ignores it.
struct MallocBuffer {
    unsigned char* bytes{nullptr};
    ~MallocBuffer() { std::free(bytes); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

ParticleSystem* ParticleSystem::create(const std::string& plistFile)
{
    auto* system = new (std::nothrow) ParticleSystem();
    // Two-phase creation: a system whose initialisation fails is deleted here and never reaches
    // the caller. One that succeeds is autoreleased, so the caller must retain it or add it to a
    // parent to keep it.
    if (system && system->initWithFile(plistFile)) {
        system->autorelease();
        return system;
    }
    delete system;
    return nullptr;
}

ParticleSystem* ParticleSystem::createWithTotalParticles(int numberOfParticles)
{
    auto* system = new (std::nothrow) ParticleSystem();
    if (system && system->initWithTotalParticles(numberOfParticles)) {
        system->autorelease();
        return system;
    }
    delete system;
    return nullptr;
}

ParticleSystem::~ParticleSystem()
{
    // Only the store and the texture are owned. The batch node is a plain pointer that was not
    // retained, so it is not released.
    std::free(m_particles);
    if (m_texture)
        m_texture->release();
}

bool ParticleSystem::init()
{
    return initWithTotalParticles(150);
}

int ParticleSystem::maxParticles()
{
    // Read again on each call, so a changed setting applies to the next initialisation. A negative
    // setting counts as 0, which leaves only a total of 0 acceptable.
    return std::max(0, Settings::getInstance()->getInt(kMaxParticlesSetting, kDefaultMaxParticles));
}

// May be called again on the same object: the old store is freed and the live count returns to 0.
// Subclasses and the property-list loader call it before they set anything else.
bool ParticleSystem::initWithTotalParticles(int numberOfParticles)
{
    m_totalParticles = numberOfParticles;
    std::free(m_particles);
    m_particles = nullptr;
    m_allocatedParticles = 0;
    m_particleCount = 0;
    // Refused before the count is converted to size_t, where a negative number would turn into an
    // enormous one.
    if (numberOfParticles < 0) {
        log("ParticleSystem: a total of %d particles is refused", numberOfParticles);
        return false;
    }
    if (numberOfParticles > maxParticles()) {
        log("ParticleSystem: %d particles are more than %d (setting \"%s\")", numberOfParticles, maxParticles(),
            kMaxParticlesSetting);
        return false;
    }
    // One record at least, so that a total of 0 still has a store (calloc(0) may return null).
    m_particles = static_cast<sParticle*>(
        std::calloc(static_cast<size_t>(std::max(numberOfParticles, 1)), sizeof(sParticle)));
    if (!m_particles)
        return false;
    // Remembered apart from the total as the ceiling for setTotalParticles, which can lower the
    // total and raise it again without reallocating.
    m_allocatedParticles = numberOfParticles;
    // The zeroed records would all point at slot 0 and overwrite one quad; numbering them gives
    // each its own.
    if (m_batchNode) {
        for (int i = 0; i < m_totalParticles; ++i)
            m_particles[i].atlasIndex = i;
    }
    // These defaults overwrite earlier choices, so presets and property lists apply theirs after
    // this call.
    m_isActive = true;
    m_blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    m_positionType = PositionType::WORLD;
    m_emitterMode = EmitterMode::GRAVITY;
    m_isAutoRemoveOnFinish = false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Property lists

bool ParticleSystem::initWithFile(const std::string& plistFile)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(plistFile);
    ValueMap dictionary = FileUtils::getInstance()->getValueMapFromFile(fullPath);
    // The directory comes from the name as given, not from the resolved path: "fx/fire.plist"
    // gives "fx/" and "fire.plist" gives an empty string.
    const size_t slash = plistFile.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : plistFile.substr(0, slash + 1);
    return initWithDictionary(dictionary, directory);
}

bool ParticleSystem::initWithDictionary(ValueMap& dictionary)
{
    return initWithDictionary(dictionary, "");
}

bool ParticleSystem::initWithDictionary(ValueMap& dictionary, const std::string& dirname)
{
    const ValueMap& d = dictionary;
    // Has to run first, as it allocates the store and resets the emitter mode and blend function
    // that the steps below fill in.
    if (!initWithTotalParticles(intFor(d, "maxParticles")))
        return false;

    // Files written by the named editor store some values in other units.
    m_configName = valueFor(d, "configName").asString();
    // Needs m_configName from the line above, because a non-empty name changes how some numbers
    // are read.
    readLooks(d);
    if (!readEmitter(d))
        return false;

    m_life = floatFor(d, "particleLifespan");
    m_lifeVar = floatFor(d, "particleLifespanVariance");
    // Births balance deaths when the store is full: 300 particles living 2 s need 150 a second.
    m_emissionRate = static_cast<float>(m_totalParticles) / m_life;

    // A batched system draws the batch node's texture.
    if (m_batchNode)
        return true;
    // Comes after readLooks, since setting the texture may rewrite the blend function read there.
    if (!readTexture(d, dirname))
        return false;
    // Without the key the factor is 1, which leaves movement unmirrored; update multiplies steps
    // by it.
    m_yCoordFlipped = d.count("yCoordFlipped") ? intFor(d, "yCoordFlipped") : 1;
    return true;
}

void ParticleSystem::readLooks(const ValueMap& d)
{
    const bool named = !m_configName.empty();
    m_angle = floatFor(d, "angle");
    m_angleVar = floatFor(d, "angleVariance");
    m_duration = floatFor(d, "duration");
    // Stored as read: the texture below adjusts the pair.
    m_blendFunc.src = named ? floatToUnsigned(floatFor(d, "blendFuncSource"))
                            : static_cast<uint32_t>(intFor(d, "blendFuncSource"));
    m_blendFunc.dst = static_cast<uint32_t>(intFor(d, "blendFuncDestination"));

    m_startColor = {floatFor(d, "startColorRed"), floatFor(d, "startColorGreen"), floatFor(d, "startColorBlue"),
                    floatFor(d, "startColorAlpha")};
    m_startColorVar = {floatFor(d, "startColorVarianceRed"), floatFor(d, "startColorVarianceGreen"),
                       floatFor(d, "startColorVarianceBlue"), floatFor(d, "startColorVarianceAlpha")};
    m_endColor = {floatFor(d, "finishColorRed"), floatFor(d, "finishColorGreen"), floatFor(d, "finishColorBlue"),
                  floatFor(d, "finishColorAlpha")};
    m_endColorVar = {floatFor(d, "finishColorVarianceRed"), floatFor(d, "finishColorVarianceGreen"),
                     floatFor(d, "finishColorVarianceBlue"), floatFor(d, "finishColorVarianceAlpha")};

    m_startSize = floatFor(d, "startParticleSize");
    m_startSizeVar = floatFor(d, "startParticleSizeVariance");
    // A value of -1 makes particles keep their start size, and the variance is then ignored.
    m_endSize = floatFor(d, "finishParticleSize");
    m_endSizeVar = floatFor(d, "finishParticleSizeVariance");

    // This moves the node itself; the emitter's own source offset, m_sourcePosition, is not read
    // from the list.
    const float x = floatFor(d, "sourcePositionx");
    const float y = floatFor(d, "sourcePositiony");
    setPosition(x, y);
    m_posVar = Vec2(floatFor(d, "sourcePositionVariancex"), floatFor(d, "sourcePositionVariancey"));

    m_startSpin = floatFor(d, "rotationStart");
    m_startSpinVar = floatFor(d, "rotationStartVariance");
    m_endSpin = floatFor(d, "rotationEnd");
    m_endSpinVar = floatFor(d, "rotationEndVariance");
}

bool ParticleSystem::readEmitter(const ValueMap& d)
{
    const bool named = !m_configName.empty();
    const int emitterType = intFor(d, "emitterType");
    // Only the settings of the chosen mode are read; those of the other mode keep their previous
    // values.
    if (emitterType == 0) {
        m_emitterMode = EmitterMode::GRAVITY;
        m_gravity = Vec2(floatFor(d, "gravityx"), floatFor(d, "gravityy"));
        m_speed = floatFor(d, "speed");
        m_speedVar = floatFor(d, "speedVariance");
        m_radialAccel = floatFor(d, "radialAcceleration");
        m_radialAccelVar = floatFor(d, "radialAccelVariance");
        m_tangentialAccel = floatFor(d, "tangentialAcceleration");
        m_tangentialAccelVar = floatFor(d, "tangentialAccelVariance");
        m_rotationIsDir = valueFor(d, "rotationIsDir").asBool();
    } else if (emitterType == 1) {
        m_emitterMode = EmitterMode::RADIUS;
        // The larger radius is the start and the smaller one the end, so particles normally spiral
        // inwards. With a named configuration these radii and the turning speed are read as
        // integers.
        m_startRadius = named ? static_cast<float>(intFor(d, "maxRadius")) : floatFor(d, "maxRadius");
        m_startRadiusVar = floatFor(d, "maxRadiusVariance");
        m_endRadius = named ? static_cast<float>(intFor(d, "minRadius")) : floatFor(d, "minRadius");
        m_endRadiusVar = d.count("minRadiusVariance") ? floatFor(d, "minRadiusVariance") : 0.0f;
        m_rotatePerSecond = named ? static_cast<float>(intFor(d, "rotatePerSecond")) : floatFor(d, "rotatePerSecond");
        m_rotatePerSecondVar = floatFor(d, "rotatePerSecondVariance");
    } else {
        log("ParticleSystem: emitter type %d is neither gravity (0) nor radius (1), property list refused",
            emitterType);
        return false;
    }
    return true;
}

bool ParticleSystem::readTexture(const ValueMap& d, const std::string& dirname)
{
    m_opacityModifyRGB = false;

    std::string textureName = valueFor(d, "textureFileName").asString();
    const size_t slash = textureName.rfind('/');
    // With "fx/" as directory, "fire.png" becomes "fx/fire.png" and "fx/fire.png" stays as it is.
    // Both "art/fire.png" and "fx/sub/fire.png" become "fx/fire.png", because the whole folder
    // part has to match. An empty directory leaves the name alone.
    if (slash == std::string::npos) {
        if (!dirname.empty() && !textureName.empty())
            textureName = dirname + textureName;
    } else if (!dirname.empty() && textureName.compare(0, slash + 1, dirname) != 0) {
        textureName = dirname + textureName.substr(slash + 1);
    }

    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = nullptr;
    if (!textureName.empty()) {
        FileUtils* files = FileUtils::getInstance();
        // A missing file is no error yet, since the list may carry the picture inline. The user's
        // popup setting is saved and put back after the attempt.
        const bool notify = files->isPopupNotify();
        files->setPopupNotify(false);
        texture = cache->addImage(textureName);
        files->setPopupNotify(notify);
    }
    // A picture file wins over inline data. A list with neither, or with empty inline text, still
    // loads and leaves the texture as it was.
    if (texture) {
        setTexture(texture);
    } else if (d.count("textureImageData")) {
        const std::string encoded = valueFor(d, "textureImageData").asString();
        if (!encoded.empty()) {
            // Inline data is unpacked in three stages: base64 text, compressed bytes, then an
            // encoded image. A failure at any of them refuses the whole list.
            MallocBuffer decoded;
            const int decodedLength = base64Decode(reinterpret_cast<const unsigned char*>(encoded.data()),
                                                   static_cast<unsigned int>(encoded.size()), &decoded.bytes);
            if (decodedLength <= 0 || !decoded.bytes) {
                log("ParticleSystem: inline texture data is not base64, property list refused");
                return false;
            }
            // Bounded like any image file before it is inflated: a small text must not expand
            // into more memory than the largest image the decoders would accept.
            MallocBuffer inflated;
            const long inflatedLength =
                ZipUtils::inflateMemoryWithLimit(decoded.bytes, decodedLength, &inflated.bytes, maxEncodedImageLength());
            if (inflatedLength <= 0 || !inflated.bytes) {
                log("ParticleSystem: inline texture data does not inflate, property list refused");
                return false;
            }
            auto* image = new (std::nothrow) Image();
            if (!image)
                return false;
            // The image is reference counted and not covered by MallocBuffer, so each way out from
            // here has to release it by hand.
            if (!image->initWithImageData(inflated.bytes, inflatedLength)) {
                image->release();
                log("ParticleSystem: inline texture data is not an image, property list refused");
                return false;
            }
            // Keyed by content: lists that share a name (or have none) may carry different pictures.
            const std::string key = "/__inlineParticleTexture-" + md5Hex(inflated.bytes, static_cast<size_t>(inflatedLength));
            Texture2D* inlineTexture = cache->addImage(image, key);
            image->release();
            setTexture(inlineTexture);
        }
    }

    return true;
}

// ---------------------------------------------------------------------------------------------
// Emission and simulation

bool ParticleSystem::addParticle()
{
    // Not just "full": a total lowered below the live count must not let a birth pass the store.
    if (m_particleCount >= m_totalParticles)
        return false;
    // The record just past the live ones is reused, and it counts as live only once it is filled.
    // Its atlasIndex is left alone, so a batched birth draws into the slot that record already
    // holds.
    initParticle(&m_particles[m_particleCount]);
    ++m_particleCount;
    return true;
}

bool ParticleSystem::isFull() const
{
    return m_particleCount == m_totalParticles;
}

void ParticleSystem::initParticle(sParticle* particle)
{
    // Each random value is one draw from the shared generator, so adding, removing or reordering
    // draws changes every later particle of a seeded run.
    particle->timeToLive = m_life + m_lifeVar * randomMinus1To1();
    // Written as a negated test so that a NaN is caught too. A life of 0 makes the rates below
    // infinite or NaN, but update drops such a particle before using them, provided its step is
    // not negative.
    if (!(particle->timeToLive > 0))
        particle->timeToLive = 0;
    const float ttl = particle->timeToLive;

    particle->position.x = m_sourcePosition.x + m_posVar.x * randomMinus1To1();
    particle->position.y = m_sourcePosition.y + m_posVar.y * randomMinus1To1();

    Color4F start;
    start.r = clamp01(m_startColor.r + m_startColorVar.r * randomMinus1To1());
    start.g = clamp01(m_startColor.g + m_startColorVar.g * randomMinus1To1());
    start.b = clamp01(m_startColor.b + m_startColorVar.b * randomMinus1To1());
    start.a = clamp01(m_startColor.a + m_startColorVar.a * randomMinus1To1());
    Color4F end;
    end.r = clamp01(m_endColor.r + m_endColorVar.r * randomMinus1To1());
    end.g = clamp01(m_endColor.g + m_endColorVar.g * randomMinus1To1());
    end.b = clamp01(m_endColor.b + m_endColorVar.b * randomMinus1To1());
    end.a = clamp01(m_endColor.a + m_endColorVar.a * randomMinus1To1());
    particle->color = start;
    // Rates are per second: red going from 0.76 to 0 over a life of 2 s changes by -0.38 each
    // second.
    particle->deltaColor = {(end.r - start.r) / ttl, (end.g - start.g) / ttl, (end.b - start.b) / ttl,
                            (end.a - start.a) / ttl};

    float startSize = m_startSize + m_startSizeVar * randomMinus1To1();
    if (!(startSize > 0))
        startSize = 0;
    particle->size = startSize;
    // In this case no draw is made for the end size, so switching to -1 also shifts the random
    // sequence.
    if (m_endSize == -1) {
        particle->deltaSize = 0;
    } else {
        float endSize = m_endSize + m_endSizeVar * randomMinus1To1();
        if (!(endSize > 0))
            endSize = 0;
        particle->deltaSize = (endSize - startSize) / ttl;
    }

    const float startSpin = m_startSpin + m_startSpinVar * randomMinus1To1();
    const float endSpin = m_endSpin + m_endSpinVar * randomMinus1To1();
    particle->rotation = startSpin;
    particle->deltaRotation = (endSpin - startSpin) / ttl;

    // Remembers where the emitter stood at birth, so update can later cancel out its movement. Any
    // other position type needs no anchor, and its particles move along with the node.
    if (m_positionType == PositionType::WORLD)
        particle->startPosition = convertToWorldSpace(Vec2::ZERO);
    else if (m_positionType == PositionType::PARENT)
        particle->startPosition = m_position;

    const float a = (m_angle + m_angleVar * randomMinus1To1()) * kDegreesToRadians;

    if (m_emitterMode == EmitterMode::GRAVITY) {
        const float speed = m_speed + m_speedVar * randomMinus1To1();
        particle->direction = Vec2(std::cos(a) * speed, std::sin(a) * speed);
        particle->radialAccel = m_radialAccel + m_radialAccelVar * randomMinus1To1();
        particle->tangentialAccel = m_tangentialAccel + m_tangentialAccelVar * randomMinus1To1();
        // Replaces the start spin drawn above with the flight direction, negated: a particle
        // heading straight up gets -90. The spin rate still applies, and later turns of the path
        // are not followed.
        if (m_rotationIsDir)
            particle->rotation = std::atan2(particle->direction.y, particle->direction.x) * -kRadiansToDegrees;
    } else {
        const float startRadius = m_startRadius + m_startRadiusVar * randomMinus1To1();
        // Drawn even when the end radius keeps the start radius, so the sequence stays the same.
        const float endRadius = m_endRadius + m_endRadiusVar * randomMinus1To1();
        particle->radius = startRadius;
        // An end radius of -1 keeps the particle on a circle of its start radius.
        particle->deltaRadius = m_endRadius == -1 ? 0.0f : (endRadius - startRadius) / ttl;
        particle->angle = a;
        particle->angularSpeed = (m_rotatePerSecond + m_rotatePerSecondVar * randomMinus1To1()) * kDegreesToRadians;
    }
}

// Ends emission only; particles already alive go on moving until their time runs out.
void ParticleSystem::stopSystem()
{
    m_isActive = false;
    m_elapsed = m_duration;
    m_emitCounter = 0;
}

void ParticleSystem::resetSystem()
{
    m_isActive = true;
    m_elapsed = 0;
    // Only marks the particles as expired; the next update removes them. They still count until
    // then, so a system that was full emits nothing at the start of that update.
    for (int i = 0; i < m_particleCount; ++i)
        m_particles[i].timeToLive = 0;
}

void ParticleSystem::update(float dt)
{
    // A step that is not finite would stay in the emission accumulator and the elapsed time for
    // good (a NaN never compares greater again): the emitter would never emit or stop.
    if (!std::isfinite(dt))
        dt = 0;
    if (m_isActive && m_emissionRate != 0) {
        // Time is not saved up while the store is full, so a freed slot does not cause a burst of
        // overdue births.
        if (m_particleCount < m_totalParticles) {
            // Despite its name this is the time between births. At 50 a second it is 0.02 s, so a
            // step of 0.05 s gives two births and carries about 0.01 s over to the next update.
            const float rate = 1.0f / m_emissionRate;
            m_emitCounter += dt;
            while (m_emitCounter > rate) {
                addParticle();
                m_emitCounter -= rate;
                if (m_particleCount >= m_totalParticles)
                    break;
            }
        }
        // Counted after emission, so the step that passes the end of the duration still gives
        // birth. The clock stands still while the emission rate is 0, and a duration of -1 never
        // ends.
        m_elapsed += dt;
        if (m_duration != -1 && m_duration < m_elapsed)
            stopSystem();
    }

    // Serves as both the loop index and the number of particles written in this update.
    m_quadsWritten = 0;

    Vec2 currentPosition = Vec2::ZERO;
    if (m_positionType == PositionType::WORLD)
        currentPosition = convertToWorldSpace(Vec2::ZERO);
    else if (m_positionType == PositionType::PARENT)
        currentPosition = m_position;

    // Fetched once, because the node does not move while the loop runs.
    const Mat4 worldToNode = getWorldToNodeTransform();
    const bool gravityMode = m_emitterMode == EmitterMode::GRAVITY;
    const float flip = static_cast<float>(m_yCoordFlipped);

    while (m_quadsWritten < m_particleCount) {
        sParticle* p = &m_particles[m_quadsWritten];
        // Newborn particles lose the full step as well, since births come before this loop.
        p->timeToLive -= dt;

        if (p->timeToLive > 0) {
            if (gravityMode) {
                Vec2 radial;
                // A particle exactly at the origin has no outward direction, so normalising is
                // skipped for it.
                if (p->position.x != 0 || p->position.y != 0) {
                    radial = p->position;
                    radial.normalize();
                }
                // The outward direction turned a quarter circle anticlockwise: (1, 0) becomes (0,
                // 1).
                Vec2 tangential(-radial.y, radial.x);
                radial = radial * p->radialAccel;
                tangential = tangential * p->tangentialAccel;
                const Vec2 acceleration = radial + tangential + m_gravity;
                // Velocity is updated before position. With gravity -90 and a step of 0.1 s, an
                // upward speed of 180 becomes 171 and the particle rises 17.1.
                p->direction = p->direction + acceleration * dt;
                // The flip factor scales both axes of the step here, but only y in radius mode.
                p->position = p->position + p->direction * dt * flip;
            } else {
                p->angle += p->angularSpeed * dt;
                p->radius += p->deltaRadius * dt;
                // Position is recomputed from angle and radius, not accumulated, so the birth
                // position has no effect in this mode. The minus signs put angle 0 at (-radius,
                // 0).
                p->position.x = -std::cos(p->angle) * p->radius;
                p->position.y = -std::sin(p->angle) * p->radius * flip;
            }

            p->color.r += p->deltaColor.r * dt;
            p->color.g += p->deltaColor.g * dt;
            p->color.b += p->deltaColor.b * dt;
            p->color.a += p->deltaColor.a * dt;
            p->size = p->size + p->deltaSize * dt;
            if (!(p->size > 0))
                p->size = 0;
            p->rotation += p->deltaRotation * dt;

            Vec2 drawPosition = p->position;
            if (m_positionType == PositionType::PARENT) {
                // Takes away the distance the emitter has moved since the birth. If it went from x
                // 100 to 130, a particle at offset 5 is drawn at -25 and so stays in place in the
                // parent.
                drawPosition = p->position - (currentPosition - p->startPosition);
            } else if (m_positionType == PositionType::WORLD) {
                // The same correction for world space. Both points pass through the node's inverse
                // transform, so the difference is in node units even when the node is rotated or
                // scaled.
                Vec3 u;
                Vec3 v;
                worldToNode.transformPoint(Vec3(currentPosition.x, currentPosition.y, 0), &u);
                worldToNode.transformPoint(Vec3(p->startPosition.x, p->startPosition.y, 0), &v);
                drawPosition = Vec2(p->position.x - (u.x - v.x), p->position.y - (u.y - v.y));
            }
            // The batch node draws in its own space, without this node's rotation or scale.
            if (m_batchNode)
                drawPosition = drawPosition + m_position;

            updateQuadWithParticle(p, drawPosition);
            ++m_quadsWritten;
        } else {
            // Saved first, because the move below may overwrite this record.
            const int32_t freedIndex = p->atlasIndex;
            const int last = m_particleCount - 1;
            // The last live record fills the gap, and the index does not advance, so the moved
            // particle is handled next in this same pass. With 5 alive and record 1 expired,
            // record 4 moves to 1 and 4 remain.
            if (m_quadsWritten != last)
                m_particles[m_quadsWritten] = m_particles[last];
            if (m_batchNode) {
                // The slot would otherwise go on showing the dead particle, as the atlas keeps
                // what was last written. The moved particle keeps its own slot and the vacated
                // record takes the freed one, so no two records share a quad.
                m_batchNode->disableParticle(m_atlasIndex + freedIndex);
                m_particles[last].atlasIndex = freedIndex;
            }
            --m_particleCount;
            // Removal from the parent may destroy this object, so the function returns without
            // touching a member again.
            if (m_particleCount == 0 && m_isAutoRemoveOnFinish) {
                unscheduleUpdate();
                removeFromParentAndCleanup(true);
                return;
            }
        }
    }

    // Hidden systems are still simulated but skip this step. Batched ones skip it because their
    // quads live in the batch node's atlas.
    if (m_visible && !m_batchNode)
        postStep();
}

void ParticleSystem::updateWithNoTime()
{
    // A step of zero length moves nothing but recomputes the draw positions and drops particles
    // already marked as expired.
    update(0.0f);
}

// Hooks for subclasses that draw; the base class only simulates.
void ParticleSystem::updateQuadWithParticle(sParticle* /*particle*/, const Vec2& /*newPosition*/) {}

void ParticleSystem::postStep() {}

void ParticleSystem::onEnter()
{
    Node::onEnter();
    // After the action manager and the default-priority updates.
    scheduleUpdateWithPriority(1);
}

void ParticleSystem::onExit()
{
    // Particles freeze while the node is off stage and carry on from the same state when it enters
    // again.
    unscheduleUpdate();
    Node::onExit();
}

// ---------------------------------------------------------------------------------------------
// Texture, blending, batching

void ParticleSystem::setTexture(Texture2D* texture)
{
    if (m_texture == texture)
        return;
    // The new texture is retained before the old one is released, in case the old one was what
    // kept it alive.
    if (texture)
        texture->retain();
    if (m_texture)
        m_texture->release();
    m_texture = texture;
    updateBlendFunc();
}

// Matches the default pair (1, 771) to the texture. Premultiplied textures keep the pair and set
// m_opacityModifyRGB; others switch to the non-premultiplied pair. Any other pair is left as
// chosen, with the flag cleared.
void ParticleSystem::updateBlendFunc()
{
    // The pair stays undecided without a texture; setTexture calls this again once there is one.
    if (!m_texture)
        return;
    const bool premultiplied = m_texture->hasPremultipliedAlpha();
    m_opacityModifyRGB = false;
    if (m_blendFunc.src == kGLOne && m_blendFunc.dst == kGLOneMinusSrcAlpha) {
        if (premultiplied)
            m_opacityModifyRGB = true;
        else
            m_blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    }
}

void ParticleSystem::setBlendFunc(const BlendFunc& blendFunc)
{
    // The stored pair can differ from the one passed in, because the texture check may replace it.
    if (m_blendFunc.src != blendFunc.src || m_blendFunc.dst != blendFunc.dst) {
        m_blendFunc = blendFunc;
        updateBlendFunc();
    }
}

bool ParticleSystem::isBlendAdditive() const
{
    return m_blendFunc.src == kGLSrcAlpha && m_blendFunc.dst == kGLOne;
}

// Writes the pair directly and leaves m_opacityModifyRGB as the last texture or blend change set
// it. Without a texture it assumes premultiplied alpha, which setTexture corrects later if needed.
void ParticleSystem::setBlendAdditive(bool additive)
{
    if (additive)
        m_blendFunc = BlendFunc::ADDITIVE;
    else if (m_texture && !m_texture->hasPremultipliedAlpha())
        m_blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    else
        m_blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
}

// The batch node is not retained, so it must outlive this link or be cleared with null. Joining
// one renumbers the slots from 0, relative to this system's range in the atlas.
void ParticleSystem::setBatchNode(ParticleBatchNode* batchNode)
{
    if (m_batchNode == batchNode)
        return;
    m_batchNode = batchNode;
    if (batchNode) {
        for (int i = 0; i < m_totalParticles; ++i)
            m_particles[i].atlasIndex = i;
    }
}

// With 200 allocated, a request for 500 gives 200 and -5 gives 0. Particles above a lowered total
// are not removed; they live out their time while addParticle refuses new ones. The emission rate
// is not recalculated.
void ParticleSystem::setTotalParticles(int totalParticles)
{
    // The store holds only what was allocated; more would write past it.
    m_totalParticles = std::max(0, std::min(totalParticles, m_allocatedParticles));
}

} // namespace mica
