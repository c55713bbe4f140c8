#pragma once

#include "controls/Control.h"

namespace mica {
class Node;
class Ref;
} // namespace mica

namespace builder {

/// A method of a target that takes the sender; invoked on the target.
using SEL_MenuHandler = void (mica::Ref::*)(mica::Ref*);
/// A method of a target that takes the node running the call; invoked on the target.
using SEL_CallFuncN = void (mica::Ref::*)(mica::Node*);
/// A method of a target that takes the sender and the control event; invoked on the target.
using SEL_ControlHandler = mica::extension::Control::Handler;

/**
 * @brief Implemented by objects that documents are read for, to turn callback names into their
 * own methods. Every operation gives the null member pointer for a name it does not know.
 */
class MCBSelectorResolver {
public:
    virtual ~MCBSelectorResolver() = default;

    virtual SEL_MenuHandler resolveMenuItemSelector(mica::Ref* target, const char* name) = 0;
    /// Asked for the callback keyframes of a timeline.
    virtual SEL_CallFuncN resolveCallFuncSelector(mica::Ref* target, const char* name) = 0;
    virtual SEL_ControlHandler resolveControlSelector(mica::Ref* target, const char* name) = 0;
};

} // namespace builder
