-- The widget toolkit: a panel laid out in a column (buttons in a row, a slider with its value, an
-- edit box, two check boxes, a loading bar) beside a list view of rows. The slider, the loading
-- bar and the list move by themselves, so that a headless run shows them working; taps and drags
-- work in a window (the slider stops moving by itself once the player touches it).
local common = require("tour.common")

local VERTICAL, HORIZONTAL = 1, 2 -- layout types
local CENTER_VERTICAL, CENTER_HORIZONTAL = 5, 6 -- linear gravity
local TOUCH_BEGAN, TOUCH_ENDED = 0, 2
local SLIDER_CHANGED = 0

local function margin(widget, left, top)
    local parameter = mcui.LinearLayoutParameter:create()
    parameter:setGravity(CENTER_HORIZONTAL)
    parameter:setMargin({left = left, top = top, right = 0, bottom = 0})
    widget:setLayoutParameter(parameter)
end

local function text(string, size)
    local t = mcui.Text:create(string, common.TTF_FONT, size)
    t:setTextColor({r = 255, g = 255, b = 255, a = 255})
    return t
end

return function(goBack)
    mc.SpriteFrameCache:getInstance():addSpriteFrames(common.SHEET)
    local scene = common.scene("widgets", "WIDGETS", {r = 30, g = 40, b = 90, a = 255},
        {r = 70, g = 30, b = 100, a = 255})
    local size = common.size()

    local panel = mcui.Layout:create()
    panel:setLayoutType(VERTICAL)
    panel:setBackGroundImageScale9Enabled(true)
    panel:setBackGroundImage("panel.png", common.PLIST)
    panel:setBackGroundImageCapInsets({x = 8, y = 8, width = 8, height = 8})
    panel:setContentSize({width = 460, height = 440})
    local corner = common.at(0.05, 0.1)
    panel:setPosition(corner)
    scene:addChild(panel)

    local status = text("Tap a button", 22)
    margin(status, 0, 20)
    panel:addChild(status)

    local row = mcui.HBox:create({width = 420, height = 60})
    margin(row, 0, 16)
    panel:addChild(row)
    for i, name in ipairs({"One", "Two", "Three"}) do
        local button = mcui.Button:create("button.png", "button_down.png", "", common.PLIST)
        button:setScale9Enabled(true)
        button:setCapInsets({x = 10, y = 8, width = 44, height = 8})
        button:setContentSize({width = 120, height = 48})
        button:setTitleFontName(common.TTF_FONT)
        button:setTitleFontSize(22)
        button:setTitleText(name)
        button:setName("button" .. i)
        local parameter = mcui.LinearLayoutParameter:create()
        parameter:setMargin({left = i == 1 and 15 or 15, top = 6, right = 0, bottom = 0})
        button:setLayoutParameter(parameter)
        button:addTouchEventListener(function(sender, event)
            if event == TOUCH_ENDED then
                status:setString("Button " .. name .. " tapped")
                common.log("widgets: button " .. name .. " tapped")
            end
        end)
        row:addChild(button)
    end

    local slider = mcui.Slider:create()
    slider:loadBarTexture("track.png", common.PLIST)
    slider:loadProgressBarTexture("fill.png", common.PLIST)
    slider:loadSlidBallTextures("knob.png", "knob.png", "", common.PLIST)
    slider:setScale9Enabled(true)
    slider:setCapInsets({x = 4, y = 2, width = 56, height = 4})
    slider:setContentSize({width = 380, height = 16})
    slider:setScale(1)
    margin(slider, 0, 36)
    panel:addChild(slider)
    local value = text("Slider at 0 %", 20)
    margin(value, 0, 16)
    panel:addChild(value)
    slider:addEventListener(function(sender, event)
        if event == SLIDER_CHANGED then
            value:setString("Slider at " .. sender:getPercent() .. " %")
        end
    end)

    local edit = mcui.EditBox:create({width = 380, height = 52}, "panel.png", common.PLIST)
    edit:setFontName(common.TTF_FONT)
    edit:setFontSize(24)
    edit:setFontColor({r = 255, g = 230, b = 150})
    edit:setPlaceHolder("Your name")
    edit:setPlaceholderFontColor({r = 150, g = 150, b = 170})
    edit:setMaxLength(20)
    margin(edit, 0, 30)
    panel:addChild(edit)

    -- Two check boxes of a settings panel, each with its name beside it.
    local options = mcui.HBox:create({width = 380, height = 40})
    margin(options, 0, 26)
    panel:addChild(options)
    for i, name in ipairs({"Music", "Sound"}) do
        local box = mcui.CheckBox:create("check.png", "check.png", "tick.png", "check.png", "tick.png", common.PLIST)
        box:ignoreContentAdaptWithSize(false)
        box:setContentSize({width = 32, height = 32})
        box:setSelected(i == 1)
        local place = mcui.LinearLayoutParameter:create()
        place:setGravity(CENTER_VERTICAL)
        place:setMargin({left = i == 1 and 0 or 60, top = 0, right = 0, bottom = 0})
        box:setLayoutParameter(place)
        options:addChild(box)
        local label = text(name, 20)
        local beside = mcui.LinearLayoutParameter:create()
        beside:setGravity(CENTER_VERTICAL)
        beside:setMargin({left = 10, top = 0, right = 0, bottom = 0})
        label:setLayoutParameter(beside)
        options:addChild(label)
        box:addEventListener(function(sender, event)
            common.log("widgets: " .. name .. (sender:isSelected() and " on" or " off"))
        end)
    end

    -- A loading bar that fills by itself, with its percentage under it.
    local bar = mcui.LoadingBar:create()
    bar:loadTexture("fill.png", common.PLIST)
    bar:setScale9Enabled(true)
    bar:setCapInsets({x = 4, y = 2, width = 56, height = 4})
    bar:setContentSize({width = 380, height = 14})
    margin(bar, 0, 26)
    panel:addChild(bar)
    local loaded = text("Loading level 2: 0 %", 18)
    margin(loaded, 0, 10)
    panel:addChild(loaded)

    -- The list: twelve rows, more than fit, scrolled down and back by the script.
    local list = mcui.ListView:create()
    list:setDirection(1)
    list:setBounceEnabled(true)
    list:setContentSize({width = 300, height = 440})
    list:setItemsMargin(8)
    list:setPosition(common.at(0.6, 0.1))
    for i = 1, 12 do
        local item = mcui.Button:create("row.png", "row.png", "", common.PLIST)
        item:setScale9Enabled(true)
        item:setCapInsets({x = 6, y = 6, width = 52, height = 4})
        item:setContentSize({width = 300, height = 50})
        item:setTitleFontName(common.TTF_FONT)
        item:setTitleFontSize(20)
        item:setTitleText("Row " .. i)
        list:pushBackCustomItem(item)
    end
    scene:addChild(list)

    -- A player's drag is not undone by the moves below.
    local touched = false
    slider:addTouchEventListener(function(sender, event)
        if event == TOUCH_BEGAN then
            touched = true
        end
    end)

    -- Moves the slider a step a frame until the player touches it and, once, types a name and
    -- scrolls the list.
    local frames = 0
    slider:scheduleUpdateWithPriorityLua(function()
        frames = frames + 1
        if not touched then
            slider:setPercent(frames % 101)
            value:setString("Slider at " .. slider:getPercent() .. " %")
        end
        local percent = math.min(100, math.floor(frames / 1.5))
        bar:setPercent(percent)
        loaded:setString("Loading level 2: " .. percent .. " %")
        if frames == 10 then
            edit:setText("mica")
            list:scrollToPercentVertical(100, 1.5, true)
        end
        if frames == 60 then
            common.log(string.format("widgets: slider at %d %%, edit box says '%s', %d rows listed",
                slider:getPercent(), edit:getText(), #list:getItems()))
        end
    end, 0)

    common.backMenu(scene, goBack)
    return scene
end
