// Loads arbitrary bytes as an editor node file, as ".csb" and as ".json" alike, and plays it as a
// game does: the tree in a running stage, its timeline from frame 0 in a loop for some frames (nested
// project nodes play their own), then the tree taken out while its actions are queued and freed.
// The search path is the seed corpus: a nested file an input names ("timeline.csb") is another
// corpus file; other resource names resolve to nothing.
// Watched: InnerActionFrame ProjectNodeReader CSLoader::loadSubGraph
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "editor-support/studio/layout/CSLoader.h"
#include "renderer/TextureCache.h"
#include "scene/SpriteFrameCache.h"

#include "../FuzzSupport.h"
#include "../TimelinePlay.h"

namespace {

using namespace mica;

void run(const std::string& path)
{
    Node* root = CSLoader::createNode(path);
    fuzz::playTree(root, root != nullptr ? CSLoader::createTimeline(path) : nullptr);
}

} // namespace

// fontconfig's configuration, loaded by the first system-font text, holds blocks that only its
// clean-up at exit frees; the fuzzer's leak check runs before that.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Textures are held to the GL's limits, read once here.
    fuzz::frameRenderer();
    FileUtils::getInstance()->setSearchPaths({MICA_FUZZ_CORPUS_DIR});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::frameRenderer();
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
