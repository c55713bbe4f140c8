-- Physics: crates drop one after another into a walled box, tumble and pile up; each contact that
-- begins plays a click (res/tour/tick.wav, made by the project's tools), at most one each few
-- frames. Without a sound device the clicks are silent and the rest runs the same.
local common = require("tour.common")

local CONTACT_BEGIN = 53 -- the physics contact handler kind
local CRATES = 14
local DROP_EVERY = 6 -- frames
local TICK = "tour/tick.wav"
local TICK_GAP = 4 -- frames between two clicks at most

return function(goBack)
    mc.SpriteFrameCache:getInstance():addSpriteFrames(common.SHEET)
    local scene = common.scene("physics", "PHYSICS", {r = 40, g = 50, b = 60, a = 255}, {r = 90, g = 100, b = 110, a = 255},
        true)
    local world = scene:getPhysicsWorld()
    world:setGravity({x = 0, y = -600})

    local size = common.size()
    local floorY = common.at(0, 0.08).y
    local walls = mc.Node:create()
    walls:setPosition(common.at(0.5, 0))
    local width = size.width * 0.6
    local body = mc.PhysicsBody:createEdgeChain({
        {x = -width / 2, y = floorY + size.height * 0.7}, {x = -width / 2, y = floorY},
        {x = width / 2, y = floorY}, {x = width / 2, y = floorY + size.height * 0.7}})
    body:setContactTestBitmask(-1)
    walls:setPhysicsBody(body)
    scene:addChild(walls)
    local draw = mc.DrawNode:create()
    draw:drawSegment({x = -width / 2, y = floorY + size.height * 0.7}, {x = -width / 2, y = floorY}, 4,
        {r = 0.9, g = 0.9, b = 1, a = 1})
    draw:drawSegment({x = -width / 2, y = floorY}, {x = width / 2, y = floorY}, 4, {r = 0.9, g = 0.9, b = 1, a = 1})
    draw:drawSegment({x = width / 2, y = floorY}, {x = width / 2, y = floorY + size.height * 0.7}, 4,
        {r = 0.9, g = 0.9, b = 1, a = 1})
    walls:addChild(draw)

    local contacts, clicks, lastClick = 0, 0, -TICK_GAP
    local frames = 0
    local listener = mc.EventListenerPhysicsContact:create()
    listener:registerScriptHandler(function()
        contacts = contacts + 1
        if frames - lastClick >= TICK_GAP then
            lastClick = frames
            clicks = clicks + 1
            mcexp.AudioEngine:play2d(TICK, false, 0.5)
        end
        return true
    end, CONTACT_BEGIN)
    scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)

    local dropped = 0
    local dropper = mc.Node:create()
    scene:addChild(dropper)
    dropper:scheduleUpdateWithPriorityLua(function()
        frames = frames + 1
        if dropped < CRATES and frames % DROP_EVERY == 1 then
            dropped = dropped + 1
            local crate = mc.Sprite:createWithSpriteFrameName("crate.png")
            crate:setScale(2.5)
            -- Across the box from left to right and back, each turned a little.
            local column = (dropped * 5) % 9 - 4
            crate:setPosition(common.at(0.5, 0).x + column * 50, common.at(0, 0.95).y)
            crate:setRotation(dropped * 17 % 45)
            local box = mc.PhysicsBody:createBox({width = 60, height = 60})
            box:setContactTestBitmask(-1)
            crate:setPhysicsBody(box)
            scene:addChild(crate)
        end
        if frames == 100 then
            common.log(string.format("physics: %d crates dropped, %d contacts began, %d clicks", dropped, contacts,
                clicks))
        end
    end, 0)

    common.backMenu(scene, goBack)
    return scene
end
