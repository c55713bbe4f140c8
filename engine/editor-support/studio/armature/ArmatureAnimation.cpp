#include "editor-support/studio/armature/ArmatureAnimation.h"

#include <new>

#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/Bone.h"

namespace studio {

ArmatureAnimation* ArmatureAnimation::create(Armature* armature)
{
    auto* animation = new (std::nothrow) ArmatureAnimation();
    if (animation == nullptr)
        return nullptr;
    animation->init(armature);
    animation->autorelease();
    return animation;
}

ArmatureAnimation::~ArmatureAnimation()
{
    if (m_animationData)
        m_animationData->release();
    if (m_userObject)
        m_userObject->release();
}

bool ArmatureAnimation::init(Armature* armature)
{
    m_armature = armature;
    m_activeTweens.clear();
    return true;
}

void ArmatureAnimation::pause()
{
    for (Tween* tween : m_activeTweens)
        tween->pause();
    ProcessBase::pause();
}

void ArmatureAnimation::resume()
{
    for (Tween* tween : m_activeTweens)
        tween->resume();
    ProcessBase::resume();
}

void ArmatureAnimation::stop()
{
    for (Tween* tween : m_activeTweens)
        tween->stop();
    m_activeTweens.clear();
    ProcessBase::stop();
}

void ArmatureAnimation::setSpeedScale(float speedScale)
{
    if (speedScale == m_speedScale)
        return;
    m_speedScale = speedScale;
    m_processScale = m_currentMovement ? speedScale * m_currentMovement->scale : speedScale;
    if (m_armature == nullptr)
        return;
    for (const auto& entry : m_armature->getBoneDic()) {
        Bone* bone = entry.second;
        bone->getTween()->setProcessScale(m_processScale);
        if (bone->getChildArmature())
            bone->getChildArmature()->getAnimation()->setSpeedScale(m_processScale);
    }
}

void ArmatureAnimation::setAnimationData(AnimationData* data)
{
    if (data == m_animationData)
        return;
    if (data)
        data->retain();
    if (m_animationData)
        m_animationData->release();
    m_animationData = data;
}

void ArmatureAnimation::setUserObject(mica::Ref* userObject)
{
    if (userObject)
        userObject->retain();
    if (m_userObject)
        m_userObject->release();
    m_userObject = userObject;
}

long ArmatureAnimation::getMovementCount() const
{
    return m_animationData ? static_cast<long>(m_animationData->getMovementCount()) : 0;
}

std::string ArmatureAnimation::getCurrentMovementID() const
{
    return m_complete ? std::string() : m_currentMovementID;
}

void ArmatureAnimation::movementEvent(Armature* armature, MovementEventType type, const std::string& movementID)
{
    if (!m_movementCallback)
        return;
    auto event = std::make_unique<MovementEvent>();
    event->armature = armature;
    event->eventType = type;
    event->movementID = movementID;
    m_pendingMovementEvents.push_back(std::move(event));
}

void ArmatureAnimation::frameEvent(Bone* bone, const std::string& eventName, int keyFrameIndex, int playedFrame)
{
    if (!m_frameCallback)
        return;
    auto event = std::make_unique<FrameEvent>();
    event->bone = bone;
    event->eventName = eventName;
    event->keyFrameIndex = keyFrameIndex;
    event->playedFrame = playedFrame;
    m_pendingFrameEvents.push_back(std::move(event));
}

void ArmatureAnimation::update(float dt)
{
    ProcessBase::update(dt);
    // By position and held: a tween's handler may end the movement and empty the list.
    for (long i = 0; i < m_activeTweens.size(); ++i) {
        Tween* tween = m_activeTweens.at(i);
        tween->retain();
        tween->update(dt);
        tween->release();
    }

    if (m_armature && (!m_pendingFrameEvents.empty() || !m_pendingMovementEvents.empty())) {
        // A callback may take the armature out of the scene: it lives to the end of the frame.
        m_armature->retain();
        m_armature->autorelease();
    }
    while (!m_pendingFrameEvents.empty()) {
        std::unique_ptr<FrameEvent> event = std::move(m_pendingFrameEvents.front());
        m_pendingFrameEvents.pop_front();
        m_suppressFrameEvents = true;
        if (m_frameCallback)
            m_frameCallback(event->bone, event->eventName, event->keyFrameIndex, event->playedFrame);
        m_suppressFrameEvents = false;
    }
    while (!m_pendingMovementEvents.empty()) {
        std::unique_ptr<MovementEvent> event = std::move(m_pendingMovementEvents.front());
        m_pendingMovementEvents.pop_front();
        if (m_movementCallback)
            m_movementCallback(event->armature, event->eventType, event->movementID);
    }
}

} // namespace studio
