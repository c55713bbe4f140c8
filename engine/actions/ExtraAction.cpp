/*
 * Supplies a finite action that leaves its target alone; clone and reverse both hand out a fresh
 * autoreleased instance instead of sharing this one.
 */
#include "actions/ExtraAction.h"

#include <new>

namespace mica {

ExtraAction* ExtraAction::create()
{
    auto* ret = new (std::nothrow) ExtraAction();
    if (ret)
        ret->autorelease();
    return ret;
}

ExtraAction* ExtraAction::clone() const
{
    return create();
}

ExtraAction* ExtraAction::reverse() const
{
    return create();
}

void ExtraAction::step(float /*dt*/) {}

void ExtraAction::update(float /*time*/) {}

} // namespace mica
