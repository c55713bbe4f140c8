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
}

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

-- A live object of the wanted type (or of a type derived from it), chosen by n. The candidates
-- of each type are gathered once, in the order the objects were made, until the pool grows.
local ordered, candidates = {}, {}

local function objectOf(wanted, n)
    local list = candidates[wanted]
    if not list then
        list = {}
        for _, o in ipairs(ordered) do
            if isa(lbind.type(o), wanted) then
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
        or kind == "float" or kind == "double" then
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
local function call(fn, self, args, count, owned)
    if torture.meterBegin then torture.meterBegin() end
    local ok, result = pcall(fn, self, unpack(args, 1, count))
    if torture.meterEnd then torture.meterEnd(current) end
    if ok then
        if owned and result ~= nil then
            pcall(function() result:release() end)
        else
            remember(result)
        end
    end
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

-- The calls of one step, each { name, f, self, args, count, owned }: the test makes them one at a
-- time (torture.step), with frames after each.
local plan = {}

local function planCall(name, f, self, args, count, owned)
    plan[#plan + 1] = { name = name, f = f, self = self, args = args, count = count, owned = owned }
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

local function runFunction(c, fn, mode, seed)
    if skipped[c.type .. "." .. fn.name] then
        return 0
    end
    local f = c.table and c.table[fn.name]
    if type(f) ~= "function" then
        return 0
    end
    local calls = 0
    local name = c.type .. "." .. fn.name
    for li, kinds in ipairs(fn.lists) do
        local all = vectors(kinds, seed + li)
        local chosen = all
        if mode == "sample" then
            -- The plain call, and hostile ones that rotate with the seed.
            chosen = { all[1] }
            for k = 1, 3 do
                chosen[#chosen + 1] = all[((seed * 7 + k * 13 + li) % (#all - 1)) + 2]
            end
        end
        for _, self in ipairs(selves(c, fn, seed)) do
            for _, args in ipairs(chosen) do
                planCall(name, f, self, args, math.max(#kinds + 1, 1), fn.name:match("^new%u") ~= nil)
                calls = calls + 1
            end
        end
    end
    if not fn.static and mode == "full" then
        -- Broken selves: none, a destroyed object, an object of another class.
        planCall(name, f, nil, {}, 0)
        if dead[1] then planCall(name, f, dead[1], {}, 0) end
        planCall(name, f, mc.Director:getInstance(), {}, 0)
        calls = calls + 3
    end
    return calls
end

-- Makes objects of every class from its creating functions (plain arguments).
function torture.setup(list, mode)
    classes = list
    for _, c in ipairs(classes) do
        byType[c.type] = c
        local module, name = c.type:match("^(%w+)%.(%w+)$")
        c.table = _G[module] and _G[module][name]
    end
    -- A second round can use objects of the first as arguments.
    for round = 1, mode == "full" and 2 or 1 do
        for _, c in ipairs(classes) do
            for _, fn in ipairs(c.functions) do
                if fn.static and c.table and type(c.table[fn.name]) == "function"
                    and not skipped[c.type .. "." .. fn.name]
                    and (fn.name:match("^create") or fn.name == "new" or fn.name:match("^getInstance")) then
                    for li, kinds in ipairs(fn.lists) do
                        local args = {}
                        for i, k in ipairs(kinds) do args[i] = plain(k, round + i + li) end
                        call(c.table[fn.name], c.table, args, #kinds)
                    end
                end
            end
        end
    end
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

-- Functions a class table holds that the binding tables do not list (bound by hand): their
-- parameters are unknown, so each gets argument lists of every kind.
local untypedLists = {
    {}, { "none" }, { "float" }, { "string" }, { "func" }, { "obj:mc.Node" }, { "bool" },
    { "float", "float" }, { "obj:mc.Node", "float" }, { "string", "func" }, { "Size" },
    { "float", "float", "float", "float" },
}

local function manualFunctions(c)
    local listed = {}
    for _, fn in ipairs(c.functions) do listed[fn.name] = true end
    local names = {}
    if type(c.table) == "table" then
        for name, value in pairs(c.table) do
            if type(name) == "string" and type(value) == "function" and not listed[name]
                and name:sub(1, 2) ~= "__" and name:sub(1, 1) ~= "." then
                names[#names + 1] = name
            end
        end
    end
    table.sort(names)
    local out = {}
    for _, name in ipairs(names) do
        local static = name:match("^create") ~= nil or name == "new"
        out[#out + 1] = { name = name, static = static, lists = untypedLists }
    end
    return out
end

-- Plans the calls of classes first..last; returns how many there are.
function torture.plan(first, last, mode)
    plan = {}
    for i = first, math.min(last, #classes) do
        local c = classes[i]
        for fi, fn in ipairs(c.functions) do
            runFunction(c, fn, mode, i * 31 + fi)
        end
        for fi, fn in ipairs(manualFunctions(c)) do
            runFunction(c, fn, mode, i * 37 + fi)
        end
    end
    return #plan
end

-- Makes planned call i; returns its name with the arguments, for the report.
function torture.step(i)
    local p = plan[i]
    reentries = 0
    -- Described before the call: it may free what the arguments name.
    current = p.name .. "(" .. describe(p.args, p.count) .. ")"
    call(p.f, p.self, p.args, p.count, p.owned)
    return current
end

-- Lets go of what the test held, so that the engine can free it.
function torture.finish()
    for _, o in ipairs(kept) do
        if not lbind.isnull(o) then
            pcall(o.release, o)
        end
    end
    kept, pool, dead, ordered, candidates, plan = {}, {}, {}, {}, {}, {}
end

return torture
