#pragma once

#include <cstdarg>

#include "actions/ExtraAction.h"
#include "actions/ActionInterval.h"
#include "core/base/Vector.h"

namespace mica::detail {

/// Folds a list into nested two-action composites of type T (T::createWithTwoActions);
/// a single action is paired with an action that does nothing. Null for an empty list.
template <class T>
T* chainFromList(const Vector<FiniteTimeAction*>& actions)
{
    if (actions.empty())
        return nullptr;
    if (actions.size() == 1)
        return T::createWithTwoActions(actions.at(0), ExtraAction::create());

    FiniteTimeAction* folded = actions.at(0);
    for (long i = 1; i < actions.size() && folded; ++i)
        folded = T::createWithTwoActions(folded, actions.at(i));
    return static_cast<T*>(folded);
}

/// Collects a null-terminated argument list starting at `first` and builds T from it.
template <class T>
T* chainFromVariableList(FiniteTimeAction* first, va_list args)
{
    if (!first)
        return nullptr;
    Vector<FiniteTimeAction*> actions;
    for (FiniteTimeAction* action = first; action; action = va_arg(args, FiniteTimeAction*))
        actions.pushBack(action);
    return T::create(actions);
}

} // namespace mica::detail
