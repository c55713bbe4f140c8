/*
 * Turns the keyframes of a model file into curves per bone, samples them at a given time and
 * shares the loaded animations through a cache. A request looks in the cache first; on a miss the
 * bundle is loaded, its keys are sorted by time and copied into curves, and the animation is
 * stored for the next caller. Ownership goes by reference count: a bone's Curve holds one
 * reference on each of its curves, and the cache holds one on each animation.
 */
#include "3d/Animation3D.h"

#include <algorithm>
#include <new>
#include <vector>

#include "3d/Bundle3D.h"
#include "core/files/FileUtils.h"
#include "core/math/Quaternion.h"

namespace mica {

template <int N>
AnimationCurve<N>* AnimationCurve<N>::create(const float* keytime, const float* value, int count)
{
    // An empty curve is never made, so evaluate can read the first key without a check.
    if (count <= 0 || !keytime || !value)
        return nullptr;
    auto* curve = new (std::nothrow) AnimationCurve<N>();
    if (!curve)
        return nullptr;
    const auto n = static_cast<std::size_t>(count);
    curve->m_keytime.reset(new float[n]);
    curve->m_value.reset(new float[n * N]);
    std::copy(keytime, keytime + n, curve->m_keytime.get());
    std::copy(value, value + n * N, curve->m_value.get());
    curve->m_count = count;
    curve->autorelease();
    return curve;
}

// Times at or beyond the end keys give the end values, whatever the type, so a user function runs
// only strictly between them. The test for a single key also matters for what follows, which needs
// two keys to form an interval.
template <int N>
void AnimationCurve<N>::evaluate(float time, float* dst, EvaluateType type) const
{
    const float* values = m_value.get();
    if (m_count == 1 || time <= m_keytime[0]) {
        std::copy(values, values + N, dst);
        return;
    }
    if (time >= m_keytime[m_count - 1]) {
        std::copy(values + (m_count - 1) * N, values + m_count * N, dst);
        return;
    }
    // With keys at 0, 0.5 and 1, a time of 0.75 gives index 1 and f = (0.75 - 0.5) / 0.5 = 0.5,
    // halfway from the second key to the third.
    const int index = determineIndex(time);
    const float t0 = m_keytime[index];
    const float t1 = m_keytime[index + 1];
    // Keys at one time: the earlier key, not 0/0.
    const float f = t1 > t0 ? (time - t0) / (t1 - t0) : 0.0f;
    const float* from = values + index * N;
    const float* to = from + N;
    switch (type) {
    case EvaluateType::INT_LINEAR:
        for (int k = 0; k < N; ++k)
            dst[k] = from[k] + f * (to[k] - from[k]);
        break;
    case EvaluateType::INT_NEAR:
        // Exactly halfway, the earlier key wins.
        std::copy(f > 0.5f ? to : from, (f > 0.5f ? to : from) + N, dst);
        break;
    case EvaluateType::INT_QUAT_SLERP:
        // Decided at compile time, as a quaternion needs four floats; a curve of three falls back
        // to linear.
        if constexpr (N == 4) {
            Quaternion q;
            Quaternion::slerp(Quaternion(from), Quaternion(to), f, &q);
            dst[0] = q.x;
            dst[1] = q.y;
            dst[2] = q.z;
            dst[3] = q.w;
        } else {
            for (int k = 0; k < N; ++k)
                dst[k] = from[k] + f * (to[k] - from[k]);
        }
        break;
    case EvaluateType::INT_USER_FUNCTION:
        // With no function set, dst keeps what the caller had in it.
        if (m_evaluateFun)
            m_evaluateFun(time, dst);
        break;
    }
}

template <int N>
int AnimationCurve<N>::determineIndex(float time) const
{
    int low = 0;
    int high = m_count - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        // The first test keeps mid + 1 inside the array. Both ends of an interval count as inside,
        // so a time right on a key may give the interval before it (f = 1) or after it (f = 0);
        // for distinct key times both lead to the same value.
        if (mid + 1 < m_count && m_keytime[mid] <= time && time <= m_keytime[mid + 1])
            return mid;
        if (time < m_keytime[mid])
            high = mid - 1;
        else
            low = mid + 1;
    }
    // Only reached with a time outside the keys: the nearest interval.
    return std::max(0, std::min(m_count - 2, low - 1));
}

// The template bodies are in this source file, so other sources can link only against the sizes
// instantiated here.
template class AnimationCurve<3>;
template class AnimationCurve<4>;

// Gives back the reference that curveOf took on each curve.
Animation3D::Curve::~Curve()
{
    if (translateCurve)
        translateCurve->release();
    if (rotCurve)
        rotCurve->release();
    if (scaleCurve)
        scaleCurve->release();
}

