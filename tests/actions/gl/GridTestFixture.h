/*
 * Prepares each test with a running scene, a current GL context and a 64 x 64 window, in that
 * order, and undoes it afterwards. The state cache is dropped at both ends, so no test relies on
 * GL state remembered from another.
 */
#pragma once

#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "scene/Camera.h"
#include "support/GLTestContext.h"
#include "support/RunningSceneFixture.h"
#include "support/SizedView.h"

namespace mica::test {

/// A running scene in a window of the given size on the headless context, 2D projection.
class GridTestFixture : public RunningSceneFixture {
protected:
    void SetUp() override
    {
        RunningSceneFixture::SetUp();
        glTestContext();
        GL::invalidateStateCache();
        Configuration::getInstance()->gatherGPUInfo();
        useWindow(64, 64);
    }
    void TearDown() override
    {
        Camera::setVisitingCamera(nullptr);
        GL::enableVertexAttribs(0);
        RunningSceneFixture::TearDown();
        GLProgramCache::destroyInstance();
        GL::invalidateStateCache();
    }
    void useWindow(float width, float height)
    {
        // The director keeps the view, so the reference from new is given back at once. The
        // projection is set again because it depends on the window's size.
        auto* view = new SizedView(width, height);
        director->setOpenGLView(view);
        view->release();
        director->setProjection(Director::Projection::_2D);
    }
};

} // namespace mica::test
