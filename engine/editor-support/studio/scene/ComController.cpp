/*
 * Implements a component whose create() allocates, inits and autoreleases it, and whose onEnter()
 * schedules updates on the owning node; createInstance() wraps create() so that the object factory
 * can build it by name.
 */
#include "editor-support/studio/scene/ComController.h"

#include <new>

#include "core/base/ObjectFactory.h"
#include "scene/Node.h"

namespace studio {

namespace {
mica::ObjectFactory::TInfo g_comControllerType("ComController", &ComController::createInstance);
}

ComController::ComController() { m_name = "MCComController"; }

ComController* ComController::create()
{
    auto* component = new (std::nothrow) ComController();
    if (component == nullptr)
        return nullptr;
    if (!component->init()) {
        delete component;
        return nullptr;
    }
    component->autorelease();
    return component;
}

mica::Ref* ComController::createInstance() { return create(); }

bool ComController::init() { return true; }

void ComController::onEnter()
{
    // A component without an owner has nothing to schedule, so entering does nothing.
    if (mica::Node* owner = getOwner())
        owner->scheduleUpdate();
}

bool ComController::isEnabled() const { return m_enabled; }
void ComController::setEnabled(bool enabled) { m_enabled = enabled; }

} // namespace studio
