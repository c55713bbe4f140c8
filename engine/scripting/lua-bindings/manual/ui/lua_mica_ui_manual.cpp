#include "scripting/lua-bindings/manual/ui/lua_mica_ui_manual.h"

#include <functional>
#include <memory>

#include "core/base/ScriptEngineManager.h"
#include "core/event/EventListenerFocus.h"
#include "lua_mica_mcexp_video_auto.hpp"
#include "lua_mica_mcui_auto.hpp"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/core/lua_mica_manual_support.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"
#include "scripting/lua-bindings/manual/LuaGlobals.h"
#include "widgets/CheckBox.h"
#include "widgets/EditBox.h"
#include "widgets/LayoutParameter.h"
#include "widgets/ListView.h"
#include "widgets/PageView.h"
#include "widgets/ScrollView.h"
#include "widgets/Slider.h"
#include "widgets/TextField.h"
#include "widgets/VideoPlayer.h"
#include "widgets/Widget.h"

namespace {

using mica::manual::selfOf;
using mica::manual::setClassFunction;

/// Calls the handler with (sender, event). The sender arrives as its most derived bound class.
/// The stack is restored to its height before the call, so a touch dispatched from inside a
/// script call leaves that call's values alone.
void handleUIEvent(int handler, mica::Ref* sender, int eventType)
{
    mica::LuaStack* stack = mica::manual::installedStack();
    if (!stack || handler == 0)
        return;
    stack->callHandler(handler, [sender, eventType](mica::LuaStack& s) {
        s.pushObject(sender, "mc.Ref");
        s.pushInt(eventType);
    });
}

/// A handler id owned by the callbacks that capture it: released when the last copy goes, that is
/// when the widget replaces that callback or the widget (and every clone that copied the callback)
/// is destroyed. Each event kind thus holds one id, and replacing one kind leaves the others alone.
class OwnedHandler {
public:
    explicit OwnedHandler(int id) : m_id(id) {}
    ~OwnedHandler()
    {
        // Ids are never reused, so an engine installed since can only find nothing under it.
        if (m_id == 0 || !mica::ScriptEngineManager::hasInstance())
            return;
        if (mica::ScriptEngineProtocol* engine = mica::ScriptEngineManager::getInstance()->getScriptEngine())
            engine->removeScriptHandler(m_id);
    }
    OwnedHandler(const OwnedHandler&) = delete;
    OwnedHandler& operator=(const OwnedHandler&) = delete;

    int id() const { return m_id; }

private:
    int m_id;
};

/// The widget callback for the Lua function that is argument 1 of `function` (a nil: one that calls
/// nothing); anything else raises the error naming the argument.
/// The handler is held for the length of the call: a Lua function that replaces its own listener
/// destroys the callback that is running it.
auto eventCallback(lua_State* L, const char* function)
{
    // A nil installs a callback that calls nothing, as a cleared listener does.
    const int id = mica::luab::clearsCallback(L, function, 1) ? 0 : mica::luab::handlerArgument(L, function, 1);
    auto handler = std::make_shared<const OwnedHandler>(id);
    return [handler](mica::Ref* sender, auto event) {
        const std::shared_ptr<const OwnedHandler> held = handler;
        handleUIEvent(held->id(), sender, static_cast<int>(event));
    };
}

/// As eventCallback, for a click: the handler gets the sender alone.
auto clickCallback(lua_State* L, const char* function)
{
    auto handler = std::make_shared<const OwnedHandler>(mica::luab::handlerArgument(L, function, 1));
    return [handler](mica::Ref* sender) {
        const std::shared_ptr<const OwnedHandler> held = handler;
        mica::LuaStack* stack = mica::manual::installedStack();
        if (!stack || held->id() == 0)
            return;
        stack->callHandler(held->id(), [sender](mica::LuaStack& s) { s.pushObject(sender, "mc.Ref"); });
    };
}

int widgetAddClickEventListener(lua_State* L)
{
    auto* widget = selfOf<mica::ui::Widget>(L, "mcui.Widget", "lua_mica_ui_Widget_addClickEventListener");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, mica::manual::kFormB, "mcui.Widget:addClickEventListener", argc, 1);
    // A nil clears the callback (and lets go of the one it replaces).
    if (mica::luab::clearsCallback(L, "mcui.Widget:addClickEventListener", 1))
        widget->addClickEventListener(nullptr);
    else
        widget->addClickEventListener(clickCallback(L, "mcui.Widget:addClickEventListener"));
    return 0;
}

