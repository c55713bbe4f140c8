#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "3d/BillBoard.h"
#include "core/frame/Director.h"
#include "renderer/gl/SpriteGLFixture.h"
#include "scene/Camera.h"
#include "support/GoldenImage.h"
#include "support/SizedView.h"

namespace mica {
namespace {

Vec3 column(const Mat4& m, int c)
{
    return Vec3(m.m[c * 4], m.m[c * 4 + 1], m.m[c * 4 + 2]);
}

Vec3 unit(Vec3 v)
{
    v.normalize();
    return v;
}

void expectNear(const Vec3& actual, const Vec3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

class BillBoardTest : public test::SpriteGLFixture {
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        texture = makeTexture(4, 2, [](int x, int) {
            return x < 2 ? Color4B(255, 0, 0, 255) : Color4B(0, 0, 255, 255);
        });
    }
    void TearDown() override
    {
        Camera::setVisitingCamera(nullptr);
        renderer->clean();
        SpriteGLFixture::TearDown();
    }

    /// Draws `billboard` with `transform` while `camera` visits.
    void drawWith(BillBoard* billboard, const Camera* camera, const Mat4& transform)
    {
        Camera::setVisitingCamera(camera);
        billboard->draw(renderer, transform, Node::FLAGS_TRANSFORM_DIRTY);
        Camera::setVisitingCamera(nullptr);
    }

    /// Draws with the billboard's own node-to-world transform as the draw transform.
    void drawWith(BillBoard* billboard, const Camera* camera)
    {
        drawWith(billboard, camera, billboard->getNodeToWorldTransform());
    }

    static Camera* cameraAt(const Vec3& position, const Vec3& target)
    {
        Camera* camera = Camera::createPerspective(60.0f, 1.0f, 1.0f, 1000.0f);
        camera->setPosition3D(position);
        camera->lookAt(target);
        return camera;
    }

    Texture2D* texture{nullptr};
};

TEST_F(BillBoardTest, CreatorsAndModes)
{
    BillBoard* empty = BillBoard::create();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getMode(), BillBoard::Mode::VIEW_POINT_ORIENTED);
    EXPECT_EQ(empty->getAnchorPoint(), Vec2(0.5f, 0.5f));
    BillBoard* plane = BillBoard::createWithTexture(texture, BillBoard::Mode::VIEW_PLANE_ORIENTED);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->getMode(), BillBoard::Mode::VIEW_PLANE_ORIENTED);
    EXPECT_EQ(plane->getTexture(), texture);
    EXPECT_EQ(plane->getContentSize(), Size(4, 2));
    EXPECT_EQ(BillBoard::create("no/such/file.png"), nullptr);
    EXPECT_EQ(BillBoard::create("no/such/file.png", Rect(0, 0, 2, 2), BillBoard::Mode::VIEW_PLANE_ORIENTED),
              nullptr);
}

