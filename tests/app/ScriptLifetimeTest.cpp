// Lifetimes as a game's scripts meet them: one object holding another that a script destroys, and
// callbacks that remove or destroy what runs them. Each row builds its objects from Lua in the real
// game shell, destroys, runs frames and then calls the survivors; a row passes when nothing crashes
// or reads freed memory (the suite runs under ASan) and a destroyed object gives a Lua error or nil.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppDelegate.h"
#include "ConfigParser.h"
#include "audio/linux/AudioDevice.h"
#include "core/base/Clock.h"
#include "GameResources.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "core/frame/GLView.h"
#include "linux/AppController.h"
#include "platform/linux/FrameDriver.h"
#include "platform/linux/Injection.h"
#include "scene/Scene.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/lbindfix.h"
#include "core/frame/ProcessExit.h"
#include "sdk/MessagingService.h"
#include "support/TestHttpServer.h"
#include "support/TestWebSocketServer.h"
#include "widgets/VideoFiles.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

namespace fs = std::filesystem;

// The game's start and the helpers every row uses.
constexpr const char* kMainLua = R"(
function __G__TRACKBACK__(message) return message end
mc.Director:getInstance():runWithScene(mc.Scene:create())

function scene() return mc.Director:getInstance():getRunningScene() end
function centre()
    local director = mc.Director:getInstance()
    local size, origin = director:getVisibleSize(), director:getVisibleOrigin()
    return {x = origin.x + size.width / 2, y = origin.y + size.height / 2}
end
-- Holders the row keeps alive itself (a global alone does not keep a native object); a type
-- without retain stays in its owner's hands.
kept = {}
function keep(object)
    if object and object.retain then
        object:retain()
        kept[#kept + 1] = object
    end
    return object
end
function releaseKept()
    for _, object in ipairs(kept) do
        if not lbind.isnull(object) then object:release() end
    end
    kept = {}
end
function walker()
    mcs.ArmatureDataManager:getInstance():addArmatureFileInfo("tour/walker.png", "tour/walker.plist",
        "tour/walker.ExportJson")
    local figure = mcs.Armature:create("walker")
    figure:setPosition(centre())
    scene():addChild(figure)
    return figure
end
function hopper()
    local h = sk.SkeletonAnimation:create("tour/hopper.json", "tour/hopper.atlas", 1)
    h:setPosition(centre())
    scene():addChild(h)
    h:setTimeScale(8)
    return h
end
function screen()
    local root = mc.CSLoader:createNode("tour/screen.csb")
    root:setPosition(centre())
    scene():addChild(root)
    return root, mc.CSLoader:createTimeline("tour/screen.csb")
end
-- A widget covering the screen at its centre, where the injected touches land.
function bigWidget(widget)
    widget:ignoreContentAdaptWithSize(false)
    widget:setContentSize({width = 4000, height = 4000})
    widget:setPosition(centre())
    scene():addChild(widget)
    return widget
end
-- A menu at the origin with one item covering the screen.
function bigMenu()
    local item = mc.MenuItemSprite:create(mc.Node:create(), mc.Node:create())
    item:setContentSize(4000, 4000)
    item:setPosition(0, 0)
    local menu = mc.Menu:create(item)
    menu:setPosition(0, 0)
    scene():addChild(menu)
    return menu, item
end
-- Runs fn once, in the next frame's update.
function inNextUpdate(fn)
    local scheduler = mc.Director:getInstance():getScheduler()
    local entry
    entry = scheduler:scheduleScriptFunc(function() scheduler:unscheduleScriptEntry(entry) fn() end, 0, false)
end
-- A render texture and something to draw into it, both held by the scene alone.
function canvasAnd(node)
    local rt = mc.RenderTexture:create(64, 64)
    scene():addChild(rt)
    node:setPosition(32, 32)
    scene():addChild(node)
    return rt, node
end
-- A program state of its own, freed once its node lets go of it.
function freshState()
    return mc.GLProgramState:create(mc.GLProgramCache:getInstance():getGLProgram("ShaderPositionTextureColor_noMVP"))
end
function fresh3DState()
    return mc.GLProgramState:create(mc.GLProgramCache:getInstance():getGLProgram("Shader3DPositionTexture"))
end
-- Runs fn once, from the draw handler of a GL node that the scene draws before its other
-- children: inside the frame's render, with their commands queued after it.
function inFirstDraw(fn)
    local first = mc.GLNode:create()
    local ran = false
    first:registerScriptDrawHandler(function()
        if not ran then
            ran = true
            fn()
        end
    end)
    scene():addChild(first, -1000)
end
function saved(name) return mc.FileUtils:getInstance():isFileExist(mc.FileUtils:getInstance():getWritablePath() .. name) end
-- A scene with a physics world, running from the next frame.
function physicsScene()
    local s = mc.Scene:createWithPhysics()
    mc.Director:getInstance():replaceScene(s)
    return s
end
)";

/// What fires a row's callback after its objects are made: nothing (frames), a touch at the
/// screen's centre, a drag from there, or real time passing (a loopback server answering, the
/// loopback sound device playing on).
enum class Trigger { None, Tap, Drag, Wait };

// Plain data that exercise() walks in field order: build, destroy, trigger, wait, use, check. Rows
// are brace-initialised by position, so the order of the fields is part of every table below: a
// new field belongs at the end with a default, or each row's values shift. Rows stop early where
// the defaults suit them; a row that ends after its use text has a null check and then tests
// nothing but that the process survives.
struct LifetimeCase {
    // Turned into the test's name by rowName(), which drops punctuation and spaces, so two rows of
    // a table must differ in more than that: gtest refuses a repeated parameter name.
    const char* name;
    // Runs with the row table as its environment, so a name assigned without local stays readable
    // in destroy, use and check, while a local is lost when the chunk ends. An error raised here
    // ends the row at once, before anything is destroyed.
    const char* make;    ///< builds the objects; runs, then two frames pass
    // Must run without an error, as make must, while the lines of use may raise. A null skips the
    // step; the collection and the frame after it still happen. In the tables that draw first and
    // change afterwards, this chunk just schedules the work, and the next frame does it.
    const char* destroy; ///< drops the target (none: a callback of the row does it)
    // Tap and Drag reach touch(). Wait has no effect in these rows, because touch() returns at
    // once for it and exercise() has no waiting loop; the reentry tests are where it changes how
    // frames are run.
    Trigger trigger{Trigger::None}; ///< a touch at the screen's centre after the destruction
    // Counted in ticks of the manual clock, each 1 / FrameDriver::kRefreshRate seconds, so the
    // number decides how far an animation gets. Rows that wait for an event inside a movement ask
    // for 10 to 60, since with too few the callback would not have fired when check is read.
    int frames{4};       ///< frames after the trigger
    // Split at line breaks by exercise(), and each line is run as a chunk of its own: a statement
    // can't span two lines and a local doesn't reach the next one. What run() returns is dropped,
    // so a line that raises, or doesn't even load, leaves the row passing.
    const char* use{""}; ///< one call a line on what is left; each may raise a Lua error
    // Pasted into "return tostring(...)", so it has to be one expression, and its value has to be
    // the boolean itself: a row that sets fired to an event's type writes fired == 'start',
    // because a bare fired would come out as "start" and fail. Null leaves the row without a final
    // condition.
    const char* check{nullptr}; ///< a Lua expression that must come out "true" at the end
};

// Found by gtest through argument-dependent lookup, which is why it sits in the namespace of the
// type. Without it a failing parameter would be printed as the raw bytes of the struct.
void PrintTo(const LifetimeCase& c, std::ostream* out) { *out << c.name; }

