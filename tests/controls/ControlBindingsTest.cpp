// The extension controls as scripts see them: the generated "mc.Control" classes under the real
// Lua engine, with flat sprite frames to build from and touches sent through the dispatcher.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "ControlFixture.h"
#include "controls/ControlButton.h"
#include "controls/ControlSlider.h"
#include "core/base/ScriptEngineManager.h"
#include "scripting/LuaTestSupport.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/controls/lua_mica_controls_manual.h"

namespace mica {
namespace {

// Runs the call inside pcall and returns the second result: the error text if the call raised one,
// nil if it went through, since the wrapped function returns nothing itself. The argument must be
// a string literal, because it is joined to its neighbours by the preprocessor. The whole chunk is
// one line, which is why the expected messages place the error at "test:1:".
#define ERROR_OF(call) "local ok, e = pcall(function() " call " end) return e"

// Puts the bindings into the engine's Lua state for each test and takes the engine down again
// afterwards. Scripts of one test share their globals, so a case may use an object that an earlier
// case stored; nothing is carried from one test to the next that way, as the engine is destroyed
// in between.
class ControlBindingsTest : public test::ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        // These frames are what sprite(name) finds. Their sizes matter to the tests: the track is
        // 100 wide, so a touch's distance along it reads directly as hundredths of the slider's
        // range.
        addFlatFrames({{"track", 100, 10, Color4B(0, 0, 255, 255)},
                       {"progress", 100, 10, Color4B(0, 255, 0, 255)},
                       {"thumb", 10, 10, Color4B(255, 255, 255, 255)},
                       {"mask", 60, 30, Color4B(255, 255, 255, 255)},
                       {"half", 60, 30, Color4B(255, 0, 0, 255)}});
        LuaEngine* engine = LuaEngine::getInstance();
        ASSERT_NE(engine, nullptr);
        // The engine is made the current script engine before the module is registered and before
        // a control exists, so events sent later have an engine to go to.
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        register_extension_module(L);
        // A value left behind by the opener would shift each later use of the stack, so the
        // balance is checked here, before the first script runs.
        ASSERT_EQ(lua_gettop(L), 0) << "the opener leaves the stack";
        // Three globals for the scripts. sprite builds a sprite from a frame name, calls is the
        // event log, and record(name) returns a handler that appends one line to it: the given
        // name, the Lua type of the control it was passed and the event mask, for example "down
        // mc.ControlButton 1". The returned 'ready' shows that the chunk ran to its end.
        ASSERT_EQ(test::evalScript(L, R"(
            function sprite(name) return mc.Sprite:createWithSpriteFrameName(name) end
            calls = {}
            function record(name)
                return function(control, mask) calls[#calls + 1] = name .. ' ' .. lbind.type(control) .. ' ' .. mask end
            end
            return 'ready')"),
                  "ready");
    }
    void TearDown() override
    {
        lua_settop(L, 0);
        // The order counts: objects that just the autorelease pool still holds are released here,
        // while the script engine exists. With the engine destroyed first, they would be released
        // after it had gone.
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::destroyInstance();
        ControlFixture::TearDown();
    }

    std::string eval(const std::string& code) { return test::evalScript(L, code); }
    // Runs the cases in the order of the table, against the same Lua state that eval uses.
    void runCases(const test::ScriptCase* cases, std::size_t count) { test::expectScriptCases(L, cases, count); }

    /// Makes a touch the script can pass, as global "touch".
    void pushTouch(float x, float y)
    {
        // Callers give y counted upwards from the bottom of the view, as node positions are, while
        // the touch takes it counted downwards from the top; hence the subtraction. A y of 95 is
        // stored as kViewHeight - 95.
        m_scriptTouch.setTouchInfo(9, x, kViewHeight - y);
        // Touches convert through the window's projection.
        director->loadProjectionMatrices(director->getProjection());
        // Pushes one value, which lua_setglobal then pops, so the stack is left as it was. The
        // script receives this very member, not a touch of its own.
        object_to_luaval<Touch>(L, "mc.Touch", &m_scriptTouch);
        lua_setglobal(L, "touch");
    }

