// Reads arbitrary bytes as an animation property list (versions 1 and 2) against a few cached
// sprite frames. Listed sprite sheets are dropped: loading them would read files and textures.
#include <cstdint>
#include <string>

#include "core/base/PoolManager.h"
#include "core/files/FileUtils.h"
#include "renderer/Texture2D.h"
#include "scene/Animation.h"
#include "scene/AnimationCache.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"

// Parses the input into a ValueMap, registers its animations under the name "fuzz.plist" with
// frames "a", "b" and "c" already cached, then looks up, clones and measures each listed animation
// the cache holds. A clone with a different number of frames traps. Both caches are singletons, so
// they are destroyed before returning to keep one input's names out of the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mica;
    ValueMap dict = FileUtils::getInstance()->getValueMapFromData(reinterpret_cast<const char*>(data),
                                                                  static_cast<int>(size));
    // The erase edits the parsed map in place, so it has to come before the cache reads the same
    // map.
    const auto properties = dict.find("properties");
    if (properties != dict.end() && properties->second.getType() == Value::Type::MAP)
        properties->second.asValueMap().erase("spritesheets");

    // Starts with the reference that new gives, which is held until the release at the end.
    auto* texture = new Texture2D();
    for (const char* name : {"a", "b", "c"})
        SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, 2, 2)), name);

    AnimationCache* cache = AnimationCache::getInstance();
    cache->addAnimationsWithDictionary(dict, "fuzz.plist");
    const auto animations = dict.find("animations");
    if (animations != dict.end()) {
        for (const auto& entry : animations->second.asValueMap()) {
            if (Animation* animation = cache->getAnimation(entry.first)) {
                Animation* copy = animation->clone();
                if (copy && copy->getFrames().size() != animation->getFrames().size())
                    __builtin_trap();
                (void)animation->getDuration();
            }
        }
    }
    // Caches go first, then the pool with its autoreleased frames and clones, and the target's own
    // texture reference last.
    AnimationCache::destroyInstance();
    SpriteFrameCache::destroyInstance();
    PoolManager::getInstance()->getCurrentPool()->clear();
    texture->release();
    return 0;
}
