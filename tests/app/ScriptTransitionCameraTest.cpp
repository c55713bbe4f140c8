#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ScriptedGameTest.h"
#include "core/base/Clock.h"
#include "platform/linux/GLViewImpl.h"
#include "support/GoldenImage.h"

namespace mica {
namespace {

/// A game written in Lua whose level scrolls on its own camera, changed through each transition
/// at the host's frame rate.
class ScriptTransitionCameraTest : public test::ScriptedGameTest {
protected:
    void SetUp() override
    {
        test::ScriptedGameTest::SetUp();
        // Frames 1/60 s apart whatever the machine's speed.
        Clock::setManual(true);
    }
    void TearDown() override
    {
        test::ScriptedGameTest::TearDown();
        Clock::setManual(false);
    }
    void hostFrames(int count)
    {
        for (int i = 0; i < count; ++i) {
            Clock::advanceSeconds(1.0 / FrameDriver::kRefreshRate);
            FrameDriver::getInstance()->tick();
        }
    }
};

// The level: a field with a marker seen through an orthographic camera moved to (120, 60) (or the
// same field moved instead, on the default camera), a HUD square, and a minimap that a draw
// handler fills each frame by drawing a marker and a node of the world into a render texture.
constexpr const char* kLevel = R"(
function level(fill, marker, onScreen)
    local size = mc.Director:getInstance():getWinSize()
    local w, h = size.width, size.height
    local lookX, lookY = 120 + w / 2, 60 + h / 2
    local s = mc.Scene:create()
    local world = mc.Node:create()
    local field = mc.LayerColor:create(fill, 3 * w, 3 * h)
    field:setPosition(lookX - 1.5 * w, lookY - 1.5 * h)
    world:addChild(field)
    local square = mc.LayerColor:create(marker, 40, 40)
    square:setPosition(lookX - w / 2 + 20, lookY - h / 2 + 20)
    world:addChild(square)
    s:addChild(world)
    local rt = mc.RenderTexture:create(64, 64)
    local copy = mc.LayerColor:create(marker, 32, 32)
    copy:retain()
    -- A world node off the window, drawn again into the minimap while its pass draws.
    local far = mc.LayerColor:create(marker, 16, 16)
    far:setPosition(40, 8)
    world:addChild(far)
    local handler = mc.GLNode:create()
    handler:registerScriptDrawHandler(function()
        rt:beginWithClear(0, 0, 0, 1)
        copy:visit()
        far:visit()
        rt:endToLua()
    end)
    world:addChild(handler)
    s:registerScriptHandler(function(event) if event == 'cleanup' then copy:release() end end)
    if onScreen then
        world:setPosition(-120, -60)
    else
        local camera = mc.Camera:createOrthographic(w, h, -1024, 1024)
        camera:setPosition3D({x = 120, y = 60, z = 0})
        camera:setCameraFlag(2)
        s:addChild(camera)
        world:setCameraMask(2, true)
    end
    local hud = mc.LayerColor:create({r = 255, g = 255, b = 0, a = 255}, 30, 30)
    hud:setPosition(w - 40, h - 40)
    s:addChild(hud)
    rt:setPosition(w - 40, 40)
    s:addChild(rt)
    return s
end
)";

// The flips are left out: at the host's 3D projection a camera's picture turns as a flat picture,
// in front of the HUD's depth, while a world on the default camera turns cut by the view's planes.
TEST_F(ScriptTransitionCameraTest, ALevelOnAGameCameraChangesAsTheScreenShowedIt)
{
    ASSERT_EQ(run(kLevel), "");
    const char* kinds[] = {
        "mc.TransitionSlideInL:create(1, b)", "mc.TransitionMoveInR:create(1, b)",
        "mc.TransitionFade:create(1, b)",
        "mc.TransitionShrinkGrow:create(1, b)", "mc.TransitionSplitCols:create(1, b)",
        "mc.TransitionCrossFade:create(1, b)", "mc.TransitionProgressRadialCCW:create(1, b)",
        "mc.TransitionTurnOffTiles:create(1, b)", "mc.TransitionFadeTR:create(1, b)",
        "mc.TransitionPageTurn:create(1, b, false)",
    };
    const int width = static_cast<int>(controller->getView()->getWidth());
    const int height = static_cast<int>(controller->getView()->getHeight());
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        const auto play = [&](bool onScreen) {
            const std::string road = onScreen ? "true" : "false";
            std::vector<std::vector<uint8_t>> frames;
            EXPECT_EQ(run("mc.Director:getInstance():replaceScene(level({r = 255, g = 0, b = 0, a = 255}, "
                          "{r = 0, g = 0, b = 255, a = 255}, " + road + "))"),
                      "");
            hostFrames(2);
            frames.push_back(controller->getGLView()->readPixels());
            std::srand(7);
            EXPECT_EQ(run("local b = level({r = 0, g = 255, b = 0, a = 255}, {r = 255, g = 255, b = 255, a = 255}, " +
                          road + ") mc.Director:getInstance():replaceScene(" + kind + ")"),
                      "");
            for (int i = 0; i < 5; ++i) {
                hostFrames(9);
                frames.push_back(controller->getGLView()->readPixels());
            }
            hostFrames(30);
            frames.push_back(controller->getGLView()->readPixels());
            return frames;
        };
        const std::vector<std::vector<uint8_t>> expected = play(true);
        const std::vector<std::vector<uint8_t>> seen = play(false);
        ASSERT_EQ(expected.size(), seen.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            std::string name = std::string("script-transition-camera/") + kind + "_" + std::to_string(i);
            for (char& c : name)
                if (c == ' ' || c == '(' || c == ')' || c == ',' || c == ':' || c == '.')
                    c = '_';
            EXPECT_TRUE(test::framesMatch(name, width, height, expected[i], seen[i], {8, 0.01})) << "frame " << i;
        }
    }
}

} // namespace
} // namespace mica
