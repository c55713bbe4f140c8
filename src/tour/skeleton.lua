-- A skeleton animation made in the project's own tools (res/tour/hopper.*): a creature of five
-- slots whose animation "hop" squashes, lifts and wags it. Three of them hop at their own pace.
local common = require("tour.common")

local JSON, ATLAS = "tour/hopper.json", "tour/hopper.atlas"

return function(goBack)
    local scene = common.scene("skeleton", "SKELETON", {r = 250, g = 200, b = 120, a = 255},
        {r = 120, g = 200, b = 220, a = 255})

    local map = mc.TMXTiledMap:create("demo/ground.tmx")
    if map then
        map:setScale(common.size().width / (map:getMapSize().width * map:getTileSize().width))
        map:setPosition(common.at(0, 0))
        scene:addChild(map, -1)
    end
    local ground = common.at(0, 0).y + common.size().width / 16 * 2 - 12

    local hoppers = {}
    for i, pace in ipairs({0.8, 1, 1.25}) do
        local hopper = sk.SkeletonAnimation:create(JSON, ATLAS, 1)
        if hopper then
            hopper:setScale(2 + i)
            hopper:setTimeScale(pace)
            hopper:setAnimation(0, "hop", true)
            hopper:setPosition(common.at(0.2 + (i - 1) * 0.28, 0).x, ground)
            scene:addChild(hopper)
            hoppers[#hoppers + 1] = hopper
        end
    end
    -- The middle one travels: a hop's length a second.
    if hoppers[2] then
        local x = hoppers[2]:getPositionX()
        hoppers[2]:runAction(mc.RepeatForever:create(mc.Sequence:create(
            mc.MoveTo:create(2, {x = x + 120, y = ground}), mc.MoveTo:create(2, {x = x, y = ground}))))
    end

    common.after(scene, 60, function()
        common.log(string.format("skeleton: %d hoppers, time scales %.2f %.2f %.2f", #hoppers,
            hoppers[1]:getTimeScale(), hoppers[2]:getTimeScale(), hoppers[3]:getTimeScale()))
    end)
    common.backMenu(scene, goBack)
    return scene
end