// For each pair: the holder is kept, its target destroyed, frames run, the holder's methods called.
const LifetimeCase kWeakPairs[] = {
    {"armature tween to a bone removed while a movement plays",
     R"(a = walker() a:getAnimation():play("walk")
        bone = a:getBone("armF") tween = keep(bone:getTween()))",
     R"(a:removeBone(bone, true) bone = nil)", Trigger::None, 6,
     R"(tween:gotoAndPlay(2)
        tween:gotoAndPause(3)
        tween:getAnimation()
        a:getAnimation():play("walk")
        a:getAnimation():gotoAndPlay(3)
        a:getAnimation():update(0.1))",
     "not lbind.isnull(a) and a:getBone('armF') == nil"},
    {"attach node taken out of its model, model removed",
     R"(m = mc.Sprite3D:create("tour/crane.c3t") scene():addChild(m)
        m:runAction(mc.RepeatForever:create(mc.Animate3D:create(mc.Animation3D:create("tour/crane.c3t", "swing"))))
        attach = keep(m:getAttachNode("bone2"))
        attach:removeFromParent() scene():addChild(attach) attach:addChild(mc.Node:create()))",
     R"(m:removeFromParent() m = nil)", Trigger::None, 4,
     R"(attach:getNodeToWorldTransform()
        attach:setPosition(1, 1)
        attach:getChildren()[1]:convertToWorldSpace({x = 0, y = 0})
        attach:removeFromParent())"},
    {"attach node kept, model freed",
     R"(m = mc.Sprite3D:create("tour/crane.c3t") scene():addChild(m)
        attach = keep(m:getAttachNode("bone1")) attach:addChild(mc.Sprite:create()))",
     R"(m:removeFromParent() m = nil)", Trigger::None, 4,
     R"(attach:getNodeToWorldTransform()
        attach:getChildren()[1]:convertToWorldSpace({x = 0, y = 0})
        scene():addChild(attach))"},
    {"Animate3D started by hand, model freed",
     R"(m = mc.Sprite3D:create("tour/crane.c3t")
        animate = keep(mc.Animate3D:create(mc.Animation3D:create("tour/crane.c3t", "swing")))
        animate:startWithTarget(m))",
     R"(m = nil)", Trigger::None, 2,
     R"(animate:step(0.1)
        animate:update(0.5)
        animate:setWeight(0.5)
        animate:getTarget()
        animate:stop()
        animate:step(0.1))"},
    {"action started by hand, target freed",
     R"(n = mc.Node:create()
        moving = keep(mc.MoveBy:create(1, {x = 5, y = 5})) moving:startWithTarget(n)
        fading = keep(mc.Sequence:create(mc.FadeTo:create(1, 10), mc.TintTo:create(1, 1, 2, 3))) fading:startWithTarget(n))",
     R"(n = nil)", Trigger::None, 2,
     R"(moving:step(0.1)
        moving:update(0.5)
        moving:getTarget()
        moving:getOriginalTarget()
        fading:step(0.1)
        fading:update(0.9)
        moving:stop()
        fading:stop())"},
    {"actions kept, their running target freed (Speed, Sequence, RepeatForever and inner actions)",
     R"(t = mc.Node:create() scene():addChild(t)
        paused = mc.Node:create() scene():addChild(paused)
        inner = keep(mc.MoveBy:create(1, {x = 1, y = 1}))
        speed = keep(mc.Speed:create(inner, 2))
        seq = keep(mc.Sequence:create(mc.DelayTime:create(0.01), mc.RotateBy:create(1, 30)))
        loop = keep(mc.RepeatForever:create(mc.ScaleBy:create(0.5, 2)))
        plain = keep(mc.FadeTo:create(1, 10))
        for _, action in ipairs({speed, seq, loop}) do t:runAction(action) end
        paused:runAction(plain))",
     R"(t:removeFromParent() t = nil
        paused:removeFromParent(false) paused = nil)",
     Trigger::None, 3,
     R"(speed:step(0.1)
        speed:getInnerAction():update(0.3)
        inner:step(0.1)
        seq:step(0.1)
        loop:step(0.1)
        plain:step(0.1)
        plain:getTarget()
        speed:stop()
        loop:stop()
        plain:stop())"},
    {"component given an owner by hand, owner freed",
     R"(owned = mc.Node:create() scene():addChild(owned)
        component = keep(mc.Component:create()) component:setOwner(owned))",
     R"(owned:removeFromParent() owned = nil)", Trigger::None, 2,
     R"(component:getOwner()
        component:setEnabled(false)
        mc.Node:create():addComponent(component))",
     "component:getOwner() == nil or not lbind.isnull(component:getOwner())"},
    {"grid effect moved to another node, its grid node freed",
     R"(grid = mc.NodeGrid:create() scene():addChild(grid)
        waves = keep(mc.Waves3D:create(1, {width = 4, height = 4}, 2, 10)) grid:runAction(waves)
        tiles = keep(mc.ShakyTiles3D:create(1, {width = 4, height = 4}, 3, true)) grid:runAction(tiles)
        other = mc.Node:create() scene():addChild(other))",
     R"(waves:setTarget(other) tiles:setTarget(other) grid:removeFromParent() grid = nil)", Trigger::None, 2,
     R"(waves:update(0.5)
        tiles:update(0.5)
        waves:step(0.1)
        tiles:step(0.1))"},
    {"Follow kept, followed node freed",
     R"(leader = mc.Node:create() scene():addChild(leader)
        follower = mc.Node:create() scene():addChild(follower)
        follow = keep(mc.Follow:create(leader, {x = 0, y = 0, width = 2000, height = 2000}))
        follower:runAction(follow)
        spare = keep(mc.Follow:create(leader)))",
     R"(leader:removeFromParent() leader = nil)", Trigger::None, 3,
     R"(follow:step(0.1)
        follow:isDone()
        follow:clone()
        follower:runAction(spare)
        spare:step(0.1))"},
    {"sprite given a batch node, batch node freed",
     R"(batch = mc.SpriteBatchNode:create("tour/tour.png") scene():addChild(batch)
        loose = keep(mc.Sprite:create("tour/tour.png")) loose:setBatchNode(batch)
        inBatch = keep(mc.Sprite:create("tour/tour.png")) batch:addChild(inBatch))",
     R"(batch:removeFromParent() batch = nil)", Trigger::None, 2,
     R"(loose:setPosition(2, 2)
        loose:updateTransform()
        loose:setTextureRect({x = 0, y = 0, width = 4, height = 4})
        inBatch:setPosition(3, 3)
        inBatch:updateTransform()
        inBatch:setVisible(false)
        inBatch:getBatchNode()
        scene():addChild(inBatch)
        loose:setBatchNode(nil)
        scene():addChild(loose))"},
    {"physics body kept, its node freed",
     R"(local s = physicsScene()
        body = keep(mc.PhysicsBody:createBox({width = 10, height = 10}))
        n = mc.Node:create() n:setPhysicsBody(body) n:setPosition(centre()) s:addChild(n))",
     R"(n:removeFromParent() n = nil)", Trigger::None, 3,
     R"(body:getNode()
        body:setVelocity({x = 1, y = 1})
        body:getPosition()
        body:applyImpulse({x = 1, y = 0})
        body:removeFromWorld()
        mc.Node:create():setPhysicsBody(body))",
     "lbind.isnull(body) or body:getNode() == nil"},
    {"widget listeners outlive their widget",
     R"(w = bigWidget(mcui.Button:create())
        w:addTouchEventListener(function(sender, event) touched = true w:setTitleText("x") end)
        w:addClickEventListener(function(sender) touched = true w:setTitleText("y") end))",
     R"(w:removeFromParent())", Trigger::Tap, 3,
     R"(w:setTitleText("z")
        w:addTouchEventListener(function() end))",
     "touched == nil and lbind.isnull(w)"},
    {"menu items kept, their menu and an item's label freed",
     R"(item = keep(mc.MenuItemSprite:create(mc.Sprite:create("tour/tour.png"), mc.Sprite:create("tour/tour.png")))
        item:registerScriptTapHandler(function() taps = (taps or 0) + 1 end)
        menu = mc.Menu:create(item) menu:setPosition(centre()) scene():addChild(menu)
        label = mc.Label:createWithTTF("Go", "fonts/DejaVuSans-Bold.ttf", 20)
        labelItem = keep(mc.MenuItemLabel:create(label)) menu:addChild(labelItem))",
     R"(menu:removeFromParent() menu = nil
        label:removeFromParent() label = nil
        item:getNormalImage():removeFromParent())",
     Trigger::Tap, 3,
     R"(item:selected()
        item:unselected()
        item:activate()
        item:setNormalImage(mc.Sprite:create())
        item:setEnabled(false)
        labelItem:setString("Back")
        labelItem:selected()
        labelItem:unselected()
        labelItem:setEnabled(false)
        labelItem:activate()
        scene():addChild(mc.Menu:create(labelItem)))",
     "taps == 1"},
    {"label letters kept, label freed",
     R"(ttf = mc.Label:createWithTTF("hello", "fonts/DejaVuSans-Bold.ttf", 24) ttf:setPosition(centre()) scene():addChild(ttf)
        bm = mc.Label:createWithBMFont("demo/pixel.fnt", "ABC") scene():addChild(bm)
        letters = {keep(ttf:getLetter(1)), keep(bm:getLetter(0))})",
     R"(ttf:removeFromParent() ttf = nil bm:removeFromParent() bm = nil)", Trigger::None, 3,
     R"(letters[1]:setPosition(1, 1)
        letters[1]:setOpacity(10)
        letters[1]:updateTransform()
        letters[1]:setScale(2)
        letters[1]:getParent()
        letters[2]:setVisible(false)
        letters[2]:setColor({r = 1, g = 2, b = 3})
        letters[2]:updateTransform()
        scene():addChild(letters[1])
        scene():addChild(letters[2]))"},
    {"label letter taken out of its label, label changes text",
     R"(ttf = mc.Label:createWithTTF("hello", "fonts/DejaVuSans-Bold.ttf", 24) scene():addChild(ttf)
        letter = keep(ttf:getLetter(0)) letter:removeFromParent() scene():addChild(letter))",
     R"(ttf:setString("x"))", Trigger::None, 2,
     R"(letter:setPosition(4, 4)
        letter:updateTransform()
        ttf:getLetter(0)
        ttf:setString("hello again")
        ttf:getLetter(3):setScale(2))"},
    {"progress timer, its sprite replaced and freed",
     R"(sprite = mc.Sprite:create("tour/tour.png") scene():addChild(sprite)
        timer = keep(mc.ProgressTimer:create(sprite)) timer:setPosition(centre()) scene():addChild(timer)
        timer:setPercentage(50) timer:runAction(mc.ProgressTo:create(1, 100)))",
     R"(sprite:removeFromParent() sprite = nil)", Trigger::None, 3,
     R"(timer:setPercentage(70)
        timer:setType(1)
        timer:setMidpoint({x = 0.2, y = 0.2})
        timer:setReverseDirection(true)
        timer:setSprite(mc.Sprite:create("tour/tour.png"))
        timer:setPercentage(30)
        timer:getSprite():setTextureRect({x = 0, y = 0, width = 4, height = 4}))"},
    {"clipping node, its stencil's other parent freed",
     R"(holder = mc.Node:create() scene():addChild(holder)
        stencil = mc.Sprite:create("tour/tour.png") holder:addChild(stencil)
        clip = keep(mc.ClippingNode:create(stencil)) clip:addChild(mc.Sprite:create("tour/tour.png"))
        clip:setPosition(centre()) scene():addChild(clip))",
     R"(holder:removeFromParent() holder = nil stencil = nil)", Trigger::None, 3,
     R"(clip:getStencil():setPosition(1, 1)
        clip:setInverted(true)
        clip:setAlphaThreshold(0.5)
        clip:setStencil(nil)
        clip:removeFromParent()
        scene():addChild(clip))"},
    {"parallax node, its children removed",
     R"(parallax = keep(mc.ParallaxNode:create()) scene():addChild(parallax)
        first = mc.Sprite:create("tour/tour.png") parallax:addChild(first, 1, {x = 0.5, y = 0.5}, {x = 0, y = 0})
        second = mc.Node:create() parallax:addChild(second, 2, {x = 2, y = 2}, {x = 5, y = 5})
        third = mc.Node:create() parallax:addChild(third, 3, {x = 1, y = 1}, {x = 0, y = 0}))",
     R"(first:removeFromParent() first = nil
        parallax:removeChild(second) second = nil
        third:removeFromParent(false) third = nil)",
     Trigger::None, 3,
     R"(parallax:setPosition(40, 40)
        parallax:visit()
        parallax:addChild(mc.Node:create(), 1, {x = 1, y = 1}, {x = 0, y = 0})
        parallax:removeAllChildren()
        parallax:setPosition(50, 50))"},
    {"event listeners bound to a node, node freed",
     R"(n = mc.Node:create() n:setContentSize({width = 4000, height = 4000}) scene():addChild(n)
        dispatcher = scene():getEventDispatcher()
        listener = keep(mc.EventListenerTouchOneByOne:create())
        listener:registerScriptHandler(function() heard = true n:setPosition(1, 1) return true end, 40)
        dispatcher:addEventListenerWithSceneGraphPriority(listener, n)
        custom = keep(mc.EventListenerCustom:create("lifetime", function() heard = true n:setPosition(1, 1) end))
        dispatcher:addEventListenerWithSceneGraphPriority(custom, n))",
     R"(n:removeFromParent())", Trigger::Tap, 3,
     R"(listener:setEnabled(true)
        listener:checkAvailable()
        listener:clone()
        dispatcher:removeEventListener(listener)
        dispatcher:addEventListenerWithSceneGraphPriority(custom, scene())
        dispatcher:removeEventListener(custom))",
     "heard == nil"},
    {"scheduler callbacks targeting a freed node",
     R"(n = mc.Node:create() scene():addChild(n)
        scheduler = mc.Director:getInstance():getScheduler()
        entry = scheduler:scheduleScriptFunc(function() ticks = (ticks or 0) + 1 n:setPosition(ticks, 0) end, 0, false)
        n:scheduleUpdateWithPriorityLua(function() nodeTicks = (nodeTicks or 0) + 1 end, 0))",
     R"(n:removeFromParent() nodeTicks = 0 ticks = 0)", Trigger::None, 4,
     R"(scheduler:unscheduleScriptEntry(entry)
        n:unscheduleUpdate())",
     "nodeTicks == 0 and ticks > 0"},
    {"camera kept, its scene freed",
     R"(pushed = mc.Scene:create()
        camera = keep(mc.Camera:createPerspective(60, 1, 1, 1000)) camera:setCameraFlag(2) pushed:addChild(camera)
        local model = mc.Sprite3D:create("tour/crane.c3t") model:setCameraMask(2) pushed:addChild(model)
        mc.Director:getInstance():pushScene(pushed)
        unseen = mc.Scene:create() idle = keep(mc.Camera:create()) unseen:addChild(idle))",
     R"(mc.Director:getInstance():popScene() pushed = nil unseen = nil)", Trigger::None, 3,
     R"(camera:getViewProjectionMatrix()
        camera:lookAt({x = 0, y = 0, z = 0}, {x = 0, y = 1, z = 0})
        camera:getParent()
        scene():addChild(camera)
        idle:getViewMatrix()
        scene():addChild(idle)
        mc.Camera:getVisitingCamera())"},
    {"timelines kept, their node freed",
     R"(root, timeline = screen()
        keep(timeline) root:runAction(timeline) timeline:gotoFrameAndPlay(0, true)
        byHand = keep(mc.CSLoader:createTimeline("tour/screen.csb")) byHand:startWithTarget(root)
        track = keep(timeline:getTimelines()[1]))",
     R"(root:removeFromParent() root = nil)", Trigger::None, 3,
     R"(timeline:gotoFrameAndPlay(0, true)
        timeline:step(0.1)
        timeline:gotoFrameAndPause(5)
        timeline:setCurrentFrame(3)
        byHand:step(0.1)
        byHand:gotoFrameAndPause(2)
        track:getNode()
        track:gotoFrame(2)
        track:stepToFrame(4)
        timeline:clone()
        mc.Node:create():runAction(byHand))"},
    {"table view cells kept, table freed",
     R"(tableView = mc.TableView:create({width = 200, height = 200})
        tableView:registerScriptHandler(function() return 20 end, 8)
        tableView:registerScriptHandler(function() return 40, 200 end, 6)
        tableView:registerScriptHandler(function(view) return view:dequeueCell() or mc.TableViewCell:create() end, 7)
        tableView:reloadData() scene():addChild(tableView)
        cell = keep(tableView:cellAtIndex(0)))",
     R"(tableView:removeFromParent() tableView = nil)", Trigger::None, 2,
     R"(cell:getIdx()
        cell:reset()
        cell:getParent()
        scene():addChild(cell))"},
    {"table view data source hands out a freed cell",
     R"(freed = mc.TableViewCell:create()
        tableView = mc.TableView:create({width = 200, height = 200})
        tableView:registerScriptHandler(function() return 20 end, 8)
        tableView:registerScriptHandler(function() return 40, 200 end, 6)
        tableView:registerScriptHandler(function() return freed end, 7)
        tableView:setPosition(centre()) scene():addChild(tableView))",
     R"(tableView:reloadData())", Trigger::Drag, 3,
     R"(tableView:cellAtIndex(0)
        tableView:updateCellAtIndex(1)
        tableView:insertCellAtIndex(0)
        tableView:removeCellAtIndex(0)
        tableView:setContentOffset({x = 0, y = -50})
        tableView:reloadData())",
     "lbind.isnull(freed)"},
};

