/*
 * Checks the matrices a camera derives from its place in a running scene, and the lists in which
 * that scene keeps its cameras and lights. The fixture supplies the scene; a node put under it
 * enters it, and entering or leaving is what changes those lists. Float results are compared
 * within a tolerance where an inverse or a rotation lies in between.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "3d/Light.h"
#include "core/frame/Director.h"
#include "core/math/Mat4.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

using CameraTest = test::RunningSceneFixture;

TEST_F(CameraTest, ViewFollowsTheCameraAndUnprojectInvertsIt)
{
    Camera* camera = Camera::createOrthographic(480, 320, -1024, 1024);
    scene->addChild(camera);
    // At the origin and without rotation the view matrix is the identity, so the combined matrix
    // below must equal the bare projection.
    EXPECT_EQ(camera->getViewMatrix(), Mat4::IDENTITY);
    Mat4 ortho;
    Mat4::createOrthographicOffCenter(0, 480, 0, 320, -1024, 1024, &ortho);
    EXPECT_EQ(camera->getViewProjectionMatrix(), ortho);

    Vec3 centre;
    // The middle of the viewport has the same y counted from the top or the bottom, 320 - 160 =
    // 160, so this point says nothing about which way y runs.
    const Vec3 source(240, 160, 0.5f);
    camera->unproject(Size(480, 320), &source, &centre);
    EXPECT_NEAR(centre.x, 240, 1e-3);
    EXPECT_NEAR(centre.y, 160, 1e-3);

    // Moving the camera moves the world the other way.
    camera->setPosition3D(Vec3(100, 50, 0));
    EXPECT_FLOAT_EQ(camera->getViewMatrix().m[12], -100);
    EXPECT_FLOAT_EQ(camera->getViewMatrix().m[13], -50);
    // Projection times view, in that order: the x entry becomes -1 + (2 / 480) × -100, about
    // -1.417.
    EXPECT_FLOAT_EQ(camera->getViewProjectionMatrix().m[12], (ortho * camera->getViewMatrix()).m[12]);
}

TEST_F(CameraTest, LookAtPointsTheMinusZAxisAtTheTarget)
{
    Camera* camera = Camera::createPerspective(60, 1.5f, 1, 1000);
    scene->addChild(camera);
    camera->setPosition3D(Vec3(10, 20, 30));
    camera->lookAt(Vec3(10, 20, 0));
    EXPECT_NEAR(camera->getRotation3D().x, 0, 1e-3);
    EXPECT_NEAR(camera->getRotation3D().y, 0, 1e-3);
    camera->lookAt(Vec3(40, 20, 30));
    // Elements 8 to 10 hold the node's z axis in world space, hence the minus signs below.
    const Mat4& world = camera->getNodeToWorldTransform();
    // The camera's -z axis now points along +x.
    EXPECT_NEAR(-world.m[8], 1, 1e-3);
    EXPECT_NEAR(-world.m[10], 0, 1e-3); // degrees round trip in float
}

TEST_F(CameraTest, CamerasAndLightsJoinAndLeaveTheirScene)
{
    ASSERT_NE(scene->getDefaultCamera(), nullptr);
    EXPECT_EQ(scene->getCameras(), (std::vector<Camera*>{scene->getDefaultCamera()}));
    Camera* user = Camera::create();
    Node* holder = Node::create();
    holder->addChild(user);
    scene->addChild(holder);
    EXPECT_EQ(scene->getCameras().size(), 2u);
    EXPECT_EQ(user->getRegisteredScene(), scene);

    PointLight* point = PointLight::create(Vec3(1, 2, 3), Color3B(255, 0, 0), 50);
    AmbientLight* ambient = AmbientLight::create(Color3B(10, 10, 10));
    holder->addChild(point);
    scene->addChild(ambient);
    EXPECT_EQ(scene->getLights(), (std::vector<BaseLight*>{point, ambient}));
    EXPECT_EQ(point->getLightType(), LightType::POINT);
    EXPECT_FLOAT_EQ(point->getRange(), 50);

    // The holder takes its camera and point light off the lists; the ambient light hangs on the
    // scene itself and stays.
    holder->removeFromParent();
    EXPECT_EQ(scene->getCameras(), (std::vector<Camera*>{scene->getDefaultCamera()}));
    EXPECT_EQ(scene->getLights(), (std::vector<BaseLight*>{ambient}));

    // A light outside any scene is simply not listed.
    Node* loose = Node::create();
    loose->addChild(DirectionLight::create(Vec3(0, -1, 0), Color3B(255, 255, 255)));
    loose->onEnter();
    loose->onExit();
    EXPECT_EQ(scene->getLights().size(), 1u);
}

TEST_F(CameraTest, LightDirectionsFromRotation)
{
    struct Case {
        Vec3 direction;
    };
    // Both sides are normalised before the comparison, so length does not count: (2, -2, 1) has
    // length 3 and becomes about (0.667, -0.667, 0.333).
    const Case cases[] = {{Vec3(0, 0, -1)}, {Vec3(1, 0, 0)}, {Vec3(0, -1, 0)}, {Vec3(2, -2, 1)}};
    for (const Case& c : cases) {
        DirectionLight* light = DirectionLight::create(c.direction, Color3B(255, 255, 255));
        const Vec3 got = light->getDirection().getNormalized();
        const Vec3 want = c.direction.getNormalized();
        EXPECT_NEAR(got.x, want.x, 1e-4);
        EXPECT_NEAR(got.y, want.y, 1e-4);
        EXPECT_NEAR(got.z, want.z, 1e-4);
    }
    SpotLight* spot = SpotLight::create(Vec3(0, 0, -1), Vec3(0, 0, 10), Color3B(255, 255, 255), 0.5f, 1.0f, 100);
    EXPECT_FLOAT_EQ(spot->getCosInnerAngle(), std::cos(0.5f));
    EXPECT_FLOAT_EQ(spot->getCosOuterAngle(), std::cos(1.0f));
}

} // namespace
} // namespace mica
