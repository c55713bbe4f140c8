-- HTTP: the scene asks a local server for a text (the address is the first line of
-- res/tour/server.txt) and shows the answer in a label. No server is part of the game: start one
-- in res/tour (the README says how). When none answers, one log line says the request was
-- skipped and the label says so; the scene runs on either way.
local common = require("tour.common")

local ADDRESS_FILE = "tour/server.txt"
local TIMEOUT_SECONDS = 3
local MAX_SHOWN = 120 -- characters of the answer the label shows

local function address()
    local text = mc.FileUtils:getInstance():getStringFromFile(ADDRESS_FILE) or ""
    return text:match("^%s*(%S+)")
end

return function(goBack)
    local scene = common.scene("http", "HTTP", {r = 20, g = 60, b = 50, a = 255}, {r = 30, g = 90, b = 120, a = 255})
    local url = address()

    local asking = common.ttf("Asking " .. (url or "nobody") .. " ...", 26)
    asking:setPosition(common.at(0.5, 0.7))
    scene:addChild(asking)
    local answer = common.ttf("", 34)
    answer:setPosition(common.at(0.5, 0.5))
    answer:setDimensions(common.size().width * 0.85, 0)
    answer:setAlignment(1)
    scene:addChild(answer)
    local status = mc.Label:createWithBMFont(common.PIXEL_FONT, "WAITING")
    status:setPosition(common.at(0.5, 0.3))
    scene:addChild(status)

    if not url then
        common.log("http: no address in " .. ADDRESS_FILE .. ", request skipped")
        status:setString("NO ADDRESS")
    else
        local xhr = mc.XMLHttpRequest:new()
        local finished = false
        xhr.timeout = TIMEOUT_SECONDS * 1000
        xhr:registerScriptHandler(function()
            finished = true
            if xhr.status == 0 then
                common.log("http: no server answered at " .. url .. ", request skipped")
                status:setString("NO SERVER - SKIPPED")
                answer:setString("Start a server to see its answer here.")
                return
            end
            local text = tostring(xhr.responseText or ""):gsub("%s+$", "")
            if #text > MAX_SHOWN then
                text = text:sub(1, MAX_SHOWN) .. "..."
            end
            common.log(string.format("http: %s answered %d: %s", url, xhr.status, text))
            status:setString("ANSWERED " .. xhr.status)
            answer:setString(text)
        end)
        xhr:open("GET", url)
        xhr:send()
        -- A request still out ends with the scene: its handler never runs after the scene is gone.
        scene:registerScriptHandler(function(event)
            if event == "exit" and not finished then
                xhr:abort()
            end
        end)
    end

    common.backMenu(scene, goBack)
    return scene
end
