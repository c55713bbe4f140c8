#pragma once

#include <string>
#include <unordered_map>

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

    void onAnimationStateEvent(int trackIndex, mica::skeleton::skEventType type, mica::skeleton::skEvent* event,
                               int loopCount) override;
    /// The animation that started last on the track ("" when none did): the runtime takes an
    /// ending entry off its track before it reports the end.
    const std::string& startedAnimation(int trackIndex) const;

private:
    std::unordered_map<int, std::string> m_started;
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
