#pragma once

#include "core/base/Value.h"

namespace mica {
class Node;
class Ref;
} // namespace mica

namespace builder {

/**
 * @brief Implemented by objects that take the named nodes and the custom properties of the
 * documents read for them.
 */
class MCBMemberVariableAssigner {
public:
    virtual ~MCBMemberVariableAssigner() = default;

    /// True when the target took the node.
    virtual bool assignMemberVariable(mica::Ref* target, const char* memberName, mica::Node* node) = 0;
    /// True when the target took the value.
    virtual bool assignCustomProperty(mica::Ref* target, const char* propertyName, const mica::Value& value) = 0;
};

} // namespace builder
