// The text field, bitmap-font text, page view, helper, rich text, boxes, nine-slice sprite and
// edit box as scripts use them ("mcui"): per class, calls with their results or exact error
// texts; and a form of an edit box and a text field built from Lua and fed through the IME
// dispatcher, whose events reach the Lua handlers in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/event/IMEDispatcher.h"
#include "platform/linux/PngWriter.h"
#include "scene/SpriteFrameCache.h"
#include "scripting/gl/UIBindingsFixture.h"
#include "support/TempDir.h"
#include "widgets/EditBox.h"
#include "widgets/EditBoxImplLinux.h"
#include "widgets/RichText.h"
#include "widgets/Scale9Sprite.h"
#include "widgets/TextField.h"
#include "widgets/WidgetImages.h"

// The generated edit-box handler registration, which the hand-written one replaces at start-up.
int lua_mica_ui_EditBox_registerScriptEditBoxHandler(lua_State* L);

namespace mica::test {
namespace {

/// The widget frames of the widget tests ("bar", "image", "other", ...) in the sprite-frame
/// cache, and a 12 × 12 image file known to scripts as "png".
class UIInputAndLayoutBindingsTest : public UIBindingsFixture {
protected:
    // The order matters: the base fixture runs first because the later lines push onto its Lua
    // state L. A failed ASSERT_TRUE ends this method early, and GoogleTest then skips the test
    // body but still runs TearDown, so TearDown must cope with the "png" global never having been
    // set.
    void SetUp() override
    {
        UIBindingsFixture::SetUp();
        // The frames must be in the cache before the scripts run, because those look up "image" by
        // name. Its frame measures 20 × 20, unlike the 12 × 12 file below, so an original size
        // read back from a sprite tells which of the two it was made from.
        addWidgetFrames();
        const std::string png = (m_dir.path() / "square.png").string();
        // The buffer holds four bytes for each pixel, 12 * 12 * 4 = 576 bytes, all 0xFF, which
        // makes an opaque white square.
        ASSERT_TRUE(PngWriter::writeRGBA(png, 12, 12, std::vector<uint8_t>(12 * 12 * 4, 0xFF)));
        // Lua makes its own copy of the string, so the local path may go out of scope when this
        // method returns.
        lua_pushstring(L, png.c_str());
        lua_setglobal(L, "png");
    }
    // Cleanup runs from the inside out: script objects first, then the autorelease pool, then the
    // shared frame cache, and the base fixture last. The dispatcher, the pool manager and the
    // frame cache are process-wide singletons, so whatever stays in them would be seen by the next
    // test.
    void TearDown() override
    {
        IMEDispatcher::sharedDispatcher()->dispatchDeleteBackward(); // nothing attached: no effect
        // A full collection needs a live Lua state, so it has to come before the base TearDown. It
        // runs the finalizers of script values that nothing refers to any more; the globals a test
        // has set still count as references.
        run("collectgarbage()");
        PoolManager::getInstance()->getCurrentPool()->clear();
        // The cache is shared between tests, so the frames added in SetUp are taken out again
        // here, and each test starts by adding its own.
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        UIBindingsFixture::TearDown();
    }

