#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "3d/Bundle3DData.h"
#include "core/base/Ref.h"

namespace mica {

enum class EvaluateType { INT_LINEAR = 0, INT_NEAR = 1, INT_QUAT_SLERP = 2, INT_USER_FUNCTION = 3 };

/**
 * @brief Keyed values of N floats over the normalised time 0..1 of an animation, evaluated
 * linearly, by the nearest key, by quaternion slerp or by a user function.
 */
template <int N>
class AnimationCurve : public Ref {
public:
    /// Copies `count` ascending key times and count × N values.
    static AnimationCurve* create(const float* keytime, const float* value, int count);

    /// Writes N floats into `dst`.
    void evaluate(float time, float* dst, EvaluateType type) const;
    void setEvaluateFun(const std::function<void(float time, float* dst)>& fun) { m_evaluateFun = fun; }
    float getStartTime() const { return m_keytime[0]; }
    float getEndTime() const { return m_keytime[static_cast<std::size_t>(m_count) - 1]; }
    int getCount() const { return m_count; }

protected:
    AnimationCurve() = default;
    ~AnimationCurve() override = default;

    /// The key interval holding `time`, within 0 .. count − 2.
    int determineIndex(float time) const;

    std::unique_ptr<float[]> m_value;
    std::unique_ptr<float[]> m_keytime;
    int m_count{0};
    int m_componentSizeByte{N * 4};
    std::function<void(float, float*)> m_evaluateFun;
};

/// One skeletal animation of a model file as curves per bone name.
class Animation3D : public Ref {
public:
    struct Curve {
        Curve() = default;
        Curve(const Curve&) = delete;
        Curve& operator=(const Curve&) = delete;
        ~Curve();
        AnimationCurve<3>* translateCurve{nullptr};
        AnimationCurve<4>* rotCurve{nullptr};
        AnimationCurve<3>* scaleCurve{nullptr};
    };

    /// The cached animation of "fullpath#name", loaded and cached on first use; null on failure.
    static Animation3D* create(const std::string& filename, const std::string& animationName = "");

    bool init(const Animation3DData& data);
    const Curve* getBoneCurveByName(const std::string& name) const;
    float getDuration() const { return m_duration; }

protected:
    Animation3D() { m_boneCurves.max_load_factor(1.0f); }
    ~Animation3D() override = default;

    std::unordered_map<std::string, std::unique_ptr<Curve>> m_boneCurves;
    float m_duration{0.0f};
};

/// Every animation loaded once, keyed by full path, "#" and name. Never evicts.
class Animation3DCache {
public:
    static Animation3DCache* getInstance();
    Animation3D* getAnimation(const std::string& key) const;
    /// Nothing happens when the key is present.
    void addAnimation(const std::string& key, Animation3D* animation);
    /// Releases every entry; for a purge when the process winds down.
    void removeAllAnimations();

private:
    Animation3DCache() { m_animations.max_load_factor(1.0f); }
    static Animation3DCache* _cacheInstance;
    std::unordered_map<std::string, Animation3D*> m_animations;
};

} // namespace mica
