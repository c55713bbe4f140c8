// Reads arbitrary bytes as a UI layout file, JSON and older binary alike, puts the tree in a
// running stage, plays each animation the layout names for some frames and frees the tree while
// they run. Resource names
// resolve to nothing in the empty search path (the file's own folder holds only the input).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "editor-support/studio/gui/GUIReader.h"
#include "editor-support/studio/uiaction/ActionManagerEx.h"
#include "renderer/TextureCache.h"
#include "scene/SpriteFrameCache.h"
#include "widgets/Widget.h"

#include "../FuzzSupport.h"

namespace {

using namespace mica;
using fuzz::sharedContext;

constexpr int kFrames = 12;
constexpr float kFrameTimes[] = {1.0f / 60, 1.0f / 10, 0.5f};

std::vector<std::string> animationNames(const uint8_t* data, size_t size)
{
    std::vector<std::string> names;
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(reinterpret_cast<const char*>(data), size);
    if (document.HasParseError() || !document.IsObject() || !document.HasMember("animation"))
        return names;
    const rapidjson::Value& animation = document["animation"];
    if (!animation.IsObject() || !animation.HasMember("actionlist") || !animation["actionlist"].IsArray())
        return names;
    for (const rapidjson::Value& action : animation["actionlist"].GetArray()) {
        if (action.IsObject() && action.HasMember("name") && action["name"].IsString())
            names.emplace_back(action["name"].GetString());
        if (names.size() >= 4)
            break;
    }
    return names;
}

void run(const std::string& path, bool binary, const std::vector<std::string>& names)
{
    studio::GUIReader* reader = studio::GUIReader::getInstance();
    ui::Widget* root = binary ? reader->widgetFromBinaryFile(path.c_str()) : reader->widgetFromJsonFile(path.c_str());
    // In a running stage, as a game shows it: its actions and widgets' updates run.
    Node* stage = Node::create();
    stage->retain();
    stage->onEnter();
    stage->onEnterTransitionDidFinish();
    if (root != nullptr) {
        root->retain();
        stage->addChild(root);
    }
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    for (const std::string& name : names)
        studio::ActionManagerEx::getInstance()->playActionByName(path.c_str(), name.c_str());
    for (int frame = 0; frame < kFrames; ++frame) {
        scheduler->update(kFrameTimes[frame % 3]);
        if (frame == kFrames - 3 && root != nullptr) {
            // Out of the stage without a clean-up, and freed, while its animations run.
            root->removeFromParentAndCleanup(false);
            root->release();
            root = nullptr;
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    stage->onExitTransitionDidStart();
    stage->onExit();
    stage->cleanup();
    stage->release();
    studio::ActionManagerEx::destroyInstance();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

} // namespace

// fontconfig's configuration, loaded by the first system-font text (a layout's labels), holds
// blocks that only its clean-up at exit frees; the fuzzer's leak check runs before that.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sharedContext();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sharedContext()->makeCurrent();
    const std::string path = fuzz::writeInput("layout.json", data, size);
    if (path.empty())
        return 0;

    const std::vector<std::string> names = animationNames(data, size);
    run(path, false, names);
    run(path, true, {"slide", "loop"});
    std::remove(path.c_str());
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    Director::getInstance()->getTextureCache()->removeAllTextures();
    return 0;
}
