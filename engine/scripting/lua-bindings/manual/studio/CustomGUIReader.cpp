/*
 * Lets a Lua script act as a widget class for UI layouts. The Lua-side create turns two script
 * functions into handler ids and builds a reader, whose init registers it twice: as a creator with
 * ObjectFactory and as a property parser with GUIReader. From then on createInstance runs the
 * first function and takes the widget out of its result, while setCustomProps runs the second with
 * the options written as JSON. The reader owns both ids, where 0 means no function, and its
 * destructor gives them back.
 */
#include "scripting/lua-bindings/manual/studio/CustomGUIReader.h"

#include <memory>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/base/Log.h"
#include "core/base/ObjectFactory.h"
#include "core/base/ScriptEngineManager.h"
#include "editor-support/studio/gui/GUIReader.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/core/lua_mica_manual_support.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"
#include "widgets/Widget.h"

namespace studio {
namespace {

constexpr const char* kType = "mcs.CustomGUIReader";
// Arrays and objects nested deeper are not written out for scripts: the writer recurses once a
// level, and a layout file's options could otherwise exhaust the stack.
constexpr int kMaxOptionsDepth = 128;

/// Whether no array or object in value lies deeper than limit levels, measured without recursion.
bool nestedWithin(const rapidjson::Value& value, int limit)
{
    // An explicit list replaces recursion, so deep input costs heap rather than stack. The root
    // counts as level 1 and scalars are not measured: with a limit of 2, [[1]] passes, because the
    // inner array is at level 2 and the number at level 3 is ignored, while [[[]]] fails.
    std::vector<std::pair<const rapidjson::Value*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        // Taken by value on purpose: pop_back destroys the entry, and the emplace_back calls below
        // may move the storage.
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (node->IsArray()) {
            if (depth > limit)
                return false;
            for (auto it = node->Begin(); it != node->End(); ++it)
                pending.emplace_back(&*it, depth + 1);
        } else if (node->IsObject()) {
            if (depth > limit)
                return false;
            for (auto it = node->MemberBegin(); it != node->MemberEnd(); ++it)
                pending.emplace_back(&it->value, depth + 1);
        }
    }
    return true;
}

void releaseHandler(int handler)
{
    // The manager is asked for only while it exists, because a reader kept by process-long
    // registries may be destroyed very late.
    if (handler == 0 || !mica::ScriptEngineManager::hasInstance())
        return;
    if (mica::ScriptEngineProtocol* engine = mica::ScriptEngineManager::getInstance()->getScriptEngine())
        engine->removeScriptHandler(handler);
}

/// The widget a Lua value stands for: a box of a widget class, or a table carrying one in
/// ".c_instance"; null for anything else (a box of another class holds no widget, possibly no
/// engine object at all).
mica::ui::Widget* widgetAt(lua_State* L, int index)
{
    // A negative index counts from the top and would shift with the push below. With 5 values on
    // the stack, -1 becomes 5 and stays valid.
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    if (lua_istable(L, index)) {
        lua_pushstring(L, ".c_instance");
        // The raw read runs no __index metamethod and replaces the key with the value, so a single
        // pop restores the stack.
        lua_rawget(L, index);
        mica::ui::Widget* widget = mica::manual::objectAt<mica::ui::Widget>(L, lua_gettop(L), "mcui.Widget");
        lua_pop(L, 1);
        return widget;
    }
    return mica::manual::objectAt<mica::ui::Widget>(L, index, "mcui.Widget");
}

int lua_mica_CustomGUIReader_create(lua_State* L)
{
    // Slot 1 holds the class table of the colon call, so script argument n sits in slot n + 1.
    const int argc = lua_gettop(L) - 1;
    std::string className;
    if (argc != 3)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d", "mcs.CustomGUIReader:create",
                          argc, 3);
    if (!luaval_to_std_string(L, 2, &className, "mcs.CustomGUIReader:create"))
        return mica::luab::invalidArgument(L, "mcs.CustomGUIReader:create", 1, "string");
    // The property function is optional: a nil reads no properties.
    const bool noProperties = mica::luab::clearsCallback(L, "mcs.CustomGUIReader:create", 3);
    // These helpers take the argument number, not the slot: argument 2 is the creation function in
    // slot 3.
    const int createFunc = mica::luab::handlerArgument(L, "mcs.CustomGUIReader:create", 2);
    const int setPropsFunc = noProperties ? 0 : mica::luab::handlerArgument(L, "mcs.CustomGUIReader:create", 3);
    CustomGUIReader* reader = CustomGUIReader::create(className, createFunc, setPropsFunc);
    // Without a reader there is no destructor to give the ids back, so it has to happen here.
    if (!reader) {
        releaseHandler(createFunc);
        releaseHandler(setPropsFunc);
    }
    object_to_luaval<CustomGUIReader>(L, kType, reader);
    return 1;
}

} // namespace