    // Borrowed from the engine's Lua stack in SetUp and not closed here. It is null until then,
    // and TearDown makes its last use of it before the engine is destroyed.
    lua_State* L{nullptr};

private:
    // A member rather than a local of pushTouch, because the global "touch" still refers to it
    // after that method returns. A second pushTouch changes the same object.
    Touch m_scriptTouch;
};

/// The functions a class registered itself (its own metatable, events and markers left out).
std::set<std::string> ownFunctions(lua_State* L, const char* luaType)
{
    std::set<std::string> names;
    // Pushes the metatable registered under this name, or nil if there is none. In the nil case
    // the loop is skipped and the set stays empty, so an unregistered class shows up as a mismatch
    // and not as a crash.
    luaL_getmetatable(L, luaType);
    if (lua_istable(L, -1)) {
        // lua_next reads the table raw, so functions that are reached through the base class are
        // not listed. Each round leaves key and value on the stack; the pop drops the value and
        // keeps the key, which the next lua_next needs. The last call removes the key itself and
        // leaves the table on top.
        for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) {
            // The key's type is tested before lua_tostring touches it: that function turns a
            // number key into a string in place, which would confuse the next lua_next. The
            // continue still runs the loop's pop, so the stack stays in step.
            if (lua_type(L, -2) != LUA_TSTRING || !lua_iscfunction(L, -1))
                continue;
            const std::string key = lua_tostring(L, -2);
            if (key.rfind("__", 0) != 0 && key[0] != '.')
                names.insert(key);
        }
    }
    // Removes the metatable, or the nil pushed in its place, so both paths return with the stack
    // as they found it.
    lua_pop(L, 1);
    return names;
}

// Splits a list at white space into a set. Order and repeats in the text don't count. A list
// written as several adjacent literals needs a space at each join, or the last name of one line
// and the first of the next become a single word.
std::set<std::string> words(const char* text)
{
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.insert(w);
    return out;
}

