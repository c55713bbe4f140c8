/*
 * Records the order of a scene's lifecycle calls so tests can compare it with what they expect.
 * Each overridden hook pushes the scene's name and an event word onto a caller's list, then passes
 * the call on to Scene, so scenes sharing one trace show how their calls interleave.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "scene/Scene.h"

namespace mica::test {

using Trace = std::vector<std::string>;

/// A scene that writes its lifecycle calls into a trace: "<name> enter", "<name>
/// enterTransitionFinish", "<name> exitTransitionStart", "<name> exit", "<name> cleanup".
class TraceScene : public Scene {
public:
    // The trace stays the caller's and has to outlive the scene, whose later hooks still write
    // through the pointer.
    static TraceScene* create(Trace* trace, std::string name)
    {
        auto* scene = new TraceScene(trace, std::move(name));
        scene->init();
        scene->autorelease();
        return scene;
    }
    void onEnter() override
    {
        m_trace->push_back(m_name + " enter");
        Scene::onEnter();
    }
    void onEnterTransitionDidFinish() override
    {
        m_trace->push_back(m_name + " enterTransitionFinish");
        Scene::onEnterTransitionDidFinish();
    }
    void onExitTransitionDidStart() override
    {
        m_trace->push_back(m_name + " exitTransitionStart");
        Scene::onExitTransitionDidStart();
    }
    void onExit() override
    {
        m_trace->push_back(m_name + " exit");
        Scene::onExit();
    }
    void cleanup() override
    {
        m_trace->push_back(m_name + " cleanup");
        Scene::cleanup();
    }

private:
    TraceScene(Trace* trace, std::string name) : m_trace(trace), m_name(std::move(name)) {}
    Trace* m_trace;
    std::string m_name;
};

} // namespace mica::test
