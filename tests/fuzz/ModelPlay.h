#pragma once

// What the model fuzz targets do with a model file once it reads: load it as a game does into a
// Sprite3D (in the shared headless context), take its bounding box and step the file's animation,
// if it has one, for a few frames.

#include <unistd.h>

#include <cstdint>
#include <string>

#include "3d/AABB.h"
#include "3d/Animate3D.h"
#include "3d/Animation3D.h"
#include "3d/Sprite3D.h"
#include "core/base/PoolManager.h"
#include "core/frame/Configuration.h"

#include "FuzzSupport.h"

namespace mica::fuzz {

/// Writes the input as a file named after `name` (its extension picks the reader) and plays it;
/// the model caches are emptied after each input.
inline void playModel(const char* name, const uint8_t* data, size_t size)
{
    sharedContext()->makeCurrent();
    // The model reader keeps the last file it read by path: each input gets a name of its own.
    static unsigned serial = 0;
    const std::string unique = std::to_string(serial++) + "-" + name;
    const std::string path = writeInput(unique.c_str(), data, size);
    if (path.empty())
        return;
    if (Sprite3D* sprite = Sprite3D::create(path)) {
        volatile float sum = 0;
        const AABB& box = sprite->getAABB();
        sum = sum + box._min.x + box._max.y;
        if (Animation3D* animation = Animation3D::create(path)) {
            if (Animate3D* animate = Animate3D::create(animation)) {
                animate->startWithTarget(sprite);
                for (float dt : {1.0f / 30, 0.25f, 1.0f, 5.0f})
                    animate->step(dt);
                animate->stop();
                sum = sum + sprite->getAABB()._max.x;
            }
        }
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    Sprite3DCache::getInstance()->removeAllSprite3DData();
    Animation3DCache::getInstance()->removeAllAnimations();
    unlink(path.c_str());
}

} // namespace mica::fuzz
