#include "actions/Animate.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "actions/detail/RetainedSlot.h"
#include "core/event/EventCustom.h"
#include "core/event/EventDispatcher.h"
#include "core/frame/Director.h"
#include "scene/Animation.h"
#include "scene/AnimationFrame.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"

namespace mica {

Animate* Animate::create(Animation* animation)
{
    auto* ret = new (std::nothrow) Animate();
    return autoreleaseIfInit(ret, ret && ret->initWithAnimation(animation));
}

bool Animate::initWithAnimation(Animation* animation)
{
    if (!animation)
        return false;
    const float singleDuration = animation->getDuration();
    initWithDuration(singleDuration * animation->getLoops());

    m_nextFrame = 0;
    setAnimation(animation);
    if (m_origFrame) {
        m_origFrame->release();
        m_origFrame = nullptr;
    }
    m_executedLoops = 0;

    const Vector<AnimationFrame*>& frames = animation->getFrames();
    m_splitTimes.clear();
    m_splitTimes.reserve(frames.size());
    // Each frame starts at the share of the loop that the frames before it take. Without any
    // delay units every frame starts at 0 (the loop shows its last frame at once) rather than at
    // 0 ÷ 0, which would never be reached.
    const float totalUnits = animation->getTotalDelayUnits();
    float accumulatedUnits = 0;
    for (AnimationFrame* frame : frames) {
        m_splitTimes.push_back(totalUnits > 0 ? accumulatedUnits / totalUnits : 0);
        accumulatedUnits += frame->getDelayUnits();
    }
    return true;
}

Animate::~Animate()
{
    if (m_animation)
        m_animation->release();
    if (m_origFrame)
        m_origFrame->release();
    if (m_frameDisplayedEvent)
        m_frameDisplayedEvent->release();
}

void Animate::setAnimation(Animation* animation)
{
    detail::replaceRetained(m_animation, animation);
}

Animate* Animate::clone() const
{
    return create(m_animation->clone());
}

Animate* Animate::reverse() const
{
    const Vector<AnimationFrame*>& frames = m_animation->getFrames();
    Vector<AnimationFrame*> reversed(frames.size());
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if (!*it)
            break;
        reversed.pushBack((*it)->clone());
    }
    Animation* animation = Animation::create(reversed, m_animation->getDelayPerUnit(), m_animation->getLoops());
    if (!animation)
        return nullptr;
    animation->setRestoreOriginalFrame(m_animation->getRestoreOriginalFrame());
    return create(animation);
}

void Animate::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (m_origFrame) {
        m_origFrame->release();
        m_origFrame = nullptr;
    }
    if (m_animation->getRestoreOriginalFrame()) {
        if (auto* sprite = dynamic_cast<Sprite*>(target)) {
            m_origFrame = sprite->getSpriteFrame();
            if (m_origFrame)
                m_origFrame->retain();
        }
    }
    m_nextFrame = 0;
    m_executedLoops = 0;
}

void Animate::stop()
{
    if (m_animation->getRestoreOriginalFrame() && m_target) {
        if (auto* sprite = dynamic_cast<Sprite*>(getTarget()))
            sprite->setSpriteFrame(m_origFrame);
    }
    ActionInterval::stop();
}

void Animate::update(float t)
{
    if (t < 1) {
        t *= m_animation->getLoops();
        // Eases that overshoot hand in times below 0: still the first loop.
        const auto loopNumber = t > 0 ? static_cast<unsigned int>(t) : 0u;
        if (loopNumber > m_executedLoops) {
            m_nextFrame = 0;
            m_executedLoops++;
        }
        t = fmodf(t, 1);
    }

    const Vector<AnimationFrame*>& frames = m_animation->getFrames();
    // Frames added to the animation after initialisation have no split time: they never show.
    const auto numberOfFrames = static_cast<int>(std::min(frames.size(), static_cast<long>(m_splitTimes.size())));
    // A low frame rate can pass several split times in one update: all those frames are shown in
    // order (and announced), the last one stays.
    for (int i = m_nextFrame; i < numberOfFrames; ++i) {
        if (m_splitTimes[i] > t)
            break;
        AnimationFrame* frame = frames.at(i);
        if (auto* sprite = dynamic_cast<Sprite*>(getTarget()))
            sprite->setSpriteFrame(frame->getSpriteFrame());

        const ValueMap& userInfo = frame->getUserInfo();
        if (!userInfo.empty()) {
            if (!m_frameDisplayedEvent)
                m_frameDisplayedEvent = new (std::nothrow) EventCustom("MCAnimationFrameDisplayedNotification");
            if (m_frameDisplayedEvent) {
                m_frameDisplayedEventInfo.target = m_target;
                m_frameDisplayedEventInfo.userInfo = &userInfo;
                m_frameDisplayedEvent->setUserData(&m_frameDisplayedEventInfo);
                Director::getInstance()->getEventDispatcher()->dispatchEvent(m_frameDisplayedEvent);
            }
        }
        m_nextFrame = i + 1;
    }
}

} // namespace mica