// Each row's callback removes or destroys what runs it; the trigger makes it fire.
const LifetimeCase kRemovalsInCallbacks[] = {
    {"armature movement event removes the armature",
     R"(a = walker()
        a:getAnimation():setMovementEventCallFunc(function() fired = true a:removeFromParent() end)
        a:getAnimation():play("walk"))",
     nullptr, Trigger::None, 10, R"(a:getAnimation():play("walk"))", "fired and lbind.isnull(a)"},
    {"armature movement event removes a bone",
     R"(a = walker()
        a:getAnimation():setMovementEventCallFunc(function()
            fired = true if a:getBone("legF") then a:removeBone(a:getBone("legF"), true) end end)
        a:getAnimation():play("walk"))",
     nullptr, Trigger::None, 10, R"(a:getAnimation():play("walk"))", "fired"},
    {"armature frame event removes the armature",
     R"(a = walker()
        a:getAnimation():setFrameEventCallFunc(function() fired = true a:removeFromParent() end)
        a:getAnimation():play("walk"))",
     nullptr, Trigger::None, 30, R"(a:getAnimation():play("walk"))", "fired and lbind.isnull(a)"},
    {"armature frame event removes the bone sending it",
     R"(a = walker()
        a:getAnimation():setFrameEventCallFunc(function(bone)
            fired = true if not lbind.isnull(bone) and bone:getArmature() then a:removeBone(bone, true) end end)
        a:getAnimation():play("walk"))",
     nullptr, Trigger::None, 30, R"(a:getAnimation():play("walk"))", "fired"},
    {"skeleton start listener removes the skeleton",
     R"(h = hopper()
        h:registerSkeletonEventHandler(function(event) fired = event.type h:removeFromParent() end, 0)
        h:setAnimation(0, "hop", false) h:addAnimation(0, "hop", false, 0))",
     nullptr, Trigger::None, 20, R"(h:setAnimation(0, "hop", true))", "fired == 'start'"},
    {"skeleton end listener removes the skeleton",
     R"(h = hopper()
        h:registerSkeletonEventHandler(function(event) fired = event.type h:removeFromParent() end, 1)
        h:setAnimation(0, "hop", false) h:addAnimation(0, "hop", false, 0))",
     nullptr, Trigger::None, 30, R"(h:setAnimation(0, "hop", true))", "fired == 'end'"},
    {"skeleton complete listener removes the skeleton",
     R"(h = hopper()
        h:registerSkeletonEventHandler(function(event) fired = event.type h:removeFromParent() h = nil collectgarbage() end, 2)
        h:setAnimation(0, "hop", false) h:addAnimation(0, "hop", false, 0))",
     nullptr, Trigger::None, 30, "", "fired == 'complete'"},
    {"skeleton event listener removes the skeleton",
     R"(h = hopper()
        h:registerSkeletonEventHandler(function(event) fired = event.type h:removeFromParent() end, 3)
        h:setAnimation(0, "hop", true))",
     nullptr, Trigger::None, 30, R"(h:clearTracks())", "fired == 'event'"},
    {"timeline frame event removes its node",
     R"(root, timeline = screen()
        timeline:setFrameEventCallFunc(function(frame) fired = frame:getEvent() root:removeFromParent() end)
        root:runAction(timeline) timeline:gotoFrameAndPlay(0, true))",
     nullptr, Trigger::None, 60, R"(timeline:gotoFrameAndPlay(0, true))", "fired ~= nil and lbind.isnull(root)"},
    {"timeline frame event stops its timeline",
     R"(root, timeline = screen()
        timeline:setFrameEventCallFunc(function(frame) fired = frame:getEvent() root:stopAction(timeline) end)
        root:runAction(timeline) timeline:gotoFrameAndPlay(0, true))",
     nullptr, Trigger::None, 60, R"(timeline:gotoFrameAndPlay(0, true))", "fired ~= nil"},
    {"button touch began removes the button",
     R"(b = bigWidget(mcui.Button:create())
        b:addTouchEventListener(function(sender, event) if event == 0 then fired = true sender:removeFromParent() end end))",
     nullptr, Trigger::Tap, 3, R"(b:setTitleText("x"))", "fired and lbind.isnull(b)"},
    {"button touch ended removes the button",
     R"(b = bigWidget(mcui.Button:create())
        b:addTouchEventListener(function(sender, event) if event == 2 then fired = true sender:removeFromParent() end end))",
     nullptr, Trigger::Tap, 3, R"(b:setTitleText("x"))", "fired and lbind.isnull(b)"},
    {"button click removes the button",
     R"(b = bigWidget(mcui.Button:create())
        b:addClickEventListener(function(sender) fired = true sender:removeFromParent() end))",
     nullptr, Trigger::Tap, 3, R"(b:setTitleText("x"))", "fired and lbind.isnull(b)"},
    {"button click replaces its own click function",
     R"(b = bigWidget(mcui.Button:create())
        b:addClickEventListener(function(sender)
            fired = (fired or 0) + 1 sender:addClickEventListener(function() fired = fired + 10 end)
        end))",
     nullptr, Trigger::Tap, 3, R"(b:setTitleText("x"))", "fired == 1"},
    {"check box editor event removes the check box",
     R"(box = bigWidget(mcui.CheckBox:create())
        box:addMCSEventListener(function(sender) fired = true sender:removeFromParent() end))",
     nullptr, Trigger::Tap, 3, R"(box:setSelected(true))", "fired and lbind.isnull(box)"},
    {"check box event removes the check box",
     R"(box = bigWidget(mcui.CheckBox:create())
        box:addEventListener(function(sender) fired = true sender:removeFromParent() end))",
     nullptr, Trigger::Tap, 3, R"(box:setSelected(true))", "fired and lbind.isnull(box)"},
    {"scroll view event removes the scroll view",
     R"(view = bigWidget(mcui.ScrollView:create()) view:setInnerContainerSize({width = 8000, height = 8000})
        view:addEventListener(function(sender) fired = true sender:removeFromParent() end))",
     nullptr, Trigger::Drag, 3, R"(view:jumpToBottom())", "fired and lbind.isnull(view)"},
    {"control value changed removes the control",
     R"(slider = mc.ControlSlider:create(mc.Sprite:create("tour/tour.png"), mc.Sprite:create("tour/tour.png"),
            mc.Sprite:create("tour/tour.png"))
        slider:setPosition(centre()) slider:setScale(8) scene():addChild(slider)
        slider:registerControlEventHandler(function(control) fired = true control:removeFromParent() end, 256))",
     nullptr, Trigger::Drag, 3, R"(slider:setValue(0.5))", "fired and lbind.isnull(slider)"},
    {"control button touch up inside removes the button",
     R"(button = mc.ControlButton:create("Go", "fonts/DejaVuSans-Bold.ttf", 30)
        button:setPosition(centre()) button:setPreferredSize({width = 4000, height = 4000}) scene():addChild(button)
        button:registerControlEventHandler(function(control) fired = true control:removeFromParent() end, 1 + 32))",
     nullptr, Trigger::Tap, 3, R"(button:setEnabled(false))", "fired and lbind.isnull(button)"},
    {"physics contact begin removes the bodies' nodes",
     R"(local s = physicsScene() s:getPhysicsWorld():setGravity({x = 0, y = -600})
        local c = centre()
        local floor = mc.Node:create()
        local edge = mc.PhysicsBody:createEdgeSegment({x = c.x - 200, y = c.y - 50}, {x = c.x + 200, y = c.y - 50})
        edge:setContactTestBitmask(-1) floor:setPhysicsBody(edge) s:addChild(floor)
        for i = 1, 3 do
            local box = mc.Node:create() local body = mc.PhysicsBody:createBox({width = 20, height = 20})
            body:setContactTestBitmask(-1) box:setPhysicsBody(body) box:setPosition(c.x + i * 30 - 60, c.y - 30 + i) s:addChild(box)
        end
        local listener = mc.EventListenerPhysicsContact:create()
        listener:registerScriptHandler(function(contact)
            fired = true
            for _, shape in ipairs({contact:getShapeA(), contact:getShapeB()}) do
                local node = shape and shape:getBody() and shape:getBody():getNode()
                if node then node:removeFromParent() end
            end
            return true
        end, 53)
        s:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, s))",
     nullptr, Trigger::None, 30, "", "fired"},
    {"CallFunc removes its target",
     R"(n = mc.Node:create() scene():addChild(n)
        n:runAction(mc.Sequence:create(mc.CallFunc:create(function() fired = true n:removeFromParent() end),
            mc.MoveBy:create(0.1, {x = 1, y = 1}))))",
     nullptr, Trigger::None, 3, R"(n:runAction(mc.MoveBy:create(1, {x = 1, y = 1})))", "fired and lbind.isnull(n)"},
    {"CallFunc in a repeated spawn removes its target",
     R"(n = mc.Node:create() scene():addChild(n)
        n:runAction(mc.RepeatForever:create(mc.Spawn:create(
            mc.CallFunc:create(function() fired = true n:removeFromParent() end), mc.RotateBy:create(0.1, 10)))))",
     nullptr, Trigger::None, 3, "", "fired and lbind.isnull(n)"},
    {"CallFunc replaces the inner action of a Speed, a Repeat and a RepeatForever running it",
     R"(n = mc.Node:create() scene():addChild(n)
        local function replacing(get) return mc.Sequence:create(mc.DelayTime:create(0.02), mc.CallFunc:create(function()
            fired = (fired or 0) + 1 get():setInnerAction(mc.MoveBy:create(1, {x = 1, y = 0})) end),
            mc.MoveBy:create(0.1, {x = 1, y = 1})) end
        local speed, rep, forever
        speed = mc.Speed:create(replacing(function() return speed end), 1)
        rep = mc.Repeat:create(replacing(function() return rep end), 3)
        forever = mc.RepeatForever:create(replacing(function() return forever end))
        n:runAction(speed) n:runAction(rep) n:runAction(forever))",
     nullptr, Trigger::None, 4, "", "fired == 3"},
    {"CallFunc releases the action manager of the script's running it",
     R"(n = mc.Node:create() scene():addChild(n)
        local manager = mc.ActionManager:new() manager:retain()
        manager:addAction(mc.Sequence:create(mc.DelayTime:create(0.02),
            mc.CallFunc:create(function() fired = true manager:release() end), mc.MoveBy:create(0.1, {x = 1, y = 1})), n, false)
        manager:addAction(mc.MoveBy:create(0.1, {x = 1, y = 1}), n, false)
        scheduler = mc.Director:getInstance():getScheduler()
        entry = scheduler:scheduleScriptFunc(function(dt)
            if not lbind.isnull(manager) then manager:update(dt) end end, 0, false))",
     nullptr, Trigger::None, 4, "scheduler:unscheduleScriptEntry(entry)", "fired"},
    {"CallFunc stops every action of its target",
     R"(n = mc.Node:create() scene():addChild(n)
        n:runAction(mc.RotateBy:create(1, 10))
        n:runAction(mc.Sequence:create(mc.CallFunc:create(function() fired = true n:stopAllActions() end),
            mc.MoveBy:create(0.1, {x = 1, y = 1}))))",
     nullptr, Trigger::None, 3, "", "fired and n:getNumberOfRunningActions() == 0"},
    {"scheduler function unschedules itself and another, and removes its node",
     R"(n = mc.Node:create() scene():addChild(n)
        scheduler = mc.Director:getInstance():getScheduler()
        entry = scheduler:scheduleScriptFunc(function()
            fired = true scheduler:unscheduleScriptEntry(entry) scheduler:unscheduleScriptEntry(other) n:removeFromParent()
        end, 0, false)
        other = scheduler:scheduleScriptFunc(function() otherTicks = (otherTicks or 0) + 1 end, 0, false))",
     nullptr, Trigger::None, 3, "", "fired and lbind.isnull(n) and (otherTicks or 0) <= 1"},
    {"node update removes its node",
     R"(n = mc.Node:create() scene():addChild(n)
        n:scheduleUpdateWithPriorityLua(function() fired = true n:removeFromParent() end, 0))",
     nullptr, Trigger::None, 3, R"(n:unscheduleUpdate())", "fired and lbind.isnull(n)"},
    {"node update removes its siblings and itself",
     R"(parent = mc.Node:create() scene():addChild(parent)
        for i = 1, 3 do
            local child = mc.Node:create() parent:addChild(child)
            child:scheduleUpdateWithPriorityLua(function() fired = (fired or 0) + 1 parent:removeAllChildren() end, 0)
        end)",
     nullptr, Trigger::None, 3, "", "fired == 1"},
    {"menu item callback removes the menu",
     R"(menu, item = bigMenu()
        item:registerScriptTapHandler(function() fired = true menu:removeFromParent() end))",
     nullptr, Trigger::Tap, 3, R"(item:activate())", "fired and lbind.isnull(menu)"},
    {"menu item callback removes its item",
     R"(menu, item = bigMenu()
        item:registerScriptTapHandler(function() fired = true menu:removeAllChildren() end))",
     nullptr, Trigger::Tap, 3, R"(item:activate())", "fired and lbind.isnull(item)"},
    {"menu item callback replaces the scene",
     R"(menu, item = bigMenu()
        item:registerScriptTapHandler(function()
            fired = true mc.Director:getInstance():replaceScene(mc.Scene:create()) menu:removeFromParent()
        end))",
     nullptr, Trigger::Tap, 3, R"(item:activate())", "fired and lbind.isnull(menu)"},
    {"screen capture callback asks for the next capture",
     R"(shots = {}
        local function shot(ok, file)
            shots[#shots + 1] = mc.Director:getInstance():getTotalFrames()
            if #shots < 3 then mc.utils:captureScreen(shot, "again.png") end
        end
        mc.utils:captureScreen(shot, "again.png"))",
     nullptr, Trigger::None, 6, "",
     "#shots == 3 and shots[2] == shots[1] + 1 and shots[3] == shots[2] + 1 and saved('again.png')"},
    {"render texture save callback removes the render texture",
     R"(rt, n = canvasAnd(mc.Sprite:create("tour/hopper.png"))
        inNextUpdate(function()
            rt:begin() n:visit() rt:endToLua()
            ok = rt:saveToFile("called-back.png", true, function(texture, path, ...)
                fired = (texture == rt and "same " or "other ") .. path:sub(-15) .. " " .. select("#", ...)
                rt:removeFromParent()
            end)
        end))",
     nullptr, Trigger::None, 4, "", "ok and fired == 'same called-back.png 0' and lbind.isnull(rt) and saved('called-back.png')"},
    {"render texture save callback in the format form replaces the scene",
     R"(rt, n = canvasAnd(mc.Sprite:create("tour/hopper.png"))
        inNextUpdate(function()
            rt:begin() n:visit() rt:endToLua()
            ok = rt:saveToFile("called-back.jpg", 0, false, function(texture, path)
                fired = path:sub(-15)
                mc.Director:getInstance():replaceScene(mc.Scene:create())
            end)
        end))",
     nullptr, Trigger::None, 4, "", "ok and fired == 'called-back.jpg' and saved('called-back.jpg')"},
    {"scroll view auto-scroll listener removes it",
     R"(sv = bigWidget(mcui.ScrollView:create()) sv:setInnerContainerSize({width = 8000, height = 8000})
        sv:addEventListener(function() fired = true sv:removeFromParent() end) sv:scrollToBottom(0.3, true))",
     nullptr, Trigger::None, 4, "", "fired and lbind.isnull(sv)"},
    {"text field listener removes it when it loses the keyboard",
     R"(tf = mcui.TextField:create("type", "fonts/DejaVuSans-Bold.ttf", 30) tf:setPosition({x = 60, y = 30})
        scene():addChild(tf) tf:attachWithIME()
        tf:addEventListener(function(sender, kind) if kind == 1 then fired = true tf:removeFromParent() end end))",
     nullptr, Trigger::Tap, 4, "", "fired and lbind.isnull(tf)"},
    {"touch listener removes its node",
     R"(n = mc.Node:create() n:setContentSize({width = 4000, height = 4000}) scene():addChild(n)
        local listener = mc.EventListenerTouchOneByOne:create()
        listener:registerScriptHandler(function() fired = true n:removeFromParent() return true end, 40)
        listener:registerScriptHandler(function() ended = true end, 42)
        scene():getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, n))",
     nullptr, Trigger::Tap, 3, "", "fired and lbind.isnull(n) and ended == nil"},
    {"touch listener removes itself",
     R"(n = mc.Node:create() scene():addChild(n)
        listener = mc.EventListenerTouchOneByOne:create()
        listener:registerScriptHandler(function()
            fired = true scene():getEventDispatcher():removeEventListener(listener) return true
        end, 40)
        scene():getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, n))",
     nullptr, Trigger::Tap, 3, R"(listener:setEnabled(true))", "fired"},
};

/// A callback of the engine that a row fires; the rows of a runner call, from inside the callback,
/// each disruptive function of the runner's roles (tests/app/reentry/reentry.lua).
struct ReentryRunner {
    // Serves as the test's name through rowName(), and as the label of the lines that sweep() and
    // finalizeAtEntry() write to stderr before a row runs.
    const char* name;
    /// Builds the objects in the row's globals `running`, `owner`, `target` and `id`, and makes
    /// the callback call `hook()`; `cleanup(f)` registers what undoes it after the row.
    const char* make;
    // Wait replaces the fixed number of frames by waitingFrames(), which lets real time pass until
    // the callback has run. The other values are handed to touch() and followed by the frames
    // below.
    Trigger trigger{Trigger::None};
    // Read by sweep() alone, and there just for runners that don't wait. finalizeAtEntry() sets
    // its own limits, 120 or 1000 frames, and stops as soon as the finalizer has run, so a change
    // here doesn't alter those tests.
    int frames{5};
};

// The overload for the second row type; it keeps the long Lua text of make out of gtest's
// messages, which show the name in its place.
void PrintTo(const ReentryRunner& r, std::ostream* out) { *out << r.name; }

// A Sequence whose CallFunc calls `hook` on the second frame of its run, once the frame that
// made it has let go of what its autorelease pool held.
#define MICA_CALL_THEN_MOVE                                                                                \
    "mc.Sequence:create(mc.DelayTime:create(0.02), mc.CallFunc:create(function() hook() end), "            \
    "mc.MoveBy:create(0.1, {x = 1, y = 1}))"

