// The fast tile map as scripts see it ("mcexp.TMXTiledMap", "mcexp.TMXLayer" and the hand-written
// getTileGIDAt), with a GL context for its textures and buffers.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "TileMapGLFixture.h"
#include "effects/FastTMXLayer.h"
#include "effects/FastTMXTiledMap.h"
#include "scripting/LuaTestSupport.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"

namespace mica::test {
namespace {

// A 3x2 map over the fixture's tileset (GIDs 1 2 3 / 4 0 1; 1 red, 2 green, 3 blue, 4 white), with
// properties on the map, the layer and tile 5, and an object group.
constexpr const char* kMapXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.0" orientation="orthogonal" width="3" height="2" tilewidth="16" tileheight="16">
 <properties><property name="level" value="two"/></properties>
 <tileset firstgid="1" name="t" tilewidth="16" tileheight="16">
  <image source="tiles.png" width="32" height="32"/>
  <tile id="4"><properties><property name="solid" value="yes"/></properties></tile>
 </tileset>
 <layer name="ground" width="3" height="2">
  <properties><property name="depth" value="1"/></properties>
  <data encoding="base64">AQAAAAIAAAADAAAABAAAAAAAAAABAAAA</data>
 </layer>
 <objectgroup name="things">
  <object name="door" x="16" y="0" width="16" height="16"/>
 </objectgroup>
</map>)";

// The argument has to be a string literal, because the macro builds the script by joining adjacent
// literals. The wrapped function returns nothing, so a call that raises no error leaves e as nil,
// and the case then yields "nil" instead of a message.
#define ERROR_OF(call) "local ok, e = pcall(function() " call " end) return e"

// Joins the GL fixture to a Lua state and leaves three things for the scripts in globals: the
// source text in xml, the resource folder in res, and a fresh map with its layer in map and layer.
// Each test gets its own set, but the cases inside one test share it, so a change made by one case
// is seen by the cases after it.
class FastTileMapScriptTest : public TileMapGLFixture, public ScriptStack {
protected:
    void SetUp() override
    {
        // The GL side comes up first because creating the map below needs a context for its
        // texture.
        TileMapGLFixture::SetUp();
        openScriptStack();
        lua_pushstring(L, resources.c_str());
        lua_setglobal(L, "res");
        lua_pushstring(L, kMapXml);
        lua_setglobal(L, "xml");
        // The map and layer are stored as Lua globals, without local, so later chunks can reach
        // them. A failed assertion here keeps the test body from running with nil globals.
        ASSERT_EQ(eval("map = mcexp.TMXTiledMap:createWithXML(xml, res) layer = map:getLayer('ground') return lbind.type(layer)"),
                  "mcexp.TMXLayer");
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the scripts let go of their objects while
        // the GL fixture is still standing.
        closeScriptStack();
        TileMapGLFixture::TearDown();
    }

