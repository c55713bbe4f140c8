/*
 * Creates the four kinds of light node and keeps the lights of a scene listed while they are in
 * it. A directional or spot light does not store its direction: the factories and setters turn it
 * into a node rotation, and the getters read it back from the node's matrices, so a turned parent
 * also turns the light in world space. Spot angles are stored together with their cosines.
 */
#include "3d/Light.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "scene/Scene.h"

namespace mica {
namespace {

constexpr float kDegreesPerRadian = 57.29578f;

// Passes null through, so a failed nothrow allocation in a create() reaches the caller as null. A
// caller that keeps the light has to retain it.
template <typename T>
T* autoreleased(T* light)
{
    if (light)
        light->autorelease();
    return light;
}

// Elements 8 to 10 are the third column of a column-major matrix, the image of local +z; the
// identity gives (0, 0, -1). Scale in the matrix stays in the result.
Vec3 minusZAxis(const Mat4& m) { return Vec3(-m.m[8], -m.m[9], -m.m[10]); }

} // namespace

BaseLight::~BaseLight() = default;

void BaseLight::onEnter()
{
    if (Scene* scene = getScene()) {
        auto& lights = scene->getLights();
        // One entry per light at most, because onExit() erases a single match.
        if (std::find(lights.begin(), lights.end(), this) == lights.end())
            lights.push_back(this);
    }
    Node::onEnter();
}

void BaseLight::onExit()
{
    if (Scene* scene = getScene()) {
        auto& lights = scene->getLights();
        auto it = std::find(lights.begin(), lights.end(), this);
        if (it != lights.end())
            lights.erase(it);
    }
    Node::onExit();
}

void BaseLight::setRotationFromDirection(const Vec3& direction)
{
    // Yaw comes from x and z, pitch from y against the horizontal length, so only ratios count and
    // the direction need not be normalised. For (0, -1, -1) the projection is 1, the yaw 0 and the
    // pitch -45 degrees; straight down gives a projection of 0 and a pitch of -90.
    const float projection = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    const float rotY = std::atan2(-direction.x, -direction.z) * kDegreesPerRadian;
    const float rotX = -std::atan2(-direction.y, projection) * kDegreesPerRadian;
    setRotation3D(Vec3(rotX, rotY, 0.0f));
}

DirectionLight* DirectionLight::create(const Vec3& direction, const Color3B& color)
{
    auto* light = new (std::nothrow) DirectionLight();
    if (light) {
        light->setRotationFromDirection(direction);
        light->setColor(color);
    }
    return autoreleased(light);
}

Vec3 DirectionLight::getDirection() const { return minusZAxis(getNodeToParentTransform()); }
Vec3 DirectionLight::getDirectionInWorld() const { return minusZAxis(getNodeToWorldTransform()); }

PointLight* PointLight::create(const Vec3& position, const Color3B& color, float range)
{
    auto* light = new (std::nothrow) PointLight();
    if (light) {
        light->setPosition3D(position);
        light->setColor(color);
        light->m_range = range;
    }
    return autoreleased(light);
}

SpotLight* SpotLight::create(const Vec3& direction, const Vec3& position, const Color3B& color, float innerAngle,
                             float outerAngle, float range)
{
    auto* light = new (std::nothrow) SpotLight();
    if (light) {
        light->setRotationFromDirection(direction);
        light->setPosition3D(position);
        light->setColor(color);
        // The setters are used instead of the fields so that the cosines match the angles from the
        // start.
        light->setInnerAngle(innerAngle);
        light->setOuterAngle(outerAngle);
        light->m_range = range;
    }
    return autoreleased(light);
}

Vec3 SpotLight::getDirection() const { return minusZAxis(getNodeToParentTransform()); }
Vec3 SpotLight::getDirectionInWorld() const { return minusZAxis(getNodeToWorldTransform()); }

void SpotLight::setInnerAngle(float angle)
{
    m_innerAngle = angle;
    m_cosInnerAngle = std::cos(angle);
}

void SpotLight::setOuterAngle(float angle)
{
    m_outerAngle = angle;
    m_cosOuterAngle = std::cos(angle);
}

AmbientLight* AmbientLight::create(const Color3B& color)
{
    auto* light = new (std::nothrow) AmbientLight();
    if (light)
        light->setColor(color);
    return autoreleased(light);
}

} // namespace mica
