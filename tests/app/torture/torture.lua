-- The script API torture test: every function of the binding tables called with hostile
-- arguments. A call may raise a Lua error or return anything; it must not crash the engine.
--
-- The call list (one entry per class: Lua type, base, functions with their argument lists) is
-- generated from the tables at build time; this file turns each parameter kind into values.
-- torture.setup(list, mode) makes the objects, torture.plan(first, last, mode) lists the calls of
-- the functions of classes first..last and torture.step(i) makes one of them; mode "sample" makes
-- a few calls per argument list, "full" all of them.

local torture = {}

local NaN = 0 / 0
local inf = math.huge
local long = string.rep("x", 70000)

-- Functions that reach outside the process (files, browser, sockets, standard input) or end the
-- run: their own tests cover them.
local skipped = {
    ["mc.Application.openURL"] = "starts a browser",
    ["mc.Console.listenOnFileDescriptor"] = "reads the test's own descriptors",
    ["mc.Console.listenOnTCP"] = "opens sockets",
    ["mc.FileUtils.removeFile"] = "deletes files",
    ["mc.FileUtils.removeDirectory"] = "deletes folders",
    ["mc.FileUtils.renameFile"] = "moves files",
    ["mc.FileUtils.createDirectory"] = "makes folders",
    ["mc.FileUtils.writeToFile"] = "writes files",
    ["mc.UserDefault.flush"] = "writes the preference file",
    ["mc.Director.endToLua"] = "ends the run",
    ["mc.Director.mainLoop"] = "the test drives the frames",
    ["mc.GLView.end"] = "ends the run",
    ["mc.AssetsManager.checkUpdate"] = "downloads",
    ["mc.AssetsManager.update"] = "downloads and writes files",
    ["mc.AssetsManager.deleteVersion"] = "writes the preference file",
    ["mc.AssetsManagerEx.create"] = "makes folders",
    ["mc.AssetsManagerEx.checkUpdate"] = "downloads",
    ["mc.AssetsManagerEx.update"] = "downloads and writes files",
    ["mc.AssetsManagerEx.downloadFailedAssets"] = "downloads and writes files",
    ["mc.XMLHttpRequest.send"] = "reaches the network",
    ["mc.WebSocket.create"] = "connects to the address it is given",
    ["mc.WebSocket.new"] = "connects to the address it is given",
    ["mc.utils.captureScreen"] = "writes files",
    ["lbind.releaseownership"] = "hands what the collector would free back to nobody",
}

-- Globals that are no part of the engine's script API: Lua's own libraries and the tests' drivers.
local notEngine = { _G = true, string = true, table = true, math = true, io = true, os = true, debug = true,
    coroutine = true, package = true, lbind = true, torture = true, reentry = true, bit = true, jit = true }

-- Every numeric parameter gets each of these: the edges of the int, unsigned and double ranges,
-- counts that are legal but huge, and the values that are no number at all.
local numbers = { 0, -1, 2 ^ 31 - 1, 2 ^ 31, 2 ^ 32, 2 ^ 53, 1e8, -1e8, NaN, inf, -inf,
    1e300, -1e300, -2 ^ 31 - 1, 0.5, 65536 }
local strings = { "", long, "../../../../etc/passwd", "%s%s%s%n", "a\0b", "//..", "[[:alnum:]+(", "\255\254" }
local wrong = { "text", {}, true, function() end }

