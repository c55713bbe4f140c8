-- Entry script of the mica demo, built from Lua. The title scene has a gradient backdrop, a
-- tile-map ground, a TTF title, bitmap-font labels, a particle swirl, sprites from the demo's sheet
-- running actions and a menu; its "Play" item fades to the second scene, whose "Back" item slides
-- the title back in, and its tour items fade to the tour's scenes (src/tour/), each with a "Back"
-- to the title. The host's --scene NAME (the global START_SCENE) starts with the scene of that name.

function __G__TRACKBACK__(message)
    release_print("----------------------------------------")
    release_print("LUA ERROR: " .. tostring(message))
    release_print(debug.traceback("", 2))
    release_print("----------------------------------------")
    return message
end

-- The demo's own art (tools/demo-art/make_demo_art.py) and the shipped DejaVu face.
local SHEET = "demo/sheet.plist"
local PIXEL_FONT = "demo/pixel.fnt"
local GROUND_MAP = "demo/ground.tmx"
local TTF_FONT = "fonts/DejaVuSans-Bold.ttf"
local TRANSITION_SECONDS = 0.5
local REPORT_FRAME = 30

local WHITE = {r = 255, g = 255, b = 255}
local SHADOW = {r = 0, g = 0, b = 0, a = 150}

local buildTitleScene, buildSecondScene

-- The tour: each module returns a function that builds its scene, given the transition back.
local TOUR = {
    {name = "widgets", label = "WIDGETS", module = "tour.widgets"},
    {name = "screen", label = "SCREEN", module = "tour.screen"},
    {name = "armature", label = "ARMATURE", module = "tour.armature"},
    {name = "skeleton", label = "SKELETON", module = "tour.skeleton"},
    {name = "model", label = "3D MODEL", module = "tour.model"},
    {name = "particles", label = "PARTICLES", module = "tour.particles"},
    {name = "physics", label = "PHYSICS", module = "tour.physics"},
    {name = "http", label = "HTTP", module = "tour.http"},
}

local function backToTitle()
    return mc.TransitionFade:create(TRANSITION_SECONDS, buildTitleScene())
end

local function buildTourScene(entry)
    return require(entry.module)(backToTitle)
end

local function frame(name)
    return mc.SpriteFrameCache:getInstance():getSpriteFrame(name)
end

local function newSprite(name)
    return mc.Sprite:createWithSpriteFrameName(name)
end

