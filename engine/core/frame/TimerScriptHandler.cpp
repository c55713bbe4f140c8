/*
 * Fires a script function by sending its handler id and the accumulated time to the script engine
 * as an event.
 */
#include "core/frame/TimerScriptHandler.h"

#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/frame/ScriptSupport.h"

namespace mica {

bool TimerScriptHandler::initWithScriptHandler(int handler, float seconds)
{
    m_scriptHandler = handler;
    // The repeat settings keep their defaults, so `update` calls `cancel` from the first firing
    // on; the empty override keeps the timer running.
    m_elapsed = -1.0f;
    m_interval = seconds;
    return true;
}

void TimerScriptHandler::trigger()
{
    if (m_scriptHandler == 0)
        return;
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine)
        return;
    ScheduleScriptArgs data(m_scriptHandler, m_elapsed, nullptr);
    ScriptEvent event(kScheduleEvent, &data);
    engine->sendEvent(&event);
}

} // namespace mica
