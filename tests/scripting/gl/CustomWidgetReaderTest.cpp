// Widget classes supplied by scripts for editor UI layouts ("mcs.CustomGUIReader"): a layout that
// names such a class gets the widget the Lua creation function returns and hands the widget's
// custom properties to the Lua property function; what the creation function may return; the
// rules for a class name registered twice; the binding's error texts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/base/PoolManager.h"
#include "editor-support/studio/gui/GUIReader.h"
#include "scripting/gl/UIBindingsFixture.h"
#include "scripting/lua-bindings/manual/audioengine/lua_mica_audioengine_manual.h"
#include "scripting/lua-bindings/manual/studio/lua_mica_studio_manual.h"
#include "support/TempDir.h"
#include "widgets/Widget.h"

namespace mica::test {
namespace {

// Readers stay registered for the life of the process: every test uses class names of its own.
class CustomWidgetReaderTest : public UIBindingsFixture {
protected:
    void SetUp() override
    {
        UIBindingsFixture::SetUp();
        register_studio_module(L);
        register_audioengine_module(L);
        run("log = {}");
    }

    /// Reads a layout whose root panel holds one widget of className named "item" with the
    /// custom property text given; the names of the root's children, joined by blanks.
    std::string readLayout(const std::string& className, const std::string& customProperty)
    {
        const std::string path = (m_dir.path() / (className + ".json")).string();
        std::ofstream(path) << R"({"version": "1.0.0.0", "widgetTree": {"classname": "Panel", "options": {"name": "root"},
            "children": [{"classname": ")"
                            << className << R"(", "options": {"name": "item", "tag": 3, "customProperty": ")"
                            << customProperty << R"("}}]}})";
        ui::Widget* root = studio::GUIReader::getInstance()->widgetFromJsonFile(path.c_str());
        if (!root)
            return "no layout";
        std::string names;
        for (Node* child : root->getChildren())
            names += (names.empty() ? "" : " ") + child->getName();
        return names;
    }

    std::string log() { return eval("return table.concat(log, ' | ')"); }

private:
    TempDir m_dir{"mica-custom-widget-reader"};
};

