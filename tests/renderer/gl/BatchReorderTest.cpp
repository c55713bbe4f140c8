#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "SpriteGLFixture.h"
#include "core/frame/Director.h"
#include "core/math/Mat4.h"
#include "core/math/Vec4.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLStateCache.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GroupCommand.h"
#include "renderer/QuadCommand.h"
#include "renderer/Renderer.h"
#include "renderer/TrianglesCommand.h"

namespace mica {
namespace {

// One command of a scene: a rectangle x..x+w, y..y+h drawn as a quad ('q') or as two triangles
// ('t'), a custom command ('c') that draws nothing, or a group command whose queue takes the
// items up to the next ')' ('(').
struct Item {
    char kind;
    // 'a' and 'b': the colour program, opaque, under two blend functions (two materials);
    // 'u': a program state with a uniform of its own (material id 0); 'm': a program that
    // applies the model-view matrix again (it shows which command's matrix a run uses).
    char material;
    float x, y, w, h;
    Color4B colour;
    Mat4 modelView{Mat4::IDENTITY};
    // The first vertex's z.
    float z{0};
};

Item quad(char material, float x, float y, float w, float h, Color4B colour, const Mat4& modelView = Mat4::IDENTITY)
{
    return {'q', material, x, y, w, h, colour, modelView};
}

Item triangles(char material, float x, float y, float w, float h, Color4B colour)
{
    return {'t', material, x, y, w, h, colour};
}

Mat4 translated(float x, float y)
{
    Mat4 m;
    Mat4::createTranslation(x, y, 0, &m);
    return m;
}

const Color4B kRed(255, 0, 0, 255), kGreen(0, 255, 0, 255), kBlue(0, 0, 255, 255), kWhite(255, 255, 255, 255),
    kYellow(255, 255, 0, 255);

// Scenes drawn with the reordering off and on: the frames must be equal to the byte, and the
// reordered one must take the expected number of draws.
class BatchReorderTest : public test::SpriteGLFixture {
protected:
    struct Drawn {
        int64_t calls;
        std::vector<uint8_t> pixels;
    };

    void SetUp() override
    {
        test::SpriteGLFixture::SetUp();
        colorState = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP);
        modelViewState = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR);
        uniformState =
            GLProgramState::create(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR));
        ASSERT_NE(colorState, nullptr);
        ASSERT_NE(modelViewState, nullptr);
        ASSERT_NE(uniformState, nullptr);
        uniformState->setUniformVec4("u_color", Vec4(0, 0, 1, 1));
    }
    void TearDown() override
    {
        renderer->setReorderingEnabled(true);
        test::SpriteGLFixture::TearDown();
    }

    Drawn draw(const std::vector<Item>& items, bool reorder)
    {
        renderer->setReorderingEnabled(reorder);
        glCheck(glClearColor(0, 0, 0, 1));
        glCheck(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
        // Commands and their vertices stay in place until the render.
        std::vector<V3F_C4B_T2F_Quad> quads(items.size());
        std::vector<QuadCommand> quadCommands(items.size());
        std::vector<TrianglesCommand> triangleCommands(items.size());
        std::vector<CustomCommand> customCommands(items.size());
        std::vector<GroupCommand> groupCommands(items.size());
        static unsigned short indices[6] = {0, 1, 2, 3, 2, 1};
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            if (item.kind == 'c') {
                renderer->addCommand(&customCommands[i]);
                continue;
            }
            if (item.kind == '(') {
                groupCommands[i].init(0);
                renderer->addCommand(&groupCommands[i]);
                renderer->pushGroup(groupCommands[i].getRenderQueueID());
                continue;
            }
            if (item.kind == ')') {
                renderer->popGroup();
                continue;
            }
            quads[i] = colouredQuad(item.x, item.y, item.w, item.h, item.colour);
            quads[i].tl.vertices.z = item.z;
            GLProgramState* state = item.material == 'u' ? uniformState
                                    : item.material == 'm' ? modelViewState
                                                           : colorState;
            const BlendFunc blend = item.material == 'b' ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::DISABLE;
            if (item.kind == 'q') {
                quadCommands[i].init(0, 0, state, blend, &quads[i], 1, item.modelView);
                renderer->addCommand(&quadCommands[i]);
            } else {
                triangleCommands[i].init(0, 0, state, blend,
                                         {reinterpret_cast<V3F_C4B_T2F*>(&quads[i]), indices, 4, 6}, item.modelView);
                renderer->addCommand(&triangleCommands[i]);
            }
        }
        renderer->resetDrawCounters();
        renderer->render();
        renderer->setReorderingEnabled(true);
        return {renderer->getDrawCallCount(), frame()};
    }

    GLProgramState* colorState{nullptr};
    GLProgramState* modelViewState{nullptr};
    GLProgramState* uniformState{nullptr};
};

