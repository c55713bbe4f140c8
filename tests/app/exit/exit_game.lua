-- The game of the exit matrix. The test writes WAY (how the game ends), WORK (what is in flight
-- when it does, or the nodes kept) and SILENT_PORT (a loopback server that never answers) before
-- this file.
--
-- Whatever the work, the script retains one object of every class the binding tables can create
-- (classes.lua, the generated call list), and a text field attached to the input method, an edit
-- box, and labels of each font kind: all of them are given back only when the scripts end.
local director = mc.Director:getInstance()
local scene = mc.Scene:create()
local silent = 'http://127.0.0.1:' .. SILENT_PORT

kept = {}
local function keep(object)
    if type(object) ~= 'userdata' or lbind.isnull(object) then
        return false
    end
    if not pcall(function() object:retain() end) then
        return false
    end
    kept[#kept + 1] = object
    return true
end

-- Values that make a creator succeed where it can: files that exist, small sizes.
local plainTables = {
    Vec2 = { x = 1, y = 2 }, Vec3 = { x = 1, y = 2, z = 3 }, Vec4 = { x = 1, y = 2, z = 3, w = 4 },
    Size = { width = 8, height = 8 }, Rect = { x = 0, y = 0, width = 8, height = 8 },
    Color3B = { r = 1, g = 2, b = 3 }, Color4B = { r = 1, g = 2, b = 3, a = 4 },
    Color4F = { r = 0.5, g = 0.5, b = 0.5, a = 1 },
    Mat4 = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 },
    ValueMap = { key = 'value' }, ValueVector = { 1, 'two' }, ValueMapIntKey = { [1] = 'one' },
    strings = { 'a', 'b' }, FontDefinition = { fontName = '', fontSize = 12 },
    TTFConfig = { fontFilePath = 'font.ttf', fontSize = 12 },
}
-- Creators that reach outside the process or end the run: the works below start those.
local skipped = { ['mc.AssetsManagerEx.create'] = true, ['mc.AssetsManager.create'] = true,
    ['mc.Console.create'] = true }

local byType, lastOf = {}, {}
local function isa(typeName, wanted)
    while typeName and typeName ~= '' do
        if typeName == wanted then
            return true
        end
        typeName = byType[typeName] and byType[typeName].base
    end
    return false
end
local function objectOf(wanted)
    for typeName, object in pairs(lastOf) do
        if isa(typeName, wanted) and not lbind.isnull(object) then
            return object
        end
    end
end
local function argument(kind, strings)
    if kind == 'bool' then return false
    elseif kind == 'int' or kind == 'uint' or kind == 'ushort' or kind == 'ubyte' or kind == 'ssize' then return 1
    elseif kind == 'float' or kind == 'double' then return 1
    elseif kind == 'string' or kind == 'cstr' then return strings
    elseif kind == 'func' then return function() end
    elseif kind == 'none' then return nil
    elseif kind:sub(1, 4) == 'obj:' then return objectOf(kind:sub(5))
    elseif kind:sub(1, 7) == 'vector:' then return { objectOf(kind:sub(8)) }
    end
    return plainTables[kind]
end

local classes = require('classes')
for _, c in ipairs(classes) do
    byType[c.type] = c
end
local function isCreator(fn)
    return fn.static and (fn.name:match('^create') or fn.name == 'new')
