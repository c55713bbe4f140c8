#include "3d/Animate3D.h"

#include <cmath>
#include <new>

#include "3d/Sprite3D.h"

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
    const float perFrame = 1.0f / frameRate;
    return create(animation, static_cast<float>(startFrame) * perFrame,
                  static_cast<float>(endFrame - startFrame) * perFrame);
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
    if (!init(animation))
        return false;
    const float total = animation->getDuration();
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
    m_absSpeed = std::fabs(speed);
    m_reverse = speed < 0.0f;
}

void Animate3D::setWeight(float weight) { m_weight = std::fabs(weight); }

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
    for (unsigned i = 0; i < static_cast<unsigned>(skeleton->getBoneCount()); ++i) {
        Bone3D* bone = skeleton->getBoneByIndex(i);
        if (const Animation3D::Curve* curve = m_animation->getBoneCurveByName(bone->getName()))
            m_boneCurves[bone] = curve;
    }

    Animate3D* running = lookup(s_runningAnimates, sprite);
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
    auto* sprite = static_cast<Sprite3D*>(getTarget());
    if (!sprite)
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
    if (auto* sprite = static_cast<const Sprite3D*>(getTarget())) {
        auto& map = m_state == Animate3DState::FadeOut  ? s_fadeOutAnimates
                    : m_state == Animate3DState::FadeIn ? s_fadeInAnimates
                                                        : s_runningAnimates;
        map.erase(sprite);
    }
    // Whatever the state says, no map may keep naming this action once it stops or goes.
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
