// A '.' written for a ':' in a script: every class function and every method, generated or
// hand-written, raises the error that names the colon form when its first argument cannot be the
// receiver; a receiver written out (a.f(a, ...), pcall(a.f, a, ...)) runs as the colon form does.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "LuaModuleRegister.h"
#include "scripting/LuaTestSupport.h"

namespace mica::test {
namespace {

class ScriptDotSlipTest : public LuaTest {
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        lua_module_register(L);
    }
};

// The driver: calls T.f(first) for every function of every class table and each wrong first
// argument, and lists the calls whose error does not name the colon form.
constexpr const char* kDotSlipDriver = R"lua(
local list, handWritten = ...
local static = {}
for _, class in ipairs(list) do
    for _, f in ipairs(class.functions) do
        if f.static then static[class.type .. ":" .. f.name] = true end
    end
end
local function classTable(path)
    local t = _G
    for part in path:gmatch("[^.]+") do
        if type(t) ~= "table" then return nil end
        t = rawget(t, part)
    end
    return type(t) == "table" and t or nil
end
-- Class functions registered by the runtime's own guard carry their class's type.
local function guardedClass(f)
    local _, owner = debug.getupvalue(f, 3)
    return type(owner) == "string"
end
local node = mc.Node:create()
local action = mc.DelayTime:create(1)
local firsts = {
    { "nothing", nil, true }, { "a number", 5 }, { "a string", "text" }, { "a point", { x = 1, y = 2 } },
    { "a node", node }, { "an action", action }, { "another class table", mc.Scheduler },
}
-- The scene-builder proxy's functions but create take any self: a self that is no proxy is not used.
local anySelf = { ["mc.MCBProxy:createMCBReader"] = true, ["mc.MCBProxy:readMCBFromFile"] = true,
    ["mc.MCBProxy:getNodeTypeName"] = true, ["mc.MCBProxy:setCallback"] = true }
local bad, reached, seen, tables = {}, 0, {}, {}
local function try(typeName, name, f)
    local key = typeName .. ":" .. name
    if seen[key] then return end
    seen[key] = true
    reached = reached + 1
    if anySelf[key] then return end
    -- A class function's guard names the class form for a first argument that is no receiver;
    -- a method's self check says "invalid 'self'".
    local probed, probe = pcall(f, 5)
    probe = tostring(probe)
    local isStatic = static[key] or guardedClass(f)
        or (not probed and not probe:find("invalid 'self'", 1, true) and probe:find("called with '.'", 1, true) ~= nil)
    for _, first in ipairs(firsts) do
        local value = first[2]
        -- An object whose class has the very function is its valid self or receiver: no slip to see.
        local validSelf = type(value) == "userdata" and value[name] == f
        -- Any table can be a class function's receiver (its class table, a script subclass).
        local receiver = isStatic and type(value) == "table"
        if not validSelf and not receiver and value ~= tables[typeName] then
            -- Written as a script writes the slip: T.name(value).
            local call = assert(loadstring(string.format("local t, v = ... return t[%q](%s)", name,
                first[3] and "" or "v")))
            local ok, message = pcall(call, tables[typeName], value)
            message = tostring(message)
            if ok or not message:find("'.'", 1, true) or not message:find(":" .. name, 1, true) then
                bad[#bad + 1] = key .. " given " .. first[1] .. ": " .. (ok and "no error" or message)
            end
        end
    end
end
for _, class in ipairs(list) do tables[class.type] = classTable(class.type) end
for _, entry in ipairs(handWritten) do tables[entry[1]] = classTable(entry[1]) end
for typeName, t in pairs(tables) do
    -- A class keeps its functions in its metatable, a module such as mc.utils in itself.
    local meta = rawget(t, ".isclass") and getmetatable(t) or t
    if meta then
        for name, f in pairs(meta) do
            if type(name) == "string" and type(f) == "function" and not name:find("^__") and not name:find("^%.") then
                try(typeName, name, f)
            end
        end
    end
end
local missing = {}
for _, entry in ipairs(handWritten) do
    if not seen[entry[1] .. ":" .. entry[2]] then missing[#missing + 1] = entry[1] .. ":" .. entry[2] end
end
table.sort(bad)
return table.concat(bad, "\n"), reached, table.concat(missing, " ")
)lua";

TEST_F(ScriptDotSlipTest, EveryClassFunctionAndMethodCalledWithADotNamesTheColonForm)
{
    // The page's own list of hand-written functions, "Class:function(...)" lines.
    std::ifstream signatures(std::string(MICA_TESTS_SOURCE_DIR) + "/../tools/scriptdoc/signatures.txt");
    ASSERT_TRUE(signatures.good());
    std::string entries = "return {";
    for (std::string line; std::getline(signatures, line);) {
        const auto colon = line.find(':');
        const auto paren = line.find('(');
        if (line.empty() || line[0] == '#' || colon == std::string::npos || paren == std::string::npos || colon > paren)
            continue;
        entries += "{'" + line.substr(0, colon) + "', '" + line.substr(colon + 1, paren - colon - 1) + "'},";
    }
    entries += "}";

    ASSERT_EQ(luaL_loadbuffer(L, kDotSlipDriver, std::char_traits<char>::length(kDotSlipDriver), "=dotslip"), 0);
    ASSERT_EQ(luaL_dofile(L, MICA_TORTURE_LIST), 0) << lua_tostring(L, -1);
    ASSERT_EQ(luaL_dostring(L, entries.c_str()), 0) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 2, 3, 0), 0) << lua_tostring(L, -1);
    const std::string bad = lua_tostring(L, -3);
    const int reached = static_cast<int>(lua_tonumber(L, -2));
    const std::string missing = lua_tostring(L, -1);
    lua_pop(L, 3);
    EXPECT_EQ(bad, "");
    EXPECT_EQ(missing, "") << "hand-written functions the walk did not reach";
    EXPECT_GT(reached, 1000);
}