// Buttons on a grid of `columns` x `rows` cells of `cell` units: a red skin with a white title
// over its middle, skin and title in turn.
std::vector<Item> titledButtons(int columns, int rows, float cellWidth, float cellHeight)
{
    std::vector<Item> items;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const float x = cellWidth * static_cast<float>(column), y = cellHeight * static_cast<float>(row);
            items.push_back(quad('a', x, y, cellWidth - 1, cellHeight - 1, kRed));
            items.push_back(triangles('a', x + (cellWidth - 1) / 4, y + (cellHeight - 1) / 4, (cellWidth - 1) / 2,
                                      (cellHeight - 1) / 2, kWhite));
        }
    }
    return items;
}

// `count` squares of 2 units on a grid of 3 units, quads and triangles in turn (two materials).
std::vector<Item> alternatingSquares(int count)
{
    std::vector<Item> items;
    for (int i = 0; i < count; ++i) {
        const float x = 3.0f * static_cast<float>(i % 20), y = 3.0f * static_cast<float>(i / 20);
        items.push_back(i % 2 == 0 ? quad('a', x, y, 2, 2, kRed) : triangles('a', x, y, 2, 2, kWhite));
    }
    return items;
}

std::vector<Item> operator+(std::vector<Item> items, const std::vector<Item>& more)
{
    items.insert(items.end(), more.begin(), more.end());
    return items;
}

