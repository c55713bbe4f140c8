#pragma once

#include <rapidjson/document.h>

#include "core/base/Ref.h"
#include "core/base/Vector.h"
#include "core/event/EventListenerCustom.h"
#include "editor-support/studio/scene/TriggerBase.h"

namespace mica {
class EventDispatcher;
}

namespace studio {

/**
 * @brief One scene trigger: when a custom event named after one of its event ids is dispatched,
 * it runs its actions if any condition holds (or it has none).
 */
class TriggerObj : public mica::Ref {
public:
    static TriggerObj* create();

    /// Unregisters the listeners that are still registered.
    ~TriggerObj() override;

    virtual bool init() { return true; }
    virtual bool detect();
    virtual void done();
    virtual void removeAll();
    virtual void serialize(const rapidjson::Value& value);
    virtual void serialize(StudioLoader* loader, stExpStudioNode* node);

    unsigned int getId() const { return m_id; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    const mica::Vector<mica::EventListenerCustom*>& getListeners() const { return m_listeners; }
    const mica::Vector<BaseTriggerCondition*>& getConditions() const { return m_conditions; }
    const mica::Vector<BaseTriggerAction*>& getActions() const { return m_actions; }

protected:
    TriggerObj() = default;

private:
    void listen(int eventId);
    void unregisterListeners();

    mica::Vector<BaseTriggerCondition*> m_conditions;
    mica::Vector<BaseTriggerAction*> m_actions;
    unsigned int m_id{0xffffffffu};
    bool m_enabled{true};
    mica::Vector<mica::EventListenerCustom*> m_listeners;
    // The dispatcher the listeners joined, retained while they are registered.
    mica::EventDispatcher* m_dispatcher{nullptr};
};

} // namespace studio
