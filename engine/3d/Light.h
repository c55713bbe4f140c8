#pragma once

#include <cstdint>

#include "core/base/Types.h"
#include "core/math/Vec3.h"
#include "scene/Node.h"

namespace mica {

enum class LightType { DIRECTIONAL = 0, POINT = 1, SPOT = 2, AMBIENT = 3 };

/// Matched bit by bit against the light masks of 3D sprites and mesh commands.
enum class LightFlag : uint32_t {
    LIGHT0 = 1,
    LIGHT1 = 1u << 1,
    LIGHT2 = 1u << 2,
    LIGHT3 = 1u << 3,
};

/**
 * @brief A node that lights the meshes of the scene it is in: entering a scene lists it in the
 * scene's lights, leaving removes it. Its colour is the node's displayed colour, scaled by the
 * intensity.
 */
class BaseLight : public Node {
public:
    virtual LightType getLightType() const = 0;

    void setIntensity(float intensity) { m_intensity = intensity; }
    float getIntensity() const { return m_intensity; }
    void setLightFlag(LightFlag flag) { m_lightFlag = static_cast<uint32_t>(flag); }
    void setLightFlag(uint32_t flag) { m_lightFlag = flag; }
    uint32_t getLightFlag() const { return m_lightFlag; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

    void onEnter() override;
    void onExit() override;

protected:
    BaseLight() = default;
    ~BaseLight() override;

    /// Turns the node so that its local -z axis points along `direction`.
    void setRotationFromDirection(const Vec3& direction);

    float m_intensity{1.0f};
    uint32_t m_lightFlag{1};
    bool m_enabled{true};
};

/// Parallel light along the node's -z axis.
class DirectionLight : public BaseLight {
public:
    static DirectionLight* create(const Vec3& direction, const Color3B& color);

    LightType getLightType() const override { return LightType::DIRECTIONAL; }
    void setDirection(const Vec3& direction) { setRotationFromDirection(direction); }
    /// The local -z axis in the parent's space, not normalised.
    Vec3 getDirection() const;
    /// The -z axis in world space, not normalised.
    Vec3 getDirectionInWorld() const;
};

/// Light from the node's position, reaching zero at the range.
class PointLight : public BaseLight {
public:
    static PointLight* create(const Vec3& position, const Color3B& color, float range);

    LightType getLightType() const override { return LightType::POINT; }
    void setRange(float range) { m_range = range; }
    float getRange() const { return m_range; }

protected:
    float m_range{0.0f};
};

/// Light from the node's position along its -z axis, within a cone and a range.
class SpotLight : public BaseLight {
public:
    static SpotLight* create(const Vec3& direction, const Vec3& position, const Color3B& color, float innerAngle,
                             float outerAngle, float range);

    LightType getLightType() const override { return LightType::SPOT; }
    void setDirection(const Vec3& direction) { setRotationFromDirection(direction); }
    Vec3 getDirection() const;
    Vec3 getDirectionInWorld() const;
    void setRange(float range) { m_range = range; }
    float getRange() const { return m_range; }
    /// Radians; the cosine is kept with it.
    void setInnerAngle(float angle);
    float getInnerAngle() const { return m_innerAngle; }
    float getCosInnerAngle() const { return m_cosInnerAngle; }
    void setOuterAngle(float angle);
    float getOuterAngle() const { return m_outerAngle; }
    float getCosOuterAngle() const { return m_cosOuterAngle; }

protected:
    float m_range{0.0f};
    float m_innerAngle{0.0f};
    float m_cosInnerAngle{1.0f};
    float m_outerAngle{0.0f};
    float m_cosOuterAngle{1.0f};
};

/// Uniform light.
class AmbientLight : public BaseLight {
public:
    static AmbientLight* create(const Color3B& color);

    LightType getLightType() const override { return LightType::AMBIENT; }
};

} // namespace mica
