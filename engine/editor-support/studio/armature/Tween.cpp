/*
 * Moves a bone through a movement's key frames and writes the interpolated pose into the bone's
 * tween data. play picks the two frames of the transition out of the held pose; in an update,
 * updateHandler moves to the next phase when one has ended, updateFrameData finds the key frame
 * span for the played time, and tweenNodeTo writes start + percent * delta. setBetween fills the
 * start and delta frames used in that sum, so it has to run first. Once the tween data is dropped,
 * as detachBone does, neither play nor an update writes a pose.
 */
#include "editor-support/studio/armature/Tween.h"

#include <climits>
#include <cmath>
#include <new>

#include "actions/TweenFunction.h"
#include "editor-support/studio/armature/ArmatureAnimation.h"
#include "editor-support/studio/armature/DisplayManager.h"
#include "editor-support/studio/armature/TransformHelp.h"

#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/Bone.h"

namespace studio {

namespace {
constexpr float kFrameValuesRelativeVersion = 0.3f;
// A key frame easing that switches interpolation off: updateHandler then skips tweenNodeTo.
constexpr int kNoTweening = 10000;
constexpr int kCustomEasingParams = 8;
constexpr double kHalfPi = 1.5707963267948966;

// Durations, scales and colours come from files: a product past the int range is held at its
// edge rather than converted out of range.
int clampedInt(float value)
{
    // Written as a negation so that NaN, which fails every ordering comparison, also lands here
    // and becomes 0. The bounds are 2^31 - 128, the largest float below 2^31; INT_MAX itself would
    // round up to 2^31, which no int can hold.
    if (!(value > -2147483520.0f))
        return value != value ? 0 : INT_MIN;
    if (!(value < 2147483520.0f))
        return INT_MAX;
    return static_cast<int>(value);
}
} // namespace

Tween* Tween::create(Bone* bone)
{
    auto* tween = new (std::nothrow) Tween();
    if (tween == nullptr)
        return nullptr;
    if (!tween->init(bone)) {
        delete tween;
        return nullptr;
    }
    tween->autorelease();
    return tween;
}

Tween::~Tween()
{
    if (m_movementBoneData)
        m_movementBoneData->release();
    if (m_tweenData)
        m_tweenData->release();
    if (m_startFrame)
        m_startFrame->release();
    if (m_deltaFrame)
        m_deltaFrame->release();
}

bool Tween::init(Bone* bone)
{
    // init may run again on the same tween, so frames from an earlier run are given up first.
    if (m_startFrame)
        m_startFrame->release();
    if (m_deltaFrame)
        m_deltaFrame->release();
    m_startFrame = new (std::nothrow) FrameData();
    m_deltaFrame = new (std::nothrow) FrameData();
    if (m_startFrame == nullptr || m_deltaFrame == nullptr)
        return false;
    m_bone.reset(bone);
    FrameData* tweenData = bone ? bone->getTweenData() : nullptr;
    // Retained before the old record is released, since both are the same object when init runs
    // again for the same bone.
    if (tweenData)
        tweenData->retain();
    if (m_tweenData)
        m_tweenData->release();
    m_tweenData = tweenData;
    // A negative display index stands for no display, so the tween starts with nothing shown.
    if (m_tweenData)
        m_tweenData->displayIndex = -1;
    m_animation.reset(bone && bone->getArmature() ? bone->getArmature()->getAnimation() : nullptr);
    return true;
}

void Tween::setMovementBoneData(MovementBoneData* data)
{
    if (data == m_movementBoneData)
        return;
    // The new data is retained before the old is released, in case the old data held the last
    // other reference to it.
    if (data)
        data->retain();
    if (m_movementBoneData)
        m_movementBoneData->release();
    m_movementBoneData = data;
}

void Tween::setAnimation(ArmatureAnimation* animation)
{
    m_animation.reset(animation);
}

void Tween::detachBone()
{
    m_bone.reset();
    if (m_tweenData)
        m_tweenData->release();
    m_tweenData = nullptr;
    m_animation.reset();
    stop();
}

void Tween::clearSpan()
{
    // An empty span at 0 contains no played time, so the next updateFrameData searches again,
    // beginning at the first key frame.
    m_spanLength = 0;
    m_spanStart = 0;
    m_spanFromIndex = 0;
    m_spanToIndex = 0;
}

void Tween::play(MovementBoneData* movementBoneData, int durationTo, int durationTween, int loop, int tweenEasing)
{
    ProcessBase::play(durationTo, durationTween, loop, tweenEasing);
    m_loopMode = loop ? kLoopTransitionLoop : kLoopTransitionOnce;
    clearSpan();
    if (movementBoneData == nullptr || movementBoneData->frameList.empty() || m_tweenData == nullptr) {
        // Nothing to play: the clock stays still.
        stop();
        return;
    }

    // Compared before the setter below replaces the stored movement; afterwards the two would
    // always be equal.
    const bool sameFrames = movementBoneData == m_movementBoneData;
    setMovementBoneData(movementBoneData);
    m_rawDuration = clampedInt(m_movementBoneData->duration);
    FrameData* first = m_movementBoneData->frameList.at(0);
    m_tweenData->displayIndex = first->displayIndex;

    Bone* bone = m_bone.get();
    Armature* armature = bone ? bone->getArmature() : nullptr;
    if (armature && armature->getArmatureData()
        && armature->getArmatureData()->dataVersion >= kFrameValuesRelativeVersion) {
        // The pose held so far becomes relative to the set-up pose, like these versions' frames.
        TransformHelp::nodeSub(*m_tweenData, *bone->getBoneData());
        // The subtraction also took the set-up scale away, and 1 is put back to mean unchanged: a
        // held scale of 1.5 over a set-up scale of 1.5 becomes 0 + 1 = 1.
        m_tweenData->scaleX += 1;
        m_tweenData->scaleY += 1;
    }

    if (m_rawDuration == 0) {
        m_loopMode = kLoopSingleFrame;
        if (durationTo == 0)
            setBetween(first, first);
        else
            setBetween(m_tweenData, first);
        m_keyFrameEasing = 0;
    } else if (m_movementBoneData->frameList.size() > 1) {
        // The length of a pass after the transition: a durationTween of 20 with a movement scale
        // of 1.5 gives 30 frames.
        m_durationTween = clampedInt(static_cast<float>(durationTween) * m_movementBoneData->scale);
        // m_deltaFrame doubles as the target pose here. tweenNodeTo reads each of its fields
        // before overwriting that field, so using one frame as input and output works; changes to
        // tweenNodeTo must keep that order.
        if (loop && m_movementBoneData->delay != 0) {
            // The transition aims at the pose that lies the delay before the end of a pass.
            setBetween(m_tweenData, tweenNodeTo(updateFrameData(1 - m_movementBoneData->delay), m_deltaFrame));
        } else if (sameFrames || durationTo == 0) {
            // A replay of the same movement, or a play without a transition, starts on the first
            // key frame at once instead of easing there from the held pose.
            setBetween(first, first);
        } else {
            setBetween(m_tweenData, first);
        }
    }
    // Writes the starting pose now, without waiting for the first update.
    tweenNodeTo(0);
}

void Tween::gotoAndPlay(int frameIndex)
{
    ProcessBase::gotoFrame(frameIndex);
    clearSpan();
    m_playing = true;
    m_complete = false;
    m_paused = false;
    // A movement of one frame has no span to divide by: it sits at its start.
    m_currentPercent = m_rawDuration > 1 ? static_cast<float>(m_currentFrameIndex) / (static_cast<float>(m_rawDuration) - 1) : 0.0f;
    // The clock is set to the same fraction of the pass: index 5 of 21 frames is 5 / 20 = 0.25,
    // which is position 10 in a pass of 40.
    m_framePosition = static_cast<float>(m_passFrames) * m_currentPercent;
}

void Tween::gotoAndPause(int frameIndex)
{
    gotoAndPlay(frameIndex);
    pause();
}

void Tween::finish()
{
    // Pinned to 1 so that the rest of the update works from the end itself and not from an
    // overshoot such as 1.03.
    m_currentPercent = 1;
    m_complete = true;
    m_playing = false;
}

void Tween::updateHandler()
{
    // A bone that goes detaches its tween (no tween data): such a tween only moves its own
    // clock. The bone is held only where game code can run (arriveKeyFrame); everywhere else
    // the update reaches it through the weak link, read again after any such call.
    if (m_movementBoneData == nullptr || m_tweenData == nullptr)
        return;
    const float delay = m_movementBoneData->delay;
    if (m_currentPercent >= 1) {
        switch (m_loopMode) {
        case kLoopSingleFrame:
        case kLoopFinalPass:
            finish();
            break;
        case kLoopTransitionOnce:
            m_loopMode = kLoopFinalPass;
            if (m_durationTween <= 0) {
                finish();
                break;
            }
            // The time by which the transition overshot is carried into the pass: 1.2 of a
            // 10-frame transition is 2 frames over, or 0.1 of a 20-frame pass. An overshoot as
            // long as the whole pass ends the movement at once.
            m_currentPercent = (m_currentPercent - 1) * static_cast<float>(m_passFrames) / static_cast<float>(m_durationTween);
            if (m_currentPercent >= 1) {
                finish();
            } else {
                m_passFrames = m_durationTween;
                m_framePosition = m_currentPercent * static_cast<float>(m_passFrames);
                clearSpan();
            }
            break;
        case kLoopTransitionLoop:
            m_loopMode = kLoopLooping;
            // At least one frame, because the pass length is a divisor below.
            m_passFrames = m_durationTween > 0 ? m_durationTween : 1;
            if (delay != 0) {
                // Starts at the pose the transition aimed at in play: with a delay of 0.25 and a
                // pass of 20 frames that is position 15, percent 0.75.
                m_framePosition = (1 - delay) * static_cast<float>(m_passFrames);
                m_currentPercent = m_framePosition / static_cast<float>(m_passFrames);
            } else {
                m_framePosition = 0;
                m_currentPercent = 0;
            }
            clearSpan();
            break;
        default:
            // Only the position is wrapped, so 21.5 in a pass of 20 becomes 1.5. The percent stays
            // at 1 or above for this update, which lets updateFrameData reach the last key frame.
            if (m_passFrames > 0)
                m_framePosition = std::fmod(m_framePosition, static_cast<float>(m_passFrames));
            break;
        }
    }

    float percent = m_currentPercent;
    if (m_currentPercent < 1 && m_loopMode < kLoopLooping) {
        // The transition eases out along a quarter sine.
        m_currentPercent = static_cast<float>(std::sin(static_cast<double>(m_currentPercent) * kHalfPi));
        percent = m_currentPercent;
    } else if (m_loopMode >= kLoopLooping) {
        // From here on percent is the progress within one key frame span, no longer within the
        // whole pass.
        percent = updateFrameData(percent);
    }
    if (m_keyFrameEasing != kNoTweening)
        tweenNodeTo(percent);
}

float Tween::updateFrameData(float currentPercent)
{
    if (currentPercent > 1 && m_movementBoneData->delay != 0)
        currentPercent = std::fmod(currentPercent, 1.0f);
    // Frames count from 0 to the duration less one: halfway through a 21-frame movement is frame
    // 10.
    const float playedTime = (static_cast<float>(m_rawDuration) - 1) * currentPercent;

    const mica::Vector<FrameData*>& frames = m_movementBoneData->frameList;
    const int length = static_cast<int>(frames.size());
    if (length == 0)
        return m_currentPercent;
    // Sums of frame indexes in 64 bits: indexes come from files.
    const long long spanEnd = static_cast<long long>(m_spanStart) + m_spanLength;
    if (playedTime < static_cast<float>(m_spanStart) || playedTime >= static_cast<float>(spanEnd)) {
        FrameData* from = nullptr;
        FrameData* to = nullptr;
        if (playedTime < static_cast<float>(frames.at(0)->frameIndex)) {
            from = to = frames.at(0);
            setBetween(from, to);
            return m_currentPercent;
        }
        if (playedTime >= static_cast<float>(frames.at(length - 1)->frameIndex)) {
            if (m_pastLastFrame) {
                from = to = frames.at(length - 1);
                setBetween(from, to);
                return m_currentPercent;
            }
            // The first time past the last key frame still takes the walk below, so that the
            // events up to and including that frame are raised. Later calls hold the last frame
            // through the branch above until the played time falls back.
            m_pastLastFrame = true;
        } else {
            m_pastLastFrame = false;
        }

        // Forward from where the last span ended, wrapping: every key frame passed raises its
        // event once, in order. Frame indexes that do not grow (hand-made files) would let the
        // walk go round forever: it stops after two laps on the frame it stands on.
        const int maxSteps = 2 * length + 1;
        int steps = 0;
        // With key frames at 0, 5 and 12, a cleared span and a played time of 7, the walk stands
        // on 0, then on 5, and stops because 7 lies before 12. The span then starts at 5 with
        // length 7, and t is 2 / 7.
        do {
            if (m_spanToIndex < 0 || m_spanToIndex >= length)
                m_spanToIndex = 0;
            m_spanFromIndex = m_spanToIndex;
            from = frames.at(m_spanFromIndex);
            m_spanStart = from->frameIndex;
            m_spanToIndex = m_spanFromIndex + 1 >= length ? 0 : m_spanFromIndex + 1;
            to = frames.at(m_spanToIndex);
            ArmatureAnimation* animation = m_animation.get();
            if (!from->eventName.empty() && animation && !animation->isIgnoreFrameEvent())
                animation->frameEvent(m_bone.get(), from->eventName, from->frameIndex, clampedInt(playedTime));
            // The last key frame is followed by the first, whose lower index would keep the range
            // test below from ending there, so it has its own exit.
            if (playedTime == static_cast<float>(from->frameIndex) || (m_pastLastFrame && m_spanFromIndex == length - 1))
                break;
        } while ((playedTime < static_cast<float>(from->frameIndex) || playedTime >= static_cast<float>(to->frameIndex))
                 && ++steps < maxSteps);

        m_spanLength = clampedInt(static_cast<float>(static_cast<long long>(to->frameIndex) - from->frameIndex));
        m_keyFrameEasing = from->tweenEasing;
        setBetween(from, to, false);
    }

    float t = m_spanLength == 0 ? 0.0f : (playedTime - static_cast<float>(m_spanStart)) / static_cast<float>(m_spanLength);
    // The key frame's own easing wins; 0 means it has none and m_tweenEasing applies.
    const int easing = m_keyFrameEasing != 0 ? m_keyFrameEasing : m_tweenEasing;
    if (easing != 0 && easing != kNoTweening && !m_pastLastFrame) {
        // A custom curve reads eight parameters; a file may carry fewer, and then the span is linear.
        float* params = m_startFrame->easingParams;
        if (easing == mica::tweenfunc::CustomEasing && m_startFrame->easingParamCount < kCustomEasingParams)
            params = nullptr;
        t = mica::tweenfunc::tweenTo(t, static_cast<mica::tweenfunc::TweenType>(easing), params);
    }
    return t;
}

void Tween::setBetween(FrameData* from, FrameData* to, bool limit)
{
    if (from == nullptr || to == nullptr)
        return;
    // When only one of the two frames has a display, its pose is held over the span: the delta is
    // a frame less itself. The display then appears or vanishes in place and does not slide to or
    // from the pose of a hidden frame.
    if (from->displayIndex < 0 && to->displayIndex >= 0) {
        m_startFrame->copy(to);
        m_deltaFrame->subtract(to, to, limit);
    } else if (to->displayIndex < 0 && from->displayIndex >= 0) {
        m_startFrame->copy(from);
        m_deltaFrame->subtract(to, to, limit);
    } else {
        m_startFrame->copy(from);
        m_deltaFrame->subtract(from, to, limit);
    }
    // A key frame that is not tweened is written whole. The flag is turned on again because play
    // passes the tween data itself as the start of a transition.
    if (!from->tweenFrame && m_tweenData) {
        m_tweenData->copy(from);
        m_tweenData->tweenFrame = true;
    }
    arriveKeyFrame(from);
}

void Tween::arriveKeyFrame(FrameData* keyFrame)
{
    Bone* bone = m_bone.get();
    if (keyFrame == nullptr || bone == nullptr || m_tweenData == nullptr)
        return;
    // Held to the end: a display swap (a node's exit handler) or a nested armature's play (its
    // event callbacks) may reach game code that removes the bone.
    bone->retain();
    // While a display change is being forced, key frames leave the display alone.
    DisplayManager* displayManager = bone->getDisplayManager();
    if (!displayManager->isForceChangeDisplay())
        displayManager->changeDisplayWithIndex(keyFrame->displayIndex, false);
    // Tested again, because the display change may have run code that detached the bone. The z
    // order must be stored before updateZOrder is called.
    if (m_tweenData)
        m_tweenData->zOrder = keyFrame->zOrder;
    bone->updateZOrder();
    bone->setBlendFunc(keyFrame->blendFunc);
    Armature* childArmature = bone->getChildArmature();
    if (childArmature && !keyFrame->movementName.empty())
        childArmature->getAnimation()->play(keyFrame->movementName, -1, -1);
    bone->release();
}

FrameData* Tween::tweenNodeTo(float percent, FrameData* node)
{
    if (node == nullptr)
        node = m_tweenData;
    if (node == nullptr)
        return nullptr;
    // A start frame that is not tweened keeps its pose for the whole span.
    if (!m_startFrame->tweenFrame)
        percent = 0;
    node->x = m_startFrame->x + percent * m_deltaFrame->x;
    node->y = m_startFrame->y + percent * m_deltaFrame->y;
    node->skewX = m_startFrame->skewX + percent * m_deltaFrame->skewX;
    node->skewY = m_startFrame->skewY + percent * m_deltaFrame->skewY;
    node->scaleX = m_startFrame->scaleX + percent * m_deltaFrame->scaleX;
    node->scaleY = m_startFrame->scaleY + percent * m_deltaFrame->scaleY;
    if (Bone* bone = m_bone.get())
        bone->setTransformDirty(true);
    if (m_deltaFrame->useColor)
        tweenColorTo(percent, node);
    return node;
}

void Tween::tweenColorTo(float percent, FrameData* node)
{
    // Fractions are cut off toward zero: an alpha of 255 with a delta of -255 is 127 at 0.5.
    node->a = clampedInt(static_cast<float>(m_startFrame->a) + static_cast<float>(m_deltaFrame->a) * percent);
    node->r = clampedInt(static_cast<float>(m_startFrame->r) + static_cast<float>(m_deltaFrame->r) * percent);
    node->g = clampedInt(static_cast<float>(m_startFrame->g) + static_cast<float>(m_deltaFrame->g) * percent);
    node->b = clampedInt(static_cast<float>(m_startFrame->b) + static_cast<float>(m_deltaFrame->b) * percent);
    if (Bone* bone = m_bone.get())
        bone->updateColor();
}

} // namespace studio
