#pragma once

#include "core/frame/Timer.h"

namespace mica {

/**
 * @brief Timer that fires a script function (by handler id) through the installed script engine.
 *
 * It never cancels itself: a script timer fires until its Scheduler entry is unscheduled. The
 * handler is owned by the entry that holds this timer, not by the timer.
 */
class TimerScriptHandler : public Timer {
public:
    TimerScriptHandler() = default;

    bool initWithScriptHandler(int handler, float seconds);
    int getScriptHandler() const { return m_scriptHandler; }

    /// Sends a schedule script event with the accumulated time; nothing without an engine.
    void trigger() override;
    void cancel() override {}

private:
    int m_scriptHandler{0};
};

} // namespace mica
