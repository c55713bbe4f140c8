#include "editor-support/studio/armature/Tween.h"

#include <new>

#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/Bone.h"

namespace studio {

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
    if (m_startFrame)
        m_startFrame->release();
    if (m_deltaFrame)
        m_deltaFrame->release();
}

bool Tween::init(Bone* bone)
{
    if (m_startFrame)
        m_startFrame->release();
    if (m_deltaFrame)
        m_deltaFrame->release();
    m_startFrame = new (std::nothrow) FrameData();
    m_deltaFrame = new (std::nothrow) FrameData();
    if (m_startFrame == nullptr || m_deltaFrame == nullptr)
        return false;
    m_bone = bone;
    m_tweenData = bone ? bone->getTweenData() : nullptr;
    if (m_tweenData)
        m_tweenData->displayIndex = -1;
    m_animation = bone && bone->getArmature() ? bone->getArmature()->getAnimation() : nullptr;
    return true;
}

} // namespace studio