end
-- Two rounds: a creator may need an object of a class that comes later in the list.
local made = {}
for _ = 1, 2 do
    for _, c in ipairs(classes) do
        local module, name = c.type:match('^(%w+)%.(%w+)$')
        local class = module and _G[module] and _G[module][name]
        for _, fn in ipairs(c.functions) do
            if not made[c.type] and class and isCreator(fn) and type(class[fn.name]) == 'function'
                and not skipped[c.type .. '.' .. fn.name] then
                for _, kinds in ipairs(fn.lists) do
                    for _, text in ipairs({ 'image.png', 'font.ttf', 'ground.tmx', 'crane.c3t' }) do
                        if not made[c.type] then
                            local args = {}
                            for i, kind in ipairs(kinds) do args[i] = argument(kind, text) end
                            local ok, object = pcall(class[fn.name], class, unpack(args, 1, #kinds))
                            if ok and keep(object) then
                                made[c.type] = { class = class, create = class[fn.name], args = args, count = #kinds }
                                lastOf[lbind.type(object)] = object
                            end
                        end
                    end
                end
            end
        end
    end
end
local retained, creatable = 0, 0
for _, c in ipairs(classes) do
    for _, fn in ipairs(c.functions) do
        if isCreator(fn) then
            creatable = creatable + 1
            break
        end
    end
    if made[c.type] then retained = retained + 1 end
end
release_print(('retained objects of %d of the %d classes with a creator'):format(retained, creatable))

-- A finalizer that runs as the scripts close, after the engine's shutdown, and calls every creator
-- of every class once more: each call is refused with an error, none reaches the engine.
closer = newproxy(true)
getmetatable(closer).__gc = function()
    local called, refused = 0, 0
    for _, c in ipairs(classes) do
        local module, name = c.type:match('^(%w+)%.(%w+)$')
        local class = module and _G[module] and _G[module][name]
        for _, fn in ipairs(c.functions) do
            if class and isCreator(fn) and type(class[fn.name]) == 'function' then
                for _, kinds in ipairs(fn.lists) do
                    local args = {}
                    for i, kind in ipairs(kinds) do args[i] = argument(kind, 'image.png') end
                    called = called + 1
                    if not pcall(class[fn.name], class, unpack(args, 1, #kinds)) then
                        refused = refused + 1
                    end
                end
            end
        end
    end
    release_print(('at close %d calls, every one refused: %s'):format(called, tostring(called == refused)))

    -- Then every C function a script reaches from the globals (class members through the
    -- metatables, nested modules, properties' accessors, global functions), without arguments:
    -- each refuses before it reads them. Lua's own functions, and the engine's stand-ins for them,
    -- keep working.
    local luaLibraries = { _G = true, string = true, table = true, math = true, io = true, os = true,
        debug = true, coroutine = true, package = true, bit = true, jit = true }
    local luaBase = { assert = true, collectgarbage = true, dofile = true, error = true, gcinfo = true,
        getfenv = true, getmetatable = true, ipairs = true, load = true, loadfile = true, loadstring = true,
        module = true, newproxy = true, next = true, pairs = true, pcall = true, print = true, rawequal = true,
        rawget = true, rawset = true, require = true, select = true, setfenv = true, setmetatable = true,
        tonumber = true, tostring = true, type = true, unpack = true, xpcall = true, release_print = true,
        __G__TRACKBACK__ = true }
    -- They read only a box, never its object.
    local boxQueries = { ['lbind.type'] = true, ['lbind.isnull'] = true }
    local functions, seen = {}, {}
    local function isC(f)
        return type(f) == 'function' and debug.getinfo(f, 'S').what == 'C'
    end
    local function visit(t, name)
        if seen[t] then
            return
        end
        seen[t] = true
        for key, value in pairs(t) do
            if type(key) == 'string' then
                -- Events and the collector are the runtime's, not calls a script makes.
                if isC(value) and key:sub(1, 2) ~= '__' and key:sub(1, 1) ~= '.' then
                    functions[#functions + 1] = { name = name .. '.' .. key, f = value }
                elseif type(value) == 'table' then
                    visit(value, name .. '.' .. key)
                end
            end
        end
        local meta = getmetatable(t)
        if type(meta) == 'table' then
            visit(meta, name)
        end
    end
    for key, value in pairs(_G) do
        if type(key) == 'string' then
            if type(value) == 'table' and not luaLibraries[key] then
                visit(value, key)
            elseif isC(value) and not luaBase[key] then
                functions[#functions + 1] = { name = key, f = value }
            end
        end
    end
    local unrefused = {}
    for i = #functions, 1, -1 do
        if boxQueries[functions[i].name] then table.remove(functions, i) end
    end
    for _, entry in ipairs(functions) do
        local ok, err = pcall(entry.f)
        if ok or not tostring(err):find('cannot be called while the scripts close', 1, true) then
            unrefused[#unrefused + 1] = entry.name
        end
    end
    table.sort(unrefused)
    release_print(('at close %d reachable functions, every one refused: %s%s'):format(#functions,
        tostring(#unrefused == 0 and #functions > 0), #unrefused == 0 and '' or ' (not: ' .. table.concat(unrefused, ' ') .. ')'))

    -- The module searchers and package's own functions, with a module never loaded and without
    -- arguments: Lua's answer "not found", the engine's searcher refuses; require fails.
    local packageCalls = 0
    for _, searcher in ipairs(package.loaders) do
        pcall(searcher, 'never_loaded_at_close')
        pcall(searcher)
        packageCalls = packageCalls + 2
    end
    for _, value in pairs(package) do
        if isC(value) then
            pcall(value, 'never_loaded_at_close')
            pcall(value)
            packageCalls = packageCalls + 2
        end
    end
    local required = pcall(require, 'never_loaded_at_close')
    release_print(('at close %d package calls, require refused: %s'):format(packageCalls, tostring(not required)))
end

-- The kinds the scripts most often keep; the script fails at once if one cannot be made.
local field = mcui.TextField:create('type here', 'font.ttf', 20)
assert(keep(field), 'text field')
scene:addChild(field)
field:attachWithIME()
local boxBackground = mcui.Scale9Sprite:create('image.png')
assert(keep(mcui.EditBox:create({ width = 100, height = 30 }, boxBackground)), 'edit box')
assert(keep(mc.Label:createWithTTF('ttf', 'font.ttf', 20)), 'TTF label')
assert(keep(mc.Label:createWithBMFont('font.fnt', 'bitmap')), 'bitmap-font label')
assert(keep(mc.Label:createWithSystemFont('system', 'DejaVu Sans', 20)), 'system-font label')

-- The work in flight when the game ends.
local panel
if WORK == 'nodes' then
    -- Every node kind made again three times, each with a child of a kind it takes: one in the
    -- scene, one kept off it, one in a panel taken off the scene at the second frame (a pause
    -- panel kept for later).
    panel = mc.Node:create()
    assert(keep(panel), 'panel')
    scene:addChild(panel)
    local function giveChild(node)
        local ok, texture = pcall(function() return node:getTexture() end)
        local makers = { function() return mc.Node:create() end }
        if ok and type(texture) == 'userdata' and not lbind.isnull(texture) then
            table.insert(makers, 1, function() return mc.Sprite:createWithTexture(texture) end)
            table.insert(makers, 1, function()
                local system = mc.ParticleSystemQuad:createWithTotalParticles(4)
                system:setTexture(texture)
                return system
            end)
        end
        for _, make in ipairs(makers) do
            local made, child = pcall(make)
            if made and pcall(function() node:addChild(child) end) and child:getParent() == node then
                return
            end
        end
    end
    local kinds, placed = 0, 0
    for _, c in ipairs(classes) do
        local recipe = made[c.type]
        if recipe and isa(c.type, 'mc.Node') then
            kinds = kinds + 1
            for _, parent in ipairs({ scene, false, panel }) do
                local ok, node = pcall(recipe.create, recipe.class, unpack(recipe.args, 1, recipe.count))
                if ok and keep(node) then
                    giveChild(node)
                    -- Scenes are run, never children; they stay off.
                    if parent and not isa(c.type, 'mc.Scene') then
                        pcall(function() parent:addChild(node) end)
                    end
                    placed = placed + 1
                end
            end
        end
    end
    release_print(('placed %d nodes of %d node kinds'):format(placed, kinds))
elseif WORK == 'audio' then
    local simple = mc.SimpleAudioEngine:getInstance()
    simple:playMusic('tick.wav', true)
    simple:playEffect('tick.wav', true)
    assert(mcexp.AudioEngine:play2d('tick.wav', true) >= 0, 'play2d')
elseif WORK == 'video' then
    local player = mcexp.VideoPlayer:create()
    player:setContentSize({ width = 64, height = 32 })
    scene:addChild(player)
    player:setFileName('bars.mkv')
    player:play()
    keep(player)
elseif WORK == 'websocket' then
    socket = mc.WebSocket:create('ws://127.0.0.1:' .. SILENT_PORT .. '/')
    socket:registerScriptHandler(function() release_print('socket closed') end, 2)
elseif WORK == 'xhr' then
    request = mc.XMLHttpRequest:new()
    request:registerScriptHandler(function() release_print('request answered') end)
    request:open('GET', silent .. '/slow')
    request:send()
elseif WORK == 'update' then
    updater = mc.AssetsManagerEx:create('project.manifest', mc.FileUtils:getInstance():getWritablePath() .. 'update/')
    updater:retain()
    updater:update()
elseif WORK == 'scheduler' then
    local node = mc.Node:create()
    node:registerScriptHandler(function(event) if event == 'exit' then release_print('node exit') end end)
    scene:addChild(node)
    node:runAction(mc.RepeatForever:create(mc.Sequence:create(mc.DelayTime:create(0.01),
        mc.CallFunc:create(function() ticks = (ticks or 0) + 1 end))))
    for i = 1, 4 do
        director:getScheduler():scheduleScriptFunc(function() ticks = (ticks or 0) + i end, 0, false)
    end
end

-- A score saved every frame, and written beside it as a plain file: whatever ends the game, the
-- saved one must be the last.
local store = mc.UserDefault:getInstance()
local scoreFile = mc.FileUtils:getInstance():getWritablePath() .. 'score.txt'
local frames = 0
director:getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    store:setStringForKey('score', tostring(frames))
    local file = assert(io.open(scoreFile, 'w'))
    file:write(frames)
    file:close()
    if frames == 2 and panel then
        panel:removeFromParent()
    end
    if frames == 4 then
        release_print('READY with ' .. WORK)
        if WAY == 'end' then
            director:endToLua()
        elseif WAY == 'osexit' then
            os.exit(7)
            release_print('ran on after os.exit')
        end
    end
end, 0, false)
director:runWithScene(scene)