TEST_F(CustomWidgetReaderTest, LayoutCreatesTheScriptsWidgetAndHandsItItsProperties)
{
    run(R"(
        reader = mcs.CustomGUIReader:create("LuaStar", function(...)
            log[#log + 1] = "create " .. select("#", ...)
            local star = mcui.Widget:create()
            star:setName("made")
            return star
        end, function(className, widget, json)
            log[#log + 1] = className .. " " .. lbind.type(widget) .. " " .. widget:getName() .. " " .. widget:getTag() ..
                " " .. json
        end)
    )");
    EXPECT_EQ(eval("return lbind.type(reader)"), "mcs.CustomGUIReader");
    EXPECT_EQ(readLayout("LuaStar", R"({\"points\": 5})"), "item");
    EXPECT_EQ(log(), R"(create 0 | LuaStar mcui.Widget item 3 {"points":5})")
        << "the common properties come first, then the custom ones as compact JSON";
}

// The creation function's result is taken only when it is a live widget: anything else leaves the
// layout without that entry (a box of a class that is not even an engine object included).
TEST_F(CustomWidgetReaderTest, OnlyAWidgetIsTaken)
{
    struct Case {
        const char* className;
        const char* returned;
        const char* children;
    };
    run("gone = mcui.Widget:create()");
    frame(); // a widget nothing kept: its box outlives it
    const Case cases[] = {
        {"LuaMadeNode", "mc.Node:create()", ""},
        {"LuaMadeNumber", "42", ""},
        {"LuaMadeNothing", "nil", ""},
        {"LuaMadeProfile", "mcexp.AudioProfile:new()", ""},
        {"LuaMadeGone", "gone", ""},
        {"LuaMadeError", "error('no widget today')", ""},
        {"LuaMadeInstance", "{['.c_instance'] = mcui.Widget:create()}", "item"},
        {"LuaMadeGoneInstance", "{['.c_instance'] = gone}", ""},
        {"LuaMadeWidget", "mcui.Widget:create()", "item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        run(std::string("mcs.CustomGUIReader:create('") + c.className + "', function() return " + c.returned +
            " end, function() log[#log + 1] = 'props' end)");
        EXPECT_EQ(readLayout(c.className, "{}"), c.children);
        EXPECT_EQ(log(), std::string(c.children).empty() ? "" : "props");
        run("log = {}");
    }
}

// Options nested past any layout's need are not handed over: writing them out would recurse once a
// level. Nesting up to the limit is.
TEST_F(CustomWidgetReaderTest, DeeplyNestedPropertiesAreNotHandedOver)
{
    run(R"(
        mcs.CustomGUIReader:create("LuaNested", function() return mcui.Widget:create() end,
            function(className, widget, json) log[#log + 1] = #json end)
    )");
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_EQ(readLayout("LuaNested", nested(128)), "item");
    EXPECT_EQ(log(), "256");
    run("log = {}");
    EXPECT_EQ(readLayout("LuaNested", nested(200000)), "item");
    EXPECT_EQ(log(), "") << "the widget is made, its options are left out";
}

// The factory keeps the first reader of a name; a later one lives only as long as the layout
// reader that holds it (the process's leak check catches one left behind).
TEST_F(CustomWidgetReaderTest, ReadersLiveAsLongAsWhatHoldsThem)
{
    run(R"(
        mcs.CustomGUIReader:create("LuaKept", function() log[#log + 1] = "kept create" return mcui.Widget:create() end,
            function() log[#log + 1] = "kept props" end)
        mcs.CustomGUIReader:create("LuaKept", function() log[#log + 1] = "later create" return mcui.Widget:create() end,
            function() log[#log + 1] = "later props" end)
        mcs.GUIReader:destroyInstance()
        collectgarbage()
    )");
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(readLayout("LuaKept", "{}"), "item");
    EXPECT_EQ(log(), "kept create") << "a new layout reader has no property handler, the factory its creator";
}

TEST_F(CustomWidgetReaderTest, APropertyFunctionMayEndItsOwnReader)
{
    run(R"(
        mcs.CustomGUIReader:create("LuaSelfEnding", function() return mcui.Widget:create() end, nil)
        mcs.CustomGUIReader:create("LuaSelfEnding", function() return mcui.Widget:create() end, function()
            log[#log + 1] = "props"
            mcs.GUIReader:destroyInstance()
            collectgarbage()
            log[#log + 1] = "after"
        end)
    )");
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(readLayout("LuaSelfEnding", "{}"), "item");
    EXPECT_EQ(log(), "props | after");
}

TEST_F(CustomWidgetReaderTest, RegistrationRulesAndErrors)
{
    run(R"(
        mcs.CustomGUIReader:create("LuaTwice", function() log[#log + 1] = "first create" return mcui.Widget:create() end,
            function() log[#log + 1] = "first props" end)
        mcs.CustomGUIReader:create("LuaTwice", function() log[#log + 1] = "second create" return mcui.Widget:create() end,
            function() log[#log + 1] = "second props" end)
        mcs.CustomGUIReader:create("LuaNoProps", function() log[#log + 1] = "made" return mcui.Widget:create() end, nil)
        mcs.CustomGUIReader:create(4242, function() log[#log + 1] = "numbered" return mcui.Widget:create() end, nil)
    )");
    EXPECT_EQ(readLayout("LuaTwice", "{}"), "item");
    EXPECT_EQ(log(), "first create | second props") << "the factory keeps the first creator, the reader the last";
    run("log = {}");
    EXPECT_EQ(readLayout("LuaNoProps", "{}"), "item");
    EXPECT_EQ(log(), "made");
    run("log = {}");
    EXPECT_EQ(readLayout("4242", "{}"), "item");
    EXPECT_EQ(log(), "numbered") << "a number names the class by its text";

    expectCases(R"(
        cases = {
            {"two arguments", function() mcs.CustomGUIReader:create("LuaShort", print) end,
                error = "mcs.CustomGUIReader:create has wrong number of arguments: 2, was expecting 3"},
            {"a table for a name", function() mcs.CustomGUIReader:create({}, print, print) end,
                error = "invalid arguments in function 'mcs.CustomGUIReader:create': argument #1 must be string, got table"},
            {"no functions", function() return lbind.type(mcs.CustomGUIReader:create("LuaBare", 1, 2)) end,
                "mcs.CustomGUIReader"},
        }
    )");
    EXPECT_EQ(readLayout("LuaBare", "{}"), "") << "a reader without a creation function makes nothing";
}

} // namespace
} // namespace mica::test
