#pragma once

#include <cstdint>
#include <string>

#include "core/base/Types.h"
#include "core/base/Value.h"
#include "core/math/Vec2.h"
#include "renderer/TextureProtocol.h"
#include "scene/Node.h"

namespace mica {

class ParticleBatchNode;
class Texture2D;

/// One particle. Gravity-mode and radius-mode fields are both present in every record.
struct sParticle {
    Vec2 position;      ///< offset from the emitter origin, emitter space
    Vec2 startPosition; ///< the emitter's place at birth (world or parent space)
    Color4F color;
    Color4F deltaColor;
    float size{0};
    float deltaSize{0};
    float rotation{0};
    float deltaRotation{0};
    float timeToLive{0};
    int32_t atlasIndex{0}; ///< quad slot inside the system's range of a batch atlas
    // Gravity mode
    Vec2 direction;
    float radialAccel{0};
    float tangentialAccel{0};
    // Radius mode
    float angle{0};
    float angularSpeed{0};
    float radius{0};
    float deltaRadius{0};
};

/**
 * @brief A node that emits, moves and retires a bounded population of particles every frame, in
 * gravity mode or radius mode. It draws nothing itself: `updateQuadWithParticle` and `postStep`
 * are the hooks of the drawing subclass (ParticleSystemQuad).
 *
 * The store holds `allocatedParticles` records; the live ones are the first `particleCount`, and
 * a dead one is replaced by the last live one (O(1), the order is not kept). Variances draw from
 * the process-wide C `rand()`. Main thread only.
 */
class ParticleSystem : public Node, public TextureProtocol {
public:
    enum class EmitterMode { GRAVITY = 0, RADIUS = 1 };
    enum class PositionType { WORLD = 0, PARENT = 1, EMITTER = 2 };

    /// Configured from a property list; null when it cannot be read.
    static ParticleSystem* create(const std::string& plistFile);
    static ParticleSystem* createWithTotalParticles(int numberOfParticles);

    ~ParticleSystem() override;

    bool init() override;
    /// False, with a log line, past `maxParticles()` (the setting "particles.max_particles",
    /// default 200,000: each particle costs about 250 bytes).
    virtual bool initWithTotalParticles(int numberOfParticles);
    static constexpr int kDefaultMaxParticles = 200000;
    static constexpr const char* kMaxParticlesSetting = "particles.max_particles";
    static int maxParticles();
    /// Reads the property list at `plistFile`; texture names resolve against its directory.
    bool initWithFile(const std::string& plistFile);
    bool initWithDictionary(ValueMap& dictionary);
    /// False when "maxParticles" cannot be allocated, "emitterType" is neither 0 nor 1, or inline
    /// texture data does not decode; a texture file that does not load leaves no texture.
    bool initWithDictionary(ValueMap& dictionary, const std::string& dirname);

    bool addParticle();
    bool isFull() const;
    void stopSystem();
    void resetSystem();

    void update(float dt) override;
    virtual void updateWithNoTime();
    virtual void updateQuadWithParticle(sParticle* particle, const Vec2& newPosition);
    virtual void postStep();

    void onEnter() override;
    void onExit() override;
    void setScaleX(float scaleX) override { Node::setScaleX(scaleX); }
    void setScaleY(float scaleY) override { Node::setScaleY(scaleY); }
    void setScale(float scale) override { Node::setScale(scale); }
    void setScale(float scaleX, float scaleY) override { Node::setScale(scaleX, scaleY); }
    void setRotation(float rotation) override { Node::setRotation(rotation); }
    void setOpacityModifyRGB(bool value) override { m_opacityModifyRGB = value; }
    bool isOpacityModifyRGB() const override { return m_opacityModifyRGB; }

    virtual bool isAutoRemoveOnFinish() const { return m_isAutoRemoveOnFinish; }
    virtual void setAutoRemoveOnFinish(bool value) { m_isAutoRemoveOnFinish = value; }

