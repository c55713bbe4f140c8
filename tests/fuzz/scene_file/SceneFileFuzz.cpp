// Reads arbitrary bytes as an editor scene, JSON and binary alike, in both attach types; searches
// the tree by tag, fires the trigger events the tests use, then frees the tree and searches again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/base/PoolManager.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/event/EventDispatcher.h"
#include "editor-support/studio/scene/SceneReader.h"
#include "editor-support/studio/scene/TriggerMng.h"
#include "platform/linux/HeadlessGLContext.h"
#include "renderer/TextureCache.h"
#include "scene/Node.h"
#include "scene/SpriteFrameCache.h"

namespace {

using namespace mica;

HeadlessGLContext* sharedContext()
{
    static HeadlessGLContext* context = [] {
        auto* c = new HeadlessGLContext();
        HeadlessGLContext::Attributes attributes;
        if (!c->create(attributes))
            std::abort();
        FileUtils::getInstance()->setSearchPaths({"/nonexistent-fuzz-root/"});
        return c;
    }();
    return context;
}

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
    static const std::string dir = [] {
        char pattern[] = "/tmp/mica-fuzz-scene-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            std::abort();
        return std::string(made);
    }();
    static const int cleanup = std::atexit([] { rmdir(dir.c_str()); });
    (void)cleanup;
    for (const char* name : {"/scene.json", "/scene.csb"}) {
        const std::string path = dir + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return 0;
        std::fwrite(data, 1, size, file);
        std::fclose(file);
        load(path, studio::SceneReader::AttachComponentType::NEW_NODE);
        load(path, studio::SceneReader::AttachComponentType::RENDER_AS_NODE);
        std::remove(path.c_str());
    }
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    Director::getInstance()->getTextureCache()->removeAllTextures();
    return 0;
}
