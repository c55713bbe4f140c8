-- Re-entrancy rows: from inside a callback, one disruptive function called on the object that runs
-- the callback, on its owner or on its target. A row passes when nothing crashes or reads freed
-- memory (the suite runs under ASan); the call may raise a Lua error or do nothing.
--
-- The disruptive functions (those that remove, replace, stop, end, release, clean up, re-target or
-- take the keyboard) come from the list generated from the binding tables, plus the functions of
-- the class tables that the tables do not list (bound by hand) whose names say the same. A runner
-- (the C++ side) builds its objects in a row's globals: `running`, `owner` and `target` (each
-- optional; a string names a class whose static functions are called) and `id` (the number its
-- callback is known by: a scheduler entry, a sound, a tag), and calls `hook()` from its callback.

local reentry = {}

local byType = {}
local verbs, setters = {}, {}

-- Functions that end the run or reach outside the process: their own tests cover them.
local skipped = {
    ["mc.Director.endToLua"] = "ends the run",
    ["mc.Director.end"] = "ends the run",
    ["mc.GLView.end"] = "ends the run",
    ["mc.FileUtils.removeFile"] = "deletes files",
    ["mc.FileUtils.removeDirectory"] = "deletes folders",
}

local plainTables = {
    Vec2 = { x = 1, y = 2 }, Vec3 = { x = 1, y = 2, z = 3 }, Vec4 = { x = 1, y = 2, z = 3, w = 4 },
    Size = { width = 8, height = 8 }, Rect = { x = 0, y = 0, width = 8, height = 8 },
    Color3B = { r = 1, g = 2, b = 3 }, Color4B = { r = 1, g = 2, b = 3, a = 4 },
    Color4F = { r = 0.5, g = 0.5, b = 0.5, a = 1 },
    Mat4 = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 },
    ValueMap = { key = "value" }, ValueVector = { 1, "two" }, ValueMapIntKey = { [1] = "one" },
    strings = { "a", "b" },
}

-- A fresh object for a parameter that no role fills.
local function move() return mc.MoveBy:create(0.1, { x = 1, y = 1 }) end
local fresh = {
    ["mc.Node"] = function() return mc.Node:create() end,
    ["mc.Action"] = move,
    ["mc.FiniteTimeAction"] = move,
    ["mc.ActionInterval"] = move,
    ["mc.Component"] = function() return mc.Component:create() end,
}

local function classTable(typeName)
    local module, name = typeName:match("^(%w+)%.(%w+)$")
    return module and _G[module] and _G[module][name]
end