local function wheelAnimation()
    local frames = {}
    for i = 0, 3 do
        frames[#frames + 1] = frame("wheel_" .. i .. ".png")
    end
    return mc.Animation:createWithSpriteFrames(frames, 0.1)
end

-- The ground: the demo's tile map along the bottom edge, stretched to the width of the view.
local function ground(origin, width)
    local map = mc.TMXTiledMap:create(GROUND_MAP)
    if not map then
        return nil
    end
    map:setScale(width / (map:getMapSize().width * map:getTileSize().width))
    map:setPosition(origin.x, origin.y)
    return map
end

-- Sparks circling into a point: radius mode with no variances, so every run draws the same.
local function swirl(position, radius)
    local p = mc.ParticleGalaxy:createWithTotalParticles(80)
    p:setEmitterMode(1)
    p:setDuration(-1)
    p:setLife(1.8)
    p:setLifeVar(0)
    p:setEmissionRate(40)
    p:setAngle(90)
    p:setAngleVar(0)
    p:setStartRadius(radius)
    p:setStartRadiusVar(0)
    p:setEndRadius(0)
    p:setEndRadiusVar(0)
    p:setRotatePerSecond(220)
    p:setRotatePerSecondVar(0)
    p:setStartSize(30)
    p:setStartSizeVar(0)
    p:setEndSize(6)
    p:setEndSizeVar(0)
    p:setStartSpinVar(0)
    p:setEndSpinVar(0)
    p:setStartColor({r = 1, g = 0.85, b = 0.4, a = 1})
    p:setStartColorVar({r = 0, g = 0, b = 0, a = 0})
    p:setEndColor({r = 1, g = 0.3, b = 0.6, a = 0.2})
    p:setEndColorVar({r = 0, g = 0, b = 0, a = 0})
    p:setPosVar({x = 0, y = 0})
    p:setPosition(position)
    return p
end

local function ttfLabel(text, size)
    local label = mc.Label:createWithTTF(text, TTF_FONT, size)
    label:setColor(WHITE)
    label:enableShadow(SHADOW, {width = 3, height = -3})
    return label
end

-- A menu of one TTF item that replaces the running scene with what `makeTransition` gives.
local function sceneMenu(name, text, position, makeTransition)
    local item = mc.MenuItemLabel:create(ttfLabel(text, 40))
    item:setName(name)
    item:registerScriptTapHandler(function()
        local director = mc.Director:getInstance()
        -- Taps during a transition would stack scenes.
        if lbind.type(director:getRunningScene()) ~= "mc.Scene" then
            return
        end
        release_print("mica demo: " .. name .. " tapped")
        director:replaceScene(makeTransition())
    end)
    item:setPosition(position)
    item:runAction(mc.RepeatForever:create(mc.Sequence:create(
        mc.EaseSineInOut:create(mc.ScaleTo:create(0.6, 1.12)),
        mc.EaseSineInOut:create(mc.ScaleTo:create(0.6, 1.0)))))
    local menu = mc.Menu:create(item)
    menu:setName("menu")
    menu:setPosition(0, 0)
    return menu
end

-- One line once the actions have run a while: what is moving and how far the roller got.
local function reportLater(scene, nodes, startX)
    local frames = 0
    scene:scheduleUpdateWithPriorityLua(function()
        frames = frames + 1
        if frames ~= REPORT_FRAME then
            return
        end
        local running = 0
        for _, node in ipairs(nodes) do
            running = running + node:getNumberOfRunningActions()
        end
        release_print(string.format("mica demo: frame %d, %d nodes running %d actions, the roller moved %.3f points",
            frames, #nodes, running, nodes[1]:getPositionX() - startX))
    end, 0)
end

function buildTitleScene()
    local director = mc.Director:getInstance()
    local size = director:getVisibleSize()
    local origin = director:getVisibleOrigin()
    local w, h = size.width, size.height
    local function at(fx, fy)
        return {x = origin.x + w * fx, y = origin.y + h * fy}
    end

    local scene = mc.Scene:create()
    scene:setName("title")
    local backdrop = mc.LayerGradient:create({r = 36, g = 28, b = 96, a = 255}, {r = 8, g = 104, b = 128, a = 255})
    scene:addChild(backdrop, -1)
    local map = ground(origin, w)
    if map then
        map:setName("ground")
        scene:addChild(map, -1)
    end
    local sparks = swirl(at(0.14, 0.8), h * 0.09)
    sparks:setName("swirl")
    scene:addChild(sparks)

    local title = ttfLabel("mica", 96)
    title:setPosition(at(0.5, 0.84))
    scene:addChild(title, 1)
    local subtitle = mc.Label:createWithBMFont(PIXEL_FONT, "A LUA DEMO")
    subtitle:setColor({r = 255, g = 214, b = 110})
    subtitle:setPosition(at(0.5, 0.7))
    scene:addChild(subtitle, 1)

    -- A frame counter in the bitmap font, moved on by the script every frame.
    local counter = mc.Label:createWithBMFont(PIXEL_FONT, "FRAME 0")
    counter:setAnchorPoint({x = 0, y = 0})
    counter:setPosition(origin.x + 16, origin.y + 12)
    scene:addChild(counter, 1)
    local frames = 0
    counter:scheduleUpdateWithPriorityLua(function()
        frames = frames + 1
        counter:setString("FRAME " .. frames)
    end, 0)

    local animation = wheelAnimation()
    local left, right = at(0.2, 0).x, at(0.8, 0).x
    local middle = at(0, 0.5).y

    -- Rolls from side to side, easing in and out at each end, turning as it goes.
    local roller = newSprite("wheel_0.png")
    roller:setName("roller")
    roller:setScale(4)
    roller:setPosition(left, middle)
    scene:addChild(roller)
    roller:runAction(mc.RepeatForever:create(mc.Animate:create(animation)))
    roller:runAction(mc.RepeatForever:create(mc.Sequence:create(
        mc.EaseSineInOut:create(mc.MoveTo:create(2, {x = right, y = middle})),
        mc.DelayTime:create(0.25),
        mc.EaseSineInOut:create(mc.MoveTo:create(2, {x = left, y = middle})),
        mc.DelayTime:create(0.25))))

    -- Hops along the bottom, landing with a bounce, and blinks between the hops.
    local hopper = newSprite("wheel_1.png")
    hopper:setName("hopper")
    hopper:setScale(3)
    hopper:setPosition(left, at(0, 0.14).y)
    scene:addChild(hopper)
    hopper:runAction(mc.RepeatForever:create(mc.Animate:create(animation:clone())))
    local hop = mc.JumpBy:create(1.2, {x = right - left, y = 0}, h * 0.12, 3)
    hopper:runAction(mc.RepeatForever:create(mc.Sequence:create(
        mc.EaseBounceOut:create(hop),
        mc.Blink:create(0.5, 2),
        hop:reverse())))

    -- A star beside the title, spinning, growing and fading with elastic and exponential easings.
    local swinger = newSprite("star.png")
    swinger:setName("swinger")
    swinger:setScale(2)
    swinger:setPosition(at(0.86, 0.8))
    scene:addChild(swinger)
    swinger:runAction(mc.RepeatForever:create(mc.RotateBy:create(3, 360)))
    swinger:runAction(mc.RepeatForever:create(mc.Sequence:create(
        mc.Spawn:create(mc.EaseElasticOut:create(mc.ScaleTo:create(1, 4)), mc.TintTo:create(1, 255, 200, 120)),
        mc.Spawn:create(mc.EaseExponentialIn:create(mc.ScaleTo:create(1, 2)), mc.FadeTo:create(1, 128)),
        mc.FadeIn:create(0.5))))

    local menu = sceneMenu("play", "Play", at(0.5, 0.36), function()
        return mc.TransitionFade:create(TRANSITION_SECONDS, buildSecondScene())
    end)
    scene:addChild(menu, 2)

    -- The tour, one bitmap-font item a scene, in a column on the right.
    for i, entry in ipairs(TOUR) do
        local label = mc.Label:createWithBMFont(PIXEL_FONT, entry.label)
        label:setColor({r = 200, g = 240, b = 255})
        local item = mc.MenuItemLabel:create(label)
        item:setName(entry.name)
        item:setAnchorPoint({x = 1, y = 0.5})
        item:setPosition(at(0.99, 0.67 - (i - 1) * 0.062))
        item:registerScriptTapHandler(function()
            if lbind.type(director:getRunningScene()) ~= "mc.Scene" then
                return
            end
            release_print("mica demo: " .. entry.name .. " tapped")
            director:replaceScene(mc.TransitionFade:create(TRANSITION_SECONDS, buildTourScene(entry)))
        end)
        menu:addChild(item)
    end

    reportLater(scene, {roller, hopper, swinger}, left)
    return scene
end

function buildSecondScene()
    local director = mc.Director:getInstance()
    local size = director:getVisibleSize()
    local origin = director:getVisibleOrigin()
    local centre = {x = origin.x + size.width * 0.5, y = origin.y + size.height * 0.55}

    local scene = mc.Scene:create()
    scene:setName("second")
    scene:addChild(mc.LayerGradient:create({r = 16, g = 80, b = 40, a = 255}, {r = 120, g = 150, b = 30, a = 255},
        {x = 1, y = -1}), -1)

    local heading = mc.Label:createWithBMFont(PIXEL_FONT, "SCENE 2")
    heading:setPosition(centre.x, origin.y + size.height * 0.9)
    scene:addChild(heading, 1)

    -- Eight stars and balls on a turning wheel, each pulsing on its own beat.
    local wheel = mc.Node:create()
    wheel:setPosition(centre)
    scene:addChild(wheel)
    local count = 8
    local radius = size.height * 0.25
    for i = 0, count - 1 do
        local angle = i * 2 * math.pi / count
        local sprite = newSprite(i % 2 == 0 and "star.png" or "ball.png")
        sprite:setPosition(radius * math.cos(angle), radius * math.sin(angle))
        sprite:setScale(2)
        sprite:runAction(mc.RepeatForever:create(mc.Sequence:create(
            mc.DelayTime:create(i * 0.1),
            mc.ScaleTo:create(0.4, 3),
            mc.ScaleTo:create(0.4, 2),
            mc.DelayTime:create((count - 1 - i) * 0.1))))
        wheel:addChild(sprite)
    end
    wheel:runAction(mc.RepeatForever:create(mc.RotateBy:create(6, 360)))

    local hub = newSprite("wheel_0.png")
    hub:setScale(5)
    hub:setPosition(centre)
    hub:runAction(mc.RepeatForever:create(mc.Animate:create(wheelAnimation())))
    scene:addChild(hub)

    scene:addChild(sceneMenu("back", "Back", {x = centre.x, y = origin.y + size.height * 0.1}, function()
        return mc.TransitionMoveInL:create(TRANSITION_SECONDS, buildTitleScene())
    end), 2)
    return scene
end

local function main()
    collectgarbage("setpause", 100)
    collectgarbage("setstepmul", 5000)
    release_print("mica demo: " .. _VERSION .. " is running main.lua")

    mc.SpriteFrameCache:getInstance():addSpriteFrames(SHEET)
    local scene
    local start = START_SCENE or "title"
    if start == "title" then
        scene = buildTitleScene()
    elseif start == "second" then
        scene = buildSecondScene()
    else
        for _, entry in ipairs(TOUR) do
            if entry.name == start then
                scene = buildTourScene(entry)
            end
        end
    end
    if not scene then
        local names = {"title", "second"}
        for _, entry in ipairs(TOUR) do
            names[#names + 1] = entry.name
        end
        error(string.format("mica demo: there is no scene '%s' (the scenes: %s)", start, table.concat(names, ", ")), 0)
    end
    local director = mc.Director:getInstance()
    if director:getRunningScene() then
        director:replaceScene(scene)
    else
        director:runWithScene(scene)
    end
end

local ok, err = xpcall(main, __G__TRACKBACK__)
if not ok then
    error(err, 0)
end
