// The physics classes as scripts use them: shapes, bodies, joints, contacts and the world, the
// point-array functions, the world's queries and the contact handlers.
#include <gtest/gtest.h>

#include <string>

#include "LuaEngineSupport.h"
#include "core/event/EventDispatcher.h"
#include "core/frame/Director.h"
#include "physics/PhysicsWorld.h"
#include "scene/Scene.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"

namespace mica::test {
namespace {

/// The real script engine and a running physics scene, known to scripts as the global "scene".
/// Case tables run in Lua: each case is {name, function, expected} (the result's tostring) or
/// {name, function, error = "text the error contains"}.
class PhysicsBindingsTest : public LuaEngineTest {
protected:
    // Builds the fixture in a fixed order: a purged director, then the base class's script engine,
    // then the physics scene, and last the Lua globals, which need both the engine and the scene.
    // Each test therefore starts with an empty world of its own.
    void SetUp() override
    {
        // Drops whatever an earlier test left in the shared director before the engine is set up,
        // so no scene or listener is carried over.
        Director::getInstance()->purgeDirector();
        LuaEngineTest::SetUp();
        Director* director = Director::getInstance();
        // The contact tests add their listeners to this dispatcher, so it has to be enabled before
        // a simulation step can reach a script handler.
        director->getEventDispatcher()->setEnabled(true);
        scene = Scene::createWithPhysics();
        // A fatal assertion leaves SetUp here, before the null scene would be pushed and
        // dereferenced below; the test body is then skipped, but TearDown still runs.
        ASSERT_NE(scene, nullptr);
        director->pushScene(scene);
        // No main loop runs in these tests, so the switch to the pushed scene is made by hand
        // instead of waiting for a frame.
        director->setNextScene();
        world = scene->getPhysicsWorld();
        // Leaves the scene's script value on top of the stack, where lua_setglobal takes it and
        // pops it, so the stack is balanced again.
        object_to_luaval<Scene>(L, "mc.Scene", scene);
        lua_setglobal(L, "scene");
        // runCases wraps each case in pcall, so one failure doesn't hide the rest. Error texts are
        // searched as plain text, so dots and brackets match themselves. Results are compared
        // through tostring: the number 7 matches "7", and a function that returns nothing looks
        // the same as one that returns nil. Just the first result of a function is compared.
        // addBody sets the body and position before the node joins the scene, and returns the node
        // so that a test can follow its position.
        run(R"(
            function runCases(cases)
                local failures = {}
                for _, c in ipairs(cases) do
                    local ok, value = pcall(c[2])
                    if c.error then
                        if ok or not string.find(tostring(value), c.error, 1, true) then
                            failures[#failures + 1] = c[1] .. ": expected the error '" .. c.error .. "', got " ..
                                tostring(ok and "no error" or value)
                        end
                    elseif not ok then
                        failures[#failures + 1] = c[1] .. ": raised " .. tostring(value)
                    elseif tostring(value) ~= tostring(c[3]) then
                        failures[#failures + 1] = c[1] .. ": " .. tostring(value) .. " ~= " .. tostring(c[3])
                    end
                end
                return table.concat(failures, "\n")
            end
            function addBody(body, x, y)
                local node = mc.Node:create()
                node:setPhysicsBody(body)
                node:setPosition({x = x, y = y})
                scene:addChild(node)
                return node
            end
            function xy(p) return p.x .. "," .. p.y end
        )");
    }
    // Undoes SetUp in reverse: the scene goes with the director first, and the base class tears
    // down its part afterwards.
    void TearDown() override
    {
        Director::getInstance()->purgeDirector();
        LuaEngineTest::TearDown();
    }

    /// Runs the chunk (which defines "cases") and reports every failing case.
    void expectCases(const std::string& chunk)
    {
        // The call is appended to the chunk so that both compile as one piece of Lua. The newline
        // keeps it apart from a last line that might be a comment. A chunk that fails to compile
        // or raises outside a case yields "error: ..." instead of an empty string, so it fails the
        // expectation below as well.
        const std::string failures = eval(chunk + "\nreturn runCases(cases)");
        EXPECT_EQ(failures, "");
    }

    // Runs the code and returns its result as text, or "error: " and the message if it fails, so a
    // test can check both outcomes with string comparisons. The code must return a value; of
    // several, the last one is on top of the stack and is the one reported.
    std::string eval(const std::string& code)
    {
        if (luaL_dostring(L, code.c_str()) != 0) {
            // The message is copied into a std::string before the stack is cleared, because Lua
            // may collect the string once nothing on the stack refers to it.
            std::string message = lua_tostring(L, -1);
            // Clears the whole stack, not just this call's values, so eval must not be called
            // while a caller keeps something of its own there.
            lua_settop(L, 0);
            return "error: " + message;
        }
        std::string text;
        // Booleans are tested first because lua_tostring gives null for them. Nil gets its own
        // word, numbers and strings are converted, and a value with no string form, such as a
        // table or function, becomes "?".
        if (lua_isboolean(L, -1))
            text = lua_toboolean(L, -1) ? "true" : "false";
        else
            text = lua_isnil(L, -1) ? "nil" : (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_settop(L, 0);
        return text;
    }

    // Steps the world directly, without the director, by n fixed steps of 1/60 second. The
    // simulated time is thus independent of the machine's speed: frames(60) is one second,
    // frames(10) a sixth of one.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            world->update(1.0f / 60, false);
    }

    // A plain pointer that the fixture doesn't release; it is of no use once the director has been
    // purged.
    Scene* scene{nullptr};
    // Obtained from the scene and valid no longer than it. frames() dereferences it without a
    // check, so it can't be called after a test has set it to null.
    PhysicsWorld* world{nullptr};
};

// Checks that names and constants reached Lua, mostly without calling anything. Comparing a method
// with nil shows that a class has it, whether registered directly or inherited. For the contact
// class the two function values are compared, which shows that it shares the event's own
// getUserData.
TEST_F(PhysicsBindingsTest, RegistrationAndConstants)
{
    // The four separate debug bits must add up to the same 7 as DEBUGDRAW_ALL. The limit 1e308
    // lies just under the largest double, about 1.8e308, so an infinity cut down to the largest
    // float, about 3.4e38, would fail.
    expectCases(R"(
        cases = {
            {"DEBUGDRAW_ALL", function() return mc.PhysicsWorld.DEBUGDRAW_ALL end, 7},
            {"the other bits", function() return mc.PhysicsWorld.DEBUGDRAW_SHAPE + mc.PhysicsWorld.DEBUGDRAW_JOINT +
                mc.PhysicsWorld.DEBUGDRAW_CONTACT + mc.PhysicsWorld.DEBUGDRAW_NONE end, 7},
            {"infinity", function() return PHYSICS_INFINITY > 1e308 end, true},
            {"box inherits polygon", function() return mc.PhysicsShapeBox.getPointsCount ~= nil end, true},
            {"box getPoints added", function() return mc.PhysicsShapeBox.getPoints ~= nil end, true},
            {"polygon create added", function() return mc.PhysicsShapePolygon.create ~= nil end, true},
            {"filtered listener inherits the handler", function()
                return mc.EventListenerPhysicsContactWithGroup.registerScriptHandler ~= nil end, true},
            {"contact is an event", function() return mc.PhysicsContact.getUserData == mc.EventCustom.getUserData end, true},
            {"joint kinds", function() return mc.PhysicsJointSpring.getBodyA ~= nil and mc.PhysicsJointMotor.construct ~= nil end, true},
            {"debug draw is a type", function() return mc.PhysicsDebugDraw ~= nil end, true},
        }
    )");
}

// Masks are signed 32-bit values in the engine, while Lua numbers are doubles. Values from 2^31 up
// to 2^32 - 1 keep their bit pattern and read back negative: 4294967294 - 4294967296 = -2, and
// 2147483648 becomes -2147483648. Beyond 32 bits the value is clamped instead, so 2^40 reads back
// as 2147483647.
TEST_F(PhysicsBindingsTest, Shapes)
{
    // A material table with missing fields sets those fields to 0 instead of keeping the old
    // values: {friction = 0.2} turns the restitution of 0.5 into 0. The default material is read
    // into m before that case changes the circle. Point indices count from 0, so a box accepts 0
    // to 3 and refuses 4 and -1. The type codes are joined as text: 1, 2 and 5 give "125".
    expectCases(R"(
        local circle = mc.PhysicsShapeCircle:create(10)
        local m = circle:getMaterial()
        local box = mc.PhysicsShapeBox:create({width = 4, height = 2})
        local edgeBox = mc.PhysicsShapeEdgeBox:create({width = 4, height = 2})
        local masked = mc.PhysicsShapeCircle:create(1)
        local function mask(v) masked:setCategoryBitmask(v) return masked:getCategoryBitmask() end
        local function contactMask(v) masked:setContactTestBitmask(v) return masked:getContactTestBitmask() end
        cases = {
            {"circle type", function() return lbind.type(circle) end, "mc.PhysicsShapeCircle"},
            {"radius", function() return circle:getRadius() end, 10},
            {"default material", function() return m.density .. "," .. m.restitution .. "," .. m.friction end, "0,0.5,0.5"},
            {"centred", function() return xy(circle:getOffset()) end, "0,0"},
            {"type codes", function() return circle:getType() .. box:getType() .. edgeBox:getType() end, "125"},
            {"partial material", function()
                circle:setMaterial({friction = 0.2})
                local n = circle:getMaterial()
                return n.density .. "," .. n.restitution .. "," .. string.format("%.1f", n.friction) end, "0,0,0.2"},
            {"no body", function() return circle:getBody() end, nil},
            {"contains", function() return box:containsPoint({x = 1, y = 0.5}) end, true},
            {"box size", function() local s = box:getSize() return s.width .. "x" .. s.height end, "4x2"},
            {"box point", function() return box:getPointsCount() end, 4},
            {"box getPoint in range", function() return type(box:getPoint(3).x) end, "number"},
            {"mask -1", function() return mask(-1) end, -1},
            {"mask 0xFFFFFFFF keeps bit 31", function() return mask(4294967295) end, -1},
            {"mask 0x80000000", function() return mask(2147483648) end, -2147483648},
            {"mask past 32 bits saturates", function() return mask(2 ^ 40) end, 2147483647},
            {"contact mask 0xFFFFFFFE", function() return contactMask(4294967294) end, -2},
            {"circle area", function() return string.format("%.2f", mc.PhysicsShapeCircle:calculateArea(1)) end, "3.14"},
            {"edge segment points", function()
                local s = mc.PhysicsShapeEdgeSegment:create({x = 0, y = 0}, {x = 3, y = 4})
                return type(s:getPointA().x) .. type(s:getPointB().y) end, "numbernumber"},
            {"edge segment with one point", function() mc.PhysicsShapeEdgeSegment:create({x = 0, y = 0}) end,
                error = "mc.PhysicsShapeEdgeSegment:create has wrong number of arguments: 1, was expecting 2\n "},
            {"circle create without arguments", function() mc.PhysicsShapeCircle:create() end,
                error = "mc.PhysicsShapeCircle:create has wrong number of arguments: 0, was expecting 1"},
            {"getPoint past the end", function() return box:getPoint(4) end,
                error = "invalid arguments in function 'lua_mica_physics_PhysicsShapePolygon_getPoint'"},
            {"getPoint negative", function() return box:getPoint(-1) end,
                error = "invalid arguments in function 'lua_mica_physics_PhysicsShapePolygon_getPoint'"},
            {"shape method on a body", function() return mc.PhysicsShape.getRadius end, nil},
            {"self of another type", function() return mc.PhysicsShape.getMass(mc.Node:create()) end,
                error = "invalid 'self'"},
        }
    )");
}

// Covers the functions that take or return Lua arrays of points. Arguments of a wrong type make
// them return no value at all, whereas a wrong argument count raises an error. The cases tell "no
// value" from nil with select("#", ...), which gives 0 for the first and 1 for the second; the
// comparison in runCases alone could not.
TEST_F(PhysicsBindingsTest, PointArrays)
{
    // The sign of the area follows the winding: the unit square is 1 clockwise and -1
    // counter-clockwise. Recentring moves the polygon's centre to the given point, or to the
    // origin without one: the corner (0,0) of a square centred on (0.5,0.5) goes to (-0.5,-0.5),
    // and with the centre (10,0) to (9.5,-0.5). Default density differs by route: 0 for a shape
    // made directly, 0.1 for one made through a body. The spaces and line breaks ending the error
    // texts are part of what is matched.
    expectCases(R"(
        local cw = {{x = 0, y = 0}, {x = 0, y = 1}, {x = 1, y = 1}, {x = 1, y = 0}}
        local ccw = {{x = 0, y = 0}, {x = 1, y = 0}, {x = 1, y = 1}, {x = 0, y = 1}}
        local function points(t)
            local parts = {}
            for i, p in ipairs(t) do parts[i] = xy(p) end
            return table.concat(parts, " ")
        end
        cases = {
            {"area clockwise", function() return mc.PhysicsShapePolygon:calculateArea(cw) end, 1},
            {"area counter-clockwise", function() return mc.PhysicsShapePolygon:calculateArea(ccw) end, -1},
            {"centre", function() return xy(mc.PhysicsShape:getPolyonCenter(cw)) end, "0.5,0.5"},
            {"recentred", function() return points(mc.PhysicsShape:recenterPoints(cw)) end,
                "-0.5,-0.5 -0.5,0.5 0.5,0.5 0.5,-0.5"},
            {"recentred on a centre", function() return points(mc.PhysicsShape:recenterPoints(cw, {x = 10, y = 0})) end,
                "9.5,-0.5 9.5,0.5 10.5,0.5 10.5,-0.5"},
            {"moment", function() return mc.PhysicsShapePolygon:calculateMoment(1, cw) > 0 end, true},
            {"moment of an infinite mass", function() return mc.PhysicsShapePolygon:calculateMoment(PHYSICS_INFINITY, cw) end,
                PHYSICS_INFINITY},
            {"moment with a bad mass", function() return select("#", mc.PhysicsShapePolygon:calculateMoment("x", cw)) end, 0},
            {"polygon shape", function()
                local s = mc.PhysicsShapePolygon:create(cw)
                return lbind.type(s) .. " " .. #s:getPoints() .. " " .. s:getDensity() end, "mc.PhysicsShapePolygon 4 0"},
            {"box corners", function() return #mc.PhysicsShapeBox:create({width = 2, height = 2}):getPoints() end, 4},
            {"edge box corners", function() return #mc.PhysicsShapeEdgeBox:create({width = 2, height = 2}):getPoints() end, 4},
            {"edge polygon", function() return #mc.PhysicsShapeEdgePolygon:create(cw):getPoints() end, 4},
            {"edge chain", function()
                local s = mc.PhysicsShapeEdgeChain:create(cw, {density = 1}, 2)
                return lbind.type(s) .. " " .. s:getPointsCount() .. " " .. #s:getPoints() end, "mc.PhysicsShapeEdgeChain 4 4"},
            {"body polygon default material", function()
                local b = mc.PhysicsBody:createPolygon(cw)
                return string.format("%.1f", b:getFirstShape():getDensity()) .. " " .. lbind.type(b:getFirstShape()) end,
                "0.1 mc.PhysicsShapePolygon"},
            {"body polygon partial material", function()
                local s = mc.PhysicsBody:createPolygon(cw, {density = 2}, {x = 1, y = 1}):getFirstShape()
                return s:getRestitution() .. "," .. s:getFriction() end, "0,0"},
            {"edge chain border that is no number", function()
                return select("#", mc.PhysicsBody:createEdgeChain(cw, {density = 1}, "wide")) end, 0},
            {"edge polygon body", function() return lbind.type(mc.PhysicsBody:createEdgePolygon(cw)) end, "mc.PhysicsBody"},
            {"a number among the points", function()
                return select("#", mc.PhysicsBody:createPolygon({{x = 0, y = 0}, 5, {x = 1, y = 1}})) end, 0},
            {"not a table", function() return select("#", mc.PhysicsShape:getPolyonCenter(3)) end, 0},
            {"wrong count", function() mc.PhysicsBody:createPolygon() end,
                error = "createPolygon has wrong number of arguments: 0, was expecting 1\n "},
            {"calculateMoment count", function() mc.PhysicsShapePolygon:calculateMoment(1) end,
                error = "calculateMoment has wrong number of arguments: 1, was expecting 2\n "},
            {"getPoints count", function() mc.PhysicsShapeBox:create({width = 1, height = 1}):getPoints(1) end,
                error = "getPoints has wrong number of arguments: 1, was expecting 0 \n"},
        }
    )");
}

// An empty table is a valid array of no points, not a bad argument. A count of 1 from select shows
// that the call got past its argument checks and returned one value; it would also be 1 for nil,
// so these cases don't claim that a usable body or shape came back. Area and recentring have plain
// answers for no points: 0 and an empty table.
TEST_F(PhysicsBindingsTest, EmptyPointTablesReachTheEngineWithoutHarm)
{
    expectCases(R"(
        cases = {
            {"polygon body", function() return select("#", mc.PhysicsBody:createPolygon({})) end, 1},
            {"edge chain body", function() return select("#", mc.PhysicsBody:createEdgeChain({})) end, 1},
            {"edge polygon shape", function() return select("#", mc.PhysicsShapeEdgePolygon:create({})) end, 1},
            {"area", function() return mc.PhysicsShapePolygon:calculateArea({}) end, 0},
            {"recentred", function() return #mc.PhysicsShape:recenterPoints({}) end, 0},
        }
    )");
}

// Covers bodies from their creation to their place in the scene. The cases share one circle body
// that stays outside the scene, which is why its world is nil; cases that add or remove shapes
// make a body of their own so that their counts start from zero.
TEST_F(PhysicsBindingsTest, Bodies)
{
    // A body without shapes doesn't keep a mask: after setting 1 it still reads -1. In the removal
    // case two shapes are added, the one tagged 7 goes first and leaves 1, then the other is
    // removed by handle and leaves 0, which joined gives "10". Densities are formatted to one
    // decimal so that rounding in the stored value can't break the comparison.
    expectCases(R"(
        local body = mc.PhysicsBody:createCircle(5)
        cases = {
            {"create forms", function()
                return lbind.type(mc.PhysicsBody:create()) .. lbind.type(mc.PhysicsBody:create(2)) ..
                    lbind.type(mc.PhysicsBody:create(2, 3)) end, "mc.PhysicsBodymc.PhysicsBodymc.PhysicsBody"},
            {"create with three numbers", function() mc.PhysicsBody:create(1, 2, 3) end,
                error = "mc.PhysicsBody:create has wrong number of arguments: 3, was expecting 2"},
            {"create with a word", function() mc.PhysicsBody:create("heavy") end,
                error = "invalid arguments in function 'mc.PhysicsBody:create': argument #1 must be number, got string"},
            {"body material default", function()
                local s = body:getFirstShape()
                return string.format("%.1f,%.1f,%.1f", s:getDensity(), s:getRestitution(), s:getFriction()) end, "0.1,0.5,0.5"},
            {"impulse with a bad offset", function() body:applyImpulse({x = 1, y = 0}, 3) end,
                error = "invalid arguments in function 'mc.PhysicsBody:applyImpulse': argument #2 must be table {x, y}, got number"},
            {"no world yet", function() return body:getWorld() end, nil},
            {"no shape with the tag", function() return body:getShape(99) end, nil},
            {"no joints", function() return #body:getJoints() end, 0},
            {"masks before any shape", function()
                local b = mc.PhysicsBody:create()
                b:setCategoryBitmask(1)
                return b:getCategoryBitmask() .. " " .. #b:getShapes() .. " " .. tostring(b:getFirstShape()) end, "-1 0 nil"},
            {"shapes by type", function()
                local b = mc.PhysicsBody:create()
                b:addShape(mc.PhysicsShapeBox:create({width = 1, height = 1}))
                local added = b:addShape(mc.PhysicsShapeCircle:create(1))
                local list = b:getShapes()
                return lbind.type(added) .. " " .. lbind.type(list[1]) .. " " .. #list end,
                "mc.PhysicsShapeCircle mc.PhysicsShapeBox 2"},
            {"addShape of nil", function() return mc.PhysicsBody:create():addShape(nil) end, nil},
            {"remove by tag and by shape", function()
                local b = mc.PhysicsBody:create()
                local a = b:addShape(mc.PhysicsShapeCircle:create(1))
                a:setTag(7)
                local c = b:addShape(mc.PhysicsShapeCircle:create(2))
                b:removeShape(7)
                local afterTag = #b:getShapes()
                b:removeShape(c, false)
                return afterTag .. #b:getShapes() end, "10"},
            {"mask of the body wraps", function() body:setCollisionBitmask(4294967295) return body:getCollisionBitmask() end, -1},
            {"node", function() return lbind.type(addBody(mc.PhysicsBody:create(), 0, 0):getPhysicsBody():getNode()) end,
                "mc.Node"},
            {"world once in the scene", function()
                local b = mc.PhysicsBody:create()
                addBody(b, 0, 0)
                return lbind.type(b:getWorld()) end, "mc.PhysicsWorld"},
        }
    )");
}

// Checks that a script's handle to a joint stops working when the engine destroys the joint,
// whichever way that happens: by an explicit destroy, by removal from the world with destruction,
// or together with one of its bodies. Using the old handle then raises an error instead of
// reaching the dead object.
TEST_F(PhysicsBindingsTest, JointsAndTheirStaleHandles)
{
    // Both bodies are put in the scene first, because a:getWorld() must give a world for the later
    // addJoint calls. At 20 apart with a radius of 5 they don't overlap. A joint is listed on its
    // body as soon as it is constructed, while its world stays nil until addJoint. The cases
    // before "in the world and listed" destroy the joints they make, so that a:getJoints()[1] is
    // the new spring. removeJoint with false keeps the joint usable; without that argument it is
    // destroyed.
    expectCases(R"(
        local a, b = mc.PhysicsBody:createCircle(5), mc.PhysicsBody:createCircle(5)
        addBody(a, 0, 0)
        addBody(b, 20, 0)
        local world = a:getWorld()
        cases = {
            {"pin", function()
                local j = mc.PhysicsJointPin:construct(a, b, {x = 10, y = 0})
                local text = lbind.type(j) .. " " .. tostring(j:getWorld()) .. " " .. #a:getJoints()
                mc.PhysicsJoint:destroy(j)
                return text end, "mc.PhysicsJointPin nil 1"},
            {"limit with five arguments", function() mc.PhysicsJointLimit:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}, 1) end,
                error = "mc.PhysicsJointLimit:construct has wrong number of arguments: 5, was expecting 4"},
            {"rotary limit short form", function()
                local j = mc.PhysicsJointRotaryLimit:construct(a, b)
                local text = j:getMin() .. "," .. j:getMax()
                mc.PhysicsJoint:destroy(j)
                return text end, "0,0"},
            {"fixed with a table", function() mc.PhysicsJointFixed:construct(a, {}, {x = 0, y = 0}) end,
                error = "invalid arguments in function 'lua_mica_physics_PhysicsJointFixed_construct'"},
            {"nil body", function() mc.PhysicsJointPin:construct(a, nil, {x = 0, y = 0}) end,
                error = "lua_mica_physics_PhysicsJointPin_construct"},
            {"destroy of a non-joint", function() mc.PhysicsJoint:destroy(3) end,
                error = "invalid arguments in function 'lua_mica_physics_PhysicsJoint_destroy'"},
            {"destroy of nil", function() mc.PhysicsJoint:destroy(nil) end, error = "lua_mica_physics_PhysicsJoint_destroy"},
            {"destroyed joint", function()
                local j = mc.PhysicsJointDistance:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0})
                mc.PhysicsJoint:destroy(j)
                return j:getDistance() end, error = "invalid 'self'"},
            {"second destroy", function()
                local j = mc.PhysicsJointGear:construct(a, b, 0, 1)
                mc.PhysicsJoint:destroy(j)
                mc.PhysicsJoint:destroy(j) end, error = "lua_mica_physics_PhysicsJoint_destroy"},
            {"in the world and listed", function()
                local j = mc.PhysicsJointSpring:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}, 10, 1)
                world:addJoint(j)
                local text = lbind.type(j:getWorld()) .. " " .. lbind.type(a:getJoints()[1])
                world:removeJoint(j, false)
                text = text .. " " .. tostring(j:getWorld())
                mc.PhysicsJoint:destroy(j)
                return text end, "mc.PhysicsWorld mc.PhysicsJointSpring nil"},
            {"removed from the world with destruction", function()
                local j = mc.PhysicsJointMotor:construct(a, b, 1)
                world:addJoint(j)
                world:removeJoint(j)
                return j:getRate() end, error = "invalid 'self'"},
            {"gone with its body", function()
                local c = mc.PhysicsBody:createCircle(1)
                addBody(c, 50, 0)
                local j = mc.PhysicsJointRatchet:construct(a, c, 0, 1)
                world:addJoint(j)
                world:removeBody(c)
                return j:getPhase() end, error = "invalid 'self'"},
            {"addJoint of nil", function() world:addJoint(nil) end, error = "lua_mica_physics_PhysicsWorld_addJoint"},
        }
    )");
}

// Covers the world's settings, its lookups and the argument checks of its queries. Refused
// settings leave the earlier value in place: a rate of 0 after 3 reads 3, and a speed of -1 after
// 2 reads 2.
TEST_F(PhysicsBindingsTest, World)
{
    // The cases run in order and share the body tagged 5, so the one that removes it has to stay
    // behind the lookups. The box is 10 wide around (100,100), so it covers 95 to 105 on both axes
    // and the queried point lies inside. Points and rectangles need named fields: {0, 0} has
    // neither x nor y and is refused instead of being read by position.
    expectCases(R"(
        local world = scene:getPhysicsWorld()
        local body = mc.PhysicsBody:createBox({width = 10, height = 10})
        body:setTag(5)
        addBody(body, 100, 100)
        cases = {
            {"same scene value", function() return world:getScene() == scene and world:getScene() == world:getScene() end, true},
            {"update rate 0 ignored", function() world:setUpdateRate(3) world:setUpdateRate(0) return world:getUpdateRate() end, 3},
            {"negative speed ignored", function() world:setSpeed(2) world:setSpeed(-1) return world:getSpeed() end, 2},
            {"debug mask", function() world:setDebugDrawMask(mc.PhysicsWorld.DEBUGDRAW_ALL) return world:getDebugDrawMask() end, 7},
            {"gravity", function() world:setGravity({x = 0, y = -10}) return xy(world:getGravity()) end, "0,-10"},
            {"body by tag", function() return world:getBody(5) == body end, true},
            {"no body with the tag", function() return world:getBody(6) end, nil},
            {"bodies", function() return lbind.type(world:getAllBodies()[1]) end, "mc.PhysicsBody"},
            {"nothing at an empty point", function() return #world:getShapes({x = -500, y = -500}) end, 0},
            {"shape at the body", function() return lbind.type(world:getShape({x = 100, y = 100})) end, "mc.PhysicsShapeBox"},
            {"removeBody with a word", function() world:removeBody("five") end,
                error = "invalid arguments in function 'mc.PhysicsWorld:removeBody': argument #1 must be number, got string"},
            {"removeBody by tag", function() world:removeBody(5) return world:getBody(5) end, nil},
            {"rayCast with two arguments", function() world:rayCast(function() end, {x = 0, y = 0}) end,
                error = "rayCast has wrong number of arguments: 2, was expecting 3 \n"},
            {"rayCast from an array", function() world:rayCast(function() end, {0, 0}, {x = 1, y = 1}) end,
                error = "invalid arguments in function 'mc.PhysicsWorld:rayCast': argument #2 must be table {x, y}, "
                    .. "got a table with none of those fields"},
            {"queryRect of an array", function() world:queryRect(function() end, {0, 0, 9, 9}) end,
                error = "invalid arguments in function 'mc.PhysicsWorld:queryRect': argument #2 must be table "
                    .. "{x, y, width, height}, got a table with none of those fields"},
        }
    )");
}

// A script may keep the world's handle longer than the scene lives. This destroys the scene under
// such a handle and expects an error from both a plain getter and rayCast.
TEST_F(PhysicsBindingsTest, WorldHandleIsDetachedWithItsScene)
{
    // The handle is stored in a global, since a local would end with this chunk and the later eval
    // calls could not see it.
    run("world = scene:getPhysicsWorld()");
    EXPECT_EQ(eval("return world:getSpeed()"), "1");
    Director::getInstance()->purgeDirector();
    // References waiting in the autorelease pool could keep the scene and its world alive after
    // the purge, so they are dropped before the handle is tried.
    PoolManager::getInstance()->getCurrentPool()->clear();
    // Both pointers refer to objects that are gone by now, so they are cleared to keep the rest of
    // the test from using them.
    scene = nullptr;
    world = nullptr;
    EXPECT_NE(eval("return world:getSpeed()").find("invalid 'self'"), std::string::npos);
    EXPECT_NE(eval("return world:rayCast(function() end, {x=0,y=0}, {x=1,y=1})").find("invalid 'self'"), std::string::npos);
}

/// Three boxes fall onto a floor: begin and separate handlers count events, a ray finds them, and
/// a pre-solve record kept past its handler is refused.
TEST_F(PhysicsBindingsTest, FallingBoxesContactsAndQueries)
{
    // The boxes start at x = -40, 0 and 40, which leaves gaps of 30 between them, so they touch
    // the floor but not each other. Kinds 53 to 56 register the begin, pre-solve, post-solve and
    // separate handlers, which see the event codes 1 to 4. Begin returns true and pre-solve
    // returns 1 to accept the contact. The variables are globals because the checks below run as
    // separate chunks.
    run(R"(
        world = scene:getPhysicsWorld()
        world:setGravity({x = 0, y = -500})
        floor = mc.PhysicsBody:createEdgeSegment({x = -200, y = 0}, {x = 200, y = 0})
        floor:setContactTestBitmask(0xFFFFFFFF)
        addBody(floor, 0, 0)
        boxes = {}
        for i = 1, 3 do
            local b = mc.PhysicsBody:createBox({width = 10, height = 10})
            b:setContactTestBitmask(-1)
            addBody(b, (i - 2) * 40, 30)
            boxes[i] = b
        end
        counts = {begin = 0, separate = 0, pre = 0, post = 0}
        codes = {}
        listener = mc.EventListenerPhysicsContact:create()
        listener:registerScriptHandler(function(contact)
            counts.begin = counts.begin + 1
            codes.begin = contact:getEventCode()
            codes.beginData = contact:getContactData().POINT_MAX
            codes.preData = tostring(contact:getPreContactData())
            return true
        end, 53)
        listener:registerScriptHandler(function(contact, solve)
            counts.pre = counts.pre + 1
            kept = solve
            codes.pre = contact:getEventCode() .. lbind.type(solve)
            return 1
        end, 54)
        listener:registerScriptHandler(function(contact, solve)
            counts.post = counts.post + 1
            keptPost = solve
            codes.post = contact:getEventCode()
        end, 55)
        listener:registerScriptHandler(function(contact)
            counts.separate = counts.separate + 1
            codes.separate = contact:getEventCode()
        end, 56)
        -- A kind outside the contact kinds does nothing.
        listener:registerScriptHandler(function() error("never") end, 0)
        mc.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
    )");
    // Each box's lower edge starts at 25, and under a gravity of 500 it needs about sqrt(2 * 25 /
    // 500) = 0.32 seconds to reach the floor. One second leaves time to land and come to rest.
    frames(60);
    // One begin event for each box with the floor; a higher count would mean that a box had
    // bounced off and landed again, or had touched its neighbour.
    EXPECT_EQ(eval("return counts.begin"), "3");
    // Three values joined: event code 1, POINT_MAX 4, and nil because no earlier contact data
    // exists when a contact begins.
    EXPECT_EQ(eval("return codes.begin .. codes.beginData .. codes.preData"), "14nil");
    EXPECT_EQ(eval("return codes.pre .. ' ' .. codes.post"), "2mc.PhysicsContactPreSolve 3");
    EXPECT_EQ(eval("return counts.separate"), "0");
    // The solve records are valid just while their handler runs. The script kept them in globals,
    // and using them afterwards has to raise an error.
    EXPECT_NE(eval("return kept:getFriction()").find("invalid 'self'"), std::string::npos);
    EXPECT_NE(eval("return keptPost:getRestitution()").find("invalid 'self'"), std::string::npos);

    // A ray across the resting boxes, seen whole while the function says true, once when it says
    // nothing; a ray with a bad end calls nothing.
    EXPECT_EQ(eval(R"(
        local all, first, bad = {}, 0, 0
        world:rayCast(function(w, hit)
            all[#all + 1] = lbind.type(hit.shape) .. string.format("%.1f", hit.normal.x)
            return true
        end, {x = -300, y = 5}, {x = 300, y = 5})
        world:rayCast(function() first = first + 1 end, {x = -300, y = 5}, {x = 300, y = 5})
        world:rayCast(function() bad = bad + 1 end, {x = -300, y = 5}, 7)
        return #all .. " " .. all[1] .. " " .. first .. " " .. bad
    )"),
              "3 mc.PhysicsShapeBox-1.0 1 0");
    // The resting boxes span y from 0 to 10, so the point (0,5) hits the middle one and the
    // rectangle from y = 3 to 23 meets all three: 1 + 3 = 4 names. The floor at y = 0 lies below
    // the rectangle. The last query's function raises an error, yet the chunk goes on and returns
    // its list, so an error in a query function doesn't reach the calling script.
    EXPECT_EQ(eval(R"(
        local found = {}
        world:queryPoint(function(w, shape) found[#found + 1] = lbind.type(shape) return true end, {x = 0, y = 5})
        world:queryRect(function(w, shape) found[#found + 1] = lbind.type(shape) return true end,
            {x = -100, y = 3, width = 200, height = 20})
        world:queryRect(function(w, shape) error("stop here") end, {x = -100, y = 3, width = 200, height = 20})
        return table.concat(found, " ")
    )"),
              "mc.PhysicsShapeBox mc.PhysicsShapeBox mc.PhysicsShapeBox mc.PhysicsShapeBox");

    // Lifted off the floor, the boxes separate from it.
    run("for _, b in ipairs(boxes) do b:setVelocity({x = 0, y = 2000}) end");
    // At a speed of 2000 the boxes rise by more than 300 in these ten steps, far enough to end all
    // three contacts with the floor.
    frames(10);
    EXPECT_EQ(eval("return counts.separate .. ' ' .. codes.separate"), "3 4");
}

// A begin handler that returns nothing rejects the contact, so the box falls through the floor.
// This is the counterpart of the falling boxes above, whose handler returns true and which come to
// rest.
TEST_F(PhysicsBindingsTest, BeginHandlerThatAnswersNothingLetsBodiesPass)
{
    // The listener is made for this pair of bodies, and its begin handler is an empty function.
    // Floor, box, node and listener are globals, as the checks after the simulation use them from
    // other chunks.
    run(R"(
        world = scene:getPhysicsWorld()
        world:setGravity({x = 0, y = -500})
        floor = mc.PhysicsBody:createEdgeSegment({x = -200, y = 0}, {x = 200, y = 0})
        floor:setContactTestBitmask(-1)
        addBody(floor, 0, 0)
        box = mc.PhysicsBody:createBox({width = 10, height = 10})
        box:setContactTestBitmask(-1)
        node = addBody(box, 0, 30)
        listener = mc.EventListenerPhysicsContactWithBodies:create(floor, box)
        listener:registerScriptHandler(function() end, 53)
        mc.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
    )");
    frames(60);
    // A box held by the floor would rest at about y = 5. In free fall it drops about 500 / 2 = 250
    // in one second, from 30 to roughly -220, so the limit of -10 separates the two outcomes
    // clearly.
    EXPECT_EQ(eval("return node:getPositionY() < -10"), "true");
    // The pair matches in either order of its shapes, while a circle that belongs to neither body
    // doesn't match. A nil shape, a group that isn't a number and a missing handler kind all raise
    // errors.
    expectCases(R"(
        local other = mc.PhysicsShapeCircle:create(1)
        cases = {
            {"hitTest in either order", function()
                return listener:hitTest(box:getFirstShape(), floor:getFirstShape()) end, true},
            {"hitTest of another shape", function() return listener:hitTest(other, floor:getFirstShape()) end, false},
            {"hitTest of nil", function() listener:hitTest(nil, other) end, error = "hitTest"},
            {"group listener from a word", function() mc.EventListenerPhysicsContactWithGroup:create("x") end,
                error = "invalid arguments in function 'lua_mica_physics_EventListenerPhysicsContactWithGroup_create'"},
            {"registerScriptHandler count", function() listener:registerScriptHandler(function() end) end,
                error = "'registerScriptHandler' has wrong number of arguments: 1, was expecting 2\n"},
        }
    )");
}

} // namespace
} // namespace mica::test