local function disruptive(name)
    for _, setter in ipairs(setters) do
        if name == setter then
            return true
        end
    end
    for _, verb in ipairs(verbs) do
        if name:sub(1, #verb) == verb then
            local rest = name:sub(#verb + 1, #verb + 1)
            if rest == "" or rest:match("%u") then
                return true
            end
        end
    end
    return false
end

function reentry.setup(list)
    verbs, setters = list.verbs, list.setters
    for _, c in ipairs(list.classes) do
        byType[c.type] = c
        c.table = classTable(c.type)
    end
end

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

local function alive(object)
    return type(object) == "userdata" and not lbind.isnull(object)
end

-- Functions of a class table that the binding tables do not list: their parameters are unknown,
-- so each is called bare, with the row's first other object and with the row's id.
local function manualFunctions(c, static)
    local listed = {}
    for _, fn in ipairs(c.functions) do listed[fn.name] = true end
    local names = {}
    -- A class table keeps its own functions in its metatable.
    local functions = type(c.table) == "table" and getmetatable(c.table)
    if type(functions) == "table" then
        for name, value in pairs(functions) do
            if type(name) == "string" and type(value) == "function" and not listed[name] and disruptive(name) then
                names[#names + 1] = name
            end
        end
    end
    table.sort(names)
    local out = {}
    for _, name in ipairs(names) do
        -- A class table's hand-bound functions are instance functions unless the class has only
        -- static ones (a role named by a string).
        out[#out + 1] = { name = name, static = static, lists = { {}, { "role" }, { "int" } } }
    end
    return out
end

-- The calls a row may make on one role: every argument list of every disruptive function of the
-- role's class and its bases, each once.
local function callsOf(role, object)
    local out, seen = {}, {}
    local static = type(object) == "string"
    local typeName = static and object or (alive(object) and lbind.type(object))
    while typeName and typeName ~= "" do
        local c = byType[typeName]
        if not c and classTable(typeName) then
            -- A class bound wholly by hand: only its class table knows its functions.
            c = { type = typeName, base = "", functions = {}, table = classTable(typeName) }
            byType[typeName] = c
        end
        if not c then
            break
        end
        local functions = {}
        for _, fn in ipairs(c.functions) do functions[#functions + 1] = fn end
        for _, fn in ipairs(manualFunctions(c, static)) do functions[#functions + 1] = fn end
        for _, fn in ipairs(functions) do
            if fn.static == static and not skipped[c.type .. "." .. fn.name] then
                for _, kinds in ipairs(fn.lists) do
                    local key = fn.name .. "(" .. table.concat(kinds, ",") .. ")"
                    if not seen[key] then
                        seen[key] = true
                        out[#out + 1] = { role = role, name = fn.name, kinds = kinds, key = key, class = c.type }
                    end
                end
            end
        end
        typeName = c.base
    end
    return out
end

local roles = { "running", "owner", "target" }

local function allCalls(env)
    local out = {}
    for _, role in ipairs(roles) do
        for _, call in ipairs(callsOf(role, env[role])) do out[#out + 1] = call end
    end
    return out
end

-- An argument of the kind: the row's own objects where one fits (not the callee itself).
local function argument(kind, env, self)
    if kind == "bool" then
        return true
    elseif kind == "int" or kind == "uint" or kind == "ushort" or kind == "ubyte" or kind == "ssize" then
        -- The runner's id (a scheduler entry, a sound, a tag), else 0.
        return env.id or 0
    elseif kind == "float" or kind == "double" then
        return 0
    elseif kind == "string" or kind == "cstr" then
        return ""
    elseif kind == "func" then
        return function() end
    elseif kind == "none" then
        return nil
    elseif kind == "role" then
        for _, role in ipairs({ "target", "running", "owner" }) do
            local o = env[role]
            if alive(o) and not rawequal(o, self) then
                return o
            end
        end
        return nil
    end
    local wanted = kind:match("^obj:(.+)$") or kind:match("^vector:(.+)$")
    if wanted then
        local found
        for _, role in ipairs({ "target", "running", "owner" }) do
            local o = env[role]
            if not found and alive(o) and not rawequal(o, self) and isa(lbind.type(o), wanted) then
                found = o
            end
        end
        if not found and fresh[wanted] then
            found = fresh[wanted]()
        end
        if kind:sub(1, 7) == "vector:" then
            return { found }
        end
        return found
    end
    return plainTables[kind]
end

-- Arms the row's hook before the runner builds its objects. The hook makes the row's call the
-- first time the callback runs and answers true (touch handlers claim the touch with it).
function reentry.arm(env)
    env.fired = 0
    env.cleanups = {}
    env.cleanup = function(f) env.cleanups[#env.cleanups + 1] = f end
    env.hook = function()
        env.fired = env.fired + 1
        if env.fired == 1 and env.call then
            env.call()
        end
        return true
    end
end

-- Picks the row's call, the index-th of the calls the runner's roles offer; false past the last.
function reentry.choose(env, index)
    local calls = allCalls(env)
    local chosen = calls[index]
    if not chosen then
        return false
    end
    env.rowCall = chosen.role .. " " .. chosen.class .. ":" .. chosen.key
    env.call = function()
        local object = env[chosen.role]
        local static = type(object) == "string"
        if not static and not alive(object) then
            return
        end
        local self = static and classTable(object) or object
        local f = self and self[chosen.name]
        if type(f) ~= "function" then
            return
        end
        local args = {}
        for i, kind in ipairs(chosen.kinds) do args[i] = argument(kind, env, object) end
        env.answer = { pcall(f, self, unpack(args, 1, #chosen.kinds)) }
    end
    return true
end

-- After the frames: the callback must have run; the survivors still answer.
function reentry.finish(env)
    for _, f in ipairs(env.cleanups) do pcall(f) end
    for _, role in ipairs(roles) do
        local o = env[role]
        if alive(o) then
            pcall(function() return o:getReferenceCount() end)
        end
    end
    if env.fired == 0 then
        return "the callback never ran"
    end
    return ""
end

-- Whether f is one of the row's callbacks: a function of the row's chunks that calls hook.
function reentry.callsHook(env, f)
    if type(f) ~= "function" or getfenv(f) ~= env then
        return false
    end
    local ok, code = pcall(string.dump, f)
    return ok and code:find("hook", 1, true) ~= nil
end

-- The names of the calls one runner's roles offer, for the report.
function reentry.count(env)
    return #allCalls(env)
end

return reentry
