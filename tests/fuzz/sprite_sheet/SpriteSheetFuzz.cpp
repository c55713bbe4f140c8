// Reads arbitrary bytes as a sprite sheet: frames of every format, aliases, then the look-ups and
// removals a game makes with the names the sheet gave.
#include <cstdint>
#include <string>

#include "core/base/PoolManager.h"
#include "core/files/FileUtils.h"
#include "renderer/Texture2D.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mica;
    const std::string content(reinterpret_cast<const char*>(data), size);
    // A texture object without GL storage: frames only hold it.
    auto* texture = new Texture2D();
    SpriteFrameCache* cache = SpriteFrameCache::getInstance();
    cache->addSpriteFramesWithFileContent(content, texture);

    const ValueMap dict = FileUtils::getInstance()->getValueMapFromData(content.data(), static_cast<int>(content.size()));
    const auto frames = dict.find("frames");
    if (frames != dict.end()) {
        for (const auto& entry : frames->second.asValueMap()) {
            if (SpriteFrame* frame = cache->getSpriteFrameByName(entry.first)) {
                SpriteFrame* copy = frame->clone();
                if (copy && copy->isRotated() != frame->isRotated())
                    __builtin_trap();
            }
            for (const Value& alias : entry.second.asValueMap().count("aliases")
                                          ? entry.second.asValueMap().at("aliases").asValueVector()
                                          : ValueVector())
                cache->removeSpriteFrameByName(alias.asString());
        }
    }
    cache->removeSpriteFramesFromFileContent(content);
    cache->removeSpriteFramesFromTexture(texture);
    SpriteFrameCache::destroyInstance();
    PoolManager::getInstance()->getCurrentPool()->clear();
    texture->release();
    return 0;
}
