/*
 * Builds sequences of animation frames and keeps the running sum of delay units that getDuration
 * multiplies by the delay per unit. The static creators hand a new object and an init call to
 * autoreleaseIfInit, while the add methods append to an existing animation. A file becomes a
 * texture, a texture a sprite frame, and a sprite frame an animation frame of one unit, each step
 * calling the next. The inits add to the total without resetting it, so they expect a newly made
 * object.
 */
#include "scene/Animation.h"

#include <new>

#include "core/base/Log.h"
#include "renderer/Texture2D.h"
#include "scene/SpriteFrame.h"
#include "scene/detail/TextureLoading.h"

namespace mica {

namespace {

} // namespace

Animation* Animation::create()
{
    return autoreleaseIfInit(new (std::nothrow) Animation(), [](Animation* a) { return a->init(); });
}

Animation* Animation::createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay, unsigned int loops)
{
    return autoreleaseIfInit(new (std::nothrow) Animation(),
                [&](Animation* a) { return a->initWithSpriteFrames(frames, delay, loops); });
}

Animation* Animation::create(const Vector<AnimationFrame*>& arrayOfAnimationFrameNames, float delayPerUnit,
                             unsigned int loops)
{
    return autoreleaseIfInit(new (std::nothrow) Animation(), [&](Animation* a) {
        return a->initWithAnimationFrames(arrayOfAnimationFrameNames, delayPerUnit, loops);
    });
}

bool Animation::init()
{
    m_loops = 1;
    m_delayPerUnit = 0;
    return true;
}

bool Animation::initWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay, unsigned int loops)
{
    m_delayPerUnit = delay;
    m_loops = loops;
    // Three sprite frames with a delay of 0.5 give 3 units and a duration of 1.5 seconds.
    for (SpriteFrame* spriteFrame : frames) {
        AnimationFrame* frame = AnimationFrame::create(spriteFrame, 1, ValueMap());
        if (!frame)
            return false;
        m_frames.pushBack(frame);
        m_totalDelayUnits += 1;
    }
    return true;
}

bool Animation::initWithAnimationFrames(const Vector<AnimationFrame*>& arrayOfAnimationFrames, float delayPerUnit,
                                        unsigned int loops)
{
    m_delayPerUnit = delayPerUnit;
    m_loops = loops;
    // setFrames stores the list without touching the total, so the units are summed right after:
    // frames of 1, 2 and 0.5 units give 3.5.
    setFrames(arrayOfAnimationFrames);
    for (AnimationFrame* frame : m_frames)
        m_totalDelayUnits += frame->getDelayUnits();
    return true;
}

void Animation::addSpriteFrame(SpriteFrame* spriteFrame)
{
    AnimationFrame* frame = AnimationFrame::create(spriteFrame, 1, ValueMap());
    if (!frame)
        return;
    m_frames.pushBack(frame);
    m_totalDelayUnits += 1;
}

void Animation::addSpriteFrameWithFile(const std::string& filename)
{
    Texture2D* texture = detail::addImage(filename);
    if (!texture) {
        log("Animation: couldn't load \"%s\"", filename.c_str());
        return;
    }
    addSpriteFrameWithTexture(texture, Rect(Vec2::ZERO, texture->getContentSize()));
}

void Animation::addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect)
{
    addSpriteFrame(SpriteFrame::createWithTexture(texture, rect));
}

Animation* Animation::clone() const
{
    // Going through create sums the delay units again from the shared frames; the restore flag is
    // not a parameter there and is copied separately.
    Animation* copy = create(m_frames, m_delayPerUnit, m_loops);
    if (copy)
        copy->setRestoreOriginalFrame(m_restoreOriginalFrame);
    return copy;
}

} // namespace mica