    // GoogleTest builds a new fixture object for each test, so each test has its own directory
    // object. As a member it outlives TearDown, which keeps the image file in place while the
    // widgets that use it are still being released.
    TempDir m_dir{"mica-ui-input-bindings"};
};

// The page view cases build on one another. Adding first, second, first again and nil leaves 2
// pages, as the repeat and the nil are ignored. Inserting third at 0 and a new layout at 99 gives
// 4, with the last one appended; removing index 3 and then third gives 2 again, and index -1 and
// nil remove nothing. A widget for page 5 with the create flag adds one page at index 2, sized 50
// × 40 like the view, while page 9 without the flag adds none, so 3 remain.
TEST_F(UIInputAndLayoutBindingsTest, TextFieldBitmapFontTextPageView)
{
    // Each case is a name, a function and either its expected result or, under "error", the exact
    // message including trailing spaces and newlines. The cases share f, b and p and rely on their
    // listed order: a limit of 3 cuts "abcdef" to "abc", the password case still reads "abc"
    // because masking leaves the string alone, and the length case later expects 3. Moving or
    // removing a case can therefore break one further down. "true12.50" is three values joined:
    // true, 12.5 and page index 0.
    expectCases(R"(
        local f = mcui.TextField:create("name", "Arial", 20)
        local b = mcui.TextBMFont:create("abc", "missing.fnt")
        local p = mcui.PageView:create()
        cases = {
            {"text field", function() return lbind.type(f) .. " " .. f:getPlaceHolder() .. " " .. f:getFontName() .. " " ..
                f:getFontSize() end, "mcui.TextField name Arial 20"},
            {"text field without arguments", function() return lbind.type(mcui.TextField:create()) end, "mcui.TextField"},
            {"text field from new", function() local n = mcui.TextField:new() n:setString("x") return n:getString() end, "x"},
            {"text field create with two strings", function() mcui.TextField:create("a", "b") end,
                error = "mcui.TextField:create has wrong number of arguments: 2, was expecting 0"},
            {"placeholder colour without alpha", function()
                f:setPlaceHolderColor({r = 255, g = 0, b = 0}) local c = f:getPlaceHolderColor()
                return c.r .. "," .. c.g .. "," .. c.b .. "," .. c.a end, "255,0,0,0"},
            {"placeholder colour with alpha", function()
                f:setPlaceHolderColor({r = 255, g = 0, b = 0, a = 255}) return f:getPlaceHolderColor().a end, 255},
            {"placeholder colour from a number", function() f:setPlaceHolderColor(5) end,
                error = "invalid arguments in function 'mcui.TextField:setPlaceHolderColor': argument #1 must be table {r, g, b, a}, got number"},
            {"max length cuts the text", function()
                f:setMaxLengthEnabled(true) f:setMaxLength(3) f:setString("abcdef")
                return f:getString() .. " " .. tostring(f:isMaxLengthEnabled()) .. " " .. f:getMaxLength() end, "abc true 3"},
            {"password style", function()
                f:setPasswordEnabled(true) f:setPasswordStyleText("#")
                return tostring(f:isPasswordEnabled()) .. f:getPasswordStyleText() .. f:getString() end, "true#abc"},
            {"IME flags", function()
                f:setAttachWithIME(true) f:setDetachWithIME(true) f:setInsertText(true) f:setDeleteBackward(true)
                local all = tostring(f:getAttachWithIME()) .. tostring(f:getDetachWithIME()) ..
                    tostring(f:getInsertText()) .. tostring(f:getDeleteBackward())
                f:setAttachWithIME(false) f:setDetachWithIME(false) f:setInsertText(false) f:setDeleteBackward(false)
                return all end, "truetruetruetrue"},
            {"touch area", function()
                f:setTouchSize({width = 30, height = 12}) f:setTouchAreaEnabled(true)
                return wh(f:getTouchSize()) .. " " .. tostring(f:hitTest({x = 1000, y = 1000})) end, "30x12 false"},
            {"alignments, area, colour and font", function()
                f:setTextHorizontalAlignment(1) f:setTextVerticalAlignment(2) f:setTextAreaSize({width = 40, height = 10})
                f:setTextColor({r = 1, g = 2, b = 3, a = 4}) f:setFontName("Helvetica") f:setFontSize(9)
                f:didNotSelectSelf()
                return f:getFontName() .. f:getFontSize() end, "Helvetica9"},
            {"alignment from a word", function() f:setTextHorizontalAlignment("left") end,
                error = "invalid arguments in function 'lua_mica_ui_TextField_setTextHorizontalAlignment': argument #1 must be number, got string"},
            {"length of what is shown", function() f:setPasswordEnabled(false) return f:getStringLength() end, 3},
            {"listener without a function", function() f:addEventListener() end,
                error = "'addEventListener' function of TextField has wrong number of arguments: 0, was expecting 1\n"},
            {"text field createInstance", function() return lbind.type(mcui.TextField:createInstance()) end, "mcui.TextField"},

            {"bitmap-font text", function() return lbind.type(b) .. " " .. b:getString() .. " " .. b:getStringLength() end,
                "mcui.TextBMFont abc 3"},
            {"bitmap-font string", function() b:setFntFile("missing.fnt") b:setString("hello") return b:getString() end, "hello"},
            {"bitmap-font create with one string", function() mcui.TextBMFont:create("a") end,
                error = "mcui.TextBMFont:create has wrong number of arguments: 1, was expecting 0"},
            {"bitmap-font createInstance", function() return lbind.type(mcui.TextBMFont:createInstance()) end, "mcui.TextBMFont"},

            {"no pages", function() return #p:getPages() .. " " .. tostring(p:getPage(0)) end, "0 nil"},
            {"pages in order", function()
                p:setContentSize({width = 50, height = 40})
                local first, second = mcui.Layout:create(), mcui.HBox:create()
                first:setName("first") p:addPage(first) p:addPage(second) p:addPage(first) p:addPage(nil)
                local pages = p:getPages()
                return #pages .. " " .. pages[1]:getName() .. " " .. lbind.type(pages[2]) .. " " .. tostring(p:getPage(2)) end,
                "2 first mcui.HBox nil"},
            {"insert and remove", function()
                local third = mcui.Layout:create() third:setName("third")
                p:insertPage(third, 0) p:insertPage(mcui.Layout:create(), 99)
                local before = #p:getPages() .. p:getPage(0):getName()
                p:removePageAtIndex(3) p:removePage(third) p:removePageAtIndex(-1) p:removePage(nil)
                return before .. " " .. #p:getPages() .. p:getPage(0):getName() end, "4third 2first"},
            {"a widget on a new page", function()
                p:addWidgetToPage(mcui.Widget:create(), 5, true) p:addWidgetToPage(mcui.Widget:create(), 9, false)
                p:addWidgetToPage(nil, 0, true)
                return #p:getPages() .. " " .. wh(p:getPage(2):getContentSize()) end, "3 50x40"},
            {"scroll threshold", function()
                p:setUsingCustomScrollThreshold(true) p:setCustomScrollThreshold(12.5) p:scrollToPage(99)
                return tostring(p:isUsingCustomScrollThreshold()) .. p:getCustomScrollThreshold() .. p:getCurPageIndex() end,
                "true12.50"},
            {"insertPage with one argument", function() p:insertPage(mcui.Layout:create()) end,
                error = "mcui.PageView:insertPage has wrong number of arguments: 1, was expecting 2 \n"},
            {"addWidgetToPage with two arguments", function() p:addWidgetToPage(mcui.Widget:create(), 0) end,
                error = "mcui.PageView:addWidgetToPage has wrong number of arguments: 2, was expecting 3 \n"},
            {"remove all pages", function() p:removeAllPages() return #p:getPages() end, 0},
            {"page view createInstance", function() return lbind.type(mcui.PageView:createInstance()) end, "mcui.PageView"},
            {"page view listener without a function", function() p:addEventListener() end,
                error = "'addEventListener' function of PageView has wrong number of arguments: 0, was expecting 1\n"},
        }
    )");
}

// The element list is followed from Lua into C++. Pushing the text element, inserting bare at 0,
// pushing nil and inserting an image at 2 gives bare, text, image: nil is ignored, and an index
// equal to the count appends. With 3 elements, inserting at 4 or -1 and removing at 3 or -1 are
// refused, so an insert takes 0 to the count and a removal 0 to the count less one. The refused
// calls must leave the list unchanged, which the count after the script confirms.
TEST_F(UIInputAndLayoutBindingsTest, HelperRichTextBoxes)
{
    // rt, textElement and bare are globals because the C++ checks and the second script reach them
    // after this chunk's locals are gone. The raw string leaves backslashes to Lua, so \195\169
    // becomes the two bytes of one UTF-8 character; taking 3 characters from index 1 then yields 4
    // bytes. Root and button have different tags and action tags, so "gogo" can only come from
    // finding the button both times. The layout types 1, 2 and 3 belong to the vertical,
    // horizontal and relative box, in the order the case joins them.
    expectCases(R"(
        local root = mcui.Layout:create()
        root:setName("root") root:setTag(1) root:setActionTag(10)
        local button = mcui.Button:create()
        button:setName("go") button:setTag(2) button:setActionTag(20)
        root:addChild(button)
        rt = mcui.RichText:create()
        textElement = mcui.RichElementText:create(1, {r = 1, g = 2, b = 3}, 300, "hi", "Arial", 12)
        cases = {
            {"substring in characters", function() return mcui.Helper:getSubStringOfUTF8String("h\195\169llo", 1, 3) end,
                "\195\169ll"},
            {"substring of no length", function() return "[" .. mcui.Helper:getSubStringOfUTF8String("hello", 1, 0) .. "]" end,
                "[]"},
            {"substring past the end", function() return "[" .. mcui.Helper:getSubStringOfUTF8String("hello", 5, 2) .. "]" end,
                "[]"},
            {"substring with two arguments", function() mcui.Helper:getSubStringOfUTF8String("hello", 1) end,
                error = "mcui.Helper:getSubStringOfUTF8String has wrong number of arguments: 2, was expecting 3\n "},
            {"the root by its own name", function() return mcui.Helper:seekWidgetByName(root, "root") == root end, true},
            {"a button by name arrives typed", function() return lbind.type(mcui.Helper:seekWidgetByName(root, "go")) end,
                "mcui.Button"},
            {"by tag and action tag", function()
                return mcui.Helper:seekWidgetByTag(root, 2):getName() .. mcui.Helper:seekActionWidgetByActionTag(root, 20):getName()
                end, "gogo"},
            {"nothing found, and no root", function()
                return tostring(mcui.Helper:seekWidgetByTag(root, 7)) .. " " .. tostring(mcui.Helper:seekWidgetByName(nil, "go")) end,
                "nil nil"},
            {"seek with one argument", function() mcui.Helper:seekWidgetByTag(root) end,
                error = "mcui.Helper:seekWidgetByTag has wrong number of arguments: 1, was expecting 2\n "},
            {"layout pass", function()
                mcui.Helper:changeLayoutSystemActiveState(false) mcui.Helper:doLayout(root)
                mcui.Helper:changeLayoutSystemActiveState(true) mcui.Helper:doLayout(root) mcui.Helper:doLayout(nil)
                return true end, true},
            {"helper has no new", function() return type(mcui.Helper.new) end, "nil"},

            {"element kinds", function()
                return lbind.type(textElement) .. " " .. lbind.type(mcui.RichElementImage:create(2, {}, 255, png)) .. " " ..
                    lbind.type(mcui.RichElementCustomNode:create(3, {}, 255, mc.Node:create())) end,
                "mcui.RichElementText mcui.RichElementImage mcui.RichElementCustomNode"},
            {"elements from new", function()
                return lbind.type(mcui.RichElement:new()) .. " " .. lbind.type(mcui.RichElementText:new()) .. " " ..
                    lbind.type(mcui.RichElementImage:new()) .. " " .. lbind.type(mcui.RichElementCustomNode:new()) end,
                "mcui.RichElement mcui.RichElementText mcui.RichElementImage mcui.RichElementCustomNode"},
            {"init returns true", function()
                bare = mcui.RichElement:new()
                return tostring(bare:init(4, {r = 9}, 300)) .. tostring(mcui.RichElementImage:new():init(1, {}, 1, png)) ..
                    tostring(mcui.RichElementCustomNode:new():init(1, {}, 1, nil)) end, "truetruetrue"},
            {"element init with two arguments", function() bare:init(1, {}) end,
                error = "mcui.RichElement:init has wrong number of arguments: 2, was expecting 3 \n"},
            {"text element create with five arguments", function() mcui.RichElementText:create(1, {}, 1, "a", "b") end,
                error = "mcui.RichElementText:create has wrong number of arguments: 5, was expecting 6\n "},
            {"image element init with three arguments takes its base's form",
                function() return mcui.RichElementImage:new():init(1, {}, 1) end, true},

            {"rich text", function() return lbind.type(rt) .. " " .. lbind.type(mcui.RichText:new()) end,
                "mcui.RichText mcui.RichText"},
            {"elements pushed and inserted", function()
                rt:pushBackElement(textElement) rt:insertElement(bare, 0) rt:pushBackElement(nil)
                rt:insertElement(mcui.RichElementImage:create(2, {}, 255, png), 2) return true end, true},
            {"insert past the end", function() rt:insertElement(bare, 4) end,
                error = "invalid arguments in function 'lua_mica_ui_RichText_insertElement'"},
            {"insert before the start", function() rt:insertElement(bare, -1) end,
                error = "invalid arguments in function 'lua_mica_ui_RichText_insertElement'"},
            {"remove at the count", function() rt:removeElement(3) end,
                error = "invalid arguments in function 'lua_mica_ui_RichText_removeElement'"},
            {"remove a negative index", function() rt:removeElement(-1) end,
                error = "invalid arguments in function 'lua_mica_ui_RichText_removeElement'"},
            {"remove a table", function() rt:removeElement({}) end,
                error = "invalid arguments in function 'mcui.RichText:removeElement': argument #1 must be mcui.RichElement, got table"},
            {"insertElement with one argument", function() rt:insertElement(bare) end,
                error = "mcui.RichText:insertElement has wrong number of arguments: 1, was expecting 2 \n"},
            {"a bare element lays out as nothing", function()
                rt:setVerticalSpace(2) rt:ignoreContentAdaptWithSize(true) rt:setAnchorPoint({x = 0, y = 0})
                rt:formatText() return xy(rt:getAnchorPoint()) end, "0,0"},

            {"boxes", function()
                return lbind.type(mcui.HBox:create()) .. " " .. lbind.type(mcui.VBox:new()) .. " " ..
                    lbind.type(mcui.RelativeBox:create()) end, "mcui.HBox mcui.VBox mcui.RelativeBox"},
            {"box layout types", function()
                return mcui.VBox:create():getLayoutType() .. mcui.HBox:create():getLayoutType() ..
                    mcui.RelativeBox:create():getLayoutType() end, "123"},
            {"box of a size", function() return wh(mcui.VBox:create({width = 10, height = 20}):getContentSize()) end, "10x20"},
            {"box create with two arguments", function() mcui.HBox:create(1, 2) end,
                error = "mcui.HBox:create has wrong number of arguments: 2, was expecting 0"},
        }
    )");
    // Opacity keeps its low byte; the element list is what the calls left.
    auto* element = global<ui::RichElement>("textElement");
    // The assertion ends the test on a null pointer, since the next line dereferences it.
    ASSERT_NE(element, nullptr);
    // The script passed 300, and 300 - 256 = 44 is what fits in one byte.
    EXPECT_EQ(element->getOpacity(), 44);
    // bare got its opacity through init rather than create, so this covers the other route to the
    // same truncation. The later init call with two arguments was refused and must not have
    // altered it.
    EXPECT_EQ(global<ui::RichElement>("bare")->getOpacity(), 44);
    auto* text = global<ui::RichText>("rt");
    ASSERT_NE(text, nullptr);
    // Three elements are left: bare, the text and the image. The pushed nil and the refused index
    // calls have added and removed nothing.
    EXPECT_EQ(text->getElementCount(), 3);
    // A new script replaces the cases table while rt and textElement live on as globals. Starting
    // from bare, text, image, removing index 0 drops bare, nil drops nothing and textElement is
    // found by identity. It has moved to index 0 by then, so the removal does not depend on where
    // it was first put.
    expectCases(R"(
        cases = {
            {"remove by index", function() rt:removeElement(0) return true end, true},
            {"remove nil removes nothing", function() rt:removeElement(nil) return true end, true},
            {"remove by element", function() rt:removeElement(textElement) return true end, true},
        }
    )");
    // Of the three elements only the image is left.
    EXPECT_EQ(text->getElementCount(), 1);
}

// Several functions here share a name and are told apart by the number and types of their
// arguments. initWithFile with a rectangle first reads it as cap insets and keeps the whole 12 ×
// 12 image; with the path first the rectangle selects a part of the image, giving 6 × 6 and zero
// insets. The original size and the insets together show which form ran, so both are compared.
TEST_F(UIInputAndLayoutBindingsTest, NineSliceSprite)
{
    // The sprite s carries its state from case to case. Its inset x is set to 1, and the resizable
    // copy with 5, 6, 7, 8 must leave that 1 untouched. The four single insets then read back as
    // 1.5, 2, 3 and 4, joined to "1.5234". Setting a frame alone on a sprite that had insets of 1
    // and 3 resets them to zero and takes the frame's 20 × 20 size. updateWithSprite reports false
    // for a nil sprite, and an unknown frame name gives nil instead of an object.
    expectCases(R"(
        local frame = mc.SpriteFrameCache:getInstance():getSpriteFrame("image")
        local s = mcui.Scale9Sprite:createWithSpriteFrameName("image")
        cases = {
            {"from a frame name", function() return lbind.type(s) .. " " .. wh(s:getOriginalSize()) end, "mcui.Scale9Sprite 20x20"},
            {"an unknown frame name", function() return tostring(mcui.Scale9Sprite:createWithSpriteFrameName("none")) end, "nil"},
            {"empty", function() return lbind.type(mcui.Scale9Sprite:create()) .. " " .. tostring(mcui.Scale9Sprite:new():getSprite())
                end, "mcui.Scale9Sprite nil"},
            {"create with four arguments", function() mcui.Scale9Sprite:create(png, {}, {}, 1) end,
                error = "mcui.Scale9Sprite:create has wrong number of arguments: 4, was expecting 1"},
            {"init with two arguments", function() s:init(nil, {}) end,
                error = "mcui.Scale9Sprite:init has wrong number of arguments: 2, was expecting 6 \n"},
            {"initWithSpriteFrameName with three arguments", function() s:initWithSpriteFrameName("a", {}, 1) end,
                error = "mcui.Scale9Sprite:initWithSpriteFrameName has wrong number of arguments: 3, was expecting 2 \n"},
            {"a file with insets first takes the cap-insets form", function()
                local n = mcui.Scale9Sprite:new()
                n:initWithFile({x = 2, y = 3, width = 4, height = 5}, png)
                local r = n:getCapInsets() return r.x .. r.y .. r.width .. r.height .. " " .. wh(n:getOriginalSize()) end,
                "2345 12x12"},
            {"a file with a rectangle takes the image-rectangle form", function()
                local n = mcui.Scale9Sprite:new()
                n:initWithFile(png, {x = 0, y = 0, width = 6, height = 6})
                return wh(n:getOriginalSize()) .. " " .. n:getCapInsets().width end, "6x6 0"},
            {"create from a file and from insets", function()
                return wh(mcui.Scale9Sprite:create(png):getOriginalSize()) .. " " ..
                    mcui.Scale9Sprite:create({x = 1, y = 1, width = 2, height = 2}, png):getCapInsets().width end, "12x12 2"},
            {"a frame alone sets zero insets", function()
                local n = mcui.Scale9Sprite:create(png, {x = 0, y = 0, width = 12, height = 12}, {x = 1, y = 1, width = 3, height = 3})
                n:setSpriteFrame(frame) local r = n:getCapInsets() return r.x .. r.width .. " " .. wh(n:getOriginalSize()) end,
                "00 20x20"},
            {"a frame and a number", function() s:setSpriteFrame(frame, 5) end,
                error = "invalid arguments in function 'lua_mica_ui_Scale9Sprite_setSpriteFrame': argument #2 must be table {x, y, width, height}, got number"},
            {"resizable copy", function()
                s:setCapInsets({x = 1, y = 1, width = 2, height = 2})
                local r = s:resizableSpriteWithCapInsets({x = 5, y = 6, width = 7, height = 8})
                local c = r:getCapInsets()
                return lbind.type(r) .. " " .. c.x .. c.y .. c.width .. c.height .. " " .. s:getCapInsets().x end,
                "mcui.Scale9Sprite 5678 1"},
            {"insets", function()
                s:setInsetLeft(1.5) s:setInsetTop(2) s:setInsetRight(3) s:setInsetBottom(4)
                return s:getInsetLeft() .. s:getInsetTop() .. s:getInsetRight() .. s:getInsetBottom() end, "1.5234"},
            {"flips, mode and preferred size", function()
                s:setFlippedX(true) s:setFlippedY(true) s:setScale9Enabled(false) s:setPreferredSize({width = 30, height = 10})
                s:disableCascadeColor() s:disableCascadeOpacity()
                return tostring(s:isFlippedX()) .. tostring(s:isFlippedY()) .. tostring(s:isScale9Enabled()) .. " " ..
                    wh(s:getPreferredSize()) end, "truetruefalse 30x10"},
            {"inner sprite", function() return lbind.type(s:getSprite()) end, "mc.Sprite"},
            {"update with a sprite", function()
                local sprite = mc.Sprite:create(png)
                return tostring(s:updateWithSprite(sprite, {x = 0, y = 0, width = 12, height = 12}, false, {})) .. " " ..
                    tostring(s:updateWithSprite(nil, {}, false, {x = 0, y = 0}, {}, {})) end, "true false"},
            {"init forms", function()
                local sprite = mc.Sprite:create(png)
                local n = mcui.Scale9Sprite:new()
                return tostring(n:init()) .. tostring(n:init(sprite, {x = 0, y = 0, width = 12, height = 12}, {})) ..
                    tostring(n:init(sprite, {x = 0, y = 0, width = 4, height = 4}, true, {})) ..
                    tostring(n:initWithSpriteFrame(frame)) .. tostring(n:initWithSpriteFrameName("image", {})) end,
                "truetruetruetruetrue"},
            {"frame forms", function()
                return lbind.type(mcui.Scale9Sprite:createWithSpriteFrame(frame)) .. " " ..
                    mcui.Scale9Sprite:createWithSpriteFrame(frame, {x = 3, y = 3, width = 3, height = 3}):getCapInsets().x end,
                "mcui.Scale9Sprite 3"},
            {"node functions reach it", function() s:setContentSize({width = 40, height = 40}) return wh(s:getContentSize()) end,
                "40x40"},
        }
    )");
}

// The script cases leave box in a known state, and the C++ part then reads it through the native
// getters, which reach values the script only sets, such as fonts and colours. After that the test
// drives touch actions and input modes on the same box, so editing has to be closed again between
// those steps.
TEST_F(UIInputAndLayoutBindingsTest, EditBox)
{
    // box, fromFrame and fromFile are globals for the checks below. The heights case passes
    // infinity and NaN, from which no font size can be worked out, and still expects a box each
    // time. The keyboard notifications take a native structure that a script cannot supply, so a
    // number or a table is refused; the loop counts those refusals and expects 3. Its string.find
    // has the plain flag on, so the dots and other pattern characters in a message are matched
    // literally. The fonts case comes before the second initialisation, and the checks after the
    // script depend on that order.
    expectCases(R"(
        local size = {width = 100, height = 30}
        box = mcui.EditBox:create(size, "image", 1)
        fromFrame = mcui.EditBox:create(size, "image", 5)
        fromFile = mcui.EditBox:create(size, "image")
        local background = mcui.Scale9Sprite:create()
        cases = {
            {"from a frame name", function() return lbind.type(box) .. " " .. wh(box:getContentSize()) end, "mcui.EditBox 100x30"},
            {"from a sprite", function() return lbind.type(mcui.EditBox:create(size, background)) end, "mcui.EditBox"},
            {"from three sprites", function()
                return lbind.type(mcui.EditBox:create(size, mcui.Scale9Sprite:create(), mcui.Scale9Sprite:create(),
                    mcui.Scale9Sprite:create())) end, "mcui.EditBox"},
            {"from new", function() local n = mcui.EditBox:new() n:setText("x") return n:getText() end, "x"},
            {"heights no font size can hold", function()
                return lbind.type(mcui.EditBox:create({width = 10, height = math.huge}, mcui.Scale9Sprite:create())) ..
                    lbind.type(mcui.EditBox:create({width = 10, height = 0 / 0}, "")) end, "mcui.EditBoxmcui.EditBox"},
            {"create with a size only", function() mcui.EditBox:create(size) end,
                error = "mcui.EditBox:create has wrong number of arguments: 1, was expecting 2"},
            {"keyboard notification", function() box:keyboardDidHide(1) end,
                error = "invalid arguments in function 'lua_mica_ui_EditBox_keyboardDidHide'"},
            {"keyboard notification without an argument", function() box:keyboardDidHide() end,
                error = "mcui.EditBox:keyboardDidHide has wrong number of arguments: 0, was expecting 1 \n"},
            {"the other notifications", function()
                local refused = 0
                for _, name in ipairs({"keyboardWillShow", "keyboardDidShow", "keyboardWillHide"}) do
                    local ok, e = pcall(box[name], box, {})
                    if string.find(e, "invalid arguments in function 'lua_mica_ui_EditBox_" .. name .. "'", 1, true) then
                        refused = refused + 1
                    end
                end
                return refused end, 3},
            {"text and placeholder", function()
                box:setText("hello") box:setPlaceHolder("name")
                return box:getText() .. " " .. box:getPlaceHolder() end, "hello name"},
            {"max length", function() box:setMaxLength(8) return box:getMaxLength() end, 8},
            {"fonts", function()
                box:setFont("Arial", 14) box:setPlaceholderFont("Helvetica", 12) box:setFontColor({r = 1, g = 2, b = 3})
                box:setPlaceholderFontColor({r = 4, g = 5, b = 6})
                return true end, true},
            {"setFont with one argument", function() box:setFont("Arial") end,
                error = "mcui.EditBox:setFont has wrong number of arguments: 1, was expecting 2 \n"},
            {"init with a sprite", function() return box:initWithSizeAndBackgroundSprite({width = 90, height = 20}, background) end,
                true},
            {"init with a size only", function() box:initWithSizeAndBackgroundSprite(size) end,
                error = "mcui.EditBox:initWithSizeAndBackgroundSprite has wrong number of arguments: 1, was expecting 2 \n"},
            {"no handler", function() return box:getScriptEditBoxHandler() end, 0},
            {"touchDownAction with one argument", function() box:touchDownAction(box) end,
                error = "mcui.EditBox:touchDownAction has wrong number of arguments: 1, was expecting 2 \n"},
        }
    )");
    auto* box = global<ui::EditBox>("box");
    ASSERT_NE(box, nullptr);
    // The fonts and colours were set before the script initialised the box again with a background
    // sprite, so these checks also show that a second initialisation keeps them.
    EXPECT_EQ(box->getFontName(), "Arial");
    EXPECT_EQ(box->getFontSize(), 14);
    EXPECT_EQ(box->getPlaceholderFontName(), "Helvetica");
    EXPECT_EQ(box->getPlaceholderFontSize(), 12);
    EXPECT_EQ(box->getFontColor(), Color3B(1, 2, 3));
    EXPECT_EQ(box->getPlaceholderFontColor(), Color3B(4, 5, 6));
    // The box was created at 100 × 30; 90 × 20 comes from the later
    // initWithSizeAndBackgroundSprite call. The refused call with a size alone has not changed it.
    EXPECT_EQ(box->getContentSize(), Size(90, 20));
    // Every texture type but 0 names a frame; 0 a file (there is no file "image").
    EXPECT_EQ(global<ui::EditBox>("fromFrame")->getBackground()->getOriginalSize(), Size(20, 20));
    // A file that cannot be loaded still leaves the box with a background object, whose original
    // size is zero.
    EXPECT_EQ(global<ui::EditBox>("fromFile")->getBackground()->getOriginalSize(), Size::ZERO);

    // Only a released tap opens the keyboard.
    run("box:touchDownAction(box, 0)");
    // Action 0 is the start of a touch, and the box must not be editing yet.
    EXPECT_FALSE(box->getImpl()->isEditing());
    run("box:touchDownAction(box, 2)");
    EXPECT_TRUE(box->getImpl()->isEditing());
    // Editing is ended here so that the input mode checks start with the keyboard closed.
    box->getImpl()->closeKeyboard();

    // Input modes 2 and 5 both ask for the decimal pad.
    auto* impl = static_cast<ui::EditBoxImplLinux*>(box->getImpl());
    run("box:setInputMode(2)");
    const auto pad = impl->getKeyboardType();
    // Mode 0 is set in between so that a mode 5 that did nothing would be noticed; otherwise the
    // type left by mode 2 would still satisfy the comparison.
    run("box:setInputMode(0) box:setInputMode(5)");
    EXPECT_EQ(impl->getKeyboardType(), pad);
    // Equality alone would also hold if both modes gave the same wrong type, so the value itself
    // is checked once.
    EXPECT_EQ(pad, ui::EditBoxImplLinux::KeyboardType::DECIMAL_PAD);
    // Only the input flag is compared afterwards; the return type call just has to run without an
    // error.
    run("box:setInputFlag(1) box:setReturnType(2)");
    EXPECT_EQ(box->getInputFlag(), ui::EditBox::InputFlag::SENSITIVE);
}

// A box's handler id is released by the box: through the script binding it is always an id the
// box was given for a function of its own; a number naming another object's handler is refused.
TEST_F(UIInputAndLayoutBindingsTest, EditBoxHandlersAreTheBoxesOwn)
{
    // The generated function is pushed directly under a global name of its own, since the method
    // of that name on a box takes a function. Scripts call it as registerById(box, id), with the
    // box in the place of self.
    lua_pushcfunction(L, lua_mica_ui_EditBox_registerScriptEditBoxHandler);
    lua_setglobal(L, "registerById");
    // Neither box is added to a scene, so each is retained here to stay alive while the C++
    // pointers below are in use. The release calls at the end of the test balance this. The
    // handlers write their box's name before the event, giving entries such as "box began".
    run(R"(
        box = mcui.EditBox:create({width = 50, height = 20}, mcui.Scale9Sprite:create())
        other = mcui.EditBox:create({width = 50, height = 20}, mcui.Scale9Sprite:create())
        box:retain() other:retain()
        calls = {}
        box:registerScriptEditBoxHandler(function(name) calls[#calls + 1] = "box " .. name end)
        other:registerScriptEditBoxHandler(function(name) calls[#calls + 1] = "other " .. name end)
    )");
    auto* box = global<ui::EditBox>("box");
    auto* other = global<ui::EditBox>("other");
    ASSERT_TRUE(box && other);
    const int otherId = other->getScriptEditBoxHandler();
    // An id of 0 stands for no handler, so the refusal case below would prove nothing if otherId
    // were 0.
    ASSERT_NE(otherId, 0);
    EXPECT_NE(box->getScriptEditBoxHandler(), 0);

    // The code is a std::string because one entry has the other box's id, known only at run time,
    // joined into it. The name appears in the failure message.
    struct Case {
        const char* name;
        std::string code;
        std::string expected;
    };
    // pcall returns false and then the message, and select(2, ...) passes on just the message, so
    // a refused call can be compared as text. The entries run in order on the same box, and the
    // one that registers its present id again leaves that handler in place for the keyboard steps
    // after the loop.
    const Case cases[] = {
        {"another object's id", "return select(2, pcall(registerById, box, " + std::to_string(otherId) + "))",
         "invalid arguments in function 'lua_mica_ui_EditBox_registerScriptEditBoxHandler'"},
        {"an id nobody holds", "return select(2, pcall(registerById, box, 9999))",
         "invalid arguments in function 'lua_mica_ui_EditBox_registerScriptEditBoxHandler'"},
        {"the id it holds", "registerById(box, box:getScriptEditBoxHandler()) return box:getScriptEditBoxHandler() ~= 0",
         "true"},
        {"unregister with an argument", "return select(2, pcall(box.unregisterScriptEditBoxHandler, box, 1))",
         "mcui.EditBox:unregisterScriptEditBoxHandler function of EditBox  has wrong number of arguments: 1, was expecting "
         "0\n"},
        {"register without a function", "return select(2, pcall(box.registerScriptEditBoxHandler, box))",
         "mcui.EditBox:registerScriptEditBoxHandler function of EditBox  has wrong number of arguments: 0, was expecting "
         "1\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.name;

    // Registering the id it holds again kept it alive: the box still calls its function.
    box->getImpl()->openKeyboard();
    box->getImpl()->closeKeyboard();
    // Opening gives "began", closing gives "ended" and then "return". No text was entered, so
    // there is no "changed" entry.
    EXPECT_EQ(eval("return table.concat(calls, ',')"), "box began,box ended,box return");

    // The other box's handler survived the refused registration; 0 releases the box's own.
    run("calls = {} registerById(box, 0)");
    EXPECT_EQ(box->getScriptEditBoxHandler(), 0);
    other->getImpl()->openKeyboard();
    other->getImpl()->closeKeyboard();
    // The box is opened and closed as well, so that its silence is really tested: a handler still
    // attached would add three more entries after those of the other box.
    box->getImpl()->openKeyboard();
    box->getImpl()->closeKeyboard();
    EXPECT_EQ(eval("return table.concat(calls, ',')"), "other began,other ended,other return");

    // A function replaces the previous one; unregister leaves none.
    run("box:registerScriptEditBoxHandler(function(name) calls[#calls + 1] = 'new ' .. name end) calls = {}");
    box->getImpl()->openKeyboard();
    // The handler is removed while the box is still editing. "began" has been delivered by then,
    // and the "ended" and "return" caused by closing find no handler, which is why a single entry
    // is expected.
    run("box:unregisterScriptEditBoxHandler()");
    box->getImpl()->closeKeyboard();
    EXPECT_EQ(eval("return table.concat(calls, ',')"), "new began");
    EXPECT_EQ(box->getScriptEditBoxHandler(), 0);
    // These calls balance the retain calls made when the boxes were created.
    run("box:release() other:release()");
}

// A form built from Lua: an edit box and a text field in the scene, typed into through the IME
// dispatcher; each widget's Lua handler hears its events in order.
TEST_F(UIInputAndLayoutBindingsTest, FormFedThroughTheIME)
{
    // name, note and events are globals because later scripts and the C++ lookup use them; the
    // form can be local since the scene holds it. The two widgets stand at different heights, 80
    // and 20, so a touch at (100, 80) is aimed at the edit box alone. Their handlers take
    // arguments in opposite order: the edit box passes the event name first, the text field its
    // sender first.
    run(R"(
        events = {}
        local form = mcui.Layout:create()
        form:setContentSize({width = 200, height = 100})
        scene:addChild(form)
        name = mcui.EditBox:create({width = 120, height = 30}, "image", 1)
        name:setPosition({x = 100, y = 80})
        form:addChild(name)
        name:registerScriptEditBoxHandler(function(event, sender)
            events[#events + 1] = event .. ":" .. lbind.type(sender) .. ":" .. sender:getText()
        end)
        note = mcui.TextField:create("note", "Arial", 12)
        note:setPosition({x = 100, y = 20})
        form:addChild(note)
        note:addEventListener(function(sender, kind)
            events[#events + 1] = "field " .. kind .. ":" .. lbind.type(sender) .. ":" .. sender:getString()
        end)
    )");
    frame();
    auto* ime = IMEDispatcher::sharedDispatcher();

    // A tap on the edit box opens it; what is typed changes it; a newline ends it.
    touch(EventTouch::EventCode::BEGAN, 100, 80);
    touch(EventTouch::EventCode::ENDED, 100, 80);
    // The second argument is the length of the text in bytes, 2 for "hi" and 1 for the newline
    // below.
    ime->dispatchInsertText("hi", 2);
    ime->dispatchDeleteBackward();
    // The newline closes the input instead of becoming part of the text, so the entries "ended"
    // and "return" still show "h" and there is no further "changed" entry.
    ime->dispatchInsertText("\n", 1);
    frame();
    // The text runs from empty at "began" to "hi" after the insertion and "h" after the deletion.
    // "ended" comes before "return", the same order as when the keyboard is closed from code.
    EXPECT_EQ(eval("return table.concat(events, '|')"),
              "began:mcui.EditBox:|changed:mcui.EditBox:hi|changed:mcui.EditBox:h|ended:mcui.EditBox:h|"
              "return:mcui.EditBox:h");

    // The text field: a tap attaches it, keys insert and delete, the next update reports them.
    run("events = {}");
    auto* field = global<ui::TextField>("note");
    ASSERT_NE(field, nullptr);
    // The field is attached by a direct call, without a touch, so no touch event can add entries
    // of its own.
    run("note:attachWithIME()");
    frame();
    ime->dispatchInsertText("ok", 2);
    // A frame follows each step because the field reports on its update, and the handler reads the
    // text only then. Without this frame the deletion would already have happened, and the
    // insertion would be reported with "o" instead of "ok".
    frame();
    ime->dispatchDeleteBackward();
    frame();
    // Detaching is requested through the flag, and the frame after it delivers the event.
    run("note:setDetachWithIME(true)");
    frame();
    // The kinds arrive as 0 for attaching, 2 for inserting, 3 for deleting and 1 for detaching, so
    // the numbers do not follow the order of the steps. The text "o" is still there after the
    // field has been detached.
    EXPECT_EQ(eval("return table.concat(events, '|')"),
              "field 0:mcui.TextField:|field 2:mcui.TextField:ok|field 3:mcui.TextField:o|field 1:mcui.TextField:o");
}

} // namespace
} // namespace mica::test
