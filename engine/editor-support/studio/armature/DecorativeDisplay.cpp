/*
 * Creates display entries and ends their hold on the node, data and detector.
 */
#include "editor-support/studio/armature/DecorativeDisplay.h"

#include <new>

namespace studio {

DecorativeDisplay* DecorativeDisplay::create()
{
    auto* display = new (std::nothrow) DecorativeDisplay();
    if (display == nullptr)
        return nullptr;
    display->autorelease();
    return display;
}

// Gives back the one reference that each setter took; an unset field holds none.
DecorativeDisplay::~DecorativeDisplay()
{
    if (m_display)
        m_display->release();
    if (m_displayData)
        m_displayData->release();
    if (m_colliderDetector)
        m_colliderDetector->release();
}

} // namespace studio
