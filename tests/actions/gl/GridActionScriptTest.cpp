#include <gtest/gtest.h>

#include <string>

#include "actions/gl/GridTestFixture.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

// Grid actions made from Lua hand back the grid they make under the grid's own Lua type; a
// grid needs a window and a GL context, hence this suite.

namespace mica::test {
namespace {

class GridActionScriptTest : public GridTestFixture {
protected:
    void SetUp() override
    {
        GridTestFixture::SetUp();
        stack = LuaStack::create();
        ASSERT_NE(stack, nullptr);
        stack->retain();
    }
    void TearDown() override
    {
        if (stack)
            stack->release();
        GridTestFixture::TearDown();
    }

    std::string eval(const char* code)
    {
        lua_State* L = stack->getLuaState();
        const int top = lua_gettop(L);
        std::string result;
        if (luaL_loadstring(L, code) || lua_pcall(L, 0, 1, 0))
            result = std::string("error: ") + lua_tostring(L, -1);
        else
            result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not a string)";
        lua_settop(L, top);
        return result;
    }

    LuaStack* stack = nullptr;
};

TEST_F(GridActionScriptTest, GetGridComesBackUnderTheGridsOwnType)
{
    EXPECT_EQ(eval("local size = {width = 4, height = 4} "
                   "return lbind.type(mc.Waves3D:create(1, size, 1, 1):getGrid()) .. ' ' .. "
                   "lbind.type(mc.ShuffleTiles:create(1, size, 1):getGrid()) .. ' ' .. "
                   "lbind.type(mc.PageTurn3D:create(1, size):getGrid()) .. ' ' .. "
                   "lbind.type(mc.GridAction.getGrid(mc.Lens3D:create(1, size, {}, 2)))"),
              "mc.Grid3D mc.TiledGrid3D mc.Grid3D mc.Grid3D");
}

} // namespace
} // namespace mica::test
