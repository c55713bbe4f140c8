/*
 * Supplies the defaults that concrete actions override: no clone, no reverse, empty step and
 * update, and a target recorded at start.
 */
#include "actions/Action.h"

#include "core/base/StringFormat.h"
#include "scene/Node.h"

namespace mica {

ActionTarget& ActionTarget::operator=(Node* node)
{
    m_node.reset(node);
    return *this;
}

Action::~Action() = default;

std::string Action::description() const
{
    return StringUtils::format("<Action | Tag = %d", m_tag);
}

Action* Action::clone() const
{
    return nullptr;
}

Action* Action::reverse() const
{
    return nullptr;
}

bool Action::isDone() const
{
    // Done at once, so an action that takes time must override this.
    return true;
}

void Action::startWithTarget(Node* target)
{
    m_originalTarget = target;
    m_target = target;
}

void Action::stop()
{
    m_target = nullptr;
}

void Action::step(float /*dt*/) {}

void Action::update(float /*time*/) {}

} // namespace mica
