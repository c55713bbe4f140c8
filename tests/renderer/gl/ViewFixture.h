#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "core/math/Mat4.h"
#include "platform/linux/GLViewImpl.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "scene/Node.h"
#include "support/GLTestContext.h"
#include "support/RunningSceneFixture.h"

namespace mica::test {

/// One pixel as four channel values, for readable comparisons.
using Rgba = std::vector<int>;

/**
 * A running Director drawing into a kViewSize x kViewSize headless view (RGBA8, depth 24,
 * stencil 8) with the 2D projection: one point per pixel, origin at the bottom left.
 */
class ViewFixture : public RunningSceneFixture {
protected:
    static constexpr int kViewSize = 64;

    void SetUp() override
    {
        // A process-wide singleton that the first view creates: not a leak of the test's.
        Configuration::getInstance();
        RunningSceneFixture::SetUp();
        m_savedAttrs = GLView::getGLContextAttrs();
        GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
        GLView::setGLContextAttrs(attrs);
        view = GLViewImpl::createWithGLContext(&glTestContext(), kViewSize, kViewSize);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->makeCurrent());
        GL::invalidateStateCache();
        director->setOpenGLView(view);
        director->setProjection(Director::Projection::_2D);
        renderer = director->getRenderer();
        clearFrame();
    }
    void TearDown() override
    {
        GL::enableVertexAttribs(0);
        // The test's nodes go while their Director and GL objects are still there.
        PoolManager::getInstance()->getCurrentPool()->clear();
        RunningSceneFixture::TearDown();
        GLProgramCache::destroyInstance();
        GL::invalidateStateCache();
        GLView::setGLContextAttrs(m_savedAttrs);
    }

    static void clearFrame(float r = 0, float g = 0, float b = 0, float a = 1)
    {
        glCheck(glClearColor(r, g, b, a));
        glCheck(glClearStencil(0));
        glCheck(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    }

    /// Visits `node` as a root (identity parent) and renders what it queued.
    void renderNode(Node* node)
    {
        node->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
    }

    /// The pixel at (x, y) of the current framebuffer, y up.
    static Rgba pixel(int x, int y)
    {
        const std::vector<uint8_t> p = glTestContext().readPixels(x, y, 1, 1);
        return {p[0], p[1], p[2], p[3]};
    }

    GLViewImpl* view{nullptr};
    Renderer* renderer{nullptr};

private:
    GLContextAttrs m_savedAttrs{};
};

} // namespace mica::test
