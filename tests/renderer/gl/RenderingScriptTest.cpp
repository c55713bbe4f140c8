// The rendering classes as scripts see them, with a GL context for their textures and programs.
#include <gtest/gtest.h>

#include <string>

#include "SpriteGLFixture.h"
#include "core/base/Clock.h"
#include "core/base/ScriptEngineManager.h"
#include "platform/linux/FileUtilsLinux.h"
#include "renderer/TextureAtlas.h"
#include "scene/DrawNode.h"
#include "scene/MenuItem.h"
#include "scene/SpriteBatchNode.h"
#include "scene/Transition.h"
#include "scripting/LuaTestSupport.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "support/TempDir.h"
#include "text/Label.h"

namespace mica::test {
namespace {

// Runs short Lua snippets against the bound rendering classes and compares the string each one
// returns with an expected string. SetUp brings up the GL fixture, then the script stack, and
// publishes a 32x16 texture as the Lua global tex that the snippets share. All tests but the
// transition one put their snippets in an array and hand it to runCases. Some snippets leave
// objects in Lua globals, which later snippets reuse or which global() fetches for native checks
// afterwards, so the order inside an array matters. The transition test instead calls eval step by
// step and drives the director frame by frame on a manual clock.
class RenderingScriptTest : public SpriteGLFixture, public ScriptStack {
protected:
    // The order is fixed by what each step needs: makeTexture needs the GL fixture, and pushObject
    // needs the open script stack. pushObject leaves the texture on top of the Lua stack, and
    // lua_setglobal pops it into tex, so the stack is level again when the test body starts.
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        openScriptStack();
        stack->pushObject(makeTexture(32, 16, [](int, int) { return Color4B(255, 0, 0, 255); }), "mc.Texture2D");
        lua_setglobal(L, "tex");
    }
    // Undoes SetUp in reverse order. The script stack closes first, while the GL fixture is still
    // up, so textures and programs that the scripts held do not outlive the context they belong
    // to.
    void TearDown() override
    {
        closeScriptStack();
        SpriteGLFixture::TearDown();
    }