CustomGUIReader* CustomGUIReader::create(const std::string& className, int createFunc, int setPropsFunc)
{
    auto* reader = new (std::nothrow) CustomGUIReader();
    if (reader) {
        // The reference from new goes to the autorelease pool. The one init takes for the factory
        // record is separate, which lets the reader outlive the pool.
        reader->init(className, createFunc, setPropsFunc);
        reader->autorelease();
    }
    return reader;
}

CustomGUIReader::~CustomGUIReader()
{
    releaseHandler(m_createFunc);
    releaseHandler(m_setPropsFunc);
}

void CustomGUIReader::init(const std::string& className, int createFunc, int setPropsFunc)
{
    m_className = className;
    m_createFunc = createFunc;
    m_setPropsFunc = setPropsFunc;
    mica::ObjectFactory::TInfo info;
    info.className = className;
    // The factory keeps the first creator of a name for the life of the process, so its record
    // holds a reference; a record the factory does not take lets it go with `info`.
    retain();
    // The deleter calls release instead of delete, so the whole group of shared_ptr copies stands
    // for exactly the one retain above, however often the function object is copied.
    std::shared_ptr<CustomGUIReader> held(this, [](CustomGUIReader* reader) { reader->release(); });
    info.func = [held]() { return held->createInstance(); };
    mica::ObjectFactory::getInstance()->registerType(info);
    // The cast is valid because the reader itself is passed beside the member pointer, which must
    // be invoked on a CustomGUIReader.
    GUIReader::getInstance()->registerCustomWidgetParser(className, this,
                                                         static_cast<SEL_ParseEvent>(&CustomGUIReader::setCustomProps));
}

mica::Ref* CustomGUIReader::createInstance()
{
    mica::LuaStack* stack = mica::manual::installedStack();
    if (!stack || m_createFunc == 0)
        return nullptr;
    lua_State* L = stack->getLuaState();
    const int top = lua_gettop(L);
    mica::ui::Widget* widget = nullptr;
    // No arguments go in and one result is asked for. If the result callback does not run, widget
    // keeps its null and the caller gets no instance.
    stack->callHandler(
        m_createFunc, [](mica::LuaStack&) {}, 1,
        [&widget](lua_State* state, int) { widget = widgetAt(state, -1); });
    // Drops whatever the call left behind, so a script that triggered the layout load finds its
    // stack at the same height.
    lua_settop(L, top);
    return widget;
}

void CustomGUIReader::setCustomProps(const std::string& classType, mica::Ref* object,
                                     const rapidjson::Value& customOptions)
{
    mica::LuaStack* stack = mica::manual::installedStack();
    if (!stack || m_setPropsFunc == 0)
        return;
    // Options that are too deep skip the script call altogether, so the function does not receive
    // a cut-off document.
    if (!nestedWithin(customOptions, kMaxOptionsDepth)) {
        mica::log("CustomGUIReader: the options of a %s nest deeper than %d levels; left out", classType.c_str(),
                  kMaxOptionsDepth);
        return;
    }
    // 256 is only the starting capacity in bytes; the buffer grows with the text.
    rapidjson::StringBuffer buffer(nullptr, 256);
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    customOptions.Accept(writer);
    stack->callHandler(m_setPropsFunc, [&](mica::LuaStack& s) {
        s.pushString(classType.c_str(), static_cast<int>(classType.size()));
        s.pushObject(object, "mc.Ref");
        s.pushString(buffer.GetString(), static_cast<int>(buffer.GetSize()));
    });
}

} // namespace studio

int lua_register_mica_studio_CustomGUIReader(lua_State* L)
{
    // Expects the parent table on top of the stack. Every lbind_beginmodule needs its own
    // lbind_endmodule, the class closing before "mcs", or later registrations would land in the
    // wrong table.
    lbind_module(L, "mcs", 0);
    lbind_beginmodule(L, "mcs");
    lbind_usertype(L, studio::kType);
    lbind_cclass(L, "CustomGUIReader", studio::kType, "mc.Ref", nullptr);
    lbind_beginmodule(L, "CustomGUIReader");
    lbind_class_function(L, studio::kType, "create", studio::lua_mica_CustomGUIReader_create);
    lbind_endmodule(L);
    lbind_endmodule(L);
    // Two lookups lead to the same Lua type name, one from the C++ runtime type name and one from
    // the bare class name.
    g_luaType[typeid(studio::CustomGUIReader).name()] = studio::kType;
    g_typeCast["CustomGUIReader"] = studio::kType;
    return 1;
}
