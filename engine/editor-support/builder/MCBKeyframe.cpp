/*
 * Keeps one reference on the keyframe's object until it is replaced or the keyframe dies.
 */
#include "editor-support/builder/MCBKeyframe.h"

namespace builder {

MCBKeyframe::~MCBKeyframe()
{
    if (m_object)
        m_object->release();
}

void MCBKeyframe::setObject(mica::Ref* object)
{
    if (object)
        object->retain();
    if (m_object)
        m_object->release();
    m_object = object;
}

} // namespace builder
