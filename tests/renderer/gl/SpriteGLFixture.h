#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/image/Image.h"
#include "core/math/Mat4.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/Node.h"
#include "support/GLTestContext.h"
#include "support/RunningSceneFixture.h"

namespace mica::test {

using Rgba = std::vector<int>;

/// Draws nodes through the Director's renderer into the 64x64 corner of the test surface, one
/// unit per pixel, origin at the bottom left.
class SpriteGLFixture : public RunningSceneFixture {
protected:
    static constexpr int kFrame = 64;

    void SetUp() override
    {
        RunningSceneFixture::SetUp();
        glTestContext();
        GL::invalidateStateCache();
        Configuration::getInstance()->gatherGPUInfo();
        renderer = director->getRenderer();
        renderer->initGLView();
        Mat4 projection;
        Mat4::createOrthographicOffCenter(0, kFrame, 0, kFrame, -1024, 1024, &projection);
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        glCheck(glViewport(0, 0, kFrame, kFrame));
    }
    void TearDown() override
    {
        GL::enableVertexAttribs(0);
        // Nodes and atlases go while their GL context and the Director are still there.
        PoolManager::getInstance()->getCurrentPool()->clear();
        RunningSceneFixture::TearDown();
        GLProgramCache::destroyInstance();
        GL::invalidateStateCache();
    }

    /// A texture of straight-alpha RGBA pixels, rows top first, sampled without filtering.
    static Texture2D* makeTexture(int width, int height, const std::function<Color4B(int x, int y)>& texel)
    {
        std::vector<unsigned char> pixels;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Color4B c = texel(x, y);
                pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
            }
        }
        auto* image = new Image();
        EXPECT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8, false));
        auto* texture = new Texture2D();
        EXPECT_TRUE(texture->initWithImage(image, Texture2D::PixelFormat::RGBA8888));
        image->release();
        texture->setAliasTexParameters();
        texture->autorelease();
        return texture;
    }

    /// A quad of one colour over x..x+w, y..y+h at z 0, texture coordinates 0 to 1.
    static V3F_C4B_T2F_Quad colouredQuad(float x, float y, float w, float h, Color4B color)
    {
        V3F_C4B_T2F_Quad quad;
        quad.bl = {Vec3(x, y, 0), color, Tex2F(0, 0)};
        quad.tl = {Vec3(x, y + h, 0), color, Tex2F(0, 1)};
        quad.br = {Vec3(x + w, y, 0), color, Tex2F(1, 0)};
        quad.tr = {Vec3(x + w, y + h, 0), color, Tex2F(1, 1)};
        return quad;
    }

    /// Clears to opaque black, visits the node and renders; returns the draw calls it took.
    int64_t drawFrame(Node* node)
    {
        glCheck(glClearColor(0, 0, 0, 1));
        glCheck(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
        node->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->resetDrawCounters();
        renderer->render();
        return renderer->getDrawCallCount();
    }

    static Rgba pixel(int x, int y)
    {
        const std::vector<uint8_t> p = glTestContext().readPixels(x, y, 1, 1);
        return {p[0], p[1], p[2], p[3]};
    }

    static std::vector<uint8_t> frame() { return glTestContext().readPixels(0, 0, kFrame, kFrame); }

    Renderer* renderer{nullptr};
};

} // namespace mica::test