int widgetAddMCSEventListener(lua_State* L)
{
    auto* widget = selfOf<mica::ui::Widget>(L, "mcui.Widget", "lua_mica_ui_Widget_addMCSEventListener");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, mica::manual::kFormB, "mcui.Widget:addMCSEventListener", argc, 1);
    if (mica::luab::clearsCallback(L, "mcui.Widget:addMCSEventListener", 1))
        widget->addMCSEventListener(nullptr);
    else
        widget->addMCSEventListener(eventCallback(L, "mcui.Widget:addMCSEventListener"));
    return 0;
}

int widgetAddTouchEventListener(lua_State* L)
{
    auto* widget = selfOf<mica::ui::Widget>(L, "mcui.Widget", "lua_mica_Widget_addTouchEventListener");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, "'addTouchEventListener' function of Widget has wrong number of arguments: %d, was expecting %d\n",
                          argc, 1);
    widget->addTouchEventListener(eventCallback(L, "mcui.Widget:addTouchEventListener"));
    return 0;
}

/// The listener bindings that take (sender, event) from a widget of class W: the handler id belongs
/// to the installed callback.
template <class W, class Install>
int addListener(lua_State* L, const char* type, const char* function, const char* message, Install install)
{
    W* widget = selfOf<W>(L, type, function);
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, message, argc, 1);
    install(widget, eventCallback(L, function));
    return 0;
}

int checkBoxAddEventListener(lua_State* L)
{
    return addListener<mica::ui::CheckBox>(
        L, "mcui.CheckBox", "lua_mica_CheckBox_addEventListener",
        "'addEventListener' function of CheckBox has wrong number of arguments: %d, was expecting %d\n",
        [](mica::ui::CheckBox* w, auto callback) { w->addEventListener(callback); });
}

int sliderAddEventListener(lua_State* L)
{
    return addListener<mica::ui::Slider>(
        L, "mcui.Slider", "lua_mica_Slider_addEventListener",
        "'addEventListener' function of Slider has wrong number of arguments: %d, was expecting %d\n",
        [](mica::ui::Slider* w, auto callback) { w->addEventListener(callback); });
}

int scrollViewAddEventListener(lua_State* L)
{
    return addListener<mica::ui::ScrollView>(
        L, "mcui.ScrollView", "lua_mica_ScrollView_addEventListener",
        "'addEventListener' function of ScrollView has wrong number of arguments: %d, was expecting %d\n",
        [](mica::ui::ScrollView* w, auto callback) { w->addEventListener(callback); });
}

int listViewAddEventListener(lua_State* L)
{
    return addListener<mica::ui::ListView>(
        L, "mcui.ListView", "lua_mica_ListView_addEventListener",
        "'addEventListener' function of ListView has wrong number of arguments: %d, was expecting %d\n",
        [](mica::ui::ListView* w, auto callback) { w->addEventListener(mica::ui::ListView::ccListViewCallback(callback)); });
}

int listViewAddScrollViewEventListener(lua_State* L)
{
    return addListener<mica::ui::ListView>(
        L, "mcui.ListView", "lua_mica_ListView_addScrollViewEventListener",
        "'addScrollViewEventListener' function of ListView has wrong number of arguments: %d, was expecting %d\n",
        // The scroll view's (virtual) listener, beside the list's own item-selection one.
        [](mica::ui::ListView* w, auto callback) {
            static_cast<mica::ui::ScrollView*>(w)->addEventListener(mica::ui::ScrollView::ccScrollViewCallback(callback));
        });
}

int textFieldAddEventListener(lua_State* L)
{
    return addListener<mica::ui::TextField>(
        L, "mcui.TextField", "lua_mica_TextField_addEventListener",
        "'addEventListener' function of TextField has wrong number of arguments: %d, was expecting %d\n",
        [](mica::ui::TextField* w, auto callback) { w->addEventListener(callback); });
}

int pageViewAddEventListener(lua_State* L)
{
    return addListener<mica::ui::PageView>(
        L, "mcui.PageView", "lua_mica_PageView_addEventListener",
        "'addEventListener' function of PageView has wrong number of arguments: %d, was expecting %d\n",
        [](mica::ui::PageView* w, auto callback) { w->addEventListener(callback); });
}

constexpr const char* kEditBoxCountForm = "%s function of EditBox  has wrong number of arguments: %d, was expecting %d\n";

