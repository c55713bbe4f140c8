#pragma once

#include <string>

#include "core/base/Clonable.h"
#include "core/base/Ref.h"
#include "core/base/WeakRef.h"

namespace mica {

class Node;

/// A node an action works on: not retained, and reads as null once the node is destroyed, so an
/// action a script still holds never reaches a freed node.
class ActionTarget {
public:
    ActionTarget& operator=(Node* node);
    operator Node*() const { return m_node.get(); }
    Node* operator->() const { return m_node.get(); }

private:
    WeakRef<Node> m_node;
};

/**
 * @brief Root of the action tree: a timed change of a node, started, stepped and stopped by the
 * action manager.
 *
 * The original target survives `stop`, so the manager still finds a stopped action's entry.
 * Neither target is retained; both read as null once their node is destroyed.
 */
class Action : public Ref, public Clonable {
public:
    /// Tag of an action that has none.
    static constexpr int INVALID_TAG = -1;

    ~Action() override;

    virtual std::string description() const;
    /// A new unstarted copy, or null where the kind has none (the base has none).
    Action* clone() const override;
    /// A new action doing the opposite, or null (the base has none).
    virtual Action* reverse() const;
    virtual bool isDone() const;
    virtual void startWithTarget(Node* target);
    virtual void stop();
    /// Called once per frame with the frame's delta time in seconds.
    virtual void step(float dt);
    /// Progress from 0 (start) to 1 (end).
    virtual void update(float time);

    Node* getTarget() const { return m_target; }
    void setTarget(Node* target) { m_target = target; }
    Node* getOriginalTarget() const { return m_originalTarget; }
    void setOriginalTarget(Node* originalTarget) { m_originalTarget = originalTarget; }
    int getTag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

protected:
    Action() = default;

    ActionTarget m_originalTarget;
    ActionTarget m_target;
    int m_tag{INVALID_TAG};
};

/// An action with a duration in seconds; the base of interval and instant actions.
class FiniteTimeAction : public Action {
public:
    float getDuration() const { return m_duration; }
    void setDuration(float duration) { m_duration = duration; }

    FiniteTimeAction* clone() const override = 0;
    FiniteTimeAction* reverse() const override = 0;

protected:
    FiniteTimeAction() = default;

    float m_duration{0};
};

} // namespace mica
