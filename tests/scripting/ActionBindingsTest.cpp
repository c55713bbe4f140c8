/*
 * Runs short Lua chunks against the `mc` bindings and compares the text each one returns with an
 * expected string. Most tests hand runCases a table of label, script and expected text; a script
 * that is meant to fail catches its own error with pcall and returns the message, so errors are
 * compared like any other result. The fixture purges the director outside the base class's setup
 * and teardown, so the two nest. The last test has no table: it finds methods by walking
 * metatables, calls them with odd values, and passes when the script reaches its final return.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "core/frame/Director.h"
#include "scripting/LuaTestSupport.h"

// The action, easing, animation and grid-action classes as scripts reach them under "mc".
// Each table holds the behaviours of one group: argument-count messages in their three forms,
// the choice between overloads, and what the conversions hand the native side.

namespace mica::test {
namespace {

// Puts the base fixture's setup and teardown between two director purges. The order mirrors
// itself: purge, base setup, test body, base teardown, purge. A step added to one side needs its
// counterpart at the matching place on the other side.
class ActionBindingsTest : public LuaTest {
protected:
    void SetUp() override
    {
        // Comes before the base setup, so whatever that setup or a script takes from the director
        // is taken after the purge and not left over from an earlier test in the same process.
        Director::getInstance()->purgeDirector();
        LuaTest::SetUp();
    }
    void TearDown() override
    {
        // The base teardown runs first, while the director has not been purged yet, so objects
        // released by it go before the state they may have been registered with.
        LuaTest::TearDown();
        Director::getInstance()->purgeDirector();
    }
};

// Runs an action to its end on a fresh node `n`, then evaluates `result`.
#define FINISHED(action, result)                                                                   \
    "local n = mc.Node:create() local a = " action " a:startWithTarget(n) a:update(1) return " result

// Mostly checks where an action leaves its node. FINISHED calls update(1), and 1 is the end of the
// action's progress rather than a second of time, so the durations in those rows do not affect the
// result. Its arguments must be string literals, since they are joined to the neighbouring
// literals at compile time. Expected error texts begin with "test:1:" because the pieces of a
// script are joined without line breaks; a newline put in front of the failing call would change
// that number.
TEST_F(ActionBindingsTest, IntervalActions)
{
    // Narrowing shows in the values: opacity 300 keeps its low 8 bits, 300 - 256 = 44, and so does
    // the blue of the tint. Error texts differ by kind of binding. An overloaded create names
    // itself 'mc.RotateTo:create' and its count message ends right after the number; a create with
    // one form names itself 'lua_mica_FadeTo_create' and its count message ends in a newline and a
    // space. That trailing whitespace is part of the comparison. Argument numbers start after the
    // receiver, so the duration is #1 and the angle #2.
    const ScriptCase cases[] = {
        {"move to", FINISHED("mc.MoveTo:create(1, {x = 3, y = 4})", "n:getPositionX() .. ',' .. n:getPositionY()"),
         "3,4"},
        {"a missing vec2 field reads as 0", FINISHED("mc.MoveBy:create(1, {x = 3})", "n:getPositionX() .. ',' .. n:getPositionY()"),
         "3,0"},
        {"jump to ends on the target", FINISHED("mc.JumpTo:create(1, {x = 5, y = 6}, 10, 2)", "n:getPositionX() .. ',' .. n:getPositionY()"),
         "5,6"},
        {"skew", FINISHED("mc.SkewTo:create(1, 10, 20)", "n:getSkewX() .. ',' .. n:getSkewY()"), "10,20"},
        {"fade to keeps the low 8 bits of its opacity", FINISHED("mc.FadeTo:create(1, 300)", "n:getOpacity()"), "44"},
        {"fade out", FINISHED("mc.FadeOut:create(1)", "n:getOpacity()"), "0"},
        {"tint to", FINISHED("mc.TintTo:create(1, 10, 20, 300)", "n:getColor().r .. ',' .. n:getColor().g .. ',' .. n:getColor().b"),
         "10,20,44"},
        // 65546 keeps its low 16 bits, 10; the whole value would saturate red at 255.
        {"tint by keeps the low 16 bits of a delta",
         "local n = mc.Node:create() n:setColor({r = 0, g = 0, b = 0}) local a = mc.TintBy:create(1, 65546, 0, 0) "
         "a:startWithTarget(n) a:update(1) return n:getColor().r",
         "10"},
        {"tint by takes negative deltas",
         "local n = mc.Node:create() n:setColor({r = 100, g = 0, b = 0}) local a = mc.TintBy:create(1, -10, 0, 0) "
         "a:startWithTarget(n) a:update(1) return n:getColor().r",
         "90"},
        {"scale to with one factor", FINISHED("mc.ScaleTo:create(1, 2)", "n:getScaleX() .. ',' .. n:getScaleY()"), "2,2"},
        {"scale to with two factors", FINISHED("mc.ScaleTo:create(1, 2, 3)", "n:getScaleX() .. ',' .. n:getScaleY()"), "2,3"},
        {"scale to with three factors", FINISHED("mc.ScaleTo:create(1, 2, 3, 4)", "n:getScaleZ()"), "4"},
        {"scale by", FINISHED("mc.ScaleBy:create(1, 2, 3)", "n:getScaleX() .. ',' .. n:getScaleY()"), "2,3"},
        {"rotate to with a number", FINISHED("mc.RotateTo:create(1, 90)", "n:getRotation()"), "90"},
        {"rotate to with a vec3", FINISHED("mc.RotateTo:create(1, {x = 10, y = 20, z = 30})", "n:getRotation3D().z"), "30"},
        {"rotate by with two angles", FINISHED("mc.RotateBy:create(1, 10, 20)", "n:getRotationSkewX() .. ',' .. n:getRotationSkewY()"),
         "10,20"},
        {"scale to with five arguments",
         "local ok, e = pcall(function() return mc.ScaleTo:create(1, 2, 3, 4, 5) end) return e",
         "test:1: mc.ScaleTo:create has wrong number of arguments: 5, was expecting 4"},
        {"rotate to with a boolean angle",
         "local ok, e = pcall(function() return mc.RotateTo:create(1, true) end) return e",
         "test:1: invalid arguments in function 'mc.RotateTo:create': argument #2 must be number, got boolean"},
        {"one-form create with a wrong count",
         "local ok, e = pcall(function() return mc.MoveBy:create(1) end) return e",
         "test:1: mc.MoveBy:create has wrong number of arguments: 1, was expecting 2\n "},
        {"one-form create with a bad argument",
         "local ok, e = pcall(function() return mc.FadeTo:create(1, 'x') end) return e",
         "test:1: invalid arguments in function 'lua_mica_FadeTo_create': argument #2 must be number, got string"},
        {"a number instead of a vec2 table",
         "local ok, e = pcall(function() return mc.MoveTo:create(1, 5) end) return e",
         "test:1: invalid arguments in function 'lua_mica_MoveTo_create': argument #2 must be table {x, y}, got number"},
        {"delay time", "return mc.DelayTime:create(2):getDuration()", "2"},
        {"blink", "return lbind.type(mc.Blink:create(1, 3))", "mc.Blink"},
        {"orbit camera takes seven numbers", "return lbind.type(mc.OrbitCamera:create(1, 1, 0, 0, 90, 0, 0))", "mc.OrbitCamera"},
        {"fade in keeps a reverse action",
         "local f = mc.FadeIn:create(1) f:setReverseAction(mc.FadeOut:create(1)) return lbind.type(f:reverse())",
         "mc.FadeOut"},
    };
    // The array decays to a pointer in this call, so its length goes along separately. Taking it
    // from std::size means that a new row is run without a count to keep up to date.
    runCases(cases, std::size(cases));
}

// Covers the accessors of the base action types and the actions that wrap another one. Several
// rows compare a getter's result with the object that went in using ==, so the bindings must give
// back something Lua sees as equal to the original and not an unrelated wrapper. Others ask
// lbind.type for the name, which has to be the object's own class even when the function comes
// from a base class: clone on a MoveTo yields mc.MoveTo.
TEST_F(ActionBindingsTest, BaseAccessorsAndWrappers)
{
    // In the step row the duration is 2 and step(1) brings the elapsed time to 1, so half of x = 4
    // is covered: "1 2 false". Repeat reports 1 * 3 = 3 as its duration. Speed 0.1 comes back as
    // 0.10000000149012, which is 0.1 held in a 32-bit float and printed with Lua's 14 significant
    // digits. An inherited function reports the class that declares it, hence
    // 'lua_mica_Action_step' for a MoveBy. The camera rows run their fields together: eye z 6,
    // centre z 1 and up x 1 give "611".
    const ScriptCase cases[] = {
        {"tag", "local a = mc.MoveBy:create(1, {}) a:setTag(7) return a:getTag()", "7"},
        {"duration", "local a = mc.MoveBy:create(1, {}) a:setDuration(2.5) return a:getDuration()", "2.5"},
        {"no target before it runs", "return mc.MoveBy:create(1, {}):getTarget()", "nil"},
        {"target once it runs",
         "local n = mc.Node:create() local a = mc.MoveBy:create(1, {}) mc.ActionManager:new():addAction(a, n, false) "
         "return tostring(a:getTarget() == n) .. tostring(a:getOriginalTarget() == n)",
         "truetrue"},
        {"step and elapsed time",
         "local n = mc.Node:create() local a = mc.MoveBy:create(2, {x = 4}) a:startWithTarget(n) a:step(0) a:step(1) "
         "return a:getElapsed() .. ' ' .. n:getPositionX() .. ' ' .. tostring(a:isDone())",
         "1 2 false"},
        {"clone and reverse come back under their own types",
         "local a = mc.MoveTo:create(1, {x = 1}) return lbind.type(a:clone()) .. ' ' .. lbind.type(mc.MoveBy:create(1, {}):reverse())",
         "mc.MoveTo mc.MoveBy"},
        {"step takes a number",
         "local ok, e = pcall(function() mc.MoveBy:create(1, {}):step('x') end) return e",
         "test:1: invalid arguments in function 'lua_mica_Action_step': argument #1 must be number, got string"},
        {"repeat forever", "local m = mc.MoveBy:create(1, {}) local r = mc.RepeatForever:create(m) return r:getInnerAction() == m",
         "true"},
        {"repeat counts its inner action",
         "local m = mc.MoveBy:create(1, {}) local r = mc.Repeat:create(m, 3) return r:getDuration() .. tostring(r:getInnerAction() == m)",
         "3true"},
        {"repeat refuses a nil action",
         "local ok, e = pcall(function() return mc.Repeat:create(nil, 3) end) return e",
         "test:1: argument #1 of function 'lua_mica_Repeat_create' must not be nil, expected mc.FiniteTimeAction"},
        {"speed", "local s = mc.Speed:create(mc.MoveBy:create(1, {}), 2) s:setSpeed(0.1) return s:getSpeed()",
         "0.10000000149012"},
        {"speed swaps its inner action",
         "local s = mc.Speed:create(mc.MoveBy:create(1, {}), 2) local d = mc.DelayTime:create(1) s:setInnerAction(d) return s:getInnerAction() == d",
         "true"},
        {"targeted action", "local n = mc.Node:create() local t = mc.TargetedAction:create(n, mc.DelayTime:create(1)) return t:getForcedTarget() == n",
         "true"},
        {"follow with one node has no boundary", "return mc.Follow:create(mc.Node:create()):isBoundarySet()", "false"},
        {"follow with a boundary flag",
         "local f = mc.Follow:create(mc.Node:create(), {x = 0, y = 0, width = 10, height = 10}) f:setBoundarySet(true) return f:isBoundarySet()",
         "true"},
        {"animate", "local an = mc.Animation:create() local a = mc.Animate:create(an) return a:getAnimation() == an", "true"},
        {"camera eye from three numbers",
         "local c = mc.ActionCamera:new() c:setEye(1, 2, 3) local e = c:getEye() return e.x .. e.y .. e.z", "123"},
        {"camera eye from a vec3",
         "local c = mc.ActionCamera:new() c:setEye({x = 4, y = 5, z = 6}) c:setCenter({z = 1}) c:setUp({x = 1}) "
         "return c:getEye().z .. c:getCenter().z .. c:getUp().x",
         "611"},
        {"camera eye from a string",
         "local ok, e = pcall(function() mc.ActionCamera:new():setEye('x') end) return e",
         "test:1: invalid arguments in function 'mc.ActionCamera:setEye': argument #1 must be table {x, y, z}, got string"},
        {"camera new takes no argument",
         "local ok, e = pcall(function() return mc.ActionCamera:new(1) end) return e",
         "test:1: mc.ActionCamera:ActionCamera has wrong number of arguments: 1, was expecting 0 \n"},
        {"sequence, spawn and Bezier create come from the hand-written bindings",
         "return lbind.type(mc.Sequence:create(mc.DelayTime:create(1), mc.DelayTime:create(1))) .. ' ' .. "
         "lbind.type(mc.Spawn:create(mc.DelayTime:create(1)))",
         "mc.Sequence mc.Spawn"},
    };
    runCases(cases, std::size(cases));
}

// Each row makes its own manager and calls update by hand, so the time that passes is exactly what
// the script states. The false given to addAction starts the action unpaused, which the pause row
// relies on: pauseAllRunningActions finds one target to report. It reports targets as a plain Lua
// array of nodes, and the same array can be passed to resumeTargets.
TEST_F(ActionBindingsTest, ActionManager)
{
    // The pause row moves by x = 10 over 1 second. update(0.5) while paused leaves x at 0. After
    // the resume two updates of 0.5 follow, yet x ends at 5 and not 10, because the first update
    // an action receives only starts its clock and the second covers half the way. In the lookup
    // row "1truenil" is one running action, tag 5 found as the same object, and nil for tag 6,
    // which was not set on anything. A nil target is refused before the native call and raises an
    // error.
    const ScriptCase cases[] = {
        {"a new manager runs nothing", "local m = mc.ActionManager:new() return #m:pauseAllRunningActions()", "0"},
        {"add, look up and count",
         "local m = mc.ActionManager:new() local n = mc.Node:create() local a = mc.DelayTime:create(1) a:setTag(5) "
         "m:addAction(a, n, false) return m:getNumberOfRunningActionsInTarget(n) .. tostring(m:getActionByTag(5, n) == a) .. tostring(m:getActionByTag(6, n))",
         "1truenil"},
        {"pause all and resume those",
         "local m = mc.ActionManager:new() local n = mc.Node:create() m:addAction(mc.MoveBy:create(1, {x = 10}), n, false) "
         "local paused = m:pauseAllRunningActions() m:update(0.5) local x = n:getPositionX() m:resumeTargets(paused) m:update(0.5) m:update(0.5) "
         "return #paused .. ' ' .. tostring(paused[1] == n) .. ' ' .. x .. ' ' .. n:getPositionX()",
         "1 true 0 5"},
        {"remove by tag",
         "local m = mc.ActionManager:new() local n = mc.Node:create() local a = mc.DelayTime:create(1) a:setTag(5) "
         "m:addAction(a, n, false) m:removeActionByTag(5, n) return m:getNumberOfRunningActionsInTarget(n)",
         "0"},
        {"add refuses a nil target",
         "local ok, e = pcall(function() mc.ActionManager:new():addAction(mc.DelayTime:create(1), nil, false) end) return e",
         "test:1: argument #2 of function 'lua_mica_ActionManager_addAction' must not be nil, expected mc.Node"},
    };
    runCases(cases, std::size(cases));
}

// Follows lists of frames across the Lua border in both directions. A wrong container and a wrong
// element are treated differently: a number in place of the list raises an error, while a number
// or string inside the list is dropped and the remaining frames keep their order. User info
// crosses as a copy, so changing the returned table leaves the frame's own data alone, and
// setUserInfo is the way to replace it.
TEST_F(ActionBindingsTest, SpriteFramesAndAnimations)
{
// Declares the locals t, f1 and f2 at the start of a row's script: two 4 by 4 areas side by side
// on one texture. The last literal ends in a space so that the row's own text can follow directly.
// The macro is defined and removed inside this test, which keeps the short name away from the
// others.
#define FRAMES                                                                                     \
    "local t = mc.Texture2D:new() "                                                                \
    "local f1 = mc.SpriteFrame:createWithTexture(t, {x = 0, y = 0, width = 4, height = 4}) "       \
    "local f2 = mc.SpriteFrame:createWithTexture(t, {x = 4, y = 0, width = 4, height = 4}) "
    // {f1, 5, 'x', f2} becomes two frames, f1 then f2. Two frames at delay 0.5 last 2 * 0.5 = 1. A
    // single animation frame of 2 delay units gives a total of 2, as units are counted and not
    // frames. setFrames({af, 'x'}) keeps one entry and addSpriteFrame makes it two. Getters that
    // are compared as text use delays such as 0.25, which a float holds exactly; 0.1 would print
    // with extra digits. createWithTexture takes 2 or 5 arguments, and its count message names
    // just the 2.
    const ScriptCase cases[] = {
        {"short sprite frame form", "return mc.SpriteFrame:createWithTexture(mc.Texture2D:new(), {x = 1, y = 2, width = 3, height = 4}):getRect().width",
         "3"},
        {"full sprite frame form",
         "local f = mc.SpriteFrame:createWithTexture(mc.Texture2D:new(), {x = 0, y = 0, width = 4, height = 2}, true, {x = 1, y = 2}, {width = 8, height = 9}) "
         "return tostring(f:isRotated()) .. ' ' .. f:getOffsetInPixels().y .. ' ' .. f:getOriginalSizeInPixels().height",
         "true 2 9"},
        {"sprite frame setters",
         "local f = mc.SpriteFrame:createWithTexture(mc.Texture2D:new(), {width = 4, height = 4}) f:setOffset({x = 3}) "
         "f:setOriginalSize({width = 5}) f:setRotated(true) return f:getOffset().x .. f:getOriginalSize().width .. tostring(f:isRotated()) .. lbind.type(f:getTexture())",
         "35truemc.Texture2D"},
        {"sprite frame with a count that no list has",
         "local ok, e = pcall(function() return mc.SpriteFrame:createWithTexture(mc.Texture2D:new()) end) return e",
         "test:1: mc.SpriteFrame:createWithTexture has wrong number of arguments: 1, was expecting 2"},
        {"sprite frame of a file, loaded when first drawn",
         "return mc.SpriteFrame:create('later.png', {width = 1, height = 1}, false, {x = 2}, {width = 3}):getOffsetInPixels().x", "2"},
        {"frames with the default delay and loops",
         FRAMES "local a = mc.Animation:createWithSpriteFrames({f1, f2}) "
                                "return #a:getFrames() .. ' ' .. a:getDelayPerUnit() .. ' ' .. a:getLoops()",
         "2 0 1"},
        {"frames, delay and loops",
         FRAMES "local a = mc.Animation:createWithSpriteFrames({f1, f2}, 0.5, 3) "
                                "return a:getDuration() .. ' ' .. a:getLoops()",
         "1 3"},
        {"values between the frames are skipped",
         FRAMES "local a = mc.Animation:createWithSpriteFrames({f1, 5, 'x', f2}) local fs = a:getFrames() "
                                "return #fs .. tostring(fs[1]:getSpriteFrame() == f1) .. tostring(fs[2]:getSpriteFrame() == f2)",
         "2truetrue"},
        {"animation frames with a delay and the default loops",
         FRAMES "local af = mc.AnimationFrame:create(f1, 2, {}) local a = mc.Animation:create({af}, 0.1) "
                                "return a:getLoops() .. ' ' .. a:getTotalDelayUnits()",
         "1 2"},
        {"animation frames with loops",
         FRAMES "local a = mc.Animation:create({mc.AnimationFrame:create(f1, 1, {})}, 0.1, 4) return a:getLoops()",
         "4"},
        {"an animation without frames", "local a = mc.Animation:create() return type(a:getFrames()) .. #a:getFrames()", "table0"},
        {"animation create with a number for the frames",
         "local ok, e = pcall(function() return mc.Animation:create(5, 0.1) end) return e",
         "test:1: invalid arguments in function 'mc.Animation:create': argument #1 must be table of mc.AnimationFrame, got number"},
        {"set frames replaces the list",
         FRAMES "local a = mc.Animation:create() local af = mc.AnimationFrame:create(f2, 1, {}) "
                                "a:setFrames({af, 'x'}) a:addSpriteFrame(f1) return #a:getFrames() .. tostring(a:getFrames()[1] == af)",
         "2true"},
        {"empty user info", FRAMES "return next(mc.AnimationFrame:create(f1, 1, {}):getUserInfo())", "nil"},
        {"user info is a copy",
         FRAMES "local af = mc.AnimationFrame:create(f1, 1, {key = 'v'}) local u = af:getUserInfo() u.key = 'w' "
                                "return af:getUserInfo().key",
         "v"},
        {"user info replaced",
         FRAMES "local af = mc.AnimationFrame:create(f1, 1, {}) af:setUserInfo({n = 3}) af:setDelayUnits(2) "
                                "return af:getUserInfo().n .. af:getDelayUnits() .. lbind.type(af:clone())",
         "32mc.AnimationFrame"},
        {"loops, restore flag and delay",
         "local a = mc.Animation:create() a:setLoops(2) a:setRestoreOriginalFrame(true) a:setDelayPerUnit(0.25) "
         "return a:getLoops() .. tostring(a:getRestoreOriginalFrame()) .. a:getDelayPerUnit() .. lbind.type(a:clone())",
         "2true0.25mc.Animation"},
    };
    runCases(cases, std::size(cases));
#undef FRAMES
}

// Easings come in groups with different binding styles. Those with a rate need exactly two
// arguments, the elastic ones choose between the action alone and the action with a period, and
// the remaining ones take only the action. The style decides the wording of an error, so moving a
// class from one form to another changes its expected text. The table holds the special cases; the
// loop after it applies one common check to the easings that work with the action alone.
TEST_F(ActionBindingsTest, Easings)
{
    // A numeric string is accepted as a number by Lua's usual conversion, so '2' gives rate 2,
    // while a table is refused. The default period of 0.3 prints as 0.30000001192093 because it
    // passes through a float; 0.5 is exact and prints as it is. A nil inner action is let through
    // by EaseExponentialIn and comes back as nil without an error, unlike Repeat, which raises
    // one. Calling EaseElasticOut with no argument reports an expected count of 2, although one
    // argument is accepted as well.
    const ScriptCase cases[] = {
        {"rate easing with only an action",
         "local ok, e = pcall(function() return mc.EaseIn:create(mc.DelayTime:create(1)) end) return e",
         "test:1: mc.EaseIn:create has wrong number of arguments: 1, was expecting 2\n "},
        {"a numeric string rate", "return mc.EaseIn:create(mc.DelayTime:create(1), '2'):getRate()", "2"},
        {"elastic with a table period",
         "local ok, e = pcall(function() return mc.EaseElasticIn:create(mc.DelayTime:create(1), {}) end) return e",
         "test:1: invalid arguments in function 'mc.EaseElasticIn:create': argument #2 must be number, got table"},
        {"elastic with a wrong count",
         "local ok, e = pcall(function() return mc.EaseElasticOut:create() end) return e",
         "test:1: mc.EaseElasticOut:create has wrong number of arguments: 0, was expecting 2"},
        {"elastic with the default period", "return mc.EaseElasticIn:create(mc.DelayTime:create(1)):getPeriod()", "0.30000001192093"},
        {"elastic with a period", "return mc.EaseElasticInOut:create(mc.DelayTime:create(1), 0.5):getPeriod()", "0.5"},
        {"a node is no action",
         "local ok, e = pcall(function() return mc.EaseSineIn:create(mc.Node:create()) end) return e",
         "test:1: invalid arguments in function 'lua_mica_EaseSineIn_create': argument #1 must be mc.ActionInterval, got mc.Node"},
        {"easings nest",
         "local inner = mc.EaseSineIn:create(mc.DelayTime:create(1)) local e = mc.EaseBounceIn:create(inner) "
         "return lbind.type(e) .. ' ' .. tostring(e:getInnerAction() == inner) .. ' ' .. lbind.type(e:getInnerAction())",
         "mc.EaseBounceIn true mc.EaseSineIn"},
        {"rate through a float", "local e = mc.EaseOut:create(mc.DelayTime:create(1), 1) e:setRate(0.1) return e:getRate()",
         "0.10000000149012"},
        {"a nil inner action gives nil", "return mc.EaseExponentialIn:create(nil)", "nil"},
        {"Bezier easing parameters",
         "local e = mc.EaseBezierAction:create(mc.MoveBy:create(1, {x = 10})) e:setBezierParamer(0, 0, 1, 1) "
         "local n = mc.Node:create() e:startWithTarget(n) e:update(1) return n:getPositionX()",
         "10"},
        {"Bezier easing needs four numbers",
         "local ok, e = pcall(function() mc.EaseBezierAction:create(mc.DelayTime:create(1)):setBezierParamer(0, 0, 1) end) return e",
         "test:1: mc.EaseBezierAction:setBezierParamer has wrong number of arguments: 3, was expecting 4 \n"},
        {"an eased move ends where the move ends",
         FINISHED("mc.EaseInOut:create(mc.MoveTo:create(1, {x = 7}), 2)", "n:getPositionX()"), "7"},
    };
    runCases(cases, std::size(cases));
    // Every concrete easing that takes the action alone ends where its action ends (the
    // exponential curves within a thousandth).
    const char* single[] = {
        "EaseQuadraticActionInOut", "EaseBackOut", "EaseQuadraticActionOut", "EaseSineInOut", "EaseExponentialInOut",
        "EaseBackInOut", "EaseExponentialOut", "EaseCircleActionInOut", "EaseQuarticActionOut", "EaseCubicActionIn",
        "EaseBounceOut", "EaseCircleActionIn", "EaseSineIn", "EaseBounceIn", "EaseQuinticActionIn",
        "EaseQuinticActionInOut", "EaseQuarticActionInOut", "EaseCircleActionOut", "EaseCubicActionInOut", "EaseBackIn",
        "EaseQuarticActionIn", "EaseExponentialIn", "EaseQuinticActionOut", "EaseCubicActionOut", "EaseSineOut",
        "EaseBounceInOut", "EaseQuadraticActionIn", "EaseBezierAction",
    };
    // The name is used twice, to reach the class under `mc` and to build the type expected from
    // lbind.type, so a class registered under another class's name fails here too. For EaseSineIn
    // the expected text is "mc.EaseSineIn7". EaseBezierAction is run without a call to
    // setBezierParamer and has to end on 7 like the rest.
    for (const char* name : single) {
        // The assertion below sits on one source line for the whole list, so a failure would not
        // tell which easing caused it. The trace adds the name to the failure message and lasts
        // for one pass of the loop.
        SCOPED_TRACE(name);
        // The '%.0f' format rounds to a whole number, which absorbs the small shortfall of the
        // exponential curves: 7 * 0.999 = 6.993 still reads as 7. A plain concatenation would show
        // the fraction and fail. The rounding is coarse, since anything between 6.5 and 7.5 also
        // passes, so this checks the end point and not the shape of a curve.
        EXPECT_EQ(eval(std::string("local n = mc.Node:create() local a = mc.") + name +
                       ":create(mc.MoveTo:create(1, {x = 7})) a:startWithTarget(n) a:update(1) "
                       "return lbind.type(a) .. string.format('%.0f', n:getPositionX())"),
                  std::string("mc.") + name + "7");
    }
}

// Covers actions that act at once, progress and tween actions, and the splines. The show row hides
// its node first, because a fresh node is already visible and the row would pass even if the
// action did nothing. Conversions differ by type: nil is accepted as false for a flag but the
// number 1 is refused, while a number is accepted where a string key is wanted.
TEST_F(ActionBindingsTest, InstantProgressTweenAndSplineActions)
{
    // RemoveSelf returns the parent's child count next to the node's running actions: "00" by
    // default, "01" when cleanup is off. In the second row the text is stored in r before
    // stopAllActions, so the leftover DelayTime is counted and then stopped instead of outliving
    // the row. Spline create accepts a plain table of points, but initWithDuration wants
    // mc.PointArray and rejects such a table; nil passes the conversion, and the native side then
    // answers false. A spline made by new has no points, so clone and reverse both give nil.
    const ScriptCase cases[] = {
        {"remove self cleans up by default",
         "local p, n = mc.Node:create(), mc.Node:create() p:addChild(n) n:runAction(mc.DelayTime:create(5)) "
         "local a = mc.RemoveSelf:create() a:startWithTarget(n) a:update(1) return p:getChildrenCount() .. n:getNumberOfRunningActions()",
         "00"},
        {"remove self without cleanup",
         "local p, n = mc.Node:create(), mc.Node:create() p:addChild(n) n:runAction(mc.DelayTime:create(5)) "
         "local a = mc.RemoveSelf:create(false) a:startWithTarget(n) a:update(1) local r = p:getChildrenCount() .. n:getNumberOfRunningActions() "
         "n:stopAllActions() return r",
         "01"},
        {"remove self with a number",
         "local ok, e = pcall(function() return mc.RemoveSelf:create(1) end) return e",
         "test:1: invalid arguments in function 'lua_mica_RemoveSelf_create': argument #1 must be boolean, got number"},
        {"remove self with two arguments",
         "local ok, e = pcall(function() return mc.RemoveSelf:create(true, true) end) return e",
         "test:1: mc.RemoveSelf:create has wrong number of arguments: 2, was expecting 0\n "},
        {"hide and show", FINISHED("mc.Hide:create()", "tostring(n:isVisible())"), "false"},
        {"show", "local n = mc.Node:create() n:setVisible(false) local a = mc.Show:create() a:startWithTarget(n) a:update(1) return n:isVisible()",
         "true"},
        {"toggle visibility", FINISHED("mc.ToggleVisibility:create()", "tostring(n:isVisible())"), "false"},
        {"flip with nil is false", "return lbind.type(mc.FlipX:create(nil)) .. lbind.type(mc.FlipY:create(true))", "mc.FlipXmc.FlipY"},
        {"place with a missing field", FINISHED("mc.Place:create({x = 5})", "n:getPositionX() .. ',' .. n:getPositionY()"), "5,0"},
        {"show takes no argument",
         "local ok, e = pcall(function() return mc.Show:create(1) end) return e",
         "test:1: mc.Show:create has wrong number of arguments: 1, was expecting 0\n "},
        {"progress to with a numeric string", "return lbind.type(mc.ProgressTo:create(1, '50'))", "mc.ProgressTo"},
        {"progress from to", "return mc.ProgressFromTo:create(2, 0, 100):getDuration()", "2"},
        {"tween with a number key", "return lbind.type(mc.ActionTween:create(1, 5, 0, 1))", "mc.ActionTween"},
        {"tween with a table key",
         "local ok, e = pcall(function() return mc.ActionTween:create(1, {}, 0, 1) end) return e",
         "test:1: invalid arguments in function 'lua_mica_ActionTween_create': argument #2 must be string, got table"},
        {"call-function target",
         "local c = mc.CallFunc:create(function() end) local n = mc.Node:create() c:setTargetCallback(n) "
         "local before = c:getTargetCallback() == n c:setTargetCallback(nil) return tostring(before) .. tostring(c:getTargetCallback())",
         "truenil"},
        {"a table is no point array",
         "local ok, e = pcall(function() return mc.CatmullRomTo:create(1, {{x = 0, y = 0}, {x = 1, y = 1}}):initWithDuration(1, {}) end) return e",
         "test:1: invalid arguments in function 'lua_mica_CatmullRomTo_initWithDuration': argument #2 must be mc.PointArray, got table"},
        // The native spline refuses a path of fewer than two points, nil among them.
        {"a spline made by new refuses nil points", "return mc.CardinalSplineTo:new():initWithDuration(2, nil, 0)", "false"},
        {"the spline types made by new",
         "return lbind.type(mc.CardinalSplineTo:new()) .. ' ' .. lbind.type(mc.CardinalSplineBy:new())",
         "mc.CardinalSplineTo mc.CardinalSplineBy"},
        {"a spline without points neither clones nor reverses",
         "local s = mc.CardinalSplineBy:new() return tostring(s:clone()) .. tostring(s:reverse())", "nilnil"},
        {"points have no Lua type", "return mc.CardinalSplineBy:create(1, {{x = 0, y = 0}, {x = 1, y = 1}}, 0):getPoints()", "nil"},
        {"update position moves the target",
         "local n = mc.Node:create() local s = mc.CardinalSplineTo:new() s:startWithTarget(n) s:updatePosition({x = 3, y = 4}) "
         "return n:getPositionX() .. ',' .. n:getPositionY()",
         "3,4"},
        {"update position before the action has a target", "mc.CardinalSplineBy:new():updatePosition({x = 1}) return 'kept'",
         "kept"},
        {"catmull-rom init with nil points", "return mc.CatmullRomBy:create(1, {{x = 0, y = 0}, {x = 1, y = 1}}):initWithDuration(1, nil)",
         "false"},
    };
    runCases(cases, std::size(cases));
}

// Grid actions are only created and queried here; no row starts one on a node. For many of them
// the type name is the whole result, which shows that the create call accepted its arguments and
// returned an object of the right class. Where a result is not pinned down, as with getDelta and
// testFunc, the row compares the Lua type of the value and not the value.
TEST_F(ActionBindingsTest, GridActions)
{
    // Results are joined without separators in places: "0.51" is lens effect 0.5 followed by x =
    // 1, and "206" is twirl y 2, ripple x 0, ripple y 6. That 0 matters: the ripple was created
    // with x = 3, and setPosition({y = 6}) replaces the whole position, with the absent x read as
    // 0. testFunc on a FadeOutUpTiles reports mc.FadeOutTRTiles, the class its binding belongs to,
    // and its count message ends in a space and a newline, the reverse of the create form.
    const ScriptCase cases[] = {
        {"waves 3D", "return lbind.type(mc.Waves3D:create(1, {width = 15, height = 10}, 5, 40))", "mc.Waves3D"},
        {"a number for the grid size",
         "local ok, e = pcall(function() return mc.Waves3D:create(1, 15, 5, 40) end) return e",
         "test:1: invalid arguments in function 'lua_mica_Waves3D_create': argument #2 must be table {width, height}, got number"},
        {"turn off tiles with the default seed", "return lbind.type(mc.TurnOffTiles:create(1, {width = 4, height = 4}))", "mc.TurnOffTiles"},
        {"turn off tiles with a bad seed",
         "local ok, e = pcall(function() return mc.TurnOffTiles:create(1, {width = 4, height = 4}, 'x') end) return e",
         "test:1: invalid arguments in function 'mc.TurnOffTiles:create': argument #3 must be number, got string"},
        {"turn off tiles with one argument",
         "local ok, e = pcall(function() return mc.TurnOffTiles:create(1) end) return e",
         "test:1: mc.TurnOffTiles:create has wrong number of arguments: 1, was expecting 2"},
        {"amplitude through a float",
         "local a = mc.Waves3D:create(1, {width = 2, height = 2}, 1, 1) a:setAmplitude(0.1) a:setAmplitudeRate(0.5) "
         "return a:getAmplitude() .. ' ' .. a:getAmplitudeRate()",
         "0.10000000149012 0.5"},
        {"lens position", "local l = mc.Lens3D:create(1, {width = 2, height = 2}, {x = 3, y = 4}, 10) local p = l:getPosition() return p.x .. ',' .. p.y",
         "3,4"},
        {"lens effect and position setters",
         "local l = mc.Lens3D:create(1, {width = 2, height = 2}, {}, 10) l:setLensEffect(0.5) l:setConcave(true) l:setPosition({x = 1}) "
         "return l:getLensEffect() .. l:getPosition().x",
         "0.51"},
        {"twirl and ripple positions",
         "local t = mc.Twirl:create(1, {width = 2, height = 2}, {x = 1, y = 2}, 1, 1) local r = mc.Ripple3D:create(1, {width = 2, height = 2}, {x = 3}, 5, 1, 1) "
         "r:setPosition({y = 6}) return t:getPosition().y .. r:getPosition().x .. r:getPosition().y",
         "206"},
        {"shuffle tiles delta is a size table",
         "local d = mc.ShuffleTiles:create(1, {width = 2, height = 2}, 3):getDelta({width = 0, height = 0}) return type(d.width) .. type(d.height)",
         "numbernumber"},
        {"shaky 3D with a nil flag", "return lbind.type(mc.Shaky3D:create(1, {width = 2, height = 2}, 1, nil))", "mc.Shaky3D"},
        {"a size with a missing field", "return lbind.type(mc.PageTurn3D:create(1, {width = 8}))", "mc.PageTurn3D"},
        {"fade-out tile test",
         "return type(mc.FadeOutTRTiles:create(1, {width = 2, height = 2}):testFunc({width = 1, height = 1}, 0.5))", "number"},
        {"tile test needs two arguments",
         "local ok, e = pcall(function() mc.FadeOutUpTiles:create(1, {width = 2, height = 2}):testFunc({}) end) return e",
         "test:1: mc.FadeOutTRTiles:testFunc has wrong number of arguments: 1, was expecting 2 \n"},
        {"the other creates",
         "return lbind.type(mc.StopGrid:create()) .. lbind.type(mc.ReuseGrid:create(1)) .. lbind.type(mc.FlipY3D:create(1)) .. "
         "lbind.type(mc.SplitRows:create(1, 3)) .. lbind.type(mc.SplitCols:create(1, 3)) .. "
         "lbind.type(mc.Liquid:create(1, {width = 2, height = 2}, 1, 1)) .. lbind.type(mc.Waves:create(1, {width = 2, height = 2}, 1, 1, true, nil))",
         "mc.StopGridmc.ReuseGridmc.FlipY3Dmc.SplitRowsmc.SplitColsmc.Liquidmc.Waves"},
        {"tiled creates",
         "local s = {width = 2, height = 2} return lbind.type(mc.FadeOutBLTiles:create(1, s)) .. lbind.type(mc.FadeOutDownTiles:create(1, s)) .. "
         "lbind.type(mc.ShakyTiles3D:create(1, s, 1, true)) .. lbind.type(mc.ShatteredTiles3D:create(1, s, 1, false)) .. "
         "lbind.type(mc.WavesTiles3D:create(1, s, 1, 1)) .. lbind.type(mc.JumpTiles3D:create(1, s, 1, 1))",
         "mc.FadeOutBLTilesmc.FadeOutDownTilesmc.ShakyTiles3Dmc.ShatteredTiles3Dmc.WavesTiles3Dmc.JumpTiles3D"},
    };
    runCases(cases, std::size(cases));
}

// Every function of these classes, called with nils, nodes, empty tables and extreme numbers
// on a fresh action (and on one that has a target), raises Lua errors at worst, never crashes.
TEST_F(ActionBindingsTest, OddArgumentsNeverReachTheNativeSideUnchecked)
{
    // Collects method names by climbing the metatable chain from the object's class to its bases;
    // using names as keys leaves one entry for an overridden method. Metamethods and create
    // functions are left out, as are new, retain and release, the last two because they would
    // upset the reference count. Each call gets a new object, so one bad call cannot spoil the
    // next. The field n carries the argument count because Lua's length is unreliable with nils:
    // {n = 2, 1} passes 1 and nil. A class is swept only if makers holds a function for it.
    const std::string sweep = R"(
local size = {width = 2, height = 2}
local makers = {
  function() return mc.MoveBy:create(1, {x = 1}) end,
  function() return mc.RepeatForever:create(mc.MoveBy:create(1, {})) end,
  function() return mc.Repeat:create(mc.MoveBy:create(1, {}), 2) end,
  function() return mc.Speed:create(mc.MoveBy:create(1, {}), 2) end,
  function() return mc.TargetedAction:create(mc.Node:create(), mc.MoveBy:create(1, {})) end,
  function() return mc.Follow:create(mc.Node:create()) end,
  function() return mc.Animate:create(mc.Animation:create()) end,
  function() return mc.ActionCamera:new() end,
  function() return mc.OrbitCamera:create(1, 1, 0, 0, 90, 0, 0) end,
  function() return mc.EaseIn:create(mc.MoveBy:create(1, {}), 2) end,
  function() return mc.EaseBezierAction:create(mc.MoveBy:create(1, {})) end,
  function() return mc.CardinalSplineTo:new() end,
  function() return mc.CardinalSplineBy:new() end,
  function() return mc.Waves3D:create(1, size, 1, 1) end,
  function() return mc.FadeOutUpTiles:create(1, size) end,
  function() return mc.TurnOffTiles:create(1, size) end,
  function() return mc.ShuffleTiles:create(1, size, 1) end,
  function() return mc.FadeIn:create(1) end,
  function() return mc.TintBy:create(1, 1, 1, 1) end,
  function() return mc.RotateTo:create(1, 1) end,
  function() return mc.Place:create({}) end,
  function() return mc.RemoveSelf:create() end,
  function() return mc.ProgressTo:create(1, 1) end,
  function() return mc.ActionTween:create(1, 'k', 0, 1) end,
  function() return mc.StopGrid:create() end,
  function() return mc.ReuseGrid:create(1) end,
  function() return mc.JumpBy:create(1, {}, 1, 1) end,
  function() return mc.Blink:create(1, 1) end,
  function() return mc.SkewBy:create(1, 1, 1) end,
  function() return mc.ActionManager:new() end,
  function() return mc.Animation:create() end,
  function() return mc.SpriteFrame:createWithTexture(mc.Texture2D:new(), {width = 1, height = 1}) end,
  function() return mc.AnimationFrame:create(mc.SpriteFrame:createWithTexture(mc.Texture2D:new(), {width = 1, height = 1}), 1, {}) end,
}
-- Nils, a node, tables and numbers out of range, before and after the action has a target.
local node = mc.Node:create()
local args = {{n = 0}, {n = 1}, {n = 2}, {n = 3}, {n = 1, 0.5}, {n = 2, 1}, {n = 1, node}, {n = 2, 1, node},
  {n = 2, node, 1}, {n = 1, {}}, {n = 2, {}, 1}, {n = 1, -1}, {n = 1, 1e9}, {n = 4, 1, 1, 1, 1}}
local skipped = {new = true, release = true, retain = true}
for _, make in ipairs(makers) do
  local names = {}
  local level = getmetatable(make())
  while level do
    for k, v in pairs(level) do
      if type(k) == 'string' and type(v) == 'function' and not k:find('^__') and not k:find('^create') and not skipped[k] then
        names[k] = true
      end
    end
    level = getmetatable(level)
  end
  for name in pairs(names) do
    for _, a in ipairs(args) do
      local obj = make()
      if started then pcall(obj.startWithTarget, obj, node) end
      pcall(obj[name], obj, unpack(a, 1, a.n))
    end
  end
end
return 'done'
)";
    // `started` is not assigned in this run, so it reads as nil and methods are called on actions
    // that have no target yet. Lua errors are swallowed by the pcall around each method and do not
    // affect the result; a native crash would end the process. 'done' is returned only after the
    // loops have finished, so an error outside those pcalls, such as a maker that fails, makes the
    // comparison fail.
    EXPECT_EQ(eval(sweep), "done");
    // Prefixing the assignment turns on the startWithTarget branch without a second copy of the
    // script. `started` is a global and would stay set in its Lua state, so this run has to follow
    // the one that needs it unset. Objects that are not actions, such as an Animation or a
    // SpriteFrame, go through the same branch; the pcall there absorbs the error of calling
    // something they do not have. The same node serves as target and as an argument value
    // throughout a run.
    EXPECT_EQ(eval("started = true " + sweep), "done");
}

#undef FINISHED

} // namespace
} // namespace mica::test
