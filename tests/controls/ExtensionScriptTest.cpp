// Scroll views, table views and control events driven from Lua through the extension opener:
// the script data source and delegates, their handlers and the control event handlers.
#include <gtest/gtest.h>

#include <string>

#include "ControlFixture.h"
#include "core/base/ScriptEngineManager.h"
#include "scripting/LuaTestSupport.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaObjectState.h"
#include "scripting/lua-bindings/manual/controls/lua_mica_controls_manual.h"

namespace mica {
namespace {

// Builds a script that makes the call inside pcall and returns its error message. Adjacent string
// literals are joined, so the argument must itself be a literal. If the call succeeds the result
// is nil, which is why some cases expect "nil" to show that no error was raised.
#define ERROR_OF(call) "local ok, e = pcall(function() " call " end) return e"

// Runs Lua scripts against a real engine and a running scene, so that calls from Lua and touches
// from C++ reach the same objects. Script globals live as long as the engine does, and a test can
// therefore build a table in one script, touch it from C++ and read the counts in another.
class ExtensionScriptTest : public test::ControlFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the scripted tables add themselves to the running
        // scene.
        ControlFixture::SetUp();
        LuaEngine* engine = LuaEngine::getInstance();
        ASSERT_NE(engine, nullptr);
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        // Borrowed from the engine, which owns the state; the test never closes it.
        L = engine->getLuaStack()->getLuaState();
        register_extension_module(L);
        ASSERT_EQ(lua_gettop(L), 0) << "the opener leaves the stack";
        // A table view whose handlers count what they are asked: rows, cells made, recycled.
        ASSERT_EQ(eval(R"(
            function scriptedTable(rows, width, height)
                local t = mc.TableView:create({width = width, height = height})
                t:setDirection(1)
                t:setVerticalFillOrder(0)
                stats = {made = 0, recycled = 0, touched = {}, scrolled = 0}
                t:registerScriptHandler(function(view) return rows end, 8)
                t:registerScriptHandler(function(view, i) return 40, width end, 6)
                t:registerScriptHandler(function(view, i)
                    local cell = view:dequeueCell()
                    if not cell then
                        cell = mc.TableViewCell:new()
                        stats.made = stats.made + 1
                    end
                    return cell
                end, 7)
                t:setDelegate()
                t:registerScriptHandler(function(view, cell) stats.recycled = stats.recycled + 1 end, 5)
                t:registerScriptHandler(function(view, cell)
                    stats.touched[#stats.touched + 1] = lbind.type(view) .. ' ' .. cell:getIdx()
                end, 2)
                t:registerScriptHandler(function(view) stats.scrolled = stats.scrolled + 1 end, 0)
                t:reloadData()
                mc.Director:getInstance():getRunningScene():addChild(t)
                return t
            end
            return 'ready')"),
                  "ready");
    }
    void TearDown() override
    {
        lua_settop(L, 0);
        // Lets go of pooled objects while the engine still exists, so those that are destroyed
        // here still find their Lua state. Destroying the engine first would reverse that.
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::destroyInstance();
        ControlFixture::TearDown();
    }

    // Runs code as one chunk and gives its result as text, so numbers and booleans are compared as
    // strings. Locals end with the chunk; whatever a later call needs has to be a global.
    std::string eval(const std::string& code) { return test::evalScript(L, code); }
    // The count is passed along because the array arrives as a bare pointer. The rows run in the
    // one state L, so globals set by one row are still there for the next.
    void runCases(const test::ScriptCase* cases, std::size_t count) { test::expectScriptCases(L, cases, count); }

