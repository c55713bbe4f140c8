#include "scripting/lua-bindings/manual/LuaObjectState.h"

#include <vector>

namespace mica {

LuaObjectStates* LuaObjectStates::getInstance()
{
    static LuaObjectStates instance;
    return &instance;
}

LuaObjectState* LuaObjectStates::get(const Ref* owner, const std::string& key) const
{
    auto it = m_states.find(owner);
    if (it == m_states.end())
        return nullptr;
    auto state = it->second.find(key);
    return state == it->second.end() ? nullptr : state->second;
}

void LuaObjectStates::set(Ref* owner, const std::string& key, LuaObjectState* state)
{
    if (!owner)
        return;
    LuaObjectState* old = nullptr;
    auto& states = m_states[owner];
    auto it = states.find(key);
    if (it != states.end()) {
        old = it->second;
        states.erase(it);
    }
    if (state) {
        state->retain();
        states[key] = state;
        // The object's end must reach the script engine even if the object never reached a script.
        owner->setHasScriptHandlers();
    } else if (states.empty()) {
        m_states.erase(owner);
    }
    // Last: a state's destructor may come back here.
    if (old)
        old->release();
}

void LuaObjectStates::drop(const Ref* owner)
{
    auto it = m_states.find(owner);
    if (it == m_states.end())
        return;
    const auto states = std::move(it->second);
    m_states.erase(it);
    for (const auto& entry : states)
        entry.second->release();
}

void LuaObjectStates::ownerMoved(const Ref* owner, bool entered)
{
    auto it = m_states.find(owner);
    if (it == m_states.end())
        return;
    // A state may change the table while it is told: work on a retained copy.
    std::vector<LuaObjectState*> states;
    for (const auto& entry : it->second) {
        entry.second->retain();
        states.push_back(entry.second);
    }
    for (LuaObjectState* state : states) {
        if (entered)
            state->ownerEntered();
        else
            state->ownerExited();
        state->release();
    }
}

void LuaObjectStates::clear()
{
    auto states = std::move(m_states);
    m_states.clear();
    for (const auto& owner : states)
        for (const auto& entry : owner.second)
            entry.second->release();
}

} // namespace mica