local tables = {
    Vec2 = { { x = NaN, y = NaN }, { x = inf, y = -inf }, { x = 1e30, y = -1e30 }, { x = 2 ^ 31, y = -1e8 }, {} },
    Vec3 = { { x = NaN, y = NaN, z = NaN }, { x = inf, y = 1e30, z = -inf } },
    Vec4 = { { x = NaN, y = NaN, z = NaN, w = NaN } },
    Size = { { width = -1, height = -1 }, { width = 5e4, height = 5e4 }, { width = NaN, height = inf },
        { width = 2 ^ 31, height = 2 ^ 31 }, { width = 1e8, height = 1e8 }, { width = 2 ^ 32, height = 1 } },
    Rect = { { x = NaN, y = 0, width = -1, height = -1 }, { x = 0, y = 0, width = 1e30, height = 1e30 },
        { x = -1e8, y = 2 ^ 31, width = 1e8, height = 2 ^ 32 },
        { x = -inf, y = inf, width = inf, height = NaN } },
    Color3B = { { r = -1, g = 300, b = NaN }, { r = 1e30, g = -1e30, b = inf } },
    Color4B = { { r = -1, g = 300, b = NaN, a = inf } },
    Color4F = { { r = NaN, g = inf, b = -inf, a = -1 } },
    Mat4 = { { NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN },
        { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, { 1, 2, 3 } },
    ValueMap = { { [""] = long, nested = { { { {} } } } }, { [1] = NaN } },
    ValueVector = { { NaN, long, {} } },
    ValueMapIntKey = { { [-1] = NaN, [2 ^ 40] = "x" } },
    strings = { { long, "", "../.." }, { 1, {} } },
    FontDefinition = { { fontName = long, fontSize = NaN, dimensions = { width = -1, height = -1 } },
        { fontName = "", fontSize = 12, strokeEnabled = true, strokeSize = 1e30 },
        { fontName = "", fontSize = 12, strokeEnabled = true, strokeSize = NaN } },
    TTFConfig = { { fontFilePath = "../../../../etc/passwd", fontSize = NaN, outlineSize = 1e9 },
        { fontFilePath = "", fontSize = -5, glyphs = 99 } },
    -- The last: past what 16-bit indices count (the full run; the sample's is shorter, see setup).
    points = { {}, { { x = NaN, y = NaN }, { x = inf, y = -inf }, { x = 1e30, y = 0 } }, { "x", 1, true },
        { { x = 0, y = 0 }, { x = 0, y = 0 }, { x = 0, y = 0 } }, (function()
            local many = {}
            for i = 1, 70000 do many[i] = { x = i % 7, y = i % 11 } end
            return many
        end)() },
    numbers = { {}, { NaN, inf, -inf, 1e300, 2 ^ 31 }, { "x", {}, true } },
    PhysicsMaterial = { { density = NaN, restitution = inf, friction = -inf }, { density = -1, restitution = -1 } },
}

local plainTables = {
    Vec2 = { x = 1, y = 2 }, Vec3 = { x = 1, y = 2, z = 3 }, Vec4 = { x = 1, y = 2, z = 3, w = 4 },
    Size = { width = 8, height = 8 }, Rect = { x = 0, y = 0, width = 8, height = 8 },
    Color3B = { r = 1, g = 2, b = 3 }, Color4B = { r = 1, g = 2, b = 3, a = 4 },
    Color4F = { r = 0.5, g = 0.5, b = 0.5, a = 1 },
    Mat4 = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 },
    ValueMap = { key = "value" }, ValueVector = { 1, "two" }, ValueMapIntKey = { [1] = "one" },
    strings = { "a", "b" }, FontDefinition = { fontName = "", fontSize = 12 },
    TTFConfig = { fontFilePath = "", fontSize = 12 },
    -- Shapes that hand-bound functions take: point lists (polygons, splines, bodies), number
    -- lists (uniform arrays, vertex data) and physics materials.
    points = { { x = 0, y = 0 }, { x = 16, y = 0 }, { x = 16, y = 16 }, { x = 0, y = 16 } },
    numbers = { 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1 },
    PhysicsMaterial = { density = 1, restitution = 0.5, friction = 0.5 },
}

local classes, byType = {}, {}
local pool = {} -- Lua type -> live objects of that type
local dead = {} -- objects released to nothing
local kept = {} -- objects the test holds until it ends
local reentries = 0

local function isa(typeName, wanted)
    while typeName and typeName ~= "" do
        if typeName == wanted then
            return true
        end
        local c = byType[typeName]
        typeName = c and c.base
    end
    return false
end

-- Whether a live object is of the wanted type; a class bound wholly by hand is in no list, so its
-- bases are asked of the binding runtime.
local function objectIsa(o, wanted)
    local typeName = lbind.type(o)
    local c = byType[typeName]
    if c and c.bases then
        return typeName == wanted or c.bases[wanted] == true
    end
    return isa(typeName, wanted)
end

-- A live object of the wanted type (or of a type derived from it), chosen by n. The candidates
-- of each type are gathered once, in the order the objects were made, until the pool grows.
local ordered, candidates = {}, {}

local revive -- makes an object of a type that has none alive (set with the fixtures)

local function objectOf(wanted, n, again)
    local list = candidates[wanted]
    if not list then
        list = {}
        for _, o in ipairs(ordered) do
            if objectIsa(o, wanted) then
                list[#list + 1] = o
            end
        end
        candidates[wanted] = list
    end
    for k = 0, #list - 1 do
        local o = list[((n + k) % #list) + 1]
        if not lbind.isnull(o) then
            return o
        end
    end
    -- Objects that nothing keeps (a class with no retain) are gone after a frame: a new one.
    if not again and revive and revive(wanted) then
        return objectOf(wanted, n, true)
    end
    return nil
end

local function remember(value)
    if type(value) ~= "userdata" or lbind.isnull(value) then
        return
    end
    local typeName = lbind.type(value)
    if not byType[typeName] then
        return
    end
    local list = pool[typeName] or {}
    pool[typeName] = list
    if #list < 4 then
        for _, o in ipairs(list) do
            if rawequal(o, value) then
                return
            end
        end
        list[#list + 1] = value
        ordered[#ordered + 1] = value
        candidates = {}
        -- Held across frames: the engine's pool drains at each one.
        local ok, retain = pcall(function() return value.retain end)
        if ok and retain then
            pcall(retain, value)
            kept[#kept + 1] = value
        end
    end
end

-- Called back by the engine: calls more functions from inside the call, a few levels deep.
local function reenter(...)
    reentries = reentries + 1
    if reentries > 200 then
        return
    end
    local args = { ... }
    for _, a in ipairs(args) do
        if type(a) == "userdata" and not lbind.isnull(a) then
            pcall(function() a:removeFromParent() end)
            pcall(function() a:removeAllChildren() end)
            pcall(function() a:stopAllActions() end)
            pcall(function() a:setVisible(false) end)
        end
    end
    local scene = mc.Director:getInstance():getRunningScene()
    if scene then
        pcall(function() scene:removeAllChildren() end)
    end
    return true
end

local function plain(kind, n)
    if kind == "bool" then
        return n % 2 == 0
    elseif kind == "int" or kind == "uint" or kind == "ushort" or kind == "ubyte" or kind == "ssize" then
        return n % 3
    elseif kind == "float" or kind == "double" then
        return 0.5 * (n % 4)
    elseif kind == "count" then
        return 4
    elseif kind == "string" or kind == "cstr" then
        return "a"
    elseif kind == "func" then
        return reenter
    elseif kind == "none" then
        return nil
    elseif kind:sub(1, 4) == "obj:" then
        return objectOf(kind:sub(5), n)
    elseif kind:sub(1, 7) == "vector:" then
        local o = objectOf(kind:sub(8), n)
        return { o }
    end
    return plainTables[kind]
end

-- Every hostile value for a parameter kind.
local function hostile(kind)
    local out = { nil }
    local n = 1
    local function add(v)
        n = n + 1
        out[n] = v
    end
    if kind == "bool" then
        add(0)
        add("true")
    elseif kind == "int" or kind == "uint" or kind == "ushort" or kind == "ubyte" or kind == "ssize"
        or kind == "float" or kind == "double" or kind == "count" then
        for _, v in ipairs(numbers) do add(v) end
        add("12abc")
    elseif kind == "string" or kind == "cstr" then
        for _, v in ipairs(strings) do add(v) end
    elseif kind == "func" then
        add(function() error("raised from a callback") end)
        add(function() return reenter() end)
        add(function(...) reenter(...) return reenter(...) end)
    elseif kind:sub(1, 4) == "obj:" or kind:sub(1, 7) == "vector:" then
        for _, d in ipairs(dead) do add(d) end
        add(mc.Director:getInstance())
        local other = objectOf("mc.Action", 0)
        if other then add(other) end
        local node = objectOf("mc.Node", 1)
        if node then add(node) end
        if kind:sub(1, 7) == "vector:" then
            add({ dead[1] or 1, "x" })
        end
    elseif tables[kind] then
        for _, v in ipairs(tables[kind]) do add(v) end
    end
    for _, v in ipairs(wrong) do add(v) end
    return out, n
end

-- owned: the function hands the caller the one reference it made ("new..." functions such as
-- newImage); the script lets it go as its owner must.
local current = "(making the objects)" -- the function being called, for the meter's report
local noSelf = {} -- the self of a module's functions: they take none

-- A render texture that each call's node is drawn into after the call.
local canvas

-- What a call was made on, measured and drawn: a call may leave a size, a transform or content
-- that only reading or drawing them meets.
local function inspect(self)
    if type(self) ~= "userdata" or lbind.isnull(self) or rawequal(self, canvas) or not objectIsa(self, "mc.Node") then
        return
    end
    pcall(function() return self:getContentSize() end)
    pcall(function() return self:getBoundingBox() end)
    if canvas and not lbind.isnull(canvas) and pcall(canvas.beginWithClear, canvas, 0, 0, 0, 0) then
        pcall(function() self:visit() end)
        pcall(canvas.endToLua, canvas)
    end
end

local agreeingCounts = {} -- count errors whose two numbers agree, with their calls

local function call(fn, self, args, count, owned)
    if torture.meterBegin then torture.meterBegin() end
    local ok, result
    if self == noSelf then
        ok, result = pcall(fn, unpack(args, 1, count))
    else
        ok, result = pcall(fn, self, unpack(args, 1, count))
    end
    if torture.meterEnd then torture.meterEnd(current) end
    if ok then
        if owned and result ~= nil then
            pcall(function() result:release() end)
        else
            remember(result)
        end
    else
        -- A count error that names the count it was given: the arguments failed, not their number.
        local given, expected = tostring(result):match("wrong number of arguments: (%-?%d+), was expecting (%-?%d+)")
        if given and given == expected and #agreeingCounts < 20 then
            agreeingCounts[#agreeingCounts + 1] = current .. ": " .. tostring(result)
        end
    end
    inspect(self)
    return ok, result
end

-- The argument vectors of one argument list: plain ones, then each position hostile in turn,
-- then every position hostile at once, then one argument too many and none at all.
local function vectors(kinds, seed)
    local out = {}
    local count = #kinds
    local base = {}
    for i, k in ipairs(kinds) do base[i] = plain(k, seed + i) end
    out[#out + 1] = base
    local width = 0
    for i, k in ipairs(kinds) do
        local values, n = hostile(k)
        width = math.max(width, n)
        for j = 1, n do
            local v = {}
            for m = 1, count do v[m] = base[m] end
            v[i] = values[j]
            out[#out + 1] = v
        end
    end
    for j = 1, width do
        local v = {}
        for i, k in ipairs(kinds) do
            local values, n = hostile(k)
            v[i] = values[((j - 1) % n) + 1]
        end
        out[#out + 1] = v
    end
    local extra = {}
    for m = 1, count do extra[m] = base[m] end
    extra[count + 1] = NaN
    out[#out + 1] = extra
    out[#out + 1] = {}
    return out
end

local function selves(c, fn, seed)
    if c.module then
        return { noSelf }
    end
    if fn.static then
        return { c.table }
    end
    local list = {}
    local own = objectOf(c.type, seed)
    if own then list[#list + 1] = own end
    local other = objectOf(c.type, seed + 1)
    if other and other ~= own then list[#list + 1] = other end
    return list
end

-- Selves that are no object of the class: plain values, a destroyed object, the Director, a sprite
-- in the running scene (kept, so that the frames after each call draw it).
local sceneSprite
local function strangeSelves()
    local scene = mc.Director:getInstance():getRunningScene()
    if (not sceneSprite or lbind.isnull(sceneSprite)) and scene then
        sceneSprite = mc.Sprite:create()
        sceneSprite:retain()
        kept[#kept + 1] = sceneSprite
        scene:addChild(sceneSprite)
    end
    local out = { 1, "x", {} }
    if dead[1] then out[#out + 1] = dead[1] end
    out[#out + 1] = mc.Director:getInstance()
    if sceneSprite then out[#out + 1] = sceneSprite end
    return out
end

-- The calls of one step, each { name, f, self, args, count, owned }: the test makes them one at a
-- time (torture.step), with frames after each.
local plan = {}

-- selfType: the type of a self chosen from the pool, which is chosen again at the call when it
-- has died since (an object nothing can keep lives until the frame ends).
-- exact: the self is of exactly that type (an override is called).
local function planCall(name, f, self, args, count, owned, selfType, exact)
    plan[#plan + 1] = { name = name, f = f, self = self, args = args, count = count, owned = owned,
        selfType = selfType, exact = exact }
end

local function describe(args, count)
    local out = {}
    for i = 1, count do
        local v = args[i]
        if type(v) == "string" then
            out[i] = #v > 20 and ("<" .. #v .. " chars>") or string.format("%q", v)
        elseif type(v) == "userdata" then
            out[i] = lbind.isnull(v) and "<dead>" or lbind.type(v)
        elseif type(v) == "number" or type(v) == "boolean" or v == nil then
            out[i] = tostring(v)
        else
            out[i] = type(v)
        end
    end
    return table.concat(out, ", ")
end

-- counting: the number of calls only. The sample's is known without making the arguments, which
-- is most of planning's cost (every part of the sweep counts every class to find its share).
local function runFunction(c, fn, mode, seed, counting)
    if skipped[c.type .. "." .. fn.name] then
        return 0
    end
    local f = fn.f or (c.table and c.table[fn.name])
    if type(f) ~= "function" then
        return 0
    end
    if counting and mode == "sample" then
        local own = #selves(c, fn, seed)
        if fn.untyped then
            return (own > 0 and 2 * #fn.lists or 0) + (fn.entry and 6 or 0)
        end
        return 4 * own * #fn.lists
    end
    local calls = 0
    local name = c.type .. "." .. fn.name
    for li, kinds in ipairs(fn.lists) do
        local all = vectors(kinds, seed + li)
        local chosen = all
        local own = selves(c, fn, seed)
        if mode == "sample" then
            -- The plain call, and hostile ones that rotate with the seed. A hand-bound function's
            -- lists are guesses at its shape: one hostile call each, on one self.
            chosen = { all[1] }
            for k = 1, fn.untyped and 1 or 3 do
                chosen[#chosen + 1] = all[((seed * 7 + k * 13 + li) % (#all - 1)) + 2]
            end
            if fn.untyped then
                own = { own[1] }
            end
        end
        for _, self in ipairs(own) do
            for _, args in ipairs(chosen) do
                -- As many arguments as the list has (a trailing nil counts for a binding that
                -- checks the count), one more for the vector that passes too many.
                local count = args[#kinds + 1] ~= nil and #kinds + 1 or #kinds
                planCall(name, f, self, args, count, fn.name:match("^new%u") ~= nil,
                    not fn.static and not c.module and c.type or nil)
                calls = calls + 1
            end
        end
    end
    if fn.entry then
        -- A runtime entry, in every mode: given what is not its own (plain values, a destroyed
        -- object, a live one of another class, a sprite the scene draws) it refuses or does nothing.
        for _, self in ipairs(strangeSelves()) do
            planCall(name, f, self, {}, 0)
            calls = calls + 1
        end
    elseif not fn.static and not c.module and mode == "full" then
        -- Broken selves: none, a destroyed object, an object of another class.
        planCall(name, f, nil, {}, 0)
        if dead[1] then planCall(name, f, dead[1], {}, 0) end
        planCall(name, f, mc.Director:getInstance(), {}, 0)
        calls = calls + 3
    end
    return calls
end

-- A live object of exactly the type (an override runs on it, not on a class derived from it), else
-- one of a derived type.
local function exactOf(typeName, n)
    local o = objectOf(typeName, n)
    local list = candidates[typeName] or {}
    for k = 0, #list - 1 do
        local e = list[((n + k) % #list) + 1]
        if not lbind.isnull(e) and lbind.type(e) == typeName then
            return e
        end
    end
    return o
end

-- The binding of a method the class overrides in C++: the nearest base's, and the base's name.
local function inheritedBinding(c, name)
    local level = byType[c.base]
    while level do
        for _, fn in ipairs(level.functions) do
            if fn.name == name and not fn.static then
                return fn, level
            end
        end
        level = byType[level.base]
    end
    return nil
end

-- The argument vectors of an overriding method in the sample: the plain call, each position nil,
-- each object a destroyed one, and two hostile ones that rotate with the seed.
local function overrideVectors(kinds, seed, counting)
    local count = 1 + #kinds + 2
    for _, k in ipairs(kinds) do
        if dead[1] and (k:sub(1, 4) == "obj:" or k:sub(1, 7) == "vector:") then count = count + 1 end
    end
    if counting then
        return count
    end
    local all = vectors(kinds, seed)
    local out = { all[1] }
    for i, k in ipairs(kinds) do
        local v = {}
        for m = 1, #kinds do v[m] = all[1][m] end
        v[i] = nil
        out[#out + 1] = v
        if dead[1] and (k:sub(1, 4) == "obj:" or k:sub(1, 7) == "vector:") then
            local d = {}
            for m = 1, #kinds do d[m] = all[1][m] end
            d[i] = k:sub(1, 7) == "vector:" and { dead[1] } or dead[1]
            out[#out + 1] = d
        end
    end
    for k = 1, 2 do
        out[#out + 1] = all[((seed * 7 + k * 13) % (#all - 1)) + 2]
    end
    return out
end

-- Every method the class overrides, called through the base's binding on an object of the class:
-- in every run, whatever the sample; the full run gives them every vector.
local function runOverrides(c, mode, seed, counting)
    local calls = 0
    for oi, name in ipairs(c.overrides or {}) do
        local fn, level = inheritedBinding(c, name)
        local f = fn and c.table and c.table[fn.name]
        if fn and type(f) == "function" and not skipped[level.type .. "." .. fn.name]
            and not skipped[c.type .. "." .. fn.name] then
            local self = exactOf(c.type, seed + oi)
            if self then
                for li, kinds in ipairs(fn.lists) do
                    if counting and mode == "sample" then
                        calls = calls + overrideVectors(kinds, seed + oi + li, true)
                    else
                        local list = mode == "full" and vectors(kinds, seed + oi + li)
                            or overrideVectors(kinds, seed + oi + li)
                        for _, args in ipairs(list) do
                            local count = args[#kinds + 1] ~= nil and #kinds + 1 or #kinds
                            planCall(c.type .. ":" .. fn.name .. " (override)", f, self, args, count,
                                fn.name:match("^new%u") ~= nil, c.type, true)
                            calls = calls + 1
                        end
                    end
                end
            end
        end
    end
    return calls
end

-- Functions a class table holds that the binding tables do not list (bound by hand), and the
-- functions of modules and classes bound wholly by hand: their parameters are unknown, so each
-- gets argument lists of every kind and of the shapes hand-bound functions take.
local untypedLists = {
    {}, { "none" }, { "float" }, { "string" }, { "func" }, { "obj:mc.Node" }, { "bool" },
    { "float", "float" }, { "obj:mc.Node", "float" }, { "string", "func" }, { "Size" },
    { "float", "float", "float", "float" },
    -- Drawing: points, count, colour (and closed, width, border colour); splines; timed paths.
    { "points", "count", "Color4F" }, { "points", "count", "bool", "Color4F" },
    { "points", "count", "Color4F", "float", "Color4F" }, { "points", "float", "count", "Color4F" },
    { "float", "points" }, { "float", "points", "float" },
    -- Physics bodies and shapes from points, world queries with a callback.
    { "points" }, { "points", "PhysicsMaterial", "Vec2" }, { "points", "PhysicsMaterial", "float" },
    { "func", "Vec2", "Vec2" }, { "func", "Rect" }, { "func", "Vec2" },
    -- Callbacks: scheduled, registered by kind, handed to an object.
    { "func", "float", "bool" }, { "func", "int" }, { "obj:mc.Ref", "func", "int" }, { "obj:mc.Ref", "int" },
    -- Uniforms and vertex data: location and values, location, list and count.
    { "int", "float", "float", "float", "float" }, { "int", "numbers", "count" }, { "int", "int" },
    { "string", "int", "int", "bool", "int", "numbers", "count" }, { "int", "int", "int", "int" },
    -- Creators from several objects or a list of them; two file names.
    { "obj:mc.FiniteTimeAction", "obj:mc.FiniteTimeAction" }, { "vector:mc.FiniteTimeAction" },
    { "obj:mc.MenuItem", "obj:mc.MenuItem" }, { "obj:mc.Node", "obj:mc.Node", "obj:mc.Node" },
    { "string", "string" }, { "string", "float", "float" }, { "Vec3", "Vec3" }, { "string", "func", "func" },
}

-- What a property's getter and setter are given after the object.
local propertyLists = { {}, { "string" }, { "float" }, { "Vec3" }, { "obj:mc.Node" }, { "func" } }

-- What a hand-bound creator is tried with to make the objects.
local creatorLists = { {}, { "string" }, { "func" }, { "obj:mc.Node", "obj:mc.Node" }, { "string", "string" },
    { "float", "float" }, { "float", "float", "float", "float" }, { "string", "func", "func" } }

local function isCFunction(f)
    return type(f) == "function" and debug.getinfo(f, "S").what == "C"
end

-- The table that holds a class's own members (its metatable: the class table itself holds none),
-- or a module's functions.
local function memberTable(c)
    if c.module then
        return c.table
    end
    return type(c.table) == "table" and getmetatable(c.table) or nil
end

local function manualFunctions(c)
    local listed = {}
    for _, fn in ipairs(c.functions) do listed[fn.name] = true end
    local names = {}
    local members = memberTable(c)
    if type(members) == "table" then
        for name, value in pairs(members) do
            if type(name) == "string" and type(value) == "function" and not listed[name]
                and name:sub(1, 2) ~= "__" and name:sub(1, 1) ~= "." then
                names[#names + 1] = name
            end
        end
    end
    table.sort(names)
    -- The runtime's own entries ('.collector', '.call'): scripts reach them through the metatable
    -- like any member, so they are called like one, on every kind of self too.
    local entries = {}
    if not c.module and type(members) == "table" then
        for name, value in pairs(members) do
            if type(name) == "string" and name:sub(1, 1) == "." and isCFunction(value) and not listed[name] then
                entries[#entries + 1] = name
            end
        end
    end
    table.sort(entries)
    -- Properties: their getters and setters, called as the index events call them (object, then
    -- name or value).
    local accessors = {}
    if not c.module and type(members) == "table" then
        for _, kind in ipairs({ ".get", ".set" }) do
            local list = rawget(members, kind)
            if type(list) == "table" then
                local keys = {}
                for key, value in pairs(list) do
                    if type(key) == "string" and type(value) == "function" then keys[#keys + 1] = key end
                end
                table.sort(keys)
                for _, key in ipairs(keys) do
                    accessors[#accessors + 1] = { name = kind .. "." .. key, f = list[key], static = false,
                        lists = propertyLists, untyped = true }
                end
            end
        end
    end
    -- Instance functions, unless their names say they make or find the object, or the class has
    -- only static functions in the tables (a class of static functions).
    local staticOnly = #c.functions > 0
    for _, fn in ipairs(c.functions) do staticOnly = staticOnly and fn.static end
    local out = {}
    for _, name in ipairs(names) do
        local static = staticOnly or name:match("^create") ~= nil or name == "new" or name == "new_local"
            or name:match("^getInstance") ~= nil or name:match("^shared") ~= nil
        out[#out + 1] = { name = name, static = static, lists = untypedLists, untyped = true }
    end
    for _, name in ipairs(entries) do
        out[#out + 1] = { name = name, f = members[name], static = false, lists = untypedLists, untyped = true,
            entry = true }
    end
    for _, accessor in ipairs(accessors) do out[#out + 1] = accessor end
    return out
end

-- The type name the binding runtime knows a class table by, and the names of its bases.
local function classRecord(t)
    local registry = debug and debug.getregistry and debug.getregistry()
    local meta = getmetatable(t)
    if not registry or not meta then
        return nil, {}
    end
    local bases = {}
    local set = registry.lbind_super and registry.lbind_super[meta]
    if type(set) == "table" then
        for name in pairs(set) do
            if type(name) == "string" then bases[name] = true end
        end
    end
    local name = registry[meta]
    return type(name) == "string" and name or nil, bases
end

-- Lua's own global functions and the engine's stand-ins for them (printing, protected calls, the
-- error handler): no part of the engine's API, and some end the run.
local luaBase = { assert = true, collectgarbage = true, dofile = true, error = true, gcinfo = true, getfenv = true,
    getmetatable = true, ipairs = true, load = true, loadfile = true, loadstring = true, module = true,
    newproxy = true, next = true, pairs = true, pcall = true, print = true, rawequal = true, rawget = true,
    rawset = true, require = true, select = true, setfenv = true, setmetatable = true, tonumber = true,
    tostring = true, type = true, unpack = true, xpcall = true, release_print = true, __G__TRACKBACK__ = true }


-- Classes bound wholly by hand (class tables in no binding table), modules of plain functions
-- (nested ones too, such as mc.utils), the engine's global functions and the lbind runtime's:
-- everything a script reaches from the globals joins the class list.
local function findHandBound()
    local known, visited = {}, {}
    for _, c in ipairs(classes) do
        if type(c.table) == "table" then known[c.table] = true end
    end
    local function addClass(t, fallbackName)
        local name, bases = classRecord(t)
        name = name or fallbackName
        if byType[name] then
            return
        end
        local c = { type = name, base = "", functions = {}, table = t, hand = true, bases = bases }
        classes[#classes + 1] = c
        byType[name] = c
        known[t] = true
    end
    local function addModule(t, name)
        if not byType[name] then
            local c = { type = name, base = "", functions = {}, table = t, hand = true, module = true }
            classes[#classes + 1] = c
            byType[name] = c
        end
        known[t] = true
    end
    -- A plain table: its classes, its nested plain tables, and itself as a module when it holds functions.
    local function walk(t, name)
        if visited[t] then
            return
        end
        visited[t] = true
        local keys, functions = {}, false
        for key, value in pairs(t) do
            if type(key) == "string" and type(value) == "table" then
                keys[#keys + 1] = key
            elseif type(value) == "function" then
                functions = true
            end
        end
        table.sort(keys)
        for _, key in ipairs(keys) do
            local value = t[key]
            if rawget(value, ".isclass") then
                if not known[value] then addClass(value, name .. "." .. key) end
            elseif not known[value] then
                walk(value, name .. "." .. key)
            end
        end
        if functions and not known[t] then
            addModule(t, name)
        end
    end
    local globals, globalFunctions = {}, {}
    for name, value in pairs(_G) do
        if type(name) == "string" and type(value) == "table" and not notEngine[name] then
            globals[#globals + 1] = name
        elseif type(name) == "string" and isCFunction(value) and not luaBase[name] then
            globalFunctions[name] = value
        end
    end
    table.sort(globals)
    for _, name in ipairs(globals) do
        local t = _G[name]
        if not known[t] then
            if rawget(t, ".isclass") then
                addClass(t, name)
            else
                walk(t, name)
            end
        end
    end
    if next(globalFunctions) then
        addModule(globalFunctions, "(globals)")
    end
    addModule(lbind, "lbind")
end

-- Objects of classes that no creating function makes with plain arguments: each class's own
-- fixture, made from the project's resources (torture.res, the "res" folder) and files written to
-- torture.scratch. Fixtures that share a parent make it once.
local fixtures = {}
local made = {}

local function once(key, make)
    if made[key] == nil then
        local ok, value = pcall(make)
        made[key] = ok and value or false
        if not ok then
            print("script API torture: making " .. key .. " failed: " .. tostring(value))
        elseif type(value) == "userdata" and not lbind.isnull(value) then
            pcall(value.retain, value)
            kept[#kept + 1] = value
        end
    end
    return made[key] or nil
end

local function res(name)
    return (torture.res or "") .. name
end

-- A map of 2 x 2 tiles with an object group, on the meadow tiles of the tour.
local tinyMap = [[<?xml version="1.0" encoding="UTF-8"?>
<map version="1.0" orientation="orthogonal" width="2" height="2" tilewidth="16" tileheight="16">
 <tileset firstgid="1" name="meadow" tilewidth="16" tileheight="16"><image source="meadow.png" width="64" height="16"/></tileset>
 <layer name="ground" width="2" height="2"><data encoding="base64">AQAAAAIAAAADAAAABAAAAA==</data></layer>
 <objectgroup name="things"><object name="spot" x="4" y="4" width="8" height="8"/></objectgroup>
</map>]]

local function newModel() return mc.Sprite3D:create(res("tour/crane.c3t")) end
local function newMap() return mc.TMXTiledMap:createWithXML(tinyMap, res("tour/")) end
local function newFastMap() return mcexp.TMXTiledMap:createWithXML(tinyMap, res("tour/")) end
local function model() return once("model", newModel) end
local function map() return once("map", newMap) end
local function fastMap() return once("fastMap", newFastMap) end
local function newMapInfo() return mc.TMXMapInfo:createWithXML(tinyMap, res("tour/")) end
local function mapInfo() return once("mapInfo", newMapInfo) end
local function physicsScene() return once("physicsScene", function() return mc.Scene:createWithPhysics() end) end
local function body(key)
    return once("body " .. key, function()
        local node = mc.Node:create()
        local b = mc.PhysicsBody:createBox({ width = 8, height = 8 })
        node:setPhysicsBody(b)
        physicsScene():addChild(node)
        return b
    end)
end
local function joint(key, make)
    return once(key, function()
        local j = make(body("a"), body("b"))
        physicsScene():getPhysicsWorld():addJoint(j)
        return j
    end)
end
local function skeleton(kind)
    if kind == "renderer" then
        return sk.SkeletonRenderer:createWithFile(res("tour/hopper.json"), res("tour/hopper.atlas"), 1)
    end
    local s = sk.SkeletonAnimation:create(res("tour/hopper.json"), res("tour/hopper.atlas"), 1)
    s:setAnimation(0, "hop", true)
    return s
end
local function armature()
    mcs.ArmatureDataManager:getInstance():addArmatureFileInfo(res("tour/walker.ExportJson"))
    local a = mcs.Armature:create("walker")
    a:getAnimation():playWithIndex(0)
    return a
end
local function assets()
    return once("assets", function()
        local folder = torture.scratch .. "/assets/"
        local f = io.open(torture.scratch .. "/project.manifest", "w")
        f:write('{"packageUrl": "http://127.0.0.1:9/", "remoteManifestUrl": "http://127.0.0.1:9/project.manifest",'
            .. ' "remoteVersionUrl": "http://127.0.0.1:9/version.manifest", "version": "1.0", "assets": {},'
            .. ' "searchPaths": []}')
        f:close()
        return mc.AssetsManagerEx:create(torture.scratch .. "/project.manifest", folder)
    end)
end

fixtures = {
    ["mc.Sprite3D"] = newModel,
    ["mc.Mesh"] = function() return model():getMesh() end,
    ["mc.Skeleton3D"] = function() return model():getSkeleton() end,
    ["mc.Bone3D"] = function() return model():getSkeleton():getBoneByIndex(0) end,
    ["mc.AttachNode"] = function() return mc.AttachNode:create(model():getSkeleton():getBoneByIndex(0)) end,
    ["mc.Animation3D"] = function() return mc.Animation3D:create(res("tour/crane.c3t"), "swing") end,
    ["mc.Animate3D"] = function()
        return mc.Animate3D:create(mc.Animation3D:create(res("tour/crane.c3t"), "swing"))
    end,
    ["mc.BillBoard"] = function() return mc.BillBoard:create(res("demo/pixel.png")) end,
    ["mc.DirectionLight"] = function() return mc.DirectionLight:create({ x = 0, y = 0, z = -1 }, { r = 255, g = 255, b = 255 }) end,
    ["mc.PointLight"] = function() return mc.PointLight:create({ x = 0, y = 0, z = 10 }, { r = 255, g = 255, b = 255 }, 100) end,
    ["mc.SpotLight"] = function()
        return mc.SpotLight:create({ x = 0, y = 0, z = -1 }, { x = 0, y = 0, z = 10 }, { r = 255, g = 255, b = 255 }, 0.2, 0.5, 100)
    end,
    ["mc.AmbientLight"] = function() return mc.AmbientLight:create({ r = 40, g = 40, b = 40 }) end,
    ["mc.TMXTiledMap"] = newMap,
    ["mc.TMXLayer"] = function() return map():getLayer("ground") end,
    ["mc.TMXObjectGroup"] = function() return map():getObjectGroup("things") end,
    ["mc.TMXMapInfo"] = newMapInfo,
    ["mc.TMXLayerInfo"] = function() return mapInfo():getLayers()[1] end,
    ["mc.TMXTilesetInfo"] = function() return map():getLayer("ground"):getTileSet() end,
    ["mcexp.TMXTiledMap"] = newFastMap,
    ["mcexp.TMXLayer"] = function() return fastMap():getLayer("ground") end,
    ["mc.TileMapAtlas"] = function() return mc.TileMapAtlas:create(res("tour/meadow.png"), res("tour/meadow.png"), 16, 16) end,
    ["mc.CallFunc"] = function() return mc.CallFunc:create(function() end) end,
    ["mc.Sequence"] = function() return mc.Sequence:create(mc.MoveBy:create(1, { x = 1, y = 1 }), mc.DelayTime:create(1)) end,
    ["mc.Spawn"] = function() return mc.Spawn:create(mc.MoveBy:create(1, { x = 1, y = 1 }), mc.DelayTime:create(1)) end,
    ["mc.Animate"] = function()
        local frame = mc.SpriteFrame:create(res("demo/pixel.png"), { x = 0, y = 0, width = 1, height = 1 })
        return mc.Animate:create(mc.Animation:createWithSpriteFrames({ frame }, 0.1))
    end,
    ["mc.BezierBy"] = function() return mc.BezierBy:create(1, { { x = 0, y = 0 }, { x = 8, y = 8 }, { x = 16, y = 0 } }) end,
    ["mc.BezierTo"] = function() return mc.BezierTo:create(1, { { x = 0, y = 0 }, { x = 8, y = 8 }, { x = 16, y = 0 } }) end,
    ["mc.CatmullRomBy"] = function() return mc.CatmullRomBy:create(1, plainTables.points) end,
    ["mc.CatmullRomTo"] = function() return mc.CatmullRomTo:create(1, plainTables.points) end,
    ["mc.PhysicsShapeEdgeChain"] = function() return mc.PhysicsShapeEdgeChain:create(plainTables.points) end,
    ["mcs.Armature"] = function() return armature() end,
    ["mcs.ArmatureAnimation"] = function() return once("armature", armature):getAnimation() end,
    ["mcs.Tween"] = function() return once("armature", armature):getBone("hip"):getTween() end,
    ["mc.Menu"] = function() return mc.Menu:create(mc.MenuItemFont:create("menu")) end,
    ["mc.MenuItem"] = function() return mc.MenuItemFont:create("item") end,
    ["mc.MenuItemFont"] = function() return mc.MenuItemFont:create("font") end,
    ["mc.MenuItemLabel"] = function() return mc.MenuItemLabel:create(mc.Label:createWithSystemFont("label", "", 12)) end,
    ["mc.MenuItemSprite"] = function() return mc.MenuItemSprite:create(mc.Sprite:create(res("demo/pixel.png")), mc.Node:create()) end,
    ["mc.MenuItemImage"] = function() return mc.MenuItemImage:create(res("demo/pixel.png"), res("demo/pixel.png")) end,
    ["mc.MenuItemToggle"] = function() return mc.MenuItemToggle:create(mc.MenuItemFont:create("on")) end,
    ["mc.UserDefault"] = function() return mc.UserDefault:getInstance() end,
    ["mc.Console"] = function() return mc.Director:getInstance():getConsole() end,
    ["mc.GLProgramState"] = function() return mc.GLProgramState:getOrCreateWithGLProgramName("ShaderPositionTextureColor") end,
    ["mc.LabelAtlas"] = function() return mc.LabelAtlas:_create("12", res("demo/pixel.png"), 4, 4, 48) end,
    ["mc.PhysicsWorld"] = function() return physicsScene():getPhysicsWorld() end,
    ["mc.PhysicsJointPin"] = function()
        return joint("pin", function(a, b) return mc.PhysicsJointPin:construct(a, b, { x = 0, y = 0 }) end)
    end,
    ["mc.PhysicsJointFixed"] = function()
        return joint("fixed", function(a, b) return mc.PhysicsJointFixed:construct(a, b, { x = 0, y = 0 }) end)
    end,
    ["mc.PhysicsJointLimit"] = function()
        return joint("limit", function(a, b) return mc.PhysicsJointLimit:construct(a, b, { x = 0, y = 0 }, { x = 1, y = 1 }) end)
    end,
    ["mc.PhysicsJointDistance"] = function()
        return joint("distance", function(a, b) return mc.PhysicsJointDistance:construct(a, b, { x = 0, y = 0 }, { x = 1, y = 1 }) end)
    end,
    ["mc.PhysicsJointSpring"] = function()
        return joint("spring", function(a, b) return mc.PhysicsJointSpring:construct(a, b, { x = 0, y = 0 }, { x = 1, y = 1 }, 1, 0.5) end)
    end,
    ["mc.PhysicsJointGroove"] = function()
        return joint("groove", function(a, b)
            return mc.PhysicsJointGroove:construct(a, b, { x = 0, y = 0 }, { x = 8, y = 0 }, { x = 1, y = 1 })
        end)
    end,
    ["mc.PhysicsJointRotarySpring"] = function()
        return joint("rotarySpring", function(a, b) return mc.PhysicsJointRotarySpring:construct(a, b, 1, 0.5) end)
    end,
    ["mc.PhysicsJointRotaryLimit"] = function()
        return joint("rotaryLimit", function(a, b) return mc.PhysicsJointRotaryLimit:construct(a, b, -1, 1) end)
    end,
    ["mc.PhysicsJointRatchet"] = function()
        return joint("ratchet", function(a, b) return mc.PhysicsJointRatchet:construct(a, b, 0, 1) end)
    end,
    ["mc.PhysicsJointGear"] = function()
        return joint("gear", function(a, b) return mc.PhysicsJointGear:construct(a, b, 0, 1) end)
    end,
    ["mc.PhysicsJointMotor"] = function()
        return joint("motor", function(a, b) return mc.PhysicsJointMotor:construct(a, b, 1) end)
    end,
    ["sk.SkeletonRenderer"] = function() return skeleton("renderer") end,
    ["sk.SkeletonAnimation"] = function() return skeleton("animation") end,
    ["mc.AssetsManagerEx"] = assets,
    ["mc.Manifest"] = function() return assets():getLocalManifest() end,
    ["mc.EventListenerAssetsManagerEx"] = function()
        return mc.EventListenerAssetsManagerEx:create(assets(), function() end)
    end,
}

-- The class's static creating functions (its own and those bound by hand), each with its lists.
local function creatorsOf(c)
    local out = {}
    local functions = {}
    for _, fn in ipairs(c.functions) do functions[#functions + 1] = fn end
    if not c.module then
        for _, fn in ipairs(manualFunctions(c)) do functions[#functions + 1] = fn end
    end
    for _, fn in ipairs(functions) do
        if fn.static and c.table and type(c.table[fn.name]) == "function" and not skipped[c.type .. "." .. fn.name]
            and (fn.name:match("^create") or fn.name == "new" or fn.name:match("^getInstance")
                or fn.name:match("^shared")) then
            out[#out + 1] = { f = c.table[fn.name], lists = fn.untyped and creatorLists or fn.lists }
        end
    end
    return out
end

local reviving, hopeless = {}, {}

revive = function(wanted)
    local c = byType[wanted]
    if not c or c.module or reviving[wanted] or hopeless[wanted] then
        return false
    end
    reviving[wanted] = true
    local before = #ordered
    if fixtures[wanted] then
        local ok, object = pcall(fixtures[wanted])
        if ok then remember(object) end
    else
        for _, creator in ipairs(creatorsOf(c)) do
            for li, kinds in ipairs(creator.lists) do
                if #ordered == before then
                    local args = {}
                    for i, k in ipairs(kinds) do args[i] = plain(k, i + li) end
                    call(creator.f, c.table, args, #kinds)
                end
            end
        end
    end
    reviving[wanted] = nil
    hopeless[wanted] = #ordered == before
    return not hopeless[wanted]
end

-- Makes objects of every class from its creating functions (plain arguments), then the fixtures.
function torture.setup(list, mode)
    if mode ~= "full" then
        -- A generic conversion of 70000 small tables costs seconds under the sanitizers.
        local many = {}
        for i = 1, 2000 do many[i] = { x = i % 7, y = i % 11 } end
        tables.points[#tables.points] = many
    end
    classes = list
    for _, c in ipairs(classes) do
        byType[c.type] = c
        local module, name = c.type:match("^(%w+)%.(%w+)$")
        c.table = _G[module] and _G[module][name]
    end
    findHandBound()
    canvas = mc.RenderTexture:create(64, 64)
    canvas:retain()
    -- A second round can use objects of the first as arguments.
    for round = 1, mode == "full" and 2 or 1 do
        for _, c in ipairs(classes) do
            for _, creator in ipairs(creatorsOf(c)) do
                for li, kinds in ipairs(creator.lists) do
                    local args = {}
                    for i, k in ipairs(kinds) do args[i] = plain(k, round + i + li) end
                    call(creator.f, c.table, args, #kinds)
                end
            end
        end
    end
    for _, c in ipairs(classes) do
        local make = fixtures[c.type]
        if make then
            local ok, object = pcall(make)
            if ok then
                remember(object)
            else
                print("script API torture: the fixture of " .. c.type .. " failed: " .. tostring(object))
            end
        end
    end
end

-- The classes with functions to call on an object that have no live object.
function torture.withoutObject()
    local out = {}
    for _, c in ipairs(classes) do
        local instance = false
        for _, fn in ipairs(c.functions) do instance = instance or not fn.static end
        if not c.module then
            -- The runtime's entries are called on strange selves, objects or not.
            for _, fn in ipairs(manualFunctions(c)) do instance = instance or not (fn.static or fn.entry) end
        end
        if instance and not objectOf(c.type, 0) then
            out[#out + 1] = c.type
        end
    end
    table.sort(out)
    return table.concat(out, " ")
end

-- Whether the class list holds the type (a class bound wholly by hand or a module, too).
function torture.covers(typeName)
    return byType[typeName] ~= nil
end

-- Whether the sweep calls the function of the class: its own, bound by hand (a property's accessor
-- is ".get.name" or ".set.name"), or a base's binding of a method the class overrides.
function torture.reaches(typeName, name)
    local c = byType[typeName]
    if not c then
        return false
    end
    for _, fn in ipairs(c.functions) do
        if fn.name == name then return true end
    end
    for _, fn in ipairs(manualFunctions(c)) do
        if fn.name == name then return true end
    end
    for _, overridden in ipairs(c.overrides or {}) do
        if overridden == name and inheritedBinding(c, name) then return true end
    end
    return false
end

-- Objects whose last reference the script lets go: the next frame frees them.
function torture.makeDead()
    for _, typeName in ipairs({ "mc.Node", "mc.Sprite", "mc.MoveBy", "mc.Scene", "mc.Texture2D" }) do
        local c = byType[typeName]
        local make = c and c.table and (c.table.create or c.table.new)
        if make then
            local ok, o = pcall(make, c.table)
            if ok and type(o) == "userdata" then
                dead[#dead + 1] = o
            end
        end
    end
end

function torture.count()
    return #classes
end

-- The Lua types with live objects, for the report.
function torture.pooled()
    local n = 0
    for _, list in pairs(pool) do
        if #list > 0 then n = n + 1 end
    end
    return n
end

-- Plans the calls of classes first..last; returns how many there are.
local function planRange(first, last, mode, counting)
    plan = {}
    local count = 0
    for i = first, math.min(last, #classes) do
        local c = classes[i]
        for fi, fn in ipairs(c.functions) do
            count = count + runFunction(c, fn, mode, i * 31 + fi, counting)
        end
        for fi, fn in ipairs(manualFunctions(c)) do
            count = count + runFunction(c, fn, mode, i * 37 + fi, counting)
        end
        count = count + runOverrides(c, mode, i * 41, counting)
    end
    return counting and count or #plan
end

function torture.plan(first, last, mode)
    local count = planRange(first, last, mode)
    -- Planning leaves many tables behind: collected here, not in the middle of a metered frame.
    collectgarbage("collect")
    return count
end

-- The first class of each of `parts` shares of about as many calls, and one past the last: the
-- sweep runs each share as a test of its own.
function torture.split(parts, mode)
    local counts, total = {}, 0
    for i = 1, #classes do
        counts[i] = planRange(i, i, mode, true)
        total = total + counts[i]
    end
    plan = {}
    local firsts, sum, part = { 1 }, 0, 1
    for i = 1, #classes do
        if part < parts and sum >= total * part / parts then
            firsts[#firsts + 1] = i
            part = part + 1
        end
        sum = sum + counts[i]
    end
    while #firsts < parts do firsts[#firsts + 1] = #classes + 1 end
    firsts[#firsts + 1] = #classes + 1
    collectgarbage("collect")
    return table.concat(firsts, " ")
end

-- Makes planned call i; returns its name with the arguments, for the report.
function torture.step(i)
    local p = plan[i]
    reentries = 0
    if p.selfType and type(p.self) == "userdata" and lbind.isnull(p.self) then
        p.self = (p.exact and exactOf or objectOf)(p.selfType, i) or p.self
    end
    -- Described before the call: it may free what the arguments name.
    current = p.name .. "(" .. describe(p.args, p.count) .. ")"
    call(p.f, p.self, p.args, p.count, p.owned)
    return current
end

-- Lasting bad state: a function of one number is given a hostile number, frames pass, then it is
-- given the value a fresh object reports (or a sane one); after more frames every getter of the
-- object reads as on two fresh objects that were given only that value. Getters on which the two
-- fresh objects differ (arrival order, addresses) are left out.
local lastingPlan = {}
-- Finite numbers, however large, are values with consequences of their own (a step of 1e30
-- seconds ages everything): only the values that are no number are hostile here.
local badNumbers = { NaN, inf, -inf }
-- getStringNumLines: -1 until a label has laid its text out once, which a changed setting starts.
local ignoredGetters = { getReferenceCount = true, getDescription = true, getOrderOfArrival = true,
    getStringNumLines = true }

local function numeric(kind)
    return kind == "float" or kind == "double" or kind == "int" or kind == "uint" or kind == "ssize"
        or kind == "ushort" or kind == "ubyte"
end

-- The sorted names of the functions of the class and its bases that `accept(fn, level, own)`
-- takes (own: the function is the class's own, not a base's) and that have an argument list `fits(kinds)`.
local function functionsUpTheBases(c, accept, fits)
    local out, seen = {}, {}
    local level, own = c, true
    while level do
        for _, fn in ipairs(level.functions) do
            if not fn.static and not seen[fn.name] and accept(fn, level, own) then
                for _, kinds in ipairs(fn.lists) do
                    if fits(kinds) then
                        seen[fn.name] = true
                        out[#out + 1] = fn.name
                        break
                    end
                end
            end
        end
        level, own = byType[level.base], false
    end
    table.sort(out)
    return out
end

-- The class's setters of one number and its frame step (in the sample: its own setters and the
-- step it inherits; in the full run: those of every level), by name.
local function numberFunctions(c, mode)
    return functionsUpTheBases(c, function(fn, level, own)
        return not skipped[level.type .. "." .. fn.name] and (fn.name:match("^set%u") or fn.name == "update")
            and (own or mode == "full" or fn.name == "update")
    end, function(kinds) return #kinds == 1 and numeric(kinds[1]) end)
end

-- The getters of no argument of the class and its bases.
local function gettersOf(c)
    return functionsUpTheBases(c, function(fn)
        return not ignoredGetters[fn.name] and (fn.name:match("^get%u") or fn.name:match("^is%u"))
    end, function(kinds) return #kinds == 0 end)
end

local function text(v, depth)
    local t = type(v)
    if t == "number" then
        return v ~= v and "nan" or string.format("%.5g", v == 0 and 0 or v)
    elseif t == "table" then
        if depth > 2 then return "{...}" end
        local keys = {}
        for k in pairs(v) do keys[#keys + 1] = k end
        table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
        local parts = {}
        for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. "=" .. text(v[k], depth + 1) end
        return "{" .. table.concat(parts, ",") .. "}"
    elseif t == "userdata" then
        return lbind.isnull(v) and "<dead>" or lbind.type(v)
    end
    return tostring(v)
end

local function readings(o, getters)
    local out = {}
    -- What is made lazily (a label's lines) is made before anything is read.
    pcall(function() return o:getContentSize() end)
    for _, name in ipairs(getters) do
        local ok, value = pcall(function() return o[name](o) end)
        out[name] = ok and text(value, 0) or "<error>"
    end
    return out
end

-- A fresh object of the class: its fixture, or its creating function of no argument.
local function newObject(c)
    if fixtures[c.type] then
        local ok, o = pcall(fixtures[c.type])
        return ok and o or nil
    end
    local create = c.table and rawget(getmetatable(c.table) or {}, "create")
    if type(create) ~= "function" then
        return nil
    end
    for _, fn in ipairs(c.functions) do
        if fn.name == "create" and fn.static then
            for _, kinds in ipairs(fn.lists) do
                if #kinds == 0 then
                    local ok, o = pcall(create, c.table)
                    return ok and o or nil
                end
            end
        end
    end
    return nil
end

local function fresh(c)
    local o = newObject(c)
    if type(o) == "userdata" and not lbind.isnull(o) and objectIsa(o, "mc.ParticleSystem") then
        -- Particles of a random life die at random: here each lives through the check.
        pcall(function() o:setLife(100) o:setLifeVar(0) end)
    end
    return o
end

function torture.planLasting(mode)
    lastingPlan = {}
    for ci, c in ipairs(classes) do
        if not c.hand and (fixtures[c.type] or c.table) then
            for fi, name in ipairs(numberFunctions(c, mode)) do
                if mode == "full" then
                    for _, bad in ipairs(badNumbers) do
                        lastingPlan[#lastingPlan + 1] = { c = c, name = name, bad = bad }
                    end
                else
                    lastingPlan[#lastingPlan + 1] = { c = c, name = name,
                        bad = badNumbers[((ci * 5 + fi) % #badNumbers) + 1] }
                end
            end
        end
    end
    return #lastingPlan
end

-- Makes the fresh pair and the object hit with the hostile number; false when the class has no
-- fresh object to compare with.
function torture.lastingHit(i)
    local p = lastingPlan[i]
    local objects = {}
    for k = 1, 3 do
        local o = fresh(p.c)
        local again = false
        for _, other in ipairs(objects) do again = again or rawequal(other, o) end
        -- A fixture that hands out one shared object has no fresh twin to compare with.
        if type(o) ~= "userdata" or lbind.isnull(o) or again or type(o[p.name]) ~= "function" then
            for _, made in ipairs(objects) do pcall(made.release, made) end
            return false
        end
        pcall(o.retain, o)
        objects[k] = o
    end
    local scene = mc.Director:getInstance():getRunningScene()
    for _, o in ipairs(objects) do
        if scene and objectIsa(o, "mc.Node") and not objectIsa(o, "mc.Scene") then
            pcall(function() if not o:getParent() then scene:addChild(o) end end)
        end
    end
    p.objects = objects
    p.getters = gettersOf(p.c)
    -- The value a fresh object reports through the matching getter, else a plain one.
    p.sane = p.name == "update" and 1 / 60 or 1
    local base = p.name:match("^set(%u.*)$")
    if base then
        for _, prefix in ipairs({ "get", "is" }) do
            local ok, value = pcall(function() return objects[1][prefix .. base](objects[1]) end)
            if ok and type(value) == "number" and value == value then
                p.sane = value
                break
            end
        end
    end
    current = p.c.type .. "." .. p.name .. "(" .. text(p.bad, 0) .. ") then (" .. text(p.sane, 0) .. ")"
    pcall(objects[3][p.name], objects[3], p.bad)
    return true
end

-- The sane value, to all three: a setter's value replaces the hostile one, a frame step follows it
-- (the hostile step should have been no step at all).
function torture.lastingSane(i)
    local p = lastingPlan[i]
    for _, o in ipairs(p.objects) do
        if not lbind.isnull(o) then pcall(o[p.name], o, p.sane) end
    end
end

-- "" when the hit object reads as the fresh ones, else what differs; lets the objects go.
function torture.lastingCompare(i)
    local p = lastingPlan[i]
    local a, b, hit = p.objects[1], p.objects[2], p.objects[3]
    local differences = {}
    if not lbind.isnull(a) and not lbind.isnull(b) and not lbind.isnull(hit) then
        local ra, rb, rh = readings(a, p.getters), readings(b, p.getters), readings(hit, p.getters)
        for _, name in ipairs(p.getters) do
            if ra[name] == rb[name] and rh[name] ~= ra[name] then
                differences[#differences + 1] = name .. " " .. rh[name] .. " instead of " .. ra[name]
            end
        end
    end
    for _, o in ipairs(p.objects) do
        if not lbind.isnull(o) then
            pcall(function() o:removeFromParent() end)
            pcall(o.release, o)
        end
    end
    p.objects = nil
    if #differences == 0 then
        return ""
    end
    return current .. ": " .. table.concat(differences, "; ")
end

-- Destroyed objects of every kind an object parameter names, one of each class its creators make
-- (plain arguments), let go at once: the frames after this free those nothing else holds.
local deadOf = {}
function torture.makeDeadOfEveryKind()
    for _, c in ipairs(classes) do
        if not c.module and not c.plain then
            for _, creator in ipairs(creatorsOf(c)) do
                for li, kinds in ipairs(creator.lists) do
                    if deadOf[c.type] == nil then
                        local args = {}
                        for i, k in ipairs(kinds) do args[i] = plain(k, i + li) end
                        local ok, o = pcall(creator.f, c.table, unpack(args, 1, #kinds))
                        if ok and type(o) == "userdata" and not lbind.isnull(o) and lbind.type(o) == c.type then
                            deadOf[c.type] = o
                        end
                    end
                end
            end
        end
    end
end

-- The number of kinds that died: singletons and what a cache keeps are left out.
function torture.deadKinds()
    local n = 0
    for typeName, o in pairs(deadOf) do
        if lbind.isnull(o) then n = n + 1 else deadOf[typeName] = nil end
    end
    return n
end

local function deadOfKind(wanted)
    if deadOf[wanted] then
        return deadOf[wanted]
    end
    local best
    for typeName, o in pairs(deadOf) do
        if isa(typeName, wanted) and (not best or typeName < best) then best = typeName end
    end
    return best and deadOf[best]
end

-- Each object position of each argument list of the classes first..last: a call with nil there,
-- then the same call with a destroyed object of that kind, which must go as the nil one went.
local deadPlan, deadOutcomes, deadProblems = {}, {}, {}
function torture.planDead(first, last)
    deadPlan, deadOutcomes = {}, {}
    for ci = first, math.min(last, #classes) do
        local c = classes[ci]
        for fi, fn in ipairs(c.functions) do
            local f = c.table and c.table[fn.name]
            if type(f) == "function" and not skipped[c.type .. "." .. fn.name] then
                local seed = ci * 31 + fi
                for li, kinds in ipairs(fn.lists) do
                    for i, k in ipairs(kinds) do
                        local object = k:sub(1, 4) == "obj:" and k:sub(5) or k:sub(1, 7) == "vector:" and k:sub(8)
                        local d = object and deadOfKind(object)
                        local self = d and selves(c, fn, seed)[1]
                        if self then
                            local base = {}
                            for m, kind in ipairs(kinds) do base[m] = plain(kind, seed + li + m) end
                            local withDead = {}
                            for m = 1, #kinds do withDead[m] = base[m] end
                            -- A list holding one is a list that holds nothing.
                            local vector = k:sub(1, 7) == "vector:"
                            base[i] = vector and {} or nil
                            withDead[i] = vector and { d } or d
                            local selfType = not fn.static and not c.module and c.type or nil
                            local name = c.type .. "." .. fn.name
                            deadPlan[#deadPlan + 1] = { name = name, f = f, self = self, args = base, count = #kinds,
                                selfType = selfType }
                            deadPlan[#deadPlan + 1] = { name = name, f = f, self = self, args = withDead,
                                count = #kinds, selfType = selfType }
                            -- Nil again: what the first call left (an init done, a tile set taken
                            -- away) may change how the next goes, so the destroyed object's call
                            -- must go as one of the two nil calls around it went.
                            deadPlan[#deadPlan + 1] = { name = name, f = f, self = self, args = base, count = #kinds,
                                selfType = selfType, dead = #deadPlan, position = i }
                        end
                    end
                end
            end
        end
    end
    collectgarbage("collect")
    return #deadPlan
end

local function describeCall(p)
    return p.name .. "(" .. describe(p.args, p.count) .. ")"
end

function torture.stepDead(i)
    local p = deadPlan[i]
    reentries = 0
    if p.selfType and type(p.self) == "userdata" and lbind.isnull(p.self) then
        p.self = objectOf(p.selfType, i) or p.self
    end
    current = p.name .. "(" .. describe(p.args, p.count) .. ")"
    local ok, result = call(p.f, p.self, p.args, p.count, p.name:match("%.new%u") ~= nil)
    deadOutcomes[i] = ok and "went on" or ("raised " .. tostring(result))
    if p.dead then
        local before, withDead, after = deadOutcomes[p.dead - 1], deadOutcomes[p.dead], deadOutcomes[i]
        local deadWent = withDead == "went on"
        -- A list that refuses nil refuses the destroyed object as nil; an overloaded function may
        -- take nil by a list that no object fits.
        local refusedAsNil = withDead:find("must not be nil", 1, true) ~= nil
        if deadWent ~= (before == "went on") and deadWent ~= (after == "went on") and not refusedAsNil
            and #deadProblems < 20 then
            deadProblems[#deadProblems + 1] = describeCall(deadPlan[p.dead]) .. ": with nil (or an empty list) as argument #"
                .. p.position .. " it " .. before .. ", with a destroyed object it " .. withDead
        end
    end
    return current
end

-- What went wrong in the calls so far, one per line: count errors that named the count they were
-- given, and destroyed objects not taken as nil is.
function torture.problems()
    local out = {}
    for _, line in ipairs(agreeingCounts) do out[#out + 1] = line end
    for _, line in ipairs(deadProblems) do out[#out + 1] = line end
    return table.concat(out, "\n")
end

-- Lets go of what the test held, so that the engine can free it.
function torture.finish()
    for _, o in ipairs(kept) do
        if not lbind.isnull(o) then
            pcall(o.release, o)
        end
    end
    if canvas and not lbind.isnull(canvas) then
        pcall(canvas.release, canvas)
    end
    canvas = nil
    kept, pool, dead, ordered, candidates, plan, lastingPlan = {}, {}, {}, {}, {}, {}, {}
    deadOf, deadPlan, deadOutcomes, deadProblems, agreeingCounts = {}, {}, {}, {}, {}
end

return torture