    // Gravity mode
    virtual const Vec2& getGravity() const { return m_gravity; }
    virtual void setGravity(const Vec2& gravity) { m_gravity = gravity; }
    virtual float getSpeed() const { return m_speed; }
    virtual void setSpeed(float speed) { m_speed = speed; }
    virtual float getSpeedVar() const { return m_speedVar; }
    virtual void setSpeedVar(float speedVar) { m_speedVar = speedVar; }
    virtual float getTangentialAccel() const { return m_tangentialAccel; }
    virtual void setTangentialAccel(float t) { m_tangentialAccel = t; }
    virtual float getTangentialAccelVar() const { return m_tangentialAccelVar; }
    virtual void setTangentialAccelVar(float t) { m_tangentialAccelVar = t; }
    virtual float getRadialAccel() const { return m_radialAccel; }
    virtual void setRadialAccel(float t) { m_radialAccel = t; }
    virtual float getRadialAccelVar() const { return m_radialAccelVar; }
    virtual void setRadialAccelVar(float t) { m_radialAccelVar = t; }
    virtual bool getRotationIsDir() const { return m_rotationIsDir; }
    virtual void setRotationIsDir(bool t) { m_rotationIsDir = t; }
    // Radius mode
    virtual float getStartRadius() const { return m_startRadius; }
    virtual void setStartRadius(float r) { m_startRadius = r; }
    virtual float getStartRadiusVar() const { return m_startRadiusVar; }
    virtual void setStartRadiusVar(float r) { m_startRadiusVar = r; }
    virtual float getEndRadius() const { return m_endRadius; }
    virtual void setEndRadius(float r) { m_endRadius = r; }
    virtual float getEndRadiusVar() const { return m_endRadiusVar; }
    virtual void setEndRadiusVar(float r) { m_endRadiusVar = r; }
    virtual float getRotatePerSecond() const { return m_rotatePerSecond; }
    virtual void setRotatePerSecond(float d) { m_rotatePerSecond = d; }
    virtual float getRotatePerSecondVar() const { return m_rotatePerSecondVar; }
    virtual void setRotatePerSecondVar(float d) { m_rotatePerSecondVar = d; }

    virtual bool isActive() const { return m_isActive; }
    virtual bool isBlendAdditive() const;
    virtual void setBlendAdditive(bool value);
    virtual ParticleBatchNode* getBatchNode() const { return m_batchNode; }
    virtual void setBatchNode(ParticleBatchNode* batchNode);
    virtual int getTotalParticles() const { return m_totalParticles; }
    /// Up to the allocated count; a larger count is clamped to it (the store cannot hold more).
    virtual void setTotalParticles(int totalParticles);

    Texture2D* getTexture() const override { return m_texture; }
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override { return m_blendFunc; }
    virtual void updateBlendFunc();

    // Plain properties
    float getDuration() const { return m_duration; }
    void setDuration(float duration) { m_duration = duration; }
    const Vec2& getSourcePosition() const { return m_sourcePosition; }
    void setSourcePosition(const Vec2& pos) { m_sourcePosition = pos; }
    const Vec2& getPosVar() const { return m_posVar; }
    void setPosVar(const Vec2& pos) { m_posVar = pos; }
    float getLife() const { return m_life; }
    void setLife(float life) { m_life = life; }
    float getLifeVar() const { return m_lifeVar; }
    void setLifeVar(float lifeVar) { m_lifeVar = lifeVar; }
    float getAngle() const { return m_angle; }
    void setAngle(float angle) { m_angle = angle; }
    float getAngleVar() const { return m_angleVar; }
    void setAngleVar(float angleVar) { m_angleVar = angleVar; }
    EmitterMode getEmitterMode() const { return m_emitterMode; }
    void setEmitterMode(EmitterMode mode) { m_emitterMode = mode; }
    float getStartSize() const { return m_startSize; }
    void setStartSize(float v) { m_startSize = v; }
    float getStartSizeVar() const { return m_startSizeVar; }
    void setStartSizeVar(float v) { m_startSizeVar = v; }
    float getEndSize() const { return m_endSize; }
    void setEndSize(float v) { m_endSize = v; }
    float getEndSizeVar() const { return m_endSizeVar; }
    void setEndSizeVar(float v) { m_endSizeVar = v; }
    const Color4F& getStartColor() const { return m_startColor; }
    void setStartColor(const Color4F& c) { m_startColor = c; }
    const Color4F& getStartColorVar() const { return m_startColorVar; }
    void setStartColorVar(const Color4F& c) { m_startColorVar = c; }
    const Color4F& getEndColor() const { return m_endColor; }
    void setEndColor(const Color4F& c) { m_endColor = c; }
    const Color4F& getEndColorVar() const { return m_endColorVar; }
    void setEndColorVar(const Color4F& c) { m_endColorVar = c; }
    float getStartSpin() const { return m_startSpin; }
    void setStartSpin(float v) { m_startSpin = v; }
    float getStartSpinVar() const { return m_startSpinVar; }
    void setStartSpinVar(float v) { m_startSpinVar = v; }
    float getEndSpin() const { return m_endSpin; }
    void setEndSpin(float v) { m_endSpin = v; }
    float getEndSpinVar() const { return m_endSpinVar; }
    void setEndSpinVar(float v) { m_endSpinVar = v; }
    float getEmissionRate() const { return m_emissionRate; }
    void setEmissionRate(float rate) { m_emissionRate = rate; }
    PositionType getPositionType() const { return m_positionType; }
    void setPositionType(PositionType type) { m_positionType = type; }
    int getAtlasIndex() const { return m_atlasIndex; }
    void setAtlasIndex(int index) { m_atlasIndex = index; }

