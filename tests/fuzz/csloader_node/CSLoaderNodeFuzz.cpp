// Loads arbitrary bytes as an editor node file, as ".csb" and as ".json" alike, runs the tree's
// actions (nested project nodes play their timelines) for a few frames and frees the tree while
// they run. Resource names resolve to nothing in the empty search path.
#include <cstdint>
#include <cstdio>
#include <string>

#include "actions/ActionManager.h"
#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "editor-support/studio/layout/CSLoader.h"
#include "renderer/TextureCache.h"
#include "scene/Node.h"
#include "scene/SpriteFrameCache.h"

#include "../FuzzSupport.h"

namespace {

using namespace mica;
using fuzz::sharedContext;

void run(const std::string& path)
{
    Node* root = CSLoader::createNode(path);
    if (root != nullptr)
        root->retain();
    ActionManager* actions = Director::getInstance()->getActionManager();
    for (int frame = 0; frame < 4; ++frame) {
        actions->update(1.0f / 60);
        if (frame == 1 && root != nullptr) {
            root->release();
            root = nullptr;
        }
    }
    if (root != nullptr)
        root->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

} // namespace

// fontconfig's configuration, loaded by the first system-font text, holds blocks that only its
// clean-up at exit frees; the fuzzer's leak check runs before that.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sharedContext();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sharedContext()->makeCurrent();
    for (const char* name : {"node.csb", "node.json"}) {
        const std::string path = fuzz::writeInput(name, data, size);
        if (path.empty())
            return 0;
        run(path);
        std::remove(path.c_str());
    }
    // Timelines are cached by file name: drop them so every input is read afresh.
    CSLoader::destroyInstance();
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    Director::getInstance()->getTextureCache()->removeAllTextures();
    return 0;
}