Animation3D* Animation3D::create(const std::string& filename, const std::string& animationName)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(filename);
    // Built from the resolved path, so two spellings that resolve to one file share an entry.
    // Without an animation name the key ends in "#".
    const std::string key = fullPath + "#" + animationName;
    if (Animation3D* cached = Animation3DCache::getInstance()->getAnimation(key))
        return cached;
    Bundle3D* bundle = Bundle3D::getInstance();
    Animation3DData data;
    // A failure leaves nothing in the cache, so the next call tries the file again.
    if (!bundle->load(fullPath) || !bundle->loadAnimationData(animationName, &data))
        return nullptr;
    auto* animation = new (std::nothrow) Animation3D();
    if (!animation)
        return nullptr;
    animation->init(data);
    // The cache takes its own reference, so the animation outlives the autorelease below, and
    // callers get a pointer they don't own.
    Animation3DCache::getInstance()->addAnimation(key, animation);
    animation->autorelease();
    return animation;
}

namespace {

template <typename Key>
std::vector<Key> sortedKeys(const std::vector<Key>& keys)
{
    // Files need not list keys in time order; the bisection needs them ascending.
    std::vector<Key> sorted = keys;
    // Stable, so keys with equal times stay in file order, which settles which one evaluate treats
    // as the earlier.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
    return sorted;
}

// Returns a curve the caller owns one reference to, or null. fill must append exactly N floats per
// key, since the curve copies count × N values.
template <int N, typename Key, typename Fill>
AnimationCurve<N>* curveOf(const std::vector<Key>& keys, Fill fill)
{
    const std::vector<Key> sorted = sortedKeys(keys);
    std::vector<float> times, values;
    for (const Key& key : sorted) {
        times.push_back(key.time);
        fill(key, values);
    }
    AnimationCurve<N>* curve = AnimationCurve<N>::create(times.data(), values.data(), static_cast<int>(sorted.size()));
    if (curve)
        curve->retain();
    return curve;
}

} // namespace

bool Animation3D::init(const Animation3DData& data)
{
    m_duration = data.duration;
    auto curveFor = [this](const std::string& bone) -> Curve& {
        // Each Curve is allocated on its own, so its address survives a rehash of the map; running
        // actions keep pointers to it. A bone listed with no keys still gets a Curve, with null
        // members that users must test for.
        auto& slot = m_boneCurves[bone];
        if (!slot)
            slot = std::make_unique<Curve>();
        return *slot;
    };
    const auto vec3 = [](const Animation3DData::Vec3Key& key, std::vector<float>& out) {
        out.insert(out.end(), {key.value.x, key.value.y, key.value.z});
    };
    // The order x, y, z, w is the one evaluate reads and writes for a slerp.
    const auto quat = [](const Animation3DData::QuatKey& key, std::vector<float>& out) {
        out.insert(out.end(), {key.value.x, key.value.y, key.value.z, key.value.w});
    };
    for (const auto& [bone, keys] : data.translationKeyframes) {
        Curve& curve = curveFor(bone);
        if (!keys.empty() && !curve.translateCurve)
            curve.translateCurve = curveOf<3>(keys, vec3);
    }
    for (const auto& [bone, keys] : data.rotationKeyframes) {
        Curve& curve = curveFor(bone);
        if (!keys.empty() && !curve.rotCurve)
            curve.rotCurve = curveOf<4>(keys, quat);
    }
    for (const auto& [bone, keys] : data.scaleKeyframes) {
        Curve& curve = curveFor(bone);
        if (!keys.empty() && !curve.scaleCurve)
            curve.scaleCurve = curveOf<3>(keys, vec3);
    }
    return true;
}

const Animation3D::Curve* Animation3D::getBoneCurveByName(const std::string& name) const
{
    auto it = m_boneCurves.find(name);
    return it == m_boneCurves.end() ? nullptr : it->second.get();
}

Animation3DCache* Animation3DCache::_cacheInstance = nullptr;

Animation3DCache* Animation3DCache::getInstance()
{
    if (!_cacheInstance)
        _cacheInstance = new Animation3DCache();
    return _cacheInstance;
}

Animation3D* Animation3DCache::getAnimation(const std::string& key) const
{
    auto it = m_animations.find(key);
    return it == m_animations.end() ? nullptr : it->second;
}

void Animation3DCache::addAnimation(const std::string& key, Animation3D* animation)
{
    // Checked before the retain: emplace would not replace an existing entry, and the extra
    // reference would never be released.
    if (!animation || m_animations.count(key))
        return;
    animation->retain();
    m_animations.emplace(key, animation);
}

void Animation3DCache::removeAllAnimations()
{
    // The map is emptied before the first release, so code that runs from a destructor finds no
    // entry about to go.
    auto animations = std::move(m_animations);
    m_animations.clear();
    for (auto& entry : animations)
        entry.second->release();
}

} // namespace mica