    // Fetches a Lua global as a native pointer, for state that a script cannot report itself. The
    // guard only asks whether the value is a userdata, so the caller has to name a T that fits the
    // global. The pointer is borrowed: it carries no reference of its own.
    template <class T>
    T* global(const char* name)
    {
        lua_getglobal(L, name);
        // A global that was never set reads as nil, which is no userdata, and gives nullptr. A
        // snippet that failed before its assignment therefore shows up as a null pointer, which
        // callers can assert on before using it.
        T* object = lua_isuserdata(L, -1) ? detail::objectFromAddress<T>(detail::luaObjectAddress(L, -1)) : nullptr;
        // Empties the whole Lua stack, not just the value pushed above, so this must not be called
        // while other values on the stack are still needed.
        lua_settop(L, 0);
        return object;
    }
};

// Covers the overloads of the sprite factories and setters, chosen by the number and the types of
// the arguments. With the three-argument setTextureRect, for example, a 4x4 rect and an untrimmed
// size of 10x10 give a content width of 10, not 4: the content size follows the untrimmed size.
TEST_F(RenderingScriptTest, Sprites)
{
    // Each entry holds a name, a Lua chunk and the string the chunk must return. Expected failures
    // are caught with pcall and returned as text, where "test:1:" is the position Lua puts in
    // front: chunk name and line. The argument counts in the messages leave out self, so
    // Sprite:create with a name, a rect and 1 reports 3. Spaces and line breaks at the end of a
    // message differ from function to function and belong to the comparison, so they must not be
    // tidied. Whole numbers are expected without a decimal part, as in "32x16".
    const ScriptCase cases[] = {
        {"from a texture", "local r = mc.Sprite:createWithTexture(tex):getTextureRect() return r.width .. 'x' .. r.height",
         "32x16"},
        {"from a texture and a rect",
         "local s = mc.Sprite:createWithTexture(tex, {x = 4, y = 2, width = 8, height = 6}) local r = s:getTextureRect() "
         "return r.x .. ' ' .. r.width .. 'x' .. r.height .. ' ' .. tostring(s:isTextureRectRotated())",
         "4 8x6 false"},
        {"rotated", "return mc.Sprite:createWithTexture(tex, {x = 0, y = 0, width = 8, height = 6}, true):isTextureRectRotated()",
         "true"},
        {"create with three arguments",
         "local ok, e = pcall(function() mc.Sprite:create('a.png', {x = 0, y = 0, width = 1, height = 1}, 1) end) return e",
         "test:1: mc.Sprite:create has wrong number of arguments: 3, was expecting 2"},
        {"texture round trip", "local s = mc.Sprite:create() s:setTexture(tex) return s:getTexture() == tex", "true"},
        {"a nil texture takes the object form", "local s = mc.Sprite:createWithTexture(tex) s:setTexture(nil) return s:getTexture() ~= tex",
         "true"},
        {"setTextureRect with two arguments",
         "local ok, e = pcall(function() mc.Sprite:create():setTextureRect({x = 0, y = 0, width = 1, height = 1}, true) end) return e",
         "test:1: mc.Sprite:setTextureRect has wrong number of arguments: 2, was expecting 1 \n"},
        {"setTextureRect with its untrimmed size",
         "local s = mc.Sprite:createWithTexture(tex) s:setTextureRect({x = 0, y = 0, width = 4, height = 4}, false, {width = 10, height = 10}) "
         "return s:getContentSize().width",
         "10"},
        {"flips", "local s = mc.Sprite:create() s:setFlippedX(true) return tostring(s:isFlippedX()) .. tostring(s:isFlippedY())",
         "truefalse"},
        {"no atlas for scripts", "return tostring(mc.Sprite:create():getTextureAtlas())", "nil"},
        {"the atlas setter refuses every value",
         "local ok, e = pcall(function() mc.Sprite:create():setTextureAtlas(nil) end) return e",
         "test:1: invalid arguments in function 'lua_mica_Sprite_setTextureAtlas'"},
        {"an unknown frame name", "return tostring(mc.Sprite:createWithSpriteFrameName('no-such-frame'))", "nil"},
        {"a nil frame is not displayed", "return mc.Sprite:create():isFrameDisplayed(nil)", "false"},
    };
    runCases(cases, std::size(cases));
}

// Checks batches, atlas nodes and draw nodes from both sides. Scripts get nil from
// getTextureAtlas, so atlas capacity and vertex counts are read natively after the snippets have
// run.
TEST_F(RenderingScriptTest, BatchAtlasAndDrawingNodes)
{
    // In the case with the loose sprite, the batch is asked about a sprite it does not hold and
    // given the indexes -1 and 1000000000. It must come through unchanged: the later addChild
    // gives one child at atlas index 0, hence "0 1 0", where the first 0 is the answer for the
    // loose sprite. The drawCircle pair shows that a boolean parameter takes nil but refuses the
    // number 1. The globals batch, big and dots are left behind on purpose for the checks below.
    const ScriptCase cases[] = {
        {"batch of the default capacity", "batch = mc.SpriteBatchNode:createWithTexture(tex) return lbind.type(batch)",
         "mc.SpriteBatchNode"},
        {"batch of a given capacity", "big = mc.SpriteBatchNode:createWithTexture(tex, 50) return big:getTexture() == tex", "true"},
        {"addSpriteWithoutQuad gives the batch back",
         "local b = mc.SpriteBatchNode:createWithTexture(tex) return b:addSpriteWithoutQuad(mc.Sprite:createWithTexture(tex), 0, 3) == b",
         "true"},
        {"a batch method refuses a nil sprite",
         "local ok, e = pcall(function() mc.SpriteBatchNode:createWithTexture(tex):appendChild(nil) end) return e",
         "test:1: argument #1 of function 'lua_mica_SpriteBatchNode_appendChild' must not be nil, expected mc.Sprite"},
        {"batch internals refuse sprites and indexes outside the batch",
         "local b = mc.SpriteBatchNode:createWithTexture(tex) local loose = mc.Sprite:createWithTexture(tex) "
         "local i = b:atlasIndexForChild(loose, 0) b:removeSpriteFromAtlas(loose) b:insertQuadFromSprite(loose, -1) "
         "b:insertQuadFromSprite(loose, 1000000000) local inner = mc.Sprite:createWithTexture(tex) b:addChild(inner) "
         "return i .. ' ' .. b:getChildrenCount() .. ' ' .. b:atlasIndexForChild(inner, 0)",
         "0 1 0"},
        {"batch and atlas keep their atlas to themselves",
         "return tostring(mc.SpriteBatchNode:createWithTexture(tex):getTextureAtlas())", "nil"},
        {"atlas node with three arguments",
         "local ok, e = pcall(function() mc.AtlasNode:create('a.png', 1, 1) end) return e",
         "test:1: mc.AtlasNode:create has wrong number of arguments: 3, was expecting 4\n "},
        {"drawRect with four arguments",
         "local ok, e = pcall(function() mc.DrawNode:create():drawRect({x = 0, y = 0}, {x = 1, y = 1}, {x = 2, y = 2}, {r = 1, g = 1, b = 1, a = 1}) end) return e",
         "test:1: mc.DrawNode:drawRect has wrong number of arguments: 4, was expecting 3 \n"},
        {"drawRect whose colour is not one",
         "local ok, e = pcall(function() mc.DrawNode:create():drawRect({x = 0, y = 0}, {x = 1, y = 1}, 5) end) return e",
         "test:1: invalid arguments in function 'mc.DrawNode:drawRect': argument #3 must be table {r, g, b, a}, got number"},
        {"drawCircle with a number for the flag",
         "local ok, e = pcall(function() mc.DrawNode:create():drawCircle({x = 0, y = 0}, 5, 0, 8, 1, {r = 1, g = 1, b = 1, a = 1}) end) return e",
         "test:1: invalid arguments in function 'mc.DrawNode:drawCircle': argument #5 must be boolean, got number"},
        {"drawCircle with nil for the flag",
         "mc.DrawNode:create():drawCircle({x = 0, y = 0}, 5, 0, 8, nil, {r = 1, g = 1, b = 1, a = 1}) return 'ok'", "ok"},
        {"solid circles of both forms",
         "dots = mc.DrawNode:create() dots:drawSolidCircle({x = 0, y = 0}, 5, 0, 8, {r = 1, g = 0, b = 0, a = 1}) "
         "dots:drawSolidCircle({x = 0, y = 0}, 5, 0, 8, 2, 1, {r = 1, g = 0, b = 0, a = 1}) return 'ok'",
         "ok"},
    };
    // Has to come before the native checks, since the snippets create the globals these look up.
    runCases(cases, std::size(cases));
    ASSERT_NE(global<SpriteBatchNode>("batch"), nullptr);
    // No capacity was passed for this batch, so this pins the default of 29; the batch below was
    // given 50 and must have exactly that.
    EXPECT_EQ(global<SpriteBatchNode>("batch")->getTextureAtlas()->getCapacity(), 29);
    EXPECT_EQ(global<SpriteBatchNode>("big")->getTextureAtlas()->getCapacity(), 50);
    auto* dots = global<DrawNode>("dots");
    ASSERT_NE(dots, nullptr);
    // The snippet itself only returns "ok", which proves that both argument forms were accepted.
    // That triangles really reached the node can only be seen here.
    EXPECT_GT(dots->getTriangleVertexCount(), 0);
}

// Scripts cannot make one; the test builds it natively and hands it over.
class AtlasFontItem : public MenuItemAtlasFont {
public:
    // Construct, initialise, autorelease: the returned item is not owned by the caller, who must
    // hand it on or retain it before the autorelease pool is drained. The null second argument
    // means that the item has no callback.
    static AtlasFontItem* create(Node* label)
    {
        auto* item = new AtlasFontItem();
        item->initWithLabel(label, nullptr);
        item->autorelease();
        return item;
    }
};

// Covers the label factories for system fonts, TrueType files, bitmap fonts and char maps, and the
// setters with several forms. The char map cases cut the 32x16 texture into cells of 8 by 16,
// which makes four cells, just enough for the text "0123" counted from 48, the ASCII code of '0'.
// Asking for letter 10 of that four-character label must give nil rather than an error.
TEST_F(RenderingScriptTest, Labels)
{
    // The snippets name the font through the global ttf instead of repeating the path. The
    // TrueType cases depend on this file being installed, and DejaVu Sans is also the family that
    // the system font case asks for.
    lua_pushstring(L, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    lua_setglobal(L, "ttf");
    // The alignment case returns "2 0 0 1". setAlignment(1, 2) sets horizontal and vertical, then
    // setAlignment(2) changes only the horizontal one, so the vertical reads 2; the two single
    // setters then leave 0 and 1. In the configuration case the size '18' is a string and is still
    // taken as a number, and the custom glyphs are built at run time and then collected twice, so
    // "abab" can only be read back if the label keeps its own copy. createWithTTF with a plain
    // string as the text and 'Hi' as the font returns no value at all, not nil, which is why
    // select('#') counts 0.
    const ScriptCase cases[] = {
        {"system font label with its box",
         "local l = mc.Label:createWithSystemFont('hi', 'DejaVu Sans', 20, {width = 100, height = 40}, 1, 2) "
         "l:setWidth(120) local d = l:getDimensions() "
         "return lbind.type(l) .. ' ' .. l:getString() .. ' ' .. l:getWidth() .. 'x' .. l:getHeight() .. ' ' .. d.width .. "
         "' ' .. l:getSystemFontName() .. ' ' .. l:getSystemFontSize() .. ' ' .. l:getHorizontalAlignment() .. ' ' .. l:getVerticalAlignment()",
         "mc.Label hi 120x40 120 DejaVu Sans 20 1 2"},
        {"system font label with a size that is not a number",
         "local ok, e = pcall(function() mc.Label:createWithSystemFont('a', 'b', 'big') end) return e",
         "test:1: invalid arguments in function 'lua_mica_Label_createWithSystemFont': argument #3 must be number, got string"},
        {"system font label without a size",
         "local ok, e = pcall(function() mc.Label:createWithSystemFont('a', 'b') end) return e",
         "test:1: mc.Label:createWithSystemFont has wrong number of arguments: 2, was expecting 3\n "},
        {"one alignment keeps the other",
         "local l = mc.Label:create() l:setAlignment(1, 2) l:setAlignment(2) local a = l:getVerticalAlignment() "
         "l:setHorizontalAlignment(0) l:setVerticalAlignment(1) "
         "return a .. ' ' .. l:getTextAlignment() .. ' ' .. l:getHorizontalAlignment() .. ' ' .. l:getVerticalAlignment()",
         "2 0 0 1"},
        {"setAlignment with a string",
         "local ok, e = pcall(function() mc.Label:create():setAlignment('left') end) return e",
         "test:1: invalid arguments in function 'mc.Label:setAlignment': argument #1 must be number, got string"},
        {"shadow with four arguments",
         "local ok, e = pcall(function() mc.Label:create():enableShadow({r = 0, g = 0, b = 0, a = 255}, {width = 2, height = -2}, 0, 1) end) return e",
         "test:1: mc.Label:enableShadow has wrong number of arguments: 4, was expecting 0 \n"},
        {"shadow colour that is not one",
         "local ok, e = pcall(function() mc.Label:create():enableShadow(5) end) return e",
         "test:1: invalid arguments in function 'lua_mica_Label_enableShadow': argument #1 must be table {r, g, b, a}, got number"},
        {"outline needs a colour",
         "local ok, e = pcall(function() mc.Label:create():enableOutline() end) return e",
         "test:1: mc.Label:enableOutline has wrong number of arguments: 0, was expecting 1 \n"},
        {"text colour round trip and no font atlas",
         "local l = mc.Label:create() l:setTextColor({r = 1, g = 2, b = 3, a = 4}) l:enableGlow({r = 9, g = 9, b = 9, a = 9}) "
         "l:disableEffect() local c = l:getTextColor() "
         "return c.r .. c.g .. c.b .. c.a .. ' ' .. tostring(l:getFontAtlas())",
         "1234 nil"},
        {"TrueType configuration from a table, glyphs kept after the string is gone",
         "local l = mc.Label:create() local ok = l:setTTFConfig({fontFilePath = ttf, fontSize = '18', glyphs = 3, "
         "customGlyphs = string.rep('ab', 2), distanceFieldEnabled = 1}) collectgarbage() collectgarbage() "
         "l:enableOutline({r = 0, g = 0, b = 0, a = 255}, 1) local c = l:getTTFConfig() "
         "return tostring(ok) .. ' ' .. c.fontSize .. ' ' .. c.glyphs .. ' ' .. c.customGlyphs .. ' ' .. "
         "tostring(c.distanceFieldEnabled) .. ' ' .. c.outlineSize .. ' ' .. (c.fontFilePath == ttf and 'same' or c.fontFilePath)",
         "true 18 3 abab false 1 same"},
        {"empty TrueType configuration makes no atlas",
         "local l = mc.Label:create() return tostring(l:setTTFConfig({})) .. ' [' .. l:getTTFConfig().customGlyphs .. ']'",
         "false []"},
        {"TrueType configuration that is not a table",
         "local ok, e = pcall(function() mc.Label:create():setTTFConfig('font.ttf') end) return e",
         "test:1: invalid arguments in function 'lua_mica_Label_setTTFConfig': argument #1 must be TTF config table, got string"},
        {"char map from a texture, letters by index",
         "local l = mc.Label:createWithCharMap(tex, 8, 16, 48) l:setString('0123') "
         "return lbind.type(l:getLetter(1)) .. ' ' .. tostring(l:getLetter(10)) .. ' ' .. l:getStringLength() .. ' ' .. l:getStringNumLines()",
         "mc.Sprite nil 4 1"},
        {"char map from a missing image file",
         "return tostring(mc.Label:createWithCharMap('missing.png', 8, 16, 48)) .. ' ' .. tostring(mc.Label:create():setCharMap('missing.png', 8, 16, 48)) "
         ".. ' ' .. tostring(mc.Label:create():setCharMap(tex, 8, 16, 48))",
         "nil false true"},
        {"char map with two arguments",
         "local ok, e = pcall(function() mc.Label:createWithCharMap(tex, 8) end) return e",
         "test:1: mc.Label:createWithCharMap has wrong number of arguments: 2, was expecting 1"},
        {"bitmap font that does not exist",
         "local l = mc.Label:create() return tostring(mc.Label:createWithBMFont('missing.fnt', 'a')) .. ' ' .. "
         "tostring(l:setBMFontFilePath('missing.fnt')) .. ' [' .. l:getBMFontFilePath() .. ']'",
         "nil false []"},
        {"line height, kerning, clipping and wrapping",
         "local l = mc.Label:createWithCharMap(tex, 8, 16, 48) l:setLineHeight(20.5) l:setAdditionalKerning(1.5) "
         "l:setClipMarginEnabled(true) l:setMaxLineWidth(16) l:setLineBreakWithoutSpace(true) l:setString('0123') l:updateContent() "
         "return l:getLineHeight() .. ' ' .. l:getAdditionalKerning() .. ' ' .. tostring(l:isClipMarginEnabled()) .. ' ' .. l:getMaxLineWidth()",
         "20.5 1.5 true 16"},
        {"TrueType label from a text, a font file and a size",
         "local l = mc.Label:createWithTTF('Hi', ttf, 16, {width = 50, height = 30}, 2) "
         "return lbind.type(l) .. ' ' .. l:getString() .. ' ' .. l:getTTFConfig().fontSize .. ' ' .. l:getWidth() .. ' ' .. l:getHorizontalAlignment() "
         ".. ' ' .. tostring(mc.Label:createWithTTF('Hi', 'missing.ttf', 16))",
         "mc.Label Hi 16 50 2 nil"},
        {"TrueType label from a configuration is centred",
         "local l = mc.Label:createWithTTF({fontFilePath = ttf, fontSize = 14}, 'Hi') local w = mc.Label:createWithTTF({fontFilePath = ttf}, 'a b', 0, 40) "
         "return l:getTTFConfig().fontSize .. ' ' .. l:getHorizontalAlignment() .. ' ' .. w:getHorizontalAlignment() .. ' ' .. w:getMaxLineWidth() "
         ".. ' ' .. select('#', mc.Label:createWithTTF('x', 'Hi'))",
         "14 1 0 40 0"},
        {"TrueType label with one argument",
         "local ok, e = pcall(function() mc.Label:createWithTTF('Hi') end) return e",
         "test:1: mc.Label:createWithTTF has wrong number of arguments: 1, was expecting 2\n "},
        {"label atlas without arguments and with a texture",
         "local a = mc.LabelAtlas:_create() local ok = a:initWithString('01', tex, 8, 16, 48) "
         "return lbind.type(a) .. ' ' .. tostring(ok) .. ' ' .. a:getString() .. ' ' .. tostring(a:initWithString('01', 'missing.png', 8, 16, 48))",
         "mc.LabelAtlas true 01 false"},
        {"label atlas with one argument",
         "local ok, e = pcall(function() mc.LabelAtlas:_create('x') end) return e",
         "test:1: mc.LabelAtlas:create has wrong number of arguments: 1, was expecting 2"},
        {"label atlas create is the atlas node's",
         "local ok, e = pcall(function() mc.LabelAtlas:create('01', 'a.png', 8, 16, 48) end) return e",
         "test:1: mc.AtlasNode:create has wrong number of arguments: 5, was expecting 4\n "},
        {"label atlas init with a string where the texture goes",
         "local ok, e = pcall(function() mc.LabelAtlas:_create():initWithString('01', 5, 8, 16) end) return e",
         "test:1: mc.LabelAtlas:initWithString has wrong number of arguments: 4, was expecting 5 \n"},
    };
    runCases(cases, std::size(cases));

    // Label a takes the shadow's defaults, while b spells the same values out. Comparing the two
    // natively pins what enableShadow() without arguments means. Both must be globals, because
    // locals would be gone when the chunk ends.
    EXPECT_EQ(eval("a = mc.Label:create() a:enableShadow() b = mc.Label:create() "
                   "b:enableShadow({r = 0, g = 0, b = 0, a = 255}, {width = 2, height = -2}, 0) return 'ok'"),
              "ok");
    auto* a = global<Label>("a");
    auto* b = global<Label>("b");
    // Stops here if either lookup failed, since the lines below dereference both pointers.
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->isShadowEnabled());
    EXPECT_EQ(a->getShadowOffset(), b->getShadowOffset());
    // The comparison above would also hold if both offsets were wrong in the same way, so one of
    // them is compared with the literal value too.
    EXPECT_EQ(a->getShadowOffset(), Size(2, -2));
    EXPECT_EQ(a->getEffectColor(), b->getEffectColor());
}

// Covers menu items that wrap a label: setString on the item has to reach the label inside, and
// any node is accepted as the label.
TEST_F(RenderingScriptTest, LabelMenuItems)
{
    Texture2D* white = makeTexture(32, 16, [](int, int) { return Color4B(255, 255, 255, 255); });
    // Pushed under its bound class name, so scripts see a mc.MenuItemAtlasFont although the native
    // object is of the test's own subclass. The next line pops it into the global atlasItem, which
    // the last case uses.
    stack->pushObject(AtlasFontItem::create(Label::createWithCharMap(white, 8, 16, 48)), "mc.MenuItemAtlasFont");
    lua_setglobal(L, "atlasItem");
    // The font item case tells class defaults from an item's own font: after the class is set to
    // 20 and DejaVu Sans and the item to 30 and DejaVu Serif, both pairs must read back unmixed.
    // The defaults belong to the class and not to an item, so the snippet saves them first and
    // puts them back before returning; otherwise later tests would inherit them. The last case
    // uses rawget because an ordinary lookup could find a create inherited from a base class,
    // whereas rawget looks only in the class's own table.
    const ScriptCase cases[] = {
        {"label item over a label",
         "local l = mc.Label:createWithSystemFont('go', 'DejaVu Sans', 12) local i = mc.MenuItemLabel:create(l) i:setString('stop') "
         "i:setDisabledColor({r = 1, g = 2, b = 3}) local c = i:getDisabledColor() "
         "return lbind.type(i) .. ' ' .. tostring(i:getLabel() == l) .. ' ' .. l:getString() .. ' ' .. c.r .. c.g .. c.b",
         "mc.MenuItemLabel true stop 123"},
        {"label item takes any node", "local n = mc.Node:create() local i = mc.MenuItemLabel:create(mc.Node:create()) "
                                      "i:setLabel(n) return tostring(i:getLabel() == n)",
         "true"},
        {"label item without a label",
         "local ok, e = pcall(function() mc.MenuItemLabel:create() end) return e",
         "test:1: mc.MenuItemLabel:create has wrong number of arguments: 0, was expecting 1\n"},
        {"font item with class defaults and its own font",
         "local size, name = mc.MenuItemFont:getFontSize(), mc.MenuItemFont:getFontName() "
         "mc.MenuItemFont:setFontSize(20) mc.MenuItemFont:setFontName('DejaVu Sans') local i = mc.MenuItemFont:create('Play') "
         "i:setFontSizeObj(30) i:setFontNameObj('DejaVu Serif') local r = lbind.type(i) .. ' ' .. mc.MenuItemFont:getFontSize() .. ' ' .. "
         "mc.MenuItemFont:getFontName() .. ' ' .. i:getFontSizeObj() .. ' ' .. i:getFontNameObj() .. ' ' .. i:getLabel():getString() "
         "mc.MenuItemFont:setFontSize(size) mc.MenuItemFont:setFontName(name) return r",
         "mc.MenuItemFont 20 DejaVu Sans 30 DejaVu Serif Play"},
        {"font item class size without a value",
         "local ok, e = pcall(function() mc.MenuItemFont:setFontSize() end) return e",
         "test:1: mc.MenuItemFont:setFontSize has wrong number of arguments: 0, was expecting 1\n "},
        {"font item with two texts",
         "local ok, e = pcall(function() mc.MenuItemFont:create('a', 'b') end) return e",
         "test:1: mc.MenuItemFont:create has wrong number of arguments: 2, was expecting 1\n"},
        {"atlas font item answers through its bases",
         "atlasItem:setString('12') atlasItem:setEnabled(false) "
         "return lbind.type(atlasItem) .. ' ' .. atlasItem:getLabel():getString() .. ' ' .. tostring(atlasItem:isEnabled()) .. ' ' .. "
         "tostring(rawget(mc.MenuItemAtlasFont, 'create'))",
         "mc.MenuItemAtlasFont 12 false nil"},
    };
    runCases(cases, std::size(cases));
}

// Covers shader programs and the states that hold their uniforms. The first case stores prog and a
// later one stores state, and the cases after them build on both, so neither may be moved down or
// removed on its own.
TEST_F(RenderingScriptTest, ProgramsAndProgramStates)
{
    // Some functions are bound under a Lua name that differs from the native one, and messages
    // then carry the native name: setUniformLocationI32 reports
    // lua_mica_GLProgram_setUniformLocationWith1i. The matrix cases pass 15 numbers, one short of
    // the 16 a 4x4 matrix needs, so the message says "got table" although a table is what was
    // wanted: the type fits but the length does not. The uniform case checks only that each call
    // is accepted, with the first argument given as a name, a location, a numeric string or nil.
    // a_position must sit at location 0 in the cached program as well as in the one built from
    // sources.
    const ScriptCase cases[] = {
        {"a cached program", "prog = mc.GLProgramCache:getInstance():getGLProgram('ShaderPositionTextureColor') return lbind.type(prog)",
         "mc.GLProgram"},
        {"no program of an unknown name", "return tostring(mc.GLProgramCache:getInstance():getGLProgram('none'))", "nil"},
        {"a new cache starts empty", "return tostring(mc.GLProgramCache:new():getGLProgram('ShaderPositionTextureColor'))", "nil"},
        {"the program's attributes", "return prog:getAttribLocation('a_position')", "0"},
        {"the Lua name's native in messages",
         "local ok, e = pcall(function() prog:setUniformLocationI32('x', 1) end) return e",
         "test:1: invalid arguments in function 'lua_mica_GLProgram_setUniformLocationWith1i': argument #1 must be number, got string"},
        {"builtins with a matrix of 15",
         "local t = {} for i = 1, 15 do t[i] = 0 end local ok, e = pcall(function() prog:setUniformsForBuiltins(t) end) return e",
         "test:1: invalid arguments in function 'mc.GLProgram:setUniformsForBuiltins': argument #1 must be table of 16 numbers, got table"},
        {"a program from sources",
         "local p = mc.GLProgram:createWithByteArrays('attribute vec4 a_position; void main() { gl_Position = a_position; }', "
         "'void main() { gl_FragColor = vec4(1.0); }') return lbind.type(p) .. ' ' .. p:getAttribLocation('a_position')",
         "mc.GLProgram 0"},
        {"the shared state of a program", "state = mc.GLProgramState:getOrCreateWithGLProgram(prog) return state:getGLProgram() == prog",
         "true"},
        {"a state of an unknown program name", "return tostring(mc.GLProgramState:getOrCreateWithGLProgramName('none'))", "nil"},
        {"uniforms by name and by location",
         "state:setUniformFloat('MC_alpha_value', 0.5) state:setUniformFloat(3, 0.5) state:setUniformFloat('3', 0.5) "
         "state:setUniformInt(nil, 1) state:setUniformTexture('MC_Texture0', tex) state:setUniformTexture('MC_Texture0', 7) return 'ok'",
         "ok"},
        {"no form takes a number as a vec2",
         "local ok, e = pcall(function() state:setUniformVec2(1, 5) end) return e",
         "test:1: invalid arguments in function 'mc.GLProgramState:setUniformVec2': argument #2 must be table {x, y}, got number"},
        {"a matrix of 15 numbers",
         "local t = {} for i = 1, 15 do t[i] = 0 end local ok, e = pcall(function() state:setUniformMat4('m', t) end) return e",
         "test:1: invalid arguments in function 'mc.GLProgramState:setUniformMat4': argument #2 must be table of 16 numbers, got table"},
        {"applyAttributes with two arguments",
         "local ok, e = pcall(function() state:applyAttributes(true, 1) end) return e",
         "test:1: mc.GLProgramState:applyAttributes has wrong number of arguments: 2, was expecting 0 \n"},
        {"applyAttributes with a number",
         "local ok, e = pcall(function() state:applyAttributes(1) end) return e",
         "test:1: invalid arguments in function 'lua_mica_GLProgramState_applyAttributes': argument #1 must be boolean, got number"},
        {"a state of no program",
         "local ok, e = pcall(function() mc.GLProgramState:create(nil) end) return e",
         "test:1: argument #1 of function 'lua_mica_GLProgramState_create' must not be nil, expected mc.GLProgram"},
    };
    runCases(cases, std::size(cases));
}

// Covers render textures, saving and loading images, clipping nodes, progress timers and motion
// streaks. The global rt from the first case serves the later render texture cases, and the last
// case loads the img.png that the case before it saved.
TEST_F(RenderingScriptTest, RenderTexturesAndEffectNodes)
{
    TempDir dir;
    // Sends files saved under a bare name to the temporary folder. The slash at the end is needed
    // because the snippets append the file name directly to getWritablePath().
    FileUtilsLinux::setWritableFolder(dir.path().string() + "/");
    // end is a reserved word in Lua, so rt:end() would not parse; scripts use endToLua or the
    // index form rt['end'](rt). Each begin in that case is paired with one of them. newImage hands
    // its reference to the script: the count is 1, and the snippet has to call release() itself.
    // The callback given to saveToFile would raise an error if it ran, so the fourth "true" shows
    // that it is ignored. The reloaded image must be 16x8, the size of rt, and without alpha,
    // because saving under a name alone writes RGB.
    const ScriptCase cases[] = {
        {"a render texture", "rt = mc.RenderTexture:create(16, 8) local s = rt:getSprite():getContentSize() "
                             "return lbind.type(rt) .. ' ' .. s.width .. 'x' .. s.height",
         "mc.RenderTexture 16x8"},
        {"grab and end", "rt:beginWithClear(1, 0, 0, 1) rt:endToLua() rt:beginWithClear(0, 0, 0, 0, 1) rt['end'](rt) return 'ok'",
         "ok"},
        {"a clear value that is no number",
         "local ok, e = pcall(function() rt:beginWithClear(1, 0, 0, 1, true) end) return e",
         "test:1: invalid arguments in function 'mc.RenderTexture:beginWithClear': argument #5 must be number, got boolean"},
        {"saving under a name alone, with a format, with a flag and with an ignored callback",
         "return tostring(rt:saveToFile('a.png')) .. tostring(rt:saveToFile('b.png', 1)) .. tostring(rt:saveToFile('c.png', nil)) "
         ".. tostring(rt:saveToFile('d.png', 1, true, function() error('called') end))",
         "truetruetruetrue"},
        {"saving with no name", "return rt:saveToFile('')", "false"},
        {"saving with a wrong count", "local ok, e = pcall(function() rt:saveToFile() end) return e",
         "test:1: mc.RenderTexture:saveToFile has wrong number of arguments: 0, was expecting 1 \n"},
        {"a new image belongs to the script",
         "local img = rt:newImage() local n = img:getReferenceCount() local w = img:getWidth() img:release() return n .. ' ' .. w",
         "1 16"},
        {"clear settings", "rt:setClearColor({r = 0.5, g = 0, b = 0, a = 1}) rt:setClearStencil(3) rt:setClearFlags(16384) "
                           "return rt:getClearColor().r .. ' ' .. rt:getClearStencil() .. ' ' .. rt:getClearFlags()",
         "0.5 3 16384"},
        {"a render texture made empty", "return lbind.type(mc.RenderTexture:new())", "mc.RenderTexture"},
        {"clipping by stencil", "local s = mc.Node:create() local c = mc.ClippingNode:create(s) c:setAlphaThreshold(0.5) "
                                "return tostring(c:getStencil() == s) .. ' ' .. c:getAlphaThreshold() .. ' ' .. tostring(mc.ClippingNode:create():getStencil())",
         "true 0.5 nil"},
        {"clipping by rectangle", "local c = mc.ClippingRectangleNode:create({x = 1, y = 2, width = 3, height = 4}) "
                                  "return c:getClippingRegion().width .. ' ' .. tostring(c:isClippingEnabled())",
         "3 true"},
        {"progress timer", "local p = mc.ProgressTimer:create(mc.Sprite:createWithTexture(tex)) p:setType(1) p:setPercentage(40) "
                           "p:setReverseDirection(true) return p:getType() .. ' ' .. p:getPercentage() .. ' ' .. tostring(p:isReverseDirection())",
         "1 40 true"},
        {"progress timer direction given a number",
         "local ok, e = pcall(function() mc.ProgressTimer:create(mc.Sprite:createWithTexture(tex)):setReverseDirection(1) end) return e",
         "test:1: invalid arguments in function 'mc.ProgressTimer:setReverseProgress': argument #1 must be boolean, got number"},
        {"streak from a texture and from nil",
         "local a = mc.MotionStreak:create(1, 1, 4, {r = 255, g = 0, b = 0}, tex) local b = mc.MotionStreak:create(1, 1, 4, {r = 1, g = 2, b = 3}, nil) "
         "return tostring(a:getTexture() == tex) .. ' ' .. lbind.type(b) .. ' ' .. tostring(b:getTexture())",
         "true mc.MotionStreak nil"},
        {"streak with neither texture nor path",
         "local ok, e = pcall(function() mc.MotionStreak:create(1, 1, 4, {r = 1, g = 2, b = 3}, {}) end) return e",
         "test:1: invalid arguments in function 'mc.MotionStreak:create': argument #5 must be mc.Texture2D, got table"},
        {"an image saved under a name alone (as RGB)",
         "local img = rt:newImage() local ok = img:saveToFile(mc.FileUtils:getInstance():getWritablePath() .. 'img.png') "
         "img:release() return ok",
         "true"},
        {"an image from its file",
         "local img = mc.Image:new() return tostring(img:initWithImageFile(mc.FileUtils:getInstance():getWritablePath() .. 'img.png')) "
         ".. ' ' .. img:getWidth() .. 'x' .. img:getHeight() .. ' ' .. tostring(img:hasAlpha())",
         "true 16x8 false"},
    };
    runCases(cases, std::size(cases));
    // The setting is static and outlives this test, so it is replaced here to keep later tests
    // from writing to this test's folder.
    FileUtilsLinux::setWritableFolder("");
}

// Covers the sprite frame and animation caches. Scripts reach the shared instances through
// getInstance, so what a case adds there stays for the cases after it; new() makes a separate
// cache.
TEST_F(RenderingScriptTest, FrameAndAnimationCaches)
{
    // Puts a property list with one unrotated 8x8 frame into the global plist, so several cases
    // can pass it as content. A Lua long string inside a C++ raw string spares escaping the quotes
    // in the XML. The text must start right after the opening brackets, since an XML declaration
    // is only valid at the very beginning, and indenting the lines would put the spaces into the
    // content.
    ASSERT_EQ(eval(R"(
        plist = [[<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>frames</key><dict><key>script-frame.png</key><dict>
<key>frame</key><string>{{0,0},{8,8}}</string><key>offset</key><string>{0,0}</string>
<key>rotated</key><false/><key>sourceSize</key><string>{8,8}</string></dict></dict>
<key>metadata</key><dict><key>format</key><integer>2</integer></dict></dict></plist>]]
        return 'ok')"),
              "ok");
    // The first case adds script-frame.png to the shared cache and makes a sprite from it; the
    // second removes it again and expects nil for the same name, which also leaves the shared
    // cache without it. Passing 5 as the texture file name is accepted because Lua numbers convert
    // to strings, whereas the nil texture for file content is refused. Overloads bound under one
    // Lua name report the native one, so addAnimations complains as addAnimationsWithFile.
    const ScriptCase cases[] = {
        {"frames from plist content and a texture",
         "local c = mc.SpriteFrameCache:getInstance() c:addSpriteFramesWithFileContent(plist, tex) "
         "local r = mc.Sprite:createWithSpriteFrameName('script-frame.png'):getTextureRect() return r.width .. 'x' .. r.height",
         "8x8"},
        {"a frame removed by name",
         "mc.SpriteFrameCache:getInstance():removeSpriteFrameByName('script-frame.png') "
         "return tostring(mc.Sprite:createWithSpriteFrameName('script-frame.png'))",
         "nil"},
        {"a plist and a texture take the texture list",
         "mc.SpriteFrameCache:getInstance():addSpriteFrames('missing.plist', tex) return 'ok'", "ok"},
        {"a number where the texture file name goes is a name",
         "mc.SpriteFrameCache:getInstance():addSpriteFrames('missing.plist', 5) return 'ok'", "ok"},
        {"frames with no argument",
         "local ok, e = pcall(function() mc.SpriteFrameCache:getInstance():addSpriteFrames() end) return e",
         "test:1: mc.SpriteFrameCache:addSpriteFramesWithFile has wrong number of arguments: 0, was expecting 2 \n"},
        {"no texture for file content",
         "local ok, e = pcall(function() mc.SpriteFrameCache:getInstance():addSpriteFramesWithFileContent(plist, nil) end) return e",
         "test:1: argument #2 of function 'lua_mica_SpriteFrameCache_addSpriteFramesWithFileContent' must not be nil, expected mc.Texture2D"},
        {"a cache of its own", "local a = mc.AnimationCache:new() return tostring(a ~= mc.AnimationCache:getInstance()) .. ' ' .. tostring(a:init())",
         "true true"},
        {"animations from a dictionary", "mc.AnimationCache:getInstance():addAnimationsWithDictionary({}, 'none.plist') "
                                         "mc.AnimationCache:getInstance():removeAnimation('none') return 'ok'",
         "ok"},
        {"animations named by the native in messages",
         "local ok, e = pcall(function() mc.AnimationCache:getInstance():addAnimations({}) end) return e",
         "test:1: invalid arguments in function 'lua_mica_AnimationCache_addAnimationsWithFile': argument #1 must be string, got table"},
    };
    runCases(cases, std::size(cases));
}

// Transitions handed to the director from a script run to their end and leave the incoming scene
// running.
TEST_F(RenderingScriptTest, TransitionsFromScriptsRunToTheirEnd)
{
    // From here on time moves only when the test advances it, so the frame counts below do not
    // depend on the speed of the machine.
    Clock::setManual(true);
    // Lets one frame pass with a delta of zero, so that the jump from real to manual time is not
    // counted as elapsed time by the transitions.
    director->setNextDeltaTimeZero(true);
    director->mainLoop();
    // One frame of an eighth of a second. The clock moves first so that the loop sees the new
    // time. 0.125 is exact in binary, so four frames add up to 0.5 without rounding.
    const auto frame = [&] {
        Clock::advanceSeconds(0.125);
        director->mainLoop();
    };
    // Steps until the scene in the Lua global nextScene is the running one and returns how many
    // frames that took, counting from 1. It gives up with -1 after 40 frames, which is 5 seconds
    // or ten times the length of the transitions here. The global must be set before the call.
    const auto framesUntilRunning = [&] {
        for (int i = 1; i <= 40; ++i) {
            frame();
            if (eval("return mc.Director:getInstance():getRunningScene() == nextScene") == "true")
                return i;
        }
        return -1;
    };
    // A Lua expression that finds the coloured layer among the children of the fade by its tag.
    // The number comes from the class's own constant, so the snippet follows if that changes.
    const std::string fadeLayer = "fade:getChildByTag(" + std::to_string(TransitionFade::kSceneFade) + ")";
    // create is the Lua expression that makes the transition, and colour is the "r g b" text
    // expected from its layer.
    struct Case {
        const char* name;
        const char* create;
        const char* colour;
    };
    const Case fades[] = {
        {"with a colour", "mc.TransitionFade:create(0.5, nextScene, {r = 0, g = 0, b = 255})", "0 0 255"},
        {"black without one", "mc.TransitionFade:create(0.5, nextScene)", "0 0 0"},
    };
    for (const auto& c : fades) {
        SCOPED_TRACE(c.name);
        // nextScene and fade are globals because each eval is a chunk of its own, and the later
        // ones still need both.
        ASSERT_EQ(eval(std::string("nextScene = mc.Scene:create() fade = ") + c.create +
                       " mc.Director:getInstance():replaceScene(fade) return lbind.type(fade)"),
                  "mc.TransitionFade");
        // replaceScene takes effect in the director's loop, so one frame must pass before the fade
        // is running and its layer can be asked for its colour.
        frame();
        EXPECT_EQ(eval("local c = " + fadeLayer + ":getColor() return c.r .. ' ' .. c.g .. ' ' .. c.b"), c.colour);
        const int frames = framesUntilRunning();
        // At least three more frames are required. Together with the one already run above, that
        // makes 4 times 0.125, the full half second.
        EXPECT_GT(frames, 2) << "a half-second fade ends before its time";
        // -1 would mean that the incoming scene was still not running after 40 frames.
        EXPECT_NE(frames, -1);
    }

    // The base transition has no effect of its own: it runs until finish() is called.
    ASSERT_EQ(eval("nextScene = mc.Scene:create() plain = mc.TransitionScene:create(0.5, nextScene) "
                   "mc.Director:getInstance():replaceScene(plain) return 1"),
              "1");
    // Eight frames make one second, twice the 0.5 given to the transition, so it would have ended
    // by now if its duration alone could end it.
    for (int i = 0; i < 8; ++i)
        frame();
    EXPECT_EQ(eval("return mc.Director:getInstance():getRunningScene() == plain"), "true");
    eval("plain:finish()");
    // finish() schedules the hand-over for the next update; the frame after it may swap.
    const int frames = framesUntilRunning();
    // Also catches the -1 that stands for a scene which never arrived.
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, 2);
    // Drops the script's hold on the finished transitions and the scene. They are globals, so
    // otherwise they would stay reachable until the script stack closes.
    eval("fade, plain, nextScene = nil, nil, nil");
    // The clock mode is static, so later tests need it back on real time.
    Clock::setManual(false);
}

} // namespace
} // namespace mica::test
