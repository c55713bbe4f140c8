-- What every tour scene shares: where things go on the visible area, a heading, the menu back to
-- the title and the log line prefix.
local common = {}

common.PIXEL_FONT = "demo/pixel.fnt"
common.TTF_FONT = "fonts/DejaVuSans-Bold.ttf"
common.SHEET = "tour/tour.plist"
common.TRANSITION_SECONDS = 0.5

-- Texture kinds of the widgets' load calls: a file, or a frame of the sprite frame cache.
common.LOCAL = 0
common.PLIST = 1

function common.log(text)
    release_print("mica demo: " .. text)
end

-- A point at fractions of the visible area.
function common.at(fx, fy)
    local director = mc.Director:getInstance()
    local size, origin = director:getVisibleSize(), director:getVisibleOrigin()
    return {x = origin.x + size.width * fx, y = origin.y + size.height * fy}
end

function common.size()
    return mc.Director:getInstance():getVisibleSize()
end

function common.ttf(text, size)
    local label = mc.Label:createWithTTF(text, common.TTF_FONT, size)
    label:setColor({r = 255, g = 255, b = 255})
    label:enableShadow({r = 0, g = 0, b = 0, a = 150}, {width = 2, height = -2})
    return label
end

-- A scene named after its tour entry, over a gradient, with its title in the bitmap font.
function common.scene(name, title, from, to, physics)
    local scene = physics and mc.Scene:createWithPhysics() or mc.Scene:create()
    scene:setName(name)
    scene:addChild(mc.LayerGradient:create(from, to), -10)
    local heading = mc.Label:createWithBMFont(common.PIXEL_FONT, title)
    heading:setPosition(common.at(0.5, 0.93))
    scene:addChild(heading, 10)
    return scene
end

-- The "Back" item (menu "menu", item "back") in the lower right corner; `goBack` makes the
-- transition that it starts.
function common.backMenu(scene, goBack)
    local item = mc.MenuItemLabel:create(common.ttf("Back", 32))
    item:setName("back")
    item:registerScriptTapHandler(function()
        local director = mc.Director:getInstance()
        if lbind.type(director:getRunningScene()) ~= "mc.Scene" then
            return
        end
        common.log(scene:getName() .. ": back tapped")
        director:replaceScene(goBack())
    end)
    item:setPosition(common.at(0.92, 0.06))
    local menu = mc.Menu:create(item)
    menu:setName("menu")
    menu:setPosition(0, 0)
    scene:addChild(menu, 20)
end

-- Calls `fn(frames)` once, after the scene has drawn `at` frames.
function common.after(scene, at, fn)
    local frames = 0
    local node = mc.Node:create()
    scene:addChild(node)
    node:scheduleUpdateWithPriorityLua(function()
        frames = frames + 1
        if frames == at then
            node:unscheduleUpdate()
            fn(frames)
        end
    end, 0)
end

return common
