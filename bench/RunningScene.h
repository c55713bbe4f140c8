/*
 * Scoped fixture: constructing it resets the Director and enters a fresh scene, and destroying it
 * tears both down, so one benchmark's state does not carry into the next.
 */
#pragma once

#include "core/base/PoolManager.h"
#include "core/event/EventDispatcher.h"
#include "core/frame/Director.h"
#include "scene/Scene.h"

namespace mica::bench {

/// A running scene with the event dispatcher enabled; the Director is purged afterwards.
class RunningScene {
public:
    RunningScene()
    {
        Director::getInstance()->purgeDirector();
        // Fetched again after the purge, so the pointers kept here come from the state that
        // follows it.
        director = Director::getInstance();
        dispatcher = director->getEventDispatcher();
        dispatcher->setEnabled(true);
        scene = Scene::create();
        director->pushScene(scene);
        director->setNextScene();
    }
    ~RunningScene()
    {
        Director::getInstance()->purgeDirector();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // Borrowed: nothing here retains these three, so don't use them once the destructor has run.
    Director* director;
    EventDispatcher* dispatcher;
    Scene* scene;
};

} // namespace mica::bench