// Used twice: ReentryTest sweeps the disruptive calls over these runners and FinalizerAtEntryTest
// enters each callback with a finalizer waiting. A runner sets just the role globals it has. Where
// a cleanup or a per-frame function needs one of them, the chunk first copies it into a local, so
// the closure keeps its own reference whatever later happens to the global. A runner that mentions
// WS_URL gets a new WebSocket server before its chunk runs, because the test code searches the
// text for that name.
const ReentryRunner kReentryRunners[] = {
    {"CallFunc in a Sequence",
     "target = mc.Node:create() scene():addChild(target) owner = target:getActionManager()\n"
     "running = " MICA_CALL_THEN_MOVE " running:setTag(7) id = 7 target:runAction(running)"},
    {"CallFunc in a Speed",
     "target = mc.Node:create() scene():addChild(target) owner = target:getActionManager()\n"
     "running = mc.Speed:create(" MICA_CALL_THEN_MOVE ", 1) running:setTag(7) id = 7 target:runAction(running)"},
    {"CallFunc in a Repeat",
     "target = mc.Node:create() scene():addChild(target) owner = target:getActionManager()\n"
     "running = mc.Repeat:create(mc.Sequence:create(mc.MoveBy:create(0.02, {x = 1, y = 0}),\n"
     "    mc.CallFunc:create(function() hook() end)), 3) running:setTag(7) id = 7 target:runAction(running)"},
    {"CallFunc in a RepeatForever",
     "target = mc.Node:create() scene():addChild(target) owner = target:getActionManager()\n"
     "running = mc.RepeatForever:create(" MICA_CALL_THEN_MOVE ") running:setTag(7) id = 7 target:runAction(running)"},
    {"CallFunc in a Spawn",
     "target = mc.Node:create() scene():addChild(target) owner = target:getActionManager()\n"
     "running = mc.Spawn:create(mc.Sequence:create(mc.DelayTime:create(0.02), mc.CallFunc:create(function() hook() end)),\n"
     "    mc.RotateBy:create(0.1, 10))\n"
     "running:setTag(7) id = 7 target:runAction(running)"},
    {"CallFunc in a TargetedAction",
     "owner = mc.Node:create() scene():addChild(owner) target = mc.Node:create() scene():addChild(target)\n"
     "running = mc.TargetedAction:create(target, " MICA_CALL_THEN_MOVE ") running:setTag(7) id = 7 owner:runAction(running)"},
    {"CallFunc in an eased Sequence",
     "target = mc.Node:create() scene():addChild(target) owner = target:getActionManager()\n"
     "running = mc.EaseIn:create(" MICA_CALL_THEN_MOVE ", 2) running:setTag(7) id = 7 target:runAction(running)"},
    {"CallFunc run by an action manager of the script's",
     "owner = keep(mc.ActionManager:new()) target = mc.Node:create() scene():addChild(target)\n"
     "running = " MICA_CALL_THEN_MOVE " owner:addAction(running, target, false)\n"
     "local manager, scheduler = owner, mc.Director:getInstance():getScheduler()\n"
     "local entry = scheduler:scheduleScriptFunc(function(dt) if not lbind.isnull(manager) then manager:update(dt) end end, 0, false)\n"
     "cleanup(function() scheduler:unscheduleScriptEntry(entry) end)"},
    {"scheduler function",
     "running = mc.Director:getInstance():getScheduler() target = mc.Node:create() scene():addChild(target)\n"
     "id = running:scheduleScriptFunc(function() hook() end, 0, false)\n"
     "local scheduler, entry = running, id cleanup(function() scheduler:unscheduleScriptEntry(entry) end)"},
    {"node update function",
     "running = mc.Director:getInstance():getScheduler() owner = mc.Node:create() scene():addChild(owner)\n"
     "target = mc.Node:create() owner:addChild(target) target:scheduleUpdateWithPriorityLua(function() hook() end, 0)"},
    {"touch listener",
     "target = mc.Node:create() target:setContentSize({width = 4000, height = 4000}) scene():addChild(target)\n"
     "running = mc.EventListenerTouchOneByOne:create()\n"
     "running:registerScriptHandler(function() return hook() end, 40)\n"
     "running:registerScriptHandler(function() hook() end, 42)\n"
     "owner = scene():getEventDispatcher() owner:addEventListenerWithSceneGraphPriority(running, target)",
     Trigger::Tap},
    {"custom event listener",
     "target = mc.Node:create() scene():addChild(target) owner = scene():getEventDispatcher()\n"
     "running = mc.EventListenerCustom:create(\"reentry\", function() hook() end)\n"
     "owner:addEventListenerWithSceneGraphPriority(running, target)\n"
     "local dispatcher, scheduler = owner, mc.Director:getInstance():getScheduler()\n"
     "local entry = scheduler:scheduleScriptFunc(function() dispatcher:dispatchEvent(mc.EventCustom:new(\"reentry\")) end, 0, false)\n"
     "cleanup(function() scheduler:unscheduleScriptEntry(entry) end)"},
    {"menu item tap",
     "owner, running = bigMenu() running:registerScriptTapHandler(function() hook() end)", Trigger::Tap},
    {"button touch event",
     "owner = scene() running = bigWidget(mcui.Button:create())\n"
     "running:addTouchEventListener(function() hook() end)",
     Trigger::Tap},
    {"check box event",
     "owner = scene() running = bigWidget(mcui.CheckBox:create()) running:addEventListener(function() hook() end)",
     Trigger::Tap},
    {"button click",
     "owner = scene() running = bigWidget(mcui.Button:create())\n"
     "running:addClickEventListener(function() hook() end)",
     Trigger::Tap},
    {"check box editor event",
     "owner = scene() running = bigWidget(mcui.CheckBox:create()) running:addMCSEventListener(function() hook() end)",
     Trigger::Tap},
    {"scroll view event",
     "owner = scene() running = bigWidget(mcui.ScrollView:create())\n"
     "running:setInnerContainerSize({width = 8000, height = 8000}) target = running:getInnerContainer()\n"
     "running:addEventListener(function() hook() end)",
     Trigger::Drag},
    {"control button event",
     "owner = scene() running = mc.ControlButton:create(\"Go\", \"fonts/DejaVuSans-Bold.ttf\", 30)\n"
     "running:setPosition(centre()) running:setPreferredSize({width = 4000, height = 4000}) owner:addChild(running)\n"
     "running:registerControlEventHandler(function() hook() end, 1 + 32)",
     Trigger::Tap},
    {"control slider value",
     "owner = scene() running = mc.ControlSlider:create(mc.Sprite:create(\"tour/tour.png\"),\n"
     "    mc.Sprite:create(\"tour/tour.png\"), mc.Sprite:create(\"tour/tour.png\"))\n"
     "running:setPosition(centre()) running:setScale(8) owner:addChild(running)\n"
     "running:registerControlEventHandler(function() hook() end, 256)",
     Trigger::Drag},
    {"armature movement event",
     "owner = walker() running = owner:getAnimation() target = owner:getBone(\"armF\")\n"
     "running:setMovementEventCallFunc(function() hook() end) running:play(\"walk\")",
     Trigger::None, 10},
    {"armature frame event",
     "owner = walker() running = owner:getAnimation() target = owner:getBone(\"armF\")\n"
     "running:setFrameEventCallFunc(function(bone) if not lbind.isnull(bone) then target = bone end hook() end)\n"
     "running:play(\"walk\")",
     Trigger::None, 30},
    {"skeleton start",
     "running = hopper() owner = scene() running:registerSkeletonEventHandler(function() hook() end, 0)\n"
     "running:setAnimation(0, \"hop\", false) running:addAnimation(0, \"hop\", false, 0)",
     Trigger::None, 20},
    {"skeleton end",
     "running = hopper() owner = scene() running:registerSkeletonEventHandler(function() hook() end, 1)\n"
     "running:setAnimation(0, \"hop\", false) running:addAnimation(0, \"hop\", false, 0)",
     Trigger::None, 30},
    {"skeleton event",
     "running = hopper() owner = scene() running:registerSkeletonEventHandler(function() hook() end, 3)\n"
     "running:setAnimation(0, \"hop\", true)",
     Trigger::None, 30},
    {"timeline frame event",
     "target, running = screen() owner = target:getActionManager()\n"
     "running:setFrameEventCallFunc(function() hook() end) target:runAction(running) running:gotoFrameAndPlay(0, true)",
     Trigger::None, 60},
    {"physics contact",
     "local s = physicsScene() s:getPhysicsWorld():setGravity({x = 0, y = -600}) local c = centre()\n"
     "local floor = mc.Node:create() local edge = mc.PhysicsBody:createEdgeSegment({x = c.x - 200, y = c.y - 50},\n"
     "    {x = c.x + 200, y = c.y - 50})\n"
     "edge:setContactTestBitmask(-1) floor:setPhysicsBody(edge) s:addChild(floor)\n"
     "for i = 1, 2 do\n"
     "    local box = mc.Node:create() local body = mc.PhysicsBody:createBox({width = 20, height = 20})\n"
     "    body:setContactTestBitmask(-1) box:setPhysicsBody(body) box:setPosition(c.x + i * 30 - 45, c.y - 30 + i) s:addChild(box)\n"
     "    target = box\n"
     "end\n"
     "running = mc.EventListenerPhysicsContact:create()\n"
     "running:registerScriptHandler(function(contact)\n"
     "    local shape = contact:getShapeA() local node = shape and shape:getBody() and shape:getBody():getNode()\n"
     "    if node then target = node end return hook() end, 53)\n"
     "owner = s:getEventDispatcher() owner:addEventListenerWithSceneGraphPriority(running, s)",
     Trigger::None, 30},
    {"sound finish",
     "running = \"mcexp.AudioEngine\" id = mcexp.AudioEngine:play2d(\"tour/tick.wav\")\n"
     "mcexp.AudioEngine:setFinishCallback(id, function() hook() end)",
     Trigger::Wait},
    {"video player completion",
     "owner = scene() running = mcexp.VideoPlayer:create() running:setContentSize({width = 64, height = 32})\n"
     "running:setPosition(centre()) owner:addChild(running)\n"
     "running:addEventListener(function(sender, event) if event == 3 then hook() end end)\n"
     "running:setFileName(VIDEO) running:play()",
     Trigger::None, 30},
    {"HTTP answer",
     "running = mc.XMLHttpRequest:new() running:registerScriptHandler(function() hook() end)\n"
     "running:open(\"GET\", HTTP_URL) running:send()",
     Trigger::Wait},
    {"WebSocket open",
     "running = mc.WebSocket:create(WS_URL) running:registerScriptHandler(function() hook() end, 0)\n"
     "local socket = running cleanup(function() socket:close() end)",
     Trigger::Wait},
    {"WebSocket message",
     "running = mc.WebSocket:create(WS_URL) local socket = running cleanup(function() socket:close() end)\n"
     "running:registerScriptHandler(function() socket:sendString(\"echo\") end, 0)\n"
     "running:registerScriptHandler(function() hook() end, 1)",
     Trigger::Wait},
    {"WebSocket close",
     "running = mc.WebSocket:create(WS_URL) local socket = running\n"
     "running:registerScriptHandler(function() socket:close() end, 0)\n"
     "running:registerScriptHandler(function() hook() end, 2)",
     Trigger::Wait},
};

