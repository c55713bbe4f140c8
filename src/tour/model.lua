-- A lit, animated 3D model made by the project's own tools (res/tour/crane.*): three boxes on a
-- chain of bones whose animation "swing" bends it back and forth, under an ambient and a
-- directional light. A billboard (a star of the demo's sheet) rides on the chain's tip, always
-- facing the camera, and a second crane turns beside it.
local common = require("tour.common")

local MODEL = "tour/crane.c3t"

local function crane(scale, x, y, yaw)
    local model = mc.Sprite3D:create(MODEL)
    if not model then
        return nil
    end
    model:setScale(scale)
    model:setPosition3D({x = x, y = y, z = 0})
    model:setRotation3D({x = 15, y = yaw, z = 0})
    local animation = mc.Animation3D:create(MODEL, "swing")
    if animation then
        model:runAction(mc.RepeatForever:create(mc.Animate3D:create(animation)))
    end
    return model
end

return function(goBack)
    local scene = common.scene("model", "3D MODEL", {r = 20, g = 24, b = 40, a = 255}, {r = 60, g = 80, b = 110, a = 255})

    scene:addChild(mc.AmbientLight:create({r = 150, g = 150, b = 160}))
    scene:addChild(mc.DirectionLight:create({x = -0.4, y = -0.5, z = -1}, {r = 255, g = 240, b = 220}))

    local base = common.at(0.42, 0.14)
    local big = crane(80, base.x, base.y, 30)
    scene:addChild(big)
    local small = crane(45, common.at(0.78, 0).x, base.y + 40, 0)
    scene:addChild(small)
    small:runAction(mc.RepeatForever:create(mc.RotateBy:create(4, {x = 0, y = 360, z = 0})))

    -- The star rides on the last bone, half a box above its joint.
    local tip = big:getAttachNode("bone2")
    if tip then
        local star = mc.BillBoard:create("demo/sheet.png", {x = 64, y = 0, width = 24, height = 24})
        star:setScale(1 / 40)
        star:setPosition3D({x = 0, y = 1.3, z = 0})
        tip:addChild(star)
        star:runAction(mc.RepeatForever:create(mc.RotateBy:create(2, 360)))
    end

    common.after(scene, 60, function()
        common.log(string.format("model: %d meshes, %d bones, a billboard on the tip: %s",
            big:getMeshCount(), big:getSkeleton() and big:getSkeleton():getBoneCount() or 0, tostring(tip ~= nil)))
    end)
    common.backMenu(scene, goBack)
    return scene
end