    // State
    int getParticleCount() const { return m_particleCount; }
    int getAllocatedParticles() const { return m_allocatedParticles; }
    int getQuadsWritten() const { return m_quadsWritten; }
    /// The live records (the first `getParticleCount()`), for the renderer and tests.
    sParticle* getParticles() const { return m_particles; }
    float getElapsed() const { return m_elapsed; }
    int getYCoordFlipped() const { return m_yCoordFlipped; }

protected:
    ParticleSystem() = default;

    // Steps of initWithDictionary: colours, sizes and spins; the emitter mode and its keys
    // (false for an unknown mode); the texture, from a file or inline data (false when inline
    // data does not decode).
    void readLooks(const ValueMap& d);
    bool readEmitter(const ValueMap& d);
    bool readTexture(const ValueMap& d, const std::string& dirname);

    void initParticle(sParticle* particle);

    sParticle* m_particles{nullptr};
    int m_allocatedParticles{0};
    int m_particleCount{0};
    int m_quadsWritten{0};
    float m_emitCounter{0};
    float m_elapsed{0};
    bool m_isActive{true};
    int m_yCoordFlipped{1};
    std::string m_configName;

    float m_duration{0};
    Vec2 m_sourcePosition;
    Vec2 m_posVar;
    float m_life{0};
    float m_lifeVar{0};
    float m_angle{0};
    float m_angleVar{0};
    EmitterMode m_emitterMode{EmitterMode::GRAVITY};
    float m_startSize{0};
    float m_startSizeVar{0};
    float m_endSize{0};
    float m_endSizeVar{0};
    Color4F m_startColor{0, 0, 0, 0};
    Color4F m_startColorVar{0, 0, 0, 0};
    Color4F m_endColor{0, 0, 0, 0};
    Color4F m_endColorVar{0, 0, 0, 0};
    float m_startSpin{0};
    float m_startSpinVar{0};
    float m_endSpin{0};
    float m_endSpinVar{0};
    float m_emissionRate{0};
    int m_totalParticles{0};

    Vec2 m_gravity;
    float m_speed{0};
    float m_speedVar{0};
    float m_tangentialAccel{0};
    float m_tangentialAccelVar{0};
    float m_radialAccel{0};
    float m_radialAccelVar{0};
    bool m_rotationIsDir{false};

    float m_startRadius{0};
    float m_startRadiusVar{0};
    float m_endRadius{0};
    float m_endRadiusVar{0};
    float m_rotatePerSecond{0};
    float m_rotatePerSecondVar{0};

    PositionType m_positionType{PositionType::WORLD};
    Texture2D* m_texture{nullptr};
    BlendFunc m_blendFunc{BlendFunc::ALPHA_PREMULTIPLIED};
    bool m_opacityModifyRGB{false};
    bool m_isAutoRemoveOnFinish{false};
    ParticleBatchNode* m_batchNode{nullptr};
    int m_atlasIndex{0};
};

} // namespace mica
