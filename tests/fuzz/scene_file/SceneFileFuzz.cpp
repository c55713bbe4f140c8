// Reads arbitrary bytes as an editor scene, JSON and binary alike, in both attach types, and plays
// it as a game does: the tree in a running stage, stepped for some frames (its components update)
// while the trigger events are fired, one a frame; then the tree is taken out, freed and searched
// again, and the audio engines end. A condition and an action class of the harness's own are
// registered, so that triggers naming them check and act; the action drops every trigger from
// inside the dispatch that fired it.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/base/ObjectFactory.h"
#include "core/base/PoolManager.h"
#include "core/event/EventDispatcher.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "editor-support/studio/scene/SceneReader.h"
#include "editor-support/studio/scene/TriggerBase.h"
#include "editor-support/studio/scene/TriggerMng.h"
#include "renderer/TextureCache.h"
#include "scene/Node.h"
#include "scene/SpriteFrameCache.h"

#include "../FuzzSupport.h"

namespace {

using namespace mica;
using fuzz::sharedContext;

/// Holds every other time it is asked.
class FuzzCondition : public studio::BaseTriggerCondition {
public:
    static Ref* create()
    {
        auto* condition = new FuzzCondition();
        condition->autorelease();
        return condition;
    }
    bool detect() override { return (m_asked++ % 2) == 0; }

private:
    int m_asked{0};
};

/// Drops every trigger, its own included, as a game's "end of level" action may.
class FuzzAction : public studio::BaseTriggerAction {
public:
    static Ref* create()
    {
        auto* action = new FuzzAction();
        action->autorelease();
        return action;
    }
    void done() override { studio::TriggerMng::getInstance()->removeAll(); }
};

const ObjectFactory::TInfo kFuzzCondition("FuzzCondition", &FuzzCondition::create);
const ObjectFactory::TInfo kFuzzAction("FuzzAction", &FuzzAction::create);

constexpr int kFrames = 12;
constexpr float kFrameTimes[] = {1.0f / 60, 1.0f / 10, 0.5f};
constexpr const char* kEvents[] = {"0", "1", "3", "12"};

void load(const std::string& path, studio::SceneReader::AttachComponentType type)
{
    studio::SceneReader* reader = studio::SceneReader::getInstance();
    Node* root = reader->createNodeWithSceneFile(path, type);
    for (int tag : {-1, 0, 1, 2})
        reader->getNodeByTag(tag);
    Node* stage = Node::create();
    stage->retain();
    stage->onEnter();
    stage->onEnterTransitionDidFinish();
    if (root != nullptr)
        stage->addChild(root);
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    for (int frame = 0; frame < kFrames; ++frame) {
        Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(kEvents[frame % 4]);
        scheduler->update(kFrameTimes[frame % 3]);
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    stage->removeAllChildrenWithCleanup(true);
    stage->onExitTransitionDidStart();
    stage->onExit();
    stage->release();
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
    fuzz::endAudio();
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    Director::getInstance()->getTextureCache()->removeAllTextures();
    return 0;
}
