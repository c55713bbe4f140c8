/*
 * Runs the clock of the movement an armature plays and keeps the bones' tweens in step with it.
 * play() looks the movement up in the animation data, works out its lengths and loop mode, and
 * gathers the tweens of the bones that have key frames; update() then advances the clock and those
 * tweens. When a pass reaches its end, updateHandler() moves from the transition to the movement,
 * loops or completes, and on completion asks updateMovementList() for the next name. Events raised
 * on the way are queued and reach the callbacks only after the tweens have been updated.
 */
#include "editor-support/studio/armature/ArmatureAnimation.h"

#include <cmath>
#include <new>

#include "core/base/Log.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/Bone.h"
#include "editor-support/studio/armature/DisplayManager.h"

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
    if (m_currentMovement)
        m_currentMovement->release();
    if (m_animationData)
        m_animationData->release();
    if (m_userObject)
        m_userObject->release();
}

bool ArmatureAnimation::init(Armature* armature)
{
    m_armature.reset(armature);
    m_activeTweens.clear();
    return true;
}

// Balances the retain in frameEvent(), and runs too for events still queued when the animation is
// destroyed, so a bone is let go whether or not its event was delivered.
void ArmatureAnimation::FrameEventDeleter::operator()(FrameEvent* event) const
{
    if (event->bone)
        event->bone->release();
    delete event;
}

void ArmatureAnimation::removeTween(Tween* tween)
{
    if (tween)
        m_activeTweens.eraseObject(tween);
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
    // Frame positions advance by the scale: one that is not finite leaves every pose NaN.
    if (!std::isfinite(speedScale)) {
        mica::log("ArmatureAnimation: a speed scale of %g is ignored", static_cast<double>(speedScale));
        return;
    }
    m_speedScale = speedScale;
    // The movement's own scale multiplies the armature's: speed 2 with a movement scale of 0.5
    // gives 1. play() forms the same product when a movement starts, so the order of the two calls
    // does not matter.
    m_processScale = m_currentMovement ? speedScale * m_currentMovement->scale : speedScale;
    Armature* armature = m_armature.get();
    if (armature == nullptr)
        return;
    for (const auto& entry : armature->getBoneDic()) {
        Bone* bone = entry.second;
        bone->getTween()->setProcessScale(m_processScale);
        // A nested armature takes the product as its own speed scale and multiplies in its own
        // movement's scale, so speeds compound: 1 here with a nested movement scale of 0.5 gives
        // 0.5 there.
        if (bone->getChildArmature())
            bone->getChildArmature()->getAnimation()->setSpeedScale(m_processScale);
    }
}

void ArmatureAnimation::play(const std::string& movementName, int durationTo, int loop)
{
    if (m_animationData == nullptr)
        return;
    MovementData* movement = m_animationData->getMovement(movementName);
    // An unknown name returns before anything is changed, so the movement in progress plays on.
    if (movement == nullptr)
        return;
    // Retained before the old one is released: replaying the current movement could otherwise free
    // it when the animation holds the last reference.
    movement->retain();
    if (m_currentMovement)
        m_currentMovement->release();
    m_currentMovement = movement;
    m_rawDuration = movement->duration;
    m_currentMovementID = movementName;
    m_processScale = m_speedScale * movement->scale;

    if (durationTo == -1)
        durationTo = movement->durationTo;
    // Zero means no separate playing length: a movement of 30 frames with durationTween 0 plays
    // over 30 frames, and with 60 it is spread over 60.
    const int durationTween = movement->durationTween == 0 ? m_rawDuration : movement->durationTween;
    if (loop < 0)
        loop = movement->loop ? 1 : 0;
    // Ends a play list, so a direct play() is not followed by the list's next name.
    // updateMovementList() calls play() too and sets the flag again afterwards.
    m_onPlayList = false;

    ProcessBase::play(durationTo, durationTween, loop, movement->tweenEasing);
    if (m_rawDuration == 0) {
        m_loopMode = kLoopSingleFrame;
    } else {
        m_loopMode = loop ? kLoopTransitionLoop : kLoopTransitionOnce;
        m_durationTween = durationTween;
    }

    m_activeTweens.clear();
    if (Armature* armature = m_armature.get()) {
        // A copy: a nested armature's play (from a first key frame) never edits this map, but a
        // callback could.
        const mica::Map<std::string, Bone*> bones = armature->getBoneDic();
        for (const auto& entry : bones) {
            Bone* bone = entry.second;
            MovementBoneData* movementBoneData = movement->getMovementBoneData(bone->getName());
            Tween* tween = bone->getTween();
            if (movementBoneData && !movementBoneData->frameList.empty()) {
                m_activeTweens.pushBack(tween);
                movementBoneData->duration = static_cast<float>(movement->duration);
                tween->play(movementBoneData, durationTo, durationTween, loop, movement->tweenEasing);
                tween->setProcessScale(m_processScale);
                if (bone->getChildArmature())
                    bone->getChildArmature()->getAnimation()->setSpeedScale(m_processScale);
            } else if (!bone->isIgnoreMovementBoneData()) {
                // A bone without key frames here must not keep the display an earlier movement
                // gave it. One that ignores movement data keeps it, and its tween is not stopped,
                // though it is no longer in m_activeTweens.
                bone->getDisplayManager()->changeDisplayWithIndex(-1, false);
                tween->stop();
            }
        }
        armature->update(0);
    }
}

