#pragma once

#include <map>
#include <utility>
#include <vector>

#include <lua.hpp>

namespace mica {

class Ref;

/**
 * @brief Keeps, for every object, one script handler id per handler kind, and releases the ids
 * when they are replaced or the object goes.
 *
 * The registry holds no reference on its objects: a `Ref` with handlers releases them from its
 * destructor through the script engine. Main thread only.
 */
class ScriptHandlerMgr {
public:
    enum class HandlerType : int {
        NODE = 0,
        MENU_CLICKED = 1,
        CALLFUNC = 2,
        LAYER_TOUCHES = 4,
        LAYER_KEYPAD = 5,
        LAYER_ACCELEROMETER = 6,
        CONTROL_TOUCH_DOWN = 7,
        CONTROL_EVENT_8 = 15,
        WEBSOCKET_OPEN = 16,
        WEBSOCKET_MESSAGE = 17,
        WEBSOCKET_CLOSE = 18,
        WEBSOCKET_ERROR = 19,
        GL_NODE_DRAW = 20,
        SCROLLVIEW_SCROLL = 21,
        SCROLLVIEW_ZOOM = 22,
        TABLECELL_TOUCHED = 23,
        TABLECELL_HIGHLIGHT = 24,
        TABLECELL_UNHIGHLIGHT = 25,
        TABLECELL_WILL_RECYCLE = 26,
        TABLECELL_SIZE_FOR_INDEX = 27,
        TABLECELL_AT_INDEX = 28,
        TABLEVIEW_NUMS_OF_CELLS = 29,
        XMLHTTPREQUEST_READY_STATE_CHANGE = 30,
        ASSETSMANAGER_PROGRESS = 31,
        ASSETSMANAGER_SUCCESS = 32,
        ASSETSMANAGER_ERROR = 33,
        ARMATURE_EVENT = 35,
        EVENT_ACC = 36,
        EVENT_CUSTIOM = 37,
        EVENT_KEYBOARD_PRESSED = 38,
        EVENT_KEYBOARD_RELEASED = 39,
        EVENT_TOUCH_BEGAN = 40,
        EVENT_TOUCH_MOVED = 41,
        EVENT_TOUCH_ENDED = 42,
        EVENT_TOUCH_CANCELLED = 43,
        EVENT_TOUCHES_BEGAN = 44,
        EVENT_TOUCHES_MOVED = 45,
        EVENT_TOUCHES_ENDED = 46,
        EVENT_TOUCHES_CANCELLED = 47,
        EVENT_MOUSE_DOWN = 48,
        EVENT_MOUSE_UP = 49,
        EVENT_MOUSE_MOVE = 50,
        EVENT_MOUSE_SCROLL = 51,
        EVENT_PHYSICS_CONTACT_BEGIN = 53,
        EVENT_PHYSICS_CONTACT_PRESOLVE = 54,
        EVENT_PHYSICS_CONTACT_POSTSOLVE = 55,
        EVENT_PHYSICS_CONTACT_SEPARATE = 56,
        EVENT_FOCUS = 57,
        EVENT_SPINE_ANIMATION_START = 64,
        EVENT_SPINE_ANIMATION_END = 65,
        EVENT_SPINE_ANIMATION_COMPLETE = 66,
        EVENT_SPINE_ANIMATION_EVENT = 67,
        EVENT_CUSTOM_BEGAN = 10000,
    };

    static ScriptHandlerMgr* getInstance();
    static void destroyInstance();

    /// Binds handler to (object, kind), releasing the id bound there before; null objects are ignored.
    void addObjectHandler(Ref* object, int handler, HandlerType kind);
    /// Releases and unbinds the id of (object, kind) when there is one.
    void removeObjectHandler(Ref* object, HandlerType kind);
    /// The id bound to (object, kind), or 0.
    int getObjectHandler(Ref* object, HandlerType kind) const;
    /// Releases every id of the object and forgets it.
    void removeObjectAllHandlers(Ref* object);
    /// Appends handler under a new kind from the object's own counter: 10000 for its first custom
    /// handler, then one more each time, so that a custom kind never lands on a real kind nor on
    /// an earlier custom one. Returns the kind.
    HandlerType addCustomHandler(Ref* object, int handler);

private:
    using Pairs = std::vector<std::pair<HandlerType, int>>;

    std::map<const Ref*, Pairs> m_handlers;
    std::map<const Ref*, int> m_nextCustomKind;
};

} // namespace mica

/// Registers the Lua class "ScriptHandlerMgr" in the global table.
int lbind_script_handler_mgr_open(lua_State* L);