TEST_F(BillBoardTest, FacingTheCamera)
{
    // The quad's z column points back at the camera (mode 0) or along the camera's z axis (mode 1).
    const Vec3 camPos(30, 20, 50);
    Camera* camera = cameraAt(camPos, Vec3(0, 0, 0));
    const Vec3 camZ = unit(column(camera->getNodeToWorldTransform(), 2));
    struct Case {
        BillBoard::Mode mode;
        Vec3 position;
        Vec3 expectedZ;
    };
    const Case cases[] = {
        {BillBoard::Mode::VIEW_POINT_ORIENTED, Vec3(0, 0, 0), unit(camPos)},
        {BillBoard::Mode::VIEW_POINT_ORIENTED, Vec3(10, -5, 3), unit(camPos - Vec3(10, -5, 3))},
        {BillBoard::Mode::VIEW_PLANE_ORIENTED, Vec3(0, 0, 0), camZ},
        {BillBoard::Mode::VIEW_PLANE_ORIENTED, Vec3(10, -5, 3), camZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        BillBoard* billboard = BillBoard::createWithTexture(texture, c.mode);
        billboard->setPosition3D(c.position);
        billboard->setRotation3D(Vec3(40, 25, 0)); // replaced by the facing
        drawWith(billboard, camera);
        const Mat4& b = billboard->getBillBoardTransform();
        expectNear(unit(column(b, 2)), c.expectedZ, "normal");
        // The anchor (the quad's centre) stays where the node puts it.
        Vec3 centre;
        b.transformPoint(Vec3(2, 1, 0), &centre);
        expectNear(centre, c.position, "anchor");
        // Right-handed and orthogonal, the up axis in the camera's up plane.
        EXPECT_NEAR(column(b, 0).dot(column(b, 1)), 0.0f, 1e-4f);
        EXPECT_NEAR(column(b, 0).dot(column(b, 2)), 0.0f, 1e-4f);
        const Vec3 camY = unit(column(camera->getNodeToWorldTransform(), 1));
        EXPECT_NEAR(column(b, 0).dot(camY), 0.0f, 1e-4f) << "no roll: the quad's x axis is level for the camera";
        EXPECT_GT(column(b, 1).dot(column(camera->getNodeToWorldTransform(), 1)), 0.0f);
    }
    renderer->clean();
}

TEST_F(BillBoardTest, ScaleAndRollAreKept)
{
    Camera* camera = cameraAt(Vec3(0, 0, 50), Vec3(0, 0, 0));
    BillBoard* billboard = BillBoard::createWithTexture(texture);
    billboard->setScaleX(2.0f);
    billboard->setScaleY(3.0f);
    billboard->setRotation3D(Vec3(0, 0, 30)); // clockwise on screen
    drawWith(billboard, camera);
    const Mat4& b = billboard->getBillBoardTransform();
    EXPECT_NEAR(column(b, 0).length(), 2.0f, 1e-4f);
    EXPECT_NEAR(column(b, 1).length(), 3.0f, 1e-4f);
    EXPECT_NEAR(column(b, 2).length(), 1.0f, 1e-4f);
    // The camera looks down -z unrotated, so the facing is the node's own rotation about z.
    Mat4 expected = billboard->getNodeToWorldTransform();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(b.m[i], expected.m[i], 1e-4f) << i;

    // Under a camera rolled by 90°, the same billboard keeps its roll relative to the camera's up.
    Camera* rolled = cameraAt(Vec3(0, 0, 50), Vec3(0, 0, 0));
    rolled->lookAt(Vec3(0, 0, 0), Vec3(-1, 0, 0));
    drawWith(billboard, rolled);
    const Vec3 up = unit(column(b, 1));
    const Vec3 camUp = unit(column(rolled->getNodeToWorldTransform(), 1));
    EXPECT_NEAR(up.dot(camUp), std::cos(30.0f * 3.14159265f / 180.0f), 1e-4f);
    renderer->clean();
}

TEST_F(BillBoardTest, CameraAtTheAnchorFacesAlongTheCameraAxis)
{
    Camera* camera = cameraAt(Vec3(5, 5, 5), Vec3(0, 0, 0));
    BillBoard* billboard = BillBoard::createWithTexture(texture);
    billboard->setPosition3D(Vec3(5, 5, 5));
    drawWith(billboard, camera);
    const Mat4& b = billboard->getBillBoardTransform();
    for (float v : b.m)
        EXPECT_TRUE(std::isfinite(v));
    expectNear(unit(column(b, 2)), -unit(column(camera->getNodeToWorldTransform(), 2)), "fallback normal");
    renderer->clean();
}

TEST_F(BillBoardTest, FacingIsCachedUntilCameraTransformOrModeChanges)
{
    Camera* camera = cameraAt(Vec3(0, 0, 50), Vec3(0, 0, 0));
    BillBoard* billboard = BillBoard::createWithTexture(texture);
    const Mat4 transform = billboard->getNodeToWorldTransform();
    drawWith(billboard, camera, transform);
    const Mat4 first = billboard->getBillBoardTransform();
    // The roll is read from the node but the cache is keyed on the draw transform: a rotation
    // that the draw transform does not show is picked up only by a forced recomputation.
    billboard->setRotation3D(Vec3(0, 0, 90));
    drawWith(billboard, camera, transform);
    EXPECT_EQ(billboard->getBillBoardTransform(), first) << "nothing moved: the cached facing is used";
    billboard->setMode(billboard->getMode());
    drawWith(billboard, camera, transform);
    EXPECT_NE(billboard->getBillBoardTransform(), first) << "setMode to the same mode recomputes";
    const Mat4 second = billboard->getBillBoardTransform();
    camera->setPosition3D(Vec3(0, 10, 50));
    drawWith(billboard, camera, transform);
    EXPECT_NE(billboard->getBillBoardTransform(), second) << "a moved camera recomputes";
    renderer->clean();
}

TEST_F(BillBoardTest, QueuedTransparentAtItsDepthInView)
{
    Camera* camera = cameraAt(Vec3(0, 0, 10), Vec3(0, 0, 0));
    BillBoard* near = BillBoard::createWithTexture(texture);
    BillBoard* far = BillBoard::createWithTexture(texture);
    near->setPosition3D(Vec3(0, 0, -5));
    far->setPosition3D(Vec3(3, 0, -30));
    Camera::setVisitingCamera(camera);
    near->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    far->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    Camera::setVisitingCamera(nullptr);
    EXPECT_NEAR(near->getDepthInView(), 15.0f, 1e-3f);
    // The depth is taken at the quad's turned corner, a little off the anchor's 40.
    EXPECT_NEAR(far->getDepthInView(), 40.0f, 0.5f);
    EXPECT_GT(far->getDepthInView(), near->getDepthInView());
    renderer->clean();
}

TEST_F(BillBoardTest, WithoutAVisitingCameraItFacesTheRunningScenesCamera)
{
    // Outside a camera pass (a render texture drawn from the update) it faces the camera the
    // running scene is drawn with: at the 2D projection an orthographic one, whose rays are
    // parallel, so that a point-oriented billboard lies flat as on screen.
    auto* view = new test::SizedView(kFrame, kFrame);
    director->setOpenGLView(view);
    view->release();
    director->setProjection(Director::Projection::_2D);
    BillBoard* billboard = BillBoard::createWithTexture(texture);
    billboard->setPosition(32, 32);
    billboard->setScale(8);
    billboard->setRotation3D(Vec3(0, 0, 0));
    ASSERT_EQ(Camera::getVisitingCamera(), nullptr);
    drawFrame(billboard);
    EXPECT_EQ(pixel(20, 32), (test::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(44, 32), (test::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(32, 45), (test::Rgba{0, 0, 0, 255}));
}

TEST_F(BillBoardTest, RotatedCameraGolden)
{
    // Billboards on a ring, seen by a camera above and to the side whose up is tilted: each
    // quad must face it, keep its width (the left half red, the right blue) and its roll.
    Texture2D* ring = makeTexture(4, 4, [](int x, int y) {
        if (y == 0)
            return Color4B(255, 255, 255, 255); // top row: shows which way is up
        return x < 2 ? Color4B(255, 60, 60, 255) : Color4B(60, 60, 255, 255);
    });
    Camera* camera = cameraAt(Vec3(20, 30, 40), Vec3(0, 0, 0));
    camera->lookAt(Vec3(0, 0, 0), Vec3(0.3f, 1, 0));
    Node* root = Node::create();
    for (int i = 0; i < 6; ++i) {
        const float angle = static_cast<float>(i) * 3.14159265f / 3.0f;
        BillBoard* billboard = BillBoard::createWithTexture(
            ring, i % 2 ? BillBoard::Mode::VIEW_PLANE_ORIENTED : BillBoard::Mode::VIEW_POINT_ORIENTED);
        billboard->setPosition3D(Vec3(20 * std::cos(angle), 0, 20 * std::sin(angle)));
        billboard->setScale(3.0f);
        if (i == 2)
            billboard->setScaleX(5.0f);
        if (i == 4)
            billboard->setRotation3D(Vec3(0, 0, 45));
        root->addChild(billboard);
    }
    EXPECT_TRUE(test::renderedFrameMatchesGolden("3d/goldens/billboards_rotated_camera.png", kFrame, kFrame, 1, [&] {
        Director* director = Director::getInstance();
        director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, camera->getViewProjectionMatrix());
        Camera::setVisitingCamera(camera);
        drawFrame(root);
        Camera::setVisitingCamera(nullptr);
        director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    }, {2, 0.01}));
}

} // namespace
} // namespace mica
