-- Entry script of the mica demo: a scene whose nodes move, ease, sequence and animate through
-- actions made from Lua.

function __G__TRACKBACK__(message)
    release_print("----------------------------------------")
    release_print("LUA ERROR: " .. tostring(message))
    release_print(debug.traceback("", 2))
    release_print("----------------------------------------")
    return message
end

-- The wheel sheet (res/demo/wheel.png): four 16 x 16 frames side by side.
local SHEET = "demo/wheel.png"
local FRAME_SIZE = 16
local REPORT_FRAME = 30

local function wheelFrames()
    local frames = {}
    for i = 0, 3 do
        local frame = mc.SpriteFrame:create(SHEET, {x = i * FRAME_SIZE, y = 0, width = FRAME_SIZE, height = FRAME_SIZE})
        if frame then
            frames[#frames + 1] = frame
        end
    end
    return frames
end

-- A sprite showing the frame where scripts can make sprites, else a plain node that still runs
-- every action (an animation on a plain node changes nothing on screen).
local function newWheel(frame)
    if mc.Sprite.createWithSpriteFrame and frame then
        return mc.Sprite:createWithSpriteFrame(frame)
    end
    return mc.Node:create()
end

local function spin(animation)
    return mc.RepeatForever:create(mc.Animate:create(animation))
end

local function buildScene()
    local director = mc.Director:getInstance()
    local size = director:getVisibleSize()
    local origin = director:getVisibleOrigin()
    local scene = mc.Scene:create()

    local frames = wheelFrames()
    local animation = mc.Animation:createWithSpriteFrames(frames, 0.1)
    local left = origin.x + size.width * 0.2
    local right = origin.x + size.width * 0.8
    local middle = origin.y + size.height * 0.5

    -- Rolls from side to side, easing in and out at each end, turning as it goes.
    local roller = newWheel(frames[1])
    roller:setName("roller")
    roller:setScale(4)
    roller:setPosition(left, middle)
    scene:addChild(roller)
    roller:runAction(spin(animation))
    roller:runAction(mc.RepeatForever:create(mc.Sequence:create(
        mc.EaseSineInOut:create(mc.MoveTo:create(2, {x = right, y = middle})),
        mc.DelayTime:create(0.25),
        mc.EaseSineInOut:create(mc.MoveTo:create(2, {x = left, y = middle})),
        mc.DelayTime:create(0.25))))

    -- Hops along the bottom, landing with a bounce, and blinks between the hops.
    local hopper = newWheel(frames[2])
    hopper:setName("hopper")
    hopper:setScale(3)
    hopper:setPosition(left, origin.y + size.height * 0.2)
    scene:addChild(hopper)
    hopper:runAction(spin(animation:clone()))
    local hop = mc.JumpBy:create(1.2, {x = right - left, y = 0}, size.height * 0.15, 3)
    hopper:runAction(mc.RepeatForever:create(mc.Sequence:create(
        mc.EaseBounceOut:create(hop),
        mc.Blink:create(0.5, 2),
        hop:reverse())))

    -- Swings round the top, growing and fading with elastic and exponential easings.
    local swinger = newWheel(frames[3])
    swinger:setName("swinger")
    swinger:setScale(2)
    swinger:setPosition(origin.x + size.width * 0.5, origin.y + size.height * 0.8)
    scene:addChild(swinger)
    swinger:runAction(mc.RepeatForever:create(mc.RotateBy:create(3, 360)))
    swinger:runAction(mc.RepeatForever:create(mc.Sequence:create(
        mc.Spawn:create(mc.EaseElasticOut:create(mc.ScaleTo:create(1, 5)), mc.TintTo:create(1, 255, 200, 120)),
        mc.Spawn:create(mc.EaseExponentialIn:create(mc.ScaleTo:create(1, 2)), mc.FadeTo:create(1, 128)),
        mc.FadeIn:create(0.5))))

    return scene, {roller, hopper, swinger}, left
end

-- One line once the actions have run a while: what is moving and how far the roller got.
local function reportLater(nodes, startX)
    local scheduler = mc.Director:getInstance():getScheduler()
    local frames, entry = 0, nil
    entry = scheduler:scheduleScriptFunc(function()
        frames = frames + 1
        if frames < REPORT_FRAME then
            return
        end
        scheduler:unscheduleScriptEntry(entry)
        local running = 0
        for _, node in ipairs(nodes) do
            running = running + node:getNumberOfRunningActions()
        end
        release_print(string.format("mica demo: frame %d, %d nodes running %d actions, the roller moved %.3f points",
            frames, #nodes, running, nodes[1]:getPositionX() - startX))
    end, 0, false)
end

local function main()
    collectgarbage("setpause", 100)
    collectgarbage("setstepmul", 5000)
    release_print("mica demo: " .. _VERSION .. " is running main.lua")

    local scene, nodes, startX = buildScene()
    local director = mc.Director:getInstance()
    if director:getRunningScene() then
        director:replaceScene(scene)
    else
        director:runWithScene(scene)
    end
    reportLater(nodes, startX)
end

local ok, err = xpcall(main, __G__TRACKBACK__)
if not ok then
    error(err, 0)
end
