// Reads arbitrary bytes as a scene-builder document with the default loaders. Every file name in
// the data is put under a folder that does not exist, so no resource or embedded document is
// found; the auto-play timeline is stopped before the nodes go.
#include <cstdint>
#include <memory>

#include "core/base/Data.h"
#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "editor-support/builder/MCBAnimationManager.h"
#include "editor-support/builder/MCBReader.h"
#include "editor-support/builder/NodeLoaderLibrary.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scene/Node.h"

extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

// fontconfig's start leaves a few bytes that its finish at exit does not free: start it once,
// before the first input, with the leak checker looking away.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mica;
    auto bytes = std::make_shared<Data>();
    bytes->copy(data, static_cast<std::int64_t>(size));

    auto* reader = new builder::MCBReader(builder::NodeLoaderLibrary::getInstance());
    reader->setMCBRootPath("/nonexistent-fuzz-root/");
    if (Node* root = reader->readNodeGraphFromData(bytes, nullptr, Size(480, 320))) {
        builder::MCBAnimationManager* manager = reader->getAnimationManager();
        if (root->getUserObject() != manager)
            __builtin_trap();
        root->cleanup();
    }
    reader->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    Director::getInstance()->getTextureCache()->removeAllTextures();
    return 0;
}
