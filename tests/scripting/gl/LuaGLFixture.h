#pragma once

#include <chrono>
#include <thread>

#include "core/base/PoolManager.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "scripting/LuaEngineSupport.h"
#include "support/GLTestContext.h"
#include "support/SizedView.h"

namespace mica::test {

/// The Lua engine over a fresh Director with the headless GL context current; frames are
/// Scheduler steps followed by the pool drain.
class LuaGLTest : public LuaEngineTest {
protected:
    void SetUp() override
    {
        Director::getInstance()->purgeDirector();
        glTestContext();
        GL::invalidateStateCache();
        Configuration::getInstance()->gatherGPUInfo();
        LuaEngineTest::SetUp();
        director = Director::getInstance();
    }
    void TearDown() override
    {
        run("collectgarbage()");
        LuaEngineTest::TearDown();
        Director::getInstance()->purgeDirector();
        GLProgramCache::destroyInstance();
        GL::invalidateStateCache();
    }

    /// Shows the frames in an off-screen view of that size, under the 2D projection.
    void useSizedView(float width, float height)
    {
        auto* view = new SizedView(width, height);
        director->setOpenGLView(view);
        view->release();
        director->setProjection(Director::Projection::_2D);
    }

    void frame()
    {
        director->getScheduler()->update(1.0f / 60);
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    template <class Done>
    bool runFramesUntil(Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    Director* director{nullptr};
};

} // namespace mica::test
