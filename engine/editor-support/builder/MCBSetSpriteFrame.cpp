#include "editor-support/builder/MCBSetSpriteFrame.h"

#include <new>

#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"

namespace builder {

MCBSetSpriteFrame* MCBSetSpriteFrame::create(mica::SpriteFrame* frame)
{
    auto* ret = new (std::nothrow) MCBSetSpriteFrame();
    if (ret == nullptr)
        return nullptr;
    if (frame)
        frame->retain();
    ret->m_frame = frame;
    ret->autorelease();
    return ret;
}

MCBSetSpriteFrame::~MCBSetSpriteFrame()
{
    if (m_frame)
        m_frame->release();
}

MCBSetSpriteFrame* MCBSetSpriteFrame::clone() const
{
    return create(m_frame);
}

MCBSetSpriteFrame* MCBSetSpriteFrame::reverse() const
{
    return clone();
}

void MCBSetSpriteFrame::update(float /*time*/)
{
    // Run on any node by a script: only a sprite has a frame to switch.
    auto* sprite = dynamic_cast<mica::Sprite*>(getTarget());
    if (sprite && m_frame)
        sprite->setSpriteFrame(m_frame);
}

} // namespace builder
