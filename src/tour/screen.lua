-- An editor-made screen (res/tour/screen.csb, written by the project's own tools): a panel with
-- crates, a star, a button and a nested file whose own timeline loops. The screen's timeline runs
-- from here and its event frames reach a Lua handler, which shows each event's name in a label.
local common = require("tour.common")

local FILE = "tour/screen.csb"

return function(goBack)
    local scene = common.scene("screen", "SCREEN", {r = 60, g = 40, b = 90, a = 255}, {r = 20, g = 90, b = 120, a = 255})

    local root = mc.CSLoader:createNode(FILE)
    local timeline = mc.CSLoader:createTimeline(FILE)
    if not root or not timeline then
        error("mica demo: screen: cannot load " .. FILE, 0)
    end
    root:setPosition(common.at(0.5, 0.47))
    scene:addChild(root)

    local panel = root:getChildByName("panel")
    local orbit = panel:getChildByName("orbit")
    local button = panel:getChildByName("tap")

    local label = common.ttf("Event: none", 28)
    label:setAnchorPoint({x = 0, y = 0.5})
    label:setPosition(common.at(0.06, 0.06))
    scene:addChild(label, 10)

    local seen = {}
    timeline:setFrameEventCallFunc(function(frame)
        local name = frame:getEvent()
        seen[#seen + 1] = name
        label:setString(string.format("Event: %s (%d)", name, #seen))
    end)
    root:runAction(timeline)
    timeline:gotoFrameAndPlay(0, true)

    button:addTouchEventListener(function(sender, event)
        if event == 2 then -- ended
            common.log("screen: button tapped")
            timeline:gotoFrameAndPlay(0, true)
        end
    end)

    -- The handler holds the label: let it go with the scene.
    scene:registerScriptHandler(function(event)
        if event == "exit" then
            timeline:setFrameEventCallFunc(nil)
        end
    end)

    common.after(scene, 60, function()
        common.log(string.format("screen: %s, timeline of %d frames at frame %d, nested ball at %.0f %.0f, events %s",
            lbind.type(panel), timeline:getDuration(), timeline:getCurrentFrame(),
            orbit:getChildByName("ball"):getPositionX(), orbit:getChildByName("ball"):getPositionY(),
            table.concat(seen, " ")))
    end)
    common.backMenu(scene, goBack)
    return scene
end
