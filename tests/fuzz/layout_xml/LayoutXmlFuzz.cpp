// Converts arbitrary bytes as an editor project file into the binary layout format; whatever the
// converter writes must pass the layout verifier (so every loader can read it). Then builds the file
// into a node tree and plays its timeline in a running stage, as a game does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "editor-support/studio/layout/CSLoader.h"
#include "editor-support/studio/layout/FlatBuffersSerialize.h"
#include "editor-support/studio/layout/LayoutVerifier.h"
#include "editor-support/studio/timeline/ActionTimelineCache.h"
#include "renderer/TextureCache.h"
#include "scene/SpriteFrameCache.h"

#include "../FuzzSupport.h"
#include "../TimelinePlay.h"

// fontconfig's configuration, loaded by the first system-font text, holds blocks that only its
// clean-up at exit frees; the fuzzer's leak check runs before that.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    mica::fuzz::sharedContext();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mica;
    fuzz::sharedContext()->makeCurrent();
    const std::string path = fuzz::writeInput("layout.csd", data, size);
    if (path.empty())
        return 0;

    studio::FlatBuffersSerialize* converter = studio::FlatBuffersSerialize::getInstance();
    converter->setSimulator(size % 2 == 0);
    if (flatbuffers::FlatBufferBuilder* builder = converter->createFlatBuffersWithXMLFileForSimulator(path)) {
        if (!studio::verifyLayoutBuffer(builder->GetBufferPointer(), builder->GetSize()))
            std::abort();
    }
    converter->deleteFlatBufferBuilder();
    PoolManager::getInstance()->getCurrentPool()->clear();

    Node* tree = CSLoader::getInstance()->createNodeWithFlatBuffersForSimulator(path);
    fuzz::playTree(tree, tree != nullptr
                             ? studio::timeline::ActionTimelineCache::getInstance()->createActionWithFlatBuffersForSimulator(path)
                             : nullptr);
    std::remove(path.c_str());
    CSLoader::destroyInstance();
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    Director::getInstance()->getTextureCache()->removeAllTextures();
    return 0;
}
