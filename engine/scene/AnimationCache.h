#pragma once

#include <string>

#include "core/base/Map.h"
#include "core/base/Ref.h"
#include "core/base/Value.h"
#include "scene/Animation.h"

namespace mica {

/**
 * @brief Animations by name, filled by code or from animation property lists (versions 1 and 2)
 * whose frames name frames of the sprite-frame cache. Frames that are not cached are left out.
 * Main thread only.
 */
class AnimationCache : public Ref {
public:
    static AnimationCache* getInstance();
    static void destroyInstance();

    /// A cache of its own, apart from the shared one (scripts make one with "new").
    AnimationCache() = default;
    ~AnimationCache() override = default;
    bool init();

    /// Replaces (and releases) an animation already stored under the name.
    void addAnimation(Animation* animation, const std::string& name);
    void removeAnimation(const std::string& name);
    Animation* getAnimation(const std::string& name) const;

    void addAnimationsWithFile(const std::string& plist);
    /// `plist` names the file the dictionary came from; listed sprite sheets resolve relative to it.
    void addAnimationsWithDictionary(const ValueMap& dictionary, const std::string& plist);

protected:
    void parseVersion1(const ValueMap& animations);
    void parseVersion2(const ValueMap& animations);

    Map<std::string, Animation*> m_animations;
};

} // namespace mica
