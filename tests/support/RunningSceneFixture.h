#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/Director.h"
#include "core/base/Log.h"
#include "core/event/EventDispatcher.h"
#include "scene/Scene.h"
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

/// Collects the lines logged while it lives.
class LogCapture {
public:
    LogCapture()
    {
        m_id = addLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~LogCapture() { removeLogSink(m_id); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    int m_id{0};
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace mica::test