// Callbacks sent from per-frame updates, timers and the render, and from keyboard and widget
// input: a suite of their own, for its time.
const ReentryRunner kFrameAndInputReentryRunners[] = {
    {"layer touch handler",
     "owner = scene() running = mc.Layer:create() owner:addChild(running) target = mc.Node:create() running:addChild(target)\n"
     "running:registerScriptTouchHandler(function() return hook() end) running:setTouchEnabled(true)",
     Trigger::Tap},
    {"node exit handler",
     "owner = scene() running = mc.Node:create() owner:addChild(running) target = mc.Node:create() running:addChild(target)\n"
     "running:registerScriptHandler(function(event) if event == \"exit\" then hook() end end)\n"
     "local node = running inNextUpdate(function() node:removeFromParent() end)",
     Trigger::None, 3},
    {"scroll view auto-scroll event",
     "owner = scene() running = bigWidget(mcui.ScrollView:create())\n"
     "running:setInnerContainerSize({width = 8000, height = 8000}) target = running:getInnerContainer()\n"
     "running:addEventListener(function() hook() end) running:scrollToBottom(0.3, true)",
     Trigger::None, 10},
    {"scroll view fling event",
     "owner = scene() running = bigWidget(mcui.ScrollView:create()) running:setBounceEnabled(true)\n"
     "running:setInnerContainerSize({width = 8000, height = 8000}) target = running:getInnerContainer()\n"
     "running:jumpToPercentVertical(50) local flung = false\n"
     "running:addTouchEventListener(function(sender, kind) if kind >= 2 then flung = true end end)\n"
     "running:addEventListener(function() if flung then hook() end end)",
     Trigger::Drag, 10},
    {"list view item selected",
     "owner = scene() running = bigWidget(mcui.ListView:create())\n"
     "target = mcui.Layout:create() target:setContentSize({width = 4000, height = 4000}) target:setTouchEnabled(true)\n"
     "running:pushBackCustomItem(target) running:addEventListener(function() hook() end)",
     Trigger::Tap},
    {"list view auto-scroll event",
     "owner = scene() running = bigWidget(mcui.ListView:create())\n"
     "for i = 1, 3 do local item = mcui.Layout:create() item:setContentSize({width = 100, height = 3000})\n"
     "    running:pushBackCustomItem(item) end\n"
     "target = running:getItem(0) running:addScrollViewEventListener(function() hook() end)\n"
     "local list = running inNextUpdate(function() list:doLayout() list:scrollToBottom(0.3, true) end)",
     Trigger::None, 10},
    {"page view turn event",
     "owner = scene() running = bigWidget(mcui.PageView:create())\n"
     "for i = 1, 3 do local page = mcui.Layout:create() page:setContentSize({width = 4000, height = 4000})\n"
     "    running:addPage(page) end\n"
     "target = running:getPage(0) running:addEventListener(function() hook() end)\n"
     "local pages = running inNextUpdate(function() pages:scrollToPage(2) end)",
     Trigger::None, 30},
    {"text field gains the keyboard",
     "owner = scene() running = bigWidget(mcui.TextField:create(\"type\", \"fonts/DejaVuSans-Bold.ttf\", 30))\n"
     "running:addEventListener(function(sender, kind) if kind == 0 then hook() end end)",
     Trigger::Tap},
    {"text field loses the keyboard",
     "owner = scene() running = mcui.TextField:create(\"type\", \"fonts/DejaVuSans-Bold.ttf\", 30)\n"
     "running:setPosition({x = 60, y = 30}) owner:addChild(running) running:attachWithIME()\n"
     "running:addEventListener(function(sender, kind) if kind == 1 then hook() end end)",
     Trigger::Tap},
    {"edit box began",
     "owner = scene() running = bigWidget(mcui.EditBox:create({width = 200, height = 40}, mcui.Scale9Sprite:create()))\n"
     "running:registerScriptEditBoxHandler(function(name) if name == \"began\" then hook() end end)",
     Trigger::Tap},
    {"edit box ended",
     "owner = scene() running = mcui.EditBox:create({width = 200, height = 40}, mcui.Scale9Sprite:create())\n"
     "running:setPosition({x = 120, y = 30}) owner:addChild(running) running:touchDownAction(running, 2)\n"
     "running:registerScriptEditBoxHandler(function(name) if name == \"ended\" then hook() end end)",
     Trigger::Tap},
    {"edit box return",
     "owner = scene() running = mcui.EditBox:create({width = 200, height = 40}, mcui.Scale9Sprite:create())\n"
     "running:setPosition({x = 120, y = 30}) owner:addChild(running) running:touchDownAction(running, 2)\n"
     "running:registerScriptEditBoxHandler(function(name) if name == \"return\" then hook() end end)",
     Trigger::Tap},
    {"extension scroll view animated scroll",
     "owner = scene() running = mc.ScrollView:create({width = 4000, height = 4000}) owner:addChild(running)\n"
     "target = running:getContainer() target:setContentSize({width = 8000, height = 8000})\n"
     "running:setDelegate() running:registerScriptHandler(function() hook() end, 0)\n"
     "local view = running inNextUpdate(function() view:setContentOffsetInDuration({x = 0, y = -100}, 0.2) end)",
     Trigger::None, 10},
    {"table view cell touched",
     "owner = scene() running = mc.TableView:create({width = 4000, height = 4000}) owner:addChild(running)\n"
     "running:registerScriptHandler(function() return 1 end, 8)\n"
     "running:registerScriptHandler(function() return 4000, 4000 end, 6)\n"
     "running:registerScriptHandler(function(view) target = view:dequeueCell() or mc.TableViewCell:create() return target end, 7)\n"
     "running:setDelegate() running:registerScriptHandler(function() hook() end, 2) running:reloadData()",
     Trigger::Tap},
    {"nested armature movement event",
     "owner = walker() target = owner:getBone(\"armF\") local inner = mcs.Armature:create(\"walker\")\n"
     "target:addDisplay(inner, 0) target:changeDisplayWithIndex(0, true) running = inner:getAnimation()\n"
     "running:setMovementEventCallFunc(function() hook() end) running:play(\"walk\")",
     Trigger::None, 10},
    {"nested armature frame event",
     "owner = walker() target = owner:getBone(\"armF\") local inner = mcs.Armature:create(\"walker\")\n"
     "target:addDisplay(inner, 0) target:changeDisplayWithIndex(0, true) running = inner:getAnimation()\n"
     "running:setFrameEventCallFunc(function() hook() end) running:play(\"walk\")",
     Trigger::None, 30},
    {"screen capture",
     "owner = scene() running = mc.Node:create() owner:addChild(running)\n"
     "mc.utils:captureScreen(function() hook() end, \"reentry-capture.png\")",
     Trigger::None, 3},
    {"node exit callback",
     "owner = scene() running = mc.Node:create() owner:addChild(running) target = mc.Node:create() running:addChild(target)\n"
     "running:setOnExitCallback(function() hook() end)\n"
     "local node = running inNextUpdate(function() node:removeFromParent() end)",
     Trigger::None, 3},
    {"node enter callback",
     "owner = scene() running = mc.Node:create() running:retain() target = mc.Node:create() running:addChild(target)\n"
     "local node = running cleanup(function() node:release() end)\n"
     "running:setOnEnterCallback(function() hook() end)\n"
     "inNextUpdate(function() owner:addChild(node) end)",
     Trigger::None, 3},
    {"render texture save",
     "owner = scene() running = mc.RenderTexture:create(64, 64) owner:addChild(running)\n"
     "target = mc.Sprite:create(\"tour/hopper.png\") owner:addChild(target)\n"
     "local rt, sprite = running, target\n"
     "inNextUpdate(function() rt:begin() sprite:visit() rt:endToLua()\n"
     "    rt:saveToFile(\"reentry-save.png\", true, function() hook() end) end)",
     Trigger::None, 4},
    {"timeline last frame",
     "target, running = screen() owner = target:getActionManager()\n"
     "running:setLastFrameCallFunc(function() hook() end) target:runAction(running) running:gotoFrameAndPlay(40, false)",
     Trigger::None, 30},
};

// Callbacks only the finalizer sweep calls (no disruptive call is made from them).
const ReentryRunner kDrawReentryRunners[] = {
    {"GL node draw",
     "owner = scene() running = mc.GLNode:create() owner:addChild(running)\n"
     "running:registerScriptDrawHandler(function() hook() end)",
     Trigger::None, 3},
};

/// A finalizer run by a collection forced at the first push of a runner's callback entry.
struct EntryFinalizer {
    // Shown by SCOPED_TRACE and in the stderr line, since both finalizers run inside one gtest
    // test and the runner's name alone would not tell which of them failed.
    const char* name;
    // Lua statements spliced into the __gc function that finalizeAtEntry() builds, straight after
    // "finalizedAt = fired" and before the closing "end end". The moment is therefore recorded
    // before the body raises or asks for the exit.
    const char* body;
    // Also selects what is expected. With 0 the stack's error count must rise by one and no exit
    // may be requested; with another value that code must be the requested one and the error count
    // must stay as it was.
    int exitCode; ///< 0: the finalizer asks for no exit
};

// finalizeAtEntry() goes through these in order for every runner, with a fresh row for each.
// "erring" has to add exactly one script error; "exiting" calls os.exit(7), so requestedExitCode()
// has to be 7, and the process must still be there to check it.
const EntryFinalizer kEntryFinalizers[] = {
    {"erring", "error('finalizer failed')", 0},
    {"exiting", "os.exit(7)", 7},
};

#undef MICA_CALL_THEN_MOVE

// Drawing queued in an update (into a render texture), then its node removed before the frame's
// render: the render draws it all the same and it is freed afterwards.
const LifetimeCase kQueuedThenRemoved[] = {
    {"label drawn into a render texture, then removed",
     R"(rt, n = canvasAnd(mc.Label:createWithTTF("queued", "fonts/DejaVuSans-Bold.ttf", 24)))",
     R"(inNextUpdate(function() rt:begin() n:visit() rt:endToLua() n:removeFromParent() done = true end))",
     Trigger::None, 3, "", "done and lbind.isnull(n) and not lbind.isnull(rt)"},
    {"skeleton drawn into a render texture, then removed",
     R"(rt, n = canvasAnd(sk.SkeletonAnimation:create("tour/hopper.json", "tour/hopper.atlas", 1)))",
     R"(inNextUpdate(function() rt:begin() n:visit() rt:endToLua() n:removeFromParent() done = true end))",
     Trigger::None, 3, "", "done and lbind.isnull(n)"},
    {"sprite drawn into a render texture, then removed",
     R"(rt, n = canvasAnd(mc.Sprite:create("tour/hopper.png")))",
     R"(inNextUpdate(function() rt:begin() n:visit() rt:endToLua() n:removeFromParent() done = true end))",
     Trigger::None, 3, "", "done and lbind.isnull(n)"},
    {"render texture removed after drawing into it",
     R"(rt, n = canvasAnd(mc.Sprite:create("tour/hopper.png")))",
     R"(inNextUpdate(function() rt:beginWithClear(1, 0, 0, 1) n:visit() rt:endToLua() rt:removeFromParent() done = true end))",
     Trigger::None, 3, "", "done and lbind.isnull(rt) and not lbind.isnull(n)"},
    {"render texture removed right after two saves",
     R"(rt, n = canvasAnd(mc.Sprite:create("tour/hopper.png")))",
     R"(inNextUpdate(function()
            rt:begin() n:visit() rt:endToLua()
            ok = rt:saveToFile("queued-first.png") and rt:saveToFile("queued-second.png")
            rt:removeFromParent() done = true
        end))",
     Trigger::None, 3, "", "done and ok and lbind.isnull(rt) and saved('queued-first.png') and saved('queued-second.png')"},
};

// A save asked while the frame renders, from each kind of callback that runs there: it answers
// true, and is written and called back (from a later update).
const LifetimeCase kSavesWhileDrawing[] = {
    {"save asked from another save's callback",
     R"(rt, n = canvasAnd(mc.Sprite:create("tour/hopper.png"))
        inNextUpdate(function()
            rt:begin() n:visit() rt:endToLua()
            rt:saveToFile("autosave-1.png", true, function()
                ok = rt:saveToFile("autosave-2.png", true, function(texture, path)
                    fired = (texture == rt and "same " or "other ") .. path:sub(-14)
                end)
            end)
        end))",
     nullptr, Trigger::None, 4, "", "ok and fired == 'same autosave-2.png' and saved('autosave-2.png')"},
    {"save asked from a screen capture's callback",
     R"(rt, n = canvasAnd(mc.Sprite:create("tour/hopper.png"))
        inNextUpdate(function()
            rt:begin() n:visit() rt:endToLua()
            mc.utils:captureScreen(function()
                ok = rt:saveToFile("after-capture.png", true, function(texture, path) fired = path:sub(-17) end)
            end, "capture-first.png")
        end))",
     nullptr, Trigger::None, 4, "", "ok and fired == 'after-capture.png' and saved('after-capture.png')"},
    {"save asked from a draw handler",
     R"(rt, n = canvasAnd(mc.Sprite:create("tour/hopper.png"))
        inFirstDraw(function()
            rt:beginWithClear(0, 0, 0, 0) n:visit() rt:endToLua()
            ok = rt:saveToFile("in-draw.jpg", 0, false, function(texture, path) fired = path:sub(-11) end)
        end))",
     nullptr, Trigger::None, 4, "", "ok and fired == 'in-draw.jpg' and saved('in-draw.jpg')"},
    // A pause screen's screenshot: the paused game runs no update, and still writes it.
    {"save asked from a screen capture's callback while the game is paused",
     R"(rt, n = canvasAnd(mc.Sprite:create("tour/hopper.png"))
        inNextUpdate(function()
            rt:begin() n:visit() rt:endToLua()
            mc.Director:getInstance():pause()
            mc.utils:captureScreen(function()
                ok = rt:saveToFile("paused.png", true, function(texture, path) fired = path:sub(-10) end)
            end, "paused-screen.png")
        end))",
     // A paused game draws four frames a second.
     nullptr, Trigger::None, 40, "",
     "(function() local was = mc.Director:getInstance():isPaused() mc.Director:getInstance():resume() "
     "return was and ok and fired == 'paused.png' and saved('paused.png') end)()"},
    {"save asked from a coroutine a draw handler resumes",
     R"(rt, n = canvasAnd(mc.Sprite:create("tour/hopper.png"))
        local co = coroutine.create(function()
            rt:beginWithClear(0, 0, 1, 1) n:visit() rt:endToLua()
            ok = rt:saveToFile("from-co.png", true, function(texture, path) fired = path:sub(-11) end)
            coroutine.yield()
        end)
        inFirstDraw(function() coroutine.resume(co) end))",
     nullptr, Trigger::None, 4, "", "ok and fired == 'from-co.png' and saved('from-co.png')"},
    {"save asked from a draw handler that then lets its target go",
     R"(rt, n = canvasAnd(mc.Sprite:create("tour/hopper.png"))
        inFirstDraw(function()
            rt:beginWithClear(0, 0, 1, 1) n:visit() rt:endToLua()
            ok = rt:saveToFile("let-go.png", true, function(texture, path)
                fired = (texture and not lbind.isnull(texture) and "target " or "none ") .. path:sub(-10)
            end)
            rt:removeFromParent()
            rt = nil
            collectgarbage('collect')
        end))",
     nullptr, Trigger::None, 4, "", "ok and fired == 'target let-go.png' and saved('let-go.png')"},
    {"save asked from a draw handler whose callback raises, beside another",
     R"(rt, n = canvasAnd(mc.Sprite:create("tour/hopper.png"))
        inFirstDraw(function()
            rt:beginWithClear(0, 0, 1, 1) n:visit() rt:endToLua()
            ok = rt:saveToFile("raises.png", true, function() error("the callback fails") end)
                and rt:saveToFile("beside.png", true, function(texture, path) fired = path:sub(-10) end)
        end))",
     nullptr, Trigger::None, 4, "", "ok and fired == 'beside.png' and saved('raises.png') and saved('beside.png')"},
};

// Drawing in an update, then changing (not freeing) the node drawn in that same update, before the
// frame's render: each changing call of every kind of node that holds drawable data. The rows are
// made from this table: each change after a render-texture pass, and, where marked, after a plain
// visit (drawn with the frame) too. Each change is also made inside the frame's render, from the
// draw handler of a GL node drawn first, while the node's commands wait behind it.
struct ChangingCall {
    // Lua statements pasted between the drawing and " done = true end)", so they may use the row's
    // globals such as rt and n but must not end in a return: nothing could follow it, and done
    // would not be set.
    const char* call;
    // Adds one row to the two a change has in any case, after a render texture pass and from a
    // draw handler. The sprite's three changes, marked true, false and true, make 3 + 2 + 3 = 8
    // rows.
    bool afterPlainVisit{false};
};
// One kind of node with the changes to try on it. changedAfterDrawing() multiplies the two out
// into LifetimeCase rows, so a new kind or a new change needs no test code, just an entry in the
// table.
struct DrawableKind {
    // Start of the names of the rows made from this entry, so it must differ from the other kinds'
    // names for the generated test names to be unique.
    const char* name;
    // Becomes the make chunk of each row unchanged. The objects have to be globals of the row, not
    // locals, because the drawing and the change are a later chunk of their own.
    const char* make; ///< makes rt and n
    // The position in this list, counted from 1, is the number in the test's name ("sprite change
    // 2 ..."), so putting an entry in the middle renumbers the tests that follow it.
    std::vector<ChangingCall> changes;
};

