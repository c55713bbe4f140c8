#pragma once

// What the editor node-file fuzz targets do with a built tree, as a game does: put it in a running
// stage, play its timeline from frame 0 in a loop (event and last-frame callbacks on) and step the
// scheduler for some frames; then take the tree out without cleaning it up while its actions are
// still queued and step again (they stay paused), and only then clean the tree up and let it go:
// the action manager keeps a paused tree alive, so one taken out and never cleaned up would stay
// for the whole run. Takes the caller's tree and timeline as they come from the loader
// (autoreleased): neither is used by the caller afterwards.

#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "editor-support/studio/timeline/ActionTimeline.h"
#include "editor-support/studio/timeline/Frame.h"
#include "scene/Node.h"

#include "FuzzSupport.h"

namespace mica::fuzz {

/// Bounds on one tree's playing: short, long and very long frames in turn, so that one input
/// crosses loop ends and several event frames per step while staying quick.
constexpr int kTimelineFrames = 24;
constexpr float kTimelineFrameTimes[] = {1.0f / 60, 1.0f / 10, 0.75f};

/// Plays `timeline` on `root`; nothing without a tree, and a tree without a timeline still runs
/// the actions its nested files started. Both may be freed by the time it returns.
inline void playTree(Node* root, studio::timeline::ActionTimeline* timeline)
{
    if (root == nullptr)
        return;
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    Node* stage = Node::create();
    stage->retain();
    stage->onEnter();
    stage->onEnterTransitionDidFinish();
    root->retain();
    stage->addChild(root);
    if (timeline != nullptr) {
        // Callbacks that touch what they are given, as a game's would.
        timeline->setFrameEventCallFunc([](studio::timeline::Frame* frame) {
            if (Node* node = frame->getNode())
                node->getName();
        });
        timeline->setLastFrameCallFunc([timeline] { timeline->getCurrentFrame(); });
        root->runAction(timeline);
        timeline->gotoFrameAndPlay(0, true);
    }
    constexpr int kPeriod = sizeof(kTimelineFrameTimes) / sizeof(kTimelineFrameTimes[0]);
    for (int frame = 0; frame < kTimelineFrames; ++frame) {
        scheduler->update(kTimelineFrameTimes[frame % kPeriod]);
        if (frame == kTimelineFrames - 3)
            root->removeFromParentAndCleanup(false);
        // The end of a frame, as the main loop ends it: what was let go is freed now.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    stage->onExitTransitionDidStart();
    stage->onExit();
    stage->cleanup();
    stage->release();
    // The detached tree's paused actions retain it (and its timelines) until they are stopped.
    root->cleanup();
    root->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

} // namespace mica::fuzz
