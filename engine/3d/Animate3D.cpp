#include "3d/Animate3D.h"

#include <cmath>
#include <new>

#include "3d/Sprite3D.h"
#include "core/base/Log.h"

namespace mica {

float Animate3D::_transTime = 0.1f;
std::unordered_map<const Sprite3D*, Animate3D*> Animate3D::s_runningAnimates;
std::unordered_map<const Sprite3D*, Animate3D*> Animate3D::s_fadeInAnimates;
std::unordered_map<const Sprite3D*, Animate3D*> Animate3D::s_fadeOutAnimates;

namespace {
Animate3D* lookup(const std::unordered_map<const Sprite3D*, Animate3D*>& map, const Sprite3D* sprite)
{
    auto it = map.find(sprite);
    return it == map.end() ? nullptr : it->second;
}
} // namespace

Animate3D* Animate3D::create(Animation3D* animation)
{
    auto* action = new (std::nothrow) Animate3D();
    if (!action)
        return nullptr;
    if (!action->init(animation)) {
        delete action;
        return nullptr;
    }
    action->autorelease();
    return action;
}

Animate3D* Animate3D::create(Animation3D* animation, float fromTime, float duration)
{
    auto* action = new (std::nothrow) Animate3D();
    if (!action)
        return nullptr;
    if (!action->init(animation, fromTime, duration)) {
        delete action;
        return nullptr;
    }
    action->autorelease();
    return action;
}

Animate3D* Animate3D::createWithFrames(Animation3D* animation, int startFrame, int endFrame, float frameRate)
{
    if (frameRate == 0.0f || std::isnan(frameRate)) {
        log("Animate3D: a frame rate of %g has no frame length", static_cast<double>(frameRate));
        return nullptr;
    }
    // In double: the frame count of two ints far apart is past the int range.
    const double perFrame = 1.0 / static_cast<double>(frameRate);
    return create(animation, static_cast<float>(startFrame * perFrame),
                  static_cast<float>((static_cast<double>(endFrame) - startFrame) * perFrame));
}

bool Animate3D::init(Animation3D* animation)
{
    if (!animation)
        return false;
    m_animation = animation;
    animation->retain();
    initWithDuration(animation->getDuration());
    return true;
}

bool Animate3D::init(Animation3D* animation, float fromTime, float duration)
{
    // Sampled at NaN, every bone the action drives would keep a NaN pose; a range that plays a
    // negative length (-inf seconds gives a span of -inf) samples it there too.
    const float total = animation ? animation->getDuration() : 0.0f;
    if (!std::isfinite(fromTime) || std::isnan(duration) || duration < 0.0f || (total > 0.0f && fromTime > total)) {
        log("Animate3D: no range starts at %g for %g seconds", static_cast<double>(fromTime),
            static_cast<double>(duration));
        return false;
    }
    if (!init(animation))
        return false;
    if (total > 0.0f) {
        const float played = std::min(total - fromTime, duration);
        m_start = fromTime / total;
        m_last = played / total;
        initWithDuration(played);
    }
    return true;
}

Animate3D::~Animate3D()
{
    removeFromMap();
    if (m_animation)
        m_animation->release();
}

Animate3D* Animate3D::clone() const
{
    auto* copy = new (std::nothrow) Animate3D();
    if (!copy)
        return nullptr;
    copy->init(m_animation);
    copy->m_absSpeed = m_absSpeed;
    copy->m_weight = m_weight;
    copy->m_start = m_start;
    copy->m_last = m_last;
    copy->m_reverse = m_reverse;
    copy->initWithDuration(m_duration);
    copy->m_elapsed = m_elapsed;
    copy->autorelease();
    return copy;
}

Animate3D* Animate3D::reverse() const
{
    Animate3D* copy = clone();
    if (copy)
        copy->m_reverse = !copy->m_reverse;
    return copy;
}

void Animate3D::setSpeed(float speed)
{
    // An infinite speed times a zero delta is NaN, and a NaN elapsed time never ends the action.
    if (!std::isfinite(speed)) {
        log("Animate3D: a speed of %g is ignored", static_cast<double>(speed));
        return;
    }
    m_absSpeed = std::fabs(speed);
    m_reverse = speed < 0.0f;
}

void Animate3D::setWeight(float weight)
{
    // The bones divide by the sum of the weights: an infinite one blends to NaN.
    if (!std::isfinite(weight)) {
        log("Animate3D: a weight of %g is ignored", static_cast<double>(weight));
        return;
    }
    m_weight = std::fabs(weight);
}

Animate3D* Animate3D::getRunningAnimate(const Sprite3D* sprite) { return lookup(s_runningAnimates, sprite); }
Animate3D* Animate3D::getFadeInAnimate(const Sprite3D* sprite) { return lookup(s_fadeInAnimates, sprite); }
Animate3D* Animate3D::getFadeOutAnimate(const Sprite3D* sprite) { return lookup(s_fadeOutAnimates, sprite); }

void Animate3D::startWithTarget(Node* target)
{
    auto* sprite = dynamic_cast<Sprite3D*>(target);
    // The action drives a skeleton's bones; anything else is left alone.
    if (!sprite || !sprite->getSkeleton())
        return;
    ActionInterval::startWithTarget(target);

    m_boneCurves.clear();
    Skeleton3D* skeleton = sprite->getSkeleton();
    m_sprite.reset(sprite);
    m_skeleton.reset(skeleton);
    for (unsigned i = 0; i < static_cast<unsigned>(skeleton->getBoneCount()); ++i) {
        Bone3D* bone = skeleton->getBoneByIndex(i);
        if (const Animation3D::Curve* curve = m_animation->getBoneCurveByName(bone->getName()))
            m_boneCurves[bone] = curve;
    }

    Animate3D* running = lookup(s_runningAnimates, sprite);
    // Left by an action of a freed sprite at the same address: not this sprite's.
    if (running && running->m_sprite.get() != sprite) {
        s_runningAnimates.erase(sprite);
        running = nullptr;
    }
    if (!running) {
        s_runningAnimates[sprite] = this;
        m_state = Animate3DState::Running;
        m_weight = 1.0f;
    } else if (running != this) {
        s_fadeOutAnimates[sprite] = running;
        running->m_state = Animate3DState::FadeOut;
        running->m_accTransTime = 0.0f;
        running->m_weight = 1.0f;
        running->m_lastTime = 0.0f;
        s_fadeInAnimates[sprite] = this;
        m_accTransTime = 0.0f;
        m_state = Animate3DState::FadeIn;
        m_weight = 0.0f;
        m_lastTime = 0.0f;
    }
}

void Animate3D::stop()
{
    removeFromMap();
    ActionInterval::stop();
}

void Animate3D::step(float dt) { ActionInterval::step(dt * m_absSpeed); }

void Animate3D::update(float t)
{
    Sprite3D* sprite = m_sprite.get();
    Skeleton3D* skeleton = m_skeleton.get();
    // The curves name the bones of the skeleton started on: gone with it, or no longer shown.
    if (!m_target || !sprite || !skeleton || sprite->getSkeleton() != skeleton)
        return;
    if (m_state == Animate3DState::FadeOut && m_lastTime > 0.0f) {
        m_accTransTime += (t - m_lastTime) * getDuration();
        m_weight = 1.0f - m_accTransTime / _transTime;
        if (m_weight <= 0.0f) {
            m_accTransTime = _transTime;
            m_weight = 0.0f;
            s_fadeOutAnimates.erase(sprite);
        }
    } else if (m_state == Animate3DState::FadeIn && m_lastTime > 0.0f) {
        m_accTransTime += (t - m_lastTime) * getDuration();
        m_weight = m_accTransTime / _transTime;
        if (m_weight >= 1.0f) {
            m_accTransTime = _transTime;
            m_weight = 1.0f;
            m_state = Animate3DState::Running;
            s_fadeInAnimates.erase(sprite);
            s_runningAnimates[sprite] = this;
        }
    }
    m_lastTime = t;

    if (m_weight > 0.0f) {
        float sample = m_reverse ? 1.0f - t : t;
        sample = m_start + sample * m_last;
        for (const auto& [bone, curve] : m_boneCurves) {
            float translate[3], rotation[4], scale[3];
            float* trans = nullptr;
            float* rot = nullptr;
            float* scl = nullptr;
            if (curve->translateCurve) {
                curve->translateCurve->evaluate(sample, translate, EvaluateType::INT_LINEAR);
                trans = translate;
            }
            if (curve->rotCurve) {
                curve->rotCurve->evaluate(sample, rotation, EvaluateType::INT_QUAT_SLERP);
                rot = rotation;
            }
            if (curve->scaleCurve) {
                curve->scaleCurve->evaluate(sample, scale, EvaluateType::INT_LINEAR);
                scl = scale;
            }
            bone->setAnimationValue(trans, rot, scl, this, m_weight);
        }
    }
}

void Animate3D::removeFromMap()
{
    // Found by value, whatever the state says: the sprite may be gone (it is never read here),
    // and its address may already name another sprite with actions of its own.
    for (auto* map : {&s_runningAnimates, &s_fadeInAnimates, &s_fadeOutAnimates}) {
        for (auto it = map->begin(); it != map->end();) {
            if (it->second == this)
                it = map->erase(it);
            else
                ++it;
        }
    }
}

} // namespace mica