// Pins the exact set of functions that each class registers, so a binding that goes missing and
// one that is added both fail. After that it checks that each class reaches a function it does not
// register itself.
TEST_F(ControlBindingsTest, EveryClassHasItsNames)
{
    struct Case {
        const char* luaType;
        // Decides which inherited function is probed below.
        const char* base;
        const char* names;
    };
    const Case cases[] = {
        {"mc.Control", "mc.Layer",
         "setEnabled onTouchMoved getState onTouchEnded sendActionsForControlEvents setSelected isEnabled "
         "onTouchCancelled needsLayout onTouchBegan hasVisibleParents isSelected isTouchInside setHighlighted "
         "getTouchLocation isHighlighted create registerControlEventHandler unregisterControlEventHandler"},
        {"mc.ControlButton", "mc.Control",
         "isPushed setSelected setTitleLabelForState setAdjustBackgroundImage setHighlighted setZoomOnTouchDown "
         "setTitleForState setLabelAnchorPoint getLabelAnchorPoint getTitleTTFSizeForState setTitleTTFForState "
         "setTitleTTFSizeForState setTitleLabel setPreferredSize getCurrentTitleColor setEnabled "
         "getBackgroundSpriteForState getHorizontalOrigin needsLayout getCurrentTitle getScaleRatio "
         "getTitleTTFForState getBackgroundSprite getTitleColorForState setTitleColorForState "
         "doesAdjustBackgroundImage setBackgroundSpriteFrameForState setBackgroundSpriteForState setScaleRatio "
         "setBackgroundSprite getTitleLabel getPreferredSize getVerticalMargin getTitleLabelForState setMargins "
         "setTitleBMFontForState getTitleBMFontForState getZoomOnTouchDown getTitleForState create"},
        {"mc.ControlHuePicker", "mc.Control",
         "new setEnabled initWithTargetAndPos setHue getStartPos getHue getSlider setBackground setHuePercentage "
         "getBackground getHuePercentage setSlider create"},
        {"mc.ControlSaturationBrightnessPicker", "mc.Control",
         "new getShadow initWithTargetAndPos getStartPos getOverlay setEnabled getSlider getBackground getSaturation "
         "getBrightness create"},
        {"mc.ControlColourPicker", "mc.Control",
         "new setEnabled getHuePicker setColor hueSliderValueChanged getcolourPicker setBackground init "
         "setcolourPicker colourSliderValueChanged setHuePicker getBackground create"},
        {"mc.ControlPotentiometer", "mc.Control",
         "new setPreviousLocation setValue getProgressTimer getMaximumValue "
         "angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint potentiometerBegan setMaximumValue "
         "getMinimumValue setThumbSprite getValue getPreviousLocation distanceBetweenPointAndPoint potentiometerEnded "
         "setProgressTimer setMinimumValue getThumbSprite initWithTrackSprite_ProgressTimer_ThumbSprite "
         "potentiometerMoved create"},
        {"mc.ControlSlider", "mc.Control",
         "new getSelectedThumbSprite locationFromTouch setSelectedThumbSprite setProgressSprite "
         "getMaximumAllowedValue getMinimumAllowedValue getMinimumValue setThumbSprite setMinimumValue "
         "setMinimumAllowedValue setEnabled setValue setMaximumValue needsLayout getBackgroundSprite initWithSprites "
         "getMaximumValue isTouchInside getValue getThumbSprite getProgressSprite setBackgroundSprite "
         "setMaximumAllowedValue create"},
        {"mc.ControlStepper", "mc.Control",
         "new setMinusSprite getMinusLabel setWraps isContinuous getMinusSprite updateLayoutUsingTouchLocation "
         "setValueWithSendingEvent getPlusLabel stopAutorepeat setMinimumValue getPlusSprite setPlusSprite "
         "setMinusLabel setValue setStepValue setMaximumValue update startAutorepeat initWithMinusSpriteAndPlusSprite "
         "getValue setPlusLabel create"},
        {"mc.ControlSwitch", "mc.Control", "new setEnabled setOn isOn initWithMaskSprite hasMoved locationFromTouch create"},
        {"mc.ScrollView", "mc.Layer",
         "new isClippingToBounds setContainer onTouchEnded setContentOffsetInDuration setZoomScaleInDuration "
         "updateTweenAction setMaxScale hasVisibleParents getDirection getContainer setMinScale getZoomScale updateInset "
         "initWithViewSize pause setDirection init setContentOffset isDragging isTouchEnabled isBounceable "
         "setTouchEnabled onTouchMoved getContentOffset resume setClippingToBounds setViewSize onTouchCancelled "
         "getViewSize maxContainerOffset setBounceable onTouchBegan isTouchMoved isNodeVisible minContainerOffset "
         "setZoomScale create setDelegate registerScriptHandler unregisterScriptHandler"},
        {"mc.TableViewCell", "mc.Node", "new reset getIdx setIdx create"},
        {"mc.TableView", "mc.ScrollView",
         "new updateCellAtIndex setVerticalFillOrder scrollViewDidZoom _updateContentSize getVerticalFillOrder "
         "removeCellAtIndex initWithViewSize scrollViewDidScroll reloadData insertCellAtIndex cellAtIndex dequeueCell "
         "setDelegate setDataSource create registerScriptHandler unregisterScriptHandler"},
        {"mc.AssetsManager", "mc.Node",
         "new setStoragePath setPackageUrl checkUpdate getStoragePath update setConnectionTimeout setVersionFileUrl "
         "getPackageUrl getConnectionTimeout getVersion getVersionFileUrl deleteVersion create setDelegate"},
        {"mc.EventAssetsManagerEx", "mc.EventCustom",
         "getAssetsManagerEx getAssetId getCURLECode getMessage getCURLMCode getPercentByFile getEventCode getPercent"},
        {"mc.Manifest", "mc.Ref",
         "getManifestFileUrl isVersionLoaded isLoaded getPackageUrl getVersion getVersionFileUrl"},
        {"mc.AssetsManagerEx", "mc.Ref",
         "getState checkUpdate getStoragePath update getLocalManifest getRemoteManifest downloadFailedAssets create"},
        {"mc.EventListenerAssetsManagerEx", "mc.EventListenerCustom", "create"},
    };
    // The set comparison and the inheritance probe both run for a class even if the first fails,
    // and the trace names the class in the report.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.luaType);
        EXPECT_EQ(ownFunctions(L, c.luaType), words(c.names));
        // A function only the base has reaches the class through inheritance.
        const std::string base = c.base;
        const bool onControl = base == "mc.Control";
        // The probed function must be missing from the class's own list, or the probe would not
        // show inheritance. Controls use isHighlighted from mc.Control, mc.TableView uses
        // isBounceable from mc.ScrollView, and the remaining classes, mc.Control and mc.ScrollView
        // among them, use retain from mc.Ref.
        const std::string inherited = onControl ? "isHighlighted" : base == "mc.ScrollView" ? "isBounceable" : "retain";
        const std::string owner = onControl ? "mc.Control" : base == "mc.ScrollView" ? "mc.ScrollView" : "mc.Ref";
        // For mc.TableView this gives "return tostring(mc.TableView.isBounceable ~= nil and
        // mc.TableView.isBounceable == mc.ScrollView.isBounceable)". The nil test is needed
        // because two missing functions would also compare equal.
        const std::string probe = std::string("return tostring(") + c.luaType + "." + inherited + " ~= nil and " + c.luaType + "."
                                  + inherited + " == " + owner + "." + inherited + ")";
        EXPECT_EQ(eval(probe), "true") << "based on " << c.base;
    }
}

