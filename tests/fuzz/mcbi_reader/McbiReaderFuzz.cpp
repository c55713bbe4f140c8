// Reads arbitrary bytes as a scene-builder document with the default loaders, then plays it as a
// game does: the node graph in a running stage, the auto-play timeline and then each timeline of
// the document (with and without a tween) stepped for some frames, and the graph taken out while
// they run. Every file name in the data is put under the seed corpus folder: an embedded document
// an input names ("sub.mcb") is another corpus file; other resources are not found.
// Watched: moveAnimationsFromNode NodeLoader::parsePropTypeMCBFile
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/base/Data.h"
#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "editor-support/builder/MCBAnimationManager.h"
#include "editor-support/builder/MCBReader.h"
#include "editor-support/builder/MCBSequence.h"
#include "editor-support/builder/NodeLoaderLibrary.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/Node.h"

#include "../FuzzSupport.h"

extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

// fontconfig's start leaves a few bytes that its finish at exit does not free: start it once,
// before the first input, with the leak checker looking away.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The nodes' textures and shaders need a current context, and the GL's limits read.
    mica::fuzz::frameRenderer();
    if (__lsan_disable)
        __lsan_disable();
    auto* texture = new mica::Texture2D();
    mica::FontDefinition font;
    font.fontName = "Sans";
    font.fontSize = 12;
    texture->initWithString("warm", font);
    texture->release();
    if (__lsan_enable)
        __lsan_enable();
    return 0;
}

namespace {

using namespace mica;

/// Bounds on one document's playing, so that one of many timelines stays quick.
constexpr size_t kMaxSequences = 4;
constexpr int kFramesPerSequence = 12;
constexpr float kFrameTimes[] = {1.0f / 60, 1.0f / 10, 0.5f};

void stepFrames()
{
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    for (int frame = 0; frame < kFramesPerSequence; ++frame) {
        scheduler->update(kFrameTimes[frame % 3]);
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

void play(Node* root, builder::MCBAnimationManager* manager)
{
    Node* stage = Node::create();
    stage->retain();
    stage->onEnter();
    stage->onEnterTransitionDidFinish();
    stage->addChild(root);
    stepFrames(); // the auto-play timeline, when there is one
    std::vector<int> ids;
    for (builder::MCBSequence* sequence : manager->getSequences())
        ids.push_back(sequence->getSequenceId());
    ids.resize(std::min(ids.size(), kMaxSequences));
    float tween = 0;
    for (int id : ids) {
        manager->runAnimationsForSequenceIdTweenDuration(id, tween);
        manager->getRunningSequenceName();
        stepFrames();
        tween = tween == 0 ? 0.25f : 0;
    }
    // Out of the stage while the last timeline runs, as a scene change does.
    stage->removeAllChildrenWithCleanup(true);
    stage->onExitTransitionDidStart();
    stage->onExit();
    stage->release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A sound key frame starts the audio engine; it must be ended before the process exits.
    static const int endAudioAtExit = std::atexit(fuzz::endAudio);
    (void)endAudioAtExit;
    fuzz::frameRenderer();
    auto bytes = std::make_shared<Data>();
    bytes->copy(data, static_cast<std::int64_t>(size));

    auto* reader = new builder::MCBReader(builder::NodeLoaderLibrary::getInstance());
    reader->setMCBRootPath(MICA_FUZZ_CORPUS_DIR);
    if (Node* root = reader->readNodeGraphFromData(bytes, nullptr, Size(480, 320))) {
        builder::MCBAnimationManager* manager = reader->getAnimationManager();
        if (root->getUserObject() != manager)
            __builtin_trap();
        root->retain();
        play(root, manager);
        root->release();
    }
    reader->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    Director::getInstance()->getTextureCache()->removeAllTextures();
    return 0;
}
