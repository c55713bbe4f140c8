/*
 * Renders a scene through a GL context and checks which camera pass draws which node, what one
 * director frame draws and in what order, and how lit meshes are shaded and batched. The fixture's
 * SetUp prepares the GL state, its cache and the renderer; the tests then queue commands, which
 * run only when the renderer renders. Two tests read the order from the fixture's log, which probe
 * nodes fill as their commands run. The mesh test checks pixels, draw counts and a golden image
 * instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "3d/Light.h"
#include "core/base/Clock.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/math/Mat4.h"
#include "core/math/Vec4.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/MeshCommand.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "support/GLTestContext.h"
#include "support/GoldenImage.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

constexpr int kFrame = 64;

// A node that queues a custom command writing its name and the camera of the pass that drew it.
class Probe : public Node {
public:
    // The probe keeps the bare log pointer, so the log has to outlive it. It is autoreleased: a
    // caller that wants to keep it must add it to a parent or retain it.
    static Probe* create(std::vector<std::string>* log, const std::string& name)
    {
        auto* probe = new Probe();
        probe->m_log = log;
        probe->setName(name);
        probe->autorelease();
        return probe;
    }
    void draw(Renderer* renderer, const Mat4&, uint32_t) override
    {
        m_command.init(0);
        // Runs when the renderer reaches the command, not while draw() queues it, so the flag
        // logged is that of the camera visiting at that later moment.
        m_command.func = [this] {
            const Camera* camera = Camera::getVisitingCamera();
            m_log->push_back(getName() + "@" + (camera ? std::to_string(camera->getCameraFlag()) : "none"));
        };
        // The renderer is given the address of a member, so the probe must stay alive until the
        // queue has been rendered.
        renderer->addCommand(&m_command);
    }

private:
    std::vector<std::string>* m_log{nullptr};
    CustomCommand m_command;
};

class SceneRenderTest : public test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        test::RunningSceneFixture::SetUp();
        test::glTestContext();
        // The cache must forget what an earlier test set, or it could skip a GL call that is
        // needed now.
        GL::invalidateStateCache();
        Configuration::getInstance()->gatherGPUInfo();
        renderer = director->getRenderer();
        renderer->initGLView();
        glCheck(glViewport(0, 0, kFrame, kFrame));
    }
    void TearDown() override
    {
        Camera::setVisitingCamera(nullptr);
        GL::enableVertexAttribs(0);
        test::RunningSceneFixture::TearDown();
        // The programs go after the base teardown, and the state cache is cleared after them,
        // since GL may hand out a deleted program's name again.
        GLProgramCache::destroyInstance();
        GL::invalidateStateCache();
    }

    Renderer* renderer{nullptr};
    std::vector<std::string> drawn;
};

TEST_F(SceneRenderTest, EachCameraDrawsWhatItsMaskSelectsDefaultCameraLast)
{
    Camera* user = Camera::createOrthographic(kFrame, kFrame, -1, 1);
    user->setCameraFlag(CameraFlag::USER1);
    scene->addChild(user);
    Probe* both = Probe::create(&drawn, "both");
    // 3 is 1 | 2: the default camera (flag 1) and USER1 (flag 2) both select the node, so it is
    // drawn once in each pass.
    both->setCameraMask(3);
    Probe* defaultOnly = Probe::create(&drawn, "default");
    Probe* userOnly = Probe::create(&drawn, "user");
    userOnly->setCameraMask(2);
    scene->addChild(both);
    scene->addChild(defaultOnly);
    scene->addChild(userOnly);
    ASSERT_EQ(scene->getCameras().size(), 2u);
    // The default camera is first in this list and still draws last, so the list order is not the
    // drawing order.
    EXPECT_EQ(scene->getCameras().front(), scene->getDefaultCamera());

    scene->render(renderer);
    // Each pass ends in a render, so its commands run while its camera is the visiting one.
    EXPECT_EQ(drawn, (std::vector<std::string>{"both@2", "user@2", "both@1", "default@1"}));
    EXPECT_EQ(Camera::getVisitingCamera(), nullptr);

    // A second camera with the default flag draws nothing of its own; a camera that left no longer draws.
    drawn.clear();
    Camera* secondDefault = Camera::create();
    scene->addChild(secondDefault);
    user->removeFromParent();
    EXPECT_EQ(user->getRegisteredScene(), nullptr);
    scene->render(renderer);
    EXPECT_EQ(drawn, (std::vector<std::string>{"both@1", "default@1"}));
}

TEST_F(SceneRenderTest, TheDirectorsFrameRendersTheSceneThenTheNotificationNode)
{
    // With a manual clock both frames get the same step of 1/60 s, whatever the speed of the
    // machine.
    Clock::setManual(true);
    scene->addChild(Probe::create(&drawn, "scene node"));
    // This node is not part of the scene: it is drawn after the camera passes, when no camera is
    // visiting, hence the "@none" below.
    director->setNotificationNode(Probe::create(&drawn, "notification"));
    Clock::advanceSeconds(1.0 / 60);
    director->mainLoop();
    Clock::advanceSeconds(1.0 / 60);
    director->mainLoop();
    EXPECT_EQ(drawn, (std::vector<std::string>{"scene node@1", "notification@none", "scene node@1",
                                               "notification@none"}));
    // The director and the clock are shared with other tests. The node has to go because its log
    // is a member of this fixture.
    director->setNotificationNode(nullptr);
    Clock::setManual(false);
}

// A square of two triangles facing +z with normals, in one interleaved buffer.
struct LitSquare {
    VertexBuffer* vertices{nullptr};
    IndexBuffer* indices{nullptr};

    LitSquare(float x, float y, float size)
    {
        const float v[] = {x, y, 0, 0, 0, 1,
                           x + size, y, 0, 0, 0, 1,
                           x + size, y + size, 0, 0, 0, 1,
                           x, y + size, 0, 0, 0, 1};
        // Both triangles run counter-clockwise seen from +z, which GL takes as the front by
        // default, so they survive the face culling the test turns on.
        const unsigned short i[] = {0, 1, 2, 0, 2, 3};
        vertices = VertexBuffer::create(6 * sizeof(float), 4);
        indices = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, 6);
        vertices->updateVertices(v, 4, 0);
        indices->updateIndices(i, 6, 0);
    }
};

TEST_F(SceneRenderTest, MeshLitByOneDirectionalLight)
{
    Mat4 projection;
    // One unit is one pixel of the 64 x 64 viewport, so the squares' coordinates serve directly as
    // the pixel positions read back later.
    Mat4::createOrthographicOffCenter(0, kFrame, 0, kFrame, -1024, 1024, &projection);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_3D_POSITION_NORMAL);
    ASSERT_NE(program, nullptr);
    GLProgramState* state = GLProgramState::create(program);
    // Each vertex is six floats, 24 bytes: the position at offset 0, the normal at offset 12.
    state->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                                  reinterpret_cast<GLvoid*>(0));
    state->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_NORMAL, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                                  reinterpret_cast<GLvoid*>(3 * sizeof(float)));

    LitSquare left(8, 16, 20), right(36, 16, 20);
    // The light shines straight at the squares (along -z) at half intensity.
    DirectionLight* light = DirectionLight::create(Vec3(0, 0, -1), Color3B(255, 255, 255));
    light->setIntensity(0.5f);
    scene->addChild(light);
    ASSERT_EQ(scene->getLights().size(), 1u);

    MeshCommand leftMesh, rightMesh;
    // The command is queued by address and must live until render(). Its material ID is made from
    // the state, both buffers and the blend mode, so commands that agree in these can share a
    // batch.
    auto queue = [&](MeshCommand& command, LitSquare& square, unsigned int lightMask) {
        command.init(0, 0, state, BlendFunc::DISABLE, square.vertices->getVBO(), square.indices->getVBO(),
                     GL_TRIANGLES, GL_UNSIGNED_SHORT, 6, Mat4::IDENTITY);
        command.genMaterialID(0, state, square.vertices->getVBO(), square.indices->getVBO(), BlendFunc::DISABLE);
        command.setCullFaceEnabled(true);
        command.setDepthTestEnabled(true);
        command.setDisplayColor(Vec4(1, 0.5f, 0, 1));
        command.setLightMask(lightMask);
        renderer->addCommand(&command);
    };
    auto frame = [&] {
        glCheck(glClearColor(0, 0, 0, 1));
        glCheck(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
        // Reset inside the frame, so the count checked afterwards is that of the last frame,
        // however often the golden check runs it.
        renderer->resetDrawCounters();
        // The right square's mask does not match the light: only the (absent) ambient light counts.
        queue(leftMesh, left, 1);
        queue(rightMesh, right, 2);
        renderer->render();
    };
    EXPECT_TRUE(test::renderedFrameMatchesGolden("renderer/gl/goldens/lit_mesh.png", kFrame, kFrame, 2, frame,
                                                 {3, 0.002}));
    EXPECT_EQ(renderer->getDrawCallCount(), 2);
    EXPECT_NE(leftMesh.getMaterialID(), rightMesh.getMaterialID()) << "different buffers";

    const auto at = [](int x, int y) {
        const std::vector<uint8_t> p = test::glTestContext().readPixels(x, y, 1, 1);
        // Widened to int so that a failed check prints numbers rather than characters.
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    // Centre of the left square, which covers x 8 to 28 and y 16 to 36. The light meets it head
    // on, so red is 1 * 0.5 * 255 = 127.5 and green is 0.5 * 0.5 * 255 = 63.75.
    const std::vector<int> lit = at(18, 26);
    EXPECT_NEAR(lit[0], 128, 3);
    EXPECT_NEAR(lit[1], 64, 3);
    EXPECT_NEAR(lit[2], 0, 3);
    EXPECT_EQ(at(46, 26), (std::vector<int>{0, 0, 0, 255})) << "unlit: no ambient light, black";
    EXPECT_FALSE(glCheck(glIsEnabled(GL_CULL_FACE))) << "the batch restored the render state";
    EXPECT_FALSE(glCheck(glIsEnabled(GL_DEPTH_TEST)));

    // Two meshes of one buffer pair, program state and blend share one batch: the second draws
    // with the vertex state the first bound, moved by its own matrix.
    Mat4 moved;
    // 28 is 36 - 8, the distance between the two squares: the left one's centre at x = 18 lands on
    // 46.
    Mat4::createTranslation(28, 0, 0, &moved);
    MeshCommand again;
    glCheck(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
    renderer->resetDrawCounters();
    queue(leftMesh, left, 1);
    queue(again, left, 1);
    // The command is already queued, but by address, so this second init still sets the matrix it
    // is drawn with. The buffers, state and blend mode stay the same, and so does the material ID.
    again.init(0, 0, state, BlendFunc::DISABLE, left.vertices->getVBO(), left.indices->getVBO(), GL_TRIANGLES,
               GL_UNSIGNED_SHORT, 6, moved);
    EXPECT_EQ(leftMesh.getMaterialID(), again.getMaterialID());
    renderer->render();
    // Sharing a batch saves state setup, not draws: each mesh still has its own call.
    EXPECT_EQ(renderer->getDrawCallCount(), 2);
    EXPECT_NEAR(at(46, 26)[0], 128, 3) << "the batched second mesh is drawn";

    light->removeFromParent();
    EXPECT_TRUE(scene->getLights().empty());
}

} // namespace
} // namespace mica