TEST_F(ControlBindingsTest, ControlAndButton)
{
    // Has to come before the cases, whose later scripts use the global "touch". The point lies 5
    // to the right of and 5 below (100, 100), where a script puts the button.
    pushTouch(105, 95);
    // The cases depend on their order: b is made by the fourth and used by most that follow, and
    // it must be in the scene before its touch methods are tried. Local touch coordinates start at
    // the button's corner, so half the content size is subtracted to get the offset from the
    // centre, 5 and -5. A state passed as 2.9 is cut to 2 and finds the title stored under 2.
    const test::ScriptCase cases[] = {
        {"a plain control", "c = mc.Control:create() return lbind.type(c) .. ' ' .. tostring(c:isEnabled())",
         "mc.Control true"},
        {"Control:create takes nothing", ERROR_OF("mc.Control:create(1)"),
         "test:1: mc.Control:create has wrong number of arguments: 1, was expecting 0\n "},
        {"no new of their own", "return tostring(rawget(mc.Control, 'new')) .. ' ' .. tostring(rawget(mc.ControlButton, 'new'))",
         "nil nil"},
        {"a button from a title", "b = mc.ControlButton:create('Go', 'DejaVu Sans', 30) "
                                  "return lbind.type(b) .. ' ' .. b:getTitleTTFSizeForState(1) .. ' ' .. b:getCurrentTitle()",
         "mc.ControlButton 30 Go"},
        {"a button from nothing", "return lbind.type(mc.ControlButton:create())", "mc.ControlButton"},
        {"two strings are no candidate", ERROR_OF("mc.ControlButton:create('Go', 'DejaVu Sans')"),
         "test:1: invalid arguments in function 'mc.ControlButton:create': argument #1 must be mc.Node, got string"},
        {"four arguments", ERROR_OF("mc.ControlButton:create(1, 2, 3, 4)"),
         "test:1: mc.ControlButton:create has wrong number of arguments: 4, was expecting 3"},
        {"titles per state, the state truncated", "b:setTitleForState('Hi', 2) return b:getTitleForState(2.9)", "Hi"},
        {"a table is no title", ERROR_OF("b:setTitleForState({}, 2)"),
         "test:1: invalid arguments in function 'lua_mica_extension_ControlButton_setTitleForState': argument #1 must be string, got table"},
        {"one argument too many", ERROR_OF("b:isPushed(1)"),
         "test:1: mc.ControlButton:isPushed has wrong number of arguments: 1, was expecting 0 \n"},
        {"colours as tables", "local c = b:getTitleColorForState(1) return c.r .. ' ' .. c.g .. ' ' .. c.b", "255 255 255"},
        {"margins", "b:setMargins(4, 6) return b:getHorizontalOrigin() .. ' ' .. b:getVerticalMargin()", "4 6"},
        {"the title label typed as its class", "return lbind.type(b:getTitleLabel())", "mc.Label"},
        {"a nil title label is refused", ERROR_OF("b:setTitleLabel(nil)"),
         "test:1: argument #1 of function 'lua_mica_extension_ControlButton_setTitleLabel' must not be nil, expected mc.Node"},
        {"a touch location as a table",
         "b:setPosition({x = 100, y = 100}) scene = mc.Director:getInstance():getRunningScene() scene:addChild(b) "
         "local p = b:getTouchLocation(touch) "
         "return string.format('%.2f %.2f', p.x - b:getContentSize().width / 2, p.y - b:getContentSize().height / 2)",
         "5.00 -5.00"},
        {"a touch method of the base reaches the button",
         "local claimed = b:onTouchBegan(touch, nil) return tostring(claimed) .. ' ' .. tostring(b:isPushed())", "true true"},
        {"a nil touch is refused", ERROR_OF("b:isTouchInside(nil)"),
         "test:1: argument #1 of function 'lua_mica_extension_Control_isTouchInside' must not be nil, expected mc.Touch"},
    };
    runCases(cases, std::size(cases));
}

