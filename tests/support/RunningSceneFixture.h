#pragma once

#include "core/event/EventDispatcher.h"
#include "core/frame/Director.h"
#include "scene/Scene.h"
#include "support/LogCapture.h"
#include "support/RefLeakCheck.h"

namespace mica::test {

/// A fresh Director per test, with its dispatcher enabled and an empty scene running; the
/// Director is purged afterwards, so no test sees another's scene, actions or listeners.
class RunningSceneFixture : public RefLeakCheck {
protected:
    void SetUp() override
    {
        Director::getInstance()->purgeDirector();
        RefLeakCheck::SetUp();
        director = Director::getInstance();
        dispatcher = director->getEventDispatcher();
        dispatcher->setEnabled(true);
        scene = Scene::create();
        director->pushScene(scene);
        director->setNextScene();
    }
    void TearDown() override
    {
        Director::getInstance()->purgeDirector();
        RefLeakCheck::TearDown();
    }

    Director* director{nullptr};
    EventDispatcher* dispatcher{nullptr};
    Scene* scene{nullptr};
};

} // namespace mica::test
