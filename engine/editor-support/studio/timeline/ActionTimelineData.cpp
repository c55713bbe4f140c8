/*
 * Carries a node's action tag in a reference-counted object; create hands the tag to init, which
 * stores it and always returns true.
 */
#include "editor-support/studio/timeline/ActionTimelineData.h"

#include <new>

namespace studio::timeline {

ActionTimelineData* ActionTimelineData::create(int actionTag)
{
    return mica::autoreleaseIfInit(new (std::nothrow) ActionTimelineData(),
                                   [actionTag](ActionTimelineData* data) { return data->init(actionTag); });
}

bool ActionTimelineData::init(int actionTag)
{
    m_actionTag = actionTag;
    return true;
}

} // namespace studio::timeline
