#pragma once

#include <vector>

#include "core/base/Ref.h"

namespace mica {

class Event;
class Touch;
class TimerScriptHandler;

/// Kinds of script events; the value is what the script engine dispatches on.
enum ScriptEventType : int {
    kNodeEvent = 0,
    kMenuClickedEvent = 1,
    kCallFuncEvent = 2,
    kScheduleEvent = 3,
    kTouchEvent = 4,
    kTouchesEvent = 5,
    kKeypadEvent = 6,
    kAccelerometerEvent = 7,
    kControlEvent = 8,
    kCommonEvent = 9,
};

/// Action codes of node script events.
enum {
    kNodeOnEnter = 0,
    kNodeOnExit = 1,
    kNodeOnEnterTransitionDidFinish = 2,
    kNodeOnExitTransitionDidStart = 3,
    kNodeOnCleanup = 4,
};

/**
 * @brief Data of node (0), menu item (1), call-function (2), accelerometer (7) and control (8)
 * events: the native object and a kind-specific value (action code pointer, target node,
 * acceleration sample or event mask pointer).
 */
struct NodeScriptArgs {
    void* nativeObject{nullptr};
    void* value{nullptr};

    NodeScriptArgs(void* inObject, void* inValue) : nativeObject(inObject), value(inValue) {}
};

/// Data of a scheduled-timer event (3); the node is null for Scheduler timers.
struct ScheduleScriptArgs {
    int handler{0};
    float elapse{0.0f};
    void* node{nullptr};

    ScheduleScriptArgs(int inHandler, float inElapse, void* inNode)
        : handler(inHandler), elapse(inElapse), node(inNode) {}
};

/// Data of a single-touch event (4): action code 0 began, 1 moved, 2 ended, 3 cancelled.
struct LayerTouchScriptArgs {
    int actionType{0};
    void* nativeObject{nullptr};
    Touch* touch{nullptr};
    Event* event{nullptr};

    LayerTouchScriptArgs(int inType, void* inObject, Touch* inTouch, Event* inEvent)
        : actionType(inType), nativeObject(inObject), touch(inTouch), event(inEvent) {}
};

/// Data of a multiple-touches event (5), with the action codes of single touches.
struct LayerTouchesScriptArgs {
    int actionType{0};
    void* nativeObject{nullptr};
    const std::vector<Touch*>* touches{nullptr};
    Event* event{nullptr};

    LayerTouchesScriptArgs(int inType, void* inObject, const std::vector<Touch*>* inTouches, Event* inEvent)
        : actionType(inType), nativeObject(inObject), touches(inTouches), event(inEvent) {}
};

/// Data of a keypad event (6): key code 7 back, 18 menu.
struct KeypadScriptArgs {
    int actionType{0};
    void* nativeObject{nullptr};

    KeypadScriptArgs(int inType, void* inObject) : actionType(inType), nativeObject(inObject) {}
};

/**
 * @brief Data of a common (named) event (9). Both texts are held in the record, cut to 63
 * bytes so that they always end with a zero byte; an empty class name means the base class.
 */
struct CommonScriptArgs {
    static constexpr int kTextSize = 64;

    int handler{0};
    char eventName[kTextSize]{};
    Ref* eventSource{nullptr};
    char eventSourceClassName[kTextSize]{};

    CommonScriptArgs(int inHandler, const char* inName, Ref* inSource = nullptr, const char* inClassName = nullptr);
};

/// An engine event handed to the installed script engine's `sendEvent`.
struct ScriptEvent {
    ScriptEventType type{kNodeEvent};
    void* data{nullptr};

    ScriptEvent(ScriptEventType inType, void* inData) : type(inType), data(inData) {}
};

/**
 * @brief Ties a script function (by handler id) to a native owner: destroying the entry releases
 * the function through the installed script engine.
 *
 * Entry ids come from one process-wide counter (1, 2, 3 ...) and are never reused.
 */
class ScriptHandlerEntry : public Ref {
public:
    ~ScriptHandlerEntry() override;

    int getHandler() const { return m_handler; }
    int getEntryId() const { return m_entryId; }

protected:
    explicit ScriptHandlerEntry(int handler);

    int m_handler{0};
    int m_entryId{0};
};

/// A script timer of the Scheduler: the handler, its timer and the entry's flags.
class SchedulerScriptHandlerEntry : public ScriptHandlerEntry {
public:
    /// A new autoreleased entry with the next entry id; null when out of memory.
    static SchedulerScriptHandlerEntry* create(int handler, float interval, bool paused);

    ~SchedulerScriptHandlerEntry() override;

    bool init(float interval, bool paused);

    TimerScriptHandler* getTimer() const { return m_timer; }
    bool isPaused() const { return m_paused; }
    bool isMarkedForDeletion() const { return m_markedForDeletion; }
    /// The Scheduler removes a marked entry at its next update.
    void markForDeletion() { m_markedForDeletion = true; }

private:
    explicit SchedulerScriptHandlerEntry(int handler) : ScriptHandlerEntry(handler) {}

    TimerScriptHandler* m_timer{nullptr};
    bool m_paused{false};
    bool m_markedForDeletion{false};
};

} // namespace mica