// Covers the pickers while the sprite frames they are built from are not loaded. Creation then
// yields nil instead of raising an error, whereas wrong arguments do raise one.
TEST_F(ControlBindingsTest, PickersBeforeTheirSheet)
{
    // h is shared from the case that makes it onwards. An object from new has its Lua type but no
    // initialised control behind it, so its own methods and those inherited from mc.Control refuse
    // to run; the init method is the exception and reports failure as false. Count errors end in a
    // newline and a space for create, but in a space and a newline for new and for methods.
    const test::ScriptCase cases[] = {
        {"the colour picker's create takes nothing", ERROR_OF("mc.ControlColourPicker:create(1)"),
         "test:1: mc.ControlColourPicker:create has wrong number of arguments: 1, was expecting 0\n "},
        {"without its sheet there is no picker", "return tostring(mc.ControlColourPicker:create())", "nil"},
        {"a position must be a table", ERROR_OF("mc.ControlHuePicker:create(mc.Node:create(), 5)"),
         "test:1: invalid arguments in function 'lua_mica_extension_ControlHuePicker_create': argument #2 must be table {x, y}, got number"},
        {"a target is needed", ERROR_OF("mc.ControlHuePicker:create(nil, {x = 0, y = 0})"),
         "test:1: argument #1 of function 'lua_mica_extension_ControlHuePicker_create' must not be nil, expected mc.Node"},
        {"new makes an empty picker", "h = mc.ControlHuePicker:new() return lbind.type(h)", "mc.ControlHuePicker"},
        {"used before its init", ERROR_OF("h:getHue()"),
         "test:1: object used before its init in function 'lua_mica_extension_ControlHuePicker_getHue'"},
        {"the base's methods too", ERROR_OF("h:isEnabled()"),
         "test:1: object used before its init in function 'lua_mica_extension_Control_isEnabled'"},
        {"an init that finds no frames leaves it unusable",
         "local ok = h:initWithTargetAndPos(mc.Node:create(), {x = 0, y = 0}) return tostring(ok)", "false"},
        {"new with an argument", ERROR_OF("mc.ControlColourPicker:new(1)"),
         "test:1: mc.ControlColourPicker:ControlColourPicker has wrong number of arguments: 1, was expecting 0 \n"},
        {"a colour picker made by new", ERROR_OF("mc.ControlColourPicker:new():hueSliderValueChanged(mc.Node:create(), 256)"),
         "test:1: object used before its init in function 'lua_mica_extension_ControlColourPicker_hueSliderValueChanged'"},
    };
    runCases(cases, std::size(cases));
}

