#include <gtest/gtest.h>

#include "core/Director.h"
#include "core/GLView.h"
#include "core/math/Mat4.h"
#include "renderer/Renderer.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "support/RunningSceneFixture.h"
#include "support/SizedView.h"

namespace mica {
namespace {

using test::SizedView;

class CullingTest : public test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        test::RunningSceneFixture::SetUp();
        auto* view = new SizedView(480, 320);
        director->setOpenGLView(view);
        view->release();
    }
    void TearDown() override
    {
        Camera::setVisitingCamera(nullptr);
        test::RunningSceneFixture::TearDown();
    }
};

TEST_F(CullingTest, OnlyTheDefaultCamerasPassCulls)
{
    Renderer* renderer = director->getRenderer();
    const Size size(100, 50);
    auto at = [](float x, float y) {
        Mat4 m;
        Mat4::createTranslation(x, y, 0, &m);
        return m;
    };
    struct Case {
        const char* name;
        Mat4 transform;
        bool visible;
    };
    Mat4 turned;
    Mat4::createRotationZ(3.14159265f / 2, &turned);
    turned.m[12] = 520; // a 100x50 node turned a quarter: 50 wide, from x = 470 to 520
    const Case cases[] = {
        {"on screen", at(10, 10), true},
        {"partly off the left", at(-90, 10), true},
        {"just touching the right edge is culled", at(480, 10), false},
        {"far below", at(10, -500), false},
        {"turned into view", turned, true},
    };
    Camera::setVisitingCamera(scene->getDefaultCamera());
    for (const Case& c : cases)
        EXPECT_EQ(renderer->checkVisibility(c.transform, size), c.visible) << c.name;

    Camera* user = Camera::create();
    user->setCameraFlag(2);
    Camera::setVisitingCamera(user);
    EXPECT_TRUE(renderer->checkVisibility(at(10, -500), size)) << "no culling for other cameras";
}

TEST_F(CullingTest, DefaultCameraFollowsTheProjection)
{
    director->setProjection(Director::Projection::_2D);
    Camera* camera = scene->getDefaultCamera();
    Mat4 ortho;
    Mat4::createOrthographicOffCenter(0, 480, 0, 320, -1024, 1024, &ortho);
    EXPECT_EQ(camera->getProjectionMatrix(), ortho);
    EXPECT_EQ(camera->getViewMatrix(), Mat4::IDENTITY);

    director->setProjection(Director::Projection::_3D);
    const Vec3 eye = camera->getPosition3D();
    EXPECT_FLOAT_EQ(eye.x, 240);
    EXPECT_FLOAT_EQ(eye.y, 160);
    EXPECT_FLOAT_EQ(eye.z, director->getZEye());
    // Looking straight down -z at the window's centre.
    const Mat4& world = camera->getNodeToWorldTransform();
    EXPECT_NEAR(world.m[8], 0, 1e-4);
    EXPECT_NEAR(world.m[9], 0, 1e-4);
    EXPECT_NEAR(world.m[10], 1, 1e-4);
}

} // namespace
} // namespace mica
