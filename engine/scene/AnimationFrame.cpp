/*
 * Pairs a retained sprite frame with a duration in delay units and user data; setSpriteFrame swaps
 * the held reference and the destructor drops the last one.
 */
#include "scene/AnimationFrame.h"

#include <new>

#include "scene/SpriteFrame.h"

namespace mica {

AnimationFrame* AnimationFrame::create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo)
{
    auto* frame = new (std::nothrow) AnimationFrame();
    if (frame && frame->initWithSpriteFrame(spriteFrame, delayUnits, userInfo)) {
        frame->autorelease();
        return frame;
    }
    delete frame;
    return nullptr;
}

AnimationFrame::~AnimationFrame()
{
    if (m_spriteFrame)
        m_spriteFrame->release();
}

bool AnimationFrame::initWithSpriteFrame(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo)
{
    setSpriteFrame(spriteFrame);
    m_delayUnits = delayUnits;
    m_userInfo = userInfo;
    return true;
}

void AnimationFrame::setSpriteFrame(SpriteFrame* frame)
{
    // Retaining the new frame first keeps it alive when it is the one already held; releasing
    // first could destroy it.
    if (frame)
        frame->retain();
    if (m_spriteFrame)
        m_spriteFrame->release();
    m_spriteFrame = frame;
}

AnimationFrame* AnimationFrame::clone() const
{
    // The init behind create retains the cloned sprite frame, so the copy holds its own reference.
    return create(m_spriteFrame ? m_spriteFrame->clone() : nullptr, m_delayUnits, m_userInfo);
}

} // namespace mica