TEST_F(BatchReorderTest, MovesOnlyWhatCannotShow)
{
    struct Case {
        const char* name;
        std::vector<Item> items;
        int64_t draws;
        // Changes to the GL state or projection around both draws.
        std::function<void()> before{};
        std::function<void()> after{};
    };
    // Far from everything, of a third material: the last command of a stretch never moves.
    const Item tail = quad('b', 56, 56, 4, 4, kYellow);
    Mat4 turned = translated(10, 10);
    Mat4 rotation;
    Mat4::createRotationZ(3.14159265f / 4, &rotation);
    turned *= rotation;
    Mat4 doubled = translated(40, 20);
    doubled.m[0] = doubled.m[5] = 2;
    // A quarter turn moves 0..8 x 0..8 to 22..30 x 0..8, over the triangles at 24.
    Mat4 quarter = translated(30, 0);
    Mat4::createRotationZ(3.14159265f / 2, &rotation);
    quarter *= rotation;
    Mat4 bent;
    Mat4::createOrthographicOffCenter(0, kFrame, 0, kFrame, -1024, 1024, &bent);
    bent.m[3] = 0.001f;

    const std::vector<Case> cases = {
        {"skins and titles side by side", titledButtons(4, 4, 16, 16), 2},
        {"200 titled buttons in two draws", titledButtons(20, 10, 3, 6), 2},
        {"runs a hundred commands long", alternatingSquares(200) + std::vector<Item>{tail}, 3},
        {"not past a command far back that it overlaps",
         alternatingSquares(200) + std::vector<Item>{quad('a', 3.5f, 0.5f, 2, 2, kGreen), tail}, 4},
        {"not past a large command far back that it overlaps",
         std::vector<Item>{quad('a', 0, 40, 2, 2, kRed), triangles('a', 0, 30, 60, 8, kWhite)} + alternatingSquares(160)
             + std::vector<Item>{quad('a', 50, 36, 4, 4, kGreen), tail},
         4},
        {"a title over the next skin keeps it in place",
         {quad('a', 0, 0, 12, 12, kRed), triangles('a', 8, 2, 8, 8, kWhite), quad('a', 14, 0, 12, 12, kGreen), tail},
         4},
        {"touching, without a gap",
         {quad('a', 0, 0, 8, 8, kRed), triangles('a', 8, 0, 8, 8, kWhite), quad('a', 16, 0, 8, 8, kGreen), tail},
         4},
        {"less than a unit apart",
         {quad('a', 0, 0, 8, 8, kRed), triangles('a', 9, 0, 8, 8, kWhite), quad('a', 17.5f, 0, 8, 8, kGreen), tail},
         4},
        {"a unit apart",
         {quad('a', 0, 0, 8, 8, kRed), triangles('a', 9, 0, 8, 8, kWhite), quad('a', 18, 0, 8, 8, kGreen), tail},
         3},
        {"past a command of material 0 that it does not touch",
         {quad('a', 0, 0, 8, 8, kRed), quad('u', 12, 0, 8, 8, kWhite), quad('a', 24, 0, 8, 8, kGreen), tail},
         3},
        {"not past a command of material 0 that it overlaps",
         {quad('a', 0, 0, 8, 8, kRed), quad('u', 12, 0, 16, 8, kWhite), quad('a', 24, 0, 8, 8, kGreen), tail},
         4},
        {"never across a custom command",
         {quad('a', 0, 0, 8, 8, kRed), {'c', 0, 0, 0, 0, 0, kRed}, triangles('a', 12, 0, 8, 8, kWhite),
          quad('a', 24, 0, 8, 8, kGreen), tail},
         4},
        {"turned and scaled, apart",
         {quad('a', 0, 0, 8, 8, kRed, turned), triangles('a', 24, 0, 8, 8, kWhite), quad('a', 0, 0, 8, 8, kGreen, doubled),
          tail},
         3},
        {"turned onto the command before",
         {quad('a', 0, 0, 8, 8, kRed), triangles('a', 24, 0, 8, 8, kWhite), quad('a', 0, 0, 8, 8, kGreen, quarter),
          tail},
         4},
        {"a vertex off the plane",
         {quad('a', 0, 0, 8, 8, kRed), triangles('a', 12, 0, 8, 8, kWhite),
          {'q', 'a', 24, 0, 8, 8, kGreen, Mat4::IDENTITY, 2}, tail},
         4},
        {"a program that reads the model-view matrix, under matrices of their own",
         {quad('m', 0, 0, 8, 8, kRed, translated(2, 2)), triangles('a', 20, 0, 8, 8, kWhite),
          quad('m', 32, 0, 8, 8, kGreen, translated(4, 4)), tail},
         4},
        {"a program that reads the model-view matrix, under the identity",
         {quad('m', 0, 0, 8, 8, kRed), triangles('a', 20, 0, 8, 8, kWhite), quad('m', 32, 0, 8, 8, kGreen), tail},
         3},
        {"not into a run that began before the stretch and draws under a matrix of its own",
         // The group's last quad and the first one after it share a run drawn with the group's
         // matrix; the second one after it joining them would take that matrix too.
         {{'(', 0, 0, 0, 0, 0, kRed}, quad('m', 0, 0, 8, 8, kRed, translated(2, 2)), {')', 0, 0, 0, 0, 0, kRed},
          quad('m', 16, 0, 8, 8, kGreen), triangles('a', 28, 0, 8, 8, kWhite), quad('m', 40, 0, 8, 8, kBlue), tail},
         4},
        {"the last command of the queue",
         {quad('a', 0, 0, 8, 8, kRed), triangles('a', 12, 0, 8, 8, kWhite), quad('a', 24, 0, 8, 8, kGreen)},
         3},
        {"a projection that bends the plane",
         {quad('a', 0, 0, 8, 8, kRed), triangles('a', 12, 0, 8, 8, kWhite), quad('a', 24, 0, 8, 8, kGreen), tail},
         4,
         [&] {
             director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
             director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, bent);
         },
         [&] { director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION); }},
        {"the depth test on",
         {quad('a', 0, 0, 8, 8, kRed), triangles('a', 12, 0, 8, 8, kWhite), quad('a', 24, 0, 8, 8, kGreen), tail},
         4,
         [] { GL::setDepthTest(true); },
         [] { GL::setDepthTest(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before)
            c.before();
        const Drawn inOrder = draw(c.items, false);
        const Drawn reordered = draw(c.items, true);
        if (c.after)
            c.after();
        EXPECT_EQ(reordered.calls, c.draws);
        EXPECT_TRUE(reordered.pixels == inOrder.pixels) << "the reordered frame differs";
    }
}

TEST_F(BatchReorderTest, EachTitleStaysOverItsOwnSkin)
{
    // Two buttons whose skins are a unit apart: the second skin joins the first, and both titles
    // still cover their skins' middles.
    const std::vector<Item> items = {quad('a', 0, 0, 12, 12, kRed), triangles('a', 4, 4, 4, 4, kWhite),
                                     quad('a', 13, 0, 12, 12, kGreen), triangles('a', 17, 4, 4, 4, kBlue),
                                     quad('b', 56, 56, 4, 4, kYellow)};
    EXPECT_EQ(draw(items, true).calls, 3);
    EXPECT_EQ(pixel(6, 6), (test::Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel(19, 6), (test::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(14, 1), (test::Rgba{0, 255, 0, 255}));
}

} // namespace
} // namespace mica
