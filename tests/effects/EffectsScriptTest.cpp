// Particle systems, grids, cameras, lights, tile maps and parallax nodes as scripts see them,
// with a GL context for their textures and buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include "TileMapGLFixture.h"
#include "core/base/ScriptEngineManager.h"
#include "effects/ParticleSystemQuad.h"
#include "effects/TMXTiledMap.h"
#include "scene/Node.h"
#include "scripting/LuaTestSupport.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "support/GoldenImage.h"

namespace mica::test {
namespace {

// A 3x2 map over the fixture's tileset (GIDs 1 2 3 / 4 0 1), with properties on the map, the layer, a tile and
// an object group.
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
  <properties><property name="kind" value="spawn"/></properties>
  <object name="door" x="16" y="0" width="16" height="16"/>
 </objectgroup>
</map>)";

// Each test gets a fresh fixture object from GoogleTest, so SetUp opens a script stack per test
// and Lua globals set in one test are not there in the next. Inside a test the stack stays open
// from case to case, and the tables below rely on that: one case stores an object in a global and
// later ones use it. TileMapGLFixture supplies the GL side and the resource folder, ScriptStack
// the Lua state L and the wrapper `stack`. The scripts find three ready-made globals: tex, res and
// xml.
class EffectsScriptTest : public TileMapGLFixture, public ScriptStack {
protected:
    // Leaves three globals behind: tex, an 8x8 white texture; res, the fixture's resource path;
    // and xml, the map text above. Scripts refer to them by these names, so renaming one here
    // means changing the script strings as well, where the compiler cannot help: an unknown global
    // in Lua is simply nil.
    void SetUp() override
    {
        // The GL fixture has to come first, since makeTexture below needs its context and
        // `resources` is read from it. The script stack must be open before anything is pushed on
        // L.
        TileMapGLFixture::SetUp();
        openScriptStack();
        // The type name given here is the one scripts see. The 8-pixel size matters to a case
        // further down: a grid of 2 columns over this texture has a step of 8 / 2 = 4.
        // lua_setglobal then pops the pushed object, so the stack is level again.
        stack->pushObject(makeTexture(8, 8, [](int, int) { return Color4B(255, 255, 255, 255); }), "mc.Texture2D");
        lua_setglobal(L, "tex");
        lua_pushstring(L, resources.c_str());
        // Passed as the second argument of createWithXML, beside the map text, because text that
        // did not come from a file has no folder of its own in which to look for tiles.png.
        lua_setglobal(L, "res");
        lua_pushstring(L, kMapXml);
        lua_setglobal(L, "xml");
    }
    // Undoes SetUp in reverse order.
    void TearDown() override
    {
        // Closed before the GL fixture is torn down, so that textures and buffers the scripts
        // still hold can be let go while their context exists. With the two calls swapped, Lua's
        // objects would outlive the context they were made in.
        closeScriptStack();
        TileMapGLFixture::TearDown();
    }