    // Gives the C++ object behind the script's map, for drawing it. The pointer carries no
    // reference of its own, so it is good only as long as something else, such as the Lua global,
    // keeps the map alive.
    experimental::TMXTiledMap* globalMap()
    {
        lua_getglobal(L, "map");
        auto* map = detail::objectFromAddress<experimental::TMXTiledMap>(detail::luaObjectAddress(L, -1));
        // Clears the whole stack and not just the pushed global, so nothing a caller still needs
        // may be on it.
        lua_settop(L, 0);
        return map;
    }
};

// Covers reading and replacing the records of the map and layer, the factories with their argument
// counts, and the self check. Map and layer are both nodes, yet a map object is still refused as
// self by a layer method.
TEST_F(FastTileMapScriptTest, MapsLayersAndProperties)
{
    // Order matters, since setProperties and setObjectGroups replace what the XML gave: after
    // {speed = 2} the old "level" is gone and reads nil. GID 5 is the tile with id 4, because ids
    // count from firstgid 1. Position (1, 0) is 16,16: one 16-point column across, and the top one
    // of two rows, so (2 - 0 - 1) * 16 up. The child count of 1 is the layer alone, as the object
    // group is no node of the map.
    const ScriptCase cases[] = {
        {"a file that is not there", "return mcexp.TMXTiledMap:create('none.tmx')", "nil"},
        {"create is static", ERROR_OF("mcexp.TMXTiledMap:create()"),
         "test:1: mcexp.TMXTiledMap:create has wrong number of arguments: 0, was expecting 1\n "},
        {"createWithXML takes two", ERROR_OF("mcexp.TMXTiledMap:createWithXML(xml)"),
         "test:1: mcexp.TMXTiledMap:createWithXML has wrong number of arguments: 1, was expecting 2\n "},
        {"a map is a node", "return lbind.type(map) .. ' ' .. tostring(layer:getParent() == map) .. ' ' .. map:getChildrenCount()",
         "mcexp.TMXTiledMap true 1"},
        {"a layer no map has", "return map:getLayer('sky')", "nil"},
        {"sizes and orientation",
         "return map:getMapSize().width .. 'x' .. map:getMapSize().height .. ' ' .. map:getTileSize().width .. ' ' .. map:getMapOrientation()",
         "3x2 16 0"},
        {"properties", "local missing = map:getProperty('speed') map:setProperties({speed = 2}) "
                       "return tostring(missing) .. ' ' .. map:getProperty('speed') .. ' ' .. tostring(map:getProperty('level'))",
         "nil 2 nil"},
        {"a tile's properties", "return map:getPropertiesForGID(5).solid .. ' ' .. tostring(map:getPropertiesForGID(1))", "yes nil"},
        {"object groups are the core's class",
         "local g = map:getObjectGroup('things') local n = #map:getObjectGroups() map:setObjectGroups({}) "
         "return lbind.type(g) .. ' ' .. n .. ' ' .. #map:getObjectGroups() .. ' ' .. tostring(map:getObjectGroup('things'))",
         "mc.TMXObjectGroup 1 0 nil"},
        {"layer records", "local s = layer:getLayerSize() "
                          "return layer:getLayerName() .. ' ' .. s.width .. 'x' .. s.height .. ' ' .. layer:getProperty('depth') .. ' ' "
                          ".. lbind.type(layer:getTileSet()) .. ' ' .. layer:getMapTileSize().width",
         "ground 3x2 1 mc.TMXTilesetInfo 16"},
        {"positions", "local p = layer:getPositionAt({x = 1, y = 0}) return p.x .. ',' .. p.y", "16,16"},
        {"new gives an empty layer", "local l = mcexp.TMXLayer:new() local gid, flags = l:getTileGIDAt({x = 0, y = 0}) "
                                     "return lbind.type(l) .. ' ' .. tostring(l:getTileAt({x = 0, y = 0})) .. ' ' .. gid .. ' ' .. flags",
         "mcexp.TMXLayer nil 0 0"},
        {"new takes nothing", ERROR_OF("mcexp.TMXLayer:new(1)"),
         "test:1: mcexp.TMXLayer:TMXLayer has wrong number of arguments: 1, was expecting 0 \n"},
        {"create without records", "return mcexp.TMXLayer:create(nil, nil, nil)", "nil"},
        {"create counts", ERROR_OF("mcexp.TMXLayer:create(nil, nil)"),
         "test:1: mcexp.TMXLayer:create has wrong number of arguments: 2, was expecting 3\n "},
        {"self must be a fast layer", ERROR_OF("mcexp.TMXLayer.getLayerName(map)"),
         "test:1: invalid 'self' in function 'lua_mica_experimental_TMXLayer_getLayerName': "
         "called with '.' ; use object:getLayerName on a mcexp.TMXLayer"},
    };
    runCases(cases, std::size(cases));
}

// Follows GIDs and their flip flags through the script boundary in both directions, then the
// sprites that stand for single tiles. A missing coordinate raises an error, while arguments of
// the wrong type make getTileGIDAt return no values at all, which is why those cases count results
// with select('#').
TEST_F(FastTileMapScriptTest, TilesTheirGIDsAndFlags)
{
    // Flags live in the top three bits of a 32-bit value and come back signed: 0x80000000 reads as
    // -2147483648, and 0xA0000000 as 2684354560 - 2^32 = -1610612736. Passing -1 sets every bit,
    // but only 0xE0000000 is kept, hence -536870912. The second argument of getTileGIDAt merely
    // asks for the flags, so 7 works like 0; without it the flipped cell (2, 0) reports 3 0. Later
    // cases build on earlier ones: (1, 1) holds 5 until the case that empties it, and the sprite
    // made for (0, 0) is the child that removeTileAt takes away again.
    const ScriptCase cases[] = {
        {"a filled tile", "return select('#', layer:getTileGIDAt({x = 0, y = 0})) .. ' ' .. table.concat({layer:getTileGIDAt({x = 0, y = 0})}, ' ')",
         "2 1 0"},
        {"an empty tile", "return table.concat({layer:getTileGIDAt({x = 1, y = 1}, 0)}, ' ')", "0 0"},
        {"a plain GID", "layer:setTileGID(5, {x = 1, y = 1}) return table.concat({layer:getTileGIDAt({x = 1, y = 1}, 0)}, ' ')", "5 0"},
        {"flipped horizontally",
         "layer:setTileGID(3, {x = 2, y = 0}, -2147483648) return table.concat({layer:getTileGIDAt({x = 2, y = 0}, 0)}, ' ')",
         "3 -2147483648"},
        {"flags read back go back in",
         "layer:setTileGID(2, {x = 0, y = 1}, -1073741824) local gid, flags = layer:getTileGIDAt({x = 0, y = 1}, 7) "
         "layer:setTileGID(4, {x = 2, y = 1}, flags) return table.concat({layer:getTileGIDAt({x = 2, y = 1}, 0)}, ' ')",
         "4 -1073741824"},
        {"flags given unsigned", "layer:setTileGID(2, {x = 1, y = 0}, 0xA0000000) "
                                 "return table.concat({layer:getTileGIDAt({x = 1, y = 0}, 0)}, ' ')",
         "2 -1610612736"},
        {"only flag bits are taken from the flags",
         "layer:setTileGID(1, {x = 0, y = 1}, -1) return table.concat({layer:getTileGIDAt({x = 0, y = 1}, 0)}, ' ')",
         "1 -536870912"},
        {"the coordinate alone gives no flags", "return table.concat({layer:getTileGIDAt({x = 2, y = 0})}, ' ')", "3 0"},
        {"0 empties", "layer:setTileGID(0, {x = 1, y = 1}) return (layer:getTileGIDAt({x = 1, y = 1}))", "0"},
        {"a GID that is no number", ERROR_OF("layer:setTileGID('five', {x = 1, y = 1})"),
         "test:1: invalid arguments in function 'mcexp.TMXLayer:setTileGID': argument #1 must be number, got string"},
        {"getTileGIDAt needs a coordinate", ERROR_OF("layer:getTileGIDAt()"),
         "test:1: mcexp.TMXLayer:getTileGIDAt has wrong number of arguments: 0, was expecting 1 \n"},
        {"a coordinate that is no table", "return select('#', layer:getTileGIDAt('here'))", "0"},
        {"flags that are no number", "return select('#', layer:getTileGIDAt({x = 0, y = 0}, {}))", "0"},
        {"the tile sprite", "local s = layer:getTileAt({x = 0, y = 0}) "
                            "return lbind.type(s) .. ' ' .. tostring(rawequal(s, layer:getTileAt({x = 0, y = 0}))) .. ' ' .. "
                            "(layer:getTileGIDAt({x = 0, y = 0})) .. ' ' .. tostring(layer:getTileAt({x = 1, y = 1}))",
         "mc.Sprite true 1 nil"},
        {"removing a tile", "layer:removeTileAt({x = 0, y = 0}) return (layer:getTileGIDAt({x = 0, y = 0})) .. ' ' .. layer:getChildrenCount()",
         "0 0"},
        {"a sprite set up for a tile", "local s = mc.Sprite:create() layer:setupTileSprite(s, {x = 1, y = 0}, 2 + 0x80000000 - 2^32) "
                                       "return s:getPositionX() .. ' ' .. tostring(s:isFlippedX())",
         "16 true"},
    };
    runCases(cases, std::size(cases));
}

// Coordinates and values a script may pass that the layer's array cannot take: nothing is read or
// written outside it, and the map still draws.
TEST_F(FastTileMapScriptTest, OutOfRangeTilesAndRecordsAreRefused)
{
    // The layer is 3 wide and 2 high, so x = 3 and y = 2 are the first values past the edge. NaN
    // and 1e12 have no valid int value, and -0.5 would become row 0 if it were truncated before
    // the range check. The size cases compare cell counts: 6 x 1 matches the 6 cells of the array
    // and is taken, 4 x 4 would need 16, and a width of 0 is refused although it asks for no
    // cells.
    const ScriptCase cases[] = {
        {"coordinates outside the layer",
         "local out = {{x = 3, y = 0}, {x = 0, y = 2}, {x = -1, y = 0}, {x = 0 / 0, y = 0}, {x = 1e12, y = 1e12}, {x = 2, y = -0.5}} "
         "local seen = {} for _, c in ipairs(out) do layer:setTileGID(4, c) layer:removeTileAt(c) "
         "seen[#seen + 1] = tostring(layer:getTileAt(c)) .. (layer:getTileGIDAt(c)) end return table.concat(seen, ' ')",
         "nil0 nil0 nil0 nil0 nil0 nil0"},
        {"the cells are untouched", "local g = {} for y = 0, 1 do for x = 0, 2 do g[#g + 1] = (layer:getTileGIDAt({x = x, y = y})) end end "
                                    "return table.concat(g, ' ')",
         "1 2 3 4 0 1"},
        {"a size of as many cells", "layer:setLayerSize({width = 6, height = 1}) return layer:getLayerSize().width", "6"},
        {"a size of more cells", ERROR_OF("layer:setLayerSize({width = 4, height = 4})"),
         "test:1: invalid arguments in function 'lua_mica_experimental_TMXLayer_setLayerSize'"},
        {"a size of no columns", ERROR_OF("layer:setLayerSize({width = 0, height = 6})"),
         "test:1: invalid arguments in function 'lua_mica_experimental_TMXLayer_setLayerSize'"},
        {"a tileset is needed", ERROR_OF("layer:setTileSet(nil)"), nullptr},
        {"a sprite is needed", ERROR_OF("layer:setupTileSprite(nil, {x = 0, y = 0}, 1)"), nullptr},
    };
    // The loop is written out here because two cases have no fixed message: a null expected text
    // means that some error with the chunk position "test:1:" has to come back.
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string result = eval(c.code);
        if (c.expected)
            EXPECT_EQ(result, c.expected);
        else
            EXPECT_NE(result.find("test:1:"), std::string::npos) << result;
    }
    // The refused setTileSet(nil) must leave the old tileset in place, and a tile sprite can still
    // be made from it.
    EXPECT_EQ(eval("return lbind.type(layer:getTileSet()) .. ' ' .. tostring(layer:getTileAt({x = 0, y = 0}) ~= nil)"),
              "mc.TMXTilesetInfo true");
    // Draws with the 6 x 1 size that the cases above left on the layer, so the changed row length
    // goes through the drawing code too.
    EXPECT_GE(drawFrame(globalMap()), 0);
}

// A tile set from a script is drawn: the empty cell at (1, 1) becomes green.
TEST_F(FastTileMapScriptTest, TilesSetFromScriptsAreDrawn)
{
    // Pixels are read from the bottom left. Cell (1, 1) is in the lower row and covers x 16 to 31
    // and y 0 to 15, so (24, 8) is its middle; (8, 24) is the middle of cell (0, 0), the red tile.
    experimental::TMXTiledMap* map = globalMap();
    ASSERT_NE(map, nullptr);
    // This first frame comes before the change on purpose: the second one then has to pick up a
    // cell that was empty when the layer was first drawn.
    drawFrame(map);
    EXPECT_EQ(pixel(24, 8), (Rgba{0, 0, 0, 255})) << "empty cell";
    EXPECT_EQ(pixel(8, 24), (Rgba{255, 0, 0, 255}));
    ASSERT_EQ(eval("layer:setTileGID(2, {x = 1, y = 1}) return true"), "true");
    drawFrame(map);
    EXPECT_EQ(pixel(24, 8), (Rgba{0, 255, 0, 255}));
}

} // namespace
} // namespace mica::test