// Exercises slider, stepper, switch and potentiometer through both ways of making them: create,
// and new followed by an init method.
TEST_F(ControlBindingsTest, ValueControls)
{
    // s, n, st and w are globals handed from case to case, so the order matters; n is initialised
    // in one case so that the next can show a second init being refused. Printing 0.1 with 17
    // digits tells the storage apart: the slider's float gives 0.10000000149011612, the stepper's
    // double 0.10000000000000001. Where create or setOn has several signatures, a wrong type is
    // reported under the script name; elsewhere the message names the C function.
    const test::ScriptCase cases[] = {
        {"a slider from sprites", "s = mc.ControlSlider:create(sprite('track'), sprite('progress'), sprite('thumb')) "
                                  "return lbind.type(s) .. ' ' .. s:getMinimumValue() .. ' ' .. s:getMaximumValue()",
         "mc.ControlSlider 0 1"},
        {"a slider's value is a float", "s:setValue(0.1) return string.format('%.17g', s:getValue())",
         "0.10000000149011612"},
        {"three booleans", ERROR_OF("mc.ControlSlider:create(true, true, true)"),
         "test:1: invalid arguments in function 'mc.ControlSlider:create': argument #1 must be mc.Sprite, got boolean"},
        {"files that do not load", "return tostring(mc.ControlSlider:create('no.png', 'no.png', 'no.png'))", "nil"},
        {"a nil sprite", ERROR_OF("mc.ControlSlider:create(sprite('track'), nil, sprite('thumb'))"),
         "test:1: argument #2 of function 'lua_mica_extension_ControlSlider_create' must not be nil, expected mc.Sprite"},
        {"a nil sprite to a setter", ERROR_OF("s:setThumbSprite(nil)"),
         "test:1: argument #1 of function 'lua_mica_extension_ControlSlider_setThumbSprite' must not be nil, expected mc.Sprite"},
        {"a slider made by new", ERROR_OF("mc.ControlSlider:new():getValue()"),
         "test:1: object used before its init in function 'lua_mica_extension_ControlSlider_getValue'"},
        {"then initialised", "n = mc.ControlSlider:new() local ok = n:initWithSprites(sprite('track'), sprite('progress'), sprite('thumb')) "
                             "return tostring(ok) .. ' ' .. n:getValue()",
         "true 0"},
        {"initialised once", ERROR_OF("n:initWithSprites(sprite('track'), sprite('progress'), sprite('thumb'))"),
         "test:1: invalid arguments in function 'lua_mica_extension_ControlSlider_initWithSprites'"},
        {"a stepper's value is a double",
         "st = mc.ControlStepper:create(sprite('thumb'), sprite('thumb')) st:setValue(0.1) return string.format('%.17g', st:getValue())",
         "0.10000000000000001"},
        {"a stepper needs both sprites", ERROR_OF("mc.ControlStepper:create(sprite('thumb'), nil)"),
         "test:1: argument #2 of function 'lua_mica_extension_ControlStepper_create' must not be nil, expected mc.Sprite"},
        {"no getters for the stepper's limits", "return tostring(mc.ControlStepper.getMinimumValue)", "nil"},
        {"a switch", "w = mc.ControlSwitch:create(sprite('mask'), sprite('half'), sprite('half'), sprite('thumb')) "
                     "w:setOn(false) return tostring(w:isOn())",
         "false"},
        {"setOn with a number as animated", ERROR_OF("w:setOn(true, 1)"),
         "test:1: invalid arguments in function 'mc.ControlSwitch:setOn': argument #2 must be boolean, got number"},
        {"initWithMaskSprite with five", ERROR_OF("mc.ControlSwitch:new():initWithMaskSprite(1, 2, 3, 4, 5)"),
         "test:1: mc.ControlSwitch:initWithMaskSprite has wrong number of arguments: 5, was expecting 4 \n"},
        {"a switch made by new and initialised",
         "local n = mc.ControlSwitch:new() local ok = n:initWithMaskSprite(sprite('mask'), sprite('half'), sprite('half'), sprite('thumb')) "
         "return tostring(ok) .. ' ' .. tostring(n:isOn())",
         "true true"},
        {"a potentiometer from two files", ERROR_OF("mc.ControlPotentiometer:create('a.png', 'b.png')"),
         "test:1: mc.ControlPotentiometer:create has wrong number of arguments: 2, was expecting 3\n "},
        {"a table for a file", ERROR_OF("mc.ControlPotentiometer:create('a.png', {}, 'c.png')"),
         "test:1: invalid arguments in function 'lua_mica_extension_ControlPotentiometer_create': argument #2 must be string, got table"},
        {"the potentiometer's angle helper",
         "local p = mc.ControlPotentiometer:new() return p.angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint ~= nil",
         "true"},
    };
    runCases(cases, std::size(cases));
}

