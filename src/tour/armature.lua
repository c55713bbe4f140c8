-- An armature made in the project's own tools (res/tour/walker.*): a figure of six bones whose
-- movement "walk" swings its arms and legs. Two walkers cross the ground, turning at each end.
local common = require("tour.common")

local DATA = {"tour/walker.png", "tour/walker.plist", "tour/walker.ExportJson"}

local function walker(y, scale, speed, seconds, fromLeft)
    local figure = mcs.Armature:create("walker")
    if not figure then
        return nil
    end
    figure:setScale(scale)
    local animation = figure:getAnimation()
    animation:setSpeedScale(speed)
    animation:play("walk")
    local left, right = common.at(0.12, 0).x, common.at(0.88, 0).x
    local first, second = fromLeft and left or right, fromLeft and right or left
    figure:setPosition(first, y)
    figure:setScaleX(fromLeft and scale or -scale)
    figure:runAction(mc.RepeatForever:create(mc.Sequence:create(
        mc.MoveTo:create(seconds, {x = second, y = y}),
        mc.ScaleTo:create(0.15, fromLeft and -scale or scale, scale),
        mc.MoveTo:create(seconds, {x = first, y = y}),
        mc.ScaleTo:create(0.15, fromLeft and scale or -scale, scale))))
    return figure
end

return function(goBack)
    local scene = common.scene("armature", "ARMATURE", {r = 120, g = 180, b = 230, a = 255},
        {r = 230, g = 240, b = 255, a = 255})
    mcs.ArmatureDataManager:getInstance():addArmatureFileInfo(DATA[1], DATA[2], DATA[3])

    local map = mc.TMXTiledMap:create("demo/ground.tmx")
    if map then
        local width = common.size().width
        map:setScale(width / (map:getMapSize().width * map:getTileSize().width))
        map:setPosition(common.at(0, 0))
        scene:addChild(map, -1)
    end

    local ground = common.at(0, 0).y + common.size().width / 16 * 2
    -- Feet (19 units below the hip bone) a little into the grass, the far one further up.
    local far = walker(ground + 40 - 19 * 2, 2, 0.8, 6, false)
    local near = walker(ground - 15 - 19 * 3, 3, 1, 4, true)
    for _, figure in ipairs({far, near}) do
        scene:addChild(figure)
    end
    far:setColor({r = 170, g = 170, b = 200})

    common.after(scene, 60, function()
        local animation = near:getAnimation()
        local bones = 0
        for _ in pairs(near:getBoneDic()) do
            bones = bones + 1
        end
        common.log(string.format("armature: %d bones, playing '%s'", bones, animation:getCurrentMovementID()))
    end)
    common.backMenu(scene, goBack)
    return scene
end
