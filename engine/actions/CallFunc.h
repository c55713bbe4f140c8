#pragma once

#include <functional>

#include "actions/ActionInstant.h"

namespace mica {

/**
 * @brief Calls a function when it runs; the bridge from actions to game code.
 *
 * The target callback object is retained and carried for the script side; the call itself never
 * uses it. An empty function makes the action do nothing.
 */
class CallFunc : public ActionInstant {
public:
    static CallFunc* create(const std::function<void()>& func);

    ~CallFunc() override;

    /// Always true. Retains the new object, then releases the old one.
    bool initWithTarget(Ref* target);
    Ref* getTargetCallback() const { return m_selectorTarget; }
    void setTargetCallback(Ref* target);

    /// Performs the call.
    virtual void execute();

    /// The same target callback and function.
    CallFunc* clone() const override;
    CallFunc* reverse() const override;
    void update(float time) override;

protected:
    CallFunc() = default;

    Ref* m_selectorTarget{nullptr};
    std::function<void()> m_function;
};

/// Calls a function with the action's current target when it runs.
class CallFuncN : public CallFunc {
public:
    static CallFuncN* create(const std::function<void(Node*)>& func);

    void execute() override;

    /// The same target callback and function; the clone calls it with its own target.
    CallFuncN* clone() const override;
    CallFuncN* reverse() const override;

protected:
    CallFuncN() = default;

    std::function<void(Node*)> m_functionN;
};

} // namespace mica
