#pragma once

#include "core/base/Ref.h"

namespace studio::timeline {

/// A loaded node's action tag, stored as its user object; timelines bind to nodes by this tag.
class ActionTimelineData : public mica::Ref {
public:
    /// A new autoreleased object carrying `actionTag`; null when allocation fails.
    static ActionTimelineData* create(int actionTag);
    ActionTimelineData() = default;

    virtual void setActionTag(int actionTag) { m_actionTag = actionTag; }
    virtual int getActionTag() const { return m_actionTag; }
    virtual bool init(int actionTag);

protected:
    int m_actionTag{0};
};

} // namespace studio::timeline
