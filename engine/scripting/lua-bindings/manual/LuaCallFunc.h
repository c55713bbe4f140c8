#pragma once

#include <functional>

#include "actions/CallFunc.h"

namespace mica {

/**
 * @brief The call-function action of scripts: its script function is its kind-2 handler in the
 * script handler registry, and its function object receives the action itself, so a copy with a
 * handler of its own calls that one.
 */
class LuaCallFunc : public CallFuncN {
public:
    using Function = std::function<void(void* action, Node* target)>;

    /// Autoreleased; null when out of memory.
    static LuaCallFunc* create(const Function& func);

    bool initWithFunction(const Function& func);

    /// Calls the function object with this action and its target; without one, as CallFuncN.
    void execute() override;
    /// Null without a kind-2 handler; otherwise a copy bound to a new id of the same function.
    LuaCallFunc* clone() const override;

protected:
    LuaCallFunc() = default;

    Function m_functionLua;
};

} // namespace mica