/// The box keeps the id of a function referenced here, so the id it releases (on the next
/// registration, on unregister or with the box) is always its own.
int editBoxRegisterScriptEditBoxHandler(lua_State* L)
{
    auto* box = selfOf<mica::ui::EditBox>(L, "mcui.EditBox", "lua_mica_EditBox_registerScriptEditBoxHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, kEditBoxCountForm, "mcui.EditBox:registerScriptEditBoxHandler", argc, 1);
    box->registerScriptEditBoxHandler(mica::luab::handlerArgument(L, "mcui.EditBox:registerScriptEditBoxHandler", 1));
    return 0;
}

int editBoxUnregisterScriptEditBoxHandler(lua_State* L)
{
    auto* box = selfOf<mica::ui::EditBox>(L, "mcui.EditBox", "lua_mica_EditBox_unregisterScriptEditBoxHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaL_error(L, kEditBoxCountForm, "mcui.EditBox:unregisterScriptEditBoxHandler", argc, 0);
    box->unregisterScriptEditBoxHandler();
    return 0;
}

/// Field key of the table at index as a float: nil and non-numbers read as 0.
float marginField(lua_State* L, int index, const char* key)
{
    lua_pushstring(L, key);
    lua_gettable(L, index);
    const float value = lua_isnumber(L, -1) ? static_cast<float>(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
    return value;
}

int layoutParameterSetMargin(lua_State* L)
{
    auto* parameter =
        selfOf<mica::ui::LayoutParameter>(L, "mcui.LayoutParameter", "lua_mica_LayoutParameter_setMargin");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, "'setMargin' function of LayoutParameter has wrong number of arguments: %d, was expecting %d\n",
                          argc, 1);
    mica::ui::Margin margin;
    margin.left = marginField(L, 2, "left");
    margin.top = marginField(L, 2, "top");
    margin.right = marginField(L, 2, "right");
    margin.bottom = marginField(L, 2, "bottom");
    parameter->setMargin(margin);
    return 0;
}

int layoutParameterGetMargin(lua_State* L)
{
    auto* parameter =
        selfOf<mica::ui::LayoutParameter>(L, "mcui.LayoutParameter", "lua_mica_LayoutParameter_getMargin");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaL_error(L, "'getMargin' function of LayoutParameter has wrong number of arguments: %d, was expecting %d\n",
                          argc, 0);
    const mica::ui::Margin margin = parameter->getMargin();
    lua_createtable(L, 0, 4);
    const std::pair<const char*, float> fields[] = {
        {"left", margin.left}, {"top", margin.top}, {"right", margin.right}, {"bottom", margin.bottom}};
    for (const auto& [key, value] : fields) {
        lua_pushnumber(L, value);
        lua_setfield(L, -2, key);
    }
    return 1;
}

/// The player's callback holds the handler: it is released when the callback is replaced or the
/// player goes.
int videoPlayerAddEventListener(lua_State* L)
{
    auto* player = selfOf<mica::experimental::ui::VideoPlayer>(
        L, "mcexp.VideoPlayer", "lua_mica_experimental_video_VideoPlayer_addEventListener");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d\n ",
                          "mcexp.VideoPlayer:addEventListener", argc, 1);
    player->addEventListener(eventCallback(L, "mcexp.VideoPlayer:addEventListener"));
    return 0;
}

using FocusKind = mica::ScriptHandlerMgr::HandlerType;

/// The focus-change function calling handler with (widget losing focus, widget getting it), nil
/// where there is none.
std::function<void(mica::ui::Widget*, mica::ui::Widget*)> focusFunction(int handler)
{
    return [handler](mica::ui::Widget* lost, mica::ui::Widget* got) {
        mica::LuaStack* stack = mica::manual::installedStack();
        if (!stack || handler == 0)
            return;
        stack->callHandler(handler, [lost, got](mica::LuaStack& s) {
            object_to_luaval<mica::ui::Widget>(s.getLuaState(), "mcui.Widget", lost);
            object_to_luaval<mica::ui::Widget>(s.getLuaState(), "mcui.Widget", got);
        });
    };
}

int focusCreate(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaL_error(L, mica::manual::kFormA, "mc.EventListenerFocus:create", argc, 0);
    mica::EventListenerFocus* listener = mica::EventListenerFocus::create();
    if (!listener)
        return 0;
    object_to_luaval<mica::EventListenerFocus>(L, "mc.EventListenerFocus", listener);
    return 1;
}

/// The listener keeps one handler (kind 57), released when replaced or with the listener.
int focusRegisterScriptHandler(lua_State* L)
{
    auto* listener = selfOf<mica::EventListenerFocus>(L, "mc.EventListenerFocus",
                                                      "lbind_mica_EventListenerFocus_registerScriptHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, mica::manual::kFormA, "mc.EventListenerFocus:registerScriptHandler", argc, 1);
    const int handler = mica::luab::handlerArgument(L, "mc.EventListenerFocus:registerScriptHandler", 1);
    mica::ScriptHandlerMgr::getInstance()->addObjectHandler(listener, handler, FocusKind::EVENT_FOCUS);
    listener->onFocusChanged = focusFunction(handler);
    return 0;
}

/// The clone gets a handler of its own for the same function, so it outlives its source.
int focusClone(lua_State* L)
{
    auto* listener =
        selfOf<mica::EventListenerFocus>(L, "mc.EventListenerFocus", "lbind_mica_EventListenerFocus_clone");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaL_error(L, mica::manual::kFormA, "mc.EventListenerFocus:clone", argc, 0);
    mica::EventListenerFocus* clone = mica::EventListenerFocus::create();
    if (!clone)
        return 0;
    mica::ScriptHandlerMgr* handlers = mica::ScriptHandlerMgr::getInstance();
    const int handler = handlers->getObjectHandler(listener, FocusKind::EVENT_FOCUS);
    mica::ScriptEngineProtocol* engine =
        mica::ScriptEngineManager::hasInstance() ? mica::ScriptEngineManager::getInstance()->getScriptEngine() : nullptr;
    if (handler != 0 && engine) {
        const int copy = engine->reallocateScriptHandler(handler);
        handlers->addObjectHandler(clone, copy, FocusKind::EVENT_FOCUS);
        clone->onFocusChanged = focusFunction(copy);
    }
    object_to_luaval<mica::EventListenerFocus>(L, "mc.EventListenerFocus", clone);
    return 1;
}

} // namespace

int register_all_mica_ui_manual(lua_State* L)
{
    if (!L)
        return 0;
    setClassFunction(L, "mcui.Widget", "addTouchEventListener", widgetAddTouchEventListener);
    setClassFunction(L, "mcui.Widget", "addClickEventListener", widgetAddClickEventListener);
    setClassFunction(L, "mcui.Widget", "addMCSEventListener", widgetAddMCSEventListener);
    setClassFunction(L, "mcui.CheckBox", "addEventListener", checkBoxAddEventListener);
    setClassFunction(L, "mcui.Slider", "addEventListener", sliderAddEventListener);
    setClassFunction(L, "mcui.ScrollView", "addEventListener", scrollViewAddEventListener);
    setClassFunction(L, "mcui.ListView", "addEventListener", listViewAddEventListener);
    setClassFunction(L, "mcui.ListView", "addScrollViewEventListener", listViewAddScrollViewEventListener);
    setClassFunction(L, "mcui.TextField", "addEventListener", textFieldAddEventListener);
    setClassFunction(L, "mcui.PageView", "addEventListener", pageViewAddEventListener);
    setClassFunction(L, "mcui.EditBox", "registerScriptEditBoxHandler", editBoxRegisterScriptEditBoxHandler);
    setClassFunction(L, "mcui.EditBox", "unregisterScriptEditBoxHandler", editBoxUnregisterScriptEditBoxHandler);
    setClassFunction(L, "mcui.LayoutParameter", "setMargin", layoutParameterSetMargin);
    setClassFunction(L, "mcui.LayoutParameter", "getMargin", layoutParameterGetMargin);
    return 0;
}

int register_all_mica_experimental_video_manual(lua_State* L)
{
    if (!L)
        return 0;
    setClassFunction(L, "mcexp.VideoPlayer", "addEventListener", videoPlayerAddEventListener);
    return 0;
}

int register_ui_moudle(lua_State* L)
{
    mica::rawGetGlobal(L, "_G");
    if (lua_istable(L, -1)) {
        register_all_mica_ui(L);
        register_all_mica_ui_manual(L);
        register_all_mica_experimental_video(L);
        register_all_mica_experimental_video_manual(L);
        setClassFunction(L, "mc.EventListenerFocus", "create", focusCreate);
        setClassFunction(L, "mc.EventListenerFocus", "registerScriptHandler", focusRegisterScriptHandler);
        setClassFunction(L, "mc.EventListenerFocus", "clone", focusClone);
    }
    lua_pop(L, 1);
    return 1;
}