void ArmatureAnimation::playWithIndex(int index, int durationTo, int loop)
{
    if (m_animationData == nullptr || index < 0 || index >= static_cast<int>(m_animationData->movementNames.size()))
        return;
    play(m_animationData->movementNames[static_cast<size_t>(index)], durationTo, loop);
}

void ArmatureAnimation::playWithNames(const std::vector<std::string>& movementNames, int durationTo, bool loop)
{
    m_playList = movementNames;
    m_playListLoop = loop;
    m_playListDurationTo = durationTo;
    m_onPlayList = true;
    m_playListIndex = 0;
    updateMovementList();
}

void ArmatureAnimation::playWithIndexes(const std::vector<int>& movementIndexes, int durationTo, bool loop)
{
    std::vector<std::string> names;
    if (m_animationData) {
        const std::vector<std::string>& all = m_animationData->movementNames;
        for (int index : movementIndexes)
            if (index >= 0 && index < static_cast<int>(all.size()))
                names.push_back(all[static_cast<size_t>(index)]);
    }
    playWithNames(names, durationTo, loop);
}

void ArmatureAnimation::updateMovementList()
{
    if (!m_onPlayList || m_playList.empty())
        return;
    if (m_playListLoop) {
        if (m_playListIndex < 0 || m_playListIndex >= static_cast<int>(m_playList.size()))
            m_playListIndex = 0;
        // Copied: play may reach a callback that replaces the list.
        const std::string name = m_playList[static_cast<size_t>(m_playListIndex)];
        // Moved on before play(), so the index already names the following entry: with three names
        // it runs 0, 1, 2, 0.
        m_playListIndex = m_playListIndex + 1 >= static_cast<int>(m_playList.size()) ? 0 : m_playListIndex + 1;
        // Loop 0 overrides the movement's own loop flag: a looping movement would not complete,
        // and completion is what brings updateHandler() back here.
        play(name, m_playListDurationTo, 0);
    } else if (m_playListIndex >= 0 && m_playListIndex < static_cast<int>(m_playList.size())) {
        const std::string name = m_playList[static_cast<size_t>(m_playListIndex)];
        ++m_playListIndex;
        play(name, m_playListDurationTo, 0);
    }
    m_onPlayList = true;
}

void ArmatureAnimation::gotoAndPlay(int frameIndex)
{
    if (m_currentMovement == nullptr || frameIndex < 0 || frameIndex >= m_currentMovement->duration)
        return;
    // Saved and put back rather than cleared, because the call may come from a frame callback,
    // during which update() holds the flag up.
    const bool suppressed = m_suppressFrameEvents;
    m_suppressFrameEvents = true;
    m_playing = true;
    m_complete = false;
    m_paused = false;
    ProcessBase::gotoFrame(frameIndex);
    // A movement of one frame has no span to divide by: it sits at its start.
    const float lastFrame = static_cast<float>(m_currentMovement->duration) - 1;
    // Frames count from zero, so the last of 11 is 10: frame 5 gives 0.5, and with 20 frames in
    // the pass the position becomes 10.
    m_currentPercent = lastFrame > 0 ? static_cast<float>(m_currentFrameIndex) / lastFrame : 0.0f;
    m_framePosition = static_cast<float>(m_passFrames) * m_currentPercent;
    for (long i = 0; i < m_activeTweens.size(); ++i)
        m_activeTweens.at(i)->gotoAndPlay(frameIndex);
    if (Armature* armature = m_armature.get())
        armature->update(0);
    m_suppressFrameEvents = suppressed;
}

