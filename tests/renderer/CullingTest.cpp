/*
 * Checks Renderer::checkVisibility against a 480 by 320 window: which nodes are culled, for which
 * cameras, and that answers given inside a visibility pass, with or without a cache, equal those
 * given outside one. The visiting camera is global state that decides whether culling applies, so
 * the tests set it before asking. A last test checks that the default camera's matrices and
 * position follow the director's projection.
 */
#include <gtest/gtest.h>

#include "core/frame/Director.h"
#include "core/frame/GLView.h"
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
        // The director keeps its own reference to the view, so the one from new is released here.
        auto* view = new SizedView(480, 320);
        director->setOpenGLView(view);
        view->release();
    }
    void TearDown() override
    {
        // The visiting camera is a static pointer; it is cleared before the base class takes down
        // the scene that owns the default camera.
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
    // The quarter turn sends the width upwards and the height to the left of the origin. The
    // origin at 520 is outside the window, yet 470 to 480 is visible, so testing the untransformed
    // size would cull it wrongly.
    turned.m[12] = 520; // a 100x50 node turned a quarter: 50 wide, from x = 470 to 520
    // At x = -90, ten points of the 100 remain in view. At x = 480 the node shares just an edge
    // with the window, which does not count as visible.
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
    // The same position is culled as "far below" under the default camera.
    EXPECT_TRUE(renderer->checkVisibility(at(10, -500), size)) << "no culling for other cameras";
}

TEST_F(CullingTest, APassAnswersAsTheLookUpDoes)
{
    // Inside a camera's pass the decision and the window are taken once, at its start: every
    // answer must be the one the look-up outside a pass gives, and a pass that ended must not
    // linger into what follows.
    Renderer* renderer = director->getRenderer();
    const Size size(100, 50);
    std::vector<Mat4> transforms;
    // The values straddle the window's edges. For an unturned node 100 wide, x = -99 leaves one
    // point inside and -101 none, while 479 and 481 lie either side of the right edge.
    for (float x : {-200.0f, -99.0f, -101.0f, 10.0f, 429.0f, 431.0f, 479.0f, 481.0f}) {
        for (float y : {-30.0f, -24.0f, 10.0f, 344.0f, 346.0f}) {
            Mat4 m;
            Mat4::createRotationZ(0.4f, &m);
            m.m[12] = x;
            m.m[13] = y;
            transforms.push_back(m);
            Mat4::createTranslation(x, y, 0, &m);
            transforms.push_back(m);
            // With x scaled by -2 the node extends 200 points to the left of its origin, so its
            // bounds must not assume a positive scale.
            m.m[0] = -2; // mirrored and stretched
            transforms.push_back(m);
        }
    }
    Camera* user = Camera::create();
    user->setCameraFlag(2);
    // The null camera is included because the pass must agree with the look-up when no camera is
    // being visited as well.
    for (const Camera* camera : {static_cast<const Camera*>(scene->getDefaultCamera()),
                                 static_cast<const Camera*>(user), static_cast<const Camera*>(nullptr)}) {
        Camera::setVisitingCamera(camera);
        // Each case also moved and shrunk, as a node that keeps a cache sees it next.
        const Size small(10, 4);
        auto moved = [](Mat4 m) {
            m.m[12] += 30;
            return m;
        };
        // Gathered before beginVisibilityPass, since the same calls inside the pass would use its
        // stored decision and so prove nothing.
        std::vector<bool> lookedUp, movedLookedUp;
        for (const Mat4& m : transforms) {
            lookedUp.push_back(renderer->checkVisibility(m, size));
            movedLookedUp.push_back(renderer->checkVisibility(moved(m), small));
        }
        renderer->beginVisibilityPass();
        // One cache serves the whole loop, so it always holds the answer for an earlier transform
        // or size. A stale answer would show up as a mismatch.
        Renderer::VisibilityCache cache;
        for (std::size_t i = 0; i < transforms.size(); ++i) {
            EXPECT_EQ(renderer->checkVisibility(transforms[i], size), lookedUp[i]) << "case " << i;
            EXPECT_EQ(renderer->checkVisibility(transforms[i], size, &cache), lookedUp[i]) << "cached, case " << i;
            EXPECT_EQ(renderer->checkVisibility(moved(transforms[i]), size, &cache),
                      renderer->checkVisibility(moved(transforms[i]), size))
                << "cached, moved, case " << i;
            // The transform is the same as in the check before and only the size differs, so the
            // cache has to compare the size too.
            EXPECT_EQ(renderer->checkVisibility(moved(transforms[i]), small, &cache), movedLookedUp[i])
                << "cached, shrunk, case " << i;
        }
        renderer->endVisibilityPass();
    }
    // After the pass: another camera and a new window size are seen at once.
    Camera::setVisitingCamera(scene->getDefaultCamera());
    renderer->beginVisibilityPass();
    // The camera changes while the pass is still open. Once it ends, the user camera must count,
    // so the node far below is reported visible.
    Camera::setVisitingCamera(user);
    renderer->endVisibilityPass();
    Mat4 below;
    Mat4::createTranslation(10, -500, 0, &below);
    EXPECT_TRUE(renderer->checkVisibility(below, size));
    Camera::setVisitingCamera(scene->getDefaultCamera());
    Mat4 right;
    Mat4::createTranslation(600, 10, 0, &right);
    EXPECT_FALSE(renderer->checkVisibility(right, size));
    // x = 600 lies beyond a window 480 wide but within one of 960, so the answer must turn to
    // visible as soon as the view is replaced.
    auto* wide = new SizedView(960, 320);
    director->setOpenGLView(wide);
    wide->release();
    EXPECT_TRUE(renderer->checkVisibility(right, size));
}

TEST_F(CullingTest, DefaultCameraFollowsTheProjection)
{
    director->setProjection(Director::Projection::_2D);
    Camera* camera = scene->getDefaultCamera();
    Mat4 ortho;
    // In 2D the camera adds no view transform, and one unit is one point of the window, with the
    // origin at the bottom left.
    Mat4::createOrthographicOffCenter(0, 480, 0, 320, -1024, 1024, &ortho);
    EXPECT_EQ(camera->getProjectionMatrix(), ortho);
    EXPECT_EQ(camera->getViewMatrix(), Mat4::IDENTITY);

    director->setProjection(Director::Projection::_3D);
    // In 3D the camera stands over the window's centre, (480 / 2, 320 / 2), at the director's eye
    // distance.
    const Vec3 eye = camera->getPosition3D();
    EXPECT_FLOAT_EQ(eye.x, 240);
    EXPECT_FLOAT_EQ(eye.y, 160);
    EXPECT_FLOAT_EQ(eye.z, director->getZEye());
    // Looking straight down -z at the window's centre.
    const Mat4& world = camera->getNodeToWorldTransform();
    // Elements 8 to 10 hold the camera's own z axis in world space; (0, 0, 1) means it is not
    // tilted.
    EXPECT_NEAR(world.m[8], 0, 1e-4);
    EXPECT_NEAR(world.m[9], 0, 1e-4);
    EXPECT_NEAR(world.m[10], 1, 1e-4);
}

} // namespace
} // namespace mica
