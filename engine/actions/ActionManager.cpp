#include "actions/ActionManager.h"

#include <cstdlib>
#include <typeinfo>

#include <uthash.h>

#include "actions/Action.h"
#include "actions/Repeat.h"
#include "actions/detail/ZeroTimeRuns.h"
#include "core/base/CArray.h"
#include "scene/Node.h"

namespace mica {

/// One node's actions; a plain zero-filled block so that uthash can link it.
struct _hashElement {
    mcArray* actions;
    Node* target;
    int actionIndex;
    Action* currentAction;
    bool currentActionSalvaged;
    bool paused;
    UT_hash_handle hh;
};

ActionManager::ActionManager() = default;

ActionManager::~ActionManager()
{
    removeAllActions();
}

_hashElement* ActionManager::findElement(const Node* target) const
{
    _hashElement* element = nullptr;
    HASH_FIND_PTR(m_targets, &target, element);
    return element;
}

void ActionManager::deleteHashElement(_hashElement* element)
{
    mcArrayFree(element->actions);
    HASH_DEL(m_targets, element);
    element->target->release();
    free(element);
}

void ActionManager::actionAllocWithHashElement(_hashElement* element)
{
    if (element->actions == nullptr)
        element->actions = mcArrayNew(4);
    else if (element->actions->count == element->actions->capacity)
        mcArrayDoubleCapacity(element->actions);
}

void ActionManager::removeActionAtIndex(ssize_t index, _hashElement* element)
{
    Action* action = static_cast<Action*>(element->actions->items[index]);
    if (action == element->currentAction && !element->currentActionSalvaged) {
        // Kept alive until its own step returns.
        element->currentAction->retain();
        element->currentActionSalvaged = true;
    }

    mcArrayRemoveObjectAtIndex(element->actions, index, true);

    // The step loop continues with the action that moved into the freed place.
    if (element->actionIndex >= index)
        element->actionIndex--;

    if (element->actions->count == 0) {
        if (m_currentTarget == element)
            m_currentTargetSalvaged = true;
        else
            deleteHashElement(element);
    }
}

void ActionManager::pauseTarget(Node* target)
{
    if (_hashElement* element = findElement(target))
        element->paused = true;
}

void ActionManager::resumeTarget(Node* target)
{
    if (_hashElement* element = findElement(target))
        element->paused = false;
}

Vector<Node*> ActionManager::pauseAllRunningActions()
{
    Vector<Node*> idsWithActions;
    for (_hashElement* element = m_targets; element != nullptr; element = static_cast<_hashElement*>(element->hh.next)) {
        if (!element->paused) {
            element->paused = true;
            idsWithActions.pushBack(element->target);
        }
    }
    return idsWithActions;
}

void ActionManager::resumeTargets(const Vector<Node*>& targetsToResume)
{
    for (Node* node : targetsToResume)
        resumeTarget(node);
}

void ActionManager::addAction(Action* action, Node* target, bool paused)
{
    if (action == nullptr || target == nullptr)
        return;

    _hashElement* element = findElement(target);
    if (element == nullptr) {
        element = static_cast<_hashElement*>(calloc(1, sizeof(_hashElement)));
        element->paused = paused;
        target->retain();
        element->target = target;
        HASH_ADD_PTR(m_targets, target, element);
    }

    actionAllocWithHashElement(element);
    mcArrayAppendObject(element->actions, action);
    action->startWithTarget(target);
}

void ActionManager::removeAllActions()
{
    for (_hashElement* element = m_targets; element != nullptr;) {
        auto* next = static_cast<_hashElement*>(element->hh.next);
        removeAllActionsFromTarget(element->target);
        element = next;
    }
}

void ActionManager::removeAllActionsFromTarget(Node* target)
{
    if (target == nullptr)
        return;
    _hashElement* element = findElement(target);
    if (element == nullptr)
        return;

    if (mcArrayContainsObject(element->actions, element->currentAction) && !element->currentActionSalvaged) {
        element->currentAction->retain();
        element->currentActionSalvaged = true;
    }

    mcArrayRemoveAllObjects(element->actions);
    if (m_currentTarget == element)
        m_currentTargetSalvaged = true;
    else
        deleteHashElement(element);
}

void ActionManager::removeAction(Action* action)
{
    if (action == nullptr)
        return;
    _hashElement* element = findElement(action->getOriginalTarget());
    if (element == nullptr)
        return;
    const ssize_t index = mcArrayGetIndexOfObject(element->actions, action);
    if (index != -1)
        removeActionAtIndex(index, element);
}

void ActionManager::removeActionByTag(int tag, Node* target)
{
    _hashElement* element = findElement(target);
    if (element == nullptr)
        return;
    const ssize_t limit = element->actions->count;
    for (ssize_t i = 0; i < limit; ++i) {
        auto* action = static_cast<Action*>(element->actions->items[i]);
        if (action->getTag() == tag && action->getOriginalTarget() == target) {
            removeActionAtIndex(i, element);
            break;
        }
    }
}

void ActionManager::removeAllActionsByTag(int tag, Node* target)
{
    _hashElement* element = findElement(target);
    if (element == nullptr)
        return;
    ssize_t limit = element->actions->count;
    for (ssize_t i = 0; i < limit;) {
        auto* action = static_cast<Action*>(element->actions->items[i]);
        if (action->getTag() == tag && action->getOriginalTarget() == target) {
            // The last removal may delete the entry, and its array with it.
            const bool lastOne = element->actions->count == 1;
            removeActionAtIndex(i, element);
            if (lastOne)
                break;
            --limit;
        } else {
            ++i;
        }
    }
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const
{
    _hashElement* element = findElement(target);
    if (element == nullptr || element->actions == nullptr)
        return nullptr;
    const ssize_t limit = element->actions->count;
    for (ssize_t i = 0; i < limit; ++i) {
        auto* action = static_cast<Action*>(element->actions->items[i]);
        if (action->getTag() == tag)
            return action;
    }
    return nullptr;
}

ssize_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const
{
    _hashElement* element = findElement(target);
    if (element == nullptr || element->actions == nullptr)
        return 0;
    return element->actions->count;
}

void ActionManager::update(float dt)
{
    // A step's callback may drop this manager's last owner (a manager a script made and holds).
    retain();
    for (_hashElement* elt = m_targets; elt != nullptr;) {
        // The entry's fields are read anew after every step: removals during a step change them.
        _hashElement* const element = elt;
        m_currentTarget = element;
        m_currentTargetSalvaged = false;

        if (!element->paused) {
            // The array outlives the step of its entry (an emptied entry is deleted below), but
            // its size is read anew each time: steps may add or remove actions.
            mcArray* const actions = element->actions;
            for (element->actionIndex = 0; element->actionIndex < actions->count; element->actionIndex++) {
                Action* action = static_cast<Action*>(actions->items[element->actionIndex]);
                element->currentAction = action;
                if (action == nullptr)
                    continue;

                element->currentActionSalvaged = false;
                // Runs of actions that take no time are counted per action and frame.
                detail::ZeroTimeRuns::Scope scope(true);
                if (&typeid(*action) == &typeid(RepeatForever)) {
                    // Exactly a RepeatForever (what keeps a node moving on its own): stepped
                    // without a virtual call, and never done. The type records are compared by
                    // address, the cheap test; a miss only takes the general path below.
                    static_cast<RepeatForever*>(action)->RepeatForever::step(dt);
                    if (element->currentActionSalvaged) {
                        action->release();
                    } else if (scope.overran()) {
                        action->stop();
                        element->currentAction = nullptr;
                        removeAction(action);
                    }
                    element->currentAction = nullptr;
                    continue;
                }
                action->step(dt);

                if (element->currentActionSalvaged) {
                    // Removed during its own step: give back the reference taken at the removal.
                    action->release();
                } else if (scope.overran() || action->isDone()) {
                    // Done, or cut short past its runs of actions that take no time.
                    action->stop();
                    // Cleared first so that the removal does not salvage it.
                    element->currentAction = nullptr;
                    removeAction(action);
                }
                element->currentAction = nullptr;
            }
        }

        // Read now: deleting the entry below would lose it.
        elt = static_cast<_hashElement*>(elt->hh.next);

        if (m_currentTargetSalvaged && element->actions->count == 0)
            deleteHashElement(element);
    }
    m_currentTarget = nullptr;
    release();
}

} // namespace mica