// The nodes given freshState() or fresh3DState() own their program state, so setting another one
// lets go of the first while commands queued with it still wait for the render. Large changes,
// such as 5000 particles or 400 dots, are there beside the shrinking ones so that a node's data
// has to grow as well as empty between the drawing and the render.
const DrawableKind kDrawableKinds[] = {
    {"sprite", R"(rt, n = canvasAnd(mc.Sprite:create("tour/hopper.png")) n:setGLProgramState(freshState()))",
     {{"n:setGLProgramState(freshState())", true},
      {"n:setTexture(mc.Director:getInstance():getTextureCache():addImage('tour/crane.png'))"},
      {"n:removeFromParent()", true}}},
    {"atlas label", R"(rt, n = canvasAnd(mc.LabelAtlas:_create("1", "tour/hopper.png", 8, 8, 48)) n:setGLProgramState(freshState()))",
     {{"n:setString(string.rep('1234567890', 20))", true},
      {"n:setString('')", true},
      {"n:setGLProgramState(freshState())", true}}},
    {"particles", R"(rt, n = canvasAnd(mc.ParticleSun:create()) n:setGLProgramState(freshState()))",
     {{"n:setTotalParticles(5000)", true},
      {"n:setTotalParticles(1)"},
      {"n:setTexture(mc.Director:getInstance():getTextureCache():addImage('tour/crane.png'))"},
      {"n:setGLProgramState(freshState())", true},
      {"batch = mc.ParticleBatchNode:createWithTexture(n:getTexture()) scene():addChild(batch) keep(n) "
       "n:removeFromParent() batch:addChild(n)", true}}},
    {"particle batch", R"(rt, n = canvasAnd(mc.ParticleBatchNode:create("tour/hopper.png", 1))
        system = mc.ParticleSun:create() system:setTexture(n:getTexture()) n:addChild(system))",
     {{"for i = 1, 20 do local s = mc.ParticleSun:create() s:setTexture(n:getTexture()) n:addChild(s) end", true},
      {"n:removeAllChildrenWithCleanup(true)", true}}},
    {"progress timer", R"(rt, n = canvasAnd(mc.ProgressTimer:create(mc.Sprite:create("tour/hopper.png"))) n:setPercentage(30))",
     {{"n:setPercentage(100)", true},
      {"n:setMidpoint({x = 0, y = 0}) n:setReverseDirection(true)", true},
      {"n:setSprite(mc.Sprite:create('tour/crane.png'))", true}}},
    {"trail", R"(rt, n = canvasAnd(mc.MotionStreak:create(1, 1, 16, {r = 255, g = 255, b = 255}, "tour/hopper.png"))
        n:runAction(mc.RepeatForever:create(mc.MoveBy:create(0.1, {x = 20, y = 10}))))",
     {{"n:reset()", true},
      {"n:setTexture(mc.Director:getInstance():getTextureCache():addImage('tour/crane.png'))", true},
      {"n:tintWithColor({r = 0, g = 255, b = 0})", true}}},
    {"TTF label", R"(rt, n = canvasAnd(mc.Label:createWithTTF("queued", "fonts/DejaVuSans-Bold.ttf", 24)))",
     {{"n:setString(string.rep('letters ', 60))"},
      {"n:setString('')"},
      {"n:setTTFConfig({fontFilePath = 'fonts/DejaVuSans-Bold.ttf', fontSize = 40})"}}},
    {"bitmap label", R"(rt, n = canvasAnd(mc.Label:createWithBMFont("demo/pixel.fnt", "ab")))",
     {{"n:setString(string.rep('abc ', 100))"},
      {"n:setBMFontFilePath('demo/pixel.fnt')"}}},
    {"draw node", R"(rt, n = canvasAnd(mc.DrawNode:create()) n:drawDot({x = 0, y = 0}, 4, {r = 1, g = 0, b = 0, a = 1}))",
     {{"for i = 1, 400 do n:drawDot({x = i, y = i}, 4, {r = 0, g = 1, b = 0, a = 1}) end"},
      {"n:clear()"}}},
    {"tile layer", R"(rt, n = canvasAnd(mc.TMXTiledMap:create("tour/meadow.tmx")) layer = n:getLayer("ground"))",
     {{"for x = 0, 29 do layer:setTileGID(2, {x = x, y = 3}) end"},
      {"for x = 0, 29 do layer:removeTileAt({x = x, y = 5}) end"},
      {"n:removeChild(layer, true)"}}},
    {"fast tile layer", R"(rt, n = canvasAnd(mcexp.TMXTiledMap:create("tour/meadow.tmx")) layer = n:getLayer("ground"))",
     {{"for x = 0, 29 do layer:setTileGID(2, {x = x, y = 3}) end"},
      {"for x = 0, 29 do layer:removeTileAt({x = x, y = 5}) end"},
      {"n:removeChild(layer, true)"}}},
    {"sprite batch", R"(rt, n = canvasAnd(mc.SpriteBatchNode:create("tour/hopper.png")) n:addChild(mc.Sprite:create("tour/hopper.png")))",
     {{"for i = 1, 100 do n:addChild(mc.Sprite:create('tour/hopper.png')) end"},
      {"n:removeAllChildren()"}}},
    {"mesh", R"(rt, n = canvasAnd(mc.Sprite3D:create("tour/crane.c3t")) n:setGLProgramState(fresh3DState()))",
     {{"n:getMeshByIndex(0):setTexture('tour/hopper.png')"},
      {"n:setTexture('tour/hopper.png')"},
      {"n:removeFromParent()"},
      {"n:setGLProgramState(fresh3DState())", true}}},
    {"armature", R"(rt, n = canvasAnd(walker()) bone = n:getBone("armF")
        inner = mcs.Armature:create("walker") n:getBone("armB"):addDisplay(inner, 1)
        n:getBone("armB"):changeDisplayWithIndex(1, true))",
     {{"n:removeBone(bone, true)", true},
      {"bone:removeDisplay(0)", true},
      {"n:getBone('armB'):removeDisplay(1) inner = nil collectgarbage('collect')", true}}},
    {"skeleton", R"(rt, n = canvasAnd(sk.SkeletonAnimation:create("tour/hopper.json", "tour/hopper.atlas", 1)))",
     {{"n:setToSetupPose()"},
      {"n:removeFromParent()", true}}},
};

// The rows of kDrawableKinds, with names and chunks kept for the suite's run.
std::vector<LifetimeCase> changedAfterDrawing()
{
    // LifetimeCase holds bare pointers, and the rows are used long after this function has
    // returned, so their text needs an owner that lasts. A deque leaves its elements where they
    // are when more are appended at the end. In a vector a reallocation would move the strings,
    // and a short one, stored inside its string object, would leave its pointer dangling.
    static std::deque<std::string> texts;
    // Stores a text and gives back the pointer a row can hold. The pointer is taken from the
    // stored string that emplace_back returns, not from the parameter, which ends with the call.
    auto keepText = [](std::string text) { return texts.emplace_back(std::move(text)).c_str(); };
    // The ways of drawing before the change. The order matters: the loop below knows the render
    // texture pass by its place at index 0, so another pass must be added after it, where it will
    // be subject to afterPlainVisit.
    const struct {
        const char* name;
        const char* draw;
    } passes[] = {{"render texture pass", "rt:begin() n:visit() rt:endToLua()"}, {"plain visit", "n:visit()"}};
    // Filled kind by kind and change by change, in the order of the table; within a change the
    // render texture row comes first, then the plain visit where it is marked, then the draw
    // handler.
    std::vector<LifetimeCase> rows;
    for (const DrawableKind& kind : kDrawableKinds) {
        // Counts by index because the number goes into the row's name.
        for (std::size_t i = 0; i < kind.changes.size(); ++i) {
            const ChangingCall& change = kind.changes[i];
            // i + 1 makes the names count from one: the sprite's first change is "sprite change
            // 1", to which the way of drawing is added below.
            const std::string name = std::string(kind.name) + " change " + std::to_string(i + 1);
            // One object reused for the two or three rows of this change. push_back copies it, so
            // between copies just name and destroy are replaced, while make, frames and check
            // stay; trigger and use keep their defaults of no touch and no calls afterwards.
            LifetimeCase row;
            // Can be taken as it is, without keepText(), since it points at a string literal of
            // the table.
            row.make = kind.make;
            row.frames = 3;
            // done is set as the last statement of the scheduled function. If the drawing or the
            // change raises an error it is still nil, eval() gives "nil", and the row fails, even
            // though the error itself happened inside a frame and not in a chunk whose result is
            // checked.
            row.check = "done";
            // Must bind by reference: the test inside compares the address of pass with that of
            // the array's first element, and a copy would match neither pass.
            for (const auto& pass : passes) {
                // Keeps the render texture pass for every change and the plain visit for marked
                // ones. For the sprite's setTexture, which is unmarked, the second turn is
                // skipped.
                if (&pass != &passes[0] && !change.afterPlainVisit)
                    continue;
                // For instance "sprite change 1 after a plain visit", which rowName() turns into
                // SpriteChange1AfterAPlainVisit.
                row.name = keepText(name + " after a " + pass.name);
                // Drawing comes first and the change after it in the same function, so the node's
                // commands are already queued when it changes. The sprite's third change after a
                // plain visit becomes: inNextUpdate(function() n:visit() n:removeFromParent() done
                // = true end).
                row.destroy = keepText(std::string("inNextUpdate(function() ") + pass.draw + " " + change.call
                                       + " done = true end)");
                rows.push_back(row);
            }
            // Made once for each change whatever its mark, because here the scene's own pass draws
            // the node and there is no choice of pass.
            row.name = keepText(name + " from a draw handler drawn first");
            // No drawing call in this chunk: n is a child of the scene and is queued with the
            // frame. The GL node that inFirstDraw() adds has order -1000, so its handler runs
            // ahead of the node's commands and makes the change while they are still to be carried
            // out.
            row.destroy = keepText(std::string("inFirstDraw(function() ") + change.call + " done = true end)");
            rows.push_back(row);
        }
    }
    return rows;
}

/// The real game shell with its script engine, launched once for a table's rows; each row gets a
/// fresh scene and a global table of its own (read through to the helpers above).
class ScriptLifetimeTest : public testing::Test {
protected:
    // gtest calls this before the first test of each suite made from this class, and each
    // instantiation of a derived class is a suite, so the game is launched and shut down once for
    // each. Failure is not reported here: the function returns with L still null and SetUp() then
    // fails every test of the suite with a message.
    static void SetUpTestSuite()
    {
        // This call and the next are made on both sides of the game's life, here before the launch
        // and again in TearDownTestSuite() once the app is gone.
        ConfigParser::purge();
        sdk::MessagingService::reset();
        // The armature data of an earlier suite, kept by file name, would stand for this suite's
        // walker, whose copy is patched to send a frame event.
        studio::ArmatureDataManager::destroyInstance();
        // Set before anything of the game exists, so that the launch and the first frames already
        // run on time that moves just when frames() advances it.
        Clock::setManual(true);
        // Takes the main script above; path() is then the folder that copyResources() fills. Both
        // steps have to be finished before the launch, which is when the game looks for its script
        // and its files.
        s_resources = new test::GameResources(kMainLua);
        copyResources(s_resources->path());
        s_app = new AppDelegate();
        // Made after the AppDelegate and deleted before it in TearDownTestSuite().
        s_controller = new AppController(HostOptions{});
        // L is null at this point, so leaving early is enough to mark the suite as not started.
        // The objects made so far stay in the static members, and the teardown deletes them as
        // usual.
        if (!s_controller->didFinishLaunching())
            return;
        // The main script asks for its scene with runWithScene(), and the Director needs frames to
        // make it the running one, which is what the next test looks at.
        frames(3);
        // A running scene shows that the main script got as far as its third line without an
        // error. The Lua state is published on that condition alone, so the tests can take a
        // non-null L to mean that the helpers and the scene are there.
        if (Director::getInstance()->getRunningScene())
            L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
    }
    // Takes the game apart from the inside out: the objects the scripts retained, the controller,
    // the delegate, the files, and last the process-wide singletons. It also runs after a failed
    // start, when L is null and nothing was kept.
    static void TearDownTestSuite()
    {
        // What keep() retained has to be released while the Lua state still exists. The chunk runs
        // outside the row because the row table is made by freshRow(), which hasn't run if no test
        // got through SetUp().
        if (L)
            run("releaseKept()", false);
        // The reverse of the order of creation: controller, then delegate, and the resources last,
        // so the folder's owner outlives the game that was started from it.
        delete s_controller;
        delete s_app;
        delete s_resources;
        // The statics are shared by all the suites derived from this class, which run one after
        // another in one process, so no pointer to a deleted object may be left for the next.
        s_controller = nullptr;
        s_app = nullptr;
        s_resources = nullptr;
        // Especially needed, because SetUp() judges by this pointer whether the game started. Left
        // over from this suite, it would let the next one run on a closed state after a failed
        // launch.
        L = nullptr;
        ConfigParser::purge();
        sdk::MessagingService::reset();
        // Done after the app's deletion, so that a later suite gets a new instance and not one set
        // up for this suite's folder.
        FileUtils::destroyInstance();
        // The same call as before the launch, now for the benefit of others: this suite's walker
        // carries an added frame event, and data kept by file name would hand it to the next suite
        // that loads a walker.
        studio::ArmatureDataManager::destroyInstance();
        // Back to real time for the tests that follow; the last step, since the teardown above
        // still belongs to the game that ran on manual time.
        Clock::setManual(false);
    }
    // Both checks are fatal, and gtest doesn't run a test's body after a fatal failure in SetUp(),
    // so the bodies can use L and the row table without testing them.
    void SetUp() override
    {
        // Has to come before freshRow(), which loads a chunk into this state.
        ASSERT_NE(L, nullptr) << "the game did not start";
        Clock::setManual(true); // the test main's drain after each test sets it back
        // An empty string means that the chunk ran; otherwise the comparison prints the Lua error.
        ASSERT_EQ(freshRow(), "");
    }

    /// A new scene and new row globals, the old row's objects let go.
    static std::string freshRow()
    {
        // Releases the kept objects first, then replaces the row table, which drops the old row's
        // globals, then asks for a new scene and collects what Lua no longer reaches. The helpers
        // write to the real globals, so kept survives from row to row until releaseKept() empties
        // it. The chunk runs outside the row, because it assigns the global row itself: inside,
        // the assignment would land in the old row's table, and at the first call there is no
        // table yet.
        std::string error = run("releaseKept() row = setmetatable({}, {__index = _G}) "
                                "mc.Director:getInstance():setNextDeltaTimeZero(true) "
                                "mc.Director:getInstance():replaceScene(mc.Scene:create()) collectgarbage('collect')",
                                false);
        // The scene asked for above becomes the running one in a following frame, and the old
        // scene with its nodes is let go then, so a row that starts after these frames builds on
        // an empty scene.
        frames(2);
        // Returned after the frames and not before them, so they run even when the chunk failed;
        // the callers compare it with the empty string.
        return error;
    }

