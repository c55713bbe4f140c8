-- A lit, animated 3D model made by the project's own tools (res/tour/figure.*): a figure of boxes
-- skinned to seven bones (hip, torso, head, two arms, two legs) whose animation "walk" swings its
-- arms and legs and bobs its hip, under an ambient and a directional light. A billboard (a star of
-- the demo's sheet) floats over its head, always facing the camera, and a second figure turns on
-- the spot beside it, walking at a slower pace.
local common = require("tour.common")

local MODEL = "tour/figure.c3t"

local function figure(scale, x, y, yaw, speed)
    local model = mc.Sprite3D:create(MODEL)
    if not model then
        return nil
    end
    model:setScale(scale)
    model:setPosition3D({x = x, y = y, z = 0})
    model:setRotation3D({x = 10, y = yaw, z = 0})
    local animation = mc.Animation3D:create(MODEL, "walk")
    if animation then
        local walk = mc.Animate3D:create(animation)
        walk:setSpeed(speed)
        model:runAction(mc.RepeatForever:create(walk))
    end
    return model
end

return function(goBack)
    local scene = common.scene("model", "3D MODEL", {r = 20, g = 24, b = 40, a = 255}, {r = 60, g = 80, b = 110, a = 255})

    scene:addChild(mc.AmbientLight:create({r = 120, g = 120, b = 135}))
    scene:addChild(mc.DirectionLight:create({x = -0.5, y = -0.6, z = -1}, {r = 255, g = 245, b = 230}))

    -- Soft shadows under the feet give the figures a floor to stand on.
    local base = common.at(0.36, 0.12)
    local other = common.at(0.74, 0.2)
    for _, at in ipairs({{base, 70}, {other, 42}}) do
        local shadow = mc.DrawNode:create()
        shadow:drawDot({x = 0, y = 0}, at[2] * 0.9, {r = 0, g = 0, b = 0, a = 0.3})
        shadow:setPosition(at[1])
        shadow:setScaleY(0.25)
        scene:addChild(shadow)
    end

    local big = figure(70, base.x, base.y, 35, 1.125)
    scene:addChild(big)
    local small = figure(42, other.x, other.y, 0, 0.6)
    scene:addChild(small)
    small:runAction(mc.RepeatForever:create(mc.RotateBy:create(6, {x = 0, y = 360, z = 0})))

    -- The star floats a little above the head's top.
    local head = big:getAttachNode("head")
    if head then
        local star = mc.BillBoard:create("demo/sheet.png", {x = 64, y = 0, width = 24, height = 24})
        star:setScale(1 / 36)
        star:setPosition3D({x = 0, y = 1.25, z = 0})
        head:addChild(star)
        star:runAction(mc.RepeatForever:create(mc.RotateBy:create(2, 360)))
    end

    common.after(scene, 60, function()
        common.log(string.format("model: %d meshes, %d bones, a billboard over the head: %s",
            big:getMeshCount(), big:getSkeleton() and big:getSkeleton():getBoneCount() or 0, tostring(head ~= nil)))
    end)
    common.backMenu(scene, goBack)
    return scene
end