    /// The value of a Lua global as a node (null when it is none).
    Node* globalNode(const char* name)
    {
        // An unset global pushes nil, which is not userdata, so a misspelt name comes back as a
        // null pointer and callers have to check for it.
        lua_getglobal(L, name);
        Node* node = lua_isuserdata(L, -1) ? detail::objectFromAddress<Node>(detail::luaObjectAddress(L, -1)) : nullptr;
        // Clears the whole Lua stack and not just the value pushed above, so a caller must not
        // keep values of its own on L across this call. The node pointer has already been taken
        // out by then. No reference is added here: the pointer stays good only as long as
        // something else, such as the Lua global itself, keeps the node.
        lua_settop(L, 0);
        return node;
    }
};

// Runs `call` under pcall and returns the error message as the case's result. The argument must be
// a string literal, as it is joined to its neighbours by the preprocessor's literal concatenation.
// The joined text has no line break, hence the "test:1:" in front of the messages. The call stands
// as a statement, so its own results are dropped: when it succeeds, pcall returns just true, e is
// nil and the case reads "nil". One parallax case uses this to show that a call is accepted.
#define ERROR_OF(call) "local ok, e = pcall(function() " call " end) return e"

// Covers the creators (default, table, file and preset forms), the conversion of colours, points
// and enumerations, and the emission calls. The cases keep their objects in locals and share
// nothing but tex, so they can be reordered or run alone.
TEST_F(EffectsScriptTest, ParticleSystems)
{
    // Several results are numbers joined without a separator: "21" is position type 2 followed by
    // emitter mode 1, and "12" is scale x 1 followed by scale y 2. In the points case setPosVar
    // gets a table without y, and the missing field reads back as 0. In the emission case three
    // particles fill a system of three, and stopSystem clears the active state while the count
    // stays 3. Trailing spaces and line breaks in the error texts belong to the expected messages
    // and differ between bindings, so they should not be tidied.
    const ScriptCase cases[] = {
        {"create with no argument", "local p = mc.ParticleSystemQuad:create() return lbind.type(p) .. ' ' .. p:getTotalParticles()",
         "mc.ParticleSystemQuad 150"},
        {"create from a table of the property-list keys",
         "local p = mc.ParticleSystemQuad:create({maxParticles = 20, angle = 90, emitterType = 1, particleLifespan = 2}) "
         "return p:getTotalParticles() .. ' ' .. p:getAngle() .. ' ' .. p:getEmitterMode()",
         "20 90 1"},
        // A file that cannot be read gives a system of no particles, as the engine's create does.
        {"create from a file that is not there", "return mc.ParticleSystemQuad:create('none.plist'):getTotalParticles()", "0"},
        {"create with nil takes the file form", "return mc.ParticleSystemQuad:create(nil):getTotalParticles()", "0"},
        {"create with a boolean", ERROR_OF("mc.ParticleSystemQuad:create(true)"),
         "test:1: invalid arguments in function 'mc.ParticleSystemQuad:create': argument #1 must be string, got boolean"},
        {"the base create has no table form", ERROR_OF("mc.ParticleSystem:create({})"),
         "test:1: invalid arguments in function 'lua_mica_ParticleSystem_create': argument #1 must be string, got table"},
        {"with a total", "return mc.ParticleSystemQuad:createWithTotalParticles(7):getTotalParticles()", "7"},
        {"a preset is its own class", "local p = mc.ParticleFire:create() return lbind.type(p) .. ' ' .. tostring(p:isActive())",
         "mc.ParticleFire true"},
        {"every preset", "local n = 0 for _, c in ipairs({'ParticleSpiral', 'ParticleFireworks', 'ParticleFire', 'ParticleSnow', "
                         "'ParticleSun', 'ParticleFlower', 'ParticleSmoke', 'ParticleExplosion', 'ParticleGalaxy', 'ParticleMeteor', "
                         "'ParticleRain'}) do if lbind.type(mc[c]:createWithTotalParticles(5)) == 'mc.' .. c then n = n + 1 end end return n",
         "11"},
        {"a preset's create takes nothing", ERROR_OF("mc.ParticleSnow:create(1)"),
         "test:1: mc.ParticleSnow:create has wrong number of arguments: 1, was expecting 0\n "},
        {"a preset's total", ERROR_OF("mc.ParticleFireworks:createWithTotalParticles()"),
         "test:1: mc.ParticleFireworks:createWithTotalParticles has wrong number of arguments: 0, was expecting 1\n "},
        {"colours are four floats",
         "local p = mc.ParticleSystemQuad:create() p:setStartColor({r = 1, g = 0.5, b = 0, a = 0.25}) local c = p:getStartColor() "
         "return c.r .. ' ' .. c.g .. ' ' .. c.b .. ' ' .. c.a",
         "1 0.5 0 0.25"},
        {"points", "local p = mc.ParticleSystemQuad:create() p:setGravity({x = 3, y = -4}) p:setPosVar({x = 1}) "
                   "return p:getGravity().y .. ' ' .. p:getPosVar().x .. ' ' .. p:getPosVar().y",
         "-4 1 0"},
        {"enumerations as numbers", "local p = mc.ParticleSystemQuad:create() p:setPositionType(2) p:setEmitterMode(1) "
                                    "return p:getPositionType() .. p:getEmitterMode()",
         "21"},
        {"radius parameters whatever the mode", "local p = mc.ParticleSystemQuad:create() p:setStartRadius(5) return p:getStartRadius()",
         "5"},
        {"a system's own scale", "local p = mc.ParticleSystemQuad:create() p:setScale(2) return p:getScaleX() .. p:getScaleY()", "22"},
        {"its scale takes a node's two numbers too",
         "local p = mc.ParticleSystemQuad:create() p:setScale(1, 2) return p:getScaleX() .. p:getScaleY()", "12"},
        {"texture round trip", "local p = mc.ParticleSystemQuad:create() p:setTexture(tex) return p:getTexture() == tex", "true"},
        {"emission and stop",
         "local p = mc.ParticleSystemQuad:createWithTotalParticles(3) local a = p:addParticle() p:addParticle() p:addParticle() "
         "local full = p:isFull() p:stopSystem() return tostring(a) .. ' ' .. p:getParticleCount() .. ' ' .. tostring(full) .. ' ' .. tostring(p:isActive())",
         "true 3 true false"},
        {"a display frame", "local p = mc.ParticleSystemQuad:create() p:setDisplayFrame(mc.SpriteFrame:createWithTexture(tex, "
                            "{x = 0, y = 0, width = 8, height = 8})) return p:getTexture() == tex",
         "true"},
        {"texture with a rect", "local p = mc.ParticleSystemQuad:create() p:setTextureWithRect(tex, {x = 0, y = 0, width = 4, height = 4}) "
                                "return p:getTexture() == tex",
         "true"},
    };
    // std::size takes the count from the array, so a case can be added to the table without
    // touching this call.
    runCases(cases, std::size(cases));
}

// Checks that the batch node's bindings refuse indices outside its children or its atlas with a
// Lua error, and that the values just inside those limits pass. The cases are one continuous story
// about the globals b, p and q: the first creates b, the fourth adds the two systems, and the last
// ones remove them. Moving or dropping one of those changes the results of the cases after it.
TEST_F(EffectsScriptTest, ParticleBatchNodes)
{
    // The numbers follow from p having 4 particles and q having 6. p takes quads 0 to 3, so q
    // starts at 4, and 10 quads are in use, which makes 11 a bad insertion point. The default
    // atlas holds 500 quads: index 499 passes and 500 does not. Moving q to 495 would need quads
    // up to 500, as 495 + 6 = 501, one too many. Once child 0, p, is removed, q slides down from 4
    // to 0, which gives "1 0".
    const ScriptCase cases[] = {
        {"create with a texture and the default capacity",
         "b = mc.ParticleBatchNode:createWithTexture(tex) return lbind.type(b) .. ' ' .. tostring(b:getTexture() == tex)",
         "mc.ParticleBatchNode true"},
        {"create with a boolean capacity", ERROR_OF("mc.ParticleBatchNode:create('x.png', true)"),
         "test:1: invalid arguments in function 'lua_mica_ParticleBatchNode_create': argument #2 must be number, got boolean"},
        {"create with three arguments", ERROR_OF("mc.ParticleBatchNode:create('x.png', 1, 2)"),
         "test:1: mc.ParticleBatchNode:create has wrong number of arguments: 3, was expecting 1\n "},
        {"children share the atlas",
         "p = mc.ParticleSystemQuad:createWithTotalParticles(4) q = mc.ParticleSystemQuad:createWithTotalParticles(6) "
         "b:addChild(p) b:addChild(q) return tostring(p:getBatchNode() == b) .. ' ' .. q:getAtlasIndex()",
         "true 4"},
        {"no atlas for scripts", "return tostring(b:getTextureAtlas())", "nil"},
        // Every value is refused, nil too: the node draws through its atlas.
        {"the atlas setter refuses nil", ERROR_OF("b:setTextureAtlas(nil)"),
         "test:1: invalid arguments in function 'lua_mica_ParticleBatchNode_setTextureAtlas'"},
        {"a child index past the children", ERROR_OF("b:removeChildAtIndex(2, true)"),
         "test:1: invalid arguments in function 'lua_mica_ParticleBatchNode_removeChildAtIndex'"},
        {"a negative child index", ERROR_OF("b:removeChildAtIndex(-1, true)"),
         "test:1: invalid arguments in function 'lua_mica_ParticleBatchNode_removeChildAtIndex'"},
        {"a quad index past the atlas", ERROR_OF("b:disableParticle(500)"),
         "test:1: invalid arguments in function 'lua_mica_ParticleBatchNode_disableParticle'"},
        {"an insertion point past the quads in use", ERROR_OF("b:insertChild(mc.ParticleSystemQuad:create(), 11)"),
         "test:1: invalid arguments in function 'lua_mica_ParticleBatchNode_insertChild'"},
        {"an atlas index that would write past the atlas", ERROR_OF("q:setAtlasIndex(495)"),
         "test:1: invalid arguments in function 'lua_mica_ParticleSystem_setAtlasIndex'"},
        {"a batch node that is not the parent", ERROR_OF("mc.ParticleSystemQuad:create():setBatchNode(b)"),
         "test:1: invalid arguments in function 'lua_mica_ParticleSystem_setBatchNode'"},
        {"indices inside pass", "b:disableParticle(499) b:removeChildAtIndex(0, true) return b:getChildrenCount() .. ' ' .. q:getAtlasIndex()",
         "1 0"},
        {"remove all", "b:removeAllChildrenWithCleanup(true) return b:getChildrenCount() .. ' ' .. tostring(q:getBatchNode())",
         "0 nil"},
    };
    // The cases have to run in table order on the one open script stack, because b, p and q are
    // carried from case to case.
    runCases(cases, std::size(cases));
}

// Covers creation, argument checking and accessors of grids, cameras and lights. It also checks
// the state between new() and initWithSize, in which calls on a grid raise "object used before its
// init", both for functions of the base class and for the grid's own. Apart from tex the cases
// share no globals, so they do not depend on their order.
TEST_F(EffectsScriptTest, GridsCamerasAndLights)
{
    // The orthographic view spans 0 to 100 from the camera's position and is not centred on it, so
    // screen point (50, 50) unprojects to 50, 50; the result is not the (7, 7, 7) passed in. Lua
    // counts from 1, so getViewMatrix()[15] is element 14 of the column-major matrix, the z
    // translation, and a camera at z = 10 gives -10. math.floor(v + 0.5) rounds to the nearest
    // whole number, so float noise does not reach the compared text. setEnabled(nil) counts as
    // false.
    const ScriptCase cases[] = {
        {"grid from a size", "local g = mc.Grid3D:create({width = 4, height = 3}) local s = g:getGridSize() "
                             "return lbind.type(g) .. ' ' .. s.width .. 'x' .. s.height .. ' ' .. tostring(g:isActive())",
         "mc.Grid3D 4x3 false"},
        {"grid from a size, a texture and a flag",
         "local g = mc.TiledGrid3D:create({width = 2, height = 2}, tex, true) return tostring(g:isTextureFlipped()) .. ' ' .. g:getStep().x",
         "true 4"},
        {"two arguments", ERROR_OF("mc.GridBase:create({width = 1, height = 1}, tex)"),
         "test:1: mc.GridBase:create has wrong number of arguments: 2, was expecting 3"},
        {"a string flag", ERROR_OF("mc.GridBase:create({width = 1, height = 1}, tex, 'yes')"),
         "test:1: invalid arguments in function 'mc.GridBase:create': argument #3 must be boolean, got string"},
        {"grid accessors", "local g = mc.Grid3D:create({width = 2, height = 2}) g:setReuseGrid(2) g:setStep({x = 5, y = 6}) "
                           "g:setNeedDepthTestForBlit(true) return g:getReuseGrid() .. ' ' .. g:getStep().y .. ' ' .. tostring(g:getNeedDepthTestForBlit())",
         "2 6 true"},
        {"a new grid before its init", ERROR_OF("mc.Grid3D:new():blit()"),
         "test:1: object used before its init in function 'lua_mica_GridBase_blit'"},
        {"a new grid's own functions wait too", ERROR_OF("mc.Grid3D:new():getNeedDepthTestForBlit()"),
         "test:1: object used before its init in function 'lua_mica_Grid3D_getNeedDepthTestForBlit'"},
        {"a new grid after its init",
         "local g = mc.TiledGrid3D:new() local ok = g:initWithSize({width = 2, height = 2}, tex, false) return tostring(ok) .. ' ' .. g:getGridSize().width",
         "true 2"},
        {"init with a wrong count", ERROR_OF("mc.Grid3D:new():initWithSize({width = 1, height = 1}, tex)"),
         "test:1: mc.GridBase:initWithSize has wrong number of arguments: 2, was expecting 3 \n"},
        {"camera", "local c = mc.Camera:createPerspective(60, 1, 1, 100) c:setCameraFlag(4) "
                   "return lbind.type(c) .. ' ' .. c:getType() .. ' ' .. c:getCameraFlag() .. ' ' .. #c:getProjectionMatrix()",
         "mc.Camera 1 4 16"},
        {"orthographic camera", "return mc.Camera:createOrthographic(10, 10, 1, 100):getType()", "2"},
        {"a bad perspective argument", ERROR_OF("mc.Camera:createPerspective(60, 1, 1, 'far')"),
         "test:1: invalid arguments in function 'lua_mica_Camera_createPerspective': argument #4 must be number, got string"},
        {"unproject gives the destination",
         "local c = mc.Camera:createOrthographic(100, 100, 1, 100) c:setPosition3D({x = 0, y = 0, z = 10}) "
         "c:lookAt({x = 0, y = 0, z = 0}, {x = 0, y = 1, z = 0}) "
         "local p = c:unproject({width = 100, height = 100}, {x = 50, y = 50, z = 0}, {x = 7, y = 7, z = 7}) "
         "return math.floor(p.x + 0.5) .. ' ' .. math.floor(p.y + 0.5)",
         "50 50"},
        {"unproject takes three arguments", ERROR_OF("mc.Camera:create():unproject({width = 1, height = 1}, {x = 0, y = 0, z = 0})"),
         "test:1: mc.Camera:unproject has wrong number of arguments: 2, was expecting 3 \n"},
        {"no camera visits outside a visit", "return tostring(mc.Camera:getVisitingCamera())", "nil"},
        {"lookAt needs the up vector", ERROR_OF("mc.Camera:create():lookAt({x = 0, y = 0, z = 0})"),
         "test:1: mc.Camera:lookAt has wrong number of arguments: 1, was expecting 2 \n"},
        {"view matrix after lookAt",
         "local c = mc.Camera:create() c:setPosition3D({x = 0, y = 0, z = 10}) c:lookAt({x = 0, y = 0, z = 0}, {x = 0, y = 1, z = 0}) "
         "return c:getViewMatrix()[15]",
         "-10"},
        {"spot light", "local l = mc.SpotLight:create({x = 0, y = 0, z = -1}, {x = 1, y = 2, z = 3}, {r = 255, g = 0, b = 0}, 10, 20, 50) "
                       "return lbind.type(l) .. ' ' .. l:getLightType() .. ' ' .. l:getRange() .. ' ' .. l:getOuterAngle() .. ' ' .. l:getPosition3D().z",
         "mc.SpotLight 2 50 20 3"},
        {"spot light without its range",
         ERROR_OF("mc.SpotLight:create({x = 0, y = 0, z = -1}, {x = 0, y = 0, z = 0}, {r = 1, g = 1, b = 1}, 10, 20)"),
         "test:1: mc.SpotLight:create has wrong number of arguments: 5, was expecting 6\n "},
        {"a bad light colour", ERROR_OF("mc.AmbientLight:create(5)"),
         "test:1: invalid arguments in function 'lua_mica_AmbientLight_create': argument #1 must be table {r, g, b}, got number"},
        {"direction light", "local l = mc.DirectionLight:create({x = 0, y = 0, z = -1}, {r = 1, g = 2, b = 3}) local d = l:getDirection() "
                            "return l:getLightType() .. ' ' .. math.floor(d.z + 0.5)",
         "0 -1"},
        {"point light", "local l = mc.PointLight:create({x = 1, y = 2, z = 3}, {r = 1, g = 2, b = 3}, 9) l:setRange(4) "
                        "return l:getLightType() .. ' ' .. l:getRange()",
         "1 4"},
        {"light flag, intensity and switch",
         "local l = mc.AmbientLight:create({r = 1, g = 2, b = 3}) l:setLightFlag(4) l:setIntensity(0.5) l:setEnabled(nil) "
         "return l:getLightType() .. ' ' .. l:getLightFlag() .. ' ' .. l:getIntensity() .. ' ' .. tostring(l:isEnabled())",
         "3 4 0.5 false"},
        {"the base light has no creator of its own", "return lbind.type(mc.BaseLight:create())", "mc.Node"},
    };
    // A grid takes either a size alone or a size, a texture and a flag. That is why two arguments
    // are reported as a wrong count before their types come into it.
    runCases(cases, std::size(cases));
}

// Works through one map in order, with the globals m (the map), l (its ground layer) and i (a map
// info read from the same text). Cases write tiles into l that later cases read back, so the order
// of the table is part of the test. A new case that changes l or i belongs after the cases that
// count on the earlier contents, or should make its own objects.
TEST_F(EffectsScriptTest, TileMapsAndParallax)
{
    // Rows count from the top while y points up, so tile (1, 0) of the two-row map sits at 16,16.
    // A GID's top three bits are flags: 0x40000000 is the vertical flip, read back as 1073741824.
    // As unsigned 32 bits, -2147483645 is 0x80000003, that is GID 3 with flag 2147483648. Flags of
    // 0xFFFFFFFF are cut to 0xE0000000, or 3758096384, and leave GID 1 alone. Tile id 4 with
    // firstgid 1 is GID 5, the one with the "solid" property. GID 4 is the tileset's fourth tile,
    // at 16,16 in a 32x32 image.
    const ScriptCase cases[] = {
        {"map from text", "m = mc.TMXTiledMap:createWithXML(xml, res) local s = m:getMapSize() "
                          "return lbind.type(m) .. ' ' .. s.width .. 'x' .. s.height .. ' ' .. m:getTileSize().width",
         "mc.TMXTiledMap 3x2 16"},
        {"map properties", "return m:getProperty('level') .. ' ' .. m:getProperties().level .. ' ' .. tostring(m:getProperty('none'))",
         "two two nil"},
        {"a missing layer and group", "return tostring(m:getLayer('none')) .. ' ' .. tostring(m:getObjectGroup('none'))", "nil nil"},
        {"layer", "l = m:getLayer('ground') local s = l:getLayerSize() "
                  "return lbind.type(l) .. ' ' .. l:getLayerName() .. ' ' .. s.width .. 'x' .. s.height .. ' ' .. l:getProperty('depth')",
         "mc.TMXLayer ground 3x2 1"},
        {"a layer's missing property", "return tostring(l:getProperty('none'))", "nil"},
        {"tiles", "local t = l:getTileAt({x = 1, y = 0}) local p = l:getPositionAt({x = 1, y = 0}) "
                  "return lbind.type(t) .. ' ' .. p.x .. ',' .. p.y .. ' ' .. tostring(l:getTileAt({x = 1, y = 1}))",
         "mc.Sprite 16,16 nil"},
        {"set a tile with and without flags",
         "l:setTileGID(3, {x = 1, y = 1}) local t = l:getTileAt({x = 2, y = 1}) l:setTileGID(2, {x = 2, y = 1}, 0x40000000) "
         "return lbind.type(l:getTileAt({x = 1, y = 1})) .. ' ' .. tostring(t:isFlippedY())",
         "mc.Sprite true"},
        {"flags that are not a number", ERROR_OF("l:setTileGID(1, {x = 0, y = 0}, {})"),
         "test:1: invalid arguments in function 'mc.TMXLayer:setTileGID': argument #3 must be number, got table"},
        {"GID and flags of a tile", "local g, f = l:getTileGIDAt({x = 2, y = 1}, 0) local h, z = l:getTileGIDAt({x = 2, y = 0}) "
                                    "return g .. ' ' .. f .. ' ' .. h .. ' ' .. z",
         "2 1073741824 3 0"},
        {"GID with flags that are not a number", "return select('#', l:getTileGIDAt({x = 0, y = 0}, 'x'))", "0"},
        {"GID with three arguments", ERROR_OF("l:getTileGIDAt({x = 0, y = 0}, 0, 0)"),
         "test:1: mc.TMXLayer:getTileGIDAt has wrong number of arguments: 3, was expecting 1 \n"},
        {"GID outside the layer", "local a, b = l:getTileGIDAt({x = 3, y = 0}) local c, d = l:getTileGIDAt({x = -1, y = 1}, 0) "
                                  "local e = l:getTileGIDAt({x = 0, y = 2}) return a .. b .. c .. d .. e",
         "00000"},
        {"the top flag bits read back go back in",
         "l:setTileGID(2, {x = 0, y = 0}, 0x80000000) l:setTileGID(3, {x = 1, y = 0}, 0xE0000000) "
         "local g, f = l:getTileGIDAt({x = 0, y = 0}, 0) local h, e = l:getTileGIDAt({x = 1, y = 0}, 0) "
         "l:setTileGID(g, {x = 2, y = 0}, f) local i, d = l:getTileGIDAt({x = 2, y = 0}, 0) "
         "return g .. ' ' .. f .. ' ' .. h .. ' ' .. e .. ' ' .. i .. ' ' .. d",
         "2 2147483648 3 3758096384 2 2147483648"},
        // A GID in the same bit-exact form as the flags: negative numbers carry their flag bits.
        {"a negative GID keeps its tile and flags",
         "l:setTileGID(-2147483645, {x = 2, y = 0}) return table.concat({l:getTileGIDAt({x = 2, y = 0}, 0)}, ' ')",
         "3 2147483648"},
        {"only flag bits are taken from the flags",
         "l:setTileGID(1, {x = 2, y = 0}, 0xFFFFFFFF) return table.concat({l:getTileGIDAt({x = 2, y = 0}, 0)}, ' ')",
         "1 3758096384"},
        {"tiles from an empty list", ERROR_OF("l:setTiles({})"), "test:1: Table's len equal 0"},
        {"tiles from a long list", ERROR_OF("l:setTiles({1, 2, 3, 4, 5, 6, 7})"), "test:1: Table's len 7 is not the layer's 6 cells"},
        // The layer reads all of its cells from the array.
        {"tiles from a short list", ERROR_OF("l:setTiles({1, 2})"), "test:1: Table's len 2 is not the layer's 6 cells"},
        {"tiles from a list of the layer's cells",
         "l:setTiles({4, 4, 4, 'x', 4, 4}) return l:getTileGIDAt({x = 0, y = 0}) .. ' ' .. l:getTileGIDAt({x = 0, y = 1})",
         "4 0"},
        {"properties of a tile", "return m:getPropertiesForGID(5).solid .. ' ' .. type(m:getPropertiesForGID(1))", "yes nil"},
        {"properties of a tile need one GID", ERROR_OF("m:getPropertiesForGID()"),
         "test:1: mc.TMXTiledMap:getPropertiesForGID has wrong number of arguments: 0, was expecting 1 \n"},
        {"remove a tile", "l:removeTileAt({x = 0, y = 0}) return tostring(l:getTileAt({x = 0, y = 0}))", "nil"},
        {"tileset", "local r = l:getTileSet():getRectForGID(4) return r.x .. ',' .. r.y .. ' ' .. r.width", "16,16 16"},
        {"object groups", "local g = m:getObjectGroup('things') local o = g:getObject('door') "
                          "return g:getGroupName() .. ' ' .. o.name .. ' ' .. #m:getObjectGroups() .. ' ' .. #g:getObjects() .. ' ' .. g:getProperty('kind')",
         "things door 1 1 spawn"},
        {"an object no one bears", "local o = m:getObjectGroup('things'):getObject('window') return type(o) .. ' ' .. tostring(next(o))",
         "table nil"},
        {"a group's missing property", "return tostring(m:getObjectGroup('things'):getProperty('none'))", "nil"},
        {"objects set from tables", "local g = mc.TMXObjectGroup:new() g:setObjects({{name = 'a'}, {name = 'b'}}) "
                                    "g:setPositionOffset({x = 2, y = 3}) return g:getObject('b').name .. ' ' .. g:getPositionOffset().y",
         "b 3"},
        {"map info", "i = mc.TMXMapInfo:createWithXML(xml, res) "
                     "return #i:getLayers() .. ' ' .. #i:getTilesets() .. ' ' .. #i:getObjectGroups() .. ' ' .. i:getProperties().level",
         "1 1 1 two"},
        {"tile properties are keyed by decimal text",
         "local t = i:getTileProperties() return t['5'].solid .. ' ' .. tostring(t[5])", "yes nil"},
        {"tile properties set from text keys",
         "i:setTileProperties({['7'] = {a = 1}}) return i:getTileProperties()['7'].a", "1"},
        {"a map info has no base", ERROR_OF("i:retain()"), "test:1: attempt to call method 'retain' (a nil value)"},
        {"layer info properties", "local li = mc.TMXLayerInfo:new() li:setProperties({a = 'b'}) return li:getProperties().a", "b"},
        {"a layer from the records", "local li = i:getLayers()[1] local nl = mc.TMXLayer:create(i:getTilesets()[1], li, i) "
                                     "return lbind.type(nl) .. ' ' .. nl:getLayerName()",
         "mc.TMXLayer ground"},
        // The first layer took the record's tiles: a second one from it would share the array.
        {"a second layer from the same record", "local li = i:getLayers()[1] return tostring(mc.TMXLayer:create(i:getTilesets()[1], li, i))",
         "nil"},
        {"a new layer before its init", ERROR_OF("mc.TMXLayer:new():getTileAt({x = 0, y = 0})"),
         "test:1: object used before its init in function 'lua_mica_TMXLayer_getTileAt'"},
        {"a new layer is an empty batch node meanwhile",
         "local nl = mc.TMXLayer:new() nl:addChild(mc.Sprite:createWithTexture(tex)) return nl:getChildrenCount()", "1"},
        {"a new layer after its init",
         "local j = mc.TMXMapInfo:createWithXML(xml, res) local nl = mc.TMXLayer:new() "
         "local ok = nl:initWithTilesetInfo(j:getTilesets()[1], j:getLayers()[1], j) nl:setupTiles() "
         "return tostring(ok) .. ' ' .. lbind.type(nl:getTileAt({x = 2, y = 0}))",
         "true mc.Sprite"},
        {"a layer size of other cells", ERROR_OF("l:setLayerSize({width = 0, height = 6})"),
         "test:1: invalid arguments in function 'lua_mica_TMXLayer_setLayerSize'"},
        {"a layer size of the same cells", "l:setLayerSize({width = 2, height = 3}) local s = l:getLayerSize() "
                                           "l:setLayerSize({width = 3, height = 2}) return s.width .. 'x' .. s.height",
         "2x3"},
        {"a layer is initialised once", ERROR_OF("l:initWithTilesetInfo(i:getTilesets()[1], i:getLayers()[1], i)"),
         "test:1: invalid arguments in function 'lua_mica_TMXLayer_initWithTilesetInfo'"},
        {"a new tile-map atlas before its init", ERROR_OF("mc.TileMapAtlas:new():getTileAt({x = 0, y = 0})"),
         "test:1: object used before its init in function 'lua_mica_TileMapAtlas_getTileAt'"},
        {"a tile-map atlas whose files are not there", "return tostring(mc.TileMapAtlas:create('none.png', 'none.tga', 16, 16))",
         "nil"},
        {"parallax children", "local p = mc.ParallaxNode:create() local c = mc.Node:create() "
                              "p:addChild(c, 1, {x = 0.5, y = 1}, {x = 10, y = 0}) p:setPosition(100, 0) p:visit() "
                              "return lbind.type(p) .. ' ' .. p:getChildrenCount() .. ' ' .. c:getPositionX()",
         "mc.ParallaxNode 1 -40"},
        {"parallax addChild takes a node's forms too", ERROR_OF("mc.ParallaxNode:create():addChild(mc.Node:create(), 1)"),
         "nil"},
        {"parallax removal", "local p = mc.ParallaxNode:create() p:addChild(mc.Node:create(), 1, {x = 1, y = 1}, {x = 0, y = 0}) "
                             "p:removeAllChildrenWithCleanup(true) return p:getChildrenCount()",
         "0"},
    };
    // A layer takes the tiles out of its record, so i's only layer record is spent after one
    // TMXLayer:create; the case that initialises a new layer by hand therefore parses a fresh
    // info, j. The size case puts 3x2 back after trying 2x3, both being 6 cells, while 0x6 is
    // refused. The parallax child ends at -40: -100 to cancel the parent's position, plus 100 *
    // 0.5 for its ratio, plus its offset of 10.
    runCases(cases, std::size(cases));
}

// A particle system and a tile map made by a script and drawn: the map at the bottom left, the
// particles (no variances, so every run is the same) leaving a line to the right above it.
TEST_F(EffectsScriptTest, ScriptedParticlesAndTileMapGolden)
{
    // Fixes the sequence of rand() for the run. The script also sets the variances to zero, so the
    // picture does not hang on random numbers.
    std::srand(1);
    // root is deliberately a global, since globalNode looks it up by name afterwards; m and p can
    // be locals because root holds them as children. Eight updates of 0.125 s make one second, and
    // 0.125 is exact in binary, so the steps add up without rounding. At 8 particles a second each
    // step is one emission period. Particles live 2 s, so none has died yet, and the capacity of
    // 20 is not reached. At speed 40 they are 5 units apart with a size of 4, and they start at y
    // = 48, above the 32-unit-high map.
    const std::string built = eval(
        "root = mc.Node:create() "
        "local m = mc.TMXTiledMap:createWithXML(xml, res) root:addChild(m) "
        "local p = mc.ParticleSystemQuad:createWithTotalParticles(20) "
        "p:setTexture(tex) p:setEmitterMode(0) p:setPositionType(2) p:setDuration(-1) "
        "p:setLife(2) p:setLifeVar(0) p:setAngle(0) p:setAngleVar(0) p:setSpeed(40) p:setSpeedVar(0) "
        "p:setGravity({x = 0, y = 0}) p:setEmissionRate(8) p:setStartSize(4) p:setStartSizeVar(0) p:setEndSize(4) p:setEndSizeVar(0) "
        "p:setStartColor({r = 1, g = 0.5, b = 0, a = 1}) p:setStartColorVar({r = 0, g = 0, b = 0, a = 0}) "
        "p:setEndColor({r = 1, g = 1, b = 0, a = 1}) p:setEndColorVar({r = 0, g = 0, b = 0, a = 0}) "
        "p:setPosVar({x = 0, y = 0}) p:setPosition(6, 48) root:addChild(p) "
        "for i = 1, 8 do p:update(0.125) end "
        "return p:getParticleCount()");
    // Seven, one fewer than the eight emission periods stepped through. Checking the count before
    // drawing tells a change in emission timing apart from a change in rendering: the golden image
    // would show both merely as different pixels.
    EXPECT_EQ(built, "7");
    Node* root = globalNode("root");
    // Fatal, unlike the check on the count, because the draw below uses the pointer. If the script
    // stopped with an error before setting root, the test ends here.
    ASSERT_NE(root, nullptr);
    // The node stays valid during the draw because the Lua global root is still set and the script
    // stack is not closed until TearDown. A change to the script's positions, colours, sizes or
    // number of updates alters the picture and calls for a new golden image.
    EXPECT_TRUE(test::renderedFrameMatchesGolden("effects/goldens/script_particles_tilemap.png", kFrame, kFrame, 1,
                                                 [&] { drawFrame(root); }, {2, 0.01}));
}

} // namespace
} // namespace mica::test