    lua_State* L{nullptr};
};

TEST_F(ExtensionScriptTest, ScrollAndTableBindings)
{
    // Each row holds a title, a script and the text expected back. In the row on offsets, a
    // 300-wide container in a 100-wide view can move at most 100 - 300 = -200. The rows on objects
    // made by new show that they need an init call before use. Some expected messages end in a
    // newline, which is part of the text.
    const test::ScriptCase cases[] = {
        {"a scroll view of its own size",
         "local v = mc.ScrollView:create() local s = v:getViewSize() return s.width .. 'x' .. s.height", "200x200"},
        {"a scroll view of a given size with its own container",
         "local v = mc.ScrollView:create({width = 100, height = 50}) local s = v:getViewSize() "
         "return s.width .. 'x' .. s.height .. ' ' .. lbind.type(v:getContainer())",
         "100x50 mc.Layer"},
        {"create with three arguments", ERROR_OF("mc.ScrollView:create({width = 1, height = 1}, nil, 3)"),
         "test:1: mc.ScrollView:create has wrong number of arguments: 3, was expecting 1"},
        // One argument is a count the function takes: the message names what the argument must be.
        {"create with nil", ERROR_OF("mc.ScrollView:create(nil)"),
         "test:1: invalid arguments in function 'mc.ScrollView:create': "
         "argument #1 must be table {width, height}, got nil"},
        {"create with a size and a number", ERROR_OF("mc.ScrollView:create({width = 1, height = 1}, 5)"),
         "test:1: invalid arguments in function 'mc.ScrollView:create': "
         "argument #2 must be mc.Node, got number"},
        {"a zoom scale that is no number", ERROR_OF("mc.ScrollView:create():setZoomScale('big')"),
         "test:1: invalid arguments in function 'mc.ScrollView:setZoomScale': "
         "argument #1 must be number, got string"},
        {"pause without its sender is a node's pause", ERROR_OF("mc.ScrollView:create():pause()"), "nil"},
        {"direction and offsets",
         "local v = mc.ScrollView:create({width = 100, height = 100}) v:setDirection(0) "
         "v:getContainer():setContentSize({width = 300, height = 100}) v:setContentOffset({x = -50, y = 0}) "
         "local o, m = v:getContentOffset(), v:minContainerOffset() return v:getDirection() .. ' ' .. o.x .. ' ' .. m.x",
         "0 -50 -200"},
        {"a scroll view made by new is refused until its init",
         ERROR_OF("mc.ScrollView:new():getViewSize()"),
         "test:1: object used before its init in function 'lua_mica_extension_ScrollView_getViewSize'"},
        {"... and works after it",
         "local v = mc.ScrollView:new() local ok = v:initWithViewSize({width = 30, height = 20}) "
         "return tostring(ok) .. ' ' .. v:getViewSize().width",
         "true 30"},
        {"a table view made by new has no rows",
         "local t = mc.TableView:new() t:initWithViewSize({width = 30, height = 20}) t:reloadData() "
         "return tostring(t:cellAtIndex(0)) .. ' ' .. t:getVerticalFillOrder()",
         "nil 1"},
        {"cells carry their index", "local c = mc.TableViewCell:create() local a = c:getIdx() c:setIdx(7) "
         "local b = c:getIdx() c:reset() return a .. ' ' .. b .. ' ' .. c:getIdx()",
         "-1 7 -1"},
        {"a new table counts nothing until its handlers exist",
         "local t = mc.TableView:create({width = 50, height = 50}) t:reloadData() return tostring(t:cellAtIndex(0))",
         "nil"},
        {"table create with no size", ERROR_OF("mc.TableView:create()"),
         "test:1: 'create' function of TableView wrong number of arguments: 0, was expecting 1\n"},
        {"unregister without its offset", ERROR_OF("mc.TableView:create({width = 1, height = 1}):unregisterScriptHandler()"),
         "test:1: mc.TableView:unregisterScriptHandler has wrong number of arguments: 0, was expecting 1\n"},
        {"unregister an offset with no handler",
         "local t = mc.TableView:create({width = 1, height = 1}) t:unregisterScriptHandler(3) return 'ok'", "ok"},
        {"scroll view register with one argument",
         ERROR_OF("mc.ScrollView:create():registerScriptHandler(print)"),
         "test:1: mc.ScrollView:registerScriptHandler function of ScrollView has wrong number of arguments: 1, was "
         "expecting 2\n"},
        {"setDelegate takes nothing", ERROR_OF("mc.TableView:create({width = 1, height = 1}):setDelegate(1)"),
         "test:1: 'setDelegate' function of TableView wrong number of arguments: 1, was expecting 0\n"},
        {"a scroll view is no table view", ERROR_OF("mc.TableView.setDataSource(mc.ScrollView:create())"),
         "test:1: invalid 'self' in function 'lua_mica_TableView_setDataSource': "
         "called with '.' ; use object:setDataSource on a mc.TableView"},
    };
    runCases(cases, std::size(cases));
}

// A 1,000-row table whose cells all come from Lua, scrolled from its first row to its last: the
// rows in sight have their cells, and a handful of cells serve the whole list.
TEST_F(ExtensionScriptTest, ThousandRowTableScrolledFromLua)
{
    // 1000 rows of 40 points are 40000 high, so in a 200-point view the offset that shows row 0 is
    // 200 - 40000 = -39800. Steps of 120 make 332 stops, the last at -80, and the call after the
    // loop goes to 0. The middle of the view is at -y + 100 in the container: at the first stop
    // (40000 - 39900) / 40 = 2.5, so row 2. Three rows per step is less than the five in view, so
    // neighbouring stops overlap.
    ASSERT_EQ(eval(R"(
        table1000 = scriptedTable(1000, 320, 200)
        local t = table1000
        local lowest = t:minContainerOffset().y
        local misses = 0
        local steps = 0
        for y = lowest, 0, 120 do
            t:setContentOffset({x = 0, y = y})
            steps = steps + 1
            -- The row in the middle of the view: row 0 sits at the container's top.
            local row = math.floor((40000 - (-y + 100)) / 40)
            local cell = t:cellAtIndex(row)
            if not cell or cell:getIdx() ~= row then misses = misses + 1 end
        end
        t:setContentOffset({x = 0, y = 0})
        local last = t:cellAtIndex(999)
        return lowest .. ' ' .. steps .. ' misses ' .. misses .. ' last ' .. (last and last:getIdx() or 'none'))"),
              "-39800 332 misses 0 last 999");
    // Five rows fill the view and a sixth shows when they are not aligned, so seven leaves one to
    // spare. More than 900 recycled cells means rows really left the view instead of piling up.
    // The text after the check is evaluated only when it fails.
    EXPECT_EQ(eval("return stats.made <= 7 and stats.recycled > 900 and stats.scrolled >= 332"), "true")
        << eval("return stats.made .. ' ' .. stats.recycled .. ' ' .. stats.scrolled");
    // Counts the cells still attached to the container: rows out of sight must be taken out of it,
    // not just left undrawn.
    EXPECT_LE(std::stoi(eval("return table1000:getContainer():getChildrenCount()")), 7);
}

TEST_F(ExtensionScriptTest, DataSourceAnswersAndOddResults)
{
    // These rows replace one handler of a working table and reload it. Across, three rows of width
    // 300 make 900; a handler that returns a single number gives no width, so the sum is 0.
    // Results that are not cells leave the row empty without stopping the reload, even when the
    // handler raises an error. Counts that are negative, too large or not numbers give a content
    // height of 0. Registering 42 raises no error, yet it removes the handler that was there.
    const test::ScriptCase cases[] = {
        // Laid out across, the rows' widths add up to the content's.
        {"height and width from two results",
         "local t = scriptedTable(3, 300, 100) t:setDirection(0) t:registerScriptHandler(function() return 40, 300 end, 6) "
         "t:reloadData() return t:getContainer():getContentSize().width",
         "900"},
        {"a single result is the height",
         "local t = scriptedTable(3, 300, 100) t:setDirection(0) t:registerScriptHandler(function() return 40 end, 6) "
         "t:reloadData() return t:getContainer():getContentSize().width",
         "0"},
        {"a cell of another class is no cell",
         "local t = scriptedTable(3, 100, 100) t:registerScriptHandler(function() return mc.Node:create() end, 7) "
         "t:reloadData() return tostring(t:cellAtIndex(0)) .. ' ' .. t:getContainer():getChildrenCount()",
         "nil 0"},
        {"a string, a table and an error are no cells",
         "local t = scriptedTable(3, 100, 100) local n = 0 "
         "t:registerScriptHandler(function(v, i) n = n + 1 if i == 0 then return 'cell' elseif i == 1 then return {} "
         "else error('broken') end end, 7) t:reloadData() "
         "return tostring(t:cellAtIndex(0)) .. tostring(t:cellAtIndex(1)) .. tostring(t:cellAtIndex(2)) .. ' ' .. tostring(n >= 3)",
         "nilnilnil true"},
        {"a table holding a cell is that cell",
         "local t = scriptedTable(1, 100, 100) "
         "t:registerScriptHandler(function() return {['.c_instance'] = mc.TableViewCell:create()} end, 7) "
         "t:reloadData() return lbind.type(t:cellAtIndex(0))",
         "mc.TableViewCell"},
        {"a negative, a huge and a non-numeric count are no rows",
         "local t = scriptedTable(1, 100, 100) local out = {} for _, c in ipairs({-5, 1e300, 'many'}) do "
         "t:registerScriptHandler(function() return c end, 8) t:reloadData() "
         "out[#out + 1] = t:getContainer():getContentSize().height end return table.concat(out, ' ')",
         "0 0 0"},
        {"a non-function handler registers none", ERROR_OF("scriptedTable(2, 100, 100):registerScriptHandler(42, 8)"),
         "nil"},
        {"a non-function handler releases the one before: no rows",
         "local t = scriptedTable(2, 100, 100) pcall(t.registerScriptHandler, t, 42, 8) t:reloadData() "
         "return tostring(t:cellAtIndex(0) ~= nil) .. ' ' .. t:getContainer():getContentSize().height",
         "false 0"},
    };
    runCases(cases, std::size(cases));
}

// Thirty rows are 1200 high, so at offset -200 the view shows the container from 200 to 400, which
// is 800 to 1000 from the top: rows 20 to 24. Finding row 20 proves that the data source still
// answers, and the count of one scroll proves the same for the delegate. The garbage collection
// gives a wrongly dropped object the chance to disappear before that.
TEST_F(ExtensionScriptTest, DelegatesLiveApartFromTheUserObject)
{
    // The script's own user object neither drops nor replaces the delegate and data source.
    EXPECT_EQ(eval(R"(
        local t = scriptedTable(30, 320, 200)
        t:setUserObject(mc.Node:create())
        t:setUserObject(nil)
        collectgarbage()
        stats.scrolled = 0
        t:setContentOffset({x = 0, y = -200})
        return stats.scrolled .. ' ' .. tostring(t:cellAtIndex(20) ~= nil))"),
              "1 true");
    // A second setDelegate replaces the first: one call per scroll.
    EXPECT_EQ(eval(R"(
        local t = scriptedTable(30, 320, 200)
        t:setDelegate()
        t:registerScriptHandler(function() stats.scrolled = stats.scrolled + 1 end, 0)
        stats.scrolled = 0
        t:setContentOffset({x = 0, y = -200})
        return stats.scrolled)"),
              "1");
    // A plain scroll view's delegate sends the empty string; it too survives setUserObject. The
    // zoom moves the content too, so a scroll notice follows it.
    EXPECT_EQ(eval(R"(
        local v = mc.ScrollView:create({width = 50, height = 50})
        v:setUserObject(mc.Node:create())
        v:setDelegate()
        v:setUserObject(nil)
        got = {}
        v:registerScriptHandler(function(...) got[#got + 1] = select('#', ...) .. ':' .. tostring((...)) end, 0)
        v:registerScriptHandler(function(...) got[#got + 1] = 'zoom' end, 1)
        v:setContentOffset({x = 0, y = -10})
        v:setZoomScale(2)
        return table.concat(got, ' '))"),
              "1: zoom 1:");
    // A table view's own zoom notice does nothing.
    EXPECT_EQ(eval(R"(
        local t = scriptedTable(3, 100, 100)
        zoomed = 0
        t:registerScriptHandler(function() zoomed = zoomed + 1 end, 1)
        t:setZoomScale(2)
        return zoomed)"),
              "0");

    // Released with the script engine's states while the view lives: the view calls it no more.
    ASSERT_EQ(eval("kept = scriptedTable(30, 320, 200) kept:retain() return stats.made"), "5");
    // Drops the Lua-side states while the table itself is still retained. The table must then stop
    // asking for rows and sending notices, not call into something already released.
    LuaObjectStates::getInstance()->clear();
    // The release balances the retain in the script before. The scene still holds the table, so
    // asking it for a cell afterwards is valid; with no data source the reload leaves no row 0.
    EXPECT_EQ(eval("stats.scrolled = 0 kept:setContentOffset({x = 0, y = -300}) kept:reloadData() "
                   "local n = stats.scrolled kept:release() return n .. ' ' .. tostring(kept:cellAtIndex(0))"),
              "0 nil");
}

TEST_F(ExtensionScriptTest, TappedCellsReachTheirHandler)
{
    // The table is a global because the scripts that follow, and the handler's record in stats,
    // outlive this chunk.
    ASSERT_EQ(eval("tapped = scriptedTable(10, 320, 200) return 'ok'"), "ok");
    // Row 0 fills the top 40 points of the view (y 160 to 200).
    began(100, 180);
    ended(100, 180);
    // 20 is 180 points below the top of the 200-point view, and 180 / 40 = 4.5, so this tap lands
    // in row 4.
    began(100, 20);
    ended(100, 20);
    EXPECT_EQ(eval("return table.concat(stats.touched, '; ')"), "mc.TableView 0; mc.TableView 4");
}

// A handler that takes the table off the screen (its only owner) while the table is still
// working in the call that asked it: the table lives until that call is over.
TEST_F(ExtensionScriptTest, HandlersThatDropTheirOwnTable)
{
    struct Case {
        const char* name;
        const char* hostile;   // registered on the table "t" after it is on screen
        const char* provoke;   // run after the pool has let go of the table
        bool touch;            // a tap on row 0 after "provoke"
    };
    // Each hostile handler removes the table from its parent in the middle of a different call.
    // Those asked for a cell or a count still return a usable answer, so the table goes on working
    // after it has lost its owner. The tap needs no script, as the touch itself provokes the
    // handler.
    const Case cases[] = {
        {"the scroll notice", "t:registerScriptHandler(function(v) v:removeFromParent() end, 0)",
         "t:setContentOffset({x = 0, y = -200})", false},
        {"the cell asked for", "t:registerScriptHandler(function(v, i) v:removeFromParent() return mc.TableViewCell:new() end, 7)",
         "t:reloadData()", false},
        {"the count asked for", "t:registerScriptHandler(function(v) v:removeFromParent() return 30 end, 8)",
         "t:reloadData()", false},
        {"the tapped cell", "t:registerScriptHandler(function(v, c) v:removeFromParent() end, 2)", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // t is a global, so the next scripts reach the same table and the last one can ask whether
        // its native object is gone.
        ASSERT_EQ(eval(std::string("t = scriptedTable(30, 320, 200) ") + c.hostile + " return 'ok'"), "ok");
        // The creation left a reference in the pool. Clearing it makes the scene the table's last
        // owner, so the removal inside the handler really would destroy it; without this the pool
        // would hide the problem.
        PoolManager::getInstance()->getCurrentPool()->clear();
        ASSERT_EQ(eval(std::string(c.provoke) + " return 'ok'"), "ok");
        if (c.touch) {
            began(100, 180);
            ended(100, 180);
        }
        // Releases whatever the pool took on during the call, so that the check below can tell
        // whether the table was destroyed. Surviving the call is half of the rule; not leaking
        // afterwards is the other half.
        PoolManager::getInstance()->getCurrentPool()->clear();
        EXPECT_EQ(eval("return tostring(lbind.isnull(t))"), "true");
    }
}

// Handlers that reload or rescroll their own table while the table is asking them.
TEST_F(ExtensionScriptTest, HandlersThatReloadTheirOwnTable)
{
    // The depth counter goes up before the nested call, because that call asks the same handler
    // again; without the limit of three the recursion would not end. Past the limit the handlers
    // behave normally, so the outer calls finish with the table changed beneath them. The
    // scrolling row moves to -40, -80 and -120 in turn. A result of ok says that the calls
    // returned without an error.
    const test::ScriptCase cases[] = {
        {"the scroll notice reloads",
         "local t = scriptedTable(30, 320, 200) local depth = 0 "
         "t:registerScriptHandler(function(v) if depth < 3 then depth = depth + 1 v:reloadData() end end, 0) "
         "t:setContentOffset({x = 0, y = -400}) return tostring(t:cellAtIndex(0) ~= nil or t:cellAtIndex(10) ~= nil)",
         "true"},
        {"the cell asked for reloads",
         "local t = scriptedTable(30, 320, 200) local depth = 0 "
         "t:registerScriptHandler(function(v, i) if depth < 3 then depth = depth + 1 v:reloadData() end "
         "return v:dequeueCell() or mc.TableViewCell:new() end, 7) "
         "t:reloadData() t:setContentOffset({x = 0, y = -400}) return 'ok'",
         "ok"},
        {"the cell asked for scrolls",
         "local t = scriptedTable(30, 320, 200) local depth = 0 "
         "t:registerScriptHandler(function(v, i) if depth < 3 then depth = depth + 1 v:setContentOffset({x = 0, y = -40 * depth}) end "
         "return v:dequeueCell() or mc.TableViewCell:new() end, 7) "
         "t:reloadData() return 'ok'",
         "ok"},
        {"the recycled cell reloads",
         "local t = scriptedTable(30, 320, 200) local depth = 0 "
         "t:registerScriptHandler(function(v, c) if depth < 3 then depth = depth + 1 v:reloadData() end end, 5) "
         "t:setContentOffset({x = 0, y = -400}) t:reloadData() return 'ok'",
         "ok"},
    };
    runCases(cases, std::size(cases));
}

TEST_F(ExtensionScriptTest, ControlEventsWithATwoBitValue)
{
    // A mask registers its handler once for each set bit, and the handler receives the whole value
    // sent. So 33 calls it twice with 33, while 32 calls it once. Registering for 1 after 3
    // replaces the handler of bit 0 and leaves that of bit 1. Unregistering 6, which is 2 + 4,
    // removes just the one for 2, so 1 and 4 still arrive. With 512 nothing is stored, not even
    // under the highest valid bit, 256.
    const test::ScriptCase cases[] = {
        // Bits 0 and 5 (values 1 and 32).
        {"one bit of the mask sent",
         "local c = mc.Control:create() calls = {} "
         "c:registerControlEventHandler(function(ctrl, v) calls[#calls + 1] = lbind.type(ctrl) .. ' ' .. v end, 33) "
         "c:sendActionsForControlEvents(32) return table.concat(calls, '; ')",
         "mc.Control 32"},
        {"both bits sent: each bit's handler once",
         "local c = mc.Control:create() calls = {} "
         "c:registerControlEventHandler(function(ctrl, v) calls[#calls + 1] = v end, 33) "
         "c:sendActionsForControlEvents(33) return table.concat(calls, ' ')",
         "33 33"},
        {"a later handler for bit 0 leaves bit 1 its own",
         "local c = mc.Control:create() calls = {} "
         "c:registerControlEventHandler(function(ctrl, v) calls[#calls + 1] = 'first ' .. v end, 3) "
         "c:registerControlEventHandler(function(ctrl, v) calls[#calls + 1] = 'second ' .. v end, 1) "
         "c:sendActionsForControlEvents(2) c:sendActionsForControlEvents(1) return table.concat(calls, '; ')",
         "first 2; second 1"},
        {"unregister removes the lowest bit of the mask only",
         "local c = mc.Control:create() calls = {} "
         "c:registerControlEventHandler(function(ctrl, v) calls[#calls + 1] = v end, 7) "
         "c:unregisterControlEventHandler(6) for _, v in ipairs({1, 2, 4}) do c:sendActionsForControlEvents(v) end "
         "return table.concat(calls, ' ')",
         "1 4"},
        {"a mask past bit 8 registers nothing",
         "local c = mc.Control:create() calls = {} "
         "c:registerControlEventHandler(function(ctrl, v) calls[#calls + 1] = v end, 512) "
         "c:sendActionsForControlEvents(512) c:sendActionsForControlEvents(256) return #calls",
         "0"},
        {"register with one argument", ERROR_OF("mc.Control:create():registerControlEventHandler(print)"),
         "test:1: mc.Control:registerControlEventHandler function of Control has wrong number of arguments: 1, was "
         "expecting 2\n"},
        {"unregister with none", ERROR_OF("mc.Control:create():unregisterControlEventHandler()"),
         "test:1: mc.Control:unregisterControlEventHandler function of Control  has wrong number of arguments: 0, was "
         "expecting 1\n"},
    };
    runCases(cases, std::size(cases));
    // A touched button: down (bit 0) and up inside (bit 5) through the dispatcher.
    ASSERT_EQ(eval(R"(
        button = mc.ControlButton:create('Go', 'DejaVu Sans', 20)
        button:setPosition({x = 100, y = 100})
        mc.Director:getInstance():getRunningScene():addChild(button)
        calls = {}
        button:registerControlEventHandler(function(ctrl, v) calls[#calls + 1] = v end, 1 + 32)
        return 'ok')"),
              "ok");
    // The button is centred here, so the press and the release both fall inside it. They arrive as
    // two separate events, first 1 and then 32, not as one value of 33.
    began(100, 100);
    ended(100, 100);
    EXPECT_EQ(eval("return table.concat(calls, ' ')"), "1 32");
}

} // namespace
} // namespace mica