    /// The tour's files, the demo's font and the fonts; the walker gains a frame event ("step") and
    /// the hopper an animation event ("beat"), for the rows whose callbacks those fire.
    static void copyResources(const fs::path& root)
    {
        // The project's own resource folder, found beside the tests' source folder.
        const fs::path project = fs::path(MICA_TESTS_SOURCE_DIR).parent_path() / "res";
        fs::create_directories(root / "res");
        // Copied, because patch() rewrites two of these files and the project's own must stay as
        // they are. The folders linked below are read and not edited, so a link is enough for
        // them.
        fs::copy(project / "tour", root / "res" / "tour", fs::copy_options::recursive);
        fs::create_directory_symlink(project / "demo", root / "res" / "demo");
        fs::create_directory_symlink(project / "fonts", root / "res" / "fonts");
        // Adds an event to every frame entry that starts with index 6, which gives the rows with
        // setFrameEventCallFunc() something to be called for while "walk" plays.
        patch(root / "res" / "tour" / "walker.ExportJson", "\"fi\": 6,", "\"fi\": 6, \"evt\": \"step\",");
        // Puts the event at 0.1 seconds into the "hop" animation. The next line declares the same
        // name in the skeleton's own "events" table; the two edits belong together, and a change
        // of the name has to be made in both.
        patch(root / "res" / "tour" / "hopper.json", "\"hop\": {", "\"hop\": {\"events\": [{\"time\": 0.1, \"name\": \"beat\"}],");
        patch(root / "res" / "tour" / "hopper.json", "\"animations\": {", "\"events\": {\"beat\": {}},\n \"animations\": {");
    }
    // Reads the whole file, replaces every occurrence of one text by another and writes it back in
    // place. It works on the characters and knows nothing of JSON, so from must match the file's
    // spacing exactly.
    static void patch(const fs::path& file, const std::string& from, const std::string& to)
    {
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Closed before the same path is opened again for writing below.
        in.close();
        // Says at the start that a resource has changed its layout, where otherwise rows would
        // fail later because a callback was never fired. The check isn't fatal: the loop then
        // finds nothing and the file is written back unchanged.
        EXPECT_NE(text.find(from), std::string::npos) << file << " has no " << from;
        // Goes on searching behind the inserted text, because the replacement contains the text
        // searched for. The walker's pattern has 8 characters and its replacement 23 and begins
        // with the pattern, so after a hit at position p the search resumes at p + 23; from p it
        // would find the same place for ever.
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the next patch reads the same file.
        std::ofstream(file, std::ios::trunc) << text;
    }

    /// Frames 1/60 s apart whatever the machine's speed.
    static void frames(int count)
    {
        // A count of 0 does nothing, so a caller may pass a computed number.
        for (int i = 0; i < count; ++i) {
            // Moves the clock before the tick, so that each frame finds one refresh interval gone
            // by since the last; the other way round the first frame would see no time pass.
            Clock::advanceSeconds(1.0 / FrameDriver::kRefreshRate);
            // Runs one whole frame on this thread. When frames() returns, the updates, script
            // callbacks and render of those frames are over, which is what lets the tests look at
            // the result straight away.
            FrameDriver::getInstance()->tick();
        }
    }

    /// Runs a chunk (in the row's globals unless told otherwise); "" when it ran, else its error.
    static std::string run(const std::string& code, bool inRow = true)
    {
        // Stays empty when the chunk runs, which is what the callers' comparisons with "" rely on.
        std::string error;
        // Loading and running are separate, so that the environment can be set in between. The
        // name "=row" makes Lua begin its messages with "row:" and the line within the chunk, not
        // with the chunk's text.
        if (luaL_loadbuffer(L, code.data(), code.size(), "=row")) {
            error = lua_tostring(L, -1);
        } else {
            // The environment belongs to the loaded function, and functions created while it runs
            // inherit it. A callback that a row registers therefore reads and writes the row's own
            // globals too, even when the engine calls it many frames later.
            if (inRow) {
                // The table is pushed above the loaded function, hence the index -2 in the next
                // call, which pops the table again and leaves the function ready for lua_pcall().
                lua_getglobal(L, "row");
                lua_setfenv(L, -2);
            }
            // No results and no message handler. The error value may be something Lua can't turn
            // into a string, such as a table; lua_tostring() then gives null, which must not reach
            // a std::string, so a fixed text stands in for it. That text isn't empty, so the
            // failure still shows.
            if (lua_pcall(L, 0, 0, 0))
                error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error)";
        }
        // Clears the stack completely, whichever path was taken. That suits calls made by the
        // tests between frames; code that the engine calls in the middle of its own work must
        // restore the level it found, as isRowCallback() does.
        lua_settop(L, 0);
        return error;
    }

    // Evaluates one expression in the row's globals and gives its value as text: eval("1 + 1") is
    // "2", and a name the row hasn't set is "nil". A failure comes back as text starting with
    // "error: ", so a comparison with "true" fails and shows the message, with no second result to
    // test.
    static std::string eval(const std::string& expression)
    {
        // tostring() is applied inside Lua, so booleans, nil and objects all arrive as strings. A
        // longer condition can be written as a function called on the spot, as the row with the
        // paused game does.
        const std::string code = "return tostring(" + expression + ")";
        std::string out;
        // Named "=check" to tell these messages from those of the chunks that run() loads.
        if (luaL_loadbuffer(L, code.data(), code.size(), "=check")) {
            out = std::string("error: ") + lua_tostring(L, -1);
        } else {
            // Unlike run(), this has no choice of environment; the real globals are still reached
            // through the row table's __index.
            lua_getglobal(L, "row");
            lua_setfenv(L, -2);
            // Asks for one result, the string that the pasted tostring() returned.
            if (lua_pcall(L, 0, 1, 0))
                out = std::string("error: ") + lua_tostring(L, -1);
            else
                out = lua_tostring(L, -1);
        }
        // Comes after the value has been copied into out: the pointer from lua_tostring() is good
        // only while the string is still on the stack.
        lua_settop(L, 0);
        return out;
    }

    // Plays a finger at the middle of the view: down, one frame, for a drag three moves with a
    // frame after each, then up. No frame follows the lift, so the caller has to run frames for
    // whatever is to happen after it.
    static void touch(Trigger trigger)
    {
        // Neither of these touches the screen. sweep() and finalizeAtEntry() can therefore call
        // this for every runner, and handle the waiting themselves.
        if (trigger == Trigger::None || trigger == Trigger::Wait)
            return;
        // Taken from the view at each call. The rows place their big widgets and menus over this
        // point from Lua, so they get the touch whatever the view's size.
        const Size bounds = s_controller->getView()->getBoundsSize();
        const float x = bounds.width / 2, y = bounds.height / 2;
        // The 1 is the touch's id. The moves and the lift repeat it, which makes the three calls
        // one finger.
        Injection::touchesBegan({{1, x, y}});
        // The finger stays down for a frame, so when a callback for the touch's start has removed
        // its widget, that frame goes by before the lift arrives for something that is gone.
        frames(1);
        if (trigger == Trigger::Drag) {
            // Three moves, to 12, 24 and 36 units from the start on both axes. Spread over frames
            // they arrive as a motion, which the scroll views and sliders of the Drag rows answer,
            // and not as one jump.
            for (int step = 1; step <= 3; ++step) {
                Injection::touchesMoved({{1, x + 12.0f * step, y + 12.0f * step}});
                frames(1);
            }
        }
        // Lifts where the last move ended: 36 is 3 steps of 12. The two belong together, since a
        // change of the step or the count alone would add a last jump at the lift.
        Injection::touchesEnded({{1, trigger == Trigger::Drag ? x + 36 : x, trigger == Trigger::Drag ? y + 36 : y}});
    }

    /// Builds, destroys, triggers, runs frames and calls what is left.
    void exercise(const LifetimeCase& c)
    {
        test::LogCapture log;
        // A fatal check returns from this function alone, which is enough because the tests'
        // bodies consist of this call.
        ASSERT_EQ(run(c.make), "");
        // Gives the new objects a life before they are destroyed: a scene asked for with
        // physicsScene() becomes the running one, actions and animations start, and what make
        // created is drawn.
        frames(2);
        // The rows whose own callback does the removing have no chunk here, and some of those
        // callbacks have already run in the two frames above.
        if (c.destroy) {
            ASSERT_EQ(run(c.destroy), "");
        }
        // Rows set their variables to nil after removing a node; the collection makes Lua give up
        // the objects behind them now, so that the frames and calls below meet a target that is
        // really gone.
        ASSERT_EQ(run("collectgarbage('collect')"), "");
        frames(1); // the autorelease pool drains
        // Comes after the destruction on purpose. In the weak-pair rows the touch lands where the
        // freed widget was, and check then asks that its listener was not called ("touched ==
        // nil").
        touch(c.trigger);
        frames(c.frames);
        // The use text holds one call a line, indented for reading; the loop passes the lines on
        // one by one and skips blank ones, so an empty text means no calls.
        std::istringstream lines(c.use);
        for (std::string line; std::getline(lines, line);)
            if (line.find_first_not_of(' ') != std::string::npos)
                run(line); // a Lua error is an answer; a crash is not
        // Several use lines put a survivor back to work, for instance by adding a kept letter to
        // the scene or running a kept action. These frames update and draw it before the row is
        // judged.
        frames(3);
        if (c.check) {
            // The expression is streamed into the message, because the value alone ("false" or
            // "nil") would not say which condition failed.
            EXPECT_EQ(eval(c.check), "true") << c.check;
        }
    }

    // Owns the folder the game runs from; made before the app and deleted after it.
    static test::GameResources* s_resources;
    static AppDelegate* s_app;
    // Also the way to the view whose size touch() needs.
    static AppController* s_controller;
    // Borrowed from the engine's Lua stack and not closed here. It doubles as the sign that the
    // suite is ready: null means that the launch, or in ReentryTest a later step of the setup,
    // failed.
    static lua_State* L;
};

// All four start as null, so the first suite's SetUp() finds a null L if the launch fails, the
// same state that each teardown restores for the next.
test::GameResources* ScriptLifetimeTest::s_resources = nullptr;
AppDelegate* ScriptLifetimeTest::s_app = nullptr;
AppController* ScriptLifetimeTest::s_controller = nullptr;
lua_State* ScriptLifetimeTest::L = nullptr;

// Makes a name that gtest accepts, letters and digits with nothing between them, by dropping the
// rest and starting each word with a capital: "CallFunc in a Sequence" becomes
// CallFuncInASequence. A template, because both row types have a name and gtest passes each its
// own TestParamInfo.
template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& info)
{
    std::string name;
    bool upper = true;
    for (const char* p = info.param.name; *p; ++p) {
        // The cast matters where char is signed: a negative value passed to isalnum() or toupper()
        // is undefined behaviour.
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            // Just the first character of a word is changed, so capitals inside it stay: "HTTP
            // answer" becomes HTTPAnswer.
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        } else {
            // Any other character starts a new word, the apostrophe included, so "of the script's"
            // ends up as OfTheScriptS.
            upper = true;
        }
    }
    return name;
}

// These five classes add nothing to the fixture. They exist because gtest ties parameters to a
// class: each table gets a suite with its own name, its own launch of the game and its own wording
// of what the test claims.
class WeakPairTest : public ScriptLifetimeTest, public testing::WithParamInterface<LifetimeCase> {};
class RemovalInCallbackTest : public ScriptLifetimeTest, public testing::WithParamInterface<LifetimeCase> {};
class QueuedDrawingTest : public ScriptLifetimeTest, public testing::WithParamInterface<LifetimeCase> {};
class ChangedAfterDrawingTest : public ScriptLifetimeTest, public testing::WithParamInterface<LifetimeCase> {};
class SaveWhileDrawingTest : public ScriptLifetimeTest, public testing::WithParamInterface<LifetimeCase> {};

// The differences between the five tests lie wholly in their tables; exercise() is the same for
// all of them.
TEST_P(WeakPairTest, HolderOutlivesItsTarget) { exercise(GetParam()); }
TEST_P(RemovalInCallbackTest, CallbackRemovesWhatRunsIt) { exercise(GetParam()); }
// For these rows the destroy chunk registers a function for the next update. The frame that
// exercise() runs after the collection is the one that queues the drawing, removes the node and
// then renders, so the removal falls between the two.
TEST_P(QueuedDrawingTest, NodeRemovedBeforeTheRenderIsDrawnFirst) { exercise(GetParam()); }
TEST_P(ChangedAfterDrawingTest, NodeChangedBeforeTheRenderLeavesTheQueueIntact) { exercise(GetParam()); }
// Each of these rows sets ok and fired from Lua, so its check covers both halves: that
// saveToFile() answered true, and that the callback came later with the file's path.
TEST_P(SaveWhileDrawingTest, IsWrittenAndCalledBack) { exercise(GetParam()); }

// ValuesIn() copies the rows; the pointers inside them go on pointing at the string literals of
// the table.
INSTANTIATE_TEST_SUITE_P(ScriptLifetime, WeakPairTest, testing::ValuesIn(kWeakPairs), rowName<LifetimeCase>);
INSTANTIATE_TEST_SUITE_P(ScriptLifetime, RemovalInCallbackTest, testing::ValuesIn(kRemovalsInCallbacks),
                         rowName<LifetimeCase>);

/// The rows of the disruptive functions, generated from the binding tables, one runner a test: the
/// sound rows play on the loopback device, which the row renders between its frames.
class ReentryTest : public ScriptLifetimeTest, public testing::WithParamInterface<ReentryRunner> {
protected:
    // Static, so it hides the base's function and doesn't override it; gtest calls the one of the
    // test's class, and the base's is called by name below. The sound device and the HTTP server
    // are set up before the game, while the video and the Lua side need the game's folder and its
    // state and come after it.
    static void SetUpTestSuite()
    {
        // Chosen before the launch, so that a game which opens its sound while starting gets the
        // loopback device.
        audio::AudioDevice::setLoopback(true, kSoundRate);
        s_http = new test::TestHttpServer();
        // The one address that the "HTTP answer" runner asks for, through the global HTTP_URL set
        // below.
        s_http->route("/reentry", test::HttpRoute{200, {}, "answer"});
        ScriptLifetimeTest::SetUpTestSuite();
        // The launch failed, so there is no state to give the globals to. SetUp() reports it for
        // each test.
        if (!L)
            return;
        // Three frames of colour bars: a third of a second.
        const std::string video = (s_resources->path() / "res" / "reentry.mp4").string();
        // Written into the folder of this launch, and so after it; the runner for the video player
        // reads its path from the global VIDEO.
        if (!test::writeColourBarsVideo(video, 3)) {
            // Clearing the pointer turns a failed preparation into the same state as a failed
            // launch: SetUp() stops every test. The teardown then also skips releaseKept(), which
            // is harmless since no row has kept anything.
            L = nullptr;
            return;
        }
        // Runs in the real globals, so that HTTP_URL, VIDEO and reentry are seen by all the rows
        // through their tables' __index. reentry.lua is loaded once and given the list of
        // functions to try. The paths and the address are pasted between single quotes, so they
        // must hold neither a quote nor a backslash.
        const std::string setup = "HTTP_URL = '" + s_http->url("/reentry") + "' VIDEO = '" + video + "' " +
                                  "reentry = dofile('" + MICA_TESTS_SOURCE_DIR + "/app/reentry/reentry.lua') " +
                                  "reentry.setup(dofile('" + MICA_REENTRY_LIST + "'))";
        if (run(setup, false) != "")
            L = nullptr;
    }
    // The game goes first, with its sockets and sounds, while the servers and the loopback device
    // it talks to are still there; then the servers, then the device.
    static void TearDownTestSuite()
    {
        ScriptLifetimeTest::TearDownTestSuite();
        // May be null, when no row of the suite needed a WebSocket server; delete then does
        // nothing.
        delete s_webSocket;
        delete s_http;
        s_webSocket = nullptr;
        s_http = nullptr;
        // Last, once no game is left that could play through the loopback device.
        audio::AudioDevice::setLoopback(false);
    }

