#pragma once

#include <lua.hpp>

#include "editor-support/skeleton/SkeletonAnimation.h"

/// A skeleton animation made by scripts: it releases the script handlers recorded for it when it
/// is destroyed.
class LuaSkeletonAnimation : public mica::skeleton::SkeletonAnimation {
public:
    /// Autoreleased; null when it cannot be allocated.
    static LuaSkeletonAnimation* createWithFile(const char* skeletonDataFile, const char* atlasFile, float scale = 1);

    LuaSkeletonAnimation(const char* skeletonDataFile, const char* atlasFile, float scale);
    ~LuaSkeletonAnimation() override;
};

/// Delivers one animation event of `node` to the script handler as one event table; returns the
/// handler's result (0 when nothing was called).
int executeSkeletonEvent(LuaSkeletonAnimation* node, int handler, mica::skeleton::skEventType kind, int trackIndex,
                         int loopCount, mica::skeleton::skEvent* event);

/// Opens the skeleton module: the generated classes of "sk", then the hand-written members.
/// Registers nothing when the global "_G" is not a table; returns 1.
int register_skeleton_module(lua_State* L);

/// Adds create, the event handlers, setBlendFunc, addAnimation and setAnimation to
/// "sk.SkeletonAnimation".
int register_all_mica_skeleton_manual(lua_State* L);
