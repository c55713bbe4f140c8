#include "actions/ActionInstant.h"

namespace mica {

bool ActionInstant::isDone() const
{
    return true;
}

void ActionInstant::step(float /*dt*/)
{
    update(1);
}

void ActionInstant::update(float /*time*/) {}

} // namespace mica