    /// Frames until the row's callback has run, real time passing between them (the loopback
    /// servers answer, the sound device plays on and the decode thread catches up), at most
    /// `limit`.
    static void waitingFrames(int limit, const std::string& until = "fired > 0")
    {
        // The condition is looked at before each frame, so a callback that has already run costs
        // no waiting. An expression that fails gives an "error: ..." text, which isn't "true", so
        // the loop goes on to its limit. With limit 1000 and the 2 ms sleep below, a callback that
        // never comes holds a row up for at least two seconds.
        for (int i = 0; i < limit && eval(until) != "true"; ++i) {
            // 44100 / 20 = 2205 for each turn, a twentieth of a second at the device's rate. The
            // sound thus runs ahead of the game's clock, which moves one refresh interval a turn,
            // and a short sound ends after few turns.
            audio::AudioDevice::render(kSoundRate / 20);
            // Real time, which the manual clock doesn't see: it lets the threads of the servers
            // and decoders work between two frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            frames(1);
        }
        // Run whether the condition was met or the limit reached, so that what the callback
        // removed or queued in its frame is dealt with before the caller looks at the row.
        frames(2);
    }

    /// The WebSocket server serves one client at a time: each row gets a server of its own, so
    /// that a socket the last row left closing does not hold the next one up.
    static std::string newWebSocketServer()
    {
        // Null before the first use, which delete accepts. Afterwards this ends the last row's
        // server together with its connection.
        delete s_webSocket;
        s_webSocket = new test::TestWebSocketServer();
        // The "WebSocket message" runner depends on it: it sends "echo" when the socket opens, and
        // its callback under test is the one that gets the answer.
        s_webSocket->setEcho(true);
        // A new server means a new address, so this has to come before the runner's chunk, which
        // reads WS_URL when it creates its socket.
        return run("WS_URL = '" + s_webSocket->url() + "'", false);
    }

    /// Every row of one runner: each disruptive call its roles offer, made from inside its callback.
    void sweep(const ReentryRunner& runner);
    /// The runner's callback entered with a finalizer that errs, then with one that calls os.exit.
    void finalizeAtEntry(const ReentryRunner& runner);

    // Given to the loopback device at the start and used by waitingFrames() to work out how much
    // to render, so the two can't drift apart.
    static constexpr int kSoundRate = 44100;
    // One server for the whole suite, since its answer doesn't depend on the row.
    static test::TestHttpServer* s_http;
    // Replaced by newWebSocketServer() for each row that needs it; null until then.
    static test::TestWebSocketServer* s_webSocket;
};

test::TestHttpServer* ReentryTest::s_http = nullptr;
test::TestWebSocketServer* ReentryTest::s_webSocket = nullptr;

// Builds the runner anew for each number, lets its callback make the call with that number, and
// goes on until choose() has no more. Nothing is reused between numbers, because the call may have
// destroyed any of the objects. All the calls of a runner are one gtest test: a wrong outcome is
// noted and the sweep goes on, while a step that can't be carried out ends it.
void ReentryTest::sweep(const ReentryRunner& runner)
{
    test::LogCapture log;
    // Counts the calls really made, for the check after the loop.
    int rows = 0;
    // Numbers start at 1 and have no upper limit here; the loop ends when choose() answers with
    // something other than true.
    for (int index = 1;; ++index) {
        // The first turn uses the row that SetUp() has just made.
        if (index > 1) {
            ASSERT_EQ(freshRow(), "");
        }
        // Comes before the runner's chunk, which refers to hook() and cleanup() while it builds
        // its objects.
        ASSERT_EQ(run("reentry.arm(row)"), "");
        // Just the runners whose text mentions the address pay for a new server.
        if (std::strstr(runner.make, "WS_URL"))
            ASSERT_EQ(newWebSocketServer(), "");
        ASSERT_EQ(run(runner.make), "") << runner.name;
        // Asked after make, since the choice depends on the objects the runner put in its role
        // globals, and before the trigger, so that the call is fixed when the callback runs. The
        // answer goes through the row's global chosen, because run() returns errors and no values.
        ASSERT_EQ(run("chosen = reentry.choose(row, " + std::to_string(index) + ")"), "");
        // With n calls on offer, the turn n + 1 builds the runner once more, finds nothing to
        // choose and leaves without firing it.
        if (eval("chosen") != "true")
            break;
        ++rows;
        // The description of the chosen call, read while the row is still whole; it labels the
        // stderr line and the failure message below.
        const std::string call = eval("row.rowCall");
        // Named before it runs: a crash report ends with the row that made it.
        std::fprintf(stderr, "reentry: %s: %s\n", runner.name, call.c_str());
        // Does nothing for runners that wait or that fire from frames alone. Those get their
        // callback from the branch below.
        touch(runner.trigger);
        if (runner.trigger == Trigger::Wait)
            waitingFrames(1000);
        else
            frames(runner.frames);
        // The chunk must not raise, which is a fatal failure; what finish() found is a separate
        // matter and is judged on the next line.
        ASSERT_EQ(run("finished = reentry.finish(row)"), "");
        // finish() gives an empty string for a good row and otherwise the text to show. The check
        // isn't fatal, so one bad call doesn't hide the results of those after it.
        EXPECT_EQ(eval("finished"), "") << runner.name << ": " << call;
    }
    // A runner that set no usable role, or a list that came out empty, would end the loop in its
    // first turn and pass without having tried anything; this makes it fail.
    EXPECT_GT(rows, 0) << "no disruptive function on any role of " << runner.name;
}

// One test for each runner; the stderr lines tell how far a sweep had got if the process dies in
// it.
TEST_P(ReentryTest, DisruptiveCallsInsideTheCallback) { sweep(GetParam()); }

/// Whether handler names one of the row's callbacks (a function of the row's that calls hook).
bool isRowCallback(lua_State* L, int handler)
{
    // Ids of zero and below name no function, so the question needn't go to Lua.
    if (handler <= 0)
        return false;
    // The engine calls this at the entry of a callback, when its own values may be on the stack,
    // so the level is noted and restored where run() would simply clear everything.
    const int top = lua_gettop(L);
    lua_getglobal(L, "reentry");
    // The reentry table stays below the function on the stack; restoring the level at the end
    // removes it.
    lua_getfield(L, -1, "callsHook");
    lua_getglobal(L, "row");
    // The second argument: the function behind the id, after the row table pushed just before it.
    // The Lua side then decides whether that function is one of the row's that calls hook.
    lbindfix_get_function_by_refid(L, handler);
    // Not a protected call, so callsHook() has to cope with any function it is given; an error
    // would pass straight on into the engine's callback entry.
    lua_call(L, 2, 1);
    // Read before the stack is cut back, which takes the result with it.
    const bool callback = lua_toboolean(L, -1) != 0;
    lua_settop(L, top);
    return callback;
}

// A finalizer that the collector runs while the engine builds a callback's arguments, before the
// callback: its error is reported as the callback's (which does not run), its os.exit asks for the
// end with its code, and the game runs on to its ordered end either way.
void ReentryTest::finalizeAtEntry(const ReentryRunner& runner)
{
    test::LogCapture log;
    // The engine's own stack object, which both counts script errors and lets a test ask for a
    // collection at a callback's entry.
    LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
    for (const EntryFinalizer& finalizer : kEntryFinalizers) {
        // Adds the finalizer's name to each failure inside the loop, including those of the fatal
        // checks.
        SCOPED_TRACE(finalizer.name);
        // Also done in the first turn, though SetUp() has made a row already; the second turn
        // needs it, since the first has used its row up.
        ASSERT_EQ(freshRow(), "");
        ASSERT_EQ(run("reentry.arm(row)"), "");
        if (std::strstr(runner.make, "WS_URL"))
            ASSERT_EQ(newWebSocketServer(), "");
        // Runs with the collector still on. The object with the finalizer is made after it, so
        // what the runner does while building can't set the finalizer off.
        ASSERT_EQ(run(runner.make), "") << runner.name;
        // Unreachable with the collector stopped: only the collection at the entry runs it.
        ASSERT_EQ(run(std::string("collectgarbage('stop') do local p = newproxy(true) "
                                  "getmetatable(p).__gc = function() if disarmed then return end finalizedAt = fired ") +
                      finalizer.body + " end end"),
                  "");
        // Some callbacks run once while the runner builds its objects already.
        const std::string firedBefore = eval("fired");
        // Makes sure that an exit code seen later was asked for in this turn.
        clearExitRequest();
        // Taken after the runner is built, so an error counted from here on belongs to the trigger
        // and the frames below.
        const int errorsBefore = stack->getErrorCount();
        // The stack asks this function at a callback's entry whether to collect there. Answering
        // true for the right handler is what runs the finalizer at a known moment, since the
        // collector is otherwise stopped.
        stack->setCollectionAtEntry([stack](int handler) {
            // Other script functions are entered first in many rows, such as a helper's scheduled
            // function or a socket's open handler. They are let through without a collection, so
            // that the finalizer meets the callback under test.
            if (!isRowCallback(L, handler))
                return false;
            // Withdrawn at the first match, so there is one forced collection in a turn and later
            // entries of the same callback go ahead as usual.
            stack->setCollectionAtEntry(nullptr);
            return true;
        });
        std::fprintf(stderr, "finalizer at entry: %s: %s\n", runner.name, finalizer.name);
        touch(runner.trigger);
        // Waits for the finalizer and not for the callback, which doesn't run at this entry when
        // the finalizer errs. The runner's own frame count isn't used: 120 frames are more than
        // the 60 of the longest runner, and the loop stops early anyway.
        waitingFrames(runner.trigger == Trigger::Wait ? 1000 : 120, "finalizedAt ~= nil");
        // Needed when no entry matched: the function would otherwise stay installed and fire in a
        // later turn or test.
        stack->setCollectionAtEntry(nullptr);
        // In this order: if the entry was never reached, the object with the finalizer is still
        // there, and once the collector runs again its __gc must find disarmed set and do nothing.
        // Otherwise it would raise its error or ask for the exit in the middle of a later row.
        ASSERT_EQ(run("disarmed = true collectgarbage('restart')"), "");
        // At the callback's entry, before it ran.
        EXPECT_EQ(eval("finalizedAt"), firedBefore) << runner.name;
        // The exiting finalizer: its code 7 must have been recorded as a request, and must not
        // have been counted as a script error as well.
        if (finalizer.exitCode) {
            EXPECT_EQ(requestedExitCode(), finalizer.exitCode) << runner.name;
            EXPECT_EQ(stack->getErrorCount(), errorsBefore) << runner.name;
        } else {
            // The erring finalizer: no exit, and one error more than before. A count of two would
            // mean that the failure was reported twice, a count unchanged that it was lost.
            EXPECT_FALSE(isExitRequested()) << runner.name;
            EXPECT_EQ(stack->getErrorCount(), errorsBefore + 1) << runner.name;
        }
        // Withdrawn before the frames below, so that they run as those of a game nobody has asked
        // to end.
        clearExitRequest();
        // The game runs on: frames, the row's clean-up, a script call.
        frames(2);
        // Called for the clean-up it does. Its answer isn't looked at, unlike in sweep(), because
        // no disruptive call was chosen for this row; it just must not raise.
        ASSERT_EQ(run("reentry.finish(row)"), "");
        // A last small call shows that the Lua state still loads and runs code after the failed or
        // exiting finalizer.
        EXPECT_EQ(eval("1 + 1"), "2");
    }
}

// Inherits the servers, the sound device and the parameter type from ReentryTest; a class of its
// own gives it its own test body, and keeps the sweep from being run again for its instantiations.
class FinalizerAtEntryTest : public ReentryTest {};

TEST_P(FinalizerAtEntryTest, ErrorAndExitOfAFinalizerRunBeforeTheCallback) { finalizeAtEntry(GetParam()); }

// The three instantiations share the class and are told apart by their prefix. Each is a separate
// suite for gtest, so each launches and closes the game once.
INSTANTIATE_TEST_SUITE_P(ScriptLifetime, FinalizerAtEntryTest, testing::ValuesIn(kReentryRunners), rowName<ReentryRunner>);
INSTANTIATE_TEST_SUITE_P(FrameAndInput, FinalizerAtEntryTest, testing::ValuesIn(kFrameAndInputReentryRunners),
                         rowName<ReentryRunner>);
// The draw runners appear here and in no instantiation of the sweep.
INSTANTIATE_TEST_SUITE_P(Draw, FinalizerAtEntryTest, testing::ValuesIn(kDrawReentryRunners), rowName<ReentryRunner>);

// Needed although it adds nothing: the sweep over the second table then counts as another suite,
// which can be selected or timed apart from the first.
class FrameAndInputReentryTest : public ReentryTest {};

// The same body as ReentryTest's. It has to be repeated because a test defined with TEST_P belongs
// to the class it names and isn't inherited by derived fixtures.
TEST_P(FrameAndInputReentryTest, DisruptiveCallsInsideTheCallback) { sweep(GetParam()); }

INSTANTIATE_TEST_SUITE_P(ScriptLifetime, ReentryTest, testing::ValuesIn(kReentryRunners), rowName<ReentryRunner>);
INSTANTIATE_TEST_SUITE_P(ScriptLifetime, FrameAndInputReentryTest, testing::ValuesIn(kFrameAndInputReentryRunners),
                         rowName<ReentryRunner>);
INSTANTIATE_TEST_SUITE_P(ScriptLifetime, QueuedDrawingTest, testing::ValuesIn(kQueuedThenRemoved),
                         rowName<LifetimeCase>);
// The rows come from a function's result, which is gone after this statement. ValuesIn() keeps
// copies of them, and the texts they point to live on in the function's static deque.
INSTANTIATE_TEST_SUITE_P(ScriptLifetime, ChangedAfterDrawingTest, testing::ValuesIn(changedAfterDrawing()),
                         rowName<LifetimeCase>);
INSTANTIATE_TEST_SUITE_P(ScriptLifetime, SaveWhileDrawingTest, testing::ValuesIn(kSavesWhileDrawing),
                         rowName<LifetimeCase>);

} // namespace
} // namespace mica
