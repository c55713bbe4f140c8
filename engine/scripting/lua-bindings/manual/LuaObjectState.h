#pragma once

#include <map>
#include <string>

#include "core/base/Ref.h"

namespace mica {

/**
 * @brief Native state that a binding keeps for an engine object (input settings, delegates).
 *
 * Kept in `LuaObjectStates`, apart from the object's script-visible slots, so that a script's own
 * `setUserObject` can neither displace nor be mistaken for it. A node's states hear when it enters
 * and leaves the running scene.
 */
class LuaObjectState : public Ref {
public:
    virtual void ownerEntered() {}
    virtual void ownerExited() {}
};

/**
 * @brief The side table of binding states, keyed by object and name. Main thread only.
 *
 * A state is retained while stored and released when its object ends (the script engine drops the
 * object's entries as it forgets the object) or when the script engine goes.
 */
class LuaObjectStates {
public:
    static LuaObjectStates* getInstance();

    /// The state stored under key for owner, or null.
    LuaObjectState* get(const Ref* owner, const std::string& key) const;
    /// Stores state (retained) under key, releasing the one stored there before; null removes it.
    void set(Ref* owner, const std::string& key, LuaObjectState* state);
    /// Releases every state of owner.
    void drop(const Ref* owner);
    /// Forwards a node's enter (true) or exit (false) to its states.
    void ownerMoved(const Ref* owner, bool entered);
    /// Releases every state.
    void clear();

private:
    std::map<const Ref*, std::map<std::string, LuaObjectState*>> m_states;
};

} // namespace mica
