#pragma once

#include "editor-support/studio/scene/InputDelegate.h"
#include "scene/Component.h"

namespace studio {

/**
 * @brief The hook for a scene object's per-frame logic and input: attaching it schedules the
 * owner's update, which updates every component of the owner.
 */
class ComController : public mica::Component, public InputDelegate {
public:
    static ComController* create();
    static mica::Ref* createInstance();

    bool init() override;
    void onEnter() override;
    void onExit() override {}
    void update(float) override {}
    bool isEnabled() const override;
    void setEnabled(bool enabled) override;

    /// The bare component, without init.
    ComController();
};

} // namespace studio