TEST_F(ScriptDotSlipTest, ADotCallOnAnObjectOfTheClassNamesTheColonFormWhereTheArgumentsDoNotFit)
{
    ASSERT_EQ(run("scene = mc.Scene:create() sprite = mc.Sprite:create() a = mc.DelayTime:create(1)"
                  " b = mc.DelayTime:create(2) director = mc.Director:getInstance()"),
              "");
    struct Case {
        const char* code;
        const char* colonForm;
    };
    const Case cases[] = {
        {"scene.addChild(sprite)", "use object:addChild"},
        {"scene.addChild(sprite, 1)", "use object:addChild"},
        {"director.runWithScene(scene)", "use object:runWithScene"},
        {"sprite.runAction(a)", "use object:runAction"},
        {"sprite.setPosition({x = 1, y = 2})", "use object:setPosition"},
        {"sprite.setPosition(1, 2)", "use object:setPosition"},
        {"mc.Sequence.create(a, b)", "use mc.Sequence:create"},
        {"mc.Spawn.create(a, b)", "use mc.Spawn:create"},
        {"mc.Menu.create(mc.MenuItem:create(), mc.MenuItem:create())", "use mc.Menu:create"},
        {"mc.Label.createWithTTF('text', 'font.ttf', 20)", "use mc.Label:createWithTTF"},
        {"mc.ClippingNode.create(sprite)", "use mc.ClippingNode:create"},
        {"mc.CallFunc.create(function() end)", "use mc.CallFunc:create"},
    };
    for (const Case& c : cases)
        EXPECT_NE(run(c.code).find(c.colonForm), std::string::npos) << c.code << ": " << run(c.code);

    // The colon forms, a class table's own functions reached from a script subclass, and an
    // explicit self with '.' keep working.
    EXPECT_EQ(run("local s = mc.Sequence:create(a, b) assert(s)"
                  " local Sub = setmetatable({}, {__index = mc.Sprite}) assert(Sub:create())"
                  " assert(mc.Sprite.create(mc.Sprite)) scene.addChild(scene, mc.Node:create())"
                  " sprite:setPosition({x = 3, y = 4}) assert(sprite:getPositionX() == 3)"),
              "");
    // Written with ':', the receiver is the one the script meant, whatever table it is: a subclass
    // whose __index is a function, a table of copied functions, a long chain of subclasses.
    EXPECT_EQ(run("local ByFunction = setmetatable({}, {__index = function(_, k) return mc.Scene[k] end})"
                  " assert(ByFunction:create())"
                  " local Copied = {create = mc.Sprite.create} assert(Copied:create())"
                  " local Deep = mc.Layer for _ = 1, 20 do Deep = setmetatable({}, {__index = Deep}) end"
                  " assert(Deep:create())"),
              "");
    // A table first is a receiver, as ':' would pass it: the call runs as mc.Label:createWithTTF('text'),
    // whose arguments are then wrong, and the error does not claim a '.'.
    EXPECT_EQ(run("local ok, e = pcall(function() return mc.Label.createWithTTF({fontFilePath = 'font.ttf'}, 'text') end)"
                  " assert(not ok and not tostring(e):find(\"called with '.'\"), tostring(e))"),
              "");
    // A wrong object called with ':' keeps the plain message.
    EXPECT_EQ(run("local other = {getPositionX = sprite.getPositionX}"
                  " local ok, e = pcall(function() return other:getPositionX() end)"
                  " assert(not ok and not tostring(e):find(\"called with '.'\"), tostring(e))"),
              "");
}

// The receiver written out runs as the colon form: a.f(a, ...), pcall(a.f, a, ...), a[name](a, ...),
// for class functions (generated and hand-written), a script subclass whose __index is a function,
// and the scene-builder proxy, whose functions take the proxy as self.
TEST_F(ScriptDotSlipTest, AReceiverWrittenOutRunsAsTheColonForm)
{
    const char* const cases[] = {
        "assert(mc.Node.create(mc.Node))",
        "assert(select(2, assert(pcall(mc.Sprite.create, mc.Sprite))))",
        "local name = 'create' assert(mc.Scene[name](mc.Scene))",
        "local d = mc.Director.getInstance(mc.Director) assert(d == mc.Director:getInstance())",
        "local node = mc.Node:create() assert(node.create(node))",
        "local Sub = setmetatable({}, {__index = function(_, k) return mc.Layer[k] end}) assert(Sub.create(Sub))",
        "local Sub = setmetatable({}, {__index = mc.Sprite}) assert(select(2, assert(pcall(Sub.create, Sub))))",
        "assert(mc.CallFunc.create(mc.CallFunc, function() end))",
        "local p = mc.MCBProxy:create() assert(p.getNodeTypeName(p, mc.Layer:create()) == 'mc.Layer')",
        "local p = mc.MCBProxy:create() local ok, root = pcall(p.readMCBFromFile, p, '', p:createMCBReader())"
        " assert(ok and root == nil, tostring(root))",
        "local p = mc.MCBProxy:create() assert(p.createMCBReader(p))",
    };
    for (const char* code : cases)
        EXPECT_EQ(run(code), "") << code;
}

} // namespace
} // namespace mica::test
