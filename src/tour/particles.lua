-- Particles over a tile map: the meadow map of the project's own tools (res/tour/meadow.*) fills
-- the view; a fountain rises from the pond, a camp fire burns on the shore, a sun glows and petals
-- drift down. The generator is seeded first, so that every run draws the same particles.
local common = require("tour.common")

local SEED = 1234

return function(goBack)
    math.randomseed(SEED)
    local scene = common.scene("particles", "PARTICLES", {r = 0, g = 0, b = 0, a = 255}, {r = 0, g = 0, b = 0, a = 255})
    local size = common.size()
    local map = mc.TMXTiledMap:create("tour/meadow.tmx")
    local scale = 1
    if map then
        scale = size.width / (map:getMapSize().width * map:getTileSize().width)
        map:setScale(scale)
        map:setPosition(common.at(0, 0))
        scene:addChild(map, -1)
    end
    -- Where a cell of the map is on the view (columns from the left, rows from the top).
    local function cell(column, row)
        local origin = common.at(0, 1)
        local tile = map and map:getTileSize().width * scale or 32
        return {x = origin.x + (column + 0.5) * tile, y = origin.y - (row + 0.5) * tile}
    end

    local fountain = mc.ParticleFireworks:createWithTotalParticles(300)
    fountain:setPosition(cell(7, 14))
    fountain:setStartColor({r = 0.6, g = 0.8, b = 1, a = 1})
    fountain:setEndColor({r = 0.2, g = 0.4, b = 1, a = 0.2})
    scene:addChild(fountain)

    -- A camp fire on the shore: two logs, flames of a soft computed texture that rise from
    -- yellow through orange to a transparent red, added onto what lies behind, and smoke above.
    local camp = cell(14, 15)
    local logs = mc.DrawNode:create()
    logs:drawSegment({x = camp.x - 26, y = camp.y - 12}, {x = camp.x + 26, y = camp.y - 2}, 6, {r = 0.45, g = 0.25, b = 0.1, a = 1})
    logs:drawSegment({x = camp.x - 26, y = camp.y - 2}, {x = camp.x + 26, y = camp.y - 12}, 6, {r = 0.35, g = 0.2, b = 0.08, a = 1})
    scene:addChild(logs)

    local fire = mc.ParticleFire:createWithTotalParticles(140)
    local flame = mc.Director:getInstance():getTextureCache():addImage("tour/flame.png")
    if flame then
        fire:setTexture(flame)
    end
    fire:setPosition(camp)
    fire:setPosVar({x = 16, y = 2})
    fire:setAngle(90)
    fire:setAngleVar(8)
    fire:setSpeed(75)
    fire:setSpeedVar(15)
    fire:setLife(1)
    fire:setLifeVar(0.3)
    fire:setStartSize(40)
    fire:setStartSizeVar(10)
    fire:setEndSize(10)
    fire:setStartColor({r = 1, g = 0.42, b = 0.08, a = 0.4})
    fire:setStartColorVar({r = 0, g = 0.15, b = 0.05, a = 0.1})
    fire:setEndColor({r = 0.9, g = 0.15, b = 0.02, a = 0})
    fire:setEndColorVar({r = 0, g = 0, b = 0, a = 0})
    fire:setEmissionRate(130)
    fire:setBlendAdditive(true)
    scene:addChild(fire)
    local smoke = mc.ParticleSmoke:createWithTotalParticles(40)
    smoke:setPosition({x = camp.x, y = camp.y + 70})
    smoke:setPosVar({x = 8, y = 0})
    smoke:setScale(0.5)
    scene:addChild(smoke)

    local sun = mc.ParticleSun:createWithTotalParticles(120)
    sun:setPosition(common.at(0.82, 0.78))
    sun:setStartSize(60)
    scene:addChild(sun)

    local petals = mc.ParticleSnow:createWithTotalParticles(200)
    petals:setPosition(common.at(0.5, 1.02))
    petals:setPosVar({x = size.width / 2, y = 0})
    petals:setStartColor({r = 1, g = 0.6, b = 0.8, a = 1})
    petals:setEndColor({r = 1, g = 0.9, b = 0.9, a = 0})
    petals:setEmissionRate(20)
    scene:addChild(petals)

    common.after(scene, 60, function()
        common.log(string.format("particles: %d, %d, %d, %d and %d alive", fountain:getParticleCount(),
            fire:getParticleCount(), smoke:getParticleCount(), sun:getParticleCount(), petals:getParticleCount()))
    end)
    common.backMenu(scene, goBack)
    return scene
end
