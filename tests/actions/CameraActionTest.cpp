#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "actions/ActionCamera.h"
#include "actions/ReverseTime.h"
#include "core/math/Mat4.h"
#include "scene/Node.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The eye's direction from the centre (the eye itself is only FLT_EPSILON-sized).
Vec3 eyeDirection(const ActionCamera& camera)
{
    return (camera.getEye() - camera.getCenter()).getNormalized();
}

void expectNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Where the node's own point lands in its parent's space.
Vec3 toParent(Node* node, const Vec3& local)
{
    Vec3 out;
    node->getNodeToParentTransform().transformPoint(local, &out);
    return out;
}

class CameraActionTest : public test::RunningSceneFixture {};

TEST_F(CameraActionTest, OrbitTurnsTheEyeFromFrontToBackAlongTheSphere)
{
    Node* node = Node::create();
    node->setContentSize(Size(100, 100));
    scene->addChild(node);
    OrbitCamera* orbit = OrbitCamera::create(1, 1, 0, 0, 180, 0, 0);
    ASSERT_NE(orbit, nullptr);
    orbit->startWithTarget(node);

    const struct {
        float t;
        Vec3 direction;
    } cases[] = {
        {0.0f, Vec3(0, 0, 1)},                       // in front, on the z axis
        {0.5f, Vec3(1, 0, 0)},                       // on the x axis
        {1.0f, Vec3(0, 0, -1)},                      // behind
        {0.25f, Vec3(std::sqrt(0.5f), 0, std::sqrt(0.5f))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        orbit->update(c.t);
        expectNear(eyeDirection(*orbit), c.direction);
        EXPECT_NEAR((orbit->getEye() - orbit->getCenter()).length() / FLT_EPSILON, 1.0f, 1e-3f) << "radius 1";
    }

    // From behind, the node's x axis is mirrored: with the anchor at (0, 0) the plain look-at.
    orbit->update(1);
    expectNear(toParent(node, Vec3(10, 0, 0)), Vec3(-10, 0, 0), 1e-3f);
    expectNear(toParent(node, Vec3(0, 10, 0)), Vec3(0, 10, 0), 1e-3f);
}

TEST_F(CameraActionTest, ACentredAnchorTurnsTheNodeAboutItsCentre)
{
    Node* node = Node::create();
    node->setContentSize(Size(100, 100));
    node->setAnchorPoint(Vec2(0.5f, 0.5f));
    node->setPosition(Vec2(200, 200));
    scene->addChild(node);
    const Vec3 centreBefore = toParent(node, Vec3(50, 50, 0));
    const Vec3 cornerBefore = toParent(node, Vec3(0, 0, 0));

    OrbitCamera* orbit = OrbitCamera::create(1, 1, 0, 0, 180, 0, 0);
    orbit->startWithTarget(node);
    orbit->update(1);
    expectNear(toParent(node, Vec3(50, 50, 0)), centreBefore, 1e-3f);
    // The left corner went to the right of the centre.
    expectNear(toParent(node, Vec3(0, 0, 0)), Vec3(cornerBefore.x + 100, cornerBefore.y, 0), 1e-3f);
}

TEST_F(CameraActionTest, NaNArgumentsAreTakenFromTheCurrentEye)
{
    Node* node = Node::create();
    scene->addChild(node);
    OrbitCamera* orbit = OrbitCamera::create(1, kNaN, 0, kNaN, 90, kNaN, 0);
    orbit->startWithTarget(node);
    float r = 0, zenith = 0, azimuth = 0;
    orbit->sphericalRadius(&r, &zenith, &azimuth);
    EXPECT_NEAR(r, 1.0f, 1e-4f) << "the default eye lies one radius unit away";
    orbit->update(0);
    expectNear(eyeDirection(*orbit), Vec3(0, 0, 1));
    orbit->update(1);
    expectNear(eyeDirection(*orbit), Vec3(1, 0, 0));

    // An eye on the negative x side gives an azimuth beyond a quarter turn.
    orbit->setEye(-FLT_EPSILON, 0, 0);
    orbit->sphericalRadius(&r, &zenith, &azimuth);
    EXPECT_NEAR(azimuth, static_cast<float>(M_PI), 1e-4f);
    EXPECT_NEAR(zenith, static_cast<float>(M_PI / 2), 1e-4f);
}

TEST_F(CameraActionTest, ReverseAndClone)
{
    Node* node = Node::create();
    scene->addChild(node);
    OrbitCamera* orbit = OrbitCamera::create(2, 1, 0, 0, 180, 0, 0);
    ActionInterval* reversed = orbit->reverse();
    ASSERT_NE(dynamic_cast<ReverseTime*>(reversed), nullptr);
    EXPECT_FLOAT_EQ(reversed->getDuration(), 2.0f);
    reversed->startWithTarget(node);
    reversed->update(0);
    // Played backwards: progress 0 is the orbit's end, behind the node.
    expectNear(toParent(node, Vec3(10, 0, 0)), Vec3(-10, 0, 0), 1e-3f);
    reversed->update(1);
    expectNear(toParent(node, Vec3(10, 0, 0)), Vec3(10, 0, 0), 1e-3f);

    OrbitCamera* copy = orbit->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->getDuration(), 2.0f);
    copy->startWithTarget(node);
    copy->update(0.5f);
    expectNear(eyeDirection(*copy), Vec3(1, 0, 0));

    // A plain camera is made directly; it keeps the default vectors and its clone has them too.
    auto* camera = new ActionCamera();
    expectNear(camera->getEye(), Vec3(0, 0, FLT_EPSILON), 0);
    expectNear(camera->getUp(), Vec3(0, 1, 0), 0);
    camera->setEye(1, 2, 3); // without a target only the vector changes
    ActionCamera* cameraCopy = camera->clone();
    expectNear(cameraCopy->getEye(), Vec3(0, 0, FLT_EPSILON), 0);
    camera->release();
}

} // namespace
} // namespace mica
