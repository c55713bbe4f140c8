-- What a getter reads straight after a setter is what it reads after the next frame. For every
-- node class of the binding tables (the torture test's generated call list) and every setter it
-- lists: make a node in the running scene with a widget child placed and sized by percent, call
-- the setter with a sane argument, read every getter of the node, of its child and of the nodes
-- its getters hand out (renderers, title), let one frame run, read them all again and compare.
--
-- readback.setup(list, files) takes the call list and the files the setters may name;
-- readback.plan() lists the cases; readback.before(i) makes case i and reads; the test runs a
-- frame; readback.after(i) reads again and returns the differences ("" when none).

local readback = {}

local classes, byType = {}, {}
local files = {}

-- Getters whose value moves with time or with the frame itself, by design: a frame of their own
-- making, not a stale read.
local moving = {
    getNumberOfRunningActions = "actions step in the frame",
    isRunning = "",
    getReferenceCount = "the frame's pool lets go of what the setter made",
    getCurrentTime = "a clock",
    getElapsed = "a clock",
    getDeltaTime = "a clock",
    getTotalFrames = "a clock",
    getParticleCount = "particles are emitted each frame",
    getElapsedTime = "a clock",
    getOrderOfArrival = "",
    -- Text fields turn pending IME flags into events at the next update.
    getAttachWithIME = "consumed by the update", getDetachWithIME = "consumed by the update",
    getInsertText = "consumed by the update", getDeleteBackward = "consumed by the update",
    getSpriteFrame = "a new frame object at each call",
    getArmatureTransformDirty = "cleared by the frame's update",
}

-- Setters whose effect the Parts derive at the next visit.
local derivedAtVisit = {
    setNormalizedPosition = "the position is derived at the next visit",
}

-- Getters of a class whose value the Parts set at the fitting before drawing.
local fittedByClass = {
    -- A text that follows its label's size gets its text area cleared at the fitting.
    ["mcui.Text"] = { getTextAreaSize = true },
}

-- Setters that re-wire the node rather than set a property of it.
local rewiring = {
    setParent = true, setScheduler = true, setActionManager = true, setEventDispatcher = true,
    setGLProgram = true, setGLProgramState = true, setUserObject = true, setUserData = true,
    setPhysicsBody = true, setOnEnterCallback = true, setOnExitCallback = true,
    setOnEnterTransitionDidFinishCallback = true, setOnExitTransitionDidStartCallback = true,
    setNodeToParentTransform = true, setAdditionalTransform = true, setCameraMask = true,
}

-- Widget renderers are fitted to a changed size just before drawing (the widget's
-- adaptRenderers), so only what does not depend on the fitting is compared at once; the title of
-- a button is placed when the size changes.
local fittedBeforeDrawing = { getPosition = true, getPositionX = true, getPositionY = true,
    getScaleX = true, getScaleY = true, getScale = true, getContentSize = true, getBoundingBox = true,
    getNodeToParentTransform = true, getNodeToWorldTransform = true, getAnchorPointInPoints = true,
    getWorldToNodeTransform = true, getParentToNodeTransform = true, getPosition3D = true,
    getPreferredSize = true, getOriginalSize = true, getDimensions = true, getWidth = true,
    getHeight = true, getNodeToParentAffineTransform = true, getNodeToWorldAffineTransform = true,
    getParentToNodeAffineTransform = true, getWorldToNodeAffineTransform = true,
    getInsetLeft = true, getInsetRight = true, getInsetTop = true, getInsetBottom = true,
    getCapInsets = true, getRenderingType = true, getState = true, getScaleZ = true,
    getSprite = true, getSpriteFrame = true, getTextureRect = true, getOffsetPosition = true,
    getString = true, getStringLength = true, getStringNumLines = true, getLineHeight = true,
    getMaxLineWidth = true, getScale9Enabled = true, isScale9Enabled = true,
    -- A label renderer makes its text sprite anew when it is next drawn.
    getChildren = true, getChildrenCount = true }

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

local function hasList(fn, n)
    for _, kinds in ipairs(fn.lists) do
        if #kinds == n then
            return kinds
        end
    end
    return nil
end

-- A sane value for a parameter of the named setter, or nil when the sweep has none.
local function sane(kind, name)
    local lower = name:lower()
    if kind == "bool" then
        return true
    elseif kind == "int" or kind == "uint" or kind == "ushort" or kind == "ubyte" or kind == "ssize" then
        if lower:find("^load") then return 0 end -- an image file, not a sprite frame
        if lower:find("opacity") then return 128 end
        if lower:find("percent") then return 40 end
        if lower:find("size") then return 24 end
        if lower:find("length") then return 5 end
        return 1
    elseif kind == "float" or kind == "double" then
        if lower:find("percent") then return 40 end
        if lower:find("size") then return 24 end
        if lower:find("rotation") then return 30 end
        if lower:find("opacity") then return 128 end
        return 0.5
    elseif kind == "string" or kind == "cstr" then
        if lower:find("font") then return files.font end
        if lower:find("texture") or lower:find("image") or lower:find("file") or lower:find("^load") then
            return files.image
        end
        if lower:find("password") then return "#" end
        return "Hello sweep"
    elseif kind == "Vec2" then
        if lower:find("anchor") or lower:find("midpoint") or lower:find("percent") or lower:find("rate") then
            return { x = 0.25, y = 0.75 }
        end
        return { x = 30, y = 20 }
    elseif kind == "Vec3" then
        return { x = 30, y = 20, z = 0 }
    elseif kind == "Size" then
        return { width = 120, height = 40 }
    elseif kind == "Rect" then
        return { x = 2, y = 2, width = 8, height = 8 }
    elseif kind == "Color3B" then
        return { r = 200, g = 100, b = 50 }
    elseif kind == "Color4B" then
        return { r = 200, g = 100, b = 50, a = 200 }
    elseif kind == "Color4F" then
        return { r = 0.8, g = 0.4, b = 0.2, a = 0.8 }
    elseif kind:sub(1, 4) == "obj:" then
        local wanted = kind:sub(5)
        local c = byType[wanted]
        if not c or not c.table then return nil end
        if isa(wanted, "mc.Sprite") and type(c.table.create) == "function" then
            local ok, o = pcall(c.table.create, c.table, files.image)
            return ok and o or nil
        end
        local make = c.table.create or c.table.new
        if type(make) ~= "function" then return nil end
        local ok, o = pcall(make, c.table)
        return ok and o or nil
    end
    return nil
end

local function arguments(kinds, name)
    local args = {}
    for i, k in ipairs(kinds) do
        local v = sane(k, name)
        if v == nil then
            return nil
        end
        args[i] = v
    end
    return args
end

-- A node of the class made as a game makes one: create() without arguments, else with sane ones.
local function make(c)
    local f = c.table and (c.table.create or c.table.new)
    if type(f) ~= "function" then
        return nil
    end
    local creator
    for _, fn in ipairs(c.functions) do
        if fn.static and (fn.name == "create" or fn.name == "new") then
            creator = fn
        end
    end
    if not creator then
        return nil
    end
    local lists = { hasList(creator, 0) }
    for _, kinds in ipairs(creator.lists) do lists[#lists + 1] = kinds end
    for _, kinds in ipairs(lists) do
        local args = arguments(kinds, "create" .. c.type)
        if args then
            local ok, o = pcall(f, c.table, unpack(args, 1, #kinds))
            if ok and type(o) == "userdata" and not lbind.isnull(o) and isa(lbind.type(o), "mc.Node") then
                return o
            end
        end
    end
    return nil
end

-- The zero-argument getters of a class and its bases, by name.
local function getters(typeName)
    local out, seen = {}, {}
    while typeName and typeName ~= "" do
        local c = byType[typeName]
        if not c then break end
        for _, fn in ipairs(c.functions) do
            if not fn.static and not seen[fn.name] and (fn.name:match("^get%u") or fn.name:match("^is%u"))
                and hasList(fn, 0) and not moving[fn.name] then
                seen[fn.name] = true
                out[#out + 1] = fn.name
            end
        end
        typeName = c.base
    end
    table.sort(out)
    return out
end

local getterCache = {}
local function gettersOf(o)
    local t = lbind.type(o)
    local list = getterCache[t]
    if not list then
        list = getters(t)
        getterCache[t] = list
    end
    return list
end

-- Reads every getter of a node; node values are kept as nodes and read in turn by `snapshot`.
-- `renderer` names a widget renderer: what is fitted before drawing is left out.
local function readNode(o, renderer, out, prefix, pending)
    if lbind.isnull(o) then
        out[prefix] = "<dead>"
        return
    end
    local fitted = fittedByClass[lbind.type(o)] or {}
    for _, name in ipairs(gettersOf(o)) do
        if not (renderer and fittedBeforeDrawing[name]) and not fitted[name] then
            local found, f = pcall(function() return o[name] end)
            if found and type(f) == "function" then
                local ok, v = pcall(f, o)
                local key = prefix .. ":" .. name
                if not ok then
                    out[key] = "<error>"
                elseif name == "getChildren" and type(v) == "table" then
                    -- Children are sorted by z-order before the visit: the set is what counts.
                    local set = {}
                    for _, c in ipairs(v) do set[tostring(c)] = c end
                    out[key] = set
                elseif type(v) == "userdata" then
                    out[key] = v
                    if not lbind.isnull(v) and isa(lbind.type(v), "mc.Node") and v ~= o then
                        pending[#pending + 1] = { node = v, name = key, getter = name, owner = o }
                    end
                else
                    out[key] = v
                end
            end
        end
    end
    -- Where the node's corners land in the world.
    for _, p in ipairs({ { x = 0, y = 0 }, { x = 10, y = 5 } }) do
        local ok, v = pcall(o.convertToWorldSpace, o, p)
        out[prefix .. ":convertToWorldSpace(" .. p.x .. "," .. p.y .. ")"] =
            (renderer and true) or (ok and v or "<error>")
    end
end

local function isWidgetRenderer(entry)
    if not isa(lbind.type(entry.owner), "mcui.Widget") then
        return false
    end
    if entry.getter == "getTitleRenderer" then
        return false
    end
    return entry.getter:match("Renderer$") ~= nil or entry.getter == "getVirtualRenderer"
end

-- Every value the case can see: the held nodes first (read before the node's own getters could
-- bring the node up to date), then the node, then the nodes its getters hand out, one level.
local function snapshot(case)
    local out, pending = {}, {}
    for i, held in ipairs(case.held) do
        if not held.argumentOnly then
            readNode(held.node, held.renderer, out, "held" .. i .. "(" .. held.name .. ")", {})
        end
    end
    -- A layout's manager places its widget children in the layout pass before drawing.
    if case.child and not isa(lbind.type(case.node), "mcui.Layout") then
        readNode(case.child, false, out, "child", {})
    end
    readNode(case.node, false, out, "node", pending)
    for _, entry in ipairs(pending) do
        readNode(entry.node, isWidgetRenderer(entry), out, entry.name, {})
    end
    local ok, children = pcall(case.node.getChildren, case.node)
    out["node:childCount"] = ok and #children or -1
    return out
end

local function same(a, b)
    if type(a) == "number" and type(b) == "number" then
        if a ~= a and b ~= b then return true end
        return math.abs(a - b) <= 1e-3 * math.max(1, math.abs(a), math.abs(b))
    end
    if type(a) == "table" and type(b) == "table" then
        for k, v in pairs(a) do
            if not same(v, b[k]) then return false end
        end
        for k in pairs(b) do
            if a[k] == nil then return false end
        end
        return true
    end
    if type(a) == "userdata" and type(b) == "userdata" then
        return rawequal(a, b)
    end
    return a == b
end

local function show(v)
    if type(v) == "table" then
        local keys = {}
        for k in pairs(v) do keys[#keys + 1] = k end
        table.sort(keys, function(x, y) return tostring(x) < tostring(y) end)
        local parts = {}
        for _, k in ipairs(keys) do
            local x = v[k]
            parts[#parts + 1] = (type(k) == "number" and "" or (k .. "=")) ..
                (type(x) == "number" and string.format("%.4g", x) or tostring(x))
        end
        return "{" .. table.concat(parts, ",") .. "}"
    elseif type(v) == "userdata" then
        return lbind.isnull(v) and "<dead>" or lbind.type(v)
    end
    return tostring(v)
end

local cases = {}
local scene

function readback.setup(list, givenFiles)
    classes, files = list, givenFiles
    for _, c in ipairs(classes) do
        byType[c.type] = c
        local module, name = c.type:match("^(%w+)%.(%w+)$")
        c.table = _G[module] and _G[module][name]
    end
end

-- Classes whose nodes the sweep skips, with the reason.
local skippedClasses = {
    ["mc.Scene"] = "runs as the scene, not in one",
    ["mc.TransitionScene"] = "a scene",
    ["mcui.VideoPlayer"] = "plays in time",
    ["mc.ParticleSystem"] = "emits in time",
}

function readback.plan()
    cases = {}
    for _, c in ipairs(classes) do
        if c.table and isa(c.type, "mc.Node") and not skippedClasses[c.type] and not isa(c.type, "mc.Scene")
            and not isa(c.type, "mc.ParticleSystem") then
            local seen = {}
            local typeName = c.type
            while typeName and typeName ~= "" do
                local owner = byType[typeName]
                if not owner then break end
                for _, fn in ipairs(owner.functions) do
                    local n = fn.name
                    if not fn.static and not seen[n] and not rewiring[n] and not derivedAtVisit[n]
                        and (n:match("^set%u") or n:match("^load%u") or n == "ignoreContentAdaptWithSize") then
                        for _, kinds in ipairs(fn.lists) do
                            if #kinds > 0 and not seen[n] and arguments(kinds, n) then
                                seen[n] = true
                                -- With a widget child and without: a parent with children may
                                -- bring itself up to date by another road than one without.
                                cases[#cases + 1] = { class = c, setter = n, kinds = kinds, withChild = true }
                                cases[#cases + 1] = { class = c, setter = n, kinds = kinds, withChild = false }
                            end
                        end
                    end
                end
                typeName = owner.base
            end
        end
    end
    return #cases
end

-- Makes case i: the node under a holder in the running scene, its percent child, the setter.
-- Returns "" or why the case was skipped.
function readback.before(i)
    local case = cases[i]
    scene = mc.Director:getInstance():getRunningScene()
    case.holder = mc.Node:create()
    case.holder:setContentSize({ width = 400, height = 300 })
    scene:addChild(case.holder)
    case.node = make(case.class)
    if not case.node then
        return "not made"
    end
    case.holder:addChild(case.node)
    if not case.withChild then
        return ""
    end
    case.child = mcui.Widget:create()
    case.child:ignoreContentAdaptWithSize(false)
    case.child:setSizeType(1)
    case.child:setSizePercent({ x = 0.5, y = 0.25 })
    case.child:setPositionType(1)
    case.child:setPositionPercent({ x = 0.25, y = 0.75 })
    local ok = pcall(case.node.addChild, case.node, case.child)
    if not ok or lbind.isnull(case.child) or case.child:getParent() ~= case.node then
        -- Some nodes take no children of this kind (they route or refuse them).
        case.child = mcui.Widget:create()
    end
    -- A frame first, so the setter meets a node as it stands in a running scene.
    return ""
end

function readback.set(i)
    local case = cases[i]
    if not case.node or lbind.isnull(case.node) then
        return "not made"
    end
    -- The nodes a game may hold before it calls the setter.
    case.held = {}
    local pending = {}
    readNode(case.node, false, {}, "node", pending)
    for _, entry in ipairs(pending) do
        entry.node:retain()
        case.held[#case.held + 1] = { node = entry.node, name = entry.getter, renderer = isWidgetRenderer(entry) }
    end
    local args = arguments(case.kinds, case.setter)
    -- Arguments the setter keeps weakly live as long as the case, as a game's own would.
    for _, a in ipairs(args) do
        if type(a) == "userdata" and not lbind.isnull(a) then
            a:retain()
            case.held[#case.held + 1] = { node = a, name = "argument", renderer = true, argumentOnly = true }
        end
    end
    local ok, err = pcall(case.node[case.setter], case.node, unpack(args, 1, #case.kinds))
    if not ok then
        case.failed = tostring(err)
        return "refused: " .. tostring(err)
    end
    case.first = snapshot(case)
    return ""
end

-- One line for each key whose value differs between two snapshots, sorted.
local function differences(first, second)
    local lines = {}
    for k, v in pairs(first) do
        if not same(v, second[k]) then
            lines[#lines + 1] = "  " .. k .. ": " .. show(v) .. " then " .. show(second[k])
        end
    end
    for k, v in pairs(second) do
        if first[k] == nil then
            lines[#lines + 1] = "  " .. k .. ": (none) then " .. show(v)
        end
    end
    table.sort(lines)
    return lines
end

function readback.after(i)
    local case = cases[i]
    local report = ""
    if case.first then
        local second = snapshot(case)
        local lines = differences(case.first, second)
        if #lines > 0 then
            report = case.class.type .. "." .. case.setter .. "(" .. show(arguments(case.kinds, case.setter)) .. ")" ..
                (case.withChild and " with a widget child" or "") .. "\n" ..
                table.concat(lines, "\n")
        end
    end
    for _, held in ipairs(case.held or {}) do
        if not lbind.isnull(held.node) then held.node:release() end
    end
    if case.holder and not lbind.isnull(case.holder) then
        case.holder:removeFromParent()
    end
    cases[i] = { class = case.class, setter = case.setter, kinds = case.kinds, withChild = case.withChild }
    return report
end

function readback.name(i)
    return cases[i].class.type .. "." .. cases[i].setter
end

-- Animated nodes: a skeleton, an armature, a 3D model run by Animate3D and an editor layout run
-- by its timeline, each made as a game makes it (data loaded, animation started). Every getter
-- of the node, of the nodes below it and of the animation object it plays reads the same
-- straight after it is made, or after one more setter, as after the next frame with a zero step.
--
-- readback.animatedPlan(files) lists the cases; readback.animatedMake(i) makes case i, calls its
-- setter and reads; the test runs a zero-step frame; readback.animatedAfter(i) reads again and
-- returns the differences ("" when none).

local animatedCases = {}
local animatedFiles = {}

-- Points around a node's place, in the world, where a hit test is asked which bone is there.
local function probePoints(node)
    local points = {}
    for x = -40, 40, 10 do
        for y = -10, 80, 10 do
            points[#points + 1] = node:convertToWorldSpace({ x = x, y = y })
        end
    end
    return points
end

local animatedKinds = {
    {
        name = "skeleton",
        make = function(f)
            local node = sk.SkeletonAnimation:create(f.skeleton, f.atlas, 1)
            node:setAnimation(0, "hop", true)
            return node
        end,
        calls = {
            { "setAnimation(0, hop, false)", function(n) n:setAnimation(0, "hop", false) end },
            { "addAnimation(1, hop, true)", function(n) n:addAnimation(1, "hop", true, 0) end },
            { "clearTracks()", function(n) n:clearTracks() end },
            { "setMix(hop, hop, 0.2)", function(n) n:setMix("hop", "hop", 0.2) end },
            { "setToSetupPose()", function(n) n:setToSetupPose() end },
            { "setBonesToSetupPose()", function(n) n:setBonesToSetupPose() end },
            { "setSlotsToSetupPose()", function(n) n:setSlotsToSetupPose() end },
        },
    },
    {
        name = "armature",
        make = function(f)
            mcs.ArmatureDataManager:getInstance():addArmatureFileInfo(f.armatureImage, f.armaturePlist, f.armature)
            local node = mcs.Armature:create("walker")
            node:getAnimation():play("walk")
            return node
        end,
        animation = function(n) return n:getAnimation() end,
        probe = function(n, out)
            for i, p in ipairs(probePoints(n)) do
                local bone = n:getBoneAtPoint(p.x, p.y)
                out["node:getBoneAtPoint#" .. i] = bone and bone:getName() or "none"
            end
        end,
        calls = {
            { "play(walk)", function(n) n:getAnimation():play("walk") end },
            { "playWithIndex(0)", function(n) n:getAnimation():playWithIndex(0) end },
            { "gotoAndPause(3)", function(n) n:getAnimation():gotoAndPause(3) end },
            { "gotoAndPlay(5)", function(n) n:getAnimation():gotoAndPlay(5) end },
        },
    },
    {
        name = "model",
        make = function(f)
            local node = mc.Sprite3D:create(f.model)
            node:runAction(mc.RepeatForever:create(mc.Animate3D:create(mc.Animation3D:create(f.model, "swing"))))
            return node
        end,
        calls = {},
    },
    {
        name = "timeline",
        make = function(f, case)
            local node = mc.CSLoader:createNode(f.layout)
            case.timeline = mc.CSLoader:createTimeline(f.layout)
            node:runAction(case.timeline)
            case.timeline:gotoFrameAndPlay(0, true)
            return node
        end,
        animation = function(n, case) return case.timeline end,
        calls = {
            { "gotoFrameAndPause(10)", function(n, case) case.timeline:gotoFrameAndPause(10) end },
            { "gotoFrameAndPlay(5, 20, true)", function(n, case) case.timeline:gotoFrameAndPlay(5, 20, true) end },
            { "setCurrentFrame(8)", function(n, case) case.timeline:setCurrentFrame(8) end },
        },
    },
}

-- Setters that put an armature under another's bone or batch: drawn by another node.
local animatedRewiring = { setParentBone = true, setBatchNode = true }

-- The setters of the node's class and its bases that the main sweep would call, as calls. Node
-- arguments are held for the case, as a game holds its own.
local function setterCalls(typeName)
    local calls, seen = {}, {}
    while typeName and typeName ~= "" do
        local owner = byType[typeName]
        if not owner then break end
        for _, fn in ipairs(owner.functions) do
            local n = fn.name
            if not fn.static and not seen[n] and not rewiring[n] and not animatedRewiring[n] and not derivedAtVisit[n]
                and n:match("^set%u") then
                for _, kinds in ipairs(fn.lists) do
                    local args = #kinds > 0 and not seen[n] and arguments(kinds, n)
                    if args then
                        seen[n] = true
                        calls[#calls + 1] = { n .. show(args), function(node, case)
                            local given = arguments(kinds, n)
                            for _, a in ipairs(given) do
                                if type(a) == "userdata" and not lbind.isnull(a) then
                                    a:retain()
                                    case.heldArguments[#case.heldArguments + 1] = a
                                end
                            end
                            node[n](node, unpack(given, 1, #kinds))
                        end }
                    end
                end
            end
        end
        typeName = owner.base
    end
    return calls
end

local function animatedSnapshot(case)
    local out = {}
    local queue, count = { { node = case.node, name = "node" } }, 0
    while #queue > 0 and count < 64 do
        local entry = table.remove(queue, 1)
        count = count + 1
        readNode(entry.node, false, out, entry.name, {})
        local ok, children = pcall(entry.node.getChildren, entry.node)
        if ok and type(children) == "table" then
            for _, child in ipairs(children) do
                local ok2, name = pcall(child.getName, child)
                queue[#queue + 1] = { node = child, name = entry.name .. "/" .. (ok2 and name or "?") }
            end
        end
    end
    if case.kind.animation then
        local animation = case.kind.animation(case.node, case)
        if animation and not lbind.isnull(animation) then
            readNode(animation, true, out, "animation", {})
        end
    end
    if case.kind.probe then
        case.kind.probe(case.node, out)
    end
    return out
end

function readback.animatedPlan(givenFiles)
    animatedFiles = givenFiles
    animatedCases = {}
    for _, kind in ipairs(animatedKinds) do
        animatedCases[#animatedCases + 1] = { kind = kind, call = { "made" } }
        local probe = kind.make(animatedFiles, {})
        local calls = {}
        for _, c in ipairs(kind.calls) do calls[#calls + 1] = c end
        if probe and not lbind.isnull(probe) then
            for _, c in ipairs(setterCalls(lbind.type(probe))) do calls[#calls + 1] = c end
        end
        for _, c in ipairs(calls) do
            animatedCases[#animatedCases + 1] = { kind = kind, call = c }
        end
    end
    return #animatedCases
end

function readback.animatedName(i)
    return animatedCases[i].kind.name .. " " .. animatedCases[i].call[1]
end

function readback.animatedMake(i)
    local case = animatedCases[i]
    scene = mc.Director:getInstance():getRunningScene()
    case.holder = mc.Node:create()
    case.heldArguments = {}
    scene:addChild(case.holder)
    case.node = case.kind.make(animatedFiles, case)
    if not case.node or lbind.isnull(case.node) then
        return "error: not made"
    end
    case.node:setPosition(200, 150)
    case.holder:addChild(case.node)
    if case.call[2] then
        local ok, err = pcall(case.call[2], case.node, case)
        if not ok then
            return "refused: " .. tostring(err)
        end
    end
    case.first = animatedSnapshot(case)
    return ""
end

function readback.animatedAfter(i)
    local case = animatedCases[i]
    local report = ""
    if case.first then
        local second = animatedSnapshot(case)
        local lines = differences(case.first, second)
        if #lines > 0 then
            report = readback.animatedName(i) .. "\n" .. table.concat(lines, "\n")
        end
    end
    for _, a in ipairs(case.heldArguments or {}) do
        if not lbind.isnull(a) then a:release() end
    end
    if case.holder and not lbind.isnull(case.holder) then
        case.holder:removeFromParent()
    end
    animatedCases[i] = { kind = case.kind, call = case.call }
    return report
end

return readback