void ArmatureAnimation::gotoAndPause(int frameIndex)
{
    gotoAndPlay(frameIndex);
    // Comes second because gotoAndPlay() clears m_paused. A frame out of range moves nothing but
    // still pauses.
    pause();
}

void ArmatureAnimation::updateHandler()
{
    if (m_currentPercent < 1)
        return;
    switch (m_loopMode) {
    case kLoopTransitionOnce:
        m_loopMode = kLoopFinalPass;
        // What ran past the transition is carried into the movement: at 1.2 of 10 frames, 2 are
        // left over, which is 0.1 of a 20-frame movement.
        m_framePosition = (m_currentPercent - 1) * static_cast<float>(m_passFrames);
        m_currentPercent = m_durationTween > 0 ? m_framePosition / static_cast<float>(m_durationTween) : 1.0f;
        // The leftover covers the whole movement: no start event is queued, and with the mode
        // already at kLoopFinalPass the next call that finds the pass at its end completes it.
        if (m_currentPercent >= 1.0f)
            break;
        m_passFrames = m_durationTween;
        movementEvent(m_armature.get(), kMovementStart, m_currentMovementID);
        break;
    case kLoopFinalPass:
    case kLoopSingleFrame:
        m_currentPercent = 1;
        m_complete = true;
        m_playing = false;
        // Queued before updateMovementList(), whose play() overwrites m_currentMovementID; the
        // event copies the name that has just completed.
        movementEvent(m_armature.get(), kMovementComplete, m_currentMovementID);
        updateMovementList();
        break;
    case kLoopTransitionLoop:
        m_loopMode = kLoopLooping;
        m_currentPercent = std::fmod(m_currentPercent, 1.0f);
        // Wrapped by the transition's length before m_passFrames takes the movement's: position 12
        // in a transition of 10 leaves 2.
        m_framePosition = m_passFrames == 0 ? 0.0f : std::fmod(m_framePosition, static_cast<float>(m_passFrames));
        m_passFrames = m_durationTween > 0 ? m_durationTween : 1;
        movementEvent(m_armature.get(), kMovementStart, m_currentMovementID);
        break;
    default:
        if (m_passFrames > 0)
            m_framePosition = std::fmod(m_framePosition, static_cast<float>(m_passFrames));
        movementEvent(m_armature.get(), kMovementLoopComplete, m_currentMovementID);
        break;
    }
}

// m_currentMovement has its own reference, so the movement in progress plays on; the new data
// counts from the next play().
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
    // Retained first: there is no check for the same object, so releasing first could free the one
    // being set.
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
    std::unique_ptr<FrameEvent, FrameEventDeleter> event(new FrameEvent());
    if (bone)
        bone->retain();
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

    if (!m_pendingFrameEvents.empty() || !m_pendingMovementEvents.empty()) {
        // A callback may take the armature out of the scene, or initialise it again and so drop
        // this animation: both live to the end of the frame.
        retain();
        autorelease();
        if (Armature* armature = m_armature.get()) {
            armature->retain();
            armature->autorelease();
        }
    }
    while (!m_pendingFrameEvents.empty()) {
        // Taken out of the queue before the callback runs, so an update() made from within it does
        // not deliver the event twice.
        std::unique_ptr<FrameEvent, FrameEventDeleter> event = std::move(m_pendingFrameEvents.front());
        m_pendingFrameEvents.pop_front();
        m_suppressFrameEvents = true;
        // Checked for each event, since an earlier callback may have cleared it; the remaining
        // events are then dropped undelivered.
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
