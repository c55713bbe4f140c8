#pragma once

#include <cstddef>

#include "core/base/Ref.h"
#include "core/base/Vector.h"

namespace mica {

class Action;
class Node;
struct _hashElement;

/**
 * @brief Owns the running actions of every node and steps them once per frame.
 *
 * Each target node is retained while it has actions; each action while it is held. Actions may
 * add or remove actions, including themselves and their own target's entry, while they are
 * being stepped. Main thread only.
 */
class ActionManager : public Ref {
public:
    ActionManager();
    ~ActionManager() override;

    /// Appends the action to the target's list and starts it. A new entry takes `paused`; an
    /// existing one keeps its own state.
    void addAction(Action* action, Node* target, bool paused);
    void removeAllActions();
    /// Drops every action of the target without stopping them.
    void removeAllActionsFromTarget(Node* target);
    void removeAction(Action* action);
    /// Removes the first action of the target with that tag that was started on the target.
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsByTag(int tag, Node* target);
    Action* getActionByTag(int tag, const Node* target) const;
    ssize_t getNumberOfRunningActionsInTarget(const Node* target) const;

    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    /// Pauses every running entry and returns their targets, for `resumeTargets`.
    Vector<Node*> pauseAllRunningActions();
    void resumeTargets(const Vector<Node*>& targetsToResume);

    /// Steps every action of every entry that is not paused.
    void update(float dt);

private:
    void removeActionAtIndex(ssize_t index, _hashElement* element);
    void deleteHashElement(_hashElement* element);
    void actionAllocWithHashElement(_hashElement* element);
    _hashElement* findElement(const Node* target) const;

    _hashElement* m_targets{nullptr};
    _hashElement* m_currentTarget{nullptr};
    bool m_currentTargetSalvaged{false};
};

} // namespace mica
