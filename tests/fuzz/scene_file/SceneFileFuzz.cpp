// Reads arbitrary bytes as an editor scene, JSON and binary alike, in both attach types; searches
// the tree by tag, fires the trigger events the tests use, then frees the tree and searches again.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "core/event/EventDispatcher.h"
#include "editor-support/studio/scene/SceneReader.h"
#include "editor-support/studio/scene/TriggerMng.h"
#include "renderer/TextureCache.h"
#include "scene/Node.h"
#include "scene/SpriteFrameCache.h"

#include "../FuzzSupport.h"

namespace {

using namespace mica;
using fuzz::sharedContext;

void load(const std::string& path, studio::SceneReader::AttachComponentType type)
{
    studio::SceneReader* reader = studio::SceneReader::getInstance();
    Node* root = reader->createNodeWithSceneFile(path, type);
    if (root != nullptr)
        root->retain();
    for (int tag : {-1, 0, 1, 2})
        reader->getNodeByTag(tag);
    for (const char* event : {"0", "1", "3", "12"})
        Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(event);
    if (root != nullptr)
        root->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    reader->getNodeByTag(1); // the tree is gone: nothing to search
    studio::TriggerMng::destroyInstance();
}

} // namespace

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sharedContext();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sharedContext()->makeCurrent();
    Director::getInstance()->getEventDispatcher()->setEnabled(true);
    for (const char* name : {"scene.json", "scene.csb"}) {
        const std::string path = fuzz::writeInput(name, data, size);
        if (path.empty())
            return 0;
        load(path, studio::SceneReader::AttachComponentType::NEW_NODE);
        load(path, studio::SceneReader::AttachComponentType::RENDER_AS_NODE);
        std::remove(path.c_str());
    }
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    Director::getInstance()->getTextureCache()->removeAllTextures();
    return 0;
}
