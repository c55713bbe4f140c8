#include <gtest/gtest.h>

#include "controls/Control.h"
#include "scripting/LuaEngineSupport.h"

namespace mica {
namespace {

using extension::Control;
using Ev = Control::EventType;
using Kind = ScriptHandlerMgr::HandlerType;
using test::LuaEngineTest;

/// A native action that appends "native <bit>" to the Lua recorder's list, so both paths share one log.
class LuaLogger : public Ref {
public:
    explicit LuaLogger(lua_State* L) : m_L(L) {}
    void act(Ref*, Ev event)
    {
        const std::string code = "calls[#calls + 1] = 'native " + std::to_string(static_cast<int>(event)) + "'";
        luaL_dostring(m_L, code.c_str());
        lua_settop(m_L, 0);
    }

private:
    lua_State* m_L;
};

TEST_F(LuaEngineTest, ControlEventsReachNativeActionsThenLuaHandlers)
{
    Control* control = Control::create();
    ASSERT_NE(control, nullptr);
    LuaLogger logger(L);
    control->addTargetWithActionForControlEvents(&logger, extension::controlSelector(&LuaLogger::act),
                                                 Ev::TOUCH_DOWN | Ev::DRAG_INSIDE);
    auto* mgr = ScriptHandlerMgr::getInstance();
    mgr->addObjectHandler(control, handler("recorder(0)"), Kind::CONTROL_TOUCH_DOWN);
    mgr->addObjectHandler(control, handler("recorder(0)"), static_cast<Kind>(static_cast<int>(Kind::CONTROL_TOUCH_DOWN) + 1));

    control->sendActionsForControlEvents(Ev::TOUCH_DOWN | Ev::DRAG_INSIDE);
    const std::vector<std::string> calls = takeCalls();
    // One script event for the whole value: each set bit's handler runs once, after the natives.
    ASSERT_EQ(calls.size(), 4U);
    const std::string lua = calls[2];
    EXPECT_EQ(lua.substr(lua.size() - 2), " 3") << "the handlers get the whole mask";
    EXPECT_EQ(calls, (std::vector<std::string>{"native 1", "native 2", lua, lua}));

    control->sendActionsForControlEvents(Ev::VALUE_CHANGED);
    EXPECT_TRUE(takeCalls().empty()) << "no handler for that bit";
    control->sendActionsForControlEvents(static_cast<Ev>(1 << 9));
    EXPECT_TRUE(takeCalls().empty()) << "bits above VALUE_CHANGED are ignored";
}

/// A control made while no script engine is installed, then the Lua engine installed.
class ControlMadeBeforeLuaTest : public LuaEngineTest {
protected:
    void SetUp() override
    {
        control = Control::create();
        control->retain();
        LuaEngineTest::SetUp();
    }
    void TearDown() override
    {
        control->release();
        LuaEngineTest::TearDown();
    }
    Control* control{nullptr};
};

TEST_F(ControlMadeBeforeLuaTest, SendsNoScriptEvents)
{
    ScriptHandlerMgr::getInstance()->addObjectHandler(control, handler("recorder(0)"), Kind::CONTROL_TOUCH_DOWN);
    control->sendActionsForControlEvents(Ev::TOUCH_DOWN);
    EXPECT_TRUE(takeCalls().empty());
}

} // namespace
} // namespace mica
