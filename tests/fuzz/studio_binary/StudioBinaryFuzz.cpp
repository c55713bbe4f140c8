// Binds arbitrary bytes as an older binary editor file and, when the loader accepts them, walks the
// whole document the way the readers do: type, name and value of every node and its children. Then
// builds it as a UI layout, as a game does, and runs it in a running stage for some frames.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "editor-support/studio/gui/GUIReader.h"
#include "editor-support/studio/layout/StudioLoader.h"
#include "renderer/TextureCache.h"
#include "scene/SpriteFrameCache.h"
#include "widgets/Widget.h"

#include "../FuzzSupport.h"

namespace {

size_t walk(studio::StudioLoader& loader, studio::stExpStudioNode* node, int depth)
{
    size_t sum = static_cast<size_t>(node->GetType(&loader)) + std::strlen(node->GetName(&loader))
        + std::strlen(node->GetValue(&loader));
    studio::stExpStudioNode* children = node->GetChildArray(&loader);
    if (children == nullptr || depth > 64)
        return sum;
    for (int i = 0; i < node->GetChildNum(); ++i)
        sum += walk(loader, children + i, depth + 1);
    return sum;
}

constexpr int kFrames = 8;
constexpr float kFrameTimes[] = {1.0f / 60, 1.0f / 10, 0.5f};

void play(const uint8_t* data, size_t size)
{
    using namespace mica;
    const std::string path = fuzz::writeInput("layout.csb", data, size);
    if (path.empty())
        return;
    if (ui::Widget* root = studio::GUIReader::getInstance()->widgetFromBinaryFile(path.c_str())) {
        Node* stage = Node::create();
        stage->retain();
        stage->onEnter();
        stage->onEnterTransitionDidFinish();
        stage->addChild(root);
        Scheduler* scheduler = Director::getInstance()->getScheduler();
        for (int frame = 0; frame < kFrames; ++frame) {
            scheduler->update(kFrameTimes[frame % 3]);
            PoolManager::getInstance()->getCurrentPool()->clear();
        }
        stage->removeAllChildrenWithCleanup(true);
        stage->onExitTransitionDidStart();
        stage->onExit();
        stage->release();
    }
    std::remove(path.c_str());
    PoolManager::getInstance()->getCurrentPool()->clear();
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    Director::getInstance()->getTextureCache()->removeAllTextures();
}

} // namespace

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
    // The loader writes into the buffer ("null" strings): a copy of its own.
    std::vector<char> buffer(data, data + size);
    studio::StudioLoader loader;
    if (!loader.ReadStudioBinBuff(buffer.data(), buffer.size()))
        return 0;
    volatile size_t sum = walk(loader, loader.GetRootNode(), 0);
    (void)sum;
    mica::fuzz::sharedContext()->makeCurrent();
    play(data, size);
    return 0;
}
