#pragma once

#include <lua.hpp>

#include "core/base/Ref.h"

/**
 * @brief Carries one Lua handler for the armature callbacks (kind 35 in the script handler
 * registry): a movement or frame event callback owns its wrapper, and the asynchronous loader
 * holds one until it has reported the file's progress. The handler goes with the wrapper.
 */
class LuaArmatureWrapper : public mica::Ref {
public:
    LuaArmatureWrapper() = default;
    ~LuaArmatureWrapper() override;

    /// The loader's progress (0 to 1) for the file this wrapper was queued with.
    virtual void addArmatureFileInfoAsyncCallback(float percent);
};

/// Puts the hand-written functions into the "mcs" class tables: the animation's movement and
/// frame event setters, the data manager's asynchronous loading with a progress handler and the
/// bone's ignore-movement-data flag; a missing class is skipped. Returns 0.
int register_all_mica_studio_manual(lua_State* L);

/// The editor module's opener: when the global "_G" is a table, registers the generated "mcs"
/// classes and "mc.CSLoader", the hand-written additions of both, then "mcs.CustomGUIReader".
/// Leaves the stack as it found it; returns 1.
int register_studio_module(lua_State* L);