// Follows a touch from the dispatcher through the native control to a Lua function. The kind used
// to register and the mask handed to the handler are different numbers, and for these three events
// the mask is 1 shifted left by the kind less 7: kind 7 gives 1, kind 12 gives 1 << 5 = 32 and
// kind 15 gives 1 << 8 = 256.
TEST_F(ControlBindingsTest, TouchedControlsReachLuaHandlers)
{
    // TOUCH_DOWN is handler kind 7, TOUCH_UP_INSIDE 12, VALUE_CHANGED 15.
    ASSERT_EQ(eval(R"(
        local scene = mc.Director:getInstance():getRunningScene()
        button = mc.ControlButton:create('Go', 'DejaVu Sans', 20)
        button:setPosition({x = 100, y = 100})
        scene:addChild(button)
        slider = mc.ControlSlider:create(sprite('track'), sprite('progress'), sprite('thumb'))
        slider:setPosition({x = 300, y = 100})
        scene:addChild(slider)
        local mgr = ScriptHandlerMgr:getInstance()
        mgr:registerScriptHandler(button, record('down'), 7)
        mgr:registerScriptHandler(button, record('up inside'), 12)
        mgr:registerScriptHandler(slider, record('changed'), 15)
        return 'ok')"),
              "ok");
    // Pressed and lifted at the button's centre, without a move between, so the two registered
    // button events are the ones expected.
    began(100, 100);
    ended(100, 100);
    // The slider's track is 100 wide and centred at x = 300, so it runs from 250 to 350 and is
    // clear of the button at 100.
    began(325, 100);
    ended(325, 100);
    // Each entry was built by record(), so this checks the order of events, that the handler
    // receives the control under its own class and not as mc.Control, and the mask.
    EXPECT_EQ(eval("return table.concat(calls, '; ')"),
              "down mc.ControlButton 1; up inside mc.ControlButton 32; changed mc.ControlSlider 256; "
              "changed mc.ControlSlider 256")
        << "the slider reports the value at the touch and again at the lift";
    // (325 - 250) / 100 = 0.75 of the way along the track, and the range is the default 0 to 1.
    // The script kept slider as a global so that this separate chunk can read it.
    EXPECT_EQ(eval("return string.format('%.2f', slider:getValue())"), "0.75");
}

} // namespace
} // namespace mica
